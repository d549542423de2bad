/*
 * Compresses audio with a feedback detector: each channel's gain for a frame follows from the
 * level that the previous frame had after its own gain. setParameter turns control values into
 * coefficients and copies them to every channel state, where the audio code reads them.
 * processAudio splits a block into chunks for processChunk, while evaluate followed by apply does
 * the same work one frame at a time. Both paths leave the feedback in linear and logarithmic form,
 * so either can continue from the other. The static conversions work on a shared parameter table,
 * apart from the core's own records.
 */
#include "dsp/G_BusComp.h"

#include <algorithm>
#include <cstring>

namespace OV::DSP::CSL {

namespace {

// Bounds the shared record table, whose size kNumRecords is a separate limit from the
// kNumParameters that setParameter checks.
bool valid(int index) { return index >= 0 && index < G_BusComp::kNumRecords; }

using Labels = const char* const[G_BusComp::kNumSteps];
// The label order is the step order: StepIndex picks the text here and the entry in the matching
// value table, so the two must be changed together.
constexpr Labels kAttackLabels = {"0.1", "0.3", "1", "3", "10", "30"};
// Auto has to stay last, because setParameter turns automatic release on for step kNumSteps - 1.
constexpr Labels kReleaseLabels = {"100", "200", "400", "800", "1600", "Auto"};
constexpr Labels kRatioLabels = {"1.5", "2", "3", "4", "5", "10"};

// The stored values of a new core (the start-up table's value fields are the conversions' to
// overwrite, so they are not copied).
constexpr double kInitialValues[G_BusComp::kNumRecords] = {0.5, 0.5, 2.0, 2.0, 2.0, 0.0, 0.0, 1.0, 1.0, 0.0, 1.0};

// This is 1/128, a power of two, so scaling only shifts a log2 level by -7. The threshold gets the
// same factor in updateThreshold; changing one without the other would move the point where
// compression starts.
constexpr double kDetectorScale = 0.0078125;

// Copies the terminator too, so text needs room for 5 bytes, the size of "1600" or "Auto".
void writeLabel(const Labels& labels, float u, char* text)
{
    const char* label = labels[G_BusComp::StepIndex(u)];
    std::memcpy(text, label, std::strlen(label) + 1);
}

// Only an exact match counts: "3" is found among the attack labels, "3.0" is not. Null and unknown
// text both give -1, which lies outside the unity range.
float parseLabel(const Labels& labels, const char* text)
{
    if (text == nullptr)
        return -1.0f;
    for (int i = 0; i < G_BusComp::kNumSteps; ++i)
        if (std::strcmp(text, labels[i]) == 0)
            return G_BusComp::s_cfStepValues[i];
    return -1.0f;
}

// Not-a-number fails the first comparison and comes out as 0.
double limitUnit(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }

} // namespace

// ---- channel state ----

double G_BusComp_State::coefficient(double ms, double fs) noexcept
{
    // Time is turned into frames and then into a per-frame factor that falls to 0.8 after that
    // many frames. 10 ms at 48 kHz is 480 frames, giving about 0.999535.
    const double frames = ms / 1000.0 * fs;
    // The negated comparison also catches a not-a-number frame count, so the division below sees
    // only positive values.
    if (ms == 0.0 || !(frames > 0.0))
        return 0.0;
    const double c = std::exp(-0.2231435513142097 / frames);
    return c < 1.0 ? c : 1.0;
}

// The stored times are in milliseconds and do not depend on the rate, so all four coefficients can
// be rebuilt from them here. The automatic rise time is added on top of the attack time, which is
// why a new attack has to refresh two coefficients.
void G_BusComp_State::setSampleRate(double fs) noexcept
{
    m_fSampleRate = fs;
    m_fAttackCoef = coefficient(m_fAttackMs, fs);
    m_fAutoRiseCoef = coefficient(m_fAttackMs + m_fAutoRiseMs, fs);
    m_fReleaseCoef = coefficient(m_fReleaseMs, fs);
    m_fAutoFallCoef = coefficient(m_fAutoFallMs, fs);
}

// Has to run again after any change to the threshold, the inverse ratio or the compensation, as it
// combines all three. At -20 dB without compensation the linear value is 0.1, and 0.1 / 128 =
// 0.00078125 goes into the logarithm.
void G_BusComp_State::updateThreshold() noexcept
{
    double e = m_fThresholdDb;
    // A ratio of exactly 1 leaves the threshold uncompensated.
    if (m_fInvRatio != 1.0)
        e += m_fThresholdComp;
    m_fThresholdLin = std::pow(10.0, e / 20.0);
    m_fThresholdLog = log2Limited(m_fThresholdLin * kDetectorScale);
}

// ---- core ----

G_BusComp::G_BusComp() noexcept
{
    // Each record is copied from the shared table for its range and then given its own starting
    // value.
    for (int i = 0; i < kNumRecords; ++i) {
        m_Params[i] = sDummyFXParam[i];
        m_Params[i].storeValue(kInitialValues[i]);
    }
}

bool G_BusComp::onSetSampleRate(float sampleRate, int)
{
    for (unsigned c = 0; c < kMaxChannels; ++c) {
        m_States[c].setSampleRate(sampleRate);
        m_Meters[c].setSampleRate(sampleRate);
    }
    return true;
}

// Indices past the last parameter are ignored. The record keeps the value for getParameter, and
// the derived numbers go to all channel states, including channels that are not in use, so a later
// change of channel count needs no refresh.
void G_BusComp::setParameter(unsigned index, float value)
{
    if (index >= kNumParameters)
        return;
    FXParameter<11>& param = m_Params[index];
    param.storeValue(value);
    const double v = param.loadValue();
    switch (index) {
    case kThreshold: {
        // The detector threshold sits 20 dB below the parameter's natural value: 10 becomes -10
        // dB.
        const double d = param.getCurrentActualValue() - 20.0;
        for (G_BusComp_State& s : m_States) {
            s.m_fThresholdDb = d;
            s.updateThreshold();
        }
        break;
    }
    case kMakeup: {
        const double m = std::pow(10.0, param.getCurrentActualValue() / 20.0);
        for (G_BusComp_State& s : m_States)
            s.m_fMakeup = m;
        break;
    }
    case kAttack: {
        const double a = s_cfAttackTable[StepIndex(value)];
        for (G_BusComp_State& s : m_States) {
            s.m_fAttackMs = a;
            s.m_fAttackCoef = G_BusComp_State::coefficient(a, s.m_fSampleRate);
            // The automatic rise time includes the attack, so it follows each attack change.
            s.m_fAutoRiseCoef = G_BusComp_State::coefficient(s.m_fAutoRiseMs + a, s.m_fSampleRate);
        }
        break;
    }
    case kRelease: {
        const int step = StepIndex(value);
        // The Auto step stores a time from the table as well; the flag set in the loop is what
        // marks automatic release.
        const double r = s_cfReleaseTable[step] * 62.5;
        for (G_BusComp_State& s : m_States) {
            s.m_fReleaseMs = r;
            s.m_fReleaseCoef = G_BusComp_State::coefficient(r, s.m_fSampleRate);
            s.m_bAutoRelease = step == kNumSteps - 1;
        }
        break;
    }
    case kRatio: {
        const int step = StepIndex(value);
        // A table ratio of 4 gives an inverse of 0.25 and a slope of 1 - 4 = -3.
        const double invRatio = 1.0 / s_cfRatioTable[step];
        for (G_BusComp_State& s : m_States) {
            s.m_fThresholdComp = s_cfThreshCompensTable[step];
            s.m_fInvRatio = invRatio;
            s.m_fSlope = 1.0 - 1.0 / invRatio;
            // Comes last, since it reads the ratio and compensation just written.
            s.updateThreshold();
        }
        break;
    }
    case kLink:
        // Exactly 0.5 counts as off, here and for the external key.
        m_bLink = v > 0.5;
        break;
    case kExternalKey:
        m_bExternalKey = v > 0.5;
        break;
    case kMix: {
        // Mix sets both sides as a pair, 0.3 wet with 0.7 dry. The separate wet and dry parameters
        // each overwrite one side, so whichever was set last wins.
        const double x = limitUnit(param.getCurrentActualValue());
        for (G_BusComp_State& s : m_States) {
            s.m_fWet = x;
            s.m_fDry = 1.0 - x;
        }
        break;
    }
    case kWet:
        for (G_BusComp_State& s : m_States)
            s.m_fWet = limitUnit(v);
        break;
    case kDry:
        for (G_BusComp_State& s : m_States)
            s.m_fDry = limitUnit(v);
        break;
    default:
        break;
    }
}

// Returns the natural value, not the unity value that setParameter takes, so a result cannot be
// passed straight back. Gain reduction comes live from the first channel's meter and is therefore
// handled before the records.
float G_BusComp::getParameter(unsigned index) const
{
    if (index == kGainReduction)
        return static_cast<float>(m_Meters[0].read());
    if (index >= kNumParameters)
        return 0.0f;
    return static_cast<float>(m_Params[index].rangeValue(m_Params[index].loadValue()));
}

// Takes over the settings and their computed coefficients but leaves the feedback, gain and meters
// alone, so this core's detectors carry on from their own history. The coefficients are copied as
// they are and fit only a core running at the same sample rate. A null source, another core type
// or the core itself changes nothing.
void G_BusComp::clone(const IDSPCore4Tessora* other)
{
    const auto* src = dynamic_cast<const G_BusComp*>(other);
    if (src == nullptr || src == this)
        return;
    m_bLink = src->m_bLink;
    m_bExternalKey = src->m_bExternalKey;
    for (unsigned c = 0; c < kMaxChannels; ++c) {
        const G_BusComp_State& from = src->m_States[c];
        G_BusComp_State& to = m_States[c];
        to.m_fThresholdLin = from.m_fThresholdLin;
        to.m_fThresholdDb = from.m_fThresholdDb;
        to.m_fThresholdComp = from.m_fThresholdComp;
        to.m_fThresholdLog = from.m_fThresholdLog;
        to.m_fAttackCoef = from.m_fAttackCoef;
        to.m_fReleaseCoef = from.m_fReleaseCoef;
        to.m_fMakeup = from.m_fMakeup;
        to.m_fInvRatio = from.m_fInvRatio;
        to.m_fSlope = from.m_fSlope;
        to.m_bAutoRelease = from.m_bAutoRelease;
        to.m_fAutoRiseCoef = from.m_fAutoRiseCoef;
        to.m_fAutoFallCoef = from.m_fAutoFallCoef;
        to.m_fReleaseMs = from.m_fReleaseMs;
        to.m_fAutoFallMs = from.m_fAutoFallMs;
        to.m_fAttackMs = from.m_fAttackMs;
        to.m_fAutoRiseMs = from.m_fAutoRiseMs;
        to.m_fWet = from.m_fWet;
        to.m_fDry = from.m_fDry;
    }
}

// Must run before apply for the same frame, which reads the gains and the minimum left here. The
// samples themselves are not changed.
void G_BusComp::evaluate(double* frame, unsigned n)
{
    n = std::min(n, kMaxChannels);
    m_fMinGain = 100.0;
    for (unsigned c = 0; c < n; ++c) {
        G_BusComp_State& s = m_States[c];
        const double scaled = frame[c] * kDetectorScale;
        // Uses the feedback of the previous frame; this frame's product is stored only after the
        // gain is known.
        s.updateRMS(s.m_fFeedback);
        const double g = std::exp2(s.gainExponent());
        s.m_fFeedback = scaled * g;
        // Keeps the logarithm in step for processChunk, which starts from it instead of the linear
        // value. Silence gives minus infinity.
        s.m_fFeedbackLog2 = std::log2(std::fabs(s.m_fFeedback));
        s.m_fGain = g;
        m_afGain[c] = g;
        if (m_fMinGain > g)
            m_fMinGain = g;
    }
}

// Makeup affects only the wet part. With x = 0.8, gain 0.5, makeup 1.5, wet 0.75 and dry 0.25, y
// is 0.6 and the output 0.45 + 0.2 = 0.65.
void G_BusComp::apply(double* frame, unsigned n)
{
    n = std::min(n, kMaxChannels);
    // Linking the meters alone shows the smallest gain without applying it to the audio.
    const bool meterMin = m_bLink || m_bMeterLink;
    for (unsigned c = 0; c < n; ++c) {
        const G_BusComp_State& s = m_States[c];
        const double x = frame[c];
        const double g = m_bLink ? m_fMinGain : m_afGain[c];
        double y = g * x;
        m_Meters[c].track(meterMin ? m_fMinGain : m_afGain[c]);
        y = y * s.m_fMakeup;
        frame[c] = y * s.m_fWet + x * s.m_fDry;
    }
}

namespace {
constexpr unsigned kChunk = 32;
// -log10 of 2^e floored at 0.1: the meter's target for a gain known by its exponent.
constexpr double kLog10Of2 = 0.30102999566398120;
// An exponent of -1, a gain of one half, gives 0.30103; -4 would give 1.204 and is held at 1.
inline double meterTarget(double exponent)
{
    const double t = -exponent * kLog10Of2;
    return t < 1.0 ? t : 1.0;
}
} // namespace

// evaluate and apply over up to 32 frames, channel by channel: each detector depends only on its
// own channel, and only the applied gain and the meters need the frame's smallest gain. The
// detector level of a frame, log2 |s g|, is taken as log2 |s| + log2 g, so the logarithm of the
// input is off the feedback loop and the gain's exponent serves the meter; the results differ
// from the frame-by-frame path only in the last bits.
template <bool Keyed>
void G_BusComp::processChunk(const float* const* in, float* const* out, const float* keyA, const float* keyB, unsigned n,
                             unsigned frames) noexcept
{
    // Needs at least one frame and at most kChunk, because the arrays have a fixed size and the
    // last frame's minimum is read by index.
    double exponent[kMaxChannels][kChunk];
    double gain[kMaxChannels][kChunk];
    double keyScaled[kChunk];
    double keyLog2[kChunk];
    // The key is the average of its two channels, so 0.5 and 0.1 act as 0.3. It is prepared once
    // for all detectors, before any output is written.
    if constexpr (Keyed) {
        for (unsigned t = 0; t < frames; ++t) {
            keyScaled[t] = static_cast<double>((keyA[t] + keyB[t]) * 0.5f) * kDetectorScale;
            keyLog2[t] = std::log2(std::fabs(keyScaled[t]));
        }
    }
    for (unsigned c = 0; c < n; ++c) {
        G_BusComp_State& st = m_States[c];
        const float* src = in[c];
        double scaled = 0.0;
        double g = 1.0;
        double* const ex = exponent[c];
        double* const ga = gain[c];
        for (unsigned t = 0; t < frames; ++t) {
            double level;
            if constexpr (Keyed) {
                scaled = keyScaled[t];
                level = keyLog2[t];
            } else {
                scaled = static_cast<double>(src[t]) * kDetectorScale;
                level = std::log2(std::fabs(scaled));
            }
            // Each frame needs the feedback of the one before, so this loop has to run in time
            // order.
            st.updateRMSLog2(st.m_fFeedbackLog2);
            const double e = st.gainExponent();
            g = std::exp2(e);
            // Adding exponents stands for multiplying by the gain: a level of -8 with an exponent
            // of -1 feeds back -9.
            st.m_fFeedbackLog2 = level + e;
            ex[t] = e;
            ga[t] = g;
        }
        // After the loop both factors belong to the last frame, which is what evaluate would have
        // left behind.
        st.m_fFeedback = scaled * g;
        st.m_fGain = g;
        m_afGain[c] = g;
    }

    double minGain[kChunk];
    double minExponent[kChunk];
    for (unsigned t = 0; t < frames; ++t) {
        // The exponent starts at 0, so a gain above 1 can appear in the minimum gain but never in
        // the linked meter target.
        double mg = 100.0;
        double me = 0.0;
        for (unsigned c = 0; c < n; ++c) {
            mg = gain[c][t] < mg ? gain[c][t] : mg;
            me = exponent[c][t] < me ? exponent[c][t] : me;
        }
        minGain[t] = mg;
        minExponent[t] = me;
    }
    m_fMinGain = minGain[frames - 1];

    const bool meterMin = m_bLink || m_bMeterLink;
    for (unsigned c = 0; c < n; ++c) {
        const G_BusComp_State& st = m_States[c];
        const double makeup = st.m_fMakeup;
        const double wet = st.m_fWet;
        const double dry = st.m_fDry;
        // When linked, all channels get the same gain, so their level balance is kept.
        const double* const g = m_bLink ? minGain : gain[c];
        const float* src = in[c];
        float* dst = out[c];
        for (unsigned t = 0; t < frames; ++t) {
            const double x = src[t];
            double y = g[t] * x;
            y = y * makeup;
            dst[t] = static_cast<float>(y * wet + x * dry);
        }
        GRMeter& meter = m_Meters[c];
        const double* const e = meterMin ? minExponent : exponent[c];
        for (unsigned t = 0; t < frames; ++t)
            meter.trackTarget(meterTarget(e[t]));
    }
}

void G_BusComp::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    const unsigned inputs = m_numInputChannels;
    // Output channels beyond n are not written.
    const unsigned n = std::min({inputs, static_cast<unsigned>(m_numOutputChannels), kMaxChannels});
    if (n == 0) {
        if (frames > 0)
            m_fMinGain = 100.0;
        return;
    }
    // The key is read only from two inputs past the processed channels; without them (a plain
    // core, or no room for a key) the detectors listen to the audio.
    const bool keyed = m_bExternalKey && inputs >= n + 2;
    const float* ip[kMaxChannels];
    float* op[kMaxChannels];
    for (unsigned done = 0; done < frames; done += kChunk) {
        // 100 frames run as 32, 32, 32 and 4, so the count is never 0.
        const unsigned count = std::min(kChunk, frames - done);
        for (unsigned c = 0; c < n; ++c) {
            ip[c] = in[c] + done;
            op[c] = out[c] + done;
        }
        if (keyed)
            processChunk<true>(ip, op, in[inputs - 2] + done, in[inputs - 1] + done, n, count);
        else
            processChunk<false>(ip, op, nullptr, nullptr, n, count);
    }
}

