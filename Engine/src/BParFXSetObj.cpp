// BParFX::SetObj: the one place where the stored values of an effect slot become the settings of
// its processing object. Runs on the thread of the template builder that calls it.
#include "Engine/BParFX.h"

#include "BParFXSetObjBodies.h"

#include "Engine/BEngine.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectSends.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <iterator>

namespace {

enum class Header { none, shortHeader, longHeader, bypassOnly };

Header headerOf(std::int32_t type) noexcept {
    if (type < BParFX::typeCompressor || type > BParFX::typeLast || type == 35 || type == 36)
        return Header::none;
    if (type == BParFX::typeSendLevels)
        return Header::bypassOnly;
    return type >= BParFX::typeSwirlo ? Header::longHeader : Header::shortHeader;
}

// The suspension waits for a job of the audio thread. Reached from that thread, or from inside a
// synchronised job (which runs while nothing renders), it would stop every voice of the engine
// and mute the job manager from the side that must never wait; the layout change is safe there
// without it, as the audio side cannot be using the object at that moment.
bool maySuspend(const BEngine* engine) noexcept {
    if (engine == nullptr || SyncedThreadingJobManager::SyncedThreadingJob::IsRunningOnThisThread())
        return false;
    const SyncedThreadingJobManager* jobs = engine->GetJobManager();
    return jobs != nullptr && !jobs->IsProcessThread();
}

void applySurroundPanner(BEngine* engine, const BParFX& fx, BEffectSurroundPanner& panner) {
    const BParFXSurroundPanner& p = fx.surroundPanner;
    // The delay lines hang on the speaker and source counts and the delay and Doppler switches.
    const bool relayout = panner.Speakers().numSpeakers != p.speakers.numSpeakers ||
                          panner.Sources().numSpeakers != p.numSrc ||
                          panner.UsesSpeakerDelays() != p.useSpeakerDelays ||
                          panner.UsesDopplerEffect() != p.useDopplerEffect;
    const bool suspended = relayout && maySuspend(engine);
    if (suspended)
        engine->SuspendEngine(false);
    fxapply::ShortHeader(panner, fx);
    panner.SetSpeakerSetup(p.speakerSetup);
    BSurroundField sourceField;
    std::copy(std::begin(p.sources), std::end(p.sources), sourceField.speakers);
    sourceField.numSpeakers = p.numSrc;
    panner.SetSurroundPanner(p.speakers, sourceField, p.sp_size, p.sp_divergence, p.lfeXOverFreq, p.sp_lfe_volume,
                             p.useSpeakerDelays, p.useAirAbsorption, p.useDopplerEffect, p.amountAir, p.amountDelay,
                             p.amountDoppler, static_cast<BEffectSurroundPanner::eVolumeAlgorithm>(p.volumeAlgorithm),
                             static_cast<BEffectSurroundPanner::eMouseMode>(p.mouseMode), p.sp_offset_x,
                             p.sp_offset_y, p.sp_offset_distance, p.sp_offset_azimuth, false);
    if (suspended && engine->ResumeEngine())
        engine->GetJobManager()->ProcessIsMuted(false);
}

// Only the targets: the bus chain and the voices ramp the current levels towards them on the
// audio side, and a write there from here would race that ramp and click. A level that must jump
// goes through AnticipateVolumeSmoothing, which the builders call for new objects and for
// blocks marked noRamp.
void applySendLevels(const BParFXSendLevels& s, BEffectSends& sends) noexcept {
    static_assert(BEffectSends::kNumSends + BEffectSends::kNumSideChains == BParFXSendLevels::kNumLevels);
    for (int i = 0; i < BEffectSends::kNumSends; ++i)
        sends.targetLevel[i] = s.levels[i];
    sends.coefficientsChanged = true;
    for (int i = 0; i < BEffectSends::kNumSideChains; ++i)
        sends.sideChainTarget[i] = s.levels[BParFXSendLevels::kNumSends + i];
}

} // namespace

void fxapply::ShortHeader(BEffectBase& effect, const BParFX& fx) {
    effect.SetOutLevel(fx.outputLevel);
    effect.bypass = fx.bypass;
}

void fxapply::LongHeader(BEffectBase& effect, const BParFX& fx) {
    effect.SetOutLevel(fx.outputLevel);
    effect.dryLevel = fx.dryOutputLevel;
    effect.bypass = fx.bypass;
    effect.outputDestination = fx.sendFXOutPartition;
}

float fxapply::TempoOf(const BEngine* engine) noexcept { return engine != nullptr ? engine->IO_GetMasterTempo() : 120.0f; }

void BParFX::SetObj(BEngine* engine, BSoundObj* object) {
    auto* effect = dynamic_cast<BEffectBase*>(object);
    if (effect == nullptr)
        return;
    const Header header = headerOf(effectType);
    if (header == Header::none)
        return;

    if (effectType == typeSurroundPanner) {
        // The header runs inside the suspension bracket; without the panner class only the header.
        if (auto* panner = dynamic_cast<BEffectSurroundPanner*>(effect))
            applySurroundPanner(engine, *this, *panner);
        else
            fxapply::ShortHeader(*effect, *this);
        return;
    }
    if (effectType == typeFilter) {
        fxapply::ApplyFilter(*this, engine, *effect);
        return;
    }

    switch (header) {
    case Header::shortHeader:
        fxapply::ShortHeader(*effect, *this);
        break;
    case Header::longHeader:
        fxapply::LongHeader(*effect, *this);
        break;
    case Header::bypassOnly:
        effect->bypass = bypass;
        break;
    case Header::none:
        break;
    }

    switch (effectType) {
    // The classes of these effects keep their coefficients behind the changed flag; until a type
    // has its class the flag is all its object can take.
    case typeLimiter:
    case typeInverter:
    case typeSaturation:
    case typeLoFi:
    case typeStereoModeller:
    case typeDistortion:
    case typeShrevik:
        effect->coefficientsChanged = true;
        break;
    case typeSendLevels:
        if (auto* sends = dynamic_cast<BEffectSends*>(effect))
            applySendLevels(sendLevels, *sends);
        break;
    case typeTape:
    case typeTransient:
    case typeFBComp:
    case typeConsoleEQ:
    case typeBusComp:
    case typeSwirlo:
    case typeShimra:
    case typeEnsora:
    case typeHilbertLimiter:
    case typeBoostane:
    case typeGlarvenReverb:
    case typePlateReverb:
    case typeMirrinDelay:
        fxapply::ApplyCoreEffect(*this, engine, *effect);
        break;
    case typePhaser:
    case typeFlanger:
    case typeChorus:
    case typeReverb:
    case typeDelay:
    case typeConvolution:
        fxapply::ApplyLegacyEffect(*this, engine, *effect);
        break;
    default:
        break;
    }
}
