// Destructive edits of a zone's sample through a real engine: WAV files in a temporary folder,
// the working copy edited as an editing command does, the zone switched to the written file,
// its loops and markers following the edits, the undo history walking back and forth, and the
// editable copy of a compressed-wave file. The user's answers come through the message hook.

#include "Core/BFileName.h"
#include "Engine/Samples/BAutoEditSample.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BZoneSampleUndo.h"
#include "gp/Message.h"

#include "../EngineTestFixture.h"
#include "../WaveZoneTest.h"
#include "FileNameText.h"
#include "OCWTestSupport.h"
#include "../SampleObjPoolScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace tessora::test {
namespace {

using Kind = BZoneSampleUndo::Kind;
constexpr int kFrames = 2000;

// Fixture for edits of one zone. A test adds a zone, which sets zoneIdx, and then edits it through
// a BAutoEditSample. That object's constructor prepares a working copy and its destructor writes
// the file and switches the zone, so results can be read only after its scope has closed.
class AutoEditSampleTest : public WaveZoneTest<OneInstrumentEngineTest> {
protected:
    void SetUpInstrument() override
    {
        WaveZoneTest::SetUpInstrument();
        using Message = OV::GP::Message;
        // Keeps the text of each message for the tests to check. Only OK/Cancel questions get the
        // fixture's `answer`; other types get their own default button.
        Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, Message::eType type, Message::eButton def,
                                               Message::eIcon, const char*) {
            messages.emplace_back(text.data(), text.size());
            return type == Message::eTypeOKCancel ? answer : def;
        };
    }

    BZone& zoneOver(const std::string& name, int frames = kFrames)
    {
        BZone& zone = addWaveZone(0, name, frames);
        // The new zone is taken to be the last one, and cut() edits whichever zone this index
        // names, so a test that adds a zone by another way has to set the index itself.
        zoneIdx = program->GetNumZones() - 1;
        return zone;
    }
    // Writes the second start and length pair too, so that a test can see whether an edit moves
    // both pairs together.
    static void setLoop(BZone& zone, int index, int start, int length, int mode = BLoop::eLoopUntilEnd)
    {
        BLoop& loop = *zone.GetLoop(index);
        loop.SetLoopMode(mode);
        loop.loopStart = loop.loopStart2 = start;
        loop.loopLength = loop.loopLength2 = length;
    }
    // One editing command: removes `count` frames at `at` from the working copy and records it.
    bool cut(int at, int count, std::int16_t kind = Kind::kCut)
    {
        // Declared before the edit object because that object keeps its address and may write to
        // it from its destructor, which runs after the return value has been copied.
        bool ok = false;
        BAutoEditSample edit(engine.get(), 0, zoneIdx, &ok);
        if (!ok)
            return false;
        EXPECT_EQ(edit.GetSample()->DeleteSection(at, count), BSampleEnums::kOk);
        // The change is a signed frame count, negative for removed frames, and the position counts
        // in the sample as it was before the cut.
        edit.SetUndo(kind, at, -count);
        return ok; // the destructor may still clear it; callers read the zone
    }
    // The value of frame `frame` of the zone's sample as loaded from its file.
    float frameOf(const BZone& zone, int frame) const
    {
        // Starts at -1 so that a failed read gives a fixed value besides the failed expectation.
        float v = -1.0f;
        EXPECT_TRUE(zone.GetSample()->GetFrameRegionF32(frame, frame + 1, 0, 1, &v));
        return v;
    }
    static std::string lastName(const BFileName& name)
    {
        return name.NumSegments() > 0 ? name.GetSegmentNameUnicode(static_cast<int>(name.NumSegments()) - 1) : "";
    }
    static std::string fileOf(const BZone& zone) { return zone.GetSample()->fileName.getOSPath(); }
    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to make the lists
        // comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    PoolScope samplePool; // block tables of compressed-wave samples
    ScopedHome home;      // the dispensable list goes here
    int zoneIdx = -1;
    // Consent by default; a test that wants the question refused sets Cancel before it opens the
    // edit.
    OV::GP::Message::eButton answer = OV::GP::Message::eButtonOK;
};

