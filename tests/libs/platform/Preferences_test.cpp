/*
 * Checks platform::preferences against real property list files, with ScopedHome moving the user
 * and system folders below a scratch folder. A change travels in two steps: setValue records it as
 * pending, and synchronize merges the pending changes into whatever the file holds at that moment,
 * while writeValueNow puts a single key on disk at once. copyValue and copyKeyList answer from the
 * file with the pending changes laid on top, so tests that care about the stored state read the
 * file themselves through onDisk. Hand-built binary lists supply input that the module's own
 * serializer does not produce.
 */
#include "platform/Preferences.h"

#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

using platform::PrefDomain;
using platform::PrefScope;
using platform::PrefValue;
using tessora::test::ScopedEnv;
using tessora::test::ScopedHome;
namespace prefs = platform::preferences;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "com.orvane.Test";

// A file that cannot be opened gives an empty string, not an error, so a caller cannot tell a
// missing file from an empty one.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // A test may plant a file before anything has created the preferences folder, and ofstream
    // does not create folders. The stream is a temporary, so the bytes are flushed and the file is
    // closed when the next statement runs.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Parses the file directly, bypassing pending changes, so it shows only what was really written.
// If the parser refuses the bytes, the result is a domain with one marker key; that way a broken
// file does not compare equal to an expected empty domain.
PrefDomain onDisk(PrefScope scope)
{
    auto domain = prefs::parseDomain(readFile(prefs::domainFile(kDomain, scope)));
    return domain ? *domain : PrefDomain{{"<unreadable>", PrefValue()}};
}

// A binary property list holding one dictionary of one key and value, each given as its
// encoded object (marker byte and contents).
std::string binaryPlist(const std::string& key, const std::string& value)
{
    std::string out = "bplist00";
    std::string offsets;
    // Object 0 is the dictionary: 0xd1 means one entry, and the two bytes after it refer to object
    // 1 as the key and object 2 as the value. The order of this list therefore fixes those
    // numbers.
    for (const std::string& object : {std::string("\xd1\x01\x02"), key, value}) {
        // Each offset is taken before its object is appended and is stored in one byte, so the
        // objects must end below 256. With the two-byte key kAsciiK and a nine-byte date, the
        // offsets are 8, 11 and 13, and the table starts at 22.
        offsets += static_cast<char>(out.size());
        out += object;
    }
    const auto table = static_cast<char>(out.size());
    // The trailer is always the last 32 bytes. Its counts and offsets are eight-byte big-endian
    // numbers, so setting just the lowest byte of each (15 and 31) is enough for these small
    // values, and bytes 16 to 23 stay zero to name object 0 as the top.
    std::string trailer(32, '\0');
    trailer[6] = 1;  // offset size
    trailer[7] = 1;  // reference size
    trailer[15] = 3; // objects; the top object is number 0
    trailer[31] = table;
    return out + offsets + trailer;
}

// A date object: marker 0x33, then the seconds as a big-endian double.
std::string dateObject(double seconds)
{
    std::uint64_t bits = 0;
    // Copies the bit pattern without converting the number, so NaN and infinity reach the file as
    // they are.
    std::memcpy(&bits, &seconds, sizeof bits);
    std::string out = "\x33";
    // Shifting the highest byte out first gives big-endian order on any host. For -1.5 the bits
    // are 0xBFF8000000000000, so BF and F8 follow the marker, then six zero bytes.
    for (int i = 7; i >= 0; --i)
        out += static_cast<char>(bits >> (8 * i));
    return out;
}

// 0x51 marks an ASCII text of length one, here the key "k".
const std::string kAsciiK = "\x51k";
// "é", NUL, "b" as UTF-16: libplist gives such texts a length past their first NUL.
const std::string kUtf16WithNul("\x63\x00\xe9\x00\x00\x00\x62", 7);

} // namespace

TEST(Preferences, DomainFilesLiveInTheXdgPreferencesFolders)
{
    ScopedHome home;
    const auto root = home.dir().path();
    EXPECT_EQ(prefs::domainFile(kDomain, PrefScope::User),
              (root / "home/.config/Orvane/Preferences/com.orvane.Test.plist").string());
    EXPECT_EQ(prefs::domainFile(kDomain, PrefScope::System),
              (root / "etc/xdg/Orvane/Preferences/com.orvane.Test.plist").string());
}

