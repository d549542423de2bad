// The envelope follower bound to its targets: built in a zeroed pool block as the group does, its
// lifecycle members on template and voice copy, its coefficients from the follower's parameters,
// long and broken blocks of audio, and its block applied to one or more targets directly and
// through the voice renderer.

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
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using T = BModTargetBase;

constexpr float kControlRate = 44100.0f * 0.03125f;
using tessora::test::kAddSignal;

class EnvFollowWithTargetsTest : public tessora::test::ModWithTargetsTest {
public:
    // A template as the group's builder leaves it: slots set and compiled, initialised at the
    // control rate, with the follower's settings.
    template <int N>
    BEnvFollowAWithTargets<N>* MakeTemplate(const std::vector<int>& targets, int modIndex,
                                            const char* script = kAddSignal)
    {
        auto* mod = NewTemplate<BEnvFollowAWithTargets<N>>(kControlRate, modIndex);
        if (mod == nullptr)
            return nullptr;
        for (int i = 0; i < N; ++i)
            SetSlot(*mod->GetTarget(i), targets[i], -1, 0.25f * static_cast<float>(i + 1), script);
        mod->SetParameters(6.0f, -12.0f, 10.0f, 200.0f);
        return mod;
    }
    // A voice's copy as the voice start makes it: bytes of the template, note statements, Reset,
    // then the template's coefficients.
    template <class M>
    M* StartVoiceCopy(M& templ)
    {
        auto* copy = CopyBytes(templ);
        copy->PrepareTargetsForNote();
        copy->Reset(0);
        copy->CopyCoefficients(&templ);
        return copy;
    }
};

std::vector<float> ramp(int n, float peak)
{
    std::vector<float> audio(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        audio[static_cast<std::size_t>(i)] = peak * std::sin(static_cast<float>(i) * 0.07f) *
                                             static_cast<float>(i % 300) / 300.0f;
    return audio;
}

// A zeroed pool block holds a follower with nothing of its own; it is an envelope follower and
// keeps every other answer of the modulator base.
TEST_F(EnvFollowWithTargetsTest, BuiltZeroedAndAnsweringAsAFollower)
{
    auto check = [&]<class M>(M* f, int n) {
        ASSERT_NE(f, nullptr);
        made.push_back(f);
        EXPECT_EQ(f->GetNumTargets(), n);
        for (float v : {f->gain, f->peak, f->envelope, f->attackCoef, f->decayCoef, f->speedBase, f->lastInput,
                        f->atPeak})
            EXPECT_EQ(v, 0.0f);
        EXPECT_TRUE(std::all_of(std::begin(f->values), std::end(f->values), [](float v) { return v == 0.0f; }));
        EXPECT_TRUE(f->IsEnvFollower() && f->IsFinished() && f->IsValid());
        EXPECT_FALSE(f->MustDoSimulatedRunning() || f->StaysConstant() || f->WasConstant() || f->GetSkipExecution() ||
                     f->IsLFO() || f->IsEnvelope() || f->IsZoneLevelEnv() || f->IsArpeggiator() || f->IsGlide() ||
                     f->IsFrequencyModulatable() || f->IsRetriggerAware() || f->ReactsToNoteOff());
        EXPECT_EQ(f->GetConstVal(), 0.0f);
        EXPECT_EQ(f->GetStaticSignalValue(), 0.0f);
    };
    check(BPoolNew<BEnvFollowAWithTargets<1>>(), 1);
    check(BPoolNew<BEnvFollowAWithTargets<16>>(), 16);
}

// The coefficient covers the adaption base over the time in whole audio frames and stays below 1
// whatever the stored adaption speed; gain and adaption base are 2^(dB / 6).
TEST_F(EnvFollowWithTargetsTest, CoefficientsFromTheParameters)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        float base, ms, expected;
    } rows[] = {
        {"10 ms at 44.1 kHz", std::exp2(-10.0f), 10.0f, 0.984405279f},
        {"no time: the base itself", 0.25f, 0.0f, 0.25f},
        {"under one frame", 0.25f, 0.01f, 0.25f},
        {"a time that is not a number", 0.25f, nan, 0.25f},
        {"a time beyond any frame count", 0.25f, 1e12f, 0.99999994f},
        {"base 1 stays below 1", 1.0f, 100.0f, 0.99999994f},
        {"base above 1 stays below 1", 4.0f, 100.0f, 0.99999994f},
        {"infinite base", inf, 100.0f, 0.99999994f},
        {"base 0 follows at once", 0.0f, 100.0f, 0.0f},
        {"base that is not a number", nan, 100.0f, 0.0f},
        {"negative base", -0.5f, 100.0f, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const float c = BEnvFollowA::Coefficient(row.base, row.ms, kControlRate);
        EXPECT_FLOAT_EQ(c, row.expected);
        EXPECT_LT(c, 1.0f);
        EXPECT_GE(c, 0.0f);
    }

    auto* f = MakeTemplate<1>({T::targetPitch}, 0);
    ASSERT_NE(f, nullptr);
    f->SetParameters(12.0f, -6.0f, 5.0f, 40.0f);
    EXPECT_FLOAT_EQ(f->gain, 4.0f);
    EXPECT_FLOAT_EQ(f->speedBase, 0.5f);
    EXPECT_FLOAT_EQ(f->attackCoef, static_cast<float>(std::pow(0.5, 1.0 / 220)));
    EXPECT_FLOAT_EQ(f->decayCoef, static_cast<float>(std::pow(0.5, 1.0 / 1764)));
}

