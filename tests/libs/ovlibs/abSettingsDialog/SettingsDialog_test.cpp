// The settings dialog over the host interface on in-memory devices: how it opens and ends (what
// is stored or restored), its pages and flags, the audio page's values, the routing rows and the
// MIDI devices' switching.

#include "SettingsFixture.h"

#include "abFramework/QSA/LockedDevices.h"

using namespace settingstest;
using namespace qsatest;
using OV::AB::ImpQSAMidiForm;
using OV::AB::ImpQSARoutingForm;
using OV::AB::ImpQSASoundCardForm;
using OV::AB::InterfaceQSA;
using OV::AB::QSAAccess::getCurrentBufferSizeValue;
using OV::AB::QSAAccess::getCurrentSamplerate;

namespace {

// Gives null when the id is missing or names a control of another type. The tests dereference the
// result directly, so pass ids of switches alone.
OV::QGL::SwitchControl* switchOf(OV::QGL::Form& form, std::uint32_t id)
{
    return controlOf<OV::QGL::SwitchControl>(form, id);
}

// The page at the front of the main form's stack, or null when the stack control or its stacked
// form is absent. Comparing this pointer with a page's address tells which page is shown.
OV::QGL::Form* shownPage(MainSetupForm& form)
{
    auto* pages = controlOf<OV::QGL::StackedSubFormControl>(form, MainSetupForm::kPages);
    return pages != nullptr && pages->getStackedForm() != nullptr ? pages->getStackedForm()->getSelectedForm() : nullptr;
}

} // namespace

// Every way out of the dialog after a change of the sample rate: OK and the two ways of closing
// keep and store it, Cancel reopens the stored set-up.
TEST_F(SettingsDialogTest, OkAndClosingStoreTheChangeCancelReopensTheStoredSetup)
{
    // One way out: the value the dialog returns, and the sample rate expected both straight after
    // it and after a further restore.
    struct Row {
        End end;
        int result;
        unsigned rateAfter;
    };
    // The result decides what follows: 0 means restored, anything else, -1 included, means stored.
    // Each row gets its own host, so the rate starts at 48000 again.
    for (const Row row : {Row{End::OK, 1, 44100}, Row{End::Cancel, 0, 48000}, Row{End::CloseButton, -1, 44100},
                          Row{End::Escape, -1, 44100}}) {
        SCOPED_TRACE(row.result);
        // The helper stores the set-up once itself and then zeroes the counter, so the counts
        // checked below belong to the dialog alone.
        CountingHost& counting = makeCountingHost();
        ASSERT_EQ(getCurrentSamplerate(*host), 48000u);
        // The lambda runs inside the modal loop, and runDialog returns after the dialog has ended.
        // An ASSERT failing in such a lambda leaves just the lambda, without reaching endAs; the
        // ten-second guard in runDialog then ends the dialog.
        const int result = runDialog(*host, 0, [&](ImpQSASetupDialog& dialog) {
            ImpQSASoundCardForm& audio = dialog.getMainForm()->getAudioPage();
            // entryOf fills the menu and looks the text up, then chooseFromButton fills it again
            // and sends the index found. A text that is not in the menu gives -1 as the index.
            chooseFromButton(audio, ImpQSASoundCardForm::kSampleRate,
                             entryOf(audio, ImpQSASoundCardForm::kSampleRate, "44100"));
            EXPECT_EQ(getCurrentSamplerate(*host), 44100u) << "the change reaches the interface at once";
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kSampleRate), "44100");
            // Comes last in the lambda: the close-button path destroys the window, so the checks
            // on its controls have to come before.
            endAs(dialog, row.end);
        });
        EXPECT_EQ(result, row.result);
        // Read both counters before the restoreSetup below, because that call goes through the
        // same counting override and would raise restores by one.
        EXPECT_EQ(counting.stores, row.result != 0 ? 1u : 0u);
        EXPECT_EQ(counting.restores, row.result == 0 ? 1u : 0u);
        EXPECT_EQ(getCurrentSamplerate(*host), row.rateAfter);
        // What is stored now is what a restore brings back.
        ASSERT_TRUE(host->restoreSetup());
        EXPECT_EQ(getCurrentSamplerate(*host), row.rateAfter);
        // counting refers to the object that host owns, so it must not be used after the reset.
        host->deInit();
        host.reset();
    }
}

