/*
 * Checks what a script gets when it reads the engine's built-in variables: the value for a given
 * event, engine state and index, the size of the arrays, and the warning for an index outside
 * them. The fixture tests write fields straight into the event structs, the engine and the parser,
 * make an event current with SetCurrentEvent, then read by name and compare with literal numbers.
 * The current event and the state set on the parser stay in force until replaced, so later
 * expectations in a test build on the earlier steps. Warnings arrive in a shared log through the
 * parser's debug sink. The last test uses a parser without an engine and addresses the variables
 * by number.
 */
#include "Engine/Script/BScriptParser.h"

#include "Engine/EngineCore/BAsyncOutEvent.h"
#include "Engine/EngineCore/BControllerEvent.h"
#include "Engine/EngineCore/BListenerEvent.h"
#include "Engine/EngineCore/BMIDIInEvent.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/EngineCore/BUIControlEvent.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgramContainer.h"

#include "platform/RealtimeScope.h"

#include "../EngineTestFixture.h"
#include "../ScriptWarningLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

using WarningLog = tessora::test::ScriptWarningLog;

// A script in slot 2 of the instrument at program index 0, reading the engine's state.
class ScriptBuiltinVarsTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // Tops the instrument up to three groups, whatever it starts with. The ASSERT also ends
        // the loop: if AddGroup fails it returns from this function, where a plain check would
        // spin forever on an unchanged count.
        while (program->GetNumGroups() < 3)
            ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
        // Spreads the zones over the groups in turn: 0, 1, 2, 0, 1. The total of 5 checked below
        // holds only if the instrument starts with no zones, and $NUM_ZONES is later expected to
        // match it.
        for (int z = 0; z < 5; ++z)
            ASSERT_GE(program->AddZone(z % 3, nullptr), 0);
        ASSERT_EQ(program->GetNumZones(), 5);
        parser = std::make_unique<BScriptParser>(engine.get());
        // Program index 0, script slot 2. The slot is what $CURRENT_SCRIPT_SLOT is expected to
        // return, with or without an event.
        parser->SetEnvironment(0, 2);
        parser->SetDebugMessageSink(&WarningLog::Sink, &log);
    }
    // The parser was given the address of log, and log is declared after it, so member destruction
    // alone would end log first. Resetting here ends the parser while log still exists.
    void TearDownInstrument() override { parser.reset(); }

    // The built-in variable a name stands for; fails the test for a name that is none.
    int idOf(const char* name)
    {
        const int id = parser->LookupVariable(name);
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function returning void. An
        // unknown name is therefore recorded as a failure, and its id is still handed to the
        // caller.
        EXPECT_GE(id, 0) << name;
        EXPECT_LT(id, BScriptParser::kNumBuiltinVariables) << name;
        return id;
    }
    int read(const char* name, int index = 0)
    {
        // The lookup and its gtest checks run before the realtime scope opens, so that only the
        // evaluation itself takes place inside it.
        const int id = idOf(name);
        platform::RealtimeScope realtime;
        return parser->EvalVariable(id, index, 1);
    }

    std::unique_ptr<BScriptParser> parser;
    WarningLog log;
};