TEST_F(AutoEditSampleTest, LoopsAndMarkersFollowOneEdit)
{
    struct Row {
        const char* name;
        // A negative change removes that many frames from the position on, a positive one inserts
        // them there.
        int position, change;
        int loopStart, loopLength, loopMode;
        // The start counts from the sample's first frame, the end backwards from its last: with
        // 2000 frames, 1000 and -900 play frames 1000 to 1099, and an end of 0 plays to the very
        // end.
        int zoneStart, zoneEnd; // before
        int wantStart, wantLength, wantMode;
        int wantZoneStart, wantZoneEnd;
    };
    // Worked cases: a loop over 900 to 1099 that loses frames 1000 to 1099 keeps 900 and shrinks
    // to 100. With an end of -100 playing stops at 1900, so losing the 50 frames from 1950 on
    // leaves 1950 frames and an end of -50. Cutting all but the first 100 frames would leave 98 to
    // 99 playing, so the start moves back to 96.
    const Row rows[] = {
        {"cut through a loop's end", 1000, -100, 900, 200, BLoop::eLoopUntilEnd, 0, 0, 900, 100, BLoop::eLoopUntilEnd, 0, 0},
        {"cut of a whole loop", 1000, -100, 1000, 100, BLoop::eLoopUntilRelease, 0, 0, 1000, 100, BLoop::eLoopOff, 0, 0},
        {"cut before a loop", 100, -50, 900, 200, BLoop::eLoopUntilEnd, 0, 0, 850, 200, BLoop::eLoopUntilEnd, 0, 0},
        {"insert at a loop start, zone start stays", 1000, 50, 1000, 100, BLoop::eLoopUntilEnd, 1000, -100, 1050, 100,
         BLoop::eLoopUntilEnd, 1000, -100},
        {"insert inside a loop", 950, 50, 900, 200, BLoop::eLoopUntilEnd, 0, 0, 900, 250, BLoop::eLoopUntilEnd, 0, 0},
        {"one-shot loop left alone", 1000, -100, 900, 200, BLoop::eLoopOneShot, 0, 0, 900, 200, BLoop::eLoopOneShot, 0,
         0},
        {"zone start inside the cut", 500, -100, 0, 10, BLoop::eLoopOff, 550, -100, 0, 10, BLoop::eLoopOff, 500, -100},
        {"cut after the played range", 1950, -50, 0, 10, BLoop::eLoopOff, 100, -100, 0, 10, BLoop::eLoopOff, 100, -50},
        {"cut of the whole played range: whole sample", 1000, -100, 0, 10, BLoop::eLoopOff, 1000, -900, 0, 10,
         BLoop::eLoopOff, 0, 0},
        {"cut up to the sample's end keeps 4 frames played", 100, -1900, 0, 10, BLoop::eLoopOff, 98, 0, 0, 10,
         BLoop::eLoopOff, 96, 0},
        {"no change", 1000, 0, 900, 200, BLoop::eLoopUntilEnd, 10, -10, 900, 200, BLoop::eLoopUntilEnd, 10, -10},
    };
    BZone& zone = zoneOver("a.wav");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // One zone serves all rows, so its loops are reset and its markers set again before each
        // one.
        zone.loops.ResetParameters();
        setLoop(zone, 2, r.loopStart, r.loopLength, r.loopMode);
        zone.SetSampleStart(r.zoneStart);
        zone.SetSampleEnd(r.zoneEnd);
        // Called directly, without an edit object, so only the numbers move: the zone keeps its
        // 2000-frame sample and each row starts from the same length.
        zone.AfterEditAdaptLoopsAndMarkers(r.position, r.change);
        const BLoop& loop = *zone.GetLoop(2);
        EXPECT_EQ(loop.GetLoopMode(), r.wantMode);
        EXPECT_EQ(loop.loopStart, r.wantStart);
        EXPECT_EQ(loop.loopLength, r.wantLength);
        // Checked only where a looping mode met a real change; the other rows expect the first
        // pair to stay as it was.
        if (r.loopMode > BLoop::eLoopOneShot && r.change != 0) {
            EXPECT_EQ(loop.loopStart2, loop.loopStart);
            EXPECT_EQ(loop.loopLength2, loop.loopLength);
        }
        EXPECT_EQ(zone.sampleStart, r.wantZoneStart);
        EXPECT_EQ(zone.sampleEnd, r.wantZoneEnd);
        // The effective markers must follow the stored ones, or the zone would go on playing its
        // old range.
        EXPECT_EQ(zone.effectiveStart, zone.sampleStart);
        EXPECT_EQ(zone.effectiveEnd, zone.sampleEnd);
    }
}

