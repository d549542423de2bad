/*
 * Renders a plate reverb in pieces of at most m_pieceLimit frames. The averaged input runs through
 * an all-pass chain and a four-section filter into m_inputLine, whose taps give reflections and
 * feed sixteen delay lines. These lines loop through damping filters and a Hadamard mix, and the
 * wet sum passes a pre-delay before it is mixed with the dry signal. setParameter moves smoother
 * lanes, and recomputeLane turns a lane's current value into coefficients or positions. Call
 * onInit before onSetSampleRate; initBuffersAndPointers, reached through onReset, places the line
 * positions for the new lengths.
 */
#include "dsp/PlateReverb.h"

#include "dsp/ApproxUtil.h"

#include "FlushDenormals.h"

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace OV::DSP {

namespace {

// Lengths in samples at 48 kHz; every time is the float nearest n / 48000 s.
constexpr int kLineSamples48[PlateReverb::kLines] = {1015, 1027, 1133, 1200, 1266, 1395, 1483, 1577,
                                                     1655, 1817, 1922, 2037, 2181, 2321, 2447, 2643};
// Polarity of the tap sum fed into each line. It is applied before the Hadamard mix, so the
// injected signal reaches the lines decorrelated.
constexpr float kInjectionSign[PlateReverb::kLines] = {1, -1, 1, 1, -1, 1, -1, -1, -1, 1, -1, -1, 1, 1, -1, 1};
// Each entry serves twice: as an injection tap, where entries m and m + 16 feed line m, and, 5 ms
// later, as a reflection tap.
constexpr int kTapSamples48[PlateReverb::kTaps] = {1496, 1395, 1435, 1706, 2241, 168, 494,  706, 64,   502, 625,
                                                   12,   371,  1,    216,  1441, 1364, 2422, 853, 1222, 1482, 917,
                                                   535,  639,  1669, 1724, 2993, 556,  1132, 2108, 59,  1530};
// One gain per reflection tap, in the order of kTapSamples48. The multichannel path uses the first
// sixteen, the other path all thirty-two.
constexpr float kReflectionGain[PlateReverb::kTaps] = {
    -1.0283f, 1.0507f,  -1.0418f, 0.9833f,  -0.8775f, -1.3643f, -1.2729f, -1.2166f, 1.3947f, 1.2706f, 1.2378f,
    -1.4102f, 1.3066f,  1.4135f,  -1.3504f, 1.0404f,  -1.0575f, -0.8443f, -1.1791f, -1.0901f, -1.0313f, -1.1631f,
    -1.2617f, -1.2342f, 0.9911f,  0.9796f,  -0.7477f, -1.256f,  -1.111f,  0.9026f,  -1.3962f, -1.0208f};
constexpr float kReflectionScale = 0.8912509f; // -1 dB
constexpr float kWetScale = 0.04216965f;       // -27.5 dB
constexpr float kDryScale = 0.5011872f;        // -6 dB
constexpr float kQuarterPi = 0.785398163397448f;
constexpr float kHalfPi = 1.57079632679490f;

float timeOf(int samples48) { return static_cast<float>(samples48 / 48000.0); }

// Limits v to 0..1. A not-a-number fails the first comparison, so it takes the 0 branch.
float unit(float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; } // not-a-number reads as 0

typedef float v4sf __attribute__((vector_size(16)));
typedef int v4si __attribute__((vector_size(16)));
typedef float v8sf __attribute__((vector_size(32)));
typedef int v8si __attribute__((vector_size(32)));

// Maps a lane count to its vector type, so that renderPiece is written once for both widths.
template <int W>
struct Lanes;
template <>
struct Lanes<4> {
    using V = v4sf;
};
template <>
struct Lanes<8> {
    using V = v8sf;
};

// Forced inlining is needed for more than speed: renderPiece has no target attribute of its own
// and becomes AVX2 code only by being inlined into renderPieceWide.
#define PR_INLINE inline __attribute__((always_inline))

// Lane shuffles by constant indices (GCC and Clang spell them differently); indices past the
// lane count pick from the second operand.
#if defined(__clang__)
#define PR_SHUFFLE4(a, b, i0, i1, i2, i3) __builtin_shufflevector(a, b, i0, i1, i2, i3)
#define PR_PERMUTE8(a, i0, i1, i2, i3, i4, i5, i6, i7) __builtin_shufflevector(a, a, i0, i1, i2, i3, i4, i5, i6, i7)
#else
#define PR_SHUFFLE4(a, b, i0, i1, i2, i3) __builtin_shuffle(a, b, v4si{i0, i1, i2, i3})
#define PR_PERMUTE8(a, i0, i1, i2, i3, i4, i5, i6, i7) __builtin_shuffle(a, v8si{i0, i1, i2, i3, i4, i5, i6, i7})
#endif
#define PR_PERMUTE4(a, i0, i1, i2, i3) PR_SHUFFLE4(a, a, i0, i1, i2, i3)

// The copy puts no alignment demand on p, which matters because taps and line outputs start at
// arbitrary samples of their rings.
PR_INLINE v4sf load4(const float* p)
{
    v4sf v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
PR_INLINE void store4(float* p, v4sf v) { __builtin_memcpy(p, &v, sizeof v); }

// dst[c·dstStride + r] = row r [c] for the 4 × 4 block of rows r0 to r3.
PR_INLINE void transpose4(const float* r0, const float* r1, const float* r2, const float* r3, float* dst,
                          int dstStride)
{
    const v4sf a = load4(r0), b = load4(r1), c = load4(r2), d = load4(r3);
    // Interleaves pairs first: t0 is a0 b0 a1 b1 and t2 is c0 d0 c1 d1, so the first stored row
    // becomes a0 b0 c0 d0.
    const v4sf t0 = PR_SHUFFLE4(a, b, 0, 4, 1, 5), t1 = PR_SHUFFLE4(a, b, 2, 6, 3, 7);
    const v4sf t2 = PR_SHUFFLE4(c, d, 0, 4, 1, 5), t3 = PR_SHUFFLE4(c, d, 2, 6, 3, 7);
    store4(dst, PR_SHUFFLE4(t0, t2, 0, 1, 4, 5));
    store4(dst + dstStride, PR_SHUFFLE4(t0, t2, 2, 3, 6, 7));
    store4(dst + 2 * dstStride, PR_SHUFFLE4(t1, t3, 0, 1, 4, 5));
    store4(dst + 3 * dstStride, PR_SHUFFLE4(t1, t3, 2, 3, 6, 7));
}

PR_INLINE void transpose4(const float* src, int srcStride, float* dst, int dstStride)
{
    transpose4(src, src + srcStride, src + 2 * srcStride, src + 3 * srcStride, dst, dstStride);
}

// n samples from src into a ring of cap samples at pos; a ring with a mirror (cap + kBlock
// samples) also gets its first kBlock samples copied behind the end.
PR_INLINE void writeRing(float* ring, int cap, int pos, const float* src, int n, bool mirror)
{
    // Splits the write at the end of the ring. It can wrap only once, so n must not exceed cap.
    // With cap 100, pos 97 and n 5, three samples go to 97..99 and two to 0..1.
    const int first = std::min(n, cap - pos);
    std::memcpy(ring + pos, src, sizeof(float) * static_cast<std::size_t>(first));
    if (first < n)
        std::memcpy(ring, src + first, sizeof(float) * static_cast<std::size_t>(n - first));
    if (!mirror)
        return;
    // Keeps ring[cap + i] equal to ring[i] for every i below kBlock, which lets readers take a
    // whole piece from any position without wrapping. With kBlock 8, cap 100 and a write at 6..10,
    // only samples 6 and 7 are copied, to 106 and 107.
    if (pos < PlateReverb::kBlock) {
        const int end = std::min(pos + first, PlateReverb::kBlock);
        std::memcpy(ring + cap + pos, ring + pos, sizeof(float) * static_cast<std::size_t>(end - pos));
    }
    // The wrapped part starts at index 0, so it lies in the mirrored range and has to be copied as
    // well.
    if (first < n) {
        const int end = std::min(n - first, PlateReverb::kBlock);
        std::memcpy(ring + cap, ring, sizeof(float) * static_cast<std::size_t>(end));
    }
}

// Reads from a ring without a mirror, in two parts where the piece crosses the end. The pre-delay
// uses it.
PR_INLINE void readRing(const float* ring, int cap, int pos, float* dst, int n)
{
    const int first = std::min(n, cap - pos);
    std::memcpy(dst, ring + pos, sizeof(float) * static_cast<std::size_t>(first));
    if (first < n)
        std::memcpy(dst + first, ring, sizeof(float) * static_cast<std::size_t>(n - first));
}

// Subtracts cap at most once, so pos must lie inside the ring and n must not exceed cap.
PR_INLINE int advance(int pos, int n, int cap)
{
    pos += n;
    return pos >= cap ? pos - cap : pos;
}

// The first-order shelf of gains gL (0 Hz) and gH (half the rate), its quarter-rate point moved by
// the all-pass substitution of coefficient t (the input sections; shelf4 is the decay filters').
// Returns b0, b1, a1.
struct FirstOrder {
    // Coefficients of y = b0·x + b1·x1 − a1·y1; the feedback coefficient is subtracted.
    float b0, b1, a1;
};
FirstOrder shelf(float gL, float gL2, float gH, float t)
{
    // gL2 must be the square of gL. With t = 0 the gain is gL at 0 Hz, gH at half the rate and
    // their geometric mean at a quarter of it. For gL 1 and gH 4, q is 5/3, a is 1/3 and the
    // result is b0 = 2, b1 = −2/3, a1 = 1/3, which gives 1 at 0 Hz and 4 at the top.
    const float gH2 = gH * gH;
    const float root = std::sqrt(gL * gH);
    // This is (gL − gH)², so it is 0 for equal gains. a then stays 0, the pole and zero cancel,
    // and the section is a plain gain of gL.
    const float den = gL2 + gH2 - 2.0f * (root * root);
    float a = 0.0f;
    if (den != 0.0f) {
        const float q = (gH2 - gL2) / den;
        // The sign picks the smaller of the two roots of a² − 2qa + 1. Their product is 1, so this
        // is the one inside the unit circle and the pole stays stable.
        const float sg = q < 0.0f ? -1.0f : 1.0f;
        // |q| >= 1 up to rounding; the magnitude keeps a rounding below 1 from a square root of
        // a negative number.
        a = q - sg * std::sqrt(std::fabs(q * q - 1.0f));
    }
    const float beta0 = ((gL + gH) + (gL - gH) * a) / 2.0f;
    const float beta1 = ((gL + gH) * a + (gL - gH)) / 2.0f;
    // Applies the substitution to numerator and denominator, then scales so that the leading
    // denominator coefficient is 1 again.
    const float nrm = 1.0f / (1.0f + t * a);
    return {(beta0 + t * beta1) * nrm, (t * beta0 + beta1) * nrm, (t + a) * nrm};
}

// Lets a caller turn the AVX2 kernel off even where the processor has it. Relaxed access is enough
// because the flag guards no other data.
std::atomic<bool> g_allowWide{true};

bool detectWide() noexcept
{
    // Runs during static initialisation, possibly before the compiler's runtime has filled in its
    // processor data, hence the explicit initialisation before the query.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
// Read once at load time; the audio thread only reads it.
const bool kWideAvailable = detectWide();

} // namespace

bool PlateReverb::usesWideKernel() noexcept { return kWideAvailable && g_allowWide.load(std::memory_order_relaxed); }

void PlateReverb::allowWideKernel(bool allow) noexcept { g_allowWide.store(allow, std::memory_order_relaxed); }

// ---- construction and life cycle --------------------------------------------------------------

PlateReverb::PlateReverb()
{
    m_smoother = AB::SmoothingToolbox<7>{};
    m_rtLow = m_rtHigh = m_rtMid = 0.0f;
    m_fLow = 1000.0f;
    m_fHigh = 10000.0f;
    // The lengths come first, because initBuffersAndPointers derives the read and write positions
    // from them.
    computeDelaysInSamples();
    initBuffersAndPointers();
    setNumInputChannels(2);
    setNumOutputChannels(2);
}

bool PlateReverb::onInit()
{
    m_smoother = AB::SmoothingToolbox<7>{};
    // Stands at 1 until onSetSampleRate stores the real reciprocal. The damping filters that
    // onReset designs below use it, so a rate must be set after onInit for them to be right.
    m_rcpSampleRate = 1.0f;
    m_smoother.targets[0] = 0.0f;
    m_smoother.targets[1] = 0.5f;
    m_smoother.targets[2] = 0.1f;
    m_smoother.targets[3] = 0.5f;
    m_smoother.targets[4] = 0.5f;
    m_preDelayValue = 0.0f;
    m_decayValue = 0.5f;
    m_mixValue = 0.1f;
    m_hiDampValue = 0.5f;
    m_lowShelfValue = 0.5f;
    m_widthValue = 1.0f;
    // From here to the shelf gains, these are the results of updateDecay, updateLowShelf and
    // updateHiDamp with their lanes at 0.5, written out: 556 + 6400 · 0.5 = 3756, for example. If
    // one of those formulas changes, these numbers must change with it.
    m_rtLow = 3756.0f;
    m_rtHigh = 708.0f;
    m_rtMid = 2503.5f;
    m_fLow = 1346.5f;
    m_fHigh = 8425.5f;
    m_highShelf1.shelf = std::pow(10.0f, 0.075f);
    m_highShelf2.shelf = std::pow(10.0f, -0.1f);
    m_lowShelf.shelf = std::pow(10.0f, -0.578125f);
    // Width 1, while the width lane itself starts at 0.
    const float angles[4] = {0.0f, 0.0f, kHalfPi, kHalfPi};
    APPROXUTIL::sin_rx5(angles, m_panSin);
    APPROXUTIL::cos_rx5(angles, m_panCos);
    setParameter(kMix, 0.1f);
    onReset();
    // Starts every lane at its target, so that the first frames do not ramp up from the cleared
    // state.
    for (int i = 0; i < AB::SmoothingToolbox<7>::kLanes; ++i)
        m_smoother.current[i] = m_smoother.targets[i];
    m_smoother.startFlag = true;
    m_smoother.state = AB::SmoothingToolbox<7>::kWaiting;
    m_initialised = true;
    return true;
}

bool PlateReverb::onSetSampleRate(float sampleRate, int controlPeriod)
{
    // The negated comparison also rejects a not-a-number. A refused call returns before anything
    // is changed.
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate) || controlPeriod < 1)
        return false;
    m_sampleRate = sampleRate;
    m_rcpSampleRate = 1.0f / sampleRate;
    m_smoother.setRampTime(0.02f, sampleRate, controlPeriod);
    setSampleRateDependentThings();
    return true;
}

void PlateReverb::setSampleRateDependentThings()
{
    // Order matters here. The tap and line lengths come first, and the pre-delay write position
    // must stand before setParameter(kPreDelay) places the read position relative to it.
    computeDelaysInSamples();
    m_preDelayWrite = kPreDelayCapacity - 1;
    // 7500 Hz, or below 15 kHz 0.45 of the rate: past half the rate the section's pole leaves the
    // unit circle.
    const float t = std::tan(std::min(m_rcpSampleRate * 47123.890625f * 0.5f, 0.45f * 3.14159265f));
    // First-order low-pass by the bilinear transform, with b0 factored out into the gain; its zero
    // coefficient is 1. At 48 kHz t is about 0.5345, which gives gain 0.348 and pole −0.303, and
    // 0.348 · 2 / (1 − 0.303) is 1 at 0 Hz.
    m_lowPass.gain = 1.0f / (1.0f / t + 1.0f);
    m_lowPass.zero = m_lowPass.gain / m_lowPass.gain;
    m_lowPass.pole = -(1.0f / t - 1.0f) / (1.0f / t + 1.0f);
    updateCascade();
    // Setting the stored values again redoes every design that depends on the rate. Width and mix
    // are left out because neither depends on it.
    setParameter(kPreDelay, m_preDelayValue);
    setParameter(kDecay, m_decayValue);
    setParameter(kLowShelf, m_lowShelfValue);
    setParameter(kHiDamp, m_hiDampValue);
    m_inputWrite = 0;
    for (int j = 0; j < kTaps; ++j) {
        // The write position is 0, so a tap of length d reads d + 1 samples back. Even a tap of 0
        // therefore reads a sample that is already written.
        m_injectionRead[j] = kInputCapacity - 1 - m_tapLength[j];
        m_reflectionRead[j] = kInputCapacity - 1 - m_tapLength2[j];
    }
    // The states belong to the old coefficients and rate, so the filters restart from silence.
    clearFilterStates();
}

void PlateReverb::computeDelaysInSamples()
{
    // A tap never reaches back past the ring less one piece (a piece reads its taps after writing
    // all its input): only above 352.8 kHz does this shorten a tap.
    constexpr int kLongestTap = kInputCapacity - kBlock - 1;
    // Sets the reflections 5 ms behind the injections, which is 240 samples at 48 kHz.
    const int extra = static_cast<int>(0.005f * m_sampleRate);
    for (int j = 0; j < kTaps; ++j) {
        const int d = static_cast<int>(timeOf(kTapSamples48[j]) * m_sampleRate);
        m_tapLength[j] = std::min(d, kLongestTap);
        m_tapLength2[j] = std::min(d + extra, kLongestTap);
    }
    // The length keeps its fraction here. The damping design uses the exact value, while lineDelay
    // truncates it for the ring positions.
    for (int m = 0; m < kLines; ++m)
        m_lineLength[m] = timeOf(kLineSamples48[m]) * m_sampleRate;
    // Depends on the line lengths just computed, so it has to come after them.
    m_pieceLimit = pieceLimit();
}

int PlateReverb::lineDelay(int m) const noexcept
{
    // At least 2, so that a piece may read a line before writing it; at most the ring.
    const float l = std::min(m_lineLength[m], static_cast<float>(kLineCapacity));
    return std::max(2, static_cast<int>(l));
}

int PlateReverb::pieceLimit() const noexcept
{
    // A line's write position runs lineDelay − 1 ahead of its read position, so a longer piece
    // would overwrite samples it has yet to read. At 1 kHz the first line is 21 samples long and a
    // piece has at most 20 frames. As lineDelay is at least 2, the result is at least 1 if kBlock
    // is, and the render loop keeps advancing.
    int shortest = kLineCapacity;
    for (int m = 0; m < kLines; ++m)
        shortest = std::min(shortest, lineDelay(m));
    return std::min(kBlock, shortest - 1);
}

void PlateReverb::initBuffersAndPointers()
{
    std::memset(m_inputLine, 0, sizeof m_inputLine);
    std::memset(m_lines, 0, sizeof m_lines);
    for (int m = 0; m < kLines; ++m) {
        m_lineOut[m] = 0.0f;
        m_lineRead[m] = 0;
        // Sets the loop length. With a delay of 1015, reading starts at 0 and writing at 1014; a
        // sample fed in at frame 0 is read at frame 1014 and, through the one-frame hold in
        // renderPiece, filtered at frame 1015.
        m_lineWrite[m] = lineDelay(m) - 1;
    }
    // Goes only up to m_numPreDelay, because the heap entries past it are null.
    for (std::size_t i = 0; i < m_numPreDelay; ++i)
        std::fill(m_preDelayBuffer[i], m_preDelayBuffer[i] + kPreDelayCapacity, 0.0f);
    m_inputWrite = 0;
    for (int j = 0; j < kTaps; ++j) {
        m_injectionRead[j] = kInputCapacity - 1 - m_tapLength[j];
        m_reflectionRead[j] = kInputCapacity - 1 - m_tapLength2[j];
    }
    for (int m = 0; m < kLines; ++m) {
        m_b0[m] = 1.0f;
        m_b1[m] = m_b2[m] = m_a1[m] = m_a2[m] = 0.0f;
    }
    // Replaces the pass-through coefficients above with the design for the present decay times and
    // corners.
    generateDampingFiltersForAllDelays();
    updatePreDelayRead();
}

void PlateReverb::clearFilterStates()
{
    // Clears what the recursive filters carry from piece to piece: the input cascade, the all-pass
    // chain and the damping filters. The delay rings are left to initBuffersAndPointers.
    for (int i = 0; i < 4; ++i)
        m_cascadePrevIn[i] = m_cascadePrevOut[i] = 0.0f;
    std::fill(std::begin(m_allpass), std::end(m_allpass), 0.0f);
    for (int m = 0; m < kLines; ++m)
        m_x1[m] = m_x2[m] = m_y1[m] = m_y2[m] = 0.0f;
}

void PlateReverb::onReset()
{
    initBuffersAndPointers();
    clearFilterStates();
}

void PlateReverb::onResume()
{
    // From here setParameter lets a changed lane ramp; while suspended it jumps to the target at
    // once.
    m_suspended = false;
    m_outputActive = true;
}

void PlateReverb::onSuspend()
{
    // Also stops the tail counter, so countTail does nothing until a new tail is started.
    m_outputActive = false;
    m_tailStopped = true;
    m_suspended = true;
}

void PlateReverb::switchToAudioTailProcessingMode()
{
    m_outputActive = true;
    m_tailStopped = false;
    // The tail lasts as long as the low-band decay time plus the pre-delay, both in milliseconds.
    // With decay 0.5 and no pre-delay that is 3756 ms, about 180288 frames at 48 kHz.
    const float ms = 556.0f + 6400.0f * m_smoother.current[1] + m_smoother.current[0];
    // The cap lies below the largest 32-bit integer, so the conversion from float stays defined at
    // extreme rates.
    m_tailLeft = static_cast<std::int32_t>(std::min(ms * 0.001f * m_sampleRate, 2.0e9f));
}

bool PlateReverb::setNumInputChannels(unsigned count)
{
    m_numInputChannels = count;
    // Keeps enough pre-delay buffers for the outputs even when there are fewer inputs. More than
    // two channels may allocate or free heap memory.
    resizePreDelay(std::max<std::size_t>(count, std::min<unsigned>(m_numOutputChannels, kMaxOutputs)));
    return true;
}

bool PlateReverb::setNumOutputChannels(unsigned count)
{
    m_numOutputChannels = count;
    const std::size_t served = std::min<unsigned>(count, kMaxOutputs);
    // Only grows the set. Buffers left over from a larger output count stay until the input count
    // is next set.
    if (m_numPreDelay < served)
        resizePreDelay(served);
    return true;
}

void PlateReverb::resizePreDelay(std::size_t count)
{
    count = std::min<std::size_t>(count, kMaxOutputs);
    for (std::size_t i = 0; i < kMaxOutputs; ++i) {
        // The first two buffers live inside the object and their pointers are never null. An
        // unused one is cleared, so that it starts silent if it is taken up again.
        if (i < 2) {
            m_preDelayBuffer[i] = m_preDelayInline[i];
            if (i >= count)
                std::fill(m_preDelayInline[i], m_preDelayInline[i] + kPreDelayCapacity, 0.0f);
            continue;
        }
        std::vector<float>& heap = m_preDelayHeap[i - 2];
        if (i < count) {
            // New samples start at 0, while a buffer that already has its full size keeps its
            // sound.
            heap.resize(kPreDelayCapacity, 0.0f);
        } else {
            heap.clear();
            heap.shrink_to_fit();
        }
        m_preDelayBuffer[i] = i < count ? heap.data() : nullptr;
    }
    m_numPreDelay = count;
}

void PlateReverb::clone(const IDSPCore4Tessora* other)
{
    // A null pointer or another type fails the cast and leaves this object as it was.
    const auto* from = dynamic_cast<const PlateReverb*>(other);
    if (from == nullptr || from == this)
        return;
    // These lanes ramp to the other object's targets. The mix below is copied at once, with its
    // ramp stopped. Delay contents and filter states are not copied.
    for (int lane : {0, 1, 3, 4, 5})
        m_smoother.setTarget(lane, from->m_smoother.targets[lane]);
    m_smoother.targets[2] = from->m_smoother.targets[2];
    m_smoother.current[2] = from->m_smoother.current[2];
    m_smoother.increments[2] = 0.0f;
    m_preDelayValue = from->m_preDelayValue;
    m_decayValue = from->m_decayValue;
    m_mixValue = from->m_mixValue;
    m_hiDampValue = from->m_hiDampValue;
    m_lowShelfValue = from->m_lowShelfValue;
    m_widthValue = from->m_widthValue;
    m_wetLevel = from->m_wetLevel;
}

// ---- parameters --------------------------------------------------------------------------------

void PlateReverb::setParameter(unsigned index, float value)
{
    // The lanes get the limited value, while the members keep the value as given, so getParameter
    // returns what was set even when it lies outside 0..1.
    const float u = unit(value);
    int lane = -1;
    switch (index) {
    case kPreDelay:
        m_preDelayValue = value;
        // The lane holds milliseconds, so 0.4 becomes 100.
        m_smoother.setTarget(lane = 0, 250.0f * u);
        break;
    case kDecay:
        m_decayValue = value;
        m_smoother.setTarget(lane = 1, u);
        break;
    case kMix:
        m_mixValue = value;
        m_smoother.setTarget(lane = 2, u);
        break;
    case kWetLevel:
        // Neither limited to 0..1 nor ramped: it takes effect with the next rendered piece.
        // Infinities and not-a-numbers become 0, so that they cannot reach the output gain.
        m_wetLevel = std::isfinite(value) ? value : 0.0f;
        break;
    case kLowShelf:
        m_lowShelfValue = value;
        // The lane runs against the parameter, so updateLowShelf sees 1 when the value is 0. The
        // high damping lane below is reversed in the same way.
        m_smoother.setTarget(lane = 3, 1.0f - u);
        break;
    case kHiDamp:
        m_hiDampValue = value;
        m_smoother.setTarget(lane = 4, 1.0f - u);
        break;
    case kWidth:
        m_widthValue = value;
        m_smoother.setTarget(lane = 5, u);
        break;
    default: break;
    }
    if (!m_suspended) {
        // Running: the derived values start from where the ramp stands; the ramp moves them on.
        if (lane == 0 || lane == 1 || lane == 3 || lane == 4)
            recomputeLane(lane);
        return;
    }
    // Suspended: every lane at its target at once, and whatever the snap moved follows it now
    // (not at the next rate change), so a value set while suspended sounds from the first frame.
    constexpr int kLanes = AB::SmoothingToolbox<7>::kLanes;
    // The old positions show which other lanes the snap moved, so that only those and the lane
    // just set are recomputed.
    float before[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        before[i] = m_smoother.current[i];
        m_smoother.current[i] = m_smoother.targets[i];
        m_smoother.increments[i] = 0.0f;
    }
    m_smoother.startFlag = true;
    m_smoother.state = AB::SmoothingToolbox<7>::kWaiting;
    for (int l : {1, 3, 4, 0, 5})
        if (l == lane || before[l] != m_smoother.current[l])
            recomputeLane(l);
}

float PlateReverb::getParameter(unsigned index) const
{
    switch (index) {
    case kPreDelay: return m_preDelayValue;
    case kDecay: return m_decayValue;
    case kMix: return m_mixValue;
    case kLowShelf: return m_lowShelfValue;
    case kHiDamp: return m_hiDampValue;
    case kWidth: return m_widthValue;
    default: return 0.0f; // WetLevel (8) is write-only
    }
}

void PlateReverb::recomputeLane(int lane)
{
    // Mix has no case because the output stage reads its lane directly.
    switch (lane) {
    case 0: updatePreDelayRead(); break;
    case 1: updateDecay(); break;
    case 3: updateLowShelf(); break;
    case 4: updateHiDamp(); break;
    case 5: updatePanGains(); break;
    default: break;
    }
}

void PlateReverb::updatePreDelayRead()
{
    // At most the ring less one piece, so that a piece's reads never meet its own writes.
    const float samples = std::max(1.0f, m_smoother.current[0] / 1000.0f * m_sampleRate);
    const int n = static_cast<int>(std::min(samples, static_cast<float>(kPreDelayCapacity - kBlock)));
    // The write position less n can be negative, and so can its remainder, hence the added
    // capacity and the second remainder. With the write position at 10 and n = 48, the result is
    // the capacity less 38.
    m_preDelayRead = ((m_preDelayWrite - n) % kPreDelayCapacity + kPreDelayCapacity) % kPreDelayCapacity;
}

void PlateReverb::updateDecay()
{
    // Decay 0 gives 556, 173 and 1007 ms for the low, high and middle bands, and decay 1 gives
    // 6956, 1243 and 4000 ms. Over the same range the low corner falls from 1725 to 968 Hz, and
    // the first high shelf's top gain from 3 dB to 0 dB.
    const float d = m_smoother.current[1];
    m_rtLow = 556.0f + 6400.0f * d;
    m_rtHigh = 173.0f + 1070.0f * d;
    m_rtMid = 1007.0f + 2993.0f * d;
    m_fLow = 968.0f + 757.0f * (1.0f - d);
    m_highShelf1.shelf = std::pow(10.0f, 3.0f * (1.0f - d) / 20.0f);
    computeHighShelf1FilterCoeffs();
    generateDampingFiltersForAllDelays();
}

void PlateReverb::updateLowShelf()
{
    // A lane value of 1 gives +5.625 dB and 0 gives −28.75 dB, which matches UnityToDisp once the
    // reversed lane is taken into account.
    m_lowShelf.shelf = std::pow(10.0f, (34.375f * m_smoother.current[3] - 28.75f) / 20.0f);
    computeLowShelfFilterCoeffs();
}

void PlateReverb::updateHiDamp()
{
    // h is 1 for no damping: corner 10851 Hz and shelf 0 dB. At full damping h is 0, which gives
    // 6000 Hz and −4 dB.
    const float h = m_smoother.current[4];
    m_fHigh = 4851.0f * h + 6000.0f;
    m_highShelf2.shelf = std::pow(10.0f, (4.0f * h - 4.0f) / 20.0f);
    computeHighShelf2FilterCoeffs();
    generateDampingFiltersForAllDelays();
}

void PlateReverb::updatePanGains()
{
    const float w = m_smoother.current[5];
    // Angle 0 puts a lane fully in the first output and half pi fully in the second. Width 0 puts
    // all four at a quarter pi, so both outputs match; 0.5 gives 0, pi/8, 3pi/8 and pi/2. The
    // limits stop the outer lanes from passing the ends above width 0.5.
    const float angles[4] = {std::max(0.0f, (1.0f - 2.0f * w) * kQuarterPi), (1.0f - w) * kQuarterPi,
                             (1.0f + w) * kQuarterPi, std::min(kHalfPi, (1.0f + 2.0f * w) * kQuarterPi)};
    APPROXUTIL::sin_rx5(angles, m_panSin);
    APPROXUTIL::cos_rx5(angles, m_panCos);
}

// ---- filter designs -----------------------------------------------------------------------------

namespace {

// The all-pass substitution coefficient for the input sections (library sine).
float inputSubstitution(float f, float rate)
{
    // The result is 0 when f is half the rate, which leaves the shelf unmoved; 1000 Hz at 48 kHz
    // gives about −0.937. The damping design uses 2f / rate instead, so the two coefficients are
    // not interchangeable.
    const float w = kHalfPi * std::min(f / rate, 1.0f);
    return std::sin(w - kQuarterPi) / std::sin(w + kQuarterPi);
}

void setSection(float gL, float gL2, float gH, float f, float rate, float& gain, float& zero, float& pole)
{
    // Takes b0 out as the section's gain, so that all four sections share one multiplication by
    // m_combinedGain and keep a leading coefficient of 1. A b0 of 0 would make the division
    // undefined, so the zero is then 0.
    const FirstOrder s = shelf(gL, gL2, gH, inputSubstitution(f, rate));
    gain = s.b0;
    zero = s.b0 != 0.0f ? s.b1 / s.b0 : 0.0f;
    pole = s.a1;
}

} // namespace

void PlateReverb::computeHighShelf1FilterCoeffs()
{
    // The 0 Hz gain is fixed at about 4.4 dB, passed with its square; only the gain at the top
    // follows the decay.
    setSection(1.6595869f, 2.7542286f, m_highShelf1.shelf, 1000.0f, m_sampleRate, m_highShelf1.gain, m_highShelf1.zero,
               m_highShelf1.pole);
    updateCascade();
}

void PlateReverb::computeLowShelfFilterCoeffs()
{
    const float g = m_lowShelf.shelf;
    // The low end takes the shelf gain and the top stays at 1.
    setSection(g, g * g, 1.0f, 160.0f, m_sampleRate, m_lowShelf.gain, m_lowShelf.zero, m_lowShelf.pole);
    updateCascade();
}

void PlateReverb::computeHighShelf2FilterCoeffs()
{
    setSection(1.0f, 1.0f, m_highShelf2.shelf, 5600.0f, m_sampleRate, m_highShelf2.gain, m_highShelf2.zero,
               m_highShelf2.pole);
    updateCascade();
}

void PlateReverb::updateCascade()
{
    m_combinedGain = m_highShelf1.gain * m_lowShelf.gain * m_lowPass.gain * m_highShelf2.gain;
    // Signal enters the pipeline in lane 3 and leaves from lane 0, so the array lists the sections
    // from last to first: the first high shelf runs first and the second runs last.
    const Section* order[4] = {&m_highShelf2, &m_lowPass, &m_lowShelf, &m_highShelf1};
    for (int i = 0; i < 4; ++i) {
        m_cascadeZero[i] = order[i]->zero;
        m_cascadePole[i] = order[i]->pole;
    }
}

namespace {

PR_INLINE v4sf splat(float v) { return v4sf{v, v, v, v}; }
// Picks bit by bit, so each mask lane must be all ones or all zeros, as a vector comparison gives.
PR_INLINE v4sf select(v4si mask, v4sf a, v4sf b) { return (v4sf)(((v4si)a & mask) | ((v4si)b & ~mask)); }

// APPROXUTIL::powe_0p02prec on four lanes, operation for operation.
PR_INLINE v4sf powe4(v4sf x)
{
    // Changes to base 2 and limits the exponent to the normal float range. The bound is the second
    // operand of the maximum, which SSE returns when the first is not-a-number.
    const v4sf y = (v4sf)_mm_min_ps(_mm_max_ps((__m128)(splat(1.44269f) * x), (__m128)splat(-126.0f)),
                                    (__m128)splat(127.0f));
    // Adding 1.5 · 2^23 leaves no bits for a fraction, so subtracting it again yields y rounded to
    // the nearest integer. A compiler allowed to reorder float arithmetic would break this.
    const v4sf n = (y + splat(12582912.0f)) - splat(12582912.0f);
    const v4sf f = y - n;
    // Builds 2^n directly in the exponent bits, and the polynomial supplies 2^f for f within ±0.5.
    // For x = −1, n is −1 and f about −0.443, so 0.5 · 0.7358 gives 0.3679.
    const v4si bits = (__builtin_convertvector(n, v4si) + 127) << 23;
    return (v4sf)bits * (splat(1.0f) + f * (splat(0.693f) + f * (splat(0.242f) + f * splat(0.056f))));
}

// The decay filters' shelf on four lanes: as shelf, but a flat shelf (den 0) divides by 1.
PR_INLINE void shelf4(v4sf gL, v4sf gL2, v4sf gH, float tScalar, v4sf& b0, v4sf& b1, v4sf& a1)
{
    const v4sf t = splat(tScalar), one = splat(1.0f), two = splat(2.0f);
    const v4sf gH2 = gH * gH;
    const v4sf root = (v4sf)_mm_sqrt_ps((__m128)(gL * gH));
    const v4sf den = gL2 + gH2 - two * (root * root);
    // Marks the lanes with equal gains. They divide by 1 to avoid 0/0, and the select below then
    // sets their a to 0.
    const v4si flat = den == splat(0.0f);
    const v4sf q = (gH2 - gL2) / select(flat, one, den);
    const v4sf sg = select(q < splat(0.0f), splat(-1.0f), one);
    // Clears the sign bit, which is the absolute value, for the same reason as in shelf.
    const v4si magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    const v4sf r = (v4sf)_mm_sqrt_ps((__m128)(v4sf)((v4si)(q * q - one) & magnitude));
    const v4sf a = select(flat, splat(0.0f), q - sg * r);
    const v4sf beta0 = ((gL + gH) + (gL - gH) * a) / two;
    const v4sf beta1 = ((gL + gH) * a + (gL - gH)) / two;
    const v4sf nrm = one / (one + t * a);
    b0 = (beta0 + t * beta1) * nrm;
    b1 = (t * beta0 + beta1) * nrm;
    a1 = (t + a) * nrm;
}

} // namespace

// Four lines at a time; each lane computes what the shelf design gives for its line.
void PlateReverb::generateDampingFiltersForAllDelays()
{
    using namespace APPROXUTIL;
    const auto substitution = [this](float f) {
        // The factor 2 makes the coefficient 0 at a quarter of the rate, the point where shelf
        // gives the geometric mean of its two gains.
        const float w = kHalfPi * std::min(2.0f * f / m_sampleRate, 1.0f);
        return sin_rx5(w - kQuarterPi) / sin_rx5(w + kQuarterPi);
    };
    const float tA = substitution(m_fLow);
    const float tB = substitution(m_fHigh);
    // −6.9077554 is the natural logarithm of 0.001, or −60 dB, and the 1000 matches decay times in
    // milliseconds. A 1015-sample line at 48 kHz lasts 21.15 ms, so with a decay time of 2503.5 ms
    // its gain per pass is about 0.943.
    const v4sf perSample = splat(-6.9077554f * 1000.0f * m_rcpSampleRate);
    const v4sf rtLow = splat(m_rtLow), rtHigh = splat(m_rtHigh), rtMid = splat(m_rtMid), one = splat(1.0f);
    for (int m = 0; m < kLines; m += 4) {
        const v4sf l = load4(m_lineLength + m) * perSample;
        const v4sf gLow = powe4(l / rtLow);
        const v4sf gHigh = powe4(l / rtHigh);
        const v4sf gMid = powe4(l / rtMid);
        v4sf b0A, b1A, a1A, b0B, b1B, a1B;
        // Two shelves in series make three bands: the first goes from gLow to gMid, the second
        // from 1 to gHigh / gMid, so the product ends at gHigh.
        shelf4(gLow, gLow * gLow, gMid, tA, b0A, b1A, a1A);
        shelf4(one, one, gHigh / gMid, tB, b0B, b1B, a1B);
        // Multiplies the two first-order sections out into one second-order filter per line.
        store4(m_b0 + m, b0A * b0B);
        store4(m_b1 + m, b0A * b1B + b0B * b1A);
        store4(m_b2 + m, b1A * b1B);
        store4(m_a1 + m, a1A + a1B);
        store4(m_a2 + m, a1A * a1B);
    }
}

// ---- display conversions ------------------------------------------------------------------------

float PlateReverb::UnityToDisp(eParameters index, float value)
{
    // Results are in milliseconds for pre-delay and decay (the low-band time), percent for mix and
    // width, decibels for the low shelf and hertz for high damping. Values are not limited; any
    // other index gives −1.
    switch (index) {
    case kPreDelay: return 250.0f * value;
    case kDecay: return 556.0f + 6400.0f * value;
    case kMix:
    case kWidth: return 100.0f * value;
    case kLowShelf: return 5.625f - 34.375f * value;
    case kHiDamp: return 10851.0f - 4851.0f * value;
    default: return -1.0f;
    }
}

// Inverts UnityToDisp for the parameters and also accepts derived quantities. The three decay
// times return the decay value, but kFlow and kHighShelf1Gain return 1 less the decay, and kFhigh
// and kHighShelf2Gain return 1 less the high damping value. The shelf gains are linear and must be
// above 0 for the logarithm.
float PlateReverb::DispToUnity(eParameters index, float value)
{
    switch (index) {
    case kPreDelay: return value / 250.0f;
    case kDecay:
    case kRTlow: return (value - 556.0f) / 6400.0f;
    case kRThigh: return (value - 173.0f) / 1070.0f;
    case kRTmid: return (value - 1007.0f) / 2993.0f;
    case kFlow: return (value - 968.0f) / 757.0f;
    case kHighShelf1Gain: return 20.0f * std::log10(value) / 3.0f;
    case kMix:
    case kWidth: return value / 100.0f;
    case kLowShelf: return (5.625f - value) / 34.375f;
    case kHiDamp: return (10851.0f - value) / 4851.0f;
    case kFhigh: return (value - 6000.0f) / 4851.0f;
    case kHighShelf2Gain: return (20.0f * std::log10(value) + 4.0f) / 4.0f;
    default: return -1.0f;
    }
}

// ---- processing ---------------------------------------------------------------------------------

void PlateReverb::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    if (frames == 0)
        return;
    // Held for the whole call, because decaying feedback states shrink towards denormal numbers,
    // which are slow to compute with on x86.
    DETAIL::FlushDenormals flush;
    // A null output array counts as no outputs, yet the piece is still rendered, so the internal
    // state moves on.
    const unsigned outputs = out != nullptr ? m_numOutputChannels : 0;
    if (outputs > 2)
        processAudioImpl<true>(in, out, frames);
    else
        processAudioImpl<false>(in, out, frames);
}

