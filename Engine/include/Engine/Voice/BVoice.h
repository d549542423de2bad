#pragma once
// BVoice: one playing voice: what it plays (instrument, group, zone, sample, note event) and how
// (note, interpolation kernels, pitch, gains, direction, start and end points), its links in the
// three voice lists and its copies of the group's templates. Records live in the engine's voice
// pool (BDoubleChainedArray, so trivially destructible); a record's object block goes back to the
// voice-object pool when the voice stops (a failed start keeps it for the next voice of its
// group). Set up by voice dispatch and start, used by voice rendering, both on the audio thread.

#include "Engine/Voice/BFractionalPos.h"
#include "Engine/Voice/BL2InterpolState.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Support/BRefCountMap.h"
#include "Engine/Support/EightSlots.h"

#include <cstdint>

class BProgram;
class BGroup;
class BZone;
class BSample;
class BLoopSet;
class BLoop;
class BNoteEvent;
class BSoundObj;
class BPoolMem;
struct BWindowedSinc;
struct BPCMCache;

struct BVoice {
    // ---- rendering (BEngineRender.cpp) ----
    // Must stay the first word: the render stack links voices through it (the next voice below
    // on the stack; BEngine::PushRenderVoice). Read through std::atomic_ref by the render threads.
    BVoice* renderNext = nullptr;
    // ---- end of the render link ----

    // Template slots a voice copies: the 48 modulators, the source machine, eight effects.
    static constexpr int kNumModSlots = 48;
    static constexpr int kSourceSlot = kNumModSlots;
    static constexpr int kFirstFXSlot = kSourceSlot + 1;
    static constexpr int kNumFXSlots = 8;
    static constexpr int kNumTemplateSlots = kFirstFXSlot + kNumFXSlots;

    enum State : std::int32_t {
        kPlaying = 0,
        kFadingOut = 1,
        kFadingIn = 2, // from silence
        kEnding = 3,
    };

    // [audio] Back to a fresh voice: playback, loop and fade state, caches and counters; gains,
    // pitch and tune 1, pan 0. Bindings, list links and the object block stay.
    void Reset() noexcept;

    BProgram* program = nullptr;
    std::int32_t programIdx = -1;
    BGroup* group = nullptr;
    std::int32_t groupIdx = -1;
    BZone* zone = nullptr;
    std::int32_t zoneIdx = -1;
    BNoteEvent* noteEvent = nullptr;
    std::int32_t note = -1;
    std::int32_t velocity = -1;
    std::int32_t releaseVelocity = -1; // event parameter 27
    std::int32_t eventId = 0;
    std::int32_t marks = 0;
    std::int32_t voiceFlag = 1; // kill priority: the steal key of kill mode any (larger goes first)
    // Frame of the sub-block the voice starts at (event time / 1024).
    std::uint32_t startFrame = 0;
    bool noMachine = false;
    // The group's output id (1024 + n: insert bus n), or the note's override.
    std::int32_t output = -1;
    BSample* sample = nullptr;
    // Windowed-sinc kernels for playback faster / not faster than recorded; null for the
    // default interpolation.
    const BWindowedSinc* interpUp = nullptr;
    const BWindowedSinc* interpDown = nullptr;
    const BLoopSet* loopSet = nullptr;
    // Current loop of loopSet, 0..7; kNoLoop when none (BVoiceLoops.cpp).
    std::int32_t activeLoop = kNoLoop;
    std::int32_t voiceGroup = -1;
    // Exclusion group of the voice group's limit, -1 none.
    std::int32_t exclusionGroup = -1;
    // Key-tracking part of the pitch at set-up: 2^((note - root key) / 12), 1 without key
    // tracking; after the start the voice's start ratio (key, sample rate, master and owner
    // tunings), which the source fetch multiplies by the factors that change while it plays.
    float pitchFactor = 1.0f;
    float tuneFactor = 1.0f;
    float volume = 1.0f;
    // The zone's crossfade gain times the event volume at set-up.
    float crossfadeGain = 1.0f;
    float pan = 0.0f;
    // +1 forward, -1 reverse.
    std::int32_t playDirection = 1;
    std::int32_t startPoint = 0;
    // Non-positive offset from the sample's end.
    std::int32_t endPoint = 0;
    // Playback coordinates: counted from the sample's end when the voice plays backwards.
    BFractionalPos playbackPosition;
    std::int32_t state = kPlaying;
    // Fade of a fading state, milliseconds; endAfterFade ends the voice with a fade-out.
    float fadeMs = 0.0f;
    bool endAfterFade = false;
    bool active = false;
    bool started = false;
    bool cachesAttached = false;
    // The engine's preview voice keeps its objects and is counted nowhere.
    bool isPreview = false;

