#include "Core/BRegistry.h"

#include <cstring>

#include "Core/BMessage.h"
#include "Core/BString.h"
#include "gp/Registry.h"

void BRegistry::SetText(char (&buffer)[kBufferSize], const char* text)
{
    std::strncpy(buffer, text ? text : "", kBufferSize - 1);
    buffer[kBufferSize - 1] = '\0';
}

void BRegistry::ChangeRegKeyToDefault()
{
    OV::GP::Registry::changeKey(defaultRegKey, defaultRegKey);
}

bool BRegistry::RequestElevationMessage()
{
    if (didElevateRights.load())
        return true;
    BMessage message; // empty heading: the service's default heading
    const int answer = message.Show(BString("Please confirm the following dialog to make changes permanent"),
                                    BMessage::eIconWarning, OV::GP::Message::eTypeOKCancel,
                                    OV::GP::Message::eButtonNone);
    if (answer != OV::GP::Message::eButtonOK)
        return false;
    didElevateRights.store(true);
    return true;
}
