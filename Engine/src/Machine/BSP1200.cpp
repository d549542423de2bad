#include "Engine/Machine/BSP1200.h"

#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Input filter, at 104 kHz: the anti-alias filter for 26 kHz (about +1.2 dB at low frequencies,
// -3 dB at about 13.2 kHz).
constexpr BVintageMachine::Section kInput[4] = {
    {-0.63545704f, 0.9990361f, 1.3615886f, -0.9479744f},
    {-1.1256616f, 1.000223f, 1.3496534f, -0.81353265f},
    {-0.8927596f, 1.0003253f, 1.4142247f, -0.6307457f},
    {1.0f, 0.0f, 0.7223894f, 0.0f},
};
constexpr float kInputGain = -0.0071456917f;
// The input filter in block form (16 samples a step); built once, read by every voice's fill.
const BVintageMachine::CascadeBlocks<4, 3> kInputBlocks(kInput, kInputGain);

// 2^-9.5: the quantiser's step, and its inverse.
constexpr float kQuantScale = 724.07733f;
constexpr float kQuantStep = 0.0013810679f;

constexpr float kOutB[5] = {2.00052595f, 1.99862385f, 1.00085032f, 1.00052667f, 0.998624504f};

} // namespace

const float BSP1200::m_sCoeffCh3Out_a[5] = {1.32910299f, 1.52137613f, 0.750250041f, -0.668941736f, -0.735754311f};
const float BSP1200::m_sCoeffCh3Out_b[5] = {kOutB[0], kOutB[1], kOutB[2], kOutB[3], kOutB[4]};
const float BSP1200::m_sCoeffCh4Out_a[5] = {1.14968622f, 1.38225329f, 0.70128715f, -0.624305665f, -0.691622972f};
const float BSP1200::m_sCoeffCh4Out_b[5] = {kOutB[0], kOutB[1], kOutB[2], kOutB[3], kOutB[4]};
const float BSP1200::m_sCoeffCh5Out_a[5] = {0.924293518f, 1.2313441f, 0.643873453f, -0.578170538f, -0.651819229f};
const float BSP1200::m_sCoeffCh5Out_b[5] = {kOutB[0], kOutB[1], kOutB[2], kOutB[3], kOutB[4]};
const float BSP1200::m_sCoeffCh6Out_a[5] = {0.778760195f, 1.11106336f, 0.581677914f, -0.556316912f, -0.625008106f};
const float BSP1200::m_sCoeffCh6Out_b[5] = {kOutB[0], kOutB[1], kOutB[2], kOutB[3], kOutB[4]};

namespace {

constexpr float kOutGain[4] = {0.0005686027f, 0.00137065188f, 0.00305978325f, 0.00522407377f};

// The output filters' sections: b from the second table, a from the first.
struct OutputSections {
    BVintageMachine::Section k[3];
    OutputSections(const float* a, const float* b) noexcept
        : k{{b[0], b[3], a[0], a[3]}, {b[1], b[4], a[1], a[4]}, {b[2], 0.0f, a[2], 0.0f}}
    {
    }
};
// The four output filters in block form; built once, read by every voice's fill.
const BVintageMachine::CascadeBlocks<3, 2> kOutputBlocks[4] = {
    {OutputSections(BSP1200::m_sCoeffCh3Out_a, BSP1200::m_sCoeffCh3Out_b).k, kOutGain[0]},
    {OutputSections(BSP1200::m_sCoeffCh4Out_a, BSP1200::m_sCoeffCh4Out_b).k, kOutGain[1]},
    {OutputSections(BSP1200::m_sCoeffCh5Out_a, BSP1200::m_sCoeffCh5Out_b).k, kOutGain[2]},
    {OutputSections(BSP1200::m_sCoeffCh6Out_a, BSP1200::m_sCoeffCh6Out_b).k, kOutGain[3]},
};

} // namespace

BSP1200::BSP1200() noexcept
{
    sourceMode = 7;
    InstallFilter(5);
}

