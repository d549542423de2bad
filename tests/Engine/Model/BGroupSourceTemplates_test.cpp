// The source machine and effect templates of a group: the class each source mode builds, with its
// kind code, serial and rate; the source mode written into the machine (tempo-synced speed
// against the group's reference zone, the settings of each mode); the effect templates and the
// application of their parameter sets. On one instrument of a real engine, zones over silent
// generated samples.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectSends.h"
#include "Engine/Machine/BMPC60.h"
#include "Engine/Machine/BSP1200.h"
#include "Engine/Machine/BSlice.h"
#include "Engine/Machine/BTimeMachine.h"
#include "Engine/Machine/BTimeMachine2.h"
#include "Engine/Machine/BTimeMachine3.h"
#include "Engine/Machine/BToneMachine.h"
#include "Engine/Machine/BWavetableMachine.h"

#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {

using Src = BParSrcMode;

// Gives each test two groups, numbered 0 and 1, and helpers that fill in parameters and build
// templates. The tests set a template's active flag by hand to play the part of publishing, so no
// voices or audio processing are needed.
class BGroupSourceTemplatesTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // Group 1 has to exist because the reference length test uses it as the group without
        // zones.
        while (program->GetNumGroups() < 2)
            ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
        // At 120 bpm one beat lasts 500 ms, the figure the expected synchronised speeds are worked
        // out from.
        engine->songTempo = 120.0f;
    }

    BGroup& group(int g = 0) { return *program->GetGroup(g); }
    Src& src(int g = 0) { return group(g).srcMode; }

    // A zone of group g playing `frames` frames of a silent mono sample at 44.1 kHz.
    BZone& addZone(int g, int frames)
    {
        auto sample = std::make_unique<BSample>(BFileName("ref.wav", false));
        const std::vector<float> silence(static_cast<std::size_t>(frames), 0.0f);
        // The checks here are EXPECT and not ASSERT because a fatal assertion returns without a
        // value, which only a void function allows.
        EXPECT_TRUE(sample->SetAudioF32(silence.data(), frames, 1, 44100));
        const int z = program->AddZone(g, nullptr);
        EXPECT_GE(z, 0);
        BZone& zone = *program->GetZone(z);
        zone.SetSampleRef(sample.get());
        // The zone was given a plain pointer, so the sample moves into the fixture's list to stay
        // alive after this function returns. Moving the unique_ptr does not move the sample
        // itself, and the zone's pointer stays valid.
        samples.push_back(std::move(sample));
        return zone;
    }

    // The speed synchronised to `unit` (9: one beat) with a count of `count` notes.
    static void syncSpeed(Src& s, int unit, float count)
    {
        // The order matters: the count is stored after the unit is set, so it stands whatever the
        // call does with the speed passed to it.
        s.speedNote.setNoteValue2(unit, s.speed);
        s.speed = count;
    }

    BMachineBase* buildMachine(int g = 0)
    {
        // Returns null for a mode without a machine. A later build may replace the object, so
        // callers take the pointer afresh after each build and do not hold on to an earlier one.
        group(g).BuildMachineTemplate();
        return static_cast<BMachineBase*>(group(g).sourceTemplate.object);
    }

    BParFX& putFX(int slot, int type, int filterType = 0, int g = 0)
    {
        // An existing slot is reused, and only its type and filter type are overwritten. Other
        // settings, such as bypass or send levels, carry over from an earlier call on the same
        // slot.
        BParFX* fx = group(g).effects.Get(slot);
        if (fx == nullptr)
            fx = group(g).effects.Create(slot);
        fx->effectType = type;
        fx->filterType = filterType;
        return *fx;
    }

    // Owns the samples that the zones refer to by plain pointer.
    std::vector<std::unique_ptr<BSample>> samples;
};

