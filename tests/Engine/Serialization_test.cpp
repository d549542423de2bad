/*
 * Writes a small structured object as a chunk into a memory stream, reads it back, and then
 * damages the bytes to see which error each defect raises. The write and read helpers each open a
 * stream and context of their own, so a byte vector is the whole link between the two sides. The
 * object keeps one field per section, and a lost or misplaced section therefore shows up as a
 * wrong field.
 */
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/BSerializableStructured.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"

#include "gp/MemoryStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Sample : public SER::BSerializableStructured {
public:
    std::uint16_t getSerType() const override { return 0x45; }
    std::uint16_t getStructVersion() const override { return 0x11; }
    // Each hook leaves one entry, so the round trip expects two entries after a single read.
    void preRead() override { events.push_back("preRead"); }
    void postRead() override { events.push_back("postRead"); }
    void doReadPubPars(SER::ReadContext& c, std::uint16_t v) override
    {
        readVersion = v;
        a = c.readS32();
    }
    void doReadPrivPars(SER::ReadContext& c, std::uint16_t) override { b = c.readF32(); }
    void doReadChildren(SER::ReadContext& c, std::uint16_t) override { flag = c.readBool(); }
    void doWritePubPars(SER::WriteContext& c) override { c.writeS32(a); }
    void doWritePrivPars(SER::WriteContext& c) override { c.writeF32(b); }
    void doWriteChildren(SER::WriteContext& c) override { c.writeBool(flag); }

    std::int32_t a = 0;
    float b = 0;
    bool flag = false;
    std::uint16_t readVersion = 0;
    std::vector<const char*> events;
};

std::vector<unsigned char> write(Sample& s)
{
    OV::GP::MemoryStream stream;
    EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{256}));
    SER::WriteContext context(stream);
    SER::WriteChunk(context, s);
    auto& storage = stream.getMemoryStorage();
    // The position after the write is taken as the byte count, so it has to be fetched before the
    // seek back to 0, and the stream must stand at its end once the lengths are patched.
    const auto size = static_cast<std::size_t>(storage.getPos64());
    std::vector<unsigned char> bytes(size);
    storage.seek64(0, OV::GP::IStorage::eSeekBegin);
    storage.read(bytes.data(), size);
    return bytes;
}

void read(std::vector<unsigned char>& bytes, Sample& s)
{
    OV::GP::MemoryStream stream;
    // A fatal assertion needs a void function and leaves only this helper; the calling test goes
    // on.
    ASSERT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
    SER::ReadContext context(stream);
    SER::ReadChunk(context, s);
}

TEST(Serialization, ChunksRoundTripWithPatchedLengths)
{
    Sample out;
    out.a = -7;
    out.b = 2.5f;
    out.flag = true;
    std::vector<unsigned char> bytes = write(out);
    // u16 id + u32 length, then the body; the outer length covers everything after its field.
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x45);
    // Little-endian: the fourth byte is widened to unsigned first, because a value of 128 or more
    // shifted by 24 does not fit a signed int.
    const std::uint32_t length = bytes[2] | bytes[3] << 8 | bytes[4] << 16 | static_cast<std::uint32_t>(bytes[5]) << 24;
    EXPECT_EQ(length, bytes.size() - 6);

    Sample in;
    read(bytes, in);
    EXPECT_EQ(in.a, -7);
    EXPECT_EQ(in.b, 2.5f);
    EXPECT_TRUE(in.flag);
    EXPECT_EQ(in.readVersion, 0x11);
    ASSERT_EQ(in.events.size(), 2u);
}

TEST(Serialization, DamagedOrForeignDataIsRefusedWithTheRightError)
{
    Sample out;
    const std::vector<unsigned char> good = write(out);

    std::vector<unsigned char> wrongId = good;
    wrongId[0] = 0x46;
    std::vector<unsigned char> future = good;
    future[7] = 0x12; // struct version byte after the id, length and structured flag
    std::vector<unsigned char> longLength = good;
    // The top length byte makes the chunk claim at least 0x7f000000 bytes, far more than the
    // stream holds.
    longLength[5] = 0x7f;
    std::vector<unsigned char> truncated(good.begin(), good.begin() + static_cast<long>(good.size()) - 1);
    // Lowering the outer length to match the lost byte keeps the frame consistent, so the shortage
    // can surface only inside the body.
    truncated[2] = static_cast<unsigned char>(truncated[2] - 1);
    std::vector<unsigned char> notStructured = good;
    notStructured[6] = 0;

    struct Case {
        const char* name;
        std::vector<unsigned char>* bytes;
        int code;
    } cases[] = {
        {"wrong chunk id", &wrongId, SER::BSerError::kWrongChunk},
        {"newer struct version", &future, SER::BSerError::kFutureVersion},
        {"length past the data", &longLength, SER::BSerError::kStreamBadRead},
        {"body cut short", &truncated, SER::BSerError::kStreamBadRead},
        {"plain body for a structured class", &notStructured, SER::BSerError::kStructuredMismatch},
    };
    for (Case& c : cases) {
        Sample in;
        try {
            read(*c.bytes, in);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const SER::BSerError& e) {
            EXPECT_EQ(e.code(), c.code) << c.name;
        }
    }
}

TEST(Serialization, CompletingWithoutAnOpenChunkIsAWriteError)
{
    OV::GP::MemoryStream stream;
    ASSERT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{64}));
    SER::WriteContext context(stream);
    EXPECT_THROW(context.completeChunk(), SER::BStreamBadWrite);
}

} // namespace
