#pragma once
// The calls the multi and its slot containers make into the instrument class and the undo
// history, gathered in one place so the mixing and structural code stays readable. Private to
// the engine library. Thread use is the caller's (see BBank and BProgramContainer).

#include <cstdint>

class BEngine;
class BEffectBase;
class BMultiChannelProcessBuffer;
class BOutputConfiguration;
class BProgram;

namespace program_access {

// Number of send-effect slots of an instrument.
constexpr int kNumSendSlots = 8;

// [control] An instrument for programIdx in a zeroed block of the global pool, bound to engine;
// with withDefaultGroup it also gets its default group and group buffers. Null when the pool has
// no block or instruments cannot be built.
BProgram* CreateProgram(BEngine* engine, int programIdx, bool withDefaultGroup);
// [control] Destroys the instrument and returns its block to the pool. Null does nothing.
void DestroyProgram(BProgram* program);
// [control] BProgram::ResetParameters.
void ResetProgram(BProgram* program);

int ProgramIndex(const BProgram* program);
void ProgramIdxChanged(BProgram* program, int newIndex);
float ProgramVolume(const BProgram* program);
float ProgramPan(const BProgram* program);
int ProgramNumChannels(const BProgram* program);
// The two floats the slot container keeps its volume and pan smoothing of the instrument in.
float* ProgramSlotSmoothing(BProgram* program);
// The instrument's output block: the first process buffer of its main bus; null when none.
BMultiChannelProcessBuffer* ProgramOutputBuffer(BProgram* program);
void SetProgramNumChannels(BProgram* program, int channels);
// max(0, insert-bus latencies) + main-bus latency + send-effect latency, in frames.
int ProgramLatency(const BProgram* program);
// [audio] The effect that runs in send slot `slot`: the valid processing object, else the valid
// template object; null when none.
BEffectBase* ProgramSendEffect(BProgram* program, int slot);

// Undo histories (only while undo is active).
void EraseUndoHistory(int programIdx);
void SwapUndoHistories(int a, int b);

const BOutputConfiguration* OutputConfiguration(const BEngine* engine);
float SampleRate(const BEngine* engine);

} // namespace program_access
