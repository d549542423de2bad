/*
 * Builds and stores the nesting of bank container, banks, preset containers and presets. A bank
 * creates its own preset container, and presets appended to the bank are passed on to that
 * container instead of becoming direct children. Appending ends in AppendFrom100, which picks the
 * key and settles ownership: on success the parent owns the child, on false the caller still does.
 * Each writeItem puts down the base item part, data version 1 and then the kind's own field if it
 * has one, and readItem takes them in that order.
 */
#include "OVSound/Bank.h"
#include "OVSound/RecordReading.h"

#include "OVSound/BinaryChunk.h"
#include "OVSound/Preset.h"

#include "gp/Stream.h"

#include <memory>

namespace OV::SOUND {

namespace {

// Frame header, base item frame, data version: the opening every kind here shares.
ResultType ReadOpening(Stream& stream, ReadContext& context, Item& item)
{
    // The qualified call runs the base version although the object is of a derived kind; a plain
    // virtual call would land in the override that called this function and recurse without end.
    // The caller must have opened its ItemFrameReader before, since none is opened here.
    const ResultType base = item.Item::readItem(stream, context);
    if (!base)
        return base;
    return records::readDataVersion(stream);
}

// Under the next free key from 100; false, the child left with the caller, when none is left.
bool AppendFrom100(Item& parent, Item* child)
{
    const std::uint32_t key = detail::NextFreeKeyFrom100(parent);
    if (key == Item::kNoFreeKey)
        return false;
    // Owns the child only for the placeChild call, which takes a unique_ptr. When placeChild
    // refuses, the release below gives up ownership without deleting; otherwise the child would be
    // deleted here and again by a caller that still owns it, such as createPreset.
    std::unique_ptr<Item> owned(child);
    if (parent.placeChild(key, owned))
        return true;
    (void)owned.release();
    return false;
}

} // namespace

// --- PresetContainer ---

PresetContainer::~PresetContainer() = default;

bool PresetContainer::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

bool PresetContainer::appendChildItem(Item* child)
{
    if (child == nullptr || !child->isDerivedFrom(Preset::kItemID, kDomainOVSD))
        return false;
    return AppendFrom100(*this, child);
}

ResultType PresetContainer::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    return ResultType::eOK;
}

ResultType PresetContainer::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    return ReadOpening(stream, context, *this);
}

std::uint32_t PresetContainer::getNumPresets() const
{
    return getNumChildItems();
}

Preset* PresetContainer::createPreset()
{
    std::unique_ptr<Item> made = detail::MakeBuiltInItem(Preset::kItemID);
    // AppendFrom100 gets the raw pointer while `made` still owns the item. On failure `made`
    // deletes it; on success the container owns it, and the release below keeps `made` from
    // deleting it as well.
    if (!made || !AppendFrom100(*this, made.get()))
        return nullptr;
    return static_cast<Preset*>(made.release());
}

// --- Bank ---

Bank::Bank()
{
    std::unique_ptr<Item> container = detail::MakeBuiltInItem(PresetContainer::kItemID);
    (void)placeChild(kPresetContainerKey, container);
}

Bank::~Bank() = default;

bool Bank::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

void Bank::exportProperties(Properties& properties) const
{
    if (!isNotLoaded())
        properties.append("bankname", m_name);
}

void Bank::importProperties(const Properties& properties)
{
    (void)properties.getValue("bankname", m_name);
}

bool Bank::appendChildItem(Item* child)
{
    if (child == nullptr || !child->isDerivedFrom(Preset::kItemID, kDomainOVSD))
        return false;
    return appendPreset(static_cast<Preset*>(child));
}

bool Bank::appendPreset(Preset* preset)
{
    // With no container under this key the call fails and the preset stays with the caller.
    Item* container = getChildItem(kPresetContainerKey);
    if (preset == nullptr || container == nullptr)
        return false;
    return AppendFrom100(*container, preset);
}

Preset* Bank::createPreset()
{
    Item* container = getChildItem(kPresetContainerKey);
    // The cast below relies on this check, since getChildItem yields only an Item pointer.
    if (container == nullptr || !container->isDerivedFrom(PresetContainer::kItemID, kDomainOVSD))
        return nullptr;
    return static_cast<PresetContainer*>(container)->createPreset();
}

ResultType Bank::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    stream.writeWString(m_name);
    return ResultType::eOK;
}

ResultType Bank::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType opening = ReadOpening(stream, context, *this);
    if (!opening)
        return opening;
    // Read into a local, so a failed read keeps the current name.
    std::string name;
    if (!records::readWString(stream, name))
        return ResultType::eFailed;
    m_name = std::move(name);
    return ResultType::eOK;
}

// --- BankContainer ---

BankContainer::~BankContainer() = default;

bool BankContainer::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

bool BankContainer::appendChildItem(Item* child)
{
    if (child == nullptr || !child->isDerivedFrom(Bank::kItemID, kDomainOVSD))
        return false;
    return AppendFrom100(*this, child);
}

Bank* BankContainer::createBank()
{
    std::unique_ptr<Item> made = detail::MakeBuiltInItem(Bank::kItemID);
    // The same handover of ownership as in PresetContainer::createPreset.
    if (!made || !AppendFrom100(*this, made.get()))
        return nullptr;
    return static_cast<Bank*>(made.release());
}

ResultType BankContainer::writeItem(Stream& stream, WriteContext& context) const
{
    ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
    const ResultType base = Item::writeItem(stream, context);
    if (!base)
        return base;
    stream.writeU32(1);
    stream.writeU32(m_value);
    return ResultType::eOK;
}

ResultType BankContainer::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType opening = ReadOpening(stream, context, *this);
    if (!opening)
        return opening;
    // Stored only after the failure check, so m_value keeps its old number when the read fails.
    const std::uint32_t value = stream.readU32();
    if (records::failed(stream))
        return ResultType::eFailed;
    m_value = value;
    return ResultType::eOK;
}

} // namespace OV::SOUND
