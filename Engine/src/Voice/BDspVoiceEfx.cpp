// Voice effects and fades: the voice's copies of its group's insert effects, run in place on the
// render thread's voice buffers, and the per-frame gain of a fading voice.

#include "Engine/Voice/BDsp.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectSends.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Effect/BEffectTRVGEQ.h"
#include "Engine/Effect/BEffectDist.h"
#include "Engine/Effect/BEffectLoFi.h"
#include "Engine/Effect/BEffectShaper.h"
#include "Engine/Effect/BEffectShrevik.h"
#include "Engine/Effect/BEffectStereo.h"
#include "Engine/Effect/BEffectTape.h"
#include "Engine/Effect/BEffectYowlet.h"
#include "Engine/Filter/BEQ.h"
#include "Engine/Filter/BFilterBase_IDSPCore.h"
#include "Engine/Filter/BFilterBase_MF.h"
#include "Engine/Filter/BFilterFormant.h"
#include "Engine/Filter/BFilterMultiSV.h"
#include "Engine/Filter/BFilterSimpleLPHP.h"
#include "Engine/Filter/BFilterVersatile.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Filter types with a hand-over of their own.
constexpr unsigned kVersatileType = 19;
constexpr unsigned kFormant1Type = BFilterFormant::kSubTypeFormant1;
constexpr unsigned kFormant2Type = BFilterFormant::kSubTypeFormant2;
// Types 21 to 79 are the range in which a core filter is looked for first. The type alone does not
// settle the class, so findVoiceModClasses and handOverFilter both combine this range with a class
// test.
constexpr unsigned kFirstCoreType = 21;
constexpr unsigned kLastCoreType = 79;
constexpr unsigned kSimpleLPHPType = 82;
// The EQ types form the closed range 86 to 88. A type in it only says that the object is some EQ;
// how many bands it has is taken from its class bit.
constexpr unsigned kEQ1Type = 86;
constexpr unsigned kEQ3Type = 88;

// The current entry of one target of one slot: a stale or missing entry is no buffer and counts
// as constant.
struct SlotMod {
    // May be null, in which case a lookup of any target gives a null buffer marked constant.
    const BModBufferManager* manager;
    std::int32_t voiceStamp;
    int slot;

    // Result of one lookup. Consumers that take both members can tell a constant entry from a
    // varying one; those that take the buffer alone have null as their one sign of no modulation.
    struct Pair {
        float* buffer;
        bool constant;
    };
    Pair operator()(int target) const noexcept
    {
        // The key joins target and slot, so two effects of the same type in different slots of a
        // voice get their own modulation.
        const BModBufferManager::Entry* e =
            manager != nullptr ? manager->Current(BModBufferManager::Key(target, slot), voiceStamp) : nullptr;
        return e != nullptr ? Pair{e->buffer, e->constant != 0} : Pair{nullptr, true};
    }
};

// The classes of the voice-effect objects that take modulation, as bits of
// BEffectBase::voiceModClasses: found on an object's first block with the dynamic_casts its kind
// code (type and filter type, fixed when it was built) asks for, so that the hand-over of every
// later block casts on the bits.
constexpr unsigned kIsFormant = 1u << 0;
constexpr unsigned kIsMultiSV = 1u << 1;
constexpr unsigned kIsSimpleLPHP = 1u << 2;
constexpr unsigned kIsEQ1 = 1u << 3;
constexpr unsigned kIsEQ2 = 1u << 4;
constexpr unsigned kIsEQ3 = 1u << 5;
// Set instead of kIsModulatableFilter, not along with it: findVoiceModClasses tests for the
// generic class only when the core test has failed.
constexpr unsigned kIsDSPCore = 1u << 6;
constexpr unsigned kIsModulatableFilter = 1u << 7;
constexpr unsigned kIsVersatile = 1u << 8;
constexpr unsigned kIsSends = 1u << 9;
// Each effect type outside the filters has one class of its own, so one bit says that the
// object is of its type's class.
constexpr unsigned kIsClassOfType = 1u << 10;
// These names share one bit, so a test of kIsTape says nothing by itself. It holds only where the
// effect type has been matched first, as the switch in handOverModulation does.
constexpr unsigned kIsSurroundPanner = kIsClassOfType;
constexpr unsigned kIsConsoleEQ = kIsClassOfType;
constexpr unsigned kIsYowlet = kIsClassOfType;
constexpr unsigned kIsShrevik = kIsClassOfType;
constexpr unsigned kIsTape = kIsClassOfType;
// Marks the lookup as done. Without it an object whose casts all failed would look the same as one
// not yet examined, and the dynamic_casts would run again on each block.
constexpr unsigned kClassesKnown = 1u << 15;

