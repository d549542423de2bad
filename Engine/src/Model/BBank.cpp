#include "Engine/Model/BBank.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Parameters/BParTag.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include "Core/BGlueInfo.h"
#include "Core/BMidiObject.h"
#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Core/BUnicode.h"

#include "Model/MultiProgramAccess.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

int slotOf(int programIdx) { return programIdx / BBank::kProgramsPerSlot; }
int positionOf(int programIdx) { return programIdx % BBank::kProgramsPerSlot; }
bool validProgramIdx(int programIdx) { return programIdx >= 0 && programIdx < BBank::kNumProgramIndices; }

} // namespace

BBank::BBank(BEngine* owner) {
    for (BScriptParser*& parser : scriptParsers)
        parser = new BScriptParser(owner);
    masterTempo = BOptions::masterTempo;
    for (int i = 0; i < kNumSlots; ++i)
        slots[i] = new BProgramContainer(owner);
    // Without a block the multi has no MIDI buffer; its scripts then see none.
    if (BPoolMem* global = BPoolMem::globalPoolMem) {
        if (void* block = global->Alloc(BMidiObject::kBlockSize)) {
            std::memset(block, 0, BMidiObject::kBlockSize);
            BPoolMem* pool = owner != nullptr && owner->poolMem != nullptr ? owner->poolMem : global;
            midiObject = new (block) BMidiObject(pool);
        }
    }
    ResetParameters(); // no engine yet: the reset alone
    engine = owner;
    for (BProgramContainer* slot : slots)
        slot->SetEngineRef(owner);
    partitionLatency = 0;
    const int threads = EngineConfig::RenderThreadCount();
    for (int channel = 0; channel < kNumOutputChannels; ++channel) {
        for (int thread = 0; thread < threads; ++thread) {
            channelBuffers[thread][channel].SetNumChannels(1);
            channelBuffers[thread][channel].SetBlockSize(EngineConfig::kMaxBlockFrames);
        }
        channelDelays[channel].SetNumChannels(1);
        partitionActive[channel] = false;
    }
}

BBank::~BBank() {
    // Clear deletes the containers and the MIDI object at shut-down; a multi destroyed without
    // it must not leak them.
    destroyMidiObject();
    for (BProgramContainer*& slot : slots) {
        delete slot;
        slot = nullptr;
    }
    for (BScriptParser*& parser : scriptParsers) {
        delete parser;
        parser = nullptr;
    }
}

void BBank::destroyMidiObject() noexcept {
    if (midiObject == nullptr)
        return;
    midiObject->~BMidiObject();
    BPoolMem::globalPoolMem->Free(std::exchange(midiObject, nullptr));
}

void BBank::SetEngineRef(BEngine* owner) {
    BEngineObj::SetEngineRef(owner);
    for (BProgramContainer* slot : slots)
        if (slot != nullptr)
            slot->SetEngineRef(owner);
}

void BBank::SetName(const std::string& newName) {
    // Stored precomposed so that equal names compare equal; receivers get the text as given.
    BUnicode::ConvertToPrecomposed(soundInfo.m_strName, newName);
    if (!nameChanged.empty())
        nameChanged(newName);
}

void BBank::ResetParameters() {
    if (engine == nullptr) {
        DoResetParameters();
        return;
    }
    engine->SuspendEngine(false);
    DoResetParameters();
    // The reset partitions' master effects and the delay lines that align them.
    UpdateTemplates(false, false, true, -1, -1, true);
    engine->IO_ResumeEngineFullStop(-1);
}

void BBank::DoResetParameters() {
    outputConfiguration.InitializeMinimumStereo();
    version = kStructVersion;
    uiInfo.Reset();
    for (BProgramContainer* slot : slots)
        if (slot != nullptr)
            slot->ResetParameters();
    RefreshOccupancy();
    for (SlotFlags& flags : slotFlags)
        flags = SlotFlags{};
    for (int i = 0; i < kNumSlots; ++i)
        midiChannels[i] = static_cast<std::int16_t>(i + 1);
    for (int i = 0; i < kNumScriptSlots; ++i) {
        scriptPars[i].ResetParameters();
        if (scriptParsers[i] != nullptr)
            scriptParsers[i]->Reset();
    }
    uiInfo.loadPurged = false;
    modified = false;
    unsavedSinceWrite = false;
    masterVolume = BOptions::masterVolume;
    appliedMasterVolume = BOptions::masterVolume;
    masterTune = BOptions::masterTune;
    soundInfo.reset();
    soundInfo.m_strName = "Empty Multi";
    voiceLimit.Reset();
    for (auto& levels : auxSendLevels)
        for (int a = 0; a < 4; ++a)
            levels[a] = BParProperties::Get(parAuxSend1 + a).GetDefValueN();
}

