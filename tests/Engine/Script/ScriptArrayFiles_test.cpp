// Script array files in real temporary folders: what the savers write and the loaders take back,
// how a file of another size, a foreign file and a damaged file are met, the messages the
// loaders show, and the engine command that moves a script's array through such a file.

#include "Engine/Script/BScriptParser.h"

#include "Core/BContentResManager.h"
#include "Core/BFileName.h"
#include "Core/RTMemAllocator.h"
#include "Engine/EngineCore/BAsyncOutEvent.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/ScriptNodes.h"
#include "gp/Message.h"

#include "../AudioSide.h"
#include "../EngineTestFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tessora::test::TempDir;

// Bridges the std::filesystem paths the tests build and the BFileName the savers, loaders and
// engine take.
BFileName nameOf(const fs::path& path)
{
    BFileName name;
    name.FromOSPathUnicode(path.string().c_str(), BFileName::kStylePosix);
    return name;
}

// Builds the element type of the string savers and loaders from plain literals; plain() is the way
// back.
std::vector<RT_MEM::String> texts(const std::vector<std::string>& values)
{
    std::vector<RT_MEM::String> out;
    for (const std::string& value : values)
        out.emplace_back(value, nullptr);
    return out;
}

// Copies each element out through its view, so a whole array can be compared with a list of
// std::string in one expectation.
std::vector<std::string> plain(const std::vector<RT_MEM::String>& values)
{
    std::vector<std::string> out;
    for (const RT_MEM::String& value : values)
        out.emplace_back(value.view());
    return out;
}

// Takes over the message box: records each box shown, with its icon, type and default button.
class MessageBoxes {
public:
    // The functor captures this, so the object has to stay where it is until its destructor has
    // run. A copy would be harmful too: its destructor would clear the hook while the first object
    // still counts on it.
    MessageBoxes()
    {
        OV::GP::Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, OV::GP::Message::eType type,
                                                       OV::GP::Message::eButton button, OV::GP::Message::eIcon icon,
                                                       const char*) {
            shown.push_back(text.str());
            EXPECT_EQ(icon, OV::GP::Message::eIconInformation);
            EXPECT_EQ(type, OV::GP::Message::eTypeOK);
            EXPECT_EQ(button, OV::GP::Message::eButtonNone);
            // Answers the box at once, so a loader that shows a message carries on without anyone
            // pressing a button.
            return OV::GP::Message::eButtonOK;
        };
    }
    // The functor is static and would otherwise outlive this object and write into a dead vector.
    // It is set to null and not to its earlier value, so two recorders must not be nested: the end
    // of the inner one would silence the outer one.
    ~MessageBoxes() { OV::GP::Message::s_showMessageFunctor = nullptr; }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    // Gives the text if exactly one box was shown, else a count such as "0 boxes" or "2 boxes".
    // One comparison with the expected text therefore checks the number of boxes as well.
    std::string only() const { return shown.size() == 1 ? shown.front() : std::to_string(shown.size()) + " boxes"; }

    std::vector<std::string> shown;
};

// The tests compare these texts whole with the recorded box, so they must match the loaders'
// wording to the letter.
constexpr const char* kNotCompatible = "The array file is not compatible to the destination script array!";
constexpr const char* kWrongFormat = "The file has a wrong format!";
constexpr const char* kTooBig = "The array you load is bigger than the destination array!";
constexpr const char* kEmpty = "The file seems to be empty!";

// GoogleTest builds a new fixture for each test, so neither files nor recorded boxes carry over
// from one test to the next.
class ArrayFileRoutines : public ::testing::Test {
protected:
    // Stores the bytes unchanged and returns the name to load them by. Calls without a leaf share
    // values.ota, so the rows of a table work on the same file one after another.
    BFileName file(const std::string& bytes, const std::string& leaf = "values.ota")
    {
        return nameOf(dir.write(leaf, bytes));
    }

    TempDir dir;
    MessageBoxes boxes;
};

// ---- writing and reading back ----

