/*
 * Shapes a signal in one of three ways chosen by mode: 0 bends the samples with ShapeClassic, 1
 * applies a gain that follows the input peak, 2 drives the signal into a soft curve and mixes it
 * with the input. Modes 1 and 2 read prebuilt tables at a position, amountCur, that glides toward
 * driveCoef. FrameControlStep feeds modulation into the settings, CopyCoefficients brings in plain
 * ones, and FrameRender picks the renderer or copies the input through when the effect is neutral.
 */
#include "Engine/Effect/BEffectShaper.h"

#include "Effect/BEffectSettingsCopy.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <cmath>
#include <cstring>

namespace {
using Table = std::array<float, BEffectShaper::kTableSize>;

// Log-linear through the given points, so that the decaying rows fall smoothly between them.
Table logThrough(std::initializer_list<std::pair<int, float>> points) {
    // The points must come in rising order of index with values above zero, since their logarithm
    // is taken. Halfway from 1.0 to 0.38843 the result is their geometric mean, about 0.623.
    Table t{};
    auto it = points.begin();
    for (int i = 0; i < BEffectShaper::kTableSize; ++i) {
        while (std::next(it) != points.end() && i > std::next(it)->first)
            ++it;
        const auto a = *it;
        const auto b = std::next(it) != points.end() ? *std::next(it) : a;
        const float f = b.first > a.first ? static_cast<float>(i - a.first) / static_cast<float>(b.first - a.first) : 0.0f;
        t[static_cast<std::size_t>(i)] = std::exp(std::log(a.second) + (std::log(b.second) - std::log(a.second)) * std::min(f, 1.0f));
    }
    return t;
}

// Linear through the given points of one curve row (levels 0..127).
Table linearThrough(std::initializer_list<std::pair<int, float>> points) {
    Table t{};
    auto it = points.begin();
    for (int i = 0; i < BEffectShaper::kTableSize; ++i) {
        while (std::next(it) != points.end() && i > std::next(it)->first)
            ++it;
        const auto a = *it;
        // Past the last point a and b are the same and f is 0, so the last value is held: the row
        // corrections stay at 0.6773 after index 50.
        const auto b = std::next(it) != points.end() ? *std::next(it) : a;
        const float f = b.first > a.first ? static_cast<float>(i - a.first) / static_cast<float>(b.first - a.first) : 0.0f;
        t[static_cast<std::size_t>(i)] = a.second + (b.second - a.second) * std::min(f, 1.0f);
    }
    return t;
}

struct Tables {
    // Three rows in sequence, pre-gain, mix and gain correction, which renderEnhanced reads as
    // tables 0, 1 and 2.
    float drive[3 * BEffectShaper::kTableSize];
    float curves[BEffectShaper::kCurveRows][BEffectShaper::kTableSize];
    float curveCorrection[BEffectShaper::kTableSize];

    Tables() {
        constexpr int n = BEffectShaper::kTableSize;
        const Table correction = logThrough({{0, 1.0f}, {32, 0.38843f}, {64, 0.22419f}, {127, 0.14496f}});
        for (int i = 0; i < n; ++i) {
            drive[i] = static_cast<float>(std::pow(100.0, i / 127.0));
            // Fades the effect in over the first positions: 0.315 at 1, 0.945 at 3 and 1 from 4
            // on.
            drive[n + i] = std::min(1.0f, static_cast<float>(i) * (40.0f / 127.0f));
            drive[2 * n + i] = correction[static_cast<std::size_t>(i)];
        }
        // Row 0 is the identity; rows 25 and 50 go through their telling levels; the rows between
        // blend their neighbours, so every row rises with the level and with the amount.
        const Table half = linearThrough({{0, 0.0f}, {16, 0.4126f}, {64, 0.891f}, {127, 1.0f}});
        const Table full = linearThrough({{0, 0.0f}, {16, 0.927f}, {64, 1.0f}, {127, 1.0f}});
        for (int r = 0; r < BEffectShaper::kCurveRows; ++r)
            for (int i = 0; i < n; ++i) {
                const float identity = static_cast<float>(i) / 127.0f;
                const std::size_t k = static_cast<std::size_t>(i);
                // At level 64 row 0 gives 0.504, row 25 gives 0.891 and row 50 gives 1.
                curves[r][i] = r <= 25 ? identity + (half[k] - identity) * (static_cast<float>(r) / 25.0f)
                                       : half[k] + (full[k] - half[k]) * (static_cast<float>(r - 25) / 25.0f);
            }
        const Table rows = linearThrough({{0, 0.9957f}, {25, 0.833f}, {50, 0.6773f}});
        std::copy(rows.begin(), rows.end(), curveCorrection);
    }
};

// Built at load time, so that the audio path never meets a first use.
const Tables kTables;
const Tables& tables() noexcept { return kTables; }

// Integer part and fraction of a table position, kept inside the table (its last entry is
// reached with fraction 1).
inline void split(float at, int last, int& i, float& f) noexcept {
    at = std::clamp(at, 0.0f, static_cast<float>(last));
    // Stopping at last - 1 lets callers read entry i + 1: position 127 of 127 gives i = 126 and f
    // = 1.
    i = std::min(static_cast<int>(at), last - 1);
    f = at - static_cast<float>(i);
}
} // namespace

