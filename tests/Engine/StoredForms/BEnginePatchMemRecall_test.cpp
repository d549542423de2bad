// Recalling a host project's multi (LoadPatchMem) into another engine, and what a host project
// save does with volatile samples.
#include "Core/BFileName.h"
#include "Core/BPatchHeaderV42.h"
#include "Core/InvokeInGuiThread.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Samples/BMissingSamples.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/PresetChunk.h"
#include "gp/MemoryStream.h"
#include "platform/MainQueue.h"
#include "PatchSaveFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using tessora::test::pathOf;
using Bytes = std::vector<std::uint8_t>;

// Expected when the container itself cannot be read. Failures with a known cause carry their own
// text instead, such as kNewer or the reader's "could not read".
constexpr const char* kNotRecalled = "The project could not be recalled for unknown reasons.";
constexpr const char* kNewer = "This project was generated using a newer version of the application.\n"
                               "Please upgrade your copy to recall the project.";

// The dialogs of a host's editor: the missing-sample dialog gives one answer, progress dialogs
// are counted (and run their job at once), the folder dialog gives `folder` when it is set.
class HostDialogs : public BEngineDialogs {
public:
    int QGLProgress(ProgressJob job, void* data, const char* title) override
    {
        // Counted before delegating. The base call then does the work, so a recall under the
        // dialog still loads the multi and its return value passes through unchanged.
        ++progressShown;
        return BEngineDialogs::QGLProgress(job, data, title);
    }
    int CheckMissingSamples(const BFileName&, BMissingSamples&) override
    {
        ++missingAsked;
        return missingAnswer;
    }
    bool GetShowProgressDialogForProduct() const override { return productProgress; }
    bool ChooseFolder(const char* title, BFileName& chosen) override
    {
        // Stored before the check for an empty folder, so a test can still read the title after a
        // dialog that was cancelled.
        folderTitle = title;
        if (folder.IsEmpty())
            return false;
        chosen = folder;
        return true;
    }
    int missingAnswer = kMissingGoOn;
    bool productProgress = true;
    int progressShown = 0;
    int missingAsked = 0;
    BFileName folder;
    std::string folderTitle;
};

// Works with two engines: the inherited `engine` holds the instrument "Source" and writes the
// project chunk, while `other` plays the host's second instance and recalls it. Message boxes end
// up in the inherited `shown`, dialog calls in `dialogs`.
class RecallTest : public tessora::test::PatchSaveTest {
protected:
    void SetUpInstrument() override
    {
        PatchSaveTest::SetUpInstrument();
        platform::MainQueue::instance().markCurrentThreadAsMain();
        engine->GetBank()->SetName("Evening Set");
        other = std::make_unique<BEngine>();
        other->engineDialogs = &dialogs;
        // What the other engine holds before a recall.
        ASSERT_EQ(other->GetBank()->NewProgram(2 * BEngine::kProgramsPerSlot), BBank::Result::ok);
        // Index 2 * kProgramsPerSlot is the first program of slot 2, while the recalled instrument
        // lands at program 0. The name tells the tests which of the two multis the engine holds
        // after a recall.
        other->GetProgram(2 * BEngine::kProgramsPerSlot)->name = "Current";
    }
    void TearDownInstrument() override
    {
        // The instance exists only when a test called init(). Releasing it here rather than in the
        // test also covers a test that stopped early at a failed ASSERT.
        if (InvokeInGuiThread::s_pSingleInstance != nullptr)
            InvokeInGuiThread::deInit();
        // Zones give up their samples while the engine that owns them still exists, so this loop
        // has to run before other.reset(). Slots without a container and positions without a
        // program are passed over.
        for (int s = 0; s < BEngine::kNumSlots; ++s)
            if (const BProgramContainer* c = other->GetContainer(s))
                for (std::int16_t position : c->programList)
                    if (BProgram* p = c->GetProgram(position))
                        for (BZone* zone : p->zones)
                            BSamplePool::ClearSample(*zone);
        other.reset();
        PatchSaveTest::TearDownInstrument();
    }

