#pragma once
// Read-only queries of the Linux machine behind the platform library's system information:
// processor topology (/proc/cpuinfo, sysfs), memory (sysinfo), kernel and distribution versions
// (uname, /etc/os-release), host name, DMI model and chassis, PCI display devices and the user's
// language settings. Stateless; every call reads afresh and may run on any thread. A query that
// fails returns 0 or an empty text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct CpuTopology {
    std::uint32_t logical = 0;   // online logical processors
    std::uint32_t physical = 0;  // distinct (package, core) pairs
    std::uint32_t packages = 0;  // distinct packages
    std::string modelName;       // the first "model name"
    std::uint32_t maxMHz = 0;    // highest "cpu MHz" seen, rounded
};

CpuTopology queryCpuTopology();
// The processors the system has online now (sysconf), 0 when it does not tell.
std::uint32_t onlineProcessorCount();
// The parsing part of queryCpuTopology, over the text of /proc/cpuinfo.
CpuTopology parseCpuInfo(std::string_view text);
// Highest frequency the processor may run at in MHz (cpufreq), 0 when the kernel does not tell.
std::uint32_t cpuMaxFrequencyMHz();

std::uint64_t physicalMemoryBytes();

struct KernelInfo {
    std::string release; // "6.1.0-18-amd64"
    std::string machine; // "x86_64"
};
KernelInfo kernelInfo();

// Value of a key in os-release syntax (KEY=value, optionally quoted), empty when absent.
std::string osReleaseValue(std::string_view text, std::string_view key);
// VERSION_ID of /etc/os-release (or /usr/lib/os-release), empty when absent.
std::string distributionVersion();

// The pretty host name of /etc/machine-info, else the host name.
std::string computerName();

// DMI product name, empty when it cannot be read (containers, non-PC hardware).
std::string productModel();
// DMI chassis type (SMBIOS numbering), 0 when unknown.
std::uint32_t chassisType();

struct DisplayDevice {
    std::string name;                // from pci.ids when present, else "vendor:device" in hex
    std::uint64_t memoryBytes = 0;   // dedicated video memory when the driver reports it
};
std::vector<DisplayDevice> displayDevices();

// Whether the process runs as the superuser: both its real and its effective user are root.
bool processIsSuperuser();

// The user's preferred languages, most preferred first: the entries of LANGUAGE, else the first
// of LC_ALL, LC_MESSAGES and LANG that is set; "C" and "POSIX" do not count as languages.
std::vector<std::string> preferredLanguages();
// The identifier of the user's locale (LC_ALL, else LC_CTYPE, else LANG), "C" when none is set.
std::string currentLocaleIdentifier();

} // namespace platform
