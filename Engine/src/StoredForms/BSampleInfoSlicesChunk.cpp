// Stored form of a zone's slice list.
#include "Engine/Samples/BSampleInfo.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "gp/Stream.h"

#include <vector>

// Stores a zone's slice list and reads it back: a count, then for a non-empty list the covered
// length and one record per slice. The stream does not say whether records hold the float
// position, so both methods need the same withExact.
void BSampleInfo::StoreSlices(OV::GP::Stream& stream, bool withExact) const
{
    const int count = GetNumSlices();
    stream.writeU32(static_cast<std::uint32_t>(count));
    // The reader stops after a zero count, so an empty list writes nothing more; anything after
    // it would be read as the next field.
    if (count == 0)
        return;
    stream.writeU32(static_cast<std::uint32_t>(GetCoveredLength()));
    for (int i = 0; i < count; ++i) {
        const BSliceEntry* e = GetSlice(i);
        stream.writeS32(e->position);
        if (withExact)
            stream.writeF32(e->positionF);
        stream.writeU32(static_cast<std::uint32_t>(e->flags));
    }
}

void BSampleInfo::RetrieveSlices(OV::GP::Stream& stream, bool withExact)
{
    const std::uint32_t count = stream.readU32();
    SER::CheckReadable(stream);
    // The object's present slice list is left untouched here.
    if (count == 0)
        return;
    const std::int32_t covered = static_cast<std::int32_t>(stream.readU32());
    // Position and flags take 4 bytes each, the float position 4 more.
    const std::uint64_t entryBytes = withExact ? 12 : 8;
    SER::CheckCount(stream, count, entryBytes);
    if (count > static_cast<std::uint32_t>(INT32_MAX / sizeof(BSliceEntry)))
        throw SER::BStreamBadRead();
    std::vector<BSliceEntry> list(count);
    for (BSliceEntry& e : list) {
        e.position = stream.readS32();
        // Without a stored float, position 480 gives positionF 480.0.
        e.positionF = withExact ? stream.readF32() : static_cast<float>(e.position);
        e.flags = static_cast<std::int32_t>(stream.readU32());
    }
    // Checked before SetSliceList, so a failed read never replaces the list.
    SER::CheckReadable(stream);
    if (!SetSliceList(covered, list.data(), static_cast<int>(count)))
        throw SER::BStreamBadRead();
}