    // Saves the whole multi (-1) and returns it as plain bytes. The length is the write position
    // after the save, not the size of the storage, so any room beyond the written data stays out
    // of the result.
    Bytes chunk()
    {
        OV::GP::MemoryStream stream;
        EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)));
        EXPECT_TRUE(engine->SavePatchMem(-1, stream));
        const auto end = static_cast<std::size_t>(stream.getStorage()->getPos64());
        return Bytes(stream.getMemoryStorage().getData(), stream.getMemoryStorage().getData() + end);
    }
    // Takes the bytes by value because init() wants a non-const pointer, which lets the const rows
    // and chunks of the tests be passed directly. The local copy lives until LoadPatchMem returns.
    bool recall(Bytes bytes, bool silent = false)
    {
        OV::GP::MemoryStream stream;
        EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
        return other->LoadPatchMem(stream, silent);
    }
    // The same chunk with its preset chunk changed by `changeTree` (the header's checksums made to
    // fit), then its header by `changeHeader` (its hash made to fit).
    template <class ChangeTree, class ChangeHeader>
    Bytes rewritten(const Bytes& bytes, ChangeTree changeTree, ChangeHeader changeHeader)
    {
        BOVSRepository repository;
        OV::GP::MemoryStream in;
        EXPECT_TRUE(in.init(OV::GP::IStorage::eAccessRead, const_cast<std::uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_TRUE(repository.load(in));
        BOVSoundPreset& preset = *repository.getPreset();
        BPatchHeaderV42 header;
        // Read before the tree changes, because WritePatchData needs a header to write the changed
        // preset with.
        preset.getSoundHeader()->getPatchHeader(header);
        changeTree(*preset.getPresetChunk());
        EXPECT_TRUE(engine->WritePatchData(repository, header, nullptr));
        // Fetched again because WritePatchData has updated the stored header. Going on with the
        // earlier copy would put the old checksums back.
        preset.getSoundHeader()->getPatchHeader(header);
        changeHeader(header);
        // Has to follow changeHeader and precede setPatchHeader, so that the stored hash covers
        // the changed fields and the recall is tested on the change itself, not on a hash that
        // does not match.
        header.CalcHashSum();
        preset.getSoundHeader()->setPatchHeader(header);
        OV::GP::MemoryStream out;
        EXPECT_TRUE(out.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)));
        EXPECT_TRUE(repository.save(out));
        const auto end = static_cast<std::size_t>(out.getStorage()->getPos64());
        return Bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + end);
    }
    // Lists the program names of the non-empty slots in slot order. An empty list is how the tests
    // recognise that the multi was removed.
    std::vector<std::string> occupied() const
    {
        std::vector<std::string> names;
        for (int s = 0; s < BEngine::kNumSlots; ++s)
            if (const BProgramContainer* c = other->GetContainer(s); c != nullptr && c->kind != BProgramContainer::kEmpty)
                for (std::int16_t position : c->programList)
                    names.push_back(c->GetProgram(position)->name);
        return names;
    }
    // Called after successful, cancelled and failed recalls alike, since each way out must undo
    // what the load set up. The last two counters are static and shared by all engines in the
    // process, so a count left above zero would reach into later tests.
    void expectGuardsReleased() const
    {
        EXPECT_FALSE(other->IsLoadingPatch());
        EXPECT_EQ(other->GetSuspendCount(), 0);
        EXPECT_EQ(BBackgroundLoader::backgroundLoadingSuspended.load(), 0);
        EXPECT_EQ(BSamplePool::preventClearSamples, 0);
    }

    // Declared before `other`, which holds a pointer to it: members are destroyed in reverse
    // order, so the engine goes first.
    HostDialogs dialogs;
    std::unique_ptr<BEngine> other;
};

