/*
 * Exercises the engine's in-memory exchange of zones and groups, from export through to the state
 * after an import. A test fills instrument 0, exports a block, takes its own byte copy and imports
 * that into a group of the same or another instrument. The copy matters because the engine keeps a
 * single export block that the next export replaces. Results are checked through zone order, group
 * settings, the samples loaded again and the number of voices a note starts. Further tests cover
 * refused exports, damaged blocks, the after-care that follows a read, resetting a group, and the
 * translation of result codes into messages.
 */
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BPatchHeaderV42.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Model/BZone.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Serialization/BSerError.h"
#include "gp/Message.h"

#include "../EngineTestFixture.h"
#include "FileNameText.h"
#include "TestSupport.h"
#include "../WaveTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Message = OV::GP::Message;
using tessora::test::pathOf;

// One recorded message box. The field order differs from the parameter order of the message
// functor (text, type, default button, icon), so the recorder has to rearrange the values when it
// fills this.
struct Shown {
    std::string text;
    Message::eIcon icon;
    Message::eType type;
    Message::eButton defaultButton;
};

constexpr int kComp = BParFX::typeCompressor;
// Program indices run 128 to a slot: 128 is slot 1, position 0, and 3 * 128 further down is slot
// 3, position 0. Note-on calls take the slot, so this instrument is played with NoteOn(1, ...).
constexpr int kOtherProgram = 128; // slot 1

// Instrument 0 in slot 0 and instrument 128 in slot 1; zones get samples from WAVE files in a
// temporary folder. Message boxes are recorded instead of shown.
class ExchangeTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // The functor captures this fixture, so it must be unset before the fixture is destroyed.
        // It returns the default button, so code that waits for an answer goes on at once.
        Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, Message::eType type,
                                               Message::eButton def, Message::eIcon icon, const char*) {
            shown.push_back({std::string(text.data(), text.size()), icon, type, def});
            return def;
        };
        // Program 128 has to exist before its pointer is fetched; both tests of the result stop
        // the set-up early, because everything later dereferences the second instrument.
        ASSERT_EQ(engine->GetBank()->NewProgram(kOtherProgram), BBank::Result::ok);
        other = engine->GetProgram(kOtherProgram);
        ASSERT_NE(other, nullptr);
    }
    void TearDownInstrument() override
    {
        // The global functor goes first, as it points into this object. The samples of both
        // instruments are then cleared while the instruments still exist.
        Message::s_showMessageFunctor = nullptr;
        releaseSamples(*program);
        releaseSamples(*other);
    }

    // Also called in the middle of a test, to make a later import load its samples from the files
    // again instead of finding them in the pool.
    static void releaseSamples(BProgram& p)
    {
        for (int i = 0; i < p.GetNumZones(); ++i)
            BSamplePool::ClearSample(*p.GetZone(i));
    }

    BFileName wave(const std::string& name, int frames, unsigned rate = 44100)
    {
        // Writing a name a second time puts new content behind the same path, which the first test
        // uses to change the rate of a file that a stored zone refers to.
        return pathOf(dir.write(name, tessora::test::monoWave16(frames, rate)));
    }
    // A zone of instrument programIdx on one key; with a file, its sample is loaded.
    BZone& addZone(int programIdx, int group, int key, const BFileName& file = BFileName())
    {
        // The zone is returned by reference into the instrument, so callers can go on setting
        // fields such as uniqueID. Without a file the zone has no sample, which is enough for
        // tests that look only at keys and groups.
        BProgram* p = engine->GetProgram(programIdx);
        const int z = p->AddZone(group, nullptr);
        BZone* zone = p->GetZone(z);
        // A range of one key makes note-on results easy to predict: the number of voices expected
        // for a key is the number of zones placed on it.
        zone->lowKey = zone->highKey = static_cast<std::int16_t>(key);
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        if (!file.IsEmpty()) {
            // EXPECT and not ASSERT, since a fatal gtest assertion needs a function that returns
            // void and this one returns the zone.
            EXPECT_EQ(engine->SetSample(programIdx, z, file, false, false, nullptr, nullptr, true), BEngine::kOk);
        }
        return *zone;
    }
    static std::vector<int> keysOfGroup(const BProgram& p, int group)
    {
        // Keys come out in the instrument's zone order, so comparing the result checks the
        // sequence as well as the membership. Zones 50 (group 0), 64 and 60 (group 1) give {64,
        // 60} for group 1.
        std::vector<int> keys;
        for (int i = 0; i < p.GetNumZones(); ++i)
            if (p.GetZone(i)->groupIdx == group)
                keys.push_back(p.GetZone(i)->lowKey);
        return keys;
    }
    // The exported block, copied as the clipboards do.
    Bytes exportZones(int programIdx, std::vector<int> zones, bool withLibrary = false)
    {
        void* block = nullptr;
        const int size = engine->IO_ExportZonesMem(programIdx, zones, &block, withLibrary);
        // The block must be longer than its header, or it would carry no zone data. On failure the
        // empty vector returned below keeps the caller from reading through a bad pointer.
        EXPECT_GT(size, static_cast<int>(BPatchHeaderV42::kSize));
        EXPECT_NE(block, nullptr);
        if (size <= 0 || block == nullptr)
            return {};
        const auto* bytes = static_cast<const unsigned char*>(block);
        // The copy is taken at once, because the pointer refers to the engine's own buffer and
        // stops being usable with the next export.
        return Bytes(bytes, bytes + size);
    }
    Bytes exportGroup(int programIdx, int group)
    {
        void* block = nullptr;
        const int size = engine->IO_ExportGroupMem(programIdx, group, &block, false);
        EXPECT_GT(size, static_cast<int>(BPatchHeaderV42::kSize));
        if (size <= 0 || block == nullptr)
            return {};
        const auto* bytes = static_cast<const unsigned char*>(block);
        return Bytes(bytes, bytes + size);
    }
    static BPatchHeaderV42 headerOf(const Bytes& block)
    {
        BPatchHeaderV42 header;
        // A block shorter than a header leaves the header as constructed, so nothing is read past
        // the end of the vector.
        if (block.size() >= BPatchHeaderV42::kSize)
            std::memcpy(header.bytes, block.data(), BPatchHeaderV42::kSize);
        return header;
    }

    tessora::test::TempDir dir;
    BProgram* other = nullptr;
    // Collects the messages in the order they were raised. Tests that loop over rows clear it
    // before each row, so the count belongs to one call.
    std::vector<Shown> shown;
};

} // namespace

