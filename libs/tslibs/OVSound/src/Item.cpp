#include "OVSound/Item.h"

#include "OVSound/ItemHeaderReader.h"

#include "gp/IStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"

namespace OV::SOUND {

namespace {

constexpr std::uint64_t kBodyHeaderSize = 24;

} // namespace

Item::~Item() = default;

Item* Item::appendChildItem(std::uint32_t itemId, std::uint32_t domain)
{
    return appendChild(std::make_unique<Item>(itemId, domain));
}

Item* Item::appendChild(std::unique_ptr<Item> child)
{
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

bool Item::write(OV::GP::Stream& stream) const
{
    // The record size comes first, so the rest is put together in memory.
    OV::GP::MemoryStream rest;
    if (!rest.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)))
        return false;
    rest.writeU32(1);
    rest.writeU32(0);
    rest.writeRaw(m_uuid.bytes.data(), m_uuid.bytes.size());
    rest.writeU64(kBodyHeaderSize);
    rest.writeU32(m_domain);
    rest.writeU32(m_itemId);
    rest.writeU32(1);
    rest.writeU32(1);
    rest.writeU32(1);
    rest.writeU32(static_cast<std::uint32_t>(m_children.size()));
    writeBody(rest);
    for (const auto& child : m_children)
        if (!child->write(rest))
            return false;
    if (rest.getStorage()->hasError())
        return false;

    const auto restSize = static_cast<std::size_t>(rest.getStorage()->getPos64());
    stream.writeU64(restSize + 16);
    stream.writeU32(1);
    stream.writeU32(ItemHeaderReader::kMagic);
    stream.writeRaw(rest.getMemoryStorage().getData(), restSize);
    OV::GP::IStorage* storage = stream.getStorage();
    return storage != nullptr && !storage->hasError();
}

} // namespace OV::SOUND
