// Compressed documents from outside: the block storage (document header, block headers, zlib
// and stored blocks), the zlib storage alone, the compressed stream and the compressed file
// stream. Reads stop at damage without overrun or allocating what the file merely claims; what
// the writer wrote reads back unchanged.

#include "FuzzSupport.h"

#include "gp/CompressedFileStream.h"
#include "gp/CompressedStorage.h"
#include "gp/CompressedStream.h"
#include "gp/FileName.h"
#include "gp/MemoryStorage.h"
#include "gp/ZLibStorage.h"

#include <unistd.h>

#include <cstring>

namespace {

using OV::GP::CompressedStorage;
using OV::GP::CompressedStream;
using OV::GP::IStorage;
using OV::GP::MemoryStorage;
using OV::GP::ZLibStorage;

// Writing, seeding and the reads through initStorage and open share this name and version, so a
// change here changes the seeds as well.
constexpr char kApp[] = "Tessora Sound DB";
constexpr std::uint32_t kVersion = 3;

// A document of the blocks through the writer, zlib or stored.
fuzz::Bytes writeDocument(const std::vector<fuzz::Bytes>& blocks, std::uint32_t method,
                          OV::GP::Endian::eByteOrder order)
{
    MemoryStorage memory;
    memory.init(IStorage::eAccessWrite, 0, 4096);
    {
        CompressedStream stream;
        CompressedStorage& cs = stream.getCompressedStorage();
        cs.setByteOrder(order);
        stream.initStorage(kApp, kVersion, &memory);
        cs.setMethod(method);
        // Counting up the packed number gives each block a code of its own.
        std::uint32_t code = OV::GP::fourCC("blk0");
        for (const auto& block : blocks) {
            cs.setBlockCode(code++);
            cs.write(block.data(), block.size());
            // Ends the block even when nothing was written to it, so each vector stays one block,
            // empty ones included.
            cs.finishBlock();
        }
        stream.closeStorage();
    }
    // Taken only after closeStorage, since the position then marks the end of the document, while
    // the buffer behind it may be larger.
    const auto end = static_cast<std::size_t>(memory.getPos64());
    return fuzz::Bytes(memory.getData(), memory.getData() + end);
}

fuzz::Seeds seeds()
{
    const fuzz::Bytes text = fuzz::bytesOf("zone C3 loop 0..4410, zone D3 loop 12..9000; again and again and again");
    fuzz::Bytes ramp(3000);
    // The product is cut to a byte, so index 37 gives 259 - 256 = 3, and the pattern repeats every
    // 256 bytes, which gives zlib long matches.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::uint8_t>(i * 7);
    fuzz::Seeds out;
    out.emplace_back("zlib-le", writeDocument({text, ramp}, CompressedStorage::kMethodZLib, OV::GP::Endian::eLittleEndian));
    out.emplace_back("zlib-be", writeDocument({text}, CompressedStorage::kMethodZLib, OV::GP::Endian::eBigEndian));
    // The empty second vector puts a block without content into the seeds.
    out.emplace_back("stored", writeDocument({text, {}}, CompressedStorage::kMethodNone, OV::GP::Endian::eLittleEndian));
    return out;
}

// Reads the document block by block through the queries and then as one stream of bytes.
void readDocument(const std::uint8_t* data, std::size_t size)
{
    // A heap copy of exactly the input's size lets the address sanitizer see a read past its end.
    std::vector<std::uint8_t> copy(data, data + size);
    {
        MemoryStorage memory;
        memory.init(IStorage::eAccessRead, copy.data(), copy.size());
        CompressedStream stream;
        if (stream.initStorage(kApp, kVersion, &memory)) {
            CompressedStorage& cs = stream.getCompressedStorage();
            unsigned version = 0;
            cs.checkReadVersions(version);
            // Headers come from the input, so the cap of 64 blocks bounds the work whatever they
            // say.
            for (int i = 0; i < 64 && cs.getReadBlockMagic() != CompressedStorage::kMethodNone; ++i) {
                const std::uint32_t declared = cs.getReadBlockSize();
                // The claimed size is limited before the guard byte is added: a claim of
                // 0xFFFFFFFF allocates 65537 bytes, and a claim of 0 just the guard.
                std::vector<std::uint8_t> out(std::min<std::uint32_t>(declared, 1u << 16) + 1, 0xA5);
                const std::size_t got = cs.read(out.data(), out.size() - 1);
                // The read was offered all but the last byte, so a larger count or a changed guard
                // means it overran its limit.
                if (got > out.size() - 1 || out.back() != 0xA5)
                    __builtin_trap();
                (void)stream.readU32();
                cs.skipReadBlock();
            }
        }
    }
    {
        MemoryStorage memory;
        memory.init(IStorage::eAccessRead, copy.data(), copy.size());
        CompressedStorage cs;
        if (cs.init(&memory, false)) {
            std::vector<std::uint8_t> out(4096);
            // A short read ends the loop; full ones stop after 256 * 4096 bytes, 1 MiB.
            for (int i = 0; i < 256 && cs.read(out.data(), out.size()) == out.size(); ++i) {
            }
            cs.seek64(0, IStorage::eSeekBegin);
            cs.read(out.data(), 17);
            // With enough data the position goes from 17 back to 12, so the next read covers five
            // bytes a second time and ends at 45.
            cs.seek64(-5, IStorage::eSeekCurrent);
            cs.read(out.data(), 33);
        }
    }
}

// The bytes as a raw zlib stream, with and without an expected size.
void readZLib(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> copy(data, data + size);
    // 0 stands for no expected size, 100 is one that real data easily exceeds, and 2^40 is a claim
    // far too large to allocate. The 64-bit type is needed for that shift.
    for (std::uint64_t expected : {std::uint64_t(0), std::uint64_t(100), std::uint64_t(1) << 40}) {
        MemoryStorage memory;
        memory.init(IStorage::eAccessRead, copy.data(), copy.size());
        ZLibStorage zlib;
        if (!zlib.init(&memory, expected))
            continue;
        std::vector<std::uint8_t> out(8192 + 1, 0xA5);
        std::size_t total = 0;
        // At most 64 * 8192 = 524288 bytes are inflated, so a tiny input that expands enormously
        // cannot stall the run.
        for (int i = 0; i < 64; ++i) {
            const std::size_t got = zlib.read(out.data(), out.size() - 1);
            if (got > out.size() - 1 || out.back() != 0xA5)
                __builtin_trap();
            total += got;
            if (got < out.size() - 1)
                break;
        }
        // Only the 100 can trip this: 0 is exempt, and the loop's cap stays far below 2^40.
        if (expected != 0 && total > expected)
            __builtin_trap();
        // Goes backwards after the forward reads; the result is not compared, only a crash or a
        // sanitizer report counts.
        zlib.seek64(3, IStorage::eSeekBegin);
        zlib.read(out.data(), 10);
    }
}

// The same bytes as a file, through the compressed file stream.
void readFile(const std::uint8_t* data, std::size_t size)
{
    // Made once per process and reused for each input; if no file can be created the path stays
    // empty and this reader does nothing.
    static const std::string path = [] {
        // mkstemp writes the chosen name over the X characters, so this must be a writable array.
        char pattern[] = "/tmp/tessora-fuzz-compressed-XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd < 0)
            return std::string();
        ::close(fd);
        return std::string(pattern);
    }();
    static const fuzz::RemoveAtExit removal(path);
    if (path.empty())
        return;
    {
        // Truncation drops the tail of a longer earlier input, and the scope closes the file so
        // that its bytes are flushed before it is opened for reading.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    OV::GP::CompressedFileStream stream;
    if (!stream.open(OV::GP::FileName(boost::filesystem::path(path)), IStorage::eAccessRead, kApp, kVersion))
        return;
    std::vector<std::uint8_t> out(4096);
    for (int i = 0; i < 64 && stream.getStorage()->read(out.data(), out.size()) == out.size(); ++i) {
    }
    (void)stream.readString();
    stream.close();
}

// The input as the content of two blocks: written and read back, it must come back unchanged.
void roundTrip(const std::uint8_t* data, std::size_t size, std::uint32_t method)
{
    // Odd sizes give the second block the extra byte: 5 splits into 2 and 3, and 1 leaves the
    // first block empty.
    const std::size_t half = size / 2;
    const fuzz::Bytes first(data, data + half), second(data + half, data + size);
    fuzz::Bytes doc = writeDocument({first, second}, method, OV::GP::Endian::eLittleEndian);
    MemoryStorage memory;
    memory.init(IStorage::eAccessRead, doc.data(), doc.size());
    CompressedStream stream;
    if (!stream.initStorage(kApp, kVersion, &memory))
        __builtin_trap();
    // One byte more than was written is asked for, so surplus output shows as a wrong count. The
    // single read also has to cross from the first block into the second.
    std::vector<std::uint8_t> back(size + 1);
    if (stream.getCompressedStorage().read(back.data(), back.size()) != size ||
        std::memcmp(back.data(), data, size) != 0)
        __builtin_trap();
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    readDocument(data, size);
    readZLib(data, size);
    readFile(data, size);
    // Each round trip writes and reads a whole document, so only small inputs get one; size 0 is
    // left out, which keeps null pointers away from memcmp.
    if (size > 0 && size < 4096) {
        roundTrip(data, size, CompressedStorage::kMethodZLib);
        roundTrip(data, size, CompressedStorage::kMethodNone);
    }
    return 0;
}
