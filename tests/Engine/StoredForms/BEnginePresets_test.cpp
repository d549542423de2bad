// The preset commands with the effect presets: real preset files in a temporary folder, saved
// from one effect slot or chain and loaded into another; refusals by the target level; damaged
// and foreign files; saves that cannot write; and loads that fail part-way, which must leave the
// target as it was.
#include "Core/BFileName.h"
#include "Core/BPatchHeaderV42.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Samples/BSample.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "Engine/StoredForms/BPreset.h"
#include "OVSound/Item.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/SoundInfo2.h"
#include "gp/Message.h"

#include "../EngineTestFixture.h"
#include "../SampleObjPoolScope.h"
#include "../WaveTestSupport.h"
#include "FileNameText.h"
#include "ItemFactoryScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Message = OV::GP::Message;
using tessora::test::pathOf;
using tessora::test::textOf;
using Bytes = std::string;

constexpr const char* kNotAllowed = "This preset is not allowed here!";
constexpr const char* kCouldNotRead = "Could not read preset";
constexpr const char* kCouldNotSave = "could not save preset";

constexpr int kCompressor = BParFX::typeCompressor; // group, instrument and multi chains
constexpr int kDelay = BParFX::typeDelay;           // instrument chains and sends, no group
constexpr int kPanner = BParFX::typeSurroundPanner;
constexpr int kConvolution = BParFX::typeConvolution;
constexpr int kMultiLevel = Preset::kMultiLevelProgramBase;

Bytes Slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a test compares of an effect slot: empty, or its type and two values.
struct FXState {
    bool present = false;
    int type = 0;
    float outputLevel = 0.0f;
    float threshold = 0.0f;
    bool operator==(const FXState&) const = default;
};

FXState StateOf(const BParFX* fx)
{
    if (fx == nullptr)
        return {};
    // Only the values of its own type are stored with an effect.
    return {true, fx->effectType, fx->outputLevel,
            fx->effectType == BParFX::typeCompressor ? fx->compressor.threshold : 0.0f};
}

