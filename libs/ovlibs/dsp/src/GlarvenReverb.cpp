/*
 * Builds and steers a reverb of 31 feedback delay lines with nested all-pass diffusers, in a room
 * or a hall voicing fixed at construction. The constructor lays out the matrices, the line memory
 * and the lane maps; the channel setters then size the per-channel effects, and onSetSampleRate
 * picks the internal rate and the ramp lengths. Parameter changes become pending targets of two
 * smoothers, m_params and m_lengths, and setVarsToFinalSmoothingVals jumps to those targets and
 * derives the coefficients from them. Per-line run-time data is stored by lane, the order the fast
 * feedback transform needs, so m_laneOfLine and m_lineOfLane must be filled before anything that
 * uses them.
 */
#include "dsp/GlarvenReverb.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace OV::DSP {

namespace {

// Fills the table at compile time by trial division with the primes already found. Divisors stop
// at the square root: 25 is still tested against 5 and rejected, while 29 passes after 2, 3 and 5
// because 7 * 7 exceeds it.
constexpr std::array<std::int32_t, GlarvenReverb::kNumPrimes> makePrimes()
{
    std::array<std::int32_t, GlarvenReverb::kNumPrimes> primes{};
    int count = 0;
    for (std::int32_t n = 2; count < GlarvenReverb::kNumPrimes; ++n) {
        bool prime = true;
        // The count test must come first: for n = 2 the table is still empty and the candidate is
        // accepted without a division.
        for (int k = 0; k < count && primes[k] * primes[k] <= n; ++k)
            if (n % primes[k] == 0) {
                prime = false;
                break;
            }
        if (prime)
            primes[count++] = n;
    }
    return primes;
}

// Offsets into the prime table, not samples: setTargetLengths moves a line's length up by this
// many primes.
constexpr std::int32_t kLengthOffsets[GlarvenReverb::kNumLines] = {4, 3, 5, 5, 5, 5, 2, 1, 1, 1, 4, 5, 1, 5, 1, 4,
                                                                   3, 4, 2, 4, 1, 2, 2, 5, 4, 2, 3, 1, 3, 0, 3};
// Entry i names the position that trades places with position i in the line order. The room thus
// swaps 2 with 7, 3 with 8, 4 with 20 and 5 with 21; the entries equal to their own index do
// nothing.
constexpr std::int32_t kRoomSwaps[] = {0, 1, 7, 8, 20, 21};
constexpr std::int32_t kHallSwaps[] = {0, 1, 6, 7};

// The maximal-length sequence of the feedback matrix (period 31).
constexpr int kSequence[GlarvenReverb::kNumLines] = {-1, -1, +1, -1, -1, -1, +1, -1, +1, -1, +1, +1, +1, +1, -1, +1,
                                                     +1, -1, +1, -1, -1, +1, +1, -1, -1, -1, -1, -1, +1, +1, +1};

// Line numbers an output row adds and subtracts; the first of each group can carry a weight of its
// own.
struct Taps {
    int plus[4];
    int minus[4];
};
constexpr Taps kRoomOutput[2] = {{{0, 4, 16, 24}, {3, 8, 12, 20}}, {{1, 5, 17, 25}, {2, 9, 13, 21}}};
constexpr Taps kHallOutput[2] = {{{0, 9, 17, 25}, {3, 6, 12, 20}}, {{1, 7, 13, 21}, {2, 8, 16, 24}}};

// Diffuser line lengths (outer, middle, inner) of the four diffusers per voicing.
constexpr int kRoomDiffusers[4][3] = {{31, 79, 41}, {43, 73, 53}, {59, 61, 67}, {71, 47, 37}};
constexpr int kHallDiffusers[4][3] = {{73, 181, 97}, {103, 179, 127}, {59, 61, 67}, {71, 47, 37}};

constexpr double kPi = 3.14159265358979323846;

// Rounds a ring size up so that size - 1 works as an index mask: 1021 and 1024 both give 1024, and
// lengths of 1 or less give 1.
int powerOfTwoAtLeast(int length)
{
    int size = 1;
    while (size < length)
        size <<= 1;
    return size;
}

// Natural values come from the parameter range; out-of-range and NaN inputs are held to it.
float unit(float v) noexcept
{
    // NaN fails the first comparison and becomes 0, so it cannot reach the exponentials and
    // smoothers.
    return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
}

} // namespace

const std::array<std::int32_t, GlarvenReverb::kNumPrimes> GlarvenReverb::PrimeNums::prime_nums = makePrimes();

// --- DelayLine, AllPassNested<3> ------------------------------------------------------------

void GlarvenReverb::DelayLine::allocate(int length)
{
    // The floor of 1 keeps the ring from being empty; its mask is then 0 and each index lands on
    // the one sample.
    const int size = powerOfTwoAtLeast(std::max(length, 1));
    buffer.assign(static_cast<std::size_t>(size), 0.0f);
    index = 0;
    mask = size - 1;
}

// The write position stays, since in a silent ring it makes no difference.
void GlarvenReverb::DelayLine::clear() noexcept
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
}

