// Sound information records: the working and the flat record's setters, the flat record's stream
// form (written field by field, read back, damaged data refused with its result), the
// "sound-info-" properties, the writer-version stamps and the sound information item.

#include "SoundTestSupport.h"

#include "OVSound/Lib.h"
#include "OVSound/Properties.h"
#include "OVSound/Repository.h"
#include "RepositoryTestSupport.h"
#include "OVSound/SoundInfo.h"
#include "OVSound/SoundInfo2.h"
#include "OVSound/SoundInfoItem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace soundtest;
using OV::SOUND::Properties;
using OV::SOUND::ReadContext;
using OV::SOUND::SoundInfo;
using OV::SOUND::SoundInfo2;
using OV::SOUND::SoundInfoItem;
using OV::SOUND::WriteContext;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Byte images of the flat record; texts are ASCII here, one UTF-16 unit per character.
struct Flat : Image {
    // Writes the number of units, then two bytes per character, low byte first. "Pad" becomes 3 as
    // a 32-bit number and 50 00 61 00 64 00, ten bytes in all.
    Flat& ws(const std::string& text)
    {
        u32(static_cast<std::uint32_t>(text.size()));
        for (const char c : text) {
            b.push_back(static_cast<std::uint8_t>(c));
            // The high byte of the UTF-16 unit, which is 0 for ASCII; other characters would give
            // a wrong image here.
            b.push_back(0);
        }
        return *this;
    }
    // Appends a 32-bit number and returns Flat, so a chain can go on with ws.
    Flat& w(std::uint32_t v)
    {
        u32(v);
        return *this;
    }
    // Fields 1 to 15 with the given format version and device type.
    Flat& head(std::uint32_t format = 2, std::int32_t deviceType = 0)
    {
        // Format version, record version 1.0, then name, author, vendor, comment and icon. These
        // values must match Filled().
        w(format).w(1).w(0).ws("Pad").ws("Ann").ws("Orvane").ws("warm").ws("pad.png");
        // Inputs, outputs, tempo, processor use, memory use, load time and device type, in that
        // order.
        return w(2).w(4).w(1200).w(7).w(8).w(9).w(static_cast<std::uint32_t>(deviceType));
    }
};

// Returns the record's stream form. The bytes are cut at the position reached by writing, not at
// the size of the storage.
Bytes WrittenFlat(const SoundInfo& info)
{
    OV::GP::MemoryStream out;
    out.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256));
    WriteContext context;
    // A non-fatal check, because the fatal ASSERT forms cannot be used in a function that returns
    // a value.
    EXPECT_EQ(info.write(out, context), ResultType::eOK);
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

// Takes the bytes by value, so a temporary can be passed and the buffer outlives the storage and
// stream that read from it. The position is reported on failure as well, if asked for.
ResultType ReadFlat(SoundInfo& info, Bytes bytes, std::int64_t* end = nullptr)
{
    OV::GP::MemoryStorage storage;
    storage.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size());
    OV::GP::Stream stream(&storage);
    ReadContext context;
    const ResultType r = info.read(stream, context);
    if (end != nullptr)
        *end = storage.getPos64();
    return r;
}

// Has to stay in step with FilledImage(), which spells out the same values as bytes, and with the
// offsets in the damage test.
SoundInfo Filled()
{
    SoundInfo info;
    info.m_strName = "Pad";
    info.m_strAuthor = "Ann";
    info.m_strVendor = "Orvane";
    info.m_strComment = "warm";
    info.m_strIcon = "pad.png";
    info.m_uNumInputs = 2;
    info.m_uNumOutputs = 4;
    info.m_uTempo = 1200;
    info.m_uCpuUsage = 7;
    info.m_uMemUsage = 8;
    info.m_uLoadTime = 9;
    // The first bank entry must be set before the second, which is refused while the first is
    // missing.
    info.setBank(SoundInfo::eBankEntryFirst, "Tessora");
    info.setBank(SoundInfo::eBankEntrySecond, "Keys");
    info.setAttribute("Bass");
    // Also adds "Dark" to the attributes, so the record has two attributes but one user set.
    info.setAttributeUserSet("Dark", "Mine");
    info.m_mapProperties = {{"a", "1"}, {"b", "2"}};
    return info;
}

// The image WrittenFlat(Filled()) must give.
Bytes FilledImage()
{
    Flat f;
    // One bank chain with two entries.
    f.head().w(1).w(2).ws("Tessora").ws("Keys");
    // Attributes come out in the sorted order of their set, "Bass" before "Dark".
    f.w(2).ws("Bass").ws("Dark");
    // A user set is stored as the attribute's text followed by the set's name.
    f.w(1).ws("Dark").ws("Mine");
    f.w(2).ws("a").ws("1").ws("b").ws("2");
    return f.b;
}