TEST_F(AutoEditSampleTest, CutWritesANewFileBesideTheOldAndSwitchesTheZoneToIt)
{
    BZone& zone = zoneOver("a.wav");
    setLoop(zone, 0, 900, 200);
    setLoop(zone, 1, 1000, 100);
    const std::string original = fileOf(zone);
    const std::string originalBytes = dir.read("a.wav");
    // Read before the edit: once frames 1000 to 1099 are gone, this value has to turn up at frame
    // 1000.
    const float after = frameOf(zone, 1100);

    ASSERT_TRUE(cut(1000, 100));

    EXPECT_NE(fileOf(zone), original);
    EXPECT_EQ(std::filesystem::path(fileOf(zone)).parent_path(), dir.path());
    EXPECT_EQ(std::filesystem::path(fileOf(zone)).extension(), ".wav");
    // The edit must leave the source file byte for byte as it was, since the first undo entry
    // still points to it.
    EXPECT_EQ(dir.read("a.wav"), originalBytes);
    EXPECT_EQ(zone.GetSampleFrames(), kFrames - 100);
    EXPECT_FLOAT_EQ(frameOf(zone, 1000), after);
    EXPECT_EQ(zone.GetLoop(0)->loopStart, 900);
    EXPECT_EQ(zone.GetLoop(0)->loopLength, 100);
    // This loop covered exactly the removed frames, so it is switched off, whereas loop 0 lost
    // only its second half.
    EXPECT_EQ(zone.GetLoop(1)->GetLoopMode(), BLoop::eLoopOff);
    EXPECT_EQ(lastName(zone.GetSample()->editSourceName), "a.wav");
    EXPECT_NE(zone.GetSample()->flags & BSample::kFlagEditedCopy, 0u);
    EXPECT_EQ(engine->waveFormCache.id, -1);

    ASSERT_NE(zone.sampleUndo, nullptr);
    // The first edit makes the history and puts in two entries, the original file and the result,
    // with the result as the current one.
    ASSERT_EQ(zone.sampleUndo->Count(), 2);
    EXPECT_EQ(zone.sampleUndo->GetCurrentIndex(), 1);
    EXPECT_EQ(zone.sampleUndo->Get(0)->kind, Kind::kOriginal);
    EXPECT_EQ(zone.sampleUndo->Get(0)->fileName.getOSPath(), original);
    EXPECT_EQ(zone.sampleUndo->Get(1)->kind, Kind::kCut);
    EXPECT_EQ(zone.sampleUndo->Get(1)->fileName.getOSPath(), fileOf(zone));

    // A second edit of the edited file keeps the first file's name as its source.
    ASSERT_TRUE(cut(0, 10));
    EXPECT_EQ(lastName(zone.GetSample()->editSourceName), "a.wav");
    EXPECT_EQ(zone.GetSampleFrames(), kFrames - 110);
}

TEST_F(AutoEditSampleTest, CropRecordsItsKindAndPlaysTheWholeNewFile)
{
    BZone& zone = zoneOver("a.wav");
    zone.SetSampleStart(500);
    zone.SetSampleEnd(-500);
    {
        bool ok = false;
        BAutoEditSample edit(engine.get(), 0, zoneIdx, &ok);
        ASSERT_TRUE(ok);
        // The tail goes first: removing the head before it would shift the frames and make
        // position 1500 wrong. SetUndo is given both changes in the same order.
        ASSERT_EQ(edit.GetSample()->DeleteSection(1500, 500), BSampleEnums::kOk);
        ASSERT_EQ(edit.GetSample()->DeleteSection(0, 500), BSampleEnums::kOk);
        edit.SetUndo(Kind::kCrop, 1500, -500, 0, -500);
    }
    EXPECT_EQ(zone.GetSampleFrames(), 1000);
    // The played range was 500 to 1499, just what the crop keeps. Dropping the tail brings the end
    // from -500 to 0 and dropping the head brings the start from 500 to 0.
    EXPECT_EQ(zone.sampleStart, 0);
    EXPECT_EQ(zone.sampleEnd, 0);
    ASSERT_NE(zone.sampleUndo, nullptr);
    EXPECT_EQ(zone.sampleUndo->Get(1)->kind, Kind::kCrop);
}

