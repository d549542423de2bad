/*
 * Advises the kernel against read-ahead and to drop the file's cached pages, succeeding only if
 * both hints are accepted.
 */
#include "platform/FileCaching.h"

#include <fcntl.h>

namespace platform {

bool disableFileCaching(int descriptor) noexcept
{
    if (descriptor < 0)
        return false;
    const bool random = ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_RANDOM) == 0;
    const bool dropped = ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED) == 0;
    return random && dropped;
}

} // namespace platform
