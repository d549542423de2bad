/*
 * Checks that effect type 32 stays off until its own stored toggle is on, while the other types
 * tried are on regardless.
 */
#include "Core/BFxAvailability.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "gp/Registry2.h"
#include "gp/TessoraFeature.h"

namespace {

namespace feature = ov::tessora_feature;
namespace Registry2 = OV::GP::Registry2;

class FxAvailabilityTest : public ::testing::Test {
protected:
    // Runs even when an assertion ends the test early, so no initialised state reaches the next
    // test.
    void TearDown() override { feature::deInit(); }

    // Switches on a hidden toggle the way it is stored in the preferences.
    void storeToggle(int number)
    {
        Registry2::tKey key;
        ASSERT_TRUE(key.open("com.orvane.Tessora Application",
                             Registry2::tKey::eWrite | Registry2::tKey::eCreate | Registry2::tKey::eUserScope));
        ASSERT_TRUE(key.setValueSint32(feature::hashList().at(static_cast<std::size_t>(number)), 1));
    }

    tessora::test::ScopedHome m_home;
};

TEST_F(FxAvailabilityTest, OnlyTheGatedTypeFollowsItsToggle)
{
    feature::init();
    EXPECT_FALSE(isFxEnabled(32));
    for (int type : {0, 2, 31, 33, 45, 46})
        EXPECT_TRUE(isFxEnabled(type)) << type;
    feature::deInit();

    // Every other toggle on: still off.
    for (int other : {0, 1, 2})
        storeToggle(other);
    // Toggles are stored between deInit and init, so that init starts from the new values.
    feature::init();
    EXPECT_FALSE(isFxEnabled(32));
    feature::deInit();

    // Toggles 0 to 2 are still on, so the change in type 32 comes from toggle 3 alone.
    storeToggle(3);
    feature::init();
    EXPECT_TRUE(isFxEnabled(32));
    EXPECT_TRUE(isFxEnabled(2));
}

} // namespace