template <class T>
bool is(BEffectBase& effect) noexcept
{
    // The pointer form of dynamic_cast gives null on a mismatch; the reference form would throw,
    // which in a noexcept function ends the program.
    return dynamic_cast<T*>(&effect) != nullptr;
}

// Picks the candidate classes from the type codes and casts for those alone. The result carries
// kClassesKnown even when no class matches, so a mismatch is remembered as well as a match.
std::uint16_t findVoiceModClasses(BEffectBase& effect, int type) noexcept
{
    unsigned bits = kClassesKnown;
    if (type == BParFX::typeFilter) {
        // The filter type is the low byte of classId. handOverModulation masks it the same way, so
        // the bits found here belong to the branch that handOverFilter later takes.
        const unsigned filterType = static_cast<unsigned>(effect.classId) & 0xFFu;
        if (filterType == kFormant1Type || filterType == kFormant2Type) {
            bits |= is<BFilterFormant>(effect) ? kIsFormant : 0u;
        } else if (filterType >= BFilterMultiSV::kFirstSubType && filterType <= BFilterMultiSV::kLastSubType) {
            bits |= is<BFilterMultiSV>(effect) ? kIsMultiSV : 0u;
        } else if (filterType == kSimpleLPHPType) {
            bits |= is<BFilterSimpleLPHP>(effect) ? kIsSimpleLPHP : 0u;
        } else if (filterType >= kEQ1Type && filterType <= kEQ3Type) {
            // The band count is tried from one to three and the first match ends the search, so at
            // most one EQ bit is set.
            if (is<BFilterBase_MEQ<1>>(effect))
                bits |= kIsEQ1;
            else if (is<BFilterBase_MEQ<2>>(effect))
                bits |= kIsEQ2;
            else if (is<BFilterBase_MEQ<3>>(effect))
                bits |= kIsEQ3;
        } else {
            // A type of 50 on a core filter gets kIsDSPCore; the same type on a BFilterBase_MF
            // fails the first test and gets kIsModulatableFilter. Outside 21 to 79 the core class
            // is not tried at all.
            if (filterType >= kFirstCoreType && filterType <= kLastCoreType && is<BFilterBase_IDSPCore>(effect))
                bits |= kIsDSPCore;
            else if (is<BFilterBase_MF>(effect))
                bits |= kIsModulatableFilter;
            // kIsVersatile is added on top of the generic bit, since this filter takes cutoff and
            // Q through the generic fields and three further targets of its own.
            if ((bits & kIsModulatableFilter) != 0 && filterType == kVersatileType && is<BFilterVersatile>(effect))
                bits |= kIsVersatile;
        }
    } else if (type == BParFX::typeSurroundPanner) {
        bits |= is<BEffectSurroundPanner>(effect) ? kIsSurroundPanner : 0u;
    } else if (type == BParFX::typeSendLevels) {
        bits |= is<BEffectSends>(effect) ? kIsSends : 0u;
    } else if (type == BParFX::typeConsoleEQ) {
        bits |= is<BEffectTRVGEQ>(effect) ? kIsConsoleEQ : 0u;
    } else if (type == BParFX::typeYowlet) {
        bits |= is<BEffectYowlet>(effect) ? kIsYowlet : 0u;
    } else if (type == BParFX::typeShrevik) {
        bits |= is<BEffectShrevik>(effect) ? kIsShrevik : 0u;
    } else if (type == BParFX::typeTape) {
        bits |= is<BEffectTape>(effect) ? kIsTape : 0u;
    } else if (type == BParFX::typeDistortion) {
        bits |= is<BEffectDist>(effect) ? kIsClassOfType : 0u;
    } else if (type == BParFX::typeSaturation) {
        bits |= is<BEffectShaper>(effect) ? kIsClassOfType : 0u;
    } else if (type == BParFX::typeStereoModeller) {
        bits |= is<BEffectStereo>(effect) ? kIsClassOfType : 0u;
    } else if (type == BParFX::typeLoFi) {
        bits |= is<BEffectLoFi>(effect) ? kIsClassOfType : 0u;
    }
    // The highest bit in use is bit 15, so the narrowing to 16 bits loses nothing.
    return static_cast<std::uint16_t>(bits);
}

