/*
 * Checks how Message::show() turns its arguments into a platform::Alert and the pressed button
 * back into a result. All tests but the headless one put an AlertRecorder in place of the alert
 * presenter, call show() and then inspect what it kept. Presenter and handler functor are global
 * state, so a test that sets one has to put it back before its locals die. A functor that is set
 * comes first: it receives the raw arguments, and no alert reaches the presenter.
 */
#include "gp/Message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gp/Application.h"
#include "platform/Alert.h"

using OV::GP::Message;

namespace {

// Records the alert that show() builds and presses the button with the given title.
class AlertRecorder {
public:
    explicit AlertRecorder(std::string press = {}) : m_press(std::move(press))
    {
        // The callback keeps this, so the recorder has to stay where it is until its destructor
        // restores the previous presenter.
        m_previous = platform::setAlertPresenter([this](const platform::Alert& alert) {
            seen = alert;
            for (const auto& b : alert.buttons) {
                if (b.title == m_press)
                    return b.tag;
            }
            // With no press title, or one the alert does not offer, the headless presenter picks
            // the answer, so show() still gets a tag to return.
            return platform::presentAlertHeadless(alert);
        });
    }
    ~AlertRecorder() { platform::setAlertPresenter(std::move(m_previous)); }

    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (const auto& b : seen->buttons)
            out.push_back(b.title);
        return out;
    }
    std::string defaultTitle() const
    {
        // defaultButton is an index into buttons, negative when none is marked: for Yes, No,
        // Cancel with Cancel as the default it is 2.
        return seen->defaultButton < 0 ? std::string() : seen->buttons[seen->defaultButton].title;
    }

    // Empty until an alert arrives; a later alert replaces an earlier one. titles() and
    // defaultTitle() need it filled.
    std::optional<platform::Alert> seen;

private:
    std::string m_press;
    platform::AlertPresenter m_previous;
};

} // namespace

