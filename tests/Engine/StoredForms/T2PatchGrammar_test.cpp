// The version-2 text grammar against a reader that records what reaches it: the order of the
// calls with the context at each, the tag lists with their scopes, the string references, the
// empty forms, syntax errors, and one reader serving reads in a row.

#include "Engine/StoredForms/BT2PatchParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A list prints as its scope followed by its tags in the order they are held, so an empty list
// gives "{0}" while a null list gives "-". The expected strings can therefore tell a missing list
// from an empty one, and a change in tag order fails a test.
std::string Tags(const BT2PrsVTagList* list)
{
    if (list == nullptr)
        return "-";
    std::string text = "{" + std::to_string(list->scope);
    for (const BT2PrsVTag& tag : list->tags)
        text += std::string(" ") + tag.name + "=" + tag.value;
    return text + "}";
}

// Read hands a text to the inherited parser, which pulls it through LexerInput and calls the
// overrides below while it parses. Each of them adds one line to the trace at once, so the order
// of the lines is the order of the calls.
class RecordingReader : public BT2PatchParser {
public:
    // Parses one text; the calls land in `trace`.
    int Read(const std::string& text)
    {
        // The text is kept in a member because LexerInput copies from it while ParseText runs.
        // Position and trace start over here, so a read that stopped half-way leaves neither
        // unread text nor old calls to the next one.
        m_text = text;
        m_at = 0;
        trace.clear();
        return ParseText();
    }

    std::vector<std::string> trace;
    // Read does not reset this count, so it adds up over all reads of one object. Compare it with
    // a single text only on a reader that has read just that text.
    int newLines = 0;
    // The most LexerInput delivers at a time.
    std::size_t chunk = static_cast<std::size_t>(-1);

    // The overrides that open and close elements only record and do not call the base class,
    // unlike Set below.
    void CreateBank(const char* name, const char* version) override { Note("bank " + S(name) + " " + S(version)); }
    void CloseBank() override { Note("/bank"); }
    void CreateProgramContainer(const char* index, const char* name, const char* type, const char* version) override
    {
        Note("container " + S(index) + " " + S(name) + " " + S(type) + " " + S(version));
    }
    void CloseProgramContainer() override { Note("/container"); }
    void CreateProgram(const char* index, const char* name, const char* version) override
    {
        Note("program " + S(index) + " " + S(name) + " " + S(version));
    }
    void CloseProgram() override { Note("/program"); }
    void CreateGroup(const char* index, const char* name, const char* version) override
    {
        Note("group " + S(index) + " " + S(name) + " " + S(version));
    }
    void CloseGroup() override { Note("/group"); }
    void CreateZone(const char* index, const char* groupIndex, const char* version) override
    {
        Note("zone " + S(index) + " " + S(groupIndex) + " " + S(version));
    }
    void CloseZone() override { Note("/zone"); }
    void CreatePreset(const char* version) override { Note("preset " + S(version)); }
    void SetOutputIdx(int index) override { Note("output " + std::to_string(index)); }
    void CheckOutputConfiguration() override { Note("check outputs"); }
    // The first list is printed even when null, the second is left out when null, and each entry
    // of the list of lists follows with a T in front. A modulator with one target and no second
    // list reads "set 3 {...} T{...}".
    void Set(int kind, BT2PrsVTagList* first, BT2PrsVTagList* second, BT2PrsVTagList* third, BT2PrsVTagList* fourth,
             BT2PrsVTagListList* lists) override
    {
        std::string text = "set " + std::to_string(kind) + " " + Tags(first);
        if (second != nullptr)
            text += " " + Tags(second);
        if (lists != nullptr)
            for (const BT2PrsVTagList* list : lists->lists)
                text += " T" + Tags(list);
        // The third and fourth lists do not appear in the trace, so a call that filled one would
        // go unnoticed without these two checks.
        EXPECT_EQ(third, nullptr);
        EXPECT_EQ(fourth, nullptr);
        Note(text);
        // The base class gets the lists after the text has been built, so nothing it does with
        // them can change what was recorded.
        BT2PatchParser::Set(kind, first, second, third, fourth, lists);
    }

protected:
    // Each call delivers the smallest of what the scanner asks for, what is left and the chunk
    // limit. With a chunk of 7 and 20 bytes left the calls return 7, 7, 6 and then 0, which is the
    // end of the input.
    int LexerInput(char* buffer, int maxSize) override
    {
        const int count = static_cast<int>(
            std::min({static_cast<std::size_t>(maxSize), m_text.size() - m_at, chunk}));
        std::memcpy(buffer, m_text.data() + m_at, static_cast<std::size_t>(count));
        m_at += static_cast<std::size_t>(count);
        return count;
    }
    void NewLineNotify() override { ++newLines; }

private:
    // Building a std::string from a null pointer is undefined, and the marker also keeps an absent
    // attribute apart from an empty one.
    static std::string S(const char* text) { return text != nullptr ? text : "(null)"; }
    // The context is read at the moment of the call. An opening call therefore shows the
    // surrounding context and a closing call still shows the element's own: a group inside a
    // program gives "[3] group" and later "[4] /group".
    void Note(const std::string& what) { trace.push_back("[" + std::to_string(Context()) + "] " + what); }

