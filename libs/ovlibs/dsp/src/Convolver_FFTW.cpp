/*
 * Convolves one or two channels with a long impulse response, cut into stages that each run
 * overlap-save FFTs of their own block size. setImpulseResponse carves every working array from
 * one memory block, plans the transforms and stores scaled spectra; then m_ready lets
 * processBuffer run. Samples enter an input ring, and a stage whose block closes transforms its
 * window and adds the result further ahead in an output ring. Between closings, background spreads
 * the older partitions' products over the samples. Setup and teardown replace memory and plans
 * without a lock shared with processBuffer, so those calls must not overlap.
 */
#include "dsp/Convolver_FFTW.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace OV::DSP {

namespace {

// Four floats handled as one value. may_alias lets plain float arrays be accessed through this
// type, and the addresses given to ld and st must be multiples of 16 bytes.
typedef float v4 __attribute__((vector_size(16), __may_alias__));

inline v4 ld(const float* p) noexcept { return *reinterpret_cast<const v4*>(p); }
inline void st(float* p, v4 v) noexcept { *reinterpret_cast<v4*>(p) = v; }

constexpr std::size_t kAlign = 64;
constexpr int kHeadTaps = 64;

// FFTW's planner is not thread-safe. Other parts of the process plan too, so the planner is made
// thread-safe once, before main; our own planning and plan destruction also go through one lock,
// which keeps the plans of one convolver consistent with the counter below.
[[maybe_unused]] const bool kPlannerThreadSafe = [] {
    fftwf_make_planner_thread_safe();
    return true;
}();

std::mutex& plannerLock()
{
    // Built on the first call, so a convolver set up during static initialisation still finds a
    // constructed mutex.
    static std::mutex lock;
    return lock;
}

// Shared by all convolvers in the process: raised for each plan created and lowered for each one
// destroyed.
std::atomic<int> g_livePlans{0};

// Both rings are sized from this value, so the last stage must be the largest of its row, and a
// power of two because the ring lengths become bit masks.
int lastSize(const PartitionRow& row) noexcept { return row.stage[row.stageCount - 1].size; }

// The output ring must reach off_i + Bx samples ahead of the current one (a block closing at the
// current sample writes up to there before that sample is read).
int64_t outputRing(const PartitionRow& row, int bx) noexcept
{
    int64_t need = 0, offset = 0;
    for (int i = 0; i < row.stageCount; ++i) {
        need = std::max(need, offset + bx);
        offset += int64_t(row.stage[i].size) * row.stage[i].count;
    }
    int64_t ring = 8 * int64_t(lastSize(row));
    // Doubling keeps the length a power of two. With a last size of 256 and a need of 4160, the
    // ring grows from 2048 through 4096 to 8192.
    while (ring <= need)
        ring *= 2;
    return ring;
}

template <class T>
T* alignUp(T* p) noexcept
{
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    // Rounds up to the next multiple of 64 and leaves an aligned address as it is: 0x1010 becomes
    // 0x1040.
    return reinterpret_cast<T*>((a + kAlign - 1) & ~(kAlign - 1));
}

} // namespace

Convolver_FFTW::~Convolver_FFTW()
{
    destroyPlans();
    freeOwned();
}

int Convolver_FFTW::livePlans() noexcept { return g_livePlans.load(); }

bool Convolver_FFTW::isValidBlockSize(int blockSize) noexcept
{
    // Zero selects the time-domain head, which answers without delay; the other values are the
    // delay in samples.
    switch (blockSize) {
    case 0: case 64: case 128: case 256: case 512: case 1024: case 2048: case 4096:
        return true;
    default:
        return false;
    }
}

// Has to stay in step with the carving in setImpulseResponse. Per channel it counts an input ring
// of 2L floats, the output ring, two spectra of maxLength floats and, with the head, 4 + 64
// floats, which are the 272 bytes. An unsupported block size gives 0.
int64_t Convolver_FFTW::getConvolverMemorySize(int irLength, int numChannels, int blockSize) const noexcept
{
    if (!isValidBlockSize(blockSize))
        return 0;
    const PartitionTable table = PartitionArray(blockSize);
    const PartitionRow& row = table.rows[table.select(irLength)];
    const int64_t l = lastSize(row), m = row.maxLength;
    const int bx = blockSize == 0 ? kHeadTaps : blockSize;
    int64_t bytes = 8 * l + 4 * outputRing(row, bx) + 8 * m + (blockSize == 0 ? 272 : 0);
    for (int i = 0; i < row.stageCount; ++i) {
        const int64_t s = row.stage[i].size, q = row.stage[i].count;
        bytes += 44 * s + 8 * q * s + 8;
    }
    return numChannels == 2 ? 2 * bytes : bytes;
}