// Instrument 0 with groups 0 and 1 (both selected for editing); message boxes are recorded.
class EnginePresetsTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, Message::eType, Message::eButton def,
                                               Message::eIcon icon, const char*) {
            shown.emplace_back(std::string(text.data(), text.size()), icon);
            return def;
        };
        ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
    }
    void TearDownInstrument() override { Message::s_showMessageFunctor = nullptr; }

    BFileName file(const std::string& name) const { return pathOf(dir / name); }

    int save(const std::string& name, int location, int programIdx, int groupIdx, int index, int busNumber,
             int saveMode = 0, bool absolutePaths = false, bool compressed = false)
    {
        OV::SOUND::SoundInfo2 info;
        info.m_strName = "Preset";
        return engine->IO_SavePreset(file(name), programIdx, groupIdx, index, busNumber, location, BFileName(),
                                     saveMode, absolutePaths, compressed, info);
    }
    int load(const std::string& name, int location, int programIdx, int groupIdx, int index, int busNumber)
    {
        return engine->IO_LoadPreset(file(name), programIdx, groupIdx, index, busNumber, location);
    }

    BParFX* groupFX(int group, int slot) const { return program->GetGroup(group)->effects.Get(slot); }
    BParFX* busFX(int busNumber, int slot) const { return program->GetBusByNumber(busNumber)->fxParams.Get(slot); }
    BParFX* sendFX(int slot) const { return program->sendFXPars.Get(slot); }
    BParFX* masterFX(int partition, int slot) const
    {
        return &engine->GetBank()->outputConfiguration.partitions[partition].fx[slot];
    }

    // An effect of `type` in a group slot, with values that tell it apart.
    BParFX& putGroupFX(int group, int slot, int type, float threshold)
    {
        // A group slot that holds an effect keeps it: the old one goes first.
        EXPECT_EQ(engine->IO_RemoveFXGroup(0, group, slot, true), BEngine::kOk);
        EXPECT_EQ(engine->IO_InsertFXGroup(0, slot, type, 0, group), BEngine::kOk);
        return tune(*groupFX(group, slot), threshold);
    }
    BParFX& putBusFX(int busNumber, int slot, int type, float threshold)
    {
        int result = BEngine::kErrBadIndex;
        if (busNumber == BProgram::kMainBusNumber)
            result = engine->IO_InsertIFXProgram(0, slot, type, 0);
        else if (busNumber == BProgram::kMasterFXBusNumber)
            result = engine->IO_InsertMFXProgram(0, slot, type, 0);
        else
            result = engine->IO_InsertFXBus(0, slot, type, 0, busNumber - BInsertBus::kFirstInsertBusNumber);
        EXPECT_EQ(result, BEngine::kOk);
        return tune(*busFX(busNumber, slot), threshold);
    }
    BParFX& putSendFX(int slot, int type, float threshold)
    {
        EXPECT_EQ(engine->IO_InsertSFXProgram(0, slot, type), BEngine::kOk);
        return tune(*sendFX(slot), threshold);
    }
    static BParFX& tune(BParFX& fx, float threshold)
    {
        fx.compressor.threshold = threshold;
        fx.outputLevel = 0.25f - threshold / 1000.0f;
        return fx;
    }

    // Loads the preset file's container, lets `edit` change its header and chunk tree, and saves
    // it completed again, so that the change passes the file's own checks.
    void rewrite(const std::string& name, const std::function<void(BPatchHeaderV42&, Bytes&)>& edit)
    {
        BOVSRepository repository;
        ASSERT_TRUE(repository.load(file(name).ToGPFileName()));
        ASSERT_NE(repository.getPreset(), nullptr);
        OV::SOUND::PresetChunk& chunk = *repository.getPreset()->getPresetChunk();
        Bytes tree(reinterpret_cast<const char*>(chunk.getBinaryChunk()), static_cast<std::size_t>(chunk.getSize()));
        BPatchHeaderV42 header;
        repository.getPreset()->getSoundHeader()->getPatchHeader(header);
        edit(header, tree);
        OV::GP::Stream* out = chunk.getWriteAccess(false);
        ASSERT_NE(out, nullptr);
        out->writeRaw(tree.data(), tree.size());
        ASSERT_TRUE(chunk.releaseWriteAccess());
        ASSERT_TRUE(engine->WritePatchData(repository, header, nullptr));
        ASSERT_TRUE(repository.save(file(name).ToGPFileName()));
    }
    // The effect body inside the preset chunk gets a struct version from the future: the read
    // fails after the kind has prepared the target.
    void damageEffectBody(const std::string& name)
    {
        rewrite(name, [](BPatchHeaderV42&, Bytes& tree) {
            // Chunk header 6, preset flag 1 and version 2, panner flag 1, locations 1, the
            // effect's structured flag 1: its version follows.
            ASSERT_GT(tree.size(), 14u);
            tree[12] = '\xff';
            tree[13] = '\xff';
        });
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& entry : shown)
            out.push_back(entry.first);
        return out;
    }

    tessora::test::TempDir dir;
    std::vector<std::pair<std::string, Message::eIcon>> shown;

private:
    tessora::test::ItemFactoryScope m_items;
};

