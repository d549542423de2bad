// The saw-tooth, random and both multi-wave LFOs bound to their targets: as the group builds them
// (a zeroed pool block), as templates and voices initialise and reset them, applying one block
// to 1 to 16 targets with compiled scripts, and run by the voice renderer with their frequency,
// pulse-width and start-phase inputs connected.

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

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using T = BModTargetBase;

constexpr float kControlRate = 44100.0f * 0.03125f;
constexpr std::uint32_t kSeed = 12345u;
using tessora::test::kAddSignal;

template <class M>
concept MultiWave = requires(M m) { m.levelSine; };
template <class M>
concept RandomSource = requires(M m) { m.randomState; };

// The four families, each handed to `f` as its class template with its name and whether it has
// a pulse width.
template <class F>
void forEachFamily(F&& f)
{
    f.template operator()<BLfoSawToothWithTargets>("saw-tooth", false);
    f.template operator()<BLfoChaoticWithTargets>("random", false);
    f.template operator()<BLfoMultiWithTargets>("multi", true);
    f.template operator()<BLfoMultiDigitalWithTargets>("multi digital", true);
}

// Only the held random value reaches the output of a multi-wave LFO.
template <class M>
void randomOnly(M& lfo)
{
    if constexpr (MultiWave<M>) {
        lfo.levelSine = lfo.levelSawtooth = lfo.levelTriangle = lfo.levelRectangle = 0.0f;
        lfo.levelRandom = 1.0f;
    }
}

class LfoWithTargetsTest : public tessora::test::ModWithTargetsTest {
public:
    void SetUp() override
    {
        ModWithTargetsTest::SetUp();
        savedClock = BLfoBase::seedClock;
        BLfoBase::seedClock = []() noexcept -> std::uint32_t { return kSeed; };
    }
    void TearDown() override
    {
        ModWithTargetsTest::TearDown();
        BLfoBase::seedClock = savedClock;
    }

    // A template as the group's builder leaves it: slots set and compiled, initialised at the
    // modulation rate, its "init" run.
    template <class M>
    M* MakeTemplate(const std::vector<int>& targets, const std::vector<int>& objects, const std::vector<std::string>& scripts,
                    int modIndex)
    {
        M* mod = NewTemplate<M>(kControlRate, modIndex);
        if (mod == nullptr)
            return nullptr;
        for (int i = 0; i < mod->GetNumTargets(); ++i)
            SetSlot(*mod->GetTarget(i), targets[i], objects[i], 0.05f * static_cast<float>(i + 1), scripts[i].c_str());
        return mod;
    }
    // A voice's copy as the voice start makes it: bytes of the template, reset, its coefficients.
    template <class M>
    M* StartVoiceCopy(M& templ)
    {
        auto* copy = CopyBytes(templ);
        copy->Reset(0);
        copy->CopyCoefficients(&templ);
        copy->PrepareTargetsForNote();
        return copy;
    }

    BLfoBase::SeedClock savedClock = nullptr;
};

