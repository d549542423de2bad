// Filling PCM caches: one 512-frame block of a sample's stored data converted to floats per
// channel, mirrored for a voice that plays backwards and multiplied by the loop cross-fade ramp;
// and the process-wide state the auxiliary cache and the REX binding need from start-up on.
#include "Core/BPoolMem.h"
#include "Core/BSIMDFeatures.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Samples/BSampleCopy.h"
#include "Engine/Samples/BADPCMDecompress.h"
#include "Engine/Samples/BOCWFormat.h"
#include "platform/RexLoops.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif
#include <xmmintrin.h>

alignas(16) unsigned char BSample::auxEndianBuf[BSample::kEndianBufBytes];

namespace {

constexpr int kBlock = BSampleEnums::kFramesPerBlock;
static_assert(kBlock == BPCMCache::kFrames);

// Buffers of the auxiliary cache that start-up did not provide (it did not run, or the pool was
// out of memory) come from this static set, so frame reads outside voices always have a cache.
BPCMCacheStorage auxFallbackStorage;
// The pool the start-up buffers came from; they go back only to the same pool.
BPoolMem* auxBufferPool = nullptr;
// Start-up raised the REX library's load count (also when another user had it loaded already).
bool rexLoadCounted = false;

bool isFallback(const float* p) noexcept
{
    const auto* begin = &auxFallbackStorage.data[0][0][0];
    return p >= begin && p < begin + sizeof(auxFallbackStorage.data) / sizeof(float);
}

std::int32_t le24(const unsigned char* p) noexcept
{
    const std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v ^ 0x800000) - 0x800000;
}

// One channel of interleaved 16-bit values into `out`.
void convert16Scalar(const unsigned char* in, int channels, int channel, float* out, int frames) noexcept
{
    const std::size_t stride = static_cast<std::size_t>(channels) * 2;
    const unsigned char* p = in + static_cast<std::size_t>(channel) * 2;
    for (int f = 0; f < frames; ++f, p += stride)
        out[f] = static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) * (1.0f / 32768.0f);
}

void convert24Scalar(const unsigned char* in, int channels, int channel, float* out, int frames) noexcept
{
    const std::size_t stride = static_cast<std::size_t>(channels) * 3;
    const unsigned char* p = in + static_cast<std::size_t>(channel) * 3;
    for (int f = 0; f < frames; ++f, p += stride)
        out[f] = static_cast<float>(le24(p)) * (1.0f / 8388608.0f);
}

#if defined(__SSE2__)
void convert16SSE2(const unsigned char* in, int channels, int channel, float* out, int frames) noexcept
{
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    int f = 0;
    if (channels == 1) {
        // Eight values per load, widened to 32 bits by placing each in the upper half.
        for (; f + 8 <= frames; f += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + f * 2));
            const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(_mm_setzero_si128(), v), 16);
            const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(_mm_setzero_si128(), v), 16);
            _mm_storeu_ps(out + f, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
            _mm_storeu_ps(out + f + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
        }
    } else if (channels == 2) {
        // Four frames per load: the left value is the low half of each 32-bit lane, the right
        // value the high half.
        for (; f + 4 <= frames; f += 4) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + f * 4));
            if (channel == 0)
                v = _mm_slli_epi32(v, 16);
            v = _mm_srai_epi32(v, 16);
            _mm_storeu_ps(out + f, _mm_mul_ps(_mm_cvtepi32_ps(v), scale));
        }
    } else {
        const std::size_t stride = static_cast<std::size_t>(channels) * 2;
        const unsigned char* p = in + static_cast<std::size_t>(channel) * 2;
        auto at = [&](int frame) {
            const unsigned char* q = p + static_cast<std::size_t>(frame) * stride;
            return static_cast<std::int16_t>(q[0] | (q[1] << 8));
        };
        for (; f + 4 <= frames; f += 4) {
            const __m128i v = _mm_set_epi32(at(f + 3), at(f + 2), at(f + 1), at(f));
            _mm_storeu_ps(out + f, _mm_mul_ps(_mm_cvtepi32_ps(v), scale));
        }
    }
    if (f < frames)
        convert16Scalar(in + static_cast<std::size_t>(f) * channels * 2, channels, channel, out + f, frames - f);
}

