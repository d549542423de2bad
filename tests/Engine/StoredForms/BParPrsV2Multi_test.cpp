/*
 * Checks how script slots and automation bindings take their state from a stored tag list. Each
 * case builds a list, calls PrsSetValues on a fresh or prepared object and compares the returned
 * count and the fields. For slots the focus is on what a list replaces, what it leaves alone and
 * how the password, its digest and the unlock flag move together. For bindings it is on name
 * lookup, on the effect chain derived from group and parameter, and on the range conversion for
 * old versions.
 */
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Parameters/BParScript.h"
#include "Engine/Parameters/BParTag.h"

#include "gp/Hash.h"

#include "TagLists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using tessora::test::TagListBuilder;

// Gives the digest a slot should hold for a password. The hash covers the characters up to the
// closing zero byte and not that byte itself, so a slot that hashed the terminator too would not
// match.
std::vector<std::uint8_t> Md5(const char* text)
{
    return OV::GP::HASH::getHashBinary(text, std::strlen(text), OV::GP::HASH::eMD5);
}

// Building a std::string from a null pointer is undefined, so a BString that returns null is
// turned into an empty text. Checks through this helper therefore cannot tell a null string from
// an empty one.
std::string Text(const BString& s)
{
    return s.c_str() != nullptr ? s.c_str() : "";
}

// ---- script slots -------------------------------------------------------------------------

TEST(ScriptSlotTags, EveryKeyReachesItsFieldInAnyOrder)
{
    TagListBuilder tags;
    BParScript slot;
    // Both flags start opposite to what the read must leave, so the last two checks show that
    // PrsSetValues changed them.
    slot.recompile = false;
    slot.exportPersistentValues = true;
    // Reverse table order, an unknown key and a persistent value between the others.
    const BT2PrsVTagList& list = tags.V2({{"textFileName", "arp_text"},
                                          {"persistent_var_$count", "3"},
                                          {"description", "Arp"},
                                          {"password", "pw"},
                                          {"unknownKey", "1"},
                                          {"bypass", "yes"},
                                          {"touchedButNotApplied", "yes"},
                                          {"sourceEditorOpen", "yes"},
                                          {"sourceText", "on note\nend on"},
                                          {"persistent_var_$name", "two words"},
                                          {"version", "0.5a"}});
    // The list has eleven tags and the unknown key is not counted, which leaves 10. Each
    // persistent value counts as a tag of its own.
    EXPECT_EQ(slot.PrsSetValues(&list), 10);
    EXPECT_EQ(Text(slot.textFileName), "arp_text");
    EXPECT_EQ(Text(slot.description), "Arp");
    EXPECT_EQ(Text(slot.password), "pw");
    // The digest has no key in the list. The read derives it from the password text.
    EXPECT_EQ(slot.passwordHash, Md5("pw"));
    EXPECT_TRUE(slot.bypass);
    EXPECT_TRUE(slot.touchedButNotApplied);
    EXPECT_TRUE(slot.sourceEditorOpen);
    EXPECT_EQ(Text(slot.source), "on note\nend on");
    EXPECT_EQ(slot.version, 0x5A);
    // What follows the prefix "persistent_var_" in the key is joined to the value with one space,
    // so "$count" and "3" become "$count 3". The entries keep the order of the list, and a value
    // may contain spaces itself.
    ASSERT_EQ(slot.persistentVariables.size(), 2u);
    EXPECT_EQ(Text(slot.persistentVariables[0]), "$count 3");
    EXPECT_EQ(Text(slot.persistentVariables[1]), "$name two words");
    EXPECT_TRUE(slot.recompile);
    EXPECT_FALSE(slot.exportPersistentValues) << "the rebuild must use the values just read";
}