// Follows zones from instrument 0 to instrument 128. Selection, order, file names, frame counts
// and stored sample format must survive the trip, while the unique ids must not.
TEST_F(ExchangeTest, ZonesTravelIntoAGroupOfAnotherInstrumentWithTheirSamples)
{
    const BFileName a = wave("a.wav", 400);
    const BFileName c = wave("c.wav", 300);
    addZone(0, 0, 60, a).uniqueID = 7;
    addZone(0, 0, 62, wave("b.wav", 200)).uniqueID = 8;
    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
    addZone(0, 1, 64, c).uniqueID = 9;

    // The index list is out of order on purpose: zone 2 (key 64) comes before zone 0 (key 60), and
    // zone 1 (key 62) is left out. The import is expected to keep this order.
    const Bytes block = exportZones(0, {2, 0});
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(headerOf(block).GetFileType(), BPatchHeaderV42::kTypeZones);

    // The pool must read the files again, and they now claim another rate: only the format stored
    // with the zones (used for required samples) still says 44100.
    releaseSamples(*program);
    // The frame counts stay at 400 and 300, so the rate is the one property in which the new files
    // differ from the exported samples.
    wave("a.wav", 400, 48000);
    wave("c.wav", 300, 48000);

    ASSERT_EQ(other->AddGroup(-1, nullptr, false), 1);
    // Takes zone index 0 of the receiving instrument, in a group the import does not address. The
    // imported zones therefore land at indices 1 and 2.
    addZone(kOtherProgram, 0, 50);
    ASSERT_EQ(engine->IO_ImportZonesMem(kOtherProgram, 1, block.data(), static_cast<int>(block.size()), true), 0);
    EXPECT_TRUE(shown.empty());

    ASSERT_EQ(other->GetNumZones(), 3);
    EXPECT_EQ(keysOfGroup(*other, 0), std::vector<int>{50});
    EXPECT_EQ(keysOfGroup(*other, 1), (std::vector<int>{64, 60}));
    // Follows the export order: index 1 came from source zone 2 (c.wav, 300 frames) and index 2
    // from source zone 0 (a.wav, 400 frames).
    const struct {
        int zone;
        BFileName file;
        int frames;
    } expected[] = {{1, c, 300}, {2, a, 400}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.zone);
        const BZone& zone = *other->GetZone(e.zone);
        EXPECT_EQ(zone.uniqueID, -1); // the source's ids 9 and 7 stay with the source
        EXPECT_FALSE(zone.selected);
        ASSERT_NE(zone.GetSample(), nullptr);
        EXPECT_TRUE(zone.GetSample()->fileName.IsEqual(e.file));
        EXPECT_EQ(zone.GetSample()->numFrames, e.frames);
        EXPECT_EQ(zone.GetSample()->sampleRate, 44100);
    }
    // The after-care rebuilt the note-on table of the receiving instrument.
    EXPECT_EQ(engine->NoteOn(1, 64, 100), 1);
    // The first argument is slot 1, where instrument 128 sits. One zone lies on key 60, so one
    // voice is expected.
    EXPECT_EQ(engine->NoteOn(1, 60, 100), 1);
    // The source keeps its zones and ids.
    ASSERT_EQ(program->GetNumZones(), 3);
    EXPECT_EQ(program->GetZone(0)->uniqueID, 7);
}

