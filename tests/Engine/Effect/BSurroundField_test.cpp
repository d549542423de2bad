/*
 * Checks the static lookups that describe the speaker presets, and the copying of a preset into a
 * BSurroundField object. A handful of listed rows from both ends and the middle of the index range
 * are compared with the lookups, and BEffectSurroundPanner has to report the same channel counts.
 * Every preset is then loaded into a new object to test its positions, and finally one object is
 * loaded repeatedly to see what a rejected or smaller preset leaves behind.
 */
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Effect/BSurroundField.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

TEST(BSurroundField, PresetsNameTheirSpeakersInChannelOrder)
{
    EXPECT_EQ(BSurroundField::GetNumSpeakerPresets(), 42);
    struct Row {
        int preset;
        const char* name;
        int count;
        const char* first;
        const char* last;
    };
    for (const Row& r : {Row{0, "1.1", 2, "C", "LF"}, Row{1, "2.0", 2, "L", "R"}, Row{16, "5.1 cinema", 6, "L", "LF"},
                         Row{35, "10.2 surround th", 12, "L", "LF"}, Row{41, "16.0 theater surround", 16, "L", "C3"}}) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(BSurroundField::GetNameSpeakerPreset(r.preset), r.name);
        EXPECT_EQ(BSurroundField::GetIDSpeakerPreset(r.preset), r.preset);
        EXPECT_EQ(BSurroundField::GetNumSpeakers(r.preset), r.count);
        EXPECT_EQ(BEffectSurroundPanner::ChannelsOfSetup(r.preset), r.count);
        EXPECT_STREQ(BSurroundField::GetNameSpeakerRole(r.preset, 0), r.first);
        EXPECT_STREQ(BSurroundField::GetNameSpeakerRole(r.preset, r.count - 1), r.last);
        // Channels run from 0 to count - 1, and an index on either side gives a null name rather
        // than an empty one.
        EXPECT_EQ(BSurroundField::GetNameSpeakerRole(r.preset, r.count), nullptr);
        EXPECT_EQ(BSurroundField::GetNameSpeakerRole(r.preset, -1), nullptr);
    }
    EXPECT_STREQ(BSurroundField::GetNameSpeakerRole(35, 10), "LF") << "two low-frequency channels at the end";
    // 42 is the first index past the presets 0 to 41. Names are null there, while the channel
    // count is 0.
    EXPECT_EQ(BSurroundField::GetNameSpeakerRole(42, 0), nullptr);
    EXPECT_EQ(BSurroundField::GetNameSpeakerPreset(-1), nullptr);
    EXPECT_EQ(BEffectSurroundPanner::ChannelsOfSetup(42), 0);
    EXPECT_STREQ(BSurroundField::Position::GetRoleDesc(0), "?");
    EXPECT_STREQ(BSurroundField::Position::GetRoleDesc(20), "?");
    EXPECT_STREQ(BSurroundField::Position::GetRoleDesc(19), "C3");
}

TEST(BSurroundField, NoTwoSpeakersButLowFrequencyShareAPosition)
{
    BSurroundField::CheckSpeakerPresets();
    for (int p = 0; p < BSurroundField::kNumPresets; ++p) {
        BSurroundField field;
        field.SetPreset(p);
        ASSERT_EQ(field.numSpeakers, BSurroundField::GetNumSpeakers(p));
        std::set<std::pair<float, float>> seen;
        for (int s = 0; s < field.numSpeakers; ++s) {
            const auto& speaker = field.speakers[s];
            // Low-frequency speakers share the origin, so preset 35 with its two would fail the
            // uniqueness check if they were inserted.
            if (std::string(BSurroundField::Position::GetRoleDesc(speaker.role)) == "LF") {
                EXPECT_EQ(speaker.x, 0.0f);
                EXPECT_EQ(speaker.y, 0.0f);
                continue;
            }
            EXPECT_TRUE(seen.insert({speaker.x, speaker.y}).second) << "preset " << p << " speaker " << s;
        }
    }
}

TEST(BSurroundField, SetPresetCopiesOnlyValidPresets)
{
    BSurroundField field;
    field.SetPreset(41);
    ASSERT_EQ(field.numSpeakers, 16);
    // Slot 15 is the last one preset 41 fills, so a later change to it would show up here.
    const float lastX = field.speakers[15].x;
    field.SetPreset(42);
    field.SetPreset(-1);
    EXPECT_EQ(field.numSpeakers, 16);

    // A smaller preset overwrites only its own speakers.
    field.SetPreset(1);
    EXPECT_EQ(field.numSpeakers, 2);
    EXPECT_FLOAT_EQ(field.speakers[0].x, 0.25f);
    EXPECT_FLOAT_EQ(field.speakers[1].x, 0.75f);
    EXPECT_FLOAT_EQ(field.speakers[15].x, lastX);
}

} // namespace
