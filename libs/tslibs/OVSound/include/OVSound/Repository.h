#pragma once
// OV::SOUND::Repository: one container file or stream holding one item tree, headed by its root
// item (118, 'OVSD') with the whole tree below it; nothing precedes or follows the root's record.
// Files up to 256 MiB are read into memory with one read and parsed there, larger ones straight
// from the file; deferred reads go to the file itself. Saving to a file name replaces the file
// whole: a failure or a kill during the save leaves the old file as it was.
//
// OV::SOUND::ItemHandle / HItem: non-owning handles to items; copying one copies the pointer.
//
// A repository and its tree are used by one thread at a time; different repositories may be
// loaded and saved on different threads at once.

#include "OVSound/Item.h"
#include "OVSound/ReadContext.h"
#include "OVSound/ResultType.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace OV::GP {
class FileName;
class Stream;
} // namespace OV::GP

namespace OV::SOUND {

// The base of the repository and of the item iterators that walk a tree.
class ItemAccessor {
public:
    ItemAccessor() = default;
    ItemAccessor(const ItemAccessor&) = delete;
    ItemAccessor& operator=(const ItemAccessor&) = delete;
    virtual ~ItemAccessor();
};

class ItemHandle {
public:
    ItemHandle() = default;
    explicit ItemHandle(Item* item) noexcept : m_item(item) {}
    virtual ~ItemHandle();
    ItemHandle(const ItemHandle&) = default;
    ItemHandle& operator=(const ItemHandle&) = default;

    bool isValid() const noexcept { return m_item != nullptr; }
    Item* getItem() const noexcept { return m_item; }
    static Item* getItem(const ItemHandle& handle) noexcept { return handle.m_item; }

private:
    Item* m_item = nullptr;
};

class HItem : public ItemHandle {
public:
    HItem(Item* item = nullptr) noexcept : ItemHandle(item) {} // NOLINT: handles convert from items
};

namespace detail {
// The kind pair a class names: its kItemID (or kItemId) and its kDomainID, else 'OVSD'.
template <class T>
constexpr std::uint32_t KindItemID() noexcept
{
    if constexpr (requires { T::kItemID; })
        return T::kItemID;
    else
        return T::kItemId;
}
template <class T>
constexpr std::uint32_t KindDomainID() noexcept
{
    if constexpr (requires { T::kDomainID; })
        return T::kDomainID;
    else
        return Item::kDomainOVSD;
}
} // namespace detail

class Repository : public ItemAccessor {
public:
    static constexpr std::uint32_t kRootItemID = 118;
    // Files above this size are parsed straight from the file instead of from memory.
    static constexpr std::uint64_t kInMemoryLoadLimit = 268435456;

    // The root from the process-wide factory (install one first: Lib::init or
    // ItemFactory::setInstance); a plain base item when the factory makes no root.
    Repository();
    ~Repository() override;

    // 9 when the file cannot be replaced, else the write's result.
    virtual ResultType save(const OV::GP::FileName& fileName) const;
    virtual ResultType save(OV::GP::Stream& stream) const;
    virtual ResultType save(OV::GP::FileName fileName, WriteContext& context) const;
    virtual ResultType save(OV::GP::Stream& stream, WriteContext& context) const;
    // Not supported: 8, nothing touched.
    virtual ResultType resave(const OV::GP::FileName& fileName);
    virtual ResultType resave(const OV::GP::FileName& fileName, WriteContext& context);
    // 9 when the file cannot be opened or read whole (tree untouched), else the read's result.
    virtual ResultType load(const OV::GP::FileName& fileName);
    virtual ResultType load(OV::GP::Stream& stream);
    virtual ResultType load(const OV::GP::FileName& fileName, ReadContext& context);
    // Empties the context's deferred-read records, then reads the root's record into the same
    // root object (its uuid and fields replaced, its children replaced). A failed read leaves
    // what was read before the failure.
    virtual ResultType load(OV::GP::Stream& stream, ReadContext& context);

    // Reads the deferred data of the handle's item (and of its descendants `depth` levels down)
    // from the file or stream the load read, with the records of that load. False for an empty
    // handle, a file that cannot be opened, or a read result of 2 or more.
    virtual bool applyDeferredRead(const HItem& item, const OV::GP::FileName& fileName, const ItemStreamInfoMap& map,
                                   std::uint32_t depth) const;
    virtual bool applyDeferredRead(const HItem& item, const OV::GP::FileName& fileName, ReadContext& context,
                                   std::uint32_t depth) const;
    virtual bool applyDeferredRead(const HItem& item, OV::GP::Stream& stream, const ItemStreamInfoMap& map,
                                   std::uint32_t depth) const;
    virtual bool applyDeferredRead(const HItem& item, OV::GP::Stream& stream, ReadContext& context,
                                   std::uint32_t depth) const;

    Item* getRootItem() const noexcept { return m_root.get(); }
    HItem getRootHandle() const noexcept { return HItem(m_root.get()); }
    // The root's repository type; 0 while the root is not loaded (or is no repository root).
    unsigned getRepositoryType() const;
    // When the root is loaded and names another repository, fills `fileName` from the reference
    // and answers the reference's answer; false otherwise, `fileName` unchanged.
    bool getReferencedRepository(OV::GP::FileName& fileName) const;

    // The first item below `start`, breadth first, that counts as T's kind; an empty handle when
    // there is none. Children of the items only (hidden subtrees are not entered).
    template <class T>
    static HItem findItem(const ItemHandle& start)
    {
        return findItemOfKind(start, detail::KindItemID<T>(), detail::KindDomainID<T>());
    }
    static HItem findItemOfKind(const ItemHandle& start, std::uint32_t itemID, std::uint32_t domainID);

protected:
    // load(file name, context) with another threshold for parsing from the file (tests).
    ResultType loadFile(const OV::GP::FileName& fileName, ReadContext& context, std::uint64_t inMemoryLimit);

private:
    std::unique_ptr<Item> m_root;
};

} // namespace OV::SOUND
