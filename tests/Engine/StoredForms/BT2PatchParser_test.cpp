// The version-2 patch reader over files made here: a 170-byte header (either byte order, hashed
// as the writers do) in front of a zlib body of hand-written text, with WAVE samples that sox
// makes. Header results, instruments and multis read into the engine, containers added after
// the occupied slots, indices outside their ranges, broken bodies, the missing-sample check,
// output-configuration files, memory images, and a load into slot 1 while slot 0 plays.
#include "Core/BFileCompressed.h"
#include "Core/BFileName.h"
#include "Core/BPatchHeaderV2.h"
#include "Core/BPatchHeaderV42.h"
#include "Engine/Dyx/BDyxMorphGroup.h"
#include "Engine/Dyx/BDyxMorphMap.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Samples/BMissingSamples.h"
#include "Engine/Samples/BSample.h"
#include "Engine/StoredForms/BT2PatchParser.h"

#include "../HostBlock.h"
#include "../SampleObjPoolScope.h"
#include "FileNameText.h"
#include "PatchSaveFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using tessora::test::pathOf;
using Bytes = std::string;

// The command's output is discarded, so only the shell's exit status counts: 0 when sox is on the
// path, another value when it is not.
bool SoxInstalled() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

// ---- building files ----------------------------------------------------------------------------

struct Header {
    // The tests pair 0 with a multi, 1 with an instrument, 2 with a bank, 3 with a preset, 4 with
    // a group and 5 with a zone list. A type that does not fit the read mode gives result 4.
    std::uint16_t fileType = 1;
    std::uint32_t writer = 0x03000000;
    std::uint32_t required = 0x02000000;
    std::uint16_t instruments = 1;
    bool bodyLength = true; // false: the length field is 0 and the body runs to the end
};

// Copied with memcpy because fields sit at offsets such as 10 and 46, which are not aligned for a
// 32-bit access.
void Put32(BPatchHeaderV2& h, std::size_t at, std::uint32_t v) { std::memcpy(h.bytes + at, &v, sizeof v); }
void Put16(BPatchHeaderV2& h, std::size_t at, std::uint16_t v) { std::memcpy(h.bytes + at, &v, sizeof v); }

// Compresses the text in memory and returns the finished stream. The checks are EXPECT and not
// ASSERT because a fatal assertion returns without a value, which does not compile in a function
// that returns one.
Bytes Deflate(const std::string& text)
{
    BFileCompressedMem out;
    EXPECT_EQ(out.OpenMem(nullptr, 0, true), 0);
    EXPECT_EQ(out.Write(text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    // The stream is closed before its buffer is read, because a deflate stream is complete, with
    // its last block and checksum, only once it has been finished.
    out.Close();
    // The bytes are copied out here, since the buffer belongs to a local object that ends with
    // this function.
    return Bytes(static_cast<const char*>(out.GetInternalBuffer()), static_cast<std::size_t>(out.GetLenBytes()));
}

// The header as a writer makes it: fields in the machine's order, the hash over them, then (for
// the other byte order) every numeric field reversed. `change` runs after the hash.
Bytes V2File(const std::string& text, const Header& spec, bool swapped,
             const std::function<void(BPatchHeaderV2&)>& change = {})
{
    // The body is made first because the header stores its length, and that length counts
    // compressed bytes, not characters of text.
    const Bytes body = Deflate(text);
    BPatchHeaderV2 h;
    Put32(h, 0, 0x7FA89012);
    Put32(h, 4, spec.bodyLength ? static_cast<std::uint32_t>(body.size()) : 0);
    Put16(h, 8, 0x0100);
    Put32(h, 10, BT2PatchParser::kSecondMagic);
    Put16(h, 14, spec.fileType);
    Put32(h, 16, spec.writer);
    Put32(h, 20, 0x54657332);
    Put16(h, 36, spec.instruments);
    Put32(h, 46, spec.required);
    Put32(h, BPatchHeaderV2::kHashOffset, h.CalcCurHashSum());
    // Runs before the swap, so a change uses the same offsets and native values for both byte
    // orders and is reversed along with the other fields.
    if (change)
        change(h);
    // Only the header is turned round. The body is a byte stream and is the same in both kinds of
    // file.
    if (swapped)
        h.SwapByteOrder();
    return Bytes(reinterpret_cast<const char*>(h.bytes), BPatchHeaderV2::kSize) + body;
}

// Escapes text for an attribute in double quotes. It goes through the input once and appends to a
// new string, so the ampersands it writes are not escaped again: a<"b becomes a&lt;&quot;b.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

// Only the value is escaped. Names go in as given, so callers must pass names that need no
// escaping.
std::string V(const std::string& name, const std::string& value)
{
    return "<V name=\"" + name + "\" value=\"" + Escaped(value) + "\"/>";
}

const std::string kDeclaration = "<?xml version=\"1.0\"?>\n";

// Builds one group element, with an empty element for each part not given. The index is always 0,
// so several groups in one instrument are told apart by their order alone. The closing line break
// counts in the test that checks an error's line number.
std::string Group(const std::string& name, const std::string& inner = "", const std::string& fx = "",
                  const std::string& intMods = "", const std::string& extMods = "", const std::string& start = "")
{
    return "<T2_Group index=\"0\" name=\"" + name + "\" version=\"1.0\"><Parameters>" + V("volume", "0.5") +
           "</Parameters>" + inner + "<PlayPosOffset version=\"1\"/><LoopOffset version=\"1\"/>" +
           (start.empty() ? "<GroupStart/>" : "<GroupStart>" + start + "</GroupStart>") +
           "<PlaybackMode version=\"1\"/>" + (fx.empty() ? "<GroupInsertFX/>" : "<GroupInsertFX>" + fx + "</GroupInsertFX>") +
           (intMods.empty() ? "<IntModulators/>" : "<IntModulators>" + intMods + "</IntModulators>") +
           (extMods.empty() ? "<ExtModulators/>" : "<ExtModulators>" + extMods + "</ExtModulators>") + "</T2_Group>\n";
}

// Zones also carry index 0 throughout. It is groupIdx that ties a zone to a group, and it may be
// given out of range on purpose. The key range includes both ends, so 60 and 62 cover three keys.
std::string Zone(int group, int low, int high, const std::string& sample, const std::string& loops = "")
{
    return "<T2_Zone index=\"0\" groupIdx=\"" + std::to_string(group) + "\" version=\"1.0\"><Parameters>" +
           V("lowKey", std::to_string(low)) + V("highKey", std::to_string(high)) + "</Parameters>" +
           (loops.empty() ? "<Loops/>" : "<Loops>" + loops + "</Loops>") + "<Sample>" + V("file_ex2", sample) +
           "</Sample><Slices/></T2_Zone>\n";
}

// The index is the instrument's place inside its container, not its number in the engine: index 3
// in the container of slot 6 ends up as instrument 6 * 128 + 3 = 771.
std::string Program(const std::string& name, const std::string& groups, const std::string& zones, int index = 0,
                    const std::string& scripts = "", const std::string& polyphony = "")
{
    return "<T2_Program index=\"" + std::to_string(index) + "\" name=\"" + name + "\" version=\"1.0\">\n<Parameters>" +
           V("volume", "0.5") + "</Parameters>\n" + (scripts.empty() ? "<Scripts/>" : "<Scripts>" + scripts + "</Scripts>") +
           (polyphony.empty() ? "<Polyphony/>" : "<Polyphony>" + polyphony + "</Polyphony>") +
           "<ProgramInsertFX/><ProgramSendFX/>\n<Groups>" + groups + "</Groups>\n<Zones>" + zones + "</Zones>\n</T2_Program>\n";
}

// Each pair is a container index and the instrument text placed in that container. Indices are
// written unchecked and may have gaps, be negative or lie beyond the last slot, which the tests
// use.
std::string Multi(const std::vector<std::pair<int, std::string>>& containers)
{
    std::string slots;
    for (const auto& [index, program] : containers)
        slots += "<T2_Container index=\"" + std::to_string(index) + "\" name=\"c\" type=\"single_program\" version=\"1.0\">"
                 "<Parameters/><Polyphony/><Programs>" + program + "</Programs></T2_Container>\n";
    return kDeclaration + "<T2_Bank name=\"The multi\" version=\"1.0\"><Parameters/><Outputs/><Slots>" + slots +
           "</Slots></T2_Bank>\n";
}

// ---- the fixture -------------------------------------------------------------------------------

class T2PatchReaderTest : public tessora::test::StoredFormsEngineTest {
protected:
    void SetUpInstrument() override
    {
        // The base class goes first, as the tests rely on the engine and the instrument 0 that it
        // provides.
        StoredFormsEngineTest::SetUpInstrument();
        // The skip returns from this function at once, so no sample is made and the path members
        // below stay unset.
        if (!SoxInstalled())
            GTEST_SKIP() << "sox is not installed (scripts/deps.sh installs it)";
        const auto wav = dir / "samples" / "tone.wav";
        std::filesystem::create_directories(wav.parent_path());
        // Half a second at 44100 Hz gives 22050 frames, the number the loading test looks for. The
        // path is in single quotes so that the shell takes it as one word.
        ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + wav.string() + "' synth 0.5 sine 440 vol 0.5").c_str()), 0);
        sample = pathOf(wav);
        // The same path as text, in the form that goes into a zone's file_ex2 value.
        sampleText = sample.ToNewStylePath().c_str();
    }

    BFileName writeFile(const std::string& name, const Bytes& bytes) { return pathOf(dir.write(name, bytes)); }

    // The smallest instrument that still loads a sample: one group and one zone on keys 60 to 62.
    std::string instrument(const std::string& name = "Piano")
    {
        return kDeclaration + Program(name, Group("Strings"), Zone(0, 60, 62, sampleText));
    }

    // Reads through a new reader on each call, so nothing a reader holds carries over between
    // reads. The program index is slot * 128 + place, so 4 * 128 is the first instrument of slot
    // 4.
    int readInstrument(const Bytes& bytes, int programIdx, int mode = BT2PatchParser::kModeInstrument, int group = -1)
    {
        BT2PatchParser reader(engine.get());
        return reader.ReadPatch(writeFile("patch.oti", bytes), mode, programIdx, group, nullptr, false, false);
    }

    // A slot counts as empty both when it has no container and when its container is of the empty
    // kind, so tests need not know which of the two a read leaves behind.
    bool slotEmpty(int slot) const
    {
        const BProgramContainer* c = engine->GetBank()->GetSlot(slot);
        return c == nullptr || c->kind == BProgramContainer::kEmpty;
    }

    tessora::test::PoolScope samplePool;
    tessora::test::TempDir dir;
    BFileName sample;
    std::string sampleText;
};

} // namespace

