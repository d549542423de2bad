// Container patch bodies in real files: the header completed and kept in the preset's header
// item, the chunk tree as the preset chunk, and the reader of such files with its error codes;
// damaged and cut files are refused; both bodies through the reader chosen by the header.
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/BinPatchData.h"
#include "Engine/StoredForms/BOVSoundItems.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Core/BPatchHeaderV42.h"
#include "OVSound/ControllerGroupCollection.h"
#include "OVSound/ItemUuid.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/SoundInfo2.h"
#include "OVSound/SubtreeItem.h"
#include "gp/Endian.h"
#include "gp/FileName.h"
#include "gp/Hash.h"
#include "gp/IStorage.h"
#include "gp/MemoryStream.h"

#include "FileNameText.h"
#include "TestSupport.h"
#include "../MultiTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using tessora::test::pathOf;

// Binary mode hands over the bytes as stored, which matters because the damage tests cut and patch
// the result by byte offset. A file that can't be opened gives an empty string and no failure
// here.
std::string Slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file is emptied first, so a short image written over a longer one of the same name keeps no
// old tail; Verdict relies on this for its one reused file. The temporary stream closes at the end
// of the statement, before a reader opens the path.
void Spit(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs of repeated bytes between stretches of noise, like a chunk tree.
Bytes TreeBytes(std::size_t n)
{
    Bytes bytes(n);
    // A fixed seed makes the bytes the same in each run. The state depends only on the number of
    // steps, so a shorter tree is a prefix of a longer one: TreeBytes(1999) is TreeBytes(2000)
    // without its last byte.
    std::uint32_t state = 777;
    for (std::size_t i = 0; i < n; ++i) {
        state = state * 1103515245u + 12345u;
        // Stripes of 32 bytes take turns: bytes 0 to 31 are 0, 32 to 63 noise, 64 to 95 are 2, 96
        // to 127 noise. The noise is the top byte of the state, as the low bits of such a
        // generator repeat after short periods.
        bytes[i] = (i / 32) % 2 == 0 ? static_cast<std::uint8_t>(i / 32) : static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// An ASSERT in here leaves only this helper; the caller runs on with the failure recorded.
void WriteChunk(BOVSoundPreset& preset, const Bytes& tree)
{
    OV::SOUND::PresetChunk& chunk = *preset.getPresetChunk();
    OV::GP::Stream* out = chunk.getWriteAccess(false);
    ASSERT_NE(out, nullptr);
    if (!tree.empty())
        out->writeRaw(tree.data(), tree.size());
    ASSERT_TRUE(chunk.releaseWriteAccess());
}

// Reads on from the stream's current position, so a stream can be passed in only once. The read of
// one extra byte must yield 0 bytes, which makes a stream that is too long fail like one that is
// too short.
Bytes ReadAll(OV::GP::Stream& stream, std::size_t n)
{
    Bytes bytes(n);
    EXPECT_EQ(stream.getStorage()->read(bytes.data(), n), n);
    std::uint8_t extra = 0;
    EXPECT_EQ(stream.getStorage()->read(&extra, 1), 0u) << "the stream ends with the tree";
    return bytes;
}

// Provides one engine under the sampler's item factory, with Store to build a whole container file
// from a tree and Rehashed to make header edits that keep the header's hash right. Tests built on
// Store then open the file with a reader and check its code or its data.
class BEnginePatchContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        // The factory instance is global, so the old one is kept for TearDown. The sampler's
        // factory has to be in place before a repository is filled or loaded, because it makes the
        // sampler's own kinds of item.
        m_savedFactory = OV::SOUND::ItemFactory::getInstance();
        OV::SOUND::ItemFactory::setInstance(OVSItemFactory::getInstance());
        m_savedCPUs = BOptions::numCPUsUsed;
        BOptions::numCPUsUsed = 1;
        engine = std::make_unique<BEngine>();
        info.m_strName = "Glass Harp";
        info.m_strAuthor = "Someone";
        OV::SOUND::ControllerGroupAssignments page("Page 1");
        OV::SOUND::ControllerAssignment knob;
        knob.name = "Cutoff";
        knob.hostIndex = 3;
        page.appendAssignment(knob);
        groups.appendGroup(page);
    }
    void TearDown() override
    {
        // The engine goes first, while the CPU count and item factory it was made under are still
        // in force.
        engine.reset();
        BOptions::numCPUsUsed = m_savedCPUs;
        OV::SOUND::ItemFactory::setInstance(m_savedFactory);
    }

    // A container instrument file holding `tree`; `edit` may change the repository between the
    // completed header and the save. Returns the header as completed.
    BPatchHeaderV42 Store(const std::filesystem::path& p, const Bytes& tree, bool belowApplicationItem = false,
                          const std::function<void(BOVSRepository&, BPatchHeaderV42&)>& edit = {})
    {
        BOVSRepository repository;
        BOVSoundPreset* preset = repository.addPreset(belowApplicationItem);
        EXPECT_NE(preset, nullptr);
        // The tree goes in before WritePatchData, which computes the body checksum from the chunk
        // it finds in the preset.
        WriteChunk(*preset, tree);
        preset->setControllerGroups(groups);
        BPatchHeaderV42 header;
        header.InitializeToNew_OTI();
        header.SetLibraryField(0x4200);
        EXPECT_TRUE(engine->WritePatchData(repository, header, &info));
        // An edit runs after the header is complete and before the save, so the writer can't
        // correct it. The header is passed by reference: what an edit changes in it is also in the
        // header returned, unless the edit works on a copy.
        if (edit)
            edit(repository, header);
        EXPECT_TRUE(repository.save(pathOf(p).ToGPFileName()));
        return header;
    }

    // Replaces the header copy by an edited header, rehashed.
    static std::function<void(BOVSRepository&, BPatchHeaderV42&)> Rehashed(std::function<void(BPatchHeaderV42&)> change)
    {
        // The hash is taken after the change and before the header goes into the preset. With a
        // matching hash the reader can't refuse the file on that ground and has to judge the
        // changed field itself.
        return [change](BOVSRepository& repository, BPatchHeaderV42& header) {
            change(header);
            header.CalcHashSum();
            repository.getPreset()->getSoundHeader()->setPatchHeader(header);
        };
    }

    tessora::test::TempDir dir;
    std::unique_ptr<BEngine> engine;
    OV::SOUND::SoundInfo2 info;
    OV::SOUND::ControllerGroupCollection groups;

private:
    int m_savedCPUs = 0;
    OV::SOUND::ItemFactory* m_savedFactory = nullptr;
};

// ---- writing -----------------------------------------------------------------------------------

TEST_F(BEnginePatchContainerTest, WriterCompletesTheHeaderAndKeepsItInThePreset)
{
    const Bytes tree = TreeBytes(5000);
    BOVSRepository repository;
    BOVSoundPreset* preset = repository.addPreset(true);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->getParent()->getItemID(), BOVSRepository::kApplicationItemID);
    EXPECT_TRUE(preset->getUseCompression());
    WriteChunk(*preset, tree);
    BPatchHeaderV42 header;
    header.InitializeToNew_OTM();
    ASSERT_TRUE(engine->WritePatchData(repository, header, &info));

    EXPECT_EQ(header.GetRequiredVersion(), 0x06040000u);
    // The expected checksum starts from 0 and runs over all 5000 plain bytes, although the preset
    // has compression switched on.
    EXPECT_EQ(header.GetBodyChecksum(), crc32_fast(tree.data(), tree.size(), 0)) << "over the uncompressed tree";
    EXPECT_EQ(header.GetBodyLength(), 0u) << "the lengths stay as initialised";
    EXPECT_EQ(header.GetUncompressedLength(), 0u);
    EXPECT_TRUE(header.CheckHashSum());
    BPatchHeaderV42 copy;
    preset->getSoundHeader()->getPatchHeader(copy);
    // All kSize bytes must agree, the hash included, so the copy in the preset has to be made
    // after the last field is set.
    EXPECT_EQ(std::memcmp(copy.bytes, header.bytes, BPatchHeaderV42::kSize), 0);
    EXPECT_EQ(preset->getSoundInfo()->m_strName, "Glass Harp");

    // Without a sound info the preset's stays as it is.
    info.m_strName = "Other";
    // The name in info has changed by now, so finding the old name in the preset shows that a null
    // info leaves it alone.
    ASSERT_TRUE(engine->WritePatchData(repository, header, nullptr));
    EXPECT_EQ(preset->getSoundInfo()->m_strName, "Glass Harp");

    BOVSRepository empty;
    EXPECT_FALSE(engine->WritePatchData(empty, header, &info)) << "nowhere to keep the header";
}

