#include "OVSound/Preset.h"

#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace OV::SOUND {

Preset::Preset() : Preset(kItemId, kDomainOVSD) {}

Preset::Preset(std::uint32_t itemId, std::uint32_t domain) : m_itemID(itemId), m_domainID(domain)
{
    findChunk();
}

Preset::Preset(const Preset& other)
    : Item(other),
      m_itemID(other.m_itemID),
      m_domainID(other.m_domainID),
      m_soundInfo(other.m_soundInfo),
      m_controllerGroups(other.m_controllerGroups)
{
    findChunk();
}

bool Preset::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == m_itemID && domainID == m_domainID) || (itemID == kItemId && domainID == kDomainOVSD) ||
           Item::isDerivedFrom(itemID, domainID);
}

void Preset::findChunk()
{
    m_subtree = nullptr;
    m_chunk = nullptr;
    for (std::uint32_t i = 0; i < getNumChildItems() && m_subtree == nullptr; ++i) {
        Item* child = getChildItemAtPos(i);
        if (child->isDerivedFrom(SubtreeItem::kItemID, kDomainOVSD))
            m_subtree = static_cast<SubtreeItem*>(child);
    }
    if (m_subtree == nullptr)
        m_subtree = static_cast<SubtreeItem*>(appendChild(std::make_unique<SubtreeItem>()));
    if (m_subtree == nullptr)
        return;
    Item& holder = m_subtree->getHolder();
    for (std::uint32_t i = 0; i < holder.getNumChildItems(); ++i) {
        Item* child = holder.getChildItemAtPos(i);
        if (child->isDerivedFrom(PresetChunkItem::kItemID, kDomainOVSD)) {
            m_chunk = &static_cast<PresetChunkItem*>(child)->getChunk();
            return;
        }
    }
    if (Item* made = holder.appendChild(std::make_unique<PresetChunkItem>()))
        m_chunk = &static_cast<PresetChunkItem*>(made)->getChunk();
}

void Preset::onChildrenReadCompleted(Stream&, ReadContext&)
{
    findChunk();
}

void Preset::setUseCompression(bool on) noexcept
{
    if (m_subtree != nullptr)
        m_subtree->setUseCompression(on);
}

bool Preset::getUseCompression() const noexcept
{
    return m_subtree != nullptr && m_subtree->getUseCompression();
}

ResultType Preset::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, m_domainID, m_itemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    stream.writeString(m_soundInfo.m_strName);
    const auto& path = m_soundInfo.m_collBankPath;
    stream.writeU32(static_cast<std::uint32_t>(path.size()));
    for (const std::string& level : path)
        stream.writeString(level);
    stream.writeU32(m_soundInfo.m_uDeviceTypeFlags);
    m_controllerGroups.write(stream);
    return ResultType::eOK;
}

ResultType Preset::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    const std::uint32_t version = stream.readU32();
    if (readFailed(stream))
        return ResultType::eFailed;
    if (version != 1)
        return ResultType::eWrongVersion;

    // Stored lengths and counts are checked against what the data still holds before anything
    // is read or sized by them.
    bool ok = true;
    auto count = [&](std::uint64_t bytesPerEntry) -> std::uint32_t {
        const std::uint32_t n = stream.readU32();
        const std::optional<std::uint64_t> left = remainingBytes(stream);
        if (!ok || !left || n > *left / bytesPerEntry) {
            ok = false;
            return 0;
        }
        return n;
    };
    auto text = [&]() -> std::string {
        if (!ok)
            return {};
        const std::int64_t at = stream.getStorage()->getPos64();
        const std::uint32_t n = count(1);
        if (!ok)
            return {};
        stream.getStorage()->seek64(at, OV::GP::IStorage::eSeekBegin);
        std::string s = stream.readString();
        ok = s.size() == n && !readFailed(stream);
        return s;
    };

    SoundInfo2 info;
    info.m_strName = text();
    const std::uint32_t levels = count(4);
    for (std::uint32_t i = 0; i < levels && ok; ++i)
        info.m_collBankPath.push_back(text());
    info.setDeviceTypeFlags(stream.readU32());
    ControllerGroupCollection groups;
    ok = ok && groups.read(stream);
    if (!ok || readFailed(stream))
        return ResultType::eFailed;
    m_soundInfo = std::move(info);
    m_controllerGroups = std::move(groups);
    return ResultType::eOK;
}

} // namespace OV::SOUND
