// The item tree and its framing: the byte layout of records, keys of the child list, moving and
// copying items, frame stacks, properties and uuids, and the result of every refused read.

#include "SoundTestSupport.h"

#include "OVSound/ItemFraming.h"
#include "OVSound/Properties.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "gp/ByteOrder.h"

namespace {

using namespace soundtest;
using OV::SOUND::ItemUuid;
using OV::SOUND::KindItem;
using OV::SOUND::ReadContext;

// Each field gets its own number, so a swapped field or a wrong byte order shows up in the written
// bytes as well as in the exported text.
ItemUuid NumberedUuid()
{
    ItemUuid uuid;
    uuid.data1 = 1;
    uuid.data2 = 2;
    uuid.data3 = 3;
    uuid.data4 = {4, 5, 6, 7, 8, 9, 10, 11};
    return uuid;
}

// A kind two levels above the base item: its frame holds KindItem's frame, which holds the base's.
class TwoLevelKind : public KindItem {
public:
    // KindItem is constructed with id 200 while getItemID answers 201. The two numbers keep the
    // inner and the outer frame apart when the frames are listed.
    TwoLevelKind() : KindItem(200, 0x41505031) {}
    std::uint32_t getItemID() const override { return 201; }
    Item* clone() const override { return new TwoLevelKind(*this); }
    OV::SOUND::ResultType writeItem(OV::GP::Stream& stream, OV::SOUND::WriteContext& context) const override
    {
        // The frame object lives until the return, so its frame spans everything written after it:
        // 20 bytes of its own header, KindItem's 48 and the final 4, together 72.
        OV::SOUND::ItemFrameWriter frame(stream, getDomainID(), 201, context);
        KindItem::writeItem(stream, context);
        stream.writeU32(1);
        return ResultType::eOK;
    }
};

TEST(ItemTree, BaseItemWritesTheWorkedExample)
{
    Item item;
    item.setUuid(NumberedUuid());
    ResultType result;
    const Bytes bytes = Written(item, &result);
    EXPECT_EQ(result, ResultType::eOK);
    const Bytes uuid = {1, 0, 0, 0, 2, 0, 3, 0, 4, 5, 6, 7, 8, 9, 10, 11};
    // The header is 8 + 4 + 4 + 4 + 4 + 16 = 40 bytes, the base frame 24 and the empty child list
    // 8, which gives the 72 at the start. The domain id appears with its low byte first, as D S V
    // O.
    const Bytes expected = Image().u64(72).u32(1).raw({'h', 's', 'v', 'o'}).u32(1).u32(0).raw(uuid)
                               .u64(24).raw({'D', 'S', 'V', 'O'}).u32(1).u32(1).u32(1).u32(1).u32(0).b;
    EXPECT_EQ(bytes, expected);

    Item back;
    ASSERT_EQ(ReadInto(back, bytes), ResultType::eOK);
    EXPECT_EQ(back.getUuid(), item.getUuid());
    EXPECT_EQ(Written(back), bytes);
}

TEST(ItemTree, NestedRecordsCoverTheirChildrenExactly)
{
    PlainFactory factory;
    Item root;
    Item* child = root.appendChild(std::make_unique<KindItem>(117, kOVSD));
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child->appendChildItem(1, kOVSD), nullptr);
    const Bytes bytes = Written(root);

