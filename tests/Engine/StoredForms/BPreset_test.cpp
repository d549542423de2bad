// The preset framework: which kind the factory makes for each location, the common body, the
// passes a read makes over the selected groups or the buses, and the backup that puts a target
// back after a read that failed part-way. A probe kind stores one value per target, so every pass
// shows which target it touched.
#include "Engine/StoredForms/BPreset.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"

#include "../EngineTestFixture.h"
#include "../SerTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using tessora::test::SerBytes;
using tessora::test::SerReader;
using tessora::test::SerWriter;

// (group index, bus number) -> the value the probe's data holds there.
using Store = std::map<std::pair<int, int>, std::int32_t>;

// A kind whose data is one s32 per target. Reading after `failAfter` passes throws, as a body
// that turns out to be damaged part-way does.
class ProbePreset : public PresetImpl {
public:
    ProbePreset(BEngine* engine, int levels, int programIdx, int groupIdx, int busNumber, Store& store)
        : PresetImpl(engine, programIdx, groupIdx, 0, busNumber, false, false), m_levels(levels), m_store(store)
    {
    }
    int getDestination() const override { return m_levels; }

    std::vector<std::pair<int, int>> passes; // targets read, in order
    std::vector<std::pair<int, int>> rebuilt; // targets postReadImpl ran for
    int failAfter = -1;

protected:
    void doWriteImpl(OV::GP::Stream& stream, SER::WriteContext&) const override
    {
        auto it = m_store.find(target());
        if (it == m_store.end())
            throw SER::BWrongValue(); // no such target
        stream.writeS32(it->second);
    }
    void doReadImpl(OV::GP::Stream& stream, SER::ReadContext&) override
    {
        if (failAfter >= 0 && static_cast<int>(passes.size()) == failAfter)
            throw SER::BStreamBadRead();
        passes.push_back(target());
        m_store[target()] = stream.readS32();
    }
    void postReadImpl() override { rebuilt.push_back(target()); }

private:
    std::pair<int, int> target() const { return {getGroupIdx(), getBusNumber()}; }
    int m_levels;
    Store& m_store;
};

class PresetFrameworkTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // Groups 0..3; the editor has selected 0 and 2.
        for (int g = 1; g < 4; ++g)
            ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
        for (int g = 0; g < 4; ++g)
            program->GetGroup(g)->selectedForEdit = g == 0 || g == 2;
    }

    // The preset chunk of a probe whose data is `value`.
    SerBytes chunkOf(std::int32_t value)
    {
        Store source{{{-1, 0}, value}};
        ProbePreset writer(engine.get(), Preset::kLevelInstrument, 0, -1, 0, source);
        SerWriter w;
        SER::CHUNKED::Write(w.stream, writer, w.context);
        return w.bytes();
    }
    void read(ProbePreset& preset, SerBytes bytes)
    {
        SerReader r(std::move(bytes));
        SER::CHUNKED::Read(r.stream, preset, r.context);
    }
};

TEST_F(PresetFrameworkTest, FactoryMakesTheKindOfEachLocationAndNothingElse)
{
    struct Row {
        int location;
        const std::type_info& kind;
        int levels;
    };
    const Row rows[] = {
        {BEngine::kPresetInsertFX, typeid(InsertFXPreset), 7},
        {BEngine::kPresetSendFX, typeid(SendFXPreset), 2},
        {BEngine::kPresetIntMod, typeid(IntModPreset), 1},
        {BEngine::kPresetTable, typeid(TablePreset), 1},
        {BEngine::kPresetSrcMode, typeid(SrcModePreset), 1},
        {BEngine::kPresetInsertFXChain, typeid(InsertFXChainPreset), 3},
        {BEngine::kPresetSendFXChain, typeid(SendFXChainPreset), 2},
        {BEngine::kPresetScript, typeid(ScriptPreset), 2},
        {BEngine::kPresetMultiScript, typeid(MultiScriptPreset), 4},
        {BEngine::kPresetSnapshot, typeid(Snapshot), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.location);
        std::unique_ptr<Preset> preset = Preset::presetFactory(engine.get(), row.location, 129, 3, 5, 7, true, false);
        ASSERT_NE(preset, nullptr);
        const Preset& made = *preset;
        EXPECT_EQ(typeid(made), row.kind);
        EXPECT_EQ(preset->getDestination(), row.levels);
        EXPECT_EQ(preset->getSerType(), PresetImpl::kChunkId);
        EXPECT_EQ(preset->getStructVersion(), 1);
        EXPECT_EQ(preset->getProgramIdx(), 129);
        EXPECT_EQ(preset->getGroupIdx(), 3);
        EXPECT_EQ(preset->getIndex(), 5);
        EXPECT_EQ(preset->getBusNumber(), 7);
        EXPECT_TRUE(preset->getSaveSamples());
        EXPECT_FALSE(preset->getCompressedSamples());
    }
    for (int location : {-1, 10, 1000})
        EXPECT_EQ(Preset::presetFactory(engine.get(), location, 0, -1, 0, 0, false, false), nullptr) << location;
}