// Reading a group block replaces the target's name, volume and effects but adds to its zones. Both
// halves are checked within one instrument, where the source group is also at hand for comparison.
TEST_F(ExchangeTest, GroupBlockIsReadOverAnotherGroup)
{
    BGroup* source = program->GetGroup(0);
    source->SetName("Lead");
    source->volume = 0.3f;
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 2, kComp, 0, 0), BEngine::kOk);
    addZone(0, 0, 60, wave("a.wav", 100));
    addZone(0, 0, 61, wave("b.wav", 100));
    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
    // Gives the target group a zone of its own, without which adding zones could not be told from
    // replacing them.
    addZone(0, 1, 70, wave("d.wav", 100));

    const Bytes block = exportGroup(0, 0);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(headerOf(block).GetFileType(), BPatchHeaderV42::kTypeGroup);

    ASSERT_EQ(engine->IO_ImportGroupMem(0, 1, block.data(), static_cast<int>(block.size()), true), 0);
    EXPECT_TRUE(shown.empty());
    const BGroup* target = program->GetGroup(1);
    EXPECT_EQ(target->GetName(), "Lead");
    EXPECT_FLOAT_EQ(target->volume, 0.3f);
    ASSERT_NE(target->effects.Get(2), nullptr);
    EXPECT_EQ(target->effects.Get(2)->effectType, kComp);
    // The stored zones come after the group's own; the source group is untouched.
    EXPECT_EQ(keysOfGroup(*program, 1), (std::vector<int>{70, 60, 61}));
    EXPECT_EQ(keysOfGroup(*program, 0), (std::vector<int>{60, 61}));
    // Zones 0 to 2 are 60, 61 and 70, so the two that were read sit at 3 and 4. Both must have
    // found their samples.
    for (int z = 3; z < 5; ++z)
        ASSERT_NE(program->GetZone(z)->GetSample(), nullptr) << z;
    // Key 60 now has one zone in group 0 and its copy in group 1, hence two voices.
    EXPECT_EQ(engine->NoteOn(0, 60, 100), 2);
}

