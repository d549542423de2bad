#include "Engine/Effect/BEffectShaper.h"

#include "Effect/BEffectSettingsCopy.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void BEffectShaper::Reset() {
    BEffectPassThrough::Reset();
    BEffectBase::Reset();
}

void BEffectShaper::CopyCoefficients(BSoundObj* from) {
    const BEffectShaper* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    mode = other->mode;
    previousMode = other->previousMode;
    shapeCoef = other->shapeCoef;
    driveCoef = other->driveCoef;
    driveValid = other->driveValid;
    neutral = other->neutral;
}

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
    const int frames = std::clamp(blockSize, 0, EngineConfig::kMaxBlockFrames);
    if (frames <= 0)
        return;
    if (mode != 0) {
        BEffectPassThrough::Process(data, replace);
        return;
    }
    const float o = (shapeCoef + 0.5f) * 8.0f;
    if (o > 3.999f && o < 4.0001f) {
        SmoothVolumeAndOut(data, frames, replace, true);
        return;
    }
    // More channels than the scratch holds are clamped, never indexed.
    const int channels = std::min<int>(numChannelsOut, BProcessData::kNumScratchChannels);
    const int lastIn = std::min<int>(numChannelsIn, kMaxChannels) - 1;
    for (int c = 0; c < channels; ++c) {
        float* out = data.ScratchChannel(c);
        const float* in = lastIn >= 0 ? srcBuf[std::min(c, lastIn)] : nullptr;
        if (in == nullptr) {
            std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(frames));
            continue;
        }
        if (neutral) {
            std::memcpy(out, in, sizeof(float) * static_cast<std::size_t>(frames));
            continue;
        }
        for (int f = 0; f < frames; ++f)
            out[f] = ShapeClassic(in[f], o);
    }
    SmoothVolumeAndOut(data, frames, replace, false);
}
