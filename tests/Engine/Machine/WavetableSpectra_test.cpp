// Spectra of whole wavetable voices through the machine's block entry: a one-cycle saw rendered
// for 2^15 samples, Kaiser-windowed (beta 20: sidelobes far below -90 dB, main lobe within
// +-10 Hz at these rates) and transformed with FFTW. What counts as a fault is energy away from
// the partials the voice should hold: aliases folded into the band, or images of the
// interpolation. Every render runs under the real-time guard.
#include "Engine/Machine/BWavetableMachine.h"
#include "Engine/Machine/WavetableCreate.h"

#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BWavetableInfo.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include "../AudioSide.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace wt = ov::moldari::dsp::wavetable;

constexpr int kLength = 1 << 15;
constexpr int kBlock = 1024;
// A partial owns the bins within this distance of it.
constexpr double kPartialWidthHz = 30.0;

const char* QualityName(int q)
{
    static const char* const names[] = {"Lo-Fi", "Medium", "High", "Best"};
    return names[q];
}

double BesselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 200 && term > 1e-30 * sum; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// One-sided power per bin of the Kaiser-windowed signal.
std::vector<double> PowerSpectrum(const std::vector<float>& y)
{
    const int n = static_cast<int>(y.size());
    const double beta = 20.0;
    const double norm = 1.0 / BesselI0(beta);
    float* in = fftwf_alloc_real(static_cast<std::size_t>(n));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * i / (n - 1) - 1.0;
        const double w = BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - t * t))) * norm;
        in[i] = static_cast<float>(w * y[static_cast<std::size_t>(i)]);
    }
    fftwf_execute(plan);
    std::vector<double> power(static_cast<std::size_t>(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k) {
        const double re = out[k][0];
        const double im = out[k][1];
        power[static_cast<std::size_t>(k)] = re * re + im * im;
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
    return power;
}

// The share, in dB of the whole spectrum's energy, of the bins below `upToHz` that lie more than
// 30 Hz from every frequency in `partials` (sorted, DC included by the caller).
double OffPartialDb(const std::vector<double>& power, double rate, const std::vector<double>& partials, double upToHz)
{
    const double binHz = rate / kLength;
    double total = 0.0;
    double off = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k) {
        total += power[k];
        const double hz = static_cast<double>(k) * binHz;
        if (hz >= upToHz)
            continue;
        const auto it = std::lower_bound(partials.begin(), partials.end(), hz);
        double nearest = 1e30;
        if (it != partials.end())
            nearest = std::min(nearest, *it - hz);
        if (it != partials.begin())
            nearest = std::min(nearest, hz - *(it - 1));
        if (nearest > kPartialWidthHz)
            off += power[k];
    }
    return 10.0 * std::log10(std::max(off, 1e-300) / total);
}

// Partials at f x (1 + (m - 1) x ratio), m = 1, 2, ..., below Nyquist, and DC.
std::vector<double> Partials(double f, double ratio, double rate)
{
    std::vector<double> p = {0.0};
    for (int m = 1;; ++m) {
        const double hz = f * (1.0 + (m - 1) * ratio);
        if (hz > rate / 2.0)
            break;
        p.push_back(hz);
    }
    return p;
}

struct Voice {
    int quality = 3;
    double rate = 44100.0;
    float hz = 440.0f;
    bool shiftSwitch = false;
    float inharmonic = 0.5f;

    std::string Describe() const
    {
        std::ostringstream s;
        s << QualityName(quality) << ", " << hz << " Hz at " << rate << " Hz, inharmonic switch "
          << (shiftSwitch ? "on" : "off") << ", amount " << inharmonic;
        return s.str();
    }
};

class WavetableSpectraTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One cycle of a falling saw, +-1, as a sample would hold it.
        std::vector<float> saw(wt::kFrameLength);
        for (std::size_t m = 0; m < saw.size(); ++m)
            saw[m] = static_cast<float>(1.0 - 2.0 * (static_cast<double>(m) + 0.5) / static_cast<double>(saw.size()));
        s_sample = new BSample(BFileName("spectra_saw.wav", false));
        ASSERT_TRUE(s_sample->SetAudioF32(saw.data(), static_cast<int>(saw.size()), 1, 44100));
        s_sample->wavetableInfo.data = wt::createWaveTable(saw.data(), saw.size());
        ASSERT_TRUE(s_sample->wavetableInfo.HasInfo());
    }
    static void TearDownTestSuite()
    {
        delete s_sample;
        s_sample = nullptr;
    }

    std::vector<float> Render(const Voice& v)
    {
        auto m = std::make_unique<BWavetableMachine>();
        m->Initialize(static_cast<float>(v.rate));
        m->wavetableInfo = &s_sample->wavetableInfo;
        m->SetInterpolationQuality(v.quality);
        m->SetInharmonicMode(v.shiftSwitch);
        m->SetInharmonicFactor(v.inharmonic);
        m->SetWavetablePosition(0.0f);
        m->SetStartPhase(0.0f);
        m->SetStartPhaseRandom(0.0f);
        m->Reset(0.0);
        m->SetFrequency(v.hz);
        BVoice voice;
        voice.sample = s_sample;
        std::vector<float> y(kLength);
        std::vector<float> scratch(kBlock);
        for (int done = 0; done < kLength; done += kBlock) {
            float* out[16] = {y.data() + done, scratch.data()};
            int count = kBlock;
            audioSide([&] { m->FillBufferFast_fwd(*data, voice, out, count, nullptr); });
            EXPECT_EQ(count, 0);
        }
        return y;
    }

    std::unique_ptr<BProcessData> data = std::make_unique<BProcessData>();
    static BSample* s_sample;
};

BSample* WavetableSpectraTest::s_sample = nullptr;

// Without the shift (the switch off, or on at amount 0.5, which leaves the partials where they
// are) every energy below fs/3 sits on a harmonic: the levels hold no partial the period cannot
// carry there, and the interpolation adds no images. The sinc qualities keep the rest 90 dB
// down, the Hermite read 45 dB.
TEST_F(WavetableSpectraTest, HarmonicVoiceHoldsOnlyItsHarmonicsBelowAThirdOfTheRate)
{
    struct Case {
        int quality;
        double limitDb;
    };
    const Case cases[] = {{1, -45.0}, {2, -90.0}, {3, -90.0}};
    for (const Case& c : cases)
        for (const double rate : {44100.0, 48000.0})
            for (const float hz : {440.0f, 2500.0f, 5000.0f})
                for (const bool shiftSwitch : {false, true}) {
                    const Voice v{c.quality, rate, hz, shiftSwitch, 0.5f};
                    const std::vector<float> y = Render(v);
                    const double db = OffPartialDb(PowerSpectrum(y), rate, Partials(hz, 1.0, rate), rate / 3.0);
                    EXPECT_LT(db, c.limitDb) << v.Describe();
                }
}

// Over the whole band the aliases that fold above fs/3 stay 40 dB down at Best: a level one step
// too rich for the period, or a kernel not widened for a read that skips table samples, folds
// far more.
TEST_F(WavetableSpectraTest, BestKeepsAliasesFortyDecibelsDownOverTheWholeBand)
{
    const double rate = 44100.0;
    for (const float hz : {440.0f, 2500.0f, 5000.0f}) {
        const Voice v{3, rate, hz, false, 0.5f};
        const double db = OffPartialDb(PowerSpectrum(Render(v)), rate, Partials(hz, 1.0, rate), rate);
        EXPECT_LT(db, -40.0) << v.Describe();
    }
}