TEST_F(EnginePresetsTest, EffectPresetsLoadWhereverTheirLevelAllows)
{
    engine->GetBank()->outputConfiguration.InitializeMinimumStereo();
    struct Row {
        const char* name;
        int location;
        std::function<void()> source;                  // puts the effect to be saved in place
        int programIdx, groupIdx, index, busNumber;    // saved from
        int toProgramIdx, toGroupIdx, toIndex, toBus; // loaded into
        std::function<std::vector<FXState>()> saved;   // what was saved
        std::function<std::vector<FXState>()> target;  // what was loaded
    };
    auto one = [](auto get) { return [get] { return std::vector<FXState>{StateOf(get())}; }; };
    auto chain = [](auto get) {
        return [get] {
            std::vector<FXState> states;
            for (int s = 0; s < 8; ++s)
                states.push_back(StateOf(get(s)));
            return states;
        };
    };
    const Row rows[] = {
        {"group insert to group insert", BEngine::kPresetInsertFX, [&] { putGroupFX(0, 2, kCompressor, -12.0f); },
         0, 0, 2, 0, 0, 1, 5, 0, one([&] { return groupFX(0, 2); }), one([&] { return groupFX(1, 5); })},
        {"group insert to an insert bus", BEngine::kPresetInsertFX, [&] { putGroupFX(0, 3, kCompressor, -14.0f); },
         0, 0, 3, 0, 0, -1, 4, 7, one([&] { return groupFX(0, 3); }), one([&] { return busFX(7, 4); })},
        {"main chain to master chain", BEngine::kPresetInsertFX, [&] { putBusFX(1, 0, kDelay, -3.0f); }, 0, -1, 0,
         1, 0, -1, 6, 20, one([&] { return busFX(1, 0); }), one([&] { return busFX(20, 6); })},
        {"insert bus to the multi", BEngine::kPresetInsertFX, [&] { putBusFX(3, 1, kCompressor, -9.0f); }, 0, -1, 1,
         3, kMultiLevel + 1, -1, 2, -1, one([&] { return busFX(3, 1); }), one([&] { return masterFX(1, 2); })},
        {"send to send", BEngine::kPresetSendFX, [&] { putSendFX(0, kDelay, -7.0f); }, 0, -1, 0, -1, 0, -1, 6, -1,
         one([&] { return sendFX(0); }), one([&] { return sendFX(6); })},
        {"group chain to group chain", BEngine::kPresetInsertFXChain,
         [&] {
             putGroupFX(0, 0, kCompressor, -1.0f);
             putGroupFX(0, 6, kCompressor, -2.0f);
             putGroupFX(1, 3, kCompressor, -30.0f); // replaced: the slot is empty in the preset
         },
         0, 0, 0, 0, 0, 1, 0, 0, chain([&](int s) { return groupFX(0, s); }), chain([&](int s) { return groupFX(1, s); })},
        {"main chain to an insert bus chain", BEngine::kPresetInsertFXChain,
         [&] {
             putBusFX(1, 1, kDelay, -4.0f);
             putBusFX(1, 7, kCompressor, -5.0f);
         },
         0, -1, 0, 1, 0, -1, 0, 12, chain([&](int s) { return busFX(1, s); }), chain([&](int s) { return busFX(12, s); })},
        {"send chain", BEngine::kPresetSendFXChain,
         [&] {
             putSendFX(2, kDelay, -6.0f);
             putSendFX(5, BParFX::typeReverb, -8.0f);
         },
         0, -1, 0, -1, 0, -1, 0, -1, chain([&](int s) { return sendFX(s); }), chain([&](int s) { return sendFX(s); })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.source();
        const std::vector<FXState> saved = row.saved();
        ASSERT_EQ(save("p.otp", row.location, row.programIdx, row.groupIdx, row.index, row.busNumber), 0);
        if (row.location == BEngine::kPresetSendFXChain) {
            // Loaded back over a changed chain.
            program->sendFXPars.ClearAll();
            putSendFX(4, kDelay, -50.0f);
        }
        program->changed = false;
        EXPECT_EQ(load("p.otp", row.location, row.toProgramIdx, row.toGroupIdx, row.toIndex, row.toBus), 0);
        EXPECT_EQ(row.target(), saved);
        EXPECT_TRUE(shown.empty()) << texts().front();
        // The multi level belongs to no instrument.
        EXPECT_EQ(program->changed.load(), row.toProgramIdx < kMultiLevel);
    }
    EXPECT_EQ(engine->GetBank()->busFXSelection, 1 * 256 + 2);
}

TEST_F(EnginePresetsTest, GroupLevelLoadReachesEverySelectedGroupAndBusLoadEveryBus)
{
    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 2);
    program->GetGroup(1)->selectedForEdit = false;
    putGroupFX(0, 1, kCompressor, -11.0f);
    ASSERT_EQ(save("c.otp", BEngine::kPresetInsertFX, 0, 0, 1, 0), 0);
    // Named group 1, which is not selected: groups 0 and 2 get it.
    ASSERT_EQ(load("c.otp", BEngine::kPresetInsertFX, 0, 1, 4, 0), 0);
    EXPECT_EQ(StateOf(groupFX(0, 4)), StateOf(groupFX(0, 1)));
    EXPECT_EQ(StateOf(groupFX(2, 4)), StateOf(groupFX(0, 1)));
    EXPECT_EQ(groupFX(1, 4), nullptr);

    program->allBusesSelected = true;
    ASSERT_EQ(load("c.otp", BEngine::kPresetInsertFX, 0, -1, 2, 9), 0);
    for (int bus = 3; bus <= 18; ++bus)
        EXPECT_EQ(StateOf(busFX(bus, 2)), StateOf(groupFX(0, 1))) << bus;
    EXPECT_EQ(busFX(1, 2), nullptr);
}

