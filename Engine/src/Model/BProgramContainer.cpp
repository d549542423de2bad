/*
 * Holds the instruments of one slot, sums their output into the slot's first mix buffer and
 * applies volume and pan on the way. A block goes through MixInProgramProcessBuffer and then
 * ApplyVolumeAndPan, or through MixInOnlyProgramProcessBuffer, which joins both for a lone
 * instrument. validFrames steers this: above zero a buffer holds a block, and zero marks a source
 * as consumed or a mix as ready to be overwritten. The smoothed volume and pan carry over from
 * block to block, and resetSmoothing makes them jump to their targets once. The output partition
 * decides the channel count of buffers and instruments alike.
 */
#include "Engine/Model/BProgramContainer.h"

#include "Model/MultiProgramAccess.h"
#include "Voice/VolumePanRamp.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Parameters/BParTag.h"
#include "Engine/Support/BPoolNew.h"

#include "Core/BPoolMem.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cmath>
#include <cstring>

namespace {

constexpr std::size_t kCacheLine = 64;
// One colour per cache set of a 4 KB way.
constexpr unsigned kSlotColours = 64;
// Shared by all containers. Relaxed order is enough because it only hands out different numbers
// and guards no other data.
std::atomic<unsigned> nextSlotColour{0};

} // namespace

// Places successive containers at different cache line offsets, so that their equal fields do not
// all compete for the same cache sets. The counter's value 0 gives an offset of 64 bytes, 63 gives
// 4096, and 64 starts again at 64.
void* BProgramContainer::operator new(std::size_t size)
{
    static_assert(alignof(BProgramContainer) <= kCacheLine);
    // At least one line in, which holds the allocation's start for the delete.
    const std::size_t offset = kCacheLine * (1 + nextSlotColour.fetch_add(1, std::memory_order_relaxed) % kSlotColours);
    auto* raw = static_cast<std::byte*>(::operator new(size + offset, std::align_val_t{kCacheLine}));
    std::byte* object = raw + offset;
    // The allocation's start is kept in the bytes right before the object, which the offset of at
    // least one line leaves free.
    std::memcpy(object - sizeof raw, &raw, sizeof raw);
    return object;
}

// Works only on blocks from the operator new above, because it reads the allocation's start from
// just before the object.
void BProgramContainer::operator delete(void* object) noexcept
{
    if (object == nullptr)
        return;
    std::byte* raw = nullptr;
    std::memcpy(&raw, static_cast<std::byte*>(object) - sizeof raw, sizeof raw);
    ::operator delete(raw, std::align_val_t{kCacheLine});
}

BProgramContainer::BProgramContainer(BEngine* owner) {
    engine = owner;
    // All the lists point at the one m_filledAutomationLists of this container, so they depend on
    // its address.
    for (BAutomationList& list : midiAutomationLists)
        list.m_filled = &m_filledAutomationLists;
    for (BAutomationList& list : hostAutomationLists)
        list.m_filled = &m_filledAutomationLists;
    allocMixBuffers();
    playbackEvent.create();
    // The event starts out signalled, so a wait that comes before any playback does not block.
    playbackEvent.signal();
    kind = kSingle;
    // Has to happen before ResetParameters, which destroys every program pointer that is not null.
    for (BProgram*& program : programs)
        program = nullptr;
    for (BMultiChannelProcessBuffer& buffer : mixBuffers)
        buffer.SetBlockSize(EngineConfig::kMaxBlockFrames);
    ResetParameters();
    automation.UsePool(BPoolMem::globalPoolMem);
    if (automation.Capacity() == 0)
        automation.SetMinCapacity(kAutomationGrowth);
}

BProgramContainer::~BProgramContainer() {
    playbackEvent.destroy();
    destroyPrograms();
}

// Makes one buffer per render thread. The mixing functions below work on buffer 0.
void BProgramContainer::allocMixBuffers() {
    mixBuffers.UsePool(BPoolMem::globalPoolMem);
    const int threads = EngineConfig::RenderThreadCount();
    mixBuffers.Resize(threads);
}


