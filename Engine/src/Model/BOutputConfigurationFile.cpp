// Output-configuration files: storing the multi's configuration in a file of its own, loading
// one (binary or older text form), and the application's default file.
#include "Engine/Model/BOutputConfigurationFile.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BFileType.h"
#include "Core/BFolder.h"
#include "Core/BMessage.h"
#include "Core/BOptions.h"
#include "Core/BPatchHeaderV42.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Serialization/BSerError.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Serialization/WriteContext.h"
#include "gp/ByteOrder.h"
#include "gp/IStorage.h"
#include "gp/Message.h"
#include "gp/MemoryStream.h"
#include "platform/FileReplacement.h"
#include "platform/FinderInfo.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <exception>

// Holds the readText function used for text files; while it is null, loading such a file fails.
BOutputConfigurationFile::Container BOutputConfigurationFile::container;

namespace {

constexpr std::size_t kInitialBodySize = 10240;
constexpr float kBodyGrowth = 1.5f;
constexpr int kAuxReturns = 4;

void ShowError(const char* text)
{
    BMessage().Show(BString(text), BMessage::eIconCritical, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
}

// Every used slot that holds instruments takes its partition anew, then the templates follow.
void ReapplySlotOutputs(BBank& bank)
{
    // The slot's own partition index is passed back in, so that the slot is set up against the
    // configuration now in the bank.
    for (BProgramContainer* slot : bank.slots)
        if (slot != nullptr && slot->kind != BProgramContainer::kEmpty && !slot->programList.empty())
            slot->ChangeOutputPartition(slot->outputPartition, true);
    // Rebuilds the effects of all partitions that have channels; -1 and -1 select no single
    // partition or slot.
    bank.UpdateTemplates(true, false, true, -1, -1, true);
}

} // namespace

// Exceptions from the serializer end here as false. The body may then be half written, so the
// caller must drop it.
bool BOutputConfigurationFile::WriteBody(const BEngine* engine, const BOutputConfiguration& config,
                                         OV::GP::Stream& body)
{
    try {
        SER::WriteContext context(engine, BFileName(), 0, 0, 0);
        context.createChunk(body, BOutputConfiguration::kChunkType);
        SER::Write(body, config, context);
        context.completeChunk(body, BOutputConfiguration::kChunkType);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The library ids and the writer's version come from the file's header, so the header must have
// been extracted before this call. After a failure the configuration may be partly read.
bool BOutputConfigurationFile::ReadBody(BEngine* engine, OV::GP::Stream& body, const BPatchHeaderV42& header,
                                        BOutputConfiguration& config)
{
    try {
        std::uint32_t first = 0;
        std::uint32_t second = 0;
        header.LibraryIds(first, second);
        SER::ReadContext context(engine, BFileName(), first, second, header.GetWriterVersion());
        context.enterChunk(body, BOutputConfiguration::kChunkType);
        SER::Read(body, config, context);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool BOutputConfigurationFile::IsTextFormat(const unsigned char* firstBytes)
{
    // The magic is accepted in either byte order. The caller must supply at least four readable
    // bytes.
    const std::uint32_t word = OV::GP::ByteOrder::loadLE32(firstBytes);
    return word == kTextFormatMagic || OV::GP::ByteOrder::byteswap(word) == kTextFormatMagic;
}

void BOutputConfigurationFile::ResetToEmpty(BOutputConfiguration& config)
{
    config.ResetParameters();
}

void BOutputConfigurationFile::RepairAfterLoad(BOutputConfiguration& config)
{
    using Partition = BOutputConfiguration::OutputPartition;
    // Effect settings in the file are not taken over: all partitions come out with reset effect
    // blocks.
    for (Partition& partition : config.partitions)
        for (BParFX& block : partition.fx)
            block.ResetParameters();

    // The loop counts the aux partitions that have channels. Exactly four, or none at all, leave
    // the layout unchanged.
    int auxCount = 0;
    int firstAux = -1;
    for (int p = 0; p < BOutputConfiguration::kMaxPartitions; ++p) {
        const Partition& partition = config.partitions[p];
        if (partition.numChannels > 0 && partition.auxIdx >= 0) {
            ++auxCount;
            if (firstAux < 0)
                firstAux = p;
        }
    }
    // Without any aux partition the configuration stays as loaded.
    if (auxCount == kAuxReturns || firstAux < 0)
        return;
    // If the only aux partitions are 3 and 4, partitions 3 to 6 become aux 0 to 3 with at least
    // two channels each, and everything from 7 on is reset. The minimum keeps the range inside the
    // table when the first aux sits near its end.
    const int end = std::min(firstAux + kAuxReturns, BOutputConfiguration::kMaxPartitions);
    for (int p = firstAux; p < end; ++p) {
        Partition& partition = config.partitions[p];
        partition.auxIdx = static_cast<std::int16_t>(p - firstAux);
        partition.numChannels = std::max<std::int16_t>(partition.numChannels, 2);
    }
    for (int p = end; p < BOutputConfiguration::kMaxPartitions; ++p)
        config.partitions[p].ResetParameters();
    // The loops above write channel counts directly, past SetPartitionChannels, so the in-use bits
    // have to be rebuilt.
    config.RecountPartitionsInUse();
}

BFileName BEngine::GetDefaultOutputConfigurationPath() const
{
    BFileName path = BOptions::GetDefFilesBasePath();
    path.Concat(BFileName(defOutputConfFileName.c_str(), false));
    return path;
}

// Reports nothing to the caller: each failure simply ends the store, and the file at the path is
// replaced only once the full image exists.
void BEngine::IO_StoreOutputConfiguration(const BFileName& fileName)
{
    if (bank == nullptr)
        return;
    OV::GP::MemoryStream body;
    if (!body.init(OV::GP::IStorage::eAccessReadWrite, kInitialBodySize, kBodyGrowth) ||
        !BOutputConfigurationFile::WriteBody(this, bank->outputConfiguration, body))
        return;
    // The whole file is built in memory and replaces the old one in one step: a failed or
    // interrupted store leaves the configuration stored there before.
    BFileMem image;
    if (image.OpenMem(nullptr, 0, true) != 0)
        return;
    BPatchHeaderV42 header;
    header.InitializeToNew_OutputConf();
    if (WritePatchData(image, header, body, nullptr)) {
        std::string path;
        fileName.ToOSPath(path, BFileName::kStylePosix);
        platform::FinderCodes codes;
        // The new file carries the codes a file of this type is created with.
        if (platform::ReplaceFileContent(path, image.GetInternalBuffer(), static_cast<std::size_t>(image.GetLenBytes())) &&
            platform::readFinderCodes(path, codes)) {
            // The codes are read first so that just type and creator change and the rest is
            // written back as found.
            codes.fileType = BOutputConfigurationFile::kFileTypeCode;
            codes.creator = BFileType::kCreator;
            platform::writeFinderCodes(path, codes);
        }
    }
    // The replacement above reads the image's internal buffer, so closing has to wait until it is
    // done.
    image.Close();
}

void BEngine::IO_StoreDefaultOutputConfiguration()
{
    IO_StoreOutputConfiguration(GetDefaultOutputConfigurationPath());
}

// The bank's configuration is emptied before the file is opened. A false result therefore leaves
// it empty or partly read, unless there was no bank, and the caller has to fill it again.
bool BEngine::LoadOutputConfigurationInt(const BFileName& fileName, bool updateSlots)
{
    if (bank == nullptr)
        return false;
    BOutputConfiguration& config = bank->outputConfiguration;
    BOutputConfigurationFile::ResetToEmpty(config);

    unsigned char first[8] = {};
    {
        // The file is opened once just to tell the format, then closed, since the text and the
        // binary path each open it anew.
        BFile probe;
        if (probe.Open(fileName, false, false, BOutputConfigurationFile::kFileTypeCode) != BFile::kOk ||
            !probe.IsOpen())
            return false;
        const int got = probe.Read(first, sizeof first);
        probe.Close();
        // A file of fewer than eight bytes is refused, so the format test sees only bytes really
        // read.
        if (got < static_cast<int>(sizeof first))
            return false;
    }

    bool loaded = false;
    if (BOutputConfigurationFile::IsTextFormat(first)) {
        const auto readText = BOutputConfigurationFile::container.readText;
        loaded = readText != nullptr && readText(*this, fileName);
    } else {
        BFile file;
        if (file.Open(fileName, false, false, BOutputConfigurationFile::kFileTypeCode) != BFile::kOk || !file.IsOpen())
            return false;
        OV::GP::MemoryStream body;
        BPatchHeaderV42 header;
        // Splits the file into header and body; the file can be closed before the body is read
        // because that lies in memory.
        const int extracted = ExtractPatchData(file, header, body, nullptr);
        file.Close();
        if (extracted != SER::eSerSuccess)
            return false;
        loaded = BOutputConfigurationFile::ReadBody(this, body, header, config);
    }
    if (!loaded)
        return false;

    // Has to come before the slots are reapplied, as it may renumber, widen or reset the
    // partitions they refer to.
    BOutputConfigurationFile::RepairAfterLoad(config);
    if (updateSlots)
        ReapplySlotOutputs(*bank);
    return true;
}

// Returns true only if the default file itself was loaded. When built-in defaults take its place
// the result is still false, although the bank then has a usable configuration.
bool BEngine::LoadDefaultOutputConfiguration(bool updateSlots)
{
    const BFileName folder = BOptions::GetDefFilesBasePath();
    // Without its folder there is nowhere to keep the default file either.
    if (!BFile::PathExists(folder))
        BFolder::Create(folder, false);
    // Checked again because creating the folder can fail; in that case the configuration is not
    // touched.
    if (!BFile::PathExists(folder))
        return false;
    if (LoadOutputConfigurationInt(GetDefaultOutputConfigurationPath(), updateSlots))
        return true;
    if (bank == nullptr)
        return false;
    // Fills the configuration that the failed load emptied, then stores it, so that a later start
    // can find a default file.
    bank->outputConfiguration.InitializeDefaults();
    IO_StoreDefaultOutputConfiguration();
    if (updateSlots)
        ReapplySlotOutputs(*bank);
    return false;
}

bool BEngine::IO_LoadOutputConfiguration(const BFileName& fileName)
{
    // Tested before loading, because a load empties the configuration: a wrong path leaves the
    // current one in place.
    if (!BFile::PathExists(fileName)) {
        ShowError("output configuration file not found");
        return false;
    }
    // With false the slots are not reapplied, here or in the fallback below, so that step is left
    // to the caller.
    if (LoadOutputConfigurationInt(fileName, false))
        return true;
    LoadDefaultOutputConfiguration(false);
    ShowError("loading of output configuration failed. rewinding to default");
    // The result tells whether the requested file was loaded, so it is false even if the default
    // was loaded instead.
    return false;
}
