/*
 * Checks the Base64 wrappers and the codec beneath them: known vectors, round trips, the choice of
 * error for malformed text, and the forced codec flags. The helpers carry bytes in std::string, so
 * zero bytes and lengths survive the trip and results can be compared directly.
 */
#include "gp/Base64.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace OV::GP;

namespace {

std::string encode(const std::string& bytes)
{
    return binaryToBase64(
        ov::array_ref<unsigned char const>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

std::string decode(const std::string& text)
{
    const std::vector<unsigned char> bytes = base64ToBinary(CharSequence<char>(text));
    return std::string(bytes.begin(), bytes.end());
}

// "no error" matches neither expected message, so text that is wrongly accepted fails the
// comparison too.
std::string decodeError(const std::string& text)
{
    try {
        decode(text);
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "no error";
}

constexpr const char* kPadding = "error: missing padding in base64 input string";
constexpr const char* kDecode = "error: base64 decode error";

} // namespace

TEST(Base64Test, EncodesAndDecodesRfc4648Vectors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, text] : cases) {
        EXPECT_EQ(encode(plain), text);
        EXPECT_EQ(decode(text), plain);
    }
}

TEST(Base64Test, RoundTripsEveryByteValueAndLength)
{
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // Covers each length from 0 to 70, and with it each remainder modulo 3 many times, then goes
    // on in steps of 37 up to 255.
    for (std::size_t n = 0; n <= all.size(); n += (n < 70 ? 1 : 37)) {
        // Takes the tail of the table, so even the shortest parts hold bytes above 0x7F, where a
        // signed char would go wrong.
        const std::string part = all.substr(all.size() - n);
        const std::string text = encode(part);
        // Each started group of three bytes becomes four characters: 4 bytes give 4 * (6 / 3) = 8.
        EXPECT_EQ(text.size(), 4 * ((n + 2) / 3)) << n;
        EXPECT_EQ(decode(text), part) << n;
    }
    // The alphabet's last two characters.
    EXPECT_EQ(encode("\xfb\xff\xbf"), "+/+/");
}

TEST(Base64Test, RejectsMalformedText)
{
    // The length decides the message. Text whose length is not a multiple of 4 is reported as
    // missing padding, whatever it contains: "Zm9v\n" has 5 characters. Text of a fitting length
    // fails in the decoder instead, as "Zm9\nZm8=" does with 8.
    const std::pair<const char*, const char*> cases[] = {
        {"Zg", kPadding},           // valid group without its padding
        {"Zm9vY", kPadding},        //
        {"Zm9v\n", kPadding},       // line break after a group
        {"Zm9v Zm8=", kPadding},    // blank between groups
        {"Zm9\nZm8=", kDecode},     // line break with a length that fits
        {"Zm 9", kDecode},          //
        {"Zg=a", kDecode},          // data after "="
        {"====", kDecode},          //
        {"Z===", kDecode},          //
        {"=Zm9", kDecode},          //
        {"Zg==Zm9v", kDecode},      // data after complete padding
        {"Zm8=Zm8=", kDecode},      //
        {"-_AA", kDecode},          // URL-safe alphabet
        {"Zm9\xC3", kDecode},       // byte outside the alphabet
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(decodeError(text), message) << text;
}

TEST(Base64Test, ForcedCodecsAgreeOrReportUnavailable)
{
    const std::string text = "Zm9vYmFyYmF6cXV4";
    // The 16 characters decode to 12 bytes. The codec reports the length through n, and the test
    // builds its string from that, not from a terminator.
    char out[16];
    std::size_t n = 0;
    EXPECT_EQ(base64_decode(text.data(), text.size(), out, &n, BASE64_FORCE_PLAIN), 1);
    EXPECT_EQ(std::string(out, n), "foobarbazqux");
    // A codec that the build does not contain answers -1, which is distinct from the 1 of a
    // successful decode.
    EXPECT_EQ(base64_decode(text.data(), text.size(), out, &n, BASE64_FORCE_NEON64), -1);
    EXPECT_EQ(base64_decode(text.data(), text.size(), out, &n, BASE64_FORCE_NEON32), -1);
    EXPECT_EQ(base64_decode(text.data(), text.size(), out, &n, 0), 1);

    char enc[32];
    base64_encode("foobarbazqux", 12, enc, &n, BASE64_FORCE_PLAIN);
    EXPECT_EQ(std::string(enc, n), text);
    // Encoding is checked through its length alone. n still holds 16 from the plain run, so the 0
    // proves that the call wrote it.
    base64_encode("foobarbazqux", 12, enc, &n, BASE64_FORCE_NEON32);
    EXPECT_EQ(n, 0u);
}
