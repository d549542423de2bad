/*
 * Checks how mount table entries become a list of volumes and how mount and unmount notices reach
 * listeners. A fake table replaces the system's, and the tests send the notices themselves. Device
 * notices go to the volume manager, which matches them to volumes and calls its own listeners.
 * Both services keep static state, so the fixture shuts them down after each test.
 */
#include "gp/Volumes.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "TestSupport.h"

namespace {

using namespace OV::GP;
using tessora::test::ScopedHome;
using tessora::test::TempDir;

// The defaults describe a whole partition mounted without special options, so a test spells out
// just the fields its rule depends on.
platform::MountEntry mount(std::string target, std::string type, std::string source = "/dev/sdb1",
                           std::string root = "/", std::string userOptions = "")
{
    platform::MountEntry entry;
    entry.target = std::move(target);
    entry.fsType = std::move(type);
    entry.source = std::move(source);
    entry.root = std::move(root);
    entry.userOptions = std::move(userOptions);
    return entry;
}

// Writes tag, sign and volume name to a log that several recorders can share, which makes the
// order of calls between listeners visible. "all+Disk" means that the recorder "all" saw Disk
// being mounted. The log is not owned and has to outlive the recorder.
struct Recorder : VolumeManagerListener {
    explicit Recorder(std::string tag, std::vector<std::string>* log) : tag(std::move(tag)), log(log) {}
    void onVolumeChange(eVolumeChange change, VolumeInfo const& volume) override
    {
        log->push_back(tag + (change == eVolumeMounted ? "+" : "-") + volume.name);
        changes.push_back(change);
        volumes.push_back(volume);
        // Removes itself while the manager is still calling its listeners, so the manager has to
        // cope with its list changing during the walk.
        if (removeSelf)
            VolumeManager::removeListener(this);
    }
    std::string tag;
    std::vector<std::string>* log;
    std::vector<eVolumeChange> changes;
    std::vector<VolumeInfo> volumes;
    bool removeSelf = false;
};

// A fake mount table the volume code reads instead of the system's, with the home folder of a
// temporary user.
class VolumesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home folder has to exist before a test calls init, as it is the first volume listed.
        std::filesystem::create_directories(m_home.home());
        // The table is read through the fixture at each call, so a test changes the mounts by
        // assigning m_mounts.
        DETAIL::setMountTableSource([this] { return m_mounts; });
    }
    void TearDown() override
    {
        // The manager goes first because it may still be registered with the device notifications.
        // The mount table source has to be removed as well, since its lambda holds a pointer to
        // this fixture.
        VolumeManager::deInit();
        DeviceNotification::deInit();
        DETAIL::setDeviceNotificationStarter(nullptr);
        DETAIL::setMountTableSource(nullptr);
    }
    std::vector<VolumeInfo> volumes() const
    {
        std::vector<VolumeInfo> list;
        VolumeInfo info;
        // The lookup returns false past the last index, which ends the loop.
        for (unsigned i = 0; VolumeManager::getVolumeInfo(i, info); ++i)
            list.push_back(info);
        return list;
    }

    ScopedHome m_home;
    TempDir m_disk; // stands in for a mounted disk's root folder
    std::vector<platform::MountEntry> m_mounts;
};

TEST_F(VolumesTest, HomeFolderIsTheFirstVolumeAndUnlistedMountsAreLeftOut)
{
    // None of these three system mounts becomes a volume, which leaves the home folder alone in
    // the list.
    m_mounts = {mount("/", "overlay", "overlay"), mount("/proc", "proc", "proc"), mount("/dev/shm", "tmpfs", "shm")};
    ASSERT_TRUE(VolumeManager::init());
    ASSERT_EQ(VolumeManager::getNumVolumes(), 1u);
    VolumeInfo home;
    ASSERT_TRUE(VolumeManager::getVolumeInfo(0, home));
    EXPECT_EQ(home.name, "home");
    EXPECT_EQ(home.identifier, "4e231f2a-ffb3-4b62-a859-69efdedd66c1");
    EXPECT_EQ(home.kind, VolumeInfo::eKindHomeFolder);
    // The checks below go on using home, so a failed lookup has to leave its argument intact.
    EXPECT_FALSE(VolumeManager::getVolumeInfo(1, home));
    // The home folder reports no total size, although its free space is known.
    EXPECT_EQ(home.getTotalSpace(), 0u);
    EXPECT_GT(home.getFreeSpace(), 0u);
    EXPECT_FALSE(home.getFileName().empty());
    VolumeManager::deInit();
    EXPECT_EQ(VolumeManager::getNumVolumes(), 0u);
}

