#pragma once
// OV::SOUND::BinaryChunk: an opaque block of bytes kept in a memory stream of its own, stored as
// {u32 version 1, u64 byte count N, the N bytes}. Writers fill it between getWriteAccess and
// releaseWriteAccess; readers take getReadAccess or getBinaryChunk/getSize. Not an item: the
// binary chunk item (104, 'OVSD') and the preset chunk item carry one. One thread at a time.
//
// Stored form of the binary chunk item after the base item frame: data version 1, the chunk.

#include "OVSound/Item.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gp/MemoryStream.h"

namespace OV::SOUND {

class BinaryChunk {
public:
    BinaryChunk() = default;
    // A buffer of exactly the source's size holding its bytes.
    BinaryChunk(const BinaryChunk& other);
    BinaryChunk& operator=(const BinaryChunk&) = delete;
    virtual ~BinaryChunk();
    virtual bool write(Stream& stream, WriteContext* context) const;
    // False, the chunk unchanged, for a version other than 1; false for a count the data cannot
    // hold (checked before anything is allocated) or a short read.
    virtual bool read(Stream& stream, ReadContext* context);

    // With `keep` and a buffer, the stream as it was (writing goes on where it stopped); else a
    // new empty buffer (1024 bytes, doubling) and the stream at 0. Null when no buffer can be made.
    Stream* getWriteAccess(bool keep);
    // The size becomes the stream's position; false without a buffer.
    bool releaseWriteAccess();
    // The chunk's stream (without a buffer it is closed), at 0 with `rewind`.
    Stream* getReadAccess(bool rewind) const;

    // The first byte of the buffer; null without one.
    const std::uint8_t* getBinaryChunk() const noexcept;
    std::uint64_t getSize() const noexcept { return m_size; }

private:
    bool hasBuffer() const noexcept;
    // Read from a decoded subtree image: the chunk's stream wraps its bytes in the image, which
    // the chunk keeps. False when the chunk is too small a part of the image to be worth keeping
    // it for.
    bool adopt(Stream& stream, const ReadContext* context, std::uint64_t count);
    // Gives an adopted chunk a buffer of its own, at the same position (before writing into it).
    bool ownBuffer();
    void clear() noexcept;

    mutable OV::GP::MemoryStream m_stream;
    std::uint64_t m_size = 0;
    // The image an adopted chunk's bytes lie in; null when the chunk owns its buffer.
    std::shared_ptr<OV::GP::MemoryStorage> m_image;
};

// What the items that carry a chunk share: after the base item frame, data version 1 and the
// chunk's record; "binary-chunk-size" among the properties unless the reading was deferred.
class ChunkCarrierItem : public Item {
protected:
    ChunkCarrierItem() = default;
    ChunkCarrierItem(const ChunkCarrierItem& other) = default;
    void exportChunkProperties(Properties& properties, const BinaryChunk& chunk) const;
    ResultType writeWithChunk(Stream& stream, WriteContext& context, std::uint32_t itemID, const BinaryChunk& chunk) const;
    ResultType readWithChunk(Stream& stream, ReadContext& context, BinaryChunk& chunk);
};

class BinaryChunkItem : public ChunkCarrierItem {
public:
    static constexpr std::uint32_t kItemID = 104;

    BinaryChunkItem() = default;
    BinaryChunkItem(const BinaryChunkItem& other);

    std::uint32_t getDomainID() const override { return kDomainOVSD; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "BinaryChunkItem"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new BinaryChunkItem(*this); }
    // "binary-chunk-size" unless the item's reading was deferred.
    void exportProperties(Properties& properties) const override;
    void importProperties(const Properties&) override {}
    ~BinaryChunkItem() override;
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    ResultType readItem(Stream& stream, ReadContext& context) override;

    BinaryChunk& getChunk() noexcept { return m_chunk; }
    const BinaryChunk& getChunk() const noexcept { return m_chunk; }
    // Carried by copies; neither stored nor read.
    bool getFlag() const noexcept { return m_flag; }
    void setFlag(bool on) noexcept { m_flag = on; }

private:
    BinaryChunk m_chunk;
    bool m_flag = false;
};

} // namespace OV::SOUND
