// The module's first-start installation, the language in the preferences and the version text.
#include "app/BAppModule.h"

#include "Core/BFileName.h"
#include "Core/BLibRegistrationHook.h"
#include "Core/BOptions.h"
#include "TestSupport.h"
#include "gp/Registry.h"
#include "uia/AppModule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so a missing copy fails the comparison
// with its expected text.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces a file that exists. The temporary stream closes at the end of the statement, so the
// content is complete on return.
void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

fs::path osPath(const BFileName& name)
{
    std::string text;
    name.ToOSPathUnicode(text, 2);
    return fs::path(text);
}

// The suite's folders (the options keep the ones found first): shared S, documents D, data A.
class LocalInstallation : public ::testing::Test {
protected:
    // Makes a first start possible again. The options keep the same folders for the whole process,
    // so leftovers of an earlier test would count as user content. The folders are deleted
    // recursively, which relies on AppTestEnvironment.cpp placing the suite's home in a temporary
    // folder; an empty shared path stops the set-up before anything is deleted.
    void SetUp() override
    {
        m_shared = osPath(BOptions::GetSharedAppDataPath());
        m_documents = osPath(BOptions::GetUserDocPath());
        m_appData = osPath(BOptions::GetAppDataPath());
        ASSERT_FALSE(m_shared.empty());
        for (const fs::path& folder : {m_shared, m_documents, m_appData})
            fs::remove_all(folder);
        m_settings.Set(BOptions::searchScopeInitialized, false);
        m_settings.Set(BOptions::searchDBFoldersCustom, std::vector<BFileName>{});
    }
    void TearDown() override
    {
        for (const fs::path& folder : {m_shared, m_documents, m_appData})
            fs::remove_all(folder);
        // The registration hooks are static pointers, cleared here so that the next test starts
        // without them.
        BLibRegistrationHook::s_pInitRegistration = nullptr;
        BLibRegistrationHook::s_pDeInitRegistration = nullptr;
    }

    tessora::test::SettingsRestorer m_settings;
    BAppModule m_module;
    fs::path m_shared, m_documents, m_appData;
};

} // namespace

TEST_F(LocalInstallation, WithoutTheSharedFolderNothingIsCreated)
{
    // SetUp has removed the shared folder, so there is no source to copy from. The scope flag also
    // stays false.
    m_module.setupLocalInstallation();
    EXPECT_FALSE(fs::exists(m_documents));
    EXPECT_FALSE(fs::exists(m_appData));
    EXPECT_FALSE(BOptions::searchScopeInitialized);
}

// The first start copies the folder structures and the default files; a second start copies
// nothing, and what the user has is never overwritten.
TEST_F(LocalInstallation, CopiesOnceAndNeverOverwrites)
{
    fs::create_directories(m_shared / "presets/Bass/Fingered");
    fs::create_directories(m_shared / "scripts/Legato");
    fs::create_directories(m_shared / "pictures");
    // The default files cover four cases: tessora_def.oti has no user copy and is copied,
    // outputs_sta.cfg has one and is kept, not_listed.cfg is ignored although it exists, and
    // tessora_def.otm has no source.
    writeFile(m_shared / "default/tessora_def.oti", "factory instrument");
    writeFile(m_shared / "default/outputs_sta.cfg", "factory outputs");
    writeFile(m_shared / "default/not_listed.cfg", "other");
    writeFile(m_appData / "default/outputs_sta.cfg", "user outputs");
    BOptions::searchDBFoldersCustom.push_back(BFileName("/stale/", true));

    m_module.setupLocalInstallation();
    EXPECT_TRUE(fs::is_directory(m_appData / "logging"));
    EXPECT_TRUE(fs::is_directory(m_documents / "presets/Bass/Fingered"));
    EXPECT_TRUE(fs::is_directory(m_documents / "scripts/Legato"));
    EXPECT_TRUE(fs::is_directory(m_documents / "pictures"));
    // Created although the shared folder has no ir_samples, as is logging above; the other folders
    // checked here mirror shared ones.
    EXPECT_TRUE(fs::is_directory(m_documents / "ir_samples"));
    EXPECT_EQ(readFile(m_appData / "default/tessora_def.oti"), "factory instrument");
    EXPECT_EQ(readFile(m_appData / "default/outputs_sta.cfg"), "user outputs");
    EXPECT_FALSE(fs::exists(m_appData / "default/not_listed.cfg"));
    EXPECT_FALSE(fs::exists(m_appData / "default/tessora_def.otm")) << "a missing source is skipped";
    EXPECT_TRUE(BOptions::searchScopeInitialized);
    EXPECT_TRUE(BOptions::searchDBFoldersCustom.empty()) << "no library entry: the stale list is emptied";

    // Second start: new shared content is not copied into existing user folders, user files stay.
    fs::create_directories(m_shared / "presets/Keys");
    writeFile(m_shared / "default/tessora_def.oti", "newer factory instrument");
    writeFile(m_appData / "default/tessora_def.oti", "edited by the user");
    BOptions::searchDBFoldersCustom.push_back(BFileName("/mine/", true));
    m_module.setupLocalInstallation();
    // presets already exists in the documents folder from the first start, so its new subfolder
    // Keys is not brought over.
    EXPECT_FALSE(fs::exists(m_documents / "presets/Keys"));
    EXPECT_EQ(readFile(m_appData / "default/tessora_def.oti"), "edited by the user");
    // The first start emptied the list, then /mine/ was added; a second reset would make this 0.
    EXPECT_EQ(BOptions::searchDBFoldersCustom.size(), 1u) << "the scope is reset on the first start only";
}

