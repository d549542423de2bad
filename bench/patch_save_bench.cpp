// Patch saving, side by side with the least work the same save needs.
//
// The instruments are generated as bench/patch_load_bench.cpp makes its own: zone i plays key
// i % 128 with its own 16-bit mono WAVE file in a temporary folder.
//
//   PatchOnly: the 20,000-zone instrument (samples registered, their audio not loaded) saved as
//     a patch alone through the engine's save command, beside FastLZ-compressing its chunk tree
//     (the instrument and save-settings chunks with the file-name table, built once beforehand)
//     and writing the result safely (platform::FileReplacement: beside the target, flushed,
//     renamed over it). Target: at most 3x.
//   WithSamples: the 1,000-zone instrument holding 100 MiB of samples saved with its samples
//     (copied beside the patch, the zones pointed at the copies), beside copying the same files
//     with the platform copy (BFile::Duplicate) into a fresh folder. Each save goes into a
//     folder emptied beforehand, the zones' files of the previous save being its sources.
//     Target: at most 1.3x.
//
// Every case runs once untimed first, so the files are in the page cache; the two sides take
// turns within every iteration, so a busy machine slows both alike, and the figures are medians
// over the iterations. Counters: *_ms the medians and x_* the project's median over the other's
// (the targets above); tree_build_ms is the part of the patch-only save that builds the chunk
// tree (not timed in either side's figure).

#include "BenchPool.h"
#include "PatchFileBench.h"
#include "WaveFile.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/SaveSettings.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/Item.h"
#include "fastlz/fastlz.h"
#include "gp/MemoryStream.h"
#include "gp/Message.h"
#include "platform/FileReplacement.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tessora::bench;
namespace fs = std::filesystem;

constexpr unsigned kRate = 44100;
constexpr int kSamplesZones = 1000;
constexpr int kSamplesFrames = static_cast<int>((100u << 20) / 2 / kSamplesZones); // 100 MiB
constexpr int kPatchOnlyZones = 20000;
constexpr int kPatchOnlyFrames = 1000;
// Slot 0 holds the instrument with samples, slot 1 the 20,000-zone one.
constexpr int kSamplesSlot = 0;
constexpr int kPatchOnlySlot = 1;

// The instrument of a slot: zone i on the i-th WAVE file of a temporary folder; its audio loaded
// at once, or only the files' headers read (deferred).
class Library {
public:
    Library(const char* name, int slot, int zones, int frames, bool deferred) : m_slot(slot)
    {
        m_folder = fs::temp_directory_path() / ("tessora-" + std::string(name) + "-" + std::to_string(::getpid()));
        fs::create_directories(m_folder / "source");
        for (int z = 0; z < zones; ++z) {
            m_waves.push_back((m_folder / "source" / ("z" + std::to_string(z) + ".wav")).string());
            writeFile(m_waves.back(), WaveFile16(zoneFrames(z, frames), 1, kRate));
        }
        BEngine& engine = benchEngine();
        const int programIdx = slot * BEngine::kProgramsPerSlot;
        if (engine.GetBank()->NewProgram(programIdx) != BBank::Result::ok)
            std::abort();
        BProgram& program = *engine.GetProgram(programIdx);
        program.name = name;
        BBackgroundLoader::AutoSuspendBGL holdBack;
        for (int z = 0; z < zones; ++z) {
            const int index = program.AddZone(0, nullptr);
            if (index < 0)
                std::abort();
            BZone& zone = *program.GetZone(index);
            zone.lowKey = zone.highKey = zone.rootKey = static_cast<std::int16_t>(z % 128);
            if (engine.SetSample(programIdx, index, posixName(m_waves[static_cast<std::size_t>(z)]), deferred, false,
                                 nullptr, nullptr, z + 1 == zones) != BEngine::kOk)
                std::abort();
        }
    }
    ~Library()
    {
        BEngine& engine = benchEngine();
        const int programIdx = m_slot * BEngine::kProgramsPerSlot;
        if (BProgram* p = engine.GetProgram(programIdx)) {
            for (int z = 0; z < p->GetNumZones(); ++z)
                BSamplePool::ClearSample(*p->GetZone(z));
            engine.GetBank()->RemoveProgram(programIdx);
        }
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    int slot() const { return m_slot; }
    BProgram& program() const { return *benchEngine().GetProgram(m_slot * BEngine::kProgramsPerSlot); }
    const fs::path& folder() const { return m_folder; }
    const std::vector<std::string>& waves() const { return m_waves; }

private:
    int m_slot;
    fs::path m_folder;
    std::vector<std::string> m_waves;
};

// ---- patch only ------------------------------------------------------------------------------

// The chunk tree the save writes for the instrument: instrument chunk, save settings, file names.
std::string chunkTree(const Library& library, const fs::path& target)
{
    BEngine& engine = benchEngine();
    OV::GP::MemoryStream body;
    if (!body.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{1} << 20))
        std::abort();
    {
        BFileName folder = posixName(target.parent_path().string() + "/");
        SER::WriteContext context(&engine, folder, 0, 0, 1);
        SER::CHUNKED::Write(body, library.program(), context);
        SER::CHUNKED::Write(body, engine.GetBank()->GetSlot(library.slot())->saveSettings, context);
        context.StoreFNTable(body);
    }
    const OV::GP::MemoryStorage& storage = body.getMemoryStorage();
    return std::string(reinterpret_cast<const char*>(storage.getData()), static_cast<std::size_t>(storage.getPos64()));
}

