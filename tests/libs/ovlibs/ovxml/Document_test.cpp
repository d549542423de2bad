/*
 * Drives the XML document, node, archive, atom and base64 code through round trips and through
 * input that must be refused. A typical test builds or parses a Document, takes its root as a
 * Node, changes or walks the tree, writes it to bytes and parses those again into a second
 * Document. The archive tests lay a cursor over such a root. Trees are local to their test; what
 * the tests share is the library state, which must be initialised before the first Document and
 * released after the last.
 */
#include "ovxml/Document.h"
#include "ovxml/InArchive.h"
#include "ovxml/Lib.h"
#include "ovxml/OutArchive.h"

#include "gp/FileName.h"
#include "gp/FileTypeManager.h"
#include "gp/MemoryStorage.h"
#include "gp/MemoryStream.h"
#include "gp/Stream.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>
#include <xercesc/dom/DOM.hpp>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace OV::XML;

namespace {

class XmlEnvironment : public ::testing::Environment {
public:
    // Runs before the first test and its counterpart after the last one, so the documents, being
    // locals of the tests, are gone when the library shuts down.
    void SetUp() override { Lib::init(); }
    void TearDown() override { Lib::deInit(); }
};

// Registration happens during static initialisation, before the tests start. GoogleTest takes
// ownership of the environment and deletes it, so the pointer must not be deleted here.
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new XmlEnvironment);

std::vector<unsigned char> bytesOf(const std::string& s)
{
    return std::vector<unsigned char>(s.begin(), s.end());
}

std::string textOf(const std::vector<unsigned char>& v)
{
    return std::string(v.begin(), v.end());
}

// <a><b>1</b></a> with an attribute on b.
void makeSample(Document& doc)
{
    // ASSERT_ macros return from the function they stand in, so this helper has to return void. A
    // failure ends the helper while the calling test goes on.
    ASSERT_TRUE(doc.create("a"));
    Node root;
    ASSERT_TRUE(doc.getRoot(root));
    Node b;
    // The third argument receives the new element; an invalid node there is how a refused child
    // shows.
    root.addChild("b", "1", &b);
    ASSERT_TRUE(b.isValid());
    b.addAttribute("kind", "zone");
}

void expectSample(const Document& doc)
{
    Node node;
    ASSERT_TRUE(doc.getRoot(node));
    EXPECT_TRUE(node.isName("a"));
    // Moves the node itself from a to b, so the checks below are about b.
    ASSERT_TRUE(node.toChild());
    EXPECT_EQ(node.getName(), "b");
    EXPECT_EQ(node.getContent(), "1");
    std::string kind;
    EXPECT_TRUE(node.getAttribute("kind", kind));
    EXPECT_EQ(kind, "zone");
    EXPECT_FALSE(node.getAttribute("missing", kind));
}

} // namespace

TEST(XmlDocument, BytesRoundTripThroughAStreamWithLength)
{
    Document doc;
    makeSample(doc);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(doc.write(bytes));
    ASSERT_FALSE(bytes.empty());

    OV::GP::MemoryStream in;
    ASSERT_TRUE(in.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
    Document back;
    // A non-zero length means bare XML of that many bytes, without a header. Zero asks for the
    // stored form, whose header carries the length.
    ASSERT_TRUE(back.read(in, static_cast<std::uint32_t>(bytes.size())));
    expectSample(back);

    Document fromVector;
    ASSERT_TRUE(fromVector.read(bytes));
    expectSample(fromVector);
}

TEST(XmlDocument, StoredFormWithHeader)
{
    Document doc;
    makeSample(doc);
    OV::GP::MemoryStream out;
    ASSERT_TRUE(out.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(256)));
    ASSERT_TRUE(doc.write(out, true));
    // Writing began at offset 0, so the position now equals the whole stored size, header
    // included.
    const std::int64_t size = out.getStorage()->getPos64();

    // Rewinds first because each read moves the shared position. The same storage is read again
    // after being patched below.
    auto readBack = [&](Document& target) {
        out.getStorage()->seek64(0, OV::GP::IStorage::eSeekBegin);
        return target.read(out, 0);
    };
    Document back;
    ASSERT_TRUE(readBack(back));
    expectSample(back);

    // Header: magic, version 1, the byte count of what follows.
    out.getStorage()->seek64(0, OV::GP::IStorage::eSeekBegin);
    EXPECT_EQ(out.readU32(), Document::kMagic);
    EXPECT_EQ(out.readU32(), 1u);
    // The header is three 32-bit words, 12 bytes, and the count leaves them out: a total of 60
    // bytes would store 48.
    EXPECT_EQ(out.readU32(), static_cast<std::uint32_t>(size - 12));

    struct Corruption {
        const char* name;
        std::int64_t offset;
        std::uint32_t value;
        bool accepted;
    };
    // Offset 0 holds the magic and offset 4 the version. An older version 0 is still accepted, a
    // newer one is not.
    for (const Corruption c : {Corruption{"version 0", 4, 0, true}, Corruption{"version 2", 4, 2, false},
                               Corruption{"wrong magic", 0, 0x584D4C21, false}}) {
        SCOPED_TRACE(c.name);
        out.getStorage()->seek64(c.offset, OV::GP::IStorage::eSeekBegin);
        out.writeU32(c.value);
        Document d;
        EXPECT_EQ(readBack(d), c.accepted);
        Node root;
        EXPECT_EQ(d.getRoot(root), c.accepted);
        // Puts the valid word back so that cases stay independent. A version 2 left in place would
        // have the wrong-magic case refused whatever the magic check did.
        out.getStorage()->seek64(c.offset, OV::GP::IStorage::eSeekBegin);
        out.writeU32(c.offset == 0 ? Document::kMagic : 1u);
    }
}

