// A script array file saved and loaded back (saveArrayToFile + loadArrayFromFile), side by side
// with writing the same bytes with POSIX write and reading them back with read into a buffer of
// the file's size. The array side adds the decimal text, the extension check, the tokenising and
// the number checks; the POSIX side is the floor any file format pays. Both run on the same
// temporary folder; sizes from 16 cells to about the 1,000,000 cells a script array may hold.

#include "Engine/Script/BScriptParser.h"

#include "Core/BFileName.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<int> randomValues(std::size_t count)
{
    std::mt19937 random(777);
    std::vector<int> values(count);
    for (int& v : values)
        v = static_cast<int>(random());
    return values;
}

// A folder of its own below the temporary folder, removed at the end of the run.
const fs::path& folder()
{
    static const fs::path made = fs::temp_directory_path() / ("tessora-array-bench-" + std::to_string(::getpid()));
    static const bool ready = [] {
        fs::create_directories(made);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(made, ignored);
        });
        return true;
    }();
    (void)ready;
    return made;
}

BFileName nameOf(const fs::path& path)
{
    BFileName name;
    name.FromOSPathUnicode(path.string().c_str(), BFileName::kStylePosix);
    return name;
}

void BM_ArrayFileSaveLoad(benchmark::State& state)
{
    const std::vector<int> values = randomValues(static_cast<std::size_t>(state.range(0)));
    const BFileName file = nameOf(folder() / "values.ota");
    std::vector<int> read(values.size());
    for (auto _ : state) {
        if (!BScriptParser::saveArrayToFile("%values", values, file) ||
            !BScriptParser::loadArrayFromFile("%values", read, file, false)) {
            state.SkipWithError("the array file did not round-trip");
            break;
        }
        benchmark::DoNotOptimize(read.data());
    }
    if (read != values)
        state.SkipWithError("the values read differ");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(folder() / "values.ota")));
}

// The bytes the saver writes for the same values, written and read back with the system calls.
void BM_PosixWriteRead(benchmark::State& state)
{
    const std::vector<int> values = randomValues(static_cast<std::size_t>(state.range(0)));
    const fs::path path = folder() / "plain.ota";
    if (!BScriptParser::saveArrayToFile("%values", values, nameOf(path))) {
        state.SkipWithError("no file to take the bytes from");
        return;
    }
    std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
    {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0 || ::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("the bytes could not be read");
            return;
        }
        ::close(fd);
    }
    std::string back(bytes.size(), '\0');
    for (auto _ : state) {
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool written = out >= 0 && ::write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (out >= 0)
            ::close(out);
        const int in = ::open(path.c_str(), O_RDONLY);
        const bool read = in >= 0 && ::read(in, back.data(), back.size()) == static_cast<ssize_t>(back.size());
        if (in >= 0)
            ::close(in);
        if (!written || !read) {
            state.SkipWithError("write or read failed");
            break;
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

} // namespace

BENCHMARK(BM_ArrayFileSaveLoad)->RangeMultiplier(16)->Range(16, 1 << 20);
BENCHMARK(BM_PosixWriteRead)->RangeMultiplier(16)->Range(16, 1 << 20);
