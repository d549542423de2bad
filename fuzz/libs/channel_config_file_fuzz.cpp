// Channel configuration files from outside (three wide-string records: driver name, device name,
// configuration text): a damaged file fails the load without crashing, without allocating by a
// damaged count and without reading past its end; what loads leaves a sound mapping.

#include "ChannelConfigRig.h"
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The rig, with the file each input is written to.
struct Rig : fuzz::ChannelConfigRig {
    std::string path;
};

Rig& rig()
{
    // Built on the first call and shared by every later one, so the host, its mapping and the file
    // name carry over from input to input.
    static Rig r = [] {
        fuzz::ChannelConfigRig base = fuzz::makeChannelConfigRig(2, 8, 2, 2);
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/channel-config-XXXXXX";
        // mkstemp replaces the X's in place, so afterwards pattern holds the real file name; the
        // file stays on disk and is reopened by name.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            std::abort();
        ::close(fd);
        return Rig{base, pattern};
    }();
    return r;
}

// Writes the character count as four little-endian bytes, then two bytes per character, low byte
// first: "Test" becomes 04 00 00 00, then 'T' 00 and so on, 12 bytes in all.
fuzz::Bytes wideRecord(const std::string& ascii)
{
    fuzz::Bytes out;
    const auto n = static_cast<std::uint32_t>(ascii.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    for (char c : ascii) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

fuzz::Bytes file(const std::string& driver, const std::string& device, const std::string& text)
{
    fuzz::Bytes out = wideRecord(driver);
    for (const fuzz::Bytes& part : {wideRecord(device), wideRecord(text)})
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

void releaseRig()
{
    Rig& r = rig();
    fuzz::releaseChannelConfigRig(r);
    ::unlink(r.path.c_str());
}

fuzz::Seeds seeds()
{
    // The count claims 0xFFFFFFFF characters while only one follows.
    fuzz::Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 'T', 0};
    return {
        {"good", file("Test", "Fuzz Device", "I0 1,O1 3,")},
        {"other", file("Test", "Another", "O0 1,")},
        {"none", file("Test", "Fuzz Device", "none")},
        {"huge", huge},
    };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Exits the process when seeds were asked for, so it comes before the rig creates its
    // temporary file.
    fuzz::writeSeedsIfAsked(seeds);
    rig();
    // Registered after the rig's static is built, so the handler runs before that static is
    // destroyed and can still read its path.
    std::atexit(releaseRig);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 18))
        return 0;
    Rig& r = rig();
    // Mode "wb" truncates, so a short input keeps no tail of a longer one before it.
    std::FILE* out = std::fopen(r.path.c_str(), "wb");
    if (out == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, out) != size)
        std::abort();
    std::fclose(out);
    // The result is ignored: the checks below must hold for refused files too.
    r.host->loadChannelConfigFromFile(r.path);
    for (bool output : {false, true}) {
        // These repeat the engine counts passed to makeChannelConfigRig and must change with them.
        const unsigned engine = output ? 8 : 2;
        const unsigned device = output ? r.device->config.outputs : r.device->config.inputs;
        for (unsigned i = 0; i < engine; ++i) {
            const std::int32_t channel = r.host->getChannelMapping(i, output);
            if (channel < -1 || channel >= static_cast<std::int32_t>(device))
                __builtin_trap();
        }
    }
    if (r.host->getMuteCount() != 0)
        __builtin_trap();
    return 0;
}
