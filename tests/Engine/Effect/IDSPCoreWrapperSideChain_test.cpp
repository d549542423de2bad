// The side-chain frame of OV::IDSPCoreWrapper: which signal reaches each core input when an
// external key sits in the effect's first auxiliary buffer, measured at the core and at the
// effect's output.

#include "Engine/Effect/IDSPCoreWrapper.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Voice/BProcessData.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../MultiTestPool.h"

namespace {

// First dimension of KeyCore::seen and so the upper bound for KeyCore::reads. A test that raises
// reads must stay within it, because processAudio indexes seen[i] without a check.
constexpr int kMaxInputs = 16;

// Reads m_numInputChannels inputs and records every frame of each; output channel c is the sum of
// all inputs it read, so the effect's output shows the same routing.
class KeyCore : public OV::FXPLUGIN::IDSPCore4Tessora {
public:
    // The overrides below are inert: they ignore what they are given and return fixed values, so
    // processAudio alone determines what the tests measure.
    static constexpr unsigned kNumParameters = 1;

    bool onInit() override { return true; }
    void onDeInit() override {}
    bool onSetSampleRate(float, int) override { return true; }
    void onReset() override {}
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned) override
    {
        // All inputs of a frame are read before any output of that frame is written, so the sum
        // cannot pick up a value the core has just produced.
        for (unsigned n = 0; n < frames; ++n) {
            float sum = 0.0f;
            for (unsigned i = 0; i < reads; ++i) {
                // The wrapper delivers a block in chunks and n restarts at 0 in each, so position
                // supplies the offset into the block. For 70 frames the chunks begin at 0, 32 and
                // 64; without the offset each would overwrite the start of the recording.
                seen[i][position + n] = in[i][n];
                sum += in[i][n];
            }
            for (unsigned c = 0; c < m_numOutputChannels; ++c)
                out[c][n] = sum;
        }
        position += frames;
    }
    void processControlRate() override {}
    bool wantsMIDI() const override { return false; }
    void setParameter(unsigned, float) override {}
    float getParameter(unsigned) const override { return 0.0f; }
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}
    void clone(const IDSPCore4Tessora*) override {}

    // How many input pointers processAudio follows. Tests set it by hand rather than from the
    // channel count, so they can look at the key entries behind the sources.
    unsigned reads = 0;
    // Frames received since the last reset to 0. It must be cleared before every block, since seen
    // holds one block of kMaxBlockFrames at most.
    unsigned position = 0;
    float seen[kMaxInputs][EngineConfig::kMaxBlockFrames] = {};
};

// Routes Process into the side-chain frame, with the number of key channels chosen per test. The
// plain frame stays reachable through a call qualified with the base class.
class KeyedEffect : public OV::IDSPCoreWrapper<KeyCore, BEffectBase> {
public:
    void Process(BProcessData& data, bool write) override { ProcessSideChain(data, write, keyChannels); }
    int keyChannels = 0;
};

// Source channel c carries 10 (c + 1) + n, key channel k carries 100 (k + 1) + n.
float source(int c, int n) { return 10.0f * (c + 1) + n; }
// At the same frame the two kinds of signal are easy to tell apart: at n = 5 source 0 is 15,
// source 1 is 25, key 0 is 105 and key 1 is 205. The added n exposes a pointer that was not
// advanced with the chunk. All values are small whole numbers, so their float sums are exact.
float key(int k, int n) { return 100.0f * (k + 1) + n; }

// Owns the effect together with the buffers it points into. The vectors in src and dst must not be
// resized after construction, since the effect was handed their data pointers.
struct KeyedRig {
    // Distinct from 0, which does call CreateAuxProcessBuffer but asks for a buffer without
    // channels.
    static constexpr int kNoAux = -1;

