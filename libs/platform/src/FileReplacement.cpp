#include "platform/FileReplacement.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform {

namespace {

// The largest pipe an unprivileged process may ask for by default (fs.pipe-max-size).
constexpr std::size_t kCopyPipeSize = std::size_t{1} << 20;

// Reads exactly `size` bytes; false on an error or an early end.
bool readAll(int descriptor, char* into, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(descriptor, into, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void splitPath(const std::string& path, std::string& folder, std::string& leaf)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        leaf = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        leaf = path.substr(slash + 1);
    }
}

// ".<leaf>.tmp-" followed by the writer's process id, "-" and six random characters.
std::string temporaryPrefix(const std::string& leaf)
{
    return "." + leaf + ".tmp-";
}

// Removes temporary files of this target whose writing process no longer exists.
void removeOrphans(const std::string& folder, const std::string& leaf)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    const std::string prefix = temporaryPrefix(leaf);
    while (const dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name + prefix.size(), &end, 10);
        if (end == name + prefix.size() || *end != '-' || std::strlen(end + 1) != 6 || pid <= 0)
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(dir), name, 0);
    }
    ::closedir(dir);
}

bool syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Room for `size` bytes from `offset` reserved ahead, the file's length unchanged: ext4 then
// takes the whole range in one allocation instead of reserving block by block as the bytes come
// (24 spliced copies of 2 MiB: 15.8 ms, 12.7 ms into reserved space). File systems without it
// just allocate as they write.
void reserve(int fd, std::uint64_t offset, std::uint64_t size)
{
    if (size > 0)
        (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(size));
}

// Space reserved past what was written (a source that shrank meanwhile) is given back.
void releaseReserveBeyond(int fd, std::uint64_t written, std::uint64_t reserved)
{
    if (written < reserved)
        (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(written),
                          static_cast<off_t>(reserved - written));
}

} // namespace

FileReplacement::FileReplacement(std::string target, Flush flush) : m_target(std::move(target)), m_flush(flush)
{
    std::string folder, leaf;
    splitPath(m_target, folder, leaf);
    if (leaf.empty()) {
        m_failed = true;
        return;
    }
    removeOrphans(folder, leaf);
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(m_target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            m_failed = true;
            return;
        }
        mode = st.st_mode & 07777;
    }
    m_temp = folder + "/" + temporaryPrefix(leaf) + std::to_string(::getpid()) + "-XXXXXX";
    m_fd = ::mkostemp(m_temp.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_failed = true;
        m_temp.clear();
        return;
    }
    if (::fchmod(m_fd, mode) != 0)
        m_failed = true;
}

FileReplacement::~FileReplacement()
{
    Discard();
}

bool FileReplacement::Write(const void* data, std::size_t size)
{
    if (m_fd < 0 || m_failed)
        return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_failed = true;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        m_written += static_cast<std::uint64_t>(n);
    }
    NoteWritten(0);
    return true;
}

bool FileReplacement::CopyFrom(int descriptor, std::uint64_t size, std::vector<char>& scratch)
{
    if (m_fd < 0 || m_failed)
        return false;
    // Through a pipe the kernel hands the source's cached pages on and copies each byte once,
    // in pieces of the pipe's size; copy_file_range does the same through a pipe of 64 KiB,
    // which on ext4 took half as long again, and a read and write copy every byte twice.
    if (m_pipe[0] < 0 && m_splice) {
        m_splice = ::pipe2(m_pipe, O_CLOEXEC) == 0;
        if (m_splice && ::fcntl(m_pipe[1], F_SETPIPE_SZ, static_cast<int>(kPipeSize)) < 0) {
            ClosePipe();
            m_splice = false;
        }
    }
    if (const off_t at = ::lseek(m_fd, 0, SEEK_CUR); at >= 0)
        reserve(m_fd, static_cast<std::uint64_t>(at), size);
    while (size > 0 && m_splice) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, kPipeSize));
        const ssize_t in = ::splice(descriptor, nullptr, m_pipe[1], nullptr, piece, SPLICE_F_MOVE);
        if (in < 0 && errno == EINTR)
            continue;
        if (in < 0 && errno == EINVAL) {
            m_splice = false; // a source the kernel does not splice from: read below
            break;
        }
        if (in <= 0) {
            m_failed = true; // an error, or the source ended early
            return false;
        }
        if (!DrainPipe(static_cast<std::size_t>(in), scratch))
            return false;
        size -= static_cast<std::uint64_t>(in);
    }
    if (size == 0)
        return true;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopyBlock));
    if (scratch.size() < wanted)
        scratch.resize(wanted);
    while (size > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, scratch.size()));
        if (!readAll(descriptor, scratch.data(), piece) || !Write(scratch.data(), piece)) {
            m_failed = true;
            return false;
        }
        size -= piece;
    }
    return true;
}

