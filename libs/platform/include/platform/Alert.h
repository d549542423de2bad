#pragma once
// The modal alert, the stand-in for the system's alert panel: a bold message line, an
// informative text, buttons that each carry a tag, an optional default button and a style.
// Until the windowing layer exists the presenter is headless: it writes the alert to standard
// error and answers the default button (the first button when none is marked). The windowing
// layer, and tests, install their own presenter. Any thread; the presenter is swapped under a
// lock and called outside it.

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct AlertButton {
    std::string title;
    int tag = 0;
};

// The alert styles of the original panel; their numeric values are not an interface here.
enum class AlertStyle { Warning, Informational, Critical };

struct Alert {
    std::string messageText;     // the bold first line
    std::string informativeText; // the body
    std::vector<AlertButton> buttons;
    int defaultButton = -1; // index into buttons, -1: the first button serves as default
    AlertStyle style = AlertStyle::Warning;
};

// Shows the alert, blocks until a button is chosen and returns that button's tag; -1 for an
// alert without buttons.
using AlertPresenter = std::function<int(const Alert&)>;

// An empty presenter restores the headless one. Returns the previous presenter.
AlertPresenter setAlertPresenter(AlertPresenter presenter);

int runModalAlert(const Alert& alert);

// The headless answer: the default button's tag, else the first button's, else -1. Writes the
// alert to standard error in one piece.
int presentAlertHeadless(const Alert& alert);

} // namespace platform
