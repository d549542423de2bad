// The control base: the header record of every version, layers, invalidation, listeners and
// automation state.

#include "CoreFixture.h"

#include "gp/MemoryStream.h"
#include "qgl/Events.h"

using namespace OV::QGL;
using qgltest::Bytes;
using qgltest::ReadStream;
using qgltest::RecordWriter;

namespace {

// Exercises single GenericControl objects with no form around them. Header records are built byte
// by byte, read into a control whose earlier state is known, and judged by both the resulting
// properties and the number of bytes taken. The other tests call setters, invalidate, notify
// listeners or send events directly, then look at what the control stored or reported. The base
// fixture starts the toolkit before each test and shuts it down after the test's local controls
// are gone.
class ControlTest : public qgltest::ToolkitTest {};

// One row of the version table: the input and the state expected after reading it over preset().
// consumed starts at the version word and leaves out the trailer, so it marks where reading must
// stop.
struct HeaderCase {
    const char* name;
    Bytes record;
    std::size_t consumed;
    OV::GP::Rect position;
    bool transparent;
    std::uint32_t layout;
    std::uint32_t layer;
    std::string hint;
};

// A control with recognisable state, so that what a record keeps is visible.
void preset(Control& control)
{
    control.setPosition({1, 2, 3, 4});
    control.setTransparent(true);
    control.setLayoutFlags(0x55);
    control.setFormLayer(2);
    control.setHintText("old");
}

} // namespace

TEST_F(ControlTest, HeaderRecordsOfEveryVersion)
{
    const OV::GP::Rect kept{1, 2, 3, 4};
    // Bytes past the record give an over-long read something to take, so it shows as a wrong
    // stream position instead of a failed read.
    const Bytes trailer{0xEE, 0xEE, 0xEE, 0xEE};
    auto rec = [&](RecordWriter w) {
        Bytes b = w.bytes;
        b.insert(b.end(), trailer.begin(), trailer.end());
        return b;
    };
    // The sums follow the fields: version 0 takes 4 bytes of version, 1 length byte plus 3
    // letters, and one word, 12 in all. Before version 5 the layout flags become 0 rather than
    // keeping 0x55, while position, layer and hint survive. Version 6 stores layer 9 as read,
    // although setFormLayer would have turned it into 6.
    const std::vector<HeaderCase> cases = {
        {"v0: name and one word dropped", rec(RecordWriter().u32(0).shortStr("abc").u32(9)), 4 + 4 + 4, kept, true, 0,
         2, "old"},
        {"v2: name, a dropped word and one more", rec(RecordWriter().u32(2).shortStr("x").u32(9).u32(9)), 4 + 2 + 8,
         kept, true, 0, 2, "old"},
        {"v3: transparent from a word, then a dropped word", rec(RecordWriter().u32(3).shortStr("").u32(9).u32(0).u32(9)),
         4 + 1 + 12, kept, false, 0, 2, "old"},
        {"v4: transparent, no fourth word", rec(RecordWriter().u32(4).shortStr("").u32(9).u32(0)), 4 + 1 + 8, kept,
         false, 0, 2, "old"},
        {"v5: layout flags from a word", rec(RecordWriter().u32(5).shortStr("").u32(9).u32(1).u32(0x21)), 4 + 1 + 12,
         kept, true, 0x21, 2, "old"},
        {"v6: position, byte, layout, raw layer", rec(RecordWriter().u32(6).s32(10).s32(20).s32(30).s32(40).u8(0).u32(0x33).u32(9)),
         4 + 16 + 1 + 8, {10, 20, 30, 40}, false, 0x33, 9, "old"},
        {"v7: and the hint", rec(RecordWriter().header({-5, 0, 5, 8}, true, 0x12, 5, "tip")), 4 + 16 + 1 + 8 + 4 + 3,
         {-5, 0, 5, 8}, true, 0x12, 5, "tip"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        GenericControl control;
        preset(control);
        ReadStream in(c.record);
        ASSERT_TRUE(control.read(in.get()));
        EXPECT_EQ(in.get().getStorage()->getPos64(), std::int64_t(c.consumed));
        EXPECT_EQ(control.getPosition(), c.position);
        EXPECT_EQ(control.isTransparent(), c.transparent);
        EXPECT_EQ(control.getLayoutFlags(), c.layout);
        EXPECT_EQ(control.getFormLayer(), c.layer);
        EXPECT_EQ(control.getHintText(), c.hint);
    }
}

TEST_F(ControlTest, HeaderWrittenAsVersion7ReadsBackTheSame)
{
    GenericControl original;
    original.setPosition({-3, 4, 100, 60});
    original.setTransparent(false);
    original.setLayoutFlags(0x21);
    original.setFormLayer(7);
    original.setHintText("Volume");
    OV::GP::MemoryStream out;
    out.init(OV::GP::IStorage::eAccessReadWrite, 0, 64);
    ASSERT_TRUE(original.write(out));
    const Bytes bytes = qgltest::bytesWritten(out);
    // Comparing with bytes built independently catches a mistake that read and write share, which
    // the round trip below would miss.
    EXPECT_EQ(bytes, RecordWriter().header({-3, 4, 100, 60}, false, 0x21, 7, "Volume").bytes);

    GenericControl copy;
    ReadStream in(bytes);
    ASSERT_TRUE(copy.read(in.get()));
    EXPECT_EQ(copy.getPosition(), original.getPosition());
    EXPECT_FALSE(copy.isTransparent());
    EXPECT_EQ(copy.getLayoutFlags(), 0x21u);
    EXPECT_EQ(copy.getFormLayer(), 7u);
    EXPECT_EQ(copy.getHintText(), "Volume");
}

// A record of a newer version used to end the program; it is now refused, and logged once.
TEST_F(ControlTest, HeaderAboveTheCeilingIsRefusedAndLoggedOnce)
{
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        GenericControl control;
        // Everything after the version is a complete version 7 body, so the refusal can come from
        // the number 8 alone and not from a short stream.
        ReadStream in(RecordWriter().u32(8).s32(0).s32(0).s32(1).s32(1).u8(1).u32(0).u32(3).str("").bytes);
        EXPECT_FALSE(control.read(in.get()));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string message = "Invalid Control resource version!";
    const auto first = log.find(message);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(message, first + 1), std::string::npos) << log;
}

