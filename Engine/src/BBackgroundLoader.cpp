/*
 * Runs one process-wide thread that sleeps on an event until asked to stop, and sorts queued
 * sample requests. init creates the event before starting the thread that waits on it; stop
 * destroys it only after that thread has ended.
 */
#include "Engine/BBackgroundLoader.h"

#include "Engine/BProgram.h"
#include "Engine/BZone.h"

#include <algorithm>

BBackgroundLoader::LoaderThread BBackgroundLoader::bglStreamEngine;

void BBackgroundLoader::LoaderThread::run()
{
    while (bglStopRequest.load(std::memory_order_acquire) == 0)
        triggerBGL.wait();
}

bool BBackgroundLoader::init()
{
    if (!triggerBGL.create())
        return false;
    bglStopRequest.store(0, std::memory_order_release);
    if (!bglStreamEngine.handle().hasThread())
        bglStreamEngine.start("BGLoading");
    return true;
}

void BBackgroundLoader::stop()
{
    // Raised before the signal; otherwise the thread could wake, read zero, sleep again and never
    // be joined.
    bglStopRequest.fetch_add(1, std::memory_order_acq_rel);
    triggerBGL.signal();
    if (bglStreamEngine.handle().hasThread()) {
        bglStreamEngine.waitTermination();
        bglStreamEngine.close();
    }
    triggerBGL.destroy();
}

void BBackgroundLoader::reorderBGLQueue(BEngine* engine, BProgram* program)
{
    (void)engine; // one queue serves every engine of the process
    SampleLoadingQueue* queue = sampleLoadingQueue;
    if (queue == nullptr || program == nullptr)
        return;
    std::lock_guard<std::mutex> lock(queue->mutex);
    std::vector<std::size_t> places;
    std::vector<Request> mine;
    for (std::size_t i = 0; i < queue->requests.size(); ++i) {
        const Request& request = queue->requests[i];
        if (request.programIdx == program->programIdx && request.zone != nullptr) {
            places.push_back(i);
            mine.push_back(request);
        }
    }
    // Only this program's own places are refilled: requests at places 1 and 4 with order 7 and 3
    // trade places, and other programs' requests stay put.
    std::stable_sort(mine.begin(), mine.end(),
                     [](const Request& a, const Request& b) { return a.zone->bglOrderIdx < b.zone->bglOrderIdx; });
    for (std::size_t k = 0; k < places.size(); ++k)
        queue->requests[places[k]] = mine[k];
}
