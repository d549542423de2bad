// Chunk body of a sample as a zone stores it: whether it is an editable copy, and of what.
#include "Engine/Samples/BSample.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/FileNameRefs.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/Stream.h"

#include <cstdint>

int BSample::GetNumFrames(bool blockRounded) const noexcept
{
    // Compressed-wave data (types 5..19) is coded in whole blocks of 512 frames.
    constexpr std::int64_t kBlock = 512;
    if (!blockRounded || settings.dataType < 5 || settings.dataType > 19 || numFrames <= 0)
        return numFrames;
    const std::int64_t rounded = (numFrames + kBlock - 1) / kBlock * kBlock;
    return rounded > INT32_MAX ? numFrames : static_cast<int>(rounded);
}

void BSample::doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    stream.writeBoolean(modified);
    SER::WriteBFNOrig(stream, editSourceName, context);
}

void BSample::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    if (version != kStructVersion)
        throw SER::BUnknownVersion();
    modified = stream.readBoolean();
    SER::ReadBFNOrig(stream, editSourceName, context);
}
