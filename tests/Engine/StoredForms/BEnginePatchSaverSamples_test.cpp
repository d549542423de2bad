// Saving with samples: real WAVE files in a temporary folder, copied or converted beside the saved
// patch by the save command (PatchSaverWithSamples); what happens to the zones, the files and the
// folders when the save succeeds, fails or is cancelled; the rules for converting; impulse
// responses kept in containers; a save while an audio thread renders.
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/EngineCore/BFormManager.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParFXIRC.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/StoredForms/BEnginePatchSaver.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"

#include "../AudioThreadRunner.h"
#include "../HeadlessFormManager.h"
#include "../SampleObjPoolScope.h"
#include "PatchSaveFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tessora::test::pathOf;
using tessora::test::slurp;
using tessora::test::textOf;

constexpr const char* kNotWritten = "One or more samples could not be written to disk.\r"
                                    "Your patch has not been saved.\r\r"
                                    "Possible reasons:\r"
                                    " - the original samples were removed\r"
                                    " - an external drive was disconnected\r"
                                    " - the target drive is full";

// Every entry below a folder (relative paths), hidden ones included.
std::set<std::string> listing(const fs::path& folder)
{
    std::set<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

// A progress dialog that runs the job at once and reports a cancel once `cancelAfter` items are
// done (never when negative).
class CancellingDialogs : public BEngineDialogs {
public:
    explicit CancellingDialogs(int cancelAfter) : m_cancelAfter(cancelAfter) {}
    int QGLProgress(ProgressJob job, void* data, const char* title) override
    {
        titles.emplace_back(title != nullptr ? title : "");
        Frontend frontend(m_cancelAfter);
        const int result = job(&frontend, data);
        done = frontend.done;
        return result;
    }
    std::vector<std::string> titles;
    std::vector<std::string> done;

private:
    struct Frontend : QGLProgressDialogFrontend {
        explicit Frontend(int cancelAfter) : cancelAfter(cancelAfter) {}
        void AddToDo(const std::string& item) override { done.push_back(item); }
        bool WasCancelled(int) override { return cancelAfter >= 0 && static_cast<int>(done.size()) >= cancelAfter; }
        int cancelAfter;
        std::vector<std::string> done;
    };
    int m_cancelAfter;
};

// The main window, counting how often its timer events are off.
class TimerWindow : public tessora::test::HeadlessFormManager {
public:
    void DisableTimerEvents(bool disable) override
    {
        depth += disable ? 1 : -1;
        ++calls;
    }
    int depth = 0;
    int calls = 0;
};

// Instrument 0 of the save fixture (a.wav and b.wav in group 0, c.wav in group 1), plus a second
// zone on a.wav; saves go through the saver with samples itself.
class SaveWithSamplesTest : public tessora::test::PatchSaveTest {
protected:
    void SetUpInstrument() override
    {
        PatchSaveTest::SetUpInstrument();
        addZone(0, 0, 66, pathOf(dir / "samples/a.wav"));
        engine->formManager = &window;
    }
    void TearDownInstrument() override
    {
        engine->formManager = nullptr;
        engine->engineDialogs = nullptr;
        PatchSaveTest::TearDownInstrument();
    }

    struct How {
        int slot = 0;
        bool compressed = false;
        bool withDialog = false;
        bool predetermined = false;
        const BEngine::SampleTargetMap* targets = nullptr;
    };
    // The save command's result; its saver is gone (and its clean-up done) on return.
    int saveWithSamples(const fs::path& file, How how)
    {
        return engine->SavePatch(how.slot, -1, pathOf(file), BFileName(), SaveSettings::ePatchWithSamples, false,
                                 !how.withDialog, -1, false, how.compressed, how.predetermined, how.targets);
    }
    int saveWithSamples(const fs::path& file) { return saveWithSamples(file, How{}); }

    // The sample file every zone of the instrument plays, in zone order.
    std::vector<std::string> filesOf(int programIdx) const
    {
        std::vector<std::string> files;
        for (const BZone* zone : engine->GetProgram(programIdx)->zones)
            files.push_back(zone->GetSample() != nullptr ? textOf(zone->GetSample()->fileName) : std::string("-"));
        return files;
    }
    std::vector<std::string> sources() const
    {
        const std::string folder = (dir / "samples").string() + "/";
        return {folder + "a.wav", folder + "b.wav", folder + "c.wav", folder + "a.wav"};
    }
    std::vector<std::string> in(const fs::path& folder, std::vector<std::string> names) const
    {
        for (std::string& name : names)
            name = (folder / name).string();
        return names;
    }

    // The engine runs and the window's timers are on again.
    void expectEngineResumed() const
    {
        EXPECT_EQ(engine->GetSuspendCount(), 0);
        EXPECT_FALSE(engine->IsProcessingSuspended());
        EXPECT_EQ(window.depth, 0);
    }

    TimerWindow window;
    // Compressed waves keep their block tables in the sample-object pool, as the program sets it up.
    tessora::test::PoolScope samplePool;
};

TEST_F(SaveWithSamplesTest, CopiesEachFileOnceBesideThePatchAndTheSavedPatchPlaysTheCopies)
{
    const fs::path target = dir / "out/Kit.oti";
    fs::create_directories(target.parent_path());
    BSample* shared = engine->GetProgram(0)->GetZone(0)->GetSample();

    ASSERT_EQ(saveWithSamples(target), 0);
    EXPECT_TRUE(shown.empty());
    const fs::path folder = dir / "out/Kit Samples";
    // a.wav serves two zones and is written once; no hidden part-file is left behind.
    EXPECT_EQ(listing(folder), (std::set<std::string>{"a.wav", "b.wav", "c.wav"}));
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        EXPECT_EQ(slurp(folder / name), slurp(dir / "samples" / name)) << name;
    EXPECT_EQ(filesOf(0), in(folder, {"a.wav", "b.wav", "c.wav", "a.wav"}));
    // The copy is the same bytes: the loaded sample is renamed, not read again.
    EXPECT_EQ(engine->GetProgram(0)->GetZone(0)->GetSample(), shared);
    EXPECT_NE(shared->fileTime, 0);
    expectEngineResumed();
    EXPECT_GE(window.calls, 2);

    // The file refers to the copies.
    ASSERT_EQ(load(128, target), BEngine::kLoadOk);
    EXPECT_EQ(filesOf(128), in(folder, {"a.wav", "b.wav", "c.wav", "a.wav"}));

    // Saving again over it finds every sample where it belongs.
    ASSERT_EQ(saveWithSamples(target), 0);
    EXPECT_EQ(listing(folder), (std::set<std::string>{"a.wav", "b.wav", "c.wav"}));
    EXPECT_EQ(filesOf(0), in(folder, {"a.wav", "b.wav", "c.wav", "a.wav"}));
}

TEST_F(SaveWithSamplesTest, ASampleAnotherInstrumentPlaysStaysOnItsFileForThatInstrument)
{
    ASSERT_EQ(engine->GetBank()->NewProgram(128), BBank::Result::ok);
    addZone(128, 0, 60, pathOf(dir / "samples/a.wav"));
    ASSERT_EQ(engine->GetProgram(128)->GetZone(0)->GetSample(), engine->GetProgram(0)->GetZone(0)->GetSample());

    ASSERT_EQ(saveWithSamples(dir / "Kit.oti"), 0);
    EXPECT_EQ(filesOf(0), in(dir / "Kit Samples", {"a.wav", "b.wav", "c.wav", "a.wav"}));
    EXPECT_EQ(filesOf(128), std::vector<std::string>{sources()[0]});
    EXPECT_EQ(engine->GetProgram(128)->GetZone(0)->GetSample()->numFrames, 300);
}

// Two files of one name from different folders used to go to one copy, the second replacing the
// first under the zones of both; nor may a copy replace a sample that already lies in the folder.
TEST_F(SaveWithSamplesTest, FilesOfOneNameFromDifferentFoldersKeepCopiesOfTheirOwn)
{
    ASSERT_EQ(saveWithSamples(dir / "Kit.oti"), 0);
    const fs::path folder = dir / "Kit Samples";
    // Now the instrument plays a.wav from its samples folder, and gets another a.wav.
    addZone(0, 1, 70, pathOf(dir.write("other/a.wav", tessora::test::monoWave16(150))));
    const std::string inFolder = slurp(folder / "a.wav");

    ASSERT_EQ(saveWithSamples(dir / "Kit.oti"), 0);
    EXPECT_EQ(listing(folder), (std::set<std::string>{"a.wav", "a-[1].wav", "b.wav", "c.wav"}));
    EXPECT_EQ(slurp(folder / "a.wav"), inFolder);
    EXPECT_EQ(slurp(folder / "a-[1].wav"), slurp(dir / "other/a.wav"));
    EXPECT_EQ(filesOf(0), in(folder, {"a.wav", "b.wav", "c.wav", "a.wav", "a-[1].wav"}));

    ASSERT_EQ(load(128, dir / "Kit.oti"), BEngine::kLoadOk);
    EXPECT_EQ(framesOf(128, 0), 300);
    EXPECT_EQ(framesOf(128, 4), 150);
}

TEST_F(SaveWithSamplesTest, CompressedSavesConvertAndUncompressedSavesConvertBack)
{
    ASSERT_EQ(saveWithSamples(dir / "Small.oti", How{.compressed = true}), 0);
    const fs::path compressedFolder = dir / "Small Samples";
    EXPECT_EQ(listing(compressedFolder), (std::set<std::string>{"a.ocw", "b.ocw", "c.ocw"}));
    EXPECT_EQ(filesOf(0), in(compressedFolder, {"a.ocw", "b.ocw", "c.ocw", "a.ocw"}));
    EXPECT_EQ(framesOf(0, 0), 300);
    EXPECT_EQ(framesOf(0, 2), 100);
    const std::string original = slurp(dir / "samples/a.wav");

    ASSERT_EQ(saveWithSamples(dir / "Plain.oti"), 0);
    const fs::path plainFolder = dir / "Plain Samples";
    EXPECT_EQ(listing(plainFolder), (std::set<std::string>{"a.wav", "b.wav", "c.wav"}));
    EXPECT_EQ(filesOf(0), in(plainFolder, {"a.wav", "b.wav", "c.wav", "a.wav"}));
    // Lossless both ways: the audio bytes come back as they were.
    const std::string written = slurp(plainFolder / "a.wav");
    ASSERT_GE(written.size(), 600u);
    EXPECT_EQ(written.substr(written.size() - 600), original.substr(original.size() - 600));
    expectEngineResumed();
}

TEST_F(SaveWithSamplesTest, PredeterminedTargetsPutEachSampleWhereTheMapSaysAndMakeNoSamplesFolder)
{
    BEngine::SampleTargetMap targets;
    const char* names[] = {"a.wav", "b.wav", "c.wav"};
    for (const char* name : names)
        targets[pathOf(dir / "samples" / name).ToGPFileName().getFull()] = pathOf(dir / "renamed" / (std::string("new-") + name));
    fs::create_directories(dir / "renamed");

    ASSERT_EQ(saveWithSamples(dir / "Kit.oti", How{.predetermined = true, .targets = &targets}), 0);
    EXPECT_EQ(listing(dir / "renamed"), (std::set<std::string>{"new-a.wav", "new-b.wav", "new-c.wav"}));
    EXPECT_EQ(filesOf(0), in(dir / "renamed", {"new-a.wav", "new-b.wav", "new-c.wav", "new-a.wav"}));
    EXPECT_FALSE(fs::exists(dir / "Kit Samples"));
    EXPECT_FALSE(fs::exists(dir / "Kit"));
}

// A failed rewrite is taken back as a cancelled one is: the zones play their sources again, the
// copies made so far are gone, and a folder the save made goes with them. The old patch file
// stays as it was.
TEST_F(SaveWithSamplesTest, AFailedRewriteTakesBackWhatItWroteAndLeavesTheOldFile)
{
    struct Row {
        const char* name;
        std::function<void(const fs::path& samplesFolder)> spoil;
        std::set<std::string> left; // in the samples folder afterwards
    };
    const Row rows[] = {
        {"a sample file is missing", [this](const fs::path&) { fs::remove(dir / "samples/b.wav"); }, {}},
        {"a target cannot be written",
         [](const fs::path& folder) { fs::create_directories(folder / "b.wav/inside"); },
         {"b.wav", "b.wav/inside"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tessora::test::TempDir out;
        const fs::path target = out.path() / "Kit.oti";
        std::ofstream(target, std::ios::binary) << "the old file";
        const fs::path folder = out.path() / "Kit Samples";
        const std::string bWave = slurp(dir / "samples/b.wav");
        row.spoil(folder);
        shown.clear();

        EXPECT_EQ(saveWithSamples(target), -1);
        EXPECT_EQ(shown, std::vector<std::string>{kNotWritten});
        EXPECT_EQ(slurp(target), "the old file");
        EXPECT_EQ(listing(folder), row.left);
        if (row.left.empty()) {
            EXPECT_FALSE(fs::exists(folder));
        }
        // Every zone whose file is still there plays it from where it was.
        std::vector<std::string> files = filesOf(0);
        EXPECT_EQ(files[0], sources()[0]);
        EXPECT_EQ(files[2], sources()[2]);
        EXPECT_EQ(files[3], sources()[0]);
        expectEngineResumed();
        if (!fs::exists(dir / "samples/b.wav"))
            std::ofstream(dir / "samples/b.wav", std::ios::binary) << bWave;
    }
}

TEST_F(SaveWithSamplesTest, ACancelledSaveLeavesNoFolderAndTheZonesOnTheirSources)
{
    // The instrument's wallpaper and a convolution effect's impulse response are copied too.
    BProgram& instrument = *engine->GetProgram(0);
    instrument.uiInfo.wallpaperFile = pathOf(dir.write("pictures/wall.png", "picture"));
    BParFX* send = instrument.sendFXPars.Create(0);
    ASSERT_NE(send, nullptr);
    send->effectType = BParFX::typeConvolution;
    send->irc.irFile = pathOf(dir.write("ir/room.wav", tessora::test::monoWave16(50)));
    const BFileName wallpaper = instrument.uiInfo.wallpaperFile;

    struct Row {
        const char* name;
        int cancelAfter; // items done
    };
    for (const Row& row : {Row{"during the samples", 1}, Row{"at the wallpaper", 4}}) {
        SCOPED_TRACE(row.name);
        CancellingDialogs dialogs(row.cancelAfter);
        engine->engineDialogs = &dialogs;
        shown.clear();
        // A cancel is no failure: nothing is saved and nothing is said.
        EXPECT_EQ(saveWithSamples(dir / "Kit.oti", How{.withDialog = true}), 0);
        EXPECT_EQ(dialogs.titles, std::vector<std::string>{"Progress"});
        EXPECT_EQ(static_cast<int>(dialogs.done.size()), row.cancelAfter);
        EXPECT_TRUE(shown.empty());
        EXPECT_FALSE(fs::exists(dir / "Kit.oti"));
        EXPECT_FALSE(fs::exists(dir / "Kit Samples"));
        EXPECT_EQ(filesOf(0), sources());
        EXPECT_TRUE(instrument.uiInfo.wallpaperFile.IsEqual(wallpaper));
        EXPECT_TRUE(send->irc.savePath.IsEmpty());
        expectEngineResumed();
    }

    // Saved whole, they lie in their own folders inside the samples folder.
    engine->engineDialogs = nullptr;
    ASSERT_EQ(saveWithSamples(dir / "Kit.oti"), 0);
    EXPECT_EQ(listing(dir / "Kit Samples"), (std::set<std::string>{"a.wav", "b.wav", "c.wav", "IR Samples",
                                                                  "IR Samples/room.wav", "Wallpaper",
                                                                  "Wallpaper/wall.png"}));
    EXPECT_EQ(textOf(instrument.uiInfo.wallpaperFile), (dir / "Kit Samples/Wallpaper/wall.png").string());
    EXPECT_EQ(textOf(send->irc.savePath), (dir / "Kit Samples/IR Samples/room.wav").string());
}

// The samples of an instrument saved with them lie in its samples folder; a resave that is
// cancelled must not delete them as files "the save wrote".
TEST_F(SaveWithSamplesTest, ACancelledResaveKeepsTheSamplesThatWereAlreadyThere)
{
    ASSERT_EQ(saveWithSamples(dir / "Kit.oti"), 0);
    const fs::path folder = dir / "Kit Samples";
    const std::set<std::string> before = listing(folder);

    CancellingDialogs dialogs(2);
    engine->engineDialogs = &dialogs;
    EXPECT_EQ(saveWithSamples(dir / "Kit.oti", How{.withDialog = true}), 0);
    EXPECT_EQ(listing(folder), before);
    EXPECT_EQ(filesOf(0), in(folder, {"a.wav", "b.wav", "c.wav", "a.wav"}));
    EXPECT_EQ(framesOf(0, 1), 200);
    ASSERT_EQ(load(128, dir / "Kit.oti"), BEngine::kLoadOk);
    expectEngineResumed();
}

// ---- the rules ---------------------------------------------------------------------------------

TEST(NeedReWrite, ConvertsWhatTheSaveCannotCopy)
{
    struct Row {
        const char* file;
        bool monolith;
        bool compressed;
        bool reWriteWAV;
        bool expected;
    };
    const Row rows[] = {
        {"/s/a.sd2", false, false, false, true},  // never copied
        {"/s/a.wav", false, false, false, false},
        {"/s/a.aif", false, true, false, true},   // compressing
        {"/s/a.ocw", false, true, false, false},  // already compressed
        {"/s/a.ocw", false, false, false, true},  // decompressing
        {"/s/a.ocw", false, true, true, true},    // the option asks for WAV
        {"/s/a.aiff", false, false, true, false},
        {"/s/a.snd", true, false, false, true},   // a monolith holds WAV, AIFF and compressed waves
        {"/s/a.rex", true, false, false, true},
        {"/s/a.wav", true, false, false, false},
        {"/s/a.ocw", true, true, false, false},
        {"/s/a.snd", false, false, false, false}, // loose files are copied as they are
    };
    for (const Row& row : rows) {
        tessora::test::SettingsRestorer settings;
        settings.Set(BOptions::reWriteWAV, row.reWriteWAV);
        EXPECT_EQ(NeedReWrite(pathOf(row.file), row.monolith, row.compressed), row.expected)
            << row.file << " monolith " << row.monolith << " compressed " << row.compressed << " option "
            << row.reWriteWAV;
    }
}

TEST(IRSampleIsInMonolith, KeepsResourcesAndContainerItemsThatCannotBeCopiedOutOfTheList)
{
    tessora::test::TempDir dir;
    BParFXIRC loose, resource, unreadable, missing;
    loose.irFile = pathOf(dir.write("room.wav", tessora::test::monoWave16(10)));
    resource.irFile = loose.irFile;
    resource.resourceMark = true;
    BFileName inBroken;
    ASSERT_TRUE(inBroken.MakeMonolithPath(pathOf(dir.write("broken.otx", "not a container")), BFileName("room.wav", false)));
    unreadable.irFile = inBroken;
    BFileName inMissing;
    ASSERT_TRUE(inMissing.MakeMonolithPath(pathOf(dir / "gone.otx"), BFileName("room.wav", false)));
    missing.irFile = inMissing;

    EXPECT_FALSE(SER::IRSampleIsInMonolith(&loose));
    EXPECT_TRUE(SER::IRSampleIsInMonolith(&resource));
    EXPECT_TRUE(SER::IRSampleIsInMonolith(&unreadable));
    EXPECT_TRUE(SER::IRSampleIsInMonolith(&missing));
    std::vector<BParFXIRC*> list{&resource, &loose, &unreadable, &missing, &loose};
    SER::EraseIRSamplesFromMonoliths(list);
    EXPECT_EQ(list, (std::vector<BParFXIRC*>{&loose, &loose}));
}

// ---- real time -----------------------------------------------------------------------------

// The save suspends the engine while it swaps the zones' samples under a rendering audio thread.
TEST_F(SaveWithSamplesTest, SavesWhileTheAudioThreadRenders)
{
    PlayStereoFromEveryChannel();
    tessora::test::AudioThreadRunner audio(*engine, [&] { engine->NoteOn(0, 60, 100); });
    for (int round = 0; round < 3; ++round) {
        const fs::path target = dir / ("Kit" + std::to_string(round) + ".oti");
        ASSERT_EQ(saveWithSamples(target, How{.compressed = round == 1}), 0);
        audio.AwaitBlocks(2);
        EXPECT_EQ(framesOf(0, 0), 300);
    }
    audio.Stop();
    expectEngineResumed();
    EXPECT_EQ(filesOf(0), in(dir / "Kit2 Samples", {"a.wav", "b.wav", "c.wav", "a.wav"}));
}

} // namespace
