// The version-1 grammar and scanner on their own: a reader whose callbacks record what reaches
// them (each takes every argument pushed since the last callback, in push order), over texts in
// memory.
#include "Core/BFile.h"
#include "Engine/StoredForms/BPatchParser.h"

#include "V1PatchFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace tessora::test::v1;

// Turns each callback into one line of log, so a whole parse can be compared as a list. Containers
// note their name when they open and, except for presets, the same name with a slash when they
// close.
class Recorder : public BPatchParser {
public:
    std::vector<std::string> log;
    std::vector<std::string> errors;
    // Line of each error, at the same index as its message in errors.
    std::vector<int> errorLines;

    // Messages are switched off because ParseError below collects them.
    Recorder() { SetShowMessages(false); }

    int Parse(const std::string& text)
    {
        BFileMem input;
        // The length is passed along, so a NUL inside the text does not end the input; one of the
        // rows further down depends on this.
        EXPECT_EQ(input.OpenMem(const_cast<char*>(text.data()), static_cast<int>(text.size()), false), 0);
        return ParseInput(input);
    }

    void CreateBank() override { Note("bank"); }
    void CloseBank() override { Note("/bank"); }
    void CreateProgram() override { Note("program"); }
    void CloseProgram() override { Note("/program"); }
    void CreateGroup() override { Note("group"); }
    void CloseGroup() override { Note("/group"); }
    void CreateZone() override { Note("zone"); }
    void CloseZone() override { Note("/zone"); }
    void CreatePreset() override { Note("preset"); }
    // Writes "set owner,element [name=value;...]" followed by the arguments. A null list, from an
    // element without tags, gives "none", while a list whose tags were all dropped gives empty
    // brackets.
    void SetVTagList(int owner, int element, BPrsVTagList* list) override
    {
        std::string entry = "set " + std::to_string(owner) + "," + std::to_string(element) + " [";
        if (list != nullptr)
            for (const BPrsVTag& tag : *list)
                entry += std::string(tag.Name()) + "=" + tag.Value() + ";";
        else
            entry += "none";
        entry += "]";
        // The callback owns the list. The entry already holds copies of its texts, so it can go
        // before the entry is noted.
        delete list;
        Note(entry);
    }
    void CreateKettlorProgram(int hasVolume) override { Note("kit " + std::to_string(hasVolume)); }
    void CloseKettlorProgram() override { Note("/kit"); }
    // A slot's attributes arrive as a tag list too. The pair 9,9 is the test's own mark, which
    // tells the line from other set lines, and the list is deleted on the same path.
    void CreateKettlorSlot(BPrsVTagList* list) override { SetVTagList(9, 9, list); }
    void CloseKettlorSlot() override { Note("/slot"); }
    void CreateKettlorLayer() override { Note("layer"); }
    void CloseKettlorLayer() override { Note("/layer"); }

protected:
    // Notes the message and the scanner's current line, then calls the base, so that the parser's
    // own error state is still kept for HadParseError.
    void ParseError(const char* message) override
    {
        errors.emplace_back(message);
        errorLines.push_back(LineNumber());
        BPatchParser::ParseError(message);
    }

private:
    // The callback's name with the arguments it would pop, bottom first.
    void Note(std::string entry)
    {
        std::vector<std::string> args;
        // Popping gives the last argument first, so each one goes to the front to restore push
        // order. The stack is emptied completely, so an argument pushed in excess shows in the
        // entry and fails the comparison.
        while (ArgCount() > 0)
            args.insert(args.begin(), PopArgString().c_str());
        for (const std::string& a : args)
            entry += " " + a;
        log.push_back(entry);
    }
};

// The version given here is why the expected logs of presets start with "preset 0.50".
std::string Preset(const std::string& body)
{
    return Document("<OvSS_Preset version=\"0.50\">\n" + body + "</OvSS_Preset>\n");
}

// result is what Parse returns and errors the number of ParseError calls. The two are separate: a
// parse that recovers returns 0 with errors above 0.
struct GrammarCase {
    const char* name;
    std::string text;
    int result;
    std::vector<std::string> log;
    int errors;
};