// The shift moves partial m to f x (1 + (m - 1) x R), R = 2^(2a - 1): amount 1 spreads a
// 200 Hz saw to 200, 600, 1000 ... Hz, amount 0 crowds it to 200, 300, 400 ... Hz. Energy
// elsewhere below fs/3 is an unshifted or mis-shifted copy (a wrong sideband, a quadrature table
// that is not the frame's, a DC shifted with the rest).
TEST_F(WavetableSpectraTest, ShiftedVoiceHoldsOnlyTheShiftedPartials)
{
    struct Case {
        int quality;
        float amount;
        double ratio;
        double limitDb;
    };
    const Case cases[] = {{1, 1.0f, 2.0, -60.0}, {1, 0.0f, 0.5, -60.0}, {3, 1.0f, 2.0, -90.0}, {3, 0.0f, 0.5, -90.0}};
    const double rate = 48000.0;
    const float hz = 200.0f;
    for (const Case& c : cases) {
        const Voice v{c.quality, rate, hz, true, c.amount};
        const std::vector<double> power = PowerSpectrum(Render(v));
        EXPECT_LT(OffPartialDb(power, rate, Partials(hz, c.ratio, rate), rate / 3.0), c.limitDb) << v.Describe();
        // The partials are where they belong, not merely absent elsewhere: an unshifted voice
        // at amount 0 would pass the test above, its harmonics all lying on the crowded grid.
        const double binHz = rate / kLength;
        double total = 0.0;
        double second = 0.0;
        for (std::size_t k = 0; k < power.size(); ++k) {
            total += power[k];
            if (std::fabs(static_cast<double>(k) * binHz - hz * (1.0 + c.ratio)) <= kPartialWidthHz)
                second += power[k];
        }
        EXPECT_GT(10.0 * std::log10(second / total), -15.0) << v.Describe() << ": no shifted second partial";
    }
}

// A long note at amount 0 keeps its partials: 1 kHz at 48 kHz, Medium, five minutes. The shift
// phase falls by 1/96 turn per sample; left to fall, after minutes its single-precision steps
// round to other sizes and every partial moves by the same wrong shift. The strongest bin near
// each of 1000, 1500 and 2000 Hz in the last second's spectrum (1 Hz bins) lies within 1 Hz.
TEST_F(WavetableSpectraTest, LongShiftedNoteKeepsItsPartials)
{
    const double rate = 48000.0;
    auto m = std::make_unique<BWavetableMachine>();
    m->Initialize(static_cast<float>(rate));
    m->wavetableInfo = &s_sample->wavetableInfo;
    m->SetInterpolationQuality(1);
    m->SetInharmonicMode(true);
    m->SetInharmonicFactor(0.0f);
    m->SetWavetablePosition(0.0f);
    m->SetStartPhase(0.0f);
    m->SetStartPhaseRandom(0.0f);
    m->Reset(0.0);
    m->SetFrequency(1000.0f);
    BVoice voice;
    voice.sample = s_sample;
    const int total = 5 * 60 * 48000;
    const int last = 48000;
    std::vector<float> block(kBlock);
    std::vector<float> y;
    y.reserve(last);
    audioSide([&] {
        for (int done = 0; done < total; done += kBlock) {
            float* out[16] = {block.data()};
            const int n = std::min(kBlock, total - done);
            int count = n;
            m->FillBufferFast_fwd(*data, voice, out, count, nullptr);
            for (int i = 0; i < n; ++i)
                if (done + i >= total - last)
                    y.push_back(block[static_cast<std::size_t>(i)]);
        }
    });
    ASSERT_EQ(y.size(), static_cast<std::size_t>(last));
    const std::vector<double> power = PowerSpectrum(y);
    const double binHz = rate / last;
    for (const double hz : {1000.0, 1500.0, 2000.0}) {
        std::size_t peak = 0;
        for (std::size_t k = static_cast<std::size_t>((hz - 200.0) / binHz); k <= (hz + 200.0) / binHz; ++k)
            if (power[k] > power[peak])
                peak = k;
        EXPECT_NEAR(static_cast<double>(peak) * binHz, hz, 1.0) << "the partial at " << hz << " Hz";
    }
}

} // namespace
