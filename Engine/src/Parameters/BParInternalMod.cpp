/*
 * Resets an internal modulator, works out the names it should show and tells which target ids suit
 * its kind. GetSubKind and ModTargetsFits read the flat selectors and not the source structs, so
 * ResetParameters copies the selectors over once those structs have been reset. GetDefaultName
 * uses up the flags it reads: a second call gives the stored names, so the caller must keep the
 * first result.
 */
#include "Engine/Parameters/BParInternalMod.h"

#include <cctype>

#include "Engine/Parameters/BParSoundObj.h"

namespace {

// A first- or second-level text as generated names carry it: without dots, in upper case.
std::string NamePart(const char* text) {
    // A null text gives an empty part, which GetDefaultName then leaves out together with its
    // underscore.
    std::string part;
    for (const char* c = text; c != nullptr && *c != '\0'; ++c)
        if (*c != '.')
            part += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return part;
}

} // namespace

void BParInternalMod::ResetParameters() noexcept {
    routersOpen = false;
    SetName("<none>");
    targetList.ResetParameters();
    bypass = false;
    simulateT2DFDVolModulation = false;
    legacyVolumeEnvBehaviour = false;
    classId = -1;
    lfo.ResetParameters();
    env.ResetParameters();
    arp.ResetParameters();
    envF.ResetParameters();
    glide.ResetParameters();
    // The flat selectors follow their source structs.
    lfoWaveform = lfo.waveform;
    lfoFrequency = lfo.frequency;
    lfoPulseWidth = lfo.pulseWidth;
    lfoStartPhase = lfo.startPhase;
    lfoFreqNote = lfo.noteFrequency;
    lfoLegacyStart = false;
    envType = env.envType;
    stepKind = arp.type;
    stepFrequency = arp.frequency;
    stepFreqNote = arp.noteFrequency;
    glideKind = glide.type;
    xrefModIdx = -1;
    stepVersion = kStepVersion;
    retrigger = true;
    nameIsGenerated = true;
    version = kStructVersion;
}

BParInternalMod::DefaultNames BParInternalMod::GetDefaultName(TargetDescriptionFn describe) {
    DefaultNames out;
    // Level texts such as "Lfo" and "Sine." would give LFO_SINE.
    if (nameIsGenerated) {
        const std::int32_t id = BParSoundObj::MakeId(BParSoundObj::kClassInternalMod, kind, GetSubKind());
        out.name = NamePart(BParSoundObj::GetLevel1Description(id, true));
        const std::string sub = NamePart(BParSoundObj::GetLevel2Description(id, true));
        if (!sub.empty())
            out.name += "_" + sub;
    } else {
        out.name = name;
    }
    nameIsGenerated = false;

    // Target names build on out.name, so it has to be settled before this loop.
    const int n = targetList.GetCount();
    for (int i = 0; i < BParModTargetList::kNumTargets; ++i) {
        // The mask has 16 bits, so kNumTargets must not exceed 16.
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << i);
        if (i < n && (targetList.autoNameMask & bit) != 0) {
            out.targets[i] = out.name;
            const char* description = describe != nullptr ? describe(targetList.targets[i].targetId) : nullptr;
            if (description != nullptr)
                out.targets[i] += "_" + BParModTargetList::NameOfDescription(description);
        } else {
            out.targets[i] = targetList.GetTargetName(i);
        }
        // Used slots lose their bit and free ones gain it. With two targets, bits 0 and 1 end up
        // clear and the rest set, so a target added later gets a generated name.
        if (i < n)
            targetList.autoNameMask = static_cast<std::uint16_t>(targetList.autoNameMask & ~bit);
        else
            targetList.autoNameMask = static_cast<std::uint16_t>(targetList.autoNameMask | bit);
    }
    return out;
}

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

// Ids not listed fit no modulator: 178, between the envelope ranges, falls through to false.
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
