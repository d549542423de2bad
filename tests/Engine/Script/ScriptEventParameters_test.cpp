// Event parameters and the statements that change notes and their voices, over a real engine: a
// script compiled from text sits in slot 1 of an instrument whose zone plays a 441 Hz sine on
// every key, MIDI bytes drive it through the engine's intake and event runs, and the host output
// is measured (level by peak, pitch by zero crossings and the voice's pitch ratio). Every block
// and every engine call runs under the real-time guard, as on the audio thread.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BMIDIInEvent.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Voice/BVoice.h"

#include "Core/BOptions.h"

#include "../../../Engine/src/EngineCore/ScriptEventAddressing.h"
#include "../AudioSide.h"
#include "../EngineTestFixture.h"
#include "../SampleObjPoolScope.h"
#include "../SampleWaveFiles.h"
#include "../ScriptWarningLog.h"
#include "FileNameText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// At 44100 Hz one 512-frame block lasts about 11.6 ms, and the 441 Hz tone repeats every 100
// frames, so a block holds a little over five periods. The frame windows and block counts in the
// tests follow from these two numbers.
constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int kScriptSlot = 1;
// Status bytes with a zero low nibble, which is MIDI channel 0. They are the first number of each
// three-number message handed to block().
constexpr int kNoteOn = 0x90;
constexpr int kNoteOff = 0x80;
constexpr int kController = 0xB0;

using WarningLog = tessora::test::ScriptWarningLog;

// The fixture works as a small host. SetUpInstrument() makes one audible zone, compile() swaps the
// script in slot 1, block() plays one audio cycle, and value(), noteOf() and voiceOf() look at the
// result. A test that calls value() has to call compile() first, because the parser pointer is
// null until then.
class ScriptEventParametersTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // The engine runs at the rate of the wave file, so key 60 at neutral tuning plays one file
        // frame for each output frame and the pitch expected by the tests is the file's own.
        engine->sampleRate = static_cast<float>(kRate);
        m_savedTune = BOptions::masterTune;
        // The master tune is static and outlives this engine, so a value left by another test
        // would shift every pitch. It is neutral while the test runs and TearDownInstrument() puts
        // the saved value back.
        BOptions::masterTune = 1.0f;
        PlayStereoFromEveryChannel();
        BBank& multi = *engine->GetBank();
        // Both the wanted and the applied master volume are set to 1, so the two already agree
        // when the first block is rendered and the measured peaks come from the notes alone.
        multi.masterVolume = multi.appliedMasterVolume = 1.0f;
        // Three seconds: long enough for an octave up over the longest test.
        const std::string wave = tessora::test::waveFile(tessora::test::kWaveFloat, 1, 3 * kRate, kRate, [](int f, int) {
            return 0.5 * std::sin(2.0 * 3.14159265358979323846 * 441.0 * f / kRate);
        });
        const int z = program->AddZone(0, engine->GetJobManager());
        // A failed ASSERT leaves only the function it stands in, so the rest of the set-up is
        // skipped and no invalid zone index is used below.
        ASSERT_GE(z, 0);
        // Key 60 plays the tone at its own pitch (a new zone's root key is 36).
        tessora::test::playEveryNote(*program->GetZone(z));
        program->GetZone(z)->rootKey = 60;
        // The table is recalculated after the zone has its key range and its root key. A later
        // change to the zone's keys in a test needs the same call again.
        program->CalculateNoteOnLookupTable();
        ASSERT_EQ(engine->SetSample(0, z, tessora::test::pathOf(dir.write("tone.wav", wave)), false, false, nullptr,
                                    engine->GetJobManager(), true),
                  BEngine::kOk);
        // The end of init updates the MIDI mapping, which recompiles the instrument (and drops
        // the test's parser, its slot having no text) when the system scripts are not written yet.
        engine->GenerateSysScript(0, false);
    }
    void TearDownInstrument() override
    {
        engine->GetJobManager()->AudioProcessingWasStopped();
        // The loop ends only because StopVoice() takes the voice off the list that First() reads
        // from. It empties the list before the fixture's engine is torn down.
        while (BVoice* voice = engine->voices.First())
            engine->StopVoice(voice);
        BOptions::masterTune = m_savedTune;
    }

    // A fresh script of `text` in slot 1 (the one before goes), after its init callback.
    void compile(const std::string& text)
    {
        // The new parser is handed to the slot and is never deleted by the test. `parser` always
        // means the script compiled last, so pointers to an earlier one must not be kept across
        // compile().
        parser = new BScriptParser(engine.get());
        parser->SetEnvironment(0, kScriptSlot);
        // The sink writes into the fixture's log through its address. A test that wants a fresh
        // count therefore assigns a new value to `log` and leaves the object itself in place.
        parser->SetDebugMessageSink(&WarningLog::Sink, &log);
        program->SetScriptParser(kScriptSlot, parser);
        // A script counts as compiled only when the read returns 0 and no error line is recorded.
        // Either failure returns from compile() alone: the test that called it goes on, with the
        // init callback not run.
        ASSERT_EQ(parser->ReadScript(text.c_str(), false, false), 0);
        ASSERT_EQ(parser->GetFirstErrorLine(), -1) << parser->GetErrorText();
        parser->RunCallback(MPrsCallback::kInit, nullptr);
    }
    // Reads a script variable by its name, with the script's prefix character. The index stays -1
    // for a plain variable and is the element number for an array such as %ids.
    int value(const char* name, int index = -1)
    {
        const int id = parser->LookupVariable(name);
        // An id below the first user variable means that the name was not declared by the script.
        // The check does not stop the test, and a read that fails gives the 0 that `v` starts
        // with.
        EXPECT_GE(id, BScriptParser::kFirstUserVariableId) << name;
        int v = 0;
        EXPECT_TRUE(parser->GetVariableValue(id, index, v)) << name;
        return v;
    }

    // One block: the MIDI messages at frame 0, the intake and event runs, `between` (before the
    // voices render), then the render into host; returns the host's left channel.
    template <class Between>
    const std::vector<float>& block(std::initializer_list<std::array<int, 3>> messages, Between&& between)
    {
        // Both buffers are cleared first, so every sample measured afterwards was written in this
        // block and a silent block reads as exactly 0.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        // Only the first two host channels get a buffer and the others stay null, so sound sent to
        // other channels does not show up in the measurements.
        float* host[BEngine::kMaxOutputChannels] = {};
        host[0] = left.data();
        host[1] = right.data();
        audioSide([&] {
            engine->outputFrameOffset = 0;
            for (const auto& [status, data1, data2] : messages)
                engine->ReceiveMIDI(status, data1, data2, 0, 0, -1, -1);
            // The order matters: received messages are committed, then the MIDI run and the event
            // run start the callbacks and voices, and only then does `between` act. It can thus
            // reach a voice that was created in this block but has not rendered a sample.
            engine->CommitReceivedMIDI(-1, -1);
            engine->RunMIDIInEvents(kBlock);
            engine->RunEvents(kBlock);
            between();
            engine->Process(host, kBlock, true);
        });
        engine->FinishThreadSyncing();
        // The result is a reference to the fixture's own buffer, which the next call of block()
        // fills anew. Measure it or copy it before calling block() again.
        return left;
    }
    const std::vector<float>& block(std::initializer_list<std::array<int, 3>> messages = {})
    {
        return block(messages, [] {});
    }
    // The range is half open and its default end is one block. On a longer recording, such as
    // three joined blocks, the default looks only at the first 512 samples.
    static float peak(const std::vector<float>& samples, int from = 0, int to = kBlock)
    {
        float p = 0.0f;
        for (int i = from; i < to; ++i)
            p = std::max(p, std::fabs(samples[static_cast<std::size_t>(i)]));
        return p;
    }
    static int zeroCrossings(const std::vector<float>& samples)
    {
        int n = 0;
        // Zero counts as positive here, so a sample of exactly 0 between two positive ones adds
        // nothing. The tone crosses twice in 100 frames, which gives about 31 crossings over three
        // blocks (1536 frames); silence gives none.
        for (std::size_t i = 1; i < samples.size(); ++i)
            if ((samples[i - 1] < 0.0f) != (samples[i] < 0.0f))
                ++n;
        return n;
    }
    // Walks the instrument's list of held notes and returns null once the record has left it, so a
    // null result is how the tests see that a note is gone.
    BNoteEvent* noteOf(int eventId) const
    {
        for (BNoteEvent* e = program->heldNotesHead; e != nullptr; e = e->programNext)
            if (e->eventId == eventId)
                return e;
        return nullptr;
    }
    // Returns the first voice with this event id. If a note had several voices, the others would
    // not be seen.
    BVoice* voiceOf(int eventId) const
    {
        for (BVoice* v = program->firstVoice; v != nullptr; v = v->programNext)
            if (v->eventId == eventId)
                return v;
        return nullptr;
    }
    // A note event of the instrument made as the MIDI intake makes one, without running it.
    BNoteEvent* heldNote(int note)
    {
        BNoteEvent* e = engine->InsertNoteEvent();
        EXPECT_NE(e, nullptr);
        e->program = 0;
        e->channel = 0;
        e->note = note;
        e->velocity = 100;
        // The id comes from the engine's own counter, so it cannot collide with notes that arrive
        // later by MIDI. Inserting the event in the program's list is what lets noteOf() and
        // script addresses find it.
        e->eventId = engine->NextEventId();
        program->insertToList(e);
        return e;
    }

    tessora::test::PoolScope samplePool;
    tessora::test::TempDir dir;
    BScriptParser* parser = nullptr;
    WarningLog log;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);

