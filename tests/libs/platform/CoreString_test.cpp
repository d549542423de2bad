/*
 * Checks how strings are built from bytes or UTF-16 units, read back and shared between threads.
 * Creation either decodes the whole input or yields null. Results are read as UTF-16 through a
 * copy, through direct pointers that can be null, or through a conversion into a caller's buffer
 * that can fail. Strings are reference counted, so the tests hold them in a small guard that gives
 * up its reference at scope end; the thread test counts by hand.
 */
#include "platform/CoreString.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using platform::CoreString;
using platform::CoreStringRef;
using platform::TextEncoding;

namespace {

// Takes over the one reference that creation returns and releases it even when a failed ASSERT
// leaves the test early. Do not copy it: both copies would release the same reference.
struct Owned {
    CoreStringRef ref;
    ~Owned() { platform::release(ref); }
};

// Borrows the string without touching its count. The length is in UTF-16 units, so U+1F3B9 takes
// two of them.
std::u16string units(CoreStringRef s)
{
    std::u16string out(s->length(), u'\0');
    s->getCharacters(0, out.size(), out.data());
    return out;
}

} // namespace

TEST(CoreString, ReadsBytesInEachEncoding)
{
    struct Case {
        const char* name;
        std::string bytes;
        TextEncoding encoding;
        std::u16string expected;
    };
    const Case cases[] = {
        {"mac roman", "\x8E\xDB\xF0", TextEncoding::MacRoman, u"\u00E9\u20AC\uF8FF"},
        {"windows latin-1", "\x80\xE9\x9F", TextEncoding::WindowsLatin1, u"\u20AC\u00E9\u0178"},
        {"utf-8", "\xC3\xA9\xF0\x9F\x8E\xB9", TextEncoding::UTF8, u"\u00E9\U0001F3B9"},
        {"ascii utf-8", "abc", TextEncoding::UTF8, u"abc"},
        {"utf-8 range edges", "\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", TextEncoding::UTF8,
         u"\u0800\uD7FF\uFFFF\U0010FFFF"},
    };
    for (const auto& c : cases) {
        Owned s{CoreString::createWithBytes(c.bytes.data(), c.bytes.size(), c.encoding)};
        ASSERT_NE(s.ref, nullptr) << c.name;
        EXPECT_EQ(units(s.ref), c.expected) << c.name;
    }
}

TEST(CoreString, RefusesBytesTheEncodingCannotRead)
{
    struct Case {
        const char* name;
        std::string bytes;
        TextEncoding encoding;
    };
    // Over-long forms spell a value that fits in fewer bytes: C0 AF would give 2F, a slash, and E0
    // 9F BF would give U+07FF, which needs two bytes. In the broken sequence E2 asks for two
    // continuation bytes, but C3 is a lead byte and must not be swallowed as the second.
    const Case cases[] = {
        {"stray continuation", "a\x80", TextEncoding::UTF8},
        {"cut sequence", "a\xE2\x82", TextEncoding::UTF8},
        {"over-long slash", "\xC0\xAF", TextEncoding::UTF8},
        {"encoded surrogate", "\xED\xA0\x80", TextEncoding::UTF8},
        {"past U+10FFFF", "\xF4\x90\x80\x80", TextEncoding::UTF8},
        {"over-long three bytes", "\xE0\x9F\xBF", TextEncoding::UTF8},
        {"over-long four bytes", "\xF0\x8F\xBF\xBF", TextEncoding::UTF8},
        {"lead byte past F4", "\xF5\x80\x80\x80", TextEncoding::UTF8},
        {"broken sequence then a valid one", "\xE2\x82\xC3\xA9", TextEncoding::UTF8},
        {"unmapped cp1252 byte", "a\x81", TextEncoding::WindowsLatin1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CoreString::createWithBytes(c.bytes.data(), c.bytes.size(), c.encoding), nullptr) << c.name;
}

TEST(CoreString, SingleByteTextIsOnlyAvailableByCopy)
{
    Owned bytes{CoreString::createWithBytes("\x8E", 1, TextEncoding::MacRoman)};
    // Bytes are not widened in place, so there is no UTF-16 pointer, and the direct byte pointer
    // is given only for the matching encoding.
    EXPECT_EQ(bytes.ref->charactersPtr(), nullptr);
    EXPECT_STREQ(bytes.ref->cStringPtr(TextEncoding::MacRoman), "\x8E");
    EXPECT_EQ(bytes.ref->cStringPtr(TextEncoding::UTF8), nullptr);

    const char16_t text[] = u"h\u00E9";
    Owned wide{CoreString::createWithCharacters(text, 2)};
    ASSERT_NE(wide.ref->charactersPtr(), nullptr);
    EXPECT_EQ(std::u16string(wide.ref->charactersPtr(), 2), u"h\u00E9");
}

TEST(CoreString, GetCStringConvertsOrFails)
{
    const char16_t text[] = u"\u00E9\u20AC";
    Owned s{CoreString::createWithCharacters(text, 2)};
    char buffer[16];
    ASSERT_TRUE(s.ref->getCString(buffer, sizeof buffer, TextEncoding::UTF8));
    EXPECT_STREQ(buffer, "\xC3\xA9\xE2\x82\xAC");
    ASSERT_TRUE(s.ref->getCString(buffer, sizeof buffer, TextEncoding::MacRoman));
    EXPECT_STREQ(buffer, "\x8E\xDB");
    // The text takes 2 + 3 = 5 bytes in UTF-8, so it needs a buffer of 6 with the terminator.
    EXPECT_FALSE(s.ref->getCString(buffer, 5, TextEncoding::UTF8)) << "no room for the terminator";

    // A high surrogate without its partner has no UTF-8 form, so the conversion fails instead of
    // writing a substitute.
    const char16_t lone[] = {u'a', 0xD800};
    Owned broken{CoreString::createWithCharacters(lone, 2)};
    EXPECT_FALSE(broken.ref->getCString(buffer, sizeof buffer, TextEncoding::UTF8));
    const char16_t cjk[] = u"\u4E2D";
    Owned foreign{CoreString::createWithCharacters(cjk, 1)};
    EXPECT_FALSE(foreign.ref->getCString(buffer, sizeof buffer, TextEncoding::WindowsLatin1));
}

TEST(CoreString, LastReleaseFreesAcrossThreads)
{
    // Run under ASan: a lost or doubled release shows as a leak or a use after free.
    CoreStringRef s = CoreString::createWithBytes("shared", 6, TextEncoding::UTF8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // Retained before the thread starts, so each thread owns a reference from its first
        // instruction and gives it up in its last release.
        platform::retain(s);
        threads.emplace_back([s] {
            for (int k = 0; k < 1000; ++k) {
                platform::retain(s);
                platform::release(s);
            }
            platform::release(s);
        });
    }
    for (auto& t : threads)
        t.join();
    // After the joins the count is back to 1 + 4 - 4 = 1, so the string is still readable here and
    // the release below is the last.
    EXPECT_EQ(s->length(), 6u);
    platform::release(s);
}
