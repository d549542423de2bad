#pragma once
// BFileName: the sampler's path value. A path is a sequence of typed segments (volume, folders,
// parent steps, a file, container and library markers) or, for a virtual path into a file of a
// foreign sampler format, a converter object that it owns. Copied by value everywhere; stored
// as the new-style text or the segmented binary form; converted to and from OV::GP::FileName.
//
// Threads: a plain value without synchronisation, one thread at a time per instance. The cached
// hash is written by const comparisons, so one instance must not be compared from two threads
// at once. Segment names are interned process-wide under their own lock.

#include <boost/filesystem/path.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "Core/BFileNameSegment.h"
#include "gp/FileName.h"

class BString;
class TConvertWrapper;
struct SamplerObject;
namespace OV::GP {
class Stream;
}

class BFileName {
public:
    // Path types of GetPathType.
    enum PathType : unsigned {
        kPathEmpty = 0,
        kPathOrdinary = 1,
        kPathInMonolith = 2,
        kPathInContainer = 3,
        kPathVirtual = 4,
        kPathContentRelative = 5,
        kPathFactoryRelative = 6,
    };
    // Operating-system path styles.
    enum Style : short { kStyleWindows = 0, kStyleColon = 1, kStylePosix = 2 };
    // How a stored special-type path is to be loaded: as it stands, or from the resource folder
    // or container of the file that refers to it. Stored as s16 (older tables s32); other stored
    // values are carried through unchanged.
    enum eFNLoadTypes : int { eFNLoadNormal = 0, eFNLoadResource = 1 };

    static constexpr std::size_t kInlineSegments = 16;

    BFileName() noexcept : m_data(m_inline.slots) {}
    BFileName(const BFileName& other);
    BFileName(BFileName&& other) noexcept;
    // A one-segment relative path named by UTF-8 text; null gives the empty path.
    BFileName(const char* name, bool isFolder);
    // The same from a name in the operating system's code page.
    BFileName(const BString& name, bool isFolder);
    explicit BFileName(const OV::GP::FileName& name);
    // source's converter and its segments [first, last).
    BFileName(const BFileName& source, std::size_t first, std::size_t last);
    ~BFileName();

    BFileName& operator=(const BFileName& other);
    BFileName& operator=(BFileName&& other) noexcept;

    // other must be a different object.
    void Clone(const BFileName& other);
    void CleanUp();

    // Comparison.
    void CalculateHashSum() const;
    bool IsEqual(const BFileName& other, bool caseInsensitive = false) const;
    bool IsEqualFast(const BFileName& other) const;
    // The cached sum (computed first when invalid) and whether the cache is up to date.
    std::int32_t GetHashSum() const;
    bool IsHashValid() const noexcept { return m_hashValid; }
    bool IsLessFast(const BFileName& other) const;
    // Key order of process-wide path maps: by cached hash sum first (IsLessFast).
    struct HashedOrder {
        bool operator()(const BFileName& a, const BFileName& b) const { return a.IsLessFast(b); }
    };
    bool IsSubPath(const BFileName& base) const;

    // Queries.
    bool IsEmpty() const noexcept { return m_size == 0 && !m_converter; }
    std::size_t NumSegments() const noexcept { return m_converter ? 0 : m_size; }
    bool PathIsAbsolute() const noexcept;
    bool IsFile() const;
    bool IsContainerFile() const noexcept;
    unsigned GetPathType() const noexcept;
    BString GetSegmentName(int index, bool fileSystemForm) const;
    const std::string& GetSegmentNameUnicode(int index) const;
    BString GetExtension() const;
    std::string GetExtensionUnicode(bool upperCase) const;
    BFileName GetPathOnly() const;
    BFileName GetFileNameWithoutPath() const;
    BFileName GetFileNameWithoutExtension() const;
    std::string GetFileNameWithoutPathAndExtensionAsString() const;
    BFileName GetSubPath(std::size_t n) const;
    BFileName GetFrontPath(std::size_t n, bool keepCount) const;
    BFileName GetVolume() const;
    // The container file of a path inside a monolith or platform container (that segment made a
    // plain file); the empty path for any other path.
    BFileName GetContainerFileOrDevice() const;

    // Segment access; index must lie in 0..NumSegments()-1.
    const BFileNameSegment& GetSegment(std::size_t index) const { return m_data[index]; }
    BFileNameSegment& GetSegment(std::size_t index)
    {
        m_hashValid = false;
        return m_data[index];
    }
    const BFileNameSegment* begin() const noexcept { return m_data; }
    const BFileNameSegment* end() const noexcept { return m_data + (m_converter ? 0 : m_size); }
    void AppendSegment(const BFileNameSegment& segment);
    // Slots of the segment array (16 while inline).
    std::size_t SegmentCapacity() const noexcept { return m_capacity; }
    const TConvertWrapper* GetConverter() const noexcept { return m_converter; }
    // Clears the path and takes ownership of converter (null leaves the path empty).
    void SetConverter(TConvertWrapper* converter);