// ---- reading -----------------------------------------------------------------------------------

TEST_F(BEnginePatchContainerTest, ReaderGivesTheChunkTreeHeaderAndPresetData)
{
    // A preset can hang at two depths and the reader has to find it at either. The second round
    // overwrites the file of the first.
    for (const bool belowApplicationItem : {false, true}) {
        SCOPED_TRACE(belowApplicationItem ? "below the application item" : "below the root");
        const Bytes tree = TreeBytes(70000);
        const auto path = dir / "harp.oti";
        // Filled through the edit hook, since the repository is gone once Store returns; the hook
        // changes nothing.
        OV::SOUND::ItemUuid uuid;
        const BPatchHeaderV42 written = Store(path, tree, belowApplicationItem,
                                              [&](BOVSRepository& r, BPatchHeaderV42&) { uuid = r.getPreset()->getUuid(); });
        const BFileName name = pathOf(path);
        ASSERT_EQ(BCheckPatchHeader::GetHeaderVersion(name), BCheckPatchHeader::kGenItemContainer);

        OV::SOUND::SoundInfo2 read;
        // getPatchData picks the reader class from the generation number. The cast below checks
        // that it is the container reader and fails on a null result too.
        const auto reader =
            SER::BinPatchData::getPatchData(BCheckPatchHeader::kGenItemContainer, engine.get(), name, &read);
        ASSERT_NE(dynamic_cast<SER::T43BinPatchData*>(reader.get()), nullptr);
        ASSERT_TRUE(reader->isValid());
        EXPECT_EQ(reader->getErrorCode(), SER::eSerSuccess);
        EXPECT_EQ(std::memcmp(reader->getHeader().bytes, written.bytes, BPatchHeaderV42::kSize), 0);
        EXPECT_EQ(reader->getHeader().GetLibraryField(), 0x4200);
        EXPECT_EQ(read.m_strName, "Glass Harp");
        EXPECT_EQ(read.m_strAuthor, "Someone");
        ASSERT_NE(reader->getCtrlAssignments(), nullptr);
        ASSERT_EQ(reader->getCtrlAssignments()->getNumGroups(), 1);
        EXPECT_EQ(reader->getCtrlAssignments()->getGroup(0)->getName(), "Page 1");
        EXPECT_EQ(reader->getCtrlAssignments()->getGroup(0)->getAssignment(0)->hostIndex, 3u);
        ASSERT_NE(reader->getUuid(), nullptr);
        EXPECT_EQ(*reader->getUuid(), uuid);
        OV::GP::Stream* stream = reader->getBinaryStream();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->getByteOrder(), OV::GP::Endian::eLittleEndian);
        EXPECT_EQ(ReadAll(*stream, tree.size()), tree);
    }
}

