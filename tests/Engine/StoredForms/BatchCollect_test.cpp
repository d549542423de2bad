// Batch collect and re-save: instruments below a source folder saved below a destination with
// their samples, in collect and mirror mode; new names never overwrite or leave the destination;
// the log; re-saving in place.

#include "Engine/StoredForms/BatchCollect.h"

#include "Core/BFile.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"
#include "PatchSaveFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tessora::test::monoWave16;
using tessora::test::pathOf;
using tessora::test::slurp;
using tessora::test::textOf;

// Tests work in one temporary directory, with instruments below src, results below dest and
// samples in folders beside them. makeInstrument saves an instrument through the engine, a batch
// runs over src, and samplesOf loads a result again to read the sample paths it stores.
class BatchCollectTest : public tessora::test::StoredFormsEngineTest {
protected:
    tessora::test::TempDir dir;

    // The base set-up runs first, so nothing it does can replace the answer set after it.
    void SetUpInstrument() override
    {
        StoredFormsEngineTest::SetUpInstrument();
        answer = Message::eButtonNo; // do not open the log
    }

    // An instrument at src/<path> with one zone per sample file (written when missing).
    void makeInstrument(const std::string& path, const std::vector<std::string>& samples)
    {
        // Starts from an empty bank, so that program 0 holds this instrument's zones alone when a
        // test makes several in a row.
        engine->IO_RemoveBank();
        ASSERT_EQ(engine->GetBank()->NewProgram(0), BBank::Result::ok);
        // Keys count up from 60, one per sample, and the key also feeds the wave: the first two
        // new samples of an instrument are made with 140 and 141 and so are not the same.
        int key = 60;
        for (const std::string& sample : samples) {
            // A sample already on disk is used as it is, so two instruments can refer to one file,
            // as the collect test needs.
            if (!fs::exists(dir / sample))
                dir.write(sample, monoWave16(80 + key));
            addZone(0, 0, key++, pathOf(dir / sample));
        }
        const fs::path file = dir / "src" / path;
        fs::create_directories(file.parent_path());
        ASSERT_EQ(engine->SavePatch(0, -1, pathOf(file), BFileName(), 0, true, true, -1, false, false, false, nullptr), 0);
        engine->IO_RemoveBank();
    }

    // Loads the instrument into program 0, takes the file name of each zone's sample in zone order
    // and empties the bank again. Each zone must have found its sample. A failed load gives the
    // single entry "not loaded", which equals no expected list, so the caller's comparison reports
    // it.
    std::vector<std::string> samplesOf(const fs::path& instrument)
    {
        std::vector<std::string> out;
        BFileName file = pathOf(instrument);
        if (engine->LoadPatch(0, -1, file, true, false, false, false, false, nullptr) != BEngine::kLoadOk)
            return {"not loaded"};
        for (int z = 0; z < engine->GetProgram(0)->GetNumZones(); ++z)
            out.push_back(textOf(engine->GetProgram(0)->GetZone(z)->GetSample()->fileName));
        engine->IO_RemoveBank();
        return out;
    }

    // Returns the text of the first file directly in dest whose name starts with "log_"; rfind
    // from position 0 tests just the start. The directory order is unspecified, so the answer is
    // certain only with a single log there. dest has to exist, or the iterator throws.
    std::string log() const
    {
        for (const auto& entry : fs::directory_iterator(dir / "dest"))
            if (entry.path().filename().string().rfind("log_", 0) == 0)
                return slurp(entry.path());
        return "no log";
    }

    // The full path as text, in the form in which samplesOf returns the paths it reads.
    std::string at(const char* relative) const { return (dir / "dest" / relative).string(); }
};

