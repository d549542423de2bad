// Destructive edits of a sample's audio in memory: blank samples, cutting, inserting, copying a
// region and zero-phase DC removal. Every edit builds the new audio beside the old and takes it
// over only once it is complete, so an edit that runs out of memory leaves the sample as it was.

#include "Core/BFileName.h"
#include "Core/BHeapMem.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Filter/BFilter4Pole.h"

#include "Samples/BSampleFrameReads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

// Edits work on the interleaved data in dataMem and bring the float channels made from it up to
// date. The edits that set or change the length check their arguments, get a block from makeBlock,
// fill it with memcpy or with copyChannel and writeValue where zeros are not enough, and pass it
// to adoptAudioData, which swaps it in and resets the bookkeeping. RemoveDC instead rewrites
// dataMem in place and finishes with buildPlanarFromData. The static dcFilter serves every sample
// and RemoveDC takes no lock for it, so RemoveDC calls have to run one at a time.
BFilter4PoleHP BSample::dcFilter;

namespace {

// Sizes the per-frame arrays of RemoveDC, so its channel check has to stay in step with this
// value.
constexpr int kMaxEditChannels = BFilter4Pole<float>::kFilterChannels;
// Frames read at a time when another sample's audio is copied in.
constexpr int kCopyChunk = 4096;

// 32 bits means float here. Callers test for the -1 of other widths before they compute a block
// size.
std::int32_t typeForBits(int bits) noexcept
{
    switch (bits) {
    case 8: return BSampleEnums::kInt8;
    case 16: return BSampleEnums::kInt16;
    case 24: return BSampleEnums::kInt24;
    case 32: return BSampleEnums::kFloat32;
    default: return -1;
    }
}

// SetFrameF32Int, and 8-bit signed data (the type of blank 8-bit samples), which it leaves alone.
void writeValue(void* data, std::size_t index, std::int32_t type, float value, bool swap) noexcept
{
    if (type == BSampleEnums::kInt8) {
        // One unit is 128 steps, truncated towards zero: 0.5 gives 64, -1.0 gives -128, and 1.0
        // gives 128, which the clamp lowers to 127. NaN fails v == v and is stored as 0, because
        // converting it to an integer is undefined.
        const double v = std::trunc(double(value) * 128.0);
        const double clamped = v != v ? 0.0 : std::clamp(v, -128.0, 127.0);
        static_cast<signed char*>(data)[index] = static_cast<signed char>(clamped);
        return;
    }
    // The index fits an int in blocks from makeBlock, whose size stays below 2^31 bytes.
    BSample::SetFrameF32Int(data, static_cast<int>(index), static_cast<BSampleEnums::SampleDataType>(type), value, swap);
}

// A zero-filled block of `bytes` within the page budget; kErrNoMemory when there is no room.
int makeBlock(std::uint64_t bytes, BHeapMem& block)
{
    // Success with the block left unallocated: callers must not read GetBlock for zero frames,
    // which is why DeleteSection skips its copies when nothing is left.
    if (bytes == 0)
        return BSampleEnums::kOk;
    // The size test has to come first, as it keeps the narrowing casts after it exact.
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
        !BHeapMem::EnoughOverallPagesAvailable(static_cast<std::size_t>(bytes)) ||
        block.Alloc(static_cast<unsigned>(bytes), true) != BHeapMemBase::kOk)
        return BSampleEnums::kErrNoMemory;
    return BSampleEnums::kOk;
}

// Copies channel `from` of frames [start, start + count) of `source` into channel `to` of a
// frames x channels block, at frame `at`.
void copyChannel(BSample& source, int from, int start, int count, void* block, int channels, int to, int at,
                 std::int32_t type, bool swap)
{
    std::vector<float> values(static_cast<std::size_t>(std::min(count, kCopyChunk)));
    for (int done = 0; done < count; done += kCopyChunk) {
        // The last chunk is short: 10000 frames go as 4096, 4096 and 1808.
        const int n = std::min(kCopyChunk, count - done);
        float* out = values.data();
        sample_reads::readFrames(source, start + done, start + done + n, from, from + 1, &out);
        // Samples are interleaved, so with 2 channels the first frame written at frame 100 of
        // channel 1 lands at index 100 * 2 + 1 = 201.
        for (int j = 0; j < n; ++j)
            writeValue(block, (static_cast<std::size_t>(at) + done + j) * channels + to, type, values[j], swap);
    }
}

} // namespace

bool BSample::IsEditable() const noexcept
{
    // Edits need the whole sample in memory as plain values that can be addressed frame by frame.
    return settings.dfdPreloadBytes == 0 && !vmMapInfo.mapped && !useMemoryServer && !IsBlockCoded(settings.dataType);
}

