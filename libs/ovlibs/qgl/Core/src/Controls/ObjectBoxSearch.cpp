#include "qgl/Controls/ObjectBoxSearch.h"

#include "gp/StringUtil.h"
#include "gp/UtfConvert.h"
#include "qgl/Controls/ObjectProvider.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace OV::QGL::DETAIL {

namespace {

using GP::StringUtil;
constexpr auto npos = std::string_view::npos;

bool isQuote(char c) noexcept
{
    return c == '\'' || c == '"';
}

// Where the word lies in the name: 0 when the name begins with it, else its first occurrence
// (only when searching inside names), npos when not found. A name or word that is not well-formed
// UTF-8 matches nothing: the comparisons refuse such text.
std::uint64_t findWord(const std::string& name, const std::string& word, bool caseSensitive, bool inside)
{
    try {
        if (name.size() >= word.size() && StringUtil::countMatchingCharacters(name, word, 0, caseSensitive) >= word.size())
            return 0;
        if (!inside)
            return npos;
        return caseSensitive ? StringUtil::findPosOfSubString(name, word, 0)
                             : StringUtil::findPosOfSubStringNoCase(name, word, 0);
    } catch (const std::out_of_range&) {
        return npos;
    }
}

} // namespace

std::vector<std::string> ObjectBoxSearch::splitWords(const std::string& text)
{
    std::vector<std::string> words;
    if (text.size() >= 3 && isQuote(text.front()) && text.front() == text.back()) {
        words.push_back(text.substr(1, text.size() - 2));
        return words;
    }
    std::size_t wordStart = npos;
    std::size_t quoteStart = npos;
    auto store = [&](std::size_t from, std::size_t to) {
        if (to > from)
            words.push_back(text.substr(from, to - from));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isQuote(c)) {
            if (wordStart != npos) {
                store(wordStart, i);
                wordStart = npos;
            }
            if (quoteStart == npos) {
                quoteStart = i + 1;
            } else {
                store(quoteStart, i);
                quoteStart = npos;
            }
        } else if (c == ' ') {
            if (wordStart != npos) {
                store(wordStart, i);
                wordStart = npos;
            }
        } else if (wordStart == npos && quoteStart == npos) {
            wordStart = i;
        }
    }
    if (wordStart != npos)
        store(wordStart, text.size());
    return words;
}

const std::string& ObjectBoxSearch::nameOf(std::int32_t matchIndex) const
{
    return m_pProvider->getStringItemAt(m_matches[std::size_t(matchIndex)]);
}

bool ObjectBoxSearch::beats(std::uint64_t m, const std::string& name, std::int32_t b) const
{
    const std::int32_t pm = m_pProvider->getItemGroupPrioAt(m_matches[std::size_t(m)]);
    const std::int32_t pb = m_pProvider->getItemGroupPrioAt(m_matches[std::size_t(b)]);
    if (pm != -1 && pb != -1 && pm != pb)
        return pm < pb;
    return GP::wstrcmpc(name.c_str(), nameOf(b).c_str(), m_bCaseSensitive) < 0;
}

std::int32_t ObjectBoxSearch::getBestMatch(std::uint64_t m, const std::string& name, std::uint64_t position,
                                           std::uint64_t length)
{
    const auto mi = std::int32_t(m);
    if (name.size() == length) {
        if (m_iBestFullMatch == -1 || beats(m, name, m_iBestFullMatch))
            m_iBestFullMatch = mi;
    } else if (position == 0) {
        if (m_iBestPrefixMatch == -1 || m_uBestScore < length) {
            m_iBestPrefixMatch = mi;
            m_uBestScore = length;
        } else if (m_uBestScore == length && beats(m, name, m_iBestPrefixMatch)) {
            m_iBestPrefixMatch = mi;
        }
    } else if (m_iBestFullMatch == -1 && m_iBestPrefixMatch == -1) {
        if (m_iSelected == -1 || beats(m, name, m_iSelected))
            m_iSelected = mi;
    }
    if (m_iBestFullMatch != -1)
        return m_iBestFullMatch;
    return m_iBestPrefixMatch != -1 ? m_iBestPrefixMatch : m_iSelected;
}

