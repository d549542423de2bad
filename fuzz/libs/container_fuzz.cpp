// Container files from outside: the probe, the tables of contents (with id maps, both record
// sizes), the integrity check, meta headers and reserved data, items opened by id, name and
// nested sub-path, item storages, and the item-header probe of the sound library. Nothing may
// read outside the file or allocate what a table merely claims; items that a writer stored
// read back unchanged.
// The same bytes as an item tree of the sound library, read once with a factory of plain items
// of every kind and once with the library's own kinds: a tree that reads must write, and what
// it writes must read back and write the same bytes again.

#include "FuzzSupport.h"

#include "OVSound/ItemHeaderReader.h"
#include "OVSound/KindItem.h"
#include "OVSound/Preset.h"
#include "OVSound/Repository.h"
#include "OVSound/RepositoryFactory.h"
#include "OVSound/SubtreeItem.h"
#include "gp/FileContainerFormat.h"
#include "gp/FileContainerStorage.h"
#include "gp/FileContainerWriter.h"
#include "gp/FileName.h"
#include "gp/FileStream.h"
#include "gp/MemoryStream.h"

#include <unistd.h>

#include <iterator>
#include <optional>

namespace {

using OV::GP::FileContainer;
using OV::GP::FileContainerItemStorage;
using OV::GP::FileContainerStorage;
using OV::GP::FileContainerWriter;
using OV::GP::FileName;
using OV::GP::IStorage;
using Source = FileContainerWriter::tContentSourceRef;

// One folder per process for the container file under test.
const std::filesystem::path& folder()
{
    static const std::filesystem::path made = [] {
        char pattern[] = "/tmp/tessora-fuzz-container-XXXXXX";
        return std::filesystem::path(::mkdtemp(pattern) ? pattern : "");
    }();
    static const fuzz::RemoveAtExit removal(made);
    return made;
}

boost::filesystem::path bpath(const std::filesystem::path& p)
{
    return boost::filesystem::path(p.string());
}

fuzz::Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return fuzz::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An item record as the sound library opens it: size, word, magic, two words, uuid.
std::string itemRecord(const std::string& body)
{
    std::string record(40, '\0');
    const std::uint64_t size = 40 + body.size();
    for (int i = 0; i < 8; ++i)
        record[static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
    const std::uint32_t magic = OV::SOUND::ItemHeaderReader::kMagic;
    for (int i = 0; i < 4; ++i)
        record[static_cast<std::size_t>(OV::SOUND::ItemHeaderReader::kMagicOffset + i)] = static_cast<char>(magic >> (8 * i));
    return record + body;
}

// A plain item of every kind the records name.
class PlainFactory final : public OV::SOUND::ItemFactory {
public:
    OV::SOUND::Item* createItem(std::uint32_t itemID, std::uint32_t domainID) override
    {
        if (OV::SOUND::Item* base = ItemFactory::createItem(itemID, domainID))
            return base;
        return new OV::SOUND::KindItem(itemID, domainID);
    }
    OV::SOUND::Item* createGenericItem(const OV::SOUND::ItemFrameStack&) override { return nullptr; }
};

// The library's own factory and the plain one.
OV::SOUND::ItemFactory* knownKinds()
{
    return OV::SOUND::RepositoryFactory::getInstance();
}

PlainFactory& plainKinds()
{
    static PlainFactory factory;
    return factory;
}

std::optional<fuzz::Bytes> writeItem(const OV::SOUND::Item& item)
{
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096));
    OV::SOUND::WriteContext context;
    if (!item.write(out, context))
        return std::nullopt;
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return fuzz::Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

OV::SOUND::ResultType readItem(OV::SOUND::Item& item, const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> copy(data, data + size);
    OV::GP::MemoryStorage storage;
    storage.init(IStorage::eAccessRead, copy.data(), copy.size());
    OV::GP::Stream stream(&storage);
    OV::SOUND::ReadContext context;
    return item.read(stream, context);
}

// Reads the bytes as a tree of plain items; a tree that reads writes, and its write is stable.
void roundTripPlainItems(const std::uint8_t* data, std::size_t size)
{
    OV::SOUND::ItemFactory::setInstance(&plainKinds());
    OV::SOUND::Item root;
    if (readItem(root, data, size)) {
        const std::optional<fuzz::Bytes> first = writeItem(root);
        if (!first)
            __builtin_trap();
        OV::SOUND::Item again;
        if (!readItem(again, first->data(), first->size()))
            __builtin_trap();
        const std::optional<fuzz::Bytes> second = writeItem(again);
        if (!second || *second != *first)
            __builtin_trap();
    }
    OV::SOUND::ItemFactory::setInstance(knownKinds());
}

// Repository::load of the bytes with the library's own kinds: a tree that loads saves, and that
// save loads and saves to the same bytes.
OV::SOUND::ResultType loadRepository(OV::SOUND::Repository& repository, const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> copy(data, data + size);
    OV::GP::MemoryStorage storage;
    storage.init(IStorage::eAccessRead, copy.data(), copy.size());
    OV::GP::Stream stream(&storage);
    return repository.load(stream);
}

std::optional<fuzz::Bytes> saveRepository(const OV::SOUND::Repository& repository)
{
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096));
    if (!repository.save(out))
        return std::nullopt;
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return fuzz::Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

