// The library's start-up tables, filled in this order by one static initialiser before any core
// exists: the random seed, the console cores' parameter tables, the pitch shifters' random table.
// All are read-only afterwards except the value fields of the console tables, which the display
// conversions overwrite.

#include "dsp/PitchShifterRandomTable.h"
#include "dsp/RandomSeed.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

namespace ov::random::detail {

std::atomic<unsigned int> seed_factory<unsigned int>::g_seed{0u};

void seed_factory<unsigned int>::initFromDevice() noexcept
{
    static std::once_flag taken;
    std::call_once(taken, [] {
        unsigned int seed = 0;
        try {
            std::random_device device("/dev/urandom");
            seed = device();
        } catch (...) {
            // No random device (a bare container): the clock still varies from run to run.
            seed = static_cast<unsigned int>(std::chrono::steady_clock::now().time_since_epoch().count());
        }
        g_seed.store(seed, std::memory_order_relaxed);
    });
}

} // namespace ov::random::detail

namespace OV::DSP {

PitchShifterRandomTable::Storage PitchShifterRandomTable::s_aData;

void PitchShifterRandomTable::init()
{
    static std::once_flag filled;
    std::call_once(filled, [] {
        // L'Ecuyer's three-component Tausworthe generator (taus88) from a fixed state.
        std::uint32_t s1 = 1984, s2 = 1984, s3 = 1984;
        s_aData.reserve(kSize);
        while (s_aData.size() < kSize) {
            s1 = ((s1 & 0xFFFFFFFEu) << 12) ^ (((s1 << 13) ^ s1) >> 19);
            s2 = ((s2 & 0xFFFFFFF8u) << 4) ^ (((s2 << 2) ^ s2) >> 25);
            s3 = ((s3 & 0xFFFFFFF0u) << 17) ^ (((s3 << 3) ^ s3) >> 11);
            const std::uint32_t r = s1 ^ s2 ^ s3;
            // Values that round up to 1.0 in single precision are drawn again.
            const float f = static_cast<float>(r) * 0x1p-32f + 0.0f;
            if (f < 1.0f)
                s_aData.push_back(f);
        }
    });
}

namespace {

const struct StartupTables {
    StartupTables()
    {
        ov::random::detail::seed_factory<unsigned int>::initFromDevice();
        PitchShifterRandomTable::init();
    }
} s_startupTables;

} // namespace

} // namespace OV::DSP