template <bool Multichannel>
void PlateReverb::processAudioImpl(const float* const* in, float* const* out, unsigned frames)
{
    constexpr int kLanes = AB::SmoothingToolbox<7>::kLanes;
    // Read once per call, so a change through allowWideKernel takes effect with the next call.
    const bool wide = usesWideKernel();
    const int limit = m_pieceLimit;
    unsigned done = 0;
    while (done < frames) {
        // Any nonzero increment selects the frame-by-frame path. This loop only adds increments
        // and does not end a ramp.
        bool ramping = false;
        for (int i = 0; i < kLanes; ++i)
            ramping |= m_smoother.increments[i] != 0.0f;
        const int n = static_cast<int>(std::min<unsigned>(frames - done, static_cast<unsigned>(limit)));
        if (!ramping) {
            if (wide)
                renderPieceWide<Multichannel>(in, out, static_cast<int>(done), n, nullptr);
            else
                renderPieceNarrow<Multichannel>(in, out, static_cast<int>(done), n, nullptr);
            countTail(n);
            done += static_cast<unsigned>(n);
            continue;
        }
        // A value ramps: the filters follow it frame by frame. The all-pass chain has no
        // parameter, so it runs for the whole piece first.
        alignas(64) float x[kBlock];
        alignas(64) float dispersed[kBlock];
        mixInputs(in, static_cast<int>(done), n, x);
        // One call for n frames takes n + 19 steps, whereas a call per frame would take 20 steps
        // each: 83 against 1280 for 64 frames.
        disperse<false>(x, dispersed, n);
        for (int i = 0; i < n; ++i) {
            for (int l = 0; l < kLanes; ++l)
                m_smoother.current[l] += m_smoother.increments[l];
            // Only the lanes that moved are recomputed. Mix is missing because the output stage
            // reads it afresh for each one-frame piece.
            if (m_smoother.active)
                for (int l : {1, 3, 4, 0, 5})
                    if (m_smoother.increments[l] != 0.0f)
                        recomputeLane(l);
            if (wide)
                renderPieceWide<Multichannel>(in, out, static_cast<int>(done) + i, 1, dispersed + i);
            else
                renderPieceNarrow<Multichannel>(in, out, static_cast<int>(done) + i, 1, dispersed + i);
            countTail(1);
        }
        done += static_cast<unsigned>(n);
    }
}

