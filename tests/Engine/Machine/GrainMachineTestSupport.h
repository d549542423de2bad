#pragma once
// A voice for the grain machines outside the engine: a generated sample read through a PCM cache
// of its own, a marker table, the render thread's scratch and a block of output channels. Fills
// run under the real-time guard.

#include "Engine/Machine/BGrainMachine.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "../AudioSide.h"
#include "../SampleWaveFiles.h"

namespace tessora::test {

struct Marker {
    int position;
    float value = 0.0f;
};

class GrainRig {
public:
    static constexpr int kBlock = 1024;

    explicit GrainRig(int rate = 44100) : m_rate(rate)
    {
        data = std::make_unique<BProcessData>();
        storage = std::make_unique<BPCMCacheStorage>();
        for (int c = 0; c < BPCMCache::kMaxChannels; ++c) {
            m_out[c].assign(kBlock, 0.0f);
            out[c] = m_out[c].data();
        }
    }

    // A sine of hz (channel c scaled by 1 / (c + 1)).
    void UseSine(double hz, int frames, int channels = 1)
    {
        std::vector<float> planar(static_cast<std::size_t>(frames) * channels);
        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < frames; ++f)
                planar[static_cast<std::size_t>(c) * frames + f] =
                    static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * f / m_rate) / (c + 1));
        UseFrames(planar, frames, channels);
    }
    void UseFrames(const std::vector<float>& planar, int frames, int channels = 1)
    {
        sample = std::make_unique<BSample>(BFileName("grain.wav", false));
        ASSERT_TRUE(sample->SetAudioF32(planar.data(), frames, channels, m_rate));
        voice.Reset();
        voice.sample = sample.get();
        voice.pcmCache = &cache;
        storage->AttachTo(cache);
        cache.Reset(nullptr, &voice);
    }
    // The same frames stored in a float file and loaded whole, so that the reads go through
    // the cache's block fills.
    void UseStoredFrames(const TempDir& dir, const std::vector<float>& planar, int frames, int channels = 1)
    {
        const std::string file = waveFile(kWaveFloat, static_cast<unsigned>(channels), static_cast<unsigned>(frames),
                                          static_cast<unsigned>(m_rate), [&](int f, int c) {
                                              return static_cast<double>(planar[static_cast<std::size_t>(c) * frames + f]);
                                          });
        sample = std::make_unique<BSample>(pathOf(dir.write("grain.wav", file)));
        ASSERT_EQ(sample->LoadSample(false, nullptr, nullptr), BSample::kOk);
        ASSERT_EQ(sample->PeekChannelData(0), nullptr);
        voice.Reset();
        voice.sample = sample.get();
        voice.pcmCache = &cache;
        storage->AttachTo(cache);
        cache.Reset(nullptr, &voice);
    }
    // The marker table the machine follows.
    void SetMarkers(const std::vector<Marker>& markers, int length)
    {
        std::vector<BSliceEntry> entries;
        for (const Marker& m : markers)
            entries.push_back({m.position, static_cast<float>(m.position), std::bit_cast<std::int32_t>(m.value)});
        ASSERT_TRUE(info.SetSliceList(length, entries.empty() ? nullptr : entries.data(),
                                      static_cast<int>(entries.size())));
    }
    // One marker at the start of each period of hz over frames, and one at the end when it
    // falls on a period.
    void MarkPeriods(double hz, int frames, float value = 0.0f)
    {
        std::vector<Marker> markers;
        for (int k = 0;; ++k) {
            const int at = static_cast<int>(std::lround(k * m_rate / hz));
            if (at > frames)
                break;
            markers.push_back({at, value});
        }
        SetMarkers(markers, frames);
    }
    void Attach(BGrainMachine& machine, double start = 0.0)
    {
        machine.grainInfo = &info;
        machine.SetAddSpeedRatio(1.0);
        machine.Reset(start);
    }

    // Calls fill(frames) block by block until `total` frames are asked or the machine ends,
    // collecting the first channel; returns the frames produced.
    int Render(BGrainMachine& machine, int total, const std::function<void(int&)>& fill,
               std::vector<float>* sink = nullptr, int block = kBlock)
    {
        int produced = 0;
        while (produced < total && !machine.endReached) {
            int frames = std::min(block, total - produced);
            const int asked = frames;
            audioSide([&] { fill(frames); });
            const int got = asked - frames;
            if (sink != nullptr)
                sink->insert(sink->end(), out[0], out[0] + got);
            produced += got;
            if (got == 0)
                break;
        }
        return produced;
    }

    int Rate() const noexcept { return m_rate; }

    std::unique_ptr<BProcessData> data;
    std::unique_ptr<BPCMCacheStorage> storage;
    BPCMCache cache;
    BVoice voice;
    std::unique_ptr<BSample> sample;
    BSampleInfo info;
    float* out[BPCMCache::kMaxChannels] = {};

private:
    int m_rate;
    std::vector<float> m_out[BPCMCache::kMaxChannels];
};

// Frequency from the upward zero crossings (interpolated), skipping `skip` frames at the start.
inline double MeasureHz(const std::vector<float>& x, double rate, std::size_t skip = 0)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = std::max<std::size_t>(skip, 1); i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (static_cast<double>(x[i - 1]) - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

inline double Cents(double hz, double target) { return 1200.0 * std::log2(hz / target); }

} // namespace tessora::test
