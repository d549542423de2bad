/*
 * Generates an attack, hold, decay, sustain and release envelope by multiplying a level by a
 * constant factor at each tick. SetValues turns times into tick counts and factors per stage,
 * EnterStage loads a stage's start level, gain and offset, and Generate runs through the stages.
 * Reset and Terminate only leave a mark in noteState: the next Generate reads the modulation
 * inputs after a reset, and reads the release input when the release falls due. Stages of 0 ticks
 * are skipped.
 */
#include "Engine/Envelope/BEnvelopeAHDSR.h"

#include <algorithm>
#include <cmath>

namespace {

// 1.075 / 0.075: the ratio an exponential decay or release travels.
constexpr double kDecayRatio = 14.333333;
// Attack shape: x = exp(k (1 - |c|) - m) runs from 5e-5 (steep) to 25 (nearly linear).
constexpr double kCurveScale = 13.122363377404328;
constexpr double kCurveBase = 9.903487552536127;

// Computes 2 * exp(v * scale) - 2 milliseconds, so 0 gives 0 ms; an input of 1 gives about 15000
// ms with the attack and hold scale and 25000 ms with the decay and release scale. Inputs outside
// 0..1 are limited to that range.
float TimeFromInput(float v, double scale)
{
    if (v < 0.0f)
        return 0.0f;
    return static_cast<float>(std::exp(std::min(v, 1.0f) * scale + 0.6931472) - 2.0);
}

} // namespace

void BEnvelopeAHDSR::Initialize(float rate)
{
    BEnvelopeBase::Initialize(rate);
    DropHeld();
    attackCurve = 0.0f;
    for (int s = 0; s < kNumStages; ++s)
        stageLength[s] = (s == kSustain || s == kEnd) ? kForever : 0;
    for (int s = 0; s < kNumStages; ++s)
        stageFactor[s] = (s == kAttack || s == kDecay || s == kRelease) ? 0.0f : 1.0f;
    // Decay and release start at 1.075 and end at 1.075 / kDecayRatio = 0.075.
    const float starts[kNumStages] = {0.075f, 1.075f, 1.075f, 1.075f, 1.075f, 0.075f};
    std::copy(starts, starts + kNumStages, stageStart);
    // Makes the next SetValues compute the attack shape even if its curve equals the 0 stored
    // above.
    valuesSet = false;
}

// A hair above the exact tick count, so that ms converted back from ticks (Modulate) lands on
// the same count instead of one below it.
int BEnvelopeAHDSR::Ticks(float ms) const noexcept
{
    const double t = static_cast<double>(ms) * 0.001 * GetSampleRate() + 1e-4;
    // Not a number counts as no time, so that a damaged set still gives a whole tick count.
    if (!(t > 0.0))
        return 0;
    // The cap stays one below kForever, so a very long time is not mistaken for an endless stage.
    return static_cast<int>(std::min(t, static_cast<double>(kForever - 1)));
}

