#pragma once
// OV::DSP::HilbertTransformer: two inputs turned into analytic-signal pairs by two chains of
// first-order all-pass sections (c + z^-D) / (1 + c z^-D) whose outputs stay about 90 degrees
// apart over most of the audio band. Both branches of both inputs run as one four-lane vector per
// section: lane 0 input 1 branch A, lane 1 input 1 branch B, lane 2 input 2 branch A, lane 3
// input 2 branch B. Branch A ends after section 5, branch B after section 6.
// Held by value by its owner (the frequency shifter, the Hilbert limiter); built and given its
// section delays on the control side [control], process() on the audio thread [audio]. Nothing
// allocates.

#include <cstdint>

namespace OV::DSP {

class HilbertTransformer {
public:
    static constexpr int kNumSections = 7;
    // Eight vectors per ring: also the longest section delay.
    static constexpr int kRingSize = 8;
    static constexpr int kMaxDelay = kRingSize;

    // Branch A and branch B of one input; B lags A by about 90 degrees.
    struct Pair {
        float a;
        float b;
    };
    struct Output {
        Pair first;
        Pair second;
    };

    // warp: first-order all-pass mapping of the prototype, c = (warp + a) / (1 + warp a).
    explicit HilbertTransformer(float warp = 0.0f) noexcept;

    // Delay of every section, or of one, in samples. Kept within 1..8: a delay of 0 would read
    // the value written eight samples earlier and lose the quadrature of the pair. A section
    // whose delay changes has its ring and position cleared. [control]
    void setDelay(int delay) noexcept;
    void setSectionDelay(int section, int delay) noexcept;
    int getSectionDelay(int section) const noexcept { return m_sections[section].delay; }
    float getCoefficient(int section, int lane) const noexcept { return m_sections[section].coeff[lane]; }

    // Clears every ring and position; coefficients and delays stay. [control]
    void reset() noexcept;

    // [audio]
    Output process(float in1, float in2) noexcept
    {
        V4 v = {in1, in1, in2, in2};
        V4 afterA = v;
        for (int s = 0; s < kNumSections; ++s) {
            Section& sec = m_sections[s];
            const std::uint64_t next = (sec.pos + 1) & (kRingSize - 1);
            const V4 old = sec.ring[(next - static_cast<std::uint64_t>(sec.delay)) & (kRingSize - 1)];
            const V4 m = sec.coeff * (v - old);
            sec.ring[next] = v + m;
            sec.pos = next;
            v = m + old;
            if (s == kNumSections - 2)
                afterA = v;
        }
        return {{afterA[0], v[1]}, {afterA[2], v[3]}};
    }

    // True while every section has the same delay and ring position: always so for an owner
    // that only sets all delays at once (the Hilbert limiter).
    bool sectionsInStep() const noexcept
    {
        for (int s = 1; s < kNumSections; ++s)
            if (m_sections[s].delay != m_sections[0].delay || m_sections[s].pos != m_sections[0].pos)
                return false;
        return true;
    }

    // The same as process() frame by frame, for sections in step: the ring indexes are worked
    // out once per frame for all sections and the position is written back once per call.
    // perFrame(i, out) receives the output of frame i. [audio]
    template <class PerFrame>
    void processInStep(const float* in1, const float* in2, unsigned frames, PerFrame&& perFrame) noexcept
    {
        std::uint64_t pos = m_sections[0].pos;
        const std::uint64_t delay = static_cast<std::uint64_t>(m_sections[0].delay);
        if (delay == 1 && frames > 0) {
            // Each section reads what it wrote a frame before: kept in registers, and only the
            // newest entry, the one a later call reads, written back to the rings.
            V4 w[kNumSections], c[kNumSections];
            for (int s = 0; s < kNumSections; ++s) {
                w[s] = m_sections[s].ring[pos];
                c[s] = m_sections[s].coeff;
            }
            for (unsigned i = 0; i < frames; ++i) {
                V4 v = {in1[i], in1[i], in2[i], in2[i]};
                V4 afterA = v;
#pragma GCC unroll 7
                for (int s = 0; s < kNumSections; ++s) {
                    const V4 old = w[s];
                    const V4 m = c[s] * (v - old);
                    w[s] = v + m;
                    v = m + old;
                    if (s == kNumSections - 2)
                        afterA = v;
                }
                perFrame(i, Output{{afterA[0], v[1]}, {afterA[2], v[3]}});
            }
            pos = (pos + frames) & (kRingSize - 1);
            for (int s = 0; s < kNumSections; ++s) {
                m_sections[s].ring[pos] = w[s];
                m_sections[s].pos = pos;
            }
            return;
        }
        for (unsigned i = 0; i < frames; ++i) {
            const std::uint64_t next = (pos + 1) & (kRingSize - 1);
            const std::uint64_t read = (next - delay) & (kRingSize - 1);
            V4 v = {in1[i], in1[i], in2[i], in2[i]};
            V4 afterA = v;
#pragma GCC unroll 7
            for (int s = 0; s < kNumSections; ++s) {
                Section& sec = m_sections[s];
                const V4 old = sec.ring[read];
                const V4 m = sec.coeff * (v - old);
                sec.ring[next] = v + m;
                v = m + old;
                if (s == kNumSections - 2)
                    afterA = v;
            }
            pos = next;
            perFrame(i, Output{{afterA[0], v[1]}, {afterA[2], v[3]}});
        }
        for (Section& sec : m_sections)
            sec.pos = pos;
    }

private:
    typedef float V4 __attribute__((vector_size(16)));

    struct Section {
        V4 ring[kRingSize];
        std::uint64_t pos;
        V4 coeff;
        std::int32_t delay;
    };

    static void clear(Section& section) noexcept;

    Section m_sections[kNumSections];
};

} // namespace OV::DSP
