// Drum-sampler kits through the version-1 reader: kit texts (no binary header) beside a folder
// "<kit> Samples" whose samples sox writes, read into slot 1 of the save fixture's engine.
#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BMissingSamples.h"
#include "Engine/Samples/BSample.h"
#include "Engine/StoredForms/BPatchParser.h"

#include "PatchSaveFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

using tessora::test::pathOf;

// Compared with the shown message in full, including the carriage return between its two
// sentences.
constexpr const char* kUnsupported = "WARNING: this patch is from an unsupported KETTLOR version!\rTry to import anyway?";

// Tests write a kit text with Kit and Slot, read it with ReadKit and look at program 128, where
// the reader puts the kit. The instrument of the base fixture stays in program 0 beside it.
class KitTest : public tessora::test::PatchSaveTest {
protected:
    void SetUpInstrument() override
    {
        PatchSaveTest::SetUpInstrument();
        // A non-zero status means that the shell found no sox. GTEST_SKIP then returns at once,
        // before a folder or sample is made.
        if (std::system("command -v sox >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "sox is not installed (scripts/deps.sh installs it)";
        // The folder belongs to Drums.kit, which ReadKit writes, so the two names have to change
        // together.
        std::filesystem::create_directories(dir / "Drums Samples");
        const std::string kick = (dir / "Drums Samples" / "kick.wav").string();
        // 0.05 s at 44100 Hz is 2205 frames, well beyond the loops of the slot cases, which end by
        // frame 110. The single quotes keep the space in "Drums Samples" within one shell
        // argument.
        ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + kick + "' synth 0.05 sine 60").c_str()), 0);
    }

    // The default version 3.03 is read without a question, while 3.02 makes the reader ask first.
    static std::string Kit(const std::string& slots, const std::string& version = "3.03")
    {
        return "<?xml version=\"1.0\"?>\n<KettlorPatch name=\"Drums\" volume=\"0.7\" version=\"" + version + "\">\n" +
               slots + "</KettlorPatch>\n";
    }
    // The attributes under test follow index and label in the order given, which matters because
    // the reader applies them in that order. Each slot has index 0, yet two slots in a kit still
    // become two groups.
    static std::string Slot(const std::string& attributes, const std::string& file = "kick.wav")
    {
        return "<SampleSlot index=\"0\" label=\"Kick\" " + attributes + ">\n<Sample file=\"" + file +
               "\" lowVelo=\"1\" highVelo=\"100\" layerVolume=\"0.5\"/>\n</SampleSlot>\n";
    }
    // Returns the reader's result: 0 for a kit that was read and also for one the user cancelled,
    // 1 for a parse error. Drums.kit is rewritten on each call, so one test can read several
    // texts.
    int ReadKit(const std::string& text)
    {
        const std::filesystem::path p = dir / "Drums.kit";
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the reader opens it.
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        BPatchParser reader(engine.get());
        return reader.ReadPatch(pathOf(p), false, 128, -1, nullptr, true, false, false);
    }
    // Null when the read left no program, so a test can assert before it dereferences; Zone0 works
    // in the same way.
    const BGroup* Group0() const
    {
        const BProgram* p = engine->GetProgram(128);
        return p != nullptr ? p->GetGroup(0) : nullptr;
    }
    const BZone* Zone0() const
    {
        const BProgram* p = engine->GetProgram(128);
        return p != nullptr ? p->GetZone(0) : nullptr;
    }
};

