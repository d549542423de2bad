// A voice's "Send Levels" slot feeding the instrument's send effects and the side-chain inputs of
// its bus effects: fill marks, level smoothing and modulation, channel mapping, latency delays
// and read-outs.

#include "Engine/Voice/BDsp.h"

#include "Core/BSIMDFeatures.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Modulation/BModBufferManager.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BEffectSends.h"
#include "Engine/Effect/BFXDataCollector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../AudioSide.h"
#include "../DspRenderTest.h"
#include "../InsertBusTestSupport.h"

namespace {

// Feeds a synthetic voice signal through PutSignalToSendFX and checks what arrives in the input
// buffers, delay lines and read-outs of send effects and keyed bus effects. Each test builds a
// Rig, adds receivers with addSend or addKeyed, sets target and running levels, then calls
// voiceSignal, nextRender, optionally modulate, and feed. That order matters: voiceSignal sets the
// channel count feed passes on, and nextRender moves the serial under which modulate files its
// values. Most tests drive a send and a side-chain input with equal settings, since both are
// expected to follow the same rules.
constexpr int kSlot = 3;            // the voice effect slot holding the Send Levels effect
// Targets are consecutive: send level i is 103 + i, and side-chain level b is 111 + b, so the main
// bus, number 16, is 127.
constexpr int kSendLevel0 = 103;    // modulation target of send level 0
constexpr int kSideChainBus0 = 111; // modulation target of side-chain level 0
// Larger than any sample or product the tests feed, so a frame still holding it was not written.
constexpr float kStale = 99.0f;

// A bus effect with its external key switched on.
class KeyedEffect : public BEffectPassThrough {
public:
    bool CanHaveExternalKey() const override { return true; }
    bool HasExternalKey() const override { return true; }
};

// Records every audio read-out call.
class ReadOut : public BFXDataCollector {
public:
    struct Call {
        int index, channels, frames;
        float gain;
    };
    int GetType() const override { return kCollectsAudio; }
    void DoCollect(int index, int numChannels, int numFrames, float gain, float* const*) override
    {
        // Recording stops at the reserved capacity instead of growing, so the vector does not
        // allocate during the feed. Without the reserve in SetUp no call would be kept.
        if (calls.size() < calls.capacity())
            calls.push_back({index, numChannels, numFrames, gain});
    }
    std::vector<Call> calls;
};

// One instrument with its buses, a grouped voice and its Send Levels effect, all levels silent.
struct Rig {
    Rig()
    {
        program().numChannels = 2;
        voice.Reset();
        voice.program = inst.program;
        voice.group = group.get();
        // Target and running level are set as a pair: equal values mean a settled gain, different
        // ones a gain still moving towards its target. Starting from zero in both, a test hears
        // only the feeds it switches on.
        for (int i = 0; i < BEffectSends::kNumSends; ++i)
            sends.targetLevel[i] = sends.currentLevel[i] = 0.0f;
        for (int b = 0; b < BEffectSends::kNumSideChains; ++b)
            sends.sideChainTarget[b] = sends.sideChainCurrent[b] = 0.0f;
    }
    BProgram& program() { return *inst.program; }
    BInsertBus& bus(int b) { return b == BEffectSends::kMainBusSideChain ? inst.main() : inst.bus(b); }

