/*
 * Returns a source-mode block to its defaults: tagged settings come from BParProperties, while
 * switches and selections are fixed here.
 */
#include "Engine/Parameters/BParSrcMode.h"

#include "Engine/Parameters/BParProperties.h"

void BParSrcMode::ResetParameters() noexcept {
    auto def = [](int tag) { return BParProperties::GetDefaultValue(tag); };
    version = kVersion;
    mode = modeSampler;
    setting1 = machineLoad = setting3 = -1.0f;
    smooth = def(parSrcSmooth);
    speed = def(parSrcSpeed);
    speedNote.ResetParameters();
    // Set after the nested reset, which could otherwise replace the 1.0.
    speedNote.value = 1.0f;
    hiQuality = true;
    dcFilter = false;
    formantShift = def(parSrcFormant);
    form = def(parSrcForm);
    position = def(parSrcPosition);
    phase = def(parSrcPhase);
    phaseRandom = def(parSrcPhaseRandom);
    wavetableSel1 = 0;
    wavetableSel2 = 2;
    wavetableFlag = false;
    inharmonic = def(parSrcInharmonic);
    grainLength = def(parSrcGrainLength);
    legato = false;
    zoneLockedSpeed = false;
    sliceAttack = def(parSrcSliceAttack);
    sliceRelease = def(parSrcSliceRelease);
    sliceAutoPlay = true;
    transientCopy = false;
    // The cast drops any fraction, so a default of 12.9 would become 12.
    transientSize = static_cast<std::int32_t>(def(parSrcTransientSize));
    analysisGrainSize = 0;
    sp1200Filter = 1;
    flag537 = false;
    flag538 = true;
    envelopeOrder = def(parSrcEnvelopeOrder);
    envelopeFactor = def(parSrcEnvelopeFactor);
}