// Gives the three lines rings of one common size, set by the longest, so that one index and one
// mask serve them all. The buffer is assigned anew, so a call silences the diffuser and may
// allocate.
void GlarvenReverb::AllPassNested<3>::setSize(const int lengths[3])
{
    int longest = 1;
    for (int k = 0; k < 3; ++k) {
        m_lengths[k] = lengths[k];
        longest = std::max(longest, lengths[k]);
    }
    m_ringSize = powerOfTwoAtLeast(longest);
    // Each of the three rings gets kRunLength samples on top of its own size.
    m_buffer.assign(static_cast<std::size_t>(3 * (m_ringSize + kRunLength)), 0.0f);
    m_mask = m_ringSize - 1;
    m_index = 0;
    m_run = 0;
    // Tries the full run first, then half of it, and keeps the first that suits all three lines;
    // with neither, m_run stays 0. A line longer than the run has its whole output for that run
    // written before the run starts.
    for (const int run : {kRunLength, kRunLength / 2}) {
        bool fits = true;
        for (const std::int32_t length : m_lengths)
            fits = fits && length > run && m_ringSize - length >= run - 1 && m_ringSize >= 2 * kRunLength;
        if (fits) {
            m_run = run;
            break;
        }
    }
}

// Flattens the three nested all-passes into one 4 by 4 matrix, so a sample needs no stage-by-stage
// evaluation. With g = 0 the matrix just passes inner to middle to outer line, so the diffuser is
// then a plain delay of the three lengths together. With g = 0.5 and m_decay = 1 the output is
// 0.75 * w + 0.5 * x.
void GlarvenReverb::AllPassNested<3>::setCoefficient(float g) noexcept
{
    m_minusG = -g;
    const float g2 = m_decay * (g * g);
    const float g1 = m_decay * g;
    // Rows: outer, middle, inner line input, output; columns: outer line output w, middle a,
    // inner b, input x.
    const float rows[4][4] = {
        {-g2, 1.0f - g2, 0.0f, g},
        {-g2, -g2, 1.0f - g2, g},
        {-g1, -g1, -g1, 1.0f},
        {1.0f - g2, 0.0f, 0.0f, g},
    };
    // Stored transposed: m_columns[c] holds the weights of one input across the four results.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m_columns[c][r] = rows[r][c];
    // The runs' weights: the distinct ones of the rows but 0 and 1.
    const float distinct[4] = {-g2, 1.0f - g2, g, -g1};
    for (int k = 0; k < 4; ++k)
        for (float& w : m_spread[k])
            w = distinct[k];
}

void GlarvenReverb::AllPassNested<3>::clear() noexcept
{
    std::fill(m_buffer.begin(), m_buffer.end(), 0.0f);
}

// --- construction --------------------------------------------------------------------------

