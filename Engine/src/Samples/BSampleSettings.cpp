/*
 * Holds a sample's format and preload values, and owns a block offset table allocated from a pool.
 * Copies duplicate the table and moves hand it over, since the plain field copy leaves it out. The
 * table sits behind an atomic pointer, so that the first one installed wins. CalculateDFDInfo
 * derives the preload size and start frame from the zone, group and program, which are pointed to
 * but not owned.
 */
#include "Engine/Samples/BSampleSettings.h"

#include "Core/BOptions.h"
#include "Core/BPoolMem.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"

#include <algorithm>
#include <cstring>
#include <limits>

BSampleSettings::BSampleSettings(const BProgram& owner, const BGroup& ownerGroup, BZone& target) noexcept
    : program(&owner), group(&ownerGroup), zone(&target) {}

// Marks the preload values as valid, so the header readers keep them instead of calling
// CalculateDFDInfo.
BSampleSettings::BSampleSettings(int preloadBytes, int startFrame) noexcept
    : dfdInfoValid(true), dfdPreloadBytes(preloadBytes), dfdStartFrame(startFrame) {}

BSampleSettings::BSampleSettings(const BSampleSettings& other)
{
    *this = other;
}

BSampleSettings::BSampleSettings(BSampleSettings&& other) noexcept
{
    *this = std::move(other);
}

BSampleSettings& BSampleSettings::operator=(const BSampleSettings& other)
{
    if (this == &other)
        return *this;
    freeBlockOffsets();
    // The fields come first because the table's length is derived from the copied numFrames. If
    // there is no pool or its allocation fails, the copy is left without a table.
    copyFields(other);
    const int* table = other.blockOffsets.load(std::memory_order_acquire);
    if (table != nullptr && BPoolMem::globalSampleObjPoolMem != nullptr) {
        const int entries = NumBlockOffsets(numFrames);
        if (auto* copy = static_cast<int*>(BPoolMem::globalSampleObjPoolMem->Alloc(sizeof(int) * entries))) {
            std::memcpy(copy, table, sizeof(int) * entries);
            blockOffsets.store(copy, std::memory_order_release);
        }
    }
    return *this;
}

BSampleSettings& BSampleSettings::operator=(BSampleSettings&& other) noexcept
{
    if (this == &other)
        return *this;
    freeBlockOffsets();
    copyFields(other);
    blockOffsets.store(other.TakeBlockOffsets(), std::memory_order_release);
    return *this;
}

BSampleSettings::~BSampleSettings()
{
    freeBlockOffsets();
}

// Leaves blockOffsets out: a pointer copied here would be freed by both objects.
void BSampleSettings::copyFields(const BSampleSettings& o) noexcept
{
    dfdInfoValid = o.dfdInfoValid;
    dfdPreloadBytes = o.dfdPreloadBytes;
    dfdStartFrame = o.dfdStartFrame;
    infoValid = o.infoValid;
    dataType = o.dataType;
    sampleRate = o.sampleRate;
    numChannels = o.numChannels;
    numFrames = o.numFrames;
    dataOffset = o.dataOffset;
    fileStartOffset = o.fileStartOffset;
    rootKey = o.rootKey;
    tuneFactor = o.tuneFactor;
    bigEndian = o.bigEndian;
    dataSize = o.dataSize;
    blockDataOffset = o.blockDataOffset;
    program = o.program;
    group = o.group;
    zone = o.zone;
}

void BSampleSettings::freeBlockOffsets() noexcept
{
    if (int* table = TakeBlockOffsets(); table != nullptr && BPoolMem::globalSampleObjPoolMem != nullptr)
        BPoolMem::globalSampleObjPoolMem->Free(table);
}

void BSampleSettings::Reset() noexcept
{
    freeBlockOffsets();
    copyFields(BSampleSettings());
}

// One entry per started block plus a closing one for the end of the data: kBlock + 1 frames make 2
// blocks and 3 entries, no frames make 1 entry.
int BSampleSettings::NumBlockOffsets(std::int64_t frames) noexcept
{
    constexpr int kBlock = BSampleEnums::kFramesPerBlock;
    return frames <= 0 ? 1 : static_cast<int>((frames + kBlock - 1) / kBlock) + 1;
}

