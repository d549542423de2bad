// Bare patch bodies (header, compressed chunk tree) through real and memory files, the
// patch-data readers, and the library fields that files take from their instruments.
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/BinPatchData.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "Core/BPatchHeaderV42.h"
#include "gp/Endian.h"
#include "gp/IStorage.h"
#include "gp/MemoryStream.h"

#include "FileNameText.h"
#include "TestSupport.h"
#include "../MultiTestPool.h"

#include <gtest/gtest.h>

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

using tessora::test::pathOf;

// Returns the file's raw bytes; binary mode keeps line-end translation from altering them. A file
// that cannot be opened gives an empty string rather than a failure, so callers check the size or
// the content themselves.
std::string Slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file: truncation matters when a shorter image follows a longer one under the
// same name. The stream is a temporary, so it is flushed and closed by the end of the statement
// and the next open sees the bytes.
void Spit(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs of repeated bytes between stretches of noise, so that both literals and matches occur.
std::vector<std::uint8_t> ChunkTreeBytes(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    // The seed is fixed, so a given length yields the same bytes on each call and failures can be
    // reproduced.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        // A linear congruential step; the unsigned product wraps modulo 2^32, which is well
        // defined.
        state = state * 1103515245u + 12345u;
        // Blocks of 64 bytes repeat in threes: the first is a run of its own block number, the
        // next two are noise. For example i = 200 lies in block 3, and 3 % 3 == 0, so the byte is
        // 3; i = 64 to 191 is noise. The noise is taken from the top byte because the low bits of
        // such a generator repeat after short periods.
        bytes[i] = (i / 64) % 3 == 0 ? static_cast<std::uint8_t>(i / 64) : static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// A body stream holding the bytes up to its position, as a chunk-tree writer leaves it.
void FillBody(OV::GP::MemoryStream& body, const std::vector<std::uint8_t>& bytes)
{
    // A failed ASSERT returns from this helper only, not from the caller, and it needs a void
    // function; that is why the stream is filled through a reference instead of being returned.
    ASSERT_TRUE(body.init(OV::GP::IStorage::eAccessReadWrite, 1024, 1.5f));
    // An empty vector may have a null data pointer, so nothing is written and the stream stays at
    // position zero. That is the state the empty chunk tree case relies on.
    if (!bytes.empty())
        body.writeRaw(bytes.data(), bytes.size());
}

// Copies the storage from its start up to its size, not from the current position, so the result
// can be compared with the complete tree at once.
std::vector<std::uint8_t> BodyBytes(const OV::GP::MemoryStream& body)
{
    const OV::GP::MemoryStorage& storage = body.getMemoryStorage();
    return {storage.getData(), storage.getData() + storage.getSize()};
}

// The file must hold at least kSize bytes, since memcpy does not look at the string's length.
// Callers use it on images that were written with a full header.
BPatchHeaderV42 HeaderOf(const std::string& file)
{
    BPatchHeaderV42 header;
    std::memcpy(header.bytes, file.data(), BPatchHeaderV42::kSize);
    return header;
}

// Overwrites the header in place and leaves the body bytes behind it untouched. The string must
// already be at least kSize bytes long.
void PutHeader(std::string& file, const BPatchHeaderV42& header)
{
    std::memcpy(file.data(), header.bytes, BPatchHeaderV42::kSize);
}

class BEnginePatchDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        // The CPU count is a global option that outlives the fixture, so the old value is kept and
        // put back in TearDown. It is set to one before the engine is built, so construction
        // already runs with it.
        m_savedCPUs = BOptions::numCPUsUsed;
        BOptions::numCPUsUsed = 1;
        engine = std::make_unique<BEngine>();
    }
    void TearDown() override
    {
        // The engine goes first, while the CPU count it was built with still applies.
        engine.reset();
        BOptions::numCPUsUsed = m_savedCPUs;
    }

    // Writes `bytes` as the chunk tree of a new instrument file; returns the header it wrote.
    BPatchHeaderV42 Store(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes)
    {
        OV::GP::MemoryStream body;
        FillBody(body, bytes);
        BPatchHeaderV42 header;
        header.InitializeToNew_OTI();
        BFile file;
        // Store returns a value, so it has to use EXPECT: a failing ASSERT would need a void
        // function. Execution therefore continues after a failed open or write, and the test
        // reports it.
        EXPECT_EQ(file.Open(pathOf(p), true, true, 0), BFile::kOk);
        EXPECT_TRUE(engine->WritePatchData(file, header, body, nullptr));
        // Closed before returning because the tests go on to read the file by path.
        file.Close();
        return header;
    }

    // Hands back the engine's code unjudged, so callers can expect success or a particular
    // refusal. The header and body are filled through the references, and the file is closed
    // whatever the code is.
    int Extract(const std::filesystem::path& p, BPatchHeaderV42& header, OV::GP::MemoryStream& body)
    {
        BFile file;
        EXPECT_EQ(file.Open(pathOf(p), false, false, 0), BFile::kOk);
        const int code = engine->ExtractPatchData(file, header, body, nullptr);
        file.Close();
        return code;
    }

    tessora::test::TempDir dir;
    std::unique_ptr<BEngine> engine;

private:
    int m_savedCPUs = 0;
};

