// The structured object body as stored: the flag and structure version, then the private,
// public and children sections, each behind its own u32 length; readers take the sections as they
// come and never skip by the lengths.
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/BSerializableStructured.h"

#include "gp/Endian.h"
#include "gp/Stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "../SerTestSupport.h"

namespace {

using tessora::test::SerBytes;
using tessora::test::SerReader;
using tessora::test::SerWriter;

using Writer = std::function<void(OV::GP::Stream&)>;
using Reader = std::function<void(OV::GP::Stream&, std::uint16_t)>;

// Each section's reader and writer given by the test.
class Sections : public SER::BSerializableStructured {
public:
    std::uint16_t getSerType() const override { return 0x51; }
    std::uint16_t getStructVersion() const override { return version; }
    void doWritePrivPars(OV::GP::Stream& s, SER::WriteContext&) const override { if (writePriv) writePriv(s); }
    void doWritePubPars(OV::GP::Stream& s, SER::WriteContext&) const override { if (writePub) writePub(s); }
    void doWriteChildren(OV::GP::Stream& s, SER::WriteContext&) const override { if (writeChildren) writeChildren(s); }
    void doReadPrivPars(OV::GP::Stream& s, std::uint16_t v, SER::ReadContext&) override { if (readPriv) readPriv(s, v); }
    void doReadPubPars(OV::GP::Stream& s, std::uint16_t v, SER::ReadContext&) override { if (readPub) readPub(s, v); }
    void doReadChildren(OV::GP::Stream& s, std::uint16_t v, SER::ReadContext&) override { if (readChildren) readChildren(s, v); }

    std::uint16_t version = 7;
    Writer writePriv, writePub, writeChildren;
    Reader readPriv, readPub, readChildren;
};

SerBytes Written(const Sections& object, OV::GP::Endian::eByteOrder order = OV::GP::Endian::eLittleEndian)
{
    SerWriter w(0, BFileName(), order);
    SER::Write(w.stream, object, w.context);
    return w.bytes();
}

TEST(StructuredBody, EmptySectionsAreTwelveZeroBytesAfterTheVersion)
{
    Sections empty;
    empty.version = 0x0102;
    EXPECT_EQ(Written(empty), (SerBytes{1, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Written(empty, OV::GP::Endian::eBigEndian), (SerBytes{1, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(StructuredBody, WithoutStorageNothingIsWrittenAndTheWriteFails)
{
    // Positions of a stream without storage mean nothing; lengths patched from them would be
    // garbage, so the write is refused instead.
    Sections object;
    OV::GP::Stream detached;
    SER::WriteContext context(nullptr, BFileName(), 0, 0, 0);
    EXPECT_THROW(object.doWrite(detached, context), SER::BStreamBadWrite);
}

TEST(StructuredBody, SectionsStandPrivatePublicChildrenEachBehindItsLength)
{
    Sections object;
    object.writePriv = [](OV::GP::Stream& s) { s.writeU8(0xA1); };
    object.writePub = [](OV::GP::Stream& s) { s.writeU16(0xB2B3); };
    object.writeChildren = [](OV::GP::Stream& s) { s.writeU32(0xC4C5C6C7); };
    EXPECT_EQ(Written(object), (SerBytes{1, 7, 0,                          //
                                         1, 0, 0, 0, 0xA1,                 // private
                                         2, 0, 0, 0, 0xB3, 0xB2,           // public
                                         4, 0, 0, 0, 0xC7, 0xC6, 0xC5, 0xC4})); // children
    EXPECT_EQ(Written(object, OV::GP::Endian::eBigEndian), (SerBytes{1, 0, 7,                       //
                                                                     0, 0, 0, 1, 0xA1,              //
                                                                     0, 0, 0, 2, 0xB2, 0xB3,        //
                                                                     0, 0, 0, 4, 0xC4, 0xC5, 0xC6, 0xC7}));
}

TEST(StructuredBody, ReadersGetTheStoredVersionAndMustConsumeTheirSectionExactly)
{
    Sections stored;
    stored.version = 5;
    stored.writePriv = [](OV::GP::Stream& s) {
        s.writeU32(11);
        s.writeU32(22); // a value an older reader does not know
    };
    stored.writePub = [](OV::GP::Stream& s) { s.writeU32(33); };
    const SerBytes bytes = Written(stored);

    struct Case {
        const char* name;
        bool consumesAll;
        std::uint32_t publicValue;
    } cases[] = {
        {"reader of the newer layout", true, 33},
        // The lengths are not used to skip: the value the private reader left is taken as the
        // public length, and the public reader gets that section's length field.
        {"reader that stops early", false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sections in;
        in.version = 9;
        std::uint16_t seen = 0;
        std::uint32_t publicValue = 0;
        in.readPriv = [&](OV::GP::Stream& s, std::uint16_t v) {
            seen = v;
            s.readU32();
            if (c.consumesAll)
                s.readU32();
        };
        in.readPub = [&](OV::GP::Stream& s, std::uint16_t) { publicValue = s.readU32(); };
        SerReader r(bytes);
        SER::Read(r.stream, in, r.context);
        EXPECT_EQ(seen, 5);
        EXPECT_EQ(publicValue, c.publicValue);
    }
}

TEST(StructuredBody, TruncatedBodiesAreRefusedWithoutReadingPastTheData)
{
    Sections stored;
    stored.writePriv = [](OV::GP::Stream& s) { s.writeU32(1); };
    stored.writePub = [](OV::GP::Stream& s) { s.writeString(std::string("public")); };
    stored.writeChildren = [](OV::GP::Stream& s) { s.writeU64(2); };
    const SerBytes whole = Written(stored);
    // Every proper prefix fails with "could not read", never with a crash or a success.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        Sections in;
        in.readPriv = [](OV::GP::Stream& s, std::uint16_t) { s.readU32(); };
        in.readPub = [](OV::GP::Stream& s, std::uint16_t) { s.readString(); };
        in.readChildren = [](OV::GP::Stream& s, std::uint16_t) { s.readU64(); };
        SerReader r(SerBytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        try {
            SER::Read(r.stream, in, r.context);
            ADD_FAILURE() << "accepted";
        } catch (const SER::BSerError& e) {
            EXPECT_EQ(e.code(), SER::eSerReadFailure);
            EXPECT_STREQ(e.what(), "could not read");
        }
    }
}

} // namespace
