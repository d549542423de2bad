// The defaults an instance starts from: the default multi file and the default output
// configuration, loaded once when the host first asks for the output buses.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BFolder.h"
#include "Core/BOptions.h"
#include "Core/BPatchHeaderV42.h"
#include "Engine/Model/BBank.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/IStorage.h"
#include "gp/MemoryStream.h"

#include <exception>

namespace {

constexpr const char* kDefaultMultiFile = "tessora_def.otm";
constexpr const char* kDefaultMultiName = "New (default)";
constexpr std::size_t kInitialBodySize = 65536;
constexpr float kBodyGrowth = 1.5f;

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
    (void)deferSampleLoading; // samples are loaded at once (SetSample)
    const BFileName name = GetDefaultMultiFileName();
    if (bank == nullptr || name.GetPathType() != BFileName::kPathOrdinary || !BFile::PathExists(name))
        return false;

    OV::GP::MemoryStream body;
    BPatchHeaderV42 header;
    {
        BFile file;
        if (file.Open(name, false, false, 0) != BFile::kOk || !file.IsOpen())
            return false;
        const int extracted = ExtractPatchData(file, header, body, nullptr);
        file.Close();
        if (extracted != SER::eSerSuccess)
            return false;
    }

    // The multi is read in place: nothing may play it meanwhile.
    AutoSuspend suspend(this, -1);
    bank->ResetParameters();
    bool read = false;
    try {
        std::uint32_t first = 0;
        std::uint32_t second = 0;
        header.LibraryIds(first, second);
        SER::ReadContext context(this, name, first, second, header.GetWriterVersion());
        SER::CHUNKED::Read(body, *bank, context);
        read = true;
    } catch (const std::exception&) {
        // A damaged file leaves an empty multi, which the caller then saves over it.
        bank->ResetParameters();
    }
    if (read)
        LoadPatchAfterCare(-1, false, -1, true);
    return read;
}

bool BEngine::SaveDefaultMulti(bool patchOnly)
{
    (void)patchOnly; // the samples stay where they are; the file refers to them
    const BFileName name = GetDefaultMultiFileName();
    if (bank == nullptr || name.GetPathType() != BFileName::kPathOrdinary)
        return false;
    // Built before the file is opened, so a multi that cannot be written costs no existing file.
    OV::GP::MemoryStream body;
    if (!body.init(OV::GP::IStorage::eAccessReadWrite, kInitialBodySize, kBodyGrowth))
        return false;
    try {
        SER::WriteContext context(this, name, 0, 0, 0);
        SER::CHUNKED::Write(body, *bank, context);
    } catch (const std::exception&) {
        return false;
    }
    const BFileName folder = BOptions::GetDefFilesBasePath();
    if (!BFile::PathExists(folder))
        BFolder::Create(folder, false);
    BFile file;
    if (file.Open(name, true, true, 0) != BFile::kOk || !file.IsOpen())
        return false;
    BPatchHeaderV42 header;
    header.InitializeToNew_OTM();
    const bool written = WritePatchData(file, header, body, nullptr);
    return file.Close() == 0 && written;
}