// One-pole coefficient that leaves 1 percent of a step after about the given time, as 2 to the
// power -6.643856 is 0.01. At 48000 Hz, 50 ms make 2399 steps and a coefficient of about 0.00192.
// The floor of one step keeps the divisor positive and gives 0.99.
float BEffectShaper::SmootherCoefficient(float rate, float ms) noexcept {
    const double steps = std::max(1.0, static_cast<double>(ms) * 0.001 * rate - 1.0);
    return static_cast<float>(1.0 - std::exp2(-6.643856 / steps));
}

void BEffectShaper::Initialize(float rate) {
    BEffectPassThrough::Initialize(rate);
    m_amountCoef = SmootherCoefficient(rate, 50.0f);
    m_followerCoef = SmootherCoefficient(rate, 25.4764f);
    m_gainCoef = SmootherCoefficient(rate, 2.67874f);
    amountCur = 0.0f;
    driveCoef = 0.0f;
    gainCorrection = 1.0f;
    // Has to follow the clearing of driveCoef, which Reset copies into amountCur.
    Reset();
}

void BEffectShaper::Reset() {
    BEffectPassThrough::Reset();
    BEffectBase::Reset();
    gain = 1.0f;
    follower = 1.0f;
    amountCur = driveCoef;
    // Makes renderDrums look up its row and correction on the next sample even when the amount is
    // at rest.
    m_rowValid = false;
}

bool BEffectShaper::stepAmount() noexcept {
    const float step = (driveCoef - amountCur) * m_amountCoef;
    if (std::fabs(step) < 1e-4f) {
        amountCur = driveCoef;
        return false;
    }
    amountCur += step;
    return true;
}

void BEffectShaper::renderEnhanced(int offset, int frames, BProcessData& data) noexcept {
    const int end = offset + frames;
    const Tables& t = tables();
    const int channels = std::min<int>(numChannelsIn, BProcessData::kNumScratchChannels);
    int i = 0;
    float f = 0.0f;
    for (int n = offset; n < end; ++n) {
        // The position is local to the call, so it is worked out again at the first sample even
        // when the amount has settled.
        if (driveValid || n == offset) {
            if (driveValid)
                driveValid = stepAmount();
            split(amountCur, kTableSize - 1, i, f);
            auto at = [&](int table) {
                const float* row = t.drive + table * kTableSize;
                return row[i] + (row[i + 1] - row[i]) * f;
            };
            preGain = at(0);
            mix = at(1);
            gainCorrection = at(2);
        }
        for (int c = 0; c < channels; ++c) {
            const float* in = srcBuf[c];
            const float x = in != nullptr ? in[n] : 0.0f;
            // The curve below peaks at 8, where it gives 4, and would turn down beyond that, so
            // the input is held there. A g of 4 gives 0.75 * 4 = 3 before the correction.
            const float g = std::clamp(preGain * x, -8.0f, 8.0f);
            const float y = (1.0f - std::fabs(g) / 16.0f) * g * gainCorrection;
            data.ScratchChannel(c)[n] = (y - x) * mix + x;
        }
    }
}

void BEffectShaper::renderDrums(int offset, int frames, BProcessData& data) noexcept {
    const int end = offset + frames;
    const Tables& t = tables();
    const int channels = std::min<int>(numChannelsIn, BProcessData::kNumScratchChannels);
    for (int n = offset; n < end; ++n) {
        // One peak is taken across the channels, so they share the same gain and their balance is
        // kept.
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
            if (const float* in = srcBuf[c])
                peak = std::max(peak, std::fabs(in[n]));
        // The follower rises at once and falls gradually. Adding and taking away 1e-12 rounds tiny
        // values to zero before they become denormals.
        if (peak < follower)
            follower = (follower + (peak - follower) * m_followerCoef + 1e-12f) - 1e-12f;
        else
            follower = peak;
        // The small offset keeps the division by l defined in silence; levels above 1 are treated
        // as 1.
        const float l = std::min(1.0f, follower + 1e-5f);
        int li = 0;
        float la = 0.0f;
        split(l * 127.0f, kTableSize - 1, li, la);
        if (driveValid || !m_rowValid) {
            if (driveValid)
                driveValid = stepAmount();
            m_rowValid = true;
            split(amountCur, kCurveRows - 1, m_row, m_rowFraction);
            const float* corr = t.curveCorrection;
            gainCorrection = corr[m_row] + (corr[m_row + 1] - corr[m_row]) * m_rowFraction;
        }
        const float* r0 = t.curves[m_row];
        const float* r1 = t.curves[m_row + 1];
        const float i0 = r0[li] + (r0[li + 1] - r0[li]) * la;
        const float i1 = r1[li] + (r1[li + 1] - r1[li]) * la;
        // The gain is the curve's level over the input's level. At amount 25 and l = 64/127 it is
        // 0.891 / 0.504, about 1.768, and with the correction of 0.833 about 1.473.
        const float target = (i0 + (i1 - i0) * m_rowFraction) / l;
        gain += (target - gain) * m_gainCoef;
        const float g = gain * gainCorrection;
        for (int c = 0; c < channels; ++c) {
            const float* in = srcBuf[c];
            data.ScratchChannel(c)[n] = in != nullptr ? in[n] * g : 0.0f;
        }
    }
}

