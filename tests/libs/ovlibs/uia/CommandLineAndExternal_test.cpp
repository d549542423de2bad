#include "uia/AppTarget.h"
#include "uia/CLI.h"
#include "uia/External.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "gp/FileName.h"

using namespace OV::UIA;
using tessora::test::ScopedEnv;
using tessora::test::TempDir;

TEST(CommandLine, ParsingFollowsTheOpenFileRequest)
{
    char arg0[] = "tessora";
    char* argv[] = {arg0, nullptr};
    CLI::setCommandLineArguments(1, argv);
    EXPECT_EQ(CLI::getArgumentCount(), 1);
    EXPECT_EQ(CLI::getArguments(), argv);

    CLI::setCommandLineFile(nullptr);
    CLI::CommandLineInfo none;
    CLI::parseCommandLine(none);
    EXPECT_EQ(none.m_command, CLI::CommandLineInfo::kUndecided);
    EXPECT_EQ(none.m_document, "");
    EXPECT_EQ(none.m_lastSwitch, 0);

    CLI::setCommandLineFile("/home/user/My Instruments/Grand Piano.oti");
    CLI::CommandLineInfo open;
    CLI::parseCommandLine(open);
    EXPECT_EQ(open.m_command, CLI::CommandLineInfo::kOpenDocument);
    EXPECT_EQ(open.m_document, "/home/user/My Instruments/Grand Piano.oti");
    CLI::setCommandLineFile("");
    CLI::setCommandLineArguments(0, nullptr);
}

TEST(CommandLine, OnlyTheLastPlainParameterDecidesTheCommand)
{
    CLI::CommandLineInfo info;
    EXPECT_TRUE(info.parseParam("first.oti", false, false));
    EXPECT_EQ(info.m_command, CLI::CommandLineInfo::kUndecided);
    EXPECT_FALSE(info.parseParam("-x", true, false));
    EXPECT_EQ(info.m_document, "first.oti");
    EXPECT_TRUE(info.parseParam("", false, true));
    EXPECT_EQ(info.m_command, CLI::CommandLineInfo::kNothing);

    CLI::CommandLineInfo decided;
    decided.m_command = CLI::CommandLineInfo::kNothing;
    decided.parseParam("late.oti", false, true);
    EXPECT_EQ(decided.m_command, CLI::CommandLineInfo::kNothing) << "a decided command stays";
}

TEST(AppTarget, TextsOfTheTargets)
{
    const std::pair<std::uint32_t, const char*> table[] = {
        {0, "undefined"}, {1, "Standalone"}, {2, "VST"},       {3, "VST3"},      {4, "undefined"},
        {5, "AU"},        {6, "undefined"},  {7, "undefined"}, {8, "AAX"},       {9, "undefined"},
    };
    for (const auto& [value, text] : table)
        EXPECT_STREQ(AppTarget::asString(value), text) << value;
    const std::uint32_t saved = AppTarget::instance().getTarget();
    AppTarget::instance().setTarget(AppTarget::kStandalone);
    EXPECT_STREQ(AppTarget::instance().asString(), "Standalone");
    AppTarget::instance().setTarget(saved);
}

namespace {

// A stand-in opener on PATH that records its arguments, one per line after their count, and
// exits with the status in its folder's "status" file.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shell built-ins only: PATH holds nothing else.
        m_dir.write("bin/xdg-open", "#!/bin/sh\n"
                                    "here=\"${0%/*}/..\"\n"
                                    "echo \"$#\" >> \"$here/calls\"\n"
                                    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$here/calls\"; done\n"
                                    "read status < \"$here/status\"\n"
                                    "exit \"$status\"\n");
        std::filesystem::permissions(m_dir / "bin/xdg-open", std::filesystem::perms::owner_all);
        setStatus(0);
        m_path = std::make_unique<ScopedEnv>("PATH", (m_dir / "bin").string());
    }
    void setStatus(int status) { m_dir.write("status", std::to_string(status) + "\n"); }
    std::string calls() const { return std::filesystem::exists(m_dir / "calls") ? m_dir.read("calls") : ""; }

    TempDir m_dir;
    std::unique_ptr<ScopedEnv> m_path;
};

} // namespace

TEST_F(FakeOpener, AddressesOfTheAllowedSchemesAreHandedOverUnchanged)
{
    EXPECT_FALSE(External::openURL(nullptr));
    EXPECT_TRUE(External::openURL("https://example.com/a b?q='x';rm -rf /"));
    EXPECT_TRUE(External::openURL("HTTP://example.com"));
    EXPECT_TRUE(External::openPreprocessedURL("mailto:support@example.com"));
    EXPECT_EQ(calls(), "1\nhttps://example.com/a b?q='x';rm -rf /\n1\nHTTP://example.com\n1\nmailto:support@example.com\n");
}

TEST_F(FakeOpener, OtherSchemesAndTextsWithoutASchemeAreRefused)
{
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "example.com",
                            ":nothing", "", "-h", "http//example.com"})
        EXPECT_FALSE(External::openPreprocessedURL(url)) << url;
    EXPECT_EQ(calls(), "") << "the opener is never started for them";
}

TEST_F(FakeOpener, FailingOrMissingOpenerReportsFailure)
{
    setStatus(3);
    EXPECT_FALSE(External::openURL("https://example.com"));
    ScopedEnv empty("PATH", (m_dir / "nothing-here").string());
    EXPECT_FALSE(External::openURL("https://example.com"));
    EXPECT_FALSE(External::openDoc(OV::GP::FileName(boost::filesystem::path((m_dir / "status").string()))));
}

TEST_F(FakeOpener, DocumentPathIsOneArgument)
{
    const auto file = m_dir.write("It's a \"Flügel\" & Co $HOME.oti", "x");
    EXPECT_TRUE(External::openDoc(OV::GP::FileName(boost::filesystem::path(file.string()))));
    EXPECT_EQ(calls(), "1\n" + file.string() + "\n");
}

TEST(InitPlatform, RaisesTheOpenFileLimitOnlyWhenAsked)
{
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    initPlatform(false);
    struct rlimit after {};
    getrlimit(RLIMIT_NOFILE, &after);
    EXPECT_EQ(after.rlim_cur, before.rlim_cur);
    EXPECT_EQ(after.rlim_max, before.rlim_max);

    // In a child of its own: the limits are process-wide.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct rlimit old {};
            getrlimit(RLIMIT_NOFILE, &old);
            initPlatform(true);
            struct rlimit now {};
            getrlimit(RLIMIT_NOFILE, &now);
            const bool set = now.rlim_cur >= 10240 && now.rlim_max >= 10240 && now.rlim_max >= old.rlim_max;
            const bool refused = now.rlim_cur == old.rlim_cur && now.rlim_max == old.rlim_max && old.rlim_max < 10240;
            std::_Exit(set || refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