GlarvenReverb::GlarvenReverb(bool hallMode) : m_hallMode(hallMode)
{
    m_params.init();
    m_lengths.init();
    // Since setNumInputChannels refuses counts above kMaxChannels, later resizes stay within this
    // capacity and do not move the channels.
    m_channelEffects.reserve(kMaxChannels);

    // Eigen does not zero new matrices by itself, and the code below writes just some of the
    // entries.
    m_inputMatrix.setZero();
    m_outputMatrix.setZero();
    m_hallOutputMatrixPlain.setZero();
    m_hallOutputMatrixDiffuse.setZero();
    m_feedbackMatrix.setZero();
    m_feedbackSums.setZero();
    m_lineOutputs.setZero();
    m_dampingStates.setZero();
    m_lineGains.setZero();
    m_dampingPoles.setZero();

    // Column 0 feeds even lines and column 1 odd ones, half of them with the sign reversed, so no
    // line receives both inputs.
    for (int line : {0, 2, 14, 18})
        m_inputMatrix(line, 0) = 1.0f;
    for (int line : {10, 22, 26, 28})
        m_inputMatrix(line, 0) = -1.0f;
    for (int line : {1, 3, 27, 29})
        m_inputMatrix(line, 1) = 1.0f;
    for (int line : {11, 15, 19, 23})
        m_inputMatrix(line, 1) = -1.0f;
    // The room feeds 20 of the 31 lines this way, the hall 16.
    if (!m_hallMode) {
        m_inputMatrix(4, 0) = 1.0f;
        m_inputMatrix(6, 0) = -1.0f;
        m_inputMatrix(5, 1) = 1.0f;
        m_inputMatrix(7, 1) = -1.0f;
    }

    // Scale and shift that turn the sign sequence into an orthogonal matrix. The entries become
    // 0.1502 for +1 and -0.2033 for -1; with 15 of the first and 16 of the second, the squares of
    // a row add up to 1, and two different rows multiply to 0. The feedback itself thus keeps the
    // energy, and the decay comes from the line gains alone.
    const float a = 0.17677669f;
    const float b = -0.02655559f;
    std::vector<float> v(kNumLines);
    for (int j = 0; j < kNumLines; ++j)
        v[static_cast<std::size_t>(j)] = static_cast<float>(kSequence[j]) * a + b;
    m_feedbackMatrix.topLeftCorner<kNumLines, kNumLines>() = circulantMatrix(v);

    // The sequence as bits obeys b[n + 5] = b[n] ^ b[n + 2]; b[n + k] is then the parity of the
    // state (b[n] .. b[n + 4]) under the mask of k, so s[(j - i) mod 31] is the Hadamard sign
    // of the state at -i and the mask of j.
    {
        int bits[kNumLines];
        for (int k = 0; k < kNumLines; ++k)
            bits[k] = kSequence[k] < 0 ? 1 : 0;
        // Masks follow the same recurrence as the bits: the one of 5 is 1 ^ 4 = 5, the one of 6 is
        // 2 ^ 8 = 10. Over the 31 steps they take each value from 1 to 31 once, which is what lets
        // them serve as lane numbers.
        for (int k = 0; k < kNumLines; ++k)
            m_hadamardIn[k] = k < 5 ? 1 << k : m_hadamardIn[k - 5] ^ m_hadamardIn[k - 3];
        // Collects the five bits starting at position -i, taken round the period. For i = 0 the
        // bits 1, 1, 0, 1, 1 give the state 27.
        for (int i = 0; i < kNumLines; ++i) {
            const int n = (kNumLines - i) % kNumLines;
            int state = 0;
            for (int m = 0; m < 5; ++m)
                state |= bits[(n + m) % kNumLines] << m;
            m_hadamardOut[i] = state;
        }
        m_hadamardOut[kNumLanes - 1] = 0;
        // Compares all 961 signs of the fast form with the sequence before m_hadamard declares the
        // two equal. Editing the sequence so that it breaks the recurrence therefore clears the
        // flag.
        bool exact = true;
        for (int i = 0; i < kNumLines; ++i)
            for (int j = 0; j < kNumLines; ++j) {
                const int parity = __builtin_popcount(static_cast<unsigned>(m_hadamardOut[i] & m_hadamardIn[j])) & 1;
                exact = exact && (parity ? -1 : 1) == kSequence[((j - i) % kNumLines + kNumLines) % kNumLines];
            }
        m_hadamard = exact;
    }
    // Lanes in the transform's input order; lane 0 (the transform's silent input) is the stand-in.
    m_laneOfLine[kNumLanes - 1] = 0;
    m_lineOfLane[0] = kNumLanes - 1;
    for (int j = 0; j < kNumLines; ++j) {
        m_laneOfLine[j] = m_hadamardIn[j];
        m_lineOfLane[m_hadamardIn[j]] = j;
    }

    // Must follow the lane maps: this sizes the channel effects and fills the output matrix, and
    // copyOutputRows reads m_lineOfLane.
    setNumInputChannels(2);
    setNumOutputChannels(2);

    m_preDelayLines.resize(2);
    for (DelayLine& line : m_preDelayLines)
        line.allocate(kPreDelaySize);

    const std::int32_t* swaps = m_hallMode ? kHallSwaps : kRoomSwaps;
    m_numSwapPositions = m_hallMode ? 4 : 6;
    for (int i = 0; i < m_numSwapPositions; ++i)
        m_swapPositions[i] = swaps[i];
    for (int j = 0; j < kNumLines; ++j) {
        m_lineOrder[j] = j;
        m_lengthOffsets[j] = kLengthOffsets[j];
    }
    for (int i = 0; i < m_numSwapPositions; ++i)
        std::swap(m_lineOrder[i], m_lineOrder[m_swapPositions[i]]);

    computeDecay(m_reverbTime, m_damping);

    // Room for the modulation (10 samples) and the second interpolation tap beyond the largest
    // length: a line sized to the length alone (1021 in 1024) would read its newest samples where
    // the modulated read reaches past the buffer.
    setTargetLengths(4.0f);
    // All rings lie one after another in a single arena, in lane order. They are sized for size 4,
    // the largest setTargetLengths accepts, so later size changes need no allocation.
    std::size_t total = 0;
    for (int p = 0; p < kNumLanes; ++p) {
        const int j = m_lineOfLane[p];
        const bool line = j < kNumLines;
        const int size = line ? powerOfTwoAtLeast(m_targetLengths[j] + kModulationReach) : 16;
        m_lineOffset[p] = static_cast<std::int32_t>(total);
        m_lineMask[p] = line ? size - 1 : 0;
        // The lines advance in lockstep; started at one index, their power-of-two rings would
        // put all 31 writes of a sample into one cache set. Three cache lines apart they use 31
        // sets. The start is inaudible: every ring starts silent.
        m_lineIndex[p] = (p * 48) & m_lineMask[p];
        m_feedbackFrom[p] = line ? m_hadamardOut[j] : 0;
        // Line 0 keeps its length; odd lines swing with the real part, even ones with the
        // imaginary part.
        m_swingRe[p] = line && j % 2 == 1 ? 1.0f : 0.0f;
        m_swingIm[p] = line && j > 0 && j % 2 == 0 ? 1.0f : 0.0f;
        total += static_cast<std::size_t>(size);
    }
    m_lineArena.assign(total, 0.0f);
    // Lists just the lanes that receive input, so injection can skip the rest.
    m_numFedLanes = 0;
    for (int j = 0; j < kNumLines; ++j)
        if (m_inputMatrix(j, 0) != 0.0f || m_inputMatrix(j, 1) != 0.0f) {
            m_fedLanes[m_numFedLanes] = m_laneOfLine[j];
            m_fedLeft[m_numFedLanes] = m_inputMatrix(j, 0);
            m_fedRight[m_numFedLanes] = m_inputMatrix(j, 1);
            m_fedPattern[m_numFedLanes] = m_numFedLanes;
            for (int k = 0; k < m_numFedLanes; ++k)
                if (m_fedLeft[k] == m_fedLeft[m_numFedLanes] && m_fedRight[k] == m_fedRight[m_numFedLanes]) {
                    m_fedPattern[m_numFedLanes] = k;
                    break;
                }
            ++m_numFedLanes;
        }
    for (int p = 0; p < kNumLanes; ++p) {
        const int j = m_lineOfLane[p];
        m_injectLeft[p] = j < kNumLines ? m_inputMatrix(j, 0) : 0.0f;
        m_injectRight[p] = j < kNumLines ? m_inputMatrix(j, 1) : 0.0f;
        // Splits a source lane into a position within a group of eight and a mask choosing one of
        // four groups. Source 27 gives position 3 in group 3.
        m_permuteIndex[p] = m_feedbackFrom[p] & 7;
        for (int r = 0; r < 4; ++r)
            m_permuteFrom[r][p] = (m_feedbackFrom[p] >> 3) == r ? -1 : 0;
    }
    // Replaces the targets for size 4, which served for the allocation, with those of the current
    // size.
    setTargetLengths(m_size);
    for (int j = 0; j < kNumLines; ++j)
        m_readLengths[m_laneOfLine[j]] = static_cast<float>(m_targetLengths[j]);

    // Lowers the level as the decay grows longer: about 0.5 at 1 s, but 0.30 at 20.2 s.
    // setParameter uses the same formula.
    m_outputGain = 0.5f * std::sqrt(1.0f - std::pow(10.0f, -4.0f / m_reverbTime));

    // The smoothed values mean nothing before onSetSampleRate; holding the natural values there
    // keeps the coefficients finite should a block run first.
    const float natural[11] = {m_outputGain, m_reverbTime, m_damping,    m_modDepth,   m_diffusion, m_preDelaySamples,
                               m_params.pendingTargets[kLaneLeftOffset], m_highCutHz, m_lowShelfDb, m_wetBalance,
                               m_width};
    // The order of the array above must match the kLane constants.
    for (int lane = 0; lane < 11; ++lane)
        m_params.pendingTargets[lane] = natural[lane];

    setVarsToFinalSmoothingVals();
}

