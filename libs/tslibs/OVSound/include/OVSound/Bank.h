#pragma once
// The items that collect presets, all in domain 'OVSD' with the base item frame inside their own:
// - PresetContainer (103): presets under keys from 100 up; own data: data version 1.
// - Bank (100): a name and, under key 0, the preset container its presets go into; own data:
//   data version 1, the name as a wide string.
// - BankContainer (102): banks under keys from 100 up and one u32 value (0xFFFFFFFF when new)
//   kept as it is; own data: data version 1, the value.
// Keys from 100 up: the smallest free one, appended at the end of the list, so freed keys are
// reused first and the list keeps the order of appending. One thread at a time.

#include "OVSound/Item.h"

#include <cstdint>
#include <string>

namespace OV::SOUND {

class Preset;

class PresetContainer : public Item {
public:
    static constexpr std::uint32_t kItemID = 103;

    PresetContainer() = default;
    PresetContainer(const PresetContainer& other) = default;
    ~PresetContainer() override;

    std::uint32_t getDomainID() const override { return kDomainOVSD; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "PresetContainer"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new PresetContainer(*this); }
    void exportProperties(Properties&) const override {}
    void importProperties(const Properties&) override {}
    // Presets only, under the next free key from 100; false (the item left with the caller) otherwise.
    bool appendChildItem(Item* child) override;
    using Item::appendChildItem;
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    ResultType readItem(Stream& stream, ReadContext& context) override;

    virtual std::uint32_t getNumPresets() const;
    // A preset from the factory appended under the next free key from 100; null when none is made
    // or no key is left.
    virtual Preset* createPreset();
};

class Bank : public Item {
public:
    static constexpr std::uint32_t kItemID = 100;
    static constexpr std::uint32_t kPresetContainerKey = 0;

    // An empty name and a preset container under key 0.
    Bank();
    Bank(const Bank& other) = default;
    ~Bank() override;

    std::uint32_t getDomainID() const override { return kDomainOVSD; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "Bank"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new Bank(*this); }
    // "bankname", unless the bank's reading was deferred.
    void exportProperties(Properties& properties) const override;
    void importProperties(const Properties& properties) override;
    // Presets only, through appendPreset.
    bool appendChildItem(Item* child) override;
    using Item::appendChildItem;
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    ResultType readItem(Stream& stream, ReadContext& context) override;

    // Into the child under key 0 under the next free key from 100; false (the preset left with the
    // caller) when there is no such child or no key is left.
    bool appendPreset(Preset* preset);
    // The preset container's createPreset; null without a preset container under key 0.
    virtual Preset* createPreset();

    const std::string& getName() const noexcept { return m_name; }
    void setName(const std::string& name) { m_name = name; }

private:
    std::string m_name;
};

class BankContainer : public Item {
public:
    static constexpr std::uint32_t kItemID = 102;

    BankContainer() = default;
    BankContainer(const BankContainer& other) = default;
    ~BankContainer() override;

    std::uint32_t getDomainID() const override { return kDomainOVSD; }
    std::uint32_t getItemID() const override { return kItemID; }
    const char* getItemName() const override { return "BankContainer"; }
    bool isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const override;
    Item* clone() const override { return new BankContainer(*this); }
    void exportProperties(Properties&) const override {}
    void importProperties(const Properties&) override {}
    // Banks only, under the next free key from 100.
    bool appendChildItem(Item* child) override;
    using Item::appendChildItem;
    ResultType writeItem(Stream& stream, WriteContext& context) const override;
    ResultType readItem(Stream& stream, ReadContext& context) override;

    // A bank from the factory under the next free key from 100; null when none is made or no key is left.
    virtual Bank* createBank();

    std::uint32_t getValue() const noexcept { return m_value; }
    void setValue(std::uint32_t value) noexcept { m_value = value; }

private:
    std::uint32_t m_value = 0xFFFFFFFF;
};

} // namespace OV::SOUND
