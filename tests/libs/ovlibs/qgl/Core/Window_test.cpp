// The window binding over the headless windowing: creation sizes and draws, frame ticks draw only
// what changed, paints copy the back buffer, size queries, modal dialogs and the ready-made
// progress and about dialogs.

#include "CoreFixture.h"

#include <memory>

#include "../Resource/QglResources.h"
#include "gp/SystemInfo.h"
#include "platform/RunLoop.h"
#include "qgl/AboutDialog.h"
#include "qgl/Controls/LabelControl.h"
#include "qgl/Controls/SwitchControl.h"
#include "qgl/ProgressDialog.h"
#include "qgl/ResourceManager.h"
#include "qgl/SplashDialog.h"
#include "qgl/Window.h"
#include "uia/AppModule.h"
#include "uia/Application.h"
#include "uia/EventIds.h"
#include "platform/MainQueue.h"

using namespace OV::QGL;
using qgltest::ProbeControl;
using qgltest::makeProbe;

namespace {

using StandaloneWindow = Window<OV::UIA::StandaloneWindow>;

// These tests put forms into a window's form manager, create the window and then drive it with
// hand-made events, paints or the run loop, checking pixels, sizes and return codes. Drawing has
// two stages: creation and frame ticks draw into the back buffer, and a later paint copies that
// into the window's own pixels, which the helper here compares one by one. Modal calls block, so
// whatever must happen while a dialog is open is queued on the run loop beforehand. Forms are
// mostly owned by the test, so the managers are reset before the forms go out of scope.
void expectSamePixels(const OV::UIA::Picture& a, const OV::UIA::Picture& b)
{
    // Equal sizes are required first, because the loop below uses the bounds of one picture to
    // address both. A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(a.getWidth(), b.getWidth());
    ASSERT_EQ(a.getHeight(), b.getHeight());
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            ASSERT_EQ(*a.pixelAddress(x, y), *b.pixelAddress(x, y)) << x << "," << y;
}

// Must be called before doDialog, which does not return until the dialog has ended. The dialog is
// captured by reference, so it has to outlive the queued call.
void postEnd(OV::UIA::Dialog& dialog, std::uint32_t code)
{
    platform::RunLoop::instance().callAfter(std::chrono::microseconds(0), [&dialog, code] { dialog.endDialog(code); });
}

class WindowTest : public qgltest::ToolkitTest {
protected:
    // The caller keeps ownership. A form manager gets the bare pointer, so resetForms must run
    // before the returned form is destroyed.
    std::unique_ptr<Form> makeForm(OV::GP::Point size, std::uint32_t colour)
    {
        auto form = std::make_unique<Form>();
        form->resize(size);
        form->setBackgroundColor(colour);
        form->init();
        return form;
    }
};

} // namespace

TEST_F(WindowTest, CreationTakesTheFormsSizeAndDrawsEverything)
{
    StandaloneWindow window(nullptr, nullptr, true);
    auto top = makeForm({120, 30}, 0xFF0000FF);
    auto bottom = makeForm({80, 50}, 0xFF00FF00);
    window.getFormManager()->addForm(top.get(), true);
    window.getFormManager()->addForm(bottom.get(), true);

    StandaloneWindow::CreateData data;
    // Right and bottom of 0 leave the size open: the window takes the position from here and the
    // size from its forms.
    data.rect = {200, 100, 0, 0};
    ASSERT_TRUE(window.create(data));
    EXPECT_EQ(window.getCreateData().flags & 0x5u, 0x5u);
    // The forms are stacked: width is the larger of 120 and 80, height is 30 + 50 = 80. From the
    // corner at 200, 100 this gives 320, 180.
    EXPECT_EQ(window.getCreateData().rect, (OV::GP::Rect{200, 100, 320, 180}));
    EXPECT_EQ(window.getSize(true), (OV::GP::Point{120, 80}));
    // Read before the first paint, so the colours checked next come from the drawing done by
    // create.
    const OV::UIA::Picture& back = window.getPicture();
    EXPECT_EQ(*back.pixelAddress(10, 10), 0xFF0000FFu);
    // Row 40 lies past the 30 rows of the top form and so belongs to the second one.
    EXPECT_EQ(*back.pixelAddress(10, 40), 0xFF00FF00u);

    // The paint copies the back buffer into the window.
    EXPECT_TRUE(window.paintNow());
    expectSamePixels(window.getPixelStore(), back);

    // A window under another frame gets that frame's window as its parent.
    Window<OV::UIA::PopupWindow> popup(&window, nullptr, true);
    ASSERT_TRUE(popup.create({}));
    EXPECT_EQ(popup.getCreateData().parent, &window);
    EXPECT_NE(popup.getCreateData().flags & 0x40u, 0u);
    // The popup goes first because the window is its parent.
    popup.destroy();
    window.destroy();
    // Both forms are declared after the window and are destroyed before it, so the manager has to
    // drop its pointers now.
    window.getFormManager()->resetForms();
}

