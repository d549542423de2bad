// Monolith containers from outside: the plain reader's folder walk (every locate call on a few
// fixed paths), folder listings of the root and one sub-folder with and without the reject flag,
// and the search for the first item of each kind, on any bytes as the container file.

#include "FuzzSupport.h"

#include "../../tests/Core/Monolith/MonolithImage.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/Monolith/BMonolith.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace monolith_image;
using BMonolith::MonolithBase;

// Drives MonolithBase over a container held in memory. One reader serves all locate calls and
// folder listings of a run, while the search for the first item of each kind is a static call.
// Most results are discarded, but a located sample must carry the sample magic, and a listing must
// succeed exactly when its list is not empty. Seeds cover both byte orders and two folder
// versions.
fuzz::Bytes bytesOf(const Image& image)
{
    return fuzz::Bytes(image.bytes.begin(), image.bytes.end());
}

// Drums holds another Drums, and both have a kick.wav with different content, so a walk that stops
// at the wrong level reaches a different item. The version is given to every folder, not just the
// root.
Node tree(std::uint16_t version)
{
    return Folder("", {Folder("Drums", {Sample("kick.wav", "RIFFdata"), Folder("Sub", {Generic("notes.txt", "hi")}, version),
                                        Folder("Drums", {Sample("kick.wav", "second")}, version)},
                              version, 1),
                       Patch("song.oti", "patch"), Generic("readme", "r"), Link("Loop", "")},
                  version);
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    // Each byte order gives two versioned trees and one single-sample container, six seeds in all.
    for (Order order : {kLittle, kBig}) {
        const std::string suffix = order == kLittle ? "-le" : "-be";
        for (std::uint16_t version : {std::uint16_t{256}, std::uint16_t{273}})
            out.emplace_back("tree-" + std::to_string(version) + suffix, bytesOf(Build(tree(version), order)));
        out.emplace_back("one-sample" + suffix, bytesOf(Build(Folder("", {Sample("a.wav", "abcd")}), order)));
    }
    return out;
}

// "A/B/c" as a relative path.
BFileName pathFrom(const std::string& text)
{
    BFileName path;
    path.FromOSPathUnicode(text.c_str(), BFileName::kStylePosix);
    return path;
}

// Built once and reused for each input. The list includes a.wav from the single-sample seed, a
// walk that goes through Loop three times, and readme/x, which treats an item as a folder.
const std::vector<BFileName>& paths()
{
    static const std::vector<BFileName> list = [] {
        std::vector<BFileName> out;
        for (const char* text : {"kick.wav", "Drums/kick.wav", "Drums/Drums/kick.wav", "Drums/Sub/notes.txt", "song.oti",
                                 "readme", "Loop/Loop/Loop/Drums/Sub/notes.txt", "a.wav", "readme/x"})
            out.push_back(pathFrom(text));
        return out;
    }();
    return list;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The upper limit also keeps the later conversion of size to int lossless.
    if (size == 0 || size > (1u << 20))
        return 0;
    // Declared before the file object and so destroyed after it, which keeps the memory valid for
    // as long as the file is open on it.
    fuzz::Bytes copy(data, data + size);
    BFileMem file;
    if (file.OpenMem(copy.data(), static_cast<int>(size), false) != BFile::kOk || !file.IsOpen())
        return 0;

    MonolithBase reader;
    for (const BFileName& path : paths()) {
        // The offset is passed by reference, so it is set back to zero before each call to start
        // them all at the same place.
        int offset = 0;
        // GetSample is evaluated only after LocateSample has succeeded.
        if (reader.LocateSample(file, path, offset) &&
            BMonolith::Entry::FromBytes(reader.GetSample()).magic != MonolithBase::kSampleMagic)
            __builtin_trap();
        offset = 0;
        (void)reader.LocatePatch(file, path, offset);
        offset = 0;
        (void)reader.LocateGeneric(file, path, offset);
        offset = 0;
        (void)reader.LocateItem(file, path, offset);
    }

    // A default-constructed path stands for the root folder.
    static const BFileName root;
    static const BFileName sub = pathFrom("Drums");
    for (const BFileName* folder : {&root, &sub}) {
        for (bool reject : {false, true}) {
            // A new list for each pass, so entries from an earlier listing cannot hide an empty
            // result.
            MonolithBase::FolderEntryList list;
            int position = 0;
            std::uint32_t flags = 0;
            const bool listed = reader.GetFolderContent(file, *folder, list, position, reject, &flags);
            // A folder is readable only with at least one entry.
            if (listed && list.empty())
                __builtin_trap();
            if (!listed && !list.empty())
                __builtin_trap();
        }
    }

    // Steps through the numeric values, both ends included, so it relies on the kinds lying
    // between kKindFolder and kKindGeneric.
    for (std::uint32_t kind = MonolithBase::kKindFolder; kind <= MonolithBase::kKindGeneric; ++kind) {
        std::string name;
        int position = 0;
        (void)MonolithBase::LocateFirstItem(file, kind, name, position);
    }
    return 0;
}