// Can be called repeatedly, since each position is null afterwards. The position list and the
// meter's rest marker go too, as they would otherwise refer to destroyed instruments.
void BProgramContainer::destroyPrograms() {
    for (BProgram*& program : programs) {
        if (program != nullptr)
            program_access::DestroyProgram(program);
        program = nullptr;
    }
    programList.clear();
    meterRestProgram = nullptr;
    meterRestFrom = -1;
}

// Empties the slot: its instruments are destroyed and kind becomes kEmpty, for which
// slotGainTargets gives unity gain.
void BProgramContainer::ResetParameters() {
    automation.Clear();
    freshForTextTags = true;
    volume = BParProperties::GetDefaultValue(parContainerVolume);
    smoothedVolume = volume;
    smoothedPan = pan;
    // The next call of slotGainTargets takes the targets directly instead of gliding to them from
    // old values.
    resetSmoothing = true;
    voiceLimit.Reset();
    voiceLimit.maxNumVoices = 64;
    kind = kEmpty;
    output = 0;
    outputPartition = 0;
    curProgramChangeNum.store(0, std::memory_order_relaxed);
    loadPurged = tableOpen = smallRackUnit = auxSendsVisible = false;
    midiActivity = 1;
    destroyPrograms();
    pan = BParProperties::GetDefaultValue(parContainerPan);
}

const BOutputConfiguration* BProgramContainer::outputConfig() const noexcept {
    return program_access::OutputConfiguration(engine);
}

// The configured partition decides. Without a configuration or a valid partition the first mix
// buffer's own count is used, or 0 when there is none.
int BProgramContainer::GetNumChannels() const noexcept {
    const BOutputConfiguration* config = outputConfig();
    if (config == nullptr || outputPartition < 0 || outputPartition >= BOutputConfiguration::kMaxPartitions)
        return mixBuffers.IsEmpty() ? 0 : mixBuffers[0].numChannels;
    return config->partitions[outputPartition].numChannels;
}

void BProgramContainer::ChangeOutputPartition(int partition, bool force) {
    if (const BOutputConfiguration* config = outputConfig())
        ChangeOutputPartition(*config, partition, force);
}

// Moves the slot to another partition and resizes buffers and instruments where needed. An invalid
// index or channel count leaves everything as it was; force repeats the work even for the current
// partition.
void BProgramContainer::ChangeOutputPartition(const BOutputConfiguration& config, int partition, bool force) {
    if (partition == outputPartition && !force)
        return;
    // Callers pass indexes from commands and files.
    if (partition < 0 || partition >= BOutputConfiguration::kMaxPartitions)
        return;
    // A partition with an aux index is not taken by a slot, which goes to partition 0 instead.
    if (config.partitions[partition].auxIdx >= 0)
        partition = 0;
    const int newChannels = config.partitions[partition].numChannels;
    // An invalid current partition counts as -1 channels, which no accepted partition has, so the
    // shortcut below is not taken.
    const int oldChannels = (outputPartition >= 0 && outputPartition < BOutputConfiguration::kMaxPartitions)
                                ? config.partitions[outputPartition].numChannels
                                : -1;
    // Buffers without channels or a block size have to be set up even when the channel count
    // matches, so they rule out the shortcut too.
    const bool buffersReady = !mixBuffers.IsEmpty() && mixBuffers[0].numChannels > 0 && mixBuffers[0].blockSize > 0;
    // From one stereo partition to another only the index changes; buffers and instruments keep
    // their size.
    if (newChannels == oldChannels && !force && buffersReady) {
        outputPartition = partition;
        return;
    }
    // The upper bound matches the 16 channel pointers that ApplyVolumeAndPan gathers. Returning
    // here keeps the old partition.
    if (newChannels < 1 || newChannels > 16)
        return;
    for (BMultiChannelProcessBuffer& buffer : mixBuffers)
        buffer.SetNumChannels(newChannels);
    // The instruments have to follow the mix buffers, since mixing covers only the channels both
    // sides have.
    if (kind != kEmpty)
        for (std::int16_t position : programList)
            if (BProgram* program = GetProgram(position))
                program_access::SetProgramNumChannels(program, newChannels);
    outputPartition = partition;
}