// Returns the cached bits and fills them on first use. The type is not compared with the one used
// for the lookup, so callers must pass the same type for an object each time.
std::uint16_t voiceModClasses(BEffectBase& effect, int type) noexcept
{
    if ((effect.voiceModClasses & kClassesKnown) == 0) [[unlikely]]
        effect.voiceModClasses = findVoiceModClasses(effect, type);
    return effect.voiceModClasses;
}

// Cutoff and Q through the modulatable filter's generic fields, in the order the filters expect.
void handOverCutoffAndQ(BFilterBase_MF& filter, const SlotMod& mod) noexcept
{
    const SlotMod::Pair cutoff = mod(BModTargetBase::targetFilterCutoff);
    const SlotMod::Pair q = mod(BModTargetBase::targetFilterQ);
    filter.SetModDataCutoff(cutoff.buffer);
    filter.SetModDataConstCutoff(cutoff.constant);
    filter.SetModDataQ(q.buffer);
    filter.SetModDataConstQ(q.constant);
}

// Hands N bands their frequency, bandwidth and gain modulation. N must agree with the object's
// class, which the caller ensures by choosing the instance from the class bit.
template <int N>
void handOverEQ(BFilterBase_MEQ<N>& eq, const SlotMod& mod) noexcept
{
    for (int b = 0; b < N; ++b) {
        // The bands are taken by reference, so the modulation is set on the filter's own bands.
        // For b = 2 the offset below is 6, and the third band reads targets 40 to 42.
        BEQBand& band = eq.GetBand(b);
        // Each band's three targets follow each other: band 1 is 34..36, band 2 37..39.
        const int first = 3 * b;
        const SlotMod::Pair freq = mod(BModTargetBase::targetEqFreq1 + first);
        const SlotMod::Pair width = mod(BModTargetBase::targetEqBandWidth1 + first);
        const SlotMod::Pair gain = mod(BModTargetBase::targetEqGain1 + first);
        band.SetModulation(BEQBand::kModFreq, freq.buffer, freq.constant);
        band.SetModulation(BEQBand::kModBandwidth, width.buffer, width.constant);
        band.SetModulation(BEQBand::kModGain, gain.buffer, gain.constant);
    }
}

