// Monolith saves through SavePatch: real WAVE samples in a temporary folder packed with the patch
// into one platform container; resaves that append only the patch; saves killed at many points,
// cut short by a file-size limit, or refused for their size; containers cut at every place of an
// append.
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/StoredForms/BEnginePatchSaver.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/Item.h"
#include "gp/FileContainerFormat.h"
#include "gp/FileContainerStorage.h"
#include "gp/FileContainerWriter.h"
#include "gp/Message.h"

#include "../SampleObjPoolScope.h"
#include "PatchSaveFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Message = OV::GP::Message;
using OV::GP::FileContainer;
using OV::GP::FileContainerStorage;
using OV::GP::IStorage;
using tessora::test::pathOf;
using tessora::test::slurp;
using tessora::test::textOf;
using Bytes = std::string;

constexpr const char* kTooBig = "Cannot save as monolith - total file size is too big";
constexpr std::int64_t kMonolithLimit = 2'097'152'000;
constexpr int kFramesA = 100'000;
constexpr int kFramesB = 60'000;
constexpr int kFramesC = 40'000;
const std::vector<int> kFrames = {kFramesA, kFramesA, kFramesB, kFramesC};
// Slot 63 takes what is loaded back.
constexpr int kCheckProgram = 63 * 128;

// Puts bytes in place of a file under a new inode, as a save does: a sample the engine still
// reads from the old file keeps reading it.
void replaceWith(const fs::path& p, const Bytes& bytes)
{
    const fs::path temp = p.string() + ".restore";
    std::ofstream(temp, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    fs::rename(temp, p);
}

boost::filesystem::path bpath(const fs::path& p)
{
    return boost::filesystem::path(p.string());
}

// The item's bytes in the newest revision (or the one asked for); "<none>" when the container
// cannot be read or does not hold it.
Bytes readItem(const fs::path& file, const std::string& name, std::uint32_t revision = FileContainer::kAnyRevision)
{
    FileContainerStorage c;
    if (!c.open(bpath(file), std::string(), IStorage::eAccessRead) || !c.openContent(OV::GP::CharSequence<char>(name), revision))
        return "<none>";
    const auto* content = c.getOpenContentInfo();
    Bytes bytes(static_cast<std::size_t>(content->range.length), '\0');
    c.seek64(content->range.position, IStorage::eSeekBegin);
    bytes.resize(static_cast<std::size_t>(c.read64(bytes.data(), bytes.size())));
    return bytes;
}

// Where each table of contents starts; empty when the file is no readable container.
std::vector<std::int64_t> tablePositions(const fs::path& file)
{
    FileContainerStorage c;
    std::vector<std::int64_t> positions;
    if (!c.open(bpath(file), std::string(), IStorage::eAccessRead) || (c.getTables().empty() && !c.getAvailableContentTocs()))
        return positions;
    for (const auto& table : c.getTables())
        positions.push_back(table.position);
    return positions;
}

// Runs `body` in a child process and gives its exit code (-1 when it did not exit by itself).
template <class Body>
int inChild(Body body, std::chrono::microseconds killAfter = std::chrono::microseconds::max())
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int code = body();
        ::_exit(code);
    }
    if (killAfter != std::chrono::microseconds::max()) {
        std::this_thread::sleep_for(killAfter);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Slot 0 holds an instrument with two groups of zones on WAVE files in the folder "src"; monoliths
// of it are saved into the folder "out". Message boxes are recorded and answered with their
// default button.
class MonolithSaveTest : public tessora::test::StoredFormsEngineTest {
protected:
    void SetUpInstrument() override
    {
        StoredFormsEngineTest::SetUpInstrument();
        fs::create_directories(dir / "out");
        ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
        // Samples far larger than the patch, as in any real instrument.
        addZone(0, 0, 60, wave("a.wav", kFramesA));
        addZone(0, 0, 61, wave("a.wav", kFramesA)); // shares a.wav
        addZone(0, 1, 62, wave("b.wav", kFramesB));
        addZone(0, 1, 63, wave("c.wav", kFramesC));
    }

    BFileName wave(const std::string& name, int frames)
    {
        const fs::path p = dir / "src" / name;
        if (!fs::exists(p))
            dir.write("src/" + name, tessora::test::monoWave16(frames));
        return pathOf(p);
    }

    int saveMonolith(const fs::path& target, int slot = 0, bool compressed = false)
    {
        return engine->SavePatch(slot, -1, pathOf(target), BFileName(), SaveSettings::ePatchMonolith, false, true, -1,
                                 false, compressed, false, nullptr);
    }
    int load(int programIdx, const fs::path& file)
    {
        BFileName name = pathOf(file);
        return engine->LoadPatch(programIdx, -1, name, true, false, false, false, false, nullptr);
    }
    std::string groupName(int programIdx, int group) const
    {
        const BProgram* p = engine->GetProgram(programIdx);
        return p != nullptr && p->GetGroup(group) != nullptr ? std::string(p->GetGroup(group)->GetName()) : "<none>";
    }
    // The files each zone of the instrument plays, as POSIX text ("<container>|<item>" inside a
    // platform container).
    std::vector<std::string> zoneFiles(int programIdx) const
    {
        std::vector<std::string> files;
        const BProgram* p = engine->GetProgram(programIdx);
        for (int z = 0; p != nullptr && z < p->GetNumZones(); ++z) {
            const BSample* s = p->GetZone(z)->GetSample();
            if (s == nullptr) {
                files.push_back("<no sample>");
            } else if (s->fileName.GetPathType() == BFileName::kPathInContainer) {
                BFileName container, inner;
                s->fileName.ParseMonolithPath(container, inner);
                files.push_back(textOf(container) + "|" + textOf(inner));
            } else {
                files.push_back(textOf(s->fileName));
            }
        }
        return files;
    }
    std::vector<int> zoneFrames(int programIdx) const
    {
        std::vector<int> frames;
        const BProgram* p = engine->GetProgram(programIdx);
        for (int z = 0; p != nullptr && z < p->GetNumZones(); ++z)
            frames.push_back(p->GetZone(z)->GetSample() != nullptr ? p->GetZone(z)->GetSample()->numFrames : -1);
        return frames;
    }
    std::vector<std::string> folderEntries(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::int64_t sampleBytes() const
    {
        std::int64_t total = 0;
        for (const char* name : {"a.wav", "b.wav", "c.wav"})
            total += static_cast<std::int64_t>(fs::file_size(dir / "src" / name));
        return total;
    }

    // The block tables of compressed-wave samples come from it, as in the application.
    tessora::test::PoolScope samplePool;
    tessora::test::TempDir dir;
};

} // namespace

// ---- the full monolith ------------------------------------------------------------------------

TEST_F(MonolithSaveTest, FullSavePacksPatchAndSamplesOnceAndTheZonesPlayFromTheContainer)
{
    const Bytes picture = "wallpaper bytes";
    program->uiInfo.wallpaperFile = pathOf(dir.write("src/paper.png", picture));
    const fs::path target = dir / "out" / "Mono.oti";
    ASSERT_EQ(saveMonolith(target), 0);
    EXPECT_TRUE(shown.empty());

    // One table: the samples once each and the wallpaper under their names, then the patch;
    // nothing left beside it.
    EXPECT_EQ(tablePositions(target).size(), 1u);
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        EXPECT_EQ(readItem(target, name), slurp(dir / "src" / name)) << name;
    EXPECT_EQ(readItem(target, "paper.png"), picture);
    EXPECT_NE(readItem(target, "patch.oti"), "<none>");
    EXPECT_EQ(folderEntries(dir / "out"), std::vector<std::string>{"Mono.oti"});

    const std::string t = target.string();
    EXPECT_EQ(zoneFiles(0), (std::vector<std::string>{t + "|a.wav", t + "|a.wav", t + "|b.wav", t + "|c.wav"}));
    EXPECT_EQ(zoneFrames(0), kFrames);
    BFileName container, inner;
    ASSERT_TRUE(program->uiInfo.wallpaperFile.ParseMonolithPath(container, inner));
    EXPECT_EQ(textOf(container) + "|" + textOf(inner), t + "|paper.png");

    // The monolith loads on its own: the sources may go.
    fs::remove_all(dir / "src");
    ASSERT_EQ(load(kCheckProgram, target), BEngine::kLoadOk);
    EXPECT_EQ(zoneFiles(kCheckProgram), zoneFiles(0));
    EXPECT_EQ(zoneFrames(kCheckProgram), zoneFrames(0));
}

TEST_F(MonolithSaveTest, ConvertedSamplesAreItemsUnderTheirNewNames)
{
    // Compressed saves turn every WAVE file into the compressed-wave format: the items, and the
    // paths the zones are given, carry the new extension.
    const fs::path target = dir / "out" / "Packed.oti";
    ASSERT_EQ(saveMonolith(target, 0, true), 0) << (shown.empty() ? "" : shown.front());
    const std::string t = target.string();
    EXPECT_EQ(zoneFiles(0), (std::vector<std::string>{t + "|a.ocw", t + "|a.ocw", t + "|b.ocw", t + "|c.ocw"}));
    EXPECT_EQ(zoneFrames(0), kFrames);
    EXPECT_EQ(readItem(target, "a.wav"), "<none>");

    fs::remove_all(dir / "src");
    ASSERT_EQ(load(kCheckProgram, target), BEngine::kLoadOk);
    EXPECT_EQ(zoneFiles(kCheckProgram), zoneFiles(0));
    EXPECT_EQ(zoneFrames(kCheckProgram), zoneFrames(0));
}

TEST_F(MonolithSaveTest, AMultiIsOneMonolithOfEverySlotsSamples)
{
    // Slot 1 plays c.wav too: one item serves both instruments.
    ASSERT_EQ(engine->GetBank()->NewProgram(128), BBank::Result::ok);
    addZone(128, 0, 40, wave("c.wav", kFramesC));
    const fs::path target = dir / "out" / "All.otm";
    ASSERT_EQ(saveMonolith(target, -1), 0);
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        EXPECT_EQ(readItem(target, name), slurp(dir / "src" / name)) << name;
    EXPECT_NE(readItem(target, "patch.otm"), "<none>");
    EXPECT_EQ(folderEntries(dir / "out"), std::vector<std::string>{"All.otm"});
    EXPECT_EQ(zoneFiles(128), std::vector<std::string>{target.string() + "|c.wav"});

    fs::remove_all(dir / "src");
    ASSERT_EQ(load(-1, target), BEngine::kLoadOk);
    EXPECT_EQ(zoneFrames(0), kFrames);
    EXPECT_EQ(zoneFrames(128), std::vector<int>{kFramesC});
    EXPECT_EQ(zoneFiles(128), std::vector<std::string>{target.string() + "|c.wav"});
}

TEST_F(MonolithSaveTest, SamplesOfOneNameFromTwoFoldersStayTwoItems)
{
    const BFileName other = pathOf(dir.write("src/other/a.wav", tessora::test::monoWave16(777)));
    addZone(0, 1, 64, other);
    const fs::path target = dir / "out" / "Mono.oti";
    ASSERT_EQ(saveMonolith(target), 0);

    // Each zone plays its own file's frames from the container.
    std::vector<int> frames = kFrames;
    frames.push_back(777);
    EXPECT_EQ(zoneFrames(0), frames);
    ASSERT_EQ(load(kCheckProgram, target), BEngine::kLoadOk);
    EXPECT_EQ(zoneFrames(kCheckProgram), frames);
    const std::vector<std::string> files = zoneFiles(0);
    EXPECT_NE(files[0], files[4]);
}

TEST_F(MonolithSaveTest, ImpulseResponsesGoInAndLaterSavesNameTheOneInside)
{
    BParFX* fx = program->sendFXPars.Create(2);
    ASSERT_NE(fx, nullptr);
    fx->effectType = BParFX::typeConvolution;
    fx->irc.irFile = wave("room.wav", 500);
    const fs::path target = dir / "out" / "Mono.oti";
    ASSERT_EQ(saveMonolith(target), 0);
    EXPECT_EQ(readItem(target, "room.wav"), slurp(dir / "src" / "room.wav"));
    EXPECT_EQ(folderEntries(dir / "out"), std::vector<std::string>{"Mono.oti"});

    // What a later save writes for the effect: the file inside, not the copy that was packed.
    const BFileName& written = fx->irc.savePath.IsEmpty() ? fx->irc.irFile : fx->irc.savePath;
    BFileName container, inner;
    ASSERT_TRUE(written.ParseMonolithPath(container, inner));
    EXPECT_EQ(textOf(container) + "|" + textOf(inner), target.string() + "|room.wav");

    // Saved again as a plain patch beside the monolith, the instrument still finds it.
    const fs::path plain = dir / "out" / "Plain.oti";
    ASSERT_EQ(engine->SavePatch(0, -1, pathOf(plain), BFileName(), SaveSettings::ePatchOnly, false, true, -1, false,
                                false, false, nullptr),
              0);
    ASSERT_EQ(load(kCheckProgram, plain), BEngine::kLoadOk);
    const BParFX* loaded = engine->GetProgram(kCheckProgram)->sendFXPars.Get(2);
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->irc.irFile.ParseMonolithPath(container, inner));
    EXPECT_EQ(textOf(container) + "|" + textOf(inner), target.string() + "|room.wav");
}

