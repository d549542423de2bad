/*
 * Checks the stored body of an automation binding without a chunk frame around it: a body comes
 * from the current writer or is built by hand in the older layout, then it is read into an object
 * and compared. Program and group indices are not taken from the bytes but from the read context,
 * which the read helper fills first. Other tests cover the text form of parameter tags, the effect
 * bus worked out for older bodies, and the refusal of bad modes and versions.
 */
#include "Engine/Parameters/BAutomationObject.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../SerTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes writeBody(const BAutomationObject& object)
{
    OV::GP::MemoryStream stream;
    EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{256}));
    SER::WriteContext context(nullptr, BFileName(), 0, 0, 0);
    SER::Write(stream, object, context);
    return tessora::test::SerContents(stream);
}

struct Position {
    std::int32_t program = -1;
    std::int32_t group = -1;
};

void readBody(Bytes& bytes, BAutomationObject& object, Position at = {})
{
    OV::GP::MemoryStream stream;
    ASSERT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, bytes.data(), bytes.size()));
    SER::ReadContext context(nullptr, BFileName(), 0, 0, 0);
    context.currentProgramIndex = at.program;
    context.currentGroupIndex = at.group;
    SER::Read(stream, object, context);
    // The read must stop exactly at the end of the body; a field too few or too many moves this
    // position. A read that throws never gets here.
    EXPECT_EQ(stream.getMemoryStorage().getPos64(), static_cast<std::int64_t>(bytes.size()));
}

// The older body: a send-chain flag where the newer one stores the effect bus.
Bytes olderBody(std::int32_t mode, bool sendFXInInsertChain, const std::string& key)
{
    return tessora::test::SerBuild([&](OV::GP::Stream& s) {
        s.writeBoolean(false);
        s.writeU16(BAutomationObject::kStructVersionSendFlag);
        s.writeS32(mode);
        s.writeBoolean(true); // soft take-over
        s.writeBoolean(sendFXInInsertChain);
        s.writeU16(74);
        s.writeS32(2);
        s.writeF32(0.25f);
        s.writeF32(0.75f);
        s.writeString(key);
    });
}

} // namespace

TEST(AutomationObjectChunk, RoundTripKeepsStoredFieldsAndTakesPositionFromContext)
{
    BAutomationObject source;
    source.adressMode = BAutomationObject::addrHostPar;
    source.softTakeOver = true;
    source.adress = 513;
    source.parTag = static_cast<BParTag>(25); // "cutoff"
    source.objIdx = 3;
    source.chainIdx = 7;
    source.rangeFrom = 0.125f;
    source.rangeTo = 0.875f;

    Bytes bytes = writeBody(source);
    // flag, version, mode, take-over, address, object, bus, two ranges, "cutoff"
    ASSERT_EQ(bytes.size(), 3u + 4 + 1 + 2 + 4 + 4 + 4 + 4 + 4 + 6);
    // The key is the last field, so the final six bytes are its text; the 4 before them in the sum
    // are its length.
    EXPECT_EQ(std::string(bytes.end() - 6, bytes.end()), "cutoff");

    BAutomationObject read;
    readBody(bytes, read, {.program = 130, .group = 4});
    EXPECT_EQ(read.adressMode, BAutomationObject::addrHostPar);
    EXPECT_TRUE(read.softTakeOver);
    EXPECT_EQ(read.adress, 513);
    EXPECT_EQ(read.parTag, 25);
    EXPECT_EQ(read.objIdx, 3);
    EXPECT_EQ(read.chainIdx, 7);
    EXPECT_FLOAT_EQ(read.rangeFrom, 0.125f);
    EXPECT_FLOAT_EQ(read.rangeTo, 0.875f);
    // The source never set these two, so 130 and 4 can come only from the context.
    EXPECT_EQ(read.programIdx, 130);
    EXPECT_EQ(read.groupIdx, 4);
    EXPECT_EQ(read.engine, nullptr);
    EXPECT_EQ(read.switchMode, 0);
}

TEST(AutomationObjectChunk, OnOffTagsSwitchAfterReading)
{
    const struct {
        std::int32_t tag;
        std::int32_t switchMode;
    } cases[] = {{20, 2}, {326, 2}, {431, 2}, {21, 0}, {411, 0}};
    for (const auto& c : cases) {
        BAutomationObject source;
        source.parTag = static_cast<BParTag>(c.tag);
        Bytes bytes = writeBody(source);
        BAutomationObject read;
        // 7 is neither expected result, so the read has to set the mode both for tags that switch
        // (2) and for those that do not (0).
        read.switchMode = 7;
        readBody(bytes, read);
        EXPECT_EQ(read.parTag, c.tag);
        EXPECT_EQ(read.switchMode, c.switchMode) << "tag " << c.tag;
    }
}