// Built in a zeroed pool block, every family starts with the LFO defaults and nothing of its
// own; Initialize and Reset then give the random and multi-wave fields their values.
TEST_F(LfoWithTargetsTest, BuiltInitialisedAndResetAsTheGroupAndItsVoicesDo)
{
    forEachFamily([&]<template <int> class F>(const char* name, bool pulseWidth) {
        SCOPED_TRACE(name);
        auto check = [&]<class M>(M* lfo, int targets) {
            ASSERT_NE(lfo, nullptr);
            made.push_back(lfo);
            EXPECT_EQ(lfo->GetNumTargets(), targets);
            EXPECT_EQ(lfo->invSampleRate, 1.0f / 44100.0f);
            EXPECT_EQ(lfo->startPhaseF, 0.5f);
            EXPECT_FALSE(lfo->phaseResetPending);
            EXPECT_EQ(lfo->startPhaseInput, nullptr);
            EXPECT_EQ(lfo->freqModInput, nullptr);
            EXPECT_EQ(lfo->classId, -1);
            EXPECT_EQ(lfo->modIndex, -1);
            EXPECT_TRUE(lfo->IsLFO() && lfo->IsFrequencyModulatable() && lfo->MustDoSimulatedRunning() &&
                        lfo->IsRetriggerAware() && lfo->IsFinished());
            EXPECT_FALSE(lfo->IsEnvelope() || lfo->ReactsToNoteOff() || lfo->StaysConstant() || lfo->WasConstant());
            EXPECT_EQ(lfo->IsPulsewidthModulatable(), pulseWidth);
            for (int i = 0; i < lfo->GetNumTargets(); ++i) {
                EXPECT_EQ(lfo->GetTarget(i)->flags, 0) << i;
                EXPECT_EQ(lfo->GetTarget(i)->program.modulateStatements, nullptr) << i;
            }
            if constexpr (RandomSource<M>) {
                EXPECT_EQ(lfo->randomValue, 0.0f);
                EXPECT_EQ(lfo->randomState, 0u);
                EXPECT_EQ(lfo->switchPhase, 0.0);
            }
            if constexpr (MultiWave<M>) {
                EXPECT_EQ(lfo->pwModInput, nullptr);
                EXPECT_EQ(lfo->normalizedPulseWidth, 0.0f);
                EXPECT_EQ(lfo->levelSine + lfo->levelSawtooth + lfo->levelTriangle + lfo->levelRectangle +
                              lfo->levelRandom,
                          0.0f);
                EXPECT_FALSE(lfo->normalize);
            }

            lfo->Initialize(kControlRate);
            EXPECT_EQ(lfo->invSampleRate, 1.0f / kControlRate);
            if constexpr (RandomSource<M>) {
                // Seeded from the clock, the first value drawn; no draw phase until a note starts.
                std::uint32_t state = kSeed * 196314165u + 907633515u;
                const float first = BLfoBase::NextRandom(state);
                EXPECT_EQ(lfo->randomState, state);
                EXPECT_EQ(lfo->randomValue, first);
                EXPECT_EQ(lfo->switchPhase, 0.0);
            }
            if constexpr (MultiWave<M>) {
                for (float level : {lfo->levelSine, lfo->levelSawtooth, lfo->levelTriangle, lfo->levelRectangle,
                                    lfo->levelRandom, lfo->pulseWidth})
                    EXPECT_EQ(level, 0.5f);
                EXPECT_FALSE(lfo->normalize);
            }

            // A note: the random LFO reseeds, the multi-wave LFOs run their sequence on.
            lfo->phaseIncrement = 0.3;
            randomOnly(*lfo);
            float values[8];
            lfo->Generate(values, 8);
            if constexpr (RandomSource<M>) {
                const std::uint32_t before = lfo->randomState;
                BLfoBase::seedClock = []() noexcept -> std::uint32_t { return 99u; };
                lfo->Reset(0);
                BLfoBase::seedClock = []() noexcept -> std::uint32_t { return kSeed; };
                EXPECT_EQ(lfo->switchPhase, 0.5);
                if constexpr (MultiWave<M>)
                    EXPECT_EQ(lfo->randomState, before);
                else {
                    std::uint32_t reseeded = 99u * 196314165u + 907633515u;
                    const float drawn = BLfoBase::NextRandom(reseeded);
                    EXPECT_EQ(lfo->randomState, reseeded);
                    EXPECT_EQ(lfo->randomValue, drawn);
                }
            }
        };
        check(BPoolNew<F<1>>(), 1);
        check(BPoolNew<F<16>>(), 16);
    });
}

// The random draws come at phase 0.5 and 1.0 in turn; an LFO generated after Initialize without
// a Reset (draw phase 0) joins that turn instead of holding its first value for ever.
TEST_F(LfoWithTargetsTest, RandomDrawsAlternateAndNeverFreezeWithoutAReset)
{
    forEachFamily([&]<template <int> class F>(const char* name, bool) {
        using M = F<1>;
        if constexpr (RandomSource<M>) {
            SCOPED_TRACE(name);
            constexpr int kPerCycle = 64;
            for (bool reset : {false, true}) {
                SCOPED_TRACE(reset ? "reset" : "never reset");
                M* lfo = BPoolNew<M>();
                ASSERT_NE(lfo, nullptr);
                made.push_back(lfo);
                lfo->Initialize(kControlRate);
                randomOnly(*lfo);
                lfo->phaseIncrement = 1.0 / kPerCycle;
                if (reset)
                    lfo->Reset(0);
                lfo->phase = 0.25 / kPerCycle;
                std::vector<double> drawPhases;
                std::vector<float> values(kPerCycle * 4);
                for (float& value : values) {
                    const double before = lfo->switchPhase;
                    lfo->Generate(&value, 1);
                    if (lfo->switchPhase != before)
                        drawPhases.push_back(lfo->switchPhase);
                }
                int changes = 0;
                for (std::size_t k = 1; k < values.size(); ++k)
                    changes += values[k] != values[k - 1];
                // Two draws a cycle (a draw at 0 first when never reset).
                EXPECT_GE(changes, 7);
                ASSERT_GE(drawPhases.size(), 7u);
                for (std::size_t k = 1; k < drawPhases.size(); ++k)
                    EXPECT_EQ(drawPhases[k], drawPhases[k - 1] == 1.0 ? 0.5 : 1.0) << k;
                for (float value : values) {
                    EXPECT_GE(value, -1.0f);
                    EXPECT_LT(value, 1.0f);
                }
            }
        }
    });
}