// ---- resaving ---------------------------------------------------------------------------------

// What lies in the monolith when it is saved again, and whether only its patch is replaced.
struct ResaveCase {
    const char* name;
    bool patchOnly;
    int slot;
    void (*change)(MonolithSaveTest& test, const fs::path& target);
    friend void PrintTo(const ResaveCase& c, std::ostream* os) { *os << c.name; }
};

class MonolithResaveTest : public MonolithSaveTest, public ::testing::WithParamInterface<ResaveCase> {
public:
    using MonolithSaveTest::addZone;
    using MonolithSaveTest::wave;
    std::int64_t samples() const { return sampleBytes(); }
};

TEST_P(MonolithResaveTest, OnlyTheAppendedPatchChangesWhenAllContentLiesInTheContainer)
{
    const ResaveCase& c = GetParam();
    if (c.slot != 0) {
        ASSERT_EQ(engine->GetBank()->NewProgram(c.slot * 128), BBank::Result::ok);
    }
    const fs::path target = dir / "out" / "Mono.oti";
    ASSERT_EQ(saveMonolith(target, c.slot), 0);
    if (c.change != nullptr)
        c.change(*this, target);
    const Bytes before = slurp(target);
    const std::size_t tablesBefore = tablePositions(target).size();

    engine->GetProgram(c.slot * 128)->GetGroup(0)->SetName("Again");
    ASSERT_EQ(saveMonolith(target, c.slot), 0);
    const Bytes after = slurp(target);
    EXPECT_EQ(folderEntries(dir / "out"), std::vector<std::string>{"Mono.oti"});

    if (c.patchOnly) {
        // Every earlier byte stays; one more table holds the patch alone.
        ASSERT_GT(after.size(), before.size());
        EXPECT_EQ(after.compare(0, before.size(), before), 0);
        EXPECT_EQ(tablePositions(target).size(), tablesBefore + 1);
    } else {
        EXPECT_EQ(tablePositions(target).size(), 1u);
    }
    ASSERT_EQ(load(kCheckProgram, target), BEngine::kLoadOk);
    EXPECT_EQ(groupName(kCheckProgram, 0), "Again");
    EXPECT_EQ(zoneFrames(kCheckProgram), zoneFrames(c.slot * 128));
}

