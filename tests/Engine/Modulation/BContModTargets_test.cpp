// Modulators with targets: how RunForAllTargetsInt runs each slot's compiled program into the
// render thread's modulation buffers (first writer, later writers, carried-over values, intensity
// keys, constant blocks, display feedback), the slot queries, and the final classes. Programs are
// real scripts compiled through the engine's scanner; the unmodulated values come from an
// in-memory group.

#include "Engine/Modulation/BModWithTargets.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModBufferManager.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Modulation/BVisualModFeedback.h"
#include "Engine/Voice/BVoice.h"

#include "../AudioSide.h"
#include "../ModWithTargetsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using T = BModTargetBase;

constexpr int kValues = 8;
// Runs "modulate" once per value and then never asks for a tail.
using tessora::test::kAddSignal;

struct SlotSpec {
    int target = T::targetVolume;
    int objIdx = -1;
    float intensity = 1.0f;
    std::string script = kAddSignal;
    std::uint8_t flags = 0;
};

class ModTargetsTest : public tessora::test::ModWithTargetsTest {
public:
    void SetUp() override
    {
        ModWithTargetsTest::SetUp();
        feedback = std::make_unique<BVisualModFeedback>();
        for (int v = 0; v < kValues; ++v)
            values[v] = 0.1f * static_cast<float>(v + 1);
    }
    // A modulator as the builder leaves it (slots set, programs compiled, "init" run), then as a
    // voice's copy starts it ("note").
    template <class M>
    M* Make(const std::vector<SlotSpec>& slots, int modIndex = 0)
    {
        M* mod = NewTemplate<M>();
        mod->modIndex = modIndex;
        mod->InitializeModParser(engine.get());
        EXPECT_EQ(static_cast<int>(slots.size()), mod->GetNumTargets());
        for (int i = 0; i < mod->GetNumTargets(); ++i) {
            BModTargetWithParser& slot = *mod->GetTarget(i);
            slot.flags = slots[i].flags;
            SetSlot(slot, slots[i].target, slots[i].objIdx, slots[i].intensity, slots[i].script.c_str());
        }
        mod->PrepareTargetsForNote();
        return mod;
    }

    void Run(BContMod& mod, bool constant = false, const std::int16_t* counts = nullptr, int ownModIndex = 0,
             BVisualModFeedback* fb = nullptr)
    {
        mod.RunForAllTargetsInt(engine.get(), &voice, constant ? nullptr : values, stamp, manager.get(), kValues,
                                counts, ownModIndex, constant, fb);
    }
    std::unique_ptr<BVisualModFeedback> feedback;
    float values[kValues] = {};
};

// The first writer of a key starts from the target's unmodulated value and runs the program per
// value with the slot intensity and the source's values; sine and triangle instances agree.
TEST_F(ModTargetsTest, FirstWriterStartsFromTheUnmodulatedValue)
{
    struct Case {
        const char* name;
        int target;
        int key;
        float unmodulated;
    };
    for (const Case& c : {Case{"volume", T::targetVolume, 32, 1.0f}, Case{"pitch", T::targetPitch, 96, 0.0f}}) {
        SCOPED_TRACE(c.name);
        for (int which = 0; which < 2; ++which) {
            BContMod* mod = which == 0 ? static_cast<BContMod*>(Make<BLfoSineWithTargets<1>>({{c.target, 0, 0.5f}}))
                                       : Make<BLfoTriangleWithTargets<1>>({{c.target, 0, 0.5f}});
            NewVoiceBlock();
            Run(*mod);
            const auto* entry = Written(c.key);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->constant, 0);
            EXPECT_EQ(manager->numUsed, 1);
            for (int v = 0; v < kValues; ++v)
                EXPECT_FLOAT_EQ(entry->buffer[v], c.unmodulated + values[v] * 0.5f) << v;
            EXPECT_NE(mod->GetTarget(0)->program.flags & BModParser::kFlagHasRun, 0);
        }
    }
}

