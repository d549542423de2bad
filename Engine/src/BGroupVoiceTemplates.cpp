// A starting voice's copies of its group's templates: modulators, source machine and effects.

#include "Engine/BGroup.h"

#include "Core/BPoolMem.h"
#include "Engine/BEngine.h"
#include "Engine/BVoice.h"

#include <cstring>

namespace {

constexpr std::size_t kObjectAlignment = 64;

std::size_t alignedSize(std::uint32_t size) noexcept
{
    return (static_cast<std::size_t>(size) + kObjectAlignment - 1) / kObjectAlignment * kObjectAlignment;
}

// The template of voice slot i (BVoice's slot order), null when the slot holds none.
const BSoundObjContainer& templateSlot(const BGroup& group, int i) noexcept
{
    if (i < BVoice::kNumModSlots)
        return group.modTemplates[i];
    if (i == BVoice::kSourceSlot)
        return group.sourceTemplate;
    return group.fxTemplates[i - BVoice::kFirstFXSlot];
}

} // namespace

bool BGroup::UpdateVoiceFromTemplates(BVoice* voice)
{
    if (voice == nullptr)
        return false;
    if (voice->isPreview)
        return true;

    // The block size as the group's size accounting counts it: every object plus 64 bytes, which
    // leaves room for each copy to start on a 64-byte boundary.
    std::size_t blockSize = 0;
    bool sameTemplates = true;
    for (int i = 0; i < BVoice::kNumTemplateSlots; ++i) {
        const BSoundObjContainer& slot = templateSlot(*this, i);
        if (slot.object != nullptr)
            blockSize += static_cast<std::size_t>(slot.objectSize) + kObjectAlignment;
        if (voice->templates[i] != slot.object)
            sameTemplates = false;
    }

    if (engine == nullptr)
        return false;
    BPoolMem* pool = engine->VoiceTemplatePool();
    if (blockSize == 0) {
        engine->ReleaseVoiceObjects(voice);
        return true;
    }

    void* block = voice->objectBlock;
    const bool keep = block != nullptr && voice->objectPool == pool && sameTemplates && voice->objectBlockSize == blockSize;
    if (!keep) {
        if (pool == nullptr)
            return false;
        block = pool->AllocAligned(blockSize, kObjectAlignment);
        if (block == nullptr)
            return false;
        engine->ReleaseVoiceObjects(voice);
        voice->objectBlock = block;
        voice->objectPool = pool;
        voice->objectBlockSize = static_cast<std::uint32_t>(blockSize);
    }

    // A kept block is reset by copying the templates over it again: the copies start from the
    // templates' current state (the values the note's external modulators were just given).
    auto* bytes = static_cast<unsigned char*>(block);
    std::size_t offset = 0;
    for (int i = 0; i < BVoice::kNumTemplateSlots; ++i) {
        const BSoundObjContainer& slot = templateSlot(*this, i);
        voice->templates[i] = slot.object;
        if (slot.object == nullptr) {
            voice->objects[i] = nullptr;
            continue;
        }
        // Objects are copied byte for byte, as the pool keeps them: no constructor runs on the
        // audio thread, and the copy is released without a destructor.
        std::memcpy(static_cast<void*>(bytes + offset), static_cast<const void*>(slot.object), slot.objectSize);
        voice->objects[i] = reinterpret_cast<BSoundObj*>(bytes + offset);
        offset += alignedSize(slot.objectSize);
    }

    return true;
}
