/*
 * Answers questions about the machine from static caches that are filled on first use. Each getter
 * checks whether its group was retrieved, runs the matching retrieve method if not, and returns
 * the stored value. Processor, memory, graphics, OpenGL and device data each have a flag, while
 * the OS group uses its version as the marker. Nothing here locks, so the first call for a group
 * must not overlap with another thread's.
 */
#include "gp/SystemInfo.h"

#include <charconv>

#include "platform/SystemQuery.h"

namespace OV::GP {

std::uint32_t SystemInfo2::s_numPhysicalCores = 0;
std::uint32_t SystemInfo2::s_numLogicalCores = 0;
std::uint32_t SystemInfo2::s_numProcessorPacks = 0;
std::string SystemInfo2::s_processorName;
std::uint32_t SystemInfo2::s_processorSpeed = 0;
bool SystemInfo2::s_calledRetrieveCPUInfo = false;
std::uint64_t SystemInfo2::s_szSystemMemory = 0;
bool SystemInfo2::s_calledRetrieveHWInfo = false;
std::vector<std::string> SystemInfo2::s_gpuNames;
std::vector<std::uint64_t> SystemInfo2::s_gpuMemorySizes;
bool SystemInfo2::s_calledRetrieveGPUInfo = false;
std::pair<std::int32_t, std::int32_t> SystemInfo2::s_openGLVersion{0, 0};
bool SystemInfo2::s_calledRetrieveOpenGLInfo = false;
// Doubles as the marker that OS data was retrieved: while it is null, each getter of the group
// asks the system again.
ov::commons::VersionNumber SystemInfo2::s_osVersion;
SystemInfo2::OSTargetISA SystemInfo2::s_osTargetISA = SystemInfo2::eISAUnknown;
std::string SystemInfo2::s_modelIdentifier;
SystemInfo2::DeviceType SystemInfo2::s_deviceType = SystemInfo2::eDeviceUnknown;
bool SystemInfo2::s_calledRetrieveDeviceInfo = false;

namespace {

// Leading decimal numbers of a text such as "6.1.0-18-amd64" or "12".
ov::commons::VersionNumber leadingVersion(const std::string& text)
{
    // Parts that are missing stay 0: "12" gives 12.0.0, and "6.1.0-18-amd64" stops at the dash
    // with 6.1.0.
    std::uint32_t parts[3] = {0, 0, 0};
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < 3 && p < end; ++i) {
        const auto r = std::from_chars(p, end, parts[i]);
        // Text that does not start with a digit, or a number too large for 32 bits, ends the parse
        // and leaves this part at 0.
        if (r.ec != std::errc()) break;
        p = r.ptr;
        if (p >= end || *p != '.') break;
        ++p;
    }
    return ov::commons::VersionNumber(parts[0], parts[1], parts[2], 0);
}

} // namespace

// The chassis type decides first and the model name is only a fallback. Chassis 3 with the model
// "unknown" gives a desktop, as does anything else that matches neither test.
SystemInfo2::DeviceType DETAIL::deviceTypeFor(const std::string& modelIdentifier, std::uint32_t chassisType)
{
    // SMBIOS chassis types of portable machines: portable, laptop, notebook, sub-notebook,
    // convertible, detachable.
    switch (chassisType) {
    case 8:
    case 9:
    case 10:
    case 14:
    case 31:
    case 32: return SystemInfo2::eDeviceLaptop;
    default: break;
    }
    return modelIdentifier.find("Book") != std::string::npos ? SystemInfo2::eDeviceLaptop : SystemInfo2::eDeviceDesktop;
}

void SystemInfo2::retrieveCPUInfo()
{
    const platform::CpuTopology cpu = platform::queryCpuTopology();
    s_numPhysicalCores = cpu.physical;
    s_numLogicalCores = cpu.logical;
    // At least one package is reported even if the query found none. The core counts are stored as
    // they come, and SystemInfo::init() checks them against each other.
    s_numProcessorPacks = cpu.packages > 0 ? cpu.packages : 1;
    s_processorName = cpu.modelName;
    const std::size_t first = s_processorName.find_first_not_of(" \t\r\n");
    const std::size_t last = s_processorName.find_last_not_of(" \t\r\n");
    // "  CPU X " has its first character at 2 and its last at 6, which keeps the 5 characters "CPU
    // X". A blank name must be caught first, because substr() throws when given npos as its start.
    s_processorName = first == std::string::npos ? std::string() : s_processorName.substr(first, last - first + 1);
    const std::uint32_t maxMHz = platform::cpuMaxFrequencyMHz();
    // A maximum of 0 means that the query had no answer, so the value from the topology is used.
    s_processorSpeed = maxMHz != 0 ? maxMHz : cpu.maxMHz;
    s_calledRetrieveCPUInfo = true;
}

// Both lists are filled in step, so the same index means the same device. They are cleared first
// so that a repeated retrieval adds no duplicates.
void SystemInfo2::retrieveGPUInfo()
{
    s_gpuNames.clear();
    s_gpuMemorySizes.clear();
    for (const platform::DisplayDevice& d : platform::displayDevices()) {
        s_gpuNames.push_back(d.name);
        s_gpuMemorySizes.push_back(d.memoryBytes);
    }
    // Set even when no device was found, so an empty result is cached as well.
    s_calledRetrieveGPUInfo = true;
}

