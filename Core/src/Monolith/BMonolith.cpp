#include "Core/Monolith/BMonolith.h"

#include "Core/BFile.h"

#include <cstring>
#include <mutex>

namespace BMonolith {

namespace {

std::uint32_t readU32At(const unsigned char* record, int offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

void swap16At(unsigned char* record, int offset)
{
    std::swap(record[offset], record[offset + 1]);
}

void swap32At(unsigned char* record, int offset)
{
    std::swap(record[offset], record[offset + 3]);
    std::swap(record[offset + 1], record[offset + 2]);
}

// Layout of one item header: its size, magic and the offsets of its 32-bit fields after the
// version (the single bytes stay as they are when the header is swapped).
struct HeaderLayout {
    int size;
    std::uint32_t magic;
    int fields[6];
    int fieldCount;
};

constexpr HeaderLayout kSampleLayout{MonolithBase::kSampleRecordSize, MonolithBase::kSampleMagic, {6, 10, 15, 19, 23, 27}, 6};
constexpr HeaderLayout kPatchLayout{MonolithBase::kPatchRecordSize, MonolithBase::kPatchMagic, {6, 10, 15, 19, 23, 0}, 5};
constexpr HeaderLayout kGenericLayout{MonolithBase::kGenericRecordSize, MonolithBase::kGenericMagic, {6, 10, 14, 18, 0, 0}, 4};

// Reads and checks the header at offset; on success offset moves past it.
bool readItemHeader(BFile& container, int& offset, unsigned char* header, const HeaderLayout& layout)
{
    container.Seek(offset, false);
    if (container.Read(header, static_cast<unsigned>(layout.size)) != layout.size)
        return false;
    if (readU32At(header, 0) != layout.magic) {
        swap32At(header, 0);
        swap16At(header, 4);
        for (int i = 0; i < layout.fieldCount; ++i)
            swap32At(header, layout.fields[i]);
        if (readU32At(header, 0) != layout.magic)
            return false;
    }
    std::uint16_t version = 0;
    std::memcpy(&version, header + 4, sizeof version);
    if (version > MonolithBase::kMaxVersion)
        return false;
    offset += layout.size;
    return true;
}

std::mutex& cacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, Monolith::StructureCacheEntry>& structureCache()
{
    static std::map<std::string, Monolith::StructureCacheEntry> cache;
    return cache;
}

std::map<BFileName, Monolith::MonolithInfoCacheValue, BFileName::HashedOrder>& infoCache()
{
    static std::map<BFileName, Monolith::MonolithInfoCacheValue, BFileName::HashedOrder> cache;
    return cache;
}

} // namespace

Entry Entry::FromBytes(const unsigned char* header)
{
    Entry entry;
    entry.magic = readU32At(header, 0);
    std::memcpy(&entry.version, header + 4, sizeof entry.version);
    entry.libraryId = readU32At(header, 6);
    entry.reserved = readU32At(header, 10);
    return entry;
}

std::uint32_t Entry::getLibraryID() const
{
    if (version > 272)
        return libraryId;
    const std::uint32_t thousands = (libraryId / 1000) % 10;
    const std::uint32_t hundreds = (libraryId / 100) % 10;
    const std::uint32_t tens = (libraryId / 10) % 10;
    const std::uint32_t units = libraryId % 10;
    return (thousands << 12) | (hundreds << 8) | (tens << 4) | units;
}

MonolithBase::MonolithBase() = default;
MonolithBase::~MonolithBase() = default;

MonolithBase* MonolithBase::factory()
{
    return new MonolithBase();
}

// The folder records are not read yet: no entry is ever found, which callers already handle as
// a missing item.
bool MonolithBase::LocateEntryInt(BFile&, const BFileName&, int&)
{
    return false;
}

bool MonolithBase::GetFolderContent(BFile&, const BFileName&, FolderEntryList&, int&, bool, std::uint32_t*)
{
    return false;
}

bool MonolithBase::LocateFirstItem(BFile&, std::uint32_t, std::string&, int&)
{
    return false;
}

bool MonolithBase::LocateSample(BFile& container, const BFileName& innerPath, int& offset)
{
    if (innerPath.IsEmpty() || !LocateEntryInt(container, innerPath, offset))
        return false;
    return readItemHeader(container, offset, m_sample, kSampleLayout);
}

bool MonolithBase::LocatePatch(BFile& container, const BFileName& innerPath, int& offset)
{
    if (innerPath.IsEmpty() || !LocateEntryInt(container, innerPath, offset))
        return false;
    return readItemHeader(container, offset, m_patch, kPatchLayout);
}

bool MonolithBase::LocateGeneric(BFile& container, const BFileName& innerPath, int& offset)
{
    if (innerPath.IsEmpty() || !LocateEntryInt(container, innerPath, offset))
        return false;
    return readItemHeader(container, offset, m_generic, kGenericLayout);
}

bool MonolithBase::LocateItem(BFile& container, const BFileName& innerPath, int& offset)
{
    if (innerPath.IsEmpty())
        return false;
    return LocateEntryInt(container, innerPath, offset);
}

bool Monolith::LocateEntryInt(BFile& container, const BFileName& innerPath, int& offset)
{
    if (bypassStructureCache)
        return MonolithBase::LocateEntryInt(container, innerPath, offset);

    std::string containerKey;
    container.GetName().ToOSPath(containerKey, 2);
    std::string innerKey;
    innerPath.ToString(innerKey, 2, false);
    innerKey = std::to_string(offset) + '|' + innerKey;
    {
        std::lock_guard<std::mutex> lock(cacheMutex());
        auto& entry = structureCache()[containerKey];
        auto found = entry.positions.find(innerKey);
        if (found != entry.positions.end()) {
            offset = found->second;
            return true;
        }
    }
    if (!MonolithBase::LocateEntryInt(container, innerPath, offset))
        return false;
    std::lock_guard<std::mutex> lock(cacheMutex());
    structureCache()[containerKey].positions[innerKey] = offset;
    return true;
}

bool Monolith::GetTimestampCached(const BFileName& container, std::int64_t& timestamp)
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto found = infoCache().find(container);
    if (found == infoCache().end() || !found->second.hasTimestamp)
        return false;
    timestamp = found->second.timestamp;
    return true;
}

void Monolith::PutToTimestampCache(const BFileName& container, std::int64_t timestamp)
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    MonolithInfoCacheValue& value = infoCache()[container];
    value.timestamp = timestamp;
    value.hasTimestamp = true;
}

void Monolith::ClearCaches()
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    structureCache().clear();
    infoCache().clear();
}

bool Monolith::CreateIterator(BFile&, const BFileName&, Iterator& iterator, int)
{
    iterator.Clear();
    return false;
}

std::uint32_t MonolithBase::GetPatchLength() const
{
    return readU32At(m_patch, 19);
}

std::uint32_t MonolithBase::GetSampleLength() const
{
    return readU32At(m_sample, 19);
}

std::uint32_t MonolithBase::GetSampleSecondValue() const
{
    return readU32At(m_sample, 23);
}

std::uint32_t MonolithBase::GetGenericLength() const
{
    return readU32At(m_generic, 14);
}

MonolithLocator::Factory MonolithLocator::s_pLocatorFactory = &MonolithBase::factory;

MonolithBase* MonolithLocator::CreateReader()
{
    Factory factory = s_pLocatorFactory ? s_pLocatorFactory : &MonolithBase::factory;
    return factory();
}

} // namespace BMonolith
