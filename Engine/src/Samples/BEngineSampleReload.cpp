// Reloading an instrument's samples from their files, after a switch into or out of playing from
// disk or when the preload of streamed samples must start elsewhere. Each file is read again into
// a fresh copy with the settings of the zone that plays it, as loading the instrument would: the
// preload is computed anew from the group's mode, its reverse switch and the zone's start, so a
// streamed sample stays streamed and only its preload moves (a switch out of playing from disk
// loads it whole). The audio, the streaming segments and the file they are mapped through are
// then exchanged between audio blocks; the pool's sample keeps its identity, so every zone (of any
// instrument) that shares it follows, and what stays mapped is unmapped with the old copy.

#include "Core/BFileName.h"
#include "Core/BMessage.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Model/BZone.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace {

struct SampleOfZone {
    BSample* sample;
    BZone* zone; // the first zone that plays it: its settings give the preload
};

// Each sample once, in the order its first zone comes.
std::vector<SampleOfZone> samplesOf(BProgram& program, const std::function<bool(const BZone&)>& wanted)
{
    std::vector<SampleOfZone> samples;
    const int numZones = program.GetNumZones();
    for (int z = 0; z < numZones; ++z) {
        BZone* zone = program.GetZone(z);
        if (zone == nullptr || zone->GetSample() == nullptr || !wanted(*zone))
            continue;
        if (std::none_of(samples.begin(), samples.end(),
                         [zone](const SampleOfZone& s) { return s.sample == zone->GetSample(); }))
            samples.push_back({zone->GetSample(), zone});
    }
    return samples;
}

// Hands `fresh`'s audio to `sample` between audio blocks. The audio thread may not wait for the
// "Disk" thread's lock: a block that finds it busy leaves the exchange to the next one.
void exchangeBetweenBlocks(SyncedThreadingJobManager* jobs, BSample& sample, BSample& fresh)
{
    for (bool done = false; !done;) {
        RunSyncedJob(jobs, [jobs, &sample, &fresh, &done] {
            done = sample.ExchangeAudio(fresh, jobs == nullptr || !jobs->IsProcessThread());
        });
        if (!done)
            std::this_thread::yield();
    }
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
    const std::vector<SampleOfZone> samples = samplesOf(*program, wanted);
    if (samples.empty())
        return 0;
    engine.sampleReloadPasses.fetch_add(1, std::memory_order_relaxed);

    BEngine::AutoSuspend suspended(&engine, BEngine::AutoSuspend::SlotForProgram(programIndex));
    // The loader must not load or unload these samples meanwhile: it does so under the read lock.
    using Guard = OV::GP::AutoLock<OV::GP::ReadWriteLock>;
    Guard pool(BSamplePool::poolLock, Guard::Kind::Write);
    int failed = 0;
    BFileName firstFailed;
    const char* firstReason = "";
    for (const SampleOfZone& entry : samples) {
        BSample* sample = entry.sample;
        BSample fresh(sample->fileName);
        fresh.dfdSetting = sample->dfdSetting;
        const BGroup* group = program->GetGroup(entry.zone->groupIdx);
        BSampleSettings settings = group != nullptr ? BSampleSettings(*program, *group, *entry.zone)
                                                    : BSampleSettings(0, 0);
        const char* reason = "file not found";
        if (engine.LoadSampleAudio(fresh, sample->fileName, reason, &settings) == BEngine::kOk &&
            fresh.IsAudioLoaded()) {
            // Other slots may play the shared sample: the exchange waits for a block boundary.
            exchangeBetweenBlocks(jobs, *sample, fresh);
            ++program->zoneChangeCounter;
            BSamplePool::recalcNBA.store(true, std::memory_order_release);
            BSamplePool::memoryUsageMagic.fetch_add(1, std::memory_order_acq_rel);
            continue; // fresh now holds the old audio and its mappings, freed here on the control side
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
