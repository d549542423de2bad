// Patch-only saves through SavePatch: every file kind loads back as it was, the header summary
// and library reference, the bookkeeping on the saved objects, the overwrite question, the path
// modes, and the compressed-sample queries and the sound export's file type.
#include "Engine/StoredForms/BEnginePatchSaver.h"
#include "Engine/StoredForms/BTSDExport.h"
#include "gp/FileContainerStorage.h"
#include <boost/filesystem/path.hpp>
#include "gp/FileContainerWriter.h"
#include "gp/IStorage.h"
#include "gp/MemoryStream.h"
#include "gp/FileTypeManager.h"

#include "../AudioThreadRunner.h"
#include "PatchSaveFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tessora::test::pathOf;
using tessora::test::readSaved;
using tessora::test::slurp;
using tessora::test::textOf;

// Gives the saves a second slot to tell apart from the fixture's instrument 0, which has zones on
// keys 60 and 62 in group 0 and on key 64 in group 1. The tests save from this state, then check
// the stored header through readSaved, or load the file into a free slot and compare keys, frame
// counts and totals.
class PatchSaverTest : public tessora::test::PatchSaveTest {
protected:
    // Slot 1 becomes a bank of two instruments with one zone each.
    void makeBankInSlot1()
    {
        BBank& multi = *engine->GetBank();
        ASSERT_EQ(multi.NewProgramContainer(1), BBank::Result::ok);
        // A program index is slot * 128 plus the position in the slot, so 128 and 129 are the
        // first two instruments of slot 1.
        ASSERT_EQ(multi.NewProgram(128), BBank::Result::ok);
        ASSERT_EQ(multi.NewProgram(129), BBank::Result::ok);
        addZone(128, 0, 70, wave("d.wav", 50));
        addZone(129, 0, 72, wave("e.wav", 60));
    }
};