// Runs the dialog twice over one parent window, first with an empty title, which has to become the
// default one, then with a title that has to be taken as it is.
TEST_F(SettingsDialogTest, OpensOverItsParentWithTheDefaultTitleOnTheAudioPage)
{
    makeCountingHost();
    OV::UIA::StandaloneWindow parent;
    OV::UIA::Window::CreateData parentData;
    parentData.flags = OV::UIA::Window::CreateData::kRectGiven;
    parentData.rect = {100, 100, 900, 700};
    ASSERT_TRUE(parent.create(parentData));
    for (const std::string& title : {std::string(), std::string("Set-up")}) {
        runDialog(
            *host, 8,
            [&](ImpQSASetupDialog& dialog) {
                const auto& data = dialog.getCreateData();
                EXPECT_EQ(data.title, title.empty() ? "Audio and MIDI Settings" : title);
                EXPECT_EQ(data.style & 0x10u, 0x10u);
                EXPECT_NE(data.flags & OV::UIA::Window::CreateData::kParentGiven, 0u);
                EXPECT_EQ(data.parent, &parent);
                EXPECT_EQ(dialog.getSize(true), (OV::GP::Point{600, 420}));
                MainSetupForm& form = *dialog.getMainForm();
                EXPECT_EQ(shownPage(form), &form.getAudioPage());
                EXPECT_EQ(switchOf(form, MainSetupForm::kAudioSwitch)->getValue(), 1u);
                // No way out has been taken yet. The close button and Escape end with this same
                // -1, while OK gives 1 and Cancel 0.
                EXPECT_EQ(dialog.getResult(), -1);
                endAs(dialog, End::OK);
            },
            &parent, title);
    }
    // The parent has to outlive both runs, since each dialog is created with a pointer to it.
    parent.destroy();
}

// The switches show their pages; a flag disables its switch, in font 5004, and its page stays away.
TEST_F(SettingsDialogTest, SwitchesShowThePagesTheFlagsAllow)
{
    makeCountingHost();
    // The flags of one run and whether each of the four switches must then be enabled.
    struct Row {
        unsigned flags;
        bool routing, midi, midiInputs, midiOutputs;
    };
    // Flag 1 disables MIDI and 8 disables routing. Flags 2 and 4 are tried together and disable
    // both sides of the MIDI page, so this table does not tell which one belongs to which side.
    for (const Row row : {Row{0, true, true, true, true}, Row{1, true, false, true, true},
                          Row{8, false, true, true, true}, Row{2 | 4, true, true, false, false}}) {
        SCOPED_TRACE(row.flags);
        runDialog(*host, row.flags, [&](ImpQSASetupDialog& dialog) {
            MainSetupForm& form = *dialog.getMainForm();
            OV::QGL::SwitchControl* routing = switchOf(form, MainSetupForm::kRoutingSwitch);
            OV::QGL::SwitchControl* midi = switchOf(form, MainSetupForm::kMidiSwitch);
            EXPECT_EQ(routing->isEnabled(), row.routing);
            EXPECT_EQ(midi->isEnabled(), row.midi);
            // The font has to follow the enabled state: 5003 for an enabled switch, 5004 for a
            // disabled one.
            EXPECT_EQ(routing->getFontID(), row.routing ? 5003u : 5004u);
            EXPECT_EQ(midi->getFontID(), row.midi ? 5003u : 5004u);
            // The page can be reached through the form even when its switch is disabled. In the
            // row with flag 1 its own two switches therefore still count as enabled.
            ImpQSAMidiForm& midiPage = form.getMidiPage();
            EXPECT_EQ(switchOf(midiPage, ImpQSAMidiForm::kInputs)->isEnabled(), row.midiInputs);
            EXPECT_EQ(switchOf(midiPage, ImpQSAMidiForm::kOutputs)->isEnabled(), row.midiOutputs);
            EXPECT_EQ(switchOf(midiPage, ImpQSAMidiForm::kOutputs)->getFontID(), row.midiOutputs ? 5003u : 5004u);

            // clickSwitch sends nothing to a disabled switch, so with routing disabled the audio
            // page stays at the front.
            clickSwitch(form, MainSetupForm::kRoutingSwitch);
            // The two pages are of different classes; the cast gives both branches of the
            // conditional the common type Form*.
            EXPECT_EQ(shownPage(form), row.routing ? static_cast<OV::QGL::Form*>(&form.getRoutingPage())
                                                   : &form.getAudioPage());
            clickSwitch(form, MainSetupForm::kMidiSwitch);
            // With MIDI disabled the click above changes nothing and the routing page is still
            // shown, so there is nothing to check here.
            if (row.midi) {
                EXPECT_EQ(shownPage(form), &form.getMidiPage());
                // The three switches behave as one group: showing a page sets its switch to 1 and
                // the others to 0.
                EXPECT_EQ(midi->getValue(), 1u);
                EXPECT_EQ(routing->getValue(), 0u);
                EXPECT_EQ(switchOf(form, MainSetupForm::kAudioSwitch)->getValue(), 0u);
            }
            clickSwitch(form, MainSetupForm::kAudioSwitch);
            EXPECT_EQ(shownPage(form), &form.getAudioPage());
            EXPECT_EQ(switchOf(form, MainSetupForm::kAudioSwitch)->getValue(), 1u);
            EXPECT_EQ(midi->getValue(), 0u);
            endAs(dialog, End::OK);
        });
    }
}

