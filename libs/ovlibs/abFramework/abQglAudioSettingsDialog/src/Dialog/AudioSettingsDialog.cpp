/*
 * Builds and runs the modal set-up dialog: openAudioSettingsDialog() makes the window and the main
 * form, which stacks three pages and shows one of them. A control event goes from a page to the
 * host, directly or through QSAAccess, and the pages refresh by reading the state back from there.
 * Host notifications lead to the same refresh functions. Each form registers for them in init()
 * and leaves them in deInit() or, at the latest, in its destructor. The look and place of popup
 * menus are static members, changed for the dialog's run and put back afterwards.
 */
#include "abQglAudioSettingsDialog/AudioSettingsDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "abFramework/IInstrument.h"
#include "abFramework/InterfaceQSA.h"
#include "gp/Assert.h"
#include "qgl/Controls/LabelControl.h"
#include "qgl/Controls/SelectorControl.h"
#include "qgl/Controls/SubFormControl.h"
#include "qgl/Controls/SwitchControl.h"
#include "qgl/Controls/ValueEditControl.h"
#include "qgl/FormManager.h"
#include "qgl/Lists/ListControlDefImpl.h"
#include "qgl/Menus/ButtonMenu.h"
#include "qgl/ResourceManager.h"
#include "qgl/StackedForm.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

