// The path value itself: storage, copies, comparison, queries and editing. The text and stream
// forms live in BFileNameText.cpp.
#include "Core/BFileName.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Core/BString.h"
#include "Core/BUnicode.h"
#include "Core/TConvert/TConvertWrapper.h"
#include "gp/Hash.h"

namespace {

using Seg = BFileNameSegment;

// Keeps the low 32 bits of the 64-bit hash; CalculateHashSum adds these values up with wraparound.
std::uint32_t nameHash(Seg::Name name)
{
    return static_cast<std::uint32_t>(::CityHash64(name->data(), name->size()));
}

// Segments after which a parent step has nothing to step out of.
bool isParentStop(std::int16_t kind)
{
    return kind == Seg::kVolume || kind == Seg::kLibraryOld || kind == Seg::kFactory || kind == Seg::kLibrary ||
           kind == Seg::kContent;
}

// Kind, flags and name must all match. IsSubPath and MakeRelative use this, so they compare
// case-sensitively.
bool sameSegment(const Seg& a, const Seg& b)
{
    return a.GetKind() == b.GetKind() && a.GetFlags() == b.GetFlags() && a.GetName() == b.GetName();
}

// Puts the text into precomposed Unicode before interning, so that two spellings of one accented
// letter end up as the same name.
Seg::Name precomposedName(const std::string& utf8)
{
    std::string composed;
    BUnicode::ConvertToPrecomposed(composed, utf8);
    return Seg::Intern(composed);
}

} // namespace

BFileName::BFileName(const BFileName& other) : BFileName()
{
    Clone(other);
}

BFileName::BFileName(BFileName&& other) noexcept : BFileName()
{
    *this = std::move(other);
}

// Takes Unicode text, while the BString constructor converts from the system code page. Null gives
// an empty path, but an empty string still adds a segment.
BFileName::BFileName(const char* name, bool isFolder) : BFileName()
{
    if (!name)
        return;
    Seg segment(isFolder ? Seg::kFolder : Seg::kFile, Seg::emptyName());
    segment.SetNameFromUnicode(name);
    AppendSegment(segment);
}

BFileName::BFileName(const BString& name, bool isFolder) : BFileName()
{
    if (!name.c_str() || !*name.c_str())
        return;
    std::string utf8;
    BUnicode::OSCodePageToUnicode(utf8, name.c_str(), false);
    AppendSegment(Seg(isFolder ? Seg::kFolder : Seg::kFile, precomposedName(utf8)));
}

BFileName::BFileName(const OV::GP::FileName& name) : BFileName()
{
    FromGPFileName(name);
}

// Copies the segments from first up to but not including last. last is clipped to the source's
// size, and an empty or reversed range adds no segments.
BFileName::BFileName(const BFileName& source, std::size_t first, std::size_t last) : BFileName()
{
    if (source.m_converter)
        m_converter = source.m_converter->GetCopy();
    last = std::min(last, source.m_size);
    if (first < last)
        InsertSegments(0, source.m_data + first, last - first);
    m_hashValid = false;
}

BFileName::~BFileName()
{
    DeleteConverter();
    if (!UsesInline())
        delete[] m_data;
}

BFileName& BFileName::operator=(const BFileName& other)
{
    if (this != &other)
        Clone(other);
    return *this;
}

BFileName& BFileName::operator=(BFileName&& other) noexcept
{
    if (this == &other)
        return *this;
    m_hashValid = other.m_hashValid;
    m_hashSum = other.m_hashSum;
    // Inline slots are part of the other object and can't be taken over, so their segments are
    // copied. A heap array is adopted whole instead.
    if (other.UsesInline()) {
        std::copy(other.m_data, other.m_data + other.m_size, m_data);
        // Our own array may be on the heap; it has room, since inline is the smallest.
        m_size = other.m_size;
    } else {
        if (!UsesInline())
            delete[] m_data;
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        // Pointing the source back at its inline slots keeps its destructor from deleting the
        // array that now belongs to this path.
        other.m_data = other.m_inline.slots;
        other.m_capacity = kInlineSegments;
    }
    // Leaves the source as a valid empty path: the hash sum over no names is 0, so it can be
    // marked as known.
    other.m_size = 0;
    other.m_hashValid = true;
    other.m_hashSum = 0;
    DeleteConverter();
    m_converter = other.m_converter;
    other.m_converter = nullptr;
    return *this;
}