// Takes ownership of a table from globalSampleObjPoolMem. If another is already installed, that
// one stays and this one is freed, so callers must not use the pointer afterwards.
void BSampleSettings::InstallBlockOffsets(int* table) noexcept
{
    int* expected = nullptr;
    if (!blockOffsets.compare_exchange_strong(expected, table, std::memory_order_acq_rel) &&
        BPoolMem::globalSampleObjPoolMem != nullptr)
        BPoolMem::globalSampleObjPoolMem->Free(table);
}

bool BSampleSettings::CalculateDFDInfo(int bitsPerSample, int channels, std::int64_t frames)
{
    // Set before the checks, so even rejected arguments leave zeros marked as valid and the
    // readers do not calculate again.
    dfdInfoValid = true;
    dfdPreloadBytes = 0;
    dfdStartFrame = 0;
    if (bitsPerSample <= 0 || channels <= 0 || frames < 0)
        return false;
    if (zone == nullptr)
        return true;
    const bool reversed = group != nullptr && group->reverse;
    std::int64_t base = 0;
    if (group != nullptr && group->srcMode.mode == BParSrcMode::srcDFD) {
        zone->VerifyLoopsAndMarkers(static_cast<int>(std::min<std::int64_t>(frames, INT32_MAX)));
        const std::int64_t perChannel = BOptions::overrideInstDFD
                                            ? BOptions::overrideInstPreloadSize
                                            : (program != nullptr ? program->dfdChannelPreloadSize : 0);
        base = static_cast<std::int64_t>(channels) * std::max<std::int64_t>(perChannel, 0);
    }
    // A reversed group starts playing at the sample end: its start counts from there.
    const std::int64_t s = reversed ? -static_cast<std::int64_t>(zone->sampleEnd) : zone->sampleStart;
    // A negative range stands for the whole sample, but only if its audio is loaded and not
    // streamed from disk; otherwise it becomes 0.
    std::int64_t m = zone->sampleStartModRange;
    if (m < 0) {
        const BSample* current = zone->GetSample();
        m = current != nullptr && current->IsAudioLoaded() && !current->IsStreamedFromDisk() ? current->numFrames : 0;
    }
    std::int64_t preload = 0;
    if (base > 0) {
        const std::int64_t f = static_cast<std::int64_t>(bitsPerSample / 8) * channels;
        const std::int64_t d = s - m;
        // The range reaches m frames to either side of the start, so 2 * m frames are added, less
        // those that would lie before frame 0. For 16-bit stereo f is 4; base 12000, s 1000 and m
        // 200 give 13600 bytes, rounded up to 18432, with start frame 800.
        preload = base + 2 * m * f + (d < 0 ? d * f : 0);
        preload = std::max<std::int64_t>(preload, 0);
        preload = (preload + 6143) / 6144 * 6144;
        // The cap is itself a multiple of 6144 and still fits 32 bits when negated below.
        preload = std::min<std::int64_t>(preload, std::numeric_limits<std::int32_t>::max() / 6144 * 6144);
        dfdStartFrame = static_cast<std::int32_t>(std::clamp<std::int64_t>(d, 0, INT32_MAX));
    } else {
        dfdStartFrame = static_cast<std::int32_t>(std::clamp<std::int64_t>(s, INT32_MIN, INT32_MAX));
    }
    // The sign carries the direction: a reversed group gets a negative size.
    dfdPreloadBytes = static_cast<std::int32_t>(reversed ? -preload : preload);
    return true;
}

// The match is exact, in upper case and without the dot: "wav" gives kFormatUnknown, which
// ReadInfo answers with kErrUnknownFormat.
BSampleEnums::eFormat BSampleSettings::GetFormatFromExt(std::string_view extension) noexcept
{
    if (extension == "WAV")
        return BSampleEnums::kFormatWAV;
    if (extension == "AIF" || extension == "AIFF")
        return BSampleEnums::kFormatAIF;
    if (extension == "OCW")
        return BSampleEnums::kFormatOCW;
    if (extension == "REX" || extension == "RX2" || extension == "RCY")
        return BSampleEnums::kFormatREX;
    if (extension == "SND")
        return BSampleEnums::kFormatSND;
    if (extension == "SD2")
        return BSampleEnums::kFormatSD2;
    return BSampleEnums::kFormatUnknown;
}