// A memory storage that remembers the largest read asked of it.
class RecordingStorage : public OV::GP::MemoryStorage {
public:
    // Notes the size asked for, not the size delivered, so an oversized request shows even when
    // the storage holds far less.
    std::size_t read(void* destination, std::size_t count) override
    {
        largest = std::max(largest, count);
        return MemoryStorage::read(destination, count);
    }
    std::size_t largest = 0;
};

// A stored length of 0xFFFFFFFF used to be allocated and read whole before a byte was checked.
TEST(XmlDocument, StoredLengthBeyondTheStreamReadsOnlyWhatIsThere)
{
    const std::string text = "<a><b>1</b></a>";
    std::vector<unsigned char> stored;
    // Writes the header words by hand, low byte first: a value of 1 becomes 01 00 00 00.
    for (std::uint32_t v : {Document::kMagic, Document::kVersion, 0xFFFFFFFFu})
        for (int i = 0; i < 4; ++i)
            stored.push_back(static_cast<unsigned char>(v >> (8 * i)));
    stored.insert(stored.end(), text.begin(), text.end());

    for (const bool withHeader : {true, false}) {
        SCOPED_TRACE(withHeader ? "stored form" : "given length");
        RecordingStorage storage;
        // Without the header the storage starts 12 bytes in, at the XML text, and the excessive
        // length is passed to read instead.
        ASSERT_TRUE(storage.init(OV::GP::IStorage::eAccessRead, stored.data() + (withHeader ? 0 : 12),
                                 stored.size() - (withHeader ? 0 : 12)));
        OV::GP::Stream stream(&storage);
        Document doc;
        // The claimed length is 4294967295 while 15 bytes of text are there. The read must still
        // succeed with those 15.
        ASSERT_TRUE(doc.read(stream, withHeader ? 0 : 0xFFFFFFFFu));
        // The bound is 1048576 bytes, so asking for the claimed length in one go would fail here.
        EXPECT_LE(storage.largest, std::size_t(1) << 20);
        Node root;
        ASSERT_TRUE(doc.getRoot(root));
        EXPECT_TRUE(root.isName("a"));
    }
}

TEST(XmlDocument, MalformedTextGivesADocumentWithoutRoot)
{
    Document doc;
    // A true result does not mean that the text parsed. Callers learn that from getRoot.
    EXPECT_TRUE(doc.read(bytesOf("no markup at all")));
    Node root;
    EXPECT_FALSE(doc.getRoot(root));
    EXPECT_TRUE(doc.read(std::vector<unsigned char>{}));
    EXPECT_FALSE(doc.getRoot(root));

    Document empty;
    std::vector<unsigned char> bytes;
    EXPECT_FALSE(empty.write(bytes)); // nothing to write
    EXPECT_FALSE(empty.getRoot(root));
}

