#pragma once
// BFilterBase_MEQ<N>: the parametric equaliser of N peaking bands (N = 1..3) that run in series,
// in ascending order, on every channel. It holds what does not depend on the band count: the
// bands' lifecycle, the block driver (glides and modulation refreshed every 32 frames, the
// countdown carried across blocks) and the scalar and four-lane band loops. The leaf classes
// BEQ1Band, BEQ2Band and BEQ3Band (Engine/Filter/BEQ.h) bind Process, ProcessInt and
// GetMagnitudeResponse to it.
//
// Threads: one render thread processes the object at a time. SetBand, CopyCoefficients, Reset and
// the bands' modulation fields are written by the engine's own sequence around processing; the
// band values and coefficients are therefore plain fields. Pool-allocated, owned by a group
// template, a voice, an insert bus or an output partition.

#include "Engine/Filter/BEQBand.h"
#include "Engine/Filter/BFilterBase.h"

struct BProcessData;

template <int N>
class BFilterBase_MEQ : public BFilterBase {
    static_assert(N >= 1 && N <= 3, "one to three bands");

public:
    static constexpr int kNumBands = N;
    static constexpr int kMaxEQChannels = BEQBand::kMaxChannels;
    static constexpr int kControlStep = 32;
    // Share of the remaining distance a glide covers per control step.
    static constexpr float kGlideFactor = 0.01f;
    // A band state beyond this (about +160 dB; three bands at full boost give +108 dB) or not
    // finite is a runaway: the recursion switched between extreme settings every step can grow
    // without bound, and a NaN input would stay in the state for ever.
    static constexpr float kStateLimit = 1e8f;

    BFilterBase_MEQ() noexcept = default;

    // [control] Stores the rate, resets, and hands the rate to every band.
    void Initialize(float rate) override;
    // [control] The new rate takes effect at the next coefficient computation.
    void UpdateSampleRate(float rate) override;
    // [audio] Takes the effect-base settings and every band's (BEQBand::CopyCoefficients) from an
    // equaliser of the same class; others are ignored.
    void CopyCoefficients(BSoundObj* from) override;
    // [control] Parameters-changed set, countdown 0, has-signal cleared, current values = targets,
    // state zeroed: the next Process applies every band at once without a glide.
    void Reset() override;
    // [audio] The effect base's signal, or any band state above 2^-20.
    bool GetHasSignal() const override;
    bool IsEQ() const override { return true; }
    // [control] [audio] Band index, Hz, octaves, dB: applied at once and stored as the band's
    // targets; the current values stay, so the next Process glides from them. Other indexes
    // are ignored.
    virtual void SetBand(int band, float hz, float octaves, float dB);

    BEQBand& GetBand(int band) noexcept { return m_bands[band]; }
    const BEQBand& GetBand(int band) const noexcept { return m_bands[band]; }

    // [audio] The block driver behind the leaf classes' Process. After a reset every band is
    // applied at once. While a value glides or a band's modulation changes, the block is cut at
    // the 32-frame steps of the update countdown (which carries over to the next block); each
    // step reads the next value of every modulation buffer (index 0 at the block's first step),
    // moves glides 1 % towards their targets and redesigns. Otherwise the whole block runs with
    // the coefficients it has and the countdown stays.
    void ProcessX(BProcessData& data, bool write);

    // [audio] The four-lane band loops over channels firstChannel .. firstChannel + channels - 1
    // (1..4), staged through the render thread's interleave buffer; same arithmetic, in the same
    // order, as the scalar loops.
    void Process1Band_SSE(BProcessData& data, int first, int count, bool write, int firstChannel, int channels,
                          int band);
    void Process2Band_SSE(BProcessData& data, int first, int count, bool write, int firstChannel, int channels,
                          int band0, int band1)
        requires(N >= 2);
    void Process3Band_SSE(BProcessData& data, int first, int count, bool write, int firstChannel, int channels,
                          int band0, int band1, int band2)
        requires(N >= 3);
    // [audio] The scalar loops for two and three bands, from firstChannel to the last input
    // channel. The thread index is not used.
    void Process2Band_sca(int thread, int first, int count, bool write, int firstChannel, int band0, int band1)
        requires(N >= 2);
    void Process3Band_sca(int thread, int first, int count, bool write, int firstChannel, int band0, int band1,
                          int band2)
        requires(N >= 3);

protected:
    // ProcessInt of the leaf classes: the active bands over frames [first, first + count) of
    // every input channel (at most 16); no active band copies the source.
    void ProcessBands(BProcessData& data, int first, int count, bool write);
    // GetMagnitudeResponse of the leaf classes: every band, active or not, on the display grid.
    void MagnitudeResponse(double* out, int count) const;

private:
    int channelCount() const noexcept;
    bool anyModulated() const noexcept;
    bool allModConstant() const noexcept;
    // After each range: a channel whose state in any band of the chain ran away starts again from
    // silence in every band. Normal signals never come near; the samples stay those of the loops.
    void ClearRunawayStates(const int* chain, int links) noexcept;
    // One control step: reads modulation value `index`, advances glides, recomputes coefficients.
    void refresh(int index);
    void scalarChain(int first, int count, bool write, int firstChannel, const int* chain, int links);
    void simdChain(BProcessData& data, int first, int count, bool write, int firstChannel, int channels,
                   const int* chain, int links);

    BEQBand m_bands[N];
};

extern template class BFilterBase_MEQ<1>;
extern template class BFilterBase_MEQ<2>;
extern template class BFilterBase_MEQ<3>;
