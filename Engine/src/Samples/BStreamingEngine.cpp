/*
 * Brings sample segments into memory on demand and releases them again, so voices can play audio
 * that stays on disk. Callers push a segment onto a lock-free stack and signal the trigger; the
 * disk thread drains the stack into a list sorted by deadline and handles the front entry. The
 * reference count read at that moment decides between mapping and unmapping, and the outcome is
 * published through the sample's table of block pointers. The request list and its sort keys are
 * worked on under dfdRequestLock, which lets a preload run the same steps on its own thread.
 */
#include "Engine/Samples/BStreamingEngine.h"

#include "Core/BMessage.h"
#include "Engine/EngineCore/BEngine.h"
#include "gp/ThreadDefinitions.h"
#include "gp/Timer.h"
#include "platform/Clock.h"
#include "platform/MemoryLock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

BStreamingEngine::DiskThread BStreamingEngine::diskStreamEngine;

namespace {

// A stack head packs two values into 64 bits: the segment address in the low 48 and a change
// counter in the high 16. This relies on addresses fitting in 48 bits.
constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << 48) - 1;

constexpr const char* kLockRefusedText =
    "Sample memory could not be locked into RAM: the system's limit of locked memory (RLIMIT_MEMLOCK) "
    "is too low for this user. Samples still play and stream, read in ahead of the voices, but the "
    "system may page them out under memory pressure, which can cause dropouts. Raise the limit "
    "(\"ulimit -l\", or memlock in limits.conf) to keep them in RAM.";

BSample::DFDSegment* headSegment(std::uint64_t head) noexcept
{
    return reinterpret_cast<BSample::DFDSegment*>(static_cast<std::uintptr_t>(head & kAddressMask));
}

// Advances the counter on each head change, so a compare-exchange fails if the same segment was
// popped and pushed again in between. The counter wraps within its 16 bits: after 0xFFFF comes 0.
// A null segment gives an empty stack that still carries the count on.
std::uint64_t nextHead(std::uint64_t head, const BSample::DFDSegment* segment) noexcept
{
    const std::uint64_t counter = ((head >> 48) + 1) & 0xFFFF;
    return (counter << 48) | (reinterpret_cast<std::uintptr_t>(segment) & kAddressMask);
}

// requestTimeMs and budgetMs are written by the voice that takes the first reference while the
// segment may still sit in the request list being sorted.
double loadRelaxed(const double& value) noexcept
{
    return std::atomic_ref<const double>(value).load(std::memory_order_relaxed);
}

// The time by which the data is needed, used as the sort key: a request made at 1000 ms with a
// budget of 20 ms sorts at 1020, ahead of one made at 990 with 50.
double deadline(const BSample::DFDSegment* segment) noexcept
{
    return loadRelaxed(segment->requestTimeMs) + loadRelaxed(segment->budgetMs);
}

// Adds a signed amount without a lock and holds the total at zero or above: 4096 plus -8192 gives
// 0. A failed exchange reloads the current value, so a concurrent change is not lost.
void addBytes(std::atomic<double>& figure, double bytes) noexcept
{
    double now = figure.load(std::memory_order_relaxed);
    while (!figure.compare_exchange_weak(now, std::max(now + bytes, 0.0), std::memory_order_relaxed))
        ;
}

// Lifts the figure to the given value and leaves it alone if it is already as high. The loop also
// ends when another thread stores something larger first.
void raise(std::atomic<double>& figure, double value) noexcept
{
    double now = figure.load(std::memory_order_relaxed);
    while (value > now && !figure.compare_exchange_weak(now, value, std::memory_order_relaxed))
        ;
}

} // namespace

void BStreamingEngine::NoteLockRefused() noexcept
{
    dfdNumLockRefusals.fetch_add(1, std::memory_order_relaxed);
    s_bLockRefusedNotice.store(true, std::memory_order_release);
}

// Shows the notice that NoteLockRefused only flagged, so the mapping path does not wait on a
// dialog. Returns true just for the call that shows it; later refusals still have their flag
// cleared, but without a message.
bool BStreamingEngine::ReportLockRefused()
{
    // Once per run: the limit does not change while the program runs.
    static bool shown = false;
    if (!s_bLockRefusedNotice.exchange(false, std::memory_order_acq_rel) || shown)
        return false;
    shown = true;
    BMessage message("");
    message.Show(BString(kLockRefusedText), BMessage::eIconWarning, OV::GP::Message::eTypeOK,
                 OV::GP::Message::eButtonOK);
    return true;
}