// Later writers of a key in the same voice block combine into the earlier one's values, in one
// buffer; the next voice block starts from the unmodulated value again.
TEST_F(ModTargetsTest, ModulatorsChainOnOneKeyWithinAVoiceBlock)
{
    auto* first = Make<BLfoSineWithTargets<1>>({{T::targetVolume, -1, 1.0f}});
    auto* second = Make<BLfoRectangleWithTargets<2>>(
        {{T::targetPan, -1, 1.0f}, {T::targetVolume, -1, 1.0f, "on modulate\n$out := $in * 2\nend on\n"}});
    Run(*first);
    Run(*second);
    EXPECT_EQ(manager->numUsed, 2); // volume and pan
    const auto* volume = Written(BModBufferManager::Key(T::targetVolume, 0));
    ASSERT_NE(volume, nullptr);
    for (int v = 0; v < kValues; ++v)
        EXPECT_FLOAT_EQ(volume->buffer[v], 2.0f * (1.0f + values[v])) << v;

    NewVoiceBlock();
    // A fresh voice copy (no carried value): the block starts from the unmodulated 1.0.
    second->PrepareTargetsForNote();
    Run(*second);
    for (int v = 0; v < kValues; ++v)
        EXPECT_FLOAT_EQ(Written(BModBufferManager::Key(T::targetVolume, 0))->buffer[v], 2.0f) << v;
}

// A fan-out-1 slot that ran before keeps what its $in last held, unless a voice start or a
// coefficient copy since asks for the unmodulated value again.
TEST_F(ModTargetsTest, FirstWriterCarriesOverTheLastArrivingValue)
{
    const char* passOn = "on note\nhas_tail(0)\nend on\non modulate\n$out := $in + 1\nend on\n";
    struct Case {
        const char* name;
        int invalidate; // 0 none, 1 coefficient copy, 2 voice start
        float expected;
    };
    for (const Case& c : {Case{"carried", 0, 1.0f + values[kValues - 1] + 1.0f}, Case{"coefficients copied", 1, 2.0f},
                          Case{"voice start", 2, 2.0f}}) {
        SCOPED_TRACE(c.name);
        auto* earlier = Make<BLfoSineWithTargets<1>>({{T::targetVolume, -1, 1.0f}});
        auto* later = Make<BLfoSawToothWithTargets<1>>({{T::targetVolume, -1, 1.0f, passOn}});
        NewVoiceBlock();
        Run(*earlier);
        Run(*later);
        if (c.invalidate == 1)
            later->CopyCoefficients(earlier);
        if (c.invalidate == 2)
            later->PrepareTargetsForNote();
        NewVoiceBlock();
        Run(*later); // the earlier modulator did not run this block
        const auto* entry = Written(BModBufferManager::Key(T::targetVolume, 0));
        ASSERT_NE(entry, nullptr);
        EXPECT_FLOAT_EQ(entry->buffer[0], c.expected);
        // $in is set once before the values: the program's own changes stay (none here).
        EXPECT_FLOAT_EQ(entry->buffer[kValues - 1], c.expected);
    }
}

// An intensity target writes one key per target slot of the modulator it names, each starting
// from that slot's intensity in the group's template, and reports each key to the display.
TEST_F(ModTargetsTest, IntensityTargetFansOutOverTheNamedModulatorsSlots)
{
    auto* named = group->modTemplates[3].Create<BLfoSineWithTargets<4>>();
    ASSERT_NE(named, nullptr);
    group->modTemplates[3].active = true;
    for (int i = 0; i < 4; ++i)
        named->GetTarget(i)->intensity = 0.1f * static_cast<float>(i + 1);

    const char* identity = "on note\nhas_tail(0)\nend on\non modulate\n$out := $in\nend on\n";
    struct Case {
        const char* name;
        std::int16_t count;
        std::vector<int> keys;
    };
    for (const Case& c : {Case{"four slots", 4, {3315, 3331, 3347, 3363}}, Case{"none", 0, {}}}) {
        SCOPED_TRACE(c.name);
        auto* mod = Make<BLfoSineWithTargets<1>>({{T::targetIntensity, 3, 1.0f, identity}}, 7);
        NewVoiceBlock();
        *feedback = BVisualModFeedback{};
        const std::int16_t counts[1] = {c.count};
        Run(*mod, false, counts, 7, feedback.get());
        EXPECT_EQ(manager->numUsed, static_cast<int>(c.keys.size()));
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            const auto* entry = Written(c.keys[i]);
            ASSERT_NE(entry, nullptr) << c.keys[i];
            EXPECT_FLOAT_EQ(entry->buffer[kValues - 1], 0.1f * static_cast<float>(i + 1));
            EXPECT_FLOAT_EQ(feedback->keys[c.keys[i]].value, entry->buffer[0]);
            EXPECT_EQ(feedback->keys[c.keys[i]].countdown, 7);
        }
        int shown = 0;
        for (const auto& key : feedback->keys)
            shown += key.countdown != 0 ? 1 : 0;
        EXPECT_EQ(shown, static_cast<int>(c.keys.size()));
    }
}

