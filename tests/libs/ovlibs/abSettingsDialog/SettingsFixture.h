#pragma once
// The settings dialog over the host interface on in-memory devices: the toolkit up, the dialog's
// compiled resources (forms 5000, 5001 and 5008, picture and font sets 5000) in the resource map,
// an interface that counts what the dialog stores and restores, and helpers that act inside the
// modal run.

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
#include "uia/ResourceContainer.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace settingstest {

using OV::AB::ImpQSASetupDialog;
using OV::AB::MainSetupForm;

// The dialog's compiled forms, pictures and fonts, entered into the process-wide resource map
// (the mapping stays until the process ends).
inline void addSettingsForms()
{
    OV::UIA::ResourceContainer container;
    ASSERT_TRUE(container.openRead(std::filesystem::path(TESSORA_SETTINGS_CONTAINER))) << TESSORA_SETTINGS_CONTAINER;
    ASSERT_TRUE(container.mapResources(OV::UIA::ResourceFacade::g_theResourceMap));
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
        addSettingsForms();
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

    qgltest::Resources resources; // the module and a clean map
};

} // namespace settingstest