TEST_F(ScriptBuiltinVarsTest, NamesReadTheirEventsFields)
{
    BNoteEvent note;
    note.eventId = 1234;
    note.note = 60;
    note.velocity = 100;
    note.channel = 5;
    note.source = 3;
    note.customPars[0] = 7;
    note.customPars[3] = -9;
    note.volume = 2.0f;  // +6 dB
    // A frequency ratio: 2.0 is one octave, 1200 cents, hence the 1200000 millicents expected from
    // %EVENT_PAR[6].
    note.tune = 2.0f;    // one octave up
    note.pan = -0.5f;
    note.disallowedGroups.set(0);
    BControllerEvent controller;
    controller.eventId = 77;
    controller.channel = 5;
    BMIDIInEvent midi;
    midi.channel = 9;
    midi.status = 0xB0;
    midi.data1 = 11;
    midi.data2 = 127;
    midi.customPars[2] = 44;
    BListenerEvent listener;
    listener.signalType = 3;
    BAsyncOutEvent async;
    async.asyncId = 55;
    async.result = 1;
    BUIControlEvent ui;
    ui.index = 4;
    ui.value1 = 2;

    struct Row {
        const char* name;
        int index;
        // Null stands for a callback without an event. The neutral answer then depends on the
        // variable: $EVENT_ID gives 0, $MIDI_CHANNEL gives -1.
        BEvent* event;
        int callback;
        // Runs just before the row is read. Rows that use it share one controller event, so its
        // fields must be filled in per row and not while the table is being built.
        std::function<void()> setUp;
        int value;
    };
    auto controllerOf = [&controller](int status, int number, int value) {
        // The controller is captured by reference so that the shared event is changed; the three
        // numbers are captured by value because the outer lambda's parameters are gone by the time
        // a row calls this.
        return [&controller, status, number, value] {
            controller.status = status;
            controller.number = number;
            controller.value = value;
        };
    };
    // Each variable is paired with events that carry its field and, for many, with one that does
    // not, which must give 0 or -1 instead of data from another event type. $CC_NUM numbers pitch
    // bend as 128 and channel pressure as 129, after the controllers 0 to 127, whatever the
    // event's own number field says: the pressure row sets 90 and still expects 129.
    const Row rows[] = {
        {"$EVENT_NOTE", 0, &note, 1, nullptr, 60},
        {"$EVENT_NOTE", 0, &note, 2, nullptr, 60},
        {"$EVENT_NOTE", 0, &controller, 3, nullptr, 0},
        {"$EVENT_VELOCITY", 0, &note, 1, nullptr, 100},
        {"$EVENT_ID", 0, &note, 1, nullptr, 1234},
        {"$EVENT_ID", 0, &controller, 3, nullptr, 77},
        {"$EVENT_ID", 0, nullptr, 5, nullptr, 0},
        {"%EVENT_PAR", 0, &note, 1, nullptr, 7},
        {"%EVENT_PAR", 3, &note, 1, nullptr, -9},
        {"%EVENT_PAR", 4, &note, 1, nullptr, 6000},       // millidecibels
        {"%EVENT_PAR", 5, &note, 1, nullptr, -500},       // thousandths
        {"%EVENT_PAR", 6, &note, 1, nullptr, 1200000},    // millicents
        {"%EVENT_PAR", 7, &note, 1, nullptr, 60},
        {"%EVENT_PAR", 8, &note, 1, nullptr, 3},
        {"%EVENT_PAR", 9, &note, 1, nullptr, 100},
        {"%EVENT_PAR", 10, &note, 1, nullptr, 0},         // group 0 disallowed
        {"%EVENT_PAR", 11, &note, 1, nullptr, 5},
        {"%EVENT_PAR", 15, &note, 1, nullptr, 0},
        {"%EVENT_PAR", 2, &midi, 9, nullptr, 44},
        {"%EVENT_PAR", 13, &midi, 9, nullptr, 11},
        {"%EVENT_PAR", 0, &controller, 3, nullptr, 0},
        {"$CC_NUM", 0, &controller, 3, controllerOf(BControllerEvent::kController, 74, 10), 74},
        {"$CC_NUM", 0, &controller, 3, controllerOf(BControllerEvent::kPitchBend, 0, 64), 128},
        {"$CC_NUM", 0, &controller, 3, controllerOf(BControllerEvent::kChannelPressure, 90, 0), 129},
        {"$CC_NUM", 0, &note, 1, nullptr, -1},
        {"$POLY_AT_NUM", 0, &controller, 4, controllerOf(BControllerEvent::kPolyPressure, 61, 90), 61},
        {"$POLY_AT_NUM", 0, &controller, 3, controllerOf(BControllerEvent::kController, 61, 90), -1},
        {"$RPN_ADDRESS", 0, &controller, 10, controllerOf(BControllerEvent::kRPN, 1025, 300), 1025},
        {"$RPN_VALUE", 0, &controller, 11, controllerOf(BControllerEvent::kNRPN, 7, 16000), 16000},
        {"$RPN_ADDRESS", 0, &note, 1, nullptr, -1},
        {"$MIDI_CHANNEL", 0, &midi, 9, nullptr, 9},
        {"$MIDI_CHANNEL", 0, nullptr, 5, nullptr, -1},
        {"$MIDI_COMMAND", 0, &midi, 9, nullptr, 0xB0},
        {"$MIDI_BYTE_1", 0, &midi, 9, nullptr, 11},
        {"$MIDI_BYTE_2", 0, &midi, 9, nullptr, 127},
        {"$MIDI_COMMAND", 0, &note, 1, nullptr, 0},
        {"$OV_SIGNAL_TYPE", 0, &listener, 12, nullptr, 3},
        {"$OV_ASYNC_ID", 0, &async, 13, nullptr, 55},
        {"$OV_ASYNC_EXIT_STATUS", 0, &async, 13, nullptr, 1},
        {"$OV_ASYNC_ID", 0, &note, 1, nullptr, -1},
        {"$OV_CONTROL_PAR_IDX", 0, &ui, 6, nullptr, 4},
        {"$OV_MOUSE_EVENT_TYPE", 0, &ui, 6, nullptr, 2},
        {"$OV_MOUSE_OVER_CONTROL", 0, &ui, 6, nullptr, -1},
        {"$CURRENT_SCRIPT_SLOT", 0, nullptr, 5, nullptr, 2},
    };
    for (const Row& row : rows) {
        // An empty std::function, made from the nullptr in the table, tests false; calling it
        // would throw.
        if (row.setUp)
            row.setUp();
        parser->SetCurrentEvent(row.event, row.callback);
        EXPECT_EQ(read(row.name, row.index), row.value) << row.name << "[" << row.index << "] in callback " << row.callback;
    }
    // None of the reads above may warn, including %EVENT_PAR[15], the last valid element of 16.
    EXPECT_EQ(log.count, 0);
}

