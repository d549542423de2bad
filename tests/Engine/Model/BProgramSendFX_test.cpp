#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Voice/BLatencyCompensation.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BFXDataCollector.h"

#include "Core/BOptions.h"
#include "../EngineTestFixture.h"
#include "../InsertBusTestSupport.h"
#include "../AudioSide.h"
#include "../AudioThreadRunner.h"
#include "../HostBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace {

using tessora::test::BusInstrument;

constexpr int kFrames = 64;
constexpr float kSmoothing = 1.0f / 1800.0f;

// Records what an audio read-out received.
class AudioReadOut : public BFXDataCollector {
public:
    int GetType() const override { return kCollectsAudio; }
    void DoCollect(int index, int numChannels, int numFrames, float gain, float* const* channels) override
    {
        ++calls;
        lastIndex = index;
        lastChannels = numChannels;
        lastFrames = numFrames;
        lastGain = gain;
        firstSample = numChannels > 0 && channels[0] != nullptr ? channels[0][0] : 0.0f;
    }
    int calls = 0;
    int lastIndex = -1;
    int lastChannels = -1;
    int lastFrames = -1;
    float lastGain = 0.0f;
    float firstSample = 0.0f;
};

// A send effect in slot `slot` of the instrument: a pass-through whose input is its first
// auxiliary buffer and whose output is its output buffer, as the send path wires it.
BEffectPassThrough* addSend(BProgram& program, int slot, int outputChannels, bool running = false)
{
    auto* effect = BPoolNew<BEffectPassThrough>();
    if (effect == nullptr)
        return nullptr;
    effect->classId = BEffectBase::MakeClassId(BParFX::typeDelay, 0);
    effect->SetNumChannels(outputChannels);
    effect->CreateAuxProcessBuffer(0, outputChannels);
    effect->outputBuffer.SetNumChannels(outputChannels);
    effect->outputBuffer.SetBlockSize(EngineConfig::kMaxBlockFrames);
    for (int c = 0; c < outputChannels; ++c)
        effect->SetDestBuffer(effect->outputBuffer.GetChannel(c), c);
    BProgram::SendFXEntry& entry = program.sendFX[(running ? BProgram::kNumSendSlots : 0) + slot];
    entry.effect = effect;
    entry.size = sizeof(BEffectPassThrough);
    entry.active = true;
    return effect;
}

void fillOutput(BEffectBase& effect, float value)
{
    for (int c = 0; c < effect.outputBuffer.numChannels; ++c)
        for (int i = 0; i < EngineConfig::kMaxBlockFrames; ++i)
            effect.outputBuffer.GetChannel(c)[i] = value;
    effect.SetHasSignal(true);
}

class SendMixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(inst.program, nullptr);
        program().SetNumChannels(2);
        ASSERT_GE(main().numChannels, 2);
        main().validFrames = 0;
    }
    BProgram& program() { return *inst.program; }
    BMultiChannelProcessBuffer& main() { return inst.main().mixBuffers[0]; }

    BusInstrument inst;
};

TEST_F(SendMixTest, FirstSendCopiesLaterOnesAddAtUnityForASingleInstrument)
{
    main().GetChannel(0)[0] = 99.0f; // stale samples of an empty buffer must not survive
    program().volume = 0.25f;
    program().pan = 1.0f;
    BEffectPassThrough* a = addSend(program(), 0, 2);
    BEffectPassThrough* b = addSend(program(), 3, 2);
    fillOutput(*a, 0.5f);
    fillOutput(*b, 0.25f);

    EXPECT_TRUE(audioSide([&] { return program().mixInSendFX(0, kFrames, false, true); }));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kFrames; ++i)
            ASSERT_FLOAT_EQ(main().GetChannel(c)[i], 0.75f) << c << "/" << i;
    EXPECT_EQ(main().validFrames, kFrames);
    EXPECT_FALSE(a->hasSignal);
    EXPECT_FALSE(b->hasSignal);
}

TEST_F(SendMixTest, SkipsBypassedSilentAndForeignSends)
{
    BEffectPassThrough* bypassed = addSend(program(), 0, 2);
    BEffectPassThrough* silent = addSend(program(), 1, 2);
    BEffectPassThrough* aux = addSend(program(), 2, 2);
    fillOutput(*bypassed, 1.0f);
    bypassed->bypass = true;
    fillOutput(*silent, 1.0f);
    silent->SetHasSignal(false);
    fillOutput(*aux, 1.0f);
    aux->outputDestination = 0;

    EXPECT_FALSE(audioSide([&] { return program().mixInSendFX(0, kFrames, false, false); }));
    EXPECT_EQ(main().validFrames, 0);
    EXPECT_TRUE(aux->hasSignal);
}

TEST_F(SendMixTest, VolumeRampsByOneEighteenHundredthAndTheNextBlockContinues)
{
    program().volume = 0.5f;
    program().pan = 0.0f;
    program().appliedSendVolume = 1.0f;
    program().appliedSendBalance = 0.0f;
    BEffectPassThrough* a = addSend(program(), 0, 2);
    fillOutput(*a, 1.0f);

    ASSERT_TRUE(audioSide([&] { return program().mixInSendFX(0, kFrames, true, false); }));
    float gain = 1.0f;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_NEAR(main().GetChannel(0)[i], gain, 1e-6f) << i;
        ASSERT_EQ(main().GetChannel(0)[i], main().GetChannel(1)[i]) << i;
        gain += (0.5f - gain) * kSmoothing;
    }
    EXPECT_NEAR(program().appliedSendVolume, gain, 1e-6f);

    fillOutput(*a, 1.0f);
    main().validFrames = 0;
    ASSERT_TRUE(audioSide([&] { return program().mixInSendFX(0, kFrames, true, false); }));
    EXPECT_NEAR(main().GetChannel(0)[0], gain, 1e-6f);
}

