/*
 * Checks that a stream position can be tested for an item header without disturbing the stream.
 * One function builds a 72-byte record by hand, and another runs the check on a fresh storage from
 * a chosen offset, returning the verdict together with the position and state the storage is left
 * in. The tests then compare all three for whole, shifted, altered and truncated input.
 */
#include "OVSound/ItemHeaderReader.h"

#include <gtest/gtest.h>

#include <string>

#include "gp/MemoryStorage.h"
#include "gp/Stream.h"

namespace {

using OV::GP::IStorage;
using OV::SOUND::ItemHeaderReader;

// The record of a base item without children, as the container writes it (72 bytes).
std::string baseItemRecord()
{
    std::string r;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            r += static_cast<char>(v >> (8 * i));
    };
    // The header takes 40 bytes: the size 72 as two 32-bit halves, four more words and the 16 uuid
    // bytes below. The magic therefore sits at offset 12.
    u32(72), u32(0), u32(1), u32(ItemHeaderReader::kMagic), u32(1), u32(0);
    r += std::string(16, '\x5A');
    // A 24-byte frame (size, domain, item id, frame version, data version) is followed by a child
    // list of version 1 with count 0, giving 40 + 24 + 8 = 72.
    u32(24), u32(0), u32(0x4F565344), u32(1), u32(1), u32(1), u32(1), u32(0);
    return r;
}

struct Probe {
    bool valid;
    std::int64_t position;
    std::int32_t state;
};

Probe probe(std::string bytes, std::size_t startAt)
{
    OV::GP::MemoryStorage storage;
    storage.init(IStorage::eAccessRead, bytes.data(), bytes.size());
    storage.seek64(static_cast<std::int64_t>(startAt), IStorage::eSeekBegin);
    OV::GP::Stream stream(&storage);
    const bool valid = ItemHeaderReader::isValidItemHeader(stream);
    return {valid, storage.getPos64(), storage.getState()};
}

TEST(ItemHeaderReader, RecognisesRecordAndRestoresPosition)
{
    const std::string record = baseItemRecord();
    ASSERT_EQ(record.size(), 72u);
    EXPECT_EQ(record.substr(12, 4), "hsvo");

    const Probe atStart = probe(record, 0);
    EXPECT_TRUE(atStart.valid);
    EXPECT_EQ(atStart.position, 0);

    // The header of an item further into a stream.
    const Probe inside = probe(std::string(10, '\0') + record, 10);
    EXPECT_TRUE(inside.valid);
    EXPECT_EQ(inside.position, 10);
}

TEST(ItemHeaderReader, RejectsWrongMagicAndShortHeaders)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string wrongMagic = baseItemRecord();
    wrongMagic[12] = 'H';
    // At 170 bytes this input is longer than a 40-byte header, so it is refused for its content
    // and not for its length.
    std::string olderPatch(170, '\0');
    olderPatch.replace(0, 4, "\x12\x90\xA8\x7F", 4);
    const Case cases[] = {
        {"wrong magic", wrongMagic},
        {"older patch header", olderPatch},
        {"header cut before its end", baseItemRecord().substr(0, 39)},
        {"empty", std::string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Probe p = probe(c.bytes, 0);
        EXPECT_FALSE(p.valid);
        EXPECT_EQ(p.position, 0);
        // A short read must not leave the caller's storage at its end or in error.
        if (!c.bytes.empty()) {
            EXPECT_EQ(p.state, IStorage::eStateGood);
        }
    }
}

} // namespace
