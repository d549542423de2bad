// Standard MIDI files from outside: the reader over an exact-size copy (so a read past the end is
// seen by the address sanitizer), the model it builds, and the writer's file of that model, which
// the reader must take back with the same tracks and messages.

#include "FuzzSupport.h"

#include "Core/BMidiFile.h"

#include "gp/MemoryStorage.h"
#include "gp/Stream.h"

#include <cstdint>

namespace {

// Takes Standard MIDI Files through a full round trip in memory. The input is parsed into tracks
// of events, the rules of that model are checked, the model is written to a second storage, and
// the written bytes are parsed again. Input the reader refuses ends the run quietly; a broken
// rule, a failed write or a differing track or message count traps.
fuzz::Bytes smf(std::uint16_t format, std::uint16_t division, std::initializer_list<fuzz::Bytes> tracks)
{
    // Multi-byte fields are big-endian: a division of 960 is stored as 3, 192. Format and track
    // count keep only their low byte.
    fuzz::Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<std::uint8_t>(format), 0,
                     static_cast<std::uint8_t>(tracks.size()), static_cast<std::uint8_t>(division >> 8),
                     static_cast<std::uint8_t>(division)};
    for (const fuzz::Bytes& t : tracks) {
        // Only the low 16 bits of the length are stored, so a seed track must stay below 65536
        // bytes.
        b.insert(b.end(), {'M', 'T', 'r', 'k', 0, 0, static_cast<std::uint8_t>(t.size() >> 8),
                           static_cast<std::uint8_t>(t.size())});
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

fuzz::Seeds seeds()
{
    // Kept apart from the notes so that one seed can be built without it.
    const fuzz::Bytes end = {0x00, 0xFF, 0x2F, 0x00};
    fuzz::Bytes notes = {0x00, 0xFF, 0x03, 0x02, 'A', 0xE9, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                         0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08, 0x00, 0x90, 0x3C, 0x64,
                         0x87, 0x40, 0x3C, 0x00, 0x00, 0xC1, 0x05, 0x01, 0x06, 0x00, 0xF0, 0x01, 0xF7,
                         0x00, 0xE0, 0x00, 0x40, 0x00, 0xFF, 0x06, 0x01, 'M'};
    fuzz::Bytes withEnd = notes;
    withEnd.insert(withEnd.end(), end.begin(), end.end());
    return {
        {"format0", smf(0, 960, {withEnd})},
        {"format1", smf(1, 96, {fuzz::Bytes{0x00, 0xFF, 0x02, 0x01, 'C', 0x00, 0xFF, 0x2F, 0x00}, withEnd})},
        {"format2_no_end", smf(2, 7, {notes})},
        {"meta_lengths", smf(0, 480, {fuzz::Bytes{0x00, 0xFF, 0x51, 0x05, 0x07, 0xA1, 0x20, 0x01, 0x02, 0x00, 0xFF, 0x58,
                                                  0x02, 0x03, 0x02, 0x00, 0xFF, 0x51, 0x01, 0x07, 0x00, 0x90, 0x3C,
                                                  0x40, 0x00, 0xFF, 0x2F, 0x00}})},
    };
}

bool readFrom(OV::MEDIA::MidiFile& midi, std::uint8_t* data, std::size_t size)
{
    OV::GP::MemoryStorage storage;
    storage.init(OV::GP::IStorage::eAccessRead, data, size);
    OV::GP::Stream stream(&storage);
    return midi.read(stream);
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    fuzz::Bytes block(data, data + size);
    BMidiFile midi;
    // data() of an empty vector may or may not be null, so empty input is passed as null
    // explicitly and behaves the same on each run.
    if (!readFrom(midi, size ? block.data() : nullptr, size))
        return 0;

    std::size_t messages = 0;
    for (const OV::MEDIA::MidiTrack* track : midi.getTracks()) {
        if (track == nullptr || track->events.empty())
            __builtin_trap();
        // Reset for each track: times are compared within a track, not across tracks.
        const OV::AB::BeatTickTime* last = nullptr;
        for (const auto& e : track->events) {
            // The tick is the remainder within one quarter, so it stays below kTicksPerQuarter;
            // whole quarters belong in the beat.
            if (e.time.tick < 0 || e.time.tick >= OV::MEDIA::MidiFile::kTicksPerQuarter || e.time.beat < 0)
                __builtin_trap();
            // Equal times are allowed, since several events may share a position.
            if (last != nullptr && e.time.beats < last->beats)
                __builtin_trap();
            // Only channel messages may be stored as events; system and meta statuses start at
            // 0xF0.
            if (e.event.status() < 0x80 || e.event.status() > 0xEF)
                __builtin_trap();
            last = &e.time;
            ++messages;
        }
    }

    // The std::size_t braces keep the zero from converting to a null data pointer, which init also
    // accepts in that place.
    OV::GP::MemoryStorage out;
    out.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{4096});
    OV::GP::Stream stream(&out);
    if (!midi.write(stream))
        __builtin_trap();
    // The position after writing is the length of the file, and the copy is cut to it so the
    // second parse has exact bounds too.
    const auto written = static_cast<std::size_t>(out.getPos64());
    fuzz::Bytes copy(out.getData(), out.getData() + written);
    OV::MEDIA::MidiFile back;
    if (!readFrom(back, copy.data(), copy.size()) || back.getTracks().size() != midi.getTracks().size())
        __builtin_trap();
    // Only totals are compared here, not the content or timing of the messages.
    std::size_t messagesBack = 0;
    for (const OV::MEDIA::MidiTrack* track : back.getTracks())
        messagesBack += track->events.size();
    if (messagesBack != messages)
        __builtin_trap();
    return 0;
}
