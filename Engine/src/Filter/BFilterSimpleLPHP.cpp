/*
 * Combines a low-pass and a high-pass part behind one filter interface. Setup calls go to both
 * parts, and most also go to the base, whose buffers and channel count Process reads. When Process
 * replaces the destination, the high-pass runs first and the low-pass reads its output. The parts
 * hold the filter state, so resetting and signal queries concern them alone.
 */
#include "Engine/Filter/BFilterSimpleLPHP.h"

#include "Engine/Filter/IDSPCore/FilterDJ.h"

#include <algorithm>
#include <typeinfo>

BFilterSimpleLPHP::BFilterSimpleLPHP() noexcept
{
    // Through the part's parameter store, so a copy or a re-initialisation keeps the type.
    m_highPass.setParameter(OV::TESSORAFX::FilterDJ::kType, kHighPassType);
    // Resonance 0 is set once here, so the high-pass edge starts without a peak.
    m_highPass.setParameter(OV::TESSORAFX::FilterDJ::kResonance, 0.0f);
}

void BFilterSimpleLPHP::Initialize(float rate)
{
    // Only the own rate: this object's filter state is never run.
    BFilterBase_MF::UpdateSampleRate(rate);
    forEachPart([&](auto& part) { part.Initialize(rate); });
}

void BFilterSimpleLPHP::UpdateSampleRate(float rate)
{
    BFilterBase_MF::UpdateSampleRate(rate);
    forEachPart([&](auto& part) { part.UpdateSampleRate(rate); });
}

void BFilterSimpleLPHP::CopyCoefficients(BSoundObj* from)
{
    BFilterBase_MF::CopyCoefficients(from);
    // The static_cast below needs exactly this class, so another type, a null pointer or the
    // object itself ends the copy after the base's share.
    if (from == nullptr || from == this || typeid(*from) != typeid(*this))
        return;
    auto* other = static_cast<BFilterSimpleLPHP*>(from);
    m_lowPass.CopyCoefficients(&other->m_lowPass);
    m_highPass.CopyCoefficients(&other->m_highPass);
}

void BFilterSimpleLPHP::Reset()
{
    forEachPart([&](auto& part) { part.Reset(); });
}

void BFilterSimpleLPHP::SetSourceBuffer(float* buffer, int channel)
{
    // The own pointer is needed as well: Process falls back to it and restores the low-pass part's
    // source from it.
    BFilterBase_MF::SetSourceBuffer(buffer, channel);
    forEachPart([&](auto& part) { part.SetSourceBuffer(buffer, channel); });
}

void BFilterSimpleLPHP::SetDestBuffer(float* buffer, int channel)
{
    BFilterBase_MF::SetDestBuffer(buffer, channel);
    forEachPart([&](auto& part) { part.SetDestBuffer(buffer, channel); });
}

void BFilterSimpleLPHP::SetDestBufToSrcBuf()
{
    BFilterBase_MF::SetDestBufToSrcBuf();
    forEachPart([&](auto& part) { part.SetDestBufToSrcBuf(); });
}

void BFilterSimpleLPHP::SetDestBufToSrcBuf(int channels)
{
    BFilterBase_MF::SetDestBufToSrcBuf(channels);
    forEachPart([&](auto& part) { part.SetDestBufToSrcBuf(channels); });
}

void BFilterSimpleLPHP::SetBlockSize(int frames)
{
    BFilterBase_MF::SetBlockSize(frames);
    forEachPart([&](auto& part) { part.SetBlockSize(frames); });
}

void BFilterSimpleLPHP::SetNumChannels(int channels)
{
    BFilterBase_MF::SetNumChannels(channels);
    forEachPart([&](auto& part) { part.SetNumChannels(channels); });
}

void BFilterSimpleLPHP::SetNumChannelsIn(int channels)
{
    BFilterBase_MF::SetNumChannelsIn(channels);
    forEachPart([&](auto& part) { part.SetNumChannelsIn(channels); });
}

void BFilterSimpleLPHP::SetNumChannelsOut(int channels)
{
    BFilterBase_MF::SetNumChannelsOut(channels);
    forEachPart([&](auto& part) { part.SetNumChannelsOut(channels); });
}

void BFilterSimpleLPHP::DisableLatencyCompensation()
{
    BFilterBase_MF::DisableLatencyCompensation();
    forEachPart([&](auto& part) { part.DisableLatencyCompensation(); });
}

void BFilterSimpleLPHP::SetHasSignal(bool signal)
{
    forEachPart([&](auto& part) { part.SetHasSignal(signal); });
}

bool BFilterSimpleLPHP::GetHasSignal() const
{
    // Either part may still be ringing after the other has gone quiet, so one with signal is
    // enough.
    return m_lowPass.GetHasSignal() || m_highPass.GetHasSignal();
}

void BFilterSimpleLPHP::onSuspend()
{
    forEachPart([&](auto& part) { part.onSuspend(); });
}

void BFilterSimpleLPHP::Process(BProcessData& data, bool write)
{
    // The high-pass must finish the block first, because the low-pass may take its input from that
    // output.
    m_highPass.Process(data, write);
    if (write) {
        // The low-pass part reads the high-pass output where it was written; in place this is the
        // source already.
        const int channels = std::min(GetNumChannelsIn(), static_cast<int>(BSoundObj::kMaxChannels));
        // A channel without a high-pass destination has nothing to read there, so the low-pass
        // takes the original source for it.
        for (int c = 0; c < channels; ++c)
            m_lowPass.SetSourceBuffer(m_highPass.GetDestBuffer(c) != nullptr ? m_highPass.GetDestBuffer(c)
                                                                             : GetSourceBuffer(c),
                                      c);
        m_lowPass.Process(data, write);
        // Gives the low-pass its own source back; otherwise a following call with write false
        // would still read the destination buffer.
        for (int c = 0; c < channels; ++c)
            m_lowPass.SetSourceBuffer(GetSourceBuffer(c), c);
        return;
    }
    m_lowPass.Process(data, write);
}

void BFilterSimpleLPHP::GetMagnitudeResponse(double* out, int count)
{
    // Both parts work on the same array in turn, so the order and the true and false flags belong
    // together.
    m_lowPass.GetMagnitudeResponse(out, count, true);
    m_highPass.GetMagnitudeResponse(out, count, false);
}

void BFilterSimpleLPHP::AnticipateValueSmoothing()
{
    forEachPart([&](auto& part) { part.AnticipateValueSmoothing(); });
}
