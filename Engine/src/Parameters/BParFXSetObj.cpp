// BParFX::SetObj: the one place where the stored values of an effect slot become the settings of
// its processing object. Runs on the thread of the template builder that calls it.
#include "Engine/Parameters/BParFX.h"

#include "Parameters/BParFXSetObjBodies.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectBrennik.h"
#include "Engine/Effect/BEffectCabinet.h"
#include "Engine/Effect/BEffectCompressor.h"
#include "Engine/Effect/BEffectCubrel.h"
#include "Engine/Effect/BEffectDYX.h"
#include "Engine/Effect/BEffectDist.h"
#include "Engine/Effect/BEffectFerrox.h"
#include "Engine/Effect/BEffectGainer.h"
#include "Engine/Effect/BEffectHarrik.h"
#include "Engine/Effect/BEffectInverter.h"
#include "Engine/Effect/BEffectLimiter.h"
#include "Engine/Effect/BEffectLoFi.h"
#include "Engine/Effect/BEffectLynsk.h"
#include "Engine/Effect/BEffectRotator.h"
#include "Engine/Effect/BEffectSends.h"
#include "Engine/Effect/BEffectShaper.h"
#include "Engine/Effect/BEffectShrevik.h"
#include "Engine/Effect/BEffectStereo.h"
#include "Engine/Effect/BEffectStrumel.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Effect/BEffectTolmar.h"
#include "Engine/Effect/BEffectYowlet.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <cmath>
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

// Runs body with the object as T; an object of another class is left alone.
template <class T, class Body>
void with(BEffectBase& effect, Body&& body) {
    if (auto* typed = dynamic_cast<T*>(&effect))
        body(*typed);
}

void applyLimiter(const BParFXLimiter& p, BEffectLimiter& lim) noexcept {
    // Stores both values and derives the gain, ceiling and release (a release shorter than one
    // sample counts as one).
    lim.ApplyValues(p.lim_in_gain, p.lim_release);
    lim.gainState = 1.0f;
}

void applyMorphFilter(const BParFX& fx, BEffectDYXBase& dyx) noexcept {
    dyx.morph = std::clamp(fx.dyx.morph, 0.0f, 1.0f);
    dyx.wet = std::clamp(1.0f - fx.dyx.dry, 0.0f, 1.0f);
    // The block's own id is the one the morph code edits; the sub-block's copy is the stored one.
    dyx.morphMapIdx = fx.morphMapId;
    dyx.linearPhase = fx.dyx.linearPhase;
}

void applyShaper(const BParFXShaper& p, BEffectShaper& sh) {
    const float v = std::clamp(p.shape, -1.0f, 1.0f);
    const std::int32_t m = p.type;
    sh.previousMode = sh.mode;
    sh.mode = m;
    sh.shapeCoef = v / 2.0f;
    if (m == 1 || m == 2) {
        sh.driveCoef = (1.0f + v) / 2.0f * (m == 1 ? 50.0f : 127.0f);
        sh.driveValid = true;
        sh.neutral = v <= -0.9999f;
    } else {
        sh.neutral = v >= -0.0001f && v <= 0.0001f;
    }
    // The modes keep different state; a new one starts from silence.
    if (m != sh.previousMode)
        sh.Reset();
}

void applyLoFi(const BParFXLoFi& p, BEffectLoFi& lf) noexcept {
    lf.integerSteps = p.shIsInteger;
    const float b = p.bits;
    lf.bitReduction = b < 0.99999f;
    // Off, the level count of the last reduction stays for when it comes back.
    if (lf.bitReduction) {
        const double levels = std::pow(2.0, std::max(1.0, 16.0 * static_cast<double>(b)));
        lf.levels = static_cast<float>(levels);
        lf.levelsInv = static_cast<float>(1.0 / levels);
    }
    const float s = p.downSample;
    lf.rateReduction = s < 0.99999f;
    if (lf.rateReduction) {
        const float rate = lf.GetSampleRate();
        float step = std::max(1.0f, rate / std::max(50.0f, s * rate));
        if (lf.integerSteps)
            step = std::trunc(step);
        lf.holdStepTarget = step;
        lf.holdStep = step;
        lf.holdCounter = step; // the next frame is sampled
    }
    lf.noiseCoef = 1.0f - 0.9f * p.noiseColor;
    lf.noiseLevel = p.noiseLevel;
    lf.bits = b;
    lf.rate = s;
}

