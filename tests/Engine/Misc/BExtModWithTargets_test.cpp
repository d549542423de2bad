// The external source bound to its targets: built in a zeroed pool block as the group does, its
// answers by source kind, its coefficients and state on voice copies, its held value reaching the
// targets of a constant block, and the engine's writes at note dispatch, on controller events and
// at the release, played through the engine and the voice renderer.

#include "Engine/Modulation/BModWithTargets.h"

#include "Engine/EngineCore/BControllerEvent.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModBufferManager.h"
#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Modulation/BVisualModFeedback.h"
#include "Engine/Voice/BVoice.h"

#include "../AudioSide.h"
#include "../ModWithTargetsFixture.h"
#include "../ZonedInstrumentFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using T = BModTargetBase;
using S = BExternalModSource;

constexpr float kControlRate = 44100.0f * 0.03125f;
using tessora::test::kAddSignal;

class ExtModWithTargetsTest : public tessora::test::ModWithTargetsTest {
public:
    // A template as the group's builder leaves it: slots set and compiled, initialised.
    template <class M>
    M* Make(const std::vector<int>& targets, int modIndex)
    {
        M* mod = NewTemplate<M>(kControlRate, modIndex);
        if (mod == nullptr)
            return nullptr;
        for (int i = 0; i < mod->GetNumTargets(); ++i)
            SetSlot(*mod->GetTarget(i), targets[i], -1, 0.5f, kAddSignal, false);
        mod->PrepareTargetsForNote();
        return mod;
    }
};

// A zeroed pool block: no source, values 0, countdown 0 and both flags clear. Right after
// Initialize the countdown is 0, so the first Generate, even of no ticks, settles the source on
// its pending value and from then on it stays constant.
TEST_F(ExtModWithTargetsTest, BuiltZeroedAndSettledByTheFirstGenerate)
{
    auto check = [&]<class M>(M* mod, int n) {
        ASSERT_NE(mod, nullptr);
        made.push_back(mod);
        EXPECT_EQ(mod->GetNumTargets(), n);
        EXPECT_EQ(mod->sourceType, S::none);
        EXPECT_EQ(mod->ccNumber, 0);
        EXPECT_EQ(mod->value, 0.0f);
        EXPECT_EQ(mod->pendingValue, 0.0f);
        EXPECT_EQ(mod->delayTicks, 0);
        EXPECT_FALSE(mod->released || mod->skip);
        EXPECT_FALSE(mod->IsLFO() || mod->IsEnvelope() || mod->IsZoneLevelEnv() || mod->IsArpeggiator() ||
                     mod->IsGlide() || mod->IsEnvFollower() || mod->IsFrequencyModulatable() ||
                     mod->IsRetriggerAware() || mod->ReactsToNoteOff() || mod->MustDoSimulatedRunning() ||
                     mod->WasConstant());
        EXPECT_TRUE(mod->IsFinished());

        mod->value = mod->pendingValue = 0.4f;
        mod->delayTicks = 9;
        mod->released = mod->skip = true;
        mod->runState = 3;
        mod->Initialize(kControlRate);
        EXPECT_EQ(mod->value, 0.0f);
        EXPECT_EQ(mod->pendingValue, 0.0f);
        EXPECT_EQ(mod->delayTicks, 0);
        EXPECT_FALSE(mod->released || mod->skip);
        EXPECT_EQ(mod->runState, 0);
        EXPECT_FALSE(mod->StaysConstant());

        mod->pendingValue = 0.6f;
        mod->Generate(nullptr, 0);
        EXPECT_EQ(mod->delayTicks, -1);
        EXPECT_EQ(mod->value, 0.6f);
        EXPECT_EQ(mod->GetConstVal(), 0.6f);
        EXPECT_TRUE(mod->StaysConstant());
    };
    check(BPoolNew<BExtModWithTargets<1>>(), 1);
    check(BPoolNew<BExtModWithTargets<16>>(), 16);
}