TEST(XmlDocument, FilesRoundTripAndMissingFilesFail)
{
    // The standard types are looked up below, so the manager has to be up first; the matching
    // deInit ends the test.
    ASSERT_TRUE(OV::GP::FileTypeManager::init());
    tessora::test::TempDir dir;
    // Files are created with a type, as every caller names them.
    OV::GP::FileName name(boost::filesystem::path((dir / "doc.xml").string()));
    name.setType(OV::GP::FileTypeManager::getStdType(OV::GP::eFileTypeXML));
    Document doc;
    makeSample(doc);
    ASSERT_TRUE(doc.write(name));
    // Checks the raw file text, so a mistake that writer and reader share cannot hide behind the
    // round trip.
    EXPECT_NE(dir.read("doc.xml").find("<b kind=\"zone\">1</b>"), std::string::npos);

    Document back;
    ASSERT_TRUE(back.open(name));
    expectSample(back);

    Document missing;
    EXPECT_FALSE(missing.open(OV::GP::FileName(boost::filesystem::path((dir / "none.xml").string()))));
    OV::GP::FileTypeManager::deInit();
}

TEST(XmlNode, ContentAttributesAndNavigation)
{
    Document doc;
    ASSERT_TRUE(doc.read(bytesOf("<root a=\"1\" b=\"2\"><x>old</x><y/>tail<z><w/></z></root>")));
    Node root;
    ASSERT_TRUE(doc.getRoot(root));

    // A copied node moves on its own: x walks down while root stays where it is for the attribute
    // checks further on.
    Node x = root;
    ASSERT_TRUE(x.toChild());
    x.setContent("new");
    EXPECT_EQ(x.getContent(), "new");
    Node y = x;
    ASSERT_TRUE(y.toNext());
    EXPECT_TRUE(y.isName("y"));
    Atom atom;
    // An empty element has no text child, so there is no content to report, and the setContent
    // that follows has to create the text instead of replacing it.
    EXPECT_FALSE(y.getContent(atom));
    y.setContent("added");
    EXPECT_EQ(y.getContent(), "added");

    // An element with children but no text child.
    Node z = y;
    ASSERT_TRUE(z.toNext()); // skips the text node "tail"
    EXPECT_TRUE(z.isName("z"));
    // The old value proves that a failed getContent clears the atom instead of leaving it as it
    // was.
    atom.setString("stale");
    EXPECT_FALSE(z.getContent(atom));
    EXPECT_EQ(atom.getString(), "");
    // A failed move returns false and leaves the node where it stood.
    EXPECT_FALSE(z.toNext());
    EXPECT_TRUE(z.isName("z"));

    // Goes through the DOM directly because toNext steps over text nodes.
    Node tail(y.getDOMNode()->getNextSibling());
    std::string value;
    EXPECT_FALSE(tail.getAttribute("a", value)); // a text node has no attributes

    EXPECT_TRUE(root.getAttribute("b", value));
    EXPECT_EQ(value, "2");
    // Adding an attribute that exists replaces its value.
    root.addAttribute("b", "3");
    EXPECT_TRUE(root.getAttribute("b", value));
    EXPECT_EQ(value, "3");

    // The root's parent is the DOM document node, which has no parent itself.
    Node up = root;
    EXPECT_TRUE(up.toParent());
    EXPECT_EQ(up.getName(), "#document");
    EXPECT_FALSE(up.toParent());

    // A default node refers to nothing, and navigation on it must answer false.
    Node none;
    EXPECT_FALSE(none.toChild());
    EXPECT_FALSE(none.toNext());
    EXPECT_FALSE(none.toParent());
    EXPECT_FALSE(none.getAttribute("a", value));
}

TEST(XmlNode, BadNamesAndASecondRootAreRefusedQuietly)
{
    Document doc;
    EXPECT_FALSE(doc.create("not a name"));
    ASSERT_TRUE(doc.create("root"));
    Node root;
    ASSERT_TRUE(doc.getRoot(root));
    Node child;
    root.addChild("bad name", "x", &child);
    EXPECT_FALSE(child.isValid());
    // No result is checked here; the call must simply not throw, and the tree must still be
    // writable below.
    root.addAttribute("bad name", "x");
    Node document = root;
    ASSERT_TRUE(document.toParent());
    // XML allows a single document element, so a second one beside the root is refused and must
    // not turn up in the output.
    document.addChild("second", nullptr, &child);
    EXPECT_FALSE(child.isValid());
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(doc.write(bytes));
    EXPECT_EQ(textOf(bytes).find("second"), std::string::npos);
}

