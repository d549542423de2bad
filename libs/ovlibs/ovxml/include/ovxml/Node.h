#pragma once
// OV::XML::Node: a handle on one node of a document's tree. It borrows the node and is valid
// while its Document lives; copying copies the handle. Names and texts are UTF-8 here and
// UTF-16 inside the XML library; ill-formed input is dropped on the way. One thread at a time
// (the document's).

#include <string>

#include <xercesc/util/XercesDefs.hpp>

#include "gp/CharSequence.h"
#include "ovxml/Atom.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace OV::XML {

class Node {
public:
    Node() = default;
    explicit Node(XERCES_CPP_NAMESPACE::DOMNode* node) noexcept : m_node(node) {}

    bool isValid() const noexcept { return m_node != nullptr; }
    XERCES_CPP_NAMESPACE::DOMNode* getDOMNode() const noexcept { return m_node; }
    void setDOMNode(XERCES_CPP_NAMESPACE::DOMNode* node) noexcept { m_node = node; }

    bool isName(const char* name) const;
    std::string getName() const;

    // The last text child's value; false (atom emptied) when the node has no text child.
    bool getContent(Atom& out) const;
    std::string getContent() const;
    // Replaces the first text child's value, or appends a text child.
    void setContent(const char* text);
    void setContent(const Atom& text);

    // Element navigation; false and the handle unchanged when there is nowhere to go.
    bool toNext();
    bool toChild();
    bool toParent();

    // False unless the node is an element with that attribute.
    bool getAttribute(OV::GP::CharSequence<char> name, Atom& out) const;
    bool getAttribute(OV::GP::CharSequence<char> name, std::string& out) const;

    // Appends a new element (with a text child when text is not null); out may be null.
    void addChild(OV::GP::CharSequence<char> name, const char* text, Node* out);
    // Sets an attribute on the element, replacing one of the same name.
    void addAttribute(OV::GP::CharSequence<char> name, const char* text);
    void addAttribute(OV::GP::CharSequence<char> name, const Atom& text);

private:
    XERCES_CPP_NAMESPACE::DOMNode* m_node = nullptr;
};

} // namespace OV::XML
