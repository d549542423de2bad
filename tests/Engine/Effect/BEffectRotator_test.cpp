// The rotary speaker rendered block by block with the real-time guard on: rotor speeds and
// inertia measured from the rendered swing, the balance, distance and wet controls, the channel
// layout, and voice copies of one group template that turn on their own.

#include "Engine/Effect/BEffectRotator.h"
#include "Engine/Voice/BProcessData.h"

#include "dsp/FilterTable.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "../MultiTestPool.h"

namespace {

constexpr int kBlock = 64;
constexpr double kTwoPi = 6.283185307179586;

struct Settings {
    float speed = 0.0f;
    float balance = 0.5f;
    float accelTreble = 0.3f;
    float accelBass = 0.2f;
    float distance = 0.3f;
    float wet = 1.0f;
};

using Signal = std::function<float(int channel, int frame)>;
using Channels = std::vector<std::vector<float>>;

// Brings an effect up as the object model does (Initialize, values, Reset) and drives it in place,
// kBlock frames at a time; the frame count carries on across calls.
class RotatorRig {
public:
    RotatorRig(BEffectRotator& fx, int channels, float rate, const Settings& s)
        : m_fx(fx), m_channels(channels), m_data(std::make_unique<BProcessData>())
    {
        tessora::test::EnsureGlobalPool();
        fx.Initialize(rate);
        fx.SetBlockSize(kBlock);
        fx.SetNumChannels(channels);
        apply(s);
        fx.Reset();
    }
    void apply(const Settings& s)
    {
        m_fx.SetRotator(s.speed, s.balance, s.accelTreble, s.accelBass, s.distance, s.wet);
    }
    Channels run(int frames, const Signal& signal)
    {
        Channels out(m_channels, std::vector<float>(frames));
        std::vector<std::vector<float>> buf(m_channels, std::vector<float>(kBlock));
        for (int at = 0; at < frames; at += kBlock) {
            for (int c = 0; c < m_channels; ++c) {
                for (int n = 0; n < kBlock; ++n)
                    buf[c][n] = signal(c, m_frame + at + n);
                m_fx.SetSourceBuffer(buf[c].data(), c);
                m_fx.SetDestBuffer(buf[c].data(), c);
            }
            {
                platform::RealtimeScope realtime;
                m_fx.Process(*m_data, true);
            }
            for (int c = 0; c < m_channels; ++c)
                for (int n = 0; n < kBlock && at + n < frames; ++n)
                    out[c][at + n] = buf[c][n];
        }
        m_frame += (frames + kBlock - 1) / kBlock * kBlock;
        return out;
    }
    BProcessData& data() { return *m_data; }

private:
    BEffectRotator& m_fx;
    int m_channels;
    int m_frame = 0;
    std::unique_ptr<BProcessData> m_data;
};

Signal sine(double hz, float rate, float amplitude = 0.5f)
{
    return [=](int, int n) { return amplitude * static_cast<float>(std::sin(kTwoPi * hz * n / rate)); };
}

// Amplitude and phase of the `hz` component in consecutive windows of whole periods.
struct Reading {
    std::vector<double> amplitude, phase;
};
Reading readTone(const std::vector<float>& y, double hz, float rate, int window)
{
    Reading r;
    for (int at = 0; at + window <= static_cast<int>(y.size()); at += window) {
        double i = 0.0, q = 0.0;
        for (int n = at; n < at + window; ++n) {
            i += y[n] * std::sin(kTwoPi * hz * n / rate);
            q += y[n] * std::cos(kTwoPi * hz * n / rate);
        }
        r.amplitude.push_back(2.0 * std::hypot(i, q) / window);
        r.phase.push_back(std::atan2(q, i));
    }
    return r;
}

double swingOf(const std::vector<double>& v)
{
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return (*hi - *lo) / (*hi + *lo);
}

// Phase range after unwrapping.
double phaseRangeOf(std::vector<double> phase)
{
    for (std::size_t k = 1; k < phase.size(); ++k)
        phase[k] -= kTwoPi * std::round((phase[k] - phase[k - 1]) / kTwoPi);
    const auto [lo, hi] = std::minmax_element(phase.begin(), phase.end());
    return *hi - *lo;
}

// Period, in entries, of a periodic sequence: the first autocorrelation peak above half the
// zero-lag value once the autocorrelation has turned negative, refined by a parabola.
double periodOf(const std::vector<double>& v)
{
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    const int n = static_cast<int>(v.size());
    auto corr = [&](int lag) {
        double s = 0.0;
        for (int k = 0; k + lag < n; ++k)
            s += (v[k] - mean) * (v[k + lag] - mean);
        return s / (n - lag);
    };
    const double zero = corr(0);
    int lag = 1;
    while (lag < n / 2 && corr(lag) > 0.0)
        ++lag;
    for (; lag + 1 < n / 2; ++lag) {
        const double a = corr(lag - 1), b = corr(lag), c = corr(lag + 1);
        if (b > 0.5 * zero && b >= a && b >= c)
            return lag + 0.5 * (a - c) / (a - 2.0 * b + c);
    }
    return 0.0;
}

} // namespace

