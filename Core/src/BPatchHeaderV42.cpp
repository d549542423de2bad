#include "Core/BPatchHeaderV42.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <vector>

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BFileCompressed.h"
#include "LittleEndianBytes.h"
#include "gp/ByteOrder.h"
#include "gp/Hash.h"

namespace {

constexpr std::size_t kSwapped32[] = {0, 4, 10, 16, 20, 24, 38, 42, 46, 50, 54, 158, 178, 182, 186};
constexpr std::size_t kSwapped16[] = {8, 14, 28, 30, 32, 34, 36, 154, 156};
constexpr std::uint32_t kAcceptedMagics[] = {BPatchHeaderV42::kOlderMagicA, BPatchHeaderV42::kOlderMagicB,
                                             BPatchHeaderV42::kTypeMagic};

constexpr std::uint32_t kCurAppVersion = BPatchHeaderV42::createAppVersionNumber(6, 4, 2, 255);
constexpr std::uint32_t kDrumSamplerAppVersion = BPatchHeaderV42::createAppVersionNumber(6, 4, 0, 0);

std::atomic<bool> s_drumSamplerMode{false};

bool isAccepted(std::uint32_t magic)
{
    for (const std::uint32_t known : kAcceptedMagics)
        if (magic == known)
            return true;
    return false;
}

} // namespace

std::uint32_t BPatchHeaderV42::U32(std::size_t at) const
{
    return OV::GP::ByteOrder::loadLE32(bytes + at);
}

std::uint16_t BPatchHeaderV42::U16(std::size_t at) const
{
    return OV::GP::ByteOrder::loadLE16(bytes + at);
}

void BPatchHeaderV42::PutU32(std::size_t at, std::uint32_t v)
{
    OV::GP::ByteOrder::storeLE32(bytes + at, v);
}

void BPatchHeaderV42::PutU16(std::size_t at, std::uint16_t v)
{
    OV::GP::ByteOrder::storeLE16(bytes + at, v);
}

void BPatchHeaderV42::initializeToNew(std::uint16_t fileType)
{
    PutU32(kOffTypeMagic, kTypeMagic);
    PutU32(kOffBodyLength, 0);
    PutU16(kOffVersion, kHeaderVersion);
    PutU32(kOffSecondMagic, kSecondMagic);
    PutU32(kOffWriterVersion, GetCurAppVersion());
    PutU32(kOffSignature, GetCurAppSignature());
    PutU32(kOffCreationTime, static_cast<std::uint32_t>(std::time(nullptr)));
    std::memset(bytes + 28, 0, kOffHash - 28);
    PutU32(kOffLibraryFlags, kFlagLibraryIdHex);
    PutU32(kOffRevision, GetCurAppSVNRev());
    std::memset(bytes + kOffBodyChecksum, 0, kSize - kOffBodyChecksum);
    PutU16(kOffFileType, fileType);
}

void BPatchHeaderV42::InitializeToNew_OTM() { initializeToNew(kTypeMulti); }
void BPatchHeaderV42::InitializeToNew_OTI() { initializeToNew(kTypeInstrument); }
void BPatchHeaderV42::InitializeToNew_OTB() { initializeToNew(kTypeBank); }
void BPatchHeaderV42::InitializeToNew_OTP() { initializeToNew(kTypeModulePreset); }
void BPatchHeaderV42::InitializeToNew_OTG() { initializeToNew(kTypeGroup); }
void BPatchHeaderV42::InitializeToNew_OTZ() { initializeToNew(kTypeZones); }
void BPatchHeaderV42::InitializeToNew_OutputConf() { initializeToNew(kTypeOutputConf); }
void BPatchHeaderV42::InitializeToNew_OQSN() { initializeToNew(kTypeSnapshot); }

bool BPatchHeaderV42::IsByteSwapped() const
{
    const std::uint32_t magic = GetTypeMagic();
    if (isAccepted(magic))
        return false;
    return isAccepted(OV::GP::ByteOrder::byteswap(magic));
}

void BPatchHeaderV42::SwapByteOrder()
{
    core_bytes::reverseFields(bytes, kSwapped32, kSwapped16);
}

bool BPatchHeaderV42::IsMagicAndVersionValid() const
{
    return GetSecondMagic() == kSecondMagic && isAccepted(GetTypeMagic()) && GetVersion() == kHeaderVersion;
}