void roundTripRepository(const std::uint8_t* data, std::size_t size)
{
    OV::SOUND::ItemFactory::setInstance(knownKinds());
    OV::SOUND::Repository repository;
    if (!loadRepository(repository, data, size))
        return;
    const std::optional<fuzz::Bytes> first = saveRepository(repository);
    if (!first)
        __builtin_trap();
    OV::SOUND::Repository again;
    if (!loadRepository(again, first->data(), first->size()))
        __builtin_trap();
    const std::optional<fuzz::Bytes> second = saveRepository(again);
    if (!second || *second != *first)
        __builtin_trap();
}

// Item trees written by the library: plain kinds, and a preset with its chunk.
void itemSeeds(fuzz::Seeds& out)
{
    OV::SOUND::ItemFactory::setInstance(knownKinds());
    OV::SOUND::Item plain;
    plain.appendChild(std::make_unique<OV::SOUND::KindItem>(117, OV::SOUND::Item::kDomainOVSD))
        ->appendChild(std::make_unique<OV::SOUND::KindItem>(5, 0x41424344));
    plain.appendChild(std::make_unique<OV::SOUND::Item>());
    if (const auto bytes = writeItem(plain))
        out.emplace_back("item-tree", *bytes);

    OV::SOUND::Repository repository;
    auto preset = std::make_unique<OV::SOUND::Preset>();
    OV::SOUND::SoundInfo2& info = *preset->getSoundInfo();
    info.m_strName = "Strings";
    info.setBankPathEntry(0, "Tessora");
    info.setBankPathEntry(1, "Orchestra");
    OV::SOUND::ControllerGroupCollection groups;
    OV::SOUND::ControllerGroupAssignments& dynamics = groups.appendGroup(OV::SOUND::ControllerGroupAssignments("Dynamics"));
    dynamics.appendAssignment({"CC1", 1.0f, 0.0f, 0, 1});
    dynamics.appendAssignment({"CC11", 1.0f, 0.0f, 1, 11});
    preset->setControllerGroups(groups);
    OV::GP::Stream& chunk = *preset->getPresetChunk()->getWriteAccess(false);
    for (int i = 0; i < 64; ++i)
        chunk.writeU8(static_cast<std::uint8_t>(i * 7));
    preset->getPresetChunk()->releaseWriteAccess();
    repository.getRootItem()
        ->appendChildItem(OV::SOUND::AppSpecific::kItemID, OV::SOUND::Item::kDomainOVSD)
        ->appendChild(std::move(preset));
    if (const auto bytes = saveRepository(repository))
        out.emplace_back("preset-repository", *bytes);
}

