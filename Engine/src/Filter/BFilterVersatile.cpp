/*
 * Runs three saturating state-variable stages in series, each with its own resonance,
 * low/band/high mix and bypass amount, followed by a smoothed output gain. The second and third
 * stages are tuned by shifts above the stage before them. Setters store base values and derive the
 * coefficients; the All setters lay modulation offsets over those bases for a control period. A
 * normalisation factor, estimated from resonances and tunings, offsets level build-up. ProcessInt
 * picks a scalar or a four-lane path, and both must compute the same stage.
 */
#include "Engine/Filter/BFilterVersatile.h"

#include "Parameters/BParConversionText.h"
#include "Core/BSIMDFeatures.h"
#include "Engine/Parameters/BParFXStructs.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/EngineCore/EngineConfig.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

using namespace ParConv;

namespace {

// std::clamp returns a not-a-number unchanged, so that case is caught first.
float unit(float v) noexcept { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Semitones of a shift control.
float shiftOf(float v) noexcept { return 80.0f * unit(v); }

// The saturating state-variable stage: the band state, clamped to +-4, feeds back a little of
// itself, which bounds the stage at full resonance.
inline float stage(float x, float& band, float& low, float c, float d, float wl, float wb, float wh,
                   float a) noexcept
{
    const float s = std::clamp(band, -4.0f, 4.0f);
    // The feedback peaks at 0.12 when s is 4. For small signals it removes 0.06 of damping; at
    // full resonance d is 0.04, so small swings grow until the saturation holds them.
    const float hp = x - (d * band + low) + (0.06f - 0.0075f * std::fabs(s)) * s;
    band = c * hp + band;
    // Uses the band value just updated. GetMagnitudeResponse is derived from this order, and the
    // four-lane loop repeats it.
    low = c * band + low;
    // A crossfade by a: 0 returns x untouched, 1 returns the filter mix. The states advance even
    // at 0, so bringing a stage back in finds them current.
    return (wl * low + wb * band + wh * hp - x) * a + x;
}

} // namespace

void BFilterVersatile::NatToDisplay_Shift(float x, char* text) { print(text, "%3.1f", 80.0 * x); }
float BFilterVersatile::DisplayToNat_Shift(char* text) { return static_cast<float>(cleanNumber(text) / 80.0); }

void BFilterVersatile::NatToDisplay_Gain(float x, char* text)
{
    // Linear in decibels: 0 shows -30.0, 0.5 shows 0.0 and 1 shows 30.0, matching the curve in
    // SetGain.
    print(text, "%3.1f", x < 0.0f ? -30.0f : 60.0f * std::min(x, 1.0f) - 30.0f);
}
float BFilterVersatile::DisplayToNat_Gain(char* text) { return static_cast<float>((cleanNumber(text) + 30.0) / 60.0); }

BFilterVersatile::BFilterVersatile() noexcept
{
    setTypeFromTessoraEnum(19);
    // Close to 2 pi over the sample rate, so multiplying by a frequency in Hz gives a stage
    // coefficient. It has to be set before setResonance, which computes one.
    freqScale = static_cast<float>(6.283 / GetSampleRate());
    gainSmoothing = static_cast<float>(20.0 / GetSampleRate());
    for (int s = 0; s < kNumStages; ++s) {
        setResonance(s, 0.0f, true);
        setWeights(s, 0.0f);
    }
    // Comes after the loop because the coefficients need the limits set there, and it redoes the
    // normalisation once all three stages are valid.
    SetCutoff(0.0f);
    std::fill(std::begin(smoothedGain), std::end(smoothedGain), gain * normalisation);
}

void BFilterVersatile::Initialize(float rate)
{
    BFilterBase_MF::Initialize(rate);
    // Uses the rate the base reports after its own set-up, not the argument.
    UpdateSampleRate(GetSampleRate());
    // Starting at the target avoids a fade-in on the first block.
    std::fill(std::begin(smoothedGain), std::end(smoothedGain), gain * normalisation);
}

void BFilterVersatile::UpdateSampleRate(float rate)
{
    BFilterBase_MF::UpdateSampleRate(rate);
    // A rate of 0 would make the factors infinite, so 44100 stands in.
    const double fs = GetSampleRate() > 0.0f ? GetSampleRate() : 44100.0;
    freqScale = static_cast<float>(6.283 / fs);
    // Per-sample share of the remaining distance to the target gain, a time constant of 1/20 s; at
    // 48000 it is about 0.0004.
    gainSmoothing = static_cast<float>(20.0 / fs);
    for (int s = 0; s < kNumStages; ++s)
        coef[s] = stageCoef(s, stageNote(s));
    // Inverts SetCutoff's own mapping, so the note stays the same while the angle and
    // normalisation are redone for the new rate.
    SetCutoff((cutoffNote - 20.0f) / 111.0f);
}

int BFilterVersatile::activeChannels() const noexcept { return std::clamp(numChannelsIn, 0, kChannelSlots); }

// Shifts add up along the chain: note 60 with shifts 12 and 7 gives 60, 72 and 79. The modulation
// offset goes into both gaps, and a negative sum counts as 0, so an upper stage is never tuned
// below the lower one.
double BFilterVersatile::stageNote(int stage) const noexcept
{
    double note = cutoffNote;
    if (stage >= 1)
        note += std::max(0.0f, shift2 + shiftMod);
    if (stage == 2)
        note += std::max(0.0f, shift3 + shiftMod);
    return note;
}

float BFilterVersatile::stageCoef(int stage, double note) const noexcept
{
    const double c = static_cast<double>(freqScale) * 440.0 * std::exp2((note - 69.0) / 12.0);
    // The limit depends on the stage's resonance, so coefLimit must be current before this is
    // called. Without resonance, at a rate of 48000, it takes hold near 5.6 kHz.
    return static_cast<float>(std::min(static_cast<double>(coefLimit[stage]), c));
}

void BFilterVersatile::SetFilterInt(float cutoff, float q)
{
    if (!DesignChanged(cutoff, q))
        return;
    SetCutoff(cutoff);
    // The general resonance drives the first stage alone; the other two get theirs through SetResB
    // and SetResC.
    SetResA(q, true);
}

void BFilterVersatile::SetCutoff(float cutoff)
{
    // Maps 0..1 onto notes 20..131; negative and not-a-number input reads as 20.
    cutoffNote = cutoff < 0.0f || std::isnan(cutoff) ? 20.0f : 20.0f + 111.0f * cutoff;
    cutoffAngle = static_cast<float>(kPi * GetCutoffFreq() / (GetSampleRate() > 0.0f ? GetSampleRate() : 44100.0f));
    for (int s = 0; s < kNumStages; ++s)
        coef[s] = stageCoef(s, stageNote(s));
    updateNormalisation();
}

void BFilterVersatile::SetResA(float value, bool storeBase) { setResonance(0, value, storeBase); }
void BFilterVersatile::SetResB(float value, bool storeBase) { setResonance(1, value, storeBase); }
void BFilterVersatile::SetResC(float value, bool storeBase) { setResonance(2, value, storeBase); }

// With storeBase false the base stays as it was, so a modulation offset does not accumulate from
// period to period. The caller then has to update the normalisation itself, as SetResAll does once
// after its loop.
void BFilterVersatile::setResonance(int stage, float value, bool storeBase)
{
    const float r = unit(value);
    resonance[stage] = r;
    const double rd = r;
    // Both slopes give 0.65 at 0.5, and full resonance ends at 0.98, which leaves a damping of
    // 0.04.
    const float g = static_cast<float>(rd > 0.5 ? (rd - 0.5) * 0.66 + 0.65 : 1.3 * rd);
    // The ceiling rises from 0.7352 at g = 0 to about 1.39 at g = 0.98.
    coefLimit[stage] = (1.3075f + g) * 0.293f * g + 0.7352f;
    // Must follow the new limit, which may now cut the coefficient or release it.
    coef[stage] = stageCoef(stage, stageNote(stage));
    damping[stage] = 2.0f - 2.0f * g;
    setStageGain(stage);
    if (storeBase) {
        baseResonance[stage] = r;
        updateNormalisation();
    }
}

void BFilterVersatile::setStageGain(int stage) noexcept
{
    // An estimate of the stage's level for the normalisation: a full amount gives about 0.69
    // without resonance and 20 at full resonance, while an amount of 0 gives exactly 1.
    stageGain[stage] = amount[stage] / ((1.0f - resonance[stage]) * 1.4f + 0.05f) + (1.0f - amount[stage]);
}

void BFilterVersatile::setWeights(int stage, float type) noexcept
{
    // The weights sum to 1: type 0 is pure low-pass, 0.5 band-pass and 1 high-pass, while 0.25 is
    // half low-pass and half band-pass.
    const float t = unit(type);
    weightLP[stage] = t < 0.5f ? (0.5f - t) * 2.0f : 0.0f;
    weightBP[stage] = t < 0.5f ? 2.0f * t : (1.0f - t) * 2.0f;
    weightHP[stage] = t < 0.5f ? 0.0f : (t - 0.5f) * 2.0f;
}

void BFilterVersatile::updateUpperCoefs() noexcept
{
    // The first stage follows the cutoff alone, so a shift leaves its coefficient as it is.
    coef[1] = stageCoef(1, stageNote(1));
    coef[2] = stageCoef(2, stageNote(2));
    updateNormalisation();
}

void BFilterVersatile::SetShiftB(float shift)
{
    shift2 = shiftOf(shift);
    updateUpperCoefs();
}

void BFilterVersatile::SetShiftC(float shift)
{
    shift3 = shiftOf(shift);
    updateUpperCoefs();
}

void BFilterVersatile::SetType(int stage, float type)
{
    if (stage < 0 || stage >= kNumStages)
        return;
    baseType[stage] = unit(type);
    // No normalisation update is needed, since it depends on stage gains and coefficients, not on
    // the mix.
    setWeights(stage, baseType[stage]);
}

void BFilterVersatile::SetAmount(int stage, float value)
{
    if (stage < 0 || stage >= kNumStages)
        return;
    // The base is kept beside the live amount so that SetBypAll can offset it afresh each time.
    amount[stage] = baseAmount[stage] = unit(value);
    setStageGain(stage);
    updateNormalisation();
}

void BFilterVersatile::SetGain(float value)
{
    // The negated comparison also sends a not-a-number to the lowest gain, -30 dB. Nothing jumps
    // here: the process loops glide towards the new value.
    gain = !(value >= 0.0f) ? std::pow(10.0f, -1.5f) : std::pow(10.0f, 3.0f * (std::min(1.0f, value) - 0.5f));
}

void BFilterVersatile::SetResAll(float x)
{
    // Offsets the stored bases, so calling this with 0 takes all three stages back to their
    // unmodulated resonance.
    for (int s = 0; s < kNumStages; ++s)
        setResonance(s, baseResonance[s] + x, false);
    updateNormalisation();
}

void BFilterVersatile::SetShiftAll(float x)
{
    // Kept as an offset so that a redesign of stage 1 between control periods keeps it.
    shiftMod = std::isnan(x) ? 0.0f : 80.0f * x;
    updateUpperCoefs();
}

void BFilterVersatile::SetTypeAll(float x)
{
    for (int s = 0; s < kNumStages; ++s)
        setWeights(s, baseType[s] + x);
}

void BFilterVersatile::SetBypAll(float x)
{
    for (int s = 0; s < kNumStages; ++s) {
        // The clamp inside unit keeps base plus offset within 0..1.
        amount[s] = unit(baseAmount[s] + x);
        setStageGain(s);
    }
    updateNormalisation();
}

void BFilterVersatile::updateNormalisation() noexcept
{
    const float u1 = stageGain[0], u2 = stageGain[1], u3 = stageGain[2];
    const float c1 = coef[0], c2 = coef[1], c3 = coef[2];
    // The interaction terms are meant for upper stages at or above the lower one; a stage held at
    // a lower limit would bring 6 r - 5 to 0 (r = 5/6) or below, so a ratio below 1 counts as 1.
    const auto ratio = [](float upper, float lower) {
        // Equal coefficients give a divisor of 1 and the full interaction; an octave apart the
        // ratio is 2 and the divisor 7.
        const float r = lower > 0.0f ? upper / lower : 1.0f;
        return std::isfinite(r) ? std::max(r, 1.0f) : 1.0f;
    };
    const float t31 = (u3 - 1.0f) * (u1 - 1.0f) / (6.0f * ratio(c3, c1) - 5.0f);
    const float t23 = (u2 - 1.0f) * (u3 - 1.0f) / (6.0f * ratio(c3, c2) - 5.0f);
    const float t12 = (u1 - 1.0f) * (u2 - 1.0f) / (6.0f * ratio(c2, c1) - 5.0f);
    // With all stage gains at 1 the interaction terms vanish, the total is 3 and the factor 1.
    // Three gains of 20 at equal tuning total 60 + 3 * 361 = 1143, a factor of about 0.0026.
    const float total = u1 + u2 + u3 + t31 + t23 + t12;
    normalisation = total > 1e-6f && std::isfinite(total) ? 3.0f / total : 1.0f;
}

void BFilterVersatile::ApplyBlock(const BParFXFilter& block)
{
    SetCutoffUnity(block.cutoff);
    SetQUnity(block.resonance);
    // Reads the two values just stored by the setters above, so it has to follow them.
    SetFilterInt(cutoffUnity, qUnity);
    SetShiftB(block.filter_shiftB);
    SetShiftC(block.filter_shiftC);
    SetResB(block.filter_resB, true);
    SetResC(block.filter_resC, true);
    SetType(0, block.filter_typeA);
    SetType(1, block.filter_typeB);
    SetType(2, block.filter_typeC);
    SetAmount(0, block.filter_bypA);
    SetAmount(1, block.filter_bypB);
    SetAmount(2, block.filter_bypC);
    // Comes without a reset of the smoothed gain, so a new block's level is reached gradually.
    SetGain(block.filter_gain);
}

bool BFilterVersatile::IsModulated() const
{
    // Shift, type and bypass inputs are this class's own; missing one here would hide its
    // modulation from callers of this query.
    return BFilterBase_MF::IsModulated() || modShift != nullptr || modType != nullptr || modBypass != nullptr;
}

bool BFilterVersatile::ModDataConstant() const
{
    // One varying input is enough to make the whole set count as varying.
    return BFilterBase_MF::ModDataConstant() && modShiftConst && modTypeConst && modBypassConst;
}

void BFilterVersatile::ControlPeriodStarted(int step)
{
    // An input that is not connected leaves its target as the setters last left it.
    if (modShift != nullptr)
        SetShiftAll(modShift[step]);
    if (modType != nullptr)
        SetTypeAll(modType[step]);
    if (modBypass != nullptr)
        SetBypAll(modBypass[step]);
}

void BFilterVersatile::Reset()
{
    BFilterBase_MF::Reset();
    AnticipateValueSmoothing();
    // Stays set until the next Process, so that CopyCoefficients on another voice can tell that
    // this one has just been restarted.
    freshReset = true;
    SetResAll(0.0f);
    std::memset(states, 0, sizeof states);
    // Has to come last: SetResAll has just changed the normalisation that the target contains.
    std::fill(std::begin(smoothedGain), std::end(smoothedGain), gain * normalisation);
}

void BFilterVersatile::CopyCoefficients(BSoundObj* from)
{
    BFilterBase_MF::CopyCoefficients(from);
    // The cast yields null for a null source or another filter type, and then only the base's part
    // is copied.
    auto* other = dynamic_cast<BFilterVersatile*>(from);
    if (other == nullptr || other == this)
        return;
    shift2 = other->shift2;
    shift3 = other->shift3;
    // A modulated target keeps what this voice's modulation made of it; the bases always follow.
    if (modDataCutoff == nullptr) {
        cutoffNote = other->cutoffNote;
        cutoffAngle = other->cutoffAngle;
        std::memcpy(coef, other->coef, sizeof coef);
    }
    std::memcpy(baseResonance, other->baseResonance, sizeof baseResonance);
    // Resonance, damping and limit are derived together and have to be copied or kept as a set.
    if (modDataQ == nullptr) {
        std::memcpy(resonance, other->resonance, sizeof resonance);
        std::memcpy(damping, other->damping, sizeof damping);
        std::memcpy(coefLimit, other->coefLimit, sizeof coefLimit);
    }
    std::memcpy(baseType, other->baseType, sizeof baseType);
    if (modType == nullptr) {
        std::memcpy(weightLP, other->weightLP, sizeof weightLP);
        std::memcpy(weightBP, other->weightBP, sizeof weightBP);
        std::memcpy(weightHP, other->weightHP, sizeof weightHP);
    }
    std::memcpy(baseAmount, other->baseAmount, sizeof baseAmount);
    if (modBypass == nullptr) {
        std::memcpy(amount, other->amount, sizeof amount);
        std::memcpy(stageGain, other->stageGain, sizeof stageGain);
    }
    gain = other->gain;
    normalisation = other->normalisation;
    // A silent voice takes over the source's restart and begins from cleared states at the target
    // gain; one that is still sounding keeps its states to avoid a click.
    if (other->freshReset && !GetHasSignal()) {
        std::memset(states, 0, sizeof states);
        std::fill(std::begin(smoothedGain), std::end(smoothedGain), gain * normalisation);
    }
}

bool BFilterVersatile::GetHasSignal() const { return BFilterBase_MF::GetHasSignal() || outputSignal; }

void BFilterVersatile::Process(BProcessData& data, bool write)
{
    // ProcessInt only raises this flag, so it is cleared once for the block and a loud segment is
    // not forgotten after a quiet one.
    outputSignal = false;
    BFilterBase_MF::Process(data, write);
    freshReset = false;
}

void BFilterVersatile::ProcessInt(BProcessData& data, int first, int count, bool write)
{
    if (first < 0 || count <= 0 || first + count > EngineConfig::kMaxBlockFrames)
        return;
#if defined(__SSE__)
    // Short segments stay scalar, as do processors without the instructions.
    if (count >= kSIMDMinFrames && BSIMDFeatures::ssePresent) {
        ProcessInt_SSE(data, first, count, write);
        return;
    }
#else
    (void)data;
#endif
    ProcessInt_sca(first, count, write);
}

void BFilterVersatile::ProcessInt_sca(int first, int count, bool write)
{
    if (first < 0 || count <= 0 || first + count > EngineConfig::kMaxBlockFrames)
        return;
    // Constant within a segment; the smoothed gain carries on from one segment to the next.
    const float target = gain * normalisation;
    const float k = gainSmoothing;
    for (int ch = 0; ch < activeChannels(); ++ch) {
        const float* src = srcBuf[ch];
        float* dst = dstBuf[ch];
        float b1 = states[0][ch], l1 = states[1][ch];
        float b2 = states[2][ch], l2 = states[3][ch];
        float b3 = states[4][ch], l3 = states[5][ch];
        float g = smoothedGain[ch];
        bool signal = false;
        for (int n = first; n < first + count; ++n) {
            // A missing input reads as silence, as in the four-lane staging.
            const float x = src != nullptr ? src[n] : 0.0f;
            const float y1 = stage(x, b1, l1, coef[0], damping[0], weightLP[0], weightBP[0], weightHP[0], amount[0]);
            // Each stage takes the previous one's output, so a bypassed stage simply passes the
            // signal along.
            const float y2 = stage(y1, b2, l2, coef[1], damping[1], weightLP[1], weightBP[1], weightHP[1], amount[1]);
            const float y3 = stage(y2, b3, l3, coef[2], damping[2], weightLP[2], weightBP[2], weightHP[2], amount[2]);
            g += (target - g) * k;
            const float out = g * y3;
            signal = signal || std::fabs(out) > kSignalThreshold;
            // Without a destination the channel still runs, keeping its states and the signal flag
            // up to date.
            if (dst != nullptr)
                dst[n] = write ? out : dst[n] + out;
        }
        states[0][ch] = b1, states[1][ch] = l1;
        states[2][ch] = b2, states[3][ch] = l2;
        states[4][ch] = b3, states[5][ch] = l3;
        smoothedGain[ch] = g;
        outputSignal = outputSignal || signal;
    }
}

void BFilterVersatile::ProcessInt_SSE(BProcessData& data, int first, int count, bool write)
{
#if defined(__SSE__)
    if (first < 0 || count <= 0 || first + count > EngineConfig::kMaxBlockFrames)
        return;
    const int channels = activeChannels();
    const __m128 lo = _mm_set1_ps(-4.0f), hi = _mm_set1_ps(4.0f);
    const __m128 sat = _mm_set1_ps(0.06f), satSlope = _mm_set1_ps(0.0075f);
    // Only the sign bit is set, so and-not with it yields the absolute value.
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 target = _mm_set1_ps(gain * normalisation);
    const __m128 k = _mm_set1_ps(gainSmoothing);
    const __m128 threshold = _mm_set1_ps(kSignalThreshold);
    __m128 c[kNumStages], d[kNumStages], wl[kNumStages], wb[kNumStages], wh[kNumStages], a[kNumStages];
    for (int s = 0; s < kNumStages; ++s) {
        c[s] = _mm_set1_ps(coef[s]);
        d[s] = _mm_set1_ps(damping[s]);
        wl[s] = _mm_set1_ps(weightLP[s]);
        wb[s] = _mm_set1_ps(weightBP[s]);
        wh[s] = _mm_set1_ps(weightHP[s]);
        a[s] = _mm_set1_ps(amount[s]);
    }
    for (int group = 0; group < channels; group += 4) {
        // Six channels make one group of four and one of two; the last group may have idle lanes.
        const int lanes = std::min(4, channels - group);
        // The auxiliary buffer is filled from its own start with four interleaved values per
        // frame, which is why the loop below counts from 0 and not from first.
        CopySrcToAuxBuf_SSE(data, group, lanes, count, first);
        __m128 band[kNumStages], low[kNumStages];
        for (int s = 0; s < kNumStages; ++s) {
            // Loads four slots even when fewer lanes are in use, so the state rows must have room
            // for whole groups.
            band[s] = _mm_loadu_ps(&states[2 * s][group]);
            low[s] = _mm_loadu_ps(&states[2 * s + 1][group]);
        }
        __m128 g = _mm_loadu_ps(&smoothedGain[group]);
        __m128 signal = _mm_setzero_ps();
        float* buf = data.auxInterleave;
        for (int n = 0; n < count; ++n) {
            // The aligned load and store require the auxiliary buffer to sit on a 16-byte
            // boundary.
            __m128 x = _mm_load_ps(buf + 4 * n);
            for (int s = 0; s < kNumStages; ++s) {
                const __m128 clamped = _mm_min_ps(_mm_max_ps(band[s], lo), hi);
                const __m128 mag = _mm_andnot_ps(signMask, clamped);
                const __m128 feedback = _mm_mul_ps(_mm_sub_ps(sat, _mm_mul_ps(satSlope, mag)), clamped);
                const __m128 hp = _mm_add_ps(
                    _mm_sub_ps(x, _mm_add_ps(_mm_mul_ps(d[s], band[s]), low[s])), feedback);
                // Same arithmetic and update order as stage(); a change to one needs the same
                // change in the other, or the sound would depend on segment length.
                band[s] = _mm_add_ps(_mm_mul_ps(c[s], hp), band[s]);
                low[s] = _mm_add_ps(_mm_mul_ps(c[s], band[s]), low[s]);
                const __m128 mix = _mm_add_ps(_mm_add_ps(_mm_mul_ps(wl[s], low[s]), _mm_mul_ps(wb[s], band[s])),
                                              _mm_mul_ps(wh[s], hp));
                // The result replaces x and so becomes the next stage's input.
                x = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(mix, x), a[s]), x);
            }
            g = _mm_add_ps(g, _mm_mul_ps(_mm_sub_ps(target, g), k));
            const __m128 out = _mm_mul_ps(g, x);
            signal = _mm_or_ps(signal, _mm_cmpgt_ps(_mm_andnot_ps(signMask, out), threshold));
            _mm_store_ps(buf + 4 * n, out);
        }
        CopyAuxToDestBuf_SSE(data, group, lanes, count, first, write);
        // Lanes beyond the group's channels ran on silence; only real channels keep their state.
        float keep[2 * kNumStages + 1][4];
        for (int s = 0; s < kNumStages; ++s) {
            _mm_storeu_ps(keep[2 * s], band[s]);
            _mm_storeu_ps(keep[2 * s + 1], low[s]);
        }
        _mm_storeu_ps(keep[2 * kNumStages], g);
        for (int lane = 0; lane < lanes; ++lane) {
            for (int row = 0; row < 2 * kNumStages; ++row)
                states[row][group + lane] = keep[row][lane];
            smoothedGain[group + lane] = keep[2 * kNumStages][lane];
        }
        // Idle lanes are masked out: with two lanes the mask is binary 11.
        const int mask = _mm_movemask_ps(signal) & ((1 << lanes) - 1);
        outputSignal = outputSignal || mask != 0;
    }
