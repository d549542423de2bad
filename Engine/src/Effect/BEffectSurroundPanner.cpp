/*
 * Pans source channels onto a speaker layout, with optional air absorption, Doppler and speaker
 * delays. SetSurroundPanner, SetOffset and CopyCoefficients store parameters and mark the targets
 * invalid; ProcessInt turns them into target gains, delays and filter coefficients, and glides the
 * running gains and read positions towards those. The delay rings lie in one memory block and
 * share one write index, and a new layout or a reset takes effect at the start of the next
 * ProcessInt. Low-frequency speakers skip the panning: they sum the raw sources and pass through a
 * crossover low-pass. Process then hands the scratch channels to the base for output.
 */
#include "Engine/Effect/BEffectSurroundPanner.h"

#include "Core/BPoolMem.h"
#include "Engine/Voice/BProcessData.h"
#include "Parameters/BParConversionText.h"
#include "Voice/MixKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kHalfPi = 1.5707964f;
// A speaker with this role takes the sources at the LFE gain, gets a panning weight of 0 and runs
// through lfePass.
constexpr int kRoleLF = 1;
// The stack buffers in ProcessInt and the glide table are sized by this, so no call may render
// more frames at once.
constexpr int kBlockFrames = EngineConfig::kMaxBlockFrames;

// The crossover's prototype: a fourth-order Butterworth low-pass at 1 radian per sample, as two
// sections y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2.
constexpr double kPrototype[2][5] = {
    {0.1293162, 0.2586323, 0.1293162, 0.6079632, -0.1252278},
    {0.1738622, 0.3477245, 0.1738622, 0.8173909, -0.5128399},
};

// The quarter sine, the arc sine and the powers of the gain glide's remaining share.
struct Tables {
    // Steps of 2 pi / 4096, so index 1024 is a quarter turn; TableSin folds the other three
    // quarters onto it.
    float sine[BEffectSurroundPanner::kTableSize];
    // Steps of 1/512 from -1 up: index 0 holds -pi/2, 512 holds 0 and 1024 holds pi/2.
    float asine[BEffectSurroundPanner::kTableSize];
    // One entry more than a block has frames, because mixGain reads the entry at `count` to carry
    // the gain into the next call.
    float glide[kBlockFrames + 1];
    Tables() noexcept
    {
        for (int n = 0; n < BEffectSurroundPanner::kTableSize; ++n) {
            sine[n] = static_cast<float>(std::sin(n * 2.0 * std::numbers::pi / 4096.0));
            asine[n] = static_cast<float>(std::asin(std::clamp(-1.0 + n / 512.0, -1.0, 1.0)));
        }
        // The share of the distance left after one frame; glide[n] is its n-th power, so glide[0]
        // is 1 and a glide starts without a jump.
        const double keep = 1.0 - static_cast<double>(BEffectSurroundPanner::kGainGlide);
        for (int n = 0; n <= kBlockFrames; ++n)
            glide[n] = static_cast<float>(std::pow(keep, n));
    }
};
// Filled before main: the audio side only reads them.
const Tables kTables;

// Stands in for a source whose srcBuf pointer is null, so the mixing loops need no test of their
// own.
const float kSilence[kBlockFrames] = {};

// The sine's series to the seventh power, flat at 0 near 0.
double psin(double x) noexcept
{
    // An exact 0 lets the callers guard their division with a plain comparison.
    if (std::fabs(x) < 1e-4)
        return 0.0;
    const double x2 = x * x;
    // Nested form of x - x^3/6 + x^5/120 - x^7/5040, the denominators being 6, 6 x 20 and 6 x 20 x
    // 42.
    return x * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0)));
}

// The low-pass to low-pass transformation parameter that moves an edge at 1 radian per sample
// to `hz`.
double edgeShift(float hz, float rate) noexcept
{
    // Half the edge's angle per sample, pi x hz / rate, which is why the prototype's 1 radian
    // appears as 0.5 below. For 120 Hz at 48000 this is 0.00785 and the result is about 0.972; an
    // edge of half a radian here would give 0, the untouched prototype.
    const float edge = hz / (rate * 0.5f) * kHalfPi;
    const double a = static_cast<double>(edge) * 0.99878090496689997;
    const double d = psin(0.5 + a);
    return d != 0.0 ? psin(0.5 - a) / d : 0.0;
}

// The cubic through four neighbouring frames, read between y1 and y2 at fraction f from 0 to 1. At
// f = 0 it returns y1 exactly; at f = 0.5 the weights are -0.0625, 0.5625, 0.5625 and -0.0625.
float lagrange(float y0, float y1, float y2, float y3, float f) noexcept
{
    const float t = f + 1.0f;
    const float t1 = t - 1.0f, t2 = t - 2.0f, t3 = t - 3.0f;
    return y0 * (-t1 * t2 * t3 * (1.0f / 6.0f)) + y1 * (t * t2 * t3 * 0.5f) + y2 * (-t * t1 * t3 * 0.5f) +
           y3 * (t * t1 * t2 * (1.0f / 6.0f));
}

// A fractional read at r of a line of `length` frames, indices wrapped.
float readAt(const float* line, int length, float r) noexcept
{
    // Truncation equals rounding down only for r >= 0, so r must lie in [0, length).
    int m = static_cast<int>(r);
    const float f = r - static_cast<float>(m);
    // The four indices leave the line by at most one frame below and two above, so a single wrap
    // is enough.
    auto at = [line, length](int i) { return line[i < 0 ? i + length : (i >= length ? i - length : i)]; };
    return lagrange(at(m - 1), at(m), at(m + 1), at(m + 2), f);
}

// The inner loops, built for AVX2 besides the SSE2 baseline as the audio path's mix kernels are.
// The sanitizer builds take the baseline only: the loader runs the clones' resolvers before any
// sanitizer runtime exists.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSORA_PANNER_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSORA_PANNER_SANITIZED 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TESSORA_PANNER_SANITIZED)
#define TESSORA_PANNER_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TESSORA_PANNER_CLONES
#endif

// out[k] (+)= c0 p[k] + c1 p[k + 1] + c2 p[k + 2] + c3 p[k + 3]: a settled fractional read.
TESSORA_PANNER_CLONES void tapRun(float* out, const float* p, int count, float c0, float c1, float c2, float c3,
                                  bool add) noexcept
{
    // The last frame read is p[count + 2], three beyond p[count - 1]; readLine sizes its runs so
    // that this stays inside the buffer.
    if (add)
        for (int k = 0; k < count; ++k)
            out[k] += c0 * p[k] + c1 * p[k + 1] + c2 * p[k + 2] + c3 * p[k + 3];
    else
        for (int k = 0; k < count; ++k)
            out[k] = c0 * p[k] + c1 * p[k + 1] + c2 * p[k + 2] + c3 * p[k + 3];
}

// out (+)= sum of gain[i] x in[i]: one speaker from every source at settled gains, two sources
// per pass.
TESSORA_PANNER_CLONES void gainMatrixRow(float* out, const float* const* in, const float* gain, int sources,
                                         int count, bool add) noexcept
{
    // The next source not yet mixed. With five sources and add unset, 0 and 1 are written, 2 and 3
    // added in the paired loop, and 4 added by the tail.
    int i = 0;
    // The first pass writes instead of adding, so whatever the output held before does not leak
    // in.
    if (!add) {
        if (sources >= 2) {
            const float* a = in[0];
            const float* b = in[1];
            const float ga = gain[0], gb = gain[1];
            for (int n = 0; n < count; ++n)
                out[n] = ga * a[n] + gb * b[n];
            i = 2;
        } else if (sources == 1) {
            const float* a = in[0];
            const float ga = gain[0];
            for (int n = 0; n < count; ++n)
                out[n] = ga * a[n];
            i = 1;
        } else {
            // Without sources the row must still become silence, since nothing else writes it.
            for (int n = 0; n < count; ++n)
                out[n] = 0.0f;
            return;
        }
    }
    for (; i + 1 < sources; i += 2) {
        const float* a = in[i];
        const float* b = in[i + 1];
        const float ga = gain[i], gb = gain[i + 1];
        for (int n = 0; n < count; ++n)
            out[n] += ga * a[n] + gb * b[n];
    }
    if (i < sources) {
        const float* a = in[i];
        const float ga = gain[i];
        for (int n = 0; n < count; ++n)
            out[n] += ga * a[n];
    }
}

