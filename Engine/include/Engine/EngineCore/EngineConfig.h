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

// ---- event pools ------------------------------------------------------------------------------
// Capacities of the engine's pre-allocated event queues and voice pool, set at construction.
// A full queue drops the event it was asked for; these sizes keep that out of normal playing.
inline constexpr int kWaitEventCapacity = 4096;
inline constexpr int kNoteEventCapacity = 8192;
inline constexpr int kReleaseEventCapacity = 8192;
inline constexpr int kControllerEventCapacity = 4096;
inline constexpr int kUIControlEventCapacity = 256;
inline constexpr int kUIUpdateEventCapacity = 256;
inline constexpr int kMIDIInEventCapacity = 4096;
inline constexpr int kPGSChangedEventCapacity = 256;
inline constexpr int kListenerEventCapacity = 1024;
inline constexpr int kAsyncOutEventCapacity = 8192;
inline constexpr int kAudioInitEventCapacity = 8192;
inline constexpr int kSortedEventCapacity = 4096;
// One delivery-request pool per controller number.
inline constexpr int kNumControllers = 128;
inline constexpr int kCCDeliveryRequestCapacity = 64;
// The voice pool at construction; the polyphony setting raises it.
inline constexpr int kInitialMaxNumVoices = 16;

} // namespace EngineConfig
