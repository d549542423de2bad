#include "Engine/Machine/BMPC60.h"

#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <algorithm>
#include <cstring>

namespace {

// Filter A, at 88.2 kHz: a high-frequency lift and anti-alias filter (about -17.7 dB at low
// frequencies, -1.5 dB at 18 kHz, falling steeply above 19 kHz).
constexpr BVintageMachine::Section kFilterA[6] = {
    {-0.281414866f, 0.811038613f, 0.749325335f, -0.68763572f},
    {0.0895688459f, 0.54539299f, 0.975014627f, -0.337810099f},
    {2.36959529f, 0.0f, 0.514748096f, -0.930681288f},
    {1.83696651f, 0.0f, -0.605756938f, 0.0f},
    {-0.832279623f, 0.0f, 0.0441877469f, 0.0f},
    {0.674675167f, 0.0f, 0.0f, 0.0f},
};
constexpr float kGainA = -0.0143042998f;

// Filter B, at 44.1 kHz after the quantiser: the matching cut and reconstruction filter (about
// +18.7 dB at low frequencies, 0 dB near 16 kHz, falling steeply above 19 kHz).
constexpr BVintageMachine::Section kFilterB[7] = {
    {1.64301491f, 0.787041545f, -1.68950641f, -0.904690504f},
    {-0.0557262748f, 0.00160257076f, -0.691566825f, -0.336920917f},
    {0.11763238f, 0.0f, 0.402364343f, -0.218526095f},
    {2.05787325f, 0.0f, 0.0446448401f, -0.00134661421f},
    {-0.563114703f, 0.0f, 0.631354988f, 0.0f},
    {0.581867099f, 0.0f, 0.581395864f, 0.0f},
    {0.14030731f, 0.0f, 0.0f, 0.0f},
};
constexpr float kGainB = 0.863762081f;

} // namespace

void BMPC60::ClockAndFetch(float ratio, float sr, float fs, float& clock, float& fetch) noexcept
{
    const float p = ratio * (sr / kClockRate) * (kInternalRate / fs) * 0.5f;
    // NaN pitch plays at the recorded one.
    const float t = p == p ? std::clamp(p, kMinClock, kMaxClock) : 1.0f;
    clock = t > 0.9999f && t < 1.0001f ? 1.0f : t;
    fetch = p == p ? (p / t) * fs / kInternalRate : fs / kInternalRate;
}

void BMPC60::ClearHistory() noexcept
{
    std::memset(lanes, 0, sizeof(lanes));
    write1 = write2 = 0;
    phi1 = phi2 = 0.0f;
    needsClearing = false;
}

void BMPC60::FillBufferResampledMod_fwd(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod,
                                        float ratio, int& count, int offset)
{
    Call call;
    int N = 0;
    if (!BeginCall(data, voice, outputs, count, call, N))
        return;
    const float sr = sampleRate;
    if (needsClearing)
        ClearHistory();
    const auto fs = static_cast<float>(call.sample->sampleRate);
    float clock = 1.0f;
    float R = 1.0f;
    ClockAndFetch(ratio, sr, fs, clock, R);
    const float fetchStep = 2.0f * (kClockRate / sr) * clock;
    const float clockStep = kClockRate / sr;
    const bool atClockRate = sr == kClockRate;
    const int n = std::max(0, Floor(2.0 * (static_cast<double>(kClockRate) / sr) * N * clock + phi1));
    const int mask = ringMask;
    const int channels = call.channels;

    int done = 0;
    int pending = 0;
    int fetchLeft = n;
    while (done < N) {
        const int B = std::min(fetchLeft, kChunkFrames);
        const int shortfall = FetchChunk(data, voice, call, B, R, pitchMod, N, n, done);
        if (shortfall > 0)
            pending = std::clamp(Nearest(static_cast<float>(shortfall) * (sr / kClockRate) * 0.5f / clock), 0, N);
        const int valid = B - shortfall;

        // Channel by channel, each with its history in locals (stores to the output cannot alias
        // them); the clocks run alike for every channel, from the chunk's start.
        const float phi1At = phi1;
        const float phi2At = phi2;
        const int write1At = write1;
        const int write2At = write2;
        const int doneAt = done;
        for (int c = 0; c < std::max(channels, 1); ++c) {
            phi1 = phi1At;
            phi2 = phi2At;
            write1 = write1At;
            write2 = write2At;
            done = doneAt;
            const bool work = c < channels;
            Lane& lane = lanes[c];
            SectionState stateA[6];
            SectionState stateB[7];
            float r1[kRingSize];
            float r2[kRingSize];
            std::memcpy(stateA, lane.filterA, sizeof(stateA));
            std::memcpy(stateB, lane.filterB, sizeof(stateB));
            std::memcpy(r1, lane.ring1, sizeof(r1));
            std::memcpy(r2, lane.ring2, sizeof(r2));
            float* const o = work ? outputs[c] : nullptr;
            FilterFetched(call, c, work, valid, kFilterA, stateA, kGainA);

            int consumed = 0;
            int produced = 0;
            while (done < N && consumed < kChunkFrames && produced < kChunkFrames) {
                StepInput(phi1, fetchStep, write1, mask, valid, consumed, call, c, work, r1);

                phi2 += clockStep;
                const int m = std::max(0, Floor(phi2));
                write2 = (write2 - m) & mask;
                for (int tick = m; tick >= 1; --tick) {
                    const float x = 2.0f * clock * phi2 - phi1;
                    int q = Floor(x);
                    float f = x - static_cast<float>(q);
                    if (f >= 1.0f) {
                        f -= 1.0f;
                        q += 1;
                    }
                    const int at = (write2 + tick - 1) & mask;
                    const float v = Hermite(r1[(write1 + q) & mask], r1[(write1 + q + 1) & mask],
                                            r1[(write1 + q + 2) & mask], r1[(write1 + q + 3) & mask], f);
                    // 12 bits, no clipping.
                    r2[at] = RunCascade(kFilterB, stateB, kGainB, static_cast<float>(Nearest(v * 2048.0f)) / 2048.0f);
                    phi2 -= 1.0f;
                }

                if (o != nullptr) {
                    if (atClockRate) {
                        o[offset + done] = r2[(write2 + 2 - Nearest(phi2)) & mask];
                    } else {
                        const int h = Nearest(0.5f - phi2);
                        const int base = write2 + h;
                        o[offset + done] = 0.8f * RingHermite(r2, base, mask, phi2 + static_cast<float>(h));
                    }
                }
                ++done;
                ++produced;
            }
            if (work) {
                std::memcpy(lane.filterA, stateA, sizeof(stateA));
                std::memcpy(lane.filterB, stateB, sizeof(stateB));
                std::memcpy(lane.ring1, r1, sizeof(r1));
                std::memcpy(lane.ring2, r2, sizeof(r2));
            }
        }
        fetchLeft -= B;
    }
    EndCall(voice, count, pending);
}