void applyDistortion(const BParFXDistortion& p, BEffectDist& dist) {
    if (!(p.drive < 0.0f))
        dist.drive = p.drive;
    dist.type = p.type;
    // A negative damping keeps the filter as it is.
    if (p.damping < 0.0f)
        return;
    dist.GetDampingFilter().SetDamping(1.0f - 0.4f * p.damping, 0.0f);
}

// The types whose body starts by setting the changed flag; the flag is the base's, so it is set
// whatever the object's class.
bool setsChangedFlag(std::int32_t type) noexcept {
    switch (type) {
    case BParFX::typeLimiter:
    case BParFX::typeInverter:
    case BParFX::typeSaturation:
    case BParFX::typeLoFi:
    case BParFX::typeStereoModeller:
    case BParFX::typeDistortion:
    case BParFX::typeShrevik: return true;
    default: return false;
    }
}

// The bodies of types 2 to 5, 7, 9 to 11, 13 to 23 and 46, after the header.
void applyClassic(const BParFX& fx, BEffectBase& effect) {
    if (setsChangedFlag(fx.effectType))
        effect.coefficientsChanged = true;
    switch (fx.effectType) {
    case BParFX::typeCompressor:
        with<BEffectCompressor>(effect, [&](BEffectCompressor& e) {
            const BParFXCompressor& p = fx.compressor;
            e.SetCompressor(p.threshold, p.ratio, p.comp_attack, p.comp_decay, p.model, p.stereoLink);
        });
        break;
    case BParFX::typeLimiter:
        with<BEffectLimiter>(effect, [&](BEffectLimiter& e) { applyLimiter(fx.limiter, e); });
        break;
    case BParFX::typeInverter:
        with<BEffectInverter>(effect, [&](BEffectInverter& e) {
            e.phase = fx.inverter.phase;
            e.panorama = fx.inverter.panorama;
        });
        break;
    case BParFX::typeMorphFilter:
        with<BEffectDYXBase>(effect, [&](BEffectDYXBase& e) { applyMorphFilter(fx, e); });
        break;
    case BParFX::typeSaturation:
        with<BEffectShaper>(effect, [&](BEffectShaper& e) { applyShaper(fx.shaper, e); });
        break;
    case BParFX::typeLoFi:
        with<BEffectLoFi>(effect, [&](BEffectLoFi& e) { applyLoFi(fx.lofi, e); });
        break;
    case BParFX::typeStereoModeller:
        with<BEffectStereo>(effect, [&](BEffectStereo& e) {
            e.spreadCoef = 0.5f + 0.5f * fx.stereoSpread.stereo;
            e.pan = fx.stereoSpread.stereo_pan;
            e.pseudo = fx.stereoSpread.pseudo;
        });
        break;
    case BParFX::typeDistortion:
        with<BEffectDist>(effect, [&](BEffectDist& e) { applyDistortion(fx.distortion, e); });
        break;
    case BParFX::typeShrevik:
        with<BEffectShrevik>(effect, [&](BEffectShrevik& e) {
            const BParFXShrevik& p = fx.shrevik;
            e.SetShrevikInt(p.shr_tone, p.shr_drive, p.shr_bass, p.shr_bright, p.shr_clean, BEffectShrevik::kMaskAll);
            e.currentTone = p.shr_tone;
            e.currentDrive = p.shr_drive;
        });
        break;
    case BParFX::typeRotator:
        with<BEffectRotator>(effect, [&](BEffectRotator& e) {
            const BParFXRotator& p = fx.rotator;
            e.SetRotator(p.rt_speed, p.rt_balance, p.rt_accel_hi, p.rt_accel_lo, p.rt_distance, p.rt_mix);
        });
        break;
    case BParFX::typeStrumel:
        with<BEffectStrumel>(effect, [&](BEffectStrumel& e) {
            const BParFXStrumel& p = fx.strumel;
            // The block keeps the mono flag; the model takes its opposite.
            e.SetStrumel(p.sm_volume, p.sm_treble, p.sm_mid, p.sm_bass, p.bright, !p.mono);
        });
        break;
    case BParFX::typeHarrik:
        with<BEffectHarrik>(effect, [&](BEffectHarrik& e) {
            const BParFXHarrik& p = fx.harrik;
            e.SetHarrik(p.voicing, p.hk_prevolume, p.hk_master, p.hk_bass, p.hk_mid, p.hk_treble, p.hk_presence,
                        p.mono);
        });
        break;
    case BParFX::typeTolmar:
        with<BEffectTolmar>(effect, [&](BEffectTolmar& e) {
            const BParFXTolmar& p = fx.tolmar;
            e.SetTolmar(p.leadChannel, p.voicing1, p.voicing2, p.voicing3, p.tl_pregainrhythm, p.tl_pregainlead,
                        p.tl_bass, p.tl_mid, p.tl_treble, p.tl_postgain, p.tl_resonance, p.tl_presence, p.mono);
        });
        break;
    case BParFX::typeCubrel:
        with<BEffectCubrel>(effect, [&](BEffectCubrel& e) {
            const BParFXCubrel& p = fx.cubrel;
            e.SetCubrel(p.cu_normalvolume, p.cu_brilliantvolume, p.cu_bass, p.cu_treble, p.cu_tonecut,
                        p.cu_tremolospeed, p.cu_tremolodepth, p.mono);
        });
        break;
    case BParFX::typeFerrox:
        with<BEffectFerrox>(effect, [&](BEffectFerrox& e) {
            const BParFXFerrox& p = fx.ferrox;
            e.SetFerrox(p.channelSwitch, p.fe_prenormal, p.fe_preoverdrive, p.fe_bass, p.fe_mid, p.fe_treble,
                        p.fe_master, p.fe_presence, p.fe_depth, p.mono);
        });
        break;
    case BParFX::typeLynsk:
        with<BEffectLynsk>(effect, [&](BEffectLynsk& e) {
            const BParFXLynsk& p = fx.lynsk;
            e.SetLynsk(p.ly_volume, p.ly_distortion, p.ly_filter, p.ly_bass, p.ly_balls, p.ly_treble, p.ly_tone,
                       p.mono);
        });
        break;
    case BParFX::typeBrennik:
        with<BEffectBrennik>(effect, [&](BEffectBrennik& e) {
            const BParFXBrennik& p = fx.brennik;
            e.SetBrennik(p.bk_volume, p.bk_tone, p.bk_drive, p.bk_bass, p.bk_mid, p.bk_treble, p.mono);
        });
        break;
    case BParFX::typeYowlet:
        with<BEffectYowlet>(effect, [&](BEffectYowlet& e) { e.SetYowlet(fx.yowlet.yw_pedal, fx.yowlet.mono); });
        break;
    case BParFX::typeCabinet:
        with<BEffectCabinet>(effect, [&](BEffectCabinet& e) {
            const BParFXCabinet& p = fx.cabinet;
            e.SetCabinet(p.cb_size, p.cb_air, p.cb_treble, p.cb_bass, p.cabinetType);
        });
        break;
    case BParFX::typeGainer:
        with<BEffectGainer>(effect, [&](BEffectGainer& e) {
            e.gain = fx.gainer.gain;
            e.gainCur = fx.gainer.gain;
        });
        break;
    default:
        break;
    }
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
    case typeCoreCell:
        break; // the header is all
    default:
        applyClassic(*this, *effect);
        break;
    }
}
