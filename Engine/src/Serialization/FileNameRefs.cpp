/*
 * Stores file paths by reference: a writer appends the path to a list in the WriteContext and puts
 * its 32-bit index in the stream, and a reader looks that index up in the matching ReadContext
 * list. General, special and sample paths have separate lists, so an index means something only
 * with the list it was written for. An empty path is written as -1 and adds no entry. The special
 * and sample lists have side lists (load types, time stamps, values, load requirements) matched by
 * position, which the writers keep in step. The read context's lists must be filled before a
 * reader here runs.
 */
#include "Engine/Serialization/FileNameRefs.h"

#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/Stream.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace SER {

namespace {

// Matters in path mode 2 alone: filesOnly keeps a path whose IsFile() is false whole, always cuts
// it to its last segment too. General paths use the former, special and sample paths the latter.
enum class BareName { always, filesOnly };

bool SameSegment(const BFileNameSegment& a, const BFileNameSegment& b)
{
    return a.GetKind() == b.GetKind() && a.GetFlags() == b.GetFlags() && a.GetName() == b.GetName();
}

BFileName LastSegmentOnly(const BFileName& path)
{
    // An empty path goes back as it is, since n - 1 would wrap round to the largest size_t.
    const std::size_t n = path.NumSegments();
    return n == 0 ? path : BFileName(path, n - 1, n);
}

// The path as the write context's path mode stores it.
BFileName Transformed(const BFileName& path, const WriteContext& context, BareName bare)
{
    switch (context.pathMode) {
    case 1: {
        BFileName relative = path;
        relative.MakeRelative(context.referencePath);
        return relative;
    }
    case 2:
        if (bare == BareName::filesOnly && !path.IsFile())
            return path;
        return LastSegmentOnly(path);
    case 3: {
        // A path already in content-relative form needs no conversion and is stored unchanged.
        if (path.GetPathType() == BFileName::kPathContentRelative)
            return path;
        BFileName relative;
        path.AbsoluteToContentDirRelativeCD(context.contentFolder, relative, false);
        return relative;
    }
    // Any mode other than 1, 2 and 3 stores the path as given.
    default:
        return path;
    }
}

// Appends the entry (never shared with an equal path) and writes its index.
void WriteIndex(OV::GP::Stream& stream, std::vector<BFileName>& list, BFileName&& entry)
{
    // The index is taken after the append: with three entries already in the list, the new one is
    // written as 3.
    list.push_back(std::move(entry));
    stream.writeS32(static_cast<std::int32_t>(list.size() - 1));
}

// BFileName::PathIsAbsolute for a path without a converter.
[[gnu::always_inline]] inline bool StartsAtVolume(const BFileName& path) noexcept
{
    // The count is tested first because an empty path has no segment 0 to look at.
    return path.NumSegments() > 0 && path.GetSegment(0).GetKind() == BFileNameSegment::kVolume;
}

// path made relative to base, as a copy and BFileName::MakeRelative make it, appended to list;
// but built from the segments that differ only: a save relates every sample path, and most of a
// path is the folders it shares with the patch. Inlined into the sample reference writer with
// the tests it makes: the calls took a quarter of the instructions of writing a reference.
[[gnu::always_inline]] inline void AppendRelative(CompactPathList& list, const BFileName& path,
                                                  const BFileName& base)
{
    // The segment-by-segment shortcut holds only for two paths on the same volume with no
    // converter on either; any other pair goes through MakeRelative itself.
    const bool plain = path.GetConverter() == nullptr && base.GetConverter() == nullptr && StartsAtVolume(path) &&
                       StartsAtVolume(base) && SameSegment(path.GetSegment(0), base.GetSegment(0));
    if (!plain) {
        BFileName relative = path;
        relative.MakeRelative(base);
        list.push_back(relative);
        return;
    }
    const std::size_t shorter = std::min(path.NumSegments(), base.NumSegments());
    // Segment 0 already matched in the test for plain, so counting starts at 1.
    std::size_t shared = 1;
    while (shared < shorter && SameSegment(path.GetSegment(shared), base.GetSegment(shared)))
        ++shared;
    list.open();
    // One parent step for each base segment past the shared part, then the rest of the path. With
    // base volume/A/B and path volume/A/C/x, shared is 2, giving one parent, then C and x. Equal
    // paths add no segments at all.
    for (std::size_t k = shared; k < base.NumSegments(); ++k)
        list.append(BFileNameSegment(BFileNameSegment::kParent, BFileNameSegment::emptyName()));
    for (std::size_t k = shared; k < path.NumSegments(); ++k)
        list.append(path.GetSegment(k));
}

// The index read, -1 for an empty path; BWrongValue when it lies beyond the list.
std::int32_t ReadIndex(OV::GP::Stream& stream, std::size_t listSize)
{
    const std::int32_t index = stream.readS32();
    // Checked before the index is used, so that a failed read is not taken for a list position.
    CheckReadable(stream);
    // With three entries, 0 to 2 pass and 3 throws; any negative value, not just -1, counts as an
    // empty path.
    if (index >= 0 && static_cast<std::size_t>(index) >= listSize)
        throw BWrongValue();
    return index < 0 ? -1 : index;
}

void WriteSpecial(OV::GP::Stream& stream, BFileName&& entry, BFileName::eFNLoadTypes loadType, WriteContext& context)
{
    // Brings the load types to the length of the path list before either grows, so the new type
    // and the new path land at the same position. With four paths and two types, two filler types
    // are added and both new entries get index 4. Resizing after WriteIndex would shift the type
    // by one.
    context.specialLoadTypes.resize(context.specialList.size());
    context.specialLoadTypes.push_back(loadType);
    WriteIndex(stream, context.specialList, std::move(entry));
}

} // namespace

