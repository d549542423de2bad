/*
 * Checks resource lookup through a storage and through the stream built on it, both when the
 * resource is missing and when a resolver supplies its bytes. The second test installs its own
 * resolver, reads, tries to write, seeks, and finally puts the former resolver back.
 */
#include "gp/ResourceStorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "gp/ResourceStream.h"

using OV::GP::IStorage;
using OV::GP::ResourceStorage;
using OV::GP::ResourceStream;

TEST(ResourceStorage, MissingResourceFailsWithItsMessage)
{
    ResourceStorage s;
    // Capturing has to begin before init, which prints the message itself.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.init(nullptr, 128, "TEXTdata"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot resolve resource: TEXTdata 128\n");
    EXPECT_FALSE(s.isOpen());
    char c;
    EXPECT_EQ(s.read(&c, 1), 0u);
    EXPECT_EQ(s.getPos64(), -1);
}

TEST(ResourceStorage, CompiledResourcesAreReadOnly)
{
    // The first four bytes are 0x11223344 in little-endian order and the fifth is read on its own
    // later. Being static, the array can be used by the lambda without a capture.
    static const unsigned char blob[] = {0x44, 0x33, 0x22, 0x11, 'z'};
    auto resolver = [](const std::string& type, std::uint32_t id) -> ov::array_ref<const unsigned char> {
        if (type == "PICT" && id == 3)
            return {blob, sizeof blob};
        throw std::runtime_error("resource not found");
    };
    auto previous = OV::GP::DETAIL::setCompiledResourceResolver(resolver);

    ResourceStream stream;
    ASSERT_TRUE(stream.init(nullptr, 3, "PICT"));
    EXPECT_EQ(stream.getStorage()->getAccessMode(), IStorage::eAccessRead);
    EXPECT_EQ(stream.readU32(), 0x11223344u);
    auto& storage = stream.getResourceStorage();
    EXPECT_EQ(storage.getPos64(), 4);
    EXPECT_EQ(storage.write("x", 1), 0u);
    EXPECT_EQ(storage.getState(), IStorage::eStateError);
    EXPECT_EQ(blob[4], 'z');
    // One byte back from the end is offset 4, the 'z'. Reading it moves the state from error to
    // end.
    storage.seek64(-1, IStorage::eSeekEnd);
    EXPECT_EQ(stream.readU8(), 'z');
    EXPECT_EQ(storage.getState(), IStorage::eStateEnd);

    OV::GP::DETAIL::setCompiledResourceResolver(previous);
}
