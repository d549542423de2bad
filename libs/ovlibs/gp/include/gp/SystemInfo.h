#pragma once
// What the platform library knows about the machine and the process. All values are process-wide
// statics: `SystemInfo` is filled once by `SystemInfo::init` on the main thread during start-up and
// read-only afterwards; `SystemInfo2` retrieves each group on first use (not guarded against
// concurrent first use: call its getters from the main thread first); `Authentication` holds the
// process rights that the preferences registry consults.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gp/CharSequence.h"
#include "gp/VersionNumber.h"

namespace OV::GP {

enum eSystemLanguage : std::uint32_t {
    eLanguageEnglish = 0,
    eLanguageFrench = 1,
    eLanguageGerman = 2,
    eLanguageJapanese = 3,
    eLanguageSpanish = 4,
    eLanguageOther = 5,
    eLanguageItalian = 6,
};

enum eOSType : std::uint32_t {
    eOSTypeUnknown = 0,
    eOSTypeMac = 4,
};

// Bits of SystemInfo::s_eSIMDSupport.
enum eSIMDSupport : std::uint32_t {
    eSIMD_MMX = 0x1,
    eSIMD_SSE = 0x2,
    eSIMD_3DNowExt = 0x4,
    eSIMD_SSE2 = 0x8,
    eSIMD_SSE3 = 0x10,
    eSIMD_SSSE3 = 0x20,
    eSIMD_SSE4a = 0x40,
    eSIMD_SSE41 = 0x80,
    eSIMD_SSE42 = 0x100,
    eSIMD_AVX = 0x200,
};

// Bits of SystemInfo::s_eProcessorFeatures.
enum eProcessorFeatures : std::uint32_t {
    eFeatureMultiThreadedCores = 0x1,
    eFeatureLongMode = 0x2,
    eFeatureNoExecute = 0x4,
    eFeatureMultiCore = 0x8,
    eFeatureCmpXchg16B = 0x10,
};

class SystemInfo {
public:
    static bool init();
    static bool deInit();

    static std::uint32_t s_uNumberOfProcessingUnits;
    static std::uint32_t s_uNumberOfCores;
    static std::uint32_t s_uNumberOfPackages;
    static std::uint32_t s_uNumberOfCoresPerPackage;
    static std::uint32_t s_uNumberOfUnitsPerCore;
    // 0 other, 1 "GenuineIntel", 2 "AuthenticAMD", 5 "CyrixInstead", 6 "GenuineTMx86".
    static std::uint32_t s_uProcessorVendor;
    static std::uint32_t s_uProcessorType;
    static std::uint32_t s_uProcessorFamilyCode;
    static std::uint32_t s_uProcessorModelNumber;
    static std::uint32_t s_uProcessorRevision;
    static std::uint32_t s_eSIMDSupport;        // eSIMDSupport bits
    static std::uint32_t s_eProcessorFeatures;  // eProcessorFeatures bits
    static std::string s_strProcessorName;
    static eOSType s_eOSType;
    static std::uint32_t s_uMajorVersion;
    static std::uint32_t s_uMinorVersion;
    static std::uint32_t s_uMicroVersion;
    static eSystemLanguage s_eOSLanguage;
    static eSystemLanguage s_eOSLocale;
    static std::string s_strComputerName;
};

// Maps a locale or language identifier ("it_IT", "en-GB", "de") by its first two characters.
eSystemLanguage convertMacLocaleToSystemLanguage(CharSequence<char> identifier);

class SystemInfo2 {
public:
    enum DeviceType : std::uint32_t { eDeviceUnknown = 0, eDeviceDesktop = 1, eDeviceLaptop = 2, eDeviceMobile = 3 };
    enum OSTargetISA : std::uint32_t { eISAUnknown = 0, eISA_ia32 = 1, eISA_x64 = 2, eISA_armv7 = 3, eISA_armv8 = 4 };

    static void retrieveCPUInfo();
    static void retrieveGPUInfo();
    static void retrieveHWInfo();
    static void retrieveOpenGLInfo();
    static void retrieveOSInfo();
    static void retrieveDeviceInfo();

