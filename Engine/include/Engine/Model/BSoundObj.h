#pragma once
// BSoundObj: base of every processing object (effects, filters, modulators, playback machines):
// sample rate, block size, channel counts and the source and destination channel pointers of
// the current block. Objects live in blocks of the global real-time pool, owned by the slot
// container or voice template that built them. Configured on the control thread while the
// audio thread cannot use them, or on the audio thread right before Process ([audio]).

#include "Engine/EngineCore/EngineConfig.h"

#include <cstdint>

struct BProcessData;
class BContMod;
class BMachineBase;
class SyncedThreadingJobManager;

class BSoundObj {
public:
    static constexpr int kMaxChannels = 64;

    BSoundObj() noexcept = default;
    BSoundObj(const BSoundObj&) = delete;
    BSoundObj& operator=(const BSoundObj&) = delete;
    virtual ~BSoundObj() = default;

    // [control] Sets the sample rate and the rate-dependent state.
    virtual void Initialize(float rate);
    // [control] Clears the running state (delay lines, envelopes); parameters stay.
    virtual void Reset();
    // Recomputes the rate-dependent state.
    virtual void UpdateSampleRate(float rate);
    // [audio] Frames of the next Process call; clamped to 0..EngineConfig::kMaxBlockFrames.
    // The setters the chain calls for every effect of every block are inline.
    virtual void SetBlockSize(int frames) { blockSize = clampCount(frames, EngineConfig::kMaxBlockFrames); }
    // [control] Makes the object ready for up to `channels` input and output channels, so that
    // the audio path's SetNumChannels* with a count up to it allocate nothing, and sets both
    // counts to it. Storage the running object uses is swapped in through a job of `manager`
    // (null: the audio path cannot reach the object). The default only sets the counts.
    virtual void PrepareChannels(int channels, SyncedThreadingJobManager* manager);
    // [audio] Input and output channel counts, clamped to 0..kMaxChannels. Never allocate.
    virtual void SetNumChannels(int channels)
    {
        numChannelsIn = clampCount(channels, kMaxChannels);
        numChannelsOut = numChannelsIn;
    }
    virtual void SetNumChannelsIn(int channels);
    virtual void SetNumChannelsOut(int channels);
    // [audio] Channel pointers of the block; a channel outside 0..kMaxChannels-1 is ignored.
    virtual void SetSourceBuffer(float* buffer, int channel)
    {
        if (channel >= 0 && channel < kMaxChannels)
            srcBuf[channel] = buffer;
    }
    virtual void SetDestBuffer(float* buffer, int channel);
    // [audio] The object writes in place. The audio path gives the channel count of its block:
    // the full tables are 1 KB per object, 16 cache lines for two channels' pointers.
    virtual void SetDestBufToSrcBuf();
    virtual void SetDestBufToSrcBuf(int channels)
    {
        // Most blocks have one or two channels: those directly, as a copy call costs more to set
        // up than they take (the compiler makes the loop such a call).
        const int n = clampCount(channels, kMaxChannels);
        if (n > 0)
            dstBuf[0] = srcBuf[0];
        if (n > 1)
            dstBuf[1] = srcBuf[1];
        for (int c = 2; c < n; ++c)
            dstBuf[c] = srcBuf[c];
    }
    // [audio] Takes the coefficients of a template object of the same class; others are ignored.
    virtual void CopyCoefficients(BSoundObj* from);
    // Frames of delay the object adds to its signal.
    virtual int GetLatency() const { return 0; }
    // [audio] Processes blockSize frames from the source into the destination channels.
    virtual void Process(BProcessData& data, bool replace) = 0;
    // The object as a running modulator, null for every other kind. The render path asks this
    // of each modulator slot of each voice in every block, where a dynamic_cast would search the
    // class hierarchy each time.
    virtual BContMod* AsContMod() noexcept { return nullptr; }
    virtual const BContMod* AsContMod() const noexcept { return nullptr; }
    // The object as a playback machine, null for every other kind; asked of each voice's source
    // slot in every block, for the same reason.
    virtual BMachineBase* AsMachine() noexcept { return nullptr; }
    virtual const BMachineBase* AsMachine() const noexcept { return nullptr; }

