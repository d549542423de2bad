#include "Engine/Machine/BSP1200.h"

#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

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
        m_outB = m_sCoeffCh3Out_b;
        break;
    case 3:
        m_outA = m_sCoeffCh4Out_a;
        m_outB = m_sCoeffCh4Out_b;
        break;
    case 4:
        m_outA = m_sCoeffCh5Out_a;
        m_outB = m_sCoeffCh5Out_b;
        break;
    case 5:
        m_outA = m_sCoeffCh6Out_a;
        m_outB = m_sCoeffCh6Out_b;
        break;
    default:
        return; // other settings keep the filter last installed
    }
    m_outGain = kOutGain[setting - 2];
}

void BSP1200::CopyCoefficients(BSoundObj* from)
{
    BVintageMachine::CopyCoefficients(from);
    if (const auto* other = dynamic_cast<const BSP1200*>(from))
        m_filter = other->m_filter;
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

template <int L, bool VL>
void BSP1200::Reconstruct(int c0, int reconAt, int samples, bool outputFilter, const Section (&outSections)[3],
                          float (*out5)[kRunHistoryFloats]) noexcept
{
    // The run's inputs after the six before it, and their feed-forward sums; the last six
    // outputs stay in registers (the ring is still written, so that it holds what a
    // sample-by-sample pass leaves); at the run's start y[l][k - 1] is k samples back.
    float x[L][6 + 4 * kRunTicks];
    float f[L][4 * kRunTicks];
    float y[L][6];
    SectionState outState[L][3];
    float* u[L];
    for (int l = 0; l < L; ++l) {
        u[l] = out5[l] + kHistory;
        for (int k = 1; k <= 6; ++k) {
            x[l][6 - k] = reconX[c0 + l][(reconAt - k) & 7];
            y[l][k - 1] = reconY[c0 + l][(reconAt - k) & 7];
        }
        CopyFloats(x[l] + 6, u[l], samples);
        ReconFeedForward(x[l] + 6, f[l], samples);
        std::memcpy(outState[l], outputState[c0 + l], sizeof(outState[l]));
    }
    // The ring keeps the last eight samples: only the run's last eight are written to it. The
    // output filter's sections run side by side in a pipe (one section's recursion a step
    // instead of the cascade's, beside the reconstruction's); it gives sample i - 2 at step i.
    auto run = [&](auto filtered) __attribute__((always_inline)) {
        constexpr bool kFiltered = decltype(filtered)::value;
        auto pipe = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<CascadePipe<3, VL>, L>{
                CascadePipe<3, VL>(outSections, outState[I], m_outGain, samples)...};
        }(std::make_index_sequence<L>{});
        // y[l] is a ring: output i goes to slot 5 - i mod 6, the one of output i - 6, which its own
        // sum reads first. With i mod 6 known (the loop runs six samples a round) every slot is a
        // register and the outputs never move.
        const int unkept = samples > 8 ? samples - 8 : 0;
        auto step = [&]<int P>(int i, std::integral_constant<int, P>) __attribute__((always_inline)) {
#pragma GCC unroll 2
            for (int l = 0; l < L; ++l) {
                float back[6];
#pragma GCC unroll 6
                for (int k = 1; k <= 6; ++k)
                    back[k - 1] = y[l][(k - 1 - P + 6) % 6];
                const float sum = ReconFeedback(f[l][i], back);
                if (i >= unkept) {
                    const int slot = (reconAt + i) & 7;
                    reconX[c0 + l][slot] = x[l][6 + i];
                    reconY[c0 + l][slot] = sum;
                }
                y[l][5 - P] = sum;
                if constexpr (kFiltered) {
                    if (i >= 2)
                        u[l][i - 2] = pipe[l].StepRunning(sum);
                    else
                        pipe[l].Step(sum);
                } else {
                    u[l][i] = sum;
                }
            }
        };
        auto round = [&]<int... P>(int i, int end, std::integer_sequence<int, P...>) __attribute__((always_inline)) {
            ((i + P < end ? step(i + P, std::integral_constant<int, P>{}) : void()), ...);
        };
        int i = 0;
        for (; i + 6 <= samples; i += 6)
            round(i, samples, std::make_integer_sequence<int, 6>{});
        round(i, samples, std::make_integer_sequence<int, 5>{});
        if constexpr (kFiltered) {
            for (int l = 0; l < L; ++l) {
                pipe[l].Run([](int) { return 0.0f; }, u[l], pipe[l].Steps());
                pipe[l].Store(outputState[c0 + l]);
            }
        }
    };
    if (outputFilter)
        run(std::true_type{});
    else
        run(std::false_type{});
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
        Fill<false>(data, voice, outputs, pitchMod, ratio, count, offset);
}

__attribute__((target("avx2"), flatten)) void BSP1200::FillAvx2(BProcessData& data, BVoice* voice, float** outputs,
                                                                 const float* pitchMod, float ratio, int& count,
                                                                 int offset)
{
    Fill<false>(data, voice, outputs, pitchMod, ratio, count, offset);
}