TEST_F(ArrayFileRoutines, AnIntegerArrayReadsBackAsItWasWritten)
{
    // The lowest int is written as a subtraction because 2147483648 does not fit an int by itself.
    // Together with 2147483647 it covers both ends of the range.
    const std::vector<int> values{0, -1, 2147483647, -2147483647 - 1, 42};
    const BFileName target = nameOf(dir / "values.ota");
    ASSERT_TRUE(BScriptParser::saveArrayToFile("%values", values, target));
    EXPECT_EQ(dir.read("values.ota"), "%values\n0\n-1\n2147483647\n-2147483648\n42\n");

    // The destination needs its full size before the load, since the loader fills existing cells.
    // The filler 7 is not among the saved values, so a skipped cell would show.
    std::vector<int> read(values.size(), 7);
    EXPECT_TRUE(BScriptParser::loadArrayFromFile("%values", read, target, true));
    EXPECT_EQ(read, values);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ArrayFileRoutines, AStringArrayReadsBackAsItWasWrittenWithAnEmptyElementAsASpace)
{
    const auto values = texts({"first", "", "a text longer than the inline room of a string", "last one"});
    const BFileName target = nameOf(dir / "names.ota");
    ASSERT_TRUE(BScriptParser::saveStringArrayToFile("!names", values, target));
    // The round trip is not exact for an empty element: the saver writes it as a line with one
    // space, and the loader returns that space as text.
    EXPECT_EQ(dir.read("names.ota"), "!names\nfirst\n \na text longer than the inline room of a string\nlast one\n");

    auto read = texts({"x", "x", "x", "x"});
    EXPECT_TRUE(BScriptParser::loadStringArrayFromFile("!names", read, target, true));
    EXPECT_EQ(plain(read), (std::vector<std::string>{"first", " ", "a text longer than the inline room of a string",
                                                     "last one"}));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ArrayFileRoutines, TheSaversWriteOnlyFilesWithTheArrayExtension)
{
    struct Row {
        const char* leaf;
        bool written;
    };
    // The extension is matched without regard to case and has to be the last one: c.oTa is
    // written, f.ota.txt is not.
    const Row rows[] = {{"a.ota", true}, {"b.OTA", true}, {"c.oTa", true}, {"d.txt", false}, {"e", false},
                        {"f.ota.txt", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.leaf);
        EXPECT_EQ(BScriptParser::saveArrayToFile("%a", {1, 2}, nameOf(dir / row.leaf)), row.written);
        EXPECT_EQ(BScriptParser::saveStringArrayToFile("!s", texts({"x"}), nameOf(dir / row.leaf)), row.written);
        // Both savers have used the same name by now, so one look at the folder covers the two of
        // them.
        EXPECT_EQ(fs::exists(dir / row.leaf), row.written) << "a refused name writes nothing";
    }
    // The savers do not create folders. The engine command does so for a given path, as a later
    // test shows.
    EXPECT_FALSE(BScriptParser::saveArrayToFile("%a", {1}, nameOf(dir / "missing" / "a.ota")))
        << "a folder that does not exist";
}

TEST_F(ArrayFileRoutines, SavingReplacesTheWholeOfAnOlderFile)
{
    // The old file has 1004 bytes and the new one 5. Writing over the start without cutting the
    // file would leave a tail of nines behind the value.
    const BFileName target = file("%a\n" + std::string(1000, '9') + "\n");
    ASSERT_TRUE(BScriptParser::saveArrayToFile("%a", {5}, target));
    EXPECT_EQ(dir.read("values.ota"), "%a\n5\n");
}

// ---- integer files ----

struct IntegerCase {
    const char* what;
    // Holds its own length because one row contains a zero byte, at which a plain C string would
    // end.
    std::string bytes;
    bool result;
    std::vector<int> values; // after the load, from {-1, -1, -1, -1}
    const char* message;     // null: none
};

