/*
 * Turns planar audio into a few signal features and maps them onto pitch, loudness and class
 * answers by fixed thresholds. Apart from loudness, the detectors mix to mono and build a level
 * envelope, whose peak hop tells later stages where to look. Pitch is a median over
 * difference-function frames from the louder parts; the instrument detector adds harmonic powers
 * at that pitch, the drum detector zero crossings at the peak. Loudness reads the channels
 * directly. The helpers depend on usable() having passed first, since they divide by the rate and
 * index a non-empty envelope.
 */
#include "mir/Detection.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace ov::moldari::mir {
namespace {

// Mean squares below this (-90 dB) are silence.
constexpr double kSilentMeanSquare = 1e-9;
// Level envelope resolution.
constexpr double kHopSeconds = 0.01;
// A frame is periodic when its normalised difference dips below this.
constexpr double kPeriodicThreshold = 0.15;
// At most this many frames are analysed for a pitch: the estimate is a median, and each frame
// costs the square of the longest period.
constexpr int kMaxPitchFrames = 16;

// The gate in front of every detector. A NaN rate fails the > 0.0 comparison and an infinite one
// fails isfinite. Single null channel pointers pass here, because the loops over channels skip
// them.
bool usable(const AudioBuffer& audio) noexcept
{
    return audio.channels != nullptr && audio.numChannels > 0 && audio.numFrames > 0 && audio.sampleRate > 0.0 &&
           std::isfinite(audio.sampleRate);
}

// Applied to each sample as it is read: one NaN would otherwise spread through the sums and stay
// in the feedback state of the loudness filters for the rest of the channel.
float clean(float v) noexcept
{
    return std::isfinite(v) ? v : 0.0f;
}

std::vector<float> mixToMono(const AudioBuffer& audio)
{
    std::vector<float> mono(static_cast<std::size_t>(audio.numFrames), 0.0f);
    for (int c = 0; c < audio.numChannels; ++c) {
        const float* channel = audio.channels[c];
        if (channel == nullptr)
            continue;
        for (int f = 0; f < audio.numFrames; ++f)
            mono[static_cast<std::size_t>(f)] += clean(channel[f]);
    }
    // The divisor is numChannels, null channels included, so a null channel weighs in as silence:
    // a stereo buffer with one null channel comes out at half the level of the other.
    const float scale = 1.0f / static_cast<float>(audio.numChannels);
    for (float& v : mono)
        v *= scale;
    return mono;
}

// Needs an amplitude above zero, as the logarithm of 0 is minus infinity; detectLoudness returns
// before this call when the signal is silent. An amplitude of 0.5 gives about -6.02.
double toDecibels(double amplitude) noexcept
{
    return 20.0 * std::log10(amplitude);
}

// The RMS level per hop and what the features read from it.
struct Envelope {
    std::vector<double> rms;
    int hop = 1;
    // The true hop length after rounding to whole samples; all times derived from hop counts use
    // this rather than kHopSeconds.
    double hopSeconds = kHopSeconds;
    int peakIndex = 0;
    double peak = 0.0;
    // From the first hop within 40 dB of the peak to the peak.
    double attackSeconds = 0.0;
    // From the peak to the first hop 20 dB below it; the rest of the sample when none is.
    double decaySeconds = 0.0;
    // Tells a real fall from a sample that merely ends: decaySeconds holds a number in both cases,
    // so it has to be read together with this flag.
    bool decays = false;
};

// Measures the level per hop, finds the loudest hop, then searches before it for the onset and
// after it for the fall. Expects non-empty x, which gives at least one hop. For digital silence
// the peak stays 0 at index 0, with no attack and no decay.
Envelope makeEnvelope(const std::vector<float>& x, double rate)
{
    Envelope e;
    // At 44.1 kHz this is 441 samples. The lower bound of 1 keeps the loop below advancing at very
    // low rates.
    e.hop = std::max(1, static_cast<int>(std::lround(rate * kHopSeconds)));
    e.hopSeconds = e.hop / rate;
    const std::size_t n = x.size();
    for (std::size_t start = 0; start < n; start += static_cast<std::size_t>(e.hop)) {
        const std::size_t end = std::min(n, start + static_cast<std::size_t>(e.hop));
        double sum = 0.0;
        for (std::size_t i = start; i < end; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        // The last hop may be shorter, so it is divided by its own length; dividing by the full
        // hop would make its level read too low and could look like a decay.
        e.rms.push_back(std::sqrt(sum / static_cast<double>(end - start)));
    }
    // The strict comparison keeps the earliest of equally loud hops, so a tone of constant level
    // has its peak at its start and not at a random later hop.
    for (std::size_t i = 0; i < e.rms.size(); ++i)
        if (e.rms[i] > e.peak) {
            e.peak = e.rms[i];
            e.peakIndex = static_cast<int>(i);
        }
    // Starting from the peak index covers the case where no earlier hop reaches 1% of the peak:
    // the attack is then 0 s.
    int onset = e.peakIndex;
    for (int i = 0; i < e.peakIndex; ++i)
        if (e.rms[static_cast<std::size_t>(i)] >= e.peak * 0.01) {
            onset = i;
            break;
        }
    e.attackSeconds = (e.peakIndex - onset) * e.hopSeconds;
    int fall = static_cast<int>(e.rms.size());
    // Only the first hop below a tenth of the peak counts; a later rise does not undo it. With the
    // peak at hop 3 and the first quiet hop at 15, the decay is 12 hops, or 0.12 s.
    for (std::size_t i = static_cast<std::size_t>(e.peakIndex) + 1; i < e.rms.size(); ++i)
        if (e.rms[i] < e.peak * 0.1) {
            fall = static_cast<int>(i);
            e.decays = true;
            break;
        }
    e.decaySeconds = (fall - e.peakIndex) * e.hopSeconds;
    return e;
}

// Compares power with power: the peak is an RMS value, so it is squared before it meets the
// mean-square limit. It tests the loudest hop, so a short hit in a long quiet sample is not
// silent.
bool silent(const Envelope& e) noexcept
{
    return e.peak * e.peak < kSilentMeanSquare;
}

// The decays flag is needed beside the time limit: a 0.2 s tone cut off at full level has a short
// decaySeconds but never falls, and so does not count as a hit.
bool percussive(const Envelope& e) noexcept
{
    // One hop of slack: the peak hop may hold the onset's end.
    return e.attackSeconds <= 0.02 + e.hopSeconds && e.decays && e.decaySeconds <= 0.4;
}

// The periodicity of one frame: the cumulative-mean-normalised difference function over lags
// up to tauMax, integrated over tauMax samples from start.
struct FrameResult {
    bool periodic = false;
    double period = 0.0;      // in samples, interpolated
    double aperiodicity = 1.0; // the lowest normalised difference seen
};

// Reads x from start up to start + 2 * tauMax, so the caller must leave that much room, and tauMin
// must be at least 2 for the neighbour lookup at the end. The buffers d and cmnd are scratch
// passed in so that repeated frames reuse their memory. Cost grows with the square of tauMax.
FrameResult analyseFrame(const std::vector<float>& x, std::size_t start, int tauMin, int tauMax,
                         std::vector<double>& d, std::vector<double>& cmnd)
{
    const auto window = static_cast<std::size_t>(tauMax);
    d.assign(static_cast<std::size_t>(tauMax) + 2, 0.0);
    cmnd.assign(d.size(), 1.0);
    // Goes one lag beyond tauMax because the parabola below needs a right-hand neighbour even when
    // the dip lies at tauMax itself.
    for (int tau = 1; tau <= tauMax + 1; ++tau) {
        double sum = 0.0;
        for (std::size_t j = 0; j < window; ++j) {
            const double diff = static_cast<double>(x[start + j]) - x[start + j + static_cast<std::size_t>(tau)];
            sum += diff * diff;
        }
        d[static_cast<std::size_t>(tau)] = sum;
    }
    double running = 0.0;
    for (int tau = 1; tau <= tauMax + 1; ++tau) {
        running += d[static_cast<std::size_t>(tau)];
        // Divides each difference by the mean of the differences up to that lag, which makes the
        // threshold independent of level. A constant or silent frame has a running sum of 0 and
        // gets 1.0, thus not periodic.
        cmnd[static_cast<std::size_t>(tau)] = running > 0.0 ? d[static_cast<std::size_t>(tau)] * tau / running : 1.0;
    }
    FrameResult r;
    for (int tau = tauMin; tau <= tauMax; ++tau)
        r.aperiodicity = std::min(r.aperiodicity, cmnd[static_cast<std::size_t>(tau)]);
    // Takes the first lag under the threshold, not the deepest one, since multiples of the period
    // dip as well: a 100 Hz tone at 48 kHz dips at 480 samples and again at 960, and choosing the
    // latter would answer an octave too low.
    int tau = tauMin;
    while (tau <= tauMax && cmnd[static_cast<std::size_t>(tau)] >= kPeriodicThreshold)
        ++tau;
    if (tau > tauMax)
        return r;
    // The threshold is crossed on the slope of the dip, so walk down to its bottom before
    // interpolating.
    while (tau < tauMax && cmnd[static_cast<std::size_t>(tau) + 1] < cmnd[static_cast<std::size_t>(tau)])
        ++tau;
    // The minimum of a parabola through the raw differences around the dip.
    const double a = d[static_cast<std::size_t>(tau) - 1];
    const double b = d[static_cast<std::size_t>(tau)];
    const double c = d[static_cast<std::size_t>(tau) + 1];
    const double bend = a - 2.0 * b + c;
    // For differences 4, 1, 2 around the dip, bend is 4 and the shift is 0.5 * 2 / 4 = 0.25
    // samples towards the lower neighbour. Without upward curvature there is no minimum to
    // interpolate, and the whole lag stands.
    const double shift = bend > 0.0 ? std::clamp(0.5 * (a - c) / bend, -0.5, 0.5) : 0.0;
    r.periodic = true;
    r.period = tau + shift;
    return r;
}

struct Lags {
    int tauMin = 0;
    int tauMax = 0;
};

// Lags for the pitch range that fit twice into `frames` samples; tauMax 0 when none do.
Lags lagsFor(double rate, std::size_t frames) noexcept
{
    Lags lags;
    // The floor of 2 keeps lag tau - 1 at 1 or above in analyseFrame; d[0] is never filled with a
    // real difference.
    lags.tauMin = std::max(2, static_cast<int>(std::floor(rate / kMaxPitchHz)));
    const int wanted = static_cast<int>(std::ceil(rate / kMinPitchHz));
    // Solves 2 * tauMax + 2 <= frames, the span that trackPitch and periodicHit set aside for a
    // frame. The test on frames avoids wrapping below zero in the unsigned subtraction.
    const int fits = frames > 2 ? static_cast<int>((frames - 2) / 2) : 0;
    lags.tauMax = std::min(wanted, fits);
    if (lags.tauMax < 2 * lags.tauMin)
        lags.tauMax = 0;
    return lags;
}

struct PitchTrack {
    bool valid = false;
    double hz = 0.0;
};

// Collects possible frame positions in the loud parts, analyses a spread of them and takes the
// median period, which a few octave errors or noisy frames cannot shift far.
PitchTrack trackPitch(const std::vector<float>& x, double rate, const Envelope& env)
{
    PitchTrack track;
    const Lags lags = lagsFor(rate, x.size());
    if (lags.tauMax == 0 || silent(env))
        return track;
    const auto span = static_cast<std::size_t>(2 * lags.tauMax + 2);
    const std::size_t step = std::max<std::size_t>(1, static_cast<std::size_t>(lags.tauMax) / 2);
    // Frames whose start lies where the level is within 20 dB of its peak.
    std::vector<std::size_t> candidates;
    for (std::size_t start = 0; start + span <= x.size(); start += step) {
        const std::size_t hop = std::min(env.rms.size() - 1, start / static_cast<std::size_t>(env.hop));
        if (env.rms[hop] >= env.peak * 0.1)
            candidates.push_back(start);
    }
    if (candidates.empty())
        return track;
    const std::size_t count = std::min<std::size_t>(candidates.size(), kMaxPitchFrames);
    std::vector<double> d;
    std::vector<double> cmnd;
    std::vector<double> periods;
    for (std::size_t i = 0; i < count; ++i) {
        // Spreads the picks evenly over the candidates instead of taking the first ones, which
        // would favour the attack. With 40 candidates and a count of 16 the indices are 0, 2, 5, 7
        // and so on up to 37.
        const std::size_t start = candidates[i * candidates.size() / count];
        const FrameResult r = analyseFrame(x, start, lags.tauMin, lags.tauMax, d, cmnd);
        if (r.periodic)
            periods.push_back(r.period);
    }
    // Two thirds of the frames may be onsets, releases or noise; fewer periodic ones than the
    // rest is no steady pitch.
    if (periods.empty() || periods.size() * 3 < count)
        return track;
    // Partial sorting is enough for the middle element. With an even number of periods this is the
    // upper of the two middle ones, thus the lower pitch. For 16 frames at least 6 periodic ones
    // are needed to get here.
    std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2), periods.end());
    track.valid = true;
    track.hz = rate / periods[periods.size() / 2];
    return track;
}

