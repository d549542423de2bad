// Hot paths of the locks and block pools: uncontended lock pairs must stay free of system calls,
// pool allocation a few pointer operations.
#include "gp/AtomicRegularAllocator.h"
#include "gp/CriticalSection.h"
#include "gp/HEvent.h"
#include "gp/RegularAllocator.h"

#include <benchmark/benchmark.h>

#include <mutex>

// Each benchmark prepares its lock, event or pool before the loop and times only the paired
// operation: enter and leave, signal and wait, or allocate and deallocate. Every iteration undoes
// what it took, so the next one starts from the same state.
static void BM_CriticalSectionUncontended(benchmark::State& state)
{
    OV::GP::CriticalSection cs;
    cs.init();
    for (auto _ : state) {
        cs.enter();
        benchmark::ClobberMemory();
        cs.leave();
    }
    cs.deInit();
}
BENCHMARK(BM_CriticalSectionUncontended);

// Signalling first means the event is already set when wait is called.
static void BM_HEventSignalThenWait(benchmark::State& state)
{
    OV::GP::HEvent event;
    event.create();
    for (auto _ : state) {
        event.signal();
        benchmark::DoNotOptimize(event.wait(0));
    }
}
BENCHMARK(BM_HEventSignalThenWait);

// The benchmark library calls this function once in each thread, so with Threads(4) every thread
// works on a pool of its own.
static void BM_AtomicPoolAllocFree(benchmark::State& state)
{
    OV::GP::Atomic::RegularAllocator pool(64, 256, 0, 0);
    for (auto _ : state) {
        void* p = pool.allocate();
        benchmark::DoNotOptimize(p);
        pool.deallocate(p);
    }
}
BENCHMARK(BM_AtomicPoolAllocFree)->Threads(1)->Threads(4);

static void BM_LockedPoolAllocFree(benchmark::State& state)
{
    OV::GP::DA::RegularAllocator pool;
    OV::GP::DETAIL::RegularAllocatorBase::Config config;
    config.objectSize = 32;
    config.slotSize = 40;
    config.nextPacketSlots = 40;
    config.packetSlotLimit = 512;
    pool.configure(config);
    pool.setInitialised(true);
    // The first packet is requested here, after the sizes are set and outside the timed loop.
    pool.allocNewPacket();
    for (auto _ : state) {
        // The caller takes the pool's mutex, so the measured time includes one lock and unlock per
        // pair. The guard is released only after deallocate.
        std::lock_guard<OV::GP::DETAIL::RecursiveMutex> lock(pool.mutex());
        void* p = pool.allocate(32);
        benchmark::DoNotOptimize(p);
        pool.deallocate(p);
    }
}
BENCHMARK(BM_LockedPoolAllocFree);
