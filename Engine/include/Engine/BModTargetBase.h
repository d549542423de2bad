#pragma once
// BModTargetBase: the modulation-target id space (eTarget) with the classes of ids the fix-ups
// test. Target ids are stored in files and never change. Usable from any thread.

#include <cstdint>
#include <string>

class BModTargetBase {
public:
    // Ids are numbers; only the ones the object model names have enumerators.
    enum eTarget : std::int32_t {
        targetNone = 0,
        targetVolume = 2,
        targetPan = 3,
        targetPitch = 6,
        targetFilterCutoff = 27,
        targetFilterQ = 28,
        targetFirstSendLevel = 103,
        targetLastSendLevel = 127,
    };

    static constexpr bool TargetIsEffect(int id) noexcept { return id >= 26 && id <= 128; }
    static constexpr bool TargetIsSendLevel(int id) noexcept { return id >= 103 && id <= 127; }
    static constexpr bool TargetIsModulator(int id) noexcept {
        return (id >= 21 && id <= 23) || (id >= 131 && id <= 162) || id == 170 || (id >= 173 && id <= 204);
    }

    // The id of a target by its XML name (legacy aliases included); targetNone when unknown or null.
    static eTarget GetTargetFromXMLName(const char* name) noexcept;

    // Target names as the chunk bodies store them. Ids without a name of their own (none among
    // them) are written "target<id>", which the lookup understands, so every id survives a
    // round trip. The lookup is false for a null or unknown name; `current` tells whether the
    // name is the current one rather than a legacy alias.
    static std::string GetTargetXMLName(int id);
    static bool GetTargetFromXMLName(const char* name, eTarget& target, bool& current) noexcept;
};