TEST_F(AutoEditSampleTest, UndoRedoWalkTheFilesAndANewEditDropsTheRedo)
{
    BZone& zone = zoneOver("a.wav");
    setLoop(zone, 0, 1200, 300);
    const std::string original = fileOf(zone);
    ASSERT_TRUE(cut(1000, 100));
    const std::string first = fileOf(zone);
    ASSERT_TRUE(cut(500, 100));
    const std::string second = fileOf(zone);
    // Both cuts lie before the loop, so its start goes from 1200 to 1100 and then to 1000; the
    // undo steps below must bring these values back.
    EXPECT_EQ(zone.GetLoop(0)->loopStart, 1000);
    // Held across the moves and the later cut, so the zone has to keep this same history object
    // and not make a new one for each edit.
    BZoneSampleUndo& undo = *zone.sampleUndo;
    ASSERT_EQ(undo.Count(), 3);

    undo.Move(-1);
    EXPECT_EQ(undo.GetCurrentIndex(), 1);
    EXPECT_EQ(fileOf(zone), first);
    EXPECT_EQ(zone.GetSampleFrames(), kFrames - 100);
    // Undo restores the loops along with the file: 1100 is the start as it stood after the first
    // cut.
    EXPECT_EQ(zone.GetLoop(0)->loopStart, 1100);
    EXPECT_EQ(zone.GetLoop(0)->loopLength, 300);

    undo.Move(-1);
    undo.Move(-1); // clamped at the first entry
    EXPECT_EQ(undo.GetCurrentIndex(), 0);
    EXPECT_EQ(fileOf(zone), original);
    EXPECT_EQ(zone.GetSampleFrames(), kFrames);
    EXPECT_EQ(zone.GetLoop(0)->loopStart, 1200);

    undo.Move(+1);
    EXPECT_EQ(undo.GetCurrentIndex(), 1);
    EXPECT_EQ(fileOf(zone), first);
    EXPECT_EQ(zone.GetLoop(0)->loopStart, 1100);

    // Made while entry 1 is current, so it replaces the undone second cut: the count stays at 3
    // and the new edit takes index 2.
    ASSERT_TRUE(cut(0, 50, Kind::kDelete));
    ASSERT_EQ(undo.Count(), 3);
    EXPECT_EQ(undo.GetCurrentIndex(), 2);
    EXPECT_EQ(undo.Get(2)->kind, Kind::kDelete);
    EXPECT_EQ(undo.Get(2)->fileName.getOSPath(), fileOf(zone));
    EXPECT_NE(fileOf(zone), second);
    // Only the first cut and this one count now: 2000 - 100 - 50 = 1850.
    EXPECT_EQ(zone.GetSampleFrames(), kFrames - 150);
    undo.Move(+1); // nothing to redo
    EXPECT_EQ(undo.GetCurrentIndex(), 2);
    EXPECT_EQ(fileOf(zone), undo.Get(2)->fileName.getOSPath());
}

TEST_F(AutoEditSampleTest, EntryDescriptions)
{
    zoneOver("a.wav");
    BZoneSampleUndo undo(engine.get(), 0, zoneIdx);
    // Entry 0 holds the original, so kind k ends up at index k and the closing 0 at index 14.
    // Kinds without a name, like the index -1, read "<error>".
    const std::int16_t kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0};
    for (std::int16_t k : kinds)
        undo.AddEntry(k, 0, 0, 0, 0);
    const struct {
        int index;
        const char* text;
    } rows[] = {{-1, "<error>"},       {0, "<error>"},      {1, "cut"},      {2, "paste"},      {3, "duplicate"},
                {4, "crop"},           {5, "delete"},       {6, "fade-in"},  {7, "fade-out"},   {8, "silence"},
                {9, "normalize"},      {10, "dc removal"},  {11, "reverse"}, {12, "<error>"},   {13, "<error>"},
                {14, "<error>"}};
    for (const auto& r : rows)
        EXPECT_STREQ(undo.GetEntryDescription(r.index).c_str(), r.text) << r.index;
}

