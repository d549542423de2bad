/*
 * Checks that feature toggles follow the numbers stored in the user's preferences. A test first
 * stores values through Registry2, then calls init(), which reads them once, and then asks
 * enabled() or isOn(). The toggles are static state shared by the tests, so deInit() has to run
 * before another init() can take effect.
 */
#include "gp/Features.h"
#include "gp/TessoraFeature.h"

#include <gtest/gtest.h>
#include <set>

#include "TestSupport.h"
#include "gp/Registry2.h"

namespace {

using namespace OV::GP;
namespace feature = ov::tessora_feature;
using tessora::test::ScopedHome;

// Features::init() is given only the last part, "Tessora Application", yet reads what is stored
// under this full name.
const char* const kDomain = "com.orvane.Tessora Application";

class FeaturesTest : public ::testing::Test {
protected:
    // Without this the next test's init() would be ignored and the old toggles would stay.
    void TearDown() override { feature::deInit(); }

    // Stores values in the user's domain, as the product's hidden switches are stored.
    void storeNumber(const std::string& name, std::int32_t value)
    {
        Registry2::tKey key;
        // ASSERT_TRUE leaves only this helper; the calling test goes on with the failure recorded.
        ASSERT_TRUE(key.open(kDomain, Registry2::tKey::eWrite | Registry2::tKey::eCreate | Registry2::tKey::eUserScope));
        ASSERT_TRUE(key.setValueSint32(name, value));
    }
    void storeText(const std::string& name, const std::string& value)
    {
        Registry2::tKey key;
        ASSERT_TRUE(key.open(kDomain, Registry2::tKey::eWrite | Registry2::tKey::eCreate | Registry2::tKey::eUserScope));
        ASSERT_TRUE(key.setValueString(name, value));
    }

    // As a fixture member it outlives TearDown(), so deInit() still runs with it in place.
    ScopedHome m_home;
};

TEST_F(FeaturesTest, NamesAreFourDistinctHexTexts)
{
    const auto& names = feature::hashList();
    ASSERT_EQ(names.size(), 4u);
    // The set drops duplicates, so a size of 4 proves the names distinct.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 4u);
    for (const auto& name : names) {
        EXPECT_EQ(name.size(), 40u);
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    }
    // Both calls must return the same list object, so references into it stay usable.
    EXPECT_EQ(&feature::hashList(), &names);
}

TEST_F(FeaturesTest, WithoutPreferencesEveryToggleIsOff)
{
    feature::init();
    EXPECT_TRUE(Features::isInitialized());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(feature::enabled(static_cast<feature::Feature>(i))) << i;
}

TEST_F(FeaturesTest, StoredValuesSwitchTogglesOnlyWhenTheyAreNonZeroNumbers)
{
    // The Feature values serve as indexes into this list.
    const auto& names = feature::hashList();
    storeNumber(names[feature::kCoreDspEffect], 1);
    storeNumber(names[feature::kTestAutomation], 0);
    storeText(names[feature::kLibraryProductId], "1");
    storeNumber("unrelated", 1);
    feature::init();
    EXPECT_TRUE(feature::enabled(feature::kCoreDspEffect));
    EXPECT_FALSE(feature::enabled(feature::kTestAutomation));
    EXPECT_FALSE(feature::enabled(feature::kLibraryProductId));
    EXPECT_FALSE(feature::enabled(feature::kInstrumentInfoFlag));
    // One past the last number and a negative one both answer "off".
    EXPECT_FALSE(Features::isOn(4));
    EXPECT_FALSE(Features::isOn(-1));

    // Read once: a later change counts only after a new start.
    storeNumber(names[feature::kTestAutomation], 1);
    feature::init();
    EXPECT_FALSE(feature::enabled(feature::kTestAutomation));
    feature::deInit();
    EXPECT_FALSE(feature::enabled(feature::kCoreDspEffect));
    feature::init();
    EXPECT_TRUE(feature::enabled(feature::kTestAutomation));
}

TEST_F(FeaturesTest, NumbersOutsideTheRangeMakeInitDoNothing)
{
    storeNumber("sparse", 1);
    for (int bad : {1024, -1}) {
        // One bad number refuses the whole map, even though entry 0 is valid.
        Features::init("Tessora Application", std::unordered_map<int, std::string>{{0, "a"}, {bad, "b"}});
        EXPECT_FALSE(Features::isInitialized()) << bad;
    }
    // Missing numbers are empty names; the listed one is read at its number.
    Features::init("Tessora Application", std::unordered_map<int, std::string>{{5, "sparse"}});
    // Number 5 is the only one listed, so 0 to 4 have empty names and stay off.
    EXPECT_TRUE(Features::isOn(5));
    EXPECT_FALSE(Features::isOn(0));
}

TEST_F(FeaturesTest, ReadingCreatesNoPreferencesFile)
{
    feature::init();
    Registry2::tKey key;
    // eCreate is left out on purpose: with it, this open could make the very file whose absence is
    // checked.
    EXPECT_FALSE(key.open(kDomain, Registry2::tKey::eRead | Registry2::tKey::eUserScope));
}

} // namespace
