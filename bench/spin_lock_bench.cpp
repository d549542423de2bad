// Taking and freeing a free SpinLock: one exchange and one store, no system call.

#include <benchmark/benchmark.h>

#include "Core/SpinLock.h"

static void BM_SpinLockUncontended(benchmark::State& state)
{
    SpinLock lock;
    for (auto _ : state) {
        SpinLockGuard guard(lock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SpinLockUncontended);
