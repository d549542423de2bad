// The sample analysis on synthetic signals: tones of known pitch and level, silence, noise,
// clicks and decaying hits.

#include "mir/Detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ov::moldari::mir;

// Owns planar channels and hands out the view the detections take.
struct Signal {
    // One vector per channel. All must have the same length, because view() takes the frame count
    // from the first.
    std::vector<std::vector<float>> data;
    // Backing array of the last view. An AudioBuffer refers to it and to the samples, so the
    // Signal must outlive the buffer and keep its data unchanged while the buffer is in use.
    std::vector<const float*> pointers;
    double rate = 44100.0;

    AudioBuffer view()
    {
        // Rebuilt on every call, since a copied Signal carries over pointers to the samples of its
        // source.
        pointers.clear();
        for (const auto& c : data)
            pointers.push_back(c.data());
        return AudioBuffer{pointers.data(), static_cast<int>(data.size()),
                           data.empty() ? 0 : static_cast<int>(data[0].size()), rate};
    }
};

// `seconds` of fn(t) in every one of `channels` channels.
Signal make(double seconds, const std::function<double(double)>& fn, double rate = 44100.0, int channels = 1)
{
    Signal s;
    s.rate = rate;
    // The fraction is cut off: 0.002 s at 44100 Hz is 88.2, which gives 88 frames.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    s.data.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
    for (std::size_t f = 0; f < frames; ++f) {
        // fn runs once per frame, in time order, and its value goes to all channels. The noise
        // generators rely on this: they hold state, so a call per channel would give each channel
        // different samples.
        const auto v = static_cast<float>(fn(static_cast<double>(f) / rate));
        for (auto& c : s.data)
            c[f] = v;
    }
    return s;
}

std::function<double(double)> sine(double hz, double amplitude = 0.5)
{
    // The amplitude is the peak value, so the RMS level is the amplitude divided by the square
    // root of 2.
    return [=](double t) { return amplitude * std::sin(2.0 * std::numbers::pi * hz * t); };
}

// Harmonics 1..n of hz with amplitudes 1/k (all, or odd ones only), scaled to stay below 1.
std::function<double(double)> harmonics(double hz, int n, bool oddOnly)
{
    return [=](double t) {
        double v = 0.0;
        // A step of 2 visits k = 1, 3, 5 and so on, giving a square-like wave; a step of 1 gives a
        // sawtooth-like one. With 220 Hz and n = 20 the top harmonic is 4400 Hz, far below half
        // the sample rate.
        for (int k = 1; k <= n; k += oddOnly ? 2 : 1)
            v += std::sin(2.0 * std::numbers::pi * hz * k * t) / k;
        return 0.3 * v;
    };
}

// exp(-6.9) is about 0.001, or -60 dB. The level falls linearly in decibels, so a decay of 0.3 s
// has lost 20 dB after 0.1 s. The signal may run on longer than the decay.
std::function<double(double)> decaying(std::function<double(double)> fn, double seconds)
{
    // Falls 60 dB in `seconds`.
    return [=](double t) { return fn(t) * std::exp(-6.9 * t / seconds); };
}

std::function<double(double)> noise(unsigned seed)
{
    // The engine sits behind a shared pointer because the lambda's captures are const and
    // std::function copies its target; copies of the function continue one sequence. The fixed
    // seed makes the signal repeatable from run to run.
    auto engine = std::make_shared<std::mt19937>(seed);
    return [=](double) { return std::uniform_real_distribution<double>(-0.5, 0.5)(*engine); };
}

// A bright noise: the difference of successive white-noise values.
std::function<double(double)> brightNoise(unsigned seed)
{
    auto engine = std::make_shared<std::mt19937>(seed);
    auto last = std::make_shared<double>(0.0);
    return [=](double) {
        const double v = std::uniform_real_distribution<double>(-0.5, 0.5)(*engine);
        // Differencing cancels slow changes and doubles the fastest ones, which tilts the flat
        // spectrum towards the high end. Values can reach from -1 to 1, twice the range of the
        // plain noise.
        const double out = v - *last;
        *last = v;
        return out;
    };
}

