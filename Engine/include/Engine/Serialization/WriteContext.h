#pragma once
// SER::WriteContext: the stream and state of one chunked write. Chunks nest: createChunk
// writes the id and a length placeholder, completeChunk patches the length of the innermost
// open chunk. Owned by the saver for the duration of the write; one thread.

#include <cstdint>
#include <vector>

namespace OV::GP {
class Stream;
}

namespace SER {

class WriteContext {
public:
    explicit WriteContext(OV::GP::Stream& stream, bool snapshot = false) noexcept : m_stream(stream), m_snapshot(snapshot) {}

    OV::GP::Stream& stream() noexcept { return m_stream; }
    // Set while instrument snapshots are packed.
    bool isSnapshot() const noexcept { return m_snapshot; }
    void setSnapshot(bool snapshot) noexcept { m_snapshot = snapshot; }

    // Writes a u16 id and a u32 length placeholder. Throws BStreamBadWrite on failure.
    void createChunk(std::uint16_t id);
    // Patches the innermost open chunk's length (end - length field position - 4) and returns
    // to the end. Throws BStreamBadWrite on failure or without an open chunk.
    void completeChunk();
    int openChunks() const noexcept { return static_cast<int>(m_lengthFields.size()); }

    // Checked primitive writes: BStreamBadWrite when the stream refuses.
    void writeU8(std::uint8_t v);
    void writeBool(bool v);
    void writeU16(std::uint16_t v);
    void writeS16(std::int16_t v);
    void writeU32(std::uint32_t v);
    void writeS32(std::int32_t v);
    void writeF32(float v);

private:
    void check();

    OV::GP::Stream& m_stream;
    bool m_snapshot;
    std::vector<std::int64_t> m_lengthFields;
};

} // namespace SER