TEST_F(ArrayFileRoutines, IntegerFilesLoadWhatTheirTokensSay)
{
    const std::vector<int> untouched{-1, -1, -1, -1};
    // Tokens are parted by spaces, carriage returns and line feeds, but not by tabs. The first
    // must equal the array's name, and each later one that has a cell must be a whole 32-bit
    // integer. Cells are written as tokens are read: with 1 and 3000000000 the load fails, yet the
    // first cell is already 1. Surplus tokens are not parsed, so "1 2 3 4 x" still succeeds and
    // reports a file that is too big, not a wrong format.
    const IntegerCase rows[] = {
        {"one value per line", "%a\n1\n2\n3\n4\n", true, {1, 2, 3, 4}, nullptr},
        {"values on one line", "%a\n1 2  3 4", true, {1, 2, 3, 4}, nullptr},
        {"carriage returns", "%a\r\n1\r\n2\r\n", true, {1, 2, -1, -1}, nullptr},
        {"a shorter file changes the first cells", "%a\n9\n", true, {9, -1, -1, -1}, nullptr},
        {"signs and the 32-bit ends", "%a +7 -0 2147483647 -2147483648", true, {7, 0, 2147483647, -2147483647 - 1},
         nullptr},
        {"6 values into 4 cells", "%a\n1\n2\n3\n4\n5\n6\n", true, {1, 2, 3, 4}, kTooBig},
        {"a bad token beyond the last cell", "%a 1 2 3 4 x", true, {1, 2, 3, 4}, kTooBig},
        {"another array's name", "%b\n1\n2\n", false, untouched, kNotCompatible},
        {"a name that only begins alike", "%ab\n1\n", false, untouched, kNotCompatible},
        {"the name in another case", "%A\n1\n", false, untouched, kNotCompatible},
        {"only separators", " \r\n \n", false, untouched, kNotCompatible},
        {"3000000000", "%a\n1\n3000000000\n", false, {1, -1, -1, -1}, kWrongFormat},
        {"2147483648", "%a\n2147483648\n", false, untouched, kWrongFormat},
        {"-2147483649", "%a\n-2147483649\n", false, untouched, kWrongFormat},
        {"a sign alone", "%a\n-\n", false, untouched, kWrongFormat},
        {"a number with a tail", "%a\n12x\n", false, untouched, kWrongFormat},
        {"a tab is no separator", "%a\n1\t2\n", false, untouched, kWrongFormat},
        {"a real number", "%a\n1.5\n", false, untouched, kWrongFormat},
        {"a zero byte", std::string("%a\n1\0", 5), false, untouched, kWrongFormat},
        {"only the name line", "%a\n", false, untouched, kEmpty},
    };
    // The second pass runs the same rows with messages off: results and cells must stay the same
    // while no box appears.
    for (const bool showMessages : {true, false}) {
        for (const IntegerCase& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (showMessages ? " (with messages)" : ""));
            boxes.shown.clear();
            // Each row needs a new copy, since even a failed load may have changed the first
            // cells.
            std::vector<int> values = untouched;
            EXPECT_EQ(BScriptParser::loadArrayFromFile("%a", values, file(row.bytes), showMessages), row.result);
            EXPECT_EQ(values, row.values);
            if (showMessages && row.message != nullptr)
                EXPECT_EQ(boxes.only(), row.message);
            else
                EXPECT_TRUE(boxes.shown.empty()) << boxes.only();
        }
    }
}

TEST_F(ArrayFileRoutines, MissingEmptyAndOversizedIntegerFilesAreRefusedSilently)
{
    std::vector<int> values{-1, -1};
    // Messages are switched on here, so the empty list of boxes at the end shows that these
    // refusals are silent by themselves.
    EXPECT_FALSE(BScriptParser::loadArrayFromFile("%a", values, BFileName(), true));
    EXPECT_FALSE(BScriptParser::loadArrayFromFile("%a", values, nameOf(dir / "missing.ota"), true));
    EXPECT_FALSE(BScriptParser::loadArrayFromFile("%a", values, file(""), true));
    // A folder can carry the array extension too; the name alone must not make it pass for a file.
    fs::create_directories(dir / "folder.ota");
    EXPECT_FALSE(BScriptParser::loadArrayFromFile("%a", values, nameOf(dir / "folder.ota"), true));

    // 16,000,000 bytes are read; one more is refused before anything is read.
    std::string limit = "%a\n5 ";
    // Pads with spaces, which are separators, so the file has exactly 16,000,000 bytes and still
    // holds the single value 5.
    limit.resize(16000000, ' ');
    EXPECT_TRUE(BScriptParser::loadArrayFromFile("%a", values, file(limit), true));
    // The 5 in the first cell proves that the file at the limit was really read, and the untouched
    // second cell that the padding gave no values.
    EXPECT_EQ(values, (std::vector<int>{5, -1}));
    EXPECT_FALSE(BScriptParser::loadArrayFromFile("%a", values, file(limit + " "), true));
    EXPECT_TRUE(boxes.shown.empty()) << boxes.only();
}

