// The MIDI-file buffer statements compiled from script text and run on a real engine: walking a
// loaded file, reading and editing events, inserting and removing them, defining and exporting
// an area, and resizing or resetting the buffer (at once in init, handed to the main thread
// elsewhere). Callbacks other than init run under the real-time guard, as on the audio thread.
// Also the engine's file side: names resolve inside the instrument's folder.

#include "../AudioSide.h"
#include "../AudioThreadRunner.h"
#include "../ScriptSlotSetup.h"
#include "../ScriptWarningLog.h"
#include "../ZonedInstrumentFixture.h"

#include "Core/BFileName.h"
#include "Core/BMidiFile.h"
#include "Core/BMidiObject.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptSyncFromRT.h"
#include "Engine/Script/TSPAsyncStatement.h"
#include "TestSupport.h"

#include "gp/FileName.h"

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tessora::test::ScriptWarningLog;

constexpr int kScriptSlot = 1;

// A format-1 file at 960 ticks: a conductor track, then two tracks of notes.
std::string songBytes()
{
    auto track = [](const std::vector<std::uint8_t>& body) {
        std::string t = "MTrk";
        const auto n = static_cast<std::uint32_t>(body.size() + 4);
        t += static_cast<char>(n >> 24);
        t += static_cast<char>(n >> 16);
        t += static_cast<char>(n >> 8);
        t += static_cast<char>(n);
        t.append(body.begin(), body.end());
        t += std::string("\x00\xFF\x2F\x00", 4);
        return t;
    };
    std::string bytes("MThd\x00\x00\x00\x06\x00\x01\x00\x03\x03\xC0", 14);
    bytes += track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
    // Track 0: C at 0 for a quarter, E at a quarter for a quarter (running status).
    bytes += track({0x00, 0x90, 60, 100, 0x87, 0x40, 60, 0, 0x00, 64, 90, 0x87, 0x40, 0x80, 64, 0});
    // Track 1: G at half a quarter, channel 2, and a controller.
    bytes += track({0x83, 0x60, 0x92, 67, 80, 0x00, 0xB2, 7, 100, 0x83, 0x60, 0x82, 67, 0});
    return bytes;
}

class ScriptMidiFileStatementsTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        ZonedInstrumentEngineTest::SetUpInstrument();
        engine->GenerateSysScript(0, false);
        engine->setAsyncTspStatementHandler([this](const TSPAsyncStatement& s) { sent.push_back(s); });
        // The instrument lives in its folder; the script names files relative to it.
        dir.write("inst/song.mid", songBytes());
        program->instrumentFileName.FromOSPathUnicode((dir.str() + "/inst/piece.oti").c_str(), BFileName::kStylePosix);
    }
    void TearDownInstrument() override
    {
        engine->setAsyncTspStatementHandler({});
        ZonedInstrumentEngineTest::TearDownInstrument();
    }

    void Compile(const std::string& text)
    {
        parser = tessora::test::InstallScriptParser(*engine, *program, kScriptSlot, &log);
        tessora::test::CompileAndRunInit(*parser, text);
    }
    int RunNote()
    {
        note.program = 0;
        note.note = 60;
        note.velocity = 100;
        return audioSide([&] { return parser->RunCallback(BScriptParser::kOnNote, &note); });
    }
    int Value(const char* name)
    {
        int value = 0;
        EXPECT_TRUE(parser->GetVariableValueI(name, 0, value)) << name;
        return value;
    }
    std::vector<TSPAsyncStatement> Drain()
    {
        sent.clear();
        engine->GetScriptSync()->drain();
        return sent;
    }
    BMidiObject& buffer() { return *program->midiObject; }
    std::string path(const std::string& relative) const { return (dir / relative).string(); }

    tessora::test::TempDir dir;
    BScriptParser* parser = nullptr;
    ScriptWarningLog log;
    BNoteEvent note;
    std::vector<TSPAsyncStatement> sent;
};

