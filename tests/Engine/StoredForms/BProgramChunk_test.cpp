// The instrument chunk: a full write and read pass, the older struct versions, the corrections
// after reading and the refusal of damaged lists; with the morph group and map bodies it holds.

#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Dyx/BDyxMorphGroup.h"
#include "Engine/Dyx/BDyxMorphMap.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/FileNameRefs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "../InsertBusTestSupport.h"
#include "../SerTestSupport.h"

namespace {

using tessora::test::BusInstrument;
using tessora::test::SerBytes;
using tessora::test::SerReader;
using tessora::test::SerWriter;

// A parameter of the instrument itself: its bindings survive the automation purge.
constexpr BParTag kInstrumentTag = static_cast<BParTag>(3);

// Turns a POSIX path literal into a BFileName, so the tests can state expected paths as plain text
// whatever path style the platform has.
BFileName posix(const char* text)
{
    BFileName path;
    path.FromOSPathUnicode(text, BFileName::kStylePosix);
    return path;
}

// A whole pass: the instrument chunk, then the file-name table.
SerBytes writeProgram(BProgram& program)
{
    // The writer keeps the stream and the context together. The file names met while the chunk is
    // written have to reach the same context that stores the table afterwards.
    SerWriter writer;
    SER::CHUNKED::Write(writer.stream, program, writer.context);
    // The table comes after the chunk because it can only be complete once every name in the chunk
    // has been written.
    writer.context.StoreFNTable(writer.stream);
    return writer.bytes();
}

// Reverses writeProgram. The table is looked up before the chunk is read, since the chunk holds
// references into it; the search has to leave the stream at the chunk, where the next read starts.
void readProgram(const SerBytes& bytes, BProgram& program)
{
    SerReader reader(bytes);
    reader.context.findAndLoadFNTable(reader.stream);
    SER::CHUNKED::Read(reader.stream, program, reader.context);
}

// Instruments to write from and to read into (the reader gets one without groups, as after
// the bank's reset).
class ProgramChunkTest : public ::testing::Test {
protected:
    // Only the target is reset, so it starts without groups. The source keeps its initial group,
    // which the round-trip test relies on when it adds group 1.
    void SetUp() override
    {
        ASSERT_NE(source.program, nullptr);
        ASSERT_NE(target.program, nullptr);
        target.program->ResetParameters();
    }

