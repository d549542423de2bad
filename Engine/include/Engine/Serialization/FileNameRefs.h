#pragma once
// File-name references: bodies never hold paths, only s32 indexes into the file-name table of the
// pass (-1 for an empty path). Every written reference appends its own entry; reading checks the
// index against its list (BWrongValue). Loading or saving thread.

#include "Core/BFileName.h"
#include "Engine/Serialization/Context.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace OV::GP {
class Stream;
}

namespace SER {

class ReadContext;
class WriteContext;

// General list, the path as it is.
void WriteBFNOrig(OV::GP::Stream& stream, const BFileName& path, WriteContext& context);
void ReadBFNOrig(OV::GP::Stream& stream, BFileName& path, ReadContext& context);
// General list, the path by the context's path mode (mode 2 only for paths that denote a file).
void WriteBFNTrns(OV::GP::Stream& stream, const BFileName& path, WriteContext& context);
void ReadBFNTrns(OV::GP::Stream& stream, BFileName& path, ReadContext& context);
// Special-type list, with the load type (a BFileName::eFNLoadTypes value).
void WriteBFNOrigSpecialType(OV::GP::Stream& stream, const BFileName& path, const BFileName::eFNLoadTypes& loadType,
                             WriteContext& context);
void WriteBFNTrnsSpecialType(OV::GP::Stream& stream, const BFileName& path, const BFileName::eFNLoadTypes& loadType,
                             WriteContext& context);
void ReadBFNTrnsSpecialType(OV::GP::Stream& stream, BFileName& path, BFileName::eFNLoadTypes& loadType,
                            ReadContext& context);
// The same with the load type as a plain int.
void WriteBFNOrigSpecialType(OV::GP::Stream& stream, const BFileName& path, const int& loadType, WriteContext& context);
void WriteBFNTrnsSpecialType(OV::GP::Stream& stream, const BFileName& path, const int& loadType, WriteContext& context);
void ReadBFNTrnsSpecialType(OV::GP::Stream& stream, BFileName& path, int& loadType, ReadContext& context);
// Sample list, by path mode, with the time stamp and the sample value.
void WriteFNSample(OV::GP::Stream& stream, const BFileName& path, const boost::posix_time::ptime& timeStamp,
                   const int& value, WriteContext& context);
void ReadFNSample(OV::GP::Stream& stream, BFileName& path, boost::posix_time::ptime& timeStamp,
                  eLoadRequirement& requirement, ReadContext& context);
// Also requires the sample values list to be non-empty (BWrongValue) and copies the entry's value.
void ReadFNSample(OV::GP::Stream& stream, BFileName& path, boost::posix_time::ptime& timeStamp, int& value,
                  eLoadRequirement& requirement, ReadContext& context);

} // namespace SER