    float GetSampleRate() const noexcept { return sampleRate; }
    int GetBlockSize() const noexcept { return blockSize; }
    int GetNumChannelsIn() const noexcept { return numChannelsIn; }
    int GetNumChannelsOut() const noexcept { return numChannelsOut; }
    float* GetSourceBuffer(int channel) const noexcept;
    float* GetDestBuffer(int channel) const noexcept;

    // Kind code: what a template builder built the object for (-1 unset). Serial: the engine's
    // template counter when it was built (-1 until then); voice copies keep both.
    std::int32_t classId = -1;
    std::int32_t serial = -1;

    // ---- value conversions of the parameter property table (BSoundObjConversions.cpp) -------
    // Stateless: natural value <-> unity value <-> display text. Display functions write one
    // NUL-terminated text into a caller buffer of at least kDisplayTextSize bytes; parses clean
    // the text through BString::MakeNumInputSafe (the calling thread's buffer) and read a text
    // without a leading number as 0. Callable from any thread.
    static constexpr int kDisplayTextSize = 64;

    static float NatToUnity_Identity(float x);
    static float UnityToNat_Identity(float u);
    static void NatToDisplay_Identity(float x, char* text);
    static float DisplayToNat_Identity(char* text);
    static void NatToDisplay_Percent(float x, char* text);
    static float DisplayToNat_Percent(char* text);
    // |v| >= 1000 as "%5.1fk" of v/1000, |v| >= 1 as "%5.1f", below as "%5.2f".
    static void NatToDisplay_Real(float x, char* text);
    // The number times 1000 when the cleaned text ends in k ("12k", "1,5 K").
    static float DisplayToNat_Real(char* text);
    static float DisplayToNat_Real_Unipolar(char* text);
    // Cube-law gains with 0, 12 and 24 dB of headroom (factor 1, 4 and 16 at unity 1).
    static float NatToUnity_Gain_Pow3_0(float x);
    static float UnityToNat_Gain_Pow3_0(float u);
    static float NatToUnity_Gain_Pow3_12(float x);
    static float UnityToNat_Gain_Pow3_12(float u);
    static float NatToUnity_Gain_Pow3_24(float x);
    static float UnityToNat_Gain_Pow3_24(float u);
    // Gains shown at 6 dB per doubling; "-inf" below 1e-9.
    static void NatToDisplay_Gain(float x, char* text);
    static float DisplayToNat_Gain(char* text);
    // Pan -1..1 shown as "25 L", "center", "33 R".
    static float NatToUnity_Pan(float x);
    static float UnityToNat_Pan(float u);
    static void NatToDisplay_Pan(float x, char* text);
    static float DisplayToNat_Pan(char* text);
    // Tune in octaves (-3..3), shown in semitones.
    static float NatToUnity_Tune(float x);
    static float UnityToNat_Tune(float u);
    static void NatToDisplay_Tune(float x, char* text);
    static float DisplayToNat_Tune(char* text);
    static float NatToUnity_Quadratic(float x);
    static float UnityToNat_Quadratic(float u);
    static float NatToUnity_CubicBi(float x);
    static float UnityToNat_CubicBi(float u);
    // Negative or not-a-number usage shows "off".
    static void NatToDisplay_CPUUsage(float x, char* text);
    static float DisplayToNat_CPUUsage(char* text);

protected:
    static constexpr int clampCount(int n, int most) noexcept { return n < 0 ? 0 : (n > most ? most : n); }

    float sampleRate = 44100.0f;
    std::int32_t blockSize = 0;
    std::int32_t numChannelsIn = 0;
    std::int32_t numChannelsOut = 0;
    float* srcBuf[kMaxChannels] = {};
    float* dstBuf[kMaxChannels] = {};
};
