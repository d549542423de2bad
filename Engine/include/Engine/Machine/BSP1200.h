#pragma once
// BSP1200: the vintage-sampler machine of source mode 7. Fetches at 104 kHz through an
// anti-alias filter, decimates to 26 kHz with a quantiser of step 2^-9.5, shifts pitch by
// dropping and repeating samples on a 26 kHz clock, holds back up to 104 kHz, runs the
// reconstruction filter (engine rates below 104 kHz) and the selected output filter and converts
// to the engine rate. Threads as BVintageMachine; SetFilter runs on the template inside the
// engine's synchronised job.

#include "Engine/Machine/BVintageMachine.h"

class BSP1200 : public BVintageMachine {
public:
    static constexpr float kInternalRate = 104000.0f;
    static constexpr float kMaxClock = 1.49831f;
    static constexpr float kMinClock = 0.5f;

    // Output filter tables, five values each ("Filter Low" Ch3 to "Filter High" Ch6).
    static const float m_sCoeffCh3Out_a[5];
    static const float m_sCoeffCh3Out_b[5];
    static const float m_sCoeffCh4Out_a[5];
    static const float m_sCoeffCh4Out_b[5];
    static const float m_sCoeffCh5Out_a[5];
    static const float m_sCoeffCh5Out_b[5];
    static const float m_sCoeffCh6Out_a[5];
    static const float m_sCoeffCh6Out_b[5];

    BSP1200() noexcept;

    void FillBufferResampledMod_fwd(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod,
                                    float ratio, int& count, int offset) override;
    void CopyCoefficients(BSoundObj* from) override;

    // [control] The output filter setting: 1 "No Filter", 2 "Filter Low" .. 5 "Filter High";
    // other values keep the filter last installed. Takes effect at the next render.
    void SetFilter(int filter) noexcept { m_filter = filter; }
    int GetFilter() const noexcept { return m_filter; }
    // The output filter tables now installed.
    const float* InstalledFilterA() const noexcept { return m_outA; }

    // The reconstruction filter, y = sum b[k] x[n-k] - sum a[k] y[n-k], in two parts. The
    // feed-forward sums of a run are independent of each other and go four at a time: f[i] for
    // i in [0, count) from x[i - 6 .. i] (x is read from x[-6] on). The recursion then adds the
    // past outputs to f, the newest last, so that one output waits for the one before through a
    // multiply and a subtraction only; y[k - 1] is the output k samples back.
    // (At 104 kHz, sixth order, -3 dB near 21 kHz; each sum in the order b[0] x[n], b[1] x[n-1],
    // ...; inline, so that the fill compiled for AVX2 takes it in.)
    static void ReconFeedForward(const float* x, float* f, int count) noexcept
    {
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            __m128 sum = _mm_mul_ps(_mm_set1_ps(kReconB[0]), _mm_loadu_ps(x + i));
#pragma GCC unroll 6
            for (int k = 1; k <= 6; ++k)
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kReconB[k]), _mm_loadu_ps(x + i - k)));
            _mm_storeu_ps(f + i, sum);
        }
        for (; i < count; ++i) {
            float sum = kReconB[0] * x[i];
            for (int k = 1; k <= 6; ++k)
                sum += kReconB[k] * x[i - k];
            f[i] = sum;
        }
    }
    static float ReconFeedback(float f, const float (&y)[6]) noexcept
    {
        float sum = f - kReconA[6] * y[5];
        sum -= kReconA[5] * y[4];
        sum -= kReconA[4] * y[3];
        sum -= kReconA[3] * y[2];
        sum -= kReconA[2] * y[1];
        return sum - kReconA[1] * y[0];
    }
    static constexpr float kReconB[7] = {0.0180671085f, 0.0466373153f, 0.0831967816f, 0.0971684605f,
                                         0.0831967816f, 0.0466373153f, 0.0180671085f};
    static constexpr float kReconA[7] = {1.0f,       -2.19814157f,  3.27719402f, -2.95217896f,
                                         1.832268f, -0.693254709f, 0.1316344f};

private:
    // A run's samples at 104 kHz after the hold, with the 16 entries of ring 5 before them.
    static constexpr int kRunHistoryFloats = kRingSize + 4 * kRunTicks;

    void ClearHistory() noexcept;
    void InstallFilter(int setting) noexcept;
    // The fill; FillAvx2 runs it compiled for AVX2 (three-operand forms of the same
    // instructions, which spare the register copies of the filter loops), FillAvx512 for
    // AVX-512VL with the filter pipes' shorter step (VL).
    template <bool VL>
    void Fill(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod, float ratio, int& count,
              int offset);
    void FillAvx2(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod, float ratio, int& count,
                  int offset);
    void FillAvx512(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod, float ratio, int& count,
                    int offset);
    // [audio] The reconstruction filter (and the output filter when on) over `samples` of L
    // channels from c0 on, in place in out5[l] after its history, from reconstruction index
    // reconAt.
    template <int L, bool VL>
    void Reconstruct(int c0, int reconAt, int samples, bool outputFilter, const Section (&outSections)[3],
                     float (*out5)[kRunHistoryFloats]) noexcept;

    int m_filter = 1;
    const float* m_outA = nullptr;
    const float* m_outB = nullptr;
    float m_outGain = 1.0f;

    SectionState inputState[kMaxChannels][4] = {};
    float reconX[kMaxChannels][8] = {};
    float reconY[kMaxChannels][8] = {};
    std::int32_t reconIndex = 0;
    SectionState outputState[kMaxChannels][3] = {};
    float ring1[kMaxChannels][kRingSize] = {};
    float ring3[kMaxChannels][kRingSize] = {};
    float ring4[kMaxChannels][kRingSize] = {};
    float ring5[kMaxChannels][kRingSize] = {};
    std::int32_t decimation = 0;
    float phi1 = 0.0f;
    float phi3 = 0.0f;
    float phi4 = 0.0f;
};