int BProgramContainer::GetOutputMask() const {
    const BOutputConfiguration* config = outputConfig();
    return config != nullptr ? GetOutputMask(*config) : 0;
}

int BProgramContainer::GetOutputMask(const BOutputConfiguration& config) const {
    return config.GetOutputMaskFromPartitionIdx(outputPartition);
}

void BProgramContainer::SetOutputMask(unsigned int mask) {
    if (const BOutputConfiguration* config = outputConfig())
        SetOutputMask(*config, mask);
    else
        outputPartition = 0;
}

// Stores the index alone and resizes nothing. A later ChangeOutputPartition to that same index
// needs force, because equal indexes return early.
void BProgramContainer::SetOutputMask(const BOutputConfiguration& config, unsigned int mask) {
    outputPartition = config.GetPartitionIdxFromOutputMask(mask);
}

// smoothed and smoothedPanState are the caller's running state and move on with each block, so one
// pair must serve one signal only. Balance applies to exactly two channels.
void BProgramContainer::ApplyVolumeAndPanTo(float* const* channels, int numChannels, int numFrames,
                                            float targetVolume, float targetPan, float& smoothed,
                                            float& smoothedPanState, float sampleRate, float* /*ramp*/) {
    audio_path::ApplyVolumeAndPan(channels, numChannels, numFrames, targetVolume, targetPan, smoothed, smoothedPanState,
                                  sampleRate, audio_path::kSlotVolumeGlide, numChannels == 2);
}

// Adds one instrument's block to the slot's mix and marks the block as consumed. False means
// nothing was mixed.
bool BProgramContainer::MixInProgramProcessBuffer(int thread, BProgram* program) {
    if (program == nullptr || mixBuffers.IsEmpty())
        return false;
    BMultiChannelProcessBuffer* source = program_access::ProgramOutputBuffer(program);
    if (source == nullptr || source->validFrames < 1)
        return false;
    BMultiChannelProcessBuffer& mix = mixBuffers[0];
    // Neither buffer may be read past its own block or channel count.
    const int frames = std::min({source->validFrames, source->blockSize, mix.blockSize});
    const int channels = std::min({GetNumChannels(), mix.numChannels, source->numChannels});
    if (frames < 1 || mix.data == nullptr) {
        // Marked as consumed although nothing was copied, so that a later pass does not take this
        // block for a new one.
        source->validFrames = 0;
        return false;
    }
    // An instrument of a bank brings its own volume and balance, applied on the way into the mix.
    audio_path::BlockGains gains;
    int scaled = 0;
    if (kind == kBank && channels > 0) {
        float* smoothing = program_access::ProgramSlotSmoothing(program);
        // Starts at the targets, so there is no glide. The flag is not cleared here:
        // slotGainTargets does that once the sum is complete, and until then every instrument of
        // the bank sees it.
        if (resetSmoothing) {
            smoothing[0] = program_access::ProgramVolume(program);
            smoothing[1] = program_access::ProgramPan(program);
        }
        // Gains cover at most 16 channels; further ones are mixed at 1.0 in the loop below.
        scaled = std::min(channels, 16);
        const bool balance =
            scaled == 2 && source->GetChannel(0) != nullptr && source->GetChannel(1) != nullptr;
        audio_path::PrepareVolumeAndPan(gains, scaled, frames, program_access::ProgramVolume(program),
                                        program_access::ProgramPan(program), smoothing[0], smoothing[1],
                                        program_access::SampleRate(engine), audio_path::kSlotVolumeGlide, balance);
    }
    (void)thread;
    // Read once before the loop, so that all channels agree. The first instrument of a block
    // overwrites what the buffer held, and later ones add to it.
    const bool add = mix.validFrames > 0;
    for (int c = 0; c < channels; ++c) {
        float* dst = mix.GetChannel(c);
        const float* src = source->GetChannel(c);
        if (dst == nullptr || src == nullptr)
            continue;
        if (c < scaled)
            audio_path::MixChannel(dst, src, frames, gains.volume, gains.Balance(c), !add);
        else
            audio_path::MixChannel(dst, src, frames, 1.0f, !add);
    }
    mix.validFrames = frames;
    source->validFrames = 0;
    return true;
}