TEST_F(ScriptMidiFileStatementsTest, InitWalksALoadedFileAndNoteCallbacksEditIt)
{
    ASSERT_TRUE(engine->ScriptInsertMidiFile(0, "song.mid", 0, 0, 0, false));
    Compile("on init\n"
            "  declare $count\n  declare $notes\n  declare $lengths\n  declare $tracks\n"
            "  declare $first_pos\n  declare $last_id\n  declare $free\n"
            "  declare $id\n  declare $bad\n  declare $mark\n  declare $par\n"
            "  mf_set_buffer_size(4)\n"
            "  mf_set_num_export_areas(3)\n"
            "  $free := mf_get_buffer_size()\n"
            "  mf_get_first(-1)\n"
            "  while (mf_get_id() # 0)\n"
            "    inc($count)\n"
            "    $notes := $notes + mf_get_byte_one()\n"
            "    if (mf_get_command() = 144)\n"
            "      $lengths := $lengths + mf_get_note_length()\n"
            "    end if\n"
            "    mf_get_next(-1)\n"
            "  end while\n"
            "  $tracks := mf_get_num_tracks()\n"
            "  mf_get_last(1)\n"
            "  $last_id := mf_get_id()\n"
            "  mf_get_next_at(-1, 480)\n"
            "  $first_pos := mf_get_pos()\n"
            "end on\n"
            "on note\n"
            "  mf_get_first(0)\n"
            "  mf_set_byte_two(99)\n"
            "  mf_set_channel(4)\n"
            "  $id := mf_insert_event(1, 3840, 144, 72, 70)\n"
            "  mf_set_note_length(240)\n"
            "  mf_set_event_par($id, 0, 1234)\n"
            "  $par := mf_get_event_par($id, 0)\n"
            "  mf_set_mark($id, 2, 1)\n"
            "  $mark := mf_get_mark($id, 2)\n"
            "  mf_remove_event($last_id)\n"
            "  mf_get_prev_at(-1, 480)\n"
            "  mf_set_pos(10)\n"
            "  $bad := mf_set_export_area(\"Part\", 0, 4000, -1, -1)\n"
            "  mf_copy_export_area(2)\n"
            "end on\n");
    EXPECT_EQ(log.count, 0) << log.last;
    // Three notes (C, E, G) and the controller: C + E + G + 7.
    EXPECT_EQ(Value("$count"), 4);
    EXPECT_EQ(Value("$notes"), 60 + 64 + 67 + 7);
    EXPECT_EQ(Value("$lengths"), 960 + 960 + 480);
    EXPECT_EQ(Value("$tracks"), 2);
    EXPECT_EQ(Value("$free"), 4);
    EXPECT_EQ(Value("$first_pos"), 480);
    EXPECT_NE(Value("$last_id"), 0);

    RunNote();
    EXPECT_EQ(log.count, 0) << log.last;
    const int id = Value("$id");
    ASSERT_NE(id, 0);
    EXPECT_EQ(Value("$par"), 1234);
    EXPECT_EQ(Value("$mark"), 1);
    EXPECT_EQ(Value("$bad"), 0);
    EXPECT_EQ(buffer().getEventPar(id, BMidiObject::kParNoteLength, 0), 240);
    EXPECT_EQ(buffer().getNumEvents(), 4);
    EXPECT_EQ(buffer().getNumFreeSlots(), 4);
    // The first event of track 0 (C) took the edits; the prev-at move put G (at 480) at 10.
    const BMidiObjectItem* first = buffer().positionIndex().front();
    EXPECT_EQ(first->byte1, 60);
    EXPECT_EQ(first->byte2, 99);
    EXPECT_EQ(first->channel, 4);

    // The export area from the main thread, read back.
    BFileName out;
    out.FromOSPathUnicode(path("part.mid").c_str(), BFileName::kStylePosix);
    ASSERT_TRUE(engine->IO_ExportMidiFile(0, out, 0));
    BMidiFile back;
    ASSERT_TRUE(back.read(OV::GP::FileName(boost::filesystem::path(path("part.mid")))));
    std::size_t messages = 0;
    for (const OV::MEDIA::MidiTrack* track : back.getTracks())
        messages += track->events.size();
    // Four notes (the controller was removed), each as a note-on and a note-off.
    EXPECT_EQ(messages, 8u);
    EXPECT_FALSE(engine->IO_ExportMidiFile(0, out, 5));
    // Area 2 took a copy of area 0; area 1 stayed open.
    ASSERT_EQ(buffer().getNumExportAreas(), 3);
    EXPECT_STREQ(buffer().getFileName(2).c_str(), "Part");
    EXPECT_EQ(buffer().getExportArea(2)->end, 4000);
    EXPECT_EQ(buffer().getExportArea(1)->end, -1);
}

