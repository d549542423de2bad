#pragma once
// OV::DSP::HannFilter: the Hann-weighted average (1/N) sum_j x[n-j] (1 - cos(2 pi j / N)) over the
// last N inputs in recursive form: a running window sum and a resonator at 2 pi / N fed with
// x[n] - x[n-N], in double precision, at a constant cost per sample whatever N. Rounding errors
// of the recursion are removed by renewing the sums from a fresh set that has summed exactly the
// last N inputs from zero, once every resynchronisation period.
// Held by value by its owner (the Hilbert limiter's gain smoother); setWindowSize and setPeriod
// allocate or reset on the control side [control], process() runs on the audio thread [audio].

#include <memory>

namespace OV::DSP {

class HannFilter {
public:
    // Window of `windowSize` samples, period by the default rule (the largest window set).
    explicit HannFilter(int windowSize = 32);

    // New window length N (at least 1): a zeroed ring of the next power of two at or above
    // max(N + 1, 2) doubles replaces the old one; the period becomes the larger of the period and
    // N (so by default the largest window ever set); the counter and all sums restart. [control]
    void setWindowSize(int windowSize);
    // Resynchronisation period P (at least N): the fresh sums start P - N samples into each
    // period. The counter and all sums restart. [control]
    void setPeriod(int period) noexcept;
    // Clears the ring, the counter and all sums. [control]
    void reset() noexcept;

    // One input sample in, the Hann-weighted average of the last N inputs out. [audio]
    double process(double x) noexcept
    {
        m_ring[m_write] = x;
        const double d = x - m_ring[(m_write - m_windowSize) & m_mask];
        const double r1Old = m_running.r1;
        step(m_running, d);
        const double y = (m_running.sum - (m_running.r1 - m_cos * r1Old)) * m_reciprocal;
        m_write = (m_write + 1) & m_mask;
        if (m_counter >= m_offset)
            step(m_fresh, x);
        if (++m_counter >= m_period) {
            m_running = m_fresh;
            m_fresh = Sums{};
            m_counter = 0;
        }
        return y;
    }

    // process() over n inputs (in and out may be the same), with the sums held in registers
    // for the whole run. [audio]
    template <class In, class Out>
    void processBlock(const In* in, Out* out, unsigned n) noexcept
    {
        processBlock(in, n, [out](unsigned i, double y) { out[i] = static_cast<Out>(y); });
    }
    // The same, handing output i to perFrame(i, y). [audio]
    template <class In, class PerFrame>
    void processBlock(const In* in, unsigned n, PerFrame&& perFrame) noexcept
    {
        double* const ring = m_ring.get();
        const int mask = m_mask, window = m_windowSize, period = m_period, offset = m_offset;
        const double twoCos = m_twoCos, cos = m_cos, reciprocal = m_reciprocal;
        int write = m_write, counter = m_counter;
        Sums running = m_running, fresh = m_fresh;
        auto step = [twoCos](Sums& s, double d) {
            s.sum += d;
            s.r = twoCos * s.r1 + (d - s.r2);
            s.r2 = s.r1;
            s.r1 = s.r;
        };
        auto frame = [&](unsigned i) __attribute__((always_inline)) {
            const double x = static_cast<double>(in[i]);
            ring[write] = x;
            const double d = x - ring[(write - window) & mask];
            const double r1Old = running.r1;
            step(running, d);
            perFrame(i, (running.sum - (running.r1 - cos * r1Old)) * reciprocal);
            write = (write + 1) & mask;
            return x;
        };
        // Nearly every run ends before the fresh sums start (offset < period, so no renewal
        // either): that loop leaves out the counter's two branches, and takes two frames a pass,
        // written out so that the resonator's outputs trade places without a register copy in
        // its chain (the same operations in the same order as frame()).
        if (counter + static_cast<long>(n) <= offset) {
            double r1 = running.r1, r2 = running.r2, sum = running.sum;
            unsigned i = 0;
            // The ring entries written and read at frame k of the run, given by writtenAt(k) and readAt(k).
            const auto run = [&](auto writtenAt, auto readAt) __attribute__((always_inline)) {
                for (; i + 2 <= n; i += 2) {
                    const double x0 = static_cast<double>(in[i]), x1 = static_cast<double>(in[i + 1]);
                    writtenAt(i) = x0;
                    const double d0 = x0 - readAt(i);
                    writtenAt(i + 1) = x1;
                    const double d1 = x1 - readAt(i + 1);
                    sum += d0;
                    const double ra = twoCos * r1 + (d0 - r2);
                    perFrame(i, (sum - (ra - cos * r1)) * reciprocal);
                    sum += d1;
                    const double rb = twoCos * ra + (d1 - r1);
                    perFrame(i + 1, (sum - (rb - cos * ra)) * reciprocal);
                    r2 = ra;
                    r1 = rb;
                }
            };
            // Where neither the written nor the read entries wrap around the ring (nearly always),
            // each run of them goes from its first entry by the frame's index, which also indexes
            // the input and the owner's arrays, without masking every frame's two positions.
            const int back = (write - window) & mask;
            if (write + static_cast<long>(n) <= mask + 1 && back + static_cast<long>(n) <= mask + 1)
                run([to = ring + write](unsigned k) -> double& { return to[k]; },
                    [from = ring + back](unsigned k) { return from[k]; });
            else
                run([ring, write, mask](unsigned k) -> double& { return ring[(write + static_cast<int>(k)) & mask]; },
                    [ring, write, window, mask](unsigned k) {
                        return ring[(write + static_cast<int>(k) - window) & mask];
                    });
            write = (write + static_cast<int>(i)) & mask;
            running.sum = sum;
            running.r = running.r1 = r1;
            running.r2 = r2;
            if (i < n)
                frame(i);
            counter += static_cast<int>(n);
        } else {
            for (unsigned i = 0; i < n; ++i) {
                const double x = frame(i);
                if (counter >= offset)
                    step(fresh, x);
                if (++counter >= period) {
                    running = fresh;
                    fresh = Sums{};
                    counter = 0;
                }
            }
        }
        m_write = write;
        m_counter = counter;
        m_running = running;
        m_fresh = fresh;
    }

    int windowSize() const noexcept { return m_windowSize; }
    int period() const noexcept { return m_period; }
    int offset() const noexcept { return m_offset; }
    int ringSize() const noexcept { return m_mask + 1; }

private:
    // Window sum and the resonator's output with its two previous values. The resonator adds
    // d - r2 (known a frame early) last, so that a frame's carried chain is one multiply and one add.
    struct Sums {
        double sum = 0.0;
        double r = 0.0;
        double r1 = 0.0;
        double r2 = 0.0;
    };

    void step(Sums& s, double d) const noexcept
    {
        s.sum += d;
        s.r = m_twoCos * s.r1 + (d - s.r2);
        s.r2 = s.r1;
        s.r1 = s.r;
    }

    int m_windowSize = 0;
    double m_reciprocal = 1.0;
    double m_cos = 1.0;
    double m_twoCos = 2.0;
    int m_period = 0;
    int m_counter = 0;
    int m_offset = 0;
    std::unique_ptr<double[]> m_ring;
    int m_write = 0;
    int m_mask = 0;
    Sums m_running;
    Sums m_fresh;
};

} // namespace OV::DSP
