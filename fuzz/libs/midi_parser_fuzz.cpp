// MIDI byte streams from outside (any device or program can send any bytes): the parser never
// reads past its input, hands out only well-formed messages and SysEx events, calls nothing while
// not delivering, and gives the same messages however the stream is split into packets.

#include "FuzzSupport.h"

#include "abFramework/MidiParser.h"

#include <algorithm>
#include <vector>

namespace {

using OV::AB::MidiParser;
using OV::AB::MidiSysExEvent;

struct Message {
    std::uint8_t status, data1, data2;
    bool operator==(const Message&) const = default;
};

struct Run {
    std::vector<Message> messages;
    std::vector<std::vector<std::uint8_t>> sysEx;
};

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The parser with invariant-checking callbacks for a mask and a filter.
struct Checked {
    Checked(std::uint32_t mask, std::uint32_t filter) : parser(mask), mask(mask)
    {
        parser.setManufacturerFilter(filter);
        parser.setMidiCallback([this](std::uint8_t s, std::uint8_t d1, std::uint8_t d2, std::uint64_t) {
            check(delivering);
            check(s >= 0x80 && s != 0xF0 && s != 0xF7 && s != 0xFD && s != 0xFE);
            check(s < 0xF0 || !((this->mask >> (s - 0xF0)) & 1u));
            if (s >= 0xF8)
                check(d1 == 0 && d2 == 0);
            else
                check(d1 < 0x80 && d2 < 0x80);
            run.messages.push_back({s, d1, d2});
        });
        parser.setSysExCallback([this](const std::shared_ptr<MidiSysExEvent>& e) {
            check(delivering && e != nullptr);
            check(e->kind == OV::AB::Event::kSysEx && (e->word & 0xFFu) == 0xF0);
            check(e->used > 0 && e->used <= e->capacity() && e->used <= MidiParser::kMaxSysExPayload);
            for (std::uint32_t i = 0; i < e->used; ++i)
                check(e->bytes()[i] < 0x80);
            std::vector<std::uint8_t> bytes(e->bytes(), e->bytes() + e->used);
            bytes.insert(bytes.begin(), {std::uint8_t(e->word >> 8), std::uint8_t(e->word >> 16), std::uint8_t(e->word >> 24)});
            run.sysEx.push_back(std::move(bytes));
        });
    }
    void parse(const std::uint8_t* data, std::size_t size, std::uint64_t time, bool deliver)
    {
        // An exact-size copy, so that a read past the packet shows.
        std::vector<std::uint8_t> packet(data, data + size);
        delivering = deliver;
        parser.parseData(packet.data(), static_cast<std::uint32_t>(packet.size()), time, deliver);
    }

    MidiParser parser;
    std::uint32_t mask;
    bool delivering = false;
    Run run;
};

fuzz::Seeds seeds()
{
    return {
        {"running_status", {0x00, 0x90, 0x3C, 0x64, 0x3C, 0x00, 0xB0, 0x07, 0x7F, 0xC0, 0x05}},
        {"realtime_inside", {0x00, 0x90, 0x3C, 0xF8, 0x64, 0xFE, 0xFF, 0xFA}},
        {"sysex_ends_running_status", {0x00, 0x90, 0x3C, 0x64, 0xF0, 0x41, 0x01, 0xF7, 0x3E, 0x64}},
        {"sysex_three_byte_id", {0x06, 0xF0, 0x00, 0x21, 0x09, 0x01, 0x02, 0xF7, 0xF2, 0x10, 0x02}},
        {"sysex_cancelled", {0x01, 0xF0, 0x41, 0x10, 0x90, 0x3C, 0x64, 0xF3, 0x01}},
    };
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // First byte: bit 0 the device mask (else none), bits 1-2 the filter, bits 3-7 the packet
    // split; the rest is the stream.
    if (size == 0)
        return 0;
    const std::uint8_t control = data[0];
    ++data;
    --size;
    const std::uint32_t mask = (control & 1u) ? 0xE070u : 0u;
    const std::uint32_t filters[] = {0, 0x410000, 0x002109, 0x7E0000};
    const std::uint32_t filter = filters[(control >> 1) & 3u];
    const std::size_t split = (control >> 3) + 1u;

    // Whole stream in one packet, delivering.
    Checked whole(mask, filter);
    whole.parse(data, size, 1, true);

    // The same stream in packets of split bytes gives the same messages.
    Checked packets(mask, filter);
    for (std::size_t at = 0; at < size; at += split)
        packets.parse(data + at, std::min(split, size - at), at, true);
    check(packets.run.messages == whole.run.messages);
    check(packets.run.sysEx == whole.run.sysEx);

    // Delivery switched off for every other packet: the callbacks check that nothing is called
    // meanwhile.
    Checked alternating(mask, filter);
    for (std::size_t at = 0, n = 0; at < size; at += split, ++n)
        alternating.parse(data + at, std::min(split, size - at), at, (n & 1u) == 0);

    alternating.parser.reset();
    alternating.parse(data, size, 2, true);
    return 0;
}
