#include "platform/FileReplacement.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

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

} // namespace

FileReplacement::FileReplacement(std::string target) : m_target(std::move(target))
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
    // Large contents start their way to the disk while the rest is written, so the flush at the
    // commit waits for the last part only.
    if (m_written - m_flushStarted >= kWritebackChunk) {
        ::sync_file_range(m_fd, static_cast<off64_t>(m_flushStarted), static_cast<off64_t>(m_written - m_flushStarted),
                          SYNC_FILE_RANGE_WRITE);
        m_flushStarted = m_written;
    }
    return true;
}

bool FileReplacement::Commit()
{
    if (m_fd < 0 || m_failed) {
        Discard();
        return false;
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

bool ReplaceFileContent(const std::string& target, const void* data, std::size_t size)
{
    FileReplacement replacement(target);
    return replacement.Write(data, size) && replacement.Commit();
}

} // namespace platform
