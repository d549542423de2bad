// The effect-slot selectors and switches of the parameter dispatchers, tags 557..656: the effect
// type and bypass of a slot, and the switches, modes, counts, note units and unconverted floats
// of the effect sub-blocks, none of which has a property entry. Values travel raw whatever the
// representation; asked for a text they answer an empty one.
//
// Group level: the group's insert slot (557..614; 642..647 are read there only). Instrument
// level: the bus slot or output-channel slot (557..632) and the send-or-bus slot (635..656).
// A tag whose column names an effect type reads and writes only a slot of that type; the others
// reach their sub-block whatever the slot holds, where the value stays dormant until the slot
// takes that effect. Values a saved instrument could not read back are refused at the write,
// so that what the user sets is what the file keeps. Writes only store (the frame rebuilds), so
// they are safe on the audio thread, apart from the effect-type changes, whose rebuild builds the
// new effect.

#include "Parameters/BEngineParameters.h"

#include "Core/BFxAvailability.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BNoteValue.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/EngineCore/EngineConfig.h"

#include <cstdint>
#include <limits>

namespace {

constexpr int kEffectType = 557;
constexpr int kFilterSubtype = 558;
constexpr int kBypass = 559;
constexpr int kDistortionTransistor = 561;
constexpr int kSaturationMode = 576;
constexpr int kSurroundChangeMark = 596;
constexpr int kSpeakerSetup = 606;
constexpr int kSourceRole = 613;
constexpr int kSendEffectType = 635;
constexpr int kSendBypass = 636;
constexpr int kSendOutPartition = 637;
constexpr int kReverbMode = 642;
constexpr int kMirrinLastSwitch = 647;

// The console EQ's insertion argument that a slot turned into a filter gets as its subtype.
constexpr std::int32_t kDefaultFilterSubtype = 45;
constexpr std::int32_t kNoLimit = std::numeric_limits<std::int32_t>::max();

bool in(int v, int lo, int hi) noexcept { return v >= lo && v <= hi; }

// What a tag addresses in a slot: one field of one width, the effect type the slot must hold
// (0: none tested) and, for integers, the values the block's chunk reads back.
struct Field {
    std::int32_t type = BParFX::typeNone;
    bool* flag = nullptr;
    std::int32_t* integer = nullptr;
    float* real = nullptr;
    std::uint8_t* byte = nullptr;
    BNoteValue* note = nullptr;
    float* freeValue = nullptr; // the note value's owning parameter
    std::int32_t lo = -kNoLimit - 1;
    std::int32_t hi = kNoLimit;

