#include "platform/PitchMarks.h"

#include <algorithm>
#include <cmath>

namespace platform::pitch {

namespace {

// Below this normalised difference a dip counts as the period (the first such dip wins, so a
// strong subharmonic does not take over); above kUnvoicedThreshold nothing periodic was found.
constexpr double kDipThreshold = 0.15;
constexpr double kUnvoicedThreshold = 0.35;
// Mean square below this (-80 dB) is silence.
constexpr double kSilentMeanSquare = 1e-8;
// Frames between the centres of two estimates of the pitch track.
constexpr int kTrackHop = 512;
// The grain proposal looks at no more windows than this, spread over the signal.
constexpr int kMaxPreAnalysisWindows = 64;

int longestPeriod(double rate) noexcept
{
    return static_cast<int>(std::ceil(rate / kMinFrequency));
}

// Sum of (x[j] - x[j + tau])^2 over the window. Eight single-precision partial sums, so that the
// loop vectorises; a window holds at most a few thousand values, well within float's precision.
double difference(const float* x, int window, int tau) noexcept
{
    constexpr int kLanes = 8;
    float s[kLanes] = {};
    const float* y = x + tau;
    int j = 0;
    for (; j + kLanes <= window; j += kLanes)
        for (int k = 0; k < kLanes; ++k) {
            const float d = x[j + k] - y[j + k];
            s[k] += d * d;
        }
    double total = 0.0;
    for (; j < window; ++j) {
        const double d = double(x[j]) - y[j];
        total += d * d;
    }
    for (float v : s)
        total += v;
    return total;
}

// Estimates at the centres k * kTrackHop of the signal.
std::vector<PitchEstimate> pitchTrack(const std::vector<float>& x, double rate)
{
    const int n = static_cast<int>(x.size());
    const int window = detectionWindow(rate);
    std::vector<PitchEstimate> track;
    if (n <= 0)
        return track;
    track.reserve(static_cast<std::size_t>(n / kTrackHop + 1));
    for (int centre = 0; centre < n + kTrackHop; centre += kTrackHop) {
        if (centre >= n && !track.empty())
            break;
        const int start = std::clamp(centre - window / 2, 0, std::max(n - window, 0));
        track.push_back(detectPitch(x.data() + start, std::min(window, n - start), rate));
    }
    return track;
}

// The largest value in x[lo .. hi] (clamped to the signal), refined by a parabola through its
// neighbours; -1 for an empty range, -2 when the largest value lies on the range's edge.
double peakIn(const std::vector<float>& x, double lo, double hi) noexcept
{
    const int n = static_cast<int>(x.size());
    const int a = std::max(0, static_cast<int>(std::ceil(lo)));
    const int b = std::min(n - 1, static_cast<int>(std::floor(hi)));
    if (a > b)
        return -1.0;
    int best = a;
    for (int i = a + 1; i <= b; ++i)
        if (x[i] > x[best])
            best = i;
    // A maximum on the edge of the range is no peak of this period (the signal ends or the
    // waveform changes inside it).
    if ((best == a && a > 0 && x[a - 1] > x[a]) || (best == b && b < n - 1 && x[b + 1] > x[b]) || (best == b && b == n - 1))
        return -2.0;
    double position = best;
    if (best > 0 && best < n - 1) {
        const double l = x[best - 1], c = x[best], r = x[best + 1];
        const double denom = l - 2.0 * c + r;
        if (denom < 0.0)
            position += std::clamp(0.5 * (l - r) / denom, -0.5, 0.5);
    }
    return position;
}

double energy(const std::vector<float>& x, int from, int to) noexcept
{
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(x.size()));
    double e = 0.0;
    for (int i = from; i < to; ++i)
        e += double(x[i]) * x[i];
    return e;
}

float transientAt(const std::vector<float>& x, int at, int length) noexcept
{
    const double after = energy(x, at, at + length);
    const double before = energy(x, at - length, at);
    if (after <= kSilentMeanSquare * length || after <= before)
        return 0.0f;
    return static_cast<float>(1.0 - before / after);
}

void appendChannel(std::vector<float>& signal, const float* const* channels, int frames)
{
    if (channels == nullptr || channels[0] == nullptr || frames <= 0)
        return;
    signal.insert(signal.end(), channels[0], channels[0] + frames);
}

} // namespace

int detectionWindow(double rate) noexcept
{
    return 2 * longestPeriod(rate);
}

