#include "Engine/Effect/BEffectReverb.h"

#include "Core/BPoolMem.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "Engine/Voice/BProcessData.h"
#include "Parameters/BParConversionText.h"
#include "platform/MemoryLock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ParConv;

namespace {

// Lines 0..3 all-passes, 4..11 combs, in milliseconds; each channel adds kSpreadMs per index.
constexpr double kLineMs[12] = {12.607709750566894, 10.0, 7.732426303854876, 5.1020408163265305,
                                25.306122448979593, 26.93877551020408, 28.95691609977324, 30.74829931972789,
                                32.244897959183675, 33.80952380952381, 35.30612244897959, 36.666666666666664};
constexpr float kSpreadMs = 0.52154195011337867f;
constexpr float kInputScale = 0.015f;

// Every line is read at the common index: a cache line of padding after each keeps the thirteen
// reads of a frame out of one cache set (a power-of-two stride would put them all in one).
constexpr std::size_t lineStride(int length) noexcept { return static_cast<std::size_t>(length) + 16; }

} // namespace

float BEffectReverb::NatToUnity_PD(float x) { return expToUnity(x, 0.69314718f, 4.5108595f); }
float BEffectReverb::UnityToNat_PD(float u) { return expFromUnity(u, 0.69314718f, 4.5108595f); }

BEffectReverb::~BEffectReverb() { releaseLines(); }

int BEffectReverb::LineLengthFor(float rate) noexcept
{
    int length = kPreDelaySamples;
    for (float top = 48000.0f; rate > top && length < (1 << 20); top *= 2.0f)
        length *= 2;
    return length;
}

int BEffectReverb::TapDelay(int line, int channel, float rate) noexcept
{
    // The spread accumulates in single precision, as the channel loop adds it.
    float spread = 0.0f;
    for (int c = 0; c < channel; ++c)
        spread += kSpreadMs;
    return static_cast<int>((kLineMs[line] + static_cast<double>(spread)) * static_cast<double>(rate) / 1000.0);
}

void BEffectReverb::releaseLines() noexcept
{
    freeBlock(m_mem, m_bytes, m_locked);
    m_mem = nullptr;
    m_bytes = 0;
    m_locked = false;
    m_channels = 0;
}

void BEffectReverb::freeBlock(float* mem, std::size_t bytes, bool locked) noexcept
{
    if (mem == nullptr)
        return;
    if (locked)
        platform::unlockMemory(mem, bytes);
    if (BPoolMem::globalPoolMem != nullptr)
        BPoolMem::globalPoolMem->Free(mem);
}

void BEffectReverb::prepareLines(int channels, SyncedThreadingJobManager* manager) noexcept
{
    const int length = LineLengthFor(sampleRate);
    const int lines = std::clamp(channels, 0, kMaxEffectChannels);
    const bool grow = lines > m_channels || length != m_length || (m_mem == nullptr && lines > 0);
    float* mem = nullptr;
    std::size_t bytes = 0;
    bool locked = false;
    if (grow && lines > 0 && BPoolMem::globalPoolMem != nullptr) {
        bytes = sizeof(float) * kNumLines * static_cast<std::size_t>(lines) * lineStride(length);
        mem = static_cast<float*>(BPoolMem::globalPoolMem->Alloc(bytes));
        if (mem != nullptr) {
            std::memset(mem, 0, bytes);
            // A refusal leaves the memory pageable; the reverb still runs.
            locked = platform::lockMemory(mem, bytes);
        }
    }
    float* old = nullptr;
    std::size_t oldBytes = 0;
    bool oldLocked = false;
    auto apply = [&] {
        SetNumChannels(channels);
        if (!grow)
            return;
        old = m_mem;
        oldBytes = m_bytes;
        oldLocked = m_locked;
        // Without memory the reverb renders silence rather than touching a missing line.
        m_mem = mem;
        m_bytes = mem != nullptr ? bytes : 0;
        m_locked = locked;
        m_channels = mem != nullptr ? lines : 0;
        if (length != m_length) {
            const int preDelay = (preDelayWritePos - preDelayReadPos) & (m_length > 0 ? m_length - 1 : kPreDelaySamples - 1);
            m_length = length;
            m_mask = length - 1;
            preDelayReadPos = 0;
            preDelayWritePos = preDelay & m_mask;
        }
        resetTaps();
        m_channelsWithTail = 0;
    };
    RunSyncedJob(manager, apply);
    freeBlock(old, oldBytes, oldLocked);
}

void BEffectReverb::resetTaps() noexcept
{
    // Channel 0's shortest tap bounds a run in which no write reaches a read.
    int shortest = kMaxRun;
    for (int l = 0; l < 12; ++l)
        shortest = std::min(shortest, TapDelay(l, 0, sampleRate));
    m_maxRun = std::max(1, shortest);
    for (int c = 0; c < kMaxChannels; ++c) {
        m_tailMarker[c] = -1;
        std::fill(std::begin(m_comb[c]), std::end(m_comb[c]), 0.0f);
        for (int l = 0; l < 12; ++l)
            m_write[l][c] = (preDelayReadPos + TapDelay(l, c, sampleRate)) & m_mask;
    }
}

