// The object box's search: typed texts to words, and to the matches and the ranked selection
// over small name lists, with priorities, substring and case settings and presets.

#include <gtest/gtest.h>

#include "qgl/Controls/ObjectBoxSearch.h"
#include "qgl/Controls/ObjectProvider.h"

#include <string>
#include <vector>

using OV::QGL::ObjectProviderWithList;
using OV::QGL::DETAIL::ObjectBoxSearch;
using Names = std::vector<std::string>;

namespace {

// Names with optional group priorities.
class PrioProvider : public ObjectProviderWithList<Names> {
public:
    // Only the address of the names is passed, so the vector has to outlive the provider.
    PrioProvider(const Names* names, bool sorted, std::vector<std::int32_t> prios)
        : ObjectProviderWithList(names, sorted), m_prios(std::move(prios))
    {
    }
    std::int32_t getItemGroupPrioAt(unsigned index) const override
    {
        // Names beyond the end of the priorities get -1. With an empty vector all names share that
        // value, and priority does not affect the ranking.
        return index < m_prios.size() ? m_prios[index] : -1;
    }

private:
    std::vector<std::int32_t> m_prios;
};

std::string selectedName(const ObjectBoxSearch& s)
{
    if (s.m_iSelected < 0)
        return "<none>";
    // Two lookups are needed: m_iSelected is a position in m_matches, and the value found there is
    // the provider's index. In the first ranking case the selected position 1 leads to item 1,
    // "ab".
    return s.m_pProvider->getStringItemAt(s.m_matches[std::size_t(s.m_iSelected)]);
}

std::vector<std::string> matchNames(const ObjectBoxSearch& s)
{
    std::vector<std::string> out;
    for (std::uint32_t m : s.m_matches)
        out.push_back(s.m_pProvider->getStringItemAt(m));
    return out;
}

} // namespace

