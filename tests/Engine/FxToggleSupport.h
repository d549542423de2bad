#pragma once
// Hidden feature toggle 3 (effect type 32) on or off for the lifetime of the object, read from a
// preferences domain under a temporary home.

#include "TestSupport.h"
#include "gp/Registry2.h"
#include "gp/TessoraFeature.h"

#include <gtest/gtest.h>

namespace tessora::test {

class ScopedCoreDspToggle {
public:
    explicit ScopedCoreDspToggle(bool on = true)
    {
        namespace feature = ov::tessora_feature;
        if (on) {
            namespace Registry2 = OV::GP::Registry2;
            Registry2::tKey key;
            EXPECT_TRUE(key.open("com.orvane.Tessora Application",
                                 Registry2::tKey::eWrite | Registry2::tKey::eCreate | Registry2::tKey::eUserScope));
            EXPECT_TRUE(key.setValueSint32(feature::hashList().at(feature::kCoreDspEffect), 1));
        }
        feature::init();
    }
    ~ScopedCoreDspToggle() { ov::tessora_feature::deInit(); }
    ScopedCoreDspToggle(const ScopedCoreDspToggle&) = delete;
    ScopedCoreDspToggle& operator=(const ScopedCoreDspToggle&) = delete;

private:
    ScopedHome m_home;
};

} // namespace tessora::test
