#pragma once
// Turning off the system's data caching and read-ahead for an open file descriptor, for disk
// streaming that must not fill the page cache with sample data it will not read again. Linux has
// no per-descriptor "no cache" switch: the file's cached pages are dropped and the access pattern
// is declared random, which stops read-ahead. Plain functions, any thread.

namespace platform {

// False when the descriptor is not open or the system refuses the advice.
bool disableFileCaching(int descriptor) noexcept;

} // namespace platform
