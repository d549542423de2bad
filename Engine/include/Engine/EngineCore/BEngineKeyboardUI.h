#pragma once
// BEngineKeyboardUI: mirrors the keyboard state of one chosen instrument to a hardware keyboard
// behind the host layer. Every 40 ms (an event timer on the main thread) it compares the
// instrument's BKeyboardUI with what it last sent (its own BKeyboardUI base) and sends only the
// differences as numbered messages through InterfaceBase::notifyMicroOPIHost. Built by the
// instrument's init when the host reports a hardware keyboard, owned by the instrument.
//
// Threads: constructed and destroyed on the main thread; passes run on the main thread, reading
// the instrument's state that scripts write on the audio thread (see BKeyboardUI). The mirror and
// the empty state are touched by the pass only.

#include "Engine/EngineCore/BKeyboardUI.h"

#include "uia/EventTarget.h"

#include <cstdint>

namespace OV::AB {
class InterfaceBase;
}

class BEngineKeyboardUI : public OV::UIA::EventTarget, public BKeyboardUI {
public:
    static constexpr std::uint32_t kPassPeriodMs = 40;

    // Message ids of notifyMicroOPIHost and their sizes; numbers are single bytes, floats 32-bit,
    // packed without gaps.
    enum Message : unsigned {
        msgKeyPressed = 19,       // key, pressed (0 or 1)
        msgKeyColor = 20,         // key, host colour code
        msgKeyName = 21,          // key, name (up to 128 characters, zero-terminated)
        msgPressedSupport = 22,   // on (1) or off (0)
        msgTouchstripMode = 23,   // strip (1 or 2), mode
        msgTouchstripValue1 = 24, // strip, value of type 1
        msgTouchstripValue2 = 25, // strip, value of type 2
        msgTouchstripValues = 26, // strip, values of types 3/4, 5 and 6
        msgKeySwitch = 27,        // key, key switch (1 for type 2, else 0)
    };
    static constexpr unsigned long kKeyPressedSize = 2;
    static constexpr unsigned long kKeyColorSize = 2;
    static constexpr unsigned long kKeyNameSize = 130;
    static constexpr unsigned long kPressedSupportSize = 1;
    static constexpr unsigned long kTouchstripModeSize = 2;
    static constexpr unsigned long kTouchstripValueSize = 5;
    static constexpr unsigned long kTouchstripValuesSize = 13;
    static constexpr unsigned long kKeySwitchSize = 2;

    // [main] Resets the mirror and the empty state (from the engine's pool) and starts the pass
    // timer; the first pass sends every key type and colour.
    BEngineKeyboardUI(BEngine* engine, BProgram* program, OV::AB::InterfaceBase* host);
    // [main] Stops the timer: no pass runs once it returns.
    ~BEngineKeyboardUI() override;

    // [main] The timer event (2) runs one pass; other events are ignored.
    bool onEvent(std::uint32_t eventId, void* eventData) override;
    // [main] One pass: what changed since the last one goes to the host.
    void runPass();
    // [main] The program index a hardware keyboard shows, -1 for none: the instrument of the only
    // occupied slot, else the edited one, the current slot's first, the first unmuted slot's
    // first, or the first single-instrument slot.
    int getProgramIdx() const noexcept;

    OV::UIA::HEventTimer passTimer() const noexcept { return m_timer; }

private:
    void send(unsigned id, const void* data, unsigned long size);
    void sendKeys(const BKeyboardUI& source, bool programChanged);
    void sendTouchstrip(const BKeyboardUI& source, int strip);

    bool m_force = true;
    OV::UIA::HEventTimer m_timer = nullptr;
    OV::AB::InterfaceBase* m_host = nullptr;
    int m_previousProgram = -1;
    BKeyboardUI m_none;
};