TEST_F(WindowTest, FrameTickDrawsOnlyWhatChanged)
{
    StandaloneWindow window(nullptr, nullptr, true);
    auto form = makeForm({100, 100}, 0xFF202020);
    ProbeControl* probe = makeProbe(1, {10, 20, 30, 40}, 3, true);
    probe->colour = 0xFFAA0000;
    form->addControl(probe);
    window.getFormManager()->addForm(form.get(), true);
    ASSERT_TRUE(window.create({}));
    window.paintNow();
    // Creation has already drawn the probe some number of times; the check after the idle tick is
    // relative to that number.
    const int drawsAfterCreate = probe->draws;

    OV::UIA::TimerEventData tick;
    // An idle tick still counts as handled, though it draws nothing and marks nothing.
    EXPECT_TRUE(window.sendEvent(OV::UIA::EventId::kTimer, &tick));
    EXPECT_TRUE(window.getDirtyRegion().isEmpty()) << "nothing changed, nothing marked";
    EXPECT_EQ(probe->draws, drawsAfterCreate);

    probe->colour = 0xFF00AA00;
    // Changing the colour alone goes unnoticed; the invalidation is what makes the next tick
    // redraw the probe.
    probe->invalidate();
    window.sendEvent(OV::UIA::EventId::kTimer, &tick);
    // The dirty region is exactly the probe's rectangle, not the whole form, and the pixel checked
    // next at 15, 25 lies inside it.
    EXPECT_EQ(qgltest::rectsOf(window.getDirtyRegion()), (std::vector<OV::GP::Rect>{{10, 20, 30, 40}}));
    EXPECT_EQ(*window.getPicture().pixelAddress(15, 25), 0xFF00AA00u);
    // Up to this call the new colour exists in the back buffer but has not been copied to the
    // window.
    window.paintNow();
    expectSamePixels(window.getPixelStore(), window.getPicture());

    // A drag from the windowing layer reaches the forms as a move.
    auto drag = qgltest::move(15, 25);
    window.sendEvent(OV::UIA::EventId::kMouseDrag, &drag);
    EXPECT_EQ(probe->count(OV::UIA::EventId::kMouseMove), 1u);
    EXPECT_EQ(probe->count(OV::UIA::EventId::kMouseDrag), 0u);
    window.destroy();
    window.getFormManager()->resetForms();
}

