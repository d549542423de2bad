// The library packer: a source library with instruments, samples and resources becomes sample
// monoliths, a resource container and re-saved instruments that load again from them; the checks
// that stop a run, the monolith split and the settings file.

#include "Engine/StoredForms/BLibraryPacker.h"

#include "Core/BFile.h"
#include "Core/BResourceContainer.h"
#include "Engine/Model/BProgramContainer.h"
#include "PatchSaveFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ov::moldari::packaging::PackagingStates;
using tessora::test::monoWave16;
using tessora::test::pathOf;

class LibraryPackerTest : public tessora::test::StoredFormsEngineTest {
protected:
    tessora::test::TempDir dir;

    void SetUpInstrument() override
    {
        StoredFormsEngineTest::SetUpInstrument();
        fs::create_directories(dir / "dest");
        fs::create_directories(dir / "src/Snapshots");
    }

    // An instrument of two zones on samples below src/Samples, saved at src/Instruments/<path>.
    void makeInstrument(const std::string& path, const std::vector<std::string>& samples)
    {
        engine->IO_RemoveBank();
        ASSERT_EQ(engine->GetBank()->NewProgram(0), BBank::Result::ok);
        int key = 60;
        for (const std::string& sample : samples) {
            addZone(0, 0, key, pathOf(dir.write("src/Samples/" + sample, monoWave16(100 + key))));
            ++key;
        }
        const fs::path file = dir / "src/Instruments" / path;
        fs::create_directories(file.parent_path());
        ASSERT_EQ(engine->SavePatch(0, -1, pathOf(file), BFileName(), 0, false, true, -1, false, false, false, nullptr), 0);
        engine->IO_RemoveBank();
    }

    packaging::BLibraryPacker& pack(const std::string& monolithName = "Strings")
    {
        packaging::BLibraryPacker& packer = engine->GetLibraryPacker();
        packer.setSrcFolder(pathOf(dir / "src", true));
        packer.setDestFolder(pathOf(dir / "dest", true));
        packer.setLibraryName("Piano");
        packer.setMonolithName(monolithName);
        packer.createLibrary();
        return packer;
    }
};

TEST_F(LibraryPackerTest, PackedInstrumentsLoadAgainFromTheMonolith)
{
    makeInstrument("Strings/Legato.oti", {"Violins/a.wav", "b.wav"});
    makeInstrument("Solo.oti", {"b.wav"});
    dir.write("src/Resources/scripts/intro.txt", "on init\nend on");

    ov::moldari::DeveloperServices services;
    ov::moldari::packaging::PackagingServer server([&](const auto& d) { engine->GetLibraryPacker().createLibraryFromIPCCall(d); });
    services.setPackagingServer(&server, true);
    engine->setDeveloperServices(&services);
    const auto answer = server.createPackage({"Piano", "Strings", (dir / "src").string(), (dir / "dest").string()});
    engine->setDeveloperServices(nullptr);
    ASSERT_EQ(answer.state, PackagingStates::Succeeded) << answer.message;
    EXPECT_EQ(answer.message, "Packaging successful");

    const packaging::BLibraryPacker& packer = engine->GetLibraryPacker();
    const fs::path monolith = dir / "dest/Samples/Strings_0.otx";
    EXPECT_TRUE(fs::exists(monolith));
    EXPECT_FALSE(fs::exists(dir / "dest/Samples/Strings_1.otx"));
    EXPECT_TRUE(fs::exists(dir / "dest/Samples/Strings_RC.OTR"));
    EXPECT_EQ(packer.getSampleRemap().size(), 2u) << "b.wav is packed once";
    EXPECT_EQ(engine->GetProgram(0), nullptr) << "a run ends with an empty multi";

    BFileName packed = pathOf(dir / "dest/Instruments/Strings/Legato.oti");
    ASSERT_EQ(engine->LoadPatch(0, -1, packed, true, false, false, false, false, nullptr), BEngine::kLoadOk);
    BProgram* loaded = engine->GetProgram(0);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetNumZones(), 2);
    BFileName container;
    BFileName inner;
    for (int z = 0; z < loaded->GetNumZones(); ++z) {
        const BSample* sample = loaded->GetZone(z)->GetSample();
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->fileName.GetPathType(), BFileName::kPathInMonolith) << tessora::test::textOf(sample->fileName);
        ASSERT_TRUE(sample->fileName.ParseMonolithPath(container, inner));
        EXPECT_EQ(container.getOSPath(), monolith.string());
        EXPECT_GT(sample->GetNumFrames(false), 0);
    }
    EXPECT_TRUE(loaded->uiInfo.resourceBaseFile.IsEqual(pathOf(dir / "dest/Samples/Strings_RC.OTR")));
    EXPECT_EQ(BResourceContainer::readStringResource(
                  [&] {
                      BFileName p;
                      p.MakeMonolithPath(pathOf(dir / "dest/Samples/Strings_RC.OTR"), BFileName("Resources", true));
                      p.Concat(BFileName("scripts", true));
                      p.Concat(BFileName("intro.txt", false));
                      return p;
                  }()),
              "on init\nend on");
    EXPECT_TRUE(fs::exists(dir / "dest/Instruments/Solo.oti"));
}