void BEnvelopeAHDSR::SetValues(float c, float attackMs, float holdMs, float decayMs, float sustain, float releaseMs)
{
    DropHeld();
    stageStart[kSustain] = sustain + kLevelOffset;
    const bool curveChanged = c != attackCurve || !valuesSet;
    if (curveChanged) {
        // Up to 0 the level grows from x to 1 + x, above 0 it falls from 1 + x to x and EnterStage
        // mirrors it. A curve of 0 gives x = 25 and a total factor of 26 / 25 = 1.04, nearly a
        // straight line; at -1, x is 5e-5 and most of the rise comes late.
        if (c <= 0.0f) {
            const double x = std::exp((1.0 + c) * kCurveScale - kCurveBase);
            stageStart[kAttack] = static_cast<float>(x);
            attackTotalFactor = static_cast<float>((1.0 + x) / x);
        } else {
            const double x = std::exp((1.0 - c) * kCurveScale - kCurveBase);
            stageStart[kAttack] = static_cast<float>(1.0 + x);
            attackTotalFactor = static_cast<float>(x / (1.0 + x));
        }
        attackCurve = c;
    }
    // A stage of 0 ticks is skipped; its factor stays finite all the same.
    const int a = Ticks(attackMs);
    // A new curve changes attackTotalFactor, so the factor per tick is needed again even when the
    // length is the same.
    if (curveChanged || a != stageLength[kAttack]) {
        stageLength[kAttack] = a;
        stageFactor[kAttack] = a > 0 ? static_cast<float>(std::pow(static_cast<double>(attackTotalFactor), 1.0 / a)) : 1.0f;
    }
    stageLength[kHold] = Ticks(holdMs);
    for (int s : {static_cast<int>(kDecay), static_cast<int>(kRelease)}) {
        const int t = Ticks(s == kDecay ? decayMs : releaseMs);
        if (t != stageLength[s]) {
            stageLength[s] = t;
            // The t-th root spreads the whole fall over t multiplications: 10 ticks give a factor
            // of about 0.766, which takes 1.075 to 0.075.
            stageFactor[s] = t > 0 ? static_cast<float>(std::pow(kDecayRatio, -1.0 / t)) : 1.0f;
        }
    }
    valuesSet = true;
}

// Replaces the values of stages from fromStage on that have an input connected, and rebuilds the
// others from the stored tick counts and sustain level. Returns true if any input is connected,
// even one before fromStage.
bool BEnvelopeAHDSR::Modulate(int fromStage)
{
    float* const inputs[5] = {attackInput, holdInput, decayInput, sustainInput, releaseInput};
    if (std::none_of(inputs, inputs + 5, [](const float* p) { return p != nullptr; }))
        return false;
    const double msPerTick = GetSampleRate() > 0.0f ? 1.0 / (0.001 * GetSampleRate()) : 0.0;
    float ms[5] = {};
    for (int s : {0, 1, 2, 4})
        ms[s] = static_cast<float>(stageLength[s] * msPerTick);
    float sustain = stageStart[kSustain] - kLevelOffset;
    for (int s = std::max(fromStage, 0); s < 5; ++s) {
        if (inputs[s] == nullptr)
            continue;
        const float v = inputs[s][0];
        // Sustain is a level, not a time, and its input is cubed as in UnityToNat_S: 0.5 gives
        // 0.125.
        if (s == kSustain)
            sustain = v * v * v;
        else
            ms[s] = TimeFromInput(v, s <= kHold ? 8.922792 : 9.433565);
    }
    SetValues(attackCurve, ms[kAttack], ms[kHold], ms[kDecay], sustain, ms[kRelease]);
    return true;
}

void BEnvelopeAHDSR::EnterStage(int s) noexcept
{
    // Read before the fields below are overwritten: a release takes this value as its gain, so it
    // fades from wherever the envelope stands, such as 0.4 in the middle of an attack.
    const float v = Output();
    DropHeld();
    stage = s;
    level = stageStart[s];
    remaining = stageLength[s];
    gain = 1.0f;
    offset = 0.0f;
    switch (s) {
    case kAttack:
        if (attackCurve <= 0.0f) {
            offset = kLevelOffset - stageStart[kAttack];
        } else {
            gain = -1.0f;
            offset = stageStart[kAttack] - kLevelOffset;
        }
        break;
    case kDecay:
        // With a sustain of 0.25 the decay is scaled by 0.75 and raised by 0.25, so it settles at
        // the sustain level. A noteOffLess envelope keeps gain 1 and offset 0 and decays towards
        // zero.
        if (!noteOffLess) {
            const float sustain = stageStart[kSustain] - kLevelOffset;
            gain = 1.0f - sustain;
            offset = sustain;
        }
        break;
    case kRelease:
        gain = v;
        break;
    case kEnd:
        gain = 0.0f;
        break;
    default:
        break;
    }
}

