// The filter-effect tags 25..62 and the morph-filter tags 66 and 67 of the parameter dispatchers.
// A filter tag answers only in a filter slot whose filter kind uses the value; a write stores into
// a slot of any effect type as long as its filter kind uses the value, so values wait in the block
// until the slot becomes that filter. The cutoff is shown in Hz by the kind's own law, and a typed
// cutoff goes through the slot's running filter. Writes only store (no allocation, no lock), so
// they are safe on the audio thread.

#include "Parameters/BEngineParameters.h"

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/Filter/BFilterBase.h"
#include "Engine/Filter/IDSPCore/FilterDJ.h"
#include "Engine/Filter/IDSPCore/FilterDaft.h"
#include "Engine/Filter/IDSPCore/FilterLadder.h"
#include "Engine/Filter/IDSPCore/FilterMultiSV.h"
#include "Engine/Filter/IDSPCore/FilterSV.h"

#include <cstdint>
#include <cstdio>

namespace {

namespace TFX = OV::TESSORAFX;

constexpr std::int32_t kCutoff = 25;
constexpr std::int32_t kMorph = 66;
constexpr std::int32_t kMorphAmount = 67;

bool in(std::int32_t v, std::int32_t lo, std::int32_t hi) noexcept { return v >= lo && v <= hi; }

bool isMorphTag(std::int32_t tag) noexcept { return tag == kMorph || tag == kMorphAmount; }

// Whether the filter kind uses the value of a filter tag; false for tags that are not filter tags.
bool kindUses(std::int32_t tag, std::int32_t kind) noexcept {
    switch (tag) {
    case 25:
    case 26:
        return in(kind, 2, 83);
    case 27:
        return in(kind, 22, 33) || kind == 62 || kind == 63;
    case 29: case 30: case 31: case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39:
        return kind == 19;
    case 42:
        return in(kind, 57, 59);
    case 45: case 46: case 47:
        return kind == 66 || kind == 67;
    case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 57: case 58:
        return in(kind, 86, 88); // every EQ holds all three bands
    case 61: case 62:
        return kind == 82;
    default:
        return false;
    }
}

// Tags 25..62 that some filter kind uses.
bool isFilterBlockTag(std::int32_t tag) noexcept {
    for (std::int32_t kind : {2, 19, 22, 57, 66, 82, 86})
        if (kindUses(tag, kind))
            return true;
    return false;
}

float* filterField(BParFXFilter& f, std::int32_t tag) noexcept {
    switch (tag) {
    case 25: return &f.cutoff;
    case 26: return &f.resonance;
    case 27: return &f.filter_ingain;
    case 29: return &f.filter_shiftB;
    case 30: return &f.filter_shiftC;
    case 31: return &f.filter_resB;
    case 32: return &f.filter_resC;
    case 33: return &f.filter_typeA;
    case 34: return &f.filter_typeB;
    case 35: return &f.filter_typeC;
    case 36: return &f.filter_bypA;
    case 37: return &f.filter_bypB;
    case 38: return &f.filter_bypC;
    case 39: return &f.filter_gain;
    case 42: return &f.multi_svf_bw;
    case 45: return &f.talk;
    case 46: return &f.sharp;
    case 47: return &f.frm_size;
    case 50: return &f.freq1;
    case 51: return &f.bw1;
    case 52: return &f.gain1;
    case 53: return &f.freq2;
    case 54: return &f.bw2;
    case 55: return &f.gain2;
    case 56: return &f.freq3;
    case 57: return &f.bw3;
    case 58: return &f.gain3;
    case 61: return &f.cutoffLP;
    case 62: return &f.cutoffHP;
    default: return nullptr;
    }
}

float* morphField(BParFXDYX& m, std::int32_t tag) noexcept { return tag == kMorph ? &m.morph : &m.dry; }

// A frequency as the cutoff control shows it. Unlike the general real display this compares the
// value itself, so a negative frequency prints with two decimals.
void printFrequency(char* text, float hz) {
    const double v = hz;
    if (v >= 1000.0)
        std::snprintf(text, EP_ValueConverter::kBufSize, "%5.1fk", v / 1000.0);
    else if (v >= 1.0)
        std::snprintf(text, EP_ValueConverter::kBufSize, "%5.1f", v);
    else
        std::snprintf(text, EP_ValueConverter::kBufSize, "%5.2f", v);
}

// The running filter of a container: present, a filter effect, of a kind 2..83.
const BFilterBase* filterIn(const BSoundObjContainer& container) noexcept {
    const auto* filter = dynamic_cast<const BFilterBase*>(container.GetActive());
    if (filter == nullptr || filter->GetEffectType() != BParFX::typeFilter || !in(static_cast<std::int32_t>(filter->GetFilterType()), 2, 83))
        return nullptr;
    return filter;
}

bool validSlot(int slot, int count) noexcept { return slot >= 0 && slot < count; }

// The running filter of the slot the dispatchers' objects name.
const BFilterBase* runningFilter(const ep::Objects& o) noexcept {
    const int slot = o.objectIdx;
    if (o.outputChannel >= 0) {
        BBank* bank = o.engine != nullptr ? o.engine->GetBank() : nullptr;
        if (bank == nullptr || !validSlot(slot, BOutputConfiguration::kNumFXSlots))
            return nullptr;
        return filterIn(bank->outputConfiguration.partitions[o.outputChannel].templateObjects[slot]);
    }
    if (o.group != nullptr)
        return validSlot(slot, BGroup::kNumFX) ? filterIn(o.group->fxTemplates[slot]) : nullptr;
    if (o.bus != nullptr)
        return validSlot(slot, BInsertBus::kNumSlots) ? filterIn(o.bus->templateObjects[slot]) : nullptr;
    return nullptr;
}

// The cutoff text of a filter slot, by the law of its kind.
void cutoffText(const ep::Objects& o, const BParFX& fx, char* text) {
    const std::int32_t kind = fx.filterType;
    const float u = fx.filter.cutoff;
    float hz = 0.0f;
    bool shown = true;
    if (in(kind, 22, 33))
        hz = TFX::FilterLadder::UnityToNat(TFX::FilterLadder::kCutoff, u);
    else if (in(kind, 36, 37))
        hz = TFX::FilterSV1::UnityToNat(TFX::FilterSV1::kCutoff, u);
    else if (in(kind, 40, 42))
        hz = TFX::FilterSV2::UnityToNat(TFX::FilterSV2::kCutoff, u);
    else if (in(kind, 45, 48))
        hz = TFX::FilterSV4::UnityToNat(TFX::FilterSV4::kCutoff, u);
    else if (in(kind, 51, 54))
        hz = TFX::FilterSV6::UnityToNat(TFX::FilterSV6::kCutoff, u);
    else if (in(kind, 57, 59))
        hz = TFX::FilterMultiSV::UnityToNat(TFX::FilterMultiSV::kCutoff, u);
    else if (in(kind, 62, 63))
        hz = TFX::FilterDaft::UnityToNat(TFX::FilterDaft::kCutoff, u);
    else if (in(kind, 70, 78))
        hz = TFX::FilterDJ::UnityToNat(TFX::FilterDJ::kCutoff, u);
    else if (kind == 66 || kind == 67 || kind == 82)
        shown = false; // the formants and the simple LP/HP show their own cutoffs
    else if (in(kind, 13, 15))
        hz = 100.0f * u; // phaser and vowels: a percentage
    else if (const BFilterBase* filter = runningFilter(o))
        hz = filter->GetCutoffFreq();
    else
        shown = false;
    if (shown)
        printFrequency(text, hz);
    else
        std::snprintf(text, EP_ValueConverter::kBufSize, "%5.2f", 0.0);
}

// Bus number of the generic index's low 16 bits as the frame decodes it: 1 (also -1 and 0), 3..18
// or 20; 0 for none.
int busNumberOf(int genericIdx) noexcept {
    const int g = static_cast<std::int16_t>(genericIdx & 0xFFFF);
    if (in(g, -1, 1))
        return BProgram::kMainBusNumber;
    if (in(g, 3, 18) || g == BProgram::kMasterFXBusNumber)
        return g;
    return 0;
}

} // namespace

