#pragma once
// SER::BSerializable: the interface of every class stored in the chunk tree. An object names its
// chunk id and current struct version and reads and writes its own class data; SER::Write and
// SER::Read frame that data as an object body (structured flag, struct version, class data).
// Bodies are written and read on the loading or saving thread, one pass at a time.

#include <cstdint>

namespace OV::GP {
class Stream;
}

namespace SER {

class ReadContext;
class WriteContext;

class BSerializable {
public:
    virtual ~BSerializable() = default;

    virtual std::uint16_t getSerType() const = 0;
    virtual std::uint16_t getStructVersion() const = 0;
    virtual bool isDataStructured() const { return false; }

    virtual void preWrite(WriteContext&) {}
    virtual void postWrite() {}
    virtual void preRead() {}
    // `version` is the struct version read from the data (at most getStructVersion()).
    virtual void postRead(std::uint16_t /*version*/, ReadContext&) {}

    virtual void doRead(OV::GP::Stream& stream, std::uint16_t version, ReadContext& context) = 0;
    virtual void doWrite(OV::GP::Stream& stream, WriteContext& context) const = 0;
};

// One object body: preWrite, structured flag, struct version, doWrite, the stream check
// (BStreamBadWrite), postWrite.
void Write(OV::GP::Stream& stream, const BSerializable& object, WriteContext& context);
// One object body into an existing object: preRead, structured flag (BWrongChunk when it differs
// from the class), struct version (above the class's own: BFutureVersion), doRead, the stream
// check (BStreamBadRead), postRead(version).
void Read(OV::GP::Stream& stream, BSerializable& object, ReadContext& context);

} // namespace SER