// Whatever the adaption speed, gain and input (loud, silent, not a number), the detector level and
// the envelope stay within 0..1 and the window holds only such values.
TEST_F(EnvFollowWithTargetsTest, StateStaysWithinFullScale)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float gainDb, adaption;
        float audioValue; // a frame of this value in every 50
    } rows[] = {{0.0f, 60.0f, 0.5f}, {24.0f, 600.0f, 1.0f}, {0.0f, nan, 0.5f}, {nan, -12.0f, 0.5f},
                {0.0f, -12.0f, nan}, {0.0f, inf, inf},      {0.0f, -inf, -inf}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "gain " << row.gainDb << " adaption " << row.adaption << " audio "
                                        << row.audioValue);
        auto* f = BPoolNew<BEnvFollowAWithTargets<1>>();
        ASSERT_NE(f, nullptr);
        made.push_back(f);
        f->Initialize(kControlRate);
        f->SetParameters(row.gainDb, row.adaption, 10.0f, 100.0f);
        EXPECT_LT(f->attackCoef, 1.0f);
        EXPECT_LT(f->decayCoef, 1.0f);
        std::vector<float> audio = ramp(512, 0.9f);
        for (std::size_t i = 0; i < audio.size(); i += 50)
            audio[i] = row.audioValue;
        std::vector<float> silence(512, 0.0f);
        for (int block = 0; block < 6; ++block) {
            f->SetAudioIn(block < 3 ? audio.data() : silence.data(), 512);
            for (float v : {f->peak, f->envelope, f->lastInput}) {
                ASSERT_GE(v, 0.0f) << "block " << block;
                ASSERT_LE(v, 1.0f) << "block " << block;
            }
            for (float v : f->values)
                ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "block " << block;
        }
    }
}

