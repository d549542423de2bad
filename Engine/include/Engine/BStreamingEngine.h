#pragma once
// BStreamingEngine: the process-wide direct-from-disk service that every engine instance shares:
// the "Disk" thread, the event that wakes it, its stop request and the lock over the request list.
// The first engine instance starts it (init) and the last one stops it (stop), both on the main
// thread. Until stream refilling lands the thread only sleeps on its event and leaves when asked.

#include "gp/HEvent.h"
#include "gp/Thread.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class BSample;

class BStreamingEngine {
public:
    BStreamingEngine() = delete;

    // The "Disk" thread object; it has a thread between init and stop.
    class DiskThread final : public OV::GP::Thread {
    protected:
        void run() override;
    };

    static inline OV::GP::HEvent triggerDFD;
    // Above 0 asks the "Disk" thread to leave; reset by init.
    static inline std::atomic<std::int32_t> dfdStopRequest{0};
    static inline std::mutex dfdRequestLock;
    static DiskThread diskStreamEngine;

    // [main] Creates the wake event and starts "Disk" (priority value 37). False when the event
    // exists already (started before) or cannot be created; the thread is then not started.
    static bool init();
    // [main] Raises the stop request, wakes the thread, joins and closes it and destroys the
    // event. Nothing to join when it never started.
    static void stop();

    // ---- called by the purge logic (BBackgroundLoadingPurge.cpp) ----
    // [control, pool locked] Settles the pending mappings of a streaming sample before its audio
    // is unloaded.
    static void CompleteDFDPreload(const BSample* sample);
    // ---- end of the purge logic's calls ----
};
