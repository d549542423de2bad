#pragma once
// BFilterMultiSV: the parallel/serial state-variable filter over the core
// OV::TESSORAFX::FilterMultiSV, driven by the filter-core wrapper (cutoff and resonance as the
// generic controls; the bandwidth, core parameter 2, through setParameter and its own modulation
// buffer). Sub-types "SV Par. LP/HP" 57, "SV Par. BP/BP" 58, "SV Ser. LP/HP" 59; any other number
// selects the core's type 0. Pool-allocated, owned by a voice, bus or slot; setters between
// blocks, Process on the thread that renders the owner. The display conversions are stateless,
// callable from any thread.

#include "Engine/Filter/BFilterTemplateIDSPCore.h"
#include "Engine/Filter/IDSPCore/FilterMultiSV.h"

class BFilterMultiSV : public BFilterTemplateIDSPCore<OV::TESSORAFX::FilterMultiSV> {
public:
    static constexpr unsigned kFirstSubType = 57;
    static constexpr unsigned kLastSubType = 59;
    static constexpr unsigned kBandwidthIndex = OV::TESSORAFX::FilterMultiSV::kBandwidth;

    BFilterMultiSV() noexcept = default;

    // [control] Records the kind and selects the core's type; true.
    bool setTypeFromTessoraEnum(unsigned type) override;
    // [audio] Attaches (or with null detaches) the block's bandwidth modulation buffer.
    void setModDataBandwidth(float* data, bool constant) { attachModulation(kBandwidthIndex, data, constant); }

    // Bandwidth in octaves through the core's parameter 2 (semitones).
    static void NatToDisplay_BW(float x, char* text);
    static float DisplayToNat_BW(char* text);
};