TEST_F(SendMixTest, VolumeWithinATenthOfAPercentIsConstantAndNotStored)
{
    program().volume = 0.5f;
    program().appliedSendVolume = 0.5004f;
    program().appliedSendBalance = 0.0f;
    BEffectPassThrough* a = addSend(program(), 0, 2);
    fillOutput(*a, 1.0f);

    ASSERT_TRUE(audioSide([&] { return program().mixInSendFX(0, kFrames, true, false); }));
    EXPECT_FLOAT_EQ(main().GetChannel(0)[0], 0.5f);
    EXPECT_FLOAT_EQ(main().GetChannel(1)[kFrames - 1], 0.5f);
    EXPECT_FLOAT_EQ(program().appliedSendVolume, 0.5004f);
}

TEST_F(SendMixTest, ConstantBalanceLaw)
{
    struct Case {
        float pan;
        float left;
        float right;
    };
    for (const Case& row : {Case{1.0f, 0.0f, 1.0f}, Case{-1.0f, 1.0f, 0.0f}, Case{0.0f, 1.0f, 1.0f},
                            Case{0.5f, 0.5f, 1.0f}}) {
        SCOPED_TRACE(row.pan);
        program().volume = 1.0f;
        program().pan = row.pan;
        main().validFrames = 0;
        BEffectPassThrough* a = program().sendFX[0].effect != nullptr
                                    ? static_cast<BEffectPassThrough*>(program().sendFX[0].effect)
                                    : addSend(program(), 0, 2);
        fillOutput(*a, 1.0f);
        ASSERT_TRUE(audioSide([&] { return program().mixInSendFX(0, kFrames, true, true); }));
        EXPECT_FLOAT_EQ(main().GetChannel(0)[kFrames / 2], row.left);
        EXPECT_FLOAT_EQ(main().GetChannel(1)[kFrames / 2], row.right);
    }
}

TEST_F(SendMixTest, BalanceRampContinuesIntoTheSecondSendWhileBothShareTheVolumeRamp)
{
    // Without an engine the send path runs at 44100 Hz: one step is 2 / 4410.
    const float step = static_cast<float>(2.0 / (44100.0 * 0.1));
    program().volume = 0.5f;
    program().pan = 1.0f;
    program().appliedSendVolume = 1.0f;
    program().appliedSendBalance = 0.0f;
    BEffectPassThrough* a = addSend(program(), 0, 2);
    BEffectPassThrough* b = addSend(program(), 1, 2);
    fillOutput(*a, 1.0f);
    fillOutput(*b, 1.0f);

    ASSERT_TRUE(audioSide([&] { return program().mixInSendFX(0, kFrames, true, false); }));
    float gain = 1.0f;
    for (int i = 0; i < kFrames; ++i) {
        const float balanceA = step * static_cast<float>(i);
        const float balanceB = step * static_cast<float>(kFrames + i);
        ASSERT_NEAR(main().GetChannel(0)[i], gain * (1.0f - balanceA) + gain * (1.0f - balanceB), 1e-5f) << i;
        ASSERT_NEAR(main().GetChannel(1)[i], 2.0f * gain, 1e-5f) << i;
        gain += (0.5f - gain) * kSmoothing;
    }
    EXPECT_NEAR(program().appliedSendBalance, step * 2 * kFrames, 1e-5f);
    EXPECT_NEAR(program().appliedSendVolume, gain, 1e-6f);
}

TEST_F(SendMixTest, BalanceChangeWithinOneStepTakesEffectAtOnce)
{
    const float step = static_cast<float>(2.0 / (44100.0 * 0.1));
    program().volume = 1.0f;
    program().pan = 0.5f * step;
    program().appliedSendVolume = 1.0f;
    program().appliedSendBalance = 0.0f;
    BEffectPassThrough* a = addSend(program(), 0, 2);
    fillOutput(*a, 1.0f);

    ASSERT_TRUE(audioSide([&] { return program().mixInSendFX(0, kFrames, true, false); }));
    EXPECT_FLOAT_EQ(main().GetChannel(0)[0], 1.0f - 0.5f * step);
    EXPECT_FLOAT_EQ(program().appliedSendBalance, 0.0f);
}

TEST_F(SendMixTest, MonoInstrumentGetsNoBalance)
{
    program().SetNumChannels(1);
    program().volume = 1.0f;
    program().pan = 1.0f;
    BEffectPassThrough* a = addSend(program(), 0, 1);
    fillOutput(*a, 0.5f);
    ASSERT_TRUE(audioSide([&] { return program().mixInSendFX(0, kFrames, true, true); }));
    EXPECT_FLOAT_EQ(main().GetChannel(0)[0], 0.5f);
}