bool FileReplacement::DrainPipe(std::size_t pending, std::vector<char>& scratch)
{
    while (pending > 0 && m_splice) {
        const ssize_t out = ::splice(m_pipe[0], nullptr, m_fd, nullptr, pending, SPLICE_F_MOVE);
        if (out < 0 && errno == EINTR)
            continue;
        if (out < 0 && errno == EINVAL) {
            m_splice = false; // a file system that takes no splices: the rest is written below
            break;
        }
        if (out <= 0) {
            m_failed = true;
            return false;
        }
        pending -= static_cast<std::size_t>(out);
        NoteWritten(static_cast<std::uint64_t>(out));
    }
    if (pending == 0)
        return true;
    if (scratch.size() < pending)
        scratch.resize(pending);
    if (!readAll(m_pipe[0], scratch.data(), pending) || !Write(scratch.data(), pending)) {
        m_failed = true;
        return false;
    }
    return true;
}

void FileReplacement::ClosePipe()
{
    for (int& end : m_pipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void FileReplacement::NoteWritten(std::uint64_t size)
{
    m_written += size;
    // Large contents start their way to the disk while the rest is written, so the flush at the
    // commit waits for the last part only.
    if (m_flush == Flush::kAlways && m_written - m_flushStarted >= kWritebackChunk) {
        ::sync_file_range(m_fd, static_cast<off64_t>(m_flushStarted), static_cast<off64_t>(m_written - m_flushStarted),
                          SYNC_FILE_RANGE_WRITE);
        m_flushStarted = m_written;
    }
}

bool FileReplacement::Commit()
{
    ClosePipe();
    if (m_fd < 0 || m_failed) {
        Discard();
        return false;
    }
    // A new file takes its name by a link, which never replaces a file: one that appeared
    // meanwhile, or a file system without links, gets the flushed replacement below.
    if (m_flush == Flush::kWhenReplacing && ::link(m_temp.c_str(), m_target.c_str()) == 0) {
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        ::unlink(m_temp.c_str());
        m_temp.clear();
        if (!closed)
            ::unlink(m_target.c_str());
        return closed;
    }
    bool ok = ::fsync(m_fd) == 0;
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    if (ok)
        ok = ::rename(m_temp.c_str(), m_target.c_str()) == 0;
    if (!ok) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
        return false;
    }
    m_temp.clear();
    std::string folder, leaf;
    splitPath(m_target, folder, leaf);
    // The new content is in place; a failed folder flush only means a crash may still show the
    // old file, which is what the caller had before.
    syncFolder(folder);
    return true;
}

void FileReplacement::Discard()
{
    ClosePipe();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
    m_failed = true;
}

bool ReplaceFileContent(const std::string& target, const void* data, std::size_t size, FileReplacement::Flush flush)
{
    FileReplacement replacement(target, flush);
    return replacement.Write(data, size) && replacement.Commit();
}

namespace {

// Writes all `size` bytes; false on an error.
bool writeAll(int out, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t w = ::write(out, data, size);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        size -= static_cast<std::size_t>(w);
    }
    return true;
}

// The copies' pipe of a thread, kept empty between them for the next one: making, sizing and
// freeing a pipe costs about as much as splicing a sample of a hundred kilobytes through it, and
// a save copies its samples one after another. Closed with the thread.
class CopyPipe {
public:
    CopyPipe() = default;
    CopyPipe(const CopyPipe&) = delete;
    CopyPipe& operator=(const CopyPipe&) = delete;
    ~CopyPipe() { Drop(); }

    // False when no pipe can be made.
    bool Open() noexcept
    {
        // A forked child shares its parent's pipe: bytes a child left in it would reach the
        // parent's next copy. The child's ends are let go, the parent's pipe stays its own.
        const pid_t self = ::getpid();
        if (m_ends[0] >= 0 && m_owner != self)
            Drop();
        if (m_ends[0] >= 0)
            return true;
        m_owner = self;
        if (::pipe2(m_ends, O_CLOEXEC) != 0) {
            m_ends[0] = m_ends[1] = -1;
            return false;
        }
        // A refused size leaves the pipe at its default and each splice shorter.
        const long asked = ::fcntl(m_ends[1], F_SETPIPE_SZ, static_cast<int>(kCopyPipeSize));
        m_chunk = asked > 0 ? static_cast<std::size_t>(asked) : std::size_t{64} << 10;
        return true;
    }
    // For a pipe that may still hold bytes: the next copy gets a new one.
    void Drop() noexcept
    {
        for (int& end : m_ends) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
    }
    int ReadEnd() const noexcept { return m_ends[0]; }
    int WriteEnd() const noexcept { return m_ends[1]; }
    std::size_t Chunk() const noexcept { return m_chunk; }

private:
    int m_ends[2] = {-1, -1};
    std::size_t m_chunk = 0;
    pid_t m_owner = 0;
};

thread_local CopyPipe t_copyPipe;

// As much of `in` as splices, from its position into `out`: through a pipe the kernel hands
// the source's cached pages on and copies each byte once, a pipe's size at a time;
// copy_file_range does the same through a pipe of 64 KiB (on ext4 18.4 ms for the copies above).
// `spliced` counts what arrived in `out`; `whole` tells that `in` ended. False on an error; true
// with `whole` false when a file takes no splices, both positions then just past `spliced`.
bool spliceContent(int in, int out, std::uint64_t& spliced, bool& whole)
{
    whole = false;
    CopyPipe& copyPipe = t_copyPipe;
    if (!copyPipe.Open())
        return true;
    const int pipe[2] = {copyPipe.ReadEnd(), copyPipe.WriteEnd()};
    const std::size_t chunk = copyPipe.Chunk();
    bool ok = true;
    std::size_t pending = 0; // in the pipe
    for (;;) {
        const ssize_t n = ::splice(in, nullptr, pipe[1], nullptr, chunk, SPLICE_F_MOVE);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            whole = true;
            break;
        }
        if (n < 0) {
            ok = errno == EINVAL; // a source the kernel does not splice from
            break;
        }
        pending = static_cast<std::size_t>(n);
        bool refused = false;
        while (pending > 0 && !refused) {
            const ssize_t m = ::splice(pipe[0], nullptr, out, nullptr, pending, SPLICE_F_MOVE);
            if (m < 0 && errno == EINTR)
                continue;
            if (m <= 0) {
                ok = m < 0 && errno == EINVAL; // a target that takes no splices
                refused = true;
                break;
            }
            pending -= static_cast<std::size_t>(m);
            spliced += static_cast<std::uint64_t>(m);
        }
        if (refused)
            break;
    }
    if (ok && pending > 0) {
        // What the pipe holds for a target that takes no splices is written by hand.
        std::vector<char> held(pending);
        ok = readAll(pipe[0], held.data(), pending) && writeAll(out, held.data(), pending);
        if (ok)
            spliced += pending;
    }
    // Kept only when it surely holds nothing: after a whole splice every byte went on.
    if (!ok || !whole || pending > 0)
        copyPipe.Drop();
    return ok;
}