void BEffectReverb::Initialize(float rate)
{
    if (rate > 0.0f)
        sampleRate = rate;
    dampingFilter.Initialize(sampleRate);
    // Filter 0 until the block's values arrive: the widest input low-pass.
    dampingFilter.SetFilterFixed(1.0f, 0.0f);
    prepareLines(numChannelsIn, nullptr);
    Reset();
}

void BEffectReverb::Reset()
{
    BEffectBase::Reset();
    dampingFilter.Reset();
    if (m_length == 0) {
        m_length = LineLengthFor(sampleRate);
        m_mask = m_length - 1;
    }
    m_channelsWithTail = 0;
    // The pre-delay keeps its distance to the read index, which restarts at 0.
    const int preDelay = (preDelayWritePos - preDelayReadPos) & m_mask;
    preDelayReadPos = 0;
    preDelayWritePos = preDelay;
    if (m_mem != nullptr)
        std::memset(m_mem, 0, m_bytes);
    resetTaps();
    coefficientsChanged = true;
}

void BEffectReverb::SetNumChannels(int channels)
{
    // Counts only: the lines are sized by PrepareChannels (channels beyond them render silence).
    BEffectBase::SetNumChannels(channels);
    dampingFilter.SetNumChannels(numChannelsIn);
}

void BEffectReverb::PrepareChannels(int channels, SyncedThreadingJobManager* manager)
{
    prepareLines(channels, manager);
}

void BEffectReverb::UpdateSampleRate(float rate)
{
    if (!(rate > 0.0f))
        return;
    BEffectBase::UpdateSampleRate(rate);
    dampingFilter.UpdateSampleRate(rate);
    sampleRate = rate;
    // The lines follow the rate (reallocated here, on the control side), then every tap restarts.
    prepareLines(numChannelsIn, nullptr);
    const int limit = m_length;
    const int preDelay = static_cast<int>(std::floor(preDelayMs * rate / 1000.0f));
    preDelayReadPos = 0;
    preDelayWritePos = preDelay >= limit ? 0 : preDelay;
    Reset();
    // The input low-pass keeps its cutoff value, designed anew for the rate.
    dampingFilter.SetFilterFixed(dampingFilter.GetSmoothCutoffUnity(), 0.0f);
}

void BEffectReverb::CopyCoefficients(BSoundObj* from)
{
    BEffectBase::CopyCoefficients(from);
    auto* other = dynamic_cast<BEffectReverb*>(from);
    if (other == nullptr || other == this)
        return;
    roomCoef = other->roomCoef;
    fixedCoef = other->fixedCoef;
    colourCoef = other->colourCoef;
    stereoCoef = other->stereoCoef;
    preDelayMs = other->preDelayMs;
    // The copy keeps its own line: the pre-delay is the distance between the two positions.
    const int mask = m_mask > 0 ? m_mask : kPreDelaySamples - 1;
    const int otherMask = other->m_mask > 0 ? other->m_mask : kPreDelaySamples - 1;
    preDelayWritePos = (preDelayReadPos + ((other->preDelayWritePos - other->preDelayReadPos) & otherMask)) & mask;
    dampingFilter.CopyCoefficients(&other->dampingFilter);
}

void BEffectReverb::SetHasSignal(bool signal)
{
    if (!signal)
        return;
    const int channels = EffectChannelsIn();
    m_channelsWithTail = channels;
    const int mask = m_mask > 0 ? m_mask : kPreDelaySamples - 1;
    for (int c = 0; c < channels; ++c)
        m_tailMarker[c] = (preDelayReadPos - 1) & mask;
}

