#include "Core/BFileSystem.h"

#include "Core/BFileName.h"
#include "Core/BString.h"
#include "gp/DateTime.h"
#include "platform/FileOps.h"

#include <string>

namespace {

constexpr std::int64_t kSeconds1904To1970 = 2082844800;

bool fileTimeOf(const BFileName& path, BFileSystem::TimestampType type, OV::GP::UTCDateTime& time)
{
    if (type != BFileSystem::kCreation && type != BFileSystem::kLastAccess && type != BFileSystem::kContentModification)
        return false;
    // The path as it stands, in one system call: the system resolves its folders and links to
    // the item a file reference would name, and a reference's look-up of every folder cost a
    // loaded instrument more than reading its zones. A trailing slash is dropped as a reference
    // drops it.
    if (path.GetConverter() != nullptr)
        return false;
    const BString text = path.ToOSPath(BFileName::kStylePosix);
    if (text.c_str() == nullptr)
        return false;
    std::string os(text.c_str());
    while (os.size() > 1 && os.back() == '/')
        os.pop_back();
    platform::ItemStat info;
    if (!platform::statItemTimes(os, info))
        return false;
    std::int64_t seconds = info.modificationSec;
    std::int64_t nsec = info.modificationNsec;
    if (type == BFileSystem::kCreation) {
        seconds = info.creationSec;
        nsec = info.creationNsec;
    } else if (type == BFileSystem::kLastAccess) {
        seconds = info.accessSec;
        nsec = info.accessNsec;
    }
    const std::int64_t since1904 = seconds + kSeconds1904To1970;
    if (since1904 < 0)
        return false;
    time.highSeconds = static_cast<std::uint16_t>(since1904 >> 32);
    time.lowSeconds = static_cast<std::uint32_t>(since1904);
    time.fraction = static_cast<std::uint16_t>((nsec << 16) / 1000000000);
    return true;
}

} // namespace

bool BFileSystem::GetTimestamp(const BFileName& path, boost::posix_time::ptime& time, TimestampType type)
{
    time = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    OV::GP::UTCDateTime fileTime;
    if (!fileTimeOf(path, type, fileTime))
        return false;
    time = OV::GP::DateTime::makeFrom(fileTime);
    return true;
}

bool BFileSystem::Get64BitTimestamp(const BFileName& path, unsigned& high, unsigned& low, TimestampType type)
{
    high = low = 0;
    OV::GP::UTCDateTime fileTime;
    if (!fileTimeOf(path, type, fileTime))
        return false;
    low = static_cast<unsigned>(fileTime.highSeconds) | (fileTime.lowSeconds << 16);
    high = (fileTime.lowSeconds >> 16) | (static_cast<unsigned>(fileTime.fraction) << 16);
    return true;
}