// Clears the handles as it goes, so it can run repeatedly and also after planning stopped halfway
// with some handles still null.
void Convolver_FFTW::destroyPlans() noexcept
{
    std::lock_guard<std::mutex> guard(plannerLock());
    for (Stage& s : m_stages) {
        if (s.forward) {
            fftwf_destroy_plan(reinterpret_cast<fftwf_plan>(s.forward));
            g_livePlans.fetch_sub(1);
        }
        if (s.inverse) {
            fftwf_destroy_plan(reinterpret_cast<fftwf_plan>(s.inverse));
            g_livePlans.fetch_sub(1);
        }
        s.forward = nullptr;
        s.inverse = nullptr;
    }
}

// Releases only memory allocated by this class; a block passed in by the caller stays the
// caller's. The alignment given to delete must match the one used in new.
void Convolver_FFTW::freeOwned() noexcept
{
    if (m_ownedBlock)
        ::operator delete(m_ownedBlock, std::align_val_t(kAlign));
    m_ownedBlock = nullptr;
}

void Convolver_FFTW::onDeInit()
{
    m_ready = false;
    destroyPlans();
    freeOwned();
    // With no block set, the next setImpulseResponse cannot take its reuse path, even if row,
    // channels and block size are unchanged.
    m_block = nullptr;
}