TEST_F(EnginePresetsTest, RefusedPresetsLeaveTheTargetAsItWas)
{
    struct Row {
        const char* name;
        int savedAs;
        std::function<void()> source;
        int programIdx, groupIdx, index, busNumber;
        int loadedAs;
        int toProgramIdx, toGroupIdx, toIndex, toBus;
        std::function<std::vector<FXState>()> target;
    };
    auto slots = [](auto get) {
        return [get] {
            std::vector<FXState> states;
            for (int s = 0; s < 8; ++s)
                states.push_back(StateOf(get(s)));
            return states;
        };
    };
    const int insert = BEngine::kPresetInsertFX;
    const int chain = BEngine::kPresetInsertFXChain;
    const Row rows[] = {
        {"delay into a group", insert, [&] { putBusFX(1, 0, kDelay, -1.0f); }, 0, -1, 0, 1, insert, 0, 0, 0, 0,
         slots([&](int s) { return groupFX(0, s); })},
        {"compressor into the sends", insert, [&] { putBusFX(1, 0, kCompressor, -1.0f); }, 0, -1, 0, 1,
         BEngine::kPresetSendFX, 0, -1, 3, -1, slots([&](int s) { return sendFX(s); })},
        {"chain holding a delay into a group", chain, [&] { putBusFX(1, 4, kDelay, -1.0f); }, 0, -1, 0, 1, chain, 0,
         0, 0, 0, slots([&](int s) { return groupFX(0, s); })},
        {"chain into the multi", chain, [&] { putBusFX(1, 0, kCompressor, -1.0f); }, 0, -1, 0, 1, chain, kMultiLevel,
         -1, 0, -1, slots([&](int s) { return masterFX(0, s % 4); })},
        {"second surround panner in a chain", insert, [&] { putBusFX(4, 5, kPanner, 0.0f); }, 0, -1, 5, 4, insert, 0,
         -1, 1, 4, slots([&](int s) { return busFX(4, s); })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.source();
        ASSERT_EQ(save("r.otp", row.savedAs, row.programIdx, row.groupIdx, row.index, row.busNumber), 0);
        // Something in the target that the preset must not disturb.
        putGroupFX(0, 0, kCompressor, -40.0f);
        putSendFX(3, kDelay, -41.0f);
        const std::vector<FXState> before = row.target();
        shown.clear();
        program->changed = false;
        EXPECT_EQ(load("r.otp", row.loadedAs, row.toProgramIdx, row.toGroupIdx, row.toIndex, row.toBus), -1);
        EXPECT_EQ(row.target(), before);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, kNotAllowed);
        EXPECT_EQ(shown[0].second, Message::eIconCritical);
        EXPECT_FALSE(program->changed.load());
    }
}

