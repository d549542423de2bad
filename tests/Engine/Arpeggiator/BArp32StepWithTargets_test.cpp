// The step modulator bound to its targets: what a voice copy takes from its template at voice
// start and after a rebuild, set-up values out of range, and the sequence played through the
// voice renderer per voice (with a step value modulated by another modulator) and free-running
// for the whole group.

#include "Engine/Modulation/BModWithTargets.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModBufferManager.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include "../AudioSide.h"
#include "../ModWithTargetsFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using T = BModTargetBase;

constexpr float kControlRate = 44100.0f / 32.0f;
using tessora::test::kAddSignal;

class Arp32StepWithTargetsTest : public tessora::test::ModWithTargetsTest {
public:
    // Sets a template up as the group's builder does: slots compiled, the control rate, then
    // the step count, single trigger, the rate and the step values in use.
    template <class M>
    void SetUpTemplate(M& mod, int modIndex, const std::vector<int>& targets, const std::vector<int>& objects,
                       const std::vector<float>& steps, double increment)
    {
        mod.Initialize(kControlRate);
        mod.InitializeModParser(engine.get());
        mod.modIndex = modIndex;
        for (int i = 0; i < mod.GetNumTargets(); ++i)
            SetSlot(*mod.GetTarget(i), targets[i], objects[i], 1.0f, kAddSignal);
        mod.SetNumSteps(static_cast<int>(steps.size()));
        mod.SetSingleTrigger(false);
        mod.phaseIncrement = increment;
        for (int i = 0; i < static_cast<int>(steps.size()); ++i)
            mod.SetStepValue(i, steps[i]);
    }
    template <class M>
    M* MakeTemplate(int modIndex, const std::vector<int>& targets, const std::vector<int>& objects,
                    const std::vector<float>& steps, double increment)
    {
        M* mod = NewTemplate<M>();
        if (mod == nullptr)
            return nullptr;
        SetUpTemplate(*mod, modIndex, targets, objects, steps, increment);
        return mod;
    }
    // A voice's copy as voice start makes it: bytes of the template, the note's programs,
    // Reset, the template's position when it runs free, the template's coefficients.
    template <class M>
    M* StartVoiceCopy(M& templ)
    {
        auto* copy = CopyBytes(templ);
        copy->PrepareTargetsForNote();
        copy->Reset(0);
        if (templ.shared)
            copy->CopyState(&templ);
        copy->CopyCoefficients(&templ);
        return copy;
    }
    // The pitch the renderer leaves for voice `v` after one block of 128 frames (4 ticks).
    std::vector<float> PitchOf(BVoice& v, std::uint32_t sampleClock)
    {
        const BDSPTimeStamp at{sampleClock, ++render};
        audioSide([&] { return engine->RunModulators(*data, at, v, 128, true); });
        const auto* entry = engine->ModBufferManager(0)->Current(BModBufferManager::Key(T::targetPitch, 0),
                                                                 static_cast<std::int32_t>(render));
        EXPECT_NE(entry, nullptr);
        return entry != nullptr ? std::vector<float>(entry->buffer, entry->buffer + 4) : std::vector<float>{};
    }
    void Order(std::initializer_list<std::int16_t> slots)
    {
        std::fill(std::begin(group->m_modExecOrder), std::end(group->m_modExecOrder), std::int16_t{-1});
        int i = 0;
        for (std::int16_t s : slots)
            group->m_modExecOrder[i++] = s;
    }

    std::unique_ptr<BProcessData> data = [] {
        auto d = std::make_unique<BProcessData>();
        d->threadIndex = 0;
        return d;
    }();
    // Voice serials stay unique across the suite's tests, which share the engine's buffers.
    static inline std::uint32_t render = 300;
};

