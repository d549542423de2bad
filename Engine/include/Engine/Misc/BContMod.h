#pragma once
// BContMod: base of the running modulators (LFOs, envelopes, follower, step, glide, external and
// zone sources) that a group's templates build from its modulator blocks. A modulator produces
// one control value per 32 frames (its rates and times count control ticks), which its targets
// combine into the render thread's modulation buffers. Pool-allocated, owned by the group
// template; voices hold byte copies. Configured on the control thread, run on the audio thread
// and the render workers ([audio]): a voice copy by one thread at a time.

#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Model/BSoundObj.h"

#include <cstdint>

class BDsp;
class BEngine;
class BModBufferManager;
class BModTargetWithParser;
class BParModTargetList;
struct BDSPTimeStamp;
struct BVisualModFeedback;
struct BVoice;

// Where a source stands, to carry its position from one object to another: the position inside
// the current cycle or stage (0..1), the envelope stage, and two words the multi-stage envelope
// packs its segment into.
struct BCMPhase {
    double phase = 0.0;
    std::int32_t stage = 0;
    std::uint32_t extra[2] = {};
};

class BContMod : public BSoundObj {
public:
    // [start-up] The modulators' process-wide set-up; nothing is shared ahead of the first
    // engine yet. Called once before any engine exists.
    static void Initialize() noexcept {}
    static constexpr int kMaxRenderThreads = 16;
    static constexpr int kSharedValues = 1024;

    // The output block of a modulator shared by the voices of its group: the first voice of the
    // group rendered in a sub-block generates it (count values, stamped with the block stamp),
    // the others read it. Allocated with the group's template, which owns it.
    struct SharedBlock {
        float values[kSharedValues] = {};
        std::int32_t count = 0;
        std::uint32_t stamp = 0;
    };

    BContMod() noexcept = default;
    ~BContMod() override = default;

    // [control] Stores the (control) rate and clears runState.
    void Initialize(float rate) override;
    // [audio] Restarts the modulator for a new note.
    virtual void Retrigger();
    // [audio] Clears coefficientsCopied, which CopyCoefficients sets and the first run of the
    // modulator's targets consumes. The argument (the voice's start frame) is the zone envelope's.
    virtual void Reset(int tick);
    using BSoundObj::Reset;
    // Takes the template's coefficients and marks them as fresh for the targets' first run: the
    // bypass flag, and, when both have as many targets, each target's intensity and invert bit.
    void CopyCoefficients(BSoundObj* from) override;
    // Whether `other` is a modulator built for the same kind (classId) from the same template; a
    // voice's copy matches its template.
    virtual bool Matches(const BSoundObj* other) const noexcept;
    // [audio] The value of the current block, -1..1 (bipolar) or 0..1.
    float GetValue() const noexcept { return value; }
    // [audio] Holds its value; modulators produce their values through Generate.
    void Process(BProcessData& data, bool replace) override;
    BContMod* AsContMod() noexcept final { return this; }
    const BContMod* AsContMod() const noexcept final { return this; }

