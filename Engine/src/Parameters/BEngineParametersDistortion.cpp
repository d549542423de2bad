// The knob tags of six effects in the parameter dispatchers: distortion (70, 71), rotator (81..86),
// cabinet (152..155), lo-fi (158..161), stereo modeller (164, 165) and saturation (168). Each tag
// is one float of its effect's sub-block in the effect slot the frame found. A read answers only
// for a slot of the tag's own effect type; a write stores into the slot whatever its type, so a
// value written to a slot of another type waits there until the slot takes that type. Writes
// only store a float (no allocation, no lock), so they are safe on the audio thread.

#include "Parameters/BEngineParameters.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BSoundObj.h"
#include "Engine/Effect/BEffectLoFi.h"

namespace {

constexpr int kDrive = 70;
constexpr int kDamping = 71;
constexpr int kRotatorSpeed = 81;
constexpr int kRotatorBalance = 82;
constexpr int kRotatorTrebleAccel = 83;
constexpr int kRotatorBassAccel = 84;
constexpr int kRotatorDistance = 85;
constexpr int kRotatorWet = 86;
constexpr int kCabinetSize = 152;
constexpr int kCabinetAir = 153;
constexpr int kCabinetTreble = 154;
constexpr int kCabinetBass = 155;
constexpr int kBits = 158;
constexpr int kSampleRate = 159;
constexpr int kNoiseLevel = 160;
constexpr int kNoiseColour = 161;
constexpr int kSpread = 164;
constexpr int kStereoPan = 165;
constexpr int kShape = 168;

// A natural bit depth above this, written at the group level, is stored as 0.
constexpr float kGroupBitsLimit = 15.0f;

// The effect type a tag belongs to; typeNone for the tags of other families.
BParFX::EffectType effectTypeOf(int tag) noexcept {
    switch (tag) {
    case kDrive:
    case kDamping: return BParFX::typeDistortion;
    case kRotatorSpeed:
    case kRotatorBalance:
    case kRotatorTrebleAccel:
    case kRotatorBassAccel:
    case kRotatorDistance:
    case kRotatorWet: return BParFX::typeRotator;
    case kCabinetSize:
    case kCabinetAir:
    case kCabinetTreble:
    case kCabinetBass: return BParFX::typeCabinet;
    case kBits:
    case kSampleRate:
    case kNoiseLevel:
    case kNoiseColour: return BParFX::typeLoFi;
    case kSpread:
    case kStereoPan: return BParFX::typeStereoModeller;
    case kShape: return BParFX::typeSaturation;
    default: return BParFX::typeNone;
    }
}

// The tag's float in the block's sub-block of the tag's effect; every tag of effectTypeOf has one.
float& fieldOf(BParFX& fx, int tag) noexcept {
    switch (tag) {
    case kDrive: return fx.distortion.drive;
    case kDamping: return fx.distortion.damping;
    case kRotatorSpeed: return fx.rotator.rt_speed;
    case kRotatorBalance: return fx.rotator.rt_balance;
    case kRotatorTrebleAccel: return fx.rotator.rt_accel_hi;
    case kRotatorBassAccel: return fx.rotator.rt_accel_lo;
    case kRotatorDistance: return fx.rotator.rt_distance;
    case kRotatorWet: return fx.rotator.rt_mix;
    case kCabinetSize: return fx.cabinet.cb_size;
    case kCabinetAir: return fx.cabinet.cb_air;
    case kCabinetTreble: return fx.cabinet.cb_treble;
    case kCabinetBass: return fx.cabinet.cb_bass;
    case kBits: return fx.lofi.bits;
    case kSampleRate: return fx.lofi.downSample;
    case kNoiseLevel: return fx.lofi.noiseLevel;
    case kNoiseColour: return fx.lofi.noiseColor;
    case kSpread: return fx.stereoSpread.stereo;
    case kStereoPan: return fx.stereoSpread.stereo_pan;
    default: return fx.shaper.shape;
    }
}

// The lo-fi rate conversions scale by the engine's rate, which they find in this process-wide
// value rather than in an engine of their own.
void storeConversionRate(const ep::Objects& o) noexcept {
    if (o.engine != nullptr)
        BEffectLoFi::tmpSampleRate.store(o.engine->sampleRate, std::memory_order_relaxed);
}

// The drums and enhanced shaper modes drive the effect with (shape + 1) / 2; a group's panel
// shows that amount.
bool showsShiftedAmount(const BParFX& fx) noexcept { return fx.shaper.type == 1 || fx.shaper.type == 2; }

} // namespace

namespace ep {

bool IsDistortionTag(BParTag tag) noexcept { return effectTypeOf(tag) != BParFX::typeNone; }

bool GetDistortionPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    const int tag = conv.Tag();
    const BParFX* fx = o.fx;
    if (fx == nullptr || fx->effectType != effectTypeOf(tag)) {
        out = conv.Missing();
        return true;
    }
    if (conv.Rep() == BParProperties::repExists) {
        out = BParVal(true);
        return true;
    }
    if (tag == kSampleRate)
        storeConversionRate(o);
    const bool groupLevel = o.group != nullptr;
    if (tag == kShape && groupLevel && conv.Rep() == BParProperties::repDisplay && showsShiftedAmount(*fx)) {
        char* text = EP_ValueConverter::dBuf();
        BSoundObj::NatToDisplay_Percent((fx->shaper.shape + 1.0f) * 0.5f, text);
        out = BParVal(text);
        return true;
    }
    out = conv.Answer(fieldOf(*o.fx, tag));
    return true;
}

void SetDistortionPar(const Objects& o, const WriteContext& w, WriteResult&) noexcept {
    if (o.fx == nullptr)
        return;
    const int tag = w.conv.Tag();
    // A text typed before any read has stored a rate would convert with a stand-in rate; the
    // engine's own is the one the text means.
    if (tag == kSampleRate && w.conv.Rep() == BParProperties::repDisplay &&
        BEffectLoFi::tmpSampleRate.load(std::memory_order_relaxed) == 0.0f)
        storeConversionRate(o);
    float v = w.conv.SetUni(w.value, nullptr);
    if (tag == kBits && o.group != nullptr && v > kGroupBitsLimit)
        v = 0.0f;
    fieldOf(*o.fx, tag) = v;
}

} // namespace ep
