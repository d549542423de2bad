/*
 * Stores a sound preset as nested item frames: the preset's base payload followed by a version
 * number, and a child item that carries a patch header as a raw block of fixed size.
 * BOVSoundPreset keeps a plain pointer to that child and looks it up on construction, on copying
 * and after a read. OVSItemFactory creates both item kinds from their ids and leaves other ids to
 * its base. BOVSRepository remembers the preset that a load found or addPreset appended, while the
 * preset itself belongs to the item tree.
 */
#include "Engine/StoredForms/BOVSoundItems.h"

#include "Core/BPatchHeaderV42.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <cstring>
#include <memory>
#include <utility>

using OV::SOUND::ItemFrameReader;
using OV::SOUND::ItemFrameWriter;
using OV::SOUND::ReadContext;
using OV::SOUND::ResultType;
using OV::SOUND::Stream;
using OV::SOUND::WriteContext;

// The header bytes are copied between the two types with memcpy in both directions, so their sizes
// must agree.
static_assert(BOVSoundHeader::kHeaderSize == BPatchHeaderV42::kSize);

namespace {

// Kinds of the library's domain that the sound preset counts as besides its base's.
constexpr std::uint32_t kPresetKindID = 101;
constexpr std::uint32_t kPresetKindAltID = 106;

// Whether what was written reached the storage. Its end state is no failure here: a write that
// fills a memory storage exactly leaves it at its end, and one that does not fit is an error.
bool storageWritten(const Stream& stream)
{
    const OV::GP::IStorage* storage = stream.getStorage();
    return storage != nullptr && (storage->isGood() || storage->atEnd());
}

} // namespace

// --- BOVSoundPreset ---

BOVSoundPreset::BOVSoundPreset()
{
    (void)Item::appendChildItem(BOVSoundHeader::kItemID, kDomainID, kHeaderKey);
    // The result of the append is ignored above; if no header child came of it, this lookup leaves
    // m_header null.
    m_header = findSoundHeader();
}

// The base is copied first, then the header is looked up among this object's own children. Copying
// the pointer from other would refer to a child of the other preset.
BOVSoundPreset::BOVSoundPreset(const BOVSoundPreset& other) : Preset(other), m_header(findSoundHeader()) {}

BOVSoundPreset::~BOVSoundPreset() = default;

bool BOVSoundPreset::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainID) ||
           (domainID == kDomainOVSD && (itemID == kPresetKindID || itemID == kPresetKindAltID)) ||
           Item::isDerivedFrom(itemID, domainID);
}

ResultType BOVSoundPreset::writeItem(Stream& stream, WriteContext& context) const
{
    // Opened before the base writes, so that the base payload and the version both lie inside this
    // item's frame. It closes when the function returns, after the result has been worked out.
    ItemFrameWriter frame(stream, kDomainID, kItemID, context);
    const ResultType preset = Preset::writeItem(stream, context);
    if (!preset)
        return preset;
    stream.writeU16(kVersion);
    // Checked before the frame's size patch seeks, which would clear a storage error.
    return storageWritten(stream) ? ResultType::eOK : ResultType::eFailed;
}

ResultType BOVSoundPreset::readItem(Stream& stream, ReadContext& context)
{
    const OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr)
        return ResultType::eFailed;
    // Taken before the frame reader consumes anything, because the frame size compared below
    // counts from this position.
    const std::int64_t frameAt = storage->getPos64();
    ItemFrameReader frame(stream, context);
    const ResultType preset = Preset::readItem(stream, context);
    if (!preset)
        return preset;
    // A frame that leaves exactly a U32 after the preset payload is an earlier build's.
    const std::int64_t at = storage->getPos64();
    // For a frame at 100 whose preset payload ends at 160, a size of 64 leaves four bytes and
    // means the legacy form, while 62 leaves two and means the current one. Negative positions
    // never count as legacy.
    const bool legacy = frameAt >= 0 && at >= frameAt &&
                        frame.frame.size == static_cast<std::uint64_t>(at - frameAt) + sizeof(std::uint32_t);
    const std::uint32_t version = legacy ? stream.readU32() : stream.readU16();
    if (readFailed(stream))
        return ResultType::eFailed;
    // The expected number goes with the width that was read, so a legacy version in the short
    // field is rejected, and the reverse.
    if (version != (legacy ? kLegacyDataVersion : kVersion))
        return ResultType::eWrongVersion;
    return ResultType::eOK;
}

