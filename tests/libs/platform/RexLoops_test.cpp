/*
 * Tests the REX wrappers against a fake library that a FakeRexFolder offers under a chosen file
 * name, version and variant. A load has to find a file, accept its version and initialise it;
 * unless all of that succeeds, each wrapper called here must answer kREXNotLoaded. After a load,
 * handles come from REXCreate, are queried and rendered from, and go back through REXDelete while
 * the library is still loaded. The load state is shared by all callers and counted, so loads and
 * unloads have to balance.
 */
#include "platform/RexLoops.h"

#include "FakeRexLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace platform::rex;
using tessora::test::FakeRexFolder;

namespace {

// 24 bytes in all: seven of tag, one byte of value 2 and sixteen of filler. The forwarding test
// expects info[5] to equal this size.
const std::string kImage = std::string("FAKEREX") + '\x02' + "rest of the loop";

// Every wrapper, called with a fresh handle and records: each must report kREXNotLoaded.
void expectEveryWrapperRefuses()
{
    // REXCreate is refused, so the calls below pass a null handle. They must still answer
    // kREXNotLoaded, which means the load state is judged before the handle.
    Handle handle = nullptr;
    std::int32_t info[9] = {};
    std::int32_t slice[2] = {};
    float left[4] = {};
    float* channels[2] = {left, nullptr};
    EXPECT_EQ(REXCreate(&handle, kImage.data(), static_cast<std::int32_t>(kImage.size()), nullptr, nullptr),
              kREXNotLoaded);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(REXGetInfo(handle, sizeof info, info), kREXNotLoaded);
    EXPECT_EQ(REXGetSliceInfo(handle, 0, sizeof slice, slice), kREXNotLoaded);
    EXPECT_EQ(REXSetOutputSampleRate(handle, 44100), kREXNotLoaded);
    EXPECT_EQ(REXRenderSlice(handle, 0, 4, channels), kREXNotLoaded);
    // A pointer that no library handed out. With nothing loaded, REXDelete must neither follow it
    // nor reset it, whereas deleting a real handle sets the variable to null.
    Handle foreign = &left;
    REXDelete(&foreign); // does nothing
    EXPECT_EQ(foreign, static_cast<Handle>(&left));
}

// Reads one of the nine fields, so field must lie in 0 to 8. A failed call is recorded without
// stopping the test, and an untouched record then yields 0.
std::int32_t infoField(Handle handle, int field)
{
    std::int32_t info[9] = {};
    EXPECT_EQ(REXGetInfo(handle, sizeof info, info), kOk);
    return info[field];
}

// The caller owns the result and must pass it to REXDelete before the last unload. A failure here
// does not end the test, so callers that go on to use the handle assert that it is not null.
Handle create(const std::string& image = kImage)
{
    Handle handle = nullptr;
    EXPECT_EQ(REXCreate(&handle, image.data(), static_cast<std::int32_t>(image.size()), nullptr, nullptr), kOk);
    return handle;
}

} // namespace

TEST(RexLoops, AbsentLibraryIsMissingAndEveryWrapperRefuses)
{
    // No override: the plain system has no REX library in its library folders.
    EXPECT_EQ(REXLoadDLL(), kREXLibraryMissing);
    EXPECT_FALSE(REXLibraryLoaded());
    expectEveryWrapperRefuses();
    REXUnloadDLL(); // harmless when nothing is loaded
    EXPECT_FALSE(REXLibraryLoaded());

    // A fake folder with nothing installed in it must give the same verdict as the plain system.
    FakeRexFolder empty;
    EXPECT_EQ(REXLoadDLL(), kREXLibraryMissing);
    expectEveryWrapperRefuses();
}

