/*
 * Convolves audio with an impulse response that is loaded from a file and shaped by the stored
 * settings. SetIRC and SetNumChannels record what is wanted; RebuildIRC then builds new
 * convolvers, rate converters and a dry delay beside the running ones and swaps them in through
 * one synced job. Process works on whatever was last swapped in: the dry signal goes out first,
 * then the wet signal is converted down, convolved pair by pair, scaled and converted back up.
 * Rebuilding loads a file and allocates, so a change that arrives on the audio side only sets a
 * mark, and RebuildIfMarked does the work later from the control side.
 */
#include "Engine/Effect/BEffectIRC.h"

#include "Core/BPoolMem.h"
#include "Engine/Samples/BSample.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "Engine/Voice/BProcessData.h"
#include "Parameters/BParConversionText.h"

#include "dsp/Convolver.h"
#include "dsp/Convolver_FFTW.h"
#include "dsp/Convolver_with_Latency.h"
#include "platform/ImpulseResponse.h"
#include "platform/RealtimeScope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

using namespace ParConv;

namespace {

constexpr int kMaxFrames = EngineConfig::kMaxBlockFrames;
// Frames per call the processor is told about (it prepares the whole response at once).
constexpr int kProcessorBlock = 1024;
// Values the parameter system gives; others are taken to the next one up (at most the last), so
// that no value can ask for a delay line or a partition the engines do not serve.
constexpr int kBlockSizes[] = {0, 64, 128, 256, 512, 1024};
constexpr float kMaxPreDelayMs = 300.0f;
constexpr float kMaxDecFactor = 8.0f;

alignas(64) const float kSilence[kMaxFrames] = {};

// Rounds up through the ascending table: 100 gives 128, 5000 gives 1024, and zero or a negative
// request gives 0.
int servedBlockSize(int requested) noexcept
{
    for (int b : kBlockSizes)
        if (requested <= b)
            return b;
    return kBlockSizes[std::size(kBlockSizes) - 1];
}

BPoolMem* pool() noexcept { return BPoolMem::globalPoolMem; }

template <class T>
T* newFromPool() noexcept
{
    return pool() != nullptr ? pool()->New<T>(1) : nullptr;
}

template <class T>
void deleteToPool(T*& p) noexcept
{
    // The caller's pointer is null afterwards in every case, so a second call does nothing.
    // RebuildIRC also relies on this to turn a failed convolution into an empty slot.
    if (p != nullptr && pool() != nullptr)
        pool()->Delete(p, 1);
    p = nullptr;
}

// A work block from the pool; null (the engine then allocates its own) when there is no room.
void* memoryFromPool(std::int64_t bytes) noexcept
{
    if (bytes <= 0 || pool() == nullptr)
        return nullptr;
    return pool()->Alloc(static_cast<std::size_t>(bytes));
}

void freeToPool(void*& p) noexcept
{
    if (p != nullptr && pool() != nullptr)
        pool()->Free(p);
    p = nullptr;
}

// NaN never equals itself, so it is tested by name and counts as a change even when the stored
// value is NaN too.
bool floatChanged(float a, float b) noexcept { return a != b || std::isnan(a) || std::isnan(b); }

} // namespace

// ---- OVConvolution -----------------------------------------------------------------------------

OVConvolution::~OVConvolution() { Clean(); }

// Returns the object to its empty state. SetIR calls it before building, on a partial failure as
// well, and the destructor calls it last, so it has to cope with any mix of null and live members.
void OVConvolution::Clean() noexcept
{
    auto drop = [](auto*& engine) {
        if (engine == nullptr)
            return;
        // An engine is suspended and shut down before its memory goes back to the pool. The work
        // blocks handed to the engines are freed only after all three engines are gone.
        engine->suspend(false);
        engine->deInit();
        deleteToPool(engine);
    };
    drop(latencyConvolver);
    drop(plainConvolver);
    drop(fftConvolver);
    freeToPool(convolverMemory);
    freeToPool(fftMemory);
    if (paddedIR != nullptr && pool() != nullptr)
        pool()->Free(paddedIR);
    paddedIR = nullptr;
    irChannels = 0;
}

