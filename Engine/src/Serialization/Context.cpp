#include "Engine/Serialization/Context.h"

#include "Engine/Serialization/SerArray.h"

#include "Core/BFile.h"
#include "Core/BLibrary.h"
#include "Core/BTimeConversion.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ProgressGlue.h"
#include "Engine/Serialization/SerArray.h"
#include "gp/IStorage.h"
#include "gp/Stream.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace SER {

namespace {

// How far ahead the table writer fetches the names of the paths it stores.
constexpr std::size_t kAheadPaths = 16;

// Smallest stored path: its s32 segment count.
constexpr std::uint64_t kMinStoredPathBytes = 4;

// The stream stores little-endian numbers as this machine holds them.
bool LittleEndianStream(const OV::GP::Stream& stream)
{
    return stream.getByteOrder() == OV::GP::Endian::eLittleEndian && std::endian::native == std::endian::little;
}

// True when none of the bytes of w is 0 or at 0x80 and above: the high bits, and the borrow
// that a zero byte leaves in its high bit (exact once no high bit is set).
template <class Word>
bool PlainAsciiBytes(Word w) noexcept
{
    constexpr Word kLows = static_cast<Word>(0x0101010101010101ull);
    constexpr Word kHighs = static_cast<Word>(0x8080808080808080ull);
    return (w & kHighs) == 0 && ((w - kLows) & ~w & kHighs) == 0;
}

// Four bytes, each followed by a zero byte, in memory order on this little-endian machine.
std::uint64_t WidenedBytes(std::uint32_t w) noexcept
{
    std::uint64_t x = w;
    x = (x | x << 16) & 0x0000ffff0000ffffull;
    return (x | x << 8) & 0x00ff00ff00ff00ffull;
}

// The name's UTF-16LE units at out, false when a character is not plain ASCII (0 or above 0x7f).
// Eight or four characters at a time, the last step overlapping the one before (its units are
// written alike twice): every sample's name passes here.
bool PutAsciiUnits(unsigned char* out, const std::string& name)
{
    const auto* text = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t size = name.size();
    auto oneByOne = [&] {
        for (std::size_t k = 0; k < size; ++k) {
            const unsigned char b = text[k];
            if (b == 0 || b >= 0x80)
                return false;
            out[2 * k] = b;
            out[2 * k + 1] = 0;
        }
        return true;
    };
    if constexpr (std::endian::native != std::endian::little)
        return oneByOne();
    if (size >= 8) {
        for (std::size_t k = 0;; k += 8) {
            const std::size_t at = std::min(k, size - 8);
            std::uint64_t w;
            std::memcpy(&w, text + at, sizeof w);
            if (!PlainAsciiBytes(w))
                return false;
            const std::uint64_t units[2] = {WidenedBytes(static_cast<std::uint32_t>(w)),
                                            WidenedBytes(static_cast<std::uint32_t>(w >> 32))};
            std::memcpy(out + 2 * at, units, sizeof units);
            if (at + 8 == size)
                return true;
        }
    }
    if (size >= 4) {
        for (const std::size_t at : {std::size_t{0}, size - 4}) {
            std::uint32_t w;
            std::memcpy(&w, text + at, sizeof w);
            if (!PlainAsciiBytes(w))
                return false;
            const std::uint64_t units = WidenedBytes(w);
            std::memcpy(out + 2 * at, &units, sizeof units);
        }
        return true;
    }
    return oneByOne();
}

// Most stored paths are a few named segments with short ASCII names: such a path is gathered
// into one write, in the bytes BFileName::Store writes (s32 count; per segment its s8 kind,
// then a named kind's u32 unit count and UTF-16LE units, a library kind's s16 flags). False,
// with nothing written, for any other path or a stream of the other byte order.
bool StorePlainPath(OV::GP::Stream& stream, const BFileName& path)
{
    constexpr std::size_t kRoom = 512;
    if (path.GetConverter() != nullptr || !LittleEndianStream(stream))
        return false;
    unsigned char bytes[kRoom];
    std::size_t n = 0;
    auto put32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bytes[n++] = static_cast<unsigned char>(v >> (8 * k));
    };
    put32(static_cast<std::uint32_t>(path.NumSegments()));
    for (const BFileNameSegment& segment : path) {
        const std::int16_t kind = segment.GetKind();
        if (n + 1 + 4 > kRoom)
            return false;
        bytes[n++] = static_cast<unsigned char>(static_cast<std::int8_t>(kind));
        if (segment.HasNamedKind()) {
            const std::string& name = segment.GetNameUnicode();
            if (n + 4 + 2 * name.size() > kRoom)
                return false;
            put32(static_cast<std::uint32_t>(name.size()));
            if (!PutAsciiUnits(bytes + n, name))
                return false;
            n += 2 * name.size();
        } else if (kind == BFileNameSegment::kLibraryOld || kind == BFileNameSegment::kLibrary) {
            const std::uint16_t flags = segment.GetFlags();
            bytes[n++] = static_cast<unsigned char>(flags);
            bytes[n++] = static_cast<unsigned char>(flags >> 8);
        }
    }
    stream.writeRaw(bytes, n);
    const OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr || (storage->getState() != OV::GP::IStorage::eStateGood &&
                               storage->getState() != OV::GP::IStorage::eStateEnd))
        throw BStreamBadWrite();
    return true;
}