Pairs PairsOf(const Properties& properties)
{
    return properties.pairs();
}

TEST(SoundInfo2Record, DeviceTypeFollowsTheLowestFlag)
{
    // The lowest of the flags 1, 2, 4 and 8 gives types 1 to 4. So 12, which is 8 + 4, gives 3,
    // and 0x18, which is 16 + 8, gives 4. 16 alone matches none of them and gives 0.
    const struct {
        std::uint32_t flags;
        std::int32_t deviceType;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 3}, {8, 4}, {5, 1}, {6, 2}, {12, 3}, {16, 0}, {0x18, 4}};
    for (const auto& c : cases) {
        SoundInfo2 info;
        info.setDeviceTypeFlags(c.flags);
        EXPECT_EQ(info.m_eDeviceType, c.deviceType) << c.flags;
        // Flags without a device type, such as 16, are kept and not masked away.
        EXPECT_EQ(info.m_uDeviceTypeFlags, c.flags);
    }
    EXPECT_STREQ(SoundInfo2::getDeviceTypeFlagName(4), "One-shot");
    // 3 combines two flags and has no name of its own; callers must expect a null pointer.
    EXPECT_EQ(SoundInfo2::getDeviceTypeFlagName(3), nullptr);
}

TEST(SoundInfo2Record, ResetRestoresEveryDefault)
{
    // Fields of different kinds are moved off their defaults first, so that a member reset()
    // forgets would show.
    SoundInfo2 info;
    info.m_strName = "x";
    info.setBankPathEntry(0, "y");
    info.addCategoryChildForSubType("t", "s", "c");
    info.m_collModes.insert("m");
    info.addUnknownPropertyEntry("k", "v");
    info.setDeviceTypeFlags(2);
    info.m_fTempo = 3.0f;
    info.m_uVisibility = 5;
    info.m_verLastWritten = {1, 2, 3};
    info.m_uNumInputs = 1;
    info.m_uMajorVersion = 4;
    info.reset();
    const SoundInfo2 fresh;
    Properties a;
    Properties b;
    info.exportProperties(a);
    fresh.exportProperties(b);
    // The export covers many fields in one comparison with a fresh record. Fields that it does not
    // list under their own names are checked one by one below.
    EXPECT_EQ(PairsOf(a), PairsOf(b));
    EXPECT_TRUE(info.m_mapCategories.empty());
    EXPECT_TRUE(info.m_mapUnknownProperties.empty());
    // Literal values pin the defaults themselves; the comparison with a fresh record would still
    // pass if both changed together.
    EXPECT_EQ(info.m_uNumInputs, 0xFFFFFFFFu);
    EXPECT_EQ(info.m_uMajorVersion, 1u);
    EXPECT_EQ(info.m_verLastWritten.part1, 0u);
}

TEST(SoundInfo2Record, BankPathTakesNoGapsAndAtMostThreeEntries)
{
    using Step = std::pair<std::int32_t, const char*>;
    // The steps of a case run in order on one record. An index may replace an existing entry or
    // add the next one. After "a" alone, index 2 would leave a gap and is refused, and index 3
    // lies past the limit of three.
    const struct {
        std::vector<Step> steps;
        std::vector<std::string> path;
    } cases[] = {
        {{{1, "a"}}, {}},
        {{{0, ""}}, {}},
        {{{-1, "a"}}, {}},
        {{{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}}, {"a", "b", "c"}},
        {{{0, "a"}, {0, "b"}}, {"b"}},
        {{{0, "a"}, {2, "c"}}, {"a"}},
        {{{0, "a"}, {1, "b"}, {1, ""}}, {"a", "b"}},
    };
    for (const auto& c : cases) {
        SoundInfo2 info;
        for (const auto& [index, text] : c.steps)
            info.setBankPathEntry(index, text);
        // Empty text is refused even for an existing entry: setting index 1 to "" leaves "b" and
        // does not shorten the path.
        EXPECT_EQ(info.m_collBankPath, c.path);
    }
}

