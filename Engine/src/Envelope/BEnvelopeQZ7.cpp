#include "Engine/Envelope/BEnvelopeQZ7.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Levels keep clear of 0 so that a curved segment (a geometric recurrence) can start from them.
constexpr float kTiny = 1e-12f;
// The release section's time stands for the full range, 1.05 above or below its target.
constexpr double kRange = 1.05;
// A first point further away than this is approached after a short lead-in from the rest level.
constexpr float kLeadInAfter = 0.1f;
constexpr double kLeadIn = 0.005;

constexpr int kRemainingBits = 26;
constexpr std::uint32_t kRemainingMask = (1u << kRemainingBits) - 1;
// Next-point field of the phase record of an envelope that has ended.
constexpr std::uint32_t kEndedMark = 63;

} // namespace

void BEnvelopeQZ7::Initialize(float rate)
{
    BEnvelopeBase::Initialize(rate);
    noteOffLess = false;
}

void BEnvelopeQZ7::SetStage(int i, unsigned char flags, float level, float timeMs, float slope)
{
    if (i < 0 || i >= kMaxPoints)
        return;
    Point& p = points[i];
    if (flags & kSetLevel)
        p.level = (level > -kTiny && level < kTiny) ? kTiny : level;
    if (flags & kSetCurve) {
        double s = slope == 0.0f ? 0.5 : std::clamp(static_cast<double>(slope), 0.001, 0.999);
        const double t = s <= 0.5 ? 2.0 * s * s : s * (4.0 - 2.0 * s) - 1.0;
        const double k = 1.0 / t - 1.0;
        p.curve = static_cast<float>(k * k);
    }
    if (flags & kSetTime)
        p.time = std::max(1.0f, timeMs) * 0.001f;
}

int BEnvelopeQZ7::LastPoint() const noexcept
{
    return std::clamp(lastPoint, 0, kMaxPoints - 1);
}

bool BEnvelopeQZ7::Modulate(int tick)
{
    const auto* tmpl = dynamic_cast<const BEnvelopeQZ7*>(modTemplate);
    if (tmpl == nullptr)
        tmpl = this;
    bool any = false;
    // An input that is not finite (a modulation curve's division by zero) leaves the point as
    // the template has it: a NaN level would pass the clamp below and poison the segment, an
    // infinite time would count an unbounded number of ticks.
    for (int s = 0; s < kNumModStages; ++s) {
        if (timeInput[s] != nullptr) {
            const float time = tmpl->points[s].time * 1000.0f * timeInput[s][tick];
            points[s].time = std::isfinite(time) ? std::max(1.0f, time) * 0.001f : tmpl->points[s].time;
            any = true;
        }
        if (levelInput[s] != nullptr) {
            float v = levelInput[s][tick];
            if (!std::isfinite(v))
                v = tmpl->points[s].level;
            else if (v > -kTiny)
                v = std::max(v, kTiny);
            points[s].level = v;
            any = true;
        }
    }
    return any;
}

void BEnvelopeQZ7::NextStage()
{
    const int last = LastPoint();
    if (nextPoint > last) {
        multiplier = 1.0f;
        addend = 0.0f;
        endReached = true;
        remaining = 65535;
        return;
    }
    int g = std::max(nextPoint, 0);
    double h = points[g].level;
    double m = points[g].time;
    double j = points[g].curve;
    const double v = value;
    if (nextPoint < 0 && points[0].time > kLeadInAfter) {
        m = kLeadIn;
        h = points[last].level;
        j = 1.0;
        g = -1;
    } else if (g == LoopEnd() + 1) {
        // The release takes the part of its time that the distance still to travel stands for.
        if (v > h && v < kRange && h < kRange) {
            if (j >= 1.0)
                m *= (v - h) / (kRange - h);
            else
                m *= 1.0 - std::log((v - kRange) * (j - 1.0) / (h - kRange) + 1.0) / std::log(j);
        } else if (v == h) {
            m = 0.0;
        } else if (v < h && v > -kRange && h > -kRange) {
            if (j >= 1.0)
                m *= (h - v) / (kRange + h);
            else
                m *= 1.0 - std::log((v + kRange) * (j - 1.0) / (kRange + h) + 1.0) / std::log(j);
        }
    }
    const double o = std::max(0.0, m * GetSampleRate() - tickCarry);
    const auto r = static_cast<std::uint64_t>(o + 0.5);
    tickCarry = static_cast<float>(static_cast<double>(r) - o);
    remaining = r == 0 ? 1 : static_cast<std::int64_t>(r);
    if (j > 0.99999 && j < 1.00001) {
        multiplier = 1.0f;
        addend = static_cast<float>((h - v) / static_cast<double>(remaining));
    } else {
        if (v * j > 1000.0)
            j = 1000.0 / v;
        else if (v * j < -1000.0)
            j = -1000.0 / v;
        const double mul = std::pow(j, 1.0 / static_cast<double>(remaining));
        double add = (1.0 - mul) * (h - v * j) / (1.0 - j);
        if (std::fabs(add) < 1e-30)
            add = 0.0;
        multiplier = static_cast<float>(mul);
        addend = static_cast<float>(add);
    }
    nextPoint = (g == LoopEnd() && !noteOffLess) ? LoopStart() + 1 : g + 1;
}

