// Voice dispatch: which zones a due note event starts voices in, what those voices are given, the
// note callbacks on the way, and what a failed start leaves behind.

#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/Script/BScriptParser.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "platform/RealtimeScope.h"

#include "../ZonedInstrumentFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {


// The zoned instrument of the fixture; the slot, the sample requests and the script slots are
// put back after each test.
class NoteDispatchTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // The base set-up runs first because the next line already needs the engine it provides.
        ZonedInstrumentEngineTest::SetUpInstrument();
        container = engine->GetContainer(0);
        ASSERT_NE(container, nullptr);
    }
    // Requests left on the loader's stack would otherwise be popped by a later test, and parsers
    // left in the slots would still hold the address of a callback log that dies with the fixture.
    // The program is still used after the base tear-down.
    void TearDownInstrument() override
    {
        ZonedInstrumentEngineTest::TearDownInstrument();
        while (BBackgroundLoader::PopSampleRequest() != nullptr) {
        }
        for (int s = 0; s < BProgram::kNumScriptSlots; ++s)
            program->SetScriptParser(s, nullptr);
    }

    // Puts an event for program 0 into the engine's event list with a fresh id, but starts nothing
    // until it is passed to NoteOn. A key or velocity of -1 means that the event carries none.
    // Fields not set here, such as scriptSlot and ignoreMark, stay as InsertNoteEvent left them,
    // which the tests use as an event from outside the scripts.
    BNoteEvent* noteEvent(int key, int velocity, int time = 0)
    {
        BNoteEvent* e = engine->InsertNoteEvent();
        EXPECT_NE(e, nullptr);
        e->program = 0;
        e->channel = 0;
        e->note = key;
        e->velocity = velocity;
        e->time = time;
        e->eventId = engine->NextEventId();
        return e;
    }
    // The zones of the event's voices, ascending.
    static std::vector<int> zonesOf(const BNoteEvent* e)
    {
        std::vector<int> zones;
        for (const BVoice* v = e->firstVoice; v != nullptr; v = v->eventNext)
            zones.push_back(v->zoneIdx);
        // The event's list follows the order in which the voices were started, so sorting lets the
        // tests compare zone sets without depending on it.
        std::sort(zones.begin(), zones.end());
        return zones;
    }
    // Empties the voice pool and the lists that point into it.
    void clearVoices()
    {
        // The list heads must be reset together with the pool, or the next start would link its
        // voice to one that is no longer there. Only the lists and their numVoices are put back
        // here, so tests that check the other voice counts do not call this between notes.
        engine->voices.Clear();
        program->firstVoice = nullptr;
        program->numVoices = 0;
        for (BGroup* g : program->groups) {
            g->firstVoice = nullptr;
            g->numVoices = 0;
        }
    }
    // Sets up one external modulator in two places that must agree: its source in extMods at the
    // slot, and its template in modTemplates at kNumIntMods + slot, since the internal modulators
    // take the first places.
    BContMod* addExtMod(int groupIdx, int slot, BExternalModSource::eSource source)
    {
        BGroup* group = program->GetGroup(groupIdx);
        BParExternalMod* block = group->extMods.Create(slot);
        EXPECT_NE(block, nullptr);
        block->source = source;
        auto* mod = group->modTemplates[BGroup::kNumIntMods + slot].Create<BContMod>();
        EXPECT_NE(mod, nullptr);
        group->modTemplates[BGroup::kNumIntMods + slot].active = true;
        // No test expects -5, so a copy that still holds it shows that the dispatch did not write
        // the modulator's value.
        mod->value = -5.0f;
        return mod;
    }
    // Reads the voice's own copy, not the group's template. The cast relies on the slot having
    // been filled by addExtMod, which creates a BContMod; a missing copy gives -99, so the
    // comparison in the caller fails too instead of reading through null.
    static float copiedValue(const BVoice* voice, int extSlot)
    {
        const BSoundObj* copy = voice->objects[BGroup::kNumIntMods + extSlot];
        EXPECT_NE(copy, nullptr);
        return copy != nullptr ? static_cast<const BContMod*>(copy)->value : -99.0f;
    }

    BProgramContainer* container = nullptr;
};

// ---- which zones play --------------------------------------------------------------------------

