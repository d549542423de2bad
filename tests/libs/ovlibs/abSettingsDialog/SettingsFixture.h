#pragma once
// The settings dialog over the host interface on in-memory devices: the toolkit up, the three
// forms (5000, 5001, 5008) built in code and written into the process-wide resource map with
// their picture and font tables (fonts 5003 and 5004 DejaVu Sans), an interface that counts
// what the dialog stores and restores, and helpers that act inside the modal run.

#include "../abFramework/QSAHostFixture.h"
#include "../qgl/Resource/QglResources.h"

#include "abQglAudioSettingsDialog/AudioSettingsDialog.h"
#include "gp/Stream.h"
#include "platform/RunLoop.h"
#include "qgl/Controls/LabelControl.h"
#include "qgl/Controls/SelectorControl.h"
#include "qgl/Controls/SubFormControl.h"
#include "qgl/Controls/SwitchControl.h"
#include "qgl/Controls/ValueEditControl.h"
#include "qgl/Font.h"
#include "qgl/FontManager.h"
#include "qgl/Form.h"
#include "qgl/Lib.h"
#include "qgl/Lists/ListControlDefImpl.h"
#include "qgl/Menus/ButtonMenu.h"
#include "qgl/PictureManager.h"
#include "qgl/StackedForm.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace settingstest {

using OV::AB::ImpQSASetupDialog;
using OV::AB::MainSetupForm;

struct ControlSpec {
    const char* className;
    std::uint32_t id;
    OV::GP::Rect rect;
    const char* text = nullptr;
};

// A form record of that size and controls, as the form writer writes it.
inline qgltest::Bytes formRecord(OV::GP::Point size, const std::vector<ControlSpec>& controls)
{
    OV::QGL::Form form;
    form.resize(size);
    form.setBackgroundColor(0xFFD8D8D8);
    for (const ControlSpec& spec : controls) {
        OV::QGL::Control* control = OV::QGL::Control::createObject(spec.className);
        EXPECT_NE(control, nullptr) << spec.className;
        if (control == nullptr)
            continue;
        control->setID(spec.id);
        control->setPosition(spec.rect);
        if (spec.text != nullptr) {
            if (auto* label = dynamic_cast<OV::QGL::LabelControl*>(control)) {
                label->setText(spec.text);
                label->setFontID(5003);
            } else if (auto* sw = dynamic_cast<OV::QGL::SwitchControl*>(control)) {
                sw->setText(spec.text);
                sw->setFontID(5003);
            }
        }
        form.addControl(control);
    }
    return qgltest::written([&](OV::GP::Stream& s) { form.write(s); });
}

inline void addSettingsForms(qgltest::Resources& resources)
{
    resources.add("FRM ", 5000,
                  formRecord({600, 420}, {{"StackedSubForm", 3, {0, 40, 600, 370}},
                                          {"Switch", 100, {10, 8, 110, 32}, "Audio"},
                                          {"Switch", 103, {120, 8, 220, 32}, "Routing"},
                                          {"Switch", 104, {230, 8, 330, 32}, "MIDI"},
                                          {"Switch", 4, {400, 380, 490, 410}, "OK"},
                                          {"Switch", 5, {500, 380, 590, 410}, "Cancel"}}));
    std::vector<ControlSpec> audio = {{"ButtonMenu", 1, {150, 10, 450, 30}},
                                      {"ButtonMenu", 4, {150, 40, 450, 60}},
                                      {"ButtonMenu", 3, {150, 70, 300, 90}},
                                      {"Selector", 2, {150, 100, 450, 120}},
                                      {"Label", 19, {460, 100, 590, 120}, "-"},
                                      {"Label", 8, {150, 130, 300, 150}, "-"},
                                      {"Switch", 103, {460, 130, 590, 150}, "Control Panel"},
                                      {"Label", 21, {10, 130, 140, 150}, "Status"},
                                      {"Label", 27, {10, 100, 140, 120}, "Buffer Size"}};
    std::uint32_t top = 170;
    for (std::uint32_t id : {12u, 14u, 15u, 17u, 20u, 23u})
        audio.push_back({"Label", id, {10, std::int32_t(top), 140, std::int32_t(top + 18)}, "Latency"}), top += 20;
    top = 170;
    for (std::uint32_t id : {13u, 16u, 22u, 24u})
        audio.push_back({"Label", id, {150, std::int32_t(top), 300, std::int32_t(top + 18)}, "-"}), top += 20;
    resources.add("FRM ", 5001, formRecord({600, 330}, audio));
    resources.add("FRM ", 5008, formRecord({600, 330}, {{"List2", 1, {10, 40, 590, 320}},
                                                        {"Switch", 116, {10, 8, 110, 32}, "Inputs"},
                                                        {"Switch", 117, {120, 8, 220, 32}, "Outputs"},
                                                        {"Label", 27, {300, 8, 450, 32}, "Clock offset"},
                                                        {"ValueEdit", 5, {460, 8, 590, 32}}}));

    OV::QGL::PictureManager pictures;
    resources.add("PM  ", 5000, qgltest::written([&](OV::GP::Stream& s) { pictures.write(s); }));
    OV::QGL::FontManager fontTable(nullptr);
    fontTable.addResource(5003, nullptr);
    fontTable.addResource(5004, nullptr);
    resources.add("FM  ", 5000, qgltest::written([&](OV::GP::Stream& s) { fontTable.write(s); }));
    for (std::uint32_t id : {5003u, 5004u}) {
        OV::QGL::Font font;
        font.setMode(OV::QGL::Font::eModeTrueType);
        font.setFontResourceID(5000, 0);
        font.setFontHeight(id == 5003 ? 12 : 11);
        resources.add("FNT ", id, qgltest::written([&](OV::GP::Stream& s) { font.write(s); }));
    }
    resources.addDejaVu(5000);
}