    // ---- voice limits, stealing and release (BEngineVoiceLimits.cpp, BEngineNoteOff.cpp) ----
    // The key state (keyDown, released), the release request (terminationPending with its
    // countdown, releaseVelocity) and the faded stop are the rendering's fields below.
    // Back to a voice that has played nothing; Reset calls it.
    void ResetReleaseState() noexcept
    {
        age = 0;
        fadeGain = 1.0f;
        fadePosition = 0;
    }
    // Frames played since the start, advanced by the rendering: the steal order of the kill
    // modes oldest and newest (equal ages: the voice started first counts as older).
    std::uint32_t age = 0;
    // Gain of a fade-out and the frames of it played; a gain of 0 is a voice silenced at once.
    float fadeGain = 1.0f;
    std::uint32_t fadePosition = 0;
    // ---- end of voice limits -------------------------------------------------------------------

    // Lists: the instrument's and the group's (newest first) and the note event's.
    BVoice* programPrev = nullptr;
    BVoice* programNext = nullptr;
    BVoice* groupPrev = nullptr;
    BVoice* groupNext = nullptr;
    BVoice* eventPrev = nullptr;
    BVoice* eventNext = nullptr;

    // Copies of the group's templates in one block of the engine's voice-object pool (owned by the
    // record; objectPool is the pool it came from); objects[i] is the copy of template slot i,
    // templates[i] the template it was copied from.
    void* objectBlock = nullptr;
    BPoolMem* objectPool = nullptr;
    std::uint32_t objectBlockSize = 0;
    // Whether a modulator copy may be shared by the group (BContMod::shared): false means none
    // is, so the per-block look for a pending shared block can pass the voice over. Written with
    // the copies' flags, by BGroup::UpdateVoiceFromTemplates ([audio, or inside a synchronised
    // job]); a stale true merely costs that look. Sits in the padding before objects.
    bool hasSharedModulator = false;
    // ModObjectMask as BGroup::UpdateVoiceFromTemplates left the slots, while modSlotMaskKept: the
    // walk before the render takes it instead of the 48 slots, which lie cold on seven lines by
    // then. Reset and ReleaseVoiceObjects drop it, so that slots set by hand are scanned.
    bool modSlotMaskKept = false;
    std::uint64_t modSlotMask = 0;
    BSoundObj* objects[kNumTemplateSlots] = {};
    const BSoundObj* templates[kNumTemplateSlots] = {};
    // [audio] The first modulator slot from `from` on that holds an object, kNumModSlots for none.
    // The per-block scans go through it: most of the 48 slots are empty, and they are passed over
    // eight at a time.
    int NextModObject(int from) const noexcept
    {
        int m = from < 0 ? 0 : from;
        while (m + 8 <= kNumModSlots && !eight_slots::AnySet(objects + m))
            m += 8;
        while (m < kNumModSlots && objects[m] == nullptr)
            ++m;
        return m;
    }
    // [audio] Bit m set for each modulator slot m that holds an object: one pass over the 48
    // slots, for the per-block scans that visit every occupied slot in order.
    std::uint64_t ModObjectMask() const noexcept;
    // [audio] ModObjectMask as the engine took it before the voices of the sub-block with block
    // stamp `blockStamp` render (TakeRenderModMask); the modulator run and the end-of-render
    // check read it instead of the 48 slots, which other voices' rendering has pushed out of the
    // cache by then. It holds until the voice is rendered or its slots change.
    std::uint64_t RenderModMask(std::uint32_t blockStamp) const noexcept
    {
        return renderModMaskValid && renderModMaskStamp == blockStamp ? renderModMask : ModObjectMask();
    }
    std::uint64_t TakeRenderModMask(std::uint32_t blockStamp) noexcept
    {
        renderModMask = modSlotMaskKept ? modSlotMask : ModObjectMask();
        renderModMaskStamp = blockStamp;
        renderModMaskValid = true;
        return renderModMask;
    }
    void DropRenderModMask() noexcept { renderModMaskValid = false; }