// Twelve semitones per doubling of frequency: 220 Hz gives 57, 880 Hz gives 81. Needs hz above 0.
double hzToMidi(double hz) noexcept
{
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

// The power at `hz` over x[start, start + length) under a Hann window (Goertzel).
double powerAt(const std::vector<float>& x, std::size_t start, std::size_t length, double hz, double rate)
{
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t j = 0; j < length; ++j) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) /
                                                   static_cast<double>(length));
        const double s0 = x[start + j] * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The result is not scaled by length or window, so it is meaningful only relative to other
    // powers taken over the same stretch, as harmonicBalance uses it.
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

struct Harmonics {
    double fundamentalShare = 0.0; // of the power of the first ten harmonics
    double oddShare = 0.0;         // of the overtones' power, in harmonics 3, 5, 7, 9
};

// Compares the power at the first ten multiples of hz over up to 100 ms from the peak hop. Both
// shares stay 0 when too little audio is left or no power is found, so the caller then sees
// neither a pure nor an odd-harmonic tone.
Harmonics harmonicBalance(const std::vector<float>& x, double rate, const Envelope& env, double hz)
{
    Harmonics h;
    const std::size_t start = static_cast<std::size_t>(env.peakIndex) * static_cast<std::size_t>(env.hop);
    const std::size_t wanted = static_cast<std::size_t>(rate * 0.1);
    // The inner minimum keeps the unsigned subtraction from wrapping if start were beyond the end.
    const std::size_t length = std::min(wanted, x.size() - std::min(x.size(), start));
    if (length < 16)
        return h;
    double powers[11] = {};
    double total = 0.0;
    // Stops at half the sample rate, above which a frequency would fold back onto a lower one. At
    // 44.1 kHz a 4 kHz tone gets five harmonics; the remaining powers stay 0.
    for (int k = 1; k <= 10 && k * hz < rate * 0.5; ++k) {
        powers[k] = powerAt(x, start, length, k * hz, rate);
        total += powers[k];
    }
    if (total <= 0.0)
        return h;
    h.fundamentalShare = powers[1] / total;
    const double overtones = total - powers[1];
    const double odd = powers[3] + powers[5] + powers[7] + powers[9];
    // For a nearly pure tone the overtones are rounding residue, and their ratio would be
    // arbitrary. Ideal examples: a square wave has an odd share of 1 and a fundamental share near
    // 0.85; a sawtooth has about 0.33 and 0.65.
    h.oddShare = overtones > total * 1e-6 ? odd / overtones : 0.0;
    return h;
}