void convert24SSE2(const unsigned char* in, int channels, int channel, float* out, int frames) noexcept
{
    const __m128 scale = _mm_set1_ps(1.0f / 8388608.0f);
    const std::size_t stride = static_cast<std::size_t>(channels) * 3;
    const unsigned char* p = in + static_cast<std::size_t>(channel) * 3;
    // Lane 0 of each shifted load holds one value in its low three bytes; shifting it to the top
    // and back sign-extends it.
    auto finish = [&](__m128i a, __m128i b, __m128i c, __m128i d, int f) {
        const __m128i v = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
        _mm_storeu_ps(out + f, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(v, 8), 8)), scale));
    };
    int f = 0;
    if (channels == 1) {
        // Four values in 12 bytes; the 16-byte load stays within the frames while 6 remain.
        for (; f + 6 <= frames; f += 4) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + f * 3));
            finish(x, _mm_srli_si128(x, 3), _mm_srli_si128(x, 6), _mm_srli_si128(x, 9), f);
        }
    } else if (channels == 2) {
        // Four values 6 bytes apart, from two loads 12 bytes apart.
        for (; f + 6 <= frames; f += 4) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + f * 6));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + f * 6 + 12));
            finish(x, _mm_srli_si128(x, 6), y, _mm_srli_si128(y, 6), f);
        }
    } else {
        auto at = [&](int frame) {
            const unsigned char* q = p + static_cast<std::size_t>(frame) * stride;
            return static_cast<int>(std::uint32_t{q[0]} | (std::uint32_t{q[1]} << 8) | (std::uint32_t{q[2]} << 16));
        };
        for (; f + 4 <= frames; f += 4)
            finish(_mm_cvtsi32_si128(at(f)), _mm_cvtsi32_si128(at(f + 1)), _mm_cvtsi32_si128(at(f + 2)),
                   _mm_cvtsi32_si128(at(f + 3)), f);
    }
    if (f < frames)
        convert24Scalar(in + static_cast<std::size_t>(f) * stride, channels, channel, out + f, frames - f);
}
#endif

bool useSSE2(int frames) noexcept
{
#if defined(__SSE2__)
    return BSIMDFeatures::sse2Present && frames > 16;
#else
    (void)frames;
    return false;
#endif
}

#if defined(__SSE2__)
// Read at load, so that the audio thread never runs a guarded static initialiser.
const bool kHaveAVX2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// Mono and stereo 16-bit values, eight frames per step, sign-extended to 32 bits as the SSE2
// form does, so the same floats; the rest of the frames goes through the SSE2 form.
__attribute__((target("avx2"))) void convert16AVX2(const unsigned char* in, int channels, int channel, float* out,
                                                   int frames) noexcept
{
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    int f = 0;
    if (channels == 1) {
        for (; f + 8 <= frames; f += 8) {
            const __m256i v =
                _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + f * 2)));
            _mm256_storeu_ps(out + f, _mm256_mul_ps(_mm256_cvtepi32_ps(v), scale));
        }
    } else {
        for (; f + 8 <= frames; f += 8) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + f * 4));
            if (channel == 0)
                v = _mm256_slli_epi32(v, 16);
            v = _mm256_srai_epi32(v, 16);
            _mm256_storeu_ps(out + f, _mm256_mul_ps(_mm256_cvtepi32_ps(v), scale));
        }
    }
    if (f < frames)
        convert16SSE2(in + static_cast<std::size_t>(f) * channels * 2, channels, channel, out + f, frames - f);
}
#endif

void convert16(const unsigned char* in, int channels, int channel, float* out, int frames) noexcept
{
#if defined(__SSE2__)
    if (useSSE2(frames) && kHaveAVX2 && (channels == 1 || channels == 2))
        return convert16AVX2(in, channels, channel, out, frames);
    if (useSSE2(frames))
        return convert16SSE2(in, channels, channel, out, frames);
#endif
    convert16Scalar(in, channels, channel, out, frames);
}

