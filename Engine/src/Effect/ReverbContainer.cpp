/*
 * Runs two reverbs behind one core interface, with m_mode choosing which of them is heard. Setup,
 * control-rate ticks and ordinary parameters go to both, while audio, parameter reads and the
 * output-signal query go to the selected one alone. The unselected reverb therefore stays
 * configured but gets no audio, which is why clone resets a reverb before switching to it.
 */
#include "Engine/Effect/ReverbContainer.h"

OV::DSP::GlarvenReverb* ReverbContainer::selected() noexcept
{
    // A mode other than 0 or 1 selects nothing: processAudio then leaves the output untouched,
    // getParameter returns 0 and hasOutputSignal is false.
    return m_mode == 0 ? &m_first : m_mode == 1 ? &m_second : nullptr;
}

const OV::DSP::GlarvenReverb* ReverbContainer::selected() const noexcept
{
    return m_mode == 0 ? &m_first : m_mode == 1 ? &m_second : nullptr;
}

bool ReverbContainer::onInit()
{
    // Both calls finish before their results are combined; joining the calls directly with &&
    // would skip the second reverb once the first failed.
    const bool first = m_first.onInit();
    const bool second = m_second.onInit();
    return first && second;
}

void ReverbContainer::onDeInit()
{
    m_first.onDeInit();
    m_second.onDeInit();
}

bool ReverbContainer::onSetSampleRate(float sampleRate, int controlPeriod)
{
    const bool first = m_first.onSetSampleRate(sampleRate, controlPeriod);
    const bool second = m_second.onSetSampleRate(sampleRate, controlPeriod);
    return first && second;
}

void ReverbContainer::onResume()
{
    IDSPCore4Tessora::onResume();
    m_first.onResume();
    m_second.onResume();
}

void ReverbContainer::onSuspend()
{
    IDSPCore4Tessora::onSuspend();
    m_first.onSuspend();
    m_second.onSuspend();
}

void ReverbContainer::onReset()
{
    m_first.onReset();
    m_second.onReset();
}

void ReverbContainer::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                                   unsigned numEvents)
{
    if (OV::DSP::GlarvenReverb* reverb = selected())
        reverb->processAudio(in, out, frames, events, numEvents);
}

void ReverbContainer::processControlRate()
{
    m_first.processControlRate();
    m_second.processControlRate();
}

void ReverbContainer::setParameter(unsigned index, float value)
{
    if (index == kModeParameter) {
        // Values below 0.5 pick the first reverb, others the second: 0.49 gives 0, 0.5 gives 1.
        // The switch itself resets neither reverb.
        m_mode = value < 0.5f ? 0 : 1;
        return;
    }
    m_first.setParameter(index, value);
    m_second.setParameter(index, value);
}

float ReverbContainer::getParameter(unsigned index) const
{
    const OV::DSP::GlarvenReverb* reverb = selected();
    return reverb != nullptr ? reverb->getParameter(index) : 0.0f;
}

bool ReverbContainer::hasOutputSignal() const
{
    const OV::DSP::GlarvenReverb* reverb = selected();
    return reverb != nullptr && reverb->hasOutputSignal();
}

void ReverbContainer::clone(const IDSPCore4Tessora* other)
{
    const auto* same = dynamic_cast<const ReverbContainer*>(other);
    if (same == nullptr || same == this)
        return;
    // The reverb that becomes audible here starts from silence, not from a stale state; a tail
    // it was counting down has nothing left to give.
    if (same->m_mode != m_mode) {
        // m_mode still holds the old choice here, so this must come before the assignment below.
        // Going from 0 to 1 resets m_second alone; an unchanged mode resets neither.
        if (same->m_mode == 0) {
            m_first.onReset();
            m_first.endTail();
        } else if (same->m_mode == 1) {
            m_second.onReset();
            m_second.endTail();
        }
    }
    m_mode = same->m_mode;
    m_first.clone(&same->m_first);
    m_second.clone(&same->m_second);
}

void ReverbContainer::switchToAudioTailProcessingMode()
{
    m_first.switchToAudioTailProcessingMode();
    m_second.switchToAudioTailProcessingMode();
}

bool ReverbContainer::setNumInputChannels(unsigned count)
{
    // The base class's result is dropped; the two reverbs alone decide success.
    IDSPCore4Tessora::setNumInputChannels(count);
    const bool first = m_first.setNumInputChannels(count);
    const bool second = m_second.setNumInputChannels(count);
    return first && second;
}

bool ReverbContainer::setNumOutputChannels(unsigned count)
{
    IDSPCore4Tessora::setNumOutputChannels(count);
    const bool first = m_first.setNumOutputChannels(count);
    const bool second = m_second.setNumOutputChannels(count);
    return first && second;
}
