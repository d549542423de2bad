#include "Core/TConvert/TConvertWrapper.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Core/BFileName.h"

namespace {

BFileName posix(const char* text)
{
    BFileName name;
    name.FromOSPathUnicode(text, BFileName::kStylePosix);
    return name;
}

SamplerObject container(const char* path)
{
    SamplerObject object;
    object.type = 7;
    object.fileSystemContainer = 1;
    object.showAsContainer = 1;
    object.path = path;
    object.displayName = "Bank";
    object.texts[3] = "extra";
    return object;
}

TEST(TConvertWrapper, CopyIsIndependentOfItsSource)
{
    TConvertWrapperImpl source(container("/lib/a/bank.gig"));
    std::unique_ptr<TConvertWrapper> copy(source.GetCopy());
    EXPECT_STREQ(copy->GetPath(), source.GetPath());
    EXPECT_STREQ(copy->GetName(), "Bank");
    EXPECT_EQ(copy->ShowInContainerPane(), source.ShowInContainerPane());
    EXPECT_TRUE(copy->IsEqual(source));

    copy->MakeRelative(posix("/lib/"));
    EXPECT_STREQ(copy->GetPath(), "a/bank.gig");
    EXPECT_STREQ(source.GetPath(), "/lib/a/bank.gig");
    EXPECT_EQ(copy->GetCSO().texts[3], "extra");
}

TEST(TConvertWrapper, PathEditsRoundTripOnlyForFileSystemContainers)
{
    TConvertWrapperImpl wrapper(container("/lib/a/bank.gig"));
    wrapper.MakeRelative(posix("/lib/"));
    EXPECT_STREQ(wrapper.GetPath(), "a/bank.gig");
    wrapper.MakeAbsolute(posix("/lib/"));
    EXPECT_STREQ(wrapper.GetPath(), "/lib/a/bank.gig");

    SamplerObject plain = container("/lib/a/bank.gig");
    plain.fileSystemContainer = 0;
    SamplerObject empty = container("");
    SamplerObject relative = container("a/bank.gig");
    relative.fileSystemContainer = 0;
    for (const SamplerObject& object : {plain, empty, relative}) {
        SCOPED_TRACE(object.path);
        TConvertWrapperImpl unchanged(object);
        unchanged.MakeAbsolute(posix("/other/"));
        unchanged.MakeRelative(posix("/lib/"));
        unchanged.Flatten();
        EXPECT_EQ(unchanged.GetCSO(), object);
    }
}

TEST(TConvertCallbacks, BridgesPassTheLibraryArgumentsAndTheUserPointer)
{
    int user = 0;
    PrepareInfo prepare{3};
    ProgressInfo progress{1, 2};
    SamplerObject result = container("/x.gig");
    std::string seen;
    TConvert::CallbackRecord record{
        &user,
        [&](PrepareInfo* info, void* u) {
            seen += "prepare" + std::to_string(info->itemCount) + (u == &user ? "+" : "-");
            return 1;
        },
        [&](ProgressInfo* info, int done, int total, void* u) {
            seen += " progress" + std::to_string(info->total) + std::to_string(done) + std::to_string(total) +
                    (u == &user ? "+" : "-");
            return 0;
        },
        [&](SamplerObject* object, int count, void* u) {
            seen += " object" + object->path + std::to_string(count) + (u == &user ? "+" : "-");
            return 7;
        },
    };
    EXPECT_EQ(TConvert::bridgePrepare(&prepare, &record), 1);
    EXPECT_EQ(TConvert::bridgeProgress(&progress, 4, 5, &record), 0);
    EXPECT_EQ(TConvert::bridgeSamplerObject(&result, 1, &record), 7);
    EXPECT_EQ(seen, "prepare3+ progress245+ object/x.gig1+");

    TConvert::CallbackRecord empty{&user, {}, {}, {}};
    EXPECT_THROW(TConvert::bridgePrepare(&prepare, &empty), std::bad_function_call);
    EXPECT_THROW(TConvert::bridgeProgress(&progress, 0, 0, &empty), std::bad_function_call);
    EXPECT_THROW(TConvert::bridgeSamplerObject(&result, 0, &empty), std::bad_function_call);
}

TEST(TConvertCallbacks, PathConversionAlwaysGoesOn)
{
    ProgressInfo progress{};
    for (int done : {0, 1, 1000, -1})
        EXPECT_EQ(TConvert::continueProgress(&progress, done, 1000, nullptr), 1);
    EXPECT_EQ(TConvert::continueProgress(nullptr, 0, 0, nullptr), 1);
    EXPECT_EQ(TConvert::continuePrepare(nullptr, nullptr), 1);
}

} // namespace
