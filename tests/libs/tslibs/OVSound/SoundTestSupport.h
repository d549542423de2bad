#pragma once
// Shared helpers of the item container tests: writing an item to bytes, reading bytes into an
// item, byte images built field by field, and a factory of plain items of any kind.

#include "OVSound/Item.h"
#include "OVSound/KindItem.h"

#include <cstdint>
#include <vector>

#include "gp/IStorage.h"
#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"

namespace soundtest {

using Bytes = std::vector<std::uint8_t>;
using OV::SOUND::Item;
using OV::SOUND::ResultType;

constexpr std::uint32_t kOVSD = Item::kDomainOVSD;

inline Bytes Written(const Item& item, ResultType* result = nullptr)
{
    OV::GP::MemoryStream out;
    out.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256));
    OV::SOUND::WriteContext context;
    const ResultType r = item.write(out, context);
    if (result != nullptr)
        *result = r;
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

// Reads `bytes` into `item` through an exactly sized storage; `end` gets the stream position after.
inline ResultType ReadInto(Item& item, Bytes bytes, OV::SOUND::ReadContext& context, std::int64_t* end = nullptr)
{
    OV::GP::MemoryStorage storage;
    storage.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size());
    OV::GP::Stream stream(&storage);
    const ResultType r = item.read(stream, context);
    if (end != nullptr)
        *end = storage.getPos64();
    return r;
}

inline ResultType ReadInto(Item& item, const Bytes& bytes)
{
    OV::SOUND::ReadContext context;
    return ReadInto(item, bytes, context);
}

// Little-endian byte images, field by field.
struct Image {
    Bytes b;
    Image& u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Image& u64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Image& raw(const Bytes& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    // Item header with a given size and uuid bytes all `fill`.
    Image& header(std::uint64_t size, std::uint8_t fill = 0x5A, std::uint32_t magic = 0x6F767368)
    {
        u64(size).u32(1).u32(magic).u32(1).u32(0);
        b.insert(b.end(), 16, fill);
        return *this;
    }
    Image& baseFrame(std::uint32_t dataVersion = 1) { return u64(24).u32(kOVSD).u32(1).u32(1).u32(dataVersion); }
    Image& list(std::uint32_t count, std::uint32_t version = 1) { return u32(version).u32(count); }
};

// A base item record without children.
inline Bytes BaseRecord(std::uint8_t fill = 0x5A)
{
    return Image().header(72, fill).baseFrame().list(0).b;
}

// Creates a KindItem for every pair (a plain Item for the base pair); installed for the life of
// the object, the previous factory restored afterwards.
class PlainFactory : public OV::SOUND::ItemFactory {
public:
    explicit PlainFactory(bool anyKind = true) : m_anyKind(anyKind), m_previous(getInstance()) { setInstance(this); }
    ~PlainFactory() override { setInstance(m_previous); }
    Item* createItem(std::uint32_t itemID, std::uint32_t domainID) override
    {
        if (Item* base = ItemFactory::createItem(itemID, domainID))
            return base;
        return m_anyKind ? new OV::SOUND::KindItem(itemID, domainID) : nullptr;
    }
    Item* createGenericItem(const OV::SOUND::ItemFrameStack&) override { return nullptr; }

private:
    bool m_anyKind;
    ItemFactory* m_previous;
};

} // namespace soundtest