// Persistent values, password and text file name belong to the list; the source, the description
// and the flags stay unless the list gives them.
TEST(ScriptSlotTags, ListReplacesPasswordAndPersistentValuesOnly)
{
    // The slot is filled first with something in each group: values the list owns, which must go,
    // and values that must stay.
    TagListBuilder tags;
    BParScript slot;
    slot.source = "old source";
    slot.description = "Old";
    slot.textFileName = "old_file";
    slot.bypass = true;
    slot.sourceEditorOpen = true;
    slot.SetPassword("secret");
    slot.persistentVariables = {BString("$stale 1")};
    const std::int16_t versionBefore = slot.version;

    const BT2PrsVTagList& empty = tags.V2({});
    // A count of 0 does not mean that nothing happened: an empty list still removes the password,
    // its digest, the file name and the persistent values.
    EXPECT_EQ(slot.PrsSetValues(&empty), 0);
    EXPECT_TRUE(slot.persistentVariables.empty());
    EXPECT_EQ(slot.password.Length(), 0);
    EXPECT_TRUE(slot.passwordHash.empty()) << "a list without a password leaves the slot unlocked";
    EXPECT_EQ(slot.textFileName.Length(), 0);
    EXPECT_EQ(Text(slot.source), "old source");
    EXPECT_EQ(Text(slot.description), "Old");
    EXPECT_TRUE(slot.bypass);
    EXPECT_TRUE(slot.sourceEditorOpen);
    EXPECT_EQ(slot.version, versionBefore);
    // The rebuild is requested even for an empty list, because the persistent values have been
    // replaced by none.
    EXPECT_TRUE(slot.recompile);
    EXPECT_FALSE(slot.exportPersistentValues);
}

// The rows that expect 0x60 show the version a new slot starts with. A word instead of a number
// reads as 0 and so keeps it. In the second row "1.2" is passed over because the adjacent "0.0"
// comes last, and that 0 again leaves 0x60. Tags whose value has no effect are still counted.
TEST(ScriptSlotTags, VersionRules)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> tags;
        int count;
        std::int16_t version;
    };
    // Two adjacent tags: only the last value counts, so a last 0 keeps the version from before.
    const Case cases[] = {
        {"two adjacent", {{"version", "1.0"}, {"version", "1.2"}}, 2, 0x102},
        {"last of two gives 0", {{"version", "1.2"}, {"version", "0.0"}}, 2, 0x60},
        {"a word", {{"version", "new"}}, 1, 0x60},
        {"apart, last wins", {{"version", "0.50"}, {"bypass", "no"}, {"version", "0.5a"}}, 3, 0x5A},
    };
    for (const Case& c : cases) {
        TagListBuilder tags;
        BT2PrsVTagList& list = tags.V2(c.tags);
        BParScript slot;
        EXPECT_EQ(slot.PrsSetValues(&list), c.count) << c.name;
        EXPECT_EQ(slot.version, c.version) << c.name;
    }
}

// The unlock flag follows the digest across a read: a new password keeps the slot unlocked only
// when it locks the same way as the digest the slot held, the password the slot already knew
// leaves the flag alone, and so do passwords shorter than two characters.
TEST(ScriptSlotTags, SamePasswordFlag)
{
    // A row describes the lock before the read, the password in the list and the flag expected
    // afterwards. The digest always follows the list, so in the rows with one character or no
    // password the flag stays set although the digest has changed or gone.
    struct Case {
        const char* name;
        const char* passwordBefore; // set with SetPassword; null: none
        bool digestOnly;            // the slot holds only the digest, as after reading a stored slot
        bool flagBefore;
        const char* listPassword; // null: the list gives none
        bool flagAfter;
    };
    const Case cases[] = {
        {"same password as the slot had, flag set", "abc", false, true, "abc", true},
        {"same password as the slot had, flag clear", "abc", false, false, "abc", false},
        {"digest only, matching password", "abc", true, false, "abc", true},
        {"digest only, other password", "abc", true, true, "abd", false},
        {"other password", "abc", false, true, "abd", false},
        {"no lock before", nullptr, false, true, "abc", false},
        {"one character", "abc", true, true, "a", true},
        {"no password in the list", "abc", true, true, nullptr, true},
    };
    for (const Case& c : cases) {
        TagListBuilder tags;
        BParScript slot;
        if (c.passwordBefore != nullptr)
            slot.SetPassword(c.passwordBefore);
        // Removes the password text but not the digest that SetPassword made, so the read can
        // compare only digests. With "abc" the flag then turns from false to true, whereas a slot
        // that still knows the text "abc" keeps its false.
        if (c.digestOnly)
            slot.password.Inject(nullptr);
        slot.samePassword = c.flagBefore;
        // The source text is there so that the list is not empty in the row without a password.
        BT2PrsVTagList& list = tags.V2({{"sourceText", "x"}});
        if (c.listPassword != nullptr)
            list.tags.push_back({"password", c.listPassword});
        slot.PrsSetValues(&list);
        EXPECT_EQ(slot.samePassword, c.flagAfter) << c.name;
        // The slot ends with the digest of the listed password, or with no digest when the list
        // names none, whatever the flag says.
        EXPECT_EQ(slot.passwordHash, c.listPassword != nullptr ? Md5(c.listPassword) : std::vector<std::uint8_t>{})
            << c.name;
    }
}

