// A group's source machine and effect templates: which class each source mode and effect slot
// gets, and how their parameter sets are written into them.
#include "Engine/BGroup.h"

#include "Engine/BEngine.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Machine/BMachineBase.h"

void BGroup::BuildMachineTemplate() {}

float BGroup::SetParMachine(BParSrcMode& mode, BMachineBase* machine) {
    (void)mode;
    (void)machine;
    return 0.0f;
}

void BGroup::BuildFXTemplate(int slot) {
    // The range test comes first, so a bad slot reads as a missing block and never indexes the
    // array.
    const BParFX* fx = slot >= 0 && slot < kNumFX ? effects.Get(slot) : nullptr;
    if (fx == nullptr)
        return;
    BEffectBase* effect = BEffectFactory::Create(BEffectFactory::Place::group, fx->effectType, fx->filterType,
                                                 fxTemplates[slot], baseChannelCount);
    if (effect == nullptr || engine == nullptr)
        return;
    effect->serial = engine->NextObjectSerial();
    // The id is derived from the same block that chose the class, so a later change of the block's
    // type can be detected by comparing the two.
    effect->classId = GetFXKindCode(slot);
    effect->Initialize(engine->sampleRate);
}

// The result is not a success flag: true means the parameters were written and the effect is a
// surround panner. False covers every other effect as well as a missing block or object.
bool BGroup::ApplyFXTemplate(int slot) {
    BParFX* fx = slot >= 0 && slot < kNumFX ? effects.Get(slot) : nullptr;
    BSoundObj* object = slot >= 0 && slot < kNumFX ? fxTemplates[slot].object : nullptr;
    if (fx == nullptr || object == nullptr)
        return false;
    fx->SetObj(engine, object);
    return fx->effectType == BParFX::typeSurroundPanner;
}