// The buffer selector's value is applied in whole multiples of 32 (ties to the even multiple)
// within the selector's range.
TEST_F(SettingsDialogTest, BufferSizeIsSnappedToMultiplesOf32WithinTheRange)
{
    makeCountingHost();
    runDialog(*host, 0, [&](ImpQSASetupDialog& dialog) {
        ImpQSASoundCardForm& audio = dialog.getMainForm()->getAudioPage();
        auto* selector = controlOf<OV::QGL::SelectorControl>(audio, ImpQSASoundCardForm::kBufferSize);
        ASSERT_NE(selector, nullptr);
        EXPECT_TRUE(selector->isVisible());
        EXPECT_EQ(selector->getMinValue(), 32.0f);
        EXPECT_EQ(selector->getMaxValue(), 2048.0f);
        // The range from 32 to 2048 in steps of 32: (2048 - 32) / 32 = 63.
        EXPECT_EQ(selector->getSteps(), 63u);
        EXPECT_EQ(selector->getValue(), 512.0f);
        // 100 / 32 = 3.125 goes to 3, giving 96. The ties go to the even multiple: 112 / 32 = 3.5
        // to 4, giving 128, and 80 / 32 = 2.5 to 2, giving 64. 10 would round to 0 and is raised
        // to 32; 5000 is lowered to 2048.
        for (const auto& [value, applied] :
             std::vector<std::pair<float, unsigned>>{{100, 96}, {112, 128}, {80, 64}, {10, 32}, {5000, 2048}}) {
            SCOPED_TRACE(value);
            // The value travels in the event data and the selector itself is not moved, so 10 and
            // 5000 reach the page although they lie outside the selector's range.
            OV::QGL::SelectorControl::ControlDataEventData data;
            data.value = value;
            selector->notifyListeners(OV::QGL::ControlEvent::kAction, &data, false);
            EXPECT_EQ(getCurrentBufferSizeValue(*host), applied);
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kBufferSizeText), std::to_string(applied) + " Samples");
            // The device has to be running again after each change of the buffer size.
            EXPECT_TRUE(OV::AB::QSAAccess::isDeviceRunning(*host));
        }
        endAs(dialog, End::OK);
    });
}