// ---- the header ----------------------------------------------------------------------------------

TEST_F(T2PatchReaderTest, HeaderChecksGiveTheirResultsAndTheTargetStaysAsItWas)
{
    // One header that must be refused. The change is applied after the hash is stored, and the
    // mode and header together decide which check answers first.
    struct Row {
        const char* name;
        int mode;
        Header header;
        std::function<void(BPatchHeaderV2&)> change;
        int result;
    };
    // Flipping one bit always gives a different value, so the stored hash no longer fits whatever
    // the byte held before.
    const auto changeByte = [](BPatchHeaderV2& h) { h.bytes[32] ^= 0x01; }; // the zone count
    const Row rows[] = {
        {"a second magic of another header", BT2PatchParser::kModeInstrument, {}, [](BPatchHeaderV2& h) { Put32(h, 10, 0xEA37631A); }, 2},
        {"a writer older than 1.9.9.29", BT2PatchParser::kModeInstrument, {.writer = 0x0109091C}, {}, 12},
        {"a required version above the program's", BT2PatchParser::kModeInstrument, {.required = 0x07000000}, {}, 5},
        {"a changed byte from a writer of 2.1.9.12", BT2PatchParser::kModeInstrument, {.writer = 0x0201090C}, changeByte, 3},
        {"a file type that does not fit the mode", BT2PatchParser::kModeInstrument, {.fileType = 0}, {}, 4},
        {"a group mode after a bad magic", BT2PatchParser::kModeGroup, {.fileType = 4}, [](BPatchHeaderV2& h) { Put32(h, 10, 0); }, 2},
        {"a group mode and an old writer", BT2PatchParser::kModeGroup, {.fileType = 4, .writer = 0x01000000}, {}, 12},
        {"a zone list and a newer required version", BT2PatchParser::kModeZones, {.fileType = 5, .required = 0xFF000000}, {}, 5},
    };
    // The target: instrument 0, whose zone belongs to morph group 3.
    program->name = "Before";
    // The morph group is a mark. Group and zone list reads leave -1 on the zones they add, so 3
    // shows that this zone was neither replaced nor reset.
    addZone(0, 0, 40, sample).morphGroupIdx = 3;
    for (const bool swapped : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (swapped ? ", other byte order" : ""));
            // The body is well formed in every row, so a refusal can come only from the header.
            const std::string text = row.header.fileType == 1
                                         ? instrument()
                                         : kDeclaration + Program("G", Group("Strings"), Zone(0, 60, 62, sampleText));
            // The read is aimed at instrument 0 and group 0, which exist, so a refusal that came
            // too late would show up in them.
            EXPECT_EQ(readInstrument(V2File(text, row.header, swapped, row.change), 0, row.mode, 0), row.result);
            // Fetched again so that the checks look at what the engine holds now and not at a
            // pointer taken before the read.
            program = engine->GetProgram(0);
            ASSERT_NE(program, nullptr);
            EXPECT_EQ(program->name, "Before");
            ASSERT_EQ(program->GetNumZones(), 1);
            EXPECT_EQ(program->GetZone(0)->morphGroupIdx, 3);
            // Each suspend made during a read must be matched by a resume, on the refusing paths
            // as well.
            EXPECT_EQ(engine->GetSuspendCount(), 0);
        }
    }
    // Writers before 2.1.9.12 stored no hash: a changed byte is read.
    EXPECT_EQ(readInstrument(V2File(instrument(), {.writer = 0x0201090B}, true, changeByte), 128), 0);
    ASSERT_NE(engine->GetProgram(128), nullptr);
    EXPECT_EQ(engine->GetProgram(128)->name, "Piano");
}

// ---- reading -----------------------------------------------------------------------------------

