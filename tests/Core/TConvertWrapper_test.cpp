#include "Core/TConvert/TConvertWrapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/BFileName.h"
#include "Core/BString.h"
#include "tallo/SessionInfo.h"

namespace {

BFileName posix(const char* text)
{
    BFileName name;
    name.FromOSPathUnicode(text, BFileName::kStylePosix);
    return name;
}

std::string newStyleOf(const char* path)
{
    return posix(path).ToNewStylePath().c_str();
}

SamplerObject piano()
{
    SamplerObject object;
    object.path = "/x/y.gig";
    object.name = "Piano";
    object.type = 5;
    object.idP = 1;
    object.idF = 16;
    object.hasSubObjects = true;
    object.inContainerPane = true;
    return object;
}

std::unique_ptr<TConvertWrapper> parse(const std::string& text)
{
    return std::unique_ptr<TConvertWrapper>(TConvertWrapper::factory(text.c_str()));
}

TEST(TConvertWrapper, TextFormRoundTripsTheStoredFields)
{
    const std::string path = newStyleOf("/x/y.gig");
    const std::string name = newStyleOf("Piano");
    char blocks[64];
    std::snprintf(blocks, sizeof blocks, "P%04zu", path.size());
    std::string expected = "#p00000001v00000000l00000000s00000000t00000005f00000010h1c1r0";
    expected += blocks + path;
    std::snprintf(blocks, sizeof blocks, "N%04zu", name.size());
    expected += blocks + name;

    SamplerObject object = piano();
    object.convert = true; // neither the request flag nor the extra texts are stored
    object.text3 = "third";
    object.text6 = "sixth";
    const TConvertWrapperImpl wrapper(object);
    EXPECT_EQ(std::string(wrapper.ToString().c_str()), expected);

    const auto back = parse(expected);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetCSO(), piano());
}

