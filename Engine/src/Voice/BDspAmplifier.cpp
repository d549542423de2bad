// Amplifier and output stage of a voice: volume modulation, group and voice gain, pan, fade, the
// effects after the amplifier, the routing into the destination channels and the group meters.
// Runs on the voice's render thread, in place on that thread's voice buffers; the gain buffer
// carries the volume gains, the pan values and the fade curve in turn.
//
// The per-frame loops take four frames at a time once the buffer is 16-byte aligned, when the
// processor offers the vector extensions; each lane computes exactly what the scalar formula
// does (min and max are written the way the vector instructions order them, so NaNs agree).
// The one-pole ramps are recurrences and stay scalar; they fill the gain buffer once, which the
// channels then share.
//
// Most voices (mono or stereo into a stereo destination, no effect after the amplifier) take the
// fused stereo path: the stages only gather their gains, and one pass per source channel applies
// them and mixes into the destinations (the separate passes, the copy to the second channel and
// the two mixes cost a fifth of a 64-frame voice). A mono voice in a group whose balance leaves
// both channels alike, the usual voice, takes that path in a form of its own with one stage list.

#include "Engine/Voice/BDsp.h"

#include "Core/BLevelInformation.h"
#include "Core/BSIMDFeatures.h"
#include "Engine/Voice/BBufferManager.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Support/EightSlots.h"
#include "Engine/Voice/BVoice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include <emmintrin.h>
#include <immintrin.h>

namespace {

// Gain per routing code; codes outside the table route nothing (gain 0).
constexpr float kRoutingGains[7] = {0.0f, 0.015625f, 0.0625f, 0.25f, 1.0f, 2.0f, 4.0f};
// One-pole ramps move by (target - g) / steps per frame.
constexpr float kGroupVolumeSteps = 180.0f;
constexpr float kVoiceSteps = 1800.0f;
// Most destination channels a voice is routed to (BSoundObj's channel limit).
constexpr int kMaxDestChannels = 64;

bool IsUnity(float g) noexcept { return std::fabs(g - 1.0f) < 1e-5f; }

// BDsp::VolumeSmoothingNeeded, without its division for equal gains, the state of every held
// note: the ratio of equal values is 1, or NaN for 0/0 and inf/inf, and neither ramps.
bool RampNeeded(float start, float target) noexcept
{
    return start != target && BDsp::VolumeSmoothingNeeded(start, target);
}

// The vector instructions' operand order: the second operand wins when either is NaN.
float MinF(float a, float b) noexcept { return a < b ? a : b; }
float MaxF(float a, float b) noexcept { return a > b ? a : b; }

// Frames before x reaches a 16-byte boundary, at most n; n itself without the vector path.
int ScalarHead(const float* x, int n) noexcept
{
    if (!BSIMDFeatures::ssePresent)
        return n;
    const auto misalign = reinterpret_cast<std::uintptr_t>(x) & 15u;
    const int head = misalign == 0 ? 0 : static_cast<int>((16u - misalign) / sizeof(float));
    return std::min(head, n);
}

void Scale(float* x, int n, float g) noexcept
{
    int i = 0;
    for (const int head = ScalarHead(x, n); i < head; ++i)
        x[i] *= g;
    const __m128 vg = _mm_set1_ps(g);
    for (; i + 4 <= n; i += 4)
        _mm_store_ps(x + i, _mm_mul_ps(_mm_load_ps(x + i), vg));
    for (; i < n; ++i)
        x[i] *= g;
}

void ScaleBy(float* x, const float* g, int n) noexcept
{
    int i = 0;
    for (const int head = ScalarHead(x, n); i < head; ++i)
        x[i] *= g[i];
    for (; i + 4 <= n; i += 4)
        _mm_store_ps(x + i, _mm_mul_ps(_mm_load_ps(x + i), _mm_loadu_ps(g + i)));
    for (; i < n; ++i)
        x[i] *= g[i];
}

void Negate(float* x, int n) noexcept
{
    int i = 0;
    for (const int head = ScalarHead(x, n); i < head; ++i)
        x[i] = -x[i];
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
    for (; i + 4 <= n; i += 4)
        _mm_store_ps(x + i, _mm_xor_ps(_mm_load_ps(x + i), sign));
    for (; i < n; ++i)
        x[i] = -x[i];
}

// d = g * s (replace) or d += g * s; g counting as 1 copies or adds s unscaled.
void MixInto(float* d, const float* s, int n, float g, bool replace) noexcept
{
    const bool unity = g == 1.0f;
    int i = 0;
    const auto one = [&](int k) {
        const float v = unity ? s[k] : g * s[k];
        d[k] = replace ? v : d[k] + v;
    };
    for (const int head = ScalarHead(d, n); i < head; ++i)
        one(i);
    const __m128 vg = _mm_set1_ps(g);
    for (; i + 4 <= n; i += 4) {
        __m128 v = _mm_loadu_ps(s + i);
        if (!unity)
            v = _mm_mul_ps(vg, v);
        _mm_store_ps(d + i, replace ? v : _mm_add_ps(_mm_load_ps(d + i), v));
    }
    for (; i < n; ++i)
        one(i);
}

// The balance law: left 1 up to the centre, then falling to 0 at +1; right rising from 0 at -1
// to 1 at the centre.
float LeftGain(float p) noexcept { return p < 0.0f ? 1.0f : 1.0f - MinF(p, 1.0f); }
float RightGain(float p) noexcept { return MinF(MaxF(p + 1.0f, 0.0f), 1.0f); }

// Pans left and right frame by frame at base + pan[i].
void PanFrames(float* left, float* right, const float* pan, float base, int n) noexcept
{
    int i = 0;
    const auto one = [&](int k) {
        const float p = base + pan[k];
        left[k] *= LeftGain(p);
        right[k] *= RightGain(p);
    };
    // Voice buffers share one alignment, so the left buffer's head serves both.
    const int head = reinterpret_cast<std::uintptr_t>(left) % 16 == reinterpret_cast<std::uintptr_t>(right) % 16
                         ? ScalarHead(left, n)
                         : n;
    for (; i < head; ++i)
        one(i);
    const __m128 vbase = _mm_set1_ps(base);
    const __m128 one4 = _mm_set1_ps(1.0f);
    const __m128 zero4 = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        const __m128 p = _mm_add_ps(vbase, _mm_loadu_ps(pan + i));
        const __m128 negative = _mm_cmplt_ps(p, zero4);
        const __m128 falling = _mm_sub_ps(one4, _mm_min_ps(p, one4));
        const __m128 lg = _mm_or_ps(_mm_and_ps(negative, one4), _mm_andnot_ps(negative, falling));
        const __m128 rg = _mm_min_ps(_mm_max_ps(_mm_add_ps(p, one4), zero4), one4);
        _mm_store_ps(left + i, _mm_mul_ps(_mm_load_ps(left + i), lg));
        _mm_store_ps(right + i, _mm_mul_ps(_mm_load_ps(right + i), rg));
    }
    for (; i < n; ++i)
        one(i);
}

