// Controller groups and automation parameters: the record layouts of assignments, groups and
// collections, the two items that carry them, their exported properties, and every refused read
// (wrong versions, counts and texts longer than the data, data cut short).

#include "SoundTestSupport.h"

#include "OVSound/AutomationParameters.h"
#include "OVSound/ControllerAssignments.h"
#include "OVSound/ControllerGroupCollection.h"
#include "OVSound/Repository.h"
#include "RepositoryTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <string>

#include "gp/ByteOrder.h"

namespace {

using namespace soundtest;
using OV::SOUND::AutomationParameters;
using OV::SOUND::ControllerAssignment;
using OV::SOUND::ControllerAssignments;
using OV::SOUND::ControllerGroupAssignments;
using OV::SOUND::ControllerGroupCollection;
using OV::SOUND::ParameterDescriptor;
using OV::SOUND::Properties;

// Record images, field by field (ASCII texts as wide strings).
struct Rec : Image {
    // Hides the base's u32 so that a chain stays a Rec and can go on to the helpers below. The
    // qualified call reaches the base version; an unqualified one would call itself without end.
    Rec& u32(std::uint32_t v)
    {
        Image::u32(v);
        return *this;
    }
    // Stores the float's bit pattern through u32, so floats get the same byte order as the
    // integers.
    Rec& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
    // The count in front is in characters, not bytes, and no terminator follows: "Tone" gives a 4
    // and then 8 bytes. The high byte of each character is fixed at 0, so this holds for ASCII
    // only. An empty text is just the count 0.
    Rec& text(const std::string& ascii)
    {
        u32(static_cast<std::uint32_t>(ascii.size()));
        for (char c : ascii)
            b.insert(b.end(), {static_cast<std::uint8_t>(c), 0});
        return *this;
    }
    // Field order in the record: version, name, min, max, client index, host index. Min comes
    // before max here, while the braces that build a ControllerAssignment take max first.
    Rec& assignment(const std::string& name, float min, float max, std::uint32_t client, std::uint32_t host,
                    std::uint32_t version = 1)
    {
        return u32(version).text(name).f32(min).f32(max).u32(client).u32(host);
    }
    // Writes only the group's head; the caller chains the assignments after it. The count is not
    // compared with what follows, which lets the refusal tests claim more assignments than they
    // supply.
    Rec& group(std::uint32_t count, const std::string& name, std::uint32_t version = 1)
    {
        return u32(version).u32(count).text(name);
    }
    // One automation record: version, two texts, then three floats. With both texts empty it is 24
    // bytes long, 4 for the version, 4 for each text count and 12 for the floats.
    Rec& descriptor(const std::string& first, const std::string& second, float a, float b2, float c,
                    std::uint32_t version = 1)
    {
        return u32(version).text(first).text(second).f32(a).f32(b2).f32(c);
    }
    // Drops bytes from the end of what has been written so far. The count must not exceed the
    // current size, because the subtraction is unsigned and would wrap.
    Rec& cut(std::size_t bytes)
    {
        b.resize(b.size() - bytes);
        return *this;
    }
};

// Bytes written by `write` into a growing memory stream.
Bytes WrittenBy(const std::function<void(OV::GP::Stream&)>& write)
{
    OV::GP::MemoryStream out;
    out.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256));
    write(out);
    // The stream position after writing is taken as the length, so the writer has to finish at the
    // end of its output; anything beyond the final position would be left out of the result.
    const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
    return Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
}

// Runs `read` over exactly `bytes`.
bool ReadFrom(Bytes bytes, const std::function<bool(OV::GP::Stream&)>& read)
{
    OV::GP::MemoryStorage storage;
    // The storage gets the exact size, so a reader asking for one byte more meets the end of the
    // data. The by-value parameter and the storage are both declared before the stream and
    // therefore outlive it.
    storage.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size());
    OV::GP::Stream stream(&storage);
    return read(stream);
}

// The sample used throughout: one group with an assignment and one without. The braces give name,
// max, min, client index, host index. appendGroup returns the stored group, so the chained
// appendAssignment fills the group inside the collection and not the temporary.
ControllerGroupCollection TwoGroups()
{
    ControllerGroupCollection groups;
    groups.appendGroup(ControllerGroupAssignments("Tone")).appendAssignment({"Cutoff", 0.75f, 0.25f, 7, 3});
    groups.appendGroup(ControllerGroupAssignments("Empty"));
    return groups;
}