// All of `in` from its start into `out`: in the kernel where it can, else through a buffer.
// `expected` (the source's length) is reserved ahead.
bool copyContent(int in, int out, std::uint64_t expected)
{
    reserve(out, 0, expected);
    std::uint64_t written = 0;
    bool whole = false;
    if (!spliceContent(in, out, written, whole))
        return false;
    while (!whole) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (n == 0) {
            whole = true;
            break;
        }
        if (n > 0) {
            written += static_cast<std::uint64_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break; // not between these files: copied by hand, from where it stopped
    }
    if (!whole) {
        std::vector<char> buffer(std::size_t{1} << 20);
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n)))
                return false;
            written += static_cast<std::uint64_t>(n);
        }
    }
    releaseReserveBeyond(out, written, expected);
    return true;
}

// A hidden name beside the target that nothing holds yet, the unnamed file linked to it.
bool linkHidden(int fd, const std::string& folder, const std::string& leaf, std::string& hidden)
{
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const std::string fdPath = "/proc/self/fd/" + std::to_string(fd);
    unsigned seed = static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&fd));
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string tail(6, 'a');
        for (char& c : tail) {
            seed = seed * 1103515245u + 12345u;
            c = kChars[(seed >> 16) % (sizeof kChars - 1)];
        }
        hidden = folder + "/" + temporaryPrefix(leaf) + std::to_string(::getpid()) + "-" + tail;
        if (::linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

bool CopyFileBeside(const std::string& target, const std::string& source)
{
    std::string folder, leaf;
    splitPath(target, folder, leaf);
    if (leaf.empty())
        return false;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    // A file the copy replaces hands on its permissions; a folder is never replaced.
    auto takeModeOfTarget = [&](mode_t& mode) {
        struct stat existing {};
        if (::stat(target.c_str(), &existing) != 0)
            return errno == ENOENT;
        if (S_ISDIR(existing.st_mode))
            return false;
        mode = existing.st_mode & 07777;
        return true;
    };
    mode_t mode = 0644;

    std::string hidden;
    int out = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool unnamed = out >= 0;
    if (!unnamed) {
        if (!takeModeOfTarget(mode)) {
            ::close(in);
            return false;
        }
        removeOrphans(folder, leaf);
        hidden = folder + "/" + temporaryPrefix(leaf) + std::to_string(::getpid()) + "-XXXXXX";
        out = ::mkostemp(hidden.data(), O_CLOEXEC);
        if (out < 0) {
            ::close(in);
            return false;
        }
    }
    bool ok = ::fchmod(out, mode) == 0 && copyContent(in, out, static_cast<std::uint64_t>(st.st_size));
    ::close(in);
    if (ok && unnamed) {
        // Linked under the target's name at once when it is free (most copies go into a fresh
        // folder, so the target is looked up only when it is taken); else beside it and renamed.
        const std::string fdPath = "/proc/self/fd/" + std::to_string(out);
        if (::linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            ::close(out);
            return true;
        }
        ok = errno == EEXIST && takeModeOfTarget(mode) && (mode == 0644 || ::fchmod(out, mode) == 0) &&
             linkHidden(out, folder, leaf, hidden);
    }
    ok = ::close(out) == 0 && ok;
    if (ok)
        ok = ::rename(hidden.c_str(), target.c_str()) == 0;
    if (!ok && !hidden.empty())
        ::unlink(hidden.c_str());
    return ok;
}

} // namespace platform
