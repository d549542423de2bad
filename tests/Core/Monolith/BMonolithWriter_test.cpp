#include "Core/Monolith/BMonolithWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Core/BFile.h"
#include "Core/BPatchHeaderV42.h"
#include "Core/Monolith/BMonolith.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using BMonolith::HItem;
using BMonolith::HItemFolder;
using BMonolith::MonolithWriter;
using Base = BMonolith::MonolithBase;
using tessora::test::TempDir;

BFileName pathOf(const fs::path& p)
{
    BFileName name;
    name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
    return name;
}

HItemFolder& addFolder(HItemFolder& parent, const std::string& name)
{
    auto* folder = new HItemFolder;
    folder->name = name;
    parent.subFolders.Append(folder);
    return *folder;
}

HItem& addItem(HItemFolder& folder, std::uint16_t kind, const std::string& name, const fs::path& source)
{
    auto* item = new HItem;
    item->kind = kind;
    item->name = name;
    item->source = pathOf(source);
    folder.items.Append(item);
    return *item;
}

std::string bytesOf(std::size_t length, char seed)
{
    std::string data(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        data[i] = static_cast<char>(seed + i * 7);
    return data;
}

std::uint16_t u16At(const std::string& b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8);
}

std::uint32_t u32At(const std::string& b, std::size_t at)
{
    return static_cast<std::uint32_t>(u16At(b, at)) | static_cast<std::uint32_t>(u16At(b, at + 2)) << 16;
}

// A folder record as written (little-endian, variable entries), read independently of the
// readers under test.
struct WrittenEntry {
    std::uint16_t length;
    std::uint32_t stored; // as stored, masked for samples
    std::uint16_t kind;
    std::u16string name;
    std::uint32_t position() const { return kind == Base::kKindSample ? stored ^ kMonolithSamplePositionMask : stored; }
};
struct WrittenFolder {
    std::uint32_t magic, libraryId, reserved, count, flags;
    std::uint16_t version;
    std::vector<WrittenEntry> entries;
    std::size_t end; // first byte after the record
};

WrittenFolder folderAt(const std::string& b, std::size_t at)
{
    WrittenFolder f{u32At(b, at), u32At(b, at + 6), u32At(b, at + 10), u32At(b, at + 14), u32At(b, at + 18), u16At(b, at + 4), {}, 0};
    std::size_t p = at + 22;
    for (std::uint32_t i = 0; i < f.count; ++i) {
        WrittenEntry e{u16At(b, p), u32At(b, p + 2), u16At(b, p + 6), {}};
        for (std::size_t q = p + 8; q + 2 < p + e.length; q += 2)
            e.name += static_cast<char16_t>(u16At(b, q));
        EXPECT_EQ(u16At(b, p + e.length - 2), 0u) << "name not terminated";
        f.entries.push_back(e);
        p += e.length;
    }
    f.end = p;
    return f;
}

std::size_t headerSizeOf(std::uint32_t kind)
{
    return kind == Base::kKindSample ? 31 : kind == Base::kKindPatch ? 27 : 22;
}

// Walks the written tree in the order the writer lays it out (record, sub-folders' subtrees,
// items) and checks that every entry points exactly at the next record, so nothing points into
// another record or past the file. Collects "path=data" for every item. Returns the end.
std::size_t walk(const std::string& b, std::size_t at, const std::string& path, std::vector<std::string>& items,
                 const std::function<std::size_t(const std::string&)>& dataLengthOf)
{
    const WrittenFolder f = folderAt(b, at);
    EXPECT_EQ(f.magic, Base::kFolderMagic) << path;
    std::size_t cursor = f.end;
    for (const WrittenEntry& e : f.entries) {
        EXPECT_EQ(e.position(), cursor) << path << " entry " << e.name.size();
        std::string name(e.name.begin(), e.name.end()); // ASCII names in these trees
        if (e.kind == Base::kKindFolder) {
            cursor = walk(b, cursor, path + "/" + name, items, dataLengthOf);
            continue;
        }
        const std::size_t header = headerSizeOf(e.kind);
        const std::size_t length = dataLengthOf(path + "/" + name);
        items.push_back(path + "/" + name + "=" + b.substr(cursor + header, length));
        cursor += header + length;
    }
    return cursor;
}

