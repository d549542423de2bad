/*
 * Keeps a running RMS level for the frames of one sample, so that a repeated request with the same
 * sample, window and cut-off costs only a comparison. Update mixes the channels to mono,
 * optionally passes the mix through a high-pass filter, and keeps a sliding sum of squares over
 * the window. The members are filled only after the whole scan has succeeded; until then the cache
 * stays empty.
 */
#include "Engine/Samples/BSampleRMSCache.h"

#include "Engine/Samples/BSample.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

BSampleRMSCache BSample::rmsCache;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kReadFrames = 4096;

// cos by its Taylor series to the sixth power; the filter design was tuned with it.
double taylorCos(double x) noexcept
{
    if (x >= -0.0001 && x <= 0.0001)
        return 1.0;
    const double x2 = x * x;
    return 1.0 - x2 / 2.0 + x2 * x2 / 24.0 - x2 * x2 * x2 / 720.0;
}

// Second-order section in direct form I, zero initial state.
struct HighPass {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double run(double x) noexcept
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The Butterworth low-pass prototype (cut-off 1 radian per sample) turned into a high-pass at
// cutoffHz by z^-1 -> -(z^-1 + alpha) / (1 + alpha z^-1), scaled to unity gain at Nyquist.
// False when the design degenerates (a cut-off near Nyquist).
bool designHighPass(HighPass& hp, double cutoffHz, double rate) noexcept
{
    static constexpr double nb[3] = {0.1441049724817276, 0.2882099449634552, 0.1441049724817276};
    static constexpr double na[3] = {1.0, -0.6774908900260925, 0.25391075015068054};
    const double w = 0.99713317384107 * kPi * cutoffHz / rate;
    // At 1000 Hz and a rate of 44100, w is about 0.071 and alpha about -0.925.
    const double alpha = -taylorCos(w + 0.5) / taylorCos(w - 0.5);
    const double aa = alpha * alpha;
    // Both polynomials are multiplied by (1 + alpha z^-1) squared to clear the fractions; the
    // common factor cancels in their ratio. A constant input maps to the prototype's Nyquist,
    // where nb gives 0.144 - 0.288 + 0.144 = 0, so an offset is removed.
    auto substitute = [alpha, aa](const double c[3], double out[3]) {
        out[0] = c[0] - c[1] * alpha + c[2] * aa;
        out[1] = 2.0 * alpha * c[0] - c[1] * (1.0 + aa) + 2.0 * alpha * c[2];
        out[2] = c[0] * aa - c[1] * alpha + c[2];
    };
    double b[3], a[3];
    substitute(nb, b);
    substitute(na, a);
    if (!std::isfinite(a[0]) || a[0] == 0.0)
        return false;
    const double a0 = a[0];
    for (int k = 0; k < 3; ++k) {
        b[k] /= a0;
        a[k] /= a0;
    }
    const double nyquistGain = (b[0] - b[1] + b[2]) / (1.0 - a[1] + a[2]);
    if (!std::isfinite(nyquistGain) || nyquistGain == 0.0)
        return false;
    hp.b0 = b[0] / nyquistGain;
    hp.b1 = b[1] / nyquistGain;
    hp.b2 = b[2] / nyquistGain;
    hp.a1 = a[1];
    hp.a2 = a[2];
    return std::isfinite(hp.b0) && std::isfinite(hp.b1) && std::isfinite(hp.b2) && std::isfinite(hp.a1) &&
           std::isfinite(hp.a2);
}

} // namespace

void BSampleRMSCache::Clear() noexcept
{
    m_values.reset();
    m_sample = nullptr;
    m_serial = 0;
    m_window = 0;
    m_cutoff = 0.0f;
    m_rate = 0;
    m_numFrames = 0;
    m_numValues = 0;
}

void BSampleRMSCache::Update(const BSample* sample, int window, float cutoffHz)
{
    if (sample != nullptr && sample == m_sample && sample->GetAudioSerial() == m_serial && window == m_window &&
        cutoffHz == m_cutoff && sample->numFrames == m_numFrames && sample->sampleRate == m_rate)
        return;
    Clear();
    if (sample == nullptr || window <= 0)
        return;
    const int n = sample->numFrames;
    const int channels = sample->numChannels;
    if (n <= window || channels <= 0 || sample->sampleRate <= 0)
        return;

    HighPass hp;
    // When the design fails, the level is taken from the unfiltered mix, yet the requested cut-off
    // is still stored as part of the key.
    const bool filtered = cutoffHz > 0.0f && designHighPass(hp, cutoffHz, sample->sampleRate);

    std::unique_ptr<float[]> values(new (std::nothrow) float[static_cast<std::size_t>(n)]);
    std::unique_ptr<double[]> squares(new (std::nothrow) double[static_cast<std::size_t>(window)]());
    std::unique_ptr<float[]> frames(new (std::nothrow) float[static_cast<std::size_t>(kReadFrames) * channels]);
    if (!values || !squares || !frames)
        return;

    const int computed = n - window;
    double sum = 0.0;
    // The filter state and the sum carry over from block to block, so the blocks must run in
    // order. With n = 10000 and window = 1000, computed is 9000 and the reads start at 0, 4096 and
    // 8192, the last one ending at 9000.
    for (int start = 0; start < computed; start += kReadFrames) {
        const int end = std::min(start + kReadFrames, computed);
        if (!sample->GetFrameRegionF32(start, end, 0, channels, frames.get()))
            return; // audio gone or unreadable: no values, and the next call tries again
        for (int i = start; i < end; ++i) {
            const float* frame = frames.get() + static_cast<std::size_t>(i - start) * channels;
            double x = 0.0;
            for (int c = 0; c < channels; ++c)
                x += frame[c];
            x /= channels;
            if (filtered)
                x = hp.run(x);
            const double sq = x * x;
            // The slot still holds the square from window frames ago: with window 4, frame 9
            // replaces frame 5 in slot 1, leaving frames 6 to 9 in the sum. Slots start at zero,
            // so the first frames ramp up: an unfiltered constant 1 gives 0.5 at frame 0.
            double& slot = squares[static_cast<std::size_t>(i % window)];
            sum += sq - slot;
            slot = sq;
            // Rounding in the running sum can leave it slightly below zero, where the square root
            // would be NaN.
            values[static_cast<std::size_t>(i)] = sum < 0.0 ? 0.0f : static_cast<float>(std::sqrt(sum / window));
        }
    }
    // The tail is never scanned; keep it defined all the same.
    for (int i = computed; i < n; ++i)
        values[static_cast<std::size_t>(i)] = 0.0f;

    m_values = std::move(values);
    m_sample = sample;
    m_serial = sample->GetAudioSerial();
    m_window = window;
    m_cutoff = cutoffHz;
    m_rate = sample->sampleRate;
    m_numFrames = n;
    m_numValues = computed;
}