INSTANTIATE_TEST_SUITE_P(
    Contents, MonolithResaveTest,
    ::testing::Values(
        ResaveCase{"Unchanged", true, 0, nullptr},
        ResaveCase{"MoreThanATenthBesides", false, 0,
                   [](MonolithSaveTest& t, const fs::path& target) {
                       auto& test = static_cast<MonolithResaveTest&>(t);
                       // Content beyond a tenth of the samples' size: earlier patches pile up.
                       const Bytes extra(static_cast<std::size_t>(test.samples() / 10 + 2048), 'x');
                       FileContainerStorage c;
                       ASSERT_TRUE(c.open(bpath(target), std::string(), IStorage::eAccessReadWrite));
                       ASSERT_EQ(OV::GP::FileContainerWriter(c)
                                     .appendContentList({{"notes.txt", extra.data(), extra.size()}}, false, true)
                                     .size(),
                                 1u);
                   }},
        ResaveCase{"SampleFromOutside", false, 0,
                   [](MonolithSaveTest& t, const fs::path&) {
                       auto& test = static_cast<MonolithResaveTest&>(t);
                       test.addZone(0, 0, 70, test.wave("d.wav", 50));
                   }},
        ResaveCase{"NoSamples", false, 2, nullptr}),
    [](const ::testing::TestParamInfo<ResaveCase>& info) { return info.param.name; });

