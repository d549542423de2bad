/*
 * Prepares an impulse response in steps: it is resampled, split at a cross point into an early and
 * a late part, each stretched and filtered on its own, and then, if asked, reversed, shaped by an
 * envelope and matched in energy. Initialize comes first, then SetImpulseResponse, Process and
 * GetProcessImpulseResponse. Parameters, stretch and envelope wait as pending settings until
 * ApplyParameterChanges, while filter changes count from the next Process on. Process starts from
 * the stored input or its resampled copy and not from its last result, so it can be repeated.
 */
#include "platform/ImpulseResponse.h"

#include <rubberband/RubberBandStretcher.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::ir {

namespace {

// libsamplerate takes ratios up to 256 either way; larger ones run in several passes.
constexpr double kMaxPassRatio = 256.0;
// Parts shorter than this are too short for the stretcher's analysis windows: they are scaled
// in time by interpolation (which moves their pitch, inaudibly for a few milliseconds of onset).
constexpr int kMinStretchFrames = 2048;
// Hand-over of the early to the late filters around the joint.
constexpr double kHandOverMs = 2.5;
constexpr int kMaxEnvelopePoints = 16;

using Channels = std::vector<std::vector<float>>;

// One pass of at most kMaxPassRatio; the output is `frames` long (cut or padded with zeros).
std::vector<float> resamplePass(const std::vector<float>& in, double ratio, long frames)
{
    std::vector<float> out(static_cast<std::size_t>(frames), 0.0f);
    if (in.empty() || frames <= 0)
        return out;
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = static_cast<long>(in.size());
    data.data_out = out.data();
    data.output_frames = frames;
    data.src_ratio = ratio;
    data.end_of_input = 1;
    // The converter may give fewer frames than asked for; the zeros put there at the start then
    // fill the end. After an error the whole pass is silence.
    if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0)
        std::fill(out.begin(), out.end(), 0.0f);
    return out;
}

std::vector<float> resample(std::vector<float> x, double from, double to)
{
    double remaining = to / from;
    // A ratio of 1/1000 runs as 1/256 and then as 0.256. Dividing each pass out leaves about 1,
    // and the tolerance keeps rounding errors from starting another pass.
    while (std::abs(remaining - 1.0) > 1e-9) {
        const double ratio = std::clamp(remaining, 1.0 / kMaxPassRatio, kMaxPassRatio);
        // At least one frame is kept, so a very short response does not vanish when the rate goes
        // down.
        const long frames = std::max(1L, std::lround(static_cast<double>(x.size()) * ratio));
        x = resamplePass(x, ratio, frames);
        remaining /= ratio;
    }
    return x;
}

// Linear interpolation to `frames` frames.
std::vector<float> scaleByInterpolation(const std::vector<float>& in, std::size_t frames)
{
    std::vector<float> out(frames, 0.0f);
    if (in.empty() || frames == 0)
        return out;
    if (in.size() == 1 || frames == 1) {
        out[0] = in[0];
        return out;
    }
    // The first and last frames of both lengths fall on each other: 5 frames scaled to 9 give a
    // step of 4/8 = 0.5.
    const double step = static_cast<double>(in.size() - 1) / static_cast<double>(frames - 1);
    for (std::size_t i = 0; i < frames; ++i) {
        const double pos = static_cast<double>(i) * step;
        // k stops one short of the last frame so that in[k + 1] exists. The end is then reached
        // with f = 1.
        const std::size_t k = std::min(static_cast<std::size_t>(pos), in.size() - 2);
        const double f = pos - static_cast<double>(k);
        out[i] = static_cast<float>(in[k] * (1.0 - f) + in[k + 1] * f);
    }
    return out;
}

