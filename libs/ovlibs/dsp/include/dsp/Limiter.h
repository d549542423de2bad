#pragma once
// OV::DSP::Limiter: a small stereo peak limiter working on the level in dB, with a fast follower
// (5 ms rise, adjustable fall) and a slow one (15 s rise, 3 s fall), a gain that removes what the
// larger of them lies above 0 dB, input and output gains and a hard clip at +-2.5. Not an effect
// of its own: the multi-mode delay core holds four as members and calls them frame by frame.
//
// Parameters: 0 input gain (+40..0 dB), 1 release (0.001..6 s), 2 output gain (-40..0 dB),
// 3 side-chain detection (on above 0.5), 4 instant attack (on from 0.5).
//
// Owned by value by its delay core and called only on that core's render thread ([audio] for
// processAudio, processControlRate and setParameter; lifecycle calls between blocks). No heap
// memory, no lock, no atomic.

#include "dsp/AlignedObject.h"
#include "dsp/ExpTable.h"
#include "dsp/FastLn.h"
#include "dsp/IDSPCore.h"
#include "dsp/SelectGreater.h"
#include "dsp/SmoothingToolbox.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP {

class Limiter : public FXPLUGIN::IDSPCore, public ov::memory::aligned_object<64> {
public:
    static constexpr float kClip = 2.5f;

    Limiter() noexcept;
    ~Limiter() override = default;

    bool onInit() override;
    void onDeInit() override {}
    // A rate or block length that is not positive is refused (the last good one stays).
    bool onSetSampleRate(float sampleRate, int blockLength) override;
    void onResume() override;
    void onSuspend() override;
    void onReset() override {}
    // in and out may be the same arrays. Side-chain detection reads in[2] and in[3], and only
    // once the owner has said it passes them (setKeyInputsProvided).
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void processControlRate() override { m_Smoother.onControlRate(); }
    unsigned getNumInputChannels() const override { return 4; }
    unsigned getNumOutputChannels() const override { return 2; }
    bool wantsMIDI() const override { return false; }
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}

    // [audio] One stereo frame in place: processAudio's one-frame path inline, without the
    // pointer arrays and the calls (the delay core runs its feedback limiters frame by frame, in
    // its loops). There are no key channels here: the frame itself is detected.
    [[gnu::always_inline]] void processFrameInPlace(float& left, float& right) noexcept
    {
        if (m_bInstantAttack)
            frame<false, true>(&left, &right, &left, &right, &left, &right);
        else
            frame<false, false>(&left, &right, &left, &right, &left, &right);
    }

    // [control] Whether the caller's input arrays hold the two key channels 2 and 3. The delay
    // core passes two channels only, so side-chain detection stays off until this is set.
    void setKeyInputsProvided(bool provided) noexcept { m_bKeyInputs = provided; }

    // dB to a linear gain through the shared exponential table.
    static float dBToGain(float dB) noexcept
    {
        const float i = dB * 9.965784f + 1200.0f;
        const auto& table = AB::ExpTable::m_fExpTable;
        if (i >= 2400.0f)
            return table[2400][0];
        if (!(i > -1.0f))
            return 0.0f;
        const int n = static_cast<int>(i);
        return table[n][0] + (i - static_cast<float>(n)) * table[n][1];
    }
#if defined(__SSE2__)
    // dBToGain of the low lane, the result in the low lane.
    static __m128 dBToGain1(__m128 dB) noexcept
    {
        const __m128 i = _mm_add_ss(_mm_mul_ss(dB, _mm_set_ss(9.965784f)), _mm_set_ss(1200.0f));
        const auto& table = AB::ExpTable::m_fExpTable;
        if (_mm_comige_ss(i, _mm_set_ss(2400.0f)))
            return _mm_load_ss(&table[2400][0]);
        if (!_mm_comigt_ss(i, _mm_set_ss(-1.0f)))
            return _mm_setzero_ps();
        // The integer part and its float back in vector registers: the index leaves for the
        // table read beside the conversion back, rather than before it.
        const __m128i whole = _mm_cvttps_epi32(i);
        const int n = _mm_cvtsi128_si32(whole);
        const __m128 frac = _mm_sub_ss(i, _mm_cvtepi32_ps(whole));
        return _mm_add_ss(_mm_load_ss(&table[n][0]), _mm_mul_ss(frac, _mm_load_ss(&table[n][1])));
    }