GlarvenReverb::~GlarvenReverb() = default;

// Row i is v moved i places to the right, wrapping round. The second modulo is needed because the
// remainder of a negative number is negative in C++: for n = 31, j - i = -2 must become 29.
Eigen::MatrixXf GlarvenReverb::circulantMatrix(const std::vector<float>& v)
{
    const auto n = static_cast<Eigen::Index>(v.size());
    Eigen::MatrixXf m(n, n);
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < n; ++j)
            m(i, j) = v[static_cast<std::size_t>(((j - i) % n + n) % n)];
    return m;
}

// Turns the size into one prime length per line and posts the results as smoothing targets. A NaN
// size ends up as 1.
void GlarvenReverb::setTargetLengths(float size)
{
    // Sizes outside 1..4 would index past the prime table or outgrow the line buffers.
    const float s = size >= 1.0f ? (size <= 4.0f ? size : 4.0f) : 1.0f;
    for (int j = 0; j < kNumLines; ++j) {
        const float p = static_cast<float>(m_lineOrder[j]);
        const float o = static_cast<float>(m_lengthOffsets[j]);
        float index;
        if (m_hallMode)
            index = o + (std::pow(p * 0.03125f, 1.61f) * ((s * 23.0f) * 32.0f) + 90.0f);
        else
            index = o + (p * (s * 10.0f) + 90.0f);
        const int i = std::clamp(static_cast<int>(index), 0, kNumPrimes - 1);
        m_targetLengths[j] = PrimeNums::prime_nums[static_cast<std::size_t>(i)];
        m_lengths.pendingTargets[j] = static_cast<float>(m_targetLengths[j]);
    }
    m_lengths.startRequested = true;
    m_lengths.state = 1;
    // This offset is smoothed with the parameters and not with the lengths, so both smoothers must
    // be told to start. For a room at size 1 it is 569 - 499 = 70 samples.
    m_params.pendingTargets[kLaneLeftOffset] = static_cast<float>(m_targetLengths[1] - m_targetLengths[0]);
    m_params.startRequested = true;
    m_params.state = 1;
}