// The arguments are a number of samples and a sample rate: 512 / 44100 is 11.61 ms and shows one
// decimal, while 4410 / 44100 is exactly 100 ms and already shows none.
TEST(SettingsLatencyText, OneDecimalBelow100MsNoneFromThere)
{
    EXPECT_EQ(OV::AB::latencyText(512, 44100), "11.6 ms");
    EXPECT_EQ(OV::AB::latencyText(4410, 44100), "100 ms");
    EXPECT_EQ(OV::AB::latencyText(0, 48000), "0.0 ms");
    // A rate of 0 gives no time at all, so question marks stand in place of a number.
    EXPECT_EQ(OV::AB::latencyText(64, 0), "??? ms");
    // 4.35 ms sits on a tie in tenths and goes to the even 4.4; 1.25 to 1.2.
    EXPECT_EQ(OV::AB::latencyText(435, 100000), "4.4 ms");
    EXPECT_EQ(OV::AB::latencyText(125, 100000), "1.2 ms");
}

// The audio page shows the device, its state and latencies; without application inputs the
// input latency counts as 0.
TEST_F(SettingsDialogTest, AudioPageShowsDeviceStateAndLatencies)
{
    // Latencies chosen for easy figures at 44100: 441 samples are 10 ms, 4410 are 100 ms and a
    // buffer of 512 is 11.6 ms.
    TestAudioDeviceConfig config = deviceConfig("Gamma");
    config.rate = 44100;
    config.bufferSize = 512;
    config.inputLatency = 441;
    config.outputLatency = 4410;
    // Set before a host is created and initialised, so that the driver starts with these two
    // devices.
    TestAudioDriver::initialDevices() = {config, deviceConfig("Delta")};
    for (unsigned inputs : {2u, 0u}) {
        SCOPED_TRACE(inputs);
        // makeCountingHost is not used here because it selects Alpha, which is not in this device
        // list. The host takes ownership of the new object on the next line.
        auto* counting = new CountingHost(inputs, 2);
        host.reset(counting);
        host->setInstrument(new PortInstrument(host.get()));
        ASSERT_TRUE(host->init());
        OV::AB::QSAAccess::setDeviceByID(*host, idOf("Gamma"));
        runDialog(*host, 0, [&](ImpQSASetupDialog& dialog) {
            ImpQSASoundCardForm& audio = dialog.getMainForm()->getAudioPage();
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kDriver), "Test");
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kDevice), "Gamma");
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kSampleRate), "44100");
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kStatus), "Running");
            // Without application inputs the device still reports 441 samples, but the page has to
            // show 0.0.
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kInputLatency), inputs != 0 ? "10.0 ms" : "0.0 ms");
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kBufferLatency), "11.6 ms");
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kOutputLatency), "100 ms");
            // With inputs 441 + 512 + 4410 = 5363 samples, or 121.6 ms, shown as 122. Without them
            // 4922 samples, or 111.6 ms, shown as 112. Both are above 100 ms and so have no
            // decimal.
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kTotalLatency), inputs != 0 ? "122 ms" : "112 ms");
            EXPECT_FALSE(audio.getControl(ImpQSASoundCardForm::kControlPanel)->isVisible())
                << "a device without a control panel hides its switch";
            EXPECT_TRUE(audio.getControl(ImpQSASoundCardForm::kSampleRate)->isEnabled());

            // The device menu lists the driver's devices by id; choosing one selects it.
            chooseFromButton(audio, ImpQSASoundCardForm::kDevice, entryOf(audio, ImpQSASoundCardForm::kDevice, "Delta"));
            EXPECT_EQ(OV::AB::QSAAccess::getCurrentDevice(*host), "Delta");
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kDevice), "Delta");
            // The latency has to be worked out anew for the chosen device: 512 / 48000 is 10.67
            // ms.
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kBufferLatency), "10.7 ms") << "512 at 48000";
            endAs(dialog, End::OK);
        });
        host->deInit();
        host.reset();
    }
}