// With the treble rotor alone at full amplitude swing, the swing of a treble tone repeats once
// per revolution: 0.5 is still slow (0.792 rev/s), 0.51 fast (6.102); the bass rotor likewise.
TEST(BEffectRotatorRender, SpeedSwitchSetsTheRotorRevolutions)
{
    struct Case {
        float speed, balance;
        double hz, revolutions;
    };
    const Case cases[] = {
        {0.5f, 1.0f, 3000.0, 0.792},
        {0.51f, 1.0f, 3000.0, 6.102},
        {0.5f, 0.0f, 110.0, 0.648},
        {1.0f, 0.0f, 110.0, 6.698},
    };
    constexpr float rate = 44100.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        SCOPED_TRACE(c.balance);
        auto fx = std::make_unique<BEffectRotator>();
        Settings s;
        s.speed = c.speed;
        s.balance = c.balance;
        s.accelTreble = s.accelBass = 1.0f; // at the target speed within a fraction of a second
        s.distance = 0.0f;
        RotatorRig rig(*fx, 1, rate, s);
        EXPECT_EQ(fx->IsFast(), c.speed > 0.5f);
        rig.run(static_cast<int>(rate), sine(c.hz, rate));
        const int seconds = c.revolutions < 1.0 ? 5 : 2;
        const auto out = rig.run(seconds * static_cast<int>(rate), sine(c.hz, rate));
        const int window = c.hz > 1000.0 ? 147 : 401; // 3.3 ms and 9.1 ms, whole periods
        const Reading tone = readTone(out[0], c.hz, rate, window);
        const double revolutions = rate / window / periodOf(tone.amplitude);
        EXPECT_NEAR(revolutions, c.revolutions, 0.03 * c.revolutions);
    }
}

