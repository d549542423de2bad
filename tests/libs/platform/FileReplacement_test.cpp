#include "platform/FileReplacement.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tessora::test::TempDir;

int entriesIn(const TempDir& dir)
{
    int count = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(dir.path()))
        ++count;
    return count;
}

TEST(FileReplacement, CommitPutsTheWholeNewContentInPlaceAndKeepsThePermissions)
{
    TempDir dir;
    const std::string target = (dir / "library.otx").string();
    dir.write("library.otx", "old content");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

    platform::FileReplacement replacement(target);
    ASSERT_TRUE(replacement.IsOpen());
    ASSERT_TRUE(replacement.Write("new ", 4));
    ASSERT_TRUE(replacement.Write("content", 7));
    EXPECT_EQ(dir.read("library.otx"), "old content"); // nothing visible before the commit
    ASSERT_TRUE(replacement.Commit());

    EXPECT_EQ(dir.read("library.otx"), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entriesIn(dir), 1); // no temporary file left
}

TEST(FileReplacement, DiscardedOrFailedReplacementsLeaveTheTargetAlone)
{
    TempDir dir;
    const std::string target = (dir / "a.otc").string();
    dir.write("a.otc", "kept");
    {
        platform::FileReplacement replacement(target);
        ASSERT_TRUE(replacement.Write("half", 4));
    } // dropped without commit
    EXPECT_EQ(dir.read("a.otc"), "kept");
    EXPECT_EQ(entriesIn(dir), 1);

    platform::FileReplacement discarded(target);
    discarded.Discard();
    EXPECT_FALSE(discarded.Write("x", 1));
    EXPECT_FALSE(discarded.Commit());
    EXPECT_EQ(dir.read("a.otc"), "kept");

    // A target that is a folder, or one in a missing folder, cannot be replaced.
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(platform::ReplaceFileContent((dir / "folder").string(), "x", 1));
    EXPECT_FALSE(platform::ReplaceFileContent((dir / "missing" / "f").string(), "x", 1));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));

    EXPECT_TRUE(platform::ReplaceFileContent((dir / "fresh").string(), "made", 4));
    EXPECT_EQ(dir.read("fresh"), "made");
}

