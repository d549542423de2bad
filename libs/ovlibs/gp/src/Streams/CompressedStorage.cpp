#include "gp/CompressedStorage.h"

#include <algorithm>
#include <cstring>

#include "gp/ByteOrder.h"
#include "gp/ZLibStorage.h"

namespace OV::GP {

namespace {

using ByteOrder::byteswap;

std::endian endianOf(Endian::eByteOrder order)
{
    return order == Endian::eLittleEndian ? std::endian::little : std::endian::big;
}

void put32(std::uint8_t* p, std::uint32_t v, Endian::eByteOrder order)
{
    ByteOrder::store(p, v, endianOf(order));
}

std::uint32_t get32(const std::uint8_t* p, Endian::eByteOrder order)
{
    return ByteOrder::load<std::uint32_t>(p, endianOf(order));
}

constexpr std::size_t kBodyVersionOffset = 48;
constexpr std::size_t kBodyApplicationOffset = 16;

} // namespace

CompressedStorage::CompressedStorage() = default;

CompressedStorage::~CompressedStorage()
{
    close();
}

void CompressedStorage::setDocumentInfo(CharSequence<char> applicationId, std::uint32_t version)
{
    m_documentCommon = {kDocumentMagic, 2};
    m_documentBody.fill(0);
    std::memcpy(m_documentBody.data(), kDocumentTag, 16);
    const std::size_t n = std::min(applicationId.size(), kApplicationIdSize);
    m_expectedApplication.fill(0);
    if (n)
        std::memcpy(m_expectedApplication.data(), applicationId.data(), n);
    std::memcpy(m_documentBody.data() + kBodyApplicationOffset, m_expectedApplication.data(), kApplicationIdSize);
    put32(m_documentBody.data() + kBodyVersionOffset, version, Endian::eLittleEndian);
    m_maxReadVersion = version;
    m_documentHeaderDone = false;
}

bool CompressedStorage::init(IStorage* underlying, bool ownsUnderlying)
{
    finishBlock();
    releaseBlockStorages();
    if (m_ownsUnderlying && m_underlying != underlying)
        delete m_underlying;
    m_underlying = underlying;
    m_ownsUnderlying = ownsUnderlying;
    m_position = 0;
    m_blockStart = 0;
    m_blockOpen = false;
    m_headersSeen = false;
    m_underlyingSize = -1;
    if (!underlying) {
        m_accessMode = eAccessNone;
        m_state = eStateError;
        return false;
    }
    m_accessMode = underlying->getAccessMode();
    m_state = underlying->getState();
    if (m_accessMode == eAccessRead && canTransfer()) {
        // The size of a read-only storage does not change; block lengths are checked against it.
        const std::int64_t here = underlying->getPos64();
        underlying->seek64(0, eSeekEnd);
        const std::int64_t end = underlying->getPos64();
        underlying->seek64(here, eSeekBegin);
        if (here >= 0 && end >= here && underlying->getState() != eStateError)
            m_underlyingSize = end;
        DataHeaderV2 header;
        if (!readHeader(header) || !attachCompressionStorage(header))
            m_state = eStateError;
    }
    return canTransfer();
}

void CompressedStorage::close()
{
    if (m_state != eStateClosed)
        finishBlock();
    releaseBlockStorages();
    if (m_ownsUnderlying)
        delete m_underlying;
    m_underlying = nullptr;
    m_ownsUnderlying = false;
    m_blockOpen = false;
    m_position = 0;
    m_accessMode = eAccessNone;
    m_state = eStateClosed;
}

void CompressedStorage::setMethod(std::uint32_t method)
{
    if (method != kMethodZLib && method != kMethodNone)
        return;
    if (m_blockOpen)
        finishBlock();
    m_method = method;
}

void CompressedStorage::setCompressionLevel(int level)
{
    m_level = std::clamp(level, 0, 9);
}

void CompressedStorage::releaseBlockStorages()
{
    m_zlib.reset();
    m_window.deInit();
    m_blockStorage = nullptr;
    m_blockAttached = false;
}

bool CompressedStorage::readUnderlying(void* destination, std::size_t count)
{
    return m_underlying && m_underlying->read(destination, count) == count;
}

bool CompressedStorage::writeUnderlying(const void* source, std::size_t count)
{
    return m_underlying && m_underlying->write(source, count) == count;
}

std::int64_t CompressedStorage::underlyingRemaining()
{
    const std::int64_t here = m_underlying ? m_underlying->getPos64() : -1;
    if (here < 0)
        return -1;
    std::int64_t end = m_underlyingSize;
    if (end < 0) {
        m_underlying->seek64(0, eSeekEnd);
        end = m_underlying->getPos64();
        m_underlying->seek64(here, eSeekBegin);
        if (m_underlying->getState() == eStateError || m_underlying->getState() == eStateClosed)
            return -1;
    }
    return end >= here ? end - here : 0;
}

bool CompressedStorage::readCommonHeader(HeaderCommon& header, Endian::eByteOrder& order)
{
    std::uint8_t bytes[4];
    const std::size_t got = m_underlying ? m_underlying->read(bytes, 4) : 0;
    m_headerAtEnd = got == 0;
    if (got != 4)
        return false;
    const std::uint32_t value = get32(bytes, Endian::eLittleEndian);
    std::uint32_t magic = 0;
    if (value == kDocumentMagic || value == kBlockMagic || value == kBlockMagicV1) {
        order = Endian::eLittleEndian;
        magic = value;
    } else if (byteswap(value) == kDocumentMagic || byteswap(value) == kBlockMagic || byteswap(value) == kBlockMagicV1) {
        order = Endian::eBigEndian;
        magic = byteswap(value);
    } else {
        return false;
    }
    header.magic = magic;
    if (magic == kBlockMagicV1) {
        std::uint8_t v1[4];
        if (!readUnderlying(v1, 4))
            return false;
        header.version = v1[0];
    } else {
        if (!readUnderlying(bytes, 4))
            return false;
        header.version = get32(bytes, order);
    }
    m_headersSeen = true;
    return true;
}

bool CompressedStorage::readHeader(DataHeaderV2& header)
{
    if (!m_underlying)
        return false;
    m_blockStart = m_position;
    m_headerPos = m_underlying->getPos64();
    HeaderCommon common;
    Endian::eByteOrder order = m_byteOrder;
    if (!readCommonHeader(common, order))
        return false;
    if (common.magic == kDocumentMagic) {
        std::array<std::uint8_t, kDocumentBodySize> body{};
        if (!readUnderlying(body.data(), body.size()))
            return false;
        // Kept in host order, as prepared for writing.
        put32(body.data() + kBodyVersionOffset, get32(body.data() + kBodyVersionOffset, order), Endian::eLittleEndian);
        m_documentCommon = common;
        m_documentBody = body;
        m_documentHeaderDone = true;
        m_headerPos = m_underlying->getPos64();
        if (!readCommonHeader(common, order) || common.magic == kDocumentMagic)
            return false;
    }
    m_byteOrder = order;
    DataHeaderV2 h;
    if (common.version == 2) {
        std::uint8_t b[16];
        if (!readUnderlying(b, sizeof b))
            return false;
        h.blockCode = get32(b, order);
        h.method = get32(b + 4, order);
        h.storedSize = get32(b + 8, order);
        h.uncompressedSize = get32(b + 12, order);
        if (h.method != kMethodZLib && h.method != kMethodNone)
            return false;
    } else if (common.version == 1) {
        std::uint8_t b[12];
        if (!readUnderlying(b, sizeof b))
            return false;
        if (b[0] > 1)
            return false;
        h.method = b[0] == 0 ? kMethodNone : kMethodZLib;
        h.blockCode = kDefaultBlockCode;
        h.storedSize = get32(b + 4, order);
        h.uncompressedSize = get32(b + 8, order);
    } else {
        return false;
    }
    m_dataPos = m_underlying->getPos64();
    // A block must lie inside the storage and its stored bytes must be able to yield what the
    // header promises; anything else is a damaged file, refused before any data is decoded.
    const std::int64_t left = underlyingRemaining();
    if (left >= 0 && h.storedSize > static_cast<std::uint64_t>(left))
        return false;
    if (h.method == kMethodNone && h.storedSize != h.uncompressedSize)
        return false;
    if (h.method == kMethodZLib && h.storedSize == 0 && h.uncompressedSize != 0)
        return false;
    header = h;
    m_header = h;
    m_blockAttached = true;
    return true;
}

bool CompressedStorage::attachCompressionStorage(const DataHeaderV2& header)
{
    m_zlib.reset();
    m_window.deInit();
    m_blockStorage = nullptr;
    const std::int64_t here = m_underlying ? m_underlying->getPos64() : -1;
    if (here < 0 || !m_window.init(static_cast<std::size_t>(here), header.storedSize, m_underlying, false)) {
        m_blockAttached = false;
        return false;
    }
    if (header.method == kMethodZLib) {
        m_zlib = std::make_unique<ZLibStorage>();
        m_zlib->setLevel(m_level);
        if (!m_zlib->init(&m_window, header.uncompressedSize)) {
            releaseBlockStorages();
            return false;
        }
        m_blockStorage = m_zlib.get();
    } else {
        m_blockStorage = &m_window;
    }
    return true;
}

bool CompressedStorage::readFromCurrentBlock(void* destination, std::size_t count)
{
    return m_blockStorage && m_blockStorage->read(destination, count) == count;
}

bool CompressedStorage::leaveUsedBlock()
{
    releaseBlockStorages();
    const std::int64_t end = m_dataPos + static_cast<std::int64_t>(m_header.storedSize);
    if (m_underlying->getPos64() != end)
        m_underlying->seek64(end, eSeekBegin);
    const std::int32_t s = m_underlying->getState();
    return s == eStateGood || s == eStateEnd;
}

std::size_t CompressedStorage::write(const void* source, std::size_t count)
{
    if (!canTransfer() || (!source && count))
        return 0;
    if (!m_blockOpen && m_blockAttached)
        releaseBlockStorages();
    if (!beginBlock()) {
        m_state = eStateError;
        return 0;
    }
    if (m_blockBytes + count > UINT32_MAX) {
        // The header records a block's size in 32 bits.
        m_state = eStateError;
        return 0;
    }
    const std::size_t n = count ? m_blockStorage->write(source, count) : 0;
    m_position += static_cast<std::int64_t>(n);
    m_blockBytes += n;
    if (n != count)
        m_state = eStateError;
    return n;
}

bool CompressedStorage::beginBlock()
{
    if (m_blockOpen)
        return true;
    if (!m_underlying) {
        m_state = eStateError;
        return false;
    }
    if (!m_documentHeaderDone) {
        std::uint8_t bytes[kDocumentHeaderSize];
        put32(bytes, m_documentCommon.magic, m_byteOrder);
        put32(bytes + 4, m_documentCommon.version, m_byteOrder);
        std::memcpy(bytes + 8, m_documentBody.data(), kDocumentBodySize);
        put32(bytes + 8 + kBodyVersionOffset, get32(m_documentBody.data() + kBodyVersionOffset, Endian::eLittleEndian),
              m_byteOrder);
        if (!writeUnderlying(bytes, sizeof bytes)) {
            m_state = eStateError;
            return false;
        }
        m_documentHeaderDone = true;
    }
    m_headerPos = m_underlying->getPos64();
    m_blockStart = m_position;
    const std::uint8_t placeholder[kBlockHeaderSize] = {};
    m_header = DataHeaderV2{m_nextBlockCode, m_method, 0, 0};
    if (m_headerPos < 0 || !writeUnderlying(placeholder, sizeof placeholder) || !attachCompressionStorage(m_header)) {
        releaseBlockStorages();
        m_state = eStateError;
        return false;
    }
    m_blockOpen = true;
    m_blockBytes = 0;
    return true;
}

bool CompressedStorage::finishBlock()
{
    if (!m_blockOpen)
        return true;
    m_blockOpen = false;
    bool ok = true;
    if (m_zlib) {
        // Ends the zlib stream (an empty block gets a valid empty stream) and learns whether its
        // tail reached the storage.
        m_zlib->write(nullptr, 0);
        ok = m_zlib->getState() != eStateError;
    }
    releaseBlockStorages();
    const std::int64_t end = m_underlying ? m_underlying->getPos64() : -1;
    const std::int64_t dataStart = m_headerPos + static_cast<std::int64_t>(kBlockHeaderSize);
    if (!ok || end < dataStart || static_cast<std::uint64_t>(end - dataStart) > UINT32_MAX) {
        m_state = eStateError;
        return false;
    }
    std::uint8_t bytes[kBlockHeaderSize];
    put32(bytes, kBlockMagic, m_byteOrder);
    put32(bytes + 4, 2, m_byteOrder);
    put32(bytes + 8, m_header.blockCode, m_byteOrder);
    put32(bytes + 12, m_header.method, m_byteOrder);
    put32(bytes + 16, static_cast<std::uint32_t>(end - dataStart), m_byteOrder);
    put32(bytes + 20, static_cast<std::uint32_t>(m_blockBytes), m_byteOrder);
    m_header.storedSize = static_cast<std::uint32_t>(end - dataStart);
    m_header.uncompressedSize = static_cast<std::uint32_t>(m_blockBytes);
    m_underlying->seek64(m_headerPos, eSeekBegin);
    if (!writeUnderlying(bytes, sizeof bytes)) {
        m_underlying->seek64(end, eSeekBegin);
        m_state = eStateError;
        return false;
    }
    m_underlying->seek64(end, eSeekBegin);
    const std::int32_t s = m_underlying->getState();
    if (s != eStateGood && s != eStateEnd) {
        m_state = eStateError;
        return false;
    }
    return true;
}

std::size_t CompressedStorage::read(void* destination, std::size_t count)
{
    if (!canTransfer() || (!destination && count))
        return 0;
    if (m_blockOpen && !finishBlock()) {
        m_state = eStateError;
        return 0;
    }
    auto* out = static_cast<unsigned char*>(destination);
    std::size_t delivered = 0;
    while (delivered < count) {
        if (!m_blockAttached) {
            DataHeaderV2 header;
            if (!readHeader(header)) {
                m_state = m_headerAtEnd ? eStateEnd : eStateError;
                break;
            }
            if (!attachCompressionStorage(header)) {
                m_state = eStateError;
                break;
            }
        }
        const std::uint64_t used = static_cast<std::uint64_t>(m_position - m_blockStart);
        const std::uint64_t left = m_header.uncompressedSize > used ? m_header.uncompressedSize - used : 0;
        if (left == 0) {
            if (!leaveUsedBlock()) {
                m_state = eStateError;
                break;
            }
            continue;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, count - delivered));
        if (!readFromCurrentBlock(out + delivered, n)) {
            // A block that yields less than its header says is damaged.
            m_state = eStateError;
            break;
        }
        delivered += n;
        m_position += static_cast<std::int64_t>(n);
        if (n == left && !leaveUsedBlock()) {
            m_state = eStateError;
            break;
        }
    }
    return delivered;
}