BVINTAGE_FILL_AVX512 void BSP1200::FillAvx512(
    BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod, float ratio, int& count, int offset)
{
    Fill<true>(data, voice, outputs, pitchMod, ratio, count, offset);
}

template <bool VL>
inline void BSP1200::Fill(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod, float ratio,
                          int& count, int offset)
{
    Call call;
    int N = 0;
    if (!BeginCall(data, voice, outputs, count, call, N))
        return;
    const float sr = sampleRate;
    const auto fs = static_cast<float>(call.sample->sampleRate);
    const float p = ratio * (sr / kInternalRate) * (kInternalRate / fs);
    const float t = p == p ? std::clamp(p, kMinClock, kMaxClock) : 1.0f;
    const float clock = std::fabs(t - 1.0f) < 0.0001f ? 1.0f : t;
    const float R = p == p ? (p / t) * fs / kInternalRate : fs / kInternalRate;
    const float rateStep = kInternalRate / sr;
    const float fetchStep = rateStep * clock;
    const float decimatedStep = rateStep * 0.25f * clock;
    const float clockStep = rateStep * 0.25f;
    // A frame's 26 kHz clock ticks at most this often (phi4 stays in [0, 1] between frames);
    // the hold reads each tick's entry back, so a frame must not tick round ring 4.
    const double ticksPerFrame = std::ceil(static_cast<double>(clockStep)) + 1.0;
    if (!(ticksPerFrame <= kRingSize))
        return; // an engine rate far below any audio rate
    const int runFrames = static_cast<int>(std::min<double>(kRunFrames, kRunTicks / ticksPerFrame));
    // Input filter steps per schedule frame: about the frames a frame takes in.
    const int stepsInPerFrame = static_cast<int>(std::ceil(fetchStep));
    InstallFilter(m_filter);
    if (needsClearing)
        ClearHistory();
    const bool reconstruct = sr < kInternalRate;
    const bool outputFilter = m_filter != 1;
    const Section outSections[3] = {{m_outB[0], m_outB[3], m_outA[0], m_outA[3]},
                                    {m_outB[1], m_outB[4], m_outA[1], m_outA[4]},
                                    {m_outB[2], 0.0f, m_outA[2], 0.0f}};
    // The clocks, write indexes and counters stay in locals through the loops (the loops'
    // stores could otherwise reach the members, which would then go through memory every frame).
    float ph1 = phi1, ph3 = phi3, ph4 = phi4;
    int recon = reconIndex;
    int dec = decimation;
    const int n = std::max(0, Floor(static_cast<double>(rateStep) * N * clock + ph1));
    const int channels = call.channels;

    int decimatedTap[kRunFrames * kFrameDecimated];
    int tickTap[kRunTicks];
    OutFrame frames[kRunFrames];
    float in[kInputFloats];
    float quantised[kHistory + kRunFrames * kFrameDecimated];
    float held[kHistory + kRunTicks];
    float out5[2][kRunHistoryFloats];

    int done = 0;
    int pending = 0;
    int fetchLeft = n;
    while (done < N) {
        const int B = std::min(fetchLeft, kChunkFrames);
        const int shortfall = FetchChunk(data, voice, call, B, R, pitchMod, N, n, done);
        if (shortfall > 0)
            pending = std::clamp(Nearest(static_cast<float>(shortfall) * (sr / kInternalRate) / clock), 0, N);
        const int valid = B - shortfall;
        // The input filter's recursion on the first channel runs inside the schedule loops
        // below, which do not read the samples: the two latency chains overlap. The other
        // channels run first.
        for (int c = 1; c < channels; ++c)
            FilterFetched(call, c, true, valid, kInput, inputState[c], kInputGain);
        float* const first = channels > 0 ? call.fetch[0] : nullptr;
        CascadePipe<4, VL> pipeIn(kInput, inputState[0], kInputGain, first != nullptr ? valid : 0);
        const int stepsIn = pipeIn.Steps();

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
            while (frameCount < frameLimit && consumed < kChunkFrames) {
                // The input filter's steps while every section holds a sample go in a plain loop.
                if (const int t0 = pipeIn.At(); t0 >= 3 && t0 + stepsInPerFrame <= valid) {
                    for (int t = t0; t < t0 + stepsInPerFrame; ++t)
                        first[t - 3] = pipeIn.StepRunning(first[t]);
                } else {
                    for (int r = 0; r < stepsInPerFrame && pipeIn.At() < stepsIn; ++r) {
                        const int t = pipeIn.At();
                        if (t >= 3 && t < valid) {
                            first[t - 3] = pipeIn.StepRunning(first[t]);
                            continue;
                        }
                        const float y = pipeIn.Step(t < valid ? first[t] : 0.0f);
                        if (t >= 3)
                            first[t - 3] = y;
                    }
                }
                // 104 kHz input.
                const int e = StepInput(ph1, fetchStep, valid, consumed);
                const int taken = consumed - consumedAt;

                // Decimation to 26 kHz (sample j = 0 the newest); the quantiser runs per channel.
                ph3 += decimatedStep;
                dec += e;
                if (dec >= 4) {
                    const int q = dec / 4;
                    dec %= 4;
                    auto source = [&](int j) {
                        return inputTap(taken, static_cast<unsigned>(dec) + 4u * static_cast<unsigned>(j));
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
                ph4 += clockStep;
                const int m = std::max(0, Floor(ph4));
                const float fraction = ph4 - static_cast<float>(m);
                for (int tick = m; tick >= 1; --tick) {
                    const float x = (static_cast<float>(tick) + fraction) * clock - ph3;
                    tickTap[tickCount++] = NewestInRun(decimatedCount, static_cast<unsigned>(Nearest(x)));
                    ph4 -= 1.0f;
                }
                // Held four times back up to 104 kHz; the reconstruction filter keeps its own
                // index over them.
                recon = (recon + 4 * m) & 7;

                const float F = 4.0f * ph4;
                const int h = Nearest(0.5f - F);
                OutFrame& o = frames[frameCount++];
                for (unsigned k = 0; k < 4; ++k)
                    o.tap[k] = NewestInRun(4 * tickCount, static_cast<unsigned>(h) - (k + 1));
                o.g = F + static_cast<float>(h);
            }
            done += frameCount;
            produced += frameCount;
            const int taken = consumed - consumedAt;
            const int fetched = std::clamp(std::min(taken, kFetchFloats - consumedAt), 0, kFetchFloats);
            const int samples5 = 4 * tickCount;
            // The first channel's filtered frames up to what the run took in.
            if (first != nullptr)
                pipeIn.RunInPlace(first, consumed + 3);

            // The channels through the stages, two at a time: the reconstruction filter's
            // recursion (a serial chain per sample) of one channel overlaps the other's. Each
            // channel's arithmetic is its own, in its own order.
            for (int c0 = 0; c0 < channels; c0 += 2) {
                const int pair = std::min(2, channels - c0);
                for (int l = 0; l < pair; ++l) {
                    const int c = c0 + l;
                    float* const o5 = out5[l];
                    CopyFloats(in, ring1[c], kHistory);
                    CopyFloats(quantised, ring3[c], kHistory);
                    CopyFloats(held, ring4[c], kHistory);
                    CopyFloats(o5, ring5[c], kHistory);
                    if (fetched > 0)
                        CopyFloats(in + kHistory, call.fetch[c] + consumedAt, fetched);
                    // What the run took in past the fetch buffer reads silence, in the ring too.
                    for (int i = kHistory + std::max(fetched, 0); i < kHistory + taken; ++i)
                        in[i] = 0.0f;
                    in[kSilentInput] = 0.0f;
                    for (int j = 0; j < decimatedCount; ++j)
                        quantised[kHistory + j] =
                            static_cast<float>(Nearest(in[decimatedTap[j]] * kQuantScale)) * kQuantStep;
                    for (int j = 0; j < tickCount; ++j)
                        held[kHistory + j] = quantised[tickTap[j]];
                    float* const u = o5 + kHistory;
                    for (int j = 0; j < tickCount; ++j)
                        for (int r = 0; r < 4; ++r)
                            u[4 * j + r] = held[kHistory + j];
                    CopyFloats(ring1[c], in + taken, kHistory);
                    CopyFloats(ring3[c], quantised + decimatedCount, kHistory);
                    CopyFloats(ring4[c], held + tickCount, kHistory);
                }
                if (reconstruct) {
                    // The output filter runs in the same loop: its recursions overlap the
                    // reconstruction filter's longer one.
                    if (pair == 2)
                        Reconstruct<2, VL>(c0, reconAt, samples5, outputFilter, outSections, out5);
                    else
                        Reconstruct<1, VL>(c0, reconAt, samples5, outputFilter, outSections, out5);
                } else if (outputFilter) {
                    for (int l = 0; l < pair; ++l)
                        RunCascadeBlock(outSections, outputState[c0 + l], m_outGain, out5[l] + kHistory, samples5);
                }
                for (int l = 0; l < pair; ++l) {
                    const int c = c0 + l;
                    const float* const o5 = out5[l];
                    if (float* const o = outputs[c]; o != nullptr) {
                        HermiteReads(o5, frames, frameCount, o + offset + doneAt, [](__m128 v) { return v; });
                    }
                    CopyFloats(ring5[c], o5 + samples5, kHistory);
                }
            }
        }
        if (first != nullptr) {
            pipeIn.RunInPlace(first, stepsIn);
            pipeIn.Store(inputState[0]);
        }
        fetchLeft -= B;
    }
    phi1 = ph1, phi3 = ph3, phi4 = ph4;
    reconIndex = recon;
    decimation = dec;
    EndCall(voice, count, pending);
}
