// The version-1 reader over hand-made files (36-byte header in either byte order, zlib body)
// in a temporary folder beside WAVE samples, reading into the engine of the save fixture, whose
// slot 0 holds an instrument of three zones; message boxes are recorded.
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BMissingSamples.h"
#include "Engine/Samples/BSample.h"
#include "Engine/StoredForms/BPatchParser.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"

#include "../AudioThreadRunner.h"
#include "PatchSaveFixture.h"
#include "V1PatchFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tessora::test::v1;
using tessora::test::pathOf;

// The line break inside the text is a carriage return, not a line feed, and the test compares the
// whole string.
constexpr const char* kNoGroups = "ERROR: the loaded instrument contains no groups!\rcreating default group";
// Sample paths of the old text as the two byte orders wrote them: colons in big-endian files,
// backslashes in little-endian ones; both relative to the file's folder.
const char* const kBePath = ":samples:old.wav";
const char* const kLePath = "samples\\old.wav";

// A test builds the old text with the helpers, wraps it with File and Header, writes it with Put
// and hands it to a BPatchParser through Read. The outcome is judged from the result number, the
// engine's slots and the recorded messages. Keys 60, 62 and 64 in slot 0 show that a read has not
// reached beyond its target.
class V1ReaderTest : public tessora::test::PatchSaveTest {
protected:
    // The 400 frames given here are what the header test later finds in numFrames, which shows
    // that the path in the old text led to this very file.
    void SetUpInstrument() override
    {
        PatchSaveTest::SetUpInstrument();
        sample = wave("old.wav", 400);
    }

    // Binary mode keeps line feeds and compressed bytes as they are, and trunc lets a loop reuse a
    // name. The stream is a temporary that closes at the end of its statement, so the bytes are
    // written out before the path is returned.
    std::filesystem::path Put(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path p = dir / name;
        std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::string Instrument(int index = 1, const std::string& path = kLePath, const std::string& groups = Group("Old group"))
    {
        return Document(Program(index, "Old", groups, Zone(0, Tag("file", path))));
    }
    // The unnamed last int only tells the overloads apart. Without it both would take an int and
    // two strings, the same parameter list, and the class would not compile.
    std::string Instrument(int index, const std::string& groups, const std::string& zones, int)
    {
        return Document(Program(index, "Old", groups, zones));
    }
    // Targets are program numbers with 128 to a slot, so the default 128 is slot 1. Pass a reader
    // when its state is asked for after the read, as the header test does with ByteOrder;
    // otherwise one that lives for this call does the work.
    int Read(const std::filesystem::path& file, bool isBank = false, int target = 128, int targetGroup = -1,
             bool append = false, BPatchParser* reader = nullptr)
    {
        BPatchParser own(engine.get());
        return (reader != nullptr ? *reader : own)
            .ReadPatch(pathOf(file), isBank, target, targetGroup, nullptr, true, false, append);
    }
    bool SlotEmpty(int slot) const { return engine->GetProgram(slot * 128) == nullptr; }

    BFileName sample;
};

// ---- header ---------------------------------------------------------------------------------

struct HeaderCase {
    const char* name;
    std::uint32_t magic;
    std::uint16_t version;
    bool bigEndian;
    int result;
    // 1 for a big-endian file, 2 for a little-endian one; compared only in rows that are read.
    short byteOrder;
    int groupMode; // after a read; -1 when nothing was read
};

class V1HeaderTest : public V1ReaderTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(V1HeaderTest, MagicVersionAndByteOrderDecide)
{
    const HeaderCase& c = GetParam();
    const auto file = Put("h.oti", File(Header(c.magic, c.version, c.bigEndian), Instrument(1, c.bigEndian ? kBePath : kLePath)));
    BPatchParser reader(engine.get());
    EXPECT_EQ(Read(file, false, 128, -1, false, &reader), c.result);
    EXPECT_EQ(keysOf(0), (std::vector<int>{60, 62, 64})) << "slot 0 is never touched";
    if (c.groupMode < 0) {
        EXPECT_TRUE(SlotEmpty(1));
        EXPECT_TRUE(shown.empty());
        return;
    }
    EXPECT_EQ(reader.ByteOrder(), c.byteOrder);
    const BProgram* program = engine->GetProgram(128);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->name, "Old");
    ASSERT_EQ(program->GetNumGroups(), 1);
    EXPECT_EQ(program->GetGroup(0)->GetName(), "Old group");
    // The magic alone decides this mode: the group's text is the same in each row, yet a streaming
    // magic gives 4 and the plain one 0.
    EXPECT_EQ(program->GetGroup(0)->srcMode.mode, c.groupMode);
    ASSERT_EQ(program->GetNumZones(), 1);
    ASSERT_NE(program->GetZone(0)->GetSample(), nullptr);
    EXPECT_EQ(program->GetZone(0)->GetSample()->numFrames, 400);
}

