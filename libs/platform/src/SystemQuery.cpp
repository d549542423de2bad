#include "platform/SystemQuery.h"

#include <dirent.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace platform {

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string_view trim(std::string_view s)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string firstLine(const std::string& path)
{
    const std::string text = readFile(path);
    return std::string(trim(std::string_view(text).substr(0, text.find('\n'))));
}

bool parseUnsigned(std::string_view s, std::uint64_t& out)
{
    s = trim(s);
    if (s.empty()) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    out = v;
    return true;
}

std::uint64_t parseHex(std::string_view s)
{
    s = trim(s);
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    return std::strtoull(std::string(s).c_str(), nullptr, 16);
}

const char* envValue(const char* name)
{
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// The language part of a locale name: "de_DE.UTF-8@euro" gives "de_DE".
std::string localeName(std::string_view v)
{
    const std::size_t cut = v.find_first_of(".@");
    return std::string(v.substr(0, cut));
}

std::string pciName(std::uint64_t vendor, std::uint64_t device)
{
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04llx:%04llx", static_cast<unsigned long long>(vendor),
                  static_cast<unsigned long long>(device));
    for (const char* path : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
        std::ifstream in(path);
        if (!in) continue;
        const std::string vendorKey(ids, 4);
        const std::string deviceKey(ids + 5, 4);
        std::string line, vendorName;
        bool inVendor = false;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            if (line[0] != '\t') {
                if (inVendor) break;
                inVendor = line.compare(0, 4, vendorKey) == 0;
                if (inVendor) vendorName = std::string(trim(std::string_view(line).substr(4)));
            } else if (inVendor && line.size() > 5 && line[1] != '\t' && line.compare(1, 4, deviceKey) == 0) {
                return vendorName + " " + std::string(trim(std::string_view(line).substr(5)));
            }
        }
        if (!vendorName.empty()) return vendorName + " " + deviceKey;
    }
    return ids;
}

} // namespace

CpuTopology parseCpuInfo(std::string_view text)
{
    CpuTopology t;
    std::set<std::pair<long, long>> cores;
    std::set<long> packages;
    long processors = 0;
    long package = -1, core = -1;
    bool inBlock = false;
    double maxMHz = 0;

    auto closeBlock = [&] {
        if (!inBlock) return;
        ++processors;
        // Without topology lines (some virtual machines) every processor counts as its own core.
        const long p = package < 0 ? 0 : package;
        cores.insert({p, core < 0 ? -processors : core});
        packages.insert(p);
        package = core = -1;
        inBlock = false;
    };

    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        const std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;

        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            if (trim(line).empty()) closeBlock();
            if (eol == text.size()) break;
            continue;
        }
        const std::string_view key = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        std::uint64_t n = 0;
        if (key == "processor") {
            closeBlock();
            inBlock = true;
        } else if (key == "physical id" && parseUnsigned(value, n)) {
            package = static_cast<long>(n);
        } else if (key == "core id" && parseUnsigned(value, n)) {
            core = static_cast<long>(n);
        } else if (key == "model name" && t.modelName.empty()) {
            t.modelName = std::string(value);
        } else if (key == "cpu MHz") {
            const double mhz = std::strtod(std::string(value).c_str(), nullptr);
            if (mhz > maxMHz) maxMHz = mhz;
        }
        if (eol == text.size()) break;
    }
    closeBlock();

    t.logical = static_cast<std::uint32_t>(processors);
    t.physical = static_cast<std::uint32_t>(cores.size());
    t.packages = static_cast<std::uint32_t>(packages.size());
    t.maxMHz = static_cast<std::uint32_t>(std::lround(maxMHz));
    return t;
}

CpuTopology queryCpuTopology()
{
    CpuTopology t = parseCpuInfo(readFile("/proc/cpuinfo"));
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (t.logical == 0 && online > 0) {
        t.logical = static_cast<std::uint32_t>(online);
        t.physical = t.logical;
        t.packages = 1;
    }
    return t;
}

std::uint32_t cpuMaxFrequencyMHz()
{
    std::uint64_t kHz = 0;
    if (parseUnsigned(firstLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"), kHz))
        return static_cast<std::uint32_t>(kHz / 1000);
    return 0;
}

std::uint64_t physicalMemoryBytes()
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

KernelInfo kernelInfo()
{
    struct utsname u {};
    if (::uname(&u) != 0) return {};
    return {u.release, u.machine};
}

std::string osReleaseValue(std::string_view text, std::string_view key)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        const std::string_view line = trim(text.substr(pos, eol - pos));
        pos = eol + 1;
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
        std::string_view value = line.substr(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return {};
}

std::string distributionVersion()
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        const std::string text = readFile(path);
        if (!text.empty()) return osReleaseValue(text, "VERSION_ID");
    }
    return {};
}

std::uint32_t onlineProcessorCount()
{
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::uint32_t>(online) : 0;
}

bool processIsSuperuser()
{
    return ::geteuid() == 0 && ::getuid() == 0;
}

std::string computerName()
{
    std::string pretty = osReleaseValue(readFile("/etc/machine-info"), "PRETTY_HOSTNAME");
    if (!pretty.empty()) return pretty;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

std::string productModel() { return firstLine("/sys/class/dmi/id/product_name"); }

std::uint32_t chassisType()
{
    std::uint64_t v = 0;
    return parseUnsigned(firstLine("/sys/class/dmi/id/chassis_type"), v) ? static_cast<std::uint32_t>(v) : 0;
}

std::vector<DisplayDevice> displayDevices()
{
    std::vector<DisplayDevice> result;
    const std::string root = "/sys/bus/pci/devices/";
    DIR* dir = ::opendir(root.c_str());
    if (!dir) return result;
    std::set<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') names.insert(e->d_name);
    ::closedir(dir);

    for (const std::string& name : names) {
        const std::string dev = root + name + "/";
        // PCI base class 0x03: display controllers.
        if ((parseHex(firstLine(dev + "class")) >> 16) != 0x03) continue;
        DisplayDevice d;
        d.name = pciName(parseHex(firstLine(dev + "vendor")), parseHex(firstLine(dev + "device")));
        std::uint64_t vram = 0;
        if (parseUnsigned(firstLine(dev + "mem_info_vram_total"), vram)) d.memoryBytes = vram;
        result.push_back(std::move(d));
    }
    return result;
}

std::vector<std::string> preferredLanguages()
{
    std::vector<std::string> result;
    const auto accept = [&](std::string_view entry) {
        const std::string name = localeName(entry);
        if (!name.empty() && name != "C" && name != "POSIX") result.push_back(name);
    };
    if (const char* list = envValue("LANGUAGE")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            accept(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        if (!result.empty()) return result;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = envValue(name)) {
            accept(v);
            break;
        }
    }
    return result;
}

std::string currentLocaleIdentifier()
{
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* v = envValue(name)) return localeName(v);
    return "C";
}

} // namespace platform
