// The wavetable machine's render path: the control-value ramps, the block loop (control periods,
// modulation buffers, pitch factors, channels), the dispatch by settings and present inputs, the
// holds for settings and set-ups outside their ranges. The four-lane and scalar lane paths are
// compared in WavetableRenderLanes*_test.cpp and WavetableRenderSweeps_test.cpp.

#include "WavetableRenderFixture.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

namespace wt = ov::moldari::dsp::wavetable;
using M = BWavetableMachine;
using Quality = M::Quality;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- ramps ----

TEST(WavetableRamps, RampTimesFromTheRate)
{
    struct Row {
        float rate;
        int control, modulation;
    };
    const Row rows[] = {{44100.0f, 28, 1}, {48000.0f, 30, 2}, {96000.0f, 60, 3}, {192000.0f, 120, 6},
                        {22050.0f, 14, 1}, {8000.0f, 5, 1},   {0.0f, 1, 1},      {-44100.0f, 1, 1},
                        {kNaN, 1, 1},      {kInf, 1, 1}};
    for (const Row& r : rows) {
        auto m = std::make_unique<M>();
        m->Initialize(r.rate);
        EXPECT_EQ(m->GetControlRamp().rampSteps, r.control) << r.rate;
        EXPECT_EQ(m->GetModulationRamp().rampSteps, r.modulation) << r.rate;
        EXPECT_EQ(m->GetControlRamp().stepFactor, 1.0f / static_cast<float>(32 * r.control)) << r.rate;
        EXPECT_EQ(m->GetModulationRamp().stepFactor, 1.0f / static_cast<float>(32 * r.modulation)) << r.rate;
    }
}

