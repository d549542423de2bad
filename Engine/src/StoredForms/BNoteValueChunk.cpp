#include "Engine/Model/BNoteValue.h"

#include "gp/Stream.h"

namespace {

// A stored note length at or below this reads as free running (-1.0 and 0 both do).
constexpr float kSyncThreshold = 1e-9f;

} // namespace

void BNoteValue::WriteSer(OV::GP::Stream& stream) const
{
    stream.writeF32(synchronised ? beatsPerUnit : -1.0f);
    stream.writeF32(savedFreeValue);
    stream.writeF32(savedCount);
    stream.writeBoolean(legacy);
}

void BNoteValue::ReadSer(OV::GP::Stream& stream)
{
    ReadSerShort(stream);
    savedFreeValue = stream.readF32();
    savedCount = stream.readF32();
    legacy = stream.readBoolean();
}

void BNoteValue::ReadSerShort(OV::GP::Stream& stream)
{
    const float length = stream.readF32();
    SetNoteValueRaw(length);
    synchronised = length > kSyncThreshold;
    legacy = true;
}
