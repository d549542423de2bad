#include "mantlefx/WideInstructions.h"

#include <atomic>

namespace ov::mantlefx::dsp {

namespace {
// Found while the library loads, so that the processing thread never runs a guarded first call.
const bool s_available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
const bool s_widerAvailable = [] {
    __builtin_cpu_init();
    // The chorus builds its AVX2 frames once more with AVX-512VL's sixteen further registers and
    // four voices per 512-bit register.
    return s_available && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0;
}();
std::atomic<bool> s_wideEnabled{true};
std::atomic<bool> s_widerEnabled{true};
} // namespace

bool wideInstructionsAvailable() noexcept
{
    return s_available;
}

bool wideInstructionsEnabled() noexcept
{
    return wideInstructionsAvailable() && s_wideEnabled.load(std::memory_order_relaxed);
}

void enableWideInstructions(bool enable) noexcept
{
    s_wideEnabled.store(enable, std::memory_order_relaxed);
}

bool widerInstructionsAvailable() noexcept
{
    return s_widerAvailable;
}

bool widerInstructionsEnabled() noexcept
{
    return wideInstructionsEnabled() && s_widerAvailable && s_widerEnabled.load(std::memory_order_relaxed);
}

void enableWiderInstructions(bool enable) noexcept
{
    s_widerEnabled.store(enable, std::memory_order_relaxed);
}

} // namespace ov::mantlefx::dsp
