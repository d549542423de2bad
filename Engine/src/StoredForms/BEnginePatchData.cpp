// Bare patch bodies: the 222-byte header, the FastLZ-compressed chunk tree behind it, the
// sound-info trailer, and the library fields a file being written takes from its instruments.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BFile.h"
#include "Core/BPatchHeaderV42.h"
#include "Database/TagT2Patch.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/OVSSoundInfo.h"
#include "fastlz/fastlz.h"
#include "gp/Endian.h"
#include "gp/Hash.h"
#include "gp/IStorage.h"
#include "gp/MemoryStream.h"
#include "SoundConverter/SoundInfo.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace {

// FastLZ needs its output at least 5 % larger than the input and never below 66 bytes.
constexpr std::size_t kMinCompressBuffer = 66;
constexpr float kCompressHeadroom = 1.05f;
// From this many input bytes on the stronger level pays off.
constexpr std::size_t kLevelTwoFrom = 65536;
// One input byte of a FastLZ block never decodes to more than 255 output bytes (the length
// extension bytes of a level-2 match), so a longer stated length cannot be right.
constexpr std::uint64_t kMaxExpansion = 256;

const OV::GP::Endian::eByteOrder kOtherByteOrder = OV::GP::Endian::eBigEndian;
const OV::GP::Endian::eByteOrder kNativeByteOrder = OV::GP::Endian::eLittleEndian;

std::unique_ptr<unsigned char[]> Allocate(std::size_t size)
{
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[size]);
}

} // namespace

bool BEngine::WritePatchData(BFile& file, BPatchHeaderV42& header, OV::GP::MemoryStream& body,
                             const OV::SOUND::SoundInfo2* soundInfo) const
{
    const OV::GP::MemoryStorage& storage = body.getMemoryStorage();
    const std::int64_t position = storage.getPos64();
    const std::size_t n = position > 0 ? static_cast<std::size_t>(position) : 0;
    // FastLZ, the header and BFile count in 32-bit signed lengths; the compressed form may be a
    // little longer than the input.
    if (n > static_cast<std::size_t>(INT_MAX) / 2)
        return false;

    const auto scaled = static_cast<std::size_t>(static_cast<float>(n) * kCompressHeadroom);
    const std::size_t capacity = std::max(kMinCompressBuffer, scaled);
    const std::unique_ptr<unsigned char[]> packed = Allocate(capacity);
    if (!packed)
        return false;
    const int level = n < kLevelTwoFrom ? 1 : 2;
    const int compressed = n == 0 ? 0 : fastlz_compress_level(level, storage.getData(), static_cast<int>(n), packed.get());
    const auto m = static_cast<std::uint32_t>(std::max(compressed, 0));

    header.SetBodyLength(m);
    header.SetRequiredVersion(BPatchHeaderV42::kRequiredReaderVersion);
    header.SetUncompressedLength(static_cast<std::uint32_t>(n));
    header.SetBodyChecksum(crc32_fast(packed.get(), m, 0));
    // Last, so that the hash covers the fields just set.
    header.CalcHashSum();

    file.Write(header.bytes, BPatchHeaderV42::kSize);
    if (m != 0)
        file.Write(packed.get(), m);

    // No sound-info trailer: the legacy record it would hold has no stored form yet, so a bare
    // body keeps no sound info (the container body does).
    (void)soundInfo;
    return true;
}

int BEngine::ExtractPatchData(BFile& file, BPatchHeaderV42& header, OV::GP::MemoryStream& body,
                              OV::SOUND::SoundInfo2* soundInfo)
{
    if (file.Read(header.bytes, BPatchHeaderV42::kSize) != static_cast<int>(BPatchHeaderV42::kSize))
        return SER::eSerReadFailure;
    const bool swapped = header.IsByteSwapped();
    if (swapped)
        header.SwapByteOrder();
    if (header.GetSecondMagic() != BPatchHeaderV42::kSecondMagic)
        return SER::eSerNoPatchData;
    if (!header.CheckHashSum())
        return SER::eSerFileCorrupt;
    if (header.GetRequiredVersion() > BPatchHeaderV42::GetCurAppVersion())
        return SER::eSerNewerApplicationNeeded;
    const std::uint32_t m = header.GetBodyLength();
    if (m == 0)
        return SER::eSerReadFailure;

    // A stated length beyond the rest of the file is a cut file; it is refused before anything
    // of that size is allocated.
    const std::int64_t length = file.GetLength();
    const std::int64_t at = file.Tell();
    if (m > static_cast<std::uint32_t>(INT_MAX) || (length >= 0 && at >= 0 && m > length - at))
        return SER::eSerFileCorrupt;
    const std::unique_ptr<unsigned char[]> packed = Allocate(m);
    if (!packed)
        return SER::eSerReadFailure;
    if (file.Read(packed.get(), m) != static_cast<int>(m))
        return SER::eSerFileCorrupt;
    if (crc32_fast(packed.get(), m, 0) != header.GetBodyChecksum())
        return SER::eSerFileCorrupt;

    const std::uint32_t n = header.GetUncompressedLength();
    if (n > static_cast<std::uint32_t>(INT_MAX) || n > static_cast<std::uint64_t>(m) * kMaxExpansion)
        return SER::eSerFileCorrupt;
    // Decompressed straight into the body stream's storage, which is then read without a copy.
    OV::GP::MemoryStorage& storage = body.getMemoryStorage();
    if (!storage.init(OV::GP::IStorage::eAccessReadWrite, static_cast<std::size_t>(n), 1.5f))
        return SER::eSerReadFailure;
    void* area = storage.lockArea(n);
    if (area == nullptr && n != 0)
        return SER::eSerReadFailure;
    const int unpacked = fastlz_decompress(packed.get(), static_cast<int>(m), area, static_cast<int>(n));
    storage.unlockArea();
    if (unpacked < 0 || static_cast<std::uint32_t>(unpacked) != n)
        return SER::eSerFileCorrupt;

    // A file from a machine of the other byte order holds its chunk tree in that order too.
    body.setByteOrder(swapped ? kOtherByteOrder : kNativeByteOrder);

    // The sound-info trailer, when there is one, is passed by its length (the legacy record has no
    // stored form yet), so the caller gets what an empty legacy record converts to. A missing or
    // damaged trailer is no reason to refuse the patch.
    if (soundInfo != nullptr) {
        OV::SND::SoundInfo legacy;
        (void)TagT2Patch::readSoundInfoChunk(file, legacy);
        std::uint32_t libraryId = 0;
        std::uint32_t legacyLibraryId = 0;
        header.LibraryIds(libraryId, legacyLibraryId);
        (void)OVS::convertSndInfo(libraryId, legacy, *soundInfo);
    }
    return SER::eSerSuccess;
}

void BEngine::FindLibraryInstrument(int slot, std::uint16_t& libraryField, std::uint32_t& libraryFlags) const
{
    libraryField = 0;
    libraryFlags = 0;
    if (bank == nullptr)
        return;
    const int first = slot < 0 ? BBank::kNumSlots - 1 : slot;
    const int last = slot < 0 ? 0 : slot;
    for (int s = first; s >= last; --s) {
        const BProgramContainer* container = bank->GetSlot(s);
        if (container == nullptr || container->kind == BProgramContainer::kEmpty)
            continue;
        const std::vector<std::int16_t>& positions = container->programList;
        for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
            const BProgram* program = container->GetProgram(*it);
            if (program != nullptr && program->libraryID != 0) {
                libraryField = static_cast<std::uint16_t>(program->libraryID);
                libraryFlags = program->loadingFlags;
                return;
            }
        }
    }
}
