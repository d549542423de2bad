// The saver of patches with their samples: collects the distinct sample files, impulse responses
// and wallpapers the saved objects use, makes the folders beside the patch, checks the size limit
// of monoliths and has the files rewritten (BEngineReWriteSamples.cpp) with the engine suspended.
//
// A cancelled or failed rewrite is taken back: the zones play their source files again and the
// files and folders this save made are removed. Files the save found in place (a resave into the
// folder the samples already lie in, predetermined targets that exist) are never removed.
//
// Threads: the save command's thread. The engine stays suspended from the first rewrite until the
// saver is destroyed.

#include "BEngineReWriteSamples.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BFolder.h"
#include "Core/BMessage.h"
#include "Core/BString.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/EngineCore/BFormManager.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParFXIRC.h"
#include "Engine/Samples/BSample.h"
#include "Engine/StoredForms/BEnginePatchSaver.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "gp/Message.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace {

constexpr double kMonolithLimitBytes = 2097152000.0; // 2000 MiB

constexpr const char* kTooBigText = "Cannot save as monolith - total file size is too big";
constexpr const char* kNotWrittenText = "One or more samples could not be written to disk.\r"
                                        "Your patch has not been saved.\r\r"
                                        "Possible reasons:\r"
                                        " - the original samples were removed\r"
                                        " - an external drive was disconnected\r"
                                        " - the target drive is full";

void showError(const char* text)
{
    BMessage message;
    message.Show(BString(text), BMessage::eIconCritical, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
}

// Bytes of a file (an item of a container: the item's), read from its length only; 0 when it
// does not open.
double fileBytes(const BFileName& file)
{
    if (file.IsEmpty())
        return 0.0;
    BFile opened;
    std::int64_t length = 0;
    if (opened.Open(file, false, false, 0, &length) != BFile::kOk || !opened.IsOpen())
        return 0.0;
    return length > 0 ? static_cast<double>(length) : 0.0;
}

// A folder and everything in it.
void deleteFolder(const BFileName& folder)
{
    BFolder::DeleteContent(folder, true);
    BFolder::Delete(folder);
}

// Creates the folder; true when it did not exist before (this save made it).
bool createFolder(const BFileName& folder)
{
    if (BFile::PathExists(folder))
        return false;
    return BFolder::Create(folder, false) == BFolder::kOpOk && BFile::PathExists(folder);
}

// addZoneToSamples with an index of the entries by file-name hash, so collecting an instrument of
// many distinct files does not compare each one with every entry before it.
class SampleCollector {
public:
    SampleCollector(std::vector<BEngine::SaveSample>& samples, const BEngine::SampleTargetMap* targets)
        : m_samples(samples), m_targets(targets)
    {
        for (std::size_t i = 0; i < samples.size(); ++i)
            m_index.emplace(samples[i].sourceFile.GetHashSum(), i);
    }

    void add(BZone& zone)
    {
        const BSample* sample = zone.GetSample();
        if (sample == nullptr)
            return;
        const std::int32_t hash = sample->fileName.GetHashSum();
        const auto range = m_index.equal_range(hash);
        // The first entry of the file, as a search from the front would find it.
        std::size_t found = m_samples.size();
        for (auto it = range.first; it != range.second; ++it)
            if (it->second < found && m_samples[it->second].sourceFile.IsEqual(sample->fileName))
                found = it->second;
        if (found < m_samples.size()) {
            m_samples[found].zones.push_back(&zone);
            return;
        }
        addZoneToSamples(m_samples, zone, m_targets);
        m_index.emplace(hash, m_samples.size() - 1);
    }

private:
    std::vector<BEngine::SaveSample>& m_samples;
    const BEngine::SampleTargetMap* m_targets;
    std::unordered_multimap<std::int32_t, std::size_t> m_index;
};

} // namespace

void addZoneToSamples(std::vector<BEngine::SaveSample>& samples, BZone& zone, const BEngine::SampleTargetMap* targets)
{
    const BSample* sample = zone.GetSample();
    if (sample == nullptr)
        return;
    for (BEngine::SaveSample& entry : samples) {
        if (entry.sourceFile.IsEqual(sample->fileName)) {
            entry.zones.push_back(&zone);
            return;
        }
    }
    BEngine::SaveSample entry;
    entry.zones.push_back(&zone);
    entry.sourceFile = sample->fileName;
    if (targets != nullptr) {
        const auto mapped = targets->find(entry.sourceFile.ToGPFullText());
        if (mapped != targets->end())
            entry.predeterminedTarget = mapped->second;
    }
    samples.push_back(std::move(entry));
}