private:
    float m_savedTune = 1.0f;
};

// ---- addressing -------------------------------------------------------------------------------

struct Record {
    // These are the only fields the addressing template can use on this type, so its rules are
    // tested here on plain linked records, without an engine.
    std::int32_t eventId;
    std::int32_t marks;
    Record* programNext;
};

// An address is read in three ways: -1 is everything, another negative number is a mask of marks
// in its low bits, and zero or more is an event id. The rows try each way and the borders between
// them.
TEST(ScriptEventAddressing, AllMarksAndIdsPickTheirRecords)
{
    // Two records share id 7; marks 2 and 4 apart; id 0 once.
    Record r3{0, 0, nullptr};
    // The chain is built from its tail because each record needs the address of the next. The walk
    // starts at r0, so matches are expected in the order r0, r1, r2, r3.
    Record r2{7, 4, &r3};
    Record r1{7, 2 | 8, &r2};
    Record r0{5, 0, &r1};
    struct Row {
        const char* name;
        std::int32_t address;
        script_events::Stop stop;
        std::vector<const Record*> picked;
    };
    // -1 has the sign bit set too, but it must not be treated as a mask: r0 and r3 have no marks
    // and would be missed. For the mask 6, which is 2 + 4, r1 matches through its 2 and r2 through
    // its 4.
    const Row rows[] = {
        {"-1 takes every record", -1, script_events::Stop::AtFirstId, {&r0, &r1, &r2, &r3}},
        {"a mark mask takes records sharing a bit", static_cast<std::int32_t>(0x80000000u | 4u),
         script_events::Stop::AtFirstId, {&r2}},
        {"a mask of two bits takes either", static_cast<std::int32_t>(0x80000000u | 6u),
         script_events::Stop::AtFirstId, {&r1, &r2}},
        {"the sign bit alone matches nothing", static_cast<std::int32_t>(0x80000000u), script_events::Stop::AtFirstId,
         {}},
        {"a positive id stops at its first record", 7, script_events::Stop::AtFirstId, {&r1}},
        {"or takes them all when told", 7, script_events::Stop::Never, {&r1, &r2}},
        {"id 0 takes every record of id 0", 0, script_events::Stop::AtFirstId, {&r3}},
        {"an id nobody has takes nothing", 9, script_events::Stop::AtFirstId, {}},
    };
    for (const Row& row : rows) {
        std::vector<const Record*> picked;
        const int n = script_events::ForEachAddressed(&r0, row.address, row.stop,
                                                      [&](Record& r) { picked.push_back(&r); });
        // The order of the picked records is compared as well as their identity, and the returned
        // count has to equal the number of calls made to the callback.
        EXPECT_EQ(picked, row.picked) << row.name;
        EXPECT_EQ(n, static_cast<int>(row.picked.size())) << row.name;
    }
}

