#pragma once
// Files opened by descriptor: the unbuffered reads, writes, seeks and read-only mappings that the
// core's file class is built on, over POSIX descriptors (close-on-exec). Plain functions, any
// thread; they block for the system calls. A descriptor is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

struct FileOpenMode {
    bool write = false;    // read and write; reading only otherwise
    bool append = false;   // every write goes to the end (with write)
    bool create = false;   // a missing file is created (mode 0666 less the umask)
    bool truncate = false; // an existing file is emptied (with write)
};

// The descriptor, or -1 when the file cannot be opened so.
int openFile(const std::string& path, FileOpenMode mode) noexcept;
bool closeFile(int descriptor) noexcept;

// Bytes moved (0 at the end of the file), or -1 on an error.
std::int64_t readFile(int descriptor, void* buffer, std::size_t size) noexcept;
// At an absolute offset, without moving the file position.
std::int64_t readFileAt(int descriptor, void* buffer, std::size_t size, std::int64_t offset) noexcept;
std::int64_t writeFile(int descriptor, const void* data, std::size_t size) noexcept;

enum class SeekFrom { Start, Current, End };
// The new position, or -1 on an error (the position is then unchanged).
std::int64_t seekFile(int descriptor, std::int64_t offset, SeekFrom from) noexcept;
// The length of a regular file in one call (fstat), the position untouched; -1 for anything
// else (a device's length is where a seek to its end lands) and on an error.
std::int64_t regularFileLength(int descriptor) noexcept;
// Sets the file's length, cutting or extending with zeros; the position stays.
bool truncateFile(int descriptor, std::int64_t length) noexcept;

// C streams, for 64-bit positions and the descriptor under them.
// The length of the file under a stream (data still in the stream's buffer not counted), 0 for
// a null stream or when the system does not tell.
std::int64_t streamFileSize(std::FILE* stream) noexcept;
// The descriptor under a stream, -1 for a null stream.
int streamDescriptor(std::FILE* stream) noexcept;
// The stream's position, -1 on an error.
std::int64_t streamPosition(std::FILE* stream) noexcept;
// False on an error; a seek also ends the stream's current direction of transfer.
bool seekStream(std::FILE* stream, std::int64_t offset, SeekFrom from) noexcept;

// Maps length bytes of the file from offset (a multiple of pageSize()) for reading, shared with
// the file; null when refused. Released with unmapMemory.
const void* mapFileForReading(int descriptor, std::int64_t offset, std::size_t length) noexcept;
// Ends a mapping of mapFileForReading or allocatePages (PageMemory.h) given its length; any page
// lock ends with it.
bool unmapMemory(const void* address, std::size_t length) noexcept;

} // namespace platform
