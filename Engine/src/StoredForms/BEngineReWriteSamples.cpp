// The sample rewrite of saves with samples: every sample, impulse response and wallpaper picture
// the saved objects use is copied, or converted, into the samples folder and the zones are
// pointed at the copies. Also the rules for whether a file must be converted, the writer of one
// converted sample, and the filter of impulse responses that already lie in containers.
//
// Every file is written beside its target and takes the target's name only once complete: a save
// that is killed, or that meets a full disk, never leaves half a sample under the name a patch
// refers to. The copies are not flushed to the disk one by one (a flush per file costs several
// times the copy, and a process kill, the common case, needs none).
//
// Threads: the save command's thread, or the job of the engine's progress dialog, with the whole
// engine suspended. Zone samples change through the sample pool, under its writer lock.

#include "BEngineReWriteSamples.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BFileSystem.h"
#include "Core/BOptions.h"
#include "Core/Monolith/BMonolith.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BParFXIRC.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/StoredForms/BEnginePatchSaver.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"
#include "gp/ReadWriteLock.h"
#include "platform/FileReplacement.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

using Guard = OV::GP::AutoLock<OV::GP::ReadWriteLock>;

std::string upperVirtExtension(const BFileName& file)
{
    std::string ext = BFile::GetVirtExtension(file, 0);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return ext;
}

// One file under two names: the same text, or only letter case apart on a volume that folds it.
bool sameFile(const BFileName& a, const BFileName& b)
{
    if (a.IsEqual(b, false))
        return true;
    return a.IsEqual(b, true) && !BFile::IsOnCaseSensitiveVolume(b);
}

bool fileTime(const BFileName& file, std::int64_t& seconds)
{
    boost::posix_time::ptime t;
    if (!BFileSystem::GetTimestamp(file, t, BFileSystem::kContentModification) || t.is_special())
        return false;
    seconds = (t - boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1))).total_seconds();
    return true;
}

// ".<name>.tmp-<pid>-<six characters>" beside the target: the pattern of platform::FileReplacement,
// whose clean-up of files left by a dead process then covers these too.
BFileName hiddenNameBeside(const BFileName& target)
{
    static std::atomic<unsigned> counter{0};
    const std::string path = target.getOSPath();
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned n = counter.fetch_add(1, std::memory_order_relaxed);
    std::string tail(6, '0');
    for (int i = 5; i >= 0; --i, n /= 36)
        tail[static_cast<std::size_t>(i)] = kDigits[n % 36];
    BFileName hidden;
    hidden.FromOSPathUnicode((folder + "." + leaf + ".tmp-" + std::to_string(::getpid()) + "-" + tail).c_str(),
                             BFileName::kStylePosix);
    return hidden;
}

// `folder` (a folder name) with `name`'s last segment below it.
BFileName fileInFolder(const BFileName& folder, const BFileName& name)
{
    BFileName target = folder;
    target.ConvertToFolder();
    BFileName leaf = name.GetFileNameWithoutPath();
    leaf.ConvertToFile();
    target.Concat(leaf);
    return target;
}

BFileName subFolder(const BFileName& folder, const char* name)
{
    BFileName sub = folder;
    sub.ConvertToFolder();
    sub.Concat(BFileName(name, true));
    return sub;
}

// The bit depth the WAV writer keeps for a float sample rendered from a REX loop: the loop's
// source depth; 0 (the sample's own) otherwise.
int wavDepthFor(const BSample& sample)
{
    if (sample.settings.dataType != BSampleEnums::kFloat32)
        return 0;
    BEnrichedSampleMetaInfo info;
    if (BSample::CheckForEnrichedSampleMetaInfo(sample.fileName, info) != BEnrichedSampleMetaInfo::kRecycle)
        return 0;
    const int bits = static_cast<int>(info.bitDepth);
    return bits == 8 || bits == 16 || bits == 24 || bits == 32 ? bits : 0;
}

