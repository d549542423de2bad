/*
 * Maps kill modes to names and back by their index in one table, and resets a limit to its
 * defaults.
 */
#include "Engine/Voice/BVoiceLimit.h"

namespace {

constexpr const char* kKillModeNames[] = {"kill_any", "kill_oldest", "kill_newest", "kill_highest", "kill_lowest"};

} // namespace

// A mode outside 0 to 4 gives null; the reverse lookup answers -1 for an unknown name.
const char* BVoiceLimit::KillModeName(int mode) noexcept
{
    return mode >= 0 && mode < 5 ? kKillModeNames[mode] : nullptr;
}

int BVoiceLimit::KillModeFromName(std::string_view name) noexcept
{
    for (int i = 0; i < 5; ++i)
        if (name == kKillModeNames[i])
            return i;
    return -1;
}

void BVoiceLimit::Reset()
{
    name.clear();
    killMode = kKillOldest;
    preferReleased = true;
    msFadeTime = 10;
    exclusionGroup = -1;
    version = kStructVersion;
    maxNumVoices = kDefaultMaxNumVoices;
}
