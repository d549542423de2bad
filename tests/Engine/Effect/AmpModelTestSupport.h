#pragma once
// Drives an amplifier model in the tests: one effect initialised at a rate on its own rig, fed
// block by block under the real-time guard with a running sine, and its signal tail counted;
// and byte copies of a group template rendered as voices render them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "EffectRig.h"

namespace tessora::test::amps {

template <class T>
struct AmpRig {
    AmpRig(int channels, float rate) : fx(std::make_unique<T>()), rig(*fx, channels), rate(rate)
    {
        fx->Initialize(rate);
    }

    // `blocks` blocks of gen(c, n) per channel c, n counting frames across calls; the output of
    // channel `out`, all blocks in a row.
    template <class Gen>
    std::vector<float> render(int blocks, Gen gen, int out = 0, int frames = 256)
    {
        std::vector<float> res;
        for (int b = 0; b < blocks; ++b) {
            for (std::size_t c = 0; c < rig.src.size(); ++c)
                for (int f = 0; f < frames; ++f)
                    rig.src[c][f] = gen(static_cast<int>(c), n + f);
            n += frames;
            fx->SetHasSignal(true);
            rig.run(frames);
            res.insert(res.end(), rig.dst[out].begin(), rig.dst[out].begin() + frames);
        }
        return res;
    }

    // `blocks` blocks of a sine on every channel (channel c scaled by gains[c]); returns channel
    // 0 of the output, all blocks in a row. The phase runs on across calls.
    std::vector<float> sine(float hz, float amp, int blocks, int frames = 256, std::vector<float> gains = {})
    {
        return render(
            blocks,
            [&](int c, int i) {
                const float g = static_cast<std::size_t>(c) < gains.size() ? gains[c] : 1.0f;
                return g * amp * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i) / rate);
            },
            0, frames);
    }

    // Frames of silence, in blocks of 256, until the model stops reporting a signal (capped).
    int tailFrames(int limit = 10000)
    {
        fx->SetHasSignal(false);
        int frames = 0;
        while (fx->GetHasSignal() && frames < limit) {
            std::fill(rig.src[0].begin(), rig.src[0].end(), 0.0f);
            rig.run(256);
            frames += 256;
        }
        return frames;
    }

    std::unique_ptr<T> fx;
    EffectRig rig;
    float rate;
    int n = 0;
};

// A mono model fed a tone on two channels (the second at half level) gives one output on both,
// within `tolerance` of a one-channel model fed their average. `set` sets an Amp's controls.
template <class Amp, class Set>
void expectMonoProcessesTheAverageOnce(Set set, float tolerance)
{
    Amp a(2);
    set(a);
    a.sine(220.0f, 0.3f, 8, 256, {1.0f, 0.5f});
    EXPECT_EQ(a.rig.dst[0], a.rig.dst[1]);
    Amp single(1);
    set(single);
    single.sine(220.0f, 0.3f, 8, 256, {0.75f});
    for (int f = 0; f < 256; ++f)
        EXPECT_NEAR(a.rig.dst[0][f], single.rig.dst[0][f], tolerance) << f;
}

// Root mean square of v[from..to), to 0 meaning the end.
inline float rms(const std::vector<float>& v, std::size_t from, std::size_t to = 0)
{
    to = to == 0 ? v.size() : to;
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i)
        s += static_cast<double>(v[i]) * v[i];
    return static_cast<float>(std::sqrt(s / static_cast<double>(to - from)));
}

// Each channel of a fused kernel's output against the baseline kernel's: the baseline carries
// signal and the two differ by less than 1e-3 of its level (fused multiply-adds round some
// products differently).
inline void expectFusedNearBaseline(const std::vector<std::vector<float>>& base,
                                    const std::vector<std::vector<float>>& fused)
{
    ASSERT_EQ(base.size(), fused.size());
    for (std::size_t ch = 0; ch < base.size(); ++ch) {
        SCOPED_TRACE(ch);
        ASSERT_EQ(base[ch].size(), fused[ch].size());
        std::vector<float> diff(base[ch].size());
        for (std::size_t f = 0; f < diff.size(); ++f)
            diff[f] = fused[ch][f] - base[ch][f];
        const float level = rms(base[ch], 0);
        ASSERT_GT(level, 0.05f);
        EXPECT_LT(rms(diff, 0), 1e-3f * level);
    }
}

