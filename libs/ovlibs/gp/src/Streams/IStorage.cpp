/*
 * Supplies the fallback overwrite, which seeks to a position, writes there and seeks back again.
 */
#include "gp/IStorage.h"

namespace OV::GP {

IStorage::~IStorage() = default;

void IStorage::overwrite(std::int64_t position, const void* source, std::size_t count)
{
    const std::int64_t back = getPos64();
    seek64(position, eSeekBegin);
    write(source, count);
    seek64(back, eSeekBegin);
}

} // namespace OV::GP
