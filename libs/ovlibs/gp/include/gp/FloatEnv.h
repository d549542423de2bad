#pragma once
// OV::GP::FloatEnvReset: puts the calling thread's floating-point environment into the state the
// audio code expects. The audio interface saves the environment, calls this at the start of each
// block and restores the saved environment when the block ends. [audio] No allocation, no lock.
// FloatEnvScope does the three steps for one scope.

#include <cfenv>
#include <cstdint>

namespace OV::GP {

// x87 unit reinitialised; SSE control and status register 0x9FC0: all exceptions masked,
// round to nearest, flush-to-zero and denormals-are-zero on.
void FloatEnvReset() noexcept;
// Sets flush-to-zero and denormals-are-zero (SSE control bits 0x8040) and leaves the rest of the
// environment as it is; the setting stays for the thread. [audio]
void FloatEnvFlushDenormals() noexcept;

// Saves the calling thread's floating-point environment, applies FloatEnvReset and puts the
// saved environment back when the scope ends. [audio]
class FloatEnvScope {
public:
    FloatEnvScope() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        __asm__ __volatile__("fnstcw %0" : "=m"(m_x87Control));
        __asm__ __volatile__("stmxcsr %0" : "=m"(m_sseControl));
#else
        std::fegetenv(&m_saved);
#endif
        FloatEnvReset();
    }
    ~FloatEnvScope()
    {
#if defined(__x86_64__) || defined(__i386__)
        __asm__ __volatile__("fldcw %0" : : "m"(m_x87Control));
        __asm__ __volatile__("ldmxcsr %0" : : "m"(m_sseControl));
#else
        std::fesetenv(&m_saved);
#endif
    }
    FloatEnvScope(const FloatEnvScope&) = delete;
    FloatEnvScope& operator=(const FloatEnvScope&) = delete;

private:
#if defined(__x86_64__) || defined(__i386__)
    std::uint16_t m_x87Control = 0;
    std::uint32_t m_sseControl = 0;
#else
    std::fenv_t m_saved;
#endif
};

} // namespace OV::GP