// ---- what reaches the voices ----------------------------------------------------------------------

TEST_F(ScriptEventParametersTest, AnIgnoredNoteAndItsReleaseStaySilent)
{
    struct Row {
        const char* name;
        const char* noteCallback;
        bool sounds;
    };
    const Row rows[] = {
        {"a note the script lets through", "", true},
        {"a note the script ignores", "ignore_event($EVENT_ID)", false},
    };
    for (const Row& row : rows) {
        compile(std::string("on note\n") + row.noteCallback + "\nend on\n");
        float held = peak(block({{kNoteOn, 60, 100}}));
        // The loudest of four blocks is kept, so a note that starts late or sounds only briefly
        // would still be noticed in the row that expects silence.
        for (int b = 0; b < 3; ++b)
            held = std::max(held, peak(block()));
        float released = peak(block({{kNoteOff, 60, 0}}));
        for (int b = 0; b < 3; ++b)
            released = std::max(released, peak(block()));
        if (row.sounds) {
            EXPECT_GT(held, 0.05f) << row.name;
        } else {
            // The comparison with 0 is exact because the buffers are cleared before each block: an
            // ignored note must add nothing at all, not merely very little.
            EXPECT_EQ(held, 0.0f) << row.name;
            EXPECT_EQ(released, 0.0f) << row.name << ": its release";
            EXPECT_EQ(engine->voices.Count(), 0) << row.name;
        }
        // Whatever still plays is gone before the next row.
        for (int b = 0; b < 200 && engine->voices.Count() > 0; ++b)
            block();
        // The wait above is limited to 200 blocks, about 2.3 seconds, so a voice that does not end
        // makes the test fail here and cannot hang it.
        ASSERT_EQ(engine->voices.Count(), 0) << row.name;
    }
}

// A change made by a controller callback while the note plays: the next block after the volume
// ramp sounds at the new level, and the voice plays at the new pitch from the next block on.
struct VoiceChange {
    const char* name;
    const char* statement;
    // Both expectations are factors against the state before the change, with 1 meaning unchanged:
    // 0.5 for the level is half the amplitude, and 2 for the pitch is one octave up.
    float level;
    float pitch;
};

class VoiceChangeTest : public ScriptEventParametersTest, public ::testing::WithParamInterface<VoiceChange> {};

TEST_P(VoiceChangeTest, ReachesThePlayingVoiceInTheNextBlock)
{
    const VoiceChange& change = GetParam();
    // The note callback only remembers its id. The statement under test runs later, from
    // controller 20, when the voice is already playing, and so it has to reach that voice and not
    // just the note event.
    compile(std::string("on init\ndeclare $id := 0\nend on\non note\n$id := $EVENT_ID\nend on\n"
                        "on controller\nif ($CC_NUM = 20)\n") +
            change.statement + "\nend if\nend on\n");
    block({{kNoteOn, 60, 100}});
    std::vector<float> before;
    for (int b = 0; b < 3; ++b) {
        const std::vector<float>& out = block();
        // The samples are copied at once because `out` refers to the buffer that the next block
        // overwrites. The block with the note-on is left out, so the reference recording holds no
        // onset.
        before.insert(before.end(), out.begin(), out.end());
    }
    BVoice* voice = voiceOf(value("$id"));
    ASSERT_NE(voice, nullptr);
    const float ratioBefore = voice->pitchRatio;
    const float volumeBefore = voice->volume;

    block({{kController, 20, 1}});
    // The ratio is read after the very block that carried the controller, so the new pitch must
    // already be in force there. Volume is checked as the voice's target, since the audible level
    // is still gliding towards it.
    EXPECT_NEAR(voice->pitchRatio / ratioBefore, change.pitch, 1e-3f) << change.name << ": the pitch of that block";
    EXPECT_NEAR(voice->volume / volumeBefore, change.level, 1e-4f) << change.name << ": the voice's target level";
    std::vector<float> after;
    for (int b = 0; b < 3; ++b) {
        const std::vector<float>& out = block();
        after.insert(after.end(), out.begin(), out.end());
    }
    const double crossings = static_cast<double>(zeroCrossings(after)) / zeroCrossings(before);
    // Counting whole crossings over 1536 frames is coarse: one crossing more or less in about 31
    // is already 3 percent. The tolerance is therefore a tenth of the expected factor.
    EXPECT_NEAR(crossings, change.pitch, 0.1 * change.pitch) << change.name;
    if (change.level < 1.0f) {
        // With a time constant of 1800 frames, a -6 dB change has come down to 0.5 + 0.5 *
        // e^(-512/1800), about 0.88, after the controller's block. The next block must therefore
        // stay under 0.97 of the old peak.
        EXPECT_LT(peak(after, 0, kBlock), 0.97f * peak(before, 0, kBlock)) << change.name << ": falling at once";
    }
    // The voice level glides (a one-pole of 1800 frames); 24 blocks later it has settled.
    for (int b = 0; b < 24; ++b)
        block();
    // By now 28 blocks (14336 frames) have passed since the change, about eight time constants.
    // What remains of the glide is far below the tolerance of 0.02.
    EXPECT_NEAR(peak(block()) / peak(before, 0, kBlock), change.level, 0.02f) << change.name;
}

