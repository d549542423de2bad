#include "gp/FileContainerFormat.h"

#include <algorithm>
#include <cstring>

#include "gp/ByteOrder.h"
#include "gp/FileContainerStorage.h"
#include "gp/FileName.h"
#include "gp/FileStorage.h"
#include "gp/StringUtil.h"
#include "gp/UtfConvert.h"

namespace OV::GP {

using ByteOrder::loadLE32;
using ByteOrder::loadLE64;
using ByteOrder::storeLE32;

namespace {

constexpr std::size_t kVersionOffset = 66;
constexpr std::size_t kVersionUnits = 31;

bool hasTagAt(const std::uint8_t* p, std::string_view tag)
{
    return std::memcmp(p, tag.data(), tag.size()) == 0;
}

std::u16string unitsUntilZero(const std::uint8_t* p, std::size_t maxUnits)
{
    std::u16string units;
    for (std::size_t i = 0; i < maxUnits; ++i) {
        const auto u = static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
        if (u == 0)
            break;
        units.push_back(u);
    }
    return units;
}

} // namespace

bool FileContainer::tMetaHeader::hasTag() const
{
    return hasTagAt(bytes.data(), kMetaHeaderTag);
}

std::uint32_t FileContainer::tMetaHeader::kind() const
{
    return loadLE32(bytes.data() + 132);
}

std::uint32_t FileContainer::tMetaHeader::userValue() const
{
    return loadLE32(bytes.data() + 136);
}

std::uint32_t FileContainer::tMetaHeader::lengthOrCount() const
{
    return loadLE32(bytes.data() + 144);
}

std::uint32_t FileContainer::tMetaHeader::trailingLength() const
{
    return loadLE32(bytes.data() + 148);
}

std::string FileContainer::tMetaHeader::productVersion() const
{
    // The text area ends at 128, where the next field (always zero) stops an unterminated text.
    const std::u16string units = unitsUntilZero(bytes.data() + kVersionOffset, kVersionUnits);
    return StringUtil::fromUTF(units.data(), units.size());
}

FileContainer::tMetaHeader FileContainer::tMetaHeader::makePartInfo(std::uint32_t userValue,
                                                                    std::uint32_t partCount)
{
    tMetaHeader h;
    std::memcpy(h.bytes.data(), kMetaHeaderTag.data(), kMetaHeaderTag.size());
    storeLE32(h.bytes.data() + 132, kPartInfoHeader);
    storeLE32(h.bytes.data() + 136, userValue);
    storeLE32(h.bytes.data() + 144, std::max<std::uint32_t>(partCount, 1));
    return h;
}

void FileContainer::tMetaHeader::setProductVersion(std::string_view utf8)
{
    std::u16string units = details::utf_to_utf<char16_t, char, true>::apply(std::string(utf8));
    if (units.size() > kVersionUnits) {
        units.resize(kVersionUnits);
        // Never keep half of a surrogate pair.
        if (units.back() >= 0xD800 && units.back() <= 0xDBFF)
            units.pop_back();
    }
    std::uint8_t* area = bytes.data() + kVersionOffset;
    std::memset(area, 0, 2 * kVersionUnits);
    for (std::size_t i = 0; i < units.size(); ++i) {
        area[2 * i] = static_cast<std::uint8_t>(units[i]);
        area[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
}

FileContainer::tEntryHeader FileContainer::tEntryHeader::decode(const std::uint8_t* record, std::size_t recordSize)
{
    tEntryHeader e;
    e.dataOffset = loadLE64(record);
    e.id = loadLE32(record + 8);
    e.revision = loadLE32(record + 12);
    e.userValue1 = loadLE64(record + 16);
    e.userValue2 = loadLE64(record + 24);
    e.name = unitsUntilZero(record + 32, (recordSize - 32) / 2);
    return e;
}

std::string FileContainer::tEntryHeader::nameUTF8() const
{
    return StringUtil::fromUTF(name.data(), name.size());
}

bool FileContainer::isTableHeader(const std::uint8_t* record)
{
    return loadLE32(record + 4) == 0 && loadLE64(record + 8) == kTableMarker && hasTagAt(record + 32, kTocTag);
}

bool FileContainer::isContainerFile(const FileName& name, std::vector<tMetaHeader>* metaHeaders)
{
    return isContainerFile(boost::filesystem::path(name.getSystemPath(true, true)), metaHeaders);
}

bool FileContainer::isContainerFile(const boost::filesystem::path& path, std::vector<tMetaHeader>* metaHeaders)
{
    FileStorage file;
    if (!file.open(path, IStorage::eAccessRead, IStorage::eLockNone))
        return false;
    if (file.getState() != IStorage::eStateGood && file.getState() != IStorage::eStateEnd)
        return false;
    const std::int64_t fileSize = file.getFileSize();

    tMetaHeader header;
    std::size_t got = file.read(header.bytes.data(), kMetaHeaderSize);
    if (metaHeaders) {
        bool appended = false;
        while (got == kMetaHeaderSize && header.hasTag()) {
            metaHeaders->push_back(header);
            appended = true;
            // The trailing length is unsigned and must stay inside the file: a stored length
            // that points backwards or past the end would make this walk loop or run away.
            const std::int64_t pos = file.getPos64();
            if (pos < 0 || header.trailingLength() > static_cast<std::uint64_t>(fileSize - pos))
                return false;
            file.seek64(header.trailingLength(), IStorage::eSeekCurrent);
            if (file.getState() != IStorage::eStateGood && file.getState() != IStorage::eStateEnd)
                return false;
            got = file.read(header.bytes.data(), kMetaHeaderSize);
        }
        if (appended)
            return true;
    } else if (got == kMetaHeaderSize && header.hasTag()) {
        return true;
    }
    file.seek64(0, IStorage::eSeekBegin);

    std::uint8_t record[kLargeRecordSize] = {};
    if (file.read(record, kSmallRecordSize) != kSmallRecordSize)
        return false;
    if (loadLE32(record) == kRecordFormat640 &&
        file.read(record + kSmallRecordSize, kLargeRecordSize - kSmallRecordSize) !=
            kLargeRecordSize - kSmallRecordSize)
        return false;
    return isTableHeader(record);
}

bool FileContainer::isContainerFileContent(const FileName& name, CharSequence<char> subpath)
{
    FileContainerStorage storage;
    if (!storage.open(boost::filesystem::path(name.getSystemPath(true, true)), CharSequence<char>(), IStorage::eAccessRead))
        return false;
    return storage.openContentFromSubpath(subpath, kAnyRevision);
}

} // namespace OV::GP