// ---- writing and reading back ----------------------------------------------------------------

TEST_F(BEnginePatchDataTest, BodiesRoundTripWithTheLevelChosenBySize)
{
    struct Row {
        std::size_t size;
        int level;
    };
    // The sizes sit on both sides of the level limit: 65535 bytes still use level 1, 65536 already
    // use level 2. One byte is the smallest tree that can be read back.
    for (const Row& row : {Row{1, 1}, Row{65535, 1}, Row{65536, 2}, Row{300000, 2}}) {
        SCOPED_TRACE(row.size);
        const std::vector<std::uint8_t> tree = ChunkTreeBytes(row.size);
        const auto path = dir / "body.oti";
        const BPatchHeaderV42 written = Store(path, tree);

        const std::string file = Slurp(path);
        // Also guards the access to file[kSize] further down, which needs at least one body byte.
        ASSERT_GT(file.size(), BPatchHeaderV42::kSize);
        const BPatchHeaderV42 onDisk = HeaderOf(file);
        // WritePatchData completes the caller's header object in place, lengths and hash included,
        // so the copy in memory must equal the one on disk.
        EXPECT_EQ(std::memcmp(onDisk.bytes, written.bytes, BPatchHeaderV42::kSize), 0);
        // The stored length counts the compressed bytes alone, and nothing follows them in the
        // file.
        EXPECT_EQ(onDisk.GetBodyLength(), file.size() - BPatchHeaderV42::kSize);
        EXPECT_EQ(onDisk.GetUncompressedLength(), row.size);
        EXPECT_EQ(onDisk.GetRequiredVersion(), 0x06040000u);
        EXPECT_EQ(onDisk.GetFileType(), BPatchHeaderV42::kTypeInstrument);
        EXPECT_TRUE(onDisk.CheckHashSum());
        // The level sits in the top three bits of the block's first byte.
        EXPECT_EQ((static_cast<unsigned char>(file[BPatchHeaderV42::kSize]) >> 5) + 1, row.level);

        BPatchHeaderV42 header;
        OV::GP::MemoryStream body;
        body.setByteOrder(OV::GP::Endian::eBigEndian); // a stream reused from a swapped file
        ASSERT_EQ(Extract(path, header, body), SER::eSerSuccess);
        EXPECT_EQ(std::memcmp(header.bytes, written.bytes, BPatchHeaderV42::kSize), 0);
        EXPECT_EQ(BodyBytes(body), tree);
        // Extraction leaves the stream rewound, so a consumer can start reading without a seek of
        // its own.
        EXPECT_EQ(body.getMemoryStorage().getPos64(), 0);
        // The big-endian setting made before the call must not survive: the reader sets the order
        // from the file it has just read.
        EXPECT_EQ(body.getByteOrder(), OV::GP::Endian::eLittleEndian);
    }
}

