/*
 * Resets an external modulation source to its defaults and builds its default name from a source
 * prefix and the first target's description.
 */
#include "Engine/Parameters/BParExternalMod.h"

#include <iterator>

void BParExternalMod::ResetParameters() noexcept {
    classId = -1;
    SetName("<none>");
    targetList.ResetParameters();
    kind = kindExternal;
    source = BExternalModSource::none;
    ccNumber = 0;
    version = kVersion;
    bypass = false;
    nameIsGenerated = true;
    initialValue = 0;
    simulateT2EnvTimeModulation = false;
}

std::string BParExternalMod::GetDefaultName(BParModTargetList::TargetDescriptionFn describe) {
    // Generating a name uses up the flag: a second call returns an empty string until
    // ResetParameters sets it again. Zone envelopes get no generated name.
    if (kind == kindZoneEnvelope || !nameIsGenerated) {
        nameIsGenerated = false;
        return {};
    }
    nameIsGenerated = false;
    // Indexed by BExternalModSource::eSource; 5 is unused.
    static constexpr const char* kPrefixes[] = {"",    "PB", "PAT", "MAT", "CC",  "",   "KP",
                                                "VEL", "RVEL", "RTC", "CV", "RVU", "RVB"};
    std::string text;
    // An out-of-range source adds no prefix; source 4 gives "CC", then an underscore and the
    // target name.
    if (source >= 0 && source < static_cast<std::int32_t>(std::size(kPrefixes)))
        text = kPrefixes[source];
    const char* description = describe != nullptr ? describe(targetList.targets[0].targetId) : nullptr;
    if (description != nullptr)
        text += "_" + BParModTargetList::NameOfDescription(description);
    return text;
}