class PatchGrammarCases : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(PatchGrammarCases, CallbacksArriveInOrderWithTheirArguments)
{
    const GrammarCase& c = GetParam();
    Recorder reader;
    EXPECT_EQ(reader.Parse(c.text), c.result);
    // The trailing numbers matter as much as the tags. An FXFilter whose nested filter is empty
    // logs "0.70 0.71 0.0", where the last value is pushed in place of the filter's tags; with
    // tags in the nested filter they join the outer list and the log ends at 0.71.
    EXPECT_EQ(reader.log, c.log);
    // A bad tag inside an open list costs that tag alone, and the parse still returns 0. Two bad
    // tags side by side count as one error. Without an open list there is nothing to resume in,
    // and the result is 1.
    EXPECT_EQ(static_cast<int>(reader.errors.size()), c.errors);
}

// Numeric entities take exactly three digits: &#065; becomes A, while &#65; and &#0650; stay as
// written. &#000; ends the value, so "x&#000;y" gives x, and a newline within a value is dropped,
// so "one" and "two" join to "onetwo". In the expected logs the semicolon before a name or the
// closing bracket is the recorder's separator, as after &x in the first case. Slot attributes keep
// their order and repeats, with both pan values in the list.
const GrammarCase kGrammarCases[] = {
    {"EntitiesAndPlainAmpersands",
     Preset(Simple("FXDelay", "0.60", Tag("t", "&quot;&apos;&amp;&lt;&gt;&#065;|&#65;|&#0650;|&x"))),
     0,
     {"preset 0.50", "set 4,16 [t=\"'&<&gt;A|&#65;|&#0650;|&x;] 0.60"},
     0},
    {"NumericEntityOfZeroEndsTheValueAndNewlinesAreNotKept",
     Preset(Simple("FXReverb", "1.0", Tag("a", "x&#000;y") + "<V name=\"b\" value=\"one\ntwo\"/>")),
     0,
     {"preset 0.50", "set 4,20 [a=x;b=onetwo;] 1.0"},
     0},
    {"EmptyFormsPushTheirVersionAndGiveNoList",
     Preset("<FXLoFi version=\"2.1\">\n</FXLoFi>\n"),
     0,
     {"preset 0.50", "set 4,11 [none] 2.1"},
     0},
    {"FXFilterWithAnEmptyFilterPushesZeroAfterTheFiltersVersion",
     Preset("<FXFilter version=\"0.70\">\n" + Tag("a", "1") + Simple("Filter", "0.71") + "</FXFilter>\n"),
     0,
     {"preset 0.50", "set 4,15 [a=1;] 0.70 0.71 0.0"},
     0},
    {"FXFilterConcatenatesTheNestedFiltersList",
     Preset("<FXFilter version=\"0.70\">\n" + Tag("a", "1") + Simple("Filter", "0.71", Tag("b", "2")) + "</FXFilter>\n"),
     0,
     {"preset 0.50", "set 4,15 [a=1;b=2;] 0.70 0.71"},
     0},
    {"FXFilterWithoutContentPushesZero",
     Preset("<FXFilter version=\"0.70\"/>\n"),
     0,
     {"preset 0.50", "set 4,15 [none] 0.70 0.0"},
     0},
    {"IntModConcatenatesItsSourceAndPushesTheSourceName",
     Preset("<OvSS_IntMod index=\"3\" version=\"0.90\">\n" + Tag("a", "1") +
            "<Arpegg type=\"up\" version=\"0.5F\">\n" + Tag("b", "2") + "</Arpegg>\n</OvSS_IntMod>\n"),
     0,
     {"preset 0.50", "set 4,21 [a=1;b=2;] 3 0.90 Arpegg up 0.5F"},
     0},
    {"ModTableSetsItselfInAPreset",
     Preset(Simple("ModTable", "0.80", Tag("s0", "1"))),
     0,
     {"preset 0.50", "set 0,25 [s0=1;] 0.80"},
     0},
    {"AnUnreadableTagIsDroppedAndTheListKeepsTheOthers",
     Preset(Simple("FXChorus", "1.00",
                   Tag("a", "1") + "<V name=\"bad\" Value=\"2\"/>\n" + Tag("c", "3") + "<V nme=\"x\"/>\n" + Tag("d", "4"))),
     0,
     {"preset 0.50", "set 4,17 [a=1;c=3;d=4;] 1.00"},
     2},
    {"ErrorsCloseTogetherAreReportedOnce",
     Preset(Simple("FXChorus", "1.00", Tag("a", "1") + "<V name=\"b\" Value=\"2\"/><V x/>\n" + Tag("c", "3"))),
     0,
     {"preset 0.50", "set 4,17 [a=1;c=3;] 1.00"},
     1},
    {"WithoutATagListOpenTheParseStops",
     Preset("<FXChorus versions=\"1.00\"/>\n"),
     1,
     {"preset 0.50"},
     1},
    {"AttributesOutOfOrderAreASyntaxError",
     Document("<OvSS_Preset version=\"0.50\">\n<OvSS_IntMod version=\"1\" index=\"2\">\n"),
     1,
     {"preset 0.50"},
     1},
    {"AHighByteOutsideQuotesEndsTheInputAndInsideIsAByte",
     Preset(Simple("FXPhaser", "1.00", Tag("a", "\xC3\xA9"))) + "\xFF trailing < garbage",
     0,
     {"preset 0.50", "set 4,19 [a=\xC3\xA9;] 1.00"},
     0},
    {"KitSlotAttributesRepeatInOrderAndLayersPopInReverse",
     Document("<KettlorPatch name=\"Drums\" volume=\"0.5\" version=\"3.03\">\n"
              "<SampleSlot index=\"0\" pan=\"0\" label=\"Kick\" pan=\"1\" modDest7=\"3\">\n"
              "<Sample file=\"kick.wav\" lowVelo=\"1\" highVelo=\"127\" layerVolume=\"0.9\"/>\n"
              "<Sample file=\"k2.wav\" lowVelo=\"2\" highVelo=\"3\" layerVolume=\"1\"></Sample>\n"
              "</SampleSlot>\n</KettlorPatch>\n"),
     0,
     {"kit 1 Drums 0.5 3.03", "set 9,9 [pan=0;label=Kick;pan=1;modDest7=3;] 0", "layer",
      "/layer kick.wav 1 127 0.9", "layer", "/layer k2.wav 2 3 1", "/slot", "/kit"},
     0},
};