// Plain PCM of `type` (little-endian by now) for one channel; false for a type without a plain
// layout, whose buffer stays as it was.
bool convertPlain(const BSample& sample, std::int32_t type, const unsigned char* in, int channels, int channel,
                  float* out, int frames) noexcept
{
    const int bytes = BSampleEnums::GetBytesPerSample(type);
    const std::size_t stride = static_cast<std::size_t>(channels) * bytes;
    const unsigned char* p = in + static_cast<std::size_t>(channel) * bytes;
    switch (type) {
    case BSampleEnums::kFloat32:
        for (int f = 0; f < frames; ++f, p += stride)
            std::memcpy(out + f, p, 4);
        return true;
    case BSampleEnums::kUInt8:
        for (int f = 0; f < frames; ++f, p += stride)
            out[f] = static_cast<float>(static_cast<int>(p[0]) - 128) * 0.0078125f;
        return true;
    case BSampleEnums::kInt8:
        for (int f = 0; f < frames; ++f, p += stride)
            out[f] = static_cast<float>(static_cast<signed char>(p[0])) * 0.0078125f;
        return true;
    case BSampleEnums::kInt16:
        convert16(in, channels, channel, out, frames);
        return true;
    case BSampleEnums::kInt24:
        sample.ConvertToFloat24(p, out, frames);
        return true;
    case BSampleEnums::kInt32:
        for (int f = 0; f < frames; ++f, p += stride) {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            out[f] = static_cast<float>(v) * (1.0f / 2147483648.0f);
        }
        return true;
    default:
        return false;
    }
}

float codedScale(std::int32_t type) noexcept
{
    switch (type) {
    case BSampleEnums::kCodedInt16: return BOCW::ScaleForBitDepth(16);
    case BSampleEnums::kCodedInt24: return BOCW::ScaleForBitDepth(24);
    case BSampleEnums::kCodedInt32:
    case BSampleEnums::kCodedFloat32: return BOCW::ScaleForBitDepth(32);
    default: return 0.0f;
    }
}

// The channel blocks of one coded group of `groupBytes` bytes: channel c's header, or null when
// the group ends before it or its magic is missing. A group of unknown or negative size has no
// block: walking it would have no bound.
const BADPCMBlockHeader* codedChannel(const unsigned char* group, std::int64_t groupBytes, int channel) noexcept
{
    std::int64_t at = 0;
    for (int c = 0; c <= channel; ++c) {
        if (at + 16 > groupBytes)
            return nullptr;
        BADPCMBlockHeader header;
        std::memcpy(&header, group + at, sizeof header);
        if (header.magic != BADPCMBlockHeader::kMagic)
            return nullptr;
        if (at + header.BlockBytes() > groupBytes)
            return nullptr;
        if (c == channel)
            return reinterpret_cast<const BADPCMBlockHeader*>(group + at);
        at += header.BlockBytes();
    }
    return nullptr;
}

void decodeCoded(const BADPCMBlockHeader* header, float* out, float scale) noexcept
{
    BADPCMBlockHeader h;
    std::memcpy(&h, header, sizeof h);
    BADPCMDecompress::DecompressInt(h, reinterpret_cast<const unsigned char*>(header) + sizeof h, out, scale);
}

// Loop cross-fade ramp over one block whose slot 0 is playback frame `first`: the main reader
// (0) fades out from fadeStart to fadeEnd, the cross-fade reader (1) fades in over the same span.
void applyFade(float* d, int reader, std::int32_t first, std::int32_t fadeStart, std::int32_t fadeEnd) noexcept
{
    const std::int64_t s = fadeStart;
    const std::int64_t e = fadeEnd;
    const std::int64_t b = first;
    const float span = static_cast<float>(e - s);
    if (reader == 1) {
        if (b + kBlock < s) {
            std::fill(d, d + kBlock, 0.0f);
            return;
        }
        if (b >= e)
            return;
        for (int j = 0; j < kBlock; ++j) {
            const float g = static_cast<float>(b + j - s) / span;
            if (g < 0.0f)
                d[j] = 0.0f;
            else if (g < 1.0f)
                d[j] *= g;
        }
        return;
    }
    if (b >= e) {
        std::fill(d, d + kBlock, 0.0f);
        return;
    }
    if (s >= b + kBlock)
        return;
    for (int j = 0; j < kBlock; ++j) {
        const float g = 1.0f - static_cast<float>(b + j - s) / span;
        if (g <= 0.0f)
            d[j] = 0.0f;
        else if (g < 1.0f)
            d[j] *= g;
    }
}

// BPCMCache::ReadsReversed, inline.
inline bool readsReversed(const BPCMCache& cache) noexcept
{
    return cache.voice != nullptr && cache.voice->playDirection < 0;
}

