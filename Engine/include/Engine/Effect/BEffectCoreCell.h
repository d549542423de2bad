#pragma once
// BEffectCoreCell: the "Core DSP" effect (effect type 32), an empty processing cell. Its
// parameter block gives it only the common settings (output and dry level, bypass, output
// partition). Per 32-frame step it prepares input and output pointers for a processing program
// this build does not contain: channels 0 and 1 come out silent, further channels pass through
// at the out level. Pool-allocated, owned by a BSoundObjContainer; Process is [audio].

#include "Engine/Effect/BEffectBase.h"
#include "Engine/Voice/BProcessData.h"

class BEffectCoreCell : public BEffectBase {
public:
    static constexpr int kStepFrames = 32;
    static constexpr int kMaxCellChannels = 16;

    BEffectCoreCell() noexcept = default;

    // [control] Rate into the header, Reset, then into the cell rate.
    void Initialize(float rate) override;
    void UpdateSampleRate(float rate) override;
    void Reset() override;
    void Process(BProcessData& data, bool replace) override;

    float CellSampleRate() const noexcept { return m_cellRate; }

private:
    float m_cellRate = 44100.0f;
    const float* m_in[kMaxCellChannels] = {};
    float* m_out[kMaxCellChannels] = {};
    // Output of channel 1 when the input has a single channel.
    float m_spare[kStepFrames] = {};
};