// The same four polynomials as in lagrange, split from the samples so that a run can reuse them.
// Both must stay equal, or the sound would step where readLine changes between single reads and
// runs.
void lagrangeWeights(float f, float& c0, float& c1, float& c2, float& c3) noexcept
{
    const float t = f + 1.0f;
    const float t1 = t - 1.0f, t2 = t - 2.0f, t3 = t - 3.0f;
    c0 = -t1 * t2 * t3 * (1.0f / 6.0f);
    c1 = t * t2 * t3 * 0.5f;
    c2 = -t * t1 * t3 * 0.5f;
    c3 = t * t1 * t2 * (1.0f / 6.0f);
}

// Reads `count` frames of a gliding line: into y, or, with mix set, times gain into mix
// (written when first, else added); neither: only the read position advances.
void readLine(BEffectSurroundPanner::DelayLine& l, int length, float* y, int count, float* mix = nullptr,
              float gain = 0.0f, bool first = false) noexcept
{
    // With neither y nor mix the position still advances, which keeps the line of a silent speaker
    // in time for when its gain returns.
    const float* buffer = l.buffer;
    float r = l.readPos;
    int n = 0;
    auto put = [&](int at, float v) {
        if (mix != nullptr)
            mix[at] = first ? v * gain : mix[at] + v * gain;
        else if (y != nullptr)
            y[at] = v;
    };
    while (n < count) {
        // During a glide the fraction changes from frame to frame, so each frame needs its own
        // weights. The read moves glideRatio frames per frame written, which lengthens or shortens
        // the delay.
        if (l.glideCount >= 1) {
            put(n, readAt(buffer, length, r));
            r += l.glideRatio;
            if (r >= static_cast<float>(length))
                r -= static_cast<float>(length);
            --l.glideCount;
            ++n;
            continue;
        }
        // Settled: the read moves one frame per frame, so the interpolation weights hold; runs
        // that stay clear of the line's ends read straight through.
        const int m = static_cast<int>(r);
        const float f = r - static_cast<float>(m);
        // A run's last access is frame m + run + 1, which must not pass length - 1. With length
        // 1000 and m = 990 the run is at most 8 and ends on frame 999.
        const int run = std::min(count - n, length - 2 - m);
        if (m >= 1 && run > 0) {
            float c0, c1, c2, c3;
            lagrangeWeights(f, c0, c1, c2, c3);
            if (mix != nullptr)
                tapRun(mix + n, buffer + m - 1, run, c0 * gain, c1 * gain, c2 * gain, c3 * gain, !first);
            else if (y != nullptr)
                tapRun(y + n, buffer + m - 1, run, c0, c1, c2, c3, false);
            // One addition for the whole run instead of one per frame, so rounding does not build
            // up in the position.
            r = static_cast<float>(m + run) + f;
            n += run;
        } else {
            // At m = 0 or within two frames of the end the four taps straddle the wrap, so single
            // wrapped reads carry the position across.
            put(n, readAt(buffer, length, r));
            r += 1.0f;
            ++n;
        }
        if (r >= static_cast<float>(length))
            r -= static_cast<float>(length);
    }
    l.readPos = r;
}

// out[n] = y[n] x g_n (+ out[n]), g gliding towards target by 1/1800 of the way per frame.
void mixGain(float* out, const float* y, int count, float& g, float target, bool first) noexcept
{
    const float d = g - target;
    // Close enough to snap: the gain becomes exactly the target, which later lets the comparisons
    // with 0 and the one-pass read take effect.
    if (std::fabs(d) <= 1e-6f) {
        g = target;
        audio_path::MixChannel(out, y, count, target, first);
        return;
    }
    // Closed form of the glide: frame n has gain target + d x keep^n and does not depend on the
    // frame before it. From 1 towards 0, about 0.37 is left after 1800 frames, however these are
    // divided into calls.
    const float* keep = kTables.glide;
    if (first)
        for (int n = 0; n < count; ++n)
            out[n] = y[n] * (target + d * keep[n]);
    else
        for (int n = 0; n < count; ++n)
            out[n] += y[n] * (target + d * keep[n]);
    // The gain for the frame after the last one, so the next call continues the curve where this
    // one stopped.
    g = target + d * keep[count];
}

float limit(float v, float lo, float hi) noexcept
{
    // The comparisons also turn a NaN into the range's low end.
    return v >= lo ? (v <= hi ? v : hi) : lo;
}

} // namespace

// ---- tables ----

void BEffectSurroundPanner::Initialize() noexcept
{
    // The tables are filled with the program's static data; nothing is left to prepare.
}

float BEffectSurroundPanner::TableSin(float t) noexcept
{
    // Brings the angle into one turn by whole turns; the callers' angles are a few turns at most,
    // so the loops stay short.
    while (t < 0.0f)
        t += kTwoPi;
    while (t >= kTwoPi)
        t -= kTwoPi;
    if (std::fabs(t) < 1e-7f || std::fabs(t - kTwoPi) < 1e-7f)
        t = 0.0f;
    float sign = 1.0f;
    // The second half turn is the first one negated, and within a half turn the second quarter
    // mirrors the first.
    if (t >= kPi) {
        t -= kPi;
        sign = -1.0f;
    }
    if (t >= kHalfPi)
        t = kPi - t;
    // Rounds to the nearest entry instead of interpolating. For t = pi/6 the expression is 341.83,
    // so entry 341 is taken and the result is about 0.4996.
    const int n = std::clamp(static_cast<int>(t / kHalfPi * 1024.0f + 0.5f), 0, kTableSize - 1);
    return sign * kTables.sine[n];
}

// Nearest-entry arc sine: v = 0.5 gives 768.5, entry 768, which holds asin(0.5).
float BEffectSurroundPanner::TableASin(float v) noexcept
{
    const float at = (v * 0.5f + 0.5f) * 1024.0f + 0.5f;
    // Values above 1 take the last entry. Values below the range, and a NaN, fail the comparison
    // and take entry 0, so the index always fits the table.
    const int n = at >= 0.0f ? std::min(static_cast<int>(at), kTableSize - 1) : 0;
    return kTables.asine[n];
}

// ---- object ----

BEffectSurroundPanner::BEffectSurroundPanner() noexcept
{
    // -1 marks a gain that has not been set yet; ProcessInt replaces it by the target, so a source
    // starts at its proper level instead of gliding in.
    for (auto& row : m_gain)
        std::fill(std::begin(row), std::end(row), -1.0f);
    computeLFEFilter();
}

// Frees the block the object holds. A copy that still points at another object's block must first
// let go of it through ReplaceDelayMem or ForgetDelayMem, or the block would be freed twice.
BEffectSurroundPanner::~BEffectSurroundPanner()
{
    DiscardDelayMem();
}

int BEffectSurroundPanner::ChannelsOfSetup(int setup) noexcept
{
    return BSurroundField::GetNumSpeakers(setup);
}

