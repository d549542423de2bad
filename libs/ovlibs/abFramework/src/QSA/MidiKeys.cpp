/*
 * Turns computer keys into notes for a host, and separately watches typed keys for a fixed word.
 * Notes come from a key's semitone offset plus a base chosen by the modifiers; the word matcher
 * keeps its progress in one variable shared by its callers.
 */
#include "abFramework/QSA/MidiKeys.h"

#include "abFramework/Event.h"
#include "abFramework/InterfaceBase.h"

#include <cstring>

namespace OV::QSA {

namespace {

constexpr std::uint32_t kModifierMask = 0xFF000000;
constexpr std::uint32_t kShift = 0x10000000;
constexpr std::uint32_t kOption = 0x80000000;
constexpr int kGap = -1;
constexpr int kNone = -2;

// The semitone offset of a virtual key, kGap for the keys between the black keys, kNone else.
int keyOffset(std::uint32_t virtualKey) noexcept
{
    switch (virtualKey) {
    case 'Z': return 0;
    case 'S': return 1;
    case 'X': return 2;
    case 'D': return 3;
    case 'C': return 4;
    case 'V': return 5;
    case 'G': return 6;
    case 'B': return 7;
    case 'H': return 8;
    case 'N': return 9;
    case 'J': return 10;
    case 'M': return 11;
    case ',': return 12;
    case 'L': return 13;
    case '.': return 14;
    case ';': return 15;
    case '/': return 16;
    // The upper row starts again at 12, so it overlaps the end of the lower one: Q and the comma
    // play the same note.
    case 'Q': return 12;
    case '2': return 13;
    case 'W': return 14;
    case '3': return 15;
    case 'E': return 16;
    case 'R': return 17;
    case '5': return 18;
    case 'T': return 19;
    case '6': return 20;
    case 'Y': return 21;
    case '7': return 22;
    case 'U': return 23;
    case 'I': return 24;
    case '9': return 25;
    case 'O': return 26;
    case '0': return 27;
    case 'P': return 28;
    case '[': return 29;
    case '=': return 30;
    case ']': return 31;
    case 'A':
    case 'F':
    case 'K':
    case '1':
    case '4':
    case '8': return kGap;
    default: return kNone;
    }
}

// Index of the last matched character of the word, -1 when nothing has matched yet.
std::int32_t s_matched = -1;

} // namespace

namespace DETAIL {

bool handleMidiKeyEvent(OV::AB::InterfaceBase* host, std::uint32_t keyWord, std::uint32_t virtualKey,
                        std::int32_t direction)
{
    if (host == nullptr)
        return false;
    const int offset = keyOffset(virtualKey);
    if (offset == kNone)
        return false;
    const bool shift = (keyWord & kShift) != 0;
    const bool option = (keyWord & kOption) != 0;
    if (option && !shift)
        return false;
    // Shift with option gives 24, shift alone 72, neither 48. The highest note is 72 + 31 = 103,
    // within MIDI's 127.
    const int base = option ? 24 : shift ? 72 : 48;
    // Gap keys and negative directions count as handled but send nothing.
    if (offset == kGap || direction < 0)
        return true;
    OV::AB::Event event;
    event.kind = OV::AB::Event::kMidi;
    event.frameOffset = 0;
    event.port = -1;
    // Z pressed without modifiers gives note 48 (0x30) at velocity 80 (0x50): 0x20903050. A
    // release is the same note-on with velocity 0, which MIDI reads as note-off.
    event.word = 0x20900000u | (std::uint32_t(base + offset) << 8) | (direction > 0 ? 80u : 0u);
    host->addEvent(event);
    return true;
}

} // namespace DETAIL

bool MidiKeysSwitch::feed(std::uint32_t keyWord, std::uint32_t virtualKey, bool firstPress) noexcept
{
    if (!firstPress || (keyWord & kModifierMask) != 0)
        return false;
    // p is the index matched before this key, so p + 1 is the character expected now. The length
    // test comes first and keeps the index inside the word.
    const std::int32_t p = s_matched;
    s_matched = p + 1;
    if (p + 1 >= std::int32_t(std::strlen(kAccessWord)) || virtualKey != std::uint8_t(kAccessWord[p + 1])) {
        s_matched = -1;
        return false;
    }
    // True needs index 9 or later to match, so ten right keys in a row.
    return p >= 8;
}

void MidiKeysSwitch::reset() noexcept
{
    s_matched = -1;
}

} // namespace OV::QSA
