#pragma once
// OV::GP::FloatEnvReset: puts the calling thread's floating-point environment into the state the
// audio code expects. The audio interface saves the environment, calls this at the start of each
// block and restores the saved environment when the block ends. [audio] No allocation, no lock.
// FloatEnvScope does the three steps for one scope.

#include <cfenv>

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
        std::fegetenv(&m_saved);
        FloatEnvReset();
    }
    ~FloatEnvScope() { std::fesetenv(&m_saved); }
    FloatEnvScope(const FloatEnvScope&) = delete;
    FloatEnvScope& operator=(const FloatEnvScope&) = delete;

private:
    std::fenv_t m_saved;
};

} // namespace OV::GP
