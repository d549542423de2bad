// BParFX::SetObj for the phaser, flanger, chorus, legacy reverb and delay, and convolution.
#include "BParFXSetObjBodies.h"

#include "Engine/Effect/BEffectChorus.h"
#include "Engine/Effect/BEffectDelay.h"
#include "Engine/Effect/BEffectPhaser.h"

// SetObj has applied the header before this call. The flanger, reverb and convolution types also
// arrive here but take the default branch and get nothing more.
void fxapply::ApplyLegacyEffect(BParFX& fx, BEngine* engine, BEffectBase& effect) {
    // Without an engine this is 120, so GetReal still has a tempo to work with.
    const float tempo = TempoOf(engine);
    switch (fx.effectType) {
    case BParFX::typePhaser:
        // A failed cast leaves the object with its header settings only; the stored values stay in
        // the block.
        if (auto* running = dynamic_cast<BEffectPhaser*>(&effect))
            running->SetPhaser(fx.phaser.depth, fx.phaser.noteValue_speed.GetReal(fx.phaser.speed, tempo),
                               fx.phaser.phase, fx.phaser.feedback);
        break;
    case BParFX::typeChorus:
        if (auto* running = dynamic_cast<BEffectChorus*>(&effect))
            running->SetChorus(fx.chorus.delayTime, fx.chorus.depth,
                               fx.chorus.noteValue_speed.GetReal(fx.chorus.speed, tempo), fx.chorus.phase);
        break;
    case BParFX::typeDelay:
        if (auto* running = dynamic_cast<BEffectDelay*>(&effect))
            running->SetDelay(fx.delay.noteValue_time.GetReal(fx.delay.time, tempo), fx.delay.feedback,
                              fx.delay.damping, fx.delay.panning);
        break;
    default:
        break;
    }
}
