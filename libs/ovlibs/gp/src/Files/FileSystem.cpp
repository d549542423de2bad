#include "gp/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>

#include <boost/filesystem/exception.hpp>
#include <boost/system/error_code.hpp>

#include "gp/UtfConvert.h"
#include "platform/FileIO.h"
#include "platform/FileLock.h"
#include "platform/Folders.h"

namespace ov::filesystem {

namespace {

// Serialises the choice of descriptor. It is not held while lock_file waits: a thread waiting
// for a lock held through another descriptor of this process must not keep that holder from
// unlocking.
std::atomic<bool> thread_lock{false};

class ThreadLockGuard {
public:
    ThreadLockGuard()
    {
        while (thread_lock.exchange(true, std::memory_order_acquire))
            std::this_thread::yield();
    }
    ~ThreadLockGuard() { thread_lock.store(false, std::memory_order_release); }
    ThreadLockGuard(const ThreadLockGuard&) = delete;
    ThreadLockGuard& operator=(const ThreadLockGuard&) = delete;
};

int chooseDescriptor(file_handle const& file)
{
    ThreadLockGuard guard;
    if (file.descriptor >= 0)
        return file.descriptor;
    return platform::streamDescriptor(file.stream);
}

// Cleaning leaves well-formed UTF-8 unchanged.
bool isUtf8(const std::string& text)
{
    return OV::GP::details::utf_to_utf<char, char>::apply(text) == text;
}

enum class LockOp { kLock, kTry, kUnlock };

bool apply(file_handle const& file, LockOp op)
{
    const int fd = chooseDescriptor(file);
    if (fd < 0) {
        std::cerr << "filesystem: invalid file or descriptor" << std::endl;
        return false;
    }
    int error = 0;
    if (op == LockOp::kUnlock) {
        if (platform::unlockFile(fd, &error))
            return true;
    } else {
        switch (platform::lockFile(fd, op == LockOp::kLock, &error)) {
        case platform::FileLockResult::kLocked:
            return true;
        case platform::FileLockResult::kWouldBlock:
            return false;
        case platform::FileLockResult::kFailed:
            break;
        }
    }
    std::cerr << "filesystem: " << std::strerror(error) << std::endl;
    return false;
}

[[noreturn]] void throwFolderError(const char* message)
{
    throw boost::filesystem::filesystem_error(message, boost::system::error_code(0, boost::system::system_category()));
}

} // namespace

boost::filesystem::path home_dir()
{
    const std::string home = platform::homeFolder();
    // The folder services hand the text over in a buffer of 1024 bytes.
    if (home.empty() || home.size() >= 1024 || !isUtf8(home))
        throwFolderError("Home folder cannot be inferred");
    return boost::filesystem::path(home);
}

boost::filesystem::path common_documents_ov_dir()
{
    const std::string shared = platform::sharedDataFolder();
    if (shared.empty())
        throwFolderError("Error retrieving directory");
    return boost::filesystem::path(shared);
}

boost::filesystem::path common_documents_dir()
{
    return common_documents_ov_dir().parent_path();
}

bool lock_file(file_handle const& file) { return apply(file, LockOp::kLock); }
bool try_lock_file(file_handle const& file) { return apply(file, LockOp::kTry); }
bool unlock_file(file_handle const& file) { return apply(file, LockOp::kUnlock); }

bool is_hfs_path(std::string const& text)
{
    return text.find(':') != std::string::npos && text.find('/') == std::string::npos;
}

std::string hfs_to_posix_path(std::string const& hfsPath)
{
    if (!isUtf8(hfsPath))
        return {};
    return platform::hfsToPosixPath(hfsPath);
}

std::string to_utf8_string(boost::filesystem::path const& path)
{
    return path.string();
}

boost::filesystem::path from_utf8_string(std::string const& text)
{
    return boost::filesystem::path(text);
}

} // namespace ov::filesystem
