#pragma once
// BDsp: the voice signal-processing base of the engine: the largest voice and channel counts the
// per-voice and per-channel resources are sized for, and the operations the voice renderer
// offers or asks the engine for. Until the renderer exists its own resources are none, so its
// operations do nothing. Limits change on control threads; the renderer reads them.

#include "Core/BHeapMem.h"
#include "Engine/BDoubleChainedArray.h"
#include "Engine/BHeapArray.h"
#include "Engine/BModBufferManager.h"
#include "Engine/BSample.h"
#include "Engine/EngineConfig.h"
#include "Engine/Effect/BFXDataCollFromFX.h"
#include "Engine/Effect/BFXDataCollector.h"

#include <cstdint>

struct BVoice;
struct BProcessData;
class BGroup;
class SyncedThreadingJobManager;

// ---- voice rendering (BDsp.cpp, BEngineRender.cpp) ----
// The clock of one render thread as a voice sees it: the thread's sample clock (frames, advanced
// per block) and a serial that counts the voices the thread rendered, skipping 0 so that 0 can
// mean "never". Written only by its own render thread.
struct BDSPTimeStamp {
    std::uint32_t sampleClock = 1;
    std::uint32_t renderSerial = 1;
};
// ---- end of voice rendering types ----

class BDsp {
public:
    // ---- voice DSP context (BVoiceDSPContext.cpp) ----
    // Everything a render thread touches while it renders a voice, preallocated here so that
    // rendering allocates nothing. Thread t (0 = audio thread, 1.. = workers) owns row t of every
    // table; only the first BOptions::numCPUsUsed rows are backed by memory, the rest stay null.
    static constexpr int kMaxThreads = 16;
    static constexpr int kNumVoiceBuffers = 16;
    static constexpr int kBufferFrames = 1024;
    static constexpr unsigned kVoiceBuffersOffset = 0;
    static constexpr unsigned kSecondBuffersOffset = kNumVoiceBuffers * kBufferFrames * sizeof(float);
    static constexpr unsigned kGainBufferOffset = 2 * kSecondBuffersOffset;
    static constexpr unsigned kModValuesOffset = kGainBufferOffset + kBufferFrames * sizeof(float);
    static constexpr unsigned kThreadShareBytes =
        kModValuesOffset + BModBufferManager::kNumValueBuffers * BModBufferManager::kValuesPerBuffer * sizeof(float);
    static_assert(kThreadShareBytes == 233600);
    static constexpr int kNumReminderSets = 4;
    enum ReminderSet : int { kReminderVolume = 0, kReminderPan = 1, kReminderThird = 2, kReminderCPU = 3 };

    // A group that needs follow-up work once every thread has rendered the block.
    struct BGroupReminder {
        BGroup* group;
    };
    using ReminderList = BDoubleChainedArray<BGroupReminder>;

    BDsp();
    virtual ~BDsp();
    // [any] Whether a gain stage moving between a and b has to ramp: their ratio (each offset by
    // 1e-12, magnitudes) lies outside 0.999 .. 1.001.
    static bool VolumeSmoothingNeeded(float a, float b) noexcept;
    // [engine] The engine's job manager; growing reminder lists links their slices in its jobs.
    virtual SyncedThreadingJobManager* GetSyncedThreadingJobList() { return nullptr; }
    // Whether thread t has render memory; a thread without it must not render voices.
    bool HasRenderMemory(int t) const noexcept { return t >= 0 && t < kMaxThreads && gainBuffers[t] != nullptr; }
    // Thread t's modulation buffer manager, null for a thread without render memory.
    BModBufferManager* ModBufferManager(int t) noexcept
    {
        return HasRenderMemory(t) ? modBufferManagers.At(t) : nullptr;
    }
    // Thread t's reminder list of set s, null outside the tables.
    ReminderList* GroupReminders(int set, int t) noexcept
    {
        return set >= 0 && set < kNumReminderSets && t >= 0 && t < kMaxThreads ? &groupReminders[set][t] : nullptr;
    }
    // [audio, workers] Notes group in thread t's list of set s unless the group is listed already;
    // false when the list is full (the follow-up is skipped then).
    bool RemindGroup(int set, int t, BGroup* group) noexcept;
    // [audio, after every thread rendered the block] Frees every node of every reminder list.
    void ClearGroupReminders() noexcept;
    // ---- end of voice DSP context operations ----

    BDsp(const BDsp&) = delete;
    BDsp& operator=(const BDsp&) = delete;