double BStreamingEngine::NowMs() noexcept
{
    return static_cast<double>(platform::Clock::nowNanoseconds()) / 1.0e6;
}

void BStreamingEngine::ScheduleDFDSegment(BSample::DFDSegment& segment) noexcept
{
    // Only the caller that finds the mark clear pushes; the collector clears it once the segment
    // is off the stack, so a segment is never linked twice.
    if (segment.scheduled.fetch_add(1, std::memory_order_acq_rel) == 0) {
        std::uint64_t head = scheduledDFDSegments.load(std::memory_order_acquire);
        do {
            segment.nextScheduled = headSegment(head);
        } while (!scheduledDFDSegments.compare_exchange_weak(head, nextHead(head, &segment), std::memory_order_acq_rel,
                                                             std::memory_order_acquire));
    }
    triggerDFD.signal();
}

// Both callers hold dfdRequestLock, since the list and the keys are plain containers. New segments
// join those left from earlier passes, and the whole list is sorted again.
void BStreamingEngine::CollectDFDRequests()
{
    // Takes the entire stack in one exchange by swapping in a null head, after which the chain can
    // be walked without competing with pushes.
    std::uint64_t head = scheduledDFDSegments.load(std::memory_order_acquire);
    while (headSegment(head) != nullptr &&
           !scheduledDFDSegments.compare_exchange_weak(head, nextHead(head, nullptr), std::memory_order_acq_rel,
                                                       std::memory_order_acquire))
        ;
    for (BSample::DFDSegment* segment = headSegment(head); segment != nullptr;) {
        // The link is read before the mark clears: from then on a voice may push it again.
        BSample::DFDSegment* next = segment->nextScheduled;
        // The mark counts requests since the last collection and drops to 0 whatever it has
        // reached. Requests that merely raised it are covered by this one entry, because the
        // reference count is read later, at processing.
        int mark = segment->scheduled.load(std::memory_order_acquire);
        while (!segment->scheduled.compare_exchange_weak(mark, 0, std::memory_order_acq_rel))
            ;
        dfdRequestList.push_back(segment);
        segment = next;
    }
    // Voices may renew a deadline while the list is sorted: sorting on a snapshot of the keys keeps
    // the comparison consistent (an unstable key can walk a sort out of its range).
    dfdSortKeys.clear();
    for (BSample::DFDSegment* segment : dfdRequestList)
        dfdSortKeys.emplace_back(deadline(segment), segment);
    std::stable_sort(dfdSortKeys.begin(), dfdSortKeys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < dfdSortKeys.size(); ++i)
        dfdRequestList[i] = dfdSortKeys[i].second;
}

// Publishes the address of each block in the segment, or null for all of them when base is null.
// The range is cut to the blocks the sample really has, and a partly filled last block counts as
// one.
void BStreamingEngine::setBlockPtrs(BSample::DFDSegment& segment, const unsigned char* base) noexcept
{
    BSample& sample = *segment.sample;
    if (sample.dfdBlockPtrs == nullptr)
        return;
    const int blocks = BSample::GetNumFramesChecked(&sample, false) <= 0
                           ? 0
                           : (sample.settings.numFrames + BSampleEnums::kFramesPerBlock - 1) / BSampleEnums::kFramesPerBlock;
    const int end = std::min(segment.firstBlock + segment.numBlocks, blocks);
    std::int64_t at = 0;
    for (int b = std::max(segment.firstBlock, 0); b < end; ++b) {
        const void* address = base != nullptr ? base + at : nullptr;
        // Sequential consistency matters here: with weaker ordering, the null stores could become
        // visible after the reference count is reread in ProcessDFDRequest, and a voice could
        // still pick up an address about to be unmapped.
        std::atomic_ref<const void*>(sample.dfdBlockPtrs[b]).store(address, std::memory_order_seq_cst);
        at += sample.GetDFDBlockBytes(b, 1);
    }
}