// The LFO panel's drawing object: from the general allocator, its storage not cleared,
// initialised at rate 100, given the panel's values, reset and run for one block, then ended by
// the deleting destructor. What it draws matches an object built in a zeroed block, so nothing
// that Generate reads is left to the storage's old contents.
TEST_F(LfoWithTargetsTest, PanelDrawingObjectNeedsNoClearedStorage)
{
    forEachFamily([&]<template <int> class F>(const char* name, bool) {
        SCOPED_TRACE(name);
        using M = F<1>;
        auto draw = [](M& lfo, float* values) {
            lfo.Initialize(100.0f);
            lfo.phaseIncrement = 0.03;
            lfo.startPhase = 0.2;
            lfo.fadeLength = 10;
            lfo.fadeFactor = 1.05f;
            if constexpr (MultiWave<M>) {
                lfo.pulseWidth = 0.3f;
                lfo.levelSine = 0.9f;
                lfo.levelSawtooth = 0.1f;
                lfo.levelTriangle = 0.4f;
                lfo.levelRectangle = 0.7f;
                lfo.levelRandom = 0.2f;
                lfo.normalize = true;
            }
            lfo.Reset(0);
            lfo.Generate(values, 32);
        };
        void* storage = ::operator new(sizeof(M));
        std::memset(storage, 0xA5, sizeof(M));
        BContMod* panel = new (storage) M;
        float drawn[32];
        draw(*static_cast<M*>(panel), drawn);
        delete panel;

        M* built = BPoolNew<M>();
        ASSERT_NE(built, nullptr);
        made.push_back(built);
        float expected[32];
        draw(*built, expected);
        for (int v = 0; v < 32; ++v)
            EXPECT_EQ(drawn[v], expected[v]) << v;
    });
}

// Between multi-wave LFOs CopyCoefficients carries the pulse width with the LFO coefficients,
// not the levels;
// Matches pairs a voice's copy with its own template only, never across the two kinds.
TEST_F(LfoWithTargetsTest, MultiWaveCoefficientsAndMatching)
{
    auto* plain = MakeTemplate<BLfoMultiWithTargets<2>>({T::targetPitch, T::targetPan}, {-1, -1},
                                                        {kAddSignal, kAddSignal}, 0);
    auto* digital = MakeTemplate<BLfoMultiDigitalWithTargets<2>>({T::targetPitch, T::targetPan}, {-1, -1},
                                                                 {kAddSignal, kAddSignal}, 1);
    ASSERT_TRUE(plain && digital);
    plain->classId = 0x10105;
    digital->classId = 0x10106;
    plain->pulseWidth = 0.8f;
    plain->levelSine = 0.9f;
    plain->normalize = true;
    plain->phaseIncrement = 0.125;
    plain->fadeLength = 40;
    plain->fadeFactor = 1.01f;

    auto* voiceCopy = StartVoiceCopy(*plain);
    auto* other = BPoolNew<BLfoMultiWithTargets<2>>();
    ASSERT_NE(other, nullptr);
    made.push_back(other);
    other->Initialize(kControlRate);
    other->CopyCoefficients(plain);
    for (auto* lfo : {voiceCopy, other}) {
        EXPECT_EQ(lfo->pulseWidth, 0.8f);
        EXPECT_EQ(lfo->phaseIncrement, 0.125);
        EXPECT_EQ(lfo->fadeLength, 40);
        EXPECT_EQ(lfo->fadeFactor, 1.01f);
        EXPECT_TRUE(lfo->coefficientsCopied);
    }
    EXPECT_EQ(voiceCopy->fadeRemaining, 40); // the voice's fade-in starts from its Reset
    // The levels and the normalisation stay each copy's own: a voice keeps those of its bytes.
    EXPECT_EQ(voiceCopy->levelSine, 0.9f);
    EXPECT_TRUE(voiceCopy->normalize);
    EXPECT_EQ(other->levelSine, 0.5f);
    EXPECT_FALSE(other->normalize);

    EXPECT_TRUE(voiceCopy->Matches(plain));
    EXPECT_TRUE(plain->Matches(voiceCopy));
    digital->modTemplate = plain; // same origin, other kind
    EXPECT_FALSE(digital->Matches(plain));
    other->classId = 0x10105;
    EXPECT_FALSE(other->Matches(plain)); // same kind, another template
}

