// Pins of the sampler fetch's Lagrange output through whole runs of blocks: loops of every kind
// (plain, cross-faded, alternating, counted, modulated), both directions, mono and stereo, across
// cache-buffer boundaries. The hashes are the output of the fetch before its per-block
// bookkeeping was shortened; a change of any of them is a change of the sound.

#include "Engine/Voice/BDsp.h"

#include "Core/BFile.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "../AudioSide.h"
#include "../DspRenderTest.h"
#include "FileNameText.h"
#include "../SampleWaveFiles.h"

namespace {

// Plays a generated two-sine wave through GetBlockSampler for 60 blocks per table row and compares
// one 64-bit FNV-1a hash with the value pinned in that row. Each run builds its own sample, cache,
// loop set and voice, while the voice carries its position, state and loop count from block to
// block. The hash is chained the same way: fnv takes the previous value and folds in the outputs
// and the voice's bookkeeping, so a difference in one block carries into the result. Raw bytes are
// compared without tolerance, so a last-bit change of a float counts.
std::uint64_t fnv(std::uint64_t h, const void* p, std::size_t n)
{
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ b[i]) * 0x100000001b3ull;
    return h;
}

// The table fills this struct by position, so the field order must match the rows. With loopMode 0
// the fields from loopStart to alternating are ignored, but loopMod is still read.
struct PinCase {
    const char* name;
    float ratio;
    int block;
    int direction;
    int channels;
    int loopMode; // 0: none
    int loopStart;
    int loopLength;
    int loopCount;
    int xfade;
    bool alternating;
    bool loopMod;
    std::uint64_t hash;
};

class DspSamplerPinsTest : public tessora::test::DspRenderTest {
protected:
    // The auxiliary file is static state of BSample and would outlive the test. TearDown runs
    // before the members are destroyed, so it is closed while dir still exists.
    void TearDown() override { BSample::CloseAuxFile(); }

    std::uint64_t run(const PinCase& c)
    {
        constexpr int kFrames = 3000;
        const std::string name = std::string(c.name) + ".wav";
        const std::string wave = tessora::test::waveFile(
            tessora::test::kWave16, static_cast<unsigned>(c.channels), kFrames, 44100, [](int f, int ch) {
                // The peak stays below 0.9, so the 16-bit file does not clip. Channel 1 has twice
                // the slow frequency and a shifted phase, so swapped or doubled channels change
                // the hash.
                return static_cast<float>(0.6 * std::sin(0.0123 * f * (ch + 1)) + 0.3 * std::sin(0.731 * f + ch));
            });
        auto sample = std::make_unique<BSample>(tessora::test::pathOf(dir.write(name, wave)));
        BFile file;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(file.Open(sample->fileName, false, false, 0), BFile::kOk);
        EXPECT_EQ(sample->DoLoadAudio(file), BSample::kOk);
        BPCMCacheStorage storage;
        BPCMCache cache;
        BLoopSet loops;
        BVoice voice;
        loops.ResetParameters();
        voice.Reset();
        voice.sample = sample.get();
        voice.loopSet = &loops;
        voice.pcmCache = &cache;
        storage.AttachTo(cache);
        cache.Reset(nullptr, &voice);
        if (c.loopMode != 0) {
            BLoop& loop = loops.loops[0];
            loop.SetLoopMode(c.loopMode);
            loop.loopStart = c.loopStart;
            loop.loopLength = c.loopLength;
            loop.loopCount = c.loopCount;
            loop.xfadeLength = c.xfade;
            // Written after SetLoopMode so that the row's flag has the last word, whatever the
            // mode implies.
            loop.alternating = c.alternating;
        }
        voice.pitchFactor = c.ratio;
        voice.playDirection = c.direction;
        voice.playbackPosition.Store(0, 0.0f);
        // Chooses the first loop, so the loop points, direction and position must be in place by
        // now.
        voice.SetNextActiveLoop(0, false);
        float startMod[BDsp::kBufferFrames / 32] = {};
        float lengthMod[BDsp::kBufferFrames / 32] = {};
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (int b = 0; b < 60; ++b) {
            for (int i = 0; i < BDsp::kBufferFrames / 32; ++i) {
                // One value per 32 frames, different in each block: the start moves between -0.006
                // and 0.006, which is up to 18 of the 3000 frames, and the length value runs from
                // -0.004 to 0.008.
                startMod[i] = 0.002f * static_cast<float>((b + i) % 7) - 0.006f;
                lengthMod[i] = 0.003f * static_cast<float>((b * 3 + i) % 5) - 0.004f;
            }
            for (int ch = 0; ch < BDsp::kNumVoiceBuffers; ++ch)
                std::fill(dsp->voiceBuffers[0][ch], dsp->voiceBuffers[0][ch] + BDsp::kBufferFrames, 0.0f);
            int travelled = 0;
            const bool ok = audioSide([&] {
                return dsp->GetBlockSampler(*data, &voice, c.loopMod ? startMod : nullptr,
                                            c.loopMod ? lengthMod : nullptr, c.block, &travelled);
            });
            EXPECT_TRUE(ok);
            for (int ch = 0; ch < c.channels; ++ch)
                h = fnv(h, dsp->voiceBuffers[0][ch], sizeof(float) * static_cast<std::size_t>(c.block));
            // Frame and fraction go in separately, so padding inside the position cannot reach the
            // hash. A change of the type or size of a hashed member does change it.
            h = fnv(h, &voice.playbackPosition.frame, sizeof voice.playbackPosition.frame);
            h = fnv(h, &voice.playbackPosition.fraction, sizeof voice.playbackPosition.fraction);
            h = fnv(h, &travelled, sizeof travelled);
            h = fnv(h, &voice.state, sizeof voice.state);
            h = fnv(h, &voice.loopRepetitions, sizeof voice.loopRepetitions);
        }
        return h;
    }