// Modulators 0..15 read the intensity key of their slot in the current block as $intensity;
// others, and stale keys, use the slot's own intensity.
TEST_F(ModTargetsTest, IntensityBufferOfTheCurrentBlockDrivesTheSlot)
{
    const char* intensityOut = "on note\nhas_tail(0)\nend on\non modulate\n$out := $intensity\nend on\n";
    struct Case {
        const char* name;
        int ownModIndex;
        bool stale;
        bool fromBuffer;
    };
    for (const Case& c : {Case{"own index 5", 5, false, true}, Case{"external modulator", 16, false, false},
                          Case{"written in another block", 5, true, false}}) {
        SCOPED_TRACE(c.name);
        auto* mod = Make<BLfoSineWithTargets<3>>({{T::targetPan, -1, 0.25f},
                                                  {T::targetPan, -1, 0.25f},
                                                  {T::targetVolume, -1, 0.25f, intensityOut}},
                                                 c.ownModIndex);
        NewVoiceBlock();
        // Key 3349: intensity of slot 2 of modulator 5; for modulator 16 the key the formula would
        // give (an intensity of modulator 0's slot 3).
        for (int key : {3349, (207 + 2) * 16 + c.ownModIndex}) {
            BModBufferManager::Entry* in = manager->Acquire(key, static_cast<std::int32_t>(stamp.renderSerial));
            ASSERT_NE(in, nullptr);
            for (int v = 0; v < kValues; ++v)
                in->buffer[v] = 0.5f + 0.01f * static_cast<float>(v);
        }
        if (c.stale)
            ++stamp.renderSerial;
        Run(*mod, false, nullptr, c.ownModIndex);
        const auto* out = Written(BModBufferManager::Key(T::targetVolume, 0));
        ASSERT_NE(out, nullptr);
        for (int v = 0; v < kValues; ++v)
            EXPECT_FLOAT_EQ(out->buffer[v], c.fromBuffer ? 0.5f + 0.01f * static_cast<float>(v) : 0.25f) << v;
    }
}

// When nothing varies the program runs once and the buffer is marked constant; a tail, a varying
// source or a later writer's varying block keep it value by value.
TEST_F(ModTargetsTest, ConstantBlocksRunOnceAndStayMarked)
{
    // $a counts the runs; $signal shows what the program saw.
    const char* noTail = "on note\nhas_tail(0)\nend on\non modulate\n$a := $a + 1\n$out := $a + $signal\nend on\n";
    const char* tail = "on modulate\n$a := $a + 1\n$out := $a + $signal\nend on\n";
    struct Case {
        const char* name;
        float intensity;
        bool wasConstant;
        const char* script;
        int earlierWriter; // 0 none, 1 constant, 2 varying
        bool single;
        bool constant;
    };
    const Case cases[] = {
        {"intensity below the threshold", 0.00005f, false, noTail, 0, true, true},
        {"negative intensity counts as off", -0.5f, false, noTail, 0, true, true},
        {"constant source", 0.5f, true, noTail, 0, true, true},
        {"varying source", 0.5f, false, noTail, 0, false, false},
        {"tail", 0.00005f, true, tail, 0, false, false},
        {"constant after a constant writer", 0.5f, true, noTail, 1, true, true},
        {"varying after a constant writer", 0.5f, false, noTail, 1, false, false},
        {"constant after a varying writer", 0.5f, true, noTail, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewVoiceBlock();
        if (c.earlierWriter != 0) {
            auto* earlier = Make<BLfoSineWithTargets<1>>({{T::targetVolume, -1, 1.0f, noTail}});
            Run(*earlier, c.earlierWriter == 1);
        }
        auto* mod = Make<BLfoSineWithTargets<1>>({{T::targetVolume, -1, c.intensity, c.script}});
        Run(*mod, c.wasConstant);
        const auto* entry = Written(32);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->constant != 0, c.constant);
        const BModParser& program = mod->GetTarget(0)->program;
        EXPECT_FLOAT_EQ(program.registers[BModParser::kRegA].value.f, c.single ? 1.0f : float(kValues));
        for (int v = 0; v < kValues; ++v) {
            const float signal = c.wasConstant || c.single ? 0.0f : values[v];
            const float expected = c.single ? 1.0f : static_cast<float>(v + 1) + signal;
            EXPECT_FLOAT_EQ(entry->buffer[v], expected) << v;
        }
    }
}