// With more than two channels output c simply taps line c. For one or two, the room writes its tap
// rows straight into the output matrix, while the hall fills two source matrices that
// blendHallOutput mixes into it.
void GlarvenReverb::initFDNoutputMatrix()
{
    if (m_numChannels > 2) {
        for (std::uint64_t c = 0; c < m_numChannels; ++c) {
            m_outputMatrix.row(static_cast<Eigen::Index>(c)).setZero();
            m_outputMatrix(static_cast<Eigen::Index>(c), static_cast<Eigen::Index>(c)) = 1.0f;
        }
        copyOutputRows();
        return;
    }
    // Tap 0 of both groups gets plusInner and the other six get plusOuter. For the diffuse hall
    // that is 2 * 0.2 + 6 * 1.2667 = 8, the energy of eight taps at 1.
    const auto fill = [](OutputMatrix& m, const Taps* taps, float plusInner, float plusOuter) {
        for (int row = 0; row < 2; ++row) {
            m.row(row).setZero();
            for (int k = 0; k < 4; ++k) {
                const float mag = k == 0 ? plusInner : plusOuter;
                m(row, taps[row].plus[k]) = mag;
                m(row, taps[row].minus[k]) = -mag;
            }
        }
    };
    if (!m_hallMode) {
        fill(m_outputMatrix, kRoomOutput, 1.0f, 1.0f);
        copyOutputRows();
        return;
    }
    fill(m_hallOutputMatrixPlain, kHallOutput, 1.0f, 1.0f);
    // The first +1 and the first -1 tap of each row (lines 0 and 3, 1 and 2) at 1/sqrt(5), the
    // other six at sqrt(19/15): the same energy per row as the plain taps.
    fill(m_hallOutputMatrixDiffuse, kHallOutput, 0.4472136f, 1.1254629f);
}

// Resizing silences each diffuser, so this belongs to a channel change and not to a parameter
// change.
void GlarvenReverb::setDiffuserLength()
{
    const auto& lengths = m_hallMode ? kHallDiffusers : kRoomDiffusers;
    for (ChannelEffects& ch : m_channelEffects)
        for (int d = 0; d < 4; ++d)
            ch.diffusers[d].setSize(lengths[d]);
}

// Alternating signs flip the terms linear in g, while those in g squared stay the same from one
// diffuser to the next.
void GlarvenReverb::setDiffuserCoeffs(float diffusion) noexcept
{
    for (ChannelEffects& ch : m_channelEffects) {
        ch.diffusers[0].setCoefficient(diffusion);
        ch.diffusers[1].setCoefficient(-diffusion);
        ch.diffusers[2].setCoefficient(diffusion);
        ch.diffusers[3].setCoefficient(-diffusion);
    }
}

// Relies on a diffusion of 0 to 0.5, the range setParameter produces, which makes the weights run
// from 0 to 1 and add up to 1. At 0.25 the first tap of each group is 0.5 * 0.4472 + 0.5 = 0.7236.
void GlarvenReverb::blendHallOutput(float diffusion) noexcept
{
    const float wd = 2.0f * diffusion;
    const float wp = 1.0f - 2.0f * diffusion;
    const auto rows = static_cast<Eigen::Index>(m_numChannels);
    m_outputMatrix.topRows(rows) =
        wd * m_hallOutputMatrixDiffuse.topRows(rows) + wp * m_hallOutputMatrixPlain.topRows(rows);
    copyOutputRows();
}

// Must run after each change of m_outputMatrix, because the rows and masks here are copies of it.
void GlarvenReverb::copyOutputRows() noexcept
{
    // By lane; the stand-in lane takes column 31, which is 0.
    for (int c = 0; c < static_cast<int>(kMaxChannels); ++c) {
        // One bit for each lane with a nonzero weight, so summing an output can skip the others.
        std::uint32_t lanes = 0;
        for (int p = 0; p < kNumLanes; ++p) {
            m_outputRows[c][p] = m_outputMatrix(c, m_lineOfLane[p]);
            if (m_outputRows[c][p] != 0.0f)
                lanes |= 1u << p;
        }
        m_rowLanes[c] = lanes;
    }
}

// One-pole coefficient exp(-2 pi hz / 44100): a cut at 2000 Hz gives 0.752, one at 21000 Hz gives
// 0.050.
void GlarvenReverb::setHighCut(float hz) noexcept
{
    const auto c = static_cast<float>(std::exp(static_cast<double>(hz * -2.0f) * kPi / 44100.0));
    for (ChannelEffects& ch : m_channelEffects)
        ch.highCut.coefficient = c;
}

void GlarvenReverb::setLowShelf(float db) noexcept
{
    for (ChannelEffects& ch : m_channelEffects)
        ch.lowShelf.setParams(200.0f, 1.0f, db, EQ::LowShelf, 44100.0f);
}

// Derives the loss per sample from the reverb time, reached as -60 dB after t seconds, and the
// extra loss of the highs as a ratio to it. Needs a positive time.
void GlarvenReverb::computeDecay(float reverbTime, float damping) noexcept
{
    const float t = reverbTime;
    // Undoes the mapping of the time control, since 0.27027026 is 1 / 3.7: x is 0 at 0.5 s and 1
    // at the longest time. Full damping leaves the highs half the reverb time at x = 0 and a
    // twentieth at x = 1.
    const float x = std::log(2.0f * t) * 0.27027026f;
    // Without damping both times are one: computed through the blend they could differ by a
    // rounding, which would turn every damping pole into noise.
    m_highReverbTime =
        damping == 0.0f ? t : ((1.0f - 0.5f * damping) * (1.0f - x) + x * (1.0f - 0.95f * damping)) * t;
    m_decayPerSample = std::pow(10.0f, -3.0f / (t * 44100.0f));
    m_dampingRatio = std::pow(10.0f, -3.0f / (m_highReverbTime * 44100.0f)) / m_decayPerSample;
}

