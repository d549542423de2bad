// The core-backed filter framework (OV::IDSPCoreWrapper over BFilterBase_IDSPCore and
// BFilterTemplateIDSPCore) driven with a core that records what it is asked to do.

#include "Engine/Voice/BProcessData.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/Effect/IDSPCoreWrapper.h"
#include "Engine/Filter/BFilterTemplateIDSPCore.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "FilterTestSupport.h"
#include "../MultiTestPool.h"

namespace {

// Fixed-capacity call log, so that the core can record under the real-time guard. Entries are
// short tokens: "I" onInit, "D" onDeInit (of a suspended core), "S<fs>/<period>" onSetSampleRate, "+" onResume,
// "-" onSuspend, "T" tail mode, "X" onReset, "C" processControlRate, "A<frames>" processAudio,
// "P<index>=<value>" setParameter, "K" clone.
struct CallLog {
    char text[8192] = {};
    int length = 0;
    void add(const char* token)
    {
        // snprintf returns the length the token would have needed, not what was written, so the
        // sum is capped at 8191. A full log drops further tokens and never writes past the buffer.
        const int n = std::snprintf(text + length, sizeof(text) - length, "%s ", token);
        if (n > 0)
            length = std::min<int>(length + n, sizeof(text) - 1);
    }
    // Returns the tokens gathered since the last call and empties the log, so each expectation
    // covers just the calls made in between. The space that follows the last token is removed.
    std::string take()
    {
        std::string s(text, length);
        if (!s.empty())
            s.pop_back();
        length = 0;
        text[0] = 0;
        return s;
    }
};

// A core of the filter contract: 4 parameters, cutoff 1, resonance 2. Its audio is input x 2,
// plus the core's parameter 0 as an offset, so tests can see where the core wrote.
class RecordingCore : public OV::FXPLUGIN::IDSPCore4Tessora {
public:
    static constexpr unsigned kNumParameters = 4;
    static constexpr unsigned kCutoffIndex = 1;
    static constexpr unsigned kResonanceIndex = 2;
    enum tParameters : int { kOffset = 0, kCutoff = 1, kResonance = 2, kType = 3 };
    // Gives -1 for an index other than the cutoff, which no valid cutoff produces; a cutoff of 0.5
    // gives 500.
    static float UnityToNat(int index, float u) { return index == kCutoff ? 1000.0f * u : -1.0f; }
    // A logarithmic law: 1 kHz is 0, 10 kHz is 1, 0 Hz has no value.
    static float NatToUnity(int index, float hz) { return index == kCutoff ? std::log10(hz) - 3.0f : -1.0f; }

    bool onInit() override { return note("I"), true; }
    // "D!" when de-initialised while running.
    void onDeInit() override { note(m_suspended ? "D" : "D!"); }
    bool onSetSampleRate(float fs, int period) override
    {
        char t[32];
        // %g drops trailing zeros and the decimal point, so 48000.0f with a period of 32 is logged
        // as S48000/32.
        std::snprintf(t, sizeof t, "S%g/%d", fs, period);
        note(t);
        return true;
    }
    void onResume() override
    {
        note("+");
        // The base call has to stay: it keeps the suspended state that isSuspended reports and
        // that onDeInit reads to choose between D and D!.
        IDSPCore4Tessora::onResume();
    }
    void onSuspend() override
    {
        note("-");
        IDSPCore4Tessora::onSuspend();
    }
    void switchToAudioTailProcessingMode() override
    {
        note("T");
        IDSPCore4Tessora::switchToAudioTailProcessingMode();
    }
    void onReset() override { note("X"); }
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned) override
    {
        char t[16];
        std::snprintf(t, sizeof t, "A%u", frames);
        note(t);
        // Uses the channel count given to the core, so a wrapper that failed to pass it on would
        // leave channels unwritten.
        for (unsigned c = 0; c < m_numInputChannels; ++c)
            for (unsigned n = 0; n < frames; ++n)
                out[c][n] = 2.0f * in[c][n] + params[kOffset];
    }
    void processControlRate() override { note("C"); }
    bool wantsMIDI() const override { return false; }
    void setParameter(unsigned index, float value) override
    {
        char t[32];
        std::snprintf(t, sizeof t, "P%u=%g", index, value);
        note(t);
        params[index] = value;
    }
    // Returns the value exactly as last set, with no conversion, so a test can see a clamped
    // modulation value that reached the core.
    float getParameter(unsigned index) const override { return params[index]; }
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}
    void clone(const IDSPCore4Tessora* other) override
    {
        note("K");
        // The cast is unchecked, so the caller must pass a core of this same class; the wrapper's
        // class check in CopyCoefficients is tested further down.
        const auto* o = static_cast<const RecordingCore*>(other);
        std::copy(std::begin(o->params), std::end(o->params), std::begin(params));
        clonedFrom = o;
    }
    void getMagnitudeResponse(double* out, int count)
    {
        for (int i = 0; i < count; ++i)
            out[i] = 0.5 * i;
    }

    float params[kNumParameters] = {};
    // Kept for comparing addresses; it does not own the other core.
    const RecordingCore* clonedFrom = nullptr;
    // Not owned, and null until a test attaches a log, so calls made during construction go
    // unrecorded. The log must outlive the core, because destruction records a token too.
    CallLog* log = nullptr;