void BEffectSurroundPanner::SetSpeakerSetup(int setup) noexcept
{
    // A setup out of range is ignored and the previous one stays.
    if (setup >= 0 && setup < kNumSetups)
        m_setup = setup;
}

void BEffectSurroundPanner::Initialize(float rate)
{
    // A line holds 32 ms plus one frame: 1537 frames at 48000.
    const int length = static_cast<int>(0.032f * rate) + 1;
    BEffectBase::Initialize(rate);
    // Reads the member sampleRate, not the argument, so it has to follow the base's Initialize.
    computeLFEFilter();
    invalidateTargets();
    if (length != m_lineLength) {
        m_lineLength = std::max(length, 8);
        // Without a block there is nothing to lay out again; the new length is picked up by the
        // next SetupDelayLines.
        if (m_delayMem.IsAllocated())
            SetupDelayLines();
    }
}

void BEffectSurroundPanner::Reset()
{
    BEffectBase::Reset();
    std::memset(m_lfeState, 0, sizeof m_lfeState);
    // Clearing the rings and placing the read positions waits for ProcessInt, which then uses the
    // parameters in force at that moment.
    m_resetPending = true;
    // -1 means that no tail is running; 0 and above count the frames rendered since the last
    // signal.
    m_tailCounter = -1;
}

// The delay lines depend on the speaker and source counts and on the delay and Doppler switches.
bool BEffectSurroundPanner::sameLayout(const State& a, const State& b) noexcept
{
    return a.speakers.numSpeakers == b.speakers.numSpeakers && a.sources.numSpeakers == b.sources.numSpeakers &&
           a.useSpeakerDelays == b.useSpeakerDelays && a.useDopplerEffect == b.useDopplerEffect;
}

// Replaces the whole parameter set. The memory is laid out again only if the speaker count, the
// source count or one of the two delay switches changed.
void BEffectSurroundPanner::SetSurroundPanner(const BSurroundField& speakerField, const BSurroundField& sourceField,
                                              float size, float divergence, float lfeXOverFreq, float lfeVolume,
                                              bool useSpeakerDelays, bool useAirAbsorption, bool useDopplerEffect,
                                              float amountAir, float amountDelay, float amountDoppler,
                                              eVolumeAlgorithm volumeAlgorithm, eMouseMode mouseMode, float offsetX,
                                              float offsetY, float offsetDistance, float offsetAzimuth,
                                              bool keepDelayLines) noexcept
{
    coefficientsChanged = true;
    invalidateTargets();
    // Kept so that the layout can be compared once the new values are in place.
    const State before = m_state;
    m_state.speakers = speakerField;
    m_state.sources = sourceField;
    // Positions live in a square from 0 to 1, so an offsetX of 1 shifts a source by half its
    // width. The azimuth is not halved; there 1 stands for half a turn.
    SetOffset(offsetX * 0.5f, offsetY * 0.5f, offsetDistance * 0.5f, offsetAzimuth);
    m_state.power = divergence * 2.0f;
    // A larger size pulls the sources towards the centre: 0.1 gives the factor 1.0 and 0.9 gives
    // 0.2.
    m_state.sizeFactor = 1.1f - size;
    m_state.useSpeakerDelays = useSpeakerDelays;
    m_state.useAirAbsorption = useAirAbsorption;
    m_state.useDopplerEffect = useDopplerEffect;
    m_state.amountAir = amountAir;
    m_state.amountDelay = amountDelay;
    m_state.amountDoppler = amountDoppler;
    m_state.volumeAlgorithm = volumeAlgorithm;
    m_state.mouseMode = mouseMode;
    m_state.lfeXOverFreq = lfeXOverFreq;
    // Has to come after the crossover frequency is stored, since the filter is computed from
    // m_state.
    computeLFEFilter();
    // Six decibels count as a factor of two: 6 gives 2, -6 gives 0.5 and -12 gives 0.25.
    m_state.lfeGain = std::exp2(lfeVolume / 6.0f);
    // With keepDelayLines set the rings keep their old layout even if the switches or counts
    // differ, until something else calls SetupDelayLines.
    if (!sameLayout(before, m_state) && !keepDelayLines)
        SetupDelayLines();
}

void BEffectSurroundPanner::SetOffset(float x, float y, float distance, float azimuth) noexcept
{
    // The unclamped values are kept for CalcOffset, which falls back to them for an offset without
    // a modulation buffer.
    m_state.rawX = x;
    m_state.rawY = y;
    m_state.rawDistance = distance;
    m_state.rawAzimuth = azimuth;
    invalidateTargets();
    m_offsetX = limit(x, -1.0f, 1.0f);
    m_offsetY = limit(y, -1.0f, 1.0f);
    m_offsetDistance = limit(distance, 0.0f, 1.0f);
    m_offsetAzimuth = limit(azimuth, -1.0f, 1.0f);
}

// Sets the working offsets for one control step; a negative step means the stored values without
// modulation. GetEffectivePos reads the result from the members, so this must run before the
// targets of that step are computed.
void BEffectSurroundPanner::CalcOffset(int step) noexcept
{
    float x = m_state.rawX, y = m_state.rawY, d = m_state.rawDistance, a = m_state.rawAzimuth;
    if (step >= 0) {
        if (m_modOffsetX != nullptr)
            x = m_modOffsetX[step];
        if (m_modOffsetY != nullptr)
            y = m_modOffsetY[step];
        if (m_modOffsetDistance != nullptr)
            d = m_modOffsetDistance[step];
        if (m_modOffsetAzimuth != nullptr)
            a = m_modOffsetAzimuth[step];
    }
    m_offsetX = limit(x, -1.0f, 1.0f);
    m_offsetY = limit(y, -1.0f, 1.0f);
    m_offsetDistance = limit(d, 0.0f, 1.0f);
    m_offsetAzimuth = limit(a, -1.0f, 1.0f);
}

// Moves the prototype's edge from 1 radian per sample to the crossover with the low-pass to
// low-pass transformation, then scales both numerators for unity gain at DC.
void BEffectSurroundPanner::computeLFEFilter() noexcept
{
    // Gives the coefficients a usable rate while sampleRate is not yet positive.
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const double a = edgeShift(m_state.lfeXOverFreq, rate);
    const double a2 = a * a;
    double numerators = 0.0;
    double feedback = 0.0;
    for (int i = 0; i < 2; ++i) {
        const double b0 = kPrototype[i][0], b1 = kPrototype[i][1], b2 = kPrototype[i][2];
        const double c1 = kPrototype[i][3], c2 = kPrototype[i][4];
        // Replacing z^-1 by (z^-1 - a) / (1 - a z^-1) and clearing the fractions leaves 1 + a c1 -
        // a^2 c2 as the denominator's constant term; dividing by it brings that back to 1. With a
        // = 0 the section stays the prototype.
        const double n = 1.0 / (1.0 + a * c1 - a2 * c2);
        LFESection& s = m_state.lfe[i];
        s.b0 = static_cast<float>((b0 - a * b1 + a2 * b2) * n);
        s.b1 = static_cast<float>((b1 * (1.0 + a2) - 2.0 * a * (b0 + b2)) * n);
        s.b2 = static_cast<float>((a2 * b0 - a * b1 + b2) * n);
        s.c1 = static_cast<float>((c1 * (1.0 + a2) + 2.0 * a - 2.0 * a * c2) * n);
        s.c2 = static_cast<float>((c2 - a2 - a * c1) * n);
        numerators += static_cast<double>(s.b0) + s.b1 + s.b2;
        feedback += static_cast<double>(s.c1) + s.c2;
    }
    if (numerators != 0.0) {
        // 2 - feedback is the sum of both sections' 1 - c1 - c2, their denominators at DC. Both
        // prototype sections already pass DC at gain 1 and the transformation leaves DC in place,
        // so q stays near 1 and mainly corrects the rounding to float.
        const auto q = static_cast<float>((2.0 - feedback) / numerators);
        for (LFESection& s : m_state.lfe) {
            s.b0 *= q;
            s.b1 *= q;
            s.b2 *= q;
        }
    }
}