TEST_F(NoteDispatchTest, StartsVoicesOnlyInTheZonesTheEventAndTheEditorAllow)
{
    const int a = addZone(0, 60, 64);
    const int b = addZone(1, 60, 64);
    // Both zones start selected, so the zone solo row only has to deselect one of them to silence
    // it.
    program->GetZone(a)->selected = program->GetZone(b)->selected = true;
    struct Case {
        const char* name;
        // Runs after the event is made and before NoteOn, so a row can change the event as well as
        // the instrument. It may be empty.
        std::function<void(BNoteEvent&)> setup;
        int key;
        int velocity;
        std::vector<int> zones;
    };
    // Event channels count from 0, while the channel settings of slots and groups count from 1,
    // with 0 for all channels and -1 for a group that follows its slot. In the omni row the slot
    // is set to 5 and the event has channel 2: group 0 follows the slot and drops out, group 1 is
    // set to 0 and still plays, which leaves b. In the row with edited group 7 no group has that
    // index, so only the selection counts. The range rows miss by one: key 62 against a low key of
    // 63, velocity 80 against a high of 79.
    const std::vector<Case> cases = {
        {"both groups", nullptr, 62, 80, {a, b}},
        {"key outside every zone", nullptr, 70, 80, {}},
        {"group disallowed by a script", [](BNoteEvent& e) { e.scriptSlot = 0; e.disallowedGroups.set(1); }, 62, 80, {a}},
        {"outside events are never barred", [](BNoteEvent& e) { e.disallowedGroups.set(1); }, 62, 80, {a, b}},
        {"target group", [](BNoteEvent& e) { e.group = 1; }, 62, 80, {b}},
        {"group listens elsewhere", [this](BNoteEvent&) { program->GetGroup(1)->midiChannel = 3; }, 62, 80, {a}},
        {"group listens on the event's channel", [this](BNoteEvent& e) { program->GetGroup(1)->midiChannel = 3; e.channel = 2; }, 62, 80, {a, b}},
        {"omni group on a narrowed slot", [this](BNoteEvent& e) { bank->midiChannels[0] = 5; program->GetGroup(1)->midiChannel = 0; e.channel = 2; }, 62, 80, {b}},
        {"group purged", [this](BNoteEvent&) { program->GetGroup(0)->purged = true; }, 62, 80, {b}},
        {"group solo: the edited group", [this](BNoteEvent&) { program->groupSolo = true; program->uiInfo.activeGroupIdx = 1; }, 62, 80, {b}},
        {"group solo: selected and edited", [this](BNoteEvent&) { program->groupSolo = true; program->uiInfo.activeGroupIdx = 1; program->GetGroup(0)->selectedInGroupEditor = true; }, 62, 80, {a, b}},
        {"group solo: selected only", [this](BNoteEvent&) { program->groupSolo = true; program->uiInfo.activeGroupIdx = 7; program->GetGroup(0)->selectedInGroupEditor = true; }, 62, 80, {a}},
        {"zone solo", [this, a](BNoteEvent&) { program->zoneSolo = true; program->GetZone(a)->selected = false; }, 62, 80, {b}},
        {"bus solo", [this](BNoteEvent&) { program->busSolo = true; program->activeBusIdx = 2; program->GetGroup(1)->output = BGroup::kInsertBusOutputBase + 2; }, 62, 80, {b}},
        {"zone velocity range", [this, b](BNoteEvent&) { program->GetZone(b)->highVelocity = 50; }, 62, 80, {a}},
        {"instrument key range", [this](BNoteEvent&) { program->lowKey = 63; }, 62, 80, {}},
        {"instrument velocity range", [this](BNoteEvent&) { program->highVelocity = 79; }, 62, 80, {}},
        {"slot muted", [this](BNoteEvent&) { bank->slotFlags[0].effectiveMute = 1; }, 62, 80, {}},
        {"slot suspended", [this](BNoteEvent&) { container->suspendCount = 1; }, 62, 80, {}},
        {"ignored before dispatch", [](BNoteEvent& e) { e.ignoreMark = 0; }, 62, 80, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BNoteEvent* e = noteEvent(c.key, c.velocity);
        if (c.setup)
            c.setup(*e);
        engine->NoteOn(e);
        EXPECT_EQ(zonesOf(e), c.zones);
        EXPECT_EQ(e->voiceCount, static_cast<int>(c.zones.size()));

        // Back to the plain instrument for the next row.
        clearVoices();
        // These resets mirror what the setups change. A new row that alters another field needs
        // its reset here, or it also changes the outcome of the rows after it.
        for (BGroup* g : program->groups) {
            g->midiChannel = -1;
            g->purged = g->selectedInGroupEditor = false;
            g->output = -1;
        }
        program->zoneSolo = program->groupSolo = program->busSolo = false;
        program->uiInfo.activeGroupIdx = 0;
        program->GetZone(a)->selected = program->GetZone(b)->selected = true;
        program->GetZone(b)->highVelocity = 127;
        program->lowKey = 0;
        program->highVelocity = 127;
        bank->midiChannels[0] = 0;
        bank->slotFlags[0].effectiveMute = 0;
        container->suspendCount = 0;
        // The event goes only after its voices have been cleared, since they point back to it
        // through noteEvent.
        engine->noteEvents.Remove(e);
    }
}

TEST_F(NoteDispatchTest, TwoZonesOfOneGroupOnAKeyStartTwoVoicesInEveryList)
{
    const int first = addZone(0, 60, 64);
    const int second = addZone(0, 62, 62);
    // Event times count 1024 to a frame. 3 * 1024 + 5 = 3077 falls in frame 3, and the remaining 5
    // shows that the fraction is dropped; the note age below is the same 3 with its sign turned.
    BNoteEvent* e = noteEvent(62, 100, 3 * 1024 + 5);
    engine->NoteOn(e);

    EXPECT_EQ(e->voiceCount, 2);
    ASSERT_EQ(engine->voices.Count(), 2);
    BGroup* group = program->GetGroup(0);
    // Newest first in the instrument's and the group's lists.
    ASSERT_NE(program->firstVoice, nullptr);
    EXPECT_EQ(program->firstVoice->zoneIdx, second);
    EXPECT_EQ(program->firstVoice->programNext->zoneIdx, first);
    EXPECT_EQ(group->firstVoice, program->firstVoice);
    // The program, group, engine, container, bus and sample each keep a count of their own, so
    // each one is checked; a start that missed one would leave them out of step.
    EXPECT_EQ(program->numVoices, 2);
    EXPECT_EQ(group->numVoices, 2);
    EXPECT_EQ(group->playingVoices.load(), 2);
    EXPECT_EQ(engine->numPlayingVoices, 2);
    EXPECT_EQ(engine->programPlayingVoices[0], 2);
    EXPECT_EQ(container->activeVoices, 2);
    ASSERT_NE(program->GetMainBus(), nullptr);
    EXPECT_EQ(program->GetMainBus()->activeVoices, 2);
    EXPECT_EQ(sample->voiceUseCount.load(), 2);
    EXPECT_EQ(engine->GetNewestVoice(0, 0), engine->voices.Last());
    EXPECT_EQ(engine->GetNewestVoice(0, 1), nullptr);

    const BVoice* v = e->firstVoice;
    EXPECT_EQ(v->noteEvent, e);
    EXPECT_EQ(v->note, 62);
    EXPECT_EQ(v->velocity, 100);
    EXPECT_EQ(v->eventId, e->eventId);
    EXPECT_EQ(v->startFrame, 3u);
    EXPECT_TRUE(v->active);
    EXPECT_EQ(v->state, BVoice::kPlaying);
    // Key state and note age as the keyboard display and the scripts read them.
    EXPECT_EQ(engine->playedKeyState[62].velocity, 100);
    EXPECT_EQ(engine->noteAge[62], -3);
    EXPECT_NE(e->flags & BNoteEvent::kSounding, 0);
    EXPECT_EQ(e->poolSlot, BDoubleChainedArray<BNoteEvent>::PoolIndex(e));

    // An output override (output + 1) routes the voices past the group's output.
    BNoteEvent* routed = noteEvent(62, 100);
    // Bus 2 is kInsertBusOutputBase + 2 as an output, so the override holds one more than that,
    // and the voice must end up with the number without the extra 1.
    routed->outputOverride = BGroup::kInsertBusOutputBase + 2 + 1;
    engine->NoteOn(routed);
    ASSERT_NE(routed->firstVoice, nullptr);
    EXPECT_EQ(routed->firstVoice->output, BGroup::kInsertBusOutputBase + 2);
    ASSERT_NE(program->GetInsertBus(2), nullptr);
    // Key 62 lies in both zones, so the routed note starts two voices again, and both go to the
    // bus.
    EXPECT_EQ(program->GetInsertBus(2)->activeVoices, 2);
}

TEST_F(NoteDispatchTest, GlideNotesOfTheSlot)
{
    // The zone spans the whole keyboard, so neither note can be left out for its key.
    addZone(0, 0, 127);
    // The first note has no earlier one to glide from, so it sets both keys to 50. The second
    // moves the old last key into previousKey and puts 57 in its place.
    engine->NoteOn(noteEvent(50, 100));
    EXPECT_EQ(container->previousKey, 50);
    EXPECT_EQ(container->lastKey, 50);
    engine->NoteOn(noteEvent(57, 100));
    EXPECT_EQ(container->previousKey, 50);
    EXPECT_EQ(container->lastKey, 57);
}

// ---- note callbacks ----------------------------------------------------------------------------

struct CallbackLog {
    // The slots in the order in which their callbacks ran. Tests clear it between notes.
    std::vector<int> slots;
    // Applied by the callback of this slot: -1 none.
    int ignoreInSlot = -1;
    // Unlike the ignore setting, this is applied by every callback that runs, whatever its slot.
    // Below 0 the note keeps its key.
    int changeKeyTo = -1;
};

// Stands in for a script's note callback. The context is the fixture's log, and the event arrives
// as an untyped pointer to the live note event, so what is written here is what the rest of the
// dispatch sees.
void logCallback(void* context, BScriptParser& parser, int callback, void* event)
{
    auto* log = static_cast<CallbackLog*>(context);
    auto* note = static_cast<BNoteEvent*>(event);
    EXPECT_EQ(callback, BScriptParser::kOnNote);
    // Logged before the mark is set, so the slot that ignores the note still appears in the list.
    log->slots.push_back(parser.GetSlot());
    if (parser.GetSlot() == log->ignoreInSlot)
        note->ignoreMark = parser.GetSlot();
    if (log->changeKeyTo >= 0)
        note->note = log->changeKeyTo;
}

class NoteCallbackTest : public NoteDispatchTest {
protected:
    // Puts a parser with the logging callback into each given slot of program 0. A failed
    // assertion leaves only this helper, not the test that called it.
    void installScripts(std::initializer_list<int> slots)
    {
        for (int s : slots) {
            auto* parser = new BScriptParser(engine.get());
            // The slot set here is the one GetSlot returns in the callback, so the log depends on
            // it matching the slot used in SetScriptParser.
            parser->SetEnvironment(0, s);
            parser->SetCallbackHandler(&logCallback, &log);
            ASSERT_TRUE(program->SetScriptParser(s, parser));
        }
    }
    // The parsers keep the address of this member, so it has to outlive them; the tear-down
    // empties the script slots while the fixture still exists.
    CallbackLog log;
};

TEST_F(NoteCallbackTest, RunInSlotOrderAfterTheCreatorAndSkipBypassedSlots)
{
    addZone(0, 60, 64);
    installScripts({0, 2, 5, 6});
    // Slot 5 has a parser with a handler but is bypassed, so its absence from the log comes from
    // the flag and not from an empty slot.
    program->scriptPars[5].bypass = true;

    BNoteEvent* outside = noteEvent(60, 100);
    engine->NoteOn(outside);
    EXPECT_EQ(log.slots, (std::vector<int>{0, 2, 6}));
    EXPECT_EQ(outside->voiceCount, 1);
    // Every script from the first one marks the key as down.
    EXPECT_TRUE(program->GetScriptParser(0)->IsKeyDown(60));

    log.slots.clear();
    BNoteEvent* made = noteEvent(61, 100);
    // The note counts as made by the script in slot 2, so the chain begins after that slot: 5 is
    // bypassed, which leaves 6. Slot 2 therefore does not see key 61 as down, while slot 6 does.
    made->scriptSlot = 2;
    engine->NoteOn(made);
    EXPECT_EQ(log.slots, (std::vector<int>{6}));
    EXPECT_FALSE(program->GetScriptParser(2)->IsKeyDown(61));
    EXPECT_TRUE(program->GetScriptParser(6)->IsKeyDown(61));
}

TEST_F(NoteCallbackTest, CallbacksDecideTheNoteAndStillRunForNotesOutsideTheKeyRange)
{
    const int low = addZone(0, 30, 40);
    addZone(1, 60, 64);
    installScripts({1, 3});
    // The instrument's range of 30 to 50 shuts out the second zone at 60 to 64. Key 62 would fit
    // that zone, so a silent note here is the work of the instrument's range.
    program->lowKey = 30;
    program->highKey = 50;

    BNoteEvent* outside = noteEvent(62, 100);
    engine->NoteOn(outside);
    EXPECT_EQ(log.slots, (std::vector<int>{1, 3}));
    EXPECT_EQ(outside->voiceCount, 0);

    // A callback that moves the note plays it where it moved.
    log.slots.clear();
    // The note comes in at 62, outside the range, and leaves the callbacks at 35, inside it. It
    // can only play if the range and the zones are checked after the callbacks have run.
    log.changeKeyTo = 35;
    BNoteEvent* moved = noteEvent(62, 100);
    engine->NoteOn(moved);
    EXPECT_EQ(zonesOf(moved), std::vector<int>{low});

    // An ignore mark ends the chain and the dispatch.
    log.slots.clear();
    log.changeKeyTo = -1;
    // Slot 1 marks the note, so slot 3 must not be called. Key 35 lies in the low zone and would
    // play without the mark.
    log.ignoreInSlot = 1;
    BNoteEvent* ignored = noteEvent(35, 100);
    engine->NoteOn(ignored);
    EXPECT_EQ(log.slots, std::vector<int>{1});
    EXPECT_EQ(ignored->voiceCount, 0);
}

// ---- what a voice is given ---------------------------------------------------------------------

TEST_F(NoteDispatchTest, CrossfadesScaleTheVoiceVolume)
{
    // Keys 60 to 64 and velocities 20 to 100 are the edges from which the fades below are
    // measured.
    const int z = addZone(0, 60, 64, 20, 100);
    BZone* zone = program->GetZone(z);
    zone->zoneVolume = 0.5f;
    struct Case {
        int lowKeyFade, highKeyFade, lowVelFade, highVelFade;
        int key, velocity;
        float gain;
    };
    // A fade of n steps gives (distance from the edge + 1) / (n + 1), up to 1, so the edge itself
    // is quiet but not silent. With a low key fade of 4, key 61 gives (61 - 60 + 1) / 5 = 2/5 and
    // key 64 reaches 5/5. Velocity 24 with a fade of 9 gives (24 - 20 + 1) / 10. Fades on both
    // sides multiply: key 63 gives 4/5 from below and 2/3 from above.
    const Case cases[] = {
        {4, 0, 0, 0, 61, 80, 2.0f / 5.0f}, {4, 0, 0, 0, 60, 80, 1.0f / 5.0f}, {4, 0, 0, 0, 64, 80, 1.0f},
        {0, 2, 0, 0, 64, 80, 1.0f / 3.0f}, {0, 0, 9, 0, 62, 24, 5.0f / 10.0f}, {0, 0, 0, 10, 62, 100, 1.0f / 11.0f},
        {4, 2, 0, 0, 63, 80, 4.0f / 5.0f * 2.0f / 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << "/" << c.velocity);
        zone->fadeLowKey = static_cast<std::int16_t>(c.lowKeyFade);
        zone->fadeHighKey = static_cast<std::int16_t>(c.highKeyFade);
        zone->fadeLowVelo = static_cast<std::int16_t>(c.lowVelFade);
        zone->fadeHighVelo = static_cast<std::int16_t>(c.highVelFade);
        BNoteEvent* e = noteEvent(c.key, c.velocity);
        e->volume = 0.5f;
        engine->NoteOn(e);
        ASSERT_NE(e->firstVoice, nullptr);
        EXPECT_FLOAT_EQ(e->firstVoice->crossfadeGain, c.gain);
        // The two halves are the event's volume and the zone's. In the first row that makes 0.4 *
        // 0.5 * 0.5 = 0.1, while crossfadeGain keeps the 0.4 alone.
        EXPECT_FLOAT_EQ(e->firstVoice->volume, c.gain * 0.5f * 0.5f);
        clearVoices();
    }
}

TEST_F(NoteDispatchTest, PanTunePitchAndFadesFromZoneGroupAndEvent)
{
    const int z = addZone(0, 60, 72);
    BZone* zone = program->GetZone(z);
    zone->zonePan = 0.75f;
    zone->zoneTune = 1.5f;
    program->GetGroup(0)->tune = 2.0f;
    program->tune = 0.5f;
    // The sample runs at 44100 Hz, so halving the engine's rate doubles the step through it. That
    // is one of the factors of 2 in the expected pitch.
    engine->sampleRate = 22050.0f;

    BNoteEvent* e = noteEvent(72, 100);
    e->pan = 0.5f;
    e->tune = 1.25f;
    // A negative fadeOut asks for a fade-in. Its length of 0.25 arrives in the voice as 1.0.
    e->fadeOut = -0.25f;
    engine->NoteOn(e);
    const BVoice* v = e->firstVoice;
    ASSERT_NE(v, nullptr);
    // The zone's 0.75 and the event's 0.5 add up to 1.25, which is held at the limit of 1.0.
    EXPECT_FLOAT_EQ(v->pan, 1.0f);
    // The event's tuning stays in a factor of its own and does not enter pitchFactor, whose
    // expected value below leaves 1.25 out.
    EXPECT_FLOAT_EQ(v->tuneFactor, 1.25f);
    // An octave above the root, a sample at twice the engine's rate, tunes 2 x 0.5 x 1.5.
    EXPECT_FLOAT_EQ(v->pitchFactor, 2.0f * 2.0f * 1.5f);
    EXPECT_EQ(v->state, BVoice::kFadingIn);
    EXPECT_FLOAT_EQ(v->fadeMs, 1.0f);

    BNoteEvent* fading = noteEvent(60, 100);
    // A positive fadeOut makes the voice fade out from its start over that many milliseconds, and
    // the event's flag is passed on as the voice's endAfterFade.
    fading->fadeOut = 30.0f;
    fading->flags |= BNoteEvent::kEndVoicesAfterFade;
    engine->NoteOn(fading);
    ASSERT_NE(fading->firstVoice, nullptr);
    EXPECT_EQ(fading->firstVoice->state, BVoice::kFadingOut);
    EXPECT_FLOAT_EQ(fading->firstVoice->fadeMs, 30.0f);
    EXPECT_TRUE(fading->firstVoice->endAfterFade);
}

TEST_F(NoteDispatchTest, SampleStartOffsetMovesTheStartForThatVoiceOnly)
{
    const int z = addZone(0, 60, 64);
    BZone* zone = program->GetZone(z);
    BGroup* group = program->GetGroup(0);
    struct Case {
        const char* name;
        int mode;
        int modRange;
        bool reverse;
        int start, end; // the voice's points
    };
    // The offset is 0.010 s * 44100 = 441 frames. In mode 4 it is used only when it is below the
    // zone's start range: 442 lets it through, 441 drops it and the voice starts at 0. Played in
    // reverse, the start stays and the end moves back by 441 instead.
    const Case cases[] = {
        {"forward", 0, -1, false, 441, 0},
        {"start range above the offset", 4, 442, false, 441, 0},
        {"start range below the offset", 4, 441, false, 0, 0},
        {"reverse lowers the end", 0, -1, true, 0, -441},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        group->srcMode.mode = c.mode;
        group->reverse = c.reverse;
        // The mode, the direction and the range are set in every row, so nothing carries over from
        // the row before.
        zone->SetSampleStartModRange(c.modRange);
        BNoteEvent* e = noteEvent(62, 100);
        e->sampleOffset = 10000; // 10 ms at 44100 Hz
        engine->NoteOn(e);
        ASSERT_NE(e->firstVoice, nullptr);
        EXPECT_EQ(e->firstVoice->startPoint, c.start);
        EXPECT_EQ(e->firstVoice->endPoint, c.end);
        EXPECT_EQ(e->firstVoice->playDirection, c.reverse ? -1 : 1);
        // In reverse the end is -441 and the position 441: the position counts the distance
        // already skipped, whichever way the voice plays.
        EXPECT_DOUBLE_EQ(e->firstVoice->playbackPosition.AsDouble(), c.reverse ? -c.end : c.start);
        // The zone's own points must not move, or the offset would also reach later notes of the
        // zone.
        EXPECT_EQ(zone->sampleStart, 0);
        EXPECT_EQ(zone->sampleEnd, 0);
        clearVoices();
    }
}

TEST_F(NoteDispatchTest, ScriptNoteWithoutVelocityTakesTheZonesAndItsParentsForModulation)
{
    const int z = addZone(0, 60, 64, 40, 100);
    BContMod* velocityMod = addExtMod(0, 0, BExternalModSource::velocity);
    BContMod* keyMod = addExtMod(0, 1, BExternalModSource::keyPosition);

    BNoteEvent* parent = noteEvent(62, 90);
    engine->NoteOn(parent);
    ASSERT_NE(parent->firstVoice, nullptr);
    // A note with its own velocity drives the modulator with it, here 90 / 127. The child below
    // has to arrive at the same number through its parent.
    EXPECT_FLOAT_EQ(copiedValue(parent->firstVoice, 0), 90.0f / 127.0f);

    BNoteEvent* child = noteEvent(-1, -1);
    child->scriptSlot = 0;
    // The parent is found by its event id, and only while it is still marked as sounding.
    child->parentId = parent->eventId;
    engine->NoteOn(child);
    // A note-less event plays each zone once, at the root key inside the zone's keys.
    EXPECT_EQ(zonesOf(child), std::vector<int>{z});
    const BVoice* v = child->firstVoice;
    // The voice takes the top of the zone's velocity range, 100, while the modulators use the
    // parent's 90 and its key 62. Voice and modulation values therefore differ on purpose within
    // one note.
    EXPECT_EQ(v->velocity, 100);
    EXPECT_EQ(v->note, 60);
    EXPECT_FLOAT_EQ(copiedValue(v, 0), 90.0f / 127.0f);
    EXPECT_FLOAT_EQ(copiedValue(v, 1), (62.0f - 60.0f) / 12.0f);
    // The values taken from the zone and the parent go to the voice only; the event keeps its -1,
    // so each further zone can work out its own.
    EXPECT_EQ(child->note, -1);
    EXPECT_EQ(child->velocity, -1);
    // The copies are the voice's own: the templates hold the last note's values.
    EXPECT_NE(static_cast<const void*>(v->objects[BGroup::kNumIntMods]), static_cast<const void*>(velocityMod));
    EXPECT_FLOAT_EQ(keyMod->value, 2.0f / 12.0f);

    // Without a sounding parent the zone's own values drive the modulators.
    parent->flags &= static_cast<std::uint8_t>(~BNoteEvent::kSounding);
    BNoteEvent* orphan = noteEvent(-1, -1);
    orphan->scriptSlot = 0;
    orphan->parentId = parent->eventId;
    engine->NoteOn(orphan);
    ASSERT_NE(orphan->firstVoice, nullptr);
    EXPECT_FLOAT_EQ(copiedValue(orphan->firstVoice, 0), 100.0f / 127.0f);
    // The zone's key of 60 is the centre of the key position source, so it gives (60 - 60) / 12 =
    // 0.
    EXPECT_FLOAT_EQ(copiedValue(orphan->firstVoice, 1), 0.0f);
}

// The zone set that keeps a zone from playing twice for one event was cleared only for note-less
// events, so a second velocity-less note on a key found its zone still taken and stayed silent.
TEST_F(NoteDispatchTest, EveryVelocityLessNotePlaysItsZone)
{
    const int z = addZone(0, 60, 64, 40, 100);
    // The first round alone would prove little, since no zone has been taken yet. The later rounds
    // show that what one event took is free again for the next.
    for (int round = 0; round < 3; ++round) {
        // The event has a key but no velocity, so it follows the route of a normal key and still
        // takes its velocity from the zone.
        BNoteEvent* e = noteEvent(62, -1);
        e->scriptSlot = 0;
        engine->NoteOn(e);
        EXPECT_EQ(zonesOf(e), std::vector<int>{z}) << round;
        ASSERT_NE(e->firstVoice, nullptr);
        EXPECT_EQ(e->firstVoice->velocity, 100);
    }
}

// The random sources once built the unipolar value from the exponent of 2.0, which gives [0, 2).
TEST(RandomModulationSources, UnipolarStaysInZeroToOneAndBipolarInMinusOneToOne)
{
    std::uint32_t seed = 1;
    // Each low starts at or above the top of its range and each high at the bottom, so the drawn
    // values replace them.
    float uniLow = 1.0f, uniHigh = 0.0f, biLow = 1.0f, biHigh = -1.0f;
    for (int i = 0; i < 200000; ++i) {
        seed = BEngine::NextRandomSeed(seed);
        const float u = BEngine::RandomUnipolar(seed);
        const float b = BEngine::RandomBipolar(seed);
        ASSERT_GE(u, 0.0f) << seed;
        ASSERT_LT(u, 1.0f) << seed;
        ASSERT_GE(b, -1.0f) << seed;
        ASSERT_LT(b, 1.0f) << seed;
        uniLow = std::min(uniLow, u);
        uniHigh = std::max(uniHigh, u);
        biLow = std::min(biLow, b);
        biHigh = std::max(biHigh, b);
    }
    // The whole range is reached, not a part of it.
    EXPECT_LT(uniLow, 0.001f);
    // With 200000 draws the average gap between unipolar values is 0.000005, so a margin of 0.001
    // is wide enough for a sound generator. The bipolar range is twice as wide and gets twice the
    // margin.
    EXPECT_GT(uniHigh, 0.999f);
    EXPECT_LT(biLow, -0.998f);
    EXPECT_GT(biHigh, 0.998f);
    // Seed 0 gives exactly the lower bounds, which belong to the ranges. A seed with all bits set
    // gives the largest unipolar value, one step of 2^-23 below 1, so the upper bound stays out.
    EXPECT_EQ(BEngine::RandomUnipolar(0), 0.0f);
    EXPECT_EQ(BEngine::RandomBipolar(0), -1.0f);
    EXPECT_EQ(BEngine::RandomUnipolar(0xFFFFFFFFu), 1.0f - 0x1p-23f);
}

TEST_F(NoteDispatchTest, RandomSourcesAdvanceTheEngineSeedPerVoice)
{
    addZone(0, 60, 64);
    addExtMod(0, 0, BExternalModSource::randomUnipolar);
    addExtMod(0, 1, BExternalModSource::randomBipolar);
    // Besides an ordinary seed, the list holds zero, the smallest step above it, a full set of the
    // low 23 bits and a full word.
    for (std::uint32_t start : {0u, 1u, 0x7FFFFFu, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        engine->randomSeed = start;
        BNoteEvent* e = noteEvent(62, 100);
        engine->NoteOn(e);
        ASSERT_NE(e->firstVoice, nullptr);
        // Each random source moves the seed on once before using it, in slot order: the unipolar
        // one in slot 0 gets the first new seed, the bipolar one in slot 1 the second. One voice
        // therefore moves the engine's seed by two steps, and a change in the slot order would
        // change the values.
        const std::uint32_t first = BEngine::NextRandomSeed(start);
        const std::uint32_t second = BEngine::NextRandomSeed(first);
        EXPECT_EQ(engine->randomSeed, second);
        EXPECT_FLOAT_EQ(copiedValue(e->firstVoice, 0), BEngine::RandomUnipolar(first));
        EXPECT_FLOAT_EQ(copiedValue(e->firstVoice, 1), BEngine::RandomBipolar(second));
        clearVoices();
    }
}

TEST_F(NoteDispatchTest, DispatchTakesNothingButPoolMemoryOnTheAudioThread)
{
    addZone(0, 60, 64);
    addZone(1, 60, 64);
    addExtMod(0, 0, BExternalModSource::velocity);
    addExtMod(1, 2, BExternalModSource::randomBipolar);
    std::vector<BNoteEvent*> events;
    // The events are made and collected before the real-time scope opens, because filling the
    // vector takes heap memory. The last one has neither key nor velocity, to cover the note-less
    // route as well.
    for (int key : {60, 62, 64, -1})
        events.push_back(noteEvent(key, key < 0 ? -1 : 90));
    events.back()->scriptSlot = 0;
    {
        // Only the NoteOn calls run within the scope; the checks wait until it has closed.
        platform::RealtimeScope realtime;
        for (BNoteEvent* e : events)
            engine->NoteOn(e);
    }
    for (const BNoteEvent* e : events)
        EXPECT_EQ(e->voiceCount, 2);
    // Four events with one zone in each of the two groups make 4 * 2 = 8 voices.
    EXPECT_EQ(engine->voices.Count(), 8);
}

// ---- failures -----------------------------------------------------------------------------------

TEST_F(NoteDispatchTest, FullPoolStartsNothingAndTheNoteStaysSounding)
{
    addZone(0, 60, 64);
    // The voices are inserted straight into the pool and linked to no program or event, so the
    // program's and the engine's counts are still 0 when the note arrives.
    while (!engine->voices.IsFull())
        ASSERT_NE(engine->voices.Insert(nullptr), nullptr);
    const int queued = engine->noteEvents.Count();
    BNoteEvent* e = noteEvent(62, 100);
    engine->NoteOn(e);
    EXPECT_EQ(e->voiceCount, 0);
    EXPECT_EQ(e->firstVoice, nullptr);
    EXPECT_NE(e->flags & BNoteEvent::kSounding, 0);
    // The event remains in the list although it has no voice, and it still counts as sounding, so
    // a failed start must not be taken as the end of the note.
    EXPECT_EQ(engine->noteEvents.Count(), queued + 1);
    EXPECT_EQ(program->numVoices, 0);
    EXPECT_EQ(engine->numPlayingVoices, 0);
}

TEST_F(NoteDispatchTest, AFailedStartLeavesNothingLinkedOrCounted)
{
    // The "BGLoading" thread would take the request; held off, the stack stays as the voice left it.
    struct LoaderHeldOff {
        // The destructor starts the loader again even when an assertion leaves the test early.
        // Being declared before the sample, this object is destroyed after it, so the loader is
        // back only once the sample is gone.
        LoaderHeldOff() { BBackgroundLoader::stop(); }
        ~LoaderHeldOff() { BBackgroundLoader::init(); }
    } heldOff;
    auto unloaded = makeSample(false);
    // The three zones share the same keys and differ in how the start ends: one plays, one has a
    // sample without its audio, and one is marked as not playable and sits alone in group 1.
    const int playable = addZone(0, 60, 64);
    const int waiting = addZone(0, 60, 64, 1, 127, unloaded.get());
    const int barred = addZone(1, 60, 64);
    program->GetZone(barred)->notPlayable = true;

    // The second round shows that a failed start can be repeated without adding to any list or
    // count. Each round adds one playing voice, hence the 2 in the checks below.
    for (int round = 0; round < 2; ++round) {
        BNoteEvent* e = noteEvent(62, 100);
        engine->NoteOn(e);
        EXPECT_EQ(zonesOf(e), std::vector<int>{playable});
        engine->noteEvents.Remove(e);
    }
    EXPECT_EQ(engine->voices.Count(), 2);
    EXPECT_EQ(program->numVoices, 2);
    EXPECT_EQ(program->GetGroup(0)->numVoices, 2);
    EXPECT_EQ(program->GetGroup(1)->numVoices, 0);
    EXPECT_EQ(program->GetGroup(1)->firstVoice, nullptr);
    EXPECT_EQ(engine->numPlayingVoices, 2);
    EXPECT_EQ(container->activeVoices, 2);
    for (const BVoice* v = program->firstVoice; v != nullptr; v = v->programNext)
        EXPECT_EQ(v->zoneIdx, playable);

    // The missing audio is asked for once, and the slot shows that it touched it.
    EXPECT_EQ(container->midiActivity, 2);
    EXPECT_EQ(engine->purgedSampleTouches.load(), 2u);
    // Both rounds raise the sample's request count, but the sample is on the loader's stack only
    // once: the first pop returns it and the second finds nothing.
    EXPECT_EQ(unloaded->loadRequestCount.load(), 2);
    EXPECT_EQ(BBackgroundLoader::PopSampleRequest(), unloaded.get());
    EXPECT_EQ(BBackgroundLoader::PopSampleRequest(), nullptr);
    EXPECT_TRUE(program->GetZone(waiting)->touched);
    // The sample belongs to this test and is destroyed at its end, so the zone has to let go of it
    // first.
    program->GetZone(waiting)->SetSampleRef(nullptr);
}

TEST_F(NoteDispatchTest, NoteOffDoneNoteWithoutZonesShowsReleasedAtOnce)
{
    addZone(0, 60, 64);
    BNoteEvent* e = noteEvent(70, 100);
    // The note-off has already been handled when the note is dispatched. With no zone on key 70
    // there is no voice left to end the note later, so the dispatch itself clears the sounding
    // flag and shows the key as released.
    e->flags |= BNoteEvent::kNoteOffDone;
    engine->NoteOn(e);
    EXPECT_EQ(e->flags & BNoteEvent::kSounding, 0);
    EXPECT_EQ(engine->playedKeyState[70].released, 1);

    // Key 71 has no zone either, but its note-off is still to come, so the note goes on counting
    // as sounding.
    BNoteEvent* held = noteEvent(71, 100);
    engine->NoteOn(held);
    EXPECT_NE(held->flags & BNoteEvent::kSounding, 0);
    EXPECT_EQ(engine->playedKeyState[71].released, 0);
}

// ---- templates -----------------------------------------------------------------------------------

TEST_F(NoteDispatchTest, TemplateCopiesAreAlignedAndTheBlockIsReusedWhileTheTemplatesStay)
{
    BGroup* group = program->GetGroup(0);
    BContMod* first = addExtMod(0, 0, BExternalModSource::constant);
    addExtMod(0, 3, BExternalModSource::constant);
    first->value = 0.3f;
    // A voice outside the pool is enough here, because the copying is called directly and no note
    // is involved.
    BVoice voice;
    ASSERT_TRUE(group->UpdateVoiceFromTemplates(&voice));
    ASSERT_NE(voice.objectBlock, nullptr);
    // Voices take their objects from the engine's voice-object pool, never from the heap.
    ASSERT_NE(engine->GetVoiceObjectPool(), nullptr);
    EXPECT_EQ(voice.objectPool, engine->GetVoiceObjectPool());
    const void* block = voice.objectBlock;
    for (int slot : {0, 3}) {
        const BSoundObj* copy = voice.objects[BGroup::kNumIntMods + slot];
        ASSERT_NE(copy, nullptr);
        // Checking two slots matters: the first copy could be aligned just because the block is,
        // while the second shows that the places inside the block are aligned too.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy) % 64, 0u);
    }
    EXPECT_FLOAT_EQ(copiedValue(&voice, 0), 0.3f);

    // Same templates: the block stays and the copies start from the templates again.
    first->value = 0.6f;
    {
        platform::RealtimeScope realtime;
        ASSERT_TRUE(group->UpdateVoiceFromTemplates(&voice));
    }
    // The same address shows that the block was reused, and the new value 0.6 shows that its
    // contents were nevertheless copied afresh.
    EXPECT_EQ(voice.objectBlock, block);
    EXPECT_FLOAT_EQ(copiedValue(&voice, 0), 0.6f);

    // A rebuilt template is copied into a new block.
    addExtMod(0, 3, BExternalModSource::constant);
    ASSERT_TRUE(group->UpdateVoiceFromTemplates(&voice));
    EXPECT_NE(voice.objects[BGroup::kNumIntMods + 3], nullptr);
    // The voice remembers which template object each copy came from. That record must follow the
    // rebuilt template, since it is what tells the next update whether the block still fits.
    EXPECT_EQ(voice.templates[BGroup::kNumIntMods + 3], group->modTemplates[BGroup::kNumIntMods + 3].object);

    // No templates: the block goes.
    for (auto& t : group->modTemplates)
        t.Clear();
    // Having nothing to copy counts as success. The block is given up and the object pointers are
    // cleared with it, as they pointed into it.
    ASSERT_TRUE(group->UpdateVoiceFromTemplates(&voice));
    EXPECT_EQ(voice.objectBlock, nullptr);
    EXPECT_EQ(voice.objects[BGroup::kNumIntMods], nullptr);
}

// A new voice-object pool (the objects of a group grew) takes the playing voices' copies along;
// nothing keeps pointing into the pool that goes.
TEST_F(NoteDispatchTest, PlayingVoicesKeepTheirCopiesWhenTheVoiceObjectPoolIsReplaced)
{
    addZone(0, 60, 64);
    addExtMod(0, 2, BExternalModSource::constant);
    BNoteEvent* e = noteEvent(62, 100);
    engine->NoteOn(e);
    ASSERT_NE(e->firstVoice, nullptr);
    BVoice* voice = e->firstVoice;
    ASSERT_NE(voice->objectBlock, nullptr);
    const BPoolMem* before = engine->GetVoiceObjectPool();
    const float value = copiedValue(voice, 2);
    // The value now differs from the template's, so the check after the move can tell a copy that
    // was carried over from one made again from the template.
    static_cast<BContMod*>(voice->objects[BGroup::kNumIntMods + 2])->value = value + 0.25f; // the voice's own state

    // The size is forced up by hand so that the pool has to be replaced; the call below applies
    // it.
    program->GetGroup(0)->sizeSoundObjects = 200000;
    engine->GroupObjSizeChanging();
    // The old address is only compared, never read through, since its pool may be gone by now.
    ASSERT_NE(engine->GetVoiceObjectPool(), before);
    EXPECT_EQ(voice->objectPool, engine->GetVoiceObjectPool());
    const auto* block = static_cast<const unsigned char*>(voice->objectBlock);
    const auto* copy = reinterpret_cast<const unsigned char*>(voice->objects[BGroup::kNumIntMods + 2]);
    // The object pointer must have moved along with the block. One left at its old address would
    // fall outside the new block's bounds.
    EXPECT_TRUE(copy >= block && copy < block + voice->objectBlockSize);
    EXPECT_FLOAT_EQ(copiedValue(voice, 2), value + 0.25f);
    program->GetGroup(0)->sizeSoundObjects = 0;
    engine->GroupObjSizeChanging();
}

// ---- what an event reaches -------------------------------------------------------------------------

TEST_F(NoteDispatchTest, GroupsAffectedAscendingWithoutRepeats)
{
    BGroup* third = program->GetGroup(program->AddGroup(-1, nullptr, false));
    ASSERT_NE(third, nullptr);
    // The zones are added out of group order, and group 0 gets two that overlap at keys 62 to 64,
    // so neither the ascending order nor the single entry can come from the way they were added.
    addZone(2, 60, 64);
    addZone(0, 60, 64, 1, 50);
    addZone(0, 62, 70);
    addZone(1, 40, 50);
    third->midiChannel = 4;
    struct Case {
        int channel, note, velocity, target;
        std::vector<int> groups;
    };
    // Group 2 is set to channel 4, which is event channel 3, so channel 0 leaves it out. At
    // velocity 30 both zones of group 0 match key 62, yet the group is listed once. A target of -1
    // means any group, and a note of -1 reaches every group that listens on the channel.
    const Case cases[] = {
        {0, 62, 100, -1, {0}},    {3, 62, 100, -1, {0, 2}}, {3, 62, 30, -1, {0, 2}}, {3, 62, 30, 2, {2}},
        {3, -1, -1, -1, {0, 1, 2}}, {0, 90, 100, -1, {}},
    };
    // The call writes through a bare pointer, so there must be room for every group of the
    // program.
    std::vector<int> out(static_cast<std::size_t>(program->GetNumGroups()));
    for (const Case& c : cases) {
        int count = -1;
        engine->GetGroupsAffected(0, c.channel, c.note, c.velocity, c.target, count, out.data());
        EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + count), c.groups)
            << c.channel << " " << c.note << " " << c.velocity << " " << c.target;
    }
}