private:
    void note(const char* token)
    {
        if (log != nullptr)
            log->add(token);
    }
};

// The same core with the three-argument response of the extended-range cores.
class ExtendedCore : public RecordingCore {
public:
    void getMagnitudeResponse(double* out, int count, bool flag)
    {
        for (int i = 0; i < count; ++i)
            out[i] = flag ? 1.0 : -1.0;
    }
    // Deleted so that the template cannot fall back on the two-argument form: using it with this
    // core would not compile.
    void getMagnitudeResponse(double*, int) = delete;
};

template <class Core>
class RecordingFilterOf : public BFilterTemplateIDSPCore<Core> {
public:
    bool setTypeFromTessoraEnum(unsigned type) override
    {
        // The base call records the raw type that GetFilterType returns; the next line maps 10 to
        // 13 onto 0 to 3, so 12 becomes 2, and sends other values to 0.
        BFilterBase::setTypeFromTessoraEnum(type);
        coreType = type >= 10 && type <= 13 ? type - 10 : 0;
        return true;
    }
    // Exposed for the checks of the filter-base state the wrapper keeps.
    int countdown() const { return this->updateCountdown; }
    // The base class depends on Core, so its members are found only when named through this.
    bool firstBlock() const { return this->parametersChanged; }
    float lastCutoff() const { return this->lastCutoffUnity; }
    // Writes the smoothing state directly, without a setter and so without a call to the core.
    void setCutoffState(float u) { this->cutoffUnity = u; }
    float rampTarget() const { return this->rampCutoffTarget; }
    unsigned coreType = 0;
};
using RecordingFilter = RecordingFilterOf<RecordingCore>;

class BFilterIDSPCoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    BFilterIDSPCoreTest()
    {
        // The rig is already built when this body runs, so the calls of its construction are not
        // in the log.
        rig.filter.GetCore().log = &log;
        log.take();
    }

    // Runs blocks of the given sizes (the source holds 1, 2, 3, ...) and returns the core's log
    // of each block, joined by " | ".
    std::string runBlocks(std::initializer_list<int> sizes)
    {
        std::string all;
        for (int frames : sizes) {
            {
                // The guard ends before the log is turned into strings, since that may allocate
                // memory.
                platform::RealtimeScope realtime;
                rig.run(frames);
            }
            // An empty block still adds its separator, so {10, 0, 30} gives two bars with nothing
            // between them. The separator is left out while the result is still empty.
            all += (all.empty() ? "" : " | ") + log.take();
        }
        return all;
    }

    // Declared before the rig because members are destroyed in reverse order: the filter's
    // destructor still writes to this log.
    CallLog log;
    tessora::test::FilterRig<RecordingFilter> rig{2};
};

