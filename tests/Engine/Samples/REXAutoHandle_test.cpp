#include "Engine/Samples/REXAutoHandle.h"

#include "Core/BFile.h"
#include "Engine/Samples/BSample.h"

#include "FakeRexLibrary.h"
#include "FileNameText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace tessora::test {
namespace {

using namespace platform::rex;

const std::string kLoop = std::string("FAKEREX") + '\x01' + std::string(40, 'L');

// A real REX loop file open for reading, positioned part-way in.
struct OpenLoop {
    OpenLoop(const TempDir& dir, const std::string& name, const std::string& bytes)
    {
        EXPECT_EQ(file.Open(pathOf(dir.write(name, bytes)), false, false, 0), BFile::kOk);
        file.Seek(5, false);
    }
    BFile file;
};

std::int32_t liveHandles(const REXAutoHandle& rex)
{
    std::int32_t info[9] = {};
    EXPECT_EQ(REXGetInfo(rex.handle, sizeof info, info), kOk);
    return info[2];
}

class REXAutoHandleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.install(kREXDeploymentLibraryFileName, "1.7.0");
        ASSERT_EQ(REXLoadDLL(), kOk);
    }
    FakeRexFolder fake;
    TempDir files;
};

} // namespace

TEST(REXAutoHandleAbsent, CreateFailsAndHoldsNothingWithoutTheLibrary)
{
    TempDir dir;
    OpenLoop loop(dir, "beat.REX", kLoop);
    REXAutoHandle rex;
    EXPECT_FALSE(rex.Create(loop.file));
    EXPECT_EQ(rex.handle, nullptr);
    EXPECT_FALSE(rex.buffer.IsAllocated());
    EXPECT_EQ(loop.file.Tell(), 5);
}

TEST_F(REXAutoHandleTest, HoldsTheWholeFileAndOneHandleWhileItLives)
{
    OpenLoop loop(files, "beat.REX", kLoop);
    auto first = std::make_unique<REXAutoHandle>();
    ASSERT_TRUE(first->Create(loop.file));
    EXPECT_EQ(loop.file.Tell(), 5); // the caller's position survives the read from 0
    ASSERT_NE(first->handle, nullptr);
    ASSERT_EQ(first->buffer.GetBlockSize(), kLoop.size());
    EXPECT_EQ(std::memcmp(first->buffer.GetBlock(), kLoop.data(), kLoop.size()), 0);
    std::int32_t info[9] = {};
    ASSERT_EQ(REXGetInfo(first->handle, sizeof info, info), kOk);
    EXPECT_EQ(info[0], 1);                                       // read from the held image
    EXPECT_EQ(info[5], static_cast<std::int32_t>(kLoop.size())); // the whole file was passed

    // Creating again replaces the earlier handle rather than leaking it.
    ASSERT_TRUE(first->Create(loop.file));
    EXPECT_EQ(liveHandles(*first), 1);

    {
        REXAutoHandle second;
        ASSERT_TRUE(second.Create(loop.file));
        EXPECT_EQ(liveHandles(second), 2);
    }
    EXPECT_EQ(liveHandles(*first), 1); // the destroyed one deleted its handle

    // A file the library refuses leaves nothing held, and the earlier handle is gone too.
    OpenLoop wave(files, "beat.wav", "RIFF----WAVEfmt ");
    EXPECT_FALSE(first->Create(wave.file));
    EXPECT_EQ(first->handle, nullptr);
    EXPECT_FALSE(first->buffer.IsAllocated());
    REXAutoHandle probe;
    ASSERT_TRUE(probe.Create(loop.file));
    EXPECT_EQ(liveHandles(probe), 1);
}

TEST_F(REXAutoHandleTest, EmptyFileIsRefusedBeforeTheLibrary)
{
    OpenLoop empty(files, "empty.REX", "");
    REXAutoHandle rex;
    EXPECT_FALSE(rex.Create(empty.file));
    EXPECT_EQ(rex.handle, nullptr);
}

TEST(BSampleRexLibrary, InitializeAndUnInitializeFollowTheLoad)
{
    {
        BSample::Initialize(); // nothing installed
        EXPECT_FALSE(BSample::rexDLLAvailable);
        BSample::UnInitialize();
    }
    FakeRexFolder fake;
    fake.install(kREXDeploymentLibraryFileName, "1.7.0");
    BSample::Initialize();
    EXPECT_TRUE(BSample::rexDLLAvailable);
    EXPECT_TRUE(REXLibraryLoaded());
    BSample::UnInitialize();
    EXPECT_FALSE(BSample::rexDLLAvailable);
    EXPECT_FALSE(REXLibraryLoaded());

    // A library too old to use leaves REX support off.
    FakeRexFolder old;
    old.install(kREXDeploymentLibraryFileName, "1.6.15");
    BSample::Initialize();
    EXPECT_FALSE(BSample::rexDLLAvailable);
}

} // namespace tessora::test