std::int64_t CompressedStorage::getPos64() const
{
    return m_state == eStateClosed ? -1 : m_position;
}

void CompressedStorage::seek64(std::int64_t offset, eSeekMode mode)
{
    if (m_state == eStateClosed || !m_underlying)
        return;
    if (mode == eSeekCurrent && !canTransfer())
        return;
    if (m_blockOpen && !finishBlock()) {
        m_state = eStateError;
        return;
    }
    std::int64_t target = 0;
    if (mode == eSeekBegin)
        target = offset;
    else if (mode == eSeekCurrent)
        target = m_position + offset;
    else
        return;
    if (target < 0) {
        m_state = eStateError;
        return;
    }
    if (target == m_position)
        return;
    if (m_blockAttached && target > m_position &&
        target < m_blockStart + static_cast<std::int64_t>(m_header.uncompressedSize)) {
        m_blockStorage->seek64(target - m_position, eSeekCurrent);
        if (m_blockStorage->getState() == eStateError) {
            m_state = eStateError;
            return;
        }
        m_position = target;
        return;
    }
    releaseBlockStorages();
    m_underlying->seek64(0, eSeekBegin);
    m_position = 0;
    m_blockStart = 0;
    const std::int32_t s = m_underlying->getState();
    if (s != eStateGood && s != eStateEnd) {
        m_state = eStateError;
        return;
    }
    m_state = eStateGood;
    while (target > m_position) {
        DataHeaderV2 header;
        if (!readHeader(header)) {
            m_state = eStateError;
            return;
        }
        const std::int64_t size = header.uncompressedSize;
        if (target < m_position + size) {
            if (!attachCompressionStorage(header)) {
                m_state = eStateError;
                return;
            }
            if (target > m_position) {
                m_blockStorage->seek64(target - m_position, eSeekCurrent);
                if (m_blockStorage->getState() == eStateError) {
                    m_state = eStateError;
                    return;
                }
            }
            m_position = target;
            return;
        }
        m_underlying->seek64(m_dataPos + static_cast<std::int64_t>(header.storedSize), eSeekBegin);
        m_position += size;
        m_blockAttached = false;
        if (m_underlying->getState() == eStateError) {
            m_state = eStateError;
            return;
        }
    }
}

