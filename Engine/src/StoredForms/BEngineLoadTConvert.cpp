// Loading files of other samplers' formats: the conversion library turns the object into a file
// of this program's own format inside a temporary folder, which is then loaded like any other
// file. Without the library no conversion delivers a file, and such a load fails with 4.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BFolder.h"
#include "Core/BMessage.h"
#include "Core/BString.h"
#include "Core/BUnicode.h"
#include "Core/TConvert/SamplerObject.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"
#include "gp/Message.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Shown when a direct sub-object is not a sample; the load then ends with kLoadContainerObject
// before anything is converted.
constexpr const char* kContainerObject = "This object is not directly loadable, since it acts\r"
                                         "as a container to other objects.\r\r"
                                         "In order to load this object, please use batch conversion!\r"
                                         "In order to access the object's content, please\r"
                                         "double-click on it";
// Shown when no temporary folder name is available, while the next text is for a folder that is
// named but does not exist. Both cases return kLoadNoTempFolder, so only the text tells them
// apart.
constexpr const char* kInstallError = "Installation error - Please check InstallDir!";
constexpr const char* kNoTempFolder = "Could not write to temporary folder";

// Objects the library delivers as the converted patch file.
constexpr std::uint32_t kConvertedPatchA = SamplerObject::kTypeConvertedPatchA;
constexpr std::uint32_t kConvertedPatchB = SamplerObject::kTypeConvertedPatchB;
// At most this many progress lines are shown.
constexpr int kMaxProgressLines = 4;

// Any kind not listed here counts as a non-sample, and a single one among the direct sub-objects
// is enough for LoadPatchTConvert to refuse the object.
bool IsSampleKind(std::uint32_t kind)
{
    switch (kind) {
    case 0:
    case 36:
    case 37:
    case 198:
    case 199:
    case 226:
        return true;
    default:
        return false;
    }
}

void Show(const char* text, BMessage::eIcon icon)
{
    BMessage().Show(BString(text), icon, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
}

// ---- enumeration of an object's sub-objects --------------------------------------------------

struct EnumerationData {
    int samples = 0;
    int others = 0;
    bool collect = false;
    // Filled only when collect is set, and only with non-samples; these are copies, so they can be
    // enumerated after the callback has returned.
    std::vector<SamplerObject> collected;
};

// The enumeration shows no progress, so this callback and the next only return 1, like the others
// handed to getSamplerObject here.
int CNSPrepareFunc(PrepareInfo*, void*)
{
    return 1;
}

int CNSProgressFunc(ProgressInfo*, int, int, void*)
{
    return 1;
}

// Sorts the sub-objects into the two counters: types 0, 36 and 5 give samples = 2 and others = 1.
// A null array leaves both counters as they are, whatever count says.
int CNSFinishFunc(SamplerObject* objects, int count, void* data)
{
    auto* found = static_cast<EnumerationData*>(data);
    for (int i = 0; objects != nullptr && i < count; ++i) {
        if (IsSampleKind(objects[i].type)) {
            ++found->samples;
            continue;
        }
        ++found->others;
        if (found->collect)
            found->collected.push_back(objects[i]);
    }
    return 1;
}

// The result is collected in a local, so the finish callback has to run before getSamplerObject
// returns. If it never runs, both counters stay 0 and the object passes as one without non-sample
// sub-objects.
EnumerationData Enumerate(const SamplerObject& object, bool collect)
{
    EnumerationData data;
    data.collect = collect;
    ConvertOptions options;
    getSamplerObject(object, options, &CNSPrepareFunc, &CNSProgressFunc, &CNSFinishFunc, &data);
    return data;
}

// ---- a conversion ----------------------------------------------------------------------------

struct ConversionData {
    // Not owned: points to the local object of LoadPatchTConvert.
    SamplerObject* object = nullptr;
    // Stays empty until a converted patch is delivered, which is how LoadPatchTConvert recognises
    // a failed conversion.
    BFileName converted;
    std::vector<SamplerObject> objects;
    bool collect = true;
    // Set only while getSamplerObject runs for the conversion; the callbacks skip their display
    // work when it is null.
    QGLProgressDialogFrontend* progress = nullptr;
    // No real line count is -1, so the first progress call with lines always sets up the dialog.
    int lastLineCount = -1;
    int lastFlagSum = 0;
};

int BEngPIO_TCVPrepareFunc(PrepareInfo* info, void* data)
{
    auto* conversion = static_cast<ConversionData*>(data);
    if (conversion->progress == nullptr || info == nullptr)
        return 1;
    conversion->progress->SetTitle(info->title);
    for (const std::string& item : info->todo)
        conversion->progress->AddToDo(item);
    return 1;
}

int BEngPIO_TCVProgressFunc(ProgressInfo* lines, int count, int value, void* data)
{
    (void)value;
    auto* conversion = static_cast<ConversionData*>(data);
    if (conversion->progress == nullptr || lines == nullptr || count <= 0)
        return 1;
    // The arrays below hold kMaxProgressLines entries, so a larger count must be cut before they
    // are filled.
    count = std::min(count, kMaxProgressLines);
    int flagSum = 0;
    for (int i = 0; i < count; ++i)
        flagSum += (lines[i].first ? 1 : 0) + (lines[i].second ? 1 : 0);
    // The dialog is set up again only when its layout changes: two lines with three flags set
    // between them give 2 and 3, and further calls with the same pair only update the state.
    if (count != conversion->lastLineCount || flagSum != conversion->lastFlagSum) {
        conversion->progress->SetupDialog(1, 0);
        conversion->lastLineCount = count;
        conversion->lastFlagSum = flagSum;
    }
    float fractions[kMaxProgressLines] = {};
    const char* texts[kMaxProgressLines] = {"", "", "", ""};
    for (int i = 0; i < count; ++i) {
        fractions[i] = lines[i].value;
        // Borrowed from the library's lines, so the pointers are good only for the SetState call
        // below.
        texts[i] = lines[i].text.c_str();
    }
    conversion->progress->SetState(fractions, texts, count);
    return 1;
}

int BEngPIO_TCVFinishFunc(SamplerObject* objects, int count, void* data)
{
    auto* conversion = static_cast<ConversionData*>(data);
    if (objects == nullptr || count <= 0 || !conversion->collect)
        return 1;
    // A later call replaces the list, but a converted path found earlier stays unless a new one
    // arrives.
    conversion->objects.clear();
    conversion->objects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (objects[i].type == kConvertedPatchA || objects[i].type == kConvertedPatchB)
            conversion->converted.FromOSPathUnicode(objects[i].path.c_str(), BFileName::kStylePosix);
        else
            conversion->objects.push_back(objects[i]);
    }
    return 1;
}