TEST_F(BFilterIDSPCoreTest, CoreRunsOnAThirtyTwoFrameGridThatContinuesAcrossBlocks)
{
    struct Case {
        const char* name;
        std::initializer_list<int> blocks;
        const char* calls;
    };
    // In the first case 100 frames split into 32, 32, 32 and 4. That leaves 28 frames of the
    // current step, so the next block opens with A28 and no C, then takes 32, 32 and 8.
    const Case cases[] = {
        {"100 after reset, then 100", {100, 100}, "C A32 C A32 C A32 C A4 | A28 C A32 C A32 C A8"},
        {"a 0-frame block leaves the countdown", {10, 0, 30}, "C A10 |  | A22 C A8"},
        {"whole steps", {32, 64}, "C A32 | C A32 C A32"},
        {"single frames", {1, 31, 1}, "C A1 | A31 | C A1"},
    };
    for (const Case& c : cases) {
        // Starts each case at a step boundary; otherwise the frames left by the previous case
        // would change the first segment. The token logged by the reset is thrown away.
        rig.filter.Reset();
        log.take();
        EXPECT_EQ(runBlocks(c.blocks), c.calls) << c.name;
    }
}

TEST_F(BFilterIDSPCoreTest, ZeroFrameBlockOnlyClearsTheFirstBlockFlag)
{
    rig.filter.Reset();
    log.take();
    ASSERT_TRUE(rig.filter.firstBlock());
    EXPECT_EQ(runBlocks({0}), "");
    // The countdown stays at 0, so the control step is still due at the first real frame.
    EXPECT_EQ(rig.filter.countdown(), 0);
    EXPECT_FALSE(rig.filter.firstBlock());
}

TEST_F(BFilterIDSPCoreTest, CoreReadsTheSourceAndWritesTheScratchAtTheSegmentPosition)
{
    // The recording core doubles its input; the out level (1) takes the scratch to the
    // destination. Segments 24 | 8, 32, 24 must line up with the source frames.
    rig.filter.setParameter(RecordingCore::kOffset, 0.0f);
    for (int block : {24, 64}) {
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < block; ++n)
                rig.src[c][n] = static_cast<float>(100 * c + n);
        // Every source value is distinct, as frames stay below 100 and the second channel starts
        // at 100, so a swapped channel or shifted segment shows up as a wrong number.
        rig.run(block);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < block; ++n)
                ASSERT_FLOAT_EQ(rig.dst[c][n], 2.0f * (100 * c + n)) << "channel " << c << " frame " << n;
    }
    // Adding mode keeps what the destination held.
    rig.run(8, false);
    EXPECT_FLOAT_EQ(rig.dst[1][3], 2.0f * (100 + 3) + 2.0f * (100 + 3));
}

TEST_F(BFilterIDSPCoreTest, ModulationIsReadOncePerControlStepClampedAndLeavesTheStoredValue)
{
    rig.filter.setFilter(0.25f, 0.5f);
    EXPECT_EQ(log.take(), "P1=0.25 P2=0.5");
    // Leaves the grid in the middle of a step, to show that modulation is read at the boundary and
    // not at the start of the block.
    runBlocks({24}); // 8 frames before the next boundary

    // The entries cover both limits and a NaN: 1.7 becomes 1, -0.2 becomes 0, and the NaN in the
    // other buffer becomes 0 too.
    float cutoff[3] = {1.7f, -0.2f, 0.9f};
    float reso[3] = {std::numeric_limits<float>::quiet_NaN(), 0.3f, 0.9f};
    rig.filter.setModDataCutoff(cutoff, false);
    rig.filter.setModDataReso(reso, true);
    // The first 8 frames finish the old step with the old values. Two boundaries follow, reading
    // index 0 and then index 1, and each P comes before its C so that the control step works with
    // the new values.
    EXPECT_EQ(runBlocks({64}), "A8 P1=1 P2=0 C A32 P1=0 P2=0.3 C A24") << "index 2 belongs to the next block";
    EXPECT_FLOAT_EQ(rig.filter.getParameter(1), 0.25f);
    EXPECT_FLOAT_EQ(rig.filter.getParameter(2), 0.5f);
    EXPECT_FLOAT_EQ(rig.filter.GetCurCutoffUnity(), 0.25f);
    EXPECT_FLOAT_EQ(rig.filter.GetCurQUnity(), 0.5f);

    // Detached: the core keeps the last modulated value until the next setter.
    rig.filter.setModDataCutoff(nullptr, false);
    rig.filter.setModDataReso(nullptr, false);
    EXPECT_FALSE(rig.filter.IsParameterModulated(1));
    EXPECT_EQ(runBlocks({40}), "A8 C A32");
    // 0 is the clamped -0.2 of the last step read; the stored 0.25 is not sent back to the core on
    // detaching.
    EXPECT_FLOAT_EQ(rig.filter.GetCore().params[1], 0.0f);
}