TEST_F(AutoEditSampleTest, ExchangeSetsTheReferenceMeasure)
{
    const struct {
        int frames;
        float bars;
    } rows[] = {{2 * 44100, 1.0f}, {4 * 44100, 2.0f}, {16 * 44100, 8.0f}, {44100 / 2, 1.0f}};
    BZone& zone = zoneOver("a.wav");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.frames);
        // Values that differ from all the expected ones, so a field the exchange failed to set
        // would show.
        zone.measureNum = 3;
        zone.measureDenom = 8;
        zone.tempoScaling = 5.0f;
        const BFileName file = wave("x" + std::to_string(r.frames) + ".wav", r.frames);
        ASSERT_EQ(engine->IO_ExchangeSample(0, zoneIdx, file, true, false), 0);
        EXPECT_EQ(zone.GetSampleFrames(), r.frames);
        EXPECT_EQ(zone.measureNum, 4);
        EXPECT_EQ(zone.measureDenom, 4);
        EXPECT_FLOAT_EQ(zone.tempoScaling, r.bars);
    }
    // A slice machine's zone gets the fixed grid over the new file.
    program->GetGroup(0)->srcMode.mode = BParSrcMode::srcBeatMachine;
    ASSERT_EQ(engine->IO_ExchangeSample(0, zoneIdx, wave("sliced.wav", 44100), true, false), 0);
    EXPECT_EQ(zone.gridMode, BZone::gridModeFixed);
}

TEST_F(AutoEditSampleTest, ExchangeFailures)
{
    BZone& zone = zoneOver("a.wav");
    EXPECT_EQ(engine->IO_ExchangeSample(0, -1, pathOf(dir / "a.wav"), true, false), -1);
    EXPECT_EQ(engine->IO_ExchangeSample(5, zoneIdx, pathOf(dir / "a.wav"), true, false), -1);
    // Bad indices fail silently while a file that cannot be loaded is reported to the user; the
    // return value is -1 either way.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(engine->IO_ExchangeSample(0, zoneIdx, pathOf(dir / "missing.wav"), true, false), -1);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "ERROR: could not exchange sample!\nmissing.wav\n");
    (void)zone;
}

TEST_F(AutoEditSampleTest, FailedWriteLeavesTheZoneAsItWas)
{
    BZone& zone = zoneOver("a.wav");
    setLoop(zone, 0, 900, 200);
    zone.SetSampleStart(1000);
    zone.SetSampleEnd(-100);
    const std::string original = fileOf(zone);
    bool ok = false;
    {
        BAutoEditSample edit(engine.get(), 0, zoneIdx, &ok);
        ASSERT_TRUE(ok);
        // Recorded before the write fails, so the test shows that a recorded change is not applied
        // to loops and markers when no file came of it.
        edit.SetUndo(Kind::kCut, 1000, -100);
        edit.GetSample()->numChannels = 0; // a shape no WAV file can hold: the write fails
    }
    // The constructor had set it to true; the destructor clears it, which is how a caller learns
    // that the write failed.
    EXPECT_FALSE(ok);
    EXPECT_EQ(fileOf(zone), original);
    EXPECT_EQ(zone.GetSampleFrames(), kFrames);
    EXPECT_EQ(zone.GetLoop(0)->loopStart, 900);
    // Applying the cut would have shortened this loop to 100.
    EXPECT_EQ(zone.GetLoop(0)->loopLength, 200);
    EXPECT_EQ(zone.sampleStart, 1000);
    EXPECT_EQ(zone.sampleEnd, -100);
    // No half-written file may stay behind in the folder.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"a.wav"});
}