TEST_F(BEnginePatchContainerTest, BothBodiesReadTheSameThroughTheReaderTheirHeaderPicks)
{
    const Bytes tree = TreeBytes(3000);
    const auto container = dir / "container.oti";
    Store(container, tree);
    const auto bare = dir / "bare.oti";
    {
        // The bare file comes from the WritePatchData overload that takes a file and a body
        // stream. It gets the same tree, file type and library field as Store uses, so both files
        // must give the same answers below.
        OV::GP::MemoryStream body;
        ASSERT_TRUE(body.init(OV::GP::IStorage::eAccessReadWrite, 1024, 1.5f));
        body.writeRaw(tree.data(), tree.size());
        BPatchHeaderV42 header;
        header.InitializeToNew_OTI();
        header.SetLibraryField(0x4200);
        BFile file;
        ASSERT_EQ(file.Open(pathOf(bare), true, true, 0), BFile::kOk);
        ASSERT_TRUE(engine->WritePatchData(file, header, body, nullptr));
        file.Close();
    }
    struct Row {
        std::filesystem::path file;
        int version;
    };
    for (const Row& row :
         {Row{bare, BCheckPatchHeader::kGenCurrent}, Row{container, BCheckPatchHeader::kGenItemContainer}}) {
        SCOPED_TRACE(row.file.filename().string());
        const BFileName name = pathOf(row.file);
        ASSERT_EQ(BCheckPatchHeader::GetHeaderVersion(name), row.version);
        const auto reader = SER::BinPatchData::getPatchData(row.version, engine.get(), name, nullptr);
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(reader->isValid());
        EXPECT_EQ(reader->getHeader().GetFileType(), BPatchHeaderV42::kTypeInstrument);
        EXPECT_EQ(reader->getHeader().GetLibraryField(), 0x4200);
        EXPECT_EQ(reader->getHeader().GetRequiredVersion(), 0x06040000u);
        EXPECT_EQ(ReadAll(*reader->getBinaryStream(), tree.size()), tree);
    }
    // The number alone decides here: the container file is good, yet these numbers give a null
    // pointer, which a caller has to check for.
    for (const int version : {0, 1, 2, 5})
        EXPECT_EQ(SER::BinPatchData::getPatchData(version, engine.get(), pathOf(container), nullptr), nullptr)
            << version;
}