// ---- string files ----

struct StringCase {
    const char* what;
    std::string bytes;
    bool result;
    std::vector<std::string> values; // after the load, from {"-", "-", "-", "-"}
    const char* message;
};

TEST_F(ArrayFileRoutines, StringFilesLoadOneElementPerLine)
{
    const std::vector<std::string> untouched{"-", "-", "-", "-"};
    // The first line must be exactly the name, and each later line is one element, spaces and tabs
    // included. A final line feed ends the last element and starts no new one. Carriage return and
    // line feed each end a line: in "!s\r\na\r\nb\r\n" the return ends the name, the feed ends an
    // empty element, then come "a", another empty one and "b", which fills the four places. Unlike
    // integer files, surplus lines bring no message.
    const StringCase rows[] = {
        {"one element per line", "!s\na\nb c\n", true, {"a", "b c", "-", "-"}, nullptr},
        {"no line feed at the end", "!s\na\nb", true, {"a", "b", "-", "-"}, nullptr},
        {"an empty line is an empty element", "!s\na\n\nb\n", true, {"a", "", "b", "-"}, nullptr},
        {"carriage-return line feeds give an empty element after each", "!s\r\na\r\nb\r\n", true,
         {"", "a", "", "b"}, nullptr},
        {"lines beyond the last element are ignored", "!s\n1\n2\n3\n4\n5\n6\n", true, {"1", "2", "3", "4"}, nullptr},
        {"text is taken as it stands", "!s\n  12x \t\n", true, {"  12x \t", "-", "-", "-"}, nullptr},
        {"another array's name", "!t\na\n", false, untouched, kNotCompatible},
        {"a name with a trailing space", "!s \na\n", false, untouched, kNotCompatible},
        {"only the name line", "!s\n", false, untouched, kEmpty},
        {"only the name", "!s", false, untouched, kEmpty},
    };
    for (const bool showMessages : {true, false}) {
        for (const StringCase& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (showMessages ? " (with messages)" : ""));
            boxes.shown.clear();
            auto values = texts(untouched);
            EXPECT_EQ(BScriptParser::loadStringArrayFromFile("!s", values, file(row.bytes), showMessages),
                      row.result);
            EXPECT_EQ(plain(values), row.values);
            if (showMessages && row.message != nullptr)
                EXPECT_EQ(boxes.only(), row.message);
            else
                EXPECT_TRUE(boxes.shown.empty()) << boxes.only();
        }
    }
    auto values = texts(untouched);
    // An empty file is refused without a box, whereas a file with just the name line reports that
    // it seems to be empty.
    EXPECT_FALSE(BScriptParser::loadStringArrayFromFile("!s", values, file(""), true));
    EXPECT_FALSE(BScriptParser::loadStringArrayFromFile("!s", values, nameOf(dir / "missing.ota"), true));
    EXPECT_TRUE(boxes.shown.empty()) << boxes.only();
}

TEST_F(ArrayFileRoutines, AStringFileHasNoUpperSizeBound)
{
    // One element alone is larger than the 16,000,000 bytes at which the integer loader stops.
    const std::string element(17000000, 'x');
    auto values = texts({"-"});
    EXPECT_TRUE(BScriptParser::loadStringArrayFromFile("!s", values, file("!s\n" + element + "\n"), true));
    // Lengths are enough to show that nothing was cut, and a mismatch prints two numbers instead
    // of millions of characters.
    EXPECT_EQ(values[0].view().size(), element.size());
}

// ---- the engine command ----

