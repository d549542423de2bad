// The settings dialog over a real JACK server (dummy backend at 44100 Hz, 512 frames): the audio
// page shows the JACK device and its latencies, and Cancel reopens the stored set-up while OK
// stores the one chosen.

#include "SettingsFixture.h"

#include "JackServer.h"
#include "abFramework/QSA/JackAudioDevice.h"
#include "gp/Application.h"

using namespace settingstest;
using OV::AB::ImpQSASoundCardForm;
using OV::AB::InterfaceQSA;
using tessora::test::JackServer;

namespace {

constexpr const char* kJackAudio = "Audio only (no timeline sync)";

// GoogleTest builds the members before SetUp and destroys them in reverse order after TearDown, so
// the server is up before the host is created and outlives it.
class SettingsJackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OV::GP::Application::setName(tessora::test::uniqueJackName("TessoraSettings").c_str());
        TESSORA_SKIP_WITHOUT_JACK(server);
        platform::MainQueue::instance().markCurrentThreadAsMain();
        ASSERT_TRUE(OV::GP::Registry::init(qsatest::kDomain, ""));
        // Each flag is set only once its init has succeeded. A failed ASSERT leaves SetUp at once
        // but TearDown still runs, and the flags keep it from shutting down what never started.
        m_registry = true;
        ASSERT_TRUE(OV::QGL::Lib::init());
        m_toolkit = true;
        addSettingsForms();
        host = std::make_unique<CountingHost>(0, 2);
        host->setInstrument(new ProbeInstrument(host.get()));
        ASSERT_TRUE(host->init());
    }
    void TearDown() override
    {
        // The host is null when SetUp stopped early. It goes first, then the main queue is drained
        // while the toolkit and registry are still up, and those two close in the reverse of their
        // start order.
        if (host) {
            host->deInit();
            host.reset();
        }
        platform::MainQueue::instance().drain();
        if (m_toolkit)
            OV::QGL::Lib::deInit();
        if (m_registry)
            OV::GP::Registry::deInit();
    }

    // Gives 0 when no device carries exactly that name, so callers must check for 0 before using
    // the ID.
    InterfaceQSA::DeviceID jackAudioID()
    {
        std::map<InterfaceQSA::DeviceID, std::string> devices;
        host->audioDeviceGetIDList(devices, "Jack");
        for (const auto& [id, name] : devices)
            if (name == kJackAudio)
                return id;
        return 0;
    }

    tessora::test::ScopedHome home;
    JackServer server{44100, 512};
    qgltest::Resources resources;
    std::unique_ptr<CountingHost> host;

private:
    bool m_registry = false;
    bool m_toolkit = false;
};

} // namespace

TEST_F(SettingsJackTest, AudioPageShowsTheJackDeviceAndCancelReopensTheStoredSetup)
{
    const InterfaceQSA::DeviceID id = jackAudioID();
    ASSERT_NE(id, 0u) << "the JACK driver offers no device";
    OV::AB::QSAAccess::setDeviceByID(*host, id);
    ASSERT_TRUE(OV::AB::QSAAccess::isDeviceRunning(*host));
    ASSERT_EQ(host->getChannelMapping(0, true), 0);
    host->storeSetup();
    // The store just made is the baseline that Cancel returns to; zeroing the counter leaves only
    // the dialog's own stores to be counted.
    host->stores = 0;

    // The first output is disconnected in the dialog: Cancel brings the stored mapping back, OK
    // keeps and stores the change.
    for (const bool ok : {false, true}) {
        // Cancel has to run first: it leaves output 0 mapped to channel 0 for the OK pass, whereas
        // OK leaves -1 and a later Cancel could not give the 0 expected below.
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        const int result = runDialog(*host, 0, [&](ImpQSASetupDialog& dialog) {
            ImpQSASoundCardForm& audio = dialog.getMainForm()->getAudioPage();
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kDriver), "Jack");
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kDevice), kJackAudio);
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kStatus), "Running");
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kSampleRate), "44100");
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kBufferSizeText), "512 Samples");
            // One buffer lasts 512 / 44100 s = 0.01161 s, shown as 11.6 ms.
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kBufferLatency), "11.6 ms");
            EXPECT_EQ(labelText(audio, ImpQSASoundCardForm::kInputLatency), "0.0 ms") << "no application inputs";
            EXPECT_NE(labelText(audio, ImpQSASoundCardForm::kTotalLatency), "??? ms");
            // The server sets the buffer size: no selector; JACK has no control panel.
            EXPECT_FALSE(audio.getControl(ImpQSASoundCardForm::kBufferSize)->isVisible());
            EXPECT_FALSE(audio.getControl(ImpQSASoundCardForm::kControlPanel)->isVisible());

            MainSetupForm& form = *dialog.getMainForm();
            clickSwitch(form, MainSetupForm::kRoutingSwitch);
            OV::AB::ImpQSARoutingForm& routing = form.getRoutingPage();
            pressCell(routing, 0, 1);
            EXPECT_GE(routing.getMenu().getNumEntries(), 3);
            chooseMenuEntry(routing.getMenu(), 0);
            routing.getMenu().close(true);
            // The choice reaches the host while the dialog is still open, so Cancel has to undo a
            // live change rather than just drop a pending one.
            EXPECT_EQ(host->getChannelMapping(0, true), -1);
            EXPECT_EQ(listOf(routing)->getString(0, 1), " - not connected -");
            endAs(dialog, ok ? End::OK : End::Cancel);
        });
        EXPECT_EQ(result, ok ? 1 : 0);
        EXPECT_EQ(host->getChannelMapping(0, true), ok ? -1 : 0);
        EXPECT_TRUE(OV::AB::QSAAccess::isDeviceRunning(*host));
    }
    // The Cancel pass accounts for the one restore and the OK pass for the one store. These checks
    // come before the explicit restoreSetup below so that it cannot affect them.
    EXPECT_EQ(host->restores, 1u);
    EXPECT_EQ(host->stores, 1u);
    // What OK stored is what the preferences give back.
    ASSERT_TRUE(host->restoreSetup());
    // Had OK stored nothing, the restore would have brought back the baseline mapping of 0.
    EXPECT_EQ(host->getChannelMapping(0, true), -1);
}
