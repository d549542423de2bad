// Channel configuration texts from the preferences: whatever the text, the load never crashes,
// every engine channel ends unmapped or on a channel the device has, no device channel serves two
// engine channels of a direction, and the written form of the result reads back to the same map.

#include "ChannelConfigRig.h"
#include "FuzzSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Both counts build the rig and also bound the loops that read the mapping back.
constexpr unsigned kEngineInputs = 4;
constexpr unsigned kEngineOutputs = 16;

using Rig = fuzz::ChannelConfigRig;

Rig& rig()
{
    static Rig r = fuzz::makeChannelConfigRig(kEngineInputs, kEngineOutputs, 2, 8);
    return r;
}

// Lists the 4 inputs and then the 16 outputs, so two whole maps compare with a single !=.
std::vector<std::int32_t> mappingOf(OV::AB::InterfaceQSA& host)
{
    std::vector<std::int32_t> out;
    for (unsigned i = 0; i < kEngineInputs; ++i)
        out.push_back(host.getChannelMapping(i, false));
    for (unsigned i = 0; i < kEngineOutputs; ++i)
        out.push_back(host.getChannelMapping(i, true));
    return out;
}

void checkMapping(OV::AB::InterfaceQSA& host, unsigned deviceInputs, unsigned deviceOutputs)
{
    for (bool output : {false, true}) {
        const unsigned engine = output ? kEngineOutputs : kEngineInputs;
        const unsigned device = output ? deviceOutputs : deviceInputs;
        // Made anew for each direction: an input and an output may both sit on device channel 1,
        // two outputs may not.
        std::vector<bool> used(device, false);
        for (unsigned i = 0; i < engine; ++i) {
            const std::int32_t channel = host.getChannelMapping(i, output);
            if (channel == -1)
                continue;
            // The range tests come first because the last test indexes used with the channel.
            if (channel < 0 || static_cast<unsigned>(channel) >= device || used[static_cast<unsigned>(channel)])
                __builtin_trap();
            used[static_cast<unsigned>(channel)] = true;
        }
    }
}

// The static rig holds plain pointers, so nothing is freed without this handler.
void releaseRig()
{
    fuzz::releaseChannelConfigRig(rig());
}

fuzz::Seeds seeds()
{
    // "mixed" combines empty and incomplete entries, a number too large for 64 bits, and two
    // outputs that ask for the same device channel.
    return {
        {"two", fuzz::bytesOf("I0 1,O1 3,")},
        {"none", fuzz::bytesOf("none")},
        {"bad", fuzz::bytesOf("O0 1,O1x2,O2 3,")},
        {"mixed", fuzz::bytesOf("X5 1,,O 2,I1 ,O7 99999999999999999999,O5 1,O6 1")},
    };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::writeSeedsIfAsked(seeds);
    rig();
    std::atexit(releaseRig);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    Rig& r = rig();
    // The input has no terminating zero and may contain zero bytes, so the length is passed
    // explicitly.
    const std::string text(reinterpret_cast<const char*>(data), size);
    r.host->loadChannelConfigFromString(text);
    checkMapping(*r.host, r.device->config.inputs, r.device->config.outputs);
    // Taken before the second load below replaces the mapping.
    const std::vector<std::int32_t> loaded = mappingOf(*r.host);
    const std::string written = r.host->channelConfigToString();
    // The first text may be refused, but the written form must be accepted. The load stands left
    // of the || so that mappingOf sees its outcome.
    if (!r.host->loadChannelConfigFromString(written) || mappingOf(*r.host) != loaded)
        __builtin_trap();
    if (r.host->getMuteCount() != 0)
        __builtin_trap();
    return 0;
}