TEST_F(T2PatchReaderTest, AnInstrumentLoadsWithItsGroupsZonesAndSamplesInBothByteOrders)
{
    // Both byte orders are combined with both ways of finding the body's end, which makes four
    // reads into the same slot. From the second on, each replaces the instrument of the one
    // before.
    for (const bool swapped : {false, true}) {
        for (const bool lengthKnown : {true, false}) {
            SCOPED_TRACE(std::string(swapped ? "other byte order" : "native order") +
                         (lengthKnown ? ", body length given" : ", body to the end"));
            const std::string text =
                kDeclaration + Program("Piano", Group("Strings") + Group("Brass"),
                                       Zone(0, 60, 62, sampleText) + Zone(1, 70, 72, sampleText,
                                                                          "<Loop index=\"0\" version=\"1.0\">" +
                                                                              V("loopStart", "100") + V("loopLength", "2000") +
                                                                              V("mode", "until_end") + "</Loop>"));
            Bytes file = V2File(text, {.bodyLength = lengthKnown}, swapped);
            // The block is added only when the header gives the length. With a length of 0 the
            // body runs to the end of the file, so the extra words would count as part of it.
            if (lengthKnown) {
                // A sound-information block behind the body (an empty payload) is read past.
                const std::uint32_t meta[3] = {0xB00EE1AE, 0x000C0101, 0};
                // These three words stay in the machine's order even in the file whose header is
                // reversed.
                file += Bytes(reinterpret_cast<const char*>(meta), sizeof meta);
            }
            // ASSERT, because the checks below look into the instrument that this read has to
            // create.
            ASSERT_EQ(readInstrument(file, 2 * 128), 0);
            const BProgram* p = engine->GetProgram(2 * 128);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->name, "Piano");
            ASSERT_EQ(p->GetNumGroups(), 2);
            // Both groups say index 0 in the file, so these two names show that groups are
            // numbered in the order they appear.
            EXPECT_EQ(p->GetGroup(0)->name, "Strings");
            EXPECT_EQ(p->GetGroup(1)->name, "Brass");
            ASSERT_EQ(p->GetNumZones(), 2);
            EXPECT_EQ(p->GetZone(0)->lowKey, 60);
            EXPECT_EQ(p->GetZone(0)->highKey, 62);
            EXPECT_EQ(p->GetZone(1)->groupIdx, 1);
            ASSERT_NE(p->GetZone(1)->GetSample(), nullptr);
            // 22050 frames are the 0.5 seconds at 44100 Hz made in the set-up, so the sample file
            // itself was opened and measured.
            EXPECT_EQ(p->GetZone(1)->GetSample()->numFrames, 22050);
            EXPECT_EQ(engine->GetSuspendCount(), 0);
        }
    }
}

TEST_F(T2PatchReaderTest, AMultiAddedToTheMultiStartsAfterTheOccupiedSlots)
{
    // Together with the fixture's instrument in slot 0 this fills slots 0 to 9, so the first slot
    // after the occupied ones is 10.
    for (int s = 1; s < 10; ++s)
        ASSERT_EQ(engine->GetBank()->NewProgram(s * 128), BBank::Result::ok);
    const BFileName file = writeFile("m.otm", V2File(Multi({{0, Program("First", Group("g"), Zone(0, 60, 60, sampleText))},
                                                           {2, Program("Third", Group("g"), Zone(0, 60, 60, sampleText))}}),
                                                     {.fileType = 0}, false));
    BT2PatchParser reader(engine.get());
    // The last argument asks for adding instead of replacing, and the program index is -1 because
    // the reader finds the place itself. Container 0 goes to slot 10 + 0 and container 2 to 10 + 2
    // = 12.
    ASSERT_EQ(reader.ReadPatch(file, BT2PatchParser::kModeMulti, -1, -1, nullptr, false, true), 0);
    ASSERT_NE(engine->GetProgram(10 * 128), nullptr);
    EXPECT_EQ(engine->GetProgram(10 * 128)->name, "First");
    ASSERT_NE(engine->GetProgram(12 * 128), nullptr);
    EXPECT_EQ(engine->GetProgram(12 * 128)->name, "Third");
    // The gap between containers 0 and 2 of the file is kept and not closed up.
    EXPECT_TRUE(slotEmpty(11));
    // Comparing pointers shows that slot 0 still holds the very same object, not a new one with
    // equal contents.
    EXPECT_EQ(engine->GetProgram(0), program);

    // A container that would land beyond slot 63 stops the read.
    const BFileName far = writeFile("far.otm", V2File(Multi({{51, Program("Far", Group("g"), Zone(0, 60, 60, sampleText))}}),
                                                      {.fileType = 0}, true));
    // Slot 12 is now the last occupied one, so adding starts at 13 and container 51 would land in
    // 13 + 51 = 64, one past the last slot. Container 50 would still have fitted.
    EXPECT_EQ(reader.ReadPatch(far, BT2PatchParser::kModeMulti, -1, -1, nullptr, false, true), 13);
    EXPECT_FALSE(slotEmpty(0));

    // With slot 63 taken nothing is read at all.
    ASSERT_EQ(engine->GetBank()->NewProgram(63 * 128), BBank::Result::ok);
    // The start is counted from the last occupied slot, not from the first gap. With slot 63 taken
    // it would be 64, so even container 0 has no place although slots 13 to 62 are free.
    const int before = static_cast<int>(engine->GetBank()->GetSlot(13)->kind);
    EXPECT_EQ(reader.ReadPatch(file, BT2PatchParser::kModeMulti, -1, -1, nullptr, false, true), 13);
    EXPECT_EQ(static_cast<int>(engine->GetBank()->GetSlot(13)->kind), before);
    EXPECT_TRUE(slotEmpty(13));
}

TEST_F(T2PatchReaderTest, IndicesOutsideTheirRangesDropTheElement)
{
    // Every part built from here on has an index its owner has no place for. The checks below look
    // at the zones and effects; for the other parts the test is that the read still ends with
    // result 0.
    const std::string effect = "<T2_Effect index=\"8\" version=\"1.0\">" + V("bypass", "0") + "<Stereo version=\"1.0\">" +
                               V("width", "1") + "</Stereo></T2_Effect>";
    const std::string intMod = "<T2_IntMod index=\"16\" version=\"1.0\"><Targets><Target index=\"0\">" + V("a", "1") +
                               "</Target></Targets>" + V("b", "1") + "<LFO type=\"lfo\" version=\"1.0\">" + V("rate", "2") +
                               "</LFO></T2_IntMod>";
    const std::string extMod = "<T2_ExtMod index=\"32\" version=\"1.0\"><Targets><Target index=\"99\">" + V("a", "1") +
                               "</Target></Targets>" + V("b", "1") + "</T2_ExtMod>";
    const std::string start = "<StartCriteria index=\"4\" version=\"1\">" + V("mode", "1") + "</StartCriteria>";
    // Out of range on both sides: 8 is too high and -1 is below zero. The voice groups further
    // down do the same with 129 and -2.
    const std::string loop = "<Loop index=\"8\" version=\"1.0\">" + V("loopStart", "1") + "</Loop>"
                             "<Loop index=\"-1\" version=\"1.0\">" + V("loopStart", "1") + "</Loop>";
    const std::string script = "<Script index=\"8\" version=\"1.0\">" + V("source", "on init end on") + "</Script>";
    const std::string voices = "<VoiceGroup index=\"129\" version=\"1.0\">" + V("voices", "4") +
                               "</VoiceGroup><VoiceGroup index=\"-2\" version=\"1.0\">" + V("voices", "4") + "</VoiceGroup>";
    const std::string text =
        kDeclaration + Program("Wide", Group("g", "", effect, intMod, extMod, start),
                               Zone(0, 60, 60, sampleText, loop) + Zone(7, 61, 61, sampleText) + Zone(1, 62, 62, sampleText),
                               0, script, voices);
    // Result 0 shows that dropping an element is not an error and that the rest of the file is
    // still read.
    ASSERT_EQ(readInstrument(V2File(text, {}, false), 3 * 128), 0);
    const BProgram* p = engine->GetProgram(3 * 128);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->GetNumZones(), 1); // the zones of groups 7 and 1 have nowhere to go
    EXPECT_EQ(p->GetZone(0)->lowKey, 60);
    // The dropped effect had index 8 in the group's insert chain, so the group must end up with no
    // effect at all, not with one moved to another place.
    EXPECT_EQ(p->GetGroup(0)->effects.CountPresent(), 0);

    // Containers and instruments beyond the multi's slots are dropped with all they hold.
    const std::string multi = Multi({{64, Program("Beyond", Group("g"), Zone(0, 60, 60, sampleText))},
                                     {-1, Program("Before", Group("g"), Zone(0, 60, 60, sampleText))},
                                     {5, Program("Far", Group("g"), Zone(0, 60, 60, sampleText), 128)},
                                     {6, Program("Kept", Group("g"), Zone(0, 60, 60, sampleText), 3)}});
    BT2PatchParser reader(engine.get());
    // The last argument is false here, so the multi replaces the present one and a container's
    // index is its slot, without the offset used when adding.
    ASSERT_EQ(reader.ReadPatch(writeFile("m.otm", V2File(multi, {.fileType = 0}, false)), BT2PatchParser::kModeMulti, -1, -1,
                               nullptr, false, false),
              0);
    // Instrument 3 of slot 6 is 6 * 128 + 3 = 771, which shows that the elements dropped before it
    // did not shift it.
    ASSERT_NE(engine->GetProgram(6 * 128 + 3), nullptr);
    EXPECT_EQ(engine->GetProgram(6 * 128 + 3)->name, "Kept");
    // Container 5 is itself in range, but its only instrument has index 128, one past the last
    // place. With that instrument dropped the slot must still count as empty.
    EXPECT_TRUE(slotEmpty(5));
}