// Must not be called with the path itself, since the converter is deleted before the other's is
// copied; operator= checks for that.
void BFileName::Clone(const BFileName& other)
{
    DeleteConverter();
    // With the size at 0, Reserve has no old segments to carry over into a larger array.
    m_size = 0;
    if (other.m_converter)
        m_converter = other.m_converter->GetCopy();
    Reserve(other.m_size);
    std::copy(other.m_data, other.m_data + other.m_size, m_data);
    m_size = other.m_size;
    m_hashValid = other.m_hashValid;
    m_hashSum = other.m_hashSum;
}

void BFileName::CleanUp()
{
    DeleteConverter();
    ClearSegments();
}

void BFileName::DeleteConverter() noexcept
{
    delete m_converter;
    m_converter = nullptr;
}

// Only ever grows. The old array is deleted only if it came from the heap, because the inline
// slots belong to the object. Pointers and references to segments don't survive a growth.
void BFileName::Reserve(std::size_t capacity)
{
    if (capacity <= m_capacity)
        return;
    auto* grown = new BFileNameSegment[capacity];
    std::copy(m_data, m_data + m_size, grown);
    if (!UsesInline())
        delete[] m_data;
    m_data = grown;
    m_capacity = capacity;
}

// The argument must not be a segment of this same path: when the array is full, growing can free
// it before it is copied.
void BFileName::AppendSegment(const BFileNameSegment& segment)
{
    if (m_size == m_capacity)
        Reserve(m_capacity * 2);
    m_data[m_size++] = segment;
    m_hashValid = false;
}

// Opens a gap at the given index and fills it. The source must not lie in this path's own array,
// which may be freed or shifted first; Concat makes a copy for that reason.
void BFileName::InsertSegments(std::size_t at, const BFileNameSegment* segments, std::size_t count)
{
    if (count == 0)
        return;
    if (m_size + count > m_capacity)
        Reserve(std::max(m_size + count, m_capacity * 2));
    // Copies from the back because the ranges overlap. Inserting 2 segments at index 1 of 3 moves
    // index 2 to 4 and then index 1 to 3; going forward would overwrite index 3 only after
    // reading, but larger tails would be damaged.
    std::copy_backward(m_data + at, m_data + m_size, m_data + m_size + count);
    std::copy(segments, segments + count, m_data + at);
    m_size += count;
    m_hashValid = false;
}

// first must not exceed the size, or the subtraction wraps around. A count that is too large is
// cut to what remains, which CropLastFolders relies on.
void BFileName::RemoveSegments(std::size_t first, std::size_t count)
{
    count = std::min(count, m_size - first);
    std::copy(m_data + first + count, m_data + m_size, m_data + first);
    m_size -= count;
    m_hashValid = false;
}

// Takes ownership of the converter, which DeleteConverter later deletes. The segments are cleared
// too, as the methods here consult the converter before them.
void BFileName::SetConverter(TConvertWrapper* converter)
{
    CleanUp();
    m_converter = converter;
}

// Comparison ----------------------------------------------------------------------------------

void BFileName::CalculateHashSum() const
{
    std::uint32_t sum = 0;
    // Addition ignores order, so a/b and b/a have the same sum. Different sums prove different
    // names, while equal sums still need the segment comparison.
    for (std::size_t i = 0; i < m_size; ++i)
        sum += nameHash(m_data[i].GetName());
    m_hashSum = static_cast<std::int32_t>(sum);
    m_hashValid = true;
}

std::int32_t BFileName::GetHashSum() const
{
    if (!m_hashValid)
        CalculateHashSum();
    return m_hashSum;
}

