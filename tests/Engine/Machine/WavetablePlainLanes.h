#pragma once

// The render loops without the inharmonic shift through the four-lane and the scalar lane
// policies: the same bits for every warp mode and quality, with no input, the pitch factors
// alone, the warp or the position buffer alone and all four, over sweeps of frequency, position
// and warp amount drawn from a fixed seed.

// Each quality's comparison instantiates every mask and warp mode twice, which makes one
// translation unit per quality: the sanitizer builds compile them side by side.

#include "Engine/Machine/BWavetableMachine.h"
#include "Engine/Machine/Wavetable/WavetableRenderLoop.h"

#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BWavetableInfo.h"
#include "Engine/Voice/BVoice.h"

#include "../AudioSide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace wavetable_plain_lanes {

namespace wt = ov::moldari::dsp::wavetable;
using M = BWavetableMachine;
using Quality = M::Quality;

constexpr int kFrames = 1024;
constexpr int kSweeps = 3;

// Three frames of different spectra, so that the position matters.
struct Voice {
    Voice()
    {
        std::vector<float> audio(3 * wt::kFrameLength);
        for (std::size_t m = 0; m < audio.size(); ++m) {
            const double x = static_cast<double>(m % 2048) / 2048.0;
            audio[m] = static_cast<float>(std::sin(6.283185307179586 * (m / 2048 + 1) * x) + 0.3 * (x - 0.5));
        }
        ok = sample.SetAudioF32(audio.data(), static_cast<int>(audio.size()), 1, 48000) &&
             sample.wavetableInfo.CreateWaveTable(&sample);
        voice.sample = &sample;
    }
    BSample sample{BFileName("lanes.wav", false)};
    BVoice voice;
    bool ok = false;
};

struct Sweep {
    float hz, position, warp;
    std::vector<float> pitch, warpBuffer, positionBuffer;
};

// Frequency log-uniform over 20 Hz .. 20 kHz, position and warp in [0, 1], pitch factors in
// [0.5, 2], buffer values a little beyond [0, 1] so that the intake limits some of them.
inline Sweep Draw(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> wide(-0.1f, 1.1f);
    Sweep s;
    s.hz = 20.0f * std::pow(1000.0f, unit(random));
    s.position = unit(random);
    s.warp = unit(random);
    s.pitch.resize(kFrames);
    for (float& p : s.pitch)
        p = std::exp2(unit(random) * 2.0f - 1.0f);
    s.warpBuffer.resize(kFrames / 32);
    s.positionBuffer.resize(kFrames / 32);
    for (float& v : s.warpBuffer)
        v = wide(random);
    for (float& v : s.positionBuffer)
        v = wide(random);
    return s;
}

inline std::unique_ptr<M> Make(Voice& v, const Sweep& s)
{
    auto m = std::make_unique<M>();
    m->Initialize(48000.0f);
    m->wavetableInfo = &v.sample.wavetableInfo;
    m->SetWavetablePosition(s.position);
    m->SetWarpFactor(s.warp);
    m->SetStartPhase(0.2f);
    m->Reset(0.0);
    m->SetFrequency(s.hz);
    m->SetFrequency(s.hz * 1.5f); // a frequency ramp under way
    return m;
}

template <M::ModulationTablePresent Mask, Quality Q, wt::WarpMode W>
void CompareMask(Voice& v, const Sweep& s)
{
    auto wide = Make(v, s);
    auto scalar = Make(v, s);
    for (M* m : {wide.get(), scalar.get()}) {
        m->SetWarpModData((Mask & M::kWarpPresent) != 0 ? s.warpBuffer.data() : nullptr);
        m->SetInharmonicModData((Mask & M::kInharmonicPresent) != 0 ? s.warpBuffer.data() : nullptr);
        m->SetWaveTablePositionModData((Mask & M::kPositionPresent) != 0 ? s.positionBuffer.data() : nullptr);
    }
    const float* pitch = (Mask & M::kPitchPresent) != 0 ? s.pitch.data() : nullptr;
    std::vector<float> a(kFrames);
    std::vector<float> b(kFrames);
    float* outA[16] = {a.data()};
    float* outB[16] = {b.data()};
    int na = kFrames;
    int nb = kFrames;
    audioSide([&] {
        wide->RenderBlock<Mask, Q, W, M::InharmonicMode::Plain, ov::moldari::dsp::WideLanes>(v.voice, outA, na, pitch);
        scalar->RenderBlock<Mask, Q, W, M::InharmonicMode::Plain, ov::moldari::dsp::ScalarLanes>(v.voice, outB, nb,
                                                                                               pitch);
    });
    ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * kFrames), 0)
        << "mask " << Mask << " quality " << Q << " warp " << W << " hz " << s.hz;
    ASSERT_EQ(wide->GetOscillator().phase, scalar->GetOscillator().phase);
}

template <Quality Q, wt::WarpMode W>
void CompareSetting(Voice& v, std::mt19937& random)
{
    for (int k = 0; k < kSweeps; ++k) {
        const Sweep s = Draw(random);
        CompareMask<M::kNothingPresent, Q, W>(v, s);
        CompareMask<M::kPitchPresent, Q, W>(v, s);
        CompareMask<M::kWarpPresent, Q, W>(v, s);
        CompareMask<M::kPositionPresent, Q, W>(v, s);
        CompareMask<M::kAllPresent, Q, W>(v, s);
    }
}

template <Quality Q, std::size_t... W>
void CompareWarps(Voice& v, std::mt19937& random, std::index_sequence<W...>)
{
    (CompareSetting<Q, static_cast<wt::WarpMode>(W)>(v, random), ...);
}

template <Quality Q>
void CompareQuality()
{
    Voice v;
    ASSERT_TRUE(v.ok);
    std::mt19937 random(20261230u);
    CompareWarps<Q>(v, random, std::make_index_sequence<wt::kNumWarpModes>());
}

} // namespace wavetable_plain_lanes