// Filters (effect type 8) by their filter type. A slot whose object is not of the class its type
// names gets nothing rather than a wrong cast; a core-range type on a modulatable filter of
// another family falls back to the generic fields.
void handOverFilter(BEffectBase& effect, unsigned filterType, const SlotMod& mod) noexcept
{
    // Every static_cast in this function rests on these bits. A new branch needs its own bit in
    // findVoiceModClasses, or it would cast an object whose class was not established.
    const std::uint16_t classes = voiceModClasses(effect, BParFX::typeFilter);
    if (filterType == kFormant1Type || filterType == kFormant2Type) {
        // The setters run on each block even when no entry is current; they then pass null and
        // constant, so that the filter is not left with the buffer handed over for an earlier
        // block.
        if ((classes & kIsFormant) != 0) {
            auto* f = static_cast<BFilterFormant*>(&effect);
            const SlotMod::Pair talk = mod(BModTargetBase::targetFormantTalk);
            const SlotMod::Pair sharp = mod(BModTargetBase::targetFormantSharp);
            const SlotMod::Pair size = mod(BModTargetBase::targetFormantSize);
            f->setModDataCutoff(talk.buffer, talk.constant);
            f->setModDataReso(sharp.buffer, sharp.constant);
            f->setModDataSize(size.buffer, size.constant);
        }
        // Returns whether or not the class matched, so a formant type on some other object does
        // not reach the generic path at the end.
        return;
    }
    if (filterType >= BFilterMultiSV::kFirstSubType && filterType <= BFilterMultiSV::kLastSubType) {
        if ((classes & kIsMultiSV) != 0) {
            auto* f = static_cast<BFilterMultiSV*>(&effect);
            const SlotMod::Pair cutoff = mod(BModTargetBase::targetFilterCutoff);
            const SlotMod::Pair q = mod(BModTargetBase::targetFilterQ);
            const SlotMod::Pair width = mod(BModTargetBase::targetFilterBandwidth);
            f->setModDataCutoff(cutoff.buffer, cutoff.constant);
            f->setModDataReso(q.buffer, q.constant);
            f->setModDataBandwidth(width.buffer, width.constant);
        }
        return;
    }
    if (filterType == kSimpleLPHPType) {
        if ((classes & kIsSimpleLPHP) != 0) {
            auto* f = static_cast<BFilterSimpleLPHP*>(&effect);
            const SlotMod::Pair lp = mod(BModTargetBase::targetCutoffLP);
            const SlotMod::Pair hp = mod(BModTargetBase::targetCutoffHP);
            // This filter holds two inner filters, each with a cutoff target of its own; no Q is
            // handed over.
            f->GetLowPass().setModDataCutoff(lp.buffer, lp.constant);
            f->GetHighPass().setModDataCutoff(hp.buffer, hp.constant);
        }
        return;
    }
    if (filterType >= kEQ1Type && filterType <= kEQ3Type) {
        if ((classes & kIsEQ1) != 0)
            handOverEQ(*static_cast<BFilterBase_MEQ<1>*>(&effect), mod);
        else if ((classes & kIsEQ2) != 0)
            handOverEQ(*static_cast<BFilterBase_MEQ<2>*>(&effect), mod);
        else if ((classes & kIsEQ3) != 0)
            handOverEQ(*static_cast<BFilterBase_MEQ<3>*>(&effect), mod);
        return;
    }
    // Here the class bit is part of the branch condition, unlike in the branches above. That lets
    // a type in the core range without a core object go on to the generic code below.
    if (filterType >= kFirstCoreType && filterType <= kLastCoreType && (classes & kIsDSPCore) != 0) {
        auto* f = static_cast<BFilterBase_IDSPCore*>(&effect);
        const SlotMod::Pair cutoff = mod(BModTargetBase::targetFilterCutoff);
        const SlotMod::Pair q = mod(BModTargetBase::targetFilterQ);
        f->setModDataCutoff(cutoff.buffer, cutoff.constant);
        f->setModDataReso(q.buffer, q.constant);
        return;
    }
    // Objects with neither a special branch nor the generic class end here without modulation; the
    // cast in the next step needs this bit.
    if ((classes & kIsModulatableFilter) == 0)
        return;
    handOverCutoffAndQ(*static_cast<BFilterBase_MF*>(&effect), mod);
    // Both tests matter: the type selects the extra targets, and the bit shows that the cast to
    // BFilterVersatile is valid.
    if (filterType != kVersatileType || (classes & kIsVersatile) == 0)
        return;
    auto* v = static_cast<BFilterVersatile*>(&effect);
    const SlotMod::Pair shift = mod(BModTargetBase::targetVfShift);
    const SlotMod::Pair type = mod(BModTargetBase::targetVfType);
    const SlotMod::Pair bypass = mod(BModTargetBase::targetVfBypass);
    v->SetModDataShift(shift.buffer);
    v->SetModDataConstShift(shift.constant);
    v->SetModDataType(type.buffer);
    v->SetModDataConstType(type.constant);
    v->SetModDataBypass(bypass.buffer);
    v->SetModDataConstBypass(bypass.constant);
}

