#pragma once
// Waiting in tests for what another thread or the main queue brings about: waitFor polls a
// predicate until it holds or the limit passes; pumpUntil delivers the main queue's posted events
// on the calling thread (marked as the main thread) until the predicate holds.

#include "platform/MainQueue.h"

#include <chrono>
#include <thread>

namespace tessora::test {

template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// At most about rounds times 10 ms.
template <class Pred>
bool pumpUntil(Pred pred, int rounds = 300)
{
    platform::MainQueue& queue = platform::MainQueue::instance();
    queue.markCurrentThreadAsMain();
    for (int i = 0; i < rounds && !pred(); ++i)
        queue.pump(std::chrono::milliseconds(10));
    return pred();
}

} // namespace tessora::test
