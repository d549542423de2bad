/*
 * Finds, reads and looks up translated texts in GNU gettext .mo catalogues. The shared locale code
 * in s_Locale is set by initLocale and read by the constructor, which loads the catalogue from the
 * matching ".lproj" folder, so initLocale has to run before a loader is created. loadLocaleDomain
 * finds the file, loadDomain checks its bytes and merges the entries into m_texts, and
 * getLoadedText answers from there. Load failures inside the constructor stay silent, and a loader
 * without entries gives back each key as its own text.
 */
#include "gp/GetTextLoader.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gp/ByteOrder.h"
#include "gp/CatalogBundle.h"
#include "gp/FileStream.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"
#include "platform/SystemQuery.h"

namespace OV::GP {

// Holds one of three states: empty before initLocale has run, a single byte 1 for "no locale
// chosen", or a three-letter code. The constructor loads nothing in the first two.
char GetTextLoader::s_Locale[16] = {};

namespace {

// The number as it reads when file and host share a byte order; the swapped form makes MoReader
// turn round each word.
constexpr std::uint32_t kMagic = 0x950412DE;
constexpr std::uint32_t kMagicSwapped = 0xDE120495;
constexpr std::size_t kMaxPath = 4096;
// Offsets are 32-bit: nothing past 4 GiB can be addressed by the tables.
constexpr std::uint64_t kMaxCatalogue = 0xFFFFFFFFull;

// Storages flag a read that runs short as an error, so the size is taken first where the
// storage can seek; otherwise it is read in pieces up to its end.
bool readAll(IStorage& storage, std::vector<unsigned char>& data)
{
    // A negative position means the size cannot be measured, which leaves the reading in pieces
    // below.
    const std::int64_t start = storage.getPos64();
    if (start >= 0) {
        storage.seek64(0, IStorage::eSeekEnd);
        const std::int64_t end = storage.getPos64();
        storage.seek64(start, IStorage::eSeekBegin);
        if (end >= start && !storage.hasError()) {
            if (static_cast<std::uint64_t>(end - start) > kMaxCatalogue)
                return false;
            data.resize(static_cast<std::size_t>(end - start));
            return data.empty() || storage.read(data.data(), data.size()) == data.size();
        }
    }
    constexpr std::size_t kChunk = 64 * 1024;
    for (;;) {
        const std::size_t old = data.size();
        if (old >= kMaxCatalogue)
            return false;
        data.resize(old + kChunk);
        const std::size_t n = storage.read(data.data() + old, kChunk);
        data.resize(old + n);
        // A short piece marks the end. With exactly 65536 bytes the first read is full, so a
        // second one returning 0 ends the loop.
        if (n < kChunk)
            return true;
    }
}

// Bounds-checked access to the catalogue bytes. It keeps a reference, so the vector must outlive
// the reader and keep its size.
class MoReader {
public:
    MoReader(const std::vector<unsigned char>& data, bool swap) : m_data(data), m_swap(swap) {}

    bool u32(std::uint64_t offset, std::uint32_t& out) const
    {
        // The offset is compared first so that the subtraction cannot wrap. With 20 bytes, offset
        // 16 leaves 4 and passes, while 24 is refused at once.
        if (offset > m_data.size() || m_data.size() - offset < 4)
            return false;
        // Copied rather than read through a cast pointer, because the offset need not be aligned.
        std::memcpy(&out, m_data.data() + offset, 4);
        if (m_swap)
            out = ByteOrder::byteswap(out);
        return true;
    }