// Leaves m_ready false on each early return, so a failed setup plays silence. A caller's memory
// comes without a length: it must hold what getConvolverMemorySize gives for the same arguments,
// start on at least a 16-byte boundary, and outlive its use here.
void Convolver_FFTW::setImpulseResponse(const float* const* ir, int numChannels, int irLength, int blockSize,
                                        void* memory)
{
    if (!isValidBlockSize(blockSize)) {
        // Not served: silent rather than holding a response for another block size.
        onDeInit();
        return;
    }
    const PartitionTable table = PartitionArray(blockSize);
    const int row = table.select(irLength);
    const PartitionRow& r = table.rows[row];
    const int channels = numChannels == 2 ? 2 : 1;
    const int64_t bytes = getConvolverMemorySize(irLength, channels, blockSize);

    // Our own block is kept when row, channel count and block size all match the last successful
    // setup, since the layout is then identical. Otherwise it is freed before the new one is
    // requested, so the two never exist together.
    m_ready = false;
    if (memory != nullptr) {
        freeOwned();
        m_block = memory;
    } else if (!(row == m_previousRow && channels == m_previousChannels && blockSize == m_blockSize &&
                 m_block != nullptr && m_block == m_ownedBlock)) {
        freeOwned();
        m_block = nullptr;
        // Rounds down to whole floats and adds one: 10 bytes would become 12.
        m_ownedBlock = ::operator new(static_cast<std::size_t>(bytes / 4 * 4 + 4), std::align_val_t(kAlign),
                                      std::nothrow);
        m_block = m_ownedBlock;
    }
    destroyPlans();
    if (m_block == nullptr) {
        // No real row matches -1, so the next call allocates afresh instead of reusing.
        m_previousRow = -1;
        return;
    }

    m_blockSize = blockSize;
    m_row = row;
    m_rowCopy = r;
    m_numChannels = channels;
    m_numStages = r.stageCount;
    m_maxLength = r.maxLength;
    const bool head = blockSize == 0;
    const int bx = head ? kHeadTaps : blockSize;
    const int h0 = head ? kHeadTaps : 0;
    const int l = lastSize(r);
    m_outRingLength = outputRing(r, bx);
    // A ring of 2L samples just holds the 2S window of the largest stage.
    m_inMask = 2 * l - 1;
    m_outMask = int32_t(m_outRingLength - 1);

    // Carve: the channels' rings and spectra, then the stages' arrays, each of those 64-byte
    // aligned so that every array a plan runs on has the alignment of the ones it was planned on
    // (the size leaves room for that).
    auto* f = static_cast<float*>(m_block);
    // These arrays follow one another without padding, yet irRe and irIm are read through ld, so
    // the lengths placed before them must keep 16-byte alignment.
    for (int c = 0; c < channels; ++c) {
        Channel& ch = m_channels[c];
        ch.inputRing = f;
        f += 2 * l;
        ch.outputRing = f;
        f += m_outRingLength;
        ch.irRe = f;
        f += m_maxLength;
        ch.irIm = f;
        f += m_maxLength;
        if (head) {
            ch.twoTap = f;
            f += 4;
            ch.headTaps = f;
            f += kHeadTaps;
        }
    }
    int32_t offset = 0;
    for (int i = 0; i < m_numStages; ++i) {
        Stage& s = m_stages[i];
        s.size = r.stage[i].size;
        s.count = r.stage[i].count;
        s.offset = offset;
        // A partition starting at tap D answers a block D - S samples after its last input. With
        // offset 1024, size 256 and bx 64 that is 832 samples. The result must not be negative, or
        // the stage would write to samples already played; the fixed 0 fits a first stage of size
        // bx.
        s.outputOffset = i == 0 ? 0 : offset - s.size + bx;
        offset += s.size * s.count;
        s.scale = 1.0f / static_cast<float>(2 * s.size);
        // The Q - 1 older partitions need (Q - 1) * S / 4 groups within S samples, rounded up per
        // sample. For Q = 6 and S = 64 that is 2 per sample: 128 available, 80 needed.
        s.groupsPerSample = (s.count - 1 + 3) / 4;
        const std::size_t two = 2 * std::size_t(s.size);
        const std::size_t line = std::size_t(s.count) * std::size_t(s.size) + 4;
        for (int c = 0; c < channels; ++c) {
            StageChannel& sc = s.ch[c];
            for (auto [p, n] : {std::pair{&sc.partialRe, two}, {&sc.partialIm, two}, {&sc.lineRe, line},
                                {&sc.lineIm, line}, {&sc.work, two}, {&sc.productRe, two}, {&sc.productIm, two}}) {
                f = alignUp(f);
                *p = f;
                f += n;
            }
        }
    }
    // So far only pointers were set and nothing was written, so a layout that does not fit can
    // still be abandoned here.
    if (reinterpret_cast<char*>(f) > static_cast<char*>(m_block) + bytes) {
        m_previousRow = -1;
        return;
    }

    {
        std::lock_guard<std::mutex> guard(plannerLock());
        for (int i = 0; i < m_numStages; ++i) {
            Stage& s = m_stages[i];
            // One pair of plans serves both channels, as the execute calls name their arrays.
            // Measuring overwrites the arrays it plans on, so planning has to come before any
            // spectrum is computed.
            StageChannel& sc = s.ch[0];
            fftwf_iodim dim{2 * s.size, 1, 1};
            // Measuring pays for the small transforms that run most often; the large ones are
            // estimated, which planning a long response in reasonable time needs.
            const unsigned flags = 2 * s.size <= 16384 ? FFTW_MEASURE : FFTW_ESTIMATE;
            s.forward = reinterpret_cast<fftwf_plan_s*>(
                fftwf_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, sc.work, sc.productRe, sc.productIm, flags));
            s.inverse = reinterpret_cast<fftwf_plan_s*>(
                fftwf_plan_guru_split_dft_c2r(1, &dim, 0, nullptr, sc.productRe, sc.productIm, sc.work, flags));
            g_livePlans.fetch_add((s.forward ? 1 : 0) + (s.inverse ? 1 : 0));
            if (!s.forward || !s.inverse) {
                // Plans already made stay in their stages and are released by the next
                // destroyPlans.
                m_previousRow = -1;
                return;
            }
        }
    }

    const int length = std::clamp(irLength, 0, m_maxLength);
    // Shorter responses are padded with zeros and longer ones cut at m_maxLength. The extra 64
    // entries let the last partition read past m_maxLength when the head shifts all partitions by
    // 64 taps.
    std::vector<float> h(static_cast<std::size_t>(m_maxLength) + kHeadTaps, 0.0f);
    for (int c = 0; c < channels; ++c) {
        std::fill(h.begin(), h.end(), 0.0f);
        if (ir != nullptr && ir[c] != nullptr)
            std::copy(ir[c], ir[c] + length, h.begin());
        Channel& ch = m_channels[c];
        if (head) {
            // Taps 0 and 1 belong to twoTap, so the head starts at tap 2 and its last two entries
            // are zero.
            for (int d = 0; d < kHeadTaps; ++d)
                ch.headTaps[d] = d < kHeadTaps - 2 ? h[std::size_t(d + 2)] : 0.0f;
            ch.twoTap[2] = (h[0] + h[1]) * 0.5f;
            ch.twoTap[3] = (h[0] - h[1]) * 0.5f;
        }
        for (int i = 0; i < m_numStages; ++i) {
            Stage& s = m_stages[i];
            StageChannel& sc = s.ch[0];
            for (int j = 0; j < s.count; ++j) {
                // S taps followed by S zeros: the circular product with a 2S window then has S
                // valid samples, in its second half.
                std::memset(sc.work, 0, sizeof(float) * 2 * std::size_t(s.size));
                std::copy_n(h.begin() + h0 + s.offset + std::ptrdiff_t(j) * s.size, s.size, sc.work);
                fftwf_execute_split_dft_r2c(reinterpret_cast<fftwf_plan>(s.forward), sc.work, sc.productRe,
                                            sc.productIm);
                // FFTW's forward is the plain DFT: the inverse of a product then carries 2S.
                const std::size_t at = std::size_t(s.offset) + std::size_t(j) * std::size_t(s.size);
                for (int k = 0; k < s.size; ++k) {
                    // Scaling is folded into the stored spectrum, so processing needs no extra
                    // pass. For S = 64 the factor is 1/128.
                    ch.irRe[at + std::size_t(k)] = sc.productRe[k] * s.scale;
                    ch.irIm[at + std::size_t(k)] = sc.productIm[k] * s.scale;
                }
                // Nyquist packed beside DC, as the delay line keeps it.
                ch.irIm[at] = sc.productRe[s.size] * s.scale;
            }
        }
    }
    m_previousRow = row;
    m_previousChannels = channels;
    m_ready = true;
    // Needs m_ready already set, since onReset otherwise returns before clearing. It wipes the
    // uninitialised rings and what the transforms above left in the first channel's arrays.
    onReset();
}

