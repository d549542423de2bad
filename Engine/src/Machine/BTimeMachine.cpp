/*
 * Plays a sample in overlapping grains, so that its speed can differ from its pitch. The fill
 * entries go through Render into the shared grain renderer, and AdvanceTimeGrain picks a size
 * modulation and sets up the next grain together with the fade from the old one. Grain lengths are
 * held in frames and derive from a preferred length in milliseconds, which modulation shifts on a
 * logarithmic scale.
 */
#include "Engine/Machine/BTimeMachine.h"

#include "BMarkerView.h"

#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

using namespace ParConv;

namespace {

// Lower limit of both length calculations. It also keeps the division by the grain length away
// from zero.
constexpr std::int32_t kMinGrain = 16;

int clampToInt(std::int64_t v) noexcept
{
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

} // namespace

float BTimeMachine::NatToUnity_GrainSize(float x) { return expToUnity(x, 0.83290911f, 3.7920637f); }
float BTimeMachine::UnityToNat_GrainSize(float u) { return expFromUnity(u, 0.83290911f, 3.7920637f); }

void BTimeMachine::NatToDisplay_GrainSize(float x, char* text)
{
    if (x >= 1000.0f)
        print(text, "%5.1fk", static_cast<double>(x) / 1000.0);
    else if (x >= 1.0f)
        print(text, "%5.1f", x);
    else
        print(text, "%5.2f", x);
}

// Cuts the suffix off in the caller's own buffer, so the text must be writable and is changed
// afterwards. "1.5k" gives 1500.
float BTimeMachine::DisplayToNat_GrainSize(char* text)
{
    const std::size_t n = std::strlen(text);
    if (n > 0 && (text[n - 1] == 'k' || text[n - 1] == 'K')) {
        text[n - 1] = '\0';
        return static_cast<float>(cleanNumber(text) * 1000.0);
    }
    return static_cast<float>(cleanNumber(text));
}

// Sets the scale that maps 0 to 0.3 ms and 1 to 100 ms, with 0.5 at about 5.5 ms. The limits must
// match those in SetPreferredGrainLengthMS.
void BTimeMachine::InitializeModulation() noexcept
{
    // Both from floats, as the modulation range has always been stored.
    logGrainSizeLow = static_cast<double>(static_cast<float>(std::log(0.3)));
    logGrainSizeRange = static_cast<double>(static_cast<float>(std::log(100.0 / 0.3)));
}

BTimeMachine::BTimeMachine() noexcept
{
    sourceMode = 3;
    // Until the application shell does it at start-up, the first time machine made does
    // (templates are made on the control thread; voice copies run no constructor).
    static const bool initialized = (InitializeModulation(), true);
    (void)initialized;
}

// Rounds to whole frames: 10 ms at 44100 Hz give 441, while 0.3 ms give 13 and are raised to 16.
// It reads sampleRate, so that has to be set first. The stored modulation goes back to 0 together
// with its length, as GrainLengthFor reuses the two as a pair.
void BTimeMachine::SetPreferredGrainLengthMS(float ms) noexcept
{
    const float held = std::isnan(ms) ? 0.3f : std::clamp(ms, 0.3f, 100.0f);
    const double samples = std::trunc(static_cast<double>(sampleRate) * held / 1000.0 + 0.5);
    preferredGrainLength = std::max(kMinGrain, static_cast<std::int32_t>(std::min(samples, 1e9)));
    lastGrainSizeModulation = 0.0f;
    modulatedGrainLength = preferredGrainLength;
}

void BTimeMachine::CopyCoefficients(BSoundObj* from)
{
    auto* source = dynamic_cast<BTimeMachine*>(from);
    if (source == nullptr)
        return;
    SetSpeed(source->speed);
    smoothing = source->smoothing;
    // Compared before the new length is assigned below. If it is unchanged, the modulated length
    // in use stays valid.
    if (source->preferredGrainLength != preferredGrainLength) {
        lastGrainSizeModulation = 0.0f;
        modulatedGrainLength = source->preferredGrainLength;
    }
    preferredGrainLength = source->preferredGrainLength;
    hiQuality = source->hiQuality;
}

int BTimeMachine::GrainLengthFor(float m) noexcept
{
    if (std::isnan(m))
        m = 0.0f;
    // Small changes reuse the last length, which saves the logarithm and the exponential.
    if (std::fabs(m - lastGrainSizeModulation) < 0.001f)
        return modulatedGrainLength;
    if (!(logGrainSizeRange > 0.0) || !(sampleRate > 0.0f))
        return modulatedGrainLength;
    const double preferredMs = static_cast<double>(preferredGrainLength) / sampleRate * 1000.0;
    // Modulation adds on the logarithmic scale, so it acts as a factor. For 441 frames at 44100
    // Hz, m = 0.2 turns 10 ms into about 32 ms, or 1409 frames.
    double x = m + (std::log(preferredMs) - logGrainSizeLow) / logGrainSizeRange;
    x = std::clamp(x, 0.0, 1.0);
    const auto ms = static_cast<float>(std::exp(x * logGrainSizeRange + logGrainSizeLow));
    const double samples = std::trunc(static_cast<double>(ms) / 1000.0 * sampleRate);
    lastGrainSizeModulation = m;
    modulatedGrainLength = std::max(kMinGrain, static_cast<std::int32_t>(std::min(samples, 1e9)));
    return modulatedGrainLength;
}

// Returns false when no further grain starts before the end; the fade values then keep their
// former contents.
bool BTimeMachine::AdvanceToNextGrain(float grainSizeModulation) noexcept
{
    const int L = GrainLengthFor(grainSizeModulation);
    // The old grain's position has to be saved before it is overwritten below, because the fade
    // still reads from it.
    tailPos[0] = grainPos[0];
    tailFrac[0] = grainFrac[0];
    WrapAtLoopEnd();
    const BMarkerView markers(grainInfo);
    const int count = markers.count;

    if (hiQuality) {
        if (targetPos >= endPos)
            return false;
        const int i = grainIndex;
        const std::int64_t s0 = markers.Position(i);
        const std::int64_t s1 = markers.Position(i + 1);
        const std::int64_t segment = s0 > endPos ? s1 - s0 : std::min<std::int64_t>(s1, endPos) - s0;
        const double v = markers.Value(i);
        const double E = EffectiveSpeed();
        // Shifts the search for a marker by a share of the segment. Speed 1 gives 0, speed 2 gives
        // -0.5 and looks back, speed 0.5 gives 1.5 and looks ahead; below 0.25 the factor stays at
        // 8.
        const double F = E >= 1.0 ? 0.5 - 0.5 * E : E >= 0.25 ? 0.5 / (E * E) - 0.5 : 8.0;
        const std::int32_t J = std::max(0, FrameOf(v * F * static_cast<double>(segment) + targetPos));
        bool stay = false;
        std::int64_t S = J;
        // A search point past the end would pick a marker that cannot play, so the current index
        // stays and the length is measured from the target.
        if (J > endPos) {
            stay = true;
            S = FrameOf(targetPos);
        } else {
            grainIndex = markers.GrainIndex(*this, J, grainIndex, true);
        }
        const std::int32_t start = std::min(markers.Position(grainIndex), endPos);
        grainPos[0] = start;
        if (grainIndex >= count - 1 || markers.Position(grainIndex) > endPos)
            return false;
        int q = stay ? std::min(grainIndex + 1, count - 1)
                     : markers.GrainIndex(*this, clampToInt(S + L), grainIndex, true);
        // The grain must end at a later marker than the one it starts at.
        if (q <= grainIndex)
            q = grainIndex + 1;
        const float length = static_cast<float>(std::int64_t{std::min(markers.Position(q), endPos)} - start);
        grainLength[0] = length;
        fadeLength[0] = length;
    } else {
        // Rounds down to a whole multiple of the grain length: target 1000 with length 441 starts
        // at 882.
        const double cell = std::trunc(targetPos / L) * L;
        grainPos[0] = FrameOf(cell);
        if (grainPos[0] >= endPos)
            return false;
        grainLength[0] = static_cast<float>(L);
        fadeLength[0] = static_cast<float>(L);
    }

    const std::int64_t N = markers.length;
    // Neither the new grain nor the fading tail may read past the sample. With 10000 frames, a
    // grain of 441 at 9800 is cut to 200.
    if (grainPos[0] + static_cast<double>(grainLength[0]) > N)
        grainLength[0] = static_cast<float>(N - grainPos[0]);
    if (tailPos[0] + static_cast<double>(fadeLength[0]) > N)
        fadeLength[0] = static_cast<float>(N - tailPos[0]);
    // Has to follow the cuts above, which can leave 0 or less. The minimum of 1 keeps the step
    // below finite.
    fadeLength[0] = std::max(1.0f, fadeLength[0] * smoothing);
    fadePhase[0] = 0.0f;
    fadeStep[0] = 1.0f / fadeLength[0];
    return true;
}

bool BTimeMachine::AdvanceTimeGrain(int framesDone) noexcept
{
    // One modulation value covers 32 frames, so frame 100 uses value 3; later frames hold the last
    // one. Without data the value set before stays in force.
    if (grainSizeModulationData != nullptr)
        m_grainSizeModulation = grainSizeModulationData[std::clamp(framesDone / 32, 0, kModulationValues - 1)];
    return AdvanceToNextGrain(m_grainSizeModulation);
}

void BTimeMachine::Render(BProcessData& data, BVoice& voice, float** out, int& frames, FillKind kind, float ratio,
                          const float* ratioData) noexcept
{
    // Clears what an earlier block left behind, so a block without modulation data uses the
    // preferred length.
    m_grainSizeModulation = 0.0f;
    const TimeGrainStyle style{true, true, fullSmoothing};
    RenderTimeGrains(data, voice, out, frames, kind, ratio, ratioData, style);
}

void BTimeMachine::FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& frames)
{
    Render(data, voice, out, frames, FillKind::Fast, 1.0f, nullptr);
}

void BTimeMachine::FillBufferResampled_fwd(BProcessData& data, BVoice& voice, float** out, float ratio, int& frames)
{
    Render(data, voice, out, frames, FillKind::Resampled, ratio, nullptr);
}

void BTimeMachine::FillBufferResampledMod_fwd(BProcessData& data, BVoice& voice, float** out, float* ratioData,
                                              float ratio, int& frames)
{
    Render(data, voice, out, frames, FillKind::Modulated, ratio, ratioData);
}