    std::string m_text;
    std::size_t m_at = 0;
};

const std::string kDeclaration = "<?xml version=\"1.0\"?>\n";

// A group and a zone stand only inside a program.
std::string InProgram(const std::string& group, const std::string& zone)
{
    // The empty elements ahead of the groups add no calls to the trace. A case sees its own calls
    // between "[0] program 0 p 1" and "[3] /program".
    return "<T2_Program index=\"0\" name=\"p\" version=\"1\"><Parameters/><Scripts/><Polyphony/><ProgramInsertFX/>"
           "<ProgramSendFX/><Groups>" + group + "</Groups><Zones>" + zone + "</Zones></T2_Program>";
}

// Name and value go in as they are, without escaping, so a caller that wants a quote or an
// ampersand has to write the reference itself.
std::string V(const char* name, const char* value) { return std::string("<V name=\"") + name + "\" value=\"" + value + "\"/>"; }

} // namespace

TEST(T2PatchGrammar, AMultiReachesTheReaderDepthFirstWithItsContexts)
{
    const std::string text = kDeclaration +
        "<T2_Bank name=\"multi\" version=\"1.1\">\n"
        " <Parameters>" + V("volume", "0.5") + "</Parameters>\n"
        " <Outputs><Parameters/>\n"
        "  <Output index=\"3\" name=\"st 1\" version=\"2.0\"><Parameters>" + V("level", "1") + "</Parameters>\n"
        "   <FXChain><T2_Effect index=\"0\" version=\"1.0\">" + V("bypass", "0") +
        "     <Filter type=\"lp\" version=\"3.0\">" + V("cutoff", "1000") + "</Filter></T2_Effect></FXChain></Output>\n"
        " </Outputs>\n"
        " <Slots><T2_Container index=\"0\" name=\"c\" type=\"1\" version=\"1.0\"><Parameters/>\n"
        "  <Polyphony><VoiceGroup index=\"2\" version=\"1.0\">" + V("voices", "8") + "</VoiceGroup></Polyphony>\n"
        "  <Programs><T2_Program index=\"7\" name=\"piano\" version=\"4.0\"><Parameters/><Scripts/>\n"
        "   <Polyphony/><ProgramInsertFX/><ProgramSendFX></ProgramSendFX>\n"
        "   <Groups><T2_Group index=\"0\" name=\"g\" version=\"1.0\"><Parameters/>\n"
        "    <PlayPosOffset version=\"1.0\"/><LoopOffset version=\"1.0\"></LoopOffset><GroupStart/><PlaybackMode version=\"1.0\"/>\n"
        "    <GroupInsertFX/>\n"
        "    <IntModulators><T2_IntMod index=\"1\" version=\"1.0\"><Targets><Target index=\"0\">" + V("amount", "1") +
        "     </Target></Targets>" + V("shape", "sine") + "<LFO type=\"lfo\" version=\"1.0\">" + V("rate", "2") + "</LFO></T2_IntMod></IntModulators>\n"
        "    <ExtModulators/></T2_Group></Groups>\n"
        "   <Zones><T2_Zone index=\"0\" groupIdx=\"0\" version=\"1.0\"><Parameters/><Loops/><Sample>" + V("file", "a.wav") + "</Sample>\n"
        "    <Slices/></T2_Zone></Zones>\n"
        "  </T2_Program></Programs></T2_Container></Slots>\n"
        "</T2_Bank>\n";
    RecordingReader reader;
    ASSERT_EQ(reader.Read(text), 0) << reader.ErrorMessage() << " at line " << reader.ErrorLine();
    // An output's number arrives first, then its effects, and its own set call last, although its
    // parameters are written before the effect chain. Attributes such as type and version stand
    // behind the V tags of their list. The index of the voice group and of the modulator becomes
    // the scope of the first list, while a target's index is a tag at the front. Empty elements,
    // even those with a version, give no call.
    const std::vector<std::string> expected = {
        "[0] bank multi 1.1",
        "[1] set 9 {0 volume=0.5}",
        "[20] output 3",
        "[20] set 1 {0 bypass=0 version=1.0} {25 cutoff=1000 type=lp version=3.0}",
        "[20] set 15 {0 level=1 name=st 1 version=2.0}",
        "[20] check outputs",
        "[18] container 0 c 1 1.0",
        "[16] set 12 {2 voices=8 version=1.0}",
        "[17] program 7 piano 4.0",
        "[3] group 0 g 1.0",
        "[10] set 2 {1 shape=sine version=1.0} {20 rate=2 type=lfo version=1.0} T{0 index=0 amount=1}",
        "[4] /group",
        "[3] zone 0 0 1.0",
        "[5] set 8 {0 file=a.wav}",
        "[5] /zone",
        "[3] /program",
        "[2] /container",
        "[1] /bank",
    };
    EXPECT_EQ(reader.trace, expected);
    // No string in this text holds a line break, so each one in it, the declaration's included,
    // must be notified exactly once.
    EXPECT_EQ(reader.newLines, std::count(text.begin(), text.end(), '\n'));
}

