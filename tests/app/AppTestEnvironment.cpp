// The whole suite runs with HOME, the XDG folders and the shared folder in one temporary folder:
// the options keep the folders they found for the life of the process.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class AppHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_home = std::make_unique<tessora::test::ScopedHome>(); }
    void TearDown() override { m_home.reset(); }

private:
    std::unique_ptr<tessora::test::ScopedHome> m_home;
};

[[maybe_unused]] ::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new AppHomeEnvironment);

} // namespace
