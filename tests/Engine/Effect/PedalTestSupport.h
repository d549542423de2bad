#pragma once
// Drives the Lynsk and Brennik pedals in the tests: set-up as after the parameter application,
// block-wise rendering under the real-time guard, test signals and a sine-fit level meter. The
// rendering, signals and meter serve the other pedals too.

#include "Engine/Effect/BEffectBrennik.h"
#include "Engine/Effect/BEffectLynsk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "EffectRig.h"

namespace tessora::test::pedals {

using Signal = std::vector<std::vector<float>>;
// Knob values in the order of the setter's arguments (the Brennik has six).
using Knobs = std::array<float, 7>;

template <class T>
struct Pedal;

template <>
struct Pedal<BEffectLynsk> {
    static constexpr int kKnobs = 7;
    static constexpr int kRampLane = BEffectLynsk::kVolume;
    static void set(BEffectLynsk& fx, const Knobs& k, bool mono)
    {
        fx.SetLynsk(k[0], k[1], k[2], k[3], k[4], k[5], k[6], mono);
    }
};

template <>
struct Pedal<BEffectBrennik> {
    static constexpr int kKnobs = 6;
    static constexpr int kRampLane = BEffectBrennik::kDarkGain;
    static void set(BEffectBrennik& fx, const Knobs& k, bool mono)
    {
        fx.SetBrennik(k[0], k[1], k[2], k[3], k[4], k[5], mono);
    }
};

inline Knobs allAt(float v)
{
    Knobs k;
    k.fill(v);
    return k;
}

// Initialised, the knobs set, then reset: the values in place without a ramp.
template <class T>
std::unique_ptr<T> make(float rate, const Knobs& knobs, bool mono)
{
    auto fx = std::make_unique<T>();
    fx->Initialize(rate);
    Pedal<T>::set(*fx, knobs, mono);
    fx->Reset();
    return fx;
}

// Renders `in` (one vector per input channel) through `fx` in blocks of `block` frames.
inline Signal render(BEffectBase& fx, const Signal& in, int outChannels, int block = 256)
{
    const int inChannels = static_cast<int>(in.size());
    const int frames = static_cast<int>(in[0].size());
    EffectRig rig(fx, std::max(inChannels, outChannels));
    fx.SetNumChannelsIn(inChannels);
    fx.SetNumChannelsOut(outChannels);
    Signal out(static_cast<std::size_t>(outChannels), std::vector<float>(static_cast<std::size_t>(frames)));
    for (int pos = 0; pos < frames; pos += block) {
        const int n = std::min(block, frames - pos);
        for (int c = 0; c < inChannels; ++c)
            std::copy_n(in[c].begin() + pos, n, rig.src[c].begin());
        rig.run(n);
        for (int c = 0; c < outChannels; ++c)
            std::copy_n(rig.dst[c].begin(), n, out[c].begin() + pos);
    }
    return out;
}

// Channel 0 of `a` fed `inA` block by block while `b` renders the same blocks of `inB` in between,
// as two voices copied from one template take turns.
inline std::vector<float> renderTakingTurns(BEffectBase& a, BEffectBase& b, const std::vector<float>& inA,
                                            const std::vector<float>& inB, int block = 256)
{
    std::vector<float> got(inA.size());
    for (std::size_t pos = 0; pos < inA.size(); pos += static_cast<std::size_t>(block)) {
        const std::vector<float> blockA(inA.begin() + pos, inA.begin() + pos + block);
        const std::vector<float> blockB(inB.begin() + pos, inB.begin() + pos + block);
        const auto outA = render(a, {blockA}, 1, block);
        render(b, {blockB}, 1, block);
        std::copy(outA[0].begin(), outA[0].end(), got.begin() + pos);
    }
    return got;
}

inline std::vector<float> sine(double hz, double rate, int frames, float amplitude)
{
    std::vector<float> s(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return s;
}

inline std::vector<float> noise(int frames, std::uint32_t seed, float amplitude = 1.0f)
{
    std::vector<float> s(static_cast<std::size_t>(frames));
    for (float& v : s) {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f;
    }
    return s;
}

// Amplitude of the `hz` component of y from `from` on (least-squares fit of a sine and a cosine).
inline double amplitudeAt(const std::vector<float>& y, double hz, double rate, int from)
{
    double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0;
    for (std::size_t i = static_cast<std::size_t>(from); i < y.size(); ++i) {
        const double ph = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        const double s = std::sin(ph), c = std::cos(ph);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y[i] * s;
        yc += y[i] * c;
    }
    const double det = ss * cc - sc * sc;
    return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

// Hz of a one-pole coefficient c at `rate` (c = 6.283 f / rate).
inline double hzOf(float c, double rate) { return c * rate / 6.283; }

} // namespace tessora::test::pedals
