// The saturating compressor core: lifecycle, per-frame processing in its three stereo modes,
// meters and read-outs. Its parameters and macros are in Bramblor_CompXTParameters.cpp.
#include "dsp/Bramblor_CompXT.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace OV::DSP::CSL {

namespace {

using State = Bramblor_CompXT_State;

// The exact double value of 0.01f, so a float sample of 0.01f widened to double compares equal
// and, the tests being strict, does not count as signal.
constexpr double kSignalThreshold = 0.009999999776482582; // 0.01f

// Mean-square read-out in dB; -100 for an invalid or empty follower.
float meanSquareDb(const Bramblor_CompXT::LevelFollower& f) noexcept
{
    // The negated comparison also catches NaN, which a plain value <= 0.0 would let through to the
    // logarithm.
    if (!f.valid || !(f.value > 0.0))
        return -100.0f;
    // The followers hold squared samples, hence 10 and not 20: an amplitude of 0.5 is stored as
    // 0.25 and reads about -6 dB.
    return static_cast<float>(10.0 * std::log10(f.value));
}

} // namespace

// Puts both channels into a known state at 44100 Hz with a control period of 20, to hold until
// onSetSampleRate supplies the real figures. It can throw std::bad_alloc, which onInit turns into
// a false result.
void Bramblor_CompXT::initStatesForInit()
{
    for (State& s : m_aState) {
        s.m_eHPFMode = State::eHPF20;
        s.m_nSatMode = State::kSatHarmonics;
        s.m_nCharacterSet = 2;
        s.m_nUpFrames = s.m_nDownFrames = 0;
        s.setSampleRate(44100.0, 20);
        s.setResetValues();
    }
}

bool Bramblor_CompXT::onInit()
{
    bool ok = true;
    try {
        initStatesForInit();
    } catch (const std::bad_alloc&) {
        // The polynomial path stays silent without its converters.
        ok = false;
    }
    // Outside the try block on purpose of order: the macro points are filled even when the
    // allocation above failed, so the macros have their tables whatever this function returns.
    initCompressMacroPoints();
    initSaturationMacroPoints();
    initCharacterMacroPoints();
    return ok;
}

void Bramblor_CompXT::onDeInit()
{
    for (State& s : m_aState) {
        s.m_Upsampler.deInit();
        s.m_Downsampler.deInit();
    }
}

// Each channel has its own try block, so a failed allocation in the first neither skips the second
// nor keeps any meter from getting the new rate. The result is false if either channel failed.
bool Bramblor_CompXT::onSetSampleRate(float sampleRate, int blockLength)
{
    // Row c lists the four level meters that belong to channel c.
    static constexpr int kSide[2][4] = {{kInLeft, kKeyLeft, kOutLeft, kPeakFollowLeft},
                                        {kInRight, kKeyRight, kOutRight, kPeakFollowRight}};
    bool ok = true;
    for (int c = 0; c < 2; ++c) {
        try {
            m_aState[c].setSampleRate(sampleRate, blockLength);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        m_aGRMeter[c].setSampleRate(sampleRate);
        for (int f : kSide[c])
            m_aLevelMeter[f].setSampleRate(sampleRate);
    }
    return ok;
}

// The gain has to return to 1 and not 0, because it carries over between frames: evaluate reads
// m_fGain for the meters and the linked minimum before the channels process the next frame.
void Bramblor_CompXT::onReset()
{
    for (State& s : m_aState) {
        s.m_Tube.onReset();
        s.m_fEnvelope = 0.0;
        s.m_fGain = 1.0;
    }
}

void Bramblor_CompXT::onResume()
{
    m_bSuspended = false;
    for (State& s : m_aState) {
        s.m_bInstant = false;
        s.m_Tube.onResume();
    }
}

void Bramblor_CompXT::onSuspend()
{
    m_bSuspended = true;
    for (State& s : m_aState) {
        s.m_bInstant = true;
        s.m_Tube.onSuspend();
    }
}

// The tubes' smoothers advance on this tick, so their parameter ramps depend on it being called
// regularly.
void Bramblor_CompXT::processControlRate()
{
    for (State& s : m_aState)
        s.m_Tube.processControlRate();
}

// Starting playback marks the input meters valid at once, without waiting for a sample above the
// threshold. Stopping empties the input and key followers, which then read -100 dB until playback
// or a loud enough sample makes them valid again. Output and peak followers are left alone.
void Bramblor_CompXT::onPositionChanged(double, bool playing)
{
    if (playing) {
        m_aLevelMeter[kInLeft].valid = m_aLevelMeter[kInRight].valid = true;
        m_bSignalSeen = true;
        if (m_bExternalKey) {
            m_aLevelMeter[kKeyLeft].valid = m_aLevelMeter[kKeyRight].valid = true;
            m_bKeySeen = true;
        }
        return;
    }
    for (int f : {kInLeft, kInRight, kKeyLeft, kKeyRight}) {
        m_aLevelMeter[f].value = 0.0;
        m_aLevelMeter[f].valid = false;
    }
    m_bSignalSeen = m_bKeySeen = false;
}

// Both inputs and the key of a frame are read before either output of that frame is written, so in
// and out may be the same buffers. With the external key switched on, the in array must have four
// entries, though the last two may be null.
void Bramblor_CompXT::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                                   unsigned)
{
    constexpr unsigned n = 2; // min(getNumInputChannels(), getNumOutputChannels())
    // The key is read only from both of its inputs; without them this call runs with it off
    // (the detectors follow the audio), and the switch keeps its setting for the next call.
    const bool keyed = m_bExternalKey && in[2] != nullptr && in[3] != nullptr;
    m_aState[0].m_bExternalKey = m_aState[1].m_bExternalKey = keyed;
    double frame[n];
    for (unsigned j = 0; j < frames; ++j) {
        for (unsigned c = 0; c < n; ++c) {
            frame[c] = in[c][j];
            // One loud sample in either channel validates both input meters; the flag then spares
            // later samples the test.
            if (!m_bSignalSeen && std::fabs(frame[c]) > kSignalThreshold) {
                m_aLevelMeter[kInLeft].valid = m_aLevelMeter[kInRight].valid = true;
                m_bSignalSeen = true;
            }
        }
        if (keyed) {
            // Both detectors get the same mono key: inputs of 0.6 and 0.2 give 0.4 in each.
            const double key = (in[2][j] + in[3][j]) * 0.5f;
            m_afKey[0] = m_afKey[1] = key;
            if (!m_bKeySeen && std::fabs(in[2][j]) > kSignalThreshold) {
                m_aLevelMeter[kKeyLeft].valid = m_aLevelMeter[kKeyRight].valid = true;
                m_bKeySeen = true;
            }
        } else {
            m_afKey[0] = frame[0];
            m_afKey[1] = frame[1];
        }
        evaluate(frame);
        for (unsigned c = 0; c < n; ++c)
            out[c][j] = static_cast<float>(frame[c]);
    }
}