void SystemInfo2::retrieveHWInfo()
{
    s_szSystemMemory = platform::physicalMemoryBytes();
    s_calledRetrieveHWInfo = true;
}

void SystemInfo2::retrieveOpenGLInfo()
{
    // No context can be created without a display; the version stays unknown (0.0).
    s_calledRetrieveOpenGLInfo = true;
}

void SystemInfo2::retrieveOSInfo()
{
    const platform::KernelInfo kernel = platform::kernelInfo();
    // The distribution's version is what users know as the system version; rolling
    // distributions have none, and the kernel's release stands in.
    const std::string distribution = platform::distributionVersion();
    s_osVersion = leadingVersion(distribution.empty() ? kernel.release : distribution);
    s_osTargetISA = kernel.machine == "x86_64" ? eISA_x64 : eISAUnknown;
}

void SystemInfo2::retrieveDeviceInfo()
{
    s_modelIdentifier = platform::productModel();
    if (s_modelIdentifier.empty()) s_modelIdentifier = "unknown";
    // Needs the identifier stored above, including its "unknown" replacement, which does not match
    // the name test.
    s_deviceType = DETAIL::deviceTypeFor(s_modelIdentifier, platform::chassisType());
    s_calledRetrieveDeviceInfo = true;
}

std::uint32_t SystemInfo2::getNumPhysicalCores()
{
    if (!s_calledRetrieveCPUInfo) retrieveCPUInfo();
    return s_numPhysicalCores;
}

std::uint32_t SystemInfo2::getNumLogicalCores()
{
    if (!s_calledRetrieveCPUInfo) retrieveCPUInfo();
    return s_numLogicalCores;
}

std::uint32_t SystemInfo2::getNumProcessorPacks()
{
    if (!s_calledRetrieveCPUInfo) retrieveCPUInfo();
    return s_numProcessorPacks;
}

// Returns a reference into the cache, which lives as long as the program's statics.
const std::string& SystemInfo2::getProcessorName()
{
    if (!s_calledRetrieveCPUInfo) retrieveCPUInfo();
    return s_processorName;
}

std::uint32_t SystemInfo2::getProcessorSpeed()
{
    if (!s_calledRetrieveCPUInfo) retrieveCPUInfo();
    return s_processorSpeed;
}

std::uint64_t SystemInfo2::getSystemMemorySize()
{
    if (!s_calledRetrieveHWInfo) retrieveHWInfo();
    return s_szSystemMemory;
}

const std::vector<std::string>& SystemInfo2::getGPUNames()
{
    if (!s_calledRetrieveGPUInfo) retrieveGPUInfo();
    return s_gpuNames;
}

const std::vector<std::uint64_t>& SystemInfo2::getGPUMemorySizes()
{
    if (!s_calledRetrieveGPUInfo) retrieveGPUInfo();
    return s_gpuMemorySizes;
}

std::pair<std::int32_t, std::int32_t> SystemInfo2::getOpenGLVersion()
{
    if (!s_calledRetrieveOpenGLInfo) retrieveOpenGLInfo();
    return s_openGLVersion;
}

const ov::commons::VersionNumber& SystemInfo2::getOSVersion()
{
    if (ov::commons::isNull(s_osVersion)) retrieveOSInfo();
    return s_osVersion;
}

SystemInfo2::OSTargetISA SystemInfo2::getOSTargetISA()
{
    // The instruction set is retrieved together with the version, so the version's marker serves
    // both.
    if (ov::commons::isNull(s_osVersion)) retrieveOSInfo();
    return s_osTargetISA;
}

const std::string& SystemInfo2::getModelIdentifier()
{
    if (!s_calledRetrieveDeviceInfo) retrieveDeviceInfo();
    return s_modelIdentifier;
}

SystemInfo2::DeviceType SystemInfo2::getDeviceType()
{
    if (!s_calledRetrieveDeviceInfo) retrieveDeviceInfo();
    return s_deviceType;
}

// Takes a plain number, so values outside the enum are allowed and give "unknown". The strings are
// static because the caller gets a reference to them.
const std::string& SystemInfo2::getDeviceTypeString(std::uint32_t type)
{
    static const std::string kDesktop = "Desktop", kLaptop = "Laptop", kMobile = "Mobile", kUnknown = "unknown";
    switch (type) {
    case eDeviceDesktop: return kDesktop;
    case eDeviceLaptop: return kLaptop;
    case eDeviceMobile: return kMobile;
    default: return kUnknown;
    }
}

// Works like getDeviceTypeString(), with the same fallback for values it does not list.
const std::string& SystemInfo2::getOSTargetISAString(std::uint32_t isa)
{
    static const std::string kIa32 = "ia32", kX64 = "x64", kArmv7 = "armv7", kArmv8 = "armv8", kUnknown = "unknown";
    switch (isa) {
    case eISA_ia32: return kIa32;
    case eISA_x64: return kX64;
    case eISA_armv7: return kArmv7;
    case eISA_armv8: return kArmv8;
    default: return kUnknown;
    }
}

} // namespace OV::GP