TEST_F(BFilterIDSPCoreTest, InitializeReinitialisesTheCoreAndLeavesItSuspended)
{
    CallLog own; // outlives the filter, whose destructor logs
    RecordingFilter fresh;
    fresh.GetCore().log = &own;
    // Set before Initialize, which must carry the count through to the core's inputs and outputs.
    fresh.SetNumChannels(3);
    fresh.Initialize(48000.0f);
    EXPECT_EQ(own.take(), "X I S48000/32 X") << "a fresh filter is not de-initialised";
    EXPECT_TRUE(fresh.GetCore().isSuspended());
    EXPECT_EQ(fresh.GetCore().getNumInputChannels(), 3u);
    EXPECT_EQ(fresh.GetCore().getNumOutputChannels(), 3u);
    // For 48000 the ratio is 0.91875, and the constant brings it to about 0.91692.
    EXPECT_FLOAT_EQ(fresh.GetRateFactor(), static_cast<float>(44100.0 / 48000.0 * 0.998003991921352));

    fresh.SetHasSignal(true);
    own.take();
    fresh.Initialize(96000.0f);
    // The core was running, yet D comes without the mark for a running core, so it had been
    // suspended first. No "-" appears, so that did not go through the core's onSuspend.
    EXPECT_EQ(own.take(), "D X I S96000/32 X");
    EXPECT_FLOAT_EQ(fresh.GetSampleRate(), 96000.0f);
    EXPECT_FLOAT_EQ(fresh.GetRateFactor(), static_cast<float>(44100.0 / 96000.0 * 0.998003991921352));

    // A rate change, unlike Initialize, neither de-initialises nor initialises the core, and it
    // leaves the core running.
    fresh.UpdateSampleRate(44100.0f);
    EXPECT_EQ(own.take(), "S44100/32 X +");
    EXPECT_FALSE(fresh.GetCore().isSuspended());
    EXPECT_FLOAT_EQ(fresh.GetRateFactor(), 0.998003991921352f);
}

TEST_F(BFilterIDSPCoreTest, ResetSuspendsTheCoreAndForgetsTheLastDesign)
{
    rig.filter.UpdateSampleRate(44100.0f);
    rig.filter.SetHasSignal(true);
    // Cleared by hand so that the reset can be seen to set it again.
    rig.filter.coefficientsChanged = false;
    // 40 frames end 8 into a step with 24 to go. Without a cleared countdown the final block below
    // would log A10 with no C.
    runBlocks({40});
    rig.filter.Reset();
    EXPECT_EQ(log.take(), "X");
    EXPECT_TRUE(rig.filter.GetCore().isSuspended());
    EXPECT_FALSE(rig.filter.hasSignal);
    EXPECT_TRUE(rig.filter.coefficientsChanged);
    EXPECT_TRUE(rig.filter.firstBlock());
    // -1 lies outside the unity range, so no real cutoff can equal the remembered one.
    EXPECT_FLOAT_EQ(rig.filter.lastCutoff(), -1.0f);
    EXPECT_EQ(runBlocks({10}), "C A10") << "the first block after a reset starts with a control step";
}

TEST_F(BFilterIDSPCoreTest, SignalStateFollowsTheCore)
{
    RecordingFilter& f = rig.filter;
    ASSERT_TRUE(f.GetCore().isSuspended());
    EXPECT_FALSE(f.GetHasSignal());

    f.SetHasSignal(true);
    EXPECT_EQ(log.take(), "+");
    f.SetHasSignal(true);
    EXPECT_EQ(log.take(), "") << "no second resume";
    EXPECT_TRUE(f.GetHasSignal());

    f.SetHasSignal(false);
    EXPECT_EQ(log.take(), "-") << "a filter core is suspended, not sent into a tail";
    EXPECT_FALSE(f.GetHasSignal());

    // The base's flag dropped but the core runs (a rate change resumes it): still signal.
    f.UpdateSampleRate(44100.0f);
    log.take();
    // The wrapper reports signal when either the base flag is set or the core is running. Here the
    // flag is down and the core runs; at the end of the test it is the other way round.
    EXPECT_FALSE(f.hasSignal);
    EXPECT_TRUE(f.GetHasSignal());
    f.SetHasSignal(true);
    EXPECT_EQ(log.take(), "") << "a running core is not resumed again";

    f.onSuspend();
    EXPECT_EQ(log.take(), "") << "the slot only flips the flag";
    EXPECT_TRUE(f.GetCore().isSuspended());
    EXPECT_TRUE(f.GetHasSignal()) << "the base flag is still set";
}

