#pragma once
// Drives one effect object over real buffers: per channel a source and a destination of up to
// one maximal block, the thread's processing record, and each Process under the real-time guard.

#include "Engine/Effect/BEffectBase.h"
#include "Engine/Voice/BProcessData.h"

#include "platform/RealtimeScope.h"

#include <memory>
#include <vector>

#include "../MultiTestPool.h"

namespace tessora::test {

struct EffectRig {
    static constexpr int kFrames = 1024;

    EffectRig(BEffectBase& effect, int channels)
        : fx(effect), data(std::make_unique<BProcessData>()), src(channels, std::vector<float>(kFrames)),
          dst(channels, std::vector<float>(kFrames))
    {
        EnsureGlobalPool();
        fx.SetNumChannels(channels);
        for (int c = 0; c < channels; ++c) {
            fx.SetSourceBuffer(src[c].data(), c);
            fx.SetDestBuffer(dst[c].data(), c);
        }
    }

    // One block of `frames` frames, replacing the destination.
    void run(int frames, bool replace = true)
    {
        fx.SetBlockSize(frames);
        platform::RealtimeScope realtime;
        fx.Process(*data, replace);
    }

    BEffectBase& fx;
    std::unique_ptr<BProcessData> data;
    std::vector<std::vector<float>> src;
    std::vector<std::vector<float>> dst;
};

} // namespace tessora::test
