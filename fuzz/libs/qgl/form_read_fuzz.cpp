// The "FRM " form record from any bytes, with every control class the toolkit registers and the
// application's classic list: a read must never crash, the form must initialise, take a short
// sequence of mouse, wheel, key and timer events over each control it read and draw whatever it
// holds, and what it writes back must read again.

#include "FuzzSupport.h"
#include "HeadlessFrame.h"

#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "gp/MemoryStream.h"
#include "qgl/Control.h"
#include "qgl/Form.h"
#include "qgl/FormManager.h"
#include "qgl/Controls/ListControl.h"
#include "qgl/Lib.h"
#include "qgl/Lists/ListControlDefImpl.h"
#include "qgl/Menus/ButtonMenu.h"
#include "qgl/Menus/MenuEntry.h"
#include "qgl/ResourceManager.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Picture.h"

namespace {

fuzz::Bytes written(const std::function<void(OV::GP::Stream&)>& write)
{
    OV::GP::MemoryStream out;
    out.init(OV::GP::IStorage::eAccessReadWrite, 0, 256);
    write(out);
    const auto size = static_cast<std::size_t>(out.getMemoryStorage().getPos64());
    const std::uint8_t* data = out.getMemoryStorage().getData();
    return fuzz::Bytes(data, data + size);
}

void bringUp()
{
    static bool up = false;
    if (!up) {
        OV::QGL::Lib::init();
        OV::QGL::ListControl::doRegister();
        up = true;
    }
}

// Over the centre of every control: enter, press, drag, release, a wheel step and a key; then
// timer ticks for the whole window. Events go the window's way, so menus that open take them.
void interact(OV::QGL::Form& form, OV::QGL::FormManager& window)
{
    using namespace OV::UIA;
    std::vector<OV::GP::Point> centres;
    for (const OV::QGL::Control* control : form.getControls()) {
        const OV::GP::Rect& r = control->getPosition();
        centres.push_back({std::int32_t((std::int64_t(r.left) + r.right) / 2),
                           std::int32_t((std::int64_t(r.top) + r.bottom) / 2)});
    }
    for (const OV::GP::Point& at : centres) {
        MouseMoveEventData move;
        move.x = at.x;
        move.y = at.y;
        window.sendEvent(EventId::kMouseMove, &move);
        MouseButtonEventData button;
        button.x = at.x;
        button.y = at.y;
        window.sendEvent(EventId::kMouseButton, &button);
        move.x += 6;
        window.sendEvent(EventId::kMouseMove, &move);
        button.action = MouseButtonEventData::kRelease;
        window.sendEvent(EventId::kMouseButton, &button);
        MouseWheelEventData wheel;
        wheel.x = at.x;
        wheel.y = at.y;
        wheel.delta = 1;
        window.sendEvent(EventId::kMouseWheel, &wheel);
        KeyEventData key;
        key.key = KeyCode::kUp;
        form.sendEvent(EventId::kKeyDown, &key);
        window.sendEvent(EventId::kKeyDown, &key);
    }
    for (int i = 0; i < 12; ++i)
        window.onFrameTimer(nullptr);
}

fuzz::Seeds seeds()
{
    bringUp();
    OV::QGL::Form form;
    form.resize({120, 80});
    form.setResizable(true, {40, 30});
    form.setHintText("seed");
    std::uint32_t id = 1;
    std::int32_t x = 0;
    for (const char* name : {"ButtonMenu", "ButtonMenuControl2", "Generic", "Label", "LevelMonitor", "List2",
                             "ObjectBoxControl", "Scope", "Selector", "ShadeArea", "StackedSubForm", "SubForm", "Switch",
                             "TextEdit", "Tree View", "ValueEdit", "List"}) {
        OV::QGL::Control* control = OV::QGL::Control::createObject(name);
        if (auto* button = dynamic_cast<OV::QGL::ButtonMenuControl*>(control)) {
            button->getMenu().addEntry("One", nullptr, 1);
            button->getMenu().addSeparator();
            button->getMenu().addEntry("Two", "2", 2);
        }
        if (auto* button = dynamic_cast<OV::QGL::ButtonMenuControl2*>(control)) {
            auto* one = new OV::QGL::DETAIL::CommonMenuEntry;
            one->m_strText = "One";
            button->getPopup().appendEntry({}, one);
            button->getPopup().appendEntry({}, new OV::QGL::DETAIL::SeparatorMenuEntry);
        }
        control->setID(id++);
        control->setPosition({x, 0, x + 15, 20});
        x += 15;
        form.addControl(control);
    }
    // A list with a header whose record holds a line spacing far out of range: its pane's layout
    // once overflowed adding it to the header band. The list is written alone (a form would lay
    // it out at once) and appended as the form's only control.
    OV::QGL::Form extreme;
    extreme.resize({120, 80});
    fuzz::Bytes record = written([&](OV::GP::Stream& s) { extreme.write(s); });
    record.resize(record.size() - 4); // the control count, 0
    OV::QGL::ListControl2 list;
    list.setPosition({0, 0, 120, 20});
    list.setHideHeader(false);
    list.setLineSpacing(std::numeric_limits<std::int32_t>::min() + 12);
    const fuzz::Bytes control = written([&](OV::GP::Stream& s) {
        s.writeS32(1);
        s.writeU32(1);
        s.writeU32(1);
        s.writeString("List2");
        s.writeString("");
        list.write(s);
    });
    record.insert(record.end(), control.begin(), control.end());
    return {{"stock", written([&](OV::GP::Stream& s) { form.write(s); })},
            {"list2-spacing", record}};
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 16)
        return 0;
    bringUp();
    static OV::QGL::ResourceManager resources;
    static const bool managers = resources.init(0, 0);
    static_cast<void>(managers);

    fuzz::Bytes input(data, data + size);
    OV::GP::MemoryStream in;
    in.init(OV::GP::IStorage::eAccessRead, input.empty() ? nullptr : input.data(), input.size());
    static OV::QGL::FormManager window;
    static tessora::test::HeadlessFrame frame(&window, {200, 150});
    static const bool framed = (frame.setResourceManager(&resources), true);
    static_cast<void>(framed);
    OV::QGL::Form form;
    form.setResourceManager(&resources);
    const bool read = form.read(in);
    window.addForm(&form, true);
    form.init();
    interact(form, window);

    OV::UIA::Picture picture;
    picture.setSize(64, 64, true);
    picture.clear(0);
    const OV::GP::Region whole(OV::GP::Rect{0, 0, 64, 64});
    form.onDraw(picture, whole);
    OV::GP::Region invalid;
    form.getInvalidRegion(invalid, 0xFFFF);

    if (read) {
        const fuzz::Bytes again = written([&](OV::GP::Stream& s) {
            if (!form.write(s))
                std::abort();
        });
        fuzz::Bytes copy = again;
        OV::GP::MemoryStream back;
        back.init(OV::GP::IStorage::eAccessRead, copy.empty() ? nullptr : copy.data(), copy.size());
        OV::QGL::Form reread;
        if (!reread.read(back))
            std::abort();
    }
    window.hideOverlayControl();
    form.deInit();
    window.removeForm(&form);
    return 0;
}