TEST_F(BEnginePatchContainerTest, ReaderRefusesWithTheCodeOfEachFault)
{
    const Bytes tree = TreeBytes(2000);
    using Edit = std::function<void(BOVSRepository&, BPatchHeaderV42&)>;
    struct Row {
        const char* what;
        Edit edit;
        int code;
    };
    // The first two rows are controls: the file as Store writes it, and one changed through
    // Rehashed that must still read, which shows that rehashing does no harm. The others spoil one
    // thing each, except the row with two faults, whose code tells which check comes first.
    const Row rows[] = {
        {"as written", {}, SER::eSerSuccess},
        {"oldest readable requirement",
         Rehashed([](BPatchHeaderV42& h) { h.SetRequiredVersion(BPatchHeaderV42::createAppVersionNumber(6, 4, 0, 0)); }),
         SER::eSerSuccess},
        {"newer program needed",
         Rehashed([](BPatchHeaderV42& h) { h.SetRequiredVersion(BPatchHeaderV42::createAppVersionNumber(6, 4, 3, 0)); }),
         SER::eSerNewerApplicationNeeded},
        {"wrong second magic",
         Rehashed([](BPatchHeaderV42& h) { std::memset(h.bytes + BPatchHeaderV42::kOffSecondMagic, 0x5a, 4); }),
         SER::eSerNoPatchData},
        {"header not rehashed",
         [](BOVSRepository& r, BPatchHeaderV42& h) {
             // The stored hash still belongs to the old field value, which is enough for a
             // refusal.
             h.SetLibraryField(0x4201);
             r.getPreset()->getSoundHeader()->setPatchHeader(h);
         },
         SER::eSerFileCorrupt},
        {"checksum of another tree", Rehashed([](BPatchHeaderV42& h) { h.SetBodyChecksum(h.GetBodyChecksum() ^ 1); }),
         SER::eSerFileCorrupt},
        // The checksum is checked before the requirement.
        {"newer and damaged",
         Rehashed([](BPatchHeaderV42& h) {
             h.SetRequiredVersion(BPatchHeaderV42::createAppVersionNumber(7, 0, 0, 0));
             // With both faults present, the code depends only on the order of the reader's
             // checks; the requirement alone would give eSerNewerApplicationNeeded, as 6.4.3 does
             // above.
             h.SetBodyChecksum(0);
         }),
         SER::eSerFileCorrupt},
        {"tree changed after the header",
         [](BOVSRepository& r, BPatchHeaderV42&) { WriteChunk(*r.getPreset(), TreeBytes(1999)); }, SER::eSerFileCorrupt},
        {"no preset chunk",
         [](BOVSRepository& r, BPatchHeaderV42&) {
             // The chunk hangs in the subtree item, so the holder's children and the item's own
             // are both removed. The assertion that follows makes sure it is gone; otherwise the
             // row would test a whole file.
             auto* subtree = static_cast<OV::SOUND::SubtreeItem*>(r.getPreset()->getChildItem(OV::SOUND::Preset::kSubtreeKey));
             subtree->getHolder().removeAllChildItems();
             subtree->removeAllChildItems();
             ASSERT_EQ(r.getPreset()->getPresetChunk(), nullptr);
         },
         SER::eSerFileCorrupt},
        {"header item empty",
         [](BOVSRepository& r, BPatchHeaderV42&) { r.getPreset()->getSoundHeader()->setHeaderBytes({}); },
         SER::eSerNoPatchData},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto path = dir / "edited.oti";
        Store(path, tree, false, row.edit);
        // The container reader is built directly, so the choice by generation plays no part. Code,
        // validity and stream must agree: a refused file offers no stream.
        SER::T43BinPatchData reader(engine.get(), pathOf(path), nullptr);
        EXPECT_EQ(reader.getErrorCode(), row.code);
        EXPECT_EQ(reader.isValid(), row.code == SER::eSerSuccess);
        EXPECT_EQ(reader.getBinaryStream() != nullptr, row.code == SER::eSerSuccess);
    }
}