// ---- static conversions ----

int G_BusComp::StepIndex(float u) noexcept
{
    // Rounds down: a value between the entries of steps 2 and 3 gives 2. Anything below the second
    // entry gives 0, and not-a-number fails every comparison and gives the last step.
    for (int i = 1; i < kNumSteps; ++i)
        if (u < s_cfStepValues[i])
            return i - 1;
    return kNumSteps - 1;
}

// Also stores u in the shared record, where LastUnity finds it; a core's own records are not
// affected. An invalid index gives -1 and stores nothing.
float G_BusComp::UnityToNat(eParameters index, float u)
{
    if (!valid(index))
        return -1.0f;
    FXParameter<11>& entry = sDummyFXParam[index];
    entry.storeValue(u);
    return static_cast<float>(entry.rangeValue(u));
}

// The inverse of UnityToNat, and it too leaves its unity result for LastUnity.
float G_BusComp::NatToUnity(eParameters index, float x)
{
    if (!valid(index))
        return -1.0f;
    FXParameter<11>& entry = sDummyFXParam[index];
    const double u = entry.rangeUnity(x);
    entry.storeValue(u);
    return static_cast<float>(u);
}

float G_BusComp::LastUnity(int index)
{
    return valid(index) ? static_cast<float>(sDummyFXParam[index].loadValue()) : -1.0f;
}

// Snaps u down to the exact value of its step.
float G_BusComp::UnityToNat_5Step(float u) { return s_cfStepValues[StepIndex(u)]; }

void G_BusComp::UnityToDisplay_Attack(float u, char* text) { writeLabel(kAttackLabels, u, text); }
void G_BusComp::UnityToDisplay_Release(float u, char* text) { writeLabel(kReleaseLabels, u, text); }
void G_BusComp::UnityToDisplay_Ratio(float u, char* text) { writeLabel(kRatioLabels, u, text); }
float G_BusComp::DisplayToUnity_Attack(const char* text) { return parseLabel(kAttackLabels, text); }
float G_BusComp::DisplayToUnity_Release(const char* text) { return parseLabel(kReleaseLabels, text); }
float G_BusComp::DisplayToUnity_Ratio(const char* text) { return parseLabel(kRatioLabels, text); }

} // namespace OV::DSP::CSL
