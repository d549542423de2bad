#pragma once
// BSampleRMSCache: the RMS envelope of one sample that transient detection scans: one value per
// frame, the root mean square of the last W frames of the channel mean, optionally high-passed.
// One process-wide instance (BSample::rmsCache) keeps the last envelope, so a new detection
// with another sensitivity costs one scan. It is keyed on the sample's audio serial, which
// changes when the audio is freed or replaced, so it never serves a freed or edited sample.
// Not locked: slicing runs on the engine's editing thread only.

#include <cstdint>
#include <memory>

class BSample;

class BSampleRMSCache {
public:
    BSampleRMSCache() = default;
    BSampleRMSCache(const BSampleRMSCache&) = delete;
    BSampleRMSCache& operator=(const BSampleRMSCache&) = delete;

    // [control] Recomputes the envelope of sample with window frames and a high-pass at
    // cutoffHz (0 or less: no filter) unless it holds exactly that. A null sample, a sample of
    // window frames or fewer, or audio that cannot be read leaves it without values.
    void Update(const BSample* sample, int window, float cutoffHz);
    // [control] Drops the values and the key.
    void Clear() noexcept;

    bool HasValues() const noexcept { return m_numValues > 0; }
    // Values 0 .. GetNumValues() - 1 are computed (the sample's frames less the window).
    const float* GetValues() const noexcept { return m_values.get(); }
    int GetNumValues() const noexcept { return m_numValues; }
    // The sample's frame count when the values were computed.
    int GetNumFrames() const noexcept { return m_numFrames; }

private:
    const BSample* m_sample = nullptr;
    std::uint64_t m_serial = 0;
    int m_window = 0;
    float m_cutoff = 0.0f;
    int m_rate = 0;
    int m_numFrames = 0;
    int m_numValues = 0;
    std::unique_ptr<float[]> m_values; // m_numFrames floats
};