// A damaged record's coordinates are held within +-2^24, so the layout and drawing arithmetic on
// them (sums, differences, doublings) stays inside int.
TEST_F(ControlTest, OutsizedCoordinatesAreHeld)
{
    GenericControl control;
    // Each edge is limited on its own: -5 is in range and stays, while 1 << 25 = 33554432 comes
    // back as 16777216.
    ReadStream in(RecordWriter().header({INT32_MIN, -5, INT32_MAX, 1 << 25}, false, 0, 0, "").bytes);
    ASSERT_TRUE(control.read(in.get()));
    const OV::GP::Rect expected{-(1 << 24), -5, 1 << 24, 1 << 24};
    EXPECT_EQ(control.getPosition(), expected);
}

TEST_F(ControlTest, TruncatedHeaderFails)
{
    GenericControl control;
    ReadStream in(RecordWriter().u32(7).s32(0).s32(0).bytes);
    EXPECT_FALSE(control.read(in.get()));
}

TEST_F(ControlTest, LayerIsClampedBySetterOnly)
{
    GenericControl control;
    // Not a plain upper limit: 9 falls to 6, yet 7 passes unchanged, so layer 7 has to be asked
    // for by its exact number.
    control.setFormLayer(9);
    EXPECT_EQ(control.getFormLayer(), 6u);
    control.setFormLayer(7);
    EXPECT_EQ(control.getFormLayer(), 7u);
}

TEST_F(ControlTest, InvalidationRecordsAspectsAndAnswersWithTheRectangle)
{
    GenericControl control;
    control.setPosition({5, 6, 15, 26});
    control.resetInvalidAspects();
    // Here a mask of 0 stands for the whole low 16 bits. In getInvalidRegion below it selects
    // nothing: the call returns false and adds no rectangle.
    control.invalidate(0);
    EXPECT_EQ(control.getInvalidAspects(), 0xFFFFu);
    OV::GP::Region region;
    EXPECT_TRUE(control.getInvalidRegion(region, 0xFFFF));
    EXPECT_EQ(qgltest::rectsOf(region), (std::vector<OV::GP::Rect>{{5, 6, 15, 26}}));
    OV::GP::Region untouched;
    EXPECT_FALSE(control.getInvalidRegion(untouched, 0));
    EXPECT_TRUE(untouched.isEmpty());

    control.resetInvalidAspects();
    control.invalidate(0x10000);
    control.invalidate(0x2);
    EXPECT_EQ(control.getInvalidAspects(), 0x10002u);
}

