/*
 * Shows a modal message box and returns the button that was pressed. An installed functor takes
 * over the whole call; otherwise the type selects a row of buttons, whose titles are translated
 * and put into a platform alert. Each button carries its result value as a tag, so no mapping back
 * is needed.
 */
#include "gp/Message.h"

#include <string>

#include "gp/Application.h"
#include "gp/GetTextDomain.h"
#include "gp/UtfConvert.h"
#include "platform/Alert.h"

namespace OV::GP {

Message::ShowMessageFunctor Message::s_showMessageFunctor;

namespace {

struct ButtonSpec {
    const char* title;
    Message::eButton tag;
};

// Rows with fewer than three buttons leave the remaining slots empty, so only the first count
// entries may be read.
struct TypeSpec {
    ButtonSpec buttons[3];
    int count;
};

// Left to right, in the order the buttons are added.
constexpr TypeSpec kTypes[] = {
    {{{"OK", Message::eButtonOK}}, 1},
    {{{"OK", Message::eButtonOK}, {"Cancel", Message::eButtonCancel}}, 2},
    {{{"Yes", Message::eButtonYes}, {"No", Message::eButtonNo}}, 2},
    {{{"Yes", Message::eButtonYes}, {"No", Message::eButtonNo}, {"Cancel", Message::eButtonCancel}}, 3},
    {{{"Retry", Message::eButtonRetry}, {"Cancel", Message::eButtonCancel}}, 2},
    {{{"Abort", Message::eButtonAbort}, {"Retry", Message::eButtonRetry}, {"Ignore", Message::eButtonIgnore}}, 3},
};

std::string cleanUtf8(const std::string& text)
{
    return details::utf_to_utf<char, char, true>::apply(text);
}

} // namespace

Message::eButton Message::show(CharSequence<char> text, eType type, eButton defaultButton, eIcon icon, const char* caption)
{
    if (s_showMessageFunctor)
        return s_showMessageFunctor(text, type, defaultButton, icon, caption);

    // The value indexes kTypes directly, so the rows must follow the order of eType. As an
    // unsigned number a negative type becomes huge, and one comparison rejects both ends.
    const auto typeIndex = static_cast<std::uint32_t>(type);
    if (typeIndex >= std::size(kTypes))
        return defaultButton;

    platform::Alert alert;
    alert.messageText = cleanUtf8(caption ? std::string(caption) : std::string(Application::s_pAppName));
    alert.informativeText = cleanUtf8(text.str());

    const TypeSpec& spec = kTypes[typeIndex];
    for (int i = 0; i < spec.count; ++i) {
        alert.buttons.push_back({cleanUtf8(GetLibraryTextDomain().get(spec.buttons[i].title)), spec.buttons[i].tag});
        // Takes the first button whose tag matches: No in a Yes, No, Cancel box gives index 1. A
        // default that the box does not offer leaves the alert's own setting alone.
        if (defaultButton != eButtonNone && alert.defaultButton < 0 && spec.buttons[i].tag == defaultButton)
            alert.defaultButton = i;
    }

    switch (icon) {
    case eIconCritical:
        alert.style = platform::AlertStyle::Critical;
        break;
    case eIconWarning:
        alert.style = platform::AlertStyle::Warning;
        break;
    case eIconNone:
    case eIconQuestion:
    case eIconInformation:
        alert.style = platform::AlertStyle::Informational;
        break;
    default:
        break; // the alert keeps its own style
    }

    // Every button's tag is its eButton value, so the pressed tag is the result.
    return static_cast<eButton>(platform::runModalAlert(alert));
}

} // namespace OV::GP
