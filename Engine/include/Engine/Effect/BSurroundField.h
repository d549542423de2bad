#pragma once
// BSurroundField: a surround speaker layout, as a list of speakers with a position on the unit
// square (x 0 left .. 1 right, y 0 front .. 1 rear) and a role, and the 42 fixed layouts
// (speaker presets) the surround panner offers. The presets are constant tables; a field is a
// plain value owned by its panner.

#include <cstdint>

class BSurroundField {
public:
    static constexpr int kMaxSpeakers = 16;
    static constexpr int kNumPresets = 42;

    struct Position {
        float x = 0.0f;
        float y = 0.0f;
        std::uint8_t role = 0; // 1..19; low-frequency speakers sit at (0, 0)

        // The description of a role number ("LF", "L", ...); "?" outside 1..19.
        static const char* GetRoleDesc(int role) noexcept;
    };

    static int GetNumSpeakerPresets() noexcept { return kNumPresets; }
    // Name and id of preset `index`; null and -1 outside 0..41.
    static const char* GetNameSpeakerPreset(int index) noexcept;
    static int GetIDSpeakerPreset(int index) noexcept;
    // Speakers of preset `index`; 0 outside 0..41.
    static int GetNumSpeakers(int preset) noexcept;
    // The role description of one speaker of a preset; null for a preset outside 0..41 or a
    // speaker outside the preset's count.
    static const char* GetNameSpeakerRole(int preset, int speaker) noexcept;
    // Walks every preset for two speakers other than "LF" at one position; reports nothing.
    static void CheckSpeakerPresets() noexcept;

    // Copies a preset's speakers and count into this field; presets outside 0..41 change nothing.
    void SetPreset(int preset) noexcept;

    Position speakers[kMaxSpeakers];
    std::int32_t numSpeakers = 0;
};