namespace {

// Appends its tag to a log shared between listeners, which shows the order of calls across them;
// log must point to a vector before the first event. The tag goes in before the hook runs, so a
// listener that removes itself is still recorded.
struct Listener : ControlListener {
    std::vector<std::uint32_t>* log = nullptr;
    std::uint32_t tag = 0;
    bool answer = false;
    std::function<void()> hook;
    bool onControlEvent(std::uint32_t, std::uint32_t, ControlEventData*) override
    {
        log->push_back(tag);
        if (hook)
            hook();
        return answer;
    }
};

} // namespace

TEST_F(ControlTest, NotifyListenersStopsOnlyWhenAsked)
{
    std::vector<std::uint32_t> log;
    Listener a, b, c;
    a.log = b.log = c.log = &log;
    a.tag = 1;
    b.tag = 2;
    c.tag = 3;
    b.answer = true;
    GenericControl control;
    control.addEventListener(&a);
    control.addEventListener(&b);
    control.addEventListener(&c);
    ControlEventData data;

    EXPECT_TRUE(control.notifyListeners(ControlEvent::kAction, &data, true));
    EXPECT_EQ(log, (std::vector<std::uint32_t>{1, 2}));
    log.clear();
    // With false the walk goes past b to c, and the result is still true although c, called last,
    // answered false: one true answer is enough.
    EXPECT_TRUE(control.notifyListeners(ControlEvent::kAction, &data, false));
    EXPECT_EQ(log, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(ControlTest, ListenerRemovingItselfShortensTheWalk)
{
    std::vector<std::uint32_t> log;
    Listener a, b, c;
    a.log = b.log = c.log = &log;
    a.tag = 1;
    b.tag = 2;
    c.tag = 3;
    GenericControl control;
    // Runs inside a's own callback at position 0. The list a, b, c becomes b, c, the walk moves on
    // to position 1, and b misses this event.
    a.hook = [&] { control.removeEventListener(&a); };
    control.addEventListener(&a);
    control.addEventListener(&b);
    control.addEventListener(&c);
    ControlEventData data;
    control.notifyListeners(ControlEvent::kAction, &data, false);
    // By position: after the removal, position 1 holds c.
    EXPECT_EQ(log, (std::vector<std::uint32_t>{1, 3}));
}

TEST_F(ControlTest, AutomationIdMinusOneResetsTheState)
{
    GenericControl control;
    control.setAutomationID(4);
    EXPECT_TRUE(control.getAutomatable());
    EXPECT_TRUE(control.getSupportsAutomationID(4));
    EXPECT_EQ(control.getAutomationID(std::uint32_t(1)), -1);
    control.setAutomationState(0, eAutomationState(2));
    // Cleared so that the aspects seen at the end come from setAutomationID(-1), which must also
    // invalidate the control when it drops the state.
    control.resetInvalidAspects();
    control.setAutomationID(-1);
    EXPECT_EQ(control.getAutomationState(0), eAutomationNone);
    EXPECT_NE(control.getInvalidAspects(), 0u);
    EXPECT_FALSE(control.getAutomatable());
}

TEST_F(ControlTest, HintQueryAndSelectionBroadcast)
{
    GenericControl control;
    HintQueryEventData query;
    EXPECT_FALSE(control.sendEvent(QGLEvent::kHintQuery, &query));
    control.setHintText("Cutoff");
    EXPECT_TRUE(control.sendEvent(QGLEvent::kHintQuery, &query));
    EXPECT_TRUE(query.found);
    EXPECT_EQ(query.text, "Cutoff");

    struct SelectionLog : ControlListener {
        std::vector<bool> states;
        bool onControlEvent(std::uint32_t, std::uint32_t id, ControlEventData* data) override
        {
            if (id == ControlEvent::kSelected)
                states.push_back(static_cast<SelectedControlEventData*>(data)->selected);
            return false;
        }
    } listener;
    control.setSelectable(true);
    control.addEventListener(&listener);
    SelectionEventData mine;
    mine.control = &control;
    EXPECT_TRUE(control.sendEvent(QGLEvent::kSelection, &mine));
    // Repeating the broadcast is still answered true but raises no second kSelected, since the
    // state did not change. The later one that does not name this control deselects it, which logs
    // the false.
    EXPECT_TRUE(control.sendEvent(QGLEvent::kSelection, &mine));
    SelectionEventData none;
    EXPECT_TRUE(control.sendEvent(QGLEvent::kSelection, &none));
    EXPECT_EQ(listener.states, (std::vector<bool>{true, false}));
}
