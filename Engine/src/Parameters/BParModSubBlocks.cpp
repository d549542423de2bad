// Defaults of the internal modulators' source structs: the property defaults of the tags that
// address their values, and fixed shapes where no tag has a default.
#include "Engine/Parameters/BParModSubBlocks.h"

#include "Engine/Parameters/BParProperties.h"

namespace {

constexpr std::int32_t kTagAttackCurve = 433;
constexpr std::int32_t kTagAttack = 434;
constexpr std::int32_t kTagHold = 435;
constexpr std::int32_t kTagDecay = 436;
constexpr std::int32_t kTagSustain = 437;
constexpr std::int32_t kTagRelease = 438;
constexpr std::int32_t kTagDBDDecay1 = 441;
constexpr std::int32_t kTagDBDBreak = 442;
constexpr std::int32_t kTagDBDDecay2 = 443;
constexpr std::int32_t kTagGlideCoef = 446;
constexpr std::int32_t kTagFadeIn = 449;
constexpr std::int32_t kTagStartPhase = 450;
// First of five consecutive tags, 451 to 455, which the LFO reset reaches by adding the level's
// index.
constexpr std::int32_t kTagFirstMixLevel = 451;
constexpr std::int32_t kTagFollowerAttack = 458;
constexpr std::int32_t kTagFollowerDecay = 459;
constexpr std::int32_t kTagFollowerGain = 460;
constexpr std::int32_t kTagFollowerAdaption = 461;
constexpr std::int32_t kTagFrequency = 464;
constexpr std::int32_t kTagPulseWidth = 465;

float Def(std::int32_t tag) noexcept { return BParProperties::GetDefaultValue(tag); }

} // namespace

// BParInternalMod copies waveform, frequency, pulse width, start phase and note frequency from
// here into its flat selectors, so it calls this first.
void BParLFO::ResetParameters() noexcept
{
    waveform = sine;
    delay = Def(kTagFadeIn);
    frequency = Def(kTagFrequency);
    pulseWidth = Def(kTagPulseWidth);
    startPhase = Def(kTagStartPhase);
    normalizeMultiLFO = true;
    noteFrequency.ResetParameters();
    noteDelay.ResetParameters();
    for (int i = 0; i < 5; ++i)
        levels[i] = Def(kTagFirstMixLevel + i);
    version = kStructVersion;
}

void BParEnv_AHDSR::ResetParameters() noexcept
{
    sustain = Def(kTagSustain);
    attack = Def(kTagAttack);
    hold = Def(kTagHold);
    decay = Def(kTagDecay);
    release = Def(kTagRelease);
    atkCurve = Def(kTagAttackCurve);
    noteAttack.ResetParameters();
    noteHold.ResetParameters();
    noteDecay.ResetParameters();
    noteRelease.ResetParameters();
    noteOffLessMode = false;
}

// Uses a fixed three-stage shape, since no tag supplies defaults for it. The loop bound has to
// match the rows of kShape.
void BParEnv_QZ7::ResetParameters() noexcept
{
    constexpr Stage kShape[] = {{250.0f, 1.0f, 0.125f}, {800.0f, 0.3f, 0.9f}, {1250.0f, 0.0f, 0.7f}};
    for (int i = 0; i < 3; ++i)
        stages[i] = kShape[i];
    loopEnd = 1;
    loopStart = 0;
    releaseEnd = 2;
    noteGrid.ResetParameters();
}

void BParEnv_DBD::ResetParameters() noexcept
{
    breakLevel = Def(kTagDBDBreak);
    decay1 = Def(kTagDBDDecay1);
    decay2 = Def(kTagDBDDecay2);
    dbdSwitch = false;
    noteDecay1.ResetParameters();
    noteDecay2.ResetParameters();
}

// Resets all three envelope shapes and not just the selected one, so that switching envType
// afterwards finds defaults instead of old values.
void BParEnv::ResetParameters() noexcept
{
    envType = ahdsr;
    envAHDSR.ResetParameters();
    envQZ7.ResetParameters();
    envDBD.ResetParameters();
    version = kStructVersion;
}

void BParArp::ResetParameters() noexcept
{
    constexpr float kPattern[] = {0.25f, -0.5f, 0.5f, 0.0f, 0.8f, -0.8f, -0.25f, 0.5f};
    constexpr int kPatternLength = sizeof(kPattern) / sizeof(kPattern[0]);
    type = type32Step;
    numSteps = kDefaultNumSteps;
    // Fills every step up to kMaxSteps, not only the numSteps in use, so raising the count later
    // brings in pattern values and no leftovers. The eight values repeat: step 8 takes 0.25 again
    // and step 11 takes 0.0, as 11 % 8 is 3.
    for (int i = 0; i < kMaxSteps; ++i)
        steps[i] = kPattern[i % kPatternLength];
    frequency = 1.0f;
    noteFrequency.ResetParameters();
    singleTrigger = false;
    snapTo12 = false;
    version = kStructVersion;
}

// The release time takes its default from the tag named for decay; the other values match their
// tags by name.
void BParEnvF::ResetParameters() noexcept
{
    attack = Def(kTagFollowerAttack);
    release = Def(kTagFollowerDecay);
    gainBoost = Def(kTagFollowerGain);
    adaption = Def(kTagFollowerAdaption);
    version = kStructVersion;
}

// Only the coefficient has a property default. The type is fixed to speed, and BParInternalMod
// copies it into glideKind after this call.
void BParGlide::ResetParameters() noexcept
{
    type = speed;
    coef = Def(kTagGlideCoef);
    noteCoef.ResetParameters();
    version = kStructVersion;
}