// The order of the loads matters: the group load changes instrument 0 and the others fill free
// slots, so the multi comes last, where it has all of that to replace.
TEST_F(PatchSaverTest, EveryKindLoadsBackWithItsHeaderSummary)
{
    makeBankInSlot1();
    struct Case {
        const char* name;
        int slot;
        int group;
        int instrument;
        std::uint16_t type;
        std::uint16_t instruments, groups, zones;
        std::uint64_t sampleBytes; // every sample file is 44 bytes of header plus 2 bytes a frame
    };
    // The sizes are copied out as plain numbers up front, because the multi load at the end
    // replaces the zones they are read from.
    const std::int64_t a = engine->GetProgram(0)->GetZone(0)->GetSample()->fullSize;
    const std::int64_t b = engine->GetProgram(0)->GetZone(1)->GetSample()->fullSize;
    const std::int64_t c = engine->GetProgram(0)->GetZone(2)->GetSample()->fullSize;
    const std::int64_t d = engine->GetProgram(128)->GetZone(0)->GetSample()->fullSize;
    const std::int64_t e = engine->GetProgram(129)->GetZone(0)->GetSample()->fullSize;
    // With a size of zero the byte totals below could match without anything having been counted.
    ASSERT_GT(a, 0);
    // A slot of -1 saves the whole multi, and a group or instrument of -1 leaves the choice at the
    // level above. The multi's 3, 4, 5 add up from instrument 0 (2 groups, 3 zones) and the two
    // bank instruments (1 group and 1 zone each). A group file counts no instrument.
    const std::vector<Case> cases = {
        {"all.otm", -1, -1, -1, BPatchHeaderV42::kTypeMulti, 3, 4, 5, std::uint64_t(a + b + c + d + e)},
        {"one.oti", 0, -1, -1, BPatchHeaderV42::kTypeInstrument, 1, 2, 3, std::uint64_t(a + b + c)},
        {"bank.otb", 1, -1, -1, BPatchHeaderV42::kTypeBank, 2, 2, 2, std::uint64_t(d + e)},
        {"second.oti", 1, -1, 1, BPatchHeaderV42::kTypeInstrument, 1, 1, 1, std::uint64_t(e)},
        {"first.otg", 0, 0, -1, BPatchHeaderV42::kTypeGroup, 0, 1, 2, std::uint64_t(a + b)},
    };
    // The stale total goes only to instruments the case saves. For second.oti that is program 129
    // alone: 129 / 128 gives slot 1 and 129 % 128 gives instrument 1.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A stale total in each instrument saved: the files must store the totals the save counts.
        if (k.type != BPatchHeaderV42::kTypeGroup)
            for (int p : {0, 128, 129})
                if (k.slot < 0 || (p / 128 == k.slot && (k.instrument < 0 || p % 128 == k.instrument)))
                    engine->GetProgram(p)->numBytesSamplesTotal = -1.0;
        ASSERT_EQ(save(k.slot, dir / k.name, k.group, k.instrument), 0);
        const tessora::test::SavedPatch saved = readSaved(*engine, dir / k.name);
        ASSERT_TRUE(saved.valid);
        EXPECT_EQ(saved.header.GetFileType(), k.type);
        EXPECT_EQ(saved.header.GetInstrumentCount(), k.instruments);
        EXPECT_EQ(saved.header.GetGroupCount(), k.groups);
        EXPECT_EQ(saved.header.GetZoneCount(), k.zones);
        EXPECT_EQ(saved.header.GetSampleBytes(), k.sampleBytes);
        // Instrument files hold their preset below the root, the others below an application item.
        if (k.type == BPatchHeaderV42::kTypeInstrument) {
            EXPECT_TRUE(saved.belowRoot);
        } else {
            EXPECT_FALSE(saved.belowRoot);
            EXPECT_EQ(saved.parentItemID, BOVSRepository::kApplicationItemID);
            EXPECT_EQ(saved.parentDomainID, 0x4F565344u); // "OVSD"
        }
    }
    // The save also replaces the stale -1.0 in the live instrument, not just in the file.
    EXPECT_EQ(engine->GetProgram(0)->numBytesSamplesTotal, static_cast<double>(a + b + c));

    // Into free slots; the group into a new group of instrument 0.
    ASSERT_EQ(load(5 * 128, dir / "one.oti"), BEngine::kLoadOk);
    EXPECT_EQ(keysOf(5 * 128), (std::vector<int>{60, 62, 64}));
    EXPECT_EQ(framesOf(5 * 128, 0), 300);
    EXPECT_EQ(engine->GetProgram(5 * 128)->GetNumGroups(), 2);
    EXPECT_EQ(engine->GetProgram(5 * 128)->numBytesSamplesTotal, static_cast<double>(a + b + c));
    // This was the second instrument of a bank; saved alone, it loads as the first program of slot
    // 6.
    ASSERT_EQ(load(6 * 128, dir / "second.oti"), BEngine::kLoadOk);
    EXPECT_EQ(keysOf(6 * 128), (std::vector<int>{72}));
    EXPECT_EQ(engine->GetProgram(6 * 128)->numBytesSamplesTotal, static_cast<double>(e));
    // A bank fills its slot from the first program on, so its instruments arrive at 7 * 128 and 7
    // * 128 + 1, each with a total of its own.
    ASSERT_EQ(load(7 * 128, dir / "bank.otb"), BEngine::kLoadOk);
    EXPECT_EQ(keysOf(7 * 128), (std::vector<int>{70}));
    EXPECT_EQ(keysOf(7 * 128 + 1), (std::vector<int>{72}));
    EXPECT_EQ(engine->GetProgram(7 * 128)->numBytesSamplesTotal, static_cast<double>(d));
    EXPECT_EQ(engine->GetProgram(7 * 128 + 1)->numBytesSamplesTotal, static_cast<double>(e));
    // Instrument 0 has groups 0 and 1, so the new group gets index 2, which the next load names as
    // its destination.
    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 2);
    ASSERT_EQ(load(0, dir / "first.otg", 2), BEngine::kLoadOk);
    // The group load appends: the three zones already there keep their places, and the copies on
    // 60 and 62 follow them.
    EXPECT_EQ(keysOf(0), (std::vector<int>{60, 62, 64, 60, 62}));

    // The multi replaces everything there is now.
    ASSERT_EQ(load(-1, dir / "all.otm"), BEngine::kLoadOk);
    // Back to three zones, so the two that the group load had added are gone.
    EXPECT_EQ(keysOf(0), (std::vector<int>{60, 62, 64}));
    EXPECT_EQ(keysOf(128), (std::vector<int>{70}));
    EXPECT_EQ(keysOf(129), (std::vector<int>{72}));
    EXPECT_EQ(engine->GetProgram(0)->numBytesSamplesTotal, static_cast<double>(a + b + c));
    EXPECT_EQ(engine->GetProgram(128)->numBytesSamplesTotal, static_cast<double>(d));
    EXPECT_EQ(engine->GetProgram(129)->numBytesSamplesTotal, static_cast<double>(e));
    // Slot 5 was filled by one.oti above. The multi file has nothing for it, so the load must
    // leave it empty instead of keeping the old instrument.
    EXPECT_EQ(engine->GetProgram(5 * 128), nullptr);
    EXPECT_TRUE(shown.empty());
}

