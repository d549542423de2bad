#pragma once
// BTimeMachine3: the third (pro) time-stretching playback machine. Its conversions between
// natural value, unity value and display text, named by the parameter property table, are
// stateless and callable from any thread. The running object plays through BMachineBase; the
// group's template update sets its mode and formant switch (tags 537, 538) on the control thread.

#include "Engine/Machine/BMachineBase.h"

class BTimeMachine3 : public BMachineBase {
public:
    static constexpr int kModeHQ = 1;

    // [control] 1 for the high-quality (HQ) mode; any other value selects the efficient one.
    void setMode(int mode) noexcept { m_mode = mode; }
    int getMode() const noexcept { return m_mode; }
    // [control] Keeps the formants in place while the pitch shifts.
    void setKeepFormants(bool keep) noexcept { m_keepFormants = keep; }
    bool getKeepFormants() const noexcept { return m_keepFormants; }

    // Envelope order 8..512 (the natural value is its unity form).
    static void NatToDisplay_envOrder(float x, char* text);
    static float DisplayToNat_envOrder(char* text);
    // Formant shift shown as 25..400 %, 100 at 0.
    static void NatToDisplay_envFactor(float x, char* text);
    static float DisplayToNat_envFactor(char* text);

private:
    int m_mode = 0;
    bool m_keepFormants = true;
};
