#include "Engine/Samples/BSample.h"

#include "Core/BPoolMem.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Samples/BStreamingEngine.h"
#include "Engine/Filter/BFilter4Pole.h"
#include "Engine/Voice/BVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include <emmintrin.h>

std::uint64_t BSample::NextAudioSerial() noexcept {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

platform::RecursiveMutex BSample::auxPCMCacheCritSect;
platform::RecursiveMutex BSample::fftwLock;
std::mutex BSample::channelBuildLock;
BFile BSample::auxFileMemMap;
BFileName BSample::fNameAuxFileMemMap;
const unsigned char* BSample::auxMemMapped = nullptr;
void* BSample::auxFile_mapAddr = nullptr;
std::int64_t BSample::auxFile_mapSize = 0;
std::uint64_t BSample::auxFileGeneration = 1;
BPCMCache BSample::auxPCMCache;
const BSample* BSample::auxPCMCache_bSample = nullptr;

namespace {

constexpr int kBlock = BSampleEnums::kFramesPerBlock;

int numBlocks(int frames) noexcept
{
    return frames <= 0 ? 0 : (frames + kBlock - 1) / kBlock;
}

// One stored value as a float in -1..1 (the same scaling as the WAVE reader's).
float loadValue(const unsigned char* p, std::int32_t type, bool bigEndian) noexcept
{
    auto bytes = [&](int n, unsigned char* out) {
        for (int i = 0; i < n; ++i)
            out[i] = bigEndian ? p[n - 1 - i] : p[i];
    };
    unsigned char b[4];
    switch (type) {
    case BSampleEnums::kFloat32: {
        bytes(4, b);
        float f;
        std::memcpy(&f, b, 4);
        return f;
    }
    case BSampleEnums::kUInt8:
        return (static_cast<int>(p[0]) - 128) / 128.0f;
    case BSampleEnums::kInt8:
        return static_cast<signed char>(p[0]) / 128.0f;
    case BSampleEnums::kInt16:
        bytes(2, b);
        return static_cast<std::int16_t>(b[0] | (b[1] << 8)) / 32768.0f;
    case BSampleEnums::kInt24: {
        bytes(3, b);
        std::int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
        if (v & 0x800000)
            v -= 0x1000000;
        return static_cast<float>(v) / 8388608.0f;
    }
    case BSampleEnums::kInt32: {
        bytes(4, b);
        const std::int32_t v = static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24));
        return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
    default:
        return 0.0f;
    }
}

// Interleaved frames of `channels` values of `bytes` bytes into planar floats (channel c at
// c * frames), each value through `decode`.
template <class Decode>
void deinterleave(const unsigned char* in, int frames, int channels, int bytes, float* out, Decode decode) noexcept
{
    const std::size_t stride = static_cast<std::size_t>(channels) * bytes;
    if (channels == 1) {
        for (int f = 0; f < frames; ++f)
            out[f] = decode(in + static_cast<std::size_t>(f) * bytes);
        return;
    }
    for (int c = 0; c < channels; ++c) {
        const unsigned char* p = in + static_cast<std::size_t>(c) * bytes;
        float* o = out + static_cast<std::size_t>(c) * frames;
        for (int f = 0; f < frames; ++f, p += stride)
            o[f] = decode(p);
    }
}

// 16-bit little-endian values, mono or stereo, into planar floats: four frames or eight values
// per step in SSE2, the same values as loadValue's (the scale is a power of two, exact).
bool int16ToPlanar(const unsigned char* in, int frames, int channels, float* out) noexcept
{
    if (channels != 1 && channels != 2)
        return false;
    constexpr float kScale = 1.0f / 32768.0f;
    const __m128 scale = _mm_set1_ps(kScale);
    int f = 0;
    if (channels == 1) {
        for (; f + 8 <= frames; f += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * static_cast<std::size_t>(f)));
            const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
            const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
            _mm_storeu_ps(out + f, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
            _mm_storeu_ps(out + f + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
        }
    } else {
        float* right = out + frames;
        for (; f + 4 <= frames; f += 4) {
            // Four frames: left in the low, right in the high half of each 32-bit lane.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * static_cast<std::size_t>(f)));
            const __m128i l = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
            const __m128i r = _mm_srai_epi32(v, 16);
            _mm_storeu_ps(out + f, _mm_mul_ps(_mm_cvtepi32_ps(l), scale));
            _mm_storeu_ps(right + f, _mm_mul_ps(_mm_cvtepi32_ps(r), scale));
        }
    }
    for (; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            std::int16_t v;
            std::memcpy(&v, in + 2 * (static_cast<std::size_t>(f) * channels + c), 2);
            out[static_cast<std::size_t>(c) * frames + f] = static_cast<float>(v) * kScale;
        }
    return true;
}

template <typename T>
T clampTruncated(double v, double lo, double hi) noexcept
{
    if (!(v >= lo)) // NaN and below
        return static_cast<T>(v != v ? 0 : lo);
    return static_cast<T>(v > hi ? hi : std::trunc(v));
}

} // namespace