bool BFileName::IsEqual(const BFileName& other, bool caseInsensitive) const
{
    // Converters decide alone: a path with one never equals a path without one, and two of them
    // are compared by the converter's own IsEqual.
    if (m_converter || other.m_converter)
        return m_converter && other.m_converter && m_converter->IsEqual(*other.m_converter);
    if (!caseInsensitive) {
        const std::int32_t sum = GetHashSum();
        // Differing sums settle the answer without a walk over the segments. A sum of 0 skips this
        // shortcut and goes to the full comparison, as does a case-insensitive call, since names
        // that differ in case hash differently.
        if (sum != 0 && sum != other.GetHashSum())
            return false;
    }
    if (m_size != other.m_size)
        return false;
    for (std::size_t i = 0; i < m_size; ++i) {
        const Seg& a = m_data[i];
        const Seg& b = other.m_data[i];
        if (a.GetKind() != b.GetKind() || a.GetFlags() != b.GetFlags())
            return false;
        if (!caseInsensitive) {
            if (a.GetName() != b.GetName())
                return false;
        } else if (a.GetName() != b.GetName()) {
            // Only names that differ as they stand get here. Unequal byte lengths count as
            // different even when case is ignored.
            if (a.GetName()->size() != b.GetName()->size() ||
                !BUnicode::CompareCaseInsensitive(a.GetName()->c_str(), b.GetName()->c_str()))
                return false;
        }
    }
    return true;
}

// Compares names only. Kinds, flags and converters play no part, so a file and a folder with the
// same names count as equal here, in line with IsLessFast.
bool BFileName::IsEqualFast(const BFileName& other) const
{
    if (m_size != other.m_size || GetHashSum() != other.GetHashSum())
        return false;
    for (std::size_t i = m_size; i-- > 0;)
        if (m_data[i].GetName() != other.m_data[i].GetName())
            return false;
    return true;
}

// Orders by segment count, then by hash sum, then by the interned names. This suits sorted
// containers and lookups but is not alphabetical, so it is no order to show to a user.
bool BFileName::IsLessFast(const BFileName& other) const
{
    if (m_size != other.m_size)
        return m_size < other.m_size;
    const auto a = static_cast<std::uint32_t>(GetHashSum());
    const auto b = static_cast<std::uint32_t>(other.GetHashSum());
    if (a != b)
        return a < b;
    for (std::size_t i = 0; i < m_size; ++i) {
        Seg::Name x = m_data[i].GetName();
        Seg::Name y = other.m_data[i].GetName();
        if (x != y)
            return std::less<Seg::Name>()(x, y);
    }
    return false;
}

// Compares whole segments, so a folder "ab" is not under a folder "a". A path counts as a subpath
// of itself, and relative, empty or converter paths never match.
bool BFileName::IsSubPath(const BFileName& base) const
{
    if (m_converter || base.m_converter || IsEmpty() || base.IsEmpty() || !PathIsAbsolute() || !base.PathIsAbsolute())
        return false;
    if (base.m_size > m_size)
        return false;
    for (std::size_t i = 0; i < base.m_size; ++i)
        if (!sameSegment(m_data[i], base.m_data[i]))
            return false;
    return true;
}

// Queries -------------------------------------------------------------------------------------

bool BFileName::PathIsAbsolute() const noexcept
{
    if (m_converter)
        return true;
    return m_size > 0 && m_data[0].GetKind() == Seg::kVolume;
}

bool BFileName::IsFile() const
{
    // A converter path has no segments to look at; it counts as a file when its converter is not
    // shown in the container pane.
    if (m_converter)
        return !m_converter->ShowInContainerPane();
    return m_size > 0 && m_data[m_size - 1].GetKind() == Seg::kFile;
}

bool BFileName::IsContainerFile() const noexcept
{
    if (m_converter || m_size == 0)
        return false;
    const std::int16_t kind = m_data[m_size - 1].GetKind();
    return kind == Seg::kMonolith || kind == Seg::kContainer;
}

unsigned BFileName::GetPathType() const noexcept
{
    if (m_converter)
        return kPathVirtual;
    if (m_size == 0)
        return kPathEmpty;
    // A marker in first place decides the type before the scan below, so a library path stays
    // content-relative even if it runs through a monolith or container.
    const std::int16_t first = m_data[0].GetKind();
    if (first == Seg::kLibraryOld || first == Seg::kLibrary || first == Seg::kContent)
        return kPathContentRelative;
    if (first == Seg::kFactory)
        return kPathFactoryRelative;
    // The scan goes from the front, so the outermost monolith or container decides.
    for (std::size_t i = 0; i < m_size; ++i) {
        if (m_data[i].GetKind() == Seg::kMonolith)
            return kPathInMonolith;
        if (m_data[i].GetKind() == Seg::kContainer)
            return kPathInContainer;
    }
    return kPathOrdinary;
}

