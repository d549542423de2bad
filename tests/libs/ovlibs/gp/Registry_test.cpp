/*
 * Exercises the static Registry interface over real preference files in a temporary home.
 * Registry::init selects a domain; get reads the user scope, the system scope, or the user scope
 * with the system as second choice. User values are held in memory until flush, deInit or process
 * exit, while administrator writes go to the system file at once. This state is global to the
 * process, so TearDown calls deInit after each test. Seed files are written before init, and
 * stored results are checked by parsing the files again.
 */
#include "gp/Registry.h"

#include "gp/CFRegistryImpl.h"
#include "gp/RegistryDefaults.h"
#include "gp/SystemInfo.h"
#include "platform/Preferences.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

using OV::GP::Registry;
using platform::PrefDomain;
using platform::PrefScope;
using platform::PrefValue;
using tessora::test::ScopedEnv;
using tessora::test::ScopedHome;
namespace prefs = platform::preferences;
namespace fs = std::filesystem;

namespace {

constexpr const char* kApp = "Tessora Application";
// The domain that Registry builds from the key kApp by putting "com.orvane." in front of it. The
// tests need it to find the files behind init(kApp, kApp).
constexpr const char* kDomain = "com.orvane.Tessora Application";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeDomain(PrefScope scope, const PrefDomain& values, const char* domain = kDomain)
{
    const std::string path = prefs::domainFile(domain, scope);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << prefs::serializeDomain(values);
}

// Content that does not parse comes back as an empty domain, just like a file with no values.
PrefDomain onDisk(PrefScope scope, const char* domain = kDomain)
{
    auto values = prefs::parseDomain(readFile(prefs::domainFile(domain, scope)));
    return values ? *values : PrefDomain();
}

ino_t inodeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_elevated = OV::GP::Authentication::s_bProcessElevated;
        // The checks below are those of a process without administrator rights.
        OV::GP::Authentication::s_bProcessElevated = false;
    }
    void TearDown() override
    {
        // deInit writes pending values, so it runs here while m_home still exists; members are
        // destroyed only after TearDown.
        Registry::deInit();
        OV::GP::Authentication::s_bProcessElevated = m_elevated;
    }

    ScopedHome m_home;
    bool m_elevated = false;
};

} // namespace

