/*
 * Common ground for the LFOs: phase keeping, table reading, pulse and random shapes, and the
 * fade-in after a reset. Reset arms the start phase and the fade, and the next generated block
 * picks up the phase, reads the table tick by tick, applies the fade and finally corrects the
 * phase. Phase counts in cycles and is wrapped back after each step.
 */
#include "Engine/LFO/BLfoBase.h"

#include "Parameters/BParConversionText.h"

#include "platform/Clock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

using namespace ParConv;

// Both directions must use the same two constants, or a delay would not survive conversion there
// and back.
float BLfoBase::NatToUnity_Delay(float x) { return expToUnity(x, 0.69314718f, 8.5175934f); }
float BLfoBase::UnityToNat_Delay(float u) { return expFromUnity(u, 0.69314718f, 8.5175934f); }

float BLfoBase::NatToUnity_StartPhase(float x) { return x; }
float BLfoBase::UnityToNat_StartPhase(float u) { return u; }

void BLfoBase::NatToDisplay_StartPhase(float x, char* text)
{
    // Phase is kept as a fraction of a cycle and shown in degrees: 0.25 prints as 90.
    print(text, "%5.0f", 360.0f * x);
}
float BLfoBase::DisplayToNat_StartPhase(char* text)
{
    return static_cast<float>(cleanNumber(text) / 360.0);
}

void BLfoBase::Initialize(float rate)
{
    BContModWithFreq::Initialize(rate);
    fadeLevel = fadeFactor = 1.0f;
    startPhase = 0.0;
    fadeLength = fadeRemaining = 0;
}

void BLfoBase::CopyCoefficients(BSoundObj* from)
{
    BContModWithFreq::CopyCoefficients(from);
    // A source that is not an LFO contributes only what the base class copies.
    if (auto* other = dynamic_cast<BLfoBase*>(from)) {
        phaseIncrement = other->phaseIncrement;
        fadeFactor = other->fadeFactor;
        fadeLength = other->fadeLength;
    }
}

void BLfoBase::SetPhase(BCMPhase& record)
{
    phase = record.phase;
    // A phase of 2.25 becomes 0.25, while exactly 1.0 stays; the table reader wraps that to entry
    // 0.
    while (phase > 1.0)
        phase -= 1.0;
}

void BLfoBase::GetPhase(BCMPhase& record)
{
    while (phase > 1.0)
        phase -= 1.0;
    record.phase = phase;
}

void BLfoBase::Reset(int)
{
    coefficientsCopied = false;
    DropHeld();
    phase = startPhase;
    fadeRemaining = fadeLength;
    // ApplyFade subtracts 0.3 from the level, so this start means silence and full gain is reached
    // at 1.3.
    fadeLevel = 0.3f;
    phaseResetPending = true;
}

void BLfoBase::CopyState(BContMod* from)
{
    // Per voice and block for a group-wide LFO: only LFO classes carry the LFO bit.
    if (from != nullptr && (from->KindBits() & kKindLFO) != 0) {
        auto* other = static_cast<BLfoBase*>(from);
        fadeLevel = other->fadeLevel;
        fadeRemaining = other->fadeRemaining;
        phase = other->phase;
    }
}

// Skips ticks without producing values: phase 0.9 with 10 ticks of 0.05 ends at 0.4.
void BLfoBase::Advance(int ticks) { phase = std::fmod(phase + ticks * phaseIncrement, 1.0); }

// Cubic interpolation through four neighbouring entries. Halfway between two entries the inner
// ones weigh 0.5625 each and the outer ones -0.0625 each.
float BLfoBase::ReadLTable(const float* table, double x) noexcept
{
    const double p = kTableSize * x;
    // Truncation equals rounding down only for x of zero or more, which callers must ensure to
    // keep f between 0 and 1.
    const auto i = static_cast<std::int64_t>(p);
    const float f = static_cast<float>(p - static_cast<double>(i));
    constexpr std::int64_t mask = kTableSize - 1;
    // The mask wraps the neighbours around the table ends, so index -1 reads the last entry. This
    // needs a power-of-two table size.
    const float a = table[(i - 1) & mask];
    const float b = table[i & mask];
    const float c = table[(i + 1) & mask];
    const float d = table[(i + 2) & mask];
    return 0.5f * (f - 2.0f) * (b * (f + 1.0f) * (f - 1.0f) - c * (f + 1.0f) * f) +
           (1.0f / 6.0f) * (d * (f + 1.0f) * f * (f - 1.0f) - a * f * (f - 1.0f) * (f - 2.0f));
}

