#include "gp/SystemInfo.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <map>
#include <string>

#include "TestSupport.h"

using namespace OV::GP;

namespace {

using Regs = std::array<std::uint32_t, 4>; // EAX, EBX, ECX, EDX

// Packs text into registers the way the identification instruction returns strings.
std::uint32_t word(const char* four)
{
    return std::uint32_t(std::uint8_t(four[0])) | (std::uint32_t(std::uint8_t(four[1])) << 8) |
           (std::uint32_t(std::uint8_t(four[2])) << 16) | (std::uint32_t(std::uint8_t(four[3])) << 24);
}

Regs vendorLeaf(std::uint32_t maxLeaf, const char* vendor12)
{
    return {maxLeaf, word(vendor12), word(vendor12 + 8), word(vendor12 + 4)};
}

Regs brandLeaf(const char* sixteen) { return {word(sixteen), word(sixteen + 4), word(sixteen + 8), word(sixteen + 12)}; }

struct FakeCpu {
    std::map<std::uint32_t, Regs> leaves;

    DETAIL::CpuidQuery query() const
    {
        return [this](std::uint32_t leaf, std::uint32_t) {
            const auto it = leaves.find(leaf);
            return it == leaves.end() ? Regs{} : it->second;
        };
    }
};

struct Caps {
    std::uint32_t simd = 0, features = 0, coresPerPackage = 0, unitsPerCore = 0, vendor = 0, type = 0, family = 0,
                  model = 0, stepping = 0;
    std::string name;
};

Caps decode(const FakeCpu& cpu)
{
    Caps c;
    DETAIL::decodeCPUCaps(cpu.query(), c.simd, c.features, c.coresPerPackage, c.unitsPerCore, c.vendor, c.type,
                          c.family, c.model, c.stepping, c.name);
    return c;
}

constexpr std::uint32_t signature(std::uint32_t family, std::uint32_t model, std::uint32_t stepping)
{
    return (family << 8) | (model << 4) | stepping;
}

} // namespace

TEST(SystemInfoTest, LocaleIdentifiersMapByTheirFirstTwoCharacters)
{
    const std::pair<const char*, eSystemLanguage> cases[] = {
        {"en_US", eLanguageEnglish}, {"fr", eLanguageFrench},   {"de-CH", eLanguageGerman},
        {"ja_JP", eLanguageJapanese}, {"es_ES", eLanguageSpanish}, {"it_IT", eLanguageItalian},
        {"pt_BR", eLanguageOther},   {"e", eLanguageOther},     {"", eLanguageOther},
        {"EN_us", eLanguageOther},
    };
    for (const auto& [id, lang] : cases) EXPECT_EQ(convertMacLocaleToSystemLanguage(id), lang) << id;
}

TEST(SystemInfoTest, DeviceTypeFromModelAndChassis)
{
    EXPECT_EQ(DETAIL::deviceTypeFor("MacBookPro15,1", 0), SystemInfo2::eDeviceLaptop);
    EXPECT_EQ(DETAIL::deviceTypeFor("iMac19,1", 0), SystemInfo2::eDeviceDesktop);
    EXPECT_EQ(DETAIL::deviceTypeFor("unknown", 0), SystemInfo2::eDeviceDesktop);
    EXPECT_EQ(DETAIL::deviceTypeFor("ThinkPad X1", 10), SystemInfo2::eDeviceLaptop);
    EXPECT_EQ(DETAIL::deviceTypeFor("PowerEdge R740", 23), SystemInfo2::eDeviceDesktop);
    EXPECT_EQ(SystemInfo2::getDeviceTypeString(DETAIL::deviceTypeFor("MacBookPro15,1", 0)), "Laptop");
}

TEST(SystemInfoTest, EnumerationTexts)
{
    const std::pair<std::uint32_t, const char*> devices[] = {{0, "unknown"}, {1, "Desktop"}, {2, "Laptop"},
                                                            {3, "Mobile"},  {4, "unknown"}};
    for (const auto& [v, text] : devices) EXPECT_EQ(SystemInfo2::getDeviceTypeString(v), text) << v;
    const std::pair<std::uint32_t, const char*> isas[] = {{0, "unknown"}, {1, "ia32"},  {2, "x64"},
                                                         {3, "armv7"},   {4, "armv8"}, {7, "unknown"}};
    for (const auto& [v, text] : isas) EXPECT_EQ(SystemInfo2::getOSTargetISAString(v), text) << v;
}

