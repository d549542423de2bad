#pragma once
// BEffectMod: base of the modulated-delay effects (chorus, flanger) and of the phaser. It owns one
// circular line of 4096 floats per channel (global pool, locked when the system allows), the
// shared write and tail positions and the per-channel tail markers that keep the effect running
// until what it holds has left the line. The lines are taken on the control side (Initialize,
// PrepareChannels); the audio path's SetNumChannels only uses the lines that exist. Each LFO
// advances at an update rate of its own, which follows the sample rate; the setters derive the
// LFO increments from it. Pool-allocated, owned by a BSoundObjContainer; rates and channel
// counts set on the control thread while the audio thread cannot use the object.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEffectMod : public BEffectPassThrough {
public:
    static constexpr int kMaxLFOs = 4;
    // Channels beyond these are clamped: the effect processes at most 16.
    static constexpr int kMaxModChannels = 16;
    static constexpr int kLineLength = 4096;
    static constexpr int kLineMask = kLineLength - 1;
    // A line sample above this (2^-16) keeps the effect running.
    static constexpr float kTailFloor = 1.52587891e-05f;

    BEffectMod() noexcept = default;
    ~BEffectMod() override;

    // [control] Stores the rate, resets, and takes lines for the input channel count.
    void Initialize(float rate) override;
    // [control] Every LFO's update rate becomes the sample rate.
    void UpdateSampleRate(float rate) override;
    // [control] Levels as the base; the lines cleared, nothing pending.
    void Reset() override;
    // [control] Takes lines for `channels` channels when fewer exist, then sets the count.
    void PrepareChannels(int channels, SyncedThreadingJobManager* manager) override;
    // [audio] Levels and route as the base, output level as the pass-through.
    void CopyCoefficients(BSoundObj* from) override;
    bool CanDoDryWet() const override { return true; }
    int GetLatency() const override { return 0; }
    bool ReplacesWholeOutput() const override { return false; }
    bool ProcessLeavingDelay(BProcessData& data, BDeferredDelay& left) override
    {
        (void)left;
        Process(data, true);
        return false;
    }
    // [audio] True marks every input channel pending until its line has run out.
    void SetHasSignal(bool signal) override;
    bool GetHasSignal() const override { return m_pending > 0 || inputDelayPending(); }

    // The parameter-only instance of a slot never takes delay memory.
    void SetTemplate(bool isTemplate) noexcept { m_template = isTemplate; }
    void SetParameterTemplate(bool on) noexcept override { SetTemplate(on); }
    int LineChannels() const noexcept { return m_lineChannels; }
    int WritePosition() const noexcept { return m_writePos; }
    float LFOUpdateRate(int lfo) const noexcept { return m_lfoUpdateRate[lfo & (kMaxLFOs - 1)]; }

    // Four-point Lagrange read of a line at fractional position x - 1 (x positive).
    static float ReadInterpolated(const float* line, float x) noexcept
    {
        const int n = static_cast<int>(x);
        const float d = x - static_cast<float>(n) + 1.0f;
        const float y0 = line[(n - 2) & kLineMask];
        const float y1 = line[(n - 1) & kLineMask];
        const float y2 = line[n & kLineMask];
        const float y3 = line[(n + 1) & kLineMask];
        return (d - 3.0f) * (y1 * d * (d - 2.0f) - y2 * d * (d - 1.0f)) * 0.5f +
               (y3 * d * (d - 1.0f) * (d - 2.0f) - y0 * (d - 1.0f) * (d - 2.0f) * (d - 3.0f)) * 0.16666667f;
    }

protected:
    // Whether the class keeps delay lines (the phaser keeps none).
    virtual bool usesLines() const noexcept { return true; }
    float* lineOf(int channel) const noexcept
    {
        return channel >= 0 && channel < m_lineChannels ? m_lines[channel] : nullptr;
    }
    void clearLines() noexcept;
    // [audio] Tail check of one channel at position t, after the frame's sample is written.
    void trackTail(int channel, const float* line, int t) noexcept
    {
        if (m_marker[channel] == t) {
            if (m_pending > 0)
                --m_pending;
            m_marker[channel] = -1;
        }
        const float v = line[t];
        if (v > kTailFloor || v < -kTailFloor)
            m_marker[channel] = t;
    }
    void advancePositions(int frames) noexcept
    {
        m_writePos = (m_writePos + frames) & kLineMask;
        m_tailPos = m_writePos;
    }

    std::int32_t m_writePos = 0;
    std::int32_t m_tailPos = 0;

private:
    bool allocLines(int channels) noexcept;
    void releaseLines() noexcept;

    float m_lfoUpdateRate[kMaxLFOs] = {44100.0f, 44100.0f, 44100.0f, 44100.0f};
    float* m_memory = nullptr;
    std::size_t m_memoryBytes = 0;
    bool m_locked = false;
    bool m_template = false;
    std::int32_t m_lineChannels = 0;
    float* m_lines[kMaxModChannels] = {};
    std::int32_t m_marker[kMaxModChannels] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::int32_t m_pending = 0;
};