float BLfoBase::ReadLTable_rect(double x, float w) noexcept
{
    // Widths within 0.01 of a half read the square itself. 0.49 and 0.51 sit a hair inside 0.01
    // in float, yet are meant as real widths, so the bound is drawn just short of it.
    if (std::fabs(w - 0.5f) < 0.0099f)
        return ReadLTable(wfTable_rect, x);
    // With a saw falling from 1 to -1, the difference of two shifted copies is a pulse, and the
    // last term centres it. For w = 0.25, x = 0.1 gives 0.8 + 0.7 - 0.5 = 1 and x = 0.5 gives -1.
    // Adding 1 keeps the shifted position from going negative.
    return ReadLTable(wfTable_saw, x) - ReadLTable(wfTable_saw, x + 1.0 - w) - (1.0f - 2.0f * w);
}

float BLfoBase::NextRandom(std::uint32_t& state) noexcept
{
    // Unsigned overflow wraps by definition and is part of the generator; a zero state still moves
    // on. The result lies from -1 up to just below 1.
    state = state * 196314165u + 907633515u;
    // Mantissa bits under the exponent of 2: a float in 2..4.
    return std::bit_cast<float>((state & 0x7FFFFFu) | 0x40000000u) - 3.0f;
}

namespace {
std::uint32_t clockSeed() noexcept { return static_cast<std::uint32_t>(platform::Clock::nowNanoseconds()); }
} // namespace

BLfoBase::SeedClock BLfoBase::seedClock = clockSeed;

void BLfoBase::PickUpStartPhase() noexcept
{
    if (phaseResetPending && startPhaseInput != nullptr)
        phase = *startPhaseInput;
    // Cleared even without an input, so one connected later does not make the phase jump before
    // the next Reset.
    phaseResetPending = false;
}

double BLfoBase::IncrementFrom(float v) const noexcept
{
    return UnityToNat_Freq(v) * invSampleRate;
}

float BLfoBase::PulseWidthFrom(float v) noexcept
{
    // Not-a-number reads as the narrowest pulse, like a frequency input's bottom.
    const float u = !(v >= -1.0f) ? -1.0f : std::min(v, 1.0f);
    // Maps -1, 0 and 1 to widths 0.05, 0.5 and 0.95, so the pulse never vanishes.
    return std::clamp((u * 0.5f + 0.5f) * 0.9f + 0.05f, 0.05f, 0.95f);
}

void BLfoBase::ApplyFade(float* values, int count) noexcept
{
    // A fade may end inside a block; the values after it are left at full level.
    const int faded = std::min(count, fadeRemaining);
    for (int i = 0; i < faded; ++i) {
        values[i] *= fadeLevel - 0.3f;
        fadeLevel *= fadeFactor;
    }
    if (faded > 0)
        fadeRemaining -= faded;
}

void BLfoBase::CorrectShortfall() noexcept
{
    // Steps back by 1/32 of an increment per unit of shortfall, so 16 takes back half an
    // increment. The single wrap below suffices while the step is at most one cycle.
    phase += blockShortfall * -0.03125 * phaseIncrement;
    if (phase < 0.0)
        phase += 1.0;
}

void BLfoBase::GenerateFromTable(const float* table, float* values, int count) noexcept
{
    PickUpStartPhase();
    for (int i = 0; i < count; ++i) {
        const double increment = TickIncrement(i);
        // Read before advancing, so the first value belongs to the start phase itself.
        values[i] = ReadLTable(table, phase);
        phase += increment;
        if (phase > 1.0)
            phase -= 1.0;
    }
    ApplyFade(values, count);
    CorrectShortfall();
}
