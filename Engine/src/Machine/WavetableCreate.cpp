// Building a wavetable: each 2048-sample frame is transformed once; every level keeps the bins
// below its cutoff and is transformed back at its own length, so a level holds exactly the
// partials its period range can play without aliasing.

#include "Engine/Machine/WavetableCreate.h"

#include "Engine/Samples/BSample.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace ov::moldari::dsp::wavetable {

namespace {

constexpr std::size_t kNumPlanSizes = 10; // 4096 >> 0 .. 4096 >> 9
constexpr std::size_t kSpectrumLength = kFrameLength;
constexpr float kInverseScale = 1.0f / 4096.0f;
// Far beyond any audio level, and small enough that no transform sum overflows.
constexpr float kSampleLimit = 1.0e6f;

using Buffer = OV::DSP::AlignedVector<float, 64>;

// The eleven plans of one build. The planner is not thread-safe: plans are made and destroyed
// under BSample::fftwLock, the process-wide planner lock; executing them needs none.
struct Plans {
    std::array<Buffer, kNumPlanSizes> input;
    std::array<Buffer, kNumPlanSizes> output;
    std::array<fftwf_plan, kNumPlanSizes> inverse{};
    Buffer frame = Buffer(kFrameLength, 0.0f);
    Buffer spectrum = Buffer(kSpectrumLength, 0.0f);
    fftwf_plan forward = nullptr;

    Plans()
    {
        for (std::size_t g = 0; g < kNumPlanSizes; ++g) {
            input[g].assign(std::size_t{4096} >> g, 0.0f);
            output[g].assign(std::size_t{4096} >> g, 0.0f);
        }
        std::lock_guard<platform::RecursiveMutex> lock(BSample::fftwLock);
        for (std::size_t g = 0; g < kNumPlanSizes; ++g)
            inverse[g] = fftwf_plan_r2r_1d(static_cast<int>(input[g].size()), input[g].data(), output[g].data(),
                                           FFTW_HC2R, FFTW_ESTIMATE);
        forward = fftwf_plan_r2r_1d(static_cast<int>(kFrameLength), frame.data(), spectrum.data(), FFTW_R2HC,
                                    FFTW_ESTIMATE);
    }
    ~Plans()
    {
        std::lock_guard<platform::RecursiveMutex> lock(BSample::fftwLock);
        for (fftwf_plan plan : inverse)
            if (plan != nullptr)
                fftwf_destroy_plan(plan);
        if (forward != nullptr)
            fftwf_destroy_plan(forward);
    }
    Plans(const Plans&) = delete;
    Plans& operator=(const Plans&) = delete;

    bool valid() const noexcept
    {
        return forward != nullptr &&
               std::all_of(inverse.begin(), inverse.end(), [](fftwf_plan p) { return p != nullptr; });
    }
};

// One frame's 29 levels with their guards from its half-complex spectrum (real parts of bins
// 0..1024 at 0..1024, the imaginary part of bin b at 2048 - b).
MipMap computeMipMapFromSpectrum(const Buffer& spectrum, std::array<Buffer, kNumPlanSizes>& input,
                                 const std::array<Buffer, kNumPlanSizes>& output,
                                 const std::array<fftwf_plan, kNumPlanSizes>& plans, unsigned /*unused*/)
{
    MipMap levels(kMipMapLength, 0.0f);
    for (std::size_t i = 0; i < kNumLevels; ++i) {
        const std::size_t g = i / 3;
        const std::size_t n = WTsize[i];
        Buffer& in = input[g];
        std::fill(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
        // Real parts of bins 0..h-1, imaginary parts of bins 1..h.
        const auto h = static_cast<std::size_t>(Cutoff[i] * 0.5f);
        for (std::size_t m = 0; m < h; ++m) {
            in[m] = spectrum[m];
            in[n - 1 - m] = spectrum[kSpectrumLength - 1 - m];
        }
        fftwf_execute(plans[g]);
        float* level = levels.data() + WTstartPos[i];
        const float* out = output[g].data();
        for (std::size_t k = 0; k < n; ++k)
            level[k] = out[k] * kInverseScale;
        // The level is one period: its guards continue it on both sides (and repeat it when it
        // is shorter than the guards).
        for (std::size_t m = 0; m < kGuardSamples; ++m) {
            level[-static_cast<std::ptrdiff_t>(kGuardSamples) + static_cast<std::ptrdiff_t>(m)] =
                level[(m + n * kGuardSamples - kGuardSamples) % n];
            level[n + m] = level[m % n];
        }
    }
    return levels;
}

} // namespace

WavetableData createWaveTable(const float* samples, std::uint64_t count)
{
    WavetableData data;
    if (samples == nullptr)
        return data;
    std::size_t frames = 1;
    if (count > kMaxFrames * kFrameLength)
        frames = kMaxFrames;
    else if (count >= kFrameLength)
        frames = static_cast<std::size_t>(count / kFrameLength);

    Plans plans;
    if (!plans.valid())
        throw std::bad_alloc();
    data.frameTables.reserve(frames);
    data.quadratureFrameTables.reserve(frames);
    data.frameDC.reserve(frames);
    Buffer& spectrum = plans.spectrum;
    for (std::size_t j = 0; j < frames; ++j) {
        const std::uint64_t first = static_cast<std::uint64_t>(j) * kFrameLength;
        const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(count - first, kFrameLength));
        for (std::size_t k = 0; k < kFrameLength; ++k) {
            const float v = k < available ? samples[first + k] : 0.0f;
            plans.frame[k] = std::isfinite(v) ? std::clamp(v, -kSampleLimit, kSampleLimit) : 0.0f;
        }
        fftwf_execute(plans.forward);
        data.frameDC.push_back(spectrum[0] * kInverseScale);
        spectrum[kFrameLength / 2] = 0.0f; // Nyquist
        data.frameTables.push_back(computeMipMapFromSpectrum(spectrum, plans.input, plans.output, plans.inverse, 0));
        // Quadrature: no DC, every bin times -j, so (re, im) becomes (im, -re).
        spectrum[0] = 0.0f;
        for (std::size_t b = 1; b < kFrameLength / 2; ++b) {
            const float re = spectrum[b];
            const float im = spectrum[kFrameLength - b];
            spectrum[b] = im;
            spectrum[kFrameLength - b] = -re;
        }
        data.quadratureFrameTables.push_back(
            computeMipMapFromSpectrum(spectrum, plans.input, plans.output, plans.inverse, 0));
    }
    return data;
}

} // namespace ov::moldari::dsp::wavetable