void BEffectSurroundPanner::CopyCoefficients(BSoundObj* from)
{
    auto* other = dynamic_cast<BEffectSurroundPanner*>(from);
    // An object of another type, or this one itself, copies nothing, not even the base's part.
    if (other == nullptr || other == this)
        return;
    BEffectBase::CopyCoefficients(from);
    m_setup = other->m_setup;
    // Must be compared before m_state is overwritten, or the layouts would always look equal.
    const bool relayout = !sameLayout(m_state, other->m_state);
    m_state = other->m_state;
    // The clamped offsets are not part of State, so they are derived again from the copied raw
    // ones.
    CalcOffset(-1);
    invalidateTargets();
    if (relayout)
        SetupDelayLines();
}

// ---- delay memory ----

unsigned BEffectSurroundPanner::GetNumBytesReqDelayMem() const noexcept
{
    const unsigned speakers = static_cast<unsigned>(std::clamp(m_state.speakers.numSpeakers, 0, kMaxSpeakers));
    const unsigned sources = static_cast<unsigned>(std::clamp(m_state.sources.numSpeakers, 0, kMaxSources));
    (void)speakers;
    // One ring per source for each enabled effect. The speaker count does not enter, because the
    // speakers of a source share its ring: two sources with both switches on need four rings.
    const unsigned lines = (m_state.useSpeakerDelays ? sources : 0u) + (m_state.useDopplerEffect ? sources : 0u);
    return lines * static_cast<unsigned>(ringLength()) * static_cast<unsigned>(sizeof(float));
}

// Lays out the rings for the current state, dropping the old block and its contents. Callers need
// not reset the read positions; the pending reset does that.
void BEffectSurroundPanner::SetupDelayLines() noexcept
{
    DiscardDelayMem();
    ++m_delayLineLayouts;
    // The layout is remembered apart from m_state, so that pointLines divides the block as it was
    // allocated even after the state has moved on.
    m_linesSpeakers = std::clamp(m_state.speakers.numSpeakers, 0, kMaxSpeakers);
    m_linesSources = std::clamp(m_state.sources.numSpeakers, 0, kMaxSources);
    m_linesSpeakerDelays = m_state.useSpeakerDelays;
    m_linesDoppler = m_state.useDopplerEffect;
    const unsigned bytes = GetNumBytesReqDelayMem();
    if (bytes > 0) {
        m_delayMem.UsePoolAlloc(m_pool != nullptr ? m_pool : BPoolMem::globalPoolMem);
        // Cleared at once: a line laid out anew never sounds what its memory held before.
        if (m_delayMem.Alloc(bytes, true) != BHeapMemBase::kOk)
            m_delayMem.ForgetPtr();
    }
    // If there is no block, the line pointers stay null and ProcessInt renders without the delays.
    pointLines();
    m_resetPending = true;
}

void BEffectSurroundPanner::pointLines() noexcept
{
    // Clears the pointers first, so none is left pointing into a block that is gone.
    for (auto& row : m_speakerLines)
        for (DelayLine& l : row)
            l.buffer = nullptr;
    for (DelayLine& l : m_dopplerLines)
        l.buffer = nullptr;
    auto* at = static_cast<float*>(m_delayMem.GetBlock());
    if (at == nullptr)
        return;
    // Every speaker line of a source carries the same signal (the source after air and Doppler),
    // written at the same index: they share one ring and keep their own read positions.
    const std::size_t length = static_cast<std::size_t>(ringLength());
    // The speaker rings come first and the Doppler rings continue from where `at` stopped. With
    // two sources and both effects, rings 0 and 1 serve the speakers and rings 2 and 3 Doppler.
    if (m_linesSpeakerDelays)
        for (int i = 0; i < m_linesSources; ++i, at += length)
            for (int j = 0; j < m_linesSpeakers; ++j)
                m_speakerLines[i][j].buffer = at;
    if (m_linesDoppler)
        for (int i = 0; i < m_linesSources; ++i, at += length)
            m_dopplerLines[i].buffer = at;
}

void BEffectSurroundPanner::ReplaceDelayMem(BPoolMem* pool) noexcept
{
    // The block belongs to the object this one was copied from.
    m_delayMem.ForgetPtr();
    // SetupDelayLines takes its memory from m_pool, so the pool is set first. It also begins by
    // freeing, which is why the foreign block had to be forgotten before.
    m_pool = pool;
    SetupDelayLines();
}

// Tells the type by the stored class id, which makes the static_cast valid; null and objects with
// another id give null.
BEffectSurroundPanner* BEffectSurroundPanner::OfClassId(BSoundObj* object) noexcept
{
    constexpr std::int32_t kClassId = kClassIdBase | (6 << 8);
    return object != nullptr && object->classId == kClassId ? static_cast<BEffectSurroundPanner*>(object) : nullptr;
}

// For a block this object owns; the second call then nulls the line pointers.
void BEffectSurroundPanner::DiscardDelayMem() noexcept
{
    m_delayMem.Free();
    pointLines();
}

// Lets go of a block without freeing it, for the case that another object owns it.
void BEffectSurroundPanner::ForgetDelayMem() noexcept
{
    m_delayMem.ForgetPtr();
    pointLines();
}

// ---- geometry ----

int BEffectSurroundPanner::activeSources() const noexcept
{
    return EffectChannelsIn();
}

int BEffectSurroundPanner::activeSpeakers() const noexcept
{
    // While the effect has no output channels yet, the speaker layout supplies the count.
    const int out = EffectChannelsOut();
    return out > 0 ? out : std::clamp(m_state.speakers.numSpeakers, 0, kMaxSpeakers);
}

bool BEffectSurroundPanner::isLF(int speaker) const noexcept
{
    return m_state.speakers.speakers[speaker].role == kRoleLF;
}

bool BEffectSurroundPanner::modulated() const noexcept
{
    return m_modOffsetX != nullptr || m_modOffsetY != nullptr || m_modOffsetDistance != nullptr ||
           m_modOffsetAzimuth != nullptr;
}

// Turns the stored position into an angle and a radius around the centre (0.5, 0.5), adds the
// azimuth and distance offsets there, then returns to x and y and adds the plane offsets. An index
// out of range gives the centre.
void BEffectSurroundPanner::GetEffectivePos(int source, float& x, float& y) const noexcept
{
    if (source < 0 || source >= kMaxSources) {
        x = y = 0.5f;
        return;
    }
    const BSurroundField::Position& p = m_state.sources.speakers[source];
    const float dx = p.x - 0.5f, dy = p.y - 0.5f;
    const float r = std::sqrt(dx * dx + dy * dy);
    // The arc cosine of |dx| / r, from 0 to pi/2, taken through the arc sine table. At the centre
    // itself the table's last entry makes it 0 and avoids dividing by zero.
    const float a = kHalfPi - (r < 1e-5f ? kTables.asine[kTableSize - 1] : TableASin(std::fabs(dx) / r));
    // Unfolds the first-quadrant angle: left of the centre it becomes pi - a, and a y below 0.5
    // mirrors it to 2 pi - theta.
    float theta = p.x >= 0.5f ? a : kPi - a;
    if (p.y < 0.5f)
        theta = kTwoPi - theta;
    // An azimuth offset of 0.5 is a quarter turn: a source at (0.5, 1) has theta = pi/2, gets phi
    // = pi and ends at (0, 0.5).
    const float phi = (theta / kPi + m_offsetAzimuth) * kPi;
    const float rho = r + m_offsetDistance;
    // The cosine is read as a sine a quarter turn ahead. The clamp keeps a shifted source inside
    // the square.
    x = std::clamp(rho * TableSin(phi + kHalfPi) + 0.5f + m_offsetX, 0.0f, 1.0f);
    y = std::clamp(rho * TableSin(phi) + 0.5f + m_offsetY, 0.0f, 1.0f);
}

