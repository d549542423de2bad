#include "OVSound/Item.h"
#include "OVSound/RecordReading.h"

#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace OV::SOUND {

namespace {

using OV::GP::IStorage;

// The least a child entry takes: key, domain and item id, an item header and a frame header.
constexpr std::uint64_t kMinChildEntryBytes = 12 + kItemHeaderSize + kFrameHeaderSize;

std::int64_t PositionOf(Stream& stream)
{
    IStorage* storage = stream.getStorage();
    return storage != nullptr ? storage->getPos64() : -1;
}

} // namespace

ItemFactory* ItemFactory::s_pItemFactory = nullptr;

ItemFactory::~ItemFactory() = default;

Item* ItemFactory::createItem(std::uint32_t itemID, std::uint32_t domainID)
{
    if (itemID == Item::kItemID && domainID == Item::kDomainOVSD)
        return new Item();
    return nullptr;
}

// --- Container ---

Container::Container(const Container& other)
{
    m_entries.reserve(other.m_entries.size());
    for (const Entry& e : other.m_entries)
        m_entries.push_back({e.key, std::unique_ptr<Item>(e.child->clone())});
}

Container::~Container() = default;

Item* Container::find(std::uint32_t key) const noexcept
{
    for (const Entry& e : m_entries)
        if (e.key == key)
            return e.child.get();
    return nullptr;
}

bool Container::append(std::uint32_t key, std::unique_ptr<Item>& child)
{
    if (holds(key))
        return false;
    m_entries.push_back({key, std::move(child)});
    return true;
}

std::optional<std::uint32_t> Container::remove(const Item* child) noexcept
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->child.get() == child) {
            const std::uint32_t key = it->key;
            it->child.release();
            m_entries.erase(it);
            return key;
        }
    }
    return std::nullopt;
}

void Container::clear() noexcept
{
    // Taken out first, so that a child's destructor never sees a half-emptied list.
    std::vector<Entry> gone;
    gone.swap(m_entries);
}

ResultType Container::writeContainer(Stream& stream, WriteContext& context) const
{
    stream.writeU32(1);
    stream.writeU32(static_cast<std::uint32_t>(m_entries.size()));
    for (const Entry& e : m_entries) {
        stream.writeU32(e.key);
        stream.writeU32(e.child->getDomainID());
        stream.writeU32(e.child->getItemID());
        const ResultType r = e.child->write(stream, context);
        if (!r)
            return r;
    }
    return ResultType::eOK;
}

ResultType Container::readContainer(Stream& stream, ReadContext& context)
{
    clear();
    if (const ResultType version = records::readDataVersion(stream); !version)
        return version;
    const std::uint32_t count = stream.readU32();
    const std::optional<std::uint64_t> left = Item::remainingBytes(stream);
    if (!left || count > *left / kMinChildEntryBytes)
        return ResultType::eFailed;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t key = stream.readU32();
        const std::uint32_t domainID = stream.readU32();
        const std::uint32_t itemID = stream.readU32();
        if (Item::readFailed(stream))
            return ResultType::eFailed;
        ItemFactory* factory = ItemFactory::getInstance();
        std::unique_ptr<Item> child(factory != nullptr ? factory->createItem(itemID, domainID) : nullptr);
        if (!child && factory != nullptr)
            child.reset(factory->createGenericItem(ItemFrameStack::peek(stream)));
        if (!child)
            return ResultType::eUnknownKind;
        const ResultType r = child->read(stream, context);
        if (!r)
            return r;
        // A key held twice keeps the first child under it.
        append(key, child);
    }
    return ResultType::eOK;
}

// --- Item ---

Item::Item() : m_children(std::make_unique<Container>()), m_uuid(ItemUuid::random()) {}

Item::Item(const Item& other)
    : m_parent(other.m_parent),
      m_children(std::make_unique<Container>(*other.m_children)),
      m_flags(other.m_flags),
      m_uuid(ItemUuid::random())
{
    for (std::size_t i = 0; i < m_children->size(); ++i)
        m_children->at(i).child->m_parent = this;
}

Item::~Item() = default;

std::uint32_t Item::getDomainID() const { return kDomainOVSD; }
std::uint32_t Item::getItemID() const { return kItemID; }
const char* Item::getItemName() const { return "Item"; }

bool Item::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return itemID == kItemID && domainID == kDomainOVSD;
}

Item* Item::clone() const { return new Item(*this); }

void Item::exportProperties(Properties&) const {}
void Item::importProperties(const Properties&) {}

