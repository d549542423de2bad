#include "uia/ClipBoard.h"
#include "uia/DragDrop.h"
#include "uia/EventIds.h"
#include "uia/EventTarget.h"
#include "uia/ProcessDragDrop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace OV::UIA;

namespace {

struct Zones : DragDropData {
    explicit Zones(DragDropFormat f) : DragDropData(f) {}
    int count = 3;
};

// A window that records the drag events it gets and accepts what `accept` says.
class Recorder : public EventTarget {
public:
    explicit Recorder(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    bool onEvent(std::uint32_t id, void* data) override
    {
        auto* drag = static_cast<DragEventData*>(data);
        std::string line = m_name + ":" + std::to_string(id) + "@" + std::to_string(drag->x) + "," +
                           std::to_string(drag->y);
        if (id == EventId::kDragRequest) {
            auto* request = static_cast<DragDropRequestEventData*>(data);
            if (format != DragDropFormat{0} && drag->getFormat(format) == nullptr)
                accept = 0;
            request->setDropEffect(this, accept);
            request->m_targetRect = {1, 2, 3, 4};
            if (observe)
                request->addObserver(this);
        }
        if (id == EventId::kDrop) {
            if (auto text = DNDDelegate::getExternalText(*drag))
                line += "'" + *text + "'";
            if (auto* zones = dynamic_cast<Zones*>(drag->getFormat(format)))
                line += "#" + std::to_string(zones->count);
        }
        m_log->push_back(line);
        return true;
    }
    std::uint32_t accept = DropEffect::kCopy;
    DragDropFormat format{0};
    bool observe = false;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

struct ProcessDragDrop : ::testing::Test {
    void SetUp() override
    {
        setDragDropDelegate(std::make_unique<ProcessDragDropDelegate>());
        drags = ProcessDragDropDelegate::current();
    }
    void TearDown() override { setDragDropDelegate(nullptr); }
    ProcessDragDropDelegate* drags = nullptr;
    std::vector<std::string> log;
};

} // namespace

TEST_F(ProcessDragDrop, FormatsAreNumberedByNameOnce)
{
    const DragDropFormat a = DNDDelegate::registerDNDFormat("tessora.zones");
    const DragDropFormat b = DNDDelegate::registerDNDFormat("tessora.rows");
    EXPECT_NE(a, DragDropFormat{0});
    EXPECT_NE(a, b);
    EXPECT_EQ(DNDDelegate::registerDNDFormat("tessora.zones"), a);
}

TEST_F(ProcessDragDrop, TextDragVisitsWindowsUnderThePointerInOrder)
{
    Recorder first(&log, "A"), second(&log, "B");
    second.observe = true;
    bool done = false;
    auto image = std::make_shared<DragDropSupport::DragImage>();
    image->picture.setSize(4, 2, false);
    image->hotSpot = {2, 1};
    ASSERT_TRUE(DNDDelegate::doAsyncDragText("hello", DropEffect::kCopy, image, [&] { done = true; }));
    image->picture.setSize(1, 1, false); // the delegate took its own copy
    ASSERT_TRUE(drags->isDragging());
    EXPECT_EQ(drags->draggedImage()->picture.getWidth(), 4);

    EXPECT_EQ(drags->dragOver(&first, {5, 6}), DropEffect::kCopy);
    EXPECT_EQ(drags->dragOver(&second, {7, 8}), DropEffect::kCopy);
    EXPECT_EQ(drags->lastTargetRect(), (OV::GP::Rect{1, 2, 3, 4}));
    EXPECT_EQ(drags->drop(), DropEffect::kCopy);
    EXPECT_TRUE(done);
    EXPECT_FALSE(drags->isDragging());
    const std::vector<std::string> expected = {"A:1300@5,6", "A:1303@5,6", "B:1300@7,8", "B:1301@7,8'hello'",
                                               "B:1304@7,8"};
    EXPECT_EQ(log, expected);
}

TEST_F(ProcessDragDrop, RefusedOrCancelledDragsEndWithoutADrop)
{
    struct Case {
        const char* name;
        std::uint32_t accept;
        bool cancel;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"refused", 0, false, {"A:1300@1,1", "A:1304@1,1"}},
        {"cancelled", DropEffect::kCopy, true, {"A:1300@1,1", "A:1303@1,1"}},
    };
    for (const Case& c : cases) {
        log.clear();
        Recorder window(&log, "A");
        window.accept = c.accept;
        int done = 0;
        ASSERT_TRUE(DNDDelegate::doAsyncDragText("x", DropEffect::kCopy, nullptr, [&] { ++done; }));
        drags->dragOver(&window, {1, 1});
        if (c.cancel)
            drags->cancel();
        else
            EXPECT_EQ(drags->drop(), DropEffect::kNone);
        EXPECT_EQ(done, 1) << c.name;
        EXPECT_EQ(log, c.expected) << c.name;
    }
}

TEST_F(ProcessDragDrop, OwnDataIsFoundByItsFormatOnly)
{
    const DragDropFormat zones = DNDDelegate::registerDNDFormat("tessora.zones");
    const DragDropFormat rows = DNDDelegate::registerDNDFormat("tessora.rows");
    Recorder taker(&log, "A"), other(&log, "B");
    taker.format = zones;
    other.format = rows;
    ASSERT_TRUE(DNDDelegate::doAsyncDrag(std::make_shared<Zones>(zones), DropEffect::kMove | DropEffect::kCopy,
                                         nullptr, nullptr, {}));
    DragEventData outside;
    EXPECT_FALSE(DNDDelegate::isExternalText(outside));
    EXPECT_EQ(drags->dragOver(&other, {0, 0}), DropEffect::kNone);
    taker.accept = DropEffect::kMove | DropEffect::kCopy;
    EXPECT_EQ(drags->dragOver(&taker, {0, 0}, Modifier::kOption), DropEffect::kCopy);
    EXPECT_EQ(drags->dragOver(&taker, {0, 0}), DropEffect::kMove);
    EXPECT_EQ(drags->drop(), DropEffect::kMove);
    EXPECT_EQ(log.back(), "A:1304@0,0");
    EXPECT_EQ(log[log.size() - 2], "A:1301@0,0#3");
}

TEST_F(ProcessDragDrop, OfferedTextReadsAsOutsideTextAndAGoneTargetIsForgotten)
{
    ASSERT_TRUE(drags->offerExternalText("from elsewhere"));
    EXPECT_FALSE(drags->offerExternalText("second")); // one drag at a time
    DragEventData data;
    EXPECT_TRUE(DNDDelegate::isExternalText(data));
    TextClipBoardFormat text;
    EXPECT_TRUE(data.getFormat(text));
    EXPECT_EQ(text.getValue(), "from elsewhere");
    {
        Recorder shortLived(&log, "A");
        shortLived.observe = true;
        drags->dragOver(&shortLived, {3, 3});
    }
    EXPECT_EQ(drags->drop(), DropEffect::kNone); // nothing under the pointer any more
    EXPECT_EQ(log, std::vector<std::string>{"A:1300@3,3"});
}