// ---- broken files ------------------------------------------------------------------------------

TEST_F(T2PatchReaderTest, TruncatedAndCorruptBodiesGiveElevenAndUndoTheLoad)
{
    const std::string text = instrument();
    for (const bool lengthKnown : {true, false}) {
        SCOPED_TRACE(lengthKnown ? "body length given" : "body to the end");
        const Bytes good = V2File(text, {.bodyLength = lengthKnown}, false);
        // The compressed size is needed because the cut points are spread over the body and not
        // over the whole file.
        const std::size_t bodySize = good.size() - BPatchHeaderV2::kSize;
        // Cut inside the body, before the stream's checksum (the text is incomplete there).
        for (std::size_t at = BPatchHeaderV2::kSize; at < BPatchHeaderV2::kSize + bodySize * 3 / 4; at += bodySize / 9) {
            SCOPED_TRACE("cut at " + std::to_string(at));
            shown.clear();
            // The first cut, at the header's size, leaves a full header with nothing behind it.
            // The later ones stop part way through the compressed stream. All must give 11,
            // whether or not the header states the length.
            EXPECT_EQ(readInstrument(good.substr(0, at), 4 * 128), 11);
            // Nothing was in slot 4 before the read, so undoing the load means that no instrument
            // is left there.
            EXPECT_EQ(engine->GetProgram(4 * 128), nullptr);
            EXPECT_EQ(engine->GetSuspendCount(), 0);
        }
        // A byte of the compressed stream changed: the read either completes or is undone.
        for (std::size_t at = BPatchHeaderV2::kSize; at < good.size(); at += 7) {
            SCOPED_TRACE("byte " + std::to_string(at));
            Bytes changed = good;
            // XOR with a value other than 0 always changes the byte. The result is an int, hence
            // the cast back to char.
            changed[at] = static_cast<char>(changed[at] ^ 0x5A);
            const int result = readInstrument(changed, 4 * 128);
            // Both results are allowed because a changed byte can still unpack to text the reader
            // accepts. What is ruled out is any other code, or an instrument left behind after 11.
            EXPECT_TRUE(result == 0 || result == 11) << result;
            if (result == 11) {
                EXPECT_EQ(engine->GetProgram(4 * 128), nullptr);
            }
            // A read that completed leaves its instrument in slot 4. It is removed so that the
            // next failing read is checked against an empty slot.
            if (engine->GetProgram(4 * 128) != nullptr)
                engine->IO_RemoveProgram(4 * 128);
        }
    }
    // A header cut short is no version-2 header.
    EXPECT_EQ(readInstrument(V2File(text, {}, false).substr(0, 100), 4 * 128), 2);
}

TEST_F(T2PatchReaderTest, ASyntaxErrorIsShownWithItsLineAndTheRestIsNotRead)
{
    // Line 12 holds an element that no rule accepts.
    const std::string text = kDeclaration + "<T2_Program index=\"0\" name=\"p\" version=\"1.0\">\n<Parameters/>\n<Scripts/>\n"
                                            "<Polyphony/>\n<ProgramInsertFX/>\n<ProgramSendFX/>\n<Groups>\n" +
                             Group("g") + "</Groups>\n<Zones>" + Zone(0, 60, 60, sampleText) + "<Segment/>\n" +
                             Zone(0, 61, 61, sampleText) + "</Zones></T2_Program>\n";
    // Messages from earlier steps are dropped so that the count below covers this read alone.
    shown.clear();
    EXPECT_EQ(readInstrument(V2File(text, {}, false), 5 * 128), 11);
    // One message for the whole read. ASSERT, because the first entry is used next and must exist.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], BT2PatchParser::ParseErrorText(12, "syntax error"));
    // The line above uses the reader's own formatting function; this one pins the wording itself,
    // so a change to that function is noticed. The lines of the message are split by carriage
    // returns.
    EXPECT_EQ(shown[0], "ERROR parsing input file at line 12:\r<syntax error>.\rThe patch is corrupt, loading will be aborted.");
    // The group and the first zone came before the error, so the instrument had been started and
    // has to be removed again.
    EXPECT_EQ(engine->GetProgram(5 * 128), nullptr);
}

TEST_F(T2PatchReaderTest, ElementsAfterAnAbortTouchNothing)
{
    // A zone of a negative group aborts; the groups, zones, effects and closes after it must not
    // reach the instrument that the undo removes.
    const std::string effect = "<T2_Effect index=\"0\" version=\"1.0\">" + V("bypass", "0") + "<Stereo version=\"1.0\">" +
                               V("width", "1") + "</Stereo></T2_Effect>";
    // A negative group index ends the read, unlike an index that is merely too high, which drops
    // only that zone. The zones placed after it have valid groups, so they would be added if the
    // abort did not hold.
    const std::string text = kDeclaration + Program("p", Group("g") + Group("h", "", effect),
                                                    Zone(0, 60, 60, sampleText) + Zone(-1, 61, 61, sampleText) +
                                                        Zone(1, 62, 62, sampleText) + Zone(0, 63, 63, sampleText));
    EXPECT_EQ(readInstrument(V2File(text, {}, false), 6 * 128), 11);
    EXPECT_EQ(engine->GetProgram(6 * 128), nullptr);
    // A preset item in an instrument file aborts the same way, and so does a multi, which must not
    // reset the multi the instrument was meant for.
    const std::string preset = kDeclaration + "<T2_Preset version=\"1.0\"><FXChain/></T2_Preset>";
    // The header keeps the instrument file type and passes its check, so it is the element in the
    // body that stops the read.
    EXPECT_EQ(readInstrument(V2File(preset, {}, false), 6 * 128), 11);
    // The name is a mark: the multi text carries the name "The multi", so reading its opening
    // element into the engine would overwrite this one.
    engine->GetBank()->SetName("Kept");
    EXPECT_EQ(readInstrument(V2File(Multi({{6, Program("p", Group("g"), "")}}), {}, false), 6 * 128), 11);
    EXPECT_EQ(engine->GetBank()->GetName(), "Kept");
    EXPECT_EQ(engine->GetProgram(0), program);
    EXPECT_EQ(engine->GetSuspendCount(), 0);
}