TEST_F(VolumesTest, KindsAndSkipRulesOfMounts)
{
    struct Case {
        platform::MountEntry entry;
        std::optional<std::uint32_t> kind;
    };
    // An empty kind means the mount is not shown as a volume. The device can outweigh the file
    // system: ext4 on /dev/sr1 is an optical disc, while cddafs on /dev/sr0 is still an audio CD.
    // The skipped rows fail for different reasons: the file system type, the mount point, the
    // x-gvfs-hide option, or a root other than "/", which means that just part of a file system is
    // mounted there.
    const Case cases[] = {
        {mount("/media/u/Disk", "ext4"), VolumeInfo::eKindLocalDisk},
        {mount("/media/u/Stick", "vfat"), VolumeInfo::eKindLocalDisk},
        {mount("/media/u/Image", "hfsplus", "/dev/loop3"), VolumeInfo::eKindLocalDisk},
        {mount("/media/u/Dvd", "udf", "/dev/sr0"), VolumeInfo::eKindOpticalDisc},
        {mount("/media/u/Cd", "iso9660", "/dev/sr0"), VolumeInfo::eKindOpticalDisc},
        {mount("/media/u/DataDvd", "ext4", "/dev/sr1"), VolumeInfo::eKindOpticalDisc},
        {mount("/mnt/share", "cifs", "//server/share"), VolumeInfo::eKindNetworkShare},
        {mount("/mnt/nfs", "nfs4", "server:/export"), VolumeInfo::eKindNetworkShare},
        {mount("/media/u/Audio", "cddafs", "/dev/sr0"), VolumeInfo::eKindAudioCD},
        {mount("/tmp", "tmpfs", "tmpfs"), std::nullopt},
        {mount("/Network/Servers", "nfs", "server:/"), std::nullopt},
        {mount("/automount/x", "ext4"), std::nullopt},
        {mount("/media/u/Hidden", "ext4", "/dev/sdc1", "/", "x-gvfs-hide"), std::nullopt},
        {mount("/etc/hosts", "ext4", "/dev/sda1", "/var/lib/docker/hosts"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DETAIL::volumeKindFor(c.entry), c.kind) << c.entry.target << " " << c.entry.fsType;
}

TEST_F(VolumesTest, MountedDiskIsListedWithItsSpaceAndRootFolder)
{
    m_mounts = {mount(m_disk.str(), "ext4", "/dev/tessora-none")};
    ASSERT_TRUE(VolumeManager::init());
    const auto list = volumes();
    ASSERT_EQ(list.size(), 2u);
    // Entry 0 is the home folder, so the mounted disk comes second.
    const VolumeInfo& disk = list[1];
    EXPECT_EQ(disk.name, m_disk.path().filename().string());
    EXPECT_EQ(disk.kind, VolumeInfo::eKindLocalDisk);
    EXPECT_EQ(disk.identifier.size(), 36u);

    struct statvfs st {};
    ASSERT_EQ(::statvfs(m_disk.str().c_str(), &st), 0);
    // The size is in units of 1024 bytes: 1000 blocks of 4096 bytes give 4000. f_blocks counts in
    // f_frsize units, and the cast keeps the product in 64 bits.
    EXPECT_EQ(disk.getTotalSpace(), (static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize) >> 10);
    EXPECT_FALSE(disk.getFileName().empty());

    // Once unmounted, the volume has no root folder and no space.
    m_mounts.clear();
    // disk is a copy made before the table was emptied and no rescan has run, so these getters
    // have to consult the mount table when they are called.
    EXPECT_TRUE(disk.getFileName().empty());
    EXPECT_EQ(disk.getTotalSpaceInBytes(), 0u);
}

TEST_F(VolumesTest, ListenersNewestFirstFilteredByNameAndAbleToRemoveThemselves)
{
    ASSERT_TRUE(VolumeManager::init());
    std::vector<std::string> log;
    Recorder all("all", &log), other("other", &log), same("same", &log), leaving("leaving", &log);
    leaving.removeSelf = true;
    VolumeManager::addListener(&all);
    // The second argument filters by volume name. This listener waits for another name and so
    // never appears in the log.
    VolumeManager::addListener(&other, VolumeInfo("Elsewhere", "", 0));
    VolumeManager::addListener(&same, VolumeInfo("Disk", "", 0));
    VolumeManager::addListener(&leaving);
    // A null listener is accepted and has no effect on the calls below.
    VolumeManager::addListener(nullptr);

    m_mounts = {mount("/media/u/Disk", "ext4", "/dev/tessora-none")};
    // The notice carries little more than a name. The manager reads the mount table again and
    // passes on the entry it finds there.
    VolumeManager::onVolumeChange(eVolumeMounted, VolumeInfo("Disk", "", 0));
    EXPECT_EQ(log, (std::vector<std::string>{"leaving+Disk", "same+Disk", "all+Disk"}));
    ASSERT_EQ(all.volumes.size(), 1u);
    EXPECT_EQ(all.volumes[0].kind, VolumeInfo::eKindLocalDisk); // taken from the rescanned entry
    EXPECT_EQ(VolumeManager::getNumVolumes(), 2u);

    log.clear();
    VolumeManager::onVolumeChange(eVolumeUnmounted, VolumeInfo("Disk", "", 0));
    // "leaving" took itself out during the first notice and is no longer called.
    EXPECT_EQ(log, (std::vector<std::string>{"same-Disk", "all-Disk"}));
    // The mount table still lists Disk at this point, so it is the notice itself that takes the
    // volume out of the list.
    EXPECT_EQ(VolumeManager::getNumVolumes(), 1u);
}

TEST_F(VolumesTest, NothingIsReportedBeforeInit)
{
    std::vector<std::string> log;
    Recorder all("all", &log);
    VolumeManager::addListener(&all);
    VolumeManager::onVolumeChange(eVolumeMounted, VolumeInfo("Disk", "", 0));
    EXPECT_TRUE(log.empty());
    // The manager was given a pointer to a local object, so the recorder is taken out before it
    // goes out of scope.
    VolumeManager::removeListener(&all);
}

// Reports a successful start without launching anything, so the test's own calls are the source of
// the notices.
bool startWithoutMonitor()
{
    return true;
}

TEST_F(VolumesTest, DeviceNoticesReachTheVolumeManagerAndAnUnmountNamesItsVolume)
{
    DETAIL::setDeviceNotificationStarter(&startWithoutMonitor);
    // The device notifications have to run before the volume manager starts, because the manager
    // does not register with them otherwise.
    ASSERT_TRUE(DeviceNotification::init());
    ASSERT_TRUE(VolumeManager::init());
    std::vector<std::string> log;
    Recorder all("all", &log);
    VolumeManager::addListener(&all);

    // A notice for a file system that is not a volume is not passed on.
    m_mounts = {mount("/run/user/0", "tmpfs", "tmpfs")};
    DeviceNotification::onVolumeChanged(DeviceNotificationListener::eMounted, "/run/user/0");
    EXPECT_TRUE(log.empty());

    m_mounts = {mount("/media/u/Disk", "vfat", "/dev/tessora-none")};
    DeviceNotification::onVolumeChanged(DeviceNotificationListener::eMounted, "/media/u/Disk");
    ASSERT_EQ(log, std::vector<std::string>{"all+Disk"});
    // Kept so that the unmount below can be matched to the same volume.
    const std::string identifier = all.volumes[0].identifier;
    EXPECT_FALSE(identifier.empty());

    // The unmount is told by mount point only; the listener still learns which volume left.
    m_mounts.clear();
    DeviceNotification::onVolumeChanged(DeviceNotificationListener::eUnmounted, "/media/u/Disk");
    ASSERT_EQ(log, (std::vector<std::string>{"all+Disk", "all-Disk"}));
    // The table is already empty by now, so the identifier and kind have to come from what the
    // manager remembered.
    EXPECT_EQ(all.volumes[1].identifier, identifier);
    EXPECT_EQ(all.volumes[1].kind, VolumeInfo::eKindLocalDisk);
    EXPECT_EQ(VolumeManager::getNumVolumes(), 1u);

    // The volume manager stops listening when it goes.
    VolumeManager::deInit();
    EXPECT_TRUE(DeviceNotification::m_collListeners.empty());
}

// Counts its calls and unregisters during the first, so a count of 1 shows that it was reached and
// not called again.
struct SelfRemover : DeviceNotificationListener {
    void onVolumeChanged(eState, std::string const&) override
    {
        ++calls;
        DeviceNotification::removeListener(this);
    }
    int calls = 0;
};

TEST_F(VolumesTest, DeviceListenerRemovingItselfDoesNotSkipTheNext)
{
    SelfRemover first, second;
    DeviceNotification::addListener(&first);
    DeviceNotification::addListener(&second);
    // If the list were walked by index, removing the first entry would move the second to index 0
    // while the walk went on to 1, and the second would be missed. Notices are delivered here
    // although init was never called.
    DeviceNotification::onVolumeChanged(DeviceNotificationListener::eMounted, "/x");
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_TRUE(DeviceNotification::m_collListeners.empty());
}

bool refuseToStart()
{
    return false;
}

TEST_F(VolumesTest, FailedStartOfDeviceNotificationsLeavesThemOff)
{
    // The starter has to be in place before init, which calls it and passes its refusal on as
    // false.
    DETAIL::setDeviceNotificationStarter(&refuseToStart);
    EXPECT_FALSE(DeviceNotification::init());
    EXPECT_FALSE(DeviceNotification::isInitialized());
    // Without them the volume manager still works, from its own scan.
    EXPECT_TRUE(VolumeManager::init());
    EXPECT_TRUE(DeviceNotification::m_collListeners.empty());
}

} // namespace
