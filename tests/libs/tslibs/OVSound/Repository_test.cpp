// The repository: its tree saved to and loaded from streams and files (in memory or parsed from
// the file), under a read selection with deferred reading from the file, breadth-first finding,
// and the replacement of a file on save that a kill cannot leave half written.

#include "OVSound/BinaryChunk.h"
#include "OVSound/KindItem.h"
#include "OVSound/Repository.h"
#include "OVSound/RepositoryFactory.h"
#include "OVSound/RepositoryRoot.h"
#include "OVSound/SubtreeItem.h"

#include "RepositoryTestSupport.h"
#include "SoundTestSupport.h"
#include "TestSupport.h"
#include "../../ovlibs/gp/ContainerFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>

#include "gp/ByteOrder.h"
#include "gp/FileName.h"
#include "gp/FileStorage.h"
#include "gp/Stream.h"

namespace {

using namespace OV::SOUND;
using namespace soundtest;
using OV::GP::FileName;

// Tests build their paths with std::filesystem, while FileName is constructed here from a boost
// path, so the path crosses over as text.
FileName NameOf(const std::filesystem::path& path)
{
    return FileName(boost::filesystem::path(path.string()));
}

// A file that cannot be opened gives an empty vector and no error, so tests assert that the save
// succeeded before they compare these bytes.
Bytes FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Byte i is seed + i * 13 cut to eight bits: with seed 2, byte 0 is 2 and byte 20 is 262 - 256 =
// 6. As 13 is odd, the pattern repeats only after 256 bytes, so shifted or lost data shows up in a
// comparison.
void FillChunk(BinaryChunk& chunk, std::size_t size, std::uint8_t seed)
{
    OV::GP::Stream& out = *chunk.getWriteAccess(false);
    for (std::size_t i = 0; i < size; ++i)
        out.writeU8(static_cast<std::uint8_t>(seed + i * 13));
    // Ends the write access opened above. Callers read or save the chunk only after this.
    chunk.releaseWriteAccess();
}

// Root > {item > {chunk 'deep'}, chunk 'shallow' of `size` bytes}.
void Build(Repository& repository, std::size_t size = 3000)
{
    Item& root = *repository.getRootItem();
    // The order of the root's children matters: tests reach this item at position 0 and the
    // shallow chunk at position 1.
    Item* plain = root.appendChildItem(Item::kItemID, kOVSD);
    auto* deep = static_cast<BinaryChunkItem*>(plain->appendChildItem(BinaryChunkItem::kItemID, kOVSD));
    // Ten bytes here against `size` bytes in the shallow chunk: the length alone tells a test
    // which of the two it got.
    FillChunk(deep->getChunk(), 10, 1);
    auto* shallow = static_cast<BinaryChunkItem*>(root.appendChildItem(BinaryChunkItem::kItemID, kOVSD));
    FillChunk(shallow->getChunk(), size, 2);
}

// Loading creates items through the process-wide factory, so the constructor installs it before
// each test body. Each test also gets its own folder, so files with the same name in different
// tests do not meet.
class RepositoryFiles : public ::testing::Test {
protected:
    RepositoryFiles() { ItemFactory::setInstance(RepositoryFactory::getInstance()); }
    tessora::test::TempDir dir;
};

// Exposes the threshold between loading from memory and parsing from the file.
class ThresholdRepository : public Repository {
public:
    using Repository::loadFile;
};

// Pins the byte layout of the smallest possible record, which the offsets in the damage test below
// also build on.
TEST(Repository, ANewRepositoryIsOneRootRecord)
{
    Repository repository;
    ASSERT_NE(repository.getRootItem(), nullptr);
    EXPECT_EQ(repository.getRootHandle().getItem(), repository.getRootItem());
    EXPECT_EQ(repository.getRootItem()->getNumChildItems(), 0u);
    ResultType result;
    const Bytes bytes = SavedBytes(repository, &result);
    EXPECT_EQ(result.getValue(), ResultType::eOK);
    ASSERT_GE(bytes.size(), 72u);
    EXPECT_EQ(OV::GP::ByteOrder::loadLE64(bytes.data()), bytes.size()) << "one record, nothing after it";
    // The header takes 40 bytes. The root's first frame follows with an 8-byte size and a 4-byte
    // domain, which puts the item id at 40 + 8 + 4 = 52.
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&bytes[52]), Repository::kRootItemID);
    // The child list closes the record with two 32-bit values, version then count. With no entries
    // after them, the count is the last four bytes and the version the four before.
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&bytes[bytes.size() - 4]), 0u) << "no children";
    EXPECT_EQ(OV::GP::ByteOrder::loadLE32(&bytes[bytes.size() - 8]), 1u) << "child list version";
}