Signal click(double seconds = 1.0)
{
    // Only frame 0 has t exactly equal to 0.0, so the signal is a single full-scale sample
    // followed by silence.
    return make(seconds, [](double t) { return t == 0.0 ? 1.0 : 0.0; });
}

TEST(MirPitch, TonesDetectTheirNoteInMidiUnits)
{
    struct Row {
        const char* name;
        Signal signal;
        double note;
    };
    // Expected notes follow 69 + 12 * log2(hz / 440): 110 Hz is two octaves down, 69 - 24 = 45.
    // Results are fractional, so a quarter tone sharp reads 69.5.
    std::vector<Row> rows;
    rows.push_back({"A4 sine", make(1.0, sine(440.0)), 69.0});
    rows.push_back({"A4 sine at 48 kHz, stereo", make(1.0, sine(440.0), 48000.0, 2), 69.0});
    rows.push_back({"middle C", make(1.0, sine(261.6256)), 60.0});
    rows.push_back({"A2 sine", make(1.0, sine(110.0)), 45.0});
    rows.push_back({"A1 sine, near the lowest pitch", make(1.0, sine(55.0)), 33.0});
    rows.push_back({"A4 a quarter tone sharp", make(1.0, sine(440.0 * std::pow(2.0, 0.5 / 12.0))), 69.5});
    // Strong harmonics invite a reading an octave off, 45 or 69 instead of 57, which the tolerance
    // of 0.05 note would reject.
    rows.push_back({"sawtooth on A3 (no octave error)", make(1.0, harmonics(220.0, 20, false)), 57.0});
    rows.push_back({"square wave on A3", make(1.0, harmonics(220.0, 19, true)), 57.0});
    rows.push_back({"plucked A4", make(1.5, decaying(sine(440.0), 1.5)), 69.0});
    for (Row& row : rows) {
        const std::optional<double> pitch = detectPitch(row.signal.view());
        ASSERT_TRUE(pitch.has_value()) << row.name;
        EXPECT_NEAR(*pitch, row.note, 0.05) << row.name;
    }
}

TEST(MirPitch, SilenceNoiseClicksAndTooLittleAudioHaveNoPitch)
{
    std::vector<std::pair<const char*, Signal>> rows;
    rows.emplace_back("silence", make(1.0, [](double) { return 0.0; }));
    rows.emplace_back("white noise", make(1.0, noise(7)));
    rows.emplace_back("a click", click());
    // 88 frames, while one period of 440 Hz takes about 100.
    rows.emplace_back("less than a period of a tone", make(0.002, sine(440.0)));
    // Bad samples must end in an empty result, not in a pitch that is itself not a number.
    rows.emplace_back("not-a-number samples", make(1.0, [](double) { return std::numeric_limits<double>::quiet_NaN(); }));
    for (auto& [name, signal] : rows)
        EXPECT_FALSE(detectPitch(signal.view()).has_value()) << name;

    EXPECT_FALSE(detectPitch(AudioBuffer{}).has_value()) << "no channels";
    Signal tone = make(1.0, sine(440.0));
    // The copy shares the samples of `tone`; only its rate is changed, so the missing rate alone
    // accounts for the empty result.
    AudioBuffer noRate = tone.view();
    noRate.sampleRate = 0.0;
    EXPECT_FALSE(detectPitch(noRate).has_value());
}

