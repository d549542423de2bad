#include "OVSound/RepositoryFactory.h"

#include "OVSound/AutomationParameters.h"
#include "OVSound/BinaryChunk.h"
#include "OVSound/ControllerAssignments.h"
#include "OVSound/FileReference.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/SoundInfoItem.h"
#include "OVSound/SubtreeItem.h"

namespace OV::SOUND {

Item* RepositoryFactory::createItem(std::uint32_t itemID, std::uint32_t domainID)
{
    if (domainID != Item::kDomainOVSD)
        return ItemFactory::createItem(itemID, domainID);
    switch (itemID) {
    case BinaryChunkItem::kItemID: return new BinaryChunkItem();
    case SoundInfoItem::kItemID: return new SoundInfoItem();
    case PresetChunkItem::kItemID: return new PresetChunkItem();
    case ExternalFileReference::kItemID: return new ExternalFileReference();
    case SubtreeItem::kItemID: return new SubtreeItem();
    // Takes the authoring application's id and version; compression off.
    case AppSpecific::kItemID: return new AppSpecific();
    case AutomationParameters::kItemID: return new AutomationParameters();
    case ControllerAssignments::kItemID: return new ControllerAssignments();
    default: return ItemFactory::createItem(itemID, domainID);
    }
}

Item* RepositoryFactory::createGenericItem(const ItemFrameStack&)
{
    return nullptr;
}

RepositoryFactory* RepositoryFactory::getInstance()
{
    static RepositoryFactory instance;
    return &instance;
}

} // namespace OV::SOUND
