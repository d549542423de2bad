#include "Engine/Filter/BFilterSimpleLPHP.h"

#include "Engine/Filter/IDSPCore/FilterDJ.h"

#include <algorithm>
#include <typeinfo>

BFilterSimpleLPHP::BFilterSimpleLPHP() noexcept
{
    // Through the part's parameter store, so a copy or a re-initialisation keeps the type.
    m_highPass.setParameter(OV::TESSORAFX::FilterDJ::kType, kHighPassType);
    m_highPass.setParameter(OV::TESSORAFX::FilterDJ::kResonance, 0.0f);
}

void BFilterSimpleLPHP::Initialize(float rate)
{
    // Only the own rate: this object's filter state is never run.
    BFilterBase_MF::UpdateSampleRate(rate);
    m_lowPass.Initialize(rate);
    m_highPass.Initialize(rate);
}

void BFilterSimpleLPHP::UpdateSampleRate(float rate)
{
    BFilterBase_MF::UpdateSampleRate(rate);
    m_lowPass.UpdateSampleRate(rate);
    m_highPass.UpdateSampleRate(rate);
}

void BFilterSimpleLPHP::CopyCoefficients(BSoundObj* from)
{
    BFilterBase_MF::CopyCoefficients(from);
    if (from == nullptr || from == this || typeid(*from) != typeid(*this))
        return;
    auto* other = static_cast<BFilterSimpleLPHP*>(from);
    m_lowPass.CopyCoefficients(&other->m_lowPass);
    m_highPass.CopyCoefficients(&other->m_highPass);
}

void BFilterSimpleLPHP::Reset()
{
    m_lowPass.Reset();
    m_highPass.Reset();
}

void BFilterSimpleLPHP::SetSourceBuffer(float* buffer, int channel)
{
    BFilterBase_MF::SetSourceBuffer(buffer, channel);
    m_lowPass.SetSourceBuffer(buffer, channel);
    m_highPass.SetSourceBuffer(buffer, channel);
}

void BFilterSimpleLPHP::SetDestBuffer(float* buffer, int channel)
{
    BFilterBase_MF::SetDestBuffer(buffer, channel);
    m_lowPass.SetDestBuffer(buffer, channel);
    m_highPass.SetDestBuffer(buffer, channel);
}

void BFilterSimpleLPHP::SetDestBufToSrcBuf()
{
    BFilterBase_MF::SetDestBufToSrcBuf();
    m_lowPass.SetDestBufToSrcBuf();
    m_highPass.SetDestBufToSrcBuf();
}

void BFilterSimpleLPHP::SetDestBufToSrcBuf(int channels)
{
    BFilterBase_MF::SetDestBufToSrcBuf(channels);
    m_lowPass.SetDestBufToSrcBuf(channels);
    m_highPass.SetDestBufToSrcBuf(channels);
}

void BFilterSimpleLPHP::SetBlockSize(int frames)
{
    BFilterBase_MF::SetBlockSize(frames);
    m_lowPass.SetBlockSize(frames);
    m_highPass.SetBlockSize(frames);
}

void BFilterSimpleLPHP::SetNumChannels(int channels)
{
    BFilterBase_MF::SetNumChannels(channels);
    m_lowPass.SetNumChannels(channels);
    m_highPass.SetNumChannels(channels);
}

void BFilterSimpleLPHP::SetNumChannelsIn(int channels)
{
    BFilterBase_MF::SetNumChannelsIn(channels);
    m_lowPass.SetNumChannelsIn(channels);
    m_highPass.SetNumChannelsIn(channels);
}

void BFilterSimpleLPHP::SetNumChannelsOut(int channels)
{
    BFilterBase_MF::SetNumChannelsOut(channels);
    m_lowPass.SetNumChannelsOut(channels);
    m_highPass.SetNumChannelsOut(channels);
}

void BFilterSimpleLPHP::DisableLatencyCompensation()
{
    BFilterBase_MF::DisableLatencyCompensation();
    m_lowPass.DisableLatencyCompensation();
    m_highPass.DisableLatencyCompensation();
}

void BFilterSimpleLPHP::SetHasSignal(bool signal)
{
    m_lowPass.SetHasSignal(signal);
    m_highPass.SetHasSignal(signal);
}

bool BFilterSimpleLPHP::GetHasSignal() const
{
    return m_lowPass.GetHasSignal() || m_highPass.GetHasSignal();
}

void BFilterSimpleLPHP::onSuspend()
{
    m_lowPass.onSuspend();
    m_highPass.onSuspend();
}

void BFilterSimpleLPHP::Process(BProcessData& data, bool write)
{
    m_highPass.Process(data, write);
    if (write) {
        // The low-pass part reads the high-pass output where it was written; in place this is the
        // source already.
        const int channels = std::min(GetNumChannelsIn(), static_cast<int>(BSoundObj::kMaxChannels));
        for (int c = 0; c < channels; ++c)
            m_lowPass.SetSourceBuffer(m_highPass.GetDestBuffer(c) != nullptr ? m_highPass.GetDestBuffer(c)
                                                                             : GetSourceBuffer(c),
                                      c);
        m_lowPass.Process(data, write);
        for (int c = 0; c < channels; ++c)
            m_lowPass.SetSourceBuffer(GetSourceBuffer(c), c);
        return;
    }
    m_lowPass.Process(data, write);
}

void BFilterSimpleLPHP::GetMagnitudeResponse(double* out, int count)
{
    m_lowPass.GetMagnitudeResponse(out, count, true);
    m_highPass.GetMagnitudeResponse(out, count, false);
}

void BFilterSimpleLPHP::AnticipateValueSmoothing()
{
    m_lowPass.AnticipateValueSmoothing();
    m_highPass.AnticipateValueSmoothing();
}
