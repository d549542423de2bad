#pragma once
// The voice-cost scene: one engine rendering offline on one render thread at 44.1 kHz into a
// stereo output; one instrument with one mono group (optionally one AHDSR envelope on its
// volume; no filter, no effects) whose zone over keys 48..72 plays one looped 16-bit mono
// sample loaded from a WAV file in a temporary folder. N sustained notes on those keys, never
// on the root key, so every voice interpolates; the same key repeats on further MIDI channels
// when N exceeds the keys. After set-up every voice sounds inside its loop, and RenderBlock is one
// host block as the audio thread runs it (EnterProcess, the MIDI-in and event passes, Process,
// FinishThreadSyncing).
//
// The sample, the keys and the envelope times are exposed so that another engine can be given
// exactly the same work. Used on one thread (the benchmark's), which acts as the audio thread
// while rendering.

#include "BenchPool.h"
#include "WaveFile.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Core/BSIMDFeatures.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "gp/SystemInfo.h"
#include "platform/RealtimeScope.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace tessora::bench {

// ---- the work, shared with the comparison engines ------------------------------------------
inline constexpr int kSceneRate = 44100;
inline constexpr int kSceneChannels = 2;             // stereo output
inline constexpr int kScenePeriod = 100;             // frames per cycle of the tone: 441 Hz at the root
inline constexpr int kSceneFrames = 4410;            // 44.1 cycles
inline constexpr int kSceneLoopStart = 1000;         // a whole number of cycles in
inline constexpr int kSceneLoopEnd = 4400;           // exclusive; 34 whole cycles looped
inline constexpr int kSceneRootKey = 60;
inline constexpr int kSceneLowKey = 48;
inline constexpr int kSceneHighKey = 72;
inline constexpr int kSceneVelocity = 100;
inline constexpr int kSceneMaxVoices = 256;
// The volume envelope: attack, hold, decay and release in ms, sustain as a gain.
inline constexpr float kSceneAttackMs = 5.0f;
inline constexpr float kSceneHoldMs = 0.0f;
inline constexpr float kSceneDecayMs = 50.0f;
inline constexpr float kSceneSustain = 0.5f;
inline constexpr float kSceneReleaseMs = 100.0f;
// Long enough for the envelope to reach its sustain and for the lowest note (an octave down,
// half speed) to pass the loop start.
inline constexpr double kSceneWarmUpMs = 300.0;

// Frame f of the sample: a harmonic tone (partials 1..6, falling as 1/k) of kScenePeriod frames,
// so that every whole cycle holds the same integers and the loop joins without a step.
inline std::vector<std::int16_t> SceneWaveform()
{
    std::vector<std::int16_t> frames(kSceneFrames);
    for (int f = 0; f < kSceneFrames; ++f) {
        const double x = 2.0 * std::numbers::pi * (f % kScenePeriod) / kScenePeriod;
        double v = 0.0;
        for (int k = 1; k <= 6; ++k)
            v += std::sin(k * x + 0.3 * k) / k;
        frames[static_cast<std::size_t>(f)] = static_cast<std::int16_t>(std::lround(9000.0 * v));
    }
    return frames;
}

// The keys the notes play, in the order notes take them: 48..72 without the root.
inline std::vector<int> SceneKeys()
{
    std::vector<int> keys;
    for (int k = kSceneLowKey; k <= kSceneHighKey; ++k)
        if (k != kSceneRootKey)
            keys.push_back(k);
    return keys;
}
// Note i of the scene: key and MIDI channel (0-based); keys repeat on the next channel. The keys
// are taken in steps of 7 from a fifth below the root, so that a few notes already spread over
// the range (up and down) and a single note is no octave, whose ratio would be exact.
inline int SceneNoteKey(int i)
{
    static const std::vector<int> keys = SceneKeys();
    const std::size_t n = keys.size();
    return keys[(5 + 7 * (static_cast<std::size_t>(i) % n)) % n];
}
inline int SceneNoteChannel(int i)
{
    return i / static_cast<int>(SceneKeys().size());
}
// The pitch ratio of a note's playback against the sample (key tracking, equal temperament).
inline double SceneRatio(int key)
{
    return std::exp2((key - kSceneRootKey) / 12.0);
}

