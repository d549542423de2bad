// A group's source machine and effect templates: which class each source mode and effect slot
// gets, and how their parameter sets are written into them. The builders run on the rebuild's
// thread while the templates they replace are out of the voices' reach; the writers may run on
// the audio thread (tempo refresh) and so allocate nothing.
#include "Engine/Model/BGroup.h"

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectDYX.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Machine/BMPC60.h"
#include "Engine/Machine/BMachineBase.h"
#include "Engine/Machine/BSP1200.h"
#include "Engine/Machine/BSlice.h"
#include "Engine/Machine/BTimeMachine.h"
#include "Engine/Machine/BTimeMachine2.h"
#include "Engine/Machine/BTimeMachine3.h"
#include "Engine/Machine/BToneMachine.h"
#include "Engine/Machine/BWavetableMachine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Src = BParSrcMode;

constexpr float kDefaultRate = 44100.0f;
// The reference length of a group without zones, and of one that belongs to no instrument.
constexpr float kNoReferenceMs = 1.0f;

float engineRate(const BEngine* engine) noexcept { return engine != nullptr ? engine->sampleRate : kDefaultRate; }

// The modes whose machine follows the speed setting.
bool hasSpeed(int mode) noexcept {
    switch (mode) {
    case Src::srcToneMachine:
    case Src::srcTimeMachine:
    case Src::srcBeatMachine:
    case Src::srcTimeMachine2:
    case Src::srcTimeMachinePro:
        return true;
    default:
        return false;
    }
}

BMachineBase* createMachine(int mode, BSoundObjContainer& container) {
    switch (mode) {
    case Src::srcToneMachine: return container.Create<BToneMachine>();
    case Src::srcWavetable: return container.Create<BWavetableMachine>();
    case Src::srcTimeMachine: return container.Create<BTimeMachine>();
    case Src::srcBeatMachine: return container.Create<BSlice>();
    case Src::srcTimeMachine2: return container.Create<BTimeMachine2>();
    case Src::srcS1200Machine: return container.Create<BSP1200>();
    case Src::srcMP60Machine: return container.Create<BMPC60>();
    case Src::srcTimeMachinePro: return container.Create<BTimeMachine3>();
    default:
        // A container that is empty already is left alone: a voice starting now reads its flag.
        if (container.object != nullptr)
            container.Clear();
        return nullptr;
    }
}

// Program index (slot x 128 + position) and group index of group in the engine's bank; false
// when no instrument holds it.
bool findGroup(const BEngine& engine, const BGroup* group, int& programIndex, int& groupIndex) noexcept {
    for (int slot = 0; slot < BEngine::kNumSlots; ++slot) {
        const BProgramContainer* container = engine.GetContainer(slot);
        if (container == nullptr)
            continue;
        for (const std::int16_t position : container->programList) {
            const BProgram* program = container->GetProgram(position);
            if (program == nullptr)
                continue;
            for (int g = 0; g < program->GetNumGroups(); ++g)
                if (program->GetGroup(g) == group) {
                    programIndex = slot * BEngine::kProgramsPerSlot + position;
                    groupIndex = g;
                    return true;
                }
        }
    }
    return false;
}

// Whole samples of a time in ms at rate, rounded half up.
std::int32_t msToSamples(float ms, float rate) noexcept {
    return static_cast<std::int32_t>(std::trunc(static_cast<double>(ms) / 1000.0 * rate + 0.5));
}

} // namespace

void BGroup::BuildMachineTemplate() {
    // A published machine may be in a voice's hands; the rebuild takes it out of reach first.
    if (sourceTemplate.active && sourceTemplate.object != nullptr)
        return;
    BMachineBase* machine = createMachine(srcMode.mode, sourceTemplate);
    if (machine == nullptr)
        return;
    if (auto* pro = dynamic_cast<BTimeMachine3*>(machine))
        pro->SetBlockSize(engine != nullptr ? engine->blockSize : 0);
    if (engine != nullptr)
        machine->serial = engine->NextObjectSerial();
    machine->Initialize(engineRate(engine));
    machine->classId = GetMachineKindCode();
}

