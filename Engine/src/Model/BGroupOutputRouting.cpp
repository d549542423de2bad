/*
 * Packs a 4-bit level code for each group channel into 8 bytes per destination channel, and
 * converts these to hexadecimal text or to a flat byte image. The set holds one routing per width
 * from 1 to 16, and its loops reach them through Get. Text puts the highest byte first, while the
 * image starts at byte 0, so the two forms aren't interchangeable.
 */
#include "Engine/Model/BGroupOutputRouting.h"

#include "gp/StringUtil.h"

namespace {

// A pair parses as hexadecimal up to its first other character: "5g" is 5, "g5" and "-5" are 0.
std::uint8_t parseHexPair(char high, char low) noexcept {
    const int h = OV::GP::StringUtil::hexDigitValue(high);
    if (h < 0)
        return 0;
    const int l = OV::GP::StringUtil::hexDigitValue(low);
    if (l < 0)
        return static_cast<std::uint8_t>(h);
    return static_cast<std::uint8_t>(h * 16 + l);
}

} // namespace

bool BGroupOutputRoutingChannel::Set(int groupChannel, int code) noexcept {
    // Out-of-range arguments are refused before anything is written.
    if (groupChannel < 0 || groupChannel >= kNumGroupChannels || code < 0 || code > 15)
        return false;
    // Two group channels share a byte, the odd one in the high half: channel 5 with code 3 sets
    // the upper four bits of bytes[2] and leaves channel 4 alone.
    std::uint8_t& b = bytes[groupChannel / 2];
    if ((groupChannel & 1) != 0)
        b = static_cast<std::uint8_t>((b & 0x0F) | (code << 4));
    else
        b = static_cast<std::uint8_t>((b & 0xF0) | code);
    return true;
}

void BGroupOutputRoutingChannel::Reset() noexcept {
    for (auto& b : bytes)
        b = 0;
}

void BGroupOutputRoutingChannel::ToASCII(std::string& out) const {
    static const char digits[] = "0123456789abcdef";
    // Appends 16 digits with channel 0 last: code 4 on channel 0 alone gives "0000000000000004".
    for (int i = 7; i >= 0; --i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
}

bool BGroupOutputRoutingChannel::FromASCII(const std::string& text, int pos) noexcept {
    // Only the length can fail, and then the bytes stay as they were; text beyond the 16 digits is
    // ignored.
    if (pos < 0 || text.size() < static_cast<std::size_t>(pos) + 16)
        return false;
    for (int i = 0; i < 8; ++i) {
        const std::size_t at = static_cast<std::size_t>(pos + 2 * i);
        // The mirrored index undoes the order of ToASCII: the first pair goes to bytes[7].
        bytes[7 - i] = parseHexPair(text[at], text[at + 1]);
    }
    return true;
}

// Set accepts codes up to 15, but 0 and 7 to 15 all give silence here.
float BGroupRoutingCode::Gain(int code) noexcept {
    switch (code) {
    case 1: return 0.015625f;
    case 2: return 0.0625f;
    case 3: return 0.25f;
    case 4: return 1.0f;
    case 5: return 2.0f;
    case 6: return 4.0f;
    default: return 0.0f;
    }
}

void BGroupOutputRoutingBase::ToASCII(std::string& out) const {
    const int n = GetNumDestChannels();
    // The channel version appends, so old content has to be cleared first.
    out.clear();
    out.reserve(static_cast<std::size_t>(16 * n + 1));
    for (int j = 0; j < n; ++j)
        GetChannel(j)->ToASCII(out);
}

int BGroupOutputRoutingBase::FromASCII(const std::string& text) {
    const int n = GetNumDestChannels();
    int read = 0;
    // Stops at the first channel the text is too short for. With 40 characters and 4 channels, 2
    // are read and the other two keep their former codes.
    while (read < n && GetChannel(read)->FromASCII(text, 16 * read))
        ++read;
    return read;
}

BGroupOutputRoutingBase* BGroupOutputRoutingSet::Get(int width) noexcept {
    switch (width) {
    case 1: return &r1;
    case 2: return &r2;
    case 3: return &r3;
    case 4: return &r4;
    case 5: return &r5;
    case 6: return &r6;
    case 7: return &r7;
    case 8: return &r8;
    case 9: return &r9;
    case 10: return &r10;
    case 11: return &r11;
    case 12: return &r12;
    case 13: return &r13;
    case 14: return &r14;
    case 15: return &r15;
    case 16: return &r16;
    default: return nullptr;
    }
}

void BGroupOutputRoutingSet::ResetAll() noexcept {
    // The result of Get is used without a null test here and in the image loops, so kMaxWidth must
    // not exceed the widths Get knows.
    for (int n = 1; n <= kMaxWidth; ++n)
        Get(n)->Reset();
    routingGiven = false;
}

void BGroupOutputRoutingSet::ToBytes(std::uint8_t (&image)[kImageSize]) const noexcept {
    // The order is width, destination, byte. Width 3 starts at offset (1 + 2) * 8 = 24, and all 16
    // widths take 1088 bytes.
    int at = 0;
    for (int n = 1; n <= kMaxWidth; ++n)
        for (int j = 0; j < n; ++j)
            for (std::uint8_t b : Get(n)->GetChannel(j)->bytes)
                image[at++] = b;
}

void BGroupOutputRoutingSet::FromBytes(const std::uint8_t (&image)[kImageSize]) noexcept {
    // Must walk in the same order as ToBytes. routingGiven isn't part of the image and stays
    // unchanged.
    int at = 0;
    for (int n = 1; n <= kMaxWidth; ++n)
        for (int j = 0; j < n; ++j)
            for (std::uint8_t& b : Get(n)->GetChannel(j)->bytes)
                b = image[at++];
}
