#pragma once
// OV::AB::openAudioSettingsDialog: the audio and MIDI settings dialog over the host interface.
// There is no window layer yet, so the dialog runs headless: it does what its audio page does
// when it opens (a device that is gone is replaced by the first device of all drivers) and ends
// as closed by the user, which keeps and stores the set-up. Main thread; returns when the dialog
// has ended.

#include <string>

namespace OV::UIA {
class WindowBase;
}

namespace OV::AB {

class InterfaceQSA;

// Results of the dialog: OK, Cancel, and closed (close button or Escape), which counts as OK.
enum : int { kAudioSettingsOK = 1, kAudioSettingsCancel = 0, kAudioSettingsClosed = -1 };

// title "" names the dialog "Audio and MIDI Settings". Returns the dialog's result.
int openAudioSettingsDialog(InterfaceQSA& host, OV::UIA::WindowBase* parent, const std::string& title,
                            unsigned flags);

} // namespace OV::AB