    // ---- rendering (BEngineRender.cpp) ----
    // Leave-loop modes of the current loop after a release.
    enum LeaveLoop : std::int8_t { kStayInLoop = 0, kLeaveLoop = 1, kLeaveLoopBackwards = 2 };
    // [audio] The rendering fields of a fresh voice (called by Reset).
    void ResetRendering() noexcept;
    // Written by the render thread that rendered the voice in this block, last of all; the audio
    // thread spins on it (BEngine::IsVoiceRendered), so it is accessed atomically only.
    std::int32_t renderDone = 0;
    // The slot mask of RenderModMask and the block stamp it was taken for.
    std::uint64_t renderModMask = 0;
    std::uint32_t renderModMaskStamp = 0;
    bool renderModMaskValid = false;
    // Set by BDsp::ProcessVoice when the voice fed its group's send effects this block.
    bool sentToSendFX = false;
    // Set by BDsp::ProcessVoice while the voice's effects still sound (a tail after the envelope).
    bool effectsStillSound = false;
    // A volume envelope of the voice has finished.
    bool envelopeEnded = false;
    // Channels the last block was rendered with (the destination's width).
    std::int32_t renderChannels = 0;
    std::uint32_t renderedBlocks = 0;
    // Frame of the current block the voice starts at (0 for a voice started before the block).
    std::int32_t inBlockStartOffset = 0;
    std::int8_t leaveLoop = kStayInLoop;
    // Faded stop (state kFadingOut): frame of the block it starts at, the stop position (-1: at
    // the fade's end) and the request the renderer picks up; the fade time is fadeMs.
    std::int32_t fadeStartOffset = 0;
    std::int32_t stopPosition = -1;
    bool fadeStopRequested = false;
    // The key of the voice is held; cleared by the release, which sets released.
    bool keyDown = true;
    bool released = false;
    // ---- end of rendering ----

    // ---- voice render pipeline (BDsp.cpp, BDspModulation.cpp, BDspVoiceEfx.cpp, BDspAmplifier.cpp) ----
    // The Part of the signal path state that lives in the voice. The start offset is startFrame
    // (frames of the coming sub-blocks before the voice begins, counted down by the renderer);
    // inBlockStartOffset is where in the current block the voice began. noMachine is the note's
    // force-sampler request; effectsStillSound is the after-amplifier signal flag.
    static constexpr int kNumSendLevels = 8;
    static constexpr int kNumSideChainLevels = 17;
    // Frames into the current 32-frame control period at the start of the sub-block.
    std::int32_t controlPhase = 0;
    // Gain the voice volume reached at the end of the previous sub-block; a voice starts at its
    // volume (BDsp::AmplifyAndRoute takes it over in the first block), so it does not ramp in.
    float smoothedVolume = 1.0f;
    bool smoothedVolumeValid = false;
    BL2InterpolState volumeInterp;
    BL2InterpolState panInterp;
    BL2InterpolState pitchInterp;
    BL2InterpolState sendInterp[kNumSendLevels];
    BL2InterpolState sideChainInterp[kNumSideChainLevels];
    // The sample-start modulation was applied (it applies once, in the first rendered block).
    bool sampleStartApplied = false;
    // A preview voice that may play through its group's machine.
    bool previewThroughMachine = false;
    // The source produced signal in this block (the effects before the amplifier read it).
    bool signalBeforeAmp = false;
    // Fade of BDsp::FadeVoice: fadeStartOffset is its delay in frames, fadeMs its length,
    // fadeGain the gain reached; fadeFramesLeft < 0 until the fade is set up (a new request of
    // fadeStopRequested sets it up again).
    float fadeStep = 0.0f;
    std::int32_t fadeFramesLeft = -1;
    // [audio] The render pipeline's fields of a fresh voice (called by ResetRendering).
    void ResetRenderPipeline() noexcept
    {
        controlPhase = 0;
        smoothedVolume = 1.0f;
        smoothedVolumeValid = false;
        volumeInterp.Clear();
        panInterp.Clear();
        pitchInterp.Clear();
        for (BL2InterpolState& s : sendInterp)
            s.Clear();
        for (BL2InterpolState& s : sideChainInterp)
            s.Clear();
        sampleStartApplied = false;
        heldModRun.numMods = 0;
        heldModRun.checked = 0;
        previewThroughMachine = false;
        signalBeforeAmp = false;
        fadeStep = 0.0f;
        fadeFramesLeft = -1;
    }
    // ---- end of voice render pipeline ----