// The level holds within a few percent from the end of the attack to the last tenth.
bool steadyLevel(const Envelope& env) noexcept
{
    const std::size_t first = static_cast<std::size_t>(env.peakIndex);
    // Leaves out the last tenth of the hops so that a closing release does not count as
    // unsteadiness: of 100 hops, 0 to 89 are eligible. At least three hops from the peak on are
    // required.
    const std::size_t last = env.rms.size() - env.rms.size() / 10;
    if (last <= first + 2)
        return false;
    double sum = 0.0;
    double squares = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        sum += env.rms[i];
        squares += env.rms[i] * env.rms[i];
    }
    const double n = static_cast<double>(last - first);
    const double mean = sum / n;
    // Rounding can make this difference slightly negative for a constant level, and the square
    // root would then give NaN.
    const double variance = std::max(0.0, squares / n - mean * mean);
    return mean > 0.0 && std::sqrt(variance) / mean < 0.05;
}

// Zero crossings per second over 50 ms from the peak, halved: a tone's frequency, a noise's
// brightness.
double crossingFrequency(const std::vector<float>& x, double rate, const Envelope& env)
{
    const std::size_t start = static_cast<std::size_t>(env.peakIndex) * static_cast<std::size_t>(env.hop);
    const std::size_t end = std::min(x.size(), start + static_cast<std::size_t>(rate * 0.05));
    if (end <= start + 1)
        return 0.0;
    int crossings = 0;
    for (std::size_t i = start + 1; i < end; ++i)
        if ((x[i - 1] < 0.0f) != (x[i] < 0.0f))
            ++crossings;
    // A tone crosses zero twice per cycle, hence the half: 1 kHz at 48 kHz makes about 100
    // crossings in 2400 samples, and 0.5 * 100 * 48000 / 2400 = 1000. White noise changes sign at
    // about every second sample and reads near a quarter of the rate.
    return 0.5 * crossings * rate / static_cast<double>(end - start);
}