    // [control] Follows a change of maxNumVoices with the renderer's per-thread arrays.
    // Sizes every backed thread's reminder lists to maxNumVoices (growing them in a synced job).
    virtual void MaxNumVoicesChanged();
    // [audio] A streamed block could not be fetched for `voice`.
    virtual void DFDError(BVoice& voice) { (void)voice; }
    // [audio] Advances the renderer's meters to a new ring entry.
    virtual void AdvanceLevelRingBuf() noexcept {}

    // ---- voice rendering (BDsp.cpp) ----
    // [audio, workers] Renders one voice for one block of `frames` into channels (one pointer per
    // destination channel, voice->renderChannels of them, null for a channel without storage),
    // overwriting them when `overwrite`, else adding. The signal path of the voice comes with the
    // voice renderer; until then a voice contributes silence: with overwrite its channels are
    // zeroed, otherwise nothing is written.
    virtual void ProcessVoice(BProcessData& data, BDSPTimeStamp& stamp, float** channels, BVoice* voice, int frames,
                              bool overwrite);
    // ---- end of voice rendering ----

    // ---- machine source fetch (BDspMachineFetch.cpp) ----
    // The source block of a voice whose group plays through a machine (beat, vintage, tone,
    // time, wavetable, time machine pro), written into the render thread's voice buffers at
    // frames 0 .. frames - 1 (one per sample channel, at most 16). Each fetch composes the
    // voice's pitch ratio (stored in voice->pitchRatio), hands the machine its modulation
    // buffers, keeps voice->playbackPosition at the machine's whole frame and, when the machine
    // ends before the block does, sets the voice's state to kEnding and zeroes the rest.
    // A voice without a machine of the fetch's kind gets a silent block. All return true.
    // [audio, workers] on the voice's render thread; allocate nothing, take no lock.
    bool GetBlockSlice(BProcessData& data, BDSPTimeStamp& stamp, BVoice* voice, int frames);
    bool GetBlockVintage(BProcessData& data, const float* loopStartMod, const float* loopLengthMod, BVoice* voice,
                         int frames);
    bool GetBlockMachine(BProcessData& data, BDSPTimeStamp& stamp, BVoice* voice, int frames);
    bool GetBlockWavetable(BProcessData& data, BDSPTimeStamp& stamp, BVoice* voice, int frames);
    bool GetBlockTimeMachine3(BProcessData& data, BDSPTimeStamp& stamp, BVoice* voice, int frames);

    // What a machine mode's pitch ratio is made of; factors are frequency ratios.
    struct MachineRatioInputs {
        float sampleRateRatio = 1.0f; // sample rate / engine rate
        float sampleTune = 1.0f;
        float key = 1.0f;             // key tracking
        float tune = 1.0f;            // the voice's tune factor
        float master = 1.0f;
        float tuning = 1.0f;          // group x instrument x zone
        float loopTune = 1.0f;        // the current loop's, while the voice is inside it
        float constantPitchMod = 1.0f;
        float tempoRatio = 1.0f;      // the machine's slice tempo over its reference
        float machineSpeed = 1.0f;    // the tone machine's own speed
        bool preview = false;
    };
    // `stored` goes into the voice (scripts and the voice path read it); `source` drives the
    // machine (for the wavetable: the factor of the note frequency).
    struct MachineRatio {
        float stored = 1.0f;
        float source = 1.0f;
    };
    static MachineRatio ComposeMachineRatio(int sourceMode, const MachineRatioInputs& in) noexcept;
    // Machines resample for any ratio off 1 by more than 1e-6, and always under per-frame pitch.
    static bool MachineResamples(float ratio, bool perFramePitch) noexcept
    {
        return perFramePitch || !(ratio - 1.0f <= 0.000001f && 1.0f - ratio <= 0.000001f);
    }
    // The tone machine's period in samples: engine rate / (ratio x note Hz), at least 16.
    static int ToneMachinePeriod(float engineRate, float storedRatio, float noteHz) noexcept;
    // 2^x for the octave values of modulation: exact at integers, within 0.3 % between; no
    // library call. Valid for x well inside the float exponent range (about -126 .. 127).
    static float FastExp2(float x) noexcept;
    // [any] The master tune the voices play at (a frequency ratio); the engine answers with its own.
    virtual float GetVoiceMasterTune() const noexcept { return 1.0f; }
    // ---- end of machine source fetch ----