void BEffectSurroundPanner::sourcePosition(int source, float& x, float& y) const noexcept
{
    if (source < 0) {
        x = y = 0.5f;
        return;
    }
    GetEffectivePos(source, x, y);
    // Scales around the centre, so distances and hence gains and delays shrink together: with a
    // factor of 0.2 an x of 1.0 becomes 0.6.
    x = (x - 0.5f) * m_state.sizeFactor + 0.5f;
    y = (y - 0.5f) * m_state.sizeFactor + 0.5f;
}

// Speakers sit on a small ring around the centre.
void BEffectSurroundPanner::speakerPosition(int speaker, float& x, float& y) const noexcept
{
    if (speaker < 0 || speaker >= kMaxSpeakers) {
        x = y = 0.5f;
        return;
    }
    const BSurroundField::Position& p = m_state.speakers.speakers[speaker];
    // A speaker at 1.0 ends up at 0.55.
    x = (p.x - 0.5f) * 0.1f + 0.5f;
    y = (p.y - 0.5f) * 0.1f + 0.5f;
}

// Directional weight of a speaker for the constant-power law, between 0 and 1; low-frequency
// speakers get 0.
float BEffectSurroundPanner::CalcCircleWeight(int source, int speaker) const noexcept
{
    if (speaker < 0 || speaker >= kMaxSpeakers || isLF(speaker))
        return 0.0f;
    float px, py;
    speakerPosition(speaker, px, py);
    const float rs = std::hypot(0.5f - px, 0.5f - py) * kDistanceScale;
    const float h = m_state.sizeFactor * 0.70710677f;
    // 0.7071 is the distance from the centre of the unit square to a corner. While the speaker's
    // scaled distance does not exceed h, q is 0 and the weight is sin(pi/2) squared = 1 in every
    // direction.
    const float q = std::max(0.0f, (rs - h) / (rs + h));
    // The direction comes from the stored positions, before offsets and size. The clamp covers a
    // negative source, which sourcePosition accepts as the centre.
    const BSurroundField::Position& s = m_state.sources.speakers[std::clamp(source, 0, kMaxSources - 1)];
    const BSurroundField::Position& p = m_state.speakers.speakers[speaker];
    const float vx = s.x - p.x, vy = s.y - p.y;
    const float len = std::sqrt(vx * vx + vy * vy);
    const float ux = len > 1e-6f ? vx / len : 0.0f;
    // The direction from speaker to source: pi/2 towards smaller x, pi towards larger y, 3 pi/2
    // towards larger x, closing on 0 or 2 pi towards smaller y.
    float alpha;
    if (vx < 0.0f)
        alpha = vy < 0.0f ? TableASin(-ux) : kPi - TableASin(-ux);
    else
        alpha = vy >= 0.0f ? kPi + TableASin(ux) : kTwoPi - TableASin(ux);
    const float c = TableSin(q * alpha * 0.5f + kHalfPi);
    return c * c;
}

namespace {

// The constant-power law's weight of one speaker at scaled distance d.
float powerWeight(float circle, float d, float power) noexcept
{
    // The floor of 0.01 caps 1 / d^2 at 10000, so a source right on a speaker does not divide by
    // zero. A power of 0, from a divergence of 0, gives weight 1 at any distance and thus equal
    // shares.
    const float dd = std::max(0.01f, d);
    return std::pow(circle / (dd * dd), power);
}

} // namespace

float BEffectSurroundPanner::CalcWeightNorm(int source) const noexcept
{
    float sx, sy;
    sourcePosition(source, sx, sy);
    float sum = 0.0f;
    const int speakers = activeSpeakers();
    for (int j = 0; j < speakers; ++j) {
        // Left out of the sum, so that the shares of the other speakers add up to 1.
        if (isLF(j))
            continue;
        float px, py;
        speakerPosition(j, px, py);
        sum += powerWeight(CalcCircleWeight(source, j), std::hypot(sx - px, sy - py) * kDistanceScale, m_state.power);
    }
    return sum;
}

// Gain of one pair from the scaled distance d under the chosen law. computeTargets repeats the
// constant-power case in its own loop to avoid summing all weights again for each speaker; the two
// must agree.
float BEffectSurroundPanner::CalcVolume(int source, int speaker) const noexcept
{
    float sx, sy, px, py;
    sourcePosition(source, sx, sy);
    speakerPosition(speaker, px, py);
    const float d = std::hypot(sx - px, sy - py) * kDistanceScale;
    switch (m_state.volumeAlgorithm) {
    case kVolumeConstPower: {
        // A layout of "LF" speakers only has nothing to share the source among: silence.
        const float norm = CalcWeightNorm(source);
        return norm > 0.0f ? powerWeight(CalcCircleWeight(source, speaker), d, m_state.power) / norm : 0.0f;
    }
    case kVolumeSinusoid: {
        // A cosine that reaches 0 where power x d is 0.25 and stays there. With power 1, d = 0.125
        // gives cos(pi/4), about 0.707.
        const float o = m_state.power * 4.0f * d * kHalfPi;
        return o > kHalfPi ? 0.0f : TableSin(o + kHalfPi);
    }
    // Halves the gain for every 0.125 of power x d.
    case kVolumeLogarithmic: return std::exp2(-8.0f * m_state.power * d);
    default: return 1.0f;
    }
}

// Cutoff in Hz, falling with the source's distance from the centre. A negative source counts as
// standing at the centre.
float BEffectSurroundPanner::CalcCutoffAir(int source) const noexcept
{
    float dx = 0.0f, dy = 0.0f;
    if (source >= 0) {
        GetEffectivePos(source, dx, dy);
        dx = m_state.sizeFactor * (dx - 0.5f);
        dy = m_state.sizeFactor * (dy - 0.5f);
    }
    const float g = 1.0f - kDistanceScale * std::sqrt(dx * dx + dy * dy);
    const float g5 = g * g * g * g * g;
    // At the centre g is 1 and m is 6.15 whatever the amount; with g = 0 and amountAir = 1 it
    // falls to 2.46.
    const float m = 6.15f * (1.0f - 0.6f * m_state.amountAir * (1.0f - g5));
    if (std::fabs(m) < 1e-4f)
        return 0.0f;
    float e = 1.0f, term = 1.0f;
    for (int n = 1; n <= 8; ++n) {
        term *= m / static_cast<float>(n);
        e += term;
    }
    // 388.67682 is this eight-term sum, less 1, at m = 6.15, so a source at the centre gets
    // exactly half the sample rate up to rounding. The divisor belongs to the number of terms:
    // changing one requires the other.
    return (e - 1.0f) / 388.67682f * sampleRate * 0.5f;
}

void BEffectSurroundPanner::airCoefficients(int source, float& pole, float& gain) const noexcept
{
    const float a = CalcCutoffAir(source) / (sampleRate * 0.5f) * kHalfPi;
    const double shifted = static_cast<double>(a) * 0.99878090496689997;
    const double d = psin(0.5 + shifted);
    // The factor 0.9999 keeps alpha, and with it the pole, below 1 even for a cutoff of 0, where
    // the pole comes out at about 0.99995.
    const double alpha = 0.9999 * (d != 0.0 ? psin(0.5 - shifted) / d : 0.0);
    const double c = (alpha + 0.293408) / (1.0 + 0.293408 * alpha);
    pole = static_cast<float>(c);
    // airPass applies this gain to the current and the previous input, so its DC gain is 2 x gain
    // / (1 - c) = 1.
    gain = static_cast<float>((1.0 - c) * 0.5);
}

