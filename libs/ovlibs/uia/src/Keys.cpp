/*
 * Translates keyboard input into the key codes and characters used by the library. Hardware codes
 * are first mapped to virtual keys, and these are looked up in two tables, one for key codes and
 * one for characters. The lookup tables are filled from constant rows on first use, by init, which
 * the functions that read them call themselves. convert joins both steps and lets certain control
 * characters decide before the physical key does.
 */
#include "uia/Keys.h"

#include "uia/EventIds.h"

#include <array>
#include <map>

namespace OV::UIA::DETAIL {

namespace {

std::array<std::int32_t, 256> s_keyCodes{};
std::array<std::int32_t, 256> s_characters{};
// Key code back to virtual key, built from the rows of kKeyCodes only.
std::map<std::uint32_t, std::uint32_t> s_reverse;
bool s_initialised = false;

struct Row {
    std::uint8_t virtualKey;
    std::int32_t code;
};

constexpr Row kKeyCodes[] = {
    {53, 1}, {51, 2}, {48, 3}, {36, 5}, {117, 9}, {115, 10}, {119, 11}, {116, 12}, {121, 13},
    {126, 14}, {125, 15}, {123, 16}, {124, 17}, {71, 18},
    {29, 0x30}, {18, 0x31}, {19, 0x32}, {20, 0x33}, {21, 0x34}, {23, 0x35}, {22, 0x36}, {26, 0x37}, {28, 0x38}, {25, 0x39},
    {122, 0x10001}, {120, 0x10002}, {99, 0x10003}, {118, 0x10004}, {96, 0x10005}, {97, 0x10006},
    {98, 0x10007}, {100, 0x10008}, {101, 0x10009}, {109, 0x1000A}, {103, 0x1000B}, {111, 0x1000C},
    {82, 0x800030}, {83, 0x800031}, {84, 0x800032}, {85, 0x800033}, {86, 0x800034}, {87, 0x800035},
    {88, 0x800036}, {89, 0x800037}, {91, 0x800038}, {92, 0x800039},
    {65, 0x80002C}, {67, 0x80002A}, {69, 0x80002B}, {78, 0x80002D}, {75, 0x80002F}, {81, 0x80003D}, {76, 0x800005},
};

// None of these virtual keys appears in kKeyCodes, so macOSToUIA returns code 0 for them and hands
// over just the character.
constexpr Row kCharacters[] = {
    {0, 0x41}, {1, 0x53}, {2, 0x44}, {3, 0x46}, {4, 0x48}, {5, 0x47}, {6, 0x5A}, {7, 0x58}, {8, 0x43},
    {9, 0x56}, {10, 0x7E}, {11, 0x42}, {12, 0x51}, {13, 0x57}, {14, 0x45}, {15, 0x52}, {16, 0x59},
    {17, 0x54}, {24, 0x3D}, {27, 0x2D}, {30, 0x5D}, {31, 0x4F}, {32, 0x55}, {33, 0x5B}, {34, 0x49},
    {35, 0x50}, {37, 0x4C}, {38, 0x4A}, {39, 0x22}, {40, 0x4B}, {41, 0x3B}, {42, 0x5C}, {43, 0x2C},
    {44, 0x2F}, {45, 0x4E}, {46, 0x4D}, {47, 0x2E}, {49, 0x20},
};

// X11 hardware code (evdev + 8) -> virtual key, for the keys of a PC keyboard.
constexpr std::pair<std::uint8_t, std::uint8_t> kHardware[] = {
    {9, 53}, {10, 18}, {11, 19}, {12, 20}, {13, 21}, {14, 23}, {15, 22}, {16, 26}, {17, 28}, {18, 25},
    {19, 29}, {20, 27}, {21, 24}, {22, 51}, {23, 48}, {24, 12}, {25, 13}, {26, 14}, {27, 15}, {28, 17},
    {29, 16}, {30, 32}, {31, 34}, {32, 31}, {33, 35}, {34, 33}, {35, 30}, {36, 36}, {38, 0}, {39, 1},
    {40, 2}, {41, 3}, {42, 5}, {43, 4}, {44, 38}, {45, 40}, {46, 37}, {47, 41}, {48, 39}, {49, 10},
    {51, 42}, {52, 6}, {53, 7}, {54, 8}, {55, 9}, {56, 11}, {57, 45}, {58, 46}, {59, 43}, {60, 47},
    {61, 44}, {63, 67}, {65, 49}, {67, 122}, {68, 120}, {69, 99}, {70, 118}, {71, 96}, {72, 97},
    {73, 98}, {74, 100}, {75, 101}, {76, 109}, {79, 89}, {80, 91}, {81, 92}, {82, 78}, {83, 86},
    {84, 87}, {85, 88}, {86, 69}, {87, 83}, {88, 84}, {89, 85}, {90, 82}, {91, 65}, {94, 50},
    {95, 103}, {96, 111}, {104, 76}, {106, 75}, {110, 115}, {111, 126}, {112, 116}, {113, 123},
    {114, 124}, {115, 119}, {116, 125}, {117, 121}, {119, 117}, {125, 81},
};

std::array<std::int16_t, 256> makeHardwareTable()
{
    std::array<std::int16_t, 256> table;
    // Minus one marks an unmapped key, since 0 is a real virtual key: hardware code 38 maps to it.
    table.fill(-1);
    for (const auto& [hardware, virtualKey] : kHardware)
        table[hardware] = virtualKey;
    return table;
}

const std::array<std::int16_t, 256> s_hardware = makeHardwareTable();

} // namespace

void Keys::init()
{
    if (s_initialised)
        return;
    s_keyCodes.fill(0);
    s_characters.fill(0);
    s_reverse.clear();
    for (const Row& row : kKeyCodes) {
        s_keyCodes[row.virtualKey] = row.code;
        // Keys with a code of their own report that same code as their character; the rows of
        // kCharacters then fill in other keys.
        s_characters[row.virtualKey] = row.code;
        s_reverse[std::uint32_t(row.code)] = row.virtualKey;
    }
    for (const Row& row : kCharacters)
        s_characters[row.virtualKey] = row.code;
    s_initialised = true;
}

std::int32_t Keys::macOSToUIA(std::uint32_t virtualKey, std::int32_t& character)
{
    init();
    // The tables have 256 entries, so a larger key yields 0 for both results instead of an index
    // past the end.
    if (virtualKey >= 256) {
        character = 0;
        return 0;
    }
    character = s_characters[virtualKey];
    return s_keyCodes[virtualKey];
}

std::int32_t Keys::virtualKeyFromHardware(std::uint32_t hardwareCode) noexcept
{
    return hardwareCode < 256 ? s_hardware[hardwareCode] : -1;
}

std::int32_t Keys::virtualKeyOf(std::uint32_t keyCode)
{
    init();
    // Keys known only by their character are not found: 0x30 gives 29, but 0x41 gives -1.
    const auto it = s_reverse.find(keyCode);
    return it == s_reverse.end() ? -1 : std::int32_t(it->second);
}

Keys::Converted Keys::convert(std::uint32_t hardwareCode, std::uint32_t c, std::uint32_t modifiers)
{
    Converted out;
    std::int32_t code = 0;
    std::int32_t character = 0;
    const std::int32_t virtualKey = virtualKeyFromHardware(hardwareCode);
    // These characters decide the result whatever key was pressed, and the hardware mapping is not
    // consulted for them. Both 8 and 127 give code 2, and both 9 and 25 give code 3.
    switch (c) {
    case 8:
    case 127: code = 2; character = 2; break;
    case 9:
    case 25: code = 3; character = 3; out.producesNoText = false; break;
    case 13: code = 5; character = 5; out.producesNoText = false; break;
    case 27: code = 1; character = 1; break;
    default:
        if (virtualKey >= 0)
            code = macOSToUIA(std::uint32_t(virtualKey), character);
        // Fallback for keys without a code, with small letters raised to capitals. Hardware code
        // 38 with 'a' (97) maps to virtual key 0, which has character 0x41 but code 0, so the code
        // becomes 97 - 32 = 65. A character of 128 or more leaves the code at 0.
        if (code == 0 && c < 128)
            code = std::int32_t(c >= 'a' && c <= 'z' ? c - 32 : c);
        // Control characters below 32 and the range 0xF700 to 0xF8FF do not count as text.
        if (c >= 32 && (c < 0xF700 || c >= 0xF900))
            out.producesNoText = false;
        break;
    }
    out.keyWord = std::uint32_t(code) | modifiers;
    out.virtualKey = std::uint32_t(character);
    return out;
}

} // namespace OV::UIA::DETAIL