    // ---- loops and look-ahead (BVoiceLoops.cpp, BDspLookAhead.cpp) ----
    // The loop state the sampler fetch runs: the current loop of loopSet (activeLoop), whether
    // the position has entered it, how often it still repeats and where it lies, clamped to the
    // sample; and the look-ahead copy. Written by the voice's render thread only, except
    // releasePending (the note-off, on the audio thread between blocks).
    static constexpr int kNoLoop = 8;
    // [audio] The loop fields of a fresh voice (called by Reset).
    void ResetLoops() noexcept
    {
        activeLoop = kNoLoop;
        inLoop = false;
        loopRepetitions = 0;
        loopStartCur = loopLengthCur = 0;
        pitchRatio = 1.0f;
        releasePending = false;
        lookAhead = LookAheadState{};
    }
    // [audio] The current loop, null for none (or an index outside the set's eight loops).
    const BLoop* CurrentLoop() const noexcept;
    // [audio] A current loop exists and its mode loops (until end or until release).
    bool LoopActive() const noexcept;
    // [audio] Makes the first usable loop from index `first` on current (kNoLoop when none): off
    // loops, until-release loops once `released`, and loops starting at or past the end limit
    // are passed over; a one-shot loop is taken at once (and ends the search), any other only
    // while the position is still before its end.
    void SetNextActiveLoop(int first, bool released) noexcept;
    // [audio] The current loop has used up its repetitions: the next loop is selected (a preview
    // voice has no next loop and is released instead).
    void LoopFinished() noexcept;
    // [audio] The current loop's start and end (exclusive) in playback coordinates, clamped into
    // the sample and at least 4 frames long; -1, -1 without a current loop.
    void GetLoopPointsDirectionCorrected(std::int32_t& start, std::int32_t& end) const noexcept;
    // [audio] The current loop when LoopActive(), with GetLoopPointsDirectionCorrected's points for
    // the sample's n frames (GetNumFrames(false)); null (points untouched) otherwise. One call for
    // the three answers the sampler fetch asks at every pass.
    const BLoop* ActiveLoopPoints(std::int32_t n, std::int32_t& start, std::int32_t& end) const noexcept;
    // The position has reached the current loop (it wrapped at least once).
    bool inLoop = false;
    // Repetitions still to play of the current loop: 0 endless, -1 done.
    std::int32_t loopRepetitions = 0;
    // The current loop's start and length in sample frames, clamped to the sample.
    std::int32_t loopStartCur = 0;
    std::int32_t loopLengthCur = 0;
    // The pitch ratio the source fetch played the last block at (frames per output frame).
    float pitchRatio = 1.0f;
    // ---- playback machines (BEngine::ResetMachine, BDspMachineFetch.cpp) ----
    // The frequency the tone machine's period counts from: 440 Hz, or the key's frequency when
    // the group follows the key; set when the machine is reset at voice start.
    float baseFrequency = 440.0f;
    // ---- end of playback machines ----
    // Set by the note-off for the look-ahead copy, which plays the release ahead of the voice.
    bool releasePending = false;
    // The look-ahead copy of a voice of a streamed sample: what a silent run changes of the
    // voice and its cache, kept between runs (BDspLookAhead.cpp). valid once the first run made it.
    struct LookAheadState {
        bool valid = false;
        std::int32_t bufferStart[2] = {-1, -1};
        std::int32_t readWindow[2][2] = {{-1, -1}, {-1, -1}};
        std::uint8_t readerSlot = 0;
        std::uint8_t reversed[2] = {0, 0};
        std::int32_t previousBlock[2] = {-1, -1};
        std::int32_t blockIndex[2] = {-1, -1};
        std::int32_t fadeStart = -1;
        std::int32_t fadeEnd = -1;
        std::int32_t fillIndex = 0;
        std::int32_t activeLoop = kNoLoop;
        BFractionalPos position;
        std::int32_t playDirection = 1;
        std::int32_t loopRepetitions = 0;
        bool inLoop = false;
        std::int32_t loopStartCur = 0;
        std::int32_t loopLengthCur = 0;
        std::int32_t state = kPlaying;
        bool keyDown = true;
    };
    LookAheadState lookAhead;
    // ---- end of loops ----

