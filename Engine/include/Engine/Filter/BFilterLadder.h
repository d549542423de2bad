#pragma once
// BFilterLadder: the group and bus ladder filter ("Ladder LP1" .. "Ladder Notch") over the core
// OV::TESSORAFX::FilterLadder, with its input gain (core parameter 0) and high-quality switch
// (core parameter 3). Pool-allocated like every filter; setters between blocks, Process on the
// thread that renders its voice or bus (threads as BFilterBase_IDSPCore). The display
// conversions are stateless and callable from any thread.

#include "Engine/Filter/BFilterTemplateIDSPCore.h"
#include "Engine/Filter/IDSPCore/FilterLadder.h"

class BFilterLadder : public BFilterTemplateIDSPCore<OV::TESSORAFX::FilterLadder> {
public:
    // Filter sub-types 22 ("Ladder LP1") .. 33 ("Ladder Notch") are core types 0..11.
    static constexpr unsigned kFirstSubType = 22, kLastSubType = 33;

    BFilterLadder() noexcept = default;
    ~BFilterLadder() override = default;

    // [control] A sub-type outside 22..33 selects core type 0.
    bool setTypeFromTessoraEnum(unsigned type) override;
    // [control] Normalised input gain, 0..12 dB.
    void setInputGain(float u) { setParameter(OV::TESSORAFX::FilterLadder::kInputGain, u); }
    // [control] Takes effect at the core's next block.
    void setHiQMode(bool on) { setParameter(OV::TESSORAFX::FilterLadder::kHighQuality, on ? 1.0f : 0.0f); }

    // Input gain 0..12 dB through the core's parameter 0.
    static void NatToDisplay_InputGain(float x, char* text);
    static float DisplayToNat_InputGain(char* text);
};
