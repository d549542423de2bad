/*
 * Adjusts the width and left/right balance of a stereo signal, or, in pseudo mode, delays the
 * right channel instead of changing the width. Parameter changes write the targets spreadCoef and
 * pan, while FrameRender moves spreadCur and panCur towards them frame by frame and keeps them
 * between calls. Reset skips that glide. A spread of 0.5 and a pan of 0 leave the signal as it is.
 */
#include "Engine/Effect/BEffectStereo.h"

#include "Effect/BEffectSettingsCopy.h"

#include "Parameters/BParConversionText.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

using namespace ParConv;

// Shows the natural value as a percentage, so 0.25 reads "25.0"; values below -0.999 read "mono",
// which DisplayToNat_Stereo turns back into exactly -1.
void BEffectStereo::NatToDisplay_Stereo(float x, char* text)
{
    if (x < -0.999f)
        word(text, "mono");
    else
        print(text, "%3.1f", 100.0f * x);
}

float BEffectStereo::DisplayToNat_Stereo(char* text)
{
    if (std::strcmp(text, "mono") == 0)
        return -1.0f;
    return static_cast<float>(cleanNumber(text) / 100.0);
}

void BEffectStereo::CopyCoefficients(BSoundObj* from) {
    const BEffectStereo* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    // A modulated copy keeps the spread its modulation sets.
    if (modSpread == nullptr)
        spreadCoef = other->spreadCoef;
    // Only targets are copied; spreadCur and panCur stay, so a running effect glides to the new
    // settings.
    pan = other->pan;
    pseudo = other->pseudo;
}

void BEffectStereo::Reset() {
    BEffectPassThrough::Reset();
    BEffectBase::Reset();
    spreadCur = spreadCoef;
    panCur = pan;
    // Clears the delay line so that pseudo mode does not replay right-channel samples from before
    // the reset.
    std::fill(std::begin(m_ring), std::end(m_ring), 0.0f);
    m_ringIndex = 0;
}

namespace {
constexpr float kSpreadStep = 0.0055555557f; // 1/180 per frame
constexpr float kPanStep = 0.000555555569f;  // 1/1800 per frame

// Both formulas keep l + r and scale the difference: s = 0 gives the average on both sides, s =
// 0.5 changes nothing, s = 1 gives 2l - r and 2r - l. The new left waits in nl because the right
// still needs the old one.
inline void spreadFrame(float& l, float& r, float s, bool narrowing) noexcept {
    if (narrowing) {
        const float a = 0.5f - s;
        const float nl = r * a + l * (1.0f - a);
        r = l * a + r * (1.0f - a);
        l = nl;
    } else {
        const float w = (s - 0.5f) * 2.0f;
        const float nl = l + w * l - w * r;
        r = r + w * r - w * l;
        l = nl;
    }
}
} // namespace

void BEffectStereo::Process(BProcessData& data, bool replace) {
    if (blockSize <= 0)
        return;
    ProcessFrame(data, replace);
}

bool BEffectStereo::FrameNeutral() const noexcept {
    // Modulation rules out neutrality whatever the current spread, since each control step may
    // move it.
    return modSpread == nullptr && !pseudo && spreadCoef > 0.499f && spreadCoef < 0.5001f && pan > -0.001f &&
           pan < 0.001f;
}

void BEffectStereo::FrameControlStep(int step) noexcept {
    // The modulation system's buffers hold one value per step of the longest block.
    step = std::clamp(step, 0, EngineConfig::kMaxBlockFrames / kControlStepFrames - 1);
    // Maps modulation -1..1 to spread 0..1, with 0 landing on the neutral 0.5.
    spreadCoef = 0.5f + 0.5f * modSpread[step];
    coefficientsChanged = true;
}

void BEffectStereo::FrameRender(BProcessData& data, int offset, int frames, bool) noexcept {
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(frames);
    if (numChannelsOut != 2) {
        // Width and balance need a pair; other layouts pass at the out level.
        const int channels = std::min(EffectChannelsOut(), static_cast<int>(BProcessData::kNumScratchChannels));
        // Outputs beyond the last input repeat that input; with no inputs this is -1 and the
        // outputs are silent.
        const int lastIn = EffectChannelsIn() - 1;
        for (int c = 0; c < channels; ++c) {
            const float* in = lastIn >= 0 ? srcBuf[std::min(c, lastIn)] : nullptr;
            if (in != nullptr)
                std::memcpy(data.ScratchChannel(c) + offset, in + offset, bytes);
            else
                std::memset(data.ScratchChannel(c) + offset, 0, bytes);
        }
        return;
    }
    float* outL = data.ScratchChannel(0) + offset;
    float* outR = data.ScratchChannel(1) + offset;
    const float* inL = numChannelsIn >= 1 ? srcBuf[0] : nullptr;
    // A mono source feeds both sides.
    const float* inR = numChannelsIn >= 2 ? srcBuf[1] : inL;
    if (inL != nullptr)
        std::memcpy(outL, inL + offset, bytes);
    else
        std::memset(outL, 0, bytes);
    if (inR != nullptr)
        std::memcpy(outR, inR + offset, bytes);
    else
        std::memset(outR, 0, bytes);
    if (pseudo) {
        const float d3 = spreadCoef * spreadCoef * spreadCoef;
        // The delay grows with the cube of the spread: at 48 kHz, 0.5 gives 60 frames and 1.0
        // gives 480, if the ring is long enough.
        const int d = std::clamp(static_cast<int>(d3 * 0.01f * sampleRate), 0, kRingFrames - 1);
        int at = m_ringIndex;
        for (int f = 0; f < frames; ++f) {
            // Writing before reading lets a delay of 0 pass the current sample. The mask wraps
            // correctly only while kRingFrames is a power of two.
            m_ring[(at + d) & (kRingFrames - 1)] = outR[f];
            outR[f] = m_ring[at];
            at = (at + 1) & (kRingFrames - 1);
        }
        m_ringIndex = at;
    } else {
        const float target = spreadCoef;
        float s = spreadCur;
        const float start = s;
        if (std::fabs(target - s) >= 1e-15f) {
            // The formula is chosen by the spread at the start of the block.
            const bool narrowing = s < 0.5f;
            for (int f = 0; f < frames; ++f) {
                spreadFrame(outL[f], outR[f], s, narrowing);
                s += (target - s) * kSpreadStep;
            }
            // Once a block barely moves the value, it snaps to the target, so later blocks take
            // the constant branch.
            if (std::fabs(s - start) < 1e-10f)
                s = target;
            spreadCur = s;
        } else {
            for (int f = 0; f < frames; ++f)
                spreadFrame(outL[f], outR[f], s, s < 0.5f);
        }
    }

    const float x = pan;
    float p = panCur;
    const float startPan = p;
    if (std::fabs(p - x) >= 1e-15f) {
        for (int f = 0; f < frames; ++f) {
            // Balance only attenuates the side turned away from: pan 0.5 halves the left and keeps
            // the right at full level, -0.5 does the reverse.
            outL[f] *= 1.0f - std::clamp(p, 0.0f, 1.0f);
            outR[f] *= std::clamp(p + 1.0f, 0.0f, 1.0f);
            p += (x - p) * kPanStep;
        }
        if (std::fabs(p - startPan) < 1e-10f)
            p = x;
        panCur = p;
    } else {
        const float gl = 1.0f - std::clamp(x, 0.0f, 1.0f);
        const float gr = std::clamp(x + 1.0f, 0.0f, 1.0f);
        for (int f = 0; f < frames; ++f) {
            outL[f] *= gl;
            outR[f] *= gr;
        }
    }
}