// Each pass saves over the same file with other library ids, while the texts and categories stay
// the same; they are therefore checked once, on the file of the last pass.
TEST_F(PatchSaverTest, InstrumentFileCarriesItsOwnLibraryReferenceAndDescription)
{
    program->instrumentAuthor = "An Author With A Long Name";
    program->instrumentURL = "https://example.org/instruments";
    program->instrumentCat1 = 3;
    program->instrumentCat2 = 7;
    // 250 does not fit a signed byte, so it shows whether the category is stored and read back as
    // unsigned.
    program->instrumentCat3 = 250;
    program->catIconIdx = 12;
    // Differs from the file's name on purpose, so the last check can tell that the save put "lib"
    // in its place.
    program->soundInfo.m_strName = "kept";
    struct Case {
        std::uint32_t productId, libraryId, loadingFlags;
        std::uint16_t field;
        std::uint32_t flags;
    };
    // In the first two rows the product id decides: 0x12345678 >> 16 is 0x1234, and the flags gain
    // 0x10, so 0x20 becomes 0x30 and 0x1 becomes 0x11. In the third, 0xFFFF is one below the
    // limit, so the field is 0x00ABCDEF & 0xFFFF = 0xCDEF and the loading flags pass unchanged.
    const Case cases[] = {
        {0x00010000u, 0x00ABCDEFu, 0x20u, 0x0001, 0x30u},  // product id from 0x10000 on: its upper half
        {0x12345678u, 0x0u, 0x1u, 0x1234, 0x11u},
        {0x0000FFFFu, 0x00ABCDEFu, 0x20u, 0xCDEF, 0x20u},  // below: the library id's low half
        {0x0u, 0x0u, 0x0u, 0x0, 0x0u},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.productId);
        program->secondLibraryID = k.productId;
        program->libraryID = k.libraryId;
        program->loadingFlags = k.loadingFlags;
        ASSERT_EQ(save(0, dir / "lib.oti"), 0);
        const tessora::test::SavedPatch saved = readSaved(*engine, dir / "lib.oti");
        ASSERT_TRUE(saved.valid);
        EXPECT_EQ(saved.header.GetLibraryField(), k.field);
        EXPECT_EQ(saved.header.GetLibraryFlags(), k.flags);
    }
    const tessora::test::SavedPatch saved = readSaved(*engine, dir / "lib.oti");
    const unsigned char* h = saved.header.bytes;
    // Read with an explicit length of 8, because the cut-off author text need not end in a zero
    // byte. The web address on the next line is read up to its terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + BPatchHeaderV42::kOffAuthor), 8), "An Autho");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + BPatchHeaderV42::kOffWebAddress)),
              "https://example.org/instruments");
    EXPECT_EQ(h[66], 3);
    EXPECT_EQ(h[67], 7);
    EXPECT_EQ(h[68], 250);
    EXPECT_EQ(saved.header.GetCategoryIcon(), 12u);
    // The instrument takes the file's name; the file keeps the instrument's sound info.
    EXPECT_EQ(program->name, "lib");
    EXPECT_EQ(saved.soundInfo.m_strName, "lib");
}