// ---- safety: kills, limits, truncation --------------------------------------------------------

TEST_F(MonolithSaveTest, AnAppendCutAnywhereReadsAsTheContainerDidBefore)
{
    const fs::path target = dir / "out" / "Mono.oti";
    ASSERT_EQ(saveMonolith(target), 0);
    const std::string firstName = groupName(0, 0);
    engine->GetProgram(0)->GetGroup(0)->SetName("Second");
    ASSERT_EQ(saveMonolith(target), 0);
    engine->GetProgram(0)->GetGroup(0)->SetName("Third");
    ASSERT_EQ(saveMonolith(target), 0);

    const std::vector<std::int64_t> tables = tablePositions(target);
    ASSERT_EQ(tables.size(), 3u);
    const Bytes whole = slurp(target);
    const std::vector<Bytes> patches = {readItem(target, "patch.oti", 0), readItem(target, "patch.oti", 1),
                                        readItem(target, "patch.oti", 2)};
    for (const Bytes& patch : patches)
        ASSERT_NE(patch, "<none>");

    // Cut back from the end to the second table: every byte of the last append's table records,
    // every 37th byte elsewhere and each boundary. What lies before the table that was being
    // appended is what readers see.
    const fs::path cut = dir / "cut.oti";
    fs::copy_file(target, cut);
    const auto end = static_cast<std::int64_t>(whole.size());
    const std::int64_t records = 3 * static_cast<std::int64_t>(FileContainer::kLargeRecordSize);
    for (std::int64_t size = end; size >= tables[1]; --size) {
        const bool inRecords = size >= tables[2] && size <= tables[2] + records + 1;
        if (!inRecords && size % 37 != 0 && size != end && size != end - 1 && size != tables[1] && size != tables[2])
            continue;
        fs::resize_file(cut, static_cast<std::uintmax_t>(size));
        const int newest = size == end ? 2 : size >= tables[2] ? 1 : 0;
        const Bytes read = readItem(cut, "patch.oti");
        int which = -1;
        for (std::size_t k = 0; k < patches.size(); ++k)
            if (read == patches[k])
                which = static_cast<int>(k);
        ASSERT_EQ(which, newest) << "cut at " << size << " of " << end;
    }

    // At each table boundary the engine loads the instrument as it was saved then.
    const std::vector<std::pair<std::int64_t, std::string>> boundaries = {
        {tables[1], firstName}, {tables[2], "Second"}, {end, "Third"}};
    for (const auto& [size, name] : boundaries) {
        replaceWith(cut, whole.substr(0, static_cast<std::size_t>(size)));
        ASSERT_EQ(load(kCheckProgram, cut), BEngine::kLoadOk) << "cut at " << size;
        EXPECT_EQ(groupName(kCheckProgram, 0), name);
        EXPECT_EQ(zoneFrames(kCheckProgram), kFrames);
    }
}