void WriteBFNOrig(OV::GP::Stream& stream, const BFileName& path, WriteContext& context)
{
    if (path.IsEmpty()) {
        stream.writeS32(-1);
        return;
    }
    // Stores a plain copy, whatever the context's path mode.
    WriteIndex(stream, context.generalList, BFileName(path));
}

void ReadBFNOrig(OV::GP::Stream& stream, BFileName& path, ReadContext& context)
{
    const std::int32_t index = ReadIndex(stream, context.generalList.size());
    if (index < 0) {
        path = BFileName();
        return;
    }
    path = context.generalList[static_cast<std::size_t>(index)];
    // The hash is completed on the caller's copy; the list entry stays as it was. ReadBFNTrns does
    // not do this step.
    if (!path.IsHashValid())
        path.CalculateHashSum();
}

void WriteBFNTrns(OV::GP::Stream& stream, const BFileName& path, WriteContext& context)
{
    if (path.IsEmpty()) {
        stream.writeS32(-1);
        return;
    }
    WriteIndex(stream, context.generalList, Transformed(path, context, BareName::filesOnly));
}

void ReadBFNTrns(OV::GP::Stream& stream, BFileName& path, ReadContext& context)
{
    const std::int32_t index = ReadIndex(stream, context.generalList.size());
    path = index < 0 ? BFileName() : context.generalList[static_cast<std::size_t>(index)];
}

void WriteBFNOrigSpecialType(OV::GP::Stream& stream, const BFileName& path, const BFileName::eFNLoadTypes& loadType,
                             WriteContext& context)
{
    if (path.IsEmpty()) {
        stream.writeS32(-1);
        return;
    }
    WriteSpecial(stream, BFileName(path), loadType, context);
}

void WriteBFNTrnsSpecialType(OV::GP::Stream& stream, const BFileName& path, const BFileName::eFNLoadTypes& loadType,
                             WriteContext& context)
{
    if (path.IsEmpty()) {
        stream.writeS32(-1);
        return;
    }
    WriteSpecial(stream, Transformed(path, context, BareName::always), loadType, context);
}

void ReadBFNTrnsSpecialType(OV::GP::Stream& stream, BFileName& path, BFileName::eFNLoadTypes& loadType,
                            ReadContext& context)
{
    const std::int32_t index = ReadIndex(stream, context.specialList.size());
    // loadType is left untouched for an empty path, so the caller's earlier value stands.
    if (index < 0) {
        path = BFileName();
        return;
    }
    const auto i = static_cast<std::size_t>(index);
    path = context.specialList[i];
    // A type list shorter than the path list is accepted: paths beyond its end load as
    // eFNLoadNormal.
    loadType = i < context.specialLoadTypes.size() ? context.specialLoadTypes[i] : BFileName::eFNLoadNormal;
}