void BEffectReverb::Process(BProcessData& data, bool replace)
{
    const int frames = std::clamp(blockSize, 0, EngineConfig::kMaxBlockFrames);
    const int nch = std::min(EffectChannelsIn(), EffectChannelsOut());
    SmoothVolumeDry(data, frames, replace, false);

    // Narrowing toward mono and the input scale, into the scratch channels (the wet work area).
    const float width = stereoCoef;
    float w = 0.0f;
    if (nch >= 2) {
        const float u = 1.0f / static_cast<float>(nch);
        w = (1.0f - width) / (static_cast<float>(nch - 1) * u);
    }
    for (int c = 0; c < nch; ++c) {
        const float* in = srcBuf[c];
        float* work = data.scratch[c];
        if (in == nullptr)
            std::fill(work, work + frames, 0.0f);
        else
            std::copy(in, in + frames, work);
    }
    if (w > 1e-12f) {
        const float u = 1.0f / static_cast<float>(nch);
        for (int n = 0; n < frames; ++n) {
            float mono = 0.0f;
            for (int c = 0; c < nch; ++c)
                mono += data.scratch[c][n];
            mono *= u;
            for (int c = 0; c < nch; ++c)
                data.scratch[c][n] = mono * w + data.scratch[c][n] * (1.0f - w);
        }
    }
    for (int c = 0; c < nch; ++c) {
        float* work = data.scratch[c];
        for (int n = 0; n < frames; ++n)
            work[n] *= kInputScale;
        dampingFilter.SetSourceBuffer(work, c);
        dampingFilter.SetDestBuffer(work, c);
    }
    dampingFilter.ProcessInt(data, 0, frames, true);

    const int mask = m_mask;
    const int length = m_length;
    const int ready = m_mem != nullptr ? std::min(nch, m_channels) : 0;
    const float combFb = roomCoef;
    const float g = fixedCoef;
    const float damp = colourCoef;
    const float keep = 1.0f - damp;
    const int r0 = preDelayReadPos & mask;
    const int p0 = preDelayWritePos & mask;
    for (int c = 0; c < ready; ++c) {
        float* line[kNumLines];
        for (int l = 0; l < kNumLines; ++l)
            line[l] = m_mem + (static_cast<std::size_t>(l) * m_channels + c) * lineStride(length);
        int wpos[12];
        for (int l = 0; l < 12; ++l)
            wpos[l] = m_write[l][c];
        float state[8];
        std::copy(std::begin(m_comb[c]), std::end(m_comb[c]), state);
        float* work = data.scratch[c];
        int r = r0;
        int p = p0;
        float sum = 0.0f;
        bool loud = false;
        int marker = m_tailMarker[c];
        int withTail = m_channelsWithTail;
        // Runs in which no position wraps, so every line is addressed by one frame index.
        for (int n = 0; n < frames;) {
            int run = std::min({frames - n, length - r, length - p, m_maxRun});
            for (int l = 0; l < 12; ++l)
                run = std::min(run, length - wpos[l]);
            const float* rd[kNumLines];
            float* wr[12];
            for (int l = 0; l < kNumLines; ++l)
                rd[l] = line[l] + r;
            for (int l = 0; l < 12; ++l)
                wr[l] = line[l] + wpos[l];
            float* pre = line[kPreDelayLine] + p;
            float* wet = work + n;
            // The pre-delay takes the whole run first: a read inside the run that the run wrote
            // (a pre-delay shorter than it) sees the written frame, as frame by frame.
            std::copy(wet, wet + run, pre);
            float x[kMaxRun], y[kMaxRun], mag[kMaxRun];
            std::copy(rd[kPreDelayLine], rd[kPreDelayLine] + run, x);
            // Combs: their damping states run frame by frame; no write of the run reaches a read
            // of it (the run is shorter than every tap).
            for (int i = 0; i < run; ++i) {
                float comb[8];
                for (int j = 0; j < 8; ++j) {
                    comb[j] = rd[4 + j][i];
                    state[j] = state[j] * keep + comb[j] * damp;
                    wr[4 + j][i] = state[j] * combFb + x[i];
                }
                y[i] = ((comb[0] + comb[1]) + (comb[2] + comb[3])) + ((comb[4] + comb[5]) + (comb[6] + comb[7]));
                mag[i] = (std::fabs(x[i]) + ((std::fabs(comb[0]) + std::fabs(comb[1])) + (std::fabs(comb[2]) + std::fabs(comb[3]))))
                         + ((std::fabs(comb[4]) + std::fabs(comb[5])) + (std::fabs(comb[6]) + std::fabs(comb[7])));
            }
            // All-passes in series, each over the whole run (no recurrence inside a run).
            for (int j = 0; j < 4; ++j) {
                const float* __restrict ar = rd[j];
                float* __restrict aw = wr[j];
                float* __restrict yy = y;
                float* __restrict mm = mag;
                for (int i = 0; i < run; ++i) {
                    const float read = ar[i];
                    const float out = -g * yy[i] + read;
                    aw[i] = g * out + yy[i];
                    yy[i] = out;
                    mm[i] += std::fabs(read);
                }
            }
            std::copy(y, y + run, wet);
            // Until the block's sum passes the threshold a marker may expire; after that the sum
            // only grows, so the marker goes to the block's last frame.
            for (int i = 0; i < run && !loud; ++i) {
                sum += mag[i];
                const int at = r + i;
                if (marker == at) {
                    --withTail;
                    marker = -1;
                }
                if (sum > kTailThreshold)
                    loud = true;
            }
            n += run;
            r = (r + run) & mask;
            p = (p + run) & mask;
            for (int l = 0; l < 12; ++l)
                wpos[l] = (wpos[l] + run) & mask;
        }
        if (loud)
            marker = (r - 1) & mask;
        m_tailMarker[c] = marker;
        m_channelsWithTail = withTail;
        for (int l = 0; l < 12; ++l)
            m_write[l][c] = wpos[l];
        std::copy(state, state + 8, m_comb[c]);
    }
    // Channels without delay memory give silence, never a read of a missing line.
    for (int c = ready; c < nch; ++c)
        std::fill(data.scratch[c], data.scratch[c] + frames, 0.0f);
    preDelayReadPos = (r0 + frames) & mask;
    preDelayWritePos = (p0 + frames) & mask;
    if (m_channelsWithTail < 0)
        m_channelsWithTail = 0;
    SmoothVolumeAndOut(data, frames, replace, false);
}