// The first buffer of FindFramesInBuffer(frame, frame), inline: a fill looks twice, and the
// out-of-line search tests each buffer for both ends (about 140 instructions a fill).
inline int bufferOfFrame(const BPCMCache& cache, std::int32_t frame, bool reversedReader) noexcept
{
    if (reversedReader)
        frame = BSample::GetNumFramesChecked(cache.voice->sample, false) - 1 - frame;
    for (int b = 0; b < 2; ++b) {
        const std::int32_t start = cache.bufferStart[b];
        if (start >= 0 && (cache.reversed[b] != 0) == reversedReader && frame >= start &&
            frame < start + BPCMCache::kFrames)
            return b;
    }
    return -1;
}

// The entry of the thread's shared blocks that holds the key, or -1 - the entry to fill with
// it: an empty one, else the least recently used one that the cache's other buffer does not
// read (a reader may still need that block after this fill).
int findSharedBlock(BProcessData& data, const BPCMCache& cache, int slot, std::uint64_t serial, const void* stored,
                    std::int32_t block, std::int32_t frames) noexcept
{
    const int keep = cache.sharedOwner == &data && cache.sharedData[1 - slot] != nullptr ? cache.sharedEntry[1 - slot]
                                                                                        : -1;
    int victim = -1;
    for (int e = 0; e < BProcessData::kSharedPCMBlocks; ++e) {
        const BProcessData::SharedPCMKey& k = data.sharedPCMKeys[e];
        if (data.sharedPCMFill[e] != 0 && k.serial == serial && k.stored == stored && k.block == block &&
            k.frames == frames)
            return e;
        if (e == keep)
            continue;
        const bool better = victim < 0 || (data.sharedPCMFill[victim] != 0 &&
                                           (data.sharedPCMFill[e] == 0 ||
                                            data.sharedPCMUsed[e] < data.sharedPCMUsed[victim]));
        if (better)
            victim = e;
    }
    return -1 - victim;
}

} // namespace

void BPCMCache::RefillSharedBlocks(const BSample& sample, BProcessData* data) noexcept
{
    const bool owned = data != nullptr && data == sharedOwner;
    bool stale[2] = {};
    for (int b = 0; b < 2; ++b)
        stale[b] = sharedData[b] != nullptr && (!owned || data->sharedPCMFill[sharedEntry[b]] != sharedFill[b]);
    if (!stale[0] && !stale[1])
        return;
    if (!owned)
        sharedData[0] = sharedData[1] = nullptr;
    // Each stale buffer is filled again with its block, so that the readers find the buffers as
    // they left them: a reader that found a block missing would take other passes, whose values
    // may differ in the last bits.
    const std::int32_t fill = fillIndex;
    for (int b = 0; b < 2; ++b) {
        if (!stale[b])
            continue;
        sharedData[b] = nullptr;
        const std::int32_t start = bufferStart[b];
        fillIndex = b;
        const bool refilled = start >= 0 && reversed[b] == 0 && !readsReversed(*this) && fadeStart == fadeEnd &&
                              sample.CachePCM(data, start, *this);
        if (!refilled) {
            bufferStart[b] = -1;
            blockIndex[b] = -1;
            reversed[b] = 0;
        }
    }
    fillIndex = fill;
}

// ---- conversions -------------------------------------------------------------------------------

void BSample::ConvertEndianness(const void* source, void* destination, int count) const noexcept
{
    if (count <= 0)
        return;
    const auto* in = static_cast<const unsigned char*>(source);
    auto* out = static_cast<unsigned char*>(destination);
    int width = 0;
    switch (settings.dataType) {
    case kFloat32:
    case kInt32: width = 4; break;
    case kInt24: width = 3; break;
    case kInt16: width = 2; break;
    case kUInt8:
    case kInt8: std::memcpy(out, in, static_cast<std::size_t>(count)); return;
    default: return;
    }
    // One loop per width, so each compiles to plain swaps.
    switch (width) {
    case 2:
        for (int i = 0; i < count; ++i, in += 2, out += 2) {
            out[0] = in[1];
            out[1] = in[0];
        }
        break;
    case 3:
        for (int i = 0; i < count; ++i, in += 3, out += 3) {
            const unsigned char a = in[0];
            out[1] = in[1];
            out[0] = in[2];
            out[2] = a;
        }
        break;
    default:
        for (int i = 0; i < count; ++i, in += 4, out += 4) {
            std::uint32_t v;
            std::memcpy(&v, in, 4);
            v = __builtin_bswap32(v);
            std::memcpy(out, &v, 4);
        }
        break;
    }
}