void StorePath(OV::GP::Stream& stream, const BFileName& path)
{
    if (!StorePlainPath(stream, path) && !path.Store(stream))
        throw BStreamBadWrite();
}

// count numbers of the type T (each get(i)) in the stream's byte order, handed to the stream a
// block at a time: a large instrument has one of each per sample.
template <class T, class Get>
void StoreNumbers(OV::GP::Stream& stream, std::size_t count, Get get)
{
    if (!LittleEndianStream(stream)) {
        for (std::size_t i = 0; i < count; ++i) {
            if constexpr (sizeof(T) == 8)
                stream.writeU64(static_cast<std::uint64_t>(get(i)));
            else
                stream.writeS32(static_cast<std::int32_t>(get(i)));
        }
        return;
    }
    constexpr std::size_t kBlock = 256;
    T block[kBlock];
    for (std::size_t first = 0; first < count; first += kBlock) {
        const std::size_t n = std::min(kBlock, count - first);
        for (std::size_t k = 0; k < n; ++k)
            block[k] = static_cast<T>(get(first + k));
        stream.writeRaw(block, n * sizeof(T));
    }
}

std::uint64_t ToStoredTime(const boost::posix_time::ptime& time)
{
    if (time.is_not_a_date_time())
        return 0;
    return static_cast<std::uint64_t>(BTimeConv::dateTime_to_sec1970(time));
}

// 9999-12-31 23:59:59, the last second the date type holds; counts beyond it come only from
// damaged files and would overflow the conversion.
constexpr std::uint64_t kLastStoredSecond = 253402300799ull;

boost::posix_time::ptime FromStoredTime(std::uint64_t seconds)
{
    return seconds == 0 || seconds > kLastStoredSecond ? boost::posix_time::ptime(boost::posix_time::not_a_date_time)
                                                       : BTimeConv::sec1970_to_dateTime(seconds);
}

} // namespace

Context::Context(const BFileName& reference, std::uint32_t id1, std::uint32_t id2)
    : libraryId1(id1), libraryId2(id2), referencePath(reference)
{
    if (id1 != 0 || id2 != 0) {
        if (const BLibrary* library = BLibrary::FindLibrary(id1, id2)) {
            BFileName folder = library->getBasePath();
            if (!folder.IsEmpty() && BFile::PathExists(folder))
                contentFolder = std::move(folder);
        }
    }
}

Context::~Context() = default;

void Context::SetProgressDialog(QGLProgressDialogFrontend* dialog)
{
    m_glue = dialog != nullptr ? std::make_unique<ProgressGlue>(dialog) : nullptr;
}

ProgressObserver* Context::progressObserver() const noexcept
{
    return m_glue.get();
}

UserAbortRequest* Context::abortRequest() const noexcept
{
    return m_glue.get();
}