    // A send effect of `channels` input channels in send slot i, its input buffer full of stale
    // samples and empty for the block.
    BEffectPassThrough* addSend(int i, int channels = 2)
    {
        auto* effect = BPoolNew<BEffectPassThrough>();
        effect->SetNumChannels(channels);
        effect->CreateAuxProcessBuffer(0, channels);
        staleFill(*effect->GetAuxProcessBuffer(0));
        program().sendFX[i] = {effect, sizeof(BEffectPassThrough), true};
        return effect;
    }
    // A keyed effect in slot j of bus b (16 = the main bus) with the side-chain input switched on.
    KeyedEffect* addKeyed(int b, int j, int channels = 2)
    {
        BInsertBus& target = bus(b);
        target.numChannels = channels;
        // InsertFX comes first because the side-chain switch sits in the parameters of slot j. The
        // slot's processing object is then created as a KeyedEffect, which reports an external
        // key.
        target.InsertFX(j, BParFX::typeBusComp, 0);
        target.fxParams.Get(j)->busComp.sideChainOn = true;
        auto* effect = target.templateObjects[j].Create<KeyedEffect>();
        target.templateObjects[j].active = true;
        effect->SetNumChannels(channels);
        effect->CreateAuxProcessBuffer(0, channels);
        staleFill(*effect->GetAuxProcessBuffer(0));
        return effect;
    }
    static void staleFill(BMultiChannelProcessBuffer& buffer)
    {
        for (int c = 0; c < buffer.numChannels; ++c)
            std::fill_n(buffer.GetChannel(c), buffer.blockSize, kStale);
        // Zero valid frames marks the input as not yet written in this block, although it is full
        // of 99s. The first writer therefore has to overwrite; adding to the contents would leave
        // 99 in the sums.
        buffer.validFrames = 0;
    }

    tessora::test::BusInstrument inst;
    std::unique_ptr<BGroup> group = std::make_unique<BGroup>();
    BVoice voice;
    BEffectSends sends;
};

class DspSendsTest : public tessora::test::DspRenderTest {
protected:
    void SetUp() override
    {
        DspRenderTest::SetUp();
        // The flag is global to the process, so it is saved here and put back in TearDown;
        // otherwise later tests would run with the scalar path.
        m_savedSse = BSIMDFeatures::ssePresent;
        // The scalar expansion of the levels unless a test asks for the vector one.
        BSIMDFeatures::ssePresent = false;
        readOut.calls.reserve(64);
    }
    void TearDown() override { BSIMDFeatures::ssePresent = m_savedSse; }

    // Voice channel c holds (c + 1) x (1 + frame / 1000): channels and frames tell apart.
    void voiceSignal(int channels)
    {
        // Kept for feed, which passes it as the voice's channel count. With 0 channels nothing is
        // written to the buffers, but the next feed still reports an empty voice.
        m_channels = channels;
        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < BDsp::kBufferFrames; ++f)
                dsp->voiceBuffers[0][c][f] = src(c, f);
    }
    // For example src(0, 24) is 1.024 and src(1, 24) is 2.048, so an expected value shows both the
    // channel and the frame it was taken from.
    static float src(int c, int f) { return static_cast<float>(c + 1) * (1.0f + static_cast<float>(f) / 1000.0f); }

    // Modulation of target for the voice being rendered: the values, constant or not.
    void modulate(int target, std::vector<float> values, bool constant)
    {
        // The entry is filed under the current render serial, so this must follow nextRender,
        // which would make it stale. Target and kSlot together form the key that ties it to this
        // Send Levels slot.
        BModBufferManager::Entry* e = dsp->ModBufferManager(0)->Acquire(
            BModBufferManager::Key(target, kSlot), static_cast<std::int32_t>(stamp.renderSerial));
        ASSERT_NE(e, nullptr);
        // Pads with the last value: {0.25, 0.75} continues as 0.75 to the end of the buffer. The
        // list must not be empty, since back() is read.
        values.resize(BModBufferManager::kValuesPerBuffer, values.back());
        std::copy(values.begin(), values.end(), e->buffer);
        e->constant = constant ? 1 : 0;
    }
    // The thread moves on to another render (a voice, or the next block of one): earlier
    // modulation entries are stale from here on.
    void nextRender(Rig& rig, int offset)
    {
        ++stamp.renderSerial;
        // Gives the used entries back along with the new serial, so each render starts with an
        // empty set of modulation buffers.
        dsp->ModBufferManager(0)->numUsed = 0;
        rig.voice.inBlockStartOffset = offset;
    }
    void feed(Rig& rig, int frames, BFXDataCollector* collector = nullptr)
    {
        audioSide([&] {
            dsp->PutSignalToSendFX(*data, stamp, rig.voice, frames, m_channels, rig.sends, kSlot, collector);
        });
    }

    BDSPTimeStamp stamp;
    ReadOut readOut;

private:
    bool m_savedSse = false;
    int m_channels = 1;
};

