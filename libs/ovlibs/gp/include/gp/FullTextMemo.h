#pragma once
// A scope in which FileName::fullTextOf remembers its answers on the calling thread: a caller
// that asks for the same names twice within one short step (a collect run's rename keys, made
// for the map and looked up again by the save) looks at the file system once per name.

#include <string>
#include <unordered_map>

namespace OV::GP {

class FullTextMemo {
public:
    // A scope opened inside another shares the outer one's answers.
    FullTextMemo();
    ~FullTextMemo();
    FullTextMemo(const FullTextMemo&) = delete;
    FullTextMemo& operator=(const FullTextMemo&) = delete;

private:
    std::unordered_map<std::string, std::string> m_answers;
    std::unordered_map<std::string, std::string>* m_outer;
};

} // namespace OV::GP