TEST_F(ScriptBuiltinVarsTest, ControllerTablesReadTheEventsChannel)
{
    BEngine::MIDIChannelState& channel = engine->midiChannelState[5];
    channel.controllers[74] = 99;
    channel.pitchBend = -100;
    channel.pressure = 55;
    channel.polyPressure[61] = 90;
    // The touched flags are bits in 64-bit words: controller 74 is bit 10 of word 1. Channel
    // pressure has its own flag, set on the next line, and pitch bend is left untouched.
    channel.touchedControllers[1] = std::uint64_t{1} << (74 - 64);
    channel.pressureTouched = true;
    // A different value on the first channel, so that the reads below show which channel they came
    // from: 3 for channel index 0, 99 for index 5.
    engine->midiChannelState[0].controllers[74] = 3;

    BControllerEvent controller;
    controller.channel = 5;
    parser->SetCurrentEvent(&controller, 3);
    EXPECT_EQ(read("%CC", 74), 99);
    EXPECT_EQ(read("%CC", 128), -100);
    EXPECT_EQ(read("%CC", 129), 55);
    EXPECT_EQ(read("%CC_TOUCHED", 74), 1);
    EXPECT_EQ(read("%CC_TOUCHED", 73), 0);
    EXPECT_EQ(read("%CC_TOUCHED", 128), 0);
    EXPECT_EQ(read("%CC_TOUCHED", 129), 1);
    EXPECT_EQ(read("%POLY_AT", 61), 90);

    // Without an event on a channel: the slot's channel setting (0 = all channels: the first).
    parser->SetCurrentEvent(nullptr, 0);
    EXPECT_EQ(read("%CC", 74), 3);
    // The setting counts channels from 1, since 0 means all of them. Setting 6 therefore selects
    // midiChannelState[5], and the read returns 99 again.
    engine->GetBank()->midiChannels[0] = 6;
    EXPECT_EQ(read("%CC", 74), 99);
    EXPECT_EQ(log.count, 0);
}

