#pragma once
// OV::SOUND::Module (122, 'OVSD'): a stored module: a sound information item under key 0 and,
// under key 1, a subtree item (compression off) holding a binary chunk item. Carries the
// authoring application's id and version and one u32 value (0 when new) kept as it is. Own data
// after the base item frame: data version 1, u32 authoring id, the authoring version record, the value.
// OV::SOUND::ModuleBank (123, 'OVSD'): a name and modules under the base item's key rule; own
// data: data version 1, the name as a wide string. One thread at a time.

#include "OVSound/Item.h"

#include <cstdint>
#include <string>

#include "gp/VersionNumber.h"

namespace OV::SOUND {

class Module : public Item {
public:
    static constexpr std::uint32_t kItemID = 122;

    Module();
    Module(const Module& other) = default;
    ~Module() override;

    std::uint32_t getDomainID() const override { return kDomainOVSD; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "Module"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new Module(*this); }
    void exportProperties(Properties&) const override {}
    void importProperties(const Properties&) override {}
    // Succeeds whether or not the version record could be written.
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    // A version record that cannot be read gives eFailed.
    ResultType readItem(Stream& stream, ReadContext& context) override;

    std::uint32_t getAuthoringApplicationID() const noexcept { return m_authoringID; }
    const OV::GP::VersionNumber& getAuthoringApplicationVersion() const noexcept { return m_authoringVersion; }
    std::uint32_t getValue() const noexcept { return m_value; }
    void setValue(std::uint32_t value) noexcept { m_value = value; }

private:
    std::uint32_t m_authoringID;
    OV::GP::VersionNumber m_authoringVersion;
    std::uint32_t m_value = 0;
};

class ModuleBank : public Item {
public:
    static constexpr std::uint32_t kItemID = 123;

    ModuleBank() = default;
    ModuleBank(const ModuleBank& other) = default;
    ~ModuleBank() override;

    std::uint32_t getDomainID() const override { return kDomainOVSD; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "ModuleBank"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new ModuleBank(*this); }
    void exportProperties(Properties&) const override {}
    void importProperties(const Properties&) override {}
    // Modules only, under the smallest key not below the number of children that no child holds.
    bool appendChildItem(Item* child) override;
    using Item::appendChildItem;
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    ResultType readItem(Stream& stream, ReadContext& context) override;

    const std::string& getName() const noexcept { return m_name; }
    void setName(const std::string& name) { m_name = name; }

private:
    std::string m_name;
};

} // namespace OV::SOUND