TEST_F(BFilterIDSPCoreTest, CopyCoefficientsTakesTheTemplatesValuesAndCore)
{
    RecordingFilter templ;
    templ.Initialize(44100.0f);
    templ.setFilter(0.6f, 0.7f);
    templ.setParameter(RecordingCore::kOffset, 0.125f);
    templ.setParameter(RecordingCore::kType, 0.5f);
    // Gives the template a smoothing value other than 0, so the 0 expected from the copy would
    // expose a mistaken transfer.
    templ.setCutoffState(0.6f);
    float mod[4] = {0.1f, 0.1f, 0.1f, 0.1f};
    templ.setModDataCutoff(mod, false);
    templ.SetOutLevel(0.5f);
    templ.Reset(); // sets the level-changed mark

    RecordingFilter& copy = rig.filter;
    copy.CopyCoefficients(&templ);
    // A single clone and no P tokens: the values reach the core through its clone, not through one
    // setter call per parameter.
    EXPECT_EQ(log.take(), "K");
    EXPECT_EQ(copy.GetCore().clonedFrom, &templ.GetCore());
    for (unsigned i = 0; i < RecordingCore::kNumParameters; ++i)
        EXPECT_FLOAT_EQ(copy.getParameter(i), templ.getParameter(i)) << i;
    EXPECT_FLOAT_EQ(copy.GetCurCutoffUnity(), 0.6f);
    EXPECT_FLOAT_EQ(copy.GetSmoothCutoffUnity(), 0.0f) << "smoothing state is the copy's own";
    EXPECT_FLOAT_EQ(copy.rampTarget(), 0.6f);
    EXPECT_FALSE(copy.IsParameterModulated(1)) << "modulation is not copied";
    // Copying therefore changes the template too, by clearing its mark.
    EXPECT_FALSE(templ.coefficientsChanged) << "the mark is consumed";

    // The silent copy took the new out level at once.
    for (int n = 0; n < 8; ++n)
        rig.src[0][n] = 1.0f;
    rig.run(8);
    // Input 1 is doubled, the cloned offset adds 0.125 and the level halves the sum: 0.5 * 2.125 =
    // 1.0625.
    EXPECT_FLOAT_EQ(rig.dst[0][0], 0.5f * (2.0f + 0.125f));

    RecordingFilter other;
    EXPECT_NO_FATAL_FAILURE(copy.CopyCoefficients(&copy));
    // Adds nothing to its parent, so the refusal below rests on the exact class: being derived
    // from RecordingFilter is not enough.
    struct Stranger : RecordingFilter {};
    Stranger stranger;
    stranger.setParameter(0, 0.9f);
    copy.CopyCoefficients(&stranger);
    EXPECT_FLOAT_EQ(copy.getParameter(0), 0.125f) << "another class is ignored";
}

TEST_F(BFilterIDSPCoreTest, TemplateForwardsTypeDisplayAndResponse)
{
    BFilterBase& base = rig.filter;
    EXPECT_TRUE(base.setTypeFromTessoraEnum(12));
    EXPECT_EQ(rig.filter.coreType, 2u) << "the concrete class's mapping answers through the base";
    EXPECT_EQ(base.GetFilterType(), 12u);

    // The comma is read as a decimal point and k as thousand, so 2500 Hz gives about 0.398.
    EXPECT_FLOAT_EQ(base.GetCuttofDisplay2Unity("2,5k"), std::log10(2500.0f) - 3.0f) << "the core's law";
    // log10 of 0 is minus infinity, which must be replaced by 0 before it can reach a parameter.
    EXPECT_EQ(base.GetCuttofDisplay2Unity("0"), 0.0f) << "no infinity from a logarithmic law";
    double response[4] = {};
    base.GetMagnitudeResponse(response, 4);
    // The recording core fills 0.5 * i, so index 3 holds 1.5.
    EXPECT_DOUBLE_EQ(response[3], 1.5);

    RecordingFilterOf<ExtendedCore> extended;
    extended.GetMagnitudeResponse(response, 4);
    EXPECT_DOUBLE_EQ(response[0], 1.0) << "the extended form with true";
    extended.GetMagnitudeResponse(response, 4, false);
    EXPECT_DOUBLE_EQ(response[0], -1.0);
}