INSTANTIATE_TEST_SUITE_P(Texts, PatchGrammarCases, ::testing::ValuesIn(kGrammarCases),
                         [](const ::testing::TestParamInfo<GrammarCase>& info) { return info.param.name; });

TEST(PatchGrammar, StartCriteriaInAGroupTakeIndexZeroWhenTheyHaveNone)
{
    Recorder reader;
    // StartCriteria carries a version but no index, and the callback still gets two arguments: the
    // 0 put in for the index and then 0.30.
    const std::string grain = "<StartCriteria version=\"0.30\">\n" + Tag("a", "1") + "</StartCriteria>\n" + Simple("Grain");
    EXPECT_EQ(reader.Parse(Document(Program(0, "P", Group("G", Tag("v", "1"), grain), ""))), 0);
    const std::vector<std::string> expected = {"set 0,8 [a=1;] 0 0.30"};
    // Searched for anywhere in the log, because the group's other elements stand around it. The
    // first and last entries then show that the program was opened and closed, with no bank around
    // it.
    EXPECT_NE(std::find(reader.log.begin(), reader.log.end(), expected[0]), reader.log.end());
    EXPECT_EQ(reader.log.front(), "program 0 P 1.00");
    EXPECT_EQ(reader.log.back(), "/program");
}

TEST(PatchGrammar, ElementsOfAProgramArriveDepthFirstInDocumentOrder)
{
    Recorder reader;
    const std::string zone = Zone(0, Tag("file", ":s.wav"),
                                  "<Loops>\n<Loop index=\"1\" version=\"0.40\">\n" + Tag("loopStart", "5") + "</Loop>\n</Loops>\n");
    ASSERT_EQ(reader.Parse(Document(Bank("B", Program(2, "P", Group("G"), zone)))), 0);
    // The first number of a set line follows the container here: 3 for the bank, 2 for the
    // program, 0 for the group and 1 for the zone. Elements without tags are still reported, as
    // "[none]" with their version. An index comes before the version, so "1 0.40" is loop 1 in
    // version 0.40. The group closes before the zone opens, and each container closes after its
    // contents.
    const std::vector<std::string> expected = {
        "bank B 1.00", "set 3,0 [x=1;]", "program 2 P 1.00", "set 2,0 [masterVolume=0.8;]",
        "set 2,24 [voices=8;] 0 1.00", "set 2,16 [none] 1.00", "set 2,17 [none] 1.00", "set 2,18 [none] 1.00",
        "set 2,19 [none] 1.00", "set 2,20 [none] 1.00", "group 0 G 1.00", "set 0,0 [volume=0.5;]",
        "set 0,4 [none] 1.00", "set 0,5 [none] 1.00", "set 0,1 [none] 1.00", "set 0,7 [none] 1.00",
        "set 0,6 [none] 1.00", "set 0,9 [none] 1.00", "set 0,11 [none] 1.00", "set 0,12 [none] 1.00",
        "set 0,13 [none] 1.00", "set 0,14 [none] 1.00", "/group", "zone 0 0 1.00",
        "set 1,0 [lowKey=60;highKey=60;]", "set 1,3 [loopStart=5;] 1 0.40", "set 1,2 [file=:s.wav;]", "/zone",
        "/program", "/bank"};
    EXPECT_EQ(reader.log, expected);
}

