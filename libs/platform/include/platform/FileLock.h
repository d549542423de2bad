#pragma once
// Exclusive whole-file advisory locks on open descriptors (flock). The lock belongs to the open
// file description: two descriptors of the same file exclude each other, also within one
// process. Any thread.

#include <cerrno>

namespace platform {

enum class FileLockResult { kLocked, kWouldBlock, kFailed };

// wait: block until granted; else fail with kWouldBlock when another holder has it.
// On kFailed, errorNumber (when given) receives errno.
FileLockResult lockFile(int fd, bool wait, int* errorNumber = nullptr);
bool unlockFile(int fd, int* errorNumber = nullptr);

} // namespace platform