// DoReWrite, also telling whether a file was written.
bool reWrite(BSample& sample, BFileName& target, bool compressed, bool skipExisting, bool& wrote)
{
    wrote = false;
    target.ExchangeExtension(compressed ? "ocw" : "wav", 0);
    if (sameFile(target, sample.fileName))
        return true;
    if (skipExisting && BFile::PathExists(target))
        return true;
    const BFileName hidden = hiddenNameBeside(target);
    const int code = compressed ? sample.WriteSampleOCW(hidden) : sample.WriteSampleWAV(hidden, wavDepthFor(sample), nullptr);
    if (code != BSampleEnums::kOk || BFile::RenameFile(target, hidden) != BFile::kOk) {
        BFile::RemoveFile(hidden);
        return false;
    }
    wrote = true;
    return true;
}

// The zone's sample file loaded again into the zone, as loading the instrument would (preload
// from the zone's group). False when the load failed (the zone then has no sample).
bool loadIntoZone(BZone& zone, const BFileName& file, ZoneOwners& owners)
{
    const ZoneOwners::Owner owner = owners.Find(zone);
    BSampleSettings settings = owner.program != nullptr && owner.group != nullptr
                                   ? BSampleSettings(*owner.program, *owner.group, zone)
                                   : BSampleSettings(0, 0);
    int code = BSampleEnums::kOk;
    if (!BSamplePool::LoadSample(zone, file, settings, zone.purged, nullptr, &code, nullptr))
        return false;
    BSample* sample = zone.GetSample();
    if (sample == nullptr)
        return false;
    if (!zone.purged && !sample->IsAudioLoaded()) {
        // Shared with a zone that has only its header so far; the loader works under these locks.
        Guard read(BSamplePool::poolLock, Guard::Kind::Read);
        std::lock_guard<platform::RecursiveMutex> loading(BSample::auxPCMCacheCritSect);
        if (!sample->IsAudioLoaded() && sample->ReloadAudio() != BSampleEnums::kOk)
            return false;
        BSamplePool::recalcNBA.store(true, std::memory_order_release);
        BSamplePool::memoryUsageMagic.fetch_add(1, std::memory_order_acq_rel);
    }
    return true;
}

// The analysis marks taken over and missing analyses computed; the file's time recorded.
void afterLoad(BSample& sample, int marks, const BFileName& file, bool monolith)
{
    if (marks != 0) {
        sample.setSaveMetaInfoMarkers(marks);
        sample.CalcMetaInfo();
    }
    std::int64_t seconds = 0;
    if (!monolith && fileTime(file, seconds))
        sample.fileTime = seconds;
}

bool pointZoneAt(BZone& zone, const BFileName& file, bool monolith, ZoneOwners& owners)
{
    int marks = 0;
    if (const BSample* old = zone.GetSample())
        old->saveMetaInfoMarkers(marks);
    BSamplePool::ClearSample(zone);
    if (!loadIntoZone(zone, file, owners))
        return false;
    afterLoad(*zone.GetSample(), marks, file, monolith);
    return true;
}

// The targets one run gave out, with the file each holds. Two sample files of one name from
// different folders would otherwise go to one target, the second copy replacing the first under
// the zones of both: the second gets a free numbered name beside it ("name-[1].wav").
class TargetNames {
public:
    BFileName Claim(BFileName target, const BFileName& source)
    {
        for (int attempt = 0; attempt <= BFile::kMaxReplacementNumber; ++attempt) {
            const std::string key = upperText(target);
            bool taken = false;
            const auto range = m_taken.equal_range(key);
            for (auto it = range.first; it != range.second && !taken; ++it)
                taken = sameFile(it->second.first, target) && !it->second.second.IsEqual(source);
            if (!taken) {
                m_taken.emplace(key, std::make_pair(target, source));
                return target;
            }
            const BFileName free = BFile::GetUniqueReplacementFileName(target);
            if (free.IsEmpty())
                break;
            target = free;
        }
        return target;
    }

private:
    static std::string upperText(const BFileName& name)
    {
        std::string text = name.getOSPath();
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return text;
    }
    std::unordered_multimap<std::string, std::pair<BFileName, BFileName>> m_taken;
};

} // namespace

