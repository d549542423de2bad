// The engine's zone and group copy and paste commands, through the process-local clipboard:
// what is selected travels, what is pasted lands where it should, and a clipboard without the
// engine's data pastes nothing.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/EngineCore/Clipboard.h"
#include "Engine/Model/BZoneLevelEnv.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "uia/ClipBoard.h"

#include "../EngineTestFixture.h"
#include "../WaveTestSupport.h"
#include "FileNameText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Most pastes go to this second instrument, so originals in instrument 0 and their copies can be
// counted apart.
constexpr int kOtherProgram = 128; // slot 1

// Instrument 0 is the source and the program in slot 1 the usual target. A zone is recognised by
// its single key, so the tests compare key lists instead of zone indexes.
class EngineClipboardCommands : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // A failed assertion ends the set-up here with other still null; the teardown runs even
        // then and has to cope with it.
        ASSERT_EQ(engine->GetBank()->NewProgram(kOtherProgram), BBank::Result::ok);
        other = engine->GetProgram(kOtherProgram);
        ASSERT_NE(other, nullptr);
        // The clipboard belongs to the process, not to the engine, so data left by an earlier test
        // could otherwise be pasted in this one.
        OV::UIA::ClipBoard::clear();
    }

    // The tests hold on to the returned reference while they add further zones; the zone itself
    // stays the property of the program.
    BZone& addZone(BProgram& p, int group, int key, bool selected)
    {
        BZone* zone = p.GetZone(p.AddZone(group, nullptr));
        zone->lowKey = zone->highKey = static_cast<std::int16_t>(key);
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        zone->selected = selected;
        return *zone;
    }

    // A zone of instrument 0 with a sample, as group images store only zones with one.
    void addSampledZone(int group, int key)
    {
        addZone(*program, group, key, false);
        const BFileName file =
            tessora::test::pathOf(dir.write("k" + std::to_string(key) + ".wav", tessora::test::monoWave16(100)));
        // SetSample addresses the zone by index, and the zone added just above is the last one.
        // Adding another zone in between would give the sample to the wrong zone.
        ASSERT_EQ(engine->SetSample(0, program->GetNumZones() - 1, file, false, false, nullptr, nullptr, true),
                  BEngine::kOk);
    }

    // Duplicates stay in the list, so a second paste shows as 60, 60, 62, 62. Sorting makes the
    // result independent of the order in which zones were pasted.
    static std::vector<int> keysOfGroup(const BProgram& p, int group)
    {
        std::vector<int> keys;
        for (int i = 0; i < p.GetNumZones(); ++i)
            if (p.GetZone(i)->groupIdx == group)
                keys.push_back(p.GetZone(i)->lowKey);
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    static void putText(const std::string& text)
    {
        OV::UIA::TextClipBoardFormat format;
        format.setValue(text);
        ASSERT_TRUE(OV::UIA::ClipBoard::setFormat(format));
    }

    // An absent text format and an empty text both read as an empty string.
    static std::string clipboardText()
    {
        OV::UIA::TextClipBoardFormat format;
        return OV::UIA::ClipBoard::getFormat(format) ? format.getValue() : std::string();
    }

    void TearDownInstrument() override
    {
        // Pasted zones can hold samples too, so both programs are walked. The null test sits in
        // the loop condition because other is null after a failed set-up.
        for (BProgram* p : {program, other})
            for (int i = 0; p != nullptr && i < p->GetNumZones(); ++i)
                BSamplePool::ClearSample(*p->GetZone(i));
    }

    // Envelope 0 of the zone, bound to a modulator, with breakpoints at the positions (levels
    // position / 1000).
    static BZoneLevelEnv& envelope(BZone& zone, const std::vector<int>& positions)
    {
        std::vector<BZoneLevelEnvSegment> segments;
        // The level follows from the position, 200 giving 0.2, so a breakpoint can still be traced
        // to its origin after a paste has moved it.
        for (int p : positions)
            segments.push_back({p, float(p) / 1000.0f, 0.0f});
        BZoneLevelEnv& env = zone.levelEnvs[0];
        // Without a modulator index the envelope refuses a paste, as the unbound zone in the range
        // test shows.
        env.SetExtModIdx(0);
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(env.SetEnv(segments.data(), int(segments.size())));
        return env;
    }

    static std::vector<int> positionsOf(const BZoneLevelEnv& env)
    {
        std::vector<int> out;
        for (int i = 0; i < env.GetNumSegments(); ++i)
            out.push_back(env.GetSegments()[i].position);
        return out;
    }

    // Not owned here; it is looked up through the engine once NewProgram has succeeded.
    BProgram* other = nullptr;
    tessora::test::TempDir dir;
};