// Chooses the gains for the whole slot: a bank uses the container's own volume and pan, a single
// slot those of the instrument at position 0, and any other kind 1.0 and centre. It also uses up
// resetSmoothing, so it belongs after a bank's instruments are mixed and once per block.
void BProgramContainer::slotGainTargets(float& targetVolume, float& targetPan) noexcept {
    targetVolume = 1.0f;
    targetPan = 0.0f;
    if (kind == kBank) {
        targetVolume = volume;
        targetPan = pan;
    } else if (kind == kSingle) {
        if (BProgram* first = programs[0]) {
            targetVolume = program_access::ProgramVolume(first);
            targetPan = program_access::ProgramPan(first);
        }
    }
    if (resetSmoothing) {
        smoothedVolume = targetVolume;
        smoothedPan = targetPan;
        resetSmoothing = false;
    }
}

void BProgramContainer::ApplyVolumeAndPan(int thread, int numFrames) {
    (void)thread;
    if (mixBuffers.IsEmpty())
        return;
    BMultiChannelProcessBuffer& mix = mixBuffers[0];
    const int channels = std::min({GetNumChannels(), mix.numChannels, 16});
    numFrames = std::min(numFrames, mix.blockSize);
    float targetVolume = 1.0f;
    float targetPan = 0.0f;
    // Comes before the early return below, so a pending smoothing reset is used up even by a block
    // without frames.
    slotGainTargets(targetVolume, targetPan);
    if (mix.data == nullptr || numFrames <= 0)
        return;
    float* ptrs[16] = {};
    for (int c = 0; c < channels; ++c)
        ptrs[c] = mix.GetChannel(c);
    ApplyVolumeAndPanTo(ptrs, channels, numFrames, targetVolume, targetPan, smoothedVolume, smoothedPan,
                        program_access::SampleRate(engine), nullptr);
}

namespace {

// The gain `at` frames into the block it was worked out for.
audio_path::Gain gainFrom(audio_path::Gain gain, int at) noexcept {
    // Without a ramp the gain is the same for every frame and there is no pointer to move.
    if (gain.ramp != nullptr)
        gain.ramp += at;
    return gain;
}

} // namespace