    // ---- the source's operations, with the defaults of a source that has none of its own ----
    // Whether a shared template has to be advanced for a voice that joins later (LFOs, steps).
    virtual bool MustDoSimulatedRunning() const noexcept { return false; }
    // [audio] Writes count (1..1024) control values. The base holds its value.
    virtual void Generate(float* values, int count);
    virtual void SetPhase(BCMPhase& phase) { (void)phase; }
    virtual void GetPhase(BCMPhase& phase) { phase = BCMPhase{}; }
    virtual void Advance(long ticks) { (void)ticks; }
    virtual float GetStaticSignalValue() const noexcept { return 0.0f; }
    // [audio] The output is known to stay at GetConstVal: nothing needs generating this block.
    virtual bool StaysConstant() const noexcept { return false; }
    // [audio] The block just generated is flat, so targets may be applied once.
    virtual bool WasConstant() const noexcept { return false; }
    virtual bool GetSkipExecution() const noexcept { return false; }
    virtual float GetConstVal() const noexcept { return 0.0f; }
    virtual void SetSmoothing(float smoothing) { (void)smoothing; }
    // [audio] The note was released at control tick `tick` (32 frames each) of this block.
    virtual void Terminate(int tick) { (void)tick; }
    // [audio] The modulator has run to its end (an envelope after its release). The renderer
    // ends a voice on it only for envelopes on the volume, which answer for themselves.
    virtual bool IsFinished() const noexcept { return true; }
    virtual bool IsValid() const noexcept { return true; }
    // [audio] Takes the running state of `from` (same class). The base has none.
    virtual void CopyState(BContMod* from) { (void)from; }
    virtual bool IsLFO() const noexcept { return false; }
    virtual bool IsEnvelope() const noexcept { return false; }
    virtual bool IsZoneLevelEnv() const noexcept { return false; }
    virtual bool IsArpeggiator() const noexcept { return false; }
    virtual bool IsGlide() const noexcept { return false; }
    virtual bool IsEnvFollower() const noexcept { return false; }
    virtual bool IsFrequencyModulatable() const noexcept { return false; }
    // Whether the modulator follows retriggers of its own accord.
    virtual bool IsRetriggerAware() const noexcept { return false; }
    virtual bool ReactsToNoteOff() const noexcept { return false; }
    // [audio] Combines `count` values (null: the run was constant and generated nothing) into the
    // entries of the modulator's targets in `manager`, stamped with stamp's voice stamp.
    // targetCounts[j] is the target count of the modulator that target j's intensity belongs to;
    // feedback (or null) receives the display values. Targets come with the modulators that have
    // them; the base has none and writes nothing.
    virtual void RunForAllTargetsInt(BDsp* engine, BVoice* voice, float* values, const BDSPTimeStamp& stamp,
                                     BModBufferManager* manager, int count, const std::int16_t* targetCounts,
                                     int slot, bool constant, BVisualModFeedback* feedback);
    // ---- target slots ----
    // The modulators with targets supply GetTarget and GetNumTargets; the operations below walk
    // slots 0..GetNumTargets()-1 through them, so the base, which has no slots, does nothing
    // and every list matches it.
    // [control] Takes each list entry (up to the slot count) into the slot of its index: target,
    // object index, flags, smoothing and intensity. The programs stay.
    virtual void SetModTargetList(const BParModTargetList& list);
    // [control] Takes only the intensities, for a list that AllTargetsMatch.
    virtual void SetModTargetList_intensity(const BParModTargetList& list);
    // [control] The engine whose scanner compiles the slots' programs.
    virtual void InitializeModParser(const BEngine* engine);
    // Slot `index`, 0 <= index < GetNumTargets() (the caller's duty); null in the base.
    virtual BModTargetWithParser* GetTarget(int index) noexcept { return (void)index, nullptr; }
    // [control] Whether every slot agrees with the list entry of its index (the first
    // GetNumTargets() entries, whatever the list's count), so that the programs can be kept and
    // SetModTargetList_intensity suffices.
    virtual bool AllTargetsMatch(const BParModTargetList& list);
    // [audio] The unmodulated value of a target, where a first writer of its buffer starts:
    // BEngine::ModGetDefaultValue; 0 without an engine.
    float ModGetDefaultValue(const BEngine* engine, const BVoice* voice, BModTargetBase::eTarget target,
                             short objIdx) const;
    virtual bool AnyTargetIsVolume() const noexcept { return false; }
    virtual int GetNumTargets() const noexcept { return 0; }
    // [audio] At the key release: re-reads every target's flags and runs its "release" callback.
    virtual void RefreshTargets() {}
    // [audio] At voice start, on the voice's copy: loads each target's program with its
    // intensity and the source's static signal value, takes the target's flags with hasTail set
    // and hasRun cleared (so the first block reads the unmodulated values and is computed value
    // by value), and runs "note".
    void PrepareTargetsForNote() noexcept;

