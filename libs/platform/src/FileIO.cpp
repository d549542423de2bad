/*
 * Wraps the POSIX calls for file descriptors, stdio streams and mapped files, and reports failure
 * through the return value. Opening, reading, writing and truncating are repeated when a signal
 * interrupts them. Reads and writes make one successful call and return its count, so callers must
 * loop when they need the full size.
 */
#include "platform/FileIO.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int openFile(const std::string& path, FileOpenMode mode) noexcept
{
    int flags = (mode.write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    // Append and truncate count only together with write; create also works for a file opened for
    // reading.
    if (mode.write && mode.append)
        flags |= O_APPEND;
    if (mode.create)
        flags |= O_CREAT;
    if (mode.write && mode.truncate)
        flags |= O_TRUNC;
    int descriptor;
    do
        descriptor = ::open(path.c_str(), flags, 0666);
    while (descriptor < 0 && errno == EINTR);
    return descriptor < 0 ? -1 : descriptor;
}

bool closeFile(int descriptor) noexcept
{
    // No retry on EINTR: Linux has released the descriptor already, and a retry could close one
    // that another thread has just been given.
    return descriptor >= 0 && ::close(descriptor) == 0;
}

std::int64_t readFile(int descriptor, void* buffer, std::size_t size) noexcept
{
    ssize_t got;
    do
        got = ::read(descriptor, buffer, size);
    while (got < 0 && errno == EINTR);
    // 0 means the end of the file, -1 an error. A count below size is no error.
    return got;
}

// Leaves the descriptor's own position alone, so it does not disturb readFile or seekFile.
std::int64_t readFileAt(int descriptor, void* buffer, std::size_t size, std::int64_t offset) noexcept
{
    ssize_t got;
    do
        got = ::pread(descriptor, buffer, size, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    return got;
}

std::int64_t writeFile(int descriptor, const void* data, std::size_t size) noexcept
{
    ssize_t put;
    do
        put = ::write(descriptor, data, size);
    while (put < 0 && errno == EINTR);
    return put;
}

std::int64_t seekFile(int descriptor, std::int64_t offset, SeekFrom from) noexcept
{
    const int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    // Returns the new position from the start of the file, or -1; seeking 0 from Current therefore
    // just asks for the position.
    return ::lseek(descriptor, static_cast<off_t>(offset), whence);
}

std::int64_t regularFileLength(int descriptor) noexcept
{
    struct stat info {};
    // Pipes, devices and directories give -1, because their st_size is not a length of readable
    // content.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

bool truncateFile(int descriptor, std::int64_t length) noexcept
{
    int result;
    do
        result = ::ftruncate(descriptor, static_cast<off_t>(length));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

std::int64_t streamFileSize(std::FILE* stream) noexcept
{
    struct stat st {};
    // A missing stream or a failed query gives 0, the same as an empty file.
    if (stream == nullptr || ::fstat(::fileno(stream), &st) != 0)
        return 0;
    return static_cast<std::int64_t>(st.st_size);
}

int streamDescriptor(std::FILE* stream) noexcept
{
    return stream == nullptr ? -1 : ::fileno(stream);
}

std::int64_t streamPosition(std::FILE* stream) noexcept
{
    return stream == nullptr ? -1 : static_cast<std::int64_t>(::ftello(stream));
}

bool seekStream(std::FILE* stream, std::int64_t offset, SeekFrom from) noexcept
{
    const int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    return stream != nullptr && ::fseeko(stream, static_cast<off_t>(offset), whence) == 0;
}

const void* mapFileForReading(int descriptor, std::int64_t offset, std::size_t length) noexcept
{
    if (descriptor < 0 || length == 0 || offset < 0)
        return nullptr;
    // The offset must be a multiple of the page size, or mmap fails and the result is null. The
    // mapping stays valid after the descriptor is closed.
    void* address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, descriptor, static_cast<off_t>(offset));
    return address == MAP_FAILED ? nullptr : address;
}

bool unmapMemory(const void* address, std::size_t length) noexcept
{
    // Takes the address and length of the mapping; null or zero length returns false without a
    // call.
    return address != nullptr && length != 0 && ::munmap(const_cast<void*>(address), length) == 0;
}

} // namespace platform
