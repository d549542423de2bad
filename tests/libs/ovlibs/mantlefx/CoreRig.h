#pragma once
// Test helpers for the modulation cores: drive a core as its effect wrapper does (a control step,
// then at most 32 frames, in turn) under the real-time guard, and measure what comes out.

#include "dsp/IDSPCore.h"
#include "platform/RealtimeScope.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace mantlefx_test {

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(std::size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    std::size_t size() const { return left.size(); }
};

// Uniform noise in -amplitude..amplitude; the right channel is an independent stream.
inline Stereo noise(std::size_t n, float amplitude = 0.5f, std::uint32_t seed = 1)
{
    Stereo s(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        s.left[i] = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        seed = seed * 1664525u + 1013904223u;
        s.right[i] = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return s;
}

inline Stereo sine(std::size_t n, double hz, double rate, float amplitude = 0.5f)
{
    Stereo s(n);
    for (std::size_t i = 0; i < n; ++i)
        s.left[i] = s.right[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return s;
}

// The wrapper's rhythm: processControlRate every 32 frames, processAudio on at most the rest of
// the control block (chunk frames per call), all under the real-time guard.
inline Stereo run(OV::FXPLUGIN::IDSPCore& core, const Stereo& in, unsigned chunk = 32, unsigned period = 32)
{
    Stereo out(in.size());
    platform::RealtimeScope realtime;
    unsigned countdown = 0;
    for (std::size_t pos = 0; pos < in.size();) {
        if (countdown == 0) {
            core.processControlRate();
            countdown = period;
        }
        const unsigned n = static_cast<unsigned>(std::min<std::size_t>({chunk, countdown, in.size() - pos}));
        const float* i[2] = {in.left.data() + pos, in.right.data() + pos};
        float* o[2] = {out.left.data() + pos, out.right.data() + pos};
        core.processAudio(i, o, n, nullptr, 0);
        countdown -= n;
        pos += n;
    }
    return out;
}

// The lag (0..maxLag) at which out correlates best with in, over frames from `from` on.
inline int delayOf(const std::vector<float>& in, const std::vector<float>& out, int maxLag, std::size_t from)
{
    int best = 0;
    double bestValue = -1e300;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (std::size_t i = from; i < out.size(); ++i)
            sum += static_cast<double>(out[i]) * in[i - static_cast<std::size_t>(lag)];
        if (sum > bestValue) {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}

inline double rms(const std::vector<float>& v, std::size_t from = 0, std::size_t to = 0)
{
    if (to == 0)
        to = v.size();
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

inline bool allFinite(const Stereo& s, float bound)
{
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]) || std::fabs(s.left[i]) > bound ||
            std::fabs(s.right[i]) > bound)
            return false;
    return true;
}

} // namespace mantlefx_test