// Version 0x80 is accepted and 0x81 refused. The swapped rows also catch a version compared in the
// wrong byte order: 0x100 stored big-endian is 01 00, which read the other way is 0x0001 and would
// pass, while 0x80 would turn into 0x8000 and be refused.
const HeaderCase kHeaderCases[] = {
    {"Instrument", BPatchParser::kInstrumentMagic, 0x40, false, 0, 2, 0},
    {"InstrumentSwapped", BPatchParser::kInstrumentMagic, 0x80, true, 0, 1, 0},
    {"Streaming", BPatchParser::kInstrumentStreamingMagic, 0x40, false, 0, 2, 4},
    {"StreamingSwapped", BPatchParser::kInstrumentStreamingMagic, 0x40, true, 0, 1, 4},
    {"BankMagicForAnInstrument", BPatchParser::kBankMagic, 0x40, false, 4, 0, -1},
    {"PresetMagicForAnInstrument", BPatchParser::kPresetMagic, 0x40, false, 4, 0, -1},
    {"NoMagic", 0x12345678, 0x40, false, 4, 0, -1},
    {"TooNew", BPatchParser::kInstrumentMagic, 0x81, false, 5, 0, -1},
    {"TooNewSwapped", BPatchParser::kInstrumentStreamingMagic, 0x100, true, 5, 0, -1},
};

// The row's name becomes the end of the test's name. GoogleTest wants letters, digits and
// underscores there, so a new row needs a name without spaces that no other row has.
INSTANTIATE_TEST_SUITE_P(Headers, V1HeaderTest, ::testing::ValuesIn(kHeaderCases),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

// ---- bodies that cannot be read ----------------------------------------------------------------

TEST_F(V1ReaderTest, BrokenFilesGiveTheirResultAndLeaveTheEngineAlone)
{
    const std::string good = File(Header(BPatchParser::kInstrumentMagic, 0x40), Instrument());
    std::string corrupt = good;
    // The changed bytes start 24 bytes behind the 36-byte header, so magic and version stay
    // readable and the failure has to come from the body. XOR with a value other than 0 changes
    // each byte it meets.
    for (std::size_t i = 60; i < 90 && i < corrupt.size(); ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    struct Row {
        const char* name;
        std::string bytes;
        int result;
    };
    // 36 is the exact header length, so the first row has a whole header and a body of no bytes;
    // at 20 the header itself ends early.
    const Row rows[] = {
        {"header only", good.substr(0, 36), 11},
        {"cut body", good.substr(0, good.size() / 2), 11},
        {"damaged body", corrupt, 11},
        {"short header", good.substr(0, 20), 4},
        {"empty", "", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shown.clear();
        const auto file = Put("broken.oti", row.bytes);
        EXPECT_EQ(Read(file), row.result);
        EXPECT_TRUE(SlotEmpty(1));
        EXPECT_EQ(keysOf(0), (std::vector<int>{60, 62, 64}));
    }
    EXPECT_EQ(Read(dir / "nowhere.oti"), 2);
}

TEST_F(V1ReaderTest, AProgramWithoutGroupsGetsADefaultGroup)
{
    const auto file = Put("empty.oti", File(Header(BPatchParser::kInstrumentMagic, 0x40), Instrument(1, "", "", 0)));
    EXPECT_EQ(Read(file), 0);
    const BProgram* program = engine->GetProgram(128);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetNumGroups(), 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], kNoGroups);
}

// ---- what a parse error removes -------------------------------------------------------------

TEST_F(V1ReaderTest, AParseErrorRemovesOnlyWhatThisReadCreated)
{
    const std::string badGroup = Group("Bad", Tag("a", "1") + "<V name=\"b\" Value=\"2\"/>\n" + Tag("c", "3"));
    // The first program is complete before the error comes in the second. Both must go: what
    // counts is that this read made them, not which of them is broken.
    const std::string bank = Document(Bank("B", Program(0, "First", Group("G1"), "") + Program(1, "Broken", badGroup,
                                                                                             Zone(0, Tag("file", kLePath)))));
    const auto file = Put("b.otm", File(Header(BPatchParser::kBankMagic, 0x40), bank));
    // Appended behind slot 0: the read's own programs go, the instrument read before stays.
    EXPECT_EQ(Read(file, true, -1, -1, true), 1);
    EXPECT_EQ(keysOf(0), (std::vector<int>{60, 62, 64}));
    EXPECT_EQ(engine->GetProgram(0)->name, "Source");
    EXPECT_TRUE(SlotEmpty(1));
    EXPECT_TRUE(SlotEmpty(2));
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown[0].find("ERROR parsing input file at line"), std::string::npos);

    // Into group 1 of instrument 0: the target instrument and its groups stay.
    const auto groupFile =
        Put("g.oti", File(Header(BPatchParser::kInstrumentMagic, 0x40),
                          Instrument(0, badGroup, Zone(0, Tag("file", kLePath)), 0)));
    // Here the target was there before the read. The result is 1 again, but the removal must not
    // climb to the program, which keeps its name and two groups.
    EXPECT_EQ(Read(groupFile, false, 0, 1), 1);
    ASSERT_NE(engine->GetProgram(0), nullptr);
    EXPECT_EQ(engine->GetProgram(0)->name, "Source");
    EXPECT_EQ(engine->GetProgram(0)->GetNumGroups(), 2);
}