// Duplicating a group copies its settings and effects through a group image; the copy starts
// without zones and the source keeps its own.
TEST_F(ExchangeTest, DuplicatedGroupCopiesSettingsButNoZones)
{
    BGroup* source = program->GetGroup(0);
    source->SetName("Pad");
    source->volume = 0.6f;
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 1, kComp, 0, 0), BEngine::kOk);
    addZone(0, 0, 60, wave("a.wav", 100));
    addZone(0, 0, 62, wave("b.wav", 100));

    // The first argument names the group to copy, where the other tests pass -1 to get a new group
    // without a source. The return value is the new group's index, 1.
    ASSERT_EQ(program->AddGroup(0, nullptr, false), 1);
    EXPECT_TRUE(shown.empty());
    const BGroup* copy = program->GetGroup(1);
    EXPECT_EQ(copy->GetName(), "Pad");
    EXPECT_FLOAT_EQ(copy->volume, 0.6f);
    ASSERT_NE(copy->effects.Get(1), nullptr);
    EXPECT_EQ(copy->effects.Get(1)->effectType, kComp);
    EXPECT_TRUE(keysOfGroup(*program, 1).empty());
    EXPECT_EQ(keysOfGroup(*program, 0), (std::vector<int>{60, 62}));
    // One voice and not two, as in the import test above, because the copied group brings no
    // second zone on key 60.
    EXPECT_EQ(engine->NoteOn(0, 60, 100), 1);
}

// Pins down who owns an exported block and for how long: the engine, until the next export.
TEST_F(ExchangeTest, EachExportReplacesThePreviousBlock)
{
    addZone(0, 0, 60);
    void* first = nullptr;
    const int firstSize = engine->IO_ExportZonesMem(0, std::vector<int>{0}, &first, false);
    ASSERT_GT(firstSize, 0);
    // Must happen before the second export, after which the first pointer may no longer be read.
    const Bytes firstCopy(static_cast<unsigned char*>(first), static_cast<unsigned char*>(first) + firstSize);

    void* second = nullptr;
    const int secondSize = engine->IO_ExportGroupMem(0, 0, &second, false);
    ASSERT_GT(secondSize, 0);
    // The engine holds one block: the second export's. The first pointer must not be used again.
    ASSERT_NE(engine->exportMemFile, nullptr);
    // The caller is given the engine's buffer itself, not a copy, and the returned size is the
    // length of that same memory file.
    EXPECT_EQ(second, engine->exportMemFile->GetInternalBuffer());
    EXPECT_EQ(secondSize, engine->exportMemFile->GetLenBytes());
    EXPECT_EQ(headerOf(Bytes(static_cast<unsigned char*>(second), static_cast<unsigned char*>(second) + secondSize))
                  .GetFileType(),
              BPatchHeaderV42::kTypeGroup);

    // A caller's copy of the first block stays usable.
    ASSERT_EQ(engine->IO_ImportZonesMem(0, 0, firstCopy.data(), firstSize, false), 0);
    // The zone went back into the group it came from, so key 60 appears twice: the original and
    // the one that was read.
    EXPECT_EQ(keysOfGroup(*program, 0), (std::vector<int>{60, 60}));
}

