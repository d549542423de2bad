/*
 * Forwards calls from the mixing and structural code to an instrument, its engine and the global
 * undo buffer, keeping no state of its own. Creation either delegates to BProgram::Create or
 * assembles a bare instrument by hand. Most instrument calls dereference their pointer unchecked,
 * so callers pass a live program; the engine queries accept null.
 */
#include "Model/MultiProgramAccess.h"

#include "Core/BUndoBuffer.h"

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectBase.h"

#include "Core/BGlueInfo.h"

#include <algorithm>

#include "Engine/Model/BInsertBus.h"
#include "Engine/Voice/BLatencyCompensation.h"

namespace program_access {

BProgram* CreateProgram(BEngine* engine, int programIdx, bool withDefaultGroup) {
    OV::GP::SharedAudioObjectSync* sync = engine != nullptr ? engine->sharedObjectSync : nullptr;
    if (withDefaultGroup)
        return BProgram::Create(engine, sync, programIdx);
    // This path skips BProgram::Create, so the index, engine reference and script parser have to
    // be set up by hand below.
    BProgram* program = BPoolNew<BProgram>(engine, sync);
    if (program == nullptr)
        return nullptr;
    program->programIdx = programIdx;
    program->SetEngineRef(engine);
    program->SetupScriptParser(false);
    return program;
}

void DestroyProgram(BProgram* program) {
    BProgram::Destroy(program);
}

void ResetProgram(BProgram* program) {
    program->ResetParameters();
}

int ProgramIndex(const BProgram* program) { return program->programIdx; }
void ProgramIdxChanged(BProgram* program, int newIndex) { program->ProgramIdxChanged(newIndex); }
float ProgramVolume(const BProgram* program) { return program->volume; }
float ProgramPan(const BProgram* program) { return program->pan; }
int ProgramNumChannels(const BProgram* program) { return program->numChannels; }
// Callers use the result as two consecutive floats, so the pan smoothing value must directly
// follow appliedVolume in BProgram.
float* ProgramSlotSmoothing(BProgram* program) { return &program->appliedVolume; }

BMultiChannelProcessBuffer* ProgramOutputBuffer(BProgram* program) {
    BInsertBus* bus = program->GetMainBus();
    if (bus == nullptr || bus->mixBuffers.IsEmpty())
        return nullptr;
    // Points into the bus's own array, so it is valid only while the bus keeps that buffer.
    return &bus->mixBuffers[0];
}

void SetProgramNumChannels(BProgram* program, int channels) {
    program->SetNumChannels(channels);
}

int ProgramLatency(const BProgram* program) {
    // The send effects' latency is part of T: without it the engine would align the outputs
    // to less than the instrument's real delay.
    return BLatencyCompensation::TotalLatency(*program);
}

BEffectBase* ProgramSendEffect(BProgram* program, int slot) {
    if (slot < 0 || slot >= kNumSendSlots)
        return nullptr;
    // Templates fill the first half of sendFX and processing objects the second: with 8 slots,
    // slot 3 has its template at 3 and its running effect at 11.
    const BProgram::SendFXEntry& running = program->sendFX[BProgram::kNumSendSlots + slot];
    if (running.active && running.effect != nullptr)
        return running.effect;
    const BProgram::SendFXEntry& templ = program->sendFX[slot];
    if (templ.active && templ.effect != nullptr)
        return templ.effect;
    return nullptr;
}

void EraseUndoHistory(int programIdx)
{
    BUndoBuffer::undoBuffer.EraseAllProgramEntries(programIdx);
}

void SwapUndoHistories(int a, int b)
{
    BUndoBuffer::undoBuffer.SwapProgramIdx(a, b);
}

const BOutputConfiguration* OutputConfiguration(const BEngine* engine) {
    if (engine == nullptr || engine->bank == nullptr)
        return nullptr;
    // The configuration belongs to the bank, so the pointer must not outlive it.
    return &engine->bank->outputConfiguration;
}

float SampleRate(const BEngine* engine) {
    return engine != nullptr ? engine->sampleRate : 44100.0f;
}

} // namespace program_access