int BEffectSurroundPanner::CalcSpeakerDelay(int source, int speaker) const noexcept
{
    float sx, sy, px, py;
    sourcePosition(source, sx, sy);
    speakerPosition(speaker, px, py);
    // Rounded to whole frames, then scaled by the amount and rounded again. With 1537 frames, a
    // scaled distance of 0.5 gives 753 frames, and an amount of 0.5 makes that 377.
    const float span = std::hypot(sx - px, sy - py) * kDistanceScale * static_cast<float>(m_lineLength - 32);
    const int frames = static_cast<int>(static_cast<float>(static_cast<int>(span + 0.5f)) * m_state.amountDelay + 0.5f);
    // The interpolation reads up to two frames past the read position, so a delay of at least 2
    // keeps it from running ahead of the frame being written.
    return std::clamp(frames, 2, m_lineLength - 1);
}

// Measured from the centre, not from a speaker, since this delay is applied once per source. The
// factor 2 makes an amount of 0.5 follow the distance one to one.
int BEffectSurroundPanner::CalcDopplerDelay(int source) const noexcept
{
    float sx, sy;
    sourcePosition(source, sx, sy);
    const float span = std::hypot(sx - 0.5f, sy - 0.5f) * kDistanceScale * static_cast<float>(m_lineLength - 32);
    const int frames =
        static_cast<int>(static_cast<float>(static_cast<int>(span + 0.5f)) * 2.0f * m_state.amountDoppler + 0.5f);
    return std::clamp(frames, 2, m_lineLength - 1);
}

// Fills everything ProcessInt glides towards for one source, using the offsets currently in the
// members. The speaker delays are left as they were while their switch is off.
void BEffectSurroundPanner::computeTargets(int source, Targets& t) const noexcept
{
    const int speakers = activeSpeakers();
    float sx, sy;
    sourcePosition(source, sx, sy);
    if (m_state.volumeAlgorithm == kVolumeConstPower) {
        // Every weight once, then the share of each.
        float sum = 0.0f;
        for (int j = 0; j < speakers; ++j) {
            float px, py;
            speakerPosition(j, px, py);
            const float d = std::hypot(sx - px, sy - py) * kDistanceScale;
            t.gain[j] = isLF(j) ? 0.0f : powerWeight(CalcCircleWeight(source, j), d, m_state.power);
            sum += t.gain[j];
        }
        for (int j = 0; j < speakers; ++j)
            t.gain[j] = sum > 0.0f ? t.gain[j] / sum : 0.0f;
    } else {
        for (int j = 0; j < speakers; ++j)
            t.gain[j] = CalcVolume(source, j);
    }
    if (m_state.useSpeakerDelays)
        for (int j = 0; j < speakers; ++j)
            t.speakerDelay[j] = CalcSpeakerDelay(source, j);
    // 2 is also the smallest delay CalcDopplerDelay returns.
    t.dopplerDelay = m_state.useDopplerEffect ? CalcDopplerDelay(source) : 2;
    if (m_state.useAirAbsorption)
        airCoefficients(source, t.airCoef, t.airGain);
    else
        t.airCoef = 0.0f, t.airGain = 1.0f;
}

// Gives -1 for indices out of range and for a pair whose gain has not been set since the last
// reset.
float BEffectSurroundPanner::CurrentGain(int source, int speaker) const noexcept
{
    return source >= 0 && source < kMaxSources && speaker >= 0 && speaker < kMaxSpeakers ? m_gain[source][speaker]
                                                                                         : -1.0f;
}

// ---- signal path ----

void BEffectSurroundPanner::SetHasSignal(bool signal)
{
    BEffectBase::SetHasSignal(signal);
    // Each report of signal restarts the count, so the tail runs its full length from the last
    // one.
    if (signal)
        m_tailCounter = 0;
}

bool BEffectSurroundPanner::GetHasSignal() const
{
    // The delay lines sound on for one line length after the chain fell silent.
    return BEffectBase::GetHasSignal() ||
           (m_tailCounter >= 0 && (m_state.useSpeakerDelays || m_state.useDopplerEffect));
}

// Carries out a pending reset from within ProcessInt. The gains go back to the unset mark, so the
// next lines of ProcessInt start them at their targets.
void BEffectSurroundPanner::initAfterReset() noexcept
{
    if (m_delayMem.IsAllocated())
        std::memset(m_delayMem.GetBlock(), 0, m_delayMem.GetBlockSize());
    m_writeIndex = 0;
    const int sources = activeSources();
    const int speakers = activeSpeakers();
    const float length = static_cast<float>(ringLength());
    for (int i = 0; i < kMaxSources; ++i)
        std::fill(std::begin(m_gain[i]), std::end(m_gain[i]), -1.0f);
    for (int i = 0; i < sources; ++i) {
        for (int j = 0; j < speakers; ++j) {
            DelayLine& l = m_speakerLines[i][j];
            // The write index is 0, so a read position of length minus delay lies exactly the
            // delay behind it around the ring: 900 for a ring of 1000 and a delay of 100.
            l.readPos = length - static_cast<float>(CalcSpeakerDelay(i, j));
            l.glideRatio = 1.0f;
            l.glideCount = 0;
        }
        m_airState[i][0] = m_airState[i][1] = 0.0f;
        DelayLine& d = m_dopplerLines[i];
        d.readPos = length - static_cast<float>(CalcDopplerDelay(i));
        d.glideRatio = 1.0f;
        d.glideCount = 0;
    }
}

void BEffectSurroundPanner::lfePass(float* channel, int speaker, int frames) noexcept
{
    // For each of the two sections the last two inputs and the last two outputs. The sections run
    // in series, the second filtering in place what the first wrote.
    float(&state)[2][4] = m_lfeState[speaker];
    for (int s = 0; s < 2; ++s) {
        const LFESection& c = m_state.lfe[s];
        float x1 = state[s][0], x2 = state[s][1], y1 = state[s][2], y2 = state[s][3];
        for (int n = 0; n < frames; ++n) {
            const float x = channel[n];
            // The feedback terms are added because the prototype's c1 and c2 already carry their
            // sign.
            const float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 + c.c1 * y1 + c.c2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            channel[n] = y;
        }
        state[s][0] = x1, state[s][1] = x2, state[s][2] = y1, state[s][3] = y2;
    }
}

// One-pole low-pass with its memory kept per source, so consecutive segments with different
// coefficients join up. `in` and `out` may be the same buffer: each input is read before its place
// is written.
void BEffectSurroundPanner::airPass(int source, const float* in, float* out, int frames, const Targets& t) noexcept
{
    float x1 = m_airState[source][0], y1 = m_airState[source][1];
    const float f = t.airGain, c = t.airCoef;
    for (int n = 0; n < frames; ++n) {
        const float x = in[n];
        const float y = f * x + f * x1 + c * y1;
        x1 = x;
        y1 = y;
        out[n] = y;
    }
    m_airState[source][0] = x1;
    m_airState[source][1] = y1;
}

