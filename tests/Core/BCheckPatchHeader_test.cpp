/*
 * Builds small patch headers byte by byte, writes them to a temporary folder and checks what the
 * header probes answer for memory blocks, file names and open files. Most headers come from
 * header() and put(), which place fields at fixed offsets in either byte order, so a case differs
 * from its neighbours in just the bytes it is about. The last two tests work on BPatchHeaderV2 in
 * memory and cover its byte swap and its hash.
 */
#include "Core/BCheckPatchHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BPatchHeaderV2.h"
#include "TestSupport.h"

namespace {

using tessora::test::TempDir;

BFileName pathOf(const std::filesystem::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

// Writes the low `size` bytes of `value` at `at`. The string must already reach to at + size,
// since operator[] does not grow it.
void put(std::string& bytes, std::size_t at, std::uint32_t value, int size, bool bigEndian)
{
    for (int i = 0; i < size; ++i) {
        // For 0x0110 in two bytes, big-endian takes shifts 8 and 0 and stores 01 10; little-endian
        // takes 0 and 8 and stores 10 01.
        const int shift = 8 * (bigEndian ? size - 1 - i : i);
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> shift);
    }
}

// A patch header of `size` bytes with the magic, version and the library fields the probes read.
std::string header(std::size_t size, std::uint16_t version, bool bigEndian = false, std::uint32_t magic = 0x7FA89012)
{
    // Fields not set here stay zero. `size` must be at least 10, because the version occupies
    // bytes 8 and 9.
    std::string bytes(size, '\0');
    put(bytes, 0, magic, 4, bigEndian);
    put(bytes, 8, version, 2, bigEndian);
    return bytes;
}

// One version value with the generation and the header size in bytes that the probes must derive
// from it.
struct GenerationCase {
    std::uint16_t version;
    int generation;
    int size;
};

class HeaderGenerationTest : public ::testing::TestWithParam<GenerationCase> {};

// Asks the same question through a memory block, a file name and an open file, so the overloads
// cannot drift apart.
TEST_P(HeaderGenerationTest, VersionFieldDecidesInEitherByteOrder)
{
    const GenerationCase c = GetParam();
    TempDir dir;
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        std::string bytes = header(static_cast<std::size_t>(std::max(c.size, 36)), c.version, bigEndian);
        EXPECT_EQ(BCheckPatchHeader::GetHeaderVersionPreOVS(bytes.data(), static_cast<int>(bytes.size())), c.generation);
        EXPECT_EQ(BCheckPatchHeader::CheckPreV2(bytes.data(), static_cast<int>(bytes.size())), c.generation == 1);

        // The tail makes the file longer than its header, so the size expected below cannot come
        // from the file length.
        const BFileName name = pathOf(dir.write("patch.bin", bytes + "tail of the patch"));
        EXPECT_EQ(BCheckPatchHeader::GetHeaderVersion(name), c.generation);
        EXPECT_EQ(BCheckPatchHeader::GetHeaderSizePreOVS(name), c.size);
        EXPECT_EQ(BCheckPatchHeader::CheckPreV2(name), c.generation == 1);

        BFile file;
        ASSERT_EQ(file.Open(name, false, false, 0), 0);
        // Starting at 20 shows two things: the probe reads the header from the start of the file
        // wherever the file stands, and it puts the position back afterwards.
        file.Seek(20, false);
        EXPECT_EQ(BCheckPatchHeader::GetHeaderVersionPreOVS(file), c.generation);
        EXPECT_EQ(file.Tell(), 20);
    }
}

// The values sit on both sides of each limit: 0x00FF is still generation 1 and 0x0100 is 2; 0x010F
// is still 2 and 0x0110 is 3.
INSTANTIATE_TEST_SUITE_P(BCheckPatchHeader, HeaderGenerationTest,
                         ::testing::Values(GenerationCase{0x0000, 1, 36}, GenerationCase{0x00FF, 1, 36},
                                           GenerationCase{0x0100, 2, 170}, GenerationCase{0x010F, 2, 170},
                                           GenerationCase{0x0110, 3, 222}, GenerationCase{0x0200, 3, 222}));

