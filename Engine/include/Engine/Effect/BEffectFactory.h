#pragma once
// BEffectFactory: builds the effect object for an effect type (and filter kind for type 8) into
// a container, from the global real-time pool. Used by the template updates of buses,
// partitions and groups on the control thread.

#include <cstdint>

class BSoundObjContainer;
class BEffectBase;

class BEffectFactory {
public:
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
