#pragma once
// OV::DSP::CSL::Spline<N>: a cubic spline through N points, kept as one flat array of 6N + 1
// doubles (point count, x, 1/h and h^2/6 per interval, y, second derivatives, work values of
// the tridiagonal sweep), the layout the console cores' parameter tables carry. Built once at
// start-up or in a constructor; evaluating it is pure and allocates nothing.

#include <cstddef>

namespace OV::DSP::CSL {

template <int N>
struct Spline {
    static_assert(N >= 2);
    static constexpr int kSize = 6 * N + 1;
    // Offsets into data.
    static constexpr int kCount = 0;
    static constexpr int kX = 1;
    static constexpr int kInvH = kX + N;
    static constexpr int kPad = kInvH + (N - 1);
    static constexpr int kH2 = kPad + 2;
    static constexpr int kY = kH2 + (N - 1);
    static constexpr int kY2 = kY + N;
    static constexpr int kWork = kY2 + N;
    static_assert(kWork + N == kSize);
    // A switch above this makes that end natural (second derivative 0); otherwise the slope
    // there is 0.
    static constexpr double kNaturalSwitch = 9.9e29;

    // Second derivatives through the points (x ascending). The count is the owner's to set.
    void init(const double* x, const double* y, double startSwitch, double endSwitch) noexcept
    {
        double* const px = data + kX;
        double* const py = data + kY;
        double* const y2 = data + kY2;
        double* const u = data + kWork;
        for (int i = 0; i < N; ++i) {
            px[i] = x[i];
            py[i] = y[i];
        }
        for (int i = 0; i + 1 < N; ++i) {
            const double h = x[i + 1] - x[i];
            data[kInvH + i] = 1.0 / h;
            data[kH2 + i] = h * h / 6.0;
        }
        data[kPad] = data[kPad + 1] = 0.0;

        if (startSwitch > kNaturalSwitch) {
            y2[0] = 0.0;
            u[0] = 0.0;
        } else {
            const double h0 = x[1] - x[0];
            y2[0] = -0.5;
            u[0] = (3.0 / h0) * ((y[1] - y[0]) / h0);
        }
        for (int i = 1; i + 1 < N; ++i) {
            const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
            const double p = sig * y2[i - 1] + 2.0;
            y2[i] = (sig - 1.0) / p;
            u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
            u[i] = (6.0 * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
        }
        double qn = 0.0;
        double un = 0.0;
        if (!(endSwitch > kNaturalSwitch)) {
            const double hn = x[N - 1] - x[N - 2];
            qn = 0.5;
            un = (3.0 / hn) * (0.0 - (y[N - 1] - y[N - 2]) / hn);
        }
        u[N - 1] = un;
        y2[N - 1] = (un - qn * u[N - 2]) / (qn * y2[N - 2] + 1.0);
        for (int j = N - 2; j >= 0; --j)
            y2[j] = y2[j] * y2[j + 1] + u[j];
    }

    // The spline at v, clamped to the first and last point.
    double evaluate(double v) const noexcept
    {
        const double* const x = data + kX;
        const double* const y = data + kY;
        const double* const y2 = data + kY2;
        if (!(v > x[0]))
            v = x[0];
        else if (v > x[N - 1])
            v = x[N - 1];
        int lo = 0;
        int hi = N - 1;
        while (hi - lo > 1) {
            const int k = (hi + lo) / 2;
            if (x[k] > v)
                hi = k;
            else
                lo = k;
        }
        const double h = x[hi] - x[lo];
        const double a = (x[hi] - v) / h;
        const double b = (v - x[lo]) / h;
        return a * y[lo] + b * y[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) / 6.0;
    }

    double data[kSize] = {static_cast<double>(N)};
};

} // namespace OV::DSP::CSL
