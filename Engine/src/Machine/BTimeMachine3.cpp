/*
 * Plays a sample through a time-stretching kit, so that speed and pitch can be set apart, using an
 * instance and output buffers borrowed as a slot from a TM3ResourceManager. A slot and the
 * thread's input buffers have to be in place before FillBufferTimeStretched is called; without a
 * usable slot it writes silence and marks the voice finished. The first block goes through start,
 * later ones through steady. Both fetch source frames at the API's sample rate with
 * GetSourceBlock, hand them to the kit in process, and copy out what the kit has produced, tracked
 * by outWrite and outRead.
 */
#include "Engine/Machine/BTimeMachine3.h"

#include "Engine/Machine/BTM3ElastiqueWrapper.h"
#include "Engine/Machine/TM3ResourceManager.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"
#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ParConv;

namespace {

// Source pieces are read at most this long, so that a loop end is never passed by much.
constexpr int kPieceFrames = 32;
// Processing steps one render call may run before it gives the block up: a kit that stops
// producing output must not hold the render thread.
constexpr int kMaxStepsPerCall = 64;
// Pending calls the start runs at once in pro mode (none in efficient mode).
constexpr int kStartCallsPro = 5;

} // namespace

// Settings are listed one by one, so a new setting has to be added here or copies lose it. The
// cached exponent and power go together, as GetSpeedFactor trusts the power whenever the exponent
// matches.
BTimeMachine3::BTimeMachine3(const BTimeMachine3& other) noexcept
    : BMachineBase(other),
      timePriority(other.timePriority),
      speedExponent(other.speedExponent),
      speedValue(other.speedValue),
      m_stretch(other.m_stretch),
      m_pitch(other.m_pitch),
      m_mode(other.m_mode),
      m_keepFormants(other.m_keepFormants),
      m_envOrder(other.m_envOrder),
      m_envOrderUnity(other.m_envOrderUnity),
      m_envFactor(other.m_envFactor),
      m_cachedExponent(other.m_cachedExponent),
      m_cachedPower(other.m_cachedPower)
{
    // m_v (slot, instance, buffers, progress) starts fresh: slots are never shared.
}

// Gives the slot back; otherwise it would stay claimed by a machine that no longer exists.
BTimeMachine3::~BTimeMachine3() { ReleaseResources(); }

void BTimeMachine3::setEnvOrder(float order) noexcept
{
    m_envOrderUnity = order;
    // Maps 0..1 onto 8..512 and drops the fraction: 0 gives 8, 0.5 gives 260, 1 gives 512.
    m_envOrder = static_cast<std::int32_t>(order * 504.0f) + 8;
}

float BTimeMachine3::EnvelopeFactorFor(float pitch) const noexcept
{
    // Both halves meet at 1 for a setting of 0; +1 gives 0.25 and -1 gives 4. With formants kept,
    // the result also scales with the pitch, so 0 at pitch 2 gives 2.
    float f = m_envFactor > 0.0f ? 1.0f - m_envFactor * 0.75f : 1.0f - m_envFactor * 3.0f;
    if (m_keepFormants)
        f *= pitch;
    return f;
}

void BTimeMachine3::Initialize(float rate)
{
    BMachineBase::Initialize(rate);
    // The rate conversion happens in GetSourceBlock, so no extra ratio belongs in the speed;
    // parameters divides by this value.
    addSpeedRatio = 1.0;
}

void BTimeMachine3::CopyCoefficients(BSoundObj* from)
{
    const BMachineBase* base = from != nullptr ? from->AsMachine() : nullptr;
    const auto* pro = dynamic_cast<const BTimeMachine3*>(base);
    if (pro == nullptr)
        return;
    SetSpeed(pro->speed);
    // A slot already held is not exchanged: the new mode reaches claimSlot at the next acquire,
    // though the stretch limit in parameters follows it at once.
    m_mode = pro->m_mode;
    m_envFactor = pro->m_envFactor;
    m_envOrder = pro->m_envOrder;
    m_envOrderUnity = pro->m_envOrderUnity;
    m_keepFormants = pro->m_keepFormants;
}

void BTimeMachine3::SetSpeed(double value) noexcept { speed = static_cast<float>(std::max(0.01, value)); }

// ---- slots ----