// The two pickups sit a quarter turn apart and the rotors turn in opposite senses past them: the
// right output's swing leads the left's on the treble rotor and lags it on the bass rotor. The
// far taps, which reach both sides, move the shift away from a quarter turn (to about 0.24 and
// 0.42 revolutions), but not past half of one.
TEST(BEffectRotatorRender, PickupsAreAQuarterTurnApart)
{
    struct Case {
        float speed, balance;
        double hz, revolutions;
        bool rightLeads;
        int window, seconds;
    };
    constexpr float rate = 44100.0f;
    for (const Case& c : {Case{1.0f, 1.0f, 3000.0, 6.102, true, 147, 2}, Case{0.0f, 0.0f, 40.0, 0.648, false, 2205, 5}}) {
        SCOPED_TRACE(c.balance);
        auto fx = std::make_unique<BEffectRotator>();
        Settings s;
        s.speed = c.speed;
        s.balance = c.balance;
        s.accelTreble = s.accelBass = 1.0f;
        s.distance = 0.0f;
        RotatorRig rig(*fx, 2, rate, s);
        rig.run(static_cast<int>(rate), sine(c.hz, rate));
        const auto out = rig.run(c.seconds * static_cast<int>(rate), sine(c.hz, rate));
        std::vector<double> left = readTone(out[0], c.hz, rate, c.window).amplitude;
        std::vector<double> right = readTone(out[1], c.hz, rate, c.window).amplitude;
        for (std::vector<double>* v : {&left, &right}) {
            const double mean = std::accumulate(v->begin(), v->end(), 0.0) / static_cast<double>(v->size());
            for (double& x : *v)
                x -= mean;
        }
        // Windows per revolution, and the shift of the right swing that best matches the left.
        const double period = rate / c.window / c.revolutions;
        const int reach = static_cast<int>(period / 2.0);
        int best = 0;
        double bestScore = -1e30;
        for (int lag = -reach; lag <= reach; ++lag) {
            double score = 0.0;
            for (int k = reach; k + reach < static_cast<int>(left.size()); ++k)
                score += left[k] * right[k + lag];
            if (score > bestScore) {
                bestScore = score;
                best = lag;
            }
        }
        // right(t + lag) matches left(t): the right swing is lag windows behind, so it leads by -lag.
        const double lead = -best / period;
        EXPECT_EQ(lead > 0.0, c.rightLeads) << lead;
        EXPECT_GT(std::fabs(lead), 0.15) << lead;
        EXPECT_LT(std::fabs(lead), 0.47) << lead;
    }
}

// From rest the rotors glide to their speeds: at the default accelerations the treble rotor
// (corner 0.215 Hz) is at 1 - 1/e of its fast speed after 0.74 s, the bass rotor (0.0213 Hz) at
// a tenth of it; switching back glides down from where they are, without a step.
TEST(BEffectRotatorRender, RotorsGlideWithTheirInertia)
{
    constexpr float rate = 48000.0f;
    auto fx = std::make_unique<BEffectRotator>();
    Settings s;
    s.speed = 1.0f;
    RotatorRig rig(*fx, 2, rate, s);
    EXPECT_EQ(fx->TrebleRotor().speed, 0.0f);
    rig.run(static_cast<int>(0.74f * rate), sine(440.0, rate));
    EXPECT_NEAR(fx->TrebleRotor().speed / BEffectRotator::kTrebleFast, 1.0 - std::exp(-1.0), 0.02);
    EXPECT_NEAR(fx->BassRotor().speed / BEffectRotator::kBassFast, 1.0 - std::exp(-0.74 * kTwoPi * 0.02134), 0.01);

    const float treble = fx->TrebleRotor().speed;
    s.speed = 0.0f;
    rig.apply(s);
    EXPECT_EQ(fx->TrebleRotor().target, BEffectRotator::kTrebleSlow);
    EXPECT_EQ(fx->BassRotor().target, BEffectRotator::kBassSlow);
    // Every 100 ms it closes about 1 - exp(-2 pi 0.0215) of the remaining distance.
    float last = treble;
    for (int k = 0; k < 20; ++k) {
        rig.run(4800, sine(440.0, rate));
        const float now = fx->TrebleRotor().speed;
        const float closed = (last - now) / (last - BEffectRotator::kTrebleSlow);
        ASSERT_GT(closed, 0.09f) << k;
        ASSERT_LT(closed, 0.16f) << k;
        last = now;
    }
}

// Distance 1 removes the amplitude swing of the taps but keeps their delay (pitch) swing;
// distance 0 swings the amplitude the most. A low tone on the bass rotor (no tap filter) keeps
// the interference between taps of different delays small.
TEST(BEffectRotatorRender, DistanceOneRemovesTheAmplitudeSwingOnly)
{
    constexpr float rate = 44100.0f;
    constexpr double hz = 40.0;
    auto measure = [&](float distance) {
        auto fx = std::make_unique<BEffectRotator>();
        Settings s;
        s.balance = 0.0f;
        s.accelBass = 1.0f;
        s.distance = distance;
        RotatorRig rig(*fx, 2, rate, s);
        rig.run(static_cast<int>(rate) / 2, sine(hz, rate));
        // Two seconds, 1.3 slow revolutions, in windows of two periods (0.03 revolutions).
        const auto out = rig.run(2 * static_cast<int>(rate), sine(hz, rate));
        return readTone(out[0], hz, rate, 2205);
    };
    const Reading closest = measure(0.0f);
    const Reading farthest = measure(1.0f);
    EXPECT_GT(swingOf(closest.amplitude), 0.3);
    EXPECT_LT(swingOf(farthest.amplitude), 0.03);
    // The near tap's 0.4 ms of delay swing is 0.1 rad at 40 Hz; the far taps swing against it.
    EXPECT_GT(phaseRangeOf(farthest.phase), 0.03);
}