// A save over an existing monolith, killed at many points, as a full rewrite (a new sample) or as
// an append of the patch alone.
class MonolithKillTest : public MonolithSaveTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MonolithKillTest, AKilledSaveLeavesTheOldMonolithOrTheNewOne)
{
    const bool patchOnly = GetParam();
    const fs::path target = dir / "out" / "Mono.oti";
    ASSERT_EQ(saveMonolith(target), 0);
    const Bytes old = slurp(target);
    const std::string oldName = groupName(0, 0);
    engine->GetProgram(0)->GetGroup(0)->SetName("Killed");
    if (!patchOnly)
        addZone(0, 0, 70, wave("d.wav", 5000));

    // How long an undisturbed save takes in a child.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(inChild([&] { return saveMonolith(target) == 0 ? 0 : 1; }), 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_NE(slurp(target), old);
    replaceWith(target, old);

    // From the start to a quarter past the end of an undisturbed save.
    constexpr int kPoints = 64;
    int keptOld = 0;
    for (int i = 0; i < kPoints; ++i) {
        inChild([&] { return saveMonolith(target) == 0 ? 0 : 1; }, span * i * 5 / (4 * kPoints));
        const Bytes now = slurp(target);
        if (now == old) {
            ++keptOld;
        } else if (patchOnly) {
            // The append reads as the old container until its last byte is there.
            ASSERT_EQ(now.compare(0, old.size(), old), 0) << "kill point " << i;
            ASSERT_EQ(load(kCheckProgram, target), BEngine::kLoadOk) << "kill point " << i;
            const std::string name = groupName(kCheckProgram, 0);
            EXPECT_TRUE(name == oldName || name == "Killed") << name;
        } else {
            // Renamed in place only when complete: one table, the new patch and every sample.
            ASSERT_EQ(tablePositions(target).size(), 1u) << "kill point " << i;
            ASSERT_EQ(load(kCheckProgram, target), BEngine::kLoadOk) << "kill point " << i;
            EXPECT_EQ(groupName(kCheckProgram, 0), "Killed");
            EXPECT_EQ(zoneFrames(kCheckProgram).size(), kFrames.size() + 1);
        }
        replaceWith(target, old);
    }
    EXPECT_GT(keptOld, 0);
    ASSERT_EQ(load(kCheckProgram, target), BEngine::kLoadOk);
    EXPECT_EQ(groupName(kCheckProgram, 0), oldName);
}

