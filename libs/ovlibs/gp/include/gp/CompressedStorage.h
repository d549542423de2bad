#pragma once
// OV::GP::CompressedStorage: a storage that turns an underlying storage into a sequence of
// independently compressed blocks, each tagged with a four-character block code, after an
// optional 60-byte document header naming the writing application and its format version.
// Positions count uncompressed bytes over all blocks. Blocks are written in one piece: a block
// opens with the first write and closes with finishBlock() (also called by read, seek, close
// and the destructor). The underlying storage is borrowed unless ownership is handed over.
// One thread at a time, together with the underlying storage.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gp/CharSequence.h"
#include "gp/Endian.h"
#include "gp/IStorage.h"
#include "gp/RangeLimitingStorage.h"

namespace OV::GP {

class ZLibStorage;

// A four-character code: the 32-bit value whose most significant byte is the first character.
constexpr std::uint32_t fourCC(const char (&code)[5])
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

class CompressedStorage : public IStorage {
public:
    static constexpr std::uint32_t fourCC(const char (&code)[5]) { return OV::GP::fourCC(code); }

    static constexpr std::uint32_t kDocumentMagic = OV::GP::fourCC("-ov-");
    static constexpr std::uint32_t kBlockMagic = OV::GP::fourCC("data");
    static constexpr std::uint32_t kBlockMagicV1 = OV::GP::fourCC("-OV-");
    static constexpr std::uint32_t kMethodZLib = OV::GP::fourCC("zlib");
    static constexpr std::uint32_t kMethodNone = OV::GP::fourCC("none");
    static constexpr std::uint32_t kDefaultBlockCode = OV::GP::fourCC("gnrc");
    static constexpr std::size_t kDocumentHeaderSize = 60;
    static constexpr std::size_t kDocumentBodySize = 52;
    static constexpr std::size_t kBlockHeaderSize = 24;
    static constexpr std::size_t kBlockHeaderSizeV1 = 20;
    static constexpr std::size_t kApplicationIdSize = 32;
    static constexpr char kDocumentTag[17] = "#OV#CS#Document#";

    struct HeaderCommon {
        std::uint32_t magic = 0;
        std::uint32_t version = 0;
    };

    struct DataHeaderV2 {
        std::uint32_t blockCode = kDefaultBlockCode;
        std::uint32_t method = kMethodNone;
        std::uint32_t storedSize = 0;
        std::uint32_t uncompressedSize = 0;
    };

    // Results of checkReadVersions.
    enum eVersionCheck : int {
        kVersionNewer = -4,
        kVersionOtherApplication = -3,
        kVersionBadHeaderVersion = -2,
        kVersionUnreadable = -1,
        kVersionOldHeader = 0,
        kVersionAccepted = 1,
    };

    CompressedStorage();
    ~CompressedStorage() override;

    // Binds the underlying storage (finishing an open block and releasing the previous one) and
    // takes its access mode and state. A read-only storage reads the first headers at once;
    // failing that the state is 3. True when the state is then good or end.
    bool init(IStorage* underlying, bool ownsUnderlying);
    // The header written before the first block, and what the reader expects: the identifier
    // (at most 32 bytes are kept) and the highest document version accepted. Until this is
    // called no document header is written. Call before init.
    void setDocumentInfo(CharSequence<char> applicationId, std::uint32_t version);
    // Finishes an open block, releases the block storages and an owned underlying storage.
    void close();

    std::size_t read(void* destination, std::size_t count) override;
    std::size_t write(const void* source, std::size_t count) override;
    std::int64_t getPos64() const override;
    void seek64(std::int64_t offset, eSeekMode mode) override;

    bool beginBlock();
    bool finishBlock();

    bool readHeader(DataHeaderV2& header);
    bool readCommonHeader(HeaderCommon& header, Endian::eByteOrder& order);
    bool attachCompressionStorage(const DataHeaderV2& header);
    bool readFromCurrentBlock(void* destination, std::size_t count);

    int checkReadVersions(unsigned& version);
    Endian::eByteOrder getByteOrder();
    // Byte order of the blocks and header written from now on.
    void setByteOrder(Endian::eByteOrder order) { m_byteOrder = order; }

    // "none" when no further block can be read.
    std::uint32_t getReadBlockMagic();
    std::uint32_t getReadBlockSize();
    void skipReadBlock();

    // Method of the blocks begun from now on: kMethodZLib or kMethodNone.
    void setMethod(std::uint32_t method);
    std::uint32_t getMethod() const { return m_method; }
    void setCompressionLevel(int level);
    int getCompressionLevel() const { return m_level; }
    // Code of the next block written; kept for the blocks after it.
    void setBlockCode(std::uint32_t code) { m_nextBlockCode = code; }
    const DataHeaderV2& getCurrentHeader() const { return m_header; }
    bool isBlockOpen() const { return m_blockOpen; }
    IStorage* getUnderlying() const { return m_underlying; }

private:
    void releaseBlockStorages();
    bool readUnderlying(void* destination, std::size_t count);
    bool writeUnderlying(const void* source, std::size_t count);
    // Bytes from the underlying position to its end; -1 when that cannot be told.
    std::int64_t underlyingRemaining();
    bool readable() const { return (m_accessMode & eAccessRead) != 0; }
    // Ends the attached block whose bytes are all delivered and moves past its stored data.
    bool leaveUsedBlock();
    // Attaches the next block for the block queries; false (code "none") when there is none.
    bool ensureReadBlock();

    RangeLimitingStorage m_window;
    IStorage* m_underlying = nullptr;
    bool m_ownsUnderlying = false;
    std::unique_ptr<ZLibStorage> m_zlib;
    IStorage* m_blockStorage = nullptr;
    bool m_blockOpen = false;
    std::int64_t m_headerPos = 0;
    std::int64_t m_dataPos = 0;
    std::int64_t m_blockStart = 0;
    std::uint32_t m_method = kMethodNone;
    int m_level = 9;
    DataHeaderV2 m_header;
    bool m_blockAttached = false;
    bool m_documentHeaderDone = true;
    std::int64_t m_position = 0;
    std::uint32_t m_nextBlockCode = kDefaultBlockCode;
    HeaderCommon m_documentCommon{kDocumentMagic, 2};
    std::array<std::uint8_t, kDocumentBodySize> m_documentBody{};
    std::array<std::uint8_t, kApplicationIdSize> m_expectedApplication{};
    std::uint32_t m_maxReadVersion = 0;
    Endian::eByteOrder m_byteOrder = Endian::eLittleEndian;
    std::uint64_t m_blockBytes = 0;
    // Set when the last header read found the storage's end (a clean end, not damage).
    bool m_headerAtEnd = false;
    bool m_headersSeen = false;
    // Known for read-only storages; -1 otherwise.
    std::int64_t m_underlyingSize = -1;
};

} // namespace OV::GP
