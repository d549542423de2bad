#pragma once
// The partition layouts of the convolvers, and OV::DSP::PartitionedStages: the engine behind the
// zero-latency and the latency-mode convolver.
//
// The engine splits an impulse response into one to seven stages of equal partitions of size S
// (growing from stage to stage) and convolves each stage by overlap-save over 2S-point split-radix
// transforms with a frequency-domain delay line of the last Q input spectra. A stage's forward
// transform, its multiply and its inverse are spread over the S samples of its period with fixed
// per-sample budgets, and so are the products of its older partitions, so every call costs about
// the same however long the response. With the head, a 128-tap direct-form filter covers taps
// 0 to 127 and the output has no latency; without it the first stage starts at tap 0 and the
// output is delayed by twice the first partition size.
//
// All buffers, tables and plans live in one work block that the caller sizes with memorySize and
// passes to setup (or leaves null to let the engine allocate it). setup and reset run on the
// control side; process allocates, locks and waits for nothing.

#include "dsp/SplitRadixFFT.h"

#include <cstddef>
#include <cstdint>

namespace OV::DSP {

// One layout: the maximum response length it serves, the stage count, then (size, count) per
// stage, unused stages zero. 64 bytes.
struct PartitionRow {
    int32_t maxLength;
    int32_t stageCount;
    struct {
        int32_t size;
        int32_t count;
    } stage[7];
};
static_assert(sizeof(PartitionRow) == 64);

struct PartitionTable {
    const PartitionRow* rows = nullptr;
    int count = 0;
    // The first row whose maximum length is not below length (clamped to the last row's).
    int select(int length) const noexcept;
};

namespace ConvolverLayouts {
// The zero-latency convolver's layouts (max length counts the 128-tap head).
PartitionTable zeroLatency() noexcept;
// The platform-FFT convolver's layouts for block size 64 (also block size 0), 128, ..., 4096; an
// empty table for other sizes.
PartitionTable platform(int blockSize) noexcept;
// The latency-mode convolver's layouts for latency 128 ... 4096; empty for other latencies.
PartitionTable latency(int latency) noexcept;
} // namespace ConvolverLayouts

class PartitionedStages {
public:
    static constexpr int kMaxStages = 7;
    static constexpr int kMaxChannels = 2;
    static constexpr int kHead = 128;
    static constexpr int kChunk = 64;
    static constexpr int kMaxIrLength = 67108864;

    PartitionedStages() noexcept = default;
    ~PartitionedStages();
    PartitionedStages(const PartitionedStages&) = delete;
    PartitionedStages& operator=(const PartitionedStages&) = delete;

    // Bytes of work memory for a row; numChannels 2 is stereo, any other value mono.
    static int64_t memorySize(const PartitionRow& row, int numChannels, bool head,
                              const FFTMemoryRow* reservations) noexcept;
    // Length of the output ring for a row: 4L, or more when a stage's blocks land further ahead.
    static int64_t outputRingLength(const PartitionRow& row, bool head) noexcept;

    // [control] Installs ir (numChannels arrays of irLength samples, read only during the call)
    // with the layout `row` of `table`. memory holds memorySize bytes (16-byte aligned) or is null.
    // The layout, tables and plans are kept when row, channel count and block are the previous
    // call's. False, and silence from then on, when no block could be had or a plan does not fit
    // its reservation.
    bool setup(const float* const* ir, int numChannels, int irLength, const PartitionTable& table, int row,
               bool head, const FFTMemoryRow* reservations, void* memory);
    // [control] Frees an owned block; silence from then on.
    void release() noexcept;
    // [control] Marks the layout unset, so the next setup lays everything out anew.
    void forgetLayout() noexcept { m_previousRow = -1; }
    // [control] Clears all signal state, keeping the response.
    void reset() noexcept;
    // [audio] Convolves numFrames samples: mono reads in[0] into out[0] and copies it to out[1]
    // when that is not null; stereo convolves channel c into out[c]. Outputs are overwritten and
    // may be their inputs. Without a response the outputs are zeroed.
    void process(const float* const* in, float* const* out, int numFrames) noexcept;

    bool isReady() const noexcept { return m_ready; }
    int row() const noexcept { return m_row; }
    int numChannels() const noexcept { return m_numChannels; }
    // Frames between an input sample and the output of its tap 0.
    int latency() const noexcept { return m_ready && !m_head ? 2 * m_stages[0].size : 0; }
    // Samples of background products a stage does per period (for tests of the schedule).
    int64_t backgroundGroups(int stage) const noexcept { return m_stages[stage].bgTotal; }

private:
    struct Channel {
        float* inputRing = nullptr;
        float* outputRing = nullptr;
        float* headAcc = nullptr;   // 32 vectors of 4
        float* headTaps = nullptr;  // 32 vectors of 4, transposed
        float* twoTap = nullptr;    // state 2, coefficients 2
        float* irRe = nullptr;      // M
        float* irIm = nullptr;
    };
    struct StageChannel {
        float* sumRe[2] = {};   // double-buffered sums of the older partitions, 2S each
        float* sumIm[2] = {};
        float* blockRe = nullptr; // product spectrum, 2S (S + 1 used)
        float* blockIm = nullptr;
        float* lineRe = nullptr;  // Q slots of S
        float* lineIm = nullptr;
        float* workRe = nullptr;  // 2S
        float* workIm = nullptr;
    };
    struct Stage {
        int32_t size = 0, count = 0, offset = 0;
        int32_t forwardEndTick = 0, multiplyTicks = 0, inverseStartTick = 0;
        SplitRadixTables fft;
        StageChannel ch[kMaxChannels];
        // schedule
        int32_t tick = 0, parity = 0, readStart = 0, outPos = 0, newest = 0;
        SplitRadixCursor fwd, inv;
        int32_t multiplyDone = 0;
        int64_t bgDone = 0, bgTotal = 0;
        int32_t bgStartTick = 0;
    };

    void carve(void* memory);
    void runStage(Stage& s, int frames) noexcept;
    void multiplyGroups(Stage& s, int32_t from, int32_t to) noexcept;
    void accumulate(Stage& s, int64_t from, int64_t to) noexcept;
    void headChunk(Channel& c, const float* in, float* out, int frames) noexcept;
    void plainChunk(Channel& c, const float* in, float* out, int frames) noexcept;

    Channel m_channels[kMaxChannels];
    Stage m_stages[kMaxStages];
    const FFTMemoryRow* m_reservationRows[kMaxStages] = {};
    PartitionRow m_rowCopy{};
    void* m_block = nullptr;
    void* m_ownedBlock = nullptr;
    void* m_layoutBlock = nullptr; // the block the tables and plans were built in
    int64_t m_outRingLength = 0;
    int32_t m_numStages = 0;
    int32_t m_numChannels = 0;
    int32_t m_maxLength = 0;
    int32_t m_inMask = 0, m_outMask = 0;
    int32_t m_pos = 0;       // ring position of the current sample (output-ring coordinates)
    int32_t m_headRotation = 0;
    int32_t m_row = -1, m_previousRow = -1, m_previousChannels = -1;
    bool m_head = false;
    bool m_ready = false;
};

} // namespace OV::DSP
