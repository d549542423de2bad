#pragma once
// OV::XML::InArchive: a reading cursor over a tree of named elements. Missing elements are
// reported by the results and, while recording is on, by texts such as
// "#document:root:group:zone" in the error list. Valid while the document lives; one thread at
// a time.

#include <string>
#include <vector>

#include "ovxml/Node.h"

namespace OV::XML {

class InArchive {
public:
    explicit InArchive(const Node& node) : m_cursor(node), m_current(node) {}

    // Moves to the first element child of that name.
    bool toChild(const char* name);
    // From node, moves to the first following element sibling of that name (node follows).
    bool toNextChild(const char* name, Node& node);
    // The parent of the current element becomes current; the cursor follows.
    void endChild();

    const Node& cursor() const noexcept { return m_cursor; }
    const Node& current() const noexcept { return m_current; }
    const std::vector<std::string>& errors() const noexcept { return m_errors; }
    void setRecording(bool on) noexcept { m_recording = on; }
    bool isRecording() const noexcept { return m_recording; }

private:
    void recordMissing(const char* name);

    std::vector<std::string> m_errors;
    Node m_cursor;
    Node m_current;
    bool m_recording = true;
};

// string >> archive: the string receives the cursor's content, or the empty string.
InArchive& operator>>(std::string& value, InArchive& archive);

} // namespace OV::XML