    // ---- direct-from-disk streaming (BEngineDFD.cpp) ----
    // [audio] The streaming state of a fresh voice; a voice that still holds segments gives them
    // back first (BEngine::FreePendingDFDSegments). pcmCache stays, like the object block.
    void ResetStreaming() noexcept
    {
        dfdSegmentRefs.Clear();
        dfdNumRequests = 0;
        dfdCachedSegment[0] = dfdCachedSegment[1] = -1;
        dfdStreamingOff = dfdStreamingOffAux = false;
    }
    // The segments of `sample` the voice references, and how often.
    BRefCountMap<short, 16> dfdSegmentRefs;
    std::int32_t dfdNumRequests = 0;
    // Last segment found for the new ([0]) and the old ([1]) reading position; -1 none.
    short dfdCachedSegment[2] = {-1, -1};
    // Set by BEngine::DFDError: the voice requests no further segments.
    bool dfdStreamingOff = false;
    bool dfdStreamingOffAux = false;
    // The voice's PCM cache whose reading positions drive its requests; attached by whoever fills
    // it (null: the voice does not stream).
    BPCMCache* pcmCache = nullptr;
    // ---- end of direct-from-disk streaming ----

    // ---- PCM cache (BEngineVoiceSetup.cpp) ----
    // The voice's own cache; BEngine::AttachPCMChannelCaches resets it, gives it channel buffers
    // of the engine's channel buffer block and points pcmCache at it when the voice starts.
    BPCMCache ownPCMCache;
    // ---- end of PCM cache ----

    // ---- held modulator run (BDspModulation.cpp) ----
    // The last block's modulator run as BDsp::RunModulators may repeat it: every modulator of
    // the slot mask held a constant value, each writing its own keys (numMods 0: none held). A
    // later run that finds each of them still held writes the same entries without their passes.
    // At most 24 bytes, in the padding of the pool's record after its trailer: the records keep
    // their size and every field its line (a 64-byte record among the render fields cost the
    // 9-tap voice the 4-6 % that the repeat saves).
    struct HeldModRun {
        static constexpr int kMaxMods = 3;
        static constexpr int kMaxKeys = 4;
        std::uint64_t mask = 0;
        std::int16_t keys[kMaxKeys] = {};
        std::int8_t objects[kMaxMods] = {};
        std::int8_t slots[kMaxMods] = {};
        std::int8_t numMods = 0;
        // Bit i: modulator i passed its full check against this record (its heldFor names
        // objects[i]); cleared whenever the record is taken anew.
        std::uint8_t checked = 0;
    };
    static_assert(sizeof(HeldModRun) <= 24, "the held run fits the record's padding");
    HeldModRun heldModRun;
    // ---- end of held modulator run ----

    // ---- rendering, read for every voice at each block's start (BEngineProcess.cpp) ----
    // Last in the record, so that they share a cache line with the voice list's links after it:
    // Process's termination walk then reads one line per voice, not two.
    // The voice is finished: Process stops it at the start of the next block.
    bool stopRequest = false;
    // A release is pending at frame terminationCountdown from the start of the current block
    // (Process counts it down and calls DoTerminateVoice when it falls inside a block).
    bool terminationPending = false;
    std::int32_t terminationCountdown = 0;
};

inline void BVoice::ResetRendering() noexcept
{
    // renderNext stays: a worker that lost the race for the top of the stack may still read it,
    // and the next push writes it anyway.
    renderDone = 0;
    renderModMaskValid = false;
    sentToSendFX = effectsStillSound = envelopeEnded = stopRequest = false;
    renderChannels = 0;
    renderedBlocks = 0;
    terminationPending = false;
    terminationCountdown = 0;
    inBlockStartOffset = 0;
    leaveLoop = kStayInLoop;
    fadeStartOffset = 0;
    stopPosition = -1;
    fadeStopRequested = false;
    keyDown = true;
    released = false;
    ResetRenderPipeline();
}
