#include "uia/ResourceContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "gp/CatalogBundle.h"
#include "gp/CharSequence.h"
#include "gp/DebugTrace.h"
#include "gp/ResourceStorage.h"
#include "gp/Stream.h"
#include "uia/AppModule.h"

using OV::GP::Endian;
using OV::UIA::resourceTypeCode;
using OV::UIA::ResourceContainer;
using OV::UIA::ResourceContainerWriter;
using OV::UIA::ResourceMap;
namespace ResourceFacade = OV::UIA::ResourceFacade;
using Bytes = std::vector<std::uint8_t>;

namespace {

const std::uint32_t kForm = resourceTypeCode("FRM ");
const std::uint32_t kPicture = resourceTypeCode("XTGA");

std::string text(const ResourceMap::ResEntry& entry)
{
    return std::string(static_cast<const char*>(entry.data), static_cast<std::size_t>(entry.size));
}

std::string bytesText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The little-endian container of three records most cases start from.
Bytes threeRecords()
{
    ResourceContainerWriter writer;
    writer.add("FRM ", 1, "main form", 9);
    writer.add("XTGA", 7, "", 0);
    writer.add("TEXT", 1000, "about text", 10);
    return writer.bytes();
}

// The map a container's bytes make, and whether mapping them succeeded.
struct Mapped {
    bool ok = false;
    std::unique_ptr<ResourceMap> map = std::make_unique<ResourceMap>();
};

Mapped mapBytes(const tessora::test::TempDir& dir, const std::string& name, const std::string& bytes)
{
    Mapped out;
    ResourceContainer container;
    if (container.openRead(dir.write(name, bytes)))
        out.ok = container.mapResources(*out.map);
    return out;
}

// Every (type, id) of a map with its bytes, in order.
std::vector<std::string> listing(const ResourceMap& map, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& keys)
{
    std::vector<std::string> out;
    for (const auto& [type, id] : keys)
        if (const auto* entry = map.find(type, id))
            out.push_back(std::to_string(type) + "/" + std::to_string(id) + "=" + text(*entry));
    return out;
}

// Clears the process-wide map around each test and points the resources folder at a fresh one.
class ResourceFacadeTest : public ::testing::Test {
protected:
    ResourceFacadeTest() : m_env("TESSORA_RESOURCES_DIR", m_dir.str())
    {
        OV::GP::releaseCurrentDSOHandle();
        ResourceFacade::clearResourceMap();
    }
    ~ResourceFacadeTest() override
    {
        ResourceFacade::clearResourceMap();
        OV::GP::releaseCurrentDSOHandle();
    }

    void addContainer(const std::string& name, const ResourceContainerWriter& writer) const
    {
        ASSERT_TRUE(writer.writeFile(m_dir / (name + ".orc")));
    }

    std::string readAll(OV::GP::Stream& stream, std::size_t count)
    {
        std::string out(count, '\0');
        out.resize(stream.getStorage()->read(out.data(), count));
        return out;
    }

    tessora::test::TempDir m_dir;
    tessora::test::ScopedEnv m_env;
};

} // namespace

TEST(ResourceMap, TypeCodesPutTheFirstCharacterHighest)
{
    EXPECT_EQ(resourceTypeCode("FRM "), 0x46524D20u);
    EXPECT_EQ(resourceTypeCode("TTFd"), 0x54544664u);
    EXPECT_EQ(resourceTypeCode("AB"), 0x41420000u);
}

TEST(ResourceMap, FirstEntryOfAPairStaysUntilCleared)
{
    ResourceMap map;
    const char a[] = "first", b[] = "second";
    EXPECT_TRUE(map.addResource(kForm, 1, a, 5));
    EXPECT_FALSE(map.addResource(kForm, 1, b, 6));
    EXPECT_TRUE(map.addResource(kForm, 2, b, 6));
    EXPECT_TRUE(map.addResource(kPicture, 1, b, 6));
    ASSERT_NE(map.find(kForm, 1), nullptr);
    EXPECT_EQ(text(*map.find(kForm, 1)), "first");
    EXPECT_EQ(map.find(kForm, 3), nullptr);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(kForm, 1), nullptr);
}