BSample::BSample(const BFileName& name, eFormat fileFormat) : fileName(name), format(fileFormat)
{
    if (format == kFormatUnknown) {
        std::string ext = BFile::GetVirtExtension(fileName, 0);
        // A beat-creator grid ("ZGR") stands for the WAV file it slices; a grid that names none
        // keeps its own name and an unknown format.
        if (ext == "ZGR") {
            BEnrichedSampleMetaInfo unused;
            BFileName wav;
            GetBeatCreatorMetaInfo(fileName, 0, unused, wav);
            if (!wav.IsEmpty()) {
                fileName = wav;
                ext = BFile::GetVirtExtension(fileName, 0);
            }
        }
        format = BSampleSettings::GetFormatFromExt(ext);
    }
    Clear();
}

BSample::~BSample()
{
    {
        std::lock_guard<platform::RecursiveMutex> lock(auxPCMCacheCritSect);
        if (auxPCMCache_bSample == this) {
            auxPCMCache_bSample = nullptr;
            auxPCMCache.Invalidate();
        }
    }
    DoUnloadAudio();
    FreeMorphIRBuffers();
    for (BComplex*& ir : irData)
        ir = nullptr; // owned by the morph-filter cache, which frees them with the spectra
}

void BSample::Clear()
{
    audioLoaded.store(false, std::memory_order_seq_cst);
    flags.store(0, std::memory_order_relaxed);
    editSourceName = BFileName();
    for (BSampleInfo& record : analysisRecords)
        record.ClearRecord();
    settings.Reset();
}

int BSample::GetNumFramesChecked(const BSample* sample, bool blockRounded) noexcept
{
    return sample != nullptr ? sample->GetNumFrames(blockRounded) : 0;
}

