#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/RecordReading.h"

#include "Core/BPatchHeaderV42.h"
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

static_assert(BOVSoundHeader::kHeaderSize == BPatchHeaderV42::kSize);

// --- BOVSoundPreset ---

BOVSoundPreset::BOVSoundPreset()
{
    (void)Item::appendChildItem(BOVSoundHeader::kItemID, kDomainID, kHeaderKey);
}

BOVSoundPreset::~BOVSoundPreset() = default;

bool BOVSoundPreset::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainID) || Preset::isDerivedFrom(itemID, domainID);
}

ResultType BOVSoundPreset::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainID, kItemID, context);
    const ResultType preset = Preset::writeItem(stream, context);
    if (!preset)
        return preset;
    stream.writeU32(1);
    return ResultType::eOK;
}

ResultType BOVSoundPreset::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType preset = Preset::readItem(stream, context);
    if (!preset)
        return preset;
    return OV::SOUND::records::readDataVersion(stream);
}

BOVSoundHeader* BOVSoundPreset::getSoundHeader() const noexcept
{
    OV::SOUND::Item* child = getChildItem(kHeaderKey);
    if (child == nullptr || !child->isDerivedFrom(BOVSoundHeader::kItemID, BOVSoundHeader::kDomainID))
        return nullptr;
    return static_cast<BOVSoundHeader*>(child);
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
    stream.writeRaw(m_header.data(), m_header.size());
    return ResultType::eOK;
}

ResultType BOVSoundHeader::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    const std::optional<std::uint64_t> left = remainingBytes(stream);
    if (!left || *left < kHeaderSize)
        return ResultType::eFailed;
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
    if (domainID == BOVSoundPreset::kDomainID) {
        if (itemID == BOVSoundPreset::kItemID)
            return new BOVSoundPreset();
        if (itemID == BOVSoundHeader::kItemID)
            return new BOVSoundHeader();
        return nullptr;
    }
    return RepositoryFactory::createItem(itemID, domainID);
}

OVSItemFactory* OVSItemFactory::getInstance()
{
    static OVSItemFactory instance;
    return &instance;
}

// --- BOVSRepository ---

BOVSRepository::~BOVSRepository() = default;

ResultType BOVSRepository::load(Stream& stream, ReadContext& context)
{
    m_preset = nullptr;
    const ResultType result = Repository::load(stream, context);
    if (result) {
        const OV::SOUND::HItem found = findItem<BOVSoundPreset>(getRootHandle());
        m_preset = static_cast<BOVSoundPreset*>(found.getItem());
    }
    return result;
}

BOVSoundPreset* BOVSRepository::addPreset(bool belowApplicationItem)
{
    OV::SOUND::Item* parent = getRootItem();
    if (parent != nullptr && belowApplicationItem)
        parent = parent->appendChildItem(kApplicationItemID, OV::SOUND::Item::kDomainOVSD);
    if (parent == nullptr)
        return nullptr;
    auto preset = std::make_unique<BOVSoundPreset>();
    preset->setUseCompression(true);
    OV::SOUND::Item* appended = parent->appendChild(std::move(preset));
    if (appended == nullptr)
        return nullptr;
    m_preset = static_cast<BOVSoundPreset*>(appended);
    return m_preset;
}
