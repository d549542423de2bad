#include "abFramework/IInstrument.h"

#include "abFramework/InterfaceBase.h"

#include <cstdio>
#include <cstdlib>

namespace OV::AB {

std::atomic<int> IInstrument::s_instances{0};

IInstrument::IInstrument(InterfaceBase* interface, std::uint32_t numHostParameters) noexcept
    : m_interface(interface), m_numHostParameters(numHostParameters)
{
    s_instances.fetch_add(1, std::memory_order_relaxed);
}

IInstrument::~IInstrument()
{
    m_inputBlocks.deleteAll();
    m_outputBlocks.deleteAll();
    s_instances.fetch_sub(1, std::memory_order_relaxed);
}

bool IInstrument::defaultBusProperties(bool input, unsigned bus, BusProperties& properties) const
{
    const unsigned channels = m_interface == nullptr ? 0 : (input ? m_interface->getNumInputs() : m_interface->getNumOutputs());
    properties.channelLayout = channels == 1 ? 1u : 2u;
    const char* prefix = nullptr;
    switch (properties.maxNameLength) {
    case 1: prefix = ""; break;
    case 2: prefix = input ? "I" : "O"; break;
    case 3: prefix = input ? "In" : "Out"; break;
    default: prefix = properties.maxNameLength >= 4 ? (input ? "In " : "Out ") : nullptr; break;
    }
    if (prefix != nullptr)
        properties.name = std::string(prefix) + std::to_string(bus + 1);
    return true;
}

bool IInstrument::getInputBusProperties(unsigned bus, BusProperties& properties) const
{
    return defaultBusProperties(true, bus, properties);
}

bool IInstrument::getOutputBusProperties(unsigned bus, BusProperties& properties) const
{
    return defaultBusProperties(false, bus, properties);
}

void IInstrument::getProgramName(int, std::string& name) const { name = "<empty>"; }

void IInstrument::getBankName(int, std::string& name) const { name = "<empty>"; }

void IInstrument::getParameterName(unsigned index, int, std::string& name) const
{
    name = "Param " + std::to_string(index + 1);
}

bool IInstrument::getParameterInfo(unsigned index, ParameterInfo& info) const
{
    if (info.maxNameLength != 0)
        getParameterName(index, static_cast<int>(info.maxNameLength), info.name);
    info.label.clear();
    info.automatable = true;
    info.minimum = 0.0f;
    info.maximum = 1.0f;
    info.defaultValue = 0.5f;
    info.stepCount = 0;
    info.flags = 0;
    info.afterFlags = 0;
    return true;
}

bool IInstrument::getParameterAsString(unsigned index, float value, std::string& text) const
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", static_cast<double>(convertParameterScaledToUnscaled(index, value)));
    text = buffer;
    return true;
}

bool IInstrument::getParameterFromString(unsigned index, const std::string& text, float& value) const
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const float parsed = std::strtof(begin, &end);
    if (end == begin)
        return false;
    value = convertParameterUnscaledToScaled(index, parsed);
    return true;
}

float IInstrument::convertParameterScaledToUnscaled(unsigned index, float value) const
{
    ParameterInfo info;
    getParameterInfo(index, info);
    return info.minimum + (info.maximum - info.minimum) * value;
}

float IInstrument::convertParameterUnscaledToScaled(unsigned index, float value) const
{
    ParameterInfo info;
    getParameterInfo(index, info);
    const float range = info.maximum - info.minimum;
    if (range == 0.0f)
        return 0.0f;
    const float scaled = (value - info.minimum) / range;
    return scaled < 0.0f ? 0.0f : (scaled > 1.0f ? 1.0f : scaled);
}

void IInstrument::touchAutomationParameter(unsigned index, eThread thread)
{
    if (m_interface != nullptr)
        m_interface->touchAutomationParameter(index, thread);
}

void IInstrument::changeAutomationParameter(unsigned index, float value, eThread thread)
{
    if (m_interface != nullptr)
        m_interface->changeAutomationParameter(index, value, thread);
}

void IInstrument::releaseAutomationParameter(unsigned index, eThread thread)
{
    if (m_interface != nullptr)
        m_interface->releaseAutomationParameter(index, thread);
}

} // namespace OV::AB