// Expects a mapped segment whose block pointers have already been cleared. Also closes the
// sample's file once no mapping of it remains.
void BStreamingEngine::unmap(BSample::DFDSegment& segment)
{
    BSample& sample = *segment.sample;
    // The mapping starts at the page that holds the segment's first byte.
    const std::uintptr_t data = reinterpret_cast<std::uintptr_t>(segment.mappedAddress);
    // Rounds the stored address down to its page: with 4096-byte pages, 0x10234 becomes 0x10000.
    void* page = reinterpret_cast<void*>(data - data % platform::pageSize());
    sample.auxFile.UnmapFromMemory(page, segment.mappedLength, true);
    if (sample.auxFile.IsOpen() && sample.auxFile.GetMappingCount() == 0)
        sample.auxFile.Close();
    addBytes(dfdCurNumBytesMapped, -static_cast<double>(segment.mappedLength));
    segment.mappedAddress = nullptr;
    segment.mappedLength = 0;
}

// Brings one segment in line with its reference count. The same segment can be listed twice, as
// its mark clears before it is processed; the second pass then finds it already mapped or already
// released and returns. Resident segments are left untouched.
void BStreamingEngine::ProcessDFDRequest(BSample::DFDSegment& segment)
{
    if (segment.resident || segment.sample == nullptr)
        return;
    BSample& sample = *segment.sample;
    if (segment.refCount.load(std::memory_order_seq_cst) > 0) {
        if (segment.mappedAddress != nullptr)
            return;
        dfdNumRequestsProcessed.fetch_add(1, std::memory_order_relaxed);
        lastDiskActivity.store(OV::GP::Timer::getCurrentTicks(), std::memory_order_relaxed);
        const int blocks = (sample.settings.numFrames + BSampleEnums::kFramesPerBlock - 1) / BSampleEnums::kFramesPerBlock;
        // Cuts the segment to the sample's blocks: with 10 blocks, a segment starting at 8 and
        // spanning 4 gives first 8 and count 2.
        const int first = std::clamp(segment.firstBlock, 0, std::max(blocks, 0));
        const int count = std::clamp(segment.firstBlock + segment.numBlocks, first, std::max(blocks, 0)) - first;
        const std::int64_t length = sample.GetDFDBlockBytes(first, count);
        std::int64_t offset = std::int64_t{sample.settings.dataOffset} + sample.settings.blockDataOffset;
        if (BSampleEnums::IsBlockCoded(sample.settings.dataType)) {
            // Coded blocks vary in size, so their position comes from the offset table, taken
            // relative to its first entry: entries of 100 and 900 put the block 800 bytes into the
            // data. Without a table the offset becomes -1, which skips the mapping and ends in the
            // failure path.
            const int* offsets = sample.settings.blockOffsets.load(std::memory_order_acquire);
            offset = offsets != nullptr ? offset + offsets[first] - offsets[0] : -1;
        } else {
            offset += sample.GetDFDBlockBytes(0, first);
        }
        std::int64_t mapOffset = 0;
        std::int64_t mapLength = 0;
        const void* mapped = nullptr;
        bool lockRefused = false;
        if (length > 0 && offset >= 0)
            mapped = sample.MapToMemory(offset, length, mapOffset, mapLength, &lockRefused);
        if (mapped != nullptr && lockRefused)
            NoteLockRefused();
        // The mapping may begin before the wanted byte. For offset 10000 and a mapping from 8192,
        // skip is 1808, so 5000 wanted bytes need a mapping of at least 6808.
        const std::int64_t skip = offset - mapOffset;
        if (mapped != nullptr && mapLength < skip + length) {
            // A file shorter than its header says: the blocks past its end cannot be read.
            sample.auxFile.UnmapFromMemory(const_cast<void*>(mapped), mapLength, true);
            mapped = nullptr;
        }
        if (mapped == nullptr) {
            if (sample.auxFile.IsOpen() && sample.auxFile.GetMappingCount() == 0)
                sample.auxFile.Close();
            // A failed read raises the engine's error flag and leaves the blocks null; the segment
            // stays unmapped, so a later request tries again.
            BEngine::s_bGetSampleFrameError.store(true, std::memory_order_relaxed);
            setBlockPtrs(segment, nullptr);
            return;
        }
        segment.mappedAddress = static_cast<const unsigned char*>(mapped) + skip;
        segment.mappedLength = mapLength;
        addBytes(dfdCurNumBytesMapped, static_cast<double>(mapLength));
        raise(dfdCurNumBytesMappedPeak, dfdCurNumBytesMapped.load(std::memory_order_relaxed));
        setBlockPtrs(segment, static_cast<const unsigned char*>(segment.mappedAddress));
        const double now = NowMs();
        const double budget = loadRelaxed(segment.budgetMs);
        const double late = now - loadRelaxed(segment.requestTimeMs);
        // Share of the budget used up by the time the data arrived: 5 ms of 20 gives 0.25. Late
        // arrival or a zero budget counts as 1.0, and a request time renewed after the clock was
        // read counts as 0.
        const double usage = budget > 0.0 && late <= budget ? std::max(late, 0.0) / budget : 1.0;
        raise(curDFDUsage, usage);
        return;
    }
    if (segment.mappedAddress == nullptr)
        return;
    // A voice may take a reference while this runs: the blocks go first, then the count is read
    // again. A voice that raised it before that sees the restored blocks; one that raises it later
    // reads null (and the push it makes maps the segment again), never a page about to go.
    setBlockPtrs(segment, nullptr);
    if (segment.refCount.load(std::memory_order_seq_cst) > 0) {
        setBlockPtrs(segment, static_cast<const unsigned char*>(segment.mappedAddress));
        return;
    }
    unmap(segment);
}