// A rebuild reaches a playing voice through CopyCoefficients: rate, single trigger and all 32
// step values follow the template, the step count and the position stay the voice's own, and
// targets take intensity and invert bit only, and only with as many slots.
TEST_F(Arp32StepWithTargetsTest, VoiceCopyTakesTheTemplatesCoefficients)
{
    auto* templ = MakeTemplate<BArp32StepWithTargets<2>>(3, {T::targetPitch, T::targetPan}, {-1, -1},
                                                         {1, 2, 3, 4, 5, 6, 7, 8}, 0.25);
    ASSERT_NE(templ, nullptr);
    auto* copy = StartVoiceCopy(*templ);
    EXPECT_EQ(copy->numSteps, 8);
    float values[6];
    copy->Generate(values, 6);
    const double position = copy->phase;
    copy->normalizedFrequency = 0.3f;
    float input[4] = {};
    copy->SetModDataStep(2, input);
    copy->steps[1] = -7.0f; // as a step modulation leaves it

    // The template rebuilt with 16 steps, another rate, single trigger and a step set earlier
    // beyond the steps in use.
    templ->SetNumSteps(16);
    templ->SetSingleTrigger(true);
    templ->phaseIncrement = 0.0625;
    for (int i = 0; i < 16; ++i)
        templ->SetStepValue(i, 10.0f + static_cast<float>(i));
    templ->SetStepValue(31, -1.0f);
    templ->bypass = true;
    templ->GetTarget(0)->intensity = 0.5f;
    templ->GetTarget(0)->flags = BModTargetWithParser::kFlagInvert;
    templ->GetTarget(0)->targetId = T::targetVolume;
    copy->GetTarget(0)->flags = 0x21;
    copy->GetTarget(1)->flags = BModTargetWithParser::kFlagInvert;
    copy->CopyCoefficients(templ);

    EXPECT_EQ(copy->numSteps, 8) << "a playing voice keeps its sequence length";
    EXPECT_EQ(copy->phase, position);
    EXPECT_EQ(copy->phaseIncrement, 0.0625);
    EXPECT_TRUE(copy->singleTrigger);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(copy->steps[i], 10.0f + static_cast<float>(i)) << i;
    EXPECT_EQ(copy->steps[31], -1.0f);
    EXPECT_EQ(copy->normalizedFrequency, 0.3f);
    EXPECT_EQ(copy->stepInputs[2], input);
    EXPECT_TRUE(copy->hasStepInputs);
    EXPECT_TRUE(copy->bypass);
    EXPECT_TRUE(copy->coefficientsCopied);
    EXPECT_EQ(copy->GetTarget(0)->intensity, 0.5f);
    EXPECT_EQ(copy->GetTarget(0)->flags, 0x23);
    EXPECT_EQ(copy->GetTarget(0)->targetId, T::targetPitch) << "no target id";
    EXPECT_EQ(copy->GetTarget(1)->flags, 0);

    // With another slot count the targets stay; the rest still follows.
    auto* other = MakeTemplate<BArp32StepWithTargets<1>>(3, {T::targetPitch}, {-1}, {4, 3}, 0.5);
    ASSERT_NE(other, nullptr);
    other->GetTarget(0)->intensity = 0.125f;
    other->GetTarget(0)->flags = 0;
    copy->coefficientsCopied = false;
    copy->CopyCoefficients(other);
    EXPECT_FALSE(copy->bypass);
    EXPECT_TRUE(copy->coefficientsCopied);
    EXPECT_EQ(copy->GetTarget(0)->intensity, 0.5f);
    EXPECT_EQ(copy->GetTarget(0)->flags, 0x23);
    EXPECT_EQ(copy->phaseIncrement, 0.5);
    EXPECT_FALSE(copy->singleTrigger);
    EXPECT_EQ(copy->steps[0], 4.0f);
    EXPECT_EQ(copy->steps[2], 0.0f);
    EXPECT_EQ(copy->numSteps, 8);
}

// Reset only clears the fresh-coefficients mark, Terminate leaves every byte; the step
// modulator's answers hold for every N.
TEST_F(Arp32StepWithTargetsTest, ResetAndReleaseLeaveTheSequenceWhereItStands)
{
    auto check = [&]<class M>(M* mod) {
        ASSERT_NE(mod, nullptr);
        float values[3];
        mod->Generate(values, 3);
        mod->coefficientsCopied = true;
        std::vector<unsigned char> before(sizeof(M));
        mod->Reset(777);
        EXPECT_FALSE(mod->coefficientsCopied);
        std::memcpy(before.data(), static_cast<void*>(mod), sizeof(M));
        mod->Terminate(1);
        mod->Advance(1000);
        EXPECT_EQ(std::memcmp(before.data(), static_cast<void*>(mod), sizeof(M)), 0);
        mod->Generate(values, 1);
        EXPECT_EQ(values[0], 2.0f) << "the next value comes from the step it stood on";
        EXPECT_TRUE(mod->IsArpeggiator());
        EXPECT_TRUE(mod->IsRetriggerAware());
        EXPECT_TRUE(mod->MustDoSimulatedRunning());
        EXPECT_TRUE(mod->IsFrequencyModulatable());
        EXPECT_TRUE(mod->IsFinished());
        EXPECT_FALSE(mod->IsGlide());
    };
    check(MakeTemplate<BArp32StepWithTargets<1>>(0, {T::targetPitch}, {-1}, {1, 2, 3}, 0.5));
    std::vector<int> ids(16, T::targetPan), objects(16, -1);
    check(MakeTemplate<BArp32StepWithTargets<16>>(0, ids, objects, {1, 2, 3}, 0.5));
}

