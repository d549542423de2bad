// Voice limits, stealing and release: which voice a limit takes away and how it goes, what a
// note-off does to a note's voices and scripts, how an ended voice leaves every count, the
// preview voice and the fade-out of voices whose samples are purged.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/EngineCore/BReleaseEvent.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Machine/TM3ResourceManager.h"
#include "gp/Message.h"

#include "../AudioSide.h"
#include "../AudioThreadRunner.h"
#include "../ZonedInstrumentFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Both status bytes have a zero channel nibble, so the messages go out on the first MIDI channel.
constexpr int kNoteOn = 0x90;
constexpr int kNoteOff = 0x80;

// The zoned instrument with a pool of 64 voices and no zones yet.
class VoiceLimitsTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    // The base set-up has to come first, because it creates the engine the next lines use. The
    // pool of 64 stays above every voice count reached here, the largest being 34 in the
    // instrument limit case, so a kill comes from the limit under test and not from a full pool.
    void SetUpInstrument() override
    {
        ZonedInstrumentEngineTest::SetUpInstrument();
        container = engine->GetContainer(0);
        engine->maxNumVoices = 64;
        engine->MaxNumVoicesChanged();
    }
    // The parsers are taken out before the base class tears the engine down, since they were built
    // with a pointer to that engine and may hold this fixture as their callback context.
    void TearDownInstrument() override
    {
        for (int s = 0; s < BProgram::kNumScriptSlots; ++s)
            program->SetScriptParser(s, nullptr);
        ZonedInstrumentEngineTest::TearDownInstrument();
    }

    // One host block: the messages at their frames, then one sub-block of 64 frames.
    struct Message {
        int status;
        int data1;
        int data2;
        int frame;
    };
    // Runs the events of a block but renders no audio. A fade therefore makes no progress and a
    // release request stays pending, so a test can inspect both until it stops the voice itself.
    // An empty list still runs one sub-block. Frames have to lie in 0..63 to fall inside it.
    void HostBlock(const std::vector<Message>& messages)
    {
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const Message& m = messages[i];
            // Times count 1024 steps per frame, and the message's index is added so that messages
            // on the same frame keep distinct, rising times. The second message at frame 12 gets
            // 12 * 1024 + 1 = 12289.
            engine->ReceiveMIDI(m.status, m.data1, m.data2, 0, std::int64_t{m.frame} * 1024 + static_cast<int>(i), -1, -1);
        }
        // The messages are committed before the audio side runs. There the MIDI input is handled
        // ahead of the events, so a note sent with this call has its voices when the call returns.
        engine->CommitReceivedMIDI(-1, -1);
        audioSide([&] {
            engine->RunMIDIInEvents(64);
            engine->RunEvents(64);
        });
    }
    // Each call is a block of its own, so notes played one after another enter the pool in that
    // order.
    void Play(int key, int velocity = 100, int frame = 0) { HostBlock({{kNoteOn, key, velocity, frame}}); }
    // The voices in the pool, oldest first.
    std::vector<BVoice*> Voices() const
    {
        // The pointers are copied out, so a caller may stop voices while walking the result, which
        // would break a walk along the chain itself. A pointer is of use only until its voice is
        // stopped.
        std::vector<BVoice*> out;
        for (BVoice* v = engine->voices.First(); v != nullptr; v = BDoubleChainedArray<BVoice>::Next(v))
            out.push_back(v);
        return out;
    }
    // Returns the oldest voice when several play the same key, and null when there is none.
    BVoice* VoiceOn(int key) const
    {
        for (BVoice* v : Voices())
            if (v->note == key)
                return v;
        return nullptr;
    }
    // Both conditions are needed: the fading state alone does not say that the voice ends when the
    // fade is over.
    static bool Killed(const BVoice* v) { return v->state == BVoice::kFadingOut && v->endAfterFade; }
    // The notes come in pool order, not in the order of the kills. If 30 is killed first and the
    // older 70 second, the result is {70, 30}.
    std::vector<int> KilledNotes() const
    {
        std::vector<int> notes;
        for (const BVoice* v : Voices())
            if (Killed(v))
                notes.push_back(v->note);
        return notes;
    }
    // Ends the voices at once, without a fade, so that the next case of a table starts with an
    // empty pool. Note events of keys still held can outlive their voices.
    void StopAll()
    {
        const std::vector<BVoice*> all = Voices();
        audioSide([&] {
            for (BVoice* v : all)
                engine->StopVoice(v);
        });
    }

    BProgramContainer* container = nullptr;
};

// ---- which voice a limit takes -------------------------------------------------------------------