TEST(AutomationObjectChunk, TagsWithoutKeyNameKeepTheirNumber)
{
    EXPECT_EQ(BAutomationObject::ParTagToStr(static_cast<BParTag>(20)), "insert_effect_on");
    EXPECT_EQ(BAutomationObject::ParTagToStr(static_cast<BParTag>(8400)), "8400");
    EXPECT_EQ(BAutomationObject::ParTagToStr(parTagNone), "");
    EXPECT_EQ(BAutomationObject::StrToParTag("intmod_on"), 431);
    EXPECT_EQ(BAutomationObject::StrToParTag("8400"), 8400);
    // Digits must fill the whole text and fit the number: 12abc has a tail, -5 a sign, and
    // 99999999999 exceeds 32 bits.
    for (const char* unknown : {"no_such_key", "12abc", "-5", "", "99999999999"})
        EXPECT_EQ(BAutomationObject::StrToParTag(unknown), parTagNone) << unknown;
    EXPECT_EQ(BAutomationObject::StrToParTag(nullptr), parTagNone);

    BAutomationObject source;
    source.parTag = static_cast<BParTag>(8400);
    // With no key name, the tag travels as the text 8400 and is turned back into the number on
    // reading.
    Bytes bytes = writeBody(source);
    BAutomationObject read;
    readBody(bytes, read);
    EXPECT_EQ(read.parTag, 8400);
}

TEST(AutomationObjectChunk, OlderBodyDerivesTheEffectBus)
{
    const struct {
        const char* key;
        bool flag;
        std::int32_t groupBefore;
        std::int32_t bus;
    } cases[] = {
        {"cutoff", false, -1, 1},           // insert-effect parameter
        {"send_effect_on", false, -1, 0},   // send effect in the send chain
        {"send_effect_on", true, -1, 1},    // send effects lying in the insert chain
        {"volume", true, -1, -1},           // not an effect parameter
        {"cutoff", false, 2, 0},            // a group's binding
    };
    for (const auto& c : cases) {
        Bytes bytes = olderBody(BAutomationObject::addrMidiCtrl, c.flag, c.key);
        BAutomationObject read;
        // The bus depends on the group the object had before the read, not on the context's group
        // 5: cutoff with the flag off gives bus 1 for group -1 but bus 0 for group 2. The read
        // must therefore work out the bus before it stores the new group.
        read.groupIdx = c.groupBefore;
        readBody(bytes, read, {.program = 0, .group = 5});
        EXPECT_EQ(read.chainIdx, c.bus) << c.key << " flag " << c.flag << " group " << c.groupBefore;
        EXPECT_EQ(read.adressMode, BAutomationObject::addrMidiCtrl);
        EXPECT_TRUE(read.softTakeOver);
        EXPECT_EQ(read.adress, 74);
        EXPECT_EQ(read.objIdx, 2);
        EXPECT_FLOAT_EQ(read.rangeFrom, 0.25f);
        EXPECT_FLOAT_EQ(read.rangeTo, 0.75f);
        EXPECT_EQ(read.parTag, BAutomationObject::StrToParTag(c.key));
        EXPECT_EQ(read.groupIdx, 5);
    }
}

TEST(AutomationObjectChunk, AddressModeOutsideItsRangeIsRefused)
{
    for (std::int32_t mode : {3, -1}) {
        BAutomationObject bad;
        bad.adressMode = mode;
        EXPECT_THROW(writeBody(bad), SER::BWrongValue) << mode;

        Bytes older = olderBody(mode, false, "cutoff");
        BAutomationObject read;
        EXPECT_THROW(readBody(older, read), SER::BWrongValue) << mode;

        BAutomationObject good;
        Bytes current = writeBody(good);
        current[3] = static_cast<std::uint8_t>(mode); // low byte of the little-endian mode
        // 3 is stored as 03 00 00 00, so the low byte is enough on top of a valid mode's zero
        // upper bytes; -1 needs ff in all four bytes, or the value would read as 255.
        if (mode < 0)
            current[4] = current[5] = current[6] = 0xff;
        EXPECT_THROW(readBody(current, read), SER::BWrongValue) << mode;
    }
}

TEST(AutomationObjectChunk, OtherVersionsAreRefused)
{
    Bytes bytes = writeBody(BAutomationObject());
    BAutomationObject read;
    // Byte 0 is the structured flag, so byte 1 is the low byte of the version.
    bytes[1] = 0x6f;
    EXPECT_THROW(readBody(bytes, read), SER::BUnknownVersion);
    bytes[1] = 0x72;
    EXPECT_THROW(readBody(bytes, read), SER::BFutureVersion);
}
