/*
 * Feeds fixed text and environment values to the parsers for CPU, system release and language
 * settings, then asks the running machine. The fixed inputs allow exact results, while the live
 * queries can only be checked for plausible ones.
 */
#include "platform/SystemQuery.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace platform;

namespace {

// Two packages of two cores with two threads each; blocks end with a blank line as in the kernel's file.
std::string cpuInfoText()
{
    std::string text;
    int processor = 0;
    for (int package = 0; package < 2; ++package)
        for (int core = 0; core < 2; ++core)
            for (int thread = 0; thread < 2; ++thread) {
                // The counter moves on here, so the test for 3 below picks the record numbered 2.
                // Exactly one record has the higher clock, which makes the maximum differ from
                // both the first and the last value.
                text += "processor\t: " + std::to_string(processor++) + "\n";
                text += "model name\t: Example CPU @ 3.00GHz\n";
                text += "cpu MHz\t\t: " + std::string(processor == 3 ? "3400.600" : "1200.000") + "\n";
                text += "physical id\t: " + std::to_string(package) + "\n";
                // Core ids are 0 and 4 in both packages. They have gaps and repeat, so a core is
                // identified only by package and core id together: two ids in two packages make
                // four cores.
                text += "core id\t\t: " + std::to_string(core * 4) + "\n\n";
            }
    return text;
}

} // namespace

TEST(SystemQueryTest, CountsThreadsCoresAndPackagesFromCpuInfo)
{
    const CpuTopology t = parseCpuInfo(cpuInfoText());
    EXPECT_EQ(t.logical, 8u);
    EXPECT_EQ(t.physical, 4u);
    EXPECT_EQ(t.packages, 2u);
    EXPECT_EQ(t.modelName, "Example CPU @ 3.00GHz");
    // 3400.600 is rounded to the nearest whole number, not cut off.
    EXPECT_EQ(t.maxMHz, 3401u);
}

TEST(SystemQueryTest, CpuInfoWithoutTopologyCountsEachProcessorAsACore)
{
    // The last block has no line end or blank line after it and must still be counted. Without
    // package ids, the processors share one package.
    const CpuTopology t = parseCpuInfo("processor : 0\nmodel name : VM\n\nprocessor : 1\nmodel name : VM");
    EXPECT_EQ(t.logical, 2u);
    EXPECT_EQ(t.physical, 2u);
    EXPECT_EQ(t.packages, 1u);
    // With no processor at all, the fallback to one package must not apply.
    const CpuTopology empty = parseCpuInfo("");
    EXPECT_EQ(empty.logical, 0u);
    EXPECT_EQ(empty.packages, 0u);
}

TEST(SystemQueryTest, ReadsOsReleaseValues)
{
    const std::string text = "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\nVERSION_CODENAME='bookworm'\n";
    EXPECT_EQ(osReleaseValue(text, "VERSION_ID"), "12");
    EXPECT_EQ(osReleaseValue(text, "ID"), "debian");
    EXPECT_EQ(osReleaseValue(text, "VERSION_CODENAME"), "bookworm");
    // VERSION begins two of the keys and NAM begins another, so a key has to match in full.
    EXPECT_EQ(osReleaseValue(text, "VERSION"), "");
    EXPECT_EQ(osReleaseValue(text, "NAM"), "");
}

TEST(SystemQueryTest, PreferredLanguagesFollowTheEnvironment)
{
    tessora::test::ScopedEnv language("LANGUAGE", std::string("C:de_AT.UTF-8:en"));
    tessora::test::ScopedEnv lcAll("LC_ALL", std::nullopt);
    tessora::test::ScopedEnv lcCtype("LC_CTYPE", std::nullopt);
    tessora::test::ScopedEnv lcMessages("LC_MESSAGES", std::string("fr_FR"));
    tessora::test::ScopedEnv lang("LANG", std::string("ja_JP.UTF-8@x"));
    // LANGUAGE wins over LC_MESSAGES here; its C entry is dropped and the encoding is cut off. The
    // locale comes from LANG instead and also loses its @ suffix.
    EXPECT_EQ(preferredLanguages(), (std::vector<std::string>{"de_AT", "en"}));
    EXPECT_EQ(currentLocaleIdentifier(), "ja_JP");
    {
        tessora::test::ScopedEnv noLanguage("LANGUAGE", std::nullopt);
        EXPECT_EQ(preferredLanguages(), (std::vector<std::string>{"fr_FR"}));
    }
    {
        tessora::test::ScopedEnv onlyC("LANGUAGE", std::string("C"));
        tessora::test::ScopedEnv noMessages("LC_MESSAGES", std::nullopt);
        tessora::test::ScopedEnv posix("LANG", std::string("POSIX"));
        // C and POSIX name no language, so the list is empty, yet the locale identifier still
        // reports POSIX as it stands.
        EXPECT_TRUE(preferredLanguages().empty());
        EXPECT_EQ(currentLocaleIdentifier(), "POSIX");
    }
}

TEST(SystemQueryTest, LiveQueriesAnswerOnThisMachine)
{
    const CpuTopology t = queryCpuTopology();
    EXPECT_GE(t.logical, 1u);
    EXPECT_GE(t.logical, t.physical);
    EXPECT_GT(physicalMemoryBytes(), 0u);
    EXPECT_FALSE(kernelInfo().release.empty());
    EXPECT_FALSE(computerName().empty());
}
