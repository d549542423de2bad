#include "Engine/Model/BProgram.h"

#include "Core/BFileName.h"
#include "Core/BString.h"
#include "FileNameText.h"
#include "../EngineTestFixture.h"
#include "TagLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

using tessora::test::TagListBuilder;

class BProgramPrsTest : public tessora::test::DetachedProgramTest<0> {
protected:
    int read(TagListBuilder::Pairs pairs)
    {
        return program->PrsSetValues(&tags.V2(pairs), instrumentFile);
    }

    TagListBuilder tags;
    BFileName instrumentFile;
};

using tessora::test::pathOf;

std::string posixText(const BFileName& path)
{
    std::string out;
    path.ToString(out, BFileName::kStylePosix, false);
    return out;
}

TEST_F(BProgramPrsTest, TakesEveryKnownTagInFileOrderAndSkipsUnknownOnes)
{
    const int n = read({{"version", "1.0"},
                        {"highKey", "100"},
                        {"noSuchTag", "1"},
                        {"volume", "0.25"},
                        {"transpose", "-3"},
                        {"groupSolo", "yes"},
                        {"useGroupMIDIChannel", "yes"},
                        {"cc64Mode", "cc64_mode_controller_only"},
                        {"perfViewScriptIdx", "3"},
                        {"modVisible", "no"},
                        {"instrumentCredits", "credits"},
                        {"instrumentAuthor", "me"},
                        {"instrumentCat2", "7"},
                        {"lowKey", "12"},
                        {"volume", "0.75"}});
    EXPECT_EQ(n, 14);
    EXPECT_EQ(program->highKey, 100);
    EXPECT_EQ(program->lowKey, 12);
    EXPECT_FLOAT_EQ(program->volume, 0.75f); // the later tag wins
    EXPECT_EQ(program->transpose, -3);
    EXPECT_TRUE(program->groupSolo);
    EXPECT_EQ(program->cc64Mode, 3);
    EXPECT_EQ(program->uiInfo.perfViewScriptIdx, 3);
    EXPECT_FALSE(program->uiInfo.modVisible);
    EXPECT_EQ(program->instrumentCredits, "credits");
    EXPECT_EQ(program->instrumentAuthor, "me");
    EXPECT_EQ(program->instrumentURL, "");
    EXPECT_EQ(program->instrumentCat2, 7);
    EXPECT_EQ(program->version, 0x100);
}

TEST_F(BProgramPrsTest, AnUnknownCC64ModeIsNotTakenAndLeavesTheMode)
{
    program->cc64Mode = 1;
    EXPECT_EQ(read({{"cc64Mode", "cc64_mode_sometimes"}, {"pan", "0.5"}}), 1);
    EXPECT_EQ(program->cc64Mode, 1);
    EXPECT_FLOAT_EQ(program->pan, 0.5f);
}

TEST_F(BProgramPrsTest, CreateStdCCAutObjSetsTheSameFlagAsUseStdCC710)
{
    read({{"useStdCC_7_10", "yes"}, {"createStdCCAutObj", "true"}});
    EXPECT_FALSE(program->useStdCC_7_10);
    read({{"useStdCC_7_10", "no"}, {"createStdCCAutObj", "yes"}});
    EXPECT_TRUE(program->useStdCC_7_10);
}

TEST_F(BProgramPrsTest, LibraryIdsAreRewrittenAndRecordTheirForm)
{
    struct Row {
        const char* name;
        TagListBuilder::Pairs tags;
        std::uint32_t libraryID;
        std::uint32_t secondID;
    };
    const Row rows[] = {
        {"four digits", {{"libraryID", "1234"}}, 0x1234, 0},
        {"five digits", {{"libraryID", "12345"}}, 0xC345, 0},
        {"none", {{"volume", "1"}}, 0, 0},
        {"flag 16 after the id", {{"libraryID", "7"}, {"loadingFlags", "16"}}, 0, 0x70000},
        {"flag 16 before the id", {{"loadingFlags", "16"}, {"libraryID", "7"}}, 0, 0x70000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        program->ResetParameters();
        read(row.tags);
        EXPECT_EQ(program->libraryID, row.libraryID);
        EXPECT_EQ(program->secondLibraryID, row.secondID);
        EXPECT_NE(program->loadingFlags & 0x20u, 0u);
    }
}

TEST_F(BProgramPrsTest, TuneIsARatioBeforeVersion070AndOctavesFromIt)
{
    struct Row {
        const char* name;
        TagListBuilder::Pairs tags;
        float tune;
    };
    const Row rows[] = {
        {"old version", {{"tune", "0.5"}, {"version", "0.6f"}}, 0.5f},
        {"new version", {{"version", "1.0"}, {"tune", "0.5"}}, std::sqrt(2.0f)},
        {"new version without tune", {{"version", "1.0"}}, 1.0f},
        {"old version without tune stays neutral", {{"version", "0.6f"}}, 1.0f},
        {"second of two versions", {{"tune", "0.5"}, {"version", "0.6f"}, {"version", "1.0"}}, std::sqrt(2.0f)},
        {"unparsable version keeps the old", {{"tune", "0.5"}, {"version", "0.6f"}, {"version", "x"}}, 0.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        program->ResetParameters();
        program->version = 0x60;
        read(row.tags);
        EXPECT_NEAR(program->tune, row.tune, 1e-5f);
    }
}

TEST_F(BProgramPrsTest, BothVersionTagsCount)
{
    EXPECT_EQ(read({{"version", "0.6f"}, {"version", "1.1"}}), 2);
    EXPECT_EQ(program->version, 0x101);
}

TEST_F(BProgramPrsTest, HeldValuesFallBackWhenTheirTagIsAbsent)
{
    program->cc7MaxVolume = 12;
    program->instrumentURL = "http://old";
    read({{"cc7MaxVolume", "6"}});
    EXPECT_EQ(program->cc7MaxVolume, 6);
    read({{"volume", "0.5"}});
    EXPECT_EQ(program->cc7MaxVolume, 0);
    EXPECT_EQ(program->instrumentURL, "");
}

TEST_F(BProgramPrsTest, ARelativeWallpaperResolvesAgainstTheInstrumentFolder)
{
    instrumentFile = pathOf("/data/instruments/piano.oti");
    const BString stored = pathOf("../pictures/wall.png").ToNewStylePath();
    read({{"wallpaperFile", stored.c_str()}});
    EXPECT_EQ(posixText(program->uiInfo.wallpaperFile), "/data/pictures/wall.png");

    read({{"volume", "1"}});
    EXPECT_TRUE(program->uiInfo.wallpaperFile.IsEmpty());
}

TEST_F(BProgramPrsTest, NoListChangesNothing)
{
    program->volume = 0.3f;
    EXPECT_EQ(program->PrsSetValues(nullptr, instrumentFile), 0);
    EXPECT_FLOAT_EQ(program->volume, 0.3f);
    EXPECT_EQ(program->loadingFlags, 0u);
}

} // namespace