// The whole path on the application's master timer: the window's frame timer runs the control's
// timer, the control repaints, the tick draws it into the back buffer and the paint that follows
// copies it into the window.
TEST_F(WindowTest, MasterTimerDrivesControlTimersDrawingAndPainting)
{
    // Done before the application and its timer exist, so that this thread is known as the main
    // one when their work arrives on the main queue.
    platform::MainQueue::instance().markCurrentThreadAsMain();
    qgltest::TestModule module;
    auto* application = new OV::UIA::Application();
    // The module takes charge of the application from here; it is ended by destroyApplication
    // below and never deleted in this test.
    ASSERT_TRUE(module.attachApplication(application));
    application->setMasterTimerTimeout(5);
    {
        // The inner block makes the window and the form go away before the application is
        // destroyed.
        StandaloneWindow window(nullptr, nullptr, true);
        auto form = makeForm({40, 40}, 0xFF000000);
        ProbeControl* blinker = makeProbe(1, {0, 0, 40, 40}, 3, true);
        form->addControl(blinker);
        window.getFormManager()->addForm(form.get(), true);
        // The control's timer is requested while there is no window yet; it has to start running
        // once create has set up the frame timer.
        blinker->setTimer(1, 0);
        int ticks = 0;
        // Each timer event picks a new colour, 0xFF000001 for the first and 0xFF000003 for the
        // third, so a tick that was not drawn shows up as a stale pixel.
        blinker->onEventHook = [&](std::uint32_t id) {
            if (id == OV::UIA::EventId::kTimer) {
                ++ticks;
                blinker->colour = 0xFF000000u + std::uint32_t(ticks);
                blinker->invalidate();
            }
        };
        ASSERT_TRUE(window.create({}));
        ASSERT_NE(window.getFrameTimer(), nullptr);
        // The deadline is checked between iterations. If too few ticks arrive, the loop ends and
        // the assertion on the count fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ticks < 3 && std::chrono::steady_clock::now() < deadline)
            platform::RunLoop::instance().iterate(true);
        ASSERT_GE(ticks, 3);
        // Runs whatever is still queued. Without this, the last colour could be in the back buffer
        // while its paint is still waiting, and the two pictures would differ.
        while (platform::RunLoop::instance().iterate(false)) {
        }
        EXPECT_EQ(*window.getPicture().pixelAddress(20, 20), blinker->colour);
        expectSamePixels(window.getPixelStore(), window.getPicture());
        window.destroy();
        // The frame timer lives as long as the platform window: create makes it and destroy
        // removes it.
        EXPECT_EQ(window.getFrameTimer(), nullptr);
        window.getFormManager()->resetForms();
    }
    module.destroyApplication();
    // Empties the main queue after the application is gone, so no work posted by this test is left
    // for a later one.
    platform::MainQueue::instance().drain();
}

TEST_F(WindowTest, SizeQueryAndResizeOfASingleResizableForm)
{
    StandaloneWindow window(nullptr, nullptr, true);
    auto form = makeForm({400, 300}, 0xFF101010);
    form->setResizable(true, {320, 240});
    auto* stretch = makeProbe(1, {0, 0, 400, 10});
    // With this flag the control's right edge follows the form's width, which the resize below
    // relies on.
    stretch->setLayoutFlags(0x1);
    form->addControl(stretch);
    window.getFormManager()->addForm(form.get(), true);
    ASSERT_TRUE(window.create({}));

    OV::UIA::SizeLimitsEventData limits;
    window.sendEvent(OV::UIA::EventId::kSizeLimits, &limits);
    EXPECT_EQ(limits.flags & 1u, 1u);
    // The window passes on the minimum size of its one resizable form, not the current 400 by 300.
    EXPECT_EQ(limits.size, (OV::GP::Point{320, 240}));

    // Wider but lower than before, with the height of 260 still above the minimum of 240. The
    // viewport, the stretched control (right edge 400 to 500) and the back buffer must follow
    // together.
    window.setSize({500, 260}, true);
    EXPECT_EQ(form->getVisibleSize(), (OV::GP::Point{500, 260}));
    EXPECT_EQ(stretch->getPosition().right, 500);
    EXPECT_EQ(window.getPicture().getWidth(), 500);
    window.destroy();
    window.getFormManager()->resetForms();
}

