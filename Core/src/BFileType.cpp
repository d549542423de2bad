/*
 * Works out what kind of file a name stands for, first from its extension, then from a
 * four-character type code, and for some kinds from the bytes in the file. Most of the tests get
 * their extension through testedExtension, which either takes it straight from the name or asks
 * GetVirtExtension to let a type code stand in for an unfamiliar one. The result is then compared
 * with short lists of capitals. Tests on content open the file themselves and answer false when
 * that fails, so false can also mean unreadable.
 */
#include "Core/BFileType.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "Core/BFile.h"
#include "gp/FileContainerFormat.h"
#include "gp/FileName.h"
#include "platform/FinderInfo.h"

namespace {

using BFileType::Code;

// An extension in this list settles the matter in GetVirtExtension: no type code can override it.
// One that is absent, such as "PNG", gives way to a mapped code on an ordinary path.
constexpr std::string_view kKnownExtensions[] = {
    "AIF", "AIFF", "BNK", "CEL", "CFG", "CL3", "EXS", "FXP", "INS", "KIT", "TQV2", "TQV3", "MID", "OKCL",
    "OKFX", "OKKT", "OCW", "OTI", "OTM", "OTP", "OQS", "OTX", "REX", "RX2", "SD2", "SND", "TXT", "WAV",
};

struct TypeMapping {
    std::uint32_t code;
    const char* extension;
};

// Several codes may share one extension, so the table cannot be read backwards: "SCin" and "SCsd"
// both give "INS".
constexpr TypeMapping kTypeMappings[] = {
    {Code("AIF "), "AIF"}, {Code("AIFC"), "AIF"},  {Code("AIFF"), "AIF"}, {Code("WAVE"), "WAV"},
    {Code("Sd2f"), "SD2"}, {Code("REX "), "REX"},  {Code("REX2"), "RX2"}, {Code("Midi"), "MID"},
    {Code(".exs"), "EXS"}, {Code("AFxP"), "FXP"},  {Code("SCin"), "INS"}, {Code("SCsd"), "INS"},
    {Code("SCsi"), "INS"}, {Code("SCss"), "INS"},  {Code("DATA"), "S3P"}, {Code("MixD"), "BNK"},
    {Code("OvTI"), "OTI"}, {Code("OvTM"), "OTM"},  {Code("OvTB"), "OTB"}, {Code("OvTP"), "OTP"},
    {Code("OvTS"), "OQS"}, {Code("OvTX"), "OTX"},  {Code("OvTt"), "TQV2"}, {Code("OvMp"), "MAP"},
    {Code("Ocfg"), "CFG"}, {Code("KtPt"), "KIT"},  {Code("OVK2"), "CEL"}, {Code("Ok3K"), "TQV3"},
    {Code("Ok3C"), "CL3"}, {Code("Ok3P"), "K3P"},  {Code("Ok4K"), "OKKT"}, {Code("Ok4C"), "OKCL"},
    {Code("Ok4P"), "OKFX"},
    // Codes that files written by other releases carry for the same kinds.
    {Code("KePt"), "KIT"},   {Code("OvQS"), "OQS"},
};

// The comparison is exact, so ext has to be in capitals like the lists.
bool isOneOf(const std::string& ext, std::initializer_list<std::string_view> set)
{
    return std::find(set.begin(), set.end(), ext) != set.end();
}

std::string testedExtension(const BFileName& name, bool useVirt, unsigned typeCode)
{
    // Without useVirt the type code plays no part.
    return useVirt ? BFile::GetVirtExtension(name, typeCode) : name.GetExtensionUnicode(true);
}

// Whether the file holds a chunk of form inside a top-level chunk of id/form.
bool holdsChunk(const BFileName& name, const char (&id)[5], const char (&form)[5], const char (&inner)[5],
                bool bigEndian, int align)
{
    BFile file;
    if (file.Open(name, false, false, BFileType::kReadOnly) != BFile::kOk || !file.IsOpen())
        return false;
    BChunkInfo outer;
    outer.id = Code(id);
    outer.formType = Code(form);
    // FindChunk must succeed first, because outer is then handed on as the chunk to search within.
    if (!file.FindChunk(&outer, bigEndian, align))
        return false;
    BChunkInfo sub;
    sub.id = Code(inner);
    return file.FindSubChunk(&sub, &outer, bigEndian, false, align);
}

} // namespace

namespace BFileType {

bool IsKnownExtension(std::string_view upperCaseExtension) noexcept
{
    return std::find(std::begin(kKnownExtensions), std::end(kKnownExtensions), upperCaseExtension) !=
           std::end(kKnownExtensions);
}

const char* ExtensionForTypeCode(std::uint32_t typeCode) noexcept
{
    for (const TypeMapping& mapping : kTypeMappings)
        if (mapping.code == typeCode)
            return mapping.extension;
    return nullptr;
}

} // namespace BFileType