void BSample::ConvertToFloat24(const void* source, float* destination, int count) const noexcept
{
    const int channels = std::max(settings.numChannels, 1);
    const auto* in = static_cast<const unsigned char*>(source);
#if defined(__SSE2__)
    if (useSSE2(count))
        return convert24SSE2(in, channels, 0, destination, count);
#endif
    convert24Scalar(in, channels, 0, destination, count);
}

// ---- filling -----------------------------------------------------------------------------------

bool BSample::CachePCM(BProcessData* data, int position, BPCMCache& cache) const
{
    const int channels = settings.numChannels;
    if (channels > BPCMCache::kMaxChannels)
        return false;
    const std::int32_t frames = settings.numFrames;
    const bool reversed = readsReversed(cache);
    if (reversed)
        position = frames - 1 - position;
    const int block = position / kBlock;
    const int blockStart = block * kBlock;
    const int slot = cache.fillIndex & 1;

    int sharedEntry = -1;
    if (!cache.noData) {
        // Audio set as floats alone has no stored form: its blocks come from the float channels.
        const bool floatsOnly = holdsFloatsOnly();
        const auto* in = floatsOnly ? nullptr
                                    : static_cast<const unsigned char*>(
                                          GetBlock(block, data != nullptr ? kBlockForVoice : kBlockForAuxCache));
        if (floatsOnly ? block < 0 || blockStart >= std::min(frames, numFrames) : in == nullptr)
            return false;
        const std::int32_t type = floatsOnly ? std::int32_t{kFloat32} : settings.dataType;
        const bool coded = IsBlockCoded(type);
        // Channels whose buffer now holds this block; the others keep what they held.
        bool filled[BPCMCache::kMaxChannels] = {};
        const int count = coded ? kBlock : std::clamp(frames - blockStart, 0, kBlock);

        if (!coded && !floatsOnly && data != nullptr && !IsStreamedFromDisk()) {
            // A voice fills one block per 512 frames of travel; asking for the following block
            // now lets it come from memory while this one is converted and played, instead of
            // stalling the next fill. Prefetches never fault, so the block need not exist.
            const std::ptrdiff_t blockBytes =
                std::ptrdiff_t{kBlock} * channels * BSampleEnums::GetBytesPerSample(type);
            const unsigned char* next = in + (reversed ? -blockBytes : blockBytes);
            for (std::ptrdiff_t b = 0; b < blockBytes; b += 64)
                _mm_prefetch(reinterpret_cast<const char*>(next + b), _MM_HINT_T0);
        }

        // A voice reading forwards without a fade needs nothing of its own in the block: it
        // reads the thread's shared copy, converted here only when no voice of the thread has it.
        if (!coded && !floatsOnly && data != nullptr && cache.voice != nullptr && !reversed &&
            cache.fadeStart == cache.fadeEnd && channels >= 1 && channels <= BProcessData::kSharedPCMChannels &&
            !IsStreamedFromDisk()) {
            bool attached = true;
            for (int c = 0; c < channels; ++c)
                attached = attached && cache.channelData[slot][c] != nullptr;
            if (attached) {
                sharedEntry = findSharedBlock(*data, cache, slot, m_audioSerial, in, block, frames);
                if (sharedEntry < 0) {
                    sharedEntry = -1 - sharedEntry;
                    const unsigned char* from = in;
                    if (settings.bigEndian && format != kFormatOCW) {
                        ConvertEndianness(in, data->endianScratch, count * channels);
                        from = data->endianScratch;
                    }
                    for (int c = 0; c < channels; ++c) {
                        float* d = data->sharedPCM[sharedEntry][c];
                        if (!convertPlain(*this, type, from, channels, c, d, count)) {
                            data->sharedPCMFill[sharedEntry] = 0;
                            data->sharedPCMKeys[sharedEntry] = {};
                            return false;
                        }
                        std::fill(d + count, d + kBlock, 0.0f);
                    }
                    data->sharedPCMKeys[sharedEntry] = {m_audioSerial, in, block, frames};
                    data->sharedPCMFill[sharedEntry] = ++data->sharedPCMFills;
                }
                data->sharedPCMUsed[sharedEntry] = ++data->sharedPCMClock;
            }
        }

        if (sharedEntry < 0 && settings.bigEndian && format != kFormatOCW && !coded && !floatsOnly) {
            unsigned char* scratch = data != nullptr ? data->endianScratch : auxEndianBuf;
            ConvertEndianness(in, scratch, count * channels);
            in = scratch;
        }

        if (coded) {
            const float scale = codedScale(type);
            std::int64_t groupBytes = -1;
            if (const int* offsets = settings.blockOffsets.load(std::memory_order_acquire))
                groupBytes = std::int64_t{offsets[block + 1]} - offsets[block];
            for (int c = 0; c < channels; ++c) {
                float* d = cache.channelData[slot][c];
                if (channels == 2) {
                    if (c == 1)
                        break; // decoded with channel 0
                    float* right = cache.channelData[slot][1];
                    const BADPCMBlockHeader* h0 = codedChannel(in, groupBytes, 0);
                    const BADPCMBlockHeader* h1 = codedChannel(in, groupBytes, 1);
                    if (h0 != nullptr && d != nullptr) {
                        decodeCoded(h0, d, scale);
                        filled[0] = true;
                    }
                    if (h1 != nullptr && right != nullptr) {
                        decodeCoded(h1, right, scale);
                        filled[1] = true;
                    }
                    std::uint16_t flags = 0;
                    if (h0 != nullptr)
                        std::memcpy(&flags, reinterpret_cast<const unsigned char*>(h0) + 10, sizeof flags);
                    if (h0 != nullptr && h1 != nullptr && d != nullptr && right != nullptr &&
                        (flags & BADPCMBlockHeader::kFlagMidSide) != 0)
                        BADPCMDecompress::MidSideToLeftRight(d, right);
                    break;
                }
                if (d == nullptr)
                    continue;
                if (const BADPCMBlockHeader* h = codedChannel(in, groupBytes, c)) {
                    decodeCoded(h, d, scale);
                    filled[c] = true;
                }
            }
        } else if (sharedEntry < 0) {
            for (int c = 0; c < channels; ++c) {
                float* d = cache.channelData[slot][c];
                if (d == nullptr)
                    continue;
                if (floatsOnly) {
                    const float* channel = PeekChannelData(c);
                    if (channel == nullptr)
                        continue;
                    const int held = std::clamp(numFrames - blockStart, 0, count);
                    sample_copy::copyFloats(d, channel + blockStart, held);
                    std::fill(d + held, d + kBlock, 0.0f);
                    filled[c] = true;
                    continue;
                }
                if (!convertPlain(*this, type, in, channels, c, d, count))
                    continue;
                std::fill(d + count, d + kBlock, 0.0f);
                filled[c] = true;
            }
        }

        const std::int32_t firstPlayback = reversed ? frames - kBlock - blockStart : blockStart;
        const bool fading = cache.fadeStart != cache.fadeEnd;
        for (int c = 0; c < channels; ++c) {
            float* d = cache.channelData[slot][c];
            if (!filled[c])
                continue;
            if (reversed)
                std::reverse(d, d + kBlock);
            if (fading)
                applyFade(d, cache.readerSlot, firstPlayback, cache.fadeStart, cache.fadeEnd);
        }
    }

    cache.previousBlock[0] = cache.blockIndex[0];
    cache.previousBlock[1] = cache.blockIndex[1];
    if (sharedEntry >= 0) {
        // A binding is checked against the record the cache names only: the other buffer's,
        // made with another record, goes.
        if (cache.sharedOwner != data && cache.sharedData[1 - slot] != nullptr) {
            cache.sharedData[1 - slot] = nullptr;
            cache.bufferStart[1 - slot] = -1;
            cache.blockIndex[1 - slot] = -1;
            cache.reversed[1 - slot] = 0;
        }
        cache.sharedOwner = data;
        cache.sharedData[slot] = data->sharedPCM[sharedEntry][0];
        cache.sharedFill[slot] = data->sharedPCMFill[sharedEntry];
        cache.sharedEntry[slot] = sharedEntry;
    } else {
        cache.sharedData[slot] = nullptr;
    }
    if (position < -(kBlock - 1)) {
        cache.blockIndex[slot] = -1;
        cache.bufferStart[slot] = -1;
        cache.reversed[slot] = 0;
    } else {
        cache.blockIndex[slot] = block;
        cache.bufferStart[slot] = blockStart;
        cache.reversed[slot] = reversed ? 1 : 0;
    }

    if (IsStreamedFromDisk() && cache.engine != nullptr && cache.voice != nullptr) {
        auto isNew = [&](std::int32_t b) {
            return b >= 0 && b != cache.previousBlock[0] && b != cache.previousBlock[1];
        };
        if (isNew(cache.blockIndex[0]) || isNew(cache.blockIndex[1]))
            cache.engine->DFDOnCacheNewBlock(*cache.voice);
    }
    return true;
}

