#pragma once
// Streaming from disk in the engine suites: an engine (which runs the "Disk" thread) with WAVE
// files in a temporary folder, samples loaded with a preload range, and a voice that walks its
// sample block by block the way the renderer will: its look-ahead (simulated) reading one segment
// in front of its sounding reading, each calling BEngine::DFDOnCacheNewBlock when it enters a new
// block, the sounding one then taking the block through the sample's block table.

#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BStreamingEngine.h"
#include "Engine/Voice/BVoice.h"

#include "EngineTestFixture.h"
#include "FileNameText.h"
#include "SampleObjPoolScope.h"
#include "TestSupport.h"
#include "WaveTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace tessora::test {

// The 16-bit value monoWave16 stores at `frame`.
inline std::int16_t monoWave16Value(int frame) { return static_cast<std::int16_t>((frame * 37) % 30000); }

// A voice of one streamed sample and the reader positions it is driven by.
class StreamingVoice {
public:
    StreamingVoice(BEngine& engine, BSample& sample, int lookAheadBlocks)
        : m_engine(engine), m_sample(sample), m_cache(std::make_unique<BPCMCache>()), m_lookAhead(lookAheadBlocks)
    {
        voice.Reset();
        voice.sample = &sample;
        voice.pcmCache = m_cache.get();
    }
    // [audio] The sounding reading enters `block` (and the look-ahead reading the block that far in
    // front); returns the block's data, null when it is not there.
    const void* Enter(int block)
    {
        const int last = std::max(m_sample.numFrames - 1, 0);
        const int ahead = std::min((block + m_lookAhead) * BPCMCache::kFrames, last);
        const int here = std::min(block * BPCMCache::kFrames, last);
        m_cache->noData = true;
        m_cache->readerSlot = 1;
        m_cache->readWindow1.Set(ahead, ahead);
        m_engine.DFDOnCacheNewBlock(voice);
        m_cache->noData = false;
        m_cache->readerSlot = 0;
        m_cache->readWindow0.Set(here, here);
        m_engine.DFDOnCacheNewBlock(voice);
        return m_sample.GetDFDBlockPtr(block);
    }
    // Whether `data` holds block `block` of a monoWave16 file.
    bool Holds(const void* data, int block) const
    {
        const int frames = std::min(BPCMCache::kFrames, m_sample.numFrames - block * BPCMCache::kFrames);
        for (int f = 0; f < frames; f += frames - 1 > 0 ? frames - 1 : 1) {
            std::int16_t v = 0;
            std::memcpy(&v, static_cast<const char*>(data) + 2 * f, 2);
            if (v != monoWave16Value(block * BPCMCache::kFrames + f))
                return false;
        }
        return true;
    }

    BVoice voice;

private:
    BEngine& m_engine;
    BSample& m_sample;
    std::unique_ptr<BPCMCache> m_cache;
    int m_lookAhead;
};

class StreamingEngineTest : public OneInstrumentEngineTest {
protected:
    static constexpr int kBlockBytes = 512 * 2; // monoWave16

    void SetUp() override
    {
        OneInstrumentEngineTest::SetUp();
        BEngine::s_bGetSampleFrameError.store(false);
        settle();
        m_baseMapped = BStreamingEngine::dfdCurNumBytesMapped.load();
    }
    void TearDown() override
    {
        samples.clear();
        EXPECT_DOUBLE_EQ(BStreamingEngine::dfdCurNumBytesMapped.load(), m_baseMapped) << "every mapping went";
        OneInstrumentEngineTest::TearDown();
    }

    // A monoWave16 file of `blocks` blocks streamed with `preloadBlocks` resident blocks from
    // `startFrame` on (segments of as many bytes as the preload).
    BSample& streamed(const std::string& name, int blocks, int preloadBlocks, int startFrame = 0)
    {
        const BFileName file = pathOf(dir.write(name, monoWave16(blocks * 512)));
        auto sample = std::make_unique<BSample>(file);
        BSampleSettings settings(preloadBlocks * kBlockBytes, startFrame);
        EXPECT_EQ(sample->LoadSample(false, &settings, nullptr), BSample::kOk);
        EXPECT_TRUE(sample->IsStreamedFromDisk());
        samples.push_back(std::move(sample));
        return *samples.back();
    }
    // Serves on this thread whatever the voices asked for and the "Disk" thread has not served.
    static void settle() { BStreamingEngine::CompleteDFDPreload(nullptr); }
    double mappedBytes() const { return BStreamingEngine::dfdCurNumBytesMapped.load() - m_baseMapped; }

    // Before the samples, which give their tables back to it.
    PoolScope samplePool;
    TempDir dir;
    std::vector<std::unique_ptr<BSample>> samples;

private:
    double m_baseMapped = 0.0;
};

} // namespace tessora::test
