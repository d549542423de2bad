// Conversion between the working and the flat sound information record: categories, modes and
// sound types as attributes, special values as escaped properties, vocabularies by device type,
// and undecodable entries kept and written back unchanged.

#include "OVSound/Properties.h"
#include "OVSound/SoundInfo.h"
#include "OVSound/SoundInfo2.h"
#include "OVSound/SoundInfoConversion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using OV::SOUND::SoundInfo;
using OV::SOUND::SoundInfo2;
using OV::SOUND::SoundInfoConversion;
using Texts = std::set<std::string>;
using TextMap = std::map<std::string, std::string>;

// Starts from a default working record, so a field the conversion does not fill shows its default
// in the checks.
SoundInfo2 Converted(const SoundInfo& flat)
{
    SoundInfo2 info;
    flat.convertTo(info);
    return info;
}

// The opposite direction, also from a fresh record. Converted(Flattened(x)) is therefore a round
// trip in which nothing but the flat record carries data across.
SoundInfo Flattened(const SoundInfo2& info)
{
    SoundInfo flat;
    flat.convertFrom(info);
    return flat;
}

// The fields not given here keep the flat record's defaults. Attributes form a set, so the order
// in which a case lists them does not matter.
SoundInfo FlatWith(std::int32_t deviceType, Texts attributes, TextMap properties = {})
{
    SoundInfo flat;
    flat.m_nDeviceType = deviceType;
    flat.m_collAttributes = std::move(attributes);
    flat.m_mapProperties = std::move(properties);
    return flat;
}