// By kind: only a release velocity waits for the release to be valid; only the note-fixed kinds
// start their targets at the pending value.
TEST_F(ExtModWithTargetsTest, AnswersByKind)
{
    for (int kind = 0; kind <= 12; ++kind) {
        SCOPED_TRACE(kind);
        auto* mod = Make<BExtModWithTargets<1>>({T::targetPitch}, 16);
        ASSERT_NE(mod, nullptr);
        mod->sourceType = static_cast<S::eSource>(kind);
        mod->value = 0.9f;
        mod->pendingValue = 0.3f;
        const bool releaseVelocity = kind == S::releaseVelocity;
        EXPECT_EQ(mod->IsValid(), !releaseVelocity);
        mod->Terminate(5);
        EXPECT_TRUE(mod->IsValid()) << "released";
        mod->Reset(0);
        EXPECT_EQ(mod->IsValid(), !releaseVelocity) << "a new note is not released";
        mod->released = true;
        EXPECT_TRUE(mod->IsValid());
        EXPECT_EQ(mod->GetStaticSignalValue(), kind >= 6 ? 0.3f : 0.0f);
        EXPECT_EQ(mod->GetConstVal(), 0.9f);
        mod->skip = true;
        EXPECT_TRUE(mod->GetSkipExecution());
    }
}

// A controller starts from its initial value, settled, or waits skipped for its first event.
TEST_F(ExtModWithTargetsTest, AControllerStartsFromItsInitialValueOrWaits)
{
    const struct {
        int initial;
        bool skip;
        float held;
    } rows[] = {{-1, true, 0.5f}, {0, false, 0.0f}, {64, false, 64.0f / 127.0f}, {127, false, 1.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.initial);
        auto* mod = Make<BExtModWithTargets<1>>({T::targetPitch}, 16);
        ASSERT_NE(mod, nullptr);
        mod->sourceType = S::midiController;
        mod->value = mod->pendingValue = 0.5f;
        mod->skip = !row.skip;
        mod->SetInitialValue(row.initial);
        EXPECT_EQ(mod->GetSkipExecution(), row.skip);
        EXPECT_FLOAT_EQ(mod->GetConstVal(), row.held);
        EXPECT_FLOAT_EQ(mod->pendingValue, row.held);
        EXPECT_EQ(mod->delayTicks, row.skip ? 0 : -1);
    }
}

// CopyCoefficients takes the bypass flag and marks fresh coefficients; intensity and invert bit of
// each slot only between equal slot counts; never the source's own fields. Phase and state
// members change nothing.
TEST_F(ExtModWithTargetsTest, CopyCoefficientsTakesTheTargetsOnlyAndNoState)
{
    auto* three = Make<BExtModWithTargets<3>>({T::targetPitch, T::targetPan, T::targetVolume}, 16);
    auto* two = Make<BExtModWithTargets<2>>({T::targetPitch, T::targetPan}, 16);
    ASSERT_TRUE(three && two);
    for (BContMod* t : {static_cast<BContMod*>(three), static_cast<BContMod*>(two)}) {
        t->bypass = true;
        t->GetTarget(0)->intensity = 0.9f;
        t->GetTarget(0)->flags = BModTargetWithParser::kFlagInvert;
        t->GetTarget(1)->intensity = 0.1f;
        auto* ext = static_cast<BExtMod*>(t);
        ext->value = ext->pendingValue = 0.7f;
        ext->delayTicks = 4;
        ext->sourceType = S::pitchBend;
        ext->skip = true;
    }
    for (BContMod* source : {static_cast<BContMod*>(three), static_cast<BContMod*>(two)}) {
        const bool sameCount = source == two;
        SCOPED_TRACE(sameCount ? "same slot count" : "three slots into two");
        auto* copy = Make<BExtModWithTargets<2>>({T::targetPitch, T::targetPan}, 16);
        ASSERT_NE(copy, nullptr);
        copy->sourceType = S::midiController;
        copy->ccNumber = 74;
        copy->value = 0.2f;
        copy->pendingValue = 0.3f;
        copy->delayTicks = -1;
        copy->GetTarget(1)->flags = BModTargetWithParser::kFlagInvert | 0x04;
        copy->CopyCoefficients(source);
        EXPECT_TRUE(copy->bypass);
        EXPECT_TRUE(copy->coefficientsCopied);
        EXPECT_EQ(copy->GetTarget(0)->intensity, sameCount ? 0.9f : 0.5f);
        EXPECT_EQ(copy->GetTarget(0)->flags, sameCount ? BModTargetWithParser::kFlagInvert : 0);
        EXPECT_EQ(copy->GetTarget(1)->intensity, sameCount ? 0.1f : 0.5f);
        EXPECT_EQ(copy->GetTarget(1)->flags, sameCount ? 0x04 : BModTargetWithParser::kFlagInvert | 0x04);
        EXPECT_EQ(copy->sourceType, S::midiController);
        EXPECT_EQ(copy->ccNumber, 74);
        EXPECT_EQ(copy->value, 0.2f);
        EXPECT_EQ(copy->pendingValue, 0.3f);
        EXPECT_EQ(copy->delayTicks, -1);
        EXPECT_FALSE(copy->skip);

        std::vector<unsigned char> bytes(sizeof *copy);
        std::memcpy(bytes.data(), static_cast<void*>(copy), sizeof *copy);
        BCMPhase phase;
        phase.phase = 0.625;
        phase.stage = 3;
        copy->SetPhase(phase);
        copy->GetPhase(phase);
        copy->CopyState(source);
        EXPECT_EQ(std::memcmp(bytes.data(), static_cast<void*>(copy), sizeof *copy), 0);
        EXPECT_EQ(phase.phase, 0.625) << "the phase record is left as it was";
        EXPECT_EQ(phase.stage, 3);
    }
}

