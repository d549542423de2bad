#pragma once
// BPatchHeaderV42: the 222-byte header in front of every current instrument, multi, bank, group,
// module-preset, zone-list, output-configuration and snapshot file (also copied into the preset
// items of item containers). It names the file (two magics, header version 272, file type) and
// its writer, carries the summary fields that browsers show without loading the file, and
// protects itself (MD5 digest) and the body behind it (CRC-32 of the compressed body).
// BPatchMetaInfoHeader: the 12-byte record that introduces the sound information a bare patch
// file may carry after its compressed body.
//
// Both are plain values, raw bytes in file order; this program writes them little-endian. One
// thread at a time.

#include <cstddef>
#include <cstdint>

class BFile;
class BFileCompressed;

// Fixed prefix of the header digest; writers and readers of this format share it.
inline constexpr unsigned char kPatchHeaderDigestPrefix[2] = {0x54, 0x36};
// Positions of sample entries in monolith folder records are stored XOR-ed with this mask.
inline constexpr std::uint32_t kMonolithSamplePositionMask = 0x5A3C96E1u;
// Start value of the version-2 header hash (FNV-1a over the header in big-endian order); every
// reader and rewriter of that header shares it.
inline constexpr std::uint32_t kPatchHeaderV2HashSeed = 0x811C9DC5u;

class BPatchHeaderV42 {
public:
    static constexpr std::size_t kSize = 222;

    // Field offsets.
    static constexpr std::size_t kOffTypeMagic = 0;
    static constexpr std::size_t kOffBodyLength = 4;
    static constexpr std::size_t kOffVersion = 8;
    static constexpr std::size_t kOffSecondMagic = 10;
    static constexpr std::size_t kOffFileType = 14;
    static constexpr std::size_t kOffWriterVersion = 16;
    static constexpr std::size_t kOffSignature = 20;
    static constexpr std::size_t kOffCreationTime = 24;
    static constexpr std::size_t kOffZoneCount = 32;
    static constexpr std::size_t kOffGroupCount = 34;
    static constexpr std::size_t kOffInstrumentCount = 36;
    static constexpr std::size_t kOffSampleBytesLow = 38;
    static constexpr std::size_t kOffRequiredVersion = 46;
    static constexpr std::size_t kOffSampleBytesHigh = 50;
    static constexpr std::size_t kOffCategoryIcon = 54;
    static constexpr std::size_t kOffAuthor = 58;
    static constexpr std::size_t kAuthorSize = 8;
    static constexpr std::size_t kOffCategories = 66;
    static constexpr std::size_t kOffWebAddress = 69;
    static constexpr std::size_t kWebAddressSize = 85;
    static constexpr std::size_t kOffLibraryField = 156;
    static constexpr std::size_t kOffLibraryFlags = 158;
    static constexpr std::size_t kOffHash = 162;
    static constexpr std::size_t kHashSize = 16;
    static constexpr std::size_t kOffRevision = 178;
    static constexpr std::size_t kOffBodyChecksum = 182;
    static constexpr std::size_t kOffUncompressedLength = 186;

    static constexpr std::uint32_t kTypeMagic = 0x7FA89012;
    // Magics older headers used for other kinds of file; still accepted.
    static constexpr std::uint32_t kOlderMagicA = 0xAB85EF01;
    static constexpr std::uint32_t kOlderMagicB = 0x10874353;
    static constexpr std::uint32_t kSecondMagic = 0xEA37631A;
    static constexpr std::uint16_t kHeaderVersion = 272;
    // The lowest reader version the persistence layer writes: 6.4.0.0.
    static constexpr std::uint32_t kRequiredReaderVersion = 0x06040000;

    // Library flags at 158: the field at 156 holds the upper half of a legacy library
    // fingerprint / the library id itself (neither: the id written as a decimal number).
    static constexpr std::uint32_t kFlagFingerprint = 0x10;
    static constexpr std::uint32_t kFlagLibraryIdHex = 0x20;