// A big-endian file ("rsrc") is the little-endian one with every number swapped, and it maps to
// the same resources. The swapped file is made here by hand, not by the writer.
TEST(ResourceContainer, BigEndianFileMapsLikeTheSwappedLittleEndianOne)
{
    tessora::test::TempDir dir;
    const Bytes little = threeRecords();
    Bytes big = little;
    std::copy_n("rsrc", 4, big.begin() + 16);
    auto swap32 = [&big](std::size_t at) { std::reverse(big.begin() + static_cast<long>(at), big.begin() + static_cast<long>(at) + 4); };
    swap32(20);
    for (std::size_t pos = 24; pos < big.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, little.data() + pos + 8, 4);
        swap32(pos), swap32(pos + 4), swap32(pos + 8);
        pos += 12 + size;
    }
    EXPECT_EQ(bytesText(ResourceContainerWriter(Endian::eBigEndian).bytes()).substr(16, 4), "rsrc");
    ResourceContainerWriter bigWriter(Endian::eBigEndian);
    bigWriter.add("FRM ", 1, "main form", 9);
    bigWriter.add("XTGA", 7, "", 0);
    bigWriter.add("TEXT", 1000, "about text", 10);
    EXPECT_EQ(bigWriter.bytes(), big);

    const auto keys = std::vector<std::pair<std::uint32_t, std::uint32_t>>{
        {kForm, 1}, {kPicture, 7}, {resourceTypeCode("TEXT"), 1000}};
    const Mapped fromLittle = mapBytes(dir, "little.orc", bytesText(little));
    const Mapped fromBig = mapBytes(dir, "big.orc", bytesText(big));
    ASSERT_TRUE(fromLittle.ok);
    ASSERT_TRUE(fromBig.ok);
    EXPECT_EQ(listing(*fromLittle.map, keys).size(), 3u);
    EXPECT_EQ(listing(*fromBig.map, keys), listing(*fromLittle.map, keys));
    EXPECT_EQ(fromBig.map->find(kPicture, 7)->size, 0u);
}

TEST(ResourceContainer, DuplicateRecordServesTheFirst)
{
    tessora::test::TempDir dir;
    ResourceContainerWriter writer;
    writer.add("FRM ", 5, "one", 3);
    writer.add("FRM ", 5, "two!", 4);
    const Mapped mapped = mapBytes(dir, "dup.orc", bytesText(writer.bytes()));
    ASSERT_TRUE(mapped.ok);
    EXPECT_EQ(text(*mapped.map->find(kForm, 5)), "one");
}

// Damaged containers fail; what came before the damage stays served. A record whose data runs
// past the end is not entered at all: an entry for it would point beyond the mapping.
TEST(ResourceContainer, DamagedFilesFailAndKeepTheRecordsBefore)
{
    const Bytes good = threeRecords();
    auto with = [&good](auto change) {
        Bytes b = good;
        change(b);
        return bytesText(b);
    };
    ResourceContainerWriter pastEnd;
    pastEnd.add("FRM ", 1, "main form", 9);
    pastEnd.add("FRM ", 2, "cut", 3);
    Bytes cut = pastEnd.bytes();
    cut[cut.size() - 3 - 4] = 4; // size 4 with only 3 bytes left

    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        std::vector<std::string> served;
    };
    const std::string form = std::to_string(kForm);
    const std::string all[] = {form + "/1=main form", std::to_string(kPicture) + "/7=",
                               std::to_string(resourceTypeCode("TEXT")) + "/1000=about text"};
    const Case cases[] = {
        {"exact end", bytesText(good), true, {all[0], all[1], all[2]}},
        {"header only", bytesText(ResourceContainerWriter().bytes()), true, {}},
        {"empty file", "", false, {}},
        {"shorter than the magic", "#OV#Rsrc", false, {}},
        {"wrong magic", with([](Bytes& b) { b[3] = 'X'; }), false, {}},
        {"magic without its zero", with([](Bytes& b) { b[15] = '#'; }), false, {}},
        {"unknown byte-order tag", with([](Bytes& b) { std::copy_n("RSRC", 4, b.begin() + 16); }), false, {}},
        {"version 2", with([](Bytes& b) { b[20] = 2; }), false, {}},
        {"header cut in the version", bytesText(good).substr(0, 22), false, {}},
        {"trailing bytes shorter than a record header", bytesText(good) + std::string(11, '\0'), false,
         {all[0], all[1], all[2]}},
        {"record past the end", bytesText(cut), false, {all[0]}},
        {"size far past the end", with([](Bytes& b) { std::memset(b.data() + 24 + 12 + 9 + 8, 0xFF, 4); }), false,
         {all[0]}},
    };
    const auto keys = std::vector<std::pair<std::uint32_t, std::uint32_t>>{
        {kForm, 1}, {kForm, 2}, {kPicture, 7}, {resourceTypeCode("TEXT"), 1000}};
    tessora::test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mapped mapped = mapBytes(dir, "c.orc", c.bytes);
        EXPECT_EQ(mapped.ok, c.ok);
        EXPECT_EQ(listing(*mapped.map, keys), c.served);
    }
    // No entry at all, not even one that a later look-up would refuse.
    const Mapped mapped = mapBytes(dir, "cut.orc", bytesText(cut));
    EXPECT_EQ(mapped.map->find(kForm, 2), nullptr);
}

TEST(ResourceContainer, UnopenedOrUnmappableFilesFail)
{
    tessora::test::TempDir dir;
    ResourceContainer unopened;
    ResourceMap map;
    EXPECT_FALSE(unopened.mapResources(map));
    EXPECT_FALSE(unopened.openRead(dir / "missing.orc"));
    EXPECT_FALSE(unopened.isOpen());

    // A folder opens but cannot be mapped: the trace group reports it.
    ResourceContainer folder;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(folder.openRead(dir.path()));
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(folder.isMapped());
    EXPECT_EQ(trace, "UIA::ResourceContainer: ::mmap on '" + dir.str() + "' failed with errno = 19\n");
}