// Volume is in thousandths of a decibel, and -6000 is expected to halve the level within 1e-4, so
// the scale is 2^(v/6000); a strict decibel formula gives 0.5012 and would fail. Tune is
// 2^(v/1200000). The row with a mark expects no change because its note carries none.
INSTANTIATE_TEST_SUITE_P(
    VolumeAndTune, VoiceChangeTest,
    ::testing::Values(VoiceChange{"volume -6 dB", "change_vol($id, -6000, 0)", 0.5f, 1.0f},
                      VoiceChange{"volume -12 dB", "change_vol($id, -12000, 0)", 0.25f, 1.0f},
                      VoiceChange{"volume relative -6 dB", "change_vol($id, -6000, 1)", 0.5f, 1.0f},
                      VoiceChange{"volume by set_event_par", "set_event_par($id, $EVENT_PAR_VOLUME, -6000)", 0.5f,
                                  1.0f},
                      VoiceChange{"tune one octave up", "change_tune($id, 1200000, 0)", 1.0f, 2.0f},
                      VoiceChange{"tune one octave down", "change_tune($id, -1200000, 1)", 1.0f, 0.5f},
                      VoiceChange{"tune by set_event_par", "set_event_par($id, $EVENT_PAR_TUNE, 1200000)", 1.0f,
                                  2.0f},
                      VoiceChange{"voices of a mark", "change_tune(by_marks($MARK_1), 1200000, 0)", 1.0f, 1.0f},
                      VoiceChange{"voices of all events", "change_vol($ALL_EVENTS, -6000, 0)", 0.5f, 1.0f}),
    [](const ::testing::TestParamInfo<VoiceChange>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "volume -6
        // dB" becomes "volume__6_dB". Two rows must still differ after the replacement. The cast
        // is needed because isalnum() is undefined for negative values.
        std::string name = info.param.name;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                        '_');
        return name;
    });

// Only the voices whose mark word shares a bit with the mask change.
TEST_F(ScriptEventParametersTest, AMarkAddressChangesOnlyTheMarkedNotesVoices)
{
    // The counter $n makes the two notes differ: the first is stored in %id[0] and gets the mark,
    // the second is stored in %id[1] and gets none.
    compile("on init\ndeclare $n := 0\ndeclare %id[2]\nend on\n"
            "on note\n%id[$n] := $EVENT_ID\nif ($n = 0)\nset_event_mark($EVENT_ID, $MARK_1)\nend if\ninc($n)\nend on\n"
            "on controller\nchange_tune(by_marks($MARK_1), 1200000, 0)\nend on\n");
    block({{kNoteOn, 60, 100}, {kNoteOn, 64, 100}});
    BVoice* marked = voiceOf(value("%id", 0));
    BVoice* other = voiceOf(value("%id", 1));
    ASSERT_NE(marked, nullptr);
    ASSERT_NE(other, nullptr);
    block({{kController, 20, 1}});
    EXPECT_FLOAT_EQ(marked->tuneFactor, 2.0f);
    EXPECT_FLOAT_EQ(other->tuneFactor, 1.0f);
    // The factor is checked on the note events as well as on their voices, because the address has
    // to select the same notes in both lists.
    EXPECT_FLOAT_EQ(noteOf(value("%id", 0))->tune, 2.0f);
    EXPECT_FLOAT_EQ(noteOf(value("%id", 1))->tune, 1.0f);
}

// ---- worked values ------------------------------------------------------------------------------

TEST_F(ScriptEventParametersTest, WorkedValuesReadBackInTheScriptsUnits)
{
    // Everything happens inside the note callback, before the note gets its voice, so the voice
    // checked at the end must start with the final values. Pan goes 800 + 700 = 1500 and is held
    // at 1000. Group -1 means every group, and allowing it again at the end is what lets the note
    // sound.
    compile("on init\n"
            "declare $tune\ndeclare $vol\ndeclare $pan\ndeclare $g5000\ndeclare $g7\ndeclare $g7after\n"
            "declare $custom\ndeclare $outside\ndeclare $status\ndeclare $none\ndeclare %ids[3]\n"
            "end on\n"
            "on note\n"
            "set_event_par($EVENT_ID, $EVENT_PAR_TUNE, 1200000)\n"
            "$tune := get_event_par($EVENT_ID, $EVENT_PAR_TUNE)\n"
            "change_vol($EVENT_ID, -3000, 0)\n"
            "$vol := get_event_par($EVENT_ID, $EVENT_PAR_VOLUME)\n"
            "change_pan($EVENT_ID, 800, 0)\n"
            "change_pan($EVENT_ID, 700, 1)\n"
            "$pan := get_event_par($EVENT_ID, $EVENT_PAR_PAN)\n"
            "set_event_par_arr($EVENT_ID, $EVENT_PAR_ALLOW_GROUP, 0, -1)\n"
            "$g7 := get_event_par_arr($EVENT_ID, $EVENT_PAR_ALLOW_GROUP, 7)\n"
            "set_event_par_arr($EVENT_ID, $EVENT_PAR_ALLOW_GROUP, 0, 5000)\n"
            "$g5000 := get_event_par_arr($EVENT_ID, $EVENT_PAR_ALLOW_GROUP, 5000)\n"
            "set_event_par_arr($EVENT_ID, $EVENT_PAR_ALLOW_GROUP, 1, -1)\n"
            "$g7after := get_event_par_arr($EVENT_ID, $EVENT_PAR_ALLOW_GROUP, 7)\n"
            "set_event_par_arr($EVENT_ID, $EVENT_PAR_CUSTOM, 42, 15)\n"
            "set_event_par_arr($EVENT_ID, $EVENT_PAR_CUSTOM, 43, 16)\n"
            "$custom := get_event_par_arr($EVENT_ID, $EVENT_PAR_CUSTOM, 15)\n"
            "$outside := get_event_par_arr($EVENT_ID, $EVENT_PAR_CUSTOM, 16)\n"
            "$status := event_status($EVENT_ID)\n"
            "$none := event_status($EVENT_ID + 1000)\n"
            "get_event_ids(%ids)\n"
            "end on\n");
    // Four notes held already: the fifth is the one the callback runs for.
    std::vector<int> held;
    // These notes fill the instrument's list so that five notes compete for an array of three
    // elements. Only two ids fit, because the last element is needed for the 0 that ends the list.
    for (int n = 0; n < 4; ++n)
        held.push_back(heldNote(40 + n)->eventId);
    block({{kNoteOn, 60, 100}});

    EXPECT_EQ(value("$tune"), 1200000);
    EXPECT_EQ(value("$vol"), -3000) << "a factor below 1 reads negative";
    EXPECT_EQ(value("$pan"), 1000) << "0.8 + 0.7 clamped";
    EXPECT_EQ(value("$g7"), 0) << "group -1 disallowed every group";
    EXPECT_EQ(value("$g5000"), 1) << "indexes above 4095 read allowed";
    EXPECT_EQ(value("$g7after"), 1) << "allowing group -1 clears the whole set";
    EXPECT_EQ(value("$custom"), 42);
    // Custom values have the indexes 0 to 15. The write to index 16 is dropped, and it must not
    // spill into index 15, which still reads 42.
    EXPECT_EQ(value("$outside"), 0);
    EXPECT_EQ(value("$status"), 1);
    EXPECT_EQ(value("$none"), 0);

    // The newest first: the note of the callback, then the last held one, then the end mark.
    const BNoteEvent* played = program->heldNotesHead;
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(value("%ids", 0), played->eventId);
    EXPECT_EQ(value("%ids", 1), held.back());
    EXPECT_EQ(value("%ids", 2), 0);

    EXPECT_FLOAT_EQ(played->tune, 2.0f);
    EXPECT_FLOAT_EQ(played->pan, 1.0f);
    BVoice* voice = voiceOf(played->eventId);
    ASSERT_NE(voice, nullptr) << "allowed again before the dispatch";
    EXPECT_FLOAT_EQ(voice->tuneFactor, 2.0f);
    EXPECT_FLOAT_EQ(voice->pan, 1.0f);
}

