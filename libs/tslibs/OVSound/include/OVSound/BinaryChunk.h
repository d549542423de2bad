#pragma once
// OV::SOUND::BinaryChunk: an item holding one block of bytes, written through a stream that the
// chunk lends out between getWriteAccess and releaseWriteAccess and read back through
// getReadAccess. Its own data after the base frame: data version 1, u32 compression flag, u64
// size, the bytes (stored as they are). Kind (3, 'OVSD'). One thread at a time.

#include "OVSound/Item.h"

#include <cstddef>
#include <cstdint>

#include "gp/MemoryStream.h"

namespace OV::SOUND {

class BinaryChunk : public Item {
public:
    static constexpr std::uint32_t kItemId = 3;

    BinaryChunk() = default;
    BinaryChunk(const BinaryChunk& other);

    std::uint32_t getDomainID() const override { return kDomainOVSD; }
    std::uint32_t getItemID() const override { return kItemId; }
    const char* getItemName() const override { return "BinaryChunk"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new BinaryChunk(*this); }
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    ResultType readItem(Stream& stream, ReadContext& context) override;

    // A stream for writing the chunk's data: with reuse the bytes written so far stay and writing
    // continues after them, else the chunk starts empty.
    OV::GP::Stream& getWriteAccess(bool reuse);
    // Ends writing; the chunk's size is what was written.
    void releaseWriteAccess();
    // A stream over the data for reading, at its start when rewind is set.
    OV::GP::Stream& getReadAccess(bool rewind);

    const std::uint8_t* getBinaryChunk() const noexcept;
    std::size_t getSize() const noexcept { return m_size; }

    // Whether the container should store the data compressed (kept with the record).
    void setUseCompression(bool on) noexcept { m_compressed = on; }
    bool getUseCompression() const noexcept { return m_compressed; }

private:
    OV::GP::MemoryStream m_data;
    bool m_open = false;
    bool m_writing = false;
    bool m_compressed = false;
    std::size_t m_size = 0;
};

} // namespace OV::SOUND