// Each line is attenuated in proportion to its length, so that long and short lines decay at the
// same rate per second. Needs a fresh computeDecay and the current lengths.
void GlarvenReverb::computeLineGains() noexcept
{
    const float g1 = m_decayPerSample;
    const float ratio = m_dampingRatio;
    for (int j = 0; j < kNumLines; ++j) {
        const float length = m_lengths.values[j];
        const float gain = std::pow(g1, length);
        const float h = std::pow(ratio, length);
        const float q = 1.0f / (h * h);
        // The pole of the one-pole low-pass whose gain at 14550 Hz is h. Written as
        // (q - 1) / (sqrt(q 2.962758 - 0.7682742) + q + 0.48137906), the same value as
        // (sqrt(...) + (-0.48137906 - q)) / (1 - q) without its cancellation near q = 1, where
        // that form turns a slight damping into a random (even negative, unstable) pole.
        float pole = 0.0f;
        // At q = 1 there is no damping and the pole stays 0. For h = 0.5, q is 4 and the pole 3 /
        // 7.81 = 0.384.
        if (q > 1.0f)
            pole = (q - 1.0f) / (std::sqrt(q * 2.962758f - 0.7682742f) + (q + 0.48137906f));
        // Written as a negated range test so that NaN, which an infinite q would give, is caught
        // as well.
        if (!(pole >= 0.0f && pole < 1.0f))
            pole = 0.0f;
        m_dampingPoles[m_laneOfLine[j]] = pole;
        // The factor 1 - pole sets the low-pass to unity at 0 Hz, so the low end decays by the
        // line gain alone.
        m_lineGains[m_laneOfLine[j]] = (1.0f - pole) * gain;
    }
    m_dampingPoles[0] = 0.0f;
    m_lineGains[0] = 0.0f;
}

// Ends all glides at once. The smoothers must settle first, as everything below reads their
// values, and computeDecay must precede computeLineGains.
void GlarvenReverb::setVarsToFinalSmoothingVals() noexcept
{
    m_params.setAllToFinalValue();
    m_lengths.setAllToFinalValue();
    const float* v = m_params.values.data();
    if (!m_channelEffects.empty()) {
        setHighCut(v[kLaneHighCut]);
        setLowShelf(v[kLaneLowShelf]);
    }
    setDiffuserCoeffs(v[kLaneDiffusion]);
    if (m_hallMode)
        blendHallOutput(v[kLaneDiffusion]);
    computeDecay(v[kLaneReverbTime], v[kLaneDamping]);
    computeLineGains();
}

// --- parameters ----------------------------------------------------------------------------

void GlarvenReverb::setParameter(unsigned index, float value)
{
    if (index < kNumParameters) {
        // The raw value is kept as given, and getParameter returns it; just the derived values use
        // the limited one.
        m_rawValues[index] = value;
        const float v = unit(value);
        float* pending = m_params.pendingTargets.data();
        switch (index) {
        case kTime:
            // Exponential from 0.5 s at 0 to 20.2 s at 1, with 3.18 s in the middle.
            m_reverbTime = std::exp(v * 3.7f) * 0.5f;
            m_outputGain = 0.5f * std::sqrt(1.0f - std::pow(10.0f, -4.0f / m_reverbTime));
            pending[kLaneOutputGain] = m_outputGain;
            pending[kLaneReverbTime] = m_reverbTime;
            break;
        case kSize:
            m_size = v * 3.0f + 1.0f;
            setTargetLengths(m_size);
            break;
        case kDamping:
            // The fourth root makes the low end of the control act quickly: 0.0625 already gives
            // 0.5.
            m_damping = std::pow(v, 0.25f);
            pending[kLaneDamping] = m_damping;
            break;
        case kModulation:
            m_modDepth = v * 10.0f;
            pending[kLaneModDepth] = m_modDepth;
            break;
        case kDiffusion:
            m_diffusion = v * 0.5f;
            pending[kLaneDiffusion] = m_diffusion;
            break;
        case kPreDelay:
            // Up to a quarter of a second, 11025 samples.
            m_preDelaySamples = v * 0.25f * 44100.0f;
            pending[kLanePreDelay] = m_preDelaySamples;
            break;
        case kHighCut:
            m_highCutHz = (1.0f - v) * 19000.0f + 2000.0f;
            pending[kLaneHighCut] = m_highCutHz;
            break;
        case kLowShelf:
            m_lowShelfDb = v * -12.0f;
            pending[kLaneLowShelf] = m_lowShelfDb;
            break;
        case kWetBalance:
            m_wetBalance = v;
            pending[kLaneWetBalance] = m_wetBalance;
            break;
        // The index was checked above, so what falls through to here is the width.
        default:
            m_width = v;
            pending[kLaneWidth] = m_width;
            break;
        }
        m_params.startRequested = true;
        m_params.state = 1;
    }
    // While suspended no glide would be heard, so the targets take effect immediately.
    if (m_suspended)
        setVarsToFinalSmoothingVals();
}