// The first voice starts at frame 16 of the block and renders 48 frames, so it has to clear frames
// 0 to 15, write 16 to 63 and mark 64 as valid. The second starts at 0 and must add to that.
TEST_F(DspSendsTest, FirstWriterZeroesItsOffsetHeadAndLaterVoicesAdd)
{
    Rig r;
    BEffectPassThrough* send = r.addSend(1);
    KeyedEffect* key = r.addKeyed(4, 2);
    r.sends.targetLevel[1] = r.sends.currentLevel[1] = 0.5f;
    r.sends.sideChainTarget[4] = r.sends.sideChainCurrent[4] = 0.25f;
    voiceSignal(2);

    nextRender(r, 16);
    feed(r, 48);
    for (auto [effect, gain] : std::initializer_list<std::pair<BEffectBase*, float>>{{send, 0.5f}, {key, 0.25f}}) {
        const BMultiChannelProcessBuffer& in = *effect->GetAuxProcessBuffer(0);
        EXPECT_EQ(in.validFrames, 64);
        for (int c = 0; c < 2; ++c) {
            for (int f = 0; f < 16; ++f)
                ASSERT_EQ(in.GetChannel(c)[f], 0.0f) << c << "/" << f;
            for (int f = 16; f < 64; ++f)
                ASSERT_FLOAT_EQ(in.GetChannel(c)[f], gain * src(c, f - 16)) << c << "/" << f;
            EXPECT_EQ(in.GetChannel(c)[64], kStale) << "frames after the block stay";
        }
    }
    EXPECT_TRUE(r.voice.sentToSendFX);
    EXPECT_TRUE(send->hasSignal);

    nextRender(r, 0);
    feed(r, 64);
    const BMultiChannelProcessBuffer& in = *send->GetAuxProcessBuffer(0);
    EXPECT_EQ(in.validFrames, 64);
    EXPECT_FLOAT_EQ(in.GetChannel(1)[3], 0.5f * src(1, 3)) << "the head now takes the later voice";
    // Frame 40 holds frame 24 of the first voice, which started 16 frames late, plus frame 40 of
    // the second: 0.5 x (2.048 + 2.08) = 2.064.
    EXPECT_FLOAT_EQ(in.GetChannel(1)[40], 0.5f * (src(1, 24) + src(1, 40)));
    EXPECT_FLOAT_EQ(key->GetAuxProcessBuffer(0)->GetChannel(0)[40], 0.25f * (src(0, 24) + src(0, 40)));
}