    // Editing.
    bool Concat(const BFileName& tail);
    bool AppendExtension(const std::string& ext, int maxLength);
    bool ExchangeExtension(const std::string& ext, int maxLength);
    void ConvertToFolder();
    void ConvertToFile();
    bool ConvertLastSegmentToFileName();
    bool CropLastFolders(std::size_t n);
    void AppendToLastSegment(const char* text, bool atEnd, bool isUTF8);
    void MakeSysDriveRoot();
    void MakeUpperCase();
    void EscapeForbiddenFilenameChars(bool alsoDot);
    void Flatten();
    void MakeAbsolute(const BFileName& base);
    void MakeRelative(const BFileName& base);

    // New-style text ("@" and segment texts, or "#" and the converter's text).
    BString ToNewStylePath() const;
    // raw: names stored unescaped in the operating system's code page, as in older stores.
    void FromNewStylePath(const BString& text, bool raw);

    // Binary stream form.
    bool Store(OV::GP::Stream& stream) const;
    bool Retrieve(OV::GP::Stream& stream);

    // Older colon-based stored strings.
    void FromOldStylePath(BString text, short style);

    // Operating-system paths.
    void FromOSPathUnicode(const char* path, short style);
    bool ToString(std::string& out, short style, bool reversed) const;
    void ToOSPathUnicode(std::string& out, short style) const;
    std::string getOSPath() const;
    BString ToOSPath(short style) const;
    void ToOSPath(std::string& out, short style) const;
    BString FormatNice(bool reversed, short style) const;
    std::string FormatNiceUC(bool reversed, short style) const;

    // The platform library's file name and portable paths.
    OV::GP::FileName ToGPFileName() const;
    // ToGPFileName().getFull(), with fewer looks at the file system (keys of rename maps).
    std::string ToGPFullText() const;
    void FromGPFileName(const OV::GP::FileName& name);
    boost::filesystem::path ToBoostFilesystemPath() const;
    void FromBoostFilesystemPath(const boost::filesystem::path& path);

    // File references of existing items.
    bool ToFSRef(OV::GP::FSRef& ref) const;
    bool FromFSRef(const OV::GP::FSRef& ref);

    // Library-relative paths: a content marker (or the factory marker) followed by the path
    // inside the library. Resolutions that cannot be performed give a copy of this path.
    void AbsoluteToContentDirRelativeCD(const BFileName& base, BFileName& out, bool checkBase) const;
    BFileName AbsoluteToContentDirRelative(unsigned id, unsigned legacyKey) const;
    // Parent steps that would climb above base leave the path relative.
    BFileName ContentDirRelativeToAbsoluteCD(const BFileName& base) const;
    BFileName ContentDirRelativeToAbsolute(unsigned id, unsigned legacyKey) const;
    // A path outside the shared application-data folder is returned unchanged.
    BFileName AbsoluteToFactoryDirRelative() const;
    BFileName FactoryDirRelativeToAbsolute() const;

    // Container paths: the container file's path with its segment marked, then the inner path.
    bool MakeMonolithPath(const BFileName& container, const BFileName& inner);
    bool MakeGPMonolithPath(const BFileName& container, const BFileName& inner);
    BFileName GetPathInContainerFileOrDevice() const;
    bool ParseMonolithPath(BFileName& container, BFileName& inner) const;
    // Display forms "<<<name>>>" back to monolith segments.
    void ResolveManualMonolithPath();
    bool RestoreMonolithSegmentType();

    // This path becomes the file beside sample that holds data computed from it (in the folder
    // "__OV_SMPL_ADD__"), with the given extension; empty when there is none.
    BFileName& GetSampleCompanionFileName(const BFileName& sample, const char* extension);

    // Hand-over to the foreign-format conversion library.
    void FromCSamplerObject(const SamplerObject& object);
    bool ConvertToCSamplerObj(SamplerObject& out) const;

private:
    bool UsesInline() const noexcept { return m_data == m_inline.slots; }
    void Reserve(std::size_t capacity);
    void ClearSegments() noexcept { m_size = 0; m_hashValid = false; }
    void RemoveSegments(std::size_t first, std::size_t count);
    void InsertSegments(std::size_t at, const BFileNameSegment* segments, std::size_t count);
    void DeleteConverter() noexcept;
    BString ToCodePage(const std::string& utf8, short style) const;
    std::string GPFullInput() const;

    // Written by const comparisons when they recompute the sum.
    mutable bool m_hashValid = true;
    mutable std::int32_t m_hashSum = 0;
    BFileNameSegment* m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = kInlineSegments;
    // Ahead of the slots, so that a short path lies in its first two cache lines.
    TConvertWrapper* m_converter = nullptr;
    // Slots from m_size on are never read, so they are not set up: a save makes a path for every
    // sample it stores, and setting sixteen slots cost more than copying the two or three in use.
    union InlineSegments {
        InlineSegments() noexcept {}
        BFileNameSegment slots[kInlineSegments];
    } m_inline;
    static_assert(std::is_trivially_copyable_v<BFileNameSegment> && std::is_trivially_destructible_v<BFileNameSegment>);
};