// Fills gains with the one-pole ramp from start towards target (gain before each step) and
// returns the value reached after n frames.
float RampGains(float* gains, int n, float start, float target, float steps) noexcept
{
    float g = start;
    for (int i = 0; i < n; ++i) {
        gains[i] = g;
        g += (target - g) / steps;
    }
    return g;
}

float PeakOf(const float* x, int n) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = MaxF(std::fabs(x[i]), peak);
    return peak;
}

// The fused stereo path: each source channel is read once, takes its gain stages in the order the
// separate passes applied them and is mixed into its destinations on the way, so that every
// sample sees the same products and sums as with the passes. A gain that counts as 1 is no stage
// at all (a product by 1 would flush a denormal the pass leaves), as it was no pass.
struct GainStage {
    const float* frames; // per-frame gains, or null for `value`
    float value;
};
using MixOp = BDsp::GroupBlockSetUp::MixOp;
constexpr int kMaxStages = 6;

struct ChannelStages {
    GainStage stage[kMaxStages];
    int count = 0;
    unsigned kinds = 0; // bit k: stage k is per frame
    // Always inlined: out of line, the calls of a voice's stages cost more than the stages.
    [[gnu::always_inline]] void Add(const float* frames) noexcept
    {
        kinds |= 1u << count;
        stage[count++] = GainStage{frames, 0.0f};
    }
    [[gnu::always_inline]] void Add(float value) noexcept
    {
        if (!IsUnity(value))
            stage[count++] = GainStage{nullptr, value};
    }
};

// The gains of a channel's stages, read the same way per frame: a stage of one value reads its
// value from four copies with the frame index masked to 0.
struct StageGains {
    alignas(16) float values[kMaxStages][4];
    const float* gain[kMaxStages];
    int mask[kMaxStages];

    explicit StageGains(const ChannelStages& stages) noexcept
    {
        for (int k = 0; k < stages.count; ++k) {
            const GainStage& g = stages.stage[k];
            if (g.frames != nullptr) {
                gain[k] = g.frames;
                mask[k] = ~0;
            } else {
                for (float& v : values[k])
                    v = g.value;
                gain[k] = values[k];
                mask[k] = 0;
            }
        }
    }
};

// How the ops of a fused pass write: each as its own flags say, or all at unity, all overwriting
// or all adding (a voice's usual mix, with no test per frame).
enum FusedMode { kEachOp, kUnityReplace, kUnityAdd };

// The destinations of a fused pass in locals, so that the stores into them cannot be taken to
// change them: gain * value copied or added (gain 1: the value itself). A pass of one of the
// unity modes reads only the destinations.
template <int Ops, int Mode = kEachOp>
struct FusedOps {
    float* dst[Ops];
    float scale[Ops];
    __m128 vscale[Ops];
    bool unity[Ops];
    bool replace[Ops];

    explicit FusedOps(const MixOp* ops) noexcept
    {
#pragma GCC unroll 4
        for (int o = 0; o < Ops; ++o) {
            dst[o] = ops[o].dst;
            if constexpr (Mode == kEachOp) {
                scale[o] = ops[o].gain;
                vscale[o] = _mm_set1_ps(scale[o]);
                unity[o] = scale[o] == 1.0f;
                replace[o] = ops[o].replace;
            }
        }
    }
    // Frames i .. i + 3.
    void Write4(int i, __m128 x) const noexcept
    {
#pragma GCC unroll 4
        for (int o = 0; o < Ops; ++o) {
            if constexpr (Mode == kUnityReplace) {
                _mm_storeu_ps(dst[o] + i, x);
            } else if constexpr (Mode == kUnityAdd) {
                _mm_storeu_ps(dst[o] + i, _mm_add_ps(_mm_loadu_ps(dst[o] + i), x));
            } else {
                const __m128 v = unity[o] ? x : _mm_mul_ps(vscale[o], x);
                _mm_storeu_ps(dst[o] + i, replace[o] ? v : _mm_add_ps(_mm_loadu_ps(dst[o] + i), v));
            }
        }
    }
    void Write1(int i, float x) const noexcept
    {
#pragma GCC unroll 4
        for (int o = 0; o < Ops; ++o) {
            if constexpr (Mode == kUnityReplace) {
                dst[o][i] = x;
            } else if constexpr (Mode == kUnityAdd) {
                dst[o][i] = dst[o][i] + x;
            } else {
                const float v = unity[o] ? x : scale[o] * x;
                dst[o][i] = replace[o] ? v : dst[o][i] + v;
            }
        }
    }
};