void WriteBFNOrigSpecialType(OV::GP::Stream& stream, const BFileName& path, const int& loadType, WriteContext& context)
{
    WriteBFNOrigSpecialType(stream, path, static_cast<BFileName::eFNLoadTypes>(loadType), context);
}

void WriteBFNTrnsSpecialType(OV::GP::Stream& stream, const BFileName& path, const int& loadType, WriteContext& context)
{
    WriteBFNTrnsSpecialType(stream, path, static_cast<BFileName::eFNLoadTypes>(loadType), context);
}

void ReadBFNTrnsSpecialType(OV::GP::Stream& stream, BFileName& path, int& loadType, ReadContext& context)
{
    // Seeded with the caller's value because the enum form does not set it for an empty path; the
    // copy back then leaves loadType as it was.
    BFileName::eFNLoadTypes type = static_cast<BFileName::eFNLoadTypes>(loadType);
    ReadBFNTrnsSpecialType(stream, path, type, context);
    loadType = type;
}

void WriteFNSample(OV::GP::Stream& stream, const BFileName& path, const boost::posix_time::ptime& timeStamp,
                   const int& value, WriteContext& context)
{
    if (path.IsEmpty()) {
        stream.writeS32(-1);
        return;
    }
    // Keep the parallel lists in step with the sample list.
    const std::size_t n = context.sampleList.size();
    // Pads all three side lists to the sample list's length before anything is appended, so that
    // the pushes below share the new path's index.
    if (context.sampleTimeStamps.size() != n || context.sampleValues.size() != n ||
        context.loadRequirements.size() != n) {
        context.sampleTimeStamps.resize(n, boost::posix_time::ptime(boost::posix_time::not_a_date_time));
        context.sampleValues.resize(n, 0);
        context.loadRequirements.resize(n, eLoadRequirementNone);
    }
    context.sampleTimeStamps.push_back(timeStamp);
    context.sampleValues.push_back(value);
    context.loadRequirements.push_back(eLoadRequirementNone);
    // Mode 1 builds the relative path directly in the list; the other modes build a BFileName
    // first. Both append one entry, which the index written below relies on.
    if (context.pathMode == 1)
        AppendRelative(context.sampleList, path, context.referencePath);
    else
        context.sampleList.push_back(Transformed(path, context, BareName::always));
    stream.writeS32(static_cast<std::int32_t>(context.sampleList.size() - 1));
}

namespace {

// Shared part of the two sample forms; returns the entry index or -1.
std::int32_t ReadSampleEntry(OV::GP::Stream& stream, BFileName& path, boost::posix_time::ptime& timeStamp,
                             eLoadRequirement& requirement, ReadContext& context)
{
    const std::int32_t index = ReadIndex(stream, context.sampleList.size());
    // Only path is reset here; timeStamp and requirement keep what the caller passed in.
    if (index < 0) {
        path = BFileName();
        return -1;
    }
    const auto i = static_cast<std::size_t>(index);
    path = context.sampleList[i];
    // Missing time stamps and load requirements fall back to neutral values instead of failing the
    // read.
    timeStamp = i < context.sampleTimeStamps.size() ? context.sampleTimeStamps[i]
                                                   : boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    requirement = i < context.loadRequirements.size() ? context.loadRequirements[i] : eLoadRequirementNone;
    return index;
}

} // namespace

void ReadFNSample(OV::GP::Stream& stream, BFileName& path, boost::posix_time::ptime& timeStamp,
                  eLoadRequirement& requirement, ReadContext& context)
{
    (void)ReadSampleEntry(stream, path, timeStamp, requirement, context);
}

void ReadFNSample(OV::GP::Stream& stream, BFileName& path, boost::posix_time::ptime& timeStamp, int& value,
                  eLoadRequirement& requirement, ReadContext& context)
{
    const std::int32_t index = ReadSampleEntry(stream, path, timeStamp, requirement, context);
    // An empty path has no sample value to look up, so value stays unchanged and the check below
    // is not reached.
    if (index < 0)
        return;
    // Tables older than 5.1 carry no sample values.
    const auto i = static_cast<std::size_t>(index);
    // Unlike the other side lists, a missing value has no default and throws. By then path,
    // timeStamp and requirement have already been overwritten, while value has not.
    if (context.sampleValues.empty() || i >= context.sampleValues.size())
        throw BWrongValue();
    value = context.sampleValues[i];
}

} // namespace SER