TEST_F(ScriptEventParametersTest, EngineParametersOfNotesAndVoices)
{
    BNoteEvent* e = heldNote(60);
    audioSide([&] {
        // The event's tune stops at 65536 (16 octaves); its voices take any.
        engine->setEventPar(e->eventId, 0, BEngine::kEventParTune, 1200000 * 17, 0);
        return 0;
    });
    EXPECT_FLOAT_EQ(e->tune, 65536.0f);
    struct Row {
        const char* name;
        int par;
        int value;
        int index;
        int readPar;
        int readIndex;
        int expected;
    };
    // All rows use the same event, one after the other, so each writes a parameter of its own. For
    // the read-only ones the expected number is what the event had before: channel 0 from
    // heldNote() and -1 as the source. The last two have no voice to ask, because the event was
    // never run.
    const Row rows[] = {
        {"custom 2", 2, 77, 0, 2, 0, 77},
        {"note keeps the first note", 7, 72, 0, 7, 0, 72},
        {"velocity", 9, 33, 0, 9, 0, 33},
        {"system parameter 3", 20, 5, 0, 20, 0, 5},
        {"release velocity", 27, 64, 0, 27, 0, 64},
        {"source is read only", 8, 3, 0, 8, 0, -1},
        {"channel is read only", 11, 9, 0, 11, 0, 0},
        {"an unknown id reads 0", 500, 9, 0, 500, 0, 0},
        {"the MIDI-file ids read 0", 21, 9, 0, 21, 0, 0},
        {"no voice: play position 0", 1026, 0, 0, 1026, 0, 0},
        {"no voice: zone id -1", 1027, 0, 0, 1027, 0, -1},
    };
    for (const Row& row : rows) {
        const int read = audioSide([&] {
            engine->setEventPar(e->eventId, 0, row.par, row.value, row.index);
            return engine->getEventPar(e->eventId, 0, row.readPar, row.readIndex);
        });
        EXPECT_EQ(read, row.expected) << row.name;
    }
    // heldNote() fills in only `note`, and one of the rows above has since changed that to 72. The
    // original key must have been kept apart by the engine.
    EXPECT_EQ(e->initialNote, 60);
}

// ---- ids that are not there ---------------------------------------------------------------------

