#include "Engine/EngineCore/BEngine.h"

#include <gtest/gtest.h>
#include <string>

TEST(BEngine, ApplicationNameIsTheProductName)
{
    ASSERT_NE(BEngine::GetApplicationName(), nullptr);
    EXPECT_EQ(std::string(BEngine::GetApplicationName()), "Tessora");
}