PitchEstimate detectPitch(const float* x, int count, double rate)
{
    PitchEstimate none;
    if (x == nullptr || count <= 0 || !(rate > 0.0))
        return none;
    const int shortest = std::max(2, static_cast<int>(std::floor(rate / kMaxFrequency)));
    const int longest = std::min(longestPeriod(rate), count / 2);
    if (longest <= shortest + 1)
        return none;
    const int window = std::min(longestPeriod(rate), count - longest);
    double meanSquare = 0.0;
    for (int j = 0; j < window + longest; ++j)
        meanSquare += double(x[j]) * x[j];
    if (meanSquare / (window + longest) < kSilentMeanSquare)
        return none;

    // Cumulative-mean-normalised difference: 1 at tau 0, dips towards 0 at the period.
    // The first dip below the threshold, followed down to its bottom, ends the search: longer
    // periods need not be computed.
    std::vector<double> d(static_cast<std::size_t>(longest) + 1, 1.0);
    double running = 0.0;
    int tau = -1;
    bool inDip = false;
    for (int t = 1; t <= longest; ++t) {
        const double diff = difference(x, window, t);
        running += diff;
        d[t] = running > 0.0 ? diff * t / running : 1.0;
        if (inDip && (d[t] >= d[t - 1] || t == longest)) {
            tau = t - 1;
            break;
        }
        inDip = inDip || (t >= shortest && t < longest && d[t] < kDipThreshold);
    }
    if (tau < 0) {
        tau = shortest;
        for (int t = shortest + 1; t < longest; ++t)
            if (d[t] < d[tau])
                tau = t;
        if (d[tau] > kUnvoicedThreshold)
            return none;
    }
    double period = tau;
    const double l = d[tau - 1], c = d[tau], r = d[tau + 1];
    const double denom = l - 2.0 * c + r;
    if (denom > 0.0)
        period += std::clamp(0.5 * (l - r) / denom, -0.5, 0.5);
    return PitchEstimate{true, period, std::clamp(1.0 - c, 0.0, 1.0)};
}

std::unique_ptr<CPitchMarksIf> CPitchMarksIf::CreateInstance()
{
    return std::unique_ptr<CPitchMarksIf>(new CPitchMarksIf());
}

void CPitchMarksIf::GenerateInitialBuffers(int capacity)
{
    m_marks.clear();
    if (capacity > 0)
        m_marks.reserve(static_cast<std::size_t>(capacity));
}

std::unique_ptr<CPSOLAPreAnalysisIf> CPSOLAPreAnalysisIf::CreateInstance(float rate, int channels)
{
    if (!(rate > 0.0f) || channels != 1)
        return nullptr;
    return std::unique_ptr<CPSOLAPreAnalysisIf>(new CPSOLAPreAnalysisIf(rate));
}

void CPSOLAPreAnalysisIf::ProcessData(const float* const* channels, int frames)
{
    appendChannel(m_signal, channels, frames);
}

int CPSOLAPreAnalysisIf::GetInitialGrainSize() const
{
    const int n = static_cast<int>(m_signal.size());
    const int window = detectionWindow(m_rate);
    std::vector<double> periods;
    if (n <= window) {
        if (const PitchEstimate e = detectPitch(m_signal.data(), n, m_rate); e.voiced)
            periods.push_back(e.period);
    } else {
        const int stride = std::max(window / 2, (n - window) / kMaxPreAnalysisWindows);
        for (int start = 0; start + window <= n; start += stride)
            if (const PitchEstimate e = detectPitch(m_signal.data() + start, window, m_rate); e.voiced)
                periods.push_back(e.period);
    }
    if (periods.empty())
        return 0;
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    return static_cast<int>(2.0 * periods[periods.size() / 2] + 0.5);
}

std::unique_ptr<CPSOLAAnalysisIf> CPSOLAAnalysisIf::CreateInstance(CPitchMarksIf& marks, float rate, int grainSize,
                                                                   int channels)
{
    if (!(rate > 0.0f) || grainSize <= 0 || channels != 1)
        return nullptr;
    return std::unique_ptr<CPSOLAAnalysisIf>(new CPSOLAAnalysisIf(marks, rate, grainSize));
}

void CPSOLAAnalysisIf::Reset()
{
    m_signal.clear();
    m_marks.Clear();
}

void CPSOLAAnalysisIf::ProcessData(const float* const* channels, int frames)
{
    appendChannel(m_signal, channels, frames);
}

void CPSOLAAnalysisIf::SetEOF()
{
    m_marks.Clear();
    const std::vector<float>& x = m_signal;
    const int n = static_cast<int>(x.size());
    if (n == 0)
        return;
    const std::vector<PitchEstimate> track = pitchTrack(x, m_rate);
    auto estimateAt = [&](double position) -> const PitchEstimate& {
        const int k = static_cast<int>(std::lround(position / kTrackHop));
        return track[static_cast<std::size_t>(std::clamp(k, 0, static_cast<int>(track.size()) - 1))];
    };
    const int unvoicedHop = std::max(1, m_grain / 2);
    double last = -1.0;
    bool lastVoiced = false;
    double next = 0.0;
    while (next < n) {
        const PitchEstimate& e = estimateAt(next);
        if (e.voiced) {
            // Same phase as the previous mark: its peak one period on; a voiced stretch starts at
            // the peak of its first period.
            const double period = e.period;
            double peak = lastVoiced ? peakIn(x, last + 0.75 * period, last + 1.25 * period)
                                     : peakIn(x, next, next + period);
            if (peak == -2.0)
                peak = lastVoiced ? last + period : next; // keep the rhythm where no peak shows
            if (peak < 0.0 || peak <= last || peak >= n)
                break;
            m_marks.Append(PitchMark{static_cast<float>(peak),
                                     transientAt(x, static_cast<int>(peak), static_cast<int>(period)), true});
            last = peak;
            lastVoiced = true;
            next = peak + period;
        } else {
            m_marks.Append(PitchMark{static_cast<float>(next),
                                     transientAt(x, static_cast<int>(next), unvoicedHop), false});
            last = next;
            lastVoiced = false;
            next += unvoicedHop;
        }
    }
}

} // namespace platform::pitch
