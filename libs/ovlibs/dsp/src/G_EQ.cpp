/*
 * Holds the controls of an equaliser with two sets of response curves, G and E, and keeps its
 * biquad sections in step with them. setParameter hands each value to calcFilters and, in a
 * smoothing core, also sets a ramp target. processControlRate advances the ramps and marks when
 * everything needs recomputing, which currentMode reports together with the switch settings as a
 * bit mask. onSetSampleRate has to follow onInit, because onInit discards the ramp length.
 */
#include "dsp/G_EQ.h"

#include <cmath>
#include <math.h>

namespace OV::DSP::CSL {

namespace {

#include "G_EQCurveValues.h"

// Describes one parameter: its curve in each bank and the range used for reporting. Null curves
// mark a switch.
struct BankSetup {
    const double* curveG;
    const double* curveE;
    double minimum;
    double maximum;
    bool logarithmic;
};

// Bank ranges (the nominal values getParameter reports) and curves; switches have no curve.
const BankSetup kBank[G_EQ::kNumParameters] = {
    {G_EQ::HF_Gain_Curve_G, G_EQ::HF_Gain_Curve_E, -20.0, 20.0, false},
    {G_EQ::HF_Freq_Curve_G, G_EQ::HF_Freq_Curve_E, 1500.0, 22000.0, true},
    {nullptr, nullptr, 0.0, 1.0, false},
    {G_EQ::HMF_Gain_Curve_G, G_EQ::HMF_Gain_Curve_E, -20.0, 20.0, false},
    {G_EQ::HMF_Freq_Curve_G, G_EQ::HMF_Freq_Curve_E, 600.0, 7000.0, true},
    {G_EQ::HMF_Q_Curve_G, G_EQ::HMF_Q_Curve_E, 0.7, 2.5, false},
    {G_EQ::LMF_Gain_Curve_G, G_EQ::LMF_Gain_Curve_E, -20.0, 20.0, false},
    {G_EQ::LMF_Freq_Curve_G, G_EQ::LMF_Freq_Curve_E, 200.0, 2000.0, true},
    {G_EQ::LMF_Q_Curve_G, G_EQ::LMF_Q_Curve_E, 0.7, 2.5, false},
    {G_EQ::LF_Gain_Curve_G, G_EQ::LF_Gain_Curve_E, -20.0, 20.0, false},
    {G_EQ::LF_Freq_Curve_G, G_EQ::LF_Freq_Curve_E, 40.0, 600.0, true},
    {nullptr, nullptr, 0.0, 1.0, false},
    {G_EQ::HP_Freq_Curve, G_EQ::HP_Freq_Curve, 30.0, 600.0, true},
    // Minimum above maximum: 0 is 50 kHz, 1 is 3 kHz.
    {G_EQ::LP2_Freq_Curve_192, G_EQ::LP2_Freq_Curve_192, 50000.0, 3000.0, true},
    {nullptr, nullptr, 0.0, 1.0, false},
    {nullptr, nullptr, 0.0, 1.0, false},
};

// Logarithmic ranges interpolate between the logarithms of the ends, so the midpoint is the
// geometric mean: 40 to 600 at 0.5 gives about 154.9. Both ends must then be positive, but they
// may run downwards: 50000 to 3000 gives about 12247 at 0.5. v is not limited.
double nominal(double v, double minimum, double maximum, bool logarithmic) noexcept
{
    if (logarithmic) {
        const double lo = std::log10(minimum);
        // exp10 is a GNU extension declared in math.h, not in namespace std, hence the global
        // qualifier and the second include.
        return ::exp10(lo + v * (std::log10(maximum) - lo));
    }
    return minimum + v * (maximum - minimum);
}

bool validIndex(int index) noexcept { return index >= 0 && index < G_EQ::kNumRecords; }

} // namespace

G_EQ::G_EQ(bool smoothing) noexcept : mSmoothing(smoothing)
{
    const double* knots = FXParameter<11>::s_fNormValues.data();
    for (int bank = 0; bank < 2; ++bank) {
        for (unsigned i = 0; i < kNumParameters; ++i) {
            // The G records come first and the E records start at 16, so parameter i has its
            // second record at 16 + i.
            FXParameter<11>& p = mParams[bank * 16 + i];
            const BankSetup& s = kBank[i];
            p.m_Curve.m_nPoints = 11;
            if (s.curveG != nullptr) {
                p.m_Curve.init(knots, bank == 0 ? s.curveG : s.curveE, 11.0, 1e32);
                p.m_bUseCurve = true;
                // Curved parameters start at mid-travel, which is 0 dB for the gains with their
                // -20 to 20 range.
                p.m_fValue = 0.5;
                p.m_fMin = s.minimum;
                p.m_fMax = s.maximum;
                p.m_bLog = s.logarithmic;
            } else {
                p.m_fValue = 0.0;
                p.m_fMin = 0.0;
                p.m_fMax = 1.0;
            }
        }
    }
    for (int c = 0; c < Curve::kCount; ++c) {
        mCurves[c].m_nPoints = 11;
        mCurves[c].init(knots, kMemberCurveValues[c], 11.0, 1e32);
    }
    mSmoother = AB::SmoothingToolbox<kNumSlots>{};
    // No ramp length can be known before onSetSampleRate supplies the rate and control block.
    mSmoother.rampSteps = 0;
}

int G_EQ::slotOf(unsigned index) noexcept
{
    // Continuous parameters get consecutive slots and switches get -1, so index 3 maps to slot 2.
    // kSlotParameter is used for the way back in calcAllFilters and must stay the inverse of this
    // table.
    constexpr int kSlots[kNumParameters] = {0, 1, -1, 2, 3, 4, 5, 6, 7, 8, 9, -1, 10, 11, -1, -1};
    return index < kNumParameters ? kSlots[index] : -1;
}

// Returns to the G curves and replaces the smoother, so targets set earlier are dropped.
bool G_EQ::onInit()
{
    mEMode = false;
    mRecomputeAll = false;
    mSmoother = AB::SmoothingToolbox<kNumSlots>{};
    mSmoother.rampSteps = 0;
    return true;
}

bool G_EQ::onSetSampleRate(float sampleRate, int controlBlock)
{
    // The new rate goes into every section before any coefficient is calculated below.
    for (auto& row : mSections)
        for (Biquad& s : row)
            s.fs = static_cast<double>(sampleRate);
    constexpr unsigned kFrequencies[] = {kHFFreq, kHMFFreq, kLMFFreq, kLFFreq, kLPFreq, kHPFreq};
    for (const unsigned index : kFrequencies) {
        // The stored position does not change with the rate, but the coefficients made from it do,
        // so each frequency is sent through calcFilters again.
        const auto v = static_cast<float>(nv(index));
        if (mSmoothing)
            mSmoother.setTarget(slotOf(index), v);
        calcFilters(index, v);
    }
    // A control block below 1 would divide by zero; the wrapper passes 32.
    mSmoother.setRampTime(0.02f, sampleRate, controlBlock > 0 ? controlBlock : 1);
    // The ramps jump to their targets, so that playback at the new rate starts from settled values
    // rather than in the middle of a glide.
    if (mSmoothing) {
        for (int i = 0; i < kNumSlots; ++i)
            mSmoother.current[i] = mSmoother.targets[i];
        mSmoother.startFlag = true;
        mSmoother.state = AB::SmoothingToolbox<kNumSlots>::kWaiting;
        calcAllFilters();
    }
    return true;
}

void G_EQ::onReset()
{
    // Finishes any ramp at once, so nothing glides after the reset.
    if (mSmoothing) {
        for (int i = 0; i < kNumSlots; ++i)
            mSmoother.current[i] = mSmoother.targets[i];
        mSmoother.startFlag = true;
        mSmoother.state = AB::SmoothingToolbox<kNumSlots>::kWaiting;
        calcAllFilters();
    }
    // Clears only the signal history; the coefficients stay valid.
    for (auto& row : mSections)
        for (Biquad& s : row)
            s.clearState();
}

// Switches have no slot and skip the ramp. In either kind of core the value also goes to
// calcFilters straight away.
void G_EQ::setParameter(unsigned index, float value)
{
    if (mSmoothing) {
        const int slot = slotOf(index);
        if (slot >= 0)
            mSmoother.setTarget(slot, value);
    }
    calcFilters(index, value);
}

float G_EQ::getParameter(unsigned index) const
{
    // The mode is kept as a flag rather than in a record, so it is answered before the range
    // check.
    if (index == kEMode)
        return mEMode ? 1.0f : 0.0f;
    if (index >= kNumParameters)
        return 0.0f;
    const FXParameter<11>& p = param(index);
    // Reports by the plain linear or logarithmic law of the range, not by the bank's curve.
    return static_cast<float>(nominal(p.m_fValue, p.m_fMin, p.m_fMax, p.m_bLog));
}

// Does nothing in E mode. Otherwise it applies the four bands in one call, taking values on the
// same scale as setParameter, and leaves the high-pass and low-pass untouched.
void G_EQ::setGModeParameters(float lfGain, float lfFreq, bool lfBell, float lmfGain, float lmfFreq, float lmfQ,
                              float hmfGain, float hmfFreq, float hmfQ, float hfGain, float hfFreq,
                              bool hfBell) noexcept
{
    if (mEMode)
        return;
    struct Step {
        unsigned index;
        float value;
        bool isSwitch;
    };
    const Step steps[] = {
        {kLFGain, lfGain, false},   {kLFFreq, lfFreq, false},   {kLFBell, lfBell ? 1.0f : 0.0f, true},
        {kLMFGain, lmfGain, false}, {kLMFFreq, lmfFreq, false}, {kLMFQ, lmfQ, false},
        {kHMFGain, hmfGain, false}, {kHMFFreq, hmfFreq, false}, {kHMFQ, hmfQ, false},
        {kHFGain, hfGain, false},   {kHFFreq, hfFreq, false},   {kHFBell, hfBell ? 1.0f : 0.0f, true},
    };
    for (const Step& s : steps) {
        if (s.isSwitch)
            calcFilters(s.index, s.value);
        else
            setParameter(s.index, s.value);
    }
    // In a smoothing core this makes currentMode include the ramp bit even if no ramp is active.
    mRecomputeAll = true;
}

// Rebuilds from the smoother's current values, not its targets, so it gives the right result in
// the middle of a ramp. Slots 10 and 11, the two pass filters, go first. The bell switches have no
// slot, so their flags are passed through calcFilters again at the end.
void G_EQ::calcAllFilters() noexcept
{
    constexpr int kOrder[kNumSlots] = {10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (const int slot : kOrder)
        calcFilters(kSlotParameter[slot], mSmoother.current[slot]);
    calcFilters(kLFBell, mLFBell ? 1.0f : 0.0f);
    calcFilters(kHFBell, mHFBell ? 1.0f : 0.0f);
}

void G_EQ::processControlRate()
{
    if (!mSmoothing)
        return;
    const std::int32_t before = mSmoother.state;
    mSmoother.onControlRate();
    const std::int32_t after = mSmoother.state;
    using T = AB::SmoothingToolbox<kNumSlots>;
    // A ramp that is short enough goes from waiting to ended in one call without showing the
    // started state; the second test catches that case.
    if (after == T::kStarted || (before == T::kWaiting && after == T::kEnded))
        mRecomputeAll = true;
}

G_EQ::Modes G_EQ::currentMode() const noexcept
{
    // High-pass and low-frequency bell together give 1 + 8 = 9, and E mode raises that to 25.
    Modes m = (mHPIn ? 1u : 0u) + (mLPIn ? 2u : 0u) + (mHFBell ? 4u : 0u) + (mLFBell ? 8u : 0u) + (mEMode ? 16u : 0u);
    if (mSmoothing && (mRecomputeAll || mSmoother.active))
        m += kRampBit;
    return m;
}

// A smoothing core takes over targets and a plain core takes over finished coefficients. The
// targets come from the source's smoother, which setParameter fills only when that core smooths as
// well.
void G_EQ::clone(const IDSPCore4Tessora* other)
{
    const auto* that = dynamic_cast<const G_EQ*>(other);
    if (that == nullptr || that == this)
        return;
    mHFBell = that->mHFBell;
    mLFBell = that->mLFBell;
    mEMode = that->mEMode;
    if (mSmoothing) {
        for (int i = 0; i < kNumSlots; ++i)
            mSmoother.targets[i] = that->mSmoother.targets[i];
        mSmoother.startFlag = true;
        mSmoother.state = AB::SmoothingToolbox<kNumSlots>::kWaiting;
        // A suspended core has no audio to protect from a jump, so it settles at once; a running
        // one keeps its current values and is marked for recomputing.
        if (m_suspended) {
            for (int i = 0; i < kNumSlots; ++i)
                mSmoother.current[i] = mSmoother.targets[i];
            calcAllFilters();
        } else {
            mRecomputeAll = true;
        }
        return;
    }
    // Only coefficients are copied, so each section keeps its own signal history. They suit this
    // core only if both run at the same sample rate.
    for (int r = 0; r < kNumRows; ++r) {
        for (unsigned c = 0; c < kMaxChannels; ++c) {
            Biquad& d = mSections[r][c];
            const Biquad& s = that->mSections[r][c];
            d.b0 = s.b0;
            d.b1 = s.b1;
            d.b2 = s.b2;
            d.a1 = s.a1;
            d.a2 = s.a2;
        }
    }
}

// Reads the shared record without storing anything. An index outside the records gives -1.
float G_EQ::UnityToNat(eParameters index, float unity) noexcept
{
    if (!validIndex(index))
        return -1.0f;
    const FXParameter<11>& e = sDummyFXParam[index];
    return static_cast<float>(nominal(static_cast<double>(unity), e.m_fMin, e.m_fMax, e.m_bLog));
}

float G_EQ::NatToUnity(eParameters index, float natural) noexcept
{
    if (!validIndex(index))
        return -1.0f;
    return static_cast<float>(sDummyFXParam[index].rangeUnity(static_cast<double>(natural)));
}

} // namespace OV::DSP::CSL
