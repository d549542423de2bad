/*
 * Walks a tree by element name for reading, using two handles: the element whose children are
 * searched and the cursor whose content is extracted. A successful search sets both to the element
 * found. A failed toChild puts the cursor back on the current element, and endChild climbs one
 * level when there is a parent and then realigns the cursor.
 */
#include "ovxml/InArchive.h"

#include <xercesc/dom/DOM.hpp>

XERCES_CPP_NAMESPACE_USE

namespace OV::XML {

namespace {

// The first element at or after `from` (following siblings) with that name.
bool findElement(Node& found, DOMNode* from, const char* name)
{
    for (DOMNode* n = from; n; n = n->getNextSibling()) {
        if (n->getNodeType() != DOMNode::ELEMENT_NODE)
            continue;
        const Node candidate(n);
        if (candidate.isName(name)) {
            found = candidate;
            return true;
        }
    }
    return false;
}

} // namespace

void InArchive::recordMissing(const char* name)
{
    if (!m_recording)
        return;
    std::string path;
    // Each ancestor's name goes in front of the path, so climbing from the current element still
    // gives a text that reads from the document node down.
    for (DOMNode* n = m_current.getDOMNode(); n; n = n->getParentNode())
        path.insert(0, Node(n).getName() + ":");
    path += name ? name : "";
    m_errors.push_back(std::move(path));
}

bool InArchive::toChild(const char* name)
{
    Node found;
    DOMNode* current = m_current.getDOMNode();
    if (current && findElement(found, current->getFirstChild(), name)) {
        m_cursor = m_current = found;
        return true;
    }
    recordMissing(name);
    m_cursor = m_current;
    return false;
}

bool InArchive::toNextChild(const char* name, Node& node)
{
    Node found;
    DOMNode* from = node.getDOMNode();
    // The search starts after node, so a loop that keeps passing the same handle meets each match
    // once. On failure node, cursor and current element all stay where they were.
    if (from && findElement(found, from->getNextSibling(), name)) {
        node = m_cursor = m_current = found;
        return true;
    }
    recordMissing(name);
    return false;
}

void InArchive::endChild()
{
    Node parent = m_current;
    if (parent.toParent())
        m_current = parent;
    m_cursor = m_current;
}

InArchive& operator>>(std::string& value, InArchive& archive)
{
    value = archive.cursor().getContent();
    return archive;
}

} // namespace OV::XML