TEST_F(EnginePresetsTest, RefusalInALaterGroupPutsTheEarlierGroupsBack)
{
    // Group 1 already has a surround panner; a panner preset for slot 0 of every selected group
    // fits group 0 and is refused in group 1.
    putGroupFX(1, 3, kPanner, 0.0f);
    ASSERT_EQ(save("pan.otp", BEngine::kPresetInsertFX, 0, 1, 3, 0), 0);
    putGroupFX(0, 0, kCompressor, -10.0f);
    const FXState group0 = StateOf(groupFX(0, 0));
    const FXState group1 = StateOf(groupFX(1, 0));

    EXPECT_EQ(load("pan.otp", BEngine::kPresetInsertFX, 0, 0, 0, 0), -1);
    EXPECT_EQ(StateOf(groupFX(0, 0)), group0);
    EXPECT_EQ(StateOf(groupFX(1, 0)), group1);
    EXPECT_EQ(texts(), std::vector<std::string>{kNotAllowed});
}

TEST_F(EnginePresetsTest, UnreadableBodyLeavesTheTargetAsItWas)
{
    putGroupFX(0, 2, kCompressor, -20.0f);
    ASSERT_EQ(save("bad.otp", BEngine::kPresetInsertFX, 0, 0, 2, 0), 0);
    damageEffectBody("bad.otp");
    putGroupFX(1, 2, kCompressor, -33.0f);
    const FXState filled = StateOf(groupFX(1, 2));
    program->GetGroup(0)->selectedForEdit = false;

    // A filled slot keeps its effect and an empty slot stays empty.
    EXPECT_EQ(load("bad.otp", BEngine::kPresetInsertFX, 0, 1, 2, 0), -1);
    EXPECT_EQ(StateOf(groupFX(1, 2)), filled);
    EXPECT_EQ(load("bad.otp", BEngine::kPresetInsertFX, 0, 1, 6, 0), -1);
    EXPECT_EQ(groupFX(1, 6), nullptr);
    // A whole chain read in place of the effect fails likewise and leaves the chain.
    EXPECT_EQ(load("bad.otp", BEngine::kPresetInsertFXChain, 0, 1, 0, 0), -1);
    EXPECT_EQ(StateOf(groupFX(1, 2)), filled);
    EXPECT_EQ(texts(), (std::vector<std::string>{kCouldNotRead, kCouldNotRead, kCouldNotRead}));
    EXPECT_EQ(shown[0].second, Message::eIconCritical);
}

TEST_F(EnginePresetsTest, FilesThatAreNoChunkedPresetAreRefusedSilently)
{
    putGroupFX(0, 0, kCompressor, -1.0f);
    ASSERT_EQ(save("p.otp", BEngine::kPresetInsertFX, 0, 0, 0, 0), 0);
    std::filesystem::copy_file(dir / "p.otp", dir / "instrument.otp");
    rewrite("instrument.otp", [](BPatchHeaderV42& header, Bytes&) { header.SetFileType(BPatchHeaderV42::kTypeInstrument); });
    dir.write("garbage.otp", std::string(300, 'x'));
    const Bytes whole = Slurp(dir / "p.otp");
    dir.write("cut.otp", whole.substr(0, whole.size() / 2));

    // A file of no chunked format goes to the text readers, whose result the command gives: 2
    // for a header they do not know either.
    const std::pair<const char*, int> rows[] = {
        {"missing.otp", -1}, {"instrument.otp", -1}, {"garbage.otp", 2}, {"cut.otp", -1}};
    for (const auto& [name, result] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(load(name, BEngine::kPresetInsertFX, 0, 1, 0, 0), result);
        EXPECT_EQ(groupFX(1, 0), nullptr);
    }
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(load("p.otp", 10, 0, 1, 0, 0), -1);
    EXPECT_EQ(groupFX(1, 0), nullptr);
}

TEST_F(EnginePresetsTest, SavesWithNothingToSaveOrAnUnwritableTreeWriteNoFile)
{
    dir.write("old.otp", "old content");
    // An empty slot: nothing to save, and not a failure.
    EXPECT_EQ(save("old.otp", BEngine::kPresetInsertFX, 0, 0, 4, 0), 0);
    // A chain of a group that does not exist cannot be written.
    EXPECT_EQ(save("old.otp", BEngine::kPresetInsertFXChain, 0, 7, 0, 0), -1);
    EXPECT_EQ(save("new.otp", BEngine::kPresetInsertFXChain, 0, 7, 0, 0), -1);
    EXPECT_EQ(save("new.otp", 10, 0, 0, 0, 0), -1);
    EXPECT_EQ(Slurp(dir / "old.otp"), "old content");
    EXPECT_FALSE(std::filesystem::exists(dir / "new.otp"));
    EXPECT_TRUE(shown.empty());
}

