/*
 * Gives modulation sources their common behaviour: an output that holds one constant value, and a
 * row of target slots reached through GetNumTargets and GetTarget. Slots are loaded from a
 * BParModTargetList, or partly from another source through CopyCoefficients, and AllTargetsMatch
 * tells whether they agree with a list. Changes to a slot's intensity or flags are preceded by
 * DropHeld, while InitializeModParser only hands each slot's program its engine.
 */
#include "Engine/Misc/BContMod.h"

#include "Engine/Envelope/BEnvelopeBase.h"
#include "Engine/LFO/BLfoBase.h"
#include "Engine/Modulation/BModTargetWithParser.h"
#include "Engine/Parameters/BParModTargetList.h"

#include <algorithm>

void BContMod::Initialize(float rate)
{
    BSoundObj::Initialize(rate);
    runState = 0;
    DropHeld();
}

// Folds the class queries into one word. The static_casts are valid only behind their IsLFO and
// IsEnvelope checks, so a query that belongs to either class must stay inside its branch.
std::uint16_t BContMod::QueryKindBits() const noexcept
{
    std::uint16_t bits = kKindKnown;
    auto note = [&bits](bool holds, KindBit bit) {
        if (holds)
            bits = static_cast<std::uint16_t>(bits | bit);
    };
    note(IsFrequencyModulatable(), kKindFrequency);
    // Only an LFO class answers IsLFO; the pulse width is its own query.
    if (IsLFO()) {
        note(true, kKindLFO);
        note(static_cast<const BLfoBase*>(this)->IsPulsewidthModulatable(), kKindPulseWidth);
    }
    note(IsArpeggiator(), kKindArpeggiator);
    // Only an envelope class answers IsEnvelope; which envelope is three queries of its own.
    if (IsEnvelope()) {
        const auto* envelope = static_cast<const BEnvelopeBase*>(this);
        note(true, kKindEnvelope);
        note(envelope->IsAHDSR(), kKindAHDSR);
        note(envelope->IsDBD(), kKindDBD);
        note(envelope->IsQZ7(), kKindQZ7);
    }
    note(IsEnvFollower(), kKindFollower);
    note(IsZoneLevelEnv(), kKindZoneEnvelope);
    return bits;
}

void BContMod::Retrigger()
{
    value = initialValue;
    DropHeld();
}

void BContMod::Reset(int)
{
    coefficientsCopied = false;
    DropHeld();
}

void BContMod::CopyCoefficients(BSoundObj* from)
{
    BSoundObj::CopyCoefficients(from);
    DropHeld();
    if (BContMod* other = from != nullptr ? from->AsContMod() : nullptr) {
        bypass = other->bypass;
        // Slots pair up by index only while the target lists have the same length.
        const int n = GetNumTargets();
        if (n == other->GetNumTargets()) {
            for (int i = 0; i < n; ++i) {
                BModTargetWithParser* mine = GetTarget(i);
                const BModTargetWithParser* theirs = other->GetTarget(i);
                if (mine == nullptr || theirs == nullptr)
                    continue;
                mine->intensity = theirs->intensity;
                // Clearing the invert bit first lets the source switch it off as well as on; the
                // slot's other flags stay its own.
                mine->flags = static_cast<std::uint8_t>((mine->flags & ~BModTargetWithParser::kFlagInvert) |
                                                        (theirs->flags & BModTargetWithParser::kFlagInvert));
            }
        }
    }
    // Set even when `from` is null or no slots were paired; Reset clears it again.
    coefficientsCopied = true;
}

// A null pointer or an object of another kind fails the dynamic_cast and so does not match.
bool BContMod::Matches(const BSoundObj* other) const noexcept
{
    const auto* mod = dynamic_cast<const BContMod*>(other);
    return mod != nullptr && mod->classId == classId && mod->modTemplate == modTemplate;
}

void BContMod::SetModTargetList(const BParModTargetList& list)
{
    DropHeld();
    // The shorter side sets the limit: 3 entries for 5 slots fill slots 0 to 2, and slots 3 and 4
    // keep what they had.
    const int n = std::min(list.GetCount(), GetNumTargets());
    for (int i = 0; i < n; ++i)
        if (BModTargetWithParser* slot = GetTarget(i))
            slot->SetFrom(list.targets[i]);
}

void BContMod::SetModTargetList_intensity(const BParModTargetList& list)
{
    DropHeld();
    const int n = std::min(list.GetCount(), GetNumTargets());
    for (int i = 0; i < n; ++i)
        if (BModTargetWithParser* slot = GetTarget(i))
            slot->intensity = list.targets[i].intensity;
}

void BContMod::InitializeModParser(const BEngine* engine)
{
    const int n = GetNumTargets();
    for (int i = 0; i < n; ++i)
        if (BModTargetWithParser* slot = GetTarget(i))
            slot->program.engine = engine;
}

// A null slot counts as a mismatch here, though the setters skip it; with no slots at all the
// answer is true.
bool BContMod::AllTargetsMatch(const BParModTargetList& list)
{
    const int n = GetNumTargets();
    if (n > BParModTargetList::kNumTargets)
        return false; // slots without an entry to agree with
    for (int i = 0; i < n; ++i) {
        const BModTargetWithParser* slot = GetTarget(i);
        if (slot == nullptr || !slot->Agrees(list.targets[i]))
            return false;
    }
    return true;
}

void BContMod::Process(BProcessData&, bool) {}

void BContMod::Generate(float* values, int count)
{
    for (int i = 0; i < count; ++i)
        values[i] = value;
}

void BContMod::RunForAllTargetsInt(BDsp*, BVoice*, float*, const BDSPTimeStamp&, BModBufferManager*, int,
                                   const std::int16_t*, int, bool, BVisualModFeedback*)
{
}
