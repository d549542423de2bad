/*
 * Builds binary gettext catalogues in memory or in a temporary resources folder and checks how
 * they are parsed, chosen by language and served. A language is selected process-wide with
 * `initLocale`, and a loader constructed afterwards reads its domain for that language.
 * `GetTextDomain` puts a cache on top, which hands out references to stored texts. Throughout, a
 * text without a translation comes back as its own key, so a missing or damaged catalogue degrades
 * to untranslated output.
 */
#include "gp/GetTextLoader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "CatalogueFixture.h"
#include "gp/GetTextDomain.h"
#include "gp/MemoryStream.h"

using OV::GP::GetTextDomain;
using OV::GP::GetTextLoader;
using tessora::test::buildMo;
using tessora::test::patchU32;
using tessora::test::ResourcesFolder;
using tessora::test::ScopedEnv;

namespace {

// Taking `bytes` by value gives the stream a writable buffer that stays alive until `loadDomain`
// has returned.
bool load(GetTextLoader& loader, std::string bytes)
{
    OV::GP::MemoryStream stream;
    stream.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size());
    return loader.loadDomain(stream);
}

// Returns an owned string, so the result remains valid when the loader passed in is a temporary,
// as in the catalogue tests below.
std::string text(const GetTextLoader& loader, const char* key)
{
    return loader.getLoadedText(key).str();
}

} // namespace

TEST(GetTextLoader, ReadsBothByteOrdersAndPluralEntries)
{
    // The lengths are explicit because a plain literal would end at the embedded NUL: 4 + 1 + 5 =
    // 10 and 5 + 1 + 7 = 13. The literal is split after `\x96` since the following "ff" would
    // otherwise be read as more hex digits.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"Open", "\xC3\x96" "ffnen"},
        {std::string("file\0files", 10), std::string("Datei\0Dateien", 13)},
    };
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        GetTextLoader loader("");
        ASSERT_TRUE(load(loader, buildMo(entries, bigEndian)));
        EXPECT_EQ(loader.size(), 2u); // the header entry is skipped
        EXPECT_EQ(text(loader, "Open"), "\xC3\x96" "ffnen");
        // A plural entry is stored under its singular key with the first translated form; the
        // plural key is not an entry of its own.
        EXPECT_EQ(text(loader, "file"), "Datei");
        EXPECT_EQ(text(loader, "files"), "files"); // untranslated: the key itself
    }
}

TEST(GetTextLoader, LaterCataloguesOverwriteEarlierEntries)
{
    // An empty domain name gives a loader with no entries, ready to be filled by hand.
    GetTextLoader loader("");
    ASSERT_TRUE(load(loader, buildMo({{"Save", "Sichern"}, {"Quit", "Beenden"}})));
    ASSERT_TRUE(load(loader, buildMo({{"Save", "Speichern"}})));
    EXPECT_EQ(text(loader, "Save"), "Speichern");
    // Loading adds to what is there: "Quit" is absent from the second catalogue and keeps its text
    // from the first.
    EXPECT_EQ(text(loader, "Quit"), "Beenden");
}