// The collection record of TwoGroups.
Rec TwoGroupsRecord()
{
    Rec r;
    // Collection version 1, two groups, then each group directly followed by its own assignments.
    // The sizes are 8 for the head, 20 for "Tone", 36 for "Cutoff" and 22 for "Empty", 86 bytes in
    // all.
    r.u32(1).u32(2).group(1, "Tone").assignment("Cutoff", 0.25f, 0.75f, 7, 3).group(0, "Empty");
    return r;
}

// Item record of a kind without children: header, the kind's frame around the base frame, the
// data version, the own bytes, an empty child list.
Bytes ItemRecord(std::uint32_t itemID, const Bytes& own, std::uint32_t dataVersion = 1,
                 std::uint32_t baseVersion = 1)
{
    // The frame size counts its own eight bytes: 20 is the u64 and the three u32 written below, 24
    // the base frame, 4 the data version. For the 86 bytes of TwoGroupsRecord it comes to 134.
    const std::uint64_t frame = 20 + 24 + 4 + own.size();
    Rec r;
    // The total adds the 40 header bytes in front and the 8 bytes of the empty child list behind,
    // so the same example is 182 bytes long.
    r.header(40 + frame + 8);
    r.u64(frame).u32(kOVSD).u32(itemID).u32(1);
    r.baseFrame(baseVersion);
    r.u32(dataVersion).raw(own).list(0);
    return r.b;
}

// Shortens a finished record, so the sizes already stored in its header and frame still describe
// the full length. The count must not exceed the size of the record.
Bytes Cut(Bytes bytes, std::size_t count)
{
    bytes.resize(bytes.size() - count);
    return bytes;
}

// Flattens a collection into one string for comparison: each group's name, then its assignment
// names in brackets, separated by commas. An empty collection gives "", a group without
// assignments gives "Empty[]". Ranges and indices do not appear, so tests that care about them
// compare assignments directly.
std::string Names(const ControllerGroupCollection& groups)
{
    std::string out;
    for (std::int32_t g = 0; g < groups.getNumGroups(); ++g) {
        // The group count is signed and the index unsigned, hence the cast. The pointer can be
        // dereferenced unchecked because g stays below the count; getGroup gives null from the
        // count onwards.
        const ControllerGroupAssignments& group = *groups.getGroup(static_cast<std::size_t>(g));
        out += group.getName() + "[";
        for (std::size_t a = 0; a < group.getNumAssignments(); ++a)
            out += (a ? "," : "") + group.getAssignment(a)->name;
        out += "]";
    }
    return out;
}

TEST(ControllerGroups, CollectionRecordLayoutAndRoundTrip)
{
    const ControllerGroupCollection groups = TwoGroups();
    const Bytes bytes = WrittenBy([&](OV::GP::Stream& s) { EXPECT_TRUE(groups.write(s)); });
    // Compared with the hand-built image and not just read back, since a writer and reader that
    // shared the same wrong layout would still agree with each other.
    EXPECT_EQ(bytes, TwoGroupsRecord().b);

    ControllerGroupCollection back;
    ASSERT_TRUE(ReadFrom(bytes, [&](OV::GP::Stream& s) { return back.read(s); }));
    ASSERT_EQ(back.getNumGroups(), 2);
    EXPECT_EQ(Names(back), "Tone[Cutoff]Empty[]");
    // Names covers the names alone; this equality also compares the range and the two indices.
    EXPECT_EQ(*back.getGroup(0)->getAssignment(0), *groups.getGroup(0)->getAssignment(0));
    // One past the last index yields null for groups and assignments alike, so callers can probe
    // without a range check.
    EXPECT_EQ(back.getGroup(2), nullptr);
    EXPECT_EQ(back.getGroup(0)->getAssignment(1), nullptr);

    const ControllerAssignment fresh;
    EXPECT_EQ(fresh.max, 1.0f);
    EXPECT_EQ(fresh.min, 0.0f);
    EXPECT_EQ(fresh.clientIndex, 0u);
    EXPECT_EQ(fresh.hostIndex, 0u);
}

