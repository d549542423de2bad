#include "app/BAppModule.h"

#include "Core/BRegistry.h"
#include "Core/BSIMDFeatures.h"
#include "Core/FileTypes.h"
#include "Core/Monolith/BMonolith.h"
#include "Database/BLibHandling.h"
#include "gp/Registry.h"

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
    // Every reader of library containers from now on answers from the structure cache.
    BMonolith::Monolith::Initialize();
}

void BAppModule::deInit(bool /*quitting*/)
{
    BMonolith::Monolith::UnInitialize();
    FileTypes::staticDeInit();
}
