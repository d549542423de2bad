// JACK position records come from whichever program is the timebase master: the following clock
// turns any record into a tempo, meter and block without undefined behaviour, keeps its ticks
// within a beat and its block end at or after its start, and leaves its time alone when the
// record is unusable.

#include "FuzzSupport.h"

#include "abFramework/JackSyncedClocks.h"
#include "abFramework/QSA/JackClient.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

fuzz::Bytes recordOf(const jack_position_t& position)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&position);
    return fuzz::Bytes(bytes, bytes + sizeof position);
}

// Bar 3, beat 2, half a beat in 4/4 at 120 BPM; the same without bar, beat and tick.
fuzz::Seeds seeds()
{
    jack_position_t position{};
    position.valid = JackPositionBBT;
    position.frame_rate = 48000;
    position.bar = 3;
    position.beat = 2;
    position.tick = 960;
    position.ticks_per_beat = 1920;
    position.beats_per_bar = 4;
    position.beat_type = 4;
    position.beats_per_minute = 120;
    fuzz::Seeds seeds{{"bar3_beat2", recordOf(position)}};
    position.valid = static_cast<jack_position_bits_t>(0);
    seeds.emplace_back("no_bbt", recordOf(position));
    return seeds;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    jack_position_t position{};
    std::uint32_t frames = 64;
    std::memcpy(&position, data, std::min(size, sizeof position));
    if (size > sizeof position)
        std::memcpy(&frames, data + sizeof position, std::min(size - sizeof position, sizeof frames));

    static OV::AB::JackClient client(std::make_unique<OV::AB::JackAPI>());
    OV::AB::JackSyncedSlaveClock clock(nullptr, client);
    OV::AB::jackPositionToABTransport(clock, position, frames);
    const OV::AB::BeatTickTime start = clock.getPosition();
    const OV::AB::BeatTickTime end = clock.getEndPosition();
    check(start.tick >= 0 && start.tick < OV::AB::BeatTickTime::kTicksPerBeat);
    check(end.tick >= 0 && end.tick < OV::AB::BeatTickTime::kTicksPerBeat);
    check(OV::AB::totalTicks(end) >= OV::AB::totalTicks(start));
    check(clock.getTempo() > 0.0f);
    return 0;
}
