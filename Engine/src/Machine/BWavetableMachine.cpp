// The wavetable machine's settings, ramps and the first levels of its render dispatch: the
// inharmonic switch picks the per-mode dispatch, warp mode and quality one of its 56 dispatchers,
// each of which picks its loop by the block's present inputs (Wavetable/WavetableRenderLoop.h; the
// instances are compiled in the WavetableLoops*.cpp files).

#include "Engine/Machine/BWavetableMachine.h"

#include "Engine/Samples/BWavetableInfo.h"

#include <array>
#include <cstdint>
#include <utility>

namespace {

// Every field 0 or false, the ramp time and its rate included.
void clearRamp(BControlRamp& ramp) noexcept
{
    ramp = BControlRamp{};
    ramp.rampSteps = 0;
    ramp.stepFactor = 0.0f;
}

// Lane j at v at once: no increment, target and value v; flags, count and state kept.
void placeLane(BControlRamp& ramp, int j, float v) noexcept
{
    ramp.increments[j] = 0.0f;
    ramp.targets[j] = v;
    ramp.current[j] = v;
}

void requestStart(BControlRamp& ramp) noexcept
{
    ramp.startFlag = true;
    ramp.state = BControlRamp::kWaiting;
}

} // namespace

void BWavetableMachine::SetRampTimes(float rate) noexcept
{
    controlRamp.setRampTime(kControlRampTime, rate, kControlPeriod);
    modulationRamp.setRampTime(kModulationRampTime, rate, kControlPeriod);
}

void BWavetableMachine::Initialize(float rate)
{
    BMachineBase::Initialize(rate);
    clearRamp(controlRamp);
    clearRamp(modulationRamp);
    SetRampTimes(rate);
    oscillator.setSampleRate(static_cast<double>(rate));
}

void BWavetableMachine::UpdateSampleRate(float rate)
{
    sampleRate = rate;
    oscillator.setSampleRate(static_cast<double>(rate));
    SetRampTimes(rate);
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
    frequencyValue = t.frequencyValue;
    inharmonicFactor = t.inharmonicFactor;
    inharmonicMode = t.inharmonicMode;
    controlRamp.targets[position] = wavetablePosition;
    controlRamp.targets[warpAmount] = warpFactor;
    controlRamp.targets[inharmonicAmount] = inharmonicFactor;
    requestStart(controlRamp);
}

void BWavetableMachine::Reset(double) noexcept
{
    wavetableData = wavetableInfo != nullptr ? &wavetableInfo->data : nullptr;
    placeLane(controlRamp, position, wavetablePosition);
    placeLane(controlRamp, warpAmount, warpFactor);
    placeLane(controlRamp, frequency, frequencyValue);
    placeLane(controlRamp, inharmonicAmount, inharmonicFactor);
    placeLane(modulationRamp, position, wavetablePosition);
    placeLane(modulationRamp, warpAmount, warpFactor);
    placeLane(modulationRamp, inharmonicAmount, inharmonicFactor);
    // Every voice's machine starts as a copy of the group's template: the per-voice generator of
    // the base (seeded by the engine) and the machine's own address keep their start phases apart.
    const auto bits = static_cast<std::uint64_t>(NextRandom() * 16777216.0f);
    oscillator.seedRandom((bits << 32) ^ static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)));
    oscillator.reset(startPhase, startPhaseRandom);
    firstBlock = true;
}

void BWavetableMachine::SetFrequency(float hz) noexcept
{
    if (controlRamp.targets[frequency] == 0.0f) {
        placeLane(controlRamp, frequency, hz);
    } else {
        controlRamp.targets[frequency] = hz;
        requestStart(controlRamp);
    }
    frequencyValue = hz;
}

namespace {

using Fill = void (BWavetableMachine::*)(BProcessData&, BVoice&, float**, int&, const float*);
constexpr int kQualities = 4;
constexpr int kWarpModes = ov::moldari::dsp::wavetable::kNumWarpModes;

template <BWavetableMachine::InharmonicMode H, std::size_t... K>
constexpr std::array<Fill, sizeof...(K)> dispatchers(std::index_sequence<K...>) noexcept
{
    return {&BWavetableMachine::FillBufferFast_fwd<static_cast<BWavetableMachine::Quality>(K % kQualities),
                                                   static_cast<BWavetableMachine::WarpMode>(K / kQualities), H>...};
}

} // namespace

template <BWavetableMachine::InharmonicMode H>
void BWavetableMachine::FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& frames,
                                           const float* pitch)
{
    static constexpr auto kDispatchers = dispatchers<H>(std::make_index_sequence<kQualities * kWarpModes>());
    const int warp = warpMode >= 1 && warpMode < kWarpModes ? static_cast<int>(warpMode) : 0;
    const int quality = interpolationQuality >= 1 && interpolationQuality < kQualities ? interpolationQuality : 0;
    (this->*kDispatchers[static_cast<std::size_t>(warp * kQualities + quality)])(data, voice, out, frames, pitch);
}

template void BWavetableMachine::FillBufferFast_fwd<BWavetableMachine::InharmonicMode::Inharmonic>(
    BProcessData&, BVoice&, float**, int&, const float*);
template void BWavetableMachine::FillBufferFast_fwd<BWavetableMachine::InharmonicMode::Plain>(
    BProcessData&, BVoice&, float**, int&, const float*);

void BWavetableMachine::FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& frames,
                                           const float* pitch)
{
    // The switch on renders the shifted family (InharmonicMode 0).
    if (inharmonicMode)
        FillBufferFast_fwd<InharmonicMode::Inharmonic>(data, voice, out, frames, pitch);
    else
        FillBufferFast_fwd<InharmonicMode::Plain>(data, voice, out, frames, pitch);
}