TEST_F(SendMixTest, NoChannelsStillHandsTheCountsOver)
{
    BEffectPassThrough* a = addSend(program(), 0, 2);
    fillOutput(*a, 0.5f);
    program().numChannels = 0;
    EXPECT_TRUE(audioSide([&] { return program().mixInSendFX(0, kFrames, false, false); }));
    EXPECT_EQ(main().validFrames, kFrames);
    EXPECT_FALSE(a->hasSignal);
    EXPECT_FLOAT_EQ(a->outputBuffer.GetChannel(0)[0], 0.5f);
}

// An effect output narrower than the instrument (a set-up error) used to be read past its last
// channel; only the channels it has are mixed now.
// Steady gains on a stereo instrument: every send output goes in at the target volume and the
// balance law, the first writing and the next adding, sample for sample as each channel scaled on
// its own; wider outputs give their first two channels.
TEST_F(SendMixTest, SteadyStereoSendsMatchTheGainsChannelByChannel)
{
    struct Case {
        float volume;
        float pan;
        bool applyVolumeAndPan;
        float appliedVolume;
        int outputChannels;
    };
    const Case cases[] = {
        {0.5f, 0.25f, true, 0.5f, 2},
        {0.8f, -1.0f, true, 0.8f * 1.0004f, 2}, // within 0.1 %: steady
        {0.3f, 0.6f, false, 1.0f, 2},           // unity and centred whatever the instrument says
        {0.5f, 0.5f, true, 0.5f, 3},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.pan);
        BusInstrument fresh;
        BProgram& prog = *fresh.program;
        prog.SetNumChannels(2);
        BMultiChannelProcessBuffer& mix = fresh.main().mixBuffers[0];
        mix.validFrames = 0;
        prog.volume = row.volume;
        prog.pan = row.pan;
        const float v = row.applyVolumeAndPan ? row.volume : 1.0f;
        const float p = row.applyVolumeAndPan ? row.pan : 0.0f;
        prog.appliedSendVolume = row.appliedVolume;
        prog.appliedSendBalance = p;
        BEffectPassThrough* first = addSend(prog, 0, row.outputChannels);
        BEffectPassThrough* second = addSend(prog, 5, row.outputChannels, true);
        for (int c = 0; c < row.outputChannels; ++c)
            for (int i = 0; i < kFrames; ++i) {
                first->outputBuffer.GetChannel(c)[i] = 0.01f * static_cast<float>(i + 1) - 0.2f * static_cast<float>(c);
                second->outputBuffer.GetChannel(c)[i] = 0.5f - 0.003f * static_cast<float>(i * (c + 1));
            }
        first->SetHasSignal(true);
        second->SetHasSignal(true);

        ASSERT_TRUE(audioSide([&] { return prog.mixInSendFX(0, kFrames, row.applyVolumeAndPan, false); }));
        const float balance[2] = {p > 0.0f ? 1.0f - p : 1.0f, std::clamp(1.0f + p, 0.0f, 1.0f)};
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kFrames; ++i) {
                const float expected = first->outputBuffer.GetChannel(c)[i] * v * balance[c] +
                                       second->outputBuffer.GetChannel(c)[i] * v * balance[c];
                ASSERT_FLOAT_EQ(mix.GetChannel(c)[i], expected) << c << "/" << i;
            }
        EXPECT_EQ(mix.validFrames, kFrames);
        EXPECT_EQ(prog.appliedSendVolume, row.appliedVolume);
        EXPECT_EQ(prog.appliedSendBalance, p);
        EXPECT_FALSE(first->hasSignal);
        EXPECT_FALSE(second->hasSignal);
    }
}

TEST_F(SendMixTest, NarrowEffectOutputIsReadOnlyAsFarAsItGoes)
{
    program().volume = 0.5f;
    program().appliedSendVolume = 1.0f; // ramping, so the output is written in place too
    main().GetChannel(1)[0] = 7.0f;
    BEffectPassThrough* a = addSend(program(), 0, 1);
    fillOutput(*a, 1.0f);
    EXPECT_TRUE(audioSide([&] { return program().mixInSendFX(0, kFrames, true, false); }));
    EXPECT_FLOAT_EQ(main().GetChannel(0)[0], 1.0f);
    EXPECT_FLOAT_EQ(main().GetChannel(1)[0], 7.0f);
}

