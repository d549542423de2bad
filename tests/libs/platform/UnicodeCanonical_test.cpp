/*
 * Converts UTF-8 to composed or decomposed UTF-16 and checks status, byte count and buffer. Room
 * and written count are both in bytes, while the buffer holds 16-bit units. Poisoned start values
 * show whether a call really set the count and left the buffer alone.
 */
#include "platform/UnicodeCanonical.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::CanonicalForm;

TEST(UnicodeCanonical, ComposesAndDecomposes)
{
    const struct {
        const char* name;
        CanonicalForm form;
        std::string utf8;
        std::u16string expected;
    } rows[] = {
        {"decomposed to composed", CanonicalForm::Composed, "e\xCC\x81t\xC3\xA9", u"\u00E9t\u00E9"},
        {"composed to decomposed", CanonicalForm::Decomposed, "\xC3\xA9", u"e\u0301"},
        {"outside the BMP", CanonicalForm::Composed, "\xF0\x9F\x8E\xB9", u"\U0001F3B9"},
        {"empty", CanonicalForm::Decomposed, "", u""},
    };
    for (const auto& row : rows) {
        char16_t out[16] = {};
        // 99 is a marker: the empty row passes only if the call sets the count to 0 itself.
        std::size_t written = 99;
        EXPECT_EQ(platform::convertToCanonicalUTF16(row.form, row.utf8.data(), row.utf8.size(), out, sizeof out,
                      written),
            platform::kCanonicalOK)
            << row.name;
        // The count is halved to get units. A decomposed \xC3\xA9 is e plus U+0301, so 4 bytes
        // give 2 units.
        EXPECT_EQ(std::u16string(out, written / sizeof(char16_t)), row.expected) << row.name;
    }
}

TEST(UnicodeCanonical, FailuresWriteNothing)
{
    const struct {
        const char* name;
        std::string utf8;
        // In bytes. The last row needs four units, 8 bytes, and gets room for 2.
        std::size_t room;
        int status;
    } rows[] = {
        {"truncated sequence", "ab\xC3", 32, platform::kCanonicalIllFormedInput},
        {"stray continuation byte", "\x81", 32, platform::kCanonicalIllFormedInput},
        {"result larger than the buffer", "\xC3\xA9\xC3\xA9", 2, platform::kCanonicalOutputTooSmall},
    };
    for (const auto& row : rows) {
        // The marker in the first unit would be overwritten if well-formed text ahead of the
        // damage, such as "ab", were stored.
        char16_t out[16] = {u'x', u'x'};
        std::size_t written = 99;
        EXPECT_EQ(platform::convertToCanonicalUTF16(CanonicalForm::Decomposed, row.utf8.data(), row.utf8.size(),
                      out, row.room, written),
            row.status)
            << row.name;
        EXPECT_EQ(written, 0u) << row.name;
        EXPECT_EQ(out[0], u'x') << row.name;
    }
}

} // namespace
