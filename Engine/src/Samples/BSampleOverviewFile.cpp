// Reading stored waveform overviews (layout in BSampleOverview.h). The file comes from outside:
// every count is checked against the bytes the file holds before anything is allocated or read.

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BFileSystem.h"
#include "Core/BUnicode.h"
#include "Engine/Samples/BSampleOverview.h"

#include "gp/ByteOrder.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr std::uint32_t kMagic = 0x0040179F;
constexpr std::uint32_t kVersionPlain = 256;
constexpr std::uint32_t kVersionWithExtension = 272;
constexpr int kHeaderBytes = 28;
constexpr int kExtensionBytes = 8;
static_assert(sizeof(BSampleOverview::Point) == 4, "entries are read straight into the points");

// The file's modification time as one ordered 64-bit value (seconds since 1904 above a 1/65536
// fraction). The two halves BFileSystem hands out hold the bytes of that time, not its order, so
// comparing them directly would rank by the fraction first.
bool orderedFileTime(const BFileName& name, std::uint64_t& time)
{
    unsigned high = 0, low = 0;
    if (!BFileSystem::Get64BitTimestamp(name, high, low, BFileSystem::kContentModification))
        return false;
    const std::uint64_t seconds = static_cast<std::uint64_t>(low & 0xFFFF) << 32 |
                                  static_cast<std::uint64_t>(low >> 16) | static_cast<std::uint64_t>(high & 0xFFFF) << 16;
    time = seconds << 16 | (high >> 16);
    return true;
}

} // namespace

bool BSampleOverview::LoadOverviewFromDisk(const BFileName& name, int offset)
{
    points.reset();
    numPoints = 0;
    loadedFromDisk = false;
    extension[0] = '\0';
    if (name.GetPathType() != BFileName::kPathOrdinary)
        return false;

    BFileName overviewName;
    if (offset < 1) {
        overviewName.GetSampleCompanionFileName(name, "oov");
        if (overviewName.IsEmpty())
            return false;
        offset = 0;
    } else {
        overviewName = name;
    }
    std::uint64_t overviewTime = 0, sampleTime = 0;
    if (!BFile::PathExists(overviewName) || !orderedFileTime(overviewName, overviewTime) ||
        !orderedFileTime(name, sampleTime) || overviewTime < sampleTime)
        return false;

    BFile file;
    std::int64_t length = 0;
    if (file.Open(overviewName, false, false, 0, &length) != BFile::kOk || !file.IsOpen())
        return false;
    // The file as the reader sees it from the offset on.
    if (length < offset)
        return false;
    const std::int64_t available = length - offset;
    unsigned char header[kHeaderBytes + kExtensionBytes] = {};
    if (available < kHeaderBytes)
        return false;
    file.Seek(offset, false);
    if (file.Read(header, kHeaderBytes) != kHeaderBytes)
        return false;

    bool swapped = false;
    if (OV::GP::ByteOrder::loadLE32(header) == kMagic)
        swapped = false;
    else if (OV::GP::ByteOrder::loadBE32(header) == kMagic)
        swapped = true;
    else
        return false;
    auto word = [&](int at) {
        using namespace OV::GP::ByteOrder;
        return static_cast<std::int32_t>(swapped ? loadBE32(header + at) : loadLE32(header + at));
    };

    const std::uint32_t version = static_cast<std::uint32_t>(word(4));
    std::int64_t dataStart = kHeaderBytes;
    char recorded[kExtensionBytes] = {};
    if (version == kVersionWithExtension) {
        if (available < kHeaderBytes + kExtensionBytes ||
            file.Read(header + kHeaderBytes, kExtensionBytes) != kExtensionBytes)
            return false;
        std::memcpy(recorded, header + kHeaderBytes, kExtensionBytes - 1);
        dataStart += kExtensionBytes;
    } else if (version != kVersionPlain) {
        return false;
    }

    const std::int32_t channels = word(12);
    const std::int32_t count = word(16);
    bitsPerValue = word(8);
    numChannels = channels;
    sampleRate = static_cast<float>(word(20));
    framesPerPoint = word(24);
    std::memcpy(extension, recorded, sizeof extension);

    if (offset == 0) {
        std::string stored;
        BUnicode::OSCodePageToUnicode(stored, extension, false);
        const std::string own = name.GetExtensionUnicode(false);
        if (!BUnicode::CompareCaseInsensitive(stored.c_str(), own.c_str()))
            return false;
    }

    if (channels <= 0 || count <= 0)
        return false;
    // A short file is refused before its claimed size is allocated (entries up to 2^62: compared
    // in entries, not bytes, so nothing overflows).
    const std::int64_t entries = static_cast<std::int64_t>(channels) * count;
    if (entries > (available - dataStart) / static_cast<std::int64_t>(sizeof(Point)))
        return false;
    const std::int64_t bytes = entries * static_cast<std::int64_t>(sizeof(Point));
    std::unique_ptr<Point[]> read(new (std::nothrow) Point[static_cast<std::size_t>(entries)]);
    if (!read)
        return false;
    if (file.Read(read.get(), static_cast<unsigned>(bytes)) != static_cast<int>(bytes))
        return false;
    // The entries are two int16 each: stored little-endian, or big-endian in a swapped file.
    auto* raw = reinterpret_cast<unsigned char*>(read.get());
    for (std::int64_t i = 0; i < entries * 2; ++i) {
        const unsigned char* p = raw + i * 2;
        const std::uint16_t v = swapped ? OV::GP::ByteOrder::loadBE16(p) : OV::GP::ByteOrder::loadLE16(p);
        std::int16_t value;
        std::memcpy(&value, &v, sizeof value);
        Point& point = read[static_cast<std::size_t>(i / 2)];
        (i % 2 == 0 ? point.minimum : point.maximum) = value;
    }
    points = std::move(read);
    numPoints = count;
    loadedFromDisk = true;
    return true;
}