#else
    (void)data;
    ProcessInt_sca(first, count, write);
#endif
}

void BFilterVersatile::GetMagnitudeResponse(double* out, int count)
{
    if (out == nullptr || count <= 0)
        return;
    // The ratio between points spreads them evenly in pitch from 21.5 Hz to 22050 Hz; a single
    // point needs no ratio.
    const double q = count > 1 ? std::pow(1025.5813953488373, 1.0 / (count - 1)) : 1.0;
    // Uses the target gain, so the picture does not follow the smoothing.
    const double level = static_cast<double>(gain) * normalisation;
    for (int i = 0; i < count; ++i) {
        const double w = static_cast<double>(freqScale) * 21.5 * std::pow(q, i);
        const std::complex<double> zi = std::polar(1.0, -w);
        const std::complex<double> dz = 1.0 - zi;
        std::complex<double> h = 1.0;
        for (int s = 0; s < kNumStages; ++s) {
            // The stage without its saturation, with the damping the display adds for a steady
            // picture at full resonance: hp = D^2 / den, band = c D / den, low = c^2 / den.
            const double cs = coef[s];
            const double ds = static_cast<double>(damping[s]) + 0.012;
            const std::complex<double> den = dz * dz + ds * cs * zi * dz + cs * cs * zi;
            const std::complex<double> hf =
                (double(weightLP[s]) * cs * cs + double(weightBP[s]) * cs * dz + double(weightHP[s]) * dz * dz) / den;
            // The same dry/wet crossfade as in stage(); the stages are in series, so their
            // responses multiply.
            h *= static_cast<double>(amount[s]) * (hf - 1.0) + 1.0;
        }
        out[i] = std::abs(h) * level;
    }
}

float BFilterVersatile::GetCutoffFreq() const
{
    // Notes 20 to 131 correspond to about 26 Hz to 15.8 kHz. This is the nominal cutoff, before
    // any coefficient limit.
    return static_cast<float>(440.0 * std::exp2((static_cast<double>(cutoffNote) - 69.0) / 12.0));
}