// Level of the component at hz (one-bin DFT over the part from `from`); the models' tests run at
// 44.1 kHz unless they say otherwise.
inline float toneLevel(const std::vector<float>& v, float hz, std::size_t from, float rate = 44100.0f)
{
    double re = 0.0, im = 0.0;
    for (std::size_t i = from; i < v.size(); ++i) {
        const double ph = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        re += v[i] * std::cos(ph);
        im += v[i] * std::sin(ph);
    }
    return static_cast<float>(2.0 * std::sqrt(re * re + im * im) / static_cast<double>(v.size() - from));
}

// Sample `frame` of a sine at hz, the phase in single precision as AmpRig::sine has it.
inline float sineAt(float hz, float amp, int frame, float rate)
{
    return amp * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(frame) / rate);
}

// Two byte copies of one group template (initialised at `rate`, then `setUp`), as voices take
// them, each reset; the template is then wiped, as the pool drops it without a destructor. Copy i
// renders `blocks` blocks of 256 frames of input(i, frame) on a rig of its own; channel 0 out.
template <class T, class SetUp, class Input>
std::array<std::vector<float>, 2> renderVoiceCopies(float rate, SetUp setUp, Input input, int blocks = 8)
{
    alignas(T) static unsigned char group[sizeof(T)];
    alignas(T) static unsigned char voice[2][sizeof(T)];
    auto* templ = new (group) T();
    templ->Initialize(rate);
    setUp(*templ);
    for (auto& v : voice) {
        std::memcpy(v, group, sizeof group);
        reinterpret_cast<T*>(v)->Reset();
    }
    std::memset(group, 0xff, sizeof group);

    std::array<std::vector<float>, 2> outs;
    for (int i = 0; i < 2; ++i) {
        auto* fx = reinterpret_cast<T*>(voice[i]);
        EffectRig rig(*fx, 1);
        for (int b = 0; b < blocks; ++b) {
            for (int f = 0; f < 256; ++f)
                rig.src[0][f] = input(i, b * 256 + f);
            fx->SetHasSignal(true);
            rig.run(256);
            outs[i].insert(outs[i].end(), rig.dst[0].begin(), rig.dst[0].begin() + 256);
        }
    }
    return outs;
}

// Two byte copies of the live `tmpl`, as voices take them, in storage of their own (freed without
// a destructor), taking turns block by block on one-channel rigs: copy a fed inA(frame), copy b
// inB(frame). Returns a's channel 0 over `blocks` blocks of 256 frames.
template <class T, class InA, class InB>
std::vector<float> renderCopiesTakingTurns(const T& tmpl, int blocks, InA inA, InB inB)
{
    auto copy = [&] {
        auto* raw = static_cast<T*>(::operator new(sizeof(T)));
        std::memcpy(static_cast<void*>(raw), static_cast<const void*>(&tmpl), sizeof(T));
        return raw;
    };
    T* a = copy();
    T* b = copy();
    std::vector<float> out;
    {
        EffectRig ra(*a, 1), rb(*b, 1);
        for (int blk = 0; blk < blocks; ++blk) {
            for (int f = 0; f < 256; ++f) {
                ra.src[0][f] = inA(256 * blk + f);
                rb.src[0][f] = inB(256 * blk + f);
            }
            ra.run(256);
            rb.run(256);
            out.insert(out.end(), ra.dst[0].begin(), ra.dst[0].begin() + 256);
        }
    }
    ::operator delete(a);
    ::operator delete(b);
    return out;
}

// Runs a step-by-step circuit reference over `count` samples in place at four times the rate:
// each sample pushed into the model's own frame, `step` on each sub-step input, decimated back.
template <class Oversampler, class Step>
void runAtFourTimes(Oversampler& os, float* io, int count, Step step)
{
    for (int n = 0; n < count; ++n) {
        alignas(16) float u[4], y[4];
        os.push(io[n], u);
        for (int j = 0; j < 4; ++j)
            y[j] = step(u[j]);
        io[n] = os.decimate(y);
    }
}

} // namespace tessora::test::amps
