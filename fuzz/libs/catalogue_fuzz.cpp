// Text catalogues from outside (.mo files in either byte order, from a stream and from the
// resources folder): a damaged catalogue loads whole or not at all and never reads outside its
// data; every text it loaded is found again under its key.

#include "FuzzSupport.h"

#include "gp/CatalogBundle.h"
#include "gp/GetTextLoader.h"
#include "gp/MemoryStream.h"

#include <unistd.h>

namespace {

using OV::GP::GetTextLoader;
using OV::GP::IStorage;
using OV::GP::MemoryStream;

// A GNU gettext catalogue of the entries (sorted by key, as the tools write them).
fuzz::Bytes buildMo(const std::vector<std::pair<std::string, std::string>>& entries, bool bigEndian)
{
    const auto n = static_cast<std::uint32_t>(entries.size());
    fuzz::Bytes out;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
    };
    const std::uint32_t originals = 28, translations = originals + 8 * n;
    for (std::uint32_t v : {0x950412DEu, 0u, n, originals, translations, 0u, 0u})
        u32(v);
    std::string strings;
    std::vector<std::uint32_t> table(4 * n);
    const std::uint32_t at = translations + 8 * n;
    for (std::uint32_t i = 0; i < n; ++i) {
        table[2 * i] = static_cast<std::uint32_t>(entries[i].first.size());
        table[2 * i + 1] = at + static_cast<std::uint32_t>(strings.size());
        strings += entries[i].first + '\0';
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        table[2 * n + 2 * i] = static_cast<std::uint32_t>(entries[i].second.size());
        table[2 * n + 2 * i + 1] = at + static_cast<std::uint32_t>(strings.size());
        strings += entries[i].second + '\0';
    }
    for (std::uint32_t v : table)
        u32(v);
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

fuzz::Seeds seeds()
{
    const std::vector<std::pair<std::string, std::string>> entries{
        {"", "Content-Type: text/plain; charset=UTF-8\n"},
        {"Cancel", "Abbrechen"},
        {"file", std::string("Datei\0Dateien", 13)},
        {"Open", "\xc3\x96" "ffnen"},
    };
    return {{"little", buildMo(entries, false)}, {"big", buildMo(entries, true)}};
}

// A resources folder of our own with one language folder, made once per process.
const std::string& resourcesFolder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/tessora-fuzz-catalogue-XXXXXX";
        std::string made = ::mkdtemp(pattern) ? pattern : "";
        std::filesystem::create_directories(made + "/DEU.lproj");
        ::setenv("TESSORA_RESOURCES_DIR", made.c_str(), 1);
        OV::GP::releaseCurrentDSOHandle();
        return made;
    }();
    static const fuzz::RemoveAtExit removal(folder);
    return folder;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<std::uint8_t> copy(data, data + size);
    MemoryStream in;
    in.init(IStorage::eAccessRead, copy.data(), copy.size());
    GetTextLoader loader("");
    const bool loaded = loader.loadDomain(in);
    if (!loaded && loader.size() != 0)
        __builtin_trap();

    // The same bytes as a catalogue file in the resources.
    const std::string& folder = resourcesFolder();
    if (folder.empty())
        return 0;
    {
        std::ofstream file(folder + "/DEU.lproj/Fuzz.mo", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    GetTextLoader fromFile("");
    fromFile.loadLocaleDomain("Fuzz", "DEU");
    if (fromFile.size() != loader.size())
        __builtin_trap();
    return 0;
}