// Whether the hit itself is periodic: one frame at its peak (or as far in as fits).
bool periodicHit(const std::vector<float>& x, double rate, const Envelope& env)
{
    const Lags lags = lagsFor(rate, x.size());
    if (lags.tauMax == 0)
        return false;
    const auto span = static_cast<std::size_t>(2 * lags.tauMax + 2);
    // A peak near the end is moved back so the frame still fits. The subtraction cannot wrap,
    // because lagsFor only returns lags whose span fits into x.
    const std::size_t start = std::min(static_cast<std::size_t>(env.peakIndex) * static_cast<std::size_t>(env.hop),
                                       x.size() - span);
    std::vector<double> d;
    std::vector<double> cmnd;
    return analyseFrame(x, start, lags.tauMin, lags.tauMax, d, cmnd).periodic;
}

// One biquad section, direct form I.
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double process(double x) noexcept
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The two stages of the loudness weighting at any rate, from their analogue prototypes: a high
// shelf of +4 dB above about 1.7 kHz (the head's effect) and a high-pass at about 38 Hz.
void weightingFilters(double rate, Biquad& shelf, Biquad& highPass) noexcept
{
    {
        const double f0 = 1681.974450955533;
        const double gain = 3.999843853973347;
        const double q = 0.7071752369554196;
        // The tangent pre-warps the corner frequency for the bilinear transform, so that the
        // corner lands at f0 at any sample rate.
        const double k = std::tan(std::numbers::pi * f0 / rate);
        const double vh = std::pow(10.0, gain / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        // The numerators sum to 4 * k * k, as do the denominators, giving gain 1 at 0 Hz; at half
        // the rate the gain is vh, about 1.585 or +4 dB.
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        const double f0 = 38.13547087602444;
        const double q = 0.5003270373238773;
        const double k = std::tan(std::numbers::pi * f0 / rate);
        const double a0 = 1.0 + k / q + k * k;
        // 1, -2, 1 sum to zero, so a constant offset in the audio adds nothing to the loudness
        // once the filter has settled.
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }
}

// Filters each channel, adds up the squared outputs per frame, averages them over overlapping
// blocks and then takes the mean of the blocks that pass a loudness gate. The sum over channels is
// not divided by their number, so two identical channels read about 3 dB above one.
std::optional<double> weightedLoudness(const AudioBuffer& audio)
{
    // Weighted squares summed over the channels, per frame.
    std::vector<double> power(static_cast<std::size_t>(audio.numFrames), 0.0);
    for (int c = 0; c < audio.numChannels; ++c) {
        const float* channel = audio.channels[c];
        if (channel == nullptr)
            continue;
        Biquad shelf;
        Biquad highPass;
        weightingFilters(audio.sampleRate, shelf, highPass);
        for (int f = 0; f < audio.numFrames; ++f) {
            const double y = highPass.process(shelf.process(clean(channel[f])));
            power[static_cast<std::size_t>(f)] += y * y;
        }
    }
    // Gated blocks of 400 ms every 100 ms; a shorter sample is one block.
    const auto n = power.size();
    const std::size_t block = std::min(n, static_cast<std::size_t>(std::lround(audio.sampleRate * 0.4)));
    const std::size_t step = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(audio.sampleRate * 0.1)));
    // With running totals each block's sum is one subtraction, although neighbouring blocks
    // overlap by three quarters. One second at 48 kHz gives 7 blocks of 19200 frames, starting at
    // 0, 4800 and so on up to 28800.
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        prefix[i + 1] = prefix[i] + power[i];
    std::vector<double> blocks;
    for (std::size_t start = 0; start + block <= n && block > 0; start += step)
        blocks.push_back((prefix[start + block] - prefix[start]) / static_cast<double>(block));
    // The offset cancels the gain the weighting has at 1 kHz, which is how a full-scale sine
    // there, with mean square 0.5, reads -3.01.
    const auto loudness = [](double meanSquare) { return -0.691 + 10.0 * std::log10(meanSquare); };
    const auto gatedMean = [&](double gate) {
        double sum = 0.0;
        std::size_t count = 0;
        for (double z : blocks)
            if (z > 0.0 && loudness(z) > gate) {
                sum += z;
                ++count;
            }
        return count > 0 ? sum / static_cast<double>(count) : 0.0;
    };
    const double absolute = gatedMean(-70.0);
    if (absolute <= 0.0)
        return std::nullopt;
    // The second gate depends on the first mean: if that is -20, blocks at or below -30 are left
    // out, so pauses do not pull the result down.
    const double relative = gatedMean(loudness(absolute) - 10.0);
    return loudness(relative > 0.0 ? relative : absolute);
}

} // namespace

