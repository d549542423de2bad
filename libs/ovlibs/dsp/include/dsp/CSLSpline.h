#pragma once
// OV::DSP::CSL::Spline<N>: a cubic spline through N points (11 for the parameter curves, 18 for
// the saturating compressor's gain curve). The fields follow each other without padding, 6N + 1
// doubles in all, the layout the console cores' parameter tables carry. Built once at start-up
// or in a constructor; evaluating it is pure and allocates nothing, so any thread may read it.

#include <cstdint>

namespace OV::DSP::CSL {

template <int N>
struct Spline {
    static_assert(N >= 2);
    // An end argument above this makes that end natural (second derivative 0); any other value
    // gives a zero slope there.
    static constexpr double kNaturalSwitch = 9.9e29;

    // Second derivatives through the points (x strictly ascending). m_nPoints is the owner's.
    void init(const double* x, const double* y, double yp1, double ypn) noexcept
    {
        for (int i = 0; i < N; ++i) {
            m_afX[i] = x[i];
            m_afY[i] = y[i];
        }
        for (int j = 0; j + 1 < N; ++j) {
            const double h = x[j + 1] - x[j];
            m_afInvDx[j] = 1.0 / h;
            m_afDx2Over6[j + 1] = h * h / 6.0;
        }
        m_afInvDx[N - 1] = 0.0;
        m_afDx2Over6[0] = 0.0;

        double* const y2 = m_afY2;
        double* const u = m_afWork;
        if (yp1 > kNaturalSwitch) {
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
        if (!(ypn > kNaturalSwitch)) {
            const double hn = x[N - 1] - x[N - 2];
            qn = 0.5;
            un = (3.0 / hn) * (0.0 - (y[N - 1] - y[N - 2]) / hn);
        }
        y2[N - 1] = (un - qn * u[N - 2]) / (qn * y2[N - 2] + 1.0);
        for (int j = N - 2; j >= 0; --j)
            y2[j] = y2[j] * y2[j + 1] + u[j];
    }

    // The spline at t held to the first and last point (not-a-number reads as the first).
    double evaluate(double t) const noexcept
    {
        if (!(t > m_afX[0]))
            t = m_afX[0];
        else if (t > m_afX[N - 1])
            t = m_afX[N - 1];
        return evaluateUnclamped(t);
    }

    // The spline at t; outside the points the cubic of the first or last interval goes on.
    double evaluateUnclamped(double t) const noexcept
    {
        // Bisection on 1-based point numbers: a t on a point moves lo up to it.
        int lo = 1;
        int hi = N;
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            if (m_afX[mid - 1] > t)
                hi = mid;
            else
                lo = mid;
        }
        const int i = lo - 1;
        const double a = (m_afX[hi - 1] - t) * m_afInvDx[i];
        const double b = (t - m_afX[lo - 1]) * m_afInvDx[i];
        return (((b * b) * b - b) * m_afY2[hi - 1] + ((a * a) * a - a) * m_afY2[lo - 1]) * m_afDx2Over6[i + 1] +
               (b * m_afY[hi - 1] + a * m_afY[lo - 1]);
    }

    std::int64_t m_nPoints = N;
    double m_afX[N] = {};
    double m_afInvDx[N] = {};
    double m_afDx2Over6[N] = {};
    double m_afY[N] = {};
    double m_afY2[N] = {};
    double m_afWork[N] = {};
};

static_assert(sizeof(Spline<11>) == 67 * sizeof(double));

} // namespace OV::DSP::CSL