BEngine::PatchSaverWithSamples::EngineHold::~EngineHold()
{
    if (engine == nullptr)
        return;
    // The last suspension's end also clears the job manager's muted state.
    engine->IO_ResumeEngineFullStop(-1);
    if (timerEventsOff && engine->formManager != nullptr)
        engine->formManager->DisableTimerEvents(false);
}

BEngine::PatchSaverWithSamples::PatchSaverWithSamples(BEngine* owner) : PatchSaver(owner) {}

BEngine::PatchSaverWithSamples::~PatchSaverWithSamples()
{
    if (declined)
        TakeBackRewrite();
    // m_hold, destroyed after this body, resumes the engine; the lists and names go after it.
}

void BEngine::PatchSaverWithSamples::CollectFilesToSave()
{
    if (engine == nullptr || engine->GetBank() == nullptr)
        return;
    BBank& bank = *engine->GetBank();
    const bool wholeMulti = multi || slot < 0;
    const int first = wholeMulti ? 0 : slot;
    const int end = wholeMulti ? BBank::kNumSlots : slot + 1;
    SampleCollector collector(samples, sampleTargetMap);
    for (int s = first; s < end; ++s) {
        const BProgramContainer* container = engine->GetContainer(s);
        if (container == nullptr || container->kind == BProgramContainer::kEmpty)
            continue;
        std::vector<std::int16_t> positions;
        if (instrumentIndex >= 0)
            positions.push_back(static_cast<std::int16_t>(instrumentIndex));
        else
            positions = container->programList;
        for (const std::int16_t position : positions) {
            BProgram* program = container->GetProgram(position);
            if (program == nullptr)
                continue;
            for (BZone* zone : program->zones)
                if (zone != nullptr && (groupIndex < 0 || zone->groupIdx == groupIndex))
                    collector.add(*zone);
            // A group file carries neither impulse responses nor wallpapers.
            if (groupIndex >= 0)
                return;
            program->GetIRSamples(impulseResponses);
            const BFileName& wallpaper = program->uiInfo.wallpaperFile;
            const BFileName& resources = program->uiInfo.resourceBaseFile;
            if (!wallpaper.IsEmpty() && (resources.IsEmpty() || !wallpaper.IsSubPath(resources.GetPathOnly())))
                wallpapers.push_back(program);
        }
    }
    if (wholeMulti) {
        for (BOutputConfiguration::OutputPartition& partition : bank.outputConfiguration.partitions) {
            if (partition.numChannels <= 0)
                continue;
            for (BParFX& fx : partition.fx)
                if (fx.effectType == BParFX::typeConvolution && !fx.irc.irFile.IsEmpty())
                    impulseResponses.push_back(&fx.irc);
        }
    }
    SER::EraseIRSamplesFromMonoliths(impulseResponses);
}

void BEngine::PatchSaverWithSamples::CreateSubFoldersBeforeSave()
{
    pathMode = 1;
    if (!sampleFolder.IsEmpty()) {
        samplesFolder = sampleFolder;
    } else {
        samplesFolder = targetFile.GetFileNameWithoutExtension();
        if (nameSuffix.c_str() != nullptr && *nameSuffix.c_str() != '\0')
            samplesFolder.AppendToLastSegment(nameSuffix.c_str(), true, true);
        if (!predeterminedTargets)
            samplesFolder.AppendToLastSegment(" Samples", true, true);
    }
    samplesFolder.ConvertToFolder();
    if (predeterminedTargets)
        return;
    m_createdSamplesFolder = createFolder(samplesFolder);
    if (!impulseResponses.empty()) {
        irFolder = samplesFolder;
        irFolder.Concat(BFileName("IR Samples", true));
        m_createdIRFolder = createFolder(irFolder);
    }
    if (!wallpapers.empty()) {
        wallpaperFolder = samplesFolder;
        wallpaperFolder.Concat(BFileName("Wallpaper", true));
        m_createdWallpaperFolder = createFolder(wallpaperFolder);
    }
}