// A device that goes while the dialog is open: the audio page says so and comes to the front;
// one that comes back brings the routing switch back.
TEST_F(SettingsDialogTest, DeviceNotificationsUpdateThePagesAndTheRoutingSwitch)
{
    CountingHost& counting = makeCountingHost();
    runDialog(*host, 0, [&](ImpQSASetupDialog& dialog) {
        MainSetupForm& form = *dialog.getMainForm();
        ImpQSASoundCardForm& audio = form.getAudioPage();
        // Leaves the audio page first, so that its return to the front after the unplugging can be
        // seen.
        clickSwitch(form, MainSetupForm::kRoutingSwitch);
        ASSERT_EQ(shownPage(form), &form.getRoutingPage());

        driver()->unplug(driver()->device("Alpha"));
        // The page learns of the loss through the main loop, so the label is polled instead of
        // read at once.
        ASSERT_TRUE(pumpUntil([&] { return labelText(audio, ImpQSASoundCardForm::kStatus) == "Not present"; }));
        EXPECT_EQ(shownPage(form), &form.getAudioPage());
        EXPECT_FALSE(audio.getControl(ImpQSASoundCardForm::kControlPanel)->isVisible());
        EXPECT_FALSE(audio.getControl(ImpQSASoundCardForm::kBufferSize)->isVisible());
        EXPECT_FALSE(audio.getControl(ImpQSASoundCardForm::kSampleRate)->isEnabled());

        // A device arriving: the routing switch is there exactly while the interface has a device.
        TestAudioDeviceConfig panel = deviceConfig("Epsilon");
        // Gives the new device a control panel, so that its switch, hidden since the unplugging,
        // has to appear once this device is chosen.
        panel.controlPanel = true;
        driver()->plug(panel);
        // entryOf refills the menu at each poll, so the entry turns up as soon as the device is
        // listed.
        ASSERT_TRUE(pumpUntil([&] { return entryOf(audio, ImpQSASoundCardForm::kDevice, "Epsilon") >= 0; }));
        // Runs the loop until it reports nothing more to do, so that notifications still waiting
        // after the plugging are handled before the comparison.
        while (platform::RunLoop::instance().iterate(false)) {
        }
        // Compared with the interface's own state, not with a fixed value: the test leaves open
        // whether the arrival alone gives the interface a device.
        EXPECT_EQ(form.getControl(MainSetupForm::kRoutingSwitch)->isVisible(),
                  !OV::AB::QSAAccess::isDeviceUnplugged(*host));

        chooseFromButton(audio, ImpQSASoundCardForm::kDevice, entryOf(audio, ImpQSASoundCardForm::kDevice, "Epsilon"));
        ASSERT_TRUE(pumpUntil([&] { return form.getControl(MainSetupForm::kRoutingSwitch)->isVisible(); }));
        EXPECT_TRUE(form.getControl(MainSetupForm::kRoutingSwitch)->isEnabled());
        EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kStatus), "Running");
        EXPECT_TRUE(audio.getControl(ImpQSASoundCardForm::kControlPanel)->isVisible());

        // The control panel opens over the dialog's window.
        TestAudioDevice* device = driver()->device("Epsilon");
        clickSwitch(audio, ImpQSASoundCardForm::kControlPanel);
        EXPECT_EQ(device->controlPanelCount(), 1u);
        // The switch works as a push button and has to read 0 after the click.
        EXPECT_EQ(switchOf(audio, ImpQSASoundCardForm::kControlPanel)->getValue(), 0u);
        endAs(dialog, End::Cancel);
    });
    // Cancel asks for the restore once even though Alpha, the device of the stored set-up, is
    // still unplugged.
    EXPECT_EQ(counting.restores, 1u);
}

