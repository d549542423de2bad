// Small engine operations for the user interface and the voice code: instance and voice
// statistics, queue sizes, the level display's voice filter, the low-memory warning and the
// replacement of missing sample files.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BMessage.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Voice/BVoice.h"

#include <mutex>

namespace {

constexpr const char* kPanicUnloadText =
    "BACKGROUND LOADING WARNING:\n\nYour memory is getting low.\nPlease use the purge function to free some "
    "resources.\nTessora will progressively cache only the required\nsamples for playback and offline bounce.\n\n";

} // namespace

// The level display shows one group at a time: a voice counts only if it plays the program on the
// keyboard, that program has its group display on, and the voice belongs to the group selected
// there.
bool BEngine::VoiceContributesToGroupOutLevels(const BVoice* voice) const noexcept
{
    if (voice == nullptr || voice->program == nullptr || bank == nullptr)
        return false;
    const BProgram& program = *voice->program;
    return bank->keyboardProgramIdx == voice->programIdx && program.groupLevelDisplay &&
           voice->groupIdx == program.uiInfo.activeGroupIdx;
}

void BEngine::IO_PanicUnloadMessageBox()
{
    BMessage message("");
    message.Show(BString(kPanicUnloadText), BMessage::eIconWarning, OV::GP::Message::eTypeOK,
                 OV::GP::Message::eButtonNone);
    // Counted after Show returns. The relaxed order suffices for a bare change counter that
    // publishes no other data.
    samplePoolMemoryChanges.fetch_add(1, std::memory_order_relaxed);
}

void BEngine::IO_GetInstanceStats(std::vector<InstanceStats>& list, bool reset)
{
    // The shared lock keeps unregisterInstance from completing during the walk, so each engine
    // pointer stays in the list while it is read. Several readers can walk at once.
    std::shared_lock lock(s_bengineInstanceListLock);
    for (BEngine* engine : instList) {
        InstanceStats stats;
        stats.cpuUsage = engine->statCPUUsage.load(std::memory_order_relaxed);
        stats.peakLoad = engine->statPeakLoad.load(std::memory_order_relaxed);
        // Read while the instance plays: a snapshot.
        stats.playingVoices = engine->numPlayingVoices;
        stats.dfdErrors = engine->statDFDErrors.load(std::memory_order_relaxed);
        stats.overloadKills = engine->statOverloadKills.load(std::memory_order_relaxed);
        stats.blockSize = engine->blockSize;
        stats.pendingNotes = engine->noteEvents.Count();
        stats.pendingControllers = engine->controllerEvents.Count();
        // Inserting at the front reverses the order: instances registered as A, B come out as B,
        // A. Entries already in the list are kept behind the new ones.
        list.insert(list.begin(), stats);
        // Only the peak and the two error counters restart; the other figures describe the present
        // state and are left alone.
        if (reset) {
            engine->statPeakLoad.store(0.0f, std::memory_order_relaxed);
            engine->statDFDErrors.store(0, std::memory_order_relaxed);
            engine->statOverloadKills.store(0, std::memory_order_relaxed);
        }
    }
}

int BEngine::IO_GetNumVoicesPlaying(int index, bool perProgram) const noexcept
{
    // -1 asks for the whole instance, whatever perProgram says. Otherwise index is a program index
    // or a container index depending on perProgram, and one that matches nothing gives 0.
    if (index == -1)
        return numPlayingVoices;
    if (perProgram)
        return index >= 0 && index < kNumProgramIndexes ? programPlayingVoices[index] : 0;
    const BProgramContainer* container = GetContainer(index);
    return container != nullptr ? container->activeVoices : 0;
}

int BEngine::IO_GetNumEventsPending(int type) const noexcept
{
    // Each event type has its own queue, so this is the length of one queue and not a total. Types
    // without a queue here report 0.
    switch (type) {
    case BEvent::kRelease:
        return releaseEvents.Count();
    case BEvent::kWait:
        return waitEvents.Count();
    case BEvent::kNote:
        return noteEvents.Count();
    case BEvent::kController:
        return controllerEvents.Count();
    case BEvent::kUIControl:
        return uiControlEvents.Count();
    case BEvent::kAsyncOut:
        return asyncOutEvents.Count();
    default:
        return 0;
    }
}

int BEngine::IO_GetInstanceCount() noexcept
{
    // An instance that has left the list through unregisterInstance still counts until
    // UnInitializeThreadsAndShlibs runs.
    return instCounter;
}

// Gives back the path itself if the file exists, otherwise a recorded replacement that exists,
// otherwise an empty name. Callers must test for the empty name.
BFileName BEngine::ResolveMissingSample(const BFileName& missing)
{
    // Checked ahead of the lock, so files that are present never wait for missingSamplesMutex.
    if (BFile::PathExists(missing))
        return missing;
    // The replacement the search dialog recorded for the file, while it still exists.
    std::lock_guard lock(missingSamplesMutex);
    if (const BMissingSampleResolveInfo* info = m_missingSamples.getMissingInfo(missing)) {
        // info points into m_missingSamples, so it may be used only under the lock. The returned
        // name is built before the guard releases it.
        if (!info->resolvedFileName.IsEmpty() && BFile::PathExists(info->resolvedFileName))
            return info->resolvedFileName;
    }
    return BFileName();
}