// A temporary folder that goes with its files.
class SceneTempDir {
public:
    SceneTempDir()
    {
        static std::atomic<int> counter{0};
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            m_path = base / ("tessora_voice_scene_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
            std::error_code ec;
            if (std::filesystem::create_directory(m_path, ec))
                break;
            if (ec)
                break;
        }
    }
    ~SceneTempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    SceneTempDir(const SceneTempDir&) = delete;
    SceneTempDir& operator=(const SceneTempDir&) = delete;
    const std::filesystem::path& path() const noexcept { return m_path; }
    // Writes `bytes` into the folder; the file's path, empty when it could not be written.
    std::filesystem::path write(const std::string& name, const std::string& bytes) const
    {
        const auto file = m_path / name;
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return out ? file : std::filesystem::path{};
    }

private:
    std::filesystem::path m_path;
};

// Runs the processor probe once, so that the vector paths the engine selects by BSIMDFeatures
// are taken as in the program; the flags stay false until the probe has run.
inline void SceneProbeProcessor()
{
    if (OV::GP::SystemInfo::s_eSIMDSupport == 0)
        OV::GP::SystemInfo::init();
    BSIMDFeatures::Check();
}

// The pools start-up makes before the engine: the global one and the sample-object pool for the
// voices' cache buffers. Made once for the process, so that scenes may live side by side.
inline void EnsureScenePools()
{
    EnsureGlobalPool();
    if (BPoolMem::globalSampleObjPoolMem == nullptr) {
        auto* pool = new BPoolMemInstance<PMThreadSync::LikelyConcurrent>();
        pool->AddNewArena(64u << 20);
        BPoolMem::globalSampleObjPoolMem = pool;
    }
}

// The scene's instrument built into engine's program 0: one mono group of the given interpolation
// quality (with the AHDSR on its volume when envelope), one zone over the scene's keys playing the
// scene's looped sample, written into dir. offline puts the engine in offline processing before
// the sample loads. Null when ready, else what failed.
inline const char* BuildSceneInstrument(BEngine& engine, const SceneTempDir& dir, int quality, bool envelope,
                                        bool offline)
{
    BBank* bank = engine.GetBank();
    if (bank == nullptr || bank->NewProgram(0) != BBank::Result::ok)
        return "no instrument";
    BProgram* program = engine.GetProgram(0);
    if (program == nullptr)
        return "no instrument";
    for (auto& setting : bank->midiChannels)
        setting = 0;
    bank->outputConfiguration.InitializeMinimumStereo();
    bank->masterVolume = bank->appliedMasterVolume = 1.0f;
    program->SetNumChannels(kSceneChannels);
    // Room for every note: the pool and every limit above it.
    engine.maxNumVoices = std::max(2 * kSceneMaxVoices, engine.maxNumVoices);
    engine.MaxNumVoicesChanged();
    // The voices' PCM cache buffers: two for each sample channel of every voice.
    engine.maxNumChannels = std::max(2 * kSceneMaxVoices, engine.maxNumChannels);
    engine.MaxNumChannelsChanged();
    if (engine.channelBufferBlock == nullptr)
        return "no channel buffers";
    bank->voiceLimit.maxNumVoices = 2 * kSceneMaxVoices;
    if (BProgramContainer* container = engine.GetContainer(0))
        container->voiceLimit.maxNumVoices = 2 * kSceneMaxVoices;
    program->voiceLimits[0].maxNumVoices = 2 * kSceneMaxVoices;
    if (offline)
        engine.IO_SetOfflineProcessingMode(true);

    const auto wav = dir.write("scene.wav", WaveFile16(SceneWaveform(), 1, kSceneRate));
    if (wav.empty())
        return "the WAV file could not be written";
    const int z = program->AddZone(0, nullptr);
    if (z < 0)
        return "no zone";
    if (engine.SetSample(0, z, BFileName(wav.string().c_str(), false), false, false, nullptr, nullptr, true) !=
        BEngine::kOk)
        return "the sample did not load";
    BZone* zone = program->GetZone(z);
    zone->lowKey = kSceneLowKey;
    zone->highKey = kSceneHighKey;
    zone->lowVelocity = 1;
    zone->highVelocity = 127;
    zone->rootKey = kSceneRootKey;
    BLoop& loop = zone->loops.loops[0];
    loop.SetLoopMode(BLoop::eLoopUntilEnd);
    loop.loopStart = loop.loopStart2 = kSceneLoopStart;
    loop.loopLength = loop.loopLength2 = kSceneLoopEnd - kSceneLoopStart;
    program->CalculateNoteOnLookupTable();

    BGroup* group = program->GetGroup(0);
    group->baseChannelCount = 1; // mono, into both channels of the main bus
    group->InitializeRouting();
    group->interpolationQuality = quality;
    if (envelope) {
        BParInternalMod* env = group->intMods.Create(0);
        if (env == nullptr)
            return "no envelope";
        env->kind = BParInternalMod::kindEnvelope;
        env->envType = BParInternalMod::envAHDSR;
        BParEnv_AHDSR& a = env->env.envAHDSR;
        a.attack = kSceneAttackMs;
        a.hold = kSceneHoldMs;
        a.decay = kSceneDecayMs;
        a.sustain = kSceneSustain;
        a.release = kSceneReleaseMs;
        env->targetList.targets[env->targetList.count++].targetId = BModTargetBase::targetVolume;
    }
    group->UpdateTemplates(true, false, false, true);
    if (envelope && group->modTemplates[0].GetActive() == nullptr)
        return "the envelope was not built";
    return nullptr;
}

