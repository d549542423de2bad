/*
 * Implements the preset item and the helpers that create built-in items, pick free keys and store
 * authoring versions. A new Preset places three children under fixed keys: sound info, controller
 * assignments and a subtree whose content is a preset chunk. The accessors find these children
 * again by key and check the kind before casting, so a missing or different child gives null,
 * false or no effect. Saving writes a frame, Item's part and the preset's own fields, and readItem
 * takes them back in the same order.
 */
#include "OVSound/Preset.h"
#include "OVSound/RecordReading.h"

#include "OVSound/Bank.h"
#include "OVSound/BinaryChunk.h"
#include "OVSound/ControllerAssignments.h"
#include "OVSound/Module.h"
#include "OVSound/SoundInfoItem.h"

#include "gp/IStorage.h"
#include "gp/StringUtil.h"
#include "gp/Stream.h"

namespace OV::SOUND {

bool AuthoringApplicationInfo::s_bFactoryContentFlagCanBeWritten = false;

bool AuthoringApplicationInfo::writeVersion(Stream& stream, const OV::GP::VersionNumber& version)
{
    OV::GP::IStorage* storage = stream.getStorage();
    // A storage at its end is normal while appending, so that state is accepted beside the good
    // one.
    if (storage == nullptr || !(storage->isGood() || storage->atEnd()))
        return false;
    stream.writeU32(1);
    stream.writeWString(ov::commons::toString(version, 4));
    return true;
}

bool AuthoringApplicationInfo::readVersion(Stream& stream, OV::GP::VersionNumber& version)
{
    const std::uint32_t recordVersion = stream.readU32();
    // A failed read gives no usable number, so both tests are needed; version is assigned only
    // after the text has been read too.
    if (records::failed(stream) || recordVersion != 1)
        return false;
    std::string text;
    if (!records::readWString(stream, text))
        return false;
    version = ov::commons::toVersionNumber(OV::GP::StringUtil::toAscii(text));
    return true;
}

namespace detail {

std::unique_ptr<Item> MakeBuiltInItem(std::uint32_t itemID)
{
    ItemFactory* factory = ItemFactory::getInstance();
    // The factory gets the first chance to supply its own class. A null result, or an item that
    // does not derive from the wanted kind, falls through to the built-in class, so callers can
    // cast a non-null result by kind. An ID outside the switch gives null.
    std::unique_ptr<Item> made(factory != nullptr ? factory->createItem(itemID, Item::kDomainOVSD) : nullptr);
    if (made && made->isDerivedFrom(itemID, Item::kDomainOVSD))
        return made;
    switch (itemID) {
    case SoundInfoItem::kItemID: return std::make_unique<SoundInfoItem>();
    case ControllerAssignments::kItemID: return std::make_unique<ControllerAssignments>();
    case SubtreeItem::kItemID: return std::make_unique<SubtreeItem>();
    case PresetChunkItem::kItemID: return std::make_unique<PresetChunkItem>();
    case BinaryChunkItem::kItemID: return std::make_unique<BinaryChunkItem>();
    case Preset::kItemID: return std::make_unique<Preset>();
    case PresetContainer::kItemID: return std::make_unique<PresetContainer>();
    case Bank::kItemID: return std::make_unique<Bank>();
    default: return nullptr;
    }
}

std::uint32_t NextFreeKeyFrom100(const Item& parent) noexcept
{
    std::uint32_t key = 100;
    // With keys 100, 101 and 103 taken the loop stops at 102. Reaching Item::kNoFreeKey ends the
    // search, so that value means failure and is not handed out as a key.
    while (parent.getChildItem(key) != nullptr) {
        if (++key == Item::kNoFreeKey)
            return Item::kNoFreeKey;
    }
    return key;
}

} // namespace detail

namespace {

// Places a new item of the built-in kind under `key`; nothing when it cannot be made or placed.
Item* PlaceBuiltIn(Item& parent, std::uint32_t itemID, std::uint32_t key)
{
    std::unique_ptr<Item> child = detail::MakeBuiltInItem(itemID);
    // The raw pointer is taken before placeChild receives the owning one, and is returned only if
    // the parent accepted the item.
    Item* made = child.get();
    return parent.placeChild(key, child) ? made : nullptr;
}

} // namespace

// --- Preset ---

Preset::Preset()
    : m_authoringID(AuthoringApplicationInfo::getInstance().applicationID),
      m_authoringVersion(AuthoringApplicationInfo::getInstance().version)
{
    PlaceBuiltIn(*this, SoundInfoItem::kItemID, kSoundInfoKey);
    PlaceBuiltIn(*this, ControllerAssignments::kItemID, kControllerGroupsKey);
    if (Item* made = PlaceBuiltIn(*this, SubtreeItem::kItemID, kSubtreeKey)) {
        if (made->isDerivedFrom(SubtreeItem::kItemID, kDomainOVSD))
            static_cast<SubtreeItem*>(made)->setUseCompression(false);
        // Destroyed when the subtree item refuses it.
        made->appendChild(detail::MakeBuiltInItem(PresetChunkItem::kItemID));
    }
}

// Places no built-in children of its own, unlike the default constructor; the item part is left to
// Item's copy constructor.
Preset::Preset(const Preset& other)
    : Item(other),
      m_factoryFlag(other.m_factoryFlag),
      m_authoringID(other.m_authoringID),
      m_authoringVersion(other.m_authoringVersion)
{
}

Preset::~Preset() = default;

bool Preset::isDerivedFrom(std::uint32_t itemID, std::uint32_t domainID) const
{
    return (itemID == kItemID && domainID == kDomainOVSD) || Item::isDerivedFrom(itemID, domainID);
}

void Preset::exportProperties(Properties& properties) const
{
    properties.append("ov_factory_flag", m_factoryFlag);
    properties.append("authoring-app", m_authoringID);
    properties.append("authoring-app-version", ov::commons::toString(m_authoringVersion, 4));
}

void Preset::importProperties(const Properties& properties)
{
    std::string text;
    if (properties.getValue("authoring-app", text)) {
        std::uint32_t id = 0;
        // Text that does not parse as a number leaves the present ID in place; -1 cast to
        // size_type is the failure result.
        if (OV::GP::StringUtil::getUnsigned(text, id, 0) != static_cast<std::string::size_type>(-1))
            m_authoringID = id;
    }
    text.clear();
    (void)properties.getValue("authoring-app-version", text);
    m_authoringVersion = ov::commons::toVersionNumber(OV::GP::StringUtil::toAscii(text));
}

// Refuses any child offered for appending; the constructor fills its fixed keys through placeChild
// instead.
bool Preset::appendChildItem(Item*)
{
    return false;
}

ResultType Preset::writeItem(Stream& stream, WriteContext& context) const
{
    // Declared outside the inner block so that it outlives the frame. The block's end patches the
    // frame's size before the return value is chosen.
    bool versionWritten = false;
    {
        ItemFrameWriter frame(stream, kDomainOVSD, kItemID, context);
        const ResultType base = Item::writeItem(stream, context);
        if (!base)
            return base;
        stream.writeU32(1);
        // The flag is stored as true only when the preset has it and the static switch allows it,
        // so a factory preset saved with the switch off reads back as an ordinary one.
        stream.writeBoolean(m_factoryFlag && AuthoringApplicationInfo::s_bFactoryContentFlagCanBeWritten);
        stream.writeU32(m_authoringID);
        versionWritten = AuthoringApplicationInfo::writeVersion(stream, m_authoringVersion);
    }
    return versionWritten ? ResultType::eOK : ResultType::eFailed;
}

ResultType Preset::readItem(Stream& stream, ReadContext& context)
{
    ItemFrameReader frame(stream, context);
    const ResultType base = Item::readItem(stream, context);
    if (!base)
        return base;
    if (const ResultType version = records::readDataVersion(stream); !version)
        return version;
    const bool factoryFlag = stream.readBoolean();
    const std::uint32_t id = stream.readU32();
    OV::GP::VersionNumber authoringVersion;
    if (readFailed(stream) || !AuthoringApplicationInfo::readVersion(stream, authoringVersion))
        return ResultType::eFailed;
    m_factoryFlag = factoryFlag;
    m_authoringID = id;
    m_authoringVersion = authoringVersion;
    return ResultType::eOK;
}

SoundInfo2* Preset::getSoundInfo() noexcept
{
    Item* child = getChildItem(kSoundInfoKey);
    // An item marked as not loaded gives null just like a missing one, while setSoundInfo makes no
    // such distinction.
    if (child == nullptr || child->isNotLoaded() || !child->isDerivedFrom(SoundInfoItem::kItemID, kDomainOVSD))
        return nullptr;
    return &static_cast<SoundInfoItem*>(child)->getSoundInfo();
}

const SoundInfo2* Preset::getSoundInfo() const noexcept
{
    // The non-const overload only looks the child up and changes nothing, so constness is dropped
    // just for the call.
    return const_cast<Preset*>(this)->getSoundInfo();
}

void Preset::setSoundInfo(const SoundInfo2& info)
{
    Item* child = getChildItem(kSoundInfoKey);
    if (child != nullptr && child->isDerivedFrom(SoundInfoItem::kItemID, kDomainOVSD))
        static_cast<SoundInfoItem*>(child)->getSoundInfo() = info;
}

ControllerGroupCollection* Preset::getControllerGroups() noexcept
{
    Item* child = getChildItem(kControllerGroupsKey);
    if (child == nullptr || !child->isDerivedFrom(ControllerAssignments::kItemID, kDomainOVSD))
        return nullptr;
    return &static_cast<ControllerAssignments*>(child)->getControllerGroups();
}

const ControllerGroupCollection* Preset::getControllerGroups() const noexcept
{
    return const_cast<Preset*>(this)->getControllerGroups();
}

bool Preset::setControllerGroups(const ControllerGroupCollection& groups)
{
    ControllerGroupCollection* held = getControllerGroups();
    if (held == nullptr)
        return false;
    *held = groups;
    return true;
}

SubtreeItem* Preset::subtree() const noexcept
{
    Item* child = getChildItem(kSubtreeKey);
    if (child == nullptr || !child->isDerivedFrom(SubtreeItem::kItemID, kDomainOVSD))
        return nullptr;
    return static_cast<SubtreeItem*>(child);
}

PresetChunk* Preset::getPresetChunk() const noexcept
{
    SubtreeItem* holder = subtree();
    if (holder == nullptr)
        return nullptr;
    // With no direct children the chunk is looked for in the subtree's holder, so it can be found
    // in either place. Only the first item is considered.
    Item* first = holder->getNumChildItems() > 0 ? holder->getChildItemAtPos(0)
                                                 : holder->getHolder().getChildItemAtPos(0);
    if (first == nullptr || !first->isDerivedFrom(PresetChunkItem::kItemID, kDomainOVSD))
        return nullptr;
    return &static_cast<PresetChunkItem*>(first)->getChunk();
}

void Preset::setUseCompression(bool on)
{
    SubtreeItem* holder = subtree();
    if (holder == nullptr)
        return;
    // The flag is set before the subtree is hidden or shown, and the result of that step is
    // dropped, so getUseCompression reports the setting and not whether the step succeeded.
    holder->setUseCompression(on);
    if (on)
        (void)holder->hideSubtree();
    else
        (void)holder->showSubtree();
}

bool Preset::getUseCompression() const noexcept
{
    const SubtreeItem* holder = subtree();
    return holder != nullptr && holder->getUseCompression();
}

} // namespace OV::SOUND