// "AppleLanguages" is a list of strings: its first entry is the language, "" when missing or empty.
TEST(AppModuleLocale, ReadsTheFirstLanguageOfThePreference)
{
    // A home of its own, so no language is stored yet and the first read gives an empty string.
    tessora::test::ScopedHome home;
    BAppModule module;
    ASSERT_TRUE(module.initRegistry());
    EXPECT_EQ(OV::UIA::AppModule::getLocaleInRegistry(), "");
    OV::GP::Registry::set("AppleLanguages", std::vector<std::string>{"fr", "en"}, OV::GP::Registry::eSetUser);
    EXPECT_EQ(OV::UIA::AppModule::getLocaleInRegistry(), "fr");
    EXPECT_EQ(module.getLocale(true), "fr");
    // With false the stored "fr" is not reported.
    EXPECT_EQ(module.getLocale(false), "");
    OV::UIA::AppModule::setLocaleInRegistry("de");
    std::vector<std::string> stored;
    ASSERT_TRUE(OV::GP::Registry::get("AppleLanguages", stored, OV::GP::Registry::eGetUser));
    // Setting a language replaces the whole list: "fr" and "en" are both gone, not moved behind
    // "de".
    EXPECT_EQ(stored, std::vector<std::string>{"de"});
    OV::UIA::AppModule::setLocaleInRegistry("");
    OV::GP::Registry::get("AppleLanguages", stored, OV::GP::Registry::eGetUser);
    // stored still held "de" from the read above, so this shows that the second read emptied it.
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(OV::UIA::AppModule::getLocaleInRegistry(), "");
    OV::GP::Registry::deInit();
    BLibRegistrationHook::s_pInitRegistration = nullptr;
    BLibRegistrationHook::s_pDeInitRegistration = nullptr;
}

namespace {

// Feeds a chosen version string to getVersionInfo through the programVersion override.
class VersionModule : public OV::UIA::AppModule {
public:
    explicit VersionModule(std::string version) : m_version(std::move(version)) {}
    bool init() override { return true; }
    void deInit(bool) override {}

protected:
    std::string programVersion() const override { return m_version; }

private:
    std::string m_version;
};

} // namespace

TEST(AppModuleVersion, CutsTheVersionAtTheFirstComma)
{
    // When a version is found, its part before the first comma replaces the text passed in:
    // "6.4.2,Beta 3,x" gives "6.4.2", and "," gives an empty text that still counts as found. An
    // empty version returns false and appends the placeholder, so "prefix " survives only there.
    struct Case {
        const char* version;
        const char* text;
        bool found;
    } const cases[] = {
        {"6.4.2,Beta 3,x", "6.4.2", true},
        {"6.4.2", "6.4.2", true},
        {",", "", true},
        {"", "prefix ?.??.???", false},
    };
    for (const Case& c : cases) {
        VersionModule module(c.version);
        std::string text = "prefix ";
        EXPECT_EQ(module.getVersionInfo(text), c.found) << c.version;
        EXPECT_EQ(text, c.text) << c.version;
    }
    // The program's own module is checked only for having some version, so a new version number
    // doesn't break the test.
    BAppModule program;
    std::string text;
    EXPECT_TRUE(program.getVersionInfo(text));
    EXPECT_FALSE(text.empty());
}
