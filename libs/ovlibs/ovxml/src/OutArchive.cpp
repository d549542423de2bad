/*
 * Builds a tree by descending: toChild appends an element and moves onto it, the operators set its
 * text, and endChild climbs back so that the next toChild adds a sibling.
 */
#include "ovxml/OutArchive.h"

namespace OV::XML {

bool OutArchive::toChild(const char* name)
{
    // A separate handle is needed because addChild clears its out argument before it uses its own
    // node.
    Node child;
    m_current.addChild(name, nullptr, &child);
    m_current = child;
    return true;
}

void OutArchive::endChild()
{
    Node parent = m_current;
    if (parent.toParent())
        m_current = parent;
}

OutArchive& operator>>(const std::string& value, OutArchive& archive)
{
    archive.setContent(value);
    return archive;
}

OutArchive& operator>>(int value, OutArchive& archive)
{
    archive.setContent(std::to_string(value));
    return archive;
}

OutArchive& operator>>(unsigned value, OutArchive& archive)
{
    archive.setContent(std::to_string(value));
    return archive;
}

} // namespace OV::XML