TEST(ControllerGroups, ReadingAppendsAndAssignmentOrResetReplaces)
{
    ControllerGroupCollection groups = TwoGroups();
    // read does not clear first: two groups present plus two read make four. A caller that wants
    // only the stored groups has to reset or use a fresh collection.
    ASSERT_TRUE(ReadFrom(TwoGroupsRecord().b, [&](OV::GP::Stream& s) { return groups.read(s); }));
    EXPECT_EQ(Names(groups), "Tone[Cutoff]Empty[]Tone[Cutoff]Empty[]");

    ControllerGroupAssignments group("Old");
    group.appendAssignment({"A", 1.0f, 0.0f, 0, 0});
    // For a single group the name is replaced while assignments are appended, so "Old" with A
    // becomes "New" with A and B.
    ASSERT_TRUE(ReadFrom(Rec().group(1, "New").assignment("B", 0, 1, 0, 0).b,
                         [&](OV::GP::Stream& s) { return group.read(s); }));
    EXPECT_EQ(group.getName(), "New");
    ASSERT_EQ(group.getNumAssignments(), 2u);
    EXPECT_EQ(group.getAssignment(1)->name, "B");

    ControllerGroupCollection copy;
    copy.appendGroup(ControllerGroupAssignments("Gone"));
    // Assignment, unlike read, discards the existing content: "Gone" does not survive.
    copy = TwoGroups();
    EXPECT_EQ(Names(copy), "Tone[Cutoff]Empty[]");
    // A deep copy: changing the copy leaves the source alone.
    const ControllerGroupCollection source = TwoGroups();
    copy = source;
    copy.getGroup(0)->getAssignment(0)->name = "Changed";
    EXPECT_EQ(source.getGroup(0)->getAssignment(0)->name, "Cutoff");
    // Self-assignment has to keep the content. An operator that cleared its own groups before
    // copying from the source would end up with none here; the same check follows for a single
    // group.
    const ControllerGroupCollection& self = copy;
    copy = self;
    EXPECT_EQ(copy.getNumGroups(), 2);
    ControllerGroupAssignments& first = *copy.getGroup(0);
    first = *copy.getGroup(0);
    EXPECT_EQ(first.getNumAssignments(), 1u);

    copy.reset();
    EXPECT_EQ(copy.getNumGroups(), 0);
    EXPECT_TRUE(copy.empty());
}

TEST(ControllerGroups, OnlyTheExactMarkerMeansAutonaming)
{
    // The marker must match in full, including case and with no trailing space. Only then is the
    // assignment name empty and the exported text "(autonaming)"; any other name, even the empty
    // one, passes through unchanged.
    struct Case {
        const char* name;
        bool autonaming;
        const char* assignmentName;
        const char* exported;
    } cases[] = {
        {"<{[autoname]}>", true, "", "(autonaming)"},
        {"<{[AUTONAME]}>", false, "<{[AUTONAME]}>", "<{[AUTONAME]}>"},
        {"<{[autoname]}> ", false, "<{[autoname]}> ", "<{[autoname]}> "},
        {"Volume", false, "Volume", "Volume"},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        ControllerAssignments item;
        ControllerGroupCollection groups;
        groups.appendGroup(ControllerGroupAssignments("g")).appendAssignment({c.name, 1.0f, 0.0f, 0, 0});
        item.setControllerGroups(groups);
        const ControllerAssignment& assignment = *item.getControllerGroups().getGroup(0)->getAssignment(0);
        EXPECT_EQ(assignment.getUseAutonaming(), c.autonaming) << c.name;
        EXPECT_EQ(assignment.getAssignmentName(), c.assignmentName) << c.name;
        Properties properties;
        item.exportProperties(properties);
        std::string exported;
        // The key is the group index, the assignment index and the field name, with no separator
        // before the field name.
        ASSERT_TRUE(properties.getValue("ctrl-0-0name", exported));
        EXPECT_EQ(exported, c.exported) << c.name;
    }
}