TEST(RexLoops, PackedVersionVerdicts)
{
    struct Case {
        std::uint32_t major, minor, patch;
        int verdict;
    };
    // The accepted range runs from 1.7.0 up to, but not including, 2.0.0. Both of its edges appear
    // here, along with the last version below it.
    const Case cases[] = {
        {1, 7, 0, kOk},    {1, 15, 15, kOk}, {1, 6, 15, kREXVersionTooOld}, {1, 0, 0, kREXVersionTooOld},
        {0, 9, 0, kREXVersionTooOld}, {2, 0, 0, kREXVersionTooNew}, {255, 0, 0, kREXVersionTooNew},
    };
    // Major goes to bits 24 and up, minor to bits 20-23, patch to bits 16-19: 1.7.0 becomes
    // 0x01700000. Minor and patch have four bits each, so 15 is the largest value either can hold
    // without spilling into its neighbour.
    for (const Case& c : cases)
        EXPECT_EQ(REXCheckVersion(c.major << 24 | c.minor << 20 | c.patch << 16), c.verdict)
            << c.major << "." << c.minor << "." << c.patch;
    // The low 16 bits (build stage and number) take no part.
    EXPECT_EQ(REXCheckVersion(1u << 24 | 6u << 20 | 15u << 16 | 0xFFFF), kREXVersionTooOld);
}

TEST(RexLoops, InstalledVersionDecidesTheLoad)
{
    struct Case {
        const char* version;
        int result;
    };
    const Case cases[] = {
        {"1.7.0", kOk}, {"1.6.15", kREXVersionTooOld}, {"2.0.0", kREXVersionTooNew}, {"0.9.0", kREXVersionTooOld},
        {"", kREXVersionTooOld}, // a file without a version counts as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("version '") + c.version + "'");
        // The first case loads and nothing here unloads it, yet the second expects a version
        // verdict and not kREXAlreadyLoaded. A load must therefore not survive from one folder to
        // the next.
        FakeRexFolder folder;
        folder.install(kREXDeploymentLibraryFileName, c.version);
        EXPECT_EQ(REXLoadDLL(), c.result);
        EXPECT_EQ(REXLibraryLoaded(), c.result == kOk);
        if (c.result != kOk)
            expectEveryWrapperRefuses();
    }
}

TEST(RexLoops, TestingLibraryIsTriedBeforeTheDeploymentOne)
{
    {
        // The deployment build would fail its initialisation: loading succeeds only from the other.
        FakeRexFolder folder;
        folder.install(kREXTestingLibraryFileName, "1.7.0");
        folder.install(kREXDeploymentLibraryFileName, "1.7.0", "init_fails");
        EXPECT_EQ(REXLoadDLL(), kOk);
    }
    {
        // A found testing build is not passed over for its version.
        FakeRexFolder folder;
        folder.install(kREXTestingLibraryFileName, "2.0.0");
        folder.install(kREXDeploymentLibraryFileName, "1.7.0");
        EXPECT_EQ(REXLoadDLL(), kREXVersionTooNew);
        EXPECT_FALSE(REXLibraryLoaded());
    }
}

TEST(RexLoops, FailedInitialisationOrMissingEntryPointCountsAsMissing)
{
    for (const char* variant : {"init_fails", "missing_entry"}) {
        SCOPED_TRACE(variant);
        FakeRexFolder folder;
        // Version 1.7.2 is within the accepted range, so the refusal comes from the variant and
        // not from the version check.
        folder.install(kREXDeploymentLibraryFileName, "1.7.2", variant);
        EXPECT_EQ(REXLoadDLL(), kREXLibraryMissing);
        EXPECT_FALSE(REXLibraryLoaded());
        expectEveryWrapperRefuses();
    }
}

TEST(RexLoops, LoadCountKeepsTheLibraryUntilTheLastUnload)
{
    FakeRexFolder folder;
    folder.install(kREXDeploymentLibraryFileName, "1.8.1");
    ASSERT_EQ(REXLoadDLL(), kOk);
    // This answer is no failure: the call still adds to the count and needs an unload of its own.
    EXPECT_EQ(REXLoadDLL(), kREXAlreadyLoaded);

    REXUnloadDLL();
    ASSERT_TRUE(REXLibraryLoaded());
    Handle handle = create();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(infoField(handle, 3), 1); // initialised once, not again for the second load
    EXPECT_EQ(infoField(handle, 4), 0); // and not yet uninitialised
    // Deleted while the library is loaded, because REXDelete does nothing after the final unload.
    REXDelete(&handle);

    REXUnloadDLL();
    EXPECT_FALSE(REXLibraryLoaded());
    expectEveryWrapperRefuses();

    // Loaded again: the same library now counts one uninitialisation, from the final unload.
    ASSERT_EQ(REXLoadDLL(), kOk);
    handle = create();
    // The count goes on from 1 to 2 instead of starting over, so the fake's counters outlast the
    // unload.
    EXPECT_EQ(infoField(handle, 3), 2);
    EXPECT_EQ(infoField(handle, 4), 1);
    REXDelete(&handle);
}