bool compressAndWriteSafely(const std::string& tree, const std::string& path)
{
    std::vector<char> packed(tree.size() + tree.size() / 16 + 128);
    const int bytes = fastlz_compress(tree.data(), static_cast<int>(tree.size()), packed.data());
    if (bytes <= 0)
        return false;
    platform::FileReplacement file(path);
    return file.Write(packed.data(), static_cast<std::size_t>(bytes)) && file.Commit();
}

void BM_PatchOnly(benchmark::State& state)
{
    static const Library library("patch-save-only", kPatchOnlySlot, kPatchOnlyZones, kPatchOnlyFrames, true);
    BEngine& engine = benchEngine();
    const fs::path target = library.folder() / "Big.oti";
    const fs::path plainTarget = library.folder() / "Big.fastlz";
    const std::string tree = chunkTree(library, target);
    std::vector<double> project, plain, building;
    auto round = [&](bool timed) {
        BBackgroundLoader::AutoSuspendBGL holdBack;
        auto start = Clock::now();
        const int code = engine.SavePatch(library.slot(), -1, posixName(target.string()), BFileName(),
                                          SaveSettings::ePatchOnly, false, true, -1, false, false, false, nullptr);
        const double projectMs = msSince(start);
        if (code != 0) {
            state.SkipWithError(("the save failed: " + std::to_string(code)).c_str());
            return false;
        }
        start = Clock::now();
        if (!compressAndWriteSafely(tree, plainTarget.string())) {
            state.SkipWithError("the plain write failed");
            return false;
        }
        const double plainMs = msSince(start);
        // What of the save is building the tree, for reading the figures.
        start = Clock::now();
        benchmark::DoNotOptimize(chunkTree(library, target).size());
        const double treeMs = msSince(start);
        if (timed) {
            project.push_back(projectMs);
            plain.push_back(plainMs);
            building.push_back(treeMs);
            state.SetIterationTime(projectMs / 1000.0);
        }
        return true;
    };
    if (!round(false))
        return;
    for (auto _ : state)
        if (!round(true))
            return;
    const double p = median(project), r = median(plain);
    state.counters["project_ms"] = p;
    state.counters["fastlz_ms"] = r;
    state.counters["tree_build_ms"] = median(building);
    state.counters["x_fastlz"] = r > 0 ? p / r : 0.0;
    state.counters["tree_MB"] = static_cast<double>(tree.size()) / 1e6;
    state.SetLabel("target x_fastlz <= 3");
}
BENCHMARK(BM_PatchOnly)->Name("PatchOnly/20000zones")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

// ---- with samples ----------------------------------------------------------------------------

int saveWithSamples(const Library& library, const fs::path& target)
{
    return benchEngine().SavePatch(library.slot(), -1, posixName(target.string()), BFileName(),
                                   SaveSettings::ePatchWithSamples, false, true, -1, false, false, false, nullptr);
}

// Every file into `folder` with the platform copy.
bool copyPlainly(const std::vector<std::string>& files, const fs::path& folder)
{
    for (const std::string& file : files) {
        const std::string name = fs::path(file).filename().string();
        if (!BFile::Duplicate(posixName((folder / name).string()), posixName(file)))
            return false;
    }
    return true;
}

void emptyFolder(const fs::path& folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
}

void BM_WithSamples(benchmark::State& state)
{
    static const Library library("patch-save-samples", kSamplesSlot, kSamplesZones, kSamplesFrames, false);
    const fs::path saves[2] = {library.folder() / "save-a", library.folder() / "save-b"};
    const fs::path plainFolder = library.folder() / "plain";
    std::vector<double> projectTimes, plainTimes;
    // Kept across repetitions: the zones play the copies of the last save of the one before,
    // whose folder must not be emptied.
    static int turn = 0;
    auto round = [&](bool timed) {
        // The zones play the previous save's copies (the sources at first); this save's folder
        // is the other one, emptied.
        const fs::path& folder = saves[turn % 2];
        emptyFolder(folder);
        emptyFolder(plainFolder);
        double projectMs = 0.0, plainMs = 0.0;
        auto project = [&] {
            const auto start = Clock::now();
            const int code = saveWithSamples(library, folder / "Kit.oti");
            projectMs = msSince(start);
            if (code != 0)
                state.SkipWithError(("the save failed: " + std::to_string(code)).c_str());
            return code == 0;
        };
        auto plainCopy = [&] {
            const auto start = Clock::now();
            const bool copied = copyPlainly(library.waves(), plainFolder);
            plainMs = msSince(start);
            if (!copied)
                state.SkipWithError("the plain copy failed");
            return copied;
        };
        // Turn about which goes first: the second meets the first one's pages still on their way
        // to the disk.
        const bool ok = turn++ % 2 == 0 ? project() && plainCopy() : plainCopy() && project();
        if (!ok)
            return false;
        if (timed) {
            projectTimes.push_back(projectMs);
            plainTimes.push_back(plainMs);
            state.SetIterationTime(projectMs / 1000.0);
        }
        return true;
    };
    if (!round(false))
        return;
    for (auto _ : state)
        if (!round(true))
            return;
    const double p = median(projectTimes), r = median(plainTimes);
    state.counters["project_ms"] = p;
    state.counters["copy_ms"] = r;
    state.counters["x_copy"] = r > 0 ? p / r : 0.0;
    state.SetLabel("target x_copy <= 1.3");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kSamplesFrames * kSamplesZones);
}
BENCHMARK(BM_WithSamples)->Name("WithSamples/1000zones_100MiB")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
