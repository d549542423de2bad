#include "OVSound/Repository.h"

#include "OVSound/AutomationParameters.h"
#include "OVSound/BinaryChunk.h"
#include "OVSound/FileReference.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/SubtreeItem.h"
#include "OVSound/ControllerAssignments.h"
#include "OVSound/Bank.h"
#include "OVSound/Module.h"
#include "OVSound/Preset.h"
#include "OVSound/RepositoryRoot.h"
#include "OVSound/SoundInfoItem.h"

#include "gp/IStorage.h"
#include "gp/MemoryStorage.h"
#include "gp/Stream.h"

#include <vector>

namespace OV::SOUND {

namespace {

// "OVT4" packed first character high: the domain of instrument-format presets.
constexpr std::uint32_t kDomainOVT4 = 0x4F565434;
constexpr std::uint32_t kPresetItemIdOVT4 = 3;

// The kinds this library builds so far; every other pair is refused (and so ends a read).
class KnownKindsFactory final : public ItemFactory {
public:
    Item* createItem(std::uint32_t itemID, std::uint32_t domainID) override
    {
        if (domainID == Item::kDomainOVSD && itemID == Preset::kItemID)
            return new Preset();
        if (domainID == kDomainOVT4 && itemID == kPresetItemIdOVT4)
            return new KindPreset(itemID, domainID);
        if (domainID == Item::kDomainOVSD && itemID == PresetContainer::kItemID)
            return new PresetContainer();
        if (domainID == Item::kDomainOVSD && itemID == Bank::kItemID)
            return new Bank();
        if (domainID == Item::kDomainOVSD && itemID == BankContainer::kItemID)
            return new BankContainer();
        if (domainID == Item::kDomainOVSD && itemID == Module::kItemID)
            return new Module();
        if (domainID == Item::kDomainOVSD && itemID == ModuleBank::kItemID)
            return new ModuleBank();
        if (domainID == Item::kDomainOVSD && itemID == RepositoryRoot::kItemID)
            return new RepositoryRoot();
        if (domainID == Item::kDomainOVSD && itemID == BinaryChunkItem::kItemID)
            return new BinaryChunkItem();
        if (domainID == Item::kDomainOVSD && itemID == PresetChunkItem::kItemID)
            return new PresetChunkItem();
        if (domainID == Item::kDomainOVSD && itemID == ExternalFileReference::kItemID)
            return new ExternalFileReference();
        if (domainID == Item::kDomainOVSD && itemID == SubtreeItem::kItemID)
            return new SubtreeItem();
        if (domainID == Item::kDomainOVSD && itemID == AppSpecific::kItemID)
            return new AppSpecific();
        if (domainID == Item::kDomainOVSD && itemID == SoundInfoItem::kItemID)
            return new SoundInfoItem();
        if (domainID == Item::kDomainOVSD && itemID == ControllerAssignments::kItemID)
            return new ControllerAssignments();
        if (domainID == Item::kDomainOVSD && itemID == AutomationParameters::kItemID)
            return new AutomationParameters();
        return ItemFactory::createItem(itemID, domainID);
    }
    Item* createGenericItem(const ItemFrameStack&) override { return nullptr; }
};

Preset* FindPreset(const Item& item) noexcept
{
    for (std::uint32_t i = 0; i < item.getNumChildItems(); ++i) {
        Item* child = item.getChildItemAtPos(i);
        if (child->isDerivedFrom(Preset::kItemId, Item::kDomainOVSD))
            return static_cast<Preset*>(child);
        if (Preset* deeper = FindPreset(*child))
            return deeper;
    }
    return nullptr;
}

} // namespace

Repository::Repository()
{
    // Once per process; a factory installed before (at start-up or by a test) stays.
    static const bool installed = [] {
        static KnownKindsFactory factory;
        if (ItemFactory::getInstance() == nullptr)
            ItemFactory::setInstance(&factory);
        return true;
    }();
    (void)installed;
}

Repository::Result Repository::save(OV::GP::Stream& stream) const
{
    WriteContext context;
    return m_root.write(stream, context) ? kResultOK : kResultWriteFailed;
}

Repository::Result Repository::load(const std::uint8_t* data, std::size_t size)
{
    m_root.removeAllChildItems();
    OV::GP::MemoryStorage storage;
    if (data == nullptr || size == 0 ||
        !storage.init(OV::GP::IStorage::eAccessRead, const_cast<std::uint8_t*>(data), size)) {
        m_lastResult = ResultType::eFailed;
        return kResultReadFailed;
    }
    OV::GP::Stream stream(&storage);
    ReadContext context;
    m_lastResult = m_root.read(stream, context);
    if (m_lastResult && storage.getPos64() != static_cast<std::int64_t>(size))
        m_lastResult = ResultType::eFailed;
    if (!m_lastResult) {
        m_root.removeAllChildItems();
        return kResultReadFailed;
    }
    return kResultOK;
}

Repository::Result Repository::load(OV::GP::Stream& stream)
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr || !storage->isOpen()) {
        m_root.removeAllChildItems();
        m_lastResult = ResultType::eFailed;
        return kResultReadFailed;
    }
    const std::vector<std::uint8_t> bytes = stream.readRest();
    return load(bytes.data(), bytes.size());
}

Preset* Repository::findFirstPreset() const noexcept
{
    return FindPreset(m_root);
}

} // namespace OV::SOUND