TEST(BCheckPatchHeader, UnrecognisedAndShortHeadersGiveNothing)
{
    // The version alone would give generation 2, so the 0 comes from the unknown magic.
    std::string unknown = header(36, 0x0100, false, 0x12345678);
    EXPECT_EQ(BCheckPatchHeader::GetHeaderVersionPreOVS(unknown.data(), 36), 0);
    // Every one of the six magics is recognised.
    for (const std::uint32_t magic : {0x10874353u, 0x74B5A69Bu, 0x7FA89012u, 0xA4D6E55Au, 0xAB85EF01u, 0xB36EE55Eu}) {
        std::string bytes = header(36, 0x0110, true, magic);
        EXPECT_EQ(BCheckPatchHeader::GetHeaderVersionPreOVS(bytes.data(), 36), 3) << std::hex << magic;
    }
    // A short block is read as far as it goes.
    std::string tenBytes = header(36, 0x0100).substr(0, 10);
    // Ten bytes end just after the version field, which is enough for generation 2; three bytes do
    // not even hold the magic. A negative length and a null block must also give 0.
    EXPECT_EQ(BCheckPatchHeader::GetHeaderVersionPreOVS(tenBytes.data(), 10), 2);
    EXPECT_EQ(BCheckPatchHeader::GetHeaderVersionPreOVS(tenBytes.data(), 3), 0);
    EXPECT_EQ(BCheckPatchHeader::GetHeaderVersionPreOVS(tenBytes.data(), -5), 0);
    EXPECT_EQ(BCheckPatchHeader::GetHeaderVersionPreOVS(nullptr, 36), 0);

    TempDir dir;
    // A missing file and an empty name are ordinary answers of 0 or false, not errors the caller
    // has to catch.
    EXPECT_EQ(BCheckPatchHeader::GetHeaderVersion(pathOf(dir / "missing.oti")), 0);
    EXPECT_EQ(BCheckPatchHeader::GetHeaderSizePreOVS(pathOf(dir / "missing.oti")), 0);
    EXPECT_EQ(BCheckPatchHeader::GetHeaderVersion(BFileName()), 0);
    EXPECT_FALSE(BCheckPatchHeader::CheckMonolithPreOVS(BFileName()));
}

// A block or file cut inside the version field used to read as generation 1: the missing bytes
// counted as a version of zero.
TEST(BCheckPatchHeader, MagicWithoutTheWholeVersionFieldGivesNothing)
{
    TempDir dir;
    for (const bool bigEndian : {false, true}) {
        // Version 0 is the telling value here: absent bytes taken as zero would look exactly like
        // it.
        const std::string full = header(36, 0x0000, bigEndian);
        for (const int length : {4, 8, 9, 10}) {
            SCOPED_TRACE(testing::Message() << length << (bigEndian ? " big-endian" : " little-endian"));
            // The version field ends with byte 9, so lengths 4, 8 and 9 cut it off and 10 is the
            // first that holds it.
            const int expected = length >= 10 ? 1 : 0;
            std::string bytes = full.substr(0, static_cast<std::size_t>(length));
            EXPECT_EQ(BCheckPatchHeader::GetHeaderVersionPreOVS(bytes.data(), length), expected);
            EXPECT_EQ(BCheckPatchHeader::CheckPreV2(bytes.data(), length), expected == 1);

            const BFileName name = pathOf(dir.write("short.bin", bytes));
            BFile file;
            ASSERT_EQ(file.Open(name, false, false, 0), 0);
            EXPECT_EQ(BCheckPatchHeader::GetHeaderVersionPreOVS(file), expected);
            // At length 10 the answer is 36 although the file is shorter: the size follows from
            // the version and does not promise that many bytes are there.
            EXPECT_EQ(BCheckPatchHeader::GetHeaderSizePreOVS(name), expected == 1 ? 36 : 0);
        }
    }
}