TEST(PatchGrammar, VersionsAreTwoHexadecimalParts)
{
    struct Row {
        const char* text;
        std::uint16_t version;
    };
    // The part before the point goes into the high byte and the part after it into the low byte,
    // both read as hexadecimal: 3.02 gives 0x302 and 0.5F gives 0x5F. The second part is a number,
    // not a fraction, so .1 gives 0x01. A part that is absent or unreadable counts as 0.
    const Row rows[] = {{"0.50", 0x50}, {"0.5F", 0x5F}, {"0.80", 0x80}, {"3.02", 0x302}, {"3", 0x300}, {"x.1", 0x01}, {"", 0}};
    BPatchParser reader;
    for (const Row& row : rows) {
        reader.PushArg(row.text);
        EXPECT_EQ(reader.PopArgVersion(), row.version) << row.text;
    }
    // The loop popped each argument it pushed, so nothing is left here, and popping gives 0
    // instead of failing.
    EXPECT_EQ(reader.PopArgVersion(), 0) << "an empty stack";
    EXPECT_EQ(reader.PopArgInt(), 0);
}

TEST(PatchGrammar, LongStringsComeBackWholeAsTheBufferGrows)
{
    Recorder reader;
    // 70000 characters do not fit in 65536, so the buffer has to grow while the value is being
    // read. It ends at 131072, the next power of two, and the short value after it must come out
    // without remains of the long one.
    const std::string longValue(70000, 'q');
    ASSERT_EQ(reader.Parse(Preset(Simple("FXDelay", "1.00", Tag("a", longValue) + Tag("b", "short")))), 0);
    ASSERT_EQ(reader.log.size(), 2u);
    EXPECT_EQ(reader.log[1], "set 4,16 [a=" + longValue + ";b=short;] 1.00");
    EXPECT_EQ(reader.StringCapacity(), 131072);
}

// An input that fails: the scanner's own error becomes a parse error and the process goes on.
class FailingFile : public BFileMem {
public:
    // Opening succeeds and each read fails, so the error arises inside the scanner and not before
    // it starts.
    int Read(void*, unsigned) override { return -1; }
};

// By default flex answers a failed read by printing a message and ending the process. Here the
// same message has to come through ParseError, and ParseInput has to return to its caller.
TEST(PatchGrammar, AScannerFailureIsAParseErrorNotTheEndOfTheProcess)
{
    Recorder reader;
    FailingFile input;
    const std::string text = Preset(Simple("FXDelay"));
    ASSERT_EQ(input.OpenMem(const_cast<char*>(text.data()), static_cast<int>(text.size()), false), 0);
    reader.ParseInput(input);
    EXPECT_TRUE(reader.HadParseError());
    ASSERT_FALSE(reader.errors.empty());
    EXPECT_EQ(reader.errors.front(), "input in flex scanner failed");
    // The same reader reads again afterwards.
    reader.errors.clear();
    reader.log.clear();
    // The failed input must leave nothing behind in the scanner or the parser that would disturb
    // the next text.
    EXPECT_EQ(reader.Parse(Preset(Simple("FXDelay"))), 0);
    EXPECT_TRUE(reader.errors.empty());
}