BString BFileName::GetSegmentName(int index, bool fileSystemForm) const
{
    if (m_converter || index < 0 || static_cast<std::size_t>(index) >= m_size)
        return BString();
    std::string out;
    BUnicode::UnicodeToOSCodePage(out, m_data[index].GetNameUnicode(), fileSystemForm);
    return BString(out.c_str());
}

const std::string& BFileName::GetSegmentNameUnicode(int index) const
{
    // Returns a reference, so a bad index yields the shared empty name rather than a temporary.
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (m_converter || index < 0 || static_cast<std::size_t>(index) >= m_size)
        return *Seg::emptyName();
    return m_data[index].GetNameUnicode();
}

BString BFileName::GetExtension() const
{
    if (!IsFile() || m_converter)
        return BString();
    return m_data[m_size - 1].GetExtension();
}

std::string BFileName::GetExtensionUnicode(bool upperCase) const
{
    if (m_converter || !IsFile())
        return std::string();
    const std::string& name = m_data[m_size - 1].GetNameUnicode();
    // Takes the text after the last dot, without the dot: "loop.tar.wav" gives "wav", and a name
    // ending in a dot gives an empty string.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    std::string ext = name.substr(dot + 1);
    if (upperCase)
        for (char& c : ext)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    return ext;
}

BFileName BFileName::GetPathOnly() const
{
    if (m_converter)
        return BFileName();
    if (IsFile())
        return BFileName(*this, 0, m_size - 1);
    return *this;
}

BFileName BFileName::GetFileNameWithoutPath() const
{
    BFileName result;
    if (m_converter) {
        result.FromOSPathUnicode(m_converter->GetName(), kStylePosix);
        return result;
    }
    if (!IsFile())
        return result;
    Seg last = m_data[m_size - 1];
    const std::string& name = last.GetNameUnicode();
    // Names inside a container lose a leading '<', so "<kick.wav" becomes "kick.wav"; a name that
    // is just "<" stays. The change is made on a copy of the segment, not on this path.
    if (GetPathType() == kPathInContainer && name.size() > 1 && name[0] == '<')
        last.SetName(Seg::Intern(std::string_view(name).substr(1)));
    result.AppendSegment(last);
    return result;
}

// Keeps the folders and shortens only the last segment; a path that does not end in a file gives
// an empty result.
BFileName BFileName::GetFileNameWithoutExtension() const
{
    if (m_converter || !IsFile())
        return BFileName();
    BFileName result(*this);
    result.GetSegment(m_size - 1).DropExtension();
    return result;
}

std::string BFileName::GetFileNameWithoutPathAndExtensionAsString() const
{
    if (m_converter)
        return GetFileNameWithoutPath().GetFileNameWithoutExtension().FormatNiceUC(false, kStylePosix);
    // Works on the last segment whatever its kind, so a folder's name loses its extension here
    // too.
    if (m_size == 0)
        return std::string();
    return Seg::DropExtension(m_data[m_size - 1].GetNameUnicode());
}

BFileName BFileName::GetSubPath(std::size_t n) const
{
    if (m_converter || n >= m_size)
        return BFileName();
    return BFileName(*this, n, m_size);
}

BFileName BFileName::GetFrontPath(std::size_t n, bool keepCount) const
{
    if (m_converter)
        return BFileName();
    if (m_size > 0 && m_data[0].GetKind() == Seg::kVolume && !keepCount) {
        // A volume can take several segments but counts as one step in n, unless keepCount is set.
        // With a 3-segment volume, n = 2 becomes 4: the volume and one more segment.
        const std::size_t v = GetVolume().NumSegments();
        if (v >= 2)
            n += v - 1;
    }
    if (n < m_size)
        return BFileName(*this, 0, n);
    return *this;
}