std::optional<double> detectPitch(const AudioBuffer& audio)
{
    if (!usable(audio))
        return std::nullopt;
    const std::vector<float> x = mixToMono(audio);
    const Envelope env = makeEnvelope(x, audio.sampleRate);
    const PitchTrack track = trackPitch(x, audio.sampleRate, env);
    if (!track.valid)
        return std::nullopt;
    return hzToMidi(track.hz);
}

// RMS and peak are gathered in one pass over the separate channels, so channels in opposite phase
// do not cancel as they would in the mono mix. Null channels are left out of the count too.
// Silence is judged by the mean square in both modes.
std::optional<double> detectLoudness(const AudioBuffer& audio, int mode)
{
    if (!usable(audio) || mode < kLoudnessRMS || mode > kLoudnessWeighted)
        return std::nullopt;
    if (mode == kLoudnessWeighted)
        return weightedLoudness(audio);
    double peak = 0.0;
    double squares = 0.0;
    std::size_t count = 0;
    for (int c = 0; c < audio.numChannels; ++c) {
        const float* channel = audio.channels[c];
        if (channel == nullptr)
            continue;
        for (int f = 0; f < audio.numFrames; ++f) {
            const double v = clean(channel[f]);
            peak = std::max(peak, std::abs(v));
            squares += v * v;
        }
        count += static_cast<std::size_t>(audio.numFrames);
    }
    const double meanSquare = count > 0 ? squares / static_cast<double>(count) : 0.0;
    if (meanSquare < kSilentMeanSquare)
        return std::nullopt;
    return toDecibels(mode == kLoudnessPeak ? peak : std::sqrt(meanSquare));
}

