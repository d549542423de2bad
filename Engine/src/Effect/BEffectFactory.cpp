// The effect class table: which class each place builds for an effect type. The effects on DSP
// cores, the older modulation, reverb, delay and convolution effects and the filters have tables
// of their own (BEffectFactoryCores.cpp, BEffectFactoryLegacy.cpp, Filter/BFilterFactory.cpp).
#include "Engine/Effect/BEffectFactory.h"

#include "Engine/Parameters/BParFX.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectBrennik.h"
#include "Engine/Effect/BEffectCabinet.h"
#include "Engine/Effect/BEffectCompressor.h"
#include "Engine/Effect/BEffectCoreCell.h"
#include "Engine/Effect/BEffectCubrel.h"
#include "Engine/Effect/BEffectDYX.h"
#include "Engine/Effect/BEffectDist.h"
#include "Engine/Effect/BEffectFerrox.h"
#include "Engine/Effect/BEffectGainer.h"
#include "Engine/Effect/BEffectHarrik.h"
#include "Engine/Effect/BEffectInverter.h"
#include "Engine/Effect/BEffectLimiter.h"
#include "Engine/Effect/BEffectLoFi.h"
#include "Engine/Effect/BEffectLynsk.h"
#include "Engine/Effect/BEffectRotator.h"
#include "Engine/Effect/BEffectSends.h"
#include "Engine/Effect/BEffectShaper.h"
#include "Engine/Effect/BEffectShrevik.h"
#include "Engine/Effect/BEffectStereo.h"
#include "Engine/Effect/BEffectStrumel.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Effect/BEffectTolmar.h"
#include "Engine/Effect/BEffectYowlet.h"
#include "Engine/Effect/BSoundObjContainer.h"

namespace {

using Place = BEffectFactory::Place;

// A T built by its own constructor in zeroed pool memory; the container records the size of T
// also when the pool had no block.
template <class T>
BEffectBase* build(BSoundObjContainer& container) {
    T* created = container.Create<T>();
    container.objectSize = static_cast<std::uint32_t>(sizeof(T));
    return created;
}

// The morph filter's class for a group of `channels` channels: one per count, the 12-channel
// one for 11; nothing above 16.
BEffectBase* buildMorphFilter(int channels, BSoundObjContainer& container) {
    // A count of 0 takes the one-channel class, and a negative one gets nullptr like those above
    // 16.
    switch (channels) {
    case 0:
    case 1: return build<BEffectDYX<1>>(container);
    case 2: return build<BEffectDYX<2>>(container);
    case 3: return build<BEffectDYX<3>>(container);
    case 4: return build<BEffectDYX<4>>(container);
    case 5: return build<BEffectDYX<5>>(container);
    case 6: return build<BEffectDYX<6>>(container);
    case 7: return build<BEffectDYX<7>>(container);
    case 8: return build<BEffectDYX<8>>(container);
    case 9: return build<BEffectDYX<9>>(container);
    case 10: return build<BEffectDYX<10>>(container);
    case 11:
    case 12: return build<BEffectDYX<12>>(container);
    case 13: return build<BEffectDYX<13>>(container);
    case 14: return build<BEffectDYX<14>>(container);
    case 15: return build<BEffectDYX<15>>(container);
    case 16: return build<BEffectDYX<16>>(container);
    default: return nullptr;
    }
}

// Has to agree with the switch in CreateCoreEffect: a type accepted here without a case there
// yields nullptr, and a case there for a type not listed here is not reached through Create. The
// range tests rely on the numeric order of the BParFX types.
bool isCoreType(std::int32_t type) noexcept {
    return (type >= BParFX::typeTape && type <= BParFX::typeEnsora) || type == BParFX::typeHilbertLimiter ||
           type == BParFX::typeBoostane || (type >= BParFX::typeGlarvenReverb && type <= BParFX::typeMirrinDelay);
}

// Pairs with the switch in CreateLegacyEffect in the same way.
bool isLegacyType(std::int32_t type) noexcept {
    return (type >= BParFX::typePhaser && type <= BParFX::typeReverb) || type == BParFX::typeDelay ||
           type == BParFX::typeConvolution;
}

// The classes every place that builds the type shares: the types below 24 and 32, 46.
BEffectBase* buildClassic(std::int32_t type, std::int32_t filterType, BSoundObjContainer& container) {
    switch (type) {
    case BParFX::typeCompressor: return build<BEffectCompressor>(container);
    case BParFX::typeLimiter: return build<BEffectLimiter>(container);
    case BParFX::typeInverter: return build<BEffectInverter>(container);
    case BParFX::typeSurroundPanner: return build<BEffectSurroundPanner>(container);
    case BParFX::typeSaturation: return build<BEffectShaper>(container);
    // The one case that uses filterType to choose a class; the others ignore it.
    case BParFX::typeFilter: return BEffectFactory::CreateFilter(filterType, container);
    case BParFX::typeLoFi: return build<BEffectLoFi>(container);
    case BParFX::typeStereoModeller: return build<BEffectStereo>(container);
    case BParFX::typeDistortion: return build<BEffectDist>(container);
    case BParFX::typeSendLevels: return build<BEffectSends>(container);
    case BParFX::typeShrevik: return build<BEffectShrevik>(container);
    case BParFX::typeRotator: return build<BEffectRotator>(container);
    case BParFX::typeStrumel: return build<BEffectStrumel>(container);
    case BParFX::typeHarrik: return build<BEffectHarrik>(container);
    case BParFX::typeTolmar: return build<BEffectTolmar>(container);
    case BParFX::typeCubrel: return build<BEffectCubrel>(container);
    case BParFX::typeFerrox: return build<BEffectFerrox>(container);
    case BParFX::typeLynsk: return build<BEffectLynsk>(container);
    case BParFX::typeBrennik: return build<BEffectBrennik>(container);
    case BParFX::typeYowlet: return build<BEffectYowlet>(container);
    case BParFX::typeCabinet: return build<BEffectCabinet>(container);
    case BParFX::typeCoreCell: return build<BEffectCoreCell>(container);
    case BParFX::typeGainer: return build<BEffectGainer>(container);
    default: return nullptr;
    }
}

} // namespace