TEST(ObjectBoxSearch, TextsSplitIntoWords)
{
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    // Blanks outside quotes separate words, and so does a quote, even without a blank, as in the
    // three words of ab'cd'ef. A quote that is never closed drops the text after it, and an empty
    // pair of quotes gives no word.
    const Case cases[] = {
        {"ab", {"ab"}},
        {"  ab   cd ", {"ab", "cd"}},
        {"ab 'c d'", {"ab", "c d"}},
        {"'a b c'", {"a b c"}},
        {"\"x 'y\"", {"x 'y"}},
        {"ab 'c", {"ab"}},
        {"ab'cd'ef", {"ab", "cd", "ef"}},
        {"'c d\"", {"c d"}}, // either quote closes what either opened
        {"''", {}},
        {"   ", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ObjectBoxSearch::splitWords(c.text), c.words) << "[" << c.text << "]";
}

TEST(ObjectBoxSearch, TypedTextsSelectTheBestMatch)
{
    struct Case {
        const char* name;
        Names names;
        std::vector<std::int32_t> prios;
        // With true the matches keep the provider's order; with false they are put in alphabetical
        // order after the search.
        bool sorted;
        bool substring;
        bool caseSensitive;
        std::string text;
        std::vector<std::string> matches;
        std::string selected;
    };
    // A match as long as the typed word wins, then the lower priority, then the alphabet without
    // regard to case: "abc" beats "ABd", which byte order would put first. A match at the start
    // beats one inside, and a one-letter word counts only at the start. In "unsorted keeps the
    // chosen item" the sort moves "ab", and the selection has to follow it to position 1. The
    // literal "\xff" "ab" is split because a and b are hex digits and would otherwise join the
    // escape.
    const Case cases[] = {
        {"exact length wins", {"abc", "ab", "abd"}, {}, true, false, false, "ab", {"abc", "ab", "abd"}, "ab"},
        {"first alphabetically", {"abz", "abc", "ABd"}, {}, true, false, false, "ab", {"abz", "abc", "ABd"}, "abc"},
        {"lower priority first", {"abc", "abz"}, {5, 1}, true, false, false, "ab", {"abc", "abz"}, "abz"},
        {"no match", {"abc", "xyz"}, {}, true, false, false, "q", {}, "<none>"},
        {"inside needs the flag", {"xab", "yab"}, {}, true, false, false, "ab", {}, "<none>"},
        {"inside with the flag", {"xab", "yab"}, {}, true, true, false, "ab", {"xab", "yab"}, "xab"},
        {"prefix before inside", {"xab", "abq"}, {}, true, true, false, "ab", {"xab", "abq"}, "abq"},
        {"short word only at the start", {"xa", "ab"}, {}, true, true, false, "a", {"ab"}, "ab"},
        {"case sensitive", {"Ab", "ab"}, {}, true, false, true, "a", {"ab"}, "ab"},
        {"unsorted lists alphabetically", {"beta", "Alpha", "bar"}, {}, false, false, false, "b", {"bar", "beta"}, "bar"},
        {"unsorted keeps the chosen item", {"zab", "ab", "Aab"}, {}, false, true, false, "ab", {"Aab", "ab", "zab"}, "ab"},
        {"every word somewhere", {"red fox", "fox", "redfox"}, {}, true, false, false, "fox red",
         {"red fox", "redfox"}, "red fox"},
        {"earliest word typed first ranks first", {"b a", "a b"}, {}, true, false, false, "a b", {"b a", "a b"}, "a b"},
        {"ill-formed text before the word refuses", {"\xff" "ab", "ab\xff", "ab"}, {}, true, true, false, "ab",
         {"ab\xff", "ab"}, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrioProvider provider(&c.names, c.sorted, c.prios);
        // A new search for each case, so no matches, selection or settings carry over. Provider
        // and flags are set before the update, which reads them.
        ObjectBoxSearch search;
        search.m_pProvider = &provider;
        search.m_bSubstringMatching = c.substring;
        search.m_bCaseSensitive = c.caseSensitive;
        search.updateSelectionIndex(c.text);
        EXPECT_EQ(matchNames(search), c.matches);
        EXPECT_EQ(selectedName(search), c.selected);
    }
}

TEST(ObjectBoxSearch, SeveralWordRankDependsOnOrderFound)
{
    struct Case {
        Names names;
        std::string selected;
    };
    // Both lists hold the same two names in opposite order, and each time the first one stays
    // selected. A change to the ranking that makes the result independent of the list order breaks
    // one of the two.
    const Case cases[] = {
        // "bx a" begins with the second word (rank 1); "qa b" has the first word earliest (rank 0).
        {{"bx a", "qa b"}, "bx a"}, // the prefix match stays over the later lower rank
        {{"qa b", "bx a"}, "qa b"}, // the later higher rank is ignored
    };
    for (const Case& c : cases) {
        ObjectProviderWithList<Names> provider(&c.names, true);
        ObjectBoxSearch search;
        search.m_pProvider = &provider;
        search.updateSelectionIndex("a b");
        EXPECT_EQ(selectedName(search), c.selected);
    }
}

TEST(ObjectBoxSearch, PresetsAndEmptySources)
{
    const Names names{"one", "two", "three"};
    ObjectProviderWithList<Names> provider(&names, true);
    ObjectBoxSearch search;
    // Without a provider the update leaves the selection at -1 and must not touch the null
    // pointer.
    search.updateSelectionIndex("one"); // no provider
    EXPECT_EQ(search.m_iSelected, -1);

    search.m_pProvider = &provider;
    // Presets are provider indices, shown in the given order: 2 is "three" and 0 is "one". The
    // text "zzz" matches nothing, so the two matches can come only from the preset.
    search.m_preset = {2, 0};
    search.updateSelectionIndex("zzz");
    EXPECT_TRUE(search.m_bShowingPreset);
    EXPECT_EQ(matchNames(search), (std::vector<std::string>{"three", "one"}));
    EXPECT_EQ(search.m_iSelected, 0);
    EXPECT_TRUE(search.m_preset.empty()); // used up

    // The same text again, now without a preset, goes through the normal search and finds nothing.
    search.updateSelectionIndex("zzz");
    EXPECT_FALSE(search.m_bShowingPreset);
    EXPECT_EQ(search.m_iSelected, -1);

    search.m_preset = {1};
    search.updateSelectionIndex(""); // a preset shows even without text
    EXPECT_EQ(matchNames(search), (std::vector<std::string>{"two"}));
    // Empty text without a preset matches nothing, rather than everything.
    search.updateSelectionIndex("");
    EXPECT_TRUE(search.m_matches.empty());

    // The ready provider answers the empty text outside its vector instead of throwing.
    EXPECT_EQ(provider.getStringItemAt(3), "");
    // A provider built without a vector counts as empty and answers index 0 with the empty text
    // too.
    ObjectProviderWithList<Names> none;
    EXPECT_EQ(none.getStringItemCount(), 0u);
    EXPECT_EQ(none.getStringItemAt(0), "");
}
