#include "abFramework/MidiParser.h"

#include "platform/Clock.h"

namespace OV::AB {

std::uint64_t AudioTime::getCurrent() noexcept
{
    return fromSystemTime(platform::Clock::nowNanoseconds());
}

} // namespace OV::AB
