// ModulatableDSPCoreWrapper over a recording core: how a block is cut into control steps, what
// reaches the core's parameters and inputs, when the core is suspended, the latency it reports
// and when the effect stops reporting signal. Measured at the core and at the effect's output.

#include "Engine/Effect/ModulatableDSPCoreWrapper.h"

#include "mantlefx/ModulatableDSPCore.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "EffectRig.h"

namespace {

using ov::mantlefx::dsp::ModulatableDSPCore;
using ov::mantlefx::dsp::ModulatableDSPCoreBase;
using tessora::test::EffectRig;

// Output c = 2 x input c. Records each chunk (frames) and control tick (0) in order, the key
// inputs 2 and 3, and every parameter it is sent (the base keeps none with N = 0).
class RecordingCore : public ModulatableDSPCore<2, 2, 0> {
public:
    // Capacity of a fixed array, so recording needs no allocation while audio runs. Once it is
    // full, further events are dropped silently, which happens in the long tail runs; a test that
    // compares the sequence must clear it first and stay below this.
    static constexpr int kMaxEvents = 256;
    // Room beyond the slots in use, so that a value sent to a wrong index is still visible. The
    // highest index mapped below is 12.
    static constexpr int kMaxParameters = 16;

    RecordingCore() : ModulatableDSPCore(0, ModulatableDSPCoreBase::kTarget44100) {}

    // Notes the tick as 0 before handing on to the base class, so ticks and chunks share one list
    // in the order they happened.
    void processControlRate() override
    {
        record(0);
        ModulatableDSPCore::processControlRate();
    }
    void processAudioInternal(const float* const* in, float* const* out, unsigned frames) override
    {
        record(static_cast<int>(frames));
        for (unsigned f = 0; f < frames; ++f) {
            // Inputs 2 and 3 are touched only on request, so the tests of effects without a key do
            // not depend on what those entries hold.
            if (readKeys) {
                // Magnitudes are summed, so samples of opposite sign cannot cancel and pass for
                // silence. A key of constant 2 over 64 frames gives 128.
                keySum[0] += std::fabs(keyIn(in, 2)[f]);
                keySum[1] += std::fabs(keyIn(in, 3)[f]);
                lastKey[0] = keyIn(in, 2)[f];
                lastKey[1] = keyIn(in, 3)[f];
            }
            out[0][f] = 2.0f * in[0][f];
            out[1][f] = 2.0f * in[1][f];
        }
    }
    bool onSetSampleRateInternal(float rate, float, int) override
    {
        // Throws before lastRate is stored, so a refused rate leaves the last accepted one on
        // record.
        if (throwOnRate)
            throw std::runtime_error("rate refused");
        lastRate = rate;
        return true;
    }
    void setParameter(unsigned index, float value) override
    {
        if (index < kMaxParameters)
            values[index] = value;
        // Counts every call, even one whose index is not stored. This lets a test tell a value
        // that was not sent from one that was sent again unchanged.
        ++sends;
    }
    float getParameter(unsigned index) const override { return index < kMaxParameters ? values[index] : 0.0f; }
    // Stays at its initial 0 unless the wrapper hands over a tempo, which is how a test sees that
    // it did not.
    void onBPMChanged(double bpm) override { tempo = bpm; }
    std::int64_t getInternalLatency() const override { return 0; }

    // Resets the count only. Old entries remain in the array, so readers must stop at numEvents.
    void clearEvents() { numEvents = 0; }

