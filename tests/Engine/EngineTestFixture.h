#pragma once
// Base fixtures of the engine suites. BasicOneInstrumentEngineTest: an engine whose slot 0 holds
// one instrument at program index 0; the engine runs with one audio thread and the thread count
// is put back after the test; suites add their own set-up through the hooks, which run only once
// the instrument exists. DetachedProgramTest: an instrument made without an engine, as a loader
// makes one. Used on the test's own thread.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"

#include "Core/BOptions.h"
#include "MultiTestPool.h"

#include <gtest/gtest.h>

#include <memory>

namespace tessora::test {

// The zone plays every key at every velocity.
inline void playEveryNote(BZone& zone) noexcept
{
    zone.lowKey = 0;
    zone.highKey = 127;
    zone.lowVelocity = 1;
    zone.highVelocity = 127;
}

template <class Engine>
class BasicOneInstrumentEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureGlobalPool();
        m_savedCPUs = BOptions::numCPUsUsed;
        BOptions::numCPUsUsed = 1;
        engine = std::make_unique<Engine>();
        ASSERT_EQ(engine->GetBank()->NewProgram(0), BBank::Result::ok);
        program = engine->GetProgram(0);
        ASSERT_NE(program, nullptr);
        SetUpInstrument();
    }
    void TearDown() override
    {
        TearDownInstrument();
        engine.reset();
        BOptions::numCPUsUsed = m_savedCPUs;
    }

    // After the instrument is made; a failed assertion here fails the test.
    virtual void SetUpInstrument() {}
    // Before the engine goes.
    virtual void TearDownInstrument() {}

    // Every MIDI channel plays slot 0, whose stereo instrument sounds through a stereo output,
    // with the voices' buffers set up as the instance does when it starts.
    void PlayStereoFromEveryChannel()
    {
        BBank& multi = *engine->GetBank();
        for (auto& setting : multi.midiChannels)
            setting = 0;
        multi.outputConfiguration.InitializeMinimumStereo();
        program->SetNumChannels(2);
        engine->MaxNumChannelsChanged();
    }

    std::unique_ptr<Engine> engine;
    BProgram* program = nullptr;

private:
    int m_savedCPUs = 0;
};

using OneInstrumentEngineTest = BasicOneInstrumentEngineTest<BEngine>;

template <int ProgramIdx>
class DetachedProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureGlobalPool();
        program = BProgram::Create(nullptr, nullptr, ProgramIdx);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override { BProgram::Destroy(program); }

    BProgram* program = nullptr;
};

} // namespace tessora::test