TEST_F(BEnginePatchContainerTest, FilesThatAreNoContainerBodyOfTheSampler)
{
    // A tree that loads but holds no preset of the sampler.
    const auto foreign = dir / "foreign.oti";
    {
        // A repository with the application item and nothing below it loads without fault but has
        // no preset to take a header from, hence eSerNoPatchData and not eSerFileCorrupt.
        BOVSRepository repository;
        ASSERT_NE(repository.getRootItem()->appendChildItem(BOVSRepository::kApplicationItemID,
                                                            OV::SOUND::Item::kDomainOVSD),
                  nullptr);
        ASSERT_TRUE(repository.save(pathOf(foreign).ToGPFileName()));
    }
    const auto junk = dir / "junk.oti";
    Spit(junk, std::string(600, 'x'));
    struct Row {
        std::filesystem::path file;
        int code;
    };
    for (const Row& row : {Row{dir / "missing.oti", SER::eSerNoPatchData}, Row{foreign, SER::eSerNoPatchData},
                           Row{junk, SER::eSerFileCorrupt}}) {
        SCOPED_TRACE(row.file.filename().string());
        SER::T43BinPatchData reader(engine.get(), pathOf(row.file), nullptr);
        EXPECT_EQ(reader.getErrorCode(), row.code);
        EXPECT_FALSE(reader.isValid());
        EXPECT_EQ(reader.getCtrlAssignments(), nullptr);
    }
    // With an engine this file gives eSerNoPatchData, so the different code here comes from the
    // null engine.
    SER::T43BinPatchData unfinished(nullptr, pathOf(foreign), nullptr);
    EXPECT_EQ(unfinished.getErrorCode(), SER::eSerOtherException);
    EXPECT_FALSE(unfinished.isValid());
}

TEST_F(BEnginePatchContainerTest, HeaderCopyFromTheOtherByteOrderReadsInNativeOrder)
{
    const Bytes tree = TreeBytes(400);
    const auto path = dir / "swapped.oti";
    const BPatchHeaderV42 written = Store(path, tree, false, [](BOVSRepository& r, BPatchHeaderV42& h) {
        // The swap is done on a copy, so the header that Store returns stays in native order and
        // serves as the expected result below.
        BPatchHeaderV42 swapped = h;
        swapped.SwapByteOrder();
        ASSERT_TRUE(swapped.IsByteSwapped());
        r.getPreset()->getSoundHeader()->setPatchHeader(swapped);
    });
    SER::T43BinPatchData reader(engine.get(), pathOf(path), nullptr);
    ASSERT_TRUE(reader.isValid());
    EXPECT_FALSE(reader.getHeader().IsByteSwapped());
    EXPECT_EQ(std::memcmp(reader.getHeader().bytes, written.bytes, BPatchHeaderV42::kSize), 0);
    // The chunk tree keeps the order the container gives it.
    EXPECT_EQ(reader.getBinaryStream()->getByteOrder(), OV::GP::Endian::eLittleEndian);
}

