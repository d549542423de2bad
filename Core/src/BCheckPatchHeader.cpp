/*
 * Tells which generation of patch header a file or a memory block begins with, and derives from it
 * the header's size and the library id or fingerprint. The decision rests on a magic in the first
 * four bytes and a 16-bit version at offset 8, tried as stored and then with the fields reversed.
 * Paths into a monolith are resolved by opening the container and seeking to the located patch.
 * GetLibraryIdOrFingerprint gets its header bytes through a replaceable reader, the one piece of
 * shared state here, and falls back to ReadHeaderPreOVS.
 */
#include "Core/BCheckPatchHeader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BPatchHeaderV2.h"
#include "Core/Monolith/BMonolith.h"
#include "OVSound/ItemHeaderReader.h"
#include "gp/FileContainerStorage.h"
#include "gp/FileName.h"
#include "gp/FileStream.h"
#include "LittleEndianBytes.h"
#include "gp/ByteOrder.h"

namespace {

constexpr std::uint32_t kMagics[] = {0x10874353, 0x74B5A69B, 0x7FA89012, 0xA4D6E55A, 0xAB85EF01, 0xB36EE55E};

// Offsets of the numeric fields of the 36-byte header.
constexpr std::size_t kPreV2Swapped32[] = {0, 4, 10, 16, 24, 28, 32};
// With the 32-bit offsets these tile the header without gap or overlap: 7 times 4 plus 4 times 2
// bytes make 36. A field missing from both lists would keep its foreign byte order.
constexpr std::size_t kPreV2Swapped16[] = {8, 14, 20, 22};
// The magic and the version field: fewer bytes cannot name a generation.
constexpr int kMagicAndVersionBytes = 10;

using OV::GP::ByteOrder::loadLE16;
using OV::GP::ByteOrder::loadLE32;

bool isKnownMagic(std::uint32_t magic)
{
    return std::find(std::begin(kMagics), std::end(kMagics), magic) != std::end(kMagics);
}

// Versions up to 0xFF are pre-V2, 0x100 to 0x10F are V2, and 0x110 upwards are current.
int generationOfVersion(unsigned version)
{
    return version < 0x100 ? BCheckPatchHeader::kGenPreV2
                           : version < 0x110 ? BCheckPatchHeader::kGenV2 : BCheckPatchHeader::kGenCurrent;
}

bool openForProbe(BFile& file, const BFileName& name)
{
    // Open reports success for names that lead to no file at all (empty, virtual): only an open
    // descriptor counts.
    return file.Open(name, false, false, BCheckPatchHeader::kProbeTypeCode) == BFile::kOk && file.IsOpen();
}

// Null stands for the built-in ReadHeaderPreOVS. Atomic, because one thread may install a reader
// while another looks up an id.
std::atomic<BCheckPatchHeader::HeaderReader> s_headerReader{nullptr};

} // namespace

// Needs 36 readable bytes, since the second attempt copies them all. A file starting 53 43 87 10
// matches 0x10874353 directly; one starting 10 87 43 53 matches only after the reversal, and its
// version is then taken from the reversed copy too.
int BCheckPatchHeader::GenerationOfHeader(const unsigned char* header36)
{
    if (isKnownMagic(loadLE32(header36)))
        return generationOfVersion(loadLE16(header36 + 8));
    unsigned char swapped[kPreV2HeaderSize];
    std::memcpy(swapped, header36, sizeof swapped);
    core_bytes::reverseFields(swapped, kPreV2Swapped32, kPreV2Swapped16);
    if (isKnownMagic(loadLE32(swapped)))
        return generationOfVersion(loadLE16(swapped + 8));
    return kGenNone;
}

// Gives 0 for kGenItemContainer as well as for kGenNone, so a caller reads 0 as "no header of a
// fixed size".
int BCheckPatchHeader::SizeOfGeneration(int generation)
{
    switch (generation) {
    case kGenPreV2:
        return kPreV2HeaderSize;
    case kGenV2:
        return kV2HeaderSize;
    case kGenCurrent:
        return kCurrentHeaderSize;
    default:
        return 0;
    }
}

