#pragma once
// Runs one call of the audio path the way the audio thread makes it: under the real-time guard,
// which aborts the test on any heap call or blocking wait inside. Returns the call's result.

#include "platform/RealtimeScope.h"

#include <utility>

template <class Call>
decltype(auto) audioSide(Call&& call)
{
    platform::RealtimeScope realtime;
    return std::forward<Call>(call)();
}