// Step counts and indexes outside the 32 steps never read or write beyond them.
TEST_F(Arp32StepWithTargetsTest, OutOfRangeSetUpStaysInsideTheSteps)
{
    auto* mod = MakeTemplate<BArp32StepWithTargets<1>>(0, {T::targetPitch}, {-1}, {}, 1.0);
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->numSteps, 1) << "no steps plays one";
    for (int i = 0; i < BArp32Step::kNumSteps; ++i)
        mod->SetStepValue(i, static_cast<float>(i));
    const struct {
        int count;
        int played;
    } counts[] = {{0, 1}, {-5, 1}, {33, 32}, {1000, 32}, {32, 32}, {7, 7}};
    for (const auto& c : counts) {
        mod->SetNumSteps(c.count);
        mod->phase = 0.0;
        std::vector<float> out(70);
        mod->Generate(out.data(), static_cast<int>(out.size()));
        for (int v = 0; v < 70; ++v)
            ASSERT_EQ(out[v], static_cast<float>(v % c.played)) << c.count << " steps, tick " << v;
    }
    BModTargetWithParser& slot = *mod->GetTarget(0);
    const float intensity = slot.intensity;
    mod->SetStepValue(32, 99.0f);
    mod->SetStepValue(-1, 99.0f);
    mod->SetStepValue(1 << 20, 99.0f);
    EXPECT_EQ(mod->stepInputs[0], nullptr);
    EXPECT_EQ(slot.intensity, intensity);
    EXPECT_EQ(mod->numSteps, 7);
    mod->SetStepValue(31, -3.0f);
    EXPECT_EQ(mod->steps[31], -3.0f) << "the last step is written whatever the count";
}

// Through the voice renderer under the real-time guard: 0.1 .. 0.4 at half a step per tick, one
// step value driven by another modulator from the template's value; the copy keeps the last
// driven value when that modulator goes, until the template's coefficients arrive again.
TEST_F(Arp32StepWithTargetsTest, SequencePlaysThroughTheRendererWithAModulatedStep)
{
    ASSERT_TRUE(engine->HasRenderMemory(0));
    auto* steps = group->modTemplates[0].Create<BArp32StepWithTargets<1>>();
    ASSERT_NE(steps, nullptr);
    group->modTemplates[0].active = true;
    SetUpTemplate(*steps, 0, {T::targetPitch}, {-1}, {0.1f, 0.2f, 0.3f, 0.4f}, 0.5);
    // Slot 1 adds 0.5 to step value 2 of slot 0.
    auto* driver = MakeTemplate<BArp32StepWithTargets<1>>(1, {T::targetArp32step_v1 + 1}, {0}, {1.0f}, 0.0);
    ASSERT_NE(driver, nullptr);
    driver->GetTarget(0)->intensity = 0.5f;
    auto* copy = StartVoiceCopy(*steps);
    voice.objects[0] = copy;
    Order({0});

    auto expectPitch = [&](std::vector<float> expected, std::uint32_t clock) {
        const std::vector<float> pitch = PitchOf(voice, clock);
        ASSERT_EQ(pitch.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_FLOAT_EQ(pitch[i], expected[i]) << "tick " << i;
    };
    expectPitch({0.1f, 0.1f, 0.2f, 0.2f}, 1000);
    expectPitch({0.3f, 0.3f, 0.4f, 0.4f}, 1128);
    voice.objects[1] = StartVoiceCopy(*driver);
    Order({1, 0});
    expectPitch({0.1f, 0.1f, 0.7f, 0.7f}, 1256);
    voice.objects[1] = nullptr;
    Order({0});
    expectPitch({0.3f, 0.3f, 0.4f, 0.4f}, 1384);
    expectPitch({0.1f, 0.1f, 0.7f, 0.7f}, 1512);
    EXPECT_FALSE(copy->hasStepInputs);
    copy->CopyCoefficients(steps);
    expectPitch({0.3f, 0.3f, 0.4f, 0.4f}, 1640);
    expectPitch({0.1f, 0.1f, 0.2f, 0.2f}, 1768);
}

// Retrigger off: the first voice of a block generates for the group and the template takes its
// position; a second voice in the same block hears the same values, and a voice that joins later
// starts where the group's sequence stands.
TEST_F(Arp32StepWithTargetsTest, FreeRunningSequenceIsSharedByTheGroup)
{
    ASSERT_TRUE(engine->HasRenderMemory(0));
    auto block = std::make_unique<BContMod::SharedBlock>();
    auto* templ = MakeTemplate<BArp32StepWithTargets<1>>(0, {T::targetPitch}, {-1}, {1, 2, 3, 4, 5}, 0.25);
    ASSERT_NE(templ, nullptr);
    templ->shared = true;
    templ->sharedBuffer = block.get();
    BVoice second;
    second.group = group;
    auto* first = StartVoiceCopy(*templ);
    auto* joining = StartVoiceCopy(*templ);
    voice.objects[0] = first;
    second.objects[0] = joining;
    Order({0});

    const std::vector<float> heard = PitchOf(voice, 5000);
    EXPECT_EQ(heard, (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(PitchOf(second, 5000), heard);
    EXPECT_EQ(templ->phase, 1.0);
    EXPECT_EQ(joining->phase, 1.0);

    auto* late = StartVoiceCopy(*templ);
    BVoice third;
    third.group = group;
    third.objects[0] = late;
    EXPECT_EQ(PitchOf(third, 5128), (std::vector<float>{2, 2, 2, 2}));
    EXPECT_EQ(PitchOf(voice, 5128), (std::vector<float>{2, 2, 2, 2}));
    EXPECT_EQ(templ->phase, 2.0);
    third.objects[0] = nullptr;
    second.objects[0] = nullptr;
}

} // namespace