TEST(Message, BuildsButtonsDefaultAndStyleForEachType)
{
    struct Case {
        Message::eType type;
        Message::eButton defaultButton;
        Message::eIcon icon;
        std::vector<std::string> titles;
        std::string defaultTitle;
        platform::AlertStyle style;
    };
    const Case cases[] = {
        {Message::eTypeOK, Message::eButtonNone, Message::eIconNone, {"OK"}, "", platform::AlertStyle::Informational},
        {Message::eTypeOKCancel, Message::eButtonCancel, Message::eIconCritical, {"OK", "Cancel"}, "Cancel", platform::AlertStyle::Critical},
        {Message::eTypeYesNo, Message::eButtonNo, Message::eIconWarning, {"Yes", "No"}, "No", platform::AlertStyle::Warning},
        {Message::eTypeYesNoCancel, Message::eButtonCancel, Message::eIconQuestion, {"Yes", "No", "Cancel"}, "Cancel", platform::AlertStyle::Informational},
        {Message::eTypeRetryCancel, Message::eButtonRetry, Message::eIconInformation, {"Retry", "Cancel"}, "Retry", platform::AlertStyle::Informational},
        // A default the type does not offer marks none; an unknown icon keeps the alert's style.
        {Message::eTypeAbortRetryIgnore, Message::eButtonYes, static_cast<Message::eIcon>(9), {"Abort", "Retry", "Ignore"}, "", platform::AlertStyle::Warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        AlertRecorder recorder;
        Message::show("body", c.type, c.defaultButton, c.icon, "Caption");
        ASSERT_TRUE(recorder.seen);
        EXPECT_EQ(recorder.titles(), c.titles);
        EXPECT_EQ(recorder.defaultTitle(), c.defaultTitle);
        EXPECT_EQ(recorder.seen->style, c.style);
        EXPECT_EQ(recorder.seen->messageText, "Caption");
        EXPECT_EQ(recorder.seen->informativeText, "body");
    }
}

TEST(Message, ResultIsThePressedButton)
{
    // No differs from the Cancel default, so a result taken from the default would fail.
    AlertRecorder pressNo("No");
    EXPECT_EQ(Message::show("Save?", Message::eTypeYesNoCancel, Message::eButtonCancel, Message::eIconWarning), Message::eButtonNo);
}

TEST(Message, HeadlessAnswerIsTheDefaultButtonElseTheFirst)
{
    // No recorder is installed, so the presenter in force answers by itself and prints both alerts
    // into the captured stream. The answer stands in angle brackets: Cancel as the default, OK as
    // the first button when no default is set.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Message::show("Really?", Message::eTypeYesNoCancel, Message::eButtonCancel, Message::eIconWarning, "Ask"),
              Message::eButtonCancel);
    EXPECT_EQ(Message::show("Done", Message::eTypeOK, Message::eButtonNone, Message::eIconNone, "Info"), Message::eButtonOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[warning] Ask\nReally?\n[Yes] [No] <Cancel>\n[information] Info\nDone\n<OK>\n");
}

TEST(Message, NullCaptionShowsTheApplicationName)
{
    AlertRecorder recorder;
    Message::show("text", Message::eTypeOK, Message::eButtonOK, Message::eIconNone, nullptr);
    ASSERT_TRUE(recorder.seen);
    EXPECT_EQ(recorder.seen->messageText, OV::GP::Application::s_pAppName);
    EXPECT_FALSE(recorder.seen->messageText.empty());
}

TEST(Message, UnknownTypeShowsNothingAndReturnsTheDefault)
{
    AlertRecorder recorder;
    EXPECT_EQ(Message::show("x", static_cast<Message::eType>(9), Message::eButtonRetry, Message::eIconNone), Message::eButtonRetry);
    EXPECT_EQ(Message::show("x", static_cast<Message::eType>(-1), Message::eButtonNo, Message::eIconNone), Message::eButtonNo);
    EXPECT_FALSE(recorder.seen);
}

TEST(Message, HandlerTakesOverTheWholeJob)
{
    AlertRecorder recorder;
    std::string gotText, gotCaption;
    Message::s_showMessageFunctor = [&](OV::GP::CharSequence<char> text, Message::eType type, Message::eButton def,
                                        Message::eIcon icon, const char* caption) {
        gotText = text.str();
        // The omitted caption arrives as null: the application name is not filled in for the
        // handler. A std::string cannot be built from null, hence the marker.
        gotCaption = caption ? caption : "(null)";
        EXPECT_EQ(type, static_cast<Message::eType>(42)); // even an unknown type reaches the handler
        EXPECT_EQ(def, Message::eButtonOK);
        EXPECT_EQ(icon, Message::eIconCritical);
        return Message::eButtonIgnore;
    };
    const auto result = Message::show("hello", static_cast<Message::eType>(42), Message::eButtonOK, Message::eIconCritical);
    // Cleared before the checks, as the functor refers to locals of this test and a later show()
    // would call it after they are gone.
    Message::s_showMessageFunctor = nullptr;
    EXPECT_EQ(result, Message::eButtonIgnore);
    EXPECT_EQ(gotText, "hello");
    EXPECT_EQ(gotCaption, "(null)");
    EXPECT_FALSE(recorder.seen);
}

TEST(Message, IllFormedUtf8IsDroppedFromTheBox)
{
    AlertRecorder recorder;
    // The literal is split because the escape \xFF would otherwise take the b as a further hex
    // digit. 0xFF occurs nowhere in UTF-8, and 0xC3 starts a two-byte sequence that is cut short
    // here; the valid bytes around them stay.
    Message::show("a\xFF" "b", Message::eTypeOK, Message::eButtonOK, Message::eIconNone, "c\xC3");
    ASSERT_TRUE(recorder.seen);
    EXPECT_EQ(recorder.seen->informativeText, "ab");
    EXPECT_EQ(recorder.seen->messageText, "c");
}
