#pragma once
// OV::SOUND::KindItem: an item of a kind given at construction that has no fields of its own:
// its frame is {kind frame header, base item frame, data version 1}. Stands in for kinds whose
// own data is not built yet, and serves tests that need items of arbitrary kinds.

#include "OVSound/Item.h"

namespace OV::SOUND {

class KindItem : public Item {
public:
    KindItem(std::uint32_t itemID, std::uint32_t domainID) noexcept : m_itemID(itemID), m_domainID(domainID) {}

    std::uint32_t getDomainID() const override { return m_domainID; }
    std::uint32_t getItemID() const override { return m_itemID; }
    const char* getItemName() const override { return "KindItem"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new KindItem(*this); }
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    ResultType readItem(Stream& stream, ReadContext& context) override;

private:
    std::uint32_t m_itemID;
    std::uint32_t m_domainID;
};

} // namespace OV::SOUND
