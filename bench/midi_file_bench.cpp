// Standard MIDI files: our reader and writer beside libsmf (libsmf-dev, linked directly) on the
// same file. Reading parses the whole file from memory into each library's model (smf_load_from_
// memory builds its tracks, events and tempo map); writing saves that same model to a file in
// a temporary folder (libsmf only writes by file name, so ours does too). Bytes per second side
// by side. The song: sixteen tracks of notes under running status, controllers, program changes
// and pitch bend, and a conductor with tempo and time-signature changes.
#include <benchmark/benchmark.h>

#include <smf.h>

#include "Core/BMidiFile.h"
#include "Core/MidiFile.h"

#include "gp/FileName.h"
#include "gp/MemoryStorage.h"
#include "gp/Stream.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Splits a position in file ticks, 960 to the beat, into whole beats and a remainder scaled by
// 250, which gives 240000 ticks to the beat. For example, 1500 becomes beat 1, tick 540 * 250 =
// 135000, and beats 1.5625.
OV::AB::BeatTickTime at(std::int64_t fileTicks)
{
    OV::AB::BeatTickTime t;
    t.beat = static_cast<std::int32_t>(fileTicks / 960);
    t.tick = static_cast<std::int32_t>(fileTicks % 960 * 250);
    t.beats = t.beat + t.tick / 240000.0;
    return t;
}

// Builds the same song on each call, since every value comes from the loop counters. The file
// behind Song::bytes and the model that BM_MidiFileWrite saves therefore hold the same music.
void fill(BMidiFile& midi)
{
    // One entry every 7680 ticks, or 8 beats: the numerator cycles through 3, 4, 5 and the tempo
    // climbs from 90 to 139 in steps of 7.
    for (int n = 0; n < 8; ++n)
        midi.tempoMap().push_back({at(n * 7680), {static_cast<std::uint8_t>(3 + n % 3), 4, 90.0f + n * 7}});
    for (int t = 0; t < 16; ++t) {
        auto* track = new OV::MEDIA::MidiTrack();
        track->name = "Track " + std::to_string(t);
        const std::uint8_t channel = static_cast<std::uint8_t>(t);
        std::int64_t now = 0;
        for (int i = 0; i < 1000; ++i) {
            // Keys stay within 36 to 95. Because 7 and 60 share no factor, 60 notes in a row visit
            // 60 different keys; i = 10 on track 3 gives 36 + 73 % 60 = 49.
            const std::uint8_t key = static_cast<std::uint8_t>(36 + (i * 7 + t) % 60);
            track->events.push_back({at(now), OV::AB::MidiEvent(OV::AB::Event::midi(0, 0x90 | channel, key, 100))});
            now += 120 + (i % 5) * 60;
            // The note ends with a note-on of velocity 0, which keeps the status byte unchanged so
            // that running status can carry on across notes.
            track->events.push_back({at(now), OV::AB::MidiEvent(OV::AB::Event::midi(0, 0x90 | channel, key, 0))});
            if (i % 4 == 0)
                track->events.push_back(
                    {at(now), OV::AB::MidiEvent(OV::AB::Event::midi(0, 0xB0 | channel, 1, static_cast<std::uint8_t>(i & 0x7F)))});
            if (i % 50 == 0)
                track->events.push_back({at(now), OV::AB::MidiEvent(OV::AB::Event::midi(0, 0xC0 | channel, i % 128, 0))});
            // The bend sits 30 ticks after the note's end, and the next note starts at least 30
            // ticks after it, so the list stays in time order.
            if (i % 8 == 0)
                track->events.push_back(
                    {at(now + 30), OV::AB::MidiEvent(OV::AB::Event::midi(0, 0xE0 | channel, 0, static_cast<std::uint8_t>(i & 0x7F)))});
            now += 30 + i % 3;
        }
        midi.tracks().push_back(track);
    }
}

struct Song {
    Song()
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tessora_midi_bench_XXXXXX";
        const char* made = mkdtemp(pattern);
        folder = made != nullptr ? made : "/tmp";
        BMidiFile midi;
        fill(midi);
        const std::string path = folder + "/song.mid";
        midi.write(OV::GP::FileName(boost::filesystem::path(path)));
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ~Song()
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    std::string folder;
    std::vector<std::uint8_t> bytes;
};

// The song is built on the first call and then shared. The benchmarks call this before their timed
// loops, so generating and writing the file is not measured.
const Song& song()
{
    static const Song s;
    return s;
}

void BM_MidiFileRead(benchmark::State& state)
{
    const Song& s = song();
    // A copy of its own gives the storage a non-const pointer while the shared song stays const.
    std::vector<std::uint8_t> bytes = s.bytes;
    OV::MEDIA::MidiFile midi;
    for (auto _ : state) {
        // A new storage and stream in each pass make the read start at the first byte again.
        OV::GP::MemoryStorage storage;
        storage.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size());
        OV::GP::Stream stream(&storage);
        if (!midi.read(stream))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(midi.getTracks().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_MidiFileRead)->Unit(benchmark::kMillisecond);

void BM_MidiFileReadLibsmf(benchmark::State& state)
{
    const Song& s = song();
    for (auto _ : state) {
        smf_t* smf = smf_load_from_memory(s.bytes.data(), static_cast<int>(s.bytes.size()));
        if (smf == nullptr) {
            state.SkipWithError("libsmf could not read the file");
            // Leaving the loop here keeps the null pointer from being dereferenced just below.
            break;
        }
        benchmark::DoNotOptimize(smf->number_of_tracks);
        // Freed inside the loop, so the libsmf time includes tearing its model down as well as
        // parsing.
        smf_delete(smf);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.bytes.size()));
}
BENCHMARK(BM_MidiFileReadLibsmf)->Unit(benchmark::kMillisecond);

void BM_MidiFileWrite(benchmark::State& state)
{
    const Song& s = song();
    BMidiFile midi;
    fill(midi);
    const OV::GP::FileName name(boost::filesystem::path(s.folder + "/ours.mid"));
    for (auto _ : state) {
        if (!midi.write(name))
            state.SkipWithError("write failed");
    }
    // The rate counts the size of the song file, as the libsmf writer does, so both figures rest
    // on the same number of bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.bytes.size()));
}
BENCHMARK(BM_MidiFileWrite)->Unit(benchmark::kMillisecond);

void BM_MidiFileWriteLibsmf(benchmark::State& state)
{
    const Song& s = song();
    // The model is loaded once, ahead of the loop, so only saving is timed; it must live until the
    // last smf_save.
    smf_t* smf = smf_load_from_memory(s.bytes.data(), static_cast<int>(s.bytes.size()));
    if (smf == nullptr) {
        state.SkipWithError("libsmf could not read the file");
        return;
    }
    const std::string path = s.folder + "/libsmf.mid";
    for (auto _ : state) {
        if (smf_save(smf, path.c_str()) != 0)
            state.SkipWithError("libsmf could not write the file");
    }
    smf_delete(smf);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.bytes.size()));
}
BENCHMARK(BM_MidiFileWriteLibsmf)->Unit(benchmark::kMillisecond);

} // namespace