TEST(T2PatchGrammar, ElementForms)
{
    // Each trace is the complete list of calls, so the empty one also shows that no output check
    // is made for a bare outputs element. All slices of a zone share one list, in which the index
    // tags mark where the next slice begins.
    const struct {
        const char* what;
        std::string body;
        std::vector<std::string> trace;
    } cases[] = {
        {"an empty outputs element is a whole document", "<Outputs/>", {}},
        {"a V closed by its own closing tag",
         "<T2_Preset version=\"1.0\"><ModCurve version=\"2.0\"><V name=\"a\" value=\"1\"></V >" + V("b", "2") +
             "</ModCurve></T2_Preset>",
         {"[0] preset 1.0", "[0] set 4 {0 a=1 b=2 version=2.0}"}},
        {"whitespace between tokens, and two keywords need none",
         "< T2_Preset version = \"1\" >< PlaybackMode version=\"3\"><Vname=\"m\"value=\"x\"/></PlaybackMode></T2_Preset>",
         {"[0] preset 1", "[0] set 6 {0 m=x version=3}"}},
        {"slices and envelopes: one list each, the kind call inside the context",
         InProgram("", "<T2_Zone index=\"1\" groupIdx=\"0\" version=\"1\"><Parameters/><Loops><Loop index=\"4\" version=\"1\">" +
                           V("s", "0") + "</Loop></Loops><Sample>" + V("f", "x") + "</Sample><Slices><Slice index=\"0\">" +
                           V("a", "1") + V("b", "2") + V("c", "3") + "</Slice><Slice index=\"1\">" + V("a", "4") +
                           V("b", "5") + V("c", "6") + "</Slice></Slices><ZLEs><ZLE index=\"0\">" + V("t", "1") +
                           "</ZLE></ZLEs></T2_Zone>"),
         {"[0] program 0 p 1", "[3] zone 1 0 1", "[6] set 7 {4 s=0 version=1}", "[5] set 8 {0 f=x}",
          "[14] set 10 {0 index=0 a=1 b=2 c=3 index=1 a=4 b=5 c=6}", "[15] set 11 {0 index=0 t=1}", "[5] /zone",
          "[3] /program"}},
    };
    // One reader serves all the cases, so anything left over from one document would show up in
    // the trace of the next.
    RecordingReader reader;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(reader.Read(kDeclaration + c.body), 0) << reader.ErrorMessage();
        EXPECT_EQ(reader.trace, c.trace);
    }
}

