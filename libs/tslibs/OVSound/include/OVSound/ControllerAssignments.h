#pragma once
// OV::SOUND::ControllerAssignments: the item that carries a preset's controller groups, kind
// (121, 'OVSD'). Its own data after the base frame: data version 1, then the collection record
// (ControllerGroupCollection.h). One thread at a time.

#include "OVSound/ControllerGroupCollection.h"
#include "OVSound/Item.h"

namespace OV::SOUND {

class ControllerAssignments : public Item {
public:
    static constexpr std::uint32_t kItemID = 121;

    ControllerAssignments() = default;
    // The item base is copied as Item's copy does; the collection deep-copied.
    ControllerAssignments(const ControllerAssignments& other) = default;
    ~ControllerAssignments() override;

    std::uint32_t getDomainID() const override { return kDomainOVSD; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "ControllerAssignments"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new ControllerAssignments(*this); }
    // Per group g and assignment a: "ctrl-g-a" directly followed by "host-idx", "client-idx",
    // "name" ("(autonaming)" for an automatically named one), "min" and "max".
    void exportProperties(Properties& properties) const override;
    void importProperties(const Properties& properties) override;
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    // A wrong data version gives eWrongVersion; a collection record that fails gives eFailed
    // (the groups read before it stay). The groups read are appended to those held.
    ResultType readItem(Stream& stream, ReadContext& context) override;

    ControllerGroupCollection& getControllerGroups() noexcept { return m_groups; }
    const ControllerGroupCollection& getControllerGroups() const noexcept { return m_groups; }
    void setControllerGroups(const ControllerGroupCollection& groups) { m_groups = groups; }

private:
    ControllerGroupCollection m_groups;
};

} // namespace OV::SOUND