// A block longer than the window is followed frame by frame all through, as the same audio in
// window-sized blocks is; the window keeps the level of the block's last 1024 frames and nothing
// before the window is written.
TEST_F(EnvFollowWithTargetsTest, ABlockLongerThanTheWindowIsFollowedWhole)
{
    auto* whole = MakeTemplate<1>({T::targetPitch}, 0);
    ASSERT_NE(whole, nullptr);
    auto* halves = StartVoiceCopy(*whole);
    const std::vector<float> audio = ramp(2048 + 96, 1.0f);

    whole->SetAudioIn(audio.data(), 96);
    halves->SetAudioIn(audio.data(), 96);
    const float peak = whole->peak;
    whole->SetAudioIn(audio.data() + 96, 2048);
    halves->SetAudioIn(audio.data() + 96, 1024);
    halves->SetAudioIn(audio.data() + 96 + 1024, 1024);
    EXPECT_NE(whole->peak, peak);
    EXPECT_EQ(whole->peak, halves->peak);
    EXPECT_EQ(whole->envelope, halves->envelope);
    EXPECT_EQ(whole->lastInput, halves->lastInput);
    EXPECT_EQ(whole->atPeak, halves->atPeak);
    for (int i = 0; i < BEnvFollowA::kWindow; ++i)
        EXPECT_EQ(whole->values[i], halves->values[i]) << i;

    // A block of 1056 frames: its first 32 belong before the window's first value.
    auto* longer = StartVoiceCopy(*whole);
    longer->SetAudioIn(audio.data(), 1056);
    auto* shorter = StartVoiceCopy(*whole);
    shorter->SetAudioIn(audio.data(), 32);
    shorter->SetAudioIn(audio.data() + 32, 1024);
    EXPECT_EQ(longer->envelope, shorter->envelope);
    for (int i = 0; i < BEnvFollowA::kWindow; ++i)
        EXPECT_EQ(longer->values[i], shorter->values[i]) << i;
}

// CopyCoefficients takes bypass, gain and both coefficients and marks them fresh; the slots'
// intensity and invert bit only when both have as many slots; the follower's level and window
// never.
TEST_F(EnvFollowWithTargetsTest, CopyCoefficientsTakesSettingsNotState)
{
    auto* templ2 = MakeTemplate<2>({T::targetPitch, T::targetPan}, 0);
    auto* templ3 = MakeTemplate<3>({T::targetPitch, T::targetPan, T::targetVolume}, 0);
    ASSERT_TRUE(templ2 && templ3);
    for (BContMod* t : {static_cast<BContMod*>(templ2), static_cast<BContMod*>(templ3)}) {
        auto* f = static_cast<BEnvFollowA*>(t);
        f->bypass = true;
        f->gain = 3.0f;
        f->attackCoef = 0.5f;
        f->decayCoef = 0.75f;
        t->GetTarget(0)->intensity = 0.9f;
        t->GetTarget(0)->flags = BModTargetWithParser::kFlagInvert;
        t->GetTarget(1)->intensity = 0.6f;
        t->GetTarget(1)->flags = 0;
    }
    for (BContMod* source : {static_cast<BContMod*>(templ2), static_cast<BContMod*>(templ3)}) {
        const bool sameCount = source == templ2;
        SCOPED_TRACE(sameCount ? "same slot count" : "other slot count");
        auto* copy = MakeTemplate<2>({T::targetPitch, T::targetPan}, 0);
        ASSERT_NE(copy, nullptr);
        const std::vector<float> audio = ramp(256, 0.8f);
        copy->SetAudioIn(audio.data(), 256);
        const float peak = copy->peak, envelope = copy->envelope, speedBase = copy->speedBase;
        const std::vector<float> window(std::begin(copy->values), std::end(copy->values));
        copy->GetTarget(0)->flags = 0x01 | 0x04 | 0x40;
        copy->GetTarget(1)->flags = BModTargetWithParser::kFlagInvert | 0x08;
        copy->coefficientsCopied = false;

        copy->CopyCoefficients(source);
        EXPECT_TRUE(copy->bypass);
        EXPECT_TRUE(copy->coefficientsCopied);
        EXPECT_EQ(copy->gain, 3.0f);
        EXPECT_EQ(copy->attackCoef, 0.5f);
        EXPECT_EQ(copy->decayCoef, 0.75f);
        EXPECT_EQ(copy->peak, peak);
        EXPECT_EQ(copy->envelope, envelope);
        EXPECT_EQ(copy->speedBase, speedBase);
        EXPECT_EQ(std::vector<float>(std::begin(copy->values), std::end(copy->values)), window);
        EXPECT_EQ(copy->GetTarget(0)->intensity, sameCount ? 0.9f : 0.25f);
        EXPECT_EQ(copy->GetTarget(1)->intensity, sameCount ? 0.6f : 0.5f);
        EXPECT_EQ(copy->GetTarget(0)->flags, sameCount ? 0x01 | 0x04 | 0x40 | BModTargetWithParser::kFlagInvert
                                                       : 0x01 | 0x04 | 0x40);
        EXPECT_EQ(copy->GetTarget(1)->flags, sameCount ? 0x08 : BModTargetWithParser::kFlagInvert | 0x08);
        EXPECT_EQ(copy->GetTarget(0)->targetId, T::targetPitch);
    }
}

