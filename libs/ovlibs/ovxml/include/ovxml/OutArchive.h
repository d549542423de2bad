#pragma once
// OV::XML::OutArchive: a writing cursor that builds a tree of named elements with text values
// below a node. Holds one node handle (the current element); valid while the document lives.
// One thread at a time.

#include <string>

#include "ovxml/Node.h"

namespace OV::XML {

class OutArchive {
public:
    explicit OutArchive(const Node& node) : m_current(node) {}

    // Appends an element and makes it current. Always true.
    bool toChild(const char* name);
    bool toChild(const std::string& name) { return toChild(name.c_str()); }
    // The parent of the current element becomes current, when there is one.
    void endChild();

    const Node& current() const noexcept { return m_current; }
    void setContent(const std::string& text) { m_current.setContent(text.c_str()); }

private:
    Node m_current;
};

// value >> archive: the current element's content becomes the value's text.
OutArchive& operator>>(const std::string& value, OutArchive& archive);
OutArchive& operator>>(int value, OutArchive& archive);
OutArchive& operator>>(unsigned value, OutArchive& archive);

} // namespace OV::XML