void BBank::Clear() {
    ResetParameters();
    outputConfiguration.ResetParameters();
    destroyMidiObject();
    for (BProgramContainer*& slot : slots) {
        delete slot;
        slot = nullptr;
    }
    using Partition = BOutputConfiguration::OutputPartition;
    auto detachObjects = [this](BSoundObjContainer* templates, BSoundObjContainer* processing) {
        for (int p = 0; p < BOutputConfiguration::kMaxPartitions; ++p) {
            Partition& partition = outputConfiguration.partitions[p];
            for (int i = 0; i < BOutputConfiguration::kNumFXSlots; ++i) {
                templates[p * BOutputConfiguration::kNumFXSlots + i] = std::move(partition.templateObjects[i]);
                processing[p * BOutputConfiguration::kNumFXSlots + i] = std::move(partition.processingObjects[i]);
            }
        }
    };
    if (engine != nullptr) {
        // The audio thread may still be running the objects: take them out between two blocks,
        // destroy them afterwards on this thread.
        constexpr int kHolders = BOutputConfiguration::kMaxPartitions * BOutputConfiguration::kNumFXSlots;
        auto* templates = new BSoundObjContainer[kHolders];
        auto* processing = new BSoundObjContainer[kHolders];
        RunSyncedJob(engine, [&] { detachObjects(templates, processing); });
        delete[] templates;
        delete[] processing;
    } else {
        for (Partition& partition : outputConfiguration.partitions)
            for (int i = 0; i < BOutputConfiguration::kNumFXSlots; ++i) {
                partition.templateObjects[i].Clear();
                partition.processingObjects[i].Clear();
            }
    }
}

BProgramContainer* BBank::GetSlot(int slot) const noexcept {
    return slot >= 0 && slot < kNumSlots ? slots[slot] : nullptr;
}

BProgram* BBank::GetProgram(int programIdx) const noexcept {
    if (!validProgramIdx(programIdx))
        return nullptr;
    BProgramContainer* slot = slots[slotOf(programIdx)];
    return slot != nullptr ? slot->programs[positionOf(programIdx)] : nullptr;
}