// Runs inside the progress dialog and lends its frontend to the callbacks. The return value is 0
// in every case; the outcome is read from the conversion data.
int LoadPatchTConvertProgressCallback(QGLProgressDialogFrontend* progress, void* data)
{
    auto* conversion = static_cast<ConversionData*>(data);
    conversion->progress = progress;
    ConvertOptions options;
    // Convert, do not only describe.
    options.second = true;
    getSamplerObject(*conversion->object, options, &BEngPIO_TCVPrepareFunc, &BEngPIO_TCVProgressFunc,
                     &BEngPIO_TCVFinishFunc, conversion);
    conversion->progress = nullptr;
    return 0;
}

} // namespace

// Without recursive, one direct non-sample is enough. With it, a non-sample child counts only if
// it holds a non-sample itself: an object whose only child is a folder of samples gives true
// without recursive and false with it.
bool BEngine::CheckForNonSampleSubObjects(const SamplerObject& object, bool recursive)
{
    if (!object.hasSubObjects)
        return false;
    const EnumerationData top = Enumerate(object, recursive);
    if (!recursive)
        return top.others > 0;
    for (const SamplerObject& child : top.collected) {
        if (!child.hasSubObjects)
            continue;
        if (Enumerate(child, false).others > 0)
            return true;
    }
    return false;
}

int BEngine::LoadPatchTConvert(BFileName& file, int programIndex)
{
    SamplerObject object;
    if (!file.ConvertToCSamplerObj(object))
        return kLoadFailed;
    if (CheckForNonSampleSubObjects(object, false)) {
        Show(kContainerObject, BMessage::eIconInformation);
        return kLoadContainerObject;
    }
    // Set only after the sub-object check, which therefore enumerates the object without this
    // mark.
    object.convert = true;
    const BFileName folder = TConvertGetTempConvBaseDir();
    if (folder.IsEmpty()) {
        Show(kInstallError, BMessage::eIconCritical);
        return kLoadNoTempFolder;
    }
    if (!BFile::PathExists(folder)) {
        Show(kNoTempFolder, BMessage::eIconCritical);
        return kLoadNoTempFolder;
    }
    // The destination folder goes into the object's fourth and fifth texts.
    std::string destination;
    folder.ToOSPathUnicode(destination, BFileName::kStylePosix);
    object.text4 = destination;
    object.text5 = destination;

    ConversionData conversion;
    conversion.object = &object;
    // The code below reads the result at once and the callback works on locals, so this call must
    // not return before the conversion has ended.
    GetEngineDialogs().QGLProgress(&LoadPatchTConvertProgressCallback, &conversion, "Progress");

    if (conversion.converted.IsEmpty()) {
        BFolder::PruneNonSampleFiles(folder);
        return kLoadFailed;
    }

    BFileName source;
    source.FromOSPathUnicode(object.path.c_str(), BFileName::kStylePosix);
    // Holds the original file's folder just for the LoadPatch call and is emptied afterwards, so
    // that later loads do not see it. It is empty when the source path does not exist.
    tconvertSourceFolder = BFile::PathExists(source) ? source.GetPathOnly() : BFileName();
    const std::string extension = conversion.converted.GetExtensionUnicode(false);
    // The converted file's extension decides whether the load gets -1 or the caller's index.
    const int target = BUnicode::CompareCaseInsensitive(extension.c_str(), "OTM") ? -1 : programIndex;
    const int result = LoadPatch(target, -1, conversion.converted, false, false, false, false, false, nullptr);
    tconvertSourceFolder = BFileName();
    conversion.objects.clear();
    // Comes after LoadPatch because the converted patch is read from this folder.
    BFolder::PruneNonSampleFiles(folder);
    return result;
}
