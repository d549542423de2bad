#pragma once
// OV::SOUND::Item: the base of every item of the preset item container, a tree of typed items
// written to a little-endian stream in one pass and read back whole or by selection.
//
// Record of an item: the 40-byte item header {u64 item size, u32 1, u32 magic, u32 1, u32 0,
// uuid}, the item data as nested frames, then the child list {u32 version 1, u32 count, per
// child: u32 position key, u32 domain id, u32 item id, the child's record}. Every frame is a
// 20-byte frame header {u64 frame size, u32 domain id, u32 item id, u32 1}, then the whole frame
// of the base kind, then the kind's own fields, which begin with its data version (u32 1).
// The base item's frame is innermost: {24, 'OVSD', 1, 1} and data version 1. Sizes are written
// as placeholders and patched when their block is complete.
//
// Adding a kind:
// - Derive from Item (or from a kind) and pick its kind pair (item id, domain id): the built-in
//   kinds live in kDomainOVSD, an application keeps its own in a domain of its own.
// - Override getItemID, getDomainID, getItemName (the class name without namespace), clone (a
//   copy through the copy constructor), and isDerivedFrom: true for the own pair, else the base
//   class's answer. Kinds are told apart with isDerivedFrom, never with language type information.
// - Override writeItem: open an ItemFrameWriter(stream, domain id, item id, context), call the base
//   class's writeItem inside it, then write the data version 1 and the kind's fields. Override
//   readItem to mirror it exactly: ItemFrameReader, the base class's readItem (result of 2 or more
//   returned as it is), the data version (not 1: eWrongVersion), the fields. Before sizing
//   anything by a stored size, count or length, check it against remainingBytes(); a short read
//   (storage error) is eFailed. readItem must consume exactly what writeItem wrote: the child
//   list is read from wherever it stops. The base readItem clears the not-loaded mark.
// - Export fields through exportProperties/importProperties with lower-case hyphenated keys.
// - A kind with its own child rules overrides appendChildItem(Item*) (and adds
//   `using Item::appendChildItem;` so that the by-kind forms stay visible). The hooks
//   (on...Initiated/Completed) bracket the data and the child list; they must not throw.
// - The factory creates it: a factory derived from ItemFactory answers createItem(item id,
//   domain id) with a new item of the kind and falls back to ItemFactory::createItem for pairs
//   it does not know. Readers create every child through ItemFactory::getInstance(); a pair that
//   no factory creates (nor createGenericItem keeps) ends the read with eUnknownKind.
//
// Ownership runs down the tree: a child list owns its children. A tree and its stream are used
// by one thread at a time; the process-wide factory is set at start-up and only read afterwards.

#include "OVSound/ItemFraming.h"
#include "OVSound/ItemUuid.h"
#include "OVSound/Properties.h"
#include "OVSound/ReadContext.h"
#include "OVSound/ResultType.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace OV::GP {
class Stream;
}

namespace OV::SOUND {

using OV::GP::Stream;

class Item;

// The state of one write: the depth of the item being written (0 before the root).
class WriteContext {
public:
    std::uint32_t depth = 0;
    // Set when the storage failed under a block being written.
    bool storageFailed = false;
};

// The child list of one item: (position key, owned child) in insertion order, keys unique.
class Container {
public:
    struct Entry {
        std::uint32_t key;
        std::unique_ptr<Item> child;
    };

    Container() = default;
    // Every child replaced by its clone; keys and order kept. The clones' parents are left to the owner.
    Container(const Container& other);
    Container& operator=(const Container&) = delete;
    virtual ~Container();

    ResultType writeContainer(Stream& stream, WriteContext& context) const;
    ResultType readContainer(Stream& stream, ReadContext& context);

    std::size_t size() const noexcept { return m_entries.size(); }
    const Entry& at(std::size_t pos) const noexcept { return m_entries[pos]; }
    Item* find(std::uint32_t key) const noexcept;
    bool holds(std::uint32_t key) const noexcept { return find(key) != nullptr; }
    // Appends (key, child) at the end; false, the child not taken, when the key is held.
    bool append(std::uint32_t key, std::unique_ptr<Item>& child);
    // Takes the entry of `child` out; its key, or nothing when the list does not hold it.
    std::optional<std::uint32_t> remove(const Item* child) noexcept;
    void clear() noexcept;

private:
    std::vector<Entry> m_entries;
};

class Item {
public:
    // "OVSD" packed first character high: the domain of the built-in kinds.
    static constexpr std::uint32_t kDomainOVSD = 0x4F565344;
    static constexpr std::uint32_t kItemID = 1;
    static constexpr std::uint32_t kNoFreeKey = 0xFFFFFFFF;

    // Detached, no children, flags 0, a random uuid.
    Item();
    // A new random uuid, the source's flags and parent reference (not entered in that parent's
    // list), and clones of the source's children under the same keys.
    Item(const Item& other);
    Item& operator=(const Item&) = delete;

