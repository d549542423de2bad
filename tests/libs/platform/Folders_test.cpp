/*
 * Checks how the standard folders are chosen from environment variables, the user-dirs file and
 * defaults under the home folder, and how colon-separated HFS paths map to POSIX paths and back.
 * ScopedHome and ScopedEnv set up the surroundings, and a ScopedEnv made later in a test changes
 * what the following calls return. The path test passes its own list of mounts, so those results
 * do not depend on the volumes of the machine.
 */
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

using tessora::test::ScopedEnv;
using tessora::test::ScopedHome;

TEST(Folders, UserFoldersComeFromXdgVariablesThenUserDirsThenHome)
{
    ScopedHome home;
    const std::string h = home.home().string();
    // The three entries cover a path with $HOME to expand, an absolute path taken as it is, and a
    // relative one that gives way to the default under the home folder.
    home.dir().write("home/.config/user-dirs.dirs",
                     "# written by xdg-user-dirs-update\n"
                     "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"
                     "XDG_DESKTOP_DIR=\"/elsewhere/Desk\"\n"
                     "XDG_DOCUMENTS_DIR=\"relative\"\n");
    EXPECT_EQ(platform::musicFolder(), h + "/Tunes");
    EXPECT_EQ(platform::desktopFolder(), "/elsewhere/Desk");
    EXPECT_EQ(platform::documentsFolder(), h + "/Documents"); // relative entries are ignored
    // The variable wins over the file. The second call must see it although the first has already
    // answered, so the result cannot be kept from call to call.
    ScopedEnv docs("XDG_DOCUMENTS_DIR", "/var/docs");
    EXPECT_EQ(platform::documentsFolder(), "/var/docs");
    EXPECT_EQ(platform::homeFolder(), h);
}

