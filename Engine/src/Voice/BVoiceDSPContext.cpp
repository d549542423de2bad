// The per-render-thread state of voice rendering: render memory carved into voice, second and
// gain buffers and modulation values, the modulation buffer managers, time stamps and the
// group-reminder lists.

#include "Engine/Voice/BDsp.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

static_assert(BDsp::kMaxThreads == EngineConfig::kMaxRenderThreads);

BDsp::BDsp()
{
    const int threads = std::clamp(BOptions::numCPUsUsed, 1, kMaxThreads);
    renderMem.UsePoolAlloc(BPoolMem::globalPoolMem);
    bool haveMemory =
        renderMem.Alloc(static_cast<unsigned>(threads) * kThreadShareBytes + kFetchAheadBytes, false) == BHeapMemBase::kOk;
    if (haveMemory) {
        renderMem.DisablePaging();
        std::memset(FetchAheadArea(), 0, kFetchAheadBytes);
    }

    // Without render memory every table stays null, and HasRenderMemory refuses every thread.
    auto* base = haveMemory ? static_cast<std::uint8_t*>(renderMem.GetBlock()) : nullptr;
    for (int t = 0; base != nullptr && t < threads; ++t) {
        std::uint8_t* share = base + static_cast<std::size_t>(t) * kThreadShareBytes;
        for (int c = 0; c < kNumVoiceBuffers; ++c) {
            const std::size_t bufferBytes = static_cast<std::size_t>(c) * kBufferFrames * sizeof(float);
            voiceBuffers[t][c] = reinterpret_cast<float*>(share + kVoiceBuffersOffset + bufferBytes);
            secondBuffers[t][c] = reinterpret_cast<float*>(share + kSecondBuffersOffset + bufferBytes);
        }
        gainBuffers[t] = reinterpret_cast<float*>(share + kGainBufferOffset);
    }

    // The managers are large (one entry per target key); their block is zero-filled pool memory.
    modBufferManagers.UsePool(BPoolMem::globalPoolMem);
    if (haveMemory && modBufferManagers.Resize(threads)) {
        for (int t = 0; t < threads; ++t)
            modBufferManagers[t].SetValueBuffers(reinterpret_cast<float*>(base + static_cast<std::size_t>(t) * kThreadShareBytes + kModValuesOffset));
    } else if (haveMemory) {
        // No managers: no voice may render, as without render memory.
        for (int t = 0; t < threads; ++t) {
            std::fill(std::begin(voiceBuffers[t]), std::end(voiceBuffers[t]), nullptr);
            std::fill(std::begin(secondBuffers[t]), std::end(secondBuffers[t]), nullptr);
            gainBuffers[t] = nullptr;
        }
    }
}

BDsp::~BDsp()
{
    // A pool block is not unlocked when it goes back to its pool, so the lock ends here.
    if (renderMem.IsPagingDisabled() && renderMem.GetBlock() != nullptr)
        BHeapMem::DoVMUnlock(renderMem.GetBlock(), renderMem.GetBlockSize());
}

bool BDsp::VolumeSmoothingNeeded(float a, float b) noexcept
{
    const float r = std::fabs(a + 1e-12f) / std::fabs(b + 1e-12f);
    return r > 1.001f || r < 0.999f;
}

void BDsp::MaxNumVoicesChanged()
{
    const int threads = std::clamp(BOptions::numCPUsUsed, 1, kMaxThreads);
    SyncedThreadingJobManager* jobs = nullptr;
    bool askedForJobs = false;
    for (int t = 0; t < threads; ++t) {
        for (int set = 0; set < kNumReminderSets; ++set) {
            ReminderList& list = groupReminders[set][t];
            if (list.slices == nullptr) {
                list.Alloc(maxNumVoices);
                continue;
            }
            if (!askedForJobs) {
                jobs = GetSyncedThreadingJobList();
                askedForJobs = true;
            }
            list.ReAlloc(maxNumVoices, jobs);
        }
    }
}

bool BDsp::RemindGroup(int set, int t, BGroup* group) noexcept
{
    ReminderList* list = GroupReminders(set, t);
    if (list == nullptr || group == nullptr)
        return false;
    for (BGroupReminder* r = list->First(); r != nullptr; r = ReminderList::Next(r))
        if (r->group == group)
            return true;
    BGroupReminder* r = list->Insert(nullptr);
    if (r == nullptr)
        return false;
    r->group = group;
    groupsReminded.store(true, std::memory_order_relaxed);
    return true;
}

void BDsp::ClearGroupReminders() noexcept
{
    // The threads that listed groups rendered before this call, which orders their flag with it.
    if (!groupsReminded.load(std::memory_order_relaxed))
        return;
    groupsReminded.store(false, std::memory_order_relaxed);
    // The source time the groups' voices measured in this block joins their smoothed load.
    for (ReminderList& list : groupReminders[kReminderCPU])
        for (BGroupReminder* r = list.First(); r != nullptr; r = ReminderList::Next(r)) {
            BGroup* group = r->group;
            if (group == nullptr)
                continue;
            if (group->sourceCPUShare != -1.0f) {
                group->sourceCPULoad = 0.05f * group->sourceCPUShare + 0.95f * group->sourceCPULoad;
                group->sourceCPUShare = -1.0f;
            }
            // The voice effects' measured slot loads likewise; a group listed by several
            // threads is folded once, since the reading goes back to -1.
            for (int slot = 0; slot < BGroup::kNumFX; ++slot) {
                BParFX* record = group->effects.Get(slot);
                if (record == nullptr || record->effectType == BParFX::typeNone || record->currentLoad == -1.0f)
                    continue;
                record->RecordLoad(record->currentLoad);
                record->currentLoad = -1.0f;
            }
        }
    // The ramps of the block become the groups' start values for the next block.
    for (ReminderList& list : groupReminders[kReminderVolume])
        for (BGroupReminder* r = list.First(); r != nullptr; r = ReminderList::Next(r))
            r->group->smoothedVolume = r->group->endVolume.load(std::memory_order_relaxed);
    for (ReminderList& list : groupReminders[kReminderPan])
        for (BGroupReminder* r = list.First(); r != nullptr; r = ReminderList::Next(r))
            r->group->smoothedPan = r->group->endPan.load(std::memory_order_relaxed);
    for (auto& set : groupReminders)
        for (ReminderList& list : set)
            if (list.head != nullptr) {
                list.Clear();
                list.searchStart = 0;
            }
}
