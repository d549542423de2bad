// A voice's copies of its group's templates: modulators, source machine and effects.

#include "Engine/Model/BGroup.h"

#include "Core/BPoolMem.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/Misc/BGlide.h"
#include "Engine/Effect/BEffectCabinet.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Machine/BTimeMachine3.h"
#include "Engine/Model/BProgramContainer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr std::size_t kObjectAlignment = 64;

std::size_t alignedSize(std::uint32_t size) noexcept
{
    return (static_cast<std::size_t>(size) + kObjectAlignment - 1) / kObjectAlignment * kObjectAlignment;
}

// The template of voice slot i (BVoice's slot order).
const BSoundObjContainer& templateSlot(const BGroup& group, int i) noexcept
{
    if (i < BVoice::kNumModSlots)
        return group.modTemplates[i];
    if (i == BVoice::kSourceSlot)
        return group.sourceTemplate;
    return group.fxTemplates[i - BVoice::kFirstFXSlot];
}

// What a voice may copy of slot i: the object of an active container, else nothing.
const BSoundObj* publishedObject(const BGroup& group, int i) noexcept
{
    return templateSlot(group, i).GetActive();
}

// Whether the voice's copy in slot i is still the copy of the template published there: the
// same template object with the same serial (a template built anew at a released one's address
// has another serial).
bool copyIsCurrent(const BVoice& voice, int i, const BSoundObj* templ) noexcept
{
    const BSoundObj* copy = voice.objects[i];
    if (templ == nullptr || copy == nullptr)
        return templ == nullptr && copy == nullptr;
    return voice.templates[i] == templ && copy->serial == templ->serial;
}

// The modulator slots hold modulators only (the builder creates nothing else there): the slot
// decides the class, with no cast to ask per voice.
BContMod* modulatorIn(BSoundObj* object) noexcept { return static_cast<BContMod*>(object); }
BContMod* modulatorIn(const BSoundObjContainer& slot) noexcept { return static_cast<BContMod*>(slot.object); }

