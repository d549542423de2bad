// The engine's record pools on their hot paths: taking and returning a record at several fill
// levels of a note queue (the free-slot search starts after the last slot taken, so it should
// stay a few steps until the queue is nearly full), and the time-ordered merge of a block's
// events into the sorted queue by insertion before the first later entry.

#include "Core/BPoolMem.h"
#include "Engine/Support/BDoubleChainedArray.h"
#include "Engine/EngineCore/BNoteEvent.h"

#include "BenchPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

void ensurePool()
{
    tessora::bench::EnsureGlobalPool();
}

// Fill percent as the argument: the queue holds that share of its 8192 records, scattered, while
// one record is taken at the tail and the oldest returned.
void BM_NoteQueueInsertRemove(benchmark::State& state)
{
    ensurePool();
    constexpr int kCapacity = 8192;
    BDoubleChainedArray<BNoteEvent> queue(kCapacity);
    const int held = static_cast<int>(kCapacity * state.range(0) / 100);
    std::mt19937 rng(7);
    for (int i = 0; i < kCapacity; ++i)
        queue.Insert(nullptr);
    // Free a random share so the free slots are scattered.
    std::vector<BNoteEvent*> all;
    for (BNoteEvent* r = queue.head; r != nullptr; r = decltype(queue)::Next(r))
        all.push_back(r);
    std::shuffle(all.begin(), all.end(), rng);
    for (int i = 0; i < kCapacity - held; ++i)
        queue.Remove(all[static_cast<std::size_t>(i)]);
    for (auto _ : state) {
        BNoteEvent* r = queue.Insert(nullptr);
        benchmark::DoNotOptimize(r);
        queue.Remove(queue.head);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoteQueueInsertRemove)->Arg(10)->Arg(50)->Arg(90)->Arg(99);

struct Timed {
    std::int32_t time = 0;
    std::int32_t key = -1;
};

// Events per block as the argument, arriving in random time order, merged and then cleared.
void BM_SortedMerge(benchmark::State& state)
{
    ensurePool();
    using Sorted = BDoubleChainedArray<Timed>;
    Sorted sorted(4096);
    const int n = static_cast<int>(state.range(0));
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::int32_t> time(0, 512 * 1024);
    std::vector<Timed> events(static_cast<std::size_t>(n));
    for (auto& e : events)
        e = {time(rng), static_cast<std::int32_t>(rng() % 4) - 1};
    for (auto _ : state) {
        for (const Timed& e : events) {
            Timed* before = sorted.head;
            while (before != nullptr && !(before->time > e.time || (before->time == e.time && before->key > e.key)))
                before = Sorted::Next(before);
            *sorted.Insert(before) = e;
        }
        benchmark::DoNotOptimize(sorted.head);
        sorted.Clear();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SortedMerge)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

} // namespace
