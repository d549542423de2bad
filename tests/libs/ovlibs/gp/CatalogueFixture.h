#pragma once
// Builds GNU gettext .mo catalogues in memory (either byte order) and lays out a resources
// folder of language folders, for the text-catalogue tests. Puts the process-wide language
// and resources handle back when done.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "gp/CatalogBundle.h"
#include "gp/GetTextLoader.h"

namespace tessora::test {

// Entries are (untranslated, translation); a plural entry holds its forms separated by zero
// bytes. With `withHeader` the first entry is the catalogue's empty-keyed header.
inline std::string buildMo(const std::vector<std::pair<std::string, std::string>>& entries, bool bigEndian = false,
                           bool withHeader = true)
{
    std::vector<std::pair<std::string, std::string>> all;
    if (withHeader)
        all.push_back({"", "Content-Type: text/plain; charset=UTF-8\n"});
    all.insert(all.end(), entries.begin(), entries.end());
    const auto n = static_cast<std::uint32_t>(all.size());

    std::string out;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>(bigEndian ? (v >> (24 - 8 * i)) & 0xFF : (v >> (8 * i)) & 0xFF);
    };
    const std::uint32_t originals = 28, translations = originals + 8 * n;
    u32(0x950412DE);
    u32(0);
    u32(n);
    u32(originals);
    u32(translations);
    u32(0); // hash table size
    u32(0); // hash table offset
    std::string strings;
    std::vector<std::uint32_t> table(4 * n);
    std::uint32_t at = translations + 8 * n;
    for (std::uint32_t i = 0; i < n; ++i) {
        table[2 * i] = static_cast<std::uint32_t>(all[i].first.size());
        table[2 * i + 1] = at + static_cast<std::uint32_t>(strings.size());
        strings += all[i].first + '\0';
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        table[2 * n + 2 * i] = static_cast<std::uint32_t>(all[i].second.size());
        table[2 * n + 2 * i + 1] = at + static_cast<std::uint32_t>(strings.size());
        strings += all[i].second + '\0';
    }
    for (std::uint32_t v : table)
        u32(v);
    return out + strings;
}

// Overwrites the 32-bit little-endian number at `offset`.
inline void patchU32(std::string& mo, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        mo[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A resources folder for the test, made the program's own; the language and the cached handle
// are restored on destruction.
class ResourcesFolder {
public:
    ResourcesFolder() : m_env("TESSORA_RESOURCES_DIR", m_dir.str())
    {
        std::memcpy(m_savedLocale, OV::GP::GetTextLoader::s_Locale, sizeof m_savedLocale);
        OV::GP::releaseCurrentDSOHandle();
    }
    ~ResourcesFolder()
    {
        std::memcpy(OV::GP::GetTextLoader::s_Locale, m_savedLocale, sizeof m_savedLocale);
        OV::GP::releaseCurrentDSOHandle();
    }

    // "<language>.lproj/<domain>.mo", or "<domain>.mo" at the top for an empty language.
    void addCatalogue(const std::string& language, const std::string& domain, const std::string& bytes) const
    {
        m_dir.write(language.empty() ? domain + ".mo" : language + ".lproj/" + domain + ".mo", bytes);
    }
    void addLocalization(const std::string& language) const
    {
        std::filesystem::create_directories(m_dir / (language + ".lproj"));
    }
    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
    ScopedEnv m_env;
    char m_savedLocale[16];
};

} // namespace tessora::test
