#pragma once
// ov::random::detail::seed_factory<unsigned int>: the library's random seed counter. It is read
// once per program run from the system's random device at library start-up (never in a
// constructor or on the audio thread); each core that needs noise takes the next value of the
// counter, atomically, and derives its own generator seed from it. Tests fix the counter with
// setSeed to make the cores' noise repeatable.

#include <atomic>

namespace ov::random::detail {

template <class T>
struct seed_factory;

template <>
struct seed_factory<unsigned int> {
    // [control] The counter after one atomic increment (wraps modulo 2^32).
    static unsigned int next() noexcept { return g_seed.fetch_add(1u, std::memory_order_relaxed) + 1u; }
    // [control] Test hook: the counter's value from now on.
    static void setSeed(unsigned int value) noexcept { g_seed.store(value, std::memory_order_relaxed); }
    // Reads the counter from "/dev/urandom" the first time it runs, nothing later. The library's
    // start-up runs it; code that may run during static initialisation of another unit calls it
    // first.
    static void initFromDevice() noexcept;

    static std::atomic<unsigned int> g_seed;
};

} // namespace ov::random::detail
