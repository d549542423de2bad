/*
 * Passes a parameter value to the host, framed by touch and release as the action asks; without a
 * host or with an index out of range nothing is sent.
 */
#include "Engine/BInstrument.h"

void BInstrument::SendHostAutomation(std::uint16_t index, float value, HostAutomationAction action,
                                     OV::AB::eThread thread) const
{
    if (m_host == nullptr || index >= kNumHostAutomationParameters)
        return;
    // A gesture counts as both, giving touch, change and release in one call.
    const bool begins = action == hostAutomationBegin || action == hostAutomationGesture;
    const bool ends = action == hostAutomationEnd || action == hostAutomationGesture;
    if (begins)
        m_host->touchAutomationParameter(index, thread);
    m_host->changeAutomationParameter(index, value, thread);
    if (ends)
        m_host->releaseAutomationParameter(index, thread);
}