    // root: header 40, base frame 24, list 8, entry 12; child: header 40, frames 20 + 24 + 4,
    // list 8, entry 12, then the grandchild's 72 bytes.
    struct At {
        std::size_t offset;
        std::uint64_t size;
    };
    ASSERT_EQ(bytes.size(), 72u + 12u + 180u);
    // The child starts after the root's 72 bytes and one 12-byte entry, at 84. The grandchild
    // starts at 84 + 40 + 48 + 8 + 12 = 192. Each stored size reaches to the end of the root's
    // record: 84 + 180 and 192 + 72 are both 264.
    for (const At& at : {At{0, 264}, At{84, 180}, At{192, 72}})
        EXPECT_EQ(OV::GP::ByteOrder::loadLE64(&bytes[at.offset]), at.size) << at.offset;
    // The entry before each child: key, domain id, item id.
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&bytes[76]), kOVSD);
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&bytes[80]), 117u);
    // The child's own frame encloses the base frame and its data version.
    EXPECT_EQ(OV::GP::ByteOrder::loadLE64(&bytes[84 + 40]), 48u);

    Item back;
    ASSERT_EQ(ReadInto(back, bytes), ResultType::eOK);
    ASSERT_EQ(back.getNumChildItems(), 1u);
    EXPECT_EQ(back.getChildItemAtPos(0)->getItemID(), 117u);
    EXPECT_EQ(back.getChildItemAtPos(0)->getParent(), &back);
    EXPECT_EQ(Written(back), bytes);
}

