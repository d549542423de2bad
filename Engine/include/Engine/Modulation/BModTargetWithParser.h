#pragma once
// BModTargetWithParser: one target slot of a modulator: the assignment it was set from (target
// id, object index, flags, smoothing, intensity) and the program compiled for it. The fields up
// to the intensity have the order and widths of the first fields of BModTarget, from which they
// are copied. Slots live inside the modulator objects of a group's templates (real-time pool);
// voices hold byte copies, which share the template's compiled statements (see BModParser), so a
// slot is never copied as an object. Set on the control thread while the audio side cannot reach
// the template; a voice's copy is read and run by the thread rendering the voice ([audio]).

#include "Engine/Modulation/BModParser.h"
#include "Engine/Modulation/BModTargetBase.h"

#include <cstdint>

class BModTarget;

class BModTargetWithParser : public BModTargetBase {
public:
    static constexpr std::uint8_t kFlagInvert = 0x02;
    static constexpr std::uint8_t kFlagIntensityVariant = 0x04;

    BModTargetWithParser() noexcept = default;
    BModTargetWithParser(const BModTargetWithParser&) = delete;
    BModTargetWithParser& operator=(const BModTargetWithParser&) = delete;

    // [control] Takes the entry's target, object index, flags, smoothing and intensity; the
    // program stays.
    void SetFrom(const BModTarget& entry) noexcept;
    // Whether the slot still serves the entry, so that its program can be kept: same target id,
    // same object index where the id names an object, same invert and intensity-variant bits.
    // Intensity, smoothing and the other flag bits may differ.
    bool Agrees(const BModTarget& entry) const noexcept;

    std::int8_t objIdx = 0; // effect slot or modulator index, -1 none (0 until a list is set)
    std::uint8_t flags = 0;
    std::int16_t delay = 0; // smoothing coefficient, carried for the assignment
    float intensity = 0.0f;
    BModParser program;
};