TEST_F(ScriptMidiFileStatementsTest, ResizeAndResetRunAtOnceInInitAndAsJobsElsewhere)
{
    Compile("on init\n"
            "  declare $job\n  declare $size\n  declare $id\n"
            "  mf_set_buffer_size(3)\n"
            "  $size := mf_get_buffer_size()\n"
            "end on\n"
            "on note\n"
            "  $id := mf_insert_event(0, 0, 144, 60, 1)\n"
            "  $job := mf_set_buffer_size(20)\n"
            "  $size := mf_get_buffer_size()\n"
            "end on\n"
            "on release\n"
            "  $job := mf_reset()\n"
            "end on\n");
    EXPECT_EQ(Value("$size"), 3);
    EXPECT_EQ(buffer().getNumFreeSlots(), 3);

    RunNote();
    EXPECT_NE(Value("$id"), 0);
    // Outside init the resize is only handed over: the buffer is as it was.
    EXPECT_EQ(Value("$size"), 2);
    const int job = Value("$job");
    std::vector<TSPAsyncStatement> statements = Drain();
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_EQ(static_cast<int>(statements[0].tag), 512);
    EXPECT_EQ(statements[0].a, 0);
    EXPECT_EQ(statements[0].b, 20);
    EXPECT_EQ(statements[0].c, 0);
    EXPECT_EQ(statements[0].jobId, job);
    // The main thread runs it as a synchronised job.
    ASSERT_TRUE(buffer().resizeBuffer(engine.get(), statements[0].b, true));
    EXPECT_EQ(buffer().getNumFreeSlots(), 20);
    EXPECT_EQ(buffer().getNumEvents(), 1);

    audioSide([&] { return parser->RunCallback(BScriptParser::kOnRelease, &note); });
    statements = Drain();
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_EQ(statements[0].c, 1);
    EXPECT_EQ(statements[0].jobId, Value("$job"));
    ASSERT_TRUE(buffer().reset(engine.get(), true));
    EXPECT_EQ(buffer().getNumSlots(), 0);
}