struct VoiceSceneConfig {
    int voices = 1;          // sustained notes, 1..kSceneMaxVoices
    int blockFrames = 512;   // host block, 1..1024
    int quality = 0;         // interpolation: 0 Lagrange, 1 9-tap sinc, 2 25-tap sinc
    bool envelope = true;    // one AHDSR envelope on the group's volume
    // Runs the processor probe first (as the program's start-up does); false keeps whatever the
    // process has, for measuring the scalar paths.
    bool probeProcessor = true;
};

class VoiceScene {
public:
    explicit VoiceScene(const VoiceSceneConfig& config) : m_config(config) { m_error = build(); }
    ~VoiceScene()
    {
        if (m_engine == nullptr)
            return;
        {
            platform::RealtimeScope realtime;
            while (BVoice* voice = m_engine->voices.First())
                m_engine->StopVoice(voice);
        }
        m_engine->GetJobManager()->AudioProcessingWasStopped();
        if (m_program != nullptr)
            for (int z = 0; z < m_program->GetNumZones(); ++z)
                BSamplePool::ClearSample(*m_program->GetZone(z));
        m_engine.reset();
        BOptions::numCPUsUsed = m_savedCPUs;
        BOptions::masterTune = m_savedTune;
        BOptions::interpQualityOffline = m_savedOfflineQuality;
    }
    VoiceScene(const VoiceScene&) = delete;
    VoiceScene& operator=(const VoiceScene&) = delete;

    // Null when the scene is ready, else what failed.
    const char* Error() const noexcept { return m_error; }
    const VoiceSceneConfig& Config() const noexcept { return m_config; }

    // [audio] One host block of Config().blockFrames frames into Left() and Right().
    void RenderBlock()
    {
        platform::RealtimeScope realtime;
        SyncedThreadingJobManager& jobs = *m_engine->GetJobManager();
        if (!jobs.EnterProcess()) {
            jobs.LeaveProcess();
            return;
        }
        const int frames = m_config.blockFrames;
        m_engine->outputFrameOffset = 0;
        m_engine->RunMIDIInEvents(frames);
        m_engine->RunEvents(frames);
        m_engine->Process(m_host.data(), frames, true);
        m_engine->FinishThreadSyncing();
    }