// The same file gives 4 when asked by name through GetHeaderVersion and 0 through the PreOVS
// probes on an open file, so a caller holding only a BFile cannot recognise this kind.
TEST(BCheckPatchHeader, ItemContainerIsGenerationFourOnlyByName)
{
    TempDir dir;
    std::string item(72, '\0');
    put(item, 0, 72, 4, false);
    put(item, 8, 1, 4, false);
    item.replace(12, 4, "hsvo");
    const BFileName name = pathOf(dir.write("preset.otp", item));
    EXPECT_EQ(BCheckPatchHeader::GetHeaderVersion(name), 4);
    BFile file;
    ASSERT_EQ(file.Open(name, false, false, 0), 0);
    EXPECT_EQ(BCheckPatchHeader::GetHeaderVersionPreOVS(file), 0);
    EXPECT_EQ(BCheckPatchHeader::GetHeaderSizePreOVS(file), 0);
}

TEST(BCheckPatchHeader, MonolithFieldInEitherByteOrder)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        bool monolith;
    };
    // Gives a generation 2 header of 170 bytes with `value` in the four bytes from 42. The byte
    // order applies to the magic, the version and this field alike.
    auto withField = [](std::uint32_t value, bool bigEndian) {
        std::string bytes = header(170, 0x0100, bigEndian);
        put(bytes, 42, value, 4, bigEndian);
        return bytes;
    };
    // Of the values tried, just 1 means monolith. The 100-byte file still contains the field at 42
    // with the value 1, yet the answer is false because the header is incomplete.
    const Case cases[] = {
        {"little-endian 1", withField(1, false), true},
        {"big-endian 1", withField(1, true), true},
        {"value 2", withField(2, false), false},
        {"no samples", withField(0, true), false},
        {"100-byte file", withField(1, false).substr(0, 100), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BCheckPatchHeader::CheckMonolithPreOVS(pathOf(dir.write("m.oti", c.bytes))), c.monolith);
    }
}

TEST(BCheckPatchHeader, LibraryIdOrFingerprintFromHeader)
{
    // Preloaded into both outputs, so a result that was not written can be told from one written
    // as 0.
    constexpr unsigned kUntouched = 0xDEADBEEF;
    struct Case {
        const char* name;
        std::uint16_t version;
        std::uint16_t id;
        std::uint32_t flags;
        unsigned libraryId;
        unsigned fingerprint;
    };
    // Without the 0x20 flag in a current header the id is recoded: 1234 becomes 0x1234. Only the
    // last three digits are split, so 65535 gives 65 thousands, 0x41, followed by 535: 0x41535.
    // Flag 0x10 with an id puts it in the upper half of the fingerprint, 7 << 16 = 0x70000; with
    // id 0 the library id is written as 0 instead.
    const Case cases[] = {
        {"decimal id", 0x0100, 1234, 0, 0x1234, kUntouched},
        {"largest decimal id", 0x0100, 65535, 0, 0x41535, kUntouched},
        {"fingerprint half", 0x0100, 7, 0x10, kUntouched, 0x70000},
        {"fingerprint flag without id", 0x0100, 0, 0x10, 0, kUntouched},
        {"hex id in a current header", 0x0110, 1234, 0x20, 1234, kUntouched},
        {"hex flag ignored in version 2", 0x0100, 1234, 0x20, 0x1234, kUntouched},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = header(222, c.version);
        // The id takes bytes 156 and 157 and the flags 158 to 161, which lies inside both the
        // 170-byte and the 222-byte header.
        put(bytes, 156, c.id, 2, false);
        put(bytes, 158, c.flags, 4, false);
        unsigned libraryId = kUntouched, fingerprint = kUntouched;
        BCheckPatchHeader::GetLibraryIdOrFingerprint(pathOf(dir.write("p.oti", bytes)), libraryId, fingerprint);
        EXPECT_EQ(libraryId, c.libraryId);
        EXPECT_EQ(fingerprint, c.fingerprint);
    }

    // A generation 1 header keeps a whole fingerprint in its last four bytes, 32 to 35, and yields
    // no library id.
    std::string older = header(36, 0x0001);
    put(older, 32, 0xCAFEF00D, 4, false);
    unsigned libraryId = kUntouched, fingerprint = kUntouched;
    BCheckPatchHeader::GetLibraryIdOrFingerprint(pathOf(dir.write("old.oti", older)), libraryId, fingerprint);
    EXPECT_EQ(libraryId, kUntouched);
    EXPECT_EQ(fingerprint, 0xCAFEF00Du);

    // A header cut short and a file without a header leave both outputs alone.
    for (const std::string& bytes : {header(222, 0x0110).substr(0, 100), std::string(300, 'x')}) {
        // The call above has just written `fingerprint`, so both markers must be set again before
        // each file. The first file ends at byte 100, ahead of the id at 156.
        libraryId = kUntouched, fingerprint = kUntouched;
        BCheckPatchHeader::GetLibraryIdOrFingerprint(pathOf(dir.write("bad.oti", bytes)), libraryId, fingerprint);
        EXPECT_EQ(libraryId, kUntouched);
        EXPECT_EQ(fingerprint, kUntouched);
    }
}

