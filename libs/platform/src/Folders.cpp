/*
 * Finds the user's and the system's folders from environment variables, the XDG rules and the user
 * database, and converts between colon-separated HFS paths and POSIX paths. The conversions rest
 * on the mount table: a volume name turns into a mount point and back, and the boot volume stands
 * for "/". The forms without a table argument fetch it from a cache guarded by a mutex; the others
 * use the table passed in, which lets a caller convert many paths against one reading. Names that
 * match no mount fall back to /media or /mnt, and the way back recognises the same two places.
 */
#include "platform/Folders.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

const char* const kBootVolumeName = "Macintosh HD";

namespace {

const char* const kMakerFolder = "Orvane";

// XDG variables count only when they hold an absolute path.
std::string absoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return value;
    return {};
}

std::string join(const std::string& base, std::string_view leaf)
{
    // An empty base stays empty, so an unknown home folder gives an empty result and not a
    // relative or root path made from the leaf alone.
    if (base.empty())
        return {};
    std::string out = base;
    if (out.back() != '/')
        out += '/';
    out += leaf;
    return out;
}

std::string xdgHome(const char* variable, std::string_view fallback)
{
    std::string dir = absoluteEnv(variable);
    // The variable replaces the whole path; only the fallback is placed below the home folder.
    return dir.empty() ? join(homeFolder(), fallback) : dir;
}

std::string passwdField(bool home)
{
    struct passwd pw {};
    struct passwd* found = nullptr;
    // sysconf gives -1 when the system names no limit, and the fixed size is used then. The
    // strings in pw point into this buffer, so the chosen field is copied into the result before
    // the buffer goes.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    const char* field = home ? pw.pw_dir : pw.pw_name;
    return field ? field : "";
}

std::string userName()
{
    if (const char* user = std::getenv("USER"); user && *user)
        return user;
    // Each look-up reads the user database; path conversions ask once per path. The answer for
    // the process's user is kept (a failed look-up is tried again).
    static std::mutex lock;
    static uid_t knownUid = static_cast<uid_t>(-1);
    static std::string knownName;
    std::lock_guard<std::mutex> guard(lock);
    const uid_t uid = ::getuid();
    // A change of the process's uid makes the kept name stale as well.
    if (uid != knownUid || knownName.empty()) {
        knownName = passwdField(false);
        knownUid = uid;
    }
    return knownName;
}

// Looks up XDG_<KIND>_DIR in user-dirs.dirs: lines of the form KEY="$HOME/Folder" or "/abs".
std::string userDirFromConfig(const std::string& key)
{
    const std::string config = join(xdgHome("XDG_CONFIG_HOME", ".config"), "user-dirs.dirs");
    std::ifstream in(config);
    std::string line;
    while (std::getline(in, line)) {
        // The text before "=" must equal the key in full, so a key that merely begins the same way
        // does not match.
        const auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos || line.compare(0, eq, key) != 0 ||
            eq != key.size())
            continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // $HOME counts only as a whole first part: "$HOME/Music" gives the home folder plus
        // "/Music", while "$HOMEX" fits neither form and the search goes on with the next line.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            return homeFolder() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return {};
}

std::string userDir(const char* kind, std::string_view fallback)
{
    // The kind "MUSIC" gives the key XDG_MUSIC_DIR. It is looked up in the environment first, then
    // in user-dirs.dirs, and only then is the fallback below the home folder used.
    const std::string key = std::string("XDG_") + kind + "_DIR";
    std::string dir = absoluteEnv(key.c_str());
    if (dir.empty())
        dir = userDirFromConfig(key);
    return dir.empty() ? join(homeFolder(), fallback) : dir;
}

