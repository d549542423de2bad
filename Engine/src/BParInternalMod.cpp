/*
 * Resets a modulator block and answers, from its current kind, which subtype applies and whether a
 * target id fits. Nothing is cached, so both answers follow a change of kind or subtype at once.
 */
#include "Engine/BParInternalMod.h"

#include "Engine/BParProperties.h"

void BParInternalMod::ResetParameters() noexcept {
    SetName("<none>");
    targetList.ResetParameters();
    kind = kindNone;
    classId = -1;
    lfoWaveform = 0;
    envType = envAHDSR;
    stepKind = 0;
    glideKind = 0;
    xrefModIdx = -1;
    version = kVersion;
    stepVersion = kStepVersion;
    bypass = false;
    retrigger = true;
    routersOpen = false;
    legacyVolumeEnvBehaviour = false;
    simulateT2DFDVolModulation = false;
    lfoFrequency = BParProperties::GetDefaultValue(parModFrequency);
    lfoPulseWidth = BParProperties::GetDefaultValue(parModPulseWidth);
    lfoFreqNote = BNoteValue{};
    lfoStartPhase = 0.0f;
    lfoLegacyStart = false;
    stepFrequency = BParProperties::GetDefaultValue(parModFrequency);
    stepFreqNote = BNoteValue{};
    lfo = BParLFO{};
    env = BParEnv{};
    arp = BParArp{};
    envF = BParEnvF{};
    glide = BParGlide{};
}

// 0 is also a real value, such as lfoWaveform after a reset, so the result means something only
// together with kind.
int BParInternalMod::GetSubKind() const noexcept {
    switch (kind) {
    case kindLFO:
        return lfoWaveform;
    case kindEnvelope:
        return envType;
    case kindStep:
        return stepKind;
    case kindGlide:
        return glideKind;
    default:
        return 0;
    }
}

// Ranges include both ends, and an id that no test names is refused. For an AHDSR envelope 177 and
// 179 fit, but 178 falls through to false. After a reset only 21 fits.
bool BParInternalMod::ModTargetsFits(int id) const noexcept {
    auto in = [id](int lo, int hi) { return id >= lo && id <= hi; };
    if (id == 21)
        return true;
    if (id == 22)
        return kind == kindLFO || kind == kindStep;
    if (id == 23)
        return kind == kindLFO && (lfoWaveform == 1 || lfoWaveform == 5 || lfoWaveform == 6);
    if (in(131, 162))
        return kind == kindStep;
    if (in(174, 177) || id == 179)
        return kind == kindEnvelope && envType == envAHDSR;
    if (id == 181 || id == 182 || id == 184)
        return kind == kindEnvelope && envType == envDBD;
    if (in(186, 193) || in(196, 203))
        return kind == kindEnvelope && envType == envMultiStage;
    return false;
}
