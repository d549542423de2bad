#include "Engine/Serialization/BSerializable.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"

#include <string>

namespace SER {

void BSerializable::doRead(ReadContext& context, std::uint16_t version)
{
    doReadPubPars(context, version);
    doReadPrivPars(context, version);
    doReadChildren(context, version);
}

void BSerializable::doWrite(WriteContext& context)
{
    doWritePubPars(context);
    doWritePrivPars(context);
    doWriteChildren(context);
}

void Read(ReadContext& context, BSerializable& object)
{
    object.preRead();
    const bool structured = context.readBool();
    if (structured != object.isStructured())
        throw BSerError(BSerError::kStructuredMismatch, "structured flag does not match the object");
    const std::uint16_t version = context.readU16();
    if (version > object.getStructVersion())
        throw BFutureVersion("struct version " + std::to_string(version) + " is newer than " +
                             std::to_string(object.getStructVersion()));
    object.doRead(context, version);
    object.postRead();
}

void Write(WriteContext& context, BSerializable& object)
{
    object.preWrite();
    context.writeBool(object.isStructured());
    context.writeU16(object.getStructVersion());
    object.doWrite(context);
    object.postWrite();
}

void ReadChunk(ReadContext& context, BSerializable& object)
{
    context.enterChunk(object.getSerType());
    Read(context, object);
    context.leaveChunk();
}

void WriteChunk(WriteContext& context, BSerializable& object)
{
    context.createChunk(object.getSerType());
    Write(context, object);
    context.completeChunk();
}

} // namespace SER
