#pragma once
// The user's and the system's special folders, from the XDG base-directory variables and their
// defaults, each honouring its override variable so tests can point it at temporary folders;
// and the mapping between classic HFS paths (volume:folder:name) and POSIX paths.
// Plain functions, any thread; they read the environment and the file system on every call.
// A folder that cannot be worked out is returned as an empty string.

#include <string>
#include <vector>

namespace platform {

// $HOME, else the password database's home of the current user.
std::string homeFolder();
// xdg-user-dirs folders: $XDG_<KIND>_DIR, else ~/.config/user-dirs.dirs, else ~/Documents etc.
std::string documentsFolder();
std::string desktopFolder();
std::string musicFolder();
std::string picturesFolder();
// $XDG_DATA_HOME/Orvane/<app> (default ~/.local/share).
std::string applicationSupportFolder(const std::string& app);
// $TESSORA_SHARED_DIR, else /usr/local/share/Orvane.
std::string sharedDataFolder();
// $XDG_CACHE_HOME/Orvane/<app> (default ~/.cache).
std::string cachesFolder(const std::string& app);
// $TMPDIR, else /tmp.
std::string temporaryFolder();
// $XDG_CONFIG_HOME/Orvane/Preferences (default ~/.config).
std::string userPreferencesFolder();
// <first entry of $XDG_CONFIG_DIRS>/Orvane/Preferences (default /etc/xdg).
std::string systemPreferencesFolder();
// $TESSORA_RESOURCES_DIR, else <prefix>/share/Tessora/Resources beside the executable.
std::string resourcesFolder();
// $XDG_RUNTIME_DIR/orvane (else /tmp/orvane-<uid>), created with mode 0700; empty when it cannot
// be created or is not a private folder of this user.
std::string runtimeFolder();

// The name of the boot volume, which is "/".
extern const char* const kBootVolumeName;

// Mount points of the system, from /proc/self/mountinfo.
std::vector<std::string> mountPoints();
// The POSIX folder of a volume: "/" for the boot volume; a mount point with that base name;
// else /media/$USER/NAME when it exists; else /mnt/NAME.
std::string volumeMountPoint(const std::string& volume);
std::string volumeMountPoint(const std::string& volume, const std::vector<std::string>& mounts);
// HFS path (absolute "Vol:a:b" or relative ":a:b") to POSIX; ":" and "/" swap inside names.
// A trailing ":" (a folder) gives no trailing "/" except for a volume root.
std::string hfsToPosixPath(const std::string& hfs);
std::string hfsToPosixPath(const std::string& hfs, const std::vector<std::string>& mounts);
// Absolute POSIX path to HFS: below a mounted volume (under /media, /run/media or /mnt) the
// volume's name, else the boot volume. Relative paths give relative HFS paths.
std::string posixToHfsPath(const std::string& posix);
std::string posixToHfsPath(const std::string& posix, const std::vector<std::string>& mounts);

} // namespace platform