TEST_F(KitTest, AKitBecomesAnInstrumentWithItsSamplesBesideIt)
{
    // The first slot names no keys and gets 60 for low, high and root key; the second shows that
    // given keys replace all three.
    ASSERT_EQ(ReadKit(Kit(Slot("") + Slot("lowKey=\"36\" highKey=\"38\" rootKey=\"37\""))), 0);
    const BProgram* program = engine->GetProgram(128);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->name, "Drums");
    EXPECT_FLOAT_EQ(program->volume, 0.7f);
    ASSERT_EQ(program->GetNumGroups(), 2);
    EXPECT_EQ(program->GetGroup(0)->GetName(), "Kick");
    ASSERT_EQ(program->GetNumZones(), 2);
    const BZone& plain = *program->GetZone(0);
    ASSERT_NE(plain.GetSample(), nullptr) << "kick.wav is found in \"Drums Samples\"";
    EXPECT_EQ(plain.lowKey, 60);
    EXPECT_EQ(plain.highKey, 60);
    EXPECT_EQ(plain.rootKey, 60);
    EXPECT_EQ(plain.lowVelocity, 1);
    EXPECT_EQ(plain.highVelocity, 100);
    EXPECT_FLOAT_EQ(plain.zoneVolume, 0.5f);
    const BZone& mapped = *program->GetZone(1);
    EXPECT_EQ(mapped.lowKey, 36);
    EXPECT_EQ(mapped.highKey, 38);
    EXPECT_EQ(mapped.rootKey, 37);
    EXPECT_TRUE(shown.empty());
    // The instrument in program 0 keeps its three keys, so reading a kit replaces nothing there.
    EXPECT_EQ(keysOf(0), (std::vector<int>{60, 62, 64}));
}

// One row of the table below. The name becomes the end of the test's name, so googletest needs it
// to be unique and free of spaces and punctuation.
struct SlotCase {
    const char* name;
    std::string attributes;
    std::function<void(const BGroup&, const BZone&)> check;
};

class KitSlotTest : public KitTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(KitSlotTest, SlotAttributesSetTheGroupAndItsZones)
{
    ASSERT_EQ(ReadKit(Kit(Slot(GetParam().attributes))), 0);
    // Both pointers are asserted here because check takes references. An ASSERT inside a check
    // leaves just that lambda.
    ASSERT_NE(Group0(), nullptr);
    ASSERT_NE(Zone0(), nullptr);
    GetParam().check(*Group0(), *Zone0());
}

