// The group playback and routing tags (483..485, 490..494, 499..502) through the dispatchers on the
// small instrument of the dispatcher fixture: raw values in every representation, spreading over
// edited groups, the instrument's insert-bus and MIDI-channel masks, refused outputs and channels,
// the panorama switch, missing objects and audio-thread writes.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"

#include "../BEngineParametersFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>

namespace {

using namespace tessora::test::params;

// The stored field of a tag as an int (flags 0 or 1).
struct TagRow {
    const char* name;
    int tag;
    bool flag;    // travels in the bool member
    int value;    // written (flags: 0 or 1), different from the group's default
    std::function<int(const BGroup&)> field;
};

const TagRow kRows[] = {
    {"reverse", 483, true, 1, [](const BGroup& g) { return int{g.reverse}; }},
    {"output to insert bus 2", 484, false, 1026, [](const BGroup& g) { return g.output; }},
    {"output channel 7", 484, false, 7, [](const BGroup& g) { return g.output; }},
    {"MIDI channel 17", 485, false, 17, [](const BGroup& g) { return int{g.midiChannel}; }},
    {"voice group", 490, false, 12, [](const BGroup& g) { return g.voiceGroup; }},
    {"key tracking", 491, true, 0, [](const BGroup& g) { return int{g.keyTracking}; }},
    {"release trigger", 492, true, 1, [](const BGroup& g) { return int{g.releaseTrigger}; }},
    {"release-trigger counter", 493, false, 25000, [](const BGroup& g) { return g.releaseTriggerCounter; }},
    {"release trigger note mono", 494, true, 0, [](const BGroup& g) { return int{g.releaseTriggerNoteMonophonic}; }},
    {"amplifier split point", 499, false, 3, [](const BGroup& g) { return g.fxSplitPoint; }},
    {"interpolation quality", 500, false, 2, [](const BGroup& g) { return g.interpolationQuality; }},
    {"phase invert", 501, true, 1, [](const BGroup& g) { return int{g.invertPolarity}; }},
    {"panorama invert", 502, true, 1, [](const BGroup& g) { return int{g.swapChannels}; }},
};

BParVal valueOf(const TagRow& row, int v) { return row.flag ? BParVal(v != 0) : BParVal(v); }
int answerOf(const TagRow& row, const BParVal& v) { return row.flag ? int{v.GetB()} : v.GetI(); }

class BEngineParameterRoutingTest : public BEngineParametersTest {
protected:
    int write(int tag, BParVal v, int g, bool thisOnly = true) { return set(0, tag, kNat, v, 0, g, 0, thisOnly); }
};

// A write in any representation stores the raw value, and every representation but the text reads
// it back raw; the text is empty (it used to be the number itself, where callers expect a text).
TEST_F(BEngineParameterRoutingTest, EachTagTravelsRawInEveryRepresentation)
{
    for (const TagRow& row : kRows) {
        for (Rep in : {kNat, kUni, kText}) {
            SCOPED_TRACE(::testing::Message() << row.name << " written in rep " << in);
            program->GetGroup(2)->ResetParameters();
            const int before = row.field(group(2));
            ASSERT_NE(before, row.value);
            ASSERT_EQ(set(0, row.tag, in, valueOf(row, row.value), 0, 2, 0), 0);
            EXPECT_EQ(row.field(group(2)), row.value);
            for (Rep out : {kNat, kUni, kExists})
                EXPECT_EQ(answerOf(row, get(0, row.tag, out, 0, 2, 0)), row.value) << "read in rep " << out;
            EXPECT_EQ(text(get(0, row.tag, kText, 0, 2, 0)), "");
            EXPECT_EQ(row.field(group(1)), before) << "thisObjectOnly writes one group";
        }
    }
}

// A number passed to a flag tag sets the flag by its first byte. The flag used to be read as a bool
// whatever the byte held, which is undefined for bytes other than 0 and 1 (the dispatcher fuzzer's
// write of 483 with a float).
TEST_F(BEngineParameterRoutingTest, FlagsWrittenFromNumbersReadTheirFirstByte)
{
    for (const TagRow& row : kRows) {
        if (!row.flag)
            continue;
        SCOPED_TRACE(row.name);
        ASSERT_EQ(write(row.tag, BParVal(29), 1), 0);
        EXPECT_EQ(row.field(group(1)), 1);
        EXPECT_TRUE(get(0, row.tag, kNat, 0, 1, 0).GetB());
        ASSERT_EQ(write(row.tag, BParVal(0x100), 1), 0);
        EXPECT_EQ(row.field(group(1)), 0);
    }
}

// A spread write reaches every edited group and only those.
TEST_F(BEngineParameterRoutingTest, WritesSpreadOverEditedGroups)
{
    group(0).selectedForEdit = false;
    group(2).selectedForEdit = false;
    for (const TagRow& row : kRows) {
        SCOPED_TRACE(row.name);
        for (int g = 0; g < kNumGroups; ++g)
            group(g).ResetParameters();
        const int before = row.field(group(0));
        ASSERT_EQ(write(row.tag, valueOf(row, row.value), 1, false), 0);
        EXPECT_EQ(row.field(group(0)), before);
        EXPECT_EQ(row.field(group(1)), row.value);
        EXPECT_EQ(row.field(group(2)), before);
        EXPECT_EQ(row.field(group(3)), row.value);
    }
}

TEST_F(BEngineParameterRoutingTest, OutputMaintainsTheInsertBusUseMask)
{
    ASSERT_EQ(write(484, BParVal(1027), 1), 0);
    EXPECT_EQ(program->activeBuses, 1u << 3);
    ASSERT_EQ(write(484, BParVal(1039), 2), 0);
    EXPECT_EQ(program->activeBuses, (1u << 3) | (1u << 15));
    ASSERT_EQ(write(484, BParVal(2), 1), 0);
    EXPECT_EQ(program->activeBuses, 1u << 15) << "bus 3 has no group left";
    ASSERT_EQ(write(484, BParVal(-1), 2), 0);
    EXPECT_EQ(program->activeBuses, 0u);
}

// Bit c - 1 for channel c; every bit while some group listens on all channels (0).
TEST_F(BEngineParameterRoutingTest, MIDIChannelMaintainsTheChannelMask)
{
    ASSERT_EQ(write(485, BParVal(1), 0), 0);
    ASSERT_EQ(write(485, BParVal(64), 1), 0);
    const std::uint64_t explicitChannels = (std::uint64_t{1} << 0) | (std::uint64_t{1} << 63);
    EXPECT_EQ(program->midiChannelMask, explicitChannels);
    ASSERT_EQ(write(485, BParVal(0), 2), 0);
    EXPECT_EQ(program->midiChannelMask, ~std::uint64_t{0});
    ASSERT_EQ(write(485, BParVal(-1), 2), 0);
    EXPECT_EQ(program->midiChannelMask, explicitChannels) << "the omni group followed the instrument again";
    ASSERT_EQ(write(485, BParVal(-1), 0), 0);
    ASSERT_EQ(write(485, BParVal(-1), 1), 0);
    EXPECT_EQ(program->midiChannelMask, 0u);
    // Only the low 16 bits are the channel.
    ASSERT_EQ(write(485, BParVal(0x10000 + 5), 3), 0);
    EXPECT_EQ(group(3).midiChannel, 5);
    EXPECT_EQ(program->midiChannelMask, std::uint64_t{1} << 4);
}

// Outputs and channels that name nothing are not stored (a channel past 64 used to be shifted past
// the 64-bit mask, an insert bus past 15 to alias a lower bus); the masks stay as they were.
TEST_F(BEngineParameterRoutingTest, OutputsAndChannelsPastTheirRangeAreRefused)
{
    ASSERT_EQ(write(484, BParVal(1025), 0), 0);
    ASSERT_EQ(write(485, BParVal(9), 0), 0);
    const std::uint16_t buses = program->activeBuses;
    const std::uint64_t channels = program->midiChannelMask;
    for (int output : {1040, 1041, 1024 + 64, 4096, 128, 1023, -2, INT_MIN, INT_MAX}) {
        EXPECT_EQ(write(484, BParVal(output), 0), 0);
        EXPECT_EQ(group(0).output, 1025) << output;
    }
    for (int channel : {65, 100, 0x7FFF, -2, -32768, 0x10000 + 65}) {
        EXPECT_EQ(write(485, BParVal(channel), 0), 0);
        EXPECT_EQ(group(0).midiChannel, 9) << channel;
    }
    EXPECT_EQ(program->activeBuses, buses);
    EXPECT_EQ(program->midiChannelMask, channels);
    // The edges of the ranges are taken.
    for (int output : {-1, 0, 127, 1024, 1039}) {
        ASSERT_EQ(write(484, BParVal(output), 0), 0);
        EXPECT_EQ(group(0).output, output);
    }
    for (int channel : {-1, 0, 1, 64}) {
        ASSERT_EQ(write(485, BParVal(channel), 0), 0);
        EXPECT_EQ(group(0).midiChannel, channel);
    }
}

// The switch mirrors the pan once per change, not once per write.
TEST_F(BEngineParameterRoutingTest, PanoramaInvertNegatesThePanOncePerChange)
{
    group(1).pan = 0.25f;
    ASSERT_EQ(write(502, BParVal(true), 1), 0);
    ASSERT_EQ(write(502, BParVal(true), 1), 0);
    EXPECT_EQ(group(1).pan, -0.25f);
    EXPECT_TRUE(group(1).swapChannels);
    ASSERT_EQ(write(502, BParVal(false), 1), 0);
    ASSERT_EQ(write(502, BParVal(false), 1), 0);
    EXPECT_EQ(group(1).pan, 0.25f);
    // Phase invert leaves the pan alone.
    ASSERT_EQ(write(501, BParVal(true), 1), 0);
    EXPECT_EQ(group(1).pan, 0.25f);
}

TEST_F(BEngineParameterRoutingTest, AddressesWithoutTheirGroupAnswerNoValue)
{
    struct Row {
        const char* name;
        int prog, group;
        bool exists; // missing objects false; the instrument level has no case for these tags
    };
    const Row rows[] = {
        {"group past the last", 0, kNumGroups, false},
        {"group far out", 0, 1 << 20, false},
        {"no instrument", 1, 0, false},
        {"negative program", -3, 0, false},
        {"past the output channels", BEngine::kFirstOutputChannelProgram + 4000, 0, false},
        {"instrument level", 0, -1, true},
    };
    for (int g = 0; g < kNumGroups; ++g)
        group(g).voiceGroup = 3;
    for (const Row& row : rows)
        for (const TagRow& tag : kRows) {
            SCOPED_TRACE(::testing::Message() << row.name << ", " << tag.name);
            if (tag.tag == 484 && row.group < 0)
                continue; // the instrument's insert-bus output tag
            EXPECT_EQ(get(row.prog, tag.tag, kNat, 0, row.group, 0).GetI(), 0);
            EXPECT_EQ(get(row.prog, tag.tag, kUni, 0, row.group, 0).GetI(), 0);
            EXPECT_EQ(text(get(row.prog, tag.tag, kText, 0, row.group, 0)), "");
            EXPECT_EQ(get(row.prog, tag.tag, kExists, 0, row.group, 0).GetB(), row.exists);
            EXPECT_EQ(set(row.prog, tag.tag, kNat, BParVal(5), 0, row.group, 0, false), 0);
        }
    for (int g = 0; g < kNumGroups; ++g) {
        EXPECT_EQ(group(g).voiceGroup, 3) << g;
        EXPECT_EQ(group(g).output, -1) << g;
        EXPECT_EQ(group(g).midiChannel, -1) << g;
    }
    EXPECT_EQ(program->activeBuses, 0u);
    EXPECT_EQ(program->midiChannelMask, 0u);
}

// Audio-thread writes of every tag, spread over all groups, neither allocate nor block.
TEST_F(BEngineParameterRoutingTest, AudioThreadWritesUnderTheRealtimeGuard)
{
    onAudioThread(*engine, [&] {
        for (const TagRow& row : kRows) {
            engine->IO_SetEnginePar(0, tagOf(row.tag), kUni, valueOf(row, row.value), 0, 1, 0, false, true, true);
            engine->IO_GetEnginePar(0, tagOf(row.tag), kText, 0, 1, 0);
        }
        engine->IO_SetEnginePar(0, tagOf(485), kNat, BParVal(0), 0, 3, 0, true, true, true);
        engine->IO_SetEnginePar(0, tagOf(485), kNat, BParVal(65), 0, 3, 0, true, true, true);
    });

    for (const TagRow& row : kRows) {
        if (row.tag == 484 || row.tag == 485)
            continue; // two rows each, and the last MIDI write went to group 3 alone
        for (int g = 0; g < kNumGroups; ++g)
            EXPECT_EQ(row.field(group(g)), row.value) << row.name << " " << g;
    }
    for (int g = 0; g < kNumGroups; ++g)
        EXPECT_EQ(group(g).output, 7) << g;
    EXPECT_EQ(group(0).midiChannel, 17);
    EXPECT_EQ(group(3).midiChannel, 0);
    EXPECT_EQ(program->midiChannelMask, ~std::uint64_t{0});
    EXPECT_EQ(program->activeBuses, 0u);
}

} // namespace