TEST_F(SendMixTest, ApplySendFXRunsTheEffectAndFeedsOnlyMatchingAudioReadOuts)
{
    program().programIdx = 5;
    BEffectPassThrough* a = addSend(program(), 2, 2);
    BMultiChannelProcessBuffer* in = a->GetAuxProcessBuffer(0);
    ASSERT_NE(in, nullptr);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < EngineConfig::kMaxBlockFrames; ++i)
            in->GetChannel(c)[i] = 0.125f;
    in->validFrames = 2 * kFrames; // as the feeds leave it
    // Samples past the previous valid frames are stale and must be cleared first.
    for (int i = 0; i < EngineConfig::kMaxBlockFrames; ++i)
        a->outputBuffer.GetChannel(0)[i] = 3.0f;
    a->outputBuffer.validFrames = kFrames;
    a->SetHasSignal(true);

    AudioReadOut match, otherSlot, otherType, unused, otherProgram;
    for (AudioReadOut* c : {&match, &otherSlot, &otherType, &unused, &otherProgram}) {
        c->useCount = 1;
        c->programIdx = 5;
        c->group = -1;
        c->bus = -2;
        c->slot = 2;
        c->effectType = 36;
    }
    otherSlot.slot = 3;
    otherType.effectType = 12;
    unused.useCount = 0;
    otherProgram.programIdx = 6;
    for (AudioReadOut* c : {&match, &otherSlot, &otherType, &unused, &otherProgram})
        program().fxReadOuts.sendFX.push_front(*c);

    EXPECT_TRUE(audioSide([&] { return program().ApplySendFX(*inst.processData, 2 * kFrames); }));
    EXPECT_EQ(a->outputBuffer.validFrames, 0);
    EXPECT_TRUE(a->latencyCompensationDisabled);
    EXPECT_FLOAT_EQ(a->outputBuffer.GetChannel(0)[kFrames + 1], 0.125f);
    EXPECT_EQ(match.calls, 1);
    EXPECT_EQ(match.lastIndex, 0);
    EXPECT_EQ(match.lastChannels, 2);
    EXPECT_EQ(match.lastFrames, 2 * kFrames);
    EXPECT_FLOAT_EQ(match.lastGain, 1.0f);
    EXPECT_FLOAT_EQ(match.firstSample, 0.125f);
    for (AudioReadOut* c : {&otherSlot, &otherType, &unused, &otherProgram})
        EXPECT_EQ(c->calls, 0);
    program().fxReadOuts.sendFX.clear();
}

// An output wider than the effect's layout: the channels the effect overwrites carry its signal,
// the one it never writes is cleared of its stale samples.
TEST_F(SendMixTest, ApplySendFXClearsOnlyTheOutputChannelsTheEffectLeaves)
{
    BEffectPassThrough* a = addSend(program(), 0, 2);
    a->outputBuffer.SetNumChannels(3);
    for (int c = 0; c < 2; ++c) {
        a->SetDestBuffer(a->outputBuffer.GetChannel(c), c);
        std::fill_n(a->GetAuxProcessBuffer(0)->GetChannel(c), EngineConfig::kMaxBlockFrames, 0.125f);
    }
    a->GetAuxProcessBuffer(0)->validFrames = kFrames; // as the feeds leave it
    fillOutput(*a, 3.0f);
    a->outputBuffer.validFrames = 0;
    EXPECT_TRUE(audioSide([&] { return program().ApplySendFX(*inst.processData, kFrames); }));
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(a->outputBuffer.GetChannel(0)[i], 0.125f) << i;
        ASSERT_EQ(a->outputBuffer.GetChannel(1)[i], 0.125f) << i;
        ASSERT_EQ(a->outputBuffer.GetChannel(2)[i], 0.0f) << i;
    }
}

// Read-outs hold at most 16 channel pointers; a wider output used to be handed over whole.
TEST_F(SendMixTest, ReadOutsNeverGetMoreChannelsThanTheyCanHold)
{
    BEffectPassThrough* a = addSend(program(), 0, 2);
    a->outputBuffer.SetNumChannels(BFXDataCollector::kMaxChannels + 4);
    for (int c = 0; c < 2; ++c)
        a->SetDestBuffer(a->outputBuffer.GetChannel(c), c);
    a->SetHasSignal(true);
    AudioReadOut readOut;
    readOut.useCount = 1;
    readOut.programIdx = program().programIdx;
    readOut.bus = -2;
    readOut.slot = 0;
    readOut.effectType = 36;
    program().fxReadOuts.sendFX.push_front(readOut);
    EXPECT_TRUE(audioSide([&] { return program().ApplySendFX(*inst.processData, kFrames); }));
    EXPECT_EQ(readOut.calls, 1);
    EXPECT_EQ(readOut.lastChannels, BFXDataCollector::kMaxChannels);
    program().fxReadOuts.sendFX.clear();
}

TEST_F(SendMixTest, SilentSendRecordsAnIdleBlockAndDoesNotRun)
{
    BEffectPassThrough* a = addSend(program(), 0, 2);
    a->SetHasSignal(false);
    program().sendFXPars.Create(0)->effectType = BParFX::typeDelay;
    program().sendFXPars.Get(0)->smoothedLoad = 1.0f;
    EXPECT_FALSE(audioSide([&] { return program().ApplySendFX(*inst.processData, kFrames); }));
    EXPECT_FLOAT_EQ(program().sendFXPars.Get(0)->currentLoad, -1.0f);
    EXPECT_FLOAT_EQ(program().sendFXPars.Get(0)->smoothedLoad, 0.9f);
}

TEST_F(SendMixTest, CombineMergesOnlySendsWithATemplateAndSignal)
{
    BOptions::numCPUsUsed = 2;
    BEffectPassThrough* withTemplate = addSend(program(), 0, 2);
    BEffectPassThrough* runningOnly = addSend(program(), 1, 2, true);
    for (BEffectPassThrough* e : {withTemplate, runningOnly}) {
        ASSERT_TRUE(e->CreateAuxProcessBuffer(1, 2));
        BMultiChannelProcessBuffer* second = e->GetAuxProcessBuffer(1);
        for (int i = 0; i < kFrames; ++i)
            second->GetChannel(0)[i] = 0.5f;
        second->validFrames = kFrames;
        e->GetAuxProcessBuffer(0)->validFrames = 0;
        e->SetHasSignal(true);
    }
    audioSide([&] { program().CombineProcessBuffersSend(); });
    EXPECT_EQ(withTemplate->GetAuxProcessBuffer(0)->validFrames, kFrames);
    EXPECT_FLOAT_EQ(withTemplate->GetAuxProcessBuffer(0)->GetChannel(0)[0], 0.5f);
    EXPECT_EQ(withTemplate->GetAuxProcessBuffer(1)->validFrames, 0);
    EXPECT_EQ(runningOnly->GetAuxProcessBuffer(1)->validFrames, kFrames);
}