TEST_F(ScriptBuiltinVarsTest, KeysHeldAndHowLong)
{
    engine->sampleRate = 48000.0f;
    parser->SetKeyDown(60, true);
    parser->SetKeyDown(64, true);
    // Counted in frames: 48000 at 48 kHz is one second.
    engine->noteAge[60] = 48000; // a second before the block
    BNoteEvent note;
    note.note = 60;
    // Event times are in 1/1024 of a frame, counted from the start of the block. 24000 frames add
    // 0.5 s to the key's age of 1 s, giving the 1500000 microseconds expected from
    // %NOTE_DURATION[60].
    note.time = 24000 * 1024; // half a second into the block
    parser->SetCurrentEvent(&note, 1);

    EXPECT_EQ(read("$NOTE_HELD"), 1);
    EXPECT_EQ(read("%KEY_DOWN", 60), 1);
    EXPECT_EQ(read("%KEY_DOWN", 61), 0);
    // Notes are folded to pitch classes: 60 % 12 = 0 and 64 % 12 = 4.
    EXPECT_EQ(read("%KEY_DOWN_OCT", 0), 1);  // C
    EXPECT_EQ(read("%KEY_DOWN_OCT", 4), 1);  // E
    EXPECT_EQ(read("%KEY_DOWN_OCT", 1), 0);
    EXPECT_EQ(read("%NOTE_DURATION", 60), 1500000);
    EXPECT_EQ(read("%NOTE_DURATION", 62), 0); // not held

    // A changed note is still held by its original key.
    note.initialNote = 60;
    // Key 72 was never pressed, so the 1 below can only come from initialNote. Releasing key 60
    // then turns it to 0, although key 64 is still down.
    note.note = 72;
    EXPECT_EQ(read("$NOTE_HELD"), 1);
    parser->SetKeyDown(60, false);
    EXPECT_EQ(read("$NOTE_HELD"), 0);
    parser->SetCurrentEvent(nullptr, 0);
    EXPECT_EQ(read("$NOTE_HELD"), 0);
}

TEST_F(ScriptBuiltinVarsTest, TransportTempoAndMeter)
{
    engine->sampleRate = 44100.0f;
    engine->transport.tempo = 120.0f;
    engine->transport.playing = true;
    engine->transport.startPosition = 5.5; // beats
    engine->masterBeatsPerBar = 4;
    engine->masterBeatUnit = 4;
    BNoteEvent note;
    note.time = 0;
    parser->SetCurrentEvent(&note, 1);

    struct Row {
        const char* name;
        int value;
    };
    // At 120 beats per minute a quarter lasts 500000 microseconds. Triplets are two thirds of that
    // and are cut, not rounded: 166666.67 becomes 166666. Song positions count 960 ticks per
    // quarter, so 5.5 beats give 5280. The bar began at beat 4, tick 3840, and the event lies 1.5
    // beats behind it, 750000 microseconds.
    const Row fourFour[] = {
        {"$DURATION_QUARTER", 500000},        {"$DURATION_EIGHTH", 250000},
        {"$DURATION_SIXTEENTH", 125000},      {"$DURATION_QUARTER_TRIPLET", 333333},
        {"$DURATION_EIGHTH_TRIPLET", 166666}, {"$DURATION_SIXTEENTH_TRIPLET", 83333},
        {"$DURATION_BAR", 2000000},           {"$SIGNATURE_NUM", 4},
        {"$SIGNATURE_DENOM", 4},              {"$OV_SONG_POSITION", 5280},
        {"$OV_BAR_START_POSITION", 3840},     {"$DISTANCE_BAR_START", 750000},
        {"$OV_TRANSPORT_RUNNING", 1},
    };
    for (const Row& row : fourFour)
        EXPECT_EQ(read(row.name), row.value) << row.name;

    // 6/8: a bar of three quarters; the event half a second (one beat) into the block.
    engine->masterBeatsPerBar = 6;
    engine->masterBeatUnit = 8;
    note.time = 22050 * 1024;
    // The event is now at beat 5.5 + 1 = 6.5, tick 6240. Bars of three quarters start at 0, 3 and
    // 6, so this one starts at tick 5760, and the remaining half beat is 250000 microseconds. The
    // number of beats per bar has to be scaled by 4/8 first; counting six quarters would give a
    // bar of 3000000.
    const Row sixEight[] = {
        {"$DURATION_BAR", 1500000}, {"$OV_SONG_POSITION", 6240}, {"$OV_BAR_START_POSITION", 5760},
        {"$DISTANCE_BAR_START", 250000}, {"$SIGNATURE_NUM", 6}, {"$SIGNATURE_DENOM", 8},
    };
    for (const Row& row : sixEight)
        EXPECT_EQ(read(row.name), row.value) << row.name;

    // Standing still, the position stays at the transport's.
    engine->transport.playing = false;
    EXPECT_EQ(read("$OV_SONG_POSITION"), 5280);
    EXPECT_EQ(read("$OV_TRANSPORT_RUNNING"), 0);
    EXPECT_EQ(read("$OV_TRANSPORT_ACTIVE"), 0);
    // A song tempo alone makes the transport active; playing stays false here.
    engine->songTempo.store(96.0f);
    EXPECT_EQ(read("$OV_TRANSPORT_ACTIVE"), 1);

    // The uptime is in milliseconds and adds the event's offset to the block position: 88200
    // frames are 2000 ms and 441 frames are 10 ms.
    engine->subBlockFramePosition = 2 * 44100;
    note.time = 441 * 1024;
    EXPECT_EQ(read("$ENGINE_UPTIME"), 2010);
}

