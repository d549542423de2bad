/*
 * Each function asks the Linux kernel for a file or process state and reports a refusal through
 * its result rather than throwing. WriteColdFile hands its finished file to DropFromPageCache,
 * which checks the outcome instead of trusting the advice it gave.
 */
#include "FileResidency.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessora::test {

bool WriteSparseFile(const std::string& path, std::int64_t length,
                     const std::vector<std::pair<std::int64_t, std::string>>& pieces, std::string& reason)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    if (fd < 0) {
        reason = "cannot create " + path;
        return false;
    }
    bool ok = ::ftruncate(fd, static_cast<off_t>(length)) == 0;
    // The first failed or short write ends all further writes, since ok is tested before each one.
    for (const auto& [offset, bytes] : pieces)
        ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                       static_cast<ssize_t>(bytes.size());
    // st_blocks counts units of 512 bytes. The file passes with up to twice the written bytes plus
    // 16 MiB allocated, so 1 MiB of pieces may occupy 18 MiB.
    struct stat st{};
    std::int64_t written = 0;
    for (const auto& piece : pieces)
        written += static_cast<std::int64_t>(piece.second.size());
    if (!ok) {
        reason = "the file system refuses files of this length";
    } else if (::fstat(fd, &st) != 0 || static_cast<std::int64_t>(st.st_blocks) * 512 > 2 * written + (std::int64_t{16} << 20)) {
        reason = "the file system does not keep sparse files";
        ok = false;
    }
    ::close(fd);
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

bool BecomeUserWithoutMemoryLock()
{
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_MEMLOCK, &none) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits each capability set into two 32-bit words, hence two elements.
    __user_cap_data_struct caps[2]{};
    if (::syscall(SYS_capget, &header, caps) != 0)
        return false;
    // capset replaces whole sets, so only this one bit is cleared in what capget returned.
    for (auto* set : {&caps[CAP_TO_INDEX(CAP_IPC_LOCK)].effective, &caps[CAP_TO_INDEX(CAP_IPC_LOCK)].permitted,
                      &caps[CAP_TO_INDEX(CAP_IPC_LOCK)].inheritable})
        *set &= ~CAP_TO_MASK(CAP_IPC_LOCK);
    return ::syscall(SYS_capset, &header, caps) == 0;
}

bool DropFromPageCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    bool cold = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    // Mapping without touching the page lets mincore look at it without loading it.
    void* probe = cold ? ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    cold = probe != MAP_FAILED;
    if (probe != MAP_FAILED) {
        unsigned char state = 0;
        cold = ::mincore(probe, 1, &state) == 0 && (state & 1) == 0;
        ::munmap(probe, 1);
    }
    ::close(fd);
    return cold;
}

bool WriteColdFile(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0)
        return false;
    // The fsync must come first because POSIX_FADV_DONTNEED leaves dirty pages in the cache.
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return written && DropFromPageCache(path);
}

long ThreadPageFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

} // namespace tessora::test
