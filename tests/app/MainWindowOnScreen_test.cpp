// The main window on a private X display, holding a form of the built resources (the about form,
// its close switch turned into a toggle): the window takes the forms' size, the screen shows its
// back buffer pixel for pixel, and a click on the switch sends 100001, after which the next
// screenshot shows it pressed, again equal to the back buffer.

#include "BuiltResources.h"
#include "ScreenCapture.h"
#include "XvfbServer.h"

#include "TessoraUI/TessoraFormManager.h"
#include "app/BWindow.h"
#include "platform/Gui.h"
#include "platform/NativeWindow.h"
#include "platform/RunLoop.h"
#include "qgl/Controls/SwitchControl.h"
#include "qgl/Form.h"
#include "qgl/FormManager.h"
#include "qgl/Lib.h"
#include "qgl/ResourceManager.h"
#include "uia/AppModule.h"
#include "uia/EventTimerManager.h"
#include "uia/ResourceContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessora::test::XvfbServer;

// The display's events and the main loop's timers (the window draws on its frame timer).
void pump()
{
    platform::gui::flushEvents();
    platform::RunLoop::instance().iterate(false);
}

bool pumpUntil(const std::function<bool()>& done)
{
    return tessora::test::pumpUntil(pump, done);
}

class QuietModule : public OV::UIA::AppModule {
public:
    bool init() override { return true; }
    void deInit(bool) override {}
};

// The main window's form manager with a toolkit form manager of its own.
class FormsOnScreen : public TessoraFormManager {
public:
    OV::QGL::FormManager* getQGLFormManager() override { return &qgl; }
    OV::QGL::FormManager qgl;
};

struct Recorder : OV::QGL::ControlListener {
    bool onControlEvent(std::uint32_t controlId, std::uint32_t eventId, OV::QGL::ControlEventData*) override
    {
        seen.push_back({controlId, eventId});
        return false;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
};

class MainWindowOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::startGuiOnDisplay(); }

    void SetUp() override
    {
        TESSORA_REQUIRE_GUI();
        ASSERT_NO_FATAL_FAILURE(apptest::mapBuiltResources(m_container));
        ASSERT_TRUE(OV::QGL::Lib::init());
        m_up = true;
        ASSERT_TRUE(m_resources.init(10000, 10000));
    }

    void TearDown() override
    {
        if (m_up) {
            m_resources.deInit();
            OV::QGL::Lib::deInit();
        }
        OV::UIA::ResourceFacade::clearResourceMap();
        pump();
    }

    static XvfbServer& display() { return XvfbServer::shared(); }

    static ::testing::AssertionResult showsBackBuffer(BWindow& window)
    {
        return tessora::test::screenShows(*static_cast<platform::gui::NativeWindow*>(window.getScreenWindow()),
                                          window.getPicture(), pump);
    }

    QuietModule m_module;
    OV::UIA::EventTimerManager m_timers;
    OV::UIA::ResourceContainer m_container;
    OV::QGL::ResourceManager m_resources;
    bool m_up = false;
};

} // namespace

TEST_F(MainWindowOnScreen, ShowsItsBackBufferAndAClickedSwitchPressed)
{
    auto owned = std::make_unique<FormsOnScreen>();
    FormsOnScreen& forms = *owned;
    OV::QGL::Form form;
    form.setResourceManager(&m_resources);
    forms.qgl.createAndAddForm(&form, 10000, true);
    auto* button = dynamic_cast<OV::QGL::SwitchControl*>(form.getControl(3));
    ASSERT_NE(button, nullptr);
    // A toggle: its two frames are its two values.
    button->setBehaviour(OV::QGL::SwitchControl::eToggle);
    button->setAutoOnOff(true);
    button->setHasClickedState(false);
    Recorder recorder;
    button->addEventListener(&recorder);

    auto* window = new BWindow(&m_resources, std::move(owned));
    BWindow::CreateData data;
    data.left = 60;
    data.top = 50;
    data.style = 0x421;
    data.title = "Tessora";
    ASSERT_TRUE(window->create(data));
    auto* screen = static_cast<platform::gui::NativeWindow*>(window->getScreenWindow());
    ASSERT_NE(screen, nullptr);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(pumpUntil([&] {
        screen->getContentRect(x, y, w, h);
        return w == 420 && h == 260 && screen->windowId() != 0;
    })) << "the window takes the forms' size";
    EXPECT_FALSE(screen->isResizable());
    EXPECT_FALSE(screen->isDeletable());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pump();
    EXPECT_TRUE(showsBackBuffer(*window));

    const OV::GP::Rect r = button->getPosition();
    auto edge = [&] { return window->getPicture().getData()[r.top * 420 + r.left + 10] | 0xFF000000u; };
    EXPECT_EQ(edge(), 0xFF969EACu);
    display().run({"xdotool", "mousemove", std::to_string(x + (r.left + r.right) / 2),
                   std::to_string(y + (r.top + r.bottom) / 2), "click", "1"},
                  pump);
    ASSERT_TRUE(pumpUntil([&] { return edge() == 0xFFDC8C3Cu; })) << "the click shows";
    const std::pair<std::uint32_t, std::uint32_t> action{3, OV::QGL::ControlEvent::kAction};
    EXPECT_EQ(std::count(recorder.seen.begin(), recorder.seen.end(), action), 1);
    EXPECT_EQ(button->getValue(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pump();
    EXPECT_TRUE(showsBackBuffer(*window));

    forms.qgl.removeForm(&form);
    window->setAutoDelete(true);
    window->destroy();
    pump();
}
