#include "Engine/Serialization/Context.h"

#include "Engine/Serialization/CompactPathList.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/SerArray.h"
#include "Engine/Serialization/WriteContext.h"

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
#include <span>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Whether none of the low lanes (a bit each in laneMask) of v is 0 or at 0x80 and above.
inline bool PlainAsciiLanes(__m128i v, int laneMask) noexcept
{
    const __m128i bad = _mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    return (_mm_movemask_epi8(bad) & laneMask) == 0;
}
#endif

// The name's UTF-16LE units at out, false when a character is not plain ASCII (0 or above 0x7f).
// Sixteen, eight or four characters at a time, the last step overlapping the one before (its
// units are written alike twice): every sample's name passes here. The first bytes of out may
// be written also when the answer is false.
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
#if defined(__SSE2__)
    // Zero bytes interleaved with the characters: each unpack widens eight of them.
    const __m128i zero = _mm_setzero_si128();
    if (size >= 16) {
        for (std::size_t k = 0;; k += 16) {
            const std::size_t at = std::min(k, size - 16);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
            if (!PlainAsciiLanes(v, 0xffff))
                return false;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * at), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * at + 16), _mm_unpackhi_epi8(v, zero));
            if (at + 16 == size)
                return true;
        }
    }
    if (size >= 8) {
        auto eight = [&](std::size_t at) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * at), _mm_unpacklo_epi8(v, zero));
            return PlainAsciiLanes(v, 0xff);
        };
        return eight(0) && eight(size - 8);
    }
    if (size >= 4) {
        auto four = [&](std::size_t at) {
            std::int32_t w;
            std::memcpy(&w, text + at, sizeof w);
            const __m128i v = _mm_cvtsi32_si128(w);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * at), _mm_unpacklo_epi8(v, zero));
            return PlainAsciiLanes(v, 0xf);
        };
        return four(0) && four(size - 4);
    }
#endif
    return oneByOne();
}

// Whether the stored form of a segment carries a name: BFileNameSegment::HasNamedKind, asked once
// for each of the first kinds when a table is written rather than for every segment it stores.
class NamedKinds {
public:
    NamedKinds() noexcept
    {
        for (std::size_t k = 0; k < kKinds; ++k)
            m_named[k] = BFileNameSegment(static_cast<std::int16_t>(k), BFileNameSegment::emptyName()).HasNamedKind();
    }
    bool operator()(const BFileNameSegment& segment) const noexcept
    {
        const auto kind = static_cast<std::uint16_t>(segment.GetKind());
        return kind < kKinds ? m_named[kind] : segment.HasNamedKind();
    }

private:
    static constexpr std::size_t kKinds = 16;
    bool m_named[kKinds] = {};
};

// Most stored paths are a few named segments with short ASCII names: such a path is gathered at
// out, in the bytes BFileName::Store writes (s32 count; per segment its s8 kind, then a named
// kind's u32 unit count and UTF-16LE units, a library kind's s16 flags). Answers the bytes, at
// most kMostPlainPathBytes; 0 for any other path (out then holds nothing of use). The caller
// checks for a converter and a little-endian stream.
constexpr std::size_t kMostPlainPathBytes = 512;

std::size_t PutPlainPath(unsigned char* out, const BFileNameSegment* segments, std::size_t count,
                         const NamedKinds& named)
{
    auto put32 = [](unsigned char* at, std::uint32_t v) { std::memcpy(at, &v, sizeof v); };
    put32(out, static_cast<std::uint32_t>(count));
    std::size_t n = 4;
    for (const BFileNameSegment& segment : std::span(segments, count)) {
        const std::int16_t kind = segment.GetKind();
        if (n + 1 + 4 > kMostPlainPathBytes)
            return 0;
        out[n++] = static_cast<unsigned char>(static_cast<std::int8_t>(kind));
        if (named(segment)) {
            const std::string& name = segment.GetNameUnicode();
            if (n + 4 + 2 * name.size() > kMostPlainPathBytes)
                return 0;
            put32(out + n, static_cast<std::uint32_t>(name.size()));
            if (!PutAsciiUnits(out + n + 4, name))
                return 0;
            n += 4 + 2 * name.size();
        } else if (kind == BFileNameSegment::kLibraryOld || kind == BFileNameSegment::kLibrary) {
            const std::uint16_t flags = segment.GetFlags();
            out[n++] = static_cast<unsigned char>(flags);
            out[n++] = static_cast<unsigned char>(flags >> 8);
        }
    }
    return n;
}

void ThrowUnlessWritable(const OV::GP::Stream& stream)
{
    const OV::GP::IStorage* storage = stream.getStorage();
    if (storage == nullptr || (storage->getState() != OV::GP::IStorage::eStateGood &&
                               storage->getState() != OV::GP::IStorage::eStateEnd))
        throw BStreamBadWrite();
}

// Stored paths handed to the stream a block at a time: a large instrument stores a path per
// sample, and a write of its own with its checks for each path cost as much as making its bytes.
// A path that is not plain goes through BFileName::Store, after the block before it; the caller
// flushes the block after the last path of a list.
class PathWriter {
public:
    explicit PathWriter(OV::GP::Stream& stream) : m_stream(stream), m_plain(LittleEndianStream(stream)) {}
    PathWriter(const PathWriter&) = delete;
    PathWriter& operator=(const PathWriter&) = delete;