// Reset clears level, envelope and window and keeps the settings; CopyState takes the level and
// envelope only; Initialize touches only rate and voice count; phase and release change nothing.
TEST_F(EnvFollowWithTargetsTest, LifecycleMembersTouchOnlyWhatTheyOwn)
{
    auto* f = MakeTemplate<2>({T::targetPitch, T::targetPan}, 0);
    auto* other = MakeTemplate<2>({T::targetPitch, T::targetPan}, 0);
    ASSERT_TRUE(f && other);
    const std::vector<float> audio = ramp(1024, 0.9f);
    f->SetAudioIn(audio.data(), 1024);
    other->SetAudioIn(audio.data(), 300);
    f->bypass = true;

    // Phase and release: every byte stays, and the phase record is left as it was.
    std::vector<unsigned char> bytes(sizeof *f);
    std::memcpy(bytes.data(), static_cast<void*>(f), sizeof *f);
    BCMPhase phase;
    phase.phase = 0.375;
    phase.stage = 5;
    phase.extra[0] = 7;
    f->SetPhase(phase);
    f->GetPhase(phase);
    f->Terminate(3);
    EXPECT_EQ(std::memcmp(bytes.data(), static_cast<void*>(f), sizeof *f), 0);
    EXPECT_EQ(phase.phase, 0.375);
    EXPECT_EQ(phase.stage, 5);
    EXPECT_EQ(phase.extra[0], 7u);

    // CopyState: level and envelope, not the window.
    f->CopyState(other);
    EXPECT_EQ(f->peak, other->peak);
    EXPECT_EQ(f->envelope, other->envelope);
    EXPECT_NE(std::memcmp(f->values, other->values, sizeof f->values), 0);

    // Initialize twice: only the rate and the voice count.
    f->runState = 4;
    const float gain = f->gain, attack = f->attackCoef, decay = f->decayCoef, peak = f->peak;
    f->Initialize(1000.0f);
    f->Initialize(kControlRate);
    EXPECT_EQ(f->runState, 0);
    EXPECT_EQ(f->GetSampleRate(), kControlRate);
    EXPECT_EQ(f->gain, gain);
    EXPECT_EQ(f->attackCoef, attack);
    EXPECT_EQ(f->decayCoef, decay);
    EXPECT_EQ(f->peak, peak);

    // Reset with any start position: silence out, settings kept.
    for (int start : {0, 12345, -1}) {
        f->SetAudioIn(audio.data(), 1024);
        f->coefficientsCopied = true;
        f->Reset(start);
        EXPECT_FALSE(f->coefficientsCopied);
        EXPECT_EQ(f->peak, 0.0f);
        EXPECT_EQ(f->envelope, 0.0f);
        EXPECT_TRUE(f->bypass);
        EXPECT_EQ(f->gain, gain);
        EXPECT_EQ(f->attackCoef, attack);
        EXPECT_EQ(f->decayCoef, decay);
        float out[32];
        std::fill(std::begin(out), std::end(out), -1.0f);
        f->Generate(out, 32);
        for (float v : out)
            EXPECT_EQ(v, 0.0f) << "start " << start;
    }
}

