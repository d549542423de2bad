#pragma once
// The msgpack subset that the creation-tool link's records and remote calls use: arrays, texts
// (str, and bin read as text), integers, booleans and nil. The writer always takes the shortest
// form; the reader refuses a value of another shape, or one running past the end, with
// MsgPackTypeError, so nothing half-read is ever taken for a value.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ov::moldari::ipc {

class MsgPackTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MsgPackWriter {
public:
    void array(std::uint32_t count);
    void str(std::string_view text);
    void uint(std::uint64_t value);
    void sint(std::int64_t value);
    void boolean(bool value);
    void nil();

    const std::string& bytes() const noexcept { return m_bytes; }

private:
    void put(std::uint8_t byte) { m_bytes.push_back(static_cast<char>(byte)); }
    void putBig(std::uint64_t value, int bytes);

    std::string m_bytes;
};

class MsgPackReader {
public:
    // Objects nested deeper than this are refused instead of skipped, so that hostile input
    // cannot run the stack out.
    static constexpr int kMaxDepth = 64;

    MsgPackReader(const void* data, std::size_t size) noexcept
        : m_data(static_cast<const std::uint8_t*>(data)), m_size(data == nullptr ? 0 : size)
    {
    }

    // The element count of an array.
    std::size_t readArray();
    // A str or a bin.
    std::string readString();
    std::int64_t readInt();
    bool readBool();
    // Consumes a nil and answers true; anything else stays unread.
    bool readNil();
    // Passes over one whole object of any type.
    void skip() { skip(0); }

    bool atEnd() const noexcept { return m_pos >= m_size; }
    std::size_t position() const noexcept { return m_pos; }

private:
    std::uint8_t next();
    std::uint64_t big(int bytes);
    void need(std::size_t bytes) const;
    std::size_t lengthOf(std::uint8_t first, std::uint8_t fixBase, std::uint8_t fixMask, std::uint8_t big8,
                         std::uint8_t big16, std::uint8_t big32);
    void skip(int depth);

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

} // namespace ov::moldari::ipc