TEST_F(EngineClipboardCommands, SelectedZonesCopyAndPasteIntoAGroup)
{
    addZone(*program, 0, 60, true);
    addZone(*program, 0, 61, false);
    addZone(*program, 0, 62, true);
    // A zone index of -1 takes the selected zones, here 60 and 62, while an index from 0 up names
    // one zone.
    ASSERT_TRUE(engine->IO_CopyZones(0, -1));
    EXPECT_TRUE(clipboardText().empty()) << "the copy replaced what was there";
    ASSERT_EQ(engine->IO_PasteZones(kOtherProgram, 0), 0);
    EXPECT_EQ(keysOfGroup(*other, 0), (std::vector<int>{60, 62}));
    // Pasting again appends another copy.
    ASSERT_EQ(engine->IO_PasteZones(kOtherProgram, 0), 0);
    EXPECT_EQ(keysOfGroup(*other, 0), (std::vector<int>{60, 60, 62, 62}));

    // One zone by its index, selected or not.
    ASSERT_TRUE(engine->IO_CopyZones(0, 1));
    // Pasting into the source instrument doubles the unselected zone 61 and leaves the others
    // single.
    ASSERT_EQ(engine->IO_PasteZones(0, 0), 0);
    EXPECT_EQ(keysOfGroup(*program, 0), (std::vector<int>{60, 61, 61, 62}));
}

// A save stores the loops the zone's mask has on: pasted zones come with the loops they were
// copied with, and with a mask that says so.
TEST_F(EngineClipboardCommands, PastedZonesKeepTheirLoops)
{
    BZone& source = addZone(*program, 0, 60, true);
    source.GetLoop(1)->SetLoopMode(BLoop::eLoopUntilRelease);
    // Only loop 1 gets a length; loop 6 has nothing but its mode set, and that alone must put it
    // into the mask.
    source.GetLoop(1)->loopLength = 30;
    source.GetLoop(6)->SetLoopMode(BLoop::eLoopOneShot);
    addZone(*program, 0, 61, true); // no loop on
    ASSERT_TRUE(engine->IO_CopyZones(0, -1));
    ASSERT_EQ(engine->IO_PasteZones(kOtherProgram, 0), 0);
    ASSERT_EQ(other->GetNumZones(), 2);
    for (int z = 0; z < 2; ++z) {
        const BZone& pasted = *other->GetZone(z);
        // The key tells the two zones apart, so the check doesn't depend on the order of pasting.
        const bool looped = pasted.lowKey == 60;
        SCOPED_TRACE(pasted.lowKey);
        // Loops 1 and 6 give bits 2 and 64, a mask of 66; zone 61 must arrive with an empty mask.
        EXPECT_EQ(pasted.LoopsOn(), looped ? (1u << 1 | 1u << 6) : 0u);
        for (int i = 0; i < BLoopSet::kNumLoops; ++i)
            EXPECT_EQ(pasted.loops.loops[i].GetLoopMode(), looped ? source.loops.loops[i].GetLoopMode() : 0) << i;
    }
}