TEST_F(VoiceLimitsTest, EachLimitTakesTheOldestVoiceOnceItIsExceeded)
{
    // One zone over the whole keyboard gives one voice per note, so the number of notes equals the
    // number of voices.
    addZone(0, 0, 127);
    struct Case {
        const char* name;
        int instrumentMax;
        int voiceGroupMax; // group 0 in voice group 0; -1 no voice group
        int multiMax;
        int bankMax; // the slot as an instrument bank, whose own record replaces the instrument's; -1 single
        // The first count that exceeds the limit, so limit plus one: 33 notes for a limit of 32.
        int notes;
    };
    // In each case the limits that are not under test stay clear of the number of notes. The bank
    // case sets the instrument's own limit to 2 on purpose: if that still applied, the third note
    // would already take a voice, yet four notes must play untouched.
    const Case cases[] = {
        {"instrument limit 32", 32, -1, 1000000, -1, 33},
        {"voice group maximum 1 (the default)", 32, 1, 1000000, -1, 2},
        {"voice group maximum 3", 32, 3, 1000000, -1, 4},
        {"multi limit 5", 32, -1, 5, -1, 6},
        {"instrument-bank limit 4", 2, -1, 1000000, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container->kind = c.bankMax >= 0 ? BProgramContainer::kBank : BProgramContainer::kSingle;
        container->voiceLimit.maxNumVoices = c.bankMax >= 0 ? c.bankMax : 64;
        // Record 0 of voiceLimits belongs to the instrument itself, and voice group g uses record
        // g + 1. Voice group 0 is therefore set through record 1 below. A case without a voice
        // group still writes 1 there, which has no effect because no group refers to the record.
        program->voiceLimits[0].maxNumVoices = c.instrumentMax;
        program->GetGroup(0)->voiceGroup = c.voiceGroupMax >= 0 ? 0 : -1;
        program->voiceLimits[1].maxNumVoices = std::max(c.voiceGroupMax, 1);
        bank->voiceLimit.maxNumVoices = c.multiMax;
        // Fills up to the limit exactly. For a voice group maximum of 3 these are the notes 40, 41
        // and 42, and 43 is the one that exceeds it.
        for (int n = 0; n < c.notes - 1; ++n)
            Play(40 + n);
        EXPECT_TRUE(KilledNotes().empty()) << "at the limit nothing is taken";
        Play(40 + c.notes - 1);
        EXPECT_EQ(KilledNotes(), std::vector<int>{40});
        const BVoice* victim = VoiceOn(40);
        EXPECT_FLOAT_EQ(victim->fadeMs, 10.0f);
        // A voice taken by a limit also marks its key as released for the key display. A choke by
        // an exclusion group does not do this.
        EXPECT_EQ(engine->playedKeyState[40].released, 1);
        EXPECT_EQ(VoiceOn(40 + c.notes - 1)->state, BVoice::kPlaying);
        // The faded voice still counts until it ends: the next note takes the next oldest.
        Play(40 + c.notes);
        EXPECT_EQ(KilledNotes(), (std::vector<int>{40, 41}));
        StopAll();
    }
    // The last case leaves the slot set up as a bank, so it is turned back before the instrument
    // is torn down.
    container->kind = BProgramContainer::kSingle;
}

// Ages, steal values and key states are written by hand, because no rendering takes place that
// would set them. A larger age means an older voice: with 500 the first 72 is the oldest, and with
// 100 the 48 is the newest.
TEST_F(VoiceLimitsTest, TheKillModeChoosesTheVictimAndPreferReleasedLooksAtReleasedKeysFirst)
{
    addZone(0, 0, 127);
    struct Case {
        const char* name;
        std::int16_t mode;
        bool preferReleased;
        int releasedNote; // its key no longer held; -1 none
        int expected;     // note of the victim, -1 none
    };
    // Notes in the order played, with the ages their rendering gave them and their steal values.
    const int notes[] = {60, 72, 48, 72, 55};
    const std::uint32_t ages[] = {300, 500, 100, 200, 400};
    const int stealValues[] = {1, 2, 0, 2, 1};
    // With preferReleased the released voices are searched first and the kill mode decides among
    // them. The 55 with age 400 is taken although a held 72 has age 500, and the 60 with age 300
    // is taken as newest although a held 48 has age 100. If no voice is released, the search falls
    // back to all of them.
    const Case cases[] = {
        {"oldest", BVoiceLimit::kKillOldest, false, -1, 72},
        {"newest", BVoiceLimit::kKillNewest, false, -1, 48},
        {"highest: the older of two on 72", BVoiceLimit::kKillHighest, false, -1, 72},
        {"lowest", BVoiceLimit::kKillLowest, false, -1, 48},
        {"any: the largest steal value, the older among equals", BVoiceLimit::kKillAny, false, -1, 72},
        {"oldest, prefer released takes a younger released voice", BVoiceLimit::kKillOldest, true, 55, 55},
        {"prefer released without released voices", BVoiceLimit::kKillOldest, true, -1, 72},
        {"newest among the released", BVoiceLimit::kKillNewest, true, 60, 60},
        {"a kill mode outside 0..4", 5, false, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int n : notes)
            Play(n);
        const std::vector<BVoice*> voices = Voices();
        ASSERT_EQ(voices.size(), 5u);
        // Index i fits the three arrays above because Voices() returns the pool in the order the
        // notes were played.
        for (std::size_t i = 0; i < voices.size(); ++i) {
            voices[i]->age = ages[i];
            voices[i]->voiceFlag = stealValues[i];
            // The block processing clears the key of a voice it released.
            voices[i]->keyDown = voices[i]->note != c.releasedNote;
        }
        BVoiceLimit limit;
        limit.killMode = c.mode;
        limit.preferReleased = c.preferReleased;
        // No new voice is passed, so none is exempt and all five voices are candidates.
        const bool killed = audioSide([&] { return engine->FindAndKillVoice(nullptr, limit); });
        EXPECT_EQ(killed, c.expected >= 0);
        if (c.expected >= 0) {
            ASSERT_EQ(KilledNotes(), std::vector<int>{c.expected});
            // Of the two voices on 72 the one played first (index 1) is always the one taken.
            if (c.expected == 72) {
                // Two voices play note 72, so the note alone cannot tell which one was taken. The
                // pointer is still valid, as a killed voice stays in the pool while it fades.
                EXPECT_TRUE(Killed(voices[1]));
            }
        } else {
            EXPECT_TRUE(KilledNotes().empty());
        }
        StopAll();
    }
}

TEST_F(VoiceLimitsTest, ASearchOfTheNewVoiceStaysInItsInstrumentAndItsVoiceGroup)
{
    // The split at key 64 decides the group: 30 and 31 start voices in group 0, and 70 starts one
    // in group 1.
    addZone(0, 0, 63);
    addZone(1, 64, 127);
    program->GetGroup(0)->voiceGroup = 0;
    // A maximum of 8 keeps the voice group limit quiet while the notes are played, so the kills
    // below come from the direct calls alone.
    program->voiceLimits[1].maxNumVoices = 8;
    Play(70); // group 1, no voice group, the oldest voice
    Play(30);
    Play(31);
    BVoice* newVoice = VoiceOn(31);
    BVoiceLimit oldest;
    // The third argument confines the search to the voice group of the new voice. It passes over
    // 70, which is older but in no voice group, and takes 30. The same call without it takes 70
    // next.
    audioSide([&] { engine->FindAndKillVoice(newVoice, oldest, true); });
    EXPECT_EQ(KilledNotes(), std::vector<int>{30}) << "only the voice group of the new voice";
    audioSide([&] { engine->FindAndKillVoice(newVoice, oldest); });
    EXPECT_EQ(KilledNotes(), (std::vector<int>{70, 30})) << "the whole instrument, a fading voice is no candidate";
    EXPECT_FALSE(audioSide([&] { return engine->FindAndKillVoice(newVoice, oldest, true, false, true); }))
        << "same group together with same voice group finds nothing";
    EXPECT_FALSE(audioSide([&] { return engine->FindAndKillVoice(newVoice, oldest); })) << "the new voice is never taken";
}

// Records 1 and 2 belong to voice groups 0 and 1. Both name exclusion group 3, so a new voice in
// one fades the voices of the other. Their maximum of 8 keeps the ordinary limit from taking a
// voice as well.
TEST_F(VoiceLimitsTest, AnExclusionGroupChokesTheOtherVoiceGroupsWithTheNewOnesFadeTime)
{
    const int closedHat = 42;
    const int openHat = 46;
    const int other = 50;
    addZone(0, closedHat, closedHat);
    addZone(1, openHat, openHat);
    addZone(1, other, other);
    program->GetGroup(0)->voiceGroup = 0;
    program->GetGroup(1)->voiceGroup = 1;
    for (int v : {1, 2}) {
        program->voiceLimits[v].exclusionGroup = 3;
        program->voiceLimits[v].maxNumVoices = 8;
    }
    // Set on the record of the new note's voice group only. The choked voices belong to the other
    // record, so a fade of 25 ms shows that the time comes from the voice that chokes.
    program->voiceLimits[1].msFadeTime = 25; // the closed hat's voice group

    Play(openHat);
    // This key is no hat but shares the voice group of the open hat, so it is choked too: the
    // choice goes by voice group and not by key. It does not choke the open hat itself, as both
    // are in the same voice group.
    Play(other);
    Play(openHat);
    Play(closedHat);
    std::vector<int> choked = KilledNotes();
    // Sorted because the pool order is 46, 50, 46, while the check is about which voices were
    // choked and not in what order.
    std::sort(choked.begin(), choked.end());
    EXPECT_EQ(choked, (std::vector<int>{openHat, openHat, other}));
    for (const BVoice* v : Voices())
        if (Killed(v)) {
            EXPECT_FLOAT_EQ(v->fadeMs, 25.0f);
        }
    EXPECT_EQ(VoiceOn(closedHat)->state, BVoice::kPlaying);
    EXPECT_EQ(engine->playedKeyState[openHat].released, 0) << "a choke leaves the key display alone";

    // Voices of the new voice's own voice group are not choked.
    StopAll();
    Play(closedHat);
    Play(closedHat); // the same voice group
    EXPECT_TRUE(KilledNotes().empty());
    StopAll();
}

// Both groups answer every key but only group 0 is stretched, so each note adds one voice that
// needs a slot and one that does not. The victim has to come from the first kind, since ending the
// other would free nothing.
TEST_F(VoiceLimitsTest, AnOverCommittedTimeStretchBudgetGivesUpTheOldestStretchedVoice)
{
    addZone(0, 0, 127);
    addZone(1, 0, 127);
    program->GetGroup(0)->srcMode.mode = BParSrcMode::srcTimeMachinePro;
    program->voiceLimits[0].msFadeTime = 30;
    TM3ResourceManager* stretch = program->tm3ResourceManager;
    ASSERT_NE(stretch, nullptr);
    stretch->adapt(1, 0);
    // Voices of other instruments hold all but two of the slots outside the reserve.
    for (int i = 0; i < TM3ResourceManager::kNumSlots - TM3ResourceManager::kNumReservedSlots - 2; ++i)
        stretch->voiceStarted(0);
    Play(50);
    Play(51);
    EXPECT_TRUE(KilledNotes().empty()) << "the last free slot is taken";
    Play(52);
    ASSERT_EQ(KilledNotes().size(), 1u);
    const BVoice* victim = nullptr;
    for (const BVoice* v : Voices())
        if (Killed(v))
            victim = v;
    EXPECT_EQ(victim->note, 50);
    EXPECT_EQ(victim->groupIdx, 0) << "only a stretched voice gives its slot back";
    EXPECT_FLOAT_EQ(victim->fadeMs, 30.0f);
    const int before = stretch->getNumRunningVoices(0);
    StopAll();
    // Three stretched voices return their slots, one of them the victim, which kept its slot while
    // it was fading. The voices of group 1 return none, and the ones started by hand above stay
    // counted.
    EXPECT_EQ(stretch->getNumRunningVoices(0), before - 3);
}

// A voice that has been heard would click if it were cut to zero, so a fade time of 0 is raised to
// 1 ms for it. One that has rendered nothing can start at gain 0. Both still pass through the
// fading state and end from there.
TEST_F(VoiceLimitsTest, AZeroFadeTimeSilencesAVoiceAtOnceOnlyWhenItHasRenderedNothing)
{
    addZone(0, 0, 127);
    struct Case {
        const char* name;
        std::uint32_t renderedBlocks;
        float fadeMs;
        float fadeGain;
    };
    const Case cases[] = {
        {"rendered: fades over 1 ms", 256, 1.0f, 1.0f},
        {"not rendered yet: silenced", 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Play(60);
        BVoice* v = VoiceOn(60);
        // Written by hand because HostBlock renders nothing; 0 is the state of a voice that has
        // just started.
        v->renderedBlocks = c.renderedBlocks;
        BVoiceLimit limit;
        limit.msFadeTime = 0;
        ASSERT_TRUE(audioSide([&] { return engine->FindAndKillVoice(nullptr, limit); }));
        EXPECT_TRUE(Killed(v));
        EXPECT_FLOAT_EQ(v->fadeMs, c.fadeMs);
        EXPECT_FLOAT_EQ(v->fadeGain, c.fadeGain);
        StopAll();
    }
}

// The end is already under way in this state, so KillVoice must leave both the state and
// endAfterFade as they are.
TEST_F(VoiceLimitsTest, AnEndingVoiceIsNeverFadedAgain)
{
    addZone(0, 0, 127);
    Play(60);
    BVoice* v = VoiceOn(60);
    v->state = BVoice::kEnding;
    audioSide([&] { engine->KillVoice(v, 10, true); });
    EXPECT_EQ(v->state, BVoice::kEnding);
    EXPECT_FALSE(v->endAfterFade);
    StopAll();
}

// ---- release -----------------------------------------------------------------------------------------

// A note event dispatched by hand, as script-made notes are.
class NoteReleaseTest : public VoiceLimitsTest {
protected:
    // Does by hand what the event run does for a played note: fills the event, puts it in the
    // program's list and starts its voices. The frame becomes a time with the same factor of 1024
    // as in HostBlock. A scriptSlot of -1 stands for a note from outside, and 0 or more for the
    // script slot that made it.
    BNoteEvent* Dispatch(int key, int frame, int scriptSlot = -1)
    {
        BNoteEvent* note = engine->InsertNoteEvent();
        EXPECT_NE(note, nullptr);
        note->program = 0;
        note->channel = 0;
        note->note = key;
        note->velocity = 100;
        note->time = frame * 1024;
        note->eventId = engine->NextEventId();
        note->scriptSlot = scriptSlot;
        program->insertToList(note);
        audioSide([&] { engine->NoteOn(note); });
        // NoteOn has been called directly, so the event is marked as handled before a later block
        // runs the event lists.
        note->handled = true;
        return note;
    }
    // Links the note and the release in both directions before NoteOff runs. An ignored release is
    // cut off again by NoteOff, which sets the note's releaseEvent back to null.
    BReleaseEvent* Release(BNoteEvent* note, int frame, int velocity = 64)
    {
        BReleaseEvent* r = engine->InsertReleaseEvent();
        EXPECT_NE(r, nullptr);
        r->noteEvent = note;
        r->note = note->note;
        r->time = frame * 1024;
        r->releaseVelocity = velocity;
        note->releaseEvent = r;
        audioSide([&] { engine->NoteOff(r); });
        return r;
    }
    void installScripts(std::initializer_list<int> slots)
    {
        // Empties the list but keeps its capacity of 32, so the callbacks can append on the audio
        // side without an allocation.
        releaseSlots.clear();
        for (int s : slots) {
            auto* parser = new BScriptParser(engine.get());
            parser->SetEnvironment(0, s);
            parser->SetCallbackHandler(&logCallback, this);
            // A failed ASSERT leaves this helper only, and the test that called it goes on.
            ASSERT_TRUE(program->SetScriptParser(s, parser));
        }
    }
    // A static function, since the handler is a plain function pointer; the fixture comes back
    // through the context. For a release callback the event is the note, not the release event,
    // which is why it can be marked as ignored here.
    static void logCallback(void* context, BScriptParser& parser, int callback, void* event)
    {
        auto* self = static_cast<NoteReleaseTest*>(context);
        if (callback != BScriptParser::kOnRelease)
            return;
        self->releaseSlots.push_back(parser.GetSlot());
        if (parser.GetSlot() == self->ignoreInSlot)
            static_cast<BNoteEvent*>(event)->ignoreMark = parser.GetSlot();
    }

    // Room for the callbacks of a test, so the audio side never grows it.
    std::vector<int> releaseSlots = std::vector<int>(32);
    // With -1 no slot matches, so no release is ignored.
    int ignoreInSlot = -1;
};

TEST_F(NoteReleaseTest, VoicesWithLoadedAudioGetAReleaseRequestOthersAreReleasedAtOnce)
{
    auto purged = makeSample(true);
    addZone(0, 60, 60);
    addZone(1, 60, 60, 1, 127, purged.get());
    BNoteEvent* note = Dispatch(60, 5);
    ASSERT_EQ(note->voiceCount, 2);
    // The audio is freed only after the voice has started, so the note has one voice with loaded
    // audio and one without when the release comes.
    purged->FreeAudio(); // purged while its voice plays
    Release(note, 20, 77);
    for (const BVoice* v : Voices()) {
        if (v->zone->GetSample() == sample.get()) {
            EXPECT_TRUE(v->terminationPending);
            // Counted from the start of the block, so it equals the release frame 20 and not the
            // 15 frames since the note began.
            EXPECT_EQ(v->terminationCountdown, 20);
            EXPECT_EQ(v->releaseVelocity, 77);
            EXPECT_TRUE(v->keyDown) << "the block processing releases it at its frame";
            EXPECT_EQ(v->state, BVoice::kPlaying);
        } else {
            EXPECT_FALSE(v->terminationPending);
            EXPECT_FALSE(v->keyDown);
            EXPECT_TRUE(v->released);
            EXPECT_TRUE(Killed(v));
            EXPECT_FLOAT_EQ(v->fadeMs, 10.0f);
            // Counted from the start of the voice: release frame 20 minus start frame 5 gives 15.
            EXPECT_EQ(v->fadeStartOffset, 15) << "the fade starts at the release";
            EXPECT_TRUE(v->fadeStopRequested);
        }
    }
    // The note stops counting as sounding with the release itself, although both of its voices are
    // still in the pool.
    EXPECT_EQ(note->flags & BNoteEvent::kSounding, 0);
    StopAll();
}

// The comparison includes the start frame: a release at 30 reaches voices that start at 30, while
// one at 10 does not. A target group of -1 means both groups, and group 1 leaves the voice of
// group 0 playing.
TEST_F(NoteReleaseTest, OnlyVoicesStartedByTheReleaseFrameAndOfTheTargetGroupAreReleased)
{
    addZone(0, 60, 60);
    addZone(1, 60, 60);
    struct Case {
        const char* name;
        int startFrame;
        int releaseFrame;
        int targetGroup;
        int released; // voices with a release request
    };
    const Case cases[] = {
        {"released later in the block", 10, 40, -1, 2},
        {"released at the start frame", 30, 30, -1, 2},
        {"voices starting after the release frame", 30, 10, -1, 0},
        {"only the target group", 10, 40, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BNoteEvent* note = Dispatch(60, c.startFrame);
        BReleaseEvent* r = engine->InsertReleaseEvent();
        r->noteEvent = note;
        r->time = c.releaseFrame * 1024;
        r->group = c.targetGroup;
        audioSide([&] { engine->NoteOff(r); });
        int released = 0;
        for (const BVoice* v : Voices()) {
            if (v->terminationPending) {
                ++released;
                if (c.targetGroup >= 0) {
                    EXPECT_EQ(v->groupIdx, c.targetGroup);
                }
            }
        }
        EXPECT_EQ(released, c.released);
        // The event is removed and the note's pointer to it cleared before StopAll, because the
        // end of its last voice can retire the note, which must then no longer be touched.
        engine->releaseEvents.Remove(r);
        note->releaseEvent = nullptr;
        StopAll();
    }
}

TEST_F(NoteReleaseTest, ReleaseCallbacksRunFromTheSlotAfterTheScriptThatReleasedTheNote)
{
    addZone(0, 60, 62);
    // Slots 4 and 5 have no script and slot 6 is bypassed, so none of them appears in the expected
    // lists.
    installScripts({0, 1, 2, 3, 6});
    program->scriptPars[6].bypass = true;
    struct Case {
        const char* name;
        int scriptSlot;
        bool releasedByScript;
        bool scriptFlag;
        std::vector<int> slots;
        int slotAfter;
    };
    // A release from outside starts at the slot that made the note, or at 0 if none did. A
    // script's own note-off starts one slot later, so that the script does not get a callback for
    // its own release: slot 1 leads to {2, 3}. A release with scriptFlag set runs no callbacks at
    // all.
    const Case cases[] = {
        {"from outside", -1, false, false, {0, 1, 2, 3}, 0},
        {"made by slot 1, released from outside", 1, false, false, {1, 2, 3}, 2},
        {"a script's note-off from slot 1", 1, true, false, {2, 3}, 1},
        {"a release flagged by its statement", -1, false, true, {}, -1},
    };
    int key = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        releaseSlots.clear();
        BNoteEvent* note = Dispatch(key++, 0, c.scriptSlot);
        if (c.releasedByScript)
            note->flags |= BNoteEvent::kReleasedByScript;
        BReleaseEvent* r = engine->InsertReleaseEvent();
        r->noteEvent = note;
        r->scriptFlag = c.scriptFlag;
        note->releaseEvent = r;
        audioSide([&] { engine->NoteOff(r); });
        EXPECT_EQ(releaseSlots, c.slots);
        // A release from outside moves the note's slot up by one, from -1 to 0 or from 1 to 2. The
        // two kinds that come from a script leave it unchanged.
        EXPECT_EQ(note->scriptSlot, c.slotAfter);
        engine->releaseEvents.Remove(r);
    }
    StopAll();
}

TEST_F(NoteReleaseTest, AnIgnoredReleaseKeepsTheVoicesAndTheNoteReleasable)
{
    addZone(0, 60, 60);
    installScripts({0, 1, 2});
    ignoreInSlot = 1;
    BNoteEvent* note = Dispatch(60, 0);
    Release(note, 10);
    EXPECT_EQ(releaseSlots, (std::vector<int>{0, 1})) << "slots after the ignoring one get no callback";
    EXPECT_EQ(note->releaseEvent, nullptr);
    EXPECT_NE(note->flags & BNoteEvent::kNoteOffDone, 0);
    ASSERT_EQ(Voices().size(), 1u);
    EXPECT_FALSE(Voices()[0]->terminationPending);

    // A later release (the script's own note-off) releases it.
    ignoreInSlot = -1;
    releaseSlots.clear();
    // Marks the release as the note-off of slot 1, the script that ignored the first one. The
    // callbacks then begin at slot 2, so that script cannot ignore its own release again.
    note->flags |= BNoteEvent::kReleasedByScript;
    note->scriptSlot = 1;
    Release(note, 30);
    EXPECT_EQ(releaseSlots, std::vector<int>{2});
    EXPECT_TRUE(Voices()[0]->terminationPending);
    EXPECT_EQ(Voices()[0]->terminationCountdown, 30);
    // Its last voice ending retires the note.
    StopAll();
    EXPECT_EQ(engine->noteEvents.Count(), 0);
}

TEST_F(NoteReleaseTest, NotesBoundToANoteAreReleasedWithItAndItsVelocity)
{
    addZone(0, 0, 127);
    Play(60);
    ASSERT_EQ(engine->noteEvents.Count(), 1);
    BNoteEvent* played = engine->noteEvents.First();
    BNoteEvent* bound = Dispatch(67, 0, 0);
    // The binding goes by event id. No note-off arrives for key 67, so its release can only come
    // from that of key 60, and it takes over both frame 12 and velocity 77.
    bound->syncReleaseId = played->eventId;
    BNoteEvent* free = Dispatch(72, 0, 0);
    HostBlock({{kNoteOff, 60, 77, 12}});
    for (int key : {60, 67}) {
        const BVoice* v = VoiceOn(key);
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(v->terminationPending) << key;
        EXPECT_EQ(v->terminationCountdown, 12) << key;
        EXPECT_EQ(v->releaseVelocity, 77) << key;
    }
    EXPECT_FALSE(VoiceOn(72)->terminationPending) << "a note bound to nothing plays on";
    EXPECT_EQ(bound->flags & BNoteEvent::kSounding, 0);
    EXPECT_NE(free->flags & BNoteEvent::kSounding, 0);
    EXPECT_EQ(engine->releaseEvents.Count(), 0) << "handled in the same run";
    StopAll();
}

// ---- an ended voice ---------------------------------------------------------------------------------

TEST_F(VoiceLimitsTest, AStoppedVoiceLeavesEveryListAndCount)
{
    // Both groups answer the same keys with the same sample, so two notes make four voices and
    // four uses of that sample.
    addZone(0, 60, 64);
    addZone(1, 60, 64);
    program->GetGroup(1)->voiceGroup = 5;
    // Voice group 5 reads record 6. Its maximum is raised to 4 so that the second note does not
    // take the first one's voice.
    program->voiceLimits[6].maxNumVoices = 4;
    Play(60);
    Play(62);
    ASSERT_EQ(engine->voices.Count(), 4);
    EXPECT_EQ(engine->numPlayingVoices, 4);
    EXPECT_EQ(sample->voiceUseCount.load(), 4);
    // A wait of 0 polls the event without blocking: it is unset while voices exist.
    EXPECT_FALSE(engine->noVoices.event.wait(0));
    // Only key 60 is released. Stopping the voices then shows both outcomes: its note event goes,
    // while that of the held 62 remains with a voice count of 0.
    HostBlock({{kNoteOff, 60, 64, 0}});

    StopAll();
    HostBlock({});
    EXPECT_EQ(engine->voices.Count(), 0);
    EXPECT_EQ(engine->numPlayingVoices, 0);
    EXPECT_EQ(engine->programPlayingVoices[0], 0);
    EXPECT_EQ(container->activeVoices, 0);
    EXPECT_EQ(program->numVoices, 0);
    EXPECT_EQ(program->firstVoice, nullptr);
    for (int g = 0; g < 2; ++g) {
        EXPECT_EQ(program->GetGroup(g)->numVoices, 0);
        EXPECT_EQ(program->GetGroup(g)->firstVoice, nullptr);
        EXPECT_EQ(program->GetGroup(g)->playingVoices.load(), 0);
    }
    EXPECT_EQ(program->voiceGroupVoices[5], 0);
    EXPECT_EQ(sample->voiceUseCount.load(), 0);
    EXPECT_TRUE(engine->noVoices.event.wait(0)) << "an empty pool is signalled";
    // The released note went with its voices; the held one stays for its own release.
    ASSERT_EQ(engine->noteEvents.Count(), 1);
    EXPECT_EQ(engine->noteEvents.First()->note, 62);
    EXPECT_EQ(engine->noteEvents.First()->voiceCount, 0);
}

// The voices of the slot leave the pool within the call, so there is no fade to wait for and the
// counts are correct right after it.
TEST_F(VoiceLimitsTest, StoppingASlotEndsItsVoicesOnly)
{
    addZone(0, 60, 64);
    Play(60);
    Play(61);
    audioSide([&] { engine->StopAllVoicesForSlot(1, false); });
    EXPECT_EQ(engine->voices.Count(), 2);
    audioSide([&] { engine->StopAllVoicesForSlot(0, false); });
    EXPECT_EQ(engine->voices.Count(), 0);
    EXPECT_EQ(engine->numPlayingVoices, 0);
    EXPECT_EQ(container->activeVoices, 0);
}

// ---- preview -------------------------------------------------------------------------------------------

TEST_F(VoiceLimitsTest, ThePreviewVoicePlaysThroughAVoiceCountedNowhereAndEndsThePreview)
{
    engine->previewSample = sample.get();
    engine->previewStart = 100;
    engine->previewGain = 0.5f;
    // The state is the request the audio side acts on, so it is written last, after the sample,
    // start and gain it refers to.
    engine->previewState = BEngine::kPreviewStartRequested;
    audioSide([&] { engine->HandlePreviewVoice(); });
    EXPECT_EQ(engine->previewState.load(), BEngine::kPreviewPlaying);
    ASSERT_EQ(engine->voices.Count(), 1);
    BVoice* v = engine->voices.First();
    EXPECT_TRUE(v->isPreview);
    EXPECT_EQ(engine->previewVoice, v);
    EXPECT_EQ(v->startPoint, 100);
    EXPECT_FLOAT_EQ(v->volume, 0.5f);
    EXPECT_EQ(v->noteEvent, nullptr);
    // The preview is left out of the playing count but does raise the use count of its sample,
    // which therefore shows as in use while the preview plays.
    EXPECT_EQ(engine->numPlayingVoices, 0);
    EXPECT_EQ(sample->voiceUseCount.load(), 1);

    engine->previewState = BEngine::kPreviewStopRequested;
    audioSide([&] { engine->HandlePreviewVoice(); });
    EXPECT_TRUE(Killed(v));
    EXPECT_FLOAT_EQ(v->fadeMs, 10.0f);
    EXPECT_EQ(engine->previewState.load(), BEngine::kPreviewStopRequested) << "until the voice has ended";
    // The end of the voice completes the stop: StopVoice clears previewVoice and moves the state
    // from stop requested to loaded.
    audioSide([&] { engine->StopVoice(v); });
    EXPECT_EQ(engine->previewState.load(), BEngine::kPreviewLoaded);
    EXPECT_EQ(engine->previewVoice, nullptr);
    EXPECT_EQ(engine->voices.Count(), 0);
    EXPECT_EQ(sample->voiceUseCount.load(), 0);
}

// The plain request starts at once even while the transport runs. The repeated request waits for
// the next beat, but only if the transport is playing, since a stopped one has no beat to wait
// for. A sample that is missing or has no audio loaded drops the request back to idle without a
// voice.
TEST_F(VoiceLimitsTest, APreviewStartsOnTheNextBeatAndAtItsLoop)
{
    auto silent = makeSample(false);
    struct Case {
        const char* name;
        BSample* sample;
        int request;
        bool transportPlaying;
        bool loopSet;
        int state;
        std::uint32_t startFrame;
        int startPoint;
    };
    const Case cases[] = {
        {"plain", sample.get(), BEngine::kPreviewStartRequested, true, false, BEngine::kPreviewPlaying, 0, 0},
        // 120 bpm, a quarter into the beat: three quarters of 22050 frames to go.
        {"tempo-synced", sample.get(), BEngine::kPreviewStartRequestedAgain, true, false, BEngine::kPreviewPlaying,
         16537, 0},
        {"tempo-synced, transport stopped", sample.get(), BEngine::kPreviewStartRequestedAgain, false, false,
         BEngine::kPreviewPlaying, 0, 0},
        {"from the loop start", sample.get(), BEngine::kPreviewStartRequested, false, true, BEngine::kPreviewPlaying, 0,
         300},
        {"audio not loaded", silent.get(), BEngine::kPreviewStartRequested, false, false, BEngine::kPreviewIdle, 0, 0},
        {"no sample", nullptr, BEngine::kPreviewStartRequested, false, false, BEngine::kPreviewIdle, 0, 0},
    };
    // The loop is set up once for the whole table. Cases with loopSet false must ignore it and
    // start at 0 with no active loop, while the other starts at 300 with loop 2 active.
    engine->previewZone->loops.loops[2].SetLoopMode(BLoop::eLoopUntilRelease);
    engine->previewZone->loops.loops[2].loopStart = 300;
    engine->previewLoopIndex = 2;
    engine->sampleRate = 44100.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->previewSample = c.sample;
        engine->previewLoopSet = c.loopSet;
        engine->transport.playing = c.transportPlaying;
        engine->transport.tempo = 120.0f;
        engine->transport.startPosition = 8.25;
        engine->previewState = c.request;
        audioSide([&] { engine->HandlePreviewVoice(); });
        EXPECT_EQ(engine->previewState.load(), c.state);
        if (c.state == BEngine::kPreviewPlaying) {
            ASSERT_EQ(engine->voices.Count(), 1);
            const BVoice* v = engine->voices.First();
            EXPECT_EQ(v->startFrame, c.startFrame);
            EXPECT_EQ(v->startPoint, c.startPoint);
            EXPECT_EQ(v->activeLoop, c.loopSet ? 2 : BVoice::kNoLoop);
        } else {
            EXPECT_EQ(engine->voices.Count(), 0);
        }
        StopAll();
    }
    engine->previewSample = nullptr;
}

// ---- purged samples ---------------------------------------------------------------------------------

TEST_F(VoiceLimitsTest, VoicesOfPurgedSamplesFadeOutAndTheCallReturnsOnceTheyEnded)
{
    const int purged = addZone(0, 60, 60);
    const int stays = addZone(1, 61, 61);
    // Both voices loop: the audio thread renders for as long as the test takes, and on a loaded
    // machine either would otherwise reach its sample end and end on its own.
    for (const int z : {purged, stays}) {
        BLoop& loop = program->GetZone(z)->loops.loops[0];
        loop.SetLoopMode(BLoop::eLoopUntilRelease);
        loop.loopStart = 0;
        loop.loopLength = tessora::test::kZonedFrames;
    }
    Play(60);
    Play(61);
    // Marks the zone as purged, which is what the fade-out call looks for; the zone on key 61 is
    // left unmarked and has to play on.
    program->GetZone(purged)->reloadPending = true;
    // The audio thread ends every voice whose fade-out asks for it, as the rendering would.
    std::vector<int> faded;
    {
        // The call below waits for voices that end on the audio thread, so the runner has to be
        // alive while it waits. The enclosing scope then ends the runner before this thread reads
        // the list and the pool.
        tessora::test::AudioThreadRunner audio(*engine, [&] {
            for (BVoice* v = engine->voices.First(); v != nullptr;) {
                // Fetched before StopVoice, which takes the voice out of the chain and with it the
                // way to the next one.
                BVoice* next = BDoubleChainedArray<BVoice>::Next(v);
                if (Killed(v)) {
                    faded.push_back(v->note);
                    engine->StopVoice(v);
                }
                v = next;
            }
        });
        engine->fadeOutAllPurgedVoices(0);
    }
    EXPECT_EQ(faded, std::vector<int>{60});
    ASSERT_EQ(engine->voices.Count(), 1);
    EXPECT_EQ(engine->voices.First()->note, 61);
    EXPECT_EQ(engine->voices.First()->state, BVoice::kPlaying);
    StopAll();
}

// ---- queries ---------------------------------------------------------------------------------------------

TEST_F(VoiceLimitsTest, QueriesCountVoicesEventsAndInstances)
{
    addZone(0, 60, 64);
    Play(60);
    Play(61);
    EXPECT_EQ(engine->IO_GetNumVoicesPlaying(-1, false), 2);
    EXPECT_EQ(engine->IO_GetNumVoicesPlaying(0, true), 2);
    EXPECT_EQ(engine->IO_GetNumVoicesPlaying(1, true), 0);
    EXPECT_EQ(engine->IO_GetNumVoicesPlaying(8192, true), 0);
    EXPECT_EQ(engine->IO_GetNumVoicesPlaying(0, false), 2);
    EXPECT_EQ(engine->IO_GetNumVoicesPlaying(64, false), 0);

    // The notes still count as pending although they already sound, because their events stay
    // listed while the keys are held.
    EXPECT_EQ(engine->IO_GetNumEventsPending(BEvent::kNote), 2);
    EXPECT_EQ(engine->IO_GetNumEventsPending(BEvent::kRelease), 0);
    EXPECT_EQ(engine->IO_GetNumEventsPending(BEvent::kUIUpdate), 0) << "not a counted type";
    EXPECT_EQ(engine->IO_GetNumEventsPending(3), 0);

    EXPECT_EQ(BEngine::IO_GetInstanceCount(), static_cast<int>(BEngine::instList.size()));
    engine->statPeakLoad = 0.75f;
    engine->statOverloadKills = 3;
    std::vector<BEngine::InstanceStats> stats(1); // the records go in front of what is there
    BEngine::IO_GetInstanceStats(stats, true);
    ASSERT_EQ(stats.size(), BEngine::instList.size() + 1);
    // Other engines may exist in the process, so this one is recognised by its two playing voices.
    // The search stops before the last record, which is the empty one that was there before the
    // call.
    const auto mine = std::find_if(stats.begin(), stats.end() - 1, [](const BEngine::InstanceStats& s) {
        return s.playingVoices == 2;
    });
    ASSERT_NE(mine, stats.end() - 1);
    EXPECT_FLOAT_EQ(mine->peakLoad, 0.75f);
    EXPECT_EQ(mine->overloadKills, 3);
    EXPECT_EQ(mine->pendingNotes, 2);
    // Passing true to the query resets the peak load and the overload count once they have been
    // copied into the records.
    EXPECT_EQ(engine->statPeakLoad.load(), 0.0f) << "reset";
    EXPECT_EQ(engine->statOverloadKills.load(), 0);
    StopAll();
}

// Three conditions must hold together: the level display is on, the instrument is the one shown on
// the keyboard, and the voice is in its active group. Key 60 starts one voice in each group, so at
// most one of the two can count.
TEST_F(VoiceLimitsTest, OnlyVoicesOfTheShownInstrumentsEditedGroupFeedTheGroupLevels)
{
    addZone(0, 60, 60);
    addZone(1, 60, 60);
    Play(60);
    program->uiInfo.activeGroupIdx = 1;
    bank->keyboardProgramIdx = 0;
    const auto feeding = [&] {
        int n = 0;
        for (const BVoice* v : Voices())
            n += engine->VoiceContributesToGroupOutLevels(v) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(feeding(), 0) << "the display is off";
    program->groupLevelDisplay = true;
    EXPECT_EQ(feeding(), 1);
    bank->keyboardProgramIdx = 1;
    EXPECT_EQ(feeding(), 0);
    bank->keyboardProgramIdx = -1;
    StopAll();
}

TEST_F(VoiceLimitsTest, ThePanicUnloadWarningIsShownAndCountsAMemoryChange)
{
    std::string shown;
    OV::GP::Message::eIcon icon = OV::GP::Message::eIconNone;
    // Replaces the message display, so no dialog opens and the text and icon can be checked.
    // Returning the button that was passed in answers the message.
    OV::GP::Message::s_showMessageFunctor = [&](OV::GP::CharSequence<char> text, OV::GP::Message::eType,
                                                 OV::GP::Message::eButton button, OV::GP::Message::eIcon i,
                                                 const char*) {
        shown.assign(text.data(), text.size());
        icon = i;
        return button;
    };
    const std::uint32_t before = engine->samplePoolMemoryChanges.load();
    engine->IO_PanicUnloadMessageBox();
    // The functor is static and captures locals of this test by reference, so it is cleared before
    // they go out of scope.
    OV::GP::Message::s_showMessageFunctor = nullptr;
    // rfind with position 0 matches at the beginning only, so this checks that the text starts
    // with these lines.
    EXPECT_EQ(shown.rfind("BACKGROUND LOADING WARNING:\n\nYour memory is getting low.\n", 0), 0u) << shown;
    EXPECT_NE(shown.find("purge function"), std::string::npos);
    EXPECT_EQ(icon, OV::GP::Message::eIconWarning);
    EXPECT_EQ(engine->samplePoolMemoryChanges.load(), before + 1);
}

TEST(TM3ResourceManagerTest, FreeSlotsGoNegativeWhenOverCommitted)
{
    TM3ResourceManager manager(44100.0f);
    EXPECT_FALSE(manager.isReady());
    manager.adapt(1, 0);
    EXPECT_TRUE(manager.isReady());
    // The flag decides whether the reserve counts as free: 254 slots without it and 256 with it,
    // so two are held back.
    EXPECT_EQ(manager.getNumFreeSlots(0, false), 254);
    EXPECT_EQ(manager.getNumFreeSlots(0, true), 256);
    // The voices alternate between index 0 and 1, but both draw on one budget. After 255 starts,
    // index 1 sees 254 - 255 = -1 without the reserve and 256 - 255 = 1 with it. A negative result
    // tells the caller how far the budget is exceeded, so it must not be clamped to 0.
    for (int i = 0; i < 255; ++i)
        manager.voiceStarted(i % 2);
    EXPECT_EQ(manager.getNumFreeSlots(1, false), -1);
    EXPECT_EQ(manager.getNumFreeSlots(1, true), 1);
}

} // namespace