TEST_F(V1ReaderTest, ElementsAfterAParseErrorFindNothingOfTheRemovedProgram)
{
    // The error sits in the group's first list; the rest of the program (its groups, zones and
    // their samples) still arrives once the list has recovered.
    const std::string badGroup = Group("Bad", "<V name=\"b\" Value=\"2\"/>\n" + Tag("c", "3"));
    // One zone for the broken group 0 and one for the group behind it. When they arrive their
    // program has been removed, so the reader must no longer hold on to it; a pointer kept from
    // before the error would lead nowhere valid.
    const std::string zones = Zone(0, Tag("file", kLePath)) + Zone(1, Tag("file", kLePath));
    const auto file = Put("late.oti", File(Header(BPatchParser::kInstrumentMagic, 0x40),
                                           Instrument(1, badGroup + Group("After"), zones, 0)));
    EXPECT_EQ(Read(file), 1);
    EXPECT_TRUE(SlotEmpty(1));
    EXPECT_EQ(keysOf(0), (std::vector<int>{60, 62, 64}));
}

// ---- indices from the file ------------------------------------------------------------------

TEST_F(V1ReaderTest, IndicesOutsideTheirRangeDropTheElement)
{
    const std::string loops = "<Loops>\n<Loop index=\"9\" version=\"0.40\">\n" + Tag("loopStart", "5") +
                              "</Loop>\n<Loop index=\"-1\" version=\"0.40\">\n" + Tag("loopStart", "5") + "</Loop>\n</Loops>\n";
    const std::string extMods = "<ExtModulators>\n<OvSS_ExtMod index=\"40\" version=\"1.00\">\n" + Tag("source", "velocity") +
                                "</OvSS_ExtMod>\n</ExtModulators>\n";
    std::string group = Group("G");
    // The 17 characters are the 16 of the empty ExtModulators element and its line feed. If the
    // helper stops writing that element this way, find gives npos and replace throws
    // std::out_of_range.
    group.replace(group.find("<ExtModulators/>\n"), 17, extMods);
    const std::string zones = Zone(0, Tag("file", kLePath), loops) + Zone(7, Tag("file", kLePath)) +
                              Zone(-2, Tag("file", kLePath));
    std::string text = Instrument(1, group, zones, 0);
    // The 21 characters run from the opening bracket to the quote that closes index 0; find takes
    // the first match.
    text.replace(text.find("<VoiceGroup index=\"0\""), 21, "<VoiceGroup index=\"500\"");
    const auto file = Put("idx.oti", File(Header(BPatchParser::kInstrumentMagic, 0x40), text));
    EXPECT_EQ(Read(file), 0);
    const BProgram* program = engine->GetProgram(128);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->GetNumZones(), 1) << "zones of groups 7 and -2 are skipped";

    // A program whose slot lies outside the multi is dropped with all it holds.
    const auto outside = Put("far.otm", File(Header(BPatchParser::kBankMagic, 0x40),
                                             Document(Bank("B", Program(64, "Far", Group("G"), "") +
                                                                    Program(-3, "Neg", Group("G"), "")))));
    // Without append, program 64 is one past the last slot, 63, and -3 lies before the first. Both
    // are dropped and the result stays 0, unlike an appended program that finds no slot, which
    // gives 13.
    EXPECT_EQ(Read(outside, true, -1), 0);
    // Slot 1 still holds the instrument from the read above and slot 0 the fixture's, so neither
    // can be expected to be empty.
    for (int s = 1; s < BEngine::kNumSlots; ++s)
        EXPECT_TRUE(s == 1 || SlotEmpty(s)) << s;
}

