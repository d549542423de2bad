#include "Core/BPrsParse.h"
#include "Core/BPrsVTag.h"
#include "Core/BT2PrsVTagList.h"
#include "TagLists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

TEST(BPrsParse, NumbersAreReadLeniently)
{
    EXPECT_EQ(BPrsParse::Int("  -42xyz"), -42);
    EXPECT_EQ(BPrsParse::Int("+7"), 7);
    EXPECT_EQ(BPrsParse::Int("abc"), 0);
    EXPECT_EQ(BPrsParse::Int(""), 0);
    EXPECT_EQ(BPrsParse::Int(nullptr), 0);
    EXPECT_EQ(BPrsParse::Int("1000,1"), 1000);
    EXPECT_EQ(BPrsParse::Int("99999999999"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(BPrsParse::Int("-99999999999"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(BPrsParse::Int64("123456789012"), 123456789012LL);
    EXPECT_EQ(BPrsParse::Int64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(BPrsParse::Int64("99999999999999999999"), std::numeric_limits<std::int64_t>::max());

    EXPECT_DOUBLE_EQ(BPrsParse::Double(" 0.75"), 0.75);
    EXPECT_DOUBLE_EQ(BPrsParse::Double("-1.5e2dB"), -150.0);
    EXPECT_DOUBLE_EQ(BPrsParse::Double(".5"), 0.5);
    EXPECT_DOUBLE_EQ(BPrsParse::Double("nan"), 0.0);
    EXPECT_DOUBLE_EQ(BPrsParse::Double("inf"), 0.0);
    EXPECT_DOUBLE_EQ(BPrsParse::Double("0x10"), 0.0);
    EXPECT_FLOAT_EQ(BPrsParse::Float("0.5"), 0.5f);
}

TEST(BPrsParse, FlagsAndVersions)
{
    EXPECT_TRUE(BPrsParse::Flag("yes"));
    for (const char* no : {"Yes", "yes ", "1", "true", "", "no"})
        EXPECT_FALSE(BPrsParse::Flag(no)) << no;
    EXPECT_FALSE(BPrsParse::Flag(nullptr));

    struct Case {
        const char* text;
        bool ok;
        std::uint16_t value;
    };
    for (const Case& c : std::vector<Case>{{"9.2", true, 0x0902},
                                           {"0.6f", true, 0x006F},
                                           {"1.0", true, 0x0100},
                                           {"3.02", true, 0x0302},
                                           {"0.0", false, 0},
                                           {"abc", false, 0},
                                           {"1", false, 0},
                                           {"1.", false, 0}}) {
        std::uint16_t v = 0xBEEF;
        EXPECT_EQ(BPrsParse::Version(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 0xBEEF) << c.text;
    }
}

TEST(BT2PrsVTagCursor, FindsKnownTagsInAnyOrderAndSkipsUnknownOnes)
{
    tessora::test::TagListBuilder b;
    const BT2PrsVTagList& list = b.V2({{"pan", "0.5"}, {"mystery", "1"}, {"volume", "0.25"}, {"pan", "-1"}});
    float volume = 0, pan = 0;
    BT2PrsVTagCursor c(&list);
    int passes = 0;
    while (c.NextPass()) {
        ++passes;
        if (const char* v = c.Take("volume"))
            volume = BPrsParse::Float(v);
        if (const char* v = c.Take("pan"))
            pan = BPrsParse::Float(v);
    }
    EXPECT_FLOAT_EQ(volume, 0.25f);
    EXPECT_FLOAT_EQ(pan, -1.0f); // later tags override earlier ones
    EXPECT_EQ(c.Consumed(), 3);
    EXPECT_LT(passes, 10);

    BT2PrsVTagCursor none(nullptr);
    EXPECT_FALSE(none.NextPass());
    EXPECT_EQ(none.Take("volume"), nullptr);
}

TEST(BChainedList, KeepsOrderAndOwnsItsTags)
{
    tessora::test::TagListBuilder b;
    BChainedList<BPrsVTag>& list = b.V1({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    EXPECT_EQ(list.Count(), 3u);
    std::string names;
    for (const BPrsVTag& t : list)
        names += t.Name();
    EXPECT_EQ(names, "abc");
    EXPECT_TRUE(list.begin()->Is("a"));

    list.ClearInternal(true);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(list.begin() == list.end());

    BPrsVTag kept("k", "v");
    BChainedList<BPrsVTag> borrowed;
    borrowed.Append(&kept);
    borrowed.ClearInternal(false); // items stay with the caller
    EXPECT_STREQ(kept.Value(), "v");
}
