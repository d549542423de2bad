// The "FRM " form record from any bytes, with every control class the toolkit registers: a read
// must never crash, the form must initialise, take a short sequence of mouse, wheel, key and
// timer events over each control it read and draw whatever it holds, and what it writes back
// must read again.

#include "FuzzSupport.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "gp/MemoryStream.h"
#include "qgl/Control.h"
#include "qgl/Form.h"
#include "qgl/Controls/ListControl.h"
#include "qgl/Lib.h"
#include "qgl/Menus/ButtonMenu.h"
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
// timer ticks for the whole form.
void interact(OV::QGL::Form& form)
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
        form.sendEvent(EventId::kMouseMove, &move);
        MouseButtonEventData button;
        button.x = at.x;
        button.y = at.y;
        form.sendEvent(EventId::kMouseButton, &button);
        form.sendEvent(EventId::kMouseMove, &move);
        button.action = MouseButtonEventData::kRelease;
        form.sendEvent(EventId::kMouseButton, &button);
        MouseWheelEventData wheel;
        wheel.x = at.x;
        wheel.y = at.y;
        wheel.delta = 1;
        form.sendEvent(EventId::kMouseWheel, &wheel);
        KeyEventData key;
        key.key = KeyCode::kUp;
        form.sendEvent(EventId::kKeyDown, &key);
    }
    TimerEventData tick;
    for (int i = 0; i < 3; ++i)
        form.sendEvent(EventId::kTimer, &tick);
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
    for (const char* name : {"ButtonMenu", "Generic", "Label", "LevelMonitor", "List2", "Scope", "Selector", "ShadeArea",
                             "StackedSubForm", "SubForm", "Switch", "TextEdit", "Tree View", "ValueEdit", "List"}) {
        OV::QGL::Control* control = OV::QGL::Control::createObject(name);
        if (auto* button = dynamic_cast<OV::QGL::ButtonMenuControl*>(control)) {
            button->getMenu().addEntry("One", nullptr, 1);
            button->getMenu().addSeparator();
            button->getMenu().addEntry("Two", "2", 2);
        }
        control->setID(id++);
        control->setPosition({x, 0, x + 15, 20});
        x += 15;
        form.addControl(control);
    }
    return {{"stock", written([&](OV::GP::Stream& s) { form.write(s); })}};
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
    OV::QGL::Form form;
    form.setResourceManager(&resources);
    const bool read = form.read(in);
    form.init();
    interact(form);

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
    form.deInit();
    return 0;
}