TEST(Repository, FindsTheFirstItemOfAKindBreadthFirst)
{
    Repository repository;
    Build(repository);
    // A depth-first search would enter the plain item at position 0 first and return its 10-byte
    // chunk. The 3000 bytes checked below are the default size of Build.
    const HItem found = Repository::findItem<BinaryChunkItem>(repository.getRootHandle());
    ASSERT_TRUE(found.isValid());
    EXPECT_EQ(found.getItem(), repository.getRootItem()->getChildItemAtPos(1)) << "the shallow one";
    EXPECT_EQ(static_cast<BinaryChunkItem*>(found.getItem())->getChunk().getSize(), 3000u);
    // A kind that is absent from the tree and a start handle without an item both end in an
    // invalid handle, so callers have to test isValid() before they use the item.
    EXPECT_FALSE(Repository::findItem<AppSpecific>(repository.getRootHandle()).isValid());
    EXPECT_FALSE(Repository::findItem<BinaryChunkItem>(HItem()).isValid());
    // Below the start only.
    const HItem deep = Repository::findItem<BinaryChunkItem>(HItem(repository.getRootItem()->getChildItemAtPos(0)));
    ASSERT_TRUE(deep.isValid());
    EXPECT_EQ(static_cast<BinaryChunkItem*>(deep.getItem())->getChunk().getSize(), 10u);
}

TEST(Repository, DamagedRecordsGiveTheirResult)
{
    // This test does not use the fixture, so it installs the factory itself.
    ItemFactory::setInstance(RepositoryFactory::getInstance());
    Repository original;
    // The loop below loads once for each byte of the record, so the chunk is kept small.
    Build(original, 200);
    // The second append works on the child returned by the first, so item 101 lies below the
    // application-specific item and the cuts also run through a nested subtree.
    Item* preset = original.getRootItem()->appendChildItem(AppSpecific::kItemID, kOVSD)->appendChildItem(101, kOVSD);
    ASSERT_NE(preset, nullptr);
    const Bytes good = SavedBytes(original);
    // Every cut is refused, read from an exactly sized copy so that a read past it is seen.
    for (std::size_t n = 0; n < good.size(); ++n) {
        // A new repository for each cut, so nothing left by one failed load can affect the next.
        Repository loaded;
        ASSERT_FALSE(LoadBytes(loaded, Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))))
            << n << " bytes";
    }
    // The size at 40 counts from the start of the root's frame, so adding it to 40 gives the first
    // byte after the root's data. There the child list begins: version at +0, count at +4, first
    // entry at +8.
    const std::size_t list = 40 + static_cast<std::size_t>(OV::GP::ByteOrder::loadLE64(&good[40]));
    // Changes one byte in a copy. `good` stays intact for the next case and for the final load.
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // Offsets are sums of field sizes. The two nested frames of 20 bytes put the base data version
    // at 40 + 20 + 20 = 80 and the root's own at 84. Setting the top byte of the little-endian
    // count, at list + 7, turns 3 children into 0x10000003, or 268435459. In a 12-byte child entry
    // the item id is the last field, hence list + 8 + 4 + 4. A change in the layout has to be
    // carried into these sums.
    struct Case {
        const char* name;
        Bytes bytes;
        ResultType::Value expected;
    } cases[] = {
        {"wrong magic", with(12, 'x'), ResultType::eWrongMagic},
        {"root frame's data version", with(40 + 20 + 20, 2), ResultType::eWrongVersion},
        {"root's own data version", with(40 + 20 + 24, 2), ResultType::eWrongVersion},
        {"root list version", with(list, 2), ResultType::eWrongVersion},
        {"child count beyond the data", with(list + 7, 0x10), ResultType::eFailed},
        {"unknown kind of the first child", with(list + 8 + 4 + 4, 105), ResultType::eUnknownKind},
    };
    for (const Case& c : cases) {
        Repository loaded;
        EXPECT_EQ(LoadBytes(loaded, c.bytes).getValue(), c.expected) << c.name;
    }
    // The unchanged bytes must load and save back identically, which ties each failure above to
    // its one altered byte.
    Repository loaded;
    ASSERT_EQ(LoadBytes(loaded, good).getValue(), ResultType::eOK);
    EXPECT_EQ(SavedBytes(loaded), good);
}

