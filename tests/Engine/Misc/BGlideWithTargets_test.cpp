// The glide bound to its targets: the ramp a voice copy gets at voice start, what voice set-up
// and rebuilds do to a glide under way, the block applied to one or two targets, and a voice's
// pitch gliding through the voice renderer.

#include "Engine/Modulation/BModWithTargets.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Modulation/BModBufferManager.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Modulation/BVisualModFeedback.h"
#include "Engine/Voice/BVoice.h"

#include "Engine/EngineCore/BNoteEvent.h"
#include "Engine/Model/BProgram.h"

#include "../AudioSide.h"
#include "../ModWithTargetsFixture.h"
#include "../ZonedInstrumentFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using T = BModTargetBase;

constexpr float kControlRate = 44100.0f / 32.0f;
// No note handler: the slots keep the default tail.
const char* const kModulateOnly = "on modulate\n$out := $in + $signal * $intensity\nend on\n";

// Every value of a glide set to `distance` until it has held 0 for a while.
std::vector<float> ramp(BGlide& glide, int distance, int blocks = 12)
{
    glide.SetDistance(static_cast<float>(distance));
    std::vector<float> out(static_cast<std::size_t>(blocks) * 32, -99.0f);
    for (int b = 0; b < blocks; ++b)
        glide.Generate(out.data() + b * 32, 32);
    return out;
}

int nonZero(const std::vector<float>& values)
{
    int n = 0;
    while (n < static_cast<int>(values.size()) && values[n] != 0.0f)
        ++n;
    return n;
}

struct RampCase {
    const char* name;
    bool fixedTime;
    float timeMs;
    int lastKey, previousKey; // the voice's key and the note-on before it
    float first;
    int values; // non-zero values before the glide holds 0
};

class GlideWithTargetsRamp : public ::testing::TestWithParam<RampCase> {};

