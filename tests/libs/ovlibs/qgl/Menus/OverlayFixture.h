#pragma once
// A window without a native window for the menus that float in a form manager's overlay: a frame
// on a resource manager, its form manager and one 400 x 300 form in it, and helpers that send
// pointer, key and timer events the way the window does.

#include <gtest/gtest.h>

#include "../Resource/PictureFonts.h"
#include "HeadlessFrame.h"
#include "gp/Region.h"
#include "qgl/Events.h"
#include "qgl/Form.h"
#include "qgl/FormManager.h"
#include "qgl/Frame.h"
#include "qgl/Menus/PopupMenuControl.h"
#include "qgl/ResourceManager.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

#include <list>
#include <memory>
#include <vector>

namespace QGLTest {

// A fixed-width picture font: 4 pixels a character, 12 high.
constexpr std::uint32_t kMenuFontPicture = 60;
constexpr std::uint32_t kMenuFont = 61;

// The window of the menus: 400 x 300, without a native window.
class OverlayFrame : public tessora::test::HeadlessFrame {
public:
    explicit OverlayFrame(OV::QGL::FormManager* manager) : HeadlessFrame(manager, {400, 300}) {}
};

// What the listeners of a popup heard: event ids with the paths they carried.
struct PathLog : OV::QGL::ControlListener {
    struct Heard {
        std::uint32_t event;
        std::list<int> path;
        bool operator==(const Heard&) const = default;
    };
    bool onControlEvent(std::uint32_t, std::uint32_t eventId, OV::QGL::ControlEventData* data) override
    {
        const auto* menu = static_cast<const OV::QGL::PopupMenuControlBase::MenuEventData*>(data);
        heard.push_back({eventId, menu != nullptr && menu->path != nullptr ? *menu->path : std::list<int>{}});
        return false;
    }
    std::vector<std::uint32_t> ids() const
    {
        std::vector<std::uint32_t> out;
        for (const Heard& h : heard)
            out.push_back(h.event);
        return out;
    }
    std::vector<Heard> heard;
};

inline std::ostream& operator<<(std::ostream& os, const PathLog::Heard& h)
{
    os << "{" << h.event << ", :";
    for (int i : h.path)
        os << i << ":";
    return os << "}";
}

class OverlayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_data.add("XTGA", kMenuFontPicture, qgltest::fixedFontPicture(4, 12));
        m_data.add("FNT ", kMenuFont, qgltest::pictureFontRecord(kMenuFontPicture, 0, 0));
        OV::GP::Region::init();
        ASSERT_TRUE(m_resources.init(0, 0));
        m_frame = std::make_unique<OverlayFrame>(&m_manager);
        m_frame->setResourceManager(&m_resources);
        m_form = std::make_unique<OV::QGL::Form>();
        m_form->setResourceManager(&m_resources);
        m_form->resize({400, 300});
        m_manager.addForm(m_form.get(), true);
        m_form->init();
    }
    void TearDown() override
    {
        m_manager.hideOverlayControl();
        m_form->deInit();
        m_manager.removeForm(m_form.get());
        m_form.reset();
        m_frame.reset();
        m_resources.deInit();
        OV::GP::Region::deInit();
    }

    bool move(int x, int y)
    {
        OV::UIA::MouseMoveEventData data;
        data.x = x;
        data.y = y;
        return m_manager.sendEvent(OV::UIA::EventId::kMouseMove, &data);
    }
    bool button(int x, int y, std::uint32_t action)
    {
        OV::UIA::MouseButtonEventData data;
        data.x = x;
        data.y = y;
        data.action = action;
        return m_manager.sendEvent(OV::UIA::EventId::kMouseButton, &data);
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            m_manager.onFrameTimer(nullptr);
    }
    static bool key(OV::QGL::Control& target, std::uint32_t code)
    {
        OV::UIA::KeyEventData data;
        data.key = code;
        return target.onEvent(OV::UIA::EventId::kKeyDown, &data);
    }
    // The overlay point at the middle of a level's row.
    static OV::GP::Point rowCentre(const OV::QGL::PopupMenuControlBase& popup,
                                   const OV::QGL::PopupMenuControlBase::LevelControl& level, int row)
    {
        const OV::GP::Rect cell = level.getCellPos(row, 0);
        const OV::GP::Rect& at = level.getPosition();
        const OV::GP::Rect& p = popup.getPosition();
        return {p.left + at.left + (cell.left + cell.right) / 2, p.top + at.top + (cell.top + cell.bottom) / 2};
    }
    // Hovers a row: the first move only arms hover tracking, the second highlights.
    void hover(const OV::QGL::PopupMenuControlBase& popup, const OV::QGL::PopupMenuControlBase::LevelControl& level,
               int row)
    {
        const OV::GP::Point at = rowCentre(popup, level, row);
        move(at.x - 10, at.y);
        move(at.x, at.y);
    }

    qgltest::Resources m_data;
    OV::QGL::ResourceManager m_resources;
    OV::QGL::FormManager m_manager;
    std::unique_ptr<OverlayFrame> m_frame;
    std::unique_ptr<OV::QGL::Form> m_form;
};

} // namespace QGLTest