    tessora::test::TempDir dir;
};

constexpr int kUntilEnd = BLoop::eLoopUntilEnd;

TEST_F(DspSamplerPinsTest, LagrangeFetchKeepsItsOutputBlockByBlock)
{
    // The unlooped rows plain and plainBack run off the sample's end (3840 outputs x 1.37 is about
    // 5261 frames of 3000), while plainSlow stops near frame 1354. Block sizes such as 37 or 45
    // shift the block borders against the 32-frame steps.
    const PinCase cases[] = {
        {"plain", 1.37f, 64, 1, 1, 0, 0, 0, 0, 0, false, false, 0xd5c929a934548c9full},
        {"plainSlow", 0.61f, 37, 1, 2, 0, 0, 0, 0, 0, false, false, 0x39e1aa04c63867a3ull},
        {"plainBack", 1.21f, 64, -1, 1, 0, 0, 0, 0, 0, false, false, 0x6e0ada009bd84613ull},
        {"loop", 1.19f, 64, 1, 1, kUntilEnd, 700, 900, 0, 0, false, false, 0x625166e761963333ull},
        {"loopStereo", 2.3f, 45, 1, 2, kUntilEnd, 100, 1300, 0, 0, false, false, 0x18d7f4731f524677ull},
        {"loopXFade", 1.19f, 64, 1, 1, kUntilEnd, 700, 900, 0, 120, false, false, 0x9fedac9d5061f11ull},
        {"loopXFadeStereo", 0.83f, 50, 1, 2, kUntilEnd, 300, 400, 0, 600, false, false, 0xd8932019d70202a8ull},
        {"loopBack", 1.43f, 64, -1, 1, kUntilEnd, 500, 700, 0, 60, false, false, 0x8fd65214e256100bull},
        {"alternating", 1.27f, 64, 1, 1, kUntilEnd, 600, 800, 0, 0, true, false, 0x6d3dfcb278431fdcull},
        {"counted", 1.51f, 64, 1, 2, kUntilEnd, 400, 300, 2, 0, false, false, 0x5bda55272a7193dbull},
        {"shortLoop", 0.77f, 33, 1, 1, kUntilEnd, 1000, 2, 0, 0, false, false, 0x988d26bfd7cbc74eull},
        {"modulated", 1.33f, 64, 1, 1, kUntilEnd, 900, 800, 0, 0, false, true, 0xb8d1008fcf926733ull},
        {"modulatedXFade", 0.93f, 64, 1, 2, kUntilEnd, 900, 800, 0, 100, false, true, 0x491edc6303b8d82bull},
    };
    for (const PinCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t h = run(c);
        // A mismatch prints the new hash in hex without leading zeros, which is why one pin has 15
        // digits.
        EXPECT_EQ(h, c.hash) << c.name << " 0x" << std::hex << h;
    }
}

} // namespace
