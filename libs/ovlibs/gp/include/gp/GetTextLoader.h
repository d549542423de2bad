#pragma once
// OV::GP::GetTextLoader: the translations of one text domain, read from a GNU gettext .mo
// catalogue (either byte order) in the language selected at start-up. The map is filled when
// the loader is made (and by explicit loads) and read-only afterwards; reads may come from any
// thread once loading is done. The selected language is process-wide, set once at start-up on
// the main thread, before any domain is used.

#include <map>
#include <string>

#include "gp/CharSequence.h"

namespace OV::GP {

class Stream;

class GetTextLoader {
public:
    // First byte 0: never initialised; 1: no language selected; else the three-letter code
    // ("ENG", "DEU", "FRA", "ITA", "SPA", "JPN"), zero-terminated.
    static char s_Locale[16];

    // Selects the language from a name ("de", "de_DE", "DEU", ...); null or empty: the user's
    // preferred localisation of the resources, "ENG" when there is none to choose from. Without
    // a resources folder a given name still selects its code, and none selects no language.
    static void initLocale(const char* name);
    // The code, or null when no language is selected.
    static const char* getLocale();
    // The code of a language name, by its first two letters: ja/jp JPN, fr FRA, de DEU, it ITA,
    // es/sp SPA, anything else ENG.
    static const char* mapLanguageCode(const char* name);
    // For every localisation whose name has three characters: code -> display name from the
    // "LanguageNames" catalogue (the code itself when it has none). Keeps entries already there.
    static void getInstalledLocales(std::map<std::string, std::string>& locales);

    // Loads the domain's catalogue in the selected language, when one is selected.
    explicit GetTextLoader(const char* domain);

    // code: the language's folder, or null for the top of the resources. A missing resources
    // folder or catalogue, or an unreadable file, leaves the loader as it was.
    void loadLocaleDomain(const char* domain, const char* code);
    // Reads one catalogue from the stream's current position to its end; entries already present
    // are overwritten. A catalogue with a foreign magic, a revision other than 0, or a count,
    // offset or length that reaches outside the data is refused whole: false, nothing loaded.
    bool loadDomain(Stream& stream);

    // The translation, or the key itself when there is none. The result stays valid as long as
    // the loader and the key do.
    CharSequence<char> getLoadedText(CharSequence<char> key) const;

    std::size_t size() const { return m_texts.size(); }

private:
    std::map<std::string, std::string, std::less<>> m_texts;
};

} // namespace OV::GP