// A constant block whose program ran last on the very same registers may keep its $out; every
// change that reaches the program between blocks (its intensity, the value an earlier writer
// hands it, the invert flag, another callback run in between, its own state) still shows in the
// next constant block, value for value as a run gives it.
TEST_F(ModTargetsTest, ConstantBlocksFollowWhatChangesBetweenThem)
{
    const char* pure = "on note\nhas_tail(0)\nend on\non modulate\n$out := $in + fcinv_flip(0.25) * $intensity\nend on\n"
                       "on release\n$out := 7.0\nend on\n";
    const char* counting = "on note\nhas_tail(0)\nend on\non modulate\n$a := $a + 1\n$out := $in + $a\nend on\n";
    enum Change { kNone, kIntensity, kEarlierWriter, kInvert, kRelease };
    struct Case {
        const char* name;
        const char* script;
        Change change;
        float second; // the second block's output over the first block's $in
        float third;
    };
    const Case cases[] = {
        {"nothing changes", pure, kNone, 0.25f, 0.25f},
        {"intensity", pure, kIntensity, 0.125f, 0.125f},
        {"an earlier writer's value", pure, kEarlierWriter, 1.25f, 1.25f},
        {"the invert flag", pure, kInvert, 0.75f, 0.75f},
        {"the release callback ran", pure, kRelease, 0.25f, 0.25f},
        {"the program counts its runs", counting, kNone, 2.0f, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sustaining envelope hands its constant value (1 for one never given values).
        auto* earlier = Make<BEnvelopeAHDSRWithTargets<1>>({{T::targetVolume, -1, 0.0f, kAddSignal}});
        auto* mod = Make<BLfoSineWithTargets<1>>({{T::targetVolume, -1, 1.0f, c.script}});
        BModTargetWithParser& slot = *mod->GetTarget(0);
        float in = 0.0f;
        float got[3] = {};
        for (int block = 0; block < 3; ++block) {
            NewVoiceBlock();
            if (c.change == kEarlierWriter)
                Run(*earlier, true);
            Run(*mod, true);
            const auto* entry = Written(32);
            ASSERT_NE(entry, nullptr);
            ASSERT_NE(entry->constant, 0);
            for (int v = 1; v < kValues; ++v)
                EXPECT_EQ(entry->buffer[v], entry->buffer[0]);
            got[block] = entry->buffer[0];
            if (block == 0) {
                in = slot.program.registers[BModParser::kRegIn].value.f;
                EXPECT_FLOAT_EQ(got[0] - in, c.script == pure ? 0.25f : 1.0f);
                switch (c.change) {
                case kIntensity: slot.intensity = 0.5f; break;
                case kEarlierWriter: earlier->GetTarget(0)->intensity = 1.0f; break;
                case kInvert: slot.flags |= BModParser::kFlagInvert; break;
                case kRelease: mod->RefreshTargets(); break;
                case kNone: break;
                }
            }
        }
        EXPECT_FLOAT_EQ(got[1] - in, c.second);
        EXPECT_FLOAT_EQ(got[2] - in, c.third);
    }
}

// Only a "modulate" callback that reads nothing but $in, $signal, $intensity and the invert flag
// and writes nothing but $out may have its run skipped on unchanged registers.
TEST_F(ModTargetsTest, ModulateCallbackIsPureOnlyOnItsInputs)
{
    const struct {
        const char* modulate;
        bool pure;
    } cases[] = {
        {"$out := $in + $signal * $intensity", true},
        {"$out := $in * (1.0 - (1.0 - fcinv_flip($signal)) * $intensity)", true},
        {"if($signal > 0.5)\n$out := fcubic($in)\nelse\n$out := fabs($in) / 2.0\nend if", true},
        {"$out := $in + $a", false},
        {"$out := $out + $signal", false},
        {"$b := $signal\n$out := $b", false},
        {"$out := $in\nhas_tail(0)", false},
        {"if($a < 1.0)\n$out := $in\nend if", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modulate);
        BModTargetWithParser& slot = *NewTemplate<BLfoSineWithTargets<1>>()->GetTarget(0);
        slot.program.engine = engine.get();
        SetSlot(slot, T::targetVolume, -1, 1.0f, (std::string("on modulate\n") + c.modulate + "\nend on\n").c_str());
        ASSERT_NE(slot.program.modulateStatements, nullptr);
        EXPECT_EQ(slot.program.modulatePure, c.pure);
    }
}

// Without "modulate" a per-value block is 0; a single run keeps whatever $out holds.
TEST_F(ModTargetsTest, ProgramWithoutModulateStatements)
{
    const char* noModulate = "on init\n$out := 0.25\nend on\non note\nhas_tail(0)\nend on\n";
    for (const auto& [intensity, expected] : {std::pair{1.0f, 0.0f}, std::pair{0.0f, 0.25f}}) {
        NewVoiceBlock();
        auto* mod = Make<BLfoSineWithTargets<1>>({{T::targetVolume, -1, intensity, noModulate}});
        Run(*mod);
        for (int v = 0; v < kValues; ++v)
            EXPECT_FLOAT_EQ(Written(32)->buffer[v], expected) << intensity;
    }
}

// A program whose result is an infinity or NaN (a division by a signal at 0) stores the value the
// target came in with instead, per value and in a single run, for a first and a later writer;
// finite results of the same block pass unchanged.
TEST_F(ModTargetsTest, NonFiniteResultsLeaveTheTargetAsItCameIn)
{
    const char* infinite = "on note\nhas_tail(0)\nend on\non modulate\n$out := $in * 0.5 / ($signal - $signal)\nend on\n";
    const char* notANumber =
        "on note\nhas_tail(0)\nend on\non modulate\n$out := ($signal - $signal) / ($signal - $signal)\nend on\n";
    // Infinite only where the signal is 0.5 (value 3): the others divide by a non-zero number.
    const char* atOneValue = "on note\nhas_tail(0)\nend on\non modulate\n$out := $in / ($signal * 2 - 1)\nend on\n";
    struct Case {
        const char* name;
        const char* script;
        bool constant;
        bool earlierWriter; // adds the signal first: the target then comes in as 1 + signal
    };
    const Case cases[] = {
        {"infinity, per value", infinite, false, false},
        {"NaN, per value", notANumber, false, false},
        {"infinity, single run", infinite, true, false},
        {"NaN, single run", notANumber, true, false},
        {"infinity after an earlier writer", infinite, false, true},
        {"NaN after an earlier writer", notANumber, false, true},
        {"one value of the block", atOneValue, false, false},
    };
    for (int v = 0; v < kValues; ++v)
        values[v] = v == 3 ? 0.5f : 0.1f * static_cast<float>(v) + 0.05f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewVoiceBlock();
        if (c.earlierWriter)
            Run(*Make<BLfoSineWithTargets<1>>({{T::targetVolume, -1, 1.0f, kAddSignal}}));
        Run(*Make<BLfoSineWithTargets<1>>({{T::targetVolume, -1, 1.0f, c.script}}), c.constant);
        const auto* entry = Written(32);
        ASSERT_NE(entry, nullptr);
        for (int v = 0; v < kValues; ++v) {
            const float in = c.earlierWriter ? 1.0f + values[v] : 1.0f;
            float expected = in;
            if (c.script == atOneValue && v != 3)
                expected = in / (values[v] * 2.0f - 1.0f);
            ASSERT_TRUE(std::isfinite(entry->buffer[v])) << v;
            EXPECT_NEAR(entry->buffer[v], expected, 1e-4f * std::fabs(expected)) << v;
        }
    }
}