    enum FileType : std::uint16_t {
        kTypeMulti = 0,
        kTypeInstrument = 1,
        kTypeBank = 2,
        kTypeModulePreset = 3,
        kTypeGroup = 4,
        kTypeZones = 5,
        kTypeOutputConf = 6,
        kTypeSnapshot = 7,
    };

    // New headers of each file type: magics, version, writer, time and revision set, summary
    // and body fields zero, library flags 0x20. The hash is left for CalcHashSum.
    void InitializeToNew_OTM();
    void InitializeToNew_OTI();
    void InitializeToNew_OTB();
    void InitializeToNew_OTP();
    void InitializeToNew_OTG();
    void InitializeToNew_OTZ();
    void InitializeToNew_OutputConf();
    void InitializeToNew_OQSN();

    // True when the type magic is one of the accepted magics in the other byte order.
    bool IsByteSwapped() const;
    // Reverses every numeric field; the text, hash and reserved bytes stay. Its own inverse.
    void SwapByteOrder();
    // Second magic, an accepted type magic (native order) and header version exactly 272.
    bool IsMagicAndVersionValid() const;

    // The digest covers a fixed two-byte prefix and the whole header with the hash field taken
    // as zero, so it does not depend on what the hash field held. Header in native order.
    void CalcHashSum();
    bool CheckHashSum() const;
    void doCalcHash(unsigned char* destination) const;

    static constexpr std::uint32_t createAppVersionNumber(unsigned major, unsigned minor, unsigned micro,
                                                          unsigned build)
    {
        return (major & 0xFFu) << 24 | (minor & 0xFFu) << 16 | (micro & 0xFFu) << 8 | (build & 0xFFu);
    }
    static constexpr unsigned getCurAppMajorVersion() { return 6; }
    static constexpr unsigned getCurAppMinorVersion() { return 4; }
    static constexpr unsigned getCurAppMicroVersion() { return 2; }
    // 6.4.2.255; 6.4.0.0 in the drum-sampler mode.
    static std::uint32_t GetCurAppVersion();
    static constexpr std::uint32_t GetCurAppSVNRev() { return 93; }
    // "Tes6", first character most significant.
    static constexpr std::uint32_t GetCurAppSignature() { return 0x54657336; }
    // Switches GetCurAppVersion to the drum-sampler value (start-up, before any file is read).
    static void SetDrumSamplerMode(bool on);

    // The content library the field and flags name: with kFlagFingerprint the first id is 0 and
    // the second the field; otherwise the first is the id (the field itself with
    // kFlagLibraryIdHex, else its decimal digits read as hexadecimal places) and the second 0.
    static void LibraryIds(std::uint16_t libraryField, std::uint32_t libraryFlags, std::uint32_t& first,
                           std::uint32_t& second);
    void LibraryIds(std::uint32_t& first, std::uint32_t& second) const
    {
        LibraryIds(GetLibraryField(), GetLibraryFlags(), first, second);
    }