// A speaker line moves a tenth of the way to its target delay per control step.
void BEffectSurroundPanner::speakerGlide(DelayLine& line, int writeIndex, int target) const noexcept
{
    // The current delay in whole frames; a negative difference means that the write index has
    // wrapped and the read position has not.
    int span = writeIndex - static_cast<int>(line.readPos);
    if (span < 0)
        span += ringLength();
    // Truncates towards 0, so a line less than 10 frames off its target gets no new glide and one
    // already running is left to finish.
    const int z = static_cast<int>(static_cast<float>(target - span) * 0.1f);
    if (z != 0) {
        // For a delay of 100 and a target of 200, z is 10: the read moves 100 / 110 frames per
        // frame for 110 frames, so it covers 100 while the write covers 110 and the delay ends at
        // 110.
        line.glideRatio = static_cast<float>(span) / static_cast<float>(span + z);
        line.glideCount = span + z;
    }
}

// A Doppler line moves 8 % of the way per control step.
void BEffectSurroundPanner::dopplerGlide(DelayLine& line, int writeIndex, int target) const noexcept
{
    // Keeps the fraction, unlike speakerGlide, so moves smaller than a frame are followed too.
    float x = static_cast<float>(writeIndex) - line.readPos;
    if (x < 0.0f)
        x += static_cast<float>(ringLength());
    const float y = (static_cast<float>(target) - x) * 0.08f + x;
    if (x != y) {
        // From 100 towards 200, y is 108: the read advances 100 / 108 of a frame for 108 frames,
        // which lengthens the delay by 8.
        line.glideRatio = x / y;
        line.glideCount = static_cast<int>(y);
    }
}

void BEffectSurroundPanner::writeRing(float* ring, int at, const float* x, int frames) const noexcept
{
    // Splits the copy at the ring's end: 64 frames at index 990 of a ring of 1000 go as 10 at the
    // end and 54 at the start.
    const int head = std::min(frames, ringLength() - at);
    std::memcpy(ring + at, x, static_cast<std::size_t>(head) * sizeof(float));
    if (head < frames)
        std::memcpy(ring, x + head, static_cast<std::size_t>(frames - head) * sizeof(float));
}

// Also snaps the gains it finds within 1e-6 to their targets, even if a later pair makes it return
// false. Low-frequency speakers are skipped because their mix does not use m_gain.
bool BEffectSurroundPanner::gainsSettled(int sources, int speakers) noexcept
{
    for (int i = 0; i < sources; ++i)
        for (int j = 0; j < speakers; ++j) {
            if (isLF(j))
                continue;
            if (std::fabs(m_gain[i][j] - m_targets[i].gain[j]) > 1e-6f)
                return false;
            m_gain[i][j] = m_targets[i].gain[j];
        }
    return true;
}