// src through N stages into Ops destinations in one pass: per frame the product of the stages
// in order, then gain * product copied or added (gain 1: the product itself).
template <int N, int Ops>
void FusedChannel(const float* src, int n, const StageGains& g, const MixOp* ops) noexcept
{
    const float* gain[N > 0 ? N : 1];
    int mask[N > 0 ? N : 1];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        gain[k] = g.gain[k];
        mask[k] = g.mask[k];
    }
    const FusedOps<Ops> out(ops);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 x = _mm_loadu_ps(src + i);
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k)
            x = _mm_mul_ps(x, _mm_loadu_ps(gain[k] + (i & mask[k])));
        out.Write4(i, x);
    }
    for (; i < n; ++i) {
        float x = src[i];
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k)
            x *= gain[k][i & mask[k]];
        out.Write1(i, x);
    }
}

// Read at load, so that the audio thread never runs a guarded static initialiser.
const bool kHaveAVX = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

// FusedChannelKinds' loops after the eight-wide one: frames from..n - 1 four at a time, then one
// at a time. Inlined into both forms of the pass.
template <int N, unsigned Kinds, int Ops, int Mode>
[[gnu::always_inline]] inline void FusedChannelTail(const float* src, int from, int n, const float* const* gain,
                                                    const float* value, const FusedOps<Ops, Mode>& out) noexcept
{
    __m128 vvalue[N > 0 ? N : 1];
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k)
        vvalue[k] = _mm_set1_ps(value[k]);
    int i = from;
    for (; i + 4 <= n; i += 4) {
        __m128 x = _mm_loadu_ps(src + i);
#pragma GCC unroll 4
        for (int k = 0; k < N; ++k)
            x = _mm_mul_ps(x, ((Kinds >> k) & 1u) != 0 ? _mm_loadu_ps(gain[k] + i) : vvalue[k]);
        out.Write4(i, x);
    }
    for (; i < n; ++i) {
        float x = src[i];
#pragma GCC unroll 4
        for (int k = 0; k < N; ++k)
            x *= ((Kinds >> k) & 1u) != 0 ? gain[k][i] : value[k];
        out.Write1(i, x);
    }
}

// FusedChannel for up to three stages whose kinds (bit k: stage k is per frame) are known: a
// stage of one value is a register.
template <int N, unsigned Kinds, int Ops, int Mode>
void FusedChannelKinds(const float* src, int n, const ChannelStages& stages, const MixOp* ops) noexcept
{
    const float* gain[N > 0 ? N : 1] = {};
    float value[N > 0 ? N : 1] = {};
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        gain[k] = stages.stage[k].frames;
        value[k] = stages.stage[k].value;
    }
    const FusedOps<Ops, Mode> out(ops);
    FusedChannelTail<N, Kinds, Ops, Mode>(src, 0, n, gain, value, out);
}

// The same pass with an eight-wide loop first, for processors with AVX: per lane the same products
// and the same write as the four-wide loop, so the same bits. One function per pass, so that the
// table reaches it in one call: the second call and its set-up were a third of the instructions
// of a 64-frame voice's mix.
template <int N, unsigned Kinds, int Ops, int Mode>
__attribute__((target("avx"))) void FusedChannelKindsAVX(const float* src, int n, const ChannelStages& stages,
                                                         const MixOp* ops) noexcept
{
    const float* gain[N > 0 ? N : 1] = {};
    float value[N > 0 ? N : 1] = {};
    __m256 vvalue[N > 0 ? N : 1];
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        gain[k] = stages.stage[k].frames;
        value[k] = stages.stage[k].value;
        vvalue[k] = _mm256_set1_ps(value[k]);
    }
    const FusedOps<Ops, Mode> out(ops);
    __m256 vscale[Ops];
    if constexpr (Mode == kEachOp) {
#pragma GCC unroll 4
        for (int o = 0; o < Ops; ++o)
            vscale[o] = _mm256_set1_ps(out.scale[o]);
    }
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 x = _mm256_loadu_ps(src + i);
#pragma GCC unroll 4
        for (int k = 0; k < N; ++k)
            x = _mm256_mul_ps(x, ((Kinds >> k) & 1u) != 0 ? _mm256_loadu_ps(gain[k] + i) : vvalue[k]);
#pragma GCC unroll 4
        for (int o = 0; o < Ops; ++o) {
            float* const d = out.dst[o] + i;
            if constexpr (Mode == kUnityReplace) {
                _mm256_storeu_ps(d, x);
            } else if constexpr (Mode == kUnityAdd) {
                _mm256_storeu_ps(d, _mm256_add_ps(_mm256_loadu_ps(d), x));
            } else {
                const __m256 v = out.unity[o] ? x : _mm256_mul_ps(vscale[o], x);
                _mm256_storeu_ps(d, out.replace[o] ? v : _mm256_add_ps(_mm256_loadu_ps(d), v));
            }
        }
    }
    FusedChannelTail<N, Kinds, Ops, Mode>(src, i, n, gain, value, out);
}