// Opened on an unplugged device the page takes the first device of all drivers.
TEST_F(SettingsDialogTest, AnUnpluggedDeviceIsReplacedByTheFirstDeviceWhenThePageOpens)
{
    makeCountingHost();
    driver()->unplug(driver()->device("Alpha"));
    // The result is dropped because the ASSERT below repeats the condition; the test makes no
    // sense unless the device is gone before the dialog opens.
    pumpUntil([&] { return OV::AB::QSAAccess::isDeviceUnplugged(*host); });
    ASSERT_TRUE(OV::AB::QSAAccess::isDeviceUnplugged(*host));
    runDialog(*host, 0, [&](ImpQSASetupDialog& dialog) {
        ImpQSASoundCardForm& audio = dialog.getMainForm()->getAudioPage();
        EXPECT_FALSE(OV::AB::QSAAccess::isDeviceUnplugged(*host));
        // Compared with the interface's current device, so the test does not depend on which
        // device comes first.
        EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kDevice), OV::AB::QSAAccess::getCurrentDevice(*host));
        EXPECT_NE(labelText(audio, ImpQSASoundCardForm::kStatus), "Not present");
        endAs(dialog, End::OK);
    });
}

// Rows come from the instrument's buses (stereo: name and L / R); column 1 names the device
// channel; the menu maps a row and the list follows.
TEST_F(SettingsDialogTest, RoutingRowsNameBusChannelsAndTheirDeviceChannels)
{
    makeCountingHost(2, 4);
    // Maps outputs 0 and 1 to device channels 0 and 1 and leaves 2 and 3 at -1, not connected.
    // Done before the dialog opens, so the list can be checked for both kinds of row.
    for (unsigned channel = 0; channel < 4; ++channel)
        ASSERT_TRUE(host->setChannelMapping(channel, channel < 2 ? std::int32_t(channel) : -1, true));
    runDialog(*host, 0, [&](ImpQSASetupDialog& dialog) {
        MainSetupForm& form = *dialog.getMainForm();
        clickSwitch(form, MainSetupForm::kRoutingSwitch);
        ImpQSARoutingForm& routing = form.getRoutingPage();
        OV::QGL::ListControl2* list = listOf(routing);
        ASSERT_NE(list, nullptr);
        EXPECT_FALSE(routing.showsInputs());
        EXPECT_EQ(switchOf(routing, ImpQSARoutingForm::kOutputs)->getValue(), 1u);
        EXPECT_FALSE(routing.getControl(ImpQSARoutingForm::kEdit)->isVisible());
        EXPECT_FALSE(routing.getControl(ImpQSARoutingForm::kLabel)->isVisible());
        // One row for each application output: two stereo buses with L and R each.
        ASSERT_EQ(list->getNumEntries(), 4);
        std::string alphaOut1;
        // The expected name is asked of the device itself, so the check of column 1 does not rest
        // on a literal.
        host->audioDevice().getOutputChannelName(0, alphaOut1);
        EXPECT_EQ(list->getString(0, 0), "Out 1 L");
        EXPECT_EQ(list->getString(1, 0), "Out 1 R");
        EXPECT_EQ(list->getString(2, 0), "Out 2 L");
        // Device channels are counted from 1 in the list, so channel 0 shows as 1.
        EXPECT_EQ(list->getString(0, 1), " 1: " + alphaOut1);
        EXPECT_EQ(list->getString(2, 1), " - not connected -");

        // A release opens nothing; a press in column 0 neither.
        pressCell(routing, 2, 1, OV::UIA::MouseButtonEventData::kRelease);
        pressCell(routing, 2, 0);
        EXPECT_EQ(routing.getMenu().getNumEntries(), 0);
        pressCell(routing, 2, 1);
        ASSERT_EQ(routing.getMenu().getNumEntries(), 5) << "not connected and four device channels";
        // The menu text has no leading space, unlike the same text in the list.
        EXPECT_EQ(routing.getMenu().getEntry(0)->m_strText, "- not connected -");
        EXPECT_EQ(routing.getMenu().getEntry(4)->m_strText.rfind("4: ", 0), 0u);
        // Entry 0 disconnects and entry n stands for device channel n - 1, so entry 4 maps the row
        // to channel 3, shown as 4.
        chooseMenuEntry(routing.getMenu(), 4);
        EXPECT_EQ(host->getChannelMapping(2, true), 3);
        EXPECT_EQ(list->getString(2, 1).rfind(" 4: ", 0), 0u);
        // chooseMenuEntry just sends the event of a choice, so the test closes the menu itself
        // before going on.
        routing.getMenu().close(true);

        // The inputs side; on a device without inputs no menu opens.
        clickSwitch(routing, ImpQSARoutingForm::kInputs);
        EXPECT_TRUE(routing.showsInputs());
        EXPECT_EQ(switchOf(routing, ImpQSARoutingForm::kOutputs)->getValue(), 0u);
        EXPECT_EQ(list->getNumEntries(), 2);
        EXPECT_EQ(list->getString(0, 0), "In 1 L");
        clickSwitch(form, MainSetupForm::kAudioSwitch);
        ImpQSASoundCardForm& audio = form.getAudioPage();
        // Beta is the device without inputs. The routing page stays on its inputs side while the
        // device changes, and its list has to follow although another page is at the front.
        chooseFromButton(audio, ImpQSASoundCardForm::kDevice, entryOf(audio, ImpQSASoundCardForm::kDevice, "Beta"));
        ASSERT_EQ(OV::AB::QSAAccess::getCurrentDevice(*host), "Beta");
        ASSERT_TRUE(pumpUntil([&] { return list->getString(0, 1) == " - not connected -"; }));
        // Removes the entries left by the earlier press; a count of 0 after the next press then
        // shows that the menu was not filled.
        routing.getMenu().clear();
        pressCell(routing, 0, 1);
        EXPECT_EQ(routing.getMenu().getNumEntries(), 0);
        endAs(dialog, End::OK);
    });
}