// The read can leave a different header child from the one the constructor added, so the pointer
// is fetched again.
void BOVSoundPreset::onItemReadCompleted(Stream&, ReadContext&)
{
    m_header = findSoundHeader();
}

BOVSoundHeader* BOVSoundPreset::findSoundHeader() const noexcept
{
    // By type, not by kind: a generic item may answer for the header's kind without being one.
    return dynamic_cast<BOVSoundHeader*>(getChildItem(kHeaderKey));
}

// --- BOVSoundHeader ---

BOVSoundHeader::~BOVSoundHeader() = default;

bool BOVSoundHeader::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainID) || Item::isDerivedFrom(itemID, domainID);
}

ResultType BOVSoundHeader::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainID, kItemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    // No length precedes the block; the reader relies on kHeaderSize alone.
    stream.writeRaw(m_header.data(), m_header.size());
    return storageWritten(stream) ? ResultType::eOK : ResultType::eFailed;
}

ResultType BOVSoundHeader::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    const std::optional<std::uint64_t> left = remainingBytes(stream);
    // Extra bytes after the header are accepted and not read here; too few fail before anything is
    // taken.
    if (!left || *left < kHeaderSize)
        return ResultType::eFailed;
    // Read into a local array first, so m_header keeps its previous contents if the read falls
    // short.
    std::array<std::uint8_t, kHeaderSize> bytes{};
    if (stream.getStorage()->read(bytes.data(), bytes.size()) != bytes.size() || readFailed(stream))
        return ResultType::eFailed;
    m_header = bytes;
    return ResultType::eOK;
}

void BOVSoundHeader::setPatchHeader(const BPatchHeaderV42& header) noexcept
{
    std::memcpy(m_header.data(), header.bytes, kHeaderSize);
}

void BOVSoundHeader::getPatchHeader(BPatchHeaderV42& header) const noexcept
{
    std::memcpy(header.bytes, m_header.data(), kHeaderSize);
}

// --- OVSItemFactory ---

OV::SOUND::Item* OVSItemFactory::createItem(std::uint32_t itemID, std::uint32_t domainID)
{
    if (domainID == BOVSoundPreset::kDomainID && itemID == BOVSoundHeader::kItemID)
        return new BOVSoundHeader();
    if (domainID == BOVSoundPreset::kDomainID && itemID == BOVSoundPreset::kItemID)
        return new BOVSoundPreset();
    return RepositoryFactory::createItem(itemID, domainID);
}

OVSItemFactory* OVSItemFactory::getInstance()
{
    // Created on the first call and shared by all later ones; C++ guarantees that concurrent first
    // calls construct it only once.
    static OVSItemFactory s_aCustomFactory;
    return &s_aCustomFactory;
}

// --- BOVSRepository ---

BOVSRepository::~BOVSRepository() = default;

ResultType BOVSRepository::load(Stream& stream, ReadContext& context)
{
    // Cleared up front, since the pointer refers into the tree that the load is about to replace.
    // After a failed load it stays null.
    m_preset = nullptr;
    const ResultType result = Repository::load(stream, context);
    if (result) {
        const OV::SOUND::HItem found = findItem<BOVSoundPreset>(getRootHandle());
        m_preset = static_cast<BOVSoundPreset*>(found.getItem());
    }
    return result;
}

// Appends a new preset on each call and remembers the latest. Returns null if there is no root
// item, or if the application item or the preset could not be appended.
BOVSoundPreset* BOVSRepository::addPreset(bool belowApplicationItem)
{
    OV::SOUND::Item* parent = getRootItem();
    if (parent != nullptr && belowApplicationItem)
        parent = parent->appendChildItem(kApplicationItemID, OV::SOUND::Item::kDomainOVSD);
    if (parent == nullptr)
        return nullptr;
    auto preset = std::make_unique<BOVSoundPreset>();
    preset->setUseCompression(true);
    // Ownership passes to the tree here and the local pointer becomes empty, so the code below
    // works with the returned pointer.
    OV::SOUND::Item* appended = parent->appendChild(std::move(preset));
    if (appended == nullptr)
        return nullptr;
    m_preset = static_cast<BOVSoundPreset*>(appended);
    return m_preset;
}