    virtual std::uint32_t getDomainID() const;
    virtual std::uint32_t getItemID() const;
    virtual const char* getItemName() const;
    virtual bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const;
    virtual Item* clone() const;
    virtual void exportProperties(Properties& properties) const;
    virtual void importProperties(const Properties& properties);
    // Appends under the next free key; false for no child or when no key is free. Does not
    // detach the child from a previous parent. Takes ownership on success only.
    virtual bool appendChildItem(Item* child);
    virtual std::uint32_t getNumChildItems() const;
    // Destroys the subtree; does not take the item out of its parent's list (use reparent first).
    virtual ~Item();
    virtual ResultType writeItem(Stream& stream, WriteContext& context) const;
    virtual ResultType readItem(Stream& stream, ReadContext& context);
    virtual void onItemWriteInitiated(Stream&, WriteContext&) const {}
    virtual void onItemWriteCompleted(Stream&, WriteContext&) const {}
    virtual void onItemReadInitiated(Stream&, ReadContext&) {}
    virtual void onItemReadCompleted(Stream&, ReadContext&) {}
    virtual void onChildrenWriteInitiated(Stream&, WriteContext&) const {}
    virtual void onChildrenWriteCompleted(Stream&, WriteContext&) const {}
    virtual void onChildrenReadInitiated(Stream&, ReadContext&) {}
    virtual void onChildrenReadCompleted(Stream&, ReadContext&) {}

    // The record of this item and its subtree. An item with the not-loaded mark gives
    // eNotLoaded and leaves only its header; nesting beyond ReadContext::kMaxNesting gives eFailed.
    ResultType write(Stream& stream, WriteContext& context) const;
    // Reads a record into this item (its kind is fixed already); its uuid and children are replaced.
    ResultType read(Stream& stream, ReadContext& context);
    ResultType writeChildren(Stream& stream, WriteContext& context) const;
    ResultType readChildren(Stream& stream, ReadContext& context);
    // Reads the skipped data of this item and, down to `depth` levels below, of its descendants.
    ResultType applyDeferredRead(Stream& stream, ReadContext& context, std::uint32_t depth);

    Item* getChildItemAtPos(std::uint32_t pos) const noexcept;
    Item* getChildItem(std::uint32_t key) const noexcept;
    // The position key of the child at list position `pos`; nothing past the end.
    std::optional<std::uint32_t> getChildKeyAtPos(std::uint32_t pos) const noexcept;
    // A new item from the process-wide factory, appended through appendChildItem(Item*); null
    // when the factory made none or the append was refused.
    Item* appendChildItem(std::uint32_t itemID, std::uint32_t domainID);
    // A new item from the factory under `key`; null when the key is taken. Bypasses the virtual
    // append, so a kind's own refusals do not apply.
    Item* appendChildItem(std::uint32_t itemID, std::uint32_t domainID, std::uint32_t key);
    // Appends an item made by the caller through appendChildItem(Item*); null (the child destroyed)
    // when refused.
    Item* appendChild(std::unique_ptr<Item> child);
    // Places `child` under `key` at the end of the list, bypassing appendChildItem's key rule, for
    // kinds whose children sit under fixed keys or keys of their own rule. False, the child left
    // with the caller, when the key is held or there is no child.
    bool placeChild(std::uint32_t key, std::unique_ptr<Item>& child);
    // Moves `item` under `newParent` keeping its key, or detaches it (to the caller) when
    // `newParent` is null. False when the old parent does not list it or the key is taken at the
    // new parent (the item then stays detached, owned by the caller).
    static bool reparent(Item* item, Item* newParent);
    // Destroys every child.
    void removeAllChildItems() noexcept { m_children->clear(); }

    Item* getParent() const noexcept { return m_parent; }
    const ItemUuid& getUuid() const noexcept { return m_uuid; }
    void setUuid(const ItemUuid& uuid) noexcept { m_uuid = uuid; }
    bool isNotLoaded() const noexcept { return (m_flags & kNotLoaded) != 0; }

protected:
    static constexpr std::uint32_t kNotLoaded = 1;
    void setNotLoaded(bool on) noexcept { m_flags = on ? (m_flags | kNotLoaded) : (m_flags & ~kNotLoaded); }
    // The bytes from the stream position to the end of its storage; nothing when the storage is
    // not usable. Readers check stored sizes, counts and lengths against it before using them.
    static std::optional<std::uint64_t> remainingBytes(Stream& stream);
    // True when the storage under the stream failed (a read ran short).
    static bool readFailed(Stream& stream);

private:
    friend class Container;

    Item* m_parent = nullptr;
    std::unique_ptr<Container> m_children;
    std::uint32_t m_flags = 0;
    ItemUuid m_uuid;
};

class ItemFactory {
public:
    // A new item of the kind in its initial state, owned by the caller, or null for a pair the
    // factory does not create. This default makes a plain Item for (1, 'OVSD') and nothing else.
    virtual Item* createItem(std::uint32_t itemID, std::uint32_t domainID);
    // A new item that keeps a record of a kind createItem refused, or null.
    virtual Item* createGenericItem(const ItemFrameStack& frames) = 0;
    virtual ~ItemFactory();

    // The process-wide factory: not owned, replaced without deleting the previous one. Set on
    // the main thread at start-up; it must outlive every use.
    static void setInstance(ItemFactory* factory) noexcept { s_pItemFactory = factory; }
    static ItemFactory* getInstance() noexcept { return s_pItemFactory; }

    static ItemFactory* s_pItemFactory;
};

} // namespace OV::SOUND
