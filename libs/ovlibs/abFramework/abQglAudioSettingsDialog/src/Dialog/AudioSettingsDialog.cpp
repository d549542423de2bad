#include "abQglAudioSettingsDialog/AudioSettingsDialog.h"

#include "abFramework/InterfaceQSA.h"

namespace OV::AB {

int openAudioSettingsDialog(InterfaceQSA& host, OV::UIA::WindowBase* /*parent*/, const std::string& /*title*/,
                            unsigned /*flags*/)
{
    // The audio page's opening step.
    if (QSAAccess::isDeviceUnplugged(host)) {
        QSAAccess::selectFirstDevice(host, std::string());
        // As the page's rate choice would: the engine runs at the rate the device opened with.
        if (!QSAAccess::isDeviceUnplugged(host))
            QSAAccess::setSamplerate(host, QSAAccess::getCurrentSamplerate(host));
    }
    // Ended as closed, which keeps what the page chose.
    host.storeSetup();
    return kAudioSettingsClosed;
}

} // namespace OV::AB
