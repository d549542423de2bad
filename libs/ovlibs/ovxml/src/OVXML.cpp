/*
 * Builds, parses and serialises an XML tree held by Xerces. The create and read calls first
 * release the old tree; read then hands the complete text to a parser that stays alive as owner of
 * the new tree, while create stores a document that is owned directly. getDOMDocument returns
 * whichever exists, and writing and getRoot go through it. Streams receive text that was first
 * collected in memory, whereas a byte vector is appended to as the serialiser runs.
 */
#include "ovxml/Document.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "gp/Assert.h"
#include "gp/Base64.h"
#include "gp/FileName.h"
#include "gp/FileStream.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"
#include "XmlText.h"

XERCES_CPP_NAMESPACE_USE

namespace OV::XML {

namespace {

// Entity references expanded per document. Our own documents use none; the limit only has to
// stop nested-entity bombs long before they matter.
constexpr XMLSize_t kEntityExpansionLimit = 1000;
// Stored texts are read in pieces of this size, so the allocation follows the data.
constexpr std::size_t kReadPiece = 64 * 1024;

// Appends every chunk the serializer emits to a byte vector.
class VectorFormatTarget : public XMLFormatTarget {
public:
    explicit VectorFormatTarget(std::vector<unsigned char>& bytes) : m_bytes(bytes) {}
    void writeChars(const XMLByte* const toWrite, const XMLSize_t count, XMLFormatter* const) override
    {
        m_bytes.insert(m_bytes.end(), toWrite, toWrite + count);
    }
    void flush() override {}

private:
    // Borrowed, so the vector must outlive the target.
    std::vector<unsigned char>& m_bytes;
};

// Refuses every external entity and external DTD: nothing outside the bytes is read.
class NoExternalEntities : public XMLEntityResolver {
public:
    InputSource* resolveEntity(XMLResourceIdentifier*) override
    {
        static const XMLByte empty[1] = {0};
        // An empty source makes the entity expand to nothing. The parser takes ownership of the
        // returned object, and the false flag keeps that object from freeing the static byte.
        return new MemBufInputSource(empty, 0, "XMLParser", false);
    }
};

void serialize(DOMDocument* doc, XMLFormatTarget& target)
{
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
    DOMLSSerializer* serializer = static_cast<DOMImplementationLS*>(impl)->createLSSerializer(
        XMLPlatformUtils::fgMemoryManager);
    DOMLSOutput* output = static_cast<DOMImplementationLS*>(impl)->createLSOutput(XMLPlatformUtils::fgMemoryManager);
    DOMConfiguration* config = serializer->getDomConfig();
    // Pretty printing puts line breaks and indentation between elements. They come back as text
    // nodes when the output is parsed again, which matters to code that addresses children by
    // index.
    if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
        config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
    output->setByteStream(&target);
    try {
        serializer->write(doc, output);
    } catch (...) {
        // A tree the serializer cannot write leaves what it wrote so far.
    }
    // Both objects come from the factory and are freed with release(). The catch above makes sure
    // this point is reached even when write throws.
    output->release();
    serializer->release();
}

} // namespace

Document::~Document()
{
    release();
}

void Document::release() noexcept
{
    // The parser owns the document it built, so deleting it frees that tree as well. A created
    // document has no parser behind it and is freed by its own release(). Resetting both pointers
    // makes a second call do nothing.
    if (m_parser) {
        delete m_parser;
        m_parser = nullptr;
    }
    if (m_created) {
        m_created->release();
        m_created = nullptr;
    }
}

DOMDocument* Document::getDOMDocument() const noexcept
{
    // The parser only lends its document, so the pointer is good no longer than the parser is.
    if (m_parser)
        return m_parser->getDocument();
    return m_created;
}

bool Document::create(OV::GP::CharSequence<char> rootName)
{
    release();
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
    if (!impl)
        return false;
    try {
        m_created = impl->createDocument(nullptr, DETAIL::xml(DETAIL::toXml(rootName.data())), nullptr);
    } catch (const DOMException&) {
        m_created = nullptr;
        return false; // not a valid element name
    }
    return m_created != nullptr;
}

// Callers must run release() first, because m_parser is overwritten here without freeing an
// earlier parser.
void Document::parse(const unsigned char* bytes, std::size_t count)
{
    m_parser = new XercesDOMParser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr);
    m_parser->setValidationScheme(XercesDOMParser::Val_Never);
    m_parser->setLoadExternalDTD(false);
    // Turns off the parser's own fallback of opening an entity by its system identifier, leaving
    // the resolver below as the one that answers.
    m_parser->setDisableDefaultEntityResolution(true);
    NoExternalEntities resolver;
    m_parser->setXMLEntityResolver(&resolver);
    SecurityManager security;
    security.setEntityExpansionLimit(kEntityExpansionLimit);
    m_parser->setSecurityManager(&security);