bool Item::appendChildItem(Item* child)
{
    if (child == nullptr)
        return false;
    std::uint32_t key = static_cast<std::uint32_t>(m_children->size());
    while (m_children->holds(key)) {
        if (++key == kNoFreeKey)
            return false;
    }
    if (key == kNoFreeKey)
        return false;
    std::unique_ptr<Item> owned(child);
    m_children->append(key, owned);
    child->m_parent = this;
    return true;
}

std::uint32_t Item::getNumChildItems() const { return static_cast<std::uint32_t>(m_children->size()); }

ResultType Item::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
    stream.writeU32(1);
    return ResultType::eOK;
}

ResultType Item::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    if (const ResultType version = records::readDataVersion(stream); !version)
        return version;
    setNotLoaded(false);
    return ResultType::eOK;
}

ResultType Item::write(Stream& stream, WriteContext& context) const
{
    ScopedObject bracket([this, &stream, &context] { onItemWriteInitiated(stream, context); },
                         [this, &stream, &context] { onItemWriteCompleted(stream, context); });
    ResultType result = ResultType::eOK;
    {
        ItemHeaderWriter header(stream, m_uuid, context);
        ++context.depth;
        if (context.depth > ReadContext::kMaxNesting)
            result = ResultType::eFailed;
        else if (isNotLoaded())
            result = ResultType::eNotLoaded;
        else {
            result = writeItem(stream, context);
            if (result)
                result = writeChildren(stream, context);
        }
        --context.depth;
    }
    // The size patches seek, which clears a storage error; the context remembers it.
    if (result && context.storageFailed)
        result = ResultType::eFailed;
    return result;
}

ResultType Item::writeChildren(Stream& stream, WriteContext& context) const
{
    ScopedObject bracket([this, &stream, &context] { onChildrenWriteInitiated(stream, context); },
                         [this, &stream, &context] { onChildrenWriteCompleted(stream, context); });
    return m_children->writeContainer(stream, context);
}

ResultType Item::read(Stream& stream, ReadContext& context)
{
    ScopedObject bracket([this, &stream, &context] { onItemReadInitiated(stream, context); },
                         [this, &stream, &context] { onItemReadCompleted(stream, context); });
    const std::int64_t start = PositionOf(stream);
    if (start < 0 || readFailed(stream))
        return ResultType::eFailed;
    ItemStreamInfo::Header header;
    header.itemSize = stream.readU64();
    header.word1 = stream.readU32();
    const std::uint32_t magic = stream.readU32();
    if (magic != kItemMagic)
        return ResultType::eWrongMagic;
    header.word3 = stream.readU32();
    header.word4 = stream.readU32();
    header.uuid.read(stream);
    if (readFailed(stream))
        return ResultType::eFailed;
    m_uuid = header.uuid;

    struct DepthScope {
        ReadContext& c;
        explicit DepthScope(ReadContext& context) : c(context) { ++c.depth; }
        ~DepthScope() { --c.depth; }
    } depth(context);
    if (context.depth > ReadContext::kMaxNesting)
        return ResultType::eFailed;

    if (context.defers(*this)) {
        const std::int64_t dataAt = PositionOf(stream);
        ItemFrameReader frame(stream, context);
        const std::optional<std::uint64_t> left = remainingBytes(stream);
        if (readFailed(stream) || !left || frame.frame.size < kFrameHeaderSize ||
            frame.frame.size - kFrameHeaderSize > *left)
            return ResultType::eFailed;
        const std::uint64_t rest = frame.frame.size - kFrameHeaderSize;
        stream.getStorage()->seek64(static_cast<std::int64_t>(rest), IStorage::eSeekCurrent);
        if (readFailed(stream))
            return ResultType::eFailed;
        setNotLoaded(true);
        if (ItemStreamInfoMap* map = context.deferredReadInfo())
            map->try_emplace(this, ItemStreamInfo{dataAt, rest, header, context.depth});
    } else {
        const ResultType r = readItem(stream, context);
        if (!r)
            return r;
    }

    if (context.depth >= context.depthLimit) {
        // Skip the child list: the record ends at start + item size, which must lie ahead
        // and inside the data.
        const std::int64_t at = PositionOf(stream);
        const std::optional<std::uint64_t> left = remainingBytes(stream);
        if (at < start || !left || header.itemSize < static_cast<std::uint64_t>(at - start) ||
            header.itemSize - static_cast<std::uint64_t>(at - start) > *left)
            return ResultType::eFailed;
        stream.getStorage()->seek64(start + static_cast<std::int64_t>(header.itemSize), IStorage::eSeekBegin);
        return readFailed(stream) ? ResultType::eFailed : ResultType::eOKChildrenSkipped;
    }
    return readChildren(stream, context);
}

