/*
 * Routes a modal alert to the installed presenter, or prints it to stderr when there is none, and
 * returns the tag of the chosen button. The presenter sits in one process-wide slot, which is read
 * and replaced only under g_presenterMutex.
 */
#include "platform/Alert.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

std::mutex g_presenterMutex;

AlertPresenter& presenterSlot()
{
    static AlertPresenter presenter;
    return presenter;
}

const char* styleName(AlertStyle style)
{
    switch (style) {
    case AlertStyle::Critical:
        return "critical";
    case AlertStyle::Informational:
        return "information";
    case AlertStyle::Warning:
        break;
    }
    return "warning";
}

} // namespace

AlertPresenter setAlertPresenter(AlertPresenter presenter)
{
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    AlertPresenter previous = std::move(presenterSlot());
    presenterSlot() = std::move(presenter);
    return previous;
}

int runModalAlert(const Alert& alert)
{
    AlertPresenter presenter;
    {
        std::lock_guard<std::mutex> lock(g_presenterMutex);
        // Copied out so that the presenter runs with the mutex released: one that raises a further
        // alert or calls setAlertPresenter would otherwise lock a non-recursive mutex twice.
        presenter = presenterSlot();
    }
    return presenter ? presenter(alert) : presentAlertHeadless(alert);
}

int presentAlertHeadless(const Alert& alert)
{
    // The sign is tested before the cast, since -1 would become a huge size_t. An index out of
    // range falls back to the first button: with two buttons, defaultButton 2 gives chosen 0.
    const bool hasDefault = alert.defaultButton >= 0 && static_cast<std::size_t>(alert.defaultButton) < alert.buttons.size();
    const std::size_t chosen = hasDefault ? static_cast<std::size_t>(alert.defaultButton) : 0;

    // One write, so that alerts from two threads do not interleave line by line.
    std::string out = "[" + std::string(styleName(alert.style)) + "] " + alert.messageText + "\n";
    if (!alert.informativeText.empty())
        out += alert.informativeText + "\n";
    if (!alert.buttons.empty()) {
        for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
            out += i == 0 ? "" : " ";
            out += i == chosen ? "<" + alert.buttons[i].title + ">" : "[" + alert.buttons[i].title + "]";
        }
        out += "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
    return alert.buttons.empty() ? -1 : alert.buttons[chosen].tag;
}

} // namespace platform
