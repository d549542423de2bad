#pragma once
// OV::SOUND::Item: one node of the item tree of the preset item container: an item id and a
// domain that say what it is, an identity, and owned child items. Kinds with contents (preset,
// binary chunk) derive from it and write their own body. A tree belongs to its repository and is
// used by one thread at a time.
//
// Record of an item, little-endian: a 40-byte header {u64 record size, u32 1, u32 magic, u32 1,
// u32 0, 16-byte uuid}, a 32-byte body header {u64 24, u32 domain, u32 item id, u32 1, u32 1,
// u32 1, u32 child count}, the kind's own body, then the records of the children.

#include "OVSound/ItemUuid.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OV::GP {
class Stream;
}

namespace OV::SOUND {

class Item {
public:
    // The domain of the items this system makes: "OVSD" packed first character high.
    static constexpr std::uint32_t kDomainOVSD = 0x4F565344;

    Item(std::uint32_t itemId, std::uint32_t domain) noexcept : m_itemId(itemId), m_domain(domain) {}
    virtual ~Item();
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    // Creates a plain child item and appends it; returns it (owned by this item).
    Item* appendChildItem(std::uint32_t itemId, std::uint32_t domain);
    // Appends an item made by the caller; returns it.
    Item* appendChild(std::unique_ptr<Item> child);
    // Deletes every child item.
    void removeAllChildren() noexcept { m_children.clear(); }

    std::uint32_t getItemId() const noexcept { return m_itemId; }
    std::uint32_t getDomain() const noexcept { return m_domain; }
    const ItemUuid& getUuid() const noexcept { return m_uuid; }
    void setUuid(const ItemUuid& uuid) noexcept { m_uuid = uuid; }
    std::size_t getNumChildren() const noexcept { return m_children.size(); }
    Item* getChild(std::size_t i) const noexcept { return m_children[i].get(); }

    // Writes this item's record and those of its children; false when the stream failed.
    bool write(OV::GP::Stream& stream) const;

protected:
    // The kind's own body; nothing for a plain item.
    virtual void writeBody(OV::GP::Stream&) const {}

private:
    std::uint32_t m_itemId;
    std::uint32_t m_domain;
    ItemUuid m_uuid;
    std::vector<std::unique_ptr<Item>> m_children;
};

} // namespace OV::SOUND
