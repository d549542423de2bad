// The library packer: a source library with instruments, samples and resources becomes sample
// monoliths, a resource container and re-saved instruments that load again from them; the checks
// that stop a run, the monolith split and the settings file.

#include "Engine/StoredForms/BLibraryPacker.h"

#include "Core/BFile.h"
#include "Core/BResourceContainer.h"
#include "Engine/Model/BProgramContainer.h"
#include "MoldariIntegration/Packaging/PackagingServicePort.h"
#include "PatchSaveFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using ov::moldari::packaging::PackagingStates;
using tessora::test::monoWave16;
using tessora::test::pathOf;

// Each test gets its own temporary directory with a library under src and the packer's output
// under dest, and drives the packer that belongs to the engine.
class LibraryPackerTest : public tessora::test::StoredFormsEngineTest {
protected:
    tessora::test::TempDir dir;

    // The base class sets up the engine side first. The folders are made up front because the
    // packer does not accept a source folder that is not there; the instrument and sample folders
    // are added later, when a test writes into them.
    void SetUpInstrument() override
    {
        StoredFormsEngineTest::SetUpInstrument();
        fs::create_directories(dir / "dest");
        fs::create_directories(dir / "src/Snapshots");
    }

    // An instrument of two zones on samples below src/Samples, saved at src/Instruments/<path>.
    void makeInstrument(const std::string& path, const std::vector<std::string>& samples)
    {
        // The bank is emptied first so that the new program in slot 0 is the only thing that can
        // end up in the saved file.
        engine->IO_RemoveBank();
        ASSERT_EQ(engine->GetBank()->NewProgram(0), BBank::Result::ok);
        int key = 60;
        for (const std::string& sample : samples) {
            // Zones go on successive keys from 60, and the wave depends on the key. A sample named
            // by two instruments is written twice and the later content stands: b.wav is made with
            // 161 for Legato.oti and again with 160 for Solo.oti.
            addZone(0, 0, key, pathOf(dir.write("src/Samples/" + sample, monoWave16(100 + key))));
            ++key;
        }
        const fs::path file = dir / "src/Instruments" / path;
        fs::create_directories(file.parent_path());
        ASSERT_EQ(engine->SavePatch(0, -1, pathOf(file), BFileName(), 0, false, true, -1, false, false, false, nullptr), 0);
        // Emptied again so that a later run does not start with this instrument still loaded.
        engine->IO_RemoveBank();
    }

    // A service name of this process and test, so that parallel runs never meet.
    static std::string serviceName()
    {
        return "packaging-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // Sets all four inputs before starting the run, as createLibrary works from whatever is set at
    // that moment. The run is over when the call returns, so callers read its outcome from
    // lastState. The monolith name becomes the prefix of the output files, such as Strings_0.otx.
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
    // The two instruments share b.wav, so three references lead to two samples. One instrument
    // lies in a subfolder, which has to reappear under dest.
    makeInstrument("Strings/Legato.oti", {"Violins/a.wav", "b.wav"});
    makeInstrument("Solo.oti", {"b.wav"});
    dir.write("src/Resources/scripts/intro.txt", "on init\nend on");

    // The creation tool's way in: the calls travel through the service's port.
    ov::moldari::DeveloperServices services;
    // The server does no packing itself. It passes the received description to this callback,
    // which starts the engine's packer.
    ov::moldari::packaging::PackagingServer server([&](const auto& d) { engine->GetLibraryPacker().createLibraryFromIPCCall(d); });
    services.setPackagingServer(&server, true);
    engine->setDeveloperServices(&services);
    {
        ov::moldari::packaging::PackagingServicePort port(server, serviceName());
        ASSERT_TRUE(port.isServing());
        ov::moldari::packaging::PackagingClient client;
        ASSERT_TRUE(client.connect(serviceName()));
        ov::moldari::packaging::PackagingState answer;
        std::string error;
        // The answer to this call only says that packaging has started; success or failure has to
        // be asked for separately. The next query already expects the final state without waiting,
        // so the run must be finished by then.
        ASSERT_TRUE(client.createPackage({"Piano", "Strings", (dir / "src").string(), (dir / "dest").string()}, answer,
                                         error))
            << error;
        EXPECT_EQ(answer.state, PackagingStates::Started);
        EXPECT_EQ(answer.message, "Packaging started");
        ASSERT_TRUE(client.getPackagingState(answer, error)) << error;
        ASSERT_EQ(answer.state, PackagingStates::Succeeded) << answer.message;
        EXPECT_EQ(answer.message, "Packaging successful");
    }
    // The services and the server are locals of this test, while the engine outlives the test
    // body, so the pointer has to be withdrawn before they go out of scope.
    engine->setDeveloperServices(nullptr);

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
        // A path into a monolith has two parts, the container file and the name inside it.
        // Checking the container proves that the instrument reads from the packed file and not
        // from the wave files under src, which still exist.
        ASSERT_TRUE(sample->fileName.ParseMonolithPath(container, inner));
        EXPECT_EQ(container.getOSPath(), monolith.string());
        EXPECT_GT(sample->GetNumFrames(false), 0);
    }
    EXPECT_TRUE(loaded->uiInfo.resourceBaseFile.IsEqual(pathOf(dir / "dest/Samples/Strings_RC.OTR")));
    EXPECT_EQ(BResourceContainer::readStringResource(
                  [&] {
                      // Builds the path in steps: the container with its Resources folder, then
                      // the subfolder, then the file. The flag passed to BFileName tells a folder
                      // (true) from a file (false).
                      BFileName p;
                      p.MakeMonolithPath(pathOf(dir / "dest/Samples/Strings_RC.OTR"), BFileName("Resources", true));
                      p.Concat(BFileName("scripts", true));
                      p.Concat(BFileName("intro.txt", false));
                      return p;
                  }()),
              "on init\nend on");
    EXPECT_TRUE(fs::exists(dir / "dest/Instruments/Solo.oti"));
    engine->IO_RemoveBank();