// A known extension wins, then a mapped type code, then whatever extension the name had. For
// example, "AIF" with the code "WAVE" stays "AIF", while "PNG" with that code on an ordinary path
// becomes "WAV".
std::string BFile::GetVirtExtension(const BFileName& name, unsigned typeCode)
{
    std::string ext = name.GetExtensionUnicode(true);
    if (!ext.empty() && BFileType::IsKnownExtension(ext))
        return ext;
    // Names inside containers never consult type codes.
    if (name.GetPathType() == BFileName::kPathOrdinary) {
        std::uint32_t code = typeCode;
        // Zero and kUnknown both mean that the caller has no code, and only then is the Finder's
        // looked up on disk. A Finder type of zero counts as none.
        if (code == 0 || code == BFileType::kUnknown) {
            code = BFileType::kUnknown;
            OV::GP::FSRef ref;
            platform::FinderCodes codes;
            if (name.ToFSRef(ref) && platform::readFinderCodes(ref.path, codes) && codes.fileType != 0)
                code = codes.fileType;
        }
        MapTypeIDToVirtExtension(code, ext);
    }
    return ext;
}

// A code without a mapping leaves extension untouched, which is how GetVirtExtension keeps the
// name's own.
void BFile::MapTypeIDToVirtExtension(unsigned typeCode, std::string& extension)
{
    if (const char* mapped = BFileType::ExtensionForTypeCode(typeCode))
        extension = mapped;
}

bool BFile::FileIsTessoraPatch(const BFileName& name, bool useVirt, unsigned typeCode, bool groupsToo)
{
    const std::string ext = testedExtension(name, useVirt, typeCode);
    return isOneOf(ext, {"OTI", "OTM", "OTB"}) || (groupsToo && ext == "OTG");
}

bool BFile::FileIsKettlorPatch(const BFileName& name, bool useVirt, unsigned typeCode, bool cellsToo,
                               bool version1KitsToo)
{
    const std::string ext = testedExtension(name, useVirt, typeCode);
    return isOneOf(ext, {"TQV2", "TQV3", "OKKT"}) || (version1KitsToo && ext == "KIT") ||
           (cellsToo && isOneOf(ext, {"CEL", "CL3", "OKCL"}));
}

bool BFile::FileIsSample(const BFileName& name, bool useVirt, unsigned typeCode, bool excludeSliceEnhanced)
{
    if (name.GetConverter())
        return false;
    const std::string ext = testedExtension(name, useVirt, typeCode);
    // These two return before the slice test, so excludeSliceEnhanced has no effect on them.
    if (isOneOf(ext, {"SD2", "SND"}))
        return true;
    if (!isOneOf(ext, {"WAV", "AIF", "OCW", "AIFF", "REX", "RCY", "RX2", "ZGR"}))
        return false;
    // The slice test may have to open the file, so it runs only when the caller wants such files
    // excluded.
    return !(excludeSliceEnhanced && FileIsSliceEnhanced(name, useVirt));
}

bool BFile::FileIsStreamingCapable(const BFileName& name, bool useVirt, unsigned typeCode)
{
    const unsigned type = name.GetPathType();
    if (type != BFileName::kPathOrdinary && type != BFileName::kPathInMonolith && type != BFileName::kPathInContainer)
        return false;
    return isOneOf(testedExtension(name, useVirt, typeCode), {"WAV", "AIF", "OCW", "AIFF"});
}

bool BFile::FileExtIsRecycle(const std::string& extension)
{
    return isOneOf(extension, {"REX", "RCY", "RX2"});
}

bool BFile::FileIsRecycle(const BFileName& name, bool useVirt, unsigned typeCode)
{
    return FileExtIsRecycle(testedExtension(name, useVirt, typeCode));
}

bool BFile::FileIsSliceEnhanced(const BFileName& name, bool useVirt, unsigned)
{
    const std::string ext = testedExtension(name, useVirt, 0);
    // The order matters for cost: the extension tests come first, and a file they leave undecided
    // is opened up to twice, once for each chunk search.
    return ext == "ZGR" || FileExtIsRecycle(ext) || FileIsAppleLoop(name) || FileIsAcidizedWAV(name);
}

bool BFile::FileIsPicture(const BFileName& name, bool useVirt, unsigned typeCode)
{
    return isOneOf(testedExtension(name, useVirt, typeCode), {"TGA", "PNG"});
}

bool BFile::FileLooksLikeContainer(const BFileName& name, bool patchesToo, bool useVirt, unsigned typeCode)
{
    if (isOneOf(testedExtension(name, useVirt, typeCode), {"OQS", "OTX", "OTR"}))
        return true;
    // Groups are left out here, so "OTG" does not count as a container even with patchesToo.
    return patchesToo && FileIsTessoraPatch(name, useVirt, typeCode, false);
}

bool BFile::FileLooksLikeGPContainer(const BFileName& name)
{
    return OV::GP::FileContainer::isContainerFile(name.ToGPFileName());
}

bool BFile::FileIsAppleLoop(const BFileName& name)
{
    // AIFF stores its numbers big-endian and pads chunks to even lengths, hence true and 2.
    return holdsChunk(name, "FORM", "AIFF", "trns", true, 2);
}

bool BFile::FileIsAcidizedWAV(const BFileName& name)
{
    return holdsChunk(name, "RIFF", "WAVE", "strc", false, 0);
}

bool BFile::FileIsReallyLM4(const BFileName& name)
{
    BFile file;
    if (file.Open(name, false, false, BFileType::kReadOnly) != kOk || !file.IsOpen())
        return false;
    char buffer[16] = {};
    // A file shorter than 12 bytes cannot hold the signature. The extension is not considered at
    // all.
    if (file.Read(buffer, 12) != 12)
        return false;
    return std::memcmp(buffer, "vst samples,", 12) == 0;
}