// Balance 1 is the treble rotor alone, 0 the bass rotor alone: the other rotor's taps are 0,
// and its band falls to what leaks through the crossover into the rotor that plays.
TEST(BEffectRotatorRender, BalanceSilencesOneRotor)
{
    constexpr float rate = 44100.0f;
    struct Levels {
        double low, high; // a 40 Hz and a 2 kHz tone
    };
    auto measure = [&](float balance) {
        auto fx = std::make_unique<BEffectRotator>();
        Settings s;
        s.balance = balance;
        RotatorRig rig(*fx, 2, rate, s);
        rig.run(8192, sine(40.0, rate));
        float treble[4], bass[4];
        fx->GetTapGains(treble, bass);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(treble[lane] == 0.0f, balance == 0.0f) << balance << " " << lane;
            EXPECT_EQ(bass[lane] == 0.0f, balance == 1.0f) << balance << " " << lane;
        }
        const auto low = rig.run(22050, sine(40.0, rate));
        const auto high = rig.run(22050, sine(2000.0, rate));
        return Levels{readTone(low[0], 40.0, rate, 22050).amplitude[0], readTone(high[0], 2000.0, rate, 22050).amplitude[0]};
    };
    const Levels trebleOnly = measure(1.0f);
    const Levels bassOnly = measure(0.0f);
    const Levels both = measure(0.5f);
    EXPECT_LT(trebleOnly.low, 0.05 * bassOnly.low);
    EXPECT_LT(bassOnly.high, 0.05 * trebleOnly.high);
    EXPECT_GT(both.low, 0.3 * bassOnly.low);
    EXPECT_GT(both.high, 0.3 * trebleOnly.high);
}

// Each rotor's band carries its fixed resonance: with distance 1 (no amplitude swing) a tone at
// the resonance, about 250 Hz on the bass rotor and 2 kHz on the treble rotor, comes out clearly
// louder than one an octave below or above it.
TEST(BEffectRotatorRender, RotorBandsResonateAtTheirNotes)
{
    constexpr float rate = 48000.0f;
    auto levelAt = [&](float balance, double hz) {
        auto fx = std::make_unique<BEffectRotator>();
        Settings s;
        s.balance = balance;
        s.distance = 1.0f;
        RotatorRig rig(*fx, 1, rate, s);
        rig.run(4800, sine(hz, rate));
        const auto out = rig.run(9600, sine(hz, rate));
        return readTone(out[0], hz, rate, 9600).amplitude[0];
    };
    for (const auto& [balance, peak] : {std::pair{0.0f, 249.8}, std::pair{1.0f, 1975.5}}) {
        const double atPeak = levelAt(balance, peak);
        EXPECT_GT(atPeak, 1.6 * levelAt(balance, peak / 2.0)) << peak;
        EXPECT_GT(atPeak, 1.6 * levelAt(balance, peak * 2.0)) << peak;
    }
}

