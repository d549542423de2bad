// Key tables, key conversion by position, accelerators and shortcut labels.

#include "uia/AcceleratorManager.h"
#include "uia/EventIds.h"
#include "uia/Keys.h"

#include <gtest/gtest.h>

namespace {

using OV::UIA::DETAIL::Keys;
namespace Modifier = OV::UIA::Modifier;

// A key that yields a letter or a plain symbol returns code 0 and reports its character through
// the second argument; digits and special keys return the same number both ways. A virtual key
// outside the table, such as 300, gives 0 for both.
TEST(Keys, TablesByVirtualKey)
{
    struct Row {
        std::uint32_t virtualKey;
        std::int32_t code;
        std::int32_t character;
    };
    const Row rows[] = {
        {0, 0, 'A'}, {53, 1, 1}, {6, 0, 'Z'}, {29, '0', '0'}, {122, 0x10001, 0x10001}, {111, 0x1000C, 0x1000C},
        {87, 0x800035, 0x800035}, {76, 0x800005, 0x800005}, {10, 0, 0x7E}, {39, 0, 0x22}, {50, 0, 0}, {300, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.virtualKey);
        // The start value -1 appears in no row, so a lookup that left the character unwritten
        // would fail even where 0 is expected.
        std::int32_t character = -1;
        EXPECT_EQ(Keys::macOSToUIA(row.virtualKey, character), row.code);
        EXPECT_EQ(character, row.character);
    }
    // The reverse lookup knows only codes, so 0x800035 leads back to 87, while 'A', whose key has
    // code 0, gives -1.
    EXPECT_EQ(Keys::virtualKeyOf(0x800035), 87);
    EXPECT_EQ(Keys::virtualKeyOf('A'), -1);
}

TEST(Keys, ConvertsHardwareKeysByPosition)
{
    struct Row {
        const char* name;
        std::uint32_t hardware;
        std::uint32_t character;
        std::uint32_t modifiers;
        std::uint32_t keyWord;
        std::uint32_t virtualKey;
        bool producesNoText;
    };
    // The key word is the virtual key or the typed letter in upper case, combined with modifier
    // bits: Ctrl+Q is 0x20000000 + 0x51, Shift+Left is 0x10000000 + 16.
    const Row rows[] = {
        {"US Z", 52, 'z', 0, 'Z', 'Z', false},
        // The key at the US Z gives Y under a German layout, and still the virtual key Z.
        {"German Y at US Z", 52, 'y', 0, 'Y', 'Z', false},
        {"Ctrl+Q", 24, 'q', Modifier::kCommand, 0x20000051, 'Q', false},
        {"Escape", 9, 27, 0, 1, 1, true},
        {"Return", 36, 13, 0, 5, 5, false},
        {"Tab", 23, 9, 0, 3, 3, false},
        {"Backspace", 22, 8, 0, 2, 2, true},
        {"Shift+Left", 113, 0, Modifier::kShift, 0x10000010, 16, true},
        {"F5", 71, 0, 0, 0x10005, 0x10005, true},
        {"keypad 5", 84, '5', 0, 0x800035, 0x800035, false},
        {"digit 2", 11, '2', 0, '2', '2', false},
        {"an unknown key", 200, 0, 0, 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Keys::Converted out = Keys::convert(row.hardware, row.character, row.modifiers);
        EXPECT_EQ(out.keyWord, row.keyWord);
        EXPECT_EQ(out.virtualKey, row.virtualKey);
        EXPECT_EQ(out.producesNoText, row.producesNoText);
    }
}

TEST(Keys, AcceleratorsFallBackFromTheKeypad)
{
    OV::UIA::AcceleratorManager accelerators;
    accelerators.addAccelerator(0x35, 7);
    EXPECT_EQ(accelerators.findCommand(0x800035), 7u) << "keypad 5 takes the accelerator of 5";
    // An exact entry wins over the fallback, so the same lookup now gives 8 instead of 7.
    accelerators.addAccelerator(0x800035, 8);
    EXPECT_EQ(accelerators.findCommand(0x800035), 8u);
    // Command 0 means that no accelerator matched.
    EXPECT_EQ(accelerators.findCommand(0x36), 0u);
    accelerators.removeAll();
    EXPECT_EQ(accelerators.findCommand(0x35), 0u);
}

} // namespace