TEST_F(PatchSaverTest, MultiFileNamesTheLibraryOfTheLastLibrarySlot)
{
    BBank& multi = *engine->GetBank();
    // Slots 3 and 10 get a library below and slot 12 gets none. This shows that a later slot
    // without a library does not clear the reference taken from slot 10.
    for (int slot : {3, 10, 12}) {
        ASSERT_EQ(multi.NewProgram(slot * 128), BBank::Result::ok);
    }
    engine->GetProgram(3 * 128)->libraryID = 0x1111;
    engine->GetProgram(3 * 128)->loadingFlags = 0x20;
    engine->GetProgram(10 * 128)->libraryID = 0x2222;
    engine->GetProgram(10 * 128)->loadingFlags = 0x24;
    ASSERT_EQ(save(-1, dir / "libs.otm"), 0);
    const tessora::test::SavedPatch saved = readSaved(*engine, dir / "libs.otm");
    ASSERT_TRUE(saved.valid);
    EXPECT_EQ(saved.header.GetLibraryField(), 0x2222);
    EXPECT_EQ(saved.header.GetLibraryFlags(), 0x24u);
    // The three instruments added here plus the fixture's instrument 0.
    EXPECT_EQ(saved.header.GetInstrumentCount(), 4);
    // The multi takes the file's name, and the file the multi's sound info.
    EXPECT_EQ(multi.GetName(), "libs");
    EXPECT_EQ(saved.soundInfo.m_strName, "libs");
}

TEST_F(PatchSaverTest, HeaderCountsSaturateInsteadOfWrapping)
{
    // 65,539 zones in all: a wrapping count would claim 3.
    constexpr int kExtraZones = 65536;
    // The added zones have no sample and all go to group 1, so they raise the zone count and leave
    // the sample files alone.
    for (int i = 0; i < kExtraZones; ++i)
        ASSERT_GE(program->AddZone(1, nullptr), 0);
    ASSERT_EQ(save(0, dir / "many.oti"), 0);
    const tessora::test::SavedPatch saved = readSaved(*engine, dir / "many.oti");
    ASSERT_TRUE(saved.valid);
    EXPECT_EQ(saved.header.GetZoneCount(), std::numeric_limits<std::uint16_t>::max());
    // Group 1 alone holds 65,537 zones, c.wav's and the added ones, which would wrap to 1. The
    // group save has to saturate as well.
    ASSERT_EQ(save(0, dir / "many.otg", 1), 0);
    EXPECT_EQ(readSaved(*engine, dir / "many.otg").header.GetZoneCount(), std::numeric_limits<std::uint16_t>::max());
}

