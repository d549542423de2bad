#pragma once
// BPCMCache: two 512-frame blocks of one sample converted to floats per channel, so a reader
// that walks a sample frame by frame converts each block once. Each voice has one (attached by
// BEngine::AttachPCMChannelCaches); the process-wide auxiliary cache serves frame reads outside
// voices (BSample::auxPCMCache). One reader at a time: a voice's cache belongs to its render
// thread, the auxiliary one to whoever holds BSample::auxPCMCacheCritSect. A voice's buffer may
// read a block of its render thread's shared ones instead (BProcessData::sharedPCM): readers
// take buffers through Data().
//
// Buffers hold frames in playing order: for a voice that plays backwards, slot j of a buffer
// holds sample frame bufferStart + 511 - j. Block and window fields are sample frames (never
// mirrored); fadeStart and fadeEnd are playback frames.

#include <atomic>
#include <cstddef>
#include <cstdint>

class BEngine;
class BSample;
struct BProcessData;
struct BVoice;

struct BPCMCache {
    static constexpr int kMaxChannels = 16;
    static constexpr int kFrames = 512;
    // A channel buffer has 16 spare floats past the block, for readers that run a little over.
    static constexpr int kBufferFloats = kFrames + 16;
    static constexpr std::size_t kBufferBytes = kBufferFloats * sizeof(float); // 2112

    // Frames [first, last] a reader is at, clamped to the sample. The render thread writes
    // first, then last with release; the streaming side reads last with acquire, then first.
    struct Window {
        std::int32_t first = -1;
        std::atomic<std::int32_t> last{-1};

        Window() = default;
        // Copies (a voice record copied as a whole) take the values as they stand.
        Window(const Window& other) noexcept : first(other.first), last(other.Last()) {}
        Window& operator=(const Window& other) noexcept
        {
            Set(other.first, other.Last());
            return *this;
        }

        void Set(std::int32_t f, std::int32_t l) noexcept
        {
            first = f;
            last.store(l, std::memory_order_release);
        }
        std::int32_t Last() const noexcept { return last.load(std::memory_order_acquire); }
    };

    // Fresh state for a reader: every block, window and fade field -1, flags and fillIndex 0,
    // the references set. Channel buffers stay as they are.
    void Reset(BEngine* owner, BVoice* reader) noexcept
    {
        engine = owner;
        voice = reader;
        Invalidate();
        readWindow0.Set(-1, -1);
        notifiedWindow0.Set(-1, -1);
        readWindow1.Set(-1, -1);
        notifiedWindow1.Set(-1, -1);
        noData = false;
        readerSlot = 0;
        previousBlock[0] = previousBlock[1] = -1;
        fadeStart = fadeEnd = -1;
        fillIndex = 0;
        sincShape = SincShapeMemo{};
        sincAhead.count = 0;
    }

    // Both buffers empty (their contents are no longer what the bookkeeping says, e.g. a fade
    // window changed or the sample's data did).
    void Invalidate() noexcept
    {
        bufferStart[0] = bufferStart[1] = -1;
        blockIndex[0] = blockIndex[1] = -1;
        reversed[0] = reversed[1] = 0;
        sharedData[0] = sharedData[1] = nullptr;
    }

    // Channel c of buffer b as readers see it: the render thread's shared block the buffer reads
    // from, or its own channel buffer.
    const float* Data(int b, int c) const noexcept
    {
        return sharedData[b] != nullptr ? sharedData[b] + c * kBufferFloats : channelData[b][c];
    }
    // Before a reader of `sample` looks at the buffers with `data`: a buffer that read a shared
    // block refilled since, or one of another render thread's record, is filled again (emptied
    // when that fails), so that the reader finds the blocks it left.
    void KeepSharedBlocks(const BSample& sample, BProcessData* data) noexcept
    {
        if (sharedData[0] != nullptr || sharedData[1] != nullptr)
            RefillSharedBlocks(sample, data);
    }
    void RefillSharedBlocks(const BSample& sample, BProcessData* data) noexcept;

    Window& ReadWindow(int reader) noexcept { return reader == 0 ? readWindow0 : readWindow1; }
    Window& NotifiedWindow(int reader) noexcept { return reader == 0 ? notifiedWindow0 : notifiedWindow1; }
    const Window& ReadWindow(int reader) const noexcept { return reader == 0 ? readWindow0 : readWindow1; }
    const Window& NotifiedWindow(int reader) const noexcept
    {
        return reader == 0 ? notifiedWindow0 : notifiedWindow1;
    }

