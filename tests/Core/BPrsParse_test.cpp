#include "Core/BPrsParse.h"
#include "Core/BPrsVTag.h"
#include "Core/BT2PrsVTagList.h"
#include "TagLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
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

// Every reader of the older text formats takes its floats here, so no level, time or range can
// be stored as an infinity or NaN: numbers past the float range are held at its ends.
TEST(BPrsParse, FloatsStayFinite)
{
    constexpr float kMax = std::numeric_limits<float>::max();
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"0.25", 0.25f},         {"-3e38", -3e38f},       {"3.4028234e38", kMax}, {"4e38", kMax},
        {"-4e38", -kMax},        {"1e999", kMax},         {"-1e999", -kMax},      {"1e-999", 0.0f},
        {"nan", 0.0f},           {"-inf", 0.0f},          {"1e39dB", kMax},       {"", 0.0f},
    };
    for (const auto& c : cases) {
        const float v = BPrsParse::Float(c.text);
        EXPECT_TRUE(std::isfinite(v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }

    // Values scaled from a read one narrow the same way.
    EXPECT_EQ(BPrsParse::Saturated(2.0 * kMax), kMax);
    EXPECT_EQ(BPrsParse::Saturated(-2.0 * kMax), -kMax);
    EXPECT_EQ(BPrsParse::Saturated(std::numeric_limits<double>::quiet_NaN()), 0.0f);
    EXPECT_EQ(BPrsParse::Saturated(-1.5), -1.5f);
}

// Old linear values: 6 dB per doubling, so 1 is 0 dB and every halving takes 6 dB.
TEST(BPrsParse, LinearValuesToDecibels)
{
    for (const auto& [linear, db] : {std::pair{1.0f, 0.0f}, {2.0f, 6.0f}, {0.25f, -12.0f}, {8.0f, 18.0f}})
        EXPECT_NEAR(BPrsParse::LinearToDb(linear), db, 1e-5f) << linear;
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

// A reader table of the usual shape: an enumerated "mode" between two plain checks.
struct EnumReader {
    std::int32_t mode = -1;
    int after = 0;      // "after" values read
    int samePass = 0;   // tags the checks after "mode" took in the pass that matched it
    int Read(const BT2PrsVTagList& list)
    {
        static constexpr BT2PrsVTagCursor::EnumName kModes[] = {{"slow", 1}, {"fast", 2}};
        BT2PrsVTagCursor c(&list);
        while (c.NextPass()) {
            c.Take("before");
            const bool matched = c.TakeEnum("mode", kModes, mode);
            if (c.Take("after")) {
                ++after;
                samePass += matched ? 1 : 0;
            }
        }
        return c.Consumed();
    }
};

TEST(BT2PrsVTagCursor, EnumeratedChecks)
{
    tessora::test::TagListBuilder b;
    {
        // A match ends the pass at once: "after" is found by the next pass, not this one.
        EnumReader r;
        EXPECT_EQ(r.Read(b.V2({{"mode", "fast"}, {"after", "1"}, {"before", "1"}})), 3);
        EXPECT_EQ(r.mode, 2);
        EXPECT_EQ(r.after, 1);
        EXPECT_EQ(r.samePass, 0);
    }
    {
        // Names are exact; an unknown one is left to the later checks, then skipped uncounted.
        EnumReader r;
        EXPECT_EQ(r.Read(b.V2({{"mode", "Fast"}, {"mode", "slow"}, {"mode", "medium"}, {"after", "1"}})), 2);
        EXPECT_EQ(r.mode, 1);
        EXPECT_EQ(r.after, 1);
    }
    {
        // The last known name wins; a missing value matches no name.
        EnumReader r;
        BT2PrsVTagList& list = b.V2({{"mode", "slow"}, {"mode", "fast"}, {"mode", ""}});
        list.tags[2].value = nullptr;
        EXPECT_EQ(r.Read(list), 2);
        EXPECT_EQ(r.mode, 2);
    }
}

// Readers store codes straight into enumerations and narrow integers.
TEST(BT2PrsVTagCursor, EnumeratedChecksFillFieldsOfOtherTypes)
{
    enum class Shape : std::uint8_t { none = 0, round = 3, square = 200 };
    static constexpr BT2PrsVTagCursor::EnumName kShapes[] = {{"round", 3}, {"square", 200}};
    tessora::test::TagListBuilder b;
    Shape shape = Shape::none;
    std::int16_t narrow = -1;
    BT2PrsVTagCursor c(&b.V2({{"shape", "square"}, {"size", "round"}, {"shape", "oval"}}));
    while (c.NextPass()) {
        c.TakeEnum("shape", kShapes, shape);
        c.TakeEnum("size", kShapes, narrow);
    }
    EXPECT_EQ(shape, Shape::square); // "oval" is no name: the field keeps the last match
    EXPECT_EQ(narrow, 3);
    EXPECT_EQ(c.Consumed(), 2);
}

TEST(BT2PrsVTagCursor, VersionTakesTwoAdjacentTagsAndKeepsTheLast)
{
    struct Case {
        const char* name;
        std::initializer_list<std::pair<const char*, const char*>> tags;
        int count;
        std::uint16_t version;
    };
    const Case cases[] = {
        {"one", {{"version", "1.0"}}, 1, 0x0100},
        {"two adjacent", {{"version", "1.0"}, {"version", "1.2"}}, 2, 0x0102},
        // The second value replaces the first before it is read: a word keeps the old version.
        {"second unreadable", {{"version", "1.0"}, {"version", "new"}}, 2, 0x0042},
        {"word", {{"version", "new"}}, 1, 0x0042},
        {"zero", {{"version", "0.0"}}, 1, 0x0042},
        {"not adjacent", {{"version", "1.0"}, {"x", "1"}, {"version", "0.90"}}, 2, 0x0090},
        {"none", {{"x", "1"}}, 0, 0x0042},
    };
    for (const Case& c : cases) {
        tessora::test::TagListBuilder b;
        std::uint16_t version = 0x0042;
        BT2PrsVTagCursor cur(&b.V2(c.tags));
        while (cur.NextPass())
            cur.TakeVersion(version);
        EXPECT_EQ(cur.Consumed(), c.count) << c.name;
        EXPECT_EQ(version, c.version) << c.name;
    }
}

TEST(BPrsParse, NoteValueCount)
{
    struct Note {
        float raw = 1.0f;
        bool synchronised = false;
        bool legacy = false;
        void SetNoteValueRaw(float v) noexcept { raw = v; }
    };
    const struct {
        const char* text;
        float raw;
        bool synced;
    } cases[] = {{"2.5", 2.5f, true}, {"0", 0.0f, false}, {"1e-9", 1e-9f, false}, {"2e-9", 2e-9f, true}, {"-3", -3.0f, false}, {"x", 0.0f, false}};
    for (const auto& c : cases) {
        Note n;
        BPrsParse::NoteValueCount(c.text, n);
        EXPECT_FLOAT_EQ(n.raw, c.raw) << c.text;
        EXPECT_EQ(n.synchronised, c.synced) << c.text;
        EXPECT_TRUE(n.legacy) << c.text;
    }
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
