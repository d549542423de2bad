// The modulation path of sustained voices as the renderer runs it per voice and sub-block
// (RunModulators, then ComputePitchRatio) on voices that the engine started from an instrument
// built in memory: one mono group playing a looped 16-bit tone, with or without an AHDSR on the
// volume, keys 48 to 72 without the root. What a voice's block leaves for the later stages (the
// volume entry: values and constant flag; the pitch hand-over) is pinned as a hash per case over
// many blocks, so that reworking the path keeps every value bit for bit. The hashes were taken
// from the tree before the per-block work was cut down.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Modulation/BModBufferManager.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"

#include "Core/BOptions.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "../EngineTestFixture.h"
#include "../HostBlock.h"
#include "../LoopedWaveZone.h"
#include "../SampleObjPoolScope.h"
#include "../SampleWaveFiles.h"
#include "FileNameText.h"
#include "TestSupport.h"

namespace {

constexpr int kRate = 44100;
constexpr int kToneFrames = 4410;

struct Case {
    const char* name;
    bool envelope;
    float attackMs, holdMs, decayMs, sustain;
    int voices;
    int frames;  // per sub-block
    int blocks;  // sub-blocks run per voice
    std::uint64_t hash;
};

std::uint64_t fnv(std::uint64_t h, std::uint32_t word) noexcept
{
    for (int i = 0; i < 4; ++i) {
        h ^= (word >> (8 * i)) & 0xFF;
        h *= 1099511628211ull;
    }
    return h;
}
std::uint32_t bitsOf(float x) noexcept
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

class VoiceModulationSceneTest : public tessora::test::OneInstrumentEngineTest,
                                 public ::testing::WithParamInterface<Case> {
protected:
    void SetUpInstrument() override
    {
        m_savedTune = BOptions::masterTune;
        BOptions::masterTune = 1.0f;
        PlayStereoFromEveryChannel();
        BBank& multi = *engine->GetBank();
        multi.masterVolume = multi.appliedMasterVolume = 1.0f;
        ASSERT_NE(engine->channelBufferBlock, nullptr);
        const std::string wave =
            tessora::test::waveFile(tessora::test::kWave16, 1, kToneFrames, kRate, [](int f, int) {
                return 0.5 * std::sin(2.0 * std::numbers::pi * 10.0 * f / kToneFrames);
            });
        ASSERT_NE(tessora::test::addLoopedWaveZone(*engine, *program,
                                                   tessora::test::pathOf(dir.write("tone.wav", wave)), 60, 441,
                                                   kToneFrames - 441),
                  nullptr);
        group = program->GetGroup(0);
        const Case& c = GetParam();
        if (c.envelope) {
            BParInternalMod* env = group->intMods.Create(0);
            ASSERT_NE(env, nullptr);
            env->kind = BParInternalMod::kindEnvelope;
            env->envType = BParInternalMod::envAHDSR;
            BParEnv_AHDSR& a = env->env.envAHDSR;
            a.attack = c.attackMs;
            a.hold = c.holdMs;
            a.decay = c.decayMs;
            a.sustain = c.sustain;
            a.release = 50.0f;
            env->targetList.targets[env->targetList.count++].targetId = BModTargetBase::targetVolume;
        }
        group->UpdateTemplates(true, false, false, true);
    }
    void TearDownInstrument() override { BOptions::masterTune = m_savedTune; }

    // Starts `count` notes (keys 48..72 without 60, repeating) with one host block.
    std::vector<BVoice*> startVoices(int count)
    {
        tessora::test::HostChannels host(2, 64);
        int key = 48;
        for (int i = 0; i < count; ++i) {
            engine->ReceiveMIDI(0x90, key, 100, 0, 0, -1, -1);
            key = key == 72 ? 48 : key + 1;
            if (key == 60)
                ++key;
        }
        engine->CommitReceivedMIDI(-1, -1);
        tessora::test::runHostBlock(*engine, host.get(), 64);
        std::vector<BVoice*> voices;
        for (BVoice* v = engine->voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v))
            voices.push_back(v);
        return voices;
    }

