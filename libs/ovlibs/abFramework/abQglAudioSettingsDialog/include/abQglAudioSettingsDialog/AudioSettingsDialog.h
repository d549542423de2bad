#pragma once
// The audio and MIDI settings dialog of the stand-alone host: a modal toolkit dialog whose main
// form (5000) switches between the audio page (5001), the routing page and the MIDI page (both
// 5008). Every change goes at once to the running host interface through its access operations,
// which mute the interface while they work; when the dialog ends, OK and closing keep and store
// the set-up and Cancel makes the interface reopen the stored one. The pages follow the
// interface's notifications (15708-15713) while they are initialised. Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qgl/Control.h"
#include "qgl/Form.h"
#include "qgl/Menus/PopupMenu.h"
#include "qgl/Window.h"

namespace OV::UIA {
class WindowBase;
}

namespace OV::AB {

class InterfaceQSA;
class LockedMidiDevice;
class ImpQSASetupDialog;

// Flags of the dialog.
enum : unsigned {
    kSetupNoMidiPage = 0x1,
    kSetupNoMidiInputs = 0x2,
    kSetupNoMidiOutputs = 0x4,
    kSetupNoRoutingPage = 0x8,
};

// Runs the dialog over parent (may be null); title "" names it "Audio and MIDI Settings".
// Returns the dialog's result once it has ended: 1 OK, 0 Cancel, -1 closed (counts as OK).
int openAudioSettingsDialog(InterfaceQSA& host, OV::UIA::WindowBase* parent, const std::string& title,
                            unsigned flags);

// The latency text of a number of samples at a rate: "%0.1f ms" below 100 ms, "%0.0f ms" from
// there, the milliseconds rounded to a tenth (ties to even) first.
std::string latencyText(double samples, unsigned rate);

// The audio page: driver, device, sample rate, buffer size, status and latencies.
class ImpQSASoundCardForm : public OV::QGL::Form, public OV::QGL::ControlListener {
public:
    enum : std::uint32_t {
        kDriver = 1,
        kBufferSize = 2,
        kSampleRate = 3,
        kDevice = 4,
        kStatus = 8,
        kInputLatency = 13,
        kBufferLatency = 16,
        kBufferSizeText = 19,
        kOutputLatency = 22,
        kTotalLatency = 24,
        kControlPanel = 103,
    };

    explicit ImpQSASoundCardForm(InterfaceQSA& host);
    ~ImpQSASoundCardForm() override;

    static std::uint32_t getABDialogFormID() noexcept { return 5001; }

    void init() override;
    void deInit() override;
    bool onEvent(std::uint32_t eventId, void* eventData) override;
    bool onControlEvent(std::uint32_t controlId, std::uint32_t eventId, OV::QGL::ControlEventData* data) override;

    void updateForm();

private:
    void fillMenu(std::uint32_t controlId, OV::QGL::PopupMenu& menu, std::int32_t width);
    void showEnable(std::uint32_t id, bool on);
    void setLabel(std::uint32_t id, const std::string& text);

    InterfaceQSA& m_host;
    bool m_registered = false;
};

// The routing page: application channels to device channels, inputs or outputs.
class ImpQSARoutingForm : public OV::QGL::Form, public OV::QGL::ControlListener {
public:
    enum : std::uint32_t { kList = 1, kEdit = 5, kLabel = 27, kInputs = 116, kOutputs = 117, kMenu = 5556 };

    explicit ImpQSARoutingForm(InterfaceQSA& host);
    ~ImpQSARoutingForm() override;

    void init() override;
    void deInit() override;
    bool onEvent(std::uint32_t eventId, void* eventData) override;
    bool onControlEvent(std::uint32_t controlId, std::uint32_t eventId, OV::QGL::ControlEventData* data) override;

    void updateList();
    // "- not connected -", then "<n>: <device channel name>" for every device channel of the side.
    void createPortNames(std::vector<std::string>& names);
    bool showsInputs() const noexcept { return m_inputs; }
    OV::QGL::PopupMenu& getMenu() noexcept { return *m_menu; }

private:
    void selectSide(bool inputs);

