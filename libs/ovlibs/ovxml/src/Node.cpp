/*
 * Navigates and edits a DOM tree through a borrowed node pointer, converting text on each call.
 * Moves change only the pointer in the handle, while edits have the owning document create the new
 * nodes and then attach them, so the document keeps ownership. With an empty handle, edits do
 * nothing and queries give false or empty text. DOM exceptions thrown by edits are caught here.
 */
#include "ovxml/Node.h"

#include <xercesc/dom/DOM.hpp>

#include "XmlText.h"

XERCES_CPP_NAMESPACE_USE

namespace OV::XML {

namespace {

using DETAIL::fromXml;
using DETAIL::toXml;
using DETAIL::xml;

bool isText(const DOMNode* node) noexcept
{
    const auto type = node->getNodeType();
    return type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE;
}

DOMDocument* documentOf(DOMNode* node) noexcept
{
    // A document node has no owner document, so it has to stand for itself; this is what lets a
    // root element be added directly below it.
    if (node->getNodeType() == DOMNode::DOCUMENT_NODE)
        return static_cast<DOMDocument*>(node);
    return node->getOwnerDocument();
}

std::u16string toXml(OV::GP::CharSequence<char> name)
{
    // Names are read as zero-terminated text.
    return DETAIL::toXml(name.data());
}

} // namespace

bool Node::isName(const char* name) const
{
    return m_node && fromXml(m_node->getNodeName()) == (name ? name : "");
}

std::string Node::getName() const
{
    return m_node ? fromXml(m_node->getNodeName()) : std::string();
}

bool Node::getContent(Atom& out) const
{
    out.setString(std::string());
    if (!m_node || !m_node->hasChildNodes())
        return false;
    // The search runs from the end and pieces are not joined: with text "a", an element and then
    // text "c" as children, the result is "c".
    for (DOMNode* child = m_node->getLastChild(); child; child = child->getPreviousSibling()) {
        if (isText(child)) {
            out.setString(fromXml(child->getNodeValue()));
            return true;
        }
    }
    return false;
}

std::string Node::getContent() const
{
    Atom atom;
    getContent(atom);
    return atom.getString();
}

void Node::setContent(const char* text)
{
    if (!m_node)
        return;
    // xml() only casts the pointer, so the converted string needs a local that lives until the DOM
    // calls have used it.
    const std::u16string value = toXml(text);
    try {
        for (DOMNode* child = m_node->getFirstChild(); child; child = child->getNextSibling()) {
            if (isText(child)) {
                // Only this one text child changes; element children and later text pieces keep
                // their place.
                child->setNodeValue(xml(value));
                return;
            }
        }
        if (DOMDocument* doc = documentOf(m_node))
            m_node->appendChild(doc->createTextNode(xml(value)));
    } catch (const DOMException&) {
        // Text is not allowed here (the document node): nothing is changed.
    }
}

void Node::setContent(const Atom& text)
{
    setContent(text.getString().c_str());
}

bool Node::toNext()
{
    if (!m_node)
        return false;
    for (DOMNode* n = m_node->getNextSibling(); n; n = n->getNextSibling()) {
        // White space between pretty-printed elements is held as text nodes, so siblings that are
        // not elements must be skipped.
        if (n->getNodeType() == DOMNode::ELEMENT_NODE) {
            m_node = n;
            return true;
        }
    }
    return false;
}

bool Node::toChild()
{
    if (!m_node)
        return false;
    for (DOMNode* n = m_node->getFirstChild(); n; n = n->getNextSibling()) {
        if (n->getNodeType() == DOMNode::ELEMENT_NODE) {
            m_node = n;
            return true;
        }
    }
    return false;
}

bool Node::toParent()
{
    if (!m_node)
        return false;
    // From the root element this reaches the document node. That node has no parent, so one more
    // call returns false and leaves the handle there.
    DOMNode* parent = m_node->getParentNode();
    if (!parent)
        return false;
    m_node = parent;
    return true;
}

bool Node::getAttribute(OV::GP::CharSequence<char> name, std::string& out) const
{
    if (!m_node || m_node->getNodeType() != DOMNode::ELEMENT_NODE)
        return false;
    DOMNamedNodeMap* attributes = m_node->getAttributes();
    if (!attributes)
        return false;
    const std::string wanted = name.data() ? std::string(name.data()) : std::string();
    for (XMLSize_t i = 0, n = attributes->getLength(); i < n; ++i) {
        DOMNode* attribute = attributes->item(i);
        // Names are compared as UTF-8 after conversion, so the match is exact and case-sensitive.
        if (fromXml(attribute->getNodeName()) == wanted) {
            out = fromXml(attribute->getNodeValue());
            return true;
        }
    }
    return false;
}

bool Node::getAttribute(OV::GP::CharSequence<char> name, Atom& out) const
{
    // The local string leaves out untouched when the attribute is missing.
    std::string value;
    if (!getAttribute(name, value))
        return false;
    out.setString(value);
    return true;
}

void Node::addChild(OV::GP::CharSequence<char> name, const char* text, Node* out)
{
    // Clearing first means that each early return and a caught exception leave out empty. out must
    // not be the Node this is called on, because its own pointer would be lost before the check
    // below.
    if (out)
        out->m_node = nullptr;
    if (!m_node)
        return;
    DOMDocument* doc = documentOf(m_node);
    if (!doc)
        return;
    try {
        // The converted name is a temporary that lives until the end of this statement, long
        // enough for createElement to read it.
        DOMElement* element = doc->createElement(xml(toXml(name)));
        m_node->appendChild(element);
        // A null text gives an element with no text child, while an empty string still adds an
        // empty one.
        if (text)
            element->appendChild(doc->createTextNode(xml(DETAIL::toXml(text))));
        if (out)
            out->m_node = element;
    } catch (const DOMException&) {
        // An invalid name, or a second root element: no child, and out stays empty.
    }
}

void Node::addAttribute(OV::GP::CharSequence<char> name, const char* text)
{
    if (!m_node || m_node->getNodeType() != DOMNode::ELEMENT_NODE)
        return;
    try {
        // The element check above is what makes this downcast valid.
        static_cast<DOMElement*>(m_node)->setAttribute(xml(toXml(name)), xml(DETAIL::toXml(text)));
    } catch (const DOMException&) {
        // An invalid attribute name: nothing is set.
    }
}

void Node::addAttribute(OV::GP::CharSequence<char> name, const Atom& text)
{
    addAttribute(name, text.getString().c_str());
}

} // namespace OV::XML