TEST_F(ExchangeTest, ExportsThatCannotBeMadeGiveZero)
{
    addZone(0, 0, 60);
    // A non-null marker that is compared but not dereferenced. It tells an output pointer that was
    // left alone from one that was set to null.
    void* const untouched = reinterpret_cast<void*>(0x1234);
    struct Row {
        const char* name;
        std::function<int(void**)> call;
        // True where the instrument exists and only the zone or group index is wrong: the output
        // pointer is then nulled. If no instrument is found, the call returns before touching it.
        bool pointerCleared;
    };
    const std::vector<int> zoneZero = {0};
    // One past the end, as the instrument holds a single zone with index 0.
    const std::vector<int> zoneOne = {1};
    const Row rows[] = {
        {"zones of an empty position", [&](void** b) { return engine->IO_ExportZonesMem(5, zoneZero, b, false); }, false},
        {"group of an empty slot", [&](void** b) { return engine->IO_ExportGroupMem(3 * 128, 0, b, true); }, false},
        {"program index 8192", [&](void** b) { return engine->IO_ExportGroupMem(8192, 0, b, false); }, false},
        {"negative program index", [&](void** b) { return engine->IO_ExportZonesMem(-1, zoneZero, b, false); }, false},
        {"zone index outside", [&](void** b) { return engine->IO_ExportZonesMem(0, zoneOne, b, false); }, true},
        {"group index outside", [&](void** b) { return engine->IO_ExportGroupMem(0, 1, b, false); }, true},
    };
    for (const Row& row : rows) {
        // Reset for each row, so a pointer cleared by one call cannot pass for the result of the
        // next.
        void* block = untouched;
        EXPECT_EQ(row.call(&block), 0) << row.name;
        EXPECT_EQ(block, row.pointerCleared ? nullptr : untouched) << row.name;
    }
    EXPECT_TRUE(engine->IO_ProgramActive(0));
    EXPECT_TRUE(engine->IO_ProgramActive(kOtherProgram));
    EXPECT_FALSE(engine->IO_ProgramActive(1));
}

TEST_F(ExchangeTest, TheInstrumentsLibraryStaysOutOfTheBlock)
{
    addZone(0, 0, 60);
    program->libraryID = 0x4200;
    // The flag is expected in the exported header even though the library number set with it is
    // not: the two are stored independently.
    program->loadingFlags = BPatchHeaderV42::kFlagLibraryIdHex;
    const Bytes plain = exportZones(0, {0}, false);
    const Bytes withLibrary = exportZones(0, {0}, true);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(withLibrary.empty());
    // Both blocks must give the same header values, so asking for the library makes no difference
    // to the library field, which stays 0 instead of 0x4200.
    for (const Bytes* block : {&plain, &withLibrary}) {
        const BPatchHeaderV42 header = headerOf(*block);
        EXPECT_EQ(header.GetLibraryField(), 0);
        EXPECT_EQ(header.GetLibraryFlags(), BPatchHeaderV42::kFlagLibraryIdHex);
    }
    // Paths are stored as they are, so the library changes nothing in the body either.
    EXPECT_EQ(Bytes(plain.begin() + BPatchHeaderV42::kSize, plain.end()),
              Bytes(withLibrary.begin() + BPatchHeaderV42::kSize, withLibrary.end()));
    // The block exported with the library request must also be readable by an instrument that has
    // no such library set.
    ASSERT_EQ(engine->IO_ImportZonesMem(kOtherProgram, 0, withLibrary.data(), static_cast<int>(withLibrary.size()), false),
              0);
    EXPECT_EQ(keysOfGroup(*other, 0), std::vector<int>{60});
}