// Pan runs the other way in a zone: zonePan is 1 - pan, so 0.25 gives 0.75. Of two pan attributes
// the later one holds. MIDI channels count from 0 in the kit and from 1 in the group, so 15 gives
// 16, while 16 gives 0, the value for all channels.
const SlotCase kSlotCases[] = {
    {"PanZeroIsZonePanOne", "pan=\"0\"", [](const BGroup&, const BZone& z) { EXPECT_FLOAT_EQ(z.zonePan, 1.0f); }},
    {"PanOneIsZonePanZero", "pan=\"1\"", [](const BGroup&, const BZone& z) { EXPECT_FLOAT_EQ(z.zonePan, 0.0f); }},
    {"LaterAttributesWin", "pan=\"1\" pan=\"0.25\"", [](const BGroup&, const BZone& z) { EXPECT_FLOAT_EQ(z.zonePan, 0.75f); }},
    {"MidiChannel15Is16", "midiChannel=\"15\"", [](const BGroup& g, const BZone&) { EXPECT_EQ(g.midiChannel, 16); }},
    {"MidiChannel16IsAll", "midiChannel=\"16\"", [](const BGroup& g, const BZone&) { EXPECT_EQ(g.midiChannel, 0); }},
    {"PitchBreak8IsOne", "status=\"256\" pbreak=\"8\"",
     [](const BGroup& g, const BZone&) {
         ASSERT_NE(g.intMods[1], nullptr);
         // A pbreak of 8 gives a break level of 1. The 0.01 of the next case stops at the lower
         // limit, -1.
         EXPECT_FLOAT_EQ(g.intMods[1]->env.envDBD.breakLevel, 1.0f);
         EXPECT_EQ(g.intMods[1]->targetList.targets[0].targetId, 6);
     }},
    {"PitchBreakIsLimited", "status=\"256\" pbreak=\"0.01\"",
     [](const BGroup& g, const BZone&) {
         ASSERT_NE(g.intMods[1], nullptr);
         EXPECT_FLOAT_EQ(g.intMods[1]->env.envDBD.breakLevel, -1.0f);
     }},
    {"VolumeEnvelopeWithoutSustainIsOneShot", "status=\"32\" vdecay=\"10\" vsustain=\"127\"",
     [](const BGroup& g, const BZone&) {
         ASSERT_NE(g.intMods[0], nullptr);
         // Status 32 turns on the envelope without its sustain, so the vsustain of 127 has no
         // effect: the level falls to 0 and the release takes the decay's time.
         EXPECT_FLOAT_EQ(g.intMods[0]->env.envAHDSR.sustain, 0.0f);
         EXPECT_FLOAT_EQ(g.intMods[0]->env.envAHDSR.release, g.intMods[0]->env.envAHDSR.decay);
         // Guards the equality above, which two times of zero would also meet.
         EXPECT_GT(g.intMods[0]->env.envAHDSR.decay, 0.0f);
     }},
    {"ShortLoopGivesAOneShotMarker", "status=\"1024\" fxstart=\"10\" fxlength=\"3\" fxcount=\"2\"",
     [](const BGroup&, const BZone& z) {
         // A length of 3 is too short for a loop here. Loop 1 stays off, and loop 0 gets mode 1
         // with length 1 as the marker.
         EXPECT_EQ(z.loops.loops[1].GetLoopMode(), 0);
         EXPECT_EQ(z.loops.loops[0].GetLoopMode(), 1);
         EXPECT_EQ(z.loops.loops[0].loopLength, 1);
         // The mask has one bit for each loop, and & 3 keeps loops 0 and 1. The value 1 means loop
         // 0 alone; the next case expects 2, loop 1 alone.
         EXPECT_EQ(z.LoopsOn() & 3u, 1u) << "the zone's mask of loops that are on";
     }},
    {"Count127LoopsForever", "status=\"1088\" fxstart=\"10\" fxlength=\"100\" fxcount=\"127\"",
     [](const BGroup&, const BZone& z) {
         // 1088 is 1024 + 64, so bit 10, without which the loop is cleared, is set here as well.
         EXPECT_EQ(z.loops.loops[1].GetLoopMode(), 3);
         EXPECT_EQ(z.loops.loops[1].loopStart, 10);
         EXPECT_EQ(z.LoopsOn() & 3u, 2u) << "the zone's mask of loops that are on";
         EXPECT_EQ(z.loops.loops[1].loopLength, 100);
         // The kit's count of 127 means without end and is stored as 0, not as 127 repeats.
         EXPECT_EQ(z.loops.loops[1].loopCount, 0);
     }},
    {"LoopWithoutStatusBit10IsCleared", "fxstart=\"10\" fxlength=\"100\" fxcount=\"5\"",
     [](const BGroup&, const BZone& z) { EXPECT_EQ(z.loops.loops[1].GetLoopMode(), 0); }},
    {"SaturationRowMakesAShaperOfAmountZero", "modSrc0=\"1\" modDest0=\"13\"",
     [](const BGroup& g, const BZone&) {
         ASSERT_NE(g.effects[0], nullptr);
         EXPECT_EQ(g.effects[0]->effectType, BParFX::typeSaturation);
         // The row creates the effect but brings no amount, so the shape stays 0 until a
         // waveshaper attribute sets it.
         EXPECT_FLOAT_EQ(g.effects[0]->shaper.shape, 0.0f);
     }},
    {"WaveshaperAfterTheRowSetsTheAmount", "modSrc0=\"1\" modDest0=\"13\" waveshaper=\"8\"",
     [](const BGroup& g, const BZone&) {
         // The row has to come before waveshaper, since it creates the effect whose shape that
         // value sets: 8 gives 1. By itself, as in the next case, waveshaper creates nothing.
         ASSERT_NE(g.effects[0], nullptr);
         EXPECT_FLOAT_EQ(g.effects[0]->shaper.shape, 1.0f);
     }},
    {"WaveshaperAloneMakesNoEffect", "waveshaper=\"8\"",
     [](const BGroup& g, const BZone&) { EXPECT_EQ(g.effects[0], nullptr); }},
    {"VelocityRowToVolume", "modSrc2=\"1\" modDest2=\"1\" modAmt2=\"50\"",
     [](const BGroup& g, const BZone&) {
         // The row keeps its number, so modSrc2 fills extMods[2] and leaves no shift to the front.
         // The amount is a percentage: 50 becomes an intensity of 0.5.
         ASSERT_NE(g.extMods[2], nullptr);
         EXPECT_EQ(g.extMods[2]->source, BExternalModSource::velocity);
         EXPECT_EQ(g.extMods[2]->targetList.targets[0].targetId, 2);
         EXPECT_FLOAT_EQ(g.extMods[2]->targetList.targets[0].intensity, 0.5f);
     }},
    {"RowsWithoutSourceOrWithDestination16AreDropped", "modSrc0=\"0\" modDest0=\"1\" modSrc1=\"1\" modDest1=\"16\"",
     [](const BGroup& g, const BZone&) {
         EXPECT_EQ(g.extMods[0], nullptr);
         EXPECT_EQ(g.extMods[1], nullptr);
     }},
    {"EnvelopeRowWithoutItsEnvelopeIsDropped", "modSrc0=\"1\" modDest0=\"3\"",
     [](const BGroup& g, const BZone&) { EXPECT_EQ(g.extMods[0], nullptr); }},
    {"EnvelopeRowWithItsEnvelopeStays", "status=\"32\" modSrc0=\"1\" modDest0=\"3\"",
     [](const BGroup& g, const BZone&) {
         // Status 32 creates the volume envelope in intMods[0], on which this row acts, and objIdx
         // 0 is that index. Without the status bit the same row is dropped, as the case before
         // shows.
         ASSERT_NE(g.extMods[0], nullptr);
         EXPECT_EQ(g.extMods[0]->targetList.targets[0].targetId, 174);
         EXPECT_EQ(g.extMods[0]->targetList.targets[0].objIdx, 0);
     }},
};

