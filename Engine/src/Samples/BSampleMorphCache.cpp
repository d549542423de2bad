// The morph filter's impulse-response cache of a sample: two filter spectra per channel computed
// from a section of the audio, kept in a companion file ("odx") beside the sample's file. The
// companion file is little-endian as written; one written on a big-endian machine is accepted
// and swapped. Any damage to it only causes a recomputation.
#include "Engine/Samples/BSample.h"

#include "Core/BFile.h"
#include "Core/BFolder.h"
#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/Dyx/BDYXFilterBuilder.h"
#include "Engine/Effect/BFFTW_Engine.h"
#include "Engine/Samples/BSampleRateConversion.h"
#include "gp/ByteOrder.h"
#include "gp/CriticalSection.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

using OV::GP::ByteOrder::loadLE16;
using OV::GP::ByteOrder::loadLE32;

namespace {

constexpr unsigned kTypeCodeOvDX = 0x4F764458; // 'OvDX'
// Reads open the companion with this value, while WriteDYX_IR opens it with kTypeCodeOvDX.
constexpr unsigned kAnyType = 0x58585858;     // 'XXXX'
constexpr int kFilterLength = static_cast<int>(OV::kDYXFilterLength);
// A real transform of N points has N/2 + 1 distinct values, the rest being their mirrored
// conjugates: 3200 / 2 + 1 = 1601.
constexpr int kComputedValues = 1601; // of a 3200-point real transform
constexpr double kAnalysisRate = 44100.0;
// One row is one filter's spectrum for one channel. Both the buffers in memory and the two halves
// of a channel's data in the companion file are laid out in this unit.
constexpr std::size_t kRowBytes = BSample::kMorphIRValues * sizeof(BComplex);

std::uint32_t swap32(std::uint32_t v) noexcept { return __builtin_bswap32(v); }
std::uint16_t swap16(std::uint16_t v) noexcept { return __builtin_bswap16(v); }

// Reinterprets the bits and does no numeric conversion, so 0x3F800000 gives 1.0f. With bitsOf it
// makes a float survive the trip through the file exactly, which the equality tests in
// NeedsRecalcDYX_IR depend on.
float floatOf(std::uint32_t bits) noexcept
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::uint32_t bitsOf(float f) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// The analysis values a companion file holds, and whether it is in the other byte order.
struct StoredHeader {
    bool swapped = false;
    float smoothing = 0.0f;
    std::int32_t analysisValue = 0;
    float startFraction = 0.0f;
    float endFraction = 0.0f;
};

// The header check: the file opens, holds at least 68 bytes and exactly the length of `channels`
// channels, and its magic, version, row length and channel count match.
bool checkHeader(BFile& file, int channels, StoredHeader& out)
{
    unsigned char h[68];
    // The product is formed in 64 bits, so a large channel count cannot overflow before it is
    // compared with the file length.
    const std::int64_t expected = std::int64_t{channels} * BSample::kMorphIRChannelBytes + BSample::kMorphIRHeaderBytes;
    // The channel test comes first, so a sample without channels never causes a read. The read
    // leaves the file position behind the header bytes, which is why ReadDYX_IR seeks before it
    // takes the data.
    if (channels <= 0 || file.Read(h, sizeof h) != static_cast<int>(sizeof h) || file.GetLength() != expected)
        return false;
    std::uint32_t magic = loadLE32(h), version = loadLE32(h + 4);
    std::uint16_t numChannels = loadLE16(h + 16), values = loadLE16(h + 18);
    std::uint32_t smoothing = loadLE32(h + 20), analysis = loadLE32(h + 24), start = loadLE32(h + 28),
                  end = loadLE32(h + 32);
    // Any magic that doesn't match directly is provisionally taken as the other byte order; the
    // test after the swap rejects it if it still doesn't match. A channel count of 2 stored as
    // bytes 00 02 loads as 512 and swaps back to 2.
    out.swapped = magic != BSample::kMorphIRMagic;
    if (out.swapped) {
        magic = swap32(magic);
        version = swap32(version);
        numChannels = swap16(numChannels);
        values = swap16(values);
        smoothing = swap32(smoothing);
        analysis = swap32(analysis);
        start = swap32(start);
        end = swap32(end);
    }
    if (magic != BSample::kMorphIRMagic || version != BSample::kMorphIRVersion || values != BSample::kMorphIRValues ||
        numChannels != channels)
        return false;
    // The analysis values are filled in only once every check has passed; after a false return
    // only the swapped flag may have changed.
    out.smoothing = floatOf(smoothing);
    out.analysisValue = static_cast<std::int32_t>(analysis);
    out.startFraction = floatOf(start);
    out.endFraction = floatOf(end);
    return true;
}

// Holds the caller's lock for a scope, when there is one.
class LockScope {
public:
    // The lock is borrowed, not owned, and must outlive the scope. A null lock turns both
    // constructor and destructor into no-ops, so callers need no separate unlocked path.
    explicit LockScope(OV::GP::CriticalSection* lock) : m_lock(lock)
    {
        if (m_lock != nullptr)
            m_lock->enter();
    }
    ~LockScope()
    {
        if (m_lock != nullptr)
            m_lock->leave();
    }
    // A copy would leave the lock a second time when it was destroyed.
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    OV::GP::CriticalSection* m_lock;
};

} // namespace