TEST_F(ExchangeTest, DamagedBlocksAreReportedAndNothingIsRead)
{
    addZone(0, 0, 60);
    const Bytes zones = exportZones(0, {0});
    // Guarantees that the byte changed below, two past the header, lies inside the body.
    ASSERT_GT(zones.size(), BPatchHeaderV42::kSize + 4);
    const std::string corrupt = "This patch is corrupt and cannot be loaded.";
    const std::string tooOld = "Your version of Tessora is too old to load this file.\rPlease update to the latest version.";

    Bytes badChecksum = zones;
    // XOR with a non-zero value is certain to change the byte, while the header and the checksum
    // in it stay as exported.
    badChecksum[BPatchHeaderV42::kSize + 2] ^= 0x5A;
    Bytes newer = zones;
    {
        BPatchHeaderV42 header = headerOf(newer);
        header.SetRequiredVersion(BPatchHeaderV42::createAppVersionNumber(9, 0, 0, 0));
        // The hash is computed again after the version is changed, so the block is refused for its
        // version (result 10) and not as corrupt (result 9).
        header.CalcHashSum();
        std::memcpy(newer.data(), header.bytes, BPatchHeaderV42::kSize);
    }

    struct Row {
        const char* name;
        Bytes block;
        bool asGroup;
        int result;
        std::string message; // empty: none
        bool afterCareRuns;  // only once the patch data was extracted
    };
    // The last row holds an intact zone block. Its data is extracted and the mismatch with the
    // group import shows afterwards, which is why after-care runs there and the import still
    // reports 9.
    const Row rows[] = {
        {"wrong checksum", badChecksum, false, 9, corrupt, false},
        {"body cut short", Bytes(zones.begin(), zones.end() - 3), false, 9, corrupt, false},
        {"header cut short", Bytes(zones.begin(), zones.begin() + 100), false, 9, corrupt, false},
        {"newer writer", newer, false, 10, tooOld, false},
        {"zone block read as a group", zones, true, 9, corrupt, true},
    };
    // The after-care rebuilds the scripts and runs their init callbacks: a script in slot 0
    // tells whether it ran.
    engine->IO_SetScript(0, 0, "on init\nend on\n", true);
    ASSERT_NE(program->GetScriptParser(0), nullptr);
    const auto afterCareRan = [&] { return program->GetScriptParser(0)->TakeInitRan(); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shown.clear();
        // Discards an init run left over from setting the script or from the row before, so the
        // flag read after the import belongs to that import.
        afterCareRan();
        const int result =
            row.asGroup ? engine->IO_ImportGroupMem(0, 0, row.block.data(), static_cast<int>(row.block.size()), true)
                        : engine->IO_ImportZonesMem(0, 0, row.block.data(), static_cast<int>(row.block.size()), true);
        EXPECT_EQ(result, row.result);
        // Exactly one message per failure; the check also has to stop the test before shown[0] is
        // read from an empty list.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, row.message);
        EXPECT_EQ(program->GetNumZones(), 1);
        EXPECT_EQ(afterCareRan(), row.afterCareRuns);
    }
    // A block that cannot even be opened is refused without a message and without after-care.
    shown.clear();
    afterCareRan();
    // A null block and a negative length both give 4, the silent result, in contrast to the
    // corrupt-patch message for a block that is merely too short.
    EXPECT_EQ(engine->IO_ImportZonesMem(0, 0, nullptr, 10, true), 4);
    EXPECT_EQ(engine->IO_ImportGroupMem(0, 0, zones.data(), -1, true), 4);
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(afterCareRan());
    // Nothing stays suspended after a failed import.
    EXPECT_EQ(engine->GetContainer(0)->suspendCount.load(), 0);
}

// Calls the after-care directly on a prepared state, so its repairs can be checked without an
// import around it.
TEST_F(ExchangeTest, AfterCareOfAGroupReadFixesZoneSelectionAndReferenceZones)
{
    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
    addZone(0, 0, 60);
    addZone(0, 1, 61);
    addZone(0, 1, 62);
    addZone(0, 0, 63);
    for (int z = 0; z < 4; ++z)
        program->GetZone(z)->selected = true;
    // Zones read into the instrument moved: group 1's reference zone now sits at index 2.
    program->GetZone(1)->isReferenceZone = false;
    // The flag on the zone decides; the index kept in the group is derived from it. The group's 0
    // is stale here and has to become 2.
    program->GetZone(2)->isReferenceZone = true;
    program->GetGroup(1)->referenceZoneIdx = 0;

    EXPECT_EQ(engine->LoadPatchAfterCare(0, false, 1, false), 0);
    // The read group's zones are deselected, then the selected zone (0) is selected alone.
    const bool selected[] = {true, false, false, false};
    for (int z = 0; z < 4; ++z)
        EXPECT_EQ(program->GetZone(z)->selected, selected[z]) << z;
    EXPECT_EQ(program->GetGroup(1)->referenceZoneIdx, 2);
    EXPECT_EQ(program->GetGroup(0)->referenceZoneIdx, 0);
    EXPECT_EQ(engine->NoteOn(0, 62, 100), 1);
    // Positions that hold no instrument are passed over.
    EXPECT_EQ(engine->LoadPatchAfterCare(5, false, 0, false), 0);
    EXPECT_EQ(engine->LoadPatchAfterCare(8192, false, 0, false), 0);
}

