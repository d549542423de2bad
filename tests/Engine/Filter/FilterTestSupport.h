#pragma once
// Test support for the filter family: a rig that runs an engine filter over real channel buffers
// block by block, a sine-response meter and transfer-function evaluators that tests use to check
// a filter against its coefficient formulas independently of the filter's own response code.

#include "Core/BSIMDFeatures.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/EngineCore/EngineConfig.h"

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

namespace tessora::test {

// Switches the four-lane loops on or off for one scope.
struct SimdScope {
    explicit SimdScope(bool on) : saved(BSIMDFeatures::ssePresent) { BSIMDFeatures::ssePresent = on; }
    ~SimdScope() { BSIMDFeatures::ssePresent = saved; }
    bool saved;
};

// An engine filter F (any BSoundObj with Process) with its own source and destination buffers.
template <typename F>
struct FilterRig {
    explicit FilterRig(int channels = 1, float fs = 44100.0f)
        : data(std::make_unique<BProcessData>()), channels(channels) {
        src.assign(channels, std::vector<float>(EngineConfig::kMaxBlockFrames, 0.0f));
        dst = src;
        filter.Initialize(fs);
        filter.SetNumChannels(channels);
        for (int c = 0; c < channels; ++c) {
            filter.SetSourceBuffer(src[c].data(), c);
            filter.SetDestBuffer(dst[c].data(), c);
        }
    }
    // One block of `frames` frames (the source buffers hold the input).
    void run(int frames, bool write = true) {
        filter.SetBlockSize(frames);
        filter.Process(*data, write);
    }
    // Mono processing callback for measureSineGain: every channel gets the same input.
    std::function<void(const float*, float*, int)> processor(int blockFrames) {
        return [this, blockFrames](const float* in, float* out, int frames) {
            for (int done = 0; done < frames; done += blockFrames) {
                const int n = std::min(blockFrames, frames - done);
                for (int c = 0; c < channels; ++c)
                    std::copy(in + done, in + done + n, src[c].begin());
                run(n);
                std::copy(dst[0].begin(), dst[0].begin() + n, out + done);
            }
        };
    }

    F filter;
    std::unique_ptr<BProcessData> data;
    int channels;
    std::vector<std::vector<float>> src, dst;
};

// Steady-state gain of `process` at hz: a unit sine runs through it, the first settle seconds are
// discarded and the rest is correlated with the sine (at least 40 periods), which rejects noise
// and harmonics. `process` may be called with any frame count; it keeps its own state.
inline double measureSineGain(const std::function<void(const float*, float*, int)>& process, double fs, double hz,
                              double settleSeconds = 0.2) {
    const int settle = static_cast<int>(settleSeconds * fs);
    const int periods = 40;
    const int measure = std::max(static_cast<int>(periods * fs / hz), static_cast<int>(0.05 * fs));
    const int total = settle + measure;
    std::vector<float> in(total), out(total);
    const double w = 2.0 * M_PI * hz / fs;
    for (int i = 0; i < total; ++i)
        in[i] = static_cast<float>(std::sin(w * i));
    process(in.data(), out.data(), total);
    std::complex<double> acc = 0.0;
    for (int i = settle; i < total; ++i)
        acc += static_cast<double>(out[i]) * std::polar(1.0, -w * i);
    return 2.0 * std::abs(acc) / measure;
}

// |num(z) / den(z)| at hz for coefficients in powers of z^-1: num[0] + num[1] z^-1 + ...,
// den[0] + den[1] z^-1 + ... (den[0] is usually 1).
inline double zMagnitude(const std::vector<double>& num, const std::vector<double>& den, double hz, double fs) {
    const std::complex<double> zi = std::polar(1.0, -2.0 * M_PI * hz / fs);
    std::complex<double> n = 0.0, d = 0.0, p = 1.0;
    for (size_t k = 0; k < std::max(num.size(), den.size()); ++k, p *= zi) {
        if (k < num.size())
            n += num[k] * p;
        if (k < den.size())
            d += den[k] * p;
    }
    return std::abs(n / d);
}

// Polynomial product, for cascades of sections.
inline std::vector<double> polyMul(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            r[i + j] += a[i] * b[j];
    return r;
}

// The display grid of every filter's magnitude response: f = 2^(10 i / count + 4.4285) Hz.
inline double displayGridHz(int i, int count) { return std::pow(2.0, 10.0 * i / count + 4.4285); }

// A rig's mono processor at a small amplitude, rescaled on the way out: the saturating stages
// (the ladder's soft clip) stay linear, so a measured gain is the filter's linear response.
template <typename Rig>
std::function<void(const float*, float*, int)> quiet(Rig& rig, int block, float amplitude = 0.001f) {
    auto inner = rig.processor(block);
    return [inner, amplitude](const float* in, float* out, int frames) {
        std::vector<float> scaled(in, in + frames);
        for (float& v : scaled)
            v *= amplitude;
        inner(scaled.data(), out, frames);
        for (int i = 0; i < frames; ++i)
            out[i] /= amplitude;
    };
}

// True when every value is finite and at most `limit` in magnitude.
inline bool allFiniteWithin(const float* v, int n, float limit) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > limit)
            return false;
    return true;
}

} // namespace tessora::test