// The passes of up to three stages in one table, so that a voice's pass is one indirect call
// rather than the switches over ops, mode, count and kinds it took every block. Entry
// (1 << count) - 1 + kinds of row [ops - 1][mode].
using FusedPass = void (*)(const float*, int, const ChannelStages&, const MixOp*) noexcept;
constexpr int kFusedEntries = 15;
constexpr int StagesOfEntry(int e) noexcept { return e == 0 ? 0 : e < 3 ? 1 : e < 7 ? 2 : 3; }
constexpr unsigned KindsOfEntry(int e) noexcept { return static_cast<unsigned>(e - ((1 << StagesOfEntry(e)) - 1)); }

template <bool AVX, int Ops, int Mode, int... E>
constexpr std::array<FusedPass, kFusedEntries> FusedRow(std::integer_sequence<int, E...>) noexcept
{
    if constexpr (AVX)
        return {&FusedChannelKindsAVX<StagesOfEntry(E), KindsOfEntry(E), Ops, Mode>...};
    else
        return {&FusedChannelKinds<StagesOfEntry(E), KindsOfEntry(E), Ops, Mode>...};
}
template <bool AVX, int Ops>
constexpr std::array<std::array<FusedPass, kFusedEntries>, 3> FusedRows() noexcept
{
    constexpr auto e = std::make_integer_sequence<int, kFusedEntries>{};
    return {FusedRow<AVX, Ops, kEachOp>(e), FusedRow<AVX, Ops, kUnityReplace>(e), FusedRow<AVX, Ops, kUnityAdd>(e)};
}
using FusedPassTable = std::array<std::array<std::array<FusedPass, kFusedEntries>, 3>, 4>;
constexpr FusedPassTable kFusedPasses = {FusedRows<false, 1>(), FusedRows<false, 2>(), FusedRows<false, 3>(),
                                         FusedRows<false, 4>()};
constexpr FusedPassTable kFusedPassesAVX = {FusedRows<true, 1>(), FusedRows<true, 2>(), FusedRows<true, 3>(),
                                            FusedRows<true, 4>()};
// The table of this processor, taken at load as kHaveAVX.
const FusedPassTable* const kPassTable = kHaveAVX ? &kFusedPassesAVX : &kFusedPasses;

template <int Ops>
void FusedChannelMany(const float* src, int n, const ChannelStages& stages, const MixOp* ops) noexcept
{
    const StageGains g(stages);
    switch (stages.count) {
    case 4: FusedChannel<4, Ops>(src, n, g, ops); break;
    case 5: FusedChannel<5, Ops>(src, n, g, ops); break;
    default: FusedChannel<6, Ops>(src, n, g, ops); break;
    }
}

// MixChannelFused for four stages or more: each pass with its set-up of the per-frame reads.
[[gnu::noinline]] void MixChannelMany(const float* src, int n, const ChannelStages& stages, const MixOp* ops,
                                      int numOps) noexcept
{
    switch (numOps) {
    case 1: FusedChannelMany<1>(src, n, stages, ops); break;
    case 2: FusedChannelMany<2>(src, n, stages, ops); break;
    case 3: FusedChannelMany<3>(src, n, stages, ops); break;
    default: FusedChannelMany<4>(src, n, stages, ops); break;
    }
}

// Mixes src through its stages into the destinations of ops (1..4 of them, sharing mode), in
// their order per frame. Inlined: up to three stages, a voice's usual, are one call through the
// table.
[[gnu::always_inline]] inline void MixChannelFused(const float* src, int n, const ChannelStages& stages,
                                                   const MixOp* ops, int numOps, FusedMode mode) noexcept
{
    if (numOps < 1 || numOps > 4)
        return;
    if (stages.count <= 3)
        (*kPassTable)[numOps - 1][mode][(1 << stages.count) - 1 + stages.kinds](src, n, stages, ops);
    else
        MixChannelMany(src, n, stages, ops, numOps);
}

// The fused mix's routes of the group's matrix into the two destinations, taken afresh only
// when the destinations change.
[[gnu::always_inline]] inline void KeepRoutes(BDsp::GroupBlockSetUp& setUp, const float (&matrix)[2][2],
                                              float* const* destination) noexcept
{
    if (!setUp.haveRoutes || setUp.routeDst[0] != destination[0] || setUp.routeDst[1] != destination[1]) {
        int numAdd = 0;
        for (int s = 0; s < 2; ++s) {
            int count = 0;
            bool unity = true;
            for (int d = 0; d < 2; ++d) {
                if (matrix[s][d] == 0.0f)
                    continue;
                setUp.routeTo[s][count] = static_cast<std::int8_t>(d);
                setUp.routeGain[s][count++] = matrix[s][d];
                setUp.addOps[numAdd++] = MixOp{destination[d], matrix[s][d], false};
                unity = unity && matrix[s][d] == 1.0f;
            }
            setUp.routeCount[s] = static_cast<std::int8_t>(count);
            setUp.routeUnity[s] = unity;
        }
        setUp.routeDst[0] = destination[0];
        setUp.routeDst[1] = destination[1];
        setUp.haveRoutes = true;
    }
}

} // namespace

struct BDsp::AmpBlock {
    struct Interpolate {
        BDsp& dsp;
        int t, n, phase;
        void operator()(float* values, BL2InterpolState& state) const noexcept
        {
            if (n >= 33 && BSIMDFeatures::ssePresent)
                dsp.InterpolateMod_SSE(t, values, n, true, state, phase);
            else
                dsp.InterpolateMod(t, values, n, true, state, phase);
        }
    };
    struct Current {
        const BModBufferManager* mods;
        std::int32_t voiceStamp;
        const BModBufferManager::Entry* operator()(int target) const noexcept
        {
            return mods != nullptr ? mods->Current(BModBufferManager::Key(target, 0), voiceStamp) : nullptr;
        }
    };
    float* const* buf;
    float* gains;
    const BModBufferManager* mods;
    std::int32_t voiceStamp;
    int controlValues;
    Interpolate interpolate;
    BGroup* group;
    bool routed;
    Current current;
    int destChannels;
    GroupBlockSetUp& setUp;
};

