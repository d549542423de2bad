// Forms: the "FRM " record of every version, creation from a resource, layout on resize, the
// layer order, timers and the initialisation of controls.

#include "CoreFixture.h"

#include <memory>

#include "../Resource/QglResources.h"
#include "gp/MemoryStream.h"
#include "qgl/ResourceManager.h"

using namespace OV::QGL;
using qgltest::Bytes;
using qgltest::ProbeControl;
using qgltest::ReadStream;
using qgltest::RecordWriter;

namespace {

class FormTest : public qgltest::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // Reading a form creates its controls by class name, so the name has to be registered
        // before any record is read; an unregistered one makes the read fail.
        Control::addControlClass("Probe", &ProbeControl::createControl);
    }
};

// The panel item record of a form background.
RecordWriter& background(RecordWriter& w, std::uint32_t mode, std::uint32_t colour, std::uint32_t picture = 0)
{
    // Five 32-bit values, 20 bytes in all, with the picture ID last. Returning the writer lets a
    // caller append the rest of the form record to the same chain.
    return w.u32(1).u32(mode).u32(colour).u32(1).u32(picture);
}

// One control record with a version 7 header.
RecordWriter& controlRecord(RecordWriter& w, std::uint32_t id, const std::string& cls, const std::string& alt,
                            OV::GP::Rect rect, std::uint32_t layer = 3)
{
    return w.u32(1).u32(id).str(cls).str(alt).header(rect, true, 0, layer);
}

// Keeps the form's own order, from the back layer to the front, so comparisons check the stacking
// as well as the membership.
std::vector<std::uint32_t> idsOf(const Form& form)
{
    std::vector<std::uint32_t> ids;
    for (const Control* c : form.getControls())
        ids.push_back(c->getID());
    return ids;
}

} // namespace

TEST_F(FormTest, WrittenFormReadsBackWithItsControls)
{
    Form original;
    original.setBackgroundColor(0x80102030);
    original.resize({400, 120});
    original.setResizable(true, {200, 100});
    original.setHintText("Mixer");
    original.addControl(qgltest::makeProbe(5, {0, 0, 10, 10}, 3));
    // The top bit makes this ID negative when taken as signed, and writing skips such controls.
    auto* hidden = qgltest::makeProbe(0x80000000u, {1, 1, 2, 2}, 3);
    original.addControl(hidden);
    original.addControl(qgltest::makeProbe(6, {10, 0, 20, 10}, 1));
    // Reading looks up the stored class name, so each control must carry the one registered in
    // SetUp or the copy could not recreate it.
    for (Control* c : original.getControls())
        c->setClassName("Probe");
    // No class is registered under this name. It must survive the round trip as text even though
    // the control is then created from its main class.
    original.getControl(5)->setAltClassName("Fancy");

    OV::GP::MemoryStream out;
    out.init(OV::GP::IStorage::eAccessReadWrite, 0, 256);
    ASSERT_TRUE(original.write(out));
    // The first 24 bytes are fixed: 4 for the version and 20 for the background.
    const Bytes bytes = qgltest::bytesWritten(out);
    // Version 6, then the background record.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 24),
              (RecordWriter().u32(6).u32(1).u32(1).u32(0x80102030).u32(1).u32(0).bytes));

    Form copy;
    ReadStream in(bytes);
    ASSERT_TRUE(copy.read(in.get()));
    EXPECT_EQ(copy.getBackgroundColor(), 0x80102030u);
    EXPECT_EQ(copy.getVisibleSize(), (OV::GP::Point{400, 120}));
    EXPECT_TRUE(copy.isResizable());
    EXPECT_EQ(copy.getMinimumSize(), (OV::GP::Point{200, 100}));
    // The size read from the record also becomes the optimal size of a resizable form.
    EXPECT_EQ(copy.getOptimalSize(), (OV::GP::Point{400, 120}));
    EXPECT_EQ(copy.getHintText(), "Mixer");
    // The control with the negative ID is left out; the others come back in layer order.
    EXPECT_EQ(idsOf(copy), (std::vector<std::uint32_t>{6, 5}));
    EXPECT_EQ(copy.getControl(5)->getAltClassName(), "Fancy");
    EXPECT_EQ(copy.getControl(5)->getClassName(), "Probe") << "an unknown alternative falls back to the class";
}