// ---- the missing-sample check ------------------------------------------------------------------

TEST_F(T2PatchReaderTest, TheSampleCheckReportsMissingOrChangedFilesAndChangesNothing)
{
    struct stat status {};
    ASSERT_EQ(::stat((dir / "samples" / "tone.wav").c_str(), &status), 0);
    // Whole seconds are enough, as the stamp in the patch is written in seconds too.
    const long long seconds = static_cast<long long>(status.st_mtime);
    const BFileName missingFile = pathOf(dir / "samples" / "gone.wav");
    struct Row {
        const char* name;
        bool present;
        long long stampOffset; // seconds from the file's time; no stamp when huge
        bool reportMissing;
        bool listed;
    };
    // A changed file is listed from a difference of 8 seconds, while 7 still passes, here with a
    // stamp earlier than the file. The same 8 seconds are ignored when missing files are asked
    // for, so the flag chooses between two separate questions.
    const Row rows[] = {
        {"a missing file", false, 1LL << 40, true, true},
        {"a present file", true, 1LL << 40, true, false},
        {"a present file 8 s from its stamp", true, 8, true, false},
        {"a present file 8 s from its stamp, changed files asked for", true, 8, false, true},
        {"a present file 7 s from its stamp, changed files asked for", true, -7, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = row.present ? sampleText : missingFile.ToNewStylePath().c_str();
        std::string sampleTags = V("file_ex2", path);
        // The stamp is written only for rows that have one. The others give a path alone, and the
        // check must cope without it.
        if (row.stampOffset != (1LL << 40))
            sampleTags += V("lastFileModified", std::to_string(seconds + row.stampOffset));
        // The zone is spelled out because the Zone helper has no place for a further tag inside
        // the sample element.
        const std::string text = kDeclaration + Program("p", Group("g"),
                                                        "<T2_Zone index=\"0\" groupIdx=\"0\" version=\"1.0\"><Parameters/>"
                                                        "<Loops/><Sample>" + sampleTags + "</Sample><Slices/></T2_Zone>");
        // A fresh list for each row, so its size counts only what this check found.
        BMissingSamples missing;
        BT2PatchParser reader(engine.get());
        // Passing the row's flag as the byte order lets the check run over native and reversed
        // headers without further rows. The result is 0 even when files are listed; the finding is
        // in the list alone.
        EXPECT_EQ(reader.CheckForSamples(writeFile("check.oti", V2File(text, {}, row.present)), missing, row.reportMissing,
                                         nullptr),
                  0);
        EXPECT_EQ(missing.size(), row.listed ? 1u : 0u);
        // The check reads the same kind of file as a load does, but must create no instrument and
        // add no zone to the one already there.
        EXPECT_TRUE(slotEmpty(1));
        EXPECT_EQ(program->GetNumZones(), 0);
    }
}

// ---- output configurations and memory images ---------------------------------------------------

TEST_F(T2PatchReaderTest, OutputConfigurationFilesAreReadOrRefused)
{
    // Output 128 lies outside the configuration's range and has to be passed over without making
    // the read fail.
    const std::string text = kDeclaration + "<Outputs><Parameters>" + V("physOutMapping_0", "1") +
                             "</Parameters><Output index=\"2\" name=\"st 3\" version=\"1.0\">" + V("numChannels", "2") +
                             "</Output><Output index=\"128\" name=\"beyond\" version=\"1.0\">" + V("numChannels", "2") +
                             "</Output></Outputs>\n";
    // This kind of file has no patch header. Two 32-bit words, magic and version, stand directly
    // before the compressed text.
    auto file = [&](std::uint32_t magic, std::uint32_t version, bool swapped) {
        // Writes one word in the chosen byte order by moving each byte to the opposite place, so
        // 0x00011001 becomes 0x01100100.
        auto word = [swapped](std::uint32_t v) {
            if (swapped)
                v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
            return Bytes(reinterpret_cast<const char*>(&v), 4);
        };
        return word(magic) + word(version) + Deflate(text);
    };
    struct Row {
        const char* name;
        Bytes bytes;
        bool read;
    };
    // The short row gives its length of 5 explicitly because its last byte is zero, which would
    // otherwise end the string after 4. The last two rows are complete files that differ from the
    // first in one word only.
    const Row rows[] = {
        {"native order", file(BT2PatchParser::kOutputConfMagic, BT2PatchParser::kOutputConfVersion, false), true},
        {"other byte order", file(BT2PatchParser::kOutputConfMagic, BT2PatchParser::kOutputConfVersion, true), true},
        {"shorter than 8 bytes", Bytes("\x73\xA6\x0F\x11\x00", 5), false},
        {"another version", file(BT2PatchParser::kOutputConfMagic, 0x00011001, false), false},
        {"another magic", file(0x110FA674, BT2PatchParser::kOutputConfVersion, false), false},
    };
    BOutputConfiguration& config = engine->GetBank()->outputConfiguration;
    config.partitions[2].SetName("old");
    config.physOutMapping[0] = 5;
    // Resetting here gives the reference values for a refused file, so the test does not depend on
    // what the defaults are.
    config.ResetParameters();
    const std::string resetName = config.partitions[2].GetName();
    const std::int32_t resetMapping = config.physOutMapping[0];
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The marks are set again for each row. Otherwise a value read by an earlier row could
        // pass for the result of this one.
        config.partitions[2].SetName("old");
        config.physOutMapping[0] = 5;
        BT2PatchParser reader(engine.get());
        EXPECT_EQ(reader.ReadOutputConfiguration(writeFile("out.cfg", row.bytes)), row.read);
        // A refused file leaves the configuration reset.
        EXPECT_EQ(config.partitions[2].GetName(), row.read ? "st 3" : resetName);
        // The text maps output 0 to 1. After a refusal the value is neither that nor the mark 5,
        // but the one taken after the reset.
        EXPECT_EQ(config.physOutMapping[0], row.read ? 1 : resetMapping);
    }
    // A file that holds a multi instead touches nothing else of it.
    engine->GetBank()->SetName("Kept");
    const std::string multi = Multi({{5, Program("p", Group("g"), "")}});
    // The first 8 bytes of a valid file are kept and another body is put behind them, so magic and
    // version pass and only the content is of the wrong kind.
    Bytes other = file(BT2PatchParser::kOutputConfMagic, BT2PatchParser::kOutputConfVersion, false).substr(0, 8) + Deflate(multi);
    BT2PatchParser reader(engine.get());
    // The read succeeds although the body holds no outputs element at its top level; the multi
    // inside is passed over, not refused.
    EXPECT_TRUE(reader.ReadOutputConfiguration(writeFile("out.cfg", other)));
    EXPECT_EQ(engine->GetBank()->GetName(), "Kept");
    EXPECT_TRUE(slotEmpty(5));
    EXPECT_EQ(engine->GetProgram(0), program);

    // The engine's output-configuration load takes the text form through the reader.
    EXPECT_TRUE(engine->LoadOutputConfigurationInt(writeFile("out.cfg", rows[0].bytes), false));
    // The same file as in the first row, this time through the engine's own call, must give the
    // same name.
    EXPECT_EQ(engine->GetBank()->outputConfiguration.partitions[2].GetName(), "st 3");
}