#endif

    bool isSuspended() const noexcept { return m_bSuspended; }
    float releaseTime() const noexcept { return m_fReleaseTime; }
    float inputGain() const noexcept { return m_Smoother.current[0]; }
    float outputGain() const noexcept { return m_Smoother.current[1]; }
    float fastEnvelope() const noexcept { return m_fEnvFast; }
    float slowEnvelope() const noexcept { return m_fEnvSlow; }

private:
    template <bool SideChain, bool InstantAttack>
    void process(const float* const* in, float* const* out, unsigned frames) noexcept;
    template <bool SideChain, bool InstantAttack>
    [[gnu::always_inline]] void processFrame(const float* const* in, float* const* out) noexcept
    {
        frame<SideChain, InstantAttack>(in[SideChain ? 2 : 0], in[SideChain ? 3 : 1], in[0], in[1], out[0], out[1]);
    }
#if defined(__x86_64__) || defined(__i386__)
    // processFrame built with the three-operand (VEX) encoding: the same operations, without the
    // register copies that the two-operand forms need. A one-frame call is short enough for
    // those copies to count.
    template <bool SideChain, bool InstantAttack>
    __attribute__((target("avx"))) void processFrameVex(const float* const* in, float* const* out) noexcept;
#endif
    // One frame: detector (dL, dR), signal (l, r), each read before anything is written, so the
    // outputs may be the same places.
    template <bool SideChain, bool InstantAttack>
    [[gnu::always_inline]] void frame(const float* dL, const float* dR, const float* l, const float* r, float* outL,
                                      float* outR) noexcept
    {
#if defined(__SSE2__)
        // The scalar form below in the low lanes of vector registers: the comparisons become masks
        // rather than branches, and the constants are read by the instructions themselves.
        const __m128 detL = _mm_load_ss(dL), detR = _mm_load_ss(dR);
        __m128 vl = _mm_load_ss(l), vr = _mm_load_ss(r);
        const __m128 cur = _mm_add_ps(_mm_load_ps(m_Smoother.current), _mm_load_ps(m_Smoother.increments));
        _mm_store_ps(m_Smoother.current, cur);
        const __m128 gOut = _mm_shuffle_ps(cur, cur, 0x55);
        const __m128 sign = _mm_set_ss(-0.0f), tiny = _mm_set_ss(1e-12f);
        const __m128 mL = _mm_andnot_ps(sign, _mm_add_ss(_mm_mul_ss(detL, cur), tiny));
        const __m128 mR = _mm_andnot_ps(sign, _mm_add_ss(_mm_mul_ss(detR, cur), tiny));
        const __m128 peak = _mm_max_ss(_mm_max_ss(mR, mL), _mm_set_ss(kLevelFloor));
        const __m128 lvl = _mm_mul_ss(_mm_set_ss(8.68589f), fastLn1(peak));
        const __m128 fast = followLevel<InstantAttack>(_mm_load_ss(&m_fEnvFast), lvl, _mm_load_ss(&m_fFastRise),
                                                       _mm_load_ss(&m_fFastFall));
        const __m128 slow = followLevel<false>(_mm_load_ss(&m_fEnvSlow), lvl, _mm_load_ss(&m_fSlowRise),
                                               _mm_load_ss(&m_fSlowFall));
        _mm_store_ss(&m_fEnvFast, fast);
        _mm_store_ss(&m_fEnvSlow, slow);
        // min(0 - max(slow, fast), 0), NaN cases as std::max and std::min. At or below 0 dB, nearly
        // always, that is 0 and the look-up lands on entry 1200 with a zero fraction: the branch
        // takes the entry and the frame need not wait for the level's log and the followers.
        const __m128 top = _mm_max_ss(fast, slow);
        const __m128 gain = __builtin_expect(_mm_cvtss_f32(top) <= 0.0f, 1)
                                ? _mm_load_ss(&AB::ExpTable::m_fExpTable[1200][0])
                                : dBToGain1(_mm_min_ss(_mm_setzero_ps(), _mm_sub_ss(_mm_setzero_ps(), top)));
        if constexpr (SideChain) {
            vl = _mm_mul_ss(vl, cur);
            vr = _mm_mul_ss(vr, cur);
        }
        vl = _mm_mul_ss(_mm_mul_ss(vl, gain), gOut);
        vr = _mm_mul_ss(_mm_mul_ss(vr, gain), gOut);
        _mm_store_ss(outL, _mm_min_ss(_mm_max_ss(vl, _mm_set_ss(-kClip)), _mm_set_ss(kClip)));
        _mm_store_ss(outR, _mm_min_ss(_mm_max_ss(vr, _mm_set_ss(-kClip)), _mm_set_ss(kClip)));
#else
        const float lIn = *l, rIn = *r;
        m_Smoother.advance();
        const float gIn = m_Smoother.current[0], gOut = m_Smoother.current[1];
        const float mL = std::fabs(*dL * gIn + 1e-12f);
        const float mR = std::fabs(*dR * gIn + 1e-12f);
        const float lvl = 8.68589f * fastLn(maxps(maxps(mR, mL), kLevelFloor));
        float fast = m_fEnvFast;
        if constexpr (InstantAttack)
            fast = selectGreater(lvl, fast, lvl, (fast - lvl) * m_fFastFall + lvl);
        else
            fast = (fast - lvl) * selectGreater(lvl, fast, m_fFastRise, m_fFastFall) + lvl;
        const float slow = (m_fEnvSlow - lvl) * selectGreater(lvl, m_fEnvSlow, m_fSlowRise, m_fSlowFall) + lvl;
        m_fEnvFast = fast;
        m_fEnvSlow = slow;
        const float gain = dBToGain(std::min(0.0f - std::max(slow, fast), 0.0f));
        const float a = SideChain ? gIn : 1.0f;
        *outL = clip(lIn * a * gain * gOut);
        *outR = clip(rIn * a * gain * gOut);
#endif
    }