bool BSample::buildPlanarFromData()
{
    std::lock_guard<std::mutex> lock(channelBuildLock);
    m_channelsFromData.store(false, std::memory_order_relaxed);
    m_channels.store(nullptr, std::memory_order_release);
    m_audio.Free();
    loadedSize = 0;
    fullSize = 0;
    const int bytesPerSample = GetBytesPerSample(settings.dataType);
    const int frames = settings.numFrames;
    const int channels = settings.numChannels;
    // Whole channels exist only for plain data held whole in the heap.
    if (IsBlockCoded(settings.dataType) || bytesPerSample == 0 || useMemoryServer || frames <= 0 ||
        firstPreloadBlock != 0 || static_cast<std::int64_t>(numPreloadBlocks) * kBlock < frames ||
        static_cast<std::int64_t>(numBytesLoaded) < static_cast<std::int64_t>(frames) * channels * bytesPerSample)
        return true;
    const std::uint64_t floatBytes = sizeof(float) * static_cast<std::uint64_t>(frames) * channels;
    if (floatBytes == 0 || floatBytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    // Counted as held from now on, as when the channels were built with every load.
    loadedSize = static_cast<std::int32_t>(floatBytes);
    fullSize = loadedSize;
    m_channelsFromData.store(true, std::memory_order_release);
    return true;
}

const float* BSample::buildChannels() const noexcept
{
    std::lock_guard<std::mutex> lock(channelBuildLock);
    if (const float* base = m_channels.load(std::memory_order_acquire))
        return base;
    if (!m_channelsFromData.load(std::memory_order_relaxed) || !dataMem.IsAllocated())
        return nullptr;
    BHeapMem planar;
    if (!convertToPlanar(dataMem.GetBlock(), settings.dataType, settings.bigEndian, settings.numFrames,
                         settings.numChannels, planar))
        return nullptr;
    m_audio.ExchangePtr(planar);
    const auto* base = static_cast<const float*>(m_audio.GetBlock());
    m_channels.store(base, std::memory_order_release);
    return base;
}

void BSample::publishChannels() noexcept
{
    m_channels.store(m_audio.IsAllocated() ? static_cast<const float*>(m_audio.GetBlock()) : nullptr,
                     std::memory_order_release);
}

bool BSample::convertToPlanar(const void* data, std::int32_t type, bool bigEndian, int frames, int channels,
                              BHeapMem& planar)
{
    const int bytesPerSample = GetBytesPerSample(type);
    const std::uint64_t floatBytes = sizeof(float) * static_cast<std::uint64_t>(frames) * channels;
    if (floatBytes == 0 || floatBytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    if (planar.Alloc(static_cast<unsigned>(floatBytes), false) != BHeapMemBase::kOk)
        return false;
    const auto* in = static_cast<const unsigned char*>(data);
    auto* out = static_cast<float*>(planar.GetBlock());
    // The type and byte order are chosen once per sample, not per value: whole instruments pass
    // through here while they load, and the per-value choice cost more than reading the files.
    // Each decoder gives exactly what loadValue gives.
    switch (type) {
    case BSampleEnums::kInt16:
        if (bigEndian)
            deinterleave(in, frames, channels, 2, out, [](const unsigned char* p) {
                return static_cast<std::int16_t>(p[1] | (p[0] << 8)) * (1.0f / 32768.0f);
            });
        else if (!int16ToPlanar(in, frames, channels, out))
            deinterleave(in, frames, channels, 2, out, [](const unsigned char* p) {
                std::int16_t v;
                std::memcpy(&v, p, 2);
                return static_cast<float>(v) * (1.0f / 32768.0f);
            });
        break;
    case BSampleEnums::kInt24:
        deinterleave(in, frames, channels, 3, out, [bigEndian](const unsigned char* p) {
            return loadValue(p, BSampleEnums::kInt24, bigEndian);
        });
        break;
    case BSampleEnums::kFloat32:
        if (!bigEndian) {
            deinterleave(in, frames, channels, 4, out, [](const unsigned char* p) {
                float f;
                std::memcpy(&f, p, 4);
                return f;
            });
            break;
        }
        [[fallthrough]];
    default:
        deinterleave(in, frames, channels, bytesPerSample, out,
                     [type, bigEndian](const unsigned char* p) { return loadValue(p, type, bigEndian); });
        break;
    }
    return true;
}

bool BSample::PrepareProcessing() const noexcept
{
    if (!IsAudioLoaded())
        return false;
    // Memory-server data is addressable once a worker's block is mapped (DoFMap).
    return !useMemoryServer || vmMapInfo.mappedAddress != nullptr;
}

int BSample::DoUnloadAudio()
{
    // Withdrawn before anything goes, so that no new reader takes it.
    audioLoaded.store(false, std::memory_order_seq_cst);
    // The worker drops the block (keeping its copy unless in automatic mode).
    vmMapInfo.DoFUnMap();
    m_auxMapFailedGeneration.store(0, std::memory_order_relaxed);
    FreeDFDSegments();
    {
        std::lock_guard<std::mutex> lock(channelBuildLock);
        m_channelsFromData.store(false, std::memory_order_relaxed);
        m_channels.store(nullptr, std::memory_order_release);
        dataMem.Free();
        m_audio.Free();
    }
    m_audioSerial = NextAudioSerial();
    numBytesLoaded = 0;
    loadedSize = 0;
    if (dfdBlockPtrs != nullptr) {
        BPoolMem::globalSampleObjPoolMem->Free(const_cast<void**>(dfdBlockPtrs));
        dfdBlockPtrs = nullptr;
    }
    firstPreloadBlock = numPreloadBlocks = 0;
    flags.fetch_or(kFlagLoadedOnce, std::memory_order_relaxed);
    return kOk;
}

bool BSample::WithdrawAudioUnlessPlayed() noexcept
{
    // A voice that plays the sample keeps it, and is not made to skip a block either.
    if (voiceUseCount.load(std::memory_order_seq_cst) > 0)
        return false;
    // Against a voice starting meanwhile: it counts itself in before it renders, and every block
    // asks IsAudioLoaded again, so either the count is seen here or the voice sees the audio gone.
    if (!audioLoaded.exchange(false, std::memory_order_seq_cst))
        return true;
    if (voiceUseCount.load(std::memory_order_seq_cst) <= 0)
        return true;
    audioLoaded.store(true, std::memory_order_release);
    return false;
}

int BSample::ReloadAudio()
{
    if (IsAudioLoaded())
        return kErrCannotStream;
    m_auxMapFailedGeneration.store(0, std::memory_order_relaxed);
    BFile file;
    if (const int r = OpenAudioFile(file, true); r != kOk)
        return r;
    return DoLoadAudio(file);
}

const void* BSample::residentBlock(const unsigned char* base, int block) const noexcept
{
    if (base == nullptr) {
        BEngine::s_bGetSampleFrameError.store(true, std::memory_order_relaxed);
        return nullptr;
    }
    if (IsBlockCoded(settings.dataType)) {
        const int* offsets = settings.blockOffsets.load(std::memory_order_acquire);
        if (offsets == nullptr) {
            BEngine::s_bGetSampleFrameError.store(true, std::memory_order_relaxed);
            return nullptr;
        }
        // The header reader refuses a table that steps back; one that reaches this far anyway
        // gives no group rather than one before the data.
        const int at = offsets[block];
        if (at < 0 || offsets[block + 1] < at) {
            BEngine::s_bGetSampleFrameError.store(true, std::memory_order_relaxed);
            return nullptr;
        }
        return base + at;
    }
    const std::size_t stride = static_cast<std::size_t>(settings.numChannels) *
                               GetBytesPerSample(settings.dataType) * kBlock;
    return base + static_cast<std::size_t>(block) * stride;
}

const void* BSample::auxBlock(int block) const
{
    std::lock_guard<platform::RecursiveMutex> lock(auxPCMCacheCritSect);
    auto fail = [] {
        BEngine::s_bGetSampleFrameError.store(true, std::memory_order_relaxed);
        return nullptr;
    };
    const bool coded = IsBlockCoded(settings.dataType);
    const int* offsets = coded ? settings.blockOffsets.load(std::memory_order_acquire) : nullptr;
    if (coded && offsets == nullptr)
        return fail();
    // Block-coded data maps its announced size and must hold every group of the table, which
    // counts from the start of the block area, where the mapping starts.
    const std::int64_t need =
        coded ? std::int64_t{offsets[numBlocks(static_cast<int>(settings.numFrames))]}
              : std::int64_t{settings.numFrames} * settings.numChannels * GetBytesPerSample(settings.dataType);
    const std::int64_t mapBytes = coded ? std::max<std::int64_t>(settings.dataSize, need) : need;
    if (auxMemMapped == nullptr || !fNameAuxFileMemMap.IsEqual(fileName)) {
        // Voices ask block after block: a mapping of this sample that failed is not tried again
        // until the auxiliary file is closed (a reload of the samples does) or the audio reloads.
        if (m_auxMapFailedGeneration.load(std::memory_order_relaxed) == auxFileGeneration)
            return fail();
        auto failMapping = [this, &fail] {
            m_auxMapFailedGeneration.store(auxFileGeneration, std::memory_order_relaxed);
            return fail();
        };
        closeAuxMapping();
        fNameAuxFileMemMap = fileName;
        if (auxFileMemMap.Open(fileName, false, false, 0) != BFile::kOk || !auxFileMemMap.IsOpen() || need < 0)
            return failMapping();
        // Offsets count in the opened file (the container of an item), as the header reader saw it.
        const std::int64_t offset = settings.dataOffset + settings.blockDataOffset;
        std::int64_t mapOffset = 0;
        std::int64_t mapLength = 0;
        void* mapped = auxFileMemMap.MapToMemory(offset, mapBytes, mapOffset, mapLength, true);
        if (mapped == nullptr)
            return failMapping();
        auxFile_mapAddr = mapped;
        auxFile_mapSize = mapLength;
        auxMemMapped = static_cast<const unsigned char*>(mapped) + (offset - mapOffset);
    }
    const std::int64_t start = auxMemMapped - static_cast<const unsigned char*>(auxFile_mapAddr);
    if (auxFile_mapSize - start < need)
        return fail();
    return residentBlock(auxMemMapped, block);
}

const void* BSample::GetBlock(int block, int mode) const
{
    // First: the fields below are the loader's until the audio is published.
    const bool loaded = IsAudioLoaded();
    if (block < 0 || block >= numBlocks(static_cast<int>(settings.numFrames)))
        return nullptr;
    // Audio loaded through the float-only path holds no stored data: it is reached like audio
    // that is not loaded.
    const bool resident = loaded && (useMemoryServer || dataMem.IsAllocated());
    switch (mode) {
    case kBlockForAuxCache:
        if (IsStreamedFromDisk() || !resident || useMemoryServer)
            return auxBlock(block);
        break;
    case kBlockForVoice:
        if (!resident)
            return auxBlock(block);
        if (IsStreamedFromDisk() && dfdBlockPtrs != nullptr)
            return dfdBlockPtrs[block];
        break;
    default:
        break;
    }
    const void* base = useMemoryServer ? vmMapInfo.mappedAddress : dataMem.GetBlock();
    // A streamed sample holds only its preload range: a block beyond the bytes held is not there.
    std::int64_t offset = static_cast<std::int64_t>(block) * settings.numChannels *
                          GetBytesPerSample(settings.dataType) * kBlock;
    if (IsBlockCoded(settings.dataType)) {
        // Coded groups differ in size: the group must lie wholly within the bytes held.
        const int* offsets = settings.blockOffsets.load(std::memory_order_acquire);
        if (offsets == nullptr || IsStreamedFromDisk())
            return nullptr; // a streamed coded sample is reached through dfdBlockPtrs
        offset = std::int64_t{offsets[block + 1]} - 1;
    }
    if (base != nullptr && offset >= numBytesLoaded)
        return nullptr;
    return residentBlock(static_cast<const unsigned char*>(base), block);
}

bool BSample::GetFrameRegionF32(int frameFrom, int frameTo, int channelFrom, int channelTo, float** out)
{
    std::lock_guard<platform::RecursiveMutex> lock(auxPCMCacheCritSect);
    if (auxPCMCache_bSample != this) {
        auxPCMCache_bSample = this;
        auxPCMCache.Invalidate();
    }
    AttachAuxPCMBuffers();
    // Audio set as floats needs no header: the cache reads its channels.
    if (!settings.infoValid && !holdsFloatsOnly()) {
        BFile file;
        if (OpenAudioFile(file, false) != kOk || settings.ReadInfo(file, format, nullptr) != kOk)
            return false;
    }
    bool ok = true;
    for (int f = frameFrom; f < frameTo && ok; ++f)
        for (int c = channelFrom; c < channelTo && ok; ++c)
            out[c - channelFrom][f - frameFrom] = GetFrame(nullptr, auxPCMCache, f, c, ok);
    return ok;
}

void BSample::SetFrameF32Int(void* buffer, int index, SampleDataType type, float value, bool swap) noexcept
{
    auto* p = static_cast<unsigned char*>(buffer);
    const double v = value;
    unsigned char b[4];
    int n = 0;
    switch (type) {
    case kFloat32:
        std::memcpy(static_cast<float*>(buffer) + index, &value, 4);
        return;
    case kUInt8:
        p[index] = clampTruncated<unsigned char>(v * 127.0 + 128.0, 0.0, 255.0);
        return;
    case kInt16: {
        const auto x = clampTruncated<std::int16_t>(v * 32768.0, -32768.0, 32767.0);
        std::memcpy(b, &x, 2);
        n = 2;
        break;
    }
    case kInt24: {
        const auto x = clampTruncated<std::int32_t>(v * 8388608.0, -8388608.0, 8388607.0);
        b[0] = x & 0xFF;
        b[1] = (x >> 8) & 0xFF;
        b[2] = (x >> 16) & 0xFF;
        n = 3;
        break;
    }
    case kInt32: {
        const auto x = clampTruncated<std::int32_t>(v * 2147483648.0, -2147483648.0, 2147483647.0);
        std::memcpy(b, &x, 4);
        n = 4;
        break;
    }
    default:
        return;
    }
    if (swap)
        std::reverse(b, b + n);
    std::memcpy(p + static_cast<std::size_t>(index) * n, b, n);
}

const void* BSample::MapToMemory(std::int64_t offset, std::int64_t length, std::int64_t& mapOffset,
                                 std::int64_t& mapLength, bool* lockRefused)
{
    // An open handle would go on mapping a file that was deleted (or replaced) under it; the
    // streamed data must come from the file the name names now, so a vanished file fails.
    const BFileName file = GetFileNameContainer();
    if (!BFile::PathExists(file))
        return nullptr;
    if (!auxFile.IsOpen() && auxFile.Open(file, false, false, 0) != BFile::kOk)
        return nullptr;
    return auxFile.MapToMemory(offset, length, mapOffset, mapLength, true, lockRefused);
}

BFileName BSample::GetFileNameContainer() const
{
    if (fileName.GetPathType() == BFileName::kPathInMonolith)
        return fileName.GetContainerFileOrDevice();
    return fileName;
}

void BSample::CloseAuxFile()
{
    std::lock_guard<platform::RecursiveMutex> lock(auxPCMCacheCritSect);
    // The file may have changed: mappings that failed may be tried again.
    ++auxFileGeneration;
    closeAuxMapping();
}

void BSample::closeAuxMapping()
{
    if (auxFile_mapAddr != nullptr)
        auxFileMemMap.UnmapFromMemory(auxFile_mapAddr, auxFile_mapSize, true);
    auxFile_mapAddr = nullptr;
    auxFile_mapSize = 0;
    auxMemMapped = nullptr;
    if (auxFileMemMap.IsOpen())
        auxFileMemMap.Close();
    fNameAuxFileMemMap = BFileName();
}

bool BSample::SetAudioF32(const float* planar, int frames, int channels, int rate) {
    if (planar == nullptr || frames <= 0 || channels <= 0 || channels > kMaxChannels || rate <= 0)
        return false;
    const std::uint64_t bytes = sizeof(float) * static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels);
    if (bytes > std::numeric_limits<std::int32_t>::max())
        return false;
    BHeapMem block;
    if (block.Alloc(static_cast<unsigned>(bytes), false) != BHeapMemBase::kOk)
        return false;
    std::memcpy(block.GetBlock(), planar, bytes);
    audioLoaded.store(false, std::memory_order_seq_cst);
    {
        std::lock_guard<std::mutex> lock(channelBuildLock);
        m_channelsFromData.store(false, std::memory_order_relaxed);
        m_audio.ExchangePtr(block);
        publishChannels();
        // The stored data described the audio that left.
        dataMem.Free();
    }
    numBytesLoaded = 0;
    if (dfdBlockPtrs != nullptr) {
        BPoolMem::globalSampleObjPoolMem->Free(const_cast<void**>(dfdBlockPtrs));
        dfdBlockPtrs = nullptr;
    }
    FreeDFDSegments();
    useMemoryServer = false;
    m_audioSerial = NextAudioSerial();
    numFrames = frames;
    numChannels = channels;
    sampleRate = rate;
    // A header read from the file no longer describes audio of another shape: a reload reads it
    // again, with the block table of coded data, which does not address these frames.
    if (settings.infoValid && (settings.numFrames != frames || settings.numChannels != channels)) {
        settings.infoValid = false;
        if (int* table = settings.TakeBlockOffsets(); table != nullptr && BPoolMem::globalSampleObjPoolMem != nullptr)
            BPoolMem::globalSampleObjPoolMem->Free(table);
    }
    // Voices and frame reads go by the settings' shape.
    settings.numFrames = frames;
    settings.numChannels = channels;
    settings.sampleRate = rate;
    loadedSize = static_cast<std::int32_t>(bytes);
    fullSize = static_cast<std::int64_t>(bytes);
    audioLoaded.store(true, std::memory_order_release);
    return true;
}

void BSample::FreeAudio() {
    const bool loadedOnce = (flags.load(std::memory_order_relaxed) & kFlagLoadedOnce) != 0;
    DoUnloadAudio();
    if (!loadedOnce)
        flags.fetch_and(~kFlagLoadedOnce, std::memory_order_relaxed);
}

bool BSample::ExchangeAudio(BSample& other, bool mayWait) noexcept {
    // The "Disk" thread maps and unmaps segments through their sample's fields and file: never
    // in the middle of the exchange. The audio thread only tries.
    std::unique_lock<std::mutex> disk(BStreamingEngine::dfdRequestLock, std::defer_lock);
    if (mayWait)
        disk.lock();
    else if (!disk.try_lock())
        return false;
    // The channels are built on other threads under this lock: the audio thread only tries it.
    std::unique_lock<std::mutex> channels(channelBuildLock, std::defer_lock);
    if (mayWait)
        channels.lock();
    else if (!channels.try_lock())
        return false;
    m_audio.ExchangePtr(other.m_audio);
    publishChannels();
    other.publishChannels();
    {
        const bool fromData = m_channelsFromData.load(std::memory_order_relaxed);
        m_channelsFromData.store(other.m_channelsFromData.load(std::memory_order_relaxed), std::memory_order_relaxed);
        other.m_channelsFromData.store(fromData, std::memory_order_relaxed);
    }
    dataMem.ExchangePtr(other.dataMem);
    std::swap(numBytesLoaded, other.numBytesLoaded);
    std::swap(dfdBlockPtrs, other.dfdBlockPtrs);
    std::swap(dfdSegments, other.dfdSegments);
    std::swap(numDFDSegments, other.numDFDSegments);
    std::swap(maxDFDSegmentBlocks, other.maxDFDSegmentBlocks);
    // Segments still mapped were mapped through this file: it goes with them.
    auxFile.Swap(other.auxFile);
    for (int i = 0; i < numDFDSegments; ++i)
        dfdSegments[i].sample = this;
    for (int i = 0; i < other.numDFDSegments; ++i)
        other.dfdSegments[i].sample = &other;
    std::swap(firstPreloadBlock, other.firstPreloadBlock);
    std::swap(numPreloadBlocks, other.numPreloadBlocks);
    std::swap(format, other.format);
    std::swap(m_audioSerial, other.m_audioSerial);
    std::swap(numFrames, other.numFrames);
    std::swap(numChannels, other.numChannels);
    std::swap(sampleRate, other.sampleRate);
    std::swap(loadedSize, other.loadedSize);
    std::swap(fullSize, other.fullSize);
    std::swap(settings, other.settings);
    flags.fetch_and(~kAnalysisRequestBits, std::memory_order_relaxed);
    other.flags.fetch_and(~kAnalysisRequestBits, std::memory_order_relaxed);
    const bool mine = audioLoaded.load(std::memory_order_relaxed);
    audioLoaded.store(other.audioLoaded.load(std::memory_order_relaxed), std::memory_order_release);
    other.audioLoaded.store(mine, std::memory_order_release);
    return true;
}

const float* BSample::GetChannelData(int channel) const noexcept {
    if (!IsAudioLoaded() || channel < 0 || channel >= numChannels)
        return nullptr;
    const float* base = m_channels.load(std::memory_order_acquire);
    if (base == nullptr && m_channelsFromData.load(std::memory_order_acquire))
        base = buildChannels();
    return base != nullptr ? base + static_cast<std::size_t>(channel) * numFrames : nullptr;
}

const float* BSample::PeekChannelData(int channel) const noexcept {
    if (!IsAudioLoaded() || channel < 0 || channel >= numChannels)
        return nullptr;
    const float* base = m_channels.load(std::memory_order_acquire);
    return base != nullptr ? base + static_cast<std::size_t>(channel) * numFrames : nullptr;
}

float BSample::StoredValue(int frame, int channel) const noexcept {
    const int bytes = GetBytesPerSample(settings.dataType);
    const auto at = (static_cast<std::size_t>(frame) * numChannels + channel) * bytes;
    return loadValue(static_cast<const unsigned char*>(dataMem.GetBlock()) + at, settings.dataType, settings.bigEndian);
}

bool BSample::GetFrameRegionF32(int start, int end, int firstChannel, int endChannel, float* out) const {
    if (out == nullptr || !IsAudioLoaded() || start < 0 || end <= start || end > numFrames || firstChannel < 0 ||
        endChannel <= firstChannel || endChannel > numChannels)
        return false;
    // Streamed and coded samples have no whole channels; the channels exist all or none.
    if (GetChannelData(firstChannel) == nullptr)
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
    return (flags.load(std::memory_order_relaxed) & (kFlagPitchMarksFirst << variant)) != 0;
}

void BSample::SetPitchMarksValid(int variant, bool valid) noexcept {
    if (variant < 0 || variant >= kNumPitchMarkVariants)
        return;
    SetAnalysisFlag(kFlagPitchMarksFirst << variant, valid);
}
