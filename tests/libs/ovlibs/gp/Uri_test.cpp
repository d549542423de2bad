/*
 * Checks how URL text turns into colon-separated file names and back, and what each failure leaves
 * behind. URI and URI2 objects are built from URL text or from a FileName, then read back as text,
 * as a path or as a FileName. Escapes are decoded on the way to a file name and added on the way
 * to a URL.
 */
#include "gp/Uri.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "gp/FileName.h"

using OV::GP::FileName;
using OV::GP::URI;
using OV::GP::URI2;
using OV::GP::URLRef;
using OV::GP::util::decodeURI;

TEST(DecodeURI, DecodesEscapesAndBlanksAndRejectsBrokenEscapes)
{
    struct Case {
        char const* in;
        char const* out;
    };
    // A broken escape discards the whole result, even the good text before it: "a%4" gives "", not
    // "a". The caller cannot tell that from empty input.
    Case const cases[] = {
        {"a%20b+c", "a b c"},
        {"100%25", "100%"},
        {"%2541", "%41"}, // a decoded "%" is not decoded again
        {"%c3%A9", "\xC3\xA9"},
        {"50%", ""},
        {"%zz", ""},
        {"a%4", ""},
        {"", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(decodeURI(c.in), c.out) << c.in;
}

TEST(URI, FileNameStringRejectsEscapesThatAreNotUtf8)
{
    // %E9 decodes to a lone UTF-8 lead byte, so the URL itself is valid but its path is not text.
    // This failure clears the output string.
    URI uri(URLRef::createWithString("file:///tmp/caf%E9"));
    ASSERT_FALSE(uri.url().isNull());
    std::string path = "previous";
    EXPECT_FALSE(uri.getFileNameString(path));
    EXPECT_TRUE(path.empty());

    // With no URL at all the call also fails, but here the output string keeps its old value.
    URI none;
    path = "kept";
    EXPECT_FALSE(none.getFileNameString(path));
    EXPECT_EQ(path, "kept");
    EXPECT_EQ(none.get(), "");
}

TEST(URI, FileNameStringIsPrecomposed)
{
    // "e" followed by a combining acute accent.
    URI uri(URLRef::createWithString("file:///tmp/cafe%CC%81.wav"));
    std::string path;
    ASSERT_TRUE(uri.getFileNameString(path));
    // The bytes 65 CC 81 are composed into C3 A9, and the root "/" becomes the volume name
    // "Macintosh HD".
    EXPECT_EQ(path, "Macintosh HD:tmp:caf\xC3\xA9.wav");

    FileName name;
    ASSERT_TRUE(uri.getFileName(name));
    EXPECT_EQ(name.getNameBody(), "caf\xC3\xA9");
}

TEST(URI, FileLocationIsADirectoryUrlExactlyForFolders)
{
    // The trailing colon marks a folder and becomes the trailing slash. In the second name "#" has
    // to become %23, or it would start a fragment and cut the path short.
    URI folder(FileName("Macintosh HD:no such place:sub:"));
    URI file(FileName("Macintosh HD:no such place:a b#1.wav"));
    EXPECT_EQ(folder.get(), "file:///no%20such%20place/sub/");
    EXPECT_EQ(file.get(), "file:///no%20such%20place/a%20b%231.wav");
    EXPECT_TRUE(folder.url().isDirectory());
    EXPECT_FALSE(file.url().isDirectory());

    std::string back;
    ASSERT_TRUE(file.getFileNameString(back));
    EXPECT_EQ(back, "Macintosh HD:no such place:a b#1.wav");
}

TEST(URI, CanonicalLocationEscapesWhatAUrlCannotHold)
{
    URI uri;
    EXPECT_TRUE(uri.createCanonicalLocation(OV::GP::CharSequence<char>("file:///tmp/a b")));
    EXPECT_EQ(uri.get(), "file:///tmp/a%20b");
    // Empty text fails and also drops the URL set just before.
    EXPECT_FALSE(uri.createCanonicalLocation(OV::GP::CharSequence<char>("")));
    EXPECT_TRUE(uri.url().isNull());
}

TEST(URI2, CreateFromStringReportsOnlyEmptyText)
{
    URI2 uri;
    EXPECT_FALSE(uri.createFromString(""));
    EXPECT_TRUE(uri.url().isNull());
    // True does not promise a usable URL, so callers have to test url().isNull() as well.
    EXPECT_TRUE(uri.createFromString("not a url"));
    EXPECT_TRUE(uri.url().isNull());
    EXPECT_TRUE(uri.getAsFileName().empty());
    EXPECT_TRUE(uri.createFromString("http://example.com/x"));
    EXPECT_FALSE(uri.url().isNull());
    // Only file URLs have a file-system path.
    EXPECT_TRUE(uri.getAsFileName().empty());
}

TEST(URI2, AsFileNameDescribesExistingAndMissingItems)
{
    tessora::test::TempDir dir;
    auto file = dir.write("Kit/Snare.wav", "x");
    FileName existing{boost::filesystem::path(file.string())};
    ASSERT_EQ(existing.getMode(), FileName::kFile);

    URI2 uri(existing);
    FileName back = uri.getAsFileName();
    EXPECT_EQ(back.getFull(), existing.getFull());
    EXPECT_EQ(back.getMode(), FileName::kFile);
    EXPECT_EQ(back.getNameBody(), "Snare");

    // A path with nothing on disk still yields a full name and an extension, taken from the URL
    // text.
    URI2 missing;
    ASSERT_TRUE(missing.createFromString("file:///no/such/dir/Kick.aif"));
    FileName name = missing.getAsFileName();
    EXPECT_EQ(name.getFull(), "Macintosh HD:no:such:dir:Kick.aif");
    EXPECT_EQ(name.getNameExt(true), ".aif");
}