// Builds one main engine, chosen by block size, plus an FFT-library engine for the same response.
// Only the main engine is required: false means bad arguments or no room for it. The rows in ir
// must each hold length samples, and one or two channels are accepted.
bool OVConvolution::SetIR(float** ir, int length, int channels, int blockSize, float rate)
{
    Clean();
    if (ir == nullptr || length <= 0 || channels < 1 || channels > 2)
        return false;
    irChannels = channels;
    // Block sizes of 128 and up take the engine with latency; 0 and 64 take the plain one.
    if (blockSize > 64) {
        latencyConvolver = newFromPool<OV::DSP::Convolver_with_Latency>();
        if (latencyConvolver == nullptr)
            return false;
        latencyConvolver->init();
        convolverMemory = memoryFromPool(latencyConvolver->getConvolverMemorySize(length, channels, blockSize));
        latencyConvolver->setImpulseResponse(ir, channels, length, blockSize, convolverMemory);
        latencyConvolver->setSampleRate(rate, 0, 1);
        latencyConvolver->resume(false);
    } else {
        // The plain convolver has no latency of its own: fed the response behind blockSize
        // zeros, it lines up with the FFT-library convolver at that block size.
        const int padded = length + std::max(blockSize, 0);
        // With length 1000 and blockSize 64, padded is 1064; two channels then need 2128 floats,
        // and the second row starts at offset 1064. Each row holds 64 zeros followed by the 1000
        // response samples.
        const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(padded) * static_cast<std::size_t>(channels);
        paddedIR = pool() != nullptr ? static_cast<float*>(pool()->Alloc(bytes)) : nullptr;
        plainConvolver = newFromPool<OV::DSP::Convolver>();
        // One of the two allocations may have succeeded alone; Clean gives back whichever did.
        if (paddedIR == nullptr || plainConvolver == nullptr) {
            Clean();
            return false;
        }
        float* rows[2] = {};
        for (int c = 0; c < channels; ++c) {
            rows[c] = paddedIR + static_cast<std::size_t>(c) * padded;
            std::fill(rows[c], rows[c] + (padded - length), 0.0f);
            std::copy(ir[c], ir[c] + length, rows[c] + (padded - length));
        }
        plainConvolver->init();
        convolverMemory = memoryFromPool(plainConvolver->getConvolverMemorySize(padded, channels));
        plainConvolver->setImpulseResponse(rows, channels, padded, convolverMemory);
        plainConvolver->setSampleRate(rate, 0, 1);
        // The padded rows are scratch for setImpulseResponse alone, so this order relies on the
        // convolver no longer reading them once that call has returned.
        pool()->Free(paddedIR);
        paddedIR = nullptr;
        plainConvolver->resume(false);
    }
    fftConvolver = newFromPool<OV::DSP::Convolver_FFTW>();
    // Failing to get this engine is not an error: processBuffer then uses the main engine even
    // while useFFT is set.
    if (fftConvolver != nullptr) {
        fftConvolver->init();
        fftMemory = memoryFromPool(fftConvolver->getConvolverMemorySize(length, channels, blockSize));
        fftConvolver->setImpulseResponse(ir, channels, length, blockSize, fftMemory);
        fftConvolver->setSampleRate(rate, 0, 1);
        fftConvolver->resume(false);
    }
    return true;
}

// Clears the running state of the engines without rebuilding them; the response stays loaded. Each
// engine is reset between suspend and resume.
void OVConvolution::reset() noexcept
{
    auto again = [](auto* engine) {
        if (engine == nullptr)
            return;
        engine->suspend(false);
        engine->reset();
        engine->resume(false);
    };
    again(latencyConvolver);
    again(plainConvolver);
    again(fftConvolver);
}

// Picks one engine per call. After a successful SetIR exactly one of the latency and plain engines
// exists, so their order in the chain does not matter. With no engine at all the outputs are
// filled with silence, skipping a null second output.
void OVConvolution::processBuffer(float* const* in, float* const* out, int frames) noexcept
{
    if (frames <= 0)
        return;
    const float* const* input = in;
    if (useFFT && fftConvolver != nullptr)
        fftConvolver->processBuffer(input, out, frames);
    else if (latencyConvolver != nullptr)
        latencyConvolver->processBuffer(input, out, frames);
    else if (plainConvolver != nullptr)
        plainConvolver->processBuffer(input, out, frames);
    else if (fftConvolver != nullptr)
        fftConvolver->processBuffer(input, out, frames);
    else
        for (int c = 0; c < 2; ++c)
            if (out[c] != nullptr)
                std::fill(out[c], out[c] + frames, 0.0f);
}

// ---- OVReduceSampleRate ------------------------------------------------------------------------

