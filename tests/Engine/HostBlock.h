#pragma once
// Drives the engine the way the instrument's block entry does: EnterProcess, which holds the
// whole block off while a synced job runs on another thread (silence on every given channel,
// nothing of the engine touched); else per sub-block of at most 1024 frames (each written at the
// output frame offset reached so far) the MIDI-in and event passes and Process; then the test's
// in-block hook (what the note dispatch or the meters would do inside the block; outside the
// guard unless it opens a scope itself) and
// FinishThreadSyncing, which runs the jobs queued meanwhile. The whole block runs under the
// real-time guard, as the instrument's does. HostChannels is the 128-pointer host array, with
// owned buffers for the first channels and null beyond.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "platform/RealtimeScope.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace tessora::test {

// Whether the block ran (false: held off, silent).
// hostEvents, when given, runs right after the gate, where the instrument reads the host's
// events (ReceiveMIDI, CommitReceivedMIDI).
inline bool runHostBlock(BEngine& engine, float** hostChannels, int frames, const std::function<void()>& inBlock = {},
                         const std::function<void()>& hostEvents = {})
{
    platform::RealtimeScope realtime;
    if (!engine.GetJobManager()->EnterProcess()) {
        if (hostChannels != nullptr)
            for (int c = 0; c < BEngine::kMaxOutputChannels; ++c)
                if (hostChannels[c] != nullptr)
                    std::memset(hostChannels[c], 0, static_cast<std::size_t>(frames) * sizeof(float));
        engine.GetJobManager()->LeaveProcess();
        return false;
    }
    if (hostEvents)
        hostEvents();
    const int count = (frames + EngineConfig::kMaxBlockFrames - 1) / EngineConfig::kMaxBlockFrames;
    const int each = count > 0 ? (frames + count - 1) / count : 0;
    engine.outputFrameOffset = 0;
    for (int done = 0; done < frames;) {
        const int n = frames - done < each ? frames - done : each;
        engine.RunMIDIInEvents(n);
        engine.RunEvents(n);
        engine.Process(hostChannels, n, true);
        done += n;
        engine.outputFrameOffset = done;
    }
    if (inBlock) {
        // The test's own bookkeeping may allocate; a hook that plays audio code opens its own scope.
        platform::RealtimeScopePause pause;
        inBlock();
    }
    engine.FinishThreadSyncing();
    return true;
}

class HostChannels {
public:
    // `channels` buffers of `frames` floats, filled with `fill`; pointers beyond are null.
    HostChannels(int channels, int frames, float fill = 0.0f)
        : m_buffers(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), fill))
    {
        m_pointers.fill(nullptr);
        for (int c = 0; c < channels; ++c)
            m_pointers[static_cast<std::size_t>(c)] = m_buffers[static_cast<std::size_t>(c)].data();
    }
    float** get() noexcept { return m_pointers.data(); }
    std::vector<float>& operator[](int c) { return m_buffers[static_cast<std::size_t>(c)]; }
    void fill(float value)
    {
        for (auto& buffer : m_buffers)
            std::fill(buffer.begin(), buffer.end(), value);
    }

private:
    std::vector<std::vector<float>> m_buffers;
    std::array<float*, BEngine::kMaxOutputChannels> m_pointers{};
};

} // namespace tessora::test
