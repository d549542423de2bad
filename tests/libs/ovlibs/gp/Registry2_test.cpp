/*
 * Exercises tKey, a key object that reads and writes one preference domain in the user scope, the
 * system scope or both, as the flags passed to open decide. Property list files are written
 * directly and parsed again after the key has acted, so results are judged on disk and not only
 * through the key. Failures are created on demand by a zero file size limit or by a plain file in
 * the place of a config folder. The static elevated flag is forced to false for each test and put
 * back afterwards.
 */
#include "gp/Registry2.h"

#include "gp/RegistryDefaults.h"
#include "gp/SystemInfo.h"
#include "platform/Preferences.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"

using OV::GP::Registry2::tKey;
using platform::PrefDomain;
using platform::PrefScope;
using platform::PrefValue;
using tessora::test::ScopedEnv;
using tessora::test::ScopedHome;
namespace DEFAULTS = OV::GP::DETAIL::DEFAULTS;
namespace prefs = platform::preferences;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "com.orvane.KeyTest";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Goes around tKey so that a test controls the exact stored types. The temporary stream is
// destroyed at the end of its statement, which puts the bytes into the file before the function
// returns.
void writeDomain(PrefScope scope, const PrefDomain& values)
{
    const std::string path = prefs::domainFile(kDomain, scope);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << prefs::serializeDomain(values);
}

// Content that does not parse comes back as an empty domain, so a test that cares whether the file
// exists asks domainFileExists as well.
PrefDomain onDisk(PrefScope scope)
{
    auto values = prefs::parseDomain(readFile(prefs::domainFile(kDomain, scope)));
    return values ? *values : PrefDomain();
}

// Shows whether a file was replaced: the same number before and after means no new file took its
// place. 0 stands for a file that is not there.
ino_t inodeOf(PrefScope scope)
{
    struct stat st {};
    return ::stat(prefs::domainFile(kDomain, scope).c_str(), &st) == 0 ? st.st_ino : 0;
}

// Makes every file write of this process fail (even as root) for the scope of the object.
class ScopedWriteFailure {
public:
    ScopedWriteFailure()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Going over the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignored, it lets the write fail with an error instead, so this has to come before the
        // limit drops.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = m_old;
        // Only the soft limit goes to 0. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    // Undoes the steps in reverse: the limit is lifted before the old handler returns, so no write
    // meets the limit with the default signal action in place.
    ~ScopedWriteFailure()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
};

// s_bProcessElevated is a static shared by the whole process, hence the save and restore. m_home
// is a member, so it is built before SetUp and destroyed only after TearDown.
class Registry2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_elevated = OV::GP::Authentication::s_bProcessElevated;
        OV::GP::Authentication::s_bProcessElevated = false;
    }
    void TearDown() override { OV::GP::Authentication::s_bProcessElevated = m_elevated; }

    ScopedHome m_home;
    bool m_elevated = false;
};

} // namespace