// Takes over the filled block and makes it the sample's audio. Type, channels and rate arrive by
// value, so a caller may pass this sample's own settings although Clear runs before they are
// written back.
bool BSample::adoptAudioData(BHeapMem& data, std::int32_t type, bool bigEndian, int channels, float rate, int frames)
{
    BHeapMem planar;
    // The one step that can fail comes before the first change to the sample. With no frames,
    // planar stays unallocated and the sizes below become 0.
    if (frames > 0 && !convertToPlanar(data.GetBlock(), type, bigEndian, frames, channels, planar))
        return false;
    {
        std::lock_guard<platform::RecursiveMutex> lock(auxPCMCacheCritSect);
        // The auxiliary cache may be holding another sample's frames, which stay valid.
        if (auxPCMCache_bSample == this)
            auxPCMCache.Invalidate();
    }
    DoUnloadAudio();
    Clear();
    // Voices may still play the wavetable: it stays until it is built again from the new audio.
    wavetableInfo.MarkStale();
    overview.points.reset();
    overview.numPoints = 0;
    {
        std::lock_guard<std::mutex> lock(channelBuildLock);
        // Both blocks and the published channel pointers change under one lock, so that a holder
        // of it does not see new data with old channels.
        dataMem.ExchangePtr(data);
        m_audio.ExchangePtr(planar);
        publishChannels();
    }
    // The page budget and the lock belong to the object that holds the block.
    if (dataMem.IsAllocated()) {
        dataMem.AddToOverallPageCount();
        dataMem.DisablePaging();
    }
    settings.dataType = type;
    settings.sampleRate = static_cast<std::int32_t>(rate);
    settings.numChannels = channels;
    settings.numFrames = frames;
    // Widened to 64 bits before multiplying: 2 channels of 1000 frames at 16 bits give 32000 bits,
    // or 4000 bytes.
    settings.dataSize = std::int64_t{channels} * frames * BSampleSettings::GetBitDepthFromSampleDataType(type) / 8;
    settings.bigEndian = bigEndian;
    settings.infoValid = true;
    numFrames = frames;
    numChannels = channels;
    sampleRate = settings.sampleRate;
    numBytesLoaded = static_cast<std::int32_t>(dataMem.IsAllocated() ? dataMem.GetBlockSize() : 0);
    firstPreloadBlock = 0;
    // Rounds up, so one frame past a full block counts as a further block.
    numPreloadBlocks = (frames + kFramesPerBlock - 1) / kFramesPerBlock;
    loadedSize = static_cast<std::int32_t>(m_audio.IsAllocated() ? m_audio.GetBlockSize() : 0);
    fullSize = loadedSize;
    m_audioSerial = NextAudioSerial();
    flags.store(0, std::memory_order_relaxed);
    // Stored last with release order: a thread that reads true with acquire order also sees the
    // fields written above.
    audioLoaded.store(true, std::memory_order_release);
    return true;
}

int BSample::InitializeBlank(int channels, int bits, float rate, int frames)
{
    if (!IsEditable())
        return kErrWrongState;
    Clear();
    const std::int32_t type = typeForBits(bits);
    if (type < 0) {
        Clear();
        return kErrCannotStream;
    }
    // Written as a negated comparison so that a NaN rate is refused too.
    if (channels < 1 || channels > kMaxEditChannels || frames < 0 || !(rate >= 1.0f)) {
        FreeAudio();
        Clear();
        return kErrWrongState;
    }
    // The old audio goes before the new block is requested, so a later failure leaves the sample
    // cleared.
    FreeAudio();
    BHeapMem block;
    // The zero fill of makeBlock is already silence in the signed and float formats, so nothing is
    // written afterwards.
    const std::uint64_t size = std::uint64_t(channels) * std::uint64_t(frames) * std::uint64_t(bits / 8);
    if (makeBlock(size, block) != kOk || !adoptAudioData(block, type, false, channels, rate, frames)) {
        Clear();
        return kErrNoMemory;
    }
    return kOk;
}

