// External modulation: controller events reaching the channel state, automation, scripts and
// the external modulators of groups and voices.

#include "Engine/BEngine.h"

void BEngine::ExtModulation(BControllerEvent* event)
{
    (void)event;
}

void BEngine::ResetParameterNumber(int channel) noexcept
{
    (void)channel;
}