TEST_F(EnginePresetsTest, FailedWriteKeepsTheOldFile)
{
    putGroupFX(0, 0, kCompressor, -10.0f);
    ASSERT_EQ(save("keep.otp", BEngine::kPresetInsertFX, 0, 0, 0, 0), 0);
    const Bytes old = Slurp(dir / "keep.otp");
    tune(*groupFX(0, 0), -60.0f);

    // Files may not grow past a few bytes while the second save runs.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{64, limit.rlim_max};
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = save("keep.otp", BEngine::kPresetInsertFX, 0, 0, 0, 0);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, handler);

    EXPECT_EQ(result, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, kCouldNotSave);
    EXPECT_EQ(shown[0].second, Message::eIconInformation);
    EXPECT_EQ(Slurp(dir / "keep.otp"), old);
    ASSERT_EQ(load("keep.otp", BEngine::kPresetInsertFX, 0, 1, 0, 0), 0);
    EXPECT_FLOAT_EQ(groupFX(1, 0)->compressor.threshold, -10.0f);
}

TEST_F(EnginePresetsTest, ImpulseResponsePathsFollowTheSaveMode)
{
    struct Row {
        const char* name;
        int saveMode;
        bool absolutePaths;
        bool compressed;
        const char* stored; // where the preset finds the response, below the folder it names
        bool relative;      // that path moves with the preset's folder
    };
    const Row rows[] = {
        {"patch only, relative", 0, false, false, "/hall.wav", true},
        {"patch only, absolute", 0, true, false, "/hall.wav", false},
        {"with samples, absolute asked for", 1, true, false, "/IR Samples/hall.wav", true},
        {"with samples, compressed", 1, false, true, "/IR Samples/hall.ocw", true},
        {"monolith", 2, false, false, "/IR Samples/hall.wav", false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string from = "from" + std::to_string(n);
        const std::string to = "to" + std::to_string(n++);
        const BFileName ir = pathOf(dir.write(from + "/hall.wav", tessora::test::monoWave16(64)));
        putBusFX(1, 0, kConvolution, 0.0f).irc.irFile = ir;
        ASSERT_EQ(save(from + "/ir.otp", BEngine::kPresetInsertFX, 0, -1, 0, 1, row.saveMode, row.absolutePaths,
                       row.compressed),
                  0);
        EXPECT_TRUE(shown.empty());
        // The slot still plays its own file and writes it again in later saves.
        EXPECT_EQ(textOf(busFX(1, 0)->irc.irFile), textOf(ir));
        EXPECT_TRUE(busFX(1, 0)->irc.savePath.IsEmpty());
        // Only the finished copy is left in the folder.
        if (std::string(row.stored).starts_with("/IR Samples")) {
            const auto copies = std::filesystem::path(dir / from / "IR Samples");
            ASSERT_EQ(std::distance(std::filesystem::directory_iterator(copies), {}), 1);
            const tessora::test::PoolScope pool; // the block tables of a compressed-wave file
            BSample copy(pathOf(dir / (from + row.stored)));
            ASSERT_EQ(copy.LoadSample(false, nullptr, nullptr), 0);
            EXPECT_EQ(copy.numFrames, 64);
        }

        std::filesystem::rename(dir / from, dir / to);
        ASSERT_EQ(load(to + "/ir.otp", BEngine::kPresetInsertFX, 0, -1, 3, 1), 0);
        EXPECT_EQ(textOf(busFX(1, 3)->irc.irFile), (dir / (row.relative ? to : from)).string() + row.stored);
    }
}

} // namespace