// Processes one stereo frame in place. Input, key and gain meters are fed before the channels run,
// so the gain they show is the one left by the previous frame; output and peak meters follow the
// processed result.
void Bramblor_CompXT::evaluate(double* frame) noexcept
{
    State& s0 = m_aState[0];
    State& s1 = m_aState[1];
    const double gL = s0.m_fGain;
    const double gR = s1.m_fGain;
    if (m_nStereoMode == kMidSide) {
        // The trim is applied here for the input meters alone; the channels receive the untrimmed
        // frame.
        const double l = frame[0] * s0.m_afTarget[State::kInputTrim];
        const double r = frame[1] * s1.m_afTarget[State::kInputTrim];
        m_aLevelMeter[kInLeft].track(l * l);
        m_aLevelMeter[kInRight].track(r * r);
        m_aLevelMeter[kKeyLeft].track(m_afKey[0] * m_afKey[0]);
        m_aLevelMeter[kKeyRight].track(m_afKey[1] * m_afKey[1]);
        m_aGRMeter[0].track(gL);
        m_aGRMeter[1].track(gR);
        // Halving on the way in lets the plain sum and difference below restore the level: 0.8 and
        // 0.2 become mid 0.5 and side 0.3, and 0.5 + 0.3 and 0.5 - 0.3 give 0.8 and 0.2 again.
        const double mid = (frame[0] + frame[1]) * 0.5;
        const double side = (frame[0] - frame[1]) * 0.5;
        const double m = s0.evaluate(mid, m_afKey[0]);
        const double s = s1.evaluate(side, m_afKey[1]);
        frame[0] = m + s;
        frame[1] = m - s;
        m_aLevelMeter[kOutLeft].track(frame[0] * frame[0]);
        m_aLevelMeter[kOutRight].track(frame[1] * frame[1]);
        m_aLevelMeter[kPeakFollowLeft].track(std::fabs(frame[0]));
        m_aLevelMeter[kPeakFollowRight].track(std::fabs(frame[1]));
        return;
    }
    const bool linked = m_nStereoMode == kLinked;
    // Taken before the loop so that running the first channel cannot alter what the second is
    // given. Gains of 0.5 and 0.8 put 0.5 in both; 12 and 15 are held to 10, which is +20 dB.
    const double gmin = std::min(gR, std::min(gL, 10.0));
    for (int c = 0; c < 2; ++c) {
        State& st = m_aState[c];
        const double x = frame[c] * st.m_afTarget[State::kInputTrim];
        m_aLevelMeter[kInLeft + c].track(x * x);
        m_aLevelMeter[kKeyLeft + c].track(m_afKey[c] * m_afKey[c]);
        if (linked) {
            st.m_fGain = gmin;
            m_aGRMeter[c].track(gmin);
        } else {
            m_aGRMeter[c].track(st.m_fGain);
        }
        frame[c] = st.evaluate(frame[c], m_afKey[c]);
        m_aLevelMeter[kOutLeft + c].track(frame[c] * frame[c]);
        m_aLevelMeter[kPeakFollowLeft + c].track(std::fabs(frame[c]));
    }
}