TEST(ItemTree, RefusedReadsGiveTheirResult)
{
    PlainFactory factory;
    const Bytes good = BaseRecord();
    // Changes one byte in a copy of a good record, so each case differs from valid input in one
    // place. Offset 12 starts the magic, 60 the base data version, 64 the child list version and
    // 68 the child count.
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // A base record with one child entry under `key` whose record is `child`.
    auto withChild = [](const Bytes& child, std::uint32_t itemID, std::uint32_t domainID) {
        // The item size must grow by the 12-byte entry and the child, or the read would fail on
        // the size before it reached the child. The entry stores the domain id before the item id,
        // the reverse of the parameter order.
        return Image().header(72 + 12 + child.size()).baseFrame().list(1).u32(0).u32(domainID).u32(itemID).raw(child).b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        ResultType::Value expected;
        bool anyKind = true;
    };
    // Wrong versions and a wrong magic keep results of their own, while missing data gives
    // eFailed. In the case with count 2, the data holds a single 84-byte entry with its child, so
    // the second entry has nothing to read.
    const Case cases[] = {
        {"wrong magic", with(12, 'H'), ResultType::eWrongMagic},
        {"data version 2", with(60, 2), ResultType::eWrongVersion},
        {"child list version 2", with(64, 2), ResultType::eWrongVersion},
        {"cut inside the header", Bytes(good.begin(), good.begin() + 30), ResultType::eFailed},
        {"cut inside the frame", Bytes(good.begin(), good.begin() + 50), ResultType::eFailed},
        {"cut before the count", Bytes(good.begin(), good.begin() + 68), ResultType::eFailed},
        {"count the data cannot hold", Image().header(72).baseFrame().list(0xFFFFFFFF).b, ResultType::eFailed},
        {"count one beyond the data", Image().header(72).baseFrame().list(2).u32(0).u32(kOVSD).u32(1).raw(BaseRecord()).b,
         ResultType::eFailed},
        {"child of a kind no factory creates", withChild(BaseRecord(), 105, kOVSD), ResultType::eUnknownKind, false},
        {"child whose magic is wrong", withChild(with(12, 0), 1, kOVSD), ResultType::eWrongMagic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outer factory is still alive here, yet the case without other kinds expects
        // eUnknownKind, so the read has to use this inner one.
        PlainFactory only(c.anyKind);
        Item item;
        EXPECT_EQ(ReadInto(item, c.bytes), c.expected);
        EXPECT_EQ(item.getNumChildItems(), 0u) << "a failed child list keeps none of its children";
    }
    // Every cut of a tree is refused, none read as success.
    Item root;
    root.appendChild(std::make_unique<KindItem>(117, kOVSD))->appendChildItem(1, kOVSD);
    const Bytes tree = Written(root);
    // Runs over the 264 lengths from 0 to 263. The full length is left out because it is the one
    // that reads successfully.
    for (std::size_t n = 0; n < tree.size(); ++n) {
        Item item;
        EXPECT_FALSE(ReadInto(item, Bytes(tree.begin(), tree.begin() + static_cast<std::ptrdiff_t>(n)))) << n;
    }
}

TEST(ItemTree, NestingBeyondTheBoundIsRefused)
{
    PlainFactory factory;
    // A chain of base records, each the only child of the one before, built from the inside out.
    auto chain = [](std::uint32_t levels) {
        // One level is the bare 72-byte record, and each further level adds 84 bytes around it. A
        // chain of 1000 levels is therefore 72 + 999 * 84 = 83988 bytes, with all sizes
        // consistent, so only the depth can cause a refusal.
        Bytes record = BaseRecord();
        for (std::uint32_t i = 1; i < levels; ++i)
            record = Image().header(72 + 12 + record.size()).baseFrame().list(1).u32(0).u32(kOVSD).u32(1).raw(record).b;
        return record;
    };
    Item atBound;
    EXPECT_EQ(ReadInto(atBound, chain(ReadContext::kMaxNesting)), ResultType::eOK);
    Item beyond;
    EXPECT_EQ(ReadInto(beyond, chain(ReadContext::kMaxNesting + 1)), ResultType::eFailed);
    // The failure happens at the deepest item but reaches the outermost one, which must not keep a
    // partly read chain.
    EXPECT_EQ(beyond.getNumChildItems(), 0u);
    Item deep;
    EXPECT_EQ(ReadInto(deep, chain(1000)), ResultType::eFailed) << "refused, not a stack overflow";

    // Writing a tree deeper than a read accepts is refused the same way.
    Item root;
    Item* at = &root;
    // The root counts as the first level, so kMaxNesting appended items make a tree one level
    // deeper than a read accepts.
    for (std::uint32_t i = 0; i < ReadContext::kMaxNesting; ++i)
        at = at->appendChildItem(1, kOVSD);
    ResultType result;
    Written(root, &result);
    EXPECT_EQ(result, ResultType::eFailed);
}

TEST(ItemTree, PositionKeysStayUnique)
{
    PlainFactory factory;
    Item item;
    Item* first = item.appendChildItem(1, kOVSD);
    EXPECT_EQ(item.getChildItem(0), first) << "an empty item appends under 0";
    ASSERT_NE(item.appendChildItem(1, kOVSD), nullptr);
    ASSERT_NE(item.appendChildItem(1, kOVSD, 3), nullptr);
    // The duplicate key is reported through a null result, and the child already under key 3
    // stays.
    EXPECT_EQ(item.appendChildItem(1, kOVSD, 3), nullptr) << "a taken key appends nothing";
    EXPECT_EQ(item.getNumChildItems(), 3u);
    Item* fourth = item.appendChildItem(1, kOVSD);
    EXPECT_EQ(item.getChildItem(4), fourth) << "keys 0, 1 and 3: the count 3 is taken, so 4";
    EXPECT_EQ(item.getChildKeyAtPos(3), 4u);
    // A position equal to the count is already out of range and answers null.
    EXPECT_EQ(item.getChildItemAtPos(item.getNumChildItems()), nullptr);
    // The same rule again: with keys 0, 1, 3 and 4 the count 4 is taken, so the search moves on to
    // 5.
    Item* other = item.appendChildItem(77, 0x41424344);
    EXPECT_EQ(item.getChildItem(5), other) << "any kind the factory makes";
    // The cast is needed to choose the overload that takes an item pointer, since a bare nullptr
    // does not name one.
    EXPECT_FALSE(item.appendChildItem(static_cast<Item*>(nullptr)));

    // A stored list holding key 5 twice keeps the first child.
    const Bytes bytes = Image().header(72 + 2 * (12 + 72)).baseFrame().list(2)
                            .u32(5).u32(kOVSD).u32(1).raw(BaseRecord(0x11))
                            .u32(5).u32(kOVSD).u32(1).raw(BaseRecord(0x22)).b;
    Item back;
    ASSERT_EQ(ReadInto(back, bytes), ResultType::eOK);
    ASSERT_EQ(back.getNumChildItems(), 1u);
    // The uuid bytes tell the two children apart: four bytes of 0x11 form data1 of the one stored
    // first.
    EXPECT_EQ(back.getChildItem(5)->getUuid().data1, 0x11111111u);
}

TEST(ItemTree, NotLoadedItemWritesOnlyItsHeader)
{
    // Deferring the base kind marks the item; writing it then stops after the header.
    Item item;
    ReadContext context;
    context.setReadSelection(1, kOVSD, ReadContext::eDeferSelected);
    ASSERT_EQ(ReadInto(item, BaseRecord(), context), ResultType::eOK);
    ASSERT_TRUE(item.isNotLoaded());
    ResultType result;
    const Bytes bytes = Written(item, &result);
    EXPECT_EQ(result, ResultType::eNotLoaded);
    ASSERT_EQ(bytes.size(), 40u);
    // The stored size is 40 and not the 72 of the record that was read, so the header describes
    // just what was written.
    EXPECT_EQ(OV::GP::ByteOrder::loadLE64(bytes.data()), 40u);
}

TEST(ItemTree, ReparentKeepsKeysAndRefusesTakenOnes)
{
    PlainFactory factory;
    Item from;
    Item to;
    // The explicit key 7 differs from the 0 an append to an empty item would choose, which makes
    // visible whether reparent carries the key along.
    Item* moving = from.appendChildItem(1, kOVSD, 7);
    ASSERT_TRUE(Item::reparent(moving, &to));
    EXPECT_EQ(from.getNumChildItems(), 0u);
    EXPECT_EQ(to.getChildItem(7), moving);
    EXPECT_EQ(moving->getParent(), &to);

    Item* blocker = from.appendChildItem(1, kOVSD, 7);
    EXPECT_FALSE(Item::reparent(blocker, &to)) << "key 7 is taken at the new parent";
    // A refused move has already taken the item out of its old parent. It then belongs to nobody,
    // so the caller has to own it, as the unique_ptr below does.
    EXPECT_EQ(blocker->getParent(), nullptr);
    EXPECT_EQ(from.getNumChildItems(), 0u);
    std::unique_ptr<Item> detached(blocker);

    ASSERT_TRUE(Item::reparent(moving, nullptr));
    // Reparenting to null hands the item to the caller. When it is attached again it must be
    // released from this pointer, or two owners would delete it.
    std::unique_ptr<Item> owned(moving);
    EXPECT_EQ(to.getNumChildItems(), 0u);
    // Without a parent, the new parent's own append decides the key.
    ASSERT_TRUE(Item::reparent(owned.release(), &to));
    // The earlier key 7 was lost on detaching, so the empty parent gives key 0.
    EXPECT_EQ(to.getChildItem(0), moving);
}

TEST(ItemTree, CloneCopiesTheSubtreeWithNewUuids)
{
    PlainFactory factory;
    Item item;
    // The keys become 9 and then 1, the second from the child count. A clone that merely appended
    // would number them 0 and 1, so comparing keys by position catches it.
    item.appendChildItem(1, kOVSD, 9);
    item.appendChild(std::make_unique<KindItem>(117, kOVSD));
    const std::unique_ptr<Item> copy(item.clone());
    EXPECT_NE(copy->getUuid(), item.getUuid());
    ASSERT_EQ(copy->getNumChildItems(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(copy->getChildKeyAtPos(i), item.getChildKeyAtPos(i));
        EXPECT_EQ(copy->getChildItemAtPos(i)->getItemID(), item.getChildItemAtPos(i)->getItemID());
        EXPECT_NE(copy->getChildItemAtPos(i)->getUuid(), item.getChildItemAtPos(i)->getUuid());
        EXPECT_EQ(copy->getChildItemAtPos(i)->getParent(), copy.get());
    }
}

TEST(ItemTree, PeekListsTheFramesOfARecord)
{
    TwoLevelKind item;
    Bytes bytes = Written(item);
    OV::GP::MemoryStorage storage;
    storage.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size());
    OV::GP::Stream stream(&storage);
    const OV::SOUND::ItemFrameStack frames = OV::SOUND::ItemFrameStack::peek(stream);
    // Peeking returns the stream to where it was, so a normal read can follow.
    EXPECT_EQ(storage.getPos64(), 0);
    ASSERT_EQ(frames.size(), 3u);
    // The frames are listed from the outermost, most derived kind inwards to the base kind.
    EXPECT_EQ(frames[0].itemID, 201u);
    EXPECT_EQ(frames[1].itemID, 200u);
    EXPECT_EQ(frames[2].itemID, 1u);
    EXPECT_EQ(frames[2].domainID, kOVSD);
    EXPECT_EQ(frames[0].size, 20u + 48u + 4u);
    EXPECT_TRUE(item.isDerivedFrom(1, kOVSD));
    EXPECT_FALSE(Item().isDerivedFrom(117, kOVSD));
}

TEST(ItemTree, PropertiesUuidsAndBrackets)
{
    OV::SOUND::Properties properties;
    properties.append("name", std::string("first"));
    properties.append("name", std::string("second"));
    properties.append("flag", true);
    properties.append("count", 42u);
    properties.append("gain", 0.5f);
    // A string literal converts to bool more readily than to std::string. The empty text expected
    // below shows that it is stored as text and not as a flag.
    properties.append("empty", "");
    std::string value = "untouched";
    EXPECT_FALSE(properties.getValue("missing", value));
    // A missing name leaves the caller's string as it was, so a default set beforehand survives. A
    // repeated name answers its first value.
    EXPECT_EQ(value, "untouched");
    const std::array<std::pair<const char*, const char*>, 5> expected{
        {{"name", "first"}, {"flag", "true"}, {"count", "42"}, {"gain", "0.5"}, {"empty", ""}}};
    for (const auto& [name, text] : expected) {
        ASSERT_TRUE(properties.getValue(name, value)) << name;
        EXPECT_EQ(value, text) << name;
    }

    std::string text;
    NumberedUuid().exportString(text);
    EXPECT_EQ(text, "1 2 3 4 5 6 7 8 9 10 11");
    EXPECT_NE(Item().getUuid(), Item().getUuid());

    // Callable like any bracket action but 64 bytes large, which is more than ScopedObject
    // accepts. It reports that by throwing from its constructor.
    struct Big {
        std::array<char, 64> payload{};
        void operator()() const {}
    };
    EXPECT_THROW(OV::SOUND::ScopedObject(Big{}, [] {}), std::length_error);
    int calls = 0;
    {
        // The first action runs on construction and the second at the end of the scope. Adding 1
        // and 10 keeps them distinguishable: 1 inside the braces, 11 after them.
        OV::SOUND::ScopedObject bracket([&calls] { calls += 1; }, [&calls] { calls += 10; });
        EXPECT_EQ(calls, 1);
    }
    EXPECT_EQ(calls, 11);
}

TEST(ItemTree, StorageFailureWhileWritingIsReported)
{
    Item item;
    // The 40-byte header fits into 50 bytes and the 24-byte frame does not, so the storage fails
    // in the middle of the record.
    std::array<std::uint8_t, 50> small{};
    OV::GP::MemoryStorage storage;
    storage.init(OV::GP::IStorage::eAccessReadWrite, small.data(), small.size());
    OV::GP::Stream stream(&storage);
    OV::SOUND::WriteContext context;
    EXPECT_EQ(item.write(stream, context), ResultType::eFailed) << "72 bytes do not fit 50";
}

} // namespace
