/*
 * Stores the save options as two file names, a 32-bit mode and three booleans. doRead takes the
 * fields in exactly the order doWrite puts them, so a change to one side must be made on the other
 * too, and kStructVersion guards the layout.
 */
#include "Engine/Serialization/SaveSettings.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/FileNameRefs.h"
#include "gp/Stream.h"

void SaveSettings::doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    if (version != kStructVersion)
        throw SER::BUnknownVersion();
    SER::ReadBFNTrns(stream, savePath, context);
    SER::ReadBFNOrig(stream, origSubDir, context);
    saveMode = stream.readS32();
    absolutePaths = stream.readBoolean();
    compressedSamples = stream.readBoolean();
    hasBeenSaved = stream.readBoolean();
}

void SaveSettings::doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    SER::WriteBFNTrns(stream, savePath, context);
    SER::WriteBFNOrig(stream, origSubDir, context);
    stream.writeS32(saveMode);
    stream.writeBoolean(absolutePaths);
    stream.writeBoolean(compressedSamples);
    stream.writeBoolean(hasBeenSaved);
}
