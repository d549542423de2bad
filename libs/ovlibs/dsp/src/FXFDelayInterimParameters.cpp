// FXFDelay: a reduced parameter interface (gains, mix, feedback, free time, routing switches,
// style) that keeps the delay usable until the full one replaces this file.
#include "dsp/FXFDelay.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP {

// Each case must stay the inverse of the one in DispToUnity. Low cut runs 10 to 1000 on a log
// scale, so u = 0.5 gives 100; high cut runs 200 to 20000 linearly. An index without a conversion
// returns -1.
float FXFDelay::UnityToDisp(int index, float u)
{
    switch (index) {
    case kLowCut: return std::pow(10.0f, 2.0f * u + 1.0f);
    case kHighCut: return 19800.0f * u + 200.0f;
    case kFeedback: return static_cast<float>(static_cast<double>(u) * s_fMaxFeedbackFactor * 100.0);
    case kRate: return std::pow(10.0f, 2.0f * u - 1.0f);
    case kDiffSize: return 9.0f * u + 1.0f;
    case kDiffMovement: return 10.0f * u;
    default: return -1.0f;
    }
}

// Feedback divides by a literal 120, so it undoes UnityToDisp only while s_fMaxFeedbackFactor is
// 1.2. The two logarithmic cases need v above zero; 1000 for the low cut gives (3 - 1) * 0.5 = 1.
float FXFDelay::DispToUnity(int index, float v)
{
    switch (index) {
    case kLowCut: return (std::log10(v) - 1.0f) * 0.5f;
    case kHighCut: return (v - 200.0f) / 19800.0f;
    case kFeedback: return v / 120.0f;
    case kRate: return (std::log10(v) + 1.0f) * 0.5f;
    case kDiffSize: return (v - 1.0f) / 9.0f;
    case kDiffMovement: return v / 10.0f;
    default: return -1.0f;
    }
}