// Every "<V name=" spelt with a tab instead, which the scanner reads token by token.
std::string TokenByToken(std::string text)
{
    const std::string from = "<V name=";
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
        text[at + 2] = '\t';
    return text;
}

// Tags read in one go give what their tokens give, around errors and buffer ends too.
TEST(PatchGrammar, WholeTagsReadAsTheirTokens)
{
    // The values run from 0 to 16 characters, i % 17, so the tags differ in length and the ends of
    // the scanner's buffer fall at different places within them.
    std::string many;
    for (int i = 0; i < 3000; ++i)
        many += Tag("n" + std::to_string(i), std::string(static_cast<std::size_t>(i % 17), 'v'));
    struct Row {
        const char* name;
        std::string tags;
    };
    // The rows leave the common spelling in several ways: two spaces, a separate closing tag, a
    // newline between attributes, a tag broken off halfway and stray slashes. In ANulInAValue the
    // length 3 is needed, since a string made from the bare literal would stop at x.
    const Row rows[] = {
        {"CommonAndOtherSpellings", Tag("a", "1") + "<V name=\"b\"  value=\"2\"/>\n<V name=\"c\" value=\"3\"></V>\n" +
                                        "<V name=\"d\" value=\"4\" />\n" + Tag("", "") + Tag("e", "x&amp;y") + Tag("f", "6")},
        {"BackToBackAndAcrossLines", "<V name=\"a\" value=\"1\"/><V name=\"b\" value=\"2\"/>\n<V name=\"c\"\nvalue=\"3\"/>"},
        {"ANulInAValue", Tag("a", std::string("x\0y", 3)) + Tag("b", "2")},
        {"AHalfTagBeforeAWholeOne", Tag("a", "1") + "<V name=\"b\" " + Tag("c", "3") + Tag("d", "4")},
        {"AnErrorRightAfter", Tag("a", "1") + "<V name=\"b\" value=\"2\"/>/" + Tag("c", "3") + Tag("d", "4") + Tag("e", "5")},
        {"ErrorsAroundOneTag", Tag("a", "1") + "/" + Tag("b", "2") + "/" + Tag("c", "3")},
        {"AnErrorAfterARun", Tag("a", "1") + Tag("b", "2") + Tag("c", "3") + "/\n/" + Tag("d", "4") + "<V/>"},
        {"TagsAcrossBufferEnds", many},
    };
    for (const Row& row : rows) {
        const std::string text = Preset(Simple("FXDelay", "1.00", row.tags));
        // Each form gets a reader of its own, so that errors and line counts of one run do not
        // reach the other.
        Recorder whole;
        Recorder tokens;
        const int result = whole.Parse(text);
        // No expected values are written down. The tab form serves as the reference, and both
        // forms must agree in result, callbacks, errors and the lines of those errors.
        EXPECT_EQ(result, tokens.Parse(TokenByToken(text))) << row.name;
        EXPECT_EQ(whole.log, tokens.log) << row.name;
        EXPECT_EQ(whole.errors.size(), tokens.errors.size()) << row.name;
        EXPECT_EQ(whole.errorLines, tokens.errorLines) << row.name;
        // Shows that line breaks within and between tags are counted alike, even in rows that
        // report no error.
        EXPECT_EQ(whole.LineNumber(), tokens.LineNumber()) << row.name;
    }
}

TEST(PatchGrammar, KeywordsAreFoundInsideLongerWords)
{
    Recorder reader;
    // "names" is "name" then "s"; "Volume" is "V" then letters.
    EXPECT_EQ(reader.Parse(Preset(Simple("FXDelay", "1.00", "<V names=\"a\" value=\"1\"/>\n"))), 0);
    // The stray "s" makes the tag unreadable, which is one error. The tag is dropped and the parse
    // goes on to return 0.
    EXPECT_EQ(reader.errors.size(), 1u);
    // The element did have a list, so the entry shows empty brackets and not "none". Index 1 is
    // used because the preset's own line comes first.
    EXPECT_EQ(reader.log[1], "set 4,16 [] 1.00");
}

} // namespace