TEST_F(T2PatchReaderTest, AMultiImageInMemoryReplacesTheMulti)
{
    const Bytes image = V2File(Multi({{1, Program("Held", Group("g"), Zone(0, 60, 60, sampleText))}}), {.fileType = 0}, true);
    EXPECT_EQ(engine->LoadPatchImage(image.data(), static_cast<int>(image.size())), 0);
    // The image holds only container 1, so slot 0 must be emptied: loading an image replaces the
    // multi and does not merge into it.
    EXPECT_TRUE(slotEmpty(0));
    ASSERT_NE(engine->GetProgram(128), nullptr);
    EXPECT_EQ(engine->GetProgram(128)->name, "Held");
    // An instrument image is not a multi: refused, and the multi stays.
    const Bytes instrumentImage = V2File(instrument(), {}, false);
    EXPECT_NE(engine->LoadPatchImage(instrumentImage.data(), static_cast<int>(instrumentImage.size())), 0);
    ASSERT_NE(engine->GetProgram(128), nullptr);
    EXPECT_EQ(engine->GetProgram(128)->name, "Held");
}

// ---- loading while another slot plays ------------------------------------------------------------

TEST_F(T2PatchReaderTest, LoadingIntoSlotOneLeavesSlotZeroSounding)
{
    BBank& multi = *engine->GetBank();
    // The silence check below compares absolute levels, so the output must not be turned down.
    multi.masterVolume = multi.appliedMasterVolume = 1.0f;
    // Slot 0 plays a tone longer than the loads take.
    const auto wav = dir / "samples" / "long.wav";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + wav.string() + "' synth 10 sine 440 vol 0.5").c_str()), 0);
    // The zone's top key is 60, the key of the note sent later.
    BZone& zone = addZone(0, 0, 60, pathOf(wav));
    tessora::test::playEveryNote(zone);
    // The zone was added and altered directly on the instrument, so the table is calculated again
    // before a note is played.
    program->CalculateNoteOnLookupTable();
    BFileName file = writeFile("live.oti", V2File(instrument("Live"), {}, false));
    // The first load grows the engine's voice pool for slot 1, which suspends the whole engine;
    // the loads measured below replace that instrument.
    ASSERT_EQ(engine->LoadPatch(128, -1, file, true, false, false, false, false, nullptr), BEngine::kLoadOk);

    tessora::test::HostChannels host(2, 64);
    // The counters and flags are atomic because the audio thread and the test thread use them at
    // the same time.
    std::atomic<bool> stop{false};
    std::atomic<bool> loading{false};
    std::atomic<int> blocks{0};
    std::atomic<int> silentBlocks{0};
    std::atomic<int> sounding{0};
    // Ends the audio thread on every way out of the test. A failed ASSERT returns early, and
    // destroying a std::thread that is still joinable would end the whole process.
    struct Joined {
        std::atomic<bool>& stop;
        std::thread thread;
        ~Joined()
        {
            // The flag must be set before the join; otherwise the loop would never end and the
            // join would wait for ever. The object is declared after the host channels and
            // counters, so it is destroyed before them and the thread cannot outlive what it uses.
            stop.store(true);
            if (thread.joinable())
                thread.join();
        }
    };
    Joined audio{stop, std::thread([&] {
        // About real time, so that the one note lasts the whole test.
        bool started = false;
        while (!stop.load()) {
            // The callback sends the note on its first run only: exchange returns the old value
            // and sets the flag in one step. If no callback runs in a block, the flag stays false
            // and a later block starts the note.
            const bool ran = tessora::test::runHostBlock(*engine, host.get(), 64, {}, [&] {
                if (std::exchange(started, true))
                    return;
                // Note-on for key 60 with velocity 100. No note-off follows, so the tone is left
                // to run through its 10 seconds.
                engine->ReceiveMIDI(0x90, 60, 100, 0, 0, -1, -1);
                engine->CommitReceivedMIDI(-1, -1);
            });
            // The highest absolute value over both channels. A tone has zero crossings, so a
            // single sample says nothing about whether the block is silent.
            float peak = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (float v : host[c])
                    peak = std::max(peak, std::fabs(v));
            // Counts every audible block, before and during the loads. The test thread waits on
            // this count before it starts loading.
            if (ran && peak >= 1e-4f)
                sounding.fetch_add(1);
            // Only blocks that the engine ran are judged, and only while loading is set. Blocks it
            // did not run are left out of both counts.
            if (ran && loading.load()) {
                blocks.fetch_add(1);
                if (peak < 1e-4f)
                    silentBlocks.fetch_add(1);
            }
            // 64 frames last about 1.45 ms at 44100 Hz, so sleeping 1.4 ms keeps close to real
            // time. Without the pause the 10-second tone would be used up much sooner.
            std::this_thread::sleep_for(std::chrono::microseconds(1400));
        }
    })};
    // Slot 0 sounds before the loads start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The deadline makes an engine that stays silent fail the ASSERT below instead of hanging the
    // test run.
    while (sounding.load() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GE(sounding.load(), 4) << "slot 0 never sounded";
    // Set only once slot 0 is known to sound, so the quiet blocks at the start are not counted as
    // gaps.
    loading.store(true);
    // The loads run on this thread while the audio thread goes on producing blocks. Each one
    // replaces the instrument that the load before it put into slot 1.
    for (int round = 0; round < 4; ++round)
        EXPECT_EQ(engine->LoadPatch(128, -1, file, true, false, false, false, false, nullptr), BEngine::kLoadOk);
    // Waits for 8 more blocks after the last load, so a gap that appears just behind it is still
    // caught and the silence check has blocks to judge even if the loads were very quick.
    const int target = blocks.load() + 8;
    while (blocks.load() < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // Counting ends before the thread is told to stop, so the shutdown adds nothing to the silent
    // blocks.
    loading.store(false);
    stop.store(true);
    // After the join the counters no longer change and can be compared. The guard's destructor
    // then finds nothing left to join.
    audio.thread.join();
    // Called only after the join, when no further block can come from the audio thread.
    engine->GetJobManager()->AudioProcessingWasStopped();
    EXPECT_EQ(silentBlocks.load(), 0) << "of " << blocks.load() << " blocks";
    ASSERT_NE(engine->GetProgram(128), nullptr);
    EXPECT_EQ(engine->GetProgram(128)->name, "Live");
    EXPECT_EQ(engine->GetSuspendCount(), 0);
}

// ---- presets -------------------------------------------------------------------------------------

TEST_F(T2PatchReaderTest, APresetFillsItsSlotOrIsRefusedByIt)
{
    // The effect's kind is the name of the inner element. All kinds get the same width value, as
    // the tests look only at which effect ends up in the slot.
    auto effectPreset = [](const char* type) {
        return kDeclaration + "<T2_Preset version=\"1.0\"><T2_Effect index=\"0\" version=\"1.0\">" + V("bypass", "0") +
               "<" + type + " version=\"1.0\">" + V("width", "1") + "</" + type + "></T2_Effect></T2_Preset>\n";
    };
    struct Row {
        const char* name;
        std::string text;
        int result;
        int effectType; // in group 0's insert slot 3 afterwards; -1: the slot is empty
    };
    // The three outcomes are kept apart: 0 for an effect that was placed, 1 for one that may not
    // stand there, and 11 for a body that is no preset.
    const Row rows[] = {
        {"an insert effect into the preset slot", effectPreset("Stereo"), 0, 10},
        {"a send effect cannot stand in a group's insert slot", effectPreset("Reverb"), 1, -1},
        {"an instrument in a preset file", kDeclaration + Program("p", Group("g"), ""), 11, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row fills slot 3, while the others expect it empty, so it is cleared before
        // each read.
        program->GetGroup(0)->effects.Clear(3);
        BT2PatchParser reader(engine.get());
        // The target slot 3 comes from the call. The effect in the file says index 0, which does
        // not decide where a single effect goes.
        EXPECT_EQ(reader.ReadPreset(writeFile("p.otp", V2File(row.text, {.fileType = 3}, false)), 0, 0, 3, 0, -1, 0),
                  row.result);
        program = engine->GetProgram(0);
        ASSERT_NE(program, nullptr);
        const BParFX* fx = program->GetGroup(0)->effects.Get(3);
        if (row.effectType == -1) {
            EXPECT_EQ(fx, nullptr);
        } else {
            ASSERT_NE(fx, nullptr);
            EXPECT_EQ(fx->effectType, row.effectType);
        }
        // A read that took the instrument from the preset file would add a group here.
        EXPECT_EQ(program->GetNumGroups(), 1);
    }
}

TEST_F(T2PatchReaderTest, MorphGroupsAndMapsComeWithTheirInstrument)
{
    // The tags are out of order, one name is given twice and one tag is unknown, so the checks
    // below show how each of these is handled. The second group gives one value only and leaves
    // the rest at their defaults.
    const std::string morph =
        "<MorphGroups><MorphGroup version=\"1.0\">" + V("name", "first") + V("id", "7") + V("smoothing", "1.5") +
        V("tonal", "no") + V("rootKeyShift", "-2") + V("left", "0.25") + V("unknown", "x") + V("name", "Breath") +
        "</MorphGroup><MorphGroup version=\"1.0\">" + V("right", "0.5") + "</MorphGroup></MorphGroups>"
        "<MorphMaps><MorphMap version=\"1.0\">" + V("morph_group_id_1", "9") + V("type", "articulation") +
        V("morph_group_id_0", "7") + V("morph_group_id_3", "2") + V("id", "4") + V("name", "Map") +
        "</MorphMap><MorphMap version=\"1.0\">" + V("type", "other") + "</MorphMap></MorphMaps>";
    std::string text = kDeclaration + Program("Piano", Group("Strings"), Zone(0, 60, 62, sampleText));
    // The Program helper has no argument for morph data, so it is inserted into the finished text
    // in front of the polyphony element. The first match is the right one, as the text holds a
    // single instrument.
    const std::size_t at = text.find("<Polyphony/>");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, morph);
    ASSERT_EQ(readInstrument(V2File(text, {}, false), 0), 0);
    const BProgram* loaded = engine->GetProgram(0);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->morphGroups.size(), 2u);
    const BDyxMorphGroup& g = loaded->morphGroups[0];
    EXPECT_EQ(g.name, "Breath") << "a later tag of a name overrides an earlier one";
    EXPECT_EQ(g.id, 7);
    EXPECT_FLOAT_EQ(g.smoothing, 1.5f);
    EXPECT_FALSE(g.tonal);
    EXPECT_EQ(g.rootKeyShift, -2);
    EXPECT_FLOAT_EQ(g.left, 0.25f);
    // The file gives no right value for this group, so 0.33 is the default of a new group. The
    // second group shows that a given value replaces it.
    EXPECT_FLOAT_EQ(g.right, 0.33f);
    EXPECT_EQ(g.version, 0x0100);
    EXPECT_FLOAT_EQ(loaded->morphGroups[1].right, 0.5f);
    EXPECT_EQ(loaded->morphGroups[1].name, "");

    ASSERT_EQ(loaded->morphMaps.size(), 2u);
    const BDyxMorphMap& m = loaded->morphMaps[0];
    EXPECT_EQ(m.type, BDyxMorphMap::typeAutomation);
    EXPECT_EQ(m.id, 4);
    EXPECT_EQ(m.name, "Map");
    // The number at the end of the tag chooses the entry, not the order in the file: the ids come
    // as 1, 0, 3 and land in places 1, 0 and 3.
    EXPECT_EQ(m.morphGroups[0], 7);
    EXPECT_EQ(m.morphGroups[1], 9);
    EXPECT_EQ(m.morphGroups[2], -1) << "ids may come with gaps";
    EXPECT_EQ(m.morphGroups[3], 2);
    EXPECT_EQ(loaded->morphMaps[1].type, 0) << "an unknown kind leaves the new map's kind";
    // This map gives only a type, so -1 is the id a map has before one is read.
    EXPECT_EQ(loaded->morphMaps[1].id, -1);
}

