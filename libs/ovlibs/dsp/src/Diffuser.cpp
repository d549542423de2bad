/*
 * Smears a stereo signal by sending it through a series of all-pass stages whose delay lines two
 * slow oscillators keep stretching and shrinking. Two sets of stages exist, one with a single line
 * per channel and one with an all-pass nested inside another; a parameter picks the set that runs.
 * Parameter changes recompute the lattice coefficients, the sweep range or the oscillator speeds,
 * while processAudio steps the oscillators for each frame, hands every stage its delay factors and
 * passes the frame down the chain. The sample rate has to be set before audio runs, since the
 * oscillator steps are derived from it.
 */
#include "dsp/Diffuser.h"

#include "dsp/RandomSeed.h"

#include <cmath>
#include <numbers>

namespace OV::DSP {

namespace {

// Maximum line lengths in samples, per stage, for the constructor's two choices.
constexpr std::int32_t kNestedLengths[2][Diffuser::kNumStages][4] = {
    {{577, 859, 587, 857},
     {643, 977, 647, 971},
     {877, 1301, 881, 1297},
     {1019, 1531, 1033, 1523},
     {1823, 2711, 1831, 2707},
     {2293, 3389, 2309, 3371},
     {3541, 2377, 3547, 2371},
     {3823, 2579, 3833, 2557}},
    {{547, 821, 557, 811},
     {661, 1013, 673, 997},
     {947, 1433, 953, 1429},
     {1229, 1753, 1231, 1747},
     {1993, 2939, 2029, 2917},
     {2131, 3191, 2141, 3187},
     {3659, 2441, 3671, 2437},
     {3733, 2521, 3739, 2503}},
};
// Each pair is the left line, then the right one. Rows of the nested table run left outer, left
// inner, right outer, right inner, which is the index order ch * N + k that the stages use.
constexpr std::int32_t kSimpleLengths[2][Diffuser::kNumStages][2] = {
    {{577, 587}, {653, 643}, {811, 821}, {1103, 1087}, {1823, 1861}, {2297, 2293}, {2791, 2797}, {3739, 3733}},
    {{547, 557}, {673, 661}, {947, 953}, {1249, 1229}, {1597, 1601}, {2137, 2131}, {3001, 3011}, {3583, 3581}},
};

// The rotation between the left and right instances of a line inside every stage: cos and sin
// of 0.02 rad.
constexpr float kRotCos = 0.9998f;
constexpr float kRotSin = 0.019998666f;

// Added to the chain's input so that a decaying tail settles on a tiny constant instead of
// running the lattices through subnormal values (many times the cost of a normal sample on x86
// without flush-to-zero); some 380 dB below full scale.
constexpr float kAntiDenormal = 1e-19f;

// One step of a linear congruential generator: the unsigned product and sum wrap modulo 2^32, and
// the new state is also the result.
std::uint32_t lcgNext(std::uint32_t& x) noexcept
{
    x = x * 0x19FB4787u + 0x16D1B86Bu;
    return x;
}

} // namespace

// ---- AllPassNested -----------------------------------------------------------------------------

template <int N>
Diffuser::AllPassNested<N>::AllPassNested()
{
    for (int l = 0; l < N; ++l) {
        const int left = l, right = l + N;
        m_rotation[left][left] = kRotCos;
        m_rotation[left][right] = -kRotSin;
        m_rotation[right][left] = kRotSin;
        m_rotation[right][right] = kRotCos;
    }
}

// Sizes and empties the rings. The coefficients are zeroed as well, so a stage gives silence until
// setCoeff runs. The assign may allocate, which makes this a setup step rather than one for the
// audio path.
template <int N>
void Diffuser::AllPassNested<N>::setMaxSize(const Lengths& maxLengths)
{
    for (int m = 0; m < kLines; ++m) {
        const std::int32_t length = maxLengths[m] > 0 ? maxLengths[m] : 0;
        m_maxLength[m] = length;
        m_delay[m] = length;
        // The interpolator reads one sample beyond the delay: a ring of at least length + 2 keeps
        // that sample distinct from the newest one for any length (the tables' primes give the
        // same sizes as the next power of two at or above the length).
        std::int32_t size = 1;
        // A length of 577 needs 579 samples and gets a ring of 1024 with mask 1023; the power of
        // two lets a bitwise and do the wrapping.
        while (size < length + 2)
            size <<= 1;
        m_ring[m].assign(static_cast<std::size_t>(size), 0.0f);
        m_mask[m] = size - 1;
        m_write[m] = 0;
    }
    m_m1 = {};
    m_m2 = {};
    m_m3 = {};
    m_direct = 0.0f;
    m_fraction = {};
    m_w = {};
    m_d = {};
    m_y = {};
}

// Because s^2 + c^2 = 1, the step from (line outputs, input) to (line inputs, output) keeps the
// energy for any theta, up to rounding, and the rotation keeps it too; changing one product alone
// would break that. At theta = pi/2 the output is the input; at 0 the stage is a pure delay.
template <int N>
void Diffuser::AllPassNested<N>::setCoeff(float theta) noexcept
{
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    // Row-major before the rotation.
    std::array<Vec, kLines> m1{};
    std::array<std::array<float, 2>, kLines> m2{};
    m_m3 = {};
    if constexpr (N == 1) {
        // Per channel y = s x + c d, w = c x - s d; M1 = -s R, M2 = c R.
        for (int r = 0; r < kLines; ++r) {
            m1[r][r] = -s;
            m2[r][r] = c;
            m_m3[r][r] = c;
        }
    } else {
        // Per channel: y = s x + c da; q = c x - s da; wa = s q + c db; wb = c q - s db.
        for (int ch = 0; ch < 2; ++ch) {
            const int a = ch * N, b = ch * N + 1;
            m1[a][a] = -(s * s);
            m1[a][b] = c;
            m1[b][a] = -(c * s);
            m1[b][b] = -s;
            m2[a][ch] = c * s;
            m2[b][ch] = c * c;
            m_m3[ch][a] = c;
        }
    }
    // The direct gain and m_m3 feed the output rather than the lines, so the rotation is not
    // applied to them.
    m_direct = s;
    // M1 := R M1, M2 := R M2, stored by columns for the per-sample products.
    for (int r = 0; r < kLines; ++r) {
        for (int j = 0; j < kLines; ++j) {
            float acc = 0.0f;
            for (int k = 0; k < kLines; ++k)
                acc += m_rotation[r][k] * m1[k][j];
            m_m1[j][r] = acc;
        }
        for (int j = 0; j < 2; ++j) {
            float acc = 0.0f;
            for (int k = 0; k < kLines; ++k)
                acc += m_rotation[r][k] * m2[k][j];
            m_m2[j][r] = acc;
        }
    }
}

// Factors are expected within 0 to 1: the cast truncates toward zero, and a delay above the
// maximum length could outrun the ring. A line of 577 with factor 0.5 gets 288.5 samples, stored
// as whole 288 and fraction 0.5.
template <int N>
void Diffuser::AllPassNested<N>::setDelayFactors(float first, float second) noexcept
{
    for (int m = 0; m < kLines; ++m) {
        // In a nested stage the first factor goes to the outer lines of both channels and the
        // second to the inner ones. With one line per channel, the first is left and the second
        // right.
        const bool isFirst = N == 1 ? m < N : (m % N) == 0;
        const float length = static_cast<float>(m_maxLength[m]) * (isFirst ? first : second);
        const std::int32_t whole = static_cast<std::int32_t>(length);
        m_delay[m] = whole;
        m_fraction[m] = length - static_cast<float>(whole);
    }
}

// Silences the lines but keeps coefficients, delays and write positions, so processing can go on
// at once.
template <int N>
void Diffuser::AllPassNested<N>::clear() noexcept
{
    for (auto& ring : m_ring)
        std::fill(ring.begin(), ring.end(), 0.0f);
    m_w = {};
    m_d = {};
    m_y = {};
}

// The line inputs and the output both come from m_d, read at the end of the previous frame, so the
// feedback needs no value of this frame. Only then are the rings written and the next m_d read.
template <int N>
Diffuser::Frame Diffuser::AllPassNested<N>::process(const Frame& x) noexcept
{
    Vec w;
    for (int r = 0; r < kLines; ++r)
        w[r] = m_m2[0][r] * x[0] + m_m2[1][r] * x[1];
    for (int j = 0; j < kLines; ++j)
        for (int r = 0; r < kLines; ++r)
            w[r] += m_m1[j][r] * m_d[j];
    for (int k = 0; k < 2; ++k) {
        float acc = m_direct * x[k];
        for (int j = 0; j < kLines; ++j)
            acc += m_m3[k][j] * m_d[j];
        m_y[k] = acc;
    }
    m_w = w;
    for (int m = 0; m < kLines; ++m) {
        float* ring = m_ring[m].data();
        const std::int32_t mask = m_mask[m];
        const std::int32_t pos = m_write[m];
        ring[pos] = w[m];
        // The base may be negative; the mask still wraps it. Position 10 with delay 288 gives
        // -278, which mask 1023 turns into 746.
        const std::int32_t base = pos - m_delay[m];
        const float h0 = ring[(base + 2) & mask];
        const float h1 = ring[(base + 1) & mask];
        const float h2 = ring[base & mask];
        const float h3 = ring[(base - 1) & mask];
        const float f = m_fraction[m];
        const float f2 = f * f;
        const float f3 = f2 * f;
        // Catmull-Rom cubic: fraction 0 gives h1, fraction 1 gives h2. h1 is only delay - 1
        // samples old here, but the next frame uses the result, which makes up the missing sample.
        m_d[m] = h1 + 0.5f * f * (h2 - h0) + f2 * (h0 - 2.5f * h1 + 2.0f * h2 - 0.5f * h3)
                 + f3 * (1.5f * (h1 - h2) + 0.5f * (h3 - h0));
        m_write[m] = (pos + 1) & mask;
    }
    return m_y;
}

template class Diffuser::AllPassNested<1>;
template class Diffuser::AllPassNested<2>;

// ---- Diffuser ----------------------------------------------------------------------------------

Diffuser::Diffuser(bool alternateLengths)
{
    const int column = alternateLengths ? 1 : 0;
    m_seed = ov::random::detail::seed_factory<unsigned int>::next() * 0x9E353F7Cu;
    m_theta = static_cast<float>(std::numbers::pi / 2.0);
    for (int s = 0; s < kNumStages; ++s) {
        AllPassNested<2>::Lengths nested;
        for (int m = 0; m < 4; ++m)
            nested[m] = kNestedLengths[column][s][m];
        m_nestedStages[s].setMaxSize(nested);
        m_simpleStages[s].setMaxSize({kSimpleLengths[column][s][0], kSimpleLengths[column][s][1]});
    }
}

// More modulation means slower sweeps: the first oscillator goes from 1.5 Hz at 0 down to 0.5 Hz
// at 1, the second runs about 1.43 times as fast.
void Diffuser::setLfoFrequencies() noexcept
{
    const float f1 = 1.0f - m_modulation + 0.5f;
    const float f2 = 1.42857f * f1;
    m_lfo[0].setIncrement(static_cast<double>(f1) * (2.0 * std::numbers::pi) / m_sampleRate);
    m_lfo[1].setIncrement(static_cast<double>(f2) * (2.0 * std::numbers::pi) / m_sampleRate);
}

// Only the set in use is updated; the other catches up when kNested switches to it.
void Diffuser::applyCoefficients() noexcept
{
    if (m_nested)
        for (auto& stage : m_nestedStages)
            stage.setCoeff(m_theta);
    else
        for (auto& stage : m_simpleStages)
            stage.setCoeff(m_theta);
}

bool Diffuser::onSetSampleRate(float sampleRate, int)
{
    m_sampleRate = sampleRate;
    // A quarter of a second between draws, 12000 samples at 48 kHz.
    m_reverseInterval = static_cast<std::int32_t>(0.25f * sampleRate);
    m_reverseCountdown = m_reverseInterval;
    for (auto& lfo : m_lfo)
        lfo.amplitude = 1.0;
    setLfoFrequencies();
    // One step with a unit input: a resting LFO starts at z = 1.
    for (auto& lfo : m_lfo) {
        lfo.tick();
        lfo.re += 1.0;
    }
    return true;
}

// Both sets are cleared, whichever is active. The random state, the countdown and the direction of
// the oscillators carry on.
void Diffuser::onReset()
{
    for (auto& stage : m_nestedStages)
        stage.clear();
    for (auto& stage : m_simpleStages)
        stage.clear();
    for (auto& lfo : m_lfo) {
        lfo.re = 1.0;
        lfo.im = 0.0;
    }
}

// Joins two draws into a 64-bit number, b as the high half, and scales it to 0 to 1. With
// probability 0.5, b = 2^31 gives at least 0.5 and so no reversal; probability 0 never reverses.
bool Diffuser::drawReversal() noexcept
{
    const std::uint32_t a = lcgNext(m_seed);
    const std::uint32_t b = lcgNext(m_seed);
    const double u = (static_cast<double>(b) * 4294967296.0 + static_cast<double>(a)) / 18446744073709551616.0;
    return u < m_reverseProbability;
}

void Diffuser::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    const float t = m_depth;
    const float u = m_centre;
    for (unsigned i = 0; i < frames; ++i) {
        if (m_reverseCountdown > 0 && --m_reverseCountdown == 0) {
            m_reverseCountdown = m_reverseInterval;
            // Each oscillator draws for itself. Flipping the sign of sin turns it the other way
            // from its present point, so the delays do not jump.
            for (auto& lfo : m_lfo)
                if (drawReversal())
                    lfo.sin = -lfo.sin;
        }
        m_lfo[0].tick();
        m_lfo[1].tick();
        const float s1 = t * static_cast<float>(m_lfo[0].im);
        const float c1 = t * static_cast<float>(m_lfo[0].re);
        const float s2 = t * static_cast<float>(m_lfo[1].im);
        const float c2 = t * static_cast<float>(m_lfo[1].re);
        // Neighbouring stages get opposite offsets, so while one lengthens its lines the next
        // shortens its own.
        const float factors[kNumStages][2] = {
            {u + s1, u + c1}, {u - s1, u - c1}, {u + c1, u + s1}, {u - c1, u - s1},
            {u + s2, u + c2}, {u - s2, u - c2}, {u + c2, u + s2}, {u - c2, u - s2},
        };
        // Both inputs are read before either output is written, so in-place buffers work.
        Frame x = {in[0][i] + kAntiDenormal, in[1][i] + kAntiDenormal};
        if (m_nested) {
            for (int s = 0; s < kNumStages; ++s) {
                m_nestedStages[s].setDelayFactors(factors[s][0], factors[s][1]);
                x = m_nestedStages[s].process(x);
            }
        } else {
            for (int s = 0; s < kNumStages; ++s) {
                m_simpleStages[s].setDelayFactors(factors[s][0], factors[s][1]);
                x = m_simpleStages[s].process(x);
            }
        }
        out[0][i] = x[0];
        out[1][i] = x[1];
    }
}

