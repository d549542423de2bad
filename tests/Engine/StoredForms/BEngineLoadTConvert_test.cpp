// Loading objects of the foreign-format conversion library. The library is not part of this
// program: every conversion delivers nothing, so what can be seen is the path taken before and
// after it: the checks of the object and the temporary folder, the results and messages, and the
// temporary folder left holding only samples.
#include "Core/BFileName.h"
#include "Core/TConvert/SamplerObject.h"
#include "Core/TConvert/TConvertWrapper.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "gp/Message.h"

#include "../EngineTestFixture.h"
#include "../WaveTestSupport.h"
#include "FileNameText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <string>
#include <vector>

namespace {

using Message = OV::GP::Message;
using tessora::test::pathOf;
namespace fs = std::filesystem;

class LoadTConvertTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // Collects message texts in `shown` and answers with the default button, so no dialog
        // waits for a user. The functor captures `this`, so TearDownInstrument has to clear it
        // before the fixture goes away.
        Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, Message::eType, Message::eButton def,
                                               Message::eIcon, const char*) {
            shown.emplace_back(text.data(), text.size());
            return def;
        };
        temp = tessora::test::textOf(TConvertGetTempConvBaseDir());
        // The tests create and remove folders under this path, so an empty one must stop the test
        // here.
        ASSERT_FALSE(temp.empty());
    }
    void TearDownInstrument() override
    {
        Message::s_showMessageFunctor = nullptr;
        // Removes the folder only if makeTemp created it; a conversion folder that was there
        // before stays.
        if (createdTemp)
            fs::remove_all(temp);
    }

    // A path of the conversion library standing for a foreign instrument.
    BFileName foreignObject(bool container)
    {
        // Nothing is written at this path; the object is just a description. `container` sets both
        // flags that make it folder-like, which sends it through the search for sub-objects.
        SamplerObject object;
        object.path = (dir / "library/Strings.gig").string();
        object.name = "Strings";
        object.hasSubObjects = container;
        object.inContainerPane = container;
        BFileName name;
        name.SetConverter(new TConvertWrapperImpl(object));
        return name;
    }
    void makeTemp()
    {
        // Has to be asked before the folder is created. Call this once per test: a second call
        // would find the folder, reset the flag, and TearDownInstrument would leave the folder
        // behind.
        createdTemp = !fs::exists(temp);
        fs::create_directories(temp);
    }

    tessora::test::TempDir dir;
    fs::path temp;
    bool createdTemp = false;
    std::vector<std::string> shown;
};

} // namespace

TEST_F(LoadTConvertTest, AFileThatIsNoConversionObjectGivesFourSilently)
{
    // The file exists but its name carries no converter, so the load is refused before any
    // conversion starts and without a message.
    BFileName plain = pathOf(dir.write("notes.txt", "text"));
    EXPECT_EQ(engine->LoadPatchTConvert(plain, 0), BEngine::kLoadFailed);
    EXPECT_TRUE(shown.empty());
}

TEST_F(LoadTConvertTest, WithoutTheTemporaryFolderNothingIsConverted)
{
    // This case needs the folder to be absent. One that is already there is left alone and the
    // test is skipped.
    if (fs::exists(temp))
        GTEST_SKIP() << "the application-data folder already holds a conversion folder";
    BFileName object = foreignObject(false);
    EXPECT_EQ(object.GetPathType(), BFileName::kPathVirtual);
    EXPECT_EQ(engine->LoadPatch(-1, -1, object, false, false, false, false, false, nullptr), BEngine::kLoadNoTempFolder);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Could not write to temporary folder");
    // The early return must also end the loading state, or the engine would go on reporting a load
    // in progress.
    EXPECT_FALSE(engine->IsLoadingPatch());
    EXPECT_EQ(engine->GetProgram(0), program) << "a conversion load clears nothing before it has a file";
}

TEST_F(LoadTConvertTest, AConversionThatDeliversNoFileLeavesOnlySamplesInTheTemporaryFolder)
{
    makeTemp();
    // The sample lies two folders deep, so the clean-up has to search below the top level and keep
    // what it finds there. The other two files, one nested and one at the top, must go.
    const fs::path wave = temp / "Strings/Samples/a.wav";
    const fs::path other = temp / "Strings/Strings.oti";
    const fs::path note = temp / "readme.txt";
    fs::create_directories(wave.parent_path());
    for (const auto& [p, bytes] : std::vector<std::pair<fs::path, std::string>>{
             {wave, tessora::test::monoWave16(50)}, {other, "patch"}, {note, "note"}}) {
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk before the load runs.
        std::ofstream(p, std::ios::binary) << bytes;
    }

    // The first pass already cleans the folder. The second takes the folder-like path and must
    // leave the remaining sample in place as well.
    for (const bool container : {false, true}) {
        SCOPED_TRACE(container);
        BFileName object = foreignObject(container);
        // Folder-like objects are looked into first; nothing is found in them without the library.
        SamplerObject described;
        ASSERT_TRUE(object.ConvertToCSamplerObj(described));
        EXPECT_FALSE(engine->CheckForNonSampleSubObjects(described, false));
        EXPECT_FALSE(engine->CheckForNonSampleSubObjects(described, true));

        // Index 5 * 128 is the first program of slot 5, away from the fixture's instrument in slot
        // 0, which is checked at the end.
        EXPECT_EQ(engine->LoadPatch(5 * 128, -1, object, false, false, false, false, false, nullptr),
                  BEngine::kLoadFailed);
        EXPECT_TRUE(shown.empty());
        EXPECT_FALSE(engine->IsLoadingPatch());
        EXPECT_EQ(engine->GetSuspendCount(), 0);
        // The source folder is set back to empty after a failed conversion, so nothing of it
        // carries over into the next load.
        EXPECT_TRUE(engine->tconvertSourceFolder.IsEmpty());
    }
    EXPECT_TRUE(fs::exists(wave));
    EXPECT_FALSE(fs::exists(other));
    EXPECT_FALSE(fs::exists(note));
    EXPECT_EQ(engine->GetProgram(0), program);
}
