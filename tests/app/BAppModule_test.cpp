#include "app/BAppModule.h"

#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/Lib.h"
#include "OVSound/SubtreeItem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Core/BLibRegistrationHook.h"
#include "Core/BOptions.h"
#include "Core/BRegistry.h"
#include "Core/BSIMDFeatures.h"
#include "Core/FileTypes.h"
#include "Core/Monolith/BMonolith.h"
#include "Database/BLibHandling.h"
#include "Database/BLibraryInfo.h"
#include "TestSupport.h"
#include "gp/FileTypeManager.h"
#include "gp/Registry.h"
#include "gp/SystemInfo.h"

TEST(BAppModule, OpensTheApplicationDomainForTheOptions)
{
    tessora::test::ScopedHome home;
    tessora::test::SettingsRestorer settings;
    BRegistry::SetText(BRegistry::regValNamePrefix, "stale_");
    ASSERT_TRUE(BAppModule::initRegistry());
    EXPECT_STREQ(BRegistry::defaultRegKey, "Tessora Application");
    EXPECT_STREQ(BRegistry::regValNamePrefix, "");

    BOptions::GetFromRegistry(true);
    settings.Set(BOptions::refTone, 81);
    BLibHandling::RegisterLibrary(new BLibraryInfo(9, "L", BFileName()), 0);
    BOptions::PutToRegistry(true);
    EXPECT_TRUE(BLibHandling::libraries.empty()) << "the store tears down the library list";
    OV::GP::Registry::deInit();

    const auto plist = home.home() / ".config/Orvane/Preferences/com.orvane.Tessora Application.plist";
    EXPECT_TRUE(std::filesystem::exists(plist));

    ASSERT_TRUE(BAppModule::initRegistry());
    BOptions::GetFromRegistry(true);
    EXPECT_EQ(BOptions::refTone, 81);
    OV::GP::Registry::deInit();
    BOptions::CleanUp();
    BLibRegistrationHook::s_pInitRegistration = nullptr;
    BLibRegistrationHook::s_pDeInitRegistration = nullptr;
}

// The start-up probe: before init the vector flags read false, whatever the processor has; init
// takes them from the platform's processor probe and registers the file types, deInit takes the
// types out again.
TEST(BAppModule, InitFillsTheVectorFlagsAndRegistersTheFileTypes)
{
    ASSERT_TRUE(OV::GP::SystemInfo::init());
    ASSERT_TRUE(OV::GP::FileTypeManager::init());
    BSIMDFeatures::ssePresent = false;
    BSIMDFeatures::sse2Present = false;

    BAppModule::init();
    const auto simd = OV::GP::SystemInfo::s_eSIMDSupport;
    EXPECT_EQ(BSIMDFeatures::ssePresent, (simd & OV::GP::eSIMD_SSE) != 0);
    EXPECT_EQ(BSIMDFeatures::sse2Present, (simd & OV::GP::eSIMD_SSE2) != 0);
#if defined(__x86_64__)
    EXPECT_TRUE(BSIMDFeatures::sse2Present) << "every x86-64 processor has SSE2";
#endif
    EXPECT_TRUE(FileTypes::s_regHandle.isValid());
    EXPECT_NE(FileTypes::s_hTypeInstrument, nullptr);
    // Readers of containers come from the caching reader from start-up on.
    std::unique_ptr<BMonolith::MonolithBase> reader(BMonolith::MonolithLocator::CreateReader());
    EXPECT_NE(dynamic_cast<BMonolith::Monolith*>(reader.get()), nullptr);

    BAppModule::deInit(true);
    BMonolith::MonolithLocator::s_pLocatorFactory = &BMonolith::MonolithBase::factory;
    EXPECT_FALSE(FileTypes::s_regHandle.isValid());
}

// The item container is set up with the sampler as authoring application, and the sampler's
// factory serves item creation (its own kinds, and the library's through it); shut-down zeroes the
// authoring record but leaves the factory.
TEST(BAppModule, InitSetsUpTheItemContainerWithTheSamplersFactory)
{
    ASSERT_TRUE(OV::GP::SystemInfo::init());
    ASSERT_TRUE(OV::GP::FileTypeManager::init());
    OV::SOUND::ItemFactory* const previous = OV::SOUND::ItemFactory::getInstance();

    BAppModule::init();
    EXPECT_TRUE(OV::SOUND::Lib::s_bInitialized);
    EXPECT_EQ(OV::SOUND::AuthoringApplication::get().applicationID, 2u);
    const OV::GP::VersionNumber version = OV::SOUND::AuthoringApplication::get().version;
    EXPECT_EQ(ov::commons::toString(version, 4), "6.4.2.93");
    EXPECT_TRUE(version.hasPart4);
    ASSERT_EQ(OV::SOUND::ItemFactory::getInstance(), OVSItemFactory::getInstance());
    std::unique_ptr<OV::SOUND::Item> preset(OV::SOUND::ItemFactory::getInstance()->createItem(3, BOVSoundPreset::kDomainID));
    ASSERT_NE(preset, nullptr);
    EXPECT_TRUE(preset->isDerivedFrom(3, BOVSoundPreset::kDomainID));
    std::unique_ptr<OV::SOUND::Item> bank(OV::SOUND::ItemFactory::getInstance()->createItem(100, OV::SOUND::Item::kDomainOVSD));
    EXPECT_NE(bank, nullptr);

    BAppModule::deInit(true);
    BMonolith::MonolithLocator::s_pLocatorFactory = &BMonolith::MonolithBase::factory;
    EXPECT_FALSE(OV::SOUND::Lib::s_bInitialized);
    EXPECT_EQ(OV::SOUND::AuthoringApplication::get().applicationID, 0u);
    EXPECT_EQ(OV::SOUND::ItemFactory::getInstance(), OVSItemFactory::getInstance());
    OV::SOUND::ItemFactory::setInstance(previous);
}