TEST_F(EngineClipboardCommands, NothingToCopyLeavesTheClipboardAndNothingToPasteFails)
{
    addZone(*program, 0, 60, false);
    // The text is a marker: a refused copy that had already cleared or replaced the clipboard
    // would lose it.
    putText("kept");
    EXPECT_FALSE(engine->IO_CopyZones(0, -1)) << "no zone is selected";
    EXPECT_FALSE(engine->IO_CopyZones(0, 7)) << "no such zone";
    EXPECT_FALSE(engine->IO_CopyZones(5, -1)) << "no such instrument";
    // The flags are cleared explicitly, so the refusal below doesn't depend on how a new group
    // starts out.
    for (BGroup* group : program->groups)
        group->selectedInGroupEditor = false;
    EXPECT_FALSE(engine->IO_CopyGroups(0));
    EXPECT_EQ(clipboardText(), "kept");

    const int zones = other->GetNumZones();
    const int groups = other->GetNumGroups();
    // Only text is on the clipboard now. The paste commands report 4 for that and must leave the
    // zone and group counts as they were.
    EXPECT_EQ(engine->IO_PasteZones(kOtherProgram, 0), 4);
    EXPECT_EQ(engine->IO_PasteGroups(kOtherProgram, true), 4);
    EXPECT_EQ(other->GetNumZones(), zones);
    EXPECT_EQ(other->GetNumGroups(), groups);

    // Zones on the clipboard are no groups, and a group that does not exist takes no zones.
    addZone(*program, 0, 64, true);
    ASSERT_TRUE(engine->IO_CopyZones(0, -1));
    EXPECT_EQ(engine->IO_PasteGroups(kOtherProgram, true), 4);
    EXPECT_EQ(engine->IO_PasteZones(kOtherProgram, 9), 4);
    EXPECT_EQ(other->GetNumZones(), zones);
}

TEST_F(EngineClipboardCommands, SelectedGroupsPasteAsNewGroupsWithOrWithoutTheirZones)
{
    const int pads = engine->IO_AddGroup(0, -1, -1, false);
    ASSERT_EQ(pads, 1);
    // Both flags are set by hand so that exactly group 1 is copied; zone 40 in group 0 is there to
    // show that it stays behind.
    program->GetGroup(0)->selectedInGroupEditor = false;
    program->GetGroup(pads)->selectedInGroupEditor = true;
    program->GetGroup(pads)->SetName("Pads");
    addSampledZone(0, 40);
    addSampledZone(pads, 70);
    addSampledZone(pads, 71);
    ASSERT_TRUE(engine->IO_CopyGroups(0));

    // New groups are appended, so the old count is also the index of the first pasted group.
    const int before = other->GetNumGroups();
    ASSERT_EQ(engine->IO_PasteGroups(kOtherProgram, true), 0);
    ASSERT_EQ(other->GetNumGroups(), before + 1);
    EXPECT_EQ(other->GetGroup(before)->GetName(), "Pads");
    EXPECT_EQ(keysOfGroup(*other, before), (std::vector<int>{70, 71}));
    EXPECT_TRUE(keysOfGroup(*other, 0).empty()) << "the existing group keeps what it had";

    // The same clipboard content serves a second paste. With false the group arrives with its name
    // but without zones.
    ASSERT_EQ(engine->IO_PasteGroups(kOtherProgram, false), 0);
    ASSERT_EQ(other->GetNumGroups(), before + 2);
    EXPECT_EQ(other->GetGroup(before + 1)->GetName(), "Pads");
    EXPECT_TRUE(keysOfGroup(*other, before + 1).empty());

    // Two selected groups travel as two entries, in order.
    program->GetGroup(0)->selectedInGroupEditor = true;
    program->GetGroup(0)->SetName("Keys");
    ASSERT_TRUE(engine->IO_CopyGroups(0));
    ASSERT_EQ(engine->IO_PasteGroups(0, true), 0);
    // Two groups existed and two are added, which puts the copies at 2 and 3. Their zones must
    // follow to these new indexes instead of joining groups 0 and 1.
    ASSERT_EQ(program->GetNumGroups(), 4);
    EXPECT_EQ(program->GetGroup(2)->GetName(), "Keys");
    EXPECT_EQ(program->GetGroup(3)->GetName(), "Pads");
    EXPECT_EQ(keysOfGroup(*program, 2), (std::vector<int>{40}));
    EXPECT_EQ(keysOfGroup(*program, 3), (std::vector<int>{70, 71}));
}

