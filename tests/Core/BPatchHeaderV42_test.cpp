#include "Core/BPatchHeaderV42.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "Core/BFile.h"
#include "Core/BFileCompressed.h"
#include "Core/BFileName.h"
#include "FileNameText.h"
#include "TestSupport.h"

namespace {

using tessora::test::pathOf;
using tessora::test::TempDir;

bool allZero(const BPatchHeaderV42& h, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        if (h.bytes[i] != 0)
            return false;
    return true;
}

struct InitCase {
    void (BPatchHeaderV42::*init)();
    std::uint16_t fileType;
};

TEST(BPatchHeaderV42, InitialisersFillTheFixedFieldsAndZeroTheRest)
{
    const InitCase cases[] = {
        {&BPatchHeaderV42::InitializeToNew_OTM, 0},        {&BPatchHeaderV42::InitializeToNew_OTI, 1},
        {&BPatchHeaderV42::InitializeToNew_OTB, 2},        {&BPatchHeaderV42::InitializeToNew_OTP, 3},
        {&BPatchHeaderV42::InitializeToNew_OTG, 4},        {&BPatchHeaderV42::InitializeToNew_OTZ, 5},
        {&BPatchHeaderV42::InitializeToNew_OutputConf, 6}, {&BPatchHeaderV42::InitializeToNew_OQSN, 7},
    };
    for (const InitCase& c : cases) {
        BPatchHeaderV42 h;
        std::memset(h.bytes, 0xA5, sizeof h.bytes); // what a reused header held before
        const auto before = static_cast<std::uint32_t>(std::time(nullptr));
        (h.*c.init)();
        SCOPED_TRACE(c.fileType);
        EXPECT_EQ(h.GetTypeMagic(), 0x7FA89012u);
        EXPECT_EQ(h.GetBodyLength(), 0u);
        EXPECT_EQ(h.GetVersion(), 272);
        EXPECT_EQ(h.GetSecondMagic(), 0xEA37631Au);
        EXPECT_EQ(h.GetFileType(), c.fileType);
        EXPECT_EQ(h.GetWriterVersion(), 0x060402FFu);
        EXPECT_EQ(h.GetSignature(), 0x54657336u); // "Tes6"
        EXPECT_GE(h.GetCreationTime(), before);
        EXPECT_TRUE(allZero(h, 28, 158));
        EXPECT_EQ(h.GetLibraryFlags(), 0x20u);
        EXPECT_EQ(h.GetRevision(), 93u);
        EXPECT_TRUE(allZero(h, 182, 222));
        EXPECT_TRUE(h.IsMagicAndVersionValid());
    }
}

TEST(BPatchHeaderV42, VersionNumbers)
{
    EXPECT_EQ(BPatchHeaderV42::createAppVersionNumber(6, 4, 2, 255), 0x060402FFu);
    EXPECT_EQ(BPatchHeaderV42::createAppVersionNumber(6, 4, 0, 0), 0x06040000u);
    EXPECT_EQ(BPatchHeaderV42::GetCurAppVersion(), 0x060402FFu);
    BPatchHeaderV42::SetDrumSamplerMode(true);
    EXPECT_EQ(BPatchHeaderV42::GetCurAppVersion(), 0x06040000u);
    BPatchHeaderV42::SetDrumSamplerMode(false);
    EXPECT_EQ(BPatchHeaderV42::GetCurAppVersion(), 0x060402FFu);
}

TEST(BPatchHeaderV42, DigestCoversEveryByteOutsideTheHashField)
{
    BPatchHeaderV42 h;
    h.InitializeToNew_OTI();
    h.SetBodyLength(1234);
    h.CalcHashSum();
    ASSERT_TRUE(h.CheckHashSum());
    for (std::size_t i = 0; i < BPatchHeaderV42::kSize; ++i) {
        if (i >= BPatchHeaderV42::kOffHash && i < BPatchHeaderV42::kOffHash + BPatchHeaderV42::kHashSize)
            continue;
        BPatchHeaderV42 changed = h;
        changed.bytes[i] ^= 0x01;
        EXPECT_FALSE(changed.CheckHashSum()) << "byte " << i;
        changed.CalcHashSum();
        EXPECT_TRUE(changed.CheckHashSum()) << "byte " << i;
    }
    // The digest does not depend on what the hash field held.
    BPatchHeaderV42 other = h;
    std::memset(other.bytes + BPatchHeaderV42::kOffHash, 0x5A, BPatchHeaderV42::kHashSize);
    unsigned char a[16], b[16];
    h.doCalcHash(a);
    other.doCalcHash(b);
    EXPECT_EQ(std::memcmp(a, b, 16), 0);
    EXPECT_EQ(std::memcmp(a, h.bytes + BPatchHeaderV42::kOffHash, 16), 0);
}

TEST(BPatchHeaderV42, OtherByteOrderIsDetectedAndSwappedBack)
{
    BPatchHeaderV42 h;
    h.InitializeToNew_OTG();
    h.SetBodyLength(0x01020304);
    h.SetZoneCount(0x0506);
    h.SetBodyChecksum(0xCAFEBABE);
    h.SetUncompressedLength(77);
    h.SetAuthor("abcdefgh");
    h.CalcHashSum();
    EXPECT_FALSE(h.IsByteSwapped());

    BPatchHeaderV42 swapped = h;
    swapped.SwapByteOrder();
    EXPECT_TRUE(swapped.IsByteSwapped());
    EXPECT_FALSE(swapped.IsMagicAndVersionValid());
    // Strings and the hash keep their bytes.
    EXPECT_EQ(std::memcmp(swapped.bytes + 58, h.bytes + 58, 154 - 58), 0);
    EXPECT_EQ(std::memcmp(swapped.bytes + 162, h.bytes + 162, 16), 0);
    EXPECT_EQ(std::memcmp(swapped.bytes + 190, h.bytes + 190, 32), 0);
    EXPECT_EQ(swapped.bytes[4], 0x01); // numeric fields are reversed
    EXPECT_EQ(swapped.bytes[182], 0xCA);
    swapped.SwapByteOrder();
    EXPECT_EQ(std::memcmp(swapped.bytes, h.bytes, BPatchHeaderV42::kSize), 0);
    EXPECT_TRUE(swapped.IsMagicAndVersionValid());
    EXPECT_TRUE(swapped.CheckHashSum());

    // A record that is no patch header is not taken for a swapped one.
    BPatchHeaderV42 junk;
    EXPECT_FALSE(junk.IsByteSwapped());
    EXPECT_FALSE(junk.IsMagicAndVersionValid());
}

TEST(BPatchHeaderV42, MagicsAndVersionDecideValidity)
{
    struct Case {
        std::uint32_t magic;
        std::uint16_t version;
        std::uint32_t second;
        bool valid;
    } const cases[] = {
        {0x7FA89012, 272, 0xEA37631A, true},  {0xAB85EF01, 272, 0xEA37631A, true},
        {0x10874353, 272, 0xEA37631A, true},  {0x7FA89012, 271, 0xEA37631A, false},
        {0x7FA89012, 273, 0xEA37631A, false}, {0x7FA89012, 272, 0xEA37631B, false},
        {0x12345678, 272, 0xEA37631A, false},
    };
    for (const Case& c : cases) {
        BPatchHeaderV42 h;
        h.InitializeToNew_OTI();
        std::memcpy(h.bytes, &c.magic, 4);
        std::memcpy(h.bytes + 8, &c.version, 2);
        std::memcpy(h.bytes + 10, &c.second, 4);
        EXPECT_EQ(h.IsMagicAndVersionValid(), c.valid) << std::hex << c.magic << " " << std::dec << c.version;
    }
}

TEST(BPatchHeaderV42, LibraryIdsFollowTheFlags)
{
    struct Case {
        std::uint32_t flags;
        std::uint32_t first;
        std::uint32_t second;
    } const cases[] = {{0, 0x1234, 0}, {0x20, 1234, 0}, {0x10, 0, 1234}, {0x30, 0, 1234}};
    for (const Case& c : cases) {
        std::uint32_t first = 99, second = 99;
        BPatchHeaderV42::LibraryIds(1234, c.flags, first, second);
        EXPECT_EQ(first, c.first) << c.flags;
        EXPECT_EQ(second, c.second) << c.flags;
    }
}

TEST(BPatchHeaderV42, TextFieldsAreCutAndPadded)
{
    BPatchHeaderV42 h;
    h.InitializeToNew_OTI();
    h.SetAuthor("ten chars!");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.bytes + 58), 8), "ten char");
    EXPECT_EQ(h.bytes[66], 0); // no terminator spills into the categories
    h.SetAuthor("ab");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.bytes + 58), 8), std::string("ab\0\0\0\0\0\0", 8));
    const std::string longAddress(100, 'w');
    h.SetWebAddress(longAddress.c_str());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.bytes + 69), 85), std::string(85, 'w'));
    EXPECT_EQ(h.bytes[154], 0);
}