TEST(FileReplacement, FlushingOnlyWhenReplacingStillNeverShowsAHalfReplacedFile)
{
    using Flush = platform::FileReplacement::Flush;
    TempDir dir;
    // A new name, an existing file, and a file that appears while the new content is written:
    // each ends with the whole new content and no temporary file.
    struct Row {
        const char* name;
        bool before;
        bool meanwhile;
    };
    const Row rows[] = {{"new", false, false}, {"existing", true, false}, {"appearing", false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string target = (dir / row.name).string();
        if (row.before)
            dir.write(row.name, "old");
        platform::FileReplacement replacement(target, Flush::kWhenReplacing);
        ASSERT_TRUE(replacement.Write("new content", 11));
        if (row.meanwhile)
            dir.write(row.name, "someone else's");
        if (row.before || row.meanwhile) {
            EXPECT_NE(dir.read(row.name), "new content");
        } else {
            EXPECT_FALSE(fs::exists(target)) << "nothing under the name before the commit";
        }
        ASSERT_TRUE(replacement.Commit());
        EXPECT_EQ(dir.read(row.name), "new content");
    }
    EXPECT_EQ(entriesIn(dir), 3);

    // Dropped without a commit, the new name never appears.
    {
        platform::FileReplacement dropped((dir / "dropped").string(), Flush::kWhenReplacing);
        ASSERT_TRUE(dropped.Write("x", 1));
    }
    EXPECT_FALSE(fs::exists(dir / "dropped"));
    EXPECT_EQ(entriesIn(dir), 3);

    // The whole-content helper takes the same choice: a new file and a replaced one.
    EXPECT_TRUE(platform::ReplaceFileContent((dir / "x.otc").string(), "tree", 4, Flush::kWhenReplacing));
    EXPECT_TRUE(platform::ReplaceFileContent((dir / "x.otc").string(), "newer", 5, Flush::kWhenReplacing));
    EXPECT_EQ(dir.read("x.otc"), "newer");
    EXPECT_FALSE(platform::ReplaceFileContent((dir / "missing" / "x.otc").string(), "t", 1, Flush::kWhenReplacing));
    EXPECT_EQ(entriesIn(dir), 4);
}

std::string patterned(std::size_t length, unsigned seed)
{
    std::string data(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        data[i] = static_cast<char>((i * 131 + seed) >> 3);
    return data;
}

std::string wholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pieces of files copied from their positions between written bytes, as a container writer
// stores them: one longer than the pipe the kernel copies through, and a source the kernel does
// not splice from, after which the copying goes on through the buffer.
TEST(FileReplacement, CopyFromAppendsExactlyTheBytesAtTheSourcesPosition)
{
    TempDir dir;
    const std::string big = patterned((std::size_t{5} << 20) / 2 + 7, 1); // 2.5 MiB and 7 bytes
    const std::string small = patterned(4099, 2);
    dir.write("big", big);
    dir.write("small", small);
    // Procfs's argument list takes reads but no splices (EINVAL) on the kernels of today.
    const std::string unspliced = wholeFile("/proc/self/cmdline");
    ASSERT_FALSE(unspliced.empty());

    struct Piece {
        const char* label;
        std::string path;
        const std::string* content;
        std::size_t from, length;
    };
    const Piece pieces[] = {
        {"all of a small file", (dir / "small").string(), &small, 0, small.size()},
        {"the middle of a large one", (dir / "big").string(), &big, 3, big.size() - 10},
        {"an unspliced source", "/proc/self/cmdline", &unspliced, 1, unspliced.size() - 1},
        {"a file after it", (dir / "small").string(), &small, 100, 200},
    };
    platform::FileReplacement replacement((dir / "out").string());
    std::vector<char> scratch;
    std::string expected;
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(piece.label);
        const int fd = ::open(piece.path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, static_cast<off_t>(piece.from), SEEK_SET), static_cast<off_t>(piece.from));
        ASSERT_TRUE(replacement.Write("<", 1));
        ASSERT_TRUE(replacement.CopyFrom(fd, piece.length, scratch));
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(piece.from + piece.length)) << "moved past the bytes";
        ::close(fd);
        expected += "<" + piece.content->substr(piece.from, piece.length);
    }
    EXPECT_LE(scratch.size(), std::size_t{4} << 20);
    ASSERT_TRUE(replacement.Commit());
    EXPECT_EQ(dir.read("out"), expected);
    EXPECT_EQ(entriesIn(dir), 3);
}

TEST(FileReplacement, CopyFromASourceThatEndsFirstFailsTheWholeReplacement)
{
    TempDir dir;
    dir.write("lib.otx", "old");
    dir.write("short", patterned(1000, 3));
    platform::FileReplacement replacement((dir / "lib.otx").string());
    std::vector<char> scratch;
    const int fd = ::open((dir / "short").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(replacement.CopyFrom(fd, 1001, scratch));
    ::close(fd);
    EXPECT_FALSE(replacement.Write("x", 1));
    EXPECT_FALSE(replacement.Commit());
    EXPECT_EQ(dir.read("lib.otx"), "old");
    EXPECT_EQ(entriesIn(dir), 2);
}

TEST(FileReplacement, AKilledWriterLeavesTheOldFileAndItsLeftoverIsRemovedLater)
{
    TempDir dir;
    const std::string target = (dir / "big.otx").string();
    dir.write("big.otx", "the old container");

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::FileReplacement replacement(target);
        const std::string chunk(4096, 'n');
        for (int i = 0; i < 16; ++i)
            replacement.Write(chunk.data(), chunk.size());
        char signal = 1;
        (void)!::write(ready[1], &signal, 1);
        for (;;)
            ::pause(); // killed mid-write
    }
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    EXPECT_EQ(dir.read("big.otx"), "the old container");
    EXPECT_EQ(entriesIn(dir), 2); // the dead writer's temporary file

    // Another file's replacement leaves the leftover alone; the same target's removes it.
    EXPECT_TRUE(platform::ReplaceFileContent((dir / "other").string(), "o", 1));
    EXPECT_EQ(entriesIn(dir), 3);
    EXPECT_TRUE(platform::ReplaceFileContent(target, "the new container", 17));
    EXPECT_EQ(dir.read("big.otx"), "the new container");
    EXPECT_EQ(entriesIn(dir), 2);
}

