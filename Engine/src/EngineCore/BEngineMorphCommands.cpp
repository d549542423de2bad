// Engine commands that create morph layers and analyse their samples into the impulse responses
// of the spectral morph filter.

#include "Engine/EngineCore/BEngine.h"

#include "Engine/Dyx/BDyxMorphGroup.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"
#include "gp/CriticalSection.h"
#include "gp/Thread.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Helper threads beside the calling thread, however many processors there are.
constexpr int kMaxAnalysisHelpers = 15;
// An item's result before a thread took it.
constexpr int kNotAnalysed = std::numeric_limits<int>::min();

// One sample to analyse. Only `next` is touched by several threads at once; the rest is written
// before the threads start or by the one thread that took the item.
struct AnalysisItem {
    std::atomic<AnalysisItem*> next{nullptr};
    BSample* sample = nullptr;
    int analysisValue = 0;
    int result = kNotAnalysed;
};

// A lock-free stack of items in one word: the top item's address in the low 48 bits and a
// change counter in the high 16 that every successful exchange advances, so that a top taken and
// put back between a reader's load and its exchange (ABA) makes the exchange fail. The items
// outlive every thread that uses the stack, so reading a stale top's `next` is harmless.
class AnalysisStack {
public:
    void Push(AnalysisItem* item) noexcept
    {
        assert((reinterpret_cast<std::uintptr_t>(item) & ~kAddressMask) == 0);
        std::uint64_t word = m_word.load(std::memory_order_relaxed);
        for (;;) {
            item->next.store(top(word), std::memory_order_relaxed);
            if (m_word.compare_exchange_weak(word, pack(item, word), std::memory_order_release, std::memory_order_relaxed))
                return;
        }
    }
    AnalysisItem* Pop() noexcept
    {
        std::uint64_t word = m_word.load(std::memory_order_acquire);
        for (;;) {
            AnalysisItem* item = top(word);
            if (item == nullptr)
                return nullptr;
            AnalysisItem* next = item->next.load(std::memory_order_relaxed);
            if (m_word.compare_exchange_weak(word, pack(next, word), std::memory_order_acquire, std::memory_order_acquire))
                return item;
        }
    }

private:
    static_assert(sizeof(void*) == 8, "item addresses are kept in 48 bits of a 64-bit word");
    static constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << 48) - 1;

    static AnalysisItem* top(std::uint64_t word) noexcept
    {
        return reinterpret_cast<AnalysisItem*>(static_cast<std::uintptr_t>(word & kAddressMask));
    }
    // The new top with the counter of `previous` advanced by one.
    static std::uint64_t pack(AnalysisItem* item, std::uint64_t previous) noexcept
    {
        const std::uint64_t count = ((previous >> 48) + 1) & 0xFFFF;
        return (count << 48) | (reinterpret_cast<std::uintptr_t>(item) & kAddressMask);
    }

    std::atomic<std::uint64_t> m_word{0};
};

// What the threads of one analysis share: the two stacks, the settings and the lock that
// SetupDYX_IR takes around the shared FFT buffers.
struct AnalysisRun {
    BFFTW_Engine* fft = nullptr;
    bool forceRecalc = false;
    float smoothing = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    OV::GP::CriticalSection lock;
    AnalysisStack toDo;
    AnalysisStack done;
    std::atomic<int> numDone{0};
    std::atomic<bool> cancelled{false};
    int numItems = 0;
    int numHelpers = 0;
    const char* layerName = "";

    // Takes items until none is left or the run is cancelled; true when an item was done.
    bool AnalyseOne() noexcept
    {
        if (cancelled.load(std::memory_order_acquire))
            return false;
        AnalysisItem* item = toDo.Pop();
        if (item == nullptr)
            return false;
        item->result = item->sample->SetupDYX_IR(*fft, forceRecalc, item->analysisValue, smoothing, left, right, &lock);
        done.Push(item);
        numDone.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }
};

// An analysis worker: analyses items until the stack is empty, then ends.
class DyxAnalyzeProcessThread final : public OV::GP::Thread {
public:
    explicit DyxAnalyzeProcessThread(AnalysisRun& run) noexcept : m_run(run) {}

protected:
    void run() override
    {
        while (m_run.AnalyseOne()) {
        }
    }

private:
    AnalysisRun& m_run;
};