// A failing record keeps what was read before it; counts and text lengths beyond the data are
// refused before anything is sized by them.
TEST(ControllerGroups, RefusedCollectionRecordsKeepWhatWasReadBefore)
{
    // `kept` is what Names gives after the failed read. A group joins the collection only once it
    // is complete, so a bad third assignment loses the whole group "G", whereas a bad second group
    // leaves "A[]". A group count of 0xFFFFFFFF keeps nothing although a valid "A" follows: the
    // count is refused before the first group is read.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* kept;
    } cases[] = {
        {"collection version 2", Rec().u32(2).u32(0).b, ""},
        {"second group version 2",
         Rec().u32(1).u32(2).group(0, "A").group(0, "B", 2).b, "A[]"},
        {"third assignment version 2",
         Rec().u32(1).u32(1).group(3, "G").assignment("x", 0, 1, 0, 0).assignment("y", 0, 1, 0, 0)
             .assignment("z", 0, 1, 0, 0, 2).b,
         ""},
        {"group count beyond the data", Rec().u32(1).u32(0xFFFFFFFF).group(0, "A").b, ""},
        {"second group's name beyond the data", Rec().u32(1).u32(2).group(0, "A").u32(1).u32(0).u32(5).b, "A[]"},
        {"assignment count beyond the data", Rec().u32(1).u32(1).group(0x10000000, "G").b, ""},
        {"group name longer than the data", Rec().u32(1).u32(1).u32(1).u32(0).u32(0x7FFFFFFF).b, ""},
        {"assignment name longer than the data",
         Rec().u32(1).u32(1).group(1, "G").u32(1).u32(0xFFFFFFFF).u32(0).u32(0).u32(0).u32(0).b, ""},
        {"last assignment cut short", Rec().u32(1).u32(1).group(1, "G").assignment("x", 0, 1, 0, 0).cut(1).b, ""},
        {"count cut short", Rec().u32(1).u32(0).cut(2).b, ""},
        {"empty", Bytes{}, ""},
    };
    for (const Case& c : cases) {
        ControllerGroupCollection groups;
        EXPECT_FALSE(ReadFrom(c.bytes, [&](OV::GP::Stream& s) { return groups.read(s); })) << c.what;
        EXPECT_EQ(Names(groups), c.kept) << c.what;
    }

    // The group itself keeps the assignments read before the one that failed.
    ControllerGroupAssignments group;
    EXPECT_FALSE(ReadFrom(Rec().group(3, "G").assignment("x", 0, 1, 0, 0).assignment("y", 0, 1, 0, 0)
                              .assignment("z", 0, 1, 0, 0, 2).b,
                          [&](OV::GP::Stream& s) { return group.read(s); }));
    // The name is in place before the assignments are read, so it survives a failure among them.
    // On its own the group keeps x and y; inside a collection the same data leaves no group at
    // all.
    EXPECT_EQ(group.getName(), "G");
    ASSERT_EQ(group.getNumAssignments(), 2u);
    EXPECT_EQ(group.getAssignment(1)->name, "y");

    // A refused assignment record is left as it was.
    ControllerAssignment assignment{"kept", 0.5f, 0.1f, 4, 5};
    EXPECT_FALSE(ReadFrom(Rec().assignment("new", 0, 1, 0, 0, 2).b,
                          [&](OV::GP::Stream& s) { return assignment.read(s); }));
    EXPECT_EQ(assignment, (ControllerAssignment{"kept", 0.5f, 0.1f, 4, 5}));
}

