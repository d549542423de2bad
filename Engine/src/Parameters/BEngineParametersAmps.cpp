// The knob tags of the amplifier and pedal models (74..78, 89..92, 95..100, 103..110, 113..119,
// 122..129, 132..138, 141..146, 149), at both levels. Each tag names one float of its model's
// sub-block; the sub-blocks of all nine models sit side by side in every effect slot. A read
// answers only for a slot of the tag's own model; a write stores into whatever slot is addressed,
// so a value written to a slot of another model lies dormant until the slot holds the tag's model.
// Writes only store a float (no allocation, no lock), so they are safe on the audio thread.

#include "Parameters/BEngineParameters.h"

#include "Engine/Parameters/BParFX.h"

#include <cstdint>

namespace {

using FieldOf = float& (*)(BParFX&) noexcept;

template <auto SubBlock, auto Knob>
float& knob(BParFX& fx) noexcept {
    return (fx.*SubBlock).*Knob;
}

struct AmpTag {
    std::int32_t tag;
    std::int32_t effectType;
    FieldOf field;
};

constexpr AmpTag kAmpTags[] = {
    {74, BParFX::typeShrevik, knob<&BParFX::shrevik, &BParFXShrevik::shr_tone>},
    {75, BParFX::typeShrevik, knob<&BParFX::shrevik, &BParFXShrevik::shr_drive>},
    {76, BParFX::typeShrevik, knob<&BParFX::shrevik, &BParFXShrevik::shr_bass>},
    {77, BParFX::typeShrevik, knob<&BParFX::shrevik, &BParFXShrevik::shr_bright>},
    {78, BParFX::typeShrevik, knob<&BParFX::shrevik, &BParFXShrevik::shr_clean>},
    {89, BParFX::typeStrumel, knob<&BParFX::strumel, &BParFXStrumel::sm_volume>},
    {90, BParFX::typeStrumel, knob<&BParFX::strumel, &BParFXStrumel::sm_treble>},
    {91, BParFX::typeStrumel, knob<&BParFX::strumel, &BParFXStrumel::sm_mid>},
    {92, BParFX::typeStrumel, knob<&BParFX::strumel, &BParFXStrumel::sm_bass>},
    {95, BParFX::typeHarrik, knob<&BParFX::harrik, &BParFXHarrik::hk_prevolume>},
    {96, BParFX::typeHarrik, knob<&BParFX::harrik, &BParFXHarrik::hk_master>},
    {97, BParFX::typeHarrik, knob<&BParFX::harrik, &BParFXHarrik::hk_presence>},
    {98, BParFX::typeHarrik, knob<&BParFX::harrik, &BParFXHarrik::hk_treble>},
    {99, BParFX::typeHarrik, knob<&BParFX::harrik, &BParFXHarrik::hk_mid>},
    {100, BParFX::typeHarrik, knob<&BParFX::harrik, &BParFXHarrik::hk_bass>},
    {103, BParFX::typeTolmar, knob<&BParFX::tolmar, &BParFXTolmar::tl_pregainrhythm>},
    {104, BParFX::typeTolmar, knob<&BParFX::tolmar, &BParFXTolmar::tl_pregainlead>},
    {105, BParFX::typeTolmar, knob<&BParFX::tolmar, &BParFXTolmar::tl_bass>},
    {106, BParFX::typeTolmar, knob<&BParFX::tolmar, &BParFXTolmar::tl_mid>},
    {107, BParFX::typeTolmar, knob<&BParFX::tolmar, &BParFXTolmar::tl_treble>},
    {108, BParFX::typeTolmar, knob<&BParFX::tolmar, &BParFXTolmar::tl_postgain>},
    {109, BParFX::typeTolmar, knob<&BParFX::tolmar, &BParFXTolmar::tl_resonance>},
    {110, BParFX::typeTolmar, knob<&BParFX::tolmar, &BParFXTolmar::tl_presence>},
    {113, BParFX::typeCubrel, knob<&BParFX::cubrel, &BParFXCubrel::cu_normalvolume>},
    {114, BParFX::typeCubrel, knob<&BParFX::cubrel, &BParFXCubrel::cu_brilliantvolume>},
    {115, BParFX::typeCubrel, knob<&BParFX::cubrel, &BParFXCubrel::cu_bass>},
    {116, BParFX::typeCubrel, knob<&BParFX::cubrel, &BParFXCubrel::cu_treble>},
    {117, BParFX::typeCubrel, knob<&BParFX::cubrel, &BParFXCubrel::cu_tonecut>},
    {118, BParFX::typeCubrel, knob<&BParFX::cubrel, &BParFXCubrel::cu_tremolospeed>},
    {119, BParFX::typeCubrel, knob<&BParFX::cubrel, &BParFXCubrel::cu_tremolodepth>},
    {122, BParFX::typeFerrox, knob<&BParFX::ferrox, &BParFXFerrox::fe_prenormal>},
    {123, BParFX::typeFerrox, knob<&BParFX::ferrox, &BParFXFerrox::fe_preoverdrive>},
    {124, BParFX::typeFerrox, knob<&BParFX::ferrox, &BParFXFerrox::fe_master>},
    {125, BParFX::typeFerrox, knob<&BParFX::ferrox, &BParFXFerrox::fe_presence>},
    {126, BParFX::typeFerrox, knob<&BParFX::ferrox, &BParFXFerrox::fe_depth>},
    {127, BParFX::typeFerrox, knob<&BParFX::ferrox, &BParFXFerrox::fe_treble>},
    {128, BParFX::typeFerrox, knob<&BParFX::ferrox, &BParFXFerrox::fe_mid>},
    {129, BParFX::typeFerrox, knob<&BParFX::ferrox, &BParFXFerrox::fe_bass>},
    {132, BParFX::typeLynsk, knob<&BParFX::lynsk, &BParFXLynsk::ly_volume>},
    {133, BParFX::typeLynsk, knob<&BParFX::lynsk, &BParFXLynsk::ly_distortion>},
    {134, BParFX::typeLynsk, knob<&BParFX::lynsk, &BParFXLynsk::ly_filter>},
    {135, BParFX::typeLynsk, knob<&BParFX::lynsk, &BParFXLynsk::ly_bass>},
    {136, BParFX::typeLynsk, knob<&BParFX::lynsk, &BParFXLynsk::ly_balls>},
    {137, BParFX::typeLynsk, knob<&BParFX::lynsk, &BParFXLynsk::ly_treble>},
    {138, BParFX::typeLynsk, knob<&BParFX::lynsk, &BParFXLynsk::ly_tone>},
    {141, BParFX::typeBrennik, knob<&BParFX::brennik, &BParFXBrennik::bk_volume>},
    {142, BParFX::typeBrennik, knob<&BParFX::brennik, &BParFXBrennik::bk_tone>},
    {143, BParFX::typeBrennik, knob<&BParFX::brennik, &BParFXBrennik::bk_drive>},
    {144, BParFX::typeBrennik, knob<&BParFX::brennik, &BParFXBrennik::bk_bass>},
    {145, BParFX::typeBrennik, knob<&BParFX::brennik, &BParFXBrennik::bk_mid>},
    {146, BParFX::typeBrennik, knob<&BParFX::brennik, &BParFXBrennik::bk_treble>},
    {149, BParFX::typeYowlet, knob<&BParFX::yowlet, &BParFXYowlet::yw_pedal>},
};

constexpr std::int32_t kFirstAmpTag = 74;
constexpr std::int32_t kLastAmpTag = 149;

// The entry of a tag; null for the tags between the runs, which have no property entry.
const AmpTag* ampTagOf(BParTag tag) noexcept {
    if (tag < kFirstAmpTag || tag > kLastAmpTag)
        return nullptr;
    for (const AmpTag& entry : kAmpTags)
        if (entry.tag == tag)
            return &entry;
    return nullptr;
}

} // namespace

namespace ep {

bool IsAmpTag(BParTag tag) noexcept { return ampTagOf(tag) != nullptr; }

bool GetAmpPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    const AmpTag* entry = ampTagOf(conv.Tag());
    if (entry == nullptr)
        return false;
    if (o.fx == nullptr || o.fx->effectType != entry->effectType)
        out = conv.Missing();
    else
        out = conv.Answer(entry->field(*o.fx));
    return true;
}

void SetAmpPar(const Objects& o, const WriteContext& w, WriteResult&) noexcept {
    const AmpTag* entry = ampTagOf(w.conv.Tag());
    // An output channel's slots exist whether or not they hold an effect; an empty one is no block.
    if (entry == nullptr || o.fx == nullptr || o.fx->effectType == BParFX::typeNone)
        return;
    entry->field(*o.fx) = w.conv.SetUni(w.value, nullptr);
}

} // namespace ep