namespace {

// The same instrument twice, each with a delaying send in slot 2: one runs the send in full, the
// other leaves the delay to the return mix.
struct SendDelayCase {
    const char* what;
    int latency;
    std::vector<int> blocks; // frames of each block
    float volume, pan;       // the instrument's, which the return takes (a bank's mix)
    float startVolume, startBalance;
    int mixTakesLess;  // frames fewer that the mix is handed than the effect ran
    int skippedBlock;  // the block whose return the mix skips (the send fell silent), or -1
};

void PrintTo(const SendDelayCase& c, std::ostream* os) { *os << c.what; }

class SendLeftDelayTest : public ::testing::TestWithParam<SendDelayCase> {};

} // namespace

// A send that leaves its delay to the return mix gives the main bus the same samples, bit for
// bit, as one that wrote its output, block after block: at steady gains the mix reads the delay
// line and the input where they lie; a gliding gain, a shorter mix or a skipped return settles
// the output first, and the line carries on the same either way.
TEST_P(SendLeftDelayTest, TheMainBusGetsWhatTheFullSendGives)
{
    const SendDelayCase& c = GetParam();
    BusInstrument full;
    BusInstrument leaving;
    constexpr int kSlot = 2;
    BEffectPassThrough* sends[2] = {};
    for (int k = 0; k < 2; ++k) {
        BusInstrument& inst = k == 0 ? full : leaving;
        ASSERT_NE(inst.program, nullptr);
        inst.program->SetNumChannels(2);
        sends[k] = addSend(*inst.program, kSlot, 2);
        ASSERT_NE(sends[k], nullptr);
        sends[k]->SetLatency(c.latency);
        inst.program->volume = c.volume;
        inst.program->pan = c.pan;
        inst.program->appliedSendVolume = c.startVolume;
        inst.program->appliedSendBalance = c.startBalance;
    }
    int start = 0;
    for (std::size_t block = 0; block < c.blocks.size(); ++block) {
        const int frames = c.blocks[block];
        SCOPED_TRACE(block);
        bool left = false;
        for (int k = 0; k < 2; ++k) {
            BusInstrument& inst = k == 0 ? full : leaving;
            BEffectPassThrough& send = *sends[k];
            BMultiChannelProcessBuffer* in = send.GetAuxProcessBuffer(0);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    in->GetChannel(ch)[i] = 0.25f + 0.001f * static_cast<float>((start + i) % 997) * (ch == 0 ? 1 : -1);
            in->validFrames = frames;
            send.SetHasSignal(true);
            inst.main().mixBuffers[0].validFrames = 0;
            ASSERT_TRUE(audioSide([&] { return inst.program->ApplySendFX(*inst.processData, frames, k == 1); }));
            if (k == 1)
                left = inst.program->sendLeftPending != 0;
            if (static_cast<int>(block) == c.skippedBlock)
                send.SetHasSignal(false);
            audioSide([&] { return inst.program->mixInSendFX(0, frames - c.mixTakesLess, true, false); });
            EXPECT_EQ(inst.program->sendLeftPending, 0u) << "the mix takes or settles what it was left";
            EXPECT_FALSE(inst.program->sendLeftDelays[kSlot].IsPending());
        }
        EXPECT_EQ(left, frames > c.latency) << "only a block longer than the delay leaves it";
        const int mixed = frames - c.mixTakesLess;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < mixed; ++i)
                ASSERT_EQ(leaving.main().mixBuffers[0].GetChannel(ch)[i], full.main().mixBuffers[0].GetChannel(ch)[i])
                    << "channel " << ch << ", frame " << i;
        if (static_cast<int>(block) == c.skippedBlock) {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    ASSERT_EQ(sends[1]->outputBuffer.GetChannel(ch)[i], sends[0]->outputBuffer.GetChannel(ch)[i])
                        << "a skipped return leaves the output the effect gave; channel " << ch << ", frame " << i;
        }
        EXPECT_EQ(leaving.program->appliedSendVolume, full.program->appliedSendVolume);
        EXPECT_EQ(leaving.program->appliedSendBalance, full.program->appliedSendBalance);
        start += frames;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, SendLeftDelayTest,
    ::testing::Values(
        SendDelayCase{"unity, the delay a divisor of the block", 64, {256, 256, 256}, 1.0f, 0.0f, 1.0f, 0.0f, 0, -1},
        SendDelayCase{"the left position moves", 48, {256, 200, 61, 256}, 1.0f, 0.0f, 1.0f, 0.0f, 0, -1},
        SendDelayCase{"turned down and panned", 48, {256, 256}, 0.7f, -0.3f, 0.7f, -0.3f, 0, -1},
        SendDelayCase{"a gliding volume", 40, {128, 100, 256}, 0.5f, 0.0f, 1.0f, 0.0f, 0, -1},
        SendDelayCase{"a gliding balance", 40, {128, 100, 256}, 1.0f, 0.6f, 1.0f, 0.0f, 0, -1},
        SendDelayCase{"blocks no longer than the delay between", 64, {256, 64, 32, 256}, 1.0f, 0.0f, 1.0f, 0.0f, 0, -1},
        SendDelayCase{"the mix takes fewer frames", 48, {256, 200, 256}, 0.8f, 0.0f, 0.8f, 0.0f, 3, -1},
        SendDelayCase{"a return the mix skips", 48, {256, 200, 256}, 1.0f, 0.0f, 1.0f, 0.0f, 0, 1}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

// A send whose audio is read out, or that goes to an output of the multi, writes its output: the
// readers other than the return mix get the delayed block.
TEST_F(SendMixTest, ASendReadElsewhereLeavesNothing)
{
    BEffectPassThrough* earlier = nullptr;
    for (const bool readOut : {true, false}) {
        SCOPED_TRACE(readOut ? "read out" : "to an output of the multi");
        const int slot = readOut ? 1 : 3;
        BEffectPassThrough* a = addSend(program(), slot, 2);
        ASSERT_NE(a, nullptr);
        a->SetLatency(16);
        if (earlier != nullptr)
            earlier->SetHasSignal(false);
        earlier = a;
        AudioReadOut collector;
        collector.useCount = 1;
        collector.programIdx = program().programIdx;
        collector.bus = -2;
        collector.slot = slot;
        collector.effectType = 36;
        if (readOut)
            program().fxReadOuts.sendFX.push_front(collector);
        else
            a->outputDestination = 3;
        for (int ch = 0; ch < 2; ++ch)
            std::fill_n(a->GetAuxProcessBuffer(0)->GetChannel(ch), EngineConfig::kMaxBlockFrames, 0.5f);
        a->GetAuxProcessBuffer(0)->validFrames = kFrames; // as the feeds leave it
        a->SetHasSignal(true);
        EXPECT_TRUE(audioSide([&] { return program().ApplySendFX(*inst.processData, kFrames, true); }));
        EXPECT_EQ(program().sendLeftPending, 0u);
        EXPECT_EQ(collector.calls, readOut ? 1 : 0);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(a->outputBuffer.GetChannel(ch)[15], 0.0f) << "the line's silence first";
            EXPECT_EQ(a->outputBuffer.GetChannel(ch)[16], 0.5f) << "then the input";
        }
        program().fxReadOuts.sendFX.clear();
    }
}

// An engine whose instrument at program index 0 has two channels.
class StereoInstrumentEngineTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override { program->SetNumChannels(2); }
};
using SendMeteringTest = StereoInstrumentEngineTest;
using SendEngineBlockTest = StereoInstrumentEngineTest;

