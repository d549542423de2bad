// Resource containers from outside: any bytes as the container file, read through the resource
// reader (text resources by container path, with and without a leading patch header) and the
// stored-path resolution of every resource type.

#include "FuzzSupport.h"

#include "../../tests/Core/Monolith/MonolithImage.h"

#include "Core/BFileName.h"
#include "Core/BResourceContainer.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace monolith_image;

// Puts each input on disk as a container and reads it back by name. One scratch path per process
// is rewritten for every input; text is then read through paths joined onto that container, and a
// stored path is resolved against it for the type values 0 to 6. A returned text longer than the
// input traps, and the resolved paths are discarded. The seeds are built containers in both byte
// orders.
fuzz::Seeds seeds()
{
    // The inner paths read by the entry point name items of this tree, so mutation starts from
    // lookups that have something to find.
    const Node tree = Folder("", {Folder("Resources", {Folder("pictures", {Generic("a.txt", "props"), Generic("a.png", "png")}),
                                                        Folder("scripts", {Generic("intro.txt", "on init\nend on")}),
                                                        Folder("data", {}), Folder("ir_samples", {Sample("hall.wav", "RIFF")}),
                                                        Folder("performance_view", {})})});
    fuzz::Seeds out;
    for (Order order : {kLittle, kBig}) {
        const Image image = Build(tree, order);
        out.emplace_back(order == kLittle ? "resources-le" : "resources-be", fuzz::Bytes(image.bytes.begin(), image.bytes.end()));
    }
    return out;
}

// The process id in the name keeps parallel fuzzing processes from overwriting each other's file.
// An unset or empty TMPDIR falls back to /tmp.
struct Scratch {
    Scratch()
    {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessora-fuzz-rc-" + std::to_string(::getpid()) + ".otr";
        name.FromOSPathUnicode(path.c_str(), BFileName::kStylePosix);
    }
    ~Scratch() { std::filesystem::remove(path); }
    std::string path;
    BFileName name;
};

BFileName inside(const BFileName& container, const char* inner)
{
    BFileName relative;
    relative.FromOSPathUnicode(inner, BFileName::kStylePosix);
    BFileName path;
    path.MakeMonolithPath(container, relative);
    return path;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    // Static, so the path is worked out once and the file is removed at normal exit, not after
    // each input.
    static Scratch scratch;
    {
        // The inner scope closes the stream, which flushes the bytes to disk before the reader
        // opens the file by name.
        std::ofstream out(scratch.path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const char* inner : {"Resources/scripts/intro.txt", "Resources/pictures/a.png", "Resources/ir_samples/hall.wav",
                              "Resources/pictures", "Resources"}) {
        const std::string text = BResourceContainer::readStringResource(inside(scratch.name, inner));
        // Never more than the container holds.
        if (text.size() > size)
            __builtin_trap();
    }
    // The stored folder is not in the seed tree, but the file name is, under Resources/scripts.
    for (int type = 0; type <= 6; ++type) {
        BFileName stored;
        stored.FromOSPathUnicode("/elsewhere/intro.txt", BFileName::kStylePosix);
        (void)BResourceContainer::findFolderOrContainerPath(stored, scratch.name,
                                                            static_cast<bengine_consts::eResourceType>(type));
    }
    return 0;
}
