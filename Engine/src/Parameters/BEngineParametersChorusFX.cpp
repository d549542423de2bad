// The Core DSP knobs (275..284) and the chorus (333..335), flanger (338..342), phaser (345..348)
// and gainer (351, 352) tags of the parameter dispatchers, at the instrument level only: the knobs
// on the bus slot, the rest on the send-or-bus slot. Reads and writes need the tag's own effect
// type; the three speeds go through their note values.

#include "Parameters/BEngineParameters.h"

#include "Engine/Parameters/BParFX.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kChorusSpeed = 334;
constexpr int kFlangerSpeed = 339;
constexpr int kPhaserSpeed = 346;
constexpr int kGain12 = 352;
constexpr float kTopOfGain12 = 4.0f; // +12 dB

ep::EffectFloat fieldOf(BParFX& fx, int tag) noexcept {
    if (tag >= 275 && tag <= 284)
        return {BParFX::typeCoreCell, &fx.coreCell.coredsp_knob[tag - 275]};
    constexpr std::int32_t chorus = BParFX::typeChorus, flanger = BParFX::typeFlanger, phaser = BParFX::typePhaser;
    switch (tag) {
    case 333: return {chorus, &fx.chorus.depth};
    case 334: return {chorus, &fx.chorus.speed};
    case 335: return {chorus, &fx.chorus.phase};
    case 338: return {flanger, &fx.flanger.depth};
    case 339: return {flanger, &fx.flanger.speed};
    case 340: return {flanger, &fx.flanger.phase};
    case 341: return {flanger, &fx.flanger.feedback};
    case 342: return {flanger, &fx.flanger.color};
    case 345: return {phaser, &fx.phaser.depth};
    case 346: return {phaser, &fx.phaser.speed};
    case 347: return {phaser, &fx.phaser.phase};
    case 348: return {phaser, &fx.phaser.feedback};
    case 351:
    case 352: return {BParFX::typeGainer, &fx.gainer.gain};
    default: return {};
    }
}

// The note value of a speed tag; null for the others.
const BNoteValue* noteValueOf(BParFX& fx, int tag) noexcept {
    switch (tag) {
    case kChorusSpeed: return &fx.chorus.noteValue_speed;
    case kFlangerSpeed: return &fx.flanger.noteValue_speed;
    case kPhaserSpeed: return &fx.phaser.noteValue_speed;
    default: return nullptr;
    }
}

} // namespace

namespace ep {

bool IsChorusFXTag(BParTag tag) noexcept {
    return (tag >= 275 && tag <= 284) || (tag >= 333 && tag <= 335) || (tag >= 338 && tag <= 342) ||
           (tag >= 345 && tag <= 348) || tag == 351 || tag == kGain12;
}

bool GetChorusFXPar(const Objects& o, const EP_ValueConverter& conv, BParVal& out) noexcept {
    if (o.fx == nullptr) {
        out = conv.Missing();
        return true;
    }
    const float* value = OwnTypeValue(*o.fx, fieldOf(*o.fx, conv.Tag()));
    if (value != nullptr && conv.Tag() == kGain12) {
        const float shown = std::min(*value, kTopOfGain12);
        out = OwnTypeAnswer(conv, &shown);
    } else {
        out = OwnTypeAnswer(conv, value, noteValueOf(*o.fx, conv.Tag()));
    }
    return true;
}

void SetChorusFXPar(const Objects& o, const WriteContext& w, WriteResult& result) noexcept {
    if (o.fx == nullptr)
        result.endPass = true;
    else
        StoreOwnType(w, OwnTypeValue(*o.fx, fieldOf(*o.fx, w.conv.Tag())), noteValueOf(*o.fx, w.conv.Tag()), result);
}

} // namespace ep