// Frames [from, to) of every channel stretched by `ratio`, at pitch 1.
Channels stretchPart(const Channels& x, std::size_t from, std::size_t to, double ratio, int rate)
{
    Channels part(x.size());
    for (std::size_t c = 0; c < x.size(); ++c)
        part[c].assign(x[c].begin() + static_cast<long>(from), x[c].begin() + static_cast<long>(to));
    const std::size_t frames = to - from;
    // An unstretched part goes back as an exact copy, untouched by the stretcher.
    if (frames == 0 || std::abs(ratio - 1.0) < 1e-6)
        return part;
    const std::size_t wanted = static_cast<std::size_t>(std::lround(static_cast<double>(frames) * ratio));
    if (frames < static_cast<std::size_t>(kMinStretchFrames)) {
        for (auto& channel : part)
            channel = scaleByInterpolation(channel, wanted);
        return part;
    }

    using RB = RubberBand::RubberBandStretcher;
    RB stretcher(static_cast<std::size_t>(rate), part.size(),
                 RB::OptionProcessOffline | RB::OptionEngineFaster | RB::OptionThreadingNever |
                     RB::OptionTransientsCrisp | RB::OptionStretchPrecise,
                 ratio, 1.0);
    // Length and largest block are told before the first study call, so the stretcher can plan its
    // ratio and its buffers.
    stretcher.setExpectedInputDuration(frames);
    constexpr std::size_t kChunk = 4096;
    stretcher.setMaxProcessSize(kChunk);
    std::vector<const float*> in(part.size());
    // The offline mode must study the whole part before it processes any of it, so the same blocks
    // run through twice. The last block of each run is marked as final.
    for (std::size_t pos = 0; pos < frames; pos += kChunk) {
        const std::size_t n = std::min(kChunk, frames - pos);
        for (std::size_t c = 0; c < part.size(); ++c)
            in[c] = part[c].data() + pos;
        stretcher.study(in.data(), n, pos + n >= frames);
    }

    Channels out(part.size());
    for (auto& channel : out)
        channel.reserve(wanted + kChunk);
    std::vector<std::vector<float>> chunk(part.size(), std::vector<float>(kChunk));
    std::vector<float*> chunkPtr(part.size());
    for (std::size_t c = 0; c < part.size(); ++c)
        chunkPtr[c] = chunk[c].data();
    auto drain = [&] {
        // Output comes in uneven amounts, so it is fetched until none is ready. The count turns
        // negative once the stretcher has given out everything, which ends the loop too.
        for (int available = stretcher.available(); available > 0; available = stretcher.available()) {
            const std::size_t got = stretcher.retrieve(chunkPtr.data(), std::min<std::size_t>(kChunk, available));
            for (std::size_t c = 0; c < part.size(); ++c)
                out[c].insert(out[c].end(), chunk[c].begin(), chunk[c].begin() + static_cast<long>(got));
            // A positive count without any frames would otherwise keep the loop running for ever.
            if (got == 0)
                break;
        }
    };
    for (std::size_t pos = 0; pos < frames; pos += kChunk) {
        const std::size_t n = std::min(kChunk, frames - pos);
        for (std::size_t c = 0; c < part.size(); ++c)
            in[c] = part[c].data() + pos;
        stretcher.process(in.data(), n, pos + n >= frames);
        drain();
    }
    drain();
    // The stretcher may miss the length by some frames. Cutting or padding to the rounded length
    // gives each channel the same size, so that the joint lies at one place in all of them.
    for (auto& channel : out)
        channel.resize(wanted, 0.0f);
    return out;
}

