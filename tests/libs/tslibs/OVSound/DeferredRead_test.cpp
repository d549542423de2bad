// Reading by selection: which items a selection defers, what the deferred-read records hold, the
// depth limit, and reading deferred items later from the same bytes.

#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace soundtest;
using OV::SOUND::KindItem;
using OV::SOUND::ReadContext;

// Counts its read hooks.
class CountingKind : public KindItem {
public:
    // The item id and domain id go straight to KindItem; what this kind adds is a counter, so it
    // writes the same bytes as a KindItem with those ids.
    CountingKind(std::uint32_t itemID, std::uint32_t domainID) : KindItem(itemID, domainID) {}
    Item* clone() const override { return new CountingKind(*this); }
    // All four hooks feed one counter, so a test learns how many ran but not which ones. It has to
    // set the counter to zero before the step it watches.
    void onItemReadInitiated(OV::GP::Stream&, ReadContext&) override { ++hooks; }
    void onItemReadCompleted(OV::GP::Stream&, ReadContext&) override { ++hooks; }
    void onChildrenReadInitiated(OV::GP::Stream&, ReadContext&) override { ++hooks; }
    void onChildrenReadCompleted(OV::GP::Stream&, ReadContext&) override { ++hooks; }
    int hooks = 0;
};

class CountingFactory : public PlainFactory {
public:
    Item* createItem(std::uint32_t itemID, std::uint32_t domainID) override
    {
        // Only the base kind comes back as a plain Item. Any other id gives a CountingKind, which
        // is what makes the static_cast on the child of kind 108 valid further down.
        if (itemID == 1 && domainID == kOVSD)
            return new Item();
        return new CountingKind(itemID, domainID);
    }
};

constexpr std::uint32_t kApp = 117;
constexpr std::uint32_t kInfo = 108;

// root (base) > [app 117 > [info 108], info 108 > [base]]
class DeferredRead : public ::testing::Test {
protected:
    DeferredRead()
    {
        // Five items in all. Written out they take 480 bytes: 72 for the root's own part, 12 + 204
        // for the app branch and 12 + 180 for the info branch.
        Item root;
        Item* app = root.appendChildItem(kApp, kOVSD);
        app->appendChildItem(kInfo, kOVSD);
        root.appendChildItem(kInfo, kOVSD)->appendChildItem(1, kOVSD);
        bytes = Written(root);
        storage.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size());
        stream.setStorage(&storage);
    }

    ResultType load(Item& into, ReadContext& context)
    {
        // An earlier load leaves the storage at another position, and one stream serves several
        // loads in a test, so each load has to start from byte 0.
        storage.seek64(0, OV::GP::IStorage::eSeekBegin);
        return into.read(stream, context);
    }

    // Walks depth first and lists an item before its children. The pointers are borrowed from the
    // tree and are valid only while it lives.
    static std::vector<const Item*> Marked(const Item& item)
    {
        std::vector<const Item*> out;
        if (item.isNotLoaded())
            out.push_back(&item);
        for (std::uint32_t i = 0; i < item.getNumChildItems(); ++i)
            for (const Item* m : Marked(*item.getChildItemAtPos(i)))
                out.push_back(m);
        return out;
    }

    // Members are destroyed in reverse order, so the stream goes before its storage, and the
    // storage before the bytes it was set up over.
    CountingFactory factory;
    Bytes bytes;
    OV::GP::MemoryStorage storage;
    OV::GP::Stream stream;
};

