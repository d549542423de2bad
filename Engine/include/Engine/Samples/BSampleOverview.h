#pragma once
// BSampleOverview: the waveform overview the editor draws: per channel one {minimum, maximum} pair
// of 16-bit values for every 128 frames. Owned by its sample; computed (CalcOverview) or read from
// the sample's overview file on the thread that asks for it (loading, the editor's commands).
//
// Overview files ("oov", beside the sample in its companion folder, or inside another file at an
// offset) are only read, never written. Layout from the start offset, little-endian unless the
// magic reads only byte-reversed (then every header word and every 16-bit value is swapped):
//   0 magic 0x0040179F, 4 version 256 or 272, 8 bits per value, 12 channels, 16 points,
//   20 sample rate, 24 frames per point, [28 version 272: 8 bytes zero-padded sample file
//   extension], then channels x points {int16 minimum, int16 maximum} in point-major order.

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
    // [control] With offset < 1, reads the companion overview file of the sample file `name`
    // (refused when older than the sample or recorded for another extension); otherwise reads
    // the overview that `name` holds at byte `offset`. Only ordinary paths. True when loaded;
    // any failure leaves no points and the caller computes them.
    bool LoadOverviewFromDisk(const BFileName& name, int offset);
    // Index point * numChannels + channel; null outside.
    const Point* GetPoint(int point, int channel) const noexcept;

    std::int32_t bitsPerValue = 16;
    std::int32_t numChannels = 0;
    std::int32_t numPoints = 0;
    float sampleRate = 0.0f;
    std::int32_t framesPerPoint = kFramesPerPoint;
    // Set when the points came from an overview file.
    bool loadedFromDisk = false;
    std::unique_ptr<Point[]> points;
    // The sample file extension recorded in a version-272 file; empty otherwise.
    char extension[8] = {};
};