    bool Exists() const noexcept
    {
        return flag != nullptr || integer != nullptr || real != nullptr || byte != nullptr || note != nullptr;
    }
};

Field flagOf(bool& v, std::int32_t type = BParFX::typeNone) noexcept
{
    Field f;
    f.type = type;
    f.flag = &v;
    return f;
}
Field intOf(std::int32_t& v, std::int32_t type = BParFX::typeNone, std::int32_t lo = -kNoLimit - 1,
            std::int32_t hi = kNoLimit) noexcept
{
    Field f;
    f.type = type;
    f.integer = &v;
    f.lo = lo;
    f.hi = hi;
    return f;
}
Field realOf(float& v, std::int32_t type = BParFX::typeNone) noexcept
{
    Field f;
    f.type = type;
    f.real = &v;
    return f;
}
Field noteOf(BNoteValue& nv, float& freeValue, std::int32_t type) noexcept
{
    Field f;
    f.type = type;
    f.note = &nv;
    f.freeValue = &freeValue;
    return f;
}

// Record r of the speaker and source tags: the high half of the generic index, -1 for -1. A
// field holds 16 positions; others address none.
int recordOf(int genericIdx) noexcept
{
    if (genericIdx == -1)
        return -1;
    const int r = static_cast<int>(static_cast<std::uint32_t>(genericIdx) >> 16);
    return r < BSurroundField::kMaxSpeakers ? r : -1;
}

Field positionOf(BSurroundField::Position* positions, int tag, int record) noexcept
{
    if (record < 0)
        return {};
    BSurroundField::Position& p = positions[record];
    Field f;
    switch (tag % 4) {
    case 3: f.real = &p.x; break;  // 607, 611
    case 0: f.real = &p.y; break;  // 608, 612
    case 1: f.byte = &p.role; break; // 609, 613
    default: break;
    }
    return f;
}

// A count of positions: more than the field holds would be cut on saving.
Field countOf(std::int32_t& v) noexcept { return intOf(v, BParFX::typeNone, 0, BSurroundField::kMaxSpeakers); }

Field fieldOf(BParFX& fx, int tag, int genericIdx) noexcept
{
    using T = BParFX;
    BParFXSurroundPanner& sp = fx.surroundPanner;
    switch (tag) {
    case kEffectType: return intOf(fx.effectType);
    case kFilterSubtype: return intOf(fx.filterType);
    case kBypass: return flagOf(fx.bypass);
    case 560: return flagOf(fx.filter.ladder);
    case kDistortionTransistor: return intOf(fx.distortion.type, T::typeNone, 0, 1);
    case 562: return flagOf(fx.compressor.stereoLink);
    case 563: return intOf(fx.compressor.model, T::typeNone, 0, 2);
    case 564: return flagOf(fx.tape.switch1);
    case 565: return intOf(fx.trans.mode, T::typeNone, 0, 1);
    case 566: return flagOf(fx.fbComp.switch1);
    case 567: return flagOf(fx.fbComp.switch2);
    case 568: return flagOf(fx.fbComp.sideChainOn);
    case 569: return flagOf(fx.consoleEQ.switch1);
    case 570: return flagOf(fx.consoleEQ.switch2);
    case 571: return flagOf(fx.busComp.switch1);
    case 572: return flagOf(fx.busComp.sideChainOn);
    case 573: return flagOf(fx.inverter.phase);
    case 574: return flagOf(fx.inverter.panorama);
    case 575: return flagOf(fx.stereoSpread.pseudo);
    case kSaturationMode: return intOf(fx.shaper.type);
    case 577: return flagOf(fx.strumel.bright);
    case 578: return flagOf(fx.strumel.mono);
    case 579: return flagOf(fx.harrik.voicing);
    case 580: return flagOf(fx.harrik.mono);
    case 581: return flagOf(fx.tolmar.leadChannel);
    case 582: return flagOf(fx.tolmar.voicing1);
    case 583: return flagOf(fx.tolmar.voicing2);
    case 584: return flagOf(fx.tolmar.voicing3);
    case 585: return flagOf(fx.tolmar.mono);
    case 587: return flagOf(fx.cubrel.mono);
    case 588: return flagOf(fx.ferrox.channelSwitch);
    case 589: return flagOf(fx.ferrox.mono);
    case 590: return flagOf(fx.lynsk.mono);
    case 591: return flagOf(fx.brennik.mono);
    case 592: return flagOf(fx.yowlet.mono);
    // Read back clamped to the cabinets there are.
    case 593: return intOf(fx.cabinet.cabinetType, T::typeNone, 0, BParFXCabinet::kMaxCabinetType);
    // The block's own copy, which the morph code edits and the chunk stores.
    case 594: return intOf(fx.morphMapId);
    case 595: return flagOf(fx.dyx.linearPhase);
    case kSurroundChangeMark: return flagOf(sp.changeMark);
    case 597: return flagOf(sp.useAirAbsorption);
    case 598: return flagOf(sp.useSpeakerDelays);
    case 599: return flagOf(sp.useDopplerEffect);
    case 600: return realOf(sp.lfeXOverFreq);
    case 601: return realOf(sp.amountAir);
    case 602: return realOf(sp.amountDelay);
    case 603: return realOf(sp.amountDoppler);
    case 604: return intOf(sp.volumeAlgorithm, T::typeNone, 0, 2);
    case 605: return intOf(sp.mouseMode, T::typeNone, 0, 6);
    case kSpeakerSetup: return intOf(sp.speakerSetup);
    case 607:
    case 608:
    case 609: return positionOf(sp.speakers.speakers, tag, recordOf(genericIdx));
    case 610: return countOf(sp.speakers.numSpeakers);
    case 611:
    case 612:
    case kSourceRole: return positionOf(sp.sources, tag, recordOf(genericIdx));
    case 614: return countOf(sp.numSrc);
    case 615: return noteOf(fx.swirlo.noteValue_rate, fx.swirlo.swirlo_rate, T::typeSwirlo);
    case 616: return flagOf(fx.swirlo.switch1, T::typeSwirlo);
    case 617: return flagOf(fx.swirlo.switch2, T::typeSwirlo);
    case 618: return flagOf(fx.swirlo.switch3, T::typeSwirlo);
    case 619: return noteOf(fx.shimra.noteValue_rate, fx.shimra.shimra_rate, T::typeShimra);
    case 620: return flagOf(fx.shimra.switch1, T::typeShimra);
    case 621: return intOf(fx.shimra.mode1, T::typeShimra, 0, 2);
    case 622: return intOf(fx.shimra.mode2, T::typeShimra, 0, 2);
    case 623: return intOf(fx.shimra.chord, T::typeShimra, 0, BParFXShimra::kNumChords - 1);
    case 624: return flagOf(fx.ensora.switch1, T::typeEnsora);
    case 625: return flagOf(fx.ensora.switch2, T::typeEnsora);
    case 626: return intOf(fx.ensora.mode, T::typeEnsora, 0, 3);
    case 627: return flagOf(fx.hilbertLimiter.sideChainOn, T::typeHilbertLimiter);
    case 628:
    case 629:
    case 630:
    case 631: return intOf(fx.boostane.switches[tag - 628], T::typeBoostane, 0, 2);
    case 632: return flagOf(fx.boostane.sideChainOn, T::typeBoostane);
    case kSendEffectType: return intOf(fx.effectType);
    case kSendBypass: return flagOf(fx.bypass);
    case kSendOutPartition: return intOf(fx.sendFXOutPartition);
    case 638: return noteOf(fx.chorus.noteValue_speed, fx.chorus.speed, T::typeChorus);
    case 639: return noteOf(fx.flanger.noteValue_speed, fx.flanger.speed, T::typeFlanger);
    case 640: return noteOf(fx.phaser.noteValue_speed, fx.phaser.speed, T::typePhaser);
    case 641: return noteOf(fx.delay.noteValue_time, fx.delay.time, T::typeDelay);
    case kReverbMode: return intOf(fx.glarvenReverb.mode, T::typeGlarvenReverb, 0, 1);
    case 643:
        return intOf(fx.mirrinDelay.model, T::typeMirrinDelay, 0, BParFXMirrinDelay::kNumModels - 1);
    case 644: return flagOf(fx.mirrinDelay.switch1, T::typeMirrinDelay);
    case 645: return flagOf(fx.mirrinDelay.switch2, T::typeMirrinDelay);
    case 646: return flagOf(fx.mirrinDelay.switch3, T::typeMirrinDelay);
    case kMirrinLastSwitch: return flagOf(fx.mirrinDelay.switch4, T::typeMirrinDelay);
    case 648: return noteOf(fx.mirrinDelay.noteValue_time, fx.mirrinDelay.mrd_time, T::typeMirrinDelay);
    case 649: return flagOf(fx.irc.reverse, T::typeConvolution);
    case 650: return realOf(fx.irc.er_lr_XPoint, T::typeConvolution);
    case 651: return flagOf(fx.irc.bypassLatencyCompensation, T::typeConvolution);
    case 652: return flagOf(fx.irc.autoGain, T::typeConvolution);
    case 653: return flagOf(fx.irc.envActive, T::typeConvolution);
    case 654: return realOf(fx.irc.sampleRateDecFactor, T::typeConvolution);
    case 655: return intOf(fx.irc.convolutionBlockSize, T::typeConvolution, 0, EngineConfig::kMaxBlockFrames);
    case 656: return flagOf(fx.irc.preserveLengthIR, T::typeConvolution);
    default: return {};
    }
}

bool atGroupLevel(int tag) noexcept
{
    return (in(tag, 557, 614) && tag != 586) || in(tag, kReverbMode, kMirrinLastSwitch);
}
bool atInstrumentLevel(int tag) noexcept
{
    return (in(tag, 557, 632) && tag != 586 && tag != 594 && tag != 595) || in(tag, kSendEffectType, 656);
}
// Read there, but no object of the group level takes a write.
bool groupReadOnly(int tag) noexcept { return in(tag, kReverbMode, kMirrinLastSwitch); }

// Whether the effect type is one a block can be saved with and read back: the empty slot, or a
// type with a stored code that this build offers.
bool loadableType(std::int32_t type) noexcept
{
    return type == BParFX::typeNone || (BParFX::StoredCodeOfType(type) != 0 && isFxEnabled(type));
}

// A filter subtype without a fixed id is saved as none.
bool loadableSubtype(std::int32_t subtype) noexcept
{
    using F = BParFXFilter;
    return subtype == 0 || F::fixtypeToType(F::typeToFixtype(static_cast<F::eType>(subtype))) == subtype;
}

// A bus holds at most one surround panner: its input count is the bus's effect input.
bool secondBusPanner(const ep::Objects& o, std::int32_t type) noexcept
{
    if (type != BParFX::typeSurroundPanner || o.bus == nullptr)
        return false;
    for (int slot = 0; slot < BInsertBus::kNumSlots; ++slot) {
        const BParFX* other = o.bus->fxParams.Get(slot);
        if (other != nullptr && other != o.fx && other->effectType == BParFX::typeSurroundPanner)
            return true;
    }
    return false;
}

BParFX* present(BParFX* fx) noexcept { return fx != nullptr && fx->effectType != BParFX::typeNone ? fx : nullptr; }

// The slot's effect type, filter subtype (of a filter only), bypass and send output partition:
// the field in every representation, and for a missing slot the value of none (0, false, or -1
// for the partition). The existence query answers whether the value is set; a text is empty.
BParVal zeroAnswer(const EP_ValueConverter& conv, const BParFX* fx) noexcept
{
    if (conv.Rep() == BParProperties::repDisplay)
        return BParVal(EP_ValueConverter::EmptyText());
    const int tag = conv.Tag();
    const bool flag = tag == kBypass || tag == kSendBypass;
    std::int32_t value = tag == kSendOutPartition ? -1 : 0;
    if (fx == nullptr) {
        if (conv.Rep() == BParProperties::repExists)
            return BParVal(false);
    } else if (flag) {
        value = fx->bypass ? 1 : 0;
    } else if (tag == kSendOutPartition) {
        value = fx->sendFXOutPartition;
    } else if (tag != kFilterSubtype) {
        value = fx->effectType;
    } else if (fx->effectType == BParFX::typeFilter) {
        value = fx->filterType;
    }
    if (conv.Rep() == BParProperties::repExists || flag)
        return BParVal(value != 0);
    return BParVal(static_cast<int>(value));
}

BParVal rawOf(const Field& f) noexcept
{
    if (f.flag != nullptr)
        return BParVal(*f.flag);
    if (f.integer != nullptr)
        return BParVal(static_cast<int>(*f.integer));
    if (f.real != nullptr)
        return BParVal(*f.real);
    if (f.byte != nullptr)
        return BParVal(static_cast<int>(*f.byte));
    return BParVal(f.note->GetNoteValue());
}

bool isZeroPattern(int tag) noexcept
{
    return in(tag, kEffectType, kBypass) || in(tag, kSendEffectType, kSendOutPartition);
}

BParVal answer(const ep::Objects& o, const EP_ValueConverter& conv, bool typed) noexcept
{
    const int tag = conv.Tag();
    BParFX* fx = present(o.fx);
    if (isZeroPattern(tag))
        return zeroAnswer(conv, fx);
    const Field f = fx != nullptr ? fieldOf(*fx, tag, o.genericIdx) : Field{};
    if (fx == nullptr || !f.Exists() || (typed && f.type != BParFX::typeNone && fx->effectType != f.type))
        return conv.Missing();
    if (conv.Rep() == BParProperties::repExists)
        return BParVal(true);
    const BParVal raw = rawOf(f);
    // The editor polls the mark: reading it takes it.
    if (tag == kSurroundChangeMark)
        *f.flag = false;
    return ep::RawAnswer(conv, raw);
}

// Nothing stored: the frame skips the rebuild (group) or ends the bus pass without it.
void skip(ep::WriteResult& result) noexcept
{
    result.skipRebuild = true;
    result.endPass = true;
}

void store(const ep::Objects& o, const ep::WriteContext& w, bool groupLevel, ep::WriteResult& result) noexcept
{
    const int tag = w.conv.Tag();
    BParFX* fx = present(o.fx);
    const Field f = fx != nullptr ? fieldOf(*fx, tag, o.genericIdx) : Field{};
    if (fx == nullptr || !f.Exists() || tag == kSurroundChangeMark ||
        (f.type != BParFX::typeNone && fx->effectType != f.type)) {
        skip(result);
        return;
    }
    const BParVal& v = w.value;
    const std::int32_t i = v.GetI();
    switch (tag) {
    case kEffectType:
        if (!loadableType(i) || secondBusPanner(o, i))
            return;
        fx->effectType = i;
        // A filter or console EQ without a subtype becomes the filter every new filter slot starts as.
        if ((i == BParFX::typeFilter || i == BParFX::typeConsoleEQ) && fx->filterType == 0) {
            fx->effectType = BParFX::typeFilter;
            fx->filterType = kDefaultFilterSubtype;
        }
        return;
    case kFilterSubtype: {
        const std::int32_t type = fx->effectType;
        if (type != BParFX::typeFilter && type != BParFX::typeConsoleEQ) {
            skip(result);
            return;
        }
        // The subtypes the slot would keep: below 90 in a filter, up to 90 in a console EQ.
        const bool stores =
            type == BParFX::typeFilter ? i < BParFX::kConsoleEQSubtype - 1 : i < BParFX::kConsoleEQSubtype;
        if ((stores && !loadableSubtype(i)) || !BParFX::setFilterSubtype(*fx, static_cast<BParFXFilter::eType>(i)))
            skip(result);
        return;
    }
    case kSendEffectType:
        if (loadableType(i))
            fx->effectType = i;
        return;
    default: break;
    }
    if (f.flag != nullptr) {
        *f.flag = ep::FlagOf(v);
    } else if (f.real != nullptr) {
        *f.real = v.GetF();
    } else if (f.byte != nullptr) {
        if (in(i, 0, 0xFF))
            *f.byte = static_cast<std::uint8_t>(i);
    } else if (f.note != nullptr) {
        f.note->setNoteValue2(i, *f.freeValue);
    } else {
        const bool groupLimit = groupLevel && tag == kSaturationMode && !in(i, 0, 2);
        if (in(i, f.lo, f.hi) && !groupLimit) {
            *f.integer = i;
            if (tag == kSpeakerSetup)
                fx->surroundPanner.speakers.SetPreset(i);
        }
    }
}

} // namespace

namespace ep {

bool IsSelectorTag(BParTag t) noexcept
{
    const int tag = t;
    return (in(tag, kEffectType, 632) && tag != 586) || in(tag, kSendEffectType, 656);
}

bool GetGroupSelectorPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept
{
    const int tag = conv.Tag();
    if (!atGroupLevel(tag))
        return false;
    out = answer(o, conv, !groupReadOnly(tag));
    return true;
}

void SetGroupSelectorPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept
{
    const int tag = w.conv.Tag();
    if (!atGroupLevel(tag) || groupReadOnly(tag)) {
        skip(result);
        return;
    }
    store(o, w, true, result);
}

bool GetInstrumentSelectorPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept
{
    if (!atInstrumentLevel(conv.Tag()))
        return false;
    out = answer(o, conv, true);
    return true;
}

void SetInstrumentSelectorPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept
{
    if (!atInstrumentLevel(w.conv.Tag())) {
        skip(result);
        return;
    }
    store(o, w, false, result);
}

} // namespace ep