    tessora::test::PoolScope samplePool; // outlives the engine, whose cache buffers it holds
    tessora::test::TempDir dir;
    BGroup* group = nullptr;
    float m_savedTune = 1.0f;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

TEST_P(VoiceModulationSceneTest, VolumeAndPitchOfEveryBlockStayAsPinned)
{
    const Case& c = GetParam();
    std::vector<BVoice*> voices = startVoices(c.voices);
    ASSERT_EQ(static_cast<int>(voices.size()), c.voices);
    // The voice's envelope carries the kind bits the template builder noted.
    if (c.envelope) {
        const BContMod* env = voices[0]->objects[0] != nullptr ? voices[0]->objects[0]->AsContMod() : nullptr;
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(env->kindBits, env->QueryKindBits());
    }
    BProcessData& data = *engine->GetProcessData(0);
    BDSPTimeStamp stamp = engine->renderTimeStamps[0];
    BModBufferManager* manager = engine->ModBufferManager(0);
    ASSERT_NE(manager, nullptr);
    std::uint64_t h = 14695981039346656037ull;
    int modulated = 0, constant = 0;
    {
        platform::RealtimeScope realtime;
        for (int b = 0; b < c.blocks; ++b) {
            stamp.sampleClock += static_cast<std::uint32_t>(c.frames);
            for (BVoice* voice : voices) {
                if (++stamp.renderSerial == 0)
                    stamp.renderSerial = 1;
                engine->RunModulators(data, stamp, *voice, c.frames, true);
                const int phase = voice->controlPhase;
                engine->ComputePitchRatio(0, *voice, stamp, c.frames, phase, true);
                voice->controlPhase = (phase + c.frames) % 32;
                const int ticks = (c.frames + 31) / 32;
                const BModBufferManager::Entry* volume = manager->Current(
                    BModBufferManager::Key(BModTargetBase::targetVolume, 0), static_cast<std::int32_t>(stamp.renderSerial));
                h = fnv(h, volume != nullptr ? 1u + volume->constant : 0u);
                modulated += volume != nullptr ? 1 : 0;
                constant += volume != nullptr && volume->constant != 0 ? 1 : 0;
                if (volume != nullptr)
                    for (int i = 0; i < ticks; ++i)
                        h = fnv(h, bitsOf(volume->buffer[i]));
                const BDsp::PitchHandOver& pitch = engine->pitchHandOver[0];
                h = fnv(h, (pitch.gainBufferHoldsPitch ? 1u : 0u) | (pitch.constantFactorApplies ? 2u : 0u));
                if (pitch.constantFactorApplies)
                    h = fnv(h, bitsOf(pitch.constantFactor));
            }
        }
    }
    // The envelope reaches the volume in every block and holds it constant once it sustains.
    EXPECT_EQ(modulated, c.envelope ? c.blocks * c.voices : 0);
    if (c.envelope) {
        EXPECT_GT(constant, 0);
    }
    EXPECT_EQ(h, c.hash) << std::hex << "0x" << h << "ull";
}

// Attack, decay and sustain each span several blocks, so that every case crosses its stages
// inside and at the edges of sub-blocks; 37 frames leave a partial control period.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceModulationSceneTest,
    ::testing::Values(Case{"NoEnvelope64", false, 0, 0, 0, 0, 16, 64, 40, 0xc6ecc1ddbd41b325ull},
                      Case{"Envelope64", true, 20.0f, 5.0f, 40.0f, 0.4f, 16, 64, 200, 0x206f6f34ca6c7965ull},
                      Case{"Envelope512", true, 20.0f, 5.0f, 40.0f, 0.4f, 16, 512, 40, 0x32638c5503837825ull},
                      Case{"Envelope37", true, 20.0f, 5.0f, 40.0f, 0.4f, 4, 37, 300, 0x69a18f5198fa2355ull},
                      Case{"Envelope1024", true, 100.0f, 0.0f, 200.0f, 0.7f, 4, 1024, 30, 0x07df178d80cdf40dull},
                      Case{"EnvelopeNoAttack64", true, 0.0f, 0.0f, 0.0f, 0.25f, 16, 64, 20, 0x3b083891e67d9325ull}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
