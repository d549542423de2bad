#include "mantlefx/WideInstructions.h"

#include <atomic>

namespace ov::mantlefx::dsp {

namespace {
std::atomic<bool> s_wideEnabled{true};
} // namespace

bool wideInstructionsAvailable() noexcept
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

bool wideInstructionsEnabled() noexcept
{
    return wideInstructionsAvailable() && s_wideEnabled.load(std::memory_order_relaxed);
}

void enableWideInstructions(bool enable) noexcept
{
    s_wideEnabled.store(enable, std::memory_order_relaxed);
}

} // namespace ov::mantlefx::dsp
