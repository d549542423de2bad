// Loading status and memory use of an instrument's samples, its impulse-response files and the
// end-of-loading report to usage analytics.

#include "Core/BLibrary.h"
#include "Core/BUsageTracking.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"

namespace {

// Measures how far an instrument's samples are loaded and what memory they take, lists its impulse
// responses and ends the loading of its info. Two marks in the sample flags prevent double
// counting: one covers a single instrument, the other a memory pass over several.
// ComputeCurrentLoadingStatus resets only the first, so the pass mark must be cleared before a new
// pass starts; GetNumBytesUsed clears it for this instrument's samples unless keepMarks is set.
bool groupPurged(const BProgram& program, const BZone& zone)
{
    const BGroup* group = program.GetGroup(zone.groupIdx);
    // A zone whose index finds no group counts as not purged.
    return group != nullptr && group->isGroupPurged();
}

// The pointers lead into the effect objects and are valid only as long as those live.
void collectIR(const BParameterArraySer<BParFX, 8>& slots, std::vector<BParFXIRC*>& list)
{
    for (int s = 0; s < 8; ++s) {
        BParFX* fx = slots.Get(s);
        if (fx != nullptr && fx->effectType == BParFX::typeConvolution && !fx->irc.irFile.IsEmpty())
            list.push_back(&fx->irc);
    }
}

} // namespace

void BProgram::ComputeCurrentLoadingStatus()
{
    memoryUsageBytes = 0.0;
    loadedSampleBytes = 0.0;
    for (const BZone* zone : zones)
        if (zone != nullptr && zone->GetSample() != nullptr)
            zone->GetSample()->flags &= ~BSample::kFlagCountedForInstrument;

    int total = 0;
    int notLoaded = 0;
    for (const BZone* zone : zones) {
        BSample* sample = zone != nullptr ? zone->GetSample() : nullptr;
        if (sample == nullptr || groupPurged(*this, *zone))
            continue;
        // Progress counts zones, not samples: with 10 zones of which 3 are not loaded it is 0.7.
        ++total;
        if (zone->purged || !sample->IsAudioLoaded()) {
            ++notLoaded;
            continue;
        }
        if ((sample->flags & BSample::kFlagCountedForInstrument) != 0)
            continue;
        loadedSampleBytes += sample->loadedSize;
        // A sample an earlier instrument of this memory pass counted adds nothing here.
        if ((sample->flags & BSample::kFlagCountedInPass) == 0) {
            // If two instruments share a 4 MB sample, both add it to loadedSampleBytes, but only
            // the first in the pass adds it here.
            memoryUsageBytes += sample->loadedSize;
            sample->flags |= BSample::kFlagCountedInPass;
        }
        sample->flags |= BSample::kFlagCountedForInstrument;
    }

    // Also taken when no zone counts, so an empty instrument is fully loaded and the division
    // below never sees a total of 0.
    if (notLoaded == 0) {
        loadingState = kLoadingAll;
        loadingProgress = 1.0f;
    } else if (notLoaded < total) {
        loadingState = kLoadingSome;
        loadingProgress = static_cast<float>(total - notLoaded) / static_cast<float>(total);
    } else {
        loadingState = kLoadingNone;
        loadingProgress = 0.0f;
    }
}

// A negative groupIdx takes in all groups; keepMarks continues a count begun on other instruments.
double BProgram::GetNumBytesUsed(bool loadedOnly, bool loadedSize, bool keepMarks, int groupIdx)
{
    if (!keepMarks) {
        for (const BZone* zone : zones)
            if (zone != nullptr && zone->GetSample() != nullptr)
                zone->GetSample()->flags &= ~BSample::kFlagCountedInPass;
    } else if (zones.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (const BZone* zone : zones) {
        if (zone == nullptr || (groupIdx >= 0 && zone->groupIdx != groupIdx))
            continue;
        BSample* sample = zone->GetSample();
        if (sample == nullptr || (sample->flags & BSample::kFlagCountedInPass) != 0)
            continue;
        // Marked even if loadedOnly then leaves it out of the sum, so a later call with keepMarks
        // skips it too.
        sample->flags |= BSample::kFlagCountedInPass;
        if (!loadedOnly || sample->IsAudioLoaded())
            sum += loadedSize ? static_cast<double>(sample->loadedSize) : static_cast<double>(sample->fullSize);
    }
    return sum;
}

// Appends to the list without clearing it, so results of several instruments can be gathered.
void BProgram::GetIRSamples(std::vector<BParFXIRC*>& list) const
{
    for (const BInsertBus* bus : insertBuses)
        if (bus != nullptr)
            collectIR(bus->fxParams, list);
    if (mainBus != nullptr)
        collectIR(mainBus->fxParams, list);
    collectIR(sendFXPars, list);
}

void BProgram::doneLoadingProgramInfo()
{
    const BLibrary* library = GetLibraryInfo();
    const std::uint32_t productId = library != nullptr ? library->getProductID() : 0;
    BUsageTracking::StartLibraryClock(productId);
    loadingInfoDone = true;
}