    // Fields in the machine's order.
    std::uint32_t GetTypeMagic() const { return U32(kOffTypeMagic); }
    std::uint32_t GetBodyLength() const { return U32(kOffBodyLength); }
    void SetBodyLength(std::uint32_t v) { PutU32(kOffBodyLength, v); }
    std::uint16_t GetVersion() const { return U16(kOffVersion); }
    std::uint32_t GetSecondMagic() const { return U32(kOffSecondMagic); }
    std::uint16_t GetFileType() const { return U16(kOffFileType); }
    void SetFileType(std::uint16_t v) { PutU16(kOffFileType, v); }
    std::uint32_t GetWriterVersion() const { return U32(kOffWriterVersion); }
    void SetWriterVersion(std::uint32_t v) { PutU32(kOffWriterVersion, v); }
    std::uint32_t GetSignature() const { return U32(kOffSignature); }
    std::uint32_t GetCreationTime() const { return U32(kOffCreationTime); }
    std::uint16_t GetZoneCount() const { return U16(kOffZoneCount); }
    void SetZoneCount(std::uint16_t v) { PutU16(kOffZoneCount, v); }
    std::uint16_t GetGroupCount() const { return U16(kOffGroupCount); }
    void SetGroupCount(std::uint16_t v) { PutU16(kOffGroupCount, v); }
    std::uint16_t GetInstrumentCount() const { return U16(kOffInstrumentCount); }
    void SetInstrumentCount(std::uint16_t v) { PutU16(kOffInstrumentCount, v); }
    std::uint64_t GetSampleBytes() const
    {
        return static_cast<std::uint64_t>(U32(kOffSampleBytesHigh)) << 32 | U32(kOffSampleBytesLow);
    }
    void SetSampleBytes(std::uint64_t v)
    {
        PutU32(kOffSampleBytesLow, static_cast<std::uint32_t>(v));
        PutU32(kOffSampleBytesHigh, static_cast<std::uint32_t>(v >> 32));
    }
    std::uint32_t GetRequiredVersion() const { return U32(kOffRequiredVersion); }
    void SetRequiredVersion(std::uint32_t v) { PutU32(kOffRequiredVersion, v); }
    std::uint32_t GetCategoryIcon() const { return U32(kOffCategoryIcon); }
    void SetCategoryIcon(std::uint32_t v) { PutU32(kOffCategoryIcon, v); }
    // UTF-8, cut to the field and zero-padded; not terminated when the field is full.
    void SetAuthor(const char* text);
    void SetWebAddress(const char* text);
    void SetCategories(std::uint8_t first, std::uint8_t second, std::uint8_t third);
    std::uint16_t GetLibraryField() const { return U16(kOffLibraryField); }
    void SetLibraryField(std::uint16_t v) { PutU16(kOffLibraryField, v); }
    std::uint32_t GetLibraryFlags() const { return U32(kOffLibraryFlags); }
    void SetLibraryFlags(std::uint32_t v) { PutU32(kOffLibraryFlags, v); }
    std::uint32_t GetRevision() const { return U32(kOffRevision); }
    std::uint32_t GetBodyChecksum() const { return U32(kOffBodyChecksum); }
    void SetBodyChecksum(std::uint32_t v) { PutU32(kOffBodyChecksum, v); }
    std::uint32_t GetUncompressedLength() const { return U32(kOffUncompressedLength); }
    void SetUncompressedLength(std::uint32_t v) { PutU32(kOffUncompressedLength, v); }

    unsigned char bytes[kSize] = {};

private:
    void initializeToNew(std::uint16_t fileType);
    std::uint32_t U32(std::size_t at) const;
    std::uint16_t U16(std::size_t at) const;
    void PutU32(std::size_t at, std::uint32_t v);
    void PutU16(std::size_t at, std::uint16_t v);
};

class BPatchMetaInfoHeader {
public:
    static constexpr std::size_t kSize = 12;
    static const std::uint32_t metaMagic; // 0xB00EE1AE
    static constexpr std::uint16_t kFormatWord = 0x0101;
    // Payloads from this length on are refused.
    static constexpr std::uint32_t kMaxPayloadLength = 0x100000;

    // A record for a payload of `length` bytes.
    void Init(std::uint32_t payloadLength);
    // Reads 12 bytes at the file's position, swaps a record in the other byte order, and tells
    // whether the magic is right and the payload below kMaxPayloadLength. The bytes stay as read
    // (possibly swapped) also when false.
    bool Read(BFile& file);
    // The same, reading the 12 bytes uncompressed; false at once for a closed file.
    bool Read(BFileCompressed& file);
    // True when all 12 bytes were written.
    bool Write(BFile& file) const;

    std::uint32_t GetMagic() const;
    std::uint32_t GetPayloadLength() const;

    unsigned char bytes[kSize] = {};

private:
    bool validateAfterRead();
};