void Diffuser::setParameter(unsigned index, float value)
{
    switch (index) {
    case kDiffusion:
        m_diffusion = value;
        // Diffusion 0 gives pi/2, where the stages pass the signal straight through.
        m_theta = static_cast<float>(std::numbers::pi / 2.0) - value;
        applyCoefficients();
        break;
    case kSize:
        m_size = 0.95f * value + 0.05f;
        // The centre sits one depth below the size, so the sweep peaks at the size and never asks
        // for more than the full line. Size 1 and modulation 1 give depth 0.02 and centre 0.98,
        // hence factors from 0.96 to 1.
        m_depth = m_size * m_modulation * 0.02f;
        m_centre = m_size - m_depth;
        break;
    case kModulation:
        m_modulation = value;
        m_depth = m_size * m_modulation * 0.02f;
        m_centre = m_size - m_depth;
        setLfoFrequencies();
        break;
    case kNested:
        m_nested = value >= 0.5f;
        applyCoefficients();
        // The set now taking over still holds audio from when it last ran, which would otherwise
        // sound again.
        if (m_nested)
            for (auto& stage : m_nestedStages)
                stage.clear();
        else
            for (auto& stage : m_simpleStages)
                stage.clear();
        break;
    default: break;
    }
}

float Diffuser::getParameter(unsigned index) const
{
    switch (index) {
    case kDiffusion: return m_diffusion;
    case kSize: return m_size;
    case kModulation: return m_modulation;
    case kNested: return m_nested ? 1.0f : 0.0f;
    default: return 0.0f;
    }
}

} // namespace OV::DSP
