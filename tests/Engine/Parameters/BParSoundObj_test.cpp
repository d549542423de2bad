/*
 * Pins the texts that an object id turns into: a long and a short name on two levels, and a very
 * short code for effects. Three tests walk tables of ids with the expected texts, null included,
 * and pass both sides through Text so that a null can be compared and printed. The last test does
 * not spell out its codes; it counts how often each code occurs over the effect types and filters
 * and checks shape and uniqueness. Failing ids are printed in hex.
 */
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParSoundObj.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>

namespace {

// Id of an effect. Type 8 is the filter, whose subtype picks the filter model, so Fx(8, 24) is one
// model and Fx(8) is the filter with subtype 0.
constexpr std::int32_t Fx(int type, int subtype = 0) { return BParSoundObj::MakeId(4, type, subtype); }

// Building a std::string from a null pointer is undefined, so null gets a text of its own before
// the comparison.
std::string Text(const char* text) { return text == nullptr ? "(null)" : text; }

struct NameRow {
    std::int32_t id;
    const char* longName; // null: the id names nothing at this level
    const char* shortName;
};

TEST(BParSoundObj, FirstLevelNames)
{
    // Several ids carry a subtype, such as Fx(8, 14) and 0x10201, and still expect the plain name
    // of their kind.
    const NameRow rows[] = {
        {Fx(2), "Compressor", "Compr."},
        {Fx(5), "Dyrn Filter", "Dyrn Flt."},
        {Fx(8, 14), "Filter", "Filter"},
        {Fx(21), "Brennik", "Brenn"},
        {Fx(27, 3), "Trovik G-EQ", "TrvGEQ"},
        {Fx(33), "Transparent Limiter", "TransLim"},
        {Fx(40), "Legacy Reverb", "Rev. L"},
        {Fx(41), "Reverb", "Reverb"},
        {Fx(44), "Legacy Delay", "Delay L."},
        {Fx(46), "Gainer", "Gainer"},
        {0x10100, "LFO", "LFO"},
        {0x10201, "Envelope", "Env."},
        {0x10300, "Step Modulator", "Step"},
        {0x10400, "Envelope Follower", "Env Flw."},
        {0x10500, "Glide", "Glide"},
        {0x20107, "External", "Ext."},
        {0x20200, "Zone Envelope", "ZEnv."},
        // Nothing: empty slot, unused and unknown types, kinds and classes.
        {Fx(0), nullptr, nullptr},
        {Fx(1), nullptr, nullptr},
        {Fx(35), nullptr, nullptr},
        {Fx(36), nullptr, nullptr},
        {Fx(47), nullptr, nullptr},
        {0x10000, nullptr, nullptr},
        {0x10600, nullptr, nullptr},
        {0x20300, nullptr, nullptr},
        {0x30100, nullptr, nullptr},
        {-1, nullptr, nullptr},
    };
    for (const NameRow& row : rows) {
        EXPECT_EQ(Text(BParSoundObj::GetLevel1Description(row.id, false)), Text(row.longName)) << std::hex << row.id;
        EXPECT_EQ(Text(BParSoundObj::GetLevel1Description(row.id, true)), Text(row.shortName)) << std::hex << row.id;
    }
}

TEST(BParSoundObj, SecondLevelNames)
{
    // The same equaliser name is reached in two ways, as type 27 and as filter 91. Type 2 has a
    // name on the first level but none here.
    const NameRow rows[] = {
        {0x10100, "sine", "sine"},
        {0x10101, "rectangle", "rect."},
        {0x10106, "multi digital", "multi D"},
        {0x10107, nullptr, nullptr},
        {0x10201, "flexible", "flex."},
        {0x10202, "DBD", "DBD"},
        {0x10300, nullptr, nullptr}, // the step modulator has no subtype names
        {0x20101, "pitch bend", "pitch."},
        {0x20104, "midi CC", "CC"},
        {0x20105, nullptr, nullptr},
        {0x2010c, "random bipolar", "rnd.bi."},
        {0x2010d, nullptr, nullptr},
        {0x20200, nullptr, nullptr},
        {Fx(27, 9), "Trovik G-EQ", "TrvGEQ"},
        {Fx(8, 91), "Trovik G-EQ", "TrvGEQ"},
        {Fx(8, 2), "Legacy LP1", "LP 1"},
        {Fx(8, 24), "Ladder LP3", "LdrL3"},
        {Fx(8, 29), "Ladder HP4", "LdrH4"},
        {Fx(8, 36), "SV LP1", "SV LP1"},
        {Fx(8, 54), "SV Notch 6", "SV Nt6"},
        {Fx(8, 88), "3-band EQ", "EQ 3"},
        {Fx(8, 5), nullptr, nullptr},
        {Fx(8, 92), nullptr, nullptr},
        {Fx(2), nullptr, nullptr},
    };
    for (const NameRow& row : rows) {
        EXPECT_EQ(Text(BParSoundObj::GetLevel2Description(row.id, false)), Text(row.longName)) << std::hex << row.id;
        EXPECT_EQ(Text(BParSoundObj::GetLevel2Description(row.id, true)), Text(row.shortName)) << std::hex << row.id;
    }
}

TEST(BParSoundObj, VeryShortCodes)
{
    // A name does not imply a code: Fx(5) and filter 91 are named in the tests above but expect
    // null here.
    const struct {
        std::int32_t id;
        const char* code;
    } rows[] = {
        {Fx(2), "cp"},      {Fx(3), "lim"},     {Fx(32), "dsp"},   {Fx(44), "dl"},    {Fx(8, 14), "vA"},
        {Fx(8, 25), "l4"},  {Fx(8, 82), "sf"},  {Fx(5), nullptr},  {Fx(8, 91), nullptr}, {Fx(8, 0), nullptr},
        {Fx(35), nullptr},  {Fx(0), nullptr},   {0x10100, nullptr}, {0x20104, nullptr},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Text(BParSoundObj::GetFXDescriptionVeryShort(row.id)), Text(row.code)) << std::hex << row.id;
}

// Codes that abbreviate a name are two or three lower-case letters and clash with no other code.
TEST(BParSoundObj, OwnCodesAreDistinct)
{
    const int ownTypes[] = {13, 15, 16, 17, 18, 19, 20, 21, 22, 27, 28, 29, 30, 31, 34, 41, 43};
    std::map<std::string, int> others; // code -> how many ids use it
    // typeLast is itself a valid type, hence the <=. Type 8 adds nothing in this loop, since Fx(8,
    // 0) has no code; the filters are counted in the next one.
    for (int type = 0; type <= BParFX::typeLast; ++type)
        if (const char* code = BParSoundObj::GetFXDescriptionVeryShort(Fx(type)))
            ++others[code];
    // Filter 16 is left out of the count, so its code has to show up zero times below.
    for (int filter = 0; filter < 256; ++filter)
        if (const char* code = BParSoundObj::GetFXDescriptionVeryShort(Fx(8, filter)); code != nullptr && filter != 16)
            ++others[code];
    std::string owns[std::size(ownTypes) + 1];
    for (std::size_t i = 0; i < std::size(ownTypes); ++i)
        owns[i] = Text(BParSoundObj::GetFXDescriptionVeryShort(Fx(ownTypes[i])));
    owns[std::size(ownTypes)] = Text(BParSoundObj::GetFXDescriptionVeryShort(Fx(8, 16))); // the Kelm filter
    for (const std::string& code : owns) {
        // A null code arrives as "(null)", six characters long, and fails here.
        ASSERT_TRUE(code.size() == 2 || code.size() == 3) << code;
        // islower is undefined for negative values, which a plain char can hold, hence the cast.
        for (char c : code)
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c))) << code;
        // The codes of ownTypes were counted once by their own type, so 1 means no clash; for
        // filter 16 it is 0. Indexing the map with an unknown code inserts 0.
        EXPECT_EQ(others[code], code == owns[std::size(ownTypes)] ? 0 : 1) << code;
    }
}

} // namespace