// Wet 0 passes the dry input of each channel unchanged; a change of the wet mix ramps linearly
// over 20 ms from the next control step (28 steps at 44.1 kHz) and then sits at the target.
TEST(BEffectRotatorRender, WetCrossFadesTheDryInputOver20Ms)
{
    constexpr float rate = 44100.0f;
    auto left = sine(300.0, rate);
    const Signal stereo = [&](int c, int n) { return c == 0 ? left(0, n) : 0.25f * left(0, 3 * n + 11); };
    Settings dry;
    dry.wet = 0.0f;
    Settings wet;
    auto fxDry = std::make_unique<BEffectRotator>();
    auto fxWet = std::make_unique<BEffectRotator>();
    RotatorRig rigDry(*fxDry, 2, rate, dry);
    RotatorRig rigWet(*fxWet, 2, rate, wet);
    const auto passed = rigDry.run(4096, stereo);
    rigWet.run(4096, stereo);
    for (int n = 0; n < 4096; ++n) {
        ASSERT_EQ(passed[0][n], stereo(0, n)) << n;
        ASSERT_EQ(passed[1][n], stereo(1, n)) << n;
    }
    // The rotor state does not depend on the mix: the faded output blends the two. (Both take the
    // values at the same step, since the tap gains restart their ramps there.)
    rigDry.apply(wet);
    rigWet.apply(wet);
    ASSERT_EQ(fxDry->RampPeriods(), 28);
    const int ramp = 28 * 32;
    const auto fading = rigDry.run(2 * ramp, stereo);
    const auto full = rigWet.run(2 * ramp, stereo);
    for (int c = 0; c < 2; ++c) {
        for (int n = 0; n < 2 * ramp; ++n) {
            const float d = stereo(c, 4096 + n);
            if (n >= ramp) {
                ASSERT_EQ(fading[c][n], full[c][n]) << c << " " << n;
            } else if (std::fabs(full[c][n] - d) > 0.05f) {
                // The mix the output implies; it steps by float additions.
                const double mix = (fading[c][n] - d) / (full[c][n] - d);
                ASSERT_NEAR(mix, (n + 1.0) / ramp, 3e-5) << c << " " << n;
            }
        }
    }
}

// One channel renders the left of the stereo mix of the same (summed) input; channels from 2 on
// are silent, whatever their input.
TEST(BEffectRotatorRender, ChannelLayouts)
{
    constexpr float rate = 48000.0f;
    const Signal tone = sine(700.0, rate);
    auto mono = std::make_unique<BEffectRotator>();
    auto stereo = std::make_unique<BEffectRotator>();
    auto quad = std::make_unique<BEffectRotator>();
    Settings s;
    s.speed = 1.0f;
    RotatorRig monoRig(*mono, 1, rate, s);
    RotatorRig stereoRig(*stereo, 2, rate, s);
    RotatorRig quadRig(*quad, 4, rate, s);
    const auto m = monoRig.run(4096, tone);
    const auto st = stereoRig.run(4096, [&](int c, int n) { return c == 0 ? tone(0, n) : 0.0f; });
    // What an earlier effect left in the scratch channels must not reach the silent outputs.
    for (int c = 2; c < 4; ++c)
        std::fill(std::begin(quadRig.data().scratch[c]), std::end(quadRig.data().scratch[c]), 7.0f);
    const auto q = quadRig.run(4096, [&](int c, int n) { return c == 0 ? tone(0, n) : 0.5f; });
    for (int n = 0; n < 4096; ++n) {
        ASSERT_EQ(m[0][n], st[0][n]) << n;
        ASSERT_EQ(q[2][n], 0.0f) << n;
        ASSERT_EQ(q[3][n], 0.0f) << n;
    }
    // The right output carries the rotor mix too (not the silent dry input).
    double energy = 0.0;
    for (float v : st[1])
        energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 1.0);
}