TEST_F(V1ReaderTest, AppendedBankProgramsLandBehindTheUsedSlots)
{
    // Behind slot 0 the numbers move up by one, 0 to slot 1 and 3 to slot 4, and the gap between
    // them is kept.
    const std::string bank = Document(Bank("B", Program(0, "A", Group("G"), "") + Program(3, "D", Group("G"), "")));
    const auto file = Put("app.otm", File(Header(BPatchParser::kBankMagic, 0x40), bank));
    EXPECT_EQ(Read(file, true, -1, -1, true), 0);
    ASSERT_NE(engine->GetProgram(1 * 128), nullptr);
    EXPECT_EQ(engine->GetProgram(1 * 128)->name, "A");
    ASSERT_NE(engine->GetProgram(4 * 128), nullptr);
    EXPECT_EQ(engine->GetProgram(4 * 128)->name, "D");
    EXPECT_EQ(engine->GetProgram(0)->name, "Source");

    // A program that would land beyond slot 63 ends the read with 13.
    const auto far = Put("far.otm", File(Header(BPatchParser::kBankMagic, 0x40),
                                         Document(Bank("B", Program(62, "Z", Group("G"), "")))));
    // Slots 0, 1 and 4 are in use now. A shift of two would already bring program 62 to 64, past
    // the last slot, so there is no place behind them.
    EXPECT_EQ(Read(far, true, -1, -1, true), 13);
}

// ---- presets ------------------------------------------------------------------------------------