TEST(MirLoudness, ModesMeasureRmsPeakAndWeightedLoudness)
{
    struct Row {
        const char* name;
        Signal signal;
        int mode;
        double expected;
        double tolerance;
    };
    std::vector<Row> rows;
    // Half scale has an RMS of 0.5 / sqrt(2) = 0.3536, which is -9.031 dB; its peak of 0.5 is
    // -6.021 dB.
    rows.push_back({"RMS of a half-scale sine", make(1.0, sine(440.0, 0.5)), kLoudnessRMS, -9.031, 0.01});
    rows.push_back({"peak of a half-scale sine", make(1.0, sine(440.0, 0.5)), kLoudnessPeak, -6.021, 0.01});
    rows.push_back({"peak of a click", click(), kLoudnessPeak, 0.0, 1e-9});
    // The weighting is unity gain at 1 kHz apart from its constant: a full-scale sine reads
    // 3 dB below full scale at any rate, and a stereo pair sums its channels (+3 dB).
    rows.push_back({"weighted full-scale 1 kHz sine", make(2.0, sine(1000.0, 1.0)), kLoudnessWeighted, -3.01, 0.05});
    rows.push_back({"weighted at 48 kHz", make(2.0, sine(1000.0, 1.0), 48000.0), kLoudnessWeighted, -3.01, 0.05});
    // Each channel alone would read -9.03 at half scale, and summing the two adds 3.01.
    rows.push_back({"weighted stereo", make(2.0, sine(1000.0, 0.5), 44100.0, 2), kLoudnessWeighted, -6.02, 0.05});
    // The high-pass takes most of a 20 Hz tone away.
    rows.push_back({"weighted 20 Hz sine", make(2.0, sine(20.0, 1.0)), kLoudnessWeighted, -3.01 - 13.0, 4.0});
    for (Row& row : rows) {
        const std::optional<double> value = detectLoudness(row.signal.view(), row.mode);
        ASSERT_TRUE(value.has_value()) << row.name;
        EXPECT_NEAR(*value, row.expected, row.tolerance) << row.name;
    }
}

TEST(MirLoudness, GatingIgnoresSilentStretchesAndSilenceHasNoLoudness)
{
    // One second of tone and three of silence: the gate drops the silent blocks (those that
    // straddle the tone's end still count a little), while the plain RMS counts the silence: a
    // quarter of the energy is 6 dB down.
    Signal gapped = make(4.0, [](double t) { return t < 1.0 ? std::sin(2.0 * std::numbers::pi * 1000.0 * t) : 0.0; });
    const std::optional<double> weighted = detectLoudness(gapped.view(), kLoudnessWeighted);
    ASSERT_TRUE(weighted.has_value());
    EXPECT_NEAR(*weighted, -3.01, 1.0);
    // The tone alone has an RMS of -3.01 dB; spread over four seconds it reads -9.03.
    EXPECT_NEAR(*detectLoudness(gapped.view(), kLoudnessRMS), -3.01 - 6.02, 0.05);

    Signal silence = make(1.0, [](double) { return 0.0; });
    // An audible signal for the unknown modes below, so that the mode and not silence is the
    // reason for the empty result.
    Signal tone = make(1.0, sine(440.0));
    for (int mode : {kLoudnessRMS, kLoudnessPeak, kLoudnessWeighted})
        EXPECT_FALSE(detectLoudness(silence.view(), mode).has_value()) << mode;
    EXPECT_FALSE(detectLoudness(tone.view(), 3).has_value()) << "no such mode";
    EXPECT_FALSE(detectLoudness(tone.view(), -1).has_value());
}

TEST(MirClasses, ClicksAndHitsAreDrumsTonesAreInstruments)
{
    struct Row {
        const char* name;
        Signal signal;
        std::optional<int> expected;
    };
    std::vector<Row> rows;
    rows.push_back({"a click", click(), kSampleDrum});
    rows.push_back({"a noise burst of 50 ms", make(1.0, decaying(noise(3), 0.05)), kSampleDrum});
    // Having a clear pitch does not make a sound an instrument: this 60 Hz tone dies away in 0.3 s
    // and counts as a drum, while the A4 with a 2 s decay does not.
    rows.push_back({"a kick", make(1.0, decaying(sine(60.0, 0.9), 0.3)), kSampleDrum});
    rows.push_back({"a steady A4", make(1.0, sine(440.0)), kSampleInstrument});
    rows.push_back({"a slowly decaying A4", make(2.0, decaying(sine(440.0), 2.0)), kSampleInstrument});
    // 2765 radians per second is about 440 Hz. The tone holds its level for 0.2 s and then cuts
    // off, so the long silent tail must not be taken for a drum's decay.
    rows.push_back({"a tone that stops", make(1.0, [](double t) { return t < 0.2 ? std::sin(2765.0 * t) : 0.0; }),
                    kSampleInstrument});
    rows.push_back({"silence", make(1.0, [](double) { return 0.0; }), std::nullopt});
    // Both sides are optionals, so nullopt matches only an empty result and a row that expects a
    // class fails if none is found.
    for (Row& row : rows)
        EXPECT_EQ(detectSampleType(row.signal.view()), row.expected) << row.name;
}