// Without application inputs the Inputs switch is disabled, in font 5004.
TEST_F(SettingsDialogTest, RoutingWithoutApplicationInputsDisablesTheInputsSwitch)
{
    makeCountingHost(0, 2);
    runDialog(*host, 0, [&](ImpQSASetupDialog& dialog) {
        // The page is read without being shown first: its switches must be set up as soon as the
        // dialog runs.
        ImpQSARoutingForm& routing = dialog.getMainForm()->getRoutingPage();
        EXPECT_FALSE(switchOf(routing, ImpQSARoutingForm::kInputs)->isEnabled());
        EXPECT_EQ(switchOf(routing, ImpQSARoutingForm::kInputs)->getFontID(), 5004u);
        EXPECT_TRUE(switchOf(routing, ImpQSARoutingForm::kOutputs)->isEnabled());
        endAs(dialog, End::OK);
    });
}

// A MIDI input switched to "Port B" is opened and started on port 1; "Off" stops and closes it.
TEST_F(SettingsDialogTest, MidiDevicesSwitchOnToAPortAndOff)
{
    makeCountingHost();
    runDialog(*host, 0, [&](ImpQSASetupDialog& dialog) {
        MainSetupForm& form = *dialog.getMainForm();
        clickSwitch(form, MainSetupForm::kMidiSwitch);
        ImpQSAMidiForm& midi = form.getMidiPage();
        OV::QGL::ListControl2* list = listOf(midi);
        ASSERT_NE(list, nullptr);
        // Type 0 is the inputs side, which the page shows first; 1 is the outputs side.
        EXPECT_EQ(midi.shownType(), 0u);
        EXPECT_EQ(list->getHeader(0), "Device name");
        EXPECT_EQ(list->getHeader(1), "Status");
        EXPECT_FALSE(midi.getControl(ImpQSAMidiForm::kEdit)->isVisible());
        ASSERT_EQ(list->getNumEntries(), 1);
        // Each row carries its device as an untyped pointer, so the cast relies on the page having
        // stored a LockedMidiDevice there.
        auto* device = static_cast<OV::AB::LockedMidiDevice*>(list->getUserDataPtr(0));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(list->getString(0, 0), device->getName());
        EXPECT_EQ(list->getString(0, 1), "Off");

        pressCell(midi, 0, 0);
        EXPECT_EQ(midi.getMenu().getNumEntries(), 0) << "only the status column opens the menu";
        pressCell(midi, 0, 1);
        ASSERT_EQ(midi.getMenu().getNumEntries(), 6);
        EXPECT_EQ(midi.getMenu().getEntry(0)->m_strText, "Off");
        // The user data, not the text, marks the entry: -2 stands for Off.
        EXPECT_EQ(midi.getMenu().getEntry(0)->m_iUserData, -2);
        EXPECT_EQ(midi.getMenu().getEntry(3)->m_strText, "Port B");
        // The index in the menu is not the port: Port B is entry 3 but has port id 1, which the
        // device must report below.
        chooseMenuEntry(midi.getMenu(), 3);
        EXPECT_TRUE(device->isOpen());
        EXPECT_TRUE(device->isRunning());
        EXPECT_EQ(device->getPortID(), 1);
        EXPECT_EQ(list->getString(0, 1), "Port B");
        midi.getMenu().close(true);

        pressCell(midi, 0, 1);
        chooseMenuEntry(midi.getMenu(), 0);
        EXPECT_FALSE(device->isRunning());
        EXPECT_FALSE(device->isOpen());
        EXPECT_EQ(list->getString(0, 1), "Off");
        midi.getMenu().close(true);

        // The outputs: the sampler names no output ports, so the menu is Off and On.
        clickSwitch(midi, ImpQSAMidiForm::kOutputs);
        EXPECT_EQ(midi.shownType(), 1u);
        EXPECT_EQ(switchOf(midi, ImpQSAMidiForm::kInputs)->getValue(), 0u);
        ASSERT_EQ(list->getNumEntries(), 1);
        // Row 0 now belongs to the output device; the pointer taken earlier still means the input.
        auto* output = static_cast<OV::AB::LockedMidiDevice*>(list->getUserDataPtr(0));
        pressCell(midi, 0, 1);
        // PortInstrument returns false for output names, so no port entries are added.
        ASSERT_EQ(midi.getMenu().getNumEntries(), 2);
        EXPECT_EQ(midi.getMenu().getEntry(1)->m_strText, "On");
        chooseMenuEntry(midi.getMenu(), 1);
        EXPECT_TRUE(output->isRunning());
        EXPECT_EQ(list->getString(0, 1), "On");
        midi.getMenu().close(true);

        // A MIDI device that goes refills the list.
        tessora::test::LoopbackMidiDriver::of(*host)->unplug(OV::QSA::MidiDevice::kOutput);
        EXPECT_TRUE(pumpUntil([&] { return list->getNumEntries() == 0; }));
        endAs(dialog, End::OK);
    });
}

