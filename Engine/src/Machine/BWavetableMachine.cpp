// The wavetable machine's settings, smoothing and the first two levels of its render dispatch:
// inharmonic mode, warp mode and quality pick one of 112 instances, each of which picks its loop
// by the block's modulation inputs (WavetableRenderLoop.h; the instances are compiled in the
// WavetableLoops*.cpp files).

#include "Engine/Machine/BWavetableMachine.h"

#include "Engine/Samples/BWavetableInfo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

void BWavetableMachine::Smoother::Clear() noexcept
{
    for (int k = 0; k < 4; ++k)
        current[k] = increment[k] = target[k] = 0.0f;
    newTarget = false;
    ramping = false;
    remainingSteps = 0;
    state = kIdle;
}

void BWavetableMachine::Smoother::SetRampLength(double seconds, float rate) noexcept
{
    stepsPerRamp = std::max(1, static_cast<int>(seconds * static_cast<double>(rate) * 0.03125 + 0.5));
    stepScale = 1.0f / static_cast<float>(stepsPerRamp * 32);
}

void BWavetableMachine::Smoother::Request(int k, float value) noexcept
{
    if (target[k] == value)
        return;
    target[k] = value;
    newTarget = true;
    state = kRequested;
}

void BWavetableMachine::Smoother::Jump(int k, float value) noexcept
{
    current[k] = target[k] = value;
    increment[k] = 0.0f;
}

void BWavetableMachine::Smoother::Step() noexcept
{
    if (newTarget) {
        newTarget = false;
        for (int k = 0; k < 4; ++k)
            increment[k] = (target[k] - current[k]) * stepScale;
        remainingSteps = stepsPerRamp;
        ramping = true;
        state = kStarted;
        return;
    }
    if (!ramping)
        return;
    if (--remainingSteps > 0) {
        state = kRunning;
        return;
    }
    // The ramp's end lands exactly on the targets, whatever the increments summed to.
    for (int k = 0; k < 4; ++k) {
        current[k] = target[k];
        increment[k] = 0.0f;
    }
    ramping = false;
    state = kFinished;
}

void BWavetableMachine::UpdateRampLengths(float rate) noexcept
{
    parameterSmoother.SetRampLength(0.02, rate);
    modulationSmoother.SetRampLength(0.001, rate);
}

void BWavetableMachine::Initialize(float rate)
{
    BMachineBase::Initialize(rate);
    parameterSmoother.Clear();
    modulationSmoother.Clear();
    UpdateRampLengths(rate);
    oscillator.setSampleRate(rate);
}

void BWavetableMachine::UpdateSampleRate(float rate)
{
    sampleRate = rate;
    oscillator.setSampleRate(rate);
    UpdateRampLengths(rate);
}

void BWavetableMachine::CopyCoefficients(BSoundObj* from)
{
    auto* machine = from != nullptr ? from->AsMachine() : nullptr;
    if (machine == nullptr || !machine->IsWavetableMachine())
        return;
    const auto& t = static_cast<const BWavetableMachine&>(*machine);
    SetSpeed(t.speed);
    warpFactor = t.warpFactor;
    warpMode = t.warpMode;
    interpolationQuality = t.interpolationQuality;
    wavetablePosition = t.wavetablePosition;
    startPhaseRandom = t.startPhaseRandom;
    startPhase = t.startPhase;
    frequency = t.frequency;
    inharmonicFactor = t.inharmonicFactor;
    inharmonicMode = t.inharmonicMode;
    parameterSmoother.target[Smoother::kPosition] = wavetablePosition;
    parameterSmoother.target[Smoother::kWarp] = warpFactor;
    parameterSmoother.target[Smoother::kInharmonic] = inharmonicFactor;
    parameterSmoother.newTarget = true;
    parameterSmoother.state = Smoother::kRequested;
}

void BWavetableMachine::Reset(double) noexcept
{
    wavetable = wavetableInfo != nullptr ? &wavetableInfo->data : nullptr;
    for (Smoother* s : {&parameterSmoother, &modulationSmoother}) {
        s->Jump(Smoother::kPosition, wavetablePosition);
        s->Jump(Smoother::kWarp, warpFactor);
        s->Jump(Smoother::kInharmonic, inharmonicFactor);
        s->newTarget = false;
        s->ramping = false;
        s->state = Smoother::kIdle;
    }
    parameterSmoother.Jump(Smoother::kFrequency, frequency);
    modulationSmoother.Jump(Smoother::kFrequency, 0.0f);
    // Every voice's machine starts as a copy of the group's template: the per-voice generator of
    // the base (seeded by the engine) and the machine's own address keep their start phases apart.
    const auto bits = static_cast<std::uint64_t>(NextRandom() * 16777216.0f);
    oscillator.seedRandom((bits << 32) ^ static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)));
    oscillator.reset(startPhase, startPhaseRandom);
    firstBlock = true;
}

void BWavetableMachine::SetFrequency(float hz) noexcept
{
    if (parameterSmoother.target[Smoother::kFrequency] == 0.0f) {
        parameterSmoother.Jump(Smoother::kFrequency, hz);
    } else if (parameterSmoother.target[Smoother::kFrequency] != hz) {
        parameterSmoother.target[Smoother::kFrequency] = hz;
        parameterSmoother.newTarget = true;
        parameterSmoother.state = Smoother::kRequested;
    }
    frequency = hz;
}

namespace {

using Fill = void (BWavetableMachine::*)(BProcessData&, BVoice&, float**, int&, const float*);
constexpr int kQualities = 4;
constexpr int kWarpModes = ov::moldari::dsp::wavetable::kNumWarpModes;
constexpr int kInharmonicModes = 2;

template <std::size_t K>
constexpr Fill instance() noexcept
{
    constexpr auto q = static_cast<BWavetableMachine::Quality>(K % kQualities);
    constexpr auto w = static_cast<BWavetableMachine::WarpMode>((K / kQualities) % kWarpModes);
    constexpr auto i = static_cast<BWavetableMachine::InharmonicMode>(K / (kQualities * kWarpModes));
    return &BWavetableMachine::FillBufferFast_fwd<q, w, i>;
}

template <std::size_t... K>
constexpr std::array<Fill, sizeof...(K)> instances(std::index_sequence<K...>) noexcept
{
    return {instance<K>()...};
}

constexpr auto kInstances = instances(std::make_index_sequence<kQualities * kWarpModes * kInharmonicModes>());

} // namespace

void BWavetableMachine::FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& count,
                                           const float* pitch)
{
    // The enumeration value 0 is the inharmonic rendering.
    const int inharmonic = inharmonicMode ? InharmonicMode::Inharmonic : InharmonicMode::Plain;
    const int warp = warpMode >= 1 && warpMode < kWarpModes ? static_cast<int>(warpMode) : 0;
    const int quality = interpolationQuality >= 1 && interpolationQuality < kQualities ? interpolationQuality : 0;
    const Fill fill = kInstances[static_cast<std::size_t>((inharmonic * kWarpModes + warp) * kQualities + quality)];
    (this->*fill)(data, voice, out, count, pitch);
}