void BEnvelopeQZ7::CopyCoefficients(BSoundObj* from)
{
    BEnvelopeBase::CopyCoefficients(from);
    const auto* other = dynamic_cast<const BEnvelopeQZ7*>(from);
    if (other == nullptr)
        return;
    lastPoint = other->LastPoint();
    std::copy(other->points, other->points + lastPoint + 1, points);
    loopEnd = other->LoopEnd();
    loopStart = other->LoopStart();
}

void BEnvelopeQZ7::Reset(int tick)
{
    BEnvelopeBase::Reset(tick);
    finished = false;
    noteState = 1;
    skipSustain = false;
    value = points[LastPoint()].level;
    tickCarry = 0.0f;
    nextPoint = -1;
    NextStage();
    endReached = false;
}

void BEnvelopeQZ7::Generate(float* values, int n)
{
    for (int i = 0; i < n; ++i) {
        // Until an input has been bound the envelope keeps taking modulation, so that one bound
        // a few blocks into the note still restarts it.
        if (noteState == 1 && hasInputs) {
            if (Modulate(0))
                Reset(0);
            noteState = 0;
        }
        value = value * multiplier + addend;
        if (remaining-- == 1)
            NextStage();
        values[i] = value;
    }
    if (endReached)
        finished = true;
}

void BEnvelopeQZ7::Terminate(int)
{
    noteState = 2;
    nextPoint = LoopEnd() + 1;
    remaining = 1;
}

void BEnvelopeQZ7::SetPhase(BCMPhase& phase)
{
    value = static_cast<float>(phase.phase);
    const auto word = static_cast<std::uint32_t>(phase.stage);
    const std::uint32_t next = word >> kRemainingBits;
    endReached = next == kEndedMark;
    // Beyond 31 (after the 32nd point, or ended) it names no point: the envelope ends there.
    nextPoint = static_cast<int>(std::min<std::uint32_t>(next, kMaxPoints));
    remaining = word & kRemainingMask;
    multiplier = std::bit_cast<float>(phase.extra[0]);
    addend = std::bit_cast<float>(phase.extra[1]);
}

void BEnvelopeQZ7::GetPhase(BCMPhase& phase)
{
    phase.phase = value;
    const std::uint32_t next = endReached ? kEndedMark : static_cast<std::uint32_t>(std::clamp(nextPoint, 0, kMaxPoints));
    const auto left = static_cast<std::uint32_t>(std::clamp<std::int64_t>(remaining, 0, kRemainingMask));
    const std::uint32_t word = next << kRemainingBits | left;
    phase.stage = static_cast<std::int32_t>(word);
    phase.extra[0] = std::bit_cast<std::uint32_t>(multiplier);
    phase.extra[1] = std::bit_cast<std::uint32_t>(addend);
}

void BEnvelopeQZ7::CopyState(BContMod* from)
{
    // Per voice and block for a group-wide envelope: the kind bits and IsQZ7 name the class.
    if (from == nullptr || (from->KindBits() & kKindEnvelope) == 0 || !static_cast<BEnvelopeBase*>(from)->IsQZ7())
        return;
    const auto* other = static_cast<const BEnvelopeQZ7*>(from);
    value = other->value;
    remaining = other->remaining;
    multiplier = other->multiplier;
    addend = other->addend;
    nextPoint = other->nextPoint;
}

void BEnvelopeQZ7::SetModDataTime(int stage, float* buffer) noexcept
{
    if (stage < 0 || stage >= kNumModStages)
        return;
    timeInput[stage] = buffer;
    RaiseHasInputs();
}

void BEnvelopeQZ7::SetModDataLevel(int stage, float* buffer) noexcept
{
    if (stage < 0 || stage >= kNumModStages)
        return;
    levelInput[stage] = buffer;
    RaiseHasInputs();
}

void BEnvelopeQZ7::DropModInputs() noexcept
{
    std::fill(levelInput, levelInput + kNumModStages, nullptr);
    std::fill(timeInput, timeInput + kNumModStages, nullptr);
}

void BEnvelopeQZ7::RaiseHasInputs() noexcept
{
    for (int s = 0; s < kNumModStages; ++s)
        if (levelInput[s] != nullptr || timeInput[s] != nullptr)
            hasInputs = true;
}