// Two different files named kick.wav lie in folders both named Drums, and a third file holds the
// collected name already. The taken name is passed over, so the copies become "kick 1.wav" and
// "kick 2.wav". Other.oti uses the first of them too and must point to the same copy.
TEST_F(BatchCollectTest, CollectGivesEverySampleOneNewNameAndNeverOverwrites)
{
    // one/Drums/kick.wav is the first sample of both .oti instruments, so it gets number 1
    // whichever instrument is processed first.
    makeInstrument("Pianos/Grand.oti", {"one/Drums/kick.wav", "two/Drums/kick.wav"});
    makeInstrument("Other.oti", {"one/Drums/kick.wav"});
    makeInstrument("Group.otg", {"one/Drums/kick.wav"}); // group files are not taken
    dir.write("dest/Collected Samples/Drums/kick.wav", "keep me");

    // The third argument asks for compressed files and the fourth for mirror mode; both are off
    // here.
    ASSERT_EQ(engine->IO_BatchCollect(pathOf(dir / "src", true), pathOf(dir / "dest", true), false, false), 0) << log();
    EXPECT_EQ(slurp(dir / "dest/Collected Samples/Drums/kick.wav"), "keep me");
    EXPECT_EQ(samplesOf(dir / "dest/Instruments/Pianos/Grand.oti"),
              (std::vector<std::string>{at("Collected Samples/Drums/kick 1.wav"), at("Collected Samples/Drums/kick 2.wav")}));
    EXPECT_EQ(samplesOf(dir / "dest/Instruments/Other.oti"),
              std::vector<std::string>{at("Collected Samples/Drums/kick 1.wav")});
    EXPECT_FALSE(fs::exists(dir / "dest/Instruments/Group.otg"));
    // The samples' audio is never read for the copies, yet the header counts what the
    // instrument's samples take once loaded, as the save of the loaded source did.
    const std::uint64_t sourceBytes = tessora::test::readSaved(*engine, dir / "src/Other.oti").header.GetSampleBytes();
    // Guards the comparison below, which two counts of zero would also meet.
    EXPECT_GT(sourceBytes, 0u);
    EXPECT_EQ(tessora::test::readSaved(*engine, dir / "dest/Instruments/Other.oti").header.GetSampleBytes(), sourceBytes);
    const std::string text = log();
    EXPECT_NE(text.find("\nmode : collect samples\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("skipping"), std::string::npos) << text;
    ASSERT_FALSE(shown.empty());
    // Just the start of the last message is compared, since the path of the log follows it.
    EXPECT_EQ(shown.back().rfind("No errors were reported.\na log file has been written to : ", 0), 0u) << shown.back();
}

// A sample below the source keeps its relative place: src/Samples/Kit/kick.wav goes to
// dest/Samples/Kit/kick.wav. One outside has no such place and goes to Collected Samples with its
// last folder, here Drums. The instrument lands directly below dest, without the Instruments
// folder of collect mode.
TEST_F(BatchCollectTest, MirrorKeepsThePlacesInsideTheSource)
{
    makeInstrument("Pianos/Grand.oti", {"src/Samples/Kit/kick.wav", "outside/Drums/snare.wav"});
    ASSERT_EQ(engine->IO_BatchCollect(pathOf(dir / "src", true), pathOf(dir / "dest", true), false, true), 0) << log();
    EXPECT_EQ(samplesOf(dir / "dest/Pianos/Grand.oti"),
              (std::vector<std::string>{at("Samples/Kit/kick.wav"), at("Collected Samples/Drums/snare.wav")}));
    EXPECT_NE(log().find("\nmode : mirror folders\n"), std::string::npos);
}

// Records the texts a run shows and cancels once it has seen `cancelAfter` files.
class RecordingProgress : public QGLProgressDialogFrontend {
public:
    explicit RecordingProgress(std::size_t cancelAfter) : m_cancelAfter(cancelAfter) {}
    void SetTitle(const std::string& title) override { titles.push_back(title); }
    void SetState(const float* values, const char* const* texts, int count) override
    {
        // Checked first, because both texts are read below.
        ASSERT_EQ(count, 2);
        ASSERT_NE(values, nullptr);
        lines.push_back(std::string(texts[0]) + " " + texts[1]);
    }
    // Turns true once enough files have been announced. With a limit of 1 the check after the
    // first file cancels; with 3 and two files the run ends by itself.
    bool WasCancelled(int) override { return lines.size() >= m_cancelAfter; }

    std::vector<std::string> titles;
    std::vector<std::string> lines;

private:
    std::size_t m_cancelAfter;
};

TEST_F(BatchCollectTest, ProgressNamesEachFileAndCancelStopsBeforeTheNext)
{
    makeInstrument("Grand.oti", {"samples/a.wav"});
    makeInstrument("Upright.oti", {"samples/b.wav"});
    RecordingProgress all(3);
    ASSERT_EQ(engine->BatchCollect(pathOf(dir / "src", true), pathOf(dir / "dest", true), &all, false, false, nullptr),
              0);
    EXPECT_EQ(all.titles, std::vector<std::string>{"collecting / (un)compressing ..."});
    // The order in which a folder lists its files is not fixed, so the lines are sorted before
    // they are compared.
    std::sort(all.lines.begin(), all.lines.end());
    EXPECT_EQ(all.lines, (std::vector<std::string>{"processing... Grand.oti", "processing... Upright.oti"}));

    // Removes what the full run wrote, or its Instruments folder would still be there for the last
    // check.
    fs::remove_all(dir / "dest");
    RecordingProgress first(1);
    ASSERT_EQ(engine->BatchCollect(pathOf(dir / "src", true), pathOf(dir / "dest", true), &first, false, false, nullptr),
              2);
    // One file was announced and yet no Instruments folder exists, so the cancel takes effect
    // before that instrument is saved. The result is 2, against 0 for a run that finishes.
    EXPECT_EQ(first.lines.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "dest/Instruments"));
}

TEST_F(BatchCollectTest, EmptySourceWritesOnlyTheHeader)
{
    // Just src is made here. log() lists dest, so the run has to create that folder even when it
    // finds nothing.
    fs::create_directories(dir / "src");
    ASSERT_EQ(engine->IO_BatchCollect(pathOf(dir / "src", true), pathOf(dir / "dest", true), true, false), 0);
    const std::string text = log();
    EXPECT_NE(text.find("\nfile type : compressed\n"), std::string::npos);
    EXPECT_NE(text.find("\nfound no files to process\n"), std::string::npos);
}

TEST_F(BatchCollectTest, SameNamesInFoldersOfOneNameAreNumbered)
{
    BatchCollect::BatchCollector collector(engine.get(), pathOf(dir / "dest", true), pathOf(dir / "src", true),
                                           BatchCollect::BatchCollector::CollectSamples, nullptr);
    BFileName first;
    BFileName second;
    // Neither file nor folder exists yet, and the name is not reserved: GetNewNames below gives
    // the same one to its first sample.
    ASSERT_TRUE(collector.CreateNewName(pathOf(dir / "one/Drums/kick.wav"), first));
    EXPECT_EQ(textOf(first), at("Collected Samples/Drums/kick.wav"));
    // Names are given out by GetNewNames, which remembers them for the run.
    engine->IO_RemoveBank();
    ASSERT_EQ(engine->GetBank()->NewProgram(0), BBank::Result::ok);
    addZone(0, 0, 60, pathOf(dir.write("one/Drums/kick.wav", monoWave16(50))));
    addZone(0, 0, 61, pathOf(dir.write("two/Drums/kick.wav", monoWave16(60))));
    // Has to come before GetNewNames, which makes one new name for each file name gathered here.
    ASSERT_TRUE(collector.GetExistingFileNamesFormPrg(0));
    ASSERT_TRUE(collector.GetNewNames());
    EXPECT_EQ(textOf(collector.newNames().at(0)), at("Collected Samples/Drums/kick.wav"));
    // Just the last folder is kept, so one/Drums and two/Drums meet in Drums. Nothing has been
    // copied yet; the number comes from the names already given out, not from files on disk.
    EXPECT_EQ(textOf(collector.newNames().at(1)), at("Collected Samples/Drums/kick 1.wav"));
    BatchCollect::BatchCollector wallpapers(engine.get(), pathOf(dir / "dest", true), pathOf(dir / "src", true),
                                            BatchCollect::BatchCollector::CollectWallpapers, nullptr);
    ASSERT_TRUE(wallpapers.CreateNewName(pathOf(dir / "pics/bg.png"), second));
    EXPECT_EQ(textOf(second), at("Collected Samples/Wallpapers&IRSamples/pics/bg.png"));
}

TEST_F(BatchCollectTest, NewNamesStayInsideTheDestination)
{
    const BFileName destination = pathOf(dir / "dest", true);
    const BFileName source = pathOf(dir / "src", true);
    BatchCollect::BatchCollector collector(engine.get(), destination, source, BatchCollect::BatchCollector::CollectSamples,
                                           nullptr);
    BatchCollect::BatchCollectorKeepStructure mirror(engine.get(), destination, source,
                                                     BatchCollect::BatchCollector::CollectSamples, nullptr);
    struct Case {
        const char* name;
        BFileName old;
    };
    // Appends each name through a BFileName of its own, the bool telling a folder from a file,
    // instead of handing over one joined text.
    auto build = [&](std::vector<std::pair<std::string, bool>> segments) {
        BFileName path = pathOf(dir.path(), true);
        for (const auto& [name, folder] : segments)
            path.Concat(BFileName(name.c_str(), folder));
        return path;
    };
    const Case cases[] = {
        {"folder named ..", build({{"x", true}, {"..", true}, {"kick.wav", false}})},
        {"names holding a slash", build({{"a/../../b", true}, {"../../evil.wav", false}})},
        {"file named ..", build({{"x", true}, {"..", false}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BFileName out;
        // Refusing a name is a valid outcome too; a name that is given must lie inside the
        // destination.
        if (collector.CreateNewName(c.old, out)) {
            // Flattens a copy, so that the search for "/../" still sees the name as it was given.
            BFileName flat(out);
            flat.Flatten();
            EXPECT_TRUE(flat.IsSubPath(destination)) << textOf(out);
            EXPECT_EQ(textOf(out).find("/../"), std::string::npos) << textOf(out);
        }
        BFileName inside(source);
        // Puts the last two segments of the case below the source, the final one as a file. For x,
        // .., kick.wav that gives the source followed by .. and kick.wav. Each case adds at least
        // two names, so the unsigned subtraction does not wrap.
        for (std::size_t i = c.old.NumSegments() - 2; i < c.old.NumSegments(); ++i)
            inside.Concat(BFileName(c.old.GetSegmentNameUnicode(static_cast<int>(i)).c_str(),
                                    i + 1 < c.old.NumSegments()));
        // This returns a path and no success flag, so the check holds for each case.
        const BFileName kept = mirror.GetNewPatchPath(inside);
        BFileName flat(kept);
        flat.Flatten();
        EXPECT_TRUE(flat.IsSubPath(destination)) << textOf(kept);
    }
}

TEST_F(BatchCollectTest, ReSaveRewritesEveryFileInPlace)
{
    makeInstrument("Pianos/Grand.oti", {"samples/a.wav"});
    const auto before = fs::last_write_time(dir / "src/Pianos/Grand.oti");
    // Sets the file back by an hour, so that the rewrite shows as a newer time even where file
    // times are coarse.
    fs::last_write_time(dir / "src/Pianos/Grand.oti", before - std::chrono::hours(1));
    std::vector<BFileName> files;
    EXPECT_EQ(engine->BatchReSave(pathOf(dir / "src", true), false, nullptr, files, 0), BEngine::kBatchDone);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GT(fs::last_write_time(dir / "src/Pianos/Grand.oti"), before - std::chrono::hours(1));
    // Re-saving collects nothing: the instrument still points to the sample at its old place.
    EXPECT_EQ(samplesOf(dir / "src/Pianos/Grand.oti"), std::vector<std::string>{(dir / "samples/a.wav").string()});

    fs::remove(dir / "samples/a.wav");
    // The instrument's one sample is gone now, which turns the result from kBatchDone into
    // kBatchMissing.
    EXPECT_EQ(engine->BatchReSave(pathOf(dir / "src", true), false, nullptr, files, 0), BEngine::kBatchMissing);
    EXPECT_EQ(engine->IO_BatchReSave(pathOf(dir / "src", true), false), 0) << "no dialogs: nothing done";
}

} // namespace
