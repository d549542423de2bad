#pragma once
// BSampleOverview: the waveform overview the editor draws: per channel one {minimum, maximum} pair
// of 16-bit values for every 128 frames. Owned by its sample; computed (CalcOverview) or read from
// the sample's overview file on the thread that asks for it (loading, the editor's commands).

#include <cstdint>
#include <memory>

class BFileName;
class BSample;

class BSampleOverview {
public:
    struct Point {
        std::int16_t minimum;
        std::int16_t maximum;
    };
    static constexpr int kFramesPerPoint = 128;

    // [control] Reads the overview from the file beside the sample unless `force`, else computes
    // it from the sample's first frame to its last. A point that covers no frame is {32767, -32768}.
    void CalcOverview(BSample* sample, bool force);
    // [control] True when the overview file of `sampleName` was read into the fields.
    bool LoadOverviewFromDisk(const BFileName& sampleName, int flags);
    // Index point * numChannels + channel; null outside.
    const Point* GetPoint(int point, int channel) const noexcept;

    std::int32_t bitsPerValue = 16;
    std::int32_t numChannels = 0;
    std::int32_t numPoints = 0;
    float sampleRate = 0.0f;
    std::int32_t framesPerPoint = kFramesPerPoint;
    std::unique_ptr<Point[]> points;
};