TEST_F(ScriptEventParametersTest, IdsThatDoNotExistChangeNothing)
{
    BNoteEvent* first = heldNote(60);
    const int firstId = first->eventId;
    // The look-up remembers the event...
    EXPECT_TRUE(audioSide([&] { return engine->setEventPar(firstId, 0, 0, 1, 0); }));
    // ...which then retires; the next note takes its pool record.
    first->flags = 0;
    // Clearing the flags and extracting the event gives its record back to the pool while the id
    // stays known to this test, just as a script may hold on to an old $EVENT_ID.
    engine->TryExtractNoteEvent(first, false);
    BNoteEvent* second = nullptr;
    // New notes are inserted until the pool hands out the same address again. The capacity bounds
    // the loop, and the ASSERT below catches a pool that never does so.
    for (int n = 0; n < engine->noteEvents.Capacity() && second != first; ++n)
        second = heldNote(61);
    ASSERT_EQ(second, first) << "the record is reused";
    // Same address, different id: a look-up that trusted its remembered pointer without comparing
    // the id would now change the wrong note.
    ASSERT_NE(second->eventId, firstId);

    struct Row {
        const char* name;
        int address;
        int programIdx;
    };
    // Each row fails to match for a reason of its own. Two have a wrong id, one has a mark no note
    // carries, two have the right id with an instrument that is not there, and the last asks the
    // multi script, whose events are MIDI events and not notes.
    const Row rows[] = {
        {"a recycled id", firstId, 0},
        {"an id never given", 123456, 0},
        {"a mark nobody has", static_cast<int>(0x80000000u | (1u << 20)), 0},
        {"an instrument that does not exist", second->eventId, 5},
        {"an index out of range", second->eventId, 1 << 20},
        {"the multi script without MIDI events", second->eventId, -1},
    };
    for (const Row& row : rows) {
        const bool changed = audioSide([&] {
            bool any = engine->setEventPar(row.address, row.programIdx, 0, 99, 0);
            // The results are joined with |= and not ||, so every call is made even when an
            // earlier one has already returned true.
            any |= engine->setEventPar(row.address, row.programIdx, BEngine::kEventParVolume, -6000, 0);
            engine->ScriptFadeOut(row.address, row.programIdx, 0, true, 10.0f);
            engine->ScriptSetVoiceOutput(row.address, row.programIdx, 3);
            engine->SetFeatureBit(row.address, row.programIdx, 2, false);
            engine->SetVoiceKillPrio(row.address, row.programIdx, 9);
            any |= engine->ScriptIgnoreEvent(row.address, row.programIdx, 1);
            return any;
        });
        EXPECT_FALSE(changed) << row.name;
        EXPECT_EQ(audioSide([&] { return engine->getEventPar(row.address, row.programIdx, 0, 0); }), 0) << row.name;
        // These are the values of a fresh note event. The first one also shows that the record was
        // reset on reuse, since custom value 0 had been set to 1 for the note that owned it
        // before.
        EXPECT_EQ(second->customPars[0], 0) << row.name;
        EXPECT_FLOAT_EQ(second->volume, 1.0f) << row.name;
        EXPECT_EQ(second->fadeOut, 0.0f) << row.name;
        EXPECT_EQ(second->outputOverride, -1) << row.name;
        EXPECT_EQ(second->marks, 0) << row.name;
        EXPECT_EQ(second->voiceFlag, 1) << row.name;
        EXPECT_EQ(second->ignoreMark, -1) << row.name;
    }
    // -1 addresses all events when something is changed, but a read needs one single event, so it
    // gives 0.
    EXPECT_EQ(audioSide([&] { return engine->getEventPar(-1, 0, 0, 0); }), 0) << "-1 is no id to read";
}

// A released note's record is gone from the instrument once its voices end: the script's id reads
// 0 from then on, and changes to it change nothing.
TEST_F(ScriptEventParametersTest, AReleasedNotesIdReadsZeroOnceItsVoicesEnd)
{
    // $velocity starts at -1, so the 0 found at the end can only come from the callback having run
    // and read the missing event.
    compile("on init\ndeclare $id := 0\ndeclare $velocity := -1\nend on\n"
            "on note\n$id := $EVENT_ID\nend on\n"
            "on controller\nchange_vol($id, -6000, 0)\n$velocity := get_event_par($id, $EVENT_PAR_VELOCITY)\nend on\n");
    block({{kNoteOn, 60, 100}});
    block({{kNoteOff, 60, 0}});
    for (int b = 0; b < 200 && engine->voices.Count() > 0; ++b)
        block();
    ASSERT_EQ(engine->voices.Count(), 0);
    block({{kController, 20, 1}});
    EXPECT_EQ(value("$velocity"), 0);
    EXPECT_EQ(noteOf(value("$id")), nullptr);
}

// ---- script-side checks ----------------------------------------------------------------------------

TEST_F(ScriptEventParametersTest, OutOfRangeArgumentsWarnAndClampOrRefuse)
{
    struct Row {
        const char* statement;
        const char* warning;
        int par;      // what the note event holds afterwards (-1: nothing to look at)
        int expected;
    };
    // Three outcomes are mixed here. Numbers out of range are clamped (note 300 to 127, velocity 0
    // to 1, allow group -2 to 0), addresses by mark are refused so the note keeps 60 and 100, and
    // wrong parameter or output numbers change nothing. Output 5 is a legal index, but this set-up
    // does not have it.
    const Row rows[] = {
        {"set_event_par($EVENT_ID, 1024, 5)", "set_event_par: 'parameter number' is not valid!", -1, 0},
        {"set_event_par($EVENT_ID, $EVENT_PAR_NOTE, -4)", "set_event_par: 'note' parameter out of range!", 7, 0},
        {"set_event_par($EVENT_ID, $EVENT_PAR_NOTE, 300)", "set_event_par: 'note' parameter out of range!", 7, 127},
        {"set_event_par($EVENT_ID, $EVENT_PAR_VELOCITY, 0)", "set_event_par: 'velocity' parameter out of range!", 9, 1},
        {"set_event_par($EVENT_ID, $EVENT_PAR_VELOCITY, 128)", "set_event_par: 'velocity' parameter out of range!", 9,
         127},
        {"set_event_par_arr($EVENT_ID, 1028, 5, 0)", "set_event_par_arr: 'parameter constant number' is not valid!", -1,
         0},
        {"set_event_par_arr($EVENT_ID, $EVENT_PAR_ALLOW_GROUP, 2, 3)", "set_event_par_arr: 'allow group' must be 0 or 1!",
         10, 1},
        {"set_event_par_arr($EVENT_ID, $EVENT_PAR_ALLOW_GROUP, -2, 3)",
         "set_event_par_arr: 'allow group' must be 0 or 1!", 10, 0},
        {"change_note($EVENT_ID, 128)", "change_note: 'note' parameter out of range!", 7, 127},
        {"change_note(by_marks($MARK_2), 50)", "change_note: event adressing via marks not allowed!", 7, 60},
        {"change_velo($EVENT_ID, 0)", "change_velo: 'velo' parameter out of range!", 9, 1},
        {"change_velo(by_marks($MARK_2), 50)", "change_velo: event addressing via marks not allowed!", 9, 100},
        {"set_kill_priority($EVENT_ID, 5000)", "kill priority must be between 1 and 1000", -1, 0},
        {"redirect_output($EVENT_ID, 3, 0)", "redirect_output(): wrong output type!", -1, 0},
        {"redirect_output($EVENT_ID, $OUTPUT_TYPE_MASTER_OUT, 128)", "redirect_output(): output index out of bounds!",
         -1, 0},
        {"redirect_output($EVENT_ID, $OUTPUT_TYPE_MASTER_OUT, 5)", "redirect_output(): output not available!", -1, 0},
        {"redirect_output($EVENT_ID, $OUTPUT_TYPE_AUX_OUT, 4)", "redirect_output(): output index out of bounds!", -1, 0},
    };
    for (const Row& row : rows) {
        // The mark is set first so that the by_marks rows would find this very note. Their refusal
        // is then due to the kind of address and not to an empty match.
        compile(std::string("on note\nset_event_mark($EVENT_ID, $MARK_2)\n") + row.statement +
                "\nignore_event($EVENT_ID)\nend on\n");
        // The log is emptied after the compile, so exactly one warning must come from the callback
        // itself.
        log = WarningLog{};
        BNoteEvent* e = heldNote(60);
        audioSide([&] { return parser->RunCallback(BScriptParser::kOnNote, e); });
        EXPECT_EQ(log.count, 1) << row.statement;
        // The whole text is compared, letter by letter, so any rewording in the engine has to be
        // repeated in the table.
        EXPECT_STREQ(log.last, row.warning) << row.statement;
        if (row.par >= 0) {
            // Index 3 is meant for the allow-group rows, which write group 3; the other parameters
            // read here are single values.
            EXPECT_EQ(audioSide([&] { return engine->getEventPar(e->eventId, 0, row.par, 3); }), row.expected)
                << row.statement;
        }
        if (std::strncmp(row.statement, "set_kill", 8) == 0) {
            // 5000 is not refused but limited to the highest priority, even though a warning is
            // given.
            EXPECT_EQ(e->voiceFlag, 1000);
        }
        if (std::strncmp(row.statement, "redirect", 8) == 0) {
            EXPECT_EQ(e->outputOverride, -1) << row.statement;
        }
    }
}

