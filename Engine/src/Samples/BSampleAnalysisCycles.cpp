// Base cycles: the single periods of a sample's waveform for the tone and time machines. Each
// cycle ends where a 5 ms template taken at its start best matches the 30 ms that follow it
// (the largest value of their correlation, computed through FFTs).

#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"

#include "Samples/BSampleFrameReads.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The three plans of one search, created and destroyed under BSample::fftwLock (the planner is
// not thread-safe); executing them needs no lock.
struct CyclePlans {
    fftwf_plan segment = nullptr;
    fftwf_plan templ = nullptr;
    fftwf_plan inverse = nullptr;

    // The plans are bound to these four buffers, which must neither move nor be freed while the
    // plans are in use.
    CyclePlans(int m, float* x, float* y, float* p, float* q)
    {
        std::lock_guard<platform::RecursiveMutex> lock(BSample::fftwLock);
        segment = fftwf_plan_r2r_1d(m, x, p, FFTW_R2HC, FFTW_ESTIMATE);
        templ = fftwf_plan_r2r_1d(m, y, q, FFTW_R2HC, FFTW_ESTIMATE);
        // The inverse transform may overwrite its input `p`; this does no harm because each round
        // fills `p` again.
        inverse = fftwf_plan_r2r_1d(m, p, x, FFTW_HC2R, FFTW_ESTIMATE);
    }
    ~CyclePlans()
    {
        std::lock_guard<platform::RecursiveMutex> lock(BSample::fftwLock);
        for (fftwf_plan plan : {segment, templ, inverse})
            if (plan != nullptr)
                fftwf_destroy_plan(plan);
    }
    CyclePlans(const CyclePlans&) = delete;
    CyclePlans& operator=(const CyclePlans&) = delete;
    bool valid() const noexcept { return segment != nullptr && templ != nullptr && inverse != nullptr; }
};

} // namespace

// The value is a float stored bit for bit in the integer `flags` field, so it is copied out and
// not converted.
float BSampleInfo::GetSliceValue(int index) const noexcept
{
    const BSliceEntry* entry = GetSlice(index);
    if (entry == nullptr)
        return 0.0f;
    float value;
    std::memcpy(&value, &entry->flags, sizeof value);
    return value;
}

// The old list is cleared first, so the early exits leave the record without slices. On success
// the marks run from 0 to the frame count, each with the RMS level of the cycle it starts.
bool BSampleInfo::FindBaseCycles(BSample* sample)
{
    ClearSlices();
    if (sample == nullptr)
        return false;
    const int frames = sample->numFrames;
    if (frames <= 0)
        return false;
    // At a rate of 48000 the segment `m` is 1440 frames and the template `w` is 240.
    const int m = static_cast<int>(0.03 * refRate + 0.5);
    const int w = static_cast<int>(0.005 * refRate + 0.5);
    if (m <= w || w <= 0)
        return false;

    std::vector<int> marks{0};
    int pos = 0;
    {
        std::vector<float> x(m, 0.0f), y(m, 0.0f), p(m, 0.0f), q(m, 0.0f);
        const CyclePlans plans(m, x.data(), y.data(), p.data(), q.data());
        if (!plans.valid())
            return false;
        // A full template and segment must still fit; the frames left over become one last cycle.
        // The sum is widened so that it cannot overflow near the end of a very long sample.
        while (static_cast<long long>(pos) + m + w < frames) {
            std::fill(x.begin(), x.end(), 0.0f);
            float* segment = x.data();
            sample_reads::readFrames(*sample, pos + w, pos + w + m, 0, 1, &segment);
            // The template reversed, so that the convolution below is the correlation.
            float* reversed = y.data() + (m - w);
            sample_reads::readFrames(*sample, pos, pos + w, 0, 1, &reversed);
            std::reverse(reversed, reversed + w);
            fftwf_execute(plans.segment);
            fftwf_execute(plans.templ);
            // FFTW does not normalise, so a forward and inverse pair multiplies by `m`; this
            // factor takes it out again.
            const float scale = 1.0f / static_cast<float>(m);
            p[0] = q[0] * p[0] * scale;
            for (int i = 1; i < (m + 1) / 2; ++i) {
                // In the half-complex layout the real part of bin i is at i and its imaginary part
                // at m - i. Both products are formed before either slot is overwritten.
                const float re = p[i] * q[i] - p[m - i] * q[m - i];
                const float im = p[i] * q[m - i] + p[m - i] * q[i];
                p[i] = re * scale;
                p[m - i] = im * scale;
            }
            // With an even `m` the middle bin has only a real part and the loop stops short of it:
            // for 1440 it ends at 719, leaving 720.
            if (m % 2 == 0)
                p[m / 2] = q[m / 2] * p[m / 2] * scale;
            fftwf_execute(plans.inverse);
            int best = 0;
            float bestValue = -1000000.0f;
            // From m - w on, the circular product wraps and would mix the segment's end with its
            // beginning.
            for (int i = 0; i < m - w; ++i)
                if (x[i] > bestValue) {
                    bestValue = x[i];
                    best = i;
                }
            // The step is at least `w` and at most m - 1, so the loop ends, and the marks keep
            // rising and stay below `frames`.
            pos += w + best;
            marks.push_back(pos);
        }
    }
    if (pos < frames)
        marks.push_back(frames);

    const int count = static_cast<int>(marks.size());
    if (!SetSliceList(frames, nullptr, count))
        return false;
    std::vector<float> cycle;
    for (int i = 0; i < count; ++i) {
        BSliceEntry* entry = GetSlice(i);
        entry->position = marks[i];
        float rms = 0.0f;
        // The last entry only marks the end and starts no cycle, so its level stays 0.
        if (i + 1 < count) {
            const int n = marks[i + 1] - marks[i];
            cycle.assign(static_cast<std::size_t>(n), 0.0f);
            float* out = cycle.data();
            sample_reads::readFrames(*sample, marks[i], marks[i + 1], 0, 1, &out);
            double sum = 0.0;
            for (float v : cycle)
                sum += double(v) * v;
            rms = n > 0 ? static_cast<float>(std::sqrt(sum / n)) : 0.0f;
        }
        std::memcpy(&entry->flags, &rms, sizeof rms);
    }
    return true;
}