TEST_F(FormTest, RecordsOfOlderVersions)
{
    // One row per record layout. For a record without size fields, or one that fails, size holds
    // the 300 x 200 a new form starts with.
    struct Case {
        const char* name;
        Bytes record;
        bool ok;
        OV::GP::Point size;
        bool resizable;
        OV::GP::Point minimum;
        std::size_t controls;
    };
    // Puts the version in front of a body written by the given lambda, so each row spells out only
    // the fields that its version has.
    auto rec = [](std::uint32_t version, auto body) {
        RecordWriter w;
        w.u32(version);
        body(w);
        return w.bytes;
    };
    const std::vector<Case> cases = {
        {"v0 without controls", rec(0, [](RecordWriter& w) { background(w, 1, 0xFF000000).s32(0); }), true,
         {300, 200}, false, {}, 0},
        {"v2 with a control fails", rec(2, [](RecordWriter& w) {
             // This version has no size fields, so the count follows the background directly. A
             // count of 1 makes the read fail, even though the control record itself is well
             // formed.
             background(w, 1, 0xFF000000).s32(1);
             controlRecord(w, 1, "Probe", "", {0, 0, 1, 1});
         }),
         false, {300, 200}, false, {}, 0},
        {"v3 reads the size", rec(3, [](RecordWriter& w) { background(w, 0, 0).s32(50).s32(40).s32(0); }), true,
         {50, 40}, false, {}, 0},
        {"v4 reads controls", rec(4, [](RecordWriter& w) {
             // The same control record as in the version 2 row, now accepted: the versions differ
             // in whether they may hold controls.
             background(w, 0, 0).s32(50).s32(40).s32(1);
             controlRecord(w, 1, "Probe", "", {0, 0, 1, 1});
         }),
         true, {50, 40}, false, {}, 1},
        {"v5 not resizable: no minimum fields", rec(5, [](RecordWriter& w) {
             // With the flag byte 0 the control count comes next. A reader that expected a minimum
             // size here would take the count for its width and run out of data.
             background(w, 0, 0).s32(50).s32(40).u8(0).s32(0);
         }),
         true, {50, 40}, false, {}, 0},
        {"v5 resizable: eight bytes of minimum size", rec(5, [](RecordWriter& w) {
             // With the flag byte 1 two more values, 20 and 10, stand between the flag and the
             // count.
             background(w, 0, 0).s32(50).s32(40).u8(1).s32(20).s32(10).s32(0);
         }),
         true, {50, 40}, true, {20, 10}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form form;
        ReadStream in(c.record);
        EXPECT_EQ(form.read(in.get()), c.ok);
        EXPECT_EQ(form.getVisibleSize(), c.size);
        EXPECT_EQ(form.isResizable(), c.resizable);
        // The minimum and optimal sizes are compared only for resizable forms; the other rows
        // leave minimum empty.
        if (c.resizable) {
            EXPECT_EQ(form.getMinimumSize(), c.minimum);
            EXPECT_EQ(form.getOptimalSize(), c.size);
        }
        EXPECT_EQ(form.getControls().size(), c.controls);
    }
}

// A form record of a newer version used to end the program; it is refused and logged once.
TEST_F(FormTest, RecordAboveTheCeilingIsRefusedAndLoggedOnce)
{
    testing::internal::CaptureStderr();
    // Each round uses a new form, so the message has to be limited across forms and not per
    // object.
    for (int i = 0; i < 2; ++i) {
        Form form;
        RecordWriter w;
        w.u32(7);
        // Apart from its number the record follows the version 6 layout, so the version alone
        // causes the refusal.
        background(w, 1, 0xFF000000).s32(10).s32(10).u8(0).str("").s32(0);
        ReadStream in(w.bytes);
        EXPECT_FALSE(form.read(in.get()));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string message = "Invalid Form resource version!";
    const auto first = log.find(message);
    ASSERT_NE(first, std::string::npos) << log;
    // Searching from one character past the first hit finds a second copy of the message, if there
    // is one.
    EXPECT_EQ(log.find(message, first + 1), std::string::npos) << log;
}

TEST_F(FormTest, FailingControlRecordsKeepWhatWasRead)
{
    RecordWriter w;
    w.u32(6);
    background(w, 1, 0xFF000000).s32(10).s32(10).u8(0).str("").s32(3);
    controlRecord(w, 1, "Probe", "", {0, 0, 1, 1});
    // The class is not registered, so reading stops here. Control 1 stays in the form, and control
    // 3 is never reached although its record is valid.
    controlRecord(w, 2, "Missing", "", {0, 0, 1, 1});
    controlRecord(w, 3, "Probe", "", {0, 0, 1, 1});
    Form form;
    ReadStream in(w.bytes);
    EXPECT_FALSE(form.read(in.get()));
    EXPECT_EQ(idsOf(form), (std::vector<std::uint32_t>{1}));

    // A count far beyond the data ends at the end of the stream.
    RecordWriter huge;
    huge.u32(6);
    // Read as unsigned, -1 is 4294967295 controls, while only one record follows. The loop has to
    // stop at the first failed read instead of trusting the count.
    background(huge, 1, 0xFF000000).s32(10).s32(10).u8(0).str("").s32(-1);
    controlRecord(huge, 1, "Probe", "", {0, 0, 1, 1});
    Form other;
    ReadStream in2(huge.bytes);
    EXPECT_FALSE(other.read(in2.get()));
    EXPECT_EQ(idsOf(other), (std::vector<std::uint32_t>{1}));
}

TEST_F(FormTest, AlternativeClassIsTriedFirst)
{
    Control::addControlClass("Generic2", &GenericControl::createControl);
    RecordWriter w;
    w.u32(6);
    background(w, 1, 0xFF000000).s32(10).s32(10).u8(0).str("").s32(1);
    // Both names are registered, so the result shows which is preferred: the alternative wins, and
    // the main class is only the fallback.
    controlRecord(w, 4, "Probe", "Generic2", {0, 0, 1, 1});
    Form form;
    ReadStream in(w.bytes);
    ASSERT_TRUE(form.read(in.get()));
    Control* control = form.getControl(4);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(dynamic_cast<ProbeControl*>(control), nullptr);
    // The control takes the name of the class it was really created from, so "Probe" is no longer
    // its class name.
    EXPECT_EQ(control->getClassName(), "Generic2");
    EXPECT_EQ(control->getAltClassName(), "Generic2");
}

TEST_F(FormTest, CreateLoadsTheFormResourceAndPictureBackground)
{
    qgltest::Resources resources;
    resources.add("XTGA", 7, qgltest::tgaPicture(40, 30, [](int, int) { return 0xFF336699u; }));
    RecordWriter v6;
    v6.u32(6);
    // The record gives a size of 1 x 1 on purpose: with a picture background the form takes the
    // picture's 40 x 30 instead.
    background(v6, 2, 0, 7).s32(1).s32(1).u8(0).str("").s32(1);
    controlRecord(v6, 9, "Probe", "", {1, 2, 3, 4});
    resources.add("FRM ", 500, v6.bytes);
    // Version 1: a picture id alone; the draw mode becomes 2.
    resources.add("FRM ", 502, RecordWriter().u32(1).u32(7).s32(0).bytes);

    ResourceManager manager;
    ASSERT_TRUE(manager.init(0, 0));
    Form form;
    form.setResourceManager(&manager);
    // There is no form with this ID. A failed create must leave the form without a resource ID,
    // and the same object can then be created from a valid one.
    EXPECT_FALSE(form.create(501));
    EXPECT_EQ(form.getResourceID(), Form::kNoResource);

    ASSERT_TRUE(form.create(500));
    EXPECT_EQ(form.getResourceID(), 500u);
    EXPECT_EQ(form.getBackgroundDrawMode(), eDrawPicture);
    EXPECT_EQ(form.getBackgroundPictureID(), 7u);
    ASSERT_NE(form.getBackgroundPicture(), nullptr);
    EXPECT_EQ(form.getVisibleSize(), (OV::GP::Point{40, 30}));
    EXPECT_FALSE(form.isTransparent());
    auto* probe = dynamic_cast<ProbeControl*>(form.getControl(9));
    ASSERT_NE(probe, nullptr);
    // Creating the form has already initialised its controls once, which is why the later init
    // must leave the count at 1.
    EXPECT_EQ(probe->inits, 1);
    EXPECT_EQ(probe->getForm(), &form);

    form.init();
    EXPECT_EQ(probe->inits, 1) << "a second init must not initialise the controls again";
    form.deInit();
    EXPECT_EQ(form.getBackgroundPicture(), nullptr);

    Form old;
    old.setResourceManager(&manager);
    ASSERT_TRUE(old.create(502));
    EXPECT_EQ(old.getBackgroundDrawMode(), eDrawPicture);
    EXPECT_EQ(old.getVisibleSize(), (OV::GP::Point{40, 30}));
    // The form lets go of its picture before the manager that supplied it is shut down.
    old.deInit();
    manager.deInit();
}

TEST_F(FormTest, ResizeLaysOutControlsByTheirFlags)
{
    Form form;
    form.resize({200, 100});
    form.setResizable(true, {150, 80});
    auto* stretchMove = qgltest::makeProbe(1, {10, 10, 50, 30});
    stretchMove->setLayoutFlags(0x21);
    auto* centred = qgltest::makeProbe(2, {90, 40, 110, 60});
    centred->setLayoutFlags(0x33);
    auto* fixed = qgltest::makeProbe(3, {0, 0, 5, 5});
    form.addControl(stretchMove);
    form.addControl(centred);
    form.addControl(fixed);

    form.resize({300, 160});
    // The form grew by 100 x 60. With flags 0x21 the right edge follows the width, 50 + 100 = 150,
    // and both y edges move by 60.
    EXPECT_EQ(stretchMove->getPosition(), (OV::GP::Rect{10, 70, 150, 90}));
    // Flags 0x33 move the control by half the growth, 50 and 30, which keeps it centred at its old
    // size.
    EXPECT_EQ(centred->getPosition(), (OV::GP::Rect{140, 70, 160, 90}));
    EXPECT_EQ(fixed->getPosition(), (OV::GP::Rect{0, 0, 5, 5}));

    // Below the minimum: the minimum, laid out against the old size.
    form.resize({10, 10});
    EXPECT_EQ(form.getVisibleSize(), (OV::GP::Point{150, 80}));
    // The form shrank from 300 x 160 to 150 x 80, so the right edge becomes 150 - 150 = 0 and the
    // top 70 - 80 = -10. Nothing is clamped: the right edge may end up left of the left one.
    EXPECT_EQ(stretchMove->getPosition(), (OV::GP::Rect{10, -10, 0, 10}));
    EXPECT_EQ(centred->getPosition(), (OV::GP::Rect{65, 30, 85, 50}));

    Form rigid;
    rigid.resize({200, 100});
    auto* mover = qgltest::makeProbe(1, {10, 10, 50, 30});
    // These flags would apply in a resizable form. This one was never made resizable, so it takes
    // the new size and leaves its controls where they are.
    mover->setLayoutFlags(0x22);
    rigid.addControl(mover);
    rigid.resize({400, 300});
    EXPECT_EQ(rigid.getVisibleSize(), (OV::GP::Point{400, 300}));
    EXPECT_EQ(mover->getPosition(), (OV::GP::Rect{10, 10, 50, 30}));
}

TEST_F(FormTest, ControlsAreOrderedByLayerAndFoundByID)
{
    Form form;
    form.init();
    form.addControl(qgltest::makeProbe(3, {}, 3));
    form.addControl(qgltest::makeProbe(5, {}, 5));
    form.addControl(qgltest::makeProbe(7, {}, 7));
    form.addControl(qgltest::makeProbe(55, {}, 5));
    // Control 55 was added last but belongs to layer 5, so it goes after 5, at the front of that
    // layer, and still behind layer 7.
    EXPECT_EQ(idsOf(form), (std::vector<std::uint32_t>{3, 5, 55, 7}));

    auto* back = qgltest::makeProbe(8, {0, 0, 1, 1}, 4);
    auto* front = qgltest::makeProbe(8, {5, 5, 6, 6}, 4);
    form.addControl(back);
    form.addControl(front);
    // With a duplicate ID the lookup returns the one in front, the opposite of what removeControl
    // picks.
    EXPECT_EQ(form.getControl(8), front);
    form.removeControl(8);
    EXPECT_EQ(form.getControl(8), front) << "removeControl takes the one behind";
    EXPECT_EQ(form.getControls().size(), 5u);

    // A layer change re-sorts; the setter clamps.
    form.getControl(3)->setFormLayer(9);
    // Layer 9 is cut down to 7. Control 3 came before 7 in the list and keeps that order within
    // the shared layer; an unclamped 9 would have put it last.
    EXPECT_EQ(idsOf(form), (std::vector<std::uint32_t>{8, 5, 55, 3, 7}));
    // To the front of its layer.
    form.getControl(5)->frontOfLayer();
    EXPECT_EQ(idsOf(form), (std::vector<std::uint32_t>{8, 55, 5, 3, 7}));

    // Detaching hands ownership back to the caller, so the result goes straight into a unique_ptr.
    std::unique_ptr<Control> detached(form.detachControl(7));
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(detached->getForm(), nullptr);
    EXPECT_EQ(form.getControl(7), nullptr);
}

TEST_F(FormTest, TimerOfPeriodTwoFiresOnEveryThirdTick)
{
    Form form;
    auto* probe = qgltest::makeProbe(1, {0, 0, 1, 1});
    form.addControl(probe);
    form.init();
    probe->setTimer(17, 2);
    // Drops whatever was recorded during set-up, so the counts below hold only timer events.
    probe->events.clear();
    std::vector<int> fired;
    OV::UIA::TimerEventData tick;
    for (int i = 1; i <= 9; ++i) {
        // Comparing the count before and after each tick shows on which tick the probe was called,
        // not just how often.
        const std::size_t before = probe->count(2);
        EXPECT_TRUE(form.sendEvent(2, &tick));
        if (probe->count(2) != before)
            fired.push_back(i);
    }
    // A period of 2 lets two ticks pass and fires on the next, so the interval is period + 1 = 3.
    EXPECT_EQ(fired, (std::vector<int>{3, 6, 9}));

    probe->deleteTimer(17);
    for (int i = 0; i < 5; ++i)
        form.sendEvent(2, &tick);
    // Five ticks would have fired the timer at least once more, so a count still at 3 proves that
    // it is gone.
    EXPECT_EQ(probe->count(2), 3u);
}