TEST_F(BEnginePatchDataTest, MemoryFilesCarryTheSameBodyFromTheirPosition)
{
    const std::vector<std::uint8_t> tree = ChunkTreeBytes(5000);
    OV::GP::MemoryStream body;
    FillBody(body, tree);
    BPatchHeaderV42 header;
    header.InitializeToNew_OTG();

    BFileMem out;
    ASSERT_EQ(out.OpenMem(nullptr, 0, true), BFile::kOk);
    const char prefix[] = "lead";
    // Four bytes without the terminating null, so the header starts at offset 4 and not at the
    // beginning of the memory file.
    out.Write(prefix, 4);
    ASSERT_TRUE(engine->WritePatchData(out, header, body, nullptr));
    std::string image(static_cast<const char*>(out.GetInternalBuffer()), static_cast<std::size_t>(out.GetLenBytes()));
    // Bytes behind the body show that the reader goes by the length in the header and not by the
    // end of the file.
    image += "tail";

    BFileMem in;
    ASSERT_EQ(in.OpenMem(image.data(), static_cast<int>(image.size()), false), BFile::kOk);
    // Reading starts at the current position, so the four leading bytes are skipped here by hand.
    in.Seek(4, false);
    BPatchHeaderV42 read;
    OV::GP::MemoryStream readBody;
    ASSERT_EQ(engine->ExtractPatchData(in, read, readBody, nullptr), SER::eSerSuccess);
    EXPECT_EQ(read.GetFileType(), BPatchHeaderV42::kTypeGroup);
    EXPECT_EQ(BodyBytes(readBody), tree);
    // The reader stops right behind the compressed body.
    EXPECT_EQ(in.Tell(), static_cast<int>(image.size()) - 4);
}

// Writing and reading differ on purpose here: an empty tree gives a file that is a header and
// nothing more, yet reading refuses a body length of zero with eSerReadFailure.
TEST_F(BEnginePatchDataTest, EmptyChunkTreeIsWrittenButRefused)
{
    const auto path = dir / "empty.oti";
    const BPatchHeaderV42 written = Store(path, {});
    EXPECT_EQ(written.GetBodyLength(), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), BPatchHeaderV42::kSize);
    BPatchHeaderV42 header;
    OV::GP::MemoryStream body;
    EXPECT_EQ(Extract(path, header, body), SER::eSerReadFailure);
}

TEST_F(BEnginePatchDataTest, FileFromTheOtherByteOrderIsReadInThatOrder)
{
    // A chunk tree as a big-endian machine writes it.
    OV::GP::MemoryStream tree;
    ASSERT_TRUE(tree.init(OV::GP::IStorage::eAccessReadWrite, 64, 1.5f));
    // Set before the first write, since the order takes effect as each value is stored.
    tree.setByteOrder(OV::GP::Endian::eBigEndian);
    tree.writeU16(0x3e);
    tree.writeU32(0x11223344);
    tree.writeF32(1.5f);
    tree.writeWString("Ausgang");
    BPatchHeaderV42 header;
    header.InitializeToNew_OutputConf();
    // The two bytes differ, so a missed swap would show: 0x4200 would come back as 0x0042.
    header.SetLibraryField(0x4200);
    BFileMem out;
    ASSERT_EQ(out.OpenMem(nullptr, 0, true), BFile::kOk);
    ASSERT_TRUE(engine->WritePatchData(out, header, tree, nullptr));
    std::string image(static_cast<const char*>(out.GetInternalBuffer()), static_cast<std::size_t>(out.GetLenBytes()));
    BPatchHeaderV42 swapped = HeaderOf(image);
    // Only the header is turned round. The chunk tree was already big-endian when it was
    // compressed, and the compressed block stays as it is.
    swapped.SwapByteOrder();
    ASSERT_TRUE(swapped.IsByteSwapped());
    PutHeader(image, swapped);
    const auto path = dir / "swapped.cfg";
    Spit(path, image);

    BPatchHeaderV42 read;
    OV::GP::MemoryStream body;
    ASSERT_EQ(Extract(path, read, body), SER::eSerSuccess);
    // The caller gets the header back in native order; the foreign order survives only as the byte
    // order of the body stream.
    EXPECT_FALSE(read.IsByteSwapped());
    EXPECT_EQ(read.GetLibraryField(), 0x4200);
    EXPECT_EQ(read.GetFileType(), BPatchHeaderV42::kTypeOutputConf);
    EXPECT_EQ(body.getByteOrder(), OV::GP::Endian::eBigEndian);
    // The values must be read in the sequence and widths in which they were written. In the wrong
    // order this one would come out as 0x3e00.
    EXPECT_EQ(body.readU16(), 0x3e);
    EXPECT_EQ(body.readU32(), 0x11223344u);
    EXPECT_EQ(body.readF32(), 1.5f);
    EXPECT_EQ(body.readWString(), "Ausgang");
    EXPECT_FALSE(body.getMemoryStorage().hasError());
}