bool BTimeMachine3::AcquireTM3VoiceResources(BVoice& voice)
{
    TM3ResourceManager* manager = voice.program != nullptr ? voice.program->tm3ResourceManager : nullptr;
    if (manager == nullptr) {
        // With usable false, the next fill ends in failBlock instead of touching an instance.
        m_v.usable = false;
        return false;
    }
    return AcquireTM3VoiceResources(voice, *manager);
}

bool BTimeMachine3::AcquireTM3VoiceResources(BVoice& voice, TM3ResourceManager& manager)
{
    // Any slot still held goes back first, because m_v.slot is overwritten below and the old one
    // could then no longer be released.
    ReleaseResources();
    m_v.manager = &manager;
    TM3VoiceData* slot = manager.claimSlot(m_mode, &voice);
    if (slot == nullptr) {
        m_v.usable = false;
        return false;
    }
    m_v.slot = slot;
    m_v.usable = true;
    m_v.instance = slot->wrapper();
    // The buffers belong to the slot; these are borrowed pointers. Channels beyond the sample's or
    // the slot's count stay null, which copyOut turns into silence.
    for (int c = 0; c < kMaxChannels; ++c)
        m_v.out[c] = c < m_v.channels && c < slot->channels ? slot->outputs[c] : nullptr;
    m_v.outCapacity = static_cast<std::uint32_t>(std::max(slot->capacity, 0));
    return true;
}

void BTimeMachine3::ReleaseResources() noexcept
{
    // Makes repeated calls harmless, such as an acquire or the destructor after an explicit
    // release.
    if (m_v.slot == nullptr)
        return;
    for (int c = 0; c < kMaxChannels; ++c)
        m_v.in[c] = m_v.out[c] = nullptr;
    m_v.outCapacity = 0;
    m_v.usable = false;
    TM3ResourceManager::releaseSlot(m_v.slot);
    m_v.slot = nullptr;
    m_v.instance = nullptr;
    m_v.inputExhausted = false;
    m_v.ended = false;
    // Together with the two flags above, this readies the end-of-sample handling for the next
    // slot; Reset does not touch these three.
    m_v.tailCountdown = kTailFrames;
}

int BTimeMachine3::inputChannels() const noexcept
{
    // The instance takes every channel it was made for; a mono sample feeds both of a stereo one.
    return std::min(m_v.slot != nullptr ? std::max(m_v.channels, m_v.slot->channels) : m_v.channels, kMaxChannels);
}

void BTimeMachine3::setInputBuffer(int thread) noexcept
{
    const int channels = inputChannels();
    // The input buffers are shared by the voices of one thread, so nothing may be kept in them
    // between calls: fetchInput fills them right before the kit reads them.
    for (int c = 0; c < kMaxChannels; ++c)
        m_v.in[c] = c < channels && m_v.manager != nullptr ? m_v.manager->sharedInput(thread, c) : nullptr;
}

std::int32_t BTimeMachine3::inputCapacity() const noexcept
{
    return m_v.manager != nullptr ? m_v.manager->getMaxFrames() : 0;
}

// ---- positions ----

void BTimeMachine3::Reset(double position) noexcept
{
    BMachineBase::Reset(position); // the fallback playback's position
    m_v.finished = false;
    m_v.started = 0;
    SetTargetPos(position);
    m_v.startPos = position;
    m_v.outWrite = m_v.outRead = 0;
    // Calls still owed belong to the old stream and must not run on the instance reset below.
    m_v.pending = 0;
    m_drift = 0.0f;
    m_lastNeeded = 0;
    if (m_v.instance != nullptr)
        m_v.instance->Reset();
}

void BTimeMachine3::SetTargetPos(double position) noexcept
{
    m_v.finished = false;
    // Splitting the position into a whole frame and a float fraction keeps precision far into a
    // long sample, where a single float could no longer hold both.
    const double whole = std::trunc(position);
    m_v.source.Store(static_cast<std::int32_t>(whole), static_cast<float>(position - whole));
}

double BTimeMachine3::GetCurTargetPos() const noexcept
{
    const double time = m_v.instance != nullptr ? m_v.instance->GetCurrentTimePos() : 0.0;
    // The kit counts its time from its own reset, so the position playback started from is added.
    return std::max(0.0, time + m_v.startPos);
}

