#pragma once
// BMPC60: the vintage-sampler machine of source mode 8. Fetches at 88.2 kHz through a lift and
// anti-alias filter (A), runs a 44.1 kHz sampler clock at the pitch (clamped to 0.5..1.49831, the
// rest applied while fetching), quantises to 12 bits, filters back (B) and converts to the engine
// rate. Threads as BVintageMachine.

#include "Engine/Machine/BVintageMachine.h"

class BMPC60 : public BVintageMachine {
public:
    static constexpr float kInternalRate = 88200.0f;
    static constexpr float kClockRate = 44100.0f;
    static constexpr float kMaxClock = 1.49831f;
    static constexpr float kMinClock = 0.5f;

    BMPC60() noexcept { sourceMode = 8; }

    void FillBufferResampledMod_fwd(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod,
                                    float ratio, int& count, int offset) final;
    // The unmodulated fill straight to the dispatch, not through a second virtual call.
    void FillBufferResampled_fwd(BProcessData& data, BVoice* voice, float** outputs, float ratio, int& count,
                                 int offset) final;

    // The sampler clock factor t' and the fetch ratio R for a ratio at engine rate sr and sample
    // rate fs (t' is 1 within 0.0001 of it).
    static void ClockAndFetch(float ratio, float sr, float fs, float& clock, float& fetch) noexcept;

private:
    void ClearHistory() noexcept;
    // A clock tick's four taps into ring 1's history (its fraction in an array of its own, read
    // four or eight at once).
    struct Tick {
        int tap[4];
    };
    // A tick's first tap alone, where its four follow each other downwards (HermiteReads then
    // reads them in one load), in an array of their own: four of them in one store.
    struct TickFirstTap {
        int tap[1];
    };
    // An output frame's first tap alone (its reads take the three after it, or at the clock rate
    // none): sixteen frames' taps are one store.
    using FrameFirstTap = TickFirstTap;
    // The one-load reads of count ticks (quantised) or output frames (at the output level) for the
    // AVX-512 fill.
    template <bool Ticks, class Point>
    static void Reads16(const float* h, const Point* points, const float* fractions, int count, float* to) noexcept;
    // The ticks of a run's free frames at the clock rate from a sampler phase of 0 or 1.
    // TiedFreeFrames runs it; TiedFreeFramesAvx512 (sixteen frames at once where no step ends on a
    // whole frame) runs it from a group with a tie on. They and GeneralFreeFrames stay out of the
    // fill, each at a cache line's start (where their loops fell moved either rate by 1-2 %).
    template <bool Rounds>
    [[gnu::always_inline]] static int TiedFrames(InputClock& input, int free, float& ph1, float& ph2, float clock,
                                                 int& consumed, int consumedAt, TickFirstTap* taps,
                                                 float* fractions) noexcept;
    template <bool Rounds>
    [[gnu::noinline, gnu::aligned(64)]] static int TiedFreeFrames(InputClock& input, int free, float& ph1,
                                                                  float& ph2, float clock, int& consumed,
                                                                  int consumedAt, TickFirstTap* taps,
                                                                  float* fractions) noexcept;
    template <bool Rounds>
    [[gnu::noinline, gnu::aligned(64)]] static int TiedFreeFramesAvx512(InputClock& input, int free, float& ph1,
                                                                        float& ph2, float clock, int& consumed,
                                                                        int consumedAt, TickFirstTap* taps,
                                                                        float* fractions) noexcept;
    // The ticks and output frames of a run's free frames away from the clock rate.
    template <bool Rounds, bool OneTick>
    [[gnu::noinline, gnu::aligned(64)]] static int GeneralFreeFrames(InputClock& input, int free, float& ph1,
                                                                     float& ph2, float clock, float clockStep,
                                                                     int& consumed, int consumedAt,
                                                                     TickFirstTap* taps, float* fractions,
                                                                     FrameFirstTap* frames,
                                                                     float* frameFractions) noexcept;
    // GeneralFreeFrames<false, true> for the AVX-512 fill, the ticks sixteen frames at once.
    [[gnu::noinline, gnu::aligned(64)]] static int GeneralFreeFramesAvx512(InputClock& input, int free, float& ph1,
                                                                           float& ph2, float clock, float clockStep,
                                                                           int& consumed, int consumedAt,
                                                                           TickFirstTap* taps, float* fractions,
                                                                           FrameFirstTap* frames,
                                                                           float* frameFractions) noexcept;
    // The fill with the filters' blocks in vectors of W floats; FillAvx2 and FillAvx512 run it
    // compiled for AVX2 and AVX-512.
    template <int W>
    void Fill(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod, float ratio, int& count,
              int offset);
    void FillAvx2(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod, float ratio, int& count,
                  int offset);
    void FillAvx512(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod, float ratio, int& count,
                    int offset);

    // One channel's history: filter A and B states (in block form), ring 1 (88.2 kHz) and ring 2
    // (44.1 kHz).
    struct Lane {
        BlockState filterA;
        BlockState filterB;
        float ring1[kRingSize];
        float ring2[kRingSize];
    };
    // What a call works out from its ratio and the engine and sample rates, kept for the next
    // call at the same ones (the voice's passes mostly repeat them).
    struct Rates : RatesKey {
        bool playable = false; // false: an engine rate far below any audio rate
        bool atClockRate = false;
        bool onGrid = false;
        int runFrames = 0;
        float clock = 1.0f, R = 1.0f, fetchStep = 0.0f, clockStep = 0.0f;
        double fetchPerFrame = 0.0;
        InputClock input;
    };
    // The rates of (ratio, sr, fs), worked out again only when one of them changed (bit for bit).
    const Rates& RatesFor(float ratio, float sr, float fs) noexcept;

    Rates rates;
    Lane lanes[kMaxChannels] = {};
    float phi1 = 0.0f;
    float phi2 = 0.0f;
};
