// The send-levels effect's tags (287..321) and the send slots' on, return, dry and load tags
// (326..330) of the parameter dispatchers. Send levels address the group's effect slot or, at the
// instrument level, the bus slot; 326..330 the send-or-bus slot the frame found (the send slot
// unless the generic index names a bus). Reads answer a send level only from a send-levels effect
// and the side-chain level of tag 321 only from the bus compressor; writes store whatever the
// slot holds. The bus send levels 296..303 also mark the block so the next bus rebuild takes the
// new levels without a ramp.

#include "Parameters/BEngineParameters.h"

#include "Engine/Parameters/BParFX.h"

#include <algorithm>

namespace {

constexpr int kFirstSend = 287;
constexpr int kLastSend = 294;
constexpr int kSendReverb = 295;
constexpr int kFirstRampless = 296;
constexpr int kLastRampless = 303;
constexpr int kFirstBusSideChain = 304;
constexpr int kLastBusSideChain = 319;
constexpr int kProgramSideChain = 320;
constexpr int kBusCompSideChain = 321;
constexpr int kOn = 326;
constexpr int kReturn24 = 327;
constexpr int kReturn12 = 328;
constexpr int kDry = 329;
constexpr int kLoad = 330;

constexpr float kTopOfReturn12 = 4.0f; // +12 dB

bool in(int v, int lo, int hi) noexcept { return v >= lo && v <= hi; }

// The float a send-levels or bus-compressor tag names, with the effect type a read needs; no
// value for the tags the level does not handle.
ep::EffectFloat levelOf(BParFX& fx, int tag, bool groupLevel) noexcept {
    float* levels = fx.sendLevels.levels;
    constexpr std::int32_t sends = BParFX::typeSendLevels;
    if (in(tag, kFirstSend, kLastSend))
        return {sends, &levels[tag - kFirstSend]};
    if (in(tag, kFirstRampless, kLastRampless))
        return {sends, &levels[tag - kFirstRampless]};
    if (tag == kProgramSideChain)
        return {sends, &levels[BParFXSendLevels::kNumLevels - 1]};
    if (tag == kBusCompSideChain)
        return {BParFX::typeBusComp, &fx.busComp.extraValue};
    if (!groupLevel)
        return {};
    if (tag == kSendReverb)
        return {sends, &levels[1]};
    if (in(tag, kFirstBusSideChain, kLastBusSideChain))
        return {sends, &levels[BParFXSendLevels::kNumSends + tag - kFirstBusSideChain]};
    return {};
}

// Whether the level has a case for a send-level tag: the bus side-chain levels and the send
// reverb pair exist at the group level only.
bool handlesLevel(int tag, bool groupLevel) noexcept {
    return groupLevel || !(tag == kSendReverb || in(tag, kFirstBusSideChain, kLastBusSideChain));
}

bool readLevel(const ep::Objects& o, const EP_ValueConverter& conv, bool groupLevel, BParVal& out) noexcept {
    if (!handlesLevel(conv.Tag(), groupLevel))
        return false;
    if (o.fx == nullptr) {
        out = conv.Missing();
        return true;
    }
    const ep::EffectFloat field = levelOf(*o.fx, conv.Tag(), groupLevel);
    if (field.value == nullptr)
        return false;
    const float* value = ep::OwnTypeValue(*o.fx, field);
    if (value == nullptr)
        out = conv.Missing();
    else if (conv.Rep() == BParProperties::repExists)
        out = BParVal(true);
    else
        out = conv.Answer(*value);
    return true;
}

void writeLevel(const ep::Objects& o, const ep::WriteContext& w, bool groupLevel, ep::WriteResult& result) noexcept {
    if (!handlesLevel(w.conv.Tag(), groupLevel))
        return;
    if (o.fx == nullptr) {
        result.endPass = true;
        return;
    }
    const int tag = w.conv.Tag();
    const ep::EffectFloat field = levelOf(*o.fx, tag, groupLevel);
    if (field.value == nullptr)
        return;
    const float v = w.conv.SetUni(w.value, nullptr);
    *field.value = v;
    if (tag == kSendReverb)
        o.fx->sendLevels.levels[0] = v;
    if (in(tag, kFirstRampless, kLastRampless))
        o.fx->noRamp = true;
}

} // namespace

namespace ep {

bool IsSendTag(BParTag tag) noexcept { return in(tag, kFirstSend, kBusCompSideChain) || in(tag, kOn, kLoad); }

bool GetGroupSendPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    if (in(conv.Tag(), kOn, kDry))
        return false; // the send slots' values have no group level
    if (conv.Tag() == kLoad) {
        // A group slot shows no load; asked for a text, it answers an empty one.
        out = conv.Rep() == BParProperties::repDisplay ? BParVal(EP_ValueConverter::EmptyText()) : BParVal(-1.0f);
        return true;
    }
    return readLevel(o, conv, true, out);
}

void SetGroupSendPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    if (!in(w.conv.Tag(), kOn, kLoad))
        writeLevel(o, w, true, result);
}

bool GetInstrumentSendPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    const int tag = conv.Tag();
    if (!in(tag, kOn, kLoad))
        return readLevel(o, conv, false, out);
    if (tag == kOn) {
        // An empty slot counts as on; the answer is the bool, and an empty text when a text is
        // asked for.
        out = conv.Rep() == BParProperties::repDisplay ? BParVal(EP_ValueConverter::EmptyText())
                                                       : BParVal(o.fx == nullptr || !o.fx->bypass);
        return true;
    }
    if (o.fx == nullptr) {
        out = conv.Missing();
        return true;
    }
    if (conv.Rep() == BParProperties::repExists) {
        out = BParVal(true);
        return true;
    }
    switch (tag) {
    case kReturn24: out = conv.Answer(o.fx->outputLevel); break;
    case kReturn12: out = conv.Answer(std::min(o.fx->outputLevel, kTopOfReturn12)); break;
    case kDry: out = conv.Answer(o.fx->dryOutputLevel); break;
    default: out = conv.Answer(o.fx->shownLoad); break;
    }
    return true;
}

void SetInstrumentSendPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    const int tag = w.conv.Tag();
    if (!in(tag, kOn, kLoad)) {
        writeLevel(o, w, false, result);
        return;
    }
    if (o.fx == nullptr || tag == kLoad) {
        result.endPass = true;
        return;
    }
    switch (tag) {
    case kOn: o.fx->bypass = !FlagOf(w.value); break;
    case kReturn24:
    case kReturn12: o.fx->outputLevel = w.conv.SetUni(w.value, nullptr); break;
    default: o.fx->dryOutputLevel = w.conv.SetUni(w.value, nullptr); break;
    }
}

} // namespace ep