// Keys that would alias another target's, and an exhausted buffer set, leave the key unmodulated.
TEST_F(ModTargetsTest, UnsafeKeysAndExhaustedBuffersWriteNothing)
{
    auto* external = Make<BLfoSineWithTargets<1>>({{T::targetIntensity, 20, 1.0f}});
    const std::int16_t counts[1] = {2};
    Run(*external, false, counts);
    EXPECT_EQ(manager->numUsed, 0);
    EXPECT_EQ(Written((207 + 1) * 16 + 4), nullptr); // where 207 x 16 + 20 would land

    auto* effect = Make<BLfoSineWithTargets<1>>({{T::targetFilterCutoff, 16, 1.0f}});
    Run(*effect);
    EXPECT_EQ(manager->numUsed, 0);

    auto* volume = Make<BLfoSineWithTargets<1>>({{T::targetVolume, -1, 1.0f}});
    manager->numUsed = BModBufferManager::kNumValueBuffers;
    Run(*volume);
    EXPECT_EQ(Written(32), nullptr);
    EXPECT_EQ(manager->numUsed, BModBufferManager::kNumValueBuffers);
}

// Voice start loads each program and runs "note"; the key release runs "release".
TEST_F(ModTargetsTest, NoteAndReleaseCallbacksOfAVoiceCopy)
{
    auto* mod = Make<BLfoSineWithTargets<2>>(
        {{T::targetVolume, -1, 0.75f, "on note\n$a := $intensity + $signal\nend on\non release\n$b := $intensity\nend on\n",
          BModTargetWithParser::kFlagInvert},
         {T::targetPan, -1, 0.5f}});
    const BModParser& program = mod->GetTarget(0)->program;
    EXPECT_EQ(program.flags, BModParser::kFlagHasTail | BModTargetWithParser::kFlagInvert);
    EXPECT_FLOAT_EQ(program.registers[BModParser::kRegA].value.f, 0.75f);
    // Generated scripts clear the tail at the note.
    EXPECT_EQ(mod->GetTarget(1)->program.flags & BModParser::kFlagHasTail, 0);

    mod->GetTarget(0)->intensity = 0.25f;
    mod->RefreshTargets();
    EXPECT_FLOAT_EQ(program.registers[BModParser::kRegB].value.f, 0.25f);
}

