#pragma once
// BFilterBase_MF: the modulatable filter. Adds to BFilterBase the two generic controls, cutoff and
// Q as unity values 0..1, their per-block modulation buffers, their smoothing and the block driver
// that cuts a block into ranges between which the coefficients are redesigned at 32-frame control
// steps. Concrete filters implement the design (SetFilterInt) and the sample loop (ProcessInt).
// Targets are written between blocks (parameter applier, CopyCoefficients); one render thread
// processes the object at a time. The modulation buffers are borrowed for one block.

#include "Engine/Filter/BFilterBase.h"

#include <algorithm>

class BFilterBase_MF : public BFilterBase {
public:
    static constexpr int kControlStep = 32;

    BFilterBase_MF() noexcept = default;

    void Initialize(float rate) override;
    // [control] Stores fs and the rate factor and forgets the last design, so that the next
    // Process designs for the new rate (unity values alone would skip it). No reset.
    void UpdateSampleRate(float rate) override;
    // [control] Parameters-changed set, countdown 0, has-signal cleared, smoothed values = targets,
    // last design forgotten, level-changed mark set: the next Process designs at once without a
    // glide.
    void Reset() override;
    // [audio] Takes the template's target cutoff (followed by the ramp) and Q; no coefficients,
    // history or smoothed values. Objects of another class are ignored.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] The block driver; write is passed to every ProcessInt of the block.
    void Process(BProcessData& data, bool write) override;

    // [audio] Design the coefficients for a unity cutoff and Q.
    virtual void SetFilterInt(float cutoffUnity, float qUnity) = 0;
    void ProcessInt(BProcessData& data, int first, int count, bool write) override = 0;

    virtual void AnticipateValueSmoothing();
    virtual float GetCurCutoffUnity() const { return cutoffUnity; }
    virtual float GetCurQUnity() const { return qUnity; }
    virtual void SetModDataCutoff(float* data) { modDataCutoff = data; }
    virtual void SetModDataQ(float* data) { modDataQ = data; }
    virtual void SetModDataConstCutoff(bool constant) { modDataConstCutoff = constant; }
    virtual void SetModDataConstQ(bool constant) { modDataConstQ = constant; }
    virtual bool ModDataConstant() const { return modDataConstCutoff && modDataConstQ; }
    virtual bool IsModulated() const { return modDataCutoff != nullptr || modDataQ != nullptr; }
    bool IsSmoothing() const { return smoothing; }

    // [control] Targets as the parameter applier writes them (clamped to 0..1); a template's cutoff
    // reaches a voice filter through CopyCoefficients, which ramps it.
    void SetCutoffUnity(float u);
    void SetQUnity(float u);
    // [control] A filter embedded in an effect, which takes no ramp: cutoff and Q become the
    // targets, are designed at once and become the current (smoothed) values too.
    void SetFilterFixed(float cutoff, float q);
    float GetSmoothCutoffUnity() const { return smoothCutoffUnity; }
    float GetSmoothQUnity() const { return smoothQUnity; }

    // Designed cutoff in Hz: fs x cutoffAngle / pi.
    float GetCutoffFreq() const override;
    // The angle pi f / fs of a frequency in Hz.
    float GetCutoffDisplay2Effective(float hz) const;
    // The angle before the class factor: the truncated-series exponential law over 0..1.
    float UnityToCutoffAngle(float u) const;
    // Frequency in Hz of a unity cutoff for class factors g and h.
    float UnityToCutoffHz(float u, float g, float h) const;
    // Inverse of UnityToCutoffHz for the pole filters, refined by CorrectCutoffRounding.
    float PoleCutoffUnity(float hz, float g, float h) const;
    // Moves u in 0.001 then 0.0001 steps until its frequency brackets hz; every search stops when
    // u leaves (0, 1), so it cannot loop forever.
    float CorrectCutoffRounding(float u, float hz, float g, float h) const;
    float GetRateFactor() const { return rateFactor; }

protected:
    // [audio] Called by Process after the design of a new 32-frame control period; step is the
    // period's index into this block's modulation buffers. Filters with modulation targets of
    // their own take their values here.
    virtual void ControlPeriodStarted(int step) { (void)step; }
    // True (and remembered) when the inputs differ by more than 1e-6 from the last design.
    bool DesignChanged(float cutoff, float q);
    // [audio] Whether a sample of the current block in one of the first `channels` destination
    // channels exceeds `threshold` in magnitude.
    bool BlockOutputExceeds(int channels, float threshold) const noexcept;
    // The cutoff pitch of the exponential-table filters: 20 below unity 0, 20..120 across 0..1.
    static float CutoffPitch(float cutoffUnity) noexcept
    {
        return cutoffUnity < 0.0f ? 20.0f : 100.0f * std::min(cutoffUnity, 1.0f) + 20.0f;
    }

    float* modDataCutoff = nullptr;
    float* modDataQ = nullptr;
    bool modDataConstCutoff = false;
    bool modDataConstQ = false;
    float cutoffUnity = 0.0f;
    float qUnity = 0.0f;
    float lastCutoffUnity = 0.0f;
    float lastQUnity = 0.0f;
    float smoothQUnity = 0.0f;
    float smoothCutoffUnity = 0.0f;
    float rampCutoff = 0.0f;
    float rampCutoffTarget = 0.0f;
    float cutoffAngle = 0.0f;
    float rateFactor = 0.0f;
    float outGain = 0.0f;
};
