// Stored form of a sample's format information, written with a zone's sample reference.
#include "Engine/Samples/BSampleSettings.h"

#include "Engine/Samples/BSample.h"
#include "Serialization/FieldBlock.h"
#include "gp/Stream.h"

#include <algorithm>
#include <cstdint>

namespace {

std::int32_t ToS32(std::int64_t v) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Only a shape that a sample can have is used instead of the file's own header.
bool Plausible(const BSampleSettings& s) noexcept
{
    return BSampleSettings::GetBitDepthFromSampleDataType(s.dataType) > 0 && s.sampleRate > 0 &&
           s.numChannels > 0 && s.numChannels <= BSample::kMaxChannels && s.numFrames >= 0 && s.dataOffset >= 0 &&
           s.dataSize >= 0;
}

} // namespace

int BSampleSettings::GetBitDepthFromSampleDataType(std::int32_t dataType) noexcept
{
    switch (dataType) {
    case 1:
    case 21:
        return 8;
    case 2:
    case 5:
        return 16;
    case 3:
    case 6:
        return 24;
    case 0:
    case 4:
    case 7:
    case 8:
        return 32;
    default:
        return 0;
    }
}

void BSampleSettings::Store(OV::GP::Stream& stream) const
{
    const std::int64_t container = std::max<std::int64_t>(fileStartOffset, 0);
    // The stored fields are 32-bit: a format they cannot hold is stored as unknown, and the next
    // load reads the file's own header.
    const bool fits = ToS32(dataOffset - container) == dataOffset - container && dataSize <= INT32_MAX &&
                      container <= INT32_MAX;
    SER::FieldBlock<32> block(stream);
    block.writeS32(fits ? dataType : -1);
    block.writeS32(sampleRate);
    block.writeU8(static_cast<std::uint8_t>(std::clamp(numChannels, 0, 255)));
    block.writeS32(numFrames);
    block.writeS32(ToS32(dataOffset - container));
    block.writeS32(rootKey);
    block.writeF32(tuneFactor);
    block.writeBoolean(!bigEndian); // stored as little-endian
    block.writeS32(ToS32(dataSize));
    block.flush(stream);
}

void BSampleSettings::Retrieve(OV::GP::Stream& stream, std::uint16_t zoneVersion)
{
    dataType = stream.readS32();
    sampleRate = stream.readS32();
    numChannels = stream.readU8();
    numFrames = stream.readS32();
    dataOffset = stream.readS32();
    if (zoneVersion <= 149)
        fileStartOffset = stream.readS32();
    rootKey = stream.readS32();
    tuneFactor = stream.readF32();
    bigEndian = !stream.readBoolean();
    dataSize = stream.readS32();
    infoValid = Plausible(*this);
    if (infoValid && !dfdInfoValid)
        CalculateDFDInfo(GetBitDepthFromSampleDataType(dataType), numChannels, numFrames);
}