TEST(RexLoops, WrappersForwardArgumentsAndResults)
{
    FakeRexFolder folder;
    folder.install(kREXDeploymentLibraryFileName, "1.7.0");
    ASSERT_EQ(REXLoadDLL(), kOk);

    // The library's own error code comes back unchanged.
    Handle rejected = nullptr;
    const std::string notRex = "RIFF0000WAVE";
    EXPECT_EQ(REXCreate(&rejected, notRex.data(), static_cast<std::int32_t>(notRex.size()), nullptr, nullptr), 7);
    EXPECT_EQ(rejected, nullptr);

    Handle handle = create();
    ASSERT_NE(handle, nullptr);
    // The rate has to be set before the query, since info[1] is expected to report it.
    EXPECT_EQ(REXSetOutputSampleRate(handle, 48000), kOk);
    std::int32_t info[9] = {};
    ASSERT_EQ(REXGetInfo(handle, sizeof info, info), kOk);
    EXPECT_EQ(info[0], 2);
    EXPECT_EQ(info[1], 48000);
    EXPECT_EQ(info[5], static_cast<std::int32_t>(kImage.size()));
    EXPECT_EQ(REXGetInfo(handle, 12, info), 8); // the record size reaches the library

    std::int32_t slice[2] = {};
    // Slice 2 gives 200 and 30. The threaded test below relies on the same rule for the second
    // field, 10 * (index + 1).
    ASSERT_EQ(REXGetSliceInfo(handle, 2, sizeof slice, slice), kOk);
    EXPECT_EQ(slice[0], 200);
    EXPECT_EQ(slice[1], 30);

    float left[30] = {}, right[30] = {};
    float* stereo[2] = {left, right};
    ASSERT_EQ(REXRenderSlice(handle, 2, 30, stereo), kOk);
    // Each sample encodes its place as slice + frame / 1000, negated on the right: frame 29 of
    // slice 2 is 2.029. Swapped channels, a wrong slice or a shifted frame would all show.
    EXPECT_FLOAT_EQ(left[29], 2.029f);
    EXPECT_FLOAT_EQ(right[29], -2.029f);
    float mono[5] = {};
    // A null second channel must be accepted when only one is wanted.
    float* one[2] = {mono, nullptr};
    EXPECT_EQ(REXRenderSlice(handle, 0, 5, one), kOk);
    EXPECT_FLOAT_EQ(mono[4], 0.004f);

    REXDelete(&handle);
    EXPECT_EQ(handle, nullptr);
}

TEST(RexLoops, WrappersServeSeveralReadingThreadsAtOnce)
{
    FakeRexFolder folder;
    folder.install(kREXDeploymentLibraryFileName, "1.7.0");
    ASSERT_EQ(REXLoadDLL(), kOk);

    // One counter for each thread, so the threads never write the same element and need no lock.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([t, &failures] {
            for (int round = 0; round < 200; ++round) {
                Handle handle = nullptr;
                std::int32_t info[9] = {};
                std::int32_t slice[2] = {};
                // The chain stops at the first failed step, so a round adds at most one failure.
                // round % 7 asks for slices 0 to 6, whose second field runs from 10 to 70.
                if (REXCreate(&handle, kImage.data(), static_cast<std::int32_t>(kImage.size()), nullptr, nullptr) != kOk ||
                    REXGetInfo(handle, sizeof info, info) != kOk || info[0] != 2 ||
                    REXGetSliceInfo(handle, round % 7, sizeof slice, slice) != kOk || slice[1] != 10 * (round % 7 + 1))
                    ++failures[t];
                REXDelete(&handle);
            }
        });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    Handle last = create();
    // Field 2 counts live handles, and the one asking is among them. One handle left over from the
    // 800 rounds would make it 2.
    EXPECT_EQ(infoField(last, 2), 1); // every other handle was deleted
    REXDelete(&last);
}
