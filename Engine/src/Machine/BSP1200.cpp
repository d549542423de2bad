#include "Engine/Machine/BSP1200.h"

#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <algorithm>
#include <cstring>

namespace {

// Input filter, at 104 kHz: the anti-alias filter for 26 kHz (about +1.2 dB at low frequencies,
// -3 dB at about 13.2 kHz).
constexpr BVintageMachine::Section kInput[4] = {
    {-0.63545704f, 0.9990361f, 1.3615886f, -0.9479744f},
    {-1.1256616f, 1.000223f, 1.3496534f, -0.81353265f},
    {-0.8927596f, 1.0003253f, 1.4142247f, -0.6307457f},
    {1.0f, 0.0f, 0.7223894f, 0.0f},
};
constexpr float kInputGain = -0.0071456917f;

// Reconstruction filter, at 104 kHz (sixth order, -3 dB near 21 kHz):
// y = sum b[i] x[n-i] - sum a[i] y[n-i].
constexpr float kReconB[7] = {0.0180671085f, 0.0466373153f, 0.0831967816f, 0.0971684605f,
                              0.0831967816f, 0.0466373153f, 0.0180671085f};
constexpr float kReconA[7] = {1.0f, -2.19814157f, 3.27719402f, -2.95217896f, 1.832268f, -0.693254709f, 0.1316344f};

// 2^-9.5: the quantiser's step, and its inverse.
constexpr float kQuantScale = 724.07733f;
constexpr float kQuantStep = 0.0013810679f;

constexpr float kOutB[5] = {2.00052595f, 1.99862385f, 1.00085032f, 1.00052667f, 0.998624504f};

} // namespace

const float BSP1200::m_sCoeffCh3Out_a[5] = {1.32910299f, 1.52137613f, 0.750250041f, -0.668941736f, -0.735754311f};
const float BSP1200::m_sCoeffCh3Out_b[5] = {kOutB[0], kOutB[1], kOutB[2], kOutB[3], kOutB[4]};
const float BSP1200::m_sCoeffCh4Out_a[5] = {1.14968622f, 1.38225329f, 0.70128715f, -0.624305665f, -0.691622972f};
const float BSP1200::m_sCoeffCh4Out_b[5] = {kOutB[0], kOutB[1], kOutB[2], kOutB[3], kOutB[4]};
const float BSP1200::m_sCoeffCh5Out_a[5] = {0.924293518f, 1.2313441f, 0.643873453f, -0.578170538f, -0.651819229f};
const float BSP1200::m_sCoeffCh5Out_b[5] = {kOutB[0], kOutB[1], kOutB[2], kOutB[3], kOutB[4]};
const float BSP1200::m_sCoeffCh6Out_a[5] = {0.778760195f, 1.11106336f, 0.581677914f, -0.556316912f, -0.625008106f};
const float BSP1200::m_sCoeffCh6Out_b[5] = {kOutB[0], kOutB[1], kOutB[2], kOutB[3], kOutB[4]};

namespace {

constexpr float kOutGain[4] = {0.0005686027f, 0.00137065188f, 0.00305978325f, 0.00522407377f};

} // namespace

BSP1200::BSP1200() noexcept
{
    sourceMode = 7;
    InstallFilter(5);
}

void BSP1200::InstallFilter(int setting) noexcept
{
    switch (setting) {
    case 2:
        m_outA = m_sCoeffCh3Out_a;
        m_outB = m_sCoeffCh3Out_b;
        break;
    case 3:
        m_outA = m_sCoeffCh4Out_a;
        m_outB = m_sCoeffCh4Out_b;
        break;
    case 4:
        m_outA = m_sCoeffCh5Out_a;
        m_outB = m_sCoeffCh5Out_b;
        break;
    case 5:
        m_outA = m_sCoeffCh6Out_a;
        m_outB = m_sCoeffCh6Out_b;
        break;
    default:
        return; // other settings keep the filter last installed
    }
    m_outGain = kOutGain[setting - 2];
}