TEST(ControllerAssignmentsItem, RecordLayoutReadBackAndIdentity)
{
    ControllerAssignments item;
    item.setControllerGroups(TwoGroups());
    ResultType result;
    const Bytes bytes = Written(item, &result);
    EXPECT_EQ(result, ResultType::eOK);
    Bytes expected = ItemRecord(121, TwoGroupsRecord().b);
    // The uuid is bytes 24 to 39 of the header and differs from item to item, so it is taken from
    // the written bytes before the two records are compared.
    std::copy(bytes.begin() + 24, bytes.begin() + 40, expected.begin() + 24); // the uuid
    EXPECT_EQ(bytes, expected);
    // The frame size sits right after the 40-byte header. The 48 is that header plus the 8-byte
    // child list, so for this item 182 - 48 = 134, the value ItemRecord computes.
    EXPECT_EQ(OV::GP::ByteOrder::loadLE64(&bytes[40]), bytes.size() - 48) << "frame size patched";

    ControllerAssignments back;
    EXPECT_EQ(ReadInto(back, bytes), ResultType::eOK);
    EXPECT_EQ(Names(back.getControllerGroups()), "Tone[Cutoff]Empty[]");
    EXPECT_EQ(back.getUuid(), item.getUuid());
    // Reading takes over the stored uuid too, otherwise a second write could not give identical
    // bytes.
    EXPECT_EQ(Written(back), bytes);

    EXPECT_EQ(item.getItemID(), 121u);
    EXPECT_EQ(item.getDomainID(), kOVSD);
    EXPECT_STREQ(item.getItemName(), "ControllerAssignments");
    EXPECT_TRUE(item.isDerivedFrom(121, kOVSD));
    // Id 1 is accepted here and by AutomationParameters as well, so it stands for a kind both
    // derive from. The id and the domain must both match: 121 in another domain is refused below.
    EXPECT_TRUE(item.isDerivedFrom(1, kOVSD));
    EXPECT_FALSE(item.isDerivedFrom(120, kOVSD));
    EXPECT_FALSE(item.isDerivedFrom(121, 0x4F565434));

    // clone hands over a raw pointer that the caller owns. The copy gets a uuid of its own, unlike
    // an item filled by reading.
    std::unique_ptr<Item> copy(item.clone());
    EXPECT_TRUE(copy->isDerivedFrom(121, kOVSD));
    EXPECT_NE(copy->getUuid(), item.getUuid());
    auto& copied = static_cast<ControllerAssignments&>(*copy);
    copied.getControllerGroups().reset();
    EXPECT_EQ(item.getControllerGroups().getNumGroups(), 2) << "the clone holds its own groups";
}

TEST(ControllerAssignmentsItem, ExportsEveryAssignmentInOrder)
{
    ControllerAssignments item;
    Properties none;
    item.exportProperties(none);
    // No groups means no properties at all, not even a count.
    EXPECT_TRUE(none.pairs().empty());

    ControllerGroupCollection groups;
    groups.appendGroup(ControllerGroupAssignments("A")).appendAssignment({"First", 1.0f, 0.0f, 2, 1});
    ControllerGroupAssignments& second = groups.appendGroup(ControllerGroupAssignments("B"));
    second.appendAssignment({"Cutoff", 0.75f, 0.25f, 12, 34});
    // Both calls go through the reference from appendGroup, so they fill group 1 of the
    // collection. Assignment indices restart in each group, which gives the keys ctrl-1-0 and
    // ctrl-1-1.
    second.appendAssignment({"<{[autoname]}>", 1.0f, 0.0f, 5, 6});
    item.setControllerGroups(groups);
    Properties properties;
    item.exportProperties(properties);
    // pairs keeps insertion order, so this also fixes the order of the fields: host index, client
    // index, name, min, max. The first assignment has client 2 and host 1, so a swap of the two
    // would show.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ctrl-0-0host-idx", "1"},   {"ctrl-0-0client-idx", "2"},  {"ctrl-0-0name", "First"},
        {"ctrl-0-0min", "0"},        {"ctrl-0-0max", "1"},         {"ctrl-1-0host-idx", "34"},
        {"ctrl-1-0client-idx", "12"}, {"ctrl-1-0name", "Cutoff"},   {"ctrl-1-0min", "0.25"},
        {"ctrl-1-0max", "0.75"},     {"ctrl-1-1host-idx", "6"},    {"ctrl-1-1client-idx", "5"},
        {"ctrl-1-1name", "(autonaming)"}, {"ctrl-1-1min", "0"},    {"ctrl-1-1max", "1"},
    };
    EXPECT_EQ(properties.pairs(), expected);
    // Importing the exported properties leaves the groups as they were: nothing is appended, and
    // the marker is not overwritten by its exported form "(autonaming)".
    item.importProperties(properties);
    EXPECT_EQ(Names(item.getControllerGroups()), "A[First]B[Cutoff,<{[autoname]}>]");
}