INSTANTIATE_TEST_SUITE_P(Slots, KitSlotTest, ::testing::ValuesIn(kSlotCases),
                         [](const ::testing::TestParamInfo<SlotCase>& info) { return info.param.name; });

TEST_F(KitTest, AnOldKitVersionAsksAndCancelMakesNothing)
{
    answer = Message::eButtonCancel;
    // Cancelling is not an error: the result is 0 as for a kit that was read, and just the empty
    // program 128 tells the two apart.
    EXPECT_EQ(ReadKit(Kit(Slot(""), "3.02")), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], kUnsupported);
    EXPECT_EQ(engine->GetProgram(128), nullptr);

    shown.clear();
    answer = Message::eButtonOK;
    EXPECT_EQ(ReadKit(Kit(Slot(""), "3.02")), 0);
    EXPECT_NE(engine->GetProgram(128), nullptr);
}

TEST_F(KitTest, MissingSamplesAndEmptyKits)
{
    // A layer whose sample is missing keeps its zone, marked.
    EXPECT_EQ(ReadKit(Kit(Slot("", "snare.wav"))), 0);
    ASSERT_NE(Zone0(), nullptr);
    EXPECT_EQ(Zone0()->GetSample(), nullptr);
    EXPECT_TRUE(Zone0()->ignored);

    // A kit whose slots cannot be read is a parse error; one without slots is refused by the
    // grammar as well, so the smallest kit holds a slot.
    shown.clear();
    EXPECT_EQ(ReadKit("<?xml version=\"1.0\"?>\n<KettlorPatch name=\"Drums\" version=\"3.03\">\n</KettlorPatch>\n"), 1);
    // The kit read before was still in program 128 when this read began, so a failed read leaves
    // the program empty and does not bring the earlier kit back.
    EXPECT_EQ(engine->GetProgram(128), nullptr) << "what the read created is removed";
}

TEST_F(KitTest, TheSampleCheckFindsTheKitsSamples)
{
    const std::filesystem::path p = dir / "Drums.kit";
    std::ofstream(p, std::ios::binary | std::ios::trunc) << Kit(Slot("") + Slot("", "gone.wav"));
    BPatchParser reader(engine.get());
    BMissingSamples missing;
    // Goes through the kit just for its samples: kick.wav is found, gone.wav is counted as
    // missing, and no program is left behind.
    EXPECT_EQ(reader.CheckForSamples(pathOf(p), missing, true, nullptr), 0);
    EXPECT_EQ(missing.size(), 1u);
    EXPECT_EQ(engine->GetProgram(128), nullptr);
}

} // namespace
