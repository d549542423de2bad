// Reading a sample file into a BSample: the header taken over from the settings the header
// readers fill, and the audio held as it is stored (all of it, or the preload range of a sample
// that streams from disk), in the process heap or from a memory-server worker. Loading threads
// only, under the sample pool's lock.
#include "Engine/Samples/BSample.h"

#include "Core/BFile.h"
#include "Core/BPoolMem.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BStreamingEngine.h"
#include "Engine/Samples/REXAutoHandle.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr int kBlock = BSampleEnums::kFramesPerBlock;

int numGroups(std::int64_t frames) noexcept
{
    return frames <= 0 ? 0 : static_cast<int>((frames + kBlock - 1) / kBlock);
}

std::int64_t roundDown(std::int64_t v) noexcept { return v / kBlock * kBlock; }
std::int64_t roundUp(std::int64_t v) noexcept { return (v + kBlock - 1) / kBlock * kBlock; }

// Bytes that a plain file may lack at its end and still load whole, the missing bytes read as
// zero: writers drop the pad byte of mono 8-bit data and the last frame of some 16-bit files.
int toleratedShortfall(std::int32_t type, int channels) noexcept
{
    if ((type == BSampleEnums::kUInt8 || type == BSampleEnums::kInt8) && channels == 1)
        return 1;
    if (type == BSampleEnums::kInt16 || type == BSampleEnums::kCodedInt16)
        return 4;
    return 0;
}

// Open ScopedAudioLeftUnread objects of this thread.
thread_local int t_audioLeftUnread = 0;

// The sample file names the batch tools never convert when they copy without compressing.
bool plainSampleName(const BFileName& name)
{
    std::string ext = BFile::GetVirtExtension(name, 0);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return ext == "WAV" || ext == "AIF" || ext == "AIFF";
}

} // namespace

BSample::ScopedAudioLeftUnread::ScopedAudioLeftUnread() noexcept { ++t_audioLeftUnread; }

BSample::ScopedAudioLeftUnread::~ScopedAudioLeftUnread() { --t_audioLeftUnread; }

int BSample::OpenAudioFile(BFile& file, bool openContainer)
{
    const int type = fileName.GetPathType();
    const bool item = type == BFileName::kPathInMonolith || type == BFileName::kPathInContainer;
    const BFileName name = item && openContainer ? fileName.GetContainerFileOrDevice() : fileName;
    if (name.IsEmpty() || file.Open(name, false, false, 0) != BFile::kOk || !file.IsOpen())
        return kErrNotOpened;
    return kOk;
}

int BSample::LoadSample(bool headerOnly, BSampleSettings* givenSettings, BLoopSet* loops)
{
    Clear();
    BFile file;
    // A header-only load of a known header touches no file.
    const bool known = givenSettings != nullptr && headerOnly && loops == nullptr && givenSettings->infoValid;
    if (!known)
        if (const int r = OpenAudioFile(file, false); r != kOk)
            return r;
    // Without settings the whole data is loaded: a preload of 0 counts as computed.
    BSampleSettings whole(0, 0);
    return LoadSampleInternal(file, headerOnly, givenSettings != nullptr ? *givenSettings : whole, loops);
}

int BSample::LoadSampleInternal(BFile& file, bool headerOnly, BSampleSettings& given, BLoopSet* loops)
{
    if (loops != nullptr || !given.infoValid)
        if (const int r = given.ReadInfo(file, format, loops); r != kOk)
            return r;
    if ((format == kFormatREX || format == kFormatSND || format == kFormatSD2) && given.dfdPreloadBytes != 0)
        return kErrCannotStream;
    if (format == kFormatUnknown)
        return kErrUnknownFormat;
    // The copy gets the sample's own block-offset table.
    settings.Reset();
    settings = given;
    numFrames = settings.numFrames;
    numChannels = settings.numChannels;
    sampleRate = settings.sampleRate;
    flags.fetch_or(kFlagHeaderRead, std::memory_order_relaxed);
    return headerOnly ? kOk : DoLoadAudio(file);
}

