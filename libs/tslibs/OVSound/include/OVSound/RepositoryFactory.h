#pragma once
// OV::SOUND::RepositoryFactory: the library's factory of every built-in kind of domain 'OVSD'.
// It holds no data and decides nothing at run time: a pair it does not know goes to the
// interface's default (the plain base item for (1, 'OVSD'), nothing for every other pair). An
// application derives from it, answers the pairs of its own domain and hands every other pair on.
// Items may be created on any thread; the instance lives until the process ends.

#include "OVSound/Item.h"

#include <cstdint>

namespace OV::SOUND {

class RepositoryFactory : public ItemFactory {
public:
    RepositoryFactory() = default;
    ~RepositoryFactory() override = default;

    // Item id first. A new item in its initial state, owned by the caller, or null.
    Item* createItem(std::uint32_t itemID, std::uint32_t domainID) override;
    // Generic items that keep unknown kinds are not built yet: null, so that a child of an
    // unknown kind ends the read with eUnknownKind.
    Item* createGenericItem(const ItemFrameStack& frames) override;

    // The library's instance, made on the first call (safe against concurrent first calls).
    static RepositoryFactory* getInstance();
};

} // namespace OV::SOUND
