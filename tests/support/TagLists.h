#pragma once
// Builders of the text patch readers' tag lists for tests; they own the texts the lists point at.
#include "Core/BPrsVTag.h"
#include "Core/BT2PrsVTagList.h"
#include "Core/BT2PrsVTagListList.h"

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <string>
#include <utility>

namespace tessora::test {

class TagListBuilder {
public:
    using Pairs = std::initializer_list<std::pair<const char*, const char*>>;
    // The readers must find a key wherever it stands, so tests give some lists back to front too.
    enum class Order { asGiven, reversed };

    // A version-2 list; valid as long as the builder lives.
    BT2PrsVTagList& V2(Pairs pairs, int scope = 0) { return V2(pairs, scope, Order::asGiven); }
    // The same from any range of name/value pairs, texts or C strings, in the order asked for.
    template <class Range>
    BT2PrsVTagList& V2(const Range& pairs, int scope = 0, Order order = Order::asGiven)
    {
        BT2PrsVTagList& list = m_lists.emplace_back();
        list.scope = scope;
        for (const auto& [n, v] : pairs)
            list.tags.push_back({Keep(n), Keep(v)});
        if (order == Order::reversed)
            std::reverse(list.tags.begin(), list.tags.end());
        return list;
    }

    // The target lists of one version-2 modulator element: a version-2 list per row, in order.
    BT2PrsVTagListList& V2Rows(std::initializer_list<Pairs> rows)
    {
        BT2PrsVTagListList& lists = m_rowLists.emplace_back();
        for (const Pairs& row : rows)
            lists.lists.push_back(&V2(row));
        return lists;
    }

    // An older-format chained list, from pairs as V2 takes them.
    BChainedList<BPrsVTag>& V1(Pairs pairs) { return V1<Pairs>(pairs); }
    template <class Range>
    BChainedList<BPrsVTag>& V1(const Range& pairs)
    {
        BChainedList<BPrsVTag>& list = m_chains.emplace_back();
        for (const auto& [n, v] : pairs)
            list.Append(new BPrsVTag(CStr(n), CStr(v)));
        return list;
    }

private:
    const char* Keep(const char* s) { return m_texts.emplace_back(s).c_str(); }
    const char* Keep(const std::string& s) { return m_texts.emplace_back(s).c_str(); }
    // An older-format tag copies its texts.
    static const char* CStr(const char* s) { return s; }
    static const char* CStr(const std::string& s) { return s.c_str(); }

    std::deque<std::string> m_texts;
    std::deque<BT2PrsVTagList> m_lists;
    std::deque<BT2PrsVTagListList> m_rowLists;
    std::deque<BChainedList<BPrsVTag>> m_chains;
};

} // namespace tessora::test