// Which parameter lists keep the compiled programs, and which slots shape the volume.
TEST_F(ModTargetsTest, SlotQueries)
{
    BParModTargetList list;
    list.count = 3;
    const int ids[3] = {T::targetVolume, T::targetFilterCutoff, T::targetPitch};
    for (int i = 0; i < 3; ++i) {
        list.targets[i].targetId = ids[i];
        list.targets[i].objIdx = 2;
        list.targets[i].intensity = 0.5f;
    }
    auto* mod = BPoolNew<BLfoTriangleWithTargets<3>>();
    ASSERT_NE(mod, nullptr);
    made.push_back(mod);
    mod->SetModTargetList(list);
    EXPECT_FLOAT_EQ(mod->GetTarget(1)->intensity, 0.5f);

    struct Case {
        const char* name;
        void (*edit)(BParModTargetList&);
        bool matches;
    };
    const Case cases[] = {
        {"intensities only", [](BParModTargetList& l) { l.targets[0].intensity = 0.1f; }, true},
        {"volume object index", [](BParModTargetList& l) { l.targets[0].objIdx = 5; }, true},
        {"smoothing and other flag bits", [](BParModTargetList& l) {
             l.targets[2].delay = 9;
             l.targets[2].flags = 1;
         }, true},
        {"list count", [](BParModTargetList& l) { l.count = 1; }, true},
        {"effect object index", [](BParModTargetList& l) { l.targets[1].objIdx = 3; }, false},
        {"invert bit", [](BParModTargetList& l) { l.targets[2].flags = BModTargetWithParser::kFlagInvert; }, false},
        {"intensity option bit", [](BParModTargetList& l) { l.targets[1].flags = BModTargetWithParser::kFlagIntensityVariant; }, false},
        {"target id", [](BParModTargetList& l) { l.targets[2].targetId = T::targetPan; }, false},
    };
    for (const Case& c : cases) {
        BParModTargetList edited = list;
        c.edit(edited);
        EXPECT_EQ(mod->AllTargetsMatch(edited), c.matches) << c.name;
    }

    BParModTargetList changed = list;
    changed.targets[1].intensity = 0.9f;
    changed.targets[1].objIdx = 6;
    mod->SetModTargetList_intensity(changed);
    EXPECT_FLOAT_EQ(mod->GetTarget(1)->intensity, 0.9f);
    EXPECT_EQ(mod->GetTarget(1)->objIdx, 2);

    auto* wide = BPoolNew<BEnvelopeAHDSRWithTargets<16>>();
    ASSERT_NE(wide, nullptr);
    made.push_back(wide);
    for (int i = 0; i < 16; ++i)
        wide->GetTarget(i)->targetId = T::targetPan;
    EXPECT_FALSE(wide->AnyTargetIsVolume());
    wide->GetTarget(15)->targetId = T::targetVolume;
    EXPECT_TRUE(wide->AnyTargetIsVolume());
}

// The final classes: N slots, the source's own answers, the pulse-width members untouched.
TEST_F(ModTargetsTest, FinalClassesKeepTheirSourcesAnswers)
{
    // As the builder makes them: default-constructed in a zeroed block of the global pool.
    auto* rectangle = BPoolMem::globalPoolMem->New<BLfoRectangleWithTargets<3>>(1);
    auto* triangle = BPoolNew<BLfoTriangleWithTargets<16>>();
    auto* glide = BPoolNew<BGlideWithTargets<1>>();
    ASSERT_TRUE(rectangle && triangle && glide);
    made.insert(made.end(), {triangle, glide});
    EXPECT_EQ(rectangle->GetNumTargets(), 3);
    EXPECT_TRUE(rectangle->IsPulsewidthModulatable());
    EXPECT_TRUE(rectangle->IsFrequencyModulatable());
    EXPECT_EQ(rectangle->pwModInput, nullptr);
    EXPECT_EQ(rectangle->normalizedPulseWidth, 0.0f);
    EXPECT_EQ(triangle->GetNumTargets(), 16);
    EXPECT_FALSE(triangle->IsPulsewidthModulatable());
    EXPECT_TRUE(triangle->IsLFO());
    EXPECT_TRUE(glide->IsGlide());
    EXPECT_EQ(glide->GetNumTargets(), 1);
    BPoolMem::globalPoolMem->Delete(rectangle, 1);
    // Slots start with cleared flags and empty programs.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(triangle->GetTarget(i)->flags, 0);
        EXPECT_EQ(triangle->GetTarget(i)->program.modulateStatements, nullptr);
    }
}