BFileName BSample::GetDYX_IRFileName() const
{
    BFileName companion;
    companion.GetSampleCompanionFileName(fileName, "odx");
    return companion;
}

// One flag, morphIRFromPool, describes both arrays, so it is reset only after the loop has
// released them. Each pointer is nulled as it goes, which makes a repeated call harmless.
void BSample::FreeMorphIRBuffers() noexcept
{
    for (BComplex*& rows : morphIRBuffers) {
        if (rows == nullptr)
            continue;
        // Pool blocks go back to the pool; once it is gone they went with it.
        if (!morphIRFromPool)
            ::operator delete(rows, std::nothrow);
        else if (BPoolMem::globalSampleObjPoolMem != nullptr)
            BPoolMem::globalSampleObjPoolMem->Free(rows);
        rows = nullptr;
    }
    morphIRFromPool = false;
}

// Both arrays, zeroed; false (and none held) without memory or channels.
static bool allocMorphIRBuffers(BSample& sample)
{
    // The old blocks must go before morphIRFromPool is overwritten below, because that flag
    // decides how they are released.
    sample.FreeMorphIRBuffers();
    if (sample.numChannels <= 0)
        return false;
    const std::size_t bytes = kRowBytes * static_cast<std::size_t>(sample.numChannels);
    BPoolMem* pool = BPoolMem::globalSampleObjPoolMem;
    // Set before the first allocation, so that if the second array fails, FreeMorphIRBuffers
    // returns the first one to the right place.
    sample.morphIRFromPool = pool != nullptr;
    for (BComplex*& rows : sample.morphIRBuffers) {
        void* block = pool != nullptr ? pool->Alloc(bytes) : ::operator new(bytes, std::nothrow);
        if (block == nullptr) {
            sample.FreeMorphIRBuffers();
            return false;
        }
        std::memset(block, 0, bytes);
        rows = static_cast<BComplex*>(block);
    }
    return true;
}

// Returns true whenever the companion cannot be opened or its header is refused, so a missing file
// and a stale one are handled alike. The floats are compared exactly: they were stored bit for
// bit, and a NaN parameter never matches and so forces a recomputation.
bool BSample::NeedsRecalcDYX_IR(int analysisValue, float smoothing, float startFraction, float endFraction) const
{
    BFile file;
    StoredHeader stored;
    if (file.Open(GetDYX_IRFileName(), false, false, kAnyType) != BFile::kOk || !file.IsOpen() ||
        !checkHeader(file, numChannels, stored))
        return true;
    return !(stored.smoothing == smoothing && stored.analysisValue == analysisValue &&
             stored.startFraction == startFraction && stored.endFraction == endFraction);
}

// Checks the file's form but not which analysis values it was made with; SetupDYX_IR calls
// NeedsRecalcDYX_IR first for that. The data is read completely into a temporary block before the
// sample's buffers are touched, so a short read leaves their contents as they were.
int BSample::ReadDYX_IR()
{
    BFile file;
    StoredHeader stored;
    if (file.Open(GetDYX_IRFileName(), false, false, kAnyType) != BFile::kOk || !file.IsOpen() ||
        !checkHeader(file, numChannels, stored))
        return kErrWrongState;
    const std::size_t dataBytes = static_cast<std::size_t>(numChannels) * kMorphIRChannelBytes;
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[dataBytes]);
    if (!data)
        return kErrWrongState;
    file.Seek(kMorphIRHeaderBytes, false);
    if (file.Read(data.get(), static_cast<unsigned>(dataBytes)) != static_cast<int>(dataBytes))
        return kErrWrongState;
    // The data consists solely of 32-bit floats, real and imaginary parts alike, so swapping every
    // four bytes covers both rows of every channel.
    if (stored.swapped)
        for (std::size_t i = 0; i < dataBytes; i += 4) {
            std::uint32_t v;
            std::memcpy(&v, data.get() + i, 4);
            v = swap32(v);
            std::memcpy(data.get() + i, &v, 4);
        }
    // Buffers already present are reused without a size check, so they must have been allocated
    // for the current numChannels.
    if ((morphIRBuffers[0] == nullptr || morphIRBuffers[1] == nullptr) && !allocMorphIRBuffers(*this))
        return kErrWrongState;
    for (int c = 0; c < numChannels; ++c) {
        // In the file a channel's two rows lie side by side, while in memory each filter has its
        // own array indexed by channel. For channel 1 the first row goes to morphIRBuffers[0] +
        // kMorphIRValues and the second to the same place in morphIRBuffers[1].
        const unsigned char* channel = data.get() + static_cast<std::size_t>(c) * kMorphIRChannelBytes;
        std::memcpy(morphIRBuffers[0] + static_cast<std::size_t>(c) * kMorphIRValues, channel, kRowBytes);
        std::memcpy(morphIRBuffers[1] + static_cast<std::size_t>(c) * kMorphIRValues, channel + kRowBytes, kRowBytes);
    }
    return kOk;
}