// Settings, macro positions, switches and meter read-outs share one index space. Several
// parameters appear twice: the low index gives the stored value and a higher one the natural
// value, as with 0 and 66, 19 and 65, or 13 and 75.
float Bramblor_CompXT::getParameter(unsigned index) const
{
    if (index >= kNumParameters)
        return 0.0f;
    const auto rec = [&](unsigned i) { return static_cast<float>(rangeNatural(i)); };
    switch (index) {
    case 0: case 1: case 2: case 3: case 4: case 13: case 14: case 19: case 44: case 49: case 52:
        return static_cast<float>(m_apParams[index]->m_fValue);
    case kCompressPos:
        return static_cast<float>(m_fCompressPos);
    case kAttackPos:
        return static_cast<float>(m_fAttackPos);
    case kSaturationPos:
        return static_cast<float>(m_fSaturationPos);
    case kCharacterPos:
        return static_cast<float>(m_fCharacterPos);
    case kSteppedCompress:
        return m_bSteppedCompress ? 1.0f : 0.0f;
    case kSteppedAttack:
        return m_bSteppedAttack ? 1.0f : 0.0f;
    case kSteppedSaturation:
        return m_bSteppedSaturation ? 1.0f : 0.0f;
    case kSteppedCharacter:
        return m_bSteppedCharacter ? 1.0f : 0.0f;
    case kInputLevel:
        return meanSquareDb(m_aLevelMeter[kInLeft]);
    case kKeyLevel:
        return meanSquareDb(m_aLevelMeter[kKeyLeft]);
    case kClearInputLevel:
        return 0.0f;
    case kGainReductionLeft:
        return static_cast<float>(m_aGRMeter[0].read());
    // This index reads the second channel, the counterpart of kGainReductionLeft.
    case kGainReduction:
        return static_cast<float>(m_aGRMeter[1].read());
    case kOutputLevelLeft:
        return meanSquareDb(m_aLevelMeter[kOutLeft]);
    case kOutputLevelRight:
        return meanSquareDb(m_aLevelMeter[kOutRight]);
    case kPeakLeft:
    case kPeakRight: {
        // The peak followers hold absolute values, not squares, so the factor is 20: 0.5 reads
        // about -6 dB. Zero reads -100.
        const double v = m_aLevelMeter[index == kPeakLeft ? kPeakFollowLeft : kPeakFollowRight].value;
        return v > 0.0 ? static_cast<float>(20.0 * std::log10(v)) : -100.0f;
    }
    case 65:
        return rec(19);
    case 66:
        return rec(0);
    case 67:
        return rec(1);
    case 70:
        return rec(2);
    // Attack and release times are reported from the first channel alone.
    case 68:
        return static_cast<float>(m_aState[0].m_fAttackMs);
    case 69:
        return static_cast<float>(m_aState[0].m_fReleaseMs);
    default:
        break;
    }
    // Natural values of 26..29, so 71 reads 26 and 74 reads 29. The next two tests map 75 and 76
    // to 13 and 14, and 77 upwards to 30 upwards.
    if (index >= 71 && index <= 74)
        return rec(index - 71 + 26);
    if (index == 75 || index == 76)
        return rec(index - 75 + 13);
    if (index >= 77)
        return rec(index - 77 + 30);
    if (index >= 26 && index <= 41)
        return static_cast<float>(m_apParams[index]->m_fValue);
    // 5-12, 15-18, 20-25, 42, 43, 58: the natural value through the range.
    return rec(index);
}

// Presets the core through a base reference, so the base class's declaration of setParameter is
// the one looked up. This happens before onInit has run.
Bramblor_CompXTWrapper::Bramblor_CompXTWrapper()
{
    m_bSteppedTimes = false;
    Bramblor_CompXT& core = *this;
    core.setParameter(42, 0.1f);
    core.setParameter(43, 0.1f);
    core.setParameter(7, 0.0f);
    core.setParameter(8, 1.0f);
    core.setParameter(9, 0.0f);
    core.setParameter(46, 0.0f);
    core.setParameter(48, 0.0f);
    core.setParameter(51, 0.0f);
    core.setParameter(54, 0.0f);
    core.setParameter(22, 1.0f);
}

bool Bramblor_CompXTWrapper::onInit()
{
    if (!Bramblor_CompXT::onInit())
        return false;
    // Set only once the base has initialised, because that step puts the channel states back to
    // their reset values. If it fails, parameter 20 is left untouched.
    setParameter(20, 0.5f);
    return true;
}

} // namespace OV::DSP::CSL
