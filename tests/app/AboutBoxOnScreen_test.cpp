// The about box as the program ships it, on a private X display: form 10000 of the built
// resources, modal over a window. The screen shows the dialog's back buffer pixel for pixel, with
// the version and processor mode filled in; a press on the close switch shows it pressed, and
// its release sends 100001, which ends the dialog. The engine's entry opens nothing without a
// parent.

#include "BuiltResources.h"
#include "ScreenCapture.h"
#include "XvfbServer.h"

#include "Engine/EngineCore/BEngine.h"
#include "app/TessoraAboutDialog.h"
#include "gp/SystemInfo.h"
#include "platform/Gui.h"
#include "platform/NativeWindow.h"
#include "platform/RunLoop.h"
#include "qgl/Controls/LabelControl.h"
#include "qgl/Controls/SwitchControl.h"
#include "qgl/Controls/TextEditControl.h"
#include "qgl/Lib.h"
#include "uia/AppModule.h"
#include "uia/DeviceContext.h"
#include "uia/EventIds.h"
#include "uia/EventTimerManager.h"
#include "uia/ResourceContainer.h"
#include "uia/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessora::test::XvfbServer;

void pump()
{
    platform::gui::flushEvents();
}

bool pumpUntil(const std::function<bool()>& done)
{
    return tessora::test::pumpUntil(pump, done);
}

class VersionedModule : public OV::UIA::AppModule {
public:
    bool init() override { return true; }
    void deInit(bool) override {}

protected:
    std::string programVersion() const override { return "6.4.2"; }
};

// The parent: a plain window that paints grey.
class ParentWindow : public OV::UIA::StandaloneWindow {
public:
    bool onEvent(std::uint32_t id, void* data) override
    {
        if (id == OV::UIA::EventId::kPaint) {
            static_cast<OV::UIA::DeviceContext*>(data)->updateFromPicture(back, false);
            return true;
        }
        return StandaloneWindow::onEvent(id, data);
    }
    OV::UIA::Picture back;
};

// The shipped dialog, with what its close switch sent. While it is open its steps run one after
// another, the modal loop turning (and the frame timer drawing) between them; a step that fails
// fatally, or a dialog still open after five seconds, ends it.
class ProbeAbout : public TessoraAboutDialog {
public:
    using Step = std::function<void(ProbeAbout&)>;
    static inline std::vector<Step> s_steps;
    static inline std::vector<std::pair<std::uint32_t, std::uint32_t>> s_sent;
    static inline bool s_opened = false;

    void enableControls(OV::QGL::Form* form) override
    {
        TessoraAboutDialog::enableControls(form);
        s_opened = true;
        m_safety = platform::RunLoop::instance().callAfter(std::chrono::seconds(5), [this] { endDialog(); });
        schedule(0);
    }
    bool onControlEvent(std::uint32_t controlId, std::uint32_t eventId, OV::QGL::ControlEventData* data) override
    {
        s_sent.push_back({controlId, eventId});
        return TessoraAboutDialog::onControlEvent(controlId, eventId, data);
    }
    ~ProbeAbout() override
    {
        platform::RunLoop::instance().cancel(m_safety);
        platform::RunLoop::instance().cancel(m_next);
    }

private:
    void schedule(std::size_t step)
    {
        if (step >= s_steps.size())
            return;
        m_next = platform::RunLoop::instance().callAfter(std::chrono::milliseconds(150), [this, step] {
            s_steps[step](*this);
            if (::testing::Test::HasFatalFailure())
                endDialog();
            else
                schedule(step + 1);
        });
    }

    platform::RunLoop::CallId m_safety = 0;
    platform::RunLoop::CallId m_next = 0;
};

class AboutBoxOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::startGuiOnDisplay(); }

    void SetUp() override
    {
        TESSORA_REQUIRE_GUI();
        ASSERT_NO_FATAL_FAILURE(apptest::mapBuiltResources(m_container));
        ASSERT_TRUE(OV::GP::SystemInfo::init());
        ASSERT_TRUE(OV::QGL::Lib::init());
        m_up = true;

        m_parent.back.setSize(640, 400, true);
        for (std::int32_t i = 0; i < 640 * 400; ++i)
            m_parent.back.getData()[i] = 0xFF808080u;
        OV::UIA::Window::CreateData data;
        data.flags = OV::UIA::Window::CreateData::kRectGiven;
        data.style = 0x421;
        data.rect = {40, 40, 680, 440};
        data.title = "Tessora";
        ASSERT_TRUE(m_parent.create(data));
        m_parent.invalidate();
        pump();
    }

    void TearDown() override
    {
        ProbeAbout::s_steps.clear();
        ProbeAbout::s_sent.clear();
        ProbeAbout::s_opened = false;
        if (m_parent.hasScreenWindow())
            m_parent.destroy();
        if (m_up)
            OV::QGL::Lib::deInit();
        OV::UIA::ResourceFacade::clearResourceMap();
        pump();
    }

    static XvfbServer& display() { return XvfbServer::shared(); }

    static platform::gui::NativeWindow* screenOf(OV::UIA::WindowBase& window)
    {
        return static_cast<platform::gui::NativeWindow*>(window.getScreenWindow());
    }

    // Whether the screen shows exactly the dialog's back buffer.
    static ::testing::AssertionResult showsBackBuffer(ProbeAbout& dialog)
    {
        return tessora::test::screenShows(*screenOf(dialog), dialog.getPicture(), pump);
    }

    VersionedModule m_module;
    OV::UIA::EventTimerManager m_timers;
    OV::UIA::ResourceContainer m_container;
    ParentWindow m_parent;
    bool m_up = false;
};

} // namespace

