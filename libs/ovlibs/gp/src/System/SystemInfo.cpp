/*
 * Fills a set of static values describing the processor, system version, languages and computer
 * name. init() combines three sources: the platform queries, the cached counts of SystemInfo2 and
 * the CPUID decoder. The counts of SystemInfo2 win when they agree with each other, and CPUID
 * fills in otherwise. Until init() has run, the fields hold zeros, empty strings and unknown
 * values.
 */
#include "gp/SystemInfo.h"

#include "platform/SystemQuery.h"

namespace OV::GP {

std::uint32_t SystemInfo::s_uNumberOfProcessingUnits = 0;
std::uint32_t SystemInfo::s_uNumberOfCores = 0;
std::uint32_t SystemInfo::s_uNumberOfPackages = 0;
std::uint32_t SystemInfo::s_uNumberOfCoresPerPackage = 0;
std::uint32_t SystemInfo::s_uNumberOfUnitsPerCore = 0;
std::uint32_t SystemInfo::s_uProcessorVendor = 0;
std::uint32_t SystemInfo::s_uProcessorType = 0;
std::uint32_t SystemInfo::s_uProcessorFamilyCode = 0;
std::uint32_t SystemInfo::s_uProcessorModelNumber = 0;
std::uint32_t SystemInfo::s_uProcessorRevision = 0;
std::uint32_t SystemInfo::s_eSIMDSupport = 0;
std::uint32_t SystemInfo::s_eProcessorFeatures = 0;
std::string SystemInfo::s_strProcessorName;
eOSType SystemInfo::s_eOSType = eOSTypeUnknown;
std::uint32_t SystemInfo::s_uMajorVersion = 0;
std::uint32_t SystemInfo::s_uMinorVersion = 0;
std::uint32_t SystemInfo::s_uMicroVersion = 0;
eSystemLanguage SystemInfo::s_eOSLanguage = eLanguageOther;
eSystemLanguage SystemInfo::s_eOSLocale = eLanguageOther;
std::string SystemInfo::s_strComputerName;

// Compares the language part only, so "en_US" and "en-GB" both give English. The match is
// case-sensitive, and an empty or one-letter identifier falls through to the last line.
eSystemLanguage convertMacLocaleToSystemLanguage(CharSequence<char> identifier)
{
    // Only the first two characters matter, so Mac Roman and UTF-8 read alike here.
    const std::string_view id = identifier.view().substr(0, 2);
    if (id == "en") return eLanguageEnglish;
    if (id == "fr") return eLanguageFrench;
    if (id == "de") return eLanguageGerman;
    if (id == "ja") return eLanguageJapanese;
    if (id == "es") return eLanguageSpanish;
    if (id == "it") return eLanguageItalian;
    return eLanguageOther;
}

bool SystemInfo::init()
{
    s_uProcessorRevision = 0;
    s_eSIMDSupport = 0;

    const platform::CpuTopology host = platform::queryCpuTopology();
    const std::uint32_t online = platform::onlineProcessorCount();
    const std::uint32_t hostLogical = online > 0 ? online : host.logical;
    const std::uint32_t hostPhysical = host.physical;

    const std::uint32_t packs = SystemInfo2::getNumProcessorPacks();
    const std::uint32_t physical = SystemInfo2::getNumPhysicalCores();
    const std::uint32_t logical = SystemInfo2::getNumLogicalCores();
    // Packages, cores and logical units must nest. This also keeps the divisions below away from
    // zero, as it implies at least one package and one core.
    const bool consistent = packs >= 1 && physical >= packs && logical >= physical;
    s_uNumberOfProcessingUnits = consistent ? logical : hostLogical;
    s_uNumberOfCores = consistent ? physical : hostPhysical;

    // Writes the per-package and per-core counts and the name as CPUID sees them, so it has to run
    // before the block that may replace them.
    IA32::getCPUCaps(s_eSIMDSupport, s_eProcessorFeatures, s_uNumberOfCoresPerPackage, s_uNumberOfUnitsPerCore,
                     s_uProcessorVendor, s_uProcessorType, s_uProcessorFamilyCode, s_uProcessorModelNumber,
                     s_uProcessorRevision, s_strProcessorName);

    if (consistent) {
        s_uNumberOfPackages = packs;
        // With 2 packages, 16 cores and 32 logical units this gives 8 cores per package and 2
        // units per core.
        s_uNumberOfCoresPerPackage = s_uNumberOfCores / packs;
        s_uNumberOfUnitsPerCore = s_uNumberOfProcessingUnits / s_uNumberOfCores;
        s_strProcessorName = SystemInfo2::getProcessorName();
    } else {
        // Divides by the CPUID value just written, which the decoder keeps at 1 or more.
        s_uNumberOfPackages = s_uNumberOfCores / s_uNumberOfCoresPerPackage;
    }

    s_eOSType = eOSTypeMac;
    const ov::commons::VersionNumber& os = SystemInfo2::getOSVersion();
    s_uMajorVersion = os.part1;
    s_uMinorVersion = os.part2;
    s_uMicroVersion = os.part3;

    s_eOSLanguage = eLanguageOther;
    const std::vector<std::string> languages = platform::preferredLanguages();
    // Only the first listed language counts; an empty list leaves the value at other.
    if (!languages.empty()) s_eOSLanguage = convertMacLocaleToSystemLanguage(languages.front());
    s_eOSLocale = convertMacLocaleToSystemLanguage(platform::currentLocaleIdentifier());

    s_strComputerName = platform::computerName();
    return true;
}

// Nothing is released, and the values stay readable afterwards.
bool SystemInfo::deInit() { return true; }

} // namespace OV::GP