// Inlined into both callers, so that the hot one keeps these in registers rather than reading them
// back from a returned struct.
[[gnu::always_inline]] inline BDsp::AmpBlock BDsp::AmplifierBlock(int t, int n, int phase, const BDSPTimeStamp& stamp,
                                                                 const BVoice& voice) noexcept
{
    const BModBufferManager* const mods = ModBufferManager(t);
    const auto voiceStamp = static_cast<std::int32_t>(stamp.renderSerial);
    return AmpBlock{voiceBuffers[t],
                    gainBuffers[t],
                    mods,
                    voiceStamp,
                    (n + 31) / 32,
                    {*this, t, n, phase},
                    // A preview voice gets no group gain and no pan, whatever group it plays through.
                    voice.isPreview ? nullptr : voice.group,
                    voice.programIdx >= 0 && voice.groupIdx >= 0,
                    {mods, voiceStamp},
                    std::clamp(voice.renderChannels, 0, kMaxDestChannels),
                    groupBlockSetUps[t]};
}

void BDsp::AmplifyAndRoute(BProcessData& data, const BDSPTimeStamp& stamp, BVoice& voice, int frames, int channels,
                           bool firstWriter, float** destination, bool* written, int phase)
{
    const int t = data.threadIndex;
    if (!HasRenderMemory(t) || frames <= 0)
        return;
    const int n = std::min(frames, kBufferFrames);
    int c = std::clamp(channels, 0, kNumVoiceBuffers);
    const auto [buf, gains, mods, voiceStamp, controlValues, interpolate, group, routed, current, destChannels,
                setUp] = AmplifierBlock(t, n, phase, stamp, voice);
    // The group's answers of this block: the first voice of the group on this thread asks.
    if (!setUp.valid || setUp.blockStamp != stamp.sampleClock || setUp.group != voice.group ||
        setUp.program != voice.program || setUp.programIdx != voice.programIdx || setUp.groupIdx != voice.groupIdx) {
        setUp.blockStamp = stamp.sampleClock;
        setUp.group = voice.group;
        setUp.program = voice.program;
        setUp.programIdx = voice.programIdx;
        setUp.groupIdx = voice.groupIdx;
        setUp.metered = VoiceContributesToGroupOutLevels(&voice);
        setUp.haveMatrix = false;
        setUp.haveRoutes = false;
        setUp.valid = true;
    }
    const bool metered = setUp.metered;

    // A mono or stereo voice into a stereo destination, without the passes that need its samples
    // in the voice buffers (swap and polarity, pan modulation, effects after the amplifier, the
    // group meters), is read once and mixed on the way: its gains are only gathered below. The
    // ramps then go to voice buffers the voice does not use, as the gain buffer keeps the volume
    // modulation.
    static_assert(BVoice::kNumFXSlots == 8);
    const bool fused = c >= 1 && c <= 2 && destChannels == 2 && destination != nullptr &&
                       destination[0] != nullptr && destination[1] != nullptr &&
                       (group == nullptr || (!group->invertPolarity && !(c == 2 && group->swapChannels))) &&
                       current(BModTargetBase::targetPan) == nullptr &&
                       (voice.isPreview || !eight_slots::AnySet(voice.objects + BVoice::kFirstFXSlot) ||
                        !RunsVoiceEfx(voice, false)) &&
                       !metered;
    // The usual voice: mono, fused, in a group whose balance leaves both channels the same
    // stages (no pan, or a still one that gives them equal gains). The passes below for it with
    // one stage list and without the tests of the other cases: the same stages, ramps and mixes
    // in the same order.
    if (fused && c == 1 && group != nullptr) {
        // Read once: an edit may store a new pan while the block renders.
        const float groupPan = BGroup::LoadLevel(group->pan);
        const float p = groupPan + voice.pan;
        const float balance = LeftGain(p);
        const float right = RightGain(p);
        if (!(std::fabs(groupPan - group->smoothedPan) > 1e-6f) && IsUnity(balance) == IsUnity(right) &&
            (IsUnity(balance) || std::memcmp(&balance, &right, sizeof(float)) == 0)) {
            ChannelStages stages;
            if (const BModBufferManager::Entry* e = current(BModTargetBase::targetVolume)) {
                float* values = e->buffer;
                BL2InterpolState& state = voice.volumeInterp;
                if (e->constant != 0 && state.initialised && std::fabs(state.current - state.previous) < 0.001f &&
                    std::fabs(state.current - values[0]) < 0.001f) {
                    const float g = std::max(values[0], 0.0f);
                    state.current = state.previous = g;
                    stages.Add(g);
                } else {
                    for (int k = 0; k < controlValues; ++k)
                        values[k] = std::max(values[k], 0.0f);
                    interpolate(values, state);
                    stages.Add(static_cast<const float*>(gains));
                }
            }
            {
                const float target = group->IsEffectivelyMuted() ? 0.0f : BGroup::LoadLevel(group->volume);
                const float start = group->smoothedVolume;
                if (RampNeeded(start, target)) {
                    group->endVolume.store(RampGains(buf[2], n, start, target, kGroupVolumeSteps),
                                           std::memory_order_relaxed);
                    RemindGroup(kReminderVolume, t, group);
                    stages.Add(static_cast<const float*>(buf[2]));
                } else {
                    stages.Add(target);
                }
            }
            {
                const float target = voice.volume;
                if (!voice.smoothedVolumeValid) {
                    voice.smoothedVolume = target;
                    voice.smoothedVolumeValid = true;
                }
                if (RampNeeded(voice.smoothedVolume, target)) {
                    voice.smoothedVolume = RampGains(buf[3], n, voice.smoothedVolume, target, kVoiceSteps);
                    stages.Add(static_cast<const float*>(buf[3]));
                } else {
                    stages.Add(target);
                }
            }
            float matrix[2][2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
            if (routed) {
                if (!setUp.haveMatrix) {
                    int codes[2][2];
                    GetGroupOutRoutingStereo(voice.programIdx, voice.groupIdx, codes);
                    for (int s = 0; s < 2; ++s)
                        for (int d = 0; d < 2; ++d) {
                            const int code = codes[s][d];
                            setUp.matrix[s][d] = code >= 0 && code <= 6 ? kRoutingGains[code] : matrix[s][d];
                        }
                    setUp.haveMatrix = true;
                }
                for (int s = 0; s < 2; ++s)
                    for (int d = 0; d < 2; ++d)
                        matrix[s][d] = setUp.matrix[s][d];
            }
            stages.Add(balance);
            {
                const bool mayFade = voice.fadeStopRequested || voice.state == BVoice::kFadingOut ||
                                     voice.state == BVoice::kFadingIn;
                if (mayFade && FadeVoice(voice, n, buf[4]))
                    stages.Add(static_cast<const float*>(buf[4]));
                else
                    stages.Add(voice.fadeGain);
            }
            KeepRoutes(setUp, matrix, destination);
            bool ownWritten[2] = {false, false};
            bool* const isWritten = written != nullptr ? written : ownWritten;
            const int routes = setUp.routeCount[0] + setUp.routeCount[1];
            if (!firstWriter || (isWritten[0] && isWritten[1])) {
                if (routes > 0)
                    MixChannelFused(buf[0], n, stages, setUp.addOps, routes,
                                    setUp.routeUnity[0] && setUp.routeUnity[1] ? kUnityAdd : kEachOp);
                return;
            }
            if (routes == 0)
                return;
            MixOp ops[4];
            int numOps = 0;
            bool replaceAll = true;
            bool addAll = true;
            for (int s = 0; s < 2; ++s)
                for (int k = 0; k < setUp.routeCount[s]; ++k) {
                    const int d = setUp.routeTo[s][k];
                    const bool replace = !isWritten[d];
                    if (replace)
                        isWritten[d] = true;
                    ops[numOps++] = MixOp{destination[d], setUp.routeGain[s][k], replace};
                    replaceAll = replaceAll && replace;
                    addAll = addAll && !replace;
                }
            const FusedMode mode = !(setUp.routeUnity[0] && setUp.routeUnity[1]) ? kEachOp
                                   : replaceAll                                  ? kUnityReplace
                                   : addAll                                      ? kUnityAdd
                                                                                 : kEachOp;
            MixChannelFused(buf[0], n, stages, ops, numOps, mode);
            return;
        }
    }
    AmplifyAndRouteGeneral(data, stamp, voice, n, c, firstWriter, destination, written, phase, fused, metered);
}

[[gnu::noinline]] void BDsp::AmplifyAndRouteGeneral(BProcessData& data, const BDSPTimeStamp& stamp, BVoice& voice,
                                                    int n, int c, bool firstWriter, float** destination,
                                                    bool* written, int phase, bool fused, bool metered)
{
    const int t = data.threadIndex;
    const auto [buf, gains, mods, voiceStamp, controlValues, interpolate, group, routed, current, destChannels,
                setUp] = AmplifierBlock(t, n, phase, stamp, voice);
    ChannelStages fusedStages[2];
    // A fused mono voice gathers one list for both channels until a balance tells them apart;
    // then the second starts as a copy of the first.
    bool splitStages = !(fused && c == 1);
    const auto split = [&] {
        if (!splitStages) {
            fusedStages[1] = fusedStages[0];
            splitStages = true;
        }
    };
    float* const groupRamp = fused ? buf[2] : gains;
    float* const voiceRamp = fused ? buf[3] : gains;
    float* const fadeCurve = fused ? buf[4] : gains;
    // buf by an init-capture: a lambda may not name a structured binding before Clang 16.
    const auto scaleAll = [&, buf = buf](float g) {
        if (fused) {
            fusedStages[0].Add(g);
            if (splitStages)
                fusedStages[1].Add(g);
        } else if (!IsUnity(g)) {
            for (int ch = 0; ch < c; ++ch)
                Scale(buf[ch], n, g);
        }
    };
    const auto scaleAllBy = [&, buf = buf](const float* perFrame) {
        if (fused) {
            fusedStages[0].Add(perFrame);
            if (splitStages)
                fusedStages[1].Add(perFrame);
        } else {
            for (int ch = 0; ch < c; ++ch)
                ScaleBy(buf[ch], perFrame, n);
        }
    };

    // Volume modulation; negative gains silence rather than invert.
    if (const BModBufferManager::Entry* e = current(BModTargetBase::targetVolume)) {
        float* values = e->buffer;
        BL2InterpolState& state = voice.volumeInterp;
        if (e->constant != 0 && state.initialised && std::fabs(state.current - state.previous) < 0.001f &&
            std::fabs(state.current - values[0]) < 0.001f) {
            const float g = std::max(values[0], 0.0f);
            state.current = state.previous = g;
            scaleAll(g);
        } else {
            for (int k = 0; k < controlValues; ++k)
                values[k] = std::max(values[k], 0.0f);
            interpolate(values, state);
            scaleAllBy(gains);
        }
    }

    // Group stage.
    if (group != nullptr) {
        if (c == 2 && group->swapChannels)
            std::swap_ranges(buf[0], buf[0] + n, buf[1]);
        if (group->invertPolarity)
            for (int ch = 0; ch < c; ++ch)
                Negate(buf[ch], n);
        const float target = group->IsEffectivelyMuted() ? 0.0f : BGroup::LoadLevel(group->volume);
        const float start = group->smoothedVolume;
        if (RampNeeded(start, target)) {
            group->endVolume.store(RampGains(groupRamp, n, start, target, kGroupVolumeSteps),
                                   std::memory_order_relaxed);
            RemindGroup(kReminderVolume, t, group);
            scaleAllBy(groupRamp);
        } else {
            scaleAll(target);
        }
    }

    // Voice volume; a voice starts at its volume, so it does not ramp in.
    {
        float target = voice.volume;
        if (voice.isPreview) {
            target = GetPreviewVolume();
            voice.volume = target;
        }
        if (!voice.smoothedVolumeValid) {
            voice.smoothedVolume = target;
            voice.smoothedVolumeValid = true;
        }
        if (RampNeeded(voice.smoothedVolume, target)) {
            voice.smoothedVolume = RampGains(voiceRamp, n, voice.smoothedVolume, target, kVoiceSteps);
            scaleAllBy(voiceRamp);
        } else {
            scaleAll(target);
        }
    }

    const auto fade = [&] {
        // FadeVoice answers false and changes nothing for a voice neither fading nor asked to.
        const bool mayFade = voice.fadeStopRequested || voice.state == BVoice::kFadingOut ||
                             voice.state == BVoice::kFadingIn;
        if (mayFade && FadeVoice(voice, n, fadeCurve))
            scaleAllBy(fadeCurve);
        else
            scaleAll(voice.fadeGain);
    };
    BFXDataCollectorSList* const collectors = voice.program != nullptr ? &voice.program->fxReadOuts.groupFX : nullptr;
    bool ownWritten[kMaxDestChannels];
    if (written == nullptr)
        std::fill(ownWritten, ownWritten + kMaxDestChannels, false);
    bool* const isWritten = written != nullptr ? written : ownWritten;
    // The first write into a destination channel overwrites it when this voice is the first writer.
    const auto mix = [&](int d, const float* source, float g) {
        if (destination == nullptr || destination[d] == nullptr)
            return;
        const bool replace = firstWriter && !isWritten[d];
        MixInto(destination[d], source, n, g, replace);
        if (replace)
            isWritten[d] = true;
    };

    if (c <= 2 && destChannels == 2) {
        // Stereo path.
        bool panModulated = false;
        if (const BModBufferManager::Entry* e = fused ? nullptr : current(BModTargetBase::targetPan)) {
            interpolate(e->buffer, voice.panInterp);
            panModulated = true;
        }
        // A fused mono voice reads its one channel for both: the same samples as the copy.
        const bool mono = c == 1;
        if (mono && !fused)
            std::copy(buf[0], buf[0] + n, buf[1]);
        if (mono)
            c = 2;
        float matrix[2][2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
        if (routed) {
            if (!setUp.haveMatrix) {
                int codes[2][2];
                GetGroupOutRoutingStereo(voice.programIdx, voice.groupIdx, codes);
                for (int s = 0; s < 2; ++s)
                    for (int d = 0; d < 2; ++d) {
                        const int code = codes[s][d];
                        setUp.matrix[s][d] = code >= 0 && code <= 6 ? kRoutingGains[code] : matrix[s][d];
                    }
                setUp.haveMatrix = true;
            }
            for (int s = 0; s < 2; ++s)
                for (int d = 0; d < 2; ++d)
                    matrix[s][d] = setUp.matrix[s][d];
        }
        // Read once: an edit may store a new pan while the block renders.
        const float groupPan = group != nullptr ? BGroup::LoadLevel(group->pan) : 0.0f;
        const bool panMoving = group != nullptr && std::fabs(groupPan - group->smoothedPan) > 1e-6f;
        if (c == 2) {
            if (!panModulated && !panMoving) {
                if (group != nullptr) {
                    const float p = groupPan + voice.pan;
                    if (fused) {
                        const float l = LeftGain(p);
                        const float r = RightGain(p);
                        // The lists stay one while both gains add the same stage or none.
                        if (IsUnity(l) != IsUnity(r) ||
                            (!IsUnity(l) && std::memcmp(&l, &r, sizeof(float)) != 0))
                            split();
                        fusedStages[0].Add(l);
                        if (splitStages)
                            fusedStages[1].Add(r);
                    } else {
                        if (const float l = LeftGain(p); !IsUnity(l))
                            Scale(buf[0], n, l);
                        if (const float r = RightGain(p); !IsUnity(r))
                            Scale(buf[1], n, r);
                    }
                }
            } else {
                float still = groupPan;
                float* const pan = fused ? buf[5] : gains;
                if (panMoving) {
                    float g = group->smoothedPan;
                    const float target = groupPan;
                    for (int i = 0; i < n; ++i) {
                        pan[i] = panModulated ? pan[i] + g : g;
                        g += (target - g) / kVoiceSteps;
                    }
                    group->endPan.store(g, std::memory_order_relaxed);
                    RemindGroup(kReminderPan, t, group);
                    still = 0.0f;
                }
                if (fused) {
                    float* const left = buf[6];
                    float* const right = buf[7];
                    const float base = still + voice.pan;
                    for (int i = 0; i < n; ++i) {
                        const float p = base + pan[i];
                        left[i] = LeftGain(p);
                        right[i] = RightGain(p);
                    }
                    split();
                    fusedStages[0].Add(static_cast<const float*>(left));
                    fusedStages[1].Add(static_cast<const float*>(right));
                } else {
                    PanFrames(buf[0], buf[1], gains, still + voice.pan, n);
                }
            }
        }
        fade();
        if (fused) {
            // No effect runs after the amplifier: the channels stay two. Each destination takes
            // source 0 before source 1, as the mix below does.
            // A mono voice whose two channels take the same stages (no balance) is read once for
            // all its destinations: per frame the same products, mixed in the same order.
            const bool shared = mono && !splitStages;
            KeepRoutes(setUp, matrix, destination);
            const int routes0 = setUp.routeCount[0];
            const int routes1 = setUp.routeCount[1];
            if (!firstWriter || (isWritten[0] && isWritten[1])) {
                // Every write adds: the passes of the loop below, taken ready.
                const auto modeOf = [](bool unity) { return unity ? kUnityAdd : kEachOp; };
                if (shared) {
                    if (routes0 + routes1 > 0)
                        MixChannelFused(buf[0], n, fusedStages[0], setUp.addOps, routes0 + routes1,
                                        modeOf(setUp.routeUnity[0] && setUp.routeUnity[1]));
                } else {
                    if (routes0 > 0)
                        MixChannelFused(buf[0], n, fusedStages[0], setUp.addOps, routes0, modeOf(setUp.routeUnity[0]));
                    if (routes1 > 0)
                        MixChannelFused(buf[mono ? 0 : 1], n, fusedStages[1], setUp.addOps + routes0, routes1,
                                        modeOf(setUp.routeUnity[1]));
                }
                return;
            }
            MixOp ops[4];
            int numOps = 0;
            // The pass's mode, gathered with its ops.
            bool unity = true;
            bool replaceAll = true;
            bool addAll = true;
            for (int s = 0; s < 2; ++s) {
                for (int r = 0; r < setUp.routeCount[s]; ++r) {
                    const int d = setUp.routeTo[s][r];
                    const bool replace = firstWriter && !isWritten[d];
                    if (replace)
                        isWritten[d] = true;
                    ops[numOps++] = MixOp{destination[d], setUp.routeGain[s][r], replace};
                    replaceAll = replaceAll && replace;
                    addAll = addAll && !replace;
                }
                unity = unity && setUp.routeUnity[s];
                if (numOps > 0 && (s == 1 || !shared)) {
                    const FusedMode mode = !unity ? kEachOp : replaceAll ? kUnityReplace : addAll ? kUnityAdd : kEachOp;
                    MixChannelFused(buf[mono ? 0 : s], n, fusedStages[shared ? 0 : s], ops, numOps, mode);
                    numOps = 0;
                    unity = replaceAll = addAll = true;
                }
            }
            return;
        }
        if (!voice.isPreview)
            c = HandleVoiceEfx(data, stamp, voice, n, c, false, collectors);
        c = std::clamp(c, 0, kNumVoiceBuffers);
        // The matrix has rows for two source channels; further channels an effect returned are
        // not mixed.
        for (int s = 0; s < std::min(c, 2); ++s)
            for (int d = 0; d < 2; ++d)
                if (matrix[s][d] != 0.0f)
                    mix(d, buf[s], matrix[s][d]);
    } else {
        // General path.
        fade();
        if (!voice.isPreview)
            c = HandleVoiceEfx(data, stamp, voice, n, c, false, collectors);
        c = std::clamp(c, 0, kNumVoiceBuffers);
        if (!routed) {
            if (destination != nullptr)
                BBufferManager::AdaptChannels(destination, buf, destChannels, c, n, 1.0f, firstWriter);
            if (firstWriter)
                std::fill(isWritten, isWritten + destChannels, true);
        } else if (c >= 1) {
            // A mono voice feeds both source positions of the routing with its one channel.
            const int sources = c == 1 ? 2 : c;
            for (int s = 0; s < sources; ++s)
                for (int d = 0; d < destChannels; ++d) {
                    const int code = GetGroupOutRouting(voice.programIdx, voice.groupIdx, s, d);
                    if (code == 0)
                        continue;
                    mix(d, buf[s % c], code >= 1 && code <= 6 ? kRoutingGains[code] : 0.0f);
                }
        }
    }

    // Group meters: peaks of the voice's channels after its effects, merged per thread.
    if (c > 0 && metered) {
        GroupOutPeaks& peaks = groupOutPeaks[t];
        for (int ch = 0; ch < c; ++ch)
            peaks.peak[ch] = MaxF(PeakOf(buf[ch], n), peaks.peak[ch]);
        peaks.frames = std::max(peaks.frames, n);
    }
}

void BDsp::CollectGroupOutLevels() noexcept
{
    for (GroupOutPeaks& peaks : groupOutPeaks) {
        if (peaks.frames <= 0)
            continue;
        for (int ch = 0; ch < kNumVoiceBuffers; ++ch)
            if (peaks.peak[ch] >= 0.0f)
                if (BLevelInformation* meter = GroupOutLevelMeter(ch))
                    meter->Collect(&peaks.peak[ch], 1, peaks.frames, 1.0f, false);
        peaks.Clear();
    }
}
