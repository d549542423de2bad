/*
 * Feeds the mount table reader a fixed mountinfo text for exact field checks, then turns to the
 * running system for what only it can answer: the root mount, free space and case sensitivity of a
 * real folder. The remaining tests classify file system types and devices by name. Failure shows
 * as an empty table, an empty optional or an empty string, depending on the call.
 */
#include "platform/MountTable.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using tessora::test::TempDir;

// Two real-looking lines of /proc/self/mountinfo: a disk and a bind mount of a sub-folder.
constexpr const char* kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "30 22 8:17 / /media/user/My\\040Disk rw,nosuid,nodev shared:5 - vfat /dev/sdb1 rw,uid=1000,utf8\n"
    "31 22 8:1 /srv/data /mnt/data rw,relatime shared:1 - ext4 /dev/sda1 rw\n";

TEST(MountTableTest, ReadsEveryFieldOfAMountInfoFile)
{
    TempDir dir;
    const auto file = dir.write("mountinfo", kMountInfo);
    const auto mounts = platform::readMountTable(file.string());
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].target, "/");
    EXPECT_EQ(mounts[0].fsType, "ext4");
    EXPECT_EQ(mounts[0].root, "/");
    // The file holds My\040Disk, because a plain space would end the field; octal 40 is 32, the
    // code of a space.
    EXPECT_EQ(mounts[1].target, "/media/user/My Disk"); // octal escapes decoded
    EXPECT_EQ(mounts[1].source, "/dev/sdb1");
    EXPECT_EQ(mounts[1].fsType, "vfat");
    EXPECT_EQ(mounts[2].root, "/srv/data");
    EXPECT_TRUE(platform::hasMountOption(mounts[1], "nosuid"));
    // Found by name although the entry reads uid=1000. It stands after the dash, among the file
    // system's own options, while nosuid stands before it among those of the mount, so both lists
    // are searched.
    EXPECT_TRUE(platform::hasMountOption(mounts[1], "uid"));
    EXPECT_FALSE(platform::hasMountOption(mounts[0], "nosuid"));
    EXPECT_FALSE(platform::hasMountOption(mounts[0], nullptr));
}

TEST(MountTableTest, MissingTableIsEmptyAndTheSystemTableHoldsTheRoot)
{
    EXPECT_TRUE(platform::readMountTable("/nonexistent/mountinfo").empty());
    bool hasRoot = false;
    for (const auto& mount : platform::readMountTable())
        hasRoot = hasRoot || mount.target == "/";
    EXPECT_TRUE(hasRoot);
}

TEST(MountTableTest, SpaceAndCaseOfARealFolder)
{
    TempDir dir;
    const auto space = platform::fileSystemSpace(dir.str());
    ASSERT_TRUE(space.has_value());
    EXPECT_GT(space->totalBytes, 0u);
    // Equality is allowed, since a file system may have all its space available.
    EXPECT_LE(space->availableBytes, space->totalBytes);
    EXPECT_FALSE(platform::fileSystemSpace(dir.str() + "/missing").has_value());
    EXPECT_FALSE(platform::fileSystemSpace("").has_value());
    // The test folders live on case-sensitive file systems (ext4, tmpfs, overlay).
    EXPECT_TRUE(platform::isCaseSensitiveFileSystem(dir.str()));
    // A path that cannot be examined counts as case-sensitive.
    EXPECT_TRUE(platform::isCaseSensitiveFileSystem(dir.str() + "/missing"));
}

TEST(MountTableTest, CaseFoldingTypes)
{
    struct Case {
        const char* type;
        bool folds;
    };
    const Case cases[] = {{"vfat", true}, {"exfat", true}, {"ntfs", true}, {"ntfs3", true}, {"cifs", true},
                          {"ext4", false}, {"xfs", false}, {"btrfs", false}, {"tmpfs", false}, {"", false}};
    // An empty type, as from an unknown file system, counts as not folding case.
    for (const auto& c : cases)
        EXPECT_EQ(platform::isCaseInsensitiveFileSystemType(c.type), c.folds) << c.type;
}

TEST(MountTableTest, DevicesThatCannotBeProbedHaveNoIdentity)
{
    EXPECT_EQ(platform::blockDeviceUuid("tmpfs"), "");
    EXPECT_EQ(platform::blockDeviceLabel("/dev/does-not-exist"), "");
    // Holds on machines without an optical drive too, so the answer has to come from the device
    // name.
    EXPECT_TRUE(platform::isOpticalBlockDevice("/dev/sr0"));
    EXPECT_FALSE(platform::isOpticalBlockDevice("server:/export"));
}

} // namespace
