// The chunk body of an insert bus: name and bus values in the public section, the effect chain
// as the children.
#include "Engine/Model/BInsertBus.h"

#include "Core/BUnicode.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "gp/Stream.h"

namespace {

// Version 0x01 holds the effect chain bare, 0x10 wraps it in a chunk, and 0x11 adds the output
// target to the public values. CheckVersion accepts just these three, so 0x12 throws.
constexpr std::uint16_t kVersionBareChain = 0x01;
constexpr std::uint16_t kVersionChainChunk = 0x10;
constexpr std::uint16_t kVersionOutputTarget = 0x11;

void CheckVersion(std::uint16_t version)
{
    if (version != kVersionBareChain && version != kVersionChainChunk && version != kVersionOutputTarget)
        throw SER::BUnknownVersion();
}

} // namespace

void BInsertBus::doWritePrivPars(OV::GP::Stream&, SER::WriteContext&) const {}

// The order of the writes is the format: doReadPubPars takes name, volume, pan and target in the
// same sequence, so both must change together.
void BInsertBus::doWritePubPars(OV::GP::Stream& stream, SER::WriteContext&) const
{
    stream.writeWString(name);
    stream.writeF32(volume);
    stream.writeF32(pan);
    stream.writeS32(outputTarget);
}

void BInsertBus::doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const
{
    SER::CHUNKED::Write(stream, fxParams, context);
}

void BInsertBus::doReadPrivPars(OV::GP::Stream&, std::uint16_t version, SER::ReadContext&)
{
    CheckVersion(version);
}

void BInsertBus::doReadPubPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext&)
{
    CheckVersion(version);
    BUnicode::ConvertToPrecomposed(name, stream.readWString());
    volume = stream.readF32();
    pan = stream.readF32();
    // Versions 0x01 and 0x10 end after pan, so outputTarget keeps the value it had before the
    // read.
    if (version >= kVersionOutputTarget)
        outputTarget = stream.readS32();
}

void BInsertBus::doReadChildren(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context)
{
    CheckVersion(version);
    // doWriteChildren writes the chunked form, so the bare reader serves stored 0x01 data alone.
    if (version == kVersionBareChain)
        SER::Read(stream, fxParams, context);
    else
        SER::CHUNKED::Read(stream, fxParams, context);
}
