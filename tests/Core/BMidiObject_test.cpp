// The script MIDI-file buffer: slots and free list, the two orders, the cursor, event
// parameters and marks, rebuilds, loading files (note pairing, merge modes) and exporting areas.
// Reads and edits run under the real-time guard, as they do on the audio thread.

#include "Core/BMidiFile.h"
#include "Core/BMidiObject.h"
#include "Core/BPoolMem.h"

#include "gp/FileName.h"
#include "platform/RealtimeScope.h"

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Ev {
    int position;
    int track;
    int channel;
    int command;
    int byte1;
    int byte2;
    int noteLength;
};

bool operator==(const Ev& a, const Ev& b)
{
    return a.position == b.position && a.track == b.track && a.channel == b.channel && a.command == b.command &&
           a.byte1 == b.byte1 && a.byte2 == b.byte2 && a.noteLength == b.noteLength;
}

std::ostream& operator<<(std::ostream& out, const Ev& e)
{
    return out << "{pos " << e.position << " track " << e.track << " ch " << e.channel << " cmd " << e.command
               << " " << e.byte1 << " " << e.byte2 << " len " << e.noteLength << "}";
}

std::vector<Ev> eventsOf(const BMidiObject& midi)
{
    std::vector<Ev> out;
    for (const BMidiObjectItem* item : midi.positionIndex())
        out.push_back({item->position, item->track, item->channel, item->command, item->byte1, item->byte2,
                       item->noteLength});
    return out;
}

class BMidiObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("midi_object_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    OV::GP::FileName path(const std::string& name) const
    {
        return OV::GP::FileName(boost::filesystem::path((dir / name).string()));
    }

    void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A format-0 file at 960 ticks of (delta, status, data1, data2) messages.
    void writeNotes(const std::string& name, const std::vector<std::vector<std::uint8_t>>& messages) const
    {
        std::vector<std::uint8_t> body;
        for (const auto& m : messages)
            body.insert(body.end(), m.begin(), m.end());
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        std::vector<std::uint8_t> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xC0, 'M', 'T', 'r', 'k'};
        const auto n = static_cast<std::uint32_t>(body.size());
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                   static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        bytes.insert(bytes.end(), body.begin(), body.end());
        writeFile(name, bytes);
    }

    BPoolMemInstance<PMThreadSync::UnlikelyConcurrent> pool;
    std::filesystem::path dir;
};

TEST_F(BMidiObjectTest, SlotsComeFromTheFreeListAndTheOrdersHold)
{
    BMidiObject midi(&pool);
    EXPECT_EQ(midi.insertEvent(0, 0, 0x90, 60, 100), 0);
    ASSERT_TRUE(midi.resizeBuffer(nullptr, 10, false));
    EXPECT_EQ(midi.getNumFreeSlots(), 10);
    EXPECT_FALSE(midi.resizeBuffer(nullptr, -1, false));

    std::vector<int> ids;
    ids.reserve(10);
    {
        platform::RealtimeScope realtime;
        // Same position and track keep their insertion order; an earlier track comes first.
        for (int i = 0; i < 10; ++i)
            ids.push_back(midi.insertEvent(i < 5 ? 1 : 0, 480 * (i % 2), 0x90, 60 + i, 100));
        EXPECT_EQ(midi.insertEvent(0, 0, 0x90, 1, 1), 0);
        EXPECT_EQ(midi.getNumFreeSlots(), 0);
    }
    for (int i = 1; i < 10; ++i)
        EXPECT_GT(ids[i], ids[i - 1]);
    std::vector<int> notes;
    for (const BMidiObjectItem* item : midi.positionIndex())
        notes.push_back(item->byte1);
    EXPECT_EQ(notes, (std::vector<int>{66, 68, 60, 62, 64, 65, 67, 69, 61, 63}));
    EXPECT_EQ(midi.getNumTracks(), 2);

    // Growing keeps the events and their ids.
    ASSERT_TRUE(midi.resizeBuffer(nullptr, 5, false));
    EXPECT_EQ(midi.getNumFreeSlots(), 5);
    EXPECT_EQ(midi.getEventPar(ids[3], BMidiObject::kParByte1, 0), 63);
    // Shrinking below the events in use keeps the first in position order.
    ASSERT_TRUE(midi.resizeBuffer(nullptr, 0, false));
    midi.setEventPar(-1, BMidiObject::kParDelete, 0, 0);
    EXPECT_EQ(midi.getNumEvents(), 0);
    EXPECT_EQ(midi.getNumFreeSlots(), 10);
}