bool BSample::ReadLoops(BLoopSet& loops)
{
    BFile file;
    if (OpenAudioFile(file, false) != kOk)
        return false;
    BSampleSettings header(1, 0);
    return header.ReadInfo(file, format, &loops) == kOk;
}

int BSample::DoLoadAudio(BFile& file)
{
    if (!settings.infoValid || (IsBlockCoded(settings.dataType) && settings.blockOffsets.load() == nullptr)) {
        // A compressed-wave header lies at dataOffset; an unread header where the file was opened.
        if (settings.infoValid)
            file.Seek(settings.dataOffset, false);
        if (const int r = settings.ReadInfo(file, format, nullptr); r != kOk)
            return r;
        numFrames = settings.numFrames;
        numChannels = settings.numChannels;
        sampleRate = settings.sampleRate;
    }
    // The header the settings hold is the sample's own, however it came there.
    flags.fetch_or(kFlagHeaderRead, std::memory_order_relaxed);
    const std::int64_t dataStart = settings.dataOffset + settings.blockDataOffset;
    if (settings.dataOffset < 0 || dataStart < 0)
        return kErrTruncated;
    file.Seek(dataStart, false);
    if (t_audioLeftUnread > 0 && leaveWholeAudioUnread(file))
        return kOk;

    const int groups = numGroups(settings.numFrames);
    const bool streamed = IsStreamedFromDisk();
    const void** table = nullptr;
    if (streamed && groups > 0) {
        // No pool before the first engine instance: no tables, as when the pool is exhausted.
        if (BPoolMem::globalSampleObjPoolMem == nullptr)
            return kErrNoMemory;
        table = static_cast<const void**>(BPoolMem::globalSampleObjPoolMem->Alloc(sizeof(void*) * groups));
        if (table == nullptr)
            return kErrNoMemory;
        std::fill(table, table + groups, nullptr);
    }
    int r = kOk;
    switch (format) {
    case kFormatREX: r = ReadREX(file); break;
    case kFormatOCW: r = ReadADPCM(file); break;
    default: r = ReadPCM(file); break;
    }
    if (r != kOk) {
        if (table != nullptr)
            BPoolMem::globalSampleObjPoolMem->Free(const_cast<void**>(table));
        return r;
    }
    if (dfdBlockPtrs != nullptr)
        BPoolMem::globalSampleObjPoolMem->Free(const_cast<void**>(dfdBlockPtrs));
    dfdBlockPtrs = table;
    numFrames = settings.numFrames;
    numChannels = settings.numChannels;
    sampleRate = settings.sampleRate;
    if (settings.dfdPreloadBytes == 0) { // the whole data
        firstPreloadBlock = 0;
        numPreloadBlocks = groups;
    }
    if (table != nullptr && !useMemoryServer) {
        const auto* base = static_cast<const unsigned char*>(dataMem.GetBlock());
        const int* offsets = settings.blockOffsets.load(std::memory_order_acquire);
        const int last = std::min(firstPreloadBlock + numPreloadBlocks, groups);
        for (int i = firstPreloadBlock; i < last; ++i) {
            if (IsBlockCoded(settings.dataType)) {
                const std::int64_t at = offsets != nullptr ? std::int64_t{offsets[i]} - offsets[firstPreloadBlock] : -1;
                table[i] = at >= 0 && at < numBytesLoaded ? base + at : nullptr;
            } else {
                table[i] = GetBlock(i - firstPreloadBlock, kBlockResident);
            }
        }
        if (!CalculateDFDSegments(std::abs(settings.dfdPreloadBytes))) {
            DoUnloadAudio();
            return kErrNoMemory;
        }
    }
    m_audioSerial = NextAudioSerial();
    if (!buildPlanarFromData()) {
        DoUnloadAudio();
        return kErrNoMemory;
    }
    flags.fetch_or(kFlagLoadedOnce, std::memory_order_relaxed);
    // Last: voices may read every field written above from here on.
    audioLoaded.store(true, std::memory_order_release);
    return kOk;
}

