#pragma once
// What the wavetable render tests share: the fixture (a sample of sine frames, machines on it, one
// block at a time) and the comparison of the four-lane and scalar lane policies. The comparisons
// instantiate hundreds of render loops, so they are spread over several test files.

#include "Engine/Machine/BWavetableMachine.h"
#include "Engine/Machine/Wavetable/WavetableRenderLoop.h"

#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BWavetableInfo.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include "../AudioSide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace wavetable_render_test {

namespace wt = ov::moldari::dsp::wavetable;
using M = BWavetableMachine;
using Quality = M::Quality;

// A sample of `frames` wavetable frames, frame j a sine of harmonic j + 1 with a DC of j / 8.
class WavetableRenderTest : public ::testing::Test {
protected:
    void MakeSample(int frames, int channels = 1)
    {
        const int length = frames * 2048;
        std::vector<float> planar(static_cast<std::size_t>(length) * channels);
        for (int c = 0; c < channels; ++c)
            for (int m = 0; m < length; ++m)
                planar[static_cast<std::size_t>(c) * length + m] = static_cast<float>(
                    0.125 * (m / 2048) + 0.8 * std::sin(6.283185307179586 * (m / 2048 + 1) * (m % 2048) / 2048.0));
        ASSERT_TRUE(sample.SetAudioF32(planar.data(), length, channels, 44100));
        ASSERT_TRUE(sample.wavetableInfo.CreateWaveTable(&sample));
        voice.sample = &sample;
    }
    std::unique_ptr<M> Machine(float rate = 44100.0f)
    {
        auto m = std::make_unique<M>();
        m->Initialize(rate);
        m->wavetableInfo = &sample.wavetableInfo;
        return m;
    }
    // One block into `channels` exact-size channel buffers (16 pointers, the rest null).
    std::vector<std::vector<float>> Block(M& m, int frames, int channels = 16, const float* pitch = nullptr,
                                          float fill = 9.0f)
    {
        std::vector<std::vector<float>> ch(static_cast<std::size_t>(channels),
                                           std::vector<float>(static_cast<std::size_t>(frames > 0 ? frames : 0), fill));
        float* out[16] = {};
        for (int c = 0; c < channels && c < 16; ++c)
            out[c] = ch[static_cast<std::size_t>(c)].data();
        int count = frames;
        audioSide([&] { m.FillBufferFast_fwd(*data, voice, out, count, pitch); });
        EXPECT_EQ(count, 0);
        return ch;
    }

public:
    // The four-lane comparisons' machine: every setting off its default and a frequency ramp under way.
    std::function<std::unique_ptr<M>()> LaneSetting()
    {
        return [this] {
            auto m = Machine(48000.0f);
            m->SetWavetablePosition(0.35f);
            m->SetWarpFactor(0.6f);
            m->SetInharmonicFactor(0.7f);
            m->SetStartPhase(0.1f);
            m->Reset(0.0);
            m->SetFrequency(523.0f);
            m->SetFrequency(1800.0f);
            return m;
        };
    }

    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    BSample sample{BFileName("wavetable.wav", false)};
    BVoice voice;
};

template <M::ModulationTablePresent Mask, Quality Q, wt::WarpMode W, M::InharmonicMode H>
void compareLanes(M& wide, M& scalar, BVoice& voice, const float* pitch, int frames = 200)
{
    const int kFrames = frames;
    std::vector<float> a(static_cast<std::size_t>(kFrames));
    std::vector<float> b(static_cast<std::size_t>(kFrames));
    float* outA[16] = {a.data()};
    float* outB[16] = {b.data()};
    for (int block = 0; block < 3; ++block) {
        int na = kFrames;
        int nb = kFrames;
        audioSide([&] {
            wide.RenderBlock<Mask, Q, W, H, ov::moldari::dsp::WideLanes>(voice, outA, na, pitch);
            scalar.RenderBlock<Mask, Q, W, H, ov::moldari::dsp::ScalarLanes>(voice, outB, nb, pitch);
        });
        ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * kFrames), 0)
            << "mask " << Mask << " quality " << Q << " warp " << W << " mode " << H << " block " << block;
    }
}

template <Quality Q, wt::WarpMode W, M::InharmonicMode H>
void compareSetting(WavetableRenderTest& t, const std::function<std::unique_ptr<M>()>& make, BVoice& voice)
{
    std::vector<float> pitch(200);
    std::vector<float> mod(7 + 2); // three buffers of 7 values, each starting one further on
    for (std::size_t i = 0; i < pitch.size(); ++i)
        pitch[i] = 0.5f + static_cast<float>(i % 17) * 0.11f;
    for (std::size_t i = 0; i < mod.size(); ++i)
        mod[i] = static_cast<float>(i) * 0.17f;
    for (const bool all : {false, true}) {
        auto wide = make();
        auto scalar = make();
        if (all) {
            for (M* m : {wide.get(), scalar.get()}) {
                m->SetWaveTablePositionModData(mod.data());
                m->SetWarpModData(mod.data() + 1);
                m->SetInharmonicModData(mod.data() + 2);
            }
            compareLanes<M::kAllPresent, Q, W, H>(*wide, *scalar, voice, pitch.data());
        } else {
            compareLanes<M::kNothingPresent, Q, W, H>(*wide, *scalar, voice, nullptr);
        }
    }
    (void)t;
}

template <Quality Q, M::InharmonicMode H, std::size_t... W>
void compareWarps(WavetableRenderTest& t, const std::function<std::unique_ptr<M>()>& make, BVoice& voice,
                  std::index_sequence<W...>)
{
    (compareSetting<Q, static_cast<wt::WarpMode>(W), H>(t, make, voice), ...);
}

// Every quality and warp mode of one inharmonic mode, on the fixture's lane setting.
template <M::InharmonicMode H>
void compareQualities(WavetableRenderTest& t, BVoice& voice)
{
    const std::function<std::unique_ptr<M>()> make = t.LaneSetting();
    using Seq = std::make_index_sequence<wt::kNumWarpModes>;
    compareWarps<Quality::LoFi, H>(t, make, voice, Seq{});
    compareWarps<Quality::Medium, H>(t, make, voice, Seq{});
    compareWarps<Quality::High, H>(t, make, voice, Seq{});
    compareWarps<Quality::Best, H>(t, make, voice, Seq{});
}

} // namespace wavetable_render_test
