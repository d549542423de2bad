/*
 * Maps channel layouts to channel counts and back through two small tables.
 */
#include "abFramework/ABTypes.h"

namespace OV::AB {

std::uint32_t channelCountOfLayout(std::uint32_t layout) noexcept
{
    static constexpr std::uint32_t kChannels[] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8};
    return layout < 10 ? kChannels[layout] : 8u;
}

std::uint32_t layoutOfChannelCount(std::uint32_t channels) noexcept
{
    // Layouts 3 and 4 both hold three channels; count 3 yields 3.
    static constexpr std::uint32_t kLayouts[] = {0, 1, 2, 3, 5, 6, 7, 8, 9};
    return channels <= 8 ? kLayouts[channels] : 255u;
}

} // namespace OV::AB
