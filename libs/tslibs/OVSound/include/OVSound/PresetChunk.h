#pragma once
// OV::SOUND::PresetChunk: the binary chunk into which the engine writes its chunk tree, with one
// further u32 value (0 when new) that is carried through copies, writes and reads unchanged.
// Record: {u32 version 1, the binary chunk record, u32 value}.
// OV::SOUND::PresetChunkItem (109, 'OVSD'): the item that carries one; after the base item frame,
// data version 1 and the record. One thread at a time.

#include "OVSound/BinaryChunk.h"

namespace OV::SOUND {

class PresetChunk : public BinaryChunk {
public:
    PresetChunk() = default;
    PresetChunk(const PresetChunk& other) = default;
    ~PresetChunk() override;
    bool write(Stream& stream, WriteContext* context) const override;
    bool read(Stream& stream, ReadContext* context) override;

    std::uint32_t getValue() const noexcept { return m_value; }
    void setValue(std::uint32_t value) noexcept { m_value = value; }

private:
    std::uint32_t m_value = 0;
};

class PresetChunkItem : public ChunkCarrierItem {
public:
    static constexpr std::uint32_t kItemID = 109;

    PresetChunkItem() = default;
    PresetChunkItem(const PresetChunkItem& other);

    std::uint32_t getDomainID() const override { return kDomainOVSD; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "PresetChunkItem"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new PresetChunkItem(*this); }
    // "binary-chunk-size" unless the item's reading was deferred.
    void exportProperties(Properties& properties) const override;
    void importProperties(const Properties&) override {}
    ~PresetChunkItem() override;
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    ResultType readItem(Stream& stream, ReadContext& context) override;

    PresetChunk& getChunk() noexcept { return m_chunk; }
    const PresetChunk& getChunk() const noexcept { return m_chunk; }

private:
    PresetChunk m_chunk;
};

} // namespace OV::SOUND
