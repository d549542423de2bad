/*
 * Checks how an instrument sets up its insert buses, its main bus and bus 20, and how
 * instrument-wide calls reach them. The fixture creates a fresh program bound to its own engine
 * for each test, with the CPU count forced to 2, and puts the global count back afterwards. The
 * tests look at the buses both through their direct getters and by bus number, so the two ways of
 * access must agree on the same objects.
 */
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"

#include "Core/BOptions.h"
#include "../MultiTestPool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class BProgramBusesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        m_savedCPUs = BOptions::numCPUsUsed;
        // Set before the program is created, because the tests expect two mix buffers in each bus
        // whatever the machine's own CPU count is.
        BOptions::numCPUsUsed = 2;
        program = BProgram::Create(&engine, engine.sharedObjectSync, 7);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the program goes while the
        // engine it points to still exists.
        BProgram::Destroy(program);
        BOptions::numCPUsUsed = m_savedCPUs;
    }

    BEngine engine;
    BProgram* program = nullptr;

private:
    int m_savedCPUs = 0;
};

TEST_F(BProgramBusesTest, NewInstrumentHasItsEighteenBusesWithTheirDefaults)
{
    // The number is the index plus 3 and the name counts from 1: index 4 is number 7 and is called
    // "Bus 5".
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b) {
        SCOPED_TRACE(b);
        BInsertBus* bus = program->GetInsertBus(b);
        ASSERT_NE(bus, nullptr);
        EXPECT_EQ(bus->program, program);
        EXPECT_EQ(bus->engine, &engine);
        EXPECT_EQ(bus->index, b);
        EXPECT_EQ(bus->GetBusNumber(), b + 3);
        EXPECT_EQ(bus->name, "Bus " + std::to_string(b + 1));
        EXPECT_FLOAT_EQ(bus->volume, 1.0f);
        EXPECT_FLOAT_EQ(bus->pan, 0.0f);
        EXPECT_EQ(bus->outputTarget, BInsertBus::kOutputMainBusIn);
        ASSERT_EQ(bus->mixBuffers.Count(), 2);
        EXPECT_EQ(bus->mixBuffers[1].blockSize, 1024);
        EXPECT_EQ(program->GetBusByNumber(b + 3), bus);
    }
    struct Row {
        BInsertBus* bus;
        int number;
    };
    // Both buses carry index -1, so the index cannot tell them apart and only the number does. The
    // name still follows index plus 1, hence "Bus 0", and the volume starts at 0.5 rather than 1.
    for (const Row& row : {Row{program->GetMainBus(), 1}, Row{program->GetMasterFXBus(), 20}}) {
        SCOPED_TRACE(row.number);
        ASSERT_NE(row.bus, nullptr);
        EXPECT_EQ(row.bus->engine, &engine);
        EXPECT_EQ(row.bus->index, -1);
        EXPECT_EQ(row.bus->GetBusNumber(), row.number);
        EXPECT_EQ(row.bus->name, "Bus 0");
        EXPECT_FLOAT_EQ(row.bus->volume, 0.5f);
        EXPECT_EQ(row.bus->mixBuffers.Count(), 2);
        EXPECT_EQ(program->GetBusByNumber(row.number), row.bus);
    }
    EXPECT_NE(program->GetMainBus(), program->GetMasterFXBus());
    // Numbers 2 and 19 lie just outside the insert buses' range and must give null, not a
    // neighbouring bus.
    EXPECT_EQ(program->GetBusByNumber(2), nullptr);
    EXPECT_EQ(program->GetBusByNumber(19), nullptr);
}

TEST_F(BProgramBusesTest, ResetRestoresTheInsertBusesButLeavesMainBusAndBus20)
{
    // Each value differs from its bus's default (1.0 for the insert bus, 0.5 for the other two),
    // so a reset that went too far or not far enough would show.
    program->GetInsertBus(4)->volume = 0.1f;
    program->GetInsertBus(4)->outputTarget = 3;
    program->GetMainBus()->volume = 0.2f;
    program->GetMasterFXBus()->volume = 0.3f;
    program->ResetParameters();
    EXPECT_FLOAT_EQ(program->GetInsertBus(4)->volume, 1.0f);
    EXPECT_EQ(program->GetInsertBus(4)->outputTarget, BInsertBus::kOutputMainBusIn);
    EXPECT_FLOAT_EQ(program->GetMainBus()->volume, 0.2f);
    EXPECT_FLOAT_EQ(program->GetMasterFXBus()->volume, 0.3f);
}

TEST_F(BProgramBusesTest, ChannelCountReachesEveryBusAndTheEffectInputIsTheMainBuses)
{
    program->SetNumChannels(2);
    // Samples the main bus, the first, a middle and the last insert bus, and bus 20.
    for (int number : {1, 3, 10, 18, 20}) {
        SCOPED_TRACE(number);
        BInsertBus* bus = program->GetBusByNumber(number);
        EXPECT_EQ(bus->numChannels, 2);
        EXPECT_EQ(bus->mixBuffers[0].numChannels, 2);
        EXPECT_EQ(bus->mixBuffers[1].numChannels, 2);
    }
    EXPECT_EQ(program->GetNumChannelsIFXIn(), 2);
    // The effect input is the main bus's, not a copy of the instrument's count.
    program->GetMainBus()->numChannels = 6;
    EXPECT_EQ(program->GetNumChannelsIFXIn(), 6);
}

TEST_F(BProgramBusesTest, RebindingTheEngineReachesEveryBus)
{
    program->SetEngineRef(nullptr);
    for (int number : {1, 3, 18, 20})
        EXPECT_EQ(program->GetBusByNumber(number)->engine, nullptr);
    // Binding back proves that the call also works from null, and the program has its engine again
    // when TearDown destroys it.
    program->SetEngineRef(&engine);
    for (int number : {1, 3, 18, 20})
        EXPECT_EQ(program->GetBusByNumber(number)->engine, &engine);
}

} // namespace