// The renderer takes a modulator's kind queries for its class (it casts on them without a
// dynamic_cast): each query answers true exactly for the objects of the class it names, for
// every source the template builder makes, and a modulator is its own AsContMod.
TEST_F(ModTargetsTest, KindQueriesNameTheClassesTheRendererCastsTo)
{
    auto check = [](BContMod* mod, const char* name) {
        SCOPED_TRACE(name);
        ASSERT_NE(mod, nullptr);
        BSoundObj* object = mod;
        EXPECT_EQ(object->AsContMod(), mod);
        EXPECT_EQ(mod->IsFrequencyModulatable(), dynamic_cast<BContModWithFreq*>(mod) != nullptr);
        EXPECT_EQ(mod->IsLFO(), dynamic_cast<BLfoBase*>(mod) != nullptr);
        if (auto* lfo = dynamic_cast<BLfoBase*>(mod)) {
            EXPECT_EQ(lfo->IsPulsewidthModulatable(), dynamic_cast<BLfoBasePW*>(mod) != nullptr);
        }
        EXPECT_EQ(mod->IsArpeggiator(), dynamic_cast<BArp32Step*>(mod) != nullptr);
        EXPECT_EQ(mod->IsEnvelope(), dynamic_cast<BEnvelopeBase*>(mod) != nullptr);
        // The bits the renderer reads in their place.
        const std::uint16_t bits = mod->QueryKindBits();
        EXPECT_NE(bits & BContMod::kKindKnown, 0);
        EXPECT_EQ((bits & BContMod::kKindFrequency) != 0, mod->IsFrequencyModulatable());
        EXPECT_EQ((bits & BContMod::kKindLFO) != 0, mod->IsLFO());
        EXPECT_EQ((bits & BContMod::kKindPulseWidth) != 0, dynamic_cast<BLfoBasePW*>(mod) != nullptr);
        EXPECT_EQ((bits & BContMod::kKindArpeggiator) != 0, mod->IsArpeggiator());
        EXPECT_EQ((bits & BContMod::kKindEnvelope) != 0, mod->IsEnvelope());
        EXPECT_EQ((bits & BContMod::kKindFollower) != 0, mod->IsEnvFollower());
        EXPECT_EQ((bits & BContMod::kKindZoneEnvelope) != 0, mod->IsZoneLevelEnv());
        EXPECT_EQ((bits & BContMod::kKindAHDSR) != 0, dynamic_cast<BEnvelopeAHDSR*>(mod) != nullptr);
        EXPECT_EQ((bits & BContMod::kKindDBD) != 0, dynamic_cast<BEnvelopeDBD*>(mod) != nullptr);
        EXPECT_EQ((bits & BContMod::kKindQZ7) != 0, dynamic_cast<BEnvelopeQZ7*>(mod) != nullptr);
        EXPECT_EQ(mod->KindBits(), bits);
        if (auto* envelope = dynamic_cast<BEnvelopeBase*>(mod)) {
            EXPECT_EQ(envelope->IsAHDSR(), dynamic_cast<BEnvelopeAHDSR*>(mod) != nullptr);
            EXPECT_EQ(envelope->IsDBD(), dynamic_cast<BEnvelopeDBD*>(mod) != nullptr);
            EXPECT_EQ(envelope->IsQZ7(), dynamic_cast<BEnvelopeQZ7*>(mod) != nullptr);
        }
    };
#define TESSORA_CHECK_KINDS(Source) check(NewTemplate<Source##WithTargets<1>>(), #Source);
    TESSORA_CHECK_KINDS(BLfoSine)
    TESSORA_CHECK_KINDS(BLfoRectangle)
    TESSORA_CHECK_KINDS(BLfoTriangle)
    TESSORA_CHECK_KINDS(BLfoSawTooth)
    TESSORA_CHECK_KINDS(BLfoChaotic)
    TESSORA_CHECK_KINDS(BLfoMulti)
    TESSORA_CHECK_KINDS(BLfoMultiDigital)
    TESSORA_CHECK_KINDS(BEnvelopeAHDSR)
    TESSORA_CHECK_KINDS(BEnvelopeQZ7)
    TESSORA_CHECK_KINDS(BEnvelopeDBD)
    TESSORA_CHECK_KINDS(BArp32Step)
    TESSORA_CHECK_KINDS(BEnvFollowA)
    TESSORA_CHECK_KINDS(BGlide)
    TESSORA_CHECK_KINDS(BExtMod)
    TESSORA_CHECK_KINDS(BZEnvMod)
#undef TESSORA_CHECK_KINDS
    BContMod plain;
    EXPECT_EQ(static_cast<BSoundObj&>(plain).AsContMod(), &plain);
}

