// The missing-sample search over a read context's file-name table and the write-back of its
// resolutions, before the bodies that refer to the table are read. Loading thread.

#include "Engine/Serialization/ReadContext.h"

#include "Core/BFile.h"
#include "Core/BFileSystem.h"
#include "Core/Monolith/BMonolith.h"
#include "Engine/Samples/BMissingSamples.h"

namespace SER {

namespace {

using boost::posix_time::ptime;

bool insideContainer(const BFileName& path) noexcept
{
    const unsigned kind = path.GetPathType();
    return kind == BFileName::kPathInMonolith || kind == BFileName::kPathInContainer;
}

// The time stamp of the container a path lies in: the process-wide cache first, else the file
// system's, which is then cached. False when neither knows one.
bool containerTimeStamp(const BFileName& path, ptime& time)
{
    const BFileName container = path.GetContainerFileOrDevice();
    if (container.IsEmpty())
        return false;
    if (BMonolith::Monolith::GetTimestampCached(container, time) && !time.is_special())
        return true;
    if (!BFileSystem::GetTimestamp(container, time, BFileSystem::kContentModification) || time.is_special())
        return false;
    BMonolith::Monolith::PutToTimestampCache(container, time);
    return true;
}

// A file's own time stamp; not a date-time when the file system has none (or the path is empty).
ptime fileTimeStamp(const BFileName& path)
{
    ptime time(boost::posix_time::not_a_date_time);
    if (!path.IsEmpty())
        BFileSystem::GetTimestamp(path, time, BFileSystem::kContentModification);
    return time;
}

// Whether a file outside any container exists, with its time stamp (not a date-time when it has
// none). One look at the file system for a plain path: the time stamp is only had for a file
// that is there.
bool existingFile(const BFileName& path, ptime& current)
{
    if (path.GetPathType() == BFileName::kPathOrdinary && BFileSystem::GetTimestamp(path, current, BFileSystem::kContentModification))
        return true;
    if (!BFile::PathExists(path))
        return false;
    current = fileTimeStamp(path);
    return true;
}

BMissingSampleResolveInfo changedRecord(const BFileName& path, const ptime& current)
{
    BMissingSampleResolveInfo record(path);
    record.resolvedFileName = path;
    record.timeStamp = current;
    record.state = BMissingSampleResolveInfo::kFoundChanged;
    return record;
}

} // namespace

void ReadContext::findMissingSamples(BMissingSamples& set)
{
    missingSamples = &set;

    for (const BFileName& name : generalList)
        if (!name.IsEmpty() && name.IsFile() && !BFile::PathExists(name))
            set.addMissing(BMissingSampleResolveInfo(name));

    // The table's lists are read together; a short one leaves its entries' state unset.
    const std::size_t samples = sampleList.size();
    if (loadRequirements.size() < samples)
        loadRequirements.resize(samples, eLoadRequirementNone);
    if (sampleTimeStamps.size() < samples)
        sampleTimeStamps.resize(samples, ptime(boost::posix_time::not_a_date_time));
    for (std::size_t j = 0; j < samples; ++j) {
        const BFileName& name = sampleList[j];
        if (name.IsEmpty())
            continue;
        if (insideContainer(name)) {
            ptime current;
            if (!containerTimeStamp(name, current)) {
                set.addMissing(BMissingSampleResolveInfo(name));
                loadRequirements[j] = eLoadRequirementThree;
            } else if (BMissingSamples::TimeStampsEqual(sampleTimeStamps[j], current, true)) {
                loadRequirements[j] = eLoadRequirementOne;
            } else if (BFile::PathExists(name)) {
                set.addMissing(changedRecord(name, current));
            } else {
                set.addMissing(BMissingSampleResolveInfo(name));
            }
        } else if (ptime current; existingFile(name, current)) {
            if (BMissingSamples::TimeStampsEqual(sampleTimeStamps[j], current, false))
                loadRequirements[j] = eLoadRequirementOne;
            else
                set.addMissing(changedRecord(name, current));
        } else {
            set.addMissing(BMissingSampleResolveInfo(name));
            loadRequirements[j] = eLoadRequirementThree;
        }
    }

    // Only files loaded as they stand are looked for; the others resolve against the resource
    // folder or container of the patch when they are used.
    for (std::size_t i = 0; i < specialList.size(); ++i) {
        const BFileName& name = specialList[i];
        const BFileName::eFNLoadTypes type = i < specialLoadTypes.size() ? specialLoadTypes[i] : BFileName::eFNLoadNormal;
        if (!name.IsEmpty() && type == BFileName::eFNLoadNormal && !BFile::PathExists(name))
            set.addMissing(BMissingSampleResolveInfo(name));
    }
}

void ReadContext::resolveMissingSamples(const BMissingSamples& set)
{
    const auto resolution = [&set](const BFileName& name) -> const BMissingSampleResolveInfo* {
        const BMissingSampleResolveInfo* record = set.getMissingInfo(name);
        return record != nullptr && record->state != BMissingSampleResolveInfo::kSkip ? record : nullptr;
    };

    for (BFileName& name : generalList)
        if (const BMissingSampleResolveInfo* record = resolution(name))
            name = record->resolvedFileName;
    for (BFileName& name : specialList)
        if (const BMissingSampleResolveInfo* record = resolution(name))
            name = record->resolvedFileName;

    const std::size_t samples = sampleList.size();
    if (loadRequirements.size() < samples)
        loadRequirements.resize(samples, eLoadRequirementNone);
    if (sampleTimeStamps.size() < samples)
        sampleTimeStamps.resize(samples, ptime(boost::posix_time::not_a_date_time));
    for (std::size_t j = 0; j < samples; ++j) {
        const BMissingSampleResolveInfo* record = resolution(sampleList[j]);
        if (record == nullptr)
            continue;
        BFileName& name = sampleList[j];
        name = record->resolvedFileName;
        if (record->state == BMissingSampleResolveInfo::kMissing || record->timeStamp.is_not_a_date_time()) {
            // A file found elsewhere, or a resolution without a time stamp: the new file's own.
            const bool inMonolith = name.GetPathType() == BFileName::kPathInMonolith;
            ptime current(boost::posix_time::not_a_date_time);
            if (inMonolith) {
                if (!containerTimeStamp(name, current))
                    current = ptime(boost::posix_time::not_a_date_time);
            } else {
                current = fileTimeStamp(name);
            }
            if (BMissingSamples::TimeStampsEqual(sampleTimeStamps[j], current, inMonolith)) {
                loadRequirements[j] = eLoadRequirementOne;
            } else {
                loadRequirements[j] = eLoadRequirementTwo;
                sampleTimeStamps[j] = current;
            }
        } else {
            loadRequirements[j] = static_cast<eLoadRequirement>(record->state);
            sampleTimeStamps[j] = record->timeStamp;
        }
    }
}

std::vector<BFileName> ReadContext::getReferencedPaths() const
{
    std::vector<BFileName> paths;
    paths.reserve(generalList.size() + sampleList.size());
    paths.insert(paths.end(), generalList.begin(), generalList.end());
    paths.insert(paths.end(), sampleList.begin(), sampleList.end());
    return paths;
}

} // namespace SER
