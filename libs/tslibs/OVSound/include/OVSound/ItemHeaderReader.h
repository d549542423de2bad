#pragma once
// OV::SOUND::ItemHeaderReader: recognises the 40-byte item header that opens every item record
// of the preset item container format, so that callers can tell a container stream from the
// older patch formats before they choose a reader. Static and stateless; any thread, one thread
// at a time per stream.

#include <cstdint>

namespace OV::GP {
class Stream;
}

namespace OV::SOUND {

class ItemHeaderReader {
public:
    // Bytes of an item header: item size (8), a word, the magic, two words, the uuid (16).
    static constexpr int kHeaderSize = 40;
    static constexpr int kMagicOffset = 12;
    // "ovsh" packed first character high; stored little-endian, so the stream reads "hsvo".
    static constexpr std::uint32_t kMagic = 0x6F767368;

    ItemHeaderReader() = delete;

    // True when the stream stands at a complete item header carrying the magic. The stream's
    // position, and the state of its storage, are as before the call.
    static bool isValidItemHeader(OV::GP::Stream& stream);
};

} // namespace OV::SOUND