TEST_P(GlideWithTargetsRamp, VoiceCopyGlidesOverTheKeyDistance)
{
    const RampCase& c = GetParam();
    BGlideWithTargets<1> glide;
    glide.Initialize(kControlRate);
    glide.fixedTime = c.fixedTime;
    glide.timeMs = c.timeMs;
    const std::vector<float> out = ramp(glide, c.lastKey - c.previousKey);

    EXPECT_FLOAT_EQ(out[0], c.first);
    const int n = nonZero(out);
    EXPECT_EQ(n, c.values);
    for (int i = 0; i < static_cast<int>(out.size()); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        if (i >= n) {
            ASSERT_EQ(out[i], 0.0f) << "tick " << i << " holds 0 once the glide is done";
        } else if (i > 0) {
            ASSERT_LT(std::fabs(out[i]), std::fabs(out[i - 1])) << "tick " << i;
        }
    }
    if (c.values > 1) {
        const float length = (c.fixedTime ? c.timeMs : c.timeMs * std::fabs(c.first) * 12.0f) * 0.001f * kControlRate;
        EXPECT_NEAR(out[1] - out[0], -c.first / length, 1e-6f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlideWithTargetsRamp,
    ::testing::Values(
        // 10 ms per semitone over 7: 96.47 ticks.
        RampCase{"SpeedUpASeventh", false, 10.0f, 67, 60, -7.0f / 12.0f, 97},
        // 100 ms whatever the distance: 137.8 ticks.
        RampCase{"TimeDownAFourth", true, 100.0f, 60, 65, 5.0f / 12.0f, 138},
        RampCase{"FirstNoteOfTheSlot", false, 10.0f, 60, 60, 0.0f, 0},
        RampCase{"MoreThanAnOctaveUpIsAnOctave", true, 20.0f, 60, 40, -1.0f, 28},
        RampCase{"MoreThanAnOctaveDownIsAnOctave", true, 20.0f, 40, 60, 1.0f, 28},
        // No length: the distance for one tick, then done, never an infinite step or NaN.
        RampCase{"NoTimeJumps", false, 0.0f, 67, 60, -7.0f / 12.0f, 1},
        RampCase{"NoTimeJumpsDown", true, 0.0f, 55, 60, 5.0f / 12.0f, 1},
        RampCase{"TimeNotANumberJumps", true, std::numeric_limits<float>::quiet_NaN(), 67, 60, -7.0f / 12.0f, 1},
        RampCase{"InfiniteTimeJumps", false, std::numeric_limits<float>::infinity(), 67, 60, -7.0f / 12.0f, 1}),
    [](const auto& info) { return std::string(info.param.name); });

class GlideWithTargetsTest : public tessora::test::ModWithTargetsTest {
public:
    // A template as the group's builder leaves it: slots set and compiled, at the control rate.
    template <class M>
    M* MakeTemplate(const std::vector<int>& targets, int modIndex, float timeMs = 10.0f, bool fixedTime = false)
    {
        M* mod = NewTemplate<M>(kControlRate, modIndex);
        if (mod == nullptr)
            return nullptr;
        mod->timeMs = timeMs;
        mod->fixedTime = fixedTime;
        for (int i = 0; i < mod->GetNumTargets(); ++i)
            SetSlot(*mod->GetTarget(i), targets[i], -1, 0.5f * static_cast<float>(i + 1), kModulateOnly);
        return mod;
    }
    // A voice's copy as voice start makes it: the template's bytes, the note's programs, Reset,
    // the distance, the template's coefficients.
    template <class M>
    M* StartVoiceCopy(M& templ, int distance)
    {
        auto* copy = CopyBytes(templ);
        copy->PrepareTargetsForNote();
        copy->Reset(0);
        copy->SetDistance(static_cast<float>(distance));
        copy->CopyCoefficients(&templ);
        return copy;
    }
};

// A rebuild while the voice glides: CopyCoefficients takes the bypass flag and, with as many
// slots, the intensities and invert bits only; the glide runs on with the time it started with.
TEST_F(GlideWithTargetsTest, CoefficientsFromTheTemplateLeaveTheGlideUnderWay)
{
    auto* templ = MakeTemplate<BGlideWithTargets<2>>({T::targetPitch, T::targetPan}, 0, 10.0f);
    ASSERT_NE(templ, nullptr);
    auto* copy = StartVoiceCopy(*templ, 7);
    auto* reference = StartVoiceCopy(*templ, 7);
    float a[8], b[8];
    copy->Generate(a, 8);
    reference->Generate(b, 8);

    templ->timeMs = 500.0f;
    templ->fixedTime = true;
    templ->bypass = true;
    templ->GetTarget(0)->intensity = 0.25f;
    templ->GetTarget(0)->flags = BModTargetWithParser::kFlagInvert;
    templ->GetTarget(1)->flags = 0;
    copy->GetTarget(0)->flags = BModTargetWithParser::kFlagIntensityVariant | 0x20;
    copy->GetTarget(1)->flags = BModTargetWithParser::kFlagInvert | 0x20;
    copy->Reset(12345); // at any start position: only the coefficients mark
    copy->CopyCoefficients(templ);

    EXPECT_TRUE(copy->bypass);
    EXPECT_TRUE(copy->coefficientsCopied);
    EXPECT_EQ(copy->GetTarget(0)->intensity, 0.25f);
    EXPECT_EQ(copy->GetTarget(0)->flags, BModTargetWithParser::kFlagInvert | BModTargetWithParser::kFlagIntensityVariant | 0x20);
    EXPECT_EQ(copy->GetTarget(1)->flags, 0x20) << "an invert bit the template lacks is cleared, the rest stays";
    EXPECT_EQ(copy->timeMs, 10.0f);
    EXPECT_FALSE(copy->fixedTime);
    copy->Generate(a, 8);
    reference->Generate(b, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(a[i], b[i]) << "the glide goes on where it stood, tick " << i;

    // From a template with another slot count only the bypass flag and the mark arrive.
    auto* other = MakeTemplate<BGlideWithTargets<3>>({T::targetPitch, T::targetPan, T::targetVolume}, 1);
    ASSERT_NE(other, nullptr);
    other->bypass = false;
    other->GetTarget(0)->intensity = 0.75f;
    other->GetTarget(1)->flags = BModTargetWithParser::kFlagInvert;
    copy->coefficientsCopied = false;
    copy->CopyCoefficients(other);
    EXPECT_FALSE(copy->bypass);
    EXPECT_TRUE(copy->coefficientsCopied);
    EXPECT_EQ(copy->GetTarget(0)->intensity, 0.25f);
    EXPECT_EQ(copy->GetTarget(1)->flags, 0x20);
}

// The members a glide does not use leave every byte of it alone, and the phase record too.
TEST_F(GlideWithTargetsTest, PhaseStateAndReleaseLeaveTheGlideAlone)
{
    auto* templ = MakeTemplate<BGlideWithTargets<1>>({T::targetPitch}, 0, 10.0f);
    ASSERT_NE(templ, nullptr);
    auto* copy = StartVoiceCopy(*templ, -5);
    float values[5];
    copy->Generate(values, 5);
    auto* other = StartVoiceCopy(*templ, 3);
    std::vector<unsigned char> before(sizeof(*copy)), otherBefore(sizeof(*other));
    std::memcpy(before.data(), static_cast<void*>(copy), before.size());
    std::memcpy(otherBefore.data(), static_cast<void*>(other), otherBefore.size());

    BCMPhase phase;
    phase.phase = 0.375;
    phase.stage = 3;
    phase.extra[1] = 9;
    copy->GetPhase(phase);
    copy->SetPhase(phase);
    copy->CopyState(other);
    copy->Terminate(2);
    EXPECT_EQ(phase.phase, 0.375);
    EXPECT_EQ(phase.stage, 3);
    EXPECT_EQ(phase.extra[1], 9u);
    EXPECT_EQ(std::memcmp(before.data(), static_cast<void*>(copy), before.size()), 0);
    EXPECT_EQ(std::memcmp(otherBefore.data(), static_cast<void*>(other), otherBefore.size()), 0);
    EXPECT_TRUE(copy->IsGlide());
    EXPECT_TRUE(copy->IsFinished());
    EXPECT_FALSE(copy->MustDoSimulatedRunning());
    EXPECT_FALSE(copy->IsRetriggerAware());

    // A new rate changes the step from the next distance on, not the glide under way.
    const float step = copy->step;
    copy->runState = 4;
    copy->Initialize(kControlRate * 2.0f);
    EXPECT_EQ(copy->step, step);
    EXPECT_EQ(copy->runState, 0);
    EXPECT_EQ(copy->GetSampleRate(), kControlRate * 2.0f);
    copy->SetDistance(-5.0f);
    EXPECT_FLOAT_EQ(copy->step, step * 0.5f);
}

// The glide's block through the target template: with one slot exactly what the first slot of a
// two-slot glide gives: buffer, constant mark and display value.
TEST_F(GlideWithTargetsTest, OneSlotGivesWhatTheFirstOfTwoGives)
{
    auto* one = MakeTemplate<BGlideWithTargets<1>>({T::targetPitch}, 2, 10.0f);
    auto* two = MakeTemplate<BGlideWithTargets<2>>({T::targetPitch, T::targetPan}, 2, 10.0f);
    ASSERT_TRUE(one && two);
    auto* a = StartVoiceCopy(*one, 4);
    auto* b = StartVoiceCopy(*two, 4);
    const std::int16_t counts[16] = {};
    auto run = [&](BContMod& glide, std::vector<float>& pitch, bool& constant, float& shown) {
        auto feedback = std::make_unique<BVisualModFeedback>();
        NewVoiceBlock();
        float values[4];
        glide.Generate(values, 4);
        glide.RunForAllTargetsInt(engine.get(), &voice, values, stamp, manager.get(), 4, counts, 2,
                                  glide.WasConstant(), feedback.get());
        EXPECT_FALSE(glide.coefficientsCopied) << "the run consumes the fresh-coefficients mark";
        const auto* entry = manager->Current(BModBufferManager::Key(T::targetPitch, 0),
                                             static_cast<std::int32_t>(stamp.renderSerial));
        ASSERT_NE(entry, nullptr);
        pitch.assign(entry->buffer, entry->buffer + 4);
        constant = entry->constant != 0;
        shown = feedback->keys[BModBufferManager::Key(T::targetPitch, 0)].value;
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(pitch[i], values[i] * 0.5f) << "pitch starts from 0 and adds the glide, tick " << i;
    };
    std::vector<float> pitchA, pitchB;
    bool constA = true, constB = true;
    float shownA = 0.0f, shownB = 1.0f;
    run(*a, pitchA, constA, shownA);
    run(*b, pitchB, constB, shownB);
    EXPECT_EQ(pitchA, pitchB);
    EXPECT_FALSE(constA);
    EXPECT_EQ(constA, constB);
    EXPECT_EQ(shownA, shownB);
    EXPECT_FLOAT_EQ(pitchA[0], -4.0f / 12.0f * 0.5f);
}

// Through the voice renderer under the real-time guard: the voice's pitch glides from the
// previous key to 0 over the glide time, the release changes nothing, and a bypassed glide waits.
TEST_F(GlideWithTargetsTest, VoicePitchGlidesThroughTheRenderer)
{
    ASSERT_TRUE(engine->HasRenderMemory(0));
    // 20 ms for the whole glide: 27.6 ticks, 7 blocks of 4 ticks.
    auto* templ = MakeTemplate<BGlideWithTargets<1>>({T::targetPitch}, 0, 20.0f, true);
    ASSERT_NE(templ, nullptr);
    templ->GetTarget(0)->intensity = 1.0f;
    auto* copy = StartVoiceCopy(*templ, 12);
    auto* reference = StartVoiceCopy(*templ, 12);
    voice.objects[0] = copy;
    std::fill(std::begin(group->m_modExecOrder), std::end(group->m_modExecOrder), std::int16_t{-1});
    group->m_modExecOrder[0] = 0;
    auto data = std::make_unique<BProcessData>();
    data->threadIndex = 0;
    std::uint32_t render = 500;
    const BModBufferManager& threadBuffers = *engine->ModBufferManager(0);

    auto block = [&](std::uint32_t clock) {
        const BDSPTimeStamp at{clock, ++render};
        audioSide([&] { return engine->RunModulators(*data, at, voice, 128, true); });
        return threadBuffers.Current(BModBufferManager::Key(T::targetPitch, 0), static_cast<std::int32_t>(render));
    };
    float expected[4];
    for (int b = 0; b < 9; ++b) {
        SCOPED_TRACE(b);
        if (b == 2)
            copy->Terminate(1);
        const auto* pitch = block(1000u + 128u * static_cast<std::uint32_t>(b));
        ASSERT_NE(pitch, nullptr);
        reference->Generate(expected, 4);
        for (int v = 0; v < 4; ++v)
            EXPECT_FLOAT_EQ(pitch->buffer[v], expected[v]) << v;
        if (b == 0) {
            EXPECT_FLOAT_EQ(pitch->buffer[0], -1.0f);
        }
        if (b >= 7) {
            EXPECT_EQ(pitch->buffer[3], 0.0f) << "done and holding the key's own pitch";
        }
    }

    // A bypassed glide writes nothing and does not move.
    auto* waiting = StartVoiceCopy(*templ, -3);
    voice.objects[0] = waiting;
    waiting->bypass = true;
    const float position = waiting->position;
    EXPECT_EQ(block(9000u), nullptr);
    EXPECT_EQ(waiting->position, position);
}

// Notes played through the engine: each voice's glide copy starts from the slot's note-on
// before its own, up or down, and the slot's first note does not glide.
class GlideNotesTest : public tessora::test::ZonedInstrumentEngineTest {};

TEST_F(GlideNotesTest, EachVoiceGlidesFromTheSlotsPreviousNote)
{
    addZone(0, 0, 127);
    BGroup* group = program->GetGroup(0);
    auto* templ = group->modTemplates[0].Create<BGlideWithTargets<1>>();
    ASSERT_NE(templ, nullptr);
    group->modTemplates[0].active = true;
    templ->Initialize(kControlRate);
    templ->timeMs = 10.0f;
    templ->GetTarget(0)->targetId = T::targetPitch;

    const struct {
        int key;
        float first; // the voice's first glide value
    } notes[] = {{60, 0.0f}, {67, -7.0f / 12.0f}, {62, 5.0f / 12.0f}, {62, 0.0f}, {90, -1.0f}};
    for (const auto& note : notes) {
        SCOPED_TRACE(note.key);
        BNoteEvent* e = engine->InsertNoteEvent();
        ASSERT_NE(e, nullptr);
        e->program = 0;
        e->channel = 0;
        e->note = note.key;
        e->velocity = 100;
        e->eventId = engine->NextEventId();
        engine->NoteOn(e);
        ASSERT_NE(e->firstVoice, nullptr);
        auto* glide = dynamic_cast<BGlide*>(e->firstVoice->objects[0]);
        ASSERT_NE(glide, nullptr);
        ASSERT_NE(glide, templ);
        float values[2];
        glide->Generate(values, 2);
        EXPECT_FLOAT_EQ(values[0], note.first);
        EXPECT_EQ(templ->position, 0.0f) << "the template never glides";
    }
}

} // namespace