// For a slot with a single instrument: copies and scales in one pass, with the result the two
// separate passes would give. peaks and also are optional. peaks->channels becomes 2 only when the
// peaks describe the whole block, and also->done tells whether the second pair was written;
// otherwise the caller has to do that work itself.
bool BProgramContainer::MixInOnlyProgramProcessBuffer(int thread, BProgram* program, int numFrames,
                                                       WrittenPeaks* peaks, AlsoInto* also) {
    // Both results are cleared before the first return, so the caller never reads those of an
    // earlier block.
    if (peaks != nullptr)
        peaks->channels = 0;
    if (also != nullptr)
        also->done = false;
    BMultiChannelProcessBuffer* source =
        program != nullptr && !mixBuffers.IsEmpty() ? program_access::ProgramOutputBuffer(program) : nullptr;
    // A bank brings the instrument's own gains, and a sum is scaled only once it is complete:
    // those take the two passes.
    if (kind == kBank || source == nullptr || mixBuffers[0].validFrames > 0) {
        // A missing source ends up here as well: the call then returns false and no gains are
        // applied.
        const bool mixed = MixInProgramProcessBuffer(thread, program);
        if (mixed)
            ApplyVolumeAndPan(thread, numFrames);
        return mixed;
    }
    if (source->validFrames < 1)
        return false;
    BMultiChannelProcessBuffer& mix = mixBuffers[0];
    // The copy covers what MixInProgramProcessBuffer copies, the gains what ApplyVolumeAndPan
    // scales; where the two differ, the copy goes through unscaled or the buffer is scaled in
    // place, as the two passes left it.
    const int copied = std::min({source->validFrames, source->blockSize, mix.blockSize});
    const int slotChannels = GetNumChannels(); // found once: a lookup through the output configuration
    const int copiedChannels = std::min({slotChannels, mix.numChannels, source->numChannels});
    if (copied < 1 || mix.data == nullptr) {
        source->validFrames = 0;
        return false;
    }
    const int scaled = std::min(numFrames, mix.blockSize);
    const int scaledChannels = std::min({slotChannels, mix.numChannels, 16});
    float targetVolume = 1.0f;
    float targetPan = 0.0f;
    // Uses the same targets and smoothed state as ApplyVolumeAndPan, so the two paths can
    // alternate between blocks without a jump in gain.
    slotGainTargets(targetVolume, targetPan);
    const bool balance =
        scaledChannels == 2 && mix.GetChannel(0) != nullptr && mix.GetChannel(1) != nullptr;
    const float rate = program_access::SampleRate(engine);

    // The peaks are noted while every chunk's stereo pair goes through the fused mix.
    bool notePeaks = peaks != nullptr;
    // The other pair takes the block only where the fused mix writes all of it in one pass: a
    // stereo copy the gains cover exactly, in one chunk.
    const bool into = also != nullptr && notePeaks && copiedChannels == 2 && scaledChannels == 2 && scaled == copied &&
                      scaled <= audio_path::kRampChunk;
    audio_path::PairPeaks noted;
    audio_path::BlockGains gains;
    // Gains are worked out for one chunk at a time, and the smoothed values carry over from chunk
    // to chunk. Were kRampChunk 64, 150 frames would go as 64, 64 and 22.
    for (int done = 0; done < scaled; done += audio_path::kRampChunk) {
        const int n = std::min(audio_path::kRampChunk, scaled - done);
        audio_path::PrepareVolumeAndPan(gains, scaledChannels, n, targetVolume, targetPan, smoothedVolume, smoothedPan,
                                        rate, audio_path::kSlotVolumeGlide, balance);
        int c = 0;
        // A chunk in which the source ends early fails the last condition and is handled channel
        // by channel below.
        if (scaledChannels >= 2 && copiedChannels >= 2 && copied - done >= n) {
            // A stereo pair with its source over the whole chunk goes in one pass.
            float* dst[2] = {mix.GetChannel(0), mix.GetChannel(1)};
            const float* src[2] = {source->GetChannel(0), source->GetChannel(1)};
            if (dst[0] != nullptr && dst[1] != nullptr && src[0] != nullptr && src[1] != nullptr) {
                bool fused = false;
                if (into) {
                    // No offset is added here because into holds only for a single chunk, where
                    // done is 0.
                    fused = audio_path::ReplacePairWithPeaksInto(
                        dst[0], dst[1], also->channel[0], also->channel[1], also->replace, src[0], src[1], n,
                        gains.volume, gains.balance[0], gains.balance[1], noted);
                    also->done = fused;
                } else if (notePeaks) {
                    fused = audio_path::ReplacePairWithPeaks(dst[0] + done, dst[1] + done, src[0] + done,
                                                             src[1] + done, n, gains.volume, gains.balance[0],
                                                             gains.balance[1], noted);
                }
                if (!fused) {
                    // The fused mix did not take this chunk, so the noted peaks have a gap and are
                    // given up for the whole block; the plain pair mix does the work.
                    notePeaks = false;
                    audio_path::MixChannelPair(dst[0] + done, dst[1] + done, src[0] + done, src[1] + done, n,
                                               gains.volume, gains.balance[0], gains.balance[1], true);
                }
                // The pair is finished, so the loop below handles only the channels after it.
                c = 2;
            }
        }
        if (c < 2)
            notePeaks = false;
        for (; c < scaledChannels; ++c) {
            float* dst = mix.GetChannel(c);
            if (dst == nullptr)
                continue;
            dst += done;
            const audio_path::Gain balanceGain = gains.Balance(c);
            const float* src = c < copiedChannels ? source->GetChannel(c) : nullptr;
            // Counts the frames of this chunk that the source still covers. With 100 copied
            // frames, a chunk of 64 starting at 64 has 36 from the source, and the other 28 are
            // scaled in place.
            const int withSource = src != nullptr ? std::clamp(copied - done, 0, n) : 0;
            if (withSource > 0)
                audio_path::MixChannel(dst, src + done, withSource, gains.volume, balanceGain, true);
            // Scales what the buffer already holds after the source's end. The gains are moved
            // ahead by withSource so that the ramp continues without a step.
            audio_path::ScaleChannel(dst + withSource, n - withSource, gainFrom(gains.volume, withSource),
                                     gainFrom(balanceGain, withSource));
        }
    }
    // Frames and channels the gains do not reach (usually none: the gains cover the whole copy).
    const bool beyondGains = copied > std::max(scaled, 0) || copiedChannels > scaledChannels;
    for (int c = 0; beyondGains && c < copiedChannels; ++c) {
        float* dst = mix.GetChannel(c);
        const float* src = source->GetChannel(c);
        if (dst == nullptr || src == nullptr)
            continue;
        // Channels with gains continue after the scaled frames, the others start at 0. With 128
        // scaled and 256 copied frames, channel 0 gets frames 128 to 255 here, while a channel
        // without gains gets all 256.
        const int from = c < scaledChannels ? std::max(scaled, 0) : 0;
        if (copied > from)
            audio_path::MixChannel(dst + from, src + from, copied - from, 1.0f, true);
    }
    // The noted peaks cover channels 0 and 1 over frames 0..scaled: all they hold when nothing
    // beyond the gains was mixed.
    if (notePeaks && !beyondGains && scaled == copied) {
        peaks->peak[0] = noted.written[0];
        peaks->peak[1] = noted.written[1];
        peaks->sourcePeak[0] = noted.source[0];
        peaks->sourcePeak[1] = noted.source[1];
        // Set only in this branch, so a count of 2 tells the caller that the peaks are valid.
        peaks->channels = 2;
        peaks->frames = copied;
    }
    mix.validFrames = copied;
    // Marks the instrument's block as consumed, as the two-pass path does.
    source->validFrames = 0;
    return true;
}

