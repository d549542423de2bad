/*
 * Exercises path conversion, folder lookup and advisory file locking against real files in a
 * temporary directory. The folder cases steer the results through environment variables. The lock
 * cases open one file several times inside a single process, so each handle competes with the
 * others as a separate lock owner. Contention is expected to be a quiet `false`, while an unusable
 * handle also writes one line to stderr.
 */
#include "gp/FileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <string>

#include <boost/filesystem/exception.hpp>

#include "TestSupport.h"

namespace fs = ov::filesystem;
using tessora::test::ScopedEnv;
using tessora::test::TempDir;

namespace {

// Two independent open file descriptions of one file.
struct TwoDescriptors {
    // Opening the path twice matters: a `dup()` of one descriptor would share its open file
    // description, and a lock tied to that description would not exclude the copy.
    explicit TwoDescriptors(const std::filesystem::path& p)
        : a(::open(p.c_str(), O_RDONLY | O_CLOEXEC)), b(::open(p.c_str(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~TwoDescriptors()
    {
        ::close(a);
        ::close(b);
    }
    int a, b;
};

} // namespace

TEST(FileSystem, RecognisesHfsPaths)
{
    // A colon alone is not enough: "a:b/c" has one but also a slash, so it counts as POSIX.
    struct {
        const char* text;
        bool hfs;
    } cases[] = {{"Data:Samples", true}, {"/Volumes/Data", false}, {"a:b/c", false}, {"plain", false}, {":", true}};
    for (const auto& c : cases)
        EXPECT_EQ(fs::is_hfs_path(c.text), c.hfs) << c.text;
}

TEST(FileSystem, ConvertsHfsFolderPaths)
{
    EXPECT_EQ(fs::hfs_to_posix_path("Macintosh HD:Users"), "/Users");
    // The volume name and the trailing colon go, and the two separators swap roles: "a/b" becomes
    // "a:b" and the colon before "c" becomes a slash.
    EXPECT_EQ(fs::hfs_to_posix_path("Macintosh HD:a/b:c:"), "/a:b/c");
    EXPECT_EQ(fs::hfs_to_posix_path("Macintosh HD:bad\xFF"), "");
    EXPECT_EQ(fs::from_utf8_string("/x/\xC3\xA9").string(), "/x/\xC3\xA9");
    EXPECT_EQ(fs::to_utf8_string(boost::filesystem::path("/x/\xC3\xA9")), "/x/\xC3\xA9");
}

TEST(FileSystem, FoldersFollowTheirOverrides)
{
    TempDir dir;
    {
        ScopedEnv home("HOME", dir.str());
        ScopedEnv shared("TESSORA_SHARED_DIR", (dir / "shared" / "Orvane").string());
        EXPECT_EQ(fs::home_dir().string(), dir.str());
        EXPECT_EQ(fs::common_documents_ov_dir().string(), (dir / "shared" / "Orvane").string());
        // The general folder is the parent of the product folder, so overriding the one moves
        // both.
        EXPECT_EQ(fs::common_documents_dir().string(), (dir / "shared").string());
    }
    {
        ScopedEnv shared("TESSORA_SHARED_DIR", std::nullopt);
        EXPECT_EQ(fs::common_documents_ov_dir().string(), "/usr/local/share/Orvane");
    }
    // One value is too long and the other is not valid UTF-8; both must end in the same exception.
    for (const std::string& bad : {std::string(1100, 'h'), std::string("/home/\xFF")}) {
        ScopedEnv home("HOME", "/" + bad);
        try {
            fs::home_dir();
            ADD_FAILURE() << "no exception";
        } catch (const boost::filesystem::filesystem_error& e) {
            EXPECT_NE(std::string(e.what()).find("Home folder cannot be inferred"), std::string::npos);
        }
    }
}

TEST(FileSystem, LocksExcludeOtherDescriptorsSilently)
{
    TempDir dir;
    TwoDescriptors fds(dir.write("f", "x"));
    ASSERT_TRUE(fs::try_lock_file(fs::file_handle(fds.a)));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fs::try_lock_file(fs::file_handle(fds.b)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::unlock_file(fs::file_handle(fds.a)));
    EXPECT_TRUE(fs::try_lock_file(fs::file_handle(fds.b)));

    // Through a stream when the descriptor is absent.
    std::FILE* f = std::fopen((dir / "f").c_str(), "rb");
    // The stream is a third open of the file, so it is refused until `b` lets go.
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(fs::try_lock_file(fs::file_handle(f)));
    EXPECT_TRUE(fs::unlock_file(fs::file_handle(fds.b)));
    EXPECT_TRUE(fs::try_lock_file(fs::file_handle(f)));
    std::fclose(f);
}

TEST(FileSystem, WaitingLockDoesNotBlockTheHolderFromUnlocking)
{
    TempDir dir;
    TwoDescriptors fds(dir.write("f", "x"));
    ASSERT_TRUE(fs::lock_file(fs::file_handle(fds.a)));
    // `std::launch::async` forces a second thread. The unlock below must succeed whether the
    // waiter is already blocked or has not started; if the two shared a mutex held while waiting,
    // the test would hang.
    auto waiter = std::async(std::launch::async, [&] { return fs::lock_file(fs::file_handle(fds.b)); });
    EXPECT_TRUE(fs::unlock_file(fs::file_handle(fds.a)));
    EXPECT_TRUE(waiter.get());
    EXPECT_FALSE(fs::try_lock_file(fs::file_handle(fds.a)));
}

TEST(FileSystem, InvalidHandlesAreReported)
{
    const fs::file_handle none;
    // Looping over the addresses requires all three functions to keep the same signature.
    for (auto* op : {&fs::lock_file, &fs::try_lock_file, &fs::unlock_file}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(op(none));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "filesystem: invalid file or descriptor\n");
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fs::lock_file(fs::file_handle(987654)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "filesystem: Bad file descriptor\n");
}
