/*
 * Keeps a sample's audio as one block of planar floats, channel after channel, together with its
 * dimensions, rate and loaded flag. SetAudioF32 fills the block, FreeAudio drops it and
 * ExchangeAudio swaps it with another sample's. The serial follows the audio through all three, so
 * comparing serials shows whether the audio was replaced.
 */
#include "Engine/BSample.h"

#include <cstring>
#include <utility>
#include <limits>

std::uint64_t BSample::NextAudioSerial() noexcept {
    // Relaxed order is enough because only uniqueness matters. The added 1 makes the first serial
    // 1, which leaves 0 free until the counter wraps.
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

BSample::BSample(const BFileName& name) : fileName(name) {}

BSample::~BSample() = default;

bool BSample::SetAudioF32(const float* planar, int frames, int channels, int rate) {
    if (planar == nullptr || frames <= 0 || channels <= 0 || channels > kMaxChannels || rate <= 0)
        return false;
    // Widened to 64 bits before multiplying, since loadedSize must hold the result in 32 bits. Two
    // channels of 48000 frames make 384000 bytes.
    const std::uint64_t bytes = sizeof(float) * static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels);
    if (bytes > std::numeric_limits<std::int32_t>::max())
        return false;
    // The audio is copied into a separate block first, so a failed allocation leaves the old audio
    // and its serial as they were.
    BHeapMem block;
    if (block.Alloc(static_cast<unsigned>(bytes), false) != BHeapMemBase::kOk)
        return false;
    std::memcpy(block.GetBlock(), planar, bytes);
    m_audio.ExchangePtr(block);
    m_audioSerial = NextAudioSerial();
    numFrames = frames;
    numChannels = channels;
    sampleRate = rate;
    loadedSize = static_cast<std::int32_t>(bytes);
    fullSize = static_cast<std::int64_t>(bytes);
    flags |= kFlagAudioLoaded;
    return true;
}

void BSample::FreeAudio() {
    // Frame count, channel count, rate and fullSize keep their values; only the data and its
    // loaded state go.
    m_audio.Free();
    m_audioSerial = NextAudioSerial();
    loadedSize = 0;
    flags &= ~kFlagAudioLoaded;
}

void BSample::ExchangeAudio(BSample& other) noexcept {
    // Subtracting 1 from the shifted bit gives one set bit per variant, and the product moves them
    // up to the first pitch-mark flag: 3 variants would give 7, three adjacent bits.
    constexpr std::uint32_t kAnalysis = kFlagBaseCyclesValid | kFlagWavetablesValid |
                                        (((1u << kNumPitchMarkVariants) - 1u) * kFlagPitchMarksFirst);
    m_audio.ExchangePtr(other.m_audio);
    std::swap(m_audioSerial, other.m_audioSerial);
    std::swap(numFrames, other.numFrames);
    std::swap(numChannels, other.numChannels);
    std::swap(sampleRate, other.sampleRate);
    std::swap(loadedSize, other.loadedSize);
    std::swap(fullSize, other.fullSize);
    std::swap(settings, other.settings);
    // Only the loaded flag travels with the audio. The analysis flags are cleared on both sides,
    // because each sample now holds different audio from what was analysed.
    const std::uint32_t mine = flags & kFlagAudioLoaded;
    flags = (flags & ~(kAnalysis | kFlagAudioLoaded)) | (other.flags & kFlagAudioLoaded);
    other.flags = (other.flags & ~(kAnalysis | kFlagAudioLoaded)) | mine;
}

const float* BSample::GetChannelData(int channel) const noexcept {
    if (!IsAudioLoaded() || channel < 0 || channel >= numChannels || !m_audio.IsAllocated())
        return nullptr;
    // Channels lie end to end: with 1000 frames, channel 1 starts at float 1000.
    return static_cast<const float*>(m_audio.GetBlock()) + static_cast<std::size_t>(channel) * numFrames;
}

// Copies frames start to end - 1 from planar to interleaved order; out needs room for (end -
// start) * width floats. For frames 10 to 12 and channels 0 to 2, out[1] is channel 1 of frame 10
// and out[2] is channel 0 of frame 11.
bool BSample::GetFrameRegionF32(int start, int end, int firstChannel, int endChannel, float* out) const {
    if (out == nullptr || !IsAudioLoaded() || start < 0 || end <= start || end > numFrames || firstChannel < 0 ||
        endChannel <= firstChannel || endChannel > numChannels)
        return false;
    const int width = endChannel - firstChannel;
    for (int c = firstChannel; c < endChannel; ++c) {
        const float* in = GetChannelData(c);
        for (int f = start; f < end; ++f)
            out[static_cast<std::size_t>(f - start) * width + (c - firstChannel)] = in[f];
    }
    return true;
}

bool BSample::PitchMarksValid(int variant) const noexcept {
    if (variant < 0 || variant >= kNumPitchMarkVariants)
        return false;
    return (flags & (kFlagPitchMarksFirst << variant)) != 0;
}

void BSample::SetPitchMarksValid(int variant, bool valid) noexcept {
    if (variant < 0 || variant >= kNumPitchMarkVariants)
        return;
    const std::uint32_t bit = kFlagPitchMarksFirst << variant;
    flags = valid ? (flags | bit) : (flags & ~bit);
}
