#pragma once
// BFilterSimpleLPHP: the simple low-pass/high-pass filter (sub-type 82). Two core-backed filters
// held by value, a high-pass over the extended-range DJ core (type "AR HP2", resonance 0) and a
// low-pass over the extended-range ladder core, run one after the other: the signal passes the
// high-pass, then the low-pass. It designs nothing itself; cutoff questions are answered by the
// low-pass part, and the owner sets and modulates each part's cutoff through GetLowPass() and
// GetHighPass(). Pool-allocated, owned by a voice, bus or slot; Process on the thread that renders
// the owner, everything else between blocks (as every filter). Nothing here locks or allocates.

#include "Engine/Filter/BFilterBase_MF.h"
#include "Engine/Filter/BFilterSimpleHP.h"
#include "Engine/Filter/BFilterSimpleLP.h"

class BFilterSimpleLPHP : public BFilterBase_MF {
public:
    // The high-pass part's fixed core type ("AR HP2") as its normalised type parameter.
    static constexpr float kHighPassType = 2.0f / 8.0f;

    BFilterSimpleLPHP() noexcept;
    // Members go high-pass part, low-pass part, own base.
    ~BFilterSimpleLPHP() override = default;

    // [control] Both parts in turn (low-pass first): each core is re-initialised at fs and left
    // suspended until signal arrives.
    void Initialize(float rate) override;
    // [control] Both parts re-rated; their cores run afterwards.
    void UpdateSampleRate(float rate) override;
    // [audio] From another simple LP/HP filter: its own filter-base copy, then for each part the
    // part's copy (filter base, core clone, parameter values).
    void CopyCoefficients(BSoundObj* from) override;
    // [control] Both parts reset; their cores stay suspended until signal arrives.
    void Reset() override;

    // [audio] Buffers, block size and channel counts reach both parts (and this object, so its
    // own getters answer as the low-pass part's).
    void SetSourceBuffer(float* buffer, int channel) override;
    void SetDestBuffer(float* buffer, int channel) override;
    void SetDestBufToSrcBuf() override;
    void SetDestBufToSrcBuf(int channels) override;
    void SetBlockSize(int frames) override;
    void SetNumChannels(int channels) override;
    void SetNumChannelsIn(int channels) override;
    void SetNumChannelsOut(int channels) override;
    void DisableLatencyCompensation() override;
    int GetLatency() const override { return 0; }

    // [audio] Each part's signal state; no signal suspends its core, signal resumes a core at rest.
    void SetHasSignal(bool signal) override;
    // True while either part reports signal or either core runs.
    bool GetHasSignal() const override;
    // [audio] Suspends both cores.
    void onSuspend() override;

    // [audio] The high-pass part, then the low-pass part, with the same write flag. Writing, the
    // low-pass part reads what the high-pass part wrote, so separate source and destination
    // buffers filter in series as in-place ones do. Adding, each part adds into the destination
    // and the low-pass part reads the source: the series holds only in place, as before.
    void Process(BProcessData& data, bool write) override;
    void ProcessInt(BProcessData&, int, int, bool) override {}
    void SetFilterInt(float, float) override {}

    // [control] The low-pass core's response times the high-pass core's, on the display grid.
    using BFilterBase::GetMagnitudeResponse;
    void GetMagnitudeResponse(double* out, int count) override;
    float GetCuttofDisplay2UnityInt(float) const override { return 0.0f; }
    // A typed cutoff through the low-pass part's law.
    float GetCuttofDisplay2Unity(const char* text) const override { return m_lowPass.GetCuttofDisplay2Unity(text); }

    void AnticipateValueSmoothing() override;
    // The low-pass part's cutoff and resonance (its parameters 1 and 2).
    float GetCurCutoffUnity() const override { return m_lowPass.GetCurCutoffUnity(); }
    float GetCurQUnity() const override { return m_lowPass.GetCurQUnity(); }
    // The generic modulation fields are the low-pass part's filter-base fields; the parts' cores
    // take their modulation through GetLowPass().setModDataCutoff and GetHighPass().setModDataCutoff.
    void SetModDataCutoff(float* data) override { m_lowPass.SetModDataCutoff(data); }
    void SetModDataQ(float* data) override { m_lowPass.SetModDataQ(data); }
    void SetModDataConstCutoff(bool constant) override { m_lowPass.SetModDataConstCutoff(constant); }
    void SetModDataConstQ(bool constant) override { m_lowPass.SetModDataConstQ(constant); }
    bool ModDataConstant() const override { return m_lowPass.ModDataConstant(); }
    bool IsModulated() const override { return m_lowPass.IsModulated() || m_highPass.IsModulated(); }
    float GetCutoffFreq() const override { return m_lowPass.GetCutoffFreq(); }
    float GetCutoffDisplay2Effective(float hz) const { return m_lowPass.GetCutoffDisplay2Effective(hz); }

    BFilterSimpleLP& GetLowPass() noexcept { return m_lowPass; }
    const BFilterSimpleLP& GetLowPass() const noexcept { return m_lowPass; }
    BFilterSimpleHP& GetHighPass() noexcept { return m_highPass; }
    const BFilterSimpleHP& GetHighPass() const noexcept { return m_highPass; }

private:
    // Every call forwarded to the parts goes through here, low-pass part first, so no part can be
    // left out of one. Process and the magnitude response order and feed the parts themselves.
    template <typename Call>
    void forEachPart(Call&& call)
    {
        call(m_lowPass);
        call(m_highPass);
    }

    BFilterSimpleLP m_lowPass;
    BFilterSimpleHP m_highPass;
};