ZoneOwners::Owner ZoneOwners::Find(const BZone& zone)
{
    if (!m_built) {
        m_built = true;
        const BEngine* engine = zone.GetEngine();
        const BBank* bank = engine != nullptr ? engine->GetBank() : nullptr;
        for (int s = 0; bank != nullptr && s < BBank::kNumSlots; ++s) {
            const BProgramContainer* container = bank->slots[s];
            if (container == nullptr)
                continue;
            for (const BProgram* program : container->programs)
                if (program != nullptr)
                    for (const BZone* z : program->zones)
                        m_programs.emplace(z, program);
        }
    }
    const auto found = m_programs.find(&zone);
    if (found == m_programs.end())
        return {};
    return {found->second, found->second->GetGroup(zone.groupIdx)};
}

bool PointZonesAtFile(const std::vector<BZone*>& zones, const BFileName& file, const BFileName& fallback,
                      bool monolith, ZoneOwners& owners)
{
    bool pointed = true;
    for (BZone* zone : zones) {
        if (zone == nullptr)
            continue;
        // A zone already on the file keeps its sample; only its time is brought up to date.
        if (BSample* current = zone->GetSample(); current != nullptr && current->fileName.IsEqual(file)) {
            std::int64_t seconds = 0;
            if (!monolith && fileTime(file, seconds))
                current->fileTime = seconds;
            continue;
        }
        if (pointZoneAt(*zone, file, monolith, owners))
            continue;
        pointed = false;
        if (!fallback.IsEmpty())
            loadIntoZone(*zone, fallback, owners);
    }
    return pointed;
}

bool CopyFileBeside(const BFileName& target, const BFileName& source, bool& made)
{
    made = false;
    if (sameFile(target, source))
        return BFile::PathExists(source);
    if (source.GetPathType() == BFileName::kPathOrdinary && target.GetPathType() == BFileName::kPathOrdinary) {
        made = platform::CopyFileBeside(target.getOSPath(), source.getOSPath());
        return made;
    }
    // An item of a container: its bytes by way of the file object.
    const BFileName hidden = hiddenNameBeside(target);
    if (!BFile::Duplicate(hidden, source) || BFile::RenameFile(target, hidden) != BFile::kOk) {
        BFile::RemoveFile(hidden);
        return false;
    }
    made = true;
    return true;
}