// Tells by number ranges whether a place accepts a type, without building anything. Create asks it
// first, so a type refused here is not built there. Acceptance does not promise an object: Create
// can still return nullptr, for instance when the pool has no block.
bool BEffectFactory::HasClass(Place place, std::int32_t type) noexcept {
    switch (place) {
    case Place::group:
        return type >= BParFX::typeCompressor && type <= BParFX::typeBusComp;
    case Place::send:
        return type >= BParFX::typePhaser && type <= BParFX::typeGainer;
    case Place::bus:
    case Place::output:
        // Buses and outputs accept the same types; they differ in the variant that
        // CreateCoreEffect builds.
        return type >= BParFX::typeCompressor && type <= BParFX::typeLast && type != BParFX::typeMorphFilter &&
               type != 35 && type != 36;
    }
    // Reached only by a place value outside the cases above.
    return false;
}

// Narrower than HasClass: group effects and the convolution are refused even where they have a
// class.
bool BEffectFactory::HasProcessingObject(Place place, std::int32_t type) noexcept {
    if (place == Place::group || !HasClass(place, type) || type == BParFX::typeConvolution)
        return false;
    // The surround panner has no processing object on a bus, but this test lets it through for the
    // other places.
    return place != Place::bus || type != BParFX::typeSurroundPanner;
}

// Without a place, the bus's types count, and the bus's exception for the surround panner does not
// apply.
bool BEffectFactory::HasProcessingObject(std::int32_t type) noexcept {
    return HasClass(Place::bus, type) && type != BParFX::typeConvolution;
}

// Checks the place, then sends the type to one of four builders: morph filter, DSP cores, legacy
// effects or the classic table. Only the morph filter reads channels.
BEffectBase* BEffectFactory::Create(Place place, std::int32_t type, std::int32_t filterType,
                                    BSoundObjContainer& container, int channels) {
    // Returns before the container is touched, so whatever it holds stays there.
    if (!HasClass(place, type))
        return nullptr;
    BEffectBase* effect = nullptr;
    // The tests run from special to general; buildClassic takes what is left and returns nullptr
    // for a type it does not know.
    if (type == BParFX::typeMorphFilter)
        effect = buildMorphFilter(channels, container);
    else if (isCoreType(type))
        effect = CreateCoreEffect(place, type, container);
    else if (isLegacyType(type))
        effect = CreateLegacyEffect(type, container);
    else
        effect = buildClassic(type, filterType, container);
    // The id is set here for every builder, so none of them has to. It includes filterType, so the
    // caller's value goes into it for other effects too.
    if (effect != nullptr)
        effect->classId = BEffectBase::MakeClassId(type, filterType);
    return effect;
}

// For callers that know no place: empties the container first, then builds the bus or the output
// variant. Neither place accepts the morph filter, so the channel count is left to its default.
BEffectBase* BEffectFactory::Create(std::int32_t type, std::int32_t filterType, BSoundObjContainer& container,
                                    bool sideChainVariant) {
    container.Clear();
    // Place::bus is what makes CreateCoreEffect choose a side-chain class; HasClass answers the
    // same for both places.
    return Create(sideChainVariant ? Place::bus : Place::output, type, filterType, container);
}
