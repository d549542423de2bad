#pragma once
// The computer keyboard as a MIDI source: two rows of keys form 32 semitones. A key is named by
// the upper-case ASCII character its position bears on a US keyboard, so the rows stay in place
// under any layout. The input is hidden: an application switches it on for the rest of the run
// once the access word has been typed (MidiKeysSwitch). Main thread.

#include <cstdint>

namespace OV::AB {
class InterfaceBase;
}

namespace OV::QSA {

namespace DETAIL {

// direction: +1 a first key-down, -1 an auto-repeat, 0 a key-up. Queues a note-on on channel 1
// (velocity 80, or 0 for a release) on all ports and returns true when the key belongs to the
// keyboard, whether or not a note was sent; false without an interface.
bool handleMidiKeyEvent(OV::AB::InterfaceBase* host, std::uint32_t keyWord, std::uint32_t virtualKey,
                        std::int32_t direction);

} // namespace DETAIL

// Follows key-downs through the access word "PLOVBRANEK". The match position is process-wide:
// it survives the application objects, as it survives key presses.
class MidiKeysSwitch {
public:
    static constexpr const char* kAccessWord = "PLOVBRANEK";

    // A first key-down without any modifier bit advances the match; a mismatch starts over
    // (the mismatching key is not tried against the first letter). True on the last letter.
    static bool feed(std::uint32_t keyWord, std::uint32_t virtualKey, bool firstPress) noexcept;
    static void reset() noexcept;
};

} // namespace OV::QSA