// Group effects are copied byte for byte into each voice: two copies of one template render
// independently (each as a copy that ran alone), and a coefficient copy from the template gives
// a running copy the new settings but leaves its rotors turning where they are.
TEST(BEffectRotatorRender, VoiceCopiesTurnOnTheirOwn)
{
    constexpr float rate = 44100.0f;
    auto templ = std::make_unique<BEffectRotator>();
    Settings s;
    s.speed = 1.0f;
    s.accelTreble = 0.8f;
    RotatorRig templRig(*templ, 2, rate, s);
    struct alignas(64) Block {
        unsigned char bytes[sizeof(BEffectRotator)];
    };
    auto copyOf = [&](Block& block) {
        std::memcpy(block.bytes, static_cast<const void*>(templ.get()), sizeof(BEffectRotator));
        auto* copy = std::launder(reinterpret_cast<BEffectRotator*>(block.bytes));
        copy->Reset();
        return copy;
    };
    auto blocks = std::make_unique<Block[]>(3);
    BEffectRotator* a = copyOf(blocks[0]);
    BEffectRotator* b = copyOf(blocks[1]);
    BEffectRotator* solo = copyOf(blocks[2]);
    const Signal toneA = sine(523.0, rate);
    const Signal toneB = [](int, int n) { return ((n * 7919) % 200) / 100.0f - 1.0f; };
    auto data = std::make_unique<BProcessData>();
    auto render = [&](BEffectRotator* fx, const Signal& signal, int at, std::vector<float>& out) {
        std::vector<float> l(kBlock), r(kBlock);
        for (int n = 0; n < kBlock; ++n)
            l[n] = r[n] = signal(0, at + n);
        fx->SetBlockSize(kBlock);
        fx->SetNumChannels(2);
        fx->SetSourceBuffer(l.data(), 0);
        fx->SetDestBuffer(l.data(), 0);
        fx->SetSourceBuffer(r.data(), 1);
        fx->SetDestBuffer(r.data(), 1);
        {
            platform::RealtimeScope realtime;
            fx->Process(*data, true);
        }
        out.insert(out.end(), l.begin(), l.end());
        out.insert(out.end(), r.begin(), r.end());
    };
    std::vector<float> outA, outB, outSolo;
    for (int at = 0; at < 44100; at += kBlock) {
        render(a, toneA, at, outA);
        render(b, toneB, at, outB);
    }
    for (int at = 0; at < 44100; at += kBlock)
        render(solo, toneA, at, outSolo);
    ASSERT_EQ(outA, outSolo);
    EXPECT_NE(outA, outB);

    // New settings reach the running copy; its rotor keeps turning from its own angle and speed.
    const BEffectRotator::Rotor before = a->TrebleRotor();
    EXPECT_GT(before.speed, 1.0f);
    s.speed = 0.0f;
    s.balance = 1.0f;
    templRig.apply(s);
    a->CopyCoefficients(templ.get());
    EXPECT_FALSE(a->IsFast());
    EXPECT_EQ(a->TrebleRotor().target, BEffectRotator::kTrebleSlow);
    EXPECT_EQ(a->TrebleRotor().angle, before.angle);
    EXPECT_EQ(a->TrebleRotor().speed, before.speed);
    EXPECT_EQ(a->GetValues().balance, 1.0f);
    a->Reset();
    EXPECT_EQ(a->TrebleRotor().angle, before.angle);
    for (int at = 0; at < 44100; at += kBlock)
        render(a, toneA, at, outA);
    float treble[4], bass[4];
    a->GetTapGains(treble, bass);
    EXPECT_NEAR(bass[0], 0.0f, 1e-6f);
    EXPECT_LT(a->TrebleRotor().speed, before.speed);
}

// At every control extreme, with a full-scale noise input, at the lowest and highest rates, the
// output stays finite and bounded; the delay reads stay within the lines (the address
// sanitizer build checks this).
TEST(BEffectRotatorRender, OutputStaysFiniteAtEveryExtreme)
{
    const float extremes[][6] = {
        {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, {1, 1, 0, 0, 0, 1}, {0, 0, 1, 1, 1, 1},
        {1, 0.5f, 1, 1, 0, 1}, {1, 1, 1, 0, 0, 1}, {0, 0, 0, 1, 0, 1},
    };
    for (float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f}) {
        for (const auto& e : extremes) {
            auto fx = std::make_unique<BEffectRotator>();
            Settings s{e[0], e[1], e[2], e[3], e[4], e[5]};
            RotatorRig rig(*fx, 2, rate, s);
            unsigned state = 1;
            const Signal noise = [&](int, int) {
                state = state * 1664525u + 1013904223u;
                return static_cast<float>(static_cast<int>(state >> 8) % 2000) / 1000.0f - 1.0f;
            };
            const auto out = rig.run(static_cast<int>(rate) / 2, noise);
            for (const auto& channel : out)
                for (float v : channel)
                    ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 100.0f)
                        << rate << " " << e[0] << e[1] << e[2] << e[3] << e[4] << e[5] << " " << v;
        }
    }
}

