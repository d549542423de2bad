/*
 * Runs a form manager, mostly bound to an engine, through its frame timer while a functor stands
 * in for message boxes and records their texts. The memory tests raise a static engine flag, call
 * onFrameTimer, then check the message and that the flag was lowered. Because the functor calls
 * onFrameTimer itself, a shown message also tests re-entry. Other tests cover form creation,
 * opening documents and switching timer events off.
 */
#include "TessoraUI/TessoraFormManager.h"

#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/EngineCore/BEngine.h"
#include "gp/FileName.h"
#include "gp/Message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FormManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.SetEngineRef(&engine);
        using Message = OV::GP::Message;
        Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, Message::eType, Message::eButton def,
                                               Message::eIcon, const char*) {
            messages.emplace_back(text.data(), text.size());
            // The modal loop of a real message box keeps the frame timer running.
            form.onFrameTimer();
            return def;
        };
    }
    void TearDown() override
    {
        // The functor captures this fixture, so it must not outlast it.
        OV::GP::Message::s_showMessageFunctor = nullptr;
        BEngine::s_bMemoryFullError = false;
        BEngine::s_bSolvingBackgroundLoadingMemoryError = false;
    }

    // Declared before the form that is given its address, so it is destroyed after it.
    BEngine engine;
    TessoraFormManager form;
    std::vector<std::string> messages;
};

TEST_F(FormManagerTest, TheMemoryWarningShowsOnceThenBackgroundLoadingGoesOn)
{
    form.onFrameTimer();
    EXPECT_TRUE(messages.empty()) << "nothing to show while memory suffices";

    BEngine::s_bMemoryFullError = true;
    // This call runs two frames: the outer one shows the warning, and the functor runs another
    // before the warning returns. The count of 1 means the inner frame added nothing.
    form.onFrameTimer();
    ASSERT_EQ(messages.size(), 1u) << "frames during the warning show nothing";
    // rfind from position 0 compares the beginning only, so the rest of the warning may change
    // freely.
    EXPECT_EQ(messages[0].rfind("BACKGROUND LOADING WARNING:\n\nYour memory is getting low.", 0), 0u);
    EXPECT_FALSE(BEngine::s_bMemoryFullError);
    EXPECT_FALSE(BEngine::s_bSolvingBackgroundLoadingMemoryError);

    form.onFrameTimer();
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(FormManagerTest, TheMemoryServerFailureShowsOncePerRun)
{
    BEngine::s_bMemoryServerError = true;
    form.onFrameTimer();
    ASSERT_EQ(messages.size(), 1u) << "frames during the message show nothing";
    EXPECT_EQ(messages[0], "Could not start MemoryServer. Memory Extension will be disabled");
    EXPECT_FALSE(BEngine::s_bMemoryServerError);

    BEngine::s_bMemoryServerError = true; // not shown a second time in one run
    form.onFrameTimer();
    EXPECT_EQ(messages.size(), 1u);
    // The flag is lowered even though no message was shown for it.
    EXPECT_FALSE(BEngine::s_bMemoryServerError);
}

TEST_F(FormManagerTest, FormsAreCreatedWithBackgroundLoadingSuspended)
{
    struct Recording : TessoraFormManager {
        void doInit() override { suspendedDuringInit = BBackgroundLoader::backgroundLoadingSuspended.load(); }
        // Starts at -1 so that an init that never reaches doInit fails the check below.
        int suspendedDuringInit = -1;
    } recording;
    // The count is static, so the test compares with its present value instead of assuming 0: one
    // higher inside doInit, back to the same value after init.
    const int before = BBackgroundLoader::backgroundLoadingSuspended.load();
    recording.init();
    EXPECT_EQ(recording.suspendedDuringInit, before + 1);
    EXPECT_EQ(BBackgroundLoader::backgroundLoadingSuspended.load(), before);
}

} // namespace

// A document handed to the program goes through the engine's load command: a file that is not
// there loads nothing and says so; without an engine nothing is tried.
TEST_F(FormManagerTest, OpensDocumentsThroughTheEnginesLoad)
{
    OV::GP::FileName missing;
    ASSERT_TRUE(missing.trySetFull("/nonexistent/folder/Grand Piano.oti"));
    EXPECT_FALSE(form.OpenShellDocument(missing));
    EXPECT_FALSE(form.AreTimerEventsDisabled()) << "the load switches the timer events on again";

    TessoraFormManager unbound;
    EXPECT_FALSE(unbound.OpenShellDocument(missing));
}

TEST_F(FormManagerTest, TheFrameTimerWaitsWhileTimerEventsAreDisabled)
{
    // The flag stays raised across the disabled frame, so the warning is delayed, not lost: no
    // message at first, one after the events are enabled.
    BEngine::s_bMemoryFullError = true;
    form.DisableTimerEvents(true);
    form.onFrameTimer();
    EXPECT_TRUE(messages.empty());
    form.DisableTimerEvents(false);
    form.onFrameTimer();
    EXPECT_EQ(messages.size(), 1u);
}
