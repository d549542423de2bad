#include "platform/Trash.h"

#include "platform/Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string dataHome()
{
    // XDG base directories ignore relative values.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.local/share";
}

bool makeFolder(const std::string& path, mode_t mode)
{
    if (mkdir(path.c_str(), mode) == 0)
        return true;
    struct stat st {};
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeFolders(const std::string& path, mode_t mode)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (!makeFolder(path.substr(0, slash), 0700))
            return false;
    }
    return makeFolder(path, mode);
}

std::string trashFolder()
{
    std::string data = dataHome();
    return data.empty() ? std::string() : data + "/Trash";
}

bool isSingleComponent(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

// Path= holds the path as a URL path: every byte outside the unreserved set and "/" escaped.
std::string escapePath(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/'
            || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

std::string trashFilesFolder()
{
    std::string trash = trashFolder();
    if (trash.empty() || !makeFolders(trash, 0700) || !makeFolder(trash + "/files", 0700)
        || !makeFolder(trash + "/info", 0700))
        return {};
    return trash + "/files";
}

TrashReservation reserveTrashName(const std::string& name, const std::string& originalPath)
{
    if (!isSingleComponent(name) || originalPath.empty() || originalPath.front() != '/')
        return TrashReservation::kFailed;
    std::string files = trashFilesFolder();
    if (files.empty())
        return TrashReservation::kFailed;
    struct stat st {};
    if (lstat((files + "/" + name).c_str(), &st) == 0)
        return TrashReservation::kTaken;
    std::string info = trashFolder() + "/info/" + name + ".trashinfo";
    int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST ? TrashReservation::kTaken : TrashReservation::kFailed;
    char date[32] = {};
    std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::string record = "[Trash Info]\nPath=" + escapePath(originalPath) + "\nDeletionDate=" + date + "\n";
    bool written = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    written = close(fd) == 0 && written;
    if (!written) {
        unlink(info.c_str());
        return TrashReservation::kFailed;
    }
    return TrashReservation::kReserved;
}

void releaseTrashName(const std::string& name)
{
    if (!isSingleComponent(name))
        return;
    std::string trash = trashFolder();
    if (!trash.empty())
        unlink((trash + "/info/" + name + ".trashinfo").c_str());
}

} // namespace platform