// A group-wide modulator's voice copies take the template's running state block by block; from
// a modulator of another class (told by the kind bits, not a dynamic cast) nothing is taken.
TEST_F(ModTargetsTest, CopyStateTakesNothingFromAnotherClass)
{
    struct Made {
        const char* name;
        BContMod* mod;
        std::size_t size;
    };
#define TESSORA_MAKE(Source) Made{#Source, NewTemplate<Source##WithTargets<1>>(), sizeof(Source##WithTargets<1>)}
    const Made mods[] = {TESSORA_MAKE(BEnvelopeAHDSR), TESSORA_MAKE(BEnvelopeQZ7), TESSORA_MAKE(BLfoSine),
                         TESSORA_MAKE(BArp32Step), TESSORA_MAKE(BEnvFollowA)};
#undef TESSORA_MAKE
    for (const Made& m : mods) {
        ASSERT_NE(m.mod, nullptr) << m.name;
        m.mod->Initialize(1378.125f);
    }
    for (const Made& into : mods)
        for (const Made& from : mods) {
            // The frequency-driven sources share their position (BContModWithFreq).
            const auto kinds = [](const Made& m) { return m.mod->KindBits(); };
            if (into.mod == from.mod || (kinds(into) & kinds(from) & BContMod::kKindFrequency) != 0)
                continue;
            SCOPED_TRACE(std::string(into.name) + " from " + from.name);
            const auto* bytes = reinterpret_cast<const unsigned char*>(into.mod);
            const std::vector<unsigned char> before(bytes, bytes + into.size);
            into.mod->CopyState(from.mod);
            EXPECT_TRUE(std::equal(before.begin(), before.end(), bytes));
        }
}

// Through the voice renderer, under the real-time guard: a modulator on another one's intensity
// runs first, and the renderer's target counts and modulator index lead the second to its
// intensity key.
TEST_F(ModTargetsTest, RendererChainsAnIntensityModulatorIntoItsTarget)
{
    ASSERT_TRUE(engine->HasRenderMemory(0));
    auto* lfo = Make<BLfoSineWithTargets<1>>(
        {{T::targetPitch, -1, 1.0f, "on note\nhas_tail(0)\nend on\non modulate\n$out := $in + $intensity + $signal\nend on\n"}},
        0);
    auto* scaler = Make<BLfoTriangleWithTargets<1>>(
        {{T::targetIntensity, 0, 1.0f, "on note\nhas_tail(0)\nend on\non modulate\n$out := 0.25\nend on\n"}}, 1);
    lfo->Initialize(44100.0f * 0.03125f);
    scaler->Initialize(44100.0f * 0.03125f);
    voice.objects[0] = lfo;
    voice.objects[1] = scaler;
    std::fill(std::begin(group->m_modExecOrder), std::end(group->m_modExecOrder), std::int16_t{-1});
    group->m_modExecOrder[0] = 1;
    group->m_modExecOrder[1] = 0;
    auto data = std::make_unique<BProcessData>();
    data->threadIndex = 0;
    const BDSPTimeStamp at{5000, 77};

    audioSide([&] { return engine->RunModulators(*data, at, voice, 128, true); });
    const BModBufferManager& threadBuffers = *engine->ModBufferManager(0);
    const auto* intensity = threadBuffers.Current(BModBufferManager::Key(207, 0), 77);
    const auto* pitch = threadBuffers.Current(BModBufferManager::Key(T::targetPitch, 0), 77);
    ASSERT_NE(intensity, nullptr);
    ASSERT_NE(pitch, nullptr);
    const float* generated = data->ModValues(0);
    for (int v = 0; v < 4; ++v) {
        EXPECT_FLOAT_EQ(intensity->buffer[v], 0.25f);
        EXPECT_FLOAT_EQ(pitch->buffer[v], 0.25f + generated[v]) << v;
    }
    for (BSoundObj*& object : voice.objects)
        object = nullptr;
}

} // namespace