// Looks at the start of the file wherever the position stands, and puts the position back
// afterwards. From 10 to 35 bytes are enough to name a generation; the rest of the header counts
// as zero.
int BCheckPatchHeader::GetHeaderVersionPreOVS(BFile& file)
{
    if (!file.IsOpen())
        return kGenNone;
    unsigned char header[kPreV2HeaderSize] = {};
    const std::int64_t saved = file.Tell();
    file.Seek(0, false);
    const int got = file.Read(header, sizeof header);
    file.Seek(saved, false);
    if (got < kMagicAndVersionBytes)
        return kGenNone;
    return GenerationOfHeader(header);
}

int BCheckPatchHeader::GetHeaderVersionPreOVS(void* data, int length)
{
    // This test also stops a negative length, which the cast below would turn into a huge size.
    if (!data || length < kMagicAndVersionBytes)
        return kGenNone;
    unsigned char header[kPreV2HeaderSize] = {};
    std::memcpy(header, data, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof header));
    return GenerationOfHeader(header);
}

int BCheckPatchHeader::GetHeaderSizePreOVS(BFile& file)
{
    return SizeOfGeneration(GetHeaderVersionPreOVS(file));
}

// A file that cannot be opened and a file without a known header both give 0.
int BCheckPatchHeader::GetHeaderSizePreOVS(const BFileName& name)
{
    BFile file;
    if (!openForProbe(file, name))
        return 0;
    return GetHeaderSizePreOVS(file);
}

int BCheckPatchHeader::GetHeaderVersion(const BFileName& name)
{
    // The item container is tried first, through a stream of its own; the older magics are read
    // only when that check fails. A path with a subpath is opened as an item inside its container,
    // any other as a plain file.
    const OV::GP::FileName gpName = name.ToGPFileName();
    if (!gpName.empty()) {
        OV::GP::FileStream stream;
        OV::GP::FileContainerItemStorage item;
        bool opened;
        if (!gpName.getSubpath().empty()) {
            opened = item.open(gpName, OV::GP::IStorage::eAccessRead);
            if (opened)
                stream.setStorage(&item);
        } else {
            opened = stream.getFileStorage().open(gpName, OV::GP::IStorage::eAccessRead);
        }
        if (opened && OV::SOUND::ItemHeaderReader::isValidItemHeader(stream))
            return kGenItemContainer;
    }
    BFile file;
    if (!OpenFileAndSeekToHeaderPreOVS(name, file))
        return kGenNone;
    return GetHeaderVersionPreOVS(file);
}

bool BCheckPatchHeader::OpenFileAndSeekToHeaderPreOVS(const BFileName& name, BFile& file)
{
    BFileName toOpen;
    // Stays -1 for a path outside a monolith, which leaves the opened file at its start.
    int offset = -1;
    if (name.GetPathType() == BFileName::kPathInMonolith) {
        BFileName container, inner;
        if (!name.ParseMonolithPath(container, inner))
            return false;
        BFile containerFile;
        if (!openForProbe(containerFile, container))
            return false;
        // The look-up is handed the size of the container's own header, which lies in front of the
        // monolith data.
        offset = GetHeaderSizePreOVS(containerFile);
        std::unique_ptr<BMonolith::MonolithBase> locator(BMonolith::MonolithLocator::CreateReader());
        if (!locator || !locator->LocatePatch(containerFile, inner, offset))
            return false;
        toOpen = container;
    } else {
        toOpen = name;
    }
    // The container is opened a second time here: the file used for the look-up was closed at the
    // end of its block.
    if (!openForProbe(file, toOpen))
        return false;
    if (offset >= 0)
        file.Seek(offset, false);
    return true;
}

