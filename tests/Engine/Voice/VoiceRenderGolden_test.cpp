// What a sustained, looped voice renders, pinned bit for bit: a mono 16-bit sample loaded from a
// WAVE file, played by chords of notes away from the root key (so every voice interpolates) into
// a stereo output through the engine's block processing, for each interpolation quality, with
// and without a volume envelope, in small and large host blocks. The render path is tuned for
// speed; none of that may change a single output sample. The fingerprints were taken from the
// engine before that work.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"

#include "Core/BOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>

#include "../AudioSide.h"
#include "../EngineTestFixture.h"
#include "../HostBlock.h"
#include "../LoopedWaveZone.h"
#include "../SampleObjPoolScope.h"
#include "../SampleWaveFiles.h"
#include "FileNameText.h"
#include "TestSupport.h"

namespace {

constexpr int kRate = 44100;
constexpr int kRootKey = 60;
constexpr int kCycle = 100;       // frames per cycle of the tone: 441 Hz
constexpr int kLoopStart = 2000;  // the loop holds whole cycles, so it joins seamlessly
constexpr int kLoopLength = 3000;
constexpr int kFrames = kLoopStart + kLoopLength + 500;
constexpr int kRenderFrames = 8192; // per case; the chord is released half way through

// A tone with some upper partials, so that the interpolation kernels' differences show.
double tone(int f)
{
    const double x = 2.0 * std::numbers::pi * f / kCycle;
    return 0.5 * std::sin(x) + 0.2 * std::sin(3.0 * x + 0.5) + 0.1 * std::sin(7.0 * x + 1.0);
}

// FNV-1a over the bit patterns of the samples.
struct Fingerprint {
    std::uint64_t hash = 14695981039346656037ull;
    void add(const float* x, int n)
    {
        for (int i = 0; i < n; ++i) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &x[i], sizeof bits);
            for (int b = 0; b < 4; ++b) {
                hash ^= (bits >> (8 * b)) & 0xFFu;
                hash *= 1099511628211ull;
            }
        }
    }
};

class VoiceRenderGoldenTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        m_savedTune = BOptions::masterTune;
        m_savedOffline = BOptions::interpQualityOffline;
        BOptions::masterTune = 1.0f;
        PlayStereoFromEveryChannel();
        BBank& multi = *engine->GetBank();
        multi.masterVolume = multi.appliedMasterVolume = 1.0f;
        ASSERT_NE(engine->channelBufferBlock, nullptr);

        const std::string wave = tessora::test::waveFile(tessora::test::kWave16, 1, kFrames, kRate,
                                                         [](int f, int) { return tone(f); });
        zone = tessora::test::addLoopedWaveZone(*engine, *program, tessora::test::pathOf(dir.write("tone.wav", wave)),
                                                kRootKey, kLoopStart, kLoopLength);
        ASSERT_NE(zone, nullptr);
        group = program->GetGroup(0);
    }
    void TearDownInstrument() override
    {
        BOptions::masterTune = m_savedTune;
        BOptions::interpQualityOffline = m_savedOffline;
    }

    void addVolumeEnvelope()
    {
        BParInternalMod* env = group->intMods.Create(0);
        ASSERT_NE(env, nullptr);
        env->kind = BParInternalMod::kindEnvelope;
        env->envType = BParInternalMod::envAHDSR;
        BParEnv_AHDSR& a = env->env.envAHDSR;
        a.attack = 20.0f;
        a.hold = 5.0f;
        a.decay = 40.0f;
        a.sustain = 0.6f;
        a.release = 30.0f;
        env->targetList.targets[env->targetList.count++].targetId = BModTargetBase::targetVolume;
        group->UpdateTemplates(true, false, false, true);
        ASSERT_NE(group->modTemplates[0].GetActive(), nullptr);
    }

    void midi(int status, int note, int velocity)
    {
        engine->ReceiveMIDI(status, note, velocity, 0, noteTime, -1, -1);
        engine->CommitReceivedMIDI(-1, -1);
    }

    // Notes start on different blocks (so their control phases differ), then all are released;
    // each plays on the first `channels` MIDI channels.
    std::uint64_t render(int block, int channels = 1)
    {
        static constexpr int kNotes[] = {48, 55, 63, 67, 72};
        tessora::test::HostChannels host(2, block);
        Fingerprint fingerprint;
        double energy = 0.0;
        int played = 0;
        for (int done = 0, b = 0; done < kRenderFrames; done += block, ++b) {
            if (played < static_cast<int>(std::size(kNotes)) && done >= played * 300) {
                for (int c = 0; c < channels; ++c)
                    midi(0x90 | c, kNotes[played], 90 + 5 * played);
                ++played;
            }
            if (done >= kRenderFrames / 2 && done - block < kRenderFrames / 2)
                for (int c = 0; c < channels; ++c)
                    for (int note : kNotes)
                        midi(0x80 | c, note, 0);
            tessora::test::runHostBlock(*engine, host.get(), block);
            for (int c = 0; c < 2; ++c) {
                for (float x : host[c]) {
                    EXPECT_TRUE(std::isfinite(x));
                    energy += static_cast<double>(x) * x;
                }
                fingerprint.add(host[c].data(), block);
            }
        }
        EXPECT_GT(energy / (2.0 * kRenderFrames), 0.001) << "the chord is heard";
        audioSide([&] {
            while (BVoice* voice = engine->voices.First())
                engine->StopVoice(voice);
        });
        return fingerprint.hash;
    }

    // A second group over every key: the same tone in stereo, so that each note sounds twice.
    BGroup* addStereoGroup()
    {
        const int g = program->AddGroup(-1, nullptr, false);
        EXPECT_GE(g, 1);
        const int z = g >= 1 ? program->AddZone(g, nullptr) : -1;
        EXPECT_GE(z, 0);
        if (z < 0)
            return nullptr;
        const std::string wave = tessora::test::waveFile(tessora::test::kWave16, 2, kFrames, kRate,
                                                         [](int f, int c) { return tone(f + 7 * c); });
        EXPECT_EQ(engine->SetSample(0, z, tessora::test::pathOf(dir.write("stereo.wav", wave)), false, false, nullptr,
                                    nullptr, true),
                  BEngine::kOk);
        BZone* other = program->GetZone(z);
        tessora::test::playEveryNote(*other);
        other->rootKey = kRootKey;
        BLoop& loop = other->loops.loops[0];
        loop.SetLoopMode(BLoop::eLoopUntilEnd);
        loop.loopStart = loop.loopStart2 = kLoopStart;
        loop.loopLength = loop.loopLength2 = kLoopLength;
        program->CalculateNoteOnLookupTable();
        BGroup* stereo = program->GetGroup(g);
        stereo->baseChannelCount = 2;
        stereo->InitializeRouting();
        return stereo;
    }
    void addPitchLfo(BGroup& target)
    {
        BParInternalMod* lfo = target.intMods.Create(0);
        ASSERT_NE(lfo, nullptr);
        lfo->kind = BParInternalMod::kindLFO;
        lfo->lfoWaveform = 0;
        lfo->lfoFrequency = 3.0f;
        auto& slot = lfo->targetList.targets[lfo->targetList.count++];
        slot.targetId = BModTargetBase::targetPitch;
        slot.intensity = 0.25f;
        target.UpdateTemplates(true, false, false, true);
        ASSERT_NE(target.modTemplates[0].GetActive(), nullptr);
    }

    std::int64_t noteTime = 0; // the notes' frame in their blocks
    tessora::test::PoolScope samplePool; // outlives the engine, whose cache buffers it holds
    tessora::test::TempDir dir;
    BZone* zone = nullptr;
    BGroup* group = nullptr;

private:
    float m_savedTune = 1.0f;
    int m_savedOffline = 0;
};

struct GoldenCase {
    int quality; // 0 Lagrange, 1 9-tap sinc, 2 25-tap sinc
    bool envelope;
    int block;
    std::uint64_t expected;
};

