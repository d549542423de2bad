#include "Engine/Filter/BFilterVersatile.h"

#include "BParConversionText.h"
#include "Engine/BParFXStructs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ParConv;

namespace {

float unit(float v) noexcept { return v < 0.0f ? 0.0f : std::min(v, 1.0f); }

} // namespace

void BFilterVersatile::NatToDisplay_Shift(float x, char* text) { print(text, "%3.1f", 80.0 * x); }
float BFilterVersatile::DisplayToNat_Shift(char* text) { return static_cast<float>(cleanNumber(text) / 80.0); }

void BFilterVersatile::NatToDisplay_Gain(float x, char* text)
{
    print(text, "%3.1f", x < 0.0f ? -30.0f : 60.0f * std::min(x, 1.0f) - 30.0f);
}
float BFilterVersatile::DisplayToNat_Gain(char* text) { return static_cast<float>((cleanNumber(text) + 30.0) / 60.0); }

BFilterVersatile::BFilterVersatile() noexcept
{
    setTypeFromTessoraEnum(19);
    freqScale = static_cast<float>(6.283 / GetSampleRate());
    for (int s = 0; s < kNumStages; ++s) {
        setResonance(s, 0.0f, true);
        weightLP[s] = 1.0f;
    }
    SetCutoff(0.0f);
}

void BFilterVersatile::Initialize(float rate)
{
    BFilterBase::Initialize(rate);
    freqScale = static_cast<float>(6.283 / GetSampleRate());
    SetCutoff((cutoffNote - 20.0f) / 111.0f);
}

void BFilterVersatile::CopyCoefficients(BSoundObj* from)
{
    BFilterBase::CopyCoefficients(from);
    auto* other = dynamic_cast<BFilterVersatile*>(from);
    if (other == nullptr || other == this)
        return;
    // Every running value; the frequency factor stays this object's own.
    const float scale = freqScale;
    std::memcpy(coef, other->coef, sizeof coef);
    std::memcpy(coefLimit, other->coefLimit, sizeof coefLimit);
    std::memcpy(damping, other->damping, sizeof damping);
    std::memcpy(resonance, other->resonance, sizeof resonance);
    std::memcpy(baseResonance, other->baseResonance, sizeof baseResonance);
    std::memcpy(amount, other->amount, sizeof amount);
    std::memcpy(stageGain, other->stageGain, sizeof stageGain);
    std::memcpy(weightLP, other->weightLP, sizeof weightLP);
    std::memcpy(weightBP, other->weightBP, sizeof weightBP);
    std::memcpy(weightHP, other->weightHP, sizeof weightHP);
    cutoffNote = other->cutoffNote;
    shift2 = other->shift2;
    shift3 = other->shift3;
    normalisation = other->normalisation;
    gain = other->gain;
    freqScale = scale;
}

double BFilterVersatile::coefOfNote(double note) const noexcept
{
    return static_cast<double>(freqScale) * 440.0 * std::exp2((note - 69.0) / 12.0);
}

void BFilterVersatile::SetFilterInt(float cutoff, float q)
{
    SetCutoff(cutoff);
    SetResA(q, true);
}

void BFilterVersatile::SetCutoff(float cutoff)
{
    cutoffNote = cutoff < 0.0f ? 20.0f : 20.0f + 111.0f * cutoff;
    const double note1 = cutoffNote;
    const double notes[kNumStages] = {note1, note1 + shift2, note1 + shift2 + shift3};
    for (int s = 0; s < kNumStages; ++s)
        coef[s] = static_cast<float>(std::min(static_cast<double>(coefLimit[s]), coefOfNote(notes[s])));
    updateNormalisation();
}

void BFilterVersatile::SetResA(float value, bool update) { setResonance(0, value, update); }
void BFilterVersatile::SetResB(float value, bool update) { setResonance(1, value, update); }
void BFilterVersatile::SetResC(float value, bool update) { setResonance(2, value, update); }