// Gives one effect the modulation of its slot for this block. HandleVoiceEfx calls it before the
// effect is processed or its sends are fed, so the buffers in use belong to the current block.
void handOverModulation(BEffectBase& effect, int type, const SlotMod& mod) noexcept
{
    switch (type) {
    case BParFX::typeFilter:
        handOverFilter(effect, static_cast<unsigned>(effect.classId) & 0xFFu, mod);
        break;
    case BParFX::typeSurroundPanner:
        // The panner takes bare buffers without the constant flags. A target with no current entry
        // arrives as null.
        if ((voiceModClasses(effect, type) & kIsSurroundPanner) != 0)
            static_cast<BEffectSurroundPanner&>(effect).SetModData(
                mod(BModTargetBase::targetOff_x).buffer, mod(BModTargetBase::targetOff_y).buffer,
                mod(BModTargetBase::targetOff_distance).buffer, mod(BModTargetBase::targetOff_azimuth).buffer);
        break;
    case BParFX::typeConsoleEQ:
        // Ten consecutive targets, LF gain first.
        if ((voiceModClasses(effect, type) & kIsConsoleEQ) != 0) {
            auto& eq = static_cast<BEffectTRVGEQ&>(effect);
            // The loop index serves both sides: target t of the EQ is fed from
            // targetTrvgeq_lf_gain + t, so the two numberings must keep the same order.
            for (int t = 0; t < BEffectTRVGEQ::kNumModulationTargets; ++t) {
                const SlotMod::Pair m = mod(BModTargetBase::targetTrvgeq_lf_gain + t);
                eq.SetModulationTarget(t, m.buffer, m.constant);
            }
        }
        break;
    case BParFX::typeYowlet:
        // Assigned on each block, also with null, which clears the pointer left by an earlier
        // block. The same holds for the other effects below whose fields are written directly.
        if ((voiceModClasses(effect, type) & kIsYowlet) != 0)
            static_cast<BEffectYowlet&>(effect).modPedal = mod(BModTargetBase::targetYowletPedal).buffer;
        break;
    case BParFX::typeShrevik:
        if ((voiceModClasses(effect, type) & kIsShrevik) != 0) {
            auto& pedal = static_cast<BEffectShrevik&>(effect);
            pedal.modTone = mod(BModTargetBase::targetShrevik_tone).buffer;
            pedal.modDrive = mod(BModTargetBase::targetShrevik_drive).buffer;
        }
        break;
    case BParFX::typeTape:
        if ((voiceModClasses(effect, type) & kIsTape) != 0) {
            const SlotMod::Pair gain = mod(BModTargetBase::targetTape_gain);
            const SlotMod::Pair warmth = mod(BModTargetBase::targetTape_warmth);
            const SlotMod::Pair rolloff = mod(BModTargetBase::targetTape_hfrolloff);
            static_cast<BEffectTape&>(effect).SetModData(gain.buffer, gain.constant, warmth.buffer, warmth.constant,
                                                         rolloff.buffer, rolloff.constant);
        }
        break;
    case BParFX::typeDistortion:
        if ((voiceModClasses(effect, type) & kIsClassOfType) != 0)
            static_cast<BEffectDist&>(effect).modDrive = mod(BModTargetBase::targetDistortionIntensity).buffer;
        break;
    case BParFX::typeSaturation:
        if ((voiceModClasses(effect, type) & kIsClassOfType) != 0)
            static_cast<BEffectShaper&>(effect).modDrive = mod(BModTargetBase::targetShaper).buffer;
        break;
    case BParFX::typeStereoModeller:
        if ((voiceModClasses(effect, type) & kIsClassOfType) != 0)
            static_cast<BEffectStereo&>(effect).modSpread = mod(BModTargetBase::targetStereoSpreadIntensity).buffer;
        break;
    case BParFX::typeLoFi:
        if ((voiceModClasses(effect, type) & kIsClassOfType) != 0) {
            auto& lofi = static_cast<BEffectLoFi&>(effect);
            lofi.modBits = mod(BModTargetBase::targetBitdepth).buffer;
            lofi.modRate = mod(BModTargetBase::targetDownsample).buffer;
            lofi.modNoise = mod(BModTargetBase::targetNoiselevel).buffer;
        }
        break;
    default:
        // The other modulatable voice effects have no running object yet.
        break;
    }
}

// Converts to microseconds before dividing, which keeps fractions of a millisecond: 2,500,000 ns
// become 2500 µs and then 2.5 ms. Only differences between two readings are used.
double nowMilliseconds() noexcept
{
    return static_cast<double>(platform::Clock::nanosToMicros(platform::Clock::nowNanoseconds())) / 1000.0;
}

} // namespace

