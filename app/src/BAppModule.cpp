#include "app/BAppModule.h"

#include "Core/BRegistry.h"
#include "Core/BSIMDFeatures.h"
#include "Core/FileTypes.h"
#include "Core/Monolith/BMonolith.h"
#include "Database/BLibHandling.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/Lib.h"
#include "OVSound/SubtreeItem.h"
#include "OVSound/RepositoryFactory.h"
#include "gp/Registry.h"

namespace {

// The sampler's id and version as the authoring application of the item trees it writes.
constexpr unsigned kAuthoringApplicationID = 2;

} // namespace

bool BAppModule::initRegistry()
{
    OV::GP::Registry::init(kRegistryKey, kRegistryKey);
    BRegistry::SetText(BRegistry::defaultRegKey, kRegistryKey);
    BRegistry::SetText(BRegistry::regValNamePrefix, "");
    // The options build and tear down the library list through hooks the database layer installs.
    BLibHandling::Initialize();
    return true;
}

void BAppModule::init()
{
    BSIMDFeatures::Check();
    FileTypes::staticInit();
    // The item container: the library's factory first, then the sampler's own on top of it,
    // which serves every item created from now on.
    OV::SOUND::Lib::init(kAuthoringApplicationID, OV::SOUND::Lib::createVersionString(6, 4, 2, 93),
                         OV::SOUND::RepositoryFactory::getInstance());
    OV::SOUND::ItemFactory::setInstance(OVSItemFactory::getInstance());
    // Every reader of library containers from now on answers from the structure cache.
    BMonolith::Monolith::Initialize();
}

void BAppModule::deInit(bool /*quitting*/)
{
    BMonolith::Monolith::UnInitialize();
    OV::SOUND::Lib::deInit();
    FileTypes::staticDeInit();
}
