#pragma once
// Waiting for the background loader in tests.

#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Samples/BSamplePool.h"

#include <chrono>
#include <thread>

// True once the loader has served everything (false after 10 s): holding the pool's write lock
// means no load is in progress, so an empty queue and needed stack then mean all is done.
inline bool BackgroundLoaderIdle()
{
    using Guard = OV::GP::AutoLock<OV::GP::ReadWriteLock>;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            Guard lock(BSamplePool::poolLock, Guard::Kind::Write);
            if (BBackgroundLoader::sampleLoadingQueue.size == 0 &&
                (BBackgroundLoader::nextNeededSamples.load() & BBackgroundLoader::kRequestPointerMask) == 0)
                return true;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
}