namespace {

// The voice's effect slots HandleVoiceEfx runs before (beforeAmp) or after the group's amplifier
// position: first .. end - 1.
void effectRange(const BVoice& voice, bool beforeAmp, int& first, int& end) noexcept
{
    first = 0;
    end = BVoice::kNumFXSlots;
    if (const BGroup* group = voice.group; group != nullptr) {
        // The clamp keeps both parts inside the slot array. With a split of 3, slots 0 to 2 run
        // before the amplifier and 3 to 7 after it, so the two passes together cover each slot
        // once.
        const int split = std::clamp(group->fxSplitPoint, 0, BVoice::kNumFXSlots);
        first = beforeAmp ? 0 : split;
        end = beforeAmp ? split : BVoice::kNumFXSlots;
    } else if (!beforeAmp) {
        // Without a group there is no split: the pass before the amplifier keeps all slots, and
        // this one becomes an empty range so that no effect runs twice.
        first = end;
    }
}

// Gives the effect in a slot, or null when the slot is empty or its effect is bypassed.
// RunsVoiceEfx and HandleVoiceEfx both go through it and so agree on which effects count as
// running.
const BEffectBase* runningEffect(const BVoice& voice, int slot) noexcept
{
    const BSoundObj* object = voice.objects[BVoice::kFirstFXSlot + slot];
    if (object == nullptr)
        return nullptr;
    // An unchecked cast: the objects from kFirstFXSlot on must be BEffectBase objects.
    const auto* effect = static_cast<const BEffectBase*>(object);
    return effect->IsBypassed() ? nullptr : effect;
}

} // namespace

// Tells whether HandleVoiceEfx would find a running effect in its range, without changing the
// voice.
bool BDsp::RunsVoiceEfx(const BVoice& voice, bool beforeAmp) const noexcept
{
    // Most voices have no effect object at all: one combined test ends their per-block checks.
    static_assert(BVoice::kNumFXSlots == 8);
    // Looks at exactly eight pointers from the first effect slot, which is why the slot count is
    // asserted. It covers both sides of the split and bypassed effects too, so a hit still needs
    // the loop below.
    if (!eight_slots::AnySet(voice.objects + BVoice::kFirstFXSlot))
        return false;
    int first = 0;
    int end = 0;
    effectRange(voice, beforeAmp, first, end);
    for (int slot = first; slot < end; ++slot)
        if (runningEffect(voice, slot) != nullptr)
            return true;
    return false;
}

