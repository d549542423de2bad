// The instrument's keyboard state, MIDI object, script slots, controller groups, item uuid and
// resource objects: their share of construction, reset and destruction.
#include "Engine/Model/BProgram.h"

#include "Core/BContentResManager.h"
#include "Core/BMidiObject.h"
#include "Core/BPoolMem.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BResourceMonitor.h"
#include "Engine/Model/BZone.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

BPoolMem* enginePoolOf(BEngine* engine) noexcept
{
    return engine != nullptr && engine->poolMem != nullptr ? engine->poolMem : BPoolMem::globalPoolMem;
}

} // namespace

void BProgram::constructResources(BEngine* owner)
{
    keyboardUI.init(enginePoolOf(owner));

    // A failed block leaves the instrument without a MIDI buffer; scripts then see none.
    if (BPoolMem* global = BPoolMem::globalPoolMem) {
        if (void* block = global->Alloc(BMidiObject::kBlockSize)) {
            std::memset(block, 0, BMidiObject::kBlockSize);
            midiObject = new (block) BMidiObject(enginePoolOf(owner));
        }
    }

    for (BParScript& slot : scriptPars)
        slot.ResetParameters();

    delete std::exchange(resourceMonitor, new BResourceMonitor(owner));
    delete std::exchange(contentResManager, new BContentResManager());
}

void BProgram::resetScriptPars()
{
    for (BParScript& slot : scriptPars)
        slot.ResetParameters();
}

void BProgram::resetResources()
{
    controllerGroups.reset();
    itemUuid.reset();
}

void BProgram::reorderBackgroundLoading()
{
    // Reset instruments load in zone order: the queue ranks samples by their zones' last-played
    // values, so these become the zones' indexes.
    for (int z = 0; z < GetNumZones(); ++z)
        if (BZone* zone = zones[static_cast<std::size_t>(z)])
            zone->lastPlayed = static_cast<std::uint64_t>(z);
    BBackgroundLoader::reorderBGLQueue(engine, this);
}

void BProgram::destroyResources()
{
    if (midiObject != nullptr) {
        midiObject->~BMidiObject();
        BPoolMem::globalPoolMem->Free(std::exchange(midiObject, nullptr));
    }
    delete std::exchange(contentResManager, nullptr);
    delete std::exchange(resourceMonitor, nullptr);
}