// A second-order Butterworth section (direct form I, double state).
struct Biquad {
    // The default coefficients pass the signal through unchanged.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // The last two inputs and outputs. They belong to one signal, so each channel needs sections
    // of its own.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    static Biquad make(int type, double frequency, double rate)
    {
        Biquad q;
        const double w = 2.0 * std::numbers::pi * frequency / rate;
        const double cw = std::cos(w);
        const double alpha = std::sin(w) / std::numbers::sqrt2; // Q = 1/sqrt(2)
        // The coefficients are divided by a0 here, which saves run a division per frame.
        const double a0 = 1.0 + alpha;
        if (type == kLowPass) {
            // At a quarter of the rate cw is 0 and a0 about 1.707, so b0 = b2 = 0.293, b1 = 0.586,
            // a1 = 0 and a2 = 0.172. The b values and 1 + a1 + a2 both sum to 1.172: a constant
            // signal passes with gain 1.
            q.b0 = (1.0 - cw) / 2.0 / a0;
            q.b1 = (1.0 - cw) / a0;
            q.b2 = q.b0;
        } else {
            q.b0 = (1.0 + cw) / 2.0 / a0;
            q.b1 = -(1.0 + cw) / a0;
            q.b2 = q.b0;
        }
        q.a1 = -2.0 * cw / a0;
        q.a2 = (1.0 - alpha) / a0;
        return q;
    }
    double run(double x) noexcept
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value is moved before the newer one overwrites it; the same goes for the
        // outputs.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

} // namespace

std::unique_ptr<espaceIf> espaceIf::CreateInstance()
{
    return std::unique_ptr<espaceIf>(new espaceIf());
}

int espaceIf::Initialize(int sampleRate, int channels, int maxBlockFrames)
{
    if (sampleRate <= 0 || channels < 1 || channels > kMaxChannels || maxBlockFrames <= 0)
        return kErrInvalidArgument;
    m_rate = sampleRate;
    m_channels = channels;
    // Starting again drops settings, filters and response alike, so filter numbers given out
    // earlier no longer count.
    m_pending = Settings{};
    m_applied = Settings{};
    m_filters.clear();
    m_input.clear();
    m_resampled.clear();
    m_prepared.clear();
    m_resampledRate = 0.0f;
    m_effectiveCrossPointMs = -1.0f;
    return kOk;
}

int espaceIf::SetImpulseResponse(const float* const* in, int frames, int channels, float fileRate)
{
    if (m_rate <= 0)
        return kErrNotInitialized;
    // The negated comparison also catches a NaN rate; infinity needs the test of its own.
    if (in == nullptr || frames <= 0 || channels < 1 || channels > m_channels || !(fileRate > 0.0f) ||
        !std::isfinite(fileRate))
        return kErrInvalidArgument;
    // All pointers are checked before anything is replaced, so a refused call leaves the former
    // response in place.
    for (int c = 0; c < channels; ++c)
        if (in[c] == nullptr)
            return kErrInvalidArgument;
    m_input.assign(static_cast<std::size_t>(channels), {});
    for (int c = 0; c < channels; ++c) {
        m_input[c].assign(in[c], in[c] + frames);
        // One NaN or infinity would spread through the filters' feedback and the energy sums to
        // the whole result.
        for (float& v : m_input[c])
            if (!std::isfinite(v))
                v = 0.0f;
    }
    m_fileRate = fileRate;
    // Everything derived from the former response goes, and the next Process builds it anew.
    m_resampled.clear();
    m_resampledRate = 0.0f;
    m_prepared.clear();
    return kOk;
}

int espaceIf::SetParameter(int param, float value)
{
    if (std::isnan(value))
        return kErrInvalidArgument;
    switch (param) {
    case kParamCrossPoint:
        // Negative and infinite values are accepted: Process takes them as a request for the
        // automatic cross point.
        m_pending.crossPointMs = value;
        return kOk;
    case kParamAutoGain:
        m_pending.autoGain = value >= 0.5f;
        return kOk;
    case kParamReverse:
        m_pending.reverse = value >= 0.5f;
        return kOk;
    case kParamTargetRate:
        m_pending.targetRate = std::isfinite(value) ? value : 0.0f;
        return kOk;
    default:
        return kErrInvalidArgument;
    }
}

float espaceIf::GetParameter(int param) const
{
    switch (param) {
    case kParamCrossPoint:
        // This is the cross point the last Process used, limited to the response's length, and not
        // the value that was set. It is -1 after Initialize until a Process has worked one out.
        return m_effectiveCrossPointMs;
    case kParamAutoGain:
        return m_applied.autoGain ? 1.0f : 0.0f;
    case kParamReverse:
        return m_applied.reverse ? 1.0f : 0.0f;
    case kParamTargetRate:
        return targetRate(m_applied);
    default:
        return 0.0f;
    }
}