void BSP1200::InstallFilter(int setting) noexcept
{
    switch (setting) {
    case 2:
        m_outA = m_sCoeffCh3Out_a;
        break;
    case 3:
        m_outA = m_sCoeffCh4Out_a;
        break;
    case 4:
        m_outA = m_sCoeffCh5Out_a;
        break;
    case 5:
        m_outA = m_sCoeffCh6Out_a;
        break;
    default:
        return; // other settings keep the filter last installed
    }
    m_outBlocks = &kOutputBlocks[setting - 2];
}

BSP1200::ReconBlocks::ReconBlocks() noexcept
{
    // The recursion in double over a block, from one feed-forward sum or one past output at a time.
    auto run = [](const double* f, const double* before, float* lanes) {
        double y[6 + 16] = {};
        std::copy(before, before + 6, y);
        for (int n = 0; n < 16; ++n) {
            double sum = f[n];
            for (int k = 1; k <= 6; ++k)
                sum -= double{kReconA[k]} * y[6 + n - k];
            y[6 + n] = sum;
            lanes[n] = static_cast<float>(sum);
        }
    };
    const double none[6] = {};
    for (int j = 0; j < 16; ++j) {
        double f[16] = {};
        f[j] = 1.0;
        float lanes[16];
        run(f, none, lanes);
        for (int n = 0; n < 16; ++n)
            input[j][n] = lanes[n];
    }
    const double zeros[16] = {};
    for (int k = 0; k < 6; ++k) {
        double before[6] = {};
        before[5 - k] = 1.0; // y[-1 - k]
        float lanes[16];
        run(zeros, before, lanes);
        for (int n = 0; n < 16; ++n)
            past[k][n] = lanes[n];
    }
}

const BSP1200::ReconBlocks BSP1200::kReconBlocks;

void BSP1200::CopyCoefficients(BSoundObj* from)
{
    BVintageMachine::CopyCoefficients(from);
    if (const auto* other = dynamic_cast<const BSP1200*>(from))
        m_filter = other->m_filter;
}

const BSP1200::Rates& BSP1200::RatesFor(float ratio, float sr, float fs) noexcept
{
    if (!rates.Take(ratio, sr, fs))
        return rates;
    Rates& r = rates;
    const float p = ratio * (sr / kInternalRate) * (kInternalRate / fs);
    const float t = p == p ? std::clamp(p, kMinClock, kMaxClock) : 1.0f;
    r.clock = std::fabs(t - 1.0f) < 0.0001f ? 1.0f : t;
    r.R = p == p ? (p / t) * fs / kInternalRate : fs / kInternalRate;
    r.rateStep = kInternalRate / sr;
    r.fetchStep = r.rateStep * r.clock;
    r.decimatedStep = r.rateStep * 0.25f * r.clock;
    r.clockStep = r.rateStep * 0.25f;
    // A frame's 26 kHz clock ticks at most this often (phi4 stays in [0, 1] between frames);
    // the hold reads each tick's entry back, so a frame must not tick round ring 4.
    const double ticksPerFrame = std::ceil(static_cast<double>(r.clockStep)) + 1.0;
    r.playable = ticksPerFrame <= kRingSize;
    r.runFrames = r.playable ? static_cast<int>(std::min<double>(kRunFrames, kRunTicks / ticksPerFrame)) : 0;
    r.onGrid = r.input.Prepare(r.fetchStep);
    // A frame takes at most ceil(fetchStep) + 1 input frames; with the 3 the decimation may hold,
    // fewer than 8 decimate at most one sample.
    r.singleDecimation = std::ceil(static_cast<double>(r.fetchStep)) + 4.0 < 8.0;
    return r;
}

void BSP1200::ClearHistory() noexcept
{
    std::memset(inputState, 0, sizeof(inputState));
    std::memset(reconX, 0, sizeof(reconX));
    std::memset(reconY, 0, sizeof(reconY));
    std::memset(outputState, 0, sizeof(outputState));
    std::memset(ring1, 0, sizeof(ring1));
    std::memset(ring3, 0, sizeof(ring3));
    std::memset(ring4, 0, sizeof(ring4));
    std::memset(ring5, 0, sizeof(ring5));
    reconIndex = 0;
    decimation = 0;
    phi1 = phi3 = phi4 = 0.0f;
    needsClearing = false;
}