    const XMLSize_t length = static_cast<std::uint32_t>(count);
    MemBufInputSource source(bytes, length, "XMLParser", false);
    try {
        m_parser->parse(source);
    } catch (...) {
        // A failed parse shows as a document without a root element.
    }
    // The parser lives on as owner of the tree, but the resolver and the security manager are
    // locals of this call. Without these two resets it would keep pointers to destroyed objects.
    m_parser->setSecurityManager(nullptr);
    m_parser->setXMLEntityResolver(nullptr);
}

bool Document::open(const OV::GP::FileName& name)
{
    OV::GP::FileStream stream;
    if (!stream.open(name, OV::GP::IStorage::eAccessRead, OV::GP::IStorage::eLockNone))
        return false;
    OV::GP::IStorage* storage = stream.getStorage();
    storage->seek64(0, OV::GP::IStorage::eSeekEnd);
    const std::int64_t length = storage->getPos64();
    // read() starts at the current position, so the storage must be rewound after its length has
    // been measured.
    storage->seek64(0, OV::GP::IStorage::eSeekBegin);
    // Length 0 would mean "stored form" to read(); a plain file longer than 32 bits cannot be
    // parsed whole.
    if (length <= 0 || length > std::numeric_limits<std::uint32_t>::max()) {
        // read() is not reached on this path, so the old tree is dropped here just as read() would
        // have done.
        release();
        return false;
    }
    const bool ok = read(stream, static_cast<std::uint32_t>(length));
    stream.close();
    return ok;
}

bool Document::read(OV::GP::Stream& stream, std::uint32_t length)
{
    release();
    OV::GP::IStorage* storage = stream.getStorage();
    if (!storage)
        return false;
    // A stored length of 0 is accepted: the loop below is then skipped and empty text is parsed,
    // giving a document with no root element.
    if (length == 0) {
        const std::uint32_t magic = stream.readU32();
        const std::uint32_t version = stream.readU32();
        length = stream.readU32();
        // All three header fields are consumed before this test, so the stream stands behind the
        // header even when the result is false. Version 0 passes.
        if (magic != kMagic || version > kVersion)
            return false;
    }
    // The length comes from the file: the text grows piece by piece as the storage delivers it,
    // so a damaged length never allocates more than the stream holds. A short text is parsed as
    // far as it goes.
    std::vector<unsigned char> buffer;
    std::size_t left = length;
    while (left > 0) {
        // A length of 150000 is read as pieces of 65536, 65536 and 18928 bytes.
        const std::size_t piece = std::min<std::size_t>(left, kReadPiece);
        const std::size_t old = buffer.size();
        try {
            buffer.resize(old + piece);
        } catch (const std::bad_alloc&) {
            // The old tree was released at the top, so the document is empty after this return.
            return false;
        }
        const std::size_t got = storage->read(buffer.data() + old, piece);
        // Cuts off the zero-filled tail that the storage did not deliver, so the parser sees only
        // real data. A short piece is taken as the end of the stream.
        buffer.resize(old + got);
        if (got < piece)
            break;
        left -= piece;
    }
    static const unsigned char empty = 0;
    // data() of an empty vector may be null, so the parser is given the address of a static byte
    // with a count of 0 instead.
    parse(buffer.empty() ? &empty : buffer.data(), buffer.size());
    return true;
}

