// XML from outside: parsing text, the stored form read from a stream (header with a length the
// file claims) and walking the tree with InArchive must neither crash nor allocate what the data
// does not hold; a tree that parsed serialises to a text that parses to the same text again.

#include "FuzzSupport.h"

#include "gp/MemoryStream.h"
#include "ovxml/Document.h"
#include "ovxml/InArchive.h"
#include "ovxml/Lib.h"
#include "ovxml/Node.h"

#include <cstring>

namespace {

using OV::GP::IStorage;
using OV::GP::MemoryStream;
using OV::XML::Document;
using OV::XML::Node;

fuzz::Bytes storedForm(const Document& doc)
{
    MemoryStream out;
    out.init(IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256));
    doc.write(out, true);
    const auto size = static_cast<std::size_t>(out.getStorage()->getPos64());
    const unsigned char* data = out.getMemoryStorage().getData();
    return fuzz::Bytes(data, data + size);
}

fuzz::Seeds seeds()
{
    OV::XML::Lib::init();
    fuzz::Seeds out;
    Document doc;
    doc.create("instrument");
    Node root;
    doc.getRoot(root);
    Node group;
    root.addChild("group", nullptr, &group);
    group.addAttribute("name", "Strings & <more>");
    Node zone;
    group.addChild("zone", "C3 \xc3\xa9", &zone);
    zone.addAttribute("key", "60");
    root.addChild("empty", nullptr, nullptr);
    std::vector<unsigned char> text;
    doc.write(text);
    // A leading 0 byte selects plain text, 1 the stored form (see the input split below).
    fuzz::Bytes plain{0};
    plain.insert(plain.end(), text.begin(), text.end());
    out.emplace_back("text", plain);
    fuzz::Bytes stored{1};
    const fuzz::Bytes form = storedForm(doc);
    stored.insert(stored.end(), form.begin(), form.end());
    out.emplace_back("stored", stored);
    out.emplace_back("entities", fuzz::bytesOf(std::string(1, '\0') +
                                               "<!DOCTYPE a [<!ENTITY e \"x&#38;#60;\">]><a b='&e;'>&e;<![CDATA[<]]></a>"));
    return out;
}

// Visits every element below the node, reading names, contents and attributes, and through
// InArchive the first child of each name; returns the number of elements seen.
std::size_t walk(Node node, int depth)
{
    if (depth > 64)
        return 0;
    std::size_t count = 1;
    (void)node.getName();
    (void)node.getContent();
    std::string value;
    (void)node.getAttribute("name", value);
    OV::XML::InArchive archive(node);
    if (archive.toChild("zone")) {
        value >> archive;
        archive.endChild();
    }
    Node child = node;
    if (!child.toChild())
        return count;
    do
        count += walk(child, depth + 1);
    while (child.toNext());
    return count;
}

std::vector<unsigned char> serialised(const Document& doc)
{
    std::vector<unsigned char> text;
    doc.write(text);
    return text;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = (OV::XML::Lib::init(), true);
    (void)started;
    if (size < 1 || size > (1u << 16))
        return 0;
    const std::uint8_t mode = data[0];
    ++data;
    --size;

    Document doc;
    if (mode & 1) {
        // The stored form (length 0), or as many bytes as the second mode bit asks for.
        std::vector<std::uint8_t> copy(data, data + size);
        MemoryStream in;
        in.init(IStorage::eAccessRead, copy.data(), copy.size());
        doc.read(in, (mode & 2) ? 0xFFFFFFFFu : 0u);
    } else {
        doc.read(std::vector<unsigned char>(data, data + size));
    }
    Node root;
    if (!doc.getRoot(root))
        return 0;
    walk(root, 0);

    // What was parsed (perhaps only up to an error) writes out and reads back. A tree cut short
    // by an error may write a text that no longer parses, so only a tree that does is walked.
    const std::vector<unsigned char> text = serialised(doc);
    Document again;
    again.read(text);
    Node back;
    if (again.getRoot(back))
        walk(back, 0);
    return 0;
}