#if defined(__SSE2__)
    // One follower in the low lane: E = (E - lvl) x (lvl > E ? rise : fall) + lvl; with instant
    // attack E = lvl when lvl > E, else the fall.
    template <bool InstantAttack>
    static __m128 followLevel(__m128 env, __m128 lvl, __m128 rise, __m128 fall) noexcept
    {
        const __m128 up = _mm_cmplt_ss(env, lvl);
        if constexpr (InstantAttack) {
            const __m128 next = _mm_add_ss(_mm_mul_ss(_mm_sub_ss(env, lvl), fall), lvl);
            return _mm_or_ps(_mm_and_ps(up, lvl), _mm_andnot_ps(up, next));
        } else {
            const __m128 c = _mm_or_ps(_mm_and_ps(up, rise), _mm_andnot_ps(up, fall));
            return _mm_add_ss(_mm_mul_ss(_mm_sub_ss(env, lvl), c), lvl);
        }
    }
#endif
    // The smallest detector magnitude (-240 dB).
    static constexpr float kLevelFloor = 1e-12f;
    // Maximum and minimum as the vector instructions take them: the second operand when either
    // is not a number, so the vector and frame paths agree and a NaN never reaches the followers.
    static float maxps(float a, float b) noexcept { return a > b ? a : b; }
    static float minps(float a, float b) noexcept { return a < b ? a : b; }
    // The maximum with -2.5 first, then the minimum with +2.5 (a not-a-number sample leaves as
    // -2.5).
    static float clip(float v) noexcept { return minps(maxps(v, -kClip), kClip); }
    void takeTargets() noexcept;
    void requestRamp() noexcept;

    float m_fSampleRate = 0.0f;
    bool m_bSuspended = true;
    AB::SmoothingToolbox<4> m_Smoother;
    float m_fInputGainParam = 0.0f;
    float m_fReleaseParam = 0.0f;
    float m_fOutputGainParam = 0.0f;
    bool m_bSideChain = false;
    bool m_bInstantAttack = false;
    float m_fReleaseTime = 1.0f;
    float m_fEnvSlow = 0.0f;
    float m_fSlowRise = 0.0f;
    float m_fSlowFall = 0.0f;
    float m_fEnvFast = 0.0f;
    float m_fFastRise = 0.0f;
    float m_fFastFall = 0.0f;
    bool m_bKeyInputs = false;
    // Whether the processor has AVX, for the one-frame calls.
    bool m_bVex = false;
};

} // namespace OV::DSP