int RunReWriteSamples(ReWriteSamplesJob& job, QGLProgressDialogFrontend* frontend)
{
    ZoneOwners localOwners;
    ZoneOwners& owners = job.owners != nullptr ? *job.owners : localOwners;
    auto created = [&job](const BFileName& file) {
        if (job.createdFiles != nullptr)
            job.createdFiles->push_back(file);
    };
    auto finish = [&job](int result) {
        job.result = result;
        return result;
    };
    const BFileName& folder = *job.samplesFolder;
    TargetNames names;
    if (frontend != nullptr)
        frontend->SetProgressType(job.compressed || job.predeterminedTargets ? 15 : 14);

    std::vector<BEngine::SaveSample>& samples = *job.samples;
    const int count = static_cast<int>(samples.size());
    // Where an entry goes: the predetermined target, else the samples folder with the source's
    // name, its format's extension added when the name has another, and the extension of the
    // converted form when it is converted (the name is claimed under what is written).
    auto targetOf = [&job, &folder](const BEngine::SaveSample& entry, const BSample& sample, bool convert, bool& renamed) {
        renamed = false;
        if (job.predeterminedTargets && !entry.predeterminedTarget.IsEmpty())
            return entry.predeterminedTarget;
        BFileName target = fileInFolder(folder, entry.sourceFile);
        static constexpr const char* kExtensions[] = {"wav", "aif", "ocw"};
        const BSampleEnums::eFormat own = sample.format;
        if ((own == BSampleEnums::kFormatWAV || own == BSampleEnums::kFormatAIF || own == BSampleEnums::kFormatOCW) &&
            BSampleSettings::GetFormatFromExt(upperVirtExtension(target)) != own) {
            target.AppendExtension(kExtensions[own], 0);
            renamed = true;
        }
        if (convert)
            target.ExchangeExtension(job.compressed ? "ocw" : "wav", 0);
        return target;
    };
    // Files already where they belong keep their names: no other file may be copied over them.
    for (const BEngine::SaveSample& entry : samples) {
        const BSample* sample = entry.zones.empty() || entry.zones.front() == nullptr ? nullptr : entry.zones.front()->GetSample();
        if (sample == nullptr || (job.predeterminedTargets && !entry.predeterminedTarget.IsEmpty()))
            continue;
        bool renamed = false;
        const BFileName target = targetOf(entry, *sample, NeedReWrite(entry.sourceFile, job.monolith, job.compressed), renamed);
        if (sameFile(target, entry.sourceFile))
            names.Claim(target, entry.sourceFile);
    }
    bool skipped = false;
    for (int i = 0; i < count; ++i) {
        BEngine::SaveSample& entry = samples[static_cast<std::size_t>(i)];
        BSample* sample = entry.zones.empty() || entry.zones.front() == nullptr ? nullptr : entry.zones.front()->GetSample();
        if (sample == nullptr || !BFile::PathExists(sample->fileName)) {
            skipped = true;
            continue;
        }
        if (frontend != nullptr) {
            char text[64];
            std::snprintf(text, sizeof text, job.compressed ? "compressing & writing sample %d / %d" : "writing sample %d / %d",
                          i + 1, count);
            const float progress = static_cast<float>(i) / static_cast<float>(count);
            const char* texts[] = {text};
            frontend->SetStateAscii(&progress, texts, 1);
        }

        const bool convert = NeedReWrite(entry.sourceFile, job.monolith, job.compressed);
        bool renamed = false;
        BFileName target = targetOf(entry, *sample, convert, renamed);
        if (renamed)
            entry.writtenFile = target;
        if (!job.predeterminedTargets || entry.predeterminedTarget.IsEmpty())
            target = names.Claim(target, entry.sourceFile);
        bool byteCopy = false;
        if (convert) {
            bool wrote = false;
            if (!reWrite(*sample, target, job.compressed, job.predeterminedTargets, wrote))
                return finish(1);
            if (wrote)
                created(target);
            entry.writtenFile = target;
        } else if (sameFile(target, entry.sourceFile)) {
            // Saved where it lies: a sample the engine kept only for the moment becomes lasting.
            bool anyVolatile = false;
            for (BZone* zone : entry.zones)
                if (BSample* s = zone != nullptr ? zone->GetSample() : nullptr; s != nullptr && s->isVolatile) {
                    s->isVolatile = false;
                    anyVolatile = true;
                }
            if (anyVolatile)
                BEngine::RemoveDispensibleFileOrFolder(target);
            entry.writtenFile = target;
        } else {
            bool made = false;
            if (!CopyFileBeside(target, entry.sourceFile, made))
                return finish(1);
            if (made)
                created(target);
            entry.writtenFile = target;
            byteCopy = made;
        }

        // A byte-for-byte copy of a loaded file: the pool renames the sample rather than reading
        // the same bytes again.
        bool pointed = false;
        if (byteCopy && BSamplePool::RenameSampleFile(entry.zones, target)) {
            std::int64_t seconds = 0;
            if (!job.monolith && fileTime(target, seconds))
                sample->fileTime = seconds;
            pointed = true;
        } else {
            pointed = PointZonesAtFile(entry.zones, target, entry.sourceFile, job.monolith, owners);
        }
        if (!pointed)
            return finish(1);

        if (frontend != nullptr) {
            frontend->AddToDo(target);
            if (frontend->WasCancelled(0))
                return finish(skipped ? 1 : 2);
        }
    }
    if (skipped)
        return finish(1);

    for (BParFXIRC* effect : *job.impulseResponses) {
        if (effect == nullptr)
            continue;
        BFileName target = job.predeterminedTargets ? effect->savePath
                                                    : fileInFolder(subFolder(folder, "IR Samples"), effect->irFile);
        const bool convert = NeedReWrite(effect->irFile, job.monolith, job.compressed);
        if (!job.predeterminedTargets) {
            if (convert)
                target.ExchangeExtension(job.compressed ? "ocw" : "wav", 0);
            target = names.Claim(target, effect->irFile);
        }
        if (convert) {
            BSample impulse(effect->irFile, BSampleEnums::kFormatUnknown);
            bool wrote = false;
            if (impulse.LoadSample(false, nullptr, nullptr) != BSampleEnums::kOk ||
                !reWrite(impulse, target, job.compressed, job.predeterminedTargets, wrote))
                return finish(1);
            if (wrote)
                created(target);
        } else {
            bool made = false;
            if (!CopyFileBeside(target, effect->irFile, made))
                return finish(1);
            if (made)
                created(target);
        }
        effect->savePath = target;
        if (frontend != nullptr && frontend->WasCancelled(0))
            return finish(2);
    }

    if (!job.predeterminedTargets) {
        for (BProgram* program : *job.wallpapers) {
            if (program == nullptr)
                continue;
            BFileName& wallpaper = program->uiInfo.wallpaperFile;
            const BFileName target = names.Claim(fileInFolder(subFolder(folder, "Wallpaper"), wallpaper), wallpaper);
            bool made = false;
            if (!CopyFileBeside(target, wallpaper, made))
                return finish(1);
            if (made)
                created(target);
            wallpaper = target;
            if (frontend != nullptr) {
                frontend->AddToDo(target);
                if (frontend->WasCancelled(0))
                    return finish(2);
            }
        }
    }
    return finish(0);
}

