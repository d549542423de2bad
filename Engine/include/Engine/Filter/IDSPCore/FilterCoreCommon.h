#pragma once
// What every filter core shares: the tan polynomial of the cutoff coefficient, the display grid,
// and a base with the interface defaults none of them overrides. The helpers are stateless; a core
// object belongs to the filter that embeds it and runs on the thread that processes that filter.

#include "dsp/IDSPCore.h"

#include <cmath>

namespace OV::TESSORAFX {

namespace FilterCore {

// tan(w) to the fifth order, w + w^3/3 + 2 w^5/15; positive for every w > 0, so a stage stays
// stable up to (and past) Nyquist, where tan itself would blow up.
inline float tanPoly(float w) noexcept
{
    const float w2 = w * w;
    return ((0.4f * w2 + 1.0f) * (w2 / 3.0f) + 1.0f) * w;
}

// Display frequency of grid point i of count: 2^(4.4285 + 10 i / count) Hz.
inline double displayHz(int i, int count) { return std::pow(2.0, 4.4285 + 10.0 * i / count); }

// One channel of n frames through a filter at factor times the rate: up-converted into work
// (room for n * factor), `run(work, n * factor)` in place, down-converted into out. `run` is a
// lambda the caller's loop inlines.
template <typename Converter, typename Run>
inline void oversampleChannel(Converter& up, Converter& down, const float* in, float* out, float* work, unsigned n,
                              unsigned factor, unsigned channel, Run&& run)
{
    up.convert(&in, n, &work, n * factor, 1, channel);
    run(work, n * factor);
    down.convert(&work, n * factor, &out, n, 1, channel);
}

} // namespace FilterCore

// The interface defaults of the filter cores: nothing to release on de-init, no MIDI, no tempo
// or position notifications; two channels after construction.
class FilterCoreBase : public OV::FXPLUGIN::IDSPCore4Tessora {
public:
    FilterCoreBase() noexcept
    {
        m_numInputChannels = 2;
        m_numOutputChannels = 2;
    }

    void onDeInit() override {}
    bool wantsMIDI() const override { return false; }
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}
};

} // namespace OV::TESSORAFX
