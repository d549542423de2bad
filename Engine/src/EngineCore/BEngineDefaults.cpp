// The defaults an instance starts from: the default multi file and the default output
// configuration, loaded once when the host first asks for the output buses.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BFolder.h"
#include "Core/BOptions.h"
#include "Engine/Model/BBank.h"
#include "Engine/Serialization/SaveSettings.h"

namespace {

constexpr const char* kDefaultMultiFile = "tessora_def.otm";
constexpr const char* kDefaultMultiName = "New (default)";

} // namespace

void BEngine::InitDefaults(const char* outputConfigurationFileName)
{
    if (defaultsInitialised)
        return;
    if (outputConfigurationFileName != nullptr)
        defOutputConfFileName = outputConfigurationFileName;
    LoadDefaultMulti();
    LoadDefaultOutputConfiguration(false);
    // SetName tells the multi's name listeners, when there are any.
    if (bank != nullptr)
        bank->SetName(kDefaultMultiName);
    defaultsInitialised = true;
}

void BEngine::LoadDefaultMulti()
{
    if (sampleRate < 1.0f)
        SetSampleRate(44100.0f);
    const BFileName name = GetDefaultMultiFileName();
    if (name.GetPathType() != BFileName::kPathOrdinary)
        return;
    if (BFile::PathExists(name)) {
        const bool beforeV2 = BCheckPatchHeader::CheckPreV2(name);
        if (LoadDefaultMulti(false)) {
            defaultMultiLoaded = true;
            if (beforeV2)
                SaveDefaultMulti(false);
            return;
        }
    }
    SaveDefaultMulti(false);
}

BFileName BEngine::GetDefaultMultiFileName() const
{
    BFileName name = BOptions::GetDefFilesBasePath();
    name.Concat(BFileName(kDefaultMultiFile, false));
    return name;
}

bool BEngine::LoadDefaultMulti(bool deferSampleLoading)
{
    BFileName name = GetDefaultMultiFileName();
    if (bank == nullptr || name.GetPathType() != BFileName::kPathOrdinary || !BFile::PathExists(name))
        return false;
    // A file that cannot be read leaves an empty multi, which the caller then saves over it.
    return LoadPatch(-1, -1, name, true, deferSampleLoading, false, false, false, nullptr) == kLoadOk;
}

bool BEngine::SaveDefaultMulti(bool patchOnly)
{
    const BFileName name = GetDefaultMultiFileName();
    if (bank == nullptr || name.GetPathType() != BFileName::kPathOrdinary)
        return false;
    const BFileName folder = BOptions::GetDefFilesBasePath();
    if (!BFile::PathExists(folder))
        BFolder::Create(folder, false);
    // The saver writes beside the file and renames over it: a failed save keeps the old one.
    const int mode = patchOnly ? SaveSettings::ePatchOnly : SaveSettings::ePatchWithSamples;
    return SavePatch(-1, -1, name, BFileName(), mode, false, true, -1, false, false, false, nullptr) == 0;
}
