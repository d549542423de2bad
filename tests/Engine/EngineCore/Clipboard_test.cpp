// The engine clipboard over the process-local clipboard: the group list, zone and zone-envelope
// layouts, and the refusal of group lists whose count or lengths do not fit their size.

#include "Engine/EngineCore/Clipboard.h"

#include "Engine/Samples/BSample.h"
#include "uia/ClipBoard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores arbitrary bytes under one of the engine's format names without going through Clipboard,
// which makes damaged items possible. A failed ASSERT leaves just this helper, and the calling
// test goes on.
void putRaw(const char* name, const Bytes& bytes)
{
    EngineClipBoardFormat format(name);
    format.setRawData(bytes.data(), bytes.size());
    ASSERT_TRUE(OV::UIA::ClipBoard::setFormat(format));
}

// An absent format gives an empty vector. The bytes are copied out because the buffer is reached
// through the local format object.
Bytes getRaw(const char* name)
{
    EngineClipBoardFormat format(name);
    if (!OV::UIA::ClipBoard::getFormat(format))
        return {};
    const auto* p = static_cast<const std::uint8_t*>(format.getFile().GetInternalBuffer());
    return Bytes(p, p + format.getFile().GetLenBytes());
}

// Writes the lowest byte first. The value is shifted as unsigned, so negative numbers work too: -8
// becomes F8 FF FF FF.
void le32(Bytes& out, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(std::uint32_t(v) >> (8 * i)));
}

// A group list with the given count word and entries of the given lengths (image bytes i + 1).
Bytes groupList(std::int32_t count, const std::vector<std::int32_t>& lengths, std::size_t cut = 0)
{
    Bytes out;
    le32(out, count);
    // The header is 16 bytes long: the count word followed by 12 zero bytes.
    out.resize(16, 0);
    for (std::int32_t length : lengths) {
        le32(out, length);
        // A negative length writes its length word but no image bytes.
        for (std::int32_t i = 0; i < std::max(length, 0); ++i)
            out.push_back(std::uint8_t(i + 1));
        // Three filler bytes close an entry, so an image of L bytes takes 4 + L + 3 bytes in the
        // list.
        out.insert(out.end(), 3, 0xEE);
    }
    // The cut is taken from the end and must not exceed the size, since the subtraction is
    // unsigned. One entry of length 4 with a cut of 1 gives 16 + 11 - 1 = 26 bytes.
    out.resize(out.size() - cut);
    return out;
}

std::vector<std::int32_t> lengths(Clipboard& clipboard)
{
    std::vector<std::int32_t> out;
    for (const GroupMemChunk& chunk : clipboard.Groups())
        out.push_back(chunk.length());
    return out;
}

TEST(EngineClipboard, CopyGroupsWritesCountedEntriesAndPastesThemBack)
{
    Clipboard copy;
    const Bytes ten(10, 0xA1), twenty(20, 0xB2);
    copy.Groups().Append(GroupMemChunk::fromImage(ten.data(), 10));
    copy.Groups().Append(GroupMemChunk::fromImage(twenty.data(), 20));
    ASSERT_TRUE(copy.CopyGroups());
    EXPECT_TRUE(copy.Groups().IsEmpty()) << "a copy clears the object";

    const Bytes item = getRaw(EngineClipBoardFormat::kGroups);
    // 16 header bytes, then 4 + 10 + 3 = 17 for the first entry and 4 + 20 + 3 = 27 for the
    // second, make 60.
    ASSERT_EQ(item.size(), 60u);
    EXPECT_EQ(item[0], 2);
    EXPECT_EQ(Bytes(item.begin() + 4, item.begin() + 16), Bytes(12, 0));
    EXPECT_EQ(item[16], 10);
    EXPECT_EQ(item[33], 20) << "the second length word follows the first entry's L + 7 bytes";

    Clipboard paste;
    ASSERT_TRUE(paste.PasteGroups());
    ASSERT_EQ(lengths(paste), (std::vector<std::int32_t>{10, 20}));
    const GroupMemChunk& second = *++paste.Groups().begin();
    EXPECT_EQ(Bytes(second.image(), second.image() + 20), twenty);
    EXPECT_FALSE(Clipboard().CopyGroups()) << "nothing to copy";
}