TEST_F(BMidiObjectTest, CursorModesFollowPositionsAndTracks)
{
    BMidiObject midi(&pool);
    ASSERT_TRUE(midi.resizeBuffer(nullptr, 8, false));
    // Positions 0, 100 (track 1), 200, 300 (track 1), 400.
    const int id0 = midi.insertEvent(0, 0, 0x90, 0, 1);
    const int id1 = midi.insertEvent(1, 100, 0x90, 1, 1);
    const int id2 = midi.insertEvent(0, 200, 0x90, 2, 1);
    const int id3 = midi.insertEvent(1, 300, 0x90, 3, 1);
    const int id4 = midi.insertEvent(0, 400, 0x90, 4, 1);

    struct Step {
        const char* name;
        int track;
        int mode;
        int position;
        int expectedId; // 0: no event
    };
    const Step steps[] = {
        {"first", -1, 1, 0, id0},        {"next", -1, 0, 0, id1},          {"next on track 0", 0, 0, 0, id2},
        {"previous", -1, 3, 0, id1},     {"last", -1, 4, 0, id4},          {"last of track 1", 1, 4, 0, id3},
        {"next past the end", 1, 0, 0, 0}, {"next from none", -1, 0, 0, 0}, {"at or after 150", -1, 2, 150, id2},
        {"at or after 150, track 1", 1, 2, 150, id3}, {"at or before 250", -1, 5, 250, id2},
        {"at or before 250, track 1", 1, 5, 250, id1}, {"at or before -1", -1, 5, -1, 0},
        {"unknown mode keeps it", -1, 9, 0, 0}, {"first of track 1", 1, 1, 0, id1},
        {"unknown mode keeps it", -1, 9, 0, id1}, {"track below -1", -2, 1, 0, 0},
    };
    for (const Step& step : steps) {
        int id = -1;
        {
            platform::RealtimeScope realtime;
            midi.moveCursor(step.track, step.mode, step.position);
            id = midi.getEventPar(0, BMidiObject::kParId, 0);
        }
        EXPECT_EQ(id, step.expectedId) << step.name;
    }
}

TEST_F(BMidiObjectTest, ParametersMarksMovesAndDeletes)
{
    BMidiObject midi(&pool);
    ASSERT_TRUE(midi.resizeBuffer(nullptr, 8, false));
    const int a = midi.insertEvent(0, 0, 0x90, 60, 100);
    const int b = midi.insertEvent(0, 100, 0x90, 62, 100);
    const int c = midi.insertEvent(2, 200, 0x90, 64, 100);
    platform::RealtimeScope realtime;

    // Stored parameters by id and through the cursor (on c after the last insert).
    midi.setEventPar(a, 0, 7, 0);
    midi.setEventPar(a, BMidiObject::kParChannel, 3, 0);
    midi.setEventPar(0, BMidiObject::kParNoteLength, 480, 0);
    midi.setEventPar(a, BMidiObject::kParId, 999, 0);
    EXPECT_EQ(midi.getEventPar(a, 0, 0), 7);
    EXPECT_EQ(midi.getEventPar(a, BMidiObject::kParChannel, 0), 3);
    EXPECT_EQ(midi.getEventPar(a, BMidiObject::kParId, 0), a);
    EXPECT_EQ(midi.getEventPar(c, BMidiObject::kParNoteLength, 0), 480);
    EXPECT_EQ(midi.getEventPar(b, BMidiObject::kParNoteLength, 0), -1);
    EXPECT_EQ(midi.getEventPar(a, 77, 0), 0);
    EXPECT_EQ(midi.getEventPar(-3, BMidiObject::kParByte1, 0), 0);
    EXPECT_EQ(midi.getEventPar(123456, BMidiObject::kParByte1, 0), 0);

    // Marks: mode 1 sets, mode 0 clears, the read tests the mask.
    midi.setEventPar(a, BMidiObject::kParMarks, 0x5, 1);
    midi.setEventPar(a, BMidiObject::kParMarks, 0x1, 0);
    EXPECT_EQ(midi.getEventPar(a, BMidiObject::kParMarks, 0x1), 0);
    EXPECT_EQ(midi.getEventPar(a, BMidiObject::kParMarks, 0x4), 1);
    midi.setEventPar(b, BMidiObject::kParMarks, 0x4, 1);
    // Group selectors: every event with mark 4, and every event of track 2 (-4).
    midi.setEventPar(-0x20000 + 0x4, 1, 11, 0); // below -65535: the low 16 bits select mark 4
    EXPECT_EQ(midi.getEventPar(a, 1, 0), 11);
    EXPECT_EQ(midi.getEventPar(b, 1, 0), 11);
    EXPECT_EQ(midi.getEventPar(c, 1, 0), 0);
    midi.setEventPar(-4, 2, 5, 0);
    EXPECT_EQ(midi.getEventPar(c, 2, 0), 5);
    EXPECT_EQ(midi.getEventPar(a, 2, 0), 0);

    // Moving: the cursor stays on its event; the order is kept.
    midi.moveCursor(-1, 1, 0); // cursor on a
    midi.setEventPar(b, BMidiObject::kParPosition, -50, 0);
    EXPECT_EQ(midi.getEventPar(0, BMidiObject::kParId, 0), a);
    EXPECT_EQ(midi.positionIndex().front()->id, b);
    midi.setEventPar(0, BMidiObject::kParPosition, 500, 0);
    EXPECT_EQ(midi.getEventPar(0, BMidiObject::kParId, 0), a);
    EXPECT_EQ(midi.positionIndex().back()->id, a);
    // A track change keeps the order too: the event is found by id afterwards.
    midi.setEventPar(c, BMidiObject::kParTrack, 0, 0);
    midi.setEventPar(c, BMidiObject::kParPosition, 500, 0);
    EXPECT_EQ(midi.positionIndex().back()->id, c);
    EXPECT_EQ(midi.getEventPar(c, BMidiObject::kParPosition, 0), 500);

    // Deleting the cursor event moves the cursor to the event that took its place.
    midi.moveCursor(-1, 1, 0); // b at -50
    midi.setEventPar(0, BMidiObject::kParDelete, 0, 0);
    EXPECT_EQ(midi.getEventPar(0, BMidiObject::kParId, 0), a);
    EXPECT_EQ(midi.getEventPar(b, BMidiObject::kParByte1, 0), 0);
    EXPECT_EQ(midi.getNumFreeSlots(), 6);
    // A group delete of one track.
    midi.setEventPar(-2, BMidiObject::kParDelete, 0, 0);
    EXPECT_EQ(midi.getNumEvents(), 0);
    EXPECT_EQ(midi.getEventPar(0, BMidiObject::kParId, 0), 0);
}