TEST_F(ScriptBuiltinVarsTest, InstrumentMultiAndRunState)
{
    engine->GetBank()->outputConfiguration.InitializeMinimumStereo();
    engine->numPlayingVoices = 9;
    engine->programPlayingVoices[0] = 4;
    program->uiInfo.activeGroupIdx = 2;
    // Packs slot and instrument into one index, 128 instruments to a slot. $REF_SLOT_IDX must
    // return 385 / 128 = 3 and drop the remainder 1.
    engine->IO_SetProgramIdxEdited(3 * 128 + 1);
    // Group 0 is left alone and is expected to read 1 in %GROUPS_SELECTED, so the test relies on
    // groups being selected from the start.
    program->GetGroup(1)->selectedForEdit = false;
    parser->SetCurrentCallbackKind(3);
    parser->SetCallbackRunId(17);

    struct Row {
        const char* name;
        int index;
        int value;
    };
    const Row rows[] = {
        {"$NUM_GROUPS", 0, 3},
        {"$NUM_ZONES", 0, 5},
        {"$NUM_OUTPUT_CHANNELS", 0, 5}, // "st. 1" and four aux returns
        {"$PLAYED_VOICES_TOTAL", 0, 9},
        {"$PLAYED_VOICES_INST", 0, 4},
        {"$REF_GROUP_IDX", 0, 2},
        {"$REF_SLOT_IDX", 0, 3},
        {"%SLOT_TYPE", 0, BProgramContainer::kSingle},
        {"%SLOT_TYPE", 63, BProgramContainer::kEmpty},
        {"%GROUPS_SELECTED", 0, 1},
        {"%GROUPS_SELECTED", 1, 0},
        {"$OV_CALLBACK_TYPE", 0, 3},
        {"$OV_CALLBACK_ID", 0, 17},
    };
    for (const Row& row : rows)
        EXPECT_EQ(read(row.name, row.index), row.value) << row.name << "[" << row.index << "]";

    const int affected[] = {2, 0};
    // Three entries are supplied, but SetNumGroupsAffected limits the valid ones to the first two.
    // The unsorted order shows that elements are returned as stored: 2, then 0.
    int groups[3] = {2, 0, 1};
    parser->ChangeNumGroupsBuffer(groups, 3);
    parser->SetNumGroupsAffected(2);
    parser->SetSlotsAffected(affected, 2);
    const int zones[] = {1001, 1002, 1003};
    parser->SetUserZoneIds(zones, 3);
    EXPECT_EQ(read("%GROUPS_AFFECTED", 1), 0);
    EXPECT_EQ(read("%GROUPS_AFFECTED", 0), 2);
    EXPECT_EQ(read("%SLOTS_AFFECTED", 0), 2);
    EXPECT_EQ(read("%OV_USER_ZONE_IDS", 2), 1003);
    EXPECT_EQ(log.count, 0);
    // The array is local to this test while the parser lives on until TearDownInstrument, so the
    // buffer is taken away before the function returns.
    parser->ChangeNumGroupsBuffer(nullptr, 0);

    parser->ResetTspTimer();
    // Elapsed time varies from run to run, so only a range is checked: not negative, and below a
    // generous limit.
    const int elapsed = read("$TSP_TIMER");
    EXPECT_GE(elapsed, 0);
    EXPECT_LT(elapsed, 10000000);
}

