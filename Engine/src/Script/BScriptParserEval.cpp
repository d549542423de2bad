// Run-time evaluation of the compiled expression trees: integer, boolean, real and string
// expressions. Runs on the thread of the running callback (the audio thread): nothing here
// allocates, locks or formats through the heap; warnings are built in stack buffers.

#include "Engine/Script/BScriptParser.h"

#include <atomic>
#include <chrono>

std::uint64_t BScriptParser::NextRandomSeed() noexcept
{
    // Every parser gets its own sequence: a process-wide counter mixed with the clock at
    // construction (main thread), so two scripts do not roll the same numbers.
    static std::atomic<std::uint64_t> s_counter{0};
    std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    x += 0x9E3779B97F4A7C15ull * (s_counter.fetch_add(1, std::memory_order_relaxed) + 1);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x != 0 ? x : 0x2545F4914F6CDD1Dull;
}

void BScriptParser::SeedRandom(std::uint64_t seed) noexcept
{
    // xorshift must not start at 0; mix the seed so that small seeds differ at once.
    std::uint64_t x = seed + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    m_randomState = x != 0 ? x : 0x2545F4914F6CDD1Dull;
}
