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
    // i in [0, count) from x[i - 6 .. i] (x is read from x[-6] on); the recursion (ReconBlocks)
    // then adds the past outputs to f.
    // (At 104 kHz, sixth order, -3 dB near 21 kHz; each sum in the order b[0] x[n], b[1] x[n-1],
    // ...; inline, so that the fills compiled for AVX2 and AVX-512 take it in.)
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
    // The recursion in block form: 16 outputs at once, one per vector lane, each a sum over the
    // block's feed-forward sums and the six outputs before it, with the recursion's responses to
    // them worked out in double and rounded once; the next block waits for the outputs once
    // instead of once a sample. Another arithmetic form of the same filter
    // (SP1200ReconstructionBlocksStayWithTheDoubleFilter bounds its error); the same results in
    // every instruction set.
    struct ReconBlocks {
        ReconBlocks() noexcept;
        // y[i] for i in [0, count) from the feed-forward sums f, y[-6 .. -1] read from y, in
        // vectors of W floats; then block(at, m) after each block of m outputs from y[at] on.
        // Padded: y has room for 16 floats from the last block's start, and that block stores
        // them whole (those past count are of no use) instead of copying its m.
        template <int W, bool Padded = false, class Block>
        [[gnu::always_inline]] void Run(const float* f, float* y, int count, Block&& block) const noexcept
        {
            using V = VectorOf<W>;
            for (int at = 0; at < count; at += 16) {
                const int m = std::min(16, count - at);
                alignas(64) float out[16];
                float* const to = Padded || m == 16 ? y + at : out;
#pragma GCC unroll 4
                for (int q = 0; q < 16 / W; ++q) {
                    V o[4] = {};
#pragma GCC unroll 16
                    for (int j = 0; j < 16; ++j) {
                        if (j >= m)
                            break;
                        V c;
                        LoadVector(c, input[j] + q * W);
                        const V p = c * f[at + j];
                        o[j & 3] = o[j & 3] + p;
                    }
#pragma GCC unroll 6
                    for (int k = 0; k < 6; ++k) {
                        V c;
                        LoadVector(c, past[k] + q * W);
                        const V p = c * y[at - 1 - k];
                        o[(k + 2) & 3] = o[(k + 2) & 3] + p;
                    }
                    StoreVector(to + q * W, (o[0] + o[1]) + (o[2] + o[3]));
                }
                if (!Padded && m < 16)
                    __builtin_memcpy(y + at, out, sizeof(float) * static_cast<unsigned>(m));
                block(at, m);
            }
        }
        // input[j][n]: output n's coefficient of f[j]; past[k][n]: of y[-1 - k].
        alignas(64) float input[16][16];
        alignas(64) float past[6][16];
    };
    static const ReconBlocks kReconBlocks;

    static constexpr float kReconB[7] = {0.0180671085f, 0.0466373153f, 0.0831967816f, 0.0971684605f,
                                         0.0831967816f, 0.0466373153f, 0.0180671085f};
    static constexpr float kReconA[7] = {1.0f,       -2.19814157f,  3.27719402f, -2.95217896f,
                                         1.832268f, -0.693254709f, 0.1316344f};

private:
    // A run's samples at 104 kHz after the hold, with the 16 entries of ring 5 before them.
    static constexpr int kRunHistoryFloats = kRingSize + 4 * kRunTicks;

    void ClearHistory() noexcept;
    void InstallFilter(int setting) noexcept;
    // The fill; FillAvx2 and FillAvx512 run it compiled for AVX2 and AVX-512 (the filters'
    // blocks in wider vectors, the same results).
    template <int W>
    void Fill(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod, float ratio, int& count,
              int offset);
    void FillAvx2(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod, float ratio, int& count,
                  int offset);
    void FillAvx512(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod, float ratio, int& count,
                    int offset);
    // An output frame's first tap alone (its reads take the three after it): sixteen frames'
    // taps are one store.
    struct FrameFirstTap {
        int tap[1];
    };
    // What a run's schedule carries from frame to frame (the clocks' phases, the decimation's
    // count, the frames taken and the entries written so far).
    struct Schedule {
        float ph3, ph4;
        int dec, consumed, decimatedCount, tickCount, frameCount;
    };
    // The free frames of a run for the AVX-512 fill where a frame decimates and ticks at most
    // once (Rounds: the input clock's rounding): the clocks' serial chains frame by frame, then
    // the ticks' and output frames' taps and fractions sixteen frames at once, with the frame
    // loop's arithmetic in every lane and no branch on the tick. Kept out of the fill, whose
    // body keeps the loop's state on the stack.
    template <bool Rounds>
    [[gnu::noinline, gnu::aligned(64)]] static void FreeFramesAvx512(InputClock& input, int free, float clock,
                                                                      float decimatedStep, float clockStep,
                                                                      int consumedAt, Schedule& s, int* decimatedTap,
                                                                      int* tickTap, FrameFirstTap* frames,
                                                                      float* frameFractions) noexcept;
    // n <= 16 free frames' ticks and reads from their lanes (see FreeFramesAvx512); returns the
    // ticks written so far.
    static int TicksAndReads16(int n, __m512 sums, __m512 phases3, __m512i counts, float clock, int ticks,
                               int* tickTap, FrameFirstTap* frames, float* frameFractions) noexcept;
    // [audio] The reconstruction filter and then, when on, the output filter over the held
    // samples held[0 .. ticks), each four times, of channel c into u, from reconstruction index
    // reconAt (blocks in vectors of W floats). held has four more entries after them.
    template <int W>
    void Reconstruct(int c, int reconAt, const float* held, int ticks, bool outputFilter, float* u) noexcept;

    // What a call works out from its ratio and the engine and sample rates, kept for the next
    // call at the same ones (the voice's passes mostly repeat them).
    struct Rates : RatesKey {
        bool playable = false; // false: an engine rate far below any audio rate
        bool onGrid = false;
        bool singleDecimation = false; // a frame decimates at most one sample
        int runFrames = 0;
        float clock = 1.0f, R = 1.0f, rateStep = 0.0f, fetchStep = 0.0f, decimatedStep = 0.0f, clockStep = 0.0f;
        InputClock input;
    };
    // The rates of (ratio, sr, fs), worked out again only when one of them changed (bit for bit).
    const Rates& RatesFor(float ratio, float sr, float fs) noexcept;

    Rates rates;
    int m_filter = 1;
    const float* m_outA = nullptr;
    const CascadeBlocks<3, 2>* m_outBlocks = nullptr;

    BlockState inputState[kMaxChannels] = {};
    float reconX[kMaxChannels][8] = {};
    float reconY[kMaxChannels][8] = {};
    std::int32_t reconIndex = 0;
    BlockState outputState[kMaxChannels] = {};
    float ring1[kMaxChannels][kRingSize] = {};
    float ring3[kMaxChannels][kRingSize] = {};
    float ring4[kMaxChannels][kRingSize] = {};
    float ring5[kMaxChannels][kRingSize] = {};
    std::int32_t decimation = 0;
    float phi1 = 0.0f;
    float phi3 = 0.0f;
    float phi4 = 0.0f;
};