float BGroup::SetParMachine(BParSrcMode& mode, BMachineBase* machine) {
    float referenceMs = kNoReferenceMs;
    int programIndex = -1;
    int groupIndex = -1;
    if (engine != nullptr && findGroup(*engine, this, programIndex, groupIndex))
        referenceMs = engine->GetReferenceLengthMS(programIndex, groupIndex);
    mode.speedNote.referenceLengthMs = referenceMs;
    if (machine == nullptr)
        return 0.0f;

    float speed = mode.speed;
    if (hasSpeed(mode.mode)) {
        const BNoteValueSpeed& note = mode.speedNote;
        // An empty reference region has nothing to fit into a note: the plain speed plays.
        if (referenceMs >= 1e-9f && note.synchronised) {
            // The song tempo as the effects see it too.
            float tempo = engine != nullptr ? engine->IO_GetMasterTempo() : 0.0f;
            if (tempo < 0.1f)
                tempo = 120.0f;
            const float count = note.wholeCount && mode.speed < 1.0f ? 1.0f : mode.speed;
            speed = referenceMs / (note.beatsPerUnit * 60.0f / tempo * count * 1000.0f);
            speed = std::max(speed, note.lower);
            speed = std::min(speed, note.upper);
        }
        machine->SetSpeed(speed);
    }

    switch (mode.mode) {
    case Src::srcToneMachine:
        if (auto* tone = dynamic_cast<BToneMachine*>(machine)) {
            tone->smoothing = std::min(1.0f, mode.smooth / 0.99f);
            tone->formantFactor = std::exp2(mode.formantShift);
            tone->dcFilter = mode.dcFilter;
        }
        break;
    case Src::srcWavetable:
        if (auto* wavetable = dynamic_cast<BWavetableMachine*>(machine)) {
            // Stored as they stand: the block entry plays any mode outside 0..13 as Linear and any
            // quality outside 0..3 as Lo-Fi.
            wavetable->SetWavetablePosition(mode.position);
            wavetable->SetWarpMode(static_cast<BWavetableMachineEnums::WarpMode>(mode.wavetableSel1));
            wavetable->SetWarpFactor(mode.form);
            wavetable->SetStartPhase(mode.phase);
            wavetable->SetStartPhaseRandom(mode.phaseRandom);
            wavetable->SetInterpolationQuality(mode.wavetableSel2);
            wavetable->SetInharmonicMode(mode.wavetableFlag);
            wavetable->SetInharmonicFactor(mode.inharmonic);
        }
        break;
    case Src::srcTimeMachine:
        if (auto* time = dynamic_cast<BTimeMachine*>(machine)) {
            time->smoothing = std::min(1.0f, mode.smooth / 0.99f);
            time->SetPreferredGrainLengthMS(mode.grainLength);
            time->hiQuality = mode.hiQuality;
            time->fullSmoothing = mode.smooth >= 0.991f;
        }
        break;
    case Src::srcBeatMachine:
        if (auto* slice = dynamic_cast<BSlice*>(machine)) {
            const float rate = engineRate(engine);
            slice->sliceAttack = msToSamples(mode.sliceAttack, rate);
            slice->sliceRelease = msToSamples(mode.sliceRelease, rate);
        }
        break;
    case Src::srcTimeMachine2:
        if (auto* time2 = dynamic_cast<BTimeMachine2*>(machine)) {
            time2->transientSize = mode.transientSize;
            time2->transientCopy = mode.transientCopy;
        }
        break;
    case Src::srcS1200Machine:
        if (auto* sp = dynamic_cast<BSP1200*>(machine))
            sp->SetFilter(mode.sp1200Filter);
        break;
    case Src::srcTimeMachinePro:
        if (auto* pro = dynamic_cast<BTimeMachine3*>(machine)) {
            pro->setMode(mode.flag537 ? 1 : 0);
            pro->setEnvOrder(mode.envelopeOrder);
            pro->setEnvFactor(mode.envelopeFactor);
            pro->setKeepFormants(mode.flag538);
        }
        break;
    default:
        break;
    }
    return speed;
}

void BGroup::BuildFXTemplate(int slot) {
    if (slot < 0 || slot >= kNumFX)
        return;
    BSoundObjContainer& container = fxTemplates[slot];
    // A published effect may be running in voices; the rebuild detaches it before building.
    if (container.active && container.object != nullptr)
        return;
    const BParFX* fx = effects.Get(slot);
    if (fx == nullptr || fx->effectType == BParFX::typeNone) {
        if (container.object != nullptr)
            container.Clear();
        return;
    }
    // Built aside and handed over without touching the slot's active flag, which a voice
    // starting now reads (the factory clears the container it builds into).
    BSoundObjContainer built;
    BSoundObjContainer& target = container.fixedObject ? container : built;
    BEffectBase* effect =
        BEffectFactory::Create(BEffectFactory::Place::group, fx->effectType, fx->filterType, target, baseChannelCount);
    if (&target == &built && built.object != nullptr) {
        if (container.object != nullptr)
            container.Clear();
        container.object = std::exchange(built.object, nullptr);
        container.objectSize = std::exchange(built.objectSize, 0u);
    }
    if (effect == nullptr)
        return;
    if (auto* morph = dynamic_cast<BEffectDYXBase*>(effect); morph != nullptr && engine != nullptr)
        morph->SetFFTEngine(engine->GetFFTWEngine());
    if (engine != nullptr)
        effect->serial = engine->NextObjectSerial();
    effect->classId = GetFXKindCode(slot);
    effect->Initialize(engineRate(engine));
}

bool BGroup::ApplyFXTemplate(int slot) {
    BParFX* fx = slot >= 0 && slot < kNumFX ? effects.Get(slot) : nullptr;
    BSoundObjContainer* container = slot >= 0 && slot < kNumFX ? &fxTemplates[slot] : nullptr;
    if (fx == nullptr || fx->effectType == BParFX::typeNone || container == nullptr || container->object == nullptr)
        return false;
    BSoundObj* object = container->object;
    fx->SetObj(engine, object);
    if (auto* effect = dynamic_cast<BEffectBase*>(object)) {
        effect->AnticipateVolumeSmoothing();
        // A published template may be copied by a voice starting right now: only a template
        // that no voice can reach starts from a clean state.
        if (!container->active)
            effect->Reset();
    } else if (!container->active) {
        object->Reset();
    }
    // The panner's delay memory depends on its parameters.
    return fx->effectType == BParFX::typeSurroundPanner;
}