TEST_F(DspSendsTest, InaudibleSettledUnmodulatedFeedsLeaveTheInputsAlone)
{
    struct Case {
        const char* name;
        float level, running;
        bool modulated, sideChainOn, touched;
    };
    // A feed is skipped when target and running gain are both below 2^-16 (about 1.526e-5) and
    // nothing modulates the level. A gain falling from 0.5 must still be heard out, and a
    // modulated level is processed even where the product is 0. The last row is loud, so it is the
    // bus switch alone that stops it.
    const Case cases[] = {
        {"level and gain silent", 0.0f, 0.0f, false, true, false},
        {"just below 2^-16", 1.5e-5f, 1.5e-5f, false, true, false},
        {"gain still falling", 0.0f, 0.5f, false, true, true},
        {"modulated", 0.0f, 0.0f, true, true, true},
        {"bus without side-chain input", 1.0f, 1.0f, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        // The last row is about the bus switch, which has no say over a send. A send at level 1
        // would be fed, so that row has none.
        BEffectPassThrough* send = c.sideChainOn ? r.addSend(0) : nullptr;
        KeyedEffect* key = r.addKeyed(7, 0);
        r.inst.bus(7).fxParams.Get(0)->busComp.sideChainOn = c.sideChainOn;
        r.sends.targetLevel[0] = r.sends.sideChainTarget[7] = c.level;
        r.sends.currentLevel[0] = r.sends.sideChainCurrent[7] = c.running;
        voiceSignal(1);
        nextRender(r, 0);
        if (c.modulated) {
            modulate(kSendLevel0, {1.0f}, true);
            modulate(kSideChainBus0 + 7, {1.0f}, true);
        }
        feed(r, 32);
        for (BEffectBase* effect : {static_cast<BEffectBase*>(send), static_cast<BEffectBase*>(key)}) {
            if (effect == nullptr)
                continue;
            const BMultiChannelProcessBuffer& in = *effect->GetAuxProcessBuffer(0);
            EXPECT_EQ(in.validFrames > 0, c.touched);
            // Written silence counts as touched: the modulated row stores 0 x 1 = 0 in frame 0,
            // which replaces the 99.
            EXPECT_EQ(in.GetChannel(0)[0] != kStale, c.touched);
        }
        if (send != nullptr) {
            EXPECT_EQ(send->hasSignal, c.touched);
            EXPECT_EQ(r.voice.sentToSendFX, c.touched);
        }
    }
}

// A bypassed send must still receive a valid, silent block from its first writer, or stale samples
// would remain in its input. The level is set to move from 0 to 1 so that a gain advanced during
// bypass would show.
TEST_F(DspSendsTest, BypassedSendGetsSilenceAsFirstWriterAndIsLeftAloneAfterwards)
{
    Rig r;
    BEffectPassThrough* send = r.addSend(2);
    send->bypass = true;
    r.sends.targetLevel[2] = 1.0f;
    r.sends.currentLevel[2] = 0.0f;
    voiceSignal(2);
    nextRender(r, 8);
    feed(r, 24);
    BMultiChannelProcessBuffer& in = *send->GetAuxProcessBuffer(0);
    EXPECT_EQ(in.validFrames, 32);
    for (int c = 0; c < 2; ++c)
        for (int f = 0; f < 32; ++f)
            ASSERT_EQ(in.GetChannel(c)[f], 0.0f) << c << "/" << f;
    EXPECT_EQ(in.GetChannel(0)[32], kStale);
    EXPECT_EQ(r.sends.currentLevel[2], 0.0f) << "a bypassed send does not move its gain";
    EXPECT_TRUE(send->hasSignal);

    // A marker in the middle of the valid range: 7 survives only if the second voice neither
    // clears the input again nor adds its signal.
    in.GetChannel(0)[5] = 7.0f;
    nextRender(r, 0);
    feed(r, 32);
    EXPECT_EQ(in.GetChannel(0)[5], 7.0f) << "a later voice leaves the input as it is";
}

TEST_F(DspSendsTest, ModulatedLevelsScaleTheSmoothedLevel)
{
    struct Case {
        const char* name;
        std::vector<float> values;
        bool constant;
        int phase, frames;
        // The members are the current value, the previous value and a flag for a state already in
        // use; an empty state is a fresh one.
        BL2InterpolState state; // the level's interpolation state before the block
        float (*factor)(int frame);
    };
    // Values are spaced 32 frames apart and joined by straight lines. In the ramp row frame 48
    // lies half-way from 0.25 to 0.75 and gets 0.5. Clamping comes before the interpolation: from
    // -1 to 1 the factor at frame 48 is 0.5, as from 0 to 1, whereas clamping afterwards would
    // give 0. The mid-period row starts at 0.375, reaches 0.5 at frame 16 and then heads for 1.
    const Case cases[] = {
        {"constant", {0.5f}, true, 0, 64, {}, [](int) { return 0.5f; }},
        {"constant negative stops at 0", {-2.0f}, true, 5, 64, {}, [](int) { return 0.0f; }},
        // A fresh state takes the first value, so the first period holds it; then it moves on.
        {"ramp", {0.25f, 0.75f, 0.25f}, false, 0, 96, {},
         [](int f) {
             if (f < 32)
                 return 0.25f;
             if (f < 64)
                 return 0.25f + 0.5f * static_cast<float>(f - 32) / 32.0f;
             return 0.75f - 0.5f * static_cast<float>(f - 64) / 32.0f;
         }},
        {"ramp with negative values clamped", {-1.0f, 1.0f}, false, 0, 64, {},
         [](int f) { return f < 32 ? 0.0f : static_cast<float>(f - 32) / 32.0f; }},
        // Half-way through a period from 0.25 to 0.5, then on to the first value.
        {"mid-period phase", {1.0f}, false, 16, 32, {0.5f, 0.25f, true},
         [](int f) {
             return f < 16 ? 0.25f + 0.25f * static_cast<float>(16 + f) / 32.0f
                           : 0.5f + 0.5f * static_cast<float>(f - 16) / 32.0f;
         }},
    };
    // Blocks above 32 frames expand through the vector routine when SSE is present.
    for (const bool sse : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(sse ? "sse" : "scalar");
        // Both rounds must meet the same expectations. The 32-frame row stays on the scalar path
        // in either round, as it is not above the limit.
        BSIMDFeatures::ssePresent = sse;
        Rig r;
        BEffectPassThrough* send = r.addSend(0);
        KeyedEffect* key = r.addKeyed(BEffectSends::kMainBusSideChain, 5);
        r.sends.targetLevel[0] = r.sends.currentLevel[0] = 0.8f;
        r.sends.sideChainTarget[16] = r.sends.sideChainCurrent[16] = 0.8f;
        r.voice.sendInterp[0] = r.voice.sideChainInterp[16] = c.state;
        voiceSignal(1);
        nextRender(r, 0);
        // The phase is the position inside the 32-frame period at which the block begins: 16
        // leaves 16 frames of the old segment before the first new value takes over.
        r.voice.controlPhase = c.phase;
        modulate(kSendLevel0, c.values, c.constant);
        modulate(kSideChainBus0 + 16, c.values, c.constant);
        feed(r, c.frames);
        // Reads input channel 1 although the voice is mono, so the modulated gain is checked on a
        // channel beyond the first, which carries voice channel 0. Frame 48 of the ramp row is 0.8
        // x 0.5 x 1.048 = 0.4192.
        for (BEffectBase* effect : {static_cast<BEffectBase*>(send), static_cast<BEffectBase*>(key)})
            for (int f = 0; f < c.frames; ++f)
                ASSERT_NEAR(effect->GetAuxProcessBuffer(0)->GetChannel(1)[f], 0.8f * c.factor(f) * src(0, f), 1e-5f)
                    << f;
        EXPECT_FLOAT_EQ(r.sends.currentLevel[0], 0.8f) << "a settled level stays";
        // A constant block leaves both ends of the interpolation at its clamped value, so a
        // following ramp starts from the level last heard, without a jump.
        if (c.constant) {
            EXPECT_FLOAT_EQ(r.voice.sendInterp[0].current, c.factor(0));
            EXPECT_FLOAT_EQ(r.voice.sendInterp[0].previous, c.factor(0));
        }
    }
}

TEST_F(DspSendsTest, LevelInterpolationCarriesIntoTheNextBlock)
{
    Rig r;
    BEffectPassThrough* send = r.addSend(0);
    r.sends.targetLevel[0] = r.sends.currentLevel[0] = 1.0f;
    voiceSignal(1);
    nextRender(r, 0);
    modulate(kSendLevel0, {0.25f, 0.75f}, false);
    feed(r, 64);
    // The voice's next block starts from where the last one moved to.
    nextRender(r, 0);
    modulate(kSendLevel0, {0.0f}, false);
    // Empties the input again so that the second block overwrites the first. Otherwise the two
    // would add up and the expected line from 0.75 to 0 would not hold; its middle, frame 16, has
    // the factor 0.375.
    send->GetAuxProcessBuffer(0)->validFrames = 0;
    feed(r, 32);
    const float* in = send->GetAuxProcessBuffer(0)->GetChannel(0);
    for (int f = 0; f < 32; ++f)
        ASSERT_NEAR(in[f], 0.75f * (1.0f - static_cast<float>(f) / 32.0f) * src(0, f), 1e-6f) << f;
    EXPECT_FLOAT_EQ(r.voice.sendInterp[0].previous, 0.75f);
    EXPECT_FLOAT_EQ(r.voice.sendInterp[0].current, 0.0f);
}

TEST_F(DspSendsTest, RampingGainStartsEveryChannelFromTheStoredGain)
{
    Rig r;
    BEffectPassThrough* send = r.addSend(0, 2);
    KeyedEffect* key = r.addKeyed(0, 0, 3);
    r.sends.targetLevel[0] = r.sends.sideChainTarget[0] = 1.0f;
    r.sends.currentLevel[0] = r.sends.sideChainCurrent[0] = 0.0f;
    voiceSignal(1);
    nextRender(r, 0);
    feed(r, 1024);
    // The gain covers 1/1800 of the remaining distance per frame, so after 1024 frames it has come
    // from 0 to about 0.434 of the way to 1.
    const float reached = static_cast<float>(1.0 - std::pow(1.0 - 1.0 / 1800.0, 1024));
    EXPECT_NEAR(r.sends.currentLevel[0], reached, 1e-4f);
    EXPECT_NEAR(r.sends.sideChainCurrent[0], reached, 1e-4f);
    for (BEffectBase* effect : {static_cast<BEffectBase*>(send), static_cast<BEffectBase*>(key)}) {
        const BMultiChannelProcessBuffer& in = *effect->GetAuxProcessBuffer(0);
        EXPECT_EQ(in.GetChannel(0)[0], 0.0f) << "a ramp from 0 starts in silence";
        EXPECT_GT(in.GetChannel(0)[1023], 0.4f * src(0, 1023));
        // The mono voice feeds each channel, so they must be equal frame by frame. If a channel
        // went on from the gain the one before it had reached, it would start near 0.434 instead
        // of 0. The step of 97 samples the whole block with few checks.
        for (int c = 1; c < in.numChannels; ++c)
            for (int f = 0; f < 1024; f += 97)
                ASSERT_EQ(in.GetChannel(c)[f], in.GetChannel(0)[f]) << c << "/" << f;
    }
}

TEST_F(DspSendsTest, FeedChannelTakesVoiceChannelModuloTheVoiceCount)
{
    Rig r;
    r.program().numChannels = 4;
    BEffectPassThrough* send = r.addSend(0, 4);
    KeyedEffect* key = r.addKeyed(9, 0, 5);
    r.sends.targetLevel[0] = r.sends.currentLevel[0] = 1.0f;
    r.sends.sideChainTarget[9] = r.sends.sideChainCurrent[9] = 1.0f;
    voiceSignal(3);
    nextRender(r, 0);
    feed(r, 16);
    // With three voice channels, input channel 3 wraps to voice channel 0 and channel 4 to voice
    // channel 1, so frame 10 holds 1.01 and 2.02 there.
    for (BEffectBase* effect : {static_cast<BEffectBase*>(send), static_cast<BEffectBase*>(key)}) {
        const BMultiChannelProcessBuffer& in = *effect->GetAuxProcessBuffer(0);
        ASSERT_EQ(in.numChannels, effect == send ? 4 : 5);
        for (int c = 0; c < in.numChannels; ++c)
            EXPECT_FLOAT_EQ(in.GetChannel(c)[10], src(c % 3, 10)) << c;
    }
}

TEST_F(DspSendsTest, DelayedFeedsGoThroughTheInputLineAtTheirLatencyOffset)
{
    struct Case {
        const char* name;
        int bus;    // -1: a send effect
        int offset; // the voice's block offset
        int delay;  // where the block (with its offset head) lands in the line
    };
    // Insert bus latencies: bus 2 10, bus 5 40 (the largest); the main bus 6. Slot 0 of the bus
    // holds a plain effect of latency 7 in front of the keyed one.
    const Case cases[] = {
        {"insert bus: largest minus its own plus the slots before", 2, 0, 40 - 10 + 7},
        {"main bus: the largest insert latency plus the slots before", BEffectSends::kMainBusSideChain, 0, 40 + 7},
        {"the block offset head stays silent", 2, 8, 40 - 10 + 7},
        {"send effect: largest insert plus main bus latency", -1, 0, 40 + 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        BEffectBase* effect = nullptr;
        if (c.bus >= 0) {
            tessora::test::BusInstrument::AddPassThrough(r.bus(c.bus), 0, 7);
            effect = r.addKeyed(c.bus, 1);
            r.sends.sideChainTarget[c.bus] = r.sends.sideChainCurrent[c.bus] = 1.0f;
        } else {
            effect = r.addSend(0);
            r.sends.targetLevel[0] = r.sends.currentLevel[0] = 1.0f;
        }
        // The latencies are written after the effects have been inserted, so these numbers stand
        // whatever the insertion did to them. The rows then expect delays of 37, 47, 37 and 46
        // frames.
        r.inst.bus(2).latency = 10;
        r.inst.bus(5).latency = 40;
        r.inst.main().latency = 6;
        effect->SetupInputDelay(64, nullptr);
        // Stale values in the scratch channels expose a feed that passes on frames it did not
        // fill, above all the silent head in front of a voice that starts late.
        for (int i = 0; i < BProcessData::kNumScratchChannels; ++i)
            std::fill_n(data->ScratchChannel(i), EngineConfig::kMaxBlockFrames, kStale);
        voiceSignal(2);
        nextRender(r, c.offset);
        // The voice renders what is left after its offset, so head and signal together are 32
        // frames long in every row.
        feed(r, 32 - c.offset);
        EXPECT_EQ(effect->GetAuxProcessBuffer(0)->validFrames, 0) << "the line carries the feed";

        std::vector<float> out[2] = {std::vector<float>(160), std::vector<float>(160)};
        float* channels[2] = {out[0].data(), out[1].data()};
        // Reads well past the latest end of a block, 47 + 32 = 79, so the silence behind the
        // signal is checked as well as the silence in front.
        effect->GetInputDelay(0)->Read(channels, 160);
        for (int ch = 0; ch < 2; ++ch)
            for (int f = 0; f < 160; ++f) {
                // In the row with offset 8 and delay 37 the block begins at line frame 37, its
                // first 8 frames are silent, frame 45 holds src(ch, 0) and frame 68, the last,
                // src(ch, 23).
                const int k = f - c.delay; // frame of the block
                const float expected = k >= c.offset && k < 32 ? src(ch, k - c.offset) : 0.0f;
                ASSERT_FLOAT_EQ(out[ch][f], expected) << ch << "/" << f;
            }
    }
}

TEST_F(DspSendsTest, ReadOutsGetTheFeedIndexAndTheModulatedGain)
{
    Rig r;
    r.addSend(2);
    r.addKeyed(3, 0, 2);
    r.sends.targetLevel[2] = r.sends.currentLevel[2] = 0.8f;
    r.sends.sideChainTarget[3] = r.sends.sideChainCurrent[3] = 0.5f;
    voiceSignal(1);
    nextRender(r, 0);
    modulate(kSendLevel0 + 2, {0.5f}, true);
    feed(r, 64, &readOut);
    ASSERT_EQ(readOut.calls.size(), 2u);
    // Side-chain inputs are reported before sends, with the bus number shifted by 8, while a send
    // reports its plain slot number. The channel count is the receiver's 2, not the voice's 1. The
    // gain includes modulation: 0.8 x 0.5 = 0.4 for the send, and the plain 0.5 for the bus.
    EXPECT_EQ(readOut.calls[0].index, 8 + 3);
    EXPECT_EQ(readOut.calls[0].channels, 2);
    EXPECT_EQ(readOut.calls[0].frames, 64);
    EXPECT_FLOAT_EQ(readOut.calls[0].gain, 0.5f);
    EXPECT_EQ(readOut.calls[1].index, 2);
    EXPECT_EQ(readOut.calls[1].channels, 2);
    EXPECT_FLOAT_EQ(readOut.calls[1].gain, 0.8f * 0.5f);
}

// The send is settled at full level in both calls, so the missing group and then the zero channel
// count are what keep its input empty. The flag checked last covers both calls, as nothing in the
// test clears it in between.
TEST_F(DspSendsTest, VoiceWithoutGroupOrChannelsFeedsNothing)
{
    Rig r;
    BEffectPassThrough* send = r.addSend(0);
    r.sends.targetLevel[0] = r.sends.currentLevel[0] = 1.0f;
    voiceSignal(1);
    r.voice.group = nullptr;
    feed(r, 32);
    EXPECT_EQ(send->GetAuxProcessBuffer(0)->validFrames, 0);
    r.voice.group = r.group.get();
    voiceSignal(0);
    feed(r, 32);
    EXPECT_EQ(send->GetAuxProcessBuffer(0)->validFrames, 0);
    EXPECT_FALSE(r.voice.sentToSendFX);
}

} // namespace