std::int32_t ObjectBoxSearch::getBestMultiMatch(std::uint64_t m, const std::string& name,
                                                const std::uint64_t* positions, std::uint64_t count)
{
    std::uint64_t rank = 0;
    for (std::uint64_t i = 1; i < count; ++i)
        if (positions[i] < positions[rank])
            rank = i;
    const bool atStart = count > 0 && positions[rank] == 0;
    const auto mi = std::int32_t(m);
    if (rank < m_uBestScore) {
        m_uBestScore = rank;
        m_iSelected = mi;
        if (atStart)
            m_iBestPrefixMatch = mi;
    } else if (rank == m_uBestScore) {
        if (atStart) {
            if (m_iBestPrefixMatch == -1 ||
                GP::wstrcmpc(name.c_str(), nameOf(m_iBestPrefixMatch).c_str(), m_bCaseSensitive) < 0)
                m_iBestPrefixMatch = mi;
        } else if (m_iSelected == -1 || GP::wstrcmpc(name.c_str(), nameOf(m_iSelected).c_str(), m_bCaseSensitive) < 0) {
            m_iSelected = mi;
        }
    }
    return m_iBestPrefixMatch != -1 ? m_iBestPrefixMatch : m_iSelected;
}

void ObjectBoxSearch::searchOneWord(const std::string& word)
{
    m_iBestFullMatch = -1;
    m_iBestPrefixMatch = -1;
    m_uBestScore = 0;
    const bool inside = m_bSubstringMatching && word.size() >= m_uMinSubstringLength;
    const std::uint64_t count = std::min<std::uint64_t>(m_pProvider->getStringItemCount(),
                                                        std::numeric_limits<std::uint32_t>::max());
    for (std::uint64_t j = 0; j < count; ++j) {
        const std::string& name = m_pProvider->getStringItemAt(unsigned(j));
        const std::uint64_t position = findWord(name, word, m_bCaseSensitive, inside);
        if (position == npos)
            continue;
        m_matches.push_back(std::uint32_t(j));
        m_iSelected = getBestMatch(m_matches.size() - 1, name, position, word.size());
    }
}

void ObjectBoxSearch::searchWords()
{
    m_iBestFullMatch = -1;
    m_iBestPrefixMatch = -1;
    m_uBestScore = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> positions(m_words.size());
    const std::uint64_t count = std::min<std::uint64_t>(m_pProvider->getStringItemCount(),
                                                        std::numeric_limits<std::uint32_t>::max());
    for (std::uint64_t j = 0; j < count; ++j) {
        const std::string& name = m_pProvider->getStringItemAt(unsigned(j));
        bool all = true;
        for (std::size_t w = 0; w < m_words.size() && all; ++w) {
            positions[w] = findWord(name, m_words[w], m_bCaseSensitive, true);
            all = positions[w] != npos;
        }
        if (!all)
            continue;
        m_matches.push_back(std::uint32_t(j));
        m_iSelected = getBestMultiMatch(m_matches.size() - 1, name, positions.data(), positions.size());
    }
}

void ObjectBoxSearch::updateSelectionIndex(const std::string& text)
{
    m_bShowingPreset = false;
    m_iSelected = -1;
    m_matches.clear();
    if (m_pProvider == nullptr || m_pProvider->getStringItemCount() == 0 || (text.empty() && m_preset.empty())) {
        m_preset.clear();
        return;
    }
    if (!m_preset.empty()) {
        m_matches = m_preset;
        m_bShowingPreset = true;
        m_preset.clear();
        m_iSelected = 0;
        return;
    }
    m_words = splitWords(text);
    if (m_words.size() == 1)
        searchOneWord(m_words.front());
    else if (m_words.size() > 1)
        searchWords();
    if (m_iSelected == -1 || m_pProvider->areStringItemsSorted() || m_matches.size() < 2)
        return;
    const std::uint32_t chosen = m_matches[std::size_t(m_iSelected)];
    const ObjectProvider& provider = *m_pProvider;
    std::sort(m_matches.begin(), m_matches.end(), [&provider](std::uint32_t a, std::uint32_t b) {
        return GP::wstrcmpc(provider.getStringItemAt(a).c_str(), provider.getStringItemAt(b).c_str(), false) < 0;
    });
    m_iSelected = std::int32_t(std::find(m_matches.begin(), m_matches.end(), chosen) - m_matches.begin());
}

} // namespace OV::QGL::DETAIL