TEST(SoundInfoRecord, BankGettersDifferOnAMissingEntry)
{
    SoundInfo2 working;
    working.setBankPathEntry(0, "a");
    working.setBankPathEntry(1, "b");
    // A marker text that shows whether a getter touches its output when it finds nothing.
    std::string text = "kept";
    EXPECT_FALSE(working.getBankPathEntry(2, text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(working.getBankPathEntry(-1, text));
    EXPECT_TRUE(working.getBankPathEntry(1, text));
    EXPECT_EQ(text, "b");

    SoundInfo flat;
    text = "kept";
    // With no banks at all, getLastBank reports failure and leaves the text alone, as the working
    // record's getter does.
    EXPECT_FALSE(flat.getLastBank(text));
    EXPECT_EQ(text, "kept");
    // The second entry needs a first one, and an empty text does not count as an entry.
    EXPECT_FALSE(flat.setBank(SoundInfo::eBankEntrySecond, "b"));
    EXPECT_FALSE(flat.setBank(SoundInfo::eBankEntryFirst, ""));
    EXPECT_TRUE(flat.setBank(SoundInfo::eBankEntryFirst, "a"));
    EXPECT_TRUE(flat.setBank(SoundInfo::eBankEntrySecond, "b"));
    // Setting an existing entry replaces it and keeps those after it: "b" is still second at the
    // end.
    EXPECT_TRUE(flat.setBank(SoundInfo::eBankEntryFirst, "A"));
    // Positions past the third and below the first are both refused.
    EXPECT_FALSE(flat.setBank(static_cast<SoundInfo::eBankEntry>(3), "d"));
    EXPECT_FALSE(flat.setBank(static_cast<SoundInfo::eBankEntry>(-1), "d"));
    EXPECT_FALSE(flat.getBank(SoundInfo::eBankEntryThird, text));
    // Here a miss clears the text, unlike the two getters above, so a caller cannot keep a
    // fallback value in it.
    EXPECT_EQ(text, "");
    EXPECT_TRUE(flat.getLastBank(text));
    EXPECT_EQ(text, "b");
    EXPECT_EQ(flat.m_collBanks, (std::vector<std::string>{"A", "b"}));
}

TEST(SoundInfoRecord, UserSetsReportWhetherAnythingChanged)
{
    SoundInfo info;
    // The steps share one record, so the expected results depend on their order. An empty set name
    // removes the user set; for "Bright" it still reports a change, because the attribute itself
    // is new.
    const struct {
        const char* attribute;
        const char* userSet;
        bool changed;
    } steps[] = {
        {"", "Mine", false},    {"Dark", "Mine", true}, {"Dark", "Mine", false}, {"Dark", "Other", true},
        {"Dark", "", true},     {"Dark", "", false},    {"Bright", "", true},    {"Bright", "Mine", true},
    };
    for (const auto& s : steps)
        EXPECT_EQ(info.setAttributeUserSet(s.attribute, s.userSet), s.changed) << s.attribute << "/" << s.userSet;
    // "Dark" lost its user set but stays an attribute: removing the set does not remove the
    // attribute.
    EXPECT_EQ(info.m_collAttributes, (std::set<std::string>{"Bright", "Dark"}));
    EXPECT_EQ(info.m_mapAttributeUserSets, (std::map<std::string, std::string>{{"Bright", "Mine"}}));
    // Reports false for an empty attribute and for one already present, and true when something
    // was added.
    EXPECT_FALSE(info.setAttribute(""));
    EXPECT_FALSE(info.setAttribute("Dark"));
    EXPECT_TRUE(info.setAttribute("Soft"));
}

TEST(SoundInfoStream, WritesTheLayoutFieldByField)
{
    EXPECT_EQ(WrittenFlat(Filled()), FilledImage());
    // An empty record: every text a bare count of 0, one empty bank chain.
    const Bytes empty = Flat().w(2).w(1).w(0).w(0).w(0).w(0).w(0).w(0).w(0xFFFFFFFF).w(0xFFFFFFFF)
                            .w(0).w(0).w(0).w(0).w(0).w(1).w(0).w(0).w(0).w(0).b;
    // Twenty 32-bit numbers, 80 bytes in all. Inputs and outputs that are not set are written as
    // 0xFFFFFFFF, and the bank chain count is 1 even though the chain has no entries.
    EXPECT_EQ(WrittenFlat(SoundInfo()), empty);
}

TEST(SoundInfoStream, ReadsWhatItWrites)
{
    SoundInfo info;
    std::int64_t end = 0;
    const Bytes image = FilledImage();
    ASSERT_EQ(ReadFlat(info, image, &end), ResultType::eOK);
    // The read must stop exactly at the end of the record, since in an item other data follows it.
    EXPECT_EQ(end, static_cast<std::int64_t>(image.size()));
    // Writing the record again compares the fields through the image already checked against the
    // layout.
    EXPECT_EQ(WrittenFlat(info), image);
    EXPECT_EQ(info.m_strIcon, "pad.png");
    EXPECT_EQ(info.m_uTempo, 1200u);
}

TEST(SoundInfoStream, ReadingKeepsTheRulesOfTheRecord)
{
    // The "QZ8" rule applies while the stored device type is 0 and the first bank entry is exactly
    // that text; it then becomes 1. A stored 2 stays, and "QZ8x" has no effect.
    const struct {
        const char* name;
        Bytes image;
        std::function<void(const SoundInfo&)> check;
    } cases[] = {
        {"first bank chain QZ8 makes an instrument", Flat().head(2, 0).w(1).w(1).ws("QZ8").w(0).w(0).w(0).b,
         [](const SoundInfo& i) { EXPECT_EQ(i.m_nDeviceType, 1); }},
        {"QZ8 keeps a device type", Flat().head(2, 2).w(1).w(1).ws("QZ8").w(0).w(0).w(0).b,
         [](const SoundInfo& i) { EXPECT_EQ(i.m_nDeviceType, 2); }},
        {"QZ8 must match whole", Flat().head(2, 0).w(1).w(1).ws("QZ8x").w(0).w(0).w(0).b,
         [](const SoundInfo& i) { EXPECT_EQ(i.m_nDeviceType, 0); }},
        {"five bank entries keep three",
         Flat().head().w(1).w(5).ws("a").ws("b").ws("c").ws("d").ws("e").w(1).ws("Bass").w(0).w(0).b,
         [](const SoundInfo& i) {
             // "d" and "e" are read and thrown away. The attribute after them arrives intact,
             // which shows that the reader consumed them.
             EXPECT_EQ(i.m_collBanks, (std::vector<std::string>{"a", "b", "c"}));
             EXPECT_EQ(i.m_collAttributes, (std::set<std::string>{"Bass"}));
         }},
        {"a second bank chain is dropped",
         Flat().head().w(2).w(1).ws("a").w(2).ws("x").ws("y").w(0).w(0).w(1).ws("k").ws("v").b,
         [](const SoundInfo& i) {
             // Both entries of the second chain have to be read past, or the property behind them
             // would be read from the wrong place.
             EXPECT_EQ(i.m_collBanks, (std::vector<std::string>{"a"}));
             EXPECT_EQ(i.m_mapProperties, (std::map<std::string, std::string>{{"k", "v"}}));
         }},
        {"no bank chain", Flat().head().w(0).w(0).w(0).w(0).b,
         [](const SoundInfo& i) { EXPECT_TRUE(i.m_collBanks.empty()); }},
        {"empty attributes are dropped", Flat().head().w(0).w(2).ws("").ws("x").w(0).w(0).b,
         [](const SoundInfo& i) { EXPECT_EQ(i.m_collAttributes, (std::set<std::string>{"x"})); }},
        {"a user set entry brings its attribute", Flat().head().w(0).w(0).w(2).ws("a").ws("s").ws("b").ws("").w(0).b,
         [](const SoundInfo& i) {
             // "b" has an empty set name: it becomes an attribute and gets no entry among the user
             // sets.
             EXPECT_EQ(i.m_collAttributes, (std::set<std::string>{"a", "b"}));
             EXPECT_EQ(i.m_mapAttributeUserSets, (std::map<std::string, std::string>{{"a", "s"}}));
         }},
        {"properties: first value wins, empty values and keys are dropped",
         Flat().head().w(0).w(0).w(0).w(4).ws("k").ws("1").ws("k").ws("2").ws("e").ws("").ws("").ws("v").b,
         [](const SoundInfo& i) { EXPECT_EQ(i.m_mapProperties, (std::map<std::string, std::string>{{"k", "1"}})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundInfo info;
        std::int64_t end = 0;
        ASSERT_EQ(ReadFlat(info, c.image, &end), ResultType::eOK);
        // Dropped entries still count as read, so the position must be at the end of the image in
        // each case.
        EXPECT_EQ(end, static_cast<std::int64_t>(c.image.size()));
        c.check(info);
    }
}

TEST(SoundInfoStream, DamagedDataIsRefusedWithItsResultAndLeavesTheRecord)
{
    // Offsets into FilledImage(): the head is 106 bytes (ten numbers, five texts of 3, 3, 6, 4, 7 units).
    const Bytes good = FilledImage();
    // The offsets follow from the layout: chain count at 106, entry count at 110, first bank at
    // 114, attributes at 144, user sets at 172 and properties at 200, in an image of 228 bytes.
    const std::size_t chains = 106;
    const std::size_t entries = chains + 4;
    const std::size_t firstBank = entries + 4;
    // Skips "Tessora" (4 + 14 bytes) and "Keys" (4 + 8 bytes).
    const std::size_t attributes = firstBank + 4 + 14 + 4 + 8;
    const std::size_t userSets = attributes + 4 + 4 + 8 + 4 + 8;
    const std::size_t properties = userSets + 4 + 4 + 8 + 4 + 8;
    // The name's length comes after three numbers. 212 bytes follow it, room for 106 units, so the
    // case one unit beyond the data asks for 107.
    const std::size_t name = 12;
    // Copies the good image and overwrites four bytes with the value, low byte first, so a case
    // damages a single number.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return b;
    };
    const struct {
        const char* what;
        Bytes image;
        // A wrong format version has its own result; sizes that do not fit give eFailed. Some
        // counts are chosen by size: 0x40000000 entries of at least 4 bytes come to 2^32, which is
        // 0 in 32 bits, so a check done in 32-bit arithmetic would let them pass.
        ResultType::Value result;
    } cases[] = {
        {"format version 1", patched(0, 1), ResultType::eWrongVersion},
        {"format version 3", patched(0, 3), ResultType::eWrongVersion},
        {"name length beyond the data", patched(name, 0x7FFFFFFF), ResultType::eFailed},
        {"name length one unit beyond the data",
         patched(name, static_cast<std::uint32_t>((good.size() - name - 4) / 2 + 1)), ResultType::eFailed},
        {"bank chains beyond the data", patched(chains, 0xFFFFFFFF), ResultType::eFailed},
        {"bank entries beyond the data", patched(entries, 0x40000000), ResultType::eFailed},
        {"bank entry length beyond the data", patched(firstBank, 0xFFFFFFFF), ResultType::eFailed},
        {"attributes beyond the data", patched(attributes, 0x10000000), ResultType::eFailed},
        {"user sets beyond the data", patched(userSets, 0xFFFFFFFF), ResultType::eFailed},
        {"properties beyond the data", patched(properties, 0x20000000), ResultType::eFailed},
        {"empty", Bytes(), ResultType::eFailed},
    };
    // Guards the offsets computed by hand: if FilledImage() changes, the test stops here and does
    // not patch the wrong bytes.
    ASSERT_EQ(good[chains], 1u);
    ASSERT_EQ(good[attributes], 2u);
    ASSERT_EQ(good[properties], 2u);
    for (const auto& c : cases) {
        SoundInfo info;
        // Old contents make a partial read visible. The name precedes the counts, so with a
        // damaged property count it has already been read, and it must still not reach the record.
        info.m_strName = "before";
        info.setAttribute("old");
        EXPECT_EQ(ReadFlat(info, c.image), c.result) << c.what;
        EXPECT_EQ(info.m_strName, "before") << c.what;
        EXPECT_EQ(info.m_collAttributes, (std::set<std::string>{"old"})) << c.what;
    }
    // Every cut short of the whole record fails the same way.
    for (std::size_t size = 0; size < good.size(); ++size) {
        SoundInfo info;
        EXPECT_EQ(ReadFlat(info, Bytes(good.begin(), good.begin() + size)), ResultType::eFailed) << size;
        // Compares the written form, so a change to a stored field other than the name would show
        // as well.
        EXPECT_EQ(WrittenFlat(info), WrittenFlat(SoundInfo())) << size;
    }
}

TEST(SoundInfoProperties, ExportListsEveryKeyInOrder)
{
    SoundInfo info = Filled();
    // A number that is not set is exported as a key with an empty value, not left out.
    info.m_uNumInputs = SoundInfo::kNotSet;
    Properties properties;
    info.exportProperties(properties);
    // A user set carries the number of its attribute: "Dark" is attribute 2, so there is an entry
    // for user set 2 and none for 1. Inputs and outputs come after the load time here, while the
    // stream has them before the tempo.
    const Pairs expected = {
        {"sound-info-sound-info-version", "2"},
        {"sound-info-major-version", "1"},
        {"sound-info-minor-version", "0"},
        {"sound-info-sound-name", "Pad"},
        {"sound-info-author", "Ann"},
        {"sound-info-vendor", "Orvane"},
        {"sound-info-comment", "warm"},
        {"sound-info-icon", "pad.png"},
        {"sound-info-tempo", "1200"},
        {"sound-info-cpu-usage", "7"},
        {"sound-info-mem-usage", "8"},
        {"sound-info-load-time", "9"},
        {"sound-info-num-inputs", ""},
        {"sound-info-num-outputs", "4"},
        {"sound-info-bank-path-1-item-1", "Tessora"},
        {"sound-info-bank-path-1-item-2", "Keys"},
        {"sound-info-attribute-1", "Bass"},
        {"sound-info-attribute-2", "Dark"},
        {"sound-info-attribute-user-set-2", "Mine"},
        {"sound-info-property-1-key", "a"},
        {"sound-info-property-1-value", "1"},
        {"sound-info-property-2-key", "b"},
        {"sound-info-property-2-value", "2"},
    };
    // Compared as a list of pairs, so the order counts along with the keys and values.
    EXPECT_EQ(PairsOf(properties), expected);
}

TEST(SoundInfoProperties, ImportMergesIntoTheRecord)
{
    // What one record exports, an empty one imports whole.
    Properties exported;
    Filled().exportProperties(exported);
    SoundInfo copy;
    copy.importProperties(exported);
    // The images match because the export names the fields Filled() sets; the device type has no
    // key in the list above and is 0 in both records.
    EXPECT_EQ(WrittenFlat(copy), FilledImage());

    SoundInfo unset;
    Properties blanks;
    // An empty record exports empty values for the inputs and outputs.
    SoundInfo().exportProperties(blanks);
    unset.m_uNumOutputs = 3;
    unset.importProperties(blanks);
    EXPECT_EQ(unset.m_uNumInputs, SoundInfo::kNotSet);
    EXPECT_EQ(unset.m_uNumOutputs, 3u) << "an empty value leaves the member";

    SoundInfo merged;
    merged.setBank(SoundInfo::eBankEntryFirst, "old");
    merged.m_mapProperties = {{"keep", "1"}, {"gone", "2"}};
    merged.m_uTempo = 5;
    Properties more;
    more.append("sound-info-tempo", "fast");
    more.append("sound-info-cpu-usage", "12");
    more.append("sound-info-bank-path-1-item-1", "a");
    more.append("sound-info-bank-path-1-item-2", "b");
    more.append("sound-info-bank-path-1-item-3", "c");
    more.append("sound-info-bank-path-1-item-4", "d");
    more.append("sound-info-bank-path-1-item-6", "f");
    // Attributes are read by number until one is missing. There is no number 2, so number 3 is not
    // looked at.
    more.append("sound-info-attribute-1", "x");
    more.append("sound-info-attribute-user-set-1", "set");
    more.append("sound-info-attribute-3", "not reached");
    more.append("sound-info-property-1-key", "keep");
    more.append("sound-info-property-1-value", "changed");
    more.append("sound-info-property-2-key", "gone");
    // An empty value for an existing key removes the property.
    more.append("sound-info-property-2-value", "");
    more.append("sound-info-property-3-key", "new");
    more.append("sound-info-property-3-value", "3");
    merged.importProperties(more);
    EXPECT_EQ(merged.m_uTempo, 5u) << "a value that is no number leaves the member";
    EXPECT_EQ(merged.m_uCpuUsage, 12u);
    // Imported entries go behind those already present. Items 1 to 3 are taken; items 4 and 6 are
    // not.
    EXPECT_EQ(merged.m_collBanks, (std::vector<std::string>{"old", "a", "b", "c"}));
    EXPECT_EQ(merged.m_collAttributes, (std::set<std::string>{"x"}));
    EXPECT_EQ(merged.m_mapAttributeUserSets, (std::map<std::string, std::string>{{"x", "set"}}));
    // "keep" retains "1" because an existing value wins over an imported one; "gone" was removed
    // by its empty value and "new" was added.
    EXPECT_EQ(merged.m_mapProperties, (std::map<std::string, std::string>{{"keep", "1"}, {"new", "3"}}));
}

TEST(SoundInfo2Write, StampsTheWriterVersions)
{
    // Takes the record by const reference, yet the stamps below change: writing updates them even
    // on a const record.
    const auto written = [](const SoundInfo2& info) {
        OV::GP::MemoryStream out;
        out.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256));
        WriteContext context;
        EXPECT_EQ(info.write(out, context), ResultType::eOK);
    };
    SoundInfo2 info;
    written(info);
    EXPECT_EQ(ov::commons::toString(info.m_verLastWritten, 3), "1.7.14");
    // From empty versions, both stamps become the writer's own version.
    EXPECT_EQ(ov::commons::toString(info.m_verMaxWritten, 3), "1.7.14");
    EXPECT_FALSE(info.m_verMaxWritten.hasPart4);
    EXPECT_EQ(info.m_verMaxWritten.part4, 0u);

    SoundInfo2 newer;
    // A higher version seen earlier must survive, while the last written version is set to the
    // writer's.
    newer.m_verMaxWritten = {2, 0, 1};
    written(newer);
    EXPECT_EQ(ov::commons::toString(newer.m_verLastWritten, 3), "1.7.14");
    EXPECT_EQ(ov::commons::toString(newer.m_verMaxWritten, 3), "2.0.1");

    SoundInfo2 withBuild;
    // The highest version is replaced only if its first three parts are less than the writer's. A
    // replacement would have reset the fourth part to 0.
    withBuild.m_verMaxWritten = {1, 7, 14, 3};
    written(withBuild);
    EXPECT_EQ(withBuild.m_verMaxWritten.part4, 3u) << "equal first three parts are not less";
}

// Creates the sound information item, and the base item, for the life of the object.
class SoundInfoFactory : public OV::SOUND::ItemFactory {
public:
    // Remembers the current factory before taking its place, so the destructor can put it back.
    // Nested objects must therefore end in reverse order, as locals do.
    SoundInfoFactory() : m_previous(getInstance()) { setInstance(this); }
    ~SoundInfoFactory() override { setInstance(m_previous); }
    Item* createItem(std::uint32_t itemID, std::uint32_t domainID) override
    {
        if (itemID == SoundInfoItem::kItemID && domainID == kOVSD)
            return new SoundInfoItem();
        // Other ids, such as the plain parent item used below, are left to the base factory.
        return ItemFactory::createItem(itemID, domainID);
    }
    Item* createGenericItem(const OV::SOUND::ItemFrameStack&) override { return nullptr; }

private:
    ItemFactory* m_previous;
};

Bytes ItemImage(std::uint32_t baseVersion, std::uint32_t ownVersion, const Bytes& flat)
{
    // The size counts the frame's own 20 bytes (a 64-bit size and three 32-bit numbers), 24 bytes
    // of base frame, the 4-byte data version and the flat record. With an empty flat record of 80
    // bytes that makes 128.
    const auto frame = static_cast<std::uint64_t>(20 + 24 + 4 + flat.size());
    return Image()
        .header(40 + frame + 8)
        .u64(frame).u32(kOVSD).u32(108).u32(1)
        .baseFrame(baseVersion)
        .u32(ownVersion)
        .raw(flat)
        .list(0)
        .b;
}

TEST(SoundInfoItemData, WritesTheFlatRecordInsideItsFrame)
{
    SoundInfoItem item;
    OV::SOUND::ItemUuid uuid;
    // A fixed uuid is needed because the image is compared byte for byte, and ItemImage takes none
    // from the item.
    uuid.data1 = 0x5A5A5A5A;
    uuid.data2 = uuid.data3 = 0x5A5A;
    uuid.data4 = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
    item.setUuid(uuid);
    SoundInfo2& info = item.getSoundInfo();
    info.m_strName = "Pad";
    info.setDeviceTypeFlags(1);
    EXPECT_EQ(item.getItemID(), 108u);
    EXPECT_STREQ(item.getItemName(), "SoundInfoItem");
    // Id and domain are matched together: the item answers to its own id and to the base id 1, but
    // not to 108 in another domain.
    EXPECT_TRUE(item.isDerivedFrom(108, kOVSD));
    EXPECT_TRUE(item.isDerivedFrom(1, kOVSD));
    EXPECT_FALSE(item.isDerivedFrom(108, 0x4F565434));

    const Bytes bytes = Written(item);
    // The flat record as the working record writes it.
    SoundInfo flat;
    // Must come after Written(item): writing stamps the writer versions into info, and a flat
    // record made earlier would lack them.
    flat.convertFrom(info);
    const Bytes expected = ItemImage(1, 1, WrittenFlat(flat));
    EXPECT_EQ(bytes, expected);

    SoundInfoItem back;
    ASSERT_EQ(ReadInto(back, bytes), ResultType::eOK);
    EXPECT_EQ(back.getSoundInfo().m_strName, "Pad");
    EXPECT_EQ(back.getSoundInfo().m_eDeviceType, 1);
    EXPECT_EQ(Written(back), bytes) << "uuid and all";

    SoundInfoItem copy(back);
    // The copy owns a record of its own, so changing one item does not change the other.
    EXPECT_NE(&copy.getSoundInfo(), &back.getSoundInfo());
    EXPECT_EQ(copy.getSoundInfo().m_strName, "Pad");
}

TEST(SoundInfoItemData, RefusedDataLeavesTheRecord)
{
    SoundInfo flat;
    flat.m_strName = "New";
    const Bytes good = WrittenFlat(flat);
    Bytes damaged = good;
    // Sets the two low bytes of the name length, turning 3 into 65535 units, far more than the
    // image holds.
    damaged[12] = 0xFF; // name length
    damaged[13] = 0xFF;
    Bytes oldFormat = good;
    // Turns the flat format version from 2 into 1 and leaves the item's frame as it was.
    oldFormat[0] = 1;
    const struct {
        const char* what;
        Bytes image;
        ResultType::Value result;
    } cases[] = {
        {"base data version 2", ItemImage(2, 1, good), ResultType::eWrongVersion},
        {"own data version 0", ItemImage(1, 0, good), ResultType::eWrongVersion},
        {"flat format 1", ItemImage(1, 1, oldFormat), ResultType::eWrongVersion},
        {"damaged name length", ItemImage(1, 1, damaged), ResultType::eFailed},
    };
    for (const auto& c : cases) {
        SoundInfoItem item;
        item.getSoundInfo().m_strName = "Old";
        // The result of the inner flat record must come out of the item's read unchanged, so a
        // wrong version stays distinguishable from damaged data.
        EXPECT_EQ(ReadInto(item, c.image), c.result) << c.what;
        EXPECT_EQ(item.getSoundInfo().m_strName, "Old") << c.what;
    }
    SoundInfoItem item;
    // The same image without damage is accepted, which ties the refusals above to the one change
    // in each.
    EXPECT_EQ(ReadInto(item, ItemImage(1, 1, good)), ResultType::eOK);
    EXPECT_EQ(item.getSoundInfo().m_strName, "New");
}

TEST(SoundInfoItemData, ExportsNothingUntilItsDataIsRead)
{
    // Has to be in place before the child is appended and stay until reading is done, as both
    // create the item through the factory.
    SoundInfoFactory factory;
    Item parent;
    auto* child = static_cast<SoundInfoItem*>(parent.appendChildItem(SoundInfoItem::kItemID, kOVSD));
    ASSERT_NE(child, nullptr);
    child->getSoundInfo().m_strName = "Pad";
    const Bytes bytes = Written(parent);

    Item deferred;
    ReadContext context;
    // Asks the first read to create the sound information item but put off its data.
    context.setReadSelection(SoundInfoItem::kItemID, kOVSD, ReadContext::eDeferSelected);
    OV::GP::MemoryStorage storage;
    // This buffer, the storage and the stream have to outlive the deferred read below, which goes
    // back to the same stream for the data.
    Bytes data = bytes;
    storage.init(OV::GP::IStorage::eAccessRead, data.data(), data.size());
    OV::GP::Stream stream(&storage);
    ASSERT_EQ(deferred.read(stream, context), ResultType::eOK);
    ASSERT_EQ(deferred.getNumChildItems(), 1u);
    auto* skipped = static_cast<SoundInfoItem*>(deferred.getChildItemAtPos(0));
    ASSERT_TRUE(skipped->isNotLoaded());
    Properties none;
    skipped->exportProperties(none);
    // The record still holds defaults at this point; exporting them would pass them off as the
    // stored values.
    EXPECT_TRUE(none.pairs().empty());

    // Built from what the first read recorded about the postponed data, so it has to come after
    // that read.
    ReadContext later(context.getDeferredReadInfo());
    ASSERT_EQ(deferred.applyDeferredRead(stream, later, ReadContext::kNoDepthLimit), ResultType::eOK);
    // The mark must be cleared, or the export below would still give nothing.
    EXPECT_FALSE(skipped->isNotLoaded());
    Properties full;
    skipped->exportProperties(full);
    std::string name;
    EXPECT_TRUE(full.getValue("sound-info-sound-name", name));
    EXPECT_EQ(name, "Pad");

    // Imported properties reach the record.
    Properties rename;
    rename.append("sound-info-sound-name", "Lead");
    skipped->importProperties(rename);
    EXPECT_EQ(skipped->getSoundInfo().m_strName, "Lead");
}

TEST(SoundInfoItemData, TheLibraryFactoryMakesItAsAChild)
{
    // No test factory is installed here, so the item has to come from the factory the library
    // itself provides.
    OV::SOUND::Repository repository;
    Item* child = repository.getRootItem()->appendChildItem(SoundInfoItem::kItemID, kOVSD);
    ASSERT_NE(child, nullptr);
    // Checked before the static_cast, which does no check of its own: a base item cast this way
    // would be undefined behaviour.
    ASSERT_TRUE(child->isDerivedFrom(SoundInfoItem::kItemID, kOVSD));
    static_cast<SoundInfoItem*>(child)->getSoundInfo().m_strName = "Pad";
    const Bytes bytes = Written(*repository.getRootItem());

    OV::SOUND::Repository loaded;
    // Loading creates the child through the factory too, in a second repository that shares
    // nothing with the first but the bytes.
    ASSERT_EQ(soundtest::LoadBytes(loaded, bytes).getValue(), ResultType::eOK);
    ASSERT_EQ(loaded.getRootItem()->getNumChildItems(), 1u);
    Item* back = loaded.getRootItem()->getChildItemAtPos(0);
    ASSERT_TRUE(back->isDerivedFrom(SoundInfoItem::kItemID, kOVSD));
    EXPECT_EQ(static_cast<SoundInfoItem*>(back)->getSoundInfo().m_strName, "Pad");
}

} // namespace