TEST(T2PatchGrammar, ModulatorTablesAndTargets)
{
    const std::string ext = "<T2_Group index=\"0\" name=\"g\" version=\"1\"><Parameters/><Automation><AutObj version=\"1\">" +
                            V("cc", "7") + "</AutObj></Automation><PlayPosOffset version=\"1\"/><LoopOffset version=\"1\"/>" +
                            "<GroupStart><StartCriteria index=\"2\" version=\"1\">" + V("key", "60") +
                            "</StartCriteria></GroupStart><PlaybackMode version=\"1\"/><GroupInsertFX/><IntModulators/>" +
                            "<ExtModulators><T2_ExtMod index=\"0\" version=\"1\"><Targets><Target index=\"0\">" + V("a", "1") +
                            "<ModTable version=\"9\">" + V("t0", "0") + "</ModTable></Target><Target index=\"1\">" + V("a", "2") +
                            "</Target></Targets>" + V("src", "vel") + "</T2_ExtMod><T2_ExtMod index=\"1\" version=\"1\"><Targets>" +
                            "<Target index=\"0\">" + V("a", "3") + "</Target></Targets>" + V("src", "cc") +
                            "<ModCurve version=\"5\">" + V("c0", "1") + "</ModCurve></T2_ExtMod></ExtModulators></T2_Group>";
    RecordingReader reader;
    ASSERT_EQ(reader.Read(kDeclaration + InProgram(ext, "")), 0) << reader.ErrorMessage();
    // The tags of a table inside a target join that target's list, version last, whereas a curve
    // beside the targets becomes the second list. The second modulator shows a single target, so
    // the targets of the first one must not carry over.
    EXPECT_EQ(reader.trace, (std::vector<std::string>{
                                "[0] program 0 p 1",
                                "[3] group 0 g 1",
                                "[22] set 17 {0 cc=7 version=1}",
                                "[13] set 5 {2 key=60 version=1}",
                                "[11] set 3 {0 src=vel version=1} T{0 index=0 a=1 t0=0 version=9} T{0 index=1 a=2}",
                                "[11] set 3 {1 src=cc version=1} {0 c0=1 version=5} T{0 index=0 a=3}",
                                "[4] /group",
                                "[3] /program",
                            }));
}

TEST(T2PatchGrammar, StringReferencesAndLineBreaks)
{
    // A numeric reference is replaced when it has exactly three digits; with two or four it stays
    // as written. Its value is cut to one byte: 321 - 256 = 65, which is "A". Of the named
    // references here, &gt; is the one left alone, and a line break inside a string is dropped.
    const struct {
        const char* written;
        const char* read;
    } cases[] = {
        {"&#065;", "A"},           {"&#65;", "&#65;"},         {"&#0655;", "&#0655;"},    {"&gt;", "&gt;"},
        {"&amp;", "&"},            {"&quot;&apos;&lt;", "\"'<"}, {"a&b", "a&b"},        {"&#321;", "A"},
        {"line\nbreak", "linebreak"},
    };
    RecordingReader reader;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        ASSERT_EQ(reader.Read(kDeclaration + "<T2_Preset version=\"" + c.written + "\"><FXChain/></T2_Preset>"), 0);
        // Indexing an empty trace would be undefined, so the test stops here if no call came
        // through.
        ASSERT_FALSE(reader.trace.empty());
        EXPECT_EQ(reader.trace[0], std::string("[0] preset ") + c.read);
    }
    // The break inside the string counts no line: the error below stands on line 2.
    EXPECT_EQ(reader.Read(kDeclaration + "<T2_Preset version=\"a\nb\">\n<Segment/></T2_Preset>"), 1);
    EXPECT_EQ(reader.ErrorMessage(), "syntax error");
    EXPECT_EQ(reader.ErrorLine(), 3);
}