int BEngine::ReWriteSamples(const BFileName& samplesFolder, bool monolith, std::vector<SaveSample>& samples,
                            std::vector<BParFXIRC*>& impulseResponses, std::vector<BProgram*>& wallpapers,
                            QGLProgressDialogFrontend* frontend, bool compressed, bool predeterminedTargets)
{
    ReWriteSamplesJob job;
    job.samplesFolder = &samplesFolder;
    job.monolith = monolith;
    job.samples = &samples;
    job.impulseResponses = &impulseResponses;
    job.wallpapers = &wallpapers;
    job.compressed = compressed;
    job.predeterminedTargets = predeterminedTargets;
    return RunReWriteSamples(job, frontend);
}

int BEngine::ReWriteSamplesProgressCallback(QGLProgressDialogFrontend* frontend, void* data)
{
    if (data != nullptr)
        RunReWriteSamples(*static_cast<ReWriteSamplesJob*>(data), frontend);
    return 0;
}

bool NeedReWrite(const BFileName& sourceFile, bool monolith, bool compressed)
{
    const std::string ext = upperVirtExtension(sourceFile);
    const bool plain = ext == "WAV" || ext == "AIF" || ext == "AIFF";
    if (ext == "SD2")
        return true;
    if (BOptions::reWriteWAV && !plain)
        return true;
    if (monolith && !plain && ext != "OCW")
        return true;
    return compressed != (ext == "OCW");
}

bool DoReWrite(BSample& sample, BFileName& target, bool compressed, bool skipExisting)
{
    bool wrote = false;
    return reWrite(sample, target, compressed, skipExisting, wrote);
}

namespace SER {

bool IRSampleIsInMonolith(const BParFXIRC* effect)
{
    if (effect == nullptr)
        return false;
    const BFileName& file = effect->irFile;
    if (file.GetPathType() != BFileName::kPathInMonolith)
        return effect->resourceMark;
    BFileName container, inner;
    if (!file.ParseMonolithPath(container, inner))
        return true;
    BFile opened;
    if (opened.Open(container, false, false, 0) != BFile::kOk || !opened.IsOpen())
        return true;
    const std::string ext = upperVirtExtension(container);
    int position = ext == "OTI" || ext == "OTM" || ext == "OTB" ? BCheckPatchHeader::GetHeaderSizePreOVS(opened) : 0;
    std::unique_ptr<BMonolith::MonolithBase> reader(BMonolith::MonolithBase::factory());
    BMonolith::MonolithBase::FolderEntryList entries;
    // Only a container whose root folder reads lets the file be copied out with the save; one
    // that does not is left to hold it.
    return reader == nullptr || !reader->GetFolderContent(opened, BFileName(), entries, position, false);
}

void EraseIRSamplesFromMonoliths(std::vector<BParFXIRC*>& list)
{
    list.erase(std::remove_if(list.begin(), list.end(), [](const BParFXIRC* effect) { return IRSampleIsInMonolith(effect); }),
               list.end());
}

} // namespace SER