    // ---- sampler source fetch, loop cross-fade and look-ahead (BDspSampler.cpp, BDspLoopXFade.cpp,
    // BDspLookAhead.cpp) ----
    // [audio, workers] Fills the thread's source buffers (its voice buffers, one per sample
    // channel) with `frames` frames of the voice's sample at the voice's pitch, running its loops
    // and, for a streamed sample, its look-ahead. loopStartMod and loopLengthMod are null or one
    // value per 32 frames in units of the sample's length. travelled (optional) receives the
    // rounded frames the position moved. False when a sample read failed (a stream underrun):
    // the rest of the block is then silent.
    bool GetBlockSampler(BProcessData& data, BVoice* voice, const float* loopStartMod, const float* loopLengthMod,
                         int frames, int* travelled = nullptr);
    // [audio, workers] Frames offset .. frames - 1 of out from the voice's sample at `pos`,
    // stopping early at `limit`: the number produced, or -1 when a read failed (the frames asked
    // are then zeroed unless the voice is simulated).
    int DoGetBlockSampler(BProcessData& data, BVoice* voice, bool resample, BFractionalPos& pos, std::int32_t limit,
                          float ratio, const BSample::IdentityInfo& map, float** out, int frames, int offset);
    // [audio, workers] Adds the loop cross-fade of a pass that ended at frame `posAfter` (started
    // at `posBefore`) to the source buffers: a second read one loop length earlier, faded in by
    // the cache while the main read fades out. The frames added, -1 when none.
    int HandleLoopXFading(BProcessData& data, BVoice* voice, bool resample, BFractionalPos posBefore,
                          std::int32_t posAfter, float ratio, std::int32_t limit, std::int32_t loopStart,
                          std::int32_t loopEnd, int frames, int offset);
    // [audio, workers] Runs the voice's silent copy `frames` further (the first run starts it one
    // streaming segment ahead) so that the streaming engine hears early which blocks follow.
    void DoLookAhead(BProcessData& data, BVoice* voice, bool firstRun, int frames, int* travelled);
    // [audio, workers] Zeroes frames from .. to - 1 of the first `channels` voice buffers of
    // thread t; nothing for an empty range, no channels or a thread without render memory.
    void PadZeros(int t, int channels, int from, int to) noexcept;
    // [any] The rate voices are rendered at (the engine's; the base renders at 44100 Hz).
    virtual float GetRenderSampleRate() const noexcept { return 44100.0f; }
    // Ratios beyond this many frames per output frame would carry the position past the kernels'
    // reach within a block; faster pitches are held at it.
    static constexpr float kMaxSourceRatio = 256.0f;
    // ---- end of sampler source fetch ----

    std::int32_t maxNumVoices = EngineConfig::kInitialMaxNumVoices;
    std::int32_t maxNumChannels = 64;

    // ---- voice DSP context members (BVoiceDSPContext.cpp) ----
    // RAM-locked when locking is possible; numCPUsUsed x kThreadShareBytes, not zero-filled.
    BHeapMem renderMem{true};
    float* voiceBuffers[kMaxThreads][kNumVoiceBuffers] = {};
    // The loop cross-fade renders its second stream into these.
    float* secondBuffers[kMaxThreads][kNumVoiceBuffers] = {};
    float* gainBuffers[kMaxThreads] = {};
    // Pitch hand-over between modulation and source fetch for the voice being rendered.
    struct PitchHandOver {
        float constantFactor = 1.0f;
        bool gainBufferHoldsPitch = false;
        bool constantFactorApplies = false;
    };
    PitchHandOver pitchHandOver[kMaxThreads] = {};
    BHeapArray<BModBufferManager> modBufferManagers;
    std::uint16_t visualModFeedbackIndex = 0;
    // Both words start at 1: 0 is the stamp of an entry that was never written.
    BDSPTimeStamp renderTimeStamps[kMaxThreads];
    BFXDataCollLimiter collLimiter;
    BFXDataCollHilbertLimiter collHilbertLimiter;
    BFXDataCollBoostane collBoostane;
    BFXDataCollBusComp collBusComp;
    BFXDataCollFBComp collFBComp;
    BFXDataCollLegacyComp collLegacyComp;
    BFXDataCollectorSList collectors;
    std::uint16_t dspFlags = 0;
    // Milliseconds of render time this block may take; turns measured times into load fractions.
    double renderBudgetMs = 0.0;
    ReminderList groupReminders[kNumReminderSets][kMaxThreads];
    // ---- end of voice DSP context members ----
};