TEST_F(AutoEditSampleTest, ZoneWithoutSampleFails)
{
    const int z = program->AddZone(0, nullptr);
    ASSERT_GE(z, 0);
    // Starts as true so that the constructor has to clear it; a false here would hide a
    // constructor that leaves it alone.
    bool ok = true;
    {
        BAutoEditSample edit(engine.get(), 0, z, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(edit.GetSample(), nullptr);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(program->GetZone(z)->sampleUndo, nullptr);
}

// A compressed-wave file of `frames` mono frames written into the folder.
BFileName compressedWave(const TempDir& dir, const std::string& name, int frames)
{
    // A ramp of 100 steps from -50/128 to 49/128. Multiples of 1/128 fit 16-bit samples exactly,
    // so storing them needs no rounding.
    std::vector<float> planar(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        planar[static_cast<std::size_t>(i)] = static_cast<float>((i % 100) - 50) / 128.0f;
    auto source = ocwSample(BSampleEnums::kInt16, 1, frames, planar, 44100);
    const BFileName file = pathOf(dir / name);
    EXPECT_EQ(source->WriteSampleOCW(file), 0);
    return file;
}

TEST_F(AutoEditSampleTest, CompressedSampleGetsAnEditableCopyAfterAsking)
{
    const struct {
        const char* name;
        bool wavBeside; // a WAV of the same stem already lies beside the compressed file
    } rows[] = {{"plain", false}, {"beside an existing wav", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Both rows write to the same folder, so each has its own stem; otherwise the WAV copy of
        // the first would lie in the way of the second.
        const std::string stem = r.wavBeside ? "b" : "c";
        const BFileName ocw = compressedWave(dir, stem + ".ocw", 1500);
        if (r.wavBeside)
            dir.write(stem + ".wav", "not to be overwritten");
        BZone& zone = addWaveZone(0, ocw);
        zoneIdx = program->GetNumZones() - 1;
        ASSERT_NE(zone.GetSample(), nullptr);
        ASSERT_TRUE(BSampleEnums::IsBlockCoded(zone.GetSample()->settings.dataType));
        // Drops anything reported while the zone was set up or by the previous row, so that the
        // counts below cover this edit alone.
        messages.clear();
        bool ok = false;
        {
            BAutoEditSample edit(engine.get(), 0, zoneIdx, &ok);
            ASSERT_TRUE(ok);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], ocw.FormatNiceUC(false, BFileName::kStylePosix) +
                                       " can not be edited directly.\nTessora will now create an editable copy of the "
                                       "sample");
            // Read while the edit is still open: the constructor itself has already written the
            // copy and switched the zone to it, before any frame is changed.
            const std::filesystem::path copy = fileOf(zone);
            EXPECT_EQ(copy.extension(), ".wav");
            EXPECT_EQ(copy.parent_path(), dir.path());
            if (r.wavBeside)
                EXPECT_NE(copy.filename(), stem + ".wav");
            else
                EXPECT_EQ(copy.filename(), stem + ".wav");
            EXPECT_NE(zone.GetSample()->flags & BSample::kFlagEditedCopy, 0u);
            EXPECT_FALSE(BSampleEnums::IsBlockCoded(zone.GetSample()->settings.dataType));
            ASSERT_NE(edit.GetSample(), nullptr);
            // The working copy starts with all 1500 frames of the compressed file; cutting 500
            // leaves the 1000 checked after the scope.
            EXPECT_EQ(edit.GetSample()->numFrames, 1500);
            ASSERT_EQ(edit.GetSample()->DeleteSection(0, 500), BSampleEnums::kOk);
            edit.SetUndo(Kind::kCut, 0, -500);
        }
        EXPECT_TRUE(ok);
        EXPECT_EQ(zone.GetSampleFrames(), 1000);
        if (r.wavBeside) {
            EXPECT_EQ(dir.read(stem + ".wav"), "not to be overwritten");
        }
        // Still the one question from the constructor: writing the edited file must not ask or
        // report anything more.
        EXPECT_EQ(messages.size(), 1u);
    }
}

TEST_F(AutoEditSampleTest, RefusedCopyLeavesTheZoneUnchanged)
{
    const BFileName ocw = compressedWave(dir, "c.ocw", 1500);
    BZone& zone = addWaveZone(0, ocw);
    zoneIdx = program->GetNumZones() - 1;
    ASSERT_NE(zone.GetSample(), nullptr);
    setLoop(zone, 0, 100, 200);
    answer = OV::GP::Message::eButtonCancel;
    bool ok = true;
    {
        BAutoEditSample edit(engine.get(), 0, zoneIdx, &ok);
        EXPECT_FALSE(ok);
        // Recording on a refused edit must have no effect. Had the destructor applied it, the loop
        // start would have gone from 100 to 90.
        edit.SetUndo(Kind::kCut, 0, -10);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(fileOf(zone), ocw.getOSPath());
    EXPECT_EQ(zone.GetLoop(0)->loopStart, 100);
    // Without an edit no history is made, and the folder below holds no copy either, so the
    // refusal comes before anything is written.
    EXPECT_EQ(zone.sampleUndo, nullptr);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"c.ocw"});
}

} // namespace
} // namespace tessora::test