TEST_F(EngineClipboardCommands, EnvelopeRangesCopyAndPasteOverTheSpanTheyCover)
{
    BZone& source = addZone(*program, 0, 60, false);
    envelope(source, {0, 100, 200, 300, 400});
    EXPECT_FALSE(engine->IO_ZLECopyRange(0, 0, 0, 450, 100)) << "no breakpoint in the range";
    EXPECT_FALSE(engine->IO_ZLECopyRange(0, 0, 16, 0, 100)) << "no such envelope";
    // This takes the breakpoints 100 and 200 with levels 0.1 and 0.2; 0, 300 and 400 lie outside.
    ASSERT_TRUE(engine->IO_ZLECopyRange(0, 0, 0, 100, 200));

    BZone& target = addZone(*program, 0, 61, false);
    BZoneLevelEnv& env = envelope(target, {0, 990, 1050, 1100, 1200});
    // Cleared because building the envelope may have set it; the 1 checked below then comes from
    // the paste.
    env.update = 0;
    ASSERT_TRUE(engine->IO_ZLEPaste(0, 1, 0, 1000));
    // 990 stood too close to the pasted start, 1050 and 1100 inside the pasted span.
    EXPECT_EQ(positionsOf(env), (std::vector<int>{0, 1000, 1100, 1200}));
    // The levels prove the origin: 100 moved to 1000 with 0.1, 200 moved to 1100 with 0.2 in place
    // of the target's own 1100, and 1200 kept its 1.2.
    EXPECT_FLOAT_EQ(env.GetSegments()[1].level, 0.1f);
    EXPECT_FLOAT_EQ(env.GetSegments()[2].level, 0.2f);
    EXPECT_FLOAT_EQ(env.GetSegments()[3].level, 1.2f);
    EXPECT_EQ(env.update, 1) << "the voices take the new breakpoints over";

    BZone& unbound = addZone(*program, 0, 62, false);
    EXPECT_FALSE(engine->IO_ZLEPaste(0, 2, 0, 0)) << "an envelope without a modulator";
    EXPECT_EQ(unbound.levelEnvs[0].GetNumSegments(), 0);
    // The envelope is bound here, so the refusal comes from the negative position.
    EXPECT_FALSE(engine->IO_ZLEPaste(0, 1, 0, -5));
}

TEST_F(EngineClipboardCommands, PastedEnvelopesKeepTheirBreakpointsInOrderWhateverTheItemHolds)
{
    // An item as any program may write it: out of order, too close and negative.
    std::vector<BZoneLevelEnvSegment> raw = {{0, 0.5f, 0.0f}, {10, 0.6f, 0.0f}, {-40, 0.7f, 0.0f},
                                             {64, 0.8f, 0.0f}, {40, 0.9f, 0.0f}};
    EngineClipBoardFormat format(EngineClipBoardFormat::kZoneEnvelopes);
    // The raw bytes go onto the clipboard without passing SetEnv, so nothing has checked the
    // breakpoints before the paste reads them.
    format.setRawData(raw.data(), raw.size() * sizeof(BZoneLevelEnvSegment));
    ASSERT_TRUE(OV::UIA::ClipBoard::setFormat(format));
    BZone& target = addZone(*program, 0, 60, false);
    BZoneLevelEnv& env = envelope(target, {0, 500});
    ASSERT_TRUE(engine->IO_ZLEPaste(0, 0, 0, 100));
    // Pasted at 100, the item's positions become 100, 110, 60, 164 and 140. Only 100 and 164 stay,
    // between the target's own 0 and 500.
    EXPECT_EQ(positionsOf(env), (std::vector<int>{0, 100, 164, 500}));
}

TEST_F(EngineClipboardCommands, ASampleCopiesAsAWaveFile)
{
    BZone& zone = addZone(*program, 0, 60, false);
    const BFileName file = tessora::test::pathOf(dir.write("tone.wav", tessora::test::monoWave16(300)));
    ASSERT_EQ(engine->SetSample(0, 0, file, false, false, nullptr, nullptr, true), BEngine::kOk);
    // Makes sure the source really holds a sample before the copy is judged.
    ASSERT_NE(zone.GetSample(), nullptr);
    addZone(*program, 0, 61, false);
    EXPECT_FALSE(engine->IO_CopyEditedSampleToClipBoard(0, 1)) << "a zone without a sample";
    ASSERT_TRUE(engine->IO_CopyEditedSampleToClipBoard(0, 0));
    // A separate Clipboard object reads the data back, so the check covers what was stored and not
    // the engine's own state.
    Clipboard clipboard;
    // The paste reads the format the target's name gives.
    BSample pasted{tessora::test::pathOf(dir / "pasted.wav")};
    ASSERT_TRUE(clipboard.PasteSample(pasted));
    EXPECT_EQ(pasted.GetNumFrames(false), 300);
}

} // namespace