// The voice's sample start position in whole frames (the fraction truncated towards 0).
int startFrameOf(const BVoice& voice) noexcept
{
    const double position = std::trunc(voice.playbackPosition.AsDouble());
    return static_cast<int>(std::clamp(position, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// A voice's new copy of a modulator template starts its own run: reset at the voice's start
// position (random LFOs seed themselves anew, the zone envelope seats itself there), the
// template's coefficients, and, for a shared (free-running) source, the template's running
// state, so that it continues in phase.
void startModulatorCopy(BContMod& templ, BContMod& copy, int startFrame, int glideDistance) noexcept
{
    ++templ.runState;
    copy.Reset(startFrame);
    copy.CopyCoefficients(&templ);
    if (templ.shared && templ.MustDoSimulatedRunning())
        copy.CopyState(&templ);
    if (copy.IsGlide())
        static_cast<BGlide&>(copy).SetDistance(static_cast<float>(glideDistance));
}

// A playing voice whose time machine pro copy is dropped or replaced returns its stretch slot.
void releaseStretchSlot(BVoice& voice) noexcept
{
    if (auto* pro = dynamic_cast<BTimeMachine3*>(voice.objects[BVoice::kSourceSlot]))
        pro->ReleaseResources();
}

} // namespace

bool BGroup::UpdateVoiceFromTemplates(BVoice* voice)
{
    if (voice == nullptr)
        return false;
    if (voice->isPreview)
        return true;
    if (engine == nullptr)
        return false;

    // A voice being started copies everything afresh; a playing one keeps the running state of
    // every copy whose template stays.
    const bool starting = !voice->started;

    // Every published object plus 64 bytes, which leaves room for each copy to start on a 64-byte
    // boundary (as the group's size accounting counts them).
    std::size_t blockSize = 0;
    for (int i = 0; i < BVoice::kNumTemplateSlots; ++i) {
        const BSoundObj* templ = publishedObject(*this, i);
        if (templ != nullptr)
            blockSize += static_cast<std::size_t>(templateSlot(*this, i).objectSize) + kObjectAlignment;
    }

    BPoolMem* pool = engine->VoiceTemplatePool();
    if (blockSize == 0) {
        if (!starting)
            releaseStretchSlot(*voice);
        engine->ReleaseVoiceObjects(voice);
        voice->hasSharedModulator = false;
        return true;
    }

    // The new layout: published templates in slot order, each on a 64-byte boundary.
    std::size_t offsets[BVoice::kNumTemplateSlots] = {};
    std::size_t offset = 0;
    for (int i = 0; i < BVoice::kNumTemplateSlots; ++i) {
        offsets[i] = offset;
        if (publishedObject(*this, i) != nullptr)
            offset += alignedSize(templateSlot(*this, i).objectSize);
    }

    // The voice's block is rewritten in place when it has the right size and every copy that
    // stays already sits where the new layout puts it; otherwise the copies move to a new block.
    void* block = voice->objectBlock;
    bool sameBlock = block != nullptr && voice->objectPool == pool && voice->objectBlockSize == blockSize;
    for (int i = 0; i < BVoice::kNumTemplateSlots && sameBlock; ++i) {
        const BSoundObj* templ = publishedObject(*this, i);
        if (!starting && templ != nullptr && copyIsCurrent(*voice, i, templ))
            sameBlock = static_cast<void*>(static_cast<unsigned char*>(block) + offsets[i]) == voice->objects[i];
    }
    if (!sameBlock) {
        if (pool == nullptr)
            return false;
        block = pool->AllocAligned(blockSize, kObjectAlignment);
        if (block == nullptr) {
            // A playing voice keeps what it had; a starting one holds no objects.
            if (starting)
                engine->ReleaseVoiceObjects(voice);
            return !starting;
        }
    }

    auto* bytes = static_cast<unsigned char*>(block);
    BSoundObj* objects[BVoice::kNumTemplateSlots] = {};
    bool fresh[BVoice::kNumTemplateSlots] = {};
    for (int i = 0; i < BVoice::kNumTemplateSlots; ++i) {
        const BSoundObjContainer& slot = templateSlot(*this, i);
        const BSoundObj* templ = publishedObject(*this, i);
        if (templ == nullptr)
            continue; // copies of inactive or replaced templates are dropped, without destructors
        void* at = bytes + offsets[i];
        objects[i] = static_cast<BSoundObj*>(at);
        if (!starting && copyIsCurrent(*voice, i, templ)) {
            // Moved over with its running state (left where it is when the block stays).
            if (at != voice->objects[i]) {
                std::memcpy(at, static_cast<const void*>(voice->objects[i]), slot.objectSize);
                if (i < BVoice::kNumModSlots)
                    modulatorIn(static_cast<BSoundObj*>(at))->DropHeld();
                // A moved cabinet or panner owns its delay memory now; the old place must not free it.
                if (BEffectCabinet* old = BEffectCabinet::OfClassId(voice->objects[i]))
                    old->ForgetDelayMem();
                else if (BEffectSurroundPanner* old = BEffectSurroundPanner::OfClassId(voice->objects[i]))
                    old->ForgetDelayMem();
            }
            continue;
        }
        fresh[i] = true;
    }
    // A time machine pro copy that does not stay gives its stretch slot back (a moved one keeps it).
    if (!starting && (objects[BVoice::kSourceSlot] == nullptr || fresh[BVoice::kSourceSlot]))
        releaseStretchSlot(*voice);
    // Cabinet and panner copies that do not stay give their delay memory back before their bytes are
    // overwritten or dropped.
    if (voice->objectPool == pool)
        for (int i = BVoice::kFirstFXSlot; i < BVoice::kNumTemplateSlots; ++i) {
            const BSoundObj* templ = publishedObject(*this, i);
            if (templ != nullptr && !starting && copyIsCurrent(*voice, i, templ))
                continue;
            if (BEffectCabinet* old = BEffectCabinet::OfClassId(voice->objects[i]))
                old->DiscardDelayMem();
            else if (BEffectSurroundPanner* old = BEffectSurroundPanner::OfClassId(voice->objects[i]))
                old->DiscardDelayMem();
        }
    // A new glide copy starts from the instrument slot's previous note-on key (no distance for
    // the slot's first note), as the keys stand now.
    const BProgramContainer* keys = engine->GetContainer(voice->programIdx / BEngine::kProgramsPerSlot);
    const int glideDistance = keys != nullptr && keys->previousKey >= 0 ? keys->lastKey - keys->previousKey : 0;
    const int startFrame = startFrameOf(*voice);
    // New copies byte for byte, as the pool keeps them: no constructor runs on the audio thread.
    for (int i = 0; i < BVoice::kNumTemplateSlots; ++i) {
        if (!fresh[i])
            continue;
        const BSoundObjContainer& slot = templateSlot(*this, i);
        std::memcpy(static_cast<void*>(objects[i]), static_cast<const void*>(slot.object), slot.objectSize);
        if (i < BVoice::kNumModSlots) {
            modulatorIn(objects[i])->DropHeld();
            startModulatorCopy(*modulatorIn(slot), *modulatorIn(objects[i]), startFrame, glideDistance);
        } else if (BEffectCabinet* cabinet = BEffectCabinet::OfClassId(objects[i])) {
            cabinet->ReplaceDelayMem(pool); // its own room lines, never the template's
            cabinet->Reset();
        } else if (BEffectSurroundPanner* panner = BEffectSurroundPanner::OfClassId(objects[i]))
            panner->ReplaceDelayMem(pool); // its own lines, never the template's
    }

    if (!sameBlock)
        engine->ReleaseVoiceObjects(voice);
    voice->objectBlock = block;
    voice->objectPool = pool;
    voice->objectBlockSize = static_cast<std::uint32_t>(blockSize);
    for (int i = 0; i < BVoice::kNumTemplateSlots; ++i) {
        voice->objects[i] = objects[i];
        voice->templates[i] = publishedObject(*this, i);
    }
    voice->modSlotMask = voice->ModObjectMask();
    voice->modSlotMaskKept = true;
    voice->DropRenderModMask();

    // A kept copy takes the template's current coefficients, so that a value edit (an LFO's
    // frequency, an effect's setting) written into the live template reaches the playing voice
    // while the copy keeps its phase and its other running state.
    if (!starting) {
        for (int i = 0; i < BVoice::kNumTemplateSlots; ++i) {
            if (objects[i] == nullptr || fresh[i])
                continue;
            BSoundObj* templ = templateSlot(*this, i).object;
            objects[i]->CopyCoefficients(templ);
            if (i < BVoice::kNumModSlots) {
                BContMod* copy = modulatorIn(objects[i]);
                const BContMod* from = modulatorIn(templ);
                copy->shared = from->shared;
                copy->sharedBuffer = from->sharedBuffer;
                copy->DropHeld();
            }
        }
    }
    bool anyShared = false;
    for (int i = 0; i < BVoice::kNumModSlots; ++i)
        anyShared |= objects[i] != nullptr && modulatorIn(objects[i])->shared;
    voice->hasSharedModulator = anyShared;
    return true;
}