void PlateReverb::countTail(int frames) noexcept
{
    // Counts only after switchToAudioTailProcessingMode. When the frames run out m_outputActive
    // goes false, but rendering here does not consult that flag.
    if (m_tailStopped)
        return;
    if (m_tailLeft <= frames) {
        m_outputActive = false;
        m_tailLeft = 0;
    } else {
        m_tailLeft -= frames;
    }
}

void PlateReverb::mixInputs(const float* const* in, int offset, int frames, float* x) const noexcept
{
    // A null input array counts as no channels and yields silence.
    const unsigned inputs = in != nullptr ? m_numInputChannels : 0;
    std::fill(x, x + frames, 0.0f);
    if (inputs == 0)
        return;
    bool first = true;
    for (unsigned c = 0; c < inputs; ++c) {
        const float* p = in[c];
        if (p == nullptr)
            continue;
        p += offset;
        if (first) {
            std::copy(p, p + frames, x);
            first = false;
        } else {
            for (int n = 0; n < frames; ++n)
                x[n] += p[n];
        }
    }
    // Divides by the channel count including null channels, so one live input out of two arrives
    // at half level.
    const float inScale = 1.0f / static_cast<float>(inputs);
    for (int n = 0; n < frames; ++n)
        x[n] = inScale * x[n];
}