TEST(GetTextLoader, DamagedCataloguesAreRefusedWhole)
{
    const std::string good = buildMo({{"One", "Eins"}, {"Two", "Zwei"}});
    // Entry 1 ("One") sits at originals + 8 and translations + 8; the tables start at 28 and 52.
    struct Case {
        const char* name;
        std::size_t offset; // where to patch; SIZE_MAX: cut the file instead
        std::uint32_t value;
    };
    // With the header entry there are 3 entries of 8 bytes per table, so the second table starts
    // at 28 + 24 = 52. A count of 0x80000000 times 8 is 2^34, which is 0 in 32 bits, so a bounds
    // check on the wrapped product would pass. Offset 52 + 16 is the translation length of entry 2
    // ("Two").
    const Case cases[] = {
        {"foreign magic", 0, 0x12345678},
        {"revision 1", 4, 1},
        {"count beyond the tables", 8, 0x20000000},
        {"count that wraps 8 * n", 8, 0x80000000},
        {"originals table outside", 12, 0xFFFFFFF0},
        {"translations table outside", 16, static_cast<std::uint32_t>(good.size())},
        {"key length past the end", 28 + 8, 0xFFFFFFFF},
        {"key offset past the end", 28 + 12, static_cast<std::uint32_t>(good.size() + 1)},
        {"translation reaches past the end", 52 + 16, static_cast<std::uint32_t>(good.size())},
        {"truncated header", SIZE_MAX, 12},
        {"truncated strings", SIZE_MAX, static_cast<std::uint32_t>(good.size() - 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        if (c.offset == SIZE_MAX)
            bad.resize(c.value);
        else
            patchU32(bad, c.offset, c.value);
        GetTextLoader loader("");
        EXPECT_FALSE(load(loader, bad));
        // Some cases damage only "Two" and leave "One" readable, yet nothing may be kept: entries
        // become visible only once the whole catalogue has passed.
        EXPECT_EQ(loader.size(), 0u);
        EXPECT_EQ(text(loader, "One"), "One");
    }
    // The unpatched bytes load, which shows that the patches caused the refusals above.
    GetTextLoader loader("");
    EXPECT_TRUE(load(loader, good));
    EXPECT_EQ(text(loader, "Two"), "Zwei");
}

TEST(GetTextLoader, LanguageNamesMapToCodes)
{
    // Region suffixes are dropped ("fr_CA" gives FRA) and three-letter codes map to themselves.
    // Whatever is not recognised, including the full name "German", falls back to ENG instead of
    // failing.
    const std::pair<const char*, const char*> cases[] = {
        {"German", "ENG"}, {"de_DE", "DEU"}, {"DEU", "DEU"}, {"de", "DEU"}, {"ja", "JPN"}, {"JPN", "JPN"},
        {"fr_CA", "FRA"}, {"it", "ITA"}, {"es", "SPA"}, {"SPA", "SPA"}, {"nl", "ENG"}, {"d", "ENG"},
    };
    for (const auto& [name, code] : cases)
        EXPECT_STREQ(GetTextLoader::mapLanguageCode(name), code) << name;
}

TEST(GetTextLoader, LanguageSelection)
{
    ResourcesFolder resources;
    resources.addLocalization("ENG");
    resources.addLocalization("FRA");
    resources.addLocalization("de");
    // These variables would otherwise let the settings of the machine running the test influence
    // the preference list.
    ScopedEnv all("LC_ALL", std::nullopt);
    ScopedEnv messages("LC_MESSAGES", std::nullopt);
    ScopedEnv lang("LANG", std::nullopt);

    GetTextLoader::initLocale("de_DE");
    EXPECT_STREQ(GetTextLoader::getLocale(), "DEU");
    GetTextLoader::initLocale("German");
    EXPECT_STREQ(GetTextLoader::getLocale(), "ENG");
    {
        // No name: the user's preference among the localisations; "C" and unknown languages
        // are passed over.
        ScopedEnv language("LANGUAGE", "C:nl:fr_BE");
        ScopedEnv utf8("LANG", "C.UTF-8");
        GetTextLoader::initLocale(nullptr);
        EXPECT_STREQ(GetTextLoader::getLocale(), "ENG"); // nl maps to ENG, which is there
    }
    {
        // The order of the list decides: "de" is offered as well, but "fr_BE" comes first and maps
        // to FRA.
        ScopedEnv language("LANGUAGE", "fr_BE:de");
        GetTextLoader::initLocale("");
        EXPECT_STREQ(GetTextLoader::getLocale(), "FRA");
    }
    {
        ScopedEnv language("LANGUAGE", "ja");
        ScopedEnv italian("LC_ALL", "it_IT.UTF-8");
        GetTextLoader::initLocale("");
        EXPECT_STREQ(GetTextLoader::getLocale(), "ENG"); // neither is offered: the English one
    }
}

TEST(GetTextLoader, WithoutResourcesOnlyAGivenNameSelectsALanguage)
{
    ResourcesFolder resources;
    ScopedEnv missing("TESSORA_RESOURCES_DIR", (resources.dir() / "missing").string());
    // The handle may still refer to the folder set up above; releasing it makes the next call
    // resolve the overridden path, which does not exist.
    OV::GP::releaseCurrentDSOHandle();
    ASSERT_EQ(OV::GP::getCurrentDSOHandle(), nullptr);
    GetTextLoader::initLocale("it");
    EXPECT_STREQ(GetTextLoader::getLocale(), "ITA");
    // Without a name there are no localisations to choose from, so the locale becomes null and not
    // ENG.
    GetTextLoader::initLocale(nullptr);
    EXPECT_EQ(GetTextLoader::getLocale(), nullptr);
    GetTextLoader loader("application"); // no language: nothing is loaded
    EXPECT_EQ(loader.size(), 0u);
}

TEST(GetTextLoader, LoadsTheSelectedLanguagesCatalogue)
{
    ResourcesFolder resources;
    resources.addCatalogue("DEU", "application", buildMo({{"Open", "\xC3\x96" "ffnen"}}));
    // This catalogue is written big-endian, so the byte order is also tested through the file
    // path.
    resources.addCatalogue("FRA", "application", buildMo({{"Open", "Ouvrir"}}, true));
    resources.addCatalogue("DEU", "lib", "not a catalogue");

    GetTextLoader::initLocale("fr");
    // The loader is constructed after `initLocale` because it reads the language selected at that
    // moment; changing the locale later calls for a new loader.
    EXPECT_EQ(text(GetTextLoader("application"), "Open"), "Ouvrir");
    GetTextLoader::initLocale("de");
    EXPECT_EQ(text(GetTextLoader("application"), "Open"), "\xC3\x96" "ffnen");
    EXPECT_EQ(GetTextLoader("lib").size(), 0u);       // unreadable: untranslated
    EXPECT_EQ(GetTextLoader("resources").size(), 0u); // missing
    // Domain names are file names, never paths.
    GetTextLoader escaping("");
    // The first call names a catalogue that exists, reached by leaving the FRA folder for the DEU
    // one. An empty loader therefore means the name was refused, not that the file was missing.
    escaping.loadLocaleDomain("../DEU.lproj/application", "FRA");
    escaping.loadLocaleDomain("application", "../DEU.lproj/..");
    EXPECT_EQ(escaping.size(), 0u);
}

TEST(GetTextLoader, InstalledLocalesWithDisplayNames)
{
    ResourcesFolder resources;
    // Three-letter names are listed in upper case, so "fra" becomes FRA, while "en", "English" and
    // "de_CH" are left out.
    for (const char* language : {"DEU", "fra", "JPN", "en", "English", "de_CH"})
        resources.addLocalization(language);
    resources.addCatalogue("", "LanguageNames", buildMo({{"DEU", "Deutsch"}, {"FRA", "Fran\xC3\xA7" "ais"}}));

    std::map<std::string, std::string> locales;
    GetTextLoader::getInstalledLocales(locales);
    // JPN has no entry in the names catalogue, so its code doubles as the display name.
    const std::map<std::string, std::string> expected = {
        {"DEU", "Deutsch"}, {"FRA", "Fran\xC3\xA7" "ais"}, {"JPN", "JPN"}};
    EXPECT_EQ(locales, expected);
}

TEST(GetTextDomain, ServesEachTextOnceFromItsCache)
{
    ResourcesFolder resources;
    resources.addCatalogue("SPA", "tests", buildMo({{"Cancel", "Cancelar"}}));
    GetTextLoader::initLocale("es");
    GetTextDomain<const char*> literals("tests");
    GetTextDomain<std::string> strings("tests");

    static const char kCancel[] = "Cancel";
    const std::string& first = literals.get(kCancel);
    EXPECT_EQ(first, "Cancelar");
    // Equal addresses show that the second lookup returned the stored text. Callers may hold on to
    // the reference, so cached texts must not move.
    EXPECT_EQ(&literals.get(kCancel), &first);
    EXPECT_EQ(strings.get(std::string("Can") + "cel"), "Cancelar"); // by content
    const std::string& missing = strings.get("Absent text");
    EXPECT_EQ(missing, "Absent text");
    // Absent texts are cached too. Each call builds a temporary key, so the reference has to point
    // into the cache and not at the argument.
    EXPECT_EQ(&strings.get("Absent text"), &missing);
}

TEST(GetTextDomain, ApplicationDomainReturnsAbsentTextsThemselves)
{
    static const char kText[] = "A text no catalogue has";
    const std::string& first = OV::GP::GetApplicationTextDomain().get(kText);
    EXPECT_EQ(first, kText);
    // This also requires the function to return the same domain object on each call.
    EXPECT_EQ(&OV::GP::GetApplicationTextDomain().get(kText), &first);
}

TEST(GetTextDomain, ConcurrentLookupsAreSafe)
{
    GetTextDomain<std::string> domain("none");
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // `t` is captured by value because the loop changes it while the threads run; the domain
        // is shared by reference.
        threads.emplace_back([&domain, t] {
            for (int i = 0; i < 2000; ++i) {
                // All six threads walk the same 2000 keys, each starting 300 further on: thread 0
                // at 0, thread 5 at 1500. Insertions by one therefore overlap with lookups by the
                // others.
                const std::string key = "progress " + std::to_string((i + t * 300) % 2000);
                EXPECT_EQ(domain.get(key), key);
            }
        });
    }
    // The threads use `domain` by reference, so they must finish before it goes out of scope.
    for (auto& th : threads)
        th.join();
}