// ---- automation bindings --------------------------------------------------------------------

TEST(AutomationTags, EveryKeyReachesItsField)
{
    // Program and group are arguments of PrsSetValues and not tags, so the caller decides which
    // program and group the binding belongs to.
    TagListBuilder tags;
    BAutomationObject binding;
    // Out of table order, with an unknown key.
    const BT2PrsVTagList& list = tags.V2({{"rangeTo", "0.75"},
                                          {"rangeFrom", "0.25"},
                                          {"objIdx", "3"},
                                          {"parTag", "insert_effect_on"},
                                          {"adress", "74"},
                                          {"unknownKey", "x"},
                                          {"softTakeOver", "yes"},
                                          {"adressMode", "midi_ctrl"},
                                          {"version", "1.0"}});
    // Nine tags with one unknown key give 8. The key "adress" has to be spelled as it is here,
    // since tags are matched by their text.
    EXPECT_EQ(binding.PrsSetValues(2, 5, &list), 8);
    EXPECT_EQ(binding.programIdx, 2);
    EXPECT_EQ(binding.groupIdx, 5);
    EXPECT_EQ(binding.adressMode, BAutomationObject::addrMidiCtrl);
    EXPECT_TRUE(binding.softTakeOver);
    EXPECT_EQ(binding.adress, 74);
    EXPECT_EQ(binding.parTag, static_cast<BParTag>(20));
    EXPECT_EQ(binding.objIdx, 3);
    EXPECT_FLOAT_EQ(binding.rangeFrom, 0.25f);
    EXPECT_FLOAT_EQ(binding.rangeTo, 0.75f);
    EXPECT_EQ(binding.version, 0x100);
}

// The binding starts at mode 1, so a result of 1 with count 1 means that the name was skipped,
// while "midi_ctrl" also gives 1 but with count 2. The flag after the address mode shows that
// reading goes on past a skipped tag.
TEST(AutomationTags, AddressModeNamesAndUnknownValues)
{
    struct Case {
        const char* value;
        std::int32_t mode;
        int count;
    };
    // A name outside the table is skipped, uncounted, and the mode stays.
    const Case cases[] = {{"unknown", 0, 2}, {"midi_ctrl", 1, 2}, {"host_par", 2, 2}, {"Host_par", 1, 1}, {"", 1, 1}};
    for (const Case& c : cases) {
        TagListBuilder tags;
        BAutomationObject binding;
        binding.adressMode = BAutomationObject::addrMidiCtrl;
        const BT2PrsVTagList& list = tags.V2({{"adressMode", c.value}, {"softTakeOver", "yes"}});
        EXPECT_EQ(binding.PrsSetValues(0, -1, &list), c.count) << c.value;
        EXPECT_EQ(binding.adressMode, c.mode) << c.value;
        EXPECT_TRUE(binding.softTakeOver) << c.value;
    }
}

// Unlike an unknown address mode, an unknown parameter name is counted and does change the field:
// the earlier parTune is replaced by parTagNone, so the binding does not stay attached to its
// previous parameter.
TEST(AutomationTags, UnknownParameterNameGivesNoTag)
{
    TagListBuilder tags;
    BAutomationObject binding;
    binding.parTag = parTune;
    const BT2PrsVTagList& list = tags.V2({{"parTag", "no_such_parameter"}});
    EXPECT_EQ(binding.PrsSetValues(0, -1, &list), 1);
    EXPECT_EQ(binding.parTag, parTagNone);
}

