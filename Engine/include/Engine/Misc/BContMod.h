#pragma once
// BContMod: base of the running modulators (LFOs, envelopes, follower, step, glide, external and
// zone sources) that a group's templates build from its modulator blocks. A modulator produces one
// control value per block, which its targets read. Pool-allocated, owned by the voice template;
// configured on the control thread, run on the audio thread ([audio]).

#include "Engine/BSoundObj.h"

#include <cstdint>

class BContMod : public BSoundObj {
public:
    BContMod() noexcept = default;
    ~BContMod() override = default;

    // [audio] Restarts the modulator for a new note.
    virtual void Retrigger();
    // [audio] Clears coefficientsCopied, which CopyCoefficients sets and the first run of the
    // modulator's targets consumes. The argument (a tick) is not needed by the base.
    virtual void Reset(int tick);
    using BSoundObj::Reset;
    // Takes the template's coefficients and marks them as fresh for the targets' first run.
    void CopyCoefficients(BSoundObj* from) override;
    // Whether the modulator follows retriggers of its own accord; none of the base's kind does.
    virtual bool IsRetriggerAware() const { return false; }
    bool coefficientsCopied = false;
    // [audio] The value of the current block, -1..1 (bipolar) or 0..1.
    float GetValue() const noexcept { return value; }
    // [audio] Holds its value until the modulation kinds come.
    void Process(BProcessData& data, bool replace) override;

    std::int32_t kind = 0;      // BParInternalMod::Kind, or 0 for external sources
    std::int32_t modIndex = -1; // slot of the block it was built from
    bool bypass = false;
    float value = 0.0f;
    float initialValue = 0.0f;
    // ---- external sources (BEngineExtModulation.cpp) ----
    // The value an external message set: it applies from 32-frame chunk pendingChunk of the
    // block (-1: applied already); settled is cleared until the modulator has reached it.
    float targetValue = 0.0f;
    std::int32_t pendingChunk = -1;
    bool settled = true;

    // ---- queries of the voice renderer (BEngineRender.cpp) ----
    // The modulation kinds come with the modulation system; until then a modulator is never an
    // envelope, never finishes and modulates nothing, and these answer so.
    // Class id of the external source that follows the note's velocity.
    static constexpr std::int32_t kClassExtVelocity = 0x20108;
    // [audio] The modulator has run to its end (an envelope after its release).
    virtual bool IsFinished() const noexcept { return false; }
    virtual bool IsEnvelope() const noexcept { return false; }
    virtual bool IsZoneLevelEnv() const noexcept { return false; }
    virtual bool AnyTargetIsVolume() const noexcept { return false; }
    // [audio] The note was released at control tick `tick` (32 frames each) of this block.
    virtual void Terminate(int tick) { (void)tick; }
    // [audio] Re-reads the state flags of every target and runs their change callbacks.
    virtual void RefreshTargets() {}
    // An envelope shared by the voices of its group: the state all of them read (null: own).
    bool shared = false;
    const void* sharedState = nullptr;
    // ---- end of queries of the voice renderer ----
};