TEST_F(RecallTest, TheMultiIsReadUnderTheProgressDialogUnlessSilentOrTheProductSaysNo)
{
    const Bytes project = chunk();
    struct Row {
        const char* name;
        bool silent;
        bool productProgress;
        int progressShown;
    };
    // The dialog needs both conditions, a recall that is not silent and a product that allows it.
    // Each of the last two rows switches off just one of them.
    const Row rows[] = {
        {"with progress", false, true, 1},
        {"silent", true, true, 0},
        {"the product shows none", false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts each row from an empty bank, so "Source" found afterwards comes from this recall
        // and not from the row before.
        other->IO_RemoveBank();
        dialogs.progressShown = 0;
        dialogs.productProgress = row.productProgress;
        ASSERT_TRUE(recall(project, row.silent));
        EXPECT_EQ(dialogs.progressShown, row.progressShown);
        EXPECT_EQ(occupied(), std::vector<std::string>{"Source"});
        EXPECT_EQ(other->GetBank()->soundInfo.m_strName, "Evening Set") << "the preset's sound info";
        ASSERT_EQ(other->GetProgram(0)->GetNumZones(), 3);
        EXPECT_NE(other->GetProgram(0)->GetZone(0)->GetSample(), nullptr);
        expectGuardsReleased();
    }
    EXPECT_TRUE(shown.empty());
}

// The refusal comes with the old multi still in place, unlike the failures further down, which
// leave the engine empty.
TEST_F(RecallTest, WithoutTheDialogsObjectNothingIsRecalled)
{
    other->engineDialogs = nullptr;
    EXPECT_FALSE(recall(chunk()));
    EXPECT_EQ(occupied(), std::vector<std::string>{"Current"});
    expectGuardsReleased();
}

TEST_F(RecallTest, CancellingTheMissingSampleDialogSucceedsAndKeepsTheMulti)
{
    const Bytes project = chunk();
    // Deleted after the chunk was taken, so the recall, not the save, is what meets the missing
    // file.
    std::filesystem::remove(dir / "samples" / "b.wav");
    dialogs.missingAnswer = BEngineDialogs::kMissingCancel;
    EXPECT_TRUE(recall(project));
    EXPECT_EQ(dialogs.missingAsked, 1);
    EXPECT_EQ(occupied(), std::vector<std::string>{"Current"});
    EXPECT_TRUE(shown.empty());
    expectGuardsReleased();
}

TEST_F(RecallTest, FailuresRemoveTheMultiAndPostTheirMessageToTheGuiThread)
{
    const Bytes project = chunk();
    // Swaps the raw content of the preset chunk for `tree` and leaves the header fields alone, so
    // container and header still read well and the failure arises in the tree.
    auto withTree = [&](Bytes tree) {
        return rewritten(
            project,
            [&](OV::SOUND::PresetChunk& data) {
                data.getWriteAccess(false)->writeRaw(tree.data(), tree.size());
                data.releaseWriteAccess();
            },
            [](BPatchHeaderV42&) {});
    };
    Bytes cut(project.begin(), project.begin() + static_cast<std::ptrdiff_t>(project.size() / 2));
    struct Row {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    // The rows break the project at successive layers: the container, its end, the header's
    // required version, then the chunk tree. The version row asks for 0xFFFFFFFF, the largest
    // 32-bit value.
    const Row rows[] = {
        {"not a container", Bytes(64, 0x5A), kNotRecalled},
        {"container cut short", cut, kNotRecalled},
        {"written by a newer version",
         rewritten(project, [](OV::SOUND::PresetChunk&) {},
                   [](BPatchHeaderV42& header) { header.SetRequiredVersion(0xFFFFFFFFu); }),
         kNewer},
        // A chunk tree without its file-name table: the reader's own text.
        {"the error's own text", withTree(Bytes{0x03, 0, 0, 0, 0, 0}), "could not read"},
    };
    // Needed before the first recall: the messages wait in this instance until runAllEvents()
    // delivers them.
    InvokeInGuiThread::init();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row finds "Current" from the set-up. Each failure then empties the engine, so
        // later rows need a new program, or the check that the multi is removed would prove
        // nothing.
        if (occupied().empty()) {
            ASSERT_EQ(other->GetBank()->NewProgram(2 * BEngine::kProgramsPerSlot), BBank::Result::ok);
        }
        shown.clear();
        EXPECT_FALSE(recall(row.bytes));
        EXPECT_TRUE(occupied().empty()) << "the multi is removed";
        EXPECT_EQ(shown, std::vector<std::string>{}) << "nothing is shown on the host's thread";
        // The check before this call shows that the recall displayed nothing by itself, the one
        // after it that exactly one message was waiting.
        InvokeInGuiThread::s_pSingleInstance->runAllEvents();
        EXPECT_EQ(shown, std::vector<std::string>{row.message});
        expectGuardsReleased();
    }
}

// ---- volatile samples --------------------------------------------------------------------------

TEST_F(RecallTest, VolatileSamplesAreFoundByInstrumentSlotAndGroup)
{
    program->GetZone(2)->GetSample()->isVolatile = true; // group 1
    struct Row {
        int index;
        bool byProgram;
        int group;
        bool found;
    };
    // With byProgram the index is a program, otherwise a slot; -1 stands for any program or any
    // group. The volatile zone is in program 0, group 1, so {0, true, 1} finds it, {0, true, 0}
    // looks in the wrong group, and slot 3 and program 1 hold nothing.
    const Row rows[] = {
        {0, true, -1, true},  {0, true, 1, true},   {0, true, 0, false},  {-1, true, -1, true},
        {0, false, -1, true}, {3, false, -1, false}, {1, true, -1, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(engine->IO_PatchContainsVolatileSamples(row.index, row.byProgram, row.group), row.found)
            << row.index << " " << row.byProgram << " " << row.group;
}

TEST_F(RecallTest, VolatileSamplesAreResavedOrSkippedAsTheUserChooses)
{
    // Set on the saving engine this time, because the question about volatile samples belongs to
    // the save.
    engine->engineDialogs = &dialogs;
    EXPECT_FALSE(engine->NeedSkipVolatileSamples(-1)) << "nothing volatile";
    EXPECT_TRUE(shown.empty()) << "and nothing asked";

    BZone& zone = *program->GetZone(1);
    zone.GetSample()->isVolatile = true;
    // A copy, because a reference to the sample's own name would compare that name with itself and
    // pass even if it had changed.
    const BFileName source = zone.GetSample()->fileName;
    struct Row {
        const char* name;
        Message::eButton answer;
        bool folderChosen;
        bool skip;
    };
    // The "no" row offers a folder all the same, so its skip can only come from the answer. The
    // second row says yes but gets no folder, which also ends in skipping.
    const Row rows[] = {
        {"no", Message::eButtonNo, true, true},
        {"yes, folder dialog cancelled", Message::eButtonYes, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shown.clear();
        answer = row.answer;
        dialogs.folder = row.folderChosen ? pathOf(dir / "resaved") : BFileName();
        EXPECT_EQ(engine->NeedSkipVolatileSamples(-1), row.skip);
        EXPECT_EQ(shown.size(), 1u);
        EXPECT_TRUE(zone.GetSample()->fileName.IsEqual(source)) << "nothing written";
    }
    EXPECT_EQ(dialogs.folderTitle, "choose folder for re-saved samples");

    // Now a yes meets a chosen folder: the result false means nothing has to be skipped, because
    // the volatile sample has been written out as an ordinary file.
    std::filesystem::create_directories(dir / "resaved");
    answer = Message::eButtonYes;
    dialogs.folder = pathOf(dir / "resaved");
    EXPECT_FALSE(engine->NeedSkipVolatileSamples(-1));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "resaved" / "b.wav"));
    EXPECT_TRUE(zone.GetSample()->fileName.IsEqual(pathOf(dir / "resaved" / "b.wav"))) << "the zone plays the copy";
    // Zone 0 was not volatile and keeps its original path, so only the marked sample is moved to
    // the copy.
    EXPECT_TRUE(program->GetZone(0)->GetSample()->fileName.IsEqual(pathOf(dir / "samples" / "a.wav")));
    EXPECT_FALSE(engine->IO_PatchContainsVolatileSamples(-1, true, -1)) << "the copy is saved";
    EXPECT_EQ(engine->GetSuspendCount(), 0);
    // `engine` is inherited and `dialogs` belongs to this class, whose members are destroyed
    // before those of its base, so the pointer is cleared while its target still exists.
    engine->engineDialogs = nullptr;
}

} // namespace