TEST(BPatchMetaInfoHeader, ReadsInEitherByteOrderAndBoundsThePayload)
{
    TempDir dir;
    struct Case {
        std::uint32_t length;
        bool bigEndian;
        bool valid;
    } const cases[] = {{0xFFFFF, false, true}, {0x100000, false, false}, {42, true, true}, {0x100000, true, false}};
    for (const Case& c : cases) {
        BPatchMetaInfoHeader record;
        record.Init(c.length);
        record.bytes[4] = 0x77; // the format and length words are not checked
        record.bytes[6] = 0x99;
        if (c.bigEndian) {
            std::reverse(record.bytes, record.bytes + 4);
            std::reverse(record.bytes + 4, record.bytes + 6);
            std::reverse(record.bytes + 6, record.bytes + 8);
            std::reverse(record.bytes + 8, record.bytes + 12);
        }
        const auto path = dir.write("meta.bin", std::string(reinterpret_cast<const char*>(record.bytes), 12));
        BFile file;
        ASSERT_EQ(file.Open(pathOf(path), false, false, 0), BFile::kOk);
        BPatchMetaInfoHeader read;
        EXPECT_EQ(read.Read(file), c.valid) << c.length << " " << c.bigEndian;
        EXPECT_EQ(read.GetMagic(), BPatchMetaInfoHeader::metaMagic);
        EXPECT_EQ(read.GetPayloadLength(), c.length);
    }

    const auto shortPath = dir.write("short.bin", std::string(11, '\0'));
    BFile file;
    ASSERT_EQ(file.Open(pathOf(shortPath), false, false, 0), BFile::kOk);
    BPatchMetaInfoHeader read;
    EXPECT_FALSE(read.Read(file));
    BFileCompressed closed;
    EXPECT_FALSE(read.Read(closed));
}

TEST(BPatchMetaInfoHeader, WriteGivesTheTwelveBytes)
{
    TempDir dir;
    const BFileName name = pathOf(dir / "out.bin");
    {
        BFile file;
        ASSERT_EQ(file.Open(name, true, true, 0), BFile::kOk);
        BPatchMetaInfoHeader record;
        record.Init(300);
        EXPECT_TRUE(record.Write(file));
    }
    const std::string bytes = dir.read("out.bin");
    EXPECT_EQ(bytes, std::string("\xAE\xE1\x0E\xB0\x01\x01\x0C\x00\x2C\x01\x00\x00", 12));
}

} // namespace