// 28 periods from 440 to 880 Hz in blocks of 64: state 2 at the start tick, 3 after, 4 at the 28th
// tick, which lands exactly on 880, then 0; the idle count then falls -1, -2, ... with no effect.
TEST(WavetableRamps, ARampRunsItsPeriodsAndCountsOnWhileIdle)
{
    BControlRamp r;
    r.setRampTime(0.02f, 44100.0f, 32);
    r.current[2] = r.targets[2] = 440.0f;
    r.setTarget(2, 880.0f);
    r.onControlRate();
    EXPECT_EQ(r.state, BControlRamp::kStarted);
    EXPECT_EQ(r.increments[2], r.stepFactor * 440.0f);
    for (int i = 0; i < 32; ++i)
        r.advance();
    for (int tick = 1; tick < 28; ++tick) {
        r.onControlRate();
        ASSERT_EQ(r.state, BControlRamp::kRamping) << tick;
        for (int i = 0; i < 32; ++i)
            r.advance();
    }
    r.onControlRate();
    EXPECT_EQ(r.state, BControlRamp::kEnded);
    EXPECT_EQ(r.current[2], 880.0f);
    EXPECT_EQ(r.increments[2], 0.0f);
    EXPECT_FALSE(r.active);
    r.onControlRate();
    EXPECT_EQ(r.state, BControlRamp::kIdle);
    EXPECT_EQ(r.remainingSteps, -1);
    r.onControlRate();
    EXPECT_EQ(r.remainingSteps, -2);
    EXPECT_EQ(r.current[2], 880.0f);
    // The count saturates instead of wrapping round to a value that would end a ramp.
    r.remainingSteps = std::numeric_limits<std::int32_t>::min() + 1;
    r.onControlRate();
    r.onControlRate();
    EXPECT_EQ(r.remainingSteps, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(r.state, BControlRamp::kIdle);
}

TEST(WavetableRamps, StartsThatLeaveNothingToGlide)
{
    // Targets equal to the values: state 2 then 4 at once, increments 0, count and flag kept.
    BControlRamp r;
    r.setRampTime(0.02f, 44100.0f, 32);
    r.remainingSteps = 5;
    r.active = true;
    r.current[0] = r.targets[0] = 0.3f;
    r.startFlag = true;
    r.onControlRate();
    EXPECT_FALSE(r.startFlag);
    EXPECT_EQ(r.state, BControlRamp::kEnded);
    EXPECT_EQ(r.remainingSteps, 5);
    EXPECT_TRUE(r.active);
    // A distance of 1e-9 over 28 periods takes its target at the start tick.
    BControlRamp t;
    t.setRampTime(0.02f, 44100.0f, 32);
    t.setTarget(0, 1e-9f);
    t.onControlRate();
    EXPECT_EQ(t.current[0], 1e-9f);
    EXPECT_EQ(t.increments[0], 0.0f);
    EXPECT_EQ(t.state, BControlRamp::kEnded);
    // A NaN target keeps its NaN increment; the tick treats the start as settled.
    BControlRamp n;
    n.setRampTime(0.02f, 44100.0f, 32);
    n.setTarget(1, kNaN);
    n.onControlRate();
    EXPECT_TRUE(std::isnan(n.increments[1]));
    EXPECT_EQ(n.state, BControlRamp::kEnded);
    EXPECT_FALSE(n.active);
}

// Ticks count periods, not samples: blocks of 40 tick at samples 0 and 32 of each, so the 28th
// tick after a start at sample 0 of the first block comes at sample 0 of the 15th, after 560
// samples, and sets the lanes to targets they have covered only 560/896 of.
TEST(WavetableRamps, ShortPeriodsCutARampShort)
{
    BControlRamp r;
    r.setRampTime(0.02f, 44100.0f, 32);
    r.setTarget(0, 1.0f);
    int ticks = 0;
    for (int block = 1; block <= 14; ++block)
        for (int i = 0; i < 40; ++i) {
            if ((i & 31) == 0) {
                r.onControlRate();
                ++ticks;
            }
            r.advance();
        }
    EXPECT_EQ(ticks, 28);
    EXPECT_NEAR(r.current[0], 560.0f / 896.0f, 1e-5f);
    r.onControlRate(); // sample 0 of block 15
    EXPECT_EQ(r.current[0], 1.0f);
    EXPECT_EQ(r.state, BControlRamp::kEnded);
}

// The four-lane steps and the lane-by-lane ones give the same bits on random ramps, targets and
// start requests, NaN and infinities among them.
TEST(WavetableRamps, FourLaneAndScalarStepsAgreeToTheBit)
{
    std::mt19937 rng(66);
    std::uniform_real_distribution<float> value(-2000.0f, 2000.0f);
    std::uniform_int_distribution<int> pick(0, 99);
    auto draw = [&] {
        const int k = pick(rng);
        return k == 0 ? kNaN : k == 1 ? kInf : k < 10 ? value(rng) * 1e-7f : value(rng);
    };
    for (int run = 0; run < 200; ++run) {
        BControlRamp wide;
        wide.setRampTime(0.001f * static_cast<float>(1 + pick(rng)), 48000.0f, 32);
        for (int j = 0; j < 4; ++j)
            wide.current[j] = wide.targets[j] = draw();
        BControlRamp scalar = wide;
        for (int i = 0; i < 4096; ++i) {
            if ((i & 31) == 0) {
                if (pick(rng) < 30) {
                    const int j = pick(rng) % 4;
                    const float v = draw();
                    wide.setTarget(j, v);
                    scalar.setTarget(j, v);
                }
                wide.onControlRate();
                scalar.onControlRateScalar();
            }
            wide.advance();
            scalar.advanceScalar();
        }
        // Bit for bit, but for the payloads of NaNs (an addition may take its operands either way).
        auto same = [](const float* x, const float* y) {
            for (int j = 0; j < 4; ++j)
                if (std::bit_cast<std::uint32_t>(x[j]) != std::bit_cast<std::uint32_t>(y[j]) &&
                    !(std::isnan(x[j]) && std::isnan(y[j])))
                    return false;
            return true;
        };
        ASSERT_TRUE(same(wide.current, scalar.current)) << run;
        ASSERT_TRUE(same(wide.increments, scalar.increments)) << run;
        ASSERT_TRUE(same(wide.targets, scalar.targets)) << run;
        ASSERT_EQ(wide.state, scalar.state) << run;
        ASSERT_EQ(wide.remainingSteps, scalar.remainingSteps) << run;
        ASSERT_EQ(wide.active, scalar.active) << run;
    }
}

// What the machine's operations do to its ramps: SetFrequency places the lane while its target is
// 0 and requests a ramp otherwise (an equal value too); Reset places the lanes at the set values
// and keeps a pending request, which then settles at once; UpdateSampleRate lets a ramp under way
// end after the periods it started with.
TEST(WavetableRamps, MachineOperations)
{
    auto m = std::make_unique<M>();
    m->Initialize(44100.0f);
    const BControlRamp& c = m->GetControlRamp();
    m->SetFrequency(440.0f);
    EXPECT_EQ(c.current[M::frequency], 440.0f);
    EXPECT_FALSE(c.startFlag);
    m->SetFrequency(440.0f);
    EXPECT_TRUE(c.startFlag);
    EXPECT_EQ(c.state, BControlRamp::kWaiting);

    auto templ = std::make_unique<M>();
    templ->Initialize(44100.0f);
    templ->SetWavetablePosition(0.6f);
    templ->SetWarpFactor(0.2f);
    templ->SetInharmonicFactor(0.9f);
    m->CopyCoefficients(templ.get()); // the template's set frequency, 0, comes along
    m->Reset(0.0);
    EXPECT_TRUE(c.startFlag) << "a pending request survives Reset";
    EXPECT_EQ(c.current[M::position], 0.6f);
    EXPECT_EQ(c.current[M::frequency], 0.0f);
    EXPECT_EQ(m->GetModulationRamp().current[M::inharmonicAmount], 0.9f);
    EXPECT_EQ(m->GetModulationRamp().current[M::frequency], 0.0f) << "lane frequency of the modulation ramp";
    BControlRamp r = c;
    r.onControlRate();
    EXPECT_EQ(r.state, BControlRamp::kEnded) << "every lane already at its target";

    // A ramp started at 44.1 kHz (28 periods) keeps its count when the rate changes to 96 kHz.
    m->SetFrequency(440.0f);
    m->SetFrequency(880.0f);
    auto probe = std::make_unique<M>(*m);
    BControlRamp& live = const_cast<BControlRamp&>(probe->GetControlRamp());
    live.onControlRate();
    probe->UpdateSampleRate(96000.0f);
    EXPECT_EQ(live.rampSteps, 60);
    for (int tick = 1; tick < 28; ++tick) {
        live.onControlRate();
        ASSERT_EQ(live.state, BControlRamp::kRamping) << tick;
    }
    live.onControlRate();
    EXPECT_EQ(live.state, BControlRamp::kEnded);
    EXPECT_EQ(live.current[M::frequency], 880.0f);
}

// ---- the loop ----

using wavetable_render_test::WavetableRenderTest;

TEST_F(WavetableRenderTest, EmptyBlocksTouchNothing)
{
    MakeSample(2);
    static const float position[1] = {0.7f};
    auto m = Machine();
    m->Reset(0.0);
    m->SetFrequency(440.0f);
    m->SetFrequency(660.0f); // a pending start survives
    m->SetWaveTablePositionModData(position);
    for (const int frames : {0, -5}) {
        float a = 3.0f;
        float* out[16] = {&a};
        int count = frames;
        audioSide([&] { m->FillBufferFast_fwd(*data, voice, out, count, nullptr); });
        EXPECT_EQ(count, 0);
        EXPECT_EQ(a, 3.0f);
        EXPECT_TRUE(m->IsFirstBlock());
        EXPECT_TRUE(m->GetControlRamp().startFlag);
        EXPECT_EQ(m->GetModulationRamp().current[M::position], 0.0f);
    }
}

// Buffers are read once per started period (a 40-sample block reads elements 0 and 1 of an
// exact-size buffer), limited to [0, 1] with NaN as 1, and each read requests a ramp; the first
// position after Reset is placed at once.
TEST_F(WavetableRenderTest, ModulationBuffersPerControlPeriod)
{
    MakeSample(4);
    struct Row {
        float value;
        float limited;
    };
    const Row rows[] = {{kNaN, 1.0f}, {1.5f, 1.0f}, {-0.2f, 0.0f}, {0.3f, 0.3f}, {kInf, 1.0f}, {-kInf, 0.0f}};
    for (const Row& r : rows) {
        auto m = Machine();
        m->Reset(0.0);
        m->SetFrequency(300.0f);
        const std::vector<float> warp = {0.9f, r.value};
        const std::vector<float> inharmonic = {r.value, 0.1f};
        const std::vector<float> position = {r.value, 0.5f};
        m->SetWarpModData(warp.data());
        m->SetInharmonicModData(inharmonic.data());
        m->SetWaveTablePositionModData(position.data());
        Block(*m, 40);
        const BControlRamp& mod = m->GetModulationRamp();
        EXPECT_EQ(mod.targets[M::warpAmount], r.limited) << r.value;
        EXPECT_EQ(mod.targets[M::inharmonicAmount], 0.1f) << r.value;
        EXPECT_EQ(mod.targets[M::position], 0.5f) << r.value;
        EXPECT_FALSE(m->IsFirstBlock());
        // A new block reads its own element 0 at its sample 0.
        const std::vector<float> next = {0.25f};
        m->SetWarpModData(next.data());
        m->SetInharmonicModData(nullptr);
        m->SetWaveTablePositionModData(nullptr);
        Block(*m, 1);
        EXPECT_EQ(mod.targets[M::warpAmount], 0.25f);
        EXPECT_EQ(mod.targets[M::inharmonicAmount], 0.1f) << "an absent buffer leaves its lane";
    }
    {
        // First block after Reset: the position plays at once, the warp ramps from the set warp.
        auto m = Machine();
        m->SetWarpFactor(0.2f);
        m->Reset(0.0);
        m->SetFrequency(300.0f);
        const std::vector<float> position = {0.7f};
        const std::vector<float> warp = {0.8f};
        m->SetWaveTablePositionModData(position.data());
        m->SetWarpModData(warp.data());
        Block(*m, 1);
        const BControlRamp& mod = m->GetModulationRamp();
        EXPECT_EQ(mod.current[M::position], 0.7f);
        EXPECT_EQ(mod.increments[M::position], 0.0f);
        EXPECT_EQ(mod.current[M::warpAmount], 0.2f + mod.increments[M::warpAmount]);
        EXPECT_NE(mod.increments[M::warpAmount], 0.0f);
        // Later, a new position ramps, and sample 0 still plays the old one.
        const std::vector<float> later = {0.1f};
        m->SetWaveTablePositionModData(later.data());
        m->SetWarpModData(nullptr);
        Block(*m, 1);
        EXPECT_EQ(mod.targets[M::position], 0.1f);
        EXPECT_EQ(mod.current[M::position], 0.7f + mod.increments[M::position]);
        EXPECT_NE(mod.current[M::position], 0.1f);
    }
}

// The frequency a setter ramps to starts one sample after the block's boundary; one placed at
// once plays from sample 0; pitch factors scale it per sample.
TEST_F(WavetableRenderTest, FrequencyTimingAndPitchFactors)
{
    MakeSample(1);
    auto m = Machine();
    m->Reset(0.0);
    m->SetFrequency(441.0f); // target 0: placed
    const float rateInv = m->GetOscillator().inverseSampleRate;
    Block(*m, 1);
    EXPECT_EQ(m->GetOscillator().phaseIncrement, 441.0f * rateInv);
    m->SetFrequency(882.0f); // ramped
    Block(*m, 1);
    EXPECT_EQ(m->GetOscillator().phaseIncrement, 441.0f * rateInv) << "sample 0 plays the old frequency";
    Block(*m, 2);
    EXPECT_GT(m->GetOscillator().phaseIncrement, 441.0f * rateInv);
    const float pitch[3] = {2.0f, 0.0f, 1.0f};
    const float before = m->GetControlRamp().current[M::frequency];
    Block(*m, 1, 16, pitch);
    EXPECT_EQ(m->GetOscillator().phaseIncrement, (before * 2.0f) * rateInv);
    Block(*m, 2, 16, pitch + 1);
    EXPECT_GT(m->GetOscillator().phaseIncrement, 0.0f);
    const float phase = m->GetOscillator().phase;
    Block(*m, 1, 16, pitch + 1);
    EXPECT_EQ(m->GetOscillator().phase, phase) << "a factor 0 holds the phase";
}

// Channel 0 always; every further channel of the sample a copy, 16 at most; none beyond.
TEST_F(WavetableRenderTest, ChannelsOfTheVoicesSample)
{
    MakeSample(1);
    struct Row {
        int channels;
        int written;
    };
    const Row rows[] = {{1, 1}, {2, 2}, {4, 4}, {0, 1}, {-3, 1}, {20, 16}};
    for (const Row& r : rows) {
        sample.settings.numChannels = r.channels;
        auto m = Machine();
        m->Reset(0.0);
        m->SetFrequency(500.0f);
        const auto ch = Block(*m, 50);
        for (int c = 0; c < 16; ++c)
            for (int i = 0; i < 50; ++i) {
                if (c < r.written)
                    ASSERT_EQ(ch[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)], ch[0][static_cast<std::size_t>(i)]);
                else
                    ASSERT_EQ(ch[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)], 9.0f) << r.channels << " " << c;
            }
        EXPECT_NE(ch[0][10], 9.0f);
    }
}