// The expected total takes each distinct file once, however many zones play it. Counting per zone
// would give far more, as each of the seven files serves 12 or 13 zones.
TEST_F(PatchSaverTest, SharedSamplesOfALargeInstrumentCountOnceInEverySave)
{
    // 97 zones in all, long enough for the counting passes to look ahead: 90 more on 7 files,
    // each file shared by a zone every 7, and 4 without a sample among them.
    constexpr int kFiles = 7;
    // The files are 20 to 80 frames long, each of another length, so leaving one out or counting
    // one twice changes the total.
    std::vector<BFileName> files;
    for (int f = 0; f < kFiles; ++f)
        files.push_back(wave("shared" + std::to_string(f) + ".wav", 20 + 10 * f));
    // The condition holds for i = 5, 28, 51 and 74, which puts four zones without a sample between
    // the others. Those passes still add their normal zone too.
    for (int i = 0; i < 90; ++i) {
        if (i % 23 == 5) {
            ASSERT_GE(program->AddZone(1, nullptr), 0);
        }
        addZone(0, i % 2, 20 + i % 80, files[static_cast<std::size_t>(i % kFiles)]);
    }
    std::uint64_t expected = 0;
    for (int z : {0, 1, 2})
        expected += static_cast<std::uint64_t>(program->GetZone(z)->GetSample()->fullSize);
    // Finds one loaded sample for each file by its name, starting after the three fixture zones.
    // Zones without a sample are skipped, and the search ends at the first match.
    for (int f = 0; f < kFiles; ++f) {
        const BSample* sample = nullptr;
        for (int z = 3; z < program->GetNumZones() && sample == nullptr; ++z)
            if (const BSample* s = program->GetZone(z)->GetSample(); s != nullptr && textOf(s->fileName) == textOf(files[static_cast<std::size_t>(f)]))
                sample = s;
        ASSERT_NE(sample, nullptr);
        ASSERT_GT(sample->fullSize, 0);
        expected += static_cast<std::uint64_t>(sample->fullSize);
    }
    // 3 fixture zones, 90 with shared files and 4 without a sample.
    ASSERT_EQ(program->GetNumZones(), 97);
    // A second save counts as the first: nothing of the first one's count stays behind.
    for (const char* name : {"first.oti", "again.oti"}) {
        SCOPED_TRACE(name);
        // Reset before both saves, so the second cannot pass on the total that the first one left
        // in the instrument.
        program->numBytesSamplesTotal = -1.0;
        ASSERT_EQ(save(0, dir / name), 0);
        const tessora::test::SavedPatch saved = readSaved(*engine, dir / name);
        ASSERT_TRUE(saved.valid);
        EXPECT_EQ(saved.header.GetZoneCount(), 97);
        EXPECT_EQ(saved.header.GetSampleBytes(), expected);
        EXPECT_EQ(program->numBytesSamplesTotal, static_cast<double>(expected));
    }
    ASSERT_EQ(load(5 * 128, dir / "again.oti"), BEngine::kLoadOk);
    EXPECT_EQ(engine->GetProgram(5 * 128)->numBytesSamplesTotal, static_cast<double>(expected));
}

TEST_F(PatchSaverTest, SavedObjectsRecordTheSave)
{
    // The same call is made twice: first it fails for want of the folder, then it succeeds once
    // the folder exists. Only the second may count as a save.
    ASSERT_EQ(engine->SavePatch(0, -1, pathOf(dir / "sub" / "Piano.oti"), pathOf(dir / "smp", true), 0, true, true,
                                -1, false, true, false, nullptr),
              -1); // the folder does not exist: nothing is written
    fs::create_directories(dir / "sub");
    ASSERT_EQ(engine->SavePatch(0, -1, pathOf(dir / "sub" / "Piano.oti"), pathOf(dir / "smp", true), 0, true, true,
                                -1, false, true, false, nullptr),
              0);
    const SaveSettings& settings = engine->GetContainer(0)->saveSettings;
    // The container records the folder of the patch, while the instrument keeps the full file
    // name, checked further down.
    EXPECT_EQ(textOf(settings.savePath), textOf(pathOf(dir / "sub", true)));
    EXPECT_EQ(textOf(settings.origSubDir), textOf(pathOf(dir / "smp", true)));
    EXPECT_EQ(settings.saveMode, 0);
    EXPECT_TRUE(settings.absolutePaths);
    // The flag is stored as it was passed to SavePatch, whatever format the samples have.
    EXPECT_TRUE(settings.compressedSamples);
    EXPECT_TRUE(settings.hasBeenSaved);
    EXPECT_EQ(program->name, "Piano");
    EXPECT_EQ(program->soundInfo.m_strName, "Piano");
    EXPECT_EQ(textOf(program->instrumentFileName), textOf(pathOf(dir / "sub" / "Piano.oti")));

    makeBankInSlot1();
    ASSERT_EQ(save(1, dir / "Strings.otb"), 0);
    EXPECT_EQ(engine->GetContainer(1)->name, "Strings");
    EXPECT_TRUE(engine->GetContainer(1)->saveSettings.hasBeenSaved);
    // A group of a bank needs the instrument it comes from.
    EXPECT_EQ(save(1, dir / "g.otg", 0, -1), -1);
    EXPECT_FALSE(fs::exists(dir / "g.otg"));
    // Both instruments of the bank have a group 0, so the group index alone is ambiguous.
    // Instrument 1 of slot 1 is program 129, with its single zone.
    EXPECT_EQ(save(1, dir / "g.otg", 0, 1), 0);
    EXPECT_EQ(readSaved(*engine, dir / "g.otg").header.GetZoneCount(), 1);
}