// ---- fades ----------------------------------------------------------------------------------------

TEST_F(ScriptEventParametersTest, AFadeOutWithStopEndsTheVoiceAfterItsTime)
{
    // The time is given in microseconds, and the final 1 asks for the voice to be stopped when the
    // fade is over.
    compile("on init\ndeclare $id := 0\nend on\non note\n$id := $EVENT_ID\nend on\n"
            "on controller\nfade_out($id, 5000, 1)\nend on\n");
    block({{kNoteOn, 60, 100}});
    const float level = peak(block());
    ASSERT_GT(level, 0.05f);
    // 5 ms is 221 frames: the block that starts the fade ends silent and the voice stops.
    const std::vector<float>& fading = block({{kController, 20, 1}});
    EXPECT_GT(peak(fading, 0, 100), 0.4f * level) << "the fade starts at the block's start";
    // The window starts at frame 300, well behind the 221 frames of the fade, and has to be
    // exactly silent.
    EXPECT_EQ(peak(fading, 300, kBlock), 0.0f);
    block();
    EXPECT_EQ(voiceOf(value("$id")), nullptr);
    // The note event may outlive its voice while the key is still held. Both outcomes are
    // accepted: the record is gone, or it is still there with the flag that ends its voices after
    // the fade.
    EXPECT_TRUE((noteOf(value("$id")) == nullptr) || (noteOf(value("$id"))->flags & BNoteEvent::kEndVoicesAfterFade));
}

TEST_F(ScriptEventParametersTest, AFadeShorterThanAMillisecondFollowsVoiceStealing)
{
    compile("on note\nend on\n");
    // A voice that sounds fades over 1 ms.
    block({{kNoteOn, 60, 100}});
    BVoice* sounding = program->firstVoice;
    ASSERT_NE(sounding, nullptr);
    // The fade is called between the event run and the render, with address -1 for all notes of
    // instrument 0. The requested 0 ms is raised to 1 ms, about 44 frames, so the output must
    // still be audible in the first 20 frames and silent from frame 60.
    const std::vector<float>& out = block({}, [&] { engine->ScriptFadeOut(-1, 0, 0, true, 0.0f); });
    EXPECT_FLOAT_EQ(sounding->fadeMs, 1.0f);
    EXPECT_GT(peak(out, 0, 20), 0.01f) << "no step to silence";
    EXPECT_EQ(peak(out, 60, kBlock), 0.0f);
    // The first voice has to be gone before the next note, because the second half takes the
    // program's first voice as the new one.
    for (int b = 0; b < 4 && engine->voices.Count() > 0; ++b)
        block();

    // A voice that has not sounded yet is silent at once and keeps the time asked for.
    BVoice* fresh = nullptr;
    const std::vector<float>& silent = block({{kNoteOn, 62, 100}}, [&] {
        // The voice is picked up here, after the event run has created it and before the render,
        // which is the only moment at which it exists without having sounded.
        fresh = program->firstVoice;
        engine->ScriptFadeOut(-1, 0, 0, false, 0.5f);
    });
    ASSERT_NE(fresh, nullptr);
    EXPECT_FLOAT_EQ(fresh->fadeMs, 0.5f);
    EXPECT_EQ(peak(silent), 0.0f);
}

TEST_F(ScriptEventParametersTest, AFadeInRisesFromSilence)
{
    // 10000 microseconds are 441 frames, so the first 20 frames cover less than a twentieth of the
    // rise and must still be close to silence.
    compile("on note\nfade_in($EVENT_ID, 10000)\nend on\n");
    const std::vector<float>& first = block({{kNoteOn, 60, 100}});
    const float start = peak(first, 0, 20);
    const float later = peak(block());
    ASSERT_GT(later, 0.05f);
    EXPECT_LT(start, 0.1f * later) << "the voice starts near silence";
    EXPECT_GT(peak(first, 450, kBlock), 0.8f * later) << "and is up after 10 ms";
}

// ---- output, flags, marks and the multi script's events -------------------------------------------

