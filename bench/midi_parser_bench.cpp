// Incoming MIDI: the host's byte-stream parser against the ALSA library's own byte-to-event
// coder (snd_midi_event_encode, libasound linked directly) on one stream, bytes per second side
// by side. The stream is what a keyboard and a controller send: notes under running status with
// active sensing and clocks between them, controller sweeps, pitch bend and a little SysEx.
#include <benchmark/benchmark.h>

#include <alsa/asoundlib.h>

#include <cstdint>
#include <vector>

#include "abFramework/MidiParser.h"

namespace {

std::vector<std::uint8_t> stream()
{
    std::vector<std::uint8_t> bytes;
    for (int round = 0; round < 256; ++round) {
        const std::uint8_t channel = static_cast<std::uint8_t>(round & 0x0F);
        bytes.push_back(0x90 | channel);
        for (int n = 0; n < 8; ++n) {
            bytes.push_back(static_cast<std::uint8_t>(36 + ((round + n * 5) & 0x3F)));
            bytes.push_back(static_cast<std::uint8_t>(n & 1 ? 0 : 64 + n));
            if (n == 3)
                bytes.push_back(0xF8);
        }
        bytes.push_back(0xB0 | channel);
        for (int n = 0; n < 6; ++n) {
            bytes.push_back(static_cast<std::uint8_t>(n & 1 ? 1 : 7));
            bytes.push_back(static_cast<std::uint8_t>((round * 3 + n) & 0x7F));
        }
        bytes.push_back(0xE0 | channel);
        bytes.push_back(static_cast<std::uint8_t>(round & 0x7F));
        bytes.push_back(0x40);
        bytes.push_back(0xFE);
        if (round % 16 == 0) {
            const std::uint8_t sysEx[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
            bytes.insert(bytes.end(), std::begin(sysEx), std::end(sysEx));
        }
    }
    return bytes;
}

void BM_MidiParser(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = stream();
    OV::AB::MidiParser parser(0xE070);
    std::uint64_t messages = 0;
    parser.setMidiCallback([&](std::uint8_t status, std::uint8_t, std::uint8_t, std::uint64_t) { messages += status; });
    parser.setSysExCallback([&](const std::shared_ptr<OV::AB::MidiSysExEvent>& e) { messages += e->used; });
    std::uint64_t time = 0;
    for (auto _ : state) {
        parser.parseData(bytes.data(), static_cast<std::uint32_t>(bytes.size()), ++time, true);
        benchmark::DoNotOptimize(messages);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MidiParser);

// The library's coder turns the same bytes into sequencer events, one call per event.
void BM_AlsaMidiEventEncode(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = stream();
    snd_midi_event_t* coder = nullptr;
    if (snd_midi_event_new(256, &coder) < 0) {
        state.SkipWithError("snd_midi_event_new failed");
        return;
    }
    std::uint64_t events = 0;
    for (auto _ : state) {
        const std::uint8_t* at = bytes.data();
        long left = static_cast<long>(bytes.size());
        while (left > 0) {
            snd_seq_event_t event;
            const long used = snd_midi_event_encode(coder, at, left, &event);
            if (used <= 0)
                break;
            at += used;
            left -= used;
            if (event.type != SND_SEQ_EVENT_NONE)
                events += event.type;
        }
        benchmark::DoNotOptimize(events);
    }
    snd_midi_event_free(coder);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_AlsaMidiEventEncode);

} // namespace