bool BCheckPatchHeader::CheckPreV2(const BFileName& name)
{
    BFile file;
    return OpenFileAndSeekToHeaderPreOVS(name, file) && GetHeaderVersionPreOVS(file) == kGenPreV2;
}

bool BCheckPatchHeader::CheckPreV2(void* data, int length)
{
    return GetHeaderVersionPreOVS(data, length) == kGenPreV2;
}

bool BCheckPatchHeader::CheckMonolithPreOVS(const BFileName& name)
{
    BFile file;
    if (!openForProbe(file, name))
        return false;
    BPatchHeaderV2 header;
    if (file.Read(header.bytes, sizeof header.bytes) != static_cast<int>(sizeof header.bytes))
        return false;
    // The field is compared as stored and again after the swap, so a header of either byte order
    // is recognised. A file shorter than the whole V2 header has already been refused.
    if (header.GetMonolith() == 1)
        return true;
    header.SwapByteOrder();
    return header.GetMonolith() == 1;
}

// Rewrites decimal digits as hex digits: 1234 becomes 0x1234. The thousands are kept as one number
// of up to 127, so 12345 becomes 12 * 0x1000 + 0x345 = 0xC345.
unsigned BCheckPatchHeader::DecimalLibraryIdToHex(unsigned id)
{
    return ((id / 1000) & 0x7F) * 0x1000 + (id / 100) % 10 * 0x100 + (id / 10) % 10 * 0x10 + id % 10;
}

bool BCheckPatchHeader::ReadHeaderPreOVS(const BFileName& name, int& generation, unsigned char* header)
{
    // The buffer must hold kCurrentHeaderSize bytes whatever the generation. Clearing it first
    // makes the fields beyond a shorter header read as zero.
    std::memset(header, 0, kCurrentHeaderSize);
    generation = GetHeaderVersion(name);
    const int size = SizeOfGeneration(generation);
    if (size == 0)
        return false;
    BFile file;
    if (!OpenFileAndSeekToHeaderPreOVS(name, file))
        return false;
    return file.Read(header, static_cast<unsigned>(size)) == size;
}

// Returns the reader that was installed before, so that a caller can put it back; null restores
// the default.
BCheckPatchHeader::HeaderReader BCheckPatchHeader::SetHeaderReader(HeaderReader reader)
{
    return s_headerReader.exchange(reader);
}

// Both results keep the caller's values when no header can be read, and otherwise just one of them
// is written. Callers must set both beforehand.
void BCheckPatchHeader::GetLibraryIdOrFingerprint(const BFileName& name, unsigned& libraryId, unsigned& fingerprint)
{
    unsigned char header[kCurrentHeaderSize] = {};
    int generation = kGenNone;
    const HeaderReader reader = s_headerReader.load();
    if (!(reader ? reader : &ReadHeaderPreOVS)(name, generation, header))
        return;
    if (generation == kGenPreV2) {
        fingerprint = loadLE32(header + 32);
        return;
    }
    if (generation < kGenV2 || generation > kGenItemContainer)
        return;
    const unsigned id = loadLE16(header + BPatchHeaderV2::kLibraryIdOffset);
    const std::uint32_t flags = loadLE32(header + BPatchHeaderV2::kFlagsOffset);
    // With this flag the id field is the upper half of a fingerprint: 0x0012 gives 0x00120000. A
    // 16-bit id cannot overflow the product.
    if (flags & BPatchHeaderV2::kFlagFingerprint) {
        if (id != 0)
            fingerprint = id * 65536u;
        else
            libraryId = 0;
    } else if (generation >= kGenCurrent && (flags & BPatchHeaderV2::kFlagLibraryIdHex)) {
        // The flag for a hex id counts only from kGenCurrent on; for older headers the id is taken
        // as decimal and converted below.
        libraryId = id;
    } else {
        libraryId = DecimalLibraryIdToHex(id);
    }
}