void BFilterVersatile::setResonance(int stage, float value, bool update)
{
    const float r = unit(value);
    resonance[stage] = r;
    const double rd = r;
    const float h = static_cast<float>(rd > 0.5 ? (rd - 0.5) * 0.66 + 0.65 : 1.3 * rd);
    coefLimit[stage] = (1.3075f + h) * 0.293f * h + 0.7352f;
    double note = cutoffNote;
    if (stage >= 1)
        note += shift2;
    if (stage == 2)
        note += shift3;
    coef[stage] = static_cast<float>(std::min(static_cast<double>(coefLimit[stage]), coefOfNote(note)));
    damping[stage] = 2.0f - 2.0f * h;
    stageGain[stage] = amount[stage] / ((1.0f - r) * 1.4f + 0.05f) + (1.0f - amount[stage]);
    if (update) {
        updateNormalisation();
        baseResonance[stage] = r;
    }
}

void BFilterVersatile::SetShiftB(float shift)
{
    shift2 = shift < 0.0f ? 0.0f : 80.0f * std::min(shift, 1.0f);
    coef[1] = static_cast<float>(std::min(static_cast<double>(coefLimit[1]), coefOfNote(cutoffNote + shift2)));
    coef[2] = static_cast<float>(
        std::min(static_cast<double>(coefLimit[2]), coefOfNote(static_cast<double>(cutoffNote) + shift2 + shift3)));
    updateNormalisation();
}

void BFilterVersatile::updateNormalisation() noexcept
{
    const float g1 = stageGain[0], g2 = stageGain[1], g3 = stageGain[2];
    const float f1 = coef[0], f2 = coef[1], f3 = coef[2];
    // Each partial sum in single precision, as the stages' gains themselves are.
    const float t1 = (g1 - 1.0f) * (g2 - 1.0f) / (6.0f * f2 / f1 - 5.0f);
    const float t2 = t1 + (g2 - 1.0f) * (g3 - 1.0f) / (6.0f * f3 / f2 - 5.0f);
    const float t3 = t2 + (g1 - 1.0f) * (g3 - 1.0f) / (6.0f * f3 / f1 - 5.0f);
    normalisation = 3.0f / (g1 + g2 + g3 + t3);
}

void BFilterVersatile::ApplyBlock(const BParFXFilter& block)
{
    SetFilterInt(block.cutoff, block.resonance);
    SetShiftB(block.filter_shiftB);
    // Stage 3's shift has no setter of its own.
    shift3 = block.filter_shiftC < 0.0f ? 0.0f : 80.0f * std::min(block.filter_shiftC, 1.0f);
    coef[2] = static_cast<float>(
        std::min(static_cast<double>(coefLimit[2]), coefOfNote(static_cast<double>(cutoffNote) + shift2 + shift3)));
    updateNormalisation();
    SetResB(block.filter_resB, true);
    SetResC(block.filter_resC, true);
    const float types[kNumStages] = {block.filter_typeA, block.filter_typeB, block.filter_typeC};
    const float amounts[kNumStages] = {block.filter_bypA, block.filter_bypB, block.filter_bypC};
    for (int s = 0; s < kNumStages; ++s) {
        const float t = unit(types[s]);
        weightLP[s] = t < 0.5f ? 1.0f - 2.0f * t : 0.0f;
        weightBP[s] = t < 0.5f ? 2.0f * t : 2.0f - 2.0f * t;
        weightHP[s] = t < 0.5f ? 0.0f : 2.0f * t - 1.0f;
        amount[s] = unit(amounts[s]);
        stageGain[s] = (1.0f - amount[s]) + amount[s] / (1.4f * (1.0f - resonance[s]) + 0.05f);
    }
    updateNormalisation();
    gain = block.filter_gain < 0.0f ? std::pow(10.0f, -1.5f)
                                    : std::pow(10.0f, 3.0f * (std::min(1.0f, block.filter_gain) - 0.5f));
}

float BFilterVersatile::GetCutoffFreq() const
{
    return static_cast<float>(440.0 * std::exp2((static_cast<double>(cutoffNote) - 69.0) / 12.0));
}