TEST_F(WindowTest, ModalDialogRunsUntilEndedAndNests)
{
    Dialog outer(nullptr, nullptr, true);
    Dialog inner(nullptr, nullptr, true);
    auto outerForm = makeForm({50, 40}, 0xFF000000);
    // Just the outer form is resizable; that difference is what the two style checks at the end
    // compare.
    outerForm->setResizable(true, {10, 10});
    auto innerForm = makeForm({30, 20}, 0xFFFFFFFF);
    outer.getFormManager()->addForm(outerForm.get(), true);
    inner.getFormManager()->addForm(innerForm.get(), true);

    std::vector<std::string> order;
    std::uint32_t innerCode = 0;
    // Queued before outer.doDialog, so it runs inside the outer dialog's loop and opens the inner
    // dialog from there, one modal loop within the other.
    platform::RunLoop::instance().callAfter(std::chrono::microseconds(0), [&] {
        order.push_back("outer running");
        // The end of the inner dialog is queued before the call that blocks on it.
        postEnd(inner, 7);
        innerCode = inner.doDialog({});
        order.push_back("inner ended");
        // Runs after the inner loop has returned, so the outer dialog is still open at this point
        // and ends with its own code.
        outer.endDialog(3);
    });
    // doDialog returns the code given to endDialog: 3 here and 7 for the inner one, without the
    // two being mixed up.
    EXPECT_EQ(outer.doDialog({}), 3u);
    EXPECT_EQ(innerCode, 7u);
    EXPECT_EQ(order, (std::vector<std::string>{"outer running", "inner ended"}));
    EXPECT_FALSE(outer.hasPlatformWindow());
    // One resizable form and no style given: a resizable window.
    EXPECT_EQ(outer.getCreateData().style & 0x2u, 0x2u);
    EXPECT_EQ(inner.getCreateData().style & 0x2u, 0u);
    outer.getFormManager()->resetForms();
    inner.getFormManager()->resetForms();
}

