#include "TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessora::test {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tessora-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    m_path = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& bytes) const
{
    auto p = m_path / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
    return p;
}

std::string TempDir::read(const std::string& relative) const
{
    std::ifstream in(m_path / relative, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : m_name(std::move(name))
{
    if (const char* old = std::getenv(m_name.c_str()))
        m_old = old;
    if (value)
        ::setenv(m_name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (m_old)
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedHome::ScopedHome()
{
    const auto root = m_dir.path();
    const std::pair<const char*, const char*> vars[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_CONFIG_DIRS", "etc/xdg"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_RUNTIME_DIR", "run"},
        {"TESSORA_SHARED_DIR", "shared"},
        {"TMPDIR", "tmp"},
    };
    for (const auto& [name, rel] : vars) {
        auto p = root / rel;
        std::filesystem::create_directories(p);
        m_env.push_back(std::make_unique<ScopedEnv>(name, p.string()));
    }
    for (const char* name : {"XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR", "XDG_MUSIC_DIR", "XDG_PICTURES_DIR"})
        m_env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
}

bool WriteSparseFile(const std::string& path, std::int64_t length,
                     const std::vector<std::pair<std::int64_t, std::string>>& pieces, std::string& reason)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    if (fd < 0) {
        reason = "cannot create " + path;
        return false;
    }
    bool ok = ::ftruncate(fd, static_cast<off_t>(length)) == 0;
    for (const auto& [offset, bytes] : pieces)
        ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                       static_cast<ssize_t>(bytes.size());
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
    __user_cap_data_struct caps[2]{};
    if (::syscall(SYS_capget, &header, caps) != 0)
        return false;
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
