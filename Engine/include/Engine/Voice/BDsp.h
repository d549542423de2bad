#pragma once
// BDsp: the voice signal-processing base of the engine: the largest voice and channel counts the
// per-voice and per-channel resources are sized for, and the operations the voice renderer
// offers or asks the engine for. Until the renderer exists its own resources are none, so its
// operations do nothing. Limits change on control threads; the renderer reads them.

#include "Core/BHeapMem.h"
#include "Engine/Support/BDoubleChainedArray.h"
#include "Engine/Support/BHeapArray.h"
#include "Engine/Voice/BL2InterpolState.h"
#include "Engine/Modulation/BModBufferManager.h"
#include "Engine/Samples/BSample.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Effect/BFXDataCollFromFX.h"
#include "Engine/Effect/BFXDataCollector.h"
#include "Engine/Modulation/BVisualModFeedback.h"

#include <atomic>
#include <cstdint>

struct BVoice;
struct BProcessData;
class BGroup;
class BProgram;
class BEffectSends;
class BLevelInformation;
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
    // After the threads' shares, render memory holds the engine's fetch-ahead area (the sources
    // BEngine fetches ahead on the audio thread alone, and their records), zero-filled at first.
    static constexpr unsigned kFetchAheadBytes = 96 * 1024;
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
    // [audio, after every thread rendered the block] Makes the end volume and end pan of the
    // groups listed in the volume and pan sets their smoothed values, then frees every node of
    // every reminder list.
    void ClearGroupReminders() noexcept;
    // ---- end of voice DSP context operations ----

    BDsp(const BDsp&) = delete;
    BDsp& operator=(const BDsp&) = delete;

    // [control] Follows a change of maxNumVoices with the renderer's per-thread arrays.
    // Sizes every backed thread's reminder lists to maxNumVoices (growing them in a synced job).
    virtual void MaxNumVoicesChanged();
    // [audio] A streamed block could not be fetched for `voice`.
    virtual void DFDError(BVoice& voice) { (void)voice; }
    // [audio, after every thread rendered the block] Advances the renderer's meters to a new
    // ring entry; the base hands the group output peaks of the block to their meters first.
    virtual void AdvanceLevelRingBuf() noexcept { CollectGroupOutLevels(); }

    // ---- voice rendering (BDsp.cpp) ----
    // [audio, workers] Renders one voice for one sub-block of `frames` (1..1024) into channels
    // (one pointer per destination channel, voice->renderChannels of them, null for a channel
    // without storage): modulators, pitch, source block, effects before the amplifier, amplifier
    // and output stage. `overwrite` is the first-writer flag: the voice then overwrites the
    // destination and clears what it does not write; otherwise it adds.
    virtual void ProcessVoice(BProcessData& data, BDSPTimeStamp& stamp, float** channels, BVoice* voice, int frames,
                              bool overwrite);
    // What the engine answers the renderer (BEngine overrides them; the base answers as an
    // engine without instruments, editor or profiling would).
    // [audio] Restarts the voice's playback machine at the voice's position.
    virtual void ResetMachine(BGroup* group, BVoice* voice) { (void)group, (void)voice; }
    // [audio] Whether the group is the one open in the group editor.
    virtual bool GroupBeingEdited(int programIdx, int groupIdx) { return (void)programIdx, (void)groupIdx, false; }
    // [audio] The group's most recently started voice, null for none.
    virtual BVoice* GetNewestVoice(int programIdx, int groupIdx) { return (void)programIdx, (void)groupIdx, nullptr; }
    // [audio] Routing code 0..6 of group channel `source` into destination channel `dest`.
    virtual int GetGroupOutRouting(int programIdx, int groupIdx, int source, int dest)
    {
        return (void)programIdx, (void)groupIdx, (void)source, (void)dest, 0;
    }
    // [audio] The codes GetGroupOutRouting gives for sources 0, 1 into destinations 0, 1, as
    // codes[source][dest]; the amplifier's stereo path asks for them once per group and block
    // (GroupBlockSetUp). An engine that answers GetGroupOutRouting itself answers this too, from
    // one look-up.
    virtual void GetGroupOutRoutingStereo(int programIdx, int groupIdx, int codes[2][2])
    {
        for (int s = 0; s < 2; ++s)
            for (int d = 0; d < 2; ++d)
                codes[s][d] = GetGroupOutRouting(programIdx, groupIdx, s, d);
    }
    // [audio] Whether the voice feeds the group output meters the editor shows: an answer for
    // the voice's group and program, asked once per group and block (GroupBlockSetUp).
    virtual bool VoiceContributesToGroupOutLevels(const BVoice* voice) const noexcept { return (void)voice, false; }
    // [any] The CPU-profiling switch (with any false: only while an instrument is edited).
    virtual bool CPUProfilingEnabled(bool any) { return (void)any, false; }
    // ---- end of voice rendering ----

    // ---- per-voice modulation (BDspModulation.cpp) ----
    // [audio, workers] Runs the voice's modulators for `frames` (after the start offset) in the
    // group's execution order into thread data.threadIndex's modulation buffer manager; zone
    // level envelopes are prepared first (PrepareZLE). `sampler`: the voice plays through the
    // plain sampler in this block. True when an envelope follower ran.
    bool RunModulators(BProcessData& data, const BDSPTimeStamp& stamp, BVoice& voice, int frames, bool sampler);
    // [audio, workers] Points the modulation inputs of the modulator at `position` of the voice's
    // modulator array at the current buffers of their targets (null: not modulated).
    void ModulateMod(int t, BVoice& voice, const BDSPTimeStamp& stamp, int position);
    // [audio, workers] Applies the voice's sample-start modulation, once per voice.
    void ModulateSampleStart(int t, BVoice& voice, const BDSPTimeStamp& stamp);
    // [audio, workers] Fills thread t's pitch hand-over from the voice's pitch (or, through a tone
    // machine, formant-shift) modulation: a constant ratio or per-frame ratios in the gain buffer.
    // `phase` is the voice's control phase at the start of the sub-block.
    void ComputePitchRatio(int t, BVoice& voice, const BDSPTimeStamp& stamp, int frames, int phase, bool sampler);
    // [audio, workers] Expands control values (one per 32 frames) into `frames` per-frame values
    // in thread t's gain buffer, moving linearly from one value to the next with `state` and the
    // control phase. The vector routine serves frames >= 33; the scalar twin gives the same values.
    void InterpolateMod_SSE(int t, float* values, int frames, bool store, BL2InterpolState& state, int phase) noexcept;
    void InterpolateMod(int t, float* values, int frames, bool store, BL2InterpolState& state, int phase) noexcept;
    // The two modulation display records and the one in use (visualModFeedbackIndex).
    BVisualModFeedback visualModFeedback[2];
    // ---- end of per-voice modulation ----

    // ---- zone level envelopes (BDspZoneEnvelope.cpp) ----
    // [audio, workers] Readies the zone envelope modulator at `position` of the voice's modulator
    // array for this sub-block: its envelope, start position and, when locked to the sample's
    // speed, the playback speed and per-step ratios. False when it has no envelope to play.
    bool PrepareZLE(int t, BVoice& voice, bool sampler, const BDSPTimeStamp& stamp, int position, int frames);
    // Per thread: the per-step speed ratios in the gain buffer are valid / were computed for the
    // voice being rendered (cleared by ProcessVoice for every voice).
    struct ZoneEnvelopeSpeed {
        bool valid = false;
        bool computed = false;
    };
    ZoneEnvelopeSpeed zoneEnvelopeSpeed[kMaxThreads] = {};
    // ---- end of zone level envelopes ----

    // ---- voice effects, sends and fades (BDspVoiceEfx.cpp, BDspSends.cpp) ----
    // [audio, workers] Runs the voice's insert effects before (beforeAmp) or after the group's
    // amplifier position in place on the thread's voice buffers; returns the channel count after
    // them. `collectors`: the instrument's read-outs of group effects.
    int HandleVoiceEfx(BProcessData& data, const BDSPTimeStamp& stamp, BVoice& voice, int frames, int channels,
                       bool beforeAmp, BFXDataCollectorSList* collectors);
    // [audio, workers] Whether HandleVoiceEfx with beforeAmp would run an effect of the voice (a
    // slot of the range that holds one that is not bypassed).
    bool RunsVoiceEfx(const BVoice& voice, bool beforeAmp) const noexcept;
    // [audio, workers] Feeds the instrument's send effects and the side-chain inputs of its bus
    // effects from the voice's signal through a "Send Levels" slot.
    void PutSignalToSendFX(BProcessData& data, const BDSPTimeStamp& stamp, BVoice& voice, int frames, int channels,
                           BEffectSends& sends, int slot, BFXDataCollector* collector);
    // [audio, workers] Per-frame gains of a fading voice into buffer; false (nothing written)
    // when no fade runs in this block.
    bool FadeVoice(BVoice& voice, int frames, float* buffer) noexcept;
    // ---- end of voice effects, sends and fades ----

    // ---- amplifier and output stage (BDspAmplifier.cpp) ----
    // [audio, workers] The second half of ProcessVoice: volume modulation, group and voice gain,
    // polarity, swap, pan, fade, the effects after the amplifier, routing of the voice's
    // `channels` voice buffers into `destination` (already advanced by the start offset) and the
    // group meters. written[d] marks destination channels written in this block (used only with
    // firstWriter). `phase`: the control phase at the start of the sub-block.
    void AmplifyAndRoute(BProcessData& data, const BDSPTimeStamp& stamp, BVoice& voice, int frames, int channels,
                         bool firstWriter, float** destination, bool* written, int phase);
    // The passes of AmplifyAndRoute for every voice but the usual fused mono one, out of line so
    // that the usual voice's few hundred bytes of it stay together. `fused` and `metered` as
    // AmplifyAndRoute found them, with n frames and c channels.
    void AmplifyAndRouteGeneral(BProcessData& data, const BDSPTimeStamp& stamp, BVoice& voice, int n, int c,
                                bool firstWriter, float** destination, bool* written, int phase, bool fused,
                                bool metered);
    // What both parts read of a block: thread t's buffers and modulation, the voice's group and
    // routing, and the group's answers of the block (n frames from control phase `phase`).
    struct AmpBlock;
    AmpBlock AmplifierBlock(int t, int n, int phase, const BDSPTimeStamp& stamp, const BVoice& voice) noexcept;
    // [audio] The gain a preview voice plays at (the engine answers with its preview volume).
    virtual float GetPreviewVolume() const noexcept { return 1.0f; }
    // [audio, after every thread rendered the block] The group output meter of channel c, null
    // for none (the engine answers with its group output meters).
    virtual BLevelInformation* GroupOutLevelMeter(int channel) noexcept { return (void)channel, nullptr; }
    // [audio, after every thread rendered the block] Folds the peaks the render threads gathered
    // for the group output meters into GroupOutLevelMeter and starts them afresh. Voices of the
    // shown group render on any thread, so each thread keeps its own peaks and only this call,
    // run by the audio thread alone, touches the meters.
    void CollectGroupOutLevels() noexcept;
    // One render thread's peaks for the group output meters: the largest |sample| per voice
    // channel of the shown group's voices in this block (negative: no voice fed the channel) and
    // the longest sub-block they rendered. Written by its own thread while voices render.
    struct GroupOutPeaks {
        float peak[kNumVoiceBuffers];
        std::int32_t frames;
        GroupOutPeaks() noexcept { Clear(); }
        void Clear() noexcept
        {
            for (float& p : peak)
                p = -1.0f;
            frames = 0;
        }
    };
    GroupOutPeaks groupOutPeaks[kMaxThreads];
    // What the engine answers the amplifier about a voice's group, the same for every voice of
    // the group in one block: the stereo routing gains (sources 0, 1 into destinations 0, 1)
    // and whether its voices feed the group meters. Taken from GetGroupOutRoutingStereo and
    // VoiceContributesToGroupOutLevels by the group's first voice a render thread renders in the
    // block (its sample clock) and read by the others; a voice of another group, program or
    // block takes them afresh. Written by its own thread only.
    struct GroupBlockSetUp {
        std::uint32_t blockStamp = 0;
        const BGroup* group = nullptr;
        const BProgram* program = nullptr;
        std::int32_t programIdx = -1;
        std::int32_t groupIdx = -1;
        bool valid = false;
        bool metered = false;
        bool haveMatrix = false;
        float matrix[2][2] = {};
        // The matrix's non-zero gains per source for the fused mix into routeDst, in
        // destination order, and whether all of a source's are 1.
        bool haveRoutes = false;
        float* routeDst[2] = {};
        std::int8_t routeCount[2] = {};
        std::int8_t routeTo[2][2] = {};
        float routeGain[2][2] = {};
        bool routeUnity[2] = {};
        // One write of the fused mix: gain * value copied (replace) or added into dst.
        struct MixOp {
            float* dst;
            float gain; // 1 copies or adds unscaled
            bool replace;
        };
        // The routes as adding writes, source 0's first: a voice's mix once its destinations
        // hold another's.
        MixOp addOps[4] = {};
    };
    GroupBlockSetUp groupBlockSetUps[kMaxThreads];
    // ---- end of amplifier and output stage ----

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
    virtual float GetMasterTune() const noexcept { return 1.0f; }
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
    // [audio, workers] The sampler's playback ratio of the voice before pitch modulation: the
    // start ratio (key, sample rate, master and owner tunings) times tune, sample tune and, while
    // the voice is inside it, the current loop's tune; a preview voice plays at sample rate over
    // render rate times sample and loop tune. 1 without a sample.
    float SamplerPlaybackRatio(const BVoice& voice) const noexcept;
    // [any] The rate voices are rendered at (the engine's; the base renders at 44100 Hz).
    virtual float GetRenderSampleRate() const noexcept { return 44100.0f; }
    // Ratios beyond this many frames per output frame would carry the position past the kernels'
    // reach within a block; faster pitches are held at it.
    static constexpr float kMaxSourceRatio = 256.0f;
    // ---- end of sampler source fetch ----

    std::int32_t maxNumVoices = EngineConfig::kInitialMaxNumVoices;
    std::int32_t maxNumChannels = 64;

    // ---- voice DSP context members (BVoiceDSPContext.cpp) ----
    // RAM-locked when locking is possible; numCPUsUsed x kThreadShareBytes, not zero-filled, then
    // the fetch-ahead area.
    BHeapMem renderMem{true};
    // [audio] The fetch-ahead area; null without render memory.
    void* FetchAheadArea() const noexcept
    {
        auto* block = static_cast<std::uint8_t*>(renderMem.GetBlock());
        return block != nullptr ? block + (renderMem.GetBlockSize() - kFetchAheadBytes) : nullptr;
    }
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
    // [audio] The engine has fetched the source block of the voice it renders into the voice
    // buffers ahead (BEngine::RenderVoices on the audio thread alone), and whether that read
    // succeeded: GetBlockSampler answers that, fetching nothing. Beside dspFlags, where the
    // members after them keep their places.
    bool sourceFetched = false;
    bool sourceFetchedRead = true;
    // Milliseconds of render time this block may take; turns measured times into load fractions.
    double renderBudgetMs = 0.0;
    ReminderList groupReminders[kNumReminderSets][kMaxThreads];
    // [audio, workers] Set when RemindGroup lists a group, cleared by ClearGroupReminders: most
    // blocks list none, and then its walk over every thread's lists is skipped.
    std::atomic<bool> groupsReminded{false};
    // ---- end of voice DSP context members ----
};