TEST_F(ScriptBuiltinVarsTest, BuiltinArraySizes)
{
    int groups[3] = {};
    parser->ChangeNumGroupsBuffer(groups, 3);
    parser->SetNumGroupsAffected(2);
    // 70 slots and 600 zone ids exceed what the arrays hold; the sizes expected below are capped
    // at 64 and 512.
    const int slots[70] = {};
    parser->SetSlotsAffected(slots, 70);
    static int zones[600] = {};
    parser->SetUserZoneIds(zones, 600);

    struct Row {
        const char* name;
        int size;
    };
    // An array's size is its count of readable elements: %GROUPS_AFFECTED is 2 although its buffer
    // has 3. %CC has 130 because pitch bend and channel pressure follow the 128 controllers. An
    // empty array gives 0, while -1 marks a variable that is no array, so callers must keep the
    // two apart.
    const Row rows[] = {
        {"%CC", 130},           {"%CC_TOUCHED", 130},      {"%EVENT_PAR", 16},          {"%GROUPS_AFFECTED", 2},
        {"%SLOTS_AFFECTED", 64}, {"%GROUPS_SELECTED", 3},  {"%KEY_DOWN", 128},          {"%KEY_DOWN_OCT", 12},
        {"%NOTE_DURATION", 128}, {"%SLOT_TYPE", 64},       {"%POLY_AT", 128},           {"%OV_USER_ZONE_IDS", 512},
        {"!OV_DND_ITEMS_AUDIO", 0}, {"$EVENT_NOTE", -1},   {"$OV_MOUSE_OVER_CONTROL", -1},
    };
    for (const Row& row : rows) {
        const int id = idOf(row.name);
        platform::RealtimeScope realtime;
        EXPECT_EQ(parser->GetSizeBuiltinArray(id), row.size) << row.name;
    }
    // Ids that name no array, inside and outside the built-in range: 54 reads as a plain variable
    // in the last test, and 60 is one past the highest id listed there.
    for (int id : {54, 60, -1, 32768})
        EXPECT_EQ(parser->GetSizeBuiltinArray(id), -1) << id;

    // The buffer shrank with the instrument's groups: the count follows it.
    int fewer[1] = {};
    parser->ChangeNumGroupsBuffer(fewer, 1);
    EXPECT_EQ(parser->GetSizeBuiltinArray(idOf("%GROUPS_AFFECTED")), 1);
    parser->ChangeNumGroupsBuffer(nullptr, 0);
    EXPECT_EQ(parser->GetSizeBuiltinArray(idOf("%GROUPS_AFFECTED")), 0);
}

