#pragma once
// The register of a script's watched variables: a whole variable (index -1) or single elements
// of an array. Filled on the control thread while the init callback runs (watch_var,
// watch_array_idx) and emptied by Reset; the audio thread only looks entries up, which neither
// allocates nor locks.

#include "Engine/Script/BScriptParser.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

class BScriptParser::VariableWatchingRegister {
public:
    struct Entry {
        int id;
        int index; // -1: the whole variable
        bool operator<(const Entry& other) const noexcept
        {
            return id != other.id ? id < other.id : index < other.index;
        }
        bool operator==(const Entry& other) const noexcept = default;
    };
    using const_iterator = std::vector<Entry>::const_iterator;

    // [audio, control] Whether any entry names the variable.
    bool isVarWatched(int id) const noexcept
    {
        const auto range = watchedIndicesRange(id);
        return range.first != range.second;
    }
    // [audio, control] Whether the element is registered; index -1 matches a variable that was
    // registered without elements.
    bool isArrayIndexWatched(int id, int index) const noexcept
    {
        return std::binary_search(m_entries.begin(), m_entries.end(), Entry{id, index});
    }
    // [control] Registers the variable as a whole; registering twice keeps one entry.
    void insertVar(int id) { insert(Entry{id, -1}); }
    // [control] Registers one element of an array variable.
    void insertArrayIndex(int id, int index) { insert(Entry{id, index < 0 ? -1 : index}); }
    // The entries of a variable in index order (the whole-variable entry first).
    std::pair<const_iterator, const_iterator> watchedIndicesRange(int id) const noexcept
    {
        const auto first = std::lower_bound(m_entries.begin(), m_entries.end(), Entry{id, -1});
        auto last = first;
        while (last != m_entries.end() && last->id == id)
            ++last;
        return {first, last};
    }
    std::size_t size() const noexcept { return m_entries.size(); }
    // [control] Forgets every entry.
    void clear() noexcept { m_entries.clear(); }

private:
    void insert(const Entry& entry)
    {
        const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), entry);
        if (at == m_entries.end() || !(*at == entry))
            m_entries.insert(at, entry);
    }

    std::vector<Entry> m_entries;
};