TEST(CpuCapsTest, DecodesIntelFeaturesAndTopology)
{
    FakeCpu cpu;
    cpu.leaves[0] = vendorLeaf(4, "GenuineIntel");
    // Family 6 model 14 stepping 3; EDX: MMX, SSE, SSE2, HTT; ECX: SSE3, SSSE3, CX16, SSE4.1, SSE4.2, AVX.
    cpu.leaves[1] = {signature(6, 14, 3), 16u << 16,
                     (1u << 0) | (1u << 9) | (1u << 13) | (1u << 19) | (1u << 20) | (1u << 28),
                     (1u << 23) | (1u << 25) | (1u << 26) | (1u << 28)};
    cpu.leaves[4] = {7u << 26, 0, 0, 0}; // 8 cores per package
    cpu.leaves[0x80000000u] = {0x80000004u, 0, 0, 0};
    cpu.leaves[0x80000001u] = {0, 0, 0, (1u << 29) | (1u << 20)};
    cpu.leaves[0x80000002u] = brandLeaf("   Intel(R) Core");
    cpu.leaves[0x80000003u] = brandLeaf("(TM) i7 CPU    ");
    cpu.leaves[0x80000004u] = Regs{};

    const Caps c = decode(cpu);
    EXPECT_EQ(c.vendor, 1u);
    EXPECT_EQ(c.type, 3u);
    EXPECT_EQ(c.family, 6u);
    EXPECT_EQ(c.model, 14u);
    EXPECT_EQ(c.stepping, 3u);
    EXPECT_EQ(c.simd, eSIMD_MMX | eSIMD_SSE | eSIMD_SSE2 | eSIMD_SSE3 | eSIMD_SSSE3 | eSIMD_SSE41 | eSIMD_SSE42 |
                          eSIMD_AVX);
    EXPECT_EQ(c.features,
              eFeatureCmpXchg16B | eFeatureLongMode | eFeatureNoExecute | eFeatureMultiCore |
                  eFeatureMultiThreadedCores);
    EXPECT_EQ(c.coresPerPackage, 8u);
    EXPECT_EQ(c.unitsPerCore, 2u);
    EXPECT_EQ(c.name, "Intel(R) Core(TM) i7 CPU    ");
    EXPECT_EQ(IA32::CPUID::Standard::uMaxCall, 4u);
    EXPECT_EQ(IA32::CPUID::Extended::uMaxCall, 0x80000004u);
}

TEST(CpuCapsTest, DecodesAmdCoreCountAndExtensions)
{
    struct Case {
        std::uint32_t ecx8;
        std::uint32_t cores;
        bool multiCore;
    };
    const Case cases[] = {{3u << 12, 8, true}, {0x0000000Fu, 16, true}, {0, 1, false}};
    for (const auto& k : cases) {
        FakeCpu cpu;
        cpu.leaves[0] = vendorLeaf(1, "AuthenticAMD");
        cpu.leaves[1] = {signature(15, 1, 0), 0, 0, 1u << 23};
        cpu.leaves[0x80000000u] = {0x80000008u, 0, 0, 0};
        cpu.leaves[0x80000001u] = {0, 0, 1u << 6, 1u << 30};
        cpu.leaves[0x80000008u] = {0, 0, k.ecx8, 0};
        const Caps c = decode(cpu);
        EXPECT_EQ(c.vendor, 2u);
        EXPECT_EQ(c.type, 5u);
        EXPECT_EQ(c.simd, eSIMD_MMX | eSIMD_SSE4a | eSIMD_3DNowExt);
        EXPECT_EQ(c.coresPerPackage, k.cores);
        EXPECT_EQ((c.features & eFeatureMultiCore) != 0, k.multiCore);
        EXPECT_EQ(c.unitsPerCore, 1u);
        EXPECT_EQ(c.name, "<Unkown>"); // no brand leaves below 0x80000008 answer here
    }
}

TEST(CpuCapsTest, BrandStringStopsAtTheLastSupportedQuery)
{
    FakeCpu cpu;
    cpu.leaves[0] = vendorLeaf(1, "CyrixInstead");
    cpu.leaves[0x80000000u] = {0x80000002u, 0, 0, 0};
    cpu.leaves[0x80000002u] = brandLeaf("ABCDEFGHIJKLMNOP");
    cpu.leaves[0x80000003u] = brandLeaf("never read here!");
    const Caps c = decode(cpu);
    EXPECT_EQ(c.vendor, 5u);
    EXPECT_EQ(c.type, 0u);
    EXPECT_EQ(c.name, "ABCDEFGHIJKLMNOP");
}

TEST(CpuCapsTest, UnknownVendorWithoutExtendedQueries)
{
    FakeCpu cpu;
    cpu.leaves[0] = vendorLeaf(0, "SomeVendorXY");
    const Caps c = decode(cpu);
    EXPECT_EQ(c.vendor, 0u);
    EXPECT_EQ(c.simd, 0u);
    EXPECT_EQ(c.coresPerPackage, 1u);
    EXPECT_EQ(c.unitsPerCore, 1u);
    EXPECT_EQ(c.name, "<Unkown>");
}

