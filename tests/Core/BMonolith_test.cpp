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
    delete MonolithLocator::CreateReader();
    EXPECT_EQ(CountingReader::created, 1);
    MonolithLocator::s_pLocatorFactory = &MonolithBase::factory;
}

TEST(BMonolith, IteratorOwnsItsEntries)
{
    MonolithBase::Iterator it;
    it.entries.push_back(new MonolithBase::Iterator::Entry{"Samples", 1, 0});
    it.start = 12;
    it.nextIndex = 1;
    it.Clear();
    EXPECT_TRUE(it.entries.empty());
    EXPECT_EQ(it.start, -1);
    it.entries.push_back(new MonolithBase::Iterator::Entry{"a.wav", 0, 10}); // freed by the destructor
}

TEST(SamplerObject, ConversionLibraryIsUnavailable)
{
    static bool called = false;
    auto completion = [](SamplerObject*, int, void*) {
        called = true;
        return 1;
    };
    EXPECT_FALSE(getSamplerObject(SamplerObject{}, ConvertOptions{}, nullptr, nullptr, completion, nullptr));
    EXPECT_FALSE(called);
}

} // namespace