// The forms listen to the interface only while they are initialised.
TEST_F(SettingsDialogTest, FormsHearNotificationsOnlyWhileTheDialogRuns)
{
    makeCountingHost();
    int updates = 0;
    runDialog(*host, 0, [&](ImpQSASetupDialog& dialog) {
        ImpQSASoundCardForm& audio = dialog.getMainForm()->getAudioPage();
        auto* status = controlOf<OV::QGL::LabelControl>(audio, ImpQSASoundCardForm::kStatus);
        // A marker text: it can disappear only if the page's handler runs and writes the status
        // anew.
        status->setText("stale");
        host->postNotification(InterfaceQSA::kNotifyAudioDeviceChanged);
        pumpUntil([&] { return status->getText() != "stale"; });
        // Counts the update only when the real status came back, so a timeout of the wait above
        // leaves updates at 0 and fails the check after the dialog.
        updates += status->getText() == "Running" ? 1 : 0;
        endAs(dialog, End::OK);
    });
    EXPECT_EQ(updates, 1);
    // After the dialog no handler is left behind to call into freed forms.
    host->postNotification(InterfaceQSA::kNotifyAudioDeviceChanged);
    // Sent to a host that outlives the dialog. The loop below delivers whatever is waiting, and
    // the test passes if nothing reaches the forms that are gone; there is no value to compare.
    host->postNotification(InterfaceQSA::kNotifyMidiDeviceAdded);
    while (platform::RunLoop::instance().iterate(false)) {
    }
}
