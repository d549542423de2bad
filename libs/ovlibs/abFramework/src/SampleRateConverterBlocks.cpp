// The block interface of the converter: channels numbered across the blocks of an array, silent
// channels skipped, and the position maps carried over to the other rate.

#include "abFramework/AudioBlockArray.h"
#include "abFramework/SampleRateConverter.h"

#include <cmath>

namespace OV::AB {

// Packs the active channels of all blocks into the per-call pointer arrays, runs the kernel once
// for all of them, then rebuilds the position maps. A negative inFrames takes the input's own
// frame count.
void SampleRateConverter::convert(const AudioBlockArray& input, AudioBlockArray& output, int inFrames)
{
    if (m_iKind == eKindNone)
        return;
    unsigned int inCount = inFrames < 0 ? input.getFrames() : static_cast<unsigned int>(inFrames);
    unsigned int outCount = output.getFrames();
    if (inCount + outCount == 0)
        return;
    const std::size_t pairs = input.size() < output.size() ? input.size() : output.size();

    if (m_iKind == eKindPassThrough) {
        for (std::size_t b = 0; b < pairs; ++b)
            output[b]->copy(*input[b], 0, 0, input[b]->getFrames());
        return;
    }

    // Active channels; the frame counts never exceed what their buffers hold.
    unsigned int active = 0;
    // Runs across blocks and picks the history, while active picks the slot. With channel 1 of
    // three silent, slots 0 and 1 use histories 0 and 2. Stopping at m_uNumChannels also keeps
    // active within the pointer arrays.
    unsigned int channel = 0;
    for (std::size_t b = 0; b < input.size(); ++b) {
        const ConstAudioBlock* in = input[b];
        AudioBlock* out = b < output.size() ? output[b] : nullptr;
        const bool blockSilent = in->isInactive() || !in->hasChannelPointers();
        for (uint32_t c = 0; c < in->getNumChannels(); ++c, ++channel) {
            // Channels beyond the set-up have no history.
            if (channel >= m_uNumChannels)
                break;
            if (blockSilent || in->isChannelOff(c)) {
                // Clears the old samples, so they are not heard when the channel becomes active
                // again.
                zeroChannelState(channel);
                continue;
            }
            const float* src = in->getChannel(c);
            // The count is shared: one channel with room for 256 frames limits a call for 512 to
            // 256 on every channel.
            if (src && in->getCapacity() < inCount)
                inCount = in->getCapacity();
            float* dst = out && c < out->getNumChannels() ? out->getChannel(c) : nullptr;
            if (dst) {
                if (out->getCapacity() < outCount)
                    outCount = out->getCapacity();
                out->setInactive(false);
                out->clearConstant(c);
            }
            // A missing buffer reads as silence, for any number of frames.
            m_ppIn[active] = src;
            m_ppOut[active] = dst;
            m_ppHistory[active] = m_ppHistories[channel];
            m_ppHeld[active] = &m_pfHeld[channel];
            ++active;
        }
    }
    // Set even when no channel is active: runProcess then still advances phase and pending input
    // from the frame counts, so timing holds through silence.
    m_uCallChannels = active;
    m_uCallInFrames = inCount;
    m_uCallOutFrames = outCount;
    runProcess();

    const double ratio = m_fRatio;
    for (std::size_t b = 0; b < pairs; ++b) {
        const SourceTargetMap& from = input[b]->getSourceTargetMap();
        SourceTargetMap& to = output[b]->getSourceTargetMap();
        to.reset();
        const int64_t low = input[b]->getStartOffset();
        // Both ends are inclusive: a start of 100 with 64 frames keeps positions 100 to 164.
        const int64_t high = low + input[b]->getFrames();
        for (int i = 0; i < SourceTargetMap::kEntries; ++i) {
            const SourceTargetMap::Entry& e = from.entry(i);
            if (e.position == SourceTargetMap::kFree)
                break;
            // Only the value is scaled, the position stays as it was: at ratio 2, value 480
            // becomes 960.
            if (e.position >= low && e.position <= high)
                to.add(e.position, static_cast<int32_t>(std::lround(e.value * ratio)));
        }
        to.setHeader(static_cast<uint64_t>(std::llround(static_cast<double>(from.header()) * ratio)));
    }
}

} // namespace OV::AB