TEST_F(PatchSaverTest, SaveModeOutsideTheModesAndEmptySlotsWriteNothing)
{
    // Probes both sides of the range: -1 is directly below mode 0, and 3 is refused at the upper
    // end.
    for (int mode : {-1, 3})
        EXPECT_EQ(engine->SavePatch(0, -1, pathOf(dir / "x.oti"), BFileName(), mode, false, true, -1, false, false,
                                    false, nullptr),
                  -1);
    // Nothing was ever put in slot 9. The refused saves must not leave even an empty file behind,
    // which the last two checks confirm.
    EXPECT_EQ(save(9, dir / "x.oti"), -1);
    EXPECT_EQ(save(0, dir / "x.otg", 5), -1); // no such group
    EXPECT_FALSE(fs::exists(dir / "x.oti"));
    EXPECT_FALSE(fs::exists(dir / "x.otg"));
}

TEST_F(PatchSaverTest, OverwritingAContainerFileAsksFirst)
{
    // A monolith-style container of the platform library at the target.
    const fs::path target = dir / "mono.oti";
    {
        using Source = OV::GP::FileContainerWriter::tContentSourceRef;
        // The storage is closed inside this block, so the container is complete on disk before the
        // checks and the save open it.
        OV::GP::FileContainerStorage storage;
        ASSERT_TRUE(storage.open(boost::filesystem::path(target.string()), "", OV::GP::IStorage::eAccessWrite));
        const std::string sample(100, 's');
        const std::vector<Source> sources = {Source("sample.wav", sample.data(), sample.size())};
        ASSERT_EQ(OV::GP::FileContainerWriter(storage).appendContentList(sources, false, true).size(), 1u);
        storage.close();
    }
    // A precondition: the question depends on the target being recognised as a container.
    ASSERT_TRUE(BFile::FileLooksLikeGPContainer(pathOf(target)));
    const std::string before = slurp(target);

    // The fixture answers message boxes with this value and collects their texts in shown.
    answer = OV::GP::Message::eButtonNo;
    // Declining counts as a normal outcome, so the result is 0. That nothing was saved shows only
    // in the unchanged bytes and in hasBeenSaved staying false.
    EXPECT_EQ(save(0, target), 0); // declined: nothing saved, no failure
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "WARNING: you are about to overwrite a monolithic patch with a non-monolithic one. If doing "
                        "so, you will LOSE all contained samples!\r\rReally proceed?");
    EXPECT_EQ(slurp(target), before);
    EXPECT_FALSE(engine->GetContainer(0)->saveSettings.hasBeenSaved);

    answer = OV::GP::Message::eButtonYes;
    EXPECT_EQ(save(0, target), 0);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_TRUE(readSaved(*engine, target).valid);

    // A patch file of this program's own is overwritten without a question.
    EXPECT_EQ(save(0, target), 0);
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(PatchSaverTest, RelativePathsMoveWithTheFolderAbsoluteOnesStay)
{
    // Relative to the patch's folder: patch and samples moved together still load.
    ASSERT_EQ(save(0, dir / "rel.oti"), 0);
    // The last argument asks for absolute paths; the save above leaves it at its default,
    // relative.
    ASSERT_EQ(save(0, dir / "abs.oti", -1, -1, true), 0);
    const fs::path moved = dir / "moved";
    fs::create_directories(moved);
    fs::copy(dir / "samples", moved / "samples");
    fs::copy(dir / "rel.oti", moved / "rel.oti");
    fs::create_directories(dir / "elsewhere");
    fs::copy(dir / "abs.oti", dir / "elsewhere" / "abs.oti");
    // With the original folder gone, the relative patch can find its samples only in the moved
    // copy.
    fs::remove_all(dir / "samples");

    ASSERT_EQ(load(2 * 128, moved / "rel.oti"), BEngine::kLoadOk);
    EXPECT_EQ(framesOf(2 * 128, 0), 300);
    const BSample* sample = engine->GetProgram(2 * 128)->GetZone(0)->GetSample();
    ASSERT_NE(sample, nullptr);
    // The frame count would be the same for either copy of a.wav, so the path is what proves which
    // one was loaded.
    EXPECT_EQ(textOf(sample->fileName), textOf(pathOf(moved / "samples" / "a.wav")));

    // Absolute: the samples are looked for where they were (gone now).
    fs::copy(moved / "samples", dir / "samples");
    // No samples folder lies beside this copy of the patch, so a lookup relative to it would find
    // nothing.
    ASSERT_EQ(load(3 * 128, dir / "elsewhere" / "abs.oti"), BEngine::kLoadOk);
    const BSample* absolute = engine->GetProgram(3 * 128)->GetZone(0)->GetSample();
    ASSERT_NE(absolute, nullptr);
    EXPECT_EQ(textOf(absolute->fileName), textOf(pathOf(dir / "samples" / "a.wav")));
}