// Handles the queued requests of one sample, or of all samples for null, on the calling thread
// before returning. Requests for other samples stay in the list in deadline order.
void BStreamingEngine::CompleteDFDPreload(const BSample* sample)
{
    std::lock_guard<std::mutex> lock(dfdRequestLock);
    CollectDFDRequests();
    auto it = dfdRequestList.begin();
    while (it != dfdRequestList.end()) {
        BSample::DFDSegment* segment = *it;
        if (sample != nullptr && segment->sample != sample) {
            ++it;
            continue;
        }
        it = dfdRequestList.erase(it);
        ProcessDFDRequest(*segment);
    }
}

// With reset, reads and clears the peak in one step. It then stays at 0 until the next mapping
// raises it to the current total, which includes segments mapped earlier.
double BStreamingEngine::GetDFDPeakNumBytesMapped(bool reset) noexcept
{
    return reset ? dfdCurNumBytesMappedPeak.exchange(0.0, std::memory_order_relaxed)
                 : dfdCurNumBytesMappedPeak.load(std::memory_order_relaxed);
}

void BStreamingEngine::DiskThread::run()
{
    for (;;) {
        // While the usage figure is above 0.001 the wait is timed, so the figure keeps decaying
        // without new requests. From 1.0 at 0.98 per pass that takes 342 passes; after that the
        // thread sleeps until signalled.
        if (curDFDUsage.load(std::memory_order_relaxed) > 0.001)
            triggerDFD.wait(1);
        else
            triggerDFD.wait();
        if (dfdStopRequest.load(std::memory_order_acquire) > 0)
            break;
        curDFDUsage.store(curDFDUsage.load(std::memory_order_relaxed) * 0.98, std::memory_order_relaxed);
        // Held until the list is empty, so a preload on another thread waits for the whole drain.
        std::lock_guard<std::mutex> lock(dfdRequestLock);
        CollectDFDRequests();
        while (!dfdRequestList.empty()) {
            // Re-collected after every request, so an urgent one overtakes those already queued.
            BSample::DFDSegment* segment = dfdRequestList.front();
            dfdRequestList.erase(dfdRequestList.begin());
            ProcessDFDRequest(*segment);
            CollectDFDRequests();
        }
    }
}

// Returns false if the trigger already exists or cannot be created. The stop request is cleared
// before the thread starts, because the value left by an earlier stop would end the new thread on
// its first wake.
bool BStreamingEngine::init()
{
    if (triggerDFD.isCreated() || !triggerDFD.create())
        return false;
    dfdStopRequest.store(0, std::memory_order_release);
    if (!diskStreamEngine.handle().hasThread())
        diskStreamEngine.start("Disk", OV::GP::ThreadDefinitions::Priority(OV::GP::ThreadDefinitions::ePriorityAboveNormal));
    return true;
}

// The request is raised before the signal, so the woken thread sees it and leaves without
// collecting more. The trigger is destroyed only after the thread has ended, since the thread
// waits on it.
void BStreamingEngine::stop()
{
    dfdStopRequest.fetch_add(1, std::memory_order_acq_rel);
    triggerDFD.signal();
    if (diskStreamEngine.handle().hasThread()) {
        diskStreamEngine.waitTermination();
        diskStreamEngine.close();
    }
    triggerDFD.destroy();
}