TEST_F(Registry2Test, OpenChecksThePropertyListFiles)
{
    struct Case {
        const char* name;
        std::uint32_t flags;
        bool userFile;
        bool systemFile;
        bool opens;
    };
    // Reads of one scope need that scope's file. 0x81 opens with the system file but not with the
    // user file alone; 0x181, which adds 0x100, accepts the user file alone too. The create cases
    // open with no file present.
    const Case cases[] = {
        {"read user, no file", 0x09, false, false, false},
        {"read user", 0x09, true, false, true},
        {"read write create user", 0x0F, false, false, true},
        {"read system, no file", 0x11, false, false, false},
        {"read system", 0x11, false, true, true},
        {"fallback, user file only", 0x81, true, false, false},
        {"fallback, system file", 0x81, false, true, true},
        {"fallback, neither", 0x81, false, false, false},
        {"fallback, either file, user only", 0x181, true, false, true},
        {"admin create system", 0x37, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home for each case keeps the files of one case from deciding the next. key is
        // declared later and so is destroyed before this home.
        ScopedHome home;
        if (c.userFile)
            writeDomain(PrefScope::User, {});
        if (c.systemFile)
            writeDomain(PrefScope::System, {});
        tKey key;
        EXPECT_EQ(key.open(kDomain, c.flags), c.opens);
        EXPECT_EQ(key.valid(), c.opens);
        EXPECT_EQ(key.getPath(), c.opens ? kDomain : "");
    }

    // Creating opens leave a readable, empty domain behind; the administrator probe is removed.
    tKey key;
    ASSERT_TRUE(key.open(kDomain, 0x0F));
    EXPECT_TRUE(prefs::domainFileExists(kDomain, PrefScope::User));
    EXPECT_EQ(onDisk(PrefScope::User), PrefDomain{});
    ASSERT_TRUE(key.open(kDomain, 0x37));
    EXPECT_EQ(onDisk(PrefScope::System), PrefDomain{});
    key.close();
    EXPECT_FALSE(key.valid());
    EXPECT_EQ(key.getPath(), "");

    // Names that hold a separator, are ".." or are empty are refused even though these flags would
    // create the file.
    for (const char* bad : {"../escape", "a/b", "..", ""}) {
        EXPECT_FALSE(key.open(bad, 0x0F)) << bad;
        EXPECT_FALSE(key.valid());
    }
    EXPECT_FALSE(fs::exists(m_home.dir().path() / "home/.config/Orvane/escape.plist"));
}

TEST_F(Registry2Test, AdminOpenWithoutAccessFailsAndLeavesTheKeyClosed)
{
    // A plain file stands where the system configuration folder should be. Nothing can be created
    // below a file, so the open fails even for root.
    const auto blocker = m_home.dir().write("blocked", "");
    ScopedEnv dirs("XDG_CONFIG_DIRS", blocker.string());
    tKey key;
    EXPECT_FALSE(key.open(kDomain, 0x37));
    EXPECT_FALSE(key.valid());
    std::string out;
    EXPECT_FALSE(key.setValueString("k", "v"));
}

TEST_F(Registry2Test, FallbackReadsTheOtherScope)
{
    // The shared name has a different value in each scope, so the string read back tells which
    // scope answered. The other names exist in one scope only.
    writeDomain(PrefScope::System, {{"both", PrefValue::string("system")}, {"n", PrefValue::integer(1)}});
    writeDomain(PrefScope::User, {{"both", PrefValue::string("user")}, {"userOnly", PrefValue::string("u")},
                                  {"m", PrefValue::integer(2)}});
    std::string out;
    std::int32_t n = 0;

    tKey systemFirst;
    ASSERT_TRUE(systemFirst.open(kDomain, 0x81));
    EXPECT_TRUE(systemFirst.getValueString("both", out));
    EXPECT_EQ(out, "system");
    EXPECT_TRUE(systemFirst.getValueString("userOnly", out));
    EXPECT_EQ(out, "u");
    EXPECT_TRUE(systemFirst.getValueSint32("m", n));
    EXPECT_EQ(n, 2);
    // The lookup ignores case, in the fallback scope too.
    EXPECT_TRUE(systemFirst.findValue("USERONLY"));
    EXPECT_FALSE(systemFirst.findValue("absent"));

    tKey userOnly;
    ASSERT_TRUE(userOnly.open(kDomain, 0x09));
    EXPECT_FALSE(userOnly.getValueSint32("n", n)) << "no fallback without the flag";
    EXPECT_TRUE(userOnly.findValue("Both"));

    // With either-file the fallback is still the other scope, not the first one again.
    tKey either;
    ASSERT_TRUE(either.open(kDomain, 0x181));
    EXPECT_TRUE(either.getValueString("userOnly", out));
    EXPECT_EQ(out, "u");
}

TEST_F(Registry2Test, IntegerReadsAcceptIntegersAndBooleansOnly)
{
    // Integers wider than 32 bits are cut to their low half: 0x100000005 reads as 5, and
    // 0xFFFFFFFF as -1 when signed but unchanged when unsigned. Booleans read as 1 and 0.
    writeDomain(PrefScope::User, {{"int", PrefValue::integer(-3)},
                                  {"wide", PrefValue::integer(0x1'0000'0005LL)},
                                  {"max", PrefValue::integer(0xFFFFFFFFLL)},
                                  {"yes", PrefValue::boolean(true)},
                                  {"no", PrefValue::boolean(false)},
                                  {"real", PrefValue::real(2.5)},
                                  {"text", PrefValue::string("4")}});
    tKey key;
    ASSERT_TRUE(key.open(kDomain, 0x09));
    struct Case {
        const char* name;
        bool found;
        std::int32_t value;
    };
    for (const Case& c : {Case{"int", true, -3}, Case{"wide", true, 5}, Case{"max", true, -1}, Case{"yes", true, 1},
                          Case{"no", true, 0}, Case{"real", false, 77}, Case{"text", false, 77},
                          Case{"absent", false, 77}}) {
        SCOPED_TRACE(c.name);
        // 77 is a marker that a failed read must leave untouched, since these getters take no
        // default value.
        std::int32_t out = 77;
        EXPECT_EQ(key.getValueSint32(c.name, out), c.found);
        EXPECT_EQ(out, c.value);
    }
    std::uint32_t u = 0;
    EXPECT_TRUE(key.getValueUint32("max", u));
    EXPECT_EQ(u, 0xFFFFFFFFu);
    bool b = false;
    EXPECT_TRUE(key.getValueBool("int", b));
    EXPECT_TRUE(b);
    b = true;
    EXPECT_FALSE(key.getValueBool("real", b));
    EXPECT_TRUE(b) << "untouched when the read fails";
}

TEST_F(Registry2Test, WritesStoreTypedValuesAndSkipEqualOnes)
{
    tKey key;
    ASSERT_TRUE(key.open(kDomain, 0x0F));
    EXPECT_TRUE(key.setValueString("s", "text"));
    EXPECT_TRUE(key.setValueSint32("i", -2));
    EXPECT_TRUE(key.setValueUint32("u", 0x80000000u));
    EXPECT_TRUE(key.setValueBool("b", true));
    // Checked while the key is still open, so each set has already reached the file. 0x80000000
    // keeps its bits and is stored as INT32_MIN, and a boolean is stored as the integer 1.
    EXPECT_EQ(onDisk(PrefScope::User),
              (PrefDomain{{"s", PrefValue::string("text")}, {"i", PrefValue::integer(-2)},
                          {"u", PrefValue::integer(INT32_MIN)}, {"b", PrefValue::integer(1)}}));

    const ino_t before = inodeOf(PrefScope::User);
    EXPECT_TRUE(key.setValueString("s", "text"));
    EXPECT_TRUE(key.setValueBool("b", true));
    // Closed before the check, so that a write put off until close would show up too.
    key.close();
    EXPECT_EQ(inodeOf(PrefScope::User), before) << "equal values write nothing";

    ASSERT_TRUE(key.open(kDomain, 0x37));
    EXPECT_TRUE(key.setValueString("admin", "a"));
    EXPECT_TRUE(key.setValueSint32("adminInt", 12));
    EXPECT_EQ(onDisk(PrefScope::System),
              (PrefDomain{{"admin", PrefValue::string("a")}, {"adminInt", PrefValue::integer(12)}}));
    const ino_t system = inodeOf(PrefScope::System);
    EXPECT_TRUE(key.setValueString("admin", "a"));
    EXPECT_EQ(inodeOf(PrefScope::System), system);
}

TEST_F(Registry2Test, AWriteThatCannotBeStoredIsUndone)
{
    writeDomain(PrefScope::User, {{"old", PrefValue::string("kept")}});
    tKey key;
    ASSERT_TRUE(key.open(kDomain, 0x0B));
    {
        ScopedWriteFailure failing;
        EXPECT_FALSE(key.setValueString("old", "replaced"));
        EXPECT_FALSE(key.setValueSint32("fresh", 1));
        EXPECT_FALSE(key.removeValue("old")) << "a removal that could not be stored is not reported as done";
    }
    std::string out;
    // The key's own view has to be rolled back along with the file: old reads as kept again and
    // fresh is not found.
    EXPECT_TRUE(key.getValueString("old", out));
    EXPECT_EQ(out, "kept");
    EXPECT_FALSE(key.findValue("fresh"));
    EXPECT_EQ(onDisk(PrefScope::User), (PrefDomain{{"old", PrefValue::string("kept")}}));

    // Once writes work again, nothing stale is left pending.
    EXPECT_TRUE(key.setValueSint32("later", 2));
    // If a failed change were still queued, this successful write would carry it along, and fresh
    // or replaced would appear here.
    EXPECT_EQ(onDisk(PrefScope::User),
              (PrefDomain{{"old", PrefValue::string("kept")}, {"later", PrefValue::integer(2)}}));
}

TEST_F(Registry2Test, RemoveValueInEachScope)
{
    // The name a is in both files, so that a removal in one scope can be told from a removal in
    // the other.
    writeDomain(PrefScope::User, {{"a", PrefValue::integer(1)}, {"b", PrefValue::integer(2)}});
    writeDomain(PrefScope::System, {{"a", PrefValue::integer(1)}, {"c", PrefValue::integer(3)}});
    tKey user;
    ASSERT_TRUE(user.open(kDomain, 0x0B));
    EXPECT_TRUE(user.removeValue("a"));
    EXPECT_EQ(onDisk(PrefScope::User), (PrefDomain{{"b", PrefValue::integer(2)}}));

    tKey system;
    ASSERT_TRUE(system.open(kDomain, 0x13));
    EXPECT_TRUE(system.removeValue("a"));
    EXPECT_EQ(onDisk(PrefScope::System), (PrefDomain{{"c", PrefValue::integer(3)}}));

    tKey admin;
    ASSERT_TRUE(admin.open(kDomain, 0x37));
    EXPECT_TRUE(admin.removeValue("c"));
    EXPECT_EQ(onDisk(PrefScope::System), PrefDomain{});
    EXPECT_TRUE(admin.removeValue("")) << "an empty name removes the whole domain";
    EXPECT_FALSE(prefs::domainFileExists(kDomain, PrefScope::System));
    EXPECT_TRUE(prefs::domainFileExists(kDomain, PrefScope::User));
}

TEST_F(Registry2Test, DeleteKeyValueAtAdminLevelWithoutSystemFileSucceedsAndCreatesNothing)
{
    // With a plain file in the folder's place there can be no system file. Deleting then counts as
    // done, since the value is absent anyway, while writing at the same level fails.
    const auto blocker = m_home.dir().write("blocked", "");
    ScopedEnv dirs("XDG_CONFIG_DIRS", blocker.string());
    EXPECT_TRUE(DEFAULTS::deleteKeyValue(kDomain, "k", DEFAULTS::eLevelAdmin));
    EXPECT_TRUE(DEFAULTS::deleteKeyValue(kDomain, "", DEFAULTS::eLevelAdmin));
    EXPECT_FALSE(DEFAULTS::deleteKeyValue(kDomain, "k", static_cast<DEFAULTS::eLevel>(7)));
    EXPECT_FALSE(DEFAULTS::writeKeyValue(kDomain, "k", "-string", "v", DEFAULTS::eLevelAdmin));
    EXPECT_FALSE(DEFAULTS::writeKeyValue(kDomain, "k", "-int", "12x", DEFAULTS::eLevelUser))
        << "a value that is not the integer its option names is refused";
}

TEST_F(Registry2Test, CollectValuesListsNumbersAndStringsWithTheirScope)
{
    writeDomain(PrefScope::System, {{"text", PrefValue::string("t")},
                                    {"int", PrefValue::integer(1)},
                                    {"real", PrefValue::real(0.5)},
                                    {"date", PrefValue::date(1000)},
                                    {"flag", PrefValue::boolean(true)}});
    writeDomain(PrefScope::User, {{"int", PrefValue::integer(2)}, {std::string(300, 'n'), PrefValue::string("long")}});

    tKey system;
    ASSERT_TRUE(system.open(kDomain, 0x11));
    tKey::tValueInfoList list;
    // This entry takes index 0 and shows that collectValues appends. The three collected values
    // follow it, with text last at index 3.
    list.push_back({"earlier", 2, 0});
    ASSERT_TRUE(system.collectValues(list));
    ASSERT_EQ(list.size(), 4u) << "appended; the date and the boolean are skipped";
    // The last argument picks the scope: 1 finds system values, 0 user values and 3 either. The
    // middle one is the index to start from.
    EXPECT_EQ(list.findValue("text", 0, 1), 3u);
    EXPECT_EQ(list.findValue("text", 0, 0), tKey::tValueInfoList::npos);
    EXPECT_EQ(list[list.findValue("text", 0, 3)].type, 2u);
    EXPECT_EQ(list[list.findValue("real", 0, 3)].type, 1u);
    EXPECT_EQ(list.findValue("date", 0, 3), tKey::tValueInfoList::npos);

    // With a fallback each value is labelled with the scope it came from.
    tKey fallback;
    ASSERT_TRUE(fallback.open(kDomain, 0x81));
    tKey::tValueInfoList both;
    ASSERT_TRUE(fallback.collectValues(both));
    // Three values come from the system scope and two from the user scope; int is in both and is
    // listed twice, not merged.
    ASSERT_EQ(both.size(), 5u);
    const std::size_t systemInt = both.findValue("int", 0, 1);
    const std::size_t userInt = both.findValue("int", 0, 0);
    ASSERT_NE(systemInt, tKey::tValueInfoList::npos);
    ASSERT_NE(userInt, tKey::tValueInfoList::npos);
    EXPECT_LT(systemInt, userInt) << "the first scope's values come first";
    EXPECT_EQ(both.findValue("int", 0, 3), systemInt);
    // Starting one past a match finds the next one. A start beyond the end, such as 99 with five
    // entries, gives npos.
    EXPECT_EQ(both.findValue("int", systemInt + 1, 3), userInt);
    EXPECT_EQ(both.findValue("int", userInt + 1, 3), tKey::tValueInfoList::npos);
    EXPECT_EQ(both.findValue("int", 99, 3), tKey::tValueInfoList::npos);
    EXPECT_NE(both.findValue(std::string(300, 'n'), 0, 0), tKey::tValueInfoList::npos) << "long names are kept whole";

    tKey empty;
    tKey::tValueInfoList none;
    EXPECT_FALSE(empty.collectValues(none));
}

TEST_F(Registry2Test, DisposedDataFailsEveryOperation)
{
    writeDomain(PrefScope::User, {{"k", PrefValue::integer(1)}});
    tKey key;
    ASSERT_TRUE(key.open(kDomain, 0x09));
    // disposeData goes further than close: even open fails until createData makes the data again.
    key.disposeData();
    std::int32_t n = 0;
    EXPECT_FALSE(key.valid());
    EXPECT_FALSE(key.getValueSint32("k", n));
    EXPECT_FALSE(key.setValueSint32("k", 2));
    EXPECT_FALSE(key.open(kDomain, 0x09));
    key.createData();
    EXPECT_TRUE(key.open(kDomain, 0x09));
    EXPECT_TRUE(key.getValueSint32("k", n));
    EXPECT_EQ(n, 1);
}