TEST_F(PresetFrameworkTest, BodyIsPannerFlagAllowedLocationsThenTheKindsData)
{
    const SerBytes bytes = chunkOf(0x01020304);
    // Chunk id 0x30, length, unstructured flag, version 1, panner flag, locations, the s32.
    const SerBytes expected = {0x30, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                               0x00, 0x00, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(bytes, expected);
}

TEST_F(PresetFrameworkTest, ReadMakesOnePassForEverySelectedGroupOrEveryBus)
{
    struct Row {
        const char* name;
        int levels;
        int groupIdx;
        int busNumber;
        bool allBuses;
        std::vector<std::pair<int, int>> passes;
    };
    std::vector<std::pair<int, int>> everyBus;
    for (int bus = 3; bus <= 18; ++bus)
        everyBus.emplace_back(-1, bus);
    const Row rows[] = {
        // The command's group names none of the selected groups: they get it all the same.
        {"selected groups", Preset::kLevelGroup, 3, 0, false, {{0, 0}, {2, 0}}},
        {"group index past the groups", Preset::kLevelGroup | Preset::kLevelInstrument, 9, 0, false, {{0, 0}, {2, 0}}},
        {"instrument level of a group kind", 3, -1, 1, false, {{-1, 1}}},
        {"all buses selected", Preset::kLevelInstrument, -1, 5, true, everyBus},
        {"one bus", Preset::kLevelInstrument, -1, 5, false, {{-1, 5}}},
        {"main chain with all buses selected", Preset::kLevelInstrument, -1, 1, true, {{-1, 1}}},
        {"bus without the instrument level", Preset::kLevelMulti, -1, 5, true, {{-1, 5}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        program->allBusesSelected = row.allBuses;
        Store store;
        ProbePreset preset(engine.get(), row.levels, 0, row.groupIdx, row.busNumber, store);
        read(preset, chunkOf(77));
        EXPECT_EQ(preset.passes, row.passes);
        EXPECT_EQ(preset.rebuilt, row.passes);
        for (const auto& target : row.passes)
            EXPECT_EQ(store[target], 77); // every pass read the same data again
    }
}

TEST_F(PresetFrameworkTest, GroupLevelReadWithoutSelectedGroupsReadsNothing)
{
    for (int g = 0; g < 4; ++g)
        program->GetGroup(g)->selectedForEdit = false;
    Store store;
    ProbePreset preset(engine.get(), Preset::kLevelGroup, 0, 0, 0, store);
    read(preset, chunkOf(5));
    EXPECT_TRUE(preset.passes.empty());
    EXPECT_TRUE(store.empty());
}

TEST_F(PresetFrameworkTest, DamagedChunksAreRefusedBeforeTheTargetIsTouched)
{
    struct Row {
        const char* name;
        std::size_t at;
        std::uint8_t value;
        int code;
    };
    const Row rows[] = {
        {"another chunk id", 0, 0x31, SER::eSerFileCorrupt},
        {"older struct version", 7, 0x00, SER::eSerUnknownVersion},
        {"newer struct version", 7, 0x02, SER::eSerNewerApplicationNeeded},
        {"structured flag", 6, 0x01, SER::eSerFileCorrupt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SerBytes bytes = chunkOf(5);
        bytes[row.at] = row.value;
        Store store;
        ProbePreset preset(engine.get(), Preset::kLevelInstrument, 0, -1, 0, store);
        try {
            read(preset, bytes);
            ADD_FAILURE() << "read";
        } catch (const SER::BSerError& error) {
            EXPECT_EQ(error.code(), row.code);
        }
        EXPECT_TRUE(preset.passes.empty());
    }
    // A chunk cut short inside the kind's data.
    SerBytes cut = chunkOf(5);
    cut.resize(cut.size() - 2);
    Store store;
    ProbePreset preset(engine.get(), Preset::kLevelInstrument, 0, -1, 0, store);
    EXPECT_THROW(read(preset, cut), SER::BStreamBadRead);
}

TEST_F(PresetFrameworkTest, FailedReadPartWayPutsEveryTargetBack)
{
    Store store{{{0, 0}, 10}, {{2, 0}, 20}};
    ProbePreset preset(engine.get(), Preset::kLevelGroup, 0, 0, 0, store);
    preset.failAfter = 1; // group 0 is overwritten, then group 2's pass fails
    ASSERT_TRUE(preset.keepTargetState());
    EXPECT_THROW(read(preset, chunkOf(99)), SER::BStreamBadRead);
    ASSERT_EQ(store.at({0, 0}), 99);

    preset.failAfter = -1;
    preset.rebuilt.clear();
    ASSERT_TRUE(preset.restoreTargetState());
    EXPECT_EQ(store, (Store{{{0, 0}, 10}, {{2, 0}, 20}}));
    // The engine followed the old state, target by target; the state is used up.
    EXPECT_EQ(preset.rebuilt, (std::vector<std::pair<int, int>>{{0, 0}, {2, 0}}));
    EXPECT_FALSE(preset.restoreTargetState());
}

TEST_F(PresetFrameworkTest, TargetThatDidNotExistIsLeftToTheKind)
{
    // Group 2 has no value: its backup records that nothing was there, and only group 0's comes back.
    Store store{{{0, 0}, 10}};
    ProbePreset preset(engine.get(), Preset::kLevelGroup, 0, 0, 0, store);
    ASSERT_TRUE(preset.keepTargetState());
    read(preset, chunkOf(99));
    preset.passes.clear();
    ASSERT_TRUE(preset.restoreTargetState());
    EXPECT_EQ(store.at({0, 0}), 10);
    EXPECT_EQ(store.at({2, 0}), 99);
    EXPECT_EQ(preset.passes, (std::vector<std::pair<int, int>>{{0, 0}}));
}

} // namespace
