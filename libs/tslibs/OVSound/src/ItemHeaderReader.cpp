#include "OVSound/ItemHeaderReader.h"

#include "gp/ByteOrder.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

namespace OV::SOUND {

bool ItemHeaderReader::isValidItemHeader(OV::GP::Stream& stream)
{
    OV::GP::IStorage* storage = stream.getStorage();
    if (!storage || !storage->isOpen())
        return false;
    const std::int64_t start = storage->getPos64();
    if (start < 0)
        return false;

    unsigned char header[kHeaderSize] = {};
    const std::size_t got = storage->read(header, sizeof header);
    // A short read leaves the storage at its end or in error; seeking back restores both the
    // position and the good state the caller had.
    storage->seek64(start, OV::GP::IStorage::eSeekBegin);
    if (got != sizeof header)
        return false;

    return OV::GP::ByteOrder::loadLE32(header + kMagicOffset) == kMagic;
}

} // namespace OV::SOUND