bool BSample::leaveWholeAudioUnread(BFile& file)
{
    // Only where ReadPCM would read every byte without a shortfall and buildPlanarFromData would
    // count the whole channels; anything else (errors included) takes the usual way.
    if ((format != kFormatWAV && format != kFormatAIF) || !plainSampleName(fileName) || IsAudioLoaded() ||
        useMemoryServer || IsStreamedFromDisk() || IsBlockCoded(settings.dataType))
        return false;
    const int bytes = GetBytesPerSample(settings.dataType);
    const int channels = settings.numChannels;
    const std::int64_t frames = settings.numFrames;
    if (bytes == 0 || channels <= 0 || channels > kMaxChannels || frames <= 0)
        return false;
    const std::int64_t size = frames * bytes * channels;
    const std::int64_t rest = file.GetLength() - file.Tell();
    const std::int64_t floatBytes = frames * channels * static_cast<std::int64_t>(sizeof(float));
    if (rest < size || size > std::numeric_limits<int>::max() || floatBytes > std::numeric_limits<std::int32_t>::max())
        return false;
    fullSize = floatBytes;
    return true;
}

int BSample::GetDataFromFile(BFile& file, std::int64_t length)
{
    numBytesLoaded = 0;
    if (length < 0)
        return kErrTruncated;
    const std::int64_t position = file.Tell();
    const int shortfall = toleratedShortfall(settings.dataType, settings.numChannels);
    const std::int64_t available = std::max<std::int64_t>(file.GetLength() - position, 0);
    if (available + shortfall < length)
        return kErrTruncated;
    // Held data is counted in 32-bit bytes (numBytesLoaded, the heap block, the worker's range).
    if (length > std::numeric_limits<int>::max())
        return kErrTooLongToHold;
    if (useMemoryServer) {
        if (!vmMapInfo.DoFMap(BString(file.GetName().getOSPath().c_str()), position, static_cast<int>(length)))
            return kErrWrongState;
        numBytesLoaded = length;
        return kOk;
    }
    dataMem.Free();
    if (length == 0)
        return kOk;
    if (!BHeapMem::EnoughOverallPagesAvailable(static_cast<std::size_t>(length)))
        return kErrNoMemory;
    if (dataMem.Alloc(static_cast<unsigned>(length), false) != BHeapMemBase::kOk)
        return kErrNoMemory;
    dataMem.AddToOverallPageCount();
    // A refused lock leaves the block pageable; the read below brings every page in here.
    if (!dataMem.DisablePaging())
        BStreamingEngine::NoteLockRefused();
    auto* out = static_cast<unsigned char*>(dataMem.GetBlock());
    const int got = file.Read(out, static_cast<unsigned>(length));
    const std::int64_t read = std::max(got, 0);
    if (read < length && length - read <= shortfall) {
        std::memset(out + read, 0, static_cast<std::size_t>(length - read));
        numBytesLoaded = static_cast<std::int32_t>(length);
    } else {
        numBytesLoaded = static_cast<std::int32_t>(read);
    }
    return kOk;
}

