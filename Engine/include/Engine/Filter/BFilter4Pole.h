#pragma once
// BFilter4Pole: the four-pole filter family: two cascaded second-order sections over up to 16
// channels (y = b0 x + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] + a2 y[n-2], the second section fed by
// the first, the output scaled by a gain), starting from a fourth-order Butterworth low-pass
// prototype at 1 radian per sample. BFilter4PoleHP turns the prototype into a high-pass.
// This holds the direct (fixed-coefficient) path that sample DC removal runs; one object is used by
// one thread at a time.

#include <cstdint>

struct BFilterSection {
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    float a1 = 0.0f, a2 = 0.0f;
};

template <typename T>
class BFilter4Pole {
public:
    static constexpr int kMaxChannels = 16;
    static constexpr int kMemoryPerChannel = 8;

    // Stores the rate, resets and loads the low-pass prototype.
    void Initialize(float rate);
    // Clears the per-channel memory; the coefficients are recomputed from the parameters at the
    // next block (last cut-off and resonance -1).
    void Reset() noexcept;
    void ClearMemory() noexcept;
    void SetBlockSize(int frames) noexcept { blockSize = frames; }
    void SetNumChannels(int channels) noexcept { numChannels = channels < 0 ? 0 : channels > kMaxChannels ? kMaxChannels : channels; }
    // Channel c reads blockSize values from source and writes them to destination (may alias).
    void SetChannel(int c, const T* source, T* destination) noexcept
    {
        if (c >= 0 && c < kMaxChannels) {
            src[c] = source;
            dst[c] = destination;
        }
    }
    // [any thread owning the object] Runs both sections over one block of every channel.
    void Process() noexcept;

    float GetRate() const noexcept { return rate; }
    float GetRateFactor() const noexcept { return rateFactor; }
    const BFilterSection& GetSection(int i) const noexcept { return sections[i & 1]; }
    float GetOutputGain() const noexcept { return outputGain; }

protected:
    float rate = 44100.0f;
    float rateFactor = 1.0f;
    BFilterSection prototype[2];
    BFilterSection sections[2];
    float outputGain = 1.0f;
    bool direct = false;
    float cutoff = 0.0f;
    float resonance = 0.0f;
    float lastCutoff = -1.0f;
    float lastResonance = -1.0f;
    bool updateCoefficients = true;
    int blockSize = 1;
    int numChannels = 0;
    const T* src[kMaxChannels] = {};
    T* dst[kMaxChannels] = {};
    // Per channel: x[n-1], x[n-2], section 1's y[n-1], y[n-2], section 2's y[n-1], y[n-2].
    double memory[kMaxChannels][kMemoryPerChannel] = {};
};

class BFilter4PoleHP : public BFilter4Pole<float> {
public:
    // Sets the direct path and the high-pass at `cutoffHz` (-3 dB at 0.99713 x cutoffHz).
    void SetFilter_direct(float cutoffHz) noexcept;
};

extern template class BFilter4Pole<float>;