    void store(const BFileName& path)
    {
        if (path.GetConverter() == nullptr && storePlain(path.begin(), path.NumSegments()))
            return;
        flush();
        if (!path.Store(m_stream))
            throw BStreamBadWrite();
    }
    void store(const CompactPathList::Entry& entry)
    {
        if (entry.whole != nullptr) {
            store(*entry.whole);
            return;
        }
        if (storePlain(entry.segments, entry.count))
            return;
        // As the path value stores it: its count and its segments.
        BFileName path;
        for (const BFileNameSegment& segment : std::span(entry.segments, entry.count))
            path.AppendSegment(segment);
        flush();
        if (!path.Store(m_stream))
            throw BStreamBadWrite();
    }
    // Hands the gathered bytes to the stream; BStreamBadWrite when the stream failed.
    void flush()
    {
        if (m_used == 0)
            return;
        m_stream.writeRaw(m_bytes, m_used);
        m_used = 0;
        ThrowUnlessWritable(m_stream);
    }

private:
    // Gathers the segments' stored form when it is plain; false (nothing gathered) otherwise.
    bool storePlain(const BFileNameSegment* segments, std::size_t count)
    {
        if (!m_plain)
            return false;
        if (m_used > kBlock - kMostPlainPathBytes)
            flush();
        const std::size_t n = PutPlainPath(m_bytes + m_used, segments, count, m_named);
        m_used += n;
        return n != 0;
    }

    static constexpr std::size_t kBlock = 8192;
    OV::GP::Stream& m_stream;
    const bool m_plain;
    const NamedKinds m_named;
    std::size_t m_used = 0;
    unsigned char m_bytes[kBlock];
};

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

void CompactPathList::reserve(std::size_t entries)
{
    // A sample path stored relative to its patch is mostly a folder or two and the file.
    constexpr std::size_t kSegmentsEach = 4;
    m_entries.reserve(entries);
    m_segments.reserve(entries * kSegmentsEach);
}

void CompactPathList::push_back(const BFileName& path)
{
    if (path.GetConverter() != nullptr) {
        m_entries.push_back(Span{m_whole.size(), kWhole});
        m_whole.push_back(path);
        return;
    }
    m_entries.push_back(Span{m_segments.size(), path.NumSegments()});
    m_segments.insert(m_segments.end(), path.begin(), path.end());
}

BFileName CompactPathList::operator[](std::size_t index) const
{
    const Entry e = entry(index);
    if (e.whole != nullptr)
        return *e.whole;
    BFileName path;
    for (const BFileNameSegment& segment : std::span(e.segments, e.count))
        path.AppendSegment(segment);
    return path;
}

BFileName CompactPathList::at(std::size_t index) const
{
    if (index >= size())
        throw std::out_of_range("CompactPathList::at");
    return (*this)[index];
}

void WriteContext::StoreFNTableImpl(OV::GP::Stream& stream) const
{
    stream.writeU16(2);
    stream.writeU32(static_cast<std::uint32_t>(generalList.size()));
    PathWriter paths(stream);
    for (const BFileName& path : generalList)
        paths.store(path);
    paths.flush();
    const std::size_t samples = sampleList.size();
    stream.writeU32(static_cast<std::uint32_t>(samples));
    for (std::size_t i = 0; i < samples; ++i) {
        // A large instrument's sample names are as many texts of their own, apart in memory.
        if (i + kAheadPaths < samples) {
            const CompactPathList::Entry ahead = sampleList.entry(i + kAheadPaths);
            for (const BFileNameSegment& segment : std::span(ahead.segments, ahead.count))
                __builtin_prefetch(segment.GetName());
        }
        paths.store(sampleList.entry(i));
    }
    paths.flush();
    // The parallel lists follow the sample list's count; a missing entry stores as "none".
    StoreNumbers<std::uint64_t>(stream, samples, [this](std::size_t i) {
        return i < sampleTimeStamps.size() ? ToStoredTime(sampleTimeStamps[i]) : 0;
    });
    StoreNumbers<std::int32_t>(stream, samples, [this](std::size_t i) {
        return i < sampleValues.size() ? sampleValues[i] : 0;
    });
    stream.writeU32(static_cast<std::uint32_t>(specialList.size()));
    for (const BFileName& path : specialList)
        paths.store(path);
    paths.flush();
    for (std::size_t i = 0; i < specialList.size(); ++i) {
        const int type = i < specialLoadTypes.size() ? specialLoadTypes[i] : BFileName::eFNLoadNormal;
        stream.writeS16(static_cast<std::int16_t>(type));
    }
    CheckWritable(stream);
}

void ReadContext::RetrieveFNTableImpl(OV::GP::Stream& stream)
{
    const std::uint16_t layout = stream.readU16();
    CheckReadable(stream);
    if (layout < 2)
        throw BWrongValue();
    if (layout > 2)
        throw BFutureVersion();

    retrieveFNLists(stream, false);
}

void ReadContext::RetrieveFNTablePreT51(OV::GP::Stream& stream)
{
    retrieveFNLists(stream, true);
}

void ReadContext::retrieveFNLists(OV::GP::Stream& stream, bool olderLayout)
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

void ReadContext::ReadFN(OV::GP::Stream& stream, BFileName& out)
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