constexpr GoldenCase kGolden[] = {
    {0, false, 64, 0x9e13616b41d027f5ull}, {0, false, 512, 0x6d91821777ae5d0dull},
    {1, false, 64, 0x7b52d5fe66f08a39ull}, {1, false, 512, 0xce7ac84738f381c5ull},
    {2, false, 64, 0x0f4d714b267dff49ull}, {2, false, 512, 0x8c2856f4ee620055ull},
    {0, true, 64, 0x9ac9b7ff18e81899ull},  {0, true, 512, 0x5557c0ecc166c645ull},
    {1, true, 64, 0x299782190c0272ddull},  {1, true, 512, 0x1adacfdcadb7b611ull},
    {2, true, 64, 0x2216f26f19450569ull},  {2, true, 512, 0xffb8332831ada8bdull},
};

TEST_F(VoiceRenderGoldenTest, EveryQualityRendersTheVeryOutputItDidBefore)
{
    bool withEnvelope = false;
    for (const GoldenCase& c : kGolden) {
        // The envelope stays once added: the cases without it come first.
        if (c.envelope && !withEnvelope) {
            addVolumeEnvelope();
            withEnvelope = true;
        }
        group->interpolationQuality = c.quality;
        const std::uint64_t hash = render(c.block);
        EXPECT_EQ(hash, c.expected) << "quality " << c.quality << (c.envelope ? ", envelope" : "") << ", block "
                                    << c.block << ": 0x" << std::hex << hash << "ull";
    }
}

} // namespace

// The audio thread alone fetches the sources of a block's sinc voices ahead of their render, in
// the order of their kernels; with CPU profiling on it renders each voice in one go. Both must
// give the same samples: beside voices that cannot fetch ahead (Lagrange, pitch modulated), of
// one and two channels, starting inside a block, in blocks short enough to fetch ahead.
struct AheadCase {
    const char* name;
    int quality;       // group 0, mono
    int stereoQuality; // the stereo group
    bool pitchLfo;     // on the stereo group; stays once added
    int block;
    int channels; // MIDI channels each note plays on
};

constexpr AheadCase kAhead[] = {
    {"sinc beside Lagrange", 1, 0, false, 64, 1},
    {"mono and stereo sinc", 1, 2, false, 128, 1},
    {"mono and stereo sinc in odd blocks", 2, 1, false, 40, 1},
    {"more voices than one run holds", 1, 2, false, 128, 12},
    {"sinc beside a pitch-modulated sinc", 1, 1, true, 64, 1},
};

TEST_F(VoiceRenderGoldenTest, FetchingSourcesAheadChangesNoSample)
{
    // Room for a chord on 12 channels in both groups.
    constexpr int kVoices = 160;
    engine->maxNumVoices = std::max(kVoices, engine->maxNumVoices);
    engine->MaxNumVoicesChanged();
    engine->maxNumChannels = std::max(3 * kVoices, engine->maxNumChannels);
    engine->MaxNumChannelsChanged();
    engine->GetBank()->voiceLimit.maxNumVoices = kVoices;
    if (BProgramContainer* container = engine->GetContainer(0))
        container->voiceLimit.maxNumVoices = kVoices;
    program->voiceLimits[0].maxNumVoices = kVoices;
    BGroup* stereo = addStereoGroup();
    ASSERT_NE(stereo, nullptr);
    addVolumeEnvelope();
    noteTime = 21;
    bool withLfo = false;
    for (const AheadCase& c : kAhead) {
        if (c.pitchLfo && !withLfo) {
            addPitchLfo(*stereo);
            withLfo = true;
        }
        group->interpolationQuality = c.quality;
        stereo->interpolationQuality = c.stereoQuality;
        engine->cpuProfiling = false;
        const std::uint64_t ahead = render(c.block, c.channels);
        engine->cpuProfiling = true;
        const std::uint64_t inTurn = render(c.block, c.channels);
        engine->cpuProfiling = false;
        EXPECT_EQ(ahead, inTurn) << c.name;
    }
}