    int events[kMaxEvents] = {};
    int numEvents = 0;
    float values[kMaxParameters] = {};
    int sends = 0;
    double tempo = 0.0;
    bool readKeys = false;
    bool throwOnRate = false;
    float keySum[2] = {};
    float lastKey[2] = {};
    float lastRate = 0.0f;

private:
    void record(int e)
    {
        if (numEvents < kMaxEvents)
            events[numEvents++] = e;
    }
    static const float* keyIn(const float* const* in, int i) { return in[i]; }
};

// The minimum a traits type supplies here: without a map, slots reach the core at their own index,
// and without a side-chain slot there is no key switch.
struct PlainTraits {
    using Core = RecordingCore;
    static constexpr unsigned kNumCoreParameters = 4;
};
struct KeyedTraits {
    using Core = RecordingCore;
    static constexpr unsigned kNumCoreParameters = 4;
    // The switch is an ordinary slot among the four: its value goes through setParameter like the
    // others.
    static constexpr unsigned kSideChainSlot = 3;
    static constexpr auto kResume = modulatable_core_detail::ResumeMode::ResumeOnly;
};
// Slots reach the core at other indexes.
struct MappedTraits {
    using Core = RecordingCore;
    static constexpr unsigned kNumCoreParameters = 3;
    // Indexed by slot, giving the core's index: slot 0 goes to 9, slot 1 to 4 and slot 2 to 12.
    // kSideChainSlot counts in slots, so the switch is the value that arrives at core index 12.
    static constexpr int parameterIDMap[3] = {9, 4, 12};
    static constexpr unsigned kSideChainSlot = 2;
};
// Ten smoothed parameters, base oversampling, a latency of 10 internal frames.
class LatencyCore : public ModulatableDSPCore<2, 2, 10> {
public:
    LatencyCore() : ModulatableDSPCore(0, ModulatableDSPCoreBase::kTarget44100) {}
    // Counted at the core's internal rate. At an oversampling ratio of 0.5 these 10 frames become
    // 20 at the host rate.
    std::int64_t getInternalLatency() const override { return 10; }
};
struct LatencyTraits {
    using Core = LatencyCore;
    static constexpr unsigned kNumCoreParameters = 10;
    static constexpr auto kResume = modulatable_core_detail::ResumeMode::ResetThenClearSuspended;
};

using PlainEffect = ModulatableDSPCoreWrapper<PlainTraits>;
using KeyedEffect = ModulatableDSPCoreWrapper<KeyedTraits>;

// An initialised effect of `channels` channels at 48 kHz whose core runs.
template <class Effect>
std::unique_ptr<Effect> running(int channels)
{
    auto fx = std::make_unique<Effect>();
    fx->Initialize(48000.0f);
    fx->SetNumChannels(channels);
    // Reset leaves a freshly initialised effect suspended, so SetHasSignal(true) has to come last;
    // it is the call that resumes the core.
    fx->Reset();
    fx->SetHasSignal(true);
    return fx;
}

void fill(EffectRig& rig, float value)
{
    // Fills the whole of each channel, so a following run of any length the rig holds sees a
    // constant input.
    for (auto& channel : rig.src)
        std::fill(channel.begin(), channel.end(), value);
}

TEST(ModulatableDSPCoreWrapper, ChunksNeverCrossAControlStepAndTheCountdownCarriesOver)
{
    auto fx = running<PlainEffect>(2);
    EffectRig rig(*fx, 2);
    RecordingCore& core = fx->GetCore();
    rig.run(22); // tick, 22 frames: the countdown stands at 10
    ASSERT_EQ(core.numEvents, 2);
    EXPECT_EQ(core.events[0], 0);
    EXPECT_EQ(core.events[1], 22);

    core.clearEvents();
    rig.run(100);
    // The 10 frames left from the last block come first without a tick, then each step opens with
    // one: 10 + 32 + 32 + 26 = 100. The last step has used 26 of its 32 frames, so 6 carry over to
    // the next block.
    const std::vector<int> want = {10, 0, 32, 0, 32, 0, 26};
    EXPECT_EQ(std::vector<int>(core.events, core.events + core.numEvents), want);

    core.clearEvents();
    rig.run(10);
    EXPECT_EQ(std::vector<int>(core.events, core.events + core.numEvents), (std::vector<int>{6, 0, 4}));

    // Reset puts the countdown to 0: the next block begins with a tick.
    fx->Reset();
    // Cleared after Reset, so the list holds only what the next block causes.
    core.clearEvents();
    rig.run(40);
    EXPECT_EQ(std::vector<int>(core.events, core.events + core.numEvents), (std::vector<int>{0, 32, 0, 8}));
}

TEST(ModulatableDSPCoreWrapper, ValuesAreLimitedForTheCoreCachedAsGivenAndNotSentTwice)
{
    PlainEffect fx;
    fx.Initialize(48000.0f);
    RecordingCore& core = fx.GetCore();
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(core.values[i], 0.0f);
    EXPECT_DOUBLE_EQ(fx.GetTempo(), 120.0);
    EXPECT_DOUBLE_EQ(core.tempo, 0.0) << "a core without a synced rate is not handed the tempo";

    // The three calls to setParameter that follow may add a single send: the second equals the
    // cache and the third repeats the initial 0.
    const int before = core.sends;
    EXPECT_TRUE(fx.setParameter(1, 1.7f));
    EXPECT_FLOAT_EQ(core.values[1], 1.0f);
    // The cache keeps the value as given, not the limited 1.0. Comparing against the limited value
    // would make a repeated 1.7 look new each time and send it again.
    EXPECT_FLOAT_EQ(fx.getCachedParameter(1), 1.7f);
    EXPECT_FALSE(fx.setParameter(1, 1.7f)) << "equal to the cache";
    EXPECT_FALSE(fx.setParameter(2, 0.0f)) << "0 after Initialize";
    EXPECT_EQ(core.sends, before + 1);
    // Differs from the cached 0 and is therefore sent, even though the core receives the same 0
    // after limiting.
    EXPECT_TRUE(fx.setParameter(2, -3.0f));
    EXPECT_FLOAT_EQ(core.values[2], 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(fx.setParameter(0, nan));
    EXPECT_TRUE(fx.setParameter(0, nan)) << "a NaN never equals the cache";
    EXPECT_FLOAT_EQ(core.values[0], 0.0f);
    // The recording core has room for index 4, so a value slipping through would show up there as
    // 0.5.
    EXPECT_FALSE(fx.setParameter(4, 0.5f)) << "past the slots";
    EXPECT_FLOAT_EQ(core.values[4], 0.0f);

    // A copy takes exactly the slots whose value differs from its template's.
    PlainEffect copy;
    copy.Initialize(48000.0f);
    // Gives the copy a value its template does not have, to show that copying also takes a slot
    // back to 0.
    copy.setParameter(3, 0.25f);
    RecordingCore& copyCore = copy.GetCore();
    const int copyBefore = copyCore.sends;
    copy.CopyCoefficients(&fx);
    // Comparison is per slot on the cached values: NaN against 0, 1.7 against 0, -3 against 0, and
    // 0 against 0.25.
    EXPECT_EQ(copyCore.sends, copyBefore + 4) << "slots 0 (NaN), 1, 2 and 3 differ";
    EXPECT_FLOAT_EQ(copyCore.values[1], 1.0f);
    EXPECT_FLOAT_EQ(copy.getCachedParameter(1), 1.7f);
    EXPECT_FLOAT_EQ(copyCore.values[3], 0.0f);
    const int again = copyCore.sends;
    // Replaces the NaN first. A cached NaN equals nothing, so slot 0 would otherwise count as
    // changed on every copy.
    fx.setParameter(0, 0.5f);
    copy.CopyCoefficients(&fx);
    EXPECT_EQ(copyCore.sends, again + 1) << "only the slot that changed";
}

TEST(ModulatableDSPCoreWrapper, SlotsReachTheirMappedIndexAndTheSwitchSetsTheSideChainFlag)
{
    ModulatableDSPCoreWrapper<MappedTraits> fx;
    // Set before Initialize, as in the key test further down. It decides whether the effect can
    // take a key at all, while slot 2 decides whether one is switched on.
    fx.sideChain = true;
    fx.Initialize(48000.0f);
    EXPECT_FALSE(fx.HasExternalKey());
    EXPECT_TRUE(fx.CanHaveExternalKey());
    fx.setParameter(0, 0.3f);
    fx.setParameter(1, 0.6f);
    EXPECT_FLOAT_EQ(fx.GetCore().values[9], 0.3f);
    EXPECT_FLOAT_EQ(fx.GetCore().values[4], 0.6f);
    fx.setParameter(2, 1.0f);
    EXPECT_FLOAT_EQ(fx.GetCore().values[12], 1.0f);
    EXPECT_TRUE(fx.HasExternalKey());
    fx.setParameter(2, 0.5f);
    EXPECT_FALSE(fx.HasExternalKey()) << "on only above 0.5";

    // A copy whose template switched on follows it.
    ModulatableDSPCoreWrapper<MappedTraits> copy;
    copy.Initialize(48000.0f);
    fx.setParameter(2, 0.9f);
    // The switch travels with the slot values, but the ability to take a key does not.
    // HasExternalKey alone therefore does not mean that a key is read.
    copy.CopyCoefficients(&fx);
    EXPECT_TRUE(copy.HasExternalKey());
    EXPECT_FALSE(copy.CanHaveExternalKey()) << "the plain class cannot take a key";
}

TEST(ModulatableDSPCoreWrapper, AnInitialisedEffectIsSilentUntilItIsToldOfSignal)
{
    auto fx = std::make_unique<PlainEffect>();
    EXPECT_FALSE(fx->IsCoreSuspended()) << "construction leaves the record clear";
    fx->Initialize(48000.0f);
    fx->SetNumChannels(2);
    fx->Reset();
    // The wrapper keeps its own record of the suspension next to the core's state. Both are
    // checked throughout, since a change to only one would let them drift apart.
    EXPECT_TRUE(fx->IsCoreSuspended());
    EXPECT_TRUE(fx->GetCore().isSuspended());
    EffectRig rig(*fx, 2);
    fill(rig, 0.25f);
    rig.run(64);
    for (const auto& channel : rig.dst)
        for (int f = 0; f < 64; ++f)
            ASSERT_EQ(channel[f], 0.0f) << "frame " << f;
    // Control ticks go on while the core is suspended, two for 64 frames. Only the audio call is
    // left out and the output filled with zeros.
    EXPECT_EQ(fx->GetCore().numEvents, 2) << "only the ticks, no audio call";

    fx->SetHasSignal(true);
    EXPECT_FALSE(fx->IsCoreSuspended());
    EXPECT_FALSE(fx->GetCore().isSuspended());
    rig.run(64);
    for (const auto& channel : rig.dst)
        for (int f = 0; f < 64; ++f)
            ASSERT_FLOAT_EQ(channel[f], 0.5f) << "frame " << f;

    fx->onSuspend();
    EXPECT_TRUE(fx->GetCore().isSuspended());
    rig.run(64);
    EXPECT_EQ(rig.dst[0][10], 0.0f);
}

// Mono: the only input feeds both core inputs, the second output is discarded. Four channels:
// the core takes the first two, the others pass their own input.
TEST(ModulatableDSPCoreWrapper, ChannelsBeyondTheCoresTwoAreFilledOrPassed)
{
    struct Row {
        int channels;
        std::vector<float> in;
        std::vector<float> out;
    };
    // The core doubles its inputs, so a doubled value marks a channel that went through it. In the
    // last row channels 2 and 3 come out unchanged.
    const Row rows[] = {
        {1, {0.1f}, {0.2f}},
        {2, {0.1f, -0.2f}, {0.2f, -0.4f}},
        {4, {0.1f, -0.2f, 0.3f, -0.4f}, {0.2f, -0.4f, 0.3f, -0.4f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.channels);
        auto fx = running<PlainEffect>(row.channels);
        EffectRig rig(*fx, row.channels);
        for (int c = 0; c < row.channels; ++c)
            std::fill(rig.src[c].begin(), rig.src[c].end(), row.in[c]);
        rig.run(100);
        for (int c = 0; c < row.channels; ++c)
            for (int f = 0; f < 100; ++f)
                ASSERT_FLOAT_EQ(rig.dst[c][f], row.out[c]) << "channel " << c << " frame " << f;
        // In the rows with two or more channels the core's second output is the louder one at 0.4,
        // so a reference taken from the first alone would give 0.2. While the signal lasts the
        // reference is the bare level; the lower limit of 1.0 applies only once the signal ends.
        EXPECT_NEAR(fx->GetTailReference(), std::fabs(row.out[row.channels == 1 ? 0 : 1]), 1e-6f)
            << "both core outputs count for the tail";
    }
}

TEST(ModulatableDSPCoreWrapper, TheTailRunsUntilTheOutputFell100dBBelowItsLoudest)
{
    PlainEffect probe;
    probe.Initialize(44100.0f);
    // The factor is applied per frame and falls by 1e-5 in half a second: exp(-ln(1e5) / 22050) is
    // about 0.999478 at 44100 Hz.
    EXPECT_NEAR(probe.GetTailReleaseFactor(), 0.999478, 1e-6);

    for (float level : {0.0f, 0.1f, 0.5f, 2.0f}) {
        SCOPED_TRACE(level);
        auto fx = running<PlainEffect>(2);
        EffectRig rig(*fx, 2);
        fill(rig, level);
        // Lets the envelope settle on the doubled level before the input falls silent.
        rig.run(256);
        const float loudest = 2.0f * level;
        fill(rig, 0.0f);
        fx->SetHasSignal(false);
        EXPECT_EQ(fx->GetTailState(), PlainEffect::kTailRunning);
        EXPECT_FLOAT_EQ(fx->GetTailReference(), std::max(1.0f, static_cast<float>(fx->GetTailEnvelope())))
            << "the envelope, never below full scale";
        EXPECT_NEAR(fx->GetTailReference(), std::max(1.0f, loudest), 0.01f);
        EXPECT_TRUE(fx->GetHasSignal());

        // Half a second per 100 dB from the envelope to the reference's 100 dB floor.
        const double seconds = level == 0.0f ? 0.0 : 0.5 * std::log(loudest / (1e-5 * std::max(1.0f, loudest))) / std::log(1e5);
        const int frames = static_cast<int>(seconds * 48000.0);
        int ran = 0;
        // The limit of two seconds at 48 kHz ends the loop if the tail never does; the expectation
        // after it then fails instead of the test hanging.
        while (fx->GetTailState() == PlainEffect::kTailRunning && ran < 96000) {
            rig.run(32);
            ran += 32;
        }
        EXPECT_EQ(fx->GetTailState(), PlainEffect::kTailEnded);
        EXPECT_FALSE(fx->GetHasSignal());
        // The tail is only looked at after each block of 32 frames, so the count moves in steps of
        // 32; the tolerance is two of them.
        EXPECT_NEAR(ran, frames, 64) << "frames until the tail ended";

        fx->SetHasSignal(false);
        EXPECT_EQ(fx->GetTailState(), PlainEffect::kTailEnded) << "an ended tail stays ended";
        fx->SetHasSignal(true);
        EXPECT_EQ(fx->GetTailState(), PlainEffect::kTailIdle);
    }
}

// What the keyed core reads on inputs 2 and 3, by class, switch and key buffer. Key channel k
// carries k + 1.
TEST(ModulatableDSPCoreWrapper, KeyInputsCarryALiveKeyAndAreSilentOtherwise)
{
    struct Row {
        const char* what;
        bool canHaveKey;
        float keySwitch;
        int keyChannels; // -1: no auxiliary buffer
        int validFrames;
        float key2, key3;
        bool consumed;
    };
    const Row rows[] = {
        {"stereo key", true, 1.0f, 2, 64, 1.0f, 2.0f, true},
        {"mono key feeds both", true, 1.0f, 1, 64, 1.0f, 1.0f, true},
        {"key of this block not written", true, 1.0f, 2, 0, 0.0f, 0.0f, true},
        {"key buffer without channels", true, 1.0f, 0, 64, 0.0f, 0.0f, true},
        {"no key buffer", true, 1.0f, -1, 0, 0.0f, 0.0f, false},
        {"switch off", true, 0.0f, 2, 64, 0.0f, 0.0f, false},
        {"plain class with the switch on", false, 1.0f, 2, 64, 0.0f, 0.0f, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto fx = std::make_unique<KeyedEffect>();
        fx->sideChain = row.canHaveKey;
        fx->Initialize(48000.0f);
        fx->setParameter(KeyedTraits::kSideChainSlot, row.keySwitch);
        BMultiChannelProcessBuffer* aux = nullptr;
        if (row.keyChannels >= 0) {
            tessora::test::EnsureGlobalPool();
            // A buffer needs at least one channel to have storage. The row without channels gets
            // one here and has its count set to 0 afterwards.
            ASSERT_TRUE(fx->CreateAuxProcessBuffer(0, std::max(row.keyChannels, 1)));
            aux = fx->GetAuxProcessBuffer(0);
            // Fills the whole storage whatever validFrames will say, so silence in the row with no
            // valid frames can only come from the check of that field, not from empty samples.
            for (int k = 0; k < aux->numChannels; ++k)
                std::fill(aux->GetChannel(k), aux->GetChannel(k) + aux->blockSize, static_cast<float>(k + 1));
            if (row.keyChannels == 0)
                aux->numChannels = 0;
            aux->validFrames = row.validFrames;
        }
        EffectRig rig(*fx, 2);
        fx->Reset();
        fx->SetHasSignal(true);
        fill(rig, 0.5f);
        fx->GetCore().readKeys = true;
        rig.run(64);
        const RecordingCore& core = fx->GetCore();
        EXPECT_FLOAT_EQ(core.keySum[0], 64.0f * row.key2);
        EXPECT_FLOAT_EQ(core.keySum[1], 64.0f * row.key3);
        EXPECT_FLOAT_EQ(rig.dst[0][5], 1.0f) << "the source still reaches inputs 0 and 1";
        if (aux != nullptr) {
            // A live key is used up by the block, even one that was unusable for want of channels.
            // With the switch off, or in a class that takes no key, the buffer must keep its 64
            // frames.
            EXPECT_EQ(aux->validFrames, row.consumed ? 0 : row.validFrames);
        }
        if (row.keyChannels == 0)
            aux->numChannels = 1; // let the buffer free its storage as it was made
    }
}

TEST(ModulatableDSPCoreWrapper, LatencyCountsTheConvertersAtTheHostRate)
{
    ModulatableDSPCoreWrapper<LatencyTraits> fx;
    fx.Initialize(48000.0f);
    EXPECT_EQ(fx.GetLatency(), 10) << "unconverted: the core's own";
    fx.Initialize(96000.0f);
    const LatencyCore& core = fx.GetCore();
    // The arithmetic below assumes a core running at half the host rate, so the test stops here if
    // it does not.
    ASSERT_TRUE(core.isOversamplingActive());
    ASSERT_FLOAT_EQ(core.getOversamplingRatio(), 0.5f);
    const unsigned up = core.getUpConverter().getLatency();
    const unsigned down = core.getDownConverter().getLatency();
    EXPECT_GT(up + down, 0u);
    // The up converter's frames count at the host rate. The down converter's count at the internal
    // rate, where one frame lasts two host frames, and so do the core's 10, which give the 20.
    EXPECT_EQ(fx.GetLatency(), static_cast<int>(static_cast<float>(up) + static_cast<float>(down) * 2.0f + 20.0f));

    // The signal really is that late: an impulse comes out at the reported frame.
    fx.SetNumChannels(2);
    fx.Reset();
    fx.SetHasSignal(true);
    EffectRig rig(fx, 2);
    rig.src[0][0] = rig.src[1][0] = 1.0f;
    rig.run(128);
    int peak = 0;
    // The strict comparison keeps the earliest of equal peaks, so ringing of the same height later
    // on does not move the result.
    for (int f = 1; f < 128; ++f)
        if (std::fabs(rig.dst[0][f]) > std::fabs(rig.dst[0][peak]))
            peak = f;
    // The 20 frames of the core are not part of the expected position: LatencyCore reports a
    // latency but overrides no processing, so only the converters delay the impulse.
    EXPECT_NEAR(peak, static_cast<int>(static_cast<float>(up) + static_cast<float>(down) * 2.0f), 2);
}

TEST(ModulatableDSPCoreWrapper, ARateChangeSuspendsARunningCoreAndResumesItEvenWhenTheCoreThrows)
{
    auto fx = running<PlainEffect>(2);
    fx->UpdateSampleRate(44100.0f);
    EXPECT_FALSE(fx->IsCoreSuspended());
    EXPECT_FALSE(fx->GetCore().isSuspended());
    EXPECT_FLOAT_EQ(fx->GetCore().lastRate, 44100.0f);

    fx->GetCore().throwOnRate = true;
    // The exception must reach the caller, and the core must be running again by then. Otherwise a
    // refused rate would leave the effect silent.
    EXPECT_THROW(fx->UpdateSampleRate(96000.0f), std::runtime_error);
    EXPECT_FALSE(fx->IsCoreSuspended());
    EXPECT_FALSE(fx->GetCore().isSuspended());

    // A suspended core stays suspended.
    fx->GetCore().throwOnRate = false;
    // The resume after a rate change depends on the state before it: a core suspended on purpose
    // must not be woken by the change.
    fx->onSuspend();
    fx->UpdateSampleRate(48000.0f);
    EXPECT_TRUE(fx->IsCoreSuspended());
}

} // namespace
