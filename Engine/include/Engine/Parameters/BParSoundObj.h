#pragma once
// BParSoundObj: the display names of sound-object ids, (class << 16) | (kind << 8) | subtype.
// Class 1 names internal modulators (kind = modulator kind, subtype = LFO waveform or envelope
// type), class 2 external modulators (kind 1 external source with subtype = source, kind 2 zone
// envelope), class 4 effects (kind = effect type, subtype = filter type of the filter effect).
// Menus, slot labels and generated modulator names take their texts from here. The texts are
// string literals; any thread.

#include <cstdint>

class BParSoundObj {
public:
    static constexpr std::int32_t kClassInternalMod = 1;
    static constexpr std::int32_t kClassExternalMod = 2;
    static constexpr std::int32_t kClassEffect = 4;

    static constexpr std::int32_t MakeId(std::int32_t objectClass, std::int32_t kind, std::int32_t subtype) noexcept
    {
        return (objectClass << 16) | ((kind & 0xFF) << 8) | (subtype & 0xFF);
    }

    // The first-level name (effect type, modulator kind); null when the id names nothing.
    static const char* GetLevel1Description(std::int32_t id, bool shortForm) noexcept;
    // The second-level name (LFO waveform, envelope type, external source, filter type); null
    // when the id has none.
    static const char* GetLevel2Description(std::int32_t id, bool shortForm) noexcept;
    // The two- or three-letter code of an effect id: for the filter effect the code of its filter
    // type. Null for other classes and for types without a code.
    static const char* GetFXDescriptionVeryShort(std::int32_t id) noexcept;
};