// One generated block reaches every one of the N targets (distinct keys), each as the first
// writer starting from its unmodulated value, with its own intensity.
TEST_F(LfoWithTargetsTest, EachLfoDrivesAllItsTargets)
{
    forEachFamily([&]<template <int> class F>(const char* name, bool) {
        SCOPED_TRACE(name);
        auto drive = [&]<int kN>() {
            using M = F<kN>;
            std::vector<int> ids(kN, T::targetFilterCutoff), objects(kN);
            std::vector<std::string> scripts(kN, kAddSignal);
            for (int i = 0; i < kN; ++i)
                objects[i] = i;
            ids[kN - 1] = T::targetVolume;
            M* lfo = MakeTemplate<M>(ids, objects, scripts, 3);
            ASSERT_NE(lfo, nullptr);
            lfo->phaseIncrement = 0.07;
            randomOnly(*lfo);
            lfo->Reset(0);
            lfo->PrepareTargetsForNote();
            constexpr int kValues = 6;
            float values[kValues];
            lfo->Generate(values, kValues);
            ++stamp.renderSerial;
            manager->numUsed = 0;
            const std::int16_t counts[16] = {};
            lfo->RunForAllTargetsInt(engine.get(), &voice, values, stamp, manager.get(), kValues, counts, 3, false,
                                     nullptr);
            for (int i = 0; i < kN; ++i) {
                const bool volume = ids[i] == T::targetVolume;
                const int key = BModBufferManager::Key(ids[i], volume ? 0 : objects[i]);
                const auto* entry = manager->Current(key, static_cast<std::int32_t>(stamp.renderSerial));
                ASSERT_NE(entry, nullptr) << "slot " << i;
                const float in = lfo->ModGetDefaultValue(engine.get(), &voice, static_cast<T::eTarget>(ids[i]),
                                                         static_cast<short>(objects[i]));
                for (int v = 0; v < kValues; ++v)
                    EXPECT_FLOAT_EQ(entry->buffer[v], in + values[v] * 0.05f * static_cast<float>(i + 1))
                        << "slot " << i << " value " << v;
            }
        };
        drive.template operator()<1>();
        drive.template operator()<4>();
        drive.template operator()<16>();
    });
}

// Through the voice renderer, under the real-time guard: a voice's copy of each LFO takes its
// frequency, start-phase and (multi-wave only) pulse-width inputs from a modulator that runs
// before it, generates its own block and the voice's pitch follows it value for value.
TEST_F(LfoWithTargetsTest, VoicePitchFollowsEachLfoThroughTheRenderer)
{
    ASSERT_TRUE(engine->HasRenderMemory(0));
    std::uint32_t render = 90; // a voice render of its own for each family
    forEachFamily([&]<template <int> class F>(const char* name, bool pulseWidth) {
        SCOPED_TRACE(name);
        auto* inputs = MakeTemplate<BLfoSineWithTargets<3>>(
            {T::targetFrequency, T::targetPulseWidth, T::targetStartPhase}, {0, 0, 0},
            {"on modulate\n$out := 0.5\nend on\n", "on modulate\n$out := 0.8\nend on\n",
             "on modulate\n$out := 0.25\nend on\n"},
            1);
        auto* lfo = MakeTemplate<F<2>>({T::targetPitch, T::targetPan}, {-1, -1}, {kAddSignal, kAddSignal}, 0);
        ASSERT_TRUE(inputs && lfo);
        lfo->phaseIncrement = 0.01;
        if constexpr (MultiWave<F<2>>)
            lfo->pulseWidth = 0.3f;
        auto* copy = StartVoiceCopy(*lfo);
        voice.objects[0] = copy;
        voice.objects[1] = StartVoiceCopy(*inputs);
        std::fill(std::begin(group->m_modExecOrder), std::end(group->m_modExecOrder), std::int16_t{-1});
        group->m_modExecOrder[0] = 1;
        group->m_modExecOrder[1] = 0;
        auto data = std::make_unique<BProcessData>();
        data->threadIndex = 0;
        const BDSPTimeStamp at{6000, ++render};

        audioSide([&] { return engine->RunModulators(*data, at, voice, 128, true); });
        const BModBufferManager& threadBuffers = *engine->ModBufferManager(0);
        const auto* pitch = threadBuffers.Current(BModBufferManager::Key(T::targetPitch, 0), static_cast<std::int32_t>(render));
        ASSERT_NE(pitch, nullptr);
        const float* generated = data->ModValues(0);
        for (int v = 0; v < 4; ++v)
            EXPECT_FLOAT_EQ(pitch->buffer[v], generated[v] * 0.05f) << v;

        // The block started at the start-phase input and ran at the frequency input's rate.
        const double increment = BContModWithFreq::UnityToNat_Freq(0.5f) * copy->invSampleRate;
        EXPECT_DOUBLE_EQ(copy->phaseIncrement, increment);
        EXPECT_NEAR(copy->phase, 0.25 + 4 * increment, 1e-9);
        if constexpr (MultiWave<F<2>>)
            EXPECT_NEAR(copy->pulseWidth, (0.8f * 0.5f + 0.5f) * 0.9f + 0.05f, 1e-6);
        else
            EXPECT_FALSE(pulseWidth);
        // The same values as the LFO generates them with those inputs.
        auto* reference = StartVoiceCopy(*lfo);
        float rate[4], start[4], width[4];
        std::fill(std::begin(rate), std::end(rate), 0.5f);
        std::fill(std::begin(start), std::end(start), 0.25f);
        std::fill(std::begin(width), std::end(width), 0.8f);
        reference->freqModInput = rate;
        reference->startPhaseInput = start;
        if constexpr (MultiWave<F<2>>)
            reference->pwModInput = width;
        float expected[4];
        reference->Generate(expected, 4);
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ(generated[v], expected[v]) << v;
        for (BSoundObj*& object : voice.objects)
            object = nullptr;
    });
}

