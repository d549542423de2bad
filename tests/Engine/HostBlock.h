#pragma once
// Drives the engine the way the instrument's block entry does: EnterProcess, the sub-blocks of at
// most 1024 frames (each written at the output frame offset reached so far), then
// FinishThreadSyncing, which runs the jobs queued meanwhile. HostChannels is the 128-pointer host
// array, with owned buffers for the first channels and null beyond.

#include "Engine/BEngine.h"
#include "Engine/EngineConfig.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace tessora::test {

inline void runHostBlock(BEngine& engine, float** hostChannels, int frames)
{
    engine.GetJobManager()->EnterProcess();
    const int count = (frames + EngineConfig::kMaxBlockFrames - 1) / EngineConfig::kMaxBlockFrames;
    const int each = count > 0 ? (frames + count - 1) / count : 0;
    engine.outputFrameOffset = 0;
    for (int done = 0; done < frames;) {
        const int n = frames - done < each ? frames - done : each;
        engine.Process(hostChannels, n, true);
        done += n;
        engine.outputFrameOffset = done;
    }
    engine.FinishThreadSyncing();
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
