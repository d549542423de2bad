/*
 * Takes and releases an exclusive flock lock on an open descriptor, starting the request again
 * when a signal interrupts it.
 */
#include "platform/FileLock.h"

#include <sys/file.h>

namespace platform {

FileLockResult lockFile(int fd, bool wait, int* errorNumber)
{
    const int operation = LOCK_EX | (wait ? 0 : LOCK_NB);
    for (;;) {
        if (::flock(fd, operation) == 0)
            return FileLockResult::kLocked;
        if (errno == EINTR)
            continue;
        if (!wait && errno == EWOULDBLOCK)
            return FileLockResult::kWouldBlock;
        // A lock held elsewhere is no failure, so errorNumber stays untouched in that case.
        if (errorNumber)
            *errorNumber = errno;
        return FileLockResult::kFailed;
    }
}

bool unlockFile(int fd, int* errorNumber)
{
    if (::flock(fd, LOCK_UN) == 0)
        return true;
    if (errorNumber)
        *errorNumber = errno;
    return false;
}

} // namespace platform
