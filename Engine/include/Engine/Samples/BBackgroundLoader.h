#pragma once
// BBackgroundLoader: the process-wide background loading of sample audio and the purge logic that
// keeps each sample's loaded state in line with its zones. Instruments load with their samples'
// headers only; the "BGLoading" thread then loads (or unloads) one queued pool item at a time,
// highest priority first. The first engine instance starts the thread (init) and the last one
// stops it (stop), both on the main thread.
//
// Ownership: the queue (and every item's hook and priority) changes only under the pool's write
// lock (BSamplePool::poolLock); the loader takes that lock just to pick the next item and loads
// under the read lock, so readers never wait for a load. Voices announce samples they need
// through nextNeededSamples without any lock. The suspension count and the stop request are
// atomics any thread may touch.

#include "gp/HEvent.h"
#include "gp/Thread.h"

#include <atomic>
#include <cstdint>

class BEngine;
class BProgram;
class BSample;
class BSamplePoolItem;

// The samples waiting to be loaded or unloaded, highest priority first, linked through
// BSamplePoolItem::hookSampleLoading.
struct BSampleLoadingQueue {
    BSamplePoolItem* first = nullptr;
    BSamplePoolItem* last = nullptr;
    int size = 0;

    // [pool write-locked] Queue edits; an item is in the queue at most once.
    void pushBack(BSamplePoolItem* item) noexcept;
    void pushFront(BSamplePoolItem* item) noexcept;
    void remove(BSamplePoolItem* item) noexcept;
    // Stable sort by BBackgroundLoader::comparePrio.
    void sort();
};

class BBackgroundLoader : public OV::GP::Thread {
public:
    using SampleLoadingQueue = BSampleLoadingQueue;
    static inline SampleLoadingQueue sampleLoadingQueue;
    static inline std::atomic<std::int32_t> backgroundLoadingSuspended{0};
    static inline OV::GP::HEvent triggerBGL;
    // Above 0 asks the "BGLoading" thread to leave; reset by init.
    static inline std::atomic<std::int32_t> bglStopRequest{0};
    // The thread object; it has a thread between init and stop.
    static BBackgroundLoader bglStreamEngine;

    // [main] Creates triggerBGL when it does not exist and starts "BGLoading" unless it runs.
    // False when the event cannot be created.
    static bool init();
    // [main] Raises the stop request, wakes the thread, joins and closes it and destroys
    // triggerBGL.
    static void stop();

    // [control] Queues the samples of the instrument `program` names (loads of its unloaded
    // samples, unloads of loaded samples that only purged zones use) and sorts the queue.
    static void ScheduleBackgroundLoading(BEngine* engine, BProgram& program);
    // [control] The priority of each queued sample of the instrument becomes the largest
    // last-played value of its zones; then the queue is sorted.
    static void reorderBGLQueue(BEngine* engine, BProgram* program);
    // [control] Empties the queue; zones of samples that were waiting to load become purged,
    // zones of loaded samples play on.
    static void CleanBackgroundLoadingQueue();
    // True when `a` goes before `b`: its priority is larger.
    static bool comparePrio(const BSamplePoolItem* a, const BSamplePoolItem* b) noexcept;
    // [pool write-locked] Takes a dying item out of the queue and the needed stack.
    static void ForgetItem(BSamplePoolItem* item) noexcept;

    // ---- samples voices need now (BEngineVoiceSetup.cpp pushes) --------------------------------
    // A lock-free stack of samples whose audio a voice wanted: the top 16 bits of the word are a
    // tag that every push and pop increments (so a record popped and pushed again between a
    // reader's load and its exchange does not pass for the old top), the low 48 bits the sample.
    // A sample's loadRequestCount is its needed flag (non-zero while on the stack) and
    // bglRequestNext its link.
    static inline std::atomic<std::uint64_t> nextNeededSamples{0};
    static constexpr std::uint64_t kRequestPointerMask = (std::uint64_t{1} << 48) - 1;
    // [any thread] Lock-free; the sample must not be on the stack already.
    static void PushSampleRequest(BSample* sample) noexcept;
    // [loader] The most recent request, null when none.
    static BSample* PopSampleRequest() noexcept;
    // ---- end of samples voices need now --------------------------------------------------------

    // Holds the loader off for its scope; guards nest, and the last one out wakes the loader.
    class AutoSuspendBGL {
    public:
        AutoSuspendBGL() noexcept { backgroundLoadingSuspended.fetch_add(1); }
        ~AutoSuspendBGL()
        {
            if (backgroundLoadingSuspended.fetch_sub(1) == 1)
                triggerBGL.signal();
        }
        AutoSuspendBGL(const AutoSuspendBGL&) = delete;
        AutoSuspendBGL& operator=(const AutoSuspendBGL&) = delete;
    };

protected:
    // [loader] The thread body: waits for triggerBGL, then serves the queue until it is empty,
    // loading is suspended or memory ran out.
    void run() override;

private:
    // [loader] One pass: picks the next item under the write lock and brings it in line under the
    // read lock. False when nothing was left to do.
    static bool serveOne();
    // Needed samples taken from the stack in earlier passes but not served yet.
    static inline int s_pendingNeeded = 0;
};