// The preset command on text presets: one pass per group selected for editing, whatever group
// the command names; a refused pass gets its slots back and the refusal is shown once.
TEST_F(T2PatchReaderTest, ThePresetCommandReadsATextPresetIntoEverySelectedGroup)
{
    auto effectPreset = [](const char* type) {
        return kDeclaration + "<T2_Preset version=\"1.0\"><T2_Effect index=\"0\" version=\"1.0\">" + V("bypass", "0") +
               "<" + type + " version=\"1.0\">" + V("width", "1") + "</" + type + "></T2_Effect></T2_Preset>\n";
    };
    const BFileName stereo = writeFile("stereo.otp", V2File(effectPreset("Stereo"), {.fileType = 3}, false));
    const BFileName reverb = writeFile("reverb.otp", V2File(effectPreset("Reverb"), {.fileType = 3}, false));
    ASSERT_GE(program->AddGroup(0, engine->GetJobManager(), false), 0);
    ASSERT_GE(program->AddGroup(0, engine->GetJobManager(), false), 0);
    ASSERT_EQ(program->GetNumGroups(), 3);
    // Group 1 lies between two selected groups, so its unchanged slot shows that the passes go by
    // selection and not simply from the first group to the last.
    program->GetGroup(1)->selectedForEdit = false;
    // Looks the instrument up in the engine on every call, as a load may change what is there. It
    // returns -1 for an empty slot.
    auto typeIn = [this](int group, int slot) {
        const BParFX* fx = engine->GetProgram(0)->GetGroup(group)->effects.Get(slot);
        return fx != nullptr ? fx->effectType : -1;
    };

    // The mark is cleared so that the later check shows it was this load that set it.
    engine->IO_SetChangedMark(0, false, false);
    // Group 5 does not exist, as there are only three, yet the load succeeds because the selection
    // decides the targets.
    EXPECT_EQ(engine->IO_LoadPreset(stereo, 0, 5, 3, 0, BEngine::kPresetInsertFX), 0);
    EXPECT_EQ(typeIn(0, 3), 10);
    EXPECT_EQ(typeIn(1, 3), -1) << "a group not selected for editing stays as it was";
    EXPECT_EQ(typeIn(2, 3), 10);
    EXPECT_TRUE(engine->IO_ContainsChanges(0));
    EXPECT_TRUE(shown.empty());

    struct Row {
        const char* name;
        int location;
    };
    // Both locations are tried, since one gives back a single slot after a refusal and the other
    // the whole chain.
    for (const Row row : {Row{"one effect", BEngine::kPresetInsertFX}, Row{"the whole chain", BEngine::kPresetInsertFXChain}}) {
        SCOPED_TRACE(row.name);
        shown.clear();
        // Slot 3 of groups 0 and 2 still holds the Stereo effect, type 10, from the load above,
        // and that is what the refused pass has to put back.
        EXPECT_EQ(engine->IO_LoadPreset(reverb, 0, 0, 3, 0, row.location), 1);
        EXPECT_EQ(typeIn(0, 3), 10) << "the refused pass gives the slot back";
        EXPECT_EQ(typeIn(2, 3), 10);
        // Two groups are selected, but the message appears once, not once for each.
        EXPECT_EQ(shown, std::vector<std::string>{"this preset is not allowed here!"});
    }

    // A damaged preset that fails part way gives the slots back as well.
    const Bytes whole = V2File(effectPreset("Delay"), {.fileType = 3}, false);
    // A zlib stream ends with a 4-byte checksum, so dropping 8 bytes also takes away the last 4
    // bytes of the compressed data.
    const BFileName cut = writeFile("cut.otp", whole.substr(0, whole.size() - 8));
    EXPECT_NE(engine->IO_LoadPreset(cut, 0, 0, 3, 0, BEngine::kPresetInsertFX), 0);
    EXPECT_EQ(typeIn(0, 3), 10);
    EXPECT_EQ(typeIn(2, 3), 10);
}