float GlarvenReverb::getParameter(unsigned index) const
{
    return index < kNumParameters ? m_rawValues[index] : 0.0f;
}

float GlarvenReverb::UnityToDisp(unsigned index, float value)
{
    switch (index) {
    case kTime: return 1000.0f * (std::exp(value * 3.7f) * 0.5f);
    case kPreDelay: return 250.0f * value;
    case kHighCut: return (1.0f - value) * 19000.0f + 2000.0f;
    case kLowShelf: return value * -12.0f + 0.0f; // no negative zero: 0 dB shows as 0.00
    default: return 100.0f * value;
    }
}

// Inverse of UnityToDisp, without limiting the result. For the time, 500 ms gives 0; a display
// value of 0 gives minus infinity, which setParameter holds to 0.
float GlarvenReverb::DispToUnity(unsigned index, float x)
{
    switch (index) {
    case kTime: return static_cast<float>(static_cast<double>(std::log((x / 1000.0f) * 2.0f)) / 3.7);
    case kPreDelay: return x / 250.0f;
    case kHighCut: return (x - 2000.0f) / -19000.0f + 1.0f;
    case kLowShelf: return x / -12.0f;
    default: return x / 100.0f;
    }
}

// --- life cycle ----------------------------------------------------------------------------

bool GlarvenReverb::onInit()
{
    m_params.init();
    m_lengths.init();
    return true;
}

void GlarvenReverb::onDeInit()
{
    m_downConverter.deInit();
    m_upConverter.deInit();
}

// At least a stereo pair, even for mono, and at most kMaxChannels, the size of the pointer array.
unsigned GlarvenReverb::conversionChannels() const noexcept
{
    const auto n = std::max<std::uint64_t>({2u, m_numChannels, m_numOutputChannels});
    return static_cast<unsigned>(std::min<std::uint64_t>(n, kMaxChannels));
}

void GlarvenReverb::setUpConversion()
{
    // One buffer and one converter channel for every channel the core works on: the stereo
    // pair alone would leave further channels reading and writing past the buffers.
    const unsigned channels = conversionChannels();
    // Both rates and the control period must be set before this; onSetSampleRate does so.
    m_downConverter.init(m_hostRate, m_internalRate, channels, AB::SampleRateConverter::eQualityHigh);
    m_upConverter.init(m_internalRate, m_hostRate, channels, AB::SampleRateConverter::eQualityHigh);
    const auto floats = static_cast<std::size_t>(kBufferPeriods * m_controlPeriod);
    m_internalBuffers.resize(channels);
    for (unsigned c = 0; c < channels; ++c) {
        // Reassigning can move the memory, so the pointer is taken anew right after.
        m_internalBuffers[c].assign(floats, 0.0f);
        m_internalPointers[c] = m_internalBuffers[c].data();
    }
    for (unsigned c = channels; c < kMaxChannels; ++c)
        m_internalPointers[c] = nullptr;
}

bool GlarvenReverb::onSetSampleRate(float sampleRate, int controlPeriod)
{
    // The negated comparison rejects NaN too; a refused call leaves the previous setup untouched.
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate) || controlPeriod < 1)
        return false;
    m_hostRate = m_internalRate = sampleRate;
    m_resampling = false;
    m_downConverter.resetAllChannels();
    m_upConverter.resetAllChannels();
    m_internalBuffers.clear();
    for (float*& p : m_internalPointers)
        p = nullptr;

    // Truncated, so the internal rate does not drop below 44.1 kHz: 96000 gives factor 2 and an
    // internal 48000, 176400 gives 4 and 44100.
    m_factor = std::max(1, static_cast<int>(sampleRate / 44100.0f));
    m_controlPeriod = controlPeriod;
    if (sampleRate > 48000.0f) {
        m_resampling = true;
        m_internalRate = sampleRate / static_cast<float>(m_factor);
        setUpConversion();
    }
    m_internalRateD = m_internalRate;
    m_period = std::max(1, controlPeriod / m_factor);

    m_lfo.amplitude = 1.0;
    m_lfo.setIncrement(4.0 * kPi / m_internalRateD);
    m_lfo.re = 1.0;
    m_lfo.im = 0.0;
    m_aheadCount = 0;

    // Converts a ramp time to whole control ticks, at least one, and the step per sample to match.
    // At 48000 Hz with a period of 32, 0.05 s is 75 ticks and the step is 1 / 2400.
    const auto ramp = [this](auto& smoother, float seconds) {
        const int ticks = static_cast<int>(seconds * m_internalRate / static_cast<float>(m_period) + 0.5f);
        smoother.rampTicks = std::max(1, ticks);
        for (float& f : smoother.positionIncrement)
            f = 1.0f / static_cast<float>(smoother.rampTicks * m_period);
    };
    ramp(m_params, 0.05f);
    ramp(m_lengths, 0.2f);

    // Replays the stored controls as fresh targets; the jump after the loop is needed for a core
    // that is not suspended.
    for (unsigned i = 0; i < kNumParameters; ++i)
        setParameter(i, m_rawValues[i]);
    setVarsToFinalSmoothingVals();
    return true;
}