// Tune bindings of 0x6F and before held a range three times as wide.
TEST(AutomationTags, OldTuneRangesNarrow)
{
    // The old range shrinks to a third around the middle 0.5: 0.2 becomes 0.5 + (0.2 - 0.5) / 3 =
    // 0.4, and 0.8 becomes 0.6. The rows "0.6f" and "0.70" sit on either side of the limit, and
    // the last row shows that an old binding of another parameter is not scaled.
    struct Case {
        const char* parTag;
        const char* version;
        float from, to;
    };
    const Case cases[] = {
        {"tune", "0.60", 0.4f, 0.6f},  {"tune", "0.6f", 0.4f, 0.6f},   {"tune", "0.70", 0.2f, 0.8f},
        {"tune", "1.0", 0.2f, 0.8f},   {"insert_effect_on", "0.60", 0.2f, 0.8f},
    };
    for (const Case& c : cases) {
        TagListBuilder tags;
        BAutomationObject binding;
        const BT2PrsVTagList& list =
            tags.V2({{"version", c.version}, {"parTag", c.parTag}, {"rangeFrom", "0.2"}, {"rangeTo", "0.8"}});
        binding.PrsSetValues(0, -1, &list);
        EXPECT_FLOAT_EQ(binding.rangeFrom, c.from) << c.parTag << " " << c.version;
        EXPECT_FLOAT_EQ(binding.rangeTo, c.to) << c.parTag << " " << c.version;
    }
}

TEST(AutomationTags, EffectChainFollowsGroupAndTag)
{
    // With group -1 an insert effect belongs to chain 1. A send effect belongs to chain 0 unless
    // the list says that it sits in the insert chain, and then it moves to 1. From group 0 upwards
    // both kinds use chain 0 and the extra tag changes nothing. A parameter such as tune has no
    // chain and gives -1, even with the tag present.
    struct Case {
        std::int32_t group;
        const char* parTag;
        const char* sendInInsert; // null: no tag
        std::int32_t chain;
    };
    const Case cases[] = {
        {-1, "send_effect_on", "yes", 1}, {-1, "send_effect_on", nullptr, 0}, {-1, "send_effect_on", "no", 0},
        {-1, "insert_effect_on", nullptr, 1}, {-1, "tune", "yes", -1},      {0, "send_effect_on", "yes", 0},
        {3, "insert_effect_on", nullptr, 0},
    };
    for (const Case& c : cases) {
        TagListBuilder tags;
        BAutomationObject binding;
        BT2PrsVTagList& list = tags.V2({{"parTag", c.parTag}});
        // Leaving the tag out must give the same chain as an explicit "no", so null adds nothing
        // to the list.
        if (c.sendInInsert != nullptr)
            list.tags.push_back({"programSendFXIsInInsertChain", c.sendInInsert});
        binding.PrsSetValues(0, c.group, &list);
        EXPECT_EQ(binding.chainIdx, c.chain) << c.group << " " << c.parTag;
    }
}

// Numbers beyond the float range used to reach the range as infinity; they are held at the
// largest float of their sign, and the old tune scale narrows them like any other range.
TEST(AutomationTags, OverflowingRangeSaturates)
{
    // 1e39 still fits a double but not a float, and -1e400 fits neither, so both ways of
    // overflowing are covered. The start of the range ends up above its end, and the read does not
    // swap the two.
    TagListBuilder tags;
    BAutomationObject binding;
    const BT2PrsVTagList& list =
        tags.V2({{"version", "0.60"}, {"parTag", "tune"}, {"rangeFrom", "1e39"}, {"rangeTo", "-1e400"}});
    binding.PrsSetValues(0, -1, &list);
    constexpr float kMax = std::numeric_limits<float>::max();
    // The limit is applied before the scaling, so the result is about a third of the largest float
    // and not the largest float itself.
    EXPECT_FLOAT_EQ(binding.rangeFrom, 0.5f + (kMax - 0.5f) / 3.0f);
    EXPECT_FLOAT_EQ(binding.rangeTo, 0.5f + (-kMax - 0.5f) / 3.0f);
}

} // namespace