TEST_F(ScriptBuiltinVarsTest, ElementsOutsideABuiltinArrayReadZeroWithTheWarning)
{
    struct Row {
        const char* name;
        int index;
        const char* debugText;
    };
    // The bracket after the name in the message holds the array's size, not the index that was
    // asked for; the %CC row shows the difference, with 130 and -1. %GROUPS_AFFECTED has size 0
    // because this test supplies no buffer, so even element 0 is outside.
    const Row rows[] = {
        {"%KEY_DOWN", 128, "Array  \"%KEY_DOWN[128]\"  is out of bounds: index [128] is invalid. Default value 0 is used!"},
        {"%CC", -1, "Array  \"%CC[130]\"  is out of bounds: index [-1] is invalid. Default value 0 is used!"},
        {"%GROUPS_AFFECTED", 0, "Array  \"%GROUPS_AFFECTED[0]\"  is out of bounds: index [0] is invalid. Default value 0 is used!"},
    };
    // Makes the last valid element nonzero. If index 128 were clamped to 127, the read would
    // return 1 and not the expected 0.
    parser->SetKeyDown(127, true);
    for (const Row& row : rows) {
        // Assigned in place, so the address the parser's sink writes to stays valid, and each
        // row's count starts from zero.
        log = WarningLog{};
        EXPECT_EQ(read(row.name, row.index), 0) << row.name;
        EXPECT_EQ(log.count, 1) << row.name;
        EXPECT_STREQ(log.last, row.debugText);
    }
    // Plain built-in variables ignore the index.
    log = WarningLog{};
    EXPECT_EQ(read("$CURRENT_SCRIPT_SLOT", 500), 2);
    EXPECT_EQ(log.count, 0);
}

// Every built-in index reads with neither an engine nor an event (a script compiled by a tool, a
// callback run before the engine is attached): a neutral value, never a null dereference. The
// arrays that are empty then answer with the out-of-bounds warning.
TEST(ScriptBuiltinVarsNoEngine, EveryIndexReadsANeutralValue)
{
    struct Row {
        int id;
        int value;
        bool warns; // an empty array: element 0 is out of bounds
    };
    // Neutral does not always mean 0: several ids answer -1, ids 16 and 17 answer 4, and id 38
    // answers kEmpty. Id 46 is left out because its value changes with time; it is checked on its
    // own at the end.
    const Row rows[] = {
        {0, 0, false},  {1, 0, false},  {2, 0, false},  {3, 0, false},  {4, -1, false}, {5, 0, false},
        {6, 0, false},  {7, 0, true},   {8, 0, true},   {9, 0, true},   {10, 0, false}, {11, 0, false},
        {12, 0, false}, {13, 0, false}, {14, 0, false}, {15, 0, false}, {16, 4, false}, {17, 4, false},
        {18, 0, false}, {19, 0, false}, {20, 0, false}, {21, 0, false}, {22, 0, false}, {23, 0, false},
        {24, 0, false}, {25, 0, false}, {26, 0, false}, {27, 0, false}, {28, 0, false}, {29, 0, false},
        {30, 0, false}, {31, 0, false}, {32, -1, false}, {33, 0, false}, {34, 0, false}, {35, 0, false},
        {36, -1, false}, {37, 0, false}, {38, BProgramContainer::kEmpty, false}, {39, 0, false},
        {40, 0, false}, {41, 0, false}, {42, -1, false}, {43, -1, false}, {44, 0, false}, {45, 0, false},
        {47, -1, false}, {48, 0, false}, {49, -1, false}, {50, -1, false}, {51, 0, false}, {52, -1, false},
        {53, 0, false}, {54, 0, false}, {55, -1, false}, {56, 0, true},  {57, 0, true},  {58, 0, true},
        {59, 0, true},
    };
    // No engine, and neither SetEnvironment nor SetCurrentEvent is called, so each read has to
    // manage with the parser's initial state.
    BScriptParser parser(nullptr);
    WarningLog log;
    parser.SetDebugMessageSink(&WarningLog::Sink, &log);
    for (const Row& row : rows) {
        log = WarningLog{};
        {
            platform::RealtimeScope realtime;
            EXPECT_EQ(parser.EvalVariable(row.id, 0, 1), row.value) << row.id;
        }
        // Exactly one warning for an empty array and none otherwise, so an unexpected message
        // fails the row even when its value is right.
        EXPECT_EQ(log.count, row.warns ? 1 : 0) << row.id;
    }
    // The script timer (46) runs from the parser's creation.
    platform::RealtimeScope realtime;
    EXPECT_GE(parser.EvalVariable(46, 0, 1), 0);
}

} // namespace