bool CompressedStorage::ensureReadBlock()
{
    if (m_blockAttached)
        return true;
    if (m_state == eStateGood && readable() && m_underlying && !m_blockOpen) {
        DataHeaderV2 header;
        if (readHeader(header)) {
            if (attachCompressionStorage(header))
                return true;
            m_state = eStateError;
        } else {
            m_state = m_headerAtEnd ? eStateEnd : eStateError;
        }
    }
    m_header.blockCode = kMethodNone;
    return false;
}

std::uint32_t CompressedStorage::getReadBlockMagic()
{
    return ensureReadBlock() ? m_header.blockCode : kMethodNone;
}

std::uint32_t CompressedStorage::getReadBlockSize()
{
    return ensureReadBlock() ? m_header.uncompressedSize : 0;
}

void CompressedStorage::skipReadBlock()
{
    if (!readable() || !m_underlying || !canTransfer())
        return;
    if (!m_blockAttached) {
        DataHeaderV2 header;
        if (!readHeader(header)) {
            m_state = eStateError;
            return;
        }
    }
    releaseBlockStorages();
    m_underlying->seek64(m_dataPos + static_cast<std::int64_t>(m_header.storedSize), eSeekBegin);
    m_position = m_blockStart + static_cast<std::int64_t>(m_header.uncompressedSize);
    if (m_underlying->getState() == eStateError)
        m_state = eStateError;
}

