#pragma once
// Shared pieces of the application tests: a module whose heap step and application object a test
// chooses, an application whose host interface restores the set-up as a test scripts it, and the
// answers a test gives to message boxes.

#include "app/BApp.h"
#include "app/BAppModule.h"
#include "abFramework/InterfaceQSA.h"
#include "abQglAudioSettingsDialog/AudioSettingsDialog.h"
#include "gp/Message.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace apptest {

// A host interface whose restoreSetup answers from a script (true once the script is used up)
// and counts what the application asks of it.
class ScriptedInterface : public OV::AB::InterfaceQSA {
public:
    ScriptedInterface(unsigned inputs, unsigned outputs, std::vector<bool> restoreResults)
        : InterfaceQSA(inputs, outputs), m_results(std::move(restoreResults))
    {
    }
    bool restoreSetup() override
    {
        const bool result = m_restores < m_results.size() ? m_results[m_restores] : true;
        ++m_restores;
        return result;
    }
    void storeSetup() override { ++m_stores; }
    unsigned restores() const noexcept { return m_restores; }
    unsigned stores() const noexcept { return m_stores; }

private:
    std::vector<bool> m_results;
    unsigned m_restores = 0;
    unsigned m_stores = 0;
};

// BApp over a ScriptedInterface; counts the settings dialogs. withUserInterface: a user can answer
// (the tests' message answers stand for one).
class TestApp : public BApp {
public:
    TestApp(std::vector<bool> restoreResults, bool withUserInterface)
        : m_results(std::move(restoreResults)), m_withUserInterface(withUserInterface)
    {
    }
    // The dialog runs modally; the user closes it at once (which keeps and stores the set-up).
    void ShowConfigDialog() override
    {
        ++dialogs;
        platform::RunLoop::instance().callAfter(std::chrono::milliseconds(0), [] {
            if (OV::AB::ImpQSASetupDialog* dialog = OV::AB::ImpQSASetupDialog::running())
                dialog->endDialog();
        });
        BApp::ShowConfigDialog();
    }
    // Records the parent instead of running the modal box (its on-screen test shows it).
    void ShowAboutDialog(void* parent) override { aboutParents.push_back(parent); }
    ScriptedInterface* scripted() const { return static_cast<ScriptedInterface*>(getInterface()); }

    unsigned dialogs = 0;
    std::vector<void*> aboutParents;

protected:
    OV::AB::InterfaceQSA* createInterface(std::uint32_t inputs, std::uint32_t outputs) override
    {
        return new ScriptedInterface(inputs, outputs, m_results);
    }
    bool hasUserInterface() const override { return m_withUserInterface; }

private:
    std::vector<bool> m_results;
    bool m_withUserInterface;
};

class TestModule : public BAppModule {
public:
    int heapResult = 0;     // non-zero: the heap step fails with it
    unsigned appsCreated = 0;
    std::function<BApp*()> makeApp;

protected:
    int initializeHeapMemory() override
    {
        return heapResult != 0 ? heapResult : BAppModule::initializeHeapMemory();
    }
    BApp* createApplication() override
    {
        ++appsCreated;
        return makeApp ? makeApp() : BAppModule::createApplication();
    }
};

// Answers message boxes while it lives: Yes/No questions from a list (then Yes), everything
// else with its default; records the texts.
class MessageAnswers {
public:
    explicit MessageAnswers(std::vector<OV::GP::Message::eButton> yesNo = {}) : m_yesNo(std::move(yesNo))
    {
        m_previous = OV::GP::Message::s_showMessageFunctor;
        OV::GP::Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, OV::GP::Message::eType type,
                                                       OV::GP::Message::eButton defaultButton,
                                                       OV::GP::Message::eIcon, const char*) {
            texts.emplace_back(text.str());
            if (type != OV::GP::Message::eTypeYesNo)
                return defaultButton;
            ++questions;
            const std::size_t i = questions - 1;
            return i < m_yesNo.size() ? m_yesNo[i] : OV::GP::Message::eButtonYes;
        };
    }
    ~MessageAnswers() { OV::GP::Message::s_showMessageFunctor = m_previous; }
    MessageAnswers(const MessageAnswers&) = delete;
    MessageAnswers& operator=(const MessageAnswers&) = delete;

    unsigned questions = 0;
    std::vector<std::string> texts;

private:
    std::vector<OV::GP::Message::eButton> m_yesNo;
    OV::GP::Message::ShowMessageFunctor m_previous;
};

// A quit the application asked for (postQuit) ends the next run of the loop at once; consumed
// here so that a later test starts with a clean loop.
inline void consumeQuitRequest()
{
    platform::MainQueue::instance().markCurrentThreadAsMain();
    if (platform::RunLoop::instance().isQuitRequested())
        platform::RunLoop::instance().run();
}

} // namespace apptest