TEST(XmlNode, Utf8TextSurvivesAndIllFormedBytesAreDropped)
{
    Document doc;
    ASSERT_TRUE(doc.create("r\xC3\xBC"));
    Node root;
    ASSERT_TRUE(doc.getRoot(root));
    // The literal is split before the e because a hex escape would otherwise swallow it as another
    // digit. The byte 0xFF cannot occur in UTF-8; it is dropped while the exclamation mark after
    // it stays.
    root.setContent("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\xFF!");
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(doc.write(bytes));
    Document back;
    ASSERT_TRUE(back.read(bytes));
    ASSERT_TRUE(back.getRoot(root));
    EXPECT_TRUE(root.isName("r\xC3\xBC"));
    EXPECT_EQ(root.getContent(), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC!");
}

TEST(XmlArchive, OutArchiveTreeReadsBackThroughInArchive)
{
    Document doc;
    ASSERT_TRUE(doc.create("root"));
    Node root;
    ASSERT_TRUE(doc.getRoot(root));
    // toChild opens an element below the current one and endChild steps back out, so the calls
    // must pair up. The two count elements become siblings.
    OutArchive out(root);
    out.toChild("group");
    out.toChild(std::string("name"));
    std::string("lead") >> out;
    out.endChild();
    out.toChild("count");
    -7 >> out;
    out.endChild();
    out.toChild("count");
    // Above the signed 32-bit maximum of 2147483647, so it would come back negative if written as
    // a signed number.
    4000000000u >> out;
    out.endChild();
    out.endChild();

    std::vector<unsigned char> bytes;
    ASSERT_TRUE(doc.write(bytes));
    Document back;
    ASSERT_TRUE(back.read(bytes));
    ASSERT_TRUE(back.getRoot(root));

    InArchive in(root);
    ASSERT_TRUE(in.toChild("group"));
    ASSERT_TRUE(in.toChild("name"));
    std::string text;
    // The arrow points at the archive here too, but with an InArchive the left operand is filled
    // from the current element.
    text >> in;
    EXPECT_EQ(text, "lead");
    in.endChild();
    ASSERT_TRUE(in.toChild("count"));
    text >> in;
    EXPECT_EQ(text, "-7");
    // Marks where the search for the next sibling resumes: it starts at the count holding -7, and
    // the first call finds the one holding 4000000000.
    Node second = in.current();
    ASSERT_TRUE(in.toNextChild("count", second));
    text >> in;
    EXPECT_EQ(text, "4000000000");
    EXPECT_FALSE(in.toNextChild("count", second));
    // The failed search leaves the archive on the last count, so a single endChild leads back to
    // group.
    EXPECT_TRUE(in.current().isName("count"));
    in.endChild();
    EXPECT_TRUE(in.current().isName("group"));

    EXPECT_FALSE(in.toChild("zone"));
    EXPECT_TRUE(in.cursor().isName("group"));
    ASSERT_EQ(in.errors().size(), 2u);
    // An error is the path from the document node to the current element, followed by the name
    // that was sought. The failed toNextChild ran on count, hence the doubled name.
    EXPECT_EQ(in.errors()[0], "#document:root:group:count:count");
    EXPECT_EQ(in.errors()[1], "#document:root:group:zone");

    // With recording off a miss is still returned to the caller, but the list stays at two
    // entries.
    in.setRecording(false);
    EXPECT_FALSE(in.toChild("zone"));
    EXPECT_EQ(in.errors().size(), 2u);
}

TEST(XmlArchive, AnElementIsNotItsOwnChild)
{
    Document doc;
    ASSERT_TRUE(doc.read(bytesOf("<root><x>text</x></root>")));
    Node root;
    ASSERT_TRUE(doc.getRoot(root));
    InArchive in(root);
    ASSERT_TRUE(in.toChild("x"));
    // The element x holds only text, so a search from it must miss and not match x itself. The
    // position is kept, as the text read below shows.
    EXPECT_FALSE(in.toChild("x"));
    ASSERT_EQ(in.errors().size(), 1u);
    EXPECT_EQ(in.errors()[0], "#document:root:x:x");
    std::string text;
    text >> in;
    EXPECT_EQ(text, "text");
}

TEST(XmlSecurity, ExternalEntitiesAndDtdsAreNeverRead)
{
    tessora::test::TempDir dir;
    const auto secret = dir.write("secret.txt", "TOP-SECRET");
    const auto dtd = dir.write("evil.dtd", "<!ENTITY leak SYSTEM \"file://" + secret.string() + "\">");
    // Four routes to the same file: a file URL, a plain path, an external DTD, and a parameter
    // entity that pulls that DTD in.
    const std::string documents[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY leak SYSTEM \"file://" + secret.string()
            + "\">]><r>&leak;</r>",
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY leak SYSTEM \"" + secret.string() + "\">]><r>&leak;</r>",
        "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"file://" + dtd.string() + "\"><r>&leak;</r>",
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + dtd.string() + "\">%p;]><r>&leak;</r>",
    };
    for (const std::string& text : documents) {
        SCOPED_TRACE(text);
        Document doc;
        ASSERT_TRUE(doc.read(bytesOf(text)));
        std::vector<unsigned char> out;
        // The result goes unchecked because a document left without a root has nothing to write;
        // the empty output then passes the search below.
        doc.write(out);
        EXPECT_EQ(textOf(out).find("TOP-SECRET"), std::string::npos);
        Node root;
        if (doc.getRoot(root)) {
            EXPECT_EQ(root.getContent(), "");
        }
    }
}

TEST(XmlSecurity, NestedEntityBombIsStopped)
{
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    bomb += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    // Each level repeats the one before ten times: lol1 stands for 10 words, lol2 for 100 and lol9
    // for 10^9, about 3 GB of text. The first level stands outside the loop because its base name
    // has no number.
    for (int i = 2; i <= 9; ++i) {
        const std::string prev = "&lol" + std::to_string(i - 1) + ";";
        std::string body;
        for (int k = 0; k < 10; ++k)
            body += prev;
        bomb += "<!ENTITY lol" + std::to_string(i) + " \"" + body + "\">";
    }
    bomb += "]><lolz>&lol9;</lolz>";

    Document doc;
    ASSERT_TRUE(doc.read(bytesOf(bomb)));
    std::vector<unsigned char> out;
    doc.write(out);
    EXPECT_LT(out.size(), 100000u) << "the expansion limit stops the parse long before 10^9 expansions";
    Node root;

    // Ordinary character and predefined entity references are not limited.
    std::string many = "<r>";
    for (int i = 0; i < 5000; ++i)
        many += "&amp;&#65;";
    many += "</r>";
    Document plain;
    ASSERT_TRUE(plain.read(bytesOf(many)));
    ASSERT_TRUE(plain.getRoot(root));
    // Each of the 5000 rounds adds two references of one character each, an ampersand and an A,
    // giving 10000.
    EXPECT_EQ(root.getContent().size(), 10000u);
}

TEST(XmlAtom, IntegerConversion)
{
    struct Case {
        const char* text;
        int value;
    };
    // Leading blanks and a sign are taken, conversion stops at the first non-digit, no digits give
    // 0, and a value too large is held at INT_MAX. The ü case stops at once although a digit
    // follows.
    const Case cases[] = {
        {"42", 42},          {"  -17", -17}, {"12abc", 12}, {"", 0}, {"abc", 0}, {"+5", 5},
        {"\xC3\xBC" "1", 0}, {"99999999999", INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Atom(c.text).getInt(), c.value);
    }
    Atom a;
    // The lowest int is spelled as a subtraction because 2147483648 does not fit an int literal
    // before the minus is applied.
    a.setInt(-2147483647 - 1);
    EXPECT_EQ(a.getString(), "-2147483648");
}

TEST(XmlBase64, DecodesIntoCapacityOrFailsWithoutTouching)
{
    // Seven bytes make two full groups of three and one left over, hence the two padding signs.
    // The high values bring the plus and the slash of the alphabet into the text.
    const unsigned char data[] = {0, 1, 2, 250, 251, 252, 253};
    const std::string text = Document::binaryToBase64(data, sizeof data);
    EXPECT_EQ(text, "AAEC+vv8/Q==");

    unsigned char out[16];
    std::memset(out, 0xEE, sizeof out);
    // A capacity of exactly seven is enough; the padding needs no room.
    ASSERT_TRUE(Document::base64ToBinary(text.c_str(), out, sizeof data));
    EXPECT_EQ(std::memcmp(out, data, sizeof data), 0);

    std::memset(out, 0xEE, sizeof out);
    // One byte short of the seven needed. The next two calls fail on a character outside the
    // alphabet and on a length that is not a multiple of four.
    EXPECT_FALSE(Document::base64ToBinary(text.c_str(), out, sizeof data - 1));
    EXPECT_FALSE(Document::base64ToBinary("AA*C", out, sizeof out));
    EXPECT_FALSE(Document::base64ToBinary("AAE", out, sizeof out));
    // All three texts begin with AA, which decodes to a first byte of 0, so the surviving fill
    // value shows that nothing was stored there before the failure.
    EXPECT_EQ(out[0], 0xEE);
}