TEST_F(RegistryTest, GetModesChooseTheScopes)
{
    writeDomain(PrefScope::User, {{"both", PrefValue::string("user")}, {"userOnly", PrefValue::string("u")},
                                  {"num", PrefValue::integer(1)}});
    writeDomain(PrefScope::System, {{"both", PrefValue::string("system")}, {"systemOnly", PrefValue::string("s")},
                                    {"num", PrefValue::integer(2)}, {"sysNum", PrefValue::integer(3)}});
    ASSERT_TRUE(Registry::init(kApp, kApp));

    struct Case {
        const char* key;
        Registry::eGetMode mode;
        bool found;
        const char* value;
    };
    // The combined mode takes the user value when there is one and turns to the system scope for
    // names the user file lacks. An integer asked for as a string counts as not found.
    const Case cases[] = {
        {"both", Registry::eGetUser, true, "user"},
        {"both", Registry::eGetSystem, true, "system"},
        {"both", Registry::eGetUserThenSystem, true, "user"},
        {"systemOnly", Registry::eGetUser, false, "dflt"},
        {"systemOnly", Registry::eGetSystem, true, "s"},
        {"systemOnly", Registry::eGetUserThenSystem, true, "s"},
        {"userOnly", Registry::eGetSystem, false, "dflt"},
        {"userOnly", Registry::eGetUserThenSystem, true, "u"},
        {"num", Registry::eGetUserThenSystem, false, "dflt"}, // another type is not a string
        {"missing", Registry::eGetUserThenSystem, false, "dflt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " mode " + std::to_string(c.mode));
        // Starts as junk because a miss has to overwrite it: unlike the tKey getters, get hands
        // out the default on failure.
        std::string out = "junk";
        EXPECT_EQ(Registry::get(c.key, "dflt", out, c.mode), c.found);
        EXPECT_EQ(out, c.value);
    }

    int n = 0;
    // num is 1 for the user and 2 for the system, so reading 1 shows that the user scope wins.
    // sysNum is in the system file only and gives the default 9 when just the user scope is asked.
    EXPECT_TRUE(Registry::get("num", 9, n, Registry::eGetUserThenSystem));
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(Registry::get("num", 9, n, Registry::eGetSystem));
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(Registry::get("sysNum", 9, n, Registry::eGetUserThenSystem));
    EXPECT_EQ(n, 3);
    EXPECT_FALSE(Registry::get("sysNum", 9, n, Registry::eGetUser));
    EXPECT_EQ(n, 9);
}

TEST_F(RegistryTest, SystemIntegersCountOnlyWhenTheyFit32Bits)
{
    // 5000000000 is above the 32-bit maximum of 2147483647 and gives the default instead of a
    // cut-down value. tKey differs here: it keeps the low 32 bits and also accepts booleans, which
    // are refused below.
    writeDomain(PrefScope::System, {{"small", PrefValue::integer(-42)},
                                    {"wide", PrefValue::integer(5'000'000'000LL)},
                                    {"text", PrefValue::string("12")},
                                    {"real", PrefValue::real(1.5)},
                                    {"flag", PrefValue::boolean(true)}});
    ASSERT_TRUE(Registry::init(kApp, kApp));
    struct Case {
        const char* key;
        bool found;
        int value;
    };
    for (const Case& c : {Case{"small", true, -42}, Case{"wide", false, 7}, Case{"text", false, 7},
                          Case{"real", false, 7}, Case{"flag", false, 7}}) {
        // A system value reached through the fallback has to pass the same type and range checks
        // as a direct system read.
        for (auto mode : {Registry::eGetSystem, Registry::eGetUserThenSystem}) {
            SCOPED_TRACE(c.key);
            int out = 0;
            EXPECT_EQ(Registry::get(c.key, 7, out, mode), c.found);
            EXPECT_EQ(out, c.value);
        }
    }
}

TEST_F(RegistryTest, ValuesReachTheDiskAtFlushAndComeBackTyped)
{
    ASSERT_TRUE(Registry::init(kApp, kApp));
    // The empty string in the middle checks that list entries are neither dropped nor joined on
    // the way to disk and back.
    const std::vector<std::string> list{"one", "", "three"};
    EXPECT_TRUE(Registry::set("s", std::string("text"), Registry::eSetUser));
    EXPECT_TRUE(Registry::set("z", "zero-terminated", Registry::eSetUser));
    EXPECT_TRUE(Registry::set("i", -5, Registry::eSetUser));
    EXPECT_TRUE(Registry::set("u", 0xFFFFFFF0u, Registry::eSetUser));
    EXPECT_TRUE(Registry::set("l", list, Registry::eSetUser));
    EXPECT_TRUE(Registry::set("sys", 11, Registry::eSetSystem));
    EXPECT_FALSE(fs::exists(prefs::domainFile(kDomain, PrefScope::User)));

    Registry::flush();
    const PrefDomain user = onDisk(PrefScope::User);
    EXPECT_EQ(user.at("s"), PrefValue::string("text"));
    EXPECT_EQ(user.at("i"), PrefValue::integer(-5));
    // 0xFFFFFFF0 is 2^32 - 16, hence -16 as a signed value; the unsigned read after the restart
    // gives the first form back.
    EXPECT_EQ(user.at("u"), PrefValue::integer(-16)) << "unsigned values are stored with the same 32 bits";
    EXPECT_EQ(user.at("l"), PrefValue::stringArray(list));
    EXPECT_EQ(onDisk(PrefScope::System).at("sys"), PrefValue::integer(11));

    // A fresh start reads them back.
    Registry::deInit();
    ASSERT_TRUE(Registry::init(kApp, kApp));
    std::string s;
    int i = 0;
    unsigned u = 0;
    // Filled beforehand: a successful read has to replace the content, and the failed read further
    // down has to clear it.
    std::vector<std::string> l{"stale"};
    EXPECT_TRUE(Registry::get("z", "", s, Registry::eGetUser));
    EXPECT_EQ(s, "zero-terminated");
    EXPECT_TRUE(Registry::get("i", 0, i, Registry::eGetUser));
    EXPECT_EQ(i, -5);
    EXPECT_TRUE(Registry::get("u", 0u, u, Registry::eGetUser));
    EXPECT_EQ(u, 0xFFFFFFF0u);
    EXPECT_TRUE(Registry::get("l", l, Registry::eGetUser));
    EXPECT_EQ(l, list);
    EXPECT_FALSE(Registry::get("missing", l, Registry::eGetUser));
    EXPECT_TRUE(l.empty());

    // deInit flushes; an empty list and remove drop their keys.
    EXPECT_TRUE(Registry::set("l", std::vector<std::string>{}, Registry::eSetUser));
    EXPECT_TRUE(Registry::remove("s", Registry::eSetUser));
    // sys was set with eSetSystem and is removed as administrator: both modes work on the same
    // system file.
    EXPECT_TRUE(Registry::remove("sys", Registry::eSetSystemAsAdmin));
    // No flush comes before this, so the user removals reach the file through deInit alone.
    EXPECT_TRUE(Registry::deInit());
    EXPECT_EQ(onDisk(PrefScope::User).count("l"), 0u);
    EXPECT_EQ(onDisk(PrefScope::User).count("s"), 0u);
    EXPECT_EQ(onDisk(PrefScope::User).count("i"), 1u);
    EXPECT_EQ(onDisk(PrefScope::System).count("sys"), 0u);
}

TEST_F(RegistryTest, AdminWritesGoToTheSystemFileAtOnceAndSkipEqualValues)
{
    writeDomain(PrefScope::System, {{"same", PrefValue::string("v")}, {"n", PrefValue::integer(4)},
                                    {"l", PrefValue::stringArray({"a"})}});
    ASSERT_TRUE(Registry::init(kApp, kApp));
    const std::string file = prefs::domainFile(kDomain, PrefScope::System);
    const ino_t before = inodeOf(file);

    EXPECT_TRUE(Registry::set("same", "v", Registry::eSetSystemAsAdmin));
    EXPECT_TRUE(Registry::set("n", 4, Registry::eSetSystemAsAdmin));
    // The unsigned 4 has the same stored form as the signed 4 in the file, so it counts as equal
    // too.
    EXPECT_TRUE(Registry::set("n", 4u, Registry::eSetSystemAsAdmin));
    EXPECT_TRUE(Registry::set("l", std::vector<std::string>{"a"}, Registry::eSetSystemAsAdmin));
    // Flushed before the check so that a write held back until then would also change the inode.
    Registry::flush();
    EXPECT_EQ(inodeOf(file), before) << "equal values are not written again";

    EXPECT_TRUE(Registry::set("new", "w", Registry::eSetSystemAsAdmin));
    EXPECT_TRUE(Registry::set("n", -9, Registry::eSetSystemAsAdmin));
    const PrefDomain now = onDisk(PrefScope::System);
    EXPECT_EQ(now.at("new"), PrefValue::string("w")) << "written without a flush";
    EXPECT_EQ(now.at("n"), PrefValue::integer(-9));
    EXPECT_EQ(now.at("same"), PrefValue::string("v"));
}

TEST_F(RegistryTest, SystemWritesWithoutAccessFailCleanly)
{
    // XDG_CONFIG_DIRS names a plain file, so no system file can be created below it, even by root.
    // The user scope does not depend on it, and its write has to work after the failed ones.
    const auto blocker = m_home.dir().write("blocked", "");
    ScopedEnv dirs("XDG_CONFIG_DIRS", blocker.string());
    ASSERT_TRUE(Registry::init(kApp, kApp));
    EXPECT_FALSE(Registry::set("k", "v", Registry::eSetSystemAsAdmin));
    EXPECT_FALSE(Registry::set("k", 1, Registry::eSetSystemAsAdmin));
    EXPECT_TRUE(Registry::set("user", 1, Registry::eSetUser));
    Registry::flush();
    EXPECT_EQ(onDisk(PrefScope::User).count("user"), 1u) << "the user scope is unaffected";
}

TEST_F(RegistryTest, LifecycleAndCallsWithoutImplementation)
{
    // No init has run yet. Reads return false and give the default, writes and removals return
    // false, and deInit succeeds even twice in a row.
    std::string s = "x";
    int i = 1;
    EXPECT_FALSE(Registry::get("k", "dflt", s, Registry::eGetUser));
    EXPECT_EQ(s, "dflt");
    EXPECT_FALSE(Registry::get("k", 5, i, Registry::eGetUser));
    EXPECT_EQ(i, 5);
    EXPECT_FALSE(Registry::set("k", 1, Registry::eSetUser));
    EXPECT_FALSE(Registry::remove("k", Registry::eSetUser));
    Registry::flush();
    EXPECT_TRUE(Registry::deInit());
    EXPECT_TRUE(Registry::deInit());

    // An empty key makes the name itself the domain.
    ASSERT_TRUE(Registry::init("com.orvane.Other", ""));
    EXPECT_TRUE(Registry::set("k", 1, Registry::eSetUser));
    // g_strFileName follows the current domain: init and changeKey set it, and it is empty after
    // deInit.
    EXPECT_EQ(OV::GP::DETAIL::ADMIN_RIGHTS::g_strFileName, "com.orvane.Other");

    // changeKey flushes the old domain and moves to the new one.
    Registry::changeKey(kApp, "Second");
    EXPECT_EQ(onDisk(PrefScope::User, "com.orvane.Other").at("k"), PrefValue::integer(1));
    // k was stored in the old domain, so after the switch it is not found and i gets the default
    // 0.
    EXPECT_FALSE(Registry::get("k", 0, i, Registry::eGetUser));
    EXPECT_EQ(OV::GP::DETAIL::ADMIN_RIGHTS::g_strFileName, "com.orvane.Second");
    EXPECT_TRUE(Registry::deInit());
    EXPECT_EQ(OV::GP::DETAIL::ADMIN_RIGHTS::g_strFileName, "");
}

TEST_F(RegistryTest, KeysThatWouldLeaveThePreferencesFolderWriteNothing)
{
    // init accepts this key; the refusal comes with each access. User and administrator writes
    // fail, and reads give the default.
    ASSERT_TRUE(Registry::init(kApp, "../../../escaped"));
    EXPECT_FALSE(Registry::set("k", 1, Registry::eSetUser));
    EXPECT_FALSE(Registry::set("k", "v", Registry::eSetSystemAsAdmin));
    Registry::flush();
    int i = 0;
    EXPECT_FALSE(Registry::get("k", 3, i, Registry::eGetUserThenSystem));
    EXPECT_EQ(i, 3);
    // Searches the whole temporary tree, since the "../" steps could place the file in a folder
    // above the preferences.
    for (const auto& entry : fs::recursive_directory_iterator(m_home.dir().path()))
        EXPECT_EQ(entry.path().string().find("escaped"), std::string::npos) << entry.path();
}

TEST_F(RegistryTest, FloatsTravelAsTheirBitPattern)
{
    OV::GP::DETAIL::CFRegistryImpl impl;
    ASSERT_TRUE(impl.initSystemAndUser(kDomain, kDomain));
    EXPECT_TRUE(impl.set("f", 1.5f, Registry::eSetUser));
    int bits = 0;
    EXPECT_TRUE(impl.get("f", 0, bits, Registry::eGetUser));
    // For 1.5 the biased exponent 127 gives 0x3F800000 and the fraction one half adds 0x400000,
    // together 0x3FC00000. The float is stored as this integer, so an int read shows the bits and
    // a float read restores 1.5.
    EXPECT_EQ(bits, 0x3FC00000);
    float f = 0;
    EXPECT_TRUE(impl.get("f", 2.0f, f, Registry::eGetUser));
    EXPECT_EQ(f, 1.5f);
    EXPECT_FALSE(impl.get("g", 2.0f, f, Registry::eGetUser));
    EXPECT_EQ(f, 2.0f);
    EXPECT_TRUE(impl.removeAll(Registry::eSetUser));
    EXPECT_FALSE(impl.removeAll(Registry::eSetUser)) << "no keys left to list";
}

TEST_F(RegistryTest, ConcurrentWritersAreSerialised)
{
    ASSERT_TRUE(Registry::init(kApp, kApp));
    std::vector<std::thread> threads;
    // t is captured by value, because the loop changes it while earlier threads run. It is part of
    // the key names, so no two threads write the same key and each must read back its own i.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                Registry::set(key.c_str(), i, Registry::eSetUser);
                // Each thread flushes at i = 0, 10, 20, 30 and 40, so flushes can fall between the
                // other threads' writes.
                if (i % 10 == 0)
                    Registry::flush();
                int out = -1;
                Registry::get(key.c_str(), -1, out, Registry::eGetUser);
                EXPECT_EQ(out, i);
            }
        });
    for (auto& thread : threads)
        thread.join();
    Registry::flush();
    // 4 threads times 50 distinct keys; a smaller number would mean that a value was lost.
    EXPECT_EQ(onDisk(PrefScope::User).size(), 200u);
}

// A process that ends without deInit used to flush during static destruction, after the
// administrator domain and the preference cache were gone (a use after free), or lose the values.
TEST_F(RegistryTest, ValuesAreFlushedWhenTheProcessEndsWithoutDeInit)
{
    // The block runs in a child process. std::exit runs static destructors there, unlike _exit, so
    // storing the value is left to the code that runs at shutdown.
    EXPECT_EXIT(
        {
            Registry::init(kApp, kApp);
            Registry::set("lastWords", "kept", Registry::eSetUser);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent process has not called init in this test, so the value can only come from the
    // file that the child wrote.
    const PrefDomain stored = onDisk(PrefScope::User);
    ASSERT_EQ(stored.count("lastWords"), 1u);
    EXPECT_EQ(stored.at("lastWords"), PrefValue::string("kept"));
}
