/*
 * Keeps the product name, the super properties and the initialized flag in one function-local
 * state behind one mutex. init fills it and publishes the host; deInit clears only the flag, then
 * has the session close its clocks, so the name and the properties remain readable afterwards.
 */
#include "tallo/BusinessAnalytics.h"

#include <mutex>

namespace ov::tallo {

namespace {

std::mutex& stateMutex()
{
    // Built on first use, so calls made during static initialisation already find it.
    static std::mutex mutex;
    return mutex;
}

struct State {
    std::map<std::string, std::string> superProperties;
    std::string product;
    bool initialized = false;
};

State& state()
{
    static State s;
    return s;
}

} // namespace

void addSuperProperty(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    state().superProperties[name] = value;
}

std::map<std::string, std::string> superProperties()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return state().superProperties;
}

namespace BusinessAnalytics {

void init(const std::string& product, const HostInfo& host)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    state().product = product;
    state().initialized = true;
    hostInfo = host;
}

void deInit()
{
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        if (!state().initialized)
            return;
        // Cleared before the clocks are stopped, so a second deInit returns early. The block ends
        // here to release this mutex before the session takes its own.
        state().initialized = false;
    }
    SessionInfo::instance().stopAllClocks();
}

bool isInitialized()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return state().initialized;
}

std::string productName()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return state().product;
}

} // namespace BusinessAnalytics

} // namespace ov::tallo
