// The sound-info trailer of bare patch files: read past by its length, refused when damaged.

#include "Database/TagT2Patch.h"

#include "Core/BFile.h"
#include "Core/BPatchHeaderV42.h"
#include "SoundConverter/SoundInfo.h"
#include "gp/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The stated length and the real number of record bytes are set apart so that a case can make them
// disagree: Trailer(5, 4) states 5 bytes and carries 4, a cut record, while Trailer(5, 9) leaves 4
// bytes behind the record.
Bytes Trailer(std::uint32_t statedLength, std::size_t recordBytes)
{
    BPatchMetaInfoHeader meta;
    meta.Init(statedLength);
    Bytes bytes(meta.bytes, meta.bytes + BPatchMetaInfoHeader::kSize);
    bytes.resize(bytes.size() + recordBytes, 0x5A);
    return bytes;
}

} // namespace

TEST(TagT2Patch, TheTrailerIsReadPastByItsLength)
{
    const Bytes body(40, 0x11);
    struct Case {
        const char* label;
        Bytes trailer;
        int result;
        std::int64_t endsAt; // -1: not looked at
    };
    Bytes swapped = Trailer(5, 5);
    // The 12 header bytes are fields of 4, 2, 2 and 4 bytes, and the order is turned within each
    // field, not across the header. The record needs no turning, since its bytes are all 0x5A.
    std::reverse(swapped.begin(), swapped.begin() + 4);
    std::reverse(swapped.begin() + 4, swapped.begin() + 6);
    std::reverse(swapped.begin() + 6, swapped.begin() + 8);
    std::reverse(swapped.begin() + 8, swapped.begin() + 12);
    Bytes headerCut = Trailer(5, 5);
    // 7 of the 12 header bytes stay, so reading the header itself already runs short.
    headerCut.resize(7);
    Bytes badMagic = Trailer(5, 5);
    badMagic[0] ^= 1;
    const Case cases[] = {
        {"record of 5 bytes", Trailer(5, 5), TagT2Patch::eRead, 40 + 12 + 5},
        {"empty record", Trailer(0, 0), TagT2Patch::eRead, 40 + 12},
        {"more bytes behind the record", Trailer(5, 9), TagT2Patch::eRead, 40 + 12 + 5},
        {"other byte order", swapped, TagT2Patch::eRead, 40 + 12 + 5},
        {"no trailer", {}, TagT2Patch::eNoSoundInfo, -1},
        {"header cut", headerCut, TagT2Patch::eNoSoundInfo, -1},
        {"record cut", Trailer(5, 4), TagT2Patch::eNoSoundInfo, -1},
        {"length far beyond the file", Trailer(0x000FFFFF, 3), TagT2Patch::eNoSoundInfo, -1},
        {"length at the limit", Trailer(BPatchMetaInfoHeader::kMaxPayloadLength, 3), TagT2Patch::eNoSoundInfo, -1},
        {"wrong magic", badMagic, TagT2Patch::eNoSoundInfo, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes file = body;
        file.insert(file.end(), c.trailer.begin(), c.trailer.end());
        BFileMem mem;
        ASSERT_EQ(mem.OpenMem(file.data(), static_cast<int>(file.size()), false), 0);
        // The trailer is read from the current position, here behind the 40 body bytes. Tell
        // counts from the start of the file: 40 + 12 + 5 = 57, also with 9 bytes there, since the
        // stated length decides.
        mem.Seek(static_cast<std::int64_t>(body.size()), false);
        OV::SND::SoundInfo info;
        info.m_strName = "kept";
        EXPECT_EQ(TagT2Patch::readSoundInfoChunk(mem, info), c.result);
        EXPECT_EQ(info.m_strName, "kept") << "the record has no stored form to decode";
        if (c.endsAt >= 0) {
            EXPECT_EQ(mem.Tell(), c.endsAt);
        }
    }
}

TEST(TagT2Patch, NoTrailerIsWritten)
{
    BFileMem mem;
    ASSERT_EQ(mem.OpenMem(nullptr, 0, true), 0);
    OV::SND::SoundInfo info;
    info.m_strName = "Named";
    EXPECT_FALSE(TagT2Patch::writeSoundInfoChunk(mem, info));
    // The file was opened empty, so a header written before the refusal would show as a length
    // above 0.
    EXPECT_EQ(mem.GetLenBytes(), 0);
}
