#pragma once
// Pitch measures for rendered test signals, from their rising zero crossings (interpolated
// between samples).

#include <cstddef>
#include <vector>

namespace tessora::test {

// Mean frequency fitted by least squares over the middle of the signal, so that the start and
// the end do not count; 0 for fewer than ten crossings.
inline double FittedFrequency(const std::vector<float>& x, double rate)
{
    std::vector<double> crossings;
    const std::size_t from = x.size() / 5;
    const std::size_t to = x.size() - x.size() / 10;
    for (std::size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    const auto n = static_cast<double>(crossings.size());
    if (n < 10)
        return 0.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t k = 0; k < crossings.size(); ++k) {
        const auto kk = static_cast<double>(k);
        sx += kk;
        sy += crossings[k];
        sxx += kk * kk;
        sxy += kk * crossings[k];
    }
    const double period = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return rate / period;
}

// Frequency from the first to the last crossing of the whole signal; 0 without two crossings.
inline double CrossingFrequency(const std::vector<float>& y, double rate)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < y.size(); ++i)
        if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + y[i - 1] / (y[i - 1] - y[i]);
            if (first < 0.0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    return crossings > 0 ? rate * crossings / (last - first) : 0.0;
}

} // namespace tessora::test