// The 20 all-passes in series, w = x + 0.9·s, y = s − 0.9·w, s := w, as a wavefront: stage k
// works on frame t − k at step t, so the four lanes of five vectors (stage k in vector k mod 5,
// lane k / 5) run side by side and a frame leaves stage 19 at step t + 19. Each stage updates its
// state only at the steps that carry one of this piece's frames, so the chain ends every piece
// fully drained and adds no delay. The state layout is m_allpass[4·(k mod 5) + k / 5]. With
// Filter, each frame leaving the chain goes straight through the input filter's pipeline (in the
// same loop, so that the two recurrences overlap) into y; without, y is the chain's output.
template <bool Filter>
PR_INLINE void PlateReverb::disperse(const float* x, float* y, int frames)
{
    constexpr int kStages = 20;
    v4sf s[5], out[5] = {};
    for (int g = 0; g < 5; ++g)
        s[g] = load4(m_allpass + 4 * g);
    const v4sf c = {0.9f, 0.9f, 0.9f, 0.9f};
    // The step at which each stage receives frame 0, laid out like the states: vector g holds
    // stages g, g + 5, g + 10 and g + 15.
    const v4si first[5] = {{0, 5, 10, 15}, {1, 6, 11, 16}, {2, 7, 12, 17}, {3, 8, 13, 18}, {4, 9, 14, 19}};
    const v4si count = {frames, frames, frames, frames};
    const v4sf zc = load4(m_cascadeZero), pc = load4(m_cascadePole);
    v4sf pin = load4(m_cascadePrevIn), pout = load4(m_cascadePrevOut);
    const float gain = m_combinedGain;
    // Steps 19 .. frames − 1 carry a frame in every stage and need no mask.
    const auto step = [&](int t, bool masked) __attribute__((always_inline)) {
        const float xt = t < frames ? x[t] : 0.0f;
        const v4sf xv = {xt, xt, xt, xt};
        // Stages 0, 5, 10 and 15 follow the last vector's stages shifted by one lane: lane 0 takes
        // the new input and lane k the output of stage 5k − 1. It is formed before the loop
        // overwrites out[4].
        const v4sf in0 = PR_SHUFFLE4(out[4], xv, 4, 0, 1, 2);
        const v4si tv = {t, t, t, t};
#pragma GCC unroll 5
        // Runs downwards so that out[g − 1] still holds the previous step's value, which is what
        // the next stage needs.
        for (int g = 4; g >= 0; --g) {
            const v4sf w = (g == 0 ? in0 : out[g - 1]) + c * s[g];
            out[g] = s[g] - c * w;
            if (masked) {
                // Tells which frame each stage holds. With 4 frames at step 6, stages 0, 5, 10 and
                // 15 hold frames 6, 1, −4 and −9, so only stage 5 may update its state.
                const v4si frame = tv - first[g];
                const v4si live = (frame >= 0) & (frame < count);
                s[g] = (v4sf)(((v4si)w & live) | ((v4si)s[g] & ~live));
            } else {
                s[g] = w;
            }
        }
        if (t >= kStages - 1) {
            if constexpr (Filter) {
                // Each section takes what its predecessor produced one step earlier, so all four
                // run in one vector operation at the cost of three frames of delay. The state
                // advances once per frame that leaves the chain.
                const v4sf iv = {pout[1], pout[2], pout[3], out[4][3] * gain};
                const v4sf ov = iv + zc * pin - pc * pout;
                pin = iv;
                pout = ov;
                y[t - (kStages - 1)] = ov[0];
            } else {
                y[t - (kStages - 1)] = out[4][3];
            }
        }
    };
    const int steps = frames + kStages - 1;
    // With 64 frames, steps 0..18 are masked, 19..63 are not and 64..82 are masked again. With
    // fewer than 20 frames the middle range is empty.
    const int full0 = kStages - 1, full1 = std::max(full0, frames);
    int t = 0;
    for (; t < full0; ++t)
        step(t, true);
    for (; t < full1; ++t)
        step(t, false);
    for (; t < steps; ++t)
        step(t, true);
    for (int g = 0; g < 5; ++g)
        store4(m_allpass + 4 * g, s[g]);
    if constexpr (Filter) {
        store4(m_cascadePrevIn, pin);
        store4(m_cascadePrevOut, pout);
    }
}