// Metering needs an engine with CPU profiling on and an instrument open in the editor.
TEST_F(SendMeteringTest, BypassedSendShowsMinusOneAndDecaysTowardsIt)
{
    engine->cpuProfiling = true;
    engine->GetBank()->uiInfo.editedProgramIdx = 0;
    BEffectPassThrough* a = addSend(*program, 0, 2);
    fillOutput(*a, 1.0f);
    a->bypass = true;
    BParFX* stats = program->sendFXPars.Create(0);
    stats->effectType = BParFX::typeReverb;
    stats->smoothedLoad = 0.5f;
    BProcessData data;
    float expected = 0.5f;
    for (int block = 0; block < 3; ++block) {
        EXPECT_FALSE(audioSide([&] { return program->ApplySendFX(data, kFrames); }));
        expected = 0.95f * expected - 0.05f;
        EXPECT_FLOAT_EQ(stats->currentLoad, -1.0f);
        EXPECT_NEAR(stats->smoothedLoad, expected, 1e-6f);
        EXPECT_FLOAT_EQ(stats->shownLoad, stats->smoothedLoad);
    }

    // Running, the load is measured instead.
    a->bypass = false;
    a->SetHasSignal(true);
    EXPECT_TRUE(audioSide([&] { return program->ApplySendFX(data, kFrames); }));
    EXPECT_GE(stats->currentLoad, 0.0f);
}

// The engine's block runs the send effect and mixes its return into the instrument's slot.
TEST_F(SendEngineBlockTest, ASendReturnReachesTheSlot)
{
    BEffectPassThrough* send = addSend(*program, 0, 2);
    ASSERT_NE(send, nullptr);
    BMultiChannelProcessBuffer* in = send->GetAuxProcessBuffer(0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kFrames; ++i)
            in->GetChannel(c)[i] = 0.5f;
    in->validFrames = kFrames;
    send->SetHasSignal(true);
    engine->GetContainer(0)->hasSignal = true; // as a voice that reached the slot leaves it

    tessora::test::runHostBlock(*engine, nullptr, kFrames);
    const BMultiChannelProcessBuffer& mix = engine->GetContainer(0)->mixBuffers[0];
    EXPECT_EQ(mix.validFrames, 0) << "the slot's block went on to its partition";
    EXPECT_GT(mix.GetChannel(0)[kFrames - 1], 0.0f);
    EXPECT_GT(mix.GetChannel(1)[kFrames - 1], 0.0f);
    EXPECT_FALSE(send->hasSignal);
}