// Set-ups that cannot render give silence and fill the block: no table, an empty table, a
// shifted rendering without quadrature frames, a rate that is not positive and finite.
TEST_F(WavetableRenderTest, SilenceWhereNothingCanRender)
{
    MakeSample(2);
    const wt::WavetableData empty;
    wt::WavetableData noQuadrature = sample.wavetableInfo.data;
    noQuadrature.quadratureFrameTables.clear();
    BWavetableInfo emptyInfo;
    BWavetableInfo halfInfo;
    halfInfo.data = noQuadrature;
    struct Row {
        const char* what;
        const BWavetableInfo* info;
        float rate;
        bool inharmonic;
    };
    const Row rows[] = {{"no table", nullptr, 44100.0f, false},       {"no frames", &emptyInfo, 44100.0f, true},
                        {"no quadrature", &halfInfo, 44100.0f, true}, {"rate 0", &sample.wavetableInfo, 0.0f, false},
                        {"rate -1", &sample.wavetableInfo, -1.0f, true}, {"rate NaN", &sample.wavetableInfo, kNaN, false},
                        {"rate inf", &sample.wavetableInfo, kInf, true}};
    for (const Row& r : rows) {
        auto m = Machine(r.rate);
        m->wavetableInfo = r.info;
        m->SetInharmonicMode(r.inharmonic);
        m->Reset(0.0);
        m->SetFrequency(440.0f);
        sample.settings.numChannels = 2;
        const auto ch = Block(*m, 100, 2);
        for (const auto& c : ch)
            for (float v : c)
                ASSERT_EQ(v, 0.0f) << r.what;
    }
    // Without the shift a table without quadrature frames plays.
    auto m = Machine();
    m->wavetableInfo = &halfInfo;
    m->Reset(0.0);
    m->SetFrequency(440.0f);
    const auto ch = Block(*m, 100, 1);
    EXPECT_NE(ch[0][50], 0.0f);
}

