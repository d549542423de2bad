/*
 * Lo-fi effect with three optional stages in a fixed order: sample-and-hold rate reduction,
 * bit-depth reduction and added low-passed noise. Process hands the block to ProcessFrame;
 * FrameControlStep replaces the stage settings with values from whichever modulation buffers are
 * set, and FrameRender applies the stages to the scratch channels. Hold and noise state carries
 * over between FrameRender calls until Reset. The converters translate between normalized settings
 * and display text.
 */
#include "Engine/Effect/BEffectLoFi.h"

#include "Effect/BEffectSettingsCopy.h"

#include "Parameters/BParConversionText.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <cmath>
#include <cstring>

using namespace ParConv;

namespace {
// Without a stored rate (or with a nonsense one) the engine's own fallback rate stands in, so
// the conversions never divide by 0.
double conversionRate()
{
    const float rate = BEffectLoFi::tmpSampleRate.load(std::memory_order_relaxed);
    return rate >= 10.0f && std::isfinite(rate) ? rate : 44100.0;
}
} // namespace

void BEffectLoFi::NatToDisplay_Bits(float x, char* text)
{
    const float bits = std::max(16.0f * x, 1.0f);
    // Above 15 bits the text is "off", which parses back as 1, so 0.95 (15.2 bits) returns as 1,
    // while 0.5 shows as 8.0 and returns as 0.5.
    if (bits > 15.0f)
        word(text, "off");
    else
        print(text, "%5.1f", bits);
}

float BEffectLoFi::DisplayToNat_Bits(char* text)
{
    if (std::strcmp(text, "off") == 0)
        return 1.0f;
    return static_cast<float>(cleanNumber(text) * 0.0625);
}

void BEffectLoFi::NatToDisplay_Freq(float x, char* text)
{
    const double rate = conversionRate();
    const double hz = std::max(static_cast<double>(x) * rate, 50.0);
    if (hz / rate > 0.99)
        word(text, "off");
    else
        BSoundObj::NatToDisplay_Real(static_cast<float>(hz), text);
}

float BEffectLoFi::DisplayToNat_Freq(char* text)
{
    const char* cleaned = BString::MakeNumInputSafe(text);
    if (std::strcmp(cleaned, "off") == 0)
        return 1.0f;
    const std::size_t n = std::strlen(cleaned);
    double hz = 0.0;
    // A trailing k means thousands: "5k" becomes 5000, about 0.113 at 44100 Hz. A lone k leaves no
    // digits in front and takes the other branch.
    if (n >= 2 && cleaned[n - 1] == 'k') {
        char number[512];
        std::memcpy(number, cleaned, n - 1);
        number[n - 1] = '\0';
        hz = leadingNumber(number) * 1000.0;
    } else {
        hz = leadingNumber(cleaned);
    }
    return static_cast<float>(hz / conversionRate());
}

void BEffectLoFi::CopyCoefficients(BSoundObj* from) {
    const BEffectLoFi* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    bitReduction = other->bitReduction;
    levels = other->levels;
    levelsInv = other->levelsInv;
    rateReduction = other->rateReduction;
    holdStep = other->holdStep;
    holdStepTarget = other->holdStepTarget;
    integerSteps = other->integerSteps;
    noiseCoef = other->noiseCoef;
    noiseLevel = other->noiseLevel;
    bits = other->bits;
    rate = other->rate;
}

void BEffectLoFi::Reset() {
    BEffectPassThrough::Reset();
    // BEffectPassThrough::Reset clears just its delay ring, so the effect base needs a call of its
    // own.
    BEffectBase::Reset();
    holdCounter = 0.0f;
    std::fill(std::begin(m_held), std::end(m_held), 0.0f);
    std::fill(std::begin(m_noise), std::end(m_noise), 0.0f);
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    m_noiseState = static_cast<std::uint32_t>(static_cast<std::uint64_t>(now));
}

bool BEffectLoFi::GetHasSignal() const {
    // Noise sounds without any input, so its level alone counts as signal. The held samples below
    // count too, as a hold can repeat an old value after the input has gone quiet.
    if (BEffectBase::GetHasSignal() || noiseLevel > 1e-5f)
        return true;
    for (int c = 0; c < kStateChannels; ++c)
        if (std::fabs(m_held[c]) > 1e-5f || std::fabs(m_noise[c]) > 1e-5f)
            return true;
    return false;
}

