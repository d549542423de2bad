// Snapshot chunk bodies: what a snapshot carries of an instrument and puts back, the group entry
// versions, surplus and missing groups, refusals, the metadata and the snapshot folders.
#include "Engine/Model/BSnapshot.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Support/BPoolNew.h"

#include "../EngineTestFixture.h"
#include "../SerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using tessora::test::SerBuild;
using tessora::test::SerBytes;
using tessora::test::SerReader;
using tessora::test::SerWriter;

class SnapshotChunkTest : public tessora::test::OneInstrumentEngineTest {
protected:
    // The instrument starts with its default group, which the first call hands out.
    BGroup& AddGroup(float volume)
    {
        if (m_handedOut >= program->GetNumGroups())
            program->groups.push_back(BPoolNew<BGroup>());
        BGroup& group = *program->GetGroup(m_handedOut++);
        group.volume = volume;
        return group;
    }
    SerBytes Write()
    {
        SerWriter writer;
        writer.context.setSnapshot(true);
        SER::CHUNKED::Write(writer.stream, program->snapshot, writer.context);
        return writer.bytes();
    }
    void Read(const SerBytes& bytes)
    {
        SerReader reader(bytes, true);
        SER::CHUNKED::Read(reader.stream, program->snapshot, reader.context);
    }
    // Group i gets values of its own: after a snapshot of them is read over other values, each
    // must come back to its group.
    static void Vary(BGroup& group, int i)
    {
        group.volume = 0.1f + 0.1f * static_cast<float>(i);
        group.pan = -0.5f + 0.25f * static_cast<float>(i);
        group.tune = std::exp2(0.25f * static_cast<float>(i + 1));
        group.keyTracking = i % 2 == 0;
        group.reverse = i % 2 == 1;
        group.releaseTrigger = true;
        group.releaseTriggerNoteMonophonic = false;
        group.releaseTriggerCounter = 3 + i;
        group.interpolationQuality = 1 + i % 2;
        group.invertPolarity = true;
        group.swapChannels = i % 2 == 0;
        group.srcMode.speed = 0.5f + static_cast<float>(i);
        group.srcMode.legato = true;
        group.purged = i % 2 == 1;
        BParFX* fx = group.effects.Create(2);
        ASSERT_NE(fx, nullptr);
        fx->effectType = BParFX::typeDelay;
        fx->outputLevel = 0.3f + 0.1f * static_cast<float>(i);
    }
    int m_handedOut = 0;
    static void AddEffect(BParameterArraySer<BParFX, 8>& chain, int slot, float level)
    {
        BParFX* fx = chain.Create(slot);
        ASSERT_NE(fx, nullptr);
        fx->effectType = BParFX::typeDelay;
        fx->outputLevel = level;
    }
    static void Clobber(BGroup& group)
    {
        group.volume = 0.9f;
        group.pan = 0.9f;
        group.tune = 3.0f;
        group.keyTracking = !group.keyTracking;
        group.reverse = !group.reverse;
        group.releaseTrigger = false;
        group.releaseTriggerNoteMonophonic = true;
        group.releaseTriggerCounter = 0;
        group.interpolationQuality = 0;
        group.invertPolarity = false;
        group.swapChannels = !group.swapChannels;
        group.srcMode.speed = 7.0f;
        group.srcMode.legato = false;
        group.purged = !group.purged;
        group.effects.ClearAll();
    }
    static void ExpectVaried(const BGroup& group, int i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(group.volume, 0.1f + 0.1f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(group.pan, -0.5f + 0.25f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(group.tune, std::exp2(0.25f * static_cast<float>(i + 1)));
        EXPECT_EQ(group.keyTracking, i % 2 == 0);
        EXPECT_EQ(group.reverse, i % 2 == 1);
        EXPECT_TRUE(group.releaseTrigger);
        EXPECT_FALSE(group.releaseTriggerNoteMonophonic);
        EXPECT_EQ(group.releaseTriggerCounter, 3 + i);
        EXPECT_EQ(group.interpolationQuality, 1 + i % 2);
        EXPECT_TRUE(group.invertPolarity);
        EXPECT_EQ(group.swapChannels, i % 2 == 0);
        EXPECT_FLOAT_EQ(group.srcMode.speed, 0.5f + static_cast<float>(i));
        EXPECT_TRUE(group.srcMode.legato);
        EXPECT_EQ(group.purged, i % 2 == 1);
        EXPECT_EQ(group.mustLoadSamples, i % 2 == 0) << "a group that is not purged loads its samples";
        const BParFX* fx = group.effects.Get(2);
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(fx->effectType, BParFX::typeDelay);
        EXPECT_FLOAT_EQ(fx->outputLevel, 0.3f + 0.1f * static_cast<float>(i));
    }
};

TEST_F(SnapshotChunkTest, CarriesGroupsChainsBusesAndScriptValuesAndPutsThemBack)
{
    for (int i = 0; i < 3; ++i)
        Vary(AddGroup(0.0f), i);
    AddEffect(program->mainBus->fxParams, 1, 0.25f);
    AddEffect(program->sendFXPars, 4, 0.75f);
    program->insertBuses[15]->volume = 0.125f;
    program->scriptPars[0].persistentVariables = {BString("a=1"), BString("b=2")};
    program->scriptPars[4].persistentVariables = {BString("last")};
    program->scriptPars[5].persistentVariables = {BString("slot 5 is not carried")};
    program->name = "Keys";
    const SerBytes bytes = Write();

    for (BGroup* group : program->groups)
        Clobber(*group);
    program->mainBus->fxParams.ClearAll();
    program->sendFXPars.ClearAll();
    program->insertBuses[15]->volume = 1.0f;
    for (BParScript& script : program->scriptPars)
        script.persistentVariables.clear();
    program->name = "Other";
    Read(bytes);

    for (int i = 0; i < 3; ++i)
        ExpectVaried(*program->GetGroup(i), i);
    ASSERT_NE(program->mainBus->fxParams.Get(1), nullptr);
    EXPECT_FLOAT_EQ(program->mainBus->fxParams.Get(1)->outputLevel, 0.25f);
    ASSERT_NE(program->sendFXPars.Get(4), nullptr);
    EXPECT_FLOAT_EQ(program->sendFXPars.Get(4)->outputLevel, 0.75f);
    EXPECT_FLOAT_EQ(program->insertBuses[15]->volume, 0.125f);
    ASSERT_EQ(program->scriptPars[0].persistentVariables.size(), 2u);
    EXPECT_STREQ(program->scriptPars[0].persistentVariables[1].c_str(), "b=2");
    ASSERT_EQ(program->scriptPars[4].persistentVariables.size(), 1u);
    EXPECT_TRUE(program->scriptPars[5].persistentVariables.empty());
    EXPECT_EQ(program->name, "Other") << "the instrument itself is not part of a snapshot";
}

TEST_F(SnapshotChunkTest, SurplusEntriesAreReadAndDroppedMissingOnesLeaveTheirGroups)
{
    for (int i = 0; i < 3; ++i)
        Vary(AddGroup(0.0f), i);
    AddEffect(program->sendFXPars, 0, 0.5f);
    const SerBytes three = Write();

    // Fewer groups than the snapshot: the extra entries are passed over, what follows them lands.
    BPoolDelete(program->groups.back());
    program->groups.pop_back();
    --m_handedOut;
    for (BGroup* group : program->groups)
        Clobber(*group);
    program->sendFXPars.ClearAll();
    Read(three);
    ExpectVaried(*program->GetGroup(0), 0);
    ExpectVaried(*program->GetGroup(1), 1);
    ASSERT_NE(program->sendFXPars.Get(0), nullptr);
    EXPECT_FLOAT_EQ(program->sendFXPars.Get(0)->outputLevel, 0.5f);

    // More groups than the snapshot: only the first ones change.
    BPoolDelete(program->groups.back());
    program->groups.pop_back();
    --m_handedOut;
    const SerBytes one = Write();
    Vary(AddGroup(0.0f), 1);
    Clobber(*program->GetGroup(0));
    Read(one);
    ExpectVaried(*program->GetGroup(0), 0);
    ExpectVaried(*program->GetGroup(1), 1);
}

TEST_F(SnapshotChunkTest, GroupEntryVersionsDecidePlaybackModeAndPurgeState)
{
    BGroup& group = AddGroup(0.5f);
    group.srcMode.mode = BParSrcMode::srcToneMachine;
    group.purged = true;
    const SerBytes current = Write();

    // Chunk header (id, length), body head (flag, version), group list header and count come
    // before the first entry, whose version sits behind its structured flag; version 1 lacks the
    // final purge flag.
    constexpr std::size_t kFirstEntry = 6 + 3 + 6 + 4;
    constexpr std::size_t kEntryVersion = kFirstEntry + 1;
    struct Case {
        std::uint16_t version;
        bool keepsMode;
        bool setsPurge;
    } cases[] = {{1, false, false}, {2, false, true}, {3, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        SerBytes bytes = current;
        bytes[kEntryVersion] = static_cast<unsigned char>(c.version);
        bytes[kEntryVersion + 1] = 0;
        if (c.version == 1) {
            // Drop the entry's purge flag and mend the two chunk lengths it was counted in.
            const std::size_t purgeAt = [&] {
                SerWriter entry;
                BGroupSnapshot snapshot(&group);
                SER::Write(entry.stream, snapshot, entry.context);
                return kFirstEntry + entry.bytes().size() - 1;
            }();
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(purgeAt));
            for (std::size_t at : {std::size_t(2), std::size_t(6 + 3 + 2)}) {
                std::uint32_t length = 0;
                std::memcpy(&length, &bytes[at], 4);
                --length;
                std::memcpy(&bytes[at], &length, 4);
            }
        }
        group.srcMode.mode = BParSrcMode::srcSampler;
        group.purged = false;
        group.mustLoadSamples = false;
        Read(bytes);
        EXPECT_EQ(group.srcMode.mode, c.keepsMode ? BParSrcMode::srcSampler : BParSrcMode::srcToneMachine);
        EXPECT_EQ(group.purged, c.setsPurge);
        EXPECT_FALSE(group.mustLoadSamples);
    }
}

TEST_F(SnapshotChunkTest, RefusalsAndForeignBodies)
{
    BGroup& group = AddGroup(0.5f);
    const SerBytes good = Write();

    group.interpolationQuality = 3;
    SerWriter writer;
    EXPECT_THROW(SER::CHUNKED::Write(writer.stream, program->snapshot, writer.context), SER::BWrongValue)
        << "an interpolation quality the player does not have is never stored";
    group.interpolationQuality = 0;

    // Interpolation quality of the entry: after three floats, four flags and the counter.
    constexpr std::size_t kQuality = 6 + 3 + 6 + 4 + 3 + 12 + 4 + 4;
    SerBytes badQuality = good;
    badQuality[kQuality] = 3;
    EXPECT_THROW(Read(badQuality), SER::BWrongValue);

    SerBytes wrongList = good;
    wrongList[6 + 3] = 0x34;
    EXPECT_THROW(Read(wrongList), SER::BWrongChunk);

    const SerBytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    EXPECT_THROW(Read(truncated), SER::BSerError);

    // A free snapshot (a preset without an instrument) reads nothing.
    BSnapshot free(nullptr);
    SerReader reader(good, true);
    EXPECT_NO_THROW(SER::CHUNKED::Read(reader.stream, free, reader.context));
}

TEST_F(SnapshotChunkTest, MetaDataRoundTripAndCategoryCheck)
{
    BSnapshotMetaData written;
    written.instrumentFile = BFileName("Keys.oti", false);
    written.setLoadCategories("Tessora", "Keys");
    SerWriter writer;
    SER::CHUNKED::Write(writer.stream, written, writer.context);
    writer.context.StoreFNTable(writer.stream);

    SerReader reader(writer.bytes(), true);
    reader.context.findAndLoadFNTable(reader.stream);
    BSnapshotMetaData read;
    SER::CHUNKED::Read(reader.stream, read, reader.context);
    EXPECT_TRUE(read.instrumentFile.IsEqual(written.instrumentFile));
    EXPECT_TRUE(read.checkLoadCategories("Tessora", "Keys"));
    EXPECT_FALSE(read.checkLoadCategories("tessora", "Keys")) << "byte for byte";
    EXPECT_FALSE(read.checkLoadCategories("Tessora", "Keys "));
}

TEST_F(SnapshotChunkTest, NamesAndFoldersWithoutALibrary)
{
    program->name = "Keys";
    BSnapshot& snapshot = program->snapshot;
    snapshot.setSnapshotName("Bright");
    EXPECT_EQ(program->currentSnapshotName, "Bright");
    EXPECT_EQ(snapshot.getLibraryName(), "Tessora");
    EXPECT_EQ(snapshot.getInstrumentName(), "Keys");
    EXPECT_FALSE(snapshot.hasFactoryMenu());
    EXPECT_TRUE(snapshot.getFactoryPath().IsEmpty());

    BFileName user("Content", true);
    snapshot.addUserSubPath(user);
    ASSERT_EQ(user.NumSegments(), 3u);
    EXPECT_EQ(user.GetSegmentNameUnicode(1), "Tessora");
    EXPECT_EQ(user.GetSegmentNameUnicode(2), "Keys");

    const std::int32_t before = BSnapshot::getID();
    BSnapshot another(nullptr);
    EXPECT_EQ(BSnapshot::getID(), before + 1) << "every new record changes the number";
}

} // namespace
