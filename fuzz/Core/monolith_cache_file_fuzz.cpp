// Library cache files from outside: any bytes as the cache file beside a small valid container
// that is older than it, then lookups and listings through the caching reader. A cache file is
// either used as it stands or refused and replaced by the tree read from the container.

#include "FuzzSupport.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/Monolith/BMonolith.h"
#include "Core/Monolith/BMonolithWriter.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using BMonolith::Monolith;

// Runs the caching Monolith reader on a fixed container while the input plays the part of its
// cache file. The first call to setup() packs a few small files into lib.otx, backdates it and
// keeps the cache file produced for it. Each run then overwrites lib.otc, calls UnInitialize, does
// its lookups and listings, and compares the cache file left on disk with the input and with the
// kept one.
BFileName pathOf(const fs::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

BFileName inner(const char* p)
{
    BFileName name;
    name.FromOSPathUnicode(p, BFileName::kStylePosix);
    return name;
}

// A file that cannot be opened gives an empty string, so a missing cache file fails the
// header-size test in setup().
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncation leaves no tail of a longer earlier input, and the stream is closed on return, before
// the file is opened elsewhere.
void writeFile(const fs::path& p, const void* data, std::size_t size)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The error_code overload keeps a failed removal from throwing out of the destructor, which runs
// at process exit.
struct Setup {
    ~Setup()
    {
        std::error_code error;
        fs::remove_all(dir, error);
    }
    fs::path dir;
    fs::path container;
    fs::path cacheFile;
    std::string goodCacheFile; // what our cache writer makes of the container
};

// Only the path of the source is recorded here, so setup() writes the source files before it
// builds the tree.
void addItem(BMonolith::HItemFolder& folder, std::uint16_t kind, const char* name, const fs::path& source)
{
    auto* item = new BMonolith::HItem;
    item->kind = kind;
    item->name = name;
    item->source = pathOf(source);
    folder.items.Append(item);
}

const Setup& setup()
{
    static Setup made;
    // The static flag makes the lambda run once per process; it fills the static object declared
    // before it.
    static const bool ready = [](Setup& s) {
        const char* base = std::getenv("TMPDIR");
        // mkdtemp replaces the X characters in place, so the pattern must be writable, and it
        // holds the real directory name only after success.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/monolith-cache-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        s.dir = pattern;
        const fs::path& dir = s.dir;
        const std::string sample(64, 's');
        writeFile(dir / "a.wav", sample.data(), sample.size());
        writeFile(dir / "b.txt", "text", 4);

        BMonolith::MonolithWriter writer;
        writer.folderFlags = 1;
        auto* drums = new BMonolith::HItemFolder;
        drums->name = "Drums";
        writer.root.subFolders.Append(drums);
        // This local hides the inner() function for the rest of the lambda.
        auto* inner = new BMonolith::HItemFolder;
        inner->name = "Inner";
        drums->subFolders.Append(inner);
        // The lookups in the entry point depend on these names; Snare.wav is asked for as
        // drums/SNARE.WAV, in different case.
        addItem(*inner, BMonolith::MonolithBase::kKindSample, "kick.wav", dir / "a.wav");
        addItem(*drums, BMonolith::MonolithBase::kKindSample, "Snare.wav", dir / "a.wav");
        addItem(writer.root, BMonolith::MonolithBase::kKindGeneric, "notes.txt", dir / "b.txt");
        s.container = dir / "lib.otx";
        if (!writer.WriteToDisk(pathOf(s.container), nullptr, 0))
            std::abort();
        // Older than any cache file written from now on.
        fs::last_write_time(s.container, fs::last_write_time(s.container) - std::chrono::hours(24 * 365));
        // Must be the path PutToStructureCache writes for lib.otx, or the read below comes back
        // empty and setup aborts.
        s.cacheFile = dir / "lib.otc";

        Monolith::UnInitialize();
        BFile file;
        if (file.Open(pathOf(s.container), false, false, 0) != BFile::kOk)
            std::abort();
        Monolith::PutToStructureCache(file);
        s.goodCacheFile = readFile(s.cacheFile);
        if (s.goodCacheFile.size() < Monolith::kCacheFileHeaderSize)
            std::abort();
        return true;
    }(made);
    (void)ready;
    return made;
}

// The same cache file with every numeric field byte-reversed (the big-endian form).
fuzz::Bytes swapped(const std::string& le)
{
    fuzz::Bytes out(le.begin(), le.end());
    auto rev = [&](std::size_t at, int n) {
        for (int i = 0; i < n / 2; ++i)
            std::swap(out[at + static_cast<std::size_t>(i)], out[at + static_cast<std::size_t>(n - 1 - i)]);
    };
    // Reads from the untouched input, not from the copy being reversed, so counts stay right
    // whatever rev has done. The unsigned char casts prevent sign extension.
    auto u32 = [&](std::size_t at) {
        return std::uint32_t{static_cast<unsigned char>(le[at])} | std::uint32_t{static_cast<unsigned char>(le[at + 1])} << 8 |
               std::uint32_t{static_cast<unsigned char>(le[at + 2])} << 16 | std::uint32_t{static_cast<unsigned char>(le[at + 3])} << 24;
    };
    rev(0, 4);
    rev(4, 2);
    // Records start at byte 16, each with 24 fixed bytes followed by a run of 2-byte units. With 5
    // units the first record's units fill bytes 40 to 49 and the next record starts at 50.
    for (std::size_t at = 16; at + 24 <= le.size();) {
        const std::uint32_t units = u32(at + 20);
        // The field at 8 is two bytes wide and is reversed separately; bytes 10 and 11 stay as
        // they are.
        for (const int field : {0, 4, 12, 16, 20})
            rev(at + static_cast<std::size_t>(field), 4);
        rev(at + 8, 2);
        at += 24;
        for (std::uint32_t i = 0; i < units && at + 2 <= le.size(); ++i, at += 2)
            rev(at, 2);
    }
    return out;
}

fuzz::Seeds seeds()
{
    const Setup& s = setup();
    fuzz::Seeds out;
    out.emplace_back("cache-le", fuzz::bytesOf(s.goodCacheFile));
    out.emplace_back("cache-be", swapped(s.goodCacheFile));
    out.emplace_back("header-only", fuzz::bytesOf(s.goodCacheFile.substr(0, Monolith::kCacheFileHeaderSize)));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const Setup& s = setup();
    writeFile(s.cacheFile, data, size);
    // A static call, so it acts on state shared between runs; it comes after the new file is
    // written and before any lookup.
    Monolith::UnInitialize();

    BFile file;
    // The container is made by setup(), not by the input, so failing to open it is always an
    // error.
    if (file.Open(pathOf(s.container), false, false, 0) != BFile::kOk)
        __builtin_trap();
    Monolith reader;
    // An exact path, one in other case, a root item, a path that continues past a file, and a
    // missing name. Results are ignored because they may depend on the cache bytes.
    for (const char* path : {"Drums/Inner/kick.wav", "drums/SNARE.WAV", "notes.txt", "Drums/Inner/kick.wav/x", "Nope"}) {
        int position = 0;
        (void)reader.LocateItem(file, inner(path), position);
        position = 0;
        (void)reader.LocateSample(file, inner(path), position);
    }
    for (const char* folder : {"", "Drums", "Drums/Inner"}) {
        BMonolith::MonolithBase::Iterator it;
        int position = 0;
        BFileName path;
        // The empty string leaves the default path, which stands for the root.
        if (*folder)
            path = inner(folder);
        if (!reader.CreateIterator(file, path, it, position))
            __builtin_trap();
        for (const auto* entry : it.entries) {
            // Looks each listed name up again, starting from the position its own entry gives.
            int at = static_cast<int>(entry->position);
            (void)reader.LocateItem(file, BFileName(entry->name.c_str(), false), at);
        }
    }
    // Used as it stands, or refused and replaced by the container's tree.
    const std::string left = readFile(s.cacheFile);
    if (left != std::string(reinterpret_cast<const char*>(data), size) && left != s.goodCacheFile)
        __builtin_trap();
    return 0;
}
