#include "app/BAppModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Core/BLibRegistrationHook.h"
#include "Core/BOptions.h"
#include "Core/BRegistry.h"
#include "Database/BLibHandling.h"
#include "Database/BLibraryInfo.h"
#include "TestSupport.h"
#include "gp/Registry.h"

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