// A delaying send's return reaches the slot by its latency, block after block, whether the return
// mix takes the delay the effect left it or the effect writes its output: an impulse at the
// block's first frame and one at its last, which the line carries into the next block.
TEST_F(SendEngineBlockTest, ADelayingSendsReturnReachesTheSlotOnTime)
{
    constexpr int kLatency = 16;
    BEffectPassThrough* send = addSend(*program, 0, 2);
    ASSERT_NE(send, nullptr);
    send->SetLatency(kLatency);
    BMultiChannelProcessBuffer* in = send->GetAuxProcessBuffer(0);
    for (const int block : {0, 1, 2, 3}) {
        SCOPED_TRACE(block);
        // Block 2 is read out, so the effect writes its output there.
        AudioReadOut readOut;
        readOut.useCount = 1;
        readOut.programIdx = program->programIdx;
        readOut.bus = -2;
        readOut.slot = 0;
        readOut.effectType = 36;
        if (block == 2)
            program->fxReadOuts.sendFX.push_front(readOut);
        for (int c = 0; c < 2; ++c) {
            std::fill_n(in->GetChannel(c), kFrames, 0.0f);
            if (block < 3)
                in->GetChannel(c)[block % 2 == 0 ? 0 : kFrames - 1] = 1.0f;
        }
        in->validFrames = kFrames;
        send->SetHasSignal(true);
        engine->GetContainer(0)->hasSignal = true;
        tessora::test::runHostBlock(*engine, nullptr, kFrames);
        program->fxReadOuts.sendFX.clear();
        EXPECT_EQ(program->sendLeftPending, 0u);
        // An impulse at frame 0 comes out at kLatency; one at the last frame, kLatency - 1 into
        // the next block (block 1's reaches block 2, block 2's impulse at 0 comes out too).
        std::vector<int> expected;
        if (block % 2 == 0 && block < 3)
            expected.push_back(kLatency);
        if (block == 2)
            expected.push_back(kLatency - 1);
        const BMultiChannelProcessBuffer& mix = engine->GetContainer(0)->mixBuffers[0];
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kFrames; ++i)
                ASSERT_EQ(mix.GetChannel(c)[i] != 0.0f,
                          std::find(expected.begin(), expected.end(), i) != expected.end())
                    << "channel " << c << ", frame " << i;
    }
}

// A send slot's running object takes its template's coefficients in a block after the control
// side records the copy, while the audio thread plays; a template edit alone stays with the
// template.
TEST_F(SendEngineBlockTest, RecordedSendCoefficientsReachTheRunningObject)
{
    BEffectPassThrough* templ = addSend(*program, 0, 2);
    BEffectPassThrough* running = addSend(*program, 0, 2, true);
    ASSERT_NE(templ, nullptr);
    ASSERT_NE(running, nullptr);
    templ->SetOutputLevel(0.25f);
    // A playing voice keeps the slot active from block to block.
    BProgramContainer* slot = engine->GetContainer(0);
    tessora::test::AudioThreadRunner audio(*engine, [slot] { slot->hasSignal = true; }, kFrames);
    SyncedThreadingJobManager& jobs = *engine->GetJobManager();
    float level = 0.0f;
    jobs.scheduleAndWait([&] { level = running->GetOutputLevel(); });
    EXPECT_EQ(level, 1.0f) << "nothing was recorded";

    program->RecordSendCoefficientCopy(0);
    audio.AwaitBlocks(2); // a whole block runs after the record
    jobs.scheduleAndWait([&] { level = running->GetOutputLevel(); });
    EXPECT_EQ(level, 0.25f);
    bool pending = true;
    jobs.scheduleAndWait([&] { pending = program->sendCoeffCopiesPending.load(); });
    EXPECT_FALSE(pending);
}

} // namespace

namespace {

// Signal for the slot: the send's input, which its return carries into the instrument's mix.
void feedSend(BEffectPassThrough& send, float value)
{
    BMultiChannelProcessBuffer* in = send.GetAuxProcessBuffer(0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kFrames; ++i)
            in->GetChannel(c)[i] = value;
    in->validFrames = kFrames;
    send.SetHasSignal(true);
}

// The device outputs are exact-size buffers, so that a write or an index past them is caught; a
// host channel that nothing is routed to receives silence, not the caller's old samples.
TEST_F(SendEngineBlockTest, ProcessWritesOnlyTheDeviceOutputsItIsGiven)
{
    BEffectPassThrough* send = addSend(*program, 0, 2);
    ASSERT_NE(send, nullptr);
    feedSend(*send, 0.5f);
    std::int32_t* mapping = engine->GetBank()->outputConfiguration.physOutMapping;
    mapping[0] = 1;   // the left channel goes to the second of the two outputs
    mapping[1] = 7;   // a host channel without buffer: ignored
    constexpr float kUntouched = -3.0f;
    auto left = std::make_unique<float[]>(kFrames);
    auto right = std::make_unique<float[]>(kFrames);
    std::fill_n(left.get(), kFrames, kUntouched);
    std::fill_n(right.get(), kFrames, kUntouched);
    float* outputs[BEngine::kMaxOutputChannels] = {};
    outputs[0] = left.get();
    outputs[1] = right.get();
    engine->GetContainer(0)->hasSignal = true;

    tessora::test::runHostBlock(*engine, outputs, kFrames);
    EXPECT_EQ(left[kFrames - 1], 0.0f) << "nothing is mapped to the first output: it gets silence";
    EXPECT_NE(right[kFrames - 1], kUntouched) << "the left channel is delivered to the second output";
}

// A block runs with flush-to-zero and denormals-are-zero whatever the calling thread had set;
// the audio thread keeps them set (the host layer saves and restores the caller's state), the
// rest of its float state stays as it was.
TEST_F(SendEngineBlockTest, ProcessFlushesDenormalsAndLeavesTheModesSet)
{
    BEffectPassThrough* send = addSend(*program, 0, 2);
    ASSERT_NE(send, nullptr);
    feedSend(*send, 1e-39f); // a denormal
    // Stale samples the block's first writer replaces.
    BMultiChannelProcessBuffer& mix = engine->GetContainer(0)->mixBuffers[0];
    for (int c = 0; c < 2; ++c)
        std::fill_n(mix.GetChannel(c), kFrames, 1.0f);
    mix.validFrames = 0;
    const unsigned saved = _mm_getcsr();
    constexpr unsigned kDenormalsKept = 0x1F80; // exceptions masked, FTZ and DAZ off
    _mm_setcsr(kDenormalsKept);
    engine->GetContainer(0)->hasSignal = true;
    tessora::test::runHostBlock(*engine, nullptr, kFrames);
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);

