// Chunk bodies of the output configuration and its partitions, the insert bus and the script
// block, and the output-configuration files.
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BOutputConfigurationFile.h"
#include "Engine/Parameters/BParScript.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/SerArray.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Core/BPatchHeaderV42.h"
#include "gp/Hash.h"
#include "gp/Message.h"
#include "gp/MemoryStream.h"
#include "platform/FinderInfo.h"

#include "../../support/TestSupport.h"
#include "../MultiTestPool.h"
#include "../SerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using tessora::test::SerBytes;
using tessora::test::SerReader;
using tessora::test::SerWriter;

// Turns a filesystem path into the engine's own file name type. The text is read as POSIX style,
// which matches what path::string() gives on the platforms these tests run on.
BFileName PathOf(const std::filesystem::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

// Two stereo outputs and two aux returns at 4 and 5 after two further outputs.
void FourPartitions(BOutputConfiguration& config)
{
    // The reset comes first so that partitions past 5 hold nothing left over from earlier use. The
    // tests that store this layout rely on its having two aux returns, indices 0 and 1, the second
    // with a single channel.
    config.ResetParameters();
    auto set = [&](int p, const char* name, int channels, int aux) {
        config.partitions[p].SetName(name);
        config.SetPartitionChannels(p, channels);
        config.partitions[p].auxIdx = static_cast<std::int16_t>(aux);
    };
    set(0, "main", 2, -1);
    set(1, "mono", 1, -1);
    set(2, "surround", 6, -1);
    set(3, "st. 2", 2, -1);
    set(4, "aux a", 2, 0);
    set(5, "aux b", 1, 1);
}

// ---- output partitions and the configuration -------------------------------------------------

TEST(BOutputConfigurationChunk, PresentPartitionsRoundTripAndAbsentOnesReadBackReset)
{
    tessora::test::EnsureGlobalPool();
    auto source = std::make_unique<BOutputConfiguration>();
    source->ResetParameters();
    source->partitions[0].SetName("st. 1");
    source->SetPartitionChannels(0, 2);
    // The value differs from the reset volume of 1.0, so a field that was skipped on write or read
    // would show up in the comparison below.
    source->partitions[0].volume = 0.25f;
    source->partitions[1].SetName("aux 1");
    source->SetPartitionChannels(1, 2);
    source->partitions[1].auxIdx = 0;
    source->physOutMapping[3] = 77;

    SerWriter writer;
    SER::CHUNKED::Write(writer.stream, *source, writer.context);
    const SerBytes bytes = writer.bytes();
    // Chunk header (6), flag and version (3), mapping count and values (4 + 512): the bitmap.
    const std::size_t bitmap = 6 + 3 + 4 + 128 * 4;
    // Stops the test before the indexing below can run past the end. The bitmap starts at 6 + 3 +
    // 4 + 512 = 525 and takes 16 bytes, so the chunk has to be longer than 541 bytes.
    ASSERT_GT(bytes.size(), bitmap + 16);
    // One bit per partition, lowest bit first: partitions 0 and 1 are present, so the first byte
    // is 1 + 2 = 3.
    EXPECT_EQ(bytes[bitmap], 0x03);
    for (std::size_t i = 1; i < 16; ++i)
        EXPECT_EQ(bytes[bitmap + i], 0) << i;

    auto target = std::make_unique<BOutputConfiguration>();
    target->InitializeDefaults(); // partitions 2 to 6 in use before the read
    // Partition 5 is absent from the stored chunk. Giving it an unusual volume here lets the last
    // check tell a full reset of absent partitions from one that clears just the channel count.
    target->partitions[5].volume = 0.5f;
    SerReader reader(bytes);
    SER::CHUNKED::Read(reader.stream, *target, reader.context);
    // The reader must stop exactly at the end of the chunk; a shorter or longer read would put
    // whatever follows in a larger stream out of step.
    EXPECT_EQ(reader.position(), static_cast<std::int64_t>(bytes.size()));

    EXPECT_EQ(target->partitions[0].GetName(), "st. 1");
    EXPECT_STREQ(target->partitions[1].GetNameForScript(), "aux 1");
    EXPECT_EQ(target->partitions[0].numChannels, 2);
    EXPECT_FLOAT_EQ(target->partitions[0].volume, 0.25f);
    EXPECT_EQ(target->partitions[1].auxIdx, 0);
    EXPECT_EQ(target->physOutMapping[3], 77);
    EXPECT_EQ(target->physOutMapping[4], 4);
    // The read leaves the mask of partitions in use as the counts it wrote.
    EXPECT_TRUE(target->PartitionInUse(0));
    EXPECT_TRUE(target->PartitionInUse(1));
    // Absent partitions must look reset in the channel count, the in-use mask and the aux index,
    // where -1 means the partition is not an aux return.
    for (int p = 2; p < BOutputConfiguration::kMaxPartitions; ++p) {
        EXPECT_EQ(target->partitions[p].numChannels, 0) << p;
        EXPECT_FALSE(target->PartitionInUse(p)) << p;
        EXPECT_EQ(target->partitions[p].auxIdx, -1) << p;
    }
    EXPECT_FLOAT_EQ(target->partitions[5].volume, 1.0f);
}

// Hand-built configuration bodies: mapping count, then what follows it.
SerBytes ConfigurationBody(std::uint16_t version, std::uint32_t mappingCount, int mappingValues)
{
    SerWriter writer;
    // A false flag marks a plain body: the fields follow the version directly, without the sized
    // sections that OlderBus writes after its true flag.
    writer.stream.writeBoolean(false);
    writer.stream.writeU16(version);
    // The count is passed separately from the number of values written, so a body can claim more
    // entries than it holds.
    writer.stream.writeU32(mappingCount);
    // Each value carries its own index: entry 127 is 1127, so a shifted read is visible.
    for (int i = 0; i < mappingValues; ++i)
        writer.stream.writeS32(1000 + i);
    // An all-zero presence bitmap: no partition bodies follow, and the body ends here.
    for (int i = 0; i < 16; ++i)
        writer.stream.writeU8(0);
    return writer.bytes();
}

TEST(BOutputConfigurationChunk, MappingBeyondTheChannelsIsReadPastAndDamagedCountsRefused)
{
    tessora::test::EnsureGlobalPool();
    auto config = std::make_unique<BOutputConfiguration>();
    {
        // The configuration has 128 mapping slots. Of the 130 stored values, 0 to 127 are kept and
        // the last two, 1128 and 1129, are consumed without being stored. If they were left in the
        // stream, the bitmap would be read from the wrong place, which the position check would
        // show.
        const SerBytes bytes = ConfigurationBody(0, 130, 130);
        SerReader reader(bytes);
        SER::Read(reader.stream, *config, reader.context);
        EXPECT_EQ(config->physOutMapping[127], 1127);
        EXPECT_EQ(reader.position(), static_cast<std::int64_t>(bytes.size()));
    }
    {
        // A count of 4294967295 with four values behind it must end in a read error, not in an
        // attempt to take that many entries.
        SerReader reader(ConfigurationBody(0, 0xFFFFFFFFu, 4));
        EXPECT_THROW(SER::Read(reader.stream, *config, reader.context), SER::BStreamBadRead);
    }
    {
        // The body is complete for an empty configuration, so the version number alone causes the
        // refusal. A newer configuration is reported as a future version, while the partition
        // reader below reports a version it does not know as unknown.
        SerReader reader(ConfigurationBody(1, 0, 0));
        EXPECT_THROW(SER::Read(reader.stream, *config, reader.context), SER::BFutureVersion);
    }
}

TEST(BOutputConfigurationChunk, PartitionReadsOnlyItsOwnVersion)
{
    tessora::test::EnsureGlobalPool();
    // The exception is expected on the version itself, so the name after it merely gives the
    // reader something to continue with if it wrongly accepted the version.
    for (std::uint16_t version : {std::uint16_t{0x6f}, std::uint16_t{0x00}}) {
        SerWriter writer;
        writer.stream.writeBoolean(false);
        writer.stream.writeU16(version);
        writer.stream.writeWString("x");
        SerReader reader(writer.bytes());
        auto partition = std::make_unique<BOutputConfiguration::OutputPartition>();
        EXPECT_THROW(SER::Read(reader.stream, *partition, reader.context), SER::BUnknownVersion) << version;
    }
}

// ---- insert bus -------------------------------------------------------------------------------

TEST(BInsertBusChunk, CurrentVersionRoundTrips)
{
    tessora::test::EnsureGlobalPool();
    auto source = std::make_unique<BInsertBus>();
    source->name = "drums";
    source->volume = 0.5f;
    source->pan = -0.25f;
    // The output target is the field that older bus versions do not store, so this test covers it
    // for the current version and the next one covers its absence.
    source->outputTarget = 12;
    SerWriter writer;
    SER::CHUNKED::Write(writer.stream, *source, writer.context);
    const SerBytes bytes = writer.bytes();

    auto target = std::make_unique<BInsertBus>();
    SerReader reader(bytes);
    SER::CHUNKED::Read(reader.stream, *target, reader.context);
    EXPECT_EQ(reader.position(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(target->name, "drums");
    EXPECT_FLOAT_EQ(target->volume, 0.5f);
    EXPECT_FLOAT_EQ(target->pan, -0.25f);
    EXPECT_EQ(target->outputTarget, 12);
}

// A bus body of an older version: empty private section, name and two floats, then the chain
// as a chunk (0x10) or bare (0x01).
SerBytes OlderBus(std::uint16_t version)
{
    // A default bus, used just for its effect chain; its name, volume and pan are not written.
    auto chainSource = std::make_unique<BInsertBus>();
    SerWriter writer;
    OV::GP::Stream& s = writer.stream;
    s.writeBoolean(true);
    s.writeU16(version);
    s.writeU32(0);
    // Reserves a four-byte length to be filled in once the section is written. The flag, version
    // and empty private length take 1 + 2 + 4 = 7 bytes, so this length sits at 7 and its payload
    // starts at 11.
    const std::int64_t pub = SER::ARRAY::BeginCount(s);
    s.writeWString("old bus");
    s.writeF32(0.75f);
    s.writeF32(0.5f);
    // The length covers the payload alone, hence the extra 4 for the length field itself: with the
    // slot at 7, a section that ends at position E is E - 11 bytes long.
    SER::ARRAY::PatchCount(s, pub, static_cast<std::uint32_t>(s.getStorage()->getPos64() - pub - 4));
    const std::int64_t children = SER::ARRAY::BeginCount(s);
    if (version == 0x01)
        SER::Write(s, chainSource->fxParams, writer.context);
    else
        SER::CHUNKED::Write(s, chainSource->fxParams, writer.context);
    SER::ARRAY::PatchCount(s, children, static_cast<std::uint32_t>(s.getStorage()->getPos64() - children - 4));
    return writer.bytes();
}

TEST(BInsertBusChunk, OlderVersionsKeepTheOutputTargetAndRefuseUnknownOnes)
{
    tessora::test::EnsureGlobalPool();
    for (std::uint16_t version : {std::uint16_t{0x10}, std::uint16_t{0x01}}) {
        const SerBytes bytes = OlderBus(version);
        auto bus = std::make_unique<BInsertBus>();
        // The older bodies carry no output target. A value set beforehand shows that the read
        // leaves the field alone instead of resetting it.
        bus->outputTarget = 7;
        SerReader reader(bytes);
        SER::Read(reader.stream, *bus, reader.context);
        // Reaching the exact end shows that the chain was read in the form that belongs to the
        // version; taking a bare chain for a chunk, or the reverse, would misread its first bytes.
        EXPECT_EQ(reader.position(), static_cast<std::int64_t>(bytes.size())) << version;
        EXPECT_EQ(bus->name, "old bus");
        EXPECT_FLOAT_EQ(bus->volume, 0.75f);
        EXPECT_FLOAT_EQ(bus->pan, 0.5f);
        EXPECT_EQ(bus->outputTarget, 7) << version;
    }
    SerBytes bytes = OlderBus(0x10);
    // Byte 0 is the flag and byte 1 the low byte of the version, so 0x0010 becomes 0x0002 while
    // the rest of the body stays well formed.
    bytes[1] = 0x02; // version 0x02
    auto bus = std::make_unique<BInsertBus>();
    SerReader reader(bytes);
    EXPECT_THROW(SER::Read(reader.stream, *bus, reader.context), SER::BUnknownVersion);
}

// ---- script block -----------------------------------------------------------------------------

std::vector<std::uint8_t> Md5(const char* text)
{
    // Works out the expected digest apart from SetPassword, so the tests check the stored bytes as
    // well as the result of CheckPassword. The digest is 16 raw bytes, not hexadecimal text.
    return OV::GP::HASH::getHashBinary(text, std::strlen(text), OV::GP::HASH::eMD5);
}

TEST(BParScriptChunk, ProtectedScriptRoundTripsWithItsEditorClosed)
{
    BParScript source;
    source.source = "on note\nend on";
    source.description = "arp";
    source.textFileName = "arp_text";
    source.bypass = true;
    source.sourceEditorOpen = true;
    source.SetPassword("secret");
    source.persistentVariables = {BString("$a 1"), BString("$b 2")};

    SerWriter writer;
    SER::CHUNKED::Write(writer.stream, source, writer.context);
    // Writing changes the source object too: the open-editor flag is cleared in the block being
    // stored, not just in the stored data.
    EXPECT_FALSE(source.sourceEditorOpen);
    const SerBytes bytes = writer.bytes();

    BParScript target;
    // The target starts with a variable and an export flag that the read must replace. If the
    // stored variables were appended, the size would be 3 instead of 2.
    target.persistentVariables = {BString("stale")};
    target.exportPersistentValues = true;
    SerReader reader(bytes);
    SER::CHUNKED::Read(reader.stream, target, reader.context);
    EXPECT_EQ(reader.position(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_STREQ(target.source.c_str(), "on note\nend on");
    EXPECT_STREQ(target.description.c_str(), "arp");
    EXPECT_STREQ(target.textFileName.c_str(), "arp_text");
    EXPECT_TRUE(target.bypass);
    EXPECT_FALSE(target.sourceEditorOpen);
    EXPECT_EQ(target.passwordHash, Md5("secret"));
    EXPECT_TRUE(target.CheckPassword("secret"));
    ASSERT_EQ(target.persistentVariables.size(), 2u);
    EXPECT_STREQ(target.persistentVariables[1].c_str(), "$b 2");
    // The read replaces the script text, so it also flags the block for recompilation.
    EXPECT_TRUE(target.recompile);
    EXPECT_FALSE(target.exportPersistentValues);
}

// An empty password removes the lock, and then no password unlocks: the empty text used to match
// the empty digest.
TEST(BParScriptChunk, PasswordLockAndCheck)
{
    BParScript script;
    // A block that never had a password refuses the empty text as well: with no digest stored
    // there is nothing to match.
    EXPECT_FALSE(script.CheckPassword(""));
    script.SetPassword("Secret");
    EXPECT_EQ(script.passwordHash.size(), 16u);
    EXPECT_TRUE(script.CheckPassword("Secret"));
    EXPECT_FALSE(script.CheckPassword("secret")) << "letter case counts";
    EXPECT_FALSE(script.CheckPassword(""));
    script.SetPassword("");
    EXPECT_TRUE(script.passwordHash.empty());
    for (const char* text : {"", "Secret", "x"})
        EXPECT_FALSE(script.CheckPassword(text)) << '"' << text << '"';
}

TEST(BParScriptChunk, UnlockSurvivesOnlyAnUnchangedPassword)
{
    BParScript stored;
    stored.SetPassword("one");
    SerWriter writer;
    SER::Write(writer.stream, stored, writer.context);
    const SerBytes bytes = writer.bytes();

    struct Case {
        const char* before;
        bool unlockedAfter;
    };
    for (const Case& c : {Case{"one", true}, Case{"two", false}}) {
        BParScript block;
        block.SetPassword(c.before);
        // Starts from the unlocked state. The read has to compare the stored digest with the one
        // held before it: "one" against "one" keeps the unlock, while "two" against "one" takes it
        // away. Overwriting the old digest before comparing would make both cases look unchanged.
        block.samePassword = true;
        SerReader reader(bytes);
        SER::Read(reader.stream, block, reader.context);
        EXPECT_EQ(block.samePassword, c.unlockedAfter) << c.before;
    }
}

// A version-0x50 body with a clear password.
SerBytes ClearPasswordScript(const char* password)
{
    SerWriter writer;
    OV::GP::Stream& s = writer.stream;
    s.writeBoolean(false);
    s.writeU16(0x50);
    BString("text").Store(s);
    s.writeBoolean(true);
    s.writeBoolean(false);
    s.writeBoolean(false);
    // In this version the password is stored as text, and turning it into a digest is left to the
    // reader.
    BString(password).Store(s);
    BString("desc").Store(s);
    BString().Store(s);
    // No persistent variables. This count has to remain the last four bytes of the body, because
    // the damaged-count test overwrites them by position.
    s.writeU32(0);
    return writer.bytes();
}

TEST(BParScriptChunk, OlderClearPasswordsBecomeDigestsFromTwoCharacters)
{
    struct Case {
        const char* password;
        bool protectedAfter;
    };
    // The two cases sit on either side of the limit: "ab" ends up as an MD5 digest, while the
    // single character "a" leaves the block without a password.
    for (const Case& c : {Case{"ab", true}, Case{"a", false}}) {
        BParScript block;
        SerReader reader(ClearPasswordScript(c.password));
        SER::Read(reader.stream, block, reader.context);
        EXPECT_EQ(!block.passwordHash.empty(), c.protectedAfter) << c.password;
        if (c.protectedAfter) {
            EXPECT_EQ(block.passwordHash, Md5(c.password));
        }
        // The description is stored after the password, so a correct value shows that the reader
        // stayed in step even when it discarded the password.
        EXPECT_STREQ(block.description.c_str(), "desc");
    }
    SerBytes bytes = ClearPasswordScript("ab");
    // Changes the low byte of the version, 0x50 to 0x4f; the body is otherwise one that reads
    // without error.
    bytes[1] = 0x4f;
    BParScript block;
    SerReader reader(bytes);
    EXPECT_THROW(SER::Read(reader.stream, block, reader.context), SER::BUnknownVersion);
}

TEST(BParScriptChunk, DamagedVariableCountIsRefused)
{
    // With all four count bytes set to 0xff the count is 4294967295 in either byte order, and no
    // variables follow it.
    SerBytes bytes = ClearPasswordScript("");
    // The variable count is the last field.
    for (std::size_t i = bytes.size() - 4; i < bytes.size(); ++i)
        bytes[i] = 0xff;
    BParScript block;
    SerReader reader(bytes);
    EXPECT_THROW(SER::Read(reader.stream, block, reader.context), SER::BStreamBadRead);
}

// ---- output-configuration files ----------------------------------------------------------------

// Stands in for the older text reader.
struct TestContainer {
    // ReadText is registered as a static function with no object behind it, so the call count has
    // to be static too. SetUp zeroes it for each test.
    static inline int textReads = 0;

    static bool ReadText(BEngine& engine, const BFileName&)
    {
        ++textReads;
        // Leaves a visible mark in the engine without opening the file, then reports success.
        engine.GetBank()->outputConfiguration.SetPartitionChannels(0, 2);
        return true;
    }
};

// Gives each test its own engine and temporary folder. CPU count, text-reader container and
// message functor are process-wide, so SetUp replaces them before building the engine, and
// TearDown puts back the first two and clears the functor.
class OutputConfigurationFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        m_savedCPUs = BOptions::numCPUsUsed;
        BOptions::numCPUsUsed = 1;
        m_savedContainer = BOutputConfigurationFile::container;
        BOutputConfigurationFile::container = {&TestContainer::ReadText};
        TestContainer::textReads = 0;
        // Records each message instead of displaying it, and answers with the button it was
        // handed, so no test waits for a user. The functor captures this fixture and must not
        // outlive it, which is why TearDown clears it.
        OV::GP::Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, OV::GP::Message::eType,
                                                       OV::GP::Message::eButton button, OV::GP::Message::eIcon,
                                                       const char*) {
            messages.emplace_back(text.data(), text.size());
            return button;
        };
        engine = std::make_unique<BEngine>();
    }
    void TearDown() override
    {
        // The engine goes first, while the replaced settings and the message functor are still in
        // place for anything its destructor does.
        engine.reset();
        OV::GP::Message::s_showMessageFunctor = nullptr;
        BOutputConfigurationFile::container = m_savedContainer;
        BOptions::numCPUsUsed = m_savedCPUs;
    }
    // Looks the configuration up through the engine at each call, so it is valid only while the
    // engine exists.
    BOutputConfiguration& config() { return engine->GetBank()->outputConfiguration; }

    tessora::test::TempDir dir;
    std::unique_ptr<BEngine> engine;
    std::vector<std::string> messages;

private:
    int m_savedCPUs = 0;
    BOutputConfigurationFile::Container m_savedContainer;
};

TEST_F(OutputConfigurationFileTest, StoredFileLoadsBackWithAuxReturnsRepairedAndEffectsDropped)
{
    FourPartitions(config());
    // An effect in an output slot must not survive the load: the check after it expects typeNone,
    // although the rest of the partition returns as stored.
    config().partitions[0].fx[0].effectType = BParFX::typeDelay;
    config().physOutMapping[0] = 9;
    const BFileName file = PathOf(dir / "two_aux.cfg");
    engine->IO_StoreOutputConfiguration(file);
    ASSERT_GT(std::filesystem::file_size(dir / "two_aux.cfg"), BPatchHeaderV42::kSize);
    {
        // Reads the header straight from disk, so file type and checksum are checked without help
        // from the load code.
        BPatchHeaderV42 header;
        std::ifstream in(dir / "two_aux.cfg", std::ios::binary);
        in.read(reinterpret_cast<char*>(header.bytes), BPatchHeaderV42::kSize);
        EXPECT_EQ(header.GetFileType(), BPatchHeaderV42::kTypeOutputConf);
        EXPECT_TRUE(header.CheckHashSum());
    }

    // Overwrites the layout with the defaults, so the values checked below can only have come from
    // the file.
    config().InitializeDefaults();
    ASSERT_TRUE(engine->IO_LoadOutputConfiguration(file));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(config().partitions[0].GetName(), "main");
    EXPECT_EQ(config().partitions[0].fx[0].effectType, BParFX::typeNone);
    EXPECT_EQ(config().physOutMapping[0], 9);
    EXPECT_EQ(config().partitions[2].numChannels, 6);
    // The stored aux returns 0 and 1 at partitions 4 and 5 are completed to four, at 4 to 7 with
    // indices 0 to 3. Partition 5 was stored with one channel and comes back with at least two.
    for (int p = 4; p < 8; ++p) {
        EXPECT_EQ(config().partitions[p].auxIdx, p - 4) << p;
        EXPECT_GE(config().partitions[p].numChannels, 2) << p;
    }
    for (int p = 8; p < BOutputConfiguration::kMaxPartitions; ++p)
        EXPECT_EQ(config().partitions[p].numChannels, 0) << p;
}

TEST_F(OutputConfigurationFileTest, FourAuxReturnsStayAsStored)
{
    config().InitializeDefaults(); // aux 1..4 at partitions 3..6
    // A single-channel aux return among four. With the set complete the load makes no repair, so
    // it keeps its one channel, unlike partition 5 in the test above.
    config().SetPartitionChannels(6, 1);
    const BFileName file = PathOf(dir / "defaults.cfg");
    engine->IO_StoreOutputConfiguration(file);
    config().ResetParameters();
    ASSERT_TRUE(engine->LoadOutputConfigurationInt(file, true));
    // Passing true counts the aux returns as well: three outputs and four returns make 7.
    EXPECT_EQ(config().GetNumOutputPartitions(true), 7);
    EXPECT_EQ(config().partitions[6].numChannels, 1);
    EXPECT_EQ(config().partitions[6].auxIdx, 3);
}

TEST_F(OutputConfigurationFileTest, StoringThatCannotCompleteKeepsTheExistingFile)
{
    const auto path = dir.write("kept.cfg", "previous configuration");
    FourPartitions(config());
    // An effect block that refuses to be written (a switch outside its range): the file is not
    // emptied.
    config().partitions[0].fx[0].effectType = BParFX::typeBoostane;
    config().partitions[0].fx[0].boostane.switches[0] = 7;
    engine->IO_StoreOutputConfiguration(PathOf(path));
    // The comparison is by size: the old text has 22 bytes, and both an emptied and a rewritten
    // file would differ from that.
    EXPECT_EQ(std::filesystem::file_size(path), std::string("previous configuration").size());
}

TEST_F(OutputConfigurationFileTest, AWriteThatFailsPartWayKeepsTheExistingFile)
{
    const std::string previous(300, 'p');
    const auto path = dir.write("kept.cfg", previous);
    FourPartitions(config());
    // A file-size limit below the new file's size makes its writes come up short; the signal it
    // raises is ignored.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Just the soft limit is lowered. A process without special rights can raise that again up to
    // the hard limit, whereas a lowered hard limit could not be undone.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    engine->IO_StoreOutputConfiguration(PathOf(path));
    // Limit and signal handler apply to the whole process, so they are restored before any check
    // can leave the test or write output of its own.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(dir.read("kept.cfg"), previous);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left beside it";

    // The same store without the limit now replaces the file. The reset that follows makes the
    // load depend on the new contents.
    engine->IO_StoreOutputConfiguration(PathOf(path));
    config().ResetParameters();
    EXPECT_TRUE(engine->LoadOutputConfigurationInt(PathOf(path), false)) << "without the limit it is replaced";
    platform::FinderCodes codes;
    ASSERT_TRUE(platform::readFinderCodes(path.string(), codes));
    if (codes.creator != 0) { // a file system without extended attributes keeps no codes
        EXPECT_EQ(codes.fileType, BOutputConfigurationFile::kFileTypeCode);
    }
}

TEST_F(OutputConfigurationFileTest, TextFormIsRecognisedInBothByteOrders)
{
    // The two markers are the same four bytes in opposite order, and each must send the file to
    // the text reader.
    for (const std::string& first : {std::string("\x73\xa6\x0f\x11", 4), std::string("\x11\x0f\xa6\x73", 4)}) {
        const auto path = dir.write("text.cfg", first + "text follows");
        ASSERT_TRUE(engine->LoadOutputConfigurationInt(PathOf(path), false));
    }
    // Counts one call per marker; a successful load alone would not show which reader handled the
    // file.
    EXPECT_EQ(TestContainer::textReads, 2);
}

TEST_F(OutputConfigurationFileTest, ShortDamagedOrMissingFilesFail)
{
    const auto shortFile = dir.write("short.cfg", "1234567");
    EXPECT_FALSE(engine->LoadOutputConfigurationInt(PathOf(shortFile), false));
    // Failure leaves the empty defaults.
    EXPECT_EQ(config().GetNumOutputPartitions(true), 0);

    // A stored file with one byte of its compressed body changed.
    FourPartitions(config());
    const auto damaged = dir / "damaged.cfg";
    engine->IO_StoreOutputConfiguration(PathOf(damaged));
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        // Aims past the header, so the header stays intact and the damage lies in the body alone.
        // The get moves the position on by one, hence the second seek before the byte is put back;
        // a file stream also needs a seek between reading and writing.
        f.seekg(BPatchHeaderV42::kSize + 3);
        const char c = static_cast<char>(f.get());
        f.seekp(BPatchHeaderV42::kSize + 3);
        // Flipping the lowest bit is certain to change the byte, whatever its value was.
        f.put(static_cast<char>(c ^ 0x01));
    }
    EXPECT_FALSE(engine->LoadOutputConfigurationInt(PathOf(damaged), false));
    EXPECT_EQ(config().GetNumOutputPartitions(true), 0);

    EXPECT_FALSE(engine->IO_LoadOutputConfiguration(PathOf(dir / "missing.cfg")));
    // The two failed LoadOutputConfigurationInt calls above added no message: reporting to the
    // user happens in IO_LoadOutputConfiguration.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "output configuration file not found");
}

TEST_F(OutputConfigurationFileTest, FailedLoadFallsBackToTheDefaultFile)
{
    // The home folder has to be redirected before the default path is first asked for, since the
    // application-data folder is settled once per process.
    tessora::test::ScopedHome home;
    const BFileName defaultFile = engine->GetDefaultOutputConfigurationPath();
    std::string defaultPath;
    defaultFile.ToOSPath(defaultPath, BFileName::kStylePosix);
    // Goes on only if the default path begins with the temporary home; otherwise the fallback
    // would write its default file into a folder outside this test.
    if (defaultPath.rfind(home.dir().str(), 0) != 0)
        GTEST_SKIP() << "the application-data folder was fixed by an earlier test in this process";
    EXPECT_EQ(std::filesystem::path(defaultPath).filename(), "outputs_def.cfg") << "until the host names its own";

    const auto shortFile = dir.write("short.cfg", "1234567");
    // The return value is still false although the fallback succeeds: it tells about the requested
    // file, not about the state the engine ends up in.
    EXPECT_FALSE(engine->IO_LoadOutputConfiguration(PathOf(shortFile)));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "loading of output configuration failed. rewinding to default");
    // No default file yet: the defaults are set up and stored as the default file.
    EXPECT_EQ(config().GetNumOutputPartitions(true), 7);
    EXPECT_TRUE(std::filesystem::exists(defaultPath));

    // Empties the configuration first, so the 7 partitions below come from loading the default and
    // are not left over from the fallback.
    config().ResetParameters();
    EXPECT_TRUE(engine->LoadDefaultOutputConfiguration(false));
    EXPECT_EQ(config().GetNumOutputPartitions(true), 7);
}

} // namespace