TEST_F(T2PatchReaderTest, AGroupLevelTextPresetIntoAnInstrumentWithoutGroupsReadsNothing)
{
    const BFileName file = writeFile("p.otp", V2File(kDeclaration + "<T2_Preset version=\"1.0\"></T2_Preset>\n",
                                                     {.fileType = 3}, false));
    // Group 0 is removed again and again, as the groups behind it move up. The ASSERT ends the
    // test if a removal fails, since the loop would otherwise never finish.
    while (program->GetNumGroups() > 0)
        ASSERT_TRUE(program->RemoveGroup(0));
    engine->IO_SetChangedMark(0, false, false);
    // With no group there is no pass to make, and that counts as success, not as an error.
    EXPECT_EQ(engine->IO_LoadPreset(file, 0, 0, 3, 0, BEngine::kPresetInsertFX), 0);
    // The instrument is marked as changed even though nothing was read into it.
    EXPECT_TRUE(engine->IO_ContainsChanges(0));
    EXPECT_EQ(engine->GetProgram(0)->GetNumGroups(), 0);
}

// ---- banks, groups and zone lists ----------------------------------------------------------------

TEST_F(T2PatchReaderTest, ABankFillsItsSlot)
{
    const std::string text = kDeclaration +
                             "<T2_Container index=\"0\" name=\"Bank\" type=\"multi_program\" version=\"1.0\"><Parameters/>"
                             "<Polyphony/><Programs>" +
                             Program("First", Group("g"), Zone(0, 60, 60, sampleText)) +
                             Program("Sixth", Group("g"), Zone(0, 61, 61, sampleText), 5) + "</Programs></T2_Container>\n";
    BT2PatchParser reader(engine.get());
    // For a bank the index is the slot itself, 3, and not 3 * 128 as for an instrument. The
    // container in the file says index 0, so the call decides the slot.
    ASSERT_EQ(reader.ReadPatch(writeFile("b.otb", V2File(text, {.fileType = 2, .instruments = 2}, true)),
                               BT2PatchParser::kModeBank, 3, -1, nullptr, false, false),
              0);
    EXPECT_EQ(engine->GetBank()->GetSlot(3)->kind, BProgramContainer::kBank);
    EXPECT_EQ(engine->GetBank()->GetSlot(3)->name, "Bank");
    ASSERT_NE(engine->GetProgram(3 * 128), nullptr);
    // The place inside the bank is kept: index 5 in slot 3 is instrument 3 * 128 + 5 = 389, with
    // nothing closed up behind the first one.
    ASSERT_NE(engine->GetProgram(3 * 128 + 5), nullptr);
    EXPECT_EQ(engine->GetProgram(3 * 128 + 5)->name, "Sixth");
}

TEST_F(T2PatchReaderTest, GroupAndZoneListReadsGoIntoTheTargetGroupAndKeepItsState)
{
    // The file's group states its own solo, mute, channel and output; its zone a morph group.
    const std::string groupText = kDeclaration +
        Program("File", "<T2_Group index=\"0\" name=\"Read\" version=\"1.0\"><Parameters>" + V("soloed", "0") +
                            V("muted", "0") + V("midiChannel", "9") + V("outputMask", "0") + "</Parameters>"
                            "<PlayPosOffset version=\"1\"/><LoopOffset version=\"1\"/><GroupStart/><PlaybackMode version=\"1\"/>"
                            "<GroupInsertFX/><IntModulators/><ExtModulators/></T2_Group>",
                "<T2_Zone index=\"0\" groupIdx=\"0\" version=\"1.0\"><Parameters>" + V("lowKey", "70") + V("highKey", "70") +
                    V("morphGroupIdx", "2") + "</Parameters><Loops/><Sample>" + V("file_ex2", sampleText) +
                    "</Sample><Slices/></T2_Zone>");
    struct Row {
        const char* name;
        int mode;
        std::uint16_t fileType;
        bool keepsSoloAndMute;
        bool keepsRouting;
    };
    // The same text is read in all three modes, so any difference in the outcome comes from the
    // mode alone. Solo and mute survive both group modes, the channel and output only the one that
    // keeps routing.
    const Row rows[] = {
        {"group", BT2PatchParser::kModeGroup, 4, true, false},
        {"group keeping its routing", BT2PatchParser::kModeGroupKeepRouting, 4, true, true},
        {"zone list", BT2PatchParser::kModeZones, 5, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BGroup& target = *program->GetGroup(0);
        // Set again for each row, because the read of the row before has changed this group.
        target.soloed = true;
        target.muted = true;
        target.midiChannel = 3;
        target.output = 1;
        target.SetName("Target");
        // Zones pile up over the rows, so the new one is found by the count before the read: 0,
        // then 1, then 2.
        const int zonesBefore = program->GetNumZones();
        BT2PatchParser reader(engine.get());
        ASSERT_EQ(reader.ReadPatch(writeFile("g.otg", V2File(groupText, {.fileType = row.fileType}, false)), row.mode, 0, 0,
                                   nullptr, false, false),
                  0);
        // The reference taken above is not used after the read; instrument and group are fetched
        // again.
        program = engine->GetProgram(0);
        ASSERT_EQ(program->GetNumGroups(), 1);
        ASSERT_EQ(program->GetNumZones(), zonesBefore + 1);
        const BZone& added = *program->GetZone(zonesBefore);
        // The zone must belong to the group named in the call, group 0, and sits behind the zones
        // that were there already.
        EXPECT_EQ(added.groupIdx, 0);
        EXPECT_EQ(added.lowKey, 70);
        EXPECT_EQ(added.morphGroupIdx, -1) << "zones read into a group leave their morph groups behind";
        const BGroup& group = *program->GetGroup(0);
        // In the zone list row the flags become false, which are the file's values, so that mode
        // does take over settings from the group in the file.
        EXPECT_EQ(group.soloed, row.keepsSoloAndMute);
        EXPECT_EQ(group.muted, row.keepsSoloAndMute);
        EXPECT_EQ(group.midiChannel, row.keepsRouting ? 3 : 9);
        // The output is compared only where it has to stay. The file states an output mask and not
        // an output number, so the other rows have no value of their own to compare with.
        if (row.keepsRouting) {
            EXPECT_EQ(group.output, 1);
        }
        // A zone list names no group: the target keeps its name.
        EXPECT_EQ(group.name, row.mode == BT2PatchParser::kModeZones ? "Target" : "Read");
    }
}