TEST_F(DeferredRead, SelectionModesDeferTheRightItems)
{
    struct Case {
        const char* name;
        std::uint32_t itemID;
        ReadContext::ReadSelectionMode mode;
        std::size_t marked;
        bool appMarked;
    };
    // The counts follow from the five items: two are of kind 108, four are not of kind 117, and a
    // selected base kind covers all five because the other kinds derive from it.
    const Case cases[] = {
        {"mode 0 reads all", kInfo, ReadContext::eReadAll, 0, false},
        {"mode 1 defers the selected kind", kInfo, ReadContext::eDeferSelected, 2, false},
        {"mode 2 defers all but the selected kind", kApp, ReadContext::eDeferUnselected, 4, false},
        {"a selected base kind selects every kind", 1, ReadContext::eDeferSelected, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item root;
        ReadContext context;
        context.setReadSelection(c.itemID, kOVSD, c.mode);
        ASSERT_EQ(load(root, context), ResultType::eOK);
        // The tree is complete in shape whatever was deferred.
        ASSERT_EQ(root.getNumChildItems(), 2u);
        ASSERT_EQ(root.getChildItemAtPos(1)->getNumChildItems(), 1u);
        const std::vector<const Item*> marked = Marked(root);
        EXPECT_EQ(marked.size(), c.marked);
        EXPECT_EQ(context.getDeferredReadInfo().size(), c.marked);
        EXPECT_EQ(root.getChildItemAtPos(0)->isNotLoaded(), c.appMarked);
        for (const Item* m : marked) {
            // The records are keyed by the item's address, so a deferred item must stay where it
            // is until it has been read.
            ASSERT_EQ(context.getDeferredReadInfo().count(m), 1u);
            if (c.mode == ReadContext::eDeferSelected && c.itemID == kInfo) {
                EXPECT_EQ(m->getItemID(), kInfo);
            }
        }
    }
    // The record of the root: its data follows the 40-byte header; its frame is the base's.
    Item root;
    ReadContext context;
    context.setReadSelection(kApp, kOVSD, ReadContext::eDeferUnselected);
    ASSERT_EQ(load(root, context), ResultType::eOK);
    const OV::SOUND::ItemStreamInfo& info = context.getDeferredReadInfo().at(&root);
    EXPECT_EQ(info.dataPosition, 40);
    // The base frame is 24 bytes: 20 of frame header and 4 of data version. With the frame header
    // read, those last 4 are what remains.
    EXPECT_EQ(info.remainingDataSize, 4u);
    EXPECT_EQ(info.depth, 1u);
    EXPECT_EQ(info.header.itemSize, bytes.size());
    EXPECT_EQ(info.header.uuid, root.getUuid());
}

TEST_F(DeferredRead, DepthLimitSkipsTheChildList)
{
    Item root;
    ReadContext context;
    context.depthLimit = 1;
    // This child exists before the read, so that its survival shows a skipped child list does not
    // clear the children already present.
    root.appendChildItem(1, kOVSD);
    ASSERT_EQ(load(root, context), ResultType::eOKChildrenSkipped);
    // The position ends up behind both child branches, a jump for which the read relies on the
    // item size in the header.
    EXPECT_EQ(storage.getPos64(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(root.getNumChildItems(), 1u) << "the children stay as they were";

    Item two;
    ReadContext limited;
    limited.depthLimit = 2;
    ASSERT_EQ(load(two, limited), ResultType::eOK);
    ASSERT_EQ(two.getNumChildItems(), 2u);
    EXPECT_EQ(two.getChildItemAtPos(0)->getNumChildItems(), 0u) << "items at the limit have no children read";
    EXPECT_EQ(limited.depth, 0u);

    // An item size that points behind the data read so far, or beyond the data, is refused.
    for (const std::uint64_t size : {std::uint64_t{50}, std::uint64_t{bytes.size() + 1}}) {
        Bytes damaged = bytes;
        for (int i = 0; i < 8; ++i)
            damaged[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
        Item item;
        ReadContext once;
        once.depthLimit = 1;
        EXPECT_EQ(ReadInto(item, damaged, once), ResultType::eFailed) << size;
    }
}

TEST_F(DeferredRead, DeferredItemsAreReadLater)
{
    Item root;
    ReadContext context;
    context.setReadSelection(kApp, kOVSD, ReadContext::eDeferUnselected);
    ASSERT_EQ(load(root, context), ResultType::eOK);
    auto* info = static_cast<CountingKind*>(root.getChildItemAtPos(1));
    ASSERT_TRUE(info->isNotLoaded());

    // Depth 0 reads that item alone, under the context's own selection (mode 0 here).
    ReadContext later(context.getDeferredReadInfo());
    info->hooks = 0;
    ASSERT_EQ(info->applyDeferredRead(stream, later, 0), ResultType::eOK);
    EXPECT_FALSE(info->isNotLoaded());
    EXPECT_EQ(info->hooks, 2);
    // Depth 0 goes neither down nor up: the child and the root keep their marks.
    EXPECT_TRUE(info->getChildItemAtPos(0)->isNotLoaded());
    EXPECT_TRUE(root.isNotLoaded());

    // An unmarked item at depth 0 does nothing, not even its hooks.
    info->hooks = 0;
    ASSERT_EQ(info->applyDeferredRead(stream, later, 0), ResultType::eOK);
    EXPECT_EQ(info->hooks, 0);

    // Every level reads every marked item; the tree then writes the bytes it was read from.
    ResultType result;
    // While marked items remain, a write reports eNotLoaded, so the tree cannot pass for a
    // complete one.
    Written(root, &result);
    EXPECT_EQ(result, ResultType::eNotLoaded);
    ASSERT_EQ(root.applyDeferredRead(stream, later, ReadContext::kNoDepthLimit), ResultType::eOK);
    EXPECT_TRUE(Marked(root).empty());
    EXPECT_EQ(Written(root), bytes);

    // Records of another load do not name the items of this one.
    Item other;
    ReadContext second;
    second.setReadSelection(kApp, kOVSD, ReadContext::eDeferUnselected);
    ASSERT_EQ(load(other, second), ResultType::eOK);
    // These records hold addresses from the first tree. The marked root of the second is not among
    // them, so the call fails and leaves its mark in place.
    ReadContext stale(context.getDeferredReadInfo());
    EXPECT_EQ(other.applyDeferredRead(stream, stale, 0), ResultType::eNoDeferredReadInfo);
    EXPECT_TRUE(other.isNotLoaded());
}

TEST_F(DeferredRead, DeferredFrameBeyondTheDataIsRefused)
{
    // The root's frame size claims more than the data holds.
    Bytes damaged = bytes;
    // The frame size is a little-endian 64-bit value at bytes 40 to 47, so 0x7F in byte 5 adds
    // 0x7F shifted left by 40 bits.
    damaged[40 + 5] = 0x7F;
    Item root;
    ReadContext context;
    // Deferring the base kind means the frame's content is passed over, so the refusal has to come
    // from checking the frame size itself.
    context.setReadSelection(1, kOVSD, ReadContext::eDeferSelected);
    EXPECT_EQ(ReadInto(root, damaged, context), ResultType::eFailed);
    damaged[40 + 5] = 0;
    // The low byte goes from 24 to 19, one less than the 20 bytes a frame header needs.
    damaged[40] = 19;
    EXPECT_EQ(ReadInto(root, damaged, context), ResultType::eFailed) << "smaller than a frame header";
}

} // namespace