TEST(TConvertWrapper, FactoryReadsKeyLettersLeniently)
{
    SamplerObject typeTen;
    typeTen.type = 10;
    typeTen.hasSubObjects = true;
    SamplerObject flags;
    flags.hasSubObjects = true;
    flags.subContainersOnly = true;
    SamplerObject shortHex;
    shortHex.idV = 0xab;
    shortHex.type = 0x12;
    SamplerObject cutPath;
    cutPath.path = "/a";

    struct Case {
        const char* text;
        bool valid;
        SamplerObject expected;
    };
    const std::string cut = "#P0099" + newStyleOf("/a");
    const Case cases[] = {
        {"#t0000000Ah1", true, typeTen},
        {"#h7c0r1", true, flags},          // any character but "0" sets a flag
        {"#vabzzzzzzt12", true, shortHex}, // digits up to the first that is not one; 8 taken
        {"#", true, SamplerObject()},
        {"#h", true, SamplerObject()},     // a field cut short by the end reads what is there
        {cut.c_str(), true, cutPath},      // a block longer than the text stops at its end
        {"#t0000000Ax1", false, {}},
        {"@t0000000A", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto wrapper = parse(c.text);
        ASSERT_EQ(wrapper != nullptr, c.valid);
        if (wrapper) {
            EXPECT_EQ(wrapper->GetCSO(), c.expected);
        }
    }
    EXPECT_EQ(TConvertWrapper::factory(nullptr), nullptr);
}

TEST(TConvertWrapper, PathEditsOnlyForFileSystemContainers)
{
    SamplerObject container = piano();
    container.type = 206;
    TConvertWrapperImpl wrapper(container);
    wrapper.MakeRelative(posix("/x/"));
    EXPECT_STREQ(wrapper.GetPath(), "y.gig");
    wrapper.MakeAbsolute(posix("/lib/"));
    EXPECT_STREQ(wrapper.GetPath(), "/lib/y.gig");

    SamplerObject plain = piano(); // type 5 is no file-system container
    SamplerObject empty = container;
    empty.path.clear();
    for (const SamplerObject& object : {plain, empty}) {
        SCOPED_TRACE(object.type);
        TConvertWrapperImpl unchanged(object);
        unchanged.MakeAbsolute(posix("/other/"));
        unchanged.MakeRelative(posix("/x/"));
        unchanged.Flatten();
        EXPECT_EQ(unchanged.GetCSO(), object);
    }

    SamplerObject sixth = piano();
    sixth.text6 = "other";
    EXPECT_FALSE(TConvertWrapperImpl(piano()).IsEqual(TConvertWrapperImpl(sixth)));
    std::unique_ptr<TConvertWrapper> copy(TConvertWrapperImpl(sixth).GetCopy());
    EXPECT_EQ(copy->GetCSO(), sixth);
}

TEST(SamplerObjectTypes, FileSystemContainerCodes)
{
    for (std::uint32_t type : {192u, 193u, 202u, 206u, 214u, 222u, 279u, 313u, 330u, 376u, 431u, 462u, 488u}) {
        SamplerObject object;
        object.type = type;
        EXPECT_TRUE(object.IsFilesystemContainer()) << type;
    }
    for (std::uint32_t type : {0u, 191u, 194u, 203u, 215u, 254u, 278u, 314u, 423u, 463u, 489u, 65536u}) {
        SamplerObject object;
        object.type = type;
        EXPECT_FALSE(object.IsFilesystemContainer()) << type;
    }
}

TEST(TConvertRecords, ConvertBothWaysWithNullForEmptyTexts)
{
    SamplerObject object = piano();
    object.path = "/x/Flügel.gig";
    object.text4 = "/tmp/out";
    object.convert = true;
    object.subContainersOnly = true;
    std::deque<std::u16string> storage;
    const auto record = TConvert::toRecord(object, storage);
    EXPECT_EQ(std::u16string(record.path), u"/x/Flügel.gig");
    EXPECT_EQ(record.text3, nullptr);
    EXPECT_EQ(record.text5, nullptr);
    EXPECT_EQ(record.convert, 1);
    EXPECT_EQ(TConvert::fromRecord(record), object);
}

// The bridge with a library: the stub built beside the tests stands in for it.
class TConvertBridge : public ::testing::Test {
protected:
    // Loading creates the temporary-conversions folder in the application data; a folder made
    // here goes again, so other suites find the data folder as it was.
    void SetUp() override
    {
        temp = TConvertGetTempConvBaseDir().getOSPath();
        madeTemp = !temp.empty() && !std::filesystem::exists(temp);
        TConvert::setLibraryPathForTesting(TESSORA_TCONVERT_STUB);
        InitializeTConvert();
        ASSERT_TRUE(TConvertIsLoaded());
    }
    void TearDown() override
    {
        UnInitializeTConvert();
        TConvert::setLibraryPathForTesting("");
        if (madeTemp)
            std::filesystem::remove_all(temp);
    }
    std::string temp;
    bool madeTemp = false;
};

TEST_F(TConvertBridge, CallRunsEveryCallbackWithConvertedRecords)
{
    std::vector<std::string> seen;
    std::vector<SamplerObject> answer;
    int user = 0;
    SamplerObject request = piano();
    request.text4 = "/tmp/conversions";
    ConvertOptions options;
    options.second = true;
    const auto usesBefore = BusinessAnalytics::SessionInfo::instance().figures().conversionLibraryUses;

    ASSERT_TRUE(getSamplerObject(
        request, options,
        [&](PrepareInfo* info, void* u) {
            seen.push_back(info->title + ":" + info->todo.at(0) + "," + info->todo.at(1) + (u == &user ? "+" : "-"));
            return 1;
        },
        [&](ProgressInfo* lines, int count, int value, void*) {
            seen.push_back(std::to_string(count) + "/" + std::to_string(value) + ":" + lines[0].text + "," +
                           lines[1].text + (lines[0].first && !lines[0].second && lines[1].second ? "+" : "-"));
            EXPECT_FLOAT_EQ(lines[0].value, 0.25f);
            return 1;
        },
        [&](SamplerObject* objects, int count, void* u) {
            answer.assign(objects, objects + count);
            seen.push_back(std::to_string(count) + (u == &user ? "+" : "-"));
            return 1;
        },
        &user));

    EXPECT_EQ(seen, (std::vector<std::string>{"Converting:first step,+", "2/9:reading,+", "2+"}));
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0], request);
    EXPECT_EQ(answer[1].path, appDataPath());
    EXPECT_EQ(answer[1].idP, 36u);
    EXPECT_EQ(answer[1].idV, 96u);
    EXPECT_EQ(answer[1].idL, 2000u);
    EXPECT_EQ(answer[1].idS, 2u);
    EXPECT_EQ(BusinessAnalytics::SessionInfo::instance().figures().conversionLibraryUses, usesBefore + 1);
}

TEST_F(TConvertBridge, IdentificationAndEmptyAnswers)
{
    SamplerObject out;
    // The stub echoes the request: type 0, so the file is not identified, but out holds it.
    ASSERT_FALSE(posix("/s/kit.kit").ConvertToCSamplerObj(out));
    EXPECT_EQ(out.path, "/s/kit.kit");
    EXPECT_FALSE(posix("/s/song.mp3").ConvertToCSamplerObj(out));
    EXPECT_EQ(out.path, "/s/kit.kit") << "a refused extension leaves out as it was";

    SamplerObject top;
    top.type = SamplerObject::kTypeTopLevel;
    bool nullAnswer = false;
    ASSERT_TRUE(getSamplerObject(top, ConvertOptions(), &TConvert::continuePrepare, &TConvert::continueProgress,
                                 [&](SamplerObject* objects, int count, void*) {
                                     nullAnswer = objects == nullptr && count == 0;
                                     return 1;
                                 },
                                 nullptr));
    EXPECT_TRUE(nullAnswer);
}

TEST(TConvertBridgeUnloaded, RequestsReportFalse)
{
    ASSERT_FALSE(TConvertIsLoaded());
    bool called = false;
    EXPECT_FALSE(getSamplerObject(piano(), ConvertOptions(), nullptr, nullptr,
                                  [&](SamplerObject*, int, void*) { return called = true; }, nullptr));
    EXPECT_FALSE(called);
    SamplerObject out;
    EXPECT_FALSE(posix("/s/a.gig").ConvertToCSamplerObj(out));
    TConvert::setLibraryPathForTesting("/nonexistent/tconvert.bundle");
    InitializeTConvert();
    EXPECT_FALSE(TConvertIsLoaded());
    TConvert::setLibraryPathForTesting("");
}

} // namespace
