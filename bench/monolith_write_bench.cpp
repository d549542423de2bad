// Packing a 100 MB container (100 sample files of 1 MB in two sub-folders) with the monolith
// writer, side by side with copying the same files into a folder with the platform copy. The
// target is the writer at most 1.25x the copy. Each case runs with argument 0 into a new target
// (container and copy folder removed before each iteration, not timed) and with 1 over the
// targets of the iteration before. A new container is left to the system's writeback, as the
// plain copy is; one that replaces a container is flushed to the disk before it takes its place,
// so the replacing copy is also shown flushing each copied file. "Ratio" times writer and copies
// in each iteration and reports the writer's time per copy, in whole and up to the time at which
// its last item was written (what follows is the flush, when there is one, and the rename).
// Files live below TMPDIR.

#include "Core/BFileName.h"
#include "Core/Monolith/BMonolith.h"
#include "Core/Monolith/BMonolithWriter.h"
#include "platform/FileOps.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100;
constexpr std::size_t kFileSize = std::size_t{1} << 20;

// The source files, made once for the whole run and removed at exit.
struct Sources {
    fs::path root;
    std::vector<fs::path> files; // relative to root: "<folder>/<name>"

    Sources()
    {
        root = fs::temp_directory_path() / ("tessora-monolith-write-" + std::to_string(::getpid()));
        fs::create_directories(root / "src" / "Strings");
        fs::create_directories(root / "src" / "Winds");
        std::string data(kFileSize, '\0');
        for (int i = 0; i < kFiles; ++i) {
            for (std::size_t b = 0; b < data.size(); ++b)
                data[b] = static_cast<char>((b * 31 + static_cast<std::size_t>(i) * 7) & 0xFF);
            const fs::path relative = fs::path(i % 2 ? "Winds" : "Strings") / ("note" + std::to_string(i) + ".wav");
            std::ofstream(root / "src" / relative, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
            files.push_back(relative);
        }
    }
    ~Sources()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

const Sources& sources()
{
    static Sources s;
    return s;
}

BFileName pathOf(const fs::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

using Clock = std::chrono::steady_clock;

fs::path containerPath(const Sources& s)
{
    return s.root / "lib.otx";
}

// lastItemWritten, when given, receives the time at which the last item's bytes were handed to
// the file.
bool writeContainer(const Sources& s, Clock::time_point* lastItemWritten = nullptr)
{
    BMonolith::MonolithWriter writer;
    writer.folderFlags = 1;
    if (lastItemWritten) {
        writer.progressCallback = [](double, void* data) { *static_cast<Clock::time_point*>(data) = Clock::now(); };
        writer.callbackData = lastItemWritten;
    }
    BMonolith::HItemFolder* folders[2] = {new BMonolith::HItemFolder, new BMonolith::HItemFolder};
    folders[0]->name = "Strings";
    folders[1]->name = "Winds";
    writer.root.subFolders.Append(folders[0]);
    writer.root.subFolders.Append(folders[1]);
    for (std::size_t i = 0; i < s.files.size(); ++i) {
        auto* item = new BMonolith::HItem;
        item->kind = BMonolith::MonolithBase::kKindSample;
        item->name = s.files[i].filename().string();
        item->source = pathOf(s.root / "src" / s.files[i]);
        item->SetSampleTypeFromExt("WAV");
        folders[i % 2]->items.Append(item);
    }
    return writer.WriteToDisk(pathOf(containerPath(s)), nullptr, 0);
}

bool flushFile(const fs::path& p)
{
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

bool copyFiles(const Sources& s, bool flush)
{
    fs::create_directories(s.root / "copy" / "Strings");
    fs::create_directories(s.root / "copy" / "Winds");
    for (const fs::path& relative : s.files) {
        const fs::path to = s.root / "copy" / relative;
        if (!platform::copyItem((s.root / "src" / relative).string(), to.string(), true))
            return false;
        if (flush && !flushFile(to))
            return false;
    }
    return true;
}

void setBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles * static_cast<std::int64_t>(kFileSize));
}

bool replacing(const benchmark::State& state)
{
    return state.range(0) != 0;
}

// For the new-target cases, before each iteration: no container, no copies.
void removeTargets(const Sources& s)
{
    std::error_code ignored;
    fs::remove(containerPath(s), ignored);
    fs::remove_all(s.root / "copy", ignored);
}

// Before a case: no targets for a new-target case, else the targets every iteration replaces.
bool prepareTargets(const Sources& s, bool replace)
{
    removeTargets(s);
    return !replace || (writeContainer(s) && copyFiles(s, false));
}

// Times write once per iteration, over targets that exist when replacing and are removed
// (untimed) before each write otherwise.
template <class Write>
void RunWrites(benchmark::State& state, Write write, const char* failure)
{
    const Sources& s = sources();
    if (!prepareTargets(s, replacing(state)))
        state.SkipWithError("the targets could not be made");
    for (auto _ : state) {
        if (!replacing(state)) {
            state.PauseTiming();
            removeTargets(s);
            state.ResumeTiming();
        }
        if (!write(s))
            state.SkipWithError(failure);
    }
    setBytes(state);
}

void BM_WriteContainer(benchmark::State& state)
{
    RunWrites(state, [](const Sources& s) { return writeContainer(s); }, "the container could not be written");
}

void BM_CopyFiles(benchmark::State& state)
{
    RunWrites(state, [](const Sources& s) { return copyFiles(s, false); }, "a file could not be copied");
}

void BM_CopyFilesFlushed(benchmark::State& state)
{
    const Sources& s = sources();
    for (auto _ : state)
        if (!copyFiles(s, true))
            state.SkipWithError("a file could not be copied");
    setBytes(state);
}

// Writer and copies in each iteration, so that all see the same state of the disk and the page
// cache; the iteration's time is the writer's. The flushed copy runs only when replacing.
void BM_Ratio(benchmark::State& state)
{
    const Sources& s = sources();
    const bool replace = replacing(state);
    if (!prepareTargets(s, replace))
        state.SkipWithError("the targets could not be made");
    double writer = 0, unflushed = 0, copy = 0, flushed = 0;
    for (auto _ : state) {
        if (!replace)
            removeTargets(s);
        Clock::time_point lastItem;
        const auto t0 = Clock::now();
        const bool written = writeContainer(s, &lastItem);
        const auto t1 = Clock::now();
        if (!replace)
            removeTargets(s);
        const auto t2 = Clock::now();
        const bool copied = copyFiles(s, false);
        const auto t3 = Clock::now();
        const bool copiedFlushed = !replace || copyFiles(s, true);
        const auto t4 = Clock::now();
        if (!written || !copied || !copiedFlushed) {
            state.SkipWithError("a write or copy failed");
            break;
        }
        const double w = std::chrono::duration<double>(t1 - t0).count();
        writer += w;
        unflushed += std::chrono::duration<double>(lastItem - t0).count();
        copy += std::chrono::duration<double>(t3 - t2).count();
        flushed += std::chrono::duration<double>(t4 - t3).count();
        state.SetIterationTime(w);
    }
    const auto n = static_cast<double>(state.iterations());
    if (n > 0 && copy > 0) {
        state.counters["writer_ms"] = 1000 * writer / n;
        state.counters["writer_until_last_item_ms"] = 1000 * unflushed / n;
        state.counters["copy_ms"] = 1000 * copy / n;
        state.counters["writer_per_copy"] = writer / copy;
        state.counters["writer_until_last_item_per_copy"] = unflushed / copy;
        if (replace && flushed > 0) {
            state.counters["copy_flushed_ms"] = 1000 * flushed / n;
            state.counters["writer_per_flushed_copy"] = writer / flushed;
        }
    }
    setBytes(state);
}

} // namespace

BENCHMARK(BM_WriteContainer)->ArgName("replacing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CopyFiles)->ArgName("replacing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CopyFilesFlushed)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Ratio)->ArgName("replacing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