// ---- damage anywhere ---------------------------------------------------------------------------

class DamagedContainerTest : public BEnginePatchContainerTest {
protected:
    // The base runs first because Store needs its engine and factory. The tree has just five
    // stripes of 32 bytes, as the tests below write and read a file for each byte of the good one.
    void SetUp() override
    {
        BEnginePatchContainerTest::SetUp();
        tree = TreeBytes(160);
        header = Store(dir / "good.oti", tree);
        good = Slurp(dir / "good.oti");
    }
    // The reader's verdict on these bytes as a file: when it reads, the header and chunk tree it
    // gives must be the ones written.
    int Verdict(const std::string& bytes)
    {
        const auto path = dir / "damaged.oti";
        Spit(path, bytes);
        SER::T43BinPatchData reader(engine.get(), pathOf(path), nullptr);
        // A refused file ends here with its code. An accepted one is compared with the good header
        // and tree, so a difference is reported even when the caller drops the returned code.
        if (!reader.isValid())
            return reader.getErrorCode();
        EXPECT_EQ(std::memcmp(reader.getHeader().bytes, header.bytes, BPatchHeaderV42::kSize), 0);
        EXPECT_EQ(ReadAll(*reader.getBinaryStream(), tree.size()), tree);
        return SER::eSerSuccess;
    }

    Bytes tree;
    BPatchHeaderV42 header;
    std::string good;
};

TEST_F(DamagedContainerTest, FileCutAnywhereIsRefused)
{
    // A control: if the whole file did not read, the refusals below would prove nothing.
    ASSERT_EQ(Verdict(good), SER::eSerSuccess);
    // Runs from length 0, an empty file, to one byte short of the whole.
    for (std::size_t length = 0; length < good.size(); ++length) {
        const int code = Verdict(good.substr(0, length));
        EXPECT_NE(code, SER::eSerSuccess) << "cut at " << length;
        EXPECT_TRUE(code == SER::eSerFileCorrupt || code == SER::eSerNoPatchData) << "cut at " << length;
    }
}

TEST_F(DamagedContainerTest, ChangedByteIsRefusedOrChangesNeitherHeaderNorTree)
{
    // The header copy is stored as it stands.
    const std::string headerBytes(reinterpret_cast<const char*>(header.bytes), BPatchHeaderV42::kSize);
    // Finding the copy by its bytes works because it is stored uncompressed and in the order held
    // in memory.
    const std::size_t at = good.find(headerBytes);
    ASSERT_NE(at, std::string::npos);
    for (std::size_t i = 0; i < BPatchHeaderV42::kSize; ++i) {
        std::string bytes = good;
        bytes[at + i] ^= 0x01;
        // The four bytes of the second magic are judged before the header's hash, so damage there
        // means no patch data. A flip elsewhere in the header, even in the hash itself, makes hash
        // and content disagree.
        const bool inSecondMagic = i >= BPatchHeaderV42::kOffSecondMagic && i < BPatchHeaderV42::kOffSecondMagic + 4;
        EXPECT_EQ(Verdict(bytes), inSecondMagic ? SER::eSerNoPatchData : SER::eSerFileCorrupt) << "header byte " << i;
    }
    // Any other byte: refused, or read with the same header and chunk tree (bytes of the
    // preset's other data, such as its texts, are not covered by the checks).
    for (std::size_t i = 0; i < good.size(); ++i) {
        if (i >= at && i < at + BPatchHeaderV42::kSize)
            continue;
        std::string bytes = good;
        bytes[i] ^= 0x10;
        SCOPED_TRACE(i);
        // The code needs no check, since refusal and success are both allowed; Verdict's own
        // comparisons report a changed header or tree.
        Verdict(bytes);
    }
}

} // namespace