// Clears signal history only; spectra and taps stay, so the same response plays on from silence.
void Convolver_FFTW::onReset()
{
    m_inPos = 0;
    m_outPos = 0;
    if (!m_ready)
        return;
    const int l = lastSize(m_rowCopy);
    for (int c = 0; c < m_numChannels; ++c) {
        Channel& ch = m_channels[c];
        std::memset(ch.inputRing, 0, sizeof(float) * 2 * std::size_t(l));
        std::memset(ch.outputRing, 0, sizeof(float) * std::size_t(m_outRingLength));
        // twoTap keeps its old address when a block size without the head follows, so the block
        // size is tested as well.
        if (ch.twoTap && m_blockSize == 0)
            ch.twoTap[0] = ch.twoTap[1] = 0.0f;
    }
    for (int i = 0; i < m_numStages; ++i) {
        Stage& s = m_stages[i];
        // The first window starts S samples before the ring's start, so it pairs S zeros with the
        // first S inputs.
        s.readStart = 2 * l - s.size;
        s.newest = 0;
        // The slot just behind newest holds the most recent finished block, where background
        // begins.
        s.bgSlot = s.count - 1;
        s.bgPartition = 0;
        s.progress = 0;
        const std::size_t two = 2 * std::size_t(s.size);
        const std::size_t line = std::size_t(s.count) * std::size_t(s.size) + 4;
        for (int c = 0; c < m_numChannels; ++c) {
            StageChannel& sc = s.ch[c];
            sc.dc = sc.nyquist = 0.0f;
            for (auto [p, n] : {std::pair{sc.partialRe, two}, {sc.partialIm, two}, {sc.lineRe, line},
                                {sc.lineIm, line}, {sc.work, two}, {sc.productRe, two}, {sc.productIm, two}})
                std::memset(p, 0, sizeof(float) * n);
        }
    }
}