    const float* Left() const noexcept { return m_buffers[0].data(); }
    const float* Right() const noexcept { return m_buffers[1].data(); }
    int SoundingVoices() const noexcept { return m_engine->voices.Count(); }
    BEngine& Engine() noexcept { return *m_engine; }

private:
    const char* build()
    {
        if (m_config.voices < 1 || m_config.voices > kSceneMaxVoices)
            return "voices out of range";
        if (m_config.blockFrames < 1 || m_config.blockFrames > 1024)
            return "block out of range";
        if (m_config.quality < 0 || m_config.quality > BGroup::kMaxInterpolationQuality)
            return "quality out of range";
        if (m_config.probeProcessor)
            SceneProbeProcessor();
        EnsureScenePools();
        m_savedCPUs = BOptions::numCPUsUsed;
        m_savedTune = BOptions::masterTune;
        m_savedOfflineQuality = BOptions::interpQualityOffline;
        BOptions::numCPUsUsed = 1;
        BOptions::masterTune = 1.0f;
        BOptions::interpQualityOffline = 3; // offline rendering keeps the group's quality

        m_engine = std::make_unique<BEngine>();
        const char* error = BuildSceneInstrument(*m_engine, m_dir, m_config.quality, m_config.envelope,
                                                 /*offline=*/true);
        m_program = m_engine->GetProgram(0); // also on failure: the destructor gives back the sample
        if (error)
            return error;

        for (auto& buffer : m_buffers)
            buffer.assign(static_cast<std::size_t>(m_config.blockFrames), 0.0f);
        m_host.fill(nullptr);
        for (int c = 0; c < kSceneChannels; ++c)
            m_host[static_cast<std::size_t>(c)] = m_buffers[static_cast<std::size_t>(c)].data();

        // The notes, a few per block as a player's chord would come, then the warm-up.
        constexpr int kNotesPerBlock = 16;
        for (int i = 0; i < m_config.voices;) {
            {
                platform::RealtimeScope realtime;
                if (m_engine->GetJobManager()->EnterProcess()) {
                    for (int n = 0; n < kNotesPerBlock && i < m_config.voices; ++n, ++i)
                        m_engine->ReceiveMIDI(0x90 | SceneNoteChannel(i), SceneNoteKey(i), kSceneVelocity, 0,
                                              std::int64_t{n} * 1024, -1, -1);
                    m_engine->CommitReceivedMIDI(-1, -1);
                    m_engine->outputFrameOffset = 0;
                    m_engine->RunMIDIInEvents(m_config.blockFrames);
                    m_engine->RunEvents(m_config.blockFrames);
                    m_engine->Process(m_host.data(), m_config.blockFrames, true);
                    m_engine->FinishThreadSyncing();
                } else {
                    m_engine->GetJobManager()->LeaveProcess();
                }
            }
        }
        const int warmUp =
            static_cast<int>(std::ceil(kSceneWarmUpMs * kSceneRate / 1000.0 / m_config.blockFrames));
        for (int b = 0; b < warmUp; ++b)
            RenderBlock();

        // Checked once, untimed: every note sounds, and a few blocks are finite and not silent.
        if (SoundingVoices() != m_config.voices)
            return "not every note sounds";
        for (int b = 0; b < 8; ++b) {
            RenderBlock();
            bool heard = false;
            for (const auto& buffer : m_buffers)
                for (float x : buffer) {
                    if (!std::isfinite(x))
                        return "a sample is not finite";
                    heard = heard || x != 0.0f;
                }
            if (!heard)
                return "a block is silent";
        }
        if (SoundingVoices() != m_config.voices)
            return "a voice ended";
        return nullptr;
    }

    VoiceSceneConfig m_config;
    const char* m_error = nullptr;
    SceneTempDir m_dir;
    std::unique_ptr<BEngine> m_engine;
    BProgram* m_program = nullptr;
    std::array<std::vector<float>, kSceneChannels> m_buffers;
    std::array<float*, BEngine::kMaxOutputChannels> m_host{};
    int m_savedCPUs = 0;
    float m_savedTune = 1.0f;
    int m_savedOfflineQuality = 0;
};

} // namespace tessora::bench
