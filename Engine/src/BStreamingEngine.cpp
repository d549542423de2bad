/*
 * Runs one shared disk thread that waits on triggerDFD until a stop is requested. init creates the
 * event before the thread that waits on it, and stop ends the thread before destroying the event.
 */
#include "Engine/BStreamingEngine.h"

#include "gp/ThreadDefinitions.h"

BStreamingEngine::DiskThread BStreamingEngine::diskStreamEngine;

void BStreamingEngine::DiskThread::run()
{
    while (dfdStopRequest.load(std::memory_order_acquire) == 0)
        triggerDFD.wait();
}

bool BStreamingEngine::init()
{
    if (triggerDFD.isCreated() || !triggerDFD.create())
        return false;
    dfdStopRequest.store(0, std::memory_order_release);
    if (!diskStreamEngine.handle().hasThread())
        diskStreamEngine.start("Disk", OV::GP::ThreadDefinitions::Priority(OV::GP::ThreadDefinitions::ePriorityAboveNormal));
    return true;
}

void BStreamingEngine::stop()
{
    // Raised before the signal; the other way round, the thread could wake, still read 0 and wait
    // again.
    dfdStopRequest.fetch_add(1, std::memory_order_acq_rel);
    triggerDFD.signal();
    if (diskStreamEngine.handle().hasThread()) {
        diskStreamEngine.waitTermination();
        diskStreamEngine.close();
    }
    triggerDFD.destroy();
}