// Runs the slots of one side of the amplifier in order on the thread's voice buffers and returns
// the channel count the signal has afterwards. Each effect passes its width and its signal flag on
// to the next, so the slot order matters.
int BDsp::HandleVoiceEfx(BProcessData& data, const BDSPTimeStamp& stamp, BVoice& voice, int frames, int channels,
                         bool beforeAmp, BFXDataCollectorSList* collectors)
{
    BGroup* group = voice.group;
    int first = 0;
    int end = 0;
    effectRange(voice, beforeAmp, first, end);
    // An empty range hands the caller's count back as it came, for example in the pass before the
    // amplifier with a split of 0.
    if (first >= end)
        return channels;
    const int t = data.threadIndex;
    if (!HasRenderMemory(t))
        return channels;
    frames = std::clamp(frames, 0, kBufferFrames);
    // The voice buffers hold at most 16 channels; a wider count would index past them.
    const int entryChannels = std::clamp(channels, 0, kNumVoiceBuffers);

    // Takes off the const that the shared lookup adds; the voice itself is not const here.
    auto slotEffect = [&voice](int slot) -> BEffectBase* {
        return const_cast<BEffectBase*>(runningEffect(voice, slot));
    };
    // Most voices run no effect in the range: nothing to set up, time or hand over.
    if (!RunsVoiceEfx(voice, beforeAmp))
        return entryChannels;

    // The chain's output width: the first stereo modeller or surround panner decides it.
    int outChannels = entryChannels;
    // Found before the chain runs, because each modeller or panner in it is given this same output
    // width. A mono voice with a stereo modeller leaves with 2 channels, a six-channel one keeps
    // 6; a panner sets the width from its own output count.
    for (int slot = first; slot < end; ++slot) {
        const BEffectBase* effect = slotEffect(slot);
        if (effect == nullptr)
            continue;
        const int type = effect->GetEffectType();
        if (type == BParFX::typeStereoModeller) {
            outChannels = entryChannels == 1 ? 2 : entryChannels;
            break;
        }
        if (type == BParFX::typeSurroundPanner) {
            outChannels = std::clamp(effect->GetNumChannelsOut(), 0, kNumVoiceBuffers);
            break;
        }
    }

    const bool profiling = CPUProfilingEnabled(false);
    float* const* buffers = voiceBuffers[t];
    const std::int32_t voiceStamp = static_cast<std::int32_t>(stamp.renderSerial);
    const BModBufferManager* manager = ModBufferManager(t);
    // Width of the signal at this point of the chain. It starts at the entry width and moves to
    // outChannels once a modeller or panner has run.
    int current = entryChannels;
    bool firstSlot = true;

    for (int slot = first; slot < end; ++slot) {
        BEffectBase* effect = slotEffect(slot);
        if (effect == nullptr)
            continue;
        const double started = profiling ? nowMilliseconds() : 0.0;
        const int type = effect->GetEffectType();

        // The first effect after the amplifier starts from the flag that the pass before it left
        // in signalBeforeAmp. Later ones read what their predecessor stored at the end of this
        // loop.
        effect->SetHasSignal(beforeAmp || firstSlot ? voice.signalBeforeAmp : voice.effectsStillSound);
        // Must follow the call above, which it overrides: once the envelope has ended, the first
        // running effect is told that no new signal comes in.
        if (firstSlot && voice.envelopeEnded)
            effect->SetHasSignal(false);
        // Cleared only by a running effect, so the first slot means the first one not skipped.
        // With slots 0 and 1 empty it is slot 2.
        firstSlot = false;

        handOverModulation(*effect, type, SlotMod{manager, voiceStamp, slot});

        if (type == BParFX::typeSendLevels) {
            // Stays null when no collector matches, and the feed then reports to none. If several
            // match, the last one is used.
            BFXDataCollector* meter = nullptr;
            if (collectors != nullptr)
                for (BFXDataCollector& c : *collectors)
                    if (c.Matches(voice.programIdx, voice.groupIdx, -1, slot, BParFX::typeSendLevels))
                        meter = &c;
            // The send feed takes the width the chain was entered with, whatever widened since.
            if ((voiceModClasses(*effect, type) & kIsSends) != 0)
                PutSignalToSendFX(data, stamp, voice, frames, entryChannels, *static_cast<BEffectSends*>(effect), slot,
                                  meter);
        } else {
            // The three counts differ only for a panner or modeller. A stereo signal into a panner
            // with 6 outputs has in = 2, out = 6 and sources = 6, so that buffers exist for all
            // the channels it writes in place.
            int in = current;
            int out = current;
            int sources = current;
            if (type == BParFX::typeSurroundPanner || type == BParFX::typeStereoModeller) {
                out = outChannels;
                sources = std::max(current, out);
                if (type == BParFX::typeStereoModeller && current == 1 && out == 2) {
                    // A mono voice carries its signal in channel 0 alone. The copy gives the
                    // modeller two equal inputs, and the input count is raised to match.
                    std::memcpy(buffers[1], buffers[0], static_cast<std::size_t>(frames) * sizeof(float));
                    in = 2;
                }
            }
            effect->SetNumChannelsIn(in);
            effect->SetNumChannelsOut(out);
            for (int c = 0; c < sources; ++c)
                effect->SetSourceBuffer(buffers[c], c);
            effect->SetBlockSize(frames);
            // Comes after the source buffers are set, as the destinations are pointed at them.
            // Using sources rather than in covers the channels that a wider output adds.
            effect->SetDestBufToSrcBuf(sources);
            effect->Process(data, true);
            current = out;

            if (collectors != nullptr)
                for (BFXDataCollector& c : *collectors) {
                    // Collectors are served after Process, so they see this effect's output and
                    // not its input.
                    if (!c.Matches(voice.programIdx, voice.groupIdx, -1, slot, type))
                        continue;
                    if (c.GetType() == BFXDataCollector::kCollectsAudio)
                        c.DoCollect(0, out, frames, 1.0f, buffers);
                    else
                        c.DoCollect(effect);
                }
        }

        // The budget test also guards the division below; with no budget there is no load to
        // express.
        if (profiling && group != nullptr && renderBudgetMs > 0.0) {
            BParFX* record = group->effects.Get(slot);
            if (record != nullptr && record->effectType != BParFX::typeNone) {
                // Load is the share of the render budget: 0.5 ms of a 10 ms budget gives 0.05.
                const float load = static_cast<float>((nowMilliseconds() - started) / renderBudgetMs);
                // A value of -1 means that nothing has been measured yet, so it is replaced
                // instead of added to. Later measurements add up: 0.05 followed by 0.03 gives
                // 0.08.
                record->currentLoad = record->currentLoad == -1.0f ? load : record->currentLoad + load;
                RemindGroup(kReminderCPU, t, group);
            }
        }

        // Read after processing, since an effect may change the flag while it runs, as one with a
        // tail can. The result feeds the next slot, and the last effect's value stays in the voice
        // after the loop.
        const bool signal = effect->GetHasSignal();
        (beforeAmp ? voice.signalBeforeAmp : voice.effectsStillSound) = signal;
        if (!signal)
            effect->onSuspend();
    }
    return outChannels;
}

