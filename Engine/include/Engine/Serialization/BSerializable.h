#pragma once
// SER::BSerializable: base of every object written in the chunked format (the multi, the output
// configuration and its partitions, instruments, groups, zones, buses). An object describes
// itself by chunk type and struct version and reads and writes its body in three parts (public
// values, private values, children); SER::Read and SER::Write drive them. BSerializable bodies
// are written without the structured flag; BSerializableStructured (its own header) sets it.
// Used on the loading or saving thread only.

#include <cstdint>

namespace SER {

class ReadContext;
class WriteContext;

class BSerializable {
public:
    virtual ~BSerializable() = default;

    virtual std::uint16_t getSerType() const = 0;
    virtual std::uint16_t getStructVersion() const = 0;
    // Whether the body starts with the structured flag set.
    virtual bool isStructured() const { return false; }

    // Hooks around reading and writing; the defaults do nothing.
    virtual void preRead() {}
    virtual void postRead() {}
    virtual void preWrite() {}
    virtual void postWrite() {}

    // `version` is the struct version read from the data (at most getStructVersion()).
    virtual void doRead(ReadContext& context, std::uint16_t version);
    virtual void doWrite(WriteContext& context);

    virtual void doReadPubPars(ReadContext&, std::uint16_t) {}
    virtual void doReadPrivPars(ReadContext&, std::uint16_t) {}
    virtual void doReadChildren(ReadContext&, std::uint16_t) {}
    virtual void doWritePubPars(WriteContext&) {}
    virtual void doWritePrivPars(WriteContext&) {}
    virtual void doWriteChildren(WriteContext&) {}
};

// Reads one object body: preRead, the structured flag (must match the class, else
// BSerError kStructuredMismatch), the u16 struct version (above the class's own:
// BFutureVersion), doRead, postRead.
void Read(ReadContext& context, BSerializable& object);
// Writes one object body: preWrite, the structured flag, the class's struct version, doWrite,
// postWrite.
void Write(WriteContext& context, BSerializable& object);
// The object as one chunk of its own type: header, body, patched length.
void ReadChunk(ReadContext& context, BSerializable& object);
void WriteChunk(WriteContext& context, BSerializable& object);

} // namespace SER