// Notes sound and their callbacks walk, edit, insert and remove events on the audio thread under
// the real-time guard, while the main thread loads the file into the buffer again and again,
// resizes it and exports it, each rebuild swapped in (and each export copied out) by a
// synchronised job between blocks.
TEST_F(ScriptMidiFileStatementsTest, CallbacksEditTheBufferWhileFilesLoadIntoIt)
{
    addZone(0, 0, 127);
    Compile("on init\n"
            "  declare $calls\n  declare $seen\n  declare $inserted\n  declare $id\n"
            "  mf_set_buffer_size(64)\n"
            "end on\n"
            "on note\n"
            "  inc($calls)\n"
            "  mf_get_first(-1)\n"
            "  while (mf_get_id() # 0)\n"
            "    inc($seen)\n"
            "    mf_set_byte_two(mf_get_byte_two())\n"
            "    mf_set_event_par(mf_get_id(), 0, $calls)\n"
            "    mf_get_next(-1)\n"
            "  end while\n"
            "  $id := mf_insert_event(3, $calls, 144, 72, 90)\n"
            "  if ($id # 0)\n"
            "    inc($inserted)\n"
            "  end if\n"
            "end on\n"
            "on release\n"
            "  mf_get_last(3)\n"
            "  if (mf_get_id() # 0)\n"
            "    mf_remove_event(mf_get_id())\n"
            "  end if\n"
            "end on\n");
    ASSERT_EQ(log.count, 0) << log.last;

    bool on = false;
    tessora::test::AudioThreadRunner audio(*engine, [this, &on] {
        on = !on;
        engine->ReceiveMIDI(on ? 0x90 : 0x80, 60, on ? 100 : 0, 0, 0, -1, -1);
        engine->CommitReceivedMIDI(-1, -1);
    });
    BFileName out;
    out.FromOSPathUnicode(path("live.mid").c_str(), BFileName::kStylePosix);
    const std::uint32_t queuedBefore = engine->GetJobManager()->QueuedJobs();
    constexpr int kLoads = 40;
    for (int i = 0; i < kLoads; ++i) {
        // Replace, merge everything, replace as note-ons and note-offs, then a resize.
        const int mode = i % 4 == 1 ? 2 : i % 4 == 2 ? 4 : 0;
        if (i % 4 == 3)
            EXPECT_TRUE(engine->ScriptMidiFileSetBufferSize(0, 32, true));
        else
            EXPECT_TRUE(engine->ScriptInsertMidiFile(0, "song.mid", 0, 0, mode, true));
        audio.AwaitBlocks(2);
        // Exporting copies the area's events between blocks too.
        EXPECT_TRUE(engine->IO_ExportMidiFile(0, out, 0));
        audio.AwaitBlocks(2);
    }
    audio.Stop();

    // Every rebuild and every export went through the audio thread.
    EXPECT_GE(engine->GetJobManager()->QueuedJobs() - queuedBefore, static_cast<std::uint32_t>(2 * kLoads));
    BMidiFile exported;
    EXPECT_TRUE(exported.read(OV::GP::FileName(boost::filesystem::path(path("live.mid")))));
    EXPECT_EQ(log.count, 0) << log.last;
    EXPECT_GT(Value("$calls"), kLoads);
    EXPECT_GT(Value("$seen"), 0);
    EXPECT_GT(Value("$inserted"), 0);
    // The indexes still agree with each other and with the slots.
    const BMidiObject& midi = buffer();
    EXPECT_EQ(midi.getNumEvents() + midi.getNumFreeSlots(), midi.getNumSlots());
    const auto& index = midi.positionIndex();
    // Ids drawn on both threads at once never repeat.
    std::vector<int> ids;
    for (const BMidiObjectItem* item : index)
        ids.push_back(item->id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    for (std::size_t i = 0; i < index.size(); ++i) {
        EXPECT_EQ(index[i]->state, BMidiObjectItem::kInUse);
        EXPECT_EQ(midi.getEventPar(index[i]->id, BMidiObject::kParId, 0), index[i]->id);
        if (i > 0) {
            EXPECT_LE(index[i - 1]->position, index[i]->position);
        }
    }
}

TEST_F(ScriptMidiFileStatementsTest, FileNamesStayInsideTheInstrumentsFolder)
{
    dir.write("outside.mid", songBytes());
    dir.write("inst/sub/inner.mid", songBytes());
    std::filesystem::create_symlink(dir / "outside.mid", dir / "inst" / "link.mid");

    struct Case {
        const char* name;
        bool loads;
    };
    const Case cases[] = {
        {"song.mid", true},
        {"sub/inner.mid", true},
        {"sub/../song.mid", true},
        {"../outside.mid", false},
        {"sub/../../outside.mid", false},
        {"link.mid", false},
        {"missing.mid", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buffer().reset(nullptr, false);
        EXPECT_EQ(engine->ScriptInsertMidiFile(0, c.name, 0, 0, 0, false), c.loads);
        EXPECT_EQ(buffer().getNumEvents() > 0, c.loads);
    }
    // A full path is taken as it stands; no instrument, no buffer.
    EXPECT_TRUE(engine->ScriptInsertMidiFile(0, path("outside.mid").c_str(), 0, 0, 0, false));
    EXPECT_FALSE(engine->ScriptInsertMidiFile(5, "song.mid", 0, 0, 0, false));
    EXPECT_EQ(engine->ScriptMidiFileGetNumTracks(5), 0);
    EXPECT_EQ(engine->ScriptMidiFileInsertEvent(5, 0, 0, 144, 1, 1), 0);
    // A negative program is the multi's own buffer.
    ASSERT_TRUE(engine->ScriptMidiFileSetBufferSize(-1, 2, false));
    EXPECT_NE(engine->ScriptMidiFileInsertEvent(-1, 3, 0, 144, 1, 1), 0);
    EXPECT_EQ(engine->ScriptMidiFileGetNumTracks(-1), 4);
    EXPECT_EQ(engine->GetBank()->midiObject->getNumEvents(), 1);
    EXPECT_EQ(engine->ScriptMidiFileGetBufferSize(-1), 1);
}

} // namespace
