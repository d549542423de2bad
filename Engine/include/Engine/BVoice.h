#pragma once
// BVoice: one playing voice: what it plays (instrument, group, zone, sample, note event) and how
// (note, interpolation kernels, pitch, gains, direction, start and end points), its links in the
// three voice lists and its copies of the group's templates. Records live in the engine's voice
// pool (BDoubleChainedArray, so trivially destructible); a record keeps its object block when it
// goes back to the pool, so the next voice of the same group reuses it. Set up by voice dispatch
// and start, used by voice rendering, both on the audio thread.

#include <cstdint>

class BProgram;
class BGroup;
class BZone;
class BSample;
class BLoopSet;
class BNoteEvent;
class BSoundObj;
class BPoolMem;
struct BWindowedSinc;

struct BVoice {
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
    // [audio] Selects the first loop of the zone's loop set from loop `from` on that is not off
    // (-1: none, the voice plays to its end). `mode` 0 is the start of a voice. Always true.
    bool SetNextActiveLoop(int from, int mode) noexcept;

    BProgram* program = nullptr;
    std::int32_t programIdx = -1;
    BGroup* group = nullptr;
    std::int32_t groupIdx = -1;
    BZone* zone = nullptr;
    std::int32_t zoneIdx = -1;
    BNoteEvent* noteEvent = nullptr;
    std::int32_t note = -1;
    std::int32_t velocity = -1;
    std::int32_t releaseVelocity = -1;
    std::int32_t eventId = 0;
    std::int32_t marks = 0;
    std::int32_t voiceFlag = 1;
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
    std::int32_t activeLoop = -1;
    std::int32_t voiceGroup = -1;
    // Exclusion group of the voice group's limit, -1 none.
    std::int32_t exclusionGroup = -1;
    // Key-tracking part of the pitch at set-up: 2^((note - root key) / 12), 1 without key
    // tracking; after the start the whole playback ratio.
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
    double playbackPosition = 0.0;
    std::int32_t state = kPlaying;
    // Fade of a fading state, milliseconds; endAfterFade ends the voice with a fade-out.
    float fadeMs = 0.0f;
    bool endAfterFade = false;
    bool active = false;
    bool started = false;
    bool cachesAttached = false;
    // The engine's preview voice keeps its objects and is counted nowhere.
    bool isPreview = false;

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
    BSoundObj* objects[kNumTemplateSlots] = {};
    const BSoundObj* templates[kNumTemplateSlots] = {};
    // ---- audio block processing (BEngineProcess.cpp) ----
    // [audio, workers] Done for this block: cleared by Process before the voice phase, set last
    // by RenderVoice; the audio thread spins on it (accessed through std::atomic_ref).
    std::int32_t renderDone = 0;
    // Next voice on the engine's render stack.
    BVoice* renderNext = nullptr;
    // The voice ended in the last block: the next block hands it to StopVoice.
    bool stopRequest = false;
    // A termination due terminationCountdown frames after the start of the current block.
    bool terminationPending = false;
    std::int32_t terminationCountdown = 0;
    // A faded stop (state kFadingOut over fadeMs): from fadeStartOffset frames into the block, at
    // stopPosition (-1: where the voice is); fadeStopRequested asks the renderer to start it.
    std::int32_t fadeStartOffset = 0;
    std::int32_t stopPosition = -1;
    bool fadeStopRequested = false;
    // Back to a voice that has no block state (Reset calls it).
    void ResetBlockState() noexcept
    {
        renderDone = 0;
        renderNext = nullptr;
        stopRequest = terminationPending = fadeStopRequested = false;
        terminationCountdown = fadeStartOffset = 0;
        stopPosition = -1;
    }
    // ---- end of audio block processing ----
};
