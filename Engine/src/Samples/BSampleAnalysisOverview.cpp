// The waveform overview of a sample: the minimum and maximum of every 128 frames per channel.

#include "Core/BFileName.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleOverview.h"

#include "Samples/BSampleFrameReads.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// x as a 16-bit overview value; beyond +-1.0 (float samples) clamped instead of wrapping.
std::int16_t overviewValue(float x) noexcept
{
    const double v = static_cast<double>(x) * 32767.0;
    if (!(v > -32768.0))
        return v != v ? 0 : -32768;
    return static_cast<std::int16_t>(v >= 32767.0 ? 32767 : static_cast<int>(v));
}

} // namespace

const BSampleOverview::Point* BSampleOverview::GetPoint(int point, int channel) const noexcept
{
    if (points == nullptr || point < 0 || point >= numPoints || channel < 0 || channel >= numChannels)
        return nullptr;
    return &points[static_cast<std::size_t>(point) * numChannels + channel];
}

void BSampleOverview::CalcOverview(BSample* sample, bool force)
{
    if (sample == nullptr)
        return;
    if (!force && LoadOverviewFromDisk(sample->fileName, 0))
        return;
    const int frames = std::max(sample->numFrames, 0);
    framesPerPoint = kFramesPerPoint;
    bitsPerValue = 16;
    numChannels = std::max(sample->numChannels, 0);
    sampleRate = static_cast<float>(sample->sampleRate);
    numPoints = static_cast<int>(frames / double(kFramesPerPoint) + 0.5) + (frames % kFramesPerPoint != 0 ? 1 : 0);
    points.reset();
    loadedFromDisk = false;
    extension[0] = '\0';
    const std::size_t count = static_cast<std::size_t>(numChannels) * numPoints;
    if (count == 0)
        return;
    points.reset(new Point[count]);
    std::fill(points.get(), points.get() + count, Point{32767, -32768});
    const int channels = std::min(numChannels, BSample::kMaxChannels);
    std::vector<float> values(static_cast<std::size_t>(channels) * kFramesPerPoint);
    std::vector<float*> outs(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        outs[c] = values.data() + static_cast<std::size_t>(c) * kFramesPerPoint;
    // Float channels held in memory are read in place; anything else is copied out first.
    std::vector<const float*> held(static_cast<std::size_t>(channels));
    bool inPlace = true;
    for (int c = 0; c < channels; ++c) {
        held[c] = sample->GetChannelData(c);
        inPlace = inPlace && held[c] != nullptr;
    }
    for (int j = 0; j < numPoints; ++j) {
        const int first = j * kFramesPerPoint;
        const int n = std::min(kFramesPerPoint, frames - first);
        if (n <= 0)
            continue;
        if (!inPlace) {
            std::fill(values.begin(), values.end(), 0.0f);
            sample_reads::readFrames(*sample, first, first + n, 0, channels, outs.data());
        }
        for (int c = 0; c < channels; ++c) {
            Point& point = points[static_cast<std::size_t>(j) * numChannels + c];
            // overviewValue is monotonic, so the extremes of the frames give the point. The
            // extremes pass over a NaN, which counts as 0: that matters only for a first frame
            // that is one, or when every other frame lies on one side of 0.
            const float* in = inPlace ? held[c] + first : outs[c];
            float lo = in[0];
            float hi = in[0];
            for (int i = 0; i < n; ++i) {
                lo = std::min(lo, in[i]);
                hi = std::max(hi, in[i]);
            }
            if (lo == lo && ((lo <= 0.0f && hi >= 0.0f) || std::none_of(in, in + n, [](float x) { return x != x; }))) {
                point.minimum = std::min(point.minimum, overviewValue(lo));
                point.maximum = std::max(point.maximum, overviewValue(hi));
                continue;
            }
            for (int i = 0; i < n; ++i) {
                const std::int16_t v = overviewValue(in[i]);
                point.minimum = std::min(point.minimum, v);
                point.maximum = std::max(point.maximum, v);
            }
        }
    }
}