std::vector<std::string> leftoverTemporaries(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

// --- Layout ----------------------------------------------------------------------------------

struct LayoutCase {
    const char* label;
    bool givePrefix;
    int prefixLength;
    std::size_t shift;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.label; }

class MonolithWriterLayout : public ::testing::TestWithParam<LayoutCase> {};

// One sub-folder of 7 characters holding a WAV of 1,000 bytes with a 5-character name.
TEST_P(MonolithWriterLayout, PlacesEveryRecordWhereTheFormatSays)
{
    const LayoutCase& c = GetParam();
    TempDir dir;
    const std::string sample = bytesOf(1000, 'a');
    MonolithWriter writer;
    writer.libraryId = 0x1234;
    writer.folderFlags = 1;
    HItemFolder& folder = addFolder(writer.root, "Strings");
    HItem& item = addItem(folder, Base::kKindSample, "a.wav", dir.write("src/a.wav", sample));
    item.SetSampleTypeFromExt("WAV");
    item.sampleWord = 0xABCD;
    EXPECT_EQ(writer.root.position, HItemFolder::kNoPosition);
    EXPECT_EQ(item.position, HItem::kNoPosition);

    BPatchHeaderV42 header;
    for (std::size_t i = 0; i < BPatchHeaderV42::kSize; ++i)
        header.bytes[i] = static_cast<unsigned char>(i * 3 + 1);
    ASSERT_TRUE(writer.WriteToDisk(pathOf(dir / "lib.otx"), c.givePrefix ? &header : nullptr, c.prefixLength));

    const std::string b = dir.read("lib.otx");
    const std::size_t s = c.shift;
    ASSERT_EQ(b.size(), 1119 + s);
    if (s) {
        EXPECT_EQ(b.substr(0, s), std::string(reinterpret_cast<const char*>(header.bytes), s));
    }
    EXPECT_EQ(writer.root.position, static_cast<std::int64_t>(s));
    EXPECT_EQ(folder.position, static_cast<std::int64_t>(46 + s));
    EXPECT_EQ(item.position, static_cast<std::int64_t>(88 + s));
    EXPECT_EQ(item.dataLength, 1000u);
    EXPECT_EQ(writer.root.GetLengthInFile(), 46);
    EXPECT_EQ(folder.GetLengthInFile(), 42);

    const WrittenFolder root = folderAt(b, s);
    EXPECT_EQ(root.magic, Base::kFolderMagic);
    EXPECT_EQ(root.version, 273);
    EXPECT_EQ(root.libraryId, 0x1234u);
    EXPECT_EQ(root.reserved, 255u);
    EXPECT_EQ(root.flags, 1u);
    ASSERT_EQ(root.count, 1u);
    EXPECT_EQ(root.end, 46 + s);
    EXPECT_EQ(root.entries[0].length, 24);
    EXPECT_EQ(root.entries[0].stored, 46 + s);
    EXPECT_EQ(root.entries[0].kind, Base::kKindFolder);
    EXPECT_EQ(root.entries[0].name, u"Strings");

    const WrittenFolder sub = folderAt(b, 46 + s);
    EXPECT_EQ(sub.magic, Base::kFolderMagic);
    EXPECT_EQ(sub.flags, 1u);
    ASSERT_EQ(sub.count, 1u);
    EXPECT_EQ(sub.end, 88 + s);
    EXPECT_EQ(sub.entries[0].length, 20);
    EXPECT_EQ(sub.entries[0].stored, (88 + s) ^ kMonolithSamplePositionMask);
    EXPECT_EQ(sub.entries[0].kind, Base::kKindSample);
    EXPECT_EQ(sub.entries[0].name, u"a.wav");

    const std::size_t h = 88 + s;
    EXPECT_EQ(u32At(b, h), Base::kSampleMagic);
    EXPECT_EQ(u16At(b, h + 4), 273);
    EXPECT_EQ(u32At(b, h + 6), 0x1234u);
    EXPECT_EQ(u32At(b, h + 10), 255u);
    EXPECT_EQ(static_cast<unsigned char>(b[h + 14]), 1);
    EXPECT_EQ(u32At(b, h + 15), 0u);
    EXPECT_EQ(u32At(b, h + 19), 1000u);
    EXPECT_EQ(u32At(b, h + 23), 0xABCDu);
    EXPECT_EQ(u32At(b, h + 27), 0u);
    EXPECT_EQ(b.substr(119 + s), sample);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, MonolithWriterLayout,
                         ::testing::Values(LayoutCase{"NoPrefix", false, 0, 0},
                                           LayoutCase{"PatchHeaderPrefix", true, 222, 222},
                                           LayoutCase{"LengthWithoutPrefix", false, 222, 0},
                                           LayoutCase{"PrefixOfLengthZero", true, 0, 0},
                                           LayoutCase{"ShortRecordAsPrefix", true, 36, 36}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(MonolithWriter, EmptyRootIsOneRecordOfCountZero)
{
    TempDir dir;
    MonolithWriter writer;
    writer.libraryId = 7;
    ASSERT_TRUE(writer.WriteToDisk(pathOf(dir / "empty.otx"), nullptr, 0));
    const std::string b = dir.read("empty.otx");
    ASSERT_EQ(b.size(), 22u);
    const WrittenFolder root = folderAt(b, 0);
    EXPECT_EQ(root.magic, Base::kFolderMagic);
    EXPECT_EQ(root.libraryId, 7u);
    EXPECT_EQ(root.count, 0u);
}

TEST(MonolithWriter, SubFoldersPrecedeItemsWhateverTheConstructionOrder)
{
    TempDir dir;
    const std::string readme = bytesOf(17, 'r'), lead = bytesOf(40, 'p'), kick = bytesOf(64, 'k'),
                      snare = bytesOf(33, 's'), pad = bytesOf(5, 'x');
    MonolithWriter writer;
    addItem(writer.root, Base::kKindGeneric, "readme.txt", dir.write("src/readme.txt", readme));
    HItemFolder& drums = addFolder(writer.root, "Drums");
    addItem(writer.root, Base::kKindPatch, "lead", dir.write("src/lead", lead));
    addItem(drums, Base::kKindSample, "kick.wav", dir.write("src/kick.wav", kick));
    HItemFolder& inner = addFolder(drums, "Inner");
    addItem(inner, Base::kKindSample, "snare.wav", dir.write("src/snare.wav", snare));
    HItemFolder& pads = addFolder(writer.root, "Pads");
    addItem(pads, Base::kKindSample, "pad.wav", dir.write("src/pad.wav", pad));

    std::vector<double> progress;
    writer.progressCallback = [](double bytes, void* data) { static_cast<std::vector<double>*>(data)->push_back(bytes); };
    writer.callbackData = &progress;
    ASSERT_TRUE(writer.WriteToDisk(pathOf(dir / "lib.otx"), nullptr, 0));
    const std::string b = dir.read("lib.otx");

    const WrittenFolder root = folderAt(b, 0);
    ASSERT_EQ(root.count, 4u);
    std::vector<std::u16string> names;
    std::vector<std::uint16_t> kinds;
    for (const WrittenEntry& e : root.entries) {
        names.push_back(e.name);
        kinds.push_back(e.kind);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Drums", u"Pads", u"readme.txt", u"lead"}));
    EXPECT_EQ(kinds, (std::vector<std::uint16_t>{1, 1, 4, 3}));
    EXPECT_EQ(folderAt(b, drums.position).entries.at(0).name, u"Inner");

    const std::map<std::string, std::size_t> lengths{{"/readme.txt", readme.size()}, {"/lead", lead.size()},
                                                     {"/Drums/kick.wav", kick.size()}, {"/Drums/Inner/snare.wav", snare.size()},
                                                     {"/Pads/pad.wav", pad.size()}};
    std::vector<std::string> items;
    EXPECT_EQ(walk(b, 0, "", items, [&](const std::string& p) { return lengths.at(p); }), b.size());
    EXPECT_EQ(items, (std::vector<std::string>{"/Drums/Inner/snare.wav=" + snare, "/Drums/kick.wav=" + kick,
                                               "/Pads/pad.wav=" + pad, "/readme.txt=" + readme, "/lead=" + lead}));
    // Once per written item, in file order, with its own data length; never for a folder.
    EXPECT_EQ(progress, (std::vector<double>{33, 64, 5, 17, 40}));
}

// --- Sources that cannot be opened or that change --------------------------------------------

TEST(MonolithWriter, SourcesThatCannotBeOpenedGetNoEntry)
{
    TempDir dir;
    const std::string a = bytesOf(100, 'a'), b2 = bytesOf(50, 'b'), c = bytesOf(30, 'c');
    MonolithWriter writer;
    HItemFolder& folder = addFolder(writer.root, "S");
    addItem(folder, Base::kKindSample, "a.wav", dir.write("src/a.wav", a));
    addItem(folder, Base::kKindSample, "gone.wav", dir / "src/gone.wav");
    addItem(folder, Base::kKindPatch, "b", dir.write("src/b", b2));
    HItem& empty = addItem(folder, Base::kKindGeneric, "nothing", fs::path());
    empty.source = BFileName();
    addItem(folder, 9, "odd", dir / "src/a.wav"); // a kind without a record
    addItem(folder, Base::kKindGeneric, "c.txt", dir.write("src/c.txt", c));
    HItemFolder& lost = addFolder(writer.root, "Lost");
    addItem(lost, Base::kKindGeneric, "gone.txt", dir / "src/gone.txt");

    std::vector<double> progress;
    writer.progressCallback = [](double bytes, void* data) { static_cast<std::vector<double>*>(data)->push_back(bytes); };
    writer.callbackData = &progress;
    ASSERT_TRUE(writer.WriteToDisk(pathOf(dir / "lib.otx"), nullptr, 0));
    const std::string bytes = dir.read("lib.otx");

    const WrittenFolder s = folderAt(bytes, folder.position);
    std::vector<std::u16string> names;
    for (const WrittenEntry& e : s.entries)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a.wav", u"b", u"c.txt"}));
    EXPECT_EQ(folderAt(bytes, lost.position).count, 0u);

    const std::map<std::string, std::size_t> lengths{{"/S/a.wav", a.size()}, {"/S/b", b2.size()}, {"/S/c.txt", c.size()}};
    std::vector<std::string> items;
    EXPECT_EQ(walk(bytes, 0, "", items, [&](const std::string& p) { return lengths.at(p); }), bytes.size());
    EXPECT_EQ(items, (std::vector<std::string>{"/S/a.wav=" + a, "/S/b=" + b2, "/S/c.txt=" + c}));
    EXPECT_EQ(progress, (std::vector<double>{100, 50, 30}));
}

struct ChangeCase {
    const char* label;
    std::function<void(const fs::path&)> change;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

class MonolithWriterSourceChange : public ::testing::TestWithParam<ChangeCase> {};

// The second source changes after the writer sized it (from the first item's progress call):
// its record would no longer be where the entries say, so the write fails and the old file stays.
TEST_P(MonolithWriterSourceChange, FailsAndKeepsTheOldFile)
{
    TempDir dir;
    const std::string old = "the old container";
    dir.write("lib.otx", old);
    const fs::path second = dir.write("src/b.wav", bytesOf(80, 'b'));
    MonolithWriter writer;
    addItem(writer.root, Base::kKindSample, "a.wav", dir.write("src/a.wav", bytesOf(60, 'a')));
    addItem(writer.root, Base::kKindSample, "b.wav", second);
    addItem(writer.root, Base::kKindSample, "c.wav", dir.write("src/c.wav", bytesOf(60, 'c')));
    struct Context {
        const ChangeCase* c;
        fs::path second;
        int calls = 0;
    } context{&GetParam(), second};
    writer.progressCallback = [](double, void* data) {
        auto* ctx = static_cast<Context*>(data);
        if (ctx->calls++ == 0)
            ctx->c->change(ctx->second);
    };
    writer.callbackData = &context;

    EXPECT_FALSE(writer.WriteToDisk(pathOf(dir / "lib.otx"), nullptr, 0));
    EXPECT_EQ(context.calls, 1);
    EXPECT_EQ(dir.read("lib.otx"), old);
    EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Changes, MonolithWriterSourceChange,
                         ::testing::Values(ChangeCase{"Grew", [](const fs::path& p) { fs::resize_file(p, 81); }},
                                           ChangeCase{"Shrank", [](const fs::path& p) { fs::resize_file(p, 79); }},
                                           ChangeCase{"Removed", [](const fs::path& p) { fs::remove(p); }}),
                         [](const auto& info) { return std::string(info.param.label); });

// --- What the format's 32-bit fields cannot hold ---------------------------------------------

struct LimitCase {
    const char* label;
    // Builds the tree; sources are sparse files, so nothing of their size is ever written.
    std::function<void(MonolithWriter&, const TempDir&)> build;
};

fs::path sparseFile(const TempDir& dir, const std::string& name, std::uintmax_t size)
{
    const fs::path p = dir.write("src/" + name, "");
    fs::resize_file(p, size);
    return p;
}

constexpr std::uintmax_t k4GiB = std::uintmax_t{1} << 32;

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.label; }

class MonolithWriterLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MonolithWriterLimits, RefusesBeforeWritingAnything)
{
    TempDir dir;
    const std::string old = "the old container";
    dir.write("lib.otx", old);
    MonolithWriter writer;
    GetParam().build(writer, dir);
    int calls = 0;
    writer.progressCallback = [](double, void* data) { ++*static_cast<int*>(data); };
    writer.callbackData = &calls;

    EXPECT_FALSE(writer.WriteToDisk(pathOf(dir / "lib.otx"), nullptr, 0));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(dir.read("lib.otx"), old);
    EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Limits, MonolithWriterLimits,
    ::testing::Values(
        LimitCase{"SampleOf4GiB",
                  [](MonolithWriter& w, const TempDir& d) {
                      addItem(w.root, Base::kKindSample, "long.wav", sparseFile(d, "long.wav", k4GiB));
                  }},
        LimitCase{"GenericOf4GiB",
                  [](MonolithWriter& w, const TempDir& d) {
                      addItem(w.root, Base::kKindGeneric, "long.bin", sparseFile(d, "long.bin", k4GiB));
                  }},
        LimitCase{"RecordPast4GiB",
                  [](MonolithWriter& w, const TempDir& d) {
                      addItem(w.root, Base::kKindGeneric, "a", sparseFile(d, "a", k4GiB - 10));
                      addItem(w.root, Base::kKindSample, "b", d.write("src/b", "x"));
                  }},
        LimitCase{"FolderPast4GiB",
                  [](MonolithWriter& w, const TempDir& d) {
                      HItemFolder& first = addFolder(w.root, "1");
                      addItem(first, Base::kKindGeneric, "a", sparseFile(d, "a", k4GiB - 100));
                      addFolder(w.root, "2");
                  }},
        // Root 22 + 2 x 12; "a" at 46 with 22 header bytes; "b" then lies at 2^32 - 31, so its
        // record fits but its data would start at 2^32.
        LimitCase{"SampleDataPast4GiB",
                  [](MonolithWriter& w, const TempDir& d) {
                      addItem(w.root, Base::kKindGeneric, "a", sparseFile(d, "a", k4GiB - 31 - 46 - 22));
                      addItem(w.root, Base::kKindSample, "b", d.write("src/b", "x"));
                  }},
        LimitCase{"NameLongerThanAnEntryHolds",
                  [](MonolithWriter& w, const TempDir& d) {
                      addItem(w.root, Base::kKindSample, std::string(32763, 'n'), d.write("src/b", "x"));
                  }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MonolithWriter, NameOfTheLongestEntryIsWritten)
{
    TempDir dir;
    MonolithWriter writer;
    const std::string name(32762, 'n');
    addItem(writer.root, Base::kKindGeneric, name, dir.write("src/b", "xyz"));
    ASSERT_TRUE(writer.WriteToDisk(pathOf(dir / "lib.otx"), nullptr, 0));
    const std::string b = dir.read("lib.otx");
    const WrittenFolder root = folderAt(b, 0);
    ASSERT_EQ(root.count, 1u);
    EXPECT_EQ(root.entries[0].length, 0xFFFF - 1);
    EXPECT_EQ(root.entries[0].name.size(), name.size());
    EXPECT_EQ(b.substr(root.end + 22), "xyz");
}

TEST(MonolithWriter, TargetThatCannotBeWrittenFails)
{
    TempDir dir;
    MonolithWriter writer;
    addItem(writer.root, Base::kKindGeneric, "b", dir.write("src/b", "x"));
    EXPECT_FALSE(writer.WriteToDisk(pathOf(dir / "missing/lib.otx"), nullptr, 0));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    fs::create_directory(dir / "folder.otx");
    EXPECT_FALSE(writer.WriteToDisk(pathOf(dir / "folder.otx"), nullptr, 0));
    EXPECT_TRUE(fs::is_directory(dir / "folder.otx"));
    EXPECT_FALSE(writer.WriteToDisk(BFileName(), nullptr, 0));
    EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
}

// --- Killed while writing --------------------------------------------------------------------

// A real child process writes the container and stops inside the progress call after its
// first item; the parent kills it there. The target must still be the old file, and the
// child's half-written temporary file is cleared away by the next write.
TEST(MonolithWriter, KilledWhileWritingLeavesTheOldFile)
{
    TempDir dir;
    const std::string old = "the old container";
    dir.write("lib.otx", old);
    MonolithWriter writer;
    HItemFolder& folder = addFolder(writer.root, "S");
    for (char c = 'a'; c <= 'c'; ++c)
        addItem(folder, Base::kKindSample, std::string(1, c) + ".wav",
                dir.write(std::string("src/") + c + ".wav", bytesOf(64 * 1024, c)));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        writer.progressCallback = [](double, void* data) {
            const char signal = 'w';
            (void)!::write(*static_cast<int*>(data), &signal, 1);
            for (;;)
                ::pause();
        };
        writer.callbackData = &ready[1];
        writer.WriteToDisk(pathOf(dir / "lib.otx"), nullptr, 0);
        ::_exit(1);
    }
    ::close(ready[1]);
    char signal = 0;
    const ssize_t got = ::read(ready[0], &signal, 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(got, 1) << "the child ended before writing its first item";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_EQ(dir.read("lib.otx"), old);
    const std::vector<std::string> left = leftoverTemporaries(dir.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_GT(fs::file_size(dir / left[0]), 64u * 1024) << "killed before it wrote anything";

    ASSERT_TRUE(writer.WriteToDisk(pathOf(dir / "lib.otx"), nullptr, 0));
    EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
    const std::string b = dir.read("lib.otx");
    std::vector<std::string> items;
    EXPECT_EQ(walk(b, 0, "", items, [](const std::string&) { return std::size_t{64 * 1024}; }), b.size());
    EXPECT_EQ(items.size(), 3u);
}

// --- Read back -------------------------------------------------------------------------------

// "A/B/c.wav" as a relative path of three segments.
BFileName inner(const std::string& text)
{
    BFileName path;
    path.FromOSPathUnicode(text.c_str(), BFileName::kStylePosix);
    return path;
}

std::string readAt(BFile& file, std::int64_t at, std::size_t length)
{
    std::string data(length, '\0');
    file.Seek(at, false);
    const int got = file.Read(data.data(), static_cast<unsigned>(length));
    data.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return data;
}

// Written by the writer, read back by the plain reader (MonolithBase): every item found by its
// path with its own bytes, every folder listed with the writer's positions, in both a container
// of its own and one behind a patch header.
TEST(MonolithWriter, PlainReaderFindsEveryItemWritten)
{
    struct Written {
        std::string path;
        std::uint16_t kind;
        std::string data;
        const HItem* item;
    };
    for (const int prefixLength : {0, 222}) {
        SCOPED_TRACE("prefix " + std::to_string(prefixLength));
        TempDir dir;
        MonolithWriter writer;
        writer.libraryId = 0x2345;
        std::vector<Written> written;
        int sourceNumber = 0;
        auto add = [&](HItemFolder& folder, const std::string& folderPath, std::uint16_t kind, const std::string& name,
                       std::size_t length) {
            const std::string data = bytesOf(length, static_cast<char>('A' + sourceNumber));
            HItem& item = addItem(folder, kind, name, dir.write("src/" + std::to_string(sourceNumber++), data));
            item.SetSampleTypeFromExt("OCW");
            item.sampleWord = 11;
            item.patchByte = 5;
            item.patchWord1 = 6;
            item.patchWord2 = 7;
            written.push_back({folderPath + name, kind, data, &item});
        };
        // Items before folders, and folders of the same name at different depths.
        add(writer.root, "", Base::kKindPatch, "Grand Piano", 300);
        add(writer.root, "", Base::kKindGeneric, "Info.txt", 0);
        HItemFolder& samples = addFolder(writer.root, "Samples");
        add(samples, "Samples/", Base::kKindSample, "C4 \xC3\xA9t\xC3\xA9.wav", 1000);
        add(samples, "Samples/", Base::kKindSample, "\xE9\x9F\xB3 \xF0\x9F\x8E\xB9.aif", 257);
        HItemFolder& deep = addFolder(samples, "\xC3\x9C" "bung");
        add(deep, "Samples/\xC3\x9C" "bung/", Base::kKindSample, "x.wav", 3);
        HItemFolder& again = addFolder(deep, "Samples");
        add(again, "Samples/\xC3\x9C" "bung/Samples/", Base::kKindGeneric, "Samples", 9);
        add(again, "Samples/\xC3\x9C" "bung/Samples/", Base::kKindPatch, "p", 27);
        HItemFolder& pictures = addFolder(writer.root, "Pictures");
        add(pictures, "Pictures/", Base::kKindGeneric, "bg.png", 4096);

        BPatchHeaderV42 header;
        header.bytes[0] = 1;
        ASSERT_TRUE(writer.WriteToDisk(pathOf(dir / "lib.otx"), prefixLength ? &header : nullptr, prefixLength));

        BFile container;
        ASSERT_EQ(container.Open(pathOf(dir / "lib.otx"), false, false, 0), BFile::kOk);
        Base reader;
        for (const Written& w : written) {
            SCOPED_TRACE(w.path);
            int position = prefixLength;
            const std::size_t header = w.kind == Base::kKindSample  ? HItem::kSampleHeaderSize
                                       : w.kind == Base::kKindPatch ? HItem::kPatchHeaderSize
                                                                    : HItem::kGenericHeaderSize;
            const bool found = w.kind == Base::kKindSample  ? reader.LocateSample(container, inner(w.path), position)
                               : w.kind == Base::kKindPatch ? reader.LocatePatch(container, inner(w.path), position)
                                                            : reader.LocateGeneric(container, inner(w.path), position);
            ASSERT_TRUE(found);
            EXPECT_EQ(position, w.item->position + static_cast<std::int64_t>(header));
            EXPECT_EQ(readAt(container, position, w.data.size()), w.data);
            if (w.kind == Base::kKindSample) {
                EXPECT_EQ(reader.GetSampleLength(), w.data.size());
                EXPECT_EQ(reader.GetSampleSecondValue(), 11u);
                EXPECT_EQ(reader.GetSample()[14], 3);
                EXPECT_EQ(BMonolith::Entry::FromBytes(reader.GetSample()).getLibraryID(), 0x2345u);
            } else if (w.kind == Base::kKindPatch) {
                EXPECT_EQ(reader.GetPatch()[14], 5);
                EXPECT_EQ(u32At(std::string(reinterpret_cast<const char*>(reader.GetPatch()), 27), 19), 6u);
                EXPECT_EQ(u32At(std::string(reinterpret_cast<const char*>(reader.GetPatch()), 27), 23), 7u);
            } else {
                EXPECT_EQ(reader.GetGenericLength(), w.data.size());
            }
        }

        struct Listing {
            std::string path;
            const HItemFolder* folder;
        };
        for (const Listing& l : {Listing{"", &writer.root}, Listing{"Samples", &samples},
                                 Listing{"Samples/\xC3\x9C" "bung", &deep}, Listing{"Samples/\xC3\x9C" "bung/Samples", &again},
                                 Listing{"Pictures", &pictures}}) {
            SCOPED_TRACE("listing " + l.path);
            Base::FolderEntryList list;
            int position = prefixLength;
            ASSERT_TRUE(reader.GetFolderContent(container, inner(l.path), list, position, false));
            EXPECT_EQ(position, l.folder->position);
            std::vector<std::string> got, expected;
            for (const Base::FolderEntry* e : list)
                got.push_back(e->name + "|" + std::to_string(e->kind) + "|" + std::to_string(e->position) + "|" +
                              std::to_string(e->dataLength));
            for (const HItemFolder& f : l.folder->subFolders)
                expected.push_back(f.name + "|1|" + std::to_string(f.position) + "|0");
            for (const HItem& i : l.folder->items)
                expected.push_back(i.name + "|" + std::to_string(i.kind) + "|" + std::to_string(i.position) + "|" +
                                   std::to_string(i.kind == Base::kKindSample ? i.dataLength : 0));
            EXPECT_EQ(got, expected);
        }

        std::string first;
        int position = prefixLength;
        ASSERT_TRUE(Base::LocateFirstItem(container, Base::kKindPatch, first, position));
        EXPECT_EQ(first, "Grand Piano");
        EXPECT_EQ(position, written[0].item->position);
    }
}

// Items of one container packed into another: each source is the first container's file opened at
// the item's data, so its bytes must be copied from there and no further, larger items than
// the kernel copies at once among them.
TEST(MonolithWriter, ItemsInsideAContainerArePackedWithTheirOwnBytes)
{
    TempDir dir;
    const std::string large = bytesOf((std::size_t{3} << 20) / 2 + 5, 'L');
    const std::string small = bytesOf(700, 's');
    MonolithWriter first;
    HItemFolder& folder = addFolder(first.root, "S");
    addItem(folder, Base::kKindSample, "large.wav", dir.write("src/large.wav", large));
    addItem(folder, Base::kKindSample, "small.wav", dir.write("src/small.wav", small));
    ASSERT_TRUE(first.WriteToDisk(pathOf(dir / "first.otx"), nullptr, 0));

    MonolithWriter second;
    for (const char* name : {"small.wav", "large.wav"}) { // the reverse order of the first
        BFileName item;
        ASSERT_TRUE(item.MakeMonolithPath(pathOf(dir / "first.otx"), inner(std::string("S/") + name)));
        addItem(second.root, Base::kKindSample, name, fs::path()).source = item;
    }
    ASSERT_TRUE(second.WriteToDisk(pathOf(dir / "second.otx"), nullptr, 0));

    const std::string b = dir.read("second.otx");
    std::vector<std::string> items;
    EXPECT_EQ(walk(b, 0, "", items,
                   [&](const std::string& path) { return path == "/small.wav" ? small.size() : large.size(); }),
              b.size());
    EXPECT_EQ(items, (std::vector<std::string>{"/small.wav=" + small, "/large.wav=" + large}));
}

// --- Sample formats --------------------------------------------------------------------------

TEST(MonolithWriter, SampleTypeFromExtensionIsExactAndUpperCase)
{
    struct Case {
        const char* extension;
        std::uint32_t expected;
    };
    constexpr std::uint32_t kBefore = 77;
    for (const Case& c : {Case{"WAV", 1}, Case{"AIF", 2}, Case{"AIFF", 2}, Case{"OCW", 3}, Case{"wav", kBefore},
                          Case{"aiff", kBefore}, Case{"WAVE", kBefore}, Case{"WA", kBefore}, Case{"", kBefore},
                          Case{" WAV", kBefore}}) {
        HItem item;
        item.sampleFormat = kBefore;
        item.SetSampleTypeFromExt(c.extension);
        EXPECT_EQ(item.sampleFormat, c.expected) << '"' << c.extension << '"';
    }
}

} // namespace