namespace {

// A run of output frames is scheduled once for every channel (the clocks alone decide what each
// stage takes in and where every read falls); the channels then go through the stages one after
// another as plain loops. Reads are indexes into linear histories: the 16 entries a ring held at
// the run's start (oldest first), then what the run wrote into it, oldest first.
// A frame decimates at most this many samples into ring 3's history: more overwrite each other
// in the ring, and only what the ring keeps is written.
constexpr int kFrameDecimated = BVintageMachine::kRingSize;
constexpr int kHistory = BVintageMachine::kRingSize;
constexpr int kInputFloats = kHistory + BVintageMachine::kFetchFloats + 1;
constexpr int kSilentInput = kInputFloats - 1;

} // namespace

namespace {

// to = the K inputs before x (the last K of p) and then x, for vectors of 8 or 16 floats.
template <int K, class V>
[[gnu::always_inline]] inline void Back(V& to, const V& p, const V& x) noexcept
{
    if constexpr (sizeof(V) == 64)
        to = __builtin_shufflevector(p, x, 16 - K, 17 - K, 18 - K, 19 - K, 20 - K, 21 - K, 22 - K, 23 - K, 24 - K,
                                     25 - K, 26 - K, 27 - K, 28 - K, 29 - K, 30 - K, 31 - K);
    else
        to = __builtin_shufflevector(p, x, 8 - K, 9 - K, 10 - K, 11 - K, 12 - K, 13 - K, 14 - K, 15 - K);
}

} // namespace