float BEngine::IO_SetFilterCutoffHz(int programIndex, int groupIndex, int bus, int slot, int genericIndex,
                                    const char* text) {
    ep::Objects o;
    o.engine = this;
    o.programIdx = programIndex;
    o.groupIdx = groupIndex;
    o.objectIdx = slot;
    o.genericIdx = genericIndex;
    if (programIndex >= kFirstOutputChannelProgram) {
        const int channel = programIndex - kFirstOutputChannelProgram;
        if (!in(channel, 0, BOutputConfiguration::kMaxPartitions - 1))
            return 0.0f;
        o.outputChannel = channel;
    } else {
        BProgram* program = GetProgram(programIndex);
        if (program == nullptr)
            return 0.0f;
        if (groupIndex >= 0) {
            o.group = program->GetGroup(groupIndex);
        } else {
            const int number = busNumberOf(genericIndex);
            o.bus = in(number, 3, 18) ? program->GetInsertBus(bus) : program->GetBusByNumber(number);
        }
    }
    const BFilterBase* filter = runningFilter(o);
    return filter != nullptr ? filter->GetCuttofDisplay2Unity(text) : 0.0f;
}

namespace ep {

bool IsFilterTag(BParTag tag) noexcept { return isFilterBlockTag(tag) || isMorphTag(tag); }

bool GetFilterPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    const std::int32_t tag = conv.Tag();
    if (isMorphTag(tag)) {
        // The morph filter has no instrument-level slots.
        if (o.group == nullptr)
            return false;
        out = o.fx != nullptr && o.fx->effectType == BParFX::typeMorphFilter ? conv.Answer(*morphField(o.fx->dyx, tag))
                                                                             : conv.Missing();
        return true;
    }
    if (!isFilterBlockTag(tag))
        return false;
    BParFX* fx = o.fx;
    if (fx == nullptr || fx->effectType != BParFX::typeFilter || !kindUses(tag, fx->filterType)) {
        out = conv.Missing();
        return true;
    }
    if (tag == kCutoff && conv.Rep() == BParProperties::repDisplay) {
        char* text = EP_ValueConverter::dBuf();
        cutoffText(o, *fx, text);
        out = BParVal(text);
        return true;
    }
    out = conv.Answer(*filterField(fx->filter, tag));
    return true;
}

void SetFilterPar(const Objects& o, const WriteContext& w, WriteResult&) noexcept {
    const std::int32_t tag = w.conv.Tag();
    BParFX* fx = o.fx;
    if (fx == nullptr)
        return;
    if (isMorphTag(tag)) {
        if (o.group != nullptr)
            *morphField(fx->dyx, tag) = w.conv.SetUni(w.value, nullptr);
        return;
    }
    if (!kindUses(tag, fx->filterType))
        return;
    float* field = filterField(fx->filter, tag);
    if (tag == kCutoff && w.conv.Rep() == BParProperties::repDisplay) {
        const char* text = w.value.GetS();
        const float u = o.engine != nullptr ? o.engine->IO_SetFilterCutoffHz(o.programIdx, o.groupIdx,
                                                                             o.busNumber - 3, o.objectIdx,
                                                                             o.genericIdx, text)
                                            : 0.0f;
        // 0 also means "no running filter": only a typed zero or negative frequency stores it.
        if (u != 0.0f || (text != nullptr && (text[0] == '0' || text[0] == '-')))
            *field = u;
        return;
    }
    *field = w.conv.SetUni(w.value, nullptr);
}

} // namespace ep