TEST_F(RepositoryFiles, SavesAndLoadsFilesWholeFromMemoryOrFromTheFile)
{
    Repository original;
    Build(original);
    const auto path = dir / "tree.otx";
    ASSERT_EQ(original.save(NameOf(path)).getValue(), ResultType::eOK);
    const Bytes bytes = FileBytes(path);
    // Saving to a file and saving to a stream must give the same bytes. The later tests rely on
    // this when they compare files with SavedBytes.
    EXPECT_EQ(bytes, SavedBytes(original));

    // At the threshold the file is read into memory, one byte below it parsed from the file.
    for (const std::uint64_t limit : {std::uint64_t(bytes.size()), std::uint64_t(bytes.size() - 1)}) {
        ThresholdRepository loaded;
        // Loading fills the existing root object and does not replace it, so a root pointer or
        // handle taken before the load still refers to the tree's root afterwards.
        Item* const root = loaded.getRootItem();
        ReadContext context;
        ASSERT_EQ(loaded.loadFile(NameOf(path), context, limit).getValue(), ResultType::eOK) << limit;
        EXPECT_EQ(loaded.getRootItem(), root) << "the same root object";
        EXPECT_EQ(SavedBytes(loaded), bytes) << limit;
    }
    // The same file through the ordinary call, without a limit passed in.
    Repository byName;
    ASSERT_EQ(byName.load(NameOf(path)).getValue(), ResultType::eOK);
    EXPECT_EQ(SavedBytes(byName), bytes);
}

TEST_F(RepositoryFiles, FilesThatCannotBeOpenedOrWrittenGive9AndResaveIsRefused)
{
    Repository repository;
    Build(repository);
    Item* const root = repository.getRootItem();
    // Opening fails before anything in the tree is changed, so the repository keeps both its root
    // object and its two children.
    EXPECT_EQ(repository.load(NameOf(dir / "missing.otx")).getValue(), ResultType::eCannotOpen);
    EXPECT_EQ(repository.getRootItem(), root);
    EXPECT_EQ(root->getNumChildItems(), 2u) << "the tree is untouched";
    EXPECT_EQ(repository.save(NameOf(dir / "no folder" / "tree.otx")).getValue(), ResultType::eCannotOpen);

    const auto path = dir.write("kept.otx", "old content");
    // Both forms of resave report failure and leave the existing file's content alone.
    EXPECT_EQ(repository.resave(NameOf(path)).getValue(), ResultType::eFailed);
    WriteContext context;
    EXPECT_EQ(repository.resave(NameOf(path), context).getValue(), ResultType::eFailed);
    EXPECT_EQ(dir.read("kept.otx"), "old content");
    // A tree that cannot be written (an item not loaded) leaves the file as it was.
    const auto tree = dir / "tree.otx";
    ASSERT_EQ(repository.save(NameOf(tree)).getValue(), ResultType::eOK);
    const Bytes saved = FileBytes(tree);
    ReadContext selection;
    selection.setReadSelection(BinaryChunkItem::kItemID, kOVSD, ReadContext::eDeferSelected);
    Repository selective;
    ASSERT_EQ(selective.load(NameOf(tree), selection).getValue(), ResultType::eOK);
    // The tree now differs from the file, so a save that went through would change the bytes. The
    // two chunks that are still deferred make the save stop with eNotLoaded, and the equal bytes
    // below show that the file was not replaced.
    selective.getRootItem()->appendChildItem(Item::kItemID, kOVSD);
    EXPECT_EQ(selective.save(NameOf(tree)).getValue(), ResultType::eNotLoaded);
    EXPECT_EQ(FileBytes(tree), saved);
}