    // auxChannels kNoAux leaves the auxiliary buffer without storage.
    KeyedRig(int inputs, int keyChannels, int auxChannels, int validFrames, int frames)
        : data(std::make_unique<BProcessData>()), effect(std::make_unique<KeyedEffect>())
    {
        effect->Initialize(44100.0f);
        if (auxChannels != kNoAux) {
            EXPECT_TRUE(effect->CreateAuxProcessBuffer(0, auxChannels));
            BMultiChannelProcessBuffer* aux = effect->GetAuxProcessBuffer(0);
            for (int k = 0; k < aux->numChannels; ++k)
                for (int n = 0; n < frames; ++n)
                    aux->GetChannel(k)[n] = key(k, n);
            // Set apart from the sample data, so a case can have key samples in storage and still
            // declare none of them valid for this block.
            aux->validFrames = validFrames;
        }
        effect->SetNumChannels(inputs);
        effect->keyChannels = keyChannels;
        // Sized for the largest block, although only the first `frames` entries get the ramp; the
        // rest stays zero.
        src.assign(inputs, std::vector<float>(EngineConfig::kMaxBlockFrames));
        dst = src;
        for (int c = 0; c < inputs; ++c) {
            for (int n = 0; n < frames; ++n)
                src[c][n] = source(c, n);
            effect->SetSourceBuffer(src[c].data(), c);
            effect->SetDestBuffer(dst[c].data(), c);
        }
        effect->SetBlockSize(frames);
    }
    void run(unsigned coreReads)
    {
        KeyCore& core = effect->GetCore();
        core.reads = coreReads;
        core.position = 0;
        // Overrides the count that SetNumChannels gave the core, so it writes its sum to output 0
        // only. That is why the tests using run() look at dst[0], and why the channel count test
        // calls Process itself.
        core.m_numOutputChannels = 1;
        effect->SetHasSignal(true);
        platform::RealtimeScope realtime;
        effect->Process(*data, true);
    }

    std::unique_ptr<BProcessData> data;
    std::unique_ptr<KeyedEffect> effect;
    std::vector<std::vector<float>> src, dst;
};

// Each entry names what a core input carries: 'i' + channel for a source, 'k' + channel for a key
// channel, '0' for silence.
struct Route {
    char kind;
    int channel;
};
float expected(Route r, int n)
{
    // Any kind other than 'i' or 'k' means silence, and the route's channel is then ignored.
    return r.kind == 'i' ? source(r.channel, n) : r.kind == 'k' ? key(r.channel, n) : 0.0f;
}

TEST(IDSPCoreWrapperSideChain, CoreInputsAreTheSourceThenTheKey)
{
    tessora::test::EnsureGlobalPool();
    constexpr int frames = 70; // three chunks: the key entries follow the chunk position
    struct Case {
        const char* name;
        int inputs, keyChannels, auxChannels, validFrames;
        std::vector<Route> routes;
    };
    const std::vector<Route> sixteenSources = [] {
        std::vector<Route> r;
        for (int c = 0; c < 16; ++c)
            r.push_back({'i', c});
        return r;
    }();
    // The length of routes is also the number of inputs the core will read. For the first case,
    // frame 5 should give 15 + 15 + 105 + 205 = 340 at the output.
    const Case cases[] = {
        {"mono with a key: the input twice", 1, 2, 2, frames, {{'i', 0}, {'i', 0}, {'k', 0}, {'k', 1}}},
        {"stereo with a key", 2, 2, 2, frames, {{'i', 0}, {'i', 1}, {'k', 0}, {'k', 1}}},
        {"four channels: the key after them", 4, 2, 2, frames,
         {{'i', 0}, {'i', 1}, {'i', 2}, {'i', 3}, {'k', 0}, {'k', 1}}},
        {"mono key channel read by both key entries", 1, 2, 1, frames, {{'i', 0}, {'i', 0}, {'k', 0}, {'k', 0}}},
        {"key buffer without channels is silence", 1, 2, 0, frames, {{'i', 0}, {'i', 0}, {'0', 0}, {'0', 0}}},
        {"key buffer without storage is silence", 1, 2, KeyedRig::kNoAux, frames,
         {{'i', 0}, {'i', 0}, {'0', 0}, {'0', 0}}},
        {"key without valid frames is silence", 2, 2, 2, 0, {{'i', 0}, {'i', 1}, {'0', 0}, {'0', 0}}},
        {"no key: mono stays single", 1, 0, 2, frames, {{'i', 0}}},
        {"sixteen channels leave no room for a key", 16, 2, 2, frames, sixteenSources},
        {"more than sixteen channels are clamped", 20, 2, 2, frames, sixteenSources},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        KeyedRig rig(tc.inputs, tc.keyChannels, tc.auxChannels, tc.validFrames, frames);
        rig.run(static_cast<unsigned>(tc.routes.size()));
        const KeyCore& core = rig.effect->GetCore();
        // Every frame must have reached the core exactly once before the recording is worth
        // comparing; frames that never arrived would read as the array's initial zeros.
        ASSERT_EQ(core.position, static_cast<unsigned>(frames));
        // The first and last frame of the block, plus the frames on either side of the chunk
        // borders at 32 and 64, where a pointer left at the wrong offset would show.
        for (int n : {0, 31, 32, 63, 64, 69}) {
            float sum = 0.0f;
            for (size_t i = 0; i < tc.routes.size(); ++i) {
                EXPECT_FLOAT_EQ(core.seen[i][n], expected(tc.routes[i], n)) << "input " << i << " frame " << n;
                sum += expected(tc.routes[i], n);
            }
            EXPECT_FLOAT_EQ(rig.dst[0][n], sum) << "output frame " << n;
        }
    }
}