bool BEngine::PatchSaverWithSamples::CheckTooBigForMonolith()
{
    double total = 0.0;
    for (const SaveSample& entry : samples) {
        if (total > kMonolithLimitBytes)
            break;
        const BSample* sample = entry.zones.empty() || entry.zones.front() == nullptr ? nullptr : entry.zones.front()->GetSample();
        if (sample != nullptr)
            total += fileBytes(sample->fileName);
    }
    for (const BParFXIRC* effect : impulseResponses) {
        if (total > kMonolithLimitBytes)
            break;
        if (effect != nullptr)
            total += fileBytes(effect->irFile);
    }
    for (const BProgram* program : wallpapers) {
        if (total > kMonolithLimitBytes)
            break;
        if (program != nullptr)
            total += fileBytes(program->uiInfo.wallpaperFile);
    }
    return total > kMonolithLimitBytes;
}

void BEngine::PatchSaverWithSamples::SuspendEngineForSamples()
{
    if (engineSuspended || engine == nullptr)
        return;
    engine->SuspendEngine(true);
    m_hold.engine = engine;
    if (engine->formManager != nullptr) {
        engine->formManager->DisableTimerEvents(true);
        m_hold.timerEventsOff = true;
    }
    engineSuspended = true;
}

bool BEngine::PatchSaverWithSamples::PointZonesAt(const std::vector<BZone*>& zones, const BFileName& file,
                                                  const BFileName& fallback, bool monolith)
{
    if (!m_owners)
        m_owners = std::make_unique<ZoneOwners>();
    return PointZonesAtFile(zones, file, fallback, monolith, *m_owners);
}

int BEngine::PatchSaverWithSamples::DoReWriteSamples()
{
    SuspendEngineForSamples();
    if (!m_rewriteStarted) {
        // What the rewrite replaces, for taking it back.
        m_rewriteStarted = true;
        for (BParFXIRC* effect : impulseResponses)
            if (effect != nullptr)
                m_irSavePaths.emplace_back(effect, effect->savePath);
        for (BProgram* program : wallpapers)
            if (program != nullptr)
                m_wallpaperFiles.emplace_back(program, program->uiInfo.wallpaperFile);
    }
    BSample::CloseAuxFile();
    if (!m_owners)
        m_owners = std::make_unique<ZoneOwners>();
    ReWriteSamplesJob job;
    job.samplesFolder = &samplesFolder;
    job.monolith = saveMode == SaveSettings::ePatchMonolith;
    job.samples = &samples;
    job.impulseResponses = &impulseResponses;
    job.wallpapers = &wallpapers;
    job.compressed = compressedSamples;
    job.predeterminedTargets = predeterminedTargets;
    job.createdFiles = &m_createdFiles;
    job.owners = m_owners.get();
    if (withoutProgressDialog || engine == nullptr) {
        RunReWriteSamples(job, nullptr);
    } else {
        // A dialog that never ran the job has written nothing: that is no success.
        job.result = 1;
        engine->GetEngineDialogs().QGLProgress(&BEngine::ReWriteSamplesProgressCallback, &job, "Progress");
    }
    return job.result;
}

int BEngine::PatchSaverWithSamples::DoSaveSamples()
{
    CollectFilesToSave();
    CreateSubFoldersBeforeSave();
    if (saveMode == SaveSettings::ePatchMonolith && CheckTooBigForMonolith()) {
        showError(kTooBigText);
        TakeBackRewrite();
        return -1;
    }
    switch (DoReWriteSamples()) {
    case 0:
        return 0;
    case 2:
        declined = true;
        return -1;
    default:
        // Unlike a cancel, a failure used to leave the zones on the copies made so far.
        TakeBackRewrite();
        showError(kNotWrittenText);
        return -1;
    }
}

void BEngine::PatchSaverWithSamples::TakeBackRewrite()
{
    if (m_takenBack)
        return;
    m_takenBack = true;
    const bool monolith = saveMode == SaveSettings::ePatchMonolith;
    for (SaveSample& entry : samples)
        if (!entry.writtenFile.IsEmpty())
            PointZonesAt(entry.zones, entry.sourceFile, BFileName(), monolith);
    for (auto& [effect, savePath] : m_irSavePaths)
        effect->savePath = savePath;
    for (auto& [program, wallpaper] : m_wallpaperFiles)
        program->uiInfo.wallpaperFile = wallpaper;
    for (const BFileName& file : m_createdFiles)
        BFile::RemoveFile(file);
    m_createdFiles.clear();
    if (m_createdWallpaperFolder)
        deleteFolder(wallpaperFolder);
    if (m_createdIRFolder)
        deleteFolder(irFolder);
    if (m_createdSamplesFolder)
        deleteFolder(samplesFolder);
}
