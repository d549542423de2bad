/*
 * Loads and saves a tree of items through its root. Overloads that lack a context make one and
 * pass the call on, so the work ends in the root's write and read or, for deferred data, in the
 * item's own applyDeferredRead. Saving to a file builds the whole image in memory and then
 * replaces the file; loading chooses between a memory buffer and direct file access by size. The
 * root may be a plain Item, so code that needs a RepositoryRoot goes through RootOf and handles
 * null.
 */
#include "OVSound/Repository.h"

#include "OVSound/RepositoryRoot.h"

#include "gp/FileContainerStorage.h"
#include "gp/FileName.h"
#include "gp/FileStorage.h"
#include "gp/IStorage.h"
#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"
#include "platform/FileReplacement.h"

#include <memory>
#include <new>
#include <vector>

namespace OV::SOUND {

using OV::GP::FileName;
using OV::GP::IStorage;

namespace {

// The file for reading, without locking: a member of a container file through the member
// storage, any other name as a plain file. Null when it cannot be opened.
std::unique_ptr<IStorage> OpenForReading(const FileName& fileName)
{
    if (!fileName.getSubpath().empty()) {
        auto member = std::make_unique<OV::GP::FileContainerItemStorage>();
        if (!member->open(fileName, IStorage::eAccessRead, IStorage::eLockNone))
            return nullptr;
        return member;
    }
    auto file = std::make_unique<OV::GP::FileStorage>();
    if (!file->open(fileName, IStorage::eAccessRead, IStorage::eLockNone))
        return nullptr;
    return file;
}

std::unique_ptr<Item> NewRoot()
{
    ItemFactory* factory = ItemFactory::getInstance();
    std::unique_ptr<Item> root(factory != nullptr ? factory->createItem(Repository::kRootItemID, Item::kDomainOVSD)
                                                  : nullptr);
    // Without a factory, or when it makes nothing, a plain Item serves as root, so m_root starts
    // out non-null, which save and load rely on.
    if (!root)
        root = std::make_unique<Item>();
    return root;
}

RepositoryRoot* RootOf(Item* root) noexcept
{
    // A root of another kind gives null, which callers take as having no use count, repository
    // type or reference.
    return root != nullptr && root->isDerivedFrom(RepositoryRoot::kItemID, Item::kDomainOVSD)
               ? static_cast<RepositoryRoot*>(root)
               : nullptr;
}

} // namespace

ItemAccessor::~ItemAccessor() = default;

ItemHandle::~ItemHandle() = default;

Repository::Repository() : m_root(NewRoot())
{
    // Counts the repository as a user of the root; the destructor gives this count back.
    if (RepositoryRoot* root = RootOf(m_root.get()))
        root->incUseCount();
}

Repository::~Repository()
{
    // The repository is the root's only owner: the count goes to 0 and the tree with it.
    if (RepositoryRoot* root = RootOf(m_root.get()))
        root->decUseCount();
}

ResultType Repository::save(const FileName& fileName) const
{
    WriteContext context;
    return save(fileName, context);
}

ResultType Repository::save(OV::GP::Stream& stream) const
{
    WriteContext context;
    return save(stream, context);
}

ResultType Repository::save(FileName fileName, WriteContext& context) const
{
    // Members of container files are not written in place (that would rewrite the container).
    if (fileName.empty() || !fileName.getSubpath().empty())
        return ResultType::eCannotOpen;
    const std::string path = fileName.getSystemPath(true, true);
    if (path.empty())
        return ResultType::eCannotOpen;
    // The tree is written to memory first (sizes are patched backwards), then replaces the file
    // whole: a failed write or a kill at any point leaves the old file.
    platform::FileReplacement replacement(path);
    if (!replacement.IsOpen())
        return ResultType::eCannotOpen;
    OV::GP::MemoryStream image;
    if (!image.init(IStorage::eAccessReadWrite, std::size_t(65536), 1.5f))
        return ResultType::eFailed;
    // A failure here returns before Commit, so the target file is not replaced.
    const ResultType written = save(image, context);
    if (!written)
        return written;
    // The position serves as the length, so writing must finish at the end of the data;
    // StreamSizePatcher goes back there after it patches a size.
    const auto size = static_cast<std::size_t>(image.getStorage()->getPos64());
    if (!replacement.Write(image.getMemoryStorage().getData(), size) || !replacement.Commit())
        return ResultType::eCannotOpen;
    return written;
}

ResultType Repository::save(OV::GP::Stream& stream, WriteContext& context) const
{
    return m_root->write(stream, context);
}

ResultType Repository::resave(const FileName&)
{
    return ResultType::eFailed;
}

ResultType Repository::resave(const FileName&, WriteContext&)
{
    return ResultType::eFailed;
}

ResultType Repository::load(const FileName& fileName)
{
    ReadContext context;
    return load(fileName, context);
}

ResultType Repository::load(OV::GP::Stream& stream)
{
    ReadContext context;
    return load(stream, context);
}

ResultType Repository::load(const FileName& fileName, ReadContext& context)
{
    return loadFile(fileName, context, kInMemoryLoadLimit);
}

ResultType Repository::loadFile(const FileName& fileName, ReadContext& context, std::uint64_t inMemoryLimit)
{
    std::unique_ptr<IStorage> file = OpenForReading(fileName);
    if (!file)
        return ResultType::eCannotOpen;
    file->seek64(0, IStorage::eSeekEnd);
    const std::int64_t size = file->getPos64();
    file->seek64(0, IStorage::eSeekBegin);
    if (size < 0 || file->hasError())
        return ResultType::eCannotOpen;
    // A file of exactly inMemoryLimit bytes is still buffered. With one byte more, items are read
    // straight from the storage, which stays open until load returns.
    if (static_cast<std::uint64_t>(size) > inMemoryLimit) {
        OV::GP::Stream stream(file.get());
        return load(stream, context);
    }
    // One read of the whole file; positions in the buffer equal file offsets.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size > 0 ? size : 1]);
    // std::nothrow makes a failed allocation show up as null, so it becomes a result code and not
    // an exception. An empty file still gets a buffer of one byte.
    if (!buffer)
        return ResultType::eCannotOpen;
    const auto wanted = static_cast<std::size_t>(size);
    if (wanted > 0 && file->read(buffer.get(), wanted) != wanted)
        return ResultType::eCannotOpen;
    // Declared after buffer and so destroyed before it, which keeps the bytes valid for as long as
    // this storage exists.
    OV::GP::MemoryStorage memory;
    if (!memory.init(IStorage::eAccessRead, buffer.get(), wanted))
        return ResultType::eCannotOpen;
    OV::GP::Stream stream(&memory);
    return load(stream, context);
}

ResultType Repository::load(OV::GP::Stream& stream, ReadContext& context)
{
    // A context can be used for more than one load, so entries from an earlier one are dropped
    // before the new stream is read.
    if (ItemStreamInfoMap* map = context.deferredReadInfo())
        map->clear();
    return m_root->read(stream, context);
}

bool Repository::applyDeferredRead(const HItem& item, const FileName& fileName, const ItemStreamInfoMap& map,
                                   std::uint32_t depth) const
{
    if (!item.isValid())
        return false;
    // This constructor copies the map, so the caller's map stays as it was whatever the read does.
    ReadContext context(map);
    return applyDeferredRead(item, fileName, context, depth);
}

bool Repository::applyDeferredRead(const HItem& item, const FileName& fileName, ReadContext& context,
                                   std::uint32_t depth) const
{
    if (!item.isValid())
        return false;
    std::unique_ptr<IStorage> file = OpenForReading(fileName);
    if (!file)
        return false;
    OV::GP::Stream stream(file.get());
    return applyDeferredRead(item, stream, context, depth);
}

bool Repository::applyDeferredRead(const HItem& item, OV::GP::Stream& stream, const ItemStreamInfoMap& map,
                                   std::uint32_t depth) const
{
    if (!item.isValid())
        return false;
    ReadContext context(map);
    return applyDeferredRead(item, stream, context, depth);
}

bool Repository::applyDeferredRead(const HItem& item, OV::GP::Stream& stream, ReadContext& context,
                                   std::uint32_t depth) const
{
    if (!item.isValid())
        return false;
    // Only success or failure is passed on, not the item's own result.
    return static_cast<bool>(item.getItem()->applyDeferredRead(stream, context, depth));
}

unsigned Repository::getRepositoryType() const
{
    const RepositoryRoot* root = RootOf(m_root.get());
    // Zero stands for no usable root, so a caller cannot tell a root of another kind from one that
    // is not loaded.
    if (root == nullptr || root->isNotLoaded())
        return 0;
    return root->getRepositoryType();
}

bool Repository::getReferencedRepository(FileName& fileName) const
{
    const RepositoryRoot* root = RootOf(m_root.get());
    if (root == nullptr || root->isNotLoaded())
        return false;
    const FileReference& reference = root->getReferencedRepository();
    // With no reference to give, fileName is left as the caller passed it.
    if (reference.kind == FileReference::eNone || reference.firstText.empty())
        return false;
    return reference.get(fileName);
}

HItem Repository::findItemOfKind(const ItemHandle& start, std::uint32_t itemID, std::uint32_t domainID)
{
    if (!start.isValid())
        return HItem();
    // The queue makes the search go level by level. If start has children A and B, and both B and
    // a child of A match, B is returned.
    std::deque<const Item*> pending{start.getItem()};
    while (!pending.empty()) {
        const Item* item = pending.front();
        pending.pop_front();
        for (std::uint32_t i = 0; i < item->getNumChildItems(); ++i) {
            Item* child = item->getChildItemAtPos(i);
            // Children are tested as they are found and start itself is not, so a start item of
            // the wanted kind is no match.
            if (child->isDerivedFrom(itemID, domainID))
                return HItem(child);
            pending.push_back(child);
        }
    }
    return HItem();
}

} // namespace OV::SOUND