TEST_F(ResourceFacadeTest, RegistersByNameAndEarlierContainersWin)
{
    ResourceContainerWriter main;
    main.add("FRM ", 1, "main", 4);
    addContainer("Tessora", main);
    ResourceContainerWriter extra(Endian::eBigEndian);
    extra.add("FRM ", 1, "extra", 5);
    extra.add("FRM ", 2, "more", 4);
    addContainer("Extra", extra);

    EXPECT_FALSE(OV::UIA::AppModule::registerResourceContainer("Missing"));
    EXPECT_FALSE(OV::UIA::AppModule::registerResourceContainer("../Tessora"));
    EXPECT_TRUE(ResourceFacade::g_theResourceMap.empty());
    ASSERT_TRUE(OV::UIA::AppModule::registerResourceContainer("Tessora"));
    ASSERT_TRUE(OV::UIA::AppModule::registerResourceContainer("Extra"));

    std::unique_ptr<OV::GP::Stream> first(OV::UIA::AppModule::getResource(1, "FRM ", Endian::eLittleEndian));
    std::unique_ptr<OV::GP::Stream> second(OV::UIA::AppModule::getResource(2, "FRM ", Endian::eLittleEndian));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(readAll(*first, 16), "main");
    EXPECT_EQ(readAll(*second, 16), "more");
}

// The streams read the mapping in place, each with its own position and the byte order asked for.
TEST_F(ResourceFacadeTest, StreamsReadTheMappedBytesIndependently)
{
    const unsigned char words[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    ResourceContainerWriter writer;
    writer.add("TEXT", 1000, words, sizeof words);
    addContainer("Tessora", writer);
    ASSERT_TRUE(ResourceFacade::registerResourceContainer("Tessora"));

    std::unique_ptr<OV::GP::Stream> little(ResourceFacade::getResource(1000, "TEXT", Endian::eLittleEndian));
    std::unique_ptr<OV::GP::Stream> big(ResourceFacade::getResource(1000, "TEXT", Endian::eBigEndian));
    ASSERT_NE(little, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(little->readU32(), 0x04030201u);
    EXPECT_EQ(big->readU32(), 0x01020304u);
    EXPECT_EQ(big->readU32(), 0x05060708u);
    EXPECT_EQ(little->readU32(), 0x08070605u);
    // Read-only: a write through a stream neither lands nor changes the other.
    little->getStorage()->seek64(0, OV::GP::IStorage::eSeekBegin);
    little->writeU32(0);
    big->getStorage()->seek64(0, OV::GP::IStorage::eSeekBegin);
    EXPECT_EQ(big->readU32(), 0x01020304u);

    ResourceFacade::clearResourceMap();
    EXPECT_TRUE(ResourceFacade::g_theResourceMap.empty());
    testing::internal::CaptureStderr();
    EXPECT_EQ(ResourceFacade::getResource(1000, "TEXT", Endian::eLittleEndian), nullptr);
    testing::internal::GetCapturedStderr();
}

namespace {

const unsigned char kCompiled[] = {0xAA, 0xBB, 0xCC, 0xDD};

ov::array_ref<const unsigned char> resolveCompiled(const std::string& type, std::uint32_t id)
{
    if (type == "FRM " && id == 9)
        return {kCompiled, sizeof kCompiled};
    throw std::runtime_error("resource not found");
}

} // namespace

// A type the container has, without the id asked for, goes on to the compiled-in resources.
TEST_F(ResourceFacadeTest, MissingIdFallsBackToTheCompiledResources)
{
    ResourceContainerWriter writer;
    writer.add("FRM ", 1, "main", 4);
    addContainer("Tessora", writer);
    ASSERT_TRUE(ResourceFacade::registerResourceContainer("Tessora"));
    const auto previous = OV::GP::DETAIL::setCompiledResourceResolver(&resolveCompiled);

    std::unique_ptr<OV::GP::Stream> compiled(ResourceFacade::getResource(9, "FRM ", Endian::eBigEndian));
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(compiled->readU32(), 0xAABBCCDDu);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ResourceFacade::getResource(10, "FRM ", Endian::eLittleEndian), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot resolve resource: FRM  10\n");
    OV::GP::DETAIL::setCompiledResourceResolver(previous);
}

namespace {

class ResourceModule : public OV::UIA::AppModule {
public:
    bool init() override { return true; }
    void deInit(bool) override { mapEmptyInDeInit = ResourceFacade::g_theResourceMap.empty(); }
    bool mapEmptyInDeInit = true;
};

} // namespace

// Shut-down empties the map, after the module's own de-initialisation.
TEST_F(ResourceFacadeTest, ShutDownClearsTheMapAfterTheModule)
{
    ResourceContainerWriter writer;
    writer.add("FRM ", 1, "main", 4);
    addContainer("Tessora", writer);
    ResourceModule module;
    ASSERT_EQ(OV::UIA::AppModule::getCurrentModule(), &module);
    ASSERT_TRUE(OV::UIA::AppModule::registerResourceContainer("Tessora"));
    OV::UIA::DETAIL::AppModuleStartup::deInit();
    EXPECT_FALSE(module.mapEmptyInDeInit);
    EXPECT_TRUE(ResourceFacade::g_theResourceMap.empty());
}