// The interface, counting the dialog's last word on the set-up.
class CountingHost : public qsatest::TestHost {
public:
    using TestHost::TestHost;
    bool restoreSetup() override
    {
        ++restores;
        return TestHost::restoreSetup();
    }
    void storeSetup() override
    {
        ++stores;
        TestHost::storeSetup();
    }
    unsigned restores = 0;
    unsigned stores = 0;
};

// The sampler's MIDI ports: "Port A" to "Port D" on the input side only.
class PortInstrument : public ProbeInstrument {
public:
    using ProbeInstrument::ProbeInstrument;
    bool getMidiPortNames(std::map<int, std::string>& names, bool output) const override
    {
        if (output)
            return false;
        names = {{0, "Port A"}, {1, "Port B"}, {2, "Port C"}, {3, "Port D"}};
        return true;
    }
};

template <class T>
T* controlOf(const OV::QGL::Form& form, std::uint32_t id)
{
    return dynamic_cast<T*>(form.getControl(id));
}

inline std::string labelText(const OV::QGL::Form& form, std::uint32_t id)
{
    if (auto* label = controlOf<OV::QGL::LabelControl>(form, id))
        return label->getText();
    if (auto* sw = controlOf<OV::QGL::SwitchControl>(form, id))
        return sw->getText();
    return "<no control>";
}

// A value change (100001) of a switch, as a click gives it.
inline bool clickSwitch(OV::QGL::Form& form, std::uint32_t id)
{
    OV::QGL::Control* control = form.getControl(id);
    if (control == nullptr || !control->isEnabled())
        return false;
    OV::QGL::SwitchControl::ControlDataEventData data;
    data.value = 1;
    return control->notifyListeners(OV::QGL::ControlEvent::kAction, &data, false);
}

// Choosing entry index of a menu button's menu, after it was filled on opening.
inline void chooseFromButton(OV::QGL::Form& form, std::uint32_t id, std::int32_t index)
{
    auto* button = controlOf<OV::QGL::ButtonMenuControlBase<OV::QGL::PopupMenu>>(form, id);
    ASSERT_NE(button, nullptr);
    OV::QGL::ButtonMenuControlBase<OV::QGL::PopupMenu>::MenuEventData opening;
    opening.menu = &button->getMenu();
    button->notifyListeners(100101, &opening, false);
    OV::QGL::SwitchControl::ControlDataEventData data;
    data.value = std::uint32_t(index);
    button->notifyListeners(OV::QGL::ControlEvent::kAction, &data, false);
}

// The entry of a menu button's menu with that text, after filling it; -1 when none.
inline std::int32_t entryOf(OV::QGL::Form& form, std::uint32_t id, const std::string& text)
{
    auto* button = controlOf<OV::QGL::ButtonMenuControlBase<OV::QGL::PopupMenu>>(form, id);
    if (button == nullptr)
        return -1;
    OV::QGL::ButtonMenuControlBase<OV::QGL::PopupMenu>::MenuEventData opening;
    opening.menu = &button->getMenu();
    button->notifyListeners(100101, &opening, false);
    for (std::int32_t i = 0; i < button->getMenu().getNumEntries(); ++i)
        if (button->getMenu().getEntry(i)->m_strText == text)
            return i;
    return -1;
}

