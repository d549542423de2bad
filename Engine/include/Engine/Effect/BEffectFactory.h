#pragma once
// BEffectFactory: builds the effect object for an effect type (and filter kind for type 8) into
// a container, from the global real-time pool. Used by the template updates of buses,
// partitions and groups on the control thread.

#include <cstdint>

class BSoundObjContainer;
class BEffectBase;

class BEffectFactory {
public:
    // Who builds: the classes differ by place. Groups build types 2..28 (type 5 by channel
    // count), buses 2..46 with the side-chain variants, send slots 37..46; output partitions build
    // what buses build without side-chain keys.
    enum class Place { group, bus, send, output };

    // Builds the class of (type, filter type) for place into the container, zero-filled from the
    // global real-time pool, and records the allocation size (also when the pool had no room).
    // channels: the group's channel count (type 5 in groups). Null when the place builds nothing
    // for the type, or the pool has no block. Kind code, serial and Initialize are the caller's.
    static BEffectBase* Create(Place place, std::int32_t type, std::int32_t filterType,
                               BSoundObjContainer& container, int channels = 2);
    // The filter and equaliser class of effect type 8 by filter type, the filters on DSP cores
    // given their type (Filter/BFilterFactory.cpp). Null when the type has no class.
    static BEffectBase* CreateFilter(std::int32_t filterType, BSoundObjContainer& container);
    // The effects on DSP cores, types 24 to 31, 33, 34, 41, 42 and 43, with the side-chain
    // variants where place is bus (Effect/BEffectFactoryCores.cpp). Null: nothing for place.
    static BEffectBase* CreateCoreEffect(Place place, std::int32_t type, BSoundObjContainer& container);
    // The phaser, flanger, chorus, legacy reverb and delay and the convolution effect, types 37
    // to 40, 44 and 45 (Effect/BEffectFactoryLegacy.cpp).
    static BEffectBase* CreateLegacyEffect(std::int32_t type, BSoundObjContainer& container);

    // Whether the type builds an object: 2..46 except 5, 32, 35 and 36.
    static bool HasClass(std::int32_t type) noexcept;
    // Whether the type has a processing object besides its template (all but 45).
    static bool HasProcessingObject(std::int32_t type) noexcept;
    // Builds the object into the container and stores its class id. The container must be one
    // the audio thread cannot reach (the callers build into a container of their own and swap it
    // into the slot inside a synchronised job); an object already in it is destroyed first.
    // Null when the type has no class, the filter kind is out of range, or the pool has no
    // block; the container is empty then. The active flag is not changed. With sideChainVariant (bus slots) the types
    // that can take a side-chain key (28, 33, 34) get their side-chain classes.
    static BEffectBase* Create(std::int32_t type, std::int32_t filterType, BSoundObjContainer& container,
                               bool sideChainVariant = false);
};