PR_INLINE void PlateReverb::filterInput(const float* x, float* y, int frames)
{
    // Must stay the same filter as in disperse, since both carry on the same state. Loading the
    // coefficients on each call lets one-frame pieces follow a ramp.
    const v4sf zc = load4(m_cascadeZero), pc = load4(m_cascadePole);
    v4sf pin = load4(m_cascadePrevIn), pout = load4(m_cascadePrevOut);
    const float gain = m_combinedGain;
    for (int n = 0; n < frames; ++n) {
        const v4sf iv = {pout[1], pout[2], pout[3], x[n] * gain};
        const v4sf ov = iv + zc * pin - pc * pout;
        pin = iv;
        pout = ov;
        y[n] = ov[0];
    }
    store4(m_cascadePrevIn, pin);
    store4(m_cascadePrevOut, pout);
}

template <bool Multichannel>
void PlateReverb::renderPieceNarrow(const float* const* in, float* const* out, int offset, int frames,
                                    const float* dispersed)
{
    renderPiece<Multichannel, 4>(in, out, offset, frames, dispersed);
}

// Needs a processor with AVX2, so it may be called only when usesWideKernel says so.
template <bool Multichannel>
__attribute__((target("avx2"))) void PlateReverb::renderPieceWide(const float* const* in, float* const* out,
                                                                   int offset, int frames, const float* dispersed)
{
    renderPiece<Multichannel, 8>(in, out, offset, frames, dispersed);
}