// Each source mode with a machine builds its class, with the kind code the slot asks for, a fresh
// serial, the engine's rate; the pro time machine takes the block size. The sampler and
// streaming build nothing.
TEST_F(BGroupSourceTemplatesTest, EachSourceModeBuildsItsMachine)
{
    // Set before the first build, since the machines' rate is checked straight after building,
    // with no parameters applied in between.
    engine->sampleRate = 48000.0f;
    struct Row {
        int mode;
        const std::type_info* type; // null: no machine
    };
    // The rows without a machine are mixed with the others on purpose: the streaming row follows a
    // time machine, so it also shows that the previous template is dropped. The last row is a bare
    // mode number that builds nothing.
    const Row rows[] = {
        {Src::srcSampler, nullptr},
        {Src::srcToneMachine, &typeid(BToneMachine)},
        {Src::srcWavetable, &typeid(BWavetableMachine)},
        {Src::srcTimeMachine, &typeid(BTimeMachine)},
        {Src::srcDFD, nullptr},
        {Src::srcBeatMachine, &typeid(BSlice)},
        {Src::srcTimeMachine2, &typeid(BTimeMachine2)},
        {Src::srcS1200Machine, &typeid(BSP1200)},
        {Src::srcMP60Machine, &typeid(BMPC60)},
        {Src::srcTimeMachinePro, &typeid(BTimeMachine3)},
        {10, nullptr},
    };
    // Read before the loop, so that even the first machine has to take a serial newer than those
    // already handed out.
    std::int32_t lastSerial = engine->objectSerialCounter.load();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        src().mode = row.mode;
        BMachineBase* machine = buildMachine();
        if (row.type == nullptr) {
            EXPECT_EQ(machine, nullptr);
            // The recorded size has to go back to 0 along with the object, or the slot would still
            // claim the space of the previous row's machine.
            EXPECT_EQ(group().sourceTemplate.objectSize, 0u);
            continue;
        }
        // Must be fatal: typeid applied to a dereferenced null pointer of a polymorphic type
        // throws std::bad_typeid.
        ASSERT_NE(machine, nullptr);
        EXPECT_EQ(typeid(*machine), *row.type);
        EXPECT_EQ(machine->classId, group().GetMachineKindCode());
        // The shift binds tighter than the bitwise or, so the mode lands in bits 8 and up: mode 5
        // gives 0x30500. The low byte stays 0 here because the DC filter switch, which uses bit 0,
        // is off.
        EXPECT_EQ(machine->classId, 0x30000 | row.mode << 8);
        EXPECT_GT(machine->serial, lastSerial) << "every machine built takes the next serial";
        lastSerial = machine->serial;
        EXPECT_EQ(machine->GetSampleRate(), 48000.0f) << "machines run at the audio rate";
        EXPECT_GT(group().sourceTemplate.objectSize, 0u);
        EXPECT_FALSE(group().sourceTemplate.active) << "publishing is the rebuild's";
        if (row.mode == Src::srcTimeMachinePro) {
            EXPECT_EQ(machine->GetBlockSize(), engine->blockSize);
        }
    }
}

// The DC-filter switch is part of the tone machine's kind code: switching it makes the template
// unfit for its slot, and the machine built then carries the new code. A published machine is
// never replaced under the voices.
TEST_F(BGroupSourceTemplatesTest, DCFilterSwitchReplacesTheToneMachine)
{
    src().mode = Src::srcToneMachine;
    BMachineBase* before = buildMachine();
    ASSERT_NE(before, nullptr);
    const std::int32_t oldCode = before->classId;
    // Code and serial are copied because the old machine may be gone once a new one is built. The
    // serial also tells the two apart where a pointer comparison could not, as a new object may
    // get the old address.
    const std::int32_t oldSerial = before->serial;

    src().dcFilter = true;
    // The kind code is worked out from the current parameters, so it changes at once, while the
    // machine already built keeps the code it was given.
    EXPECT_NE(group().GetMachineKindCode(), oldCode) << "the template no longer fits";
    EXPECT_EQ(group().GetMachineKindCode(), oldCode | 1);

    group().sourceTemplate.active = true;
    EXPECT_EQ(buildMachine(), before) << "a published machine stays until the rebuild detaches it";
    EXPECT_EQ(before->classId, oldCode);

    // With the flag off again the same call is free to replace the unfit machine.
    group().sourceTemplate.active = false;
    BMachineBase* after = buildMachine();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->classId, group().GetMachineKindCode());
    EXPECT_NE(after->serial, oldSerial);
    // The new machine already carries the switch in its kind code; its own filter flag is checked
    // only after the parameters have been written into it.
    group().SetParMachine(src(), after);
    EXPECT_TRUE(static_cast<BToneMachine*>(after)->dcFilter);

    src().mode = Src::srcSampler;
    EXPECT_EQ(buildMachine(), nullptr) << "back to the sampler: no machine";
}