// Flattens a category tree, checks the exact attribute set, then converts back. A word the
// selected vocabulary knows is stored bare; other words are stored as a full path, with "\:"
// before each level.
TEST(SoundInfoConversion, CategoryTreesAsAttributes)
{
    using Tree = SoundInfo2::CategoryTree;
    // A tree maps a type to its sub-types, and a sub-type to a set of children; here one type with
    // one sub-type that has no children.
    const Tree pianoTree = {{"Piano/Keys", {{"Grand Piano", {}}}}};
    const struct {
        const char* what;
        std::uint32_t flags;
        Tree tree;
        Texts attributes;
        // Can differ from the input tree: a bare sub-type does not say which type it was under.
        // "Cello" put under "Bass" comes back under "Bowed Strings", where the vocabulary has it,
        // and "Bass" is left empty.
        Tree back;
    } cases[] = {
        {"instrument vocabulary words stay bare", 1, pianoTree, {"Piano/Keys", "Grand Piano"}, pianoTree},
        {"without a vocabulary they are escaped", 0, pianoTree, {"\\:Piano/Keys", "\\:Piano/Keys\\:Grand Piano"},
         pianoTree},
        {"the effect vocabulary does not know them", 2, pianoTree,
         {"\\:Piano/Keys", "\\:Piano/Keys\\:Grand Piano"}, pianoTree},
        {"a sub-type of another type goes to its own type", 1, {{"Bass", {{"Cello", {}}}}}, {"Bass", "Cello"},
         {{"Bass", {}}, {"Bowed Strings", {{"Cello", {}}}}}},
        {"children are always escaped", 1, {{"Bass", {{"Sub Bass", {"deep"}}}}},
         {"Bass", "Sub Bass", "\\:Bass\\:Sub Bass\\:deep"}, {{"Bass", {{"Sub Bass", {"deep"}}}}}},
        {"an unknown sub-type under a vocabulary type", 1, {{"Bass", {{"Mine", {"c"}}}}},
         {"Bass", "\\:Bass\\:Mine", "\\:Bass\\:Mine\\:c"}, {{"Bass", {{"Mine", {"c"}}}}}},
        {"backslashes are doubled", 0, {{"a\\b", {{"c\\", {"\\d"}}}}},
         {"\\:a\\\\b", "\\:a\\\\b\\:c\\\\", "\\:a\\\\b\\:c\\\\\\:\\\\d"}, {{"a\\b", {{"c\\", {"\\d"}}}}}},
        {"effect vocabulary", 2, {{"Reverb", {{"Plates", {}}}}, {"Enhancer", {}}}, {"Reverb", "Plates", "Enhancer"},
         {{"Reverb", {{"Plates", {}}}}, {"Enhancer", {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SoundInfo2 info;
        // The flags choose the vocabulary used for flattening: 1 the instrument words, 2 the
        // effect words, 0 none. They have to be set before Flattened runs.
        info.setDeviceTypeFlags(c.flags);
        info.m_mapCategories = c.tree;
        const SoundInfo flat = Flattened(info);
        EXPECT_EQ(flat.m_collAttributes, c.attributes);
        EXPECT_EQ(Converted(flat).m_mapCategories, c.back);
    }
}

TEST(SoundInfoConversion, ModesAndSoundTypesAsAttributes)
{
    SoundInfo2 info;
    info.setDeviceTypeFlags(1);
    // Three forms of a mode: "Dry" is a vocabulary word and stays bare, mine\x is unknown and gets
    // "\." with its backslash doubled, and the empty mode is stored as the escape alone.
    info.m_collModes = {"Dry", "mine\\x", ""};
    info.m_nSoundType = 7;
    const SoundInfo flat = Flattened(info);
    // The sound type shares the attribute set with the modes: 7 adds the word "TessoraInstrument".
    EXPECT_EQ(flat.m_collAttributes, (Texts{"Dry", "\\.mine\\\\x", "\\.", "TessoraInstrument"}));
    const SoundInfo2 back = Converted(flat);
    EXPECT_EQ(back.m_collModes, info.m_collModes);
    EXPECT_EQ(back.m_nSoundType, 7);

    const struct {
        std::int32_t soundType;
        const char* attribute;
    } kinds[] = {{5, "TessoraMulti"}, {6, "TessoraBank"}, {7, "TessoraInstrument"}, {8, "TessoraGroup"},
                 {9, "TessoraPreset"}};
    for (const auto& k : kinds) {
        SoundInfo2 typed;
        typed.m_nSoundType = k.soundType;
        // With no flags, categories or modes set, the kind word is the one attribute expected.
        EXPECT_EQ(Flattened(typed).m_collAttributes, Texts{k.attribute});
        EXPECT_EQ(Converted(Flattened(typed)).m_nSoundType, k.soundType);
    }
    SoundInfo2 other;
    // 4 has no kind word, so the attribute set stays empty and the number has to travel as a
    // property instead.
    other.m_nSoundType = 4;
    EXPECT_TRUE(Flattened(other).m_collAttributes.empty());
    EXPECT_EQ(Converted(Flattened(other)).m_nSoundType, 4) << "carried by the special property";
}

TEST(SoundInfoConversion, FlatAttributesIntoTheWorkingRecord)
{
    // A case feeds one attribute and names the field it must land in. When the four expectations
    // are all empty, the attribute was understood but has no place and is dropped; text that
    // cannot be decoded goes to the unknown set.
    const struct {
        const char* what;
        std::int32_t deviceType;
        std::string attribute;
        SoundInfo2::CategoryTree tree;
        Texts modes;
        // 0 means no kind was found. "TessoraInstrumentBank" gives 6, the value for Bank, although
        // "Instrument" comes first in the text: the order of the tests decides, not the position
        // of the word. The product word must come first and in its exact case.
        std::int32_t soundType;
        // Raw stored text, not decoded. \\Bass is absent here because it decodes properly to
        // \Bass, which is in no vocabulary, whereas a\:b has an escape where a plain word allows
        // none.
        Texts unknown;
    } cases[] = {
        {"vocabulary type, instrument", 1, "Bass", {{"Bass", {}}}, {}, 0, {}},
        {"vocabulary type, device type 3", 3, "Bass", {{"Bass", {}}}, {}, 0, {}},
        {"no vocabulary: dropped", 0, "Bass", {}, {}, 0, {}},
        {"effect vocabulary: dropped", 2, "Bass", {}, {}, 0, {}},
        {"loop: dropped", 4, "Bass", {}, {}, 0, {}},
        {"vocabulary sub-type", 1, "Cello", {{"Bowed Strings", {{"Cello", {}}}}}, {}, 0, {}},
        {"vocabulary mode", 2, "Stereo", {}, {"Stereo"}, 0, {}},
        {"kind words in fixed order", 0, "TessoraInstrumentBank", {}, {}, 6, {}},
        {"product word alone", 1, "Tessora", {}, {}, 0, {}},
        {"product word in lower case", 1, "tessoraMulti", {}, {}, 0, {}},
        {"kind before the product word", 0, "MultiTessora", {}, {}, 0, {}},
        {"a lone backslash is kept", 1, "\\", {}, {}, 0, {"\\"}},
        {"a backslash and a letter are kept", 1, "\\x", {}, {}, 0, {"\\x"}},
        {"a plain word with a bare escape is kept", 1, "a\\:b", {}, {}, 0, {"a\\:b"}},
        {"an escaped backslash is a plain word", 1, "\\\\Bass", {}, {}, 0, {}},
        {"the mode escape alone", 0, "\\.", {}, {""}, 0, {}},
        {"the category escape alone", 0, "\\:", {{"", {}}}, {}, 0, {}},
        {"a child without its type is dropped", 0, "\\:T\\:S\\:c", {}, {}, 0, {}},
        {"a category with a bad separator is kept", 0, "\\:T\\.S", {}, {}, 0, {"\\:T\\.S"}},
        {"a mode with an escape inside is kept", 0, "\\.a\\:b", {}, {}, 0, {"\\.a\\:b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The flat device type is given without a flags property, so the type number itself serves
        // as the flags that pick the vocabulary: 3 reaches the instrument words as well.
        const SoundInfo2 info = Converted(FlatWith(c.deviceType, {c.attribute}));
        EXPECT_EQ(info.m_mapCategories, c.tree);
        EXPECT_EQ(info.m_collModes, c.modes);
        EXPECT_EQ(info.m_nSoundType, c.soundType);
        EXPECT_EQ(info.m_collUnknownAttributes, c.unknown);
        // What was kept is written back unchanged.
        for (const std::string& kept : c.unknown)
            EXPECT_EQ(Flattened(info).m_collAttributes.count(kept), 1u);
    }
    // Four levels keep three; a child needs its type and sub-type first.
    const SoundInfo2 deep = Converted(FlatWith(0, {"\\:T", "\\:T\\:S", "\\:T\\:S\\:c\\:d"}));
    // The attribute set is sorted, and a shorter path sorts before a longer one that begins with
    // it, so "T" and "T/S" exist by the time the child "c" arrives. The fourth level, "d", is cut
    // off.
    EXPECT_EQ(deep.m_mapCategories, (SoundInfo2::CategoryTree{{"T", {{"S", {"c"}}}}}));
    // An attribute names the sound type over the special property.
    const SoundInfo2 both = Converted(FlatWith(0, {"TessoraGroup"}, {{"\\@soundtype", "9"}}));
    // The word stands for 8 and the property says 9; 8 must win.
    EXPECT_EQ(both.m_nSoundType, 8);
}

// The flags property counts only if the device type derived from it equals the stored one. For
// type 1, "5" is accepted because its lowest flag gives 1, while "4" gives type 3 and is refused.
TEST(SoundInfoConversion, DeviceTypeFlagsMustAgreeWithTheFlatDeviceType)
{
    const struct {
        std::int32_t deviceType;
        const char* property; // null: none
        // The property is read as hexadecimal, so "10" is 16. With no usable property the device
        // type number becomes the flags: type 3 gives flags 3.
        std::uint32_t flags;
        // Worked out again from the resulting flags, so it may differ from the stored type: flags
        // 3 have 1 as their lowest flag and give type 1, and flags 4 give type 3.
        std::int32_t derived;
    } cases[] = {
        {3, "4", 4, 3}, {1, "5", 5, 1}, {1, "4", 1, 1}, {3, nullptr, 3, 1}, {4, nullptr, 4, 3},
        {4, "8", 8, 4}, {0, "10", 16, 0}, {1, "x", 1, 1}, {2, "0x2", 2, 2},
    };
    for (const auto& c : cases) {
        TextMap properties;
        if (c.property != nullptr)
            properties["\\@devicetypeflags"] = c.property;
        const SoundInfo2 info = Converted(FlatWith(c.deviceType, {}, properties));
        EXPECT_EQ(info.m_uDeviceTypeFlags, c.flags) << c.deviceType << " " << (c.property ? c.property : "-");
        EXPECT_EQ(info.m_eDeviceType, c.derived) << c.deviceType << " " << (c.property ? c.property : "-");
        // A refused or unreadable flags property is used up as well. Keeping it as unknown would
        // write the stale value back beside the new one.
        EXPECT_TRUE(info.m_mapUnknownProperties.empty());
    }
    // The loop flag: flat device type 4 with its flags property, and back.
    SoundInfo2 loop;
    // Flag 8 gives device type 4. Without the property, a flat 4 would be read as flags 4 and turn
    // into type 3, so the property is what preserves this flag.
    loop.setDeviceTypeFlags(8);
    const SoundInfo flat = Flattened(loop);
    EXPECT_EQ(flat.m_nDeviceType, 4);
    EXPECT_EQ(flat.m_mapProperties.at("\\@devicetypeflags"), "8");
    const SoundInfo2 back = Converted(flat);
    EXPECT_EQ(back.m_uDeviceTypeFlags, 8u);
    EXPECT_EQ(back.m_eDeviceType, 4);
}

TEST(SoundInfoConversion, SpecialPropertiesAreWrittenAndReadBack)
{
    SoundInfo2 info;
    // 0x21 is flag 1 plus a bit that has no device type of its own. The type becomes 1, and the
    // extra bit survives through the flags property, written as "21".
    info.setDeviceTypeFlags(0x21);
    info.m_nSoundType = -3;
    info.m_fTempo = 120.5f;
    // The integer tempo is in tenths, 120.5 * 10 = 1205. The two have to agree, or the float
    // property is refused on the way back.
    info.m_uTempo = 1205;
    info.m_nColor = 12;
    info.m_uVisibility = 0xFFFFFFFFFFFFFFFFull;
    // The fourth part is not stored: the property holds "1.7.14", and the version reads back with
    // 0 in place of the 9.
    info.m_verLastWritten = {1, 7, 14, 9};
    info.m_verMaxWritten = {2, 0, 0};
    // Backslashes in ordinary keys are doubled when stored, so such a key cannot be taken for a
    // special name, which starts with a single backslash and "@".
    info.m_mapProperties = {{"genre", "ambient"}, {"a\\b", "x"}};
    // Unknown entries hold the key as stored and go out without doubling; escaping them again
    // would change the key on each round trip.
    info.m_mapUnknownProperties = {{"\\@future", "1"}};
    const SoundInfo flat = Flattened(info);
    char tempo[16];
    // The property holds the float's bit pattern in hexadecimal, here 42F10000, so the value comes
    // back exact, with no decimal rounding.
    std::snprintf(tempo, sizeof tempo, "%X", std::bit_cast<std::uint32_t>(120.5f));
    const TextMap expected = {
        {"genre", "ambient"},      {"a\\\\b", "x"},           {"\\@future", "1"},
        {"\\@devicetypeflags", "21"}, {"\\@soundtype", "-3"}, {"\\@tempo", tempo},
        {"\\@color", "12"},        {"\\@visib", "18446744073709551615"},
        {"\\@verl", "1.7.14"},     {"\\@verm", "2.0.0"},
    };
    // The whole map is compared, so a special property too many fails just as a missing one does.
    EXPECT_EQ(flat.m_mapProperties, expected);
    EXPECT_EQ(flat.m_nDeviceType, 1);

    const SoundInfo2 back = Converted(flat);
    EXPECT_EQ(back.m_uDeviceTypeFlags, 0x21u);
    EXPECT_EQ(back.m_nSoundType, -3);
    EXPECT_EQ(back.m_fTempo, 120.5f);
    EXPECT_EQ(back.m_uTempo, 1205u);
    EXPECT_EQ(back.m_nColor, 12);
    EXPECT_EQ(back.m_uVisibility, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(ov::commons::toString(back.m_verLastWritten, 4), "1.7.14.0");
    EXPECT_EQ(ov::commons::toString(back.m_verMaxWritten, 3), "2.0.0");
    EXPECT_EQ(back.m_mapProperties, info.m_mapProperties);
    EXPECT_EQ(back.m_mapUnknownProperties, info.m_mapUnknownProperties);
    // The second flattening starts from the converted record, so repeated round trips must not
    // alter keys, escapes or number formats.
    EXPECT_EQ(Flattened(back).m_mapProperties, expected) << "written back unchanged";
}

// A stored key that decodes to nothing (it starts with a NUL) would become an empty key, which is
// never stored: it stays an unknown entry and is written back as it was.
TEST(SoundInfoConversion, AKeyThatDecodesToNothingIsKeptAsStored)
{
    // The explicit length is needed: built from the literal alone, the string would end at the
    // leading NUL and be empty.
    const std::string key("\0tail", 5);
    const SoundInfo flat = FlatWith(0, {}, {{key, "0"}});
    const SoundInfo2 info = Converted(flat);
    EXPECT_EQ(info.m_mapProperties.count(""), 0u);
    EXPECT_EQ(info.m_mapUnknownProperties, (TextMap{{key, "0"}}));
    EXPECT_EQ(Flattened(info).m_mapProperties.count(key), 1u);
    EXPECT_EQ(Flattened(info).m_mapProperties.count(""), 0u);
}

// A special value that cannot be used must leave its field at the default or, for the tempo, at
// the stored integer. The integer texts are read strictly: "7x" is refused as a whole, not read as
// 7.
TEST(SoundInfoConversion, DamagedSpecialValues)
{
    // Formats a float the way the conversion stores it, as the hexadecimal text of its bits.
    const auto tempoBits = [](float f) {
        char text[16];
        std::snprintf(text, sizeof text, "%X", std::bit_cast<std::uint32_t>(f));
        return std::string(text);
    };
    const struct {
        const char* what;
        // The flat integer tempo in tenths, against which the float is checked: ten times the
        // float must lie close to it. A distance of 0.5 is accepted; exactly 0.75 is refused.
        std::uint32_t storedTempo;
        TextMap properties;
        std::function<void(const SoundInfo2&)> check;
    } cases[] = {
        {"no tempo property: the integer tempo", 1205, {},
         [](const SoundInfo2& i) {
             EXPECT_FLOAT_EQ(i.m_fTempo, 120.5f);
             EXPECT_EQ(i.m_uTempo, 1205u);
         }},
        {"a float off by exactly 0.75 loses", 2, {{"\\@tempo", tempoBits(0.125f)}},
         [](const SoundInfo2& i) {
             // 0.125 * 10 = 1.25, which is 0.75 away from 2, so the float is dropped and the tempo
             // becomes 2 / 10.
             EXPECT_FLOAT_EQ(i.m_fTempo, 0.2f);
             EXPECT_EQ(i.m_uTempo, 2u);
         }},
        {"a float off by more loses", 1200, {{"\\@tempo", tempoBits(120.1f)}},
         [](const SoundInfo2& i) {
             // 120.1 * 10 is about 1201, one away from 1200, so the tempo is rebuilt from the
             // integer.
             EXPECT_FLOAT_EQ(i.m_fTempo, 120.0f);
             EXPECT_EQ(i.m_uTempo, 1200u);
         }},
        {"a float off by 0.5 wins, rounded down to even", 1202, {{"\\@tempo", tempoBits(120.25f)}},
         [](const SoundInfo2& i) {
             // 1202.5 lies halfway between two integers and goes to the even one, 1202, which
             // equals the stored value.
             EXPECT_EQ(i.m_fTempo, 120.25f);
             EXPECT_EQ(i.m_uTempo, 1202u);
         }},
        {"a float off by 0.5 wins, rounded up to even", 1207, {{"\\@tempo", tempoBits(120.75f)}},
         [](const SoundInfo2& i) {
             // 1207.5 goes to the even 1208. An accepted float therefore also replaces the integer
             // tempo, which was stored as 1207.
             EXPECT_EQ(i.m_fTempo, 120.75f);
             EXPECT_EQ(i.m_uTempo, 1208u);
         }},
        {"a float that is no number loses", 1200, {{"\\@tempo", "7FC00000"}},
         [](const SoundInfo2& i) { EXPECT_EQ(i.m_uTempo, 1200u); }},
        {"a tempo that is no hexadecimal number", 1200, {{"\\@tempo", "fast"}},
         [](const SoundInfo2& i) { EXPECT_EQ(i.m_uTempo, 1200u); }},
        {"visibility that is no number", 0, {{"\\@visib", "x"}},
         [](const SoundInfo2& i) { EXPECT_EQ(i.m_uVisibility, 0u); }},
        {"negative visibility", 0, {{"\\@visib", "-1"}},
         [](const SoundInfo2& i) { EXPECT_EQ(i.m_uVisibility, 0xFFFFFFFFFFFFFFFFull); }},
        {"sound type that is no number", 0, {{"\\@soundtype", "7x"}},
         [](const SoundInfo2& i) { EXPECT_EQ(i.m_nSoundType, 0); }},
        {"colour out of range", 0, {{"\\@color", "2147483648"}},
         [](const SoundInfo2& i) { EXPECT_EQ(i.m_nColor, 0); }},
        {"colour at the bottom of the range", 0, {{"\\@color", "-2147483648"}},
         [](const SoundInfo2& i) { EXPECT_EQ(i.m_nColor, -2147483647 - 1); }},
        {"version that does not parse", 0, {{"\\@verl", "none"}},
         [](const SoundInfo2& i) { EXPECT_EQ(ov::commons::toString(i.m_verLastWritten, 3), "0.0.0"); }},
        {"unknown special name kept under its key", 0, {{"\\@colour", "3"}},
         [](const SoundInfo2& i) { EXPECT_EQ(i.m_mapUnknownProperties, (TextMap{{"\\@colour", "3"}})); }},
        {"bare escapes kept", 0, {{"\\", "1"}, {"\\x", "2"}, {"a\\b", "3"}},
         [](const SoundInfo2& i) {
             // A lone backslash, a backslash before a letter and a single backslash inside a word
             // are not valid escapes, so the raw keys are kept and no ordinary property is made
             // from them.
             EXPECT_EQ(i.m_mapUnknownProperties, (TextMap{{"\\", "1"}, {"\\x", "2"}, {"a\\b", "3"}}));
             EXPECT_TRUE(i.m_mapProperties.empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SoundInfo flat = FlatWith(0, {}, c.properties);
        flat.m_uTempo = c.storedTempo;
        const SoundInfo2 info = Converted(flat);
        c.check(info);
        // Whatever a case left as unknown must return under the same key with the same value.
        // Cases without unknown entries skip this loop.
        for (const auto& [key, value] : info.m_mapUnknownProperties)
            EXPECT_EQ(Flattened(info).m_mapProperties.at(key), value);
    }
}

// A stored tempo beyond the integers a float holds exactly (only a damaged record has one) moves
// on its first way through the float tempo; what is written then reads back and writes the same.
TEST(SoundInfoConversion, AnOutsizedTempoSettlesAfterOneRoundTrip)
{
    // 16777217 is 2^24 + 1, the first whole number a 32-bit float cannot hold; 0xFFFFFFFF is the
    // largest value the field takes.
    for (const std::uint32_t stored : {16777217u, 0x48646E75u, 0x6E0D224Du, 0xFFFFFFFFu}) {
        SCOPED_TRACE(stored);
        SoundInfo flat;
        flat.m_uTempo = stored;
        // The first pass may change the number, so the second is compared with the first and not
        // with the stored value. The properties are compared too, as they carry the float's bits.
        const SoundInfo once = Flattened(Converted(flat));
        const SoundInfo twice = Flattened(Converted(once));
        EXPECT_EQ(twice.m_uTempo, once.m_uTempo);
        EXPECT_EQ(twice.m_mapProperties, once.m_mapProperties);
    }
}

TEST(SoundInfoConversion, BasicDataBothWays)
{
    SoundInfo2 info;
    info.m_strName = "Pad";
    info.m_strAuthor = "Ann";
    info.m_strVendor = "Orvane";
    info.m_strComment = "warm";
    info.m_strIcon = "pad.png";
    // Entry 0 has to come before entry 1, because the path accepts no gaps.
    info.setBankPathEntry(0, "Tessora");
    info.setBankPathEntry(1, "Keys");
    info.m_uMajorVersion = 2;
    info.m_uMinorVersion = 3;
    // The outputs are left unset on purpose of comparison: the "not set" value must pass through
    // both directions as it is.
    info.m_uNumInputs = 2;
    info.m_uCpuUsage = 7;
    info.m_uMemUsage = 8;
    info.m_uLoadTime = 9;
    // An attribute that does not decode; it must appear in the same set after the round trip.
    info.m_collUnknownAttributes = {"\\?"};
    const SoundInfo flat = Flattened(info);
    EXPECT_EQ(flat.m_uMajorVersion, 2u);
    EXPECT_EQ(flat.m_uMinorVersion, 3u);
    EXPECT_EQ(flat.m_collBanks, info.m_collBankPath);
    EXPECT_EQ(flat.m_uNumOutputs, SoundInfo::kNotSet);
    const SoundInfo2 back = Converted(flat);
    // 2.3 went into the flat record, yet a converted record shows its own default, 1.0.
    EXPECT_EQ(back.m_uMajorVersion, 1u) << "the record version is not taken back";
    EXPECT_EQ(back.m_uMinorVersion, 0u);
    EXPECT_EQ(back.m_strName, "Pad");
    EXPECT_EQ(back.m_strIcon, "pad.png");
    EXPECT_EQ(back.m_collBankPath, info.m_collBankPath);
    EXPECT_EQ(back.m_uNumInputs, 2u);
    EXPECT_EQ(back.m_uNumOutputs, SoundInfo2::kNotSet);
    EXPECT_EQ(back.m_uLoadTime, 9u);
    EXPECT_EQ(back.m_collUnknownAttributes, info.m_collUnknownAttributes);

    // Export and import of a working record go through the flat record's keys.
    OV::SOUND::Properties properties;
    info.exportProperties(properties);
    std::string value;
    // Item numbers in the keys start at 1, so path index 1 is item 2.
    EXPECT_TRUE(properties.getValue("sound-info-bank-path-1-item-2", value));
    EXPECT_EQ(value, "Keys");
    SoundInfo2 imported;
    OV::SOUND::Properties rename;
    rename.append("sound-info-sound-name", "Lead");
    rename.append("sound-info-attribute-1", OV::SOUND::s_strEscapeSeqMode + "Soft"); // an escaped mode
    // The import passes through the conversion, so the escape is decoded and the mode arrives as
    // plain "Soft".
    imported.importProperties(rename);
    EXPECT_EQ(imported.m_strName, "Lead");
    EXPECT_EQ(imported.m_collModes, Texts{"Soft"});
}

TEST(SoundInfoConversion, VocabularyLookups)
{
    // The preset text shows whether a lookup touches its output. A failed lookup must leave it
    // alone, which is why "Reverb" is still there after the three failures below.
    std::string type = "unchanged";
    EXPECT_TRUE(SoundInfoConversion::getTypeForSubType(1, "Grand Piano", type));
    EXPECT_EQ(type, "Piano/Keys");
    // 3 takes in the effect words as well: "Plates" is found with 3 but not with 1.
    EXPECT_TRUE(SoundInfoConversion::getTypeForSubType(3, "Plates", type));
    EXPECT_EQ(type, "Reverb");
    EXPECT_FALSE(SoundInfoConversion::getTypeForSubType(1, "Plates", type));
    EXPECT_FALSE(SoundInfoConversion::getTypeForSubType(4, "Grand Piano", type));
    EXPECT_FALSE(SoundInfoConversion::getTypeForSubType(2, "Type", type));
    EXPECT_EQ(type, "Reverb");
    // Stands after the lookups, which need the shared tables; the checks below read those tables
    // directly and rely on their being built.
    EXPECT_TRUE(SoundInfoConversion::s_bMapInited.load());
    EXPECT_EQ(SoundInfoConversion::s_aTypeLists[1]->size(), 19u);
    EXPECT_EQ(SoundInfoConversion::s_aModeLists[1]->size(), 19u);
    EXPECT_EQ(SoundInfoConversion::s_aTypeLists[2]->size(), 19u);
    EXPECT_EQ(SoundInfoConversion::s_aModeLists[2]->size(), 20u);
    EXPECT_TRUE(SoundInfoConversion::s_aAttributeSetMap[0].empty());
    // A type may have no sub-types: the entry must exist, since at() throws for a missing key, but
    // its set is empty.
    EXPECT_TRUE(SoundInfoConversion::s_aAttributeSetMap[2].at("Vocoder").empty());
    EXPECT_EQ(SoundInfoConversion::s_aSubTypeLists[1]->size(), 160u);
    // "Granular" is a mode of both vocabularies.
    EXPECT_EQ(Converted(FlatWith(2, {"Granular"})).m_collModes, Texts{"Granular"});
}

TEST(SoundInfoConversion, ConcurrentFirstConversionsAgree)
{
    // Each thread converts through the shared tables; the tables are built once.
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector does not reallocate and a thread writes to its
    // own element without a lock.
    std::vector<SoundInfo2::CategoryTree> results(4);
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&results, t] { results[t] = Converted(FlatWith(1, {"Cello"})).m_mapCategories; });
    // Joining comes before the results are read: it makes the threads' writes visible here, and
    // destroying a thread that is still joinable would end the program.
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& tree : results)
        EXPECT_EQ(tree, (SoundInfo2::CategoryTree{{"Bowed Strings", {{"Cello", {}}}}}));
}

} // namespace
