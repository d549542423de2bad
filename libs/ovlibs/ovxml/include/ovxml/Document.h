#pragma once
// OV::XML::Document: an XML document tree, created with a root element or parsed from a file, a
// stream or bytes, and serialised to a file, a stream or bytes. Owns either the parser with the
// tree it built or a tree made by create, never both; every create, open or read (and the
// destructor) releases what it owns, which invalidates every Node taken from it.
// Parsing never loads external DTDs or external entities and limits entity expansion, so
// outside documents cannot read local files or blow up in memory. One thread at a time; the
// layer must be started (OV::XML::Lib::init) first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

#include "gp/CharSequence.h"
#include "ovxml/Node.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

namespace OV::GP {
class FileName;
class Stream;
} // namespace OV::GP

namespace OV::XML {

class Document {
public:
    // Stored form written with a header: magic, version, length (u32 in the stream's byte
    // order), then the serialised text.
    static constexpr std::uint32_t kMagic = 0x584D4C20;
    static constexpr std::uint32_t kVersion = 1;

    Document() = default;
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Root name read as zero-terminated text.
    bool create(OV::GP::CharSequence<char> rootName);
    // False when the file (or container item) cannot be opened.
    bool open(const OV::GP::FileName& name);
    // length 0 reads the stored form; false for a wrong magic, a version above 1 or a buffer
    // that cannot be allocated. Malformed XML still gives true, with no root element.
    bool read(OV::GP::Stream& stream, std::uint32_t length);
    bool read(const std::vector<unsigned char>& bytes);

    bool write(const OV::GP::FileName& name) const;
    bool write(OV::GP::Stream& stream, bool withHeader) const;
    // Appends the serialised text.
    bool write(std::vector<unsigned char>& bytes) const;

    // index -1: the first element child of the document node; else the child at the index,
    // which must be an element.
    bool getRoot(Node& out, int index = -1) const;

    static std::string binaryToBase64(const void* bytes, std::size_t count);
    // False, destination untouched, when the text does not decode or decodes to more than
    // capacity bytes.
    static bool base64ToBinary(const char* text, void* destination, std::size_t capacity);

    XERCES_CPP_NAMESPACE::DOMDocument* getDOMDocument() const noexcept;

private:
    void release() noexcept;
    void parse(const unsigned char* bytes, std::size_t count);

    XERCES_CPP_NAMESPACE::XercesDOMParser* m_parser = nullptr;
    XERCES_CPP_NAMESPACE::DOMDocument* m_created = nullptr;
};

} // namespace OV::XML
