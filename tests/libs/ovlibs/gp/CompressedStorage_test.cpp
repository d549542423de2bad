#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "gp/CompressedStorage.h"
#include "gp/CompressedStream.h"
#include "gp/MemoryStorage.h"

using OV::GP::CompressedStorage;
using OV::GP::CompressedStream;
using OV::GP::Endian;
using OV::GP::IStorage;
using OV::GP::MemoryStorage;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr char kApp[] = "Tessora Sound DB";

struct Block {
    const char* code;
    Bytes data;
};

Bytes pattern(std::size_t n, unsigned seed)
{
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>((x >> 24) % 7 == 0 ? x >> 16 : 'a' + (x >> 28));
    }
    return b;
}

std::uint32_t le32(const Bytes& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint32_t code(const char* c)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24 |
           static_cast<unsigned char>(c[1]) << 16 | static_cast<unsigned char>(c[2]) << 8 |
           static_cast<unsigned char>(c[3]);
}

void putLe32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Writes a document through a CompressedStream over memory and returns its bytes.
Bytes writeDocument(const std::vector<Block>& blocks, std::uint32_t method = CompressedStorage::kMethodZLib,
                    Endian::eByteOrder order = Endian::eLittleEndian, std::uint32_t version = 3)
{
    MemoryStorage memory;
    EXPECT_TRUE(memory.init(IStorage::eAccessWrite, 0, 4096));
    {
        CompressedStream stream;
        CompressedStorage& cs = stream.getCompressedStorage();
        cs.setByteOrder(order);
        EXPECT_TRUE(stream.initStorage(kApp, version, &memory));
        cs.setMethod(method);
        for (const auto& block : blocks) {
            cs.setBlockCode(code(block.code));
            EXPECT_EQ(cs.write(block.data.data(), block.data.size()), block.data.size());
            EXPECT_TRUE(cs.finishBlock());
        }
        stream.closeStorage();
    }
    const auto end = static_cast<std::size_t>(memory.getPos64());
    return Bytes(memory.getData(), memory.getData() + end);
}

// A reader over a copy of the bytes.
struct Reader {
    explicit Reader(const Bytes& bytes, std::uint32_t maxVersion = 3, const char* app = kApp) : data(bytes)
    {
        memory.init(IStorage::eAccessRead, data.data(), data.size());
        opened = stream.initStorage(app, maxVersion, &memory);
    }
    CompressedStorage& cs() { return stream.getCompressedStorage(); }
    Bytes read(std::size_t n)
    {
        Bytes out(n);
        out.resize(cs().read(out.data(), n));
        return out;
    }

    Bytes data;
    MemoryStorage memory;
    CompressedStream stream;
    bool opened = false;
};

Bytes concat(const std::vector<Block>& blocks)
{
    Bytes all;
    for (const auto& b : blocks)
        all.insert(all.end(), b.data.begin(), b.data.end());
    return all;
}

} // namespace

TEST(CompressedStorage, ThreeBytesGiveDocumentHeaderAndOneZlibBlock)
{
    const Bytes doc = writeDocument({{"gnrc", {'a', 'b', 'c'}}});
    ASSERT_GT(doc.size(), 84u);
    EXPECT_EQ(std::string(doc.begin(), doc.begin() + 4), "-vo-"); // little-endian four-character code
    EXPECT_EQ(le32(doc, 4), 2u);
    EXPECT_EQ(std::string(doc.begin() + 8, doc.begin() + 24), "#OV#CS#Document#");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(doc.data() + 24)), kApp);
    EXPECT_EQ(doc[24 + sizeof kApp], 0);
    EXPECT_EQ(le32(doc, 56), 3u);

    EXPECT_EQ(le32(doc, 60), CompressedStorage::kBlockMagic);
    EXPECT_EQ(le32(doc, 64), 2u);
    EXPECT_EQ(le32(doc, 68), CompressedStorage::kDefaultBlockCode);
    EXPECT_EQ(le32(doc, 72), CompressedStorage::kMethodZLib);
    EXPECT_EQ(le32(doc, 76), doc.size() - 84);
    EXPECT_EQ(le32(doc, 80), 3u);

    Bytes out(16);
    uLongf outLen = out.size();
    ASSERT_EQ(uncompress(out.data(), &outLen, doc.data() + 84, doc.size() - 84), Z_OK);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(outLen)), "abc");
}

struct RoundTripCase {
    const char* label;
    Endian::eByteOrder order;
    std::uint32_t method;
};

class CompressedRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CompressedRoundTrip, BlocksReadBackInOrderAcrossBoundaries)
{
    const auto& c = GetParam();
    // Larger than the codec's buffers, an empty block, and a small one.
    const std::vector<Block> blocks = {
        {"info", pattern(100000, 1)}, {"chan", {}}, {"slot", pattern(5, 2)}, {"slot", pattern(70000, 3)}};
    const Bytes doc = writeDocument(blocks, c.method, c.order);
    const char* magic = c.order == Endian::eLittleEndian ? "-vo-" : "-ov-";
    EXPECT_EQ(std::string(doc.begin(), doc.begin() + 4), magic);

    {
        Reader r(doc);
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.cs().getByteOrder(), c.order);
        EXPECT_EQ(r.stream.getByteOrder(), c.order);
        unsigned version = 0;
        EXPECT_EQ(r.cs().checkReadVersions(version), CompressedStorage::kVersionAccepted);
        EXPECT_EQ(version, 3u);
        // One read spanning every block.
        EXPECT_EQ(r.read(200000), concat(blocks));
        EXPECT_EQ(r.cs().getState(), IStorage::eStateEnd);
    }
    {
        Reader r(doc);
        for (const auto& block : blocks) {
            EXPECT_EQ(r.cs().getReadBlockMagic(), code(block.code));
            ASSERT_EQ(r.cs().getReadBlockSize(), block.data.size());
            if (block.code == std::string("chan"))
                r.cs().skipReadBlock();
            else
                EXPECT_EQ(r.read(block.data.size()), block.data);
        }
        EXPECT_EQ(r.cs().getReadBlockMagic(), CompressedStorage::kMethodNone);
        EXPECT_EQ(r.cs().getReadBlockSize(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CompressedRoundTrip,
                         ::testing::Values(RoundTripCase{"zlibLittle", Endian::eLittleEndian, CompressedStorage::kMethodZLib},
                                           RoundTripCase{"zlibBig", Endian::eBigEndian, CompressedStorage::kMethodZLib},
                                           RoundTripCase{"noneLittle", Endian::eLittleEndian, CompressedStorage::kMethodNone},
                                           RoundTripCase{"noneBig", Endian::eBigEndian, CompressedStorage::kMethodNone}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CompressedStorage, SeeksForwardBackwardAndToBlockEnds)
{
    const std::vector<Block> blocks = {{"aaaa", pattern(50000, 4)}, {"bbbb", pattern(40000, 5)}, {"cccc", pattern(10, 6)}};
    const Bytes all = concat(blocks);
    Reader r(writeDocument(blocks));
    ASSERT_TRUE(r.opened);
    const auto slice = [&](std::size_t from, std::size_t n) { return Bytes(all.begin() + from, all.begin() + from + n); };

    EXPECT_EQ(r.read(60000), slice(0, 60000));
    r.cs().seek64(0, IStorage::eSeekBegin); // back to the first block
    EXPECT_EQ(r.cs().getPos64(), 0);
    EXPECT_EQ(r.read(100), slice(0, 100));

    r.cs().seek64(30000, IStorage::eSeekCurrent); // forward inside the attached block
    EXPECT_EQ(r.read(100), slice(30100, 100));

    r.cs().seek64(50000, IStorage::eSeekBegin); // exactly the end of the first block
    EXPECT_EQ(r.cs().getPos64(), 50000);
    EXPECT_EQ(r.cs().getReadBlockMagic(), OV::GP::fourCC("bbbb"));
    EXPECT_EQ(r.read(10), slice(50000, 10));

    r.cs().seek64(20, IStorage::eSeekEnd); // from the end: ignored
    EXPECT_EQ(r.cs().getPos64(), 50010);
    EXPECT_TRUE(r.cs().isGood());

    r.cs().seek64(89995, IStorage::eSeekBegin); // backwards, then into the middle of another block
    EXPECT_EQ(r.read(10), slice(89995, 10));
    EXPECT_EQ(r.read(100), slice(90005, 5));
    EXPECT_EQ(r.cs().getState(), IStorage::eStateEnd);

    r.cs().seek64(40, IStorage::eSeekBegin); // a seek brings an ended storage back
    EXPECT_TRUE(r.cs().isGood());
    EXPECT_EQ(r.read(4), slice(40, 4));
    r.cs().seek64(all.size() + 1, IStorage::eSeekBegin);
    EXPECT_TRUE(r.cs().hasError());
}

TEST(CompressedStorage, VersionChecks)
{
    const Bytes v4 = writeDocument({{"gnrc", {1, 2}}}, CompressedStorage::kMethodZLib, Endian::eLittleEndian, 4);
    Bytes oldHeader = v4;
    putLe32(oldHeader, 4, 1);
    Bytes badTag = v4;
    badTag[9] = 'X';
    Bytes badHeaderVersion = v4;
    putLe32(badHeaderVersion, 4, 3);
    const Bytes headerless(v4.begin() + 60, v4.end());

    struct Case {
        const char* label;
        const Bytes* doc;
        std::uint32_t maxVersion;
        const char* app;
        int result;
        unsigned version;
    } cases[] = {
        {"newer than the reader", &v4, 3, kApp, CompressedStorage::kVersionNewer, 4},
        {"same version", &v4, 4, kApp, CompressedStorage::kVersionAccepted, 4},
        {"older than the reader", &v4, 9, kApp, CompressedStorage::kVersionAccepted, 4},
        {"other application", &v4, 4, "Someone Else", CompressedStorage::kVersionOtherApplication, 4},
        {"header version 1", &oldHeader, 4, kApp, CompressedStorage::kVersionOldHeader, 0},
        {"document tag", &badTag, 4, kApp, CompressedStorage::kVersionUnreadable, 0},
        {"header version 3", &badHeaderVersion, 4, kApp, CompressedStorage::kVersionBadHeaderVersion, 0},
        {"no document header", &headerless, 7, kApp, CompressedStorage::kVersionAccepted, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Reader r(*c.doc, c.maxVersion, c.app);
        unsigned version = 99;
        EXPECT_EQ(r.cs().checkReadVersions(version), c.result);
        EXPECT_EQ(version, c.version);
    }
}

TEST(CompressedStorage, ReadsVersionOneBlocks)
{
    const Bytes payload = pattern(300, 7);
    Bytes packed(compressBound(payload.size()));
    uLongf packedLen = packed.size();
    ASSERT_EQ(compress2(packed.data(), &packedLen, payload.data(), payload.size(), 9), Z_OK);
    packed.resize(packedLen);

    Bytes doc = {'-', 'V', 'O', '-', 1, 0, 0, 0, 1, 0, 0, 0};
    doc.resize(20);
    putLe32(doc, 12, static_cast<std::uint32_t>(packed.size()));
    putLe32(doc, 16, static_cast<std::uint32_t>(payload.size()));
    doc.insert(doc.end(), packed.begin(), packed.end());
    const Bytes stored = {'o', 'k'};
    Bytes plain = {'-', 'V', 'O', '-', 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0};
    plain.insert(plain.end(), stored.begin(), stored.end());
    doc.insert(doc.end(), plain.begin(), plain.end());

    Reader r(doc);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.cs().getReadBlockMagic(), CompressedStorage::kDefaultBlockCode);
    EXPECT_EQ(r.read(300), payload);
    EXPECT_EQ(r.read(10), stored);
}

// Damaged files fail cleanly: the read stops with the error state, never delivers more than a
// block declares, and never hangs.
TEST(CompressedStorage, DamagedBlocksFailWithoutOverrun)
{
    const Bytes payload = pattern(5000, 8);
    const Bytes good = writeDocument({{"gnrc", payload}});
    const std::size_t block = 60;

    struct Case {
        const char* label;
        std::function<void(Bytes&)> damage;
        bool opens;
    } cases[] = {
        {"unknown method", [&](Bytes& b) { std::memcpy(&b[block + 12], "dcba", 4); }, false},
        {"stored size past the end", [&](Bytes& b) { putLe32(b, block + 16, le32(b, block + 16) + 1); }, false},
        {"declared smaller than the stream", [&](Bytes& b) { putLe32(b, block + 20, 100); }, true},
        {"declared larger than the stream", [&](Bytes& b) { putLe32(b, block + 20, 6000); }, true},
        {"stream cut short", [&](Bytes& b) {
             b.resize(b.size() - 40);
             putLe32(b, block + 16, le32(b, block + 16) - 40);
         }, true},
        {"stream bytes corrupted", [&](Bytes& b) { std::memset(&b[block + 24 + 10], 0xFF, 30); }, true},
        {"stored block longer than it yields",
         [&](Bytes& b) { putLe32(b, block + 12, CompressedStorage::kMethodNone); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes doc = good;
        c.damage(doc);
        Reader r(doc);
        EXPECT_EQ(r.opened, c.opens);
        if (!r.opened) {
            EXPECT_TRUE(r.cs().hasError());
            continue;
        }
        const std::size_t declared = r.cs().getReadBlockSize();
        std::vector<std::uint8_t> out(8000, 0xA5);
        const std::size_t got = r.cs().read(out.data(), out.size());
        EXPECT_LE(got, declared);
        EXPECT_TRUE(r.cs().hasError());
        for (std::size_t i = declared; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xA5) << "written past the declared block size at " << i;
    }
}
