#include "Engine/Serialization/BSerializableStructured.h"

#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"

namespace SER {

void BSerializableStructured::doRead(ReadContext& context, std::uint16_t version)
{
    context.enterChunk(kPubParsChunk);
    doReadPubPars(context, version);
    context.leaveChunk();
    context.enterChunk(kPrivParsChunk);
    doReadPrivPars(context, version);
    context.leaveChunk();
    context.enterChunk(kChildrenChunk);
    doReadChildren(context, version);
    context.leaveChunk();
}

void BSerializableStructured::doWrite(WriteContext& context)
{
    context.createChunk(kPubParsChunk);
    doWritePubPars(context);
    context.completeChunk();
    context.createChunk(kPrivParsChunk);
    doWritePrivPars(context);
    context.completeChunk();
    context.createChunk(kChildrenChunk);
    doWriteChildren(context);
    context.completeChunk();
}

} // namespace SER