const char kScript[] = "on init\n"
                       "  declare %vals[4] := (1, 2, 3, 4)\n"
                       "  declare !names[3]\n"
                       "  !names[0] := \"one\"\n"
                       "  !names[2] := \"three\"\n"
                       "end on\n";

constexpr int kSlot = 0;
// Values for the save flag of run() and of the engine command: true writes the file, false reads
// it into the script.
constexpr int kSave = true;
constexpr int kLoad = false;
// Passed where no completion record was created for the call; statusOf() uses a job number of its
// own instead.
constexpr int kNoJob = -1;

// The array dialogs of the editor, recording which file they were offered.
class RecordingDialogs : public BEngineDialogs {
public:
    // Takes the offered file as a user would who confirms it unchanged, then does the real saving,
    // so the command's result depends on an actual write.
    bool saveScriptArray(const std::string& name, const std::vector<int>& values, const BFileName& file) override
    {
        offered.push_back(file.getOSPath());
        return BScriptParser::saveArrayToFile(name, values, file);
    }
    bool loadScriptArray(const std::string& name, std::vector<int>& values, const BFileName& file) override
    {
        offered.push_back(file.getOSPath());
        return BScriptParser::loadArrayFromFile(name, values, file, true);
    }
    // Grows by one entry per dialog call, saves and loads alike, so an index stands for the order
    // of the calls.
    std::vector<std::string> offered;
};

// Puts one compiled script into slot 0 of program 0 and lets the tests drive the engine command
// through run(). Results are then looked at from three sides: the files under dir, the script's
// own arrays through vals() and names(), and what the engine reports through told() and
// statusOf().
class ScriptArrayToFile : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // The fixture keeps a plain pointer for reading the arrays back and does not delete the
        // parser once the program has it.
        parser = new BScriptParser(engine.get());
        parser->SetEnvironment(0, kSlot);
        ASSERT_TRUE(program->SetScriptParser(kSlot, parser));
        engine->GenerateSysScript(0, false);
        ASSERT_EQ(parser->ReadScript(kScript, false, false), 0);
        ASSERT_EQ(parser->GetNumErrors(), 0) << parser->GetFirstErrorText();
        // The tests count on the state this leaves: %vals holds 1 to 4, and !names holds "one", an
        // empty element and "three".
        parser->RunCallback(MPrsCallback::kInit, nullptr);
        fs::create_directories(instrumentFolder());
        // Just the names are set; neither file exists unless a test writes it. The command takes
        // the place of the Data folder from these names.
        program->instrumentFileName = nameOf(instrumentFolder() / "piano.oti");
        program->uiInfo.resourceBaseFile = nameOf(instrumentFolder() / "piano.otr");
    }
    // A test's dialogs object is a local and already destroyed at this point, so the engine must
    // not keep its address.
    void TearDownInstrument() override { engine->engineDialogs = nullptr; }

    fs::path instrumentFolder() const { return dir / "instrument"; }

    // The modes used below: 0 and 2 go through the editor's dialogs, 1 uses the Data folder, and 3
    // takes the path argument. The path is ignored by the expectations of the other modes and may
    // stay empty.
    bool run(bool save, int mode, const char* name = "%vals", const std::string& path = std::string(),
             int jobId = kNoJob)
    {
        return engine->IO_ScriptArrayToFile(0, kSlot, name, save, jobId, mode, path.c_str());
    }
    // The script message is the text, or its first 255 characters where the engine cuts it.
    bool told(const std::string& text) const
    {
        const std::string& shown = engine->scriptMessage;
        // For a text of 300 characters at least the first 255 must be there; for one of 80, all of
        // them. The comparison fails as well if the message is longer than the text, so nothing
        // may follow it.
        return shown.size() >= std::min<std::size_t>(text.size(), 255) && text.compare(0, shown.size(), shown) == 0;
    }
    std::vector<int> vals() const
    {
        std::vector<int> out;
        EXPECT_TRUE(parser->getArrayValues("%vals", out));
        return out;
    }
    std::vector<std::string> names() const
    {
        std::vector<RT_MEM::String> out;
        EXPECT_TRUE(parser->getStringArrayValues("!names", out));
        return plain(out);
    }
    // Runs the command for a job and gives the status byte its completion record received
    // (-1: the record still awaits its outcome).
    int statusOf(bool save, int mode, const std::string& path)
    {
        constexpr int kJob = 77;
        // The record has to exist under the same job number before the command runs, or the
        // outcome has nowhere to go.
        EXPECT_TRUE(engine->IO_CreateScriptAsyncOutEvent(0, 0, kSlot, kJob));
        BAsyncOutEvent* record = engine->asyncOutEvents.First();
        EXPECT_NE(record, nullptr);
        run(save, mode, "%vals", path, kJob);
        // The record is not read straight after the command: its outcome is applied by this
        // separate engine call, made through audioSide().
        audioSide([&] { engine->ApplyScriptAsyncOutcomes(); });
        const int status = record == nullptr || record->awaiting ? -1 : record->result;
        // Leaves the list without this record, so First() finds the new one on the next call.
        engine->asyncOutEvents.Remove(record);
        return status;
    }

    TempDir dir;
    BScriptParser* parser = nullptr;
};