void Convolver_FFTW::background(Stage& s, int64_t groups) noexcept
{
    // The Q - 1 older partitions, newest block first, S/4 groups each; DC and Nyquist (packed in
    // slot 0) go to their own accumulators when a partition is done.
    const int64_t perPartition = s.size / 4;
    const int64_t total = int64_t(s.count - 1) * perPartition;
    // Capped at what the current block still needs, so surplus calls do nothing until closeBlock
    // resets progress.
    int64_t todo = std::min(groups, total - s.progress);
    while (todo > 0) {
        const int first = int(s.progress % perPartition);
        const int n = int(std::min<int64_t>(todo, perPartition - first));
        const std::size_t slot = std::size_t(s.bgSlot) * std::size_t(s.size);
        const std::size_t part = std::size_t(s.offset) + std::size_t(s.bgPartition + 1) * std::size_t(s.size);
        for (int c = 0; c < m_numChannels; ++c) {
            StageChannel& sc = s.ch[c];
            const float* xr = sc.lineRe + slot;
            const float* xi = sc.lineIm + slot;
            const float* hr = m_channels[c].irRe + part;
            const float* hi = m_channels[c].irIm + part;
            for (int g = first; g < first + n; ++g) {
                const int k = 4 * g;
                const v4 a = ld(xr + k), b = ld(xi + k), cr = ld(hr + k), ci = ld(hi + k);
                // Complex multiply-add on four bins. For the first group this also mixes DC with
                // Nyquist in slot 0; closeBlock discards that value in favour of dc and nyquist.
                st(sc.partialRe + k, ld(sc.partialRe + k) + (a * cr - b * ci));
                st(sc.partialIm + k, ld(sc.partialIm + k) + (a * ci + b * cr));
            }
        }
        s.progress += n;
        todo -= n;
        if (s.progress % perPartition == 0) {
            for (int c = 0; c < m_numChannels; ++c) {
                StageChannel& sc = s.ch[c];
                sc.dc += sc.lineRe[slot] * m_channels[c].irRe[part];
                sc.nyquist += sc.lineIm[slot] * m_channels[c].irIm[part];
            }
            // Q - 1 steps back around Q slots equal one step forward, so after a full pass bgSlot
            // is again just behind newest. With Q = 4 it visits 3, 2, 1 and stops at 0 while
            // newest moves to 1.
            s.bgSlot = (s.bgSlot + s.count - 1) % s.count;
            s.bgPartition = (s.bgPartition + 1) % (s.count - 1);
        }
    }
}

// Expects background to have finished the older partitions of this block; it adds the newest
// partition, transforms back and queues S output samples after ring position o.
void Convolver_FFTW::closeBlock(Stage& s, int32_t o) noexcept
{
    const int size = s.size;
    const std::size_t slot = std::size_t(s.newest) * std::size_t(size);
    const int inLength = m_inMask + 1;
    for (int c = 0; c < m_numChannels; ++c) {
        StageChannel& sc = s.ch[c];
        const float* ring = m_channels[c].inputRing;
        // The window of 2S samples, in two pieces when it wraps.
        const int first = std::min(2 * size, inLength - s.readStart);
        std::memcpy(sc.work, ring + s.readStart, sizeof(float) * std::size_t(first));
        std::memcpy(sc.work + first, ring, sizeof(float) * std::size_t(2 * size - first));
        fftwf_execute_split_dft_r2c(reinterpret_cast<fftwf_plan>(s.forward), sc.work, sc.productRe, sc.productIm);
        float* xr = sc.lineRe + slot;
        float* xi = sc.lineIm + slot;
        // The spectrum is copied to the delay line because productRe and productIm are reused for
        // the product, and the inverse transform may overwrite its input.
        std::memcpy(xr, sc.productRe, sizeof(float) * std::size_t(size));
        std::memcpy(xi, sc.productIm, sizeof(float) * std::size_t(size));
        xi[0] = sc.productRe[size];
        const float* hr = m_channels[c].irRe + s.offset;
        const float* hi = m_channels[c].irIm + s.offset;
        for (int k = 0; k < size; k += 4) {
            const v4 a = ld(xr + k), b = ld(xi + k), cr = ld(hr + k), ci = ld(hi + k);
            st(sc.productRe + k, (a * cr - b * ci) + ld(sc.partialRe + k));
            st(sc.productIm + k, (a * ci + b * cr) + ld(sc.partialIm + k));
        }
        // Nyquist is a bin of its own for the inverse.
        sc.productRe[0] = xr[0] * hr[0] + sc.dc;
        sc.productRe[size] = xi[0] * hi[0] + sc.nyquist;
        sc.productIm[0] = 0.0f;
        sc.productIm[size] = 0.0f;
        // The sums now belong to a finished block and must start at zero for the next one.
        sc.dc = sc.nyquist = 0.0f;
        std::memset(sc.partialRe, 0, sizeof(float) * std::size_t(size + 4));
        std::memset(sc.partialIm, 0, sizeof(float) * std::size_t(size + 4));
        fftwf_execute_split_dft_c2r(reinterpret_cast<fftwf_plan>(s.inverse), sc.productRe, sc.productIm, sc.work);
        float* out = m_channels[c].outputRing;
        // Only the second half of the inverse is valid; the first half holds circular wrap-around.
        // Output starts at o + 1 because sample o has already been read.
        const int32_t base = o + 1 + s.outputOffset;
        for (int t = 0; t < size; ++t)
            out[(base + t) & m_outMask] += sc.work[size + t];
    }
    s.readStart = (s.readStart + size) & m_inMask;
    s.newest = s.newest + 1 == s.count ? 0 : s.newest + 1;
    s.progress = 0;
}

