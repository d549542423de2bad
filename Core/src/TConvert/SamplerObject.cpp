/*
 * Loads a library at run time and passes requests to its GetSamplerObject entry point.
 * InitializeTConvert must have succeeded first; until then getSamplerObject returns false without
 * doing anything. A request is turned from a SamplerObject into a flat record of raw UTF-16
 * pointers, and the library answers through three bridge functions, which rebuild owned UTF-8
 * objects and hand them to the caller's callbacks. The handle, the entry point and the temporary
 * folder path are process-wide, and loading and unloading also empty that folder.
 */
#include "Core/TConvert/SamplerObject.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BFolder.h"
#include "Core/BOptions.h"
#include "Core/BProductInfo.h"
#include "gp/UtfConvert.h"
#include "tallo/SessionInfo.h"

#include <dlfcn.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <utility>

namespace {

namespace lib = super_private_interface_to_sample_import_lib;

// Process-wide state of the bridge; main thread only (see the header).
void* g_handle = nullptr;
// Between calls this and g_handle are either both set or both null, so testing this one is enough
// to know that the library can be used.
lib::GetSamplerObjectFunc g_entry = nullptr;
BFileName g_tempFolder;
std::string g_libraryPathForTesting;

std::u16string toUtf16(const std::string& text)
{
    return OV::GP::details::utf_to_utf<char16_t, char>::apply(text);
}

// A lone surrogate becomes U+FFFD.
std::string fromUtf16(const char16_t* text)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (const char16_t* p = text; *p != 0; ++p) {
        char32_t c = *p;
        // Reading p[1] stays inside the text, because the terminating zero is no low surrogate.
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written
        // below as F0 9F 98 80.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A null pointer for an empty text; otherwise a text kept alive by storage (a deque: earlier
// entries stay where they are).
const char16_t* keep(std::deque<std::u16string>& storage, const std::string& text)
{
    // The deque matters because a short string may keep its characters inside the object itself: a
    // growing vector would move the strings and leave earlier pointers dangling.
    if (text.empty())
        return nullptr;
    storage.push_back(toUtf16(text));
    return storage.back().c_str();
}

// An empty result means that no shared data folder is known, and InitializeTConvert then loads
// nothing. A path set for testing replaces the whole lookup.
std::string libraryFile()
{
    if (!g_libraryPathForTesting.empty())
        return g_libraryPathForTesting;
    BFileName file = BOptions::GetSharedAppDataPath();
    if (file.IsEmpty())
        return std::string();
    file.Concat(BFileName(kProductInfo.variant == 1 ? "qconvert.xyz" : "tconvert.xyz", false));
    // Both names above go through this exchange, so the file looked for ends in "bundle".
    file.ExchangeExtension("bundle", 255);
    std::string text;
    file.ToOSPathUnicode(text, BFileName::kStylePosix);
    return text;
}

// With create set, a missing folder is made; without it, a missing folder is left missing, so
// unloading does not create one just to empty it.
void emptyTempFolder(bool create)
{
    const BFileName folder = TConvertGetTempConvBaseDir();
    if (folder.IsEmpty())
        return;
    if (!BFile::PathExists(folder)) {
        if (!create)
            return;
        BFolder::Create(folder, false);
    }
    BFolder::DeleteContent(folder, true);
}

} // namespace

// Both ends of a range belong to it: type 206 and type 214 match {206, 214}, type 215 does not. A
// single type is written as a range with equal ends.
bool SamplerObject::IsFilesystemContainer() const noexcept
{
    static constexpr std::pair<std::uint32_t, std::uint32_t> kRanges[] = {
        {192, 193}, {202, 202}, {206, 214}, {222, 222}, {270, 270}, {275, 277}, {279, 279},
        {300, 300}, {305, 305}, {310, 313}, {318, 321}, {327, 330}, {376, 376}, {421, 422},
        {426, 427}, {430, 431}, {442, 445}, {458, 462}, {488, 488},
    };
    return std::any_of(std::begin(kRanges), std::end(kRanges),
                       [this](const auto& range) { return type >= range.first && type <= range.second; });
}

void InitializeTConvert()
{
    // Reset even when the library is already loaded, so the next use takes the path from BOptions
    // again.
    g_tempFolder = BFileName();
    if (g_entry != nullptr || g_handle != nullptr)
        return;
    const std::string file = libraryFile();
    if (file.empty())
        return;
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a conversion, and
    // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded later.
    // After a failure the handle stays null, so a later call tries again.
    g_handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (g_handle == nullptr)
        return;
    g_entry = reinterpret_cast<lib::GetSamplerObjectFunc>(dlsym(g_handle, "GetSamplerObject"));
    if (g_entry == nullptr) {
        // Without the entry point the library is of no use; unloading it returns both globals to
        // null.
        UnInitializeTConvert();
        return;
    }
    emptyTempFolder(true);
}

// Can be called with nothing loaded; it then only empties the temporary folder, if that exists.
// Pointers into the library are invalid after dlclose, hence both globals are cleared.
void UnInitializeTConvert()
{
    emptyTempFolder(false);
    if (g_handle != nullptr)
        dlclose(g_handle);
    g_handle = nullptr;
    g_entry = nullptr;
}

bool TConvertIsLoaded() noexcept
{
    return g_entry != nullptr;
}

// Only builds the path and does not create the folder. An empty result is not cached, so a later
// call can still succeed once BOptions knows the application data path.
BFileName TConvertGetTempConvBaseDir()
{
    if (!g_tempFolder.IsEmpty())
        return g_tempFolder;
    BFileName folder = BOptions::GetAppDataPath();
    if (folder.IsEmpty())
        return folder;
    folder.Concat(BFileName("Temporary Conversions", true));
    g_tempFolder = folder;
    return folder;
}

std::string appDataPath()
{
    std::string text;
    const BFileName folder = BOptions::GetAppDataPath();
    if (!folder.IsEmpty())
        folder.ToOSPathUnicode(text, BFileName::kStylePosix);
    return text;
}

void WriteLogCSO(const char*, const SamplerObject&) {}

namespace TConvert {

// Texts are copied into owned strings, so the object stays valid after the library releases its
// record. Any nonzero flag counts as true.
SamplerObject fromRecord(const lib::CSamplerObject& record)
{
    SamplerObject object;
    object.path = fromUtf16(record.path);
    object.name = fromUtf16(record.name);
    object.idP = record.idP;
    object.idV = record.idV;
    object.idL = record.idL;
    object.idS = record.idS;
    object.type = record.type;
    object.idF = record.idF;
    object.convert = record.convert != 0;
    object.text3 = fromUtf16(record.text3);
    object.text4 = fromUtf16(record.text4);
    object.text5 = fromUtf16(record.text5);
    object.text6 = fromUtf16(record.text6);
    object.hasSubObjects = record.hasSubObjects != 0;
    object.inContainerPane = record.inContainerPane != 0;
    object.subContainersOnly = record.subContainersOnly != 0;
    return object;
}

// The record only borrows its texts: storage must outlive every use of it. Empty texts become null
// pointers, which fromRecord turns back into empty strings.
lib::CSamplerObject toRecord(const SamplerObject& object, std::deque<std::u16string>& storage)
{
    lib::CSamplerObject record{};
    record.path = keep(storage, object.path);
    record.name = keep(storage, object.name);
    record.idP = object.idP;
    record.idV = object.idV;
    record.idL = object.idL;
    record.idS = object.idS;
    record.type = object.type;
    record.idF = object.idF;
    record.convert = object.convert ? 1 : 0;
    record.text3 = keep(storage, object.text3);
    record.text4 = keep(storage, object.text4);
    record.text5 = keep(storage, object.text5);
    record.text6 = keep(storage, object.text6);
    record.hasSubObjects = object.hasSubObjects ? 1 : 0;
    record.inContainerPane = object.inContainerPane ? 1 : 0;
    record.subContainersOnly = object.subContainersOnly ? 1 : 0;
    return record;
}

// The void pointer is the CallbackRecord that getSamplerObject passed to the library. Without a
// callback the answer is 1, the same as from continuePrepare. The PrepareInfo is a local, so a
// callback must copy what it wants to keep.
int bridgePrepare(lib::CPrepareInfo* info, void* record)
{
    auto* r = static_cast<CallbackRecord*>(record);
    PrepareInfo prepare;
    if (info != nullptr) {
        for (std::int32_t i = 0; info->todo != nullptr && i < info->todoCount; ++i)
            prepare.todo.push_back(fromUtf16(info->todo[i]));
        prepare.title = fromUtf16(info->title);
    }
    return r->prepare ? r->prepare(&prepare, r->user) : 1;
}

// Lines are converted into a temporary array that lives only for the duration of the callback.
int bridgeProgress(lib::CProgressInfo* lines, std::int32_t count, std::int32_t value, void* record)
{
    auto* r = static_cast<CallbackRecord*>(record);
    std::vector<ProgressInfo> converted;
    for (std::int32_t i = 0; lines != nullptr && i < count; ++i) {
        ProgressInfo line;
        line.value = lines[i].value;
        line.text = fromUtf16(lines[i].text);
        line.first = lines[i].first != 0;
        line.second = lines[i].second != 0;
        converted.push_back(std::move(line));
    }
    if (!r->progress)
        return 1;
    // The count is passed on as received, even when the array is null, so a callback must test the
    // pointer before it reads any line.
    return r->progress(converted.empty() ? nullptr : converted.data(), count, value, r->user);
}

// The converted objects are gone once the callback returns; it has to copy or move out those it
// needs.
int bridgeFinish(lib::CSamplerObject* objects, std::int32_t count, void* record)
{
    auto* r = static_cast<CallbackRecord*>(record);
    if (!r->completion)
        return 1;
    if (objects == nullptr)
        return r->completion(nullptr, count, r->user);
    std::vector<SamplerObject> converted;
    for (std::int32_t i = 0; i < count; ++i)
        converted.push_back(fromRecord(objects[i]));
    // A negative count delivers nothing: the array is only read for count entries.
    return r->completion(converted.empty() ? nullptr : converted.data(), std::max<std::int32_t>(count, 0), r->user);
}

int continuePrepare(PrepareInfo*, void*)
{
    return 1;
}

int continueProgress(ProgressInfo*, int, int, void*)
{
    return 1;
}

void setLibraryPathForTesting(const std::string& file)
{
    g_libraryPathForTesting = file;
}

} // namespace TConvert

// True means that the library was called, not that the conversion succeeded: results reach the
// caller through the callbacks alone.
bool getSamplerObject(const SamplerObject& request, const ConvertOptions& options, PrepareCallback prepare,
                      ProgressCallback progress, CompletionCallback completion, void* user)
{
    if (g_entry == nullptr)
        return false;
    // Owns the UTF-16 texts that the records below point to, so it has to live until g_entry has
    // returned.
    std::deque<std::u16string> storage;

    lib::CConvertOptions record{};
    const std::string appData = appDataPath();
    record.appData = keep(storage, appData);
    record.writeAbsPaths = BOptions::importWriteAbsPaths ? 1 : 0;
    record.mapBulkSamples = BOptions::importMapBulkSamples ? 1 : 0;
    record.constant36 = 36;
    record.constant96 = 96;
    record.distKeySwitches = BOptions::importDistKeySW ? 1 : 0;
    record.constant2000 = 2000;
    record.firstFlag = options.first ? 1 : 0;
    record.secondFlag = options.second ? 1 : 0;
    record.samplesAsAif = BOptions::importSamplesAsAIF ? 1 : 0;
    record.appDataAgain = keep(storage, appData);
    // Declared outside the block below because record keeps a pointer to it during the call.
    // Without a user document path the zeroed record stays at a null list and a count of 0.
    const char16_t* pictureFolders[1] = {nullptr};
    BFileName pictures = BOptions::GetUserDocPath();
    if (!pictures.IsEmpty()) {
        pictures.Concat(BFileName("images", true));
        std::string text;
        pictures.ToOSPathUnicode(text, BFileName::kStylePosix);
        pictureFolders[0] = keep(storage, text);
        record.pictureFolders = pictureFolders;
        record.pictureFolderCount = 1;
    }

    lib::CSamplerObject object = TConvert::toRecord(request, storage);
    TConvert::CallbackRecord callbacks{user, std::move(prepare), std::move(progress), std::move(completion)};
    // The address of callbacks comes back as the last argument of each bridge. Like the records
    // and storage it is a local, so these pointers are valid only until this function returns.
    g_entry(0, &object, &record, &TConvert::bridgePrepare, &TConvert::bridgeProgress, &TConvert::bridgeFinish,
            &callbacks);
    // Counted after the call, and only for requests that carry a name or text4.
    if (!request.name.empty() || !request.text4.empty())
        BusinessAnalytics::SessionInfo::instance().addConversionLibraryUse();
    return true;
}