// A container written by the writer: items with and without id map, reserved data, a product
// version and an inner container as an item.
fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    const auto inner = folder() / "inner.otx";
    const std::string record = itemRecord("zone data");
    {
        FileContainerStorage c;
        c.open(bpath(inner), "", IStorage::eAccessWrite);
        FileContainerWriter w(c);
        const std::string wave = "RIFF wave bytes";
        w.appendContentList({Source("Samples/C3.ocw", wave.data(), wave.size())}, false, true);
    }
    const fuzz::Bytes innerBytes = readFile(inner);
    const auto outer = folder() / "outer.otx";
    {
        FileContainerStorage c;
        c.open(bpath(outer), "", IStorage::eAccessWrite);
        FileContainerWriter w(c);
        w.appendContentList({Source("a.oti", record.data(), record.size(), 0, 11, 22),
                             Source("inner.otx", innerBytes.data(), innerBytes.size())},
                            true, true);
        const std::string newer = "newer revision";
        w.appendContentList({Source("a.oti", newer.data(), newer.size(), 1)}, false, true);
        w.setReservedData({1, 2, 3, 4}, true);
        w.updateMetadata(7, "1.2.3");
    }
    out.emplace_back("outer", readFile(outer));
    out.emplace_back("inner", innerBytes);
    out.emplace_back("record", fuzz::bytesOf(record));
    itemSeeds(out);
    std::filesystem::remove(inner);
    std::filesystem::remove(outer);
    return out;
}

// Reads the open content (at most 64 KiB of it) and returns how many bytes came.
std::size_t readContent(FileContainerStorage& c)
{
    const auto* info = c.getOpenContentInfo();
    if (!info)
        return 0;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::int64_t>(info->range.length, 1 << 16)) + 1, 0xA5);
    c.seek64(info->range.position, IStorage::eSeekBegin);
    const auto got = c.read64(bytes.data(), bytes.size() - 1);
    if (got > bytes.size() - 1 || bytes.back() != 0xA5)
        __builtin_trap();
    return static_cast<std::size_t>(got);
}

void probeItemHeader(OV::GP::Stream& stream)
{
    IStorage* storage = stream.getStorage();
    const std::int64_t before = storage->getPos64();
    const auto state = storage->getState();
    OV::SOUND::ItemHeaderReader::isValidItemHeader(stream);
    if (storage->getPos64() != before || (storage->hasError() && state != IStorage::eStateError))
        __builtin_trap();
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20) || folder().empty())
        return 0;
    {
        std::vector<std::uint8_t> copy(data, data + size);
        OV::GP::MemoryStream memory;
        memory.init(IStorage::eAccessRead, copy.data(), copy.size());
        probeItemHeader(memory);
    }
    roundTripPlainItems(data, size);
    roundTripRepository(data, size);

    const auto file = folder() / "fuzz.otx";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<FileContainer::tMetaHeader> metas;
    if (!FileContainer::isContainerFile(bpath(file), &metas))
        return 0;

    FileContainerStorage c;
    if (!c.open(bpath(file), "", IStorage::eAccessRead))
        return 0;
    c.getAvailableContentTocs();
    c.queryDataIntegrity();
    c.queryMetaHeaders();
    (void)c.getProductVersion();
    std::vector<std::uint8_t> reserved;
    c.getReservedData(reserved, true);
    const std::uint32_t maxId = std::min<std::uint32_t>(c.queryMaxId(), 16);
    for (std::uint32_t id = 0; id <= maxId; ++id) {
        const std::string subpath = "<<" + std::to_string(id) + ">";
        if (!c.openContentFromSubpath(subpath, FileContainer::kAnyRevision))
            continue;
        readContent(c);
        c.getReservedData(reserved, false);
        // An item may itself be a container; its first item is opened below it.
        if (c.openContentFromSubpath(subpath + "<<1>", FileContainer::kAnyRevision))
            readContent(c);
        const std::string name = c.getCurrentSubpath();
        c.closeContent();
        if (!name.empty() && c.openContentFromSubpath(name, 0))
            readContent(c);
        c.closeContent();

        // The same item as a storage of its own, as the stream readers open it.
        OV::GP::FileStream stream;
        if (stream.open(FileName(FileName(bpath(file)).getFull() + subpath), IStorage::eAccessRead)) {
            probeItemHeader(stream);
            (void)stream.readString();
            std::vector<std::uint8_t> bytes(4096);
            stream.getStorage()->read(bytes.data(), bytes.size());
        }
    }
    return 0;
}
