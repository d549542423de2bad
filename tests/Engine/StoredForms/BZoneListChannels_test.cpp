// Zone lists read from a chunk tree (a whole instrument, zones imported into a group): each
// group that received zones ends with the channel count of its widest sample, mono counting as
// stereo, and the default routing for it, as when the samples were set one by one.

#include "Core/BPatchHeaderV42.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Serialization/BSerializable.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/MemoryStream.h"

#include "../EngineTestFixture.h"
#include "../SampleWaveFiles.h"
#include "../WaveZoneTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tessora::test::pathOf;

class ZoneListChannelsTest : public tessora::test::WaveZoneTest<tessora::test::OneInstrumentEngineTest> {
protected:
    // A WAVE file of `channels` channels in the folder.
    BFileName wideWave(const std::string& name, unsigned channels)
    {
        return pathOf(dir.write(name, tessora::test::waveFile(tessora::test::kWave16, channels, 300, 44100,
                                                              [](int f, int c) { return ((f + c) % 50) / 100.0; })));
    }
    std::vector<int> counts() const
    {
        std::vector<int> out;
        for (int g = 0; g < program->GetNumGroups(); ++g)
            out.push_back(program->GetGroup(g)->baseChannelCount);
        return out;
    }
};

TEST_F(ZoneListChannelsTest, InstrumentReadGivesEveryGroupItsWidestSample)
{
    // Group 0: mono, then four channels, then mono again; group 1: mono only; group 2: no zones.
    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 2);
    addWaveZone(0, wave("mono.wav", 300));
    addWaveZone(0, wideWave("quad.wav", 4));
    addWaveZone(0, wave("mono2.wav", 300));
    addWaveZone(1, wave("mono3.wav", 300));
    ASSERT_EQ(counts(), (std::vector<int>{4, 2, 0}));

    OV::GP::MemoryStream out;
    ASSERT_TRUE(out.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{4096}));
    {
        SER::WriteContext context(engine.get(), BFileName(), 0, 0, 0);
        SER::CHUNKED::Write(out, *program, context);
        context.StoreFNTable(out);
    }
    const auto& storage = out.getMemoryStorage();
    std::vector<unsigned char> bytes(storage.getData(), storage.getData() + storage.getPos64());

    releaseSamples();
    ASSERT_EQ(engine->GetBank()->RemoveProgram(0), BBank::Result::ok);
    OV::GP::MemoryStream in;
    ASSERT_TRUE(in.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
    SER::ReadContext context(engine.get(), BFileName(), 0, 0, 0);
    context.findAndLoadFNTable(in);
    context.currentSlot = 0;
    context.currentProgramIndex = 0;
    program = context.programFactory(0);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(context.findFirstProgram(in));
    SER::Read(in, *program, context);
    EXPECT_FALSE(context.readingZoneList);

    ASSERT_EQ(program->GetNumZones(), 4);
    EXPECT_EQ(counts(), (std::vector<int>{4, 2, 0}));
    // The routing is the default one of the adopted count.
    BGroup fresh;
    fresh.baseChannelCount = 4;
    fresh.InitializeRouting();
    EXPECT_EQ(program->GetGroup(0)->GetNumChannelsOut(), fresh.GetNumChannelsOut());
    EXPECT_TRUE(messages.empty());
}

TEST_F(ZoneListChannelsTest, ImportedZonesWidenTheReceivingGroup)
{
    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
    addWaveZone(0, wideWave("six.wav", 6));
    addWaveZone(1, wave("mono.wav", 300));
    ASSERT_EQ(counts(), (std::vector<int>{6, 2}));

    void* block = nullptr;
    const int size = engine->IO_ExportZonesMem(0, std::vector<int>{0}, &block, false);
    ASSERT_GT(size, static_cast<int>(BPatchHeaderV42::kSize));
    const std::vector<unsigned char> image(static_cast<unsigned char*>(block), static_cast<unsigned char*>(block) + size);
    ASSERT_EQ(engine->IO_ImportZonesMem(0, 1, image.data(), size, false), 0);
    EXPECT_EQ(counts(), (std::vector<int>{6, 6}));
}

} // namespace