TEST_F(BFilterIDSPCoreTest, DestructionSuspendsAndDeInitialisesTheCore)
{
    // Declared before the filter, so it is still alive when the filter is destroyed.
    CallLog own;
    auto filter = std::make_unique<RecordingFilter>();
    filter->GetCore().log = &own;
    filter->Initialize(44100.0f);
    filter->SetHasSignal(true);
    own.take();
    filter.reset();
    EXPECT_EQ(own.take(), "D") << "de-initialised once, suspended first";
}

TEST_F(BFilterIDSPCoreTest, AllocSoundObjBuildsAFreshFilterUnlessTheSlotIsFixed)
{
    BSoundObjContainer slot;
    RecordingFilter* built = AllocSoundObj<RecordingFilter>(slot);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(slot.object, built);
    EXPECT_EQ(slot.objectSize, sizeof(RecordingFilter));
    EXPECT_TRUE(built->GetCore().isSuspended());
    EXPECT_FALSE(built->hasSignal);
    EXPECT_EQ(built->getParameter(1), 0.0f);
    EXPECT_FALSE(built->IsParameterModulated(1));

    built->setParameter(1, 0.5f);
    // The slot now holds another object, so built is not used after this line.
    RecordingFilter* rebuilt = AllocSoundObj<RecordingFilter>(slot);
    ASSERT_NE(rebuilt, nullptr);
    // The 0.5 set above is gone, which proves a newly built object even if it sits at the same
    // address.
    EXPECT_EQ(rebuilt->getParameter(1), 0.0f) << "an unmarked slot gets a new object";

    rebuilt->setParameter(1, 0.5f);
    slot.fixedObject = true;
    // Both the address and the changed parameter are checked, since a rebuild in place could keep
    // the address and lose the value.
    EXPECT_EQ(AllocSoundObj<RecordingFilter>(slot), rebuilt);
    EXPECT_EQ(rebuilt->getParameter(1), 0.5f) << "a fixed slot keeps its object";

    BSoundObjContainer empty;
    empty.fixedObject = true;
    EXPECT_NE(AllocSoundObj<RecordingFilter>(empty), nullptr) << "a fixed slot without an object gets one";
}

// The same template over the effect base: signal stopping sends the core into its tail, and the
// core's own answer keeps the effect alive.
TEST(IDSPCoreWrapperEffect, EffectCoreGoesIntoItsTailAndReportsIt)
{
    class TailCore : public RecordingCore {
    public:
        // Lets the test decide whether the core still has output, without producing a real tail.
        bool hasOutputSignal() const override { return tail; }
        bool tail = false;
    };
    CallLog log;
    OV::IDSPCoreWrapper<TailCore, BEffectBase> effect;
    effect.GetCore().log = &log;
    effect.Initialize(44100.0f);
    // Differs from the filter case by the leading "-", as this base reaches the core's own
    // onSuspend.
    EXPECT_EQ(log.take(), "- X I S44100/32 X") << "the effect base suspends through the core";
    effect.SetHasSignal(true);
    effect.SetHasSignal(false);
    // The core is switched to its tail first and then suspended, with tail still false here and so
    // no output to wait for.
    EXPECT_EQ(log.take(), "+ T -");
    effect.GetCore().tail = true;
    // The core is suspended and the signal flag was set to false, so this answer comes from
    // hasOutputSignal.
    EXPECT_TRUE(effect.GetHasSignal());
    effect.setParameter(3, 0.5f);
    EXPECT_FLOAT_EQ(effect.getParameter(3), 0.5f);
}

} // namespace
