#pragma once
// OV::TESSORAFX::FilterSV1: the one-pole state-variable core ("SV LP1", "SV HP1"): a trapezoidal
// one-pole low-pass whose high-pass is the input minus it. Parameters: 0 cutoff (pitch 115 u + 20),
// 1 unused, 2 type (u rounded, 0 low-pass, 1 high-pass). The cutoff coefficient ramps over 2 ms.
// Embedded in its engine filter; every call on the thread that processes that filter.

#include "Engine/Filter/IDSPCore/FilterSVCommon.h"

namespace OV::TESSORAFX {

class alignas(16) FilterSV1 : public SVCore<FilterSV1, 3, 4> {
public:
    enum tParameters : int { kCutoff = 0, kUnused = 1, kType = 2 };
    enum tFilterTypes : int { kLowPass = 0, kHighPass = 1 };
    static constexpr unsigned kNumParameters = 3;
    static constexpr unsigned kCutoffIndex = kCutoff;
    static constexpr unsigned kResonanceIndex = 1;
    static constexpr float kRampSeconds = 0.002f;

    // The cutoff in Hz, the type as given; -1 for other indexes.
    static float UnityToNat(int index, float u)
    {
        if (index == kType)
            return u;
        return index == kCutoff ? SVCutoff::hz(u) : -1.0f;
    }
    static float NatToUnity(int index, float x) { return index == kCutoff ? SVCutoff::unity(x) : -1.0f; }

    bool onInit() override;
    void onReset() override;
    // [audio]
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void setParameter(unsigned index, float value) override;
    void clone(const IDSPCore4Tessora* other) override;

    void setFilterType(tFilterTypes type);
    int filterType() const noexcept { return m_type; }
    // [control] Magnitudes of the analogue prototype on the display grid.
    void getMagnitudeResponse(double* values, int count) const;

private:
    friend SVCore;
    void deriveCutoff();
    void deriveModes();

    int m_type = 0;
    float m_lp = 0.0f, m_hp = 0.0f; // mode weights: output = m_lp lp + m_hp (x - lp)
    float m_state[SV::kMaxChannels] = {};
};

} // namespace OV::TESSORAFX