TEST_F(ScriptEventParametersTest, RedirectedOutputReachesNewAndPlayingVoicesAlike)
{
    compile("on init\ndeclare $id := 0\nend on\non note\n$id := $EVENT_ID\n"
            "redirect_output($EVENT_ID, $OUTPUT_TYPE_MASTER_OUT, 0)\nend on\n"
            "on controller\nredirect_output($id, $OUTPUT_TYPE_MASTER_OUT, 0)\nend on\n");
    block({{kNoteOn, 60, 100}});
    BVoice* voice = voiceOf(value("$id"));
    ASSERT_NE(voice, nullptr);
    // The event and the voice count differently: for the same output the event holds 1 and the
    // voice holds 0. An event without a redirection holds -1.
    EXPECT_EQ(noteOf(value("$id"))->outputOverride, 1);
    EXPECT_EQ(voice->output, 0) << "a new voice: output channel 0";
    // The voice already has output 0, so it is moved away by hand. Otherwise the check after the
    // controller would pass even if the callback did nothing.
    voice->output = -1;
    block({{kController, 20, 1}});
    EXPECT_EQ(voice->output, 0) << "a playing voice: the same channel";

    // The minimum stereo set-up has five outputs: those beyond fall back to channel 0, other
    // values stay.
    struct Row {
        int output;
        int expected;
    };
    // The rows mark the borders: 4 is the last output that exists, 5 to 1023 fall back to 0, while
    // -1 and a number above 1024 are left as they are.
    for (const Row row : {Row{-1, -1}, Row{4, 4}, Row{5, 0}, Row{127, 0}, Row{128, 0}, Row{1023, 0}, Row{1024 + 3, 1024 + 3}}) {
        audioSide([&] {
            engine->SetVoiceOutput(voice, row.output);
            return 0;
        });
        EXPECT_EQ(voice->output, row.expected) << row.output;
    }
}

TEST_F(ScriptEventParametersTest, FlagsMarksAndKillPriorityOfEventsAndVoices)
{
    // The order in the controller callback counts: mark 4 is set before the kill priority is
    // addressed through it, so the call finds the note only if the new mark takes effect within
    // the same callback.
    compile("on init\ndeclare $id := 0\nend on\non note\n$id := $EVENT_ID\n"
            "dont_use_machine_mode($EVENT_ID)\nwill_never_terminate($EVENT_ID)\n"
            "set_event_mark($EVENT_ID, $MARK_3)\nset_kill_priority($EVENT_ID, 7)\nend on\n"
            "on controller\nset_event_mark($id, $MARK_4)\ndelete_event_mark($id, $MARK_3)\n"
            "set_kill_priority(by_marks($MARK_4), 9)\nend on\n");
    block({{kNoteOn, 60, 100}});
    BNoteEvent* e = noteOf(value("$id"));
    BVoice* v = voiceOf(value("$id"));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_NE(e->flags & BNoteEvent::kNoPlaybackMachine, 0);
    EXPECT_NE(e->flags & BNoteEvent::kNeverTerminates, 0);
    EXPECT_TRUE(v->noMachine);
    constexpr int kMark3 = 1 << 3;
    constexpr int kMark4 = 1 << 4;
    EXPECT_NE(v->marks & kMark3, 0);
    EXPECT_EQ(v->voiceFlag, 7);

    block({{kController, 20, 1}});
    // Both marks are masked out and compared together, which proves in one step that 4 was added
    // and 3 was removed.
    EXPECT_EQ(e->marks & (kMark3 | kMark4), kMark4) << "changed through its voice";
    EXPECT_EQ(v->marks & (kMark3 | kMark4), kMark4);
    EXPECT_EQ(e->voiceFlag, 9);
    EXPECT_EQ(v->voiceFlag, 9);
}

TEST_F(ScriptEventParametersTest, TheMultiScriptsMIDIEventsHaveTheirOwnParameters)
{
    // The event is put straight into the engine's list and no block is run, so nothing but this
    // test handles it. It is removed again by hand at the end.
    BMIDIInEvent* m = engine->midiInEvents.Insert(nullptr);
    ASSERT_NE(m, nullptr);
    m->eventId = engine->NextEventId();
    m->status = 0x90;
    m->data1 = 60;
    m->data2 = 100;
    m->channel = 2;
    struct Row {
        int par;
        int value;
        int expected;
    };
    // Parameter 11 can be written here, although it is read-only on a note event. Parameters 4 and
    // 28 show that a true result only means the event was found: the write is accepted, yet the
    // read gives 0.
    for (const Row row : {Row{1, 11, 11}, Row{11, 5, 5}, Row{12, 0xB0, 0xB0}, Row{13, 7, 7}, Row{14, 16383, 16383},
                          Row{4, -6000, 0}, Row{28, 3, 0}}) {
        const int read = audioSide([&] {
            EXPECT_TRUE(engine->setEventPar(m->eventId, -1, row.par, row.value, 0));
            return engine->getEventPar(m->eventId, -1, row.par, 0);
        });
        EXPECT_EQ(read, row.expected) << row.par;
    }
    // The status tells the kinds of event apart: a MIDI event of the multi script gives 4, a note
    // of an instrument gives 1, and an unknown id gives 0.
    EXPECT_EQ(audioSide([&] { return engine->ScriptGetEventStatus(-1, m->eventId); }), 4);
    EXPECT_EQ(audioSide([&] { return engine->ScriptGetEventStatus(0, m->eventId); }), 0) << "only the multi script";
    EXPECT_FALSE(audioSide([&] { return engine->setEventPar(m->eventId + 1, -1, 1, 1, 0); }));
    // The array starts with -5 in both places, so the closing 0 must have been written by the
    // engine and is not left over from the initial value.
    int ids[2] = {-5, -5};
    audioSide([&] {
        engine->getEventIds(ids, 2, -1);
        return 0;
    });
    EXPECT_EQ(ids[0], m->eventId);
    EXPECT_EQ(ids[1], 0);
    engine->midiInEvents.Remove(m);
}

} // namespace
