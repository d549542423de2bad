#pragma once
// The send effects built so far report no latency that a test can choose: a pass-through of the
// slot's kind, with the given latency, takes the place of a send entry's object (the old object
// goes back to the pool). Call between blocks, as the send builder would.

#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Support/BPoolNew.h"

#include <gtest/gtest.h>

namespace tessora::test {

inline void StandInWithLatency(BProgram::SendFXEntry& entry, int frames)
{
    ASSERT_NE(entry.effect, nullptr);
    auto* standIn = BPoolNew<BEffectPassThrough>();
    ASSERT_NE(standIn, nullptr);
    BEffectBase* old = entry.effect;
    standIn->classId = old->classId;
    standIn->noDry = old->noDry;
    standIn->SetNumChannels(old->GetNumChannelsIn());
    for (int t = 0; t < EngineConfig::RenderThreadCount(); ++t)
        if (old->GetAuxProcessBuffer(t) != nullptr)
            standIn->CreateAuxProcessBuffer(t, old->GetAuxProcessBuffer(t)->numChannels);
    standIn->SetLatency(frames);
    entry.effect = standIn;
    entry.size = sizeof(BEffectPassThrough);
    BPoolDelete(old);
}

} // namespace tessora::test