TEST_F(V1ReaderTest, PresetsGoToTheSlotTheyAreReadFor)
{
    // The file names modulator 9 while the read below asks for slot 3, so the test can tell which
    // of the two numbers was used.
    const std::string intMod = Document("<OvSS_Preset version=\"0.50\">\n<OvSS_IntMod index=\"9\" version=\"0.90\">\n" +
                                        Tag("bypass", "no") + "<LFO type=\"sine\" version=\"0.50\">\n" +
                                        Tag("frequency", "2.0") + "</LFO>\n</OvSS_IntMod>\n</OvSS_Preset>\n");
    struct Row {
        const char* name;
        std::string header;
        int result;
        bool made;
    };
    // Presets have a version limit of their own: 0x50 passes and 0x51 gives 5, where instruments
    // go up to 0x80. A valid instrument header gives 4, since its magic is not one for presets.
    const Row rows[] = {
        {"preset", Header(BPatchParser::kPresetMagic, 0x50), 0, true},
        {"swapped streaming preset", Header(BPatchParser::kPresetStreamingMagic, 0x40, true), 0, true},
        {"newer than presets allow", Header(BPatchParser::kPresetMagic, 0x51), 5, false},
        {"an instrument header", Header(BPatchParser::kInstrumentMagic, 0x40), 4, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Slot 3 is emptied before each row; otherwise the LFO made by an earlier row would still
        // be there when a refused row is checked.
        engine->GetProgram(0)->GetGroup(0)->intMods.Clear(3);
        const auto file = Put("mod.otp", File(row.header, intMod));
        BPatchParser reader(engine.get());
        EXPECT_EQ(reader.ReadPreset(pathOf(file), 0, 0, 3, false), row.result);
        const BParInternalMod* mod = engine->GetProgram(0)->GetGroup(0)->intMods[3];
        EXPECT_EQ(mod != nullptr && mod->kind == BParInternalMod::kindLFO, row.made);
        EXPECT_EQ(engine->GetProgram(0)->GetGroup(0)->intMods[9], nullptr) << "the file's index gives way to the slot";
        EXPECT_EQ(keysOf(0), (std::vector<int>{60, 62, 64}));
    }
}

// The preset command takes the old presets to the same reader; an effect preset of this format
// cannot go to an insert bus and says so.
TEST_F(V1ReaderTest, ThePresetCommandReadsOldPresetsButNotOntoInsertBuses)
{
    const std::string intMod = Document("<OvSS_Preset version=\"0.50\">\n<OvSS_IntMod index=\"9\" version=\"0.90\">\n" +
                                        Tag("bypass", "no") + "<LFO type=\"sine\" version=\"0.50\">\n" +
                                        Tag("frequency", "2.0") + "</LFO>\n</OvSS_IntMod>\n</OvSS_Preset>\n");
    const auto file = pathOf(Put("mod.otp", File(Header(BPatchParser::kPresetMagic, 0x50), intMod)));
    engine->GetProgram(0)->GetGroup(0)->intMods.Clear(3);
    engine->IO_SetChangedMark(0, false, false);
    EXPECT_EQ(engine->IO_LoadPreset(file, 0, 0, 3, 0, BEngine::kPresetIntMod), 0);
    const BParInternalMod* mod = engine->GetProgram(0)->GetGroup(0)->intMods[3];
    EXPECT_TRUE(mod != nullptr && mod->kind == BParInternalMod::kindLFO);
    EXPECT_TRUE(engine->IO_ContainsChanges(0));
    EXPECT_TRUE(shown.empty());

    // The modulator file serves for both insert locations, since its old format is enough for the
    // refusal. The changed mark must stay clear because nothing was applied.
    for (const int location : {BEngine::kPresetInsertFX, BEngine::kPresetInsertFXChain}) {
        SCOPED_TRACE(location);
        shown.clear();
        engine->IO_SetChangedMark(0, false, false);
        EXPECT_EQ(engine->IO_LoadPreset(file, 0, -1, 0, 3, location), -1);
        EXPECT_EQ(shown, std::vector<std::string>{"This preset has been saved with a Tessora 1 and cannot be applied "
                                                  "to the buses. Please re-save the preset with the current version "
                                                  "and try again!"});
        EXPECT_FALSE(engine->IO_ContainsChanges(0));
    }
}

// ---- re-entry ---------------------------------------------------------------------------------

// A front end whose progress calls hold the reading thread until released.
class HoldingProgress : public QGLProgressDialogFrontend {
public:
    // Runs on the reading thread. entered is set before the wait, so the test knows that the read
    // has begun and stands still here.
    void SetState(const float*, const char* const*, int) override
    {
        entered.store(true);
        while (!release.load())
            std::this_thread::yield();
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
};

// The first read is held inside its progress call for as long as the test needs. Other reader
// objects must then answer 1, so the busy state is shared between readers and does not belong to
// one object.
TEST_F(V1ReaderTest, ASecondReadFromAnotherThreadReturnsBusy)
{
    const auto file = Put("slow.oti", File(Header(BPatchParser::kInstrumentMagic, 0x40), Instrument()));
    HoldingProgress progress;
    int first = -1;
    // From here to join only EXPECT checks are used. An ASSERT would leave the function with the
    // thread still joinable, and the destructor of such a std::thread ends the whole program.
    std::thread reading([&] {
        BPatchParser reader(engine.get());
        first = reader.ReadPatch(pathOf(file), false, 128, -1, &progress, true, false, false);
    });
    // Without this wait the second read could come before the first has begun and would then go
    // through.
    while (!progress.entered.load())
        std::this_thread::yield();
    EXPECT_TRUE(BPatchParser::ReadRunning());
    BPatchParser second(engine.get());
    EXPECT_EQ(second.ReadPatch(pathOf(file), false, 256, -1, nullptr, true, false, false), 1);
    EXPECT_EQ(second.ReadPreset(pathOf(file), 0, 0, 0, false), 1);
    // The check has a flag of its own.
    BMissingSamples set;
    EXPECT_EQ(second.CheckForSamples(pathOf(file), set, false, nullptr), 0);
    EXPECT_EQ(set.size(), 1u) << "the existing sample is listed";
    // Has to come before join: the reading thread spins until it sees the flag, so joining first
    // would wait forever.
    progress.release.store(true);
    reading.join();
    EXPECT_EQ(first, 0);
    EXPECT_FALSE(BPatchParser::ReadRunning());
    EXPECT_TRUE(SlotEmpty(2));
}

TEST_F(V1ReaderTest, TheSampleCheckListsMissingOrExistingFiles)
{
    // Four file entries in three zones. The expected 2 missing and 1 existing make three, one for
    // each zone, so the gone1 entry behind old.wav in the first zone adds no name.
    const std::string zones = Zone(0, Tag("file", kLePath) + Tag("file", "samples\\gone1.wav")) +
                              Zone(0, Tag("file", "samples\\gone3.wav")) + Zone(0, Tag("file", "samples\\gone2.wav"));
    const auto file = Put("check.oti", File(Header(BPatchParser::kInstrumentMagic, 0x40), Instrument(1, Group("G"), zones, 0)));
    BPatchParser reader(engine.get());
    BMissingSamples missing;
    EXPECT_EQ(reader.CheckForSamples(pathOf(file), missing, true, nullptr), 0);
    EXPECT_EQ(missing.size(), 2u);
    BMissingSamples existing;
    EXPECT_EQ(reader.CheckForSamples(pathOf(file), existing, false, nullptr), 0);
    EXPECT_EQ(existing.size(), 1u);
    EXPECT_TRUE(SlotEmpty(1)) << "a check creates nothing";
}

// ---- through the engine ---------------------------------------------------------------------

TEST_F(V1ReaderTest, AnOldInstrumentLoadsIntoSlot1WhileSlot0Plays)
{
    PlayStereoFromEveryChannel();
    program->CalculateNoteOnLookupTable();
    const auto file = Put("live.oti", File(Header(BPatchParser::kInstrumentMagic, 0x40, true), Instrument(1, kBePath)));
    // Slot 0 is never held while slot 1 loads: every block takes its notes and plays them. (The
    // first instrument in slot 1 grows the engine's voice pool, which stops the engine once; it is
    // loaded before the audio starts.)
    BFileName first = pathOf(file);
    ASSERT_EQ(engine->LoadPatch(128, -1, first, true, false, false, false, false, nullptr), BEngine::kLoadOk);
    std::atomic<int> heldBlocks{0};
    std::atomic<int> matched{0};
    // A block counts as held when the engine as a whole or slot 0's container is suspended. The
    // counters are atomic because the audio thread writes them while the test goes on loading.
    tessora::test::AudioThreadRunner audio(*engine, [&] {
        if (engine->IsProcessingSuspended() || engine->GetContainer(0)->suspendCount.load() > 0)
            heldBlocks.fetch_add(1);
        matched.fetch_add(engine->NoteOn(0, 60, 100));
    });
    audio.AwaitBlocks(2);
    for (int round = 0; round < 3; ++round) {
        BFileName name = pathOf(file);
        EXPECT_EQ(engine->LoadPatch(128, -1, name, true, false, false, false, false, nullptr), BEngine::kLoadOk);
        audio.AwaitBlocks(2);
    }
    audio.Stop();
    EXPECT_EQ(heldBlocks.load(), 0);
    // Zero held blocks alone could also mean that no notes were played, hence this second count.
    EXPECT_GT(matched.load(), 0);
    EXPECT_EQ(engine->GetSuspendCount(), 0);
    ASSERT_NE(engine->GetProgram(128), nullptr);
    EXPECT_EQ(engine->GetProgram(128)->GetNumZones(), 1);
    EXPECT_EQ(keysOf(0), (std::vector<int>{60, 62, 64}));
}

TEST_F(V1ReaderTest, AnImageInMemoryIsReadIntoTheMulti)
{
    const std::string image = File(Header(BPatchParser::kInstrumentMagic, 0x40), Instrument(2));
    EXPECT_EQ(engine->LoadPatchImage(image.data(), static_cast<int>(image.size())), 0);
    ASSERT_NE(engine->GetProgram(2 * 128), nullptr);
    EXPECT_EQ(engine->GetProgram(2 * 128)->name, "Old");
    // The cut takes the end of the compressed body and leaves the header whole; any result other
    // than 0 will do.
    const std::string broken = image.substr(0, image.size() - 20);
    EXPECT_NE(engine->LoadPatchImage(broken.data(), static_cast<int>(broken.size())), 0);
}

} // namespace