TEST_F(AboutBoxOnScreen, ShowsItsBackBufferAndClosesFromItsSwitch)
{
    OV::GP::Rect close;
    int x = 0, y = 0;
    std::uint32_t edgeBefore = 0;
    auto edgeOf = [&](ProbeAbout& dialog) { return dialog.getPicture().getData()[close.top * 420 + close.left + 10]; };
    ProbeAbout::s_steps = {
        [&](ProbeAbout& dialog) {
            OV::QGL::Form& form = dialog.getAboutForm();
            auto* version = dynamic_cast<OV::QGL::LabelControl*>(form.getControl(4));
            auto* mode = dynamic_cast<OV::QGL::LabelControl*>(form.getControl(9));
            ASSERT_NE(version, nullptr);
            ASSERT_NE(mode, nullptr);
            EXPECT_EQ(version->getText(), "6.4.2");
            // Every x86-64 processor this runs on has the three.
            EXPECT_EQ(mode->getText(), "x64 (SSE, SSE2, SSE3)");
            ASSERT_NE(form.getControl(2), nullptr);
            EXPECT_FALSE(form.getControl(2)->isVisible());
            auto* credits = dynamic_cast<OV::QGL::TextEditControl*>(form.getControl(1));
            ASSERT_NE(credits, nullptr);
            EXPECT_EQ(credits->getScrollbarWidth(), 15);
            auto* button = dynamic_cast<OV::QGL::SwitchControl*>(form.getControl(3));
            ASSERT_NE(button, nullptr);
            close = button->getPosition();

            auto* screen = screenOf(dialog);
            ASSERT_NE(screen, nullptr);
            ASSERT_TRUE(pumpUntil([&] {
                int sx, sy, w, h;
                screen->getContentRect(sx, sy, w, h);
                return w == 420 && h == 260 && screen->windowId() != 0;
            }));
            // Centred on the parent.
            int px, py, pw, ph, w, h;
            screenOf(m_parent)->getContentRect(px, py, pw, ph);
            screen->getContentRect(x, y, w, h);
            EXPECT_NEAR(x + w / 2, px + pw / 2, 1);
            EXPECT_NEAR(y + h / 2, py + ph / 2, 1);
        },
        [&](ProbeAbout& dialog) {
            EXPECT_TRUE(showsBackBuffer(dialog));
            edgeBefore = edgeOf(dialog);
            display().run({"xdotool", "mousemove", std::to_string(x + (close.left + close.right) / 2),
                           std::to_string(y + (close.top + close.bottom) / 2), "mousedown", "1"},
                          pump);
        },
        // Pressed: the switch's second frame, orange-edged, and nothing sent yet.
        [&](ProbeAbout& dialog) {
            EXPECT_NE(dialog.getFrameTimer(), nullptr);
            EXPECT_EQ(edgeOf(dialog) | 0xFF000000u, 0xFFDC8C3Cu) << "the press shows";
            EXPECT_NE(edgeOf(dialog), edgeBefore);
            EXPECT_TRUE(showsBackBuffer(dialog));
            for (const auto& [control, event] : ProbeAbout::s_sent)
                EXPECT_NE(event, OV::QGL::ControlEvent::kAction) << "sent before the release";
            // The release ends the modal loop; doShow returns below.
            display().run({"xdotool", "mouseup", "1"}, pump);
        },
    };
    OV::QGL::StandardAboutDialog2::doShow<ProbeAbout>(&m_parent);
    EXPECT_TRUE(ProbeAbout::s_opened);
    const std::pair<std::uint32_t, std::uint32_t> action{3, OV::QGL::ControlEvent::kAction};
    EXPECT_NE(std::find(ProbeAbout::s_sent.begin(), ProbeAbout::s_sent.end(), action), ProbeAbout::s_sent.end())
        << "the release sends 100001";
}

TEST_F(AboutBoxOnScreen, TheEngineOpensNothingWithoutAParent)
{
    BEngine::ShowAboutDialog(nullptr);
    OV::QGL::StandardAboutDialog2::doShow<ProbeAbout>(nullptr);
    pump();
    EXPECT_FALSE(ProbeAbout::s_opened);
}
