/*
 * Loads a product's on/off switches once from the user's settings and then answers for each by
 * number. A name's position in the list is its number; the overload taking a map builds such a
 * list first. A second init does nothing until deInit has run. The shared state has no lock, so
 * init must finish before other threads ask.
 */
#include "gp/Features.h"

#include <algorithm>
#include <cstdint>

#include "gp/Registry2.h"

namespace OV::GP {

constinit std::vector<bool> Features::s_toggles;
bool Features::s_bInitialized = false;

void Features::init(const std::string& productName, const std::vector<std::string>& names)
{
    if (s_bInitialized)
        return;
    // Set before the settings are opened, so without a file the switches stay off and later calls
    // do not try again.
    s_bInitialized = true;
    Registry2::tKey key;
    // Read only, the user's scope, and only when the user's file exists: no file is created.
    if (!key.open("com.orvane." + productName, Registry2::tKey::eRead | Registry2::tKey::eUserScope))
        return;
    Registry2::tKey::tValueInfoList values;
    if (key.collectValues(values)) {
        std::vector<bool> toggles(names.size(), false);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i].empty() || values.findValue(names[i], 0, 3) == Registry2::tKey::tValueInfoList::npos)
                continue;
            std::int32_t value = 0;
            if (key.getValueSint32(names[i], value))
                toggles[i] = value != 0;
        }
        s_toggles = std::move(toggles);
    }
    key.close();
}

void Features::init(const std::string& productName, const std::unordered_map<int, std::string>& names)
{
    int smallest = 0;
    int largest = -1;
    for (const auto& [number, name] : names) {
        (void)name;
        smallest = std::min(smallest, number);
        largest = std::max(largest, number);
    }
    if (smallest < 0 || largest >= 1024)
        return;
    // Unused numbers stay empty names, which the list form skips: numbers 0 and 3 give four
    // entries, with 1 and 2 off.
    std::vector<std::string> byNumber(static_cast<std::size_t>(largest + 1));
    for (const auto& [number, name] : names)
        byNumber[static_cast<std::size_t>(number)] = name;
    init(productName, byNumber);
}

bool Features::isOn(int number)
{
    if (!s_bInitialized || number < 0 || static_cast<std::size_t>(number) >= s_toggles.size())
        return false;
    return s_toggles[static_cast<std::size_t>(number)];
}

void Features::deInit()
{
    s_bInitialized = false;
    s_toggles.clear();
}

} // namespace OV::GP