void BEffectLoFi::Process(BProcessData& data, bool replace) {
    if (blockSize <= 0)
        return;
    ProcessFrame(data, replace);
}

// Only the modulated values change; the hold counter runs on.
void BEffectLoFi::FrameControlStep(int step) noexcept {
    // The modulation system's buffers hold one value per step of the longest block.
    step = std::clamp(step, 0, EngineConfig::kMaxBlockFrames / kControlStepFrames - 1);
    if (modBits != nullptr) {
        const float v = modBits[step];
        bitReduction = v < 0.99999f;
        if (bitReduction) {
            // A value of 0.5 means 8 bits, so 256 steps per unit of amplitude; the floor of 1 bit
            // keeps at least 2 steps.
            const double scale = std::pow(2.0, std::max(1.0, 16.0 * static_cast<double>(v)));
            levels = static_cast<float>(scale);
            levelsInv = static_cast<float>(1.0 / scale);
        }
    }
    if (modRate != nullptr) {
        const float v = modRate[step];
        rateReduction = v < 0.99999f;
        if (rateReduction) {
            const float rate = sampleRate;
            // 0.25 at 48000 Hz asks for 12000 Hz, a hold of 4; the 50 Hz floor limits the hold to
            // 960 there.
            float hold = std::max(1.0f, rate / std::max(50.0f, v * rate));
            if (integerSteps)
                hold = std::trunc(hold);
            holdStep = hold;
        }
    }
    if (modNoise != nullptr)
        noiseLevel = modNoise[step];
}

void BEffectLoFi::FrameRender(BProcessData& data, int offset, int frames, bool) noexcept {
    const int channels = std::min(EffectChannelsIn(), static_cast<int>(BProcessData::kNumScratchChannels));
    const bool noise = noiseLevel >= 0.001f;
    const float noiseGain = static_cast<float>(static_cast<double>(noiseLevel) * 0.075);
    // Channels share this starting counter so that they capture on the same frames; each one then
    // leaves the same end value in holdCounter.
    const float startCounter = holdCounter;
    for (int c = 0; c < channels; ++c) {
        float* out = data.ScratchChannel(c) + offset;
        const float* in = srcBuf[c] != nullptr ? srcBuf[c] + offset : nullptr;
        if (in == nullptr) {
            std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(frames));
            in = out;
        }
        const float* stage = in;
        if (rateReduction) {
            float counter = startCounter;
            float held = m_held[c];
            for (int f = 0; f < frames; ++f) {
                if (counter >= holdStep) {
                    // Subtracting instead of zeroing keeps the fraction: with a step of 2.5 the
                    // captures fall alternately 3 and 4 frames apart.
                    counter -= holdStep;
                    held = stage[f];
                    out[f] = held;
                } else {
                    counter += 1.0f;
                    out[f] = held;
                }
            }
            m_held[c] = held;
            holdCounter = counter;
            stage = out;
        }
        if (bitReduction) {
            // The cast truncates toward zero: at 4 levels, 0.7 becomes 0.5 and -0.7 becomes -0.5.
            for (int f = 0; f < frames; ++f)
                out[f] = static_cast<float>(static_cast<std::int32_t>(stage[f] * levels)) * levelsInv;
            stage = out;
        }
        if (noise) {
            std::uint32_t state = m_noiseState;
            float n = m_noise[c];
            for (int f = 0; f < frames; ++f) {
                state = state * 196314165u + 907633515u;
                // Random mantissa bits under the exponent of 2 give a float in [2, 4), which the
                // subtraction of 3 moves to [-1, 1).
                const std::uint32_t bits = (state & 0x7FFFFFu) | 0x40000000u;
                float r;
                std::memcpy(&r, &bits, sizeof r);
                n += ((r - 3.0f) - n) * noiseCoef;
                out[f] = n * noiseGain + stage[f];
            }
            // The next channel continues the sequence from here, so channels do not get identical
            // noise.
            m_noiseState = state;
            m_noise[c] = n;
            stage = out;
        }
        // With no stage active, stage still points at the source, and the scratch channel needs
        // its copy.
        if (stage != out)
            std::memcpy(out, stage, sizeof(float) * static_cast<std::size_t>(frames));
    }
}