void BPatchHeaderV42::doCalcHash(unsigned char* destination) const
{
    unsigned char data[sizeof kPatchHeaderDigestPrefix + kSize];
    std::memcpy(data, kPatchHeaderDigestPrefix, sizeof kPatchHeaderDigestPrefix);
    std::memcpy(data + sizeof kPatchHeaderDigestPrefix, bytes, kSize);
    std::memset(data + sizeof kPatchHeaderDigestPrefix + kOffHash, 0, kHashSize);
    const std::vector<std::uint8_t> digest = OV::GP::HASH::getHashBinary(data, sizeof data, OV::GP::HASH::eMD5);
    std::memcpy(destination, digest.data(), std::min(digest.size(), kHashSize));
}

void BPatchHeaderV42::CalcHashSum()
{
    unsigned char digest[kHashSize] = {};
    doCalcHash(digest);
    std::memcpy(bytes + kOffHash, digest, kHashSize);
}

bool BPatchHeaderV42::CheckHashSum() const
{
    unsigned char digest[kHashSize] = {};
    doCalcHash(digest);
    return std::memcmp(digest, bytes + kOffHash, kHashSize) == 0;
}

std::uint32_t BPatchHeaderV42::GetCurAppVersion()
{
    return s_drumSamplerMode.load(std::memory_order_relaxed) ? kDrumSamplerAppVersion : kCurAppVersion;
}

void BPatchHeaderV42::SetDrumSamplerMode(bool on)
{
    s_drumSamplerMode.store(on, std::memory_order_relaxed);
}

void BPatchHeaderV42::LibraryIds(std::uint16_t libraryField, std::uint32_t libraryFlags, std::uint32_t& first,
                                 std::uint32_t& second)
{
    if ((libraryFlags & kFlagFingerprint) != 0) {
        first = 0;
        second = libraryField;
        return;
    }
    first = (libraryFlags & kFlagLibraryIdHex) != 0 ? libraryField
                                                    : BCheckPatchHeader::DecimalLibraryIdToHex(libraryField);
    second = 0;
}

namespace {

void putText(unsigned char* field, std::size_t size, const char* text)
{
    std::memset(field, 0, size);
    if (text != nullptr)
        std::memcpy(field, text, std::min(std::strlen(text), size));
}

} // namespace

void BPatchHeaderV42::SetAuthor(const char* text)
{
    putText(bytes + kOffAuthor, kAuthorSize, text);
}

void BPatchHeaderV42::SetWebAddress(const char* text)
{
    putText(bytes + kOffWebAddress, kWebAddressSize, text);
}

void BPatchHeaderV42::SetCategories(std::uint8_t first, std::uint8_t second, std::uint8_t third)
{
    bytes[kOffCategories] = first;
    bytes[kOffCategories + 1] = second;
    bytes[kOffCategories + 2] = third;
}

// ---- BPatchMetaInfoHeader ------------------------------------------------------------------------

const std::uint32_t BPatchMetaInfoHeader::metaMagic = 0xB00EE1AE;

void BPatchMetaInfoHeader::Init(std::uint32_t payloadLength)
{
    OV::GP::ByteOrder::storeLE32(bytes, metaMagic);
    OV::GP::ByteOrder::storeLE16(bytes + 4, kFormatWord);
    OV::GP::ByteOrder::storeLE16(bytes + 6, static_cast<std::uint16_t>(kSize));
    OV::GP::ByteOrder::storeLE32(bytes + 8, payloadLength);
}

std::uint32_t BPatchMetaInfoHeader::GetMagic() const
{
    return OV::GP::ByteOrder::loadLE32(bytes);
}

std::uint32_t BPatchMetaInfoHeader::GetPayloadLength() const
{
    return OV::GP::ByteOrder::loadLE32(bytes + 8);
}

bool BPatchMetaInfoHeader::validateAfterRead()
{
    if (GetMagic() == OV::GP::ByteOrder::byteswap(metaMagic)) {
        constexpr std::size_t swapped32[] = {0, 8};
        constexpr std::size_t swapped16[] = {4, 6};
        core_bytes::reverseFields(bytes, swapped32, swapped16);
    }
    return GetMagic() == metaMagic && GetPayloadLength() < kMaxPayloadLength;
}

bool BPatchMetaInfoHeader::Read(BFile& file)
{
    if (file.Read(bytes, kSize) != static_cast<int>(kSize))
        return false;
    return validateAfterRead();
}

bool BPatchMetaInfoHeader::Read(BFileCompressed& file)
{
    if (!file.IsOpen() || file.ReadUncompressed(bytes, kSize) != static_cast<int>(kSize))
        return false;
    return validateAfterRead();
}

bool BPatchMetaInfoHeader::Write(BFile& file) const
{
    return file.Write(bytes, kSize) == static_cast<int>(kSize);
}
