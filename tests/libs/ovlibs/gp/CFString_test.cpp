/*
 * Converts between UTF-8 text and platform string objects and checks both the text and the
 * ownership of references. Strings made from MacRoman bytes or raw UTF-16 units reach conversion
 * paths that plain UTF-8 input may not. ScopedString, CFString and NSStringRef hold references, so
 * an unbalanced retain or release would show up as a leak or a use after free.
 */
#include "gp/CFString.h"
#include "gp/NSStringRef.h"

#include <gtest/gtest.h>

#include <string>

using OV::GP::CFString;
using OV::GP::NSStringRef;
using OV::GP::StringCF;
using ScopedString = ov::corefoundation::detail::ScopedCFTypeRef<OV::GP::CFStringRef>;

namespace {

ScopedString fromBytes(const std::string& bytes, platform::TextEncoding e)
{
    return ScopedString(platform::CoreString::createWithBytes(bytes.data(), bytes.size(), e));
}

} // namespace

TEST(CFString, RoundTripsUtf8AndDropsBadBytes)
{
    // The literals are split because a hex escape would swallow a following "e" or "b" as another
    // digit. Six units for the letters and the blank plus a surrogate pair make the 8.
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\xB9";
    CFString s(text);
    ASSERT_NE(s.get(), nullptr);
    EXPECT_EQ(s.get()->length(), 8u) << "UTF-16 units, the emoji takes two";
    EXPECT_EQ(OV::GP::toStdString(s), text);
    EXPECT_EQ(ov::corefoundation::utf8String(s), text);

    // Both kinds of bad input appear here: a byte that is never valid in UTF-8, and a lead byte
    // cut off by the end of the text.
    CFString cleaned(std::string("a\xFF" "b\xC3"));
    EXPECT_EQ(StringCF(cleaned), "ab");

    CFString moved(std::move(s));
    EXPECT_EQ(s.get(), nullptr);
    EXPECT_EQ(OV::GP::toStdString(moved), text);
}

TEST(CFString, StringCFReadsEveryStorageForm)
{
    EXPECT_EQ(StringCF(nullptr), "");
    EXPECT_EQ(StringCF(CFString("")), "");
    // In MacRoman, 0x8E is an e with an acute accent, which takes two bytes in UTF-8.
    auto mac = fromBytes("caf\x8E", platform::TextEncoding::MacRoman);
    ASSERT_EQ(mac.get()->charactersPtr(), nullptr) << "copied out, not read directly";
    EXPECT_EQ(StringCF(mac), "caf\xC3\xA9");

    // Longer than any stack buffer: the heap path gives the same text.
    std::string longBytes;
    std::string longUtf8;
    // Every seventh character is accented, so 70000 characters become 80000 bytes of UTF-8; a
    // buffer sized by the character count would be too small.
    for (int i = 0; i < 70000; ++i) {
        longBytes += (i % 7 == 0) ? '\x8E' : char('a' + i % 26);
        longUtf8 += (i % 7 == 0) ? std::string("\xC3\xA9") : std::string(1, char('a' + i % 26));
    }
    auto big = fromBytes(longBytes, platform::TextEncoding::MacRoman);
    EXPECT_EQ(StringCF(big), longUtf8);
    EXPECT_EQ(StringCF(CFString(longUtf8)), longUtf8);
}

TEST(CFString, Utf8StringUsesTheDirectTextOrConverts)
{
    EXPECT_EQ(ov::corefoundation::utf8String(nullptr), "");
    auto ascii = fromBytes("plain", platform::TextEncoding::UTF8);
    EXPECT_NE(ascii.get()->cStringPtr(platform::TextEncoding::UTF8), nullptr);
    EXPECT_EQ(ov::corefoundation::utf8String(ascii), "plain");
    EXPECT_EQ(ov::corefoundation::utf8String(fromBytes("\xDB", platform::TextEncoding::MacRoman)), "\xE2\x82\xAC");

    // A low surrogate with no high one before it has no UTF-8 form, and the two conversions treat
    // it differently.
    const char16_t lone[] = {u'a', 0xDC00};
    ScopedString broken(platform::CoreString::createWithCharacters(lone, 2));
    EXPECT_EQ(ov::corefoundation::utf8String(broken), "") << "the system conversion fails";
    EXPECT_EQ(StringCF(broken), "a") << "our own conversion drops the surrogate";
}

TEST(NSStringRef, CreatesAssignsAndReleases)
{
    // The second argument decides what empty text yields: null when false, an empty string object
    // when true.
    EXPECT_EQ(NSStringRef::str2NSString("", false), nullptr);
    EXPECT_EQ(NSStringRef::str2NSString(nullptr, false), nullptr);
    ScopedString empty(NSStringRef::str2NSString("", true));
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_EQ(empty.get()->length(), 0u);

    NSStringRef ref("h\xC3\xA9\xFF");
    EXPECT_EQ(OV::GP::toStdString(ref), "h\xC3\xA9");
    NSStringRef copy = ref;
    // A copy shares the same object and takes its own reference, which is why emptying ref further
    // down leaves the copy's text intact.
    EXPECT_EQ(copy.get(), ref.get());
    const NSStringRef& self = copy; // through a reference: the compiler sees no self-assignment
    copy = self;
    ref.createWith("", false);
    EXPECT_FALSE(ref);
    EXPECT_EQ(OV::GP::toStdString(copy), "h\xC3\xA9") << "the copy kept its own reference";

    // Adopting a new reference and retaining a borrowed one both balance under ASan.
    ref.assign(NSStringRef::str2NSString(std::string("x\0y", 3), false), false);
    // The explicit length carries the zero byte through, so the string has 3 units and does not
    // stop at "x".
    EXPECT_EQ(ref.get()->length(), 3u);
    NSStringRef borrowed;
    borrowed.assign(ref.get(), true);
    // Assigning the object already held must still end with one reference owned by borrowed.
    borrowed.assign(ref.get(), true);
    EXPECT_EQ(borrowed.get(), ref.get());
}