// Renders 1 to m_pieceLimit frames at offset. dispersed is null, or points to this piece's output
// of the all-pass chain when the caller has already run it.
template <bool Multichannel, int W>
PR_INLINE void PlateReverb::renderPiece(const float* const* in, float* const* out, int offset, int frames,
                                        const float* dispersed)
{
    using V = typename Lanes<W>::V;
    constexpr int K = kLines / W;
    const int N = frames;
    // Rounds the frame count up for the four-wide loops. The extra frames are scratch and are not
    // stored in any ring or output; they fit the arrays as long as kBlock is a multiple of 4.
    const int N4 = (N + 3) & ~3;
    const unsigned inputs = in != nullptr ? m_numInputChannels : 0;
    const unsigned allOutputs = out != nullptr ? m_numOutputChannels : 0;
    // Outputs without a pre-delay buffer (past 16, or counts written around the setters) stay
    // silent.
    const int outputs = static_cast<int>(std::min<std::size_t>(std::min<unsigned>(allOutputs, kMaxOutputs), m_numPreDelay));

    // The inputs are taken before any output is written: outputs may share their buffers.
    alignas(64) float dry[Multichannel ? kMaxOutputs : 2][kBlock];
    const auto input = [&](unsigned c) -> const float* {
        return c < inputs && in[c] != nullptr ? in[c] + offset : nullptr;
    };
    if constexpr (Multichannel) {
        for (int ch = 0; ch < outputs; ++ch) {
            const float* p = input(static_cast<unsigned>(ch));
            for (int n = 0; n < N; ++n)
                dry[ch][n] = p != nullptr ? p[n] : 0.0f;
        }
    } else {
        // Two outputs pair inputs 0 and 1; one output, or one input, gives input 0 to every lane.
        const float* a = input(0);
        const float* b = outputs == 2 && inputs >= 2 ? input(1) : a;
        for (int n = 0; n < N; ++n) {
            dry[0][n] = a != nullptr ? a[n] : 0.0f;
            dry[1][n] = b != nullptr ? b[n] : 0.0f;
        }
    }

    // Dispersion chain and the four-stage input filter pipeline, into the input line.
    {
        alignas(64) float filtered[kBlock];
        if (dispersed == nullptr) {
            alignas(64) float x[kBlock];
            mixInputs(in, offset, N, x);
            disperse<true>(x, filtered, N);
        } else {
            filterInput(dispersed, filtered, N);
        }
        // The whole piece is written before any tap is read, so short taps can reach frames of
        // this same piece. The mirror lets the taps below read straight through the end.
        writeRing(m_inputLine, kInputCapacity, m_inputWrite, filtered, N, true);
        m_inputWrite = advance(m_inputWrite, N, kInputCapacity);
    }

    // Taps: injection sums per line, reflections (folded to four lanes, or one per output).
    alignas(64) float inject[kLines][kBlock];
    alignas(64) float refl[Multichannel ? kLines : 4][kBlock];
    for (int m = 0; m < kLines; ++m) {
        const float* a = m_inputLine + m_injectionRead[m];
        const float* b = m_inputLine + m_injectionRead[m + kLines];
        for (int n = 0; n < N4; ++n)
            inject[m][n] = a[n] + b[n];
    }
    if constexpr (Multichannel) {
        for (int j = 0; j < kLines; ++j) {
            const float gain = kReflectionScale * kReflectionGain[j];
            const float* r = m_inputLine + m_reflectionRead[j];
            for (int n = 0; n < N4; ++n)
                refl[j][n] = gain * r[n];
        }
    } else {
        // Lane l sums the eight taps l, l + 4 up to l + 28, the same grouping modulo 4 that the
        // output stage uses for the lines.
        for (int l = 0; l < 4; ++l) {
            const float gain0 = kReflectionScale * kReflectionGain[l];
            const float* r0 = m_inputLine + m_reflectionRead[l];
            for (int n = 0; n < N4; ++n)
                refl[l][n] = gain0 * r0[n];
            for (int gi = 1; gi < 8; ++gi) {
                const int j = 4 * gi + l;
                const float gain = kReflectionScale * kReflectionGain[j];
                const float* r = m_inputLine + m_reflectionRead[j];
                for (int n = 0; n < N4; ++n)
                    refl[l][n] += gain * r[n];
            }
        }
    }
    for (int j = 0; j < kTaps; ++j) {
        m_injectionRead[j] = advance(m_injectionRead[j], N, kInputCapacity);
        m_reflectionRead[j] = advance(m_reflectionRead[j], N, kInputCapacity);
    }

    // FDN. Every line is at least one piece long, so the piece's outputs are read before its
    // inputs are written.
    // The outputs are read in place: the mirror behind each ring keeps a piece contiguous, and
    // this piece's writes land at least one piece ahead of them.
    const float* lineOut[kLines];
    // The pointer is taken before the position moves on and stays in use until the output stage.
    for (int m = 0; m < kLines; ++m) {
        lineOut[m] = m_lines[m] + m_lineRead[m];
        m_lineRead[m] = advance(m_lineRead[m], N, kLineCapacity);
    }
    alignas(64) float held[kBlock + 1][kLines]; // held[n]: the outputs the frame n filters
    alignas(64) float injectT[kBlock][kLines];
    alignas(64) float feed[kBlock][kLines];
    // Frame 0 filters the last output of the previous piece, and frame n the output read at n − 1.
    // This extra frame is why the ring distance is one less than the delay.
    std::memcpy(held[0], m_lineOut, sizeof m_lineOut);
    for (int mb = 0; mb < kLines; mb += 4)
        for (int nb = 0; nb < N4; nb += 4) {
            // Turns per-line runs into per-frame rows, so that one frame's sixteen lines load as
            // whole vectors.
            transpose4(lineOut[mb] + nb, lineOut[mb + 1] + nb, lineOut[mb + 2] + nb, lineOut[mb + 3] + nb,
                       &held[nb + 1][mb], kLines);
            transpose4(&inject[mb][nb], kBlock, &injectT[nb][mb], kLines);
        }
    {
        V b0[K], b1[K], b2[K], a1[K], a2[K], x1[K], x2[K], y1[K], y2[K], sign[K];
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
            __builtin_memcpy(&b0[k], m_b0 + k * W, sizeof(V));
            __builtin_memcpy(&b1[k], m_b1 + k * W, sizeof(V));
            __builtin_memcpy(&b2[k], m_b2 + k * W, sizeof(V));
            __builtin_memcpy(&a1[k], m_a1 + k * W, sizeof(V));
            __builtin_memcpy(&a2[k], m_a2 + k * W, sizeof(V));
            __builtin_memcpy(&x1[k], m_x1 + k * W, sizeof(V));
            __builtin_memcpy(&x2[k], m_x2 + k * W, sizeof(V));
            __builtin_memcpy(&y1[k], m_y1 + k * W, sizeof(V));
            __builtin_memcpy(&y2[k], m_y2 + k * W, sizeof(V));
            __builtin_memcpy(&sign[k], kInjectionSign + k * W, sizeof(V));
        }
        for (int n = 0; n < N; ++n) {
            V q[K];
#pragma GCC unroll 4
            for (int k = 0; k < K; ++k) {
                V o, i;
                __builtin_memcpy(&o, held[n] + k * W, sizeof(V));
                __builtin_memcpy(&i, injectT[n] + k * W, sizeof(V));
                // Second-order section in direct form I. The states shift only after d is
                // computed, the older one first, because each takes its neighbour's old value.
                const V d = b0[k] * o + b1[k] * x1[k] + b2[k] * x2[k] - a1[k] * y1[k] - a2[k] * y2[k];
                x2[k] = x1[k];
                x1[k] = o;
                y2[k] = y1[k];
                y1[k] = d;
                // The transform below scales energy by 16, and 0.25 undoes that exactly. The mix
                // is then lossless, and the damping filters alone set the decay.
                q[k] = 0.25f * (sign[k] * i + d);
            }
            // Fast Walsh-Hadamard transform: butterflies (a, b) -> (a + b, a - b) at distances
            // 1, 2, 4 and 8. Inside a vector the partner comes by a shuffle and the sign by a
            // multiply with +-1, both exact.
            if constexpr (W == 4) {
                // Traced for the first step on {1, 2, 3, 4}: the swapped {2, 1, 4, 3} plus {1, −2,
                // 3, −4} gives {3, −1, 7, −1}, the sums and differences of neighbours.
                const v4sf s1 = {1, -1, 1, -1}, s2 = {1, 1, -1, -1};
#pragma GCC unroll 4
                for (int k = 0; k < K; ++k)
                    q[k] = PR_PERMUTE4(q[k], 1, 0, 3, 2) + q[k] * s1;
#pragma GCC unroll 4
                for (int k = 0; k < K; ++k)
                    q[k] = PR_PERMUTE4(q[k], 2, 3, 0, 1) + q[k] * s2;
                // Distance 4 spans neighbouring vectors here, and distance 8 in the next loop
                // spans vectors two apart.
                for (int k : {0, 2}) {
                    const V a = q[k], b = q[k + 1];
                    q[k] = a + b;
                    q[k + 1] = a - b;
                }
                for (int k : {0, 1}) {
                    const V a = q[k], b = q[k + 2];
                    q[k] = a + b;
                    q[k + 2] = a - b;
                }
            } else {
                const v8sf s1 = {1, -1, 1, -1, 1, -1, 1, -1}, s2 = {1, 1, -1, -1, 1, 1, -1, -1},
                           s4 = {1, 1, 1, 1, -1, -1, -1, -1};
#pragma GCC unroll 2
                for (int k = 0; k < K; ++k)
                    q[k] = PR_PERMUTE8(q[k], 1, 0, 3, 2, 5, 4, 7, 6) + q[k] * s1;
#pragma GCC unroll 2
                for (int k = 0; k < K; ++k)
                    q[k] = PR_PERMUTE8(q[k], 2, 3, 0, 1, 6, 7, 4, 5) + q[k] * s2;
#pragma GCC unroll 2
                for (int k = 0; k < K; ++k)
                    q[k] = PR_PERMUTE8(q[k], 4, 5, 6, 7, 0, 1, 2, 3) + q[k] * s4;
                // Distance 8 pairs the two wide vectors, so this last step needs no shuffle.
                const V a = q[0], b = q[1];
                q[0] = a + b;
                q[1] = a - b;
            }
#pragma GCC unroll 4
            for (int k = 0; k < K; ++k)
                __builtin_memcpy(feed[n] + k * W, &q[k], sizeof(V));
        }
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
            __builtin_memcpy(m_x1 + k * W, &x1[k], sizeof(V));
            __builtin_memcpy(m_x2 + k * W, &x2[k], sizeof(V));
            __builtin_memcpy(m_y1 + k * W, &y1[k], sizeof(V));
            __builtin_memcpy(m_y2 + k * W, &y2[k], sizeof(V));
        }
    }
    // Keeps the output read at the last frame, which frame 0 of the next piece filters.
    std::memcpy(m_lineOut, held[N], sizeof m_lineOut);
    {
        alignas(64) float feedT[kLines][kBlock];
        for (int nb = 0; nb < N4; nb += 4)
            for (int mb = 0; mb < kLines; mb += 4)
                transpose4(&feed[nb][mb], kLines, &feedT[mb][nb], kBlock);
        // Runs after the outputs are transposed into held. The output stage still reads lineOut
        // afterwards and relies on these writes landing beyond the piece.
        for (int m = 0; m < kLines; ++m) {
            writeRing(m_lines[m], kLineCapacity, m_lineWrite[m], feedT[m], N, true);
            m_lineWrite[m] = advance(m_lineWrite[m], N, kLineCapacity);
        }
    }

    // Output stage: the wet signal of each output into its pre-delay, then wet and dry mixed.
    const float mix = m_smoother.current[2];
    const float wetGain = m_wetLevel * mix * kWetScale;
    const float dryGain = (1.0f - mix) * kDryScale;
    alignas(64) float wet[Multichannel ? kMaxOutputs : 2][kBlock];
    if constexpr (Multichannel) {
        alignas(64) float mean[kBlock];
        // Every output gets its own line and its own reflection, so the channels differ without
        // any panning.
        for (int ch = 0; ch < outputs; ++ch)
            for (int n = 0; n < N4; ++n)
                wet[ch][n] = 8.0f * (refl[ch][n] + lineOut[ch][n]);
        // From 0, which adds exactly; with no outputs served the mean is never read.
        std::fill(mean, mean + N4, 0.0f);
        for (int ch = 0; ch < outputs; ++ch)
            for (int n = 0; n < N4; ++n)
                mean[n] += wet[ch][n];
        // The lower bound of 1 prevents a division by 0 when no output is served.
        const float count = static_cast<float>(std::max(outputs, 1));
        for (int n = 0; n < N4; ++n)
            mean[n] = mean[n] / count;
        // Scales each channel's distance from the common mean: 0 makes all outputs equal, and 1
        // keeps them as they are.
        const float width = m_smoother.current[5];
        for (int ch = 0; ch < outputs; ++ch)
            for (int n = 0; n < N4; ++n)
                wet[ch][n] = 0.707106f * (mean[n] + width * (wet[ch][n] - mean[n]));
    } else {
        const float c0 = m_panCos[0], c1 = m_panCos[1], c2 = m_panCos[2], c3 = m_panCos[3];
        const float s0 = m_panSin[0], s1 = m_panSin[1], s2 = m_panSin[2], s3 = m_panSin[3];
        alignas(64) float dryMix[2][kBlock];
        // Four frames at a time, each lane summed in the order of its terms.
        for (int n = 0; n < N4; n += 4) {
            // Folds the sixteen lines to four lanes, l with l + 4, l + 8 and l + 12, which the pan
            // gains then spread over two outputs.
            v4sf lane[4];
            for (int l = 0; l < 4; ++l)
                lane[l] = load4(refl[l] + n) + load4(lineOut[l] + n) + load4(lineOut[l + 4] + n) +
                          load4(lineOut[l + 8] + n) + load4(lineOut[l + 12] + n);
            store4(wet[0] + n, c0 * lane[0] + c1 * lane[1] + c2 * lane[2] + c3 * lane[3]);
            store4(wet[1] + n, s0 * lane[0] + s1 * lane[1] + s2 * lane[2] + s3 * lane[3]);
        }
        for (int n = 0; n < N; ++n) {
            const float a = dry[0][n], b = dry[1][n];
            // Width acts on the dry signal too. At width 1 the first output is close to 2a, which
            // kDryScale brings back to about 1; at width 0 both outputs get about 1.414 · (a + b).
            dryMix[0][n] = c0 * a + c1 * a + c2 * b + c3 * b;
            dryMix[1][n] = s0 * a + s1 * a + s2 * b + s3 * b;
        }
        // A separate array is needed because both new rows are built from both old ones.
        std::memcpy(dry, dryMix, sizeof dryMix);
    }
    for (int ch = 0; ch < outputs; ++ch) {
        float* buffer = m_preDelayBuffer[ch];
        // Written before it is read, so that a delay of one sample works for a whole piece.
        writeRing(buffer, kPreDelayCapacity, m_preDelayWrite, wet[ch], N, false);
        alignas(64) float delayed[kBlock];
        readRing(buffer, kPreDelayCapacity, m_preDelayRead, delayed, N);
        // A null output is skipped only here; its pre-delay has been written already and stays in
        // step with the other channels.
        if (float* o = out[ch]) {
            o += offset;
            for (int n = 0; n < N; ++n)
                o[n] = wetGain * delayed[n] + dryGain * dry[ch][n];
        }
    }
    for (unsigned ch = static_cast<unsigned>(outputs); ch < allOutputs; ++ch)
        if (float* o = out[ch])
            std::fill(o + offset, o + offset + N, 0.0f);
    // All channels share one write and one read position, so these move only after every channel
    // is done.
    m_preDelayWrite = advance(m_preDelayWrite, N, kPreDelayCapacity);
    m_preDelayRead = advance(m_preDelayRead, N, kPreDelayCapacity);
}

// The template's body is in this source file, so both forms are instantiated here explicitly.
template void PlateReverb::processAudioImpl<false>(const float* const*, float* const*, unsigned);
template void PlateReverb::processAudioImpl<true>(const float* const*, float* const*, unsigned);

} // namespace OV::DSP
