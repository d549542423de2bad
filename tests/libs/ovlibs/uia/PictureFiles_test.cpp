/*
 * Checks the reading and writing of pictures as TGA, PNG and JPEG, and of the picture properties
 * record. Most input is built in memory byte by byte or with libjpeg and lcms, and the rest comes
 * from ImageMagick, whose tests are skipped where the tool is absent. The bytes pass through a
 * read-only memory stream into one of the picture's readers, and the resulting pixels, size and
 * alpha flag are compared with values known in advance. Damaged, truncated and oversized inputs
 * check that a reader refuses them, and in several cases that the picture keeps its earlier size.
 */
#include "uia/Picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <jpeglib.h>
#include <lcms2.h>
#include <zlib.h>

#include "TestSupport.h"
#include "gp/MemoryStream.h"

using OV::GP::Endian;
using OV::GP::IStorage;
using OV::UIA::Picture;
using OV::UIA::PictureProperties;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Tests that need this tool check for it first and skip themselves when it is not installed.
constexpr const char* kConvert = "/usr/bin/convert";

using Reader = bool (Picture::*)(OV::GP::Stream&, std::int32_t, bool);

// Reads bytes with one of the picture's readers from an exact-size read-only stream.
struct ReadResult {
    bool ok = false;
    // Shows how far a reader got, for instance that a refused file was not read past its header.
    std::int64_t position = 0; // of the storage afterwards
};

