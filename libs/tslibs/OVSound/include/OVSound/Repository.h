#pragma once
// OV::SOUND::Repository: a whole item tree of the preset item container, from its root item, and
// its saving to a stream. One thread at a time.

#include "OVSound/Item.h"

namespace OV::GP {
class Stream;
}

namespace OV::SOUND {

class Repository {
public:
    // Results of save; 0 is success.
    enum Result : int { kResultOK = 0, kResultWriteFailed = 1 };

    static constexpr std::uint32_t kRootItemId = 1;

    // An empty repository: a root item and nothing below it.
    Repository() : m_root(kRootItemId, Item::kDomainOVSD) {}

    Item& getRootItem() noexcept { return m_root; }
    const Item& getRootItem() const noexcept { return m_root; }

    // Writes the tree at the stream's position.
    Result save(OV::GP::Stream& stream) const;

private:
    Item m_root;
};

} // namespace OV::SOUND
