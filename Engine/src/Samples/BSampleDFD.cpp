// The streaming segments of a sample: laid out over the blocks outside the resident preload range
// when the audio is loaded, found by voices on the audio thread, freed (after the "Disk" thread has
// let go of them) when the audio goes.
#include "Engine/Samples/BSample.h"

#include "Core/BPoolMem.h"
#include "Engine/Samples/BStreamingEngine.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

namespace {

constexpr int kBlock = BSampleEnums::kFramesPerBlock;
// Voices name segments by 16-bit index (BRefCountMap<short, 16>).
constexpr int kMaxSegments = 32767;

int blockCount(std::int32_t frames) noexcept
{
    // Rounds up, so a partly filled last block counts: one frame more than kBlock gives 2. The
    // 64-bit sum cannot overflow for large frame counts.
    return frames <= 0 ? 0 : static_cast<int>((std::int64_t{frames} + kBlock - 1) / kBlock);
}

} // namespace

// Compares instead of subtracting, which could overflow.
int BSample::CompareDFDSegments(const void* a, const void* b)
{
    const int x = static_cast<const DFDSegment*>(a)->firstBlock;
    const int y = static_cast<const DFDSegment*>(b)->firstBlock;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The range is cut to the sample's blocks, so a request reaching past the end yields only the
// bytes that exist.
std::int64_t BSample::GetDFDBlockBytes(int first, int count) const noexcept
{
    const int blocks = blockCount(settings.numFrames);
    first = std::clamp(first, 0, blocks);
    const int end = std::clamp(first + std::max(count, 0), first, blocks);
    if (IsBlockCoded(settings.dataType)) {
        // A block's size is the distance to the next offset. As `end` can equal the number of
        // blocks, the table needs one entry more than there are blocks. Without a table the size
        // is 0.
        const int* offsets = settings.blockOffsets.load(std::memory_order_acquire);
        return offsets != nullptr ? std::int64_t{offsets[end]} - offsets[first] : 0;
    }
    const std::int64_t frameBytes = std::int64_t{settings.numChannels} * GetBytesPerSample(settings.dataType);
    // The last block may be short: with 2 * kBlock + 10 frames, block 2 counts for 10 frames.
    const std::int64_t to = std::min<std::int64_t>(std::int64_t{end} * kBlock, settings.numFrames);
    return std::max<std::int64_t>(to - std::int64_t{first} * kBlock, 0) * frameBytes;
}

// Drops the old segments first. An empty sample then succeeds with no segments, and a failed
// allocation returns false, also leaving none.
bool BSample::CalculateDFDSegments(int segmentBytes)
{
    FreeDFDSegments();
    const int blocks = blockCount(settings.numFrames);
    if (blocks == 0)
        return true;
    // Clamped so that the resident range lies within the sample, though it may hold no blocks.
    const int residentFirst = std::clamp(firstPreloadBlock, 0, blocks);
    const int residentEnd = std::clamp(firstPreloadBlock + numPreloadBlocks, residentFirst, blocks);
    auto step = [&](int bytes, int block, bool forward) {
        // At least one block per segment: a block that alone exceeds the byte limit would
        // otherwise stop the loops from advancing.
        return std::max(GetNumBlocksFitting(bytes, block, forward), 1);
    };
    int numForward = 0;
    int numBackward = 0;
    for (;;) {
        // Counts by walking outwards from both ends of the resident range. The layout below must
        // take the same steps, or it would not fill exactly `count` entries.
        numForward = numBackward = 0;
        for (int b = residentEnd; b < blocks; b += step(segmentBytes, b, true))
            ++numForward;
        for (int b = residentFirst; b > 0; b -= step(segmentBytes, b, false))
            ++numBackward;
        if (numForward + numBackward + 1 <= kMaxSegments)
            break;
        // Too many to name by a voice: fewer, larger segments.
        segmentBytes = segmentBytes > 0 ? segmentBytes * 2 : 1 << 16;
    }
    const int count = numBackward + 1 + numForward;
    if (BPoolMem::globalSampleObjPoolMem == nullptr)
        return false;
    void* memory = BPoolMem::globalSampleObjPoolMem->Alloc(sizeof(DFDSegment) * static_cast<std::size_t>(count));
    if (memory == nullptr)
        return false;
    auto* segments = static_cast<DFDSegment*>(memory);
    for (int i = 0; i < count; ++i)
        new (&segments[i]) DFDSegment;
    // Laid out in block order directly: the backward segments fill the front from the resident
    // range down to block 0.
    int i = numBackward - 1;
    for (int b = residentFirst; b > 0; --i) {
        // Cuts the outermost segment at block 0; the number of segments is unaffected, since the
        // counting loop ends there too.
        const int n = std::min(step(segmentBytes, b, false), b);
        segments[i].firstBlock = b - n;
        segments[i].numBlocks = n;
        b -= n;
    }
    // Present even when it covers no blocks, so a non-empty sample has at least one segment.
    DFDSegment& resident = segments[numBackward];
    resident.firstBlock = residentFirst;
    resident.numBlocks = residentEnd - residentFirst;
    resident.resident = true;
    i = numBackward + 1;
    for (int b = residentEnd; b < blocks; ++i) {
        const int n = std::min(step(segmentBytes, b, true), blocks - b);
        segments[i].firstBlock = b;
        segments[i].numBlocks = n;
        b += n;
    }
    maxDFDSegmentBlocks = 0;
    for (int k = 0; k < count; ++k) {
        segments[k].sample = this;
        maxDFDSegmentBlocks = std::max(maxDFDSegmentBlocks, segments[k].numBlocks);
    }
    // Set only when every entry is filled in.
    dfdSegments = segments;
    numDFDSegments = count;
    return true;
}

void BSample::FreeDFDSegments()
{
    if (dfdSegments == nullptr) {
        numDFDSegments = maxDFDSegmentBlocks = 0;
        return;
    }
    // Requests still queued would point into the array; what is still mapped is unmapped.
    BStreamingEngine::CompleteDFDPreload(this);
    {
        // Held over the whole pass, so the requests are processed and the mappings counted under
        // one lock.
        std::lock_guard<std::mutex> lock(BStreamingEngine::dfdRequestLock);
        for (int i = 0; i < numDFDSegments; ++i) {
            DFDSegment& segment = dfdSegments[i];
            if (segment.mappedAddress == nullptr || segment.resident)
                continue;
            // The count is forced to zero before the request is processed, so no leftover
            // reference speaks for keeping the mapping.
            segment.refCount.store(0, std::memory_order_seq_cst);
            BStreamingEngine::ProcessDFDRequest(segment);
        }
        // The file can close only when nothing is mapped from it any more.
        if (auxFile.IsOpen() && auxFile.GetMappingCount() == 0)
            auxFile.Close();
    }
    BPoolMem::globalSampleObjPoolMem->Free(dfdSegments);
    dfdSegments = nullptr;
    numDFDSegments = maxDFDSegmentBlocks = 0;
}

const void* BSample::GetDFDBlockPtr(int block) const noexcept
{
    if (dfdBlockPtrs == nullptr || block < 0 || block >= blockCount(settings.numFrames))
        return nullptr;
    // The array holds plain pointers; the atomic reference makes this load indivisible against an
    // atomic store from another thread.
    return std::atomic_ref<const void*>(dfdBlockPtrs[block]).load(std::memory_order_seq_cst);
}

// `hint` is a guess, such as the segment found last time, and spares the search when it still
// holds the block. A wrong or out-of-range hint costs only the search.
int BSample::FindDFDSegment(int block, int hint) const noexcept
{
    if (dfdSegments == nullptr || block < 0)
        return -1;
    auto holds = [&](int i) {
        return block >= dfdSegments[i].firstBlock && block < dfdSegments[i].firstBlock + dfdSegments[i].numBlocks;
    };
    if (hint >= 0 && hint < numDFDSegments && holds(hint))
        return hint;
    // Sorted by first block and without gaps: the last segment starting at or before `block`.
    int lo = 0;
    int hi = numDFDSegments - 1;
    while (lo < hi) {
        // Rounded up on purpose: with lo 3 and hi 4, rounding down would pick 3 again and `lo =
        // mid` would never end. Taking the last match also passes over an empty resident segment
        // that shares its first block with the next one.
        const int mid = (lo + hi + 1) / 2;
        if (dfdSegments[mid].firstBlock <= block)
            lo = mid;
        else
            hi = mid - 1;
    }
    // A block past the end of the sample lands on the last segment, which does not hold it, and
    // gives -1.
    return holds(lo) ? lo : -1;
}
