#include "Engine/Serialization/BSerializableStructured.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/SerArray.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"
#include "Serialization/FieldBlock.h"

#include <cstdint>

namespace SER {

namespace {

// A u32 length placeholder, then the section, then the length patched in: in the write window
// where it is open, since every object of a tree has three sections.
template <class WriteSection>
void WriteSectionWithLength(OV::GP::Stream& stream, WriteSection&& writeSection)
{
    std::int64_t lengthPos;
    if (!BeginCountInWindow(stream, lengthPos))
        lengthPos = ARRAY::BeginCount(stream);
    writeSection();
    if (!PatchLengthInWindow(stream, lengthPos))
        ARRAY::PatchLength(stream, lengthPos);
}

} // namespace

void BSerializableStructured::doWrite(OV::GP::Stream& stream, WriteContext& context) const
{
    WriteSectionWithLength(stream, [&] { doWritePrivPars(stream, context); });
    WriteSectionWithLength(stream, [&] { doWritePubPars(stream, context); });
    WriteSectionWithLength(stream, [&] { doWriteChildren(stream, context); });
}

void BSerializableStructured::doRead(OV::GP::Stream& stream, std::uint16_t version, ReadContext& context)
{
    // The section lengths only serve scans that skip sections; readers take the data as it comes.
    (void)stream.readU32();
    doReadPrivPars(stream, version, context);
    (void)stream.readU32();
    doReadPubPars(stream, version, context);
    (void)stream.readU32();
    doReadChildren(stream, version, context);
}

} // namespace SER