ReadResult readInto(Picture& picture, Reader reader, const Bytes& bytes, bool detectAlpha = true,
                    Endian::eByteOrder order = Endian::eLittleEndian, std::size_t offset = 0)
{
    OV::GP::MemoryStream stream;
    // The stream's parameter is not const, but the storage is opened for reading only. It works on
    // the caller's bytes, so they must stay alive during the read.
    stream.init(IStorage::eAccessRead, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
    stream.setByteOrder(order);
    // A non-zero offset places the picture behind other data, so a reader must work from the
    // current position and not from the start of the storage.
    stream.getStorage()->seek64(static_cast<std::int64_t>(offset), IStorage::eSeekBegin);
    ReadResult result;
    result.ok = (picture.*reader)(stream, 0, detectAlpha);
    result.position = stream.getStorage()->getPos64();
    return result;
}

// Rows are stored top first without padding. There is no bounds check, so x and y must lie inside
// the picture.
std::uint32_t pixel(const Picture& picture, int x, int y)
{
    return picture.getData()[std::size_t(y) * std::size_t(picture.getWidth()) + std::size_t(x)];
}

std::vector<std::uint32_t> pixels(const Picture& picture)
{
    const std::uint32_t* p = picture.getData();
    return {p, p + std::size_t(picture.getWidth()) * std::size_t(picture.getHeight())};
}

// A path that can't be opened gives an empty vector, which callers test for before using the data.
Bytes fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs ImageMagick's convert with the arguments; the output is the last argument's file.
Bytes convert(const tessora::test::TempDir& dir, const std::string& arguments, const std::string& output)
{
    // The arguments reach the shell as they are, so they can carry their own quotes, as in
    // xc:'rgba(0,0,255,0.5)'. Only the output path is quoted here.
    const std::string command = std::string(kConvert) + " " + arguments + " '" + (dir / output).string() + "'";
    // A failed command gives empty bytes instead of an error, so the caller has to assert on the
    // result.
    if (std::system(command.c_str()) != 0)
        return {};
    return fileBytes(dir / output);
}

bool haveConvert()
{
    return std::filesystem::exists(kConvert);
}

// Pixels are 0xAARRGGBB: shift 24 selects alpha, 16 red, 8 green and 0 blue.
int channel(std::uint32_t pixel, int shift)
{
    return int((pixel >> shift) & 0xFF);
}

// --- TGA building blocks -------------------------------------------------------------------

struct TGAHeader {
    // Only announces an image ID of this length; the ID bytes themselves must be put at the front
    // of the data.
    std::uint8_t idLength = 0;
    // Type 2 holds plain true-colour pixels and type 10 the run-length form.
    std::uint8_t type = 2;
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    std::uint8_t depth = 32;
    // Bit 0x20 puts the origin at the top left; with 0 the first stored row is the bottom one.
    std::uint8_t descriptor = 0;
};

// The header's numbers in the stream's order: the reader takes them through the stream.
Bytes tga(const TGAHeader& h, const Bytes& data, Endian::eByteOrder order = Endian::eLittleEndian)
{
    // These 12 bytes are the ID length, colour map type, image type, five bytes of colour map data
    // and the x and y origin. With width, height, depth and descriptor the header comes to 18
    // bytes.
    Bytes b = {h.idLength, 0, h.type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::uint16_t v : {h.width, h.height}) {
        // A width of 3 becomes 03 00 in little-endian order and 00 03 in big-endian order.
        const bool little = order == Endian::eLittleEndian;
        b.push_back(std::uint8_t(little ? v : v >> 8));
        b.push_back(std::uint8_t(little ? v >> 8 : v));
    }
    b.push_back(h.depth);
    b.push_back(h.descriptor);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Always lowest byte first: 0xFF000001 becomes 01 00 00 FF, which is blue, green, red, alpha.
Bytes le32(std::initializer_list<std::uint32_t> words)
{
    Bytes b;
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            b.push_back(std::uint8_t(w >> (8 * i)));
    return b;
}

} // namespace

// --- TGA -------------------------------------------------------------------------------------

TEST(PictureTGA, RowsFlipUnlessTheOriginIsTopLeftAndImageIDsAreTakenAsPixels)
{
    // The pixels differ only in their blue value, which is enough to show the order of the rows.
    const Bytes rows = le32({0xFF000001, 0xFF000002, 0xFF000003});
    struct Case {
        const char* name;
        TGAHeader header;
        Bytes data;
        std::vector<std::uint32_t> expected;
    };
    // In the last case the ID bytes 49 44 21 3F read as the little-endian pixel 0x3F214449, and
    // the third real pixel is never reached.
    const Case cases[] = {
        {"bottom-left 1x3", {0, 2, 1, 3, 32, 0x00}, rows, {0xFF000003, 0xFF000002, 0xFF000001}},
        {"top-left 1x3", {0, 2, 1, 3, 32, 0x20}, rows, {0xFF000001, 0xFF000002, 0xFF000003}},
        // Four ID bytes, not skipped: they are the first pixel and the rest shifts by one.
        {"image ID misaligns", {4, 2, 1, 3, 32, 0x20}, [&] { Bytes b = {'I', 'D', '!', '?'}; b.insert(b.end(), rows.begin(), rows.end()); return b; }(),
         {0x3F214449, 0xFF000001, 0xFF000002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture;
        ASSERT_TRUE(readInto(picture, &Picture::readTGA, tga(c.header, c.data)).ok);
        EXPECT_EQ(picture.getWidth(), 1);
        EXPECT_EQ(picture.getHeight(), 3);
        EXPECT_EQ(pixels(picture), c.expected);
    }
}

TEST(PictureTGA, SixteenBitWordsExpandWithoutReplicationAndZeroIsTransparent)
{
    struct Case {
        const char* name;
        Bytes words; // as stored
        Endian::eByteOrder order;
        std::vector<std::uint32_t> expected;
        bool alpha;
    };
    // Five bits per channel are shifted up by three: 31 becomes 0xF8, not 0xFF. 0x7C00 is full
    // red, 0x03E0 full green and 0x001F full blue. A word of 0 is the one value that becomes
    // transparent, and it also turns the alpha flag on.
    const Case cases[] = {
        {"full white", {0xFF, 0x7F}, Endian::eLittleEndian, {0xFFF8F8F8}, false},
        {"bit 15 ignored", {0x1F, 0x80}, Endian::eLittleEndian, {0xFF0000F8}, false},
        {"channels", {0x00, 0x7C, 0xE0, 0x03}, Endian::eLittleEndian, {0xFFF80000, 0xFF00F800}, false},
        {"zero is transparent black", {0x00, 0x00, 0xFF, 0x7F}, Endian::eLittleEndian, {0x00000000, 0xFFF8F8F8}, true},
        {"big-endian stream swaps", {0x7F, 0xFF}, Endian::eBigEndian, {0xFFF8F8F8}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture;
        // Two bytes make one pixel, so the width follows from the data and the picture is one row
        // high.
        const auto n = std::uint16_t(c.words.size() / 2);
        TGAHeader header{0, 2, n, 1, 16, 0};
        // Type 10 with 16 bits is read raw, like type 2.
        for (std::uint8_t type : {std::uint8_t(2), std::uint8_t(10)}) {
            header.type = type;
            // The data bytes are passed on as listed; the order given here affects the header that
            // is built and how the reader takes its words.
            ASSERT_TRUE(readInto(picture, &Picture::readTGA, tga(header, c.words, c.order), true, c.order).ok);
            EXPECT_EQ(pixels(picture), c.expected);
            EXPECT_EQ(picture.hasAlphaChannel(), c.alpha);
        }
    }
}

TEST(PictureTGA, TwentyFourBitPixelsAreOpaqueBlueGreenRed)
{
    Picture picture;
    // The first three bytes are blue 01, green 02, red 03 and give 0xFF030201, with the alpha
    // filled in by the reader.
    const Bytes data = {0x01, 0x02, 0x03, 0x10, 0x20, 0x30, 0xAA, 0xBB, 0xCC};
    for (std::uint8_t type : {std::uint8_t(2), std::uint8_t(10)}) {
        // Byte order changes nothing for 3-byte pixels.
        ASSERT_TRUE(readInto(picture, &Picture::readTGA, tga({0, type, 3, 1, 24, 0}, data, Endian::eBigEndian), true,
                             Endian::eBigEndian).ok);
        EXPECT_EQ(pixels(picture), (std::vector<std::uint32_t>{0xFF030201, 0xFF302010, 0xFFCCBBAA}));
        EXPECT_FALSE(picture.hasAlphaChannel());
    }
}

TEST(PictureTGA, RunLengthPacketsFillExactlyThePicture)
{
    struct Case {
        const char* name;
        std::uint16_t width;
        Bytes data;
        std::vector<std::uint32_t> expected;
        bool alpha;
    };
    // A packet starts with one byte: the high bit marks a run and the low seven bits hold the
    // count less one. So 0x83 repeats one pixel 4 times, 0x01 is followed by 2 separate pixels,
    // and 0xFF and 0x7F both announce 128. Where the data ends early the remaining pixels are 0,
    // and the read still succeeds with the alpha flag set because of them.
    const Case cases[] = {
        {"run 0x83 writes four", 5, [] { Bytes b = {0x83}; auto p = le32({0xFF112233}); b.insert(b.end(), p.begin(), p.end()); b.push_back(0x00); p = le32({0x80445566}); b.insert(b.end(), p.begin(), p.end()); return b; }(),
         {0xFF112233, 0xFF112233, 0xFF112233, 0xFF112233, 0x80445566}, true},
        {"raw packet of two", 2, [] { Bytes b = {0x01}; auto p = le32({0xFF000001, 0xFF000002}); b.insert(b.end(), p.begin(), p.end()); return b; }(),
         {0xFF000001, 0xFF000002}, false},
        // A packet longer than the picture stops at its last pixel (an exact-size buffer: the
        // address sanitizer sees any overrun).
        {"run clamped", 3, [] { Bytes b = {0xFF}; auto p = le32({0xFFABCDEF}); b.insert(b.end(), p.begin(), p.end()); return b; }(),
         {0xFFABCDEF, 0xFFABCDEF, 0xFFABCDEF}, false},
        {"raw clamped", 1, [] { Bytes b = {0x7F}; auto p = le32({0xFF000009, 0xFF00000A}); b.insert(b.end(), p.begin(), p.end()); return b; }(),
         {0xFF000009}, false},
        {"data runs out", 3, [] { Bytes b = {0x00}; auto p = le32({0xFF000007}); b.insert(b.end(), p.begin(), p.end()); return b; }(),
         {0xFF000007, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture;
        // Descriptor 0x20 and a height of one row keep flipping out of this test.
        ASSERT_TRUE(readInto(picture, &Picture::readTGA, tga({0, 10, c.width, 1, 32, 0x20}, c.data)).ok);
        EXPECT_EQ(pixels(picture), c.expected);
        EXPECT_EQ(picture.hasAlphaChannel(), c.alpha);
    }
}

TEST(PictureTGA, ThirtyTwoBitAlphaAndByteOrder)
{
    Picture picture;
    const Bytes data = le32({0xFF000001, 0x7F000002});
    ASSERT_TRUE(readInto(picture, &Picture::readTGA, tga({0, 2, 2, 1, 32, 0x20}, data)).ok);
    // The second pixel's alpha of 0x7F is enough to set the flag.
    EXPECT_TRUE(picture.hasAlphaChannel());
    ASSERT_TRUE(
        readInto(picture, &Picture::readTGA, tga({0, 2, 2, 1, 32, 0x20}, data, Endian::eBigEndian), true, Endian::eBigEndian)
            .ok);
    // The same bytes 01 00 00 FF now form 0x010000FF, since the 32-bit pixels are taken in the
    // stream's order.
    EXPECT_EQ(pixels(picture), (std::vector<std::uint32_t>{0x010000FF, 0x0200007F}));
    // Without detection the flag stays as it was.
    picture.setAlphaChannel(false);
    ASSERT_TRUE(readInto(picture, &Picture::readTGA, tga({0, 2, 2, 1, 32, 0x20}, data), false).ok);
    EXPECT_FALSE(picture.hasAlphaChannel());
}

TEST(PictureTGA, OtherTypesDepthsAndHugeSizesFail)
{
    Picture picture;
    // A known size and fill make it visible whether a refused read has touched the picture.
    ASSERT_TRUE(picture.setSize(2, 2));
    picture.clear(0x12345678);
    // Colour-mapped and grey types leave the picture as it was.
    for (std::uint8_t type : {std::uint8_t(1), std::uint8_t(3), std::uint8_t(9), std::uint8_t(11)}) {
        // The header and data are otherwise valid, so it is the type alone that makes the read
        // fail.
        EXPECT_FALSE(readInto(picture, &Picture::readTGA, tga({0, type, 1, 1, 32, 0}, le32({0}))).ok);
        EXPECT_EQ(picture.getWidth(), 2);
        EXPECT_EQ(pixel(picture, 1, 1), 0x12345678u);
    }
    // A depth of 8 fails after the picture has taken the new size.
    EXPECT_FALSE(readInto(picture, &Picture::readTGA, tga({0, 2, 3, 1, 8, 0}, {1, 2, 3})).ok);
    // The new width of 3 remains although the read failed, and the checks after the huge header
    // below rely on it.
    EXPECT_EQ(picture.getWidth(), 3);

    // 65535 x 65535 x 4 bytes wraps to a small number in 32 bits. Refused from the header alone:
    // nothing past it is read and the picture keeps its size.
    const ReadResult huge = readInto(picture, &Picture::readTGA, tga({0, 2, 65535, 65535, 32, 0}, Bytes(64, 0xFF)));
    EXPECT_FALSE(huge.ok);
    // 18 bytes is exactly the header, so none of the 64 data bytes was consumed.
    EXPECT_EQ(huge.position, 18);
    EXPECT_EQ(picture.getWidth(), 3);
    EXPECT_EQ(picture.getHeight(), 1);
}

TEST(PictureTGA, WriteGivesTheLowerRowFirstAndReadsBack)
{
    Picture picture;
    ASSERT_TRUE(picture.setSize(2, 2));
    // Four different values, so that swapped rows, columns or bytes would each show up.
    picture.getData()[0] = 0x11223344; // top row
    picture.getData()[1] = 0x55667788;
    picture.getData()[2] = 0x99AABBCC; // bottom row
    picture.getData()[3] = 0x00000001;

    for (Endian::eByteOrder order : {Endian::eLittleEndian, Endian::eBigEndian}) {
        SCOPED_TRACE(order);
        OV::GP::MemoryStream out;
        out.init(IStorage::eAccessReadWrite, 0, 256);
        out.setByteOrder(order);
        // The return value is the number of bytes written: an 18-byte header and 4 pixels of 4
        // bytes.
        EXPECT_EQ(picture.writeTGA(out, 0), 34u);
        ASSERT_EQ(out.getStorage()->getPos64(), 34);
        const Bytes written(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + 34);
        const bool little = order == Endian::eLittleEndian;
        // Only width and height depend on the byte order. The descriptor is 0, which declares a
        // bottom-left origin and so agrees with writing the lower row first.
        const Bytes header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, std::uint8_t(little ? 2 : 0), std::uint8_t(little ? 0 : 2),
                              std::uint8_t(little ? 2 : 0), std::uint8_t(little ? 0 : 2), 32, 0};
        EXPECT_EQ(Bytes(written.begin(), written.begin() + 18), header);
        // Pixels as they are in memory, whatever the order: the bottom row first.
        EXPECT_EQ(Bytes(written.begin() + 18, written.end()), le32({0x99AABBCC, 0x00000001, 0x11223344, 0x55667788}));
    }

    // This stream keeps its default byte order, and the data is read back as little-endian, so the
    // round trip holds only when those two agree.
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, 0, 256);
    picture.writeTGA(out, 0);
    const Bytes written(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + 34);
    Picture back;
    ASSERT_TRUE(readInto(back, &Picture::readTGA, written).ok);
    // The writer puts the bottom row first and the reader flips it again, so the picture comes
    // back the right way up.
    EXPECT_EQ(pixels(back), pixels(picture));
    EXPECT_TRUE(back.hasAlphaChannel());
}

// --- PNG -------------------------------------------------------------------------------------

// Every colour type through the same image: opaque red, then half-transparent blue (or, where
// the type has no alpha, opaque blue).
TEST(PicturePNG, ColourTypesArriveAsBlueGreenRedAlpha)
{
    if (!haveConvert())
        GTEST_SKIP() << "no " << kConvert;
    tessora::test::TempDir dir;
    // The two pixels are joined side by side, which makes a picture 2 wide and 1 high.
    const std::string twoPixels = "-size 1x1 xc:red xc:'rgba(0,0,255,0.5)' +append";
    struct Case {
        const char* name;
        std::string arguments;
        std::uint32_t second; // the pixel at (1, 0); alpha within 1
        bool alpha;           // with detection
    };
    // The defines force the colour type and bit depth, as the tool would otherwise choose its own
    // encoding.
    const Case cases[] = {
        {"RGB", twoPixels + " -alpha off -define png:color-type=2 -define png:bit-depth=8", 0xFF0000FF, false},
        {"RGB 16 bits", twoPixels + " -alpha off -define png:color-type=2 -define png:bit-depth=16", 0xFF0000FF, false},
        {"RGBA", twoPixels + " -define png:color-type=6 -define png:bit-depth=8", 0x800000FF, true},
        // Both palettes come out with 2 bits per index.
        {"palette with transparency", twoPixels + " -type PaletteAlpha", 0x800000FF, true},
        {"palette opaque", twoPixels + " -alpha off -define png:color-type=3", 0xFF0000FF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = convert(dir, c.arguments, "p.png");
        // An empty result means that the conversion itself failed, which is kept apart from a
        // failure of the reader.
        ASSERT_FALSE(file.empty());
        Picture picture;
        ASSERT_TRUE(readInto(picture, &Picture::readPNG, file).ok);
        ASSERT_EQ(picture.getWidth(), 2);
        ASSERT_EQ(picture.getHeight(), 1);
        // Red must land in bits 16 to 23; a reader that left the file's red, green, blue order in
        // memory would give blue here.
        EXPECT_EQ(pixel(picture, 0, 0), 0xFFFF0000u);
        EXPECT_EQ(pixel(picture, 1, 0) & 0x00FFFFFF, c.second & 0x00FFFFFF);
        // Half of 255 is 127.5, so 127 and 128 are both acceptable roundings.
        EXPECT_NEAR(channel(pixel(picture, 1, 0), 24), channel(c.second, 24), 1);
        EXPECT_EQ(picture.hasAlphaChannel(), c.alpha);
        // Without detection the flag is always cleared.
        picture.setAlphaChannel(true);
        ASSERT_TRUE(readInto(picture, &Picture::readPNG, file, false).ok);
        EXPECT_FALSE(picture.hasAlphaChannel());
    }
}

// Grey with a transparent grey level: the pixels get alpha, the flag says none, as for every grey
// or RGB file.
TEST(PicturePNG, GreyWithTransparencyGetsAlphaButNoFlag)
{
    if (!haveConvert())
        GTEST_SKIP() << "no " << kConvert;
    tessora::test::TempDir dir;
    const Bytes file = convert(dir, "-size 2x2 xc:gray50 -fill black -draw 'point 0,0' -transparent black "
                                    "-define png:color-type=0 -define png:bit-depth=8", "g.png");
    ASSERT_FALSE(file.empty());
    // Makes sure the tool really wrote a transparency chunk; without one the test would not
    // exercise this path.
    ASSERT_NE(std::string(file.begin(), file.end()).find("tRNS"), std::string::npos);
    Picture picture;
    ASSERT_TRUE(readInto(picture, &Picture::readPNG, file).ok);
    // The transparent pixel is black, so all four channels are 0.
    EXPECT_EQ(pixel(picture, 0, 0), 0x00000000u);
    const std::uint32_t grey = pixel(picture, 1, 1);
    EXPECT_EQ(grey >> 24, 0xFFu);
    // Equal blue, green and red show that the single grey value was spread over the three colour
    // channels.
    EXPECT_EQ(channel(grey, 0), channel(grey, 8));
    EXPECT_EQ(channel(grey, 0), channel(grey, 16));
    EXPECT_NEAR(channel(grey, 0), 128, 1);
    EXPECT_FALSE(picture.hasAlphaChannel());

    // Grey with an alpha channel does detect.
    const Bytes ga = convert(dir, "-size 2x1 xc:'graya(50%,0.5)' -define png:color-type=4 -define png:bit-depth=8", "ga.png");
    // The same picture object is used again, so the flag has to change from false to true.
    ASSERT_TRUE(readInto(picture, &Picture::readPNG, ga).ok);
    EXPECT_TRUE(picture.hasAlphaChannel());
    EXPECT_NEAR(channel(pixel(picture, 0, 0), 24), 128, 1);
}

namespace {

// A PNG signature and an IHDR chunk with its CRC, and nothing else.
Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    // The 8-byte signature, then the chunk's length of 13 and its type.
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // PNG stores its numbers with the highest byte first, the opposite of le32.
    for (std::uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i)
            b.push_back(std::uint8_t(v >> (8 * i)));
    // Bit depth 8, colour type 6 for red, green, blue and alpha, then the compression, filter and
    // interlace methods, all 0.
    b.insert(b.end(), {8, 6, 0, 0, 0});
    // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes, but not its length, so it
    // starts at offset 12. It has to be right, or the file would be refused for a reason other
    // than its size.
    const uLong crc = crc32(0, b.data() + 12, 17);
    for (int i = 3; i >= 0; --i)
        b.push_back(std::uint8_t(crc >> (8 * i)));
    return b;
}

} // namespace

TEST(PicturePNG, DamagedAndHugeFilesFailCleanly)
{
    if (!haveConvert())
        GTEST_SKIP() << "no " << kConvert;
    tessora::test::TempDir dir;
    const Bytes file = convert(dir, "-size 64x64 gradient:red-blue -define png:color-type=6", "big.png");
    ASSERT_GT(file.size(), 100u);
    Picture picture;
    // The whole file must read first, so that the failures below come from the cutting and not
    // from the file.
    ASSERT_TRUE(readInto(picture, &Picture::readPNG, file).ok);

    // The cuts fall at nothing at all, inside the 8-byte signature, just after the 33 bytes of
    // signature and header chunk, in the middle, and near the end. Dropping 13 bytes removes the
    // 12-byte end chunk and the last byte of the chunk before it.
    for (std::size_t keep : {std::size_t(0), std::size_t(7), std::size_t(40), file.size() / 2, file.size() - 13}) {
        SCOPED_TRACE(keep);
        EXPECT_FALSE(readInto(picture, &Picture::readPNG, Bytes(file.begin(), file.begin() + long(keep))).ok);
    }
    // 9000 x 9000 is within libpng's own limits but over the picture's cap: refused with the
    // picture unchanged, before any pixel data is asked for.
    ASSERT_TRUE(picture.setSize(3, 3));
    EXPECT_FALSE(readInto(picture, &Picture::readPNG, pngHeaderOnly(9000, 9000)).ok);
    EXPECT_EQ(picture.getWidth(), 3);
    // A TGA file has no PNG signature and must be refused by this reader.
    EXPECT_FALSE(readInto(picture, &Picture::readPNG, tga({}, le32({0}))).ok);
}

// A 117-byte palette picture whose damaged chunks made libpng clear a buffer of about 2 GB before
// failing the read.
TEST(PicturePNG, ASmallDamagedFileTouchesNoHugeBuffer)
{
    const Bytes file = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x07,
        0x00, 0x00, 0x00, 0x05, 0x08, 0x03, 0x00, 0x00, 0x00, 0xbe, 0x44, 0x06, 0xea, 0x00, 0x00, 0x00, 0x3d, 0x74, 0x52, 0x4e,
        0x53, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0xf6, 0xff, 0xff, 0xff, 0xf2, 0xb6, 0xb7, 0xc4, 0x52, 0x00, 0x00, 0x00, 0x5d,
        0x00, 0x00, 0x00, 0x05, 0x08, 0x03, 0x00, 0x00, 0x00, 0xbe, 0x44, 0x06, 0xea, 0x00, 0x00, 0x00, 0x7b, 0x50, 0x4c, 0x54,
        0x00, 0x80, 0x9b, 0x2b, 0x4e, 0x0e, 0xff, 0x00, 0x00, 0x00, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77,
        0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x00, 0x73, 0x50, 0x4c, 0x54, 0x45, 0x00, 0x49};
    // The measure is the process's peak resident memory, which never falls, so the difference
    // shows whether this read raised it.
    rusage before{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    Picture picture;
    EXPECT_FALSE(readInto(picture, &Picture::readPNG, file).ok);
    rusage after{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    // Linux reports the value in kilobytes, so the limit is 256 MB: far below the 2 GB buffer,
    // with ample room for ordinary allocations.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "peak kilobytes grew";
}

// --- JPEG ------------------------------------------------------------------------------------

namespace {

// A gamma 1.0 RGB profile with the sRGB primaries: the conversion to sRGB brightens mid values
// visibly (linear 128 is about 188 in sRGB), so a converted read is easy to tell.
Bytes linearRGBProfile()
{
    // The D65 white point, given with the primaries as x, y and luminance.
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.0);
    // One curve serves all three channels. The profile keeps its own copy, so the curve can be
    // freed, once, as soon as the profile exists.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    // With a null buffer the call only reports the size needed; the second call below fills a
    // buffer of that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A valid profile whose colour space is grey: it opens without trouble but can't describe the
// pixels of an RGB file.
Bytes greyProfile()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// APP2 payloads: "ICC_PROFILE", a zero, sequence number, count, then the chunk.
struct Chunk {
    // Sequence numbers start at 1, not 0.
    std::uint8_t sequence;
    std::uint8_t count;
    Bytes data;
};

// Cuts a profile into count numbered chunks, which must be at least 1 because the size is divided
// by it.
std::vector<Chunk> split(const Bytes& profile, std::uint8_t count)
{
    std::vector<Chunk> chunks;
    // Rounds up so that no byte is left over: 10 bytes in 3 chunks give a step of 4 and chunks of
    // 4, 4 and 2.
    const std::size_t step = (profile.size() + count - 1) / count;
    for (std::uint8_t i = 0; i < count; ++i) {
        // Both ends are limited to the profile's size, so a late chunk of a very small profile
        // comes out short or empty instead of reaching past the end.
        const std::size_t from = std::min(profile.size(), i * step), to = std::min(profile.size(), from + step);
        chunks.push_back({std::uint8_t(i + 1), count, Bytes(profile.begin() + long(from), profile.begin() + long(to))});
    }
    return chunks;
}

// A JPEG of one flat colour stored in `space` (RGB by default, which this ImageMagick does not
// write), with the given profile chunks.
Bytes flatJPEG(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, const std::vector<Chunk>& chunks,
               J_COLOR_SPACE space = JCS_RGB)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The standard error handler ends the process on a fatal error, so this helper has to be
    // called with valid settings.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and enlarges this buffer itself and passes it back through out, which is
    // why it is released with free further down.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Has to follow the defaults, which would choose YCbCr for RGB input and overwrite the
    // requested space.
    jpeg_set_colorspace(&info, space);
    // The best quality keeps the rounding small enough for the tolerances of 2 to 4 levels used by
    // the tests.
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Extra markers have to be written after the compressor is started and before the first row of
    // pixels.
    for (const Chunk& c : chunks) {
        Bytes marker = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, c.sequence, c.count};
        marker.insert(marker.end(), c.data.begin(), c.data.end());
        // A marker can carry at most 65533 bytes, and 14 of them are the prefix built here, so a
        // chunk may hold up to 65519 bytes of the profile.
        jpeg_write_marker(&info, JPEG_APP0 + 2, marker.data(), unsigned(marker.size()));
    }
    // One row is enough, as the same data is written for each line of the flat picture.
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    for (int x = 0; x < width; ++x)
        row[3 * x] = r, row[3 * x + 1] = g, row[3 * x + 2] = b;
    while (info.next_scanline < info.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    // The buffer and its size are final only after compression has finished; the data is copied
    // before the buffer is freed.
    Bytes bytes(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&info);
    return bytes;
}

// The colour space libjpeg reads from a file's header.
J_COLOR_SPACE jpegColourSpace(const Bytes& file)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    // libjpeg reads straight from the vector without copying it, so the vector must outlive the
    // decompressor.
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    // Only the header is read, and no pixel is decoded. As above, a fatal error would end the
    // process, so the file must be well formed.
    jpeg_read_header(&info, TRUE);
    const J_COLOR_SPACE space = info.jpeg_color_space;
    jpeg_destroy_decompress(&info);
    return space;
}

} // namespace

TEST(PictureJPEG, YCbCrAndGreyFilesDecodeOpaque)
{
    if (!haveConvert())
        GTEST_SKIP() << "no " << kConvert;
    tessora::test::TempDir dir;
    const Bytes colour = convert(dir, "-size 16x8 xc:'rgb(200,100,50)' -type TrueColor -quality 100", "c.jpg");
    // Confirms which colour space the tool stored, so that the test really covers the YCbCr path.
    ASSERT_EQ(jpegColourSpace(colour), JCS_YCbCr);
    Picture picture;
    // Set beforehand to prove that reading a JPEG clears the flag.
    picture.setAlphaChannel(true);
    ASSERT_TRUE(readInto(picture, &Picture::readJPG, colour).ok);
    EXPECT_EQ(picture.getWidth(), 16);
    EXPECT_EQ(picture.getHeight(), 8);
    EXPECT_FALSE(picture.hasAlphaChannel());
    for (std::uint32_t p : pixels(picture)) {
        EXPECT_EQ(p >> 24, 0xFFu);
        // JPEG is lossy and the colour conversion rounds, so a few levels of difference are
        // allowed.
        EXPECT_NEAR(channel(p, 16), 200, 3);
        EXPECT_NEAR(channel(p, 8), 100, 3);
        EXPECT_NEAR(channel(p, 0), 50, 3);
    }

    const Bytes grey = convert(dir, "-size 4x4 xc:gray50 -quality 100", "g.jpg");
    // A single-component file must still end up as opaque 32-bit pixels.
    ASSERT_EQ(jpegColourSpace(grey), JCS_GRAYSCALE);
    ASSERT_TRUE(readInto(picture, &Picture::readJPG, grey).ok);
    EXPECT_EQ(picture.getWidth(), 4);
    EXPECT_EQ(pixel(picture, 3, 3) >> 24, 0xFFu);
}

// An embedded profile converts an RGB file to sRGB; a YCbCr file is read as it is, profile or not.
TEST(PictureJPEG, EmbeddedProfilesConvertRGBFilesOnly)
{
    const Bytes profile = linearRGBProfile();
    const Bytes ycc = flatJPEG(8, 8, 128, 64, 32, split(profile, 1), JCS_YCbCr);
    ASSERT_EQ(jpegColourSpace(ycc), JCS_YCbCr);
    // The profile is really in the file, so the unchanged value below comes from the file's colour
    // space and not from a missing profile.
    ASSERT_NE(std::string(ycc.begin(), ycc.end()).find("ICC_PROFILE"), std::string::npos);
    Picture picture;
    ASSERT_TRUE(readInto(picture, &Picture::readJPG, ycc).ok);
    EXPECT_NEAR(channel(pixel(picture, 4, 4), 16), 128, 3);

    const Bytes rgb = flatJPEG(8, 8, 128, 64, 32, split(profile, 1));
    ASSERT_EQ(jpegColourSpace(rgb), JCS_RGB);
    ASSERT_TRUE(readInto(picture, &Picture::readJPG, rgb).ok);
    const std::uint32_t converted = pixel(picture, 4, 4);
    // The linear values 128, 64 and 32 become about 188, 137 and 99 in sRGB. All three are
    // checked, since their different amounts of brightening also reveal swapped channels.
    EXPECT_NEAR(channel(converted, 16), 188, 4);
    EXPECT_NEAR(channel(converted, 8), 137, 4);
    EXPECT_NEAR(channel(converted, 0), 99, 4);
    EXPECT_EQ(converted >> 24, 0xFFu);

    // The same colour without a profile stays at 128, which shows that the brightening came from
    // the profile alone.
    ASSERT_TRUE(readInto(picture, &Picture::readJPG, flatJPEG(8, 8, 128, 64, 32, {})).ok);
    EXPECT_NEAR(channel(pixel(picture, 4, 4), 16), 128, 2);
}

// The chunks of a profile must form one sequence 1..count; anything else reads as no profile.
// A profile that opens but describes another colour space, or does not open, fails the read.
TEST(PictureJPEG, ProfileChunksMustBeConsistent)
{
    const Bytes profile = linearRGBProfile();
    // Not const-qualified but only copied from: the cases reorder, drop, repeat or renumber these
    // three chunks.
    auto three = split(profile, 3);
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        // Separates the two outcomes: an inconsistent set of chunks is ignored and the picture
        // still reads, while a complete but unusable profile fails the read.
        bool ok;
        bool converted;
    };
    // Order in the file doesn't matter as long as the numbers are complete: chunks 3, 1, 2 are put
    // together as 1, 2, 3. A gap, a repeat, differing counts, or a number outside 1 to count all
    // discard the profile.
    const Case cases[] = {
        {"three in order", three, true, true},
        {"three out of order", {three[2], three[0], three[1]}, true, true},
        {"one missing", {three[0], three[2]}, true, false},
        {"one repeated", {three[0], three[1], three[1], three[2]}, true, false},
        {"counts differ", {three[0], three[1], {3, 4, three[2].data}}, true, false},
        {"sequence zero", {{0, 3, three[0].data}, three[1], three[2]}, true, false},
        {"sequence past the count", {three[0], three[1], {4, 3, three[2].data}}, true, false},
        {"count zero", {{1, 0, profile}}, true, false},
        {"grey profile on RGB", split(greyProfile(), 1), false, false},
        {"not a profile", {{1, 1, Bytes(200, 0x5A)}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture;
        const ReadResult result = readInto(picture, &Picture::readJPG, flatJPEG(8, 8, 128, 64, 32, c.chunks));
        EXPECT_EQ(result.ok, c.ok);
        // After a failed read the picture has no pixels worth comparing, so the colour is checked
        // only on success.
        if (c.ok) {
            // The two possible results, 188 and 128, are 60 levels apart, so a tolerance of 4
            // can't confuse them.
            EXPECT_NEAR(channel(pixel(picture, 4, 4), 16), c.converted ? 188 : 128, 4);
        }
    }
}

namespace {

// The offset of the frame header's height in a baseline JPEG (after 0xFF 0xC0, length, precision).
std::size_t sofHeightOffset(const Bytes& file)
{
    // The search starts after the two-byte start marker and accepts a baseline (0xC0) or
    // progressive (0xC2) frame header. From its 0xFF, two marker bytes, two length bytes and one
    // precision byte lead to the height at + 5.
    for (std::size_t i = 2; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2))
            return i + 5;
    // Zero means that no frame header was found; it can't be a real offset, because the file
    // begins with the start marker.
    return 0;
}

} // namespace

TEST(PictureJPEG, DamagedAndHugeFilesFailCleanly)
{
    if (!haveConvert())
        GTEST_SKIP() << "no " << kConvert;
    tessora::test::TempDir dir;
    const Bytes file = convert(dir, "-size 64x64 gradient:red-blue -quality 90", "g.jpg");
    ASSERT_GT(file.size(), 200u);
    Picture picture;
    ASSERT_TRUE(readInto(picture, &Picture::readJPG, file).ok);
    // The cuts leave nothing, only the start marker, part of the headers, and about half the file.
    // Even the last, which may already hold decodable rows, must count as a failure.
    for (std::size_t keep : {std::size_t(0), std::size_t(2), std::size_t(100), file.size() / 2}) {
        SCOPED_TRACE(keep);
        EXPECT_FALSE(readInto(picture, &Picture::readJPG, Bytes(file.begin(), file.begin() + long(keep))).ok);
    }
    Bytes corrupt = file;
    // The first third stays intact, and everything after it becomes 0xFF, the byte that introduces
    // JPEG markers.
    std::fill(corrupt.begin() + long(corrupt.size() / 3), corrupt.end(), 0xFF);
    readInto(picture, &Picture::readJPG, corrupt); // whatever the result, no crash and no leak

    // 60000 x 60000: refused from the header, the picture unchanged.
    Bytes huge = file;
    const std::size_t at = sofHeightOffset(huge);
    // Without this check a failed search would let the loop below overwrite the start of the file.
    ASSERT_NE(at, 0u);
    // Height and width follow each other as two-byte numbers with the high byte first: 0xEA60 is
    // 60000.
    for (std::size_t i : {at, at + 2})
        huge[i] = 0xEA, huge[i + 1] = 0x60;
    // A small known size makes it visible that the refused header has not resized the picture.
    ASSERT_TRUE(picture.setSize(5, 5));
    EXPECT_FALSE(readInto(picture, &Picture::readJPG, huge).ok);
    EXPECT_EQ(picture.getWidth(), 5);
}

// --- Detection -------------------------------------------------------------------------------

TEST(PictureDetect, TriesPNGThenJPEGThenTGAFromTheSamePosition)
{
    Picture source;
    ASSERT_TRUE(source.setSize(3, 2));
    // Each pixel is opaque and has its own grey level, from 0x000000 to 0x555555, so a shifted or
    // flipped result would differ.
    for (int i = 0; i < 6; ++i)
        source.getData()[i] = 0xFF000000u | std::uint32_t(i * 0x111111);
    OV::GP::MemoryStream out;
    out.init(IStorage::eAccessReadWrite, 0, 256);
    // Six bytes that belong to no picture. The read below starts at offset 6, so a reader that
    // went back to 0 between its attempts would meet the prefix instead.
    out.writeRaw("prefix", 6);
    const std::uint32_t n = source.writeTGA(out, 0);
    const Bytes bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + 6 + n);

    Picture picture;
    // TGA comes last, so this succeeds only if the failed PNG and JPEG attempts have put the
    // stream back where it was.
    ASSERT_TRUE(readInto(picture, &Picture::readDetect, bytes, true, Endian::eLittleEndian, 6).ok);
    EXPECT_EQ(pixels(picture), pixels(source));

    // Returns instead of skipping, so that the TGA part above still counts as a passed test.
    if (!haveConvert())
        return;
    tessora::test::TempDir dir;
    for (const char* name : {"d.png", "d.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes file = convert(dir, "-size 5x4 xc:white", name);
        ASSERT_TRUE(readInto(picture, &Picture::readDetect, file).ok);
        EXPECT_EQ(picture.getWidth(), 5);
        EXPECT_EQ(picture.getHeight(), 4);
    }
}

// --- Properties record -----------------------------------------------------------------------

namespace {

// Counts the change notifications, so a test can tell how often reading a record reports a change.
class CountingProperties : public PictureProperties {
public:
    void propertiesChanged() override { ++changes; }
    int changes = 0;
};

} // namespace

TEST(PictureProperties, RecordIsThirtyThreeBytesInTheStreamsOrder)
{
    // The fields get values that can be told apart, among them a negative border to check the sign
    // and 0x01020304 to check the order of its bytes.
    CountingProperties properties;
    properties.setAlphaChannel(true);
    properties.setAnimationOrientation(PictureProperties::eHorizontal);
    properties.setNumAnimations(5);
    properties.setVertResizable(true);
    properties.setFixedTop(1);
    properties.setFixedBottom(-2);
    properties.setFixedLeft(3);
    properties.setFixedRight(0x01020304);

    for (Endian::eByteOrder order : {Endian::eLittleEndian, Endian::eBigEndian}) {
        SCOPED_TRACE(order);
        OV::GP::MemoryStream out;
        out.init(IStorage::eAccessReadWrite, 0, 64);
        out.setByteOrder(order);
        EXPECT_TRUE(properties.write(out));
        // One byte for alpha and eight 32-bit numbers: version, orientation, frame count, resize
        // flags and four borders, 1 + 8 * 4 = 33.
        ASSERT_EQ(out.getStorage()->getPos64(), 33);
        const Bytes bytes(out.getMemoryStorage().getData(), out.getMemoryStorage().getData() + 33);
        const bool little = order == Endian::eLittleEndian;
        // The lowest byte of a number comes first in little-endian order and last in big-endian
        // order, so the version's 1 is at offset 0 or 3. The single alpha byte shifts the later
        // numbers to odd offsets.
        EXPECT_EQ(bytes[little ? 0 : 3], 1);  // version
        EXPECT_EQ(bytes[4], 1);                // alpha
        EXPECT_EQ(bytes[little ? 5 : 8], 2);   // orientation
        EXPECT_EQ(bytes[little ? 9 : 12], 5);  // frames
        // Only vertical resizing was turned on, and it is stored as the value 1.
        EXPECT_EQ(bytes[little ? 13 : 16], 1); // resize flags
        // The right border is the last number in the record, and its lowest byte is 0x04.
        EXPECT_EQ(bytes[little ? 29 : 32], 4); // right border, least significant byte

        CountingProperties back;
        OV::GP::MemoryStream in;
        in.init(IStorage::eAccessRead, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
        // Reading needs the same order as writing, because the record itself doesn't say which one
        // was used.
        in.setByteOrder(order);
        ASSERT_TRUE(back.read(in));
        // A whole record counts as one change, not as one for each field.
        EXPECT_EQ(back.changes, 1);
        EXPECT_TRUE(back.hasAlphaChannel());
        EXPECT_EQ(back.getAnimationOrientation(), PictureProperties::eHorizontal);
        EXPECT_EQ(back.getNumAnimations(), 5u);
        EXPECT_EQ(back.getResizeFlags(), 1u);
        EXPECT_EQ(back.getFixedTop(), 1);
        EXPECT_EQ(back.getFixedBottom(), -2);
        EXPECT_EQ(back.getFixedLeft(), 3);
        EXPECT_EQ(back.getFixedRight(), 0x01020304);
    }
}

TEST(PictureProperties, AnyNonZeroAlphaByteReadsTrue)
{
    // All other fields are 0, so the record is complete in length and only the version and the
    // alpha byte carry a value.
    Bytes bytes(33, 0);
    bytes[0] = 7; // another version is read all the same
    // Neither 0 nor 1, so a reader that compared the byte with 1 would miss it.
    bytes[4] = 0x80;
    CountingProperties back;
    OV::GP::MemoryStream in;
    in.init(IStorage::eAccessRead, bytes.data(), bytes.size());
    ASSERT_TRUE(back.read(in));
    EXPECT_TRUE(back.hasAlphaChannel());
    // A stored frame count of 0 is handed back as 0 and not raised to 1.
    EXPECT_EQ(back.getNumAnimations(), 0u);
}