    // Whether the owning voice plays backwards (the auxiliary cache reads forwards).
    bool ReadsReversed() const noexcept;

    // The buffers holding playback frames `first` and `last` (mirrored for a voice that plays
    // backwards): low 32 bits for first, high 32 bits for last, each 0, 1 or -1 (in neither).
    // Only buffers filled for the voice's current direction count; buffer 0 is looked at first.
    std::uint64_t FindFramesInBuffer(std::int32_t first, std::int32_t last) const noexcept;
    static int FirstFrameBuffer(std::uint64_t found) noexcept
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(found));
    }
    static int LastFrameBuffer(std::uint64_t found) noexcept
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(found >> 32));
    }

    BEngine* engine = nullptr; // told about new blocks of streamed samples; null for the auxiliary cache
    BVoice* voice = nullptr;   // direction and frame count are read through it; null for the auxiliary cache
    // Buffer b of channel c: kBufferFloats floats, or null when none is attached.
    float* channelData[2][kMaxChannels] = {};
    // First sample frame of the block in each buffer; -1 empty.
    std::int32_t bufferStart[2] = {-1, -1};
    // Main reader (0) and loop cross-fade reader (1), and what the streaming engine was last told.
    Window readWindow0;
    Window notifiedWindow0;
    Window readWindow1;
    Window notifiedWindow1;
    // Position-only mode: nothing is filled and every read gives 0.
    bool noData = false;
    // 0 while the main reader uses the cache, 1 while the loop cross-fade reader does.
    std::uint8_t readerSlot = 0;
    // Whether each buffer holds mirrored data.
    std::uint8_t reversed[2] = {0, 0};
    // blockIndex as it was before the last fill.
    std::int32_t previousBlock[2] = {-1, -1};
    // Block (sample frame / 512) in each buffer; -1 none.
    std::int32_t blockIndex[2] = {-1, -1};
    // Loop cross-fade window in playback frames; equal values: no ramp.
    std::int32_t fadeStart = -1;
    std::int32_t fadeEnd = -1;
    // The buffer the next fill writes; callers switch it before each BSample::CachePCM so a fill
    // never overwrites the buffer filled last.
    std::int32_t fillIndex = 0;
    // Buffers that read a block of the render thread's shared blocks (BProcessData::sharedPCM)
    // rather than their own channel buffers: its channels, null for none; the entry, its fill
    // number when bound and the record it lies in (BSample::CachePCM binds them).
    const float* sharedData[2] = {nullptr, nullptr};
    std::uint64_t sharedFill[2] = {0, 0};
    std::int32_t sharedEntry[2] = {-1, -1};
    const BProcessData* sharedOwner = nullptr;

    // The sinc table and kernel slot range that the last block of the reader worked out for its
    // step (several divisions), kept while the tables and the step stay: a voice whose pitch
    // holds reuses them on every block. Only the windowed-sinc reader uses it.
    struct SincShapeMemo {
        const void* up = nullptr;
        const void* down = nullptr;
        const void* table = nullptr; // the table chosen, null: nothing kept
        float step = -1.0f;
        std::int32_t tableLength = 0;
        std::int32_t oversampling = 0;
        float tableStep = 0.0f;
        float gain = 1.0f;
        float s = 0.0f;
        std::int32_t fmax = 0;
        std::int32_t gmax = 0;
        std::int32_t pitchSlot = -1; // the render thread's kernel rows entry last used for the step
        std::int32_t lead = -1;      // the shape's trimmed lead at the step, -1 not yet known
    };
    SincShapeMemo sincShape;
    // The positions after the reader's last block at its step, worked out beside that block's
    // last kernels: a block that starts where that one ended, at the same step, takes them rather
    // than stepping through them one by one ahead of its first kernel. Each position depends only
    // on the start and the step, so the key is those two. Only the windowed-sinc reader uses it.
    struct SincPositionsAhead {
        static constexpr int kMax = 16;
        std::int32_t frame = 0;
        float fraction = 0.0f;
        float step = 0.0f;
        std::int32_t count = 0; // positions kept after the start; 0: none
        std::int32_t frames[kMax] = {};
        float fractions[kMax] = {};
    };
    SincPositionsAhead sincAhead;
};

// Owned channel buffers for a cache outside the engine's pools (tools, tests, benchmarks).
struct BPCMCacheStorage {
    alignas(16) float data[2][BPCMCache::kMaxChannels][BPCMCache::kBufferFloats] = {};

    void AttachTo(BPCMCache& cache) noexcept
    {
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < BPCMCache::kMaxChannels; ++c)
                cache.channelData[b][c] = data[b][c];
    }
};