// A press (or release) on a list cell, as the list reports it.
inline bool pressCell(OV::QGL::Form& form, int row, int column, std::uint32_t action = 1)
{
    OV::QGL::Control* list = form.getControl(1);
    if (list == nullptr)
        return false;
    OV::UIA::MouseButtonEventData mouse;
    mouse.action = action;
    OV::QGL::DETAIL::ListControlBase::ListControlEventData data(OV::UIA::EventId::kMouseButton, &mouse, row, column);
    return list->notifyListeners(OV::QGL::DETAIL::ListControlBase::kEventCellPressed, &data, false);
}

inline bool chooseMenuEntry(OV::QGL::PopupMenu& menu, std::int32_t index)
{
    OV::QGL::PopupMenu::PopupMenuEventData data;
    data.value = index;
    return menu.notifyListeners(OV::QGL::ControlEvent::kAction, &data, false);
}

inline OV::QGL::ListControl2* listOf(OV::QGL::Form& page) { return controlOf<OV::QGL::ListControl2>(page, 1); }

// How a test ends the dialog.
enum class End { OK, Cancel, CloseButton, Escape };

// Ends the running dialog as the user would: OK and Cancel by their switches, the close button and
// Escape through the window's queries, as the windowing layer asks them.
inline void endAs(ImpQSASetupDialog& dialog, End end)
{
    MainSetupForm& form = *dialog.getMainForm();
    switch (end) {
    case End::OK: clickSwitch(form, MainSetupForm::kOK); break;
    case End::Cancel: clickSwitch(form, MainSetupForm::kCancel); break;
    case End::CloseButton: {
        OV::UIA::QueryEventData query;
        dialog.sendEvent(OV::UIA::EventId::kQueryClose, &query);
        if (query.answer != 0)
            dialog.destroy();
        break;
    }
    case End::Escape: {
        OV::UIA::QueryEventData query;
        dialog.sendEvent(OV::UIA::EventId::kQueryCancel, &query);
        if (query.answer != 0)
            dialog.endDialog(0);
        break;
    }
    }
}

// Runs the dialog; inside is called in its modal run and must end it (a dialog left open ends as
// Cancel after ten seconds, failing the test).
inline int runDialog(OV::AB::InterfaceQSA& host, unsigned flags, const std::function<void(ImpQSASetupDialog&)>& inside,
                     OV::UIA::WindowBase* parent = nullptr, const std::string& title = {})
{
    bool called = false;
    platform::RunLoop::instance().callAfter(std::chrono::milliseconds(0), [&] {
        ImpQSASetupDialog* dialog = ImpQSASetupDialog::running();
        if (dialog == nullptr)
            return;
        called = true;
        inside(*dialog);
    });
    platform::RunLoop::instance().callAfter(std::chrono::seconds(10), [] {
        if (ImpQSASetupDialog* dialog = ImpQSASetupDialog::running()) {
            ADD_FAILURE() << "the dialog was left open";
            endAs(*dialog, End::Cancel);
        }
    });
    const int result = OV::AB::openAudioSettingsDialog(host, parent, title, flags);
    EXPECT_TRUE(called) << "the dialog did not run";
    return result;
}

// Pumps the main loop until the condition holds (two seconds at most).
inline bool pumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        platform::RunLoop::instance().iterate(false);
    }
    return true;
}

class SettingsDialogTest : public qsatest::QSAHostTest {
protected:
    void SetUp() override
    {
        QSAHostTest::SetUp();
        platform::MainQueue::instance().markCurrentThreadAsMain();
        ASSERT_TRUE(OV::QGL::Lib::init());
        addSettingsForms(resources);
    }
    void TearDown() override
    {
        QSAHostTest::TearDown();
        OV::QGL::Lib::deInit();
    }

    // A host over the Test devices, its set-up stored (the device Alpha running).
    CountingHost& makeCountingHost(unsigned inputs = 2, unsigned outputs = 8, ProbeInstrument* instrument = nullptr)
    {
        auto* counting = new CountingHost(inputs, outputs);
        host.reset(counting);
        host->setInstrument(instrument != nullptr ? instrument : new PortInstrument(host.get()));
        EXPECT_TRUE(host->init());
        OV::AB::QSAAccess::setDeviceByID(*host, idOf("Alpha"));
        host->storeSetup();
        counting->stores = 0;
        return *counting;
    }

    qgltest::Resources resources;
};

} // namespace settingstest