TEST(ControllerItems, RefusedItemDataGivesItsResult)
{
    const Bytes thirdBad = Rec().u32(1).u32(1).group(3, "G").assignment("x", 0, 1, 0, 0)
                               .assignment("y", 0, 1, 0, 0).assignment("z", 0, 1, 0, 0, 2).b;
    const Bytes threeDescriptors = Rec().u32(3).descriptor("a", "b", 1, 2, 3).descriptor("", "", 0, 0, 0)
                                       .descriptor("cc", "dd", -1, 0.5f, 9).b;
    // A wrong version of the item's own data gives eWrongVersion, while one deeper inside, in a
    // collection, assignment or descriptor, gives eFailed. A wrong base version differs by kind:
    // eWrongVersion for controllers, eFailed for automation. The group count 0x40000000 times the
    // 12 bytes of the smallest group is a multiple of 2^32, so a length check in 32 bits would see
    // 0. Cutting 20 bytes removes the child list and 12 bytes of the last group; cutting 12
    // removes the list and the last float.
    struct Case {
        const char* what;
        std::uint32_t itemID;
        Bytes bytes;
        ResultType::Value expected;
    } cases[] = {
        {"controllers: own data version 2", 121, ItemRecord(121, TwoGroupsRecord().b, 2), ResultType::eWrongVersion},
        {"controllers: base data version 2", 121, ItemRecord(121, TwoGroupsRecord().b, 1, 2),
         ResultType::eWrongVersion},
        {"controllers: third assignment version 2", 121, ItemRecord(121, thirdBad), ResultType::eFailed},
        {"controllers: collection version 2", 121, ItemRecord(121, Rec().u32(2).u32(0).b), ResultType::eFailed},
        {"controllers: group count beyond the data", 121, ItemRecord(121, Rec().u32(1).u32(0x40000000).b),
         ResultType::eFailed},
        {"controllers: record cut inside the collection", 121, Cut(ItemRecord(121, TwoGroupsRecord().b), 20),
         ResultType::eFailed},
        {"automation: base data version 2", 120, ItemRecord(120, threeDescriptors, 1, 2), ResultType::eFailed},
        {"automation: own data version 2", 120, ItemRecord(120, threeDescriptors, 2), ResultType::eWrongVersion},
        {"automation: second descriptor version 2", 120,
         ItemRecord(120, Rec().u32(2).descriptor("a", "b", 1, 2, 3).descriptor("c", "d", 1, 2, 3, 2).b),
         ResultType::eFailed},
        {"automation: count beyond the data", 120, ItemRecord(120, Rec().u32(0xFFFFFFFF).b), ResultType::eFailed},
        {"automation: text longer than the data", 120, ItemRecord(120, Rec().u32(1).u32(1).u32(0x7FFFFFFF).b),
         ResultType::eFailed},
        {"automation: record cut inside a descriptor", 120,
         Cut(ItemRecord(120, threeDescriptors), 12),
         ResultType::eFailed},
    };
    for (const Case& c : cases) {
        // The item must be of the kind the record names; every id in the table that is not 121 is
        // 120.
        std::unique_ptr<Item> item;
        if (c.itemID == 121)
            item = std::make_unique<ControllerAssignments>();
        else
            item = std::make_unique<AutomationParameters>();
        EXPECT_EQ(ReadInto(*item, c.bytes).getValue(), c.expected) << c.what;
    }

    // The failing group goes with its assignments; descriptors read before a failing one stay.
    ControllerAssignments item;
    EXPECT_EQ(ReadInto(item, ItemRecord(121, thirdBad)), ResultType::eFailed);
    // The first two assignments were valid, yet the item shows no group, as with a bare collection
    // read.
    EXPECT_EQ(Names(item.getControllerGroups()), "");
    AutomationParameters automation;
    EXPECT_EQ(ReadInto(automation,
                       ItemRecord(120, Rec().u32(2).descriptor("a", "b", 1, 2, 3).descriptor("c", "d", 1, 2, 3, 2).b)),
              ResultType::eFailed);
    // Descriptors are added one by one, so the valid first one is still there after the second is
    // refused. A caller must not take a non-empty list as a sign of success.
    ASSERT_EQ(automation.getDescriptors().size(), 1u);
    EXPECT_EQ(automation.getDescriptors()[0].firstText, "a");
}