ResultType Item::readChildren(Stream& stream, ReadContext& context)
{
    ScopedObject bracket([this, &stream, &context] { onChildrenReadInitiated(stream, context); },
                         [this, &stream, &context] { onChildrenReadCompleted(stream, context); });
    const ResultType r = m_children->readContainer(stream, context);
    if (!r) {
        m_children->clear();
        return r;
    }
    for (std::size_t i = 0; i < m_children->size(); ++i)
        m_children->at(i).child->m_parent = this;
    return r;
}

ResultType Item::applyDeferredRead(Stream& stream, ReadContext& context, std::uint32_t depth)
{
    bool readOwnData = false;
    if (isNotLoaded()) {
        const ItemStreamInfoMap* map = context.deferredReadInfo();
        const auto found = map != nullptr ? map->find(this) : ItemStreamInfoMap::const_iterator();
        if (map == nullptr || found == map->end())
            return ResultType::eNoDeferredReadInfo;
        context.depth = found->second.depth;
        context.depthLimit = depth;
        if (!context.defers(*this)) {
            onItemReadInitiated(stream, context);
            IStorage* storage = stream.getStorage();
            if (storage == nullptr)
                return ResultType::eFailed;
            storage->seek64(found->second.dataPosition, IStorage::eSeekBegin);
            if (readFailed(stream))
                return ResultType::eFailed;
            const ResultType r = readItem(stream, context);
            if (!r)
                return r;
            setNotLoaded(false);
            readOwnData = true;
        }
    }
    if (depth == 0) {
        if (readOwnData)
            onItemReadCompleted(stream, context);
        return ResultType::eOK;
    }
    onChildrenReadInitiated(stream, context);
    for (std::size_t i = 0; i < m_children->size(); ++i) {
        const ResultType r = m_children->at(i).child->applyDeferredRead(stream, context, depth - 1);
        if (!r)
            return r;
    }
    onChildrenReadCompleted(stream, context);
    if (readOwnData)
        onItemReadCompleted(stream, context);
    return ResultType::eOK;
}

Item* Item::getChildItemAtPos(std::uint32_t pos) const noexcept
{
    return pos < m_children->size() ? m_children->at(pos).child.get() : nullptr;
}

Item* Item::getChildItem(std::uint32_t key) const noexcept { return m_children->find(key); }

std::optional<std::uint32_t> Item::getChildKeyAtPos(std::uint32_t pos) const noexcept
{
    if (pos >= m_children->size())
        return std::nullopt;
    return m_children->at(pos).key;
}

Item* Item::appendChildItem(std::uint32_t itemID, std::uint32_t domainID)
{
    ItemFactory* factory = ItemFactory::getInstance();
    std::unique_ptr<Item> made(factory != nullptr ? factory->createItem(itemID, domainID) : nullptr);
    if (!made || !appendChildItem(made.get()))
        return nullptr;
    return made.release();
}

Item* Item::appendChildItem(std::uint32_t itemID, std::uint32_t domainID, std::uint32_t key)
{
    ItemFactory* factory = ItemFactory::getInstance();
    std::unique_ptr<Item> made(factory != nullptr ? factory->createItem(itemID, domainID) : nullptr);
    if (!made)
        return nullptr;
    Item* child = made.get();
    if (!m_children->append(key, made))
        return nullptr;
    child->m_parent = this;
    return child;
}

bool Item::placeChild(std::uint32_t key, std::unique_ptr<Item>& child)
{
    Item* item = child.get();
    if (item == nullptr || !m_children->append(key, child))
        return false;
    item->m_parent = this;
    return true;
}

Item* Item::appendChild(std::unique_ptr<Item> child)
{
    if (!child || !appendChildItem(child.get()))
        return nullptr;
    return child.release();
}

bool Item::reparent(Item* item, Item* newParent)
{
    if (item == nullptr)
        return false;
    const bool hadParent = item->m_parent != nullptr;
    std::uint32_t key = 0;
    if (hadParent) {
        const std::optional<std::uint32_t> removed = item->m_parent->m_children->remove(item);
        if (!removed)
            return false;
        key = *removed;
        item->m_parent = nullptr;
    }
    if (newParent == nullptr)
        return true;
    if (!hadParent)
        return newParent->appendChildItem(item);
    std::unique_ptr<Item> owned(item);
    if (!newParent->m_children->append(key, owned)) {
        owned.release();
        return false;
    }
    item->m_parent = newParent;
    return true;
}

std::optional<std::uint64_t> Item::remainingBytes(Stream& stream)
{
    return records::remainingBytes(stream);
}

bool Item::readFailed(Stream& stream)
{
    return records::failed(stream);
}

} // namespace OV::SOUND