float BSample::GetFrame(BProcessData* data, BPCMCache& cache, int frame, int channel, bool& ok) const
{
    ok = true;
    if (cache.noData)
        return 0.0f;
    cache.KeepSharedBlocks(*this, data);
    // The cached tail of the last block is padding, not audio.
    if (channel < 0 || channel >= std::min(settings.numChannels, BPCMCache::kMaxChannels) || frame < 0 ||
        frame >= settings.numFrames) {
        ok = false;
        return 0.0f;
    }
    // A fill does not turn the voice round, so the direction holds for both searches.
    const bool reversedReader = readsReversed(cache);
    int slot = bufferOfFrame(cache, frame, reversedReader);
    if (slot < 0) {
        cache.fillIndex = 1 - cache.fillIndex;
        if (!CachePCM(data, frame, cache)) {
            ok = false;
            return 0.0f;
        }
        slot = bufferOfFrame(cache, frame, reversedReader);
        if (slot < 0)
            return 0.0f;
    }
    const float* d = cache.Data(slot, channel);
    if (d == nullptr) {
        ok = false;
        return 0.0f;
    }
    const int sampleFrame = reversedReader ? settings.numFrames - 1 - frame : frame;
    const int offset = sampleFrame - cache.bufferStart[slot];
    return d[cache.reversed[slot] != 0 ? kBlock - 1 - offset : offset];
}

