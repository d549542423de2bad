/*
 * Pins down the script text that BGroup::GenSysModScript writes for one modulator and one of its
 * targets, first as exact strings and at the end by compiling and running it. A test fills
 * modulator slots of a pooled group through the fixture's helpers, appends target entries to them
 * and asks for the text by modulator index, target index and a bipolar flag. The text has an "on
 * init" callback for the map table, an "on note" callback for the smoothing state and an "on
 * modulate" callback that computes $out from $in, $signal and $intensity. Internal modulators are
 * numbered from 0 and external ones from BGroup::kNumIntMods.
 */
#include "Engine/Model/BGroup.h"

#include "Core/BOptions.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Modulation/BModParser.h"
#include "gp/Message.h"

#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Modulation/BModTarget.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Support/BPoolNew.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../MultiTestPool.h"

namespace {

using T = BModTargetBase;

class ModScriptTest : public ::testing::Test {
public:
    // Runs once before the first SetUp of the suite, because SetUp already takes its group from
    // the pool with BPoolNew.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    void SetUp() override
    {
        group = BPoolNew<BGroup>();
        ASSERT_NE(group, nullptr);
    }
    void TearDown() override { BPoolDelete(group); }

    // Takes the modulator already in the slot if there is one, so its target list and other
    // settings survive a second call. Kind and envelope type are overwritten either way; an LFO
    // just gets an envelope type it was not asked for.
    BParInternalMod& intMod(int slot, int kind, int envType = BParInternalMod::envAHDSR)
    {
        BParInternalMod* mod = group->intMods.Get(slot) != nullptr ? group->intMods.Get(slot) : group->intMods.Create(slot);
        mod->kind = kind;
        mod->envType = envType;
        return *mod;
    }
    // Counterpart of intMod for external sources. The slot counts from 0 here, while
    // GenSysModScript wants the same modulator as BGroup::kNumIntMods + slot.
    BParExternalMod& extMod(int slot, int source)
    {
        BParExternalMod* mod = group->extMods.Get(slot) != nullptr ? group->extMods.Get(slot) : group->extMods.Create(slot);
        mod->kind = BParExternalMod::kindExternal;
        mod->source = source;
        return *mod;
    }
    // Appends an entry, so the order of calls decides the target index to pass to GenSysModScript.
    // A positive smoothing asks for the exponential form, a negative one for the linear ramp and 0
    // for none. Just these three fields are written: a map left in a reused entry stays there
    // until ClearTransformation. The caller must leave room in the list.
    static BModTarget& target(BParModBase& mod, int id, int smoothing = 0, std::uint8_t flags = 0)
    {
        BModTarget& entry = mod.targetList.targets[mod.targetList.count++];
        entry.targetId = id;
        entry.delay = static_cast<std::int16_t>(smoothing);
        entry.flags = flags;
        return entry;
    }
    // The "modulate" callback's body.
    static std::string modulateBody(const std::string& text)
    {
        const auto from = text.find("on modulate\n");
        EXPECT_NE(from, std::string::npos);
        // 12 is the length of "on modulate\n": 11 characters and the newline. The search for the
        // end runs from the back, so that the "end on" of the init and note callbacks before it is
        // not taken.
        const auto body = from + 12;
        return text.substr(body, text.rfind("end on\n\n") - body);
    }