TEST(Folders, ApplicationFoldersUseTheMakersFolder)
{
    ScopedHome home;
    const auto root = home.dir().path();
    struct Case {
        const char* name;
        std::function<std::string()> get;
        std::filesystem::path expected;
    } cases[] = {
        {"support", [] { return platform::applicationSupportFolder("Tessora"); }, root / "home/.local/share/Orvane/Tessora"},
        {"caches", [] { return platform::cachesFolder("Tessora"); }, root / "home/.cache/Orvane/Tessora"},
        {"preferences", [] { return platform::userPreferencesFolder(); }, root / "home/.config/Orvane/Preferences"},
        {"system preferences", [] { return platform::systemPreferencesFolder(); }, root / "etc/xdg/Orvane/Preferences"},
        {"shared", [] { return platform::sharedDataFolder(); }, root / "shared"},
        {"temporary", [] { return platform::temporaryFolder(); }, root / "tmp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.get(), c.expected.string()) << c.name;

    // With the data and shared variables unset, the built-in defaults apply. XDG_CONFIG_DIRS is a
    // list parted by colons, and its first entry, /a/xdg, is the one used.
    ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt);
    ScopedEnv configDirs("XDG_CONFIG_DIRS", "/a/xdg:/b/xdg");
    ScopedEnv shared("TESSORA_SHARED_DIR", std::nullopt);
    EXPECT_EQ(platform::applicationSupportFolder("X"), home.home().string() + "/.local/share/Orvane/X");
    EXPECT_EQ(platform::systemPreferencesFolder(), "/a/xdg/Orvane/Preferences");
    EXPECT_EQ(platform::sharedDataFolder(), "/usr/local/share/Orvane");
}

TEST(Folders, ResourcesFolderIsOverriddenOrBesideTheExecutable)
{
    {
        ScopedEnv res("TESSORA_RESOURCES_DIR", "/opt/res");
        EXPECT_EQ(platform::resourcesFolder(), "/opt/res");
    }
    ScopedEnv res("TESSORA_RESOURCES_DIR", std::nullopt);
    const std::string dir = platform::resourcesFolder();
    const std::string tail = "/../share/Tessora/Resources";
    // The executable's own folder varies with the build, so only the tail is compared, with its
    // ".." still in place. Without this check a shorter result would make the subtraction below
    // wrap around.
    ASSERT_GT(dir.size(), tail.size());
    EXPECT_EQ(dir.substr(dir.size() - tail.size()), tail);
}

TEST(Folders, RuntimeFolderIsPrivate)
{
    ScopedHome home;
    const auto expected = home.dir().path() / "run" / "orvane";
    EXPECT_EQ(platform::runtimeFolder(), expected.string());
    struct stat st {};
    ASSERT_EQ(::stat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::chmod(expected.c_str(), 0755);
    // The folder now exists with mode 0755, and the call must bring it back to 0700 rather than
    // accept it as found.
    EXPECT_EQ(platform::runtimeFolder(), expected.string());
    ::stat(expected.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted in its place is not trusted.
    std::filesystem::remove(expected);
    std::filesystem::create_directory(home.dir().path() / "other");
    std::filesystem::create_directory_symlink(home.dir().path() / "other", expected);
    // The link leads to a real folder, yet the answer is an empty string, so callers must take
    // empty as having no runtime folder.
    EXPECT_EQ(platform::runtimeFolder(), "");
}

TEST(Folders, HfsAndPosixPathsMapThroughVolumes)
{
    ScopedEnv user("USER", "tessora-test-user");
    const std::vector<std::string> mounts = {"/", "/proc", "/media/tessora-test-user/Data", "/mnt/Big Disk"};
    // A volume's name is the last part of its mount point under /media/<user> or /mnt, and
    // "Macintosh HD" is the root. An unmounted name such as "Elsewhere" is placed under /mnt, and
    // a leading colon makes the path relative. Colon and slash trade places inside a name, so
    // "a/b" becomes "a:b".
    struct Case {
        const char* hfs;
        const char* posix;
    } both[] = {
        {"Macintosh HD:Users:me", "/Users/me"},
        {"Macintosh HD:", "/"},
        {"Data:Samples:", "/media/tessora-test-user/Data/Samples"},
        {"Big Disk:x", "/mnt/Big Disk/x"},
        {"Elsewhere:y", "/mnt/Elsewhere/y"},
        {"Macintosh HD:a/b", "/a:b"},
        {":rel:path", "rel/path"},
    };
    for (const auto& c : both)
        EXPECT_EQ(platform::hfsToPosixPath(c.hfs, mounts), c.posix) << c.hfs;
    for (const auto& c : both) {
        // POSIX paths carry no folder mark, so only the closing colon may differ.
        auto bare = [](std::string s) {
            // Both sides are stripped, so "Data:Samples:" matches the "Data:Samples" that comes
            // back from its POSIX form.
            while (!s.empty() && s.back() == ':')
                s.pop_back();
            return s;
        };
        EXPECT_EQ(bare(platform::posixToHfsPath(c.posix, mounts)), bare(c.hfs)) << c.posix;
    }
    // A closing slash does mark a folder, and it comes back as the closing colon.
    EXPECT_EQ(platform::posixToHfsPath("/media/tessora-test-user/Data/Samples/", mounts), "Data:Samples:");
    // Although /proc is in the list of mounts, it counts as a folder of the root volume and not as
    // a volume of its own.
    EXPECT_EQ(platform::posixToHfsPath("/proc/self", mounts), "Macintosh HD:proc:self");
    // Repeated slashes part nothing more than one does: the same volume either way.
    EXPECT_EQ(platform::posixToHfsPath("/mnt//Elsewhere", mounts), platform::posixToHfsPath("/mnt/Elsewhere", mounts));
    EXPECT_EQ(platform::posixToHfsPath("//media/tessora-test-user//Data//Samples", mounts), "Data:Samples");
    EXPECT_EQ(platform::volumeMountPoint("Data", mounts), "/media/tessora-test-user/Data");
    EXPECT_EQ(platform::volumeMountPoint("Macintosh HD"), "/");
}
