/*
 * Checks how FileStorage opens, reads, writes, seeks and locks real files in a temp folder, and
 * how FileStream puts typed values on top of a storage. The storage carries a state along with its
 * position: a refused open or a read past the end sets the error state, and a seek or a new open
 * clears it. FileStream works on its file storage unless the name has a subpath, in which case an
 * installed opener function supplies the storage.
 */
#include "gp/FileStorage.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "TestSupport.h"
#include "gp/FileName.h"
#include "gp/FileStream.h"
#include "gp/MemoryStorage.h"

using OV::GP::FileName;
using OV::GP::FileStorage;
using OV::GP::FileStream;
using OV::GP::IStorage;
using tessora::test::TempDir;

namespace {

// TempDir hands out std::filesystem paths while the storages take boost ones; the two types do not
// convert into each other, so the path goes through a string.
boost::filesystem::path bpath(const std::filesystem::path& p)
{
    return boost::filesystem::path(p.string());
}

} // namespace

TEST(FileStorage, WritesAndReadsBackByPath)
{
    TempDir dir;
    const auto file = bpath(dir / "data.bin");
    {
        // The block ends the writer's life before the same file is opened for reading.
        FileStorage out;
        ASSERT_TRUE(out.open(file, IStorage::eAccessWrite));
        EXPECT_EQ(out.write("hello world", 11), 11u);
        EXPECT_EQ(out.getPos64(), 11);
        out.flush();
        EXPECT_EQ(out.getFileSize(), 11);
    }
    FileStorage in;
    ASSERT_TRUE(in.open(file, IStorage::eAccessRead));
    EXPECT_EQ(in.getFileSize(), 11);
    EXPECT_EQ(in.getSystemPath(), file.string());
    char buf[16] = {};
    EXPECT_EQ(in.read(buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(in.getState(), IStorage::eStateGood);
    // Five of the 11 bytes are consumed, so a request for 10 delivers the remaining 6. The short
    // read still returns its data but sets the error state.
    EXPECT_EQ(in.read(buf, 10), 6u); // runs past the end
    EXPECT_EQ(in.getState(), IStorage::eStateError);
    EXPECT_EQ(in.read(buf, 1), 0u); // sticky
    // Five back from the end of 11 is position 6, where "world" starts. The seek also clears the
    // error, so reading works again without a new open.
    in.seek64(-5, IStorage::eSeekEnd);
    EXPECT_EQ(in.getState(), IStorage::eStateGood);
    EXPECT_EQ(in.read(buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), "world");
    in.close();
    EXPECT_FALSE(in.isOpen());
    EXPECT_EQ(in.getPos64(), -1);
}

TEST(FileStorage, ReadWriteModeMixesReadsAndWrites)
{
    TempDir dir;
    const auto file = bpath(dir.write("rw.bin", "abcd"));
    FileStorage s;
    ASSERT_TRUE(s.open(file, IStorage::eAccessReadWrite));
    char buf[4] = {};
    EXPECT_EQ(s.read(buf, 2), 2u);
    // The write follows the read with no seek between them and goes on at the shared position 2,
    // turning "abcd" into "abXY".
    EXPECT_EQ(s.write("XY", 2), 2u);
    EXPECT_EQ(s.read(buf, 1), 0u); // at the end now
    s.seek64(0, IStorage::eSeekBegin);
    EXPECT_EQ(s.read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "abXY");
}

TEST(FileStorage, RefusedOpensLeaveTheErrorState)
{
    TempDir dir;
    dir.write("sub/x", "");
    // Each case must fail for its own reason. Update mode is among them because, unlike plain
    // writing, it does not create a missing file.
    struct Case {
        const char* name;
        boost::filesystem::path path;
        IStorage::eAccessMode mode;
    } cases[] = {
        {"folder", bpath(dir / "sub"), IStorage::eAccessRead},
        {"missing for reading", bpath(dir / "none"), IStorage::eAccessRead},
        {"missing for update", bpath(dir / "none"), IStorage::eAccessReadWrite},
        {"no access mode", bpath(dir / "sub" / "x"), IStorage::eAccessNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileStorage s;
        EXPECT_FALSE(s.open(c.path, c.mode));
        EXPECT_EQ(s.getState(), IStorage::eStateError);
        char b;
        EXPECT_EQ(s.read(&b, 1), 0u);
        EXPECT_EQ(s.write("a", 1), 0u);
        // The next open resets it.
        EXPECT_TRUE(s.open(bpath(dir / "sub" / "x"), IStorage::eAccessRead));
        // The file is empty, yet the state is good: the error is set by reading past the end, not
        // by having nothing to read.
        EXPECT_EQ(s.getState(), IStorage::eStateGood);
    }
    EXPECT_FALSE(boost::filesystem::exists(bpath(dir / "none")));
}

TEST(FileStorage, WritingByNameNeedsAFileType)
{
    TempDir dir;
    const FileName name(bpath(dir / "untyped.bin"));
    FileStorage s;
    // Opening for writing by FileName is refused here and leaves no file behind, although opening
    // by plain path in the same mode creates one. Reading by name works below.
    EXPECT_FALSE(s.open(name, IStorage::eAccessWrite));
    EXPECT_FALSE(s.open(name, IStorage::eAccessReadWrite));
    EXPECT_FALSE(boost::filesystem::exists(bpath(dir / "untyped.bin")));

    dir.write("present.bin", "xyz");
    const FileName present(bpath(dir / "present.bin"));
    ASSERT_TRUE(s.open(present, IStorage::eAccessRead));
    char buf[3];
    EXPECT_EQ(s.read(buf, 3), 3u);
    EXPECT_EQ(s.getFileName().getNameBody(), "present");
}

TEST(FileStorage, ExclusiveLocksExcludeOtherOpens)
{
    TempDir dir;
    const auto file = bpath(dir.write("locked.bin", "data"));
    FileStorage first;
    ASSERT_TRUE(first.open(file, IStorage::eAccessRead, IStorage::eLockTry));
    EXPECT_TRUE(first.isLocked());

    FileStorage second;
    // Stderr is captured because a lock that is already held is an expected outcome of eLockTry
    // and must not print anything.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(second.open(file, IStorage::eAccessRead, IStorage::eLockTry));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(second.getState(), IStorage::eStateError);

    FileStorage unlocked;
    EXPECT_TRUE(unlocked.open(file, IStorage::eAccessRead)); // advisory: no lock asked, none checked

    first.close();
    // The storage whose open was refused can be used again once the first one has given up the
    // lock by closing.
    EXPECT_TRUE(second.open(file, IStorage::eAccessRead, IStorage::eLockTry));
}

TEST(FileStream, OpensFilesAndContainerItemsThroughTheInstalledOpener)
{
    TempDir dir;
    const auto file = bpath(dir / "s.bin");
    {
        FileStream out;
        ASSERT_TRUE(out.open(file, IStorage::eAccessWrite));
        out.writeU32(0x11223344u);
        out.writeString("abc");
    }
    {
        FileStream in;
        ASSERT_TRUE(in.open(file, IStorage::eAccessRead));
        EXPECT_EQ(in.readU32(), 0x11223344u);
        EXPECT_EQ(in.readString(), "abc");
    }

    FileName item(bpath(dir / "pack.otx"));
    // The "<" starts the part of the name that lies inside the container, and getSubpath returns
    // it with that sign included.
    std::string full = item.getFull() + "<inner/item";
    item = FileName(full);
    ASSERT_FALSE(item.getSubpath().empty());

    FileStream none;
    // No opener has been installed by this test yet, so a name with a subpath cannot be opened.
    EXPECT_FALSE(none.open(item, IStorage::eAccessRead));

    // Being static, the array can be used by the lambda without a capture. Its bytes are read
    // lowest first, so 7, 0, 0, 0 gives 7.
    static unsigned char blob[] = {7, 0, 0, 0};
    auto opener = [](const FileName& name, IStorage::eAccessMode, IStorage::eLockingMode) -> IStorage* {
        if (name.getSubpath() != "<inner/item")
            return nullptr;
        auto* s = new OV::GP::MemoryStorage;
        s->init(IStorage::eAccessRead, blob, sizeof blob);
        return s;
    };
    auto previous = OV::GP::DETAIL::setContainerItemOpener(opener);
    {
        FileStream in;
        ASSERT_TRUE(in.open(item, IStorage::eAccessRead));
        // While an item is open the stream works on the storage from the opener; close switches it
        // back to its own file storage.
        EXPECT_EQ(in.getStorage(), in.getItemStorage());
        EXPECT_EQ(in.readU32(), 7u);
        in.close();
        EXPECT_EQ(in.getStorage(), &in.getFileStorage());
    }
    // The opener is shared by all streams, so the earlier one is put back for whatever runs next.
    OV::GP::DETAIL::setContainerItemOpener(previous);
}
