/*
 * Steps over a sound-info trailer without decoding it, and writes none.
 */
#include "Database/TagT2Patch.h"

#include "Core/BFile.h"
#include "Core/BPatchHeaderV42.h"

#include <cstdint>

int TagT2Patch::readSoundInfoChunk(BFile& file, OV::SND::SoundInfo& info)
{
    (void)info;
    BPatchMetaInfoHeader meta;
    if (!meta.Read(file))
        return eNoSoundInfo;
    // The stated length is checked against what the file holds before the record is passed.
    const std::int64_t at = file.Tell();
    const std::int64_t length = file.GetLength();
    const std::uint32_t n = meta.GetPayloadLength();
    // The first two tests keep the difference from being negative before it is cast to unsigned.
    // At position 100 of 150 bytes, a record of 60 is refused.
    if (at < 0 || length < at || static_cast<std::uint64_t>(length - at) < n)
        return eNoSoundInfo;
    file.Seek(static_cast<std::int64_t>(n), true);
    // Confirms that the relative seek landed right behind the record.
    if (file.Tell() != at + static_cast<std::int64_t>(n))
        return eNoSoundInfo;
    return eRead;
}

bool TagT2Patch::writeSoundInfoChunk(BFile& file, const OV::SND::SoundInfo& info)
{
    (void)file;
    (void)info;
    return false;
}