// ---- refused files ---------------------------------------------------------------------------

TEST_F(BEnginePatchDataTest, DamagedOrForeignFilesGiveTheirCodes)
{
    const auto original = dir / "original.oti";
    Store(original, ChunkTreeBytes(4000));
    const std::string good = Slurp(original);

    // Header edits keep a valid hash unless the row is about the hash.
    auto rehashed = [](std::function<void(BPatchHeaderV42&)> edit) {
        // The edit is captured by value because the parameter of the outer lambda is gone by the
        // time the returned function runs.
        return [edit](std::string& file) {
            BPatchHeaderV42 header = HeaderOf(file);
            edit(header);
            // Must follow the edit. With a stale hash the header rows would stop at the hash check
            // with eSerFileCorrupt and never reach the check they are about.
            header.CalcHashSum();
            PutHeader(file, header);
        };
    };
    // The edit receives the whole file image, so a row can shorten the file as well as change
    // bytes in it.
    struct Row {
        const char* what;
        std::function<void(std::string&)> edit;
        int code;
    };
    // The unedited first row is the control. Versions compare as unsigned: 0x80000000 would be
    // negative as a signed number and pass as old. A file too short for a header, or a body length
    // of zero, is a read failure, while a header followed by too little body is corrupt.
    // Uncompressed lengths off by one in either direction are refused, so the decompressed size
    // must match exactly.
    const Row rows[] = {
        {"as written", [](std::string&) {}, SER::eSerSuccess},
        {"oldest readable requirement",
         rehashed([](BPatchHeaderV42& h) { h.SetRequiredVersion(BPatchHeaderV42::createAppVersionNumber(6, 4, 0, 0)); }),
         SER::eSerSuccess},
        {"newer program needed",
         rehashed([](BPatchHeaderV42& h) { h.SetRequiredVersion(BPatchHeaderV42::createAppVersionNumber(6, 4, 3, 0)); }),
         SER::eSerNewerApplicationNeeded},
        {"requirement above the sign bit", rehashed([](BPatchHeaderV42& h) { h.SetRequiredVersion(0x80000000u); }),
         SER::eSerNewerApplicationNeeded},
        {"wrong second magic",
         rehashed([](BPatchHeaderV42& h) { std::memset(h.bytes + BPatchHeaderV42::kOffSecondMagic, 0x5a, 4); }), 2},
        {"body byte changed", [](std::string& f) { f[BPatchHeaderV42::kSize + 17] ^= 0x20; }, SER::eSerFileCorrupt},
        {"last body byte changed", [](std::string& f) { f.back() ^= 0x01; }, SER::eSerFileCorrupt},
        {"cut inside the body", [](std::string& f) { f.resize(f.size() - 1); }, SER::eSerFileCorrupt},
        {"cut after the header", [](std::string& f) { f.resize(BPatchHeaderV42::kSize); }, SER::eSerFileCorrupt},
        {"one byte short of a header", [](std::string& f) { f.resize(BPatchHeaderV42::kSize - 1); },
         SER::eSerReadFailure},
        {"empty file", [](std::string& f) { f.clear(); }, SER::eSerReadFailure},
        {"zero body length", rehashed([](BPatchHeaderV42& h) { h.SetBodyLength(0); }), SER::eSerReadFailure},
        {"body length beyond the file", rehashed([](BPatchHeaderV42& h) { h.SetBodyLength(0xFFFFFFF0u); }),
         SER::eSerFileCorrupt},
        {"uncompressed length one short",
         rehashed([](BPatchHeaderV42& h) { h.SetUncompressedLength(h.GetUncompressedLength() - 1); }),
         SER::eSerFileCorrupt},
        {"uncompressed length one long",
         rehashed([](BPatchHeaderV42& h) { h.SetUncompressedLength(h.GetUncompressedLength() + 1); }),
         SER::eSerFileCorrupt},
        // Not allocated: no body of this length could decompress to so much.
        {"uncompressed length absurd", rehashed([](BPatchHeaderV42& h) { h.SetUncompressedLength(0xFFFFFFF0u); }),
         SER::eSerFileCorrupt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row edits a fresh copy, so changes do not add up from row to row.
        std::string file = good;
        row.edit(file);
        const auto path = dir / "edited.oti";
        Spit(path, file);
        BPatchHeaderV42 header;
        OV::GP::MemoryStream body;
        EXPECT_EQ(Extract(path, header, body), row.code);
    }
}

TEST_F(BEnginePatchDataTest, AnyChangedHeaderByteIsCaughtByTheHash)
{
    const auto original = dir / "original.oti";
    Store(original, ChunkTreeBytes(300));
    const std::string good = Slurp(original);
    const auto path = dir / "edited.oti";
    // Walks the complete header, the stored hash included, and flips the lowest bit of one byte at
    // a time.
    for (std::size_t at = 0; at < BPatchHeaderV42::kSize; ++at) {
        std::string file = good;
        file[at] ^= 0x01;
        Spit(path, file);
        BPatchHeaderV42 header;
        OV::GP::MemoryStream body;
        // The second magic is looked at before the hash, so its four bytes give code 2. A flip in
        // the other bytes, those of the required version among them, reports corruption, which
        // means that the hash is checked before the fields are interpreted.
        const bool inSecondMagic = at >= BPatchHeaderV42::kOffSecondMagic && at < BPatchHeaderV42::kOffSecondMagic + 4;
        EXPECT_EQ(Extract(path, header, body), inSecondMagic ? 2 : SER::eSerFileCorrupt) << "byte " << at;
    }
}

// ---- readers ---------------------------------------------------------------------------------

TEST_F(BEnginePatchDataTest, ReaderIsChosenByHeaderGeneration)
{
    const auto path = dir / "reader.oti";
    const std::vector<std::uint8_t> tree = ChunkTreeBytes(2000);
    const BPatchHeaderV42 written = Store(path, tree);
    const BFileName name = pathOf(path);

    ASSERT_EQ(BCheckPatchHeader::GetHeaderVersion(name), BCheckPatchHeader::kGenCurrent);
    const auto reader = SER::BinPatchData::getPatchData(BCheckPatchHeader::GetHeaderVersion(name), engine.get(), name, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->isValid());
    EXPECT_EQ(reader->getErrorCode(), SER::eSerSuccess);
    EXPECT_EQ(std::memcmp(reader->getHeader().bytes, written.bytes, BPatchHeaderV42::kSize), 0);
    // A bare body brings no controller assignments and no UUID, so callers must be ready for null
    // from both getters even when the reader is valid.
    EXPECT_EQ(reader->getCtrlAssignments(), nullptr);
    EXPECT_EQ(reader->getUuid(), nullptr);
    OV::GP::Stream* stream = reader->getBinaryStream();
    ASSERT_NE(stream, nullptr);
    std::vector<std::uint8_t> read(tree.size());
    // The read starts without a seek, so the stream has to arrive rewound; a short count would
    // mean that part of the tree is missing.
    ASSERT_EQ(stream->getStorage()->read(read.data(), read.size()), tree.size());
    EXPECT_EQ(read, tree);

    // Generations without a reader give a null pointer. That differs from a reader that exists but
    // failed, as the container reader below does, so callers need both the null check and
    // isValid().
    for (int version : {0, 1, 2, 5})
        EXPECT_EQ(SER::BinPatchData::getPatchData(version, engine.get(), name, nullptr), nullptr) << version;
    // The container reader finds no item tree in a bare body.
    const auto container = SER::BinPatchData::getPatchData(BCheckPatchHeader::kGenItemContainer, engine.get(), name, nullptr);
    ASSERT_NE(container, nullptr);
    EXPECT_FALSE(container->isValid());
    EXPECT_EQ(container->getErrorCode(), SER::eSerFileCorrupt);
}

TEST_F(BEnginePatchDataTest, ReaderKeepsTheErrorOfFilesItCannotRead)
{
    const auto damaged = dir / "damaged.oti";
    Store(damaged, ChunkTreeBytes(2000));
    std::string bytes = Slurp(damaged);
    // Damages the body only; the header and its hash stay intact, so the error comes from the body
    // check.
    bytes[BPatchHeaderV42::kSize + 5] ^= 0x40;
    Spit(damaged, bytes);

    struct Row {
        std::filesystem::path file;
        int code;
    };
    // Construction does not fail outright: the reader keeps the code for later. A missing file
    // gives 2, the same number as a wrong second magic, so the code alone does not tell these two
    // apart.
    for (const Row& row : {Row{dir / "missing.oti", 2}, Row{damaged, SER::eSerFileCorrupt}}) {
        SCOPED_TRACE(row.file);
        SER::T42BinPatchData reader(engine.get(), pathOf(row.file), nullptr);
        EXPECT_FALSE(reader.isValid());
        EXPECT_EQ(reader.getErrorCode(), row.code);
    }
}

// ---- library fields of the instruments --------------------------------------------------------

TEST_F(BEnginePatchDataTest, LibraryFieldsComeFromTheLastInstrumentWithALibrary)
{
    BBank& bank = *engine->GetBank();
    auto add = [&](int slot, int position, std::uint32_t libraryID, std::uint32_t flags) {
        // Programs are numbered across the whole bank, so slot and position are folded into one
        // index: slot 3, position 5 becomes 3 * kProgramsPerSlot + 5.
        const int programIdx = slot * BBank::kProgramsPerSlot + position;
        ASSERT_EQ(bank.NewProgram(programIdx), BBank::Result::ok);
        bank.GetProgram(programIdx)->libraryID = libraryID;
        bank.GetProgram(programIdx)->loadingFlags = flags;
    };
    add(3, 0, 0x1111, 0x20);
    add(3, 5, 0x3333, 0x21);
    add(3, 7, 0, 0x40); // no library: passed over
    // The list order decides, not the positions: position 0 is visited last.
    bank.GetSlot(3)->programList = {5, 7, 0};
    add(10, 2, 0x12345, 0x10); // only the low 16 bits fit the field
    // A slot whose only instrument has no library; its flags of 0x20 must not be reported either.
    add(12, 0, 0, 0x20);

    struct Row {
        int slot;
        std::uint16_t field;
        std::uint32_t flags;
    };
    // Slot -1 searches the whole bank: slot 12 has no library, so slot 10 wins with 0x12345 cut to
    // 0x2345. In slot 3 the list runs 5, 7, 0: position 5 offers 0x3333, 7 is passed over, and 0
    // replaces it with 0x1111 and flags 0x20. Slots 5 and 64 hold none of the programs added above
    // and give zeros.
    for (const Row& row : {Row{-1, 0x2345, 0x10}, Row{3, 0x1111, 0x20}, Row{10, 0x2345, 0x10}, Row{12, 0, 0},
                           Row{5, 0, 0}, Row{64, 0, 0}}) {
        SCOPED_TRACE(row.slot);
        // Starting from 99 shows that both outputs are written even when no library is found; a
        // result left alone would still read 99 instead of 0.
        std::uint16_t field = 99;
        std::uint32_t flags = 99;
        engine->FindLibraryInstrument(row.slot, field, flags);
        EXPECT_EQ(field, row.field);
        EXPECT_EQ(flags, row.flags);
    }
}

} // namespace