    BusInstrument source;
    BusInstrument target;
};

// Sets fields in each section to values a fresh instrument would not be expected to hold, writes
// and reads them in one pass, then compares. A field lost or read at the wrong place shows up as a
// mismatch.
TEST_F(ProgramChunkTest, InstrumentWithGroupsZonesBusScriptAndAutomationRoundTrips)
{
    BProgram& p = *source.program;
    p.name = "Felt Piano";
    p.volume = 0.25f;
    p.transpose = -3;
    p.lowKey = 21;
    p.highKey = 108;
    p.libraryID = 0x1234;
    // Flag 0x20 marks the library id as already being in hex digits. Without it the id 0x1234,
    // which is 4660 in decimal, would be converted on reading and come back as 0x4660.
    p.loadingFlags = 0x20;
    // The file stores a code rather than the mode itself. Mode 3 has a code; mode 2 has none and
    // could not be written.
    p.cc64Mode = 3;
    p.instrumentAuthor = "Someone";
    p.snapshotFolderName = "Felt";
    p.currentSnapshotName = "Soft";
    p.uiInfo.resourceBaseFile = posix("/tmp/felt/Resources/");
    p.uiInfo.wallpaperFile = posix("/tmp/felt/wall.png");
    p.uiInfo.kettlorIRCVisible = true;
    p.uiInfo.perfViewScriptIdx = 2;
    p.busSolo = true;
    p.activeBusIdx = 7;
    p.storedViewIndex = 4;
    p.mainFXBeingEdited = true;
    p.idxMainFXBeingEdited = 5;
    p.automationOffset = 12;
    p.quickBrowse.value = 99;

    BDyxMorphGroup layer;
    layer.id = 3;
    layer.name = "Layer";
    layer.smoothing = 0.75f;
    layer.tonal = false;
    layer.rootKeyShift = -2;
    p.morphGroups.push_back(layer);
    BDyxMorphMap map;
    map.type = BDyxMorphMap::typeAutomation;
    map.id = 8;
    map.name = "Map";
    // Two entries are filled and the rest of the fixed-size id list is left unused, so the map
    // read back must count exactly 2 morph groups.
    map.morphGroups[0] = 3;
    map.morphGroups[1] = 4;
    p.morphMaps.push_back(std::move(map));

    // One binding the user made, one a script made: only the first is stored.
    ASSERT_TRUE(p.automation.Resize(2));
    p.automation[0].adress = 17;
    p.automation[0].parTag = kInstrumentTag;
    p.automation[1].parTag = kInstrumentTag;
    p.automation[0].groupIdx = -1;
    p.automation[1].adress = 18;
    // The script makes its own bindings again, so this one must not reach the file. Both bindings
    // carry the instrument's tag, which leaves this flag as the only reason for dropping one.
    p.automation[1].scriptGenerated = true;

    // Entry 0 is the instrument's own limit and the 16 voice groups start at entry 1, so entry 5
    // is the fifth voice group.
    p.voiceLimits[5].name = "Hats";
    p.voiceLimits[5].maxNumVoices = 3;

    p.insertBuses[2]->name = "Reverb bus";
    p.insertBuses[2]->volume = 0.5f;
    p.scriptPars[1].source = "on init\nend on";

    ASSERT_EQ(p.GetNumGroups(), 1);
    // The new group's index is the result. The source already has group 0, so 1 is expected here
    // and the zones below are added to that index.
    ASSERT_EQ(p.AddGroup(-1, nullptr, true), 1);
    p.GetGroup(1)->SetName("Release");
    for (int i = 0; i < 3; ++i) {
        const int z = p.AddZone(1, nullptr);
        ASSERT_GE(z, 0);
        // The zones have no samples. Without this mark the correction after reading would remove
        // them and the zone count would be 0 instead of 3.
        p.GetZone(z)->userZone = true;
        p.GetZone(z)->uniqueID = 4 + i;
        p.GetZone(z)->lowKey = static_cast<std::int16_t>(40 + i);
    }
    // The ids in use are 4, 5 and 6, so 7 is the next free one. The reader must arrive at the same
    // number.
    p.nextZoneUniqueId = 7;

    readProgram(writeProgram(p), *target.program);
    const BProgram& r = *target.program;

    EXPECT_EQ(r.name, "Felt Piano");
    EXPECT_FLOAT_EQ(r.volume, 0.25f);
    EXPECT_EQ(r.transpose, -3);
    EXPECT_EQ(r.lowKey, 21);
    EXPECT_EQ(r.highKey, 108);
    EXPECT_EQ(r.libraryID, 0x1234u);
    EXPECT_EQ(r.cc64Mode, 3);
    EXPECT_EQ(r.instrumentAuthor, "Someone");
    EXPECT_EQ(r.snapshotFolderName, "Felt");
    EXPECT_EQ(r.currentSnapshotName, "Soft");
    EXPECT_TRUE(r.uiInfo.resourceBaseFile.IsEqual(p.uiInfo.resourceBaseFile));
    EXPECT_TRUE(r.uiInfo.wallpaperFile.IsEqual(p.uiInfo.wallpaperFile));
    EXPECT_TRUE(r.uiInfo.kettlorIRCVisible);
    EXPECT_EQ(r.uiInfo.perfViewScriptIdx, 2);
    EXPECT_TRUE(r.busSolo);
    EXPECT_EQ(r.activeBusIdx, 7);
    EXPECT_EQ(r.storedViewIndex, 4);
    EXPECT_TRUE(r.mainFXBeingEdited);
    EXPECT_EQ(r.idxMainFXBeingEdited, 5);
    EXPECT_EQ(r.automationOffset, 12);
    EXPECT_EQ(r.quickBrowse.value, 99);

    ASSERT_EQ(r.morphGroups.size(), 1u);
    EXPECT_EQ(r.morphGroups[0].id, 3);
    EXPECT_EQ(r.morphGroups[0].name, "Layer");
    EXPECT_FLOAT_EQ(r.morphGroups[0].smoothing, 0.75f);
    EXPECT_FALSE(r.morphGroups[0].tonal);
    EXPECT_EQ(r.morphGroups[0].rootKeyShift, -2);
    ASSERT_EQ(r.morphMaps.size(), 1u);
    EXPECT_EQ(r.morphMaps[0].type, BDyxMorphMap::typeAutomation);
    EXPECT_EQ(r.morphMaps[0].name, "Map");
    EXPECT_EQ(r.morphMaps[0].GetNumMorphGroups(), 2);
    // The body ends with the morph group ids and carries no map data, so a map that has just been
    // read has none.
    EXPECT_EQ(r.morphMaps[0].mapData, nullptr);

    ASSERT_EQ(r.automation.Count(), 1);
    EXPECT_EQ(r.automation[0].adress, 17);
    EXPECT_TRUE(r.automationWriteList.empty());
    // The list only carries bindings between the file and the automation table. It must be empty
    // on both sides afterwards, for the writer just as for the reader.
    EXPECT_TRUE(p.automationWriteList.empty());

    EXPECT_EQ(r.voiceLimits[5].name, "Hats");
    EXPECT_EQ(r.voiceLimits[5].maxNumVoices, 3);
    EXPECT_EQ(r.insertBuses[2]->name, "Reverb bus");
    EXPECT_FLOAT_EQ(r.insertBuses[2]->volume, 0.5f);
    EXPECT_EQ(std::string(r.scriptPars[1].source.c_str()), "on init\nend on");

    ASSERT_EQ(r.GetNumGroups(), 2);
    EXPECT_EQ(r.GetGroup(1)->GetName(), "Release");
    ASSERT_EQ(r.GetNumZones(), 3);
    for (int z = 0; z < 3; ++z) {
        // All three zones belong to group 1, so a reader that ignored the stored group index and
        // used group 0 would fail here.
        EXPECT_EQ(r.GetZone(z)->groupIdx, 1);
        EXPECT_EQ(r.GetZone(z)->lowKey, 40 + z);
    }
    EXPECT_EQ(r.nextZoneUniqueId, 7);
    // Set by the correction after reading, so this also shows that the chunk read ran postRead.
    EXPECT_TRUE(r.loadingInfoDone);
}

// The file has one flag for each voice group and a body only for those that differ from the
// default. A group that is left out is not reset on reading.
TEST_F(ProgramChunkTest, DefaultVoiceGroupsAreLeftOutAndKeepTheReadersValues)
{
    // The added 1 steps over entry 0, the instrument's own limit; the remainder is the voice
    // group's index counted from 0.
    source.program->voiceLimits[1 + 9].exclusionGroup = 4;
    // The reader's voice group 20 differs from the default but is not in the file.
    target.program->voiceLimits[1 + 20].maxNumVoices = 6;

    readProgram(writeProgram(*source.program), *target.program);
    EXPECT_EQ(target.program->voiceLimits[1 + 9].exclusionGroup, 4);
    EXPECT_EQ(target.program->voiceLimits[1 + 20].maxNumVoices, 6);
}

TEST_F(ProgramChunkTest, DecimalLibraryIdBecomesHexDigitsOnce)
{
    // The id's decimal digits are taken over as hex digits: 1234, which is 0x4D2, becomes 0x1234.
    // The cleared flags below tell the reader that this has not been done yet.
    source.program->libraryID = 1234;
    source.program->loadingFlags = 0;
    readProgram(writeProgram(*source.program), *target.program);
    EXPECT_EQ(target.program->libraryID, 0x1234u);
    EXPECT_EQ(target.program->loadingFlags & 0x20u, 0x20u);

    // A second pass proves that flag 0x20 travels with the file. If it were lost, 0x1234 would be
    // taken as decimal 4660 and turn into 0x4660.
    BusInstrument again;
    again.program->ResetParameters();
    readProgram(writeProgram(*target.program), *again.program);
    EXPECT_EQ(again.program->libraryID, 0x1234u);
}

TEST_F(ProgramChunkTest, MissingInsertBusIsStoredAsADefaultBusAndReadPast)
{
    BProgram& p = *source.program;
    p.name = "Gap";
    p.insertBuses[5]->name = "After the gap";
    // Takes the bus out of the instrument but keeps the pointer, so that it can be put back at the
    // end of the test.
    BInsertBus* removed = std::exchange(p.insertBuses[4], nullptr);
    const SerBytes bytes = writeProgram(p);

    // The name must be overwritten by the empty one of the default bus, which shows that a chunk
    // for bus 4 is in the file and is applied.
    target.program->insertBuses[4]->name = "kept";
    readProgram(bytes, *target.program);
    EXPECT_EQ(target.program->insertBuses[4]->name, "");
    EXPECT_EQ(target.program->insertBuses[5]->name, "After the gap");

    // Reading into an instrument without that bus skips its chunk.
    p.ResetParameters();
    // The same bytes are now read into the instrument that has no bus 4. The reader has to consume
    // that chunk all the same, or bus 5 would receive the data of bus 4.
    readProgram(bytes, p);
    EXPECT_EQ(p.name, "Gap");
    EXPECT_EQ(p.insertBuses[5]->name, "After the gap");
    // The instrument gets its bus back before the fixture is torn down.
    p.insertBuses[4] = removed;
}

// A mode without a code makes the write throw instead of storing some other mode, so the loss is
// noticed when saving and not at the next load.
TEST_F(ProgramChunkTest, SustainModeWithoutStoredCodeCannotBeWritten)
{
    source.program->cc64Mode = 2;
    SerWriter writer;
    EXPECT_THROW(SER::CHUNKED::Write(writer.stream, *source.program, writer.context), SER::BWrongValue);
}

// ---- hand-built bodies of the older struct versions -------------------------------------------

// Writes an instrument chunk section by section (section lengths 0: readers ignore them), then
// the file-name table.
class BodyBuilder {
public:
    using Fill = std::function<void(OV::GP::Stream&, SER::WriteContext&)>;