    // The packer leaves the samples' audio unread: what it saves is what a save after loading
    // them whole gives.
    {
        // The packer's table of old to new sample paths is put in as the engine's missing samples,
        // so that loading the source instrument leads to the packed samples. The table is shared,
        // hence the lock, which is held only for the assignment.
        std::lock_guard lock(engine->missingSamplesMutex);
        engine->GetMissingSamples() = packer.getSampleRemap();
    }
    BFileName source = pathOf(dir / "src/Instruments/Strings/Legato.oti");
    // The flag is raised for this one load, which depends on the table filled above, and lowered
    // again so that later loads behave as usual.
    engine->keepMissingSamplesOnLoad = true;
    ASSERT_EQ(engine->LoadPatch(0, -1, source, true, false, false, false, false, nullptr), BEngine::kLoadOk);
    engine->keepMissingSamplesOnLoad = false;
    ASSERT_NE(engine->GetProgram(0), nullptr);
    // The comparison means something only if this side really has its audio in memory, since the
    // packer saved its version without reading it.
    ASSERT_TRUE(engine->GetProgram(0)->GetZone(0)->GetSample()->IsAudioLoaded());
    // The packer points the instruments it saves at the resource container. The reference needs
    // the same entry, or the two chunks would differ for a reason that has nothing to do with the
    // samples.
    engine->GetProgram(0)->uiInfo.resourceBaseFile = packer.getResourceContainerFile();
    // Beside the packed one, at the same depth and under the same name.
    const fs::path reference = dir / "dest/Instruments/Reference/Legato.oti";
    fs::create_directories(reference.parent_path());
    ASSERT_EQ(engine->IO_SavePatch(0, pathOf(reference), BFileName(), 0, false, -1, false, false, nullptr), 0);
    engine->IO_RemoveBank();
    const tessora::test::SavedPatch saved = tessora::test::readSaved(*engine, dir / "dest/Instruments/Strings/Legato.oti");
    const tessora::test::SavedPatch expected = tessora::test::readSaved(*engine, reference);
    ASSERT_TRUE(saved.valid);
    ASSERT_TRUE(expected.valid);
    // Guards the next comparison: two sizes of zero would be equal as well and prove nothing.
    EXPECT_GT(expected.header.GetSampleBytes(), 0u);
    EXPECT_EQ(saved.header.GetSampleBytes(), expected.header.GetSampleBytes());
    EXPECT_EQ(saved.chunk, expected.chunk);
}

