/*
 * Looks up, creates, removes, renames and copies single file system items. Paths must be absolute
 * and are refused before any system call otherwise; only the text a symbolic link points to may be
 * relative. A copy is built under a temporary name in the target's folder and renamed at the end,
 * so the target's name never shows half-written content.
 */
#include "platform/FileOps.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "platform/FinderInfo.h"

namespace platform {

namespace {

bool isAbsolute(const std::string& path)
{
    return !path.empty() && path.front() == '/';
}

std::string folderOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    // "/a/b.txt" gives "/a"; "/b.txt" gives "/", since cutting at position 0 would leave an empty
    // string.
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

bool copyData(int in, int out)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take fewer bytes than offered, so the rest goes out from `done` before the
        // buffer is filled again.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += w;
        }
    }
}

// A free name beside the target for the copy in progress.
std::string temporaryBeside(const std::string& to, int attempt)
{
    // It has to be the same folder because a rename cannot cross file systems. The process id
    // keeps processes apart, the attempt number steps past names already taken.
    return folderOf(to) + "/.tessora-copy-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

// Everything but the access rights; false when nothing is there.
bool statxItem(const std::string& path, ItemStat& info, bool followLinks)
{
    // Reset first, so a failed lookup leaves no values of an earlier item behind.
    info = ItemStat{};
    if (!isAbsolute(path))
        return false;
    struct statx sx {};
    int flags = AT_STATX_SYNC_AS_STAT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    info.exists = true;
    info.isLink = S_ISLNK(sx.stx_mode);
    info.isFolder = S_ISDIR(sx.stx_mode);
    info.size = static_cast<std::int64_t>(sx.stx_size);
    // statx counts blocks in units of 512 bytes whatever the file system's block size: 8 blocks
    // are 4096 bytes. A sparse file can occupy less than its size.
    info.allocated = static_cast<std::int64_t>(sx.stx_blocks) * 512;
    // Some file systems record no birth time; the mask tells, and the time of the last status
    // change stands in.
    bool hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
    info.creationSec = hasBirth ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
    info.creationNsec = static_cast<std::int32_t>(hasBirth ? sx.stx_btime.tv_nsec : sx.stx_ctime.tv_nsec);
    info.modificationSec = sx.stx_mtime.tv_sec;
    info.modificationNsec = static_cast<std::int32_t>(sx.stx_mtime.tv_nsec);
    info.accessSec = sx.stx_atime.tv_sec;
    info.accessNsec = static_cast<std::int32_t>(sx.stx_atime.tv_nsec);
    info.ownedByUser = sx.stx_uid == ::geteuid();
    // Major number in the upper half, minor in the lower: device 8:1 becomes 0x800000001. This is
    // not the packing of st_dev, so compare it only with values made here.
    info.device = (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    info.inode = sx.stx_ino;
    return true;
}

} // namespace

bool statItem(const std::string& path, ItemStat& info, bool followLinks)
{
    if (!statxItem(path, info, followLinks))
        return false;
    int at = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    // AT_EACCESS asks for the effective user, matching the geteuid comparison behind ownedByUser;
    // plain access checks use the real one.
    info.mayRead = ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS | at) == 0;
    // Listing a folder takes read permission for the names and execute permission to reach the
    // entries. Anything but a folder counts as listable.
    info.mayList = !info.isFolder || ::faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, AT_EACCESS | at) == 0;
    return true;
}

bool statItemTimes(const std::string& path, ItemStat& info)
{
    return statxItem(path, info, true);
}

bool statItemTimes(const std::string& path, ItemStat& info, bool followLinks)
{
    return statxItem(path, info, followLinks);
}

bool createFileExclusive(const std::string& path)
{
    if (!isAbsolute(path))
        return false;
    // O_EXCL makes the check for an existing item and the creation one step, so of two callers
    // only one succeeds. The umask narrows 0666.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;
    return ::close(fd) == 0;
}

bool removeItem(const std::string& path)
{
    struct stat st {};
    if (!isAbsolute(path) || ::lstat(path.c_str(), &st) != 0)
        return false;
    // lstat does not follow links, so a link to a folder is unlinked itself and its folder stays.
    // rmdir refuses a folder that still has entries.
    return S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) == 0 : ::unlink(path.c_str()) == 0;
}

bool unlinkItem(const std::string& path)
{
    return isAbsolute(path) && ::unlink(path.c_str()) == 0;
}

bool makeFolder(const std::string& path)
{
    return isAbsolute(path) && ::mkdir(path.c_str(), 0777) == 0;
}

bool renameNoReplace(const std::string& from, const std::string& to)
{
    if (!isAbsolute(from) || !isAbsolute(to))
        return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors mean that the flag is unsupported; others, such as EEXIST, are the
    // final answer.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing target, like the
    // rename should; folders cannot be linked, so they get a check before the rename.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0)
            return false;
        return ::unlink(from.c_str()) == 0;
    }
    struct stat target {};
    if (::lstat(to.c_str(), &target) == 0)
        return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool copyItem(const std::string& from, const std::string& to, bool replaceExisting)
{
    struct stat st {};
    if (!isAbsolute(from) || !isAbsolute(to) || ::lstat(from.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return false;
    struct stat existing {};
    // Spares a copy that could not be placed; a target that appears later is still caught by
    // renameNoReplace at the end.
    if (!replaceExisting && ::lstat(to.c_str(), &existing) == 0)
        return false;

    std::string temp;
    bool made = false;
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        ssize_t n = ::readlink(from.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return false;
        // readlink writes no terminator, hence the byte kept free above.
        target[n] = 0;
        for (int attempt = 0; attempt < 100 && !made; ++attempt) {
            temp = temporaryBeside(to, attempt);
            made = ::symlink(target, temp.c_str()) == 0;
            if (!made && errno != EEXIST)
                return false;
        }
        if (!made)
            return false;
    } else {
        int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return false;
        int out = -1;
        for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
            temp = temporaryBeside(to, attempt);
            out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
            // Only a taken name is worth another attempt; a missing folder or a full disk would
            // fail the same way each time.
            if (out < 0 && errno != EEXIST)
                break;
        }
        if (out < 0) {
            ::close(in);
            return false;
        }
        bool copied = copyData(in, out);
        // close can report a late write error, so it counts too. It stands first in the condition
        // so that the descriptor is closed even after a failed copy.
        copied = ::close(out) == 0 && copied;
        ::close(in);
        if (!copied) {
            ::unlink(temp.c_str());
            return false;
        }
        FinderCodes codes;
        // Written before the rename, so the target appears with its codes already set. A failure
        // here does not fail the copy.
        if (readFinderCodes(from, codes) && (codes.fileType || codes.creator))
            writeFinderCodes(temp, codes);
    }
    bool placed = replaceExisting ? ::rename(temp.c_str(), to.c_str()) == 0 : renameNoReplace(temp, to);
    if (!placed)
        ::unlink(temp.c_str());
    return placed;
}

bool createSymbolicLink(const std::string& target, const std::string& link)
{
    return isAbsolute(link) && !target.empty() && ::symlink(target.c_str(), link.c_str()) == 0;
}

} // namespace platform