bool Document::read(const std::vector<unsigned char>& bytes)
{
    // The whole vector is taken as XML text; the stored header is not looked for here.
    release();
    static const unsigned char empty = 0;
    parse(bytes.empty() ? &empty : bytes.data(), bytes.size());
    return true;
}

bool Document::write(const OV::GP::FileName& name) const
{
    // Tested before the file is opened for writing, so a document without a tree does not touch an
    // existing file.
    if (!getDOMDocument())
        return false;
    OV::GP::FileStream stream;
    if (!stream.open(name, OV::GP::IStorage::eAccessWrite, OV::GP::IStorage::eLockNone))
        return false;
    const bool ok = write(stream, false);
    stream.close();
    return ok;
}

bool Document::write(OV::GP::Stream& stream, bool withHeader) const
{
    DOMDocument* doc = getDOMDocument();
    if (!doc)
        return false;
    // The text is collected in memory because the header needs its byte count before the first
    // byte of text goes out. 1023 is just the starting capacity; the buffer grows as needed.
    MemBufFormatTarget target(1023);
    serialize(doc, target);
    const XMLSize_t count = target.getLen();
    if (withHeader) {
        if (count > std::numeric_limits<std::uint32_t>::max())
            OV::GP::Assertion::DoFail("libs/ovlibs/ovxml/src/OVXML", 964, nullptr);
        stream.writeU32(kMagic);
        stream.writeU32(kVersion);
        // A text of 300 bytes thus takes 312 bytes in the stream. Text written without the header
        // must be read back by passing its length, since length 0 makes read() expect the header.
        stream.writeU32(static_cast<std::uint32_t>(count));
    }
    stream.writeRaw(target.getRawBuffer(), count);
    return true;
}

bool Document::write(std::vector<unsigned char>& bytes) const
{
    DOMDocument* doc = getDOMDocument();
    if (!doc)
        return false;
    VectorFormatTarget target(bytes);
    serialize(doc, target);
    return true;
}

bool Document::getRoot(Node& out, int index) const
{
    DOMDocument* doc = getDOMDocument();
    if (!doc)
        return false;
    if (index == -1) {
        for (DOMNode* child = doc->getFirstChild(); child; child = child->getNextSibling()) {
            // Comments and processing instructions may stand before the root element, so the first
            // child is not necessarily the one wanted.
            if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
                out.setDOMNode(child);
                return true;
            }
        }
        return false;
    }
    if (index < 0)
        return false;
    // The index counts every child node, not just elements: with a comment ahead of the root, 0
    // gives false and 1 gives the root. Past the end item() returns null.
    DOMNode* child = doc->getChildNodes()->item(static_cast<XMLSize_t>(index));
    if (!child || child->getNodeType() != DOMNode::ELEMENT_NODE)
        return false;
    out.setDOMNode(child);
    return true;
}

std::string Document::binaryToBase64(const void* bytes, std::size_t count)
{
    // A null pointer is treated as empty input, whatever count says.
    return OV::GP::binaryToBase64(
        ov::array_ref<unsigned char const>(static_cast<const unsigned char*>(bytes), bytes ? count : 0));
}

bool Document::base64ToBinary(const char* text, void* destination, std::size_t capacity)
{
    std::vector<unsigned char> decoded;
    try {
        // Decoding goes to a temporary because the size is known only afterwards: 10 decoded bytes
        // with a capacity of 8 return false before anything is copied.
        decoded = OV::GP::base64ToBinary(OV::GP::CharSequence<char>(text));
    } catch (...) {
        return false;
    }
    if (decoded.size() > capacity)
        return false;
    // With nothing to copy, destination is not used and may be null.
    if (!decoded.empty())
        std::memcpy(destination, decoded.data(), decoded.size());
    return true;
}

} // namespace OV::XML
