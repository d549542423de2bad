// Texts from outside: file names (HFS and POSIX paths with sub-paths), URLs (strict and
// escaping constructors, file URLs back to paths, percent decoding) and base64. Parsing must
// neither crash nor overrun; base64 of the input decodes back to it, and a URL made from a path
// gives a path that makes the same URL again.

#include "FuzzSupport.h"

#include "gp/Base64.h"
#include "gp/FileName.h"
#include "gp/URLRef.h"
#include "gp/Uri.h"

#include <stdexcept>

namespace {

using OV::GP::FileName;
using OV::GP::URLRef;

fuzz::Seeds seeds()
{
    return {
        {"hfs", fuzz::bytesOf("Macintosh HD:Library:Orvane:Pack.otx<Samples/C3.ocw")},
        {"folder", fuzz::bytesOf("Macintosh HD:no such:")},
        {"posix", fuzz::bytesOf("/home/user/Music/Gr\xc3\xbc\xc3\x9f" "e.otm")},
        {"url", fuzz::bytesOf("file:///no%20such/Pack.otx%3Cx/y")},
        {"web", fuzz::bytesOf("https://orvane.example/a?b=c+d%2F#x")},
        {"base64", fuzz::bytesOf(OV::GP::binaryToBase64(ov::array_ref<unsigned char const>(
                                     reinterpret_cast<const unsigned char*>("\x00\x01\xfe\xff zone"), 9)))},
    };
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    FileName name;
    name.trySetFull(text);
    (void)name.getPosixPath(false);
    (void)name.getNameExt(true);
    FileName parent;
    name.getParent(parent);
    for (auto part = name.lastDirPart(); !(*part).empty(); part.next()) {
    }
    std::string normalised = text;
    FileName::normalize(normalised, FileName::kFile);
    std::string subpath;
    std::string stripped = text;
    FileName::stripSubpath(stripped, subpath);
    (void)FileName::POSIX2HFSPath(text);
    FileName fromPosix{boost::filesystem::path(text)};
    (void)fromPosix.getFull();

    OV::GP::URI2 uri2;
    uri2.createFromString(text);
    (void)uri2.getAsFileName();
    (void)OV::GP::util::decodeURI(text);
    for (const URLRef& url : {URLRef::createWithString(text), URLRef::createWithBytes(text)}) {
        std::string path;
        (void)url.isDirectory();
        for (auto style : {URLRef::kPOSIXPathStyle, URLRef::kHFSPathStyle}) {
            if (!url.copyFileSystemPath(style, path))
                continue;
            // Once made from a path, a URL gives a path that makes the same URL again. HFS paths
            // go through this machine's volume mapping, which is not one to one, and relative
            // paths are resolved against the working folder.
            if (style == URLRef::kHFSPathStyle || path.empty() || path[0] != '/')
                continue;
            const URLRef made = URLRef::createWithFileSystemPath(path, style, url.isDirectory());
            std::string madePath;
            if (made.isNull() || !made.copyFileSystemPath(style, madePath))
                continue;
            const URLRef again = URLRef::createWithFileSystemPath(madePath, style, made.isDirectory());
            if (again.bytes() != made.bytes())
                __builtin_trap();
        }
        OV::GP::URI uri(url);
        std::string hfs;
        uri.getFileNameString(hfs);
    }

    try {
        (void)OV::GP::base64ToBinary(text);
    } catch (const std::logic_error&) {
    }
    const std::string encoded = OV::GP::binaryToBase64(ov::array_ref<unsigned char const>(data, size));
    const std::vector<unsigned char> decoded = OV::GP::base64ToBinary(encoded);
    if (decoded.size() != size || !std::equal(decoded.begin(), decoded.end(), data))
        __builtin_trap();
    return 0;
}