    // The string of the table entry, up to its first zero byte; false when it lies outside.
    bool string(std::uint64_t tableOffset, std::uint32_t index, std::string& out, std::uint32_t& length) const
    {
        std::uint32_t offset = 0;
        // An entry is a length followed by an offset, 4 bytes each: index 3 of a table at 28 has
        // them at 52 and 56. The 8ull keeps the product in 64 bits.
        if (!u32(tableOffset + 8ull * index, length) || !u32(tableOffset + 8ull * index + 4, offset))
            return false;
        if (offset > m_data.size() || length > m_data.size() - offset)
            return false;
        const char* begin = reinterpret_cast<const char*>(m_data.data()) + offset;
        // Plural entries join their forms with zero bytes, so just the first form is kept;
        // `length` still gives the full stored length.
        out.assign(begin, ::strnlen(begin, length));
        return true;
    }

private:
    const std::vector<unsigned char>& m_data;
    bool m_swap;
};

// Only the name is folded, so a and b must be given in lower case.
bool startsWith2(const char* name, char a, char b)
{
    return std::tolower(static_cast<unsigned char>(name[0])) == a && name[1] != '\0' &&
           std::tolower(static_cast<unsigned char>(name[1])) == b;
}

void storeLocale(const char* code)
{
    if (code && code[0] != '\0') {
        std::strncpy(GetTextLoader::s_Locale, code, sizeof GetTextLoader::s_Locale - 1);
        // strncpy leaves out the terminator when the code fills the space.
        GetTextLoader::s_Locale[sizeof GetTextLoader::s_Locale - 1] = '\0';
    } else {
        // The marker that getLocale turns into null.
        GetTextLoader::s_Locale[0] = 1;
        GetTextLoader::s_Locale[1] = '\0';
    }
}

// The user's preferred localisation among those of the resources, as a code.
const char* preferredCode(const std::vector<std::string>& localizations)
{
    if (localizations.empty())
        return "ENG";
    std::vector<std::string> codes;
    for (const std::string& name : localizations)
        codes.push_back(GetTextLoader::mapLanguageCode(name.c_str()));
    // The user's order decides, not that of the resources. Unknown languages map to "ENG", so with
    // "en" and "fr" available the preferences "nl", "fr" give "ENG".
    for (const std::string& language : platform::preferredLanguages()) {
        const char* code = GetTextLoader::mapLanguageCode(language.c_str());
        for (const std::string& available : codes) {
            if (available == code)
                return code;
        }
    }
    for (const std::string& available : codes) {
        if (available == "ENG")
            return "ENG";
    }
    return GetTextLoader::mapLanguageCode(localizations.front().c_str());
}

} // namespace

// Only the first two letters count, in either case: "fr-CA" gives "FRA". The returned codes map to
// themselves, and as literals they stay valid for good.
const char* GetTextLoader::mapLanguageCode(const char* name)
{
    if (!name || name[0] == '\0')
        return "ENG";
    if (startsWith2(name, 'j', 'a') || startsWith2(name, 'j', 'p'))
        return "JPN";
    if (startsWith2(name, 'f', 'r'))
        return "FRA";
    if (startsWith2(name, 'd', 'e'))
        return "DEU";
    if (startsWith2(name, 'i', 't'))
        return "ITA";
    if (startsWith2(name, 'e', 's') || startsWith2(name, 's', 'p'))
        return "SPA";
    return "ENG";
}

void GetTextLoader::initLocale(const char* name)
{
    const CatalogBundle* bundle = getCurrentDSOHandle();
    const bool named = name && name[0] != '\0';
    if (named)
        storeLocale(mapLanguageCode(name));
    else if (bundle)
        storeLocale(preferredCode(bundle->localizations()));
    else
        storeLocale(nullptr);
}

const char* GetTextLoader::getLocale()
{
    // Before initLocale this is an empty string, not null, so callers have to test for both.
    return s_Locale[0] == 1 ? nullptr : s_Locale;
}

GetTextLoader::GetTextLoader(const char* domain)
{
    const char* code = getLocale();
    if (code && code[0] != '\0')
        loadLocaleDomain(domain, code);
}

void GetTextLoader::loadLocaleDomain(const char* domain, const char* code)
{
    const CatalogBundle* bundle = getCurrentDSOHandle();
    if (!bundle || !domain)
        return;
    // A null code searches without a subfolder, as getInstalledLocales does for its name list.
    const std::string subfolder = code ? std::string(code) + ".lproj" : std::string();
    const boost::filesystem::path path = bundle->findResource(domain, "mo", subfolder);
    if (path.empty() || path.native().size() > kMaxPath)
        return;
    FileStream stream;
    if (!stream.open(path, IStorage::eAccessRead))
        return;
    loadDomain(stream);
}

bool GetTextLoader::loadDomain(Stream& stream)
{
    IStorage* storage = stream.getStorage();
    if (!storage)
        return false;
    std::vector<unsigned char> data;
    // 20 bytes cover the five header words, so the u32 calls on them below cannot fail.
    if (!readAll(*storage, data) || data.size() < 20)
        return false;

    std::uint32_t magic = 0;
    std::memcpy(&magic, data.data(), 4);
    if (magic != kMagic && magic != kMagicSwapped)
        return false;
    const MoReader mo(data, magic == kMagicSwapped);

    std::uint32_t revision = 0, count = 0, originals = 0, translations = 0;
    mo.u32(4, revision);
    mo.u32(8, count);
    mo.u32(12, originals);
    mo.u32(16, translations);
    if (revision != 0)
        return false;
    // Both tables must hold `count` entries of 8 bytes inside the data.
    const std::uint64_t size = data.size();
    // Comparing the offsets first keeps the subtractions from wrapping, and dividing avoids an
    // overflowing product. With 100 bytes and a table at 28, at most 9 entries fit.
    if (originals > size || translations > size || count > (size - originals) / 8 || count > (size - translations) / 8)
        return false;

    // Collected apart from m_texts, so a bad entry halfway through leaves the texts loaded earlier
    // unchanged.
    std::map<std::string, std::string, std::less<>> loaded;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string key, value;
        std::uint32_t keyLength = 0, valueLength = 0;
        if (!mo.string(originals, i, key, keyLength))
            return false;
        if (keyLength == 0)
            continue; // the catalogue's header entry
        if (!mo.string(translations, i, value, valueLength))
            return false;
        loaded.insert_or_assign(std::move(key), std::move(value));
    }
    // A later catalogue replaces texts with the same key and keeps the others.
    for (auto& [key, value] : loaded)
        m_texts.insert_or_assign(key, std::move(value));
    return true;
}

CharSequence<char> GetTextLoader::getLoadedText(CharSequence<char> key) const
{
    auto it = m_texts.find(key.view());
    if (it == m_texts.end())
        return key;
    return CharSequence<char>(it->second.data(), it->second.size());
}

void GetTextLoader::getInstalledLocales(std::map<std::string, std::string>& locales)
{
    const CatalogBundle* bundle = getCurrentDSOHandle();
    if (!bundle)
        return;
    GetTextLoader names("");
    // The constructor may already have loaded something for the current locale; only the language
    // names are wanted here.
    names.m_texts.clear();
    names.loadLocaleDomain("LanguageNames", nullptr);
    for (std::string code : bundle->localizations()) {
        // Names of other lengths, such as "fr" or "en-GB", are left out.
        if (code.size() != 3)
            continue;
        for (char& c : code)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Without a translation the code itself becomes the display name. Entries already in the
        // map under other codes remain.
        locales[code] = names.getLoadedText(code).str();
    }
}

} // namespace OV::GP