// Both entries of out are read, even with one channel, so the array must have two pointers; the
// second may be null in that case. For the active channels in[c] and out[c] must be valid, and
// they may be the same buffer, as x[n] is used before y[n] is written.
void Convolver_FFTW::processBuffer(const float* const* in, float* const* out, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;
    if (!m_ready) {
        for (int c = 0; c < 2; ++c)
            if (out[c])
                std::memset(out[c], 0, sizeof(float) * std::size_t(numFrames));
        return;
    }
    const bool head = m_blockSize == 0;
    const int s0 = m_stages[0].size;
    int done = 0;
    while (done < numFrames) {
        // Up to and including the sample that closes the next first-stage block; no segment
        // crosses a block of any stage.
        const int k = std::min(numFrames - done, s0 - (m_inPos & (s0 - 1)));
        for (int c = 0; c < m_numChannels; ++c) {
            Channel& ch = m_channels[c];
            const float* x = in[c] + done;
            float* y = out[c] + done;
            int32_t w = m_inPos, o = m_outPos;
            for (int n = 0; n < k; ++n, w = (w + 1) & m_inMask, o = (o + 1) & m_outMask) {
                ch.inputRing[w] = x[n];
                if (head) {
                    const float prev = ch.inputRing[(w - 1) & m_inMask];
                    const float a = prev + x[n], b = prev - x[n];
                    ch.twoTap[0] = a;
                    ch.twoTap[1] = b;
                    // Equals h0 * x[n] + h1 * prev. With h0 = 3, h1 = 1, x = 2 and prev = 5: a =
                    // 7, b = 3, the stored factors are 2 and 1, and 14 - 3 = 11 = 6 + 5.
                    ch.outputRing[o] += a * ch.twoTap[2] - b * ch.twoTap[3];
                    float acc = 0.0f;
                    for (int d = 0; d < kHeadTaps; ++d)
                        acc += ch.headTaps[d] * ch.inputRing[(w - d) & m_inMask];
                    // Two samples ahead, because headTaps begins at tap 2.
                    ch.outputRing[(o + 2) & m_outMask] += acc;
                }
                y[n] = ch.outputRing[o];
                // Stages add into the ring, so a slot must be zero again before it comes round.
                ch.outputRing[o] = 0.0f;
            }
        }
        const int32_t wLast = (m_inPos + k - 1) & m_inMask;
        const int32_t oLast = (m_outPos + k - 1) & m_outMask;
        // For each stage the background share runs before the closing test, because closeBlock
        // consumes the sums that this last share completes. A stage with one partition has no
        // older ones.
        for (int i = 0; i < m_numStages; ++i) {
            Stage& s = m_stages[i];
            if (s.count > 1)
                background(s, int64_t(k) * s.groupsPerSample);
            if (((wLast + 1) & (s.size - 1)) == 0)
                closeBlock(s, oLast);
        }
        // Advanced only now, since both channels and the stages work from the same start
        // positions.
        m_inPos = (m_inPos + k) & m_inMask;
        m_outPos = (m_outPos + k) & m_outMask;
        done += k;
    }
    if (m_numChannels == 1 && out[1] != nullptr && out[1] != out[0])
        std::memcpy(out[1], out[0], sizeof(float) * std::size_t(numFrames));
}

} // namespace OV::DSP