    // [any] Whether a group-wide modulator still has to be generated for the sub-block at
    // blockStamp, which the engine does on one thread before the voices render in parallel:
    // its shared block is not current, or (without a block) its shared state is missing. One
    // that does not run (bypassed, skipped, invalid) never generates and is never pending.
    bool SharedBlockPending(std::uint32_t blockStamp) const noexcept
    {
        if (!shared || bypass || GetSkipExecution() || !IsValid())
            return false;
        return sharedBuffer != nullptr ? sharedBuffer->stamp != blockStamp : sharedState == nullptr;
    }

    // The class's answers to the kind queries the renderer asks every block (IsLFO,
    // IsEnvelope, ...), as bits, so that one load stands for a row of virtual calls.
    enum KindBit : std::uint16_t {
        kKindKnown = 1 << 0,
        kKindFrequency = 1 << 1,
        kKindLFO = 1 << 2,
        kKindPulseWidth = 1 << 3,
        kKindArpeggiator = 1 << 4,
        kKindEnvelope = 1 << 5,
        kKindFollower = 1 << 6,
        kKindZoneEnvelope = 1 << 7,
        // Envelope classes (only with kKindEnvelope): IsAHDSR, IsDBD, IsQZ7.
        kKindAHDSR = 1 << 8,
        kKindDBD = 1 << 9,
        kKindQZ7 = 1 << 10,
    };
    // [any] Asks the queries (they answer for the class, never for the state).
    std::uint16_t QueryKindBits() const noexcept;
    // [audio] The bits the template builder noted (a voice's copy carries them), or asked now
    // for a modulator made elsewhere.
    std::uint16_t KindBits() const noexcept { return kindBits != 0 ? kindBits : QueryKindBits(); }

    std::int32_t kind = 0;      // BParInternalMod::Kind, or 0 for external sources
    // Slot of the block it was built from: the object index, and the block of values it
    // generates into in the render thread's process data.
    std::int32_t modIndex = -1;
    bool bypass = false;
    bool coefficientsCopied = false;
    float value = 0.0f;
    float initialValue = 0.0f;
    // Voices copied from this template (raised at voice start, lowered by the template rebuild).
    std::int32_t runState = 0;
    // Frames by which the current sub-block falls short of whole control ticks (32 x ticks -
    // frames); set by the renderer before each sub-block.
    std::int32_t blockShortfall = 0;
    // Block stamp of the last block generated on each render thread: once per thread and block.
    std::uint32_t threadStamps[kMaxRenderThreads] = {};
    // ---- external sources (BEngineExtModulation.cpp) ----
    // The value an external message set: it applies from 32-frame chunk pendingChunk of the
    // block (-1: applied already); settled is cleared until the modulator has reached it.
    float targetValue = 0.0f;
    std::int32_t pendingChunk = -1;
    bool settled = true;

    // Class id of the external source that follows the key's release velocity.
    static constexpr std::int32_t kClassExtVelocity = 0x20108;
    // A modulator run once for all voices of its group (retrigger off). sharedBuffer: the
    // template's output block (null: each voice generates its own). sharedState: the state all
    // of them read, the identity by which a release reaches the group once.
    bool shared = false;
    SharedBlock* sharedBuffer = nullptr;
    // The group's template this modulator was copied from; a template points to itself, so the
    // byte copy a voice takes points to its template.
    BContMod* modTemplate = this;
    const void* sharedState = nullptr;
    // [audio] The entry of the voice's held modulator run whose full check this modulator
    // passed last (BDsp::RunModulators), null once anything that check reads may have been
    // written since: while it stands, the run repeats on this one compare. A counter would not
    // do, as a byte copy can bring back values a held record was checked against. Every writer
    // of a field the check reads (this object's, its slots' and their programs') calls
    // DropHeld, and so does every byte copy into a voice.
    const void* heldFor = nullptr;
    void DropHeld() noexcept { heldFor = nullptr; }
    // QueryKindBits as the template builder noted it; 0: not noted.
    std::uint16_t kindBits = 0;
};