namespace OV::AB {

namespace {

using OV::QGL::ControlEvent::kAction;
using ButtonMenu = OV::QGL::ButtonMenuControlBase<OV::QGL::PopupMenu>;

constexpr std::uint32_t kMenuOpening = 100101;
constexpr std::uint32_t kMenuFont = 5003;
constexpr std::uint32_t kDisabledFont = 5004;
constexpr std::uint32_t kMenuBackground = 0xFFE6E6E6;
constexpr std::uint32_t kMenuSelection = 0xFFFFFFFF;
constexpr std::uint32_t kMenuText = 0xFF505050;
constexpr std::int32_t kPageMenuHeight = 200;
constexpr std::int32_t kButtonMenuHeight = 140;
constexpr const char* kNotConnected = "- not connected -";
constexpr const char* kDefaultTitle = "Audio and MIDI Settings";

// Whether the event is a host notification in [first, last], after which the page runs update.
template <class Update>
bool updatedOnNotification(std::uint32_t id, std::uint32_t first, std::uint32_t last, Update update)
{
    // Both ends are inclusive. An id outside the range answers false, which lets the caller's ||
    // go on to Form::onEvent().
    if (id < first || id > last)
        return false;
    update();
    return true;
}

// The cast is made only when the control reports T's own class id, so a missing control and one of
// another class both give null and callers need a single test.
template <class T>
T* controlOf(const OV::QGL::Form& form, std::uint32_t id)
{
    OV::QGL::Control* control = form.getControl(id);
    return control != nullptr && control->getClassName() == T::getClassID() ? static_cast<T*>(control) : nullptr;
}

// A control the page cannot work without.
template <class T>
void checkControl(const OV::QGL::Form& form, std::uint32_t id, int line)
{
    // The line is the caller's __LINE__, so the failure names the init() line of the control
    // concerned and not this helper.
    if (controlOf<T>(form, id) == nullptr)
        OV::GP::Assertion::DoFail(__FILE__, line, "settings form control missing or of the wrong class");
}

void listen(OV::QGL::Form& form, std::uint32_t id, OV::QGL::ControlListener* listener)
{
    if (OV::QGL::Control* control = form.getControl(id)) {
        // Taking the listener off first keeps a second init() from adding it twice, which would
        // handle each event twice.
        control->removeEventListener(listener);
        control->addEventListener(listener);
    }
}

void unlistenAll(OV::QGL::Form& form, OV::QGL::ControlListener* listener)
{
    // Goes over all controls and not just those passed to listen(), so a control added to an
    // init() list needs no matching change here.
    for (OV::QGL::Control* control : form.getControls())
        control->removeEventListener(listener);
}

// A switch a flag turns off: disabled, in the disabled font.
void disableSwitch(OV::QGL::Form& form, std::uint32_t id)
{
    // The font can be changed only on a real switch; a control of another class is still disabled.
    if (auto* sw = controlOf<OV::QGL::SwitchControl>(form, id)) {
        sw->setEnable(false);
        sw->setFontID(kDisabledFont);
    } else if (OV::QGL::Control* control = form.getControl(id)) {
        control->setEnable(false);
    }
}

void setSwitch(OV::QGL::Form& form, std::uint32_t id, bool on)
{
    if (auto* sw = controlOf<OV::QGL::SwitchControl>(form, id))
        sw->setValue(on ? 1 : 0);
}

void showEnableControl(OV::QGL::Form& form, std::uint32_t id, bool on)
{
    if (OV::QGL::Control* control = form.getControl(id)) {
        control->setVisible(on);
        control->setEnable(on);
    }
}

// A mouse press (not a release) behind a list or button event.
bool isPress(const OV::QGL::ControlEventData* data)
{
    // The event id is tested before the cast below, because eventData is read as mouse data for
    // that event alone. A double click counts as a press, so two quick clicks on a cell are both
    // taken.
    if (data == nullptr || data->eventId != OV::UIA::EventId::kMouseButton || data->eventData == nullptr)
        return false;
    const auto* mouse = static_cast<const OV::UIA::MouseButtonEventData*>(data->eventData);
    return mouse->action == OV::UIA::MouseButtonEventData::kPress ||
           mouse->action == OV::UIA::MouseButtonEventData::kDoubleClick;
}

struct ListCell {
    int row = -1;
    int column = -1;
};

// The data must come from a list control, since the cast is not checked. Without data the cell
// stays at (-1, -1), which the callers' row test refuses.
ListCell cellOf(const OV::QGL::ControlEventData* data)
{
    ListCell cell;
    if (data != nullptr) {
        const auto* list = static_cast<const OV::QGL::DETAIL::ListControlBase::ListControlEventData*>(data);
        cell.row = list->getRow();
        cell.column = list->getCol();
    }
    return cell;
}

// Sets the list's rows; the scroll position stays when their number does not change.
void setRows(OV::QGL::ListControl2& list, const std::vector<std::pair<std::string, std::string>>& rows)
{
    // Taken before resize(), after which the two counts would be equal and the list would never go
    // back to the top.
    const bool sameCount = list.getNumEntries() == int(rows.size());
    list.resize(int(rows.size()), true);
    for (int i = 0; i < int(rows.size()); ++i) {
        list.setString(i, 0, rows[std::size_t(i)].first.c_str(), nullptr);
        list.setString(i, 1, rows[std::size_t(i)].second.c_str(), nullptr);
    }
    if (!sameCount)
        list.scrollToRow(0);
    list.doInvalidate();
}

// A form's registration with the interface's notifications.
void registerWith(InterfaceQSA& host, OV::UIA::EventTarget* form, bool& registered)
{
    // The flag pairs each registration with one removal: a repeated init() does not register the
    // form again.
    if (!registered) {
        host.registerNotificationHandler(form);
        registered = true;
    }
}

void unregisterFrom(InterfaceQSA& host, OV::UIA::EventTarget* form, bool& registered)
{
    // Both deInit() and the destructor come here; the flag makes the second call do nothing.
    if (registered) {
        host.unregisterNotificationHandler(form);
        registered = false;
    }
}

// Undoes what a page's init() set up: the host's notifications and its controls' events.
template <class Page>
void detach(Page& page, InterfaceQSA& host, bool& registered)
{
    unregisterFrom(host, &page, registered);
    unlistenAll(page, &page);
}

// The menus of the dialog take the dialog's font and colours while it runs.
class MenuLook {
public:
    // The initialisers save the static values before init() overwrites them. The shadow colour and
    // the selection font flag are passed back unchanged, as the dialog sets neither.
    MenuLook()
        : m_font(OV::QGL::PopupMenu::s_uIDFont), m_background(OV::QGL::PopupMenu::s_colorBackground),
          m_selection(OV::QGL::PopupMenu::s_colorSelection), m_shadow(OV::QGL::PopupMenu::s_colorShadow),
          m_content(OV::QGL::PopupMenu::s_colorContent), m_selectionFont(OV::QGL::PopupMenu::s_bUseSelectionFont)
    {
        OV::QGL::PopupMenu::init(kMenuFont, kMenuBackground, kMenuSelection, m_shadow, kMenuText, m_selectionFont);
    }
    ~MenuLook() { OV::QGL::PopupMenu::init(m_font, m_background, m_selection, m_shadow, m_content, m_selectionFont); }
    // A copy would put the saved look back a second time, perhaps over one set in the meantime.
    MenuLook(const MenuLook&) = delete;
    MenuLook& operator=(const MenuLook&) = delete;

private:
    std::uint32_t m_font, m_background, m_selection, m_shadow, m_content;
    bool m_selectionFont;
};

// The page menu of a form: created on the first initialisation, owned by the form.
OV::QGL::PopupMenu* makePageMenu(std::uint32_t id)
{
    auto* menu = new OV::QGL::PopupMenu();
    menu->setID(id);
    menu->setFontID(std::int32_t(kMenuFont));
    menu->setMaxHeight(kPageMenuHeight);
    return menu;
}

OV::QGL::PopupMenu* attachPageMenu(OV::QGL::Form& form, OV::QGL::PopupMenu*& menu, std::uint32_t id)
{
    // A menu already in the form under this id is kept, so a second init() adds no second menu.
    // The parameter is a reference to the page's own member, which is written only when a menu is
    // made.
    if (form.getControl(id) == nullptr) {
        menu = makePageMenu(id);
        form.addControl(menu);
    }
    return menu;
}

} // namespace

namespace {

// Milliseconds rounded to a tenth, ties to even.
double roundedMs(double samples, unsigned rate) { return std::nearbyint(samples * 1000.0 / double(rate) * 10.0) / 10.0; }

std::string msText(double ms)
{
    char text[64];
    // The value compared here is already rounded. 99.96 ms has become 100.0 and so reads "100 ms";
    // rounding in the format alone would print "100.0 ms".
    std::snprintf(text, sizeof text, ms >= 100.0 ? "%0.0f ms" : "%0.1f ms", ms);
    return text;
}

} // namespace

// A rate of 0 stands for an unknown rate and must not reach the division. 256 samples at 44100 are
// 5.805 ms; times ten that rounds to 58, which gives "5.8 ms".
std::string latencyText(double samples, unsigned rate) { return rate == 0 ? "??? ms" : msText(roundedMs(samples, rate)); }

// ---------------------------------------------------------------------------------------------
// Audio page

ImpQSASoundCardForm::ImpQSASoundCardForm(InterfaceQSA& host) : m_host(host) {}

// Covers a page destroyed without deInit(): the host would otherwise go on calling a dead form.
ImpQSASoundCardForm::~ImpQSASoundCardForm() { unregisterFrom(m_host, this, m_registered); }

void ImpQSASoundCardForm::init()
{
    Form::init();
    checkControl<ButtonMenu>(*this, kDriver, __LINE__);
    checkControl<ButtonMenu>(*this, kDevice, __LINE__);
    checkControl<ButtonMenu>(*this, kSampleRate, __LINE__);
    checkControl<OV::QGL::LabelControl>(*this, kStatus, __LINE__);
    for (std::uint32_t id : {std::uint32_t(kDriver), std::uint32_t(kDevice), std::uint32_t(kSampleRate),
                             std::uint32_t(kBufferSize), std::uint32_t(kControlPanel)})
        listen(*this, id, this);
    // Menus open below their buttons, at the left edge.
    ButtonMenu::s_enPopupLocation = 1;
    // updateForm() disables this button when there is no rate to choose, so it needs a disabled
    // state of its own.
    controlOf<ButtonMenu>(*this, kSampleRate)->setHasDisabledState(true);
    // A replacement for a missing device is chosen before updateForm(), so the page is filled once
    // with the device then in use. On a first init() the form is not yet registered and gets no
    // notification of this change.
    if (QSAAccess::isDeviceUnplugged(m_host))
        QSAAccess::selectFirstDevice(m_host, std::string());
    updateForm();
    registerWith(m_host, this, m_registered);
}

void ImpQSASoundCardForm::deInit()
{
    // Notifications and control events are cut off before the base form is taken down, so none can
    // reach a half-closed page.
    detach(*this, m_host, m_registered);
    Form::deInit();
}

void ImpQSASoundCardForm::showEnable(std::uint32_t id, bool on) { showEnableControl(*this, id, on); }

void ImpQSASoundCardForm::setLabel(std::uint32_t id, const std::string& text)
{
    // The id may belong to a label or a switch, whichever the form holds; with neither, the text
    // is dropped.
    if (auto* label = controlOf<OV::QGL::LabelControl>(*this, id))
        label->setText(text);
    else if (auto* sw = controlOf<OV::QGL::SwitchControl>(*this, id))
        sw->setText(text);
}

void ImpQSASoundCardForm::updateForm()
{
    // Notifications and callers may ask for a refresh at other times too; an uninitialised page
    // ignores them.
    if (!isInitialized())
        return;
    if (auto* driver = controlOf<ButtonMenu>(*this, kDriver))
        driver->setText(QSAAccess::getCurrentDriver(m_host));
    if (auto* device = controlOf<ButtonMenu>(*this, kDevice))
        device->setText(QSAAccess::getCurrentDevice(m_host));

    const bool unplugged = QSAAccess::isDeviceUnplugged(m_host);
    LockedAudioDevice& device = m_host.audioDevice();
    if (unplugged) {
        showEnable(kControlPanel, false);
        setLabel(kStatus, "Not present");
    } else {
        showEnable(kControlPanel, QSAAccess::hasControlPanel(m_host));
        setLabel(kStatus, QSAAccess::isDeviceRunning(m_host) ? "Running" : "Stopped");
    }
    // Here 3 is kSampleRate and 19 is kBufferSizeText. showEnable() also enables the rate button,
    // so this loop has to run before the narrower setEnable() below.
    for (std::uint32_t id : {21u, 3u, 27u, 19u})
        showEnable(id, !unplugged);

    const unsigned rate = unplugged ? 0 : QSAAccess::getCurrentSamplerate(m_host);
    if (auto* rateButton = controlOf<ButtonMenu>(*this, kSampleRate)) {
        rateButton->setText(std::to_string(QSAAccess::getCurrentSamplerate(m_host)));
        std::vector<unsigned> rates;
        const bool listed = !unplugged && device.getSampleRateList(rates);
        // With a device present the button stays usable if its list of rates could not be read. A
        // list that was read must offer at least two rates, since one leaves nothing to choose.
        rateButton->setEnable(!unplugged && (!listed || rates.size() >= 2));
    }
    const unsigned bufferSize = QSAAccess::getCurrentBufferSizeValue(m_host);
    setLabel(kBufferSizeText, std::to_string(bufferSize) + " Samples");

    unsigned inputLatency = 0;
    unsigned outputLatency = 0;
    if (rate != 0 && !unplugged && device.getLatency(inputLatency, outputLatency)) {
        // If the host has no internal input channels, the input latency counts as 0 whatever the
        // device reports, and so adds nothing to the total.
        const unsigned in = QSAAccess::getInternalChannelsCount(m_host, true) == 0 ? 0 : inputLatency;
        const double inMs = roundedMs(in, rate);
        const double bufferMs = roundedMs(bufferSize, rate);
        const double outMs = roundedMs(outputLatency, rate);
        setLabel(kInputLatency, msText(inMs));
        setLabel(kBufferLatency, msText(bufferMs));
        setLabel(kOutputLatency, msText(outMs));
        // The total adds the rounded parts, so it agrees with the tenths shown above it. Three
        // parts of 1.04 ms read 1.0 each and give 3.0, where the unrounded sum would read 3.1.
        setLabel(kTotalLatency, msText(inMs + bufferMs + outMs));
    } else {
        for (std::uint32_t id : {std::uint32_t(kInputLatency), std::uint32_t(kBufferLatency),
                                 std::uint32_t(kOutputLatency), std::uint32_t(kTotalLatency)})
            setLabel(id, "??? ms");
    }

    if (auto* selector = controlOf<OV::QGL::SelectorControl>(*this, kBufferSize)) {
        if (!unplugged && device.hasSelectableBufferSize()) {
            // From 32 to 2048 in 63 steps makes each step (2048 - 32) / 63 = 32 samples, the same
            // grid to which onControlEvent() snaps the value.
            selector->setMinValue(32.0f);
            selector->setMaxValue(2048.0f);
            selector->setSteps(63);
            selector->setValue(float(bufferSize));
            selector->setVisible(true);
            selector->setEnable(true);
        } else {
            // Without a selectable size the selector goes away; with a device present,
            // kBufferSizeText still shows the size in use.
            selector->setVisible(false);
            selector->setEnable(false);
        }
    }
    for (std::uint32_t id : {12u, 13u, 14u, 15u, 16u, 17u, 20u, 22u, 23u, 24u})
        showEnable(id, true);
}

void ImpQSASoundCardForm::fillMenu(std::uint32_t controlId, OV::QGL::PopupMenu& menu, std::int32_t width)
{
    menu.clear();
    menu.setFixedWidth(width - 16);
    menu.setMaxHeight(kButtonMenuHeight);
    menu.setFontID(std::int32_t(kMenuFont));
    switch (controlId) {
    case kDriver: {
        std::vector<std::string> drivers;
        m_host.audioDeviceGetDriverList(drivers);
        for (const std::string& name : drivers)
            menu.addEntry(name, nullptr, std::int32_t(menu.getNumEntries()));
        break;
    }
    case kDevice: {
        std::map<InterfaceQSA::DeviceID, std::string> devices;
        // The devices listed are those of the driver named on the driver button, so this relies on
        // updateForm() having put the current driver's name there.
        const auto* driver = controlOf<ButtonMenu>(*this, kDriver);
        m_host.audioDeviceGetIDList(devices, driver != nullptr ? driver->getText() : std::string());
        // The device id travels as the entry's user data and is turned back into a DeviceID in
        // onControlEvent(). The row number would not do, because ids need not be consecutive.
        for (const auto& [id, name] : devices)
            menu.addEntry(name, nullptr, std::int32_t(id));
        break;
    }
    case kSampleRate: {
        std::vector<unsigned> rates;
        m_host.getSampleRateList(rates);
        // The rate itself is the user data: the entry "48000" carries 48000, so its text never has
        // to be parsed.
        for (unsigned rate : rates)
            menu.addEntry(std::to_string(rate), nullptr, std::int32_t(rate));
        break;
    }
    default:
        break;
    }
}

bool ImpQSASoundCardForm::onControlEvent(std::uint32_t controlId, std::uint32_t eventId,
                                         OV::QGL::ControlEventData* data)
{
    // The three menus are filled only as they open, from the host's lists at that moment.
    // updateForm() therefore has to keep just the button texts up to date.
    if (eventId == kMenuOpening) {
        if (controlId == kDriver || controlId == kDevice || controlId == kSampleRate) {
            auto* button = controlOf<ButtonMenu>(*this, controlId);
            if (button != nullptr)
                fillMenu(controlId, button->getMenu(), button->getPosition().right - button->getPosition().left);
            return button != nullptr;
        }
        return false;
    }
    if (eventId != kAction)
        return false;
    // The chosen entry of a menu button, or -1.
    auto chosen = [&](std::uint32_t id) -> const OV::QGL::PopupMenu::Entry* {
        auto* button = controlOf<ButtonMenu>(*this, id);
        // A missing button or missing event data gives a null entry, not an index, so the cases
        // below test the entry and nothing else.
        if (button == nullptr || data == nullptr)
            return nullptr;
        const std::int32_t index = std::int32_t(static_cast<OV::QGL::SwitchControl::ControlDataEventData*>(data)->value);
        return button->getMenu().getEntry(index);
    };
    switch (controlId) {
    case kDriver: {
        const OV::QGL::PopupMenu::Entry* entry = chosen(kDriver);
        // Choosing the driver already in use must change nothing; selectFirstDevice() would
        // otherwise replace the user's device by a first one.
        if (entry != nullptr && entry->m_strText != QSAAccess::getCurrentDriver(m_host))
            QSAAccess::selectFirstDevice(m_host, entry->m_strText);
        return true;
    }
    case kDevice:
        if (const OV::QGL::PopupMenu::Entry* entry = chosen(kDevice)) {
            // The page is refreshed from the host afterwards and not from the entry, so it shows
            // the device really in use even if this one was not taken. The sample rate below works
            // in the same way.
            QSAAccess::setDeviceByID(m_host, InterfaceQSA::DeviceID(entry->m_iUserData));
            updateForm();
        }
        return true;
    case kSampleRate:
        if (const OV::QGL::PopupMenu::Entry* entry = chosen(kSampleRate)) {
            QSAAccess::setSamplerate(m_host, unsigned(entry->m_iUserData));
            updateForm();
        }
        return true;
    case kBufferSize: {
        auto* selector = controlOf<OV::QGL::SelectorControl>(*this, kBufferSize);
        if (selector == nullptr)
            return false;
        // An event without data falls back on the value the selector holds.
        const float value =
            data != nullptr ? static_cast<OV::QGL::SelectorControl::ControlDataEventData*>(data)->getValue()
                            : selector->getValue();
        // Whole multiples of 32, ties to the even multiple.
        float snapped = std::nearbyint(value / 32.0f) * 32.0f;
        // Halves go to the even multiple: 48 / 32 = 1.5 becomes 2 and gives 64, and 80 / 32 = 2.5
        // also gives 64. A value of 10 snaps to 0 and is raised here to the minimum of 32 that
        // updateForm() set.
        snapped = std::clamp(snapped, selector->getMinValue(), selector->getMaxValue());
        QSAAccess::setBufferSize(m_host, unsigned(snapped));
        // Writes the size the host now reports back into the selector, which may still stand
        // between two steps.
        updateForm();
        return true;
    }
    case kControlPanel: {
        // The switch stays pressed for as long as openASIOPanel() runs and is let go afterwards.
        // The panel may have changed the rate or the buffer size, hence the refresh that follows.
        setSwitch(*this, kControlPanel, true);
        OV::UIA::WindowBase* window = nullptr;
        if (OV::QGL::ManagerContainer* frame = getFrame())
            window = frame->getWindowBase();
        QSAAccess::openASIOPanel(m_host, window);
        setSwitch(*this, kControlPanel, false);
        updateForm();
        return true;
    }
    default:
        return false;
    }
}

bool ImpQSASoundCardForm::onEvent(std::uint32_t eventId, void* eventData)
{
    // Relies on the ids from kNotifyAudioDeviceAdded to kNotifyAudioDeviceChanged forming one
    // unbroken range. A notification taken here does not go on to Form::onEvent().
    return updatedOnNotification(eventId, InterfaceQSA::kNotifyAudioDeviceAdded, InterfaceQSA::kNotifyAudioDeviceChanged,
                                 [this] { updateForm(); }) ||
           Form::onEvent(eventId, eventData);
}

// ---------------------------------------------------------------------------------------------
// Routing page

namespace {

// Rows and channel labels of a bus layout.
std::vector<const char*> layoutLabels(std::uint32_t layout)
{
    // Each label makes one row: layout 2 on a bus named "Main" gives "Main L" and "Main R". A null
    // label leaves the bus name alone, and layout 0 gives no row. Values of 8 and above share the
    // last set.
    switch (layout) {
    case 0: return {};
    case 1: return {nullptr};
    case 2: return {"L", "R"};
    case 3: return {"L", "R", "Cs"};
    case 4: return {"L", "R", "C"};
    case 5: return {"L", "R", "Ls", "Rs"};
    case 6: return {"L", "R", "C", "Ls", "Rs"};
    case 7: return {"L", "R", "C", "LFE", "Ls", "Rs"};
    case 8: return {"L", "R", "C", "LFE", "Ls", "Rs", "Cs"};
    default: return {"L", "R", "C", "LFE", "Ls", "Rs", "Lc", "Rc"};
    }
}

// The instrument's channel names, bus after bus, up to count rows.
std::vector<std::string> channelRowNames(InterfaceQSA& host, bool inputs, unsigned count)
{
    // The limit of 1024 buses is needed for an instrument that reports a bus for every number but
    // no channels: names would then never reach count and the walk would not end.
    std::vector<std::string> names;
    IInstrument* instrument = host.getInstrument();
    // A bus without channels gives no row; the walk ends where the instrument has no more buses.
    for (unsigned bus = 0; instrument != nullptr && names.size() < count && bus < 1024; ++bus) {
        BusProperties properties;
        properties.maxNameLength = 64;
        const bool known = inputs ? instrument->getInputBusProperties(bus, properties)
                                  : instrument->getOutputBusProperties(bus, properties);
        if (!known)
            break;
        for (const char* label : layoutLabels(properties.channelLayout)) {
            // One bus may have more channels than there are rows left, so the count is tested for
            // each label too.
            if (names.size() >= count)
                break;
            names.push_back(label == nullptr ? properties.name : properties.name + " " + label);
        }
    }
    // Channels beyond the buses still get a row of their own.
    while (names.size() < count)
        names.push_back(std::to_string(names.size() + 1));
    // The result has exactly count names, which lets updateList() use names[i] without a test.
    // Without an instrument the rows are simply "1", "2" and so on; with two named channels out of
    // four, the last two are "3" and "4".
    return names;
}

} // namespace

ImpQSARoutingForm::ImpQSARoutingForm(InterfaceQSA& host) : m_host(host), m_menu(nullptr) {}

ImpQSARoutingForm::~ImpQSARoutingForm() { unregisterFrom(m_host, this, m_registered); }

void ImpQSARoutingForm::init()
{
    // The menu has to be in the form before listen() looks for kMenu below, because listen()
    // passes over an id it does not find.
    attachPageMenu(*this, m_menu, kMenu);
    Form::init();
    // The main form gives this page the same form id as the MIDI page, which uses this label and
    // edit field for its clock offset. They have no purpose here.
    if (OV::QGL::Control* label = getControl(kLabel))
        label->setVisible(false);
    if (OV::QGL::Control* edit = getControl(kEdit)) {
        edit->setVisible(false);
        edit->setEnable(false);
    }
    if (auto* list = controlOf<OV::QGL::ListControl2>(*this, kList)) {
        list->setNumCols(2);
        list->setColumnWidth(0, 200);
        list->setColumnWidth(1, 235);
        list->setHideHeader(true);
    }
    for (std::uint32_t id : {std::uint32_t(kList), std::uint32_t(kInputs), std::uint32_t(kOutputs), std::uint32_t(kMenu)})
        listen(*this, id, this);
    // A side without internal channels would show an empty list, so its switch is turned off.
    if (QSAAccess::getInternalChannelsCount(m_host, true) == 0)
        disableSwitch(*this, kInputs);
    if (QSAAccess::getInternalChannelsCount(m_host, false) == 0)
        if (OV::QGL::Control* outputs = getControl(kOutputs))
            outputs->setEnable(false);
    // The page opens on the outputs. This call also sets both switches and fills the list before
    // notifications start to arrive.
    selectSide(false);
    registerWith(m_host, this, m_registered);
}

void ImpQSARoutingForm::deInit()
{
    detach(*this, m_host, m_registered);
    Form::deInit();
}

void ImpQSARoutingForm::selectSide(bool inputs)
{
    // The two switches act as a pair with exactly one on. m_inputs must be set before
    // updateList(), which reads it to choose the side.
    setSwitch(*this, kInputs, inputs);
    setSwitch(*this, kOutputs, !inputs);
    m_inputs = inputs;
    updateList();
}

void ImpQSARoutingForm::createPortNames(std::vector<std::string>& names)
{
    names.clear();
    names.push_back(kNotConnected);
    // The physical count includes the "- not connected -" entry, hence the 1 taken off. A count of
    // 3 gives that entry and the channels "1: ..." and "2: ...".
    const unsigned channels = QSAAccess::getPhysicalChannelsCount(m_host, m_inputs) - 1;
    LockedAudioDevice& device = m_host.audioDevice();
    for (unsigned i = 0; i < channels; ++i) {
        std::string name;
        const bool named = m_inputs ? device.getInputChannelName(i, name) : device.getOutputChannelName(i, name);
        // A channel without a name keeps its row, so an entry's index stays the device channel's
        // index plus 1. The list and the menu both depend on that.
        names.push_back(std::to_string(i + 1) + ": " + (named && !name.empty() ? name : std::string(kNotConnected)));
    }
}

void ImpQSARoutingForm::updateList()
{
    auto* list = controlOf<OV::QGL::ListControl2>(*this, kList);
    if (list == nullptr)
        return;
    std::vector<std::string> ports;
    createPortNames(ports);
    const unsigned count = QSAAccess::getInternalChannelsCount(m_host, m_inputs);
    const std::vector<std::string> names = channelRowNames(m_host, m_inputs, count);
    std::vector<std::pair<std::string, std::string>> rows;
    for (unsigned i = 0; i < count; ++i) {
        // Moves a mapping to its row in ports: channel 0 becomes entry 1, and -1 becomes entry 0,
        // "- not connected -". The sum is made in 64 bits, and an entry outside the list also
        // reads as not connected. Note that getChannelMapping() is given !m_inputs, where the
        // QSAAccess calls take m_inputs.
        const std::int64_t entry = std::int64_t(m_host.getChannelMapping(i, !m_inputs)) + 1;
        const std::string& port = entry >= 0 && entry < std::int64_t(ports.size()) ? ports[std::size_t(entry)]
                                                                                  : std::string(kNotConnected);
        rows.emplace_back(names[i], " " + port);
    }
    setRows(*list, rows);
}

bool ImpQSARoutingForm::onControlEvent(std::uint32_t controlId, std::uint32_t eventId,
                                       OV::QGL::ControlEventData* data)
{
    switch (controlId) {
    case kInputs:
        selectSide(true);
        return true;
    case kOutputs:
        selectSide(false);
        return true;
    case kList: {
        if (eventId != OV::QGL::DETAIL::ListControlBase::kEventCellPressed || !isPress(data))
            return false;
        const ListCell cell = cellOf(data);
        auto* list = controlOf<OV::QGL::ListControl2>(*this, kList);
        // Column 0 holds the application channel's name and opens no menu; only the port beside it
        // can be changed.
        if (list == nullptr || m_menu == nullptr || cell.row < 0 || cell.column == 0)
            return false;
        // A count of 1 is the "- not connected -" entry alone. There is nothing to choose, but the
        // press still counts as handled.
        if (QSAAccess::getPhysicalChannelsCount(m_host, m_inputs) <= 1)
            return true;
        std::vector<std::string> ports;
        createPortNames(ports);
        m_menu->clear();
        for (std::size_t i = 0; i < ports.size(); ++i)
            m_menu->addEntry(ports[i], nullptr, std::int32_t(i));
        m_menu->setMinWidth(list->getColumnWidth(1));
        // The choice comes back later as a kMenu event that carries just the entry's index, so the
        // row has to be remembered here.
        m_menuRow = cell.row;
        OV::GP::Rect rect = list->getCellPos(cell.row, 1);
        OV::GP::Point point{rect.left, rect.bottom};
        // The cell's position counts from the list's corner; adding the list's own position turns
        // it into a point of the form, where the menu opens.
        point.x += list->getPosition().left;
        point.y += list->getPosition().top;
        m_menu->popup(point, this, true, false);
        return true;
    }
    case kMenu: {
        // A row below 0 means that no cell has been pressed yet, so a choice would have no channel
        // to go to.
        if (eventId != kAction || data == nullptr || m_menuRow < 0)
            return false;
        const std::int32_t index = static_cast<OV::QGL::PopupMenu::PopupMenuEventData*>(data)->getValue();
        if (index < 0)
            return false;
        // The index is passed on as it is: setMappedChannel() gets 0 for not connected and device
        // channel + 1 otherwise, in the order of createPortNames().
        QSAAccess::setMappedChannel(m_host, unsigned(m_menuRow), unsigned(index), m_inputs);
        updateList();
        return true;
    }
    default:
        return false;
    }
}

bool ImpQSARoutingForm::onEvent(std::uint32_t eventId, void* eventData)
{
    return updatedOnNotification(eventId, InterfaceQSA::kNotifyAudioDeviceAdded, InterfaceQSA::kNotifyAudioDeviceChanged,
                                 [this] { updateList(); }) ||
           Form::onEvent(eventId, eventData);
}

// ---------------------------------------------------------------------------------------------
// MIDI page

ImpQSAMidiForm::ImpQSAMidiForm(InterfaceQSA& host, unsigned flags) : m_host(host), m_flags(flags), m_menu(nullptr) {}

ImpQSAMidiForm::~ImpQSAMidiForm() { unregisterFrom(m_host, this, m_registered); }

void ImpQSAMidiForm::init()
{
    attachPageMenu(*this, m_menu, kMenu);
    Form::init();
    checkControl<OV::QGL::ListControl2>(*this, kList, __LINE__);
    checkControl<OV::QGL::SwitchControl>(*this, kOutputs, __LINE__);
    checkControl<OV::QGL::SwitchControl>(*this, kInputs, __LINE__);
    checkControl<OV::QGL::LabelControl>(*this, kLabel, __LINE__);
    checkControl<OV::QGL::ValueEditControl>(*this, kEdit, __LINE__);
    // A side turned off by a flag also gets no listener, so no event of its switch can bring that
    // side up.
    if ((m_flags & kSetupNoMidiOutputs) != 0)
        disableSwitch(*this, kOutputs);
    else
        listen(*this, kOutputs, this);
    if ((m_flags & kSetupNoMidiInputs) != 0)
        disableSwitch(*this, kInputs);
    else
        listen(*this, kInputs, this);
    auto* edit = controlOf<OV::QGL::ValueEditControl>(*this, kEdit);
    // The field shows the host's clock offset with the opposite sign: 120 in the host reads -120
    // here. The kEdit case negates it again, and the two must be changed together.
    edit->setValue(OV::QGL::Value(-std::int32_t(QSAAccess::getCurrentClockOffset(m_host)), OV::QGL::eInt),
                   false, 0, nullptr, true);
    // Listening starts only after the value is set, so filling the field is not taken for an edit
    // by the user.
    listen(*this, kEdit, this);
    listen(*this, kList, this);
    listen(*this, kMenu, this);
    auto* list = controlOf<OV::QGL::ListControl2>(*this, kList);
    list->setNumCols(2);
    list->setDispHeader(0, "Device name", 365);
    list->setDispHeader(1, "Status", 90);
    // m_type is not reset by init() or deInit(), so a page initialised again shows the side it
    // showed last.
    updateLists();
    m_menu->setFontID(std::int32_t(kMenuFont));
    m_menu->setMinWidth(list->getDefaultColumnWidth());
    m_menu->setMaxHeight(kPageMenuHeight);
    registerWith(m_host, this, m_registered);
}

void ImpQSAMidiForm::deInit()
{
    detach(*this, m_host, m_registered);
    // The device belongs to the host and may be gone by the next init(). With null here, the kMenu
    // case refuses a choice until a row is pressed again.
    m_current = nullptr;
    Form::deInit();
}

bool ImpQSAMidiForm::portNames(std::map<int, std::string>& names) const
{
    names.clear();
    IInstrument* instrument = m_host.getInstrument();
    // The flag is true for outputs. No instrument, a failed call and an empty map all answer
    // false, and callers then fall back on plain "On" and "Off".
    return instrument != nullptr && instrument->getMidiPortNames(names, m_type == 1) && !names.empty();
}

void ImpQSAMidiForm::updateLists()
{
    setSwitch(*this, kInputs, m_type == 0);
    setSwitch(*this, kOutputs, m_type == 1);
    // The clock offset concerns the outputs only, and is shown just when the host allows it to be
    // configured.
    const bool clockOffset = m_type == 1 && InterfaceQSA::isDefaultMasterClockDelayCompensationConfigurationEnabled();
    if (OV::QGL::Control* label = getControl(kLabel))
        label->setVisible(clockOffset);
    showEnableControl(*this, kEdit, clockOffset);

    auto* list = controlOf<OV::QGL::ListControl2>(*this, kList);
    if (list == nullptr)
        return;
    std::map<int, std::string> ports;
    const bool named = portNames(ports);
    std::vector<LockedMidiDevice*> devices;
    m_host.midiDeviceGetList(devices);
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<LockedMidiDevice*> shown;
    for (LockedMidiDevice* device : devices) {
        // Devices of the other side and those with no MIDI device behind them get no row. Row
        // numbers therefore differ from positions in the host's list, which is why shown is kept
        // beside rows.
        if (device == nullptr || device->getType() != m_type || device->getMidiDevice() == nullptr)
            continue;
        std::string status = device->isRunning() ? "On" : "Off";
        if (named && device->isRunning()) {
            // A running device shows the name of its port if the instrument has one. With ports
            // {0: "A", 1: "B"}, port 1 reads "B" and port 5 stays "On".
            const auto it = ports.find(device->getPortID());
            if (it != ports.end())
                status = it->second;
        }
        rows.emplace_back(device->getName(), status);
        shown.push_back(device);
    }
    // The rows must exist before their pointers can be set. Every refresh sets all pointers anew,
    // as the kList case takes the device from the row and would otherwise act on one that has
    // moved or gone.
    setRows(*list, rows);
    for (std::size_t i = 0; i < shown.size(); ++i)
        list->setUserDataPtr(int(i), shown[i]);
}

void ImpQSAMidiForm::chooseEntry(std::int32_t index)
{
    LockedMidiDevice* device = m_current;
    const OV::QGL::PopupMenu::Entry* entry = m_menu != nullptr ? m_menu->getEntry(index) : nullptr;
    // This return comes before doMute(true). From there on every path has to reach doMute(false)
    // at the end, or the host would stay muted, so no early return may be added below.
    if (device == nullptr || entry == nullptr)
        return;
    m_host.doMute(true);
    if (index == 0) {
        // A running device is stopped before it is closed, the reverse of the order used to switch
        // it on.
        if (device->isRunning())
            device->stop();
        if (device->isOpen())
            device->close();
        updateLists();
    } else {
        bool ok = device->isOpen() || device->open();
        if (ok && !device->isRunning() && !device->start()) {
            // A device that will not start is closed again, so it is not held open while the list
            // shows it as "Off". Its port is then left alone.
            device->close();
            ok = false;
        }
        if (ok) {
            device->setPortID(std::int32_t(entry->m_iUserData));
            updateLists();
        }
    }
    m_host.doMute(false);
}

bool ImpQSAMidiForm::onControlEvent(std::uint32_t controlId, std::uint32_t eventId, OV::QGL::ControlEventData* data)
{
    switch (controlId) {
    case kInputs:
        m_type = 0;
        updateLists();
        return true;
    case kOutputs:
        m_type = 1;
        updateLists();
        return true;
    case kList: {
        if (eventId != OV::QGL::DETAIL::ListControlBase::kEventCellPressed || !isPress(data))
            return false;
        const ListCell cell = cellOf(data);
        auto* list = controlOf<OV::QGL::ListControl2>(*this, kList);
        // Only the status column opens the menu. The upper row limit keeps getUserDataPtr() to
        // rows that updateLists() has filled.
        if (list == nullptr || m_menu == nullptr || cell.column != 1 || cell.row < 0 ||
            cell.row >= list->getNumEntries())
            return false;
        m_current = static_cast<LockedMidiDevice*>(list->getUserDataPtr(cell.row));
        if (m_current == nullptr)
            return false;
        m_menu->clear();
        std::map<int, std::string> ports;
        // "Off" must stay the first entry: chooseEntry() knows it by index 0 and does not read the
        // -2.
        m_menu->addEntry("Off", nullptr, -2);
        if (portNames(ports)) {
            m_menu->addSeparator();
            for (const auto& [id, name] : ports)
                m_menu->addEntry(name, nullptr, id);
        } else {
            // Without port names there is just "On". It carries the device's present port id, so
            // choosing it starts the device and leaves the port as it is.
            m_menu->addEntry("On", nullptr, m_current->getPortID());
        }
        // Below the row, at the right edge of the status column.
        const OV::GP::Rect rect = list->getCellPos(cell.row, 1);
        std::int32_t width = 0;
        std::int32_t height = 0;
        m_menu->getContentSize(width, height);
        OV::GP::Point point{rect.right, rect.bottom};
        // init() gave the menu the list's default column width as its minimum, so the wider of
        // that and the content is what has to fit left of the edge. With a cell ending at 455, a
        // list at 10, content of 80 and a default of 100, x is 455 + 10 - 100 = 365.
        point.x += list->getPosition().left - std::max(width, list->getDefaultColumnWidth());
        point.y += list->getPosition().top;
        m_menu->popup(point, this, true, false);
        return true;
    }
    case kMenu: {
        if (eventId != kAction || data == nullptr)
            return false;
        const std::int32_t index = static_cast<OV::QGL::PopupMenu::PopupMenuEventData*>(data)->getValue();
        if (index < 0 || m_current == nullptr)
            return false;
        chooseEntry(index);
        return true;
    }
    case kEdit: {
        if (eventId != kAction || data == nullptr)
            return false;
        const auto* value = static_cast<OV::QGL::ValueEditControl::ControlDataEventData*>(data);
        // Values that are not final come while the user is still editing; the host gets only the
        // last one.
        if (!value->final)
            return false;
        QSAAccess::setClockOffset(m_host, -value->value.getInt());
        return true;
    }
    default:
        return false;
    }
}

bool ImpQSAMidiForm::onEvent(std::uint32_t eventId, void* eventData)
{
    // The MIDI notifications run from kNotifyMidiDeviceAdded to the end of the host's range, so an
    // id placed before kNotifyLast would refresh this page too.
    return updatedOnNotification(eventId, InterfaceQSA::kNotifyMidiDeviceAdded, InterfaceQSA::kNotifyLast,
                                 [this] { updateLists(); }) ||
           Form::onEvent(eventId, eventData);
}

// ---------------------------------------------------------------------------------------------
// Main form

MainSetupForm::MainSetupForm(ImpQSASetupDialog& dialog, InterfaceQSA& host, unsigned flags)
    : m_dialog(dialog), m_host(host), m_flags(flags), m_audio(host), m_routing(host), m_midi(host, flags)
{
}

MainSetupForm::~MainSetupForm() { unregisterFrom(m_host, this, m_registered); }

OV::QGL::Form& MainSetupForm::pageForm(ePage page) noexcept
{
    switch (page) {
    case eRoutingPage: return m_routing;
    case eMidiPage: return m_midi;
    default: return m_audio;
    }
}

// Pairs with pageForm(): a new page needs a case in both, or it falls back on the audio page.
std::uint32_t MainSetupForm::switchOf(ePage page) const noexcept
{
    switch (page) {
    case eRoutingPage: return kRoutingSwitch;
    case eMidiPage: return kMidiSwitch;
    default: return kAudioSwitch;
    }
}

void MainSetupForm::init()
{
    Form::init();
    auto* pages = controlOf<OV::QGL::StackedSubFormControl>(*this, kPages);
    OV::QGL::StackedForm* stacked = pages != nullptr ? pages->getStackedForm() : nullptr;
    // The pages are added once for each run between init() and deInit(); a repeated init() must
    // not put them on the stack again. They get their resource manager before they are created.
    if (!m_pagesAdded && stacked != nullptr) {
        for (OV::QGL::Form* page : {static_cast<OV::QGL::Form*>(&m_audio), static_cast<OV::QGL::Form*>(&m_routing),
                                    static_cast<OV::QGL::Form*>(&m_midi)})
            page->setResourceManager(getResourceManager());
        stacked->createAndAddForm(&m_audio, ImpQSASoundCardForm::getABDialogFormID(), true);
        // The routing page takes the MIDI page's form id on purpose: both are built from the same
        // layout, and each hides or sets up what it needs.
        stacked->createAndAddForm(&m_routing, ImpQSAMidiForm::getABDialogFormID(), false);
        stacked->createAndAddForm(&m_midi, ImpQSAMidiForm::getABDialogFormID(), false);
        m_pagesAdded = true;
    }
    listen(*this, kAudioSwitch, this);
    if ((m_flags & kSetupNoRoutingPage) != 0)
        disableSwitch(*this, kRoutingSwitch);
    else
        listen(*this, kRoutingSwitch, this);
    if ((m_flags & kSetupNoMidiPage) != 0)
        disableSwitch(*this, kMidiSwitch);
    else
        listen(*this, kMidiSwitch, this);
    listen(*this, kOK, this);
    listen(*this, kCancel, this);
    // Comes after the pages are on the stack, so that there is a page to show. It also turns off
    // the switch of a page left from an earlier run.
    switchPage(eAudioPage);
    registerWith(m_host, this, m_registered);
}

void MainSetupForm::deInit()
{
    detach(*this, m_host, m_registered);
    if (m_pagesAdded) {
        // The pages are members of this form and not of the stack, so the stack lets go of them
        // before they are closed. The base form goes last, because the stack is found through its
        // controls.
        if (auto* pages = controlOf<OV::QGL::StackedSubFormControl>(*this, kPages))
            if (OV::QGL::StackedForm* stacked = pages->getStackedForm())
                stacked->resetForms();
        m_audio.deInit();
        m_routing.deInit();
        m_midi.deInit();
        m_pagesAdded = false;
    }
    Form::deInit();
}

void MainSetupForm::switchPage(ePage page)
{
    // The old switch goes off before the new one goes on. When both are the same page, as in the
    // call from init(), the reverse order would leave its switch off.
    setSwitch(*this, switchOf(m_page), false);
    setSwitch(*this, switchOf(page), true);
    m_page = page;
    if (auto* pages = controlOf<OV::QGL::StackedSubFormControl>(*this, kPages))
        if (OV::QGL::StackedForm* stacked = pages->getStackedForm()) {
            stacked->setVisible(pageForm(page), true);
            // The page shown in the place of another is drawn whole.
            stacked->invalidate(0);
            pages->invalidate(0);
        }
}

bool MainSetupForm::onControlEvent(std::uint32_t controlId, std::uint32_t eventId, OV::QGL::ControlEventData*)
{
    if (eventId != kAction)
        return false;
    switch (controlId) {
    case kAudioSwitch: switchPage(eAudioPage); return true;
    case kRoutingSwitch: switchPage(eRoutingPage); return true;
    case kMidiSwitch: switchPage(eMidiPage); return true;
    case kOK:
        // The result is set before the dialog ends, since openAudioSettingsDialog() reads it as
        // soon as the modal run returns. Closing the window in another way leaves it at -1.
        m_dialog.setResult(1);
        m_dialog.endDialog(1);
        return true;
    case kCancel:
        m_dialog.setResult(0);
        m_dialog.endDialog(0);
        return true;
    default: return false;
    }
}

bool MainSetupForm::onEvent(std::uint32_t eventId, void* eventData)
{
    const bool noRouting = (m_flags & kSetupNoRoutingPage) != 0;
    const bool hasDevice = !QSAAccess::isDeviceUnplugged(m_host);
    switch (eventId) {
    case InterfaceQSA::kNotifyAudioDeviceAdded:
    case InterfaceQSA::kNotifyAudioDeviceChanged:
        // Routing needs a device, so its switch comes and goes with one. If the flag has turned
        // the page off this is left out, because showEnableControl() would enable the switch
        // again.
        if (!noRouting) {
            showEnableControl(*this, kRoutingSwitch, hasDevice);
        } else if (!hasDevice) {
            switchPage(eAudioPage);
        }
        return true;
    case InterfaceQSA::kNotifyAudioDeviceRemoved:
        // Removing a device that is not in use changes nothing here. If the one in use has gone,
        // the audio page comes up, where another can be chosen.
        if (!hasDevice)
            switchPage(eAudioPage);
        return true;
    // Taken and ignored: the MIDI page has its own registration and refreshes itself.
    case InterfaceQSA::kNotifyMidiDeviceAdded:
    case InterfaceQSA::kNotifyMidiDeviceRemoved:
    case InterfaceQSA::kNotifyLast:
        return true;
    default:
        return Form::onEvent(eventId, eventData);
    }
}

// ---------------------------------------------------------------------------------------------
// The dialog

ImpQSASetupDialog::ImpQSASetupDialog() : OV::QGL::Dialog(nullptr, nullptr, true) {}

ImpQSASetupDialog::~ImpQSASetupDialog()
{
    // The pointer is cleared only if it is this dialog's, so the end of an inner dialog does not
    // wipe out the outer one.
    if (s_running == this)
        s_running = nullptr;
}

int openAudioSettingsDialog(InterfaceQSA& host, OV::UIA::WindowBase* parent, const std::string& title, unsigned flags)
{
    OV::QGL::ResourceManager resources;
    resources.init(5000, 5000);
    // Declared outside the block below, so the old look returns only after the dialog and its
    // menus are gone.
    const MenuLook look;
    // Saved here because the audio page's init() changes this static member, which other button
    // menus share.
    const std::int32_t popupLocation = OV::QGL::ButtonMenuControlBase<OV::QGL::PopupMenu>::s_enPopupLocation;
    int result = -1;
    {
        ImpQSASetupDialog dialog;
        // Declared after the dialog and so destroyed before it, which the form needs as it holds a
        // reference to the dialog. Both end with this block, ahead of resources.deInit(), because
        // they point to the resources.
        MainSetupForm form(dialog, host, flags);
        dialog.m_mainForm = &form;
        dialog.setResourceManager(&resources);
        form.setResourceManager(&resources);
        dialog.getFormManager()->createAndAddForm(&form, 5000, true);

        OV::QGL::Dialog::CreateData data;
        data.title = title.empty() ? std::string(kDefaultTitle) : title;
        data.style = 0x10; // closable
        if (parent != nullptr) {
            data.flags |= OV::QGL::Dialog::CreateData::kParentGiven;
            data.parent = parent;
        }
        // The earlier pointer is kept and put back, so a dialog opened from within another leaves
        // running() right for the outer one.
        ImpQSASetupDialog* outer = ImpQSASetupDialog::s_running;
        ImpQSASetupDialog::s_running = &dialog;
        // Returns only when the modal run is over; all events of the pages are handled inside this
        // call.
        dialog.doDialog(data);
        ImpQSASetupDialog::s_running = outer;
        result = dialog.getResult();

        // OK and closing keep the set-up; Cancel reopens the stored one.
        if (result != 0)
            host.storeSetup();
        else
            host.restoreSetup();
        // The form lives on this stack, so the manager has to give it up before it is closed and
        // destroyed.
        dialog.getFormManager()->removeForm(&form);
        form.deInit();
        dialog.m_mainForm = nullptr;
    }
    OV::QGL::ButtonMenuControlBase<OV::QGL::PopupMenu>::s_enPopupLocation = popupLocation;
    resources.deInit();
    return result;
}

} // namespace OV::AB
