#include "dsp/HilbertLimiter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <tuple>

namespace OV::DSP {

namespace {

constexpr float kAntiDenormal = 1e-12f;
// Where the scan of a level line starts: below every level that can limit (those above 0 dB).
constexpr float kScanFloor = -100.0f;
// A detector magnitude of exactly 0 is read as the smallest normal float (about -758 dB), so
// that no level is -inf and no follower turns into NaN (-inf - -inf).
constexpr float kSmallestMagnitude = FLT_MIN;
// Rate factors beyond this (rates above 45 MHz) are taken as this, which bounds the lines.
constexpr int kMaxRateFactor = 1024;

inline float toDb(float magnitude) noexcept
{
    return 20.0f * std::log10(std::max(magnitude, kSmallestMagnitude));
}

inline float fromDb(float dB) noexcept
{
    return std::pow(10.0f, dB / 20.0f);
}

inline int powerOfTwoAtLeast(int n) noexcept
{
    int size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

// Sliding maximum of a level line over the window of n frames, with the stored maximum m and the
// frames h for which it stays inside; v is the entry written at pos in this frame.
inline float windowMax(float v, float& m, int& h, const float* line, int pos, int mask, int n) noexcept
{
    if (v >= m) {
        m = v;
        h = n - 1;
    } else if (h > 0) {
        --h;
    } else {
        // The maximum left the window: the newest of the largest entries becomes the maximum.
        float best = kScanFloor;
        int age = 0;
        for (int j = 0; j < n; ++j) {
            const float e = line[(pos - j) & mask];
            if (e > best) {
                best = e;
                age = j;
            }
        }
        m = best;
        h = n - 1 - age;
    }
    return m;
}

} // namespace

void HilbertLimiter::DelayLine::resize(int entries)
{
    const int size = powerOfTwoAtLeast(std::max(entries, 1));
    buffer.reset(new float[static_cast<std::size_t>(size)]());
    mask = size - 1;
    position = 0;
}

HilbertLimiter::HilbertLimiter(bool shortLookAhead)
    : m_HannFilter(32), m_Hilbert(0.0f), m_iBaseWindow(shortLookAhead ? 32 : 128)
{
    m_HannFilter.setPeriod(44100);
}

bool HilbertLimiter::onInit()
{
    m_fThresholdParam = 1.0f;
    m_fReleaseParam = 0.01f;
    m_fCeilingParam = 1.0f;
    m_fReleaseTime = 0.01f;
    m_fWarp = 0.89f;
    m_fInputMeter = -40.0f;
    m_fOutputMeter = -40.0f;
    m_fWindowMaxLeft = kScanFloor;
    m_fWindowMaxRight = kScanFloor;
    m_Smoother.init();
    return true;
}

float HilbertLimiter::coefficient(float seconds) const noexcept
{
    // c(T) = 1 - 1 / (T x rate); a rate of 0 (or one so low that c would be negative) follows at
    // once instead of giving an infinite or unstable coefficient.
    const float frames = seconds * m_fSampleRate;
    return frames > 1.0f ? 1.0f - 1.0f / frames : 0.0f;
}

bool HilbertLimiter::onSetSampleRate(float sampleRate, int controlPeriod)
{
    const int block = std::max(controlPeriod, 1);
    m_afFrameGain.assign(static_cast<std::size_t>(block), 1.0f);
    // A negative or NaN rate counts as 0; the ceiling keeps the integer conversions defined.
    const float rate = sampleRate > 0.0f ? std::min(sampleRate, 1.0e9f) : 0.0f;
    m_fSampleRate = rate;

    const int ticks = static_cast<int>(0.02f * rate / static_cast<float>(block) + 0.5f);
    m_Smoother.rampTicks = std::max(ticks, 1);
    const float reciprocal = 1.0f / static_cast<float>(block * m_Smoother.rampTicks);
    for (float& f : m_Smoother.positionIncrement)
        f = reciprocal;

    m_iRateFactor = std::clamp(static_cast<int>(rate / 44100.0f), 1, kMaxRateFactor);
    m_iWindow = m_iRateFactor * m_iBaseWindow;

    m_HannFilter.setWindowSize(m_iWindow);
    m_HannFilter.setPeriod(std::max(m_iWindow, static_cast<int>(rate)));

    m_PeakHold.fall = coefficient(m_fReleaseTime);
    m_GainSmooth.rise = m_GainSmooth.fall = coefficient(0.0006f);
    m_InputMeterEnv.fall = m_OutputMeterEnv.fall = coefficient(0.1f);

    m_Hilbert = HilbertTransformer(-m_fWarp);
    m_Hilbert.setDelay(std::min(m_iRateFactor, HilbertTransformer::kMaxDelay));

    // The spec'd line lengths are 2N and N; rounding them up to powers of two keeps the masks
    // right for windows that are not (rate factors 3, 5-7, 9 and up) and changes nothing else.
    for (auto [audio, level, mag] : {std::tuple{&m_AudioLeft, &m_LevelLeft, &m_MagLeft},
                                     std::tuple{&m_AudioRight, &m_LevelRight, &m_MagRight}}) {
        audio->resize(2 * m_iWindow);
        level->resize(m_iWindow);
        mag->rise = coefficient(0.014f);
        mag->fall = coefficient(0.003f);
    }
    return true;
}

void HilbertLimiter::onResume()
{
    m_Smoother.setAllToFinalValue();
    m_bSuspended = false;
}

void HilbertLimiter::onSuspend()
{
    m_bSuspended = true;
    m_Smoother.setAllToFinalValue();
}

void HilbertLimiter::setSlotGain(int slot, float gain) noexcept
{
    if (m_bSuspended)
        m_Smoother.setImmediately(slot, gain);
    else
        m_Smoother.setTarget(slot, gain);
}

void HilbertLimiter::setParameter(unsigned index, float value)
{
    switch (index) {
    case kThreshold:
        m_fThresholdParam = value;
        m_fThresholdDb = (1.0f - value) * 40.0f;
        setSlotGain(0, fromDb(m_fThresholdDb));
        break;
    case kRelease:
        m_fReleaseParam = value;
        m_fReleaseTime = value < 0.001f ? 0.001f : value;
        m_PeakHold.fall = coefficient(m_fReleaseTime);
        break;
    case kCeiling:
        m_fCeilingParam = value;
        m_fCeilingDb = (1.0f - value) * -39.7f - 0.35f;
        setSlotGain(1, fromDb(m_fCeilingDb));
        break;
    case kSideChain:
        m_bSideChain = value > 0.5f;
        break;
    default:
        break;
    }
}

float HilbertLimiter::getParameter(unsigned index) const
{
    switch (index) {
    case kThreshold:
        return m_fThresholdParam;
    case kRelease:
        return m_fReleaseParam;
    case kCeiling:
        return m_fCeilingParam;
    case kSideChain:
        return m_bSideChain ? 1.0f : 0.0f;
    case kFrameGain:
        // Nothing to read before the first rate: no reduction.
        return m_afFrameGain.empty() ? 1.0f : m_afFrameGain.back();
    case kGainReduction:
        return std::clamp(m_fGainReduction / -40.0f, 0.0f, 1.0f);
    case kInputMeter:
        return std::clamp(m_fInputMeter, 0.0f, 1.0f);
    case kOutputMeter:
        return std::clamp(m_fOutputMeter, 0.0f, 1.0f);
    default:
        return 0.0f;
    }
}

void HilbertLimiter::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                                  unsigned)
{
    // Without both key inputs the side chain stays off rather than reading a missing channel.
    if (m_bSideChain && in[2] != nullptr && in[3] != nullptr)
        processFrames<true>(in, out, frames);
    else
        processFrames<false>(in, out, frames);
}

template <bool SideChain>
void HilbertLimiter::processFrames(const float* const* in, float* const* out, unsigned frames) noexcept
{
    const float* const in0 = in[0];
    const float* const in1 = in[1];
    const float* const key0 = SideChain ? in[2] : in[0];
    const float* const key1 = SideChain ? in[3] : in[1];
    float* const out0 = out[0];
    float* const out1 = out[1];

    const int n = m_iWindow;
    float* const audioL = m_AudioLeft.buffer.get();
    float* const audioR = m_AudioRight.buffer.get();
    float* const levelL = m_LevelLeft.buffer.get();
    float* const levelR = m_LevelRight.buffer.get();
    const int audioMask = m_AudioLeft.mask;
    const int levelMask = m_LevelLeft.mask;
    int audioPos = m_AudioLeft.position;
    int levelPos = m_LevelLeft.position;
    const int readBack = n - 1;

    Follower magL = m_MagLeft, magR = m_MagRight, gainSmooth = m_GainSmooth, peak = m_PeakHold;
    Follower inMeter = m_InputMeterEnv, outMeter = m_OutputMeterEnv;
    float maxL = m_fWindowMaxLeft, maxR = m_fWindowMaxRight;
    int holdL = m_iMaxHoldLeft, holdR = m_iMaxHoldRight;
    float gainReduction = m_fGainReduction;
    float* const frameGain = m_afFrameGain.data();
    const unsigned frameGainSize = static_cast<unsigned>(m_afFrameGain.size());

    for (unsigned i = 0; i < frames; ++i) {
        const float x0 = in0[i], x1 = in1[i];
        const float k0 = key0[i], k1 = key1[i];

        m_Smoother.onProcessSample();
        const float gIn = m_Smoother.values[0];
        const float gCeil = m_Smoother.values[1];

        // With the side chain the audio passes at unity and only the key is raised.
        const float t = SideChain ? 1.0f : gIn;
        audioL[audioPos] = x0 * t + kAntiDenormal;
        audioR[audioPos] = x1 * t + kAntiDenormal;

        const float dL = k0 * gIn + kAntiDenormal;
        const float dR = k1 * gIn + kAntiDenormal;
        const float absL = std::fabs(dL), absR = std::fabs(dR);
        const float levL = toDb(absL);
        const float levR = toDb(absR);
        levelL[levelPos] = levL;
        levelR[levelPos] = levR;

        const HilbertTransformer::Output h = m_Hilbert.process(dL, dR);
        const float mL = std::sqrt(h.first.a * h.first.a + h.first.b * h.first.b);
        const float mR = std::sqrt(h.second.a * h.second.a + h.second.b * h.second.b);
        magL.value = (magL.value - mL) * (mL > magL.value ? magL.rise : magL.fall) + mL;
        magR.value = (magR.value - mR) * (mR > magR.value ? magR.rise : magR.fall) + mR;

        const float x = std::max(absR, std::max(absL, std::max(magL.value, magR.value)));
        const float e = toDb(x);
        peak.value = e > peak.value ? e : (peak.value - e) * peak.fall + e;
        gainSmooth.value = (gainSmooth.value - peak.value) * gainSmooth.fall + peak.value;
        const float gr = std::min(0.0f - gainSmooth.value, 0.0f);
        gainReduction = gr;

        const float wL = windowMax(levL, maxL, holdL, levelL, levelPos, levelMask, n);
        const float g1 = gr + wL > 0.0f ? -wL : gr;
        const float wR = windowMax(levR, maxR, holdR, levelR, levelPos, levelMask, n);
        const float g2 = g1 + wR > 0.0f ? -wR : g1;

        const float g = fromDb(g2);
        if (i < frameGainSize)
            frameGain[i] = g;
        const float hann = static_cast<float>(m_HannFilter.process(static_cast<double>(g)));
        const float gOut = gCeil * hann;
        const int readPos = (audioPos - readBack) & audioMask;
        const float y0 = audioL[readPos] * gOut;
        const float y1 = audioR[readPos] * gOut;
        out0[i] = y0;
        out1[i] = y1;

        const float inLevel = std::max(std::fabs(x1), std::fabs(x0));
        inMeter.value = inLevel > inMeter.value ? inLevel : (inMeter.value - inLevel) * inMeter.fall + inLevel;
        const float outLevel = std::max(std::fabs(y1), std::fabs(y0));
        outMeter.value = outLevel > outMeter.value ? outLevel : (outMeter.value - outLevel) * outMeter.fall + outLevel;

        audioPos = (audioPos + 1) & audioMask;
        levelPos = (levelPos + 1) & levelMask;
    }
    m_AudioLeft.position = m_AudioRight.position = audioPos;
    m_LevelLeft.position = m_LevelRight.position = levelPos;
    m_MagLeft = magL;
    m_MagRight = magR;
    m_GainSmooth = gainSmooth;
    m_PeakHold = peak;
    m_InputMeterEnv = inMeter;
    m_OutputMeterEnv = outMeter;
    m_fInputMeter = inMeter.value;
    m_fOutputMeter = outMeter.value;
    m_fWindowMaxLeft = maxL;
    m_fWindowMaxRight = maxR;
    m_iMaxHoldLeft = holdL;
    m_iMaxHoldRight = holdR;
    m_fGainReduction = gainReduction;
}

} // namespace OV::DSP