// A synchronised speed plays the reference zone's region in `count` notes at the song tempo,
// within the speed bounds; unsynchronised the plain speed plays.
TEST_F(BGroupSourceTemplatesTest, SyncedSpeedFollowsTheSongTempoWithinTheBounds)
{
    addZone(0, 22050); // 500 ms
    src().mode = Src::srcTimeMachine;
    BMachineBase* machine = buildMachine();
    ASSERT_NE(machine, nullptr);
    syncSpeed(src(), 9, 1.0f);
    // The bounds apply to the synchronised speed, and the last two rows of the table run into
    // them.
    src().speedNote.lower = 0.25f;
    src().speedNote.upper = 4.0f;

    struct Row {
        const char* name;
        float tempo;
        float count;
        float speed;
    };
    // The speed is the region's length divided by the length of the notes. At 240 bpm a beat is
    // 250 ms, and a count of 0.5 is raised to 1, so 500 / 250 gives 2. At 1200 bpm 500 / 50 would
    // give 10 and is cut to 4; at 20 bpm 500 / 3000 would give about 0.17 and is lifted to 0.25.
    const Row rows[] = {
        {"one beat at 120 bpm is the region", 120.0f, 1.0f, 1.0f},
        {"half the tempo, half the speed", 60.0f, 1.0f, 0.5f},
        {"two beats", 120.0f, 2.0f, 0.5f},
        {"a count below 1 counts one note", 240.0f, 0.5f, 2.0f},
        {"no tempo counts as 120 bpm", 0.05f, 1.0f, 1.0f},
        {"the upper bound", 1200.0f, 1.0f, 4.0f},
        {"the lower bound", 20.0f, 1.0f, 0.25f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine->songTempo = row.tempo;
        // While synchronised, this field holds the number of notes and not a speed.
        src().speed = row.count;
        // One machine serves all rows, because tempo and count are read anew each time the
        // parameters are applied. The call also stores the measured reference length in the
        // group's own parameters, which is checked below.
        group().SetParMachine(src(), machine);
        EXPECT_FLOAT_EQ(machine->speed, row.speed);
        EXPECT_FLOAT_EQ(src().speedNote.referenceLengthMs, 500.0f);
    }

    // Fractional counts play as given once whole counts are off.
    src().speedNote.wholeCount = false;
    engine->songTempo = 240.0f;
    // Half a beat at 240 bpm is 125 ms, and 500 / 125 gives 4, where the table's whole-count row
    // got 2 from the same tempo and count.
    src().speed = 0.5f;
    group().SetParMachine(src(), machine);
    EXPECT_FLOAT_EQ(machine->speed, 4.0f);

    // Unit 0 switches the synchronisation off, so the 1.5 written next is a plain speed again and
    // not a count.
    src().speedNote.setNoteValue2(0, src().speed);
    src().speed = 1.5f;
    group().SetParMachine(src(), machine);
    EXPECT_FLOAT_EQ(machine->speed, 1.5f) << "not synchronised";
}

// The reference length: an empty region leaves the plain speed even when synchronised; a group
// without zones, or one outside every instrument, syncs against 1 ms.
TEST_F(BGroupSourceTemplatesTest, ReferenceLengthEdges)
{
    engine->songTempo = 120.0f; // one beat: 500 ms
    BZone& empty = addZone(0, 4410);
    // Starting at the sample's end leaves a region of no frames. Dividing its length by the beat
    // would give speed 0, so the stored value of 3 is used as the speed instead.
    empty.sampleStart = 4410;
    src(0).mode = Src::srcBeatMachine;
    syncSpeed(src(0), 9, 1.0f);
    src(0).speed = 3.0f;
    BMachineBase* machine = buildMachine(0);
    ASSERT_NE(machine, nullptr);
    group(0).SetParMachine(src(0), machine);
    EXPECT_LT(src(0).speedNote.referenceLengthMs, 1e-9f);
    EXPECT_FLOAT_EQ(machine->speed, 3.0f) << "an empty region: the plain speed";

    src(1).mode = Src::srcBeatMachine;
    syncSpeed(src(1), 9, 1.0f);
    BMachineBase* noZones = buildMachine(1);
    ASSERT_NE(noZones, nullptr);
    group(1).SetParMachine(src(1), noZones);
    EXPECT_FLOAT_EQ(src(1).speedNote.referenceLengthMs, 1.0f);
    // 1 ms played over a 500 ms beat gives 0.002. The speed bounds are left at their defaults
    // here, and they let this value through.
    EXPECT_FLOAT_EQ(noZones->speed, 1.0f / 500.0f);

    BGroup* loose = BPoolNew<BGroup>();
    ASSERT_NE(loose, nullptr);
    // This group belongs to no program, so it gets its engine by hand, and before the build, which
    // takes the serial and sample rate from there.
    loose->SetEngineRef(engine.get());
    loose->srcMode.mode = Src::srcBeatMachine;
    syncSpeed(loose->srcMode, 9, 1.0f);
    // A value unlike the expected 1 ms, to prove that the length is written anew and not merely
    // left alone.
    loose->srcMode.speedNote.referenceLengthMs = 700.0f;
    loose->BuildMachineTemplate();
    auto* looseMachine = static_cast<BMachineBase*>(loose->sourceTemplate.object);
    ASSERT_NE(looseMachine, nullptr);
    loose->SetParMachine(loose->srcMode, looseMachine);
    EXPECT_FLOAT_EQ(loose->srcMode.speedNote.referenceLengthMs, 1.0f) << "in no instrument";
    EXPECT_FLOAT_EQ(looseMachine->speed, 1.0f / 500.0f);
    // The group came from the pool and no program owns it, so it has to be given back here.
    BPoolDelete(loose);
}

// What each mode writes besides the speed, and which modes take no speed at all.
TEST_F(BGroupSourceTemplatesTest, EachModeTakesItsOwnSettings)
{
    engine->sampleRate = 32000.0f; // 32 samples per ms: exact halves
    // One case of the table: edit changes the parameters after a reset, check reads the machine
    // after they were applied, and takesSpeed tells whether the common speed of 2.5 should arrive.
    struct Row {
        const char* name;
        int mode;
        std::function<void(Src&)> edit;
        std::function<void(BMachineBase&)> check;
        bool takesSpeed;
    };
    const Row rows[] = {
        {"tone machine",
         Src::srcToneMachine,
         [](Src& s) {
             // 0.495 arrives as 0.5, which fits a division by 0.99. On that scale 1.0 would end
             // slightly above 1, hence the limit tested in the next row.
             s.smooth = 0.495f;
             s.formantShift = -1.0f;
             s.dcFilter = true;
         },
         [](BMachineBase& m) {
             // A cast to a reference throws std::bad_cast when the machine is of another class, so
             // a wrong build fails the test and is not misread.
             auto& tone = dynamic_cast<BToneMachine&>(m);
             EXPECT_FLOAT_EQ(tone.smoothing, 0.5f);
             EXPECT_FLOAT_EQ(tone.formantFactor, 0.5f);
             EXPECT_TRUE(tone.dcFilter);
         },
         true},
        {"tone machine, smoothing limited to 1",
         Src::srcToneMachine, [](Src& s) { s.smooth = 1.0f; },
         [](BMachineBase& m) { EXPECT_FLOAT_EQ(dynamic_cast<BToneMachine&>(m).smoothing, 1.0f); }, true},
        {"wavetable",
         Src::srcWavetable,
         [](Src& s) {
             // The values differ from one another so that two swapped settings would be noticed.
             // The first selector becomes the warp mode, the form its factor, the second selector
             // the interpolation quality, and the flag turns on the inharmonic mode.
             s.position = 0.25f;
             s.wavetableSel1 = BWavetableMachineEnums::Mirror;
             s.form = 0.75f;
             s.phase = 0.5f;
             s.phaseRandom = 0.125f;
             s.wavetableSel2 = 3;
             s.wavetableFlag = true;
             s.inharmonic = 0.375f;
         },
         [](BMachineBase& m) {
             auto& wt = dynamic_cast<BWavetableMachine&>(m);
             EXPECT_FLOAT_EQ(wt.GetWavetablePosition(), 0.25f);
             EXPECT_EQ(wt.GetWarpMode(), BWavetableMachineEnums::Mirror);
             EXPECT_FLOAT_EQ(wt.GetWarpFactor(), 0.75f);
             EXPECT_FLOAT_EQ(wt.GetStartPhase(), 0.5f);
             EXPECT_FLOAT_EQ(wt.GetStartPhaseRandom(), 0.125f);
             EXPECT_EQ(wt.GetInterpolationQuality(), 3);
             EXPECT_TRUE(wt.GetInharmonicMode());
             EXPECT_FLOAT_EQ(wt.GetInharmonicFactor(), 0.375f);
         },
         false},
        {"wavetable defaults",
         Src::srcWavetable, [](Src&) {},
         [](BMachineBase& m) {
             auto& wt = dynamic_cast<BWavetableMachine&>(m);
             EXPECT_EQ(wt.GetWavetablePosition(), 0.0f);
             EXPECT_EQ(wt.GetWarpFactor(), 0.0f);
             EXPECT_EQ(wt.GetStartPhase(), 0.0f);
             EXPECT_EQ(wt.GetStartPhaseRandom(), 0.0f);
             EXPECT_EQ(wt.GetInharmonicFactor(), 0.5f);
             EXPECT_EQ(wt.GetWarpMode(), BWavetableMachineEnums::Linear);
             EXPECT_FALSE(wt.GetInharmonicMode());
         },
         false},
        {"wavetable values stored as they stand",
         Src::srcWavetable,
         [](Src& s) {
             // None of these values is limited on the way, not even a warp mode of 20 or a
             // negative quality. Code that reads them from the machine cannot count on a range
             // being enforced at this step.
             s.position = 1.5f;
             s.wavetableSel1 = 20;
             s.form = -0.25f;
             s.phase = 3.0f;
             s.wavetableSel2 = -2;
             s.inharmonic = 7.0f;
         },
         [](BMachineBase& m) {
             auto& wt = dynamic_cast<BWavetableMachine&>(m);
             EXPECT_EQ(wt.GetWavetablePosition(), 1.5f);
             EXPECT_EQ(static_cast<int>(wt.GetWarpMode()), 20);
             EXPECT_EQ(wt.GetWarpFactor(), -0.25f);
             EXPECT_EQ(wt.GetStartPhase(), 3.0f);
             EXPECT_EQ(wt.GetInterpolationQuality(), -2);
             EXPECT_EQ(wt.GetInharmonicFactor(), 7.0f);
         },
         false},
        {"time machine below full smoothing",
         Src::srcTimeMachine,
         [](Src& s) {
             // Smoothing already reaches 1 at 0.99, but the separate full-smoothing flag needs
             // more than that; the next row crosses the threshold with 0.991.
             s.smooth = 0.99f;
             s.grainLength = 40.0f;
             s.hiQuality = false;
         },
         [](BMachineBase& m) {
             auto& tm = dynamic_cast<BTimeMachine&>(m);
             EXPECT_FLOAT_EQ(tm.smoothing, 1.0f);
             EXPECT_FALSE(tm.fullSmoothing) << "0.99 is not yet full";
             EXPECT_EQ(tm.preferredGrainLength, 1280); // 40 ms
             EXPECT_FALSE(tm.hiQuality);
         },
         true},
        {"time machine at full smoothing",
         Src::srcTimeMachine, [](Src& s) { s.smooth = 0.991f; },
         [](BMachineBase& m) { EXPECT_TRUE(dynamic_cast<BTimeMachine&>(m).fullSmoothing); }, true},
        {"slice attack and release in samples, halves rounded up",
         Src::srcBeatMachine,
         [](Src& s) {
             s.sliceAttack = 0.015625f; // 0.5 samples
             s.sliceRelease = 12.5f;    // 400 samples
         },
         [](BMachineBase& m) {
             auto& slice = dynamic_cast<BSlice&>(m);
             EXPECT_EQ(slice.sliceAttack, 1);
             EXPECT_EQ(slice.sliceRelease, 400);
         },
         true},
        {"slice, the shortest attack",
         Src::srcBeatMachine, [](Src& s) { s.sliceAttack = 0.0078125f; }, // 0.25 samples
         [](BMachineBase& m) { EXPECT_EQ(dynamic_cast<BSlice&>(m).sliceAttack, 0); }, true},
        {"time machine 2",
         Src::srcTimeMachine2,
         [](Src& s) {
             s.transientSize = 4096;
             s.transientCopy = true;
         },
         [](BMachineBase& m) {
             auto& tm2 = dynamic_cast<BTimeMachine2&>(m);
             EXPECT_EQ(tm2.transientSize, 4096);
             EXPECT_TRUE(tm2.transientCopy);
         },
         true},
        {"SP1200: its filter, no speed",
         Src::srcS1200Machine, [](Src& s) { s.sp1200Filter = 3; },
         [](BMachineBase& m) { EXPECT_EQ(dynamic_cast<BSP1200&>(m).GetFilter(), 3); }, false},
        {"MPC60: nothing", Src::srcMP60Machine, [](Src&) {}, [](BMachineBase&) {}, false},
        {"time machine pro",
         Src::srcTimeMachinePro,
         [](Src& s) {
             // This flag selects the mode number, with true giving 1, and flag538 decides whether
             // formants are kept.
             s.flag537 = true;
             s.envelopeOrder = 0.75f;
             s.envelopeFactor = -0.5f;
             s.flag538 = false;
         },
         [](BMachineBase& m) {
             auto& pro = dynamic_cast<BTimeMachine3&>(m);
             EXPECT_EQ(pro.getMode(), 1);
             EXPECT_FLOAT_EQ(pro.getEnvOrder(), 0.75f);
             EXPECT_FLOAT_EQ(pro.getEnvFactor(), -0.5f);
             EXPECT_FALSE(pro.getKeepFormants());
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts each row from the defaults. Without it the wavetable defaults row would see the
        // settings of the wavetable row before it.
        src().ResetParameters();
        src().mode = row.mode;
        src().speed = 2.5f;
        row.edit(src());
        // Drops the previous machine so that rows sharing a mode get a new one too, and no check
        // can pass on a value left behind by an earlier row.
        group().sourceTemplate.Clear();
        BMachineBase* machine = buildMachine();
        ASSERT_NE(machine, nullptr);
        group().SetParMachine(src(), machine);
        row.check(*machine);
        // A mode that takes no speed leaves the machine at 1, although 2.5 was set in the
        // parameters.
        EXPECT_FLOAT_EQ(machine->speed, row.takesSpeed ? 2.5f : 1.0f);
    }
}

// Effect templates: kind code of the slot, a fresh serial and the engine's rate; nothing for an
// empty slot or a type only buses and send slots build; a published template is left alone.
TEST_F(BGroupSourceTemplatesTest, EffectTemplatesTakeKindSerialAndRate)
{
    engine->sampleRate = 96000.0f;
    putFX(0, BParFX::typeCompressor);
    group().BuildFXTemplate(0);
    BSoundObj* built = group().fxTemplates[0].object;
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->classId, group().GetFXKindCode(0));
    EXPECT_EQ(built->classId, 0x40000 | BParFX::typeCompressor << 8);
    // The counter holds the last serial handed out, so this equality only holds as long as nothing
    // else is built in between.
    EXPECT_EQ(built->serial, engine->objectSerialCounter.load());
    EXPECT_EQ(built->GetSampleRate(), 96000.0f);
    EXPECT_GT(group().fxTemplates[0].objectSize, 0u);

    putFX(1, BParFX::typeCompressor);
    group().BuildFXTemplate(1);
    ASSERT_NE(group().fxTemplates[1].object, nullptr);
    // Two slots of the same type share a kind code, and the serial is what tells their effects
    // apart.
    EXPECT_GT(group().fxTemplates[1].object->serial, built->serial);

    putFX(0, BParFX::typeLimiter);
    group().fxTemplates[0].active = true;
    group().BuildFXTemplate(0);
    EXPECT_EQ(group().fxTemplates[0].object, built) << "published: the rebuild detaches it first";
    group().fxTemplates[0].active = false;
    group().BuildFXTemplate(0);
    // The limiter has taken the compressor's place, so the earlier pointer must not be read from
    // here on.
    ASSERT_NE(group().fxTemplates[0].object, nullptr);
    EXPECT_EQ(group().fxTemplates[0].object->classId, 0x40000 | BParFX::typeLimiter << 8);

    for (int type : {BParFX::typeSwirlo, BParFX::typeDelay, BParFX::typeNone}) {
        SCOPED_TRACE(type);
        putFX(2, type);
        group().BuildFXTemplate(2);
        EXPECT_EQ(group().fxTemplates[2].object, nullptr);
    }
    // Slot numbers just outside both ends: the calls have to return without touching a template,
    // and no result is checked.
    group().BuildFXTemplate(-1);
    group().BuildFXTemplate(BGroup::kNumFX);
    EXPECT_FALSE(group().ApplyFXTemplate(2)) << "an empty slot applies nothing";
}

// Applying a slot writes its parameter set and lets the levels jump there; only a template no
// voice can reach is reset. The surround panner marks the sound-object size.
TEST_F(BGroupSourceTemplatesTest, ApplyingASlotResetsOnlyUnpublishedTemplates)
{
    for (const bool published : {false, true}) {
        SCOPED_TRACE(published ? "published" : "built");
        BParFX& fx = putFX(0, BParFX::typeSendLevels);
        // Forces a new effect in the second pass, so its level cannot already be 0.25 from the
        // first.
        group().fxTemplates[0].Clear();
        group().BuildFXTemplate(0);
        auto* effect = dynamic_cast<BEffectSends*>(group().fxTemplates[0].object);
        ASSERT_NE(effect, nullptr);
        group().fxTemplates[0].active = published;
        effect->hasSignal = true; // a tail still ringing
        fx.bypass = true;
        // Changed after the build, so the value can only reach the effect through the apply call
        // below.
        fx.sendLevels.levels[0] = 0.25f;
        EXPECT_FALSE(group().ApplyFXTemplate(0));
        EXPECT_TRUE(effect->bypass);
        EXPECT_FLOAT_EQ(effect->currentLevel[0], 0.25f) << "the level jumps, no ramp from the old one";
        // In the published pass the tail must survive, since voices may be sounding through the
        // effect; in the other pass the reset clears it.
        EXPECT_EQ(effect->hasSignal, published);
        // Takes the template back out of use, so that the next pass can clear it and build again.
        group().fxTemplates[0].active = false;
    }

    putFX(3, BParFX::typeSurroundPanner);
    group().BuildFXTemplate(3);
    ASSERT_NE(group().fxTemplates[3].object, nullptr);
    EXPECT_TRUE(group().ApplyFXTemplate(3));
}

} // namespace