// Operation 1 exchanges the instruments at positions x and y, where one of the two may be empty;
// other operations do nothing.
void BProgramContainer::MovePrograms(int operation, int x, int y) {
    if (operation != 1)
        return;
    // Positions come from commands; anything outside the bank would index past programs.
    if (x < 0 || x >= kMaxPrograms || y < 0 || y >= kMaxPrograms)
        return;
    // Makes x the occupied position, so the code below needs to allow for an empty y only. If both
    // are empty, nothing changes.
    if (programs[x] == nullptr)
        std::swap(x, y);
    if (programs[x] == nullptr)
        return;
    // Exchanges the two positions within the list and keeps its order: moving 2 to an empty 5
    // turns {0, 2} into {0, 5}, and exchanging both turns {0, 2, 5} into {0, 5, 2}.
    for (std::int16_t& entry : programList) {
        if (entry == x)
            entry = static_cast<std::int16_t>(y);
        else if (entry == y)
            entry = static_cast<std::int16_t>(x);
    }
    // Finds the first index of this container's range by rounding down. Were kMaxPrograms 128,
    // index 300 would give a base of 256, and position 5 would become index 261.
    const int base = program_access::ProgramIndex(programs[x]) / kMaxPrograms * kMaxPrograms;
    // The indexes are changed while the pointers are still in their old places, which is why the
    // instrument at x is given y and the other one x.
    if (programs[x] != nullptr)
        program_access::ProgramIdxChanged(programs[x], base + y);
    if (programs[y] != nullptr)
        program_access::ProgramIdxChanged(programs[y], base + x);
    // The histories are exchanged by index, even when y is empty, so each one stays with its
    // instrument.
    program_access::SwapUndoHistories(base + x, base + y);
    std::swap(programs[x], programs[y]);
    // The rest marker refers to the arrangement before the exchange, so it is dropped.
    meterRestProgram = nullptr;
    meterRestFrom = -1;
}
