// BFileName: library-relative paths, container paths, sample companion files and the hand-over
// to the foreign-format conversion library.

#include "Core/BFileName.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "Core/BFile.h"
#include "Core/BLibrary.h"
#include "Core/BOptions.h"
#include "Core/BString.h"
#include "Core/TConvert/TConvertWrapper.h"

namespace {

using Seg = BFileNameSegment;

// Folder placed beside a sample, or beside the monolith that holds it, to take its companion
// files. With the extension "x", /Kit/a.wav leads to /Kit/__OV_SMPL_ADD__/a.x.
constexpr std::string_view kCompanionFolder = "__OV_SMPL_ADD__";

// Kind and flags count as much as the name, so a folder and a monolith with the same name are
// different segments and a base path matches only when its structure agrees too.
bool sameSegment(const Seg& a, const Seg& b)
{
    return a.GetKind() == b.GetKind() && a.GetFlags() == b.GetFlags() && a.GetName() == b.GetName();
}

// At least six characters are needed, so the opening and closing marks cannot overlap and the
// length arithmetic in stripDisplayMarks cannot wrap below zero.
bool isDisplayedContainer(const std::string& name)
{
    return name.size() > 5 && name.compare(0, 3, "<<<") == 0 && name.compare(name.size() - 3, 3, ">>>") == 0;
}

// Call this only after isDisplayedContainer has accepted the name. "<<<Piano.otx>>>" has 15
// characters, so substr(3, 9) yields "Piano.otx".
std::string stripDisplayMarks(const std::string& name)
{
    return name.substr(3, name.size() - 6);
}

// Extensions the conversion library accepts, upper case and sorted for binary search.
constexpr std::string_view kConvertibleExtensions[] = {
    "50K", "50S", "AFI", "AFM", "AFP", "AFS", "AK1", "AK3", "AKM", "AKP", "ART", "BNK", "DR8",
    "E3",  "E3X", "E4B", "EFA", "EFE", "EOS", "ESI", "EXS", "FXP", "GIG", "GOG", "INS", "K25",
    "K26", "KIT", "KMP", "KRZ", "KSC", "KSF", "M5M", "M5P", "MAP", "OUT", "P",   "PCG", "PGM",
    "PRG", "ROL", "S",   "S3P", "SD2", "SF2", "SFZ", "SOU", "SP",  "STS", "SVD", "SXT", "TXT",
    "UDS", "UTY", "VS3", "VSB", "W2A", "W2V", "W2W", "W7A", "W7V", "W7W", "X0A", "X0V", "X0W",
};
// Catches an entry lost or added by accident. It does not check the order, which binary_search
// depends on: digits sort before letters and a prefix before its longer forms, as "P" before
// "PCG".
static_assert(std::size(kConvertibleExtensions) == 65);

// Travels through the library's untyped context pointer. The out member borrows the caller's
// object, and converted stays false until the finish callback has seen an object with a type.
struct ConversionResult {
    SamplerObject* out;
    bool converted = false;
};

// The first object of a non-empty answer; identified when its type is not 0.
int BFileName_TCVFinishFunc(SamplerObject* result, int count, void* context)
{
    auto* state = static_cast<ConversionResult*>(context);
    // An empty answer leaves the state untouched, so the caller sees converted as false.
    if (count <= 0 || !result)
        return 1;
    *state->out = *result;
    // The object has been copied by now whatever its type, so the target can change even when the
    // conversion is reported as failed.
    state->converted = result->type != SamplerObject::kTypeNone;
    return 1;
}

} // namespace

// Library-relative paths ------------------------------------------------------------------------

void BFileName::AbsoluteToContentDirRelativeCD(const BFileName& base, BFileName& out, bool checkBase) const
{
    const std::size_t own = NumSegments();
    const std::size_t baseCount = base.NumSegments();
    // Each later test relies on the earlier ones: the first segment is read only when the path has
    // segments, and the comparison loop runs only when this path is at least as long as the base.
    bool keep = IsEmpty() || m_converter || m_data[0].GetKind() != Seg::kVolume;
    keep = keep || (checkBase && (base.IsEmpty() || !BFile::PathExists(base)));
    keep = keep || own < baseCount;
    for (std::size_t i = 0; !keep && i < baseCount; ++i)
        keep = !sameSegment(base.m_data[i], m_data[i]);
    if (keep) {
        // A path that cannot be made relative is handed back as it is; the test spares a
        // self-assignment when out is this path.
        if (&out != this)
            out = *this;
        return;
    }
    // Built apart from out, because out may be this path, whose segments are still being read.
    // With the base /Lib/, the path /Lib/Samples/a.wav becomes the content marker, Samples, a.wav.
    BFileName result;
    result.AppendSegment(Seg(Seg::kContent, Seg::emptyName(), 0));
    for (std::size_t i = baseCount; i < own; ++i)
        result.AppendSegment(m_data[i]);
    result.m_hashValid = false;
    out = std::move(result);
}