int BSample::ReadPCM(BFile& file)
{
    if ((flags.load(std::memory_order_relaxed) & kFlagHeaderRead) == 0 || IsAudioLoaded())
        return kErrWrongState;
    const int bytes = GetBytesPerSample(settings.dataType);
    const int channels = settings.numChannels;
    if (bytes == 0 || channels <= 0 || channels > kMaxChannels || settings.numFrames < 0)
        return kErrUnsupported;
    const std::int64_t frameSize = std::int64_t{bytes} * channels;
    std::int64_t size = settings.numFrames * frameSize;
    const std::int64_t position = file.Tell();
    const std::int64_t rest = std::max<std::int64_t>(file.GetLength() - position, 0);
    // A truncated file is no error: the frame count shrinks to what the file holds.
    if (rest + toleratedShortfall(settings.dataType, channels) < size) {
        const std::int64_t frames = rest / frameSize;
        if (frames != settings.numFrames) {
            settings.numFrames = static_cast<std::int32_t>(frames);
            settings.dataSize = frames * frameSize;
            if (!settings.dfdInfoValid)
                settings.CalculateDFDInfo(BSampleSettings::GetBitDepthFromSampleDataType(settings.dataType), channels,
                                          frames);
        }
        size = rest;
    }
    const std::int64_t frames = settings.numFrames;
    const std::int32_t preload = settings.dfdPreloadBytes;
    if (preload == 0)
        return GetDataFromFile(file, size);

    const std::int64_t n = std::abs(std::int64_t{preload}) / frameSize;
    const std::int64_t s = settings.dfdStartFrame;
    std::int64_t begin = 0;
    std::int64_t end = 0;
    if (preload > 0) {
        begin = roundDown(std::max<std::int64_t>(s - 128, 0));
        end = std::min(roundUp(s + n), frames);
    } else {
        // A reversed group counts its start from the end.
        const std::int64_t r = frames - s;
        begin = roundDown(std::max<std::int64_t>(r - n, 0));
        end = std::min(roundUp(r + 128), frames);
    }
    // A start beyond the sample keeps its last block resident.
    if (begin >= end && frames > 0) {
        end = frames;
        begin = roundDown(frames - 1);
    }
    begin = std::clamp<std::int64_t>(begin, 0, frames);
    end = std::clamp<std::int64_t>(end, begin, frames);
    file.Seek(position + begin * frameSize, false);
    const std::int64_t want = std::min<std::int64_t>((end - begin) * frameSize, std::max<std::int64_t>(size - begin * frameSize, 0));
    if (const int r = GetDataFromFile(file, want); r != kOk)
        return r;
    firstPreloadBlock = static_cast<int>(begin / kBlock);
    numPreloadBlocks = end > begin ? static_cast<int>((end - 1) / kBlock - begin / kBlock + 1) : 0;
    return kOk;
}

int BSample::GetNumBlocksFitting(int budget, int group, bool forward) const
{
    const int groups = numGroups(settings.numFrames);
    const int* offsets = settings.blockOffsets.load(std::memory_order_acquire);
    const std::int64_t plain = std::int64_t{kBlock} * settings.numChannels * GetBytesPerSample(settings.dataType);
    auto sizeOf = [&](int g) -> std::int64_t {
        if (IsBlockCoded(settings.dataType))
            return offsets != nullptr ? std::int64_t{offsets[g + 1]} - offsets[g] : 0;
        return plain;
    };
    if (!IsBlockCoded(settings.dataType)) {
        // Plain blocks are all one size: as many whole ones as the budget holds.
        const std::int64_t n = plain > 0 ? std::max(budget, 0) / plain : 0;
        const std::int64_t room = forward ? groups - std::max(group, 0) : std::min(group, groups);
        return static_cast<int>(std::clamp<std::int64_t>(n, 0, std::max<std::int64_t>(room, 0)));
    }
    int count = 0;
    std::int64_t total = 0;
    if (forward) {
        for (int g = std::max(group, 0); g < groups; ++g) {
            total += sizeOf(g);
            if (total >= budget)
                break;
            ++count;
        }
    } else {
        for (int g = std::min(group, groups) - 1; g >= 0; --g) {
            total += sizeOf(g);
            if (total >= budget)
                break;
            ++count;
        }
    }
    return count;
}

int BSample::ReadADPCM(BFile& file)
{
    if ((flags.load(std::memory_order_relaxed) & kFlagHeaderRead) == 0 || IsAudioLoaded())
        return kErrWrongState;
    const std::int32_t preload = settings.dfdPreloadBytes;
    if (preload == 0)
        return GetDataFromFile(file, settings.dataSize);

    const int groups = numGroups(settings.numFrames);
    if (groups == 0)
        return GetDataFromFile(file, 0);
    int a = 0;
    int b = 0;
    if (preload > 0) {
        const std::int64_t p = std::max<std::int64_t>(std::int64_t{settings.dfdStartFrame} - 128, 0);
        a = static_cast<int>(std::min<std::int64_t>(p / kBlock, groups - 1));
        const int h = GetNumBlocksFitting(preload, a, true);
        b = h == 0 ? a : a + h - 1;
    } else {
        const std::int64_t f = IsBlockCoded(settings.dataType) ? roundUp(settings.numFrames) : settings.numFrames;
        const std::int64_t e = f - settings.dfdStartFrame;
        const int n = static_cast<int>(std::clamp<std::int64_t>((e + 128 + kBlock - 1) / kBlock, 1, groups));
        const int m = GetNumBlocksFitting(-preload, n, false);
        a = m == 0 ? n - 1 : n - m;
        b = n - 1;
    }
    std::int64_t from = 0;
    std::int64_t to = 0;
    if (IsBlockCoded(settings.dataType)) {
        const int* offsets = settings.blockOffsets.load(std::memory_order_acquire);
        if (offsets == nullptr)
            return kErrWrongState;
        from = offsets[a];
        to = offsets[b + 1];
    } else {
        // Settings from elsewhere than the header: the window in plain bytes.
        const std::int64_t group = std::int64_t{kBlock} * settings.numChannels * GetBytesPerSample(settings.dataType);
        from = a * group;
        to = (b + 1) * group;
    }
    // A damaged table cannot describe a range outside the file or before the block area.
    if (from < 0 || to < from)
        return kErrTruncated;
    file.Seek(file.Tell() + from, false);
    if (const int r = GetDataFromFile(file, to - from); r != kOk)
        return r;
    firstPreloadBlock = a;
    numPreloadBlocks = b + 1 - a;
    return kOk;
}

