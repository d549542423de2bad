#pragma once
// BBackgroundLoader: the process-wide state of background sample loading that instruments touch:
// the suspension counter (while it is above 0 the loader takes no new work), the event that
// wakes the loader when the counter returns to 0, and the queue of zones waiting for their
// samples (null while background loading is not running). Control threads suspend and reorder;
// the loader thread pops requests under the queue's mutex. The "BGLoading" thread is started by
// the first engine instance (init) and stopped by the last (stop), on the main thread; until
// background loading lands it only sleeps on triggerBGL and leaves when asked.

#include "gp/HEvent.h"
#include "gp/Thread.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class BEngine;
class BProgram;
class BSample;
class BZone;

class BBackgroundLoader {
public:
    BBackgroundLoader() = delete;

    struct Request {
        std::int32_t programIdx = -1;
        BZone* zone = nullptr;
    };
    struct SampleLoadingQueue {
        std::mutex mutex;
        std::vector<Request> requests; // front is loaded first
    };

    static inline std::atomic<std::int32_t> backgroundLoadingSuspended{0};
    static inline OV::GP::HEvent triggerBGL;
    static inline SampleLoadingQueue* sampleLoadingQueue = nullptr;

    // The "BGLoading" thread object; it has a thread between init and stop.
    class LoaderThread final : public OV::GP::Thread {
    protected:
        void run() override;
    };
    // Above 0 asks the "BGLoading" thread to leave; reset by init.
    static inline std::atomic<std::int32_t> bglStopRequest{0};
    static LoaderThread bglStreamEngine;

    // [main] Creates triggerBGL when it does not exist and starts "BGLoading" unless it runs.
    // False when the event cannot be created.
    static bool init();
    // [main] Raises the stop request, wakes the thread, joins and closes it and destroys
    // triggerBGL.
    static void stop();

    // [control] Puts the queued requests of program in the order of their zones' bglOrderIdx,
    // in the places those requests already take; other instruments' requests stay where they are.
    static void reorderBGLQueue(BEngine* engine, BProgram* program);

    // ---- sample requests of starting voices (BEngineVoiceSetup.cpp pushes) --------------------
    // A lock-free stack of samples whose audio a voice wanted: the top 16 bits of the word are a
    // tag that every push and pop increments (so a record popped and pushed again between a
    // reader's load and its exchange does not pass for the old top), the low 48 bits the sample.
    static inline std::atomic<std::uint64_t> sampleRequestStack{0};
    static constexpr std::uint64_t kRequestPointerMask = (std::uint64_t{1} << 48) - 1;
    // [any thread] Lock-free; the sample must not be on the stack already.
    static void PushSampleRequest(BSample* sample) noexcept;
    // [loader] The most recent request, null when none.
    static BSample* PopSampleRequest() noexcept;
    // ---- end of sample requests ----------------------------------------------------------------

    // Holds the loader off for its scope; the last one out wakes the loader.
    class ScopedSuspend {
    public:
        ScopedSuspend() noexcept { backgroundLoadingSuspended.fetch_add(1); }
        ~ScopedSuspend()
        {
            if (backgroundLoadingSuspended.fetch_sub(1) == 1)
                triggerBGL.signal();
        }
        ScopedSuspend(const ScopedSuspend&) = delete;
        ScopedSuspend& operator=(const ScopedSuspend&) = delete;
    };
};