TEST_F(BMidiObjectTest, LoadingPairsNotesAndMergesAsTheModeSays)
{
    // A note-on at quarter 0 and its note-off at quarter 1.
    writeNotes("one.mid", {{0x00, 0x92, 60, 100}, {0x87, 0x40, 0x82, 60, 0}});
    BMidiObject midi(&pool);
    ASSERT_TRUE(midi.insertMidiFile(nullptr, path("one.mid"), 0, 0, 0, false));
    EXPECT_EQ(eventsOf(midi), (std::vector<Ev>{{0, 0, 2, 0x90, 60, 100, 960}}));
    EXPECT_EQ(midi.getNumFreeSlots(), 0);

    ASSERT_TRUE(midi.insertMidiFile(nullptr, path("one.mid"), 3, 10, 4, false));
    EXPECT_EQ(eventsOf(midi), (std::vector<Ev>{{10, 3, 2, 0x90, 60, 100, -1}, {970, 3, 2, 0x80, 60, 0, -1}}));
    EXPECT_STREQ(midi.getFileName(0).c_str(), "one");

    // Overlapping note-ons of one note pair in two passes.
    writeNotes("overlap.mid", {{0x00, 0x90, 64, 90}, {0x0A, 64, 80}, {0x0A, 0x80, 64, 0}, {0x0A, 64, 0}});
    ASSERT_TRUE(midi.insertMidiFile(nullptr, path("overlap.mid"), 0, 0, 0, false));
    EXPECT_EQ(eventsOf(midi), (std::vector<Ev>{{0, 0, 0, 0x90, 64, 90, 20}, {10, 0, 0, 0x90, 64, 80, 10}}));

    // Mode 1 keeps an old event that ends before the file's first event and drops one that
    // overlaps the file's range; mode 2 keeps both.
    writeNotes("late.mid", {{0x8F, 0x00, 0x90, 50, 1}}); // one note-on at 1920
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        midi.reset(nullptr, false);
        ASSERT_TRUE(midi.resizeBuffer(nullptr, 4, false));
        const int early = midi.insertEvent(0, 0, 0x90, 40, 1);
        midi.setEventPar(early, BMidiObject::kParNoteLength, 100, 0);
        const int overlapping = midi.insertEvent(0, 1000, 0x90, 41, 1);
        midi.setEventPar(overlapping, BMidiObject::kParNoteLength, 2000, 0);
        ASSERT_TRUE(midi.insertMidiFile(nullptr, path("late.mid"), 0, 0, mode, false));
        EXPECT_EQ(midi.getEventPar(early, BMidiObject::kParByte1, 0), 40);
        EXPECT_EQ(midi.getEventPar(overlapping, BMidiObject::kParByte1, 0), mode == 2 ? 41 : 0);
        EXPECT_EQ(midi.getNumSlots(), 1 + 4);
    }

    // Failures leave the buffer as it was.
    const std::vector<Ev> before = eventsOf(midi);
    writeFile("bad.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03});
    EXPECT_FALSE(midi.insertMidiFile(nullptr, path("bad.mid"), 0, 0, 0, false));
    EXPECT_FALSE(midi.insertMidiFile(nullptr, path("missing.mid"), 0, 0, 0, false));
    EXPECT_FALSE(midi.insertMidiFile(nullptr, path("one.mid"), 0, 0, 3, false));
    EXPECT_FALSE(midi.insertMidiFile(nullptr, path("one.mid"), 0, 0, 5, false));
    EXPECT_EQ(eventsOf(midi), before);
}