TEST_F(LibraryPackerTest, ChecksStopTheRunBeforeAnythingIsPacked)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
        const char* message;
    };
    // Every case builds a library with exactly one defect, and the message it expects is only the
    // beginning of the real one.
    const Case cases[] = {
        {"duplicate base names", [&] {
             // The two files differ in folder and extension but share the base name kick. The
             // second holds a single character, which is enough because the clash is one of names.
             makeInstrument("a.oti", {"Kit/kick.wav"});
             dir.write("src/Samples/Other/kick.ocw", "x");
         },
         "checkCorrectness_prePack() failed."},
        {"referenced sample not in the library", [&] {
             // The instrument is saved while the sample exists and keeps its reference after the
             // file is deleted.
             makeInstrument("a.oti", {"kick.wav"});
             fs::remove(dir / "src/Samples/kick.wav");
         },
         "checkCorrectness_prePack() failed."},
        {"unreadable instrument", [&] {
             makeInstrument("a.oti", {"kick.wav"});
             const fs::path file = dir / "src/Instruments/a.oti";
             // Cutting the file in half leaves an instrument that is present under its proper name
             // but whose references cannot be read.
             fs::resize_file(file, fs::file_size(file) / 2);
         },
         "checkCorrectness_prePack() failed. could not read the file references of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both trees are rebuilt for each case, so a leftover sample cannot cause the failure and
        // a leftover output cannot spoil the checks below. The source tree comes back through the
        // case's own setUp.
        fs::remove_all(dir / "src");
        fs::remove_all(dir / "dest");
        fs::create_directories(dir / "dest");
        c.setUp();
        const packaging::BLibraryPacker& packer = pack();
        EXPECT_EQ(packer.lastState().state, PackagingStates::Failed);
        // rfind with position 0 can match only at the start, so this tests for a prefix. The rest
        // of the text may vary, as in the last case, where more follows the expected part.
        EXPECT_EQ(packer.lastState().message.rfind(c.message, 0), 0u) << packer.lastState().message;
        EXPECT_FALSE(fs::exists(dir / "dest/Samples/Strings_0.otx"));
        EXPECT_FALSE(fs::exists(dir / "dest/Instruments/a.oti"));
    }

    fs::remove_all(dir / "src");
    packaging::BLibraryPacker& packer = engine->GetLibraryPacker();
    // The packer still holds this same path from the last case. Setting it again after the folder
    // is gone leaves the source empty, and the run then stops at the earlier init check instead of
    // the pre-pack one.
    packer.setSrcFolder(pathOf(dir / "src", true));
    EXPECT_TRUE(packer.getSrcFolder().IsEmpty());
    packer.createLibrary();
    EXPECT_EQ(packer.lastState().message, "checkCorrectness_init() failed.");
}