void BSP1200::CopyCoefficients(BSoundObj* from)
{
    BVintageMachine::CopyCoefficients(from);
    if (const auto* other = dynamic_cast<const BSP1200*>(from))
        m_filter = other->m_filter;
}

void BSP1200::ClearHistory() noexcept
{
    std::memset(inputState, 0, sizeof(inputState));
    std::memset(reconX, 0, sizeof(reconX));
    std::memset(reconY, 0, sizeof(reconY));
    std::memset(outputState, 0, sizeof(outputState));
    std::memset(ring1, 0, sizeof(ring1));
    std::memset(ring3, 0, sizeof(ring3));
    std::memset(ring4, 0, sizeof(ring4));
    std::memset(ring5, 0, sizeof(ring5));
    reconIndex = 0;
    write1 = write3 = write4 = write5 = 0;
    decimation = 0;
    phi1 = phi3 = phi4 = 0.0f;
    needsClearing = false;
}

void BSP1200::FillBufferResampledMod_fwd(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod,
                                         float ratio, int& count, int offset)
{
    Call call;
    int N = 0;
    if (!BeginCall(data, voice, outputs, count, call, N))
        return;
    const float sr = sampleRate;
    InstallFilter(m_filter);
    if (needsClearing)
        ClearHistory();
    const auto fs = static_cast<float>(call.sample->sampleRate);
    const float p = ratio * (sr / kInternalRate) * (kInternalRate / fs);
    const float t = p == p ? std::clamp(p, kMinClock, kMaxClock) : 1.0f;
    const float clock = std::fabs(t - 1.0f) < 0.0001f ? 1.0f : t;
    const float R = p == p ? (p / t) * fs / kInternalRate : fs / kInternalRate;
    const float rateStep = kInternalRate / sr;
    const float fetchStep = rateStep * clock;
    const float decimatedStep = rateStep * 0.25f * clock;
    const float clockStep = rateStep * 0.25f;
    const bool reconstruct = sr < kInternalRate;
    const bool outputFilter = m_filter != 1;
    const Section out1{m_outB[0], m_outB[3], m_outA[0], m_outA[3]};
    const Section out2{m_outB[1], m_outB[4], m_outA[1], m_outA[4]};
    const Section out3{m_outB[2], 0.0f, m_outA[2], 0.0f};
    const int n = std::max(0, Floor(static_cast<double>(rateStep) * N * clock + phi1));
    const int mask = ringMask;
    const int channels = call.channels;

    int done = 0;
    int pending = 0;
    int fetchLeft = n;
    while (done < N) {
        const int B = std::min(fetchLeft, kChunkFrames);
        const int shortfall = FetchChunk(data, voice, call, B, R, pitchMod, N, n, done);
        if (shortfall > 0)
            pending = std::clamp(Nearest(static_cast<float>(shortfall) * (sr / kInternalRate) / clock), 0, N);
        const int valid = B - shortfall;

        // Channel by channel, each with its history in locals (stores to the output cannot alias
        // them); the clocks run alike for every channel, from the chunk's start.
        const float phi1At = phi1, phi3At = phi3, phi4At = phi4;
        const int write1At = write1, write3At = write3, write4At = write4, write5At = write5;
        const int decimationAt = decimation, reconAt = reconIndex, doneAt = done;
        for (int c = 0; c < std::max(channels, 1); ++c) {
            phi1 = phi1At;
            phi3 = phi3At;
            phi4 = phi4At;
            write1 = write1At;
            write3 = write3At;
            write4 = write4At;
            write5 = write5At;
            decimation = decimationAt;
            reconIndex = reconAt;
            done = doneAt;
            const bool work = c < channels;
            SectionState in[4];
            SectionState outState[3];
            float hx[8];
            float hy[8];
            float r1[kRingSize];
            float r3[kRingSize];
            float r4[kRingSize];
            float r5[kRingSize];
            std::memcpy(in, inputState[c], sizeof(in));
            std::memcpy(outState, outputState[c], sizeof(outState));
            std::memcpy(hx, reconX[c], sizeof(hx));
            std::memcpy(hy, reconY[c], sizeof(hy));
            std::memcpy(r1, ring1[c], sizeof(r1));
            std::memcpy(r3, ring3[c], sizeof(r3));
            std::memcpy(r4, ring4[c], sizeof(r4));
            std::memcpy(r5, ring5[c], sizeof(r5));
            float* const o = work ? outputs[c] : nullptr;
            FilterFetched(call, c, work, valid, kInput, in, kInputGain);

            int consumed = 0;
            int produced = 0;
            while (done < N && consumed < kChunkFrames && produced < kChunkFrames) {
                // 104 kHz input.
                const int e = StepInput(phi1, fetchStep, write1, mask, valid, consumed, call, c, work, r1);

                // Decimation to 26 kHz and the quantiser.
                phi3 += decimatedStep;
                decimation += e;
                if (decimation >= 4) {
                    const int q = decimation / 4;
                    write3 = (write3 - q) & mask;
                    decimation %= 4;
                    for (int j = 0; j < q; ++j)
                        r3[(write3 + j) & mask] =
                            static_cast<float>(Nearest(r1[(decimation + write1 + 4 * j) & mask] * kQuantScale)) * kQuantStep;
                    phi3 -= static_cast<float>(q);
                }

                // The 26 kHz sampler clock: drop-sample pitch shifting.
                phi4 += clockStep;
                const int m = std::max(0, Floor(phi4));
                const float fraction = phi4 - static_cast<float>(m);
                write4 = (write4 - m) & mask;
                for (int tick = m; tick >= 1; --tick) {
                    const float x = (static_cast<float>(tick) + fraction) * clock - phi3;
                    r4[(write4 + tick - 1) & mask] = r3[(write3 + Nearest(x)) & mask];
                    phi4 -= 1.0f;
                }

                // Held back up to 104 kHz, then the reconstruction and output filters, oldest first.
                write5 = (write5 - 4 * m) & mask;
                for (int tick = m; tick >= 1; --tick) {
                    const float held = r4[(write4 + tick - 1) & mask];
                    for (int r = 3; r >= 0; --r) {
                        const int slot = reconIndex;
                        reconIndex = (reconIndex + 1) & 7;
                        float v = held;
                        if (reconstruct) {
                            hx[slot] = v;
                            float y = kReconB[0] * v;
                            for (int i = 1; i <= 6; ++i) {
                                const int h = (slot - i) & 7;
                                y += kReconB[i] * hx[h] - kReconA[i] * hy[h];
                            }
                            hy[slot] = y;
                            v = y;
                        }
                        if (outputFilter) {
                            v = RunSection(out1, outState[0], v);
                            v = RunSection(out2, outState[1], v);
                            v = RunSection(out3, outState[2], v) * m_outGain;
                        }
                        r5[(write5 + 4 * (tick - 1) + r) & mask] = v;
                    }
                }

                if (o != nullptr) {
                    const float F = 4.0f * phi4;
                    const int h = Nearest(0.5f - F);
                    const int base = write5 + h;
                    o[offset + done] = RingHermite(r5, base, mask, F + static_cast<float>(h));
                }
                ++done;
                ++produced;
            }
            if (work) {
                std::memcpy(inputState[c], in, sizeof(in));
                std::memcpy(outputState[c], outState, sizeof(outState));
                std::memcpy(reconX[c], hx, sizeof(hx));
                std::memcpy(reconY[c], hy, sizeof(hy));
                std::memcpy(ring1[c], r1, sizeof(r1));
                std::memcpy(ring3[c], r3, sizeof(r3));
                std::memcpy(ring4[c], r4, sizeof(r4));
                std::memcpy(ring5[c], r5, sizeof(r5));
            }
        }
        fetchLeft -= B;
    }
    EndCall(voice, count, pending);
}