    constexpr unsigned kStatusFlags = 0x3F; // exceptions raised meanwhile, not the control bits
    EXPECT_EQ(after & ~kStatusFlags, kDenormalsKept | 0x8040u);
    ASSERT_EQ(mix.validFrames, 0) << "the slot's block went on to its partition";
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(mix.GetChannel(c)[kFrames - 1], 0.0f) << "channel " << c;
}

// An impulse through an instrument built by its own builders: insert bus 2 carries a "Send
// Levels" effect that sends to a gainer in send slot 0, and the main bus may carry an effect with
// latency. The dry path (the bus into the main bus) and the send path (its return into the main
// bus) leave the instrument at the same frame. With latency compensation in force the send's feed
// goes into the effect's input delay line, which its effect never read: the send fell silent.
struct SendPathCase {
    const char* name;
    int mainLatency;
    float sendLevel;
    float busVolume;
};

void PrintTo(const SendPathCase& c, std::ostream* os) { *os << c.name; }

class SendPathTest : public SendEngineBlockTest, public ::testing::WithParamInterface<SendPathCase> {};

TEST_P(SendPathTest, AnImpulseLeavesAtTheInstrumentsLatency)
{
    const SendPathCase& c = GetParam();
    constexpr int kBus = 2;
    constexpr int kImpulseAt = 10;
    constexpr int kBlocks = 3;
    program->GetGroup(0)->output = BProgram::kGroupOutputInsertBus + kBus;
    program->UpdateGroupRouting();
    BInsertBus* bus = program->GetInsertBus(kBus);
    ASSERT_EQ(engine->IO_InsertFXBus(0, 0, BParFX::typeSendLevels, 0, kBus), BEngine::kOk);
    bus->fxParams.Get(0)->sendLevels.levels[0] = c.sendLevel;
    bus->UpdateTemplatesFX(true, false, true, -1, false);
    ASSERT_EQ(engine->IO_InsertSFXProgram(0, 0, BParFX::typeGainer), BEngine::kOk);
    program->sendFXPars.Get(0)->gainer.gain = 1.0f;
    program->UpdateTemplatesSFX(true, false, true, -1);
    if (c.mainLatency > 0)
        BusInstrument::AddPassThrough(*program->GetMainBus(), 0, c.mainLatency);
    ASSERT_EQ(BLatencyCompensation::TotalLatency(*program), c.mainLatency);
    BEffectBase* send = program->sendFX[BProgram::kNumSendSlots].effect;
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->HasInputDelay(), c.mainLatency > 0);
    bus->volume = c.busVolume;
    bus->resetSmoothing = true;

    std::vector<float> out;
    for (int block = 0; block < kBlocks; ++block) {
        // What the group's voices would have mixed into the bus this block.
        BMultiChannelProcessBuffer& in = bus->mixBuffers[0];
        for (int ch = 0; ch < 2; ++ch) {
            std::fill_n(in.GetChannel(ch), kFrames, 0.0f);
            if (block == 0)
                in.GetChannel(ch)[kImpulseAt] = 1.0f;
        }
        in.validFrames = kFrames;
        bus->hasSignal = true;
        engine->GetContainer(0)->hasSignal = true;
        ASSERT_TRUE(tessora::test::runHostBlock(*engine, nullptr, kFrames));
        const float* left = engine->GetContainer(0)->mixBuffers[0].GetChannel(0);
        out.insert(out.end(), left, left + kFrames);
    }
    const int expected = kImpulseAt + c.mainLatency;
    EXPECT_GT(out[static_cast<std::size_t>(expected)], 1e-3f) << "frame " << expected;
    for (int i = 0; i < kBlocks * kFrames; ++i) {
        if (i != expected) {
            ASSERT_NEAR(out[static_cast<std::size_t>(i)], 0.0f, 1e-6f) << "frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Instrument, SendPathTest,
    ::testing::Values(SendPathCase{"DryWithoutLatency", 0, 0.0f, 1.0f}, SendPathCase{"SendWithoutLatency", 0, 1.0f, 0.0f},
                      SendPathCase{"DryThroughMainBusLatency", 64, 0.0f, 1.0f},
                      SendPathCase{"SendThroughMainBusLatency", 64, 1.0f, 0.0f}),
    [](const ::testing::TestParamInfo<SendPathCase>& info) { return std::string(info.param.name); });

} // namespace