    BGroup* group = nullptr;
};

// The opening text of a target without a map: the init callback is still written, but with nothing
// in it.
constexpr const char* kNoMap = "on init\nend on\n\n";
// The note callback of a target without smoothing. With smoothing, its place is taken by one that
// sets $b to a start mark.
constexpr const char* kNoTail = "on note\n  has_tail(0)\nend on\n\n";

// The one case compared as a whole text, which fixes the order of the three callbacks and the
// blank line after each.
TEST_F(ModScriptTest, PanFromAnLfoAddsTheSignedSignal)
{
    target(intMod(0, BParInternalMod::kindLFO), T::targetPan);
    std::string expected = kNoMap;
    expected += kNoTail;
    expected += "on modulate\n    $out := $in + fcinv_neg($signal) * $intensity\nend on\n\n";
    EXPECT_EQ(group->GenSysModScript(0, 0, true), expected);
}

TEST_F(ModScriptTest, TheModulateLineFollowsTheTargetClassAndTheSource)
{
    // With x for the transformed signal, the volume form is $in * (1 - (1 - x) * $intensity): x =
    // 0.5 at intensity 0.5 gives a factor of 0.75, and intensity 0 leaves $in as it is. The
    // compatible form multiplies by x * $intensity instead, so intensity 0 silences it. The other
    // intensity form moves towards 1: $in = 0.5 with x = 1 at intensity 0.5 gives 1 - 0.5 * 0.5 =
    // 0.75.
    struct Row {
        const char* name;
        int target;
        bool bipolar;
        int envType;   // internal envelope type, or -1 for an LFO, -2 for an external velocity source
        bool compat;   // the envelope's volume or the source's time compatibility flag
        std::uint8_t flags;
        const char* line;
    } rows[] = {
        {"volume from an envelope", T::targetVolume, false, BParInternalMod::envAHDSR, false, 0,
         "    $out := ($in * (1.0 - (1.0 - ...\n         fcinv_flip($signal)) * $intensity))\n"},
        {"volume from an envelope, compatible", T::targetVolume, false, BParInternalMod::envAHDSR, true, 0,
         "    $out := ($in * (fcinv_flip($signal)) * $intensity)\n"},
        {"volume from an LFO", T::targetVolume, true, -1, false, 0,
         "    $out := ($in * (1.0 - (1.0 - ...\n         frange_uni(fcinv_neg($signal))) * $intensity))\n"},
        {"volume from a per-note source", T::targetVolume, false, -2, false, 0,
         "    $out := ($in * fcubic(1.0 - (1.0 - ...\n         fcinv_flip($signal)) * $intensity))\n"},
        {"attack from velocity on the envelope time scale", T::targetAhdsr_attack, false, -2, true, 0,
         "    $out := fconv_n2u_env_a(fconv_u2n_env_a($in) * fcubic(1.0 - (1.0 - ...\n"
         "         fcinv_flip($signal)) * $intensity))\n"},
        {"release from velocity on the envelope time scale", T::targetAhdsr_release, false, -2, true, 0,
         "    $out := fconv_n2u_env_d(fconv_u2n_env_d($in) * fcubic(1.0 - (1.0 - ...\n"
         "         fcinv_flip($signal)) * $intensity))\n"},
        {"intensity, multiplied", T::targetIntensity, true, -1, false, 0,
         "    $out := ($in * (1.0 - (1.0 - ...\n         frange_uni(fcinv_neg($signal))) * $intensity))\n"},
        {"intensity, the other form", T::targetIntensity, true, -1, false, BModTarget::kFlagIntensityVariant,
         "    $out := 1.0 - (1.0 - $in) * ...\n            (1.0 -  frange_uni(fcinv_neg($signal)) * $intensity)\n"},
        {"eqGain1 from a DBD envelope", T::targetEqGain1, true, BParInternalMod::envDBD, false, 0,
         "    $out := $in + fcinv_neg($signal * 0.666666666666667 * 3.0) * $intensity\n"},
        {"pitch from a DBD envelope", T::targetPitch, true, BParInternalMod::envDBD, false, 0,
         "    $out := $in + fcinv_neg($signal * 9.0) * $intensity\n"},
        {"eq frequency, halved", T::targetEqFreq2, true, -1, false, 0,
         "    $out := $in + fcinv_neg($signal * 0.5) * $intensity\n"},
        {"DBD break, multiplied", T::targetDbd_break, true, -1, false, 0,
         "    $out := $in * fcinv_neg($signal) * $intensity\n"},
        {"a step value, multiplied", T::targetArp32step_v3, true, -1, false, 0,
         "    $out := $in * fcinv_neg($signal) * $intensity\n"},
        {"a multi-stage time", T::targetQz7_time2, false, -1, false, 0,
         "    $out := fcubic(1.0 - (1.0 - ...\n         fcinv_flip($signal)) * $intensity)\n"},
        {"cutoff, signed", T::targetFilterCutoff, true, -1, false, 0,
         "    $out := $in + fcinv_neg($signal) * $intensity\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both slots are emptied for every row. Otherwise the helpers would find the old modulator
        // and append behind the previous row's target, while index 0 would still give that older
        // one.
        group->intMods.Clear(0);
        group->extMods.Clear(0);
        int mod = 0;
        BModTarget* entry = nullptr;
        if (row.envType == -2) {
            BParExternalMod& ext = extMod(0, BExternalModSource::velocity);
            // The row's one compatibility flag lands in a different field for each sort of source:
            // the envelope time scale here, the envelope volume in the internal branch below.
            ext.simulateT2EnvTimeModulation = row.compat;
            entry = &target(ext, row.target, 0, row.flags);
            mod = BGroup::kNumIntMods;
        } else {
            BParInternalMod& in = row.envType == -1 ? intMod(0, BParInternalMod::kindLFO)
                                                    : intMod(0, BParInternalMod::kindEnvelope, row.envType);
            in.simulateT2DFDVolModulation = row.compat;
            entry = &target(in, row.target, 0, row.flags);
        }
        (void)entry;
        // The init and note callbacks are left out of the comparison, since no row sets a map or
        // smoothing.
        EXPECT_EQ(modulateBody(group->GenSysModScript(mod, 0, row.bipolar)), row.line);
    }
}

TEST_F(ModScriptTest, AMapIsBakedIntoA129EntryTable)
{
    // The entry stays a reference into the modulator, so the edits to its table and flags further
    // down change what the next GenSysModScript call writes.
    BModTarget& entry = target(intMod(0, BParInternalMod::kindLFO), T::targetFilterCutoff);
    // The fresh table is a ramp of i / 128, which is why entry 1 is expected as 0.0078125 below.
    ASSERT_TRUE(entry.InitializeTable());
    entry.table->steps[5] = 1.0e20f;                                   // no "+" in the exponent
    entry.table->steps[6] = std::numeric_limits<float>::quiet_NaN();   // no "nan"
    entry.table->steps[7] = -std::numeric_limits<float>::infinity();   // no "inf"
    entry.table->steps[127] = 0.25f;
    const std::string text = group->GenSysModScript(0, 0, true);
    std::vector<std::string> lines;
    // Splits at newlines and keeps the empty lines, so line numbers match the text. Entry i of the
    // table then stands on line i + 2, after "on init" and "make_table".
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    ASSERT_GE(lines.size(), 132u);
    EXPECT_EQ(lines[0], "on init");
    EXPECT_EQ(lines[1], "  make_table($c)");
    EXPECT_EQ(lines[2], "  $c[0] := 0");
    EXPECT_EQ(lines[3], "  $c[1] := 0.0078125");
    // Nine significant digits are written, enough to tell any two floats apart; 1.0e20f is not
    // exactly 1e20, hence the trailing 2.
    EXPECT_EQ(lines[7], "  $c[5] := 1.00000002e20");
    EXPECT_EQ(lines[8], "  $c[6] := 0.0");
    // Minus infinity becomes the lowest finite float, and the NaN of the line before becomes 0.
    EXPECT_EQ(lines[9], "  $c[7] := -3.40282347e38");
    EXPECT_EQ(lines[129], "  $c[127] := 0.25");
    // The table has one entry more than the 128 steps; the last one repeats step 127.
    EXPECT_EQ(lines[130], "  $c[128] := 0.25");
    EXPECT_EQ(lines[131], "end on");
    // With the bipolar flag set, the signal is taken to the unipolar range for the lookup and the
    // result back to the signed range before it is added.
    EXPECT_EQ(modulateBody(text), "    $out := $in + fcinv_neg(frange_bi(ftable($c, frange_uni($signal)))) * $intensity\n");

    // An inactive map is no map; a curve is sampled at i / 127.
    entry.table->tableActive = false;
    // The table is still allocated here and just its flag is off. Searching backwards from
    // position 0 can match at the very start alone, so this tests that the text begins with the
    // empty init callback.
    EXPECT_EQ(group->GenSysModScript(0, 0, true).rfind(kNoMap, 0), 0u);
    entry.tableMode = false;
    ASSERT_TRUE(entry.EnsureDefaultCurve());
    // The flag is now false, so the line expected below indexes the curve with $signal directly
    // and has no range conversion on either side.
    const std::string curved = group->GenSysModScript(0, 0, false);
    EXPECT_NE(curved.find("  $c[127] := 1\n  $c[128] := 1\n"), std::string::npos);
    // 1 / 127, where the table above held 1 / 128 in the same place. The curve thus reaches 1 at
    // entry 127, and entry 128 repeats it.
    EXPECT_NE(curved.find("  $c[1] := 0.00787401572\n"), std::string::npos);
    EXPECT_EQ(modulateBody(curved), "    $out := $in + fcinv_neg(ftable($c, $signal)) * $intensity\n");
}

TEST_F(ModScriptTest, KeyPositionAndUnipolarTargetsIndexTheTableTheirOwnWay)
{
    // The index for key position is (signal * 12 + 60) / 127: a signal of 0 reads at 60 / 127,
    // about 0.472, and a signal of 1 at 72 / 127, about 0.567.
    BParExternalMod& key = extMod(0, BExternalModSource::keyPosition);
    ASSERT_TRUE(target(key, T::targetPan).InitializeTable());
    EXPECT_EQ(modulateBody(group->GenSysModScript(BGroup::kNumIntMods, 0, true)),
              "    $out := $in + fcinv_neg(frange_bi(ftable($c, (($signal * 12.0) + 60.0) / 127.0))) * $intensity\n");
    // Volume wants a unipolar value, so the looked-up result is not spread to the signed range,
    // although the LFO is bipolar and its index still goes through frange_uni.
    BModTarget& volume = target(intMod(1, BParInternalMod::kindLFO), T::targetVolume);
    ASSERT_TRUE(volume.InitializeTable());
    EXPECT_EQ(modulateBody(group->GenSysModScript(1, 0, true)),
              "    $out := ($in * (1.0 - (1.0 - ...\n         fcinv_flip(ftable($c, frange_uni($signal)))) * $intensity))\n");
}

TEST_F(ModScriptTest, SmoothingIsAOnePoleOrALinearRamp)
{
    // Three targets on one LFO, told apart by target index: 0 is the exponential form, 1 the ramp
    // and 2 the shortest ramp.
    BParInternalMod& lfo = intMod(0, BParInternalMod::kindLFO);
    target(lfo, T::targetPan, 100);
    target(lfo, T::targetPan, -100);
    target(lfo, T::targetPan, -1); // a ramp of no steps becomes one step
    const std::string exponential = group->GenSysModScript(0, 0, true);
    EXPECT_NE(exponential.find("on note\n  $b := -1.0e6\nend on\n\n"), std::string::npos);
    // $b is the smoothed value. The note callback sets it to -1.0e6, and anything below -1.0e5
    // counts as "no value yet", so the first run takes the signal at once. Later runs close a
    // fixed share of the gap: from 0 towards 1 the next value is 0.0328640454. A gap under 1.0e-5
    // ends the tail.
    EXPECT_EQ(modulateBody(exponential),
              "  if($b < -1.0e5)\n    $b := fcinv_neg($signal)\n  else\n    $a := (fcinv_neg($signal)) - $b\n"
              "    if(fabs($a) < 1.0e-5)\n      has_tail(0)\n    else\n      $b := $b + $a * 0.0328640454\n"
              "      has_tail(1)\n    end if\n\n  end if\n\n    $out := $in + $b * $intensity\n");
    const std::string ramp = group->GenSysModScript(0, 1, true);
    EXPECT_NE(ramp.find("on note\n  $b := -1.0e6\nend on\n\n"), std::string::npos);
    // $a counts the steps left and $d is the change per step: a gap of 1 gives $a = 34 and $d = 1
    // / 34, about 0.0294. The slope is set again when fewer than one step is left, so a signal
    // that moves during a ramp is followed from the next ramp on.
    EXPECT_EQ(modulateBody(ramp),
              "  if($b < -1.0e5)\n    $b := fcinv_neg($signal)\n    $a := 0.0\n    $d := 0.0\n  end if\n\n"
              "  if(fabs((fcinv_neg($signal)) - $b) >= 1.0e-5)\n    if($a < 1.0)\n      $a := 34.0\n"
              "      $d := ((fcinv_neg($signal)) - $b) / $a\n    end if\n    $a := $a - 1.0\n    has_tail(1)\n"
              "  else\n    $d := 0.0\n    $a := 0.0\n    has_tail(0)\n  end if\n\n  $b := $b + $d\n\n"
              "    $out := $in + $b * $intensity\n");
    // One step means $d is the whole gap, so the goal is reached at once; with 0 steps the text
    // would divide by zero.
    EXPECT_NE(group->GenSysModScript(0, 2, true).find("      $a := 1.0\n"), std::string::npos);
}

TEST_F(ModScriptTest, AModulatorOrTargetThatIsNotThereGivesNoText)
{
    target(intMod(0, BParInternalMod::kindLFO), T::targetPan);
    // Just modulator 0 with target 0 exists. The pairs ask for a target past the end, a negative
    // target, an internal slot that was not created, and modulator indices without a modulator
    // behind them, one of them negative.
    for (const auto& [mod, index] : std::vector<std::pair<int, int>>{{0, 1}, {0, -1}, {1, 0}, {16, 0}, {48, 0}, {-1, 0}})
        EXPECT_EQ(group->GenSysModScript(mod, index, true), "") << mod << "/" << index;
}

// Every text the generator writes compiles without a message and runs to a finite value, over
// every target id, source, map and smoothing, extreme table values included.
TEST_F(ModScriptTest, EveryGeneratedTextCompilesAndRuns)
{
    const int savedCPUs = BOptions::numCPUsUsed;
    // Set before the engine is built on the next line, and put back after the engine has been
    // destroyed.
    BOptions::numCPUsUsed = 1;
    auto engine = std::make_unique<BEngine>();
    std::vector<std::string> shown;
    // Collects the messages the parser would otherwise show, so that a test run needs nobody to
    // answer a dialog, and gives back the button it was passed as the answer.
    OV::GP::Message::s_showMessageFunctor = [&shown](OV::GP::CharSequence<char> text, OV::GP::Message::eType,
                                                     OV::GP::Message::eButton button, OV::GP::Message::eIcon,
                                                     const char*) {
        shown.emplace_back(text.data(), text.size());
        return button;
    };

    struct Source {
        const char* name;
        int mod;
        bool bipolar;
    };
    intMod(0, BParInternalMod::kindLFO);
    BParInternalMod& ahdsr = intMod(1, BParInternalMod::kindEnvelope, BParInternalMod::envAHDSR);
    // The compatibility flags are set on both envelopes and the velocity source, so that the
    // variant texts are compiled here too.
    ahdsr.simulateT2DFDVolModulation = true;
    BParInternalMod& dbd = intMod(2, BParInternalMod::kindEnvelope, BParInternalMod::envDBD);
    dbd.simulateT2DFDVolModulation = true;
    extMod(0, BExternalModSource::velocity).simulateT2EnvTimeModulation = true;
    extMod(1, BExternalModSource::keyPosition);
    const Source sources[] = {{"LFO", 0, true},
                              {"AHDSR", 1, false},
                              {"DBD", 2, true},
                              {"velocity", BGroup::kNumIntMods, false},
                              {"key position", BGroup::kNumIntMods + 1, true}};
    // No smoothing, both smoothing forms, the ramp rounded up to one step, and the two limits of
    // the 16-bit delay field.
    const int smoothings[] = {0, 100, -100, -1, 32767, -32768};
    enum Map { none, table, curve };

    // Each target id goes through 3 maps, 6 smoothings and 5 sources, so 90 texts.
    for (int id = 0; id < BModTargetBase::kNumTargets; ++id) {
        for (const Map map : {none, table, curve}) {
            for (const int smoothing : smoothings) {
                for (const Source& source : sources) {
                    // Turns the script's modulator index back into a slot. The cast gives both
                    // branches of the conditional the common base type.
                    BParModBase* mod = source.mod < BGroup::kNumIntMods
                                           ? static_cast<BParModBase*>(group->intMods.Get(source.mod))
                                           : group->extMods.Get(source.mod - BGroup::kNumIntMods);
                    // Resets the list so that the entry is slot 0 again, the target index asked
                    // for below.
                    mod->targetList.count = 0;
                    // The mask varies two flag bits along with the target id: id 5 gives 4 and id
                    // 7 gives 6.
                    BModTarget& entry = target(*mod, id, smoothing, static_cast<std::uint8_t>(id & 0x06));
                    // The slot is reused, so a map must be dropped before the new one is set up; a
                    // "none" round would otherwise still see it.
                    entry.ClearTransformation();
                    if (map == table) {
                        ASSERT_TRUE(entry.InitializeTable());
                        // Values whose plain printed form the script may not be able to read:
                        // large and small exponents, an infinity and a NaN.
                        entry.table->steps[3] = 1.0e30f;
                        entry.table->steps[4] = -std::numeric_limits<float>::infinity();
                        entry.table->steps[5] = std::numeric_limits<float>::quiet_NaN();
                        entry.table->steps[6] = 1.0e-30f;
                    } else if (map == curve) {
                        ASSERT_TRUE(entry.EnsureDefaultCurve());
                        entry.curve->points[0].c = 0.5f;
                    }
                    const std::string text = group->GenSysModScript(source.mod, 0, source.bipolar);
                    SCOPED_TRACE(testing::Message() << "target " << id << ", " << source.name << ", map " << map
                                                    << ", smoothing " << smoothing << "\n" << text);
                    // Emptied for each text, so that a message belongs to the text in the trace.
                    shown.clear();
                    BModParser program;
                    program.engine = engine.get();
                    ASSERT_EQ(program.ReadScript(text.c_str()), 0);
                    // Checked besides the return value, because a message may be shown even when
                    // the parser reports success.
                    ASSERT_TRUE(shown.empty()) << shown.front();
                    ASSERT_NE(program.modulateStatements, nullptr);
                    // The order matters: the init callback fills the map table and the note
                    // callback sets the smoothing mark, and the modulate callback reads both.
                    program.Reset();
                    program.Run(program.initStatements);
                    program.Run(program.noteStatements);
                    // The registers carry over between the three runs. With smoothing, the first
                    // takes the branch that sets $b directly, and 0.3 and 1.0 then go through the
                    // smoothing itself.
                    for (float signal : {0.0f, 0.3f, 1.0f}) {
                        program.registers[BModParser::kRegIn].value.f = 0.5f;
                        program.registers[BModParser::kRegSignal].value.f = signal;
                        program.registers[BModParser::kRegIntensity].value.f = 1.0f;
                        program.Run(program.modulateStatements);
                        ASSERT_TRUE(std::isfinite(program.registers[BModParser::kRegOut].value.f));
                    }
                    entry.ClearTransformation();
                }
            }
        }
    }
    OV::GP::Message::s_showMessageFunctor = nullptr;
    engine.reset();
    BOptions::numCPUsUsed = savedCPUs;
}

} // namespace