TEST_F(ScriptArrayToFile, TheDataFolderBesideTheResourceContainerHoldsTheArrays)
{
    // The file name is the array's name without its leading type character, so %vals goes to
    // vals.ota. Set-up made only the instrument folder, so the command also has to create Data.
    ASSERT_TRUE(run(kSave, 1));
    ASSERT_TRUE(run(kSave, 1, "!names"));
    EXPECT_EQ(dir.read("instrument/Data/vals.ota"), "%vals\n1\n2\n3\n4\n");
    EXPECT_EQ(dir.read("instrument/Data/names.ota"), "!names\none\n \nthree\n");

    dir.write("instrument/Data/vals.ota", "%vals\n9 8\n");
    dir.write("instrument/Data/names.ota", "!names\nuno\n");
    ASSERT_TRUE(run(kLoad, 1));
    ASSERT_TRUE(run(kLoad, 1, "!names"));
    EXPECT_EQ(vals(), (std::vector<int>{9, 8, 3, 4})) << "the cells beyond the file keep their values";
    // The file has one line, so the other two elements stay as they were. The second is still
    // empty, not a space, because the saved file was replaced before the load.
    EXPECT_EQ(names(), (std::vector<std::string>{"uno", "", "three"}));

    // The loader by itself would leave the 5 in the first cell before it fails at "bad". The
    // command must keep such a partial result away from the script.
    dir.write("instrument/Data/vals.ota", "%vals\n5\nbad\n");
    EXPECT_FALSE(run(kLoad, 1));
    EXPECT_EQ(vals(), (std::vector<int>{9, 8, 3, 4})) << "a failed load changes nothing";
    fs::remove(instrumentFolder() / "Data" / "vals.ota");
    EXPECT_FALSE(run(kLoad, 1)) << "no file";
}

TEST_F(ScriptArrayToFile, WithoutAResourceContainerTheDataFolderIsRefused)
{
    program->uiInfo.resourceBaseFile = BFileName();
    EXPECT_FALSE(run(kSave, 1));
    EXPECT_EQ(engine->scriptMessage, "No resource container path defined!");
}

TEST_F(ScriptArrayToFile, AGivenPathGetsTheExtensionAndReadsBack)
{
    // Has no extension and lies in a folder that does not exist yet, so one save tests both
    // additions.
    const fs::path base = instrumentFolder() / "arrays" / "mine";
    ASSERT_TRUE(run(kSave, 3, "%vals", base.string()));
    EXPECT_TRUE(told(base.string() + " was saved as " + base.string() + ".ota (correct extension added)"))
        << engine->scriptMessage;
    ASSERT_TRUE(fs::exists(base.string() + ".ota")) << "the missing folder is made";

    dir.write("instrument/arrays/mine.ota", "%vals\n-4\n-3\n");
    // Cleared once for the load and the save that follow. Neither may leave a message, although
    // the load is given the path without its extension too.
    engine->scriptMessage.clear();
    ASSERT_TRUE(run(kLoad, 3, "%vals", base.string()));
    EXPECT_EQ(vals(), (std::vector<int>{-4, -3, 3, 4}));
    EXPECT_TRUE(run(kSave, 3, "%vals", base.string() + ".OTA"));
    EXPECT_EQ(engine->scriptMessage, "") << "an extension in capitals stays";
    EXPECT_TRUE(fs::exists(base.string() + ".OTA"));

    ASSERT_TRUE(run(kSave, 3, "!names", (instrumentFolder() / "names.ota").string()));
    // With carriage returns the elements shift: an empty one comes from the line feed after the
    // name, then "x", then another empty one.
    dir.write("instrument/names.ota", "!names\r\nx\r\n");
    ASSERT_TRUE(run(kLoad, 3, "!names", (instrumentFolder() / "names.ota").string()));
    EXPECT_EQ(names(), (std::vector<std::string>{"", "x", ""}));
}