// Picks the next stage that has a length. A noteOffLess envelope ends after its decay; otherwise
// sustain, being endless, holds until Generate enters the release, unless skipSustain passes over
// it.
void BEnvelopeAHDSR::AdvanceStage() noexcept
{
    int next = stage + 1;
    if (noteOffLess) {
        while (next <= kDecay && stageLength[next] == 0)
            ++next;
        if (next > kDecay)
            next = kEnd;
    } else {
        for (; next < kEnd; ++next) {
            if (next == kSustain && skipSustain)
                continue;
            if (stageLength[next] != 0)
                break;
        }
    }
    EnterStage(next);
}

void BEnvelopeAHDSR::Reset(int tick)
{
    BEnvelopeBase::Reset(tick);
    released = false;
    finished = false;
    noteState = 1;
    skipSustain = false;
    int s = kAttack;
    while (s < kSustain && stageLength[s] == 0)
        ++s;
    EnterStage(s);
    ticksToRelease = kForever;
}

void BEnvelopeAHDSR::Generate(float* values, int n)
{
    if (noteState == 1) {
        // The stage chosen by Reset depended on the old lengths, so new ones need a second Reset.
        // That sets noteState to 1 again, which is why it is cleared only afterwards.
        if (Modulate(0))
            Reset(0);
        noteState = 0;
    }
    while (n > 0) {
        // Splits the block where a stage or the wait for release ends. With 32 values wanted, 10
        // ticks left in the stage and release due in 20, the runs are 10, 10 and 12, if the
        // following stages last that long.
        const int j = std::min({n, remaining, ticksToRelease});
        const float factor = stageFactor[stage];
        for (int i = 0; i < j; ++i) {
            *values++ = Output();
            level *= factor;
        }
        remaining -= j;
        n -= j;
        ticksToRelease -= j;
        if (ticksToRelease == 0) {
            // The release input has to be read before EnterStage, which loads the release length.
            if (noteState == 2)
                Modulate(kRelease);
            noteState = 0;
            ticksToRelease = kForever;
            if (stage <= kSustain)
                EnterStage(kRelease);
        } else if (remaining == 0 && stage <= kRelease) {
            // Also reached after a run of no values: a release of 0 ticks is entered with nothing
            // remaining and moves on to kEnd in the next pass.
            AdvanceStage();
        }
    }
    if (stage >= kEnd)
        finished = true;
}

void BEnvelopeAHDSR::Terminate(int ticks)
{
    DropHeld();
    released = true;
    noteState = 2;
    // The wait counts from the start of the next Generate, so 5 lets five more values out before
    // the release. A noteOffLess envelope is marked released but plays on to its own end.
    if (!noteOffLess)
        ticksToRelease = std::max(ticks, 0);
}

void BEnvelopeAHDSR::SetPhase(BCMPhase& phase)
{
    DropHeld();
    stage = std::clamp(static_cast<int>(phase.stage), 0, static_cast<int>(kEnd));
    const double length = stageLength[stage];
    remaining = static_cast<int>(length - phase.phase * length);
    // Uses the whole ticks elapsed, not the raw phase: a length of 100 at phase 0.25 leaves 75
    // remaining and applies the factor 25 times.
    level = static_cast<float>(stageStart[stage] * std::pow(static_cast<double>(stageFactor[stage]), length - remaining));
}

void BEnvelopeAHDSR::GetPhase(BCMPhase& phase)
{
    phase.stage = stage;
    const int length = stageLength[stage];
    phase.phase = length > 0 ? static_cast<double>(length - remaining) / length : 0.0;
}

void BEnvelopeAHDSR::CopyState(BContMod* from)
{
    // Per voice and block for a group-wide envelope: the kind bits and IsAHDSR name the class.
    if (from == nullptr || (from->KindBits() & kKindEnvelope) == 0 || !static_cast<BEnvelopeBase*>(from)->IsAHDSR())
        return;
    const auto* other = static_cast<const BEnvelopeAHDSR*>(from);
    // Only the running position and its scaling are taken over; stage lengths and factors remain
    // this envelope's own.
    DropHeld();
    stage = other->stage;
    level = other->level;
    remaining = other->remaining;
    ticksToRelease = other->ticksToRelease;
    gain = other->gain;
    offset = other->offset;
    released = other->released;
}