bool isFolder(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names swap ":" and "/" between the two path styles.
std::string swapSeparators(std::string_view name)
{
    std::string out(name);
    // The swap undoes itself, so one function serves both directions: "a/b" becomes "a:b", and
    // "a:b" becomes "a/b" again.
    for (char& c : out) {
        if (c == ':')
            c = '/';
        else if (c == '/')
            c = ':';
    }
    return out;
}

std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    // A path that ends in "/" gives an empty name. The conversions rely on this: such a mount
    // matches no volume.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mountinfo escapes blanks, tabs, new lines and backslashes as octal.
std::string unescapeMount(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // At least three characters must follow the backslash: "\040" becomes a blank and i skips
        // its digits. A backslash without three octal digits is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool hasPrefixFolder(const std::string& path, const std::string& folder)
{
    // The prefix must end at a path boundary, so "/mnt/ab" does not lie in "/mnt/a".
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// Mount points that stand for volumes other than the boot volume.
bool isVolumeMount(const std::string& mount)
{
    return hasPrefixFolder(mount, "/media") || hasPrefixFolder(mount, "/run/media") || hasPrefixFolder(mount, "/mnt");
}

} // namespace

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    return passwdField(true);
}

std::string documentsFolder() { return userDir("DOCUMENTS", "Documents"); }
std::string desktopFolder() { return userDir("DESKTOP", "Desktop"); }
std::string musicFolder() { return userDir("MUSIC", "Music"); }
std::string picturesFolder() { return userDir("PICTURES", "Pictures"); }

std::string applicationSupportFolder(const std::string& app)
{
    const std::string maker = join(xdgHome("XDG_DATA_HOME", ".local/share"), kMakerFolder);
    return app.empty() ? maker : join(maker, app);
}

std::string sharedDataFolder()
{
    if (const char* shared = std::getenv("TESSORA_SHARED_DIR"); shared && *shared)
        return shared;
    return "/usr/local/share/Orvane";
}

std::string cachesFolder(const std::string& app)
{
    const std::string maker = join(xdgHome("XDG_CACHE_HOME", ".cache"), kMakerFolder);
    return app.empty() ? maker : join(maker, app);
}

std::string temporaryFolder()
{
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        return tmp;
    return "/tmp";
}

std::string userPreferencesFolder()
{
    return join(join(xdgHome("XDG_CONFIG_HOME", ".config"), kMakerFolder), "Preferences");
}

std::string systemPreferencesFolder()
{
    std::string first;
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS"); dirs && *dirs) {
        const std::string_view all(dirs);
        // Only the first entry of the list is used: "/a:/b" gives "/a". An empty or relative first
        // entry gives way to the default below.
        first = std::string(all.substr(0, all.find(':')));
    }
    if (first.empty() || first[0] != '/')
        first = "/etc/xdg";
    return join(join(first, kMakerFolder), "Preferences");
}

std::string resourcesFolder()
{
    if (const char* dir = std::getenv("TESSORA_RESOURCES_DIR"); dir && *dir)
        return dir;
    std::string exe(4096, '\0');
    // readlink writes no terminator, so the count it returns sets the length of the string.
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0)
        return {};
    exe.resize(static_cast<std::size_t>(n));
    const auto slash = exe.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    // The resources are found relative to the program: one that lies in /usr/bin looks below
    // /usr/share.
    return exe.substr(0, slash) + "/../share/Tessora/Resources";
}

std::string runtimeFolder()
{
    const std::string base = absoluteEnv("XDG_RUNTIME_DIR");
    // The uid in the /tmp name keeps the folders of different users apart.
    const std::string dir = base.empty() ? "/tmp/orvane-" + std::to_string(::getuid()) : join(base, "orvane");
    ::mkdir(dir.c_str(), 0700);
    // The folder carries sockets: it must be ours, a real folder and private.
    struct stat st {};
    // The result of mkdir does not matter, as the folder may exist from an earlier run; this check
    // decides. lstat shows a symbolic link as a link, so one in this place is turned down even if
    // it leads to a folder.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    // A folder that was there before may have other mode bits. If they cannot be put right, there
    // is no runtime folder.
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        return {};
    return dir;
}

std::vector<std::string> mountPoints()
{
    // Every path conversion between HFS and POSIX form asks for the table, a save twice per
    // zone, and parsing it costs far more than the conversion: it is read again only when the
    // kernel reports a mount or unmount since the last reading (an open mountinfo file polls
    // POLLPRI once after each change).
    static std::mutex lock;
    static int watch = -1;
    static bool valid = false;
    static std::vector<std::string> cached;
    std::lock_guard<std::mutex> guard(lock);
    // The descriptor stays open between calls, because the kernel keeps track of reported changes
    // per open file. A failed open is tried again on the next call.
    if (watch < 0)
        watch = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (watch >= 0 && valid) {
        pollfd changed{watch, POLLPRI, 0};
        // With a timeout of 0 this only asks and does not wait. No event means that the cached
        // table still holds; a change or an error leads to a new reading.
        if (::poll(&changed, 1, 0) == 0)
            return cached;
    }
    std::vector<std::string> mounts;
    // The watch is open, and an earlier change taken note of, before the table is read. A mount
    // that changes during the reading is therefore reported at the next poll and not lost.
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mount;
        // The fifth field is the mount point. Blanks inside it are still escaped here, so the
        // split must come before the unescaping.
        if (fields >> id >> parent >> device >> root >> mount)
            mounts.push_back(unescapeMount(mount));
    }
    // Without the watch every call reads the table, as it always did.
    valid = watch >= 0 && in.eof();
    cached = mounts;
    return mounts;
}

std::string volumeMountPoint(const std::string& volume)
{
    return volumeMountPoint(volume, mountPoints());
}

