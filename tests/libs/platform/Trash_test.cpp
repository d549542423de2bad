/*
 * Reserves, refuses and releases trash names under a scoped home folder, and checks the effect on
 * disk. A reservation shows up as a record in the info folder; a name counts as taken when either
 * that record or an entry in the files folder exists.
 */
#include "platform/Trash.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace fs = std::filesystem;

TEST(Trash, FoldersAreMadeAndNamesReservedOnce)
{
    tessora::test::ScopedHome home;
    fs::path trash = home.home() / ".local/share/Trash";
    ASSERT_EQ(platform::trashFilesFolder(), (trash / "files").string());
    EXPECT_TRUE(fs::is_directory(trash / "info"));
    // The mask drops bits outside the permission set, so the folder must have exactly owner read,
    // write and execute.
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);

    using platform::TrashReservation;
    EXPECT_EQ(platform::reserveTrashName("a b%.wav", "/data/a b%.wav"), TrashReservation::kReserved);
    EXPECT_EQ(platform::reserveTrashName("a b%.wav", "/data/other"), TrashReservation::kTaken);
    std::ifstream in(trash / "info" / "a b%.wav.trashinfo");
    std::string record(std::istreambuf_iterator<char>(in), {});
    // A search limited to position 0 makes this a prefix test, which leaves the date itself open.
    // The space becomes %20 and the percent sign %25.
    EXPECT_EQ(record.rfind("[Trash Info]\nPath=/data/a%20b%25.wav\nDeletionDate=", 0), 0u) << record;

    // This file has no info record, yet its name must still be refused.
    std::ofstream(trash / "files" / "held") << "x";
    EXPECT_EQ(platform::reserveTrashName("held", "/data/held"), TrashReservation::kTaken);

    for (const char* bad : {"", ".", "..", "a/b"})
        EXPECT_EQ(platform::reserveTrashName(bad, "/data/x"), TrashReservation::kFailed) << bad;
    EXPECT_EQ(platform::reserveTrashName("rel", "relative/path"), TrashReservation::kFailed);

    platform::releaseTrashName("a b%.wav");
    EXPECT_FALSE(fs::exists(trash / "info" / "a b%.wav.trashinfo"));
    EXPECT_EQ(platform::reserveTrashName("a b%.wav", "/data/a b%.wav"), TrashReservation::kReserved);
}
