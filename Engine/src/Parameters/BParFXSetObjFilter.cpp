// BParFX::SetObj for effect type 8: filters and equalisers, dispatched on the filter subtype.
// Each family takes the short header; subtypes no family serves take nothing at all.
#include "Parameters/BParFXSetObjBodies.h"

#include "Engine/Filter/BEQ.h"
#include "Engine/Filter/BFilterBase_IDSPCore.h"
#include "Engine/Filter/BFilterBase_MF.h"
#include "Engine/Filter/BFilterLadder.h"
#include "Engine/Filter/BFilterSimpleLPHP.h"
#include "Engine/Filter/BFilterVersatile.h"

namespace {

bool in(std::int32_t v, std::int32_t lo, std::int32_t hi) noexcept { return v >= lo && v <= hi; }

void applyCoreFilter(std::int32_t subtype, const BParFXFilter& f, BFilterBase_IDSPCore& filter) {
    // The formant filters' first two controls are talk and sharpness.
    const bool formant = in(subtype, 66, 67);
    filter.setFilter(formant ? f.talk : f.cutoff, formant ? f.sharp : f.resonance);
    if (in(subtype, 22, 33)) {
        if (auto* ladder = dynamic_cast<BFilterLadder*>(&filter)) {
            ladder->setInputGain(f.filter_ingain);
            ladder->setHiQMode(f.ladder);
        }
    } else if (in(subtype, 57, 59)) {
        filter.setParameter(2, f.multi_svf_bw);
    } else if (in(subtype, 62, 63)) {
        filter.setParameter(0, f.filter_ingain);
    } else if (formant) {
        filter.setParameter(1, f.frm_size);
    }
}

template <class EQ>
bool applyBands(const BParFXFilter& f, BEffectBase& effect) {
    auto* eq = dynamic_cast<EQ*>(&effect);
    if (eq == nullptr)
        return false;
    const float bands[3][3] = {{f.freq1, f.bw1, f.gain1}, {f.freq2, f.bw2, f.gain2}, {f.freq3, f.bw3, f.gain3}};
    for (int b = 0; b < EQ::kNumBands; ++b)
        eq->SetBand(b, bands[b][0], bands[b][1], bands[b][2]);
    return true;
}

} // namespace

void fxapply::ApplyFilter(BParFX& fx, BEngine* engine, BEffectBase& effect) {
    const std::int32_t subtype = fx.filterType;
    const BParFXFilter& f = fx.filter;

    if (in(subtype, 21, 79)) {
        ShortHeader(effect, fx);
        if (auto* filter = dynamic_cast<BFilterBase_IDSPCore*>(&effect))
            applyCoreFilter(subtype, f, *filter);
    } else if (in(subtype, 2, 4) || in(subtype, 6, 17)) {
        ShortHeader(effect, fx);
        if (auto* filter = dynamic_cast<BFilterBase_MF*>(&effect)) {
            filter->SetCutoffUnity(f.cutoff);
            filter->SetQUnity(f.resonance);
            filter->SetFilterInt(filter->GetCurCutoffUnity(), filter->GetCurQUnity());
        }
    } else if (subtype == 19) {
        ShortHeader(effect, fx);
        if (auto* versatile = dynamic_cast<BFilterVersatile*>(&effect))
            versatile->ApplyBlock(f);
    } else if (subtype == 82) {
        ShortHeader(effect, fx);
        if (auto* pair = dynamic_cast<BFilterSimpleLPHP*>(&effect)) {
            pair->GetLowPass().setParameter(1, f.cutoffLP);
            pair->GetHighPass().setParameter(0, f.cutoffHP);
        }
    } else if (in(subtype, 86, 88)) {
        ShortHeader(effect, fx);
        applyBands<BEQ1Band>(f, effect) || applyBands<BEQ2Band>(f, effect) || applyBands<BEQ3Band>(f, effect);
    } else if (subtype == BParFX::kConsoleEQSubtype) {
        // Older sets store the console equaliser as a filter subtype: the set becomes the effect
        // of its own for good, its filter values back to their defaults, and applies as that.
        fx.effectType = BParFX::typeConsoleEQ;
        fx.filterType = 0;
        fx.filter.ResetParameters();
        fx.SetObj(engine, &effect);
    }
}
