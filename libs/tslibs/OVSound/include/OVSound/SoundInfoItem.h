#pragma once
// OV::SOUND::SoundInfoItem: the item (108, 'OVSD') that carries one SoundInfo2 in the item tree; a
// preset and a module each hold one under key 0. Its data after the base frame: data version 1
// and the flat record's stream form. The record is created with the item, never replaced (reads
// and assignments change its content), and deleted with it. One thread at a time.

#include "OVSound/Item.h"
#include "OVSound/SoundInfo2.h"

#include <memory>

namespace OV::SOUND {

class SoundInfoItem : public Item {
public:
    static constexpr std::uint32_t kItemID = 108;

    SoundInfoItem();
    SoundInfoItem(const SoundInfoItem& other);
    SoundInfoItem& operator=(const SoundInfoItem&) = delete;

    std::uint32_t getDomainID() const override { return kDomainOVSD; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "SoundInfoItem"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new SoundInfoItem(*this); }
    // Nothing while the item's data has not been read.
    void exportProperties(Properties& properties) const override;
    void importProperties(const Properties& properties) override;
    ~SoundInfoItem() override;
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    // On any failure the record keeps its previous content.
    ResultType readItem(Stream& stream, ReadContext& context) override;

    SoundInfo2& getSoundInfo() noexcept { return *m_info; }
    const SoundInfo2& getSoundInfo() const noexcept { return *m_info; }

private:
    std::unique_ptr<SoundInfo2> m_info;
};

} // namespace OV::SOUND