// Renders `frames` frames into the scratch channels in pieces. Each piece is cut into segments at
// the control steps, where delays get new glides and, under modulation, new targets are computed.
void BEffectSurroundPanner::ProcessInt(BProcessData& data, int start, int frames, bool /*replace*/) noexcept
{
    start = std::clamp(start, 0, kBlockFrames);
    frames = std::clamp(frames, 0, kBlockFrames - start);
    // Must come before anything reads gains, read positions or the write index.
    if (m_resetPending) {
        initAfterReset();
        m_resetPending = false;
    }
    const int sources = activeSources();
    const int speakers = activeSpeakers();
    const int ring = ringLength();
    const bool withMod = modulated();

    float* out[kMaxSpeakers] = {};
    for (int j = 0; j < speakers; ++j)
        out[j] = data.ScratchChannel(j) + start;

    // Positions, gains and delay targets once per block, or at every control step while the
    // offsets are modulated.
    if (withMod || !m_targetsValid || m_targetsSources != sources || m_targetsSpeakers != speakers) {
        for (int i = 0; i < sources; ++i)
            computeTargets(i, m_targets[i]);
        // Under modulation the control steps overwrite m_targets, so the next call has to start
        // from the stored offsets again.
        m_targetsValid = !withMod;
        m_targetsSources = sources;
        m_targetsSpeakers = speakers;
    }
    for (int i = 0; i < sources; ++i)
        for (int j = 0; j < speakers; ++j)
            if (m_gain[i][j] == -1.0f)
                m_gain[i][j] = m_targets[i].gain[j];

    // The write index moves while any line takes signal.
    const bool anyLine = (m_state.useSpeakerDelays || m_state.useDopplerEffect) && m_delayMem.IsAllocated();
    // A piece is written into the rings before it is read, so it must be short enough not to
    // overwrite frames still to be heard. airStage is sized for the short piece as well.
    const int pieceMost = anyLine || m_state.useAirAbsorption ? kPieceFrames : kBlockFrames;

    alignas(16) float stage[kBlockFrames];
    // One buffer per source, because the gain matrix needs all filtered sources at the same time.
    alignas(16) float airStage[kMaxSources][kPieceFrames];
    alignas(16) float path[kBlockFrames];
    constexpr int kMaxSteps = kBlockFrames / kControlStepFrames + 2;
    // The extra entry holds the end of the piece, so segStart(s + 1) also works for the last
    // segment.
    int stepAt[kMaxSteps + 1];
    Targets stepTargets[kMaxSteps];
    // Counts the control steps since the start of this call and indexes the modulation buffers
    // through CalcOffset.
    int stepIndex = 0;

    for (int done = 0; done < frames;) {
        const int piece = std::min(frames - done, pieceMost);
        // The base's countdown: a control step wherever it has fallen below 1.
        int steps = 0;
        for (int n = std::max<int>(updateCountdown, 0); n < piece; n += kControlStepFrames)
            stepAt[steps++] = n;
        stepAt[steps] = piece;
        // Frames left until the first step after this piece. If steps were 32 frames apart, a
        // countdown of 10 and a piece of 64 would give steps at 10 and 42, and again 32 - 22 = 10.
        updateCountdown = steps > 0 ? kControlStepFrames - (piece - stepAt[steps - 1]) : updateCountdown - piece;
        const int w0 = m_writeIndex;
        auto ringAt = [w0, ring](int n) { return w0 + n >= ring ? w0 + n - ring : w0 + n; };
        // Segments: [0, stepAt[0]) keeps the targets the piece began with, [stepAt[k], stepAt[k + 1])
        // takes those of step k.
        const bool leading = steps == 0 || stepAt[0] > 0;
        const int segments = steps + (leading ? 1 : 0);
        auto segStart = [&](int s) { return leading ? (s == 0 ? 0 : stepAt[s - 1]) : stepAt[s]; };
        auto segStep = [&](int s) { return leading ? s - 1 : s; }; // -1: no step at its start
        // The first source to reach a speaker overwrites its output and later ones add, which
        // spares clearing the channels.
        bool written[kMaxSpeakers] = {};

        // gainsSettled comes last because it changes m_gain; it should run only when the other two
        // conditions allow the shortcut.
        if (!withMod && !anyLine && gainsSettled(sources, speakers)) {
            // A plain gain matrix: every speaker in one pass over the sources.
            const float* raw[kMaxSources];
            const float* heard[kMaxSources];
            for (int i = 0; i < sources; ++i) {
                raw[i] = srcBuf[i] != nullptr ? srcBuf[i] + start + done : kSilence;
                heard[i] = raw[i];
                if (m_state.useAirAbsorption) {
                    airPass(i, raw[i], airStage[i], piece, m_targets[i]);
                    heard[i] = airStage[i];
                }
            }
            float gains[kMaxSources];
            for (int j = 0; j < speakers; ++j) {
                const bool lf = isLF(j);
                for (int i = 0; i < sources; ++i)
                    gains[i] = lf ? m_state.lfeGain : m_targets[i].gain[j];
                // Low-frequency speakers take the sources before air absorption, the others after
                // it.
                gainMatrixRow(out[j] + done, lf ? raw : heard, gains, sources, piece, false);
            }
            stepIndex += steps;
            done += piece;
            continue;
        }

        for (int i = 0; i < sources; ++i) {
            const Targets& begin = m_targets[i];
            if (withMod) {
                for (int k = 0; k < steps; ++k) {
                    // computeTargets reads the offsets that CalcOffset leaves in the members, so
                    // the pair has to stay in this order for every step.
                    CalcOffset(stepIndex + k);
                    computeTargets(i, stepTargets[k]);
                }
            }
            auto targetsOf = [&](int s) -> const Targets& {
                const int k = segStep(s);
                return k >= 0 && withMod ? stepTargets[k] : begin;
            };
            const float* in = srcBuf[i] != nullptr ? srcBuf[i] + start + done : kSilence;
            DelayLine& dop = m_dopplerLines[i];
            const bool doppler = m_state.useDopplerEffect && dop.buffer != nullptr;
            // The speakers of a source share one ring, so the first line's pointer stands for all
            // of them.
            float* lineRing = m_speakerLines[i][0].buffer;
            const bool lines = m_state.useSpeakerDelays && lineRing != nullptr;

            // The source's own stage, the same for every speaker: air absorption and Doppler (air
            // first when the paths have delay lines, else last).
            const float* x = in;
            if (m_state.useAirAbsorption && lines) {
                for (int s = 0; s < segments; ++s)
                    airPass(i, x + segStart(s), stage + segStart(s), segStart(s + 1) - segStart(s), targetsOf(s));
                x = stage;
            }
            if (doppler) {
                // The whole piece goes in before the first read, as a delay may be shorter than
                // the piece.
                writeRing(dop.buffer, w0, x, piece);
                for (int s = 0; s < segments; ++s) {
                    if (segStep(s) >= 0)
                        dopplerGlide(dop, ringAt(segStart(s)), targetsOf(s).dopplerDelay);
                    readLine(dop, ring, path + segStart(s), segStart(s + 1) - segStart(s));
                }
                // Moved out of path, because the speaker loop below uses path for its own reads
                // while x must stay intact for the next speaker.
                std::memcpy(stage, path, static_cast<std::size_t>(piece) * sizeof(float));
                x = stage;
            }
            if (m_state.useAirAbsorption && !lines) {
                for (int s = 0; s < segments; ++s)
                    airPass(i, x + segStart(s), stage + segStart(s), segStart(s + 1) - segStart(s), targetsOf(s));
                x = stage;
            }
            if (lines)
                writeRing(lineRing, w0, x, piece);

            for (int j = 0; j < speakers; ++j) {
                float* o = out[j] + done;
                if (isLF(j)) {
                    const float gain = m_state.lfeGain;
                    if (!written[j])
                        for (int n = 0; n < piece; ++n)
                            o[n] = in[n] * gain;
                    else
                        for (int n = 0; n < piece; ++n)
                            o[n] += in[n] * gain;
                    written[j] = true;
                    continue;
                }
                DelayLine& line = m_speakerLines[i][j];
                float& g = m_gain[i][j];
                // Unmodulated and settled, a piece is one run: the glides at its control steps
                // would find the line at its target and change nothing.
                bool oneRun = !withMod;
                if (lines && oneRun && steps > 0) {
                    if (line.glideCount >= 1) {
                        oneRun = false;
                    } else {
                        // Tries the glide on a copy, so the real line stays untouched. A count
                        // still at 0 means that the target is within the 10 frames speakerGlide
                        // ignores.
                        DelayLine probe = line;
                        speakerGlide(probe, w0, begin.speakerDelay[j]);
                        oneRun = probe.glideCount == 0;
                    }
                }
                const int runs = oneRun ? 1 : segments;
                for (int s = 0; s < runs; ++s) {
                    const int from = oneRun ? 0 : segStart(s);
                    const int to = oneRun ? piece : segStart(s + 1);
                    const Targets& t = oneRun ? begin : targetsOf(s);
                    const float target = t.gain[j];
                    // Silent only if the gain is 0 and stays there; a gain fading to or from 0
                    // still has to be mixed.
                    const bool silent = g == 0.0f && target == 0.0f;
                    const float* y = x + from;
                    if (lines) {
                        // The distance is taken at the write index of the segment's first frame,
                        // where the read position stands as well.
                        if (!oneRun && segStep(s) >= 0)
                            speakerGlide(line, ringAt(from), t.speakerDelay[j]);
                        if (!silent && std::fabs(g - target) <= 1e-6f) {
                            // A settled gain: read and mix in one pass.
                            g = target;
                            readLine(line, ring, nullptr, to - from, o + from, target, !written[j]);
                            continue;
                        }
                        // A silent speaker's line is read without output, just to move its
                        // position on.
                        readLine(line, ring, silent ? nullptr : path, to - from);
                        y = path;
                    }
                    if (silent) {
                        // The first source must leave zeros even when silent, since the speaker
                        // counts as written afterwards.
                        if (!written[j])
                            std::fill(o + from, o + to, 0.0f);
                    } else {
                        mixGain(o + from, y, to - from, g, target, !written[j]);
                    }
                }
                written[j] = true;
            }
            // The last step's targets become those of the next piece until its first step.
            if (withMod && steps > 0)
                m_targets[i] = stepTargets[steps - 1];
        }
        for (int j = 0; j < speakers; ++j)
            if (!written[j])
                std::fill(out[j] + done, out[j] + done + piece, 0.0f);
        // Moves on only after all sources have written at w0, which keeps the rings in step with
        // each other.
        if (anyLine)
            m_writeIndex = ringAt(piece) % ring;
        stepIndex += steps;
        done += piece;
    }

    // Each "LF" speaker keeps its own crossover state.
    for (int j = 0; j < speakers; ++j)
        if (isLF(j))
            lfePass(out[j], j, frames);

    if (m_tailCounter >= 0 && (m_state.useSpeakerDelays || m_state.useDopplerEffect)) {
        m_tailCounter += frames;
        // One line length after the last signal the rings have nothing left to sound, and
        // GetHasSignal falls back to the base's answer.
        if (m_tailCounter >= m_lineLength)
            m_tailCounter = -1;
    }
}

void BEffectSurroundPanner::Process(BProcessData& data, bool replace)
{
    ProcessInt(data, 0, blockSize, replace);
    SmoothVolumeAndOut(data, blockSize, replace, false);
}

// ---- conversions ----

float BEffectSurroundPanner::NatToUnity_Size(float x)
{
    // The same limits as in UnityToNat_Size, so the two undo each other; a size in this range
    // keeps sizeFactor between 1.0 and 0.2.
    return ParConv::linearToUnity(x, 0.1f, 0.9f);
}
float BEffectSurroundPanner::UnityToNat_Size(float u)
{
    return ParConv::linearFromUnity(u, 0.1f, 0.9f);
}
float BEffectSurroundPanner::NatToUnity_Gain(float x)
{
    // The limits must match those of UnityToNat_Gain for a value to survive the round trip.
    return ParConv::bipolarToUnity(x, -36.0f, 36.0f);
}
float BEffectSurroundPanner::UnityToNat_Gain(float u)
{
    return ParConv::bipolarFromUnity(u, -36.0f, 36.0f);
}
void BEffectSurroundPanner::NatToDisplay_Azi(float x, char* text)
{
    // The natural azimuth counts half turns, so 0.25 is shown as 45.0 degrees.
    ParConv::print(text, "%5.1f", 180.0f * x);
}
float BEffectSurroundPanner::DisplayToNat_Azi(char* text)
{
    // The way back from degrees: a text of 90 gives 0.5.
    return static_cast<float>(ParConv::cleanNumber(text) / 180.0);
}
