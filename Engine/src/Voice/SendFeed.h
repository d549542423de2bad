#pragma once
// What the two feeds into an instrument's send effects and bus side-chain inputs share: the
// "Send Levels" effect of a bus chain (BInsertBusProcess.cpp) and that of a voice
// (BDspSends.cpp). [audio, workers]: they read the objects the audio path runs.

#include "Engine/Model/BProgram.h"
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

// The slots of an instrument's send effects, found in one pass over the entries before a send
// step walks them: bit i of `running` set where the running object of slot i is active, of
// `templates` where its template is. An empty slot costs a test of its two active flags (most
// slots are empty).
struct SendSlots {
    unsigned running = 0;
    unsigned templates = 0;

    explicit SendSlots(const BProgram& program) noexcept
    {
#pragma GCC unroll 8
        for (int i = 0; i < BProgram::kNumSendSlots; ++i) {
            const BProgram::SendFXEntry& r = program.sendFX[BProgram::kNumSendSlots + i];
            const BProgram::SendFXEntry& t = program.sendFX[i];
            if (r.active && r.effect != nullptr) [[unlikely]]
                running |= 1u << i;
            if (t.active && t.effect != nullptr) [[unlikely]]
                templates |= 1u << i;
        }
    }
    // The slots where SendEffect is not null.
    unsigned InUse() const noexcept { return running | templates; }
    // The effect of a slot set in InUse(): the running object where it is active, else the
    // template (what SendEffect gives).
    BEffectBase* Effect(const BProgram& program, int i) const noexcept
    {
        return program.sendFX[(running >> i & 1u) != 0 ? BProgram::kNumSendSlots + i : i].effect;
    }
};

// Whether the effect's latency-compensation input line of the thread is set up: a feed then goes
// through the process data's scratch channels into the line instead of into the input buffer.
inline bool HasInputDelay(BEffectBase& effect, int thread) noexcept
{
    const BMultiChannelDelayBuffer* line = effect.GetInputDelay(thread);
    return line != nullptr && line->numChannels > 0 && line->blockSize > 0;
}

} // namespace send_feed
