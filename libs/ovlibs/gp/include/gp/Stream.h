#pragma once
// OV::GP::Stream: the typed reader and writer of the binary formats. It borrows an IStorage
// (never owns it) and adds a byte order; position, end and errors are those of the storage.
// Each typed operation is one read or write call of the storage, without allocation; only the
// string operations allocate their result. No lock: one thread at a time per stream.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gp/Endian.h"

namespace OV::GP {

class IStorage;

class Stream {
public:
    explicit Stream(IStorage* storage = nullptr) noexcept : m_storage(storage) {}
    virtual ~Stream();

    void setStorage(IStorage* storage) noexcept { m_storage = storage; }
    IStorage* getStorage() const noexcept { return m_storage; }
    void setByteOrder(Endian::eByteOrder order) noexcept { m_byteOrder = order; }
    Endian::eByteOrder getByteOrder() const noexcept { return m_byteOrder; }

    void writeU8(std::uint8_t v);
    void writeS8(std::int8_t v);
    void writeBoolean(bool v);
    void writeU16(std::uint16_t v);
    void writeS16(std::int16_t v);
    void writeU32(std::uint32_t v);
    void writeS32(std::int32_t v);
    void writeU64(std::uint64_t v);
    void writeF32(float v);
    void writeF64(double v);
    // Bytes as they are, never swapped.
    void writeRaw(const void* data, std::size_t count);
    // Writes the u32 at `position` (before the current position) and keeps the position.
    void patchU32(std::int64_t position, std::uint32_t v);

    // A read that the storage cannot satisfy fully yields zeros for the missing bytes; the
    // storage's state tells the caller.
    std::uint8_t readU8();
    std::int8_t readS8();
    bool readBoolean();
    std::uint16_t readU16();
    std::int16_t readS16();
    std::uint32_t readU32();
    std::int32_t readS32();
    std::uint64_t readU64();
    float readF32();
    double readF64();

    // u32 byte count, then the bytes without terminator.
    void writeString(const char* text);
    void writeString(const std::string& bytes);
    std::string readString();
    // UTF-8 in memory, stored as u32 count of UTF-16 units and then the units.
    void writeWString(const std::string& utf8);
    std::string readWString();
    // One length byte, then the bytes. Returns new[]'d zero-terminated text; release with delete[].
    char* readShortCString();
    // The bytes from the position to the end, read in pieces so that a damaged length sizes
    // nothing up front; empty without an open storage.
    std::vector<std::uint8_t> readRest();

private:
    bool swaps() const noexcept { return m_byteOrder != Endian::eLittleEndian; }
    void put(const void* data, std::size_t count);
    void get(void* data, std::size_t count);
    template <typename T> void writeValue(T v);
    template <typename T> T readValue();

    IStorage* m_storage = nullptr;
    Endian::eByteOrder m_byteOrder = Endian::eLittleEndian;
};

} // namespace OV::GP
