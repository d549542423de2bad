/*
 * Implements two item kinds: a module, which keeps an authoring application ID and version plus
 * one value, and a bank that takes only modules as appended children. A new Module builds its own
 * children, a sound info item at key 0 and an uncompressed subtree with a binary chunk at key 1.
 * Both kinds store a frame, then Item's part, then a version word and their own fields, and
 * reading must follow that same order.
 */
#include "OVSound/Module.h"
#include "OVSound/RecordReading.h"

#include "OVSound/BinaryChunk.h"
#include "OVSound/Preset.h"
#include "OVSound/SoundInfoItem.h"
#include "OVSound/SubtreeItem.h"

#include "gp/Stream.h"

#include <memory>

namespace OV::SOUND {

// --- Module ---

Module::Module()
    : m_authoringID(AuthoringApplicationInfo::getInstance().applicationID),
      m_authoringVersion(AuthoringApplicationInfo::getInstance().version)
{
    std::unique_ptr<Item> info = detail::MakeBuiltInItem(SoundInfoItem::kItemID);
    (void)placeChild(0, info);
    std::unique_ptr<Item> subtree = detail::MakeBuiltInItem(SubtreeItem::kItemID);
    Item* holder = subtree.get();
    // holder is taken before placeChild gets the owning pointer, and is used only once the
    // placement has succeeded.
    if (holder != nullptr && placeChild(1, subtree)) {
        // The cast is valid only for a SubtreeItem, and a factory may have supplied the object, so
        // the kind is checked first.
        if (holder->isDerivedFrom(SubtreeItem::kItemID, kDomainOVSD))
            static_cast<SubtreeItem*>(holder)->setUseCompression(false);
        holder->appendChild(detail::MakeBuiltInItem(BinaryChunkItem::kItemID));
    }
}

Module::~Module() = default;

bool Module::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

ResultType Module::writeItem(Stream& stream, WriteContext& context) const
{
    // The frame's size is filled in when this object goes out of scope, so it has to live until
    // the last field is written.
    ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    stream.writeU32(m_authoringID);
    (void)AuthoringApplicationInfo::writeVersion(stream, m_authoringVersion);
    stream.writeU32(m_value);
    return ResultType::eOK;
}

ResultType Module::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    if (const ResultType version = records::readDataVersion(stream); !version)
        return version;
    // Fields are read into locals and assigned together at the end, so a failure here leaves the
    // module's own members as they were, though Item's part has already been read.
    const std::uint32_t id = stream.readU32();
    OV::GP::VersionNumber authoringVersion;
    if (readFailed(stream) || !AuthoringApplicationInfo::readVersion(stream, authoringVersion))
        return ResultType::eFailed;
    const std::uint32_t value = stream.readU32();
    if (readFailed(stream))
        return ResultType::eFailed;
    m_authoringID = id;
    m_authoringVersion = authoringVersion;
    m_value = value;
    return ResultType::eOK;
}

// --- ModuleBank ---

ModuleBank::~ModuleBank() = default;

bool ModuleBank::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

bool ModuleBank::appendChildItem(Item* child)
{
    // Null and foreign kinds are refused before Item sees them; kinds derived from Module pass.
    if (child == nullptr || !child->isDerivedFrom(Module::kItemID, kDomainOVSD))
        return false;
    return Item::appendChildItem(child);
}

ResultType ModuleBank::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    stream.writeWString(m_name);
    return ResultType::eOK;
}

ResultType ModuleBank::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    if (const ResultType version = records::readDataVersion(stream); !version)
        return version;
    std::string name;
    // The separate string keeps m_name unchanged when the read fails.
    if (!records::readWString(stream, name))
        return ResultType::eFailed;
    m_name = std::move(name);
    return ResultType::eOK;
}

} // namespace OV::SOUND