TEST_F(NoteDispatchTest, SlotsAffectedByChannelSettingOrGroupChannels)
{
    // A program number is the slot times 128, so these calls fill slots 2 and 5.
    ASSERT_EQ(bank->NewProgram(2 * 128), BBank::Result::ok);
    ASSERT_EQ(bank->NewProgram(5 * 128), BBank::Result::ok);
    bank->midiChannels[0] = 0;
    bank->midiChannels[2] = 3;
    bank->midiChannels[5] = 9;
    std::uint64_t bit = 0;
    ASSERT_TRUE(BEngine::MIDIChannelBit(6, bit));
    // The program in slot 5 takes event channel 6 through its own mask, besides channel 8, which
    // comes from the slot's setting of 9.
    engine->GetProgram(5 * 128)->midiChannelMask = bit;
    struct Case {
        int channel;
        std::vector<int> slots;
    };
    // Slot 0 listens on all channels and is in every row. Slot 2 joins on channel 2, its setting
    // being 3, and slot 5 on channel 6 by the mask and on 8 by its setting.
    const Case cases[] = {{0, {0}}, {2, {0, 2}}, {6, {0, 5}}, {8, {0, 5}}};
    int slots[BEngine::kNumSlots];
    for (const Case& c : cases) {
        int count = -1;
        engine->GetSlotsAffected(c.channel, count, slots);
        EXPECT_EQ(std::vector<int>(slots, slots + count), c.slots) << c.channel;
    }
}

TEST_F(NoteDispatchTest, InsertToListPushesAtTheHead)
{
    BNoteEvent* a = noteEvent(60, 100);
    BNoteEvent* b = noteEvent(61, 100);
    program->insertToList(a);
    program->insertToList(b);
    EXPECT_EQ(program->heldNotesHead, b);
    EXPECT_EQ(b->programNext, a);
    EXPECT_EQ(a->programPrev, b);
    EXPECT_EQ(program->numHeldNotes, 2);
    // The events were linked by hand and not by a note, so the list is emptied again before the
    // tear-down.
    program->heldNotesHead = nullptr;
    program->numHeldNotes = 0;
}

} // namespace
