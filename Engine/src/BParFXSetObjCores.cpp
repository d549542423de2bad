// BParFX::SetObj for the effects on DSP cores: stored values to numbered unity parameters.
#include "BParFXSetObjBodies.h"

#include "Engine/BEngine.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/Effect/BEffectShimra.h"
#include "Engine/Effect/BEffectSwirlo.h"

#include <iterator>

namespace {

// The core takes the time on the scale of its tag's unity value: milliseconds over half its
// longest time, at most 1.
void applyMirrinDelay(const BParFXMirrinDelay& m, float tempo, BEffectMirrinDelay& running) noexcept {
    // The note value and the tempo are resolved first, so the conversion to unity works on the
    // resulting time and not on the stored number.
    running.SetCoreParameter(BEffectMirrinDelay::kTime,
                             BEffectMirrinDelay::NatToUnity_Time(m.noteValue_time.GetReal(m.mrd_time, tempo)));
    // The order here is the order of the core's parameter numbers: entry 0 goes to kFeedback,
    // entry 3, mrd_saturation, to kFeedback + 3. Swapping two entries compiles but feeds the wrong
    // parameters.
    const float values[] = {m.mrd_feedback, m.mrd_locut,   m.mrd_hicut,     m.mrd_saturation, m.mrd_tapeage,
                            m.mrd_tapeflutter, m.mrd_quality, m.mrd_depth,  m.mrd_rate,       m.mrd_bbdtype,
                            m.mrd_diffamount,  m.mrd_diffsize, m.mrd_diffmovement};
    // One less than the core's count because kTime is set on its own above.
    static_assert(std::size(values) == BEffectMirrinDelay::kNumCoreParameters - 1);
    for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
        running.SetCoreParameter(BEffectMirrinDelay::kFeedback + i, values[i]);
}

} // namespace

// SetObj has already written the header settings, so an object whose class doesn't match its type
// keeps just those. Types without a case here, such as typeTape, end in the default branch in the
// same way.
void fxapply::ApplyCoreEffect(BParFX& fx, BEngine* engine, BEffectBase& effect) {
    switch (fx.effectType) {
    case BParFX::typeSwirlo:
        if (auto* running = dynamic_cast<BEffectSwirlo*>(&effect))
            running->setSyncableLFORate(engine, fx.swirlo.swirlo_rate, fx.swirlo.noteValue_rate.GetNoteValue());
        break;
    case BParFX::typeShimra:
        if (auto* running = dynamic_cast<BEffectShimra*>(&effect))
            running->setSyncableLFORate(engine, fx.shimra.shimra_rate, fx.shimra.noteValue_rate.GetNoteValue());
        break;
    case BParFX::typeMirrinDelay:
        if (auto* running = dynamic_cast<BEffectMirrinDelay*>(&effect))
            applyMirrinDelay(fx.mirrinDelay, TempoOf(engine), *running);
        break;
    default:
        break;
    }
}