// A file that loads as no instrument (here a group file under an instrument's name) stops the
// run: slot 0 may still hold the instrument before it, which must not be saved under its name.
TEST_F(LibraryPackerTest, ServicePortAnswersTheToolsCallsAndRefusesMalformedOnes)
{
    using namespace ov::moldari::packaging;
    namespace ipc = ov::moldari::ipc;
    // Counts how often the callback runs, which separates a request that reached the packer from
    // one refused on the way.
    int packed = 0;
    PackagingServer server([&](const PackageDescription& d) {
        ++packed;
        engine->GetLibraryPacker().createLibraryFromIPCCall(d);
    });
    ov::moldari::DeveloperServices services;
    services.setPackagingServer(&server, true);
    engine->setDeveloperServices(&services);
    PackagingServicePort port(server, serviceName());
    ASSERT_TRUE(port.isServing());
    PackagingServicePort second(server, serviceName());
    EXPECT_FALSE(second.isServing()) << "a live service keeps its name";
    PackagingClient client;
    ASSERT_TRUE(client.connect(serviceName()));

    // Starts with values the service would not give here, so that Idle and the empty message must
    // come from the answer.
    PackagingState state{Failed, "not asked"};
    std::string error;
    ASSERT_TRUE(client.getPackagingState(state, error)) << error;
    EXPECT_EQ(state.state, Idle);
    EXPECT_EQ(state.message, "");

    // A missing source folder: the call answers "started", the state then tells the failure.
    ASSERT_TRUE(client.createPackage({"Piano", "", (dir / "nowhere").string(), (dir / "dest").string()}, state, error));
    // The reply is given for accepting the request and does not reflect the result, so even a
    // hopeless run is answered with Started.
    EXPECT_EQ(state.state, Started);
    ASSERT_TRUE(client.getPackagingState(state, error));
    EXPECT_EQ(state.state, Failed);
    EXPECT_EQ(state.message, "checkCorrectness_init() failed.");
    EXPECT_EQ(packed, 1);

    // Raw requests: the description as the tool sends it (five fields, or four), and malformed ones.
    auto arguments = [](auto&& fill) {
        ipc::MsgPackWriter w;
        fill(w);
        return w.bytes();
    };
    // Builds the arguments as a call carries them: an outer array with one element, the
    // description, which is itself an array. Four texts come first and the fifth field is a flag.
    // With 4 fields the flag is left out, and flagAsInteger sends it with the wrong type.
    auto description = [&](int fields, bool flagAsInteger) {
        return arguments([&](ipc::MsgPackWriter& w) {
            w.array(1);
            w.array(static_cast<std::uint32_t>(fields));
            const std::string texts[] = {"Piano", "", (dir / "nowhere").string(), (dir / "dest").string()};
            for (int i = 0; i < fields && i < 4; ++i)
                w.str(texts[i]);
            if (fields > 4) {
                if (flagAsInteger)
                    w.uint(1);
                else
                    w.boolean(true);
            }
        });
    };
    struct Case {
        const char* name;
        const char* method;
        std::string arguments;
        bool accepted;
    };
    // The accepted descriptions name a source folder that does not exist, so those runs end at the
    // init check and write nothing. The refused ones have a wrong type, a wrong number of
    // arguments or an unknown method name.
    const Case cases[] = {
        {"five fields", "createPackage", description(5, false), true},
        {"four fields", "createPackage", description(4, false), true},
        {"flag as an integer", "createPackage", description(5, true), false},
        {"no description", "createPackage", arguments([](ipc::MsgPackWriter& w) { w.array(0); }), false},
        {"description not an array", "createPackage",
         arguments([](ipc::MsgPackWriter& w) {
             w.array(1);
             w.str("Piano");
         }),
         false},
        {"state with an argument", "getPackagingState",
         arguments([](ipc::MsgPackWriter& w) {
             w.array(1);
             w.uint(0);
         }),
         false},
        {"unknown method", "removeEverything", arguments([](ipc::MsgPackWriter& w) { w.array(0); }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = packed;
        // A known state is planted before every call. An accepted call overwrites it through the
        // packer's run, while after a refused one it must still read "earlier".
        server.setPackagingState({Succeeded, "earlier"});
        std::string result;
        EXPECT_EQ(client.call(c.method, c.arguments, result, error), c.accepted) << error;
        // An accepted request reaches the callback exactly once and a refused one not at all.
        EXPECT_EQ(packed, before + (c.accepted ? 1 : 0));
        ASSERT_TRUE(client.getPackagingState(state, error)) << "the service goes on";
        if (!c.accepted) {
            EXPECT_EQ(state.message, "earlier") << "a refused call changes nothing";
        }
    }
    // Bytes that are no request get no answer; the connection stays usable.
    EXPECT_EQ(server.answer("\x93\x01\x02", 3), "");
    engine->setDeveloperServices(nullptr);
}

TEST_F(LibraryPackerTest, AFileThatDoesNotLoadIsNeverSavedAsWhatSlot0Holds)
{
    makeInstrument("a.oti", {"a.wav"});
    // Makes b.oti a group file under an instrument's name: the second argument of SavePatch is
    // group 0 here, where makeInstrument passes -1 for the whole program. The zone uses the sample
    // a.oti already brought in, so the checks before packing find nothing missing.
    ASSERT_EQ(engine->GetBank()->NewProgram(0), BBank::Result::ok);
    addZone(0, 0, 60, pathOf(dir / "src/Samples/a.wav"));
    ASSERT_EQ(engine->SavePatch(0, 0, pathOf(dir / "src/Instruments/b.oti"), BFileName(), 0, false, true, 0, false, false,
                                false, nullptr),
              0);
    engine->IO_RemoveBank();

    const packaging::BLibraryPacker& packer = pack();
    EXPECT_EQ(packer.lastState().state, PackagingStates::Failed);
    EXPECT_NE(packer.lastState().message.find("could not load"), std::string::npos) << packer.lastState().message;
    // The failure comes in the middle of the run. The instrument a.oti was packed before b.oti was
    // tried and stays on disk; a failed run does not remove what it has already saved.
    EXPECT_TRUE(fs::exists(dir / "dest/Instruments/a.oti"));
    EXPECT_FALSE(fs::exists(dir / "dest/Instruments/b.oti"));
}

TEST(LibraryPackerSplit, MonolithsSplitByCumulativeSize)
{
    constexpr std::int64_t MiB = 1048576;
    const double limit = 2000.0 * MiB;
    using Batches = std::vector<std::vector<std::size_t>>;
    // Each result lists sample indexes per monolith. 1500 + 600 = 2100 MiB is over the limit of
    // 2000, so sample 1 opens a second monolith, where 600 + 300 = 900 leaves room for sample 2.
    EXPECT_EQ(packaging::BLibraryPacker::splitBySize({1500 * MiB, 600 * MiB, 300 * MiB}, limit), (Batches{{0}, {1, 2}}));
    // A sample larger than the limit is not refused. It still opens a new monolith, which leaves
    // the first one empty.
    EXPECT_EQ(packaging::BLibraryPacker::splitBySize({2010 * MiB}, limit), (Batches{{}, {0}}));
    // A total equal to the limit still fits; a single byte more starts the next monolith.
    EXPECT_EQ(packaging::BLibraryPacker::splitBySize({2000 * MiB, 1}, limit), (Batches{{0}, {1}}));
    // With no samples the result is one empty monolith, not an empty list.
    EXPECT_EQ(packaging::BLibraryPacker::splitBySize({}, limit), (Batches{{}}));
}

TEST_F(LibraryPackerTest, SettingsRoundTripAndDamagedFilesChangeNothing)
{
    packaging::BLibraryPacker& packer = engine->GetLibraryPacker();
    packer.setSrcFolder(pathOf(dir / "src", true));
    packer.setDestFolder(pathOf(dir / "dest", true));
    // The quotation marks in the name must be escaped on writing and restored on reading for the
    // round trip to work.
    packer.setLibraryName("Piano \"Grand\"");
    packer.setMonolithName("Keys");
    const std::string text = packer.settingsText();
    for (const char* key : {"\"lib_creation_settings\"", "\"library_name\"", "\"destination_path\"", "\"source_path\"",
                            "\"monolith_name\"", "\"value0\""})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    ASSERT_TRUE(packer.saveSettings(pathOf(dir / "settings.json")));

    // A second packer starts without these values, so what it returns can only come from the file.
    packaging::BLibraryPacker other(engine.get());
    ASSERT_TRUE(other.loadSettings(pathOf(dir / "settings.json")));
    EXPECT_EQ(other.getLibraryName(), "Piano \"Grand\"");
    EXPECT_EQ(other.getMonolithName(), "Keys");
    EXPECT_TRUE(other.getSrcFolder().IsEqual(packer.getSrcFolder()));
    EXPECT_TRUE(other.getDestFolder().IsEqual(packer.getDestFolder()));

    // The damaged texts range from empty and cut off to well-formed JSON of the wrong shape, such
    // as a number for the name. The last one opens 5000 nested arrays, so the reader has to give
    // up on depth. After each refusal the earlier name must still be there, so nothing may be
    // applied before the whole text is accepted.
    for (const std::string& damaged : std::vector<std::string>{"", "{", text.substr(0, text.size() / 2),
                                                                 "{\"lib_creation_settings\": {\"library_name\": 3}}",
                                                                 "[1, 2]", "\n1", "{\"a\": " + std::string(5000, '[')}) {
        SCOPED_TRACE(damaged);
        EXPECT_FALSE(other.loadSettingsText(damaged));
        EXPECT_EQ(other.getLibraryName(), "Piano \"Grand\"");
    }
    EXPECT_FALSE(other.loadSettings(pathOf(dir / "missing.json")));

    // Zeros written with an exponent are zeros, and read as such beside the names.
    std::string zeros = text;
    // Finds the settings key, then the brace that follows it, and inserts just behind that brace.
    // The new member becomes the first in the object, and its trailing comma joins it to the ones
    // already there.
    zeros.insert(zeros.find('{', zeros.find("\"lib_creation_settings\"")) + 1,
                 "\"spare\": [0e128, -0.000E-400, 0.0e+5, 1e2, \"0e128\"],");
    // The packer still holds the expected name from the earlier load, so it is changed first;
    // otherwise the check below would pass even if nothing were read.
    other.setLibraryName("Other");
    ASSERT_TRUE(other.loadSettingsText(zeros));
    EXPECT_EQ(other.getLibraryName(), "Piano \"Grand\"");
    // Accepting zeros with an exponent must not make the reader lenient about what follows them: a
    // number of the same form inside broken text still leads to a refusal.
    EXPECT_FALSE(other.loadSettingsText("{\"\x85lingur\": [\n0e128:.20destinati,on68177s"));
}

} // namespace