TEST(IDSPCoreWrapperSideChain, ConnectedKeyIsConsumedByTheBlockAndNoDryIsAdded)
{
    tessora::test::EnsureGlobalPool();
    struct Case {
        int keyChannels;
        int validAfter;
    };
    // With two key channels the block resets validFrames to 0, so the key has to be written again
    // for the next block. With none the buffer is left alone and keeps its 40.
    for (const Case tc : {Case{2, 0}, Case{0, 40}}) {
        SCOPED_TRACE(tc.keyChannels);
        KeyedRig rig(2, tc.keyChannels, 2, 40, 40);
        // With the dry level at 1 a dry path would be audible: the core's sum at frame 5 is 15 +
        // 25 = 40, and source 0 added on top would make it 55.
        rig.effect->dryLevel = 1.0f;
        rig.effect->AnticipateVolumeSmoothing();
        rig.run(2);
        EXPECT_EQ(rig.effect->GetAuxProcessBuffer(0)->validFrames, tc.validAfter);
        // Output = the core's sum of both inputs alone: the key buffer never reads as dry signal.
        EXPECT_FLOAT_EQ(rig.dst[0][5], source(0, 5) + source(1, 5));
    }
}

} // namespace

namespace {

// A core reads as many inputs as its channel count says, so an owner's count above the wrapper's
// 16 pointer entries must reach the core clamped, in both frames.
TEST(IDSPCoreWrapperChannels, CountsAboveSixteenReachTheCoreClamped)
{
    tessora::test::EnsureGlobalPool();
    struct Case {
        const char* name;
        int channels;
        int keyChannels; // -1: the plain frame
    };
    const Case cases[] = {
        {"plain, 20 channels", 20, -1},
        {"plain, 64 channels", 64, -1},
        {"side-chain, 20 channels", 20, 2},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The marker -1 only selects the frame to call, so the rig gets 0 key channels for it.
        KeyedRig rig(tc.channels, std::max(0, tc.keyChannels), 2, 40, 40);
        KeyCore& core = rig.effect->GetCore();
        // Checked before the separate setters run: the rig's SetNumChannels must already have
        // clamped the count. The setters for inputs and outputs are then tested on their own.
        EXPECT_EQ(core.getNumInputChannels(), 16u);
        EXPECT_EQ(core.getNumOutputChannels(), 16u);
        rig.effect->SetNumChannelsIn(tc.channels);
        rig.effect->SetNumChannelsOut(tc.channels);
        EXPECT_EQ(core.getNumInputChannels(), 16u);
        EXPECT_EQ(core.getNumOutputChannels(), 16u);

        // Reads exactly as many inputs as the core was told it has; a larger count would run past
        // the recording.
        core.reads = core.getNumInputChannels();
        core.position = 0;
        rig.effect->SetHasSignal(true);
        {
            platform::RealtimeScope realtime;
            // The qualified name bypasses KeyedEffect's override and so runs the plain frame on
            // the same effect.
            if (tc.keyChannels < 0)
                rig.effect->OV::IDSPCoreWrapper<KeyCore, BEffectBase>::Process(*rig.data, true);
            else
                rig.effect->Process(*rig.data, true);
        }
        // Sixteen sources at frame 7 sum to 1360 + 16 * 7 = 1472. Checking the last input and the
        // last output shows that all sixteen entries are in use and that no key value has joined
        // the sum.
        float sum = 0.0f;
        for (int c = 0; c < 16; ++c)
            sum += source(c, 7);
        EXPECT_FLOAT_EQ(core.seen[15][7], source(15, 7));
        EXPECT_FLOAT_EQ(rig.dst[15][7], sum);
    }
}

} // namespace