TEST_F(BMidiObjectTest, ExportedAreasReadBackAsTheSameEvents)
{
    BMidiObject midi(&pool);
    ASSERT_TRUE(midi.resizeBuffer(nullptr, 16, false));
    const int n1 = midi.insertEvent(0, 1920, 0x90, 60, 100);
    midi.setEventPar(n1, BMidiObject::kParNoteLength, 480, 0);
    midi.setEventPar(n1, BMidiObject::kParChannel, 5, 0);
    const int n2 = midi.insertEvent(1, 2400, 0x90, 67, 90);
    midi.setEventPar(n2, BMidiObject::kParNoteLength, 240, 0);
    midi.insertEvent(1, 2500, 0xB0, 7, 64);
    const int bad = midi.insertEvent(2, 2600, 0x90, 1, 1);
    midi.setEventPar(bad, BMidiObject::kParChannel, 16, 0);
    midi.insertEvent(0, 100, 0x90, 1, 1); // before the area

    // The area reports the invalid event; the export skips it.
    EXPECT_EQ(midi.defineExportArea("Part", 4000, 1920, -1, -1), bad);
    const BMidiObject::ExportArea* area = midi.getExportArea(0);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->start, 1920);
    EXPECT_EQ(area->end, 4000);
    EXPECT_STREQ(midi.getFileName(0).c_str(), "Part");
    midi.setSizeExportAreas(3);
    midi.copyExportArea(2);
    EXPECT_EQ(midi.getExportArea(2)->start, 1920);
    EXPECT_EQ(midi.getExportArea(1)->start, -1);
    EXPECT_STREQ(midi.getFileName(1).c_str(), "Untitled");
    EXPECT_FALSE(midi.exportMidiFile(path("none.mid"), 3));

    ASSERT_TRUE(midi.exportMidiFile(path("part.mid"), 2));
    // The area starts at 1920: its first event is at the file's time 0.
    BMidiFile file;
    ASSERT_TRUE(file.read(path("part.mid")));
    ASSERT_EQ(file.getTracks().size(), 2u);
    EXPECT_EQ(file.getTracks()[0]->events.front().time.beats, 0.0);
    EXPECT_EQ(file.getTracks()[0]->events.front().event.status(), 0x95);

    BMidiObject back(&pool);
    ASSERT_TRUE(back.insertMidiFile(nullptr, path("part.mid"), 0, 1920, 0, false));
    EXPECT_EQ(eventsOf(back), (std::vector<Ev>{{1920, 0, 5, 0x90, 60, 100, 480},
                                               {2400, 1, 0, 0x90, 67, 90, 240},
                                               {2500, 1, 0, 0xB0, 7, 64, -1}}));

    // A reset empties the buffer and keeps one area, named "Untitled" again.
    ASSERT_TRUE(midi.reset(nullptr, false));
    EXPECT_EQ(midi.getNumEvents(), 0);
    EXPECT_EQ(midi.getNumExportAreas(), 1);
    EXPECT_STREQ(midi.getFileName(0).c_str(), "Untitled");
    EXPECT_EQ(midi.getExportArea(0)->start, 1920);
    EXPECT_EQ(midi.insertEvent(0, 0, 0x90, 60, 1), 0);
}

TEST_F(BMidiObjectTest, AreasThatDoNotFitAFixedPoolLeaveTheBufferAsItWas)
{
    BPoolMemInstance<PMThreadSync::UnlikelyConcurrent> small;
    ASSERT_TRUE(small.AddNewArena(64 * 1024));
    small.SetFixed(true);
    BMidiObject midi(&small);
    midi.setSizeExportAreas(4);
    ASSERT_EQ(midi.getNumExportAreas(), 4);
    {
        // A script asks for far more than the pool holds, on the audio thread.
        platform::RealtimeScope realtime;
        midi.setSizeExportAreas(100000);
    }
    EXPECT_EQ(midi.getNumExportAreas(), 4);
    EXPECT_FALSE(midi.resizeBuffer(nullptr, 100000, false));
    EXPECT_EQ(midi.getNumSlots(), 0);
}

} // namespace