bool BBank::publishProgram(BProgramContainer& slot, int position, BProgram* program) {
    // The audio thread walks programList and reads kind every block: the longer list is built
    // here and swapped in by one job together with the instrument and the kind, so the audio
    // side never sees a list being reallocated or a slot that plays before it has buffers.
    std::vector<std::int16_t> list;
    try {
        list.reserve(slot.programList.size() + 1);
        list.assign(slot.programList.begin(), slot.programList.end());
        list.push_back(static_cast<std::int16_t>(position));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const bool fill = slot.kind == BProgramContainer::kEmpty;
    // An empty slot is not processed, so its buffers can be set up here. A slot filled this way
    // has never been given its partition's channel count.
    if (fill && (slot.mixBuffers.IsEmpty() || slot.mixBuffers[0].numChannels == 0))
        slot.ChangeOutputPartition(outputConfiguration, slot.outputPartition, true);
    // The partition gives its channel count only to the instruments the slot holds already; the
    // new one, not reachable yet, takes it here, or its buses would carry no channels at all.
    if (!slot.mixBuffers.IsEmpty() && slot.mixBuffers[0].numChannels > 0 &&
        program_access::ProgramNumChannels(program) != slot.mixBuffers[0].numChannels)
        program_access::SetProgramNumChannels(program, slot.mixBuffers[0].numChannels);
    RunSyncedJob(engine, [this, &slot, &list, position, program, fill] {
        slot.programList.swap(list);
        slot.programs[position] = program;
        if (fill) {
            slot.kind = BProgramContainer::kSingle;
            RefreshOccupancy();
        }
    });
    // `list` holds the old storage now and releases it here, after the job ran.
    return true;
}

BBank::Result BBank::NewProgram(int programIdx) {
    // Checked before anything is built: an instrument for an index outside the multi would have
    // nowhere to go.
    if (!validProgramIdx(programIdx) || slots[slotOf(programIdx)] == nullptr)
        return Result::badIndex;
    modified = true;
    BProgramContainer& slot = *slots[slotOf(programIdx)];
    const int position = positionOf(programIdx);
    if (slot.programs[position] != nullptr)
        return Result::occupied;
    BProgram* program = program_access::CreateProgram(engine, programIdx, true);
    if (program == nullptr)
        return Result::noMemory;
    if (!publishProgram(slot, position, program)) {
        program_access::DestroyProgram(program);
        return Result::noMemory;
    }
    return Result::ok;
}

BBank::Result BBank::NewProgramContainer(int slotIdx) {
    BProgramContainer* slot = GetSlot(slotIdx);
    if (slot == nullptr)
        return Result::badIndex;
    modified = true;
    if (slot->kind != BProgramContainer::kEmpty)
        return Result::occupied;
    // Not processed while empty: the buffers first, then the kind between two blocks.
    slot->ChangeOutputPartition(outputConfiguration, slot->outputPartition, true);
    RunSyncedJob(engine, [this, slot] {
        slot->kind = BProgramContainer::kBank;
        RefreshOccupancy();
    });
    return Result::ok;
}

BBank::Result BBank::RemoveProgram(int programIdx) {
    // Callers are meant to check; an index without an instrument is refused rather than trusted.
    if (GetProgram(programIdx) == nullptr)
        return Result::badIndex;
    modified = true;
    const int slotIdx = slotOf(programIdx);
    const int position = positionOf(programIdx);
    BProgramContainer& slot = *slots[slotIdx];
    if (glueInfo.undoActive)
        program_access::EraseUndoHistory(programIdx);
    if (engine != nullptr)
        engine->SuspendSlot(slotIdx);
    // The kind is read every block even for a suspended slot; erasing never reallocates.
    BProgram* program = slot.programs[position];
    RunSyncedJob(engine, [this, &slot, position] {
        if (slot.kind == BProgramContainer::kSingle) {
            slot.kind = BProgramContainer::kEmpty;
            RefreshOccupancy();
        }
        auto it = std::find(slot.programList.begin(), slot.programList.end(), static_cast<std::int16_t>(position));
        if (it != slot.programList.end())
            slot.programList.erase(it);
        slot.programs[position] = nullptr;
    });
    program_access::DestroyProgram(program);
    if (engine != nullptr) {
        engine->CalculateOverallLatency();
        engine->IO_ResumeEngineFullStop(slotIdx);
    }
    return Result::ok;
}

BBank::Result BBank::RemoveProgramContainer(int slotIdx) {
    BProgramContainer* slot = GetSlot(slotIdx);
    if (slot == nullptr)
        return Result::badIndex;
    if (slot->kind == BProgramContainer::kEmpty)
        return Result::ok;
    modified = true;
    if (glueInfo.undoActive)
        for (auto it = slot->programList.rbegin(); it != slot->programList.rend(); ++it)
            program_access::EraseUndoHistory(slotIdx * kProgramsPerSlot + *it);
    if (engine != nullptr) {
        BEngine* owner = engine;
        RunSyncedJob(engine, [this, slot, owner] {
            slot->kind = BProgramContainer::kEmpty;
            RefreshOccupancy();
            owner->CalculateOverallLatency();
        });
    } else {
        slot->kind = BProgramContainer::kEmpty;
        RefreshOccupancy();
    }
    // The audio thread no longer visits the slot: its list and instruments go on this thread.
    while (!slot->programList.empty()) {
        const int position = slot->programList.back();
        slot->programList.pop_back();
        if (position >= 0 && position < BProgramContainer::kMaxPrograms) {
            program_access::DestroyProgram(slot->programs[position]);
            slot->programs[position] = nullptr;
        }
    }
    return Result::ok;
}

BBank::Result BBank::ResetProgram(int programIdx) {
    if (!validProgramIdx(programIdx) || slots[slotOf(programIdx)] == nullptr)
        return Result::badIndex;
    modified = true;
    BProgramContainer& slot = *slots[slotOf(programIdx)];
    const int position = positionOf(programIdx);
    Result result = Result::ok;
    if (BProgram* existing = slot.programs[position]) {
        if (glueInfo.undoActive)
            program_access::EraseUndoHistory(programIdx);
        // The reset frees and builds groups, zones and texts: it runs here while the suspended
        // slot is skipped by the audio thread, never as a job inside a block.
        const int slotIdx = slotOf(programIdx);
        if (engine != nullptr)
            engine->SuspendSlot(slotIdx);
        program_access::ResetProgram(existing);
        if (engine != nullptr) {
            engine->CalculateOverallLatency();
            engine->IO_ResumeEngineFullStop(slotIdx);
        }
        return result;
    } else if (BProgram* program = program_access::CreateProgram(engine, programIdx, false)) {
        if (!publishProgram(slot, position, program)) {
            program_access::DestroyProgram(program);
            result = Result::noMemory;
        }
    } else {
        result = Result::noMemory;
    }
    if (engine != nullptr)
        engine->CalculateOverallLatency();
    return result;
}

int BBank::CalculateInstrumentLatency() const {
    int largest = 0;
    for (const BProgramContainer* slot : slots) {
        if (slot == nullptr || slot->kind == BProgramContainer::kEmpty)
            continue;
        for (std::int16_t position : slot->programList)
            if (const BProgram* program = slot->GetProgram(position))
                largest = std::max(largest, program_access::ProgramLatency(program));
    }
    return largest;
}

void BEngine::CalculateOverallLatency() {
    instrumentLatency = bank != nullptr ? bank->CalculateInstrumentLatency() : 0;
}

int BBank::GetOutputMaskFromPartitionIdx(int partition) const noexcept {
    return outputConfiguration.GetOutputMaskFromPartitionIdx(partition);
}

int BBank::GetPartitionIdxFromOutputMask(unsigned int mask) const noexcept {
    return outputConfiguration.GetPartitionIdxFromOutputMask(mask);
}

void BBank::CheckOutputConfiguration() {
    outputConfiguration.CheckOutputConfiguration();
}