int BSample::DeleteSection(int start, int count)
{
    const int bytes = GetBytesPerSample(settings.dataType);
    const int frames = settings.numFrames;
    if (!IsEditable() || !IsAudioLoaded() || bytes == 0 || !dataMem.IsAllocated())
        return kErrWrongState;
    // Comparing count with frames - start avoids the sum start + count, which could overflow.
    if (start < 0 || count < 0 || start > frames || count > frames - start)
        return kErrWrongState;
    if (count == 0)
        return kOk;
    const std::size_t frameBytes = static_cast<std::size_t>(bytes) * settings.numChannels;
    const int left = frames - count;
    BHeapMem block;
    if (makeBlock(std::uint64_t(left) * frameBytes, block) != kOk)
        return kErrNoMemory;
    if (left > 0) {
        const auto* in = static_cast<const unsigned char*>(dataMem.GetBlock());
        auto* out = static_cast<unsigned char*>(block.GetBlock());
        // Of 1000 frames with start 200 and count 300, frames 0 to 199 are copied, then the 500
        // frames from 500 on land at frame 200.
        std::memcpy(out, in, static_cast<std::size_t>(start) * frameBytes);
        std::memcpy(out + static_cast<std::size_t>(start) * frameBytes,
                    in + static_cast<std::size_t>(start + count) * frameBytes,
                    static_cast<std::size_t>(frames - start - count) * frameBytes);
    }
    if (!adoptAudioData(block, settings.dataType, settings.bigEndian, settings.numChannels,
                        static_cast<float>(settings.sampleRate), left))
        return kErrNoMemory;
    return kOk;
}

// Frames of the other sample are taken one for one, without resampling, and converted to this
// sample's type and byte order. Passing the sample itself works, since its audio is read in full
// before the new block replaces it.
int BSample::InsertSample(int position, BSample* other)
{
    const int bytes = GetBytesPerSample(settings.dataType);
    const int frames = settings.numFrames;
    const int channels = settings.numChannels;
    if (other == nullptr || !IsEditable() || !IsAudioLoaded() || bytes == 0 || !dataMem.IsAllocated())
        return kErrWrongState;
    if (position < 0 || position > frames)
        return kErrWrongState;
    const int otherFrames = other->settings.numFrames;
    const int otherChannels = other->settings.numChannels;
    if (otherFrames <= 0 || otherChannels <= 0)
        return otherFrames == 0 ? kOk : kErrWrongState;
    // Checked before the addition, so that total cannot overflow.
    if (otherFrames > std::numeric_limits<std::int32_t>::max() - frames)
        return kErrNoMemory;
    const int total = frames + otherFrames;
    const std::size_t frameBytes = static_cast<std::size_t>(bytes) * channels;
    BHeapMem block;
    if (makeBlock(std::uint64_t(total) * frameBytes, block) != kOk)
        return kErrNoMemory;
    const auto* in = static_cast<const unsigned char*>(dataMem.GetBlock());
    auto* out = static_cast<unsigned char*>(block.GetBlock());
    // Opens a gap for the new frames: with 1000 frames, position 400 and 200 inserted, the first
    // 400 stay, the last 600 move to frame 600, and copyChannel fills 400 to 599.
    std::memcpy(out, in, static_cast<std::size_t>(position) * frameBytes);
    std::memcpy(out + static_cast<std::size_t>(position + otherFrames) * frameBytes,
                in + static_cast<std::size_t>(position) * frameBytes, static_cast<std::size_t>(frames - position) * frameBytes);
    // A mono sample feeds every channel; of a wider one the first channels are taken.
    for (int c = 0; c < channels; ++c)
        copyChannel(*other, c % otherChannels, 0, otherFrames, out, channels, c, position, settings.dataType,
                    settings.bigEndian);
    if (!adoptAudioData(block, settings.dataType, settings.bigEndian, channels, static_cast<float>(settings.sampleRate),
                        total))
        return kErrNoMemory;
    return kOk;
}

// Only this sample must be editable; the source is just read, and a frame that cannot be read
// becomes 0 instead of failing the call. With the source being this sample, the call crops it.
int BSample::InitializeFrom(BSample* source, int start, int count)
{
    if (source == nullptr || !IsEditable())
        return kErrWrongState;
    const int channels = source->settings.numChannels;
    if (channels < 1 || channels > kMaxEditChannels || count < 1 || start < 0 ||
        start > source->settings.numFrames - count)
        return kErrWrongState;
    // The copy keeps the source's bit depth but is written as plain little-endian values of that
    // width.
    const int bits = BSampleSettings::GetBitDepthFromSampleDataType(source->settings.dataType);
    const std::int32_t type = typeForBits(bits);
    if (type < 0)
        return kErrCannotStream;
    BHeapMem block;
    if (makeBlock(std::uint64_t(count) * channels * (bits / 8), block) != kOk)
        return kErrNoMemory;
    for (int c = 0; c < channels; ++c)
        copyChannel(*source, c, start, count, block.GetBlock(), channels, c, 0, type, false);
    if (!adoptAudioData(block, type, false, channels, static_cast<float>(source->settings.sampleRate), count))
        return kErrNoMemory;
    return kOk;
}

