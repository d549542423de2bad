// MIDI files loaded into a script's MIDI-file buffer. The buffer reads from a file name, so each
// input goes to a file of this process first. The first byte picks the load mode and the track
// and position offsets; the rest is the file. The buffer holds two events of its own before the
// load, so the merge modes have something to keep or drop. After a load the buffer must be in
// order and its slots accounted for, and exporting all of it must give a file the reader takes.

#include "FuzzSupport.h"

#include "Core/BMidiFile.h"
#include "Core/BMidiObject.h"
#include "Core/BPoolMem.h"

#include "gp/FileName.h"

#include <boost/filesystem/path.hpp>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

fuzz::Bytes smf(std::uint8_t control, std::uint16_t division, const fuzz::Bytes& track)
{
    fuzz::Bytes b = {control, 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1,
                     static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)};
    b.insert(b.end(), {'M', 'T', 'r', 'k', 0, 0, static_cast<std::uint8_t>(track.size() >> 8),
                       static_cast<std::uint8_t>(track.size())});
    b.insert(b.end(), track.begin(), track.end());
    return b;
}

fuzz::Seeds seeds()
{
    const fuzz::Bytes notes = {0x00, 0x90, 0x3C, 0x64, 0x87, 0x40, 0x80, 0x3C, 0x00, 0x00, 0x91, 0x40, 0x50,
                               0x0A, 0x40, 0x30, 0x0A, 0x81, 0x40, 0x00, 0x0A, 0x40, 0x00, 0x00, 0xB2, 0x07,
                               0x64, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00};
    return {
        {"replace", smf(0x00, 960, notes)},
        {"keep_outside", smf(0x01, 96, notes)},
        {"merge_all", smf(0x12, 480, notes)},
        {"as_in_file", smf(0x23, 7, notes)},
    };
}

const std::filesystem::path& folder()
{
    static const std::filesystem::path path = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() /
                                  ("midi_object_load_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    static const fuzz::RemoveAtExit removal(path);
    return path;
}

OV::GP::FileName nameOf(const std::filesystem::path& path)
{
    return OV::GP::FileName(boost::filesystem::path(path.string()));
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    static constexpr int kModes[4] = {0, 1, 2, 4};
    const int mode = kModes[data[0] & 0x03];
    const int trackOffset = (data[0] >> 2) & 0x03;
    const int positionOffset = (data[0] >> 4) * 100;
    const std::filesystem::path in = folder() / "in.mid";
    {
        std::ofstream out(in, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
        if (!out)
            __builtin_trap();
    }

    static BPoolMemInstance<PMThreadSync::UnlikelyConcurrent> pool;
    BMidiObject midi(&pool);
    if (!midi.resizeBuffer(nullptr, 4, false))
        __builtin_trap();
    const int early = midi.insertEvent(0, 0, 0x90, 40, 1);
    midi.setEventPar(early, BMidiObject::kParNoteLength, 100, 0);
    const int late = midi.insertEvent(1, 5000, 0x90, 41, 1);
    midi.setEventPar(late, BMidiObject::kParNoteLength, 2000, 0);
    const int eventsBefore = midi.getNumEvents();
    const int slotsBefore = midi.getNumSlots();

    const bool loaded = midi.insertMidiFile(nullptr, nameOf(in), trackOffset, positionOffset, mode, false);
    if (!loaded && (midi.getNumEvents() != eventsBefore || midi.getNumSlots() != slotsBefore))
        __builtin_trap();

    const BMidiObject::Index& events = midi.positionIndex();
    if (midi.getNumEvents() + midi.getNumFreeSlots() != midi.getNumSlots())
        __builtin_trap();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const BMidiObjectItem* item = events[i];
        if (item == nullptr || item->state != BMidiObjectItem::kInUse || item->position < 0 || item->track < 0)
            __builtin_trap();
        if (i > 0 && (events[i - 1]->position > item->position ||
                      (events[i - 1]->position == item->position && events[i - 1]->track > item->track)))
            __builtin_trap();
        if (midi.getEventPar(item->id, BMidiObject::kParId, 0) != item->id)
            __builtin_trap();
    }
    if (!loaded)
        return 0;

    midi.setSizeExportAreas(1);
    midi.defineExportArea("all", -1, -1, -1, -1);
    const std::filesystem::path exported = folder() / "all.mid";
    if (!midi.exportMidiFile(nameOf(exported), 0))
        return 0;
    BMidiFile back;
    if (!back.read(nameOf(exported)))
        __builtin_trap();
    return 0;
}
