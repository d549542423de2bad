#pragma once
// Builders of the text patch readers' tag lists for tests; they own the texts the lists point at.
#include "Core/BPrsVTag.h"
#include "Core/BT2PrsVTagList.h"

#include <deque>
#include <initializer_list>
#include <string>
#include <utility>

namespace tessora::test {

class TagListBuilder {
public:
    using Pairs = std::initializer_list<std::pair<const char*, const char*>>;

    // A version-2 list; valid as long as the builder lives.
    BT2PrsVTagList& V2(Pairs pairs, int scope = 0)
    {
        BT2PrsVTagList& list = m_lists.emplace_back();
        list.scope = scope;
        for (const auto& [n, v] : pairs)
            list.tags.push_back({Keep(n), Keep(v)});
        return list;
    }

    // An older-format chained list.
    BChainedList<BPrsVTag>& V1(Pairs pairs)
    {
        BChainedList<BPrsVTag>& list = m_chains.emplace_back();
        for (const auto& [n, v] : pairs)
            list.Append(new BPrsVTag(n, v));
        return list;
    }

private:
    const char* Keep(const char* s) { return m_texts.emplace_back(s).c_str(); }

    std::deque<std::string> m_texts;
    std::deque<BT2PrsVTagList> m_lists;
    std::deque<BChainedList<BPrsVTag>> m_chains;
};

} // namespace tessora::test
