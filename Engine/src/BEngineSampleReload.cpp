// Reloading an instrument's samples from their files, after a switch into or out of playing from
// disk or when the preload of streamed samples must start elsewhere. Samples are held whole in
// memory, so a reload reads each file again through the loading path of SetSample into a fresh
// copy and exchanges the audio between audio blocks; the pool's sample keeps its identity, so
// every zone (of any instrument) that shares it follows.

#include "Core/BFileName.h"
#include "Core/BMessage.h"
#include "Engine/BEngine.h"
#include "Engine/BGroup.h"
#include "Engine/BParSrcMode.h"
#include "Engine/BProgram.h"
#include "Engine/BSample.h"
#include "Engine/BZone.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Each sample once, in the order its first zone comes.
std::vector<BSample*> samplesOf(const BProgram& program, const std::function<bool(const BZone&)>& wanted)
{
    std::vector<BSample*> samples;
    const int numZones = program.GetNumZones();
    for (int z = 0; z < numZones; ++z) {
        const BZone* zone = program.GetZone(z);
        if (zone == nullptr || zone->GetSample() == nullptr || !wanted(*zone))
            continue;
        if (std::find(samples.begin(), samples.end(), zone->GetSample()) == samples.end())
            samples.push_back(zone->GetSample());
    }
    return samples;
}

void reportFailures(int failed, const BFileName& first, const char* reason)
{
    BString text("ERROR: could not reload ");
    text += failed == 1 ? "a sample (" : "samples (";
    text += reason;
    text += ")\n";
    text += first.FormatNiceUC(false, BFileName::kStylePosix).c_str();
    BMessage message;
    message.Show(text, BMessage::eIconWarning, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
}

int reloadSamples(BEngine& engine, int programIndex, const std::function<bool(const BZone&)>& wanted)
{
    // Reading files on the audio thread would stall the block: there the reload is skipped, and
    // the samples keep their audio until a control-side reload.
    SyncedThreadingJobManager* jobs = engine.GetJobManager();
    if (jobs != nullptr && jobs->IsProcessThread())
        return 0;
    BProgram* program = engine.GetProgram(programIndex);
    if (program == nullptr)
        return 0;
    const std::vector<BSample*> samples = samplesOf(*program, wanted);
    if (samples.empty())
        return 0;
    engine.sampleReloadPasses.fetch_add(1, std::memory_order_relaxed);

    BEngine::AutoSuspend suspended(&engine, BEngine::AutoSuspend::SlotForProgram(programIndex));
    int failed = 0;
    BFileName firstFailed;
    const char* firstReason = "";
    for (BSample* sample : samples) {
        BSample fresh(sample->fileName);
        const char* reason = "file not found";
        if (engine.LoadSampleAudio(fresh, sample->fileName, reason) == BEngine::kOk && fresh.IsAudioLoaded()) {
            // Other slots may play the shared sample: the exchange waits for a block boundary.
            RunSyncedJob(jobs, [sample, &fresh] { sample->ExchangeAudio(fresh); });
            ++program->zoneChangeCounter;
            continue; // fresh now holds the old audio, freed here on the control side
        }
        if (failed++ == 0) {
            firstFailed = sample->fileName;
            firstReason = reason;
        }
    }
    // A file read again may have changed under the reader's mapping of it.
    BSample::CloseAuxFile();
    if (failed > 0) {
        engine.sampleReloadFailures.fetch_add(static_cast<std::uint32_t>(failed), std::memory_order_relaxed);
        reportFailures(failed, firstFailed, firstReason);
    }
    return failed;
}

} // namespace

int BEngine::IO_ReloadAllSamples(int programIndex, int groupIndex, bool /*progressDialog*/, bool /*waitCursor*/)
{
    return reloadSamples(*this, programIndex,
                         [groupIndex](const BZone& zone) { return groupIndex < 0 || zone.groupIdx == groupIndex; });
}

int BEngine::IO_ReloadStreamingSamples(const BFileName& name, int programIndex)
{
    const BProgram* program = GetProgram(programIndex);
    if (program == nullptr)
        return 0;
    return reloadSamples(*this, programIndex, [program, &name](const BZone& zone) {
        const BGroup* group = program->GetGroup(zone.groupIdx);
        const bool streamed = zone.GetSample()->IsStreamedFromDisk() ||
                              (group != nullptr && group->srcMode.mode == BParSrcMode::srcDFD);
        return streamed && (name.IsEmpty() || zone.GetSample()->fileName.IsEqual(name));
    });
}
