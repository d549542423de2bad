/*
 * Turns an item id and its domain into a newly allocated item object. A request runs through one
 * switch over the ids of the library's own domain, and a foreign domain or an unlisted id is
 * passed on to the base factory. Callers reach the factory through one shared instance.
 */
#include "OVSound/RepositoryFactory.h"

#include "OVSound/AutomationParameters.h"
#include "OVSound/Bank.h"
#include "OVSound/BinaryChunk.h"
#include "OVSound/ControllerAssignments.h"
#include "OVSound/FileReference.h"
#include "OVSound/Module.h"
#include "OVSound/Preset.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/RepositoryRoot.h"
#include "OVSound/SoundInfoItem.h"
#include "OVSound/SubtreeItem.h"

namespace OV::SOUND {

Item* RepositoryFactory::createItem(std::uint32_t itemID, std::uint32_t domainID)
{
    // The switch compares the id alone, so foreign domains must be turned away first; otherwise an
    // equal number from another domain would create one of these classes.
    if (domainID != Item::kDomainOVSD)
        return ItemFactory::createItem(itemID, domainID);
    switch (itemID) {
    case Bank::kItemID: return new Bank();
    // Takes the authoring application's id and version.
    case Preset::kItemID: return new Preset();
    // Holds 0xFFFFFFFF in its value.
    case BankContainer::kItemID: return new BankContainer();
    case PresetContainer::kItemID: return new PresetContainer();
    case BinaryChunkItem::kItemID: return new BinaryChunkItem();
    case SoundInfoItem::kItemID: return new SoundInfoItem();
    case PresetChunkItem::kItemID: return new PresetChunkItem();
    case ExternalFileReference::kItemID: return new ExternalFileReference();
    case SubtreeItem::kItemID: return new SubtreeItem();
    // Takes the authoring application's id and version; compression off.
    case AppSpecific::kItemID: return new AppSpecific();
    // The compiled library version as its version word, repository type 1.
    case RepositoryRoot::kItemID: return new RepositoryRoot();
    case AutomationParameters::kItemID: return new AutomationParameters();
    case ControllerAssignments::kItemID: return new ControllerAssignments();
    case Module::kItemID: return new Module();
    case ModuleBank::kItemID: return new ModuleBank();
    default: return ItemFactory::createItem(itemID, domainID);
    }
}

// Ignores the frame stack and returns null in every case, so a caller must be ready to get no
// item.
Item* RepositoryFactory::createGenericItem(const ItemFrameStack&)
{
    return nullptr;
}

RepositoryFactory* RepositoryFactory::getInstance()
{
    // Built on the first call, under the language's guard for local statics, and kept until
    // program exit; the returned pointer must not be deleted.
    static RepositoryFactory instance;
    return &instance;
}

} // namespace OV::SOUND