TEST_F(WindowTest, ProgressDialogOpensCentredOnTheWorkspace)
{
    // show() does not return until the dialog is finished, so this class collects what it sees
    // while the dialog is open, and the test checks the copies afterwards.
    struct Probe : ProgressDialogBase {
        Probe() : ProgressDialogBase(nullptr) {}
        // No window exists yet at this point, so position, size and visibility are read in a
        // queued call that runs once the dialog is up. That call also ends the dialog through
        // finished().
        void onPreCreate(OV::UIA::Dialog::CreateData& data) override
        {
            created = data;
            platform::RunLoop::instance().callAfter(std::chrono::microseconds(0), [this] {
                position = getScreenPosition();
                size = getSize(true);
                visible = isVisible();
                setText("Loading");
                finished();
            });
        }
        OV::UIA::Dialog::CreateData created;
        OV::GP::Point position;
        OV::GP::Point size;
        bool visible = false;
    };
    OV::UIA::Window::setDesktopWorkspaceRect({0, 0, 1920, 1080});
    Probe dialog;
    // The 5 is the id of the text label; the label created below gets the same id.
    auto* form = new ProgressFormBase(5, 0);
    form->resize({400, 100});
    // No form resource here: the controls are added after the dialog tried to create it.
    dialog.setForm(form, 0, true);
    LabelControl* label = static_cast<LabelControl*>(Control::createObject("Label"));
    label->setID(5);
    form->addControl(label);
    // Comes after the label has been added, so that the form can find the control with id 5 and
    // offer it as its text label.
    form->init();
    ASSERT_EQ(form->getTextLabel(), label);

    dialog.show();
    EXPECT_EQ(dialog.created.flags, 10u);
    EXPECT_EQ(dialog.created.style, 0x28u);
    // Centred in 1920 by 1080 with a form of 400 by 100: (1920 - 400) / 2 = 760 and (1080 - 100) /
    // 2 = 490.
    EXPECT_EQ(dialog.position, (OV::GP::Point{760, 490}));
    EXPECT_EQ(dialog.size, (OV::GP::Point{400, 100}));
    EXPECT_TRUE(dialog.visible);
    // The text was set on the dialog while it was open and has to arrive in the form's label.
    EXPECT_EQ(label->getText(), "Loading");
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(WindowTest, AboutDialogFillsItsLabelsAndClosesFromTheSwitch)
{
    // No bits give the bare name without brackets. The third case also sets the AVX bit, which
    // does not show up in the text.
    const std::vector<std::pair<std::uint32_t, std::string>> modes = {
        {0, "x64"},
        {OV::GP::eSIMD_SSE2, "x64 (SSE2)"},
        {OV::GP::eSIMD_SSE | OV::GP::eSIMD_SSE2 | OV::GP::eSIMD_SSE3 | OV::GP::eSIMD_AVX, "x64 (SSE, SSE2, SSE3)"},
    };
    for (const auto& [bits, text] : modes)
        EXPECT_EQ(AboutDialog2::processorModeText(bits), text) << bits;

    // The about form, written with the toolkit's own writers.
    Form source;
    source.resize({200, 100});
    // The first pair spells out its type because the type of the whole braced list is deduced from
    // it; the short pairs after it are converted.
    for (auto [id, cls] : {std::pair<std::uint32_t, const char*>{1, "Label"}, {2, "Label"}, {3, "Switch"}}) {
        Control* control = Control::createObject(cls);
        control->setID(id);
        // The controls lie on top of each other, which does no harm as they are found by id and
        // not by position.
        control->setPosition({0, 0, 50, 20});
        source.addControl(control);
    }
    qgltest::Resources resources;
    // The form is serialised under id 900 before the dialog is initialised, since that is when it
    // loads its main form.
    resources.addWritten("FRM ", 900, [&](OV::GP::Stream& s) { source.write(s); });
    ResourceManager manager;
    ASSERT_TRUE(manager.init(0, 0));

    // The ids tie the dialog to the record written above: form 900, version label 1, processor
    // mode label 2 and close switch 3.
    struct About : AboutDialog2 {
        std::uint32_t getMainFormID() const override { return 900; }
        std::uint32_t getVersionLabelControlID() const override { return 1; }
        std::uint32_t getProcessorModeLabelControlID() const override { return 2; }
        std::uint32_t getCloseSwitchControlID() const override { return 3; }
    } about;
    about.init(&manager);
    // The cast checks two things at once: that control 1 was read back and that it came back as a
    // label.
    auto* version = dynamic_cast<LabelControl*>(about.getAboutForm().getControl(1));
    auto* mode = dynamic_cast<LabelControl*>(about.getAboutForm().getControl(2));
    Control* close = about.getAboutForm().getControl(3);
    ASSERT_NE(version, nullptr);
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(version->getText().empty());
    // The expected text is built from the same detected processor flags, so the check holds on
    // machines with different support.
    EXPECT_EQ(mode->getText(), AboutDialog2::processorModeText(OV::GP::SystemInfo::s_eSIMDSupport));

    // Stands in for a click on the switch. It is queued first, because doDialog blocks until the
    // switch's action ends the dialog.
    platform::RunLoop::instance().callAfter(std::chrono::microseconds(0), [close] {
        ControlEventData action;
        close->notifyListeners(ControlEvent::kAction, &action, false);
    });
    about.doDialog({});
    EXPECT_FALSE(about.hasPlatformWindow());
    // The manager is shut down after the dialog that loads from it has closed.
    manager.deInit();
}

TEST_F(WindowTest, SplashHideTakesDownWindowFormAndResources)
{
    SplashDialog2 splash;
    ASSERT_TRUE(splash.getResourceManager().init(0, 0));
    // The form is handed over to the splash and not deleted here. After hide() the pointer must
    // not be used again.
    auto* form = new Form();
    form->resize({64, 32});
    form->init();
    splash.setForm(form);
    splash.getPopup().getFormManager()->addForm(form, true);
    ASSERT_TRUE(splash.getPopup().create({}));
    EXPECT_EQ(splash.getPopup().getSize(true), (OV::GP::Point{64, 32}));
    // The form draws on the splash's own resource manager, which hide() shuts down together with
    // the window and the form.
    EXPECT_EQ(form->getResourceManager(), &splash.getResourceManager());

    splash.hide();
    EXPECT_FALSE(splash.getPopup().hasPlatformWindow());
    EXPECT_EQ(splash.getForm(), nullptr);
    EXPECT_EQ(splash.getPopup().getFormManager()->getFormCount(), 0u);
    EXPECT_FALSE(splash.getResourceManager().isInitialized());
}

namespace {
// doShow creates and destroys the dialog itself, so the test never holds an instance. Counters and
// texts are static so that they can be read after the object is gone.
struct CountedAbout : StandardAboutDialog2 {
    CountedAbout() { ++made; }
    ~CountedAbout() override { ++gone; }
    void enableControls(Form* form) override
    {
        if (Control* label = form->getControl(2))
            label->setVisible(false);
        // The control is used without a null check: controls 4 and 9 must exist in the loaded form
        // and be labels, as the record in the test below provides.
        versionText = dynamic_cast<LabelControl*>(form->getControl(4))->getText();
        modeText = dynamic_cast<LabelControl*>(form->getControl(9))->getText();
        Control* close = form->getControl(3);
        // Queued and not sent at once, so the close action arrives after this hook has returned.
        // The captured switch belongs to the form, which has to be alive until then.
        platform::RunLoop::instance().callAfter(std::chrono::microseconds(0), [close] {
            ControlEventData action;
            close->notifyListeners(ControlEvent::kAction, &action, false);
        });
    }
    static inline int made = 0;
    static inline int gone = 0;
    static inline std::string versionText, modeText;
};
} // namespace

// The standard about box: form 10000 with its labels 4 and 9 and close switch 3, shown over a
// parent only, and gone once closed.
TEST_F(WindowTest, StandardAboutDialogShowsOverAParentAndEndsFromItsSwitch)
{

    // Without a parent the dialog object is not even constructed, which the count of 0 confirms.
    StandardAboutDialog2::doShow<CountedAbout>(nullptr);
    EXPECT_EQ(CountedAbout::made, 0);

    Form source;
    source.resize({200, 100});
    for (auto [id, cls] : {std::pair<std::uint32_t, const char*>{2, "Label"}, {3, "Switch"}, {4, "Label"}, {9, "Label"}}) {
        Control* control = Control::createObject(cls);
        control->setID(id);
        control->setPosition({0, 0, 50, 20});
        source.addControl(control);
    }
    qgltest::Resources resources;
    // The dialog's own code asks for form 10000, so the record has to be registered under exactly
    // that id before doShow.
    resources.addWritten("FRM ", 10000, [&](OV::GP::Stream& s) { source.write(s); });

    OV::UIA::StandaloneWindow parent;
    OV::UIA::StandaloneWindow::CreateData data;
    // The flag goes with the rectangle set on the next line, giving the parent a fixed size
    // without any form.
    data.flags = data.kRectGiven;
    data.rect = {0, 0, 300, 200};
    ASSERT_TRUE(parent.create(data));
    // Blocks until the queued switch action has closed the dialog. One construction and one
    // destruction afterwards show that the object does not outlive the call.
    StandardAboutDialog2::doShow<CountedAbout>(&parent);
    EXPECT_EQ(CountedAbout::made, 1);
    EXPECT_EQ(CountedAbout::gone, 1);
    EXPECT_FALSE(CountedAbout::versionText.empty());
    EXPECT_EQ(CountedAbout::modeText, AboutDialog2::processorModeText(OV::GP::SystemInfo::s_eSIMDSupport));
    parent.destroy();
}