TEST_F(ExchangeTest, ResetGroupRemovesOnlyItsZonesAndAllItsEffects)
{
    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
    // The zones of the two groups alternate, so removing group 0 takes indices 0, 2 and 4 out of
    // the middle of the other group's zones. The survivors must keep their order.
    for (int key = 60; key < 66; ++key)
        addZone(0, key % 2, key); // group 0: 60, 62, 64; group 1: 61, 63, 65
    for (const int slot : {0, 3, 7})
        ASSERT_EQ(engine->IO_InsertFXGroup(0, slot, kComp, 0, 0), BEngine::kOk);
    // Uses slot 0 of group 1, a slot that is also filled in group 0, to show that the reset does
    // not reach across groups.
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, kComp, 0, 1), BEngine::kOk);

    ASSERT_EQ(engine->IO_ResetGroup(0, 0), BEngine::kOk);
    EXPECT_EQ(keysOfGroup(*program, 0), std::vector<int>{});
    EXPECT_EQ(keysOfGroup(*program, 1), (std::vector<int>{61, 63, 65}));
    EXPECT_EQ(program->GetNumZones(), 3);
    for (int slot = 0; slot < BGroup::kNumFX; ++slot)
        EXPECT_EQ(program->GetGroup(0)->effects.Get(slot), nullptr) << slot;
    ASSERT_NE(program->GetGroup(1)->effects.Get(0), nullptr);
    EXPECT_EQ(engine->GetContainer(0)->suspendCount.load(), 0);
    // Key 60 lost its zone and must start nothing, while key 63 of group 1 still plays: the
    // note-on lookup follows the removal.
    EXPECT_EQ(engine->NoteOn(0, 60, 100), 0);
    EXPECT_EQ(engine->NoteOn(0, 63, 100), 1);
}

TEST_F(ExchangeTest, SerialisationResultsBecomeLoadResultsAndMessages)
{
    const std::string corrupt = "This patch is corrupt and cannot be loaded.";
    const std::string tooOld = "Your version of Tessora is too old to load this file.\rPlease update to the latest version.";
    const std::string noRoom = "not enough free space in the multi to load all merged instruments";
    struct Row {
        int serResult;
        int loadResult;
        std::string message; // empty: none shown
        Message::eIcon icon;
    };
    // Several inputs share a result, and the text alone does not identify it: 3, 5 and 7 show the
    // same message, but 7 becomes 8 where the others become 9. Values without a message, including
    // -1, mostly end up as 4.
    const Row rows[] = {
        {0, 0, "", Message::eIconNone},
        {1, 1, "", Message::eIconNone},
        {2, 4, "", Message::eIconNone},
        {3, 9, corrupt, Message::eIconCritical},
        {4, 10, tooOld, Message::eIconInformation},
        {5, 9, corrupt, Message::eIconCritical},
        {6, 4, "", Message::eIconNone},
        {7, 8, corrupt, Message::eIconCritical},
        {8, 10, tooOld, Message::eIconInformation},
        {9, 4, "", Message::eIconNone},
        {10, 14, noRoom, Message::eIconCritical},
        {11, 4, "", Message::eIconNone},
        {12, 4, "", Message::eIconNone},
        {-1, 4, "", Message::eIconNone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.serResult);
        shown.clear();
        EXPECT_EQ(engine->convertResultAndShowMsg(row.serResult), row.loadResult);
        // Silent results are finished here, since the checks below need a recorded message.
        if (row.message.empty()) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, row.message);
        EXPECT_EQ(shown[0].icon, row.icon);
        EXPECT_EQ(shown[0].type, Message::eTypeOK);
        EXPECT_EQ(shown[0].defaultButton, Message::eButtonNone);
    }
}
