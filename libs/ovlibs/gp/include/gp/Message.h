#pragma once
// OV::GP::Message: the platform library's modal message box. Shows a text under a caption with
// a fixed set of buttons, waits for one to be pressed and returns which. Static; the box runs on
// the calling thread and blocks it (callers off the main thread hand the call over first). The
// replaceable handler takes over the whole job when it holds a function; it is meant to be set
// at start-up and is read without a lock.

#include <cstdint>
#include <functional>

#include "gp/CharSequence.h"

namespace OV::GP {

class Message {
public:
    enum eType : std::int32_t {
        eTypeOK = 0,
        eTypeOKCancel = 1,
        eTypeYesNo = 2,
        eTypeYesNoCancel = 3,
        eTypeRetryCancel = 4,
        eTypeAbortRetryIgnore = 5,
    };

    enum eButton : std::int32_t {
        eButtonOK = 0,
        eButtonCancel = 1,
        eButtonYes = 2,
        eButtonNo = 3,
        eButtonAbort = 4,
        eButtonRetry = 5,
        eButtonIgnore = 6,
        eButtonNone = 7, // as the default button: none is marked
    };

    // 1 critical, 2 warning, 0, 3 and 4 informational; other values keep the box's own style.
    enum eIcon : std::int32_t {
        eIconNone = 0,
        eIconCritical = 1,
        eIconWarning = 2,
        eIconQuestion = 3,
        eIconInformation = 4,
    };

    using ShowMessageFunctor =
        std::function<eButton(CharSequence<char> text, eType type, eButton defaultButton, eIcon icon, const char* caption)>;

    // Empty at start; when set, every show() calls it instead of showing a box.
    static ShowMessageFunctor s_showMessageFunctor;

    // caption: UTF-8, or null for the application's name. A type above 5 shows nothing and
    // returns the default button.
    static eButton show(CharSequence<char> text, eType type, eButton defaultButton, eIcon icon,
                        const char* caption = nullptr);
};

} // namespace OV::GP
