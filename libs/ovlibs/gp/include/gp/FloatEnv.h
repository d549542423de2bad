#pragma once
// OV::GP::FloatEnvReset: puts the calling thread's floating-point environment into the state the
// audio code expects. The audio interface saves the environment, calls this at the start of each
// block and restores the saved environment when the block ends. [audio] No allocation, no lock.

namespace OV::GP {

// x87 unit reinitialised; SSE control and status register 0x9FC0: all exceptions masked,
// round to nearest, flush-to-zero and denormals-are-zero on.
void FloatEnvReset() noexcept;

} // namespace OV::GP