    static std::uint32_t getNumPhysicalCores();
    static std::uint32_t getNumLogicalCores();
    static std::uint32_t getNumProcessorPacks();
    static const std::string& getProcessorName();
    static std::uint32_t getProcessorSpeed();  // MHz
    static std::uint64_t getSystemMemorySize(); // bytes
    static const std::vector<std::string>& getGPUNames();
    static const std::vector<std::uint64_t>& getGPUMemorySizes();
    static std::pair<std::int32_t, std::int32_t> getOpenGLVersion();
    static const ov::commons::VersionNumber& getOSVersion();
    static OSTargetISA getOSTargetISA();
    static const std::string& getModelIdentifier();
    static DeviceType getDeviceType();

    // "Desktop", "Laptop", "Mobile", else "unknown"; built once, safe from any thread.
    static const std::string& getDeviceTypeString(std::uint32_t type);
    // "ia32", "x64", "armv7", "armv8", else "unknown"; built once, safe from any thread.
    static const std::string& getOSTargetISAString(std::uint32_t isa);

    static std::uint32_t s_numPhysicalCores;
    static std::uint32_t s_numLogicalCores;
    static std::uint32_t s_numProcessorPacks;
    static std::string s_processorName;
    static std::uint32_t s_processorSpeed;
    static bool s_calledRetrieveCPUInfo;
    static std::uint64_t s_szSystemMemory;
    static bool s_calledRetrieveHWInfo;
    static std::vector<std::string> s_gpuNames;
    static std::vector<std::uint64_t> s_gpuMemorySizes;
    static bool s_calledRetrieveGPUInfo;
    static std::pair<std::int32_t, std::int32_t> s_openGLVersion;
    static bool s_calledRetrieveOpenGLInfo;
    static ov::commons::VersionNumber s_osVersion;
    static OSTargetISA s_osTargetISA;
    static std::string s_modelIdentifier;
    static DeviceType s_deviceType;
    static bool s_calledRetrieveDeviceInfo;
};

namespace IA32 {

namespace CPUID {
struct Standard {
    static std::uint32_t uMaxCall;
};
struct Extended {
    static std::uint32_t uMaxCall;
};
} // namespace CPUID

// Decodes the processor identification instruction. Outputs are preset to SIMD 0, features 0,
// cores per package 1 and units per core 1.
void getCPUCaps(std::uint32_t& simd, std::uint32_t& features, std::uint32_t& coresPerPackage,
                std::uint32_t& unitsPerCore, std::uint32_t& vendor, std::uint32_t& type, std::uint32_t& family,
                std::uint32_t& model, std::uint32_t& stepping, std::string& name);

} // namespace IA32

class Authentication {
public:
    // True the first time, false when already initialised.
    static bool init();
    static void deInit();

    static bool s_bInitialized;
    // Effective and real user id both 0.
    static bool s_bProcessElevated;
    // Authorisation for system-wide preference writes. Linux grants no such object (system-wide
    // preferences are written only when the process may already write there), so it stays null.
    static void* s_pInterface;
};

namespace DETAIL {

// One query of the identification instruction: leaf and sub-leaf in, EAX, EBX, ECX, EDX out.
using CpuidQuery = std::function<std::array<std::uint32_t, 4>(std::uint32_t leaf, std::uint32_t subLeaf)>;

// getCPUCaps over any source of identification answers, so decoding can be checked without the
// processor at hand. Records the highest query numbers in IA32::CPUID.
void decodeCPUCaps(const CpuidQuery& cpuid, std::uint32_t& simd, std::uint32_t& features,
                   std::uint32_t& coresPerPackage, std::uint32_t& unitsPerCore, std::uint32_t& vendor,
                   std::uint32_t& type, std::uint32_t& family, std::uint32_t& model, std::uint32_t& stepping,
                   std::string& name);

// Laptop when the chassis reports a portable one or the model identifier names a "Book".
SystemInfo2::DeviceType deviceTypeFor(const std::string& modelIdentifier, std::uint32_t chassisType);

} // namespace DETAIL

} // namespace OV::GP