BFileName BFileName::AbsoluteToContentDirRelative(unsigned id, unsigned legacyKey) const
{
    const BLibrary* library = BLibrary::FindLibrary(id, legacyKey);
    // An unknown library gives an empty base, and since the base is checked in the next step, the
    // result is then an unchanged copy.
    const BFileName base = library ? library->getBasePath() : BFileName();
    BFileName result;
    AbsoluteToContentDirRelativeCD(base, result, true);
    return result;
}

BFileName BFileName::ContentDirRelativeToAbsoluteCD(const BFileName& base) const
{
    // Returns the path unchanged when it has no leading marker to replace or when the base is not
    // there to replace it with.
    if (m_converter || m_size == 0 || !m_data[0].IsMarker() || base.IsEmpty() || !BFile::PathExists(base))
        return *this;
    // A stored path comes from a file; its parent steps must not lead out of the library.
    std::size_t depth = 0;
    // Counts how deep the path stands below the library; the marker at index 0 is skipped. For
    // a/../../b the depth goes 1, 0, and the second parent step finds 0, so the path comes back
    // unresolved.
    for (std::size_t i = 1; i < m_size; ++i) {
        const std::string& name = m_data[i].GetNameUnicode();
        // The name is compared as well as the kind, since a file or folder segment can carry ".."
        // as its text.
        if (m_data[i].GetKind() == Seg::kParent || name == "..") {
            if (depth == 0)
                return *this;
            --depth;
        } else if (name != ".") {
            ++depth;
        }
    }
    // The base takes the place of the marker, and the segments after the marker follow unchanged.
    BFileName result(base);
    for (std::size_t i = 1; i < m_size; ++i)
        result.AppendSegment(m_data[i]);
    return result;
}

BFileName BFileName::ContentDirRelativeToAbsolute(unsigned id, unsigned legacyKey) const
{
    const BLibrary* library = BLibrary::FindLibrary(id, legacyKey);
    return ContentDirRelativeToAbsoluteCD(library ? library->getBasePath() : BFileName());
}

BFileName BFileName::AbsoluteToFactoryDirRelative() const
{
    BFileName result;
    // The base is not tested for existence here. A path that already starts with the content
    // marker comes back as a copy, which is why the condition below also looks at this path's own
    // first segment.
    AbsoluteToContentDirRelativeCD(BOptions::GetSharedAppDataPath(), result, false);
    // Only a path that was made relative gets the factory marker: overwriting the first segment
    // of any other path would turn it into a wrong factory path.
    if (result.NumSegments() > 0 && result.GetSegment(0).GetKind() == Seg::kContent &&
        !(m_size > 0 && m_data[0].GetKind() == Seg::kContent))
        result.GetSegment(0).SetKind(Seg::kFactory);
    return result;
}

// The kind of the marker is not checked: whichever marker stands first is replaced by the shared
// data folder, so the caller has to know that it holds a factory path.
BFileName BFileName::FactoryDirRelativeToAbsolute() const
{
    return ContentDirRelativeToAbsoluteCD(BOptions::GetSharedAppDataPath());
}

// Container paths -------------------------------------------------------------------------------

bool BFileName::MakeMonolithPath(const BFileName& container, const BFileName& inner)
{
    if (container.IsEmpty())
        return false;
    // Copied before this path is overwritten, because inner may be this very object.
    const BFileName tail(inner);
    *this = container;
    if (NumSegments() > 0)
        GetSegment(NumSegments() - 1).SetKind(Seg::kMonolith);
    // This path has already been replaced by the container at this point, so a false result does
    // not mean that the old value is kept.
    return Concat(tail);
}

// Takes the same steps as MakeMonolithPath but marks the container with the other kind.
// GetSampleCompanionFileName tells the two apart and gives companions only to monolith items.
bool BFileName::MakeGPMonolithPath(const BFileName& container, const BFileName& inner)
{
    if (container.IsEmpty())
        return false;
    const BFileName tail(inner);
    *this = container;
    if (NumSegments() > 0)
        GetSegment(NumSegments() - 1).SetKind(Seg::kContainer);
    return Concat(tail);
}

BFileName BFileName::GetPathInContainerFileOrDevice() const
{
    if (m_converter || m_size == 0 || m_data[0].IsMarker())
        return BFileName();
    for (std::size_t i = 0; i < m_size; ++i) {
        const std::int16_t kind = m_data[i].GetKind();
        // The first container decides. Further containers behind it stay part of the inner path,
        // and a path ending at its container has an empty inner part.
        if (kind == Seg::kMonolith || kind == Seg::kContainer)
            return BFileName(*this, i + 1, m_size);
    }
    return BFileName();
}

bool BFileName::ParseMonolithPath(BFileName& container, BFileName& inner) const
{
    // Either output may be this path itself.
    BFileName file = GetContainerFileOrDevice();
    BFileName rest = GetPathInContainerFileOrDevice();
    // Both outputs are cleared before the test, so a false result leaves them empty rather than
    // holding old values.
    container.CleanUp();
    inner.CleanUp();
    if (file.IsEmpty())
        return false;
    container = std::move(file);
    inner = std::move(rest);
    return true;
}