TEST(SystemInfoTest, InitDescribesThisMachineConsistently)
{
    tessora::test::ScopedEnv language("LANGUAGE", std::string("it_IT:en"));
    tessora::test::ScopedEnv lcAll("LC_ALL", std::nullopt);
    tessora::test::ScopedEnv lcCtype("LC_CTYPE", std::nullopt);
    tessora::test::ScopedEnv lang("LANG", std::string("pt_BR.UTF-8"));
    ASSERT_TRUE(SystemInfo::init());

    EXPECT_GE(SystemInfo::s_uNumberOfProcessingUnits, SystemInfo::s_uNumberOfCores);
    EXPECT_GE(SystemInfo::s_uNumberOfCores, 1u);
    EXPECT_GE(SystemInfo::s_uNumberOfPackages, 1u);
    EXPECT_EQ(SystemInfo::s_uNumberOfPackages * SystemInfo::s_uNumberOfCoresPerPackage, SystemInfo::s_uNumberOfCores);
    EXPECT_EQ(SystemInfo::s_eOSType, eOSTypeMac);
    EXPECT_FALSE(SystemInfo::s_strProcessorName.empty());
    EXPECT_FALSE(SystemInfo::s_strComputerName.empty());
    // Every x86-64 processor has these.
    EXPECT_EQ(SystemInfo::s_eSIMDSupport & (eSIMD_SSE | eSIMD_SSE2), eSIMD_SSE | eSIMD_SSE2);
    EXPECT_TRUE(SystemInfo::s_eProcessorFeatures & eFeatureLongMode);
    EXPECT_EQ(SystemInfo::s_eOSLanguage, eLanguageItalian);
    EXPECT_EQ(SystemInfo::s_eOSLocale, eLanguageOther);

    const ov::commons::VersionNumber& os = SystemInfo2::getOSVersion();
    EXPECT_FALSE(isNull(os));
    EXPECT_EQ(SystemInfo::s_uMajorVersion, os.part1);
    EXPECT_EQ(SystemInfo::s_uMinorVersion, os.part2);
    EXPECT_TRUE(SystemInfo::deInit());
}

TEST(SystemInfoTest, NoPreferredLanguageKeepsOther)
{
    tessora::test::ScopedEnv language("LANGUAGE", std::nullopt);
    tessora::test::ScopedEnv lcAll("LC_ALL", std::nullopt);
    tessora::test::ScopedEnv lcCtype("LC_CTYPE", std::nullopt);
    tessora::test::ScopedEnv lcMessages("LC_MESSAGES", std::nullopt);
    tessora::test::ScopedEnv lang("LANG", std::nullopt);
    ASSERT_TRUE(SystemInfo::init());
    EXPECT_EQ(SystemInfo::s_eOSLanguage, eLanguageOther);
    EXPECT_EQ(SystemInfo::s_eOSLocale, eLanguageOther);
}

TEST(SystemInfo2Test, OnDemandQueriesOfThisMachine)
{
    EXPECT_GE(SystemInfo2::getNumLogicalCores(), SystemInfo2::getNumPhysicalCores());
    EXPECT_GE(SystemInfo2::getNumProcessorPacks(), 1u);
    EXPECT_GT(SystemInfo2::getSystemMemorySize(), 64ull << 20);
    EXPECT_EQ(SystemInfo2::getGPUNames().size(), SystemInfo2::getGPUMemorySizes().size());
    EXPECT_EQ(SystemInfo2::getOpenGLVersion(), std::make_pair(0, 0));
    EXPECT_FALSE(SystemInfo2::getModelIdentifier().empty());
    const auto type = SystemInfo2::getDeviceType();
    EXPECT_TRUE(type == SystemInfo2::eDeviceDesktop || type == SystemInfo2::eDeviceLaptop);

    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(SystemInfo2::getOSTargetISA(),
              std::string(u.machine) == "x86_64" ? SystemInfo2::eISA_x64 : SystemInfo2::eISAUnknown);
}

TEST(AuthenticationTest, InitOnceUntilDeInit)
{
    Authentication::deInit();
    EXPECT_TRUE(Authentication::init());
    EXPECT_FALSE(Authentication::init());
    EXPECT_EQ(Authentication::s_bProcessElevated, geteuid() == 0 && getuid() == 0);
    Authentication::deInit();
    EXPECT_FALSE(Authentication::s_bInitialized);
    EXPECT_EQ(Authentication::s_pInterface, nullptr);
    EXPECT_TRUE(Authentication::init());
    Authentication::deInit();
}