// Writes the gain of each frame of a fading voice into buffer and advances the fade. It returns
// true only when the buffer was filled; on false nothing was written and the caller has no gains
// to apply.
bool BDsp::FadeVoice(BVoice& voice, int frames, float* buffer) noexcept
{
    // A new faded stop restarts the fade from the gain reached.
    if (voice.fadeStopRequested) {
        voice.fadeStopRequested = false;
        // A negative count makes the setup below compute a new length and step. fadeGain is left
        // alone, so the new fade goes on without a jump.
        voice.fadeFramesLeft = -1;
    }
    if (voice.state != BVoice::kFadingOut && voice.state != BVoice::kFadingIn)
        return false;
    if (buffer == nullptr || frames <= 0)
        return false;
    frames = std::min(frames, kBufferFrames);
    // A stop requested before the voice's start in this block counts from the block start.
    const int delay = std::max(voice.fadeStartOffset, 0);
    // The fade starts in a later block. With blocks of 64 frames and an offset of 100, this block
    // leaves 36; the next one holds the gain for 36 frames and begins the fade at frame 36.
    if (delay >= frames) {
        voice.fadeStartOffset = delay - frames;
        return false;
    }
    // One index runs through all the loops: the hold before the fade, the fade, and the rest after
    // it. Together they fill each frame of the block once.
    int f = 0;
    for (; f < delay; ++f)
        buffer[f] = voice.fadeGain;
    voice.fadeStartOffset = 0;

    if (voice.fadeFramesLeft < 0) {
        // 10 ms at 48000 Hz give 480 frames. The minimum of 2 keeps n - 1 in the step from being
        // zero.
        const int n = std::max(static_cast<int>(voice.fadeMs * 0.001f * GetRenderSampleRate() + 0.5f), 2);
        const float target = voice.state == BVoice::kFadingOut ? 0.0f : 1.0f;
        voice.fadeFramesLeft = n;
        // n frames have n - 1 steps between them, so the last frame of the fade lands on the
        // target. From 1 to 0 over 480 frames the step is -1/479.
        voice.fadeStep = (target - voice.fadeGain) / static_cast<float>(n - 1);
    }
    for (; f < frames && voice.fadeFramesLeft > 0; ++f, --voice.fadeFramesLeft) {
        // The gain is stored before it is stepped, so the first frame has the starting gain. The
        // step after the last frame would overshoot; the clamp stops it at 0 or 1.
        buffer[f] = voice.fadeGain;
        voice.fadeGain = std::clamp(voice.fadeGain + voice.fadeStep, 0.0f, 1.0f);
    }
    // Also reached when the fade ends exactly with the block, where the fill has nothing left to
    // do. The count stays at 0, so a later fade has to make it negative again to get its own
    // length and step.
    if (voice.fadeFramesLeft <= 0) {
        for (; f < frames; ++f)
            buffer[f] = voice.fadeGain;
        // Leaving the fading state makes the next call return false. endAfterFade decides whether
        // the voice ends or plays on at the gain reached.
        voice.state = voice.endAfterFade ? BVoice::kEnding : BVoice::kPlaying;
    }
    return true;
}
