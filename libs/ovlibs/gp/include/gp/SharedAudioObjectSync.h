#pragma once
// The engine-wide synchronisation object behind the lock-free hand-over of objects to the audio
// thread (SharedAudioObjectBase<T>): writers serialise on the write lock; a writer that finds the
// audio thread holding the published object waits on the hand-over semaphore, which the audio
// thread posts after it has flipped to the new object.
// Owned by the engine, one per engine, shared by all its instruments. The lock is for control
// threads; signalHandOver() is the only call the audio thread makes.

#include "gp/ReadWriteLock.h"
#include "platform/Semaphore.h"

namespace OV::GP {

class SharedAudioObjectSync {
public:
    SharedAudioObjectSync() = default;
    SharedAudioObjectSync(const SharedAudioObjectSync&) = delete;
    SharedAudioObjectSync& operator=(const SharedAudioObjectSync&) = delete;

    // [control]
    ReadWriteLock& lock() noexcept { return m_lock; }
    // [control] Called by the writer that flagged it waits; no time-out.
    void waitHandOver() noexcept { m_handOver.wait(); }
    // [audio] Never blocks.
    void signalHandOver() noexcept { m_handOver.post(); }

private:
    ReadWriteLock m_lock;
    platform::Semaphore m_handOver{0};
};

} // namespace OV::GP