// Drives PatchSaver directly instead of through SavePatch, so the test has to fill in the slot
// range, the target and the stream itself.
TEST_F(PatchSaverTest, SaveToAStreamWritesTheContainerThereOnly)
{
    BEngine::PatchSaver saver(engine.get());
    saver.slot = 0;
    // The range is half open: from 0 up to but not including 1, which is slot 0 alone.
    saver.firstSlot = 0;
    saver.endSlot = 1;
    saver.targetFile = pathOf(dir / "never.oti");
    OV::GP::MemoryStream stream;
    ASSERT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, 4096, 1.5f));
    saver.outputStream = &stream;
    ASSERT_EQ(saver.DoSave(), 0);
    EXPECT_FALSE(fs::exists(dir / "never.oti"));
    EXPECT_EQ(saver.fileKind, 1u);
    EXPECT_EQ(saver.typeCode, 0x4F767449u); // "OvtI"
    EXPECT_EQ(saver.pathMode, 1);

    // Writing leaves the stream's position behind the data, so it goes back to the start before
    // the repository reads it.
    stream.getMemoryStorage().seek64(0, OV::GP::IStorage::eSeekBegin);
    BOVSRepository repository;
    ASSERT_TRUE(repository.load(stream));
    BPatchHeaderV42 header;
    ASSERT_EQ(engine->ExtractPatchData(repository, header, nullptr), 0);
    EXPECT_EQ(header.GetZoneCount(), 3);
}

TEST_F(PatchSaverTest, CompressedSampleQueriesLookAtTheSavedZones)
{
    makeBankInSlot1();
    // The baseline: with the bank in place and every sample still plain, the whole multi reports
    // no compressed sample.
    EXPECT_FALSE(engine->IO_PatchToSaveContainsCompressedSamples(-1));
    // The compressed-wave data types are 5 to 19.
    for (std::int32_t type : {5, 12, 19}) {
        SCOPED_TRACE(type);
        BSample* sample = engine->GetProgram(129)->GetZone(0)->GetSample();
        const std::int32_t kept = sample->settings.dataType;
        sample->settings.dataType = type;
        EXPECT_TRUE(engine->IO_PatchToSaveContainsCompressedSamples(-1));
        EXPECT_TRUE(engine->IO_PatchToSaveContainsCompressedSamples(1));
        EXPECT_FALSE(engine->IO_PatchToSaveContainsCompressedSamples(0));
        // The first argument advances by 128 for each program, so 129 * 128 means program 129,
        // which plays the changed sample, and 128 * 128 its neighbour, which does not.
        EXPECT_TRUE(engine->IO_GroupToSaveContainsCompressedSamples(129 * 128, 0));
        EXPECT_FALSE(engine->IO_GroupToSaveContainsCompressedSamples(128 * 128, 0));
        sample->settings.dataType = kept;
    }
    BSample* c = program->GetZone(2)->GetSample();
    // 20 is the first value above the range and must not count as compressed.
    c->settings.dataType = 20;
    EXPECT_FALSE(engine->IO_GroupToSaveContainsCompressedSamples(0, 1));
    c->settings.dataType = 8;
    EXPECT_TRUE(engine->IO_GroupToSaveContainsCompressedSamples(0, 1));
    // The changed sample is in group 1 of this instrument, so asking about group 0 must still say
    // no.
    EXPECT_FALSE(engine->IO_GroupToSaveContainsCompressedSamples(0, 0));
    // A negative index and a group that does not exist both answer false.
    EXPECT_FALSE(engine->IO_GroupToSaveContainsCompressedSamples(-1, 1));
    EXPECT_FALSE(engine->IO_GroupToSaveContainsCompressedSamples(0, 7));
    c->settings.dataType = BSample::kInt16;
}