TEST_F(ScriptArrayToFile, AGivenPathThatLeavesTheInstrumentsFoldersIsRefused)
{
    TempDir elsewhere;
    elsewhere.write("vals.ota", "%vals\n100\n");
    // Both links lie inside the instrument folder but lead out of it, so comparing the path's text
    // with the folder's would let them pass.
    fs::create_symlink(elsewhere.path(), instrumentFolder() / "link");
    fs::create_symlink(elsewhere / "vals.ota", instrumentFolder() / "file.ota");
    // The second path climbs from the instrument folder to the parent of the temporary folder and
    // down into the other one. The last is relative and climbs further than the folders are likely
    // to be deep.
    const std::string paths[] = {
        (elsewhere / "vals.ota").string(),
        (instrumentFolder() / ".." / ".." / elsewhere.path().filename() / "vals.ota").string(),
        (instrumentFolder() / "link" / "vals.ota").string(),
        (instrumentFolder() / "file.ota").string(),
        "../../../../../../../../tmp/vals.ota",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        engine->scriptMessage.clear();
        EXPECT_FALSE(run(kLoad, 3, "%vals", path));
        EXPECT_TRUE(told(path + " lies outside the instrument's folders and was refused.")) << engine->scriptMessage;
        // A save is tried as well, because a link followed for writing would overwrite the file
        // outside.
        EXPECT_FALSE(run(kSave, 3, "%vals", path));
    }
    EXPECT_EQ(vals(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(elsewhere.read("vals.ota"), "%vals\n100\n") << "nothing written outside";

    // A multi script has no instrument folder: the instrument's folder is outside for it.
    BScriptParser* multi = engine->GetBank()->scriptParsers[0];
    ASSERT_NE(multi, nullptr);
    // Program index -1 stands for the multi script, here and in the command below.
    multi->SetEnvironment(-1, 0);
    ASSERT_EQ(multi->ReadScript(kScript, false, false), 0);
    multi->RunCallback(MPrsCallback::kInit, nullptr);
    const std::string inside = (instrumentFolder() / "multi.ota").string();
    EXPECT_FALSE(engine->IO_ScriptArrayToFile(-1, 0, "%vals", kSave, kNoJob, 3, inside.c_str()));
    EXPECT_FALSE(fs::exists(inside));
    // In mode 1 the file name comes from the array's name, so a name with a path separator could
    // point into another folder. This one also matches no declared array.
    EXPECT_FALSE(engine->IO_ScriptArrayToFile(0, kSlot, "%vals/x", kSave, kNoJob, 1, ""));
}

TEST_F(ScriptArrayToFile, TheOutcomeReachesTheJobsCompletionRecord)
{
    const std::string inside = (instrumentFolder() / "vals.ota").string();
    // The record receives 1 for success and 0 for failure. The save comes first because the load
    // after it reads the file it wrote.
    EXPECT_EQ(statusOf(kSave, 3, inside), 1);
    EXPECT_EQ(statusOf(kLoad, 3, inside), 1);
    EXPECT_EQ(statusOf(kLoad, 3, (instrumentFolder() / "none.ota").string()), 0);
    EXPECT_EQ(statusOf(kSave, 1, ""), 1);
    EXPECT_EQ(statusOf(kSave, 7, ""), 0) << "no such mode";
    EXPECT_FALSE(engine->IO_ScriptArrayToFile(0, kSlot, "%missing", kSave, kNoJob, 1, ""));
    EXPECT_FALSE(engine->IO_ScriptArrayToFile(0, 5, "%vals", kSave, kNoJob, 1, "")) << "an empty slot";
}

TEST_F(ScriptArrayToFile, TheDialogModesNeedTheEditorsDialogs)
{
    // No dialogs are installed yet, so modes 0 and 2 have nobody to ask and fail.
    EXPECT_FALSE(run(kSave, 0));
    EXPECT_FALSE(run(kLoad, 0));
    EXPECT_FALSE(run(kSave, 2));

    RecordingDialogs dialogs;
    engine->engineDialogs = &dialogs;
    const fs::path data = instrumentFolder() / "Data" / "vals.ota";
    ASSERT_TRUE(run(kSave, 0));
    ASSERT_EQ(dialogs.offered.size(), 1u);
    EXPECT_EQ(fs::path(dialogs.offered[0]), data) << "beside the instrument's file for one outside libraries";
    dir.write("instrument/Data/vals.ota", "%vals\n0\n");
    ASSERT_TRUE(run(kLoad, 0));
    EXPECT_EQ(vals(), (std::vector<int>{0, 2, 3, 4}));

    // Mode 2 offers the instrument's array resource.
    dir.write("instrument/piano.otr", "container");
    dir.write("instrument/Resources/data/vals.ota", "%vals\n6\n");
    program->contentResManager->updateResourceBasePaths(program->uiInfo.resourceBaseFile, BFileName(), 0);
    ASSERT_TRUE(run(kLoad, 2));
    ASSERT_EQ(dialogs.offered.size(), 3u);
    // The third call is the load in mode 2, after a save and a load in mode 0.
    EXPECT_EQ(fs::path(dialogs.offered[2]), instrumentFolder() / "Resources" / "data" / "vals.ota");
    EXPECT_EQ(vals(), (std::vector<int>{6, 2, 3, 4}));
}

// load_performance_view reads the instrument's view resource; this program has no designer to
// build a view from it, so a readable view is refused as not in the format.
TEST_F(ScriptArrayToFile, APerformanceViewNeedsItsResourceAndTheDesigner)
{
    dir.write("instrument/piano.otr", "container");
    dir.write("instrument/Resources/performance_view/view.octp", "<view/>");
    dir.write("instrument/Resources/performance_view/empty.octp", "");
    program->contentResManager->updateResourceBasePaths(program->uiInfo.resourceBaseFile, BFileName(), 0);
    struct Row {
        const char* file;
        const char* error;
    };
    // A name without extension finds view.octp, and an empty file counts as unreadable. The last
    // row leads from Resources/performance_view up to piano.otr, which exists, so its refusal is
    // not due to a missing file.
    const Row rows[] = {
        {"view.octp", "load_performance_view(): Performance view file format is incorrect."},
        {"view", "load_performance_view(): Performance view file format is incorrect."},
        {"empty.octp", "load_performance_view(): Couldn't read performance view file."},
        {"missing.octp", "load_performance_view(): Couldn't read performance view file."},
        {"../../piano.otr", "load_performance_view(): Couldn't read performance view file."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // A new parser for each row keeps the first error of one row from hiding that of the next.
        BScriptParser viewScript(engine.get());
        viewScript.SetEnvironment(0, 1);
        const std::string text = std::string("on init\n  load_performance_view(\"") + row.file + "\")\nend on\n";
        // No callback is run afterwards: the error has to be present as soon as the script has
        // been read.
        viewScript.ReadScript(text.c_str(), false, false);
        EXPECT_NE(viewScript.GetFirstErrorText().find(row.error), std::string::npos) << viewScript.GetFirstErrorText();
        EXPECT_FALSE(viewScript.performanceViewLoaded);
    }
    BScriptParser multi(engine.get());
    multi.SetEnvironment(-1, 0);
    EXPECT_FALSE(multi.loadPerformanceViewFromFile("view.ocw"));
    // Returns false without recording an error, unlike a missing file in an instrument script.
    EXPECT_EQ(multi.GetNumErrors(), 0) << "a multi script has no instrument to read from";
}

} // namespace
