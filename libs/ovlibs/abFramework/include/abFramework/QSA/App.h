#pragma once
// OV::QSA::AppHeadless and OV::QSA::App: the stand-alone host's application levels over a toolkit
// application Base (which owns m_resourceManager): AppHeadless owns the host interface
// (OV::AB::InterfaceQSA with the stored input and output counts) and runs the instrument
// (Instrument, built on that interface) from it; App adds the computer-keyboard MIDI input's
// switch in front of the application's event handling. Main thread.

#include "abFramework/InterfaceQSA.h"
#include "abFramework/QSA/MidiKeys.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/InputState.h"
#include "uia/AppTarget.h"
#include "uia/Application.h"
#include "uia/External.h"

#include <cstdint>

namespace OV::QSA {

template <class Base, class Instrument>
class AppHeadless : public Base {
public:
    AppHeadless(std::uint32_t inputs, std::uint32_t outputs) : m_numInputs(inputs), m_numOutputs(outputs)
    {
        OV::UIA::AppTarget::instance().setTarget(OV::UIA::AppTarget::kStandalone);
        OV::UIA::initPlatform(false);
    }

    // The windowing application's init (the resource manager on success; a failure does not stop
    // the rest), the host interface, the instrument on it, then the interface's init.
    bool init() override
    {
        if (OV::UIA::Application::init())
            this->m_resourceManager->init(1, 1);
        m_pInterface = createInterface(m_numInputs, m_numOutputs);
        m_pInstrument = new Instrument(m_pInterface);
        m_pInterface->setInstrument(m_pInstrument);
        return m_pInterface->init();
    }

    void deInit(bool initResult) override
    {
        deInitInterface(initResult);
        this->m_resourceManager->deInit();
        OV::UIA::Application::deInit(initResult);
    }

    OV::AB::InterfaceQSA* getInterface() const noexcept { return m_pInterface; }
    Instrument* getInstrument() const noexcept { return m_pInstrument; }
    std::uint32_t getNumInputs() const noexcept { return m_numInputs; }
    std::uint32_t getNumOutputs() const noexcept { return m_numOutputs; }

protected:
    // The host interface the application runs on (a derived application may supply its own).
    virtual OV::AB::InterfaceQSA* createInterface(std::uint32_t inputs, std::uint32_t outputs)
    {
        return new OV::AB::InterfaceQSA(inputs, outputs);
    }

    // The interface and instrument part of deInit. The interface's deInit (or, with initResult
    // false, its destructor after the instrument's own deInit) deletes the instrument.
    void deInitInterface(bool initResult)
    {
        if (initResult) {
            if (m_pInterface != nullptr && m_pInstrument != nullptr) {
                m_pInterface->deInit();
                delete m_pInterface;
                m_pInterface = nullptr;
                m_pInstrument = nullptr;
            }
        } else if (m_pInterface != nullptr) {
            if (m_pInstrument != nullptr)
                m_pInstrument->deInit();
            delete m_pInterface;
            m_pInterface = nullptr;
            m_pInstrument = nullptr;
        }
    }

    OV::AB::InterfaceQSA* m_pInterface = nullptr;
    Instrument* m_pInstrument = nullptr;
    std::uint32_t m_numInputs = 0;
    std::uint32_t m_numOutputs = 0;
};

template <class Base, class Instrument>
class App : public AppHeadless<Base, Instrument> {
public:
    using AppHeadless<Base, Instrument>::AppHeadless;

    // Key events go to the computer-keyboard MIDI input first: it watches for its access word
    // while off and takes its note keys while on; what it leaves goes to the application. Keys
    // held by a focused text field or form (modal key input) pass untouched.
    bool onEvent(std::uint32_t eventId, void* eventData) override
    {
        if ((eventId == OV::UIA::EventId::kKeyDown || eventId == OV::UIA::EventId::kKeyUp) && eventData != nullptr &&
            !OV::UIA::InputState::getModalKeyInput()) {
            const auto& key = *static_cast<const OV::UIA::KeyEventData*>(eventData);
            const bool down = eventId == OV::UIA::EventId::kKeyDown;
            const std::uint32_t modifiers = key.key & 0xFF000000u;
            if (!midiKeysEnabled) {
                if (down && MidiKeysSwitch::feed(key.key, key.second, key.firstPress))
                    midiKeysEnabled = true;
            } else {
                bool consumed = false;
                if (down && (modifiers == 0 || modifiers == OV::UIA::Modifier::kShift))
                    consumed = DETAIL::handleMidiKeyEvent(this->m_pInterface, key.key, key.second,
                                                          key.firstPress ? 1 : -1);
                else if (!down && (modifiers == 0 || (modifiers & OV::UIA::Modifier::kShift) != 0))
                    consumed = DETAIL::handleMidiKeyEvent(this->m_pInterface, key.key, key.second, 0);
                if (consumed)
                    return true;
            }
        }
        return OV::UIA::Application::onEvent(eventId, eventData);
    }

    bool areMidiKeysEnabled() const noexcept { return midiKeysEnabled; }

protected:
    bool midiKeysEnabled = false;
};

} // namespace OV::QSA