std::string volumeMountPoint(const std::string& volume, const std::vector<std::string>& mounts)
{
    if (volume.empty())
        return {};
    // Tested before the mounts, so a mounted folder of the same name cannot take the boot volume's
    // place.
    if (volume == kBootVolumeName)
        return "/";
    // Mount folders carry the POSIX spelling: the volume "A/B" is looked for as "A:B".
    const std::string name = swapSeparators(volume);
    // If several mounts share a last name, the first in the table is taken.
    for (const auto& mount : mounts)
        if (mount != "/" && baseName(mount) == name)
            return mount;
    // With no such mount, an existing folder in the user's /media is preferred. The /mnt path at
    // the end is returned whether or not it exists, so a non-empty name gets some path in any
    // case.
    const std::string user = userName();
    if (!user.empty()) {
        const std::string media = "/media/" + user + "/" + name;
        if (isFolder(media))
            return media;
    }
    return "/mnt/" + name;
}

std::string hfsToPosixPath(const std::string& hfs)
{
    return hfsToPosixPath(hfs, mountPoints());
}

std::string hfsToPosixPath(const std::string& hfs, const std::vector<std::string>& mounts)
{
    if (hfs.empty())
        return {};
    std::string out;
    std::size_t pos;
    // A leading colon marks a relative path: out stays empty and no volume is looked up. ":a:b"
    // gives "a/b", while the boot volume's name followed by ":a:b" gives "/a/b".
    if (hfs[0] == ':') {
        pos = 1;
    } else {
        const auto colon = hfs.find(':');
        out = volumeMountPoint(hfs.substr(0, colon), mounts);
        // Without a colon the whole text was the volume name, and its mount point is the answer.
        if (colon == std::string::npos)
            return out;
        pos = colon + 1;
    }
    while (pos < hfs.size()) {
        auto next = hfs.find(':', pos);
        if (next == std::string::npos)
            next = hfs.size();
        if (next > pos) {
            // The root "/" already ends in a slash, and a relative result must not begin with one.
            if (!out.empty() && out.back() != '/')
                out += '/';
            out += swapSeparators(std::string_view(hfs).substr(pos, next - pos));
        }
        pos = next + 1;
    }
    return out;
}

std::string posixToHfsPath(const std::string& posix)
{
    return posixToHfsPath(posix, mountPoints());
}

std::string posixToHfsPath(const std::string& path, const std::vector<std::string>& mounts)
{
    if (path.empty())
        return {};
    // "a//b" names what "a/b" names: the volume found must not depend on how many slashes
    // part it, or a name read as a boot volume path ("/mnt//X") writes one that reads back as
    // the volume X.
    std::string posix;
    posix.reserve(path.size());
    for (char c : path)
        if (c != '/' || posix.empty() || posix.back() != '/')
            posix += c;
    std::string volume;
    std::string rest = posix;
    // Only an absolute path gets a volume. For a relative one it stays empty and the loop below
    // puts the leading colon: "a/b" gives ":a:b".
    if (posix[0] == '/') {
        std::string root;
        std::vector<std::string> candidates;
        // Mounts elsewhere, such as /home, are no volumes of their own here; their paths stay on
        // the boot volume.
        for (const auto& mount : mounts)
            if (isVolumeMount(mount))
                candidates.push_back(mount);
        // Unmounted fallbacks that volumeMountPoint maps names to.
        const std::string user = userName();
        for (const std::string& parent : {std::string("/mnt/"), user.empty() ? std::string() : "/media/" + user + "/"}) {
            // Adds the parent and the first name below it: "/mnt/X/a" gives "/mnt/X". Without a
            // further slash find returns npos, the count stays huge after the subtraction, and
            // substr takes all that is left.
            if (!parent.empty() && posix.size() > parent.size() && posix.compare(0, parent.size(), parent) == 0)
                candidates.push_back(parent + posix.substr(parent.size(), posix.find('/', parent.size()) - parent.size()));
        }
        // The longest match wins, so a volume mounted inside another is found and not the outer
        // one. A candidate without a last name is left out, as it would give a volume without a
        // name.
        for (const auto& mount : candidates)
            if (mount.size() > root.size() && hasPrefixFolder(posix, mount) && !baseName(mount).empty())
                root = mount;
        if (root.empty()) {
            volume = kBootVolumeName;
        } else {
            volume = swapSeparators(baseName(root));
            // What is left begins with the slash after the mount point, or is empty for the mount
            // point itself: "/mnt/X/a/" leaves "/a/" and ends up as "X:a:".
            rest = posix.substr(root.size());
        }
    }
    std::string out = volume;
    std::size_t pos = 0;
    bool any = false;
    while (pos < rest.size()) {
        auto next = rest.find('/', pos);
        if (next == std::string::npos)
            next = rest.size();
        if (next > pos) {
            out += ':';
            out += swapSeparators(std::string_view(rest).substr(pos, next - pos));
            any = true;
        }
        pos = next + 1;
    }
    // A volume alone needs the closing colon, and a trailing slash is kept as one. The flag must
    // be tested first: rest may be empty, and back() needs a character.
    if (!any || rest.back() == '/')
        out += ':';
    return out;
}

} // namespace platform
