#pragma once
// BEffectFactory: builds the effect object for an effect type (and filter kind for type 8) into
// a container, from the global real-time pool. Used by the template builders of groups, buses,
// send slots and output partitions, on the thread that runs the builder.

#include <cstdint>

class BSoundObjContainer;
class BEffectBase;

class BEffectFactory {
public:
    // Who builds: the classes differ by place. Groups build types 2..28 (type 5 by channel
    // count), buses 2..46 except 5, 35 and 36, with the side-chain variants of 26, 28, 33 and
    // 34; send slots 37..46; output partitions what buses build, without side-chain variants.
    enum class Place { group, bus, send, output };

    // Builds the class of (type, filter type) for place into the container: zero-filled from the
    // global real-time pool and constructed (the effects on DSP cores through AllocSoundObj),
    // with the kind code stored in the object. The container records the size of the class also
    // when the pool had no room. channels: the group's channel count, which picks the morph
    // filter's class (type 5): 1 channel for 0 or 1, 12 for 11, none above 16. Null when the
    // place builds nothing for the type (the container is then left as it was) or the pool has
    // no block. Serial and Initialize are the caller's.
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

    // Whether place builds an object for the type (type 5 in groups also needs a channel count
    // up to 16; type 8 a filter type with a class).
    static bool HasClass(Place place, std::int32_t type) noexcept;
    // Whether a slot of place builds a processing object besides its edit object: buses not for
    // the surround panner (6) and the convolution (45), send slots and output partitions not for
    // the convolution; groups keep one template per slot, which voices copy.
    static bool HasProcessingObject(Place place, std::int32_t type) noexcept;
    // The form of the builders that name no place: an output partition's slot, or a bus slot
    // with sideChainVariant. Whether the type builds a processing object there (all but 45).
    static bool HasProcessingObject(std::int32_t type) noexcept;
    // The form of the builders that name no place: builds what an output partition builds, or
    // with sideChainVariant what a bus slot builds. The container is emptied first (an object in
    // it is destroyed), so it must be one the audio thread cannot reach (the callers build into a
    // container of their own and swap it into the slot inside a synchronised job). Null when
    // the type has no class there or the pool has no block. The active flag is cleared.
    static BEffectBase* Create(std::int32_t type, std::int32_t filterType, BSoundObjContainer& container,
                               bool sideChainVariant = false);
};