std::optional<int> detectInstrumentType(const AudioBuffer& audio)
{
    if (!usable(audio))
        return std::nullopt;
    const std::vector<float> x = mixToMono(audio);
    const Envelope env = makeEnvelope(x, audio.sampleRate);
    const PitchTrack track = trackPitch(x, audio.sampleRate, env);
    if (!track.valid)
        return std::nullopt;
    // Comes before the envelope and harmonic tests, so a low tone is a bass even if it is pure or
    // decays.
    if (track.hz < 110.0)
        return kInstrumentBass;
    const Harmonics h = harmonicBalance(x, audio.sampleRate, env, track.hz);
    const bool pure = h.fundamentalShare > 0.9;
    if (env.decays)
        return pure ? kInstrumentMallet : kInstrumentPluckedString;
    if (pure)
        return kInstrumentFlute;
    if (h.oddShare > 0.75)
        return kInstrumentReed;
    // Reached only by sustained tones that are neither nearly pure nor mostly odd in their
    // overtones.
    return steadyLevel(env) ? kInstrumentOrgan : kInstrumentBrass;
}

std::optional<int> detectDrumType(const AudioBuffer& audio)
{
    if (!usable(audio))
        return std::nullopt;
    const std::vector<float> x = mixToMono(audio);
    const Envelope env = makeEnvelope(x, audio.sampleRate);
    if (silent(env))
        return std::nullopt;
    // The brightness limits below are tested in ascending order, each relying on the earlier
    // returns; decay matters only from 3000 Hz up, periodicity only between 600 and 3000 Hz.
    const double brightness = crossingFrequency(x, audio.sampleRate, env);
    if (brightness < 150.0)
        return kDrumKick;
    if (brightness < 600.0)
        return kDrumTom;
    if (brightness < 3000.0)
        return periodicHit(x, audio.sampleRate, env) ? kDrumPercDrum : kDrumSnare;
    // Without the decays check, a bright sound cut off soon after its peak would pass the time
    // limit and be taken for a closed hi-hat; as written it ends up as a cymbal.
    if (env.decays && env.decaySeconds <= 0.1)
        return kDrumClosedHiHat;
    if (env.decays && env.decaySeconds <= 0.6)
        return kDrumOpenHiHat;
    return kDrumCymbal;
}

std::optional<int> detectSampleType(const AudioBuffer& audio)
{
    if (!usable(audio))
        return std::nullopt;
    const std::vector<float> x = mixToMono(audio);
    const Envelope env = makeEnvelope(x, audio.sampleRate);
    if (silent(env))
        return std::nullopt;
    return percussive(env) ? kSampleDrum : kSampleInstrument;
}

} // namespace ov::moldari::mir