// With the constant argument set, every evaluation of an external source sees its held value as
// $signal: once for a constant block, per value with an intensity input, as first or later
// writer. A source that keeps the base's constant value (the follower) gives 0 there.
TEST_F(ExtModWithTargetsTest, AConstantBlockCarriesTheHeldValue)
{
    auto* ext = Make<BExtModWithTargets<1>>({T::targetPitch}, 3);
    auto* follower = Make<BEnvFollowAWithTargets<1>>({T::targetPitch}, 3);
    ASSERT_TRUE(ext && follower);
    ext->value = 0.75f;
    ext->pendingValue = 0.75f;
    ext->delayTicks = -1;
    ASSERT_TRUE(ext->StaysConstant());
    const int pitch = BModBufferManager::Key(T::targetPitch, 0);
    const int intensityKey = BModBufferManager::Key(T::targetFirstSlotIntensity, 3);
    const float intensities[4] = {0.5f, 1.0f, 0.0f, 2.0f};
    const struct {
        const char* name;
        bool laterWriter, intensityInput;
    } rows[] = {{"first writer", false, false},
                {"later writer", true, false},
                {"first writer, intensity input", false, true},
                {"later writer, intensity input", true, true}};
    for (const auto& row : rows) {
        for (BContMod* mod : {static_cast<BContMod*>(ext), static_cast<BContMod*>(follower)}) {
            const float signal = mod == ext ? 0.75f : 0.0f;
            SCOPED_TRACE(testing::Message() << row.name << (mod == ext ? ", external" : ", follower"));
            mod->PrepareTargetsForNote(); // each row starts from the unmodulated value
            ++stamp.renderSerial;
            manager->numUsed = 0;
            const auto serial = static_cast<std::int32_t>(stamp.renderSerial);
            float in[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            if (row.laterWriter) {
                BModBufferManager::Entry* e = manager->Acquire(pitch, serial);
                ASSERT_NE(e, nullptr);
                std::fill_n(e->buffer, 4, 0.125f);
                e->constant = 1;
                std::fill(std::begin(in), std::end(in), 0.125f);
            }
            if (row.intensityInput) {
                BModBufferManager::Entry* e = manager->Acquire(intensityKey, serial);
                ASSERT_NE(e, nullptr);
                std::copy(std::begin(intensities), std::end(intensities), e->buffer);
            }
            const std::int16_t counts[16] = {};
            mod->RunForAllTargetsInt(engine.get(), &voice, nullptr, stamp, manager.get(), 4, counts, 3, true, nullptr);
            const auto* entry = manager->Current(pitch, serial);
            ASSERT_NE(entry, nullptr);
            for (int v = 0; v < 4; ++v)
                EXPECT_FLOAT_EQ(entry->buffer[v], in[v] + signal * (row.intensityInput ? intensities[v] : 0.5f))
                    << "value " << v;
            if (!row.intensityInput) {
                EXPECT_EQ(entry->constant, 1);
            }
        }
    }
}

// Through the voice renderer, under the real-time guard: a settled source applies its held value
// without generating; a pending change lands at its tick; a skipped source and a release velocity
// before the release write nothing.
TEST_F(ExtModWithTargetsTest, TheRendererAppliesHeldAndPendingValues)
{
    ASSERT_TRUE(engine->HasRenderMemory(0));
    std::fill(std::begin(group->m_modExecOrder), std::end(group->m_modExecOrder), std::int16_t{-1});
    group->m_modExecOrder[0] = BGroup::kNumIntMods;
    auto data = std::make_unique<BProcessData>();
    data->threadIndex = 0;
    std::uint32_t render = 500;
    const struct {
        const char* name;
        S::eSource kind;
        int countdown;
        bool skip, released;
        std::vector<float> expected; // pitch per tick, empty: not written
    } rows[] = {
        {"settled", S::midiController, -1, false, false, {0.2f, 0.2f, 0.2f, 0.2f}},
        {"change at tick 2", S::midiController, 2, false, false, {0.2f, 0.2f, 0.4f, 0.4f}},
        {"change beyond the block", S::pitchBend, 9, false, false, {0.2f, 0.2f, 0.2f, 0.2f}},
        {"skipped", S::midiController, -1, true, false, {}},
        {"release velocity before the release", S::releaseVelocity, -1, false, false, {}},
        {"release velocity after the release", S::releaseVelocity, 1, false, true, {0.2f, 0.4f, 0.4f, 0.4f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* mod = Make<BExtModWithTargets<1>>({T::targetPitch}, BGroup::kNumIntMods);
        ASSERT_NE(mod, nullptr);
        mod->sourceType = row.kind;
        mod->value = 0.4f;
        mod->pendingValue = 0.8f;
        mod->delayTicks = row.countdown;
        mod->skip = row.skip;
        mod->released = row.released;
        voice.objects[BGroup::kNumIntMods] = mod;
        const BDSPTimeStamp at{8192, ++render};
        audioSide([&] { return engine->RunModulators(*data, at, voice, 128, true); });
        const auto* pitch = engine->ModBufferManager(0)->Current(BModBufferManager::Key(T::targetPitch, 0),
                                                                 static_cast<std::int32_t>(render));
        if (row.expected.empty()) {
            EXPECT_EQ(pitch, nullptr);
            continue;
        }
        ASSERT_NE(pitch, nullptr);
        for (int v = 0; v < 4; ++v)
            EXPECT_FLOAT_EQ(pitch->buffer[v], row.expected[static_cast<std::size_t>(v)]) << v;
        EXPECT_EQ(mod->delayTicks, row.countdown > 4 ? row.countdown - 4 : -1);
    }
}

// ---- the engine's writes -----------------------------------------------------------------------

class ExtModEngineTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    // External-modulator slot `slot` of group 0 listening to `source` (and cc), with a template as
    // the group builds it; its skip flag set, as for a controller that has sent nothing yet.
    BExtMod* addExtMod(int slot, S::eSource source, int cc = 0)
    {
        BGroup* group = program->GetGroup(0);
        BParExternalMod* block = group->extMods.Create(slot);
        EXPECT_NE(block, nullptr);
        block->source = source;
        block->ccNumber = static_cast<std::uint8_t>(cc);
        block->targetList.targets[0].targetId = T::targetPitch;
        block->targetList.count = 1;
        if (source <= S::midiController) {
            EXPECT_TRUE(program->addExtModulatorLookupInfo(source, static_cast<unsigned char>(cc), 0, slot, nullptr));
        }
        BSoundObjContainer& container = group->modTemplates[BGroup::kNumIntMods + slot];
        auto* mod = container.Create<BExtModWithTargets<1>>();
        EXPECT_NE(mod, nullptr);
        if (mod == nullptr)
            return nullptr;
        container.active = true;
        mod->Initialize(kControlRate);
        mod->classId = group->GetModKindCode(BGroup::kNumIntMods + slot);
        mod->modIndex = BGroup::kNumIntMods + slot;
        mod->sourceType = source;
        mod->ccNumber = static_cast<std::uint8_t>(cc);
        mod->skip = true;
        return mod;
    }
    BNoteEvent* noteEvent(int key, int velocity)
    {
        BNoteEvent* e = engine->InsertNoteEvent();
        EXPECT_NE(e, nullptr);
        e->program = 0;
        e->channel = 0;
        e->note = key;
        e->velocity = velocity;
        e->eventId = engine->NextEventId();
        return e;
    }
    static BExtMod* copyOf(const BVoice* voice, int slot)
    {
        return voice != nullptr ? dynamic_cast<BExtMod*>(voice->objects[BGroup::kNumIntMods + slot]) : nullptr;
    }
    static BControllerEvent controller(int status, int number, int value)
    {
        BControllerEvent e;
        e.status = status;
        e.number = number;
        e.value = value;
        e.channel = 0;
        e.program = 0;
        return e;
    }
};

// At note dispatch the note-fixed sources of the group's templates take the note's value as held
// and pending value, settled and no longer skipped, so a voice's copy delivers that value from its
// first block on; a release velocity waits for the release.
TEST_F(ExtModEngineTest, NoteFixedSourcesHoldTheNotesValue)
{
    addZone(0, 60, 72);
    BGroup* group = program->GetGroup(0);
    group->releaseTrigger = true;
    group->releaseTriggerCounter = -3; // a count that is not positive: the counter gives 1
    const struct {
        S::eSource kind;
        float expected;
    } rows[] = {{S::keyPosition, (66.0f - 60.0f) / 12.0f},
                {S::velocity, 90.0f / 127.0f},
                {S::releaseTriggerCounter, 1.0f},
                {S::constant, 1.0f}};
    int slot = 0;
    for (const auto& row : rows)
        ASSERT_NE(addExtMod(slot++, row.kind), nullptr);
    BExtMod* release = addExtMod(slot, S::releaseVelocity);
    ASSERT_NE(release, nullptr);

    BNoteEvent* e = noteEvent(66, 90);
    audioSide([&] { engine->NoteOn(e); });
    ASSERT_NE(e->firstVoice, nullptr);
    for (int s = 0; s < static_cast<int>(std::size(rows)); ++s) {
        SCOPED_TRACE(rows[s].kind);
        for (BExtMod* mod : {static_cast<BExtMod*>(static_cast<BExtModWithTargets<1>*>(
                                 group->modTemplates[BGroup::kNumIntMods + s].object)),
                             copyOf(e->firstVoice, s)}) {
            ASSERT_NE(mod, nullptr);
            EXPECT_FLOAT_EQ(mod->value, rows[s].expected);
            EXPECT_FLOAT_EQ(mod->pendingValue, rows[s].expected);
            EXPECT_EQ(mod->delayTicks, -1);
            EXPECT_FALSE(mod->skip);
            EXPECT_TRUE(mod->StaysConstant());
            EXPECT_FLOAT_EQ(mod->GetStaticSignalValue(), rows[s].expected);
        }
        float out[4];
        copyOf(e->firstVoice, s)->Generate(out, 4);
        for (float v : out)
            EXPECT_FLOAT_EQ(v, rows[s].expected);
    }
    EXPECT_TRUE(release->skip) << "left alone";
    EXPECT_EQ(release->delayTicks, 0);
}

// A controller with a negative initial value is skipped until its first event, which clears the
// skip flag in the template (the value held at once) and in each playing voice (the value from
// the event's tick on). Pitch bend and channel pressure are scaled as they arrive.
TEST_F(ExtModEngineTest, ControllerEventsReachTemplateAndVoicesAtTheirTick)
{
    addZone(0, 60, 72);
    BExtMod* cc = addExtMod(0, S::midiController, 74);
    BExtMod* bend = addExtMod(1, S::pitchBend);
    ASSERT_TRUE(cc && bend);
    EXPECT_EQ(cc->classId, 0x4A020104);
    BNoteEvent* e = noteEvent(64, 100);
    audioSide([&] { engine->NoteOn(e); });
    BVoice* voice = e->firstVoice;
    ASSERT_NE(voice, nullptr);
    ASSERT_TRUE(copyOf(voice, 0) && copyOf(voice, 0)->skip);
    copyOf(voice, 0)->value = 0.1f;

    BControllerEvent event = controller(BControllerEvent::kController, 74, 127);
    event.time = 3 * 32 * 1024 + 7; // in tick 3
    EXPECT_FLOAT_EQ(audioSide([&] { return engine->DoExtModulationUsingModLookupTable(0, &event); }), 1.0f);
    EXPECT_FALSE(cc->skip);
    EXPECT_EQ(cc->value, 1.0f);
    EXPECT_EQ(cc->pendingValue, 1.0f);
    EXPECT_EQ(cc->delayTicks, -1);
    BExtMod* copy = copyOf(voice, 0);
    EXPECT_FALSE(copy->skip);
    EXPECT_EQ(copy->value, 0.1f) << "before its tick the old value holds";
    EXPECT_EQ(copy->pendingValue, 1.0f);
    EXPECT_EQ(copy->delayTicks, 3);
    float out[5];
    copy->Generate(out, 5);
    EXPECT_EQ(std::vector<float>(std::begin(out), std::end(out)), (std::vector<float>{0.1f, 0.1f, 0.1f, 1.0f, 1.0f}));
    EXPECT_TRUE(copy->StaysConstant());

    // In the first tick the value holds at once; another controller number is not heard.
    event = controller(BControllerEvent::kController, 74, 0);
    event.time = 100;
    audioSide([&] { engine->DoExtModulationUsingModLookupTable(0, &event); });
    EXPECT_EQ(copy->value, 0.0f);
    event = controller(BControllerEvent::kController, 75, 64);
    audioSide([&] { engine->DoExtModulationUsingModLookupTable(0, &event); });
    EXPECT_EQ(cc->value, 0.0f);

    const struct {
        int status, data1, data2;
        float value;
        BExtMod* mod;
    } rows[] = {{BControllerEvent::kPitchBend, 0, 64, 0.0f, bend},
                {BControllerEvent::kPitchBend, 127, 127, 0.99987793f, bend},
                {BControllerEvent::kPitchBend, 0, 0, -1.0f, bend}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.status << " " << row.data1 << " " << row.data2);
        event = controller(row.status, row.data1, row.data2);
        EXPECT_FLOAT_EQ(audioSide([&] { return engine->DoExtModulationUsingModLookupTable(0, &event); }), row.value);
        EXPECT_FLOAT_EQ(row.mod->value, row.value);
        EXPECT_FALSE(row.mod->skip);
        EXPECT_FLOAT_EQ(copyOf(voice, 1)->pendingValue, row.value);
        EXPECT_FALSE(copyOf(voice, 1)->skip);
    }
}

// At the release the voice's release-velocity source takes the release velocity (not the note-on
// velocity) from the release's tick on, is no longer skipped and becomes valid.
TEST_F(ExtModEngineTest, TheReleaseVelocityArrivesWithTheRelease)
{
    addZone(0, 60, 72);
    ASSERT_NE(addExtMod(0, S::releaseVelocity), nullptr);
    EXPECT_EQ(program->GetGroup(0)->GetModKindCode(BGroup::kNumIntMods), BContMod::kClassExtVelocity);
    const struct {
        int countdown;
        int tick;
        bool heldNow;
    } rows[] = {{100, 3, false}, {10, 0, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.countdown);
        BNoteEvent* e = noteEvent(64, 20);
        audioSide([&] { engine->NoteOn(e); });
        BVoice* voice = e->firstVoice;
        ASSERT_NE(voice, nullptr);
        BExtMod* copy = copyOf(voice, 0);
        ASSERT_NE(copy, nullptr);
        copy->skip = true;
        EXPECT_FALSE(copy->IsValid());
        voice->releaseVelocity = 127;
        voice->terminationCountdown = row.countdown;
        voice->inBlockStartOffset = 0;
        audioSide([&] { engine->DoTerminateVoice(voice); });
        EXPECT_FALSE(copy->skip);
        EXPECT_TRUE(copy->IsValid());
        EXPECT_EQ(copy->pendingValue, 1.0f);
        EXPECT_EQ(copy->delayTicks, row.tick);
        EXPECT_EQ(copy->value, row.heldNow ? 1.0f : 0.0f);
    }
}

} // namespace
