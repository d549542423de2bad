#include "abQglAudioSettingsDialog/AudioSettingsDialog.h"

#include "abFramework/InterfaceQSA.h"

namespace OV::AB {

int openAudioSettingsDialog(InterfaceQSA& host, OV::UIA::WindowBase* /*parent*/, const std::string& /*title*/,
                            unsigned /*flags*/)
{
    // The audio page's opening step.
    if (QSAAccess::isDeviceUnplugged(host))
        QSAAccess::selectFirstDevice(host, std::string());
    // Ended as closed, which keeps what the page chose.
    host.storeSetup();
    return kAudioSettingsClosed;
}

} // namespace OV::AB