// The crossover and both resonators take their pairs from the filter table at their notes and
// resonances for the current rate; the ramps are 20 ms in control steps.
TEST(BEffectRotator, RateSetsFilterPairsAndRamps)
{
    struct Case {
        float rate;
        int rampPeriods;
    };
    for (const Case& c : {Case{44100.0f, 28}, Case{48000.0f, 30}, Case{96000.0f, 60}}) {
        auto fx = std::make_unique<BEffectRotator>();
        fx->Initialize(22050.0f);
        fx->UpdateSampleRate(c.rate);
        EXPECT_EQ(fx->RampPeriods(), c.rampPeriods) << c.rate;
        float crossover[2], treble[2], bass[2];
        fx->GetFilterCoefficients(crossover, treble, bass);
        struct Filter {
            const float* got;
            float note, resonance;
        };
        for (const Filter& f : {Filter{crossover, 79.0f, 0.5f}, Filter{treble, 95.0f, 0.7f}, Filter{bass, 59.2f, 0.69f}}) {
            long row = 0, column = 0;
            float rowFraction = 0.0f, columnFraction = 0.0f, F = 0.0f, d = 0.0f;
            OV::DSP::FilterTable::getNotchFiltResCoeffs(f.resonance, row, rowFraction);
            OV::DSP::FilterTable::getNotchFiltPitchCoeffs(f.note, column, columnFraction, 2.0f / c.rate);
            OV::DSP::FilterTable::calcNotchFiltCoeffs(column, columnFraction, row, rowFraction, F, d);
            EXPECT_EQ(f.got[0], F) << c.rate << " " << f.note;
            EXPECT_EQ(f.got[1], d) << c.rate << " " << f.note;
        }
    }
}


// The rotor curve: -1 at 31 and +1 at 95, mirrored about both, rising between them and falling
// on the way round, its negative lobe (zero crossings between 3 and 4 and between 58 and 59)
// narrower than the positive one; the reading interpolates and wraps from 127 to 0.
TEST(BEffectRotator, RotorCurveShape)
{
    using R = BEffectRotator;
    EXPECT_EQ(R::RotorCurve(31), -1.0f);
    EXPECT_EQ(R::RotorCurve(95), 1.0f);
    EXPECT_EQ(R::RotorCurve(59), 0.00490487f);
    for (int j = 0; j <= 31; ++j)
        EXPECT_EQ(R::RotorCurve(31 - j), R::RotorCurve(31 + j)) << j;
    for (int j = 1; j <= 32; ++j)
        EXPECT_EQ(R::RotorCurve(95 + j), R::RotorCurve(95 - j)) << j;
    for (int i = 31; i < 95; ++i)
        EXPECT_LT(R::RotorCurve(i), R::RotorCurve(i + 1)) << i;
    for (int i = 95; i < 31 + 128; ++i)
        EXPECT_GT(R::RotorCurve(i), R::RotorCurve(i + 1)) << i;
    int negative = 0;
    for (int i = 0; i < 128; ++i)
        negative += R::RotorCurve(i) < 0.0f;
    EXPECT_EQ(negative, 55); // indices 4 to 58
    EXPECT_GT(R::RotorCurve(3), 0.0f);
    EXPECT_LT(R::RotorCurve(4), 0.0f);
    EXPECT_FLOAT_EQ(R::RotorLfo(31.5f), 0.5f * (R::RotorCurve(31) + R::RotorCurve(32)));
    EXPECT_FLOAT_EQ(R::RotorLfo(127.25f), 0.75f * R::RotorCurve(127) + 0.25f * R::RotorCurve(0));
}