// The job under the progress dialog: starts the helpers, works beside them, reports progress
// after each of its own items and waits for the helpers at the end.
int analyseUnderDialog(QGLProgressDialogFrontend* dialog, void* data)
{
    auto& run = *static_cast<AnalysisRun*>(data);
    std::vector<std::unique_ptr<DyxAnalyzeProcessThread>> helpers;
    for (int i = 0; i < run.numHelpers; ++i) {
        auto helper = std::unique_ptr<DyxAnalyzeProcessThread>(new (std::nothrow) DyxAnalyzeProcessThread(run));
        char name[32];
        std::snprintf(name, sizeof name, "DyxAnalyze #%d", i + 1);
        // A helper that cannot start leaves its share to the others.
        if (helper == nullptr || !helper->start(name))
            break;
        helpers.push_back(std::move(helper));
    }
    if (dialog != nullptr)
        dialog->SetupDialog(1, 1);
    const std::string text = std::string("Analyzing morph layer ") + run.layerName;
    const char* texts[1] = {text.c_str()};
    const auto report = [&] {
        if (dialog == nullptr)
            return;
        const float progress = static_cast<float>(run.numDone.load(std::memory_order_acquire)) /
                               static_cast<float>(std::max(run.numItems, 1));
        dialog->SetStateAscii(&progress, texts, 1);
        if (dialog->WasCancelled(0))
            run.cancelled.store(true, std::memory_order_release);
    };
    while (run.AnalyseOne())
        report();
    for (auto& helper : helpers) {
        helper->waitTermination();
        helper->close();
    }
    report();
    return 0;
}

bool rangesOverlap(const BZone& a, const BZone& b) noexcept
{
    const bool empty = a.lowKey > a.highKey || a.lowVelocity > a.highVelocity || b.lowKey > b.highKey ||
                       b.lowVelocity > b.highVelocity;
    return !empty && a.lowKey <= b.highKey && b.lowKey <= a.highKey && a.lowVelocity <= b.highVelocity &&
           b.lowVelocity <= a.highVelocity;
}

const BDyxMorphGroup* findLayer(const BProgram& program, int id) noexcept
{
    for (const BDyxMorphGroup& g : program.morphGroups)
        if (g.id == id)
            return &g;
    return nullptr;
}

} // namespace

int BEngine::MorphAnalysisValue(const BDyxMorphGroup& group, const BZone& zone) noexcept
{
    return group.tonal ? zone.rootKey + group.rootKeyShift : 1;
}

int BEngine::IO_CreateMorphGroup(int programIdx, bool tonal, int rootKeyShift, float smoothing, float left, float right,
                                 const std::string& name, std::string& message)
{
    message.clear();
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr) {
        message = "no instrument at that index";
        return kErrNoObject;
    }

    // Everything is checked before anything changes.
    std::vector<BZone*> members;
    int leftOut = 0;
    for (BZone* zone : program->zones) {
        if (zone == nullptr || !zone->selected)
            continue;
        if (zone->GetSample() == nullptr) {
            ++leftOut;
            continue;
        }
        members.push_back(zone);
    }
    if (members.empty()) {
        message = "no zones selected";
        return kErrMorphNoZones;
    }
    for (const BZone* zone : members)
        if (zone->morphGroupIdx >= 0 && findLayer(*program, zone->morphGroupIdx) != nullptr) {
            message = "one or more zones already belong to another morph layer";
            return kErrMorphZoneInOtherLayer;
        }
    for (std::size_t i = 0; i < members.size(); ++i)
        for (std::size_t j = i + 1; j < members.size(); ++j)
            if (rangesOverlap(*members[i], *members[j])) {
                message = "morph layers may not contain overlapping zones";
                return kErrMorphOverlappingZones;
            }
    for (const BDyxMorphGroup& g : program->morphGroups)
        if (g.name == name) {
            message = "morph layer name already taken";
            return kErrMorphNameTaken;
        }

    BDyxMorphGroup layer; // the defaults, then the given values
    layer.tonal = tonal;
    layer.rootKeyShift = static_cast<std::int16_t>(std::clamp<int>(rootKeyShift, std::numeric_limits<std::int16_t>::min(),
                                                                   std::numeric_limits<std::int16_t>::max()));
    layer.smoothing = smoothing;
    layer.left = left;
    layer.right = right;
    layer.name = name;
    int id = 0;
    for (const BDyxMorphGroup& g : program->morphGroups)
        id = std::max(id, g.id + 1);
    layer.id = id;
    {
        AutoSuspend suspend(this, AutoSuspend::SlotForProgram(programIdx));
        try {
            program->morphGroups.push_back(std::move(layer));
        } catch (const std::bad_alloc&) {
            message = "out of memory";
            return kErrOutOfMemory;
        }
        for (BZone* zone : members)
            zone->morphGroupIdx = id;
    }

    // The vector does not change while the layer is analysed.
    const int analysis = IO_RecreateMorphGroup(programIdx, false, program->morphGroups.back());
    if (leftOut > 0)
        message = std::to_string(leftOut) + " selected zone(s) without a sample left out of the morph layer";
    if (analysis != kOk) {
        if (!message.empty())
            message += "; ";
        message += analysis > 0 ? std::to_string(analysis) + " sample(s) of the morph layer could not be analyzed"
                                : std::string("the morph layer could not be analyzed");
    }
    return message.empty() ? static_cast<int>(kOk) : static_cast<int>(kMorphLayerWarning);
}