BFileName BFileName::GetVolume() const
{
    BFileName result;
    if (m_converter || m_size == 0 || m_data[0].GetKind() != Seg::kVolume)
        return result;
    // Finds the volume through the colon-style text: everything up to and including the first
    // colon is parsed back into a path. Failed conversion or a missing colon gives an empty
    // result.
    std::string colon;
    if (!ToString(colon, kStyleColon, false))
        return result;
    const std::size_t firstColon = colon.find(':');
    if (firstColon == std::string::npos)
        return result;
    result.FromOSPathUnicode(colon.substr(0, firstColon + 1).c_str(), kStyleColon);
    return result;
}

BFileName BFileName::GetContainerFileOrDevice() const
{
    if (m_converter || m_size == 0 || m_data[0].IsMarker())
        return BFileName();
    for (std::size_t i = 0; i < m_size; ++i) {
        const std::int16_t kind = m_data[i].GetKind();
        if (kind == Seg::kMonolith || kind == Seg::kContainer) {
            // Keeps the path up to the first monolith or container and marks that segment as a
            // file. Volume, folder, container, file becomes volume, folder, file.
            BFileName result(*this, 0, i + 1);
            result.GetSegment(i).SetKind(Seg::kFile);
            return result;
        }
    }
    return BFileName();
}

// Editing -------------------------------------------------------------------------------------

bool BFileName::Concat(const BFileName& tail)
{
    if (m_converter || tail.m_converter || tail.PathIsAbsolute() || IsFile())
        return false;
    // tail may be this path itself; copy its segments first.
    const BFileName copy(tail);
    InsertSegments(m_size, copy.m_data, copy.m_size);
    return true;
}

bool BFileName::AppendExtension(const std::string& ext, int maxLength)
{
    if (m_converter || ext.empty() || m_size == 0 || !IsFile())
        return false;
    std::string name = m_data[m_size - 1].GetNameUnicode();
    if (maxLength > 0) {
        // Leaves space for the extension and one dot. With maxLength 12 and "wav", room is 8, so
        // "longfilename" is cut to "longfil~" and the result "longfil~.wav" has 12 bytes.
        const int room = maxLength - static_cast<int>(ext.size()) - 1;
        if (room <= 0)
            return false;
        if (static_cast<std::size_t>(room) < name.size()) {
            name.resize(static_cast<std::size_t>(room - 1));
            name += '~';
        }
    }
    if (ext[0] != '.')
        name += '.';
    name += ext;
    GetSegment(m_size - 1).SetName(precomposedName(name));
    return true;
}

bool BFileName::ExchangeExtension(const std::string& ext, int maxLength)
{
    if (m_converter)
        return false;
    *this = GetFileNameWithoutExtension();
    // The old extension is already gone here, so maxLength is applied to the bare name.
    return AppendExtension(ext, maxLength);
}

void BFileName::ConvertToFolder()
{
    if (m_converter || m_size == 0 || m_data[m_size - 1].GetKind() != Seg::kFile)
        return;
    GetSegment(m_size - 1).SetKind(Seg::kFolder);
}

void BFileName::ConvertToFile()
{
    if (m_converter || m_size == 0 || m_data[m_size - 1].GetKind() == Seg::kFile)
        return;
    GetSegment(m_size - 1).SetKind(Seg::kFile);
}

bool BFileName::ConvertLastSegmentToFileName()
{
    if (m_converter)
        return false;
    m_hashValid = false;
    if (m_size == 0)
        return false;
    const std::int16_t kind = m_data[m_size - 1].GetKind();
    // Accepts only a volume or folder segment, unlike ConvertToFile, which turns a segment of
    // another kind into a file as well.
    if (kind != Seg::kVolume && kind != Seg::kFolder)
        return false;
    m_data[m_size - 1].SetKind(Seg::kFile);
    return true;
}

bool BFileName::CropLastFolders(std::size_t n)
{
    if (m_converter || IsFile())
        return false;
    // If n exceeds the size, the start becomes 0 and RemoveSegments cuts the count, which empties
    // the path.
    RemoveSegments(m_size - std::min(n, m_size), n);
    return true;
}

void BFileName::AppendToLastSegment(const char* text, bool atEnd, bool isUTF8)
{
    if (m_converter || m_size == 0)
        return;
    GetSegment(m_size - 1).AppendToNameFromOSCodePage(text, atEnd, isUTF8);
}

