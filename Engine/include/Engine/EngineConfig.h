#pragma once
// Capacities of the engine's render path, declared once: the largest block one Process call
// renders and the most render threads (the audio thread and its workers) a block is spread
// over. Every block-sized buffer and every per-thread array of the engine is sized from these.

namespace EngineConfig {

inline constexpr int kMaxBlockFrames = 1024;
inline constexpr int kMaxRenderThreads = 16;

// [any thread] Render threads the per-thread buffers serve: the CPUs the options let the engine
// use, clamped to 1..kMaxRenderThreads. Never 0: the audio thread itself always renders, also
// before the options are read.
int RenderThreadCount() noexcept;

} // namespace EngineConfig
