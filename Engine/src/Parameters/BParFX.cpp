/*
 * Holds the type-independent logic of an effect slot: defaults, identity codes, filter subtype
 * changes, modulation target checks and load metering. effectType decides which of the stored
 * parameter blocks counts, and filterType refines it for filters, so most methods branch on that
 * pair. The load methods keep a running average that starts from the idle value set by
 * ResetParameters.
 */
#include "Engine/Parameters/BParFX.h"

#include "Engine/Parameters/BParProperties.h"
#include "Engine/Effect/BEffectBase.h"

#include <algorithm>
#include <iterator>

namespace {

// Tags whose property defaults seed the type-specific values.
constexpr std::int32_t kTagOutputGain = 21;
constexpr std::int32_t kTagSendDryLevel = 329;
constexpr std::int32_t kTagDrive = 70;
constexpr std::int32_t kTagDamping = 71;
constexpr std::int32_t kTagBits = 158;
constexpr std::int32_t kTagDownSample = 159;
constexpr std::int32_t kTagNoiseLevel = 160;
constexpr std::int32_t kTagNoiseColor = 161;

} // namespace

void BParFX::ResetParameters() {
    // Must run first: the lofi, distortion and side-chain values set further down live in these
    // structs and would otherwise be overwritten.
    ResetParameterStructs();
    effectType = typeNone;
    filterType = 0;
    bypass = false;
    outputLevel = BParProperties::GetDefaultValue(kTagOutputGain);
    dryOutputLevel = BParProperties::GetDefaultValue(kTagSendDryLevel);
    morphMapId = -1;
    // -1 is the idle level, the value RecordIdleBlock settles at, since -1 * 0.95 - 0.05 is -1
    // again.
    currentLoad = -1.0f;
    shownLoad = -1.0f;
    smoothedLoad = -1.0f;
    version = kStructVersion;
    lofi.bits = BParProperties::GetDefaultValue(kTagBits);
    lofi.downSample = BParProperties::GetDefaultValue(kTagDownSample);
    lofi.noiseLevel = BParProperties::GetDefaultValue(kTagNoiseLevel);
    lofi.noiseColor = BParProperties::GetDefaultValue(kTagNoiseColor);
    distortion.drive = BParProperties::GetDefaultValue(kTagDrive);
    distortion.damping = BParProperties::GetDefaultValue(kTagDamping);
    fbComp.sideChainOn = false;
    busComp.sideChainOn = false;
    hilbertLimiter.sideChainOn = false;
    boostane.sideChainOn = false;
    irc.irFile = BFileName{};
}

std::int32_t BParFX::ClassIdFor(std::int32_t type, std::int32_t filter) noexcept {
    return BEffectBase::MakeClassId(type, filter);
}

std::int32_t BParFX::GetClassId() const noexcept { return ClassIdFor(effectType, filterType); }

std::int32_t BParFX::GetObjectCode() const noexcept {
    if (effectType == typeNone)
        return -1;
    // Packs 4 above bit 16, the effect type in bits 8 to 15 and the filter type in the low byte.
    // The surround panner, type 6, gives 0x40600; types other than the filter leave the low byte
    // zero.
    return (4 << 16) | ((effectType & 0xFF) << 8) | (effectType == typeFilter ? (filterType & 0xFF) : 0);
}

// Moves a slot between the filter and the console EQ, which the subtype list treats as one more
// filter. True means the subtype was taken; a slot of another type is left unchanged and gives
// false.
bool BParFX::setFilterSubtype(BParFX& fx, BParFXFilter::eType subtype) noexcept {
    const std::int32_t value = subtype;
    auto resetFilter = [&fx] {
        fx.filter.ResetParameters();
        fx.filterType = 0;
    };
    if (fx.effectType == typeFilter) {
        if (value < kConsoleEQSubtype - 1) {
            fx.filterType = value;
            return true;
        }
        if (value == kConsoleEQSubtype) {
            // The filter type is cleared along with the filter values, since the slot stops being
            // a filter on the next line.
            resetFilter();
            fx.effectType = typeConsoleEQ;
            return true;
        }
        return false;
    }
    if (fx.effectType == typeConsoleEQ) {
        if (value < kConsoleEQSubtype) {
            fx.effectType = typeFilter;
            fx.filterType = value;
            return true;
        }
        // The slot stays the console EQ: only the dormant filter values start afresh.
        resetFilter();
    }
    return false;
}

// Tells whether a modulation target id belongs to the slot's current effect. Ids in the gaps
// between ranges, such as 30 or 43, fit nothing.
bool BParFX::ModTargetsFits(int id) const noexcept {
    const int t = effectType;
    const int f = filterType;
    auto in = [id](int lo, int hi) { return id >= lo && id <= hi; };
    if (id == 27 || id == 28)
        return t == typeFilter && f >= 2 && f <= 83;
    // These three ranges nest: filter 86 accepts 34..36, filter 87 accepts 34..39 and filter 88
    // accepts 34..42.
    if (in(34, 36))
        return t == typeFilter && f >= 86 && f <= 88;
    if (in(37, 39))
        return t == typeFilter && f >= 87 && f <= 88;
    if (in(40, 42))
        return t == typeFilter && f == 88;
    if (in(45, 47))
        return t == typeFilter && f == 19;
    if (id == 50 || id == 51)
        return t == typeFilter && f == 82;
    if (id == 55)
        return t == 22;
    if (id == 58)
        return t == typeDistortion;
    if (id == 61 || id == 62)
        return t == typeMorphFilter;
    if (id == 65 || id == 66)
        return t == 13;
    if (in(69, 78))
        return t == typeConsoleEQ;
    if (in(81, 83))
        return t == typeTape;
    if (id == 86)
        return t == typeStereoModeller;
    if (id == 89)
        return t == typeSaturation;
    if (in(92, 94))
        return t == typeLoFi;
    if (in(97, 100))
        return t == typeSurroundPanner;
    if (in(103, 127))
        return t == typeSendLevels;
    return false;
}

// Looks only at the active type's switch; a side-chain flag left on in another block has no
// effect.
bool BParFX::HasSideChainInput() const noexcept {
    switch (effectType) {
    case typeFBComp:
        return fbComp.sideChainOn;
    case typeBusComp:
        return busComp.sideChainOn;
    case typeHilbertLimiter:
        return hilbertLimiter.sideChainOn;
    case typeBoostane:
        return boostane.sideChainOn;
    default:
        return false;
    }
}

void BParFX::RecordIdleBlock() noexcept {
    currentLoad = -1.0f;
    // Moves the average 5% of the way to -1, so 0 becomes -0.05 and then -0.0975.
    smoothedLoad = smoothedLoad * 0.95f - 0.05f;
    shownLoad = smoothedLoad;
}

void BParFX::RecordLoad(float load) noexcept {
    currentLoad = load;
    // With an average of 0.2, a load of 0.6 gives 0.22. After a reset the average climbs from -1,
    // so the shown load stays negative for the first blocks.
    smoothedLoad = smoothedLoad * 0.95f + load * 0.05f;
    shownLoad = smoothedLoad;
}