void BFileName::MakeSysDriveRoot()
{
    CleanUp();
    FromOldStylePath(BString("/"), kStylePosix);
}

void BFileName::MakeUpperCase()
{
    if (m_converter)
        return;
    for (std::size_t i = 0; i < m_size; ++i) {
        std::string fs;
        BUnicode::UnicodeToOSCodePage(fs, m_data[i].GetNameUnicode(), true);
        for (char& c : fs)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        m_data[i].SetName(precomposedName(fs));
    }
    m_hashValid = false;
}

void BFileName::EscapeForbiddenFilenameChars(bool alsoDot)
{
    if (m_converter)
        return;
    static constexpr char kForbidden[] = "\\/:*?\"<>|";
    for (std::size_t i = 0; i < m_size; ++i) {
        const std::int16_t kind = m_data[i].GetKind();
        // Marker, parent and container segments keep their names; only volumes, folders and files
        // are rewritten.
        if (kind != Seg::kVolume && kind != Seg::kFolder && kind != Seg::kFile)
            continue;
        std::string fs;
        BUnicode::UnicodeToOSCodePage(fs, m_data[i].GetNameUnicode(), true);
        for (char& c : fs)
            if ((c != '\0' && std::strchr(kForbidden, c)) || (alsoDot && c == '.'))
                c = '_';
        m_data[i].SetName(precomposedName(fs));
    }
    // The names were set directly through m_data, so the cached sum has to be dropped by hand.
    m_hashValid = false;
}

// Resolves parent steps in place. Volume, A, parent, B becomes volume, B, while a parent step
// right after a volume or library marker is simply dropped.
void BFileName::Flatten()
{
    if (m_converter) {
        m_converter->Flatten();
        return;
    }
    std::size_t i = 1;
    while (i < m_size) {
        if (m_data[i].GetKind() != Seg::kParent) {
            ++i;
            continue;
        }
        if (isParentStop(m_data[i - 1].GetKind())) {
            RemoveSegments(i, 1);
        } else if (m_data[i - 1].GetKind() == Seg::kParent) {
            ++i; // a leading run of parent steps stays
        } else {
            // Removes the folder together with its parent step, then steps back one so that a
            // following parent step meets the segment now before it. Index 0 is never examined as
            // a step, as it has nothing before it.
            RemoveSegments(i - 1, 2);
            if (i > 1)
                --i;
        }
    }
}

void BFileName::MakeAbsolute(const BFileName& base)
{
    if (m_converter) {
        m_converter->MakeAbsolute(base);
        return;
    }
    if (!IsEmpty() && PathIsAbsolute())
        return;
    // base must not end in a file, because Concat appends nothing to one. An empty path becomes a
    // copy of base.
    BFileName result(base);
    result.Concat(*this);
    *this = std::move(result);
}

void BFileName::MakeRelative(const BFileName& base)
{
    if (m_converter) {
        m_converter->MakeRelative(base);
        return;
    }
    if (!PathIsAbsolute() || !(base.PathIsAbsolute() || base.m_converter))
        return;
    // The volume is the first segment's: names that share it need no conversion to tell, which
    // costs a round trip through the operating-system form (a save relates every sample path).
    const bool sameVolume = !base.m_converter && m_size > 0 && base.m_size > 0 && sameSegment(m_data[0], base.m_data[0]);
    if (!sameVolume && !GetVolume().IsEqual(base.GetVolume(), false))
        return;
    // Counts the leading segments both paths share. From base V/A/B to V/A/C/f that is 2, so the
    // result is one parent step for B followed by C/f.
    const std::size_t shorter = std::min(m_size, base.NumSegments());
    std::size_t i = 0;
    while (i < shorter && sameSegment(m_data[i], base.m_data[i]))
        ++i;
    // The whole base is a prefix of this path, so cutting it off is enough; a path equal to base
    // becomes empty.
    if (i == base.NumSegments()) {
        RemoveSegments(0, i);
        return;
    }
    BFileName result;
    for (std::size_t k = i; k < base.NumSegments(); ++k)
        result.AppendSegment(Seg(Seg::kParent, Seg::emptyName()));
    result.InsertSegments(result.m_size, m_data + i, m_size - i);
    *this = std::move(result);
}