// A free-running (shared) LFO through the renderer: the first voice of a block generates the
// shared block and every later voice reads it; when the first voice has gone, the next one
// generates on from where the group's LFO stood, phase and fade-in included (its random draws
// are its own).
TEST_F(LfoWithTargetsTest, SharedLfoRunsOnAcrossTheVoicesOfItsGroup)
{
    ASSERT_TRUE(engine->HasRenderMemory(0));
    std::uint32_t render = 200;
    forEachFamily([&]<template <int> class F>(const char* name, bool) {
        SCOPED_TRACE(name);
        auto block = std::make_unique<BContMod::SharedBlock>();
        auto* lfo = MakeTemplate<F<1>>({T::targetPitch}, {-1}, {kAddSignal}, 0);
        ASSERT_NE(lfo, nullptr);
        lfo->phaseIncrement = 0.09;
        lfo->fadeLength = 20;
        lfo->fadeFactor = 1.05f;
        lfo->shared = true;
        lfo->sharedBuffer = block.get();
        BVoice second;
        second.group = group;
        auto* first = StartVoiceCopy(*lfo);
        auto* joining = StartVoiceCopy(*lfo);
        joining->CopyState(lfo);
        voice.objects[0] = first;
        second.objects[0] = joining;
        std::fill(std::begin(group->m_modExecOrder), std::end(group->m_modExecOrder), std::int16_t{-1});
        group->m_modExecOrder[0] = 0;
        auto data = std::make_unique<BProcessData>();
        data->threadIndex = 0;
        const BModBufferManager& threadBuffers = *engine->ModBufferManager(0);
        auto pitchOf = [&](BVoice& v, std::uint32_t sampleClock) {
            const BDSPTimeStamp at{sampleClock, ++render};
            audioSide([&] { return engine->RunModulators(*data, at, v, 128, true); });
            const auto* entry =
                threadBuffers.Current(BModBufferManager::Key(T::targetPitch, 0), static_cast<std::int32_t>(render));
            EXPECT_NE(entry, nullptr);
            return entry != nullptr ? std::vector<float>(entry->buffer, entry->buffer + 4) : std::vector<float>{};
        };

        const std::vector<float> heard = pitchOf(voice, 7000);
        EXPECT_EQ(pitchOf(second, 7000), heard);
        EXPECT_EQ(joining->phase, first->phase);

        // What the first voice would have generated next.
        void* bytes = BPoolMem::globalPoolMem->Alloc(sizeof(F<1>));
        ASSERT_NE(bytes, nullptr);
        copies.push_back(bytes);
        std::memcpy(bytes, static_cast<void*>(first), sizeof(F<1>));
        float next[4];
        static_cast<F<1>*>(bytes)->Generate(next, 4);
        voice.objects[0] = nullptr;
        const std::vector<float> continued = pitchOf(second, 7128);
        ASSERT_EQ(continued.size(), 4u);
        for (int v = 0; v < 4; ++v)
            EXPECT_FLOAT_EQ(continued[v], next[v] * 0.05f) << v;
        EXPECT_NE(continued, heard);
        for (BSoundObj*& object : voice.objects)
            object = nullptr;
    });
}

} // namespace
