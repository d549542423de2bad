#pragma once
// The search of an object box: splits the typed text into words, collects the provider's items
// that match them and ranks one of them as the selection as the items are found. The box owns
// one and rebuilds its drop-down from the matches. Main thread.

#include <cstdint>
#include <string>
#include <vector>

namespace OV::QGL {
class ObjectProvider;
}

namespace OV::QGL::DETAIL {

class ObjectBoxSearch {
public:
    ObjectBoxSearch() { m_matches.reserve(1024); }

    // Recomputes the matches and the selected entry from the text and the preset.
    void updateSelectionIndex(const std::string& text);

    // The ranking steps of the one-word and the several-word search; m indexes the matches.
    std::int32_t getBestMatch(std::uint64_t m, const std::string& name, std::uint64_t position, std::uint64_t length);
    std::int32_t getBestMultiMatch(std::uint64_t m, const std::string& name, const std::uint64_t* positions,
                                   std::uint64_t count);

    // Quoted runs are one word: ab 'c d' gives ab and c d.
    static std::vector<std::string> splitWords(const std::string& text);

    ObjectProvider* m_pProvider = nullptr;
    std::uint64_t m_uMinSubstringLength = 2;
    bool m_bSubstringMatching = false;
    bool m_bCaseSensitive = false;
    bool m_bShowingPreset = false;
    std::vector<std::uint32_t> m_matches;
    std::vector<std::uint32_t> m_preset;
    std::int32_t m_iSelected = -1;
    std::int32_t m_iBestFullMatch = -1;
    std::int32_t m_iBestPrefixMatch = -1;
    std::uint64_t m_uBestScore = 0;
    std::vector<std::string> m_words;

private:
    // Whether the item of match m ranks before that of match b (priority, then name).
    bool beats(std::uint64_t m, const std::string& name, std::int32_t b) const;
    const std::string& nameOf(std::int32_t matchIndex) const;
    void searchOneWord(const std::string& word);
    void searchWords();
};

} // namespace OV::QGL::DETAIL