// Runs the high-pass over the range forwards and then backwards, so that the phase shifts of the
// two passes cancel while the attenuation applies twice.
int BSample::RemoveDC(int start, int count)
{
    const int frames = settings.numFrames;
    const int channels = settings.numChannels;
    if (!IsEditable() || !IsAudioLoaded() || GetBytesPerSample(settings.dataType) == 0 || !dataMem.IsAllocated() ||
        fileName.GetPathType() != BFileName::kPathOrdinary || channels < 1 || channels > kMaxEditChannels)
        return kErrWrongState;
    // A count of 0 or less selects the whole sample, whatever start says.
    if (count <= 0) {
        start = 0;
        count = frames;
    }
    if (start < 0 || start > frames - count)
        return kErrWrongState;
    if (count == 0)
        return kOk;

    BFilter4PoleHP& filter = dcFilter;
    filter.Initialize(static_cast<float>(settings.sampleRate));
    // The filter's four-lane staging needs a processing record of its own.
    auto processData = std::make_unique<BProcessData>();
    float frame[kMaxEditChannels] = {};
    float* framePtrs[kMaxEditChannels];
    auto pointAtFrame = [&] {
        // Every lane gets a buffer, also for a mono sample, and source and destination are the
        // same, so the filter works in place.
        for (int c = 0; c < kMaxEditChannels; ++c) {
            framePtrs[c] = &frame[c];
            filter.SetSourceBuffer(&frame[c], c);
            filter.SetDestBuffer(&frame[c], c);
        }
        filter.SetBlockSize(1);
    };
    pointAtFrame();
    filter.SetNumChannels(channels);
    filter.SetFilter_direct(8.0f);
    filter.ClearMemory();

    void* data = dataMem.GetBlock();
    const std::int32_t type = settings.dataType;
    const bool swap = settings.bigEndian;
    // ProcessInt runs the direct design as it stands; the block driver would first design from
    // the cutoff and resonance parameters.
    auto filterFrame = [&](int f) {
        // The filter wrote its output here for the previous frame, so lanes without a channel must
        // be zeroed again.
        std::fill(frame, frame + kMaxEditChannels, 0.0f);
        // Reads the stored data because the float channels keep the unfiltered audio until the
        // end, and the backward pass needs what the forward pass wrote.
        sample_reads::readFrames(*this, f, f + 1, 0, channels, framePtrs, true);
        filter.ProcessInt(*processData, 0, 1, true);
        for (int c = 0; c < channels; ++c)
            writeValue(data, static_cast<std::size_t>(f) * channels + c, type, frame[c], swap);
    };
    for (int f = start; f < start + count; ++f)
        filterFrame(f);
    {
        std::lock_guard<platform::RecursiveMutex> lock(auxPCMCacheCritSect);
        // Blocks cached during the forward pass hold values from before filtering, which the
        // backward pass would otherwise read.
        auxPCMCache.Invalidate();
    }

    // Start the backward pass from the state of having filtered the forward pass's decay
    // reversed, so that the end of the range does not step.
    constexpr int kPrime = 1024;
    static_assert(kPrime <= EngineConfig::kMaxBlockFrames);
    std::vector<float> prime(static_cast<std::size_t>(kMaxEditChannels) * kPrime, 0.0f);
    for (int c = 0; c < kMaxEditChannels; ++c) {
        filter.SetSourceBuffer(&prime[c * kPrime], c);
        filter.SetDestBuffer(&prime[c * kPrime], c);
    }
    filter.SetBlockSize(kPrime);
    // Zero input with the forward state still in the filter yields its decay, so ClearMemory must
    // not come before this call.
    filter.ProcessInt(*processData, 0, kPrime, true);
    for (int c = 0; c < kMaxEditChannels; ++c)
        std::reverse(prime.begin() + c * kPrime, prime.begin() + (c + 1) * kPrime);
    filter.ClearMemory();
    // The output is discarded; only the state it leaves matters, and the backward pass starts from
    // it without another ClearMemory.
    filter.ProcessInt(*processData, 0, kPrime, true);

    // The filter still points at the 1024-frame priming buffers and has to return to single
    // frames.
    pointAtFrame();
    for (int f = start + count - 1; f >= start; --f)
        filterFrame(f);
    {
        std::lock_guard<platform::RecursiveMutex> lock(auxPCMCacheCritSect);
        auxPCMCache.Invalidate();
    }
    m_audioSerial = NextAudioSerial();
    return buildPlanarFromData() ? kOk : kErrNoMemory;
}