TEST_F(LibraryPackerTest, ChecksStopTheRunBeforeAnythingIsPacked)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
        const char* message;
    };
    const Case cases[] = {
        {"duplicate base names", [&] {
             makeInstrument("a.oti", {"Kit/kick.wav"});
             dir.write("src/Samples/Other/kick.ocw", "x");
         },
         "checkCorrectness_prePack() failed."},
        {"referenced sample not in the library", [&] {
             makeInstrument("a.oti", {"kick.wav"});
             fs::remove(dir / "src/Samples/kick.wav");
         },
         "checkCorrectness_prePack() failed."},
        {"unreadable instrument", [&] {
             makeInstrument("a.oti", {"kick.wav"});
             const fs::path file = dir / "src/Instruments/a.oti";
             fs::resize_file(file, fs::file_size(file) / 2);
         },
         "checkCorrectness_prePack() failed. could not read the file references of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "src");
        fs::remove_all(dir / "dest");
        fs::create_directories(dir / "dest");
        c.setUp();
        const packaging::BLibraryPacker& packer = pack();
        EXPECT_EQ(packer.lastState().state, PackagingStates::Failed);
        EXPECT_EQ(packer.lastState().message.rfind(c.message, 0), 0u) << packer.lastState().message;
        EXPECT_FALSE(fs::exists(dir / "dest/Samples/Strings_0.otx"));
        EXPECT_FALSE(fs::exists(dir / "dest/Instruments/a.oti"));
    }

    fs::remove_all(dir / "src");
    packaging::BLibraryPacker& packer = engine->GetLibraryPacker();
    packer.setSrcFolder(pathOf(dir / "src", true));
    EXPECT_TRUE(packer.getSrcFolder().IsEmpty());
    packer.createLibrary();
    EXPECT_EQ(packer.lastState().message, "checkCorrectness_init() failed.");
}

// A file that loads as no instrument (here a group file under an instrument's name) stops the
// run: slot 0 may still hold the instrument before it, which must not be saved under its name.
TEST_F(LibraryPackerTest, AFileThatDoesNotLoadIsNeverSavedAsWhatSlot0Holds)
{
    makeInstrument("a.oti", {"a.wav"});
    ASSERT_EQ(engine->GetBank()->NewProgram(0), BBank::Result::ok);
    addZone(0, 0, 60, pathOf(dir / "src/Samples/a.wav"));
    ASSERT_EQ(engine->SavePatch(0, 0, pathOf(dir / "src/Instruments/b.oti"), BFileName(), 0, false, true, 0, false, false,
                                false, nullptr),
              0);
    engine->IO_RemoveBank();

    const packaging::BLibraryPacker& packer = pack();
    EXPECT_EQ(packer.lastState().state, PackagingStates::Failed);
    EXPECT_NE(packer.lastState().message.find("could not load"), std::string::npos) << packer.lastState().message;
    EXPECT_TRUE(fs::exists(dir / "dest/Instruments/a.oti"));
    EXPECT_FALSE(fs::exists(dir / "dest/Instruments/b.oti"));
}

TEST(LibraryPackerSplit, MonolithsSplitByCumulativeSize)
{
    constexpr std::int64_t MiB = 1048576;
    const double limit = 2000.0 * MiB;
    using Batches = std::vector<std::vector<std::size_t>>;
    EXPECT_EQ(packaging::BLibraryPacker::splitBySize({1500 * MiB, 600 * MiB, 300 * MiB}, limit), (Batches{{0}, {1, 2}}));
    EXPECT_EQ(packaging::BLibraryPacker::splitBySize({2010 * MiB}, limit), (Batches{{}, {0}}));
    EXPECT_EQ(packaging::BLibraryPacker::splitBySize({2000 * MiB, 1}, limit), (Batches{{0}, {1}}));
    EXPECT_EQ(packaging::BLibraryPacker::splitBySize({}, limit), (Batches{{}}));
}

TEST_F(LibraryPackerTest, SettingsRoundTripAndDamagedFilesChangeNothing)
{
    packaging::BLibraryPacker& packer = engine->GetLibraryPacker();
    packer.setSrcFolder(pathOf(dir / "src", true));
    packer.setDestFolder(pathOf(dir / "dest", true));
    packer.setLibraryName("Piano \"Grand\"");
    packer.setMonolithName("Keys");
    const std::string text = packer.settingsText();
    for (const char* key : {"\"lib_creation_settings\"", "\"library_name\"", "\"destination_path\"", "\"source_path\"",
                            "\"monolith_name\"", "\"value0\""})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    ASSERT_TRUE(packer.saveSettings(pathOf(dir / "settings.json")));

    packaging::BLibraryPacker other(engine.get());
    ASSERT_TRUE(other.loadSettings(pathOf(dir / "settings.json")));
    EXPECT_EQ(other.getLibraryName(), "Piano \"Grand\"");
    EXPECT_EQ(other.getMonolithName(), "Keys");
    EXPECT_TRUE(other.getSrcFolder().IsEqual(packer.getSrcFolder()));
    EXPECT_TRUE(other.getDestFolder().IsEqual(packer.getDestFolder()));

    for (const std::string& damaged : std::vector<std::string>{"", "{", text.substr(0, text.size() / 2),
                                                                 "{\"lib_creation_settings\": {\"library_name\": 3}}",
                                                                 "[1, 2]", "\n1", "{\"a\": " + std::string(5000, '[')}) {
        SCOPED_TRACE(damaged);
        EXPECT_FALSE(other.loadSettingsText(damaged));
        EXPECT_EQ(other.getLibraryName(), "Piano \"Grand\"");
    }
    EXPECT_FALSE(other.loadSettings(pathOf(dir / "missing.json")));
}

} // namespace
