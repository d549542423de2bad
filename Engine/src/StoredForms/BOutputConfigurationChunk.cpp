// The chunk bodies of the output configuration and its partitions.
#include "Engine/Model/BOutputConfiguration.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/SerArray.h"
#include "gp/Stream.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Structured flag, struct version and three section lengths: the least a BParFX body takes.
constexpr std::uint32_t kMinFXBodyBytes = 1 + 2 + 3 * 4;
// Structured flag, version, name length, channels, aux index, volume, effect count.
constexpr std::uint32_t kMinPartitionBodyBytes = 1 + 2 + 4 + 2 + 2 + 4 + 4;

} // namespace

void BOutputConfiguration::OutputPartition::doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    stream.writeWString(name);
    stream.writeS16(numChannels);
    stream.writeS16(auxIdx);
    stream.writeF32(volume);
    SER::ARRAY::WriteBodies(stream, fx, context);
}

void BOutputConfiguration::OutputPartition::doRead(OV::GP::Stream& stream, std::uint16_t version,
                                                   SER::ReadContext& context)
{
    if (version != kStructVersion)
        throw SER::BUnknownVersion();
    name = stream.readWString();
    numChannels = stream.readS16();
    auxIdx = stream.readS16();
    volume = stream.readF32();
    const std::uint32_t count = SER::ARRAY::ReadCount(stream, kMinFXBodyBytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i < static_cast<std::uint32_t>(kNumFXSlots)) {
            SER::Read(stream, fx[i], context);
        } else {
            // Blocks beyond the four slots are read past so that the next body starts in place.
            auto surplus = std::make_unique<BParFX>();
            SER::Read(stream, *surplus, context);
        }
    }
}

void BOutputConfiguration::OutputPartition::postRead(std::uint16_t, SER::ReadContext&)
{
    SetName(std::string(name));
}

void BOutputConfiguration::doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    const std::int64_t countPos = SER::ARRAY::BeginCount(stream);
    for (std::int32_t value : physOutMapping)
        stream.writeS32(value);
    SER::ARRAY::PatchCount(stream, countPos, kMaxChannels);

    std::vector<bool> present(kMaxPartitions);
    for (int p = 0; p < kMaxPartitions; ++p)
        present[p] = partitions[p].numChannels > 0;
    SER::ARRAY::WritePresence(stream, present);
    for (int p = 0; p < kMaxPartitions; ++p)
        if (present[p])
            SER::Write(stream, partitions[p], context);
}

void BOutputConfiguration::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    if (version != kStructVersion)
        throw SER::BUnknownVersion();
    const std::uint32_t count = SER::ARRAY::ReadCount(stream, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t value = stream.readS32();
        if (i < static_cast<std::uint32_t>(kMaxChannels))
            physOutMapping[i] = value;
    }
    const std::vector<bool> present = SER::ARRAY::ReadPresence(stream, kMaxPartitions);
    // The partitions' readers write their counts: the mask follows them, also when one throws.
    struct Recount {
        BOutputConfiguration& config;
        ~Recount() { config.RecountPartitionsInUse(); }
    } recount{*this};
    for (int p = 0; p < kMaxPartitions; ++p) {
        if (present[static_cast<std::size_t>(p)]) {
            SER::CheckCount(stream, 1, kMinPartitionBodyBytes);
            SER::Read(stream, partitions[p], context);
        } else {
            partitions[p].ResetParameters();
        }
    }
}