TEST(BPatchHeaderV2, ByteOrderTestAndSwap)
{
    BPatchHeaderV2 h;
    // These are the bytes of 0x7FA89012 with the highest first, which counts as swapped. Reversed
    // they are the native order, and with a broken first byte they match neither, which must also
    // answer false.
    const unsigned char swappedMagic[] = {0x7F, 0xA8, 0x90, 0x12};
    std::copy(std::begin(swappedMagic), std::end(swappedMagic), h.bytes);
    EXPECT_TRUE(h.IsByteSwapped());
    std::reverse(h.bytes, h.bytes + 4);
    EXPECT_FALSE(h.IsByteSwapped());
    h.bytes[0] = 0x55;
    EXPECT_FALSE(h.IsByteSwapped());

    // The factor 7 is odd, so values repeat only after 256 bytes and a reversed field cannot look
    // like an untouched one.
    for (std::size_t i = 0; i < BPatchHeaderV2::kSize; ++i)
        h.bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    const BPatchHeaderV2 original = h;
    h.SwapByteOrder();
    EXPECT_TRUE(std::equal(h.bytes + 58, h.bytes + 154, original.bytes + 58)) << "text fields are never swapped";
    // The reverse iterator built from 46 walks bytes 45 down to 42, so this expects the four-byte
    // field turned round; the next line does the same for the two bytes from 156.
    EXPECT_TRUE(std::equal(h.bytes + 42, h.bytes + 46, std::make_reverse_iterator(original.bytes + 46)));
    EXPECT_TRUE(std::equal(h.bytes + 156, h.bytes + 158, std::make_reverse_iterator(original.bytes + 158)));
    // Swapping twice must restore the header exactly, whichever fields are swapped.
    h.SwapByteOrder();
    EXPECT_TRUE(std::equal(h.bytes, h.bytes + BPatchHeaderV2::kSize, original.bytes));
}

// The hash covers every byte but its own field and leaves the header as it was.
TEST(BPatchHeaderV2, HashOfTheHeader)
{
    BPatchHeaderV2 h;
    for (std::size_t i = 0; i < BPatchHeaderV2::kSize; ++i)
        h.bytes[i] = static_cast<unsigned char>(i * 13 + 1);
    // Taken before the hash is computed, so the comparison below catches a calculation that leaves
    // the header altered.
    const BPatchHeaderV2 original = h;
    const std::uint32_t hash = h.CalcCurHashSum();
    EXPECT_TRUE(std::equal(h.bytes, h.bytes + BPatchHeaderV2::kSize, original.bytes));

    // Inverting the four bytes is sure to change each of them, so an equal hash proves that the
    // field is left out.
    for (std::size_t at = BPatchHeaderV2::kHashOffset; at < BPatchHeaderV2::kHashOffset + 4; ++at)
        h.bytes[at] ^= 0xFF;
    EXPECT_EQ(h.CalcCurHashSum(), hash) << "the stored hash is not hashed";
    // Samples the first byte, one inside the text fields and the last of the 170 bytes; a single
    // flipped bit must show in each place.
    for (const std::size_t at : {std::size_t{0}, std::size_t{60}, std::size_t{169}}) {
        BPatchHeaderV2 changed = original;
        changed.bytes[at] ^= 1;
        EXPECT_NE(changed.CalcCurHashSum(), hash) << at;
    }
}

} // namespace