OVReduceSampleRate::OVReduceSampleRate(float engineRate, float processingRate, int numChannels)
    : channels(std::clamp(numChannels, 0, BEffectBase::kMaxEffectChannels))
{
    // Each early return in this constructor leaves m_valid unset. RebuildIRC tests IsValid and
    // discards such an object, so a half-built reducer never reaches Process.
    if (pool() == nullptr || channels <= 0)
        return;
    try {
        down.init(engineRate, processingRate, static_cast<unsigned>(channels), OV::AB::SampleRateConverter::eQualityHigh);
        up.init(processingRate, engineRate, static_cast<unsigned>(channels), OV::AB::SampleRateConverter::eQualityHigh);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Each work row holds kMaxFrames samples, which is why Process limits both the block and the
    // converted frame count to that number.
    for (int c = 0; c < channels; ++c) {
        work[c] = static_cast<float*>(pool()->Alloc(sizeof(float) * kMaxFrames));
        if (work[c] == nullptr)
            return;
        std::fill(work[c], work[c] + kMaxFrames, 0.0f);
    }
    m_valid = true;
}

OVReduceSampleRate::~OVReduceSampleRate()
{
    // Rows may be null after an early return from the constructor, so each is tested.
    for (float*& w : work)
        if (w != nullptr) {
            pool()->Free(w);
            w = nullptr;
        }
    down.deInit();
    up.deInit();
}

// Drops the converters' history on all channels, so that audio from before a Reset does not run
// into what follows.
void OVReduceSampleRate::ResetConverters() noexcept
{
    down.resetAllChannels();
    up.resetAllChannels();
}

// ---- BEffectIRC: conversions ------------------------------------------------------------------

float BEffectIRC::NatToUnity_PDl(float x) { return expToUnity(x, 0.69314718f, 5.0172796f); }
float BEffectIRC::UnityToNat_PDl(float u) { return expFromUnity(u, 0.69314718f, 5.0172796f); }

float BEffectIRC::NatToUnity_Len(float x) { return linearToUnity(x, 0.5f, 1.0f); }
float BEffectIRC::UnityToNat_Len(float u) { return linearFromUnity(u, 0.5f, 1.0f); }

float BEffectIRC::NatToUnity_EQFreq(float x)
{
    if (x <= 0.0f)
        return 0.0f; // no logarithm: below the range
    // Logarithmic scale: 20 maps to 0, about 632 to 0.5 and 20000 to 1. Values outside that span
    // are clamped to the ends.
    return clamp((std::log(x) - 2.9957323f) / 6.9077549f, 0.0f, 1.0f);
}
float BEffectIRC::UnityToNat_EQFreq(float u)
{
    if (u < 0.0f)
        return std::exp(2.9957323f);
    // Inverse of the mapping above: 0.5 gives exp(3.4539 + 2.9957), about 632. Inputs over 1 are
    // held at the top of the range.
    return std::exp(std::min(u, 1.0f) * 6.9077549f + 2.9957323f);
}

// ---- BEffectIRC: life cycle --------------------------------------------------------------------

BEffectIRC::BEffectIRC() noexcept = default;

BEffectIRC::~BEffectIRC()
{
    for (OVConvolution*& c : m_conv)
        deleteToPool(c);
    // The reducer is created with plain new, unlike the pool objects around it, so it must be
    // released with delete.
    delete m_reducer;
    m_reducer = nullptr;
    deleteToPool(m_dryDelay);
    freeIR();
}

void BEffectIRC::freeIR() noexcept
{
    for (auto& channel : m_ir)
        channel.reset();
}

// Tells whether the current thread must not do slow work. It is true inside a synced job, inside a
// realtime scope, or on the process thread while the job manager is processing. Without a job
// manager only the first two tests count. The setters use the answer to choose between rebuilding
// now and marking.
bool BEffectIRC::onAudioSide() const noexcept
{
    if (SyncedThreadingJobManager::SyncedThreadingJob::IsRunningOnThisThread() || platform::inRealtimeScope())
        return true;
    const SyncedThreadingJobManager* manager = m_jobManager.load(std::memory_order_acquire);
    return manager != nullptr && manager->IsProcessingActive() && manager->IsProcessThread();
}

void BEffectIRC::Initialize(float rate)
{
    BEffectBase::Initialize(rate);
    Reset();
    // Brings the input and output counts into line and within range; it returns early when they
    // already are. A changed sample rate is noticed in SetIRC, which compares it with
    // m_rebuildRate.
    SetNumChannels(numChannelsIn);
}

// Silences everything that remembers past audio (convolvers, converters, dry delay, tail counter)
// but keeps the loaded response and the built objects.
void BEffectIRC::Reset()
{
    BEffectBase::Reset();
    for (OVConvolution* c : m_conv)
        if (c != nullptr)
            c->reset();
    if (m_reducer != nullptr)
        m_reducer->ResetConverters();
    if (m_dryDelay != nullptr) {
        // The line is one block of numChannels times blockSize floats, cleared in a single call.
        if (m_dryDelay->data != nullptr)
            std::memset(m_dryDelay->data, 0,
                        sizeof(float) * static_cast<std::size_t>(m_dryDelay->numChannels) * m_dryDelay->blockSize);
        m_dryDelay->validFrames = 0;
        m_dryDelay->readPos = 0;
    }
    // With hasSignal off, the next SetHasSignal(true) counts as a fresh start and makes Process
    // choose the convolution engine again.
    hasSignal = false;
    m_tailCountdown = 0;
}

void BEffectIRC::CopyCoefficients(BSoundObj* from) { BEffectBase::CopyCoefficients(from); }

void BEffectIRC::SetNumChannels(int n)
{
    // The audio path sets the count every block: only a change is written, so that a rebuild on
    // the control side reads a count the audio thread does not write meanwhile.
    const int count = clampCount(n, kMaxChannels);
    // Both counts must already match; if only the output count differs, the new count is still
    // written below.
    if (count == numChannelsIn && count == numChannelsOut)
        return;
    const int previous = numChannelsIn;
    BEffectBase::SetNumChannels(count);
    // The convolvers are built for the input count, so a change of the output count alone needs no
    // rebuild.
    if (numChannelsIn == previous)
        return;
    if (onAudioSide())
        markRebuild();
    else
        RebuildIRC();
}

void BEffectIRC::SetNumChannelsIn(int n) { BEffectBase::SetNumChannelsIn(n); }
void BEffectIRC::SetNumChannelsOut(int n) { BEffectBase::SetNumChannelsOut(n); }

void BEffectIRC::PrepareChannels(int channels, SyncedThreadingJobManager* manager)
{
    // The manager has to be in place first, because both the thread test and the swap job of a
    // rebuild started below use it.
    if (manager != nullptr)
        SetJobManager(manager);
    SetNumChannels(channels);
    // Catches a mark left earlier by the audio side when the count itself did not change.
    RebuildIfMarked();
}

bool BEffectIRC::RebuildIfMarked()
{
    // On the audio side the test stops before the exchange, so the mark survives for the control
    // side. Elsewhere the mark is cleared before the rebuild starts; one set while the rebuild
    // runs is kept for the next call.
    if (onAudioSide() || !m_rebuildMarked.exchange(false, std::memory_order_acq_rel))
        return false;
    RebuildIRC();
    return true;
}

void BEffectIRC::CompleteControlSide(BSoundObj* object, SyncedThreadingJobManager* manager)
{
    // A null pointer or an object of another type gives null here and is left alone.
    auto* irc = dynamic_cast<BEffectIRC*>(object);
    if (irc == nullptr)
        return;
    if (manager != nullptr)
        irc->SetJobManager(manager);
    irc->RebuildIfMarked();
}

// Latency is reported only while a dry delay exists, because that delay is what keeps dry and wet
// aligned. With bypass on, with block size 0 or with compensation off at the last rebuild, the
// result is 0.
int BEffectIRC::GetLatency() const { return m_dryDelay != nullptr && !bypass ? m_latency : 0; }

void BEffectIRC::DisableLatencyCompensation()
{
    BEffectBase::DisableLatencyCompensation();
    // RebuildIRC reads this flag when it decides whether to build a dry delay. SetIRC sets it
    // again from its own argument.
    m_latencyCompensationActive = false;
}

// Switching on after silence asks Process to choose an engine, and each call with true refills the
// tail counter with the whole response length. Switching off leaves the counter alone, so
// GetHasSignal stays true until Process has counted the tail down.
void BEffectIRC::SetHasSignal(bool on)
{
    if (on) {
        if (!hasSignal)
            m_engineChoicePending = true;
        hasSignal = true;
        m_tailCountdown = m_irLength;
    } else {
        hasSignal = false;
    }
}

bool BEffectIRC::GetHasSignal() const { return BEffectBase::GetHasSignal() || m_tailCountdown > 0; }

// ---- BEffectIRC: values and rebuild -------------------------------------------------------------

bool BEffectIRC::SetIRC(const BFileName& irFile, float sampleRateDecFactor, int convolutionBlockSize, float preDelay,
                        float lengthRatioER, float freqLowPassER, float freqHighPassER, float lengthRatioLR,
                        float freqLowPassLR, float freqHighPassLR, bool reverse, bool autoGain,
                        bool preserveLengthIR, bool bypassLatencyCompensation, float erLrCrossPoint, bool envActive,
                        const float (&envTime)[kNumEnvPoints], const float (&envLevel)[kNumEnvPoints])
{
    Settings& s = m_settings;
    // The file must be compared before it is overwritten below. From here on changed only ever
    // goes from false to true.
    bool changed = !s.irFile.IsEqual(irFile);
    auto takeF = [&changed](float& stored, float value) {
        changed = floatChanged(stored, value) || changed;
        stored = value;
    };
    auto takeB = [&changed](bool& stored, bool value) {
        changed = changed || stored != value;
        stored = value;
    };
    s.irFile = irFile;
    takeF(s.sampleRateDecFactor, sampleRateDecFactor);
    changed = changed || s.convolutionBlockSize != convolutionBlockSize;
    s.convolutionBlockSize = convolutionBlockSize;
    takeF(s.preDelay, preDelay);
    takeF(s.lengthRatioER, lengthRatioER);
    takeF(s.freqLowPassER, freqLowPassER);
    takeF(s.freqHighPassER, freqHighPassER);
    takeF(s.lengthRatioLR, lengthRatioLR);
    takeF(s.freqLowPassLR, freqLowPassLR);
    takeF(s.freqHighPassLR, freqHighPassLR);
    takeB(s.reverse, reverse);
    takeB(s.autoGain, autoGain);
    takeB(s.preserveLengthIR, preserveLengthIR);
    takeB(s.bypassLatencyCompensation, bypassLatencyCompensation);
    takeF(s.erLrCrossPoint, erLrCrossPoint);
    takeB(s.envActive, envActive);
    for (int i = 0; i < kNumEnvPoints; ++i) {
        takeF(s.envTime[i], envTime[i]);
        takeF(s.envLevel[i], envLevel[i]);
    }
    // A response is prepared for one engine rate, so a new rate needs a rebuild even when no
    // setting differs.
    changed = changed || std::abs(sampleRate - m_rebuildRate) > 1.1920929e-7f;
    m_latencyCompensationActive = !bypassLatencyCompensation;

    // The new values are already stored at this point, so the later rebuild from the control side
    // uses them.
    if (onAudioSide()) {
        if (changed)
            markRebuild();
        return true;
    }
    // A mark left by the audio side forces the rebuild even if this call brought nothing new.
    // Clearing it first avoids doing the same work twice.
    if (changed || m_rebuildMarked.load(std::memory_order_acquire)) {
        m_rebuildMarked.store(false, std::memory_order_release);
        RebuildIRC();
    }
    return true;
}

// Derives two rates: file is the rate at which the samples are declared to the response processor,
// processing the one the convolution runs at. A d of zero or more is an explicit factor; a
// negative one, or NaN, picks the divisor from the file's own rate.
BEffectIRC::Rates BEffectIRC::ChooseRates(float engineRate, float fileRate, float d, bool preserveLength) noexcept
{
    Rates r;
    // An infinite, NaN or tiny engine rate would break the conversion to int, so 44100 stands in
    // for it.
    const float sr = std::isfinite(engineRate) && engineRate >= 1.0f ? engineRate : 44100.0f;
    int t = static_cast<int>(sr);
    r.file = fileRate;
    if (d >= 0.0f) {
        // Between 0 and 1 the factor would raise the rate: it counts as 1. Above the largest
        // factor offered it counts as that one.
        d = std::clamp(d, 1.0f, kMaxDecFactor);
        // Engine 48000, file 44100 and d = 2 give a processing rate of 24000. Unless the length is
        // preserved, the file is also declared as 22050, so the same frames stand for twice the
        // time.
        if (!preserveLength)
            r.file = static_cast<float>(static_cast<int>(fileRate / d + 0.5f));
        t = static_cast<int>(static_cast<float>(t) / d);
    } else if (fileRate < static_cast<float>(t)) {
        // Looks for a lower rate that still covers the file. Engine 48000 with a 22050 file: not
        // above 32000 or 24000, but above 19200, so div is 2 and processing runs at 24000. A file
        // at or above the engine rate does not get here and keeps the full rate.
        const float tf = static_cast<float>(t);
        float div = 1.0f;
        if (fileRate > tf / 1.5f)
            div = 1.0f;
        else if (fileRate > tf / 2.0f)
            div = 1.5f;
        else if (fileRate > tf / 2.5f)
            div = 2.0f;
        else if (fileRate > tf / 3.0f)
            div = 2.5f;
        else if (fileRate > tf / 4.0f)
            div = 3.0f;
        else if (fileRate > tf / 6.0f)
            div = 4.0f;
        else if (fileRate > tf / 8.0f)
            div = 6.0f;
        t = static_cast<int>(tf / div);
    }
    // RebuildIRC divides by this rate, so it must not be 0.
    r.processing = std::max(t, 1);
    return r;
}

namespace {

// What a rebuild hands the swap job, and what the job hands back to be freed.
struct IRCSwap {
    OVConvolution* conv[BEffectIRC::kNumSlots] = {};
    OVReduceSampleRate* reducer = nullptr;
    BMultiChannelDelayBuffer* dryDelay = nullptr;

    // Runs after the swap job, when the struct holds the objects that were taken out. Freeing them
    // here keeps that work out of the job.
    void destroy() noexcept
    {
        for (OVConvolution*& c : conv)
            deleteToPool(c);
        delete reducer;
        reducer = nullptr;
        deleteToPool(dryDelay);
    }
};

} // namespace

// Builds everything into locals and fresh, which Process does not touch; the members that Process
// reads are written only in the swap job at the end. If the file cannot be loaded or prepared, the
// job still runs with empty pointers, which removes the old response and leaves the wet path
// silent.
void BEffectIRC::RebuildIRC()
{
    const float sr = sampleRate;
    // Recorded before loading, so that a file that fails does not make the rate look changed at
    // the next SetIRC.
    m_rebuildRate = sr;
    ++m_rebuilds;
    const int channels = EffectChannelsIn();
    const int blockSize = servedBlockSize(m_settings.convolutionBlockSize);

    IRCSwap fresh;
    float processingRate = 0.0f;
    int latency = 0;
    int irLength = 0;
    float normGain = 1.0f;
    const bool applyGain = m_settings.autoGain;

    std::vector<std::vector<float>> prepared;
    int preparedChannels = 0;
    int preparedLength = 0;
    int t = 0;
    bool loaded = false;
    // Without channels nothing would be built: the file is loaded once they are set.
    if (!m_settings.irFile.IsEmpty() && channels > 0) {
        BSample sample(m_settings.irFile, BSampleEnums::kFormatUnknown);
        if (sample.LoadSample(false, nullptr, nullptr) == 0) {
            const int frames = sample.GetNumFrames(false);
            const int fileChannels = sample.settings.numChannels;
            const float fileRate = static_cast<float>(sample.settings.sampleRate);
            if (frames > 0 && fileChannels > 0 && fileRate > 0.0f) {
                int nir = fileChannels;
                m_channelMismatch = false;
                // A mono file or one with the effect's channel count is taken as it is. Any other
                // count is fitted to the effect and flagged: a stereo file on four channels gives
                // nir 4, a four-channel file on stereo gives 2, subject to kMaxIRChannels.
                if (!(fileChannels < 2 || fileChannels == channels)) {
                    nir = channels;
                    m_channelMismatch = true;
                }
                nir = std::min(nir, kMaxIRChannels);
                const double grow = std::max(1.0, static_cast<double>(sr) / fileRate);
                // Room for the processed response, allowing for upsampling: 10000 frames at 24000
                // with the engine at 48000 give 10000 * 2 * 1.6 = 32000. The sum is done in double
                // and checked against the limit before the cast to int, so it cannot overflow.
                const double capacity = std::trunc(static_cast<double>(frames) * grow * 1.6);
                if (nir > 0 && capacity <= static_cast<double>(platform::ir::kMaxFrames)) {
                    // The file's channels, read once; IR channel i is file channel i mod Nf.
                    const int read = std::min(fileChannels, nir);
                    std::vector<std::vector<float>> file(static_cast<std::size_t>(read),
                                                         std::vector<float>(static_cast<std::size_t>(frames) + 1, 0.0f));
                    std::vector<float*> rows;
                    for (auto& row : file)
                        rows.push_back(row.data());
                    if (sample.GetFrameRegionF32(0, frames, 0, read, rows.data())) {
                        std::vector<const float*> inputs;
                        // With two channels read and nir 4, the inputs point at file channels 0,
                        // 1, 0, 1.
                        for (int i = 0; i < nir; ++i)
                            inputs.push_back(file[static_cast<std::size_t>(i % read)].data());

                        const Rates rates = ChooseRates(sr, fileRate, m_settings.sampleRateDecFactor,
                                                        m_settings.preserveLengthIR);
                        t = rates.processing;
                        const int cap = static_cast<int>(capacity);
                        auto espace = platform::ir::espaceIf::CreateInstance();
                        using namespace platform::ir;
                        bool ok = espace->Initialize(static_cast<int>(sr), nir, kProcessorBlock) == kOk &&
                                  espace->SetImpulseResponse(inputs.data(), frames, nir, rates.file) == kOk;
                        // Two passes: the target rate is applied and processed alone, and the
                        // filters, stretch, gain, reverse and envelope follow in a second pass,
                        // only if the first succeeded.
                        if (ok) {
                            espace->SetParameter(kParamTargetRate, static_cast<float>(t));
                            espace->ApplyParameterChanges();
                            ok = espace->Process() == kOk;
                        }
                        if (ok) {
                            const int lpE = espace->CreateFilter(kLowPass, kEarly);
                            const int hpE = espace->CreateFilter(kHighPass, kEarly);
                            const int lpL = espace->CreateFilter(kLowPass, kLate);
                            const int hpL = espace->CreateFilter(kHighPass, kLate);
                            espace->SetStretchnPitch(m_settings.lengthRatioER, 1.0f, kEarly);
                            espace->SetFilterParameter(lpE, m_settings.freqLowPassER, 0.0f, 1.0f);
                            espace->SetFilterParameter(hpE, m_settings.freqHighPassER, 0.0f, 1.0f);
                            espace->SetStretchnPitch(m_settings.lengthRatioLR, 1.0f, kLate);
                            espace->SetFilterParameter(lpL, m_settings.freqLowPassLR, 0.0f, 1.0f);
                            espace->SetFilterParameter(hpL, m_settings.freqHighPassLR, 0.0f, 1.0f);
                            espace->SetParameter(kParamAutoGain, m_settings.autoGain ? 1.0f : 0.0f);
                            espace->SetParameter(kParamReverse, m_settings.reverse ? 1.0f : 0.0f);
                            // A negative cross point is not passed on, which leaves the
                            // processor's own value in force. The value in use is read back into
                            // m_crossPoint below.
                            if (m_settings.erLrCrossPoint >= 0.0f)
                                espace->SetParameter(kParamCrossPoint, m_settings.erLrCrossPoint);
                            if (m_settings.envActive) {
                                EnvelopePoint points[kNumEnvPoints];
                                // Level comes before time in each point, the reverse of the
                                // argument order of SetIRC.
                                for (int i = 0; i < kNumEnvPoints; ++i)
                                    points[i] = {m_settings.envLevel[i], m_settings.envTime[i]};
                                espace->SetEnvelope(points, kNumEnvPoints);
                            }
                            espace->ApplyParameterChanges();
                            ok = espace->Process() == kOk;
                            if (ok) {
                                prepared.assign(static_cast<std::size_t>(nir), std::vector<float>(static_cast<std::size_t>(cap)));
                                std::vector<float*> outputs;
                                for (auto& row : prepared)
                                    outputs.push_back(row.data());
                                // Goes in as the capacity of each row and is read afterwards as
                                // the length actually written.
                                preparedLength = cap;
                                ok = espace->GetProcessImpulseResponse(outputs.data(), &preparedLength,
                                                                      &preparedChannels) == kOk &&
                                     preparedLength > 0 && preparedChannels > 0;
                                m_crossPoint = espace->GetParameter(kParamCrossPoint);
                            }
                            for (int f : {lpE, hpE, lpL, hpL})
                                espace->DestroyFilter(f);
                        }
                        // Reached on success and on failure alike, after the filters have been
                        // destroyed, so the instance is released on both paths.
                        platform::ir::espaceIf::DestroyInstance(espace);
                        loaded = ok;
                    }
                }
            }
        }
        // Forgetting the name makes the next SetIRC with the same file count as a change, so
        // loading is tried again.
        if (!loaded)
            m_settings.irFile = BFileName{};
    }

    if (loaded) {
        processingRate = static_cast<float>(t);
        // Rate reducer and dry delay (steps 5 and 6).
        if (static_cast<float>(t) != sr) {
            fresh.reducer = new OVReduceSampleRate(sr, static_cast<float>(t), channels);
            if (!fresh.reducer->IsValid()) {
                delete fresh.reducer;
                fresh.reducer = nullptr;
            }
        }
        if (m_latencyCompensationActive && blockSize > 0) {
            // The delay is counted in engine frames although the block is counted at the
            // processing rate: block 256, engine 48000 and processing 24000 give 512.
            const int delay = static_cast<int>(static_cast<double>(blockSize) * sr / t);
            fresh.dryDelay = newFromPool<BMultiChannelDelayBuffer>();
            if (fresh.dryDelay != nullptr) {
                fresh.dryDelay->SetNumChannels(channels);
                fresh.dryDelay->Setup(delay);
                fresh.dryDelay->validFrames = 0;
                // A line without storage is dropped and latency stays 0, so GetLatency never
                // reports a delay that is not applied.
                if (fresh.dryDelay->data == nullptr)
                    deleteToPool(fresh.dryDelay);
                else
                    latency = delay;
            }
        }

        // Pre-delay and the effect's own response arrays (steps 8 and 9).
        freeIR();
        const float preDelayMs = std::isfinite(m_settings.preDelay) ? std::clamp(m_settings.preDelay, 0.0f, kMaxPreDelayMs) : 0.0f;
        // 50 ms at a processing rate of 24000 is 1200 frames, placed as zeros in front of each
        // channel. They count towards irLength and therefore towards the tail.
        m_preDelayFrames = static_cast<int>(static_cast<float>(t) * preDelayMs * 0.001f);
        irLength = preparedLength + m_preDelayFrames;
        // At least 1 here, which the modulo in the pair loop below depends on.
        m_irChannels = std::min(preparedChannels, kMaxIRChannels);
        for (int c = 0; c < m_irChannels; ++c) {
            m_ir[c].reset(new float[static_cast<std::size_t>(irLength)]);
            std::fill(m_ir[c].get(), m_ir[c].get() + m_preDelayFrames, 0.0f);
            std::copy(prepared[c].begin(), prepared[c].begin() + preparedLength, m_ir[c].get() + m_preDelayFrames);
        }
        // Normalising gain (step 10).
        double most = 0.0;
        // Finds the energy of the loudest channel. One gain is derived from it for all channels,
        // which keeps their balance.
        for (int c = 0; c < m_irChannels; ++c) {
            double e = 0.0;
            for (int i = 0; i < irLength; ++i)
                e += static_cast<double>(m_ir[c][i]) * m_ir[c][i];
            most = std::max(most, e);
        }
        // An energy of 0.5 gives gain 1 and 2.0 gives 0.5; 0.01 would give about 7.1 and is held
        // at 2. Below 0.001 the gain is 1, which also avoids dividing by zero for a silent
        // response.
        normGain = most >= 0.001 ? std::min(2.0f, static_cast<float>(std::sqrt(1.0 / (2.0 * most)))) : 1.0f;
        prepared.clear();

        // One convolution per channel pair (step 12).
        for (int j = 0; j < kNumSlots && 2 * j < channels; ++j) {
            OVConvolution* conv = newFromPool<OVConvolution>();
            // The slot stays null and Process writes silence for that pair.
            if (conv == nullptr)
                continue;
            // Response channels repeat when the effect has more: a mono response serves both sides
            // of each pair. With three effect channels the second pair has one channel only, and
            // its second pointer stays null.
            float* pair[2] = {m_ir[(2 * j) % m_irChannels].get(), nullptr};
            int pairChannels = 1;
            if (2 * j + 1 < channels) {
                pair[1] = m_ir[(2 * j + 1) % m_irChannels].get();
                pairChannels = 2;
            }
            if (!conv->SetIR(pair, irLength, pairChannels, blockSize, static_cast<float>(t)))
                deleteToPool(conv);
            fresh.conv[j] = conv;
        }
    } else {
        freeIR();
        m_irChannels = 0;
        m_preDelayFrames = 0;
        m_channelMismatch = false;
    }

    // The swap (step 13): one job between two blocks; the objects taken out come back in fresh.
    auto swap = [this, &fresh, processingRate, latency, irLength, normGain, applyGain] {
        // These members change together, so no block sees a new convolver with an old gain,
        // latency or length.
        m_processingRate = processingRate;
        m_normGain = normGain;
        m_applyGain = applyGain;
        for (int j = 0; j < kNumSlots; ++j)
            std::swap(m_conv[j], fresh.conv[j]);
        std::swap(m_reducer, fresh.reducer);
        std::swap(m_dryDelay, fresh.dryDelay);
        m_latency = latency;
        m_irLength = irLength;
        // A tail still counting for the old response must not outlast the new one.
        if (m_tailCountdown > irLength)
            m_tailCountdown = irLength;
    };
    RunSyncedJob(m_jobManager.load(std::memory_order_acquire), swap);
    // The job works on fresh by reference, so it has to be finished by now. What is destroyed here
    // are the previous objects.
    fresh.destroy();
}

// ---- BEffectIRC: processing -------------------------------------------------------------------

void BEffectIRC::Process(BProcessData& data, bool replace)
{
    // The limit matches the length of kSilence and of the reducer's work rows.
    const int n = std::clamp(blockSize, 0, kMaxFrames);
    const int nch = EffectChannelsIn();

    // A running mean that moves a tenth of the way per block and is seeded by the first one: 512
    // followed by 256 gives 486.4.
    m_smoothedBlockSize = m_smoothedBlockSize == 0.0 ? n : m_smoothedBlockSize + 0.1 * (n - m_smoothedBlockSize);
    if (m_engineChoicePending) {
        m_engineChoicePending = false;
        // Chosen only when a signal starts, so the engine does not change in the middle of a
        // sound. The FFT library is used when the response is short compared with the usual block.
        m_useFFT = static_cast<double>(m_irLength) < m_smoothedBlockSize * kFFTFramesPerBlockFrame;
    }

    float* out[kMaxEffectChannels] = {};
    float* in[kMaxEffectChannels] = {};
    for (int c = 0; c < nch; ++c) {
        out[c] = data.ScratchChannel(c);
        // Missing inputs read from the shared zero block, so the code below needs no null test for
        // them.
        in[c] = srcBuf[c] != nullptr ? srcBuf[c] : const_cast<float*>(kSilence);
    }

    // Dry path, delayed by the convolution's latency when compensating.
    bool delayed = false;
    if (m_dryDelay != nullptr && n > 0) {
        m_dryDelay->DelayInto(out, in, m_latency, n, true);
        // Channels beyond the line (a wider layout whose rebuild is still marked) pass undelayed.
        for (int c = std::max(m_dryDelay->numChannels, 0); c < nch; ++c)
            std::copy(in[c], in[c] + n, out[c]);
        delayed = true;
    }
    // Must come before the convolvers: a delayed dry signal sits in the same scratch channels that
    // they overwrite with the wet signal.
    SmoothVolumeDry(data, n, replace, delayed);

    // Wet path, at the processing rate.
    int m = n;
    float* const* wetIn = in;
    if (m_reducer != nullptr && n > 0) {
        // From here m counts frames at the processing rate and n frames at the engine rate.
        m = static_cast<int>(std::min<unsigned>(m_reducer->down.getOutputFramesFor(static_cast<unsigned>(n)), kMaxFrames));
        m_reducer->down.convert(in, static_cast<unsigned>(n), m_reducer->work, static_cast<unsigned>(m),
                                static_cast<unsigned>(std::min(nch, m_reducer->channels)));
        wetIn = m_reducer->work;
    }
    for (int j = 0; j < kNumSlots && 2 * j < nch; ++j) {
        OVConvolution* conv = m_conv[j];
        float* pairOut[2] = {out[2 * j], 2 * j + 1 < nch ? out[2 * j + 1] : nullptr};
        // A stereo pair left over from a wider layout (its rebuild still marked) writes both
        // outputs: the unused one goes to the next scratch channel, which no output reads.
        if (pairOut[1] == nullptr && conv != nullptr && conv->irChannels == 2)
            pairOut[1] = data.ScratchChannel(2 * j + 1);
        // A last channel without a partner feeds its own signal to both inputs.
        float* pairIn[2] = {wetIn[2 * j], 2 * j + 1 < nch ? wetIn[2 * j + 1] : wetIn[2 * j]};
        // Work rows beyond the reducer's channel count are null and are replaced by silence.
        if (pairIn[0] == nullptr)
            pairIn[0] = const_cast<float*>(kSilence);
        if (pairIn[1] == nullptr)
            pairIn[1] = const_cast<float*>(kSilence);
        if (conv != nullptr) {
            conv->useFFT = m_useFFT;
            conv->processBuffer(pairIn, pairOut, m);
        } else {
            for (float* o : pairOut)
                if (o != nullptr)
                    std::fill(o, o + m, 0.0f);
        }
    }
    // Applied before the conversion back up, so the loop covers m frames rather than n.
    if (m_applyGain)
        for (int c = 0; c < nch; ++c)
            for (int i = 0; i < m; ++i)
                out[c][i] *= m_normGain;
    // Counts in processing-rate frames, like m_irLength: 600 with blocks of 256 goes 344, 88, 0.
    if (m_tailCountdown > 0)
        m_tailCountdown = std::max(0, m_tailCountdown - m);
    if (m_reducer != nullptr && n > 0) {
        const int rch = std::min(nch, m_reducer->channels);
        // The converter reads from out, so its result goes to the work rows first and is copied
        // back afterwards.
        m_reducer->up.convert(out, static_cast<unsigned>(m), m_reducer->work, static_cast<unsigned>(n),
                              static_cast<unsigned>(rch));
        for (int c = 0; c < rch; ++c)
            std::copy(m_reducer->work[c], m_reducer->work[c] + n, out[c]);
    }
    SmoothVolumeAndOut(data, n, replace, false);
}
