#pragma once
// BStreamingEngine: the process-wide direct-from-disk service that every engine instance shares.
// Voices (audio thread and render workers) push the segments whose reference count crossed 0 onto
// a lock-free stack and signal triggerDFD; the "Disk" thread takes the stack, sorts the requests
// by deadline (earliest first) and maps a referenced segment from its sample's file or unmaps one
// that nobody references. The first engine instance starts the thread (init) and the last one
// stops it (stop), both on the main thread.
//
// Ownership: scheduledDFDSegments is written by pushers (atomic CAS) and the collector;
// dfdRequestList, the segments' mappings and the samples' mapped files belong to whoever holds
// dfdRequestLock (the "Disk" thread, or a caller of CompleteDFDPreload). The figures are atomics
// read from any thread.

#include "Engine/Samples/BSample.h"
#include "gp/HEvent.h"
#include "gp/Thread.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

class BStreamingEngine {
public:
    BStreamingEngine() = delete;

    // The "Disk" thread object; it has a thread between init and stop.
    class DiskThread final : public OV::GP::Thread {
    protected:
        // Until the stop request: wait for triggerDFD (1 ms while the disk load is above 0.001),
        // let the load decay by 2%, then serve every request, earliest deadline first.
        void run() override;
    };

    // Head of the schedule stack: segment address in the low 48 bits, a change counter in the
    // high 16 bits against reuse of a popped address.
    static inline std::atomic<std::uint64_t> scheduledDFDSegments{0};
    // Requests taken off the stack, sorted by requestTimeMs + budgetMs. Under dfdRequestLock.
    static inline std::vector<BSample::DFDSegment*> dfdRequestList;
    static inline std::mutex dfdRequestLock;
    static inline OV::GP::HEvent triggerDFD;
    // Above 0 asks the "Disk" thread to leave; reset by init.
    static inline std::atomic<std::int32_t> dfdStopRequest{0};
    // Worst lateness ratio of the recent mappings, 0..1 (the disk load).
    static inline std::atomic<double> curDFDUsage{0.0};
    static inline std::atomic<double> dfdCurNumBytesMapped{0.0};
    static inline std::atomic<double> dfdCurNumBytesMappedPeak{0.0};
    static inline std::atomic<std::int32_t> dfdNumRequestsProcessed{0};
    // Sample ranges (streamed segments, preloads) whose page lock the system refused
    // (RLIMIT_MEMLOCK): their pages were read in by the mapping or loading thread instead, so
    // voices do not fault them in, but they stay pageable.
    static inline std::atomic<std::int32_t> dfdNumLockRefusals{0};
    // Set at a refused lock until ReportLockRefused has shown the notice.
    static inline std::atomic<bool> s_bLockRefusedNotice{false};
    // Host clock ticks (gp/Timer) of the last mapping.
    static inline std::atomic<std::uint64_t> lastDiskActivity{0};
    static DiskThread diskStreamEngine;

    // [main] Creates the wake event and starts "Disk" (priority value 37). False when the event
    // exists already (started before) or cannot be created; the thread is then not started.
    static bool init();
    // [main] Raises the stop request, wakes the thread, joins and closes it and destroys the
    // event. Nothing to join when it never started.
    static void stop();

    // [audio, workers] Puts `segment` on the schedule stack unless it is there (or in the list)
    // already, and wakes the "Disk" thread. Lock-free, allocation-free.
    static void ScheduleDFDSegment(BSample::DFDSegment& segment) noexcept;
    // [dfdRequestLock held] Takes the whole stack into dfdRequestList and re-sorts it.
    static void CollectDFDRequests();
    // [dfdRequestLock held] Maps a referenced segment that is not mapped; unmaps a mapped one
    // that nobody references.
    static void ProcessDFDRequest(BSample::DFDSegment& segment);
    // [control, offline audio] Serves at once, on the calling thread, every pending request of
    // `sample` (of all samples for null). Takes dfdRequestLock.
    static void CompleteDFDPreload(const BSample* sample);
    // [any] Peak of the mapped bytes; `reset` sets it to 0 after reading.
    static double GetDFDPeakNumBytesMapped(bool reset) noexcept;
    // [mapping, loading threads] Counts a refused page lock and raises the notice.
    static void NoteLockRefused() noexcept;
    // [main, frame timer] Tells the user once per run that sample memory could not be locked;
    // true when it showed the notice now.
    static bool ReportLockRefused();
    // [any] The host clock in milliseconds, as requestTimeMs counts.
    static double NowMs() noexcept;

private:
    // CollectDFDRequests' sort keys, kept for their capacity. Under dfdRequestLock.
    static inline std::vector<std::pair<double, BSample::DFDSegment*>> dfdSortKeys;
    // [dfdRequestLock held] Blocks of `segment` in the sample's block table from `base` (null: not
    // reachable).
    static void setBlockPtrs(BSample::DFDSegment& segment, const unsigned char* base) noexcept;
    static void unmap(BSample::DFDSegment& segment);
};