int BSample::WriteDYX_IR(int analysisValue, float smoothing, float startFraction, float endFraction) const
{
    // The header stores the channel count in 16 bits, so a larger count could not be read back.
    if (morphIRBuffers[0] == nullptr || morphIRBuffers[1] == nullptr || numChannels <= 0 || numChannels > 0xFFFF)
        return kErrWrongState;
    const BFileName name = GetDYX_IRFileName();
    if (name.IsEmpty())
        return kErrWrongState;
    const BFileName folder = name.GetPathOnly();
    // The result of the creation is not looked at: if the folder is still missing, opening the
    // file below fails and reports it.
    if (!BFile::PathIsFolder(folder))
        BFolder::Create(folder, false);

    const std::size_t total = kMorphIRHeaderBytes + static_cast<std::size_t>(numChannels) * kMorphIRChannelBytes;
    std::unique_ptr<unsigned char[]> image(new (std::nothrow) unsigned char[total]);
    if (!image)
        return kErrWrongState;
    // Header bytes that no field below sets are written as zero instead of leftover memory.
    std::memset(image.get(), 0, kMorphIRHeaderBytes);
    // Emits the lowest byte first whatever the host's order: the put16 beside it turns 1601
    // (0x0641) into the bytes 41 06.
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image[static_cast<std::size_t>(at + i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    auto put16 = [&](int at, unsigned v) {
        image[static_cast<std::size_t>(at)] = static_cast<unsigned char>(v & 0xFF);
        image[static_cast<std::size_t>(at + 1)] = static_cast<unsigned char>(v >> 8);
    };
    put32(0, kMorphIRMagic);
    put32(4, kMorphIRVersion);
    put16(16, static_cast<unsigned>(numChannels));
    put16(18, kMorphIRValues);
    put32(20, bitsOf(smoothing));
    put32(24, static_cast<std::uint32_t>(analysisValue));
    put32(28, bitsOf(startFraction));
    put32(32, bitsOf(endFraction));
    // The rows as the host holds them: this platform is little-endian like the file.
    for (int c = 0; c < numChannels; ++c) {
        unsigned char* channel = image.get() + kMorphIRHeaderBytes + static_cast<std::size_t>(c) * kMorphIRChannelBytes;
        std::memcpy(channel, morphIRBuffers[0] + static_cast<std::size_t>(c) * kMorphIRValues, kRowBytes);
        std::memcpy(channel + kRowBytes, morphIRBuffers[1] + static_cast<std::size_t>(c) * kMorphIRValues, kRowBytes);
    }

    BFile file;
    if (file.Open(name, true, true, kTypeCodeOvDX) != BFile::kOk || !file.IsOpen())
        return kErrWrongState;
    // The whole image goes out in one write. If it is cut short, the length no longer fits the
    // channel count and checkHeader refuses the file next time.
    const bool written = file.Write(image.get(), static_cast<unsigned>(total)) == static_cast<int>(total);
    const bool closed = file.Close() == 0;
    return written && closed ? kOk : kErrWrongState;
}

// Leaves both spectra of every channel in morphIRBuffers, either from the companion file or by
// computing them: copy the section, convert it to 44.1 kHz, reduce it to 16-bit steps, build two
// filters and transform each. Errors returned after the allocation leave the buffers in place,
// holding zeros. The lock may be null.
int BSample::SetupDYX_IR(BFFTW_Engine& fft, bool forceRecalc, int analysisValue, float smoothing, float startFraction,
                         float endFraction, OV::GP::CriticalSection* lock)
{
    if (!allocMorphIRBuffers(*this))
        return kErrNoMemory;
    // The order matters: a forced recalculation skips the file entirely, and the data is read only
    // after the header's analysis values have matched. A failed read falls through to the
    // computation.
    if (!forceRecalc && !NeedsRecalcDYX_IR(analysisValue, smoothing, startFraction, endFraction) && ReadDYX_IR() == kOk)
        return kOk;

    // The preparation set, beside the render threads' sets.
    const int set = BOptions::numCPUsUsed;
    float* real = fft.RealBlocks(set);
    auto* spectrum = reinterpret_cast<fftwf_complex*>(fft.Spectra(set));
    fftwf_plan_s* plan = fft.Plan(set, BFFTW_Engine::kForward);
    if (real == nullptr || spectrum == nullptr || plan == nullptr)
        return kErrWrongState;

    // The section; each product truncated, then kept inside the sample.
    const int frames = std::max(numFrames, 0);
    // With 1000 frames, a start fraction of 0.25 and an end fraction of 0.75, start is 250,
    // cutAtEnd is 250 and length is 500. If the fractions cross, the clamp gives an empty section,
    // not a negative length.
    const int start = std::clamp(static_cast<int>(static_cast<float>(frames) * startFraction), 0, frames);
    const int cutAtEnd = static_cast<int>((1.0f - endFraction) * static_cast<float>(frames));
    const int length = std::clamp(frames - cutAtEnd - start, 0, frames - start);
    const bool convert = std::fabs(sampleRate - kAnalysisRate) > 0.1;
    // The 32 extra values leave room for rounding and for the converter's last steps: 1000 frames
    // at 88200 Hz give 500 + 32 = 532. The conversion loop also stops at this capacity.
    const int convertedCapacity = convert && sampleRate > 0
                                      ? static_cast<int>(kAnalysisRate / sampleRate * length) + 32
                                      : 0;

    std::vector<float> section, converted, first, second;
    // Everything that grows is allocated here, before the lock is first taken.
    try {
        section.resize(static_cast<std::size_t>(length));
        converted.resize(static_cast<std::size_t>(convertedCapacity));
        first.resize(kFilterLength);
        second.resize(kFilterLength);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }

    for (int c = 0; c < numChannels; ++c) {
        float* values = section.data();
        int count = length;
        {
            // This scope ends before buildFilter, which is handed the same lock.
            LockScope held(lock);
            // Audio held as floats is the sample's current audio; else its stored form.
            if (const float* planar = GetChannelData(c)) {
                std::copy(planar + start, planar + start + length, section.begin());
            } else {
                for (int f = 0; f < length; ++f) {
                    float* one = &section[static_cast<std::size_t>(f)];
                    // Asks for a single frame of a single channel, written through the pointer to
                    // its slot. A frame that cannot be read becomes silence and the analysis goes
                    // on.
                    if (!GetFrameRegionF32(start + f, start + f + 1, c, c + 1, &one))
                        *one = 0.0f;
                }
            }
            if (convert && sampleRate > 0) {
                BSampleRateConversion src(section.data(), length, sampleRate, kAnalysisRate);
                count = 0;
                while (src.inputPosition < src.inputLength && count < convertedCapacity)
                    converted[static_cast<std::size_t>(count++)] = src.ProcessOneStep();
                values = converted.data();
            }
            // The analysis sees 16-bit audio whatever the sample's depth.
            for (int i = 0; i < count; ++i)
                values[i] = std::trunc(values[i] * 32768.0f) / 32768.0f;
            std::fill(first.begin(), first.end(), 0.0f);
            std::fill(second.begin(), second.end(), 0.0f);
        }
        // The builder takes the lock itself where it needs it.
        OV::buildFilter(values, static_cast<unsigned>(count), static_cast<unsigned char>(analysisValue & 0xFF),
                        static_cast<unsigned>(std::max(sampleRate, 0)), first.data(), second.data(), lock, smoothing);

        LockScope held(lock);
        const float* filters[2] = {first.data(), second.data()};
        for (int k = 0; k < 2; ++k) {
            // The plan works on its own fixed arrays, so each filter is copied into the real block
            // first. Zeroing the block pads the filter up to the transform length.
            std::memset(real, 0, BFFTW_Engine::kBlockFrames * sizeof(float));
            std::memcpy(real, filters[k], kFilterLength * sizeof(float));
            fftwf_execute(reinterpret_cast<fftwf_plan>(plan));
            // The spectrum must be copied out before the next pass, which overwrites it. Any row
            // entries beyond the computed values keep the zeros from the allocation.
            std::memcpy(morphIRBuffers[k] + static_cast<std::size_t>(c) * kMorphIRValues, spectrum,
                        kComputedValues * sizeof(BComplex));
        }
    }
    // A cache that cannot be written costs only the next recomputation.
    (void)WriteDYX_IR(analysisValue, smoothing, startFraction, endFraction);
    return kOk;
}