TEST_F(RepositoryFiles, DeferredItemsAreReadFromTheFileLater)
{
    Repository original;
    Build(original);
    const auto path = dir / "tree.otx";
    ASSERT_EQ(original.save(NameOf(path)).getValue(), ResultType::eOK);
    const Bytes bytes = FileBytes(path);

    Repository loaded;
    ReadContext context;
    // Only items of the selected kind are put off. The plain item is read at once, which is why
    // its deferred child can be reached through it below.
    context.setReadSelection(BinaryChunkItem::kItemID, kOVSD, ReadContext::eDeferSelected);
    ASSERT_EQ(loaded.load(NameOf(path), context).getValue(), ResultType::eOK);
    const HItem shallow(loaded.getRootItem()->getChildItemAtPos(1));
    const HItem deep(loaded.getRootItem()->getChildItemAtPos(0)->getChildItemAtPos(0));
    EXPECT_TRUE(shallow.getItem()->isNotLoaded());
    EXPECT_TRUE(deep.getItem()->isNotLoaded());
    // One record for each deferred item, the deep chunk and the shallow one.
    EXPECT_EQ(context.getDeferredReadInfo().size(), 2u);
    // Saving a tree with deferred items is refused, since their content is not in memory to be
    // written.
    ResultType refused;
    SavedBytes(loaded, &refused);
    EXPECT_EQ(refused.getValue(), ResultType::eNotLoaded);

    // Refusals: no item, no file, and an item the map does not know.
    const ItemStreamInfoMap map = context.getDeferredReadInfo();
    EXPECT_FALSE(loaded.applyDeferredRead(HItem(), NameOf(path), map, ReadContext::kNoDepthLimit));
    EXPECT_FALSE(loaded.applyDeferredRead(shallow, NameOf(dir / "missing.otx"), map, ReadContext::kNoDepthLimit));
    // File and item are both good here. The read fails because the empty map has no record of
    // where the item's data lies.
    EXPECT_FALSE(loaded.applyDeferredRead(shallow, NameOf(path), ItemStreamInfoMap(), 0));
    EXPECT_TRUE(shallow.getItem()->isNotLoaded());

    // By file name and map: the item alone; by stream and context: the rest from the root down.
    ASSERT_TRUE(loaded.applyDeferredRead(shallow, NameOf(path), map, 0));
    EXPECT_FALSE(shallow.getItem()->isNotLoaded());
    EXPECT_EQ(static_cast<BinaryChunkItem*>(shallow.getItem())->getChunk().getSize(), 3000u);
    EXPECT_TRUE(deep.getItem()->isNotLoaded());
    OV::GP::FileStorage file;
    ASSERT_TRUE(file.open(NameOf(path), OV::GP::IStorage::eAccessRead));
    OV::GP::Stream stream(&file);
    // A context built from the saved map knows the same deferred items as the one used for the
    // load.
    ReadContext again(map);
    // The root is loaded already, yet the call still walks down from it and reads what is left,
    // here the deep chunk. No depth limit is needed to get there, as the chunk lies two levels
    // down.
    ASSERT_TRUE(loaded.applyDeferredRead(loaded.getRootHandle(), stream, again, ReadContext::kNoDepthLimit));
    EXPECT_FALSE(deep.getItem()->isNotLoaded());
    // Reading in stages must end in the same tree as one full load, byte for byte.
    EXPECT_EQ(SavedBytes(loaded), bytes);
    // The stream and map form on an item that is loaded already reads nothing.
    EXPECT_TRUE(loaded.applyDeferredRead(deep, stream, map, ReadContext::kNoDepthLimit));
}

TEST_F(RepositoryFiles, AContextServesTheLatestLoadOnly)
{
    Repository original;
    Build(original);
    const auto path = dir / "tree.otx";
    ASSERT_EQ(original.save(NameOf(path)).getValue(), ResultType::eOK);
    ReadContext context;
    context.setReadSelection(BinaryChunkItem::kItemID, kOVSD, ReadContext::eDeferSelected);
    Repository first;
    ASSERT_EQ(first.load(NameOf(path), context).getValue(), ResultType::eOK);
    Repository second;
    // The selection set above still holds for this second load, but the records of the first are
    // dropped: the count stays at 2 and does not grow to 4.
    ASSERT_EQ(second.load(NameOf(path), context).getValue(), ResultType::eOK);
    EXPECT_EQ(context.getDeferredReadInfo().size(), 2u) << "the first load's records are gone";
    // The file is unchanged and holds the data, but the context no longer knows this repository's
    // item. To read deferred items after a context is reused, keep a copy of its map first.
    EXPECT_FALSE(first.applyDeferredRead(HItem(first.getRootItem()->getChildItemAtPos(1)), NameOf(path),
                                         context, ReadContext::kNoDepthLimit));
    EXPECT_TRUE(second.applyDeferredRead(HItem(second.getRootItem()->getChildItemAtPos(1)), NameOf(path),
                                         context, ReadContext::kNoDepthLimit));
}

