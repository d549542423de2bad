#pragma once
// A zone of group 0 over every key and velocity that plays a WAVE file, loaded through the
// engine, looped until its end; group 0 becomes mono, its channel reaching both channels of the
// main bus. Used on the test's own thread.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"

#include "Core/BFileName.h"
#include "EngineTestFixture.h"

#include <gtest/gtest.h>

namespace tessora::test {

// The zone, with the note-on table rebuilt; null (the test failed) when the engine refuses it.
inline BZone* addLoopedWaveZone(BEngine& engine, BProgram& program, const BFileName& file, int rootKey,
                                int loopStart, int loopLength)
{
    const int z = program.AddZone(0, nullptr);
    EXPECT_GE(z, 0);
    if (z < 0)
        return nullptr;
    const auto loaded = engine.SetSample(0, z, file, false, false, nullptr, nullptr, true);
    EXPECT_EQ(loaded, BEngine::kOk);
    if (loaded != BEngine::kOk)
        return nullptr;
    BZone* zone = program.GetZone(z);
    playEveryNote(*zone);
    zone->rootKey = static_cast<decltype(zone->rootKey)>(rootKey);
    BLoop& loop = zone->loops.loops[0];
    loop.SetLoopMode(BLoop::eLoopUntilEnd);
    loop.loopStart = loop.loopStart2 = loopStart;
    loop.loopLength = loop.loopLength2 = loopLength;
    program.CalculateNoteOnLookupTable();
    BGroup* group = program.GetGroup(0);
    group->baseChannelCount = 1;
    group->InitializeRouting();
    return zone;
}

} // namespace tessora::test