// Multi, instrument and group saves alternate with rendering. Waiting for two more blocks proves
// that the audio thread still runs after a save and lets the next save meet it mid-performance.
TEST_F(PatchSaverTest, PatchOnlySavesRunWhileTheAudioThreadRenders)
{
    PlayStereoFromEveryChannel();
    tessora::test::AudioThreadRunner audio(*engine, [&] { engine->NoteOn(0, 60, 100); });
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(save(-1, dir / "live.otm"), 0);
        EXPECT_EQ(save(0, dir / "live.oti"), 0);
        audio.AwaitBlocks(2);
        EXPECT_EQ(save(0, dir / "live.otg", 1), 0);
        audio.AwaitBlocks(2);
    }
    // The thread is stopped before the suspend count is read, so the count is final. Zero means
    // that every suspend was matched by a resume.
    audio.Stop();
    EXPECT_EQ(engine->GetSuspendCount(), 0);
    ASSERT_EQ(load(128, dir / "live.oti"), BEngine::kLoadOk);
    EXPECT_EQ(keysOf(128), (std::vector<int>{60, 62, 64}));
}

TEST(BTSDExport, RegistersTheSoundFileTypeUntilTakenDown)
{
    // Remembered because another test in the same process may have set the manager up already,
    // which decides whether this one may take it down.
    const bool wasInitialized = OV::GP::FileTypeManager::isInitialized();
    ASSERT_TRUE(OV::GP::FileTypeManager::init());
    ASSERT_FALSE(BTSDExport::IsRegistered());
    BTSDExport::staticInit();
    ASSERT_TRUE(BTSDExport::IsRegistered());
    const OV::GP::FileTypeDescr* type = OV::GP::FileTypeManager::getUniqueTypeForExtension("tsd");
    EXPECT_EQ(type, BTSDExport::GetFileType());
    // Looking the type up by its Mac code must give the same descriptor as looking it up by
    // extension.
    EXPECT_EQ(OV::GP::FileTypeManager::getAnyTypeForMacMagic(OV::GP::FileTypeMacMagic::fromChars("OvSh")), type);
    EXPECT_STREQ(OV::GP::FileTypeManager::getDefaultExtension(type), "tsd");
    BTSDExport::staticDeInit();
    EXPECT_FALSE(BTSDExport::IsRegistered());
    // The old pointer is only compared here, never followed, as its descriptor need not exist
    // after staticDeInit.
    EXPECT_NE(OV::GP::FileTypeManager::getUniqueTypeForExtension("tsd"), type);
    if (wasInitialized)
        return; // the manager holds the registrations of others too
    // A manager taken down and set up again, as across two starts of the application, gets the
    // type again.
    BTSDExport::staticInit();
    // The manager goes down while the type is still registered. The following staticInit must
    // therefore register it anew instead of relying on the descriptor it got before.
    OV::GP::FileTypeManager::deInit();
    ASSERT_TRUE(OV::GP::FileTypeManager::init());
    BTSDExport::staticInit();
    ASSERT_NE(BTSDExport::GetFileType(), nullptr);
    EXPECT_EQ(OV::GP::FileTypeManager::getUniqueTypeForExtension("tsd"), BTSDExport::GetFileType());
    BTSDExport::staticDeInit();
    EXPECT_FALSE(BTSDExport::IsRegistered());
    // This point is reached only if the manager was down at the start, so the test leaves it as it
    // found it.
    OV::GP::FileTypeManager::deInit();
}

} // namespace