template <int W>
inline void BSP1200::Reconstruct(int c, int reconAt, const float* held, int ticks, bool outputFilter,
                                 float* u) noexcept
{
    // The run's feed-forward sums; its outputs after the six before it. The inputs are the held
    // samples, each four times. The ring keeps the last eight samples: only the run's last eight
    // are written.
    const int samples = 4 * ticks;
    float f[4 * kRunTicks + 16];
    float y[6 + 4 * kRunTicks + 16];
    for (int k = 1; k <= 6; ++k)
        y[6 - k] = reconY[c][(reconAt - k) & 7];
    if constexpr (W == 4) {
        float x[6 + 4 * kRunTicks];
        for (int k = 1; k <= 6; ++k)
            x[6 - k] = reconX[c][(reconAt - k) & 7];
        for (int j = 0; j < ticks; ++j)
            _mm_storeu_ps(x + 6 + 4 * j, _mm_set1_ps(held[j]));
        ReconFeedForward(x + 6, f, samples);
    } else {
        // W inputs at a time from W / 4 held samples, and those before them shifted in from the
        // previous W in registers: the inputs are never stored and loaded back (a load that
        // spans several recent stores waits for them to reach the cache). The same terms in the
        // same order as ReconFeedForward.
        using V = VectorOf<W>;
        float before[W] = {};
        for (int k = 1; k <= 6; ++k)
            before[W - k] = reconX[c][(reconAt - k) & 7];
        V p;
        LoadVector(p, before);
        for (int i = 0; i < samples; i += W) {
            // The W / 4 held samples (each its own load, as they were stored), each four times.
            const float* const t = held + i / 4;
            V x;
            if constexpr (W == 16) {
                const V h = {t[0], t[1], t[2], t[3]};
                x = __builtin_shufflevector(h, h, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
            } else {
                const V h = {t[0], t[1]};
                x = __builtin_shufflevector(h, h, 0, 0, 0, 0, 1, 1, 1, 1);
            }
            V sum = kReconB[0] * x;
            V back;
            Back<1>(back, p, x);
            sum = sum + kReconB[1] * back;
            Back<2>(back, p, x);
            sum = sum + kReconB[2] * back;
            Back<3>(back, p, x);
            sum = sum + kReconB[3] * back;
            Back<4>(back, p, x);
            sum = sum + kReconB[4] * back;
            Back<5>(back, p, x);
            sum = sum + kReconB[5] * back;
            Back<6>(back, p, x);
            sum = sum + kReconB[6] * back;
            StoreVector(f + i, sum);
            p = x;
        }
    }
    kReconBlocks.Run<W, true>(f, y + 6, samples, [](int, int) {});
    // The output filter after the whole run: each filter's loop alone keeps more of its
    // coefficients in registers than the two interleaved block by block.
    if (outputFilter)
        m_outBlocks->Run<W>(y + 6, u, samples, outputState[c]);
    else
        CopyFloats(u, y + 6, samples);
    for (int i = std::max(samples - 8, 0); i < samples; ++i) {
        const int slot = (reconAt + i) & 7;
        reconX[c][slot] = held[i / 4];
        reconY[c][slot] = y[6 + i];
    }
}

namespace {
const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
const bool kHasAvx512vl = [] {
    __builtin_cpu_init();
    return kHasAvx2 && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0;
}();
} // namespace

void BSP1200::FillBufferResampledMod_fwd(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod,
                                         float ratio, int& count, int offset)
{
    if (kHasAvx512vl)
        FillAvx512(data, voice, outputs, pitchMod, ratio, count, offset);
    else if (kHasAvx2)
        FillAvx2(data, voice, outputs, pitchMod, ratio, count, offset);
    else
        Fill<4>(data, voice, outputs, pitchMod, ratio, count, offset);
}

__attribute__((target("avx2"), flatten)) void BSP1200::FillAvx2(BProcessData& data, BVoice* voice, float** outputs,
                                                                 const float* pitchMod, float ratio, int& count,
                                                                 int offset)
{
    Fill<8>(data, voice, outputs, pitchMod, ratio, count, offset);
}

BVINTAGE_FILL_AVX512 void BSP1200::FillAvx512(
    BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod, float ratio, int& count, int offset)
{
    Fill<16>(data, voice, outputs, pitchMod, ratio, count, offset);
}

namespace {

// The sampler clock's next addition from p4 (in lane 0), returned, and p4 after its tick: the
// subtraction apart from the compare, then a blend (as a subtraction under the compare's mask
// the chain waited for the compare).
[[gnu::always_inline]] BVINTAGE_FILL_AVX512 inline __m128 SamplerStep(__m128& p4, __m128 clockStep) noexcept
{
    const __m128 sum = _mm_add_ps(p4, clockStep);
    __m128 less = _mm_sub_ps(sum, _mm_set1_ps(1.0f));
    __asm__("" : "+v"(less));
    p4 = _mm_blendv_ps(sum, less, _mm_cmpgt_ps(sum, _mm_set1_ps(1.0f)));
    return sum;
}

} // namespace

// n <= 16 free frames' ticks and reads from their sampler clocks before the ticks (sums), their
// decimation clocks (phases3) and decimated counts: a tick at sum clock - ph3,
// NewestInRun(decimated, Nearest(x)), packed in order from tickTap[ticks] on; each frame's read
// at F = 4 ph4 after the tick, h = Nearest(0.5 - F) as a float, NewestInRun(4 ticks, h - 1) and
// the fraction F + h. Returns the ticks written.
BVINTAGE_FILL_AVX512 inline int BSP1200::TicksAndReads16(int n, __m512 sum, __m512 phases3, __m512i counts,
                                                         float clock, int ticks, int* tickTap, FrameFirstTap* frames,
                                                         float* frameFractions) noexcept
{
    constexpr __mmask16 kAll = 0xFFFF;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i last = _mm512_set1_epi32(kRingSize - 1);
    const __m512 one = _mm512_set1_ps(1.0f);
    const auto live = static_cast<__mmask16>((1u << n) - 1u);
    const __mmask16 tick = _mm512_mask_cmp_ps_mask(live, sum, one, _CMP_GT_OQ);
    const __m512 x = _mm512_sub_ps(_mm512_mul_ps(sum, _mm512_set1_ps(clock)), phases3);
    const __m512i near = _mm512_maskz_and_epi32(kAll, _mm512_maskz_cvtps_epi32(kAll, x), last);
    const __m512i tap = _mm512_maskz_sub_epi32(kAll, _mm512_maskz_add_epi32(kAll, counts, last), near);
    _mm512_storeu_si512(tickTap + ticks, _mm512_maskz_compress_epi32(tick, tap));
    const __m512 F = _mm512_mul_ps(_mm512_mask_sub_ps(sum, tick, sum, one), _mm512_set1_ps(4.0f));
    const __m512 hf = _mm512_maskz_roundscale_ps(kAll, _mm512_sub_ps(_mm512_set1_ps(0.5f), F),
                                                 _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512i h = _mm512_maskz_cvttps_epi32(kAll, hf);
    // Each frame's ticks so far: the ticks' running sum.
    __m512i sumTicks = _mm512_maskz_mov_epi32(tick, _mm512_set1_epi32(1));
    sumTicks = _mm512_maskz_add_epi32(kAll, sumTicks, _mm512_maskz_alignr_epi32(kAll, sumTicks, zero, 15));
    sumTicks = _mm512_maskz_add_epi32(kAll, sumTicks, _mm512_maskz_alignr_epi32(kAll, sumTicks, zero, 14));
    sumTicks = _mm512_maskz_add_epi32(kAll, sumTicks, _mm512_maskz_alignr_epi32(kAll, sumTicks, zero, 12));
    sumTicks = _mm512_maskz_add_epi32(kAll, sumTicks, _mm512_maskz_alignr_epi32(kAll, sumTicks, zero, 8));
    const __m512i held =
        _mm512_maskz_slli_epi32(kAll, _mm512_maskz_add_epi32(kAll, sumTicks, _mm512_set1_epi32(ticks)), 2);
    const __m512i back = _mm512_maskz_and_epi32(kAll, _mm512_maskz_sub_epi32(kAll, h, _mm512_set1_epi32(1)), last);
    const __m512i frameTap = _mm512_maskz_sub_epi32(kAll, _mm512_maskz_add_epi32(kAll, held, last), back);
    _mm512_mask_storeu_epi32(frames, live, frameTap);
    _mm512_mask_storeu_ps(frameFractions, live, _mm512_add_ps(F, hf));
    return ticks + __builtin_popcount(tick);
}

template <bool Rounds>
BVINTAGE_FILL_AVX512 void BSP1200::FreeFramesAvx512(InputClock& input, int free, float clock, float decimatedStep,
                                                    float clockStep, int consumedAt, Schedule& s, int* decimatedTap,
                                                    int* tickTap, FrameFirstTap* frames, float* frameFractions) noexcept
{
    static constexpr float kWhole[2] = {0.0f, 1.0f};
    InputClock c = input;
    float ph3 = s.ph3;
    __m128 p4 = _mm_set_ss(s.ph4);
    const __m128 step4 = _mm_set1_ps(clockStep);
    int dec = s.dec;
    int taken = s.consumed - consumedAt;
    int decimated = s.decimatedCount;
    int ticks = s.tickCount;
    FrameFirstTap* const framesAt = frames + s.frameCount;
    float* const fractionsAt = frameFractions + s.frameCount;
    for (int k = 0; k < free; k += 16) {
        const int n = std::min(16, free - k);
        // The clocks' serial chains and the decimation, each frame's values put in its lane
        // (through memory, the group's loads waited for the chain's stores to retire).
        __m512 sums = _mm512_setzero_ps(), phases3 = sums;
        __m512i counts = _mm512_setzero_si512();
        unsigned lane = 1;
        for (int j = 0; j < n; ++j) {
            const int e = c.Step<Rounds>();
            taken += e;
            ph3 += decimatedStep;
            dec += e;
            const int q = dec >> 2;
            dec &= 3;
            decimatedTap[decimated] = NewestInRun(taken, static_cast<unsigned>(dec));
            decimated += q;
            ph3 -= kWhole[q];
            const auto at = static_cast<__mmask16>(lane);
            phases3 = _mm512_mask_broadcastss_ps(phases3, at, _mm_set_ss(ph3));
            counts = _mm512_mask_set1_epi32(counts, at, decimated);
            sums = _mm512_mask_broadcastss_ps(sums, at, SamplerStep(p4, step4));
            lane <<= 1;
        }
        ticks = TicksAndReads16(n, sums, phases3, counts, clock, ticks, tickTap, framesAt + k, fractionsAt + k);
    }
    s.ph3 = ph3;
    s.ph4 = _mm_cvtss_f32(p4);
    s.dec = dec;
    s.consumed = consumedAt + taken;
    s.decimatedCount = decimated;
    s.tickCount = ticks;
    s.frameCount += free;
    input = c;
}

template <int W>
inline void BSP1200::Fill(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod, float ratio,
                          int& count, int offset)
{
    Call call;
    int N = 0;
    if (!BeginCall(data, voice, outputs, count, call, N))
        return;
    const float sr = sampleRate;
    const auto fs = static_cast<float>(call.sample->sampleRate);
    const Rates& rate = RatesFor(ratio, sr, fs);
    if (!rate.playable)
        return; // an engine rate far below any audio rate
    const float clock = rate.clock;
    const float R = rate.R;
    const float rateStep = rate.rateStep;
    const float fetchStep = rate.fetchStep;
    const float decimatedStep = rate.decimatedStep;
    const float clockStep = rate.clockStep;
    const int runFrames = rate.runFrames;
    const bool singleDecimation = rate.singleDecimation;
    // A tick at most a frame, taken without a branch where most frames tick (below that the
    // branch guesses well and costs less: 44.1 kHz about 3 % faster, 96 kHz 2 % slower).
    const bool singleTick = clockStep >= 0.5f && clockStep < 0.9999f;
    InstallFilter(m_filter);
    if (needsClearing)
        ClearHistory();
    const bool reconstruct = sr < kInternalRate;
    const bool outputFilter = m_filter != 1;
    // The clocks, write indexes and counters stay in locals through the loops (the loops'
    // stores could otherwise reach the members, which would then go through memory every frame).
    float ph1 = phi1, ph3 = phi3, ph4 = phi4;
    int recon = reconIndex;
    int dec = decimation;
    const int n = std::max(0, Floor(static_cast<double>(rateStep) * N * clock + ph1));
    const int channels = call.channels;

    int decimatedTap[kRunFrames * kFrameDecimated];
    int tickTap[kRunTicks + 16]; // the AVX-512 free frames store sixteen from the last tick on
    FrameFirstTap frames[kRunFrames];
    float frameFractions[kRunFrames];
    float in[kInputFloats];
    float quantised[kHistory + kRunFrames * kFrameDecimated];
    float held[kHistory + kRunTicks + 4];
    float out5[kRunHistoryFloats];

    InputClock input = rate.input;
    const bool onGrid = rate.onGrid;
    int done = 0;
    int pending = 0;
    int fetchLeft = n;
    while (done < N) {
        const int B = std::min(fetchLeft, kChunkFrames);
        const int shortfall = FetchChunk(data, voice, call, B, R, pitchMod, N, n, done);
        if (shortfall > 0)
            pending = std::clamp(Nearest(static_cast<float>(shortfall) * (sr / kInternalRate) / clock), 0, N);
        const int valid = B - shortfall;
        for (int c = 0; c < channels; ++c)
            kInputBlocks.Run<W>(call.fetch[c], call.fetch[c], valid, inputState[c]);

        int consumed = 0;
        int produced = 0;
        while (done < N && consumed < kChunkFrames && produced < kChunkFrames) {
            // The run's schedule.
            const int consumedAt = consumed;
            const int reconAt = recon;
            const int doneAt = done;
            auto inputTap = [consumedAt](int taken, unsigned d) {
                const int at = NewestInRun(taken, d);
                return consumedAt + (at - kHistory) >= kFetchFloats ? kSilentInput : at;
            };
            int decimatedCount = 0;
            int tickCount = 0;
            int frameCount = 0;
            const int frameLimit = std::min({runFrames, N - done, kChunkFrames - produced});
            bool exact = onGrid && input.Begin(ph1);
            // One frame of the schedule; free: the frame can neither be cut at the valid frames
            // nor start at the chunk's end, and the input clock runs (no tests for either);
            // rounds: the input clock's.
            auto frame = [&](auto free, auto rounds) {
                // 104 kHz input.
                int e = 0;
                if constexpr (decltype(free)::value) {
                    e = input.Step<decltype(rounds)::value>();
                    consumed += e;
                    ph1 = input.Phase();
                } else if (exact) {
                    exact = StepInputExact(input, ph1, valid, consumed, e);
                } else {
                    e = StepInput(ph1, fetchStep, valid, consumed);
                }
                const int taken = consumed - consumedAt;

                // Decimation to 26 kHz (sample j = 0 the newest); the quantiser runs per channel.
                ph3 += decimatedStep;
                dec += e;
                if (decltype(free)::value && singleDecimation) {
                    // At most one sample: its tap written whatever, kept by the count, without the
                    // branch the decimation's pattern would mislead (ph3 - 0 is ph3).
                    const int q = dec >> 2;
                    dec &= 3;
                    decimatedTap[decimatedCount] = NewestInRun(taken, static_cast<unsigned>(dec));
                    decimatedCount += q;
                    // q (0 or 1) as a float from a table: the frame's conversions between int and
                    // float share few units, and they bound its loop. Static: a local table was
                    // copied to the stack every frame.
                    static constexpr float kWhole[2] = {0.0f, 1.0f};
                    ph3 -= kWhole[q];
                } else if (dec >= 4) {
                    const int q = dec / 4;
                    dec %= 4;
                    auto source = [&](int j) {
                        const unsigned d = static_cast<unsigned>(dec) + 4u * static_cast<unsigned>(j);
                        // A free frame's taps lie in the fetch buffer.
                        if constexpr (decltype(free)::value)
                            return NewestInRun(taken, d);
                        else
                            return inputTap(taken, d);
                    };
                    if (q <= kRingSize) {
                        for (int j = q - 1; j >= 0; --j)
                            decimatedTap[decimatedCount++] = source(j);
                    } else {
                        // Ring slot d keeps the last sample written to it: the largest j = d mod 16.
                        for (int d = kRingSize - 1; d >= 0; --d)
                            decimatedTap[decimatedCount++] = source(d + kRingSize * ((q - 1 - d) / kRingSize));
                    }
                    ph3 -= static_cast<float>(q);
                }

                // The 26 kHz sampler clock: drop-sample pitch shifting.
                int m;
                if (decltype(free)::value && singleTick) {
                    // ph4 + clockStep < 2: one tick once past 1 (Floor(1) is 0), at
                    // (1 + fraction) clock - ph3 with 1 + fraction the sum itself; a selection
                    // (one blend where the fill's instruction set has it) rather than the branch
                    // the clock's pattern would mislead.
                    const Vector4 sum = Vector4{ph4} + clockStep;
                    const auto over = sum > 1.0f;
                    ph4 = (over ? sum - 1.0f : sum)[0];
                    m = static_cast<int>(over[0] & 1);
                    const float x = sum[0] * clock - ph3;
                    tickTap[tickCount] = NewestInRun(decimatedCount, static_cast<unsigned>(Nearest(x)));
                    tickCount += m;
                } else {
                    ph4 += clockStep;
                    // The ticks (Floor's rounding, at least 0) rounded as a float where the fill has
                    // the instruction, then converted once, instead of there and back.
                    float ticks;
                    if constexpr (W >= 8) {
                        ticks = std::max(0.0f, std::nearbyint(ph4 - 0.5f));
                        m = Truncate(ticks);
                    } else {
                        m = std::max(0, Floor(ph4));
                        ticks = static_cast<float>(m);
                    }
                    const float fraction = ph4 - ticks;
                    for (int tick = m; tick >= 1; --tick) {
                        const float x = (ticks + fraction) * clock - ph3;
                        tickTap[tickCount++] = NewestInRun(decimatedCount, static_cast<unsigned>(Nearest(x)));
                        ticks -= 1.0f;
                        ph4 -= 1.0f;
                    }
                }
                // ph4 lies in [0, 1] (the ticks took its whole part), so h lies in [-4, 0] and
                // the four taps h - 1 .. h - 4 back follow each other: HermiteReads<true> reads
                // the first alone.
                const float F = 4.0f * ph4;
                int h;
                float hf;
                if constexpr (W >= 8) {
                    // Likewise h: rounded as a float, then converted once.
                    hf = std::nearbyint(0.5f - F);
                    h = Truncate(hf);
                } else {
                    h = Nearest(0.5f - F);
                    hf = static_cast<float>(h);
                }
                assert(h >= -4 && h <= 0);
                frames[frameCount++].tap[0] = NewestInRun(4 * tickCount, static_cast<unsigned>(h) - 1u);
                frameFractions[frameCount - 1] = F + hf;
            };
            const int free = exact ? input.FreeSteps(frameLimit, finished ? INT_MAX : valid - consumedAt,
                                                     kChunkFrames - 1 - consumedAt)
                                   : 0;
            bool grouped = false;
            if constexpr (W == 16) {
                // Where the frame's tick branches (a clock step below 0.5, at most one tick): the
                // ticks and reads sixteen frames at once (about 5 % faster at 96 kHz; where the
                // tick is a selection the frame loop is as fast).
                if (singleDecimation && clockStep < 0.5f && free > 0) {
                    Schedule st{ph3, ph4, dec, consumed, decimatedCount, tickCount, frameCount};
                    if (input.rounds)
                        FreeFramesAvx512<true>(input, free, clock, decimatedStep, clockStep, consumedAt, st,
                                               decimatedTap, tickTap, frames, frameFractions);
                    else
                        FreeFramesAvx512<false>(input, free, clock, decimatedStep, clockStep, consumedAt, st,
                                                decimatedTap, tickTap, frames, frameFractions);
                    ph3 = st.ph3, ph4 = st.ph4, dec = st.dec, consumed = st.consumed;
                    decimatedCount = st.decimatedCount, tickCount = st.tickCount, frameCount = st.frameCount;
                    ph1 = input.Phase();
                    grouped = true;
                }
            }
            if (!grouped)
                RunFreeFrames(input, free, frame);
            while (frameCount < frameLimit && consumed < kChunkFrames)
                frame(std::false_type{}, std::false_type{});
            done += frameCount;
            produced += frameCount;
            // Each tick held four times back up to 104 kHz; the reconstruction filter keeps its
            // own index over them.
            recon = (recon + 4 * tickCount) & 7;
            const int taken = consumed - consumedAt;
            const int fetched = std::clamp(std::min(taken, kFetchFloats - consumedAt), 0, kFetchFloats);
            const int samples5 = 4 * tickCount;
            // Each channel through the stages.
            for (int c = 0; c < channels; ++c) {
                CopyFloats(in, ring1[c], kHistory);
                CopyFloats(quantised, ring3[c], kHistory);
                CopyFloats(held, ring4[c], kHistory);
                CopyFloats(out5, ring5[c], kHistory);
                if (fetched > 0)
                    CopyFloatsIn<W>(in + kHistory, call.fetch[c] + consumedAt, fetched);
                // What the run took in past the fetch buffer reads silence, in the ring too.
                for (int i = kHistory + std::max(fetched, 0); i < kHistory + taken; ++i)
                    in[i] = 0.0f;
                in[kSilentInput] = 0.0f;
                for (int j = 0; j < decimatedCount; ++j)
                    quantised[kHistory + j] =
                        static_cast<float>(Nearest(in[decimatedTap[j]] * kQuantScale)) * kQuantStep;
                for (int j = 0; j < tickCount; ++j)
                    held[kHistory + j] = quantised[tickTap[j]];
                for (int j = tickCount; j < tickCount + 4; ++j)
                    held[kHistory + j] = 0.0f; // read by the reconstruction's last vector, not used
                float* const u = out5 + kHistory;
                if (!reconstruct)
                    for (int j = 0; j < tickCount; ++j)
                        for (int r = 0; r < 4; ++r)
                            u[4 * j + r] = held[kHistory + j];
                if (reconstruct)
                    Reconstruct<W>(c, reconAt, held + kHistory, tickCount, outputFilter, u);
                else if (outputFilter)
                    m_outBlocks->Run<W>(u, u, samples5, outputState[c]);
                if (float* const o = outputs[c]; o != nullptr) {
                    if constexpr (W >= 8)
                        HermiteReadsConsecutive8<false, false>(out5, frames, frameFractions, frameCount,
                                                               o + offset + doneAt);
                    else
                        HermiteReads<true>(out5, frames, frameCount, o + offset + doneAt,
                                           [](__m128 v) { return v; }, frameFractions);
                }
                // The rings last: their loads span the stages' recent stores, which by now have
                // reached the cache (earlier they waited for them and held up the filters).
                CopyFloats(ring1[c], in + taken, kHistory);
                CopyFloats(ring3[c], quantised + decimatedCount, kHistory);
                CopyFloats(ring4[c], held + tickCount, kHistory);
                CopyFloats(ring5[c], out5 + samples5, kHistory);
            }
        }
        fetchLeft -= B;
    }
    phi1 = ph1, phi3 = ph3, phi4 = ph4;
    reconIndex = recon;
    decimation = dec;
    EndCall(voice, count, pending);
}