TEST(AutomationParametersItem, ThreeDescriptorsWriteAfterTheCountAndReadBack)
{
    AutomationParameters item;
    // The mutable accessor lets the list be set in place. The middle descriptor is empty in every
    // field, which shows that it still takes a full record and is not skipped.
    item.getDescriptors() = {{"a", "b", 1, 2, 3}, {"", "", 0, 0, 0}, {"cc", "dd", -1, 0.5f, 9}};
    ResultType result;
    const Bytes bytes = Written(item, &result);
    EXPECT_EQ(result, ResultType::eOK);
    Bytes expected = ItemRecord(120, Rec().u32(3).descriptor("a", "b", 1, 2, 3).descriptor("", "", 0, 0, 0)
                                         .descriptor("cc", "dd", -1, 0.5f, 9).b);
    std::copy(bytes.begin() + 24, bytes.begin() + 40, expected.begin() + 24); // the uuid
    EXPECT_EQ(bytes, expected);

    AutomationParameters back;
    // An entry placed beforehand shows whether the read clears the list; the read of a
    // ControllerGroupCollection, by contrast, appends.
    back.getDescriptors().push_back({"old", "", 0, 0, 0});
    EXPECT_EQ(ReadInto(back, bytes), ResultType::eOK);
    EXPECT_EQ(back.getDescriptors(), item.getDescriptors()) << "reading replaces the list";
    EXPECT_EQ(Written(back), bytes);

    EXPECT_STREQ(item.getItemName(), "AutomationParameters");
    EXPECT_TRUE(item.isDerivedFrom(120, kOVSD));
    EXPECT_TRUE(item.isDerivedFrom(1, kOVSD));
    EXPECT_FALSE(item.isDerivedFrom(121, kOVSD));
    std::unique_ptr<Item> copy(item.clone());
    EXPECT_EQ(static_cast<AutomationParameters&>(*copy).getDescriptors(), item.getDescriptors());
    Properties properties;
    item.exportProperties(properties);
    // This kind exports nothing even with descriptors present.
    EXPECT_TRUE(properties.pairs().empty());
}

// Both kinds are made by the library's factory when read as children, and a loaded tree saves
// to the same bytes.
TEST(ControllerItems, ReadAsChildrenThroughTheFactory)
{
    OV::SOUND::Repository original;
    Item& root = *original.getRootItem();
    // The id and domain choose the type that is created, and the cast itself checks nothing. The
    // null and isDerivedFrom checks therefore have to come before the first use as
    // ControllerAssignments. The pointer stays with the tree and is not deleted here.
    auto* controllers = static_cast<ControllerAssignments*>(root.appendChildItem(121, kOVSD));
    ASSERT_NE(controllers, nullptr);
    ASSERT_TRUE(controllers->isDerivedFrom(121, kOVSD));
    controllers->setControllerGroups(TwoGroups());
    auto* automation = static_cast<AutomationParameters*>(root.appendChildItem(120, kOVSD));
    ASSERT_NE(automation, nullptr);
    ASSERT_TRUE(automation->isDerivedFrom(120, kOVSD));
    automation->getDescriptors().push_back({"x", "y", 1, 2, 3});
    const Bytes bytes = Written(root);

    OV::SOUND::Repository loaded;
    ASSERT_EQ(soundtest::LoadBytes(loaded, bytes).getValue(), ResultType::eOK);
    // Children come back in the order they were appended, so index 0 is the controllers item and
    // index 1 the automation item.
    ASSERT_EQ(loaded.getRootItem()->getNumChildItems(), 2u);
    const Item* first = loaded.getRootItem()->getChildItem(0);
    const Item* second = loaded.getRootItem()->getChildItem(1);
    // The names are checked before the casts below, though EXPECT does not stop the test on a
    // mismatch.
    EXPECT_STREQ(first->getItemName(), "ControllerAssignments");
    EXPECT_EQ(Names(static_cast<const ControllerAssignments*>(first)->getControllerGroups()), "Tone[Cutoff]Empty[]");
    EXPECT_STREQ(second->getItemName(), "AutomationParameters");
    EXPECT_EQ(static_cast<const AutomationParameters*>(second)->getDescriptors().size(), 1u);
    // Equal bytes for the whole tree cover the uuids and the child order as well as the data of
    // both items.
    EXPECT_EQ(Written(*loaded.getRootItem()), bytes);
}

} // namespace