TEST_F(RepositoryFiles, TypeAndReferencedRepositoryComeFromTheLoadedRoot)
{
    Repository original;
    auto& root = static_cast<RepositoryRoot&>(*original.getRootItem());
    ASSERT_TRUE(root.isDerivedFrom(RepositoryRoot::kItemID, kOVSD));
    // A new root starts out with type 1. Type 0, checked further down, is reported while the root
    // is not loaded.
    EXPECT_EQ(original.getRepositoryType(), 1u);
    // A known value to start from: when there is no reference, the call must return false and
    // leave the caller's name as it was.
    FileName untouched = NameOf(dir / "unchanged.otx");
    FileName name = untouched;
    EXPECT_FALSE(original.getReferencedRepository(name)) << "an empty reference";
    EXPECT_EQ(name, untouched);

    root.setRepositoryType(2);
    FileReference reference;
    reference.kind = FileReference::eURL;
    reference.firstText = "file:///usr/local/share/Orvane/Sounds/Warm%20Pad.oti";
    root.setReferencedRepository(reference);
    const auto path = dir / "reference.otx";
    ASSERT_EQ(original.save(NameOf(path)).getValue(), ResultType::eOK);

    Repository loaded;
    ASSERT_EQ(loaded.load(NameOf(path)).getValue(), ResultType::eOK);
    EXPECT_EQ(loaded.getRepositoryType(), 2u);
    FileName referenced;
    const bool found = loaded.getReferencedRepository(referenced);
    FileName expected;
    // The expected outcome comes from resolving the same reference directly, so the test does not
    // assume what this URL resolves to on the machine it runs on.
    EXPECT_EQ(found, reference.get(expected));
    EXPECT_EQ(referenced, expected);

    // While the root is not loaded: type 0 and no reference.
    Repository deferred;
    ReadContext context;
    // Selecting the root's own kind defers the root too. The load still succeeds, with type and
    // reference unknown until the deferred read below.
    context.setReadSelection(RepositoryRoot::kItemID, kOVSD, ReadContext::eDeferSelected);
    ASSERT_EQ(deferred.load(NameOf(path), context).getValue(), ResultType::eOK);
    ASSERT_TRUE(deferred.getRootItem()->isNotLoaded());
    EXPECT_EQ(deferred.getRepositoryType(), 0u);
    name = untouched;
    EXPECT_FALSE(deferred.getReferencedRepository(name));
    EXPECT_EQ(name, untouched);
    // The type is stored in the root itself, so depth 0 is enough to bring it back.
    ASSERT_TRUE(deferred.applyDeferredRead(deferred.getRootHandle(), NameOf(path), context.getDeferredReadInfo(), 0));
    EXPECT_EQ(deferred.getRepositoryType(), 2u);
}

