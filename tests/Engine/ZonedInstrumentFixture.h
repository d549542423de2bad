#pragma once
// An engine whose slot 0 holds one instrument with groups 0 and 1, and a one-channel sample of
// kZonedFrames frames at 44100 Hz that zones share; every slot listens on all channels and the
// master tune is 1. Suites add zones with addZone, which rebuilds the note-on table.

#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "EngineTestFixture.h"
#include "SampleObjPoolScope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tessora::test {

inline constexpr int kZonedFrames = 1000;
inline constexpr int kZonedRate = 44100;

class ZonedInstrumentEngineTest : public OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        m_savedTune = BOptions::masterTune;
        m_savedBackground = BOptions::loadSamplesInBackground;
        BOptions::masterTune = 1.0f;
        bank = engine->GetBank();
        for (auto& setting : bank->midiChannels)
            setting = 0;
        while (program->GetNumGroups() < 2)
            ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
        sample = makeSample(true);
    }
    void TearDownInstrument() override
    {
        for (BZone* zone : program->zones)
            zone->SetSampleRef(nullptr);
        BOptions::masterTune = m_savedTune;
        BOptions::loadSamplesInBackground = m_savedBackground;
    }

    static std::unique_ptr<BSample> makeSample(bool withAudio)
    {
        auto s = std::make_unique<BSample>(BFileName());
        if (withAudio) {
            const std::vector<float> audio(kZonedFrames, 0.25f);
            EXPECT_TRUE(s->SetAudioF32(audio.data(), kZonedFrames, 1, kZonedRate));
        }
        return s;
    }
    // A zone of group `groupIdx` on keys lo..hi and velocities vlo..vhi, root key 60, over the
    // shared sample unless another is given; the note-on table is rebuilt.
    int addZone(int groupIdx, int lo, int hi, int vlo = 1, int vhi = 127, BSample* s = nullptr)
    {
        const int z = program->AddZone(groupIdx, nullptr);
        EXPECT_GE(z, 0);
        BZone* zone = program->GetZone(z);
        zone->lowKey = static_cast<std::int16_t>(lo);
        zone->highKey = static_cast<std::int16_t>(hi);
        zone->lowVelocity = static_cast<std::int16_t>(vlo);
        zone->highVelocity = static_cast<std::int16_t>(vhi);
        zone->rootKey = 60;
        zone->SetSampleRef(s != nullptr ? s : sample.get());
        program->CalculateNoteOnLookupTable();
        return z;
    }

    BBank* bank = nullptr;
    // The sample-object pool start-up makes, before the engine: voices take their cache buffers
    // from it, and a voice without them fails its reads of the sample.
    PoolScope samplePool;
    std::unique_ptr<BSample> sample;

private:
    float m_savedTune = 1.0f;
    bool m_savedBackground = false;
};

} // namespace tessora::test