int BSample::ReadREX(BFile& file)
{
    if ((flags.load(std::memory_order_relaxed) & kFlagHeaderRead) == 0 || IsAudioLoaded())
        return kErrWrongState;
    if (!rexDLLAvailable)
        return kErrUnsupported;
    REXAutoHandle rex;
    std::int32_t info[9] = {};
    if (!rex.Create(file) || platform::rex::REXGetInfo(rex.handle, sizeof info, info) != platform::rex::kOk)
        return kErrNotOpened;
    const int slices = info[2];
    if (platform::rex::REXSetOutputSampleRate(rex.handle, settings.sampleRate) != platform::rex::kOk)
        return kErrNotOpened;
    int longest = 0;
    for (int slice = 0; slice < slices; ++slice) {
        std::int32_t record[2] = {};
        if (platform::rex::REXGetSliceInfo(rex.handle, slice, sizeof record, record) != platform::rex::kOk)
            return kErrNotOpened;
        longest = std::max(longest, record[1]);
    }
    const int channels = settings.numChannels;
    const std::int64_t total = std::int64_t{channels} * settings.numFrames * 4;
    if (channels < 1 || channels > 2)
        return kErrNoMemory;
    if (total > std::numeric_limits<int>::max())
        return kErrTooLongToHold;
    useMemoryServer = false;
    dataMem.Free();
    numBytesLoaded = 0;
    if (!BHeapMem::EnoughOverallPagesAvailable(static_cast<std::size_t>(total)) ||
        (total > 0 && dataMem.Alloc(static_cast<unsigned>(total), true) != BHeapMemBase::kOk))
        return kErrNoMemory;
    dataMem.AddToOverallPageCount();
    dataMem.DisablePaging();
    BHeapMem render;
    const std::size_t perChannel = static_cast<std::size_t>(longest) + 256;
    if (render.Alloc(static_cast<unsigned>(perChannel * channels * sizeof(float)), true) != BHeapMemBase::kOk)
        return kErrNoMemory;
    float* buffers[2] = {static_cast<float*>(render.GetBlock()),
                         channels == 2 ? static_cast<float*>(render.GetBlock()) + perChannel : nullptr};
    auto* out = static_cast<float*>(dataMem.GetBlock());
    std::int64_t written = 0;
    for (int slice = 0; slice < slices; ++slice) {
        std::int32_t record[2] = {};
        platform::rex::REXGetSliceInfo(rex.handle, slice, sizeof record, record);
        const int length = std::clamp(record[1], 0, longest);
        if (platform::rex::REXRenderSlice(rex.handle, slice, length, buffers) != platform::rex::kOk)
            return kErrTruncated;
        // The slices fill the data exactly; a library that reports more is cut at its end.
        for (int f = 0; f < length && written < settings.numFrames; ++f, ++written)
            for (int c = 0; c < channels; ++c)
                out[written * channels + c] = buffers[c][f];
    }
    numBytesLoaded = static_cast<int>(total);
    return kOk;
}