TEST(Preferences, ValuesKeepTheirTypesThroughTheFile)
{
    ScopedHome home;
    // Each value probes something that could be lost on the way: markup characters and non-ASCII
    // letters, a number too wide for 32 bits, a fraction of a second, bytes that are not text, an
    // empty string inside a list, and an array inside a dictionary.
    const PrefDomain values{
        {"text", PrefValue::string("Grüße <&> \"x\"")},
        {"negative", PrefValue::integer(-7)},
        {"wide", PrefValue::integer(5'000'000'000LL)},
        {"real", PrefValue::real(0.25)},
        {"flag", PrefValue::boolean(true)},
        {"when", PrefValue::date(86400.5)},
        {"bytes", PrefValue::data({0, 1, 254, 255})},
        {"list", PrefValue::stringArray({"a", "", "c"})},
        {"nested", PrefValue::dictionary({{"inner", PrefValue::array({PrefValue::integer(1)})}})},
    };
    for (const auto& [key, value] : values)
        ASSERT_TRUE(prefs::setValue(kDomain, PrefScope::User, key, value));
    EXPECT_FALSE(fs::exists(prefs::domainFile(kDomain, PrefScope::User))) << "nothing is written before synchronising";
    ASSERT_TRUE(prefs::synchronize(kDomain, PrefScope::User));

    EXPECT_EQ(onDisk(PrefScope::User), values);
    EXPECT_EQ(prefs::copyValue(kDomain, PrefScope::User, "wide"), PrefValue::integer(5'000'000'000LL));
    EXPECT_FALSE(prefs::copyValue(kDomain, PrefScope::System, "text")) << "scopes are separate domains";

    const auto folder = fs::path(prefs::domainFile(kDomain, PrefScope::User)).parent_path();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary file left";
    // The mask leaves out the set-id and sticky bits, so the check is that the mode is exactly
    // 0600: other accounts can neither read nor write the file.
    EXPECT_EQ(fs::status(prefs::domainFile(kDomain, PrefScope::User)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Preferences, WritingOneKeyKeepsKeysOthersWroteMeanwhile)
{
    ScopedHome home;
    const std::string file = prefs::domainFile(kDomain, PrefScope::User);
    writeFile(file, prefs::serializeDomain({{"a", PrefValue::string("1")}}));
    // Reading now gives the module a chance to remember the old content, so the read of "theirs"
    // further down also shows that a later rewrite of the file is noticed.
    EXPECT_EQ(prefs::copyValue(kDomain, PrefScope::User, "a"), PrefValue::string("1"));

    ASSERT_TRUE(prefs::setValue(kDomain, PrefScope::User, "mine", PrefValue::integer(3)));
    // nullopt means removal. It has to be kept as a pending change of its own, because the
    // rewritten file still contains "a" and the merge must take it out again.
    ASSERT_TRUE(prefs::setValue(kDomain, PrefScope::User, "a", std::nullopt));
    // Another process rewrites the file before we synchronise.
    writeFile(file, prefs::serializeDomain({{"a", PrefValue::string("1")}, {"theirs", PrefValue::string("2")}}));
    EXPECT_EQ(prefs::copyValue(kDomain, PrefScope::User, "theirs"), PrefValue::string("2"));
    ASSERT_TRUE(prefs::synchronize(kDomain, PrefScope::User));

    // The merge starts from the file as rewritten, {a, theirs}, then adds "mine" and removes "a".
    // Writing back the content read earlier would have lost "theirs".
    EXPECT_EQ(onDisk(PrefScope::User), (PrefDomain{{"mine", PrefValue::integer(3)}, {"theirs", PrefValue::string("2")}}));

    // An immediate single-key write leaves the other pending changes pending.
    ASSERT_TRUE(prefs::setValue(kDomain, PrefScope::User, "later", PrefValue::boolean(false)));
    ASSERT_TRUE(prefs::writeValueNow(kDomain, PrefScope::User, "now", PrefValue::string("x")));
    EXPECT_EQ(onDisk(PrefScope::User).count("later"), 0u);
    EXPECT_EQ(onDisk(PrefScope::User).count("now"), 1u);
    // The list joins the file's keys with the pending ones, in sorted order: "later" appears
    // although it is not on disk yet.
    EXPECT_EQ(prefs::copyKeyList(kDomain, PrefScope::User), (std::vector<std::string>{"later", "mine", "now", "theirs"}));
}

TEST(Preferences, UnreadableFileReadsEmptyAndSurvivesUntilAWriteSucceeds)
{
    // Only the first 150 characters are kept, so the document breaks off before its closing tags.
    const std::string truncatedXml = prefs::serializeDomain({{"k", PrefValue::string("v")}}).substr(0, 150);
    // Has the header and the dictionary object, but no key, value, offset table or trailer.
    const std::string truncatedBinary = std::string("bplist00\xd1\x01\x02", 11);
    // A key or text with a NUL byte used to abort the process inside libplist.
    const std::vector<std::string> corrupt{truncatedXml,
                                           truncatedBinary,
                                           "not a property list",
                                           prefs::serializeDomain({}).replace(0, 5, "<<<<<"),
                                           binaryPlist(kUtf16WithNul, "\x51x"),
                                           binaryPlist(kAsciiK, kUtf16WithNul),
                                           binaryPlist(kAsciiK, dateObject(std::nan("")))};
    for (const auto& bytes : corrupt) {
        ScopedHome home;
        const std::string file = prefs::domainFile(kDomain, PrefScope::User);
        writeFile(file, bytes);
        EXPECT_FALSE(prefs::copyValue(kDomain, PrefScope::User, "k"));
        EXPECT_TRUE(prefs::copyKeyList(kDomain, PrefScope::User).empty());
        EXPECT_TRUE(prefs::synchronize(kDomain, PrefScope::User));
        // Removing a key that the domain does not hold leaves nothing to write, so the synchronize
        // that follows succeeds without touching the damaged bytes.
        ASSERT_TRUE(prefs::setValue(kDomain, PrefScope::User, "gone", std::nullopt));
        EXPECT_TRUE(prefs::synchronize(kDomain, PrefScope::User));
        EXPECT_EQ(readFile(file), bytes) << "a read or a no-op must not replace the file";

        // The first real change replaces the unreadable content as a whole. Nothing is salvaged
        // from it, so the new file holds this key alone.
        ASSERT_TRUE(prefs::setValue(kDomain, PrefScope::User, "k", PrefValue::string("new")));
        ASSERT_TRUE(prefs::synchronize(kDomain, PrefScope::User));
        EXPECT_EQ(onDisk(PrefScope::User), (PrefDomain{{"k", PrefValue::string("new")}}));
    }
}

TEST(Preferences, DomainNamesNeverLeaveThePreferencesFolder)
{
    ScopedHome home;
    // The explicit length 7 keeps the characters after the NUL, which a C path function would cut
    // off, leaving "evil". The 300-letter name exceeds the 255 bytes that common file systems
    // allow for one file name.
    const std::vector<std::string> bad{"", ".", "..", "/", "../evil", "a/../../evil", "/etc/evil",
                                       std::string("evil\0.x", 7), std::string(300, 'a')};
    for (const auto& name : bad) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(prefs::isValidDomain(name));
        // A refused name yields an empty path, and the calls below report failure through their
        // results instead of throwing.
        EXPECT_EQ(prefs::domainFile(name, PrefScope::User), "");
        EXPECT_FALSE(prefs::setValue(name, PrefScope::User, "k", PrefValue::integer(1)));
        EXPECT_FALSE(prefs::synchronize(name, PrefScope::User));
        EXPECT_FALSE(prefs::writeValueNow(name, PrefScope::System, "k", PrefValue::integer(1)));
        EXPECT_FALSE(prefs::createDomainFile(name, PrefScope::User));
        EXPECT_FALSE(prefs::deleteDomainFile(name, PrefScope::User));
        EXPECT_FALSE(prefs::copyValue(name, PrefScope::User, "k"));
    }
    // This is where "../evil" and "a/../../evil" would land if they were joined to the preferences
    // folder unchecked.
    EXPECT_FALSE(fs::exists(home.dir().path() / "home/.config/Orvane/evil.plist"));
    EXPECT_FALSE(fs::exists(home.dir().path() / "home/.config/Orvane/Preferences")) << "nothing was created";
    // Dots are refused only where they form a whole path component. "..." and "x..y" are ordinary
    // file names, and spaces are allowed too.
    for (const char* good : {"com.orvane.Tessora Application", "...", "com.orvane.x..y"})
        EXPECT_TRUE(prefs::isValidDomain(good)) << good;
}

TEST(Preferences, SystemWriteWithoutAccessFailsAndKeepsTheChangePending)
{
    ScopedHome home;
    // The system folder lies below a plain file, so no one can create it.
    const auto blocker = home.dir().write("blocked", "");
    ScopedEnv dirs("XDG_CONFIG_DIRS", blocker.string());

    // Succeeds although the folder cannot be created, because setValue only records the change;
    // the failure shows up at synchronize.
    ASSERT_TRUE(prefs::setValue(kDomain, PrefScope::System, "k", PrefValue::integer(1)));
    EXPECT_FALSE(prefs::synchronize(kDomain, PrefScope::System));
    // The failed write must not drop the change: it stays visible to readers and can be written by
    // a later synchronize.
    EXPECT_EQ(prefs::copyValue(kDomain, PrefScope::System, "k"), PrefValue::integer(1));
    EXPECT_FALSE(prefs::writeValueNow(kDomain, PrefScope::System, "j", PrefValue::integer(2)));
    EXPECT_FALSE(prefs::createDomainFile(kDomain, PrefScope::System));

    // Removing a key from a domain that has no file needs no write at all.
    EXPECT_TRUE(prefs::writeValueNow(kDomain, PrefScope::System, "absent", std::nullopt));
    // Deleting a file that does not exist counts as success, since the wanted state is already
    // reached.
    EXPECT_TRUE(prefs::deleteDomainFile(kDomain, PrefScope::System));
}

TEST(Preferences, CreateAndDeleteDomainFile)
{
    ScopedHome home;
    ASSERT_TRUE(prefs::createDomainFile(kDomain, PrefScope::System));
    EXPECT_TRUE(prefs::domainFileExists(kDomain, PrefScope::System));
    // A new domain file is a valid property list with an empty dictionary, not a file of zero
    // length, so it parses.
    EXPECT_EQ(onDisk(PrefScope::System), PrefDomain{});

    ASSERT_TRUE(prefs::writeValueNow(kDomain, PrefScope::System, "k", PrefValue::string("v")));
    EXPECT_TRUE(prefs::createDomainFile(kDomain, PrefScope::System)) << "an existing file is kept";
    EXPECT_EQ(onDisk(PrefScope::System).count("k"), 1u);

    // This change never reaches the disk. If it outlived the deletion, the next synchronize would
    // bring the domain back.
    ASSERT_TRUE(prefs::setValue(kDomain, PrefScope::System, "pending", PrefValue::string("p")));
    EXPECT_TRUE(prefs::deleteDomainFile(kDomain, PrefScope::System));
    EXPECT_FALSE(prefs::domainFileExists(kDomain, PrefScope::System));
    EXPECT_FALSE(prefs::copyValue(kDomain, PrefScope::System, "pending")) << "pending changes go with the file";
}

TEST(Preferences, ConcurrentWritersLoseNothing)
{
    ScopedHome home;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i) {
                // Thread and index make every key unique, so no write overwrites another and 4 x
                // 25 = 100 keys must remain.
                const std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
                prefs::setValue(kDomain, PrefScope::User, key, PrefValue::integer(i));
                // Reading the file, merging and writing it back must act as one step across
                // threads. If two of them overlapped, the later write would drop the other's key
                // and the final count would fall below 100.
                prefs::synchronize(kDomain, PrefScope::User);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(onDisk(PrefScope::User).size(), 100u);
}

// Dates used to be handed out by libplist as 32-bit seconds converted without a range check, and
// dates just before the epoch lost their sign; written dates were cast to int unchecked.
TEST(Preferences, DatesReadAsStoredAndSaturateAtTheStoredRange)
{
    // In-range dates keep their fraction and sign, while larger ones, infinity included, are
    // clamped to the 32-bit limits: 1e300 reads as 2147483647. NaN has no nearest limit, and the
    // corrupt-file test above expects a list containing it to read as empty.
    const struct {
        const char* label;
        double stored;
        double read;
    } cases[] = {
        {"ordinary", 86400.5, 86400.5},
        {"before the epoch", -1.5, -1.5},
        {"just before the epoch", -0.25, -0.25},
        {"far future", 1e300, static_cast<double>(INT32_MAX)},
        {"far past", -1e300, static_cast<double>(INT32_MIN)},
        {"infinite", HUGE_VAL, static_cast<double>(INT32_MAX)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The date is encoded by hand so that the parser gets to see values such as 1e300 at all.
        const auto domain = prefs::parseDomain(binaryPlist(kAsciiK, dateObject(c.stored)));
        ASSERT_TRUE(domain);
        EXPECT_EQ(*domain, (PrefDomain{{"k", PrefValue::date(c.read)}}));
        EXPECT_EQ(prefs::parseDomain(prefs::serializeDomain(*domain)), domain) << "what was read writes back";
    }
    // A date the file cannot carry is refused by the writer, not cut to an int.
    EXPECT_EQ(prefs::serializeDomain({{"k", PrefValue::date(1e12)}}), "");
}
