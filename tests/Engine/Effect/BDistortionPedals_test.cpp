// What the Lynsk and Brennik pedals share: the mono switch, independent voice copies (also when
// copied byte for byte), the quarter-way gain ramp, the signal tail, and finite output at every
// knob corner and rate, all rendered under the real-time guard.

#include "PedalTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace {

using namespace tessora::test::pedals;

template <class T>
class DistortionPedal : public ::testing::Test {};

using Pedals = ::testing::Types<BEffectLynsk, BEffectBrennik>;
TYPED_TEST_SUITE(DistortionPedal, Pedals);

// Mono on: four different inputs, one averaged chain, four identical outputs equal to a
// one-channel render of the average. Mono off: each output is its input rendered alone.
TYPED_TEST(DistortionPedal, MonoSwitch)
{
    using T = TypeParam;
    const int frames = 4096;
    Signal in;
    for (std::uint32_t c = 0; c < 4; ++c)
        in.push_back(noise(frames, 100 + c, 0.3f));
    std::vector<float> average(frames);
    for (int i = 0; i < frames; ++i)
        average[i] = in[0][i] * 0.25f + in[1][i] * 0.25f + in[2][i] * 0.25f + in[3][i] * 0.25f;

    const auto mono = make<T>(44100.0f, allAt(0.7f), true);
    const Signal outMono = render(*mono, in, 4);
    const Signal ofAverage = render(*make<T>(44100.0f, allAt(0.7f), true), {average}, 1);
    for (int c = 1; c < 4; ++c)
        ASSERT_EQ(outMono[c], outMono[0]) << c;
    for (int i = 0; i < frames; ++i)
        ASSERT_NEAR(outMono[0][i], ofAverage[0][i], 1e-4f) << i;

    const auto split = make<T>(44100.0f, allAt(0.7f), false);
    const Signal outSplit = render(*split, in, 4);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(outSplit[c], render(*make<T>(44100.0f, allAt(0.7f), false), {in[c]}, 1)[0]) << c;
    EXPECT_NE(outSplit[0], outSplit[1]);
}

// Two voice copies of one template rendered block by block in turn with different inputs each
// sound as if rendered alone; a copy taken byte for byte renders like one set up itself, even
// once its template's memory is overwritten.
TYPED_TEST(DistortionPedal, VoiceCopiesRenderIndependently)
{
    using T = TypeParam;
    const int frames = 4096;
    const auto templ = make<T>(48000.0f, allAt(0.8f), true);
    auto voice = [&] {
        auto v = make<T>(48000.0f, allAt(0.5f), true);
        v->CopyCoefficients(templ.get());
        return v;
    };
    const auto a = voice(), b = voice(), soloA = voice();
    const auto inA = noise(frames, 7, 0.4f), inB = sine(220.0, 48000.0, frames, 0.5f);
    const auto expected = render(*soloA, {inA}, 1, 256);
    EXPECT_EQ(renderTakingTurns(*a, *b, inA, inB), expected[0]);

    alignas(T) unsigned char original[sizeof(T)];
    alignas(T) unsigned char copied[sizeof(T)];
    T* source = new (original) T();
    source->Initialize(48000.0f);
    Pedal<T>::set(*source, allAt(0.8f), true);
    source->Reset();
    std::memcpy(copied, original, sizeof(T));
    source->~T();
    std::memset(original, 0xA5, sizeof(T));
    T* copy = std::launder(reinterpret_cast<T*>(copied));
    const auto fromCopy = render(*copy, {inA}, 1, 256);
    EXPECT_EQ(fromCopy[0], render(*make<T>(48000.0f, allAt(0.8f), true), {inA}, 1, 256)[0]);
    copy->~T();
}

// A gain target handed over by CopyCoefficients moves a quarter of the way during the 20 ms
// ramp (28 control steps at 44.1 kHz, 60 at 96 kHz) and lands on the target when it ends.
TYPED_TEST(DistortionPedal, GainRampMovesAQuarterThenJumps)
{
    using T = TypeParam;
    for (const float rate : {44100.0f, 96000.0f}) {
        const int periods = rate == 44100.0f ? 28 : 60;
        Knobs loud = allAt(0.5f), quiet = allAt(0.5f);
        loud[0] = 1.0f;
        quiet[0] = 0.2f;
        const auto templ = make<T>(rate, loud, true);
        const auto fx = make<T>(rate, quiet, true);
        const int lane = Pedal<T>::kRampLane;
        const float from = fx->GetToolbox().current[lane];
        const float to = templ->GetToolbox().targets[lane];
        ASSERT_GT(std::fabs(to - from), 0.01f);
        const std::vector<float> step(BEffectBase::kControlStepFrames, 0.1f);
        render(*fx, {step}, 1, BEffectBase::kControlStepFrames);
        fx->CopyCoefficients(templ.get());
        // One control step per block: the first starts the ramp, the last of the ramp ends it.
        for (int s = 1; s <= periods; ++s) {
            render(*fx, {step}, 1, BEffectBase::kControlStepFrames);
            const float expected = from + (to - from) * 0.25f * static_cast<float>(s) / static_cast<float>(periods);
            ASSERT_NEAR(fx->GetToolbox().current[lane], expected, 1e-4f * std::fabs(to - from)) << rate << " " << s;
        }
        render(*fx, {step}, 1, BEffectBase::kControlStepFrames);
        EXPECT_EQ(fx->GetToolbox().current[lane], to) << rate;
    }
}

// Signal is reported for 2048 frames after the flag drops, counted only while it is down.
TYPED_TEST(DistortionPedal, SignalTailLasts2048Frames)
{
    using T = TypeParam;
    const auto fx = make<T>(44100.0f, allAt(0.5f), true);
    const Signal silence{std::vector<float>(256, 0.0f)};
    EXPECT_FALSE(fx->GetHasSignal());
    fx->SetHasSignal(true);
    render(*fx, Signal{std::vector<float>(4096, 0.0f)}, 1);
    EXPECT_EQ(fx->GetTail(), T::kTailFrames);
    fx->SetHasSignal(false);
    for (int done = 256; done < T::kTailFrames; done += 256) {
        render(*fx, silence, 1);
        ASSERT_TRUE(fx->GetHasSignal()) << done;
    }
    render(*fx, silence, 1);
    EXPECT_FALSE(fx->GetHasSignal());
}

// Loud noise at every corner of the knobs, mono and not, at rates from 8 kHz (where the caps
// hold the one-poles stable) to 192 kHz: the output stays finite and bounded.
TYPED_TEST(DistortionPedal, OutputFiniteAtEveryKnobCorner)
{
    using T = TypeParam;
    const int knobs = Pedal<T>::kKnobs;
    const Signal in{noise(2048, 5, 4.0f), noise(2048, 6, 4.0f)};
    for (const float rate : {8000.0f, 44100.0f, 192000.0f})
        for (int corner = 0; corner < (1 << knobs); ++corner) {
            Knobs k = allAt(0.0f);
            for (int i = 0; i < knobs; ++i)
                k[i] = (corner >> i) & 1 ? 1.0f : 0.0f;
            const bool mono = corner % 3 == 0;
            const auto fx = make<T>(rate, k, mono);
            for (const auto& ch : render(*fx, in, 2))
                for (float v : ch)
                    ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1000.0f) << rate << " corner " << corner << " " << v;
        }
}

} // namespace
