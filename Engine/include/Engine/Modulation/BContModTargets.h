#pragma once
// BContModTargets<Source, N>: a modulation source bound to N (1..16) target slots, each holding
// one assignment and its compiled program. After the source has generated a block, the voice
// renderer calls RunForAllTargetsInt on the voice's copy, which runs every slot's "modulate"
// program into the render thread's modulation buffers: the first writer of a key in a voice
// block starts from the target's unmodulated value, later writers combine into what the earlier
// ones left. The slots are part of the object (no count member, the count is N), so a voice's
// byte copy carries them. Threads as BContMod: configured on the control thread, a voice copy
// run by the thread rendering the voice ([audio]: no lock, no allocation).
//
// The final classes (BModWithTargets.h) are what the group template builder creates; the
// algorithm lives in BContModTargetsImpl.h, instantiated for every source and N in a few sources.

#include "Engine/Modulation/BModBufferManager.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Modulation/BModTargetWithParser.h"
#include "Engine/Parameters/BParModTargetList.h"
#include "Engine/Modulation/BVisualModFeedback.h"
#include "Engine/Misc/BContMod.h"

#include <cstdint>

// The slots of a modulator: exactly N, in target order, without a count (a parameter list keeps
// one; a modulator always has all N in use).
template <int N>
class BModTargetListBase<N, BModTargetWithParser> {
public:
    static constexpr int kNumTargets = N;

    BModTargetWithParser targets[N];
};

template <int N>
class BModTargetList : public BModTargetListBase<N, BModTargetWithParser> {
public:
    static_assert(N >= 1 && N <= BParModTargetList::kNumTargets, "a modulator has 1 to 16 targets");

    // Whether slot i agrees with entry i for every i < N (the list's count is not consulted):
    // same target id, object index where the id carries one, invert and intensity-option bits.
    bool AllTargetsMatch(const BParModTargetList& list) const noexcept
    {
        for (int i = 0; i < N; ++i)
            if (!this->targets[i].Agrees(list.targets[i]))
                return false;
        return true;
    }
};

template <class Source, int N>
class BContModTargets : public Source {
public:
    using Slot = BModTargetWithParser;

    // Keys 207..222 x 16 + object: the intensity of target slot 0..15 of modulator `object`.
    static constexpr int kFirstIntensityKeyId = BModTargetBase::targetFirstSlotIntensity;
    // Below it a slot or intensity counts as off (single run, constant buffer).
    static constexpr float kZeroIntensity = 0.0001f;
    // Blocks the display keeps showing a written value.
    static constexpr std::uint16_t kFeedbackCountdown = 7;

    BContModTargets() noexcept = default;
    ~BContModTargets() override = default;

    // [control] Entry i into slot i (target, object index, flags, smoothing, intensity), for the
    // list's entries up to N; the programs stay.
    void SetModTargetList(const BParModTargetList& list) override;
    // [control] Only the intensities, for a list that AllTargetsMatch.
    void SetModTargetList_intensity(const BParModTargetList& list) override;
    // [audio] Applies the block just generated (count control values; null when constant) to
    // every slot. See BContModTargetsImpl.h.
    void RunForAllTargetsInt(BDsp* engine, BVoice* voice, float* values, const BDSPTimeStamp& stamp,
                             BModBufferManager* manager, int count, const std::int16_t* targetCounts, int ownModIndex,
                             bool wasConstant, BVisualModFeedback* feedback) override;
    void InitializeModParser(const BEngine* engine) override;
    BModTargetWithParser* GetTarget(int index) noexcept override { return &targetList.targets[index]; }
    bool AllTargetsMatch(const BParModTargetList& list) override { return targetList.AllTargetsMatch(list); }
    bool AnyTargetIsVolume() const noexcept override;
    int GetNumTargets() const noexcept override { return N; }
    // [audio] At key release: each slot's flags refreshed, $intensity loaded, "release" run.
    void RefreshTargets() override;

    BModTargetList<N> targetList;
};
