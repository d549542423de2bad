#pragma once
// SER::ReadContext: the stream and state of one chunked read (an instrument, a multi, a group
// image). Owned by the loader for the duration of the read; one thread.

#include <cstdint>

namespace OV::GP {
class Stream;
}

namespace SER {

class ReadContext {
public:
    explicit ReadContext(OV::GP::Stream& stream, bool snapshot = false) noexcept : m_stream(stream), m_snapshot(snapshot) {}

    OV::GP::Stream& stream() noexcept { return m_stream; }
    // Set while instrument snapshots are loaded.
    bool isSnapshot() const noexcept { return m_snapshot; }
    void setSnapshot(bool snapshot) noexcept { m_snapshot = snapshot; }

    // Reads a chunk header (u16 id, u32 length) and returns the length. Throws BWrongChunk when
    // the id is not `expectedId`, BStreamBadRead when the header cannot be read or the length
    // reaches past the end of the data.
    std::uint32_t enterChunk(std::uint16_t expectedId);
    // Nothing to do: bodies are read in full.
    void leaveChunk() noexcept {}

    // Checked primitive reads: BStreamBadRead when the stream cannot deliver.
    std::uint8_t readU8();
    bool readBool();
    std::uint16_t readU16();
    std::int16_t readS16();
    std::uint32_t readU32();
    std::int32_t readS32();
    float readF32();

private:
    OV::GP::Stream& m_stream;
    bool m_snapshot;
};

} // namespace SER