// Repositories on different threads at once share nothing but the factory and the authoring
// record, which are only read.
TEST(Repository, DifferentRepositoriesLoadAndSaveOnDifferentThreads)
{
    // Installed before any thread starts, so the threads find the factory in place and do not
    // write it.
    ItemFactory::setInstance(RepositoryFactory::getInstance());
    Repository original;
    Build(original, 20000);
    original.getRootItem()->appendChildItem(AppSpecific::kItemID, kOVSD)->appendChildItem(101, kOVSD);
    const Bytes bytes = SavedBytes(original);
    // Each thread counts in its own element. Different int elements may be written at the same
    // time without a lock, which would not hold for a vector of bool.
    std::vector<int> same(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < same.size(); ++t)
        threads.emplace_back([&bytes, &same, t] {
            for (int i = 0; i < 10; ++i) {
                Repository loaded;
                // The load runs first, and && skips the comparison if it fails. Each complete
                // round trip adds 1, so ten passes give 10.
                same[t] += LoadBytes(loaded, bytes) && SavedBytes(loaded) == bytes ? 1 : 0;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Read only after the joins, when all the counts are final.
    EXPECT_EQ(same, std::vector<int>(4, 10));
}

// A repository stored as a member of a container file is read through the member's storage,
// deferred reads included; the member is never written in place.
TEST_F(RepositoryFiles, LoadsAMemberOfAContainerFile)
{
    Repository original;
    Build(original);
    const Bytes bytes = SavedBytes(original);
    tessora::test::ContainerBuilder container;
    container.partInfo(0, 1);
    // Another member comes first, so the tree's data does not begin where the container file does,
    // and a read that ignored the member's bounds would not find it.
    container.table({{"before", "BEFORE", 1}, {"tree.otx", std::string(bytes.begin(), bytes.end()), 2}});
    const auto file = dir.write("library.otx", container.str());
    // The `<` separates the container's path from the name of the member inside it.
    const FileName member(NameOf(file).getFull() + "<tree.otx");

    Repository whole;
    ASSERT_EQ(whole.load(member).getValue(), ResultType::eOK);
    EXPECT_EQ(SavedBytes(whole), bytes);

    Repository selective;
    ReadContext context;
    context.setReadSelection(BinaryChunkItem::kItemID, kOVSD, ReadContext::eDeferSelected);
    ASSERT_EQ(selective.load(member, context).getValue(), ResultType::eOK);
    // The deferred read takes the member's name, just as the load did, so both work on the same
    // storage.
    ASSERT_TRUE(selective.applyDeferredRead(selective.getRootHandle(), member, context.getDeferredReadInfo(),
                                            ReadContext::kNoDepthLimit));
    EXPECT_EQ(SavedBytes(selective), bytes);

    // A missing member gives the same result as a missing file.
    EXPECT_EQ(whole.load(FileName(NameOf(file).getFull() + "<missing")).getValue(), ResultType::eCannotOpen);
    EXPECT_EQ(whole.save(member).getValue(), ResultType::eCannotOpen);
    EXPECT_EQ(dir.read("library.otx"), container.str());
}

// An item whose write tells the parent process that the save is under way and then waits to be
// killed; everything before it in the tree has been written by then.
class StallingItem final : public KindItem {
public:
    // The descriptor is only borrowed: the item writes to it and does not close it.
    explicit StallingItem(int signalFd) : KindItem(1, 0x53544C4C), m_fd(signalFd) {}
    ResultType writeItem(Stream& stream, WriteContext& context) const override
    {
        // The item's own data goes out before the signal, so the parent's kill arrives once this
        // item has been written too, but before the save can finish.
        const ResultType r = KindItem::writeItem(stream, context);
        const char mark = 'w';
        // After the mark is sent the process waits until it is killed. The loop is needed because
        // pause() returns after a handled signal. If the mark cannot be sent, the save simply goes
        // on.
        if (::write(m_fd, &mark, 1) == 1)
            for (;;)
                ::pause();
        return r;
    }

private:
    int m_fd;
};

TEST_F(RepositoryFiles, AKillDuringSaveLeavesTheOldFile)
{
    const auto path = dir / "tree.otx";
    Repository old;
    Build(old, 100);
    ASSERT_EQ(old.save(NameOf(path)).getValue(), ResultType::eOK);
    const Bytes before = FileBytes(path);

    // The pipe carries one byte from child to parent, which times the kill by the progress of the
    // save and not by a delay.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child runs only the save and must not return into the test framework, so it leaves
    // through _exit. Status 3 would mean that the save ended without stalling, and the WIFSIGNALED
    // check would then fail.
    if (child == 0) {
        ::close(pipeFds[0]);
        Repository next;
        // 1 << 20 is 1048576 bytes against 100 in the old tree, so there is plenty of new content
        // that could have reached the old file.
        Build(next, 1 << 20);
        // Appended last, so both chunks have been written when the item stalls.
        next.getRootItem()->appendChild(std::make_unique<StallingItem>(pipeFds[1]));
        (void)next.save(NameOf(path));
        ::_exit(3);
    }
    ::close(pipeFds[1]);
    char mark = 0;
    // Blocks until the child has sent its mark. The parent has closed its own write end, so if the
    // child dies early, this returns 0 and does not wait forever.
    const ssize_t got = ::read(pipeFds[0], &mark, 1);
    ::close(pipeFds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    // The child is killed and reaped before `got` is checked, so a failed check leaves no paused
    // process behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(got, 1) << "the child reached the middle of its save";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    // The old content must be there in full, neither shortened nor mixed with the new tree, and it
    // must still load.
    EXPECT_EQ(FileBytes(path), before);
    Repository loaded;
    ASSERT_EQ(loaded.load(NameOf(path)).getValue(), ResultType::eOK);
    EXPECT_EQ(SavedBytes(loaded), before);

    // A save that completes replaces the file whole.
    Repository next;
    // A size other than 100 makes the new file differ from the old one, so the comparison below
    // proves the replacement.
    Build(next, 5000);
    ASSERT_EQ(next.save(NameOf(path)).getValue(), ResultType::eOK);
    EXPECT_EQ(FileBytes(path), SavedBytes(next));
}

} // namespace
