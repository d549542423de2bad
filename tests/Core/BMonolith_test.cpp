/*
 * Checks that readers come from a replaceable static factory pointer and that an iterator resets
 * what it holds; a last test expects the sampler conversion to return false without running its
 * completion callback. The factory pointer is shared by the whole process, so the test that swaps
 * it puts the default back before it ends.
 */
#include "Core/Monolith/BMonolith.h"

#include <gtest/gtest.h>

#include "Core/TConvert/SamplerObject.h"

namespace {

using BMonolith::MonolithBase;
using BMonolith::MonolithLocator;

class CountingReader : public MonolithBase {
public:
    static int created;
    static MonolithBase* factory()
    {
        ++created;
        return new CountingReader();
    }
};
int CountingReader::created = 0;

TEST(BMonolith, LocatorCreatesReadersFromTheInstalledFactory)
{
    EXPECT_EQ(MonolithLocator::s_pLocatorFactory, &MonolithBase::factory);
    MonolithBase* plain = MonolithLocator::CreateReader();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetPatchLength(), 0u);
    delete plain;

    MonolithLocator::s_pLocatorFactory = &CountingReader::factory;
    // A count of 1 shows that CreateReader looks at the pointer when it is called, so a factory
    // installed later takes effect.
    delete MonolithLocator::CreateReader();
    EXPECT_EQ(CountingReader::created, 1);
    MonolithLocator::s_pLocatorFactory = &MonolithBase::factory;
}

TEST(BMonolith, IteratorOwnsItsEntries)
{
    MonolithBase::Iterator it;
    it.entries.Append(new MonolithBase::FolderEntry{"Samples", MonolithBase::kKindFolder, 40, 0});
    it.position = 12;
    it.index = 1;
    it.Clear();
    EXPECT_TRUE(it.entries.empty());
    EXPECT_EQ(it.position, -1);
    EXPECT_EQ(it.index, 0u);
    it.entries.Append(new MonolithBase::FolderEntry{"a.wav", MonolithBase::kKindSample, 10, 4}); // freed by the destructor
}

TEST(SamplerObject, ConversionLibraryIsUnavailable)
{
    // Static storage lets the lambda set the flag without a capture.
    static bool called = false;
    auto completion = [](SamplerObject*, int, void*) {
        called = true;
        return 1;
    };
    EXPECT_FALSE(getSamplerObject(SamplerObject{}, ConvertOptions{}, nullptr, nullptr, completion, nullptr));
    EXPECT_FALSE(called);
}

} // namespace
