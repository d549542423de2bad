#pragma once
// OV::GP::Features: hidden feature toggles, one bit per toggle number, off unless a value of the
// toggle's name is present in the product's preferences domain. Read once by init on the main
// thread at start-up; isOn may then be called from any thread until deInit at shut-down.

#include <string>
#include <unordered_map>
#include <vector>

namespace OV::GP {

class Features {
public:
    // names[i] is the value name of toggle i (an empty name: no such toggle). Does nothing when
    // already initialised. Every failure leaves the toggles off.
    static void init(const std::string& productName, const std::vector<std::string>& names);
    // Toggle numbers must lie in 0..1023, else nothing happens (not even the initialised mark).
    static void init(const std::string& productName, const std::unordered_map<int, std::string>& names);
    static bool isOn(int number);
    static void deInit();
    static bool isInitialized() { return s_bInitialized; }

    static std::vector<bool> s_toggles;

private:
    static bool s_bInitialized;
};

} // namespace OV::GP