TEST(T2PatchGrammar, SyntaxErrorsStopTheParseAndTheReaderReadsAgain)
{
    const char* broken[] = {
        "<T2_Preset version=\"1\"><StatModulators/></T2_Preset>",        // recognised, in no rule
        "<T2_Preset version=\"1\"><FXChain/></T2_Preset><Outputs/>",   // one root only
        "<T2_Preset version=\"1\"><ModTable version=\"1\"></ModTable></T2_Preset>", // a tag list is never empty
        "<T2_Preset versionx=\"1\"><FXChain/></T2_Preset>",            // a keyword, then a letter
        ("<T2_Preset version=\"1\"><PlaybackMode version=\"1\">" "<V name=\"a\" value=\"1\"/>"), // ends inside
        "<T2_Preset version=\"1\"><PlaybackMode version=\"unterminated",
        "<Slots/>",
    };
    // The same reader takes every broken text, so from the second one on it starts out aborted and
    // must still report the new error.
    RecordingReader reader;
    for (const char* body : broken) {
        SCOPED_TRACE(body);
        EXPECT_EQ(reader.Read(kDeclaration + body), 1);
        EXPECT_TRUE(reader.Aborted());
        EXPECT_EQ(reader.ErrorMessage(), "syntax error");
    }
    // A NUL byte scans as the end of the text: inside an element that is a syntax error, and what
    // follows it must not open the next read.
    const std::string withNul = kDeclaration + std::string("<T2_Preset version=\"1\">\0<FXChain/></T2_Preset>", 46);
    // The explicit length of 46 (23 + 1 + 10 + 12 characters) keeps the text behind the NUL byte;
    // without it the string would end at that byte and nothing would be left over to disturb the
    // next read.
    EXPECT_EQ(reader.Read(withNul), 1);
    // The same object reads a good document next, from a fresh buffer.
    ASSERT_EQ(reader.Read(kDeclaration + "<T2_Preset version=\"2\"><FXChain/></T2_Preset>"), 0);
    EXPECT_FALSE(reader.Aborted());
    EXPECT_EQ(reader.trace, std::vector<std::string>{"[0] preset 2"});
}

TEST(T2PatchGrammar, AStringLongerThanAPoolBlockComesBackWhole)
{
    const std::string longValue(T2PatchScanner::kPoolBlockSize + 1000, 'x');
    RecordingReader reader;
    // The short values on both sides of the long one show that a text bigger than a block damages
    // neither what was stored before it nor what comes after. All three are needed together, since
    // the list is reported as one call.
    const std::string body = "<T2_Preset version=\"1\"><PlaybackMode version=\"1\">" + V("short", "a") +
                             V("long", longValue.c_str()) + V("after", "b") + "</PlaybackMode></T2_Preset>";
    ASSERT_EQ(reader.Read(kDeclaration + body), 0);
    ASSERT_EQ(reader.trace.size(), 2u);
    EXPECT_EQ(reader.trace[1], "[0] set 6 {0 short=a long=" + longValue + " after=b version=1}");
}

TEST(T2PatchGrammar, TagsGiveTheSameListWhereverTheInputBuffersEnd)
{
    // Thousands of tags of varying lengths and spellings, read whole and in small pieces, so that
    // the ends of the scanner's input buffers fall inside every part of a tag: its opening, its
    // attribute names, its texts and its closing.
    std::string body = "<T2_Preset version=\"1\"><PlaybackMode version=\"1\">";
    std::string expected = "[0] set 6 {0";
    // Padding lengths repeat every 13 and 7 tags and the spelling every 4, so a combination comes
    // back only after 364 tags. Tag 3 is written with name "n3aaa&amp;" and value "vvv93" and must
    // be read as "n3aaa&=vvv93".
    for (int i = 0; i < 6000; ++i) {
        const std::string name = "n" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 13), 'a');
        const std::string value = std::string(static_cast<std::size_t>(i % 7), 'v') + std::to_string(i * 31);
        switch (i % 4) {
        case 0:
            body += V(name.c_str(), value.c_str());
            break;
        case 1:
            body += "<V name=\"" + name + "\" value=\"" + value + "\"></V>";
            break;
        case 2:
            body += "< V  name = \"" + name + "\"\tvalue=\"" + value + "\" />";
            break;
        default:
            body += "<V name=\"" + name + "&amp;\" value=\"" + value + "\"/>";
            break;
        }
        // Just the fourth spelling changes the text that is read, by its decoded ampersand; the
        // other three differ in form alone and must give the same kind of entry.
        expected += " " + name + (i % 4 == 3 ? "&" : "") + "=" + value;
    }
    body += "</PlaybackMode></T2_Preset>";
    // The first size is the largest value the type holds, so the scanner's own request sets the
    // limit; the last hands over one byte per call. The same expected list must come out of all
    // three.
    for (const std::size_t chunk : {static_cast<std::size_t>(-1), std::size_t{7}, std::size_t{1}}) {
        SCOPED_TRACE("input in pieces of " + std::to_string(chunk));
        RecordingReader reader;
        reader.chunk = chunk;
        ASSERT_EQ(reader.Read(kDeclaration + body), 0) << reader.ErrorMessage() << " at line " << reader.ErrorLine();
        ASSERT_EQ(reader.trace.size(), 2u);
        // The version attribute is written before the tags but reported behind them, so it is
        // added here and not in the loop.
        EXPECT_EQ(reader.trace[1], expected + " version=1}");
    }
}