TEST(MirClasses, DrumTypesFollowBrightnessPeriodicityAndDecay)
{
    struct Row {
        const char* name;
        Signal signal;
        std::optional<int> expected;
    };
    std::vector<Row> rows;
    // The first three rows are periodic hits with similar decays, told apart mainly by frequency:
    // 60, 300 and 1200 Hz.
    rows.push_back({"a 60 Hz thump", make(1.0, decaying(sine(60.0, 0.9), 0.3)), kDrumKick});
    rows.push_back({"a 300 Hz tom", make(1.0, decaying(sine(300.0, 0.9), 0.4)), kDrumTom});
    rows.push_back({"a pitched 1.2 kHz hit", make(1.0, decaying(sine(1200.0, 0.9), 0.3)), kDrumPercDrum});
    // The next three share the bright noise and differ in decay: 0.1 s, 0.6 s and 3 s. The last
    // signal is also made 3 s long so that its whole decay fits.
    rows.push_back({"a short bright burst", make(1.0, decaying(brightNoise(1), 0.1)), kDrumClosedHiHat});
    rows.push_back({"a longer bright burst", make(1.0, decaying(brightNoise(2), 0.6)), kDrumOpenHiHat});
    rows.push_back({"a long bright wash", make(3.0, decaying(brightNoise(3), 3.0)), kDrumCymbal});
    rows.push_back({"silence", make(1.0, [](double) { return 0.0; }), std::nullopt});
    for (Row& row : rows)
        EXPECT_EQ(detectDrumType(row.signal.view()), row.expected) << row.name;
}

TEST(MirClasses, InstrumentTypesFollowPitchEnvelopeAndHarmonics)
{
    struct Row {
        const char* name;
        Signal signal;
        std::optional<int> expected;
    };
    std::vector<Row> rows;
    // Steady and pure like the 440 Hz row below, so the low pitch has to take precedence over the
    // shape of the tone.
    rows.push_back({"a low sine", make(1.0, sine(55.0)), kInstrumentBass});
    rows.push_back({"a steady pure tone", make(1.0, sine(440.0)), kInstrumentFlute});
    rows.push_back({"a decaying pure tone", make(1.0, decaying(sine(880.0), 0.5)), kInstrumentMallet});
    // Same pitch and steady level as the organ row; only the absent even harmonics separate the
    // two.
    rows.push_back({"odd harmonics", make(1.0, harmonics(220.0, 19, true)), kInstrumentReed});
    rows.push_back({"all harmonics, steady", make(1.0, harmonics(220.0, 20, false)), kInstrumentOrgan});
    // The gain rises from 0.3 to nearly 1.0 over the second, passing 0.65 halfway. The harmonics
    // function is captured by value, so the lambda owns what it calls.
    rows.push_back({"all harmonics, swelling",
                    make(1.0, [h = harmonics(220.0, 20, false)](double t) { return h(t) * (0.3 + 0.7 * t); }),
                    kInstrumentBrass});
    // The organ row's spectrum with a 60 dB fall in 0.5 s: the envelope alone turns the answer
    // into a plucked string.
    rows.push_back({"all harmonics, decaying", make(1.0, decaying(harmonics(220.0, 20, false), 0.5)),
                    kInstrumentPluckedString});
    // Noise is loud enough to analyse but fits no instrument type, so the result is empty, as it
    // is for silence.
    rows.push_back({"noise", make(1.0, noise(5)), std::nullopt});
    rows.push_back({"silence", make(1.0, [](double) { return 0.0; }), std::nullopt});
    for (Row& row : rows)
        EXPECT_EQ(detectInstrumentType(row.signal.view()), row.expected) << row.name;
}

} // namespace
