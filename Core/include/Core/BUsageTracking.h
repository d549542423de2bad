#pragma once
// The core's glue to the usage-analytics client (libs/tallo): the engine reports what it tracks
// here and never calls the client itself, so the client can change or be left out behind one
// place. Plain functions, any thread; the client serialises them.

#include <cstdint>

namespace BUsageTracking {

// [any thread] Starts one use of a content library's usage clock (an instrument of the library
// finished loading); productId 0 for an instrument without a library.
void StartLibraryClock(std::uint32_t productId);
// [any thread] Ends one use started by StartLibraryClock under the same product id.
void StopLibraryClock(std::uint32_t productId);

} // namespace BUsageTracking