void GlarvenReverb::onResume()
{
    setVarsToFinalSmoothingVals();
    m_suspended = false;
    m_hasSignal = true;
}

// Once m_suspended is set, setParameter applies its changes directly.
void GlarvenReverb::onSuspend()
{
    setVarsToFinalSmoothingVals();
    m_hasSignal = false;
    m_tailCountdownOff = true;
    m_suspended = true;
}

// Silences the delay memory, the diffusers and the feedback state, and leaves parameters,
// coefficients and write positions as they are.
void GlarvenReverb::onReset()
{
    m_preDelayOutputs[0] = m_preDelayOutputs[1] = 0.0f;
    std::fill(std::begin(m_wetSamples), std::end(m_wetSamples), 0.0f);
    m_feedbackSums.setZero();
    m_lineOutputs.setZero();
    m_dampingStates.setZero();
    std::fill(m_lineArena.begin(), m_lineArena.end(), 0.0f);
    for (DelayLine& line : m_preDelayLines)
        line.clear();
    for (ChannelEffects& ch : m_channelEffects)
        for (auto& d : ch.diffusers)
            d.clear();
}

void GlarvenReverb::processControlRate()
{
    m_params.onControlRate();
    m_lengths.onControlRate();
}

// Starts the countdown for sound that rings on after the input stops: reverb time plus pre-delay.
void GlarvenReverb::switchToAudioTailProcessingMode()
{
    m_hasSignal = true;
    m_tailCountdownOff = false;
    // Counted in internal samples, then in host frames: processing counts it down by the host
    // frames of each call, so at a reduced internal rate the count must be scaled up by the
    // rate factor or the tail would end early.
    const float internal = std::exp(m_rawValues[kTime] * 3.7f) * 0.5f * m_internalRate +
                           m_rawValues[kPreDelay] * 0.25f * 44100.0f;
    // At a host rate of 96 kHz and an internal 48 kHz the factor is 2, so a 2 s tail without
    // pre-delay counts 192000 frames.
    const double factor = m_resampling ? static_cast<double>(m_hostRate) / m_internalRateD : 1.0;
    const double host = static_cast<double>(internal) * factor;
    // Limited before the cast, because converting an out-of-range or non-finite double to an
    // integer is undefined.
    m_tailSamplesLeft = static_cast<std::int64_t>(std::isfinite(host) ? std::clamp(host, 0.0, 1.0e15) : 0.0);
}

void GlarvenReverb::clone(const IDSPCore4Tessora* other)
{
    // The cast gives null for a null pointer or another kind of core, and the call then does
    // nothing.
    const auto* same = dynamic_cast<const GlarvenReverb*>(other);
    if (same == nullptr || same == this)
        return;
    // Targets are copied rather than current values, so this core glides to the other's settings.
    for (int lane = 0; lane < 11; ++lane)
        m_params.pendingTargets[lane] = same->m_params.pendingTargets[lane];
    m_params.startRequested = true;
    m_params.state = 1;
    for (int j = 0; j < kNumLines; ++j)
        m_lengths.pendingTargets[j] = same->m_lengths.pendingTargets[j];
    m_lengths.startRequested = true;
    m_lengths.state = 1;
    std::copy(std::begin(same->m_rawValues), std::end(same->m_rawValues), std::begin(m_rawValues));
    // The voicing stays: matrices, line buffers and diffusers were built for it, and a room
    // core flagged as hall would blend its output from the hall matrices it never filled.
    m_width = same->m_width;
}

bool GlarvenReverb::setNumInputChannels(unsigned count)
{
    if (count > kMaxChannels)
        throw std::bad_alloc();
    m_numInputChannels = count;
    m_numChannels = count;
    // An unchanged count keeps the diffusers and their sound; any other count rebuilds and
    // silences them all, existing channels included.
    if (count == m_channelEffects.size())
        return true;
    m_channelEffects.resize(count);
    setDiffuserLength();
    setDiffuserCoeffs(m_diffusion);
    for (ChannelEffects& ch : m_channelEffects) {
        ch.lowShelf.setParams(200.0f, 1.0f, 0.0f, EQ::LowShelf, 44100.0f);
        // The one-pole coefficient of a 20 kHz cut, in force until setHighCut runs.
        ch.highCut.coefficient = 0.05787226f;
    }
    initFDNoutputMatrix();
    // The converters are sized by the channel counts, so they must be set up again once resampling
    // is active.
    if (m_resampling)
        setUpConversion();
    return true;
}

bool GlarvenReverb::setNumOutputChannels(unsigned count)
{
    m_numOutputChannels = count;
    if (m_resampling)
        setUpConversion();
    return true;
}

} // namespace OV::DSP