int espaceIf::ApplyParameterChanges()
{
    if (m_rate <= 0)
        return kErrNotInitialized;
    // All pending settings take effect together, so Process does not see a half-changed set.
    m_applied = m_pending;
    return kOk;
}

int espaceIf::CreateFilter(int type, int part)
{
    if (m_rate <= 0)
        return kErrNotInitialized;
    if ((type != kLowPass && type != kHighPass) || (part != kEarly && part != kLate))
        return kErrInvalidArgument;
    Filter f;
    f.used = true;
    f.type = type;
    f.part = part;
    // A filter's number is its index. Freed slots are used again before the list grows, and
    // filters in use do not move.
    for (std::size_t i = 0; i < m_filters.size(); ++i)
        if (!m_filters[i].used) {
            m_filters[i] = f;
            return static_cast<int>(i);
        }
    m_filters.push_back(f);
    return static_cast<int>(m_filters.size() - 1);
}

int espaceIf::SetFilterParameter(int filter, float frequency, float gainDb, float order)
{
    (void)gainDb;
    if (filter < 0 || filter >= static_cast<int>(m_filters.size()) || !m_filters[filter].used)
        return kErrInvalidArgument;
    if (std::isnan(frequency))
        return kErrInvalidArgument;
    m_filters[filter].frequency = frequency;
    // Fractions are cut, so 2.7 gives 2. Anything outside 1 to 4, NaN included, gives 1.
    m_filters[filter].order = order >= 1.0f && order <= 4.0f ? static_cast<int>(order) : 1;
    return kOk;
}

int espaceIf::DestroyFilter(int filter)
{
    if (filter < 0 || filter >= static_cast<int>(m_filters.size()) || !m_filters[filter].used)
        return kErrInvalidArgument;
    // The slot is only marked as free, because erasing it would shift the numbers of the filters
    // behind it.
    m_filters[filter].used = false;
    return kOk;
}

int espaceIf::SetStretchnPitch(float stretch, float pitch, int part)
{
    (void)pitch;
    if ((part != kEarly && part != kLate) || std::isnan(stretch))
        return kErrInvalidArgument;
    // resampleInput counts on the upper limit of 4 in its length check; the two must change
    // together.
    m_pending.stretch[part] = std::clamp(stretch, 0.25f, 4.0f);
    return kOk;
}

int espaceIf::SetEnvelope(const EnvelopePoint* points, int count)
{
    if (count < 0 || count > kMaxEnvelopePoints || (count > 0 && points == nullptr))
        return kErrInvalidArgument;
    // A count of 0 clears the envelope, and Process then leaves that step out.
    m_pending.envelope.assign(points, points + count);
    return kOk;
}

int espaceIf::resampleInput(float rate)
{
    // The rate alone tells whether the copy still fits, because SetImpulseResponse clears it
    // whenever the input changes.
    if (!m_resampled.empty() && m_resampledRate == rate)
        return kOk;
    // 96000 frames at 48000 Hz become 88200 at 44100 Hz, which the check counts as 352800. It runs
    // before the resampling, so a response that is too long costs no work and leaves the former
    // copy as it was.
    const double frames = static_cast<double>(m_input[0].size()) * rate / m_fileRate;
    // Stretching lengthens the response by up to 4 on top of the rate change.
    if (frames * 4.0 > static_cast<double>(kMaxFrames))
        return kErrTooLong;
    m_resampled.clear();
    for (const auto& channel : m_input)
        m_resampled.push_back(resample(channel, m_fileRate, rate));
    m_resampledRate = rate;
    return kOk;
}