TEST(CopyFileBeside, CopiesWholeOrLeavesTheTargetAsItWas)
{
    struct Row {
        const char* name;
        const char* existing; // the target's content before, null for none
        bool targetIsFolder;
        bool sourceExists;
        bool copied;
    };
    const Row rows[] = {
        {"a new name", nullptr, false, true, true},
        {"over an older copy", "older", false, true, true},
        {"onto a folder", nullptr, true, true, false},
        {"from nothing", "older", false, false, false},
    };
    const std::string bytes(3 << 20, 'x'); // beyond one piece of the buffered copy
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        if (row.sourceExists)
            dir.write("source.wav", bytes);
        const std::string target = (dir / "copy.wav").string();
        if (row.existing != nullptr) {
            dir.write("copy.wav", row.existing);
            ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        }
        if (row.targetIsFolder)
            fs::create_directory(target);
        const int before = entriesIn(dir);

        EXPECT_EQ(platform::CopyFileBeside(target, (dir / "source.wav").string()), row.copied);
        EXPECT_EQ(entriesIn(dir), before + (row.copied && row.existing == nullptr ? 1 : 0)); // nothing left beside
        if (row.copied) {
            EXPECT_EQ(dir.read("copy.wav"), bytes);
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, row.existing != nullptr ? 0640u : 0644u);
        } else if (row.existing != nullptr) {
            EXPECT_EQ(dir.read("copy.wav"), row.existing);
        }
    }
}

TEST(CopyFileBeside, CopiesSourcesTheKernelCannotSpliceAndTakesNoMoreSpaceThanTheBytes)
{
    TempDir dir;
    const std::string big(std::size_t{5} << 20, 'b'); // several pipefuls
    dir.write("big.wav", big);
    // Procfs's argument list takes reads but no splices, and tells no length ahead.
    const std::string unspliced = [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_FALSE(unspliced.empty());
    struct Row {
        const char* label;
        std::string source;
        const std::string* content;
    };
    const std::string small(3000, 's');
    dir.write("small.wav", small);
    // One after the other, as a collect run copies: each copy holds its own bytes only.
    const Row rows[] = {
        {"a file of several pipefuls", (dir / "big.wav").string(), &big},
        {"an unspliced source", "/proc/self/cmdline", &unspliced},
        {"a short file after them", (dir / "small.wav").string(), &small},
        {"the long file again", (dir / "big.wav").string(), &big},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string target = (dir / "copy.wav").string();
        ASSERT_TRUE(platform::CopyFileBeside(target, row.source));
        EXPECT_EQ(dir.read("copy.wav"), *row.content);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // Space reserved ahead is all used or given back: whole blocks of the bytes at most.
        EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, (row.content->size() + 65535) / 65536 * 65536);
    }
}

TEST(CopyFileBeside, AKilledCopyNeverShowsPartOfTheFileUnderItsName)
{
    TempDir dir;
    const std::string bytes(16 << 20, 's');
    dir.write("source.wav", bytes);
    const std::string target = (dir / "copy.wav").string();
    for (int round = 0; round < 8; ++round) {
        fs::remove(target);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;)
                platform::CopyFileBeside(target, (dir / "source.wav").string());
        }
        // Killed at a different point of its copies each round.
        ::usleep(static_cast<useconds_t>(2000 + 3000 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::error_code error;
        if (fs::exists(target, error)) {
            EXPECT_EQ(fs::file_size(target), bytes.size()) << "round " << round;
        }
    }
}

// Copies reuse a pipe; a forked child that fails partway through a copy leaves bytes in the pipe
// it used, which must not be the parent's: the parent's next copy stays byte for byte.
TEST(CopyFileBeside, ACopyThatFailsInAForkedChildLeavesTheParentsCopiesWhole)
{
    TempDir dir;
    std::string bytes(std::size_t{3} << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 23);
    dir.write("source.wav", bytes);
    const std::string source = (dir / "source.wav").string();
    ASSERT_TRUE(platform::CopyFileBeside((dir / "first.wav").string(), source));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writes beyond 256 KiB fail: the copy stops with bytes still in its pipe.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{256 << 10, 256 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool copied = platform::CopyFileBeside((dir / "child.wav").string(), source);
        ::_exit(copied ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's copy was to fail";
    EXPECT_FALSE(fs::exists(dir / "child.wav"));

    ASSERT_TRUE(platform::CopyFileBeside((dir / "second.wav").string(), source));
    EXPECT_TRUE(dir.read("second.wav") == bytes);
}

} // namespace