void BEffectShaper::CopyCoefficients(BSoundObj* from) {
    const BEffectShaper* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    const bool modeChanged = mode != other->mode;
    mode = other->mode;
    previousMode = other->previousMode;
    // A modulated copy keeps the drive its modulation sets, unless the mode changes under it.
    if (modeChanged || modDrive == nullptr) {
        shapeCoef = other->shapeCoef;
        driveCoef = other->driveCoef;
        driveValid = other->driveValid;
    }
    // Runs after the drive is copied, so the amount starts at the new value instead of gliding
    // over from the other mode's scale.
    if (modeChanged)
        Reset();
    neutral = other->neutral;
}

// A shapeCoef of -0.5 to 0.5 gives o from 0 to 8. Above 4 the curve 2q - q * q saturates at 1,
// blended with the plain input up to 5; below 4 a cubic makes quiet samples quieter but keeps 1
// and -1 in place. An input of 0.5 becomes 1 at o = 6, 0.625 at 4.5 and about 0.159 at 0.
float BEffectShaper::ShapeClassic(float x, float o) noexcept {
    if (o >= 5.0f) {
        const float q = std::min(1.0f, std::fabs((o - 4.0f) * x));
        return std::copysign(2.0f * q - q * q, x);
    }
    if (o >= 4.0f) {
        const float h = o - 4.0f;
        const float q = std::min(1.0f, std::fabs(x));
        return std::copysign(2.0f * q - q * q, x) * h + x * (1.0f - h);
    }
    const float h = 0.975f * o + 0.1f;
    return (h * x + x * x * x) / (h + 1.0f);
}

void BEffectShaper::Process(BProcessData& data, bool replace) {
    if (blockSize <= 0)
        return;
    ProcessFrame(data, replace);
}

// At o = 4 ShapeClassic returns its input, so a narrow band around it counts as neutral. With
// modulation the answer is no, since a later step may move the value.
bool BEffectShaper::FrameNeutral() const noexcept {
    const float o = (shapeCoef + 0.5f) * 8.0f;
    return mode != 1 && mode != 2 && modDrive == nullptr && o > 3.999f && o < 4.0001f;
}

void BEffectShaper::FrameControlStep(int step) noexcept {
    // The modulation system's buffers hold one value per step of the longest block.
    step = std::clamp(step, 0, EngineConfig::kMaxBlockFrames / kControlStepFrames - 1);
    // modDrive must be set, as it is read without a check. Each step closes an eighth of the gap
    // to the modulation value.
    modSmoothed += (modDrive[step] - modSmoothed) * 0.125f;
    const float v = std::clamp(modSmoothed, -1.0f, 1.0f);
    shapeCoef = 0.5f * v;
    if (mode == 1 || mode == 2) {
        // Maps -1..1 to the range of the mode: a v of 0 gives 25 in mode 1 and 63.5 in mode 2.
        // Setting driveValid makes the renderers glide to the new drive.
        driveCoef = (v + 1.0f) * 0.5f * (mode == 1 ? 50.0f : 127.0f);
        driveValid = true;
        neutral = v <= -0.9999f;
    } else {
        neutral = std::fabs(v) <= 0.0001f;
    }
}

void BEffectShaper::FrameRender(BProcessData& data, int offset, int frames, bool) noexcept {
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(frames);
    // More channels than the scratch holds are clamped, never indexed.
    const int channels = std::min(EffectChannelsOut(), static_cast<int>(BProcessData::kNumScratchChannels));
    const int lastIn = EffectChannelsIn() - 1;
    if (neutral || (mode != 0 && mode != 1 && mode != 2)) {
        for (int c = 0; c < channels; ++c) {
            // Outputs beyond the last input repeat that input; with no input at all they are
            // filled with silence.
            const float* in = lastIn >= 0 ? srcBuf[std::min(c, lastIn)] : nullptr;
            if (in != nullptr)
                std::memcpy(data.ScratchChannel(c) + offset, in + offset, bytes);
            else
                std::memset(data.ScratchChannel(c) + offset, 0, bytes);
        }
        return;
    }
    if (mode == 1) {
        renderDrums(offset, frames, data);
        return;
    }
    if (mode == 2) {
        renderEnhanced(offset, frames, data);
        return;
    }
    // Stays fixed for the whole call, so modulation changes the curve only between calls.
    const float o = (shapeCoef + 0.5f) * 8.0f;
    for (int c = 0; c < channels; ++c) {
        float* out = data.ScratchChannel(c) + offset;
        const float* in = lastIn >= 0 ? srcBuf[std::min(c, lastIn)] : nullptr;
        if (in == nullptr) {
            std::memset(out, 0, bytes);
            continue;
        }
        in += offset;
        for (int f = 0; f < frames; ++f)
            out[f] = ShapeClassic(in[f], o);
    }
}