// Set position, warp and inharmonic amount outside [0, 1] or NaN render as the value they are
// held at (NaN as 1, as modulation values are).
TEST_F(WavetableRenderTest, SetValuesOutsideTheirRangeAreHeld)
{
    MakeSample(3);
    struct Row {
        float set, held;
    };
    const Row rows[] = {{kNaN, 1.0f}, {1.7f, 1.0f}, {-0.4f, 0.0f}, {kInf, 1.0f}};
    for (const Row& r : rows)
        for (const auto mode : {wt::Sync1, wt::Mirror, wt::Quantize}) {
            auto play = [&](float value) {
                auto m = Machine();
                m->SetInharmonicMode(true);
                m->SetWarpMode(mode);
                m->SetInterpolationQuality(Quality::Medium);
                m->SetWavetablePosition(value);
                m->SetWarpFactor(value);
                m->SetInharmonicFactor(value);
                m->Reset(0.0);
                m->SetFrequency(350.0f);
                return Block(*m, 300, 1)[0];
            };
            EXPECT_EQ(play(r.set), play(r.held)) << r.set << " mode " << mode;
        }
}

// The block entry: switch on renders the shifted family; a warp mode outside 1..13 renders as
// Linear and a quality outside 1..3 as Lo-Fi; the process data has no influence; the mask
// follows the present inputs (a present position buffer is read).
TEST_F(WavetableRenderTest, DispatchBySettingsAndInputs)
{
    MakeSample(2);
    auto render = [&](int warp, int quality, bool inharmonic, bool direct) {
        auto m = Machine();
        m->SetWarpMode(static_cast<M::WarpMode>(warp));
        m->SetInterpolationQuality(quality);
        m->SetInharmonicMode(inharmonic);
        m->SetInharmonicFactor(0.8f);
        m->SetWarpFactor(0.4f);
        m->Reset(0.0);
        m->SetFrequency(700.0f);
        std::vector<float> y(256, 0.0f);
        float* out[16] = {y.data()};
        int count = 256;
        BProcessData other;
        audioSide([&] {
            if (direct)
                m->FillBufferFast_fwd<Quality::Medium, wt::Sync2, M::InharmonicMode::Inharmonic>(other, voice, out,
                                                                                                  count, nullptr);
            else
                m->FillBufferFast_fwd(*data, voice, out, count, nullptr);
        });
        return y;
    };
    EXPECT_EQ(render(2, 1, true, false), render(2, 1, true, true));
    EXPECT_NE(render(2, 1, false, false), render(2, 1, true, false));
    EXPECT_EQ(render(14, 2, true, false), render(0, 2, true, false));
    EXPECT_EQ(render(-1, 3, false, false), render(0, 3, false, false));
    EXPECT_EQ(render(12, 4, true, false), render(12, 0, true, false));
    EXPECT_EQ(render(13, -1, true, false), render(13, 0, true, false));
    EXPECT_NE(render(13, 1, true, false), render(13, 0, true, false));

    // A non-null position buffer counts as present and is read: position 1 plays frame 1.
    auto withPosition = [&](const float* buffer) {
        auto m = Machine();
        m->Reset(0.0);
        m->SetFrequency(700.0f);
        m->SetWaveTablePositionModData(buffer);
        return Block(*m, 64, 1)[0];
    };
    const float one[2] = {1.0f, 1.0f};
    EXPECT_NE(withPosition(one), withPosition(nullptr));
}

// A change of warp mode between blocks switches the kernel at the boundary; the phase runs on.
TEST_F(WavetableRenderTest, WarpModeChangeKeepsThePhase)
{
    MakeSample(1);
    auto m = Machine();
    m->Reset(0.0);
    m->SetFrequency(1000.0f);
    Block(*m, 37, 1);
    const float phase = m->GetOscillator().phase;
    m->SetWarpMode(wt::Sync1);
    m->SetWarpFactor(0.5f);
    Block(*m, 1, 1);
    EXPECT_EQ(m->GetOscillator().phase, phase + m->GetOscillator().phaseIncrement);
}

} // namespace