float BTimeMachine3::GetApiSampleRate() const noexcept
{
    return m_v.manager != nullptr ? m_v.manager->getSampleRate() : 44100.0f;
}

// ---- render ----

int BTimeMachine3::available() const noexcept
{
    return m_v.outWrite > m_v.outRead ? static_cast<int>(m_v.outWrite - m_v.outRead) : 0;
}

void BTimeMachine3::addOutput(int frames) noexcept
{
    // Negative counts from the kit are ignored, and a count that would pass the capacity is
    // dropped whole: at outWrite 1000 of 1024, adding 100 leaves 1000.
    if (frames >= 0 && m_v.outWrite + static_cast<std::uint32_t>(frames) <= m_v.outCapacity)
        m_v.outWrite += static_cast<std::uint32_t>(frames);
}

void BTimeMachine3::copyOut(float** out, int offset, int frames) noexcept
{
    if (frames <= 0)
        return;
    for (std::uint32_t c = 0; c < m_v.outChannels && c < kMaxChannels; ++c) {
        float* dst = out[c];
        if (dst == nullptr)
            continue;
        const float* src = m_v.out[c];
        // A slot made for one channel has no second output: that channel is silent.
        if (src != nullptr)
            std::memcpy(dst + offset, src + m_v.outRead, sizeof(float) * static_cast<std::size_t>(frames));
        else
            std::memset(dst + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    // Moves once, after all channels are copied, so that they stay aligned. Callers pass no more
    // than available() frames.
    m_v.outRead += static_cast<std::uint32_t>(frames);
}

void BTimeMachine3::runPending(int calls) noexcept
{
    for (; calls > 0 && m_v.pending > 0; --calls, --m_v.pending)
        m_v.instance->ProcessData();
}

void BTimeMachine3::failBlock(BVoice& voice, float** out, int& count, int offset) noexcept
{
    m_v.finished = true;
    const int sampleChannels = voice.sample != nullptr ? voice.sample->numChannels : 0;
    const int channels = std::min(std::max(sampleChannels, m_v.channels), kMaxChannels);
    for (int c = 0; c < channels; ++c)
        if (out[c] != nullptr && count > 0)
            std::memset(out[c] + offset, 0, sizeof(float) * static_cast<std::size_t>(count));
    // Zero tells the caller that the block is complete, here with silence.
    count = 0;
}

bool BTimeMachine3::parameters(BVoice& voice, const float* pitchMod, float ratio) noexcept
{
    const int sampleChannels = voice.sample != nullptr ? voice.sample->numChannels : 0;
    // The kit instance was made for a fixed number of channels: a mono sample fits a stereo slot,
    // but not the other way round.
    if (m_v.slot == nullptr || sampleChannels > m_v.slot->channels || sampleChannels <= 0)
        return false;
    m_v.channels = sampleChannels;

    if (speedModulationData != nullptr)
        speedModulation = std::clamp(speedModulationData[0], -kSpeedModulationLimit, kSpeedModulationLimit);
    // The effective speed over the extra ratio: 4^modulation x speed (the ratio is the rate
    // conversion, which the source fetch does itself).
    const double m = addSpeedRatio > 0.0 ? EffectiveSpeed() / addSpeedRatio : 1.0;
    // Stretch is the inverse of speed: half speed gives 2, double speed 0.5.
    float s = static_cast<float>(1.0 / std::clamp(m, 0.01, 100.0));
    float p = std::clamp(ratio * (pitchMod != nullptr ? pitchMod[0] : 1.0f), 0.01f, 50.0f);
    s = std::clamp(s, 0.1f, m_mode == kEfficient ? 50.0f : 25.0f);
    // The product of stretch and pitch has to stay within 0.1 to 10, and timePriority decides
    // which of them gives way. Stretch 8 with pitch 2 makes 16: without it the pitch drops to
    // 1.25, with it the stretch drops to 5.
    const float w = s * p;
    if (!timePriority) {
        if (w > 10.0f)
            p = 10.0f / s;
        else if (w < 0.1f)
            p = 0.1f / s;
    } else {
        if (w > 10.0f)
            s = 10.0f / p;
        else if (w < 0.1f)
            s = 0.1f / p;
    }
    m_stretch = s;
    m_pitch = p;
    return true;
}

void BTimeMachine3::setEnvelope() noexcept
{
    m_v.instance->SetEnvelopeFactor(EnvelopeFactorFor(m_pitch));
    m_v.instance->SetEnvelopeOrder(m_envOrder);
}

void BTimeMachine3::FillBufferTimeStretched(BProcessData& data, BVoice& voice, float** out, const float* pitchMod,
                                            float ratio, int& count, int offset)
{
    if (count <= 0)
        return;
    if (!m_v.usable || m_v.instance == nullptr || !m_v.instance->IsAllocated()) {
        failBlock(voice, out, count, offset);
        return;
    }
    // Once the output has ended, steady just writes silence, so the parameters no longer matter.
    if (!m_v.ended && !parameters(voice, pitchMod, ratio)) {
        failBlock(voice, out, count, offset);
        return;
    }
    if (m_v.started == 0 && !m_v.ended)
        start(data, voice, out, count, offset);
    else
        steady(data, voice, out, count, offset);
}

void BTimeMachine3::start(BProcessData& data, BVoice& voice, float** out, int& count, int offset) noexcept
{
    BTM3ElastiqueBaseWrapper& kit = *m_v.instance;
    // The kit writes back the stretch it really uses, so the wanted value has to be kept
    // beforehand to find the difference.
    float requested = m_stretch;
    kit.SetStretchQPitchFactor(m_stretch, m_pitch, false);
    m_quantError = requested - m_stretch;
    setEnvelope();
    const int n = std::min(kit.GetPreFramesNeeded(), inputCapacity());
    fetchInput(data, voice, n);
    m_v.outWrite = m_v.outRead = 0;
    const int r = kit.PreProcessData(m_v.in, n, m_v.out, 1);
    addOutput(r);
    m_v.started = 1;

    int done = 0;
    if (r < count && !m_v.inputExhausted) {
        for (int steps = 0; available() < count - done && steps < kMaxStepsPerCall && !m_v.inputExhausted; ++steps) {
            const int a = available();
            copyOut(out, offset + done, a);
            done += a;
            // The kit writes from the start of the buffers, so they must be drained and rewound
            // before more output is collected.
            m_v.outWrite = m_v.outRead = 0;
            process(data, voice);
            runPending(m_v.pending);
            addOutput(kit.GetProcessedData(m_v.out));
        }
    }
    const int take = std::min(available(), count - done);
    copyOut(out, offset + done, take);
    done += take;
    count -= done;

    // Hands over the next input and leaves its processing calls pending. The steady path relies on
    // this order: it finishes pending calls and collects their output before it feeds the kit
    // again.
    process(data, voice);
    if (available() > 0) {
        // Some of the work is done early in pro mode, leaving less to the following blocks. With
        // no output held, steady runs all of it anyway.
        const int calls = std::min(m_v.pending, m_mode == kPro ? kStartCallsPro : 0);
        runPending(calls);
    }
    if (count > 0)
        steady(data, voice, out, count, offset + done);
}

void BTimeMachine3::steady(BProcessData& data, BVoice& voice, float** out, int& count, int offset) noexcept
{
    BTM3ElastiqueBaseWrapper& kit = *m_v.instance;
    int done = 0;
    if (!m_v.ended && count <= available()) {
        const int a = available();
        // Spread the pending work over the blocks the held output lasts.
        const int share = a > 0 ? std::min(m_v.pending, static_cast<int>(static_cast<std::int64_t>(count) *
                                                                           m_v.pending / a))
                                : m_v.pending;
        runPending(share);
        copyOut(out, offset, count);
        count = 0;
        return;
    }
    for (int steps = 0; !m_v.ended && steps < kMaxStepsPerCall; ++steps) {
        // Takes everything held, since the loop goes on just while that is less than the block
        // still needs; the rewind below therefore loses nothing.
        const int a = std::min(available(), count - done);
        copyOut(out, offset + done, a);
        done += a;
        m_v.outWrite = m_v.outRead = 0;
        if (!m_v.inputExhausted) {
            runPending(m_v.pending);
            addOutput(kit.GetProcessedData(m_v.out));
            process(data, voice);
        } else {
            // No input is left: the remaining calls run until one reports an error, then the kit
            // is flushed step by step until it yields no more frames.
            while (m_v.pending > 0) {
                --m_v.pending;
                if (kit.ProcessData() != 0)
                    break;
            }
            m_v.pending = 0;
            const int flushed = kit.FlushBuffer(m_v.out);
            if (flushed < 1)
                m_v.ended = true;
            else
                addOutput(flushed);
        }
        if (available() >= count - done)
            break;
    }
    if (!m_v.ended) {
        const int take = std::min(available(), count - done);
        copyOut(out, offset + done, take);
        done += take;
        // If the step limit was reached first, count keeps the number of frames still missing from
        // the block.
        count -= done;
        return;
    }
    // The output has ended: what is held, then silence.
    const int take = std::min(available(), count - done);
    copyOut(out, offset + done, take);
    done += take;
    // Here count keeps the number of frames that are padding, although the loop below fills them
    // with silence.
    count -= done;
    if (count > 0)
        for (std::uint32_t c = 0; c < m_v.outChannels && c < kMaxChannels; ++c)
            if (out[c] != nullptr)
                std::memset(out[c] + offset + done, 0, sizeof(float) * static_cast<std::size_t>(count));
    if (available() == 0)
        m_v.finished = true;
}

void BTimeMachine3::process(BProcessData& data, BVoice& voice) noexcept
{
    BTM3ElastiqueBaseWrapper& kit = *m_v.instance;
    float s = m_stretch;
    // Drift adds up the output frames lost or gained because the kit rounds the stretch. Wanting
    // 1.5 and getting 1.498 over 1024 input frames loses about 2.05 per call; after five calls the
    // sum of 10.24 passes 10, and 10.24 / 1024 = 0.01 is added to the next stretch. A last input
    // of zero would divide by zero.
    if (m_lastNeeded > 0 && std::fabs(m_drift) > 10.0f) {
        s += m_drift / static_cast<float>(m_lastNeeded);
        m_drift = 0.0f;
    }
    // Taken after the correction, so that the correction itself is not counted as a rounding
    // error.
    const float requested = s;
    kit.SetStretchQPitchFactor(s, m_pitch, false);
    m_quantError = requested - s;
    setEnvelope();
    const int n = std::min(kit.GetFramesNeeded(), inputCapacity());
    m_lastNeeded = n;
    m_drift += static_cast<float>(n) * m_quantError;
    fetchInput(data, voice, n);
    // Zero means that the input was accepted; its remaining calls are left to runPending.
    if (kit.ProcessData(m_v.in, n) == 0)
        m_v.pending = kit.GetNumOfProcessCalls();
}

void BTimeMachine3::fetchInput(BProcessData& data, BVoice& voice, int frames) noexcept
{
    if (frames <= 0)
        return;
    const int missing = GetSourceBlock(voice, data, frames);
    if (missing <= 0)
        return;
    for (int c = 0; c < inputChannels(); ++c)
        if (m_v.in[c] != nullptr)
            std::memset(m_v.in[c] + (frames - missing), 0, sizeof(float) * static_cast<std::size_t>(missing));
    // At least kTailFrames of silence follow the sample's end before the output is drained.
    if (m_v.tailCountdown < 0)
        m_v.inputExhausted = true;
    m_v.tailCountdown -= missing;
}

int BTimeMachine3::GetSourceBlock(BVoice& voice, BProcessData&, int frames) noexcept
{
    const BSample* sample = voice.sample;
    if (sample == nullptr || frames <= 0)
        return std::max(frames, 0);
    const bool loop = voice.LoopActive();
    if (loop)
        voice.inLoop = true;
    std::int32_t loopStart = -1;
    std::int32_t loopEnd = -1;
    if (loop)
        voice.GetLoopPointsDirectionCorrected(loopStart, loopEnd);
    const double api = GetApiSampleRate();
    // Source frames to move per frame delivered: a 22050 Hz sample at an API rate of 44100 and
    // tune factor 1 gives 0.5.
    const double rate = api > 0.0 ? sample->sampleRate / api * sample->settings.tuneFactor : 1.0;
    const std::int32_t last = sample->numFrames - 1;
    const int channels = inputChannels();
    int delivered = 0;
    bool loopDone = false;
    while (delivered < frames && !loopDone) {
        int piece = std::min(kPieceFrames, frames - delivered);
        if (loop && loopEnd > loopStart && voice.loopRepetitions >= 0) {
            if (m_v.source.AsDouble() >= loopEnd) {
                SetTargetPos(loopStart);
                // A count of 0 is never lowered, so that loop runs without end. A positive count
                // drops at each jump back and becomes -1 when used up, which keeps the test above
                // from looping again.
                if (voice.loopRepetitions > 0 && --voice.loopRepetitions == 0) {
                    voice.loopRepetitions = -1;
                    voice.LoopFinished();
                    loopDone = true;
                }
            }
            // Converts the distance to the loop end into delivered frames: 10 source frames at
            // rate 0.5 are 20. At least one frame is read, so the loop always moves on.
            const double left = (loopEnd - m_v.source.AsDouble()) / rate;
            piece = std::min(piece, std::max(1, static_cast<int>(std::ceil(left))));
        }
        int got = 0;
        for (; got < piece; ++got) {
            const std::int32_t i = m_v.source.frame;
            if (i < 0 || i > last)
                break;
            const float frac = m_v.source.fraction;
            for (int c = 0; c < channels; ++c) {
                float* dst = m_v.in[c];
                if (dst == nullptr)
                    continue;
                // Channels beyond the sample's repeat its last one, which is how a mono sample
                // feeds both inputs of a stereo instance.
                dst[delivered + got] = heldFrame(*sample, std::min(c, sample->numChannels - 1), i, last, frac);
            }
            m_v.source.Advance(static_cast<float>(rate));
        }
        delivered += got;
        if (got < piece)
            break;
    }
    // The reader stops at the end bound, so what it did not deliver is exactly the shortfall.
    return frames - delivered;
}

// ---- fallback fill ----

void BTimeMachine3::NatToDisplay_envOrder(float x, char* text)
{
    // The two lines meet at x = 0.25, where both give 128, so the display does not jump.
    const float e = x < 0.25f ? 480.0f * x + 8.0f : 512.0f * x;
    print(text, "%3.0f", clamp(e, 8.0f, 512.0f));
}

float BTimeMachine3::DisplayToNat_envOrder(char* text)
{
    const float e = clamp(static_cast<float>(cleanNumber(text)), 8.0f, 512.0f);
    // Inverse of the display curve, split at the same 128; the factor is 1 / 512, so 256 gives
    // 0.5.
    return clamp(e < 128.0f ? (e - 8.0f) / 480.0f : e * 0.001953125f, 0.0f, 1.0f);
}

void BTimeMachine3::NatToDisplay_envFactor(float x, char* text)
{
    // A percentage with 0 at 100: -1 shows 25 and +1 shows 400, with a different slope on either
    // side.
    const float f = x < 0.0f ? 100.0f + x * 75.0f : 100.0f + x * 300.0f;
    print(text, "%3.0f", clamp(f, 25.0f, 400.0f));
}

float BTimeMachine3::DisplayToNat_envFactor(char* text)
{
    const float f = clamp(static_cast<float>(cleanNumber(text)), 25.0f, 400.0f);
    return f < 100.0f ? (f - 100.0f) / 75.0f : (f - 100.0f) / 300.0f;
}

double BTimeMachine3::GetSpeedFactor() noexcept
{
    // Written as a negated test so that a NaN gives 1 too.
    if (!(speed > 0.0f))
        return 1.0;
    // The power is worked out again just when the exponent changes, which saves a pow per call. An
    // exponent of 0.5 gives 4^0.5 = 2, then multiplied by speedValue.
    if (speedExponent != m_cachedExponent) {
        m_cachedExponent = speedExponent;
        m_cachedPower = std::pow(4.0, static_cast<double>(speedExponent));
    }
    return m_cachedPower * speedValue;
}

double BTimeMachine3::GetTimeRatio() noexcept
{
    if (m_sample == nullptr || !(sampleRate > 0.0f))
        return 0.0;
    // Sample frames passed per output frame: 44100 Hz played at 22050 with tune factor 1 and speed
    // factor 0.5 gives 1. A result of 0 means there is no sample or no valid rate.
    return static_cast<double>(m_sample->sampleRate) / sampleRate * m_sample->settings.tuneFactor * GetSpeedFactor();
}

