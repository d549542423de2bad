/*
 * Cuts each block into chunks that end on step boundaries, silences outputs 0 and 1, copies
 * further channels through, then passes the whole block to SmoothVolumeAndOut. The step countdown
 * carries over between blocks.
 */
#include "Engine/Effect/BEffectCoreCell.h"

#include <algorithm>

void BEffectCoreCell::Initialize(float rate)
{
    BSoundObj::UpdateSampleRate(rate);
    Reset();
    // Read back from sampleRate, so it must follow the base call.
    m_cellRate = sampleRate;
}

void BEffectCoreCell::UpdateSampleRate(float rate)
{
    BSoundObj::UpdateSampleRate(rate);
    m_cellRate = sampleRate;
}

void BEffectCoreCell::Reset()
{
    BEffectBase::Reset();
    coefficientsChanged = true;
}

void BEffectCoreCell::Process(BProcessData& data, bool replace)
{
    const int channels = std::min(numChannelsIn, kMaxCellChannels);
    int remaining = blockSize;
    int offset = 0;
    while (remaining > 0) {
        if (updateCountdown <= 0)
            updateCountdown = kStepFrames;
        // With 10 frames left in the step and 64 in the block, this chunk is 10 and the next
        // starts a new step.
        const int chunk = std::min(updateCountdown, remaining);
        for (int c = 0; c < channels; ++c) {
            m_in[c] = srcBuf[c] + offset;
            m_out[c] = data.scratch[c] + offset;
        }
        // Channels 0 and 1 always exist for the program; a missing one reads channel 0.
        for (int c = channels; c < 2; ++c) {
            m_in[c] = srcBuf[0] != nullptr ? srcBuf[0] + offset : nullptr;
            // Rewritten from its start by each chunk, so it must hold the longest one.
            m_out[c] = m_spare;
        }
        std::fill(m_out[0], m_out[0] + chunk, 0.0f);
        std::fill(m_out[1], m_out[1] + chunk, 0.0f);
        for (int c = 2; c < channels; ++c)
            std::copy(m_in[c], m_in[c] + chunk, m_out[c]);
        updateCountdown -= chunk;
        offset += chunk;
        remaining -= chunk;
    }
    // Runs once, after the chunks have filled the scratch channels.
    SmoothVolumeAndOut(data, blockSize, replace, false);
    parametersChanged = false;
}
