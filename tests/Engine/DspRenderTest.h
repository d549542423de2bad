#pragma once
// A fixture for tests that render one voice on render thread 0: one render thread's memory in a
// BDsp, that thread's BProcessData, and the thread count restored afterwards.

#include "Core/BOptions.h"
#include "Engine/Voice/BDsp.h"
#include "Engine/Voice/BProcessData.h"

#include <gtest/gtest.h>

#include <memory>

#include "MultiTestPool.h"
#include "TestSupport.h"

namespace tessora::test {

class DspRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGlobalPool(); }
    void SetUp() override
    {
        m_settings.Set(BOptions::numCPUsUsed, 1);
        dsp = std::make_unique<BDsp>();
        ASSERT_TRUE(dsp->HasRenderMemory(0));
        data = std::make_unique<BProcessData>();
    }

    std::unique_ptr<BDsp> dsp;
    std::unique_ptr<BProcessData> data;

private:
    SettingsRestorer m_settings;
};

} // namespace tessora::test
