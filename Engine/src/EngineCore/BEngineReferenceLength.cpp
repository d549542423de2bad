// The reference length of a group's machine speed: the played region of its reference zone.
// Arithmetic over the instrument's zones only, so the speed writes may call it on the audio thread.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"

namespace {

constexpr float kNoReference = 1.0f;

const BZone* referenceZone(const BProgram& program, int groupIdx, int storedIdx) noexcept {
    const BZone* stored = program.GetZone(storedIdx);
    if (stored != nullptr && stored->groupIdx == groupIdx && stored->isReferenceZone)
        return stored;
    const BZone* first = nullptr;
    const int numZones = program.GetNumZones();
    for (int z = 0; z < numZones; ++z) {
        const BZone* zone = program.GetZone(z);
        if (zone == nullptr || zone->groupIdx != groupIdx)
            continue;
        if (zone->isReferenceZone)
            return zone;
        if (first == nullptr)
            first = zone;
    }
    return first;
}

} // namespace

float BEngine::GetReferenceLengthMS(int programIndex, int groupIndex) const noexcept {
    const BProgram* program = GetProgram(programIndex);
    const BGroup* group = program != nullptr ? program->GetGroup(groupIndex) : nullptr;
    if (group == nullptr)
        return kNoReference;
    const BZone* zone = referenceZone(*program, groupIndex, group->referenceZoneIdx);
    const BSample* sample = zone != nullptr ? zone->GetSample() : nullptr;
    if (sample == nullptr || sample->sampleRate <= 0)
        return kNoReference;
    // The end marker counts back from the sample's end.
    const double frames = static_cast<double>(sample->numFrames) + zone->sampleEnd - zone->sampleStart;
    // An empty region has no length to sync: the machine speed then plays unsynchronised.
    if (frames <= 0.0)
        return 0.0f;
    return static_cast<float>(frames * 1000.0 / sample->sampleRate);
}
