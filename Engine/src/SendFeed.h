#pragma once
// What the two feeds into an instrument's send effects and bus side-chain inputs share: the
// "Send Levels" effect of a bus chain (BInsertBusProcess.cpp) and that of a voice
// (BDspSends.cpp). [audio, workers]: they read the objects the audio path runs.

#include "Engine/BProgram.h"
#include "Engine/Effect/BEffectBase.h"

namespace send_feed {

// Levels and running gains below 2^-16 are inaudible: a settled feed there is skipped.
constexpr float kInaudible = 1.52587890625e-5f;

// The send effect of slot i the audio path uses: the active running object, else the active
// template; null for none.
inline BEffectBase* SendEffect(const BProgram& program, int i) noexcept
{
    if (i < 0 || i >= BProgram::kNumSendSlots)
        return nullptr;
    const BProgram::SendFXEntry& running = program.sendFX[BProgram::kNumSendSlots + i];
    if (running.active && running.effect != nullptr)
        return running.effect;
    const BProgram::SendFXEntry& templ = program.sendFX[i];
    if (templ.active && templ.effect != nullptr)
        return templ.effect;
    return nullptr;
}

// Whether the effect's latency-compensation input line of the thread is set up: a feed then goes
// through the process data's scratch channels into the line instead of into the input buffer.
inline bool HasInputDelay(BEffectBase& effect, int thread) noexcept
{
    const BMultiChannelDelayBuffer* line = effect.GetInputDelay(thread);
    return line != nullptr && line->numChannels > 0 && line->blockSize > 0;
}

} // namespace send_feed