INSTANTIATE_TEST_SUITE_P(Saves, MonolithKillTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "PatchOnly" : "Full"; });

TEST_F(MonolithSaveTest, AWriteFailureLeavesTheOldMonolith)
{
    const fs::path target = dir / "out" / "Mono.oti";
    ASSERT_EQ(saveMonolith(target), 0);
    const Bytes old = slurp(target);
    addZone(0, 0, 70, wave("d.wav", 5000));

    // Files may grow to just below the size of the new container: the copies and the patch are
    // written, the container is not.
    ASSERT_EQ(inChild([&] { return saveMonolith(dir / "out" / "Probe.oti") == 0 ? 0 : 1; }), 0);
    const auto limit = static_cast<rlim_t>(fs::file_size(dir / "out" / "Probe.oti") - 4096);
    fs::remove(dir / "out" / "Probe.oti");
    const int result = inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
            return 2;
        return saveMonolith(target) == 0 ? 0 : 1;
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(slurp(target), old);
    ASSERT_EQ(load(kCheckProgram, target), BEngine::kLoadOk);
    EXPECT_EQ(zoneFrames(kCheckProgram), kFrames);
}

TEST_F(MonolithSaveTest, TheSizeLimitCountsEveryFileThatGoesIn)
{
    // A wallpaper file of the rest of the limit, sparse on the disk.
    const fs::path wallpaper = dir / "wallpaper.png";
    std::ofstream(wallpaper).put('p');
    program->uiInfo.wallpaperFile = pathOf(wallpaper);
    const fs::path target = dir / "out" / "Mono.oti";

    for (const std::int64_t total : {kMonolithLimit, kMonolithLimit + 1}) {
        fs::resize_file(wallpaper, static_cast<std::uintmax_t>(total - sampleBytes()));
        BEngine::PatchSaverMonolith saver(engine.get());
        saver.slot = 0;
        saver.firstSlot = 0;
        saver.endSlot = 1;
        saver.targetFile = pathOf(target);
        saver.saveMode = SaveSettings::ePatchMonolith;
        saver.withoutProgressDialog = true;
        saver.CollectFilesToSave();
        EXPECT_EQ(saver.CheckTooBigForMonolith(), total > kMonolithLimit) << total;
    }

    // One byte over the limit: refused with its message, nothing written, nothing left behind.
    program->uiInfo.wallpaperFile = BFileName();
    ASSERT_EQ(saveMonolith(target), 0);
    const Bytes old = slurp(target);
    program->uiInfo.wallpaperFile = pathOf(wallpaper);
    shown.clear();
    EXPECT_NE(saveMonolith(target), 0);
    EXPECT_EQ(shown, std::vector<std::string>{kTooBig});
    EXPECT_EQ(slurp(target), old);
    EXPECT_EQ(folderEntries(dir / "out"), std::vector<std::string>{"Mono.oti"});
}