int espaceIf::Process(float* const*, float* const*, int)
{
    if (m_rate <= 0)
        return kErrNotInitialized;
    if (m_input.empty())
        return kErrNoImpulseResponse;
    const Settings& s = m_applied;
    const float rate = targetRate(s);
    if (const int r = resampleInput(rate); r != kOk)
        return r;

    const std::size_t length = m_resampled[0].size();
    double crossMs = s.crossPointMs >= 0.0f && std::isfinite(s.crossPointMs) ? s.crossPointMs : kAutoCrossPointMs;
    // 100 ms at 48000 Hz gives frame 4800. The product is limited while still a double, since a
    // huge cross point would not fit the integer type. One beyond the end makes the whole response
    // early.
    const std::size_t cross =
        std::min(length, static_cast<std::size_t>(std::min(crossMs * 0.001 * rate, static_cast<double>(length))));
    m_effectiveCrossPointMs = static_cast<float>(static_cast<double>(cross) * 1000.0 / rate);

    Channels early = stretchPart(m_resampled, 0, cross, s.stretch[kEarly], static_cast<int>(rate));
    Channels late = stretchPart(m_resampled, cross, length, s.stretch[kLate], static_cast<int>(rate));
    // The late part begins where the stretched early part ends, not at the unstretched cross
    // point. The size must be read before the loop below moves the early channels away.
    const std::size_t joint = early[0].size();
    m_prepared.assign(m_resampled.size(), {});
    for (std::size_t c = 0; c < m_prepared.size(); ++c) {
        m_prepared[c] = std::move(early[c]);
        m_prepared[c].insert(m_prepared[c].end(), late[c].begin(), late[c].end());
    }
    const std::size_t total = m_prepared[0].size();

    // Filters: the sections of each part that are not open.
    std::vector<Biquad> sections[2];
    for (const Filter& f : m_filters) {
        // A negative frequency switches a filter off while it keeps its number.
        if (!f.used || f.frequency < 0.0f)
            continue;
        // An open filter would change next to nothing and is left out. At 48000 Hz a low-pass
        // counts as open from 23520 Hz at the latest, just below half the rate.
        const bool open = f.type == kLowPass ? (f.frequency >= kOpenLowPassHz || f.frequency >= 0.49f * rate)
                                             : f.frequency <= kOpenHighPassHz;
        if (open)
            continue;
        // The order counts second-order sections: 3 runs the same section three times in a row.
        for (int k = 0; k < f.order; ++k)
            sections[f.part].push_back(Biquad::make(f.type, f.frequency, rate));
    }
    if (!sections[kEarly].empty() || !sections[kLate].empty()) {
        // Half the hand-over in frames: 2.5 ms at 48000 Hz are 120 frames, 60 on either side of
        // the joint.
        const double half = kHandOverMs * 0.0005 * rate;
        for (auto& channel : m_prepared) {
            // Fresh copies for each channel, so that no filter state leaks from one channel into
            // the next.
            std::vector<Biquad> e = sections[kEarly];
            std::vector<Biquad> l = sections[kLate];
            for (std::size_t i = 0; i < total; ++i) {
                double ye = channel[i];
                double yl = channel[i];
                // Both chains run over every frame, even where their weight is 0, so the late
                // filters have settled by the time they are faded in.
                for (Biquad& q : e)
                    ye = q.run(ye);
                for (Biquad& q : l)
                    yl = q.run(yl);
                // Raised-cosine hand-over centred on the joint.
                const double d = static_cast<double>(i) - static_cast<double>(joint);
                // With half = 60, d = -60 gives 0, d = 0 gives 0.5 and d = 60 gives 1. The two
                // weights add up to 1 throughout.
                double w = d <= -half ? 0.0 : (d >= half ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * (d + half) / (2.0 * half)));
                // Without an early part there is nothing to fade from, so the late filters count
                // in full from the first frame.
                if (joint == 0)
                    w = 1.0;
                channel[i] = static_cast<float>(ye * (1.0 - w) + yl * w);
            }
        }
    }

    // Comes after the filters, whose joint is counted from the unreversed start, and before the
    // envelope, whose times thus run along the reversed response.
    if (s.reverse)
        for (auto& channel : m_prepared)
            std::reverse(channel.begin(), channel.end());

    if (!s.envelope.empty() && total > 0) {
        // Worked on as a copy, so the applied settings stay as they were given.
        std::vector<EnvelopePoint> pts = s.envelope;
        float last = 0.0f;
        for (EnvelopePoint& p : pts) {
            p.time = std::isfinite(p.time) ? std::clamp(p.time, 0.0f, 1.0f) : 0.0f;
            p.time = std::max(p.time, last); // times never step back
            last = p.time;
            // Plus infinity becomes the upper limit; minus infinity and NaN become -200 dB, which
            // is as good as silence.
            if (!std::isfinite(p.level))
                p.level = p.level > 0.0f ? 24.0f : -200.0f;
            p.level = std::clamp(p.level, -200.0f, 24.0f);
        }
        std::size_t k = 0;
        for (std::size_t i = 0; i < total; ++i) {
            // Time runs from 0 at the first frame to 1 at the last. A single frame counts as time
            // 0, which avoids a division by zero.
            const double t = total > 1 ? static_cast<double>(i) / static_cast<double>(total - 1) : 0.0;
            // k only moves forward, since t grows with i. It skips to the last of several points
            // with the same time, which makes the level jump there.
            while (k + 1 < pts.size() && pts[k + 1].time <= t)
                ++k;
            double db;
            if (t <= pts.front().time)
                db = pts.front().level;
            else if (k + 1 >= pts.size())
                db = pts.back().level;
            else {
                const double span = pts[k + 1].time - pts[k].time;
                const double f = span > 0.0 ? (t - pts[k].time) / span : 1.0;
                // The level is interpolated in decibels: halfway between 0 and -20 dB lies -10 dB,
                // a factor of about 0.316.
                db = pts[k].level + (pts[k + 1].level - pts[k].level) * f;
            }
            const float g = static_cast<float>(std::pow(10.0, db / 20.0));
            for (auto& channel : m_prepared)
                channel[i] *= g;
        }
    }

    if (s.autoGain) {
        auto maxEnergy = [](const Channels& x) {
            double most = 0.0;
            for (const auto& channel : x) {
                double e = 0.0;
                for (float v : channel)
                    e += static_cast<double>(v) * v;
                most = std::max(most, e);
            }
            return most;
        };
        // The channel with the most energy is the measure on both sides, and one factor for all
        // channels keeps the balance between them.
        const double before = maxEnergy(m_resampled);
        const double after = maxEnergy(m_prepared);
        // A silent or nearly silent result is left alone, as the division would give an enormous
        // factor.
        if (after > 1e-20 && before > 0.0) {
            // Energy grows with the square of the amplitude, hence the root: going back from
            // energy 1 to 4 takes a factor of 2.
            const float g = static_cast<float>(std::sqrt(before / after));
            for (auto& channel : m_prepared)
                for (float& v : channel)
                    v *= g;
        }
    }
    return kOk;
}

int espaceIf::GetProcessImpulseResponse(float* const* out, int* length, int* channels) const
{
    if (length == nullptr || channels == nullptr)
        return kErrInvalidArgument;
    if (m_prepared.empty()) {
        *length = 0;
        *channels = 0;
        return kErrNoImpulseResponse;
    }
    if (out == nullptr || *length < 0)
        return kErrInvalidArgument;
    // On entry length is the room in each output channel, on return the frames written. A longer
    // response is cut.
    const int n = std::min(*length, GetPreparedLength());
    // out must hold a pointer for each prepared channel, and that is the channel count of the
    // response, which may be lower than the one given to Initialize.
    for (std::size_t c = 0; c < m_prepared.size(); ++c) {
        if (out[c] == nullptr)
            return kErrInvalidArgument;
        std::copy(m_prepared[c].begin(), m_prepared[c].begin() + n, out[c]);
    }
    *length = n;
    *channels = GetPreparedChannels();
    return kOk;
}

} // namespace platform::ir