void Context::StoreFNTableImpl(OV::GP::Stream& stream) const
{
    stream.writeU16(2);
    stream.writeU32(static_cast<std::uint32_t>(generalList.size()));
    for (const BFileName& path : generalList)
        StorePath(stream, path);
    const std::size_t samples = sampleList.size();
    stream.writeU32(static_cast<std::uint32_t>(samples));
    for (std::size_t i = 0; i < samples; ++i) {
        // A large instrument's sample names are as many texts of their own, apart in memory; and
        // finding them means reading their paths first, which are fetched twice as far ahead (a
        // short path lies in its first two lines).
        if (i + 2 * kAheadPaths < samples) {
            const auto* ahead = reinterpret_cast<const char*>(&sampleList[i + 2 * kAheadPaths]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
        }
        if (i + kAheadPaths < samples)
            for (const BFileNameSegment& segment : sampleList[i + kAheadPaths])
                __builtin_prefetch(segment.GetName());
        StorePath(stream, sampleList[i]);
    }
    // The parallel lists follow the sample list's count; a missing entry stores as "none".
    StoreNumbers<std::uint64_t>(stream, samples, [this](std::size_t i) {
        return i < sampleTimeStamps.size() ? ToStoredTime(sampleTimeStamps[i]) : 0;
    });
    StoreNumbers<std::int32_t>(stream, samples, [this](std::size_t i) {
        return i < sampleValues.size() ? sampleValues[i] : 0;
    });
    stream.writeU32(static_cast<std::uint32_t>(specialList.size()));
    for (const BFileName& path : specialList)
        StorePath(stream, path);
    for (std::size_t i = 0; i < specialList.size(); ++i) {
        const int type = i < specialLoadTypes.size() ? specialLoadTypes[i] : BFileName::eFNLoadNormal;
        stream.writeS16(static_cast<std::int16_t>(type));
    }
    CheckWritable(stream);
}

void Context::RetrieveFNTableImpl(OV::GP::Stream& stream)
{
    const std::uint16_t layout = stream.readU16();
    CheckReadable(stream);
    if (layout < 2)
        throw BWrongValue();
    if (layout > 2)
        throw BFutureVersion();

    retrieveFNLists(stream, false);
}

void Context::RetrieveFNTablePreT51(OV::GP::Stream& stream)
{
    retrieveFNLists(stream, true);
}

void Context::retrieveFNLists(OV::GP::Stream& stream, bool olderLayout)
{
    // A list of paths, each followed later by extraBytes of its own.
    auto readPaths = [&](std::vector<BFileName>& list, std::uint32_t extraBytes) {
        list.resize(ARRAY::ReadCount(stream, kMinStoredPathBytes + extraBytes));
        for (BFileName& path : list)
            ReadFN(stream, path);
        return static_cast<std::uint32_t>(list.size());
    };
    readPaths(generalList, 0);
    // The older layout has no sample values and stores the special load types as s32.
    const std::uint32_t samples = readPaths(sampleList, olderLayout ? 8 : 8 + 4);
    sampleTimeStamps.resize(samples);
    for (auto& stamp : sampleTimeStamps)
        stamp = FromStoredTime(stream.readU64());
    if (!olderLayout) {
        sampleValues.resize(samples);
        for (auto& value : sampleValues)
            value = stream.readS32();
    }
    loadRequirements.assign(samples, eLoadRequirementNone);
    CheckReadable(stream);

    readPaths(specialList, olderLayout ? 4 : 2);
    specialLoadTypes.resize(specialList.size());
    for (auto& type : specialLoadTypes)
        type = static_cast<BFileName::eFNLoadTypes>(olderLayout ? stream.readS32() : stream.readS16());
    CheckReadable(stream);
}

void Context::ReadFN(OV::GP::Stream& stream, BFileName& out)
{
    BFileName path;
    if (!path.Retrieve(stream)) {
        CheckReadable(stream);
        throw BWrongValue();
    }
    switch (path.GetPathType()) {
    case BFileName::kPathFactoryRelative:
        path = path.FactoryDirRelativeToAbsolute();
        break;
    case BFileName::kPathContentRelative:
        path = path.ContentDirRelativeToAbsoluteCD(contentFolder);
        break;
    default:
        path.MakeAbsolute(referencePath);
        path.Flatten();
        break;
    }
    if (!path.IsHashValid())
        path.CalculateHashSum();
    out = std::move(path);
}

} // namespace SER
