// Mixed-size allocation and free on one thread while a second thread allocates, for each
// real-time pool lock mode against malloc/free. None pools belong to one thread, so in that mode
// the second thread works on a pool of its own; the other modes share one pool.
//
// Our programs link mimalloc, which replaces malloc for the whole process, so the malloc row of
// pool_bench measures mimalloc. The same source built as pool_bench_glibc (TESSORA_GLIBC_MALLOC_ONLY,
// linking nothing of ours) measures glibc's malloc in a process of its own. Each row checks which
// allocator its process has and fails rather than report under the wrong name.

#ifndef TESSORA_GLIBC_MALLOC_ONLY
#include "Core/BPoolMem.h"
#include "gp/Tlsf.h"
#endif

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

struct SizeMix {
    const char* name;
    std::size_t lo;
    std::size_t hi;
};
constexpr SizeMix kMixes[] = {{"16-256", 16, 256}, {"256-4096", 256, 4096}, {"16-65536", 16, 65536}};
constexpr int kBatch = 64;

std::vector<std::size_t> makeSizes(const SizeMix& mix, unsigned seed)
{
    // Log-uniform, so the wide mix is not dominated by its largest sizes.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(std::log2(double(mix.lo)), std::log2(double(mix.hi)));
    std::vector<std::size_t> sizes(4096);
    for (auto& s : sizes)
        s = std::size_t(std::exp2(dist(rng)));
    return sizes;
}

struct MallocAlloc {
    void* alloc(std::size_t n) { return std::malloc(n); }
    void free(void* p) { std::free(p); }
};

bool mimallocLoaded()
{
    return dlsym(RTLD_DEFAULT, "mi_malloc") != nullptr;
}

#ifndef TESSORA_GLIBC_MALLOC_ONLY
struct PoolAlloc {
    BPoolMem* pool;
    void* alloc(std::size_t n) { return pool->Alloc(n); }
    void free(void* p) { pool->Free(p); }
};

// The pool's heap alone, without its lock or accounting: the floor for the None rows.
struct TlsfAlloc {
    tlsf_t heap;
    void* alloc(std::size_t n) { return tlsf_memalign(heap, BPoolMem::kAllocAlignment, n); }
    void free(void* p)
    {
        if (p)
            tlsf_free(heap, p);
    }
};

class TlsfHeap {
public:
    TlsfHeap() : m_memory(64 * 1048576 / sizeof(std::uint64_t)), m_heap(tlsf_create_with_pool(m_memory.data(), m_memory.size())) {}
    ~TlsfHeap() { tlsf_destroy(m_heap); }
    tlsf_t get() const { return m_heap; }

private:
    std::vector<std::uint64_t> m_memory; // 8-byte aligned, as the heap wants
    tlsf_t m_heap;
};
#endif

// Keeps a ring of live blocks turning over until stopped.
template <typename Alloc>
class Background {
public:
    Background(Alloc alloc, const SizeMix& mix) : m_alloc(alloc), m_sizes(makeSizes(mix, 99))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Background()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run()
    {
        std::vector<void*> ring(32, nullptr);
        std::size_t i = 0;
        while (!m_stop.load(std::memory_order_relaxed)) {
            void*& slot = ring[i % ring.size()];
            m_alloc.free(slot);
            slot = m_alloc.alloc(m_sizes[i % m_sizes.size()]);
            if (slot)
                static_cast<volatile char*>(slot)[0] = 1;
            ++i;
        }
        for (void* p : ring)
            m_alloc.free(p);
    }

    Alloc m_alloc;
    std::vector<std::size_t> m_sizes;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

template <typename Alloc>
void churn(benchmark::State& state, Alloc alloc, const std::vector<std::size_t>& sizes)
{
    void* blocks[kBatch];
    std::size_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = alloc.alloc(sizes[next++ % sizes.size()]);
            if (blocks[i])
                static_cast<volatile char*>(blocks[i])[0] = 1;
        }
        // Odd blocks first, so frees meet both free and used neighbours.
        for (int i = 1; i < kBatch; i += 2)
            alloc.free(blocks[i]);
        for (int i = 0; i < kBatch; i += 2)
            alloc.free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch * 2);
}

#ifndef TESSORA_GLIBC_MALLOC_ONLY
std::unique_ptr<BPoolMem> makePool(PMThreadSync sync)
{
    std::unique_ptr<BPoolMem> pool;
    switch (sync) {
    case PMThreadSync::None: pool = std::make_unique<BPoolMemInstance<PMThreadSync::None>>(); break;
    case PMThreadSync::UnlikelyConcurrent: pool = std::make_unique<BPoolMemInstance<PMThreadSync::UnlikelyConcurrent>>(); break;
    case PMThreadSync::LikelyConcurrent: pool = std::make_unique<BPoolMemInstance<PMThreadSync::LikelyConcurrent>>(); break;
    }
    // Room for both threads' live blocks; fixed, as the engine's pools are.
    pool->AddNewArena(64 * 1048576);
    pool->SetFixed(true);
    return pool;
}

template <PMThreadSync Sync>
void BM_PoolMixed(benchmark::State& state)
{
    const SizeMix& mix = kMixes[state.range(0)];
    state.SetLabel(mix.name);
    auto pool = makePool(Sync);
    std::unique_ptr<BPoolMem> ownPool;
    BPoolMem* backgroundPool = pool.get();
    if (Sync == PMThreadSync::None) {
        ownPool = makePool(Sync);
        backgroundPool = ownPool.get();
    }
    Background<PoolAlloc> background(PoolAlloc{backgroundPool}, mix);
    churn(state, PoolAlloc{pool.get()}, makeSizes(mix, 1));
}

void BM_TlsfMixed(benchmark::State& state)
{
    const SizeMix& mix = kMixes[state.range(0)];
    state.SetLabel(mix.name);
    TlsfHeap heap;
    TlsfHeap backgroundHeap;
    Background<TlsfAlloc> background(TlsfAlloc{backgroundHeap.get()}, mix);
    churn(state, TlsfAlloc{heap.get()}, makeSizes(mix, 1));
}
#endif

void mallocMixed(benchmark::State& state, bool wantMimalloc)
{
    if (mimallocLoaded() != wantMimalloc) {
        state.SkipWithError(wantMimalloc ? "mimalloc is not loaded in this process" : "mimalloc replaces malloc here");
        return;
    }
    const SizeMix& mix = kMixes[state.range(0)];
    state.SetLabel(mix.name);
    Background<MallocAlloc> background(MallocAlloc{}, mix);
    churn(state, MallocAlloc{}, makeSizes(mix, 1));
}

#ifndef TESSORA_GLIBC_MALLOC_ONLY
void BM_MimallocMixed(benchmark::State& state) { mallocMixed(state, true); }
#else
void BM_GlibcMallocMixed(benchmark::State& state) { mallocMixed(state, false); }
#endif

} // namespace

#ifndef TESSORA_GLIBC_MALLOC_ONLY
BENCHMARK_TEMPLATE(BM_PoolMixed, PMThreadSync::None)->DenseRange(0, 2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PoolMixed, PMThreadSync::UnlikelyConcurrent)->DenseRange(0, 2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PoolMixed, PMThreadSync::LikelyConcurrent)->DenseRange(0, 2)->UseRealTime();
BENCHMARK(BM_TlsfMixed)->DenseRange(0, 2)->UseRealTime();
BENCHMARK(BM_MimallocMixed)->DenseRange(0, 2)->UseRealTime();
#else
BENCHMARK(BM_GlibcMallocMixed)->DenseRange(0, 2)->UseRealTime();
#endif