int CompressedStorage::checkReadVersions(unsigned& version)
{
    version = 0;
    if (!m_documentHeaderDone && !m_blockAttached && !m_headersSeen) {
        DataHeaderV2 header;
        if (!readHeader(header))
            return kVersionUnreadable;
        if (!attachCompressionStorage(header))
            m_state = eStateError;
    }
    if (m_documentCommon.version == 1)
        return kVersionOldHeader;
    if (std::memcmp(m_documentBody.data(), kDocumentTag, 16) != 0)
        return kVersionUnreadable;
    if (m_documentCommon.version != 2)
        return kVersionBadHeaderVersion;
    const std::uint32_t documentVersion = get32(m_documentBody.data() + kBodyVersionOffset, Endian::eLittleEndian);
    if (std::memcmp(m_documentBody.data() + kBodyApplicationOffset, m_expectedApplication.data(),
                    kApplicationIdSize) != 0) {
        version = documentVersion;
        return kVersionOtherApplication;
    }
    if (documentVersion > m_maxReadVersion) {
        version = documentVersion;
        return kVersionNewer;
    }
    version = documentVersion;
    return kVersionAccepted;
}

Endian::eByteOrder CompressedStorage::getByteOrder()
{
    if (readable() && !m_headersSeen && !m_blockAttached && canTransfer()) {
        DataHeaderV2 header;
        if (readHeader(header)) {
            if (!attachCompressionStorage(header))
                m_state = eStateError;
        }
    }
    return m_byteOrder;
}

} // namespace OV::GP