// The raw value is stored before anything is derived from it, so getParameter and clone see
// exactly what was written, even for an index the switch ignores.
void FXFDelay::setParameter(unsigned index, float x)
{
    if (index >= static_cast<unsigned>(kNumRawParameters))
        return;
    rawParams[index] = x;
    // A running core glides to the new value; a suspended one takes it at once.
    const auto slot = [this](int j, float v) {
        if (m_suspended)
            paramSmoother.setImmediately(j, v);
        else
            paramSmoother.setTarget(j, v);
    };
    // Skipped for a suspended core because the end of setParameter runs all three setters anyway.
    const auto timeSetter = [this](int chain) {
        if (perSampleTimeUpdate || m_suspended)
            return;
        if (chain == 0)
            setSingleDelayTime();
        else if (chain == 1)
            setDualADelayTime();
        else
            setDualBDelayTime();
    };
    // Linear in decibels: 1 gives 12 dB, a gain of about 3.98, and 0 gives -38.17 dB, about
    // 0.0123.
    const auto gainLaw = [](float v) { return ::exp10f((50.1697f * v - 38.1697f) / 20.0f); };
    switch (index) {
    case 0: slot(0, gainLaw(x)); break;
    case 1: slot(1, gainLaw(x)); break;
    // Both gains are 1 at the centre and only one falls on either side: x = 0.25 gives 1 and 0.5,
    // x = 0.75 gives 0.5 and 1.
    case 4:
        slot(2, x <= 0.5f ? 1.0f : 2.0f * (1.0f - x));
        slot(3, x <= 0.5f ? 2.0f * x : 1.0f);
        break;
    case 5:
        slot(6, x);
        if (m_suspended) {
            setSinglePingPongMode();
            setDualOutputGains();
        }
        break;
    case 6: parallelOn = x >= 0.5f; requestRouting(); break;
    case 7: pingPongOn = x >= 0.5f; requestRouting(); break;
    case 8: pingPongSideOn = x >= 0.5f; requestRouting(); break;
    case 9: dualOn = x >= 0.5f; requestRouting(); break;
    case 10:
    case 11:
    case 12:
        // Indices 10 to 12 land in slots 17 to 19, in milliseconds. Full scale is half of
        // s_fMaxDelayTimeMs, so the upper clamp matters only for x above 2.
        slot(static_cast<int>(index) + 7,
             static_cast<float>(std::min(std::max(s_fMaxDelayTimeMs * 0.5 * x, 0.0), s_fMaxDelayTimeMs)));
        timeSetter(index == 10 ? 0 : index == 11 ? 1 : 2);
        break;
    // The flag records that the value is off its neutral point, 0 for shuffle and offset and 0.5
    // for feel. It has to be written before updateLowCPUModeState runs.
    case 16: slot(20, x); singleShuffleSet = x != 0.0f; updateLowCPUModeState(); timeSetter(0); break;
    case 17: slot(21, x); singleFeelSet = x != 0.5f; updateLowCPUModeState(); timeSetter(0); break;
    case 21: slot(26, x); singleOffsetSet = x != 0.0f; updateLowCPUModeState(); timeSetter(0); break;
    case 26: slot(22, x); dualAShuffleSet = x != 0.0f; updateLowCPUModeState(); timeSetter(1); break;
    case 27: slot(23, x); dualAFeelSet = x != 0.5f; updateLowCPUModeState(); timeSetter(1); break;
    case 29: slot(24, x); dualBShuffleSet = x != 0.0f; updateLowCPUModeState(); timeSetter(2); break;
    case 30: slot(25, x); dualBFeelSet = x != 0.5f; updateLowCPUModeState(); timeSetter(2); break;
    case 18:
    case 28:
    // Each chain owns three consecutive delay units. gains[1] and gains[2] are reciprocal, so x =
    // 0.25 gives 0.5, 2 and 0.5. The floor a keeps 1 / c finite, at most about 8.9.
    case 31: {
        const int first = index == 18 ? 0 : index == 28 ? 3 : 6;
        const float a = 0.11220353f;
        float gains[3] = {1.0f, 1.0f, 1.0f};
        if (x < 0.5f) {
            const float c = std::max(a, 2.0f * x);
            gains[0] = c;
            gains[1] = 1.0f / c;
            gains[2] = c;
        } else if (x > 0.5f) {
            const float c = std::max(a, 2.0f * (1.0f - x));
            gains[1] = c;
            gains[2] = 1.0f / c;
        }
        for (int k = 0; k < 3; ++k) {
            delayUnits[first + k]->gainRampB.start(gains[k]);
            delayUnits[first + k]->gainB = delayUnits[first + k]->gainRampB.current;
        }
        (index == 18 ? singleBalanceSet : index == 28 ? dualABalanceSet : dualBBalanceSet) = x != 0.5f;
        updateLowCPUModeState();
        break;
    }
    case 19: slot(7, 2.0f * (1.0f - x)); slot(8, 2.0f * x); break;
    case 20: slot(9, 2.0f * (1.0f - x)); slot(10, 2.0f * x); break;
    case 22: slot(48, x); break;
    case 32:
        dualOutputGains[0] = x <= 0.5f ? 1.0f : 2.0f * (1.0f - x);
        dualOutputGains[1] = x <= 0.5f ? 2.0f * x : 1.0f;
        break;
    case 34: slot(11, 2.0f * (1.0f - x)); slot(12, 2.0f * x); break;
    case 35: slot(13, 2.0f * (1.0f - x)); slot(14, 2.0f * x); break;
    case 36: slot(15, 2.0f * (1.0f - x)); slot(16, 2.0f * x); break;
    case 37: slot(49, x); break;
    // The floor keeps the threshold above zero when x reaches 1.
    case 23: ducker.threshold = std::max(1.0f - x, 0.001f); break;
    case 89:
        stylePending = anyPending = true;
        setStyle();
        break;
    default: break;
    }
    if (m_suspended) {
        endSmoothing();
        setSingleDelayTime();
        setDualADelayTime();
        setDualBDelayTime();
    }
}

float FXFDelay::getParameter(unsigned index) const
{
    return index < static_cast<unsigned>(kNumRawParameters) ? rawParams[index] : 0.0f;
}

// Values go through setParameter in ascending order, so derived state follows the raw ones. Equal
// values are skipped, which spares the switches and ramps they would start.
void FXFDelay::clone(const IDSPCore4Tessora* other)
{
    const auto* same = dynamic_cast<const FXFDelay*>(other);
    if (same == nullptr || same == this)
        return;
    for (unsigned i = 0; i < static_cast<unsigned>(kNumRawParameters); ++i) {
        if (same->rawParams[i] == rawParams[i])
            continue;
        setParameter(i, same->rawParams[i]);
        if (i == 5 || i == 10) {
            // The tail-mode call is wanted for its other effects, so the two flags are put back to
            // what they were before it.
            const bool signal = outputSignal, off = tailTrackingOff;
            switchToAudioTailProcessingMode();
            outputSignal = signal;
            tailTrackingOff = off;
        }
    }
}

} // namespace OV::DSP