// ---- process-wide state ------------------------------------------------------------------------

void BSample::AttachAuxPCMBuffers() noexcept
{
    for (int b = 0; b < 2; ++b)
        for (int c = 0; c < BPCMCache::kMaxChannels; ++c)
            if (auxPCMCache.channelData[b][c] == nullptr)
                auxPCMCache.channelData[b][c] = auxFallbackStorage.data[b][c];
}

void BSample::Initialize()
{
    // The workers must be reachable (or the option off) before any sample is loaded.
    VMMapInfo::Initialize();
    std::lock_guard<platform::RecursiveMutex> lock(auxPCMCacheCritSect);
    auxPCMCache.Reset(nullptr, nullptr);
    auxPCMCache_bSample = nullptr;
    BPoolMem* pool = BPoolMem::globalSampleObjPoolMem;
    auxBufferPool = pool;
    for (auto& buffers : auxPCMCache.channelData)
        for (float*& b : buffers) {
            // A buffer of an earlier start-up that was not given back stays in use.
            if (b != nullptr && !isFallback(b))
                continue;
            b = pool != nullptr ? static_cast<float*>(pool->Alloc(BPCMCache::kBufferBytes)) : nullptr;
            if (b != nullptr)
                std::memset(b, 0, BPCMCache::kBufferBytes);
        }
    CloseAuxFile();
    const int rex = platform::rex::REXLoadDLL();
    rexDLLAvailable = rex == platform::rex::kOk;
    rexLoadCounted = rex == platform::rex::kOk || rex == platform::rex::kREXAlreadyLoaded;
    auxFile_mapAddr = nullptr;
    auxFile_mapSize = 0;
}

void BSample::UnInitialize()
{
    {
        std::lock_guard<platform::RecursiveMutex> lock(auxPCMCacheCritSect);
        // Buffers go back only to the pool they came from: a pool replaced since then has freed
        // them with itself.
        const bool samePool = auxBufferPool != nullptr && auxBufferPool == BPoolMem::globalSampleObjPoolMem;
        for (auto& buffers : auxPCMCache.channelData)
            for (float*& b : buffers) {
                if (b != nullptr && !isFallback(b) && samePool)
                    auxBufferPool->Free(b);
                b = nullptr;
            }
        auxBufferPool = nullptr;
        auxPCMCache.Invalidate();
        auxPCMCache_bSample = nullptr;
    }
    CloseAuxFile();
    VMMapInfo::UnInitialize();
    if (rexLoadCounted)
        platform::rex::REXUnloadDLL();
    rexLoadCounted = false;
    rexDLLAvailable = false;
}
