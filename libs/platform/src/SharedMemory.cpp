#include "platform/SharedMemory.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kRequiredSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

} // namespace

int createSharedMemory(const char* name, const void* data, std::size_t size)
{
    const int fd = ::memfd_create(name != nullptr ? name : "shared", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fcntl(fd, F_ADD_SEALS, kRequiredSeals | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::int64_t sharedMemorySize(int descriptor)
{
    if (descriptor < 0)
        return -1;
    const int seals = ::fcntl(descriptor, F_GET_SEALS);
    struct stat st {};
    if (seals < 0 || (seals & kRequiredSeals) != kRequiredSeals || ::fstat(descriptor, &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

const void* mapSharedMemory(int descriptor, std::size_t length)
{
    const std::int64_t size = sharedMemorySize(descriptor);
    if (length == 0 || size < 0 || static_cast<std::uint64_t>(size) < length)
        return nullptr;
    void* address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, descriptor, 0);
    return address == MAP_FAILED ? nullptr : address;
}

void unmapSharedMemory(const void* address, std::size_t length)
{
    if (address != nullptr && length > 0)
        ::munmap(const_cast<void*>(address), length);
}

void closeSharedMemory(int descriptor)
{
    if (descriptor > 2)
        ::close(descriptor);
}

} // namespace platform