int BEngine::IO_RecreateMorphGroup(int programIdx, bool force, BDyxMorphGroup& group)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    bool needed = force;
    for (const BZone* zone : program->zones) {
        if (needed)
            break;
        if (zone == nullptr || zone->morphGroupIdx != group.id || zone->GetSample() == nullptr)
            continue;
        const BSample* s = zone->GetSample();
        needed = s->morphIRBuffers[0] == nullptr ||
                 s->NeedsRecalcDYX_IR(MorphAnalysisValue(group, *zone), group.smoothing, group.left, group.right);
    }
    return needed ? IO_RecreateMorphGroupInt(programIdx, force, group) : kOk;
}

int BEngine::IO_RecreateMorphGroupInt(int programIdx, bool forceRecalc, BDyxMorphGroup& group)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrNoObject;
    BFFTW_Engine* fft = GetFFTWEngine();
    if (fft == nullptr)
        return kErrNotAvailable;

    // One item per sample: zones sharing a sample would otherwise analyse it on two threads.
    struct Member {
        BSample* sample;
        int analysisValue;
    };
    std::vector<Member> members;
    for (const BZone* zone : program->zones) {
        if (zone == nullptr || zone->morphGroupIdx != group.id || zone->GetSample() == nullptr)
            continue;
        const auto same = std::find_if(members.begin(), members.end(),
                                       [zone](const Member& m) { return m.sample == zone->GetSample(); });
        if (same != members.end())
            same->analysisValue = MorphAnalysisValue(group, *zone);
        else
            members.push_back({zone->GetSample(), MorphAnalysisValue(group, *zone)});
    }
    const auto numItems = members.size();
    std::unique_ptr<AnalysisItem[]> items(numItems > 0 ? new AnalysisItem[numItems] : nullptr);
    for (std::size_t i = 0; i < numItems; ++i) {
        items[i].sample = members[i].sample;
        items[i].analysisValue = members[i].analysisValue;
    }

    int notAnalysed = 0;
    if (numItems > 0) {
        auto run = std::make_unique<AnalysisRun>();
        bool locked = false;
        try {
            locked = run->lock.init();
        } catch (const std::bad_alloc&) {
        }
        if (!locked) // the shared lock had no state to take
            return kErrOutOfMemory;
        run->fft = fft;
        run->forceRecalc = forceRecalc;
        run->smoothing = group.smoothing;
        run->left = group.left;
        run->right = group.right;
        run->layerName = group.name.c_str();
        run->numItems = static_cast<int>(numItems);
        const int processors = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
        run->numHelpers = std::min({kMaxAnalysisHelpers, run->numItems - 1, processors - 1});
        for (std::size_t i = numItems; i-- > 0;) // taken in zone order
            run->toDo.Push(&items[i]);
        GetEngineDialogs().QGLProgress(&analyseUnderDialog, run.get(), "Progress");
        run->lock.deInit();
        for (std::size_t i = 0; i < numItems; ++i)
            if (items[i].result != kOk)
                ++notAnalysed;
    }

    // The maps drawing on the layer read its zones' new responses.
    group.changed = true;
    for (BDyxMorphGroup& g : program->morphGroups)
        if (g.id == group.id)
            g.changed = true;
    program->RecalcAllMorphMaps();
    return notAnalysed;
}

void BEngine::IO_RecreateAllMorphGroups(int programIdx)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    // The ids of the layers that exist; inline room covers ordinary instruments without the heap.
    constexpr std::size_t kInlineIds = 2048;
    std::int32_t inlineIds[kInlineIds];
    std::vector<std::int32_t> spilled;
    std::size_t numIds = 0;
    // By index: the analysis of a layer runs commands that may reach the instrument's vector.
    for (std::size_t g = 0; g < program->morphGroups.size(); ++g) {
        IO_RecreateMorphGroup(programIdx, false, program->morphGroups[g]);
        const std::int32_t id = program->morphGroups[g].id;
        if (numIds < kInlineIds) {
            inlineIds[numIds++] = id;
            continue;
        }
        if (spilled.empty())
            spilled.assign(inlineIds, inlineIds + kInlineIds);
        spilled.push_back(id);
        ++numIds;
    }
    std::int32_t* ids = spilled.empty() ? inlineIds : spilled.data();
    std::sort(ids, ids + numIds);
    for (BZone* zone : program->zones)
        if (zone != nullptr && zone->morphGroupIdx >= 0 && !std::binary_search(ids, ids + numIds, zone->morphGroupIdx))
            zone->morphGroupIdx = -1;
}