// The instance for one slot gives its slot the buffer values, constant mark and display value
// that the instance for two gives its first slot with the same target, intensity and program.
TEST_F(EnvFollowWithTargetsTest, OneSlotRunsAsTheFirstOfTwo)
{
    auto* one = MakeTemplate<1>({T::targetPitch}, 2);
    auto* two = MakeTemplate<2>({T::targetPitch, T::targetPan}, 2);
    ASSERT_TRUE(one && two);
    const std::vector<float> audio = ramp(1024, 0.9f);
    struct Result {
        std::vector<float> values;
        std::uint8_t constant;
        float display;
    };
    auto run = [&](BContMod& mod, BEnvFollowA& follower, float intensity) {
        mod.GetTarget(0)->intensity = intensity;
        follower.Reset(0);
        mod.PrepareTargetsForNote();
        follower.SetAudioIn(audio.data(), 1024);
        float values[6];
        follower.Generate(values, 6);
        ++stamp.renderSerial;
        manager->numUsed = 0;
        auto feedback = std::make_unique<BVisualModFeedback>();
        const std::int16_t counts[16] = {};
        mod.RunForAllTargetsInt(engine.get(), &voice, values, stamp, manager.get(), 6, counts, 2, false,
                                feedback.get());
        const int key = BModBufferManager::Key(T::targetPitch, 0);
        const auto* entry = manager->Current(key, static_cast<std::int32_t>(stamp.renderSerial));
        EXPECT_NE(entry, nullptr);
        if (entry == nullptr)
            return Result{};
        return Result{std::vector<float>(entry->buffer, entry->buffer + 6), entry->constant,
                      feedback->keys[key].value};
    };
    for (float intensity : {0.5f, 0.0f}) {
        SCOPED_TRACE(intensity);
        const Result a = run(*one, *one, intensity);
        const Result b = run(*two, *two, intensity);
        EXPECT_EQ(a.values, b.values);
        EXPECT_EQ(a.constant, b.constant);
        EXPECT_EQ(a.display, b.display);
        EXPECT_EQ(a.constant, intensity == 0.0f ? 1 : 0) << "only a zero intensity makes the block constant";
        if (intensity > 0.0f) {
            EXPECT_GT(a.values[5], 0.0f) << "the envelope reached the target";
            EXPECT_FLOAT_EQ(a.values[5], one->values[5] * intensity);
        }
    }
}

// Through the voice renderer, under the real-time guard: a voice's follower delivers the window of
// the audio it heard before to its pitch target, value for value, and leaves it untouched while
// bypassed.
TEST_F(EnvFollowWithTargetsTest, VoicePitchFollowsTheEnvelopeThroughTheRenderer)
{
    ASSERT_TRUE(engine->HasRenderMemory(0));
    auto* templ = MakeTemplate<2>({T::targetPitch, T::targetPan}, 0);
    ASSERT_NE(templ, nullptr);
    auto* copy = StartVoiceCopy(*templ);
    const std::vector<float> audio = ramp(1024, 0.9f);
    copy->SetAudioIn(audio.data(), 1024);
    voice.objects[0] = copy;
    std::fill(std::begin(group->m_modExecOrder), std::end(group->m_modExecOrder), std::int16_t{-1});
    group->m_modExecOrder[0] = 0;
    auto data = std::make_unique<BProcessData>();
    data->threadIndex = 0;
    std::uint32_t render = 300;

    for (bool bypass : {false, true}) {
        SCOPED_TRACE(bypass ? "bypassed" : "running");
        copy->bypass = bypass;
        const BDSPTimeStamp at{4096, ++render};
        audioSide([&] { return engine->RunModulators(*data, at, voice, 128, true); });
        const BModBufferManager& threadBuffers = *engine->ModBufferManager(0);
        const auto* pitch =
            threadBuffers.Current(BModBufferManager::Key(T::targetPitch, 0), static_cast<std::int32_t>(render));
        if (bypass) {
            EXPECT_EQ(pitch, nullptr);
            continue;
        }
        ASSERT_NE(pitch, nullptr);
        for (int v = 0; v < 4; ++v)
            EXPECT_FLOAT_EQ(pitch->buffer[v], copy->values[v] * 0.25f) << v;
        EXPECT_GT(pitch->buffer[3], 0.0f);
    }
}

} // namespace
