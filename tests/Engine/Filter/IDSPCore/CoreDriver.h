#pragma once
// Driving a filter core directly the way the filter-core wrapper drives it: a control step
// before every 32 frames, continuing across calls, and audio in chunks that never cross one.

#include <algorithm>

namespace tessora::test {

// A core set up as its wrapper sets it up: initialised, the rate with a 32-frame control period,
// reset, running unless `resume` is false, and `channels` in and out.
template <typename Core>
void prepareCore(Core& core, float fs, unsigned channels, bool resume = true)
{
    core.onInit();
    core.onSetSampleRate(fs, 32);
    core.onReset();
    if (resume)
        core.onResume();
    core.m_numInputChannels = channels;
    core.m_numOutputChannels = channels;
}

struct ControlClock {
    // frames of every one of channels (at most 16): in[c] and out[c] hold frames samples.
    template <typename Core>
    void run(Core& core, const float* const* in, float* const* out, int frames, unsigned channels)
    {
        const float* ip[16];
        float* op[16];
        for (int done = 0; done < frames;) {
            if (countdown <= 0) {
                core.processControlRate();
                countdown = 32;
            }
            const int n = std::min(countdown, frames - done);
            for (unsigned c = 0; c < channels; ++c) {
                ip[c] = in[c] + done;
                op[c] = out[c] + done;
            }
            core.processAudio(ip, op, static_cast<unsigned>(n), nullptr, 0);
            countdown -= n;
            done += n;
        }
    }

    // Frames until the next control step; at 0 (as at the start) one runs first.
    int countdown = 0;
};

} // namespace tessora::test