    // Builds the whole chunk at once: header, structured flag, version, then the private, public
    // and children sections in the order the reader expects. Each Fill runs inside this
    // constructor, so lambdas that capture by reference are fine as long as their targets live
    // through the call.
    BodyBuilder(std::uint16_t version, Fill priv, Fill pub, Fill children)
    {
        OV::GP::Stream& s = writer.stream;
        writer.context.createChunk(s, BProgram::kChunkType);
        s.writeBoolean(true);
        s.writeU16(version);
        // The list holds pointers because a braced list of the Fill objects themselves would copy
        // each of them.
        for (const Fill* section : {&priv, &pub, &children}) {
            s.writeU32(0);
            (*section)(s, writer.context);
        }
        // Closes the chunk opened above, with the same id. The file-name table must stay outside
        // it, so it is stored only after this.
        writer.context.completeChunk(s, BProgram::kChunkType);
        writer.context.StoreFNTable(s);
    }
    SerBytes bytes() { return writer.bytes(); }

    SerWriter writer;
};

// The few private fields that tests vary. Everything else in the common part is fixed in
// writePrivCommon.
struct PrivCommon {
    // A stored code, not a cc64Mode value: code 2 reads as mode 3, and code 3 is refused.
    std::int32_t cc64Code = 0;
    // One setting is stored twice, as fields 30 and 33. Giving the copies different values shows
    // which of them the reader keeps.
    bool kettlorFirst = false;
    bool kettlorSecond = false;
};

// Private fields 1 to 33.
void writePrivCommon(OV::GP::Stream& s, const PrivCommon& values = {})
{
    // The stream carries no field names or types, so the width and order of each call here count
    // as much as its value. One wrong type would shift everything that follows.
    s.writeS32(values.cc64Code);
    s.writeBoolean(true);
    s.writeBoolean(true);
    s.writeS32(0);
    s.writeBoolean(true);
    s.writeS32(0);  // active group
    s.writeS32(0);  // script edited
    s.writeBoolean(false);
    s.writeS32(0);
    s.writeBoolean(false);
    s.writeBoolean(false);
    s.writeBoolean(false);
    s.writeS32(0);
    for (int i = 0; i < 13; ++i) // fields 14 to 26
        s.writeBoolean(false);
    s.writeS32(-1); // master zone
    s.writeS32(-1);
    s.writeS32(-1);
    s.writeBoolean(values.kettlorFirst);
    s.writeBoolean(false);
    // This field is 16 bits wide, unlike the other numbers of the common private part, which are
    // 32 bits wide.
    s.writeS16(-1);
    s.writeBoolean(values.kettlorSecond);
}

// Public fields 1 to 23.
void writePubCommon(OV::GP::Stream& s, const char* name = "Old")
{
    s.writeWString(name);
    s.writeF64(0.0);
    s.writeS8(0);
    // The instrument volume. The version 145 case depends on it: its first send effect is expected
    // at 0.8 times this 0.5.
    s.writeF32(0.5f);
    s.writeF32(0.0f);
    s.writeF32(1.0f);
    s.writeU8(1);
    s.writeU8(127);
    s.writeU8(0);
    s.writeU8(127);
    s.writeS16(-1);
    s.writeS32(61440);
    s.writeU32(0x10);
    s.writeU32(0);
    s.writeU32(0x20);
    s.writeBoolean(false);
    s.writeS32(28);
    s.writeWString("");
    s.writeWString("");
    s.writeWString("");
    s.writeS16(0);
    s.writeS16(0);
    s.writeS16(0);
}

// Writes the three lists that end each body: voice groups (0x32), groups (0x33) and zones (0x34).
// They are well formed but empty, so a test that uses them is about other fields.
void writeEmptyLists(OV::GP::Stream& s, SER::WriteContext& c)
{
    c.createChunk(s, 0x32);
    BVoiceLimit own;
    SER::Write(s, own, c);
    // One byte for each of the 16 voice groups. Zero means that the group has its default values
    // and no body follows.
    for (int i = 0; i < 16; ++i)
        s.writeU8(0);
    c.completeChunk(s, 0x32);
    c.createChunk(s, 0x33);
    s.writeS32(0);
    c.completeChunk(s, 0x33);
    c.createChunk(s, 0x34);
    s.writeS32(0);
    c.completeChunk(s, 0x34);
}

void writeChains(OV::GP::Stream& s, SER::WriteContext& c)
{
    // The insert and the send effects are stored as the same kind of array, so one empty chain can
    // be written twice: first as the inserts, then as the sends.
    BParameterArraySer<BParFX, 8> chain;
    SER::CHUNKED::Write(s, chain, c);
    SER::CHUNKED::Write(s, chain, c);
}

void writeScriptBodies(OV::GP::Stream& s, SER::WriteContext& c, const char* firstSource)
{
    // Version 128 stores the scripts as bare bodies inside the private section, without chunk
    // headers; writeScriptChunks covers the later form. Five are always present, and only the
    // first gets a source text.
    for (int i = 0; i < 5; ++i) {
        BParScript script;
        if (i == 0)
            script.source = firstSource;
        SER::Write(s, script, c);
    }
}

TEST_F(ProgramChunkTest, Version128KeepsResourcesScriptsAndWallpaperInThePrivateSection)
{
    BodyBuilder body(
        0x80,
        [](OV::GP::Stream& s, SER::WriteContext& c) {
            writePrivCommon(s, {2, false, true});
            SER::WriteBFNTrns(s, posix("/tmp/old/Resources/"), c);
            writeScriptBodies(s, c, "on note\nend on");
            s.writeU32(0); // automation
            s.writeU32(0); // morph groups
            s.writeU32(0); // morph maps
            SER::WriteBFNTrnsSpecialType(s, posix("/tmp/old/wall.png"), 0, c);
        },
        [](OV::GP::Stream& s, SER::WriteContext&) { writePubCommon(s); },
        [](OV::GP::Stream& s, SER::WriteContext& c) {
            // The children of this version hold only the two effect chains and the lists. The
            // scripts are in the private section above, and there are no bus chunks.
            writeChains(s, c);
            writeEmptyLists(s, c);
        });
    SerReader reader(body.bytes());
    reader.context.findAndLoadFNTable(reader.stream);
    SER::CHUNKED::Read(reader.stream, *target.program, reader.context);

    const BProgram& r = *target.program;
    EXPECT_EQ(r.name, "Old");
    // Shows the translation from code to mode: the 2 in the private section stands for mode 3.
    EXPECT_EQ(r.cc64Mode, 3);
    EXPECT_TRUE(r.uiInfo.kettlorIRCVisible); // the second copy wins
    EXPECT_TRUE(r.uiInfo.resourceBaseFile.IsEqual(posix("/tmp/old/Resources/")));
    EXPECT_TRUE(r.uiInfo.wallpaperFile.IsEqual(posix("/tmp/old/wall.png")));
    EXPECT_EQ(std::string(r.scriptPars[0].source.c_str()), "on note\nend on");
    EXPECT_EQ(r.GetNumGroups(), 0);
}

// The versions whose sections differ only in a few trailing fields.
struct OlderCase {
    // The tails are appended to the common private and public fields, while childrenHead comes
    // before the three lists. Each case therefore states only what its version adds.
    std::uint16_t version;
    std::function<void(OV::GP::Stream&, SER::WriteContext&)> privTail;
    std::function<void(OV::GP::Stream&, SER::WriteContext&)> pubTail;
    std::function<void(OV::GP::Stream&, SER::WriteContext&)> childrenHead;
    std::function<void(const BProgram&)> check;
};

// The six fields about buses and effects being edited that the private section has from the
// version 166 case on. Version 145 goes without them.
void writeBusState(OV::GP::Stream& s, bool solo)
{
    s.writeBoolean(false);
    s.writeS32(0);
    s.writeS32(3); // active bus
    s.writeBoolean(false);
    s.writeBoolean(true);
    s.writeBoolean(solo);
}

void writeBuses(OV::GP::Stream& s, SER::WriteContext& c)
{
    // Every bus has a chunk, even with default values, because the reader matches chunks to buses
    // by their position.
    for (int b = 0; b < 16; ++b) {
        BInsertBus bus;
        SER::CHUNKED::Write(s, bus, c);
    }
}

void writeScriptChunks(OV::GP::Stream& s, SER::WriteContext& c)
{
    for (int i = 0; i < 5; ++i) {
        BParScript script;
        SER::CHUNKED::Write(s, script, c);
    }
}

// The parameter is an index into kOlderCases, not the case itself.
class ProgramChunkOlderTest : public ProgramChunkTest, public ::testing::WithParamInterface<int> {};

// The order matters only through the index, but the number of entries has to agree with the range
// given where the suite is instantiated.
const OlderCase kOlderCases[] = {
    // 145: the wallpaper ends the private section, before the resource folder is known.
    {0x91,
     [](OV::GP::Stream& s, SER::WriteContext& c) {
         s.writeU32(0);
         s.writeU32(0);
         s.writeU32(0);
         SER::WriteBFNTrnsSpecialType(s, posix("/tmp/w145.png"), 1, c);
     },
     [](OV::GP::Stream& s, SER::WriteContext& c) { SER::WriteBFNTrns(s, posix("/tmp/r145/"), c); },
     [](OV::GP::Stream& s, SER::WriteContext& c) {
         // This version has no bus chunks between the effect chains and the scripts, and nothing
         // between the scripts and the lists.
         BParameterArraySer<BParFX, 8> inserts;
         SER::CHUNKED::Write(s, inserts, c);
         // Send effects of files before 160 did not pass the instrument volume yet.
         BParameterArraySer<BParFX, 8> sends;
         // Both slots get the same effect and level, so the output partition set below is the only
         // thing that can make their results differ.
         for (const int slot : {0, 1}) {
             BParFX* fx = sends.Create(slot);
             fx->effectType = BParFX::typeDelay;
             fx->outputLevel = 0.8f;
         }
         sends.Get(1)->sendFXOutPartition = 2; // returns to a partition of its own
         SER::CHUNKED::Write(s, sends, c);
         writeScriptChunks(s, c);
     },
     [](const BProgram& r) {
         EXPECT_TRUE(r.uiInfo.wallpaperFile.IsEqual(posix("/tmp/w145.png")));
         EXPECT_TRUE(r.uiInfo.resourceBaseFile.IsEqual(posix("/tmp/r145/")));
         ASSERT_NE(r.sendFXPars.Get(0), nullptr);
         ASSERT_NE(r.sendFXPars.Get(1), nullptr);
         // The volume of 0.5 is worked into the level once, giving 0.4. Slot 1 has its own
         // partition, does not go through the instrument volume and keeps 0.8.
         EXPECT_FLOAT_EQ(r.sendFXPars.Get(0)->outputLevel, 0.8f * 0.5f);
         EXPECT_FLOAT_EQ(r.sendFXPars.Get(1)->outputLevel, 0.8f);
     }},
    // 166: two dropped texts and a plain instrument-file reference in the public section.
    {0xA6,
     [](OV::GP::Stream& s, SER::WriteContext&) {
         s.writeU32(0);
         s.writeU32(0);
         s.writeU32(0);
         writeBusState(s, true);
         s.writeU32(2);
         s.writeU32(1);
         s.writeS32(9); // stored view
         s.writeBoolean(true);
         s.writeBoolean(false);
     },
     [](OV::GP::Stream& s, SER::WriteContext& c) {
         // A file reference of -1 means that there is no file, so nothing has to be in the
         // file-name table for it.
         s.writeS32(-1); // resource folder
         s.writeWString("dropped");
         s.writeWString("dropped");
         s.writeWString("Snaps166");
         SER::WriteBFNTrns(s, posix("/tmp/i166.oti"), c);
         s.writeS32(-1); // wallpaper
     },
     [](OV::GP::Stream& s, SER::WriteContext& c) {
         writeChains(s, c);
         writeBuses(s, c);
         writeScriptChunks(s, c);
         QuickBrowseData qb;
         qb.value = 66;
         SER::CHUNKED::Write(s, qb, c);
     },
     [](const BProgram& r) {
         EXPECT_EQ(r.snapshotFolderName, "Snaps166");
         // Neither of the dropped texts may end up here. Version 166 has no field for the current
         // snapshot's name, so it stays empty.
         EXPECT_TRUE(r.currentSnapshotName.empty());
         EXPECT_TRUE(r.instrumentFileName.IsEqual(posix("/tmp/i166.oti")));
         EXPECT_TRUE(r.busSolo);
         EXPECT_EQ(r.activeBusIdx, 3);
         EXPECT_EQ(r.storedViewIndex, 9);
         EXPECT_TRUE(r.uiInfo.snapshotViewOpen);
         EXPECT_FALSE(r.uiInfo.snapshotFactoryMenu);
         EXPECT_EQ(r.quickBrowse.value, 66);
     }},
    // 170: the performance-view width and one dropped value end the private section.
    {0xAA,
     [](OV::GP::Stream& s, SER::WriteContext&) {
         s.writeU32(0);
         s.writeU32(0);
         s.writeU32(0);
         writeBusState(s, false);
         s.writeU32(0);
         s.writeU32(0);
         s.writeS32(-1);
         s.writeBoolean(false);
         s.writeBoolean(true);
         s.writeS32(811);
         // A value that the reader must consume without keeping. If it were left in the stream,
         // the public section would start four bytes too early.
         s.writeS32(12345);
     },
     [](OV::GP::Stream& s, SER::WriteContext&) {
         s.writeS32(-1);
         s.writeWString("S");
         s.writeWString("C");
         s.writeS32(-1);
         s.writeS32(-1);
     },
     [](OV::GP::Stream& s, SER::WriteContext& c) {
         writeChains(s, c);
         writeBuses(s, c);
         writeScriptChunks(s, c);
         QuickBrowseData qb;
         SER::CHUNKED::Write(s, qb, c);
     },
     [](const BProgram& r) {
         EXPECT_EQ(r.instrumentWidth, 811);
         // The second text of the public tail is the current snapshot's name; the first one, "S",
         // is the snapshot folder.
         EXPECT_EQ(r.currentSnapshotName, "C");
         EXPECT_EQ(r.activeBusIdx, 3);
     }},
};

TEST_P(ProgramChunkOlderTest, ReadsTheFieldsOfItsVersion)
{
    const OlderCase& c = kOlderCases[GetParam()];
    // The case's own fields go after the common ones in the private and public sections, but
    // before the lists in the children section.
    BodyBuilder body(
        c.version,
        [&](OV::GP::Stream& s, SER::WriteContext& w) {
            writePrivCommon(s);
            c.privTail(s, w);
        },
        [&](OV::GP::Stream& s, SER::WriteContext& w) {
            writePubCommon(s);
            c.pubTail(s, w);
        },
        [&](OV::GP::Stream& s, SER::WriteContext& w) {
            c.childrenHead(s, w);
            writeEmptyLists(s, w);
        });
    SerReader reader(body.bytes());
    reader.context.findAndLoadFNTable(reader.stream);
    SER::CHUNKED::Read(reader.stream, *target.program, reader.context);
    // The whole body and nothing more was read: the file-name table follows.
    EXPECT_EQ(reader.stream.readU16(), 0x4b);
    // The name is the first public field, so it is only right if the private section was read to
    // its exact end.
    EXPECT_EQ(target.program->name, "Old");
    c.check(*target.program);
}

// Range excludes its upper end, so this gives the indices 0, 1 and 2. A new entry in kOlderCases
// is not run until the 3 is raised.
INSTANTIATE_TEST_SUITE_P(Versions, ProgramChunkOlderTest, ::testing::Range(0, 3));

TEST_F(ProgramChunkTest, VersionsOutsideTheAcceptedSetAreRefused)
{
    // The accepted versions are not one continuous range: 0x80 reads, but its neighbours 0x7F and
    // 0x81 do not, and there are gaps above 0x91 as well.
    for (const std::uint16_t version : {0x7F, 0x81, 0x93, 0x9F}) {
        SerWriter writer;
        writer.stream.writeBoolean(true);
        writer.stream.writeU16(version);
        writer.stream.writeU32(0);
        // Valid fields follow the version, so the refusal comes from the version number and not
        // from a stream that ends too soon.
        writePrivCommon(writer.stream);
        SerReader reader(writer.bytes());
        EXPECT_THROW(SER::Read(reader.stream, *target.program, reader.context), SER::BUnknownVersion) << version;
    }
}

TEST_F(ProgramChunkTest, StoredSustainCodeOutsideTheTableIsRefused)
{
    SerWriter writer;
    writer.stream.writeBoolean(true);
    writer.stream.writeU16(0xAE);
    writer.stream.writeU32(0);
    // The code is the very first private field, so the read fails there and the rest of the body
    // is not needed.
    writePrivCommon(writer.stream, {3, false, false});
    SerReader reader(writer.bytes());
    EXPECT_THROW(SER::Read(reader.stream, *target.program, reader.context), SER::BWrongValue);
}

// ---- damaged lists ---------------------------------------------------------------------------

// A current body whose children end in hand-made list chunks.
SerBytes bodyWithLists(const std::function<void(OV::GP::Stream&, SER::WriteContext&)>& lists)
{
    // Everything up to the lists is valid, so an exception in a test that uses this body can only
    // come from the lists passed in.
    BodyBuilder body(
        0xAE,
        [](OV::GP::Stream& s, SER::WriteContext& c) {
            writePrivCommon(s);
            s.writeU32(0);
            s.writeU32(0);
            s.writeU32(0);
            writeBusState(s, false);
            s.writeU32(0);
            s.writeU32(0);
            s.writeS32(-1);
            s.writeBoolean(false);
            s.writeBoolean(true);
            // From here on the section differs from version 170: these five fields take the place
            // of the width and the dropped value.
            s.writeU32(0);
            SER::WriteBFNTrns(s, BFileName(), c);
            s.writeBoolean(true);
            s.writeBoolean(false);
            s.writeS32(0);
        },
        [](OV::GP::Stream& s, SER::WriteContext&) {
            writePubCommon(s);
            s.writeS32(-1);
            s.writeWString("");
            s.writeWString("");
            s.writeS32(-1);
            s.writeS32(-1);
        },
        [&](OV::GP::Stream& s, SER::WriteContext& c) {
            writeChains(s, c);
            writeBuses(s, c);
            writeScriptChunks(s, c);
            QuickBrowseData qb;
            SER::CHUNKED::Write(s, qb, c);
            // A third effect chain follows the quick-browse chunk. The bodies of versions 166 and
            // 170 go straight from there to the lists.
            BParameterArraySer<BParFX, 8> chain;
            SER::CHUNKED::Write(s, chain, c);
            lists(s, c);
        });
    return body.bytes();
}

// A valid voice list on its own, so the damaged cases get past it and fail at the group or zone
// list.
void writeVoiceList(OV::GP::Stream& s, SER::WriteContext& c)
{
    c.createChunk(s, 0x32);
    BVoiceLimit own;
    SER::Write(s, own, c);
    for (int i = 0; i < 16; ++i)
        s.writeU8(0);
    c.completeChunk(s, 0x32);
}

// Gives the zone cases exactly one group, so that 0 is the only valid group index for a zone.
void writeOneGroup(OV::GP::Stream& s, SER::WriteContext& c)
{
    c.createChunk(s, 0x33);
    s.writeS32(1);
    BGroup group;
    SER::CHUNKED::Write(s, group, c);
    c.completeChunk(s, 0x33);
}

TEST_F(ProgramChunkTest, DamagedListsAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(OV::GP::Stream&, SER::WriteContext&)> lists;
        std::function<void(const SerBytes&)> expect;
    };
    // Resets the target before each case, because a read that throws half-way can leave groups
    // from the previous one behind.
    const auto readInto = [this](const SerBytes& bytes) {
        target.program->ResetParameters();
        SerReader reader(bytes);
        reader.context.findAndLoadFNTable(reader.stream);
        SER::CHUNKED::Read(reader.stream, *target.program, reader.context);
    };
    const Case cases[] = {
        {"group list under another id",
         [](OV::GP::Stream& s, SER::WriteContext& c) {
             writeVoiceList(s, c);
             c.createChunk(s, 0x34);
             s.writeS32(0);
             c.completeChunk(s, 0x34);
         },
         [&](const SerBytes& b) { EXPECT_THROW(readInto(b), SER::BWrongChunk); }},
        {"negative group count",
         [](OV::GP::Stream& s, SER::WriteContext& c) {
             writeVoiceList(s, c);
             c.createChunk(s, 0x33);
             s.writeS32(-1);
             c.completeChunk(s, 0x33);
         },
         [&](const SerBytes& b) { EXPECT_THROW(readInto(b), SER::BWrongValue); }},
        {"group count beyond the data",
         [](OV::GP::Stream& s, SER::WriteContext& c) {
             writeVoiceList(s, c);
             c.createChunk(s, 0x33);
             // The count promises 100000 groups but no data follows. The read must fail at the
             // first one, and no groups may have been created in advance from the count alone.
             s.writeS32(100000);
             c.completeChunk(s, 0x33);
         },
         [&](const SerBytes& b) {
             EXPECT_THROW(readInto(b), SER::BStreamBadRead);
             EXPECT_EQ(target.program->GetNumGroups(), 0);
         }},
        {"zone of a group that was not read",
         [](OV::GP::Stream& s, SER::WriteContext& c) {
             writeVoiceList(s, c);
             writeOneGroup(s, c);
             c.createChunk(s, 0x34);
             s.writeS32(1);
             s.writeS32(1); // only group 0 exists
             BZone zone;
             // The zone itself is acceptable, so its group index is the only thing wrong with this
             // list.
             zone.userZone = true;
             SER::CHUNKED::Write(s, zone, c);
             c.completeChunk(s, 0x34);
         },
         [&](const SerBytes& b) {
             EXPECT_THROW(readInto(b), SER::BWrongValue);
             EXPECT_EQ(target.program->GetNumZones(), 0);
         }},
        {"negative zone group index",
         [](OV::GP::Stream& s, SER::WriteContext& c) {
             writeVoiceList(s, c);
             writeOneGroup(s, c);
             c.createChunk(s, 0x34);
             s.writeS32(1);
             // The zone's group index. It has to be checked from below too, since a test against
             // the group count alone would let -1 through.
             s.writeS32(-1);
             BZone zone;
             SER::CHUNKED::Write(s, zone, c);
             c.completeChunk(s, 0x34);
         },
         [&](const SerBytes& b) { EXPECT_THROW(readInto(b), SER::BWrongValue); }},
        {"zone count beyond the data",
         [](OV::GP::Stream& s, SER::WriteContext& c) {
             writeVoiceList(s, c);
             writeOneGroup(s, c);
             c.createChunk(s, 0x34);
             s.writeS32(5000);
             c.completeChunk(s, 0x34);
         },
         [&](const SerBytes& b) {
             EXPECT_THROW(readInto(b), SER::BStreamBadRead);
             EXPECT_EQ(target.program->GetNumZones(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bytes are built first and then handed to the case's own check, which does the
        // reading.
        c.expect(bodyWithLists(c.lists));
    }
}

// ---- corrections after reading ---------------------------------------------------------------

TEST_F(ProgramChunkTest, PostReadRemovesZonesWithoutSamplesAndRepairsGroupState)
{
    BProgram& p = *source.program;
    ASSERT_EQ(p.AddGroup(-1, nullptr, true), 1);
    for (int i = 0; i < 10; ++i) {
        // Zones 0 to 4 go to group 0 and zones 5 to 9 to group 1, with unique ids equal to their
        // indices at this point.
        const int z = p.AddZone(i < 5 ? 0 : 1, nullptr);
        ASSERT_GE(z, 0);
        p.GetZone(z)->uniqueID = i;
        p.GetZone(z)->userZone = i != 3; // zone 3 has neither a sample nor a user
    }
    // Set too low on purpose: the ids 0 to 9 are in use, so the correction has to raise the
    // counter to 10.
    p.nextZoneUniqueId = 0;
    p.uiInfo.masterZoneIdx = 0;
    p.GetZone(0)->selected = true;
    p.GetGroup(0)->setGroupPurged(true);
    p.GetGroup(1)->setGroupPurged(true);
    p.GetGroup(1)->routing.routingGiven = true;
    // Stands in for what a read would have collected. postRead must move both entries into the
    // automation table and leave this list empty.
    p.automationWriteList.resize(2);
    p.automationWriteList[0].parTag = kInstrumentTag;
    p.automationWriteList[1].parTag = kInstrumentTag;
    p.automationWriteList[1].adress = 33;
    p.GetGroup(1)->midiChannel = 18; // listens on channel index 17 whatever the slot says
    p.midiChannelMask = 0;

    SER::ReadContext context(nullptr, BFileName(), 0, 0, 0);
    // Called directly, without reading a file, so that state which a file might not carry can be
    // set up by hand. The current version number is passed.
    p.postRead(0xAE, context);

    EXPECT_EQ(p.nextZoneUniqueId, 10);
    ASSERT_EQ(p.GetNumZones(), 9);
    for (int z = 0; z < p.GetNumZones(); ++z) {
        // Compared by unique id because removing a zone moves the later ones down: index 3 now
        // holds the zone with id 4.
        EXPECT_NE(p.GetZone(z)->uniqueID, 3);
        EXPECT_FALSE(p.GetZone(z)->selected);
    }
    EXPECT_FALSE(p.GetGroup(0)->isGroupPurged());
    EXPECT_FALSE(p.GetGroup(1)->isGroupPurged());
    EXPECT_FALSE(p.GetGroup(1)->routing.routingGiven);
    ASSERT_EQ(p.automation.Count(), 2);
    EXPECT_EQ(p.automation[1].adress, 33);
    EXPECT_TRUE(p.automationWriteList.empty());
    EXPECT_TRUE(p.loadingInfoDone);
    // Bit 17 alone must be set. The mask was cleared above, so it has been rebuilt from the
    // groups, and group 0 with its initial channel adds no bit.
    EXPECT_EQ(p.midiChannelMask, std::uint64_t{1} << 17) << "a read group's own channel routes notes";
}

TEST_F(ProgramChunkTest, CreationToolPostReadLeavesTheIdCounterAndLoadingFlag)
{
    BProgram& p = *source.program;
    const int kept = p.AddZone(0, nullptr);
    p.GetZone(kept)->userZone = true;
    p.GetZone(kept)->uniqueID = 40;
    const int dropped = p.AddZone(0, nullptr);
    p.GetZone(dropped)->uniqueID = 41;
    // Lower than the ids 40 and 41 in use. postRead would raise it, but this variant only removes
    // the zone without a sample and leaves the counter at 5.
    p.nextZoneUniqueId = 5;
    p.loadingInfoDone = false;

    p.postReadMoldariTools();
    EXPECT_EQ(p.GetNumZones(), 1);
    EXPECT_EQ(p.nextZoneUniqueId, 5);
    EXPECT_FALSE(p.loadingInfoDone);
}

// ---- morph group and map bodies --------------------------------------------------------------

TEST(DyxMorphBodies, GroupAndMapRoundTripWithoutTheirRuntimeFields)
{
    BDyxMorphGroup group;
    group.id = 6;
    group.name = "Bright";
    group.left = 0.1f;
    group.right = 0.9f;
    // The opposite of what the read group must show, so the check below cannot pass through a
    // value that was merely copied.
    group.changed = false;
    BDyxMorphMap map;
    map.type = BDyxMorphMap::typeVelocity;
    map.id = 2;
    map.name = "Velocity";
    map.morphGroups[0] = 6;

    SerWriter writer;
    // The two bodies lie back to back without chunk headers. A group that is read too short or too
    // long would therefore also spoil the map after it.
    SER::Write(writer.stream, group, writer.context);
    SER::Write(writer.stream, map, writer.context);
    SerReader reader(writer.bytes());
    BDyxMorphGroup groupBack;
    BDyxMorphMap mapBack;
    SER::Read(reader.stream, groupBack, reader.context);
    SER::Read(reader.stream, mapBack, reader.context);

    EXPECT_EQ(groupBack.id, 6);
    EXPECT_EQ(groupBack.name, "Bright");
    EXPECT_FLOAT_EQ(groupBack.left, 0.1f);
    EXPECT_FLOAT_EQ(groupBack.right, 0.9f);
    EXPECT_TRUE(groupBack.changed); // not stored: a read group is analysed again
    EXPECT_EQ(mapBack.type, BDyxMorphMap::typeVelocity);
    EXPECT_EQ(mapBack.id, 2);
    EXPECT_EQ(mapBack.name, "Velocity");
    EXPECT_EQ(mapBack.GetNumMorphGroups(), 1);
}

TEST(DyxMorphBodies, MapWithoutAStoredTypeIsRefused)
{
    BDyxMorphMap map;
    map.type = 0;
    SerWriter writer;
    EXPECT_THROW(SER::Write(writer.stream, map, writer.context), SER::BWrongValue);

    // The writer refuses such a map, so the body for the reading side has to be made by hand. It
    // can stop after the type, because the read fails there.
    SerWriter stored;
    stored.stream.writeBoolean(false);
    stored.stream.writeU16(0x50);
    stored.stream.writeS32(3);
    SerReader reader(stored.bytes());
    BDyxMorphMap back;
    EXPECT_THROW(SER::Read(reader.stream, back, reader.context), SER::BWrongValue);
}

// Makes a map body with a chosen number of ids, where entry i holds i + 10. An expected id can
// thus be worked out from its index.
SerBytes mapBodyWithIds(std::uint32_t count)
{
    SerWriter writer;
    OV::GP::Stream& s = writer.stream;
    s.writeBoolean(false);
    s.writeU16(0x50);
    s.writeS32(2);
    s.writeS32(1);
    s.writeWString("m");
    s.writeU32(count);
    for (std::uint32_t i = 0; i < count; ++i)
        s.writeS32(static_cast<std::int32_t>(i + 10));
    s.writeU32(0xFEEDu); // what follows the body
    return writer.bytes();
}

TEST(DyxMorphBodies, StoredIdCountsShorterOrLongerThanTheList)
{
    {
        SerReader reader(mapBodyWithIds(3));
        BDyxMorphMap map;
        SER::Read(reader.stream, map, reader.context);
        EXPECT_EQ(map.morphGroups[2], 12);
        // Entries past the stored ids are marked as unused with -1, right up to the last one at
        // index 63.
        EXPECT_EQ(map.morphGroups[3], -1);
        EXPECT_EQ(map.morphGroups[63], -1);
        EXPECT_EQ(reader.stream.readU32(), 0xFEEDu);
    }
    {
        // Ids past the 64 held are consumed, so the next value is still in place.
        SerReader reader(mapBodyWithIds(70));
        BDyxMorphMap map;
        SER::Read(reader.stream, map, reader.context);
        // The 64 entries hold the ids 10 to 73. The remaining six, 74 to 79, are read and dropped.
        EXPECT_EQ(map.morphGroups[63], 73);
        EXPECT_EQ(reader.stream.readU32(), 0xFEEDu);
    }
    {
        SerReader reader(mapBodyWithIds(0));
        auto bytes = reader.bytes;
        // The last eight bytes are the count and the closing value, four each, with the low byte
        // first. This changes the count from 0 to 255, while only one more 32-bit value follows.
        bytes[bytes.size() - 8] = 0xFF; // count 0xFF: far beyond the data
        SerReader damaged(bytes);
        BDyxMorphMap map;
        EXPECT_THROW(SER::Read(damaged.stream, map, damaged.context), SER::BStreamBadRead);
    }
}

TEST(DyxMorphBodies, OnlyVersion0x50Reads)
{
    SerWriter writer;
    writer.stream.writeBoolean(false);
    // One below the only accepted version. Nothing follows it, so the version has to be checked
    // before any field is read.
    writer.stream.writeU16(0x4F);
    SerReader reader(writer.bytes());
    BDyxMorphGroup group;
    EXPECT_THROW(SER::Read(reader.stream, group, reader.context), SER::BUnknownVersion);
}

} // namespace
