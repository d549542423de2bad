#include "gp/CompiledResources.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "gp/ResourceStream.h"

using namespace ov::compiled_resources;
using ov::symbol;

namespace {

const unsigned char kModel[] = {0x01, 0x00, 0x00, 0x00, 'T', 'A', 'G', 'S'};

// Registered the way compiled-in blobs are: by a static initialiser.
const bool s_registered = [] {
    register_resource_data(symbol("tests.tagging-model"), {kModel, sizeof kModel});
    return true;
}();

std::string thrownMessage(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "nothing thrown";
}

} // namespace

TEST(CompiledResources, RegisteredBlobIsFoundByNameWithoutCopying)
{
    ASSERT_TRUE(s_registered);
    const auto blob = resolve_resource_data(symbol("tests.tagging-model"));
    EXPECT_EQ(blob.data(), kModel);
    EXPECT_EQ(blob.size(), sizeof kModel);
}

TEST(CompiledResources, DuplicatesAndUnknownNamesThrow)
{
    static const unsigned char other[] = {9};
    EXPECT_EQ(thrownMessage([] { register_resource_data(symbol("tests.tagging-model"), {other, 1}); }),
              "resource already registered");
    EXPECT_EQ(resolve_resource_data(symbol("tests.tagging-model")).data(), kModel); // the first stays
    EXPECT_EQ(thrownMessage([] { resolve_resource_data(symbol("tests.missing")); }), "resource not found");
    EXPECT_EQ(thrownMessage([] { resolve_resource_data(symbol("tests.tagging-model"), 0); }), "resource not found");
    EXPECT_EQ(thrownMessage([] { resolve_resource_data(symbol("tests.missing"), 7); }), "resource not found");
}

TEST(CompiledResources, ResourceStreamFallsBackToTheRegistry)
{
    OV::GP::ResourceStream stream;
    ASSERT_TRUE(stream.init(nullptr, 128, "tests.tagging-model"));
    EXPECT_EQ(stream.readU32(), 1u);
    char tag[4] = {};
    stream.getStorage()->read(tag, 4);
    EXPECT_EQ(std::string(tag, 4), "TAGS");

    OV::GP::ResourceStream missing;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(missing.init(nullptr, 1, "tests.missing"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot resolve resource: tests.missing 1\n");
}