    InterfaceQSA& m_host;
    OV::QGL::PopupMenu* m_menu; // owned by the form once added
    bool m_inputs = false;
    std::int32_t m_menuRow = -1;
    bool m_registered = false;
};

// The MIDI page: the MIDI inputs or outputs, each off or on a port.
class ImpQSAMidiForm : public OV::QGL::Form, public OV::QGL::ControlListener {
public:
    enum : std::uint32_t { kList = 1, kEdit = 5, kLabel = 27, kInputs = 116, kOutputs = 117, kMenu = 5557 };

    ImpQSAMidiForm(InterfaceQSA& host, unsigned flags);
    ~ImpQSAMidiForm() override;

    static std::uint32_t getABDialogFormID() noexcept { return 5008; }

    void init() override;
    void deInit() override;
    bool onEvent(std::uint32_t eventId, void* eventData) override;
    bool onControlEvent(std::uint32_t controlId, std::uint32_t eventId, OV::QGL::ControlEventData* data) override;

    void updateLists();
    // 0 inputs, 1 outputs.
    std::uint32_t shownType() const noexcept { return m_type; }
    OV::QGL::PopupMenu& getMenu() noexcept { return *m_menu; }

private:
    void chooseEntry(std::int32_t index);
    bool portNames(std::map<int, std::string>& names) const;

    InterfaceQSA& m_host;
    unsigned m_flags;
    OV::QGL::PopupMenu* m_menu; // owned by the form once added
    std::uint32_t m_type = 0;
    LockedMidiDevice* m_current = nullptr;
    bool m_registered = false;
};

// The main form: the page switches, the stacked pages, OK and Cancel.
class MainSetupForm : public OV::QGL::Form, public OV::QGL::ControlListener {
public:
    enum : std::uint32_t {
        kPages = 3,
        kOK = 4,
        kCancel = 5,
        kAudioSwitch = 100,
        kRoutingSwitch = 103,
        kMidiSwitch = 104,
    };
    enum ePage : int { eAudioPage = 0, eRoutingPage = 1, eMidiPage = 2 };

    MainSetupForm(ImpQSASetupDialog& dialog, InterfaceQSA& host, unsigned flags);
    ~MainSetupForm() override;

    void init() override;
    void deInit() override;
    bool onEvent(std::uint32_t eventId, void* eventData) override;
    bool onControlEvent(std::uint32_t controlId, std::uint32_t eventId, OV::QGL::ControlEventData* data) override;

    void switchPage(ePage page);
    ePage getPage() const noexcept { return m_page; }
    ImpQSASoundCardForm& getAudioPage() noexcept { return m_audio; }
    ImpQSARoutingForm& getRoutingPage() noexcept { return m_routing; }
    ImpQSAMidiForm& getMidiPage() noexcept { return m_midi; }

private:
    OV::QGL::Form& pageForm(ePage page) noexcept;
    std::uint32_t switchOf(ePage page) const noexcept;

    ImpQSASetupDialog& m_dialog;
    InterfaceQSA& m_host;
    unsigned m_flags;
    ImpQSASoundCardForm m_audio;
    ImpQSARoutingForm m_routing;
    ImpQSAMidiForm m_midi;
    ePage m_page = eAudioPage;
    bool m_pagesAdded = false;
    bool m_registered = false;
};

// The dialog window; its result is -1 until OK (1) or Cancel (0) sets it.
class ImpQSASetupDialog : public OV::QGL::Dialog {
public:
    ImpQSASetupDialog();
    ~ImpQSASetupDialog() override;

    void setResult(int result) noexcept { m_result = result; }
    int getResult() const noexcept { return m_result; }
    // The dialog in its modal run, or null.
    static ImpQSASetupDialog* running() noexcept { return s_running; }
    MainSetupForm* getMainForm() const noexcept { return m_mainForm; }

private:
    friend int openAudioSettingsDialog(InterfaceQSA&, OV::UIA::WindowBase*, const std::string&, unsigned);

    int m_result = -1;
    MainSetupForm* m_mainForm = nullptr;
    static inline ImpQSASetupDialog* s_running = nullptr;
};

} // namespace OV::AB
