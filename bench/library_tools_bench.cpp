// Packing a library (sample monolith, resource container, re-saved instrument) and collecting it
// (instrument saved below a destination with copies of its samples) beside copying the same
// sample bytes with cp. Each case starts from an empty destination; removing it is not timed.

#include "PatchFileBench.h"
#include "WaveFile.h"

#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/StoredForms/BLibraryPacker.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tessora::bench::benchEngine;
using tessora::bench::posixName;
using tessora::bench::WaveFile16;
using tessora::bench::writeFile;

constexpr int kSamples = 24;
constexpr int kFrames = 1 << 20; // 2 MiB of 16-bit mono per sample

// src/Instruments/lib.oti playing src/Samples/z<n>.wav, made once per process.
const fs::path& library()
{
    static const fs::path root = [] {
        const fs::path folder = fs::temp_directory_path() / ("tessora-libtools-" + std::to_string(::getpid()));
        // About 100 MiB with a destination: removed when the run ends.
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fs::temp_directory_path() / ("tessora-libtools-" + std::to_string(::getpid())), ignored);
        });
        fs::create_directories(folder / "src/Samples");
        fs::create_directories(folder / "src/Instruments");
        std::vector<std::int16_t> data(kFrames);
        for (int i = 0; i < kFrames; ++i)
            data[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((i * 37) & 0x7fff);
        BEngine& engine = benchEngine();
        if (engine.GetBank()->NewProgram(0) != BBank::Result::ok)
            std::abort();
        for (int z = 0; z < kSamples; ++z) {
            const std::string wave = (folder / "src/Samples" / ("z" + std::to_string(z) + ".wav")).string();
            writeFile(wave, WaveFile16(data, 1, 44100));
            BProgram& program = *engine.GetProgram(0);
            const int index = program.AddZone(0, nullptr);
            program.GetZone(index)->lowKey = program.GetZone(index)->highKey = static_cast<std::int16_t>(z);
            if (engine.SetSample(0, index, posixName(wave), false, false, nullptr, nullptr, true) != BEngine::kOk)
                std::abort();
        }
        if (engine.SavePatch(0, -1, posixName((folder / "src/Instruments/lib.oti").string()), BFileName(), 0, false, true,
                             -1, false, false, false, nullptr) != 0)
            std::abort();
        engine.IO_RemoveBank();
        return folder;
    }();
    return root;
}

void emptyDestination(const fs::path& destination)
{
    fs::remove_all(destination);
    fs::create_directories(destination);
}

bool run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
           status == 0;
}

// A packed library's new monoliths and their cache files are left to the system's writeback like
// cp's copies, while the small instrument files and anything that replaces an existing file are
// flushed first; state.range(0) 1 times cp followed by a sync of the copied files, for a fully
// durable copy.
void BM_CopyWithCp(benchmark::State& state)
{
    const fs::path destination = library() / "dest";
    const bool durable = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptyDestination(destination);
        state.ResumeTiming();
        const std::string to = (destination / "Samples").string();
        std::vector<std::string> copied{"sync"};
        for (int z = 0; durable && z < kSamples; ++z)
            copied.push_back(to + "/z" + std::to_string(z) + ".wav");
        if (!run({"cp", "-r", (library() / "src/Samples").string(), to}) || (durable && !run(copied))) {
            state.SkipWithError("cp failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kSamples * kFrames * 2);
}
BENCHMARK(BM_CopyWithCp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PackLibrary(benchmark::State& state)
{
    const fs::path destination = library() / "dest";
    BEngine& engine = benchEngine();
    packaging::BLibraryPacker& packer = engine.GetLibraryPacker();
    for (auto _ : state) {
        state.PauseTiming();
        emptyDestination(destination);
        packer.setSrcFolder(posixName((library() / "src").string() + "/"));
        packer.setDestFolder(posixName(destination.string() + "/"));
        packer.setMonolithName("Bench");
        state.ResumeTiming();
        packer.createLibrary();
        if (packer.lastState().state != ov::moldari::packaging::Succeeded) {
            state.SkipWithError(packer.lastState().message.c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kSamples * kFrames * 2);
}
BENCHMARK(BM_PackLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CollectLibrary(benchmark::State& state)
{
    const fs::path destination = library() / "dest";
    BEngine& engine = benchEngine();
    for (auto _ : state) {
        state.PauseTiming();
        emptyDestination(destination);
        state.ResumeTiming();
        if (engine.BatchCollect(posixName((library() / "src").string() + "/"), posixName(destination.string() + "/"),
                                nullptr, false, false, nullptr) != 0) {
            state.SkipWithError("collect failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kSamples * kFrames * 2);
}
BENCHMARK(BM_CollectLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