// Reverses the display form written by ToString. Those marks are the same for both container
// kinds, and this method turns either into a monolith.
bool BFileNameSegment::ResolveManualMonolithPath()
{
    const std::string& name = GetNameUnicode();
    if (!isDisplayedContainer(name))
        return false;
    SetName(Intern(stripDisplayMarks(name)));
    SetKind(kMonolith);
    return true;
}

void BFileName::ResolveManualMonolithPath()
{
    if (m_converter)
        return;
    for (std::size_t i = 0; i < m_size; ++i)
        m_data[i].ResolveManualMonolithPath();
    m_hashValid = false;
}

// Stricter than ResolveManualMonolithPath: a segment is converted only when the text between the
// marks ends in the extension otx, in upper or lower case.
bool BFileName::RestoreMonolithSegmentType()
{
    if (m_converter)
        return false;
    bool changed = false;
    for (std::size_t i = 0; i < m_size; ++i) {
        const std::string& name = m_data[i].GetNameUnicode();
        if (!isDisplayedContainer(name))
            continue;
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos)
            continue;
        // The closing marks are still attached here. "<<<Piano.OTX>>>" gives "OTX>>>", which is
        // cut to "OTX" and lowered to "otx".
        std::string ext = name.substr(dot + 1);
        if (ext.size() < 3)
            continue;
        ext.resize(ext.size() - 3);
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != "otx")
            continue;
        m_data[i].SetName(Seg::Intern(stripDisplayMarks(name)));
        m_data[i].SetKind(Seg::kMonolith);
        changed = true;
    }
    if (changed)
        m_hashValid = false;
    return changed;
}

// Companion files of samples --------------------------------------------------------------------

BFileName& BFileName::GetSampleCompanionFileName(const BFileName& sample, const char* extension)
{
    // Works on a copy, since sample may be this path and the original is needed until the end.
    BFileName renamed(sample);
    if (!extension || !renamed.ExchangeExtension(extension, -1) || renamed.m_converter ||
        (renamed.m_size > 0 && renamed.m_data[0].IsMarker())) {
        CleanUp();
        return *this;
    }
    const Seg companion(Seg::kFolder, Seg::Intern(kCompanionFolder), 0);
    // Zero means that no container was found; the loop stops at the first one.
    std::int16_t containerKind = 0;
    for (std::size_t i = 0; i < renamed.m_size && !containerKind; ++i) {
        const std::int16_t kind = renamed.m_data[i].GetKind();
        if (kind == Seg::kMonolith || kind == Seg::kContainer)
            containerKind = kind;
    }

    BFileName result;
    if (containerKind == Seg::kContainer) {
        // Items of platform containers have no companion files.
    } else if (containerKind == Seg::kMonolith) {
        // The companions of a monolith's items lie outside it, below a plain folder named after
        // it. With the extension "x", Samples/a.wav inside /Lib/Piano.otx leads to
        // /Lib/__OV_SMPL_ADD__/Piano.otx/Samples/a.x.
        BFileName container, inner;
        if (renamed.ParseMonolithPath(container, inner)) {
            result = container.GetPathOnly();
            result.AppendSegment(companion);
            Seg folder = container.GetSegment(container.NumSegments() - 1);
            folder.SetKind(Seg::kFolder);
            result.AppendSegment(folder);
            if (!result.Concat(inner))
                result.CleanUp();
        }
    } else {
        result = renamed.GetPathOnly();
        result.AppendSegment(companion);
        if (renamed.m_size > 0)
            result.AppendSegment(renamed.m_data[renamed.m_size - 1]);
    }
    *this = std::move(result);
    return *this;
}

// Conversion library hand-over ------------------------------------------------------------------

void BFileName::FromCSamplerObject(const SamplerObject& object)
{
    SetConverter(new TConvertWrapperImpl(object));
}

bool BFileName::ConvertToCSamplerObj(SamplerObject& out) const
{
    // A path made from a sampler object already holds the answer, so the library is not called.
    if (m_converter) {
        out = m_converter->GetCSO();
        return true;
    }
    std::string posix;
    ToString(posix, kStylePosix, false);
    if (!IsFile()) {
        out = SamplerObject();
        out.path = posix;
        out.type = SamplerObject::kTypeFolder;
        return true;
    }
    const std::string ext = BFile::GetVirtExtension(*this, 0);
    // A file without an extension is still offered to the library. The comparison is exact, so ext
    // has to be in upper case to match the table.
    if (!ext.empty() &&
        !std::binary_search(std::begin(kConvertibleExtensions), std::end(kConvertibleExtensions), ext))
        return false;
    SamplerObject source;
    source.path = posix;
    source.type = SamplerObject::kTypeNone;
    // Lives on the stack and is read right after the call, so the finish callback has to run
    // before getSamplerObject returns.
    ConversionResult state{&out};
    const bool called = getSamplerObject(source, ConvertOptions(), &TConvert::continuePrepare, &TConvert::continueProgress,
                                         &BFileName_TCVFinishFunc, &state);
    return called && state.converted;
}