TEST(EngineClipboard, PasteGroupsRefusesListsThatDoNotFitTheirSize)
{
    struct Row {
        const char* name;
        Bytes item;
        bool result;
        std::vector<std::int32_t> groups;
    };
    // A count of zero or below is a valid empty list, while a count the data cannot fill is an
    // error. In the last row byte 26 is the low byte of the second length, because the first entry
    // takes bytes 16 to 25; the length turns from 3 into 127 with just 6 bytes left behind it.
    const Row rows[] = {
        {"count zero", groupList(0, {}), true, {}},
        {"negative count", groupList(-3, {}), true, {}},
        {"two entries, one empty", groupList(2, {0, 5}), true, {0, 5}},
        {"shorter than the header", Bytes{1, 0, 0, 0, 0, 0}, false, {}},
        {"count beyond the entries", groupList(3, {4, 4}), false, {}},
        {"count that cannot fit at all", groupList(0x7FFFFFFF, {4}), false, {}},
        {"length past the end", groupList(1, {4}, 1), false, {}},
        {"negative length", groupList(1, {-8}), false, {}},
        {"second entry damaged", [] { Bytes b = groupList(2, {3, 3}); b[16 + 10] = 0x7F; return b; }(), false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        putRaw(EngineClipBoardFormat::kGroups, row.item);
        Clipboard clipboard;
        EXPECT_EQ(clipboard.PasteGroups(), row.result);
        // A refused list leaves no groups at all, not even the intact entries read before the bad
        // one.
        EXPECT_EQ(lengths(clipboard), row.groups);
    }
}

TEST(EngineClipboard, ZonesAndZoneEnvelopes)
{
    Bytes zones(1000);
    // Neighbouring bytes differ by 7, so a block shifted by a few bytes would not compare equal.
    for (std::size_t i = 0; i < zones.size(); ++i)
        zones[i] = std::uint8_t(i * 7 + 1);
    Clipboard copy;
    ASSERT_TRUE(copy.SetZones(zones.data(), unsigned(zones.size())));
    ASSERT_TRUE(copy.CopyZones());
    EXPECT_EQ(copy.Zones().GetBlock(), nullptr);
    Clipboard paste;
    ASSERT_TRUE(paste.PasteZones());
    // The pasted block is 32 bytes larger than the 1000 copied, and the extra bytes at its end are
    // zero.
    ASSERT_EQ(paste.Zones().GetBlockSize(), 1032u);
    const auto* block = static_cast<const std::uint8_t*>(paste.Zones().GetBlock());
    EXPECT_EQ(Bytes(block, block + 1000), zones);
    EXPECT_EQ(Bytes(block + 1000, block + 1032), Bytes(32, 0));
    EXPECT_FALSE(Clipboard().CopyZones());

    struct Row {
        std::size_t bytes;
        std::size_t segments;
    };
    // A segment takes 12 bytes and a remainder is ignored: 25 bytes give 2 segments, 11 give none
    // and 12 give 1.
    for (const Row row : {Row{25, 2}, Row{11, 0}, Row{12, 1}}) {
        SCOPED_TRACE(row.bytes);
        Bytes item(row.bytes, 0);
        for (std::size_t i = 0; i + 12 <= item.size(); i += 12)
            item[i] = std::uint8_t(i / 12 + 5);
        putRaw(EngineClipBoardFormat::kZoneEnvelopes, item);
        // The vector starts with three segments to show that a paste replaces its contents. With
        // 11 bytes it ends up empty, and the call still reports success.
        std::vector<BZoneLevelEnvSegment> segments(3);
        EXPECT_TRUE(Clipboard().PasteZEnv(segments));
        ASSERT_EQ(segments.size(), row.segments);
        for (std::size_t i = 0; i < segments.size(); ++i)
            EXPECT_EQ(segments[i].position, std::int32_t(i + 5));
    }

    // These fractions are exact in binary, so the values can be compared with == after the round
    // trip.
    const std::vector<BZoneLevelEnvSegment> envelope = {{0, 0.5f, 0.0f}, {480, 1.0f, -0.25f}};
    ASSERT_TRUE(Clipboard().CopyZEnv(envelope));
    std::vector<BZoneLevelEnvSegment> back;
    ASSERT_TRUE(Clipboard().PasteZEnv(back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].position, 480);
    EXPECT_EQ(back[1].curve, -0.25f);
    EXPECT_FALSE(Clipboard().CopyZEnv({}));
}

TEST(EngineClipboard, EachCopyReplacesTheWholeClipboard)
{
    OV::UIA::TextClipBoardFormat text;
    text.setValue("before");
    ASSERT_TRUE(OV::UIA::ClipBoard::setFormat(text));
    Clipboard copy;
    const Bytes zones(8, 3);
    copy.SetZones(zones.data(), 8);
    // Copying zones must also remove the text another format had put there, not just add to it.
    ASSERT_TRUE(copy.CopyZones());
    OV::UIA::TextClipBoardFormat after;
    EXPECT_FALSE(OV::UIA::ClipBoard::getFormat(after));

    std::vector<BZoneLevelEnvSegment> segments;
    EXPECT_FALSE(Clipboard().PasteZEnv(segments)) << "type absent";
    EXPECT_FALSE(Clipboard().PasteGroups());
    BSample sample{BFileName{}};
    EXPECT_FALSE(Clipboard().PasteSample(sample));
    // The item starts like a WAV file but is just 7 bytes long, too short for a RIFF header.
    putRaw(EngineClipBoardFormat::kSample, Bytes{'R', 'I', 'F', 'F', 1, 2, 3});
    EXPECT_FALSE(Clipboard().PasteSample(sample)) << "no WAV file";
}

} // namespace
