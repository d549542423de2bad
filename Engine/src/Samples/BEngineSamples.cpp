// Sample loading of the engine and the sample references of the legacy text patches.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BChainedList.h"
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BFileSystem.h"
#include "Core/BMessage.h"
#include "Core/BOptions.h"
#include "Core/BPrsParse.h"
#include "Core/BPrsVTag.h"
#include "Core/BT2PrsVTagList.h"
#include "Core/Monolith/BMonolith.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BGroupOutputRouting.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Model/BZone.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The channel count of a group's source: that of its widest sample, a mono one counting as two
// since the voices play it as stereo; at most the widest routing there is.
int sourceChannels(const BProgram& program, int groupIdx)
{
    int channels = 0;
    for (const BZone* zone : program.zones)
        if (zone != nullptr && zone->groupIdx == groupIdx)
            if (const BSample* sample = zone->GetSample())
                channels = std::max(channels, sample->numChannels == 1 ? 2 : sample->numChannels);
    return std::min(channels, BGroupOutputRoutingSet::kMaxWidth);
}

// The same for every group at once, in one pass over the zones: an instrument read whole has
// thousands of groups and zones.
std::vector<int> sourceChannelsOfGroups(const BProgram& program)
{
    std::vector<int> channels(static_cast<std::size_t>(std::max(program.GetNumGroups(), 0)), 0);
    for (const BZone* zone : program.zones)
        if (zone != nullptr && zone->groupIdx >= 0 && static_cast<std::size_t>(zone->groupIdx) < channels.size())
            if (const BSample* sample = zone->GetSample()) {
                int& widest = channels[static_cast<std::size_t>(zone->groupIdx)];
                widest = std::max(widest, sample->numChannels == 1 ? 2 : sample->numChannels);
            }
    for (int& c : channels)
        c = std::min(c, BGroupOutputRoutingSet::kMaxWidth);
    return channels;
}

// A sample that changes the channel count of its group's source gives the group that count and
// the default routing for it, and rebuilds effect templates built for the old count. Routing
// set by the user for an unchanged count stays.
void adoptChannels(BProgram& program, int groupIdx, int channels, SyncedThreadingJobManager* jobs)
{
    BGroup* group = program.GetGroup(groupIdx);
    if (group == nullptr)
        return;
    if (channels == 0 || channels == group->baseChannelCount)
        return;
    // Template rebuilds on the audio thread read the count, the voice mixer the routing.
    RunSyncedJob(jobs, [group, channels] {
        group->baseChannelCount = channels;
        group->InitializeRouting();
    });
    const bool effectsBuilt = std::any_of(std::begin(group->fxTemplates), std::end(group->fxTemplates),
                                          [](const BSoundObjContainer& c) { return c.object != nullptr; });
    if (effectsBuilt)
        group->UpdateTemplates(true, false, false, true);
}

void adoptSourceChannels(BProgram& program, int groupIdx, SyncedThreadingJobManager* jobs)
{
    adoptChannels(program, groupIdx, sourceChannels(program, groupIdx), jobs);
}

// Stored slice lists beyond this many entries are not sliced audio but damaged data.
constexpr int kMaxStoredSlices = 65536;
// The stored format is trusted only from this zone version on, and when the file's time lies
// within this many seconds of the recorded one (file systems round times differently).
constexpr std::uint16_t kTrustedFormatVersion = 146;
constexpr std::int64_t kTimeToleranceSeconds = 7;
// Zones up to this version carry no tempo of their own.
constexpr std::uint16_t kLastUntimedVersion = 127;

bool fileSystemTime(const BFileName& path, std::int64_t& seconds)
{
    boost::posix_time::ptime t;
    if (!BFileSystem::GetTimestamp(path, t, BFileSystem::kContentModification) || t.is_special())
        return false;
    seconds = (t - boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1))).total_seconds();
    return true;
}

// The time of a sample file, seconds since 1970; for an item of a monolith the container's,
// through the process-wide cache.
bool sampleFileTime(const BFileName& path, std::int64_t& seconds)
{
    if (path.GetPathType() == BFileName::kPathInMonolith) {
        const BFileName container = path.GetContainerFileOrDevice();
        if (container.IsEmpty())
            return false;
        boost::posix_time::ptime t;
        if (!BMonolith::Monolith::GetTimestampCached(container, t)) {
            if (!BFileSystem::GetTimestamp(container, t, BFileSystem::kContentModification) || t.is_special())
                return false;
            BMonolith::Monolith::PutToTimestampCache(container, t);
        }
        seconds = (t - boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1))).total_seconds();
        return true;
    }
    return fileSystemTime(path, seconds);
}

void reportLoadError(const BFileName& file, const char* reason)
{
    BString text("ERROR: could not load sample (");
    text += reason;
    text += ")\n";
    text += file.FormatNiceUC(false, BFileName::kStylePosix).c_str();
    BMessage message;
    message.Show(text, BMessage::eIconWarning, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
}

// The reason shown to the user and the engine's result for a sample reading result.
int loadResult(int code, const char*& reason)
{
    switch (code) {
    case BSampleEnums::kOk:
        reason = "no error";
        return BEngine::kOk;
    case BSampleEnums::kErrNotOpened:
        reason = "file not found";
        return BEngine::kErrSampleNotFound;
    case BSampleEnums::kErrUnsupported:
    case BSampleEnums::kErrUnknownFormat:
        reason = "unsupported format";
        return BEngine::kErrSampleUnsupported;
    case BSampleEnums::kErrNoMemory:
        reason = "out of memory";
        return BEngine::kErrOutOfMemory;
    case BSampleEnums::kErrTooLong:
        reason = "file too long for its format";
        return BEngine::kErrSampleUnsupported;
    case BSampleEnums::kErrTooLongToHold:
        reason = "file too long to load into memory, set its group to stream from disk";
        return BEngine::kErrSampleUnsupported;
    default:
        reason = "damaged file";
        return BEngine::kErrSampleRead;
    }
}

// Loads the header and audio of a sample that the pool created without data; a format stored
// with the instrument (trusted by the caller) is used instead of the file's header. Settings
// without a computed preload get it computed for their zone.
int fillSample(BSample& sample, const BFileName& file, const BSampleSettings* settings, const char*& reason,
               bool headerOnly = false)
{
    if (!sample.fileName.IsEqual(file))
        sample.fileName = file;
    int code = BSampleEnums::kOk;
    if (settings != nullptr) {
        BSampleSettings given(*settings);
        code = sample.LoadSample(headerOnly, &given, nullptr);
    } else {
        code = sample.LoadSample(headerOnly, nullptr, nullptr);
    }
    // The sample outlives the zone it was loaded for.
    sample.settings.program = nullptr;
    sample.settings.group = nullptr;
    sample.settings.zone = nullptr;
    return loadResult(code, reason);
}

BFileName storedPath(const char* text, bool raw)
{
    BFileName path;
    if (text != nullptr && *text != '\0')
        path.FromNewStylePath(BString(text), raw);
    return path;
}

// Leading decimal digits, one separator, the flags: "1000,1".
BSliceEntry parseOldSlice(const char* value)
{
    BSliceEntry e;
    const char* p = value;
    std::int64_t pos = 0;
    while (*p >= '0' && *p <= '9') {
        pos = std::min<std::int64_t>(pos * 10 + (*p - '0'), INT32_MAX);
        ++p;
    }
    e.position = static_cast<std::int32_t>(pos);
    e.positionF = static_cast<float>(e.position);
    if (*p != '\0')
        e.flags = BPrsParse::Int(p + 1);
    return e;
}

// The slice number after a "slice_" prefix; -1 when the name has none.
int oldSliceIndex(const char* name)
{
    static constexpr char kPrefix[] = "slice_";
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0)
        return -1;
    const char* digits = name + sizeof kPrefix - 1;
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return -1;
    const long n = std::strtol(digits, nullptr, 10);
    return n > kMaxStoredSlices ? kMaxStoredSlices : static_cast<int>(n);
}

} // namespace

int BEngine::LoadSampleAudio(BSample& sample, const BFileName& file, const char*& reason,
                             const BSampleSettings* settings)
{
    return fillSample(sample, file, settings, reason);
}

int BEngine::SetSample(int programIdx, int zoneIdx, const BFileName& file, bool background, bool checkLoops,
                       const BSampleSettings* settings, SyncedThreadingJobManager* jobs, bool final,
                       bool takeFileTime)
{
    // In the background only the header is read here; the loader brings the audio once the
    // instrument is scheduled (BBackgroundLoader::ScheduleBackgroundLoading).
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return kErrBadIndex;
    BZone* zone = program->GetZone(zoneIdx);
    if (zone == nullptr)
        return kErrBadIndex;

    using Guard = OV::GP::AutoLock<OV::GP::ReadWriteLock>;
    // A failed load leaves the zone without a sample, as the user asked for another file.
    auto dropSample = [&] {
        Guard write(BSamplePool::poolLock, Guard::Kind::Write);
        BSample* old = zone->GetSample();
        if (old == nullptr)
            return;
        RunSyncedJob(jobs, [zone] { zone->SetSampleRef(nullptr); });
        BSamplePool::DetachSample(*zone, old->GetSamplePoolItem());
    };

    const char* reason = "file not found";
    if (file.IsEmpty()) {
        dropSample();
        reportLoadError(file, reason);
        return kErrSampleNotFound;
    }
    // A stored format (trusted by the caller) spares reading the file's header; without one the
    // whole data is loaded, a preload of 0 counting as computed.
    BSampleSettings given = settings != nullptr && settings->infoValid ? BSampleSettings(*settings)
                                                                       : BSampleSettings(0, 0);
    int code = BSampleEnums::kOk;
    int result = kOk;
    if (!BSamplePool::LoadSample(*zone, file, given, background, nullptr, &code, jobs)) {
        result = loadResult(code, reason);
    } else if (BSample* sample = zone->GetSample(); !background && !sample->IsAudioLoaded()) {
        // Shared with a zone that waited for the background until now; wanted at once here.
        // The loader may bring it in meanwhile, under the same locks.
        Guard read(BSamplePool::poolLock, Guard::Kind::Read);
        std::lock_guard<platform::RecursiveMutex> loading(BSample::auxPCMCacheCritSect);
        if (!sample->IsAudioLoaded()) {
            result = loadResult(sample->ReloadAudio(), reason);
            BSamplePool::recalcNBA.store(true, std::memory_order_release);
            BSamplePool::memoryUsageMagic.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    if (result != kOk) {
        dropSample();
        reportLoadError(file, reason);
        return result;
    }
    // A file saved from the zone records when its sample file last changed, and the
    // missing-sample search of every later load compares that time with the file's: a sample
    // seen here first takes it from the file.
    if (BSample* sample = zone->GetSample(); takeFileTime && sample != nullptr && sample->fileTime == 0) {
        std::int64_t seconds = 0;
        if (sampleFileTime(file, seconds))
            sample->fileTime = seconds;
    }
    if (checkLoops)
        zone->VerifyLoopsAndMarkers(-1);
    // The count looks at every zone of the instrument: once per zone of a whole instrument read
    // that is quadratic in its zones, so readers of zone lists adopt once after the list.
    if (final)
        adoptSourceChannels(*program, zone->groupIdx, jobs);
    return kOk;
}

void BEngine::AdoptSourceChannels(int programIdx, int groupIdx, SyncedThreadingJobManager* jobs)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return;
    if (groupIdx >= 0) {
        adoptSourceChannels(*program, groupIdx, jobs);
        return;
    }
    const std::vector<int> channels = sourceChannelsOfGroups(*program);
    for (std::size_t g = 0; g < channels.size(); ++g)
        adoptChannels(*program, static_cast<int>(g), channels[g], jobs);
}

int BEngine::PrsSetSample(int programIdx, int zoneIdx, const BT2PrsVTagList* tags, const BFileName& patchFile,
                          bool background)
{
    BProgram* program = GetProgram(programIdx);
    BZone* zone = program != nullptr ? program->GetZone(zoneIdx) : nullptr;
    if (zone == nullptr)
        return kErrBadIndex;

    BFileName path;
    BFileName preEdit;
    std::int64_t lastFileModified = 0;
    bool isVolatile = false;
    bool purged = false;
    bool littleEndian = false;
    std::int32_t dataType = -1, rate = -1, channels = -1, rootNote = -1;
    std::int64_t frames = -1, offsetAudio = -1, offsetContainer = -1, expectedSize = -1;
    float tuning = 0.0f;

    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v;
        if ((v = c.Take("file_ex2"))) {
            path = storedPath(v, false);
            if (path.GetPathType() == BFileName::kPathContentRelative) {
                path = path.ContentDirRelativeToAbsolute(program->libraryID, program->secondLibraryID);
            } else if (!path.IsEmpty()) {
                path.MakeAbsolute(patchFile.GetPathOnly());
            }
            // Stored paths may climb with parent steps; never keep them unresolved.
            path.Flatten();
        }
        if ((v = c.Take("file_pbn")))
            preEdit = storedPath(v, false);
        if ((v = c.Take("lastFileModified")))
            lastFileModified = BPrsParse::Int64(v);
        if ((v = c.Take("isVolatile")))
            isVolatile = BPrsParse::Flag(v);
        if ((v = c.Take("purged")))
            purged = BPrsParse::Flag(v);
        if ((v = c.Take("uniqueID")))
            zone->uniqueID = BPrsParse::Int(v);
        if ((v = c.Take("lastPlayed")))
            zone->lastPlayed = static_cast<std::uint64_t>(BPrsParse::Int64(v));
        if ((v = c.Take("sampleDataType")))
            dataType = BPrsParse::Int(v);
        if ((v = c.Take("sampleRate")))
            rate = BPrsParse::Int(v);
        if ((v = c.Take("numChannels")))
            channels = BPrsParse::Int(v);
        if ((v = c.Take("numFrames")))
            frames = BPrsParse::Int64(v);
        if ((v = c.Take("fileOffsetAudio")))
            offsetAudio = BPrsParse::Int64(v);
        if ((v = c.Take("fileOffsetContainer")))
            offsetContainer = BPrsParse::Int64(v);
        if ((v = c.Take("rootNote")))
            rootNote = BPrsParse::Int(v);
        if ((v = c.Take("tuning")))
            tuning = BPrsParse::Float(v);
        if ((v = c.Take("littleEndian")))
            littleEndian = BPrsParse::Flag(v);
        if ((v = c.Take("expectedDataSize")))
            expectedSize = BPrsParse::Int64(v);
    }

    zone->purged = zone->purged2 = purged;
    const bool inBackground = BOptions::loadSamplesInBackground || background || purged;

    if (path.IsEmpty())
        return 1;
    std::int64_t fileTime = 0;
    if (!sampleFileTime(path, fileTime)) {
        path = ResolveMissingSample(path);
        path.Flatten();
        if (path.IsEmpty() || !sampleFileTime(path, fileTime))
            return 1;
    }

    const bool trusted = zone->version >= kTrustedFormatVersion && dataType != -1 && channels > 0 &&
                         channels <= BSample::kMaxChannels && rate > 0 &&
                         offsetAudio >= 0 && offsetContainer >= 0 && rootNote >= 0 && expectedSize >= 0 &&
                         frames <= INT32_MAX &&
                         lastFileModified >= fileTime - kTimeToleranceSeconds &&
                         lastFileModified <= fileTime + kTimeToleranceSeconds;
    BSampleSettings settings;
    if (trusted) {
        settings.infoValid = true;
        settings.dataType = dataType;
        settings.sampleRate = rate;
        settings.numChannels = channels;
        settings.numFrames = static_cast<std::int32_t>(std::clamp<std::int64_t>(frames, 0, INT32_MAX));
        settings.dataOffset = std::max<std::int64_t>(offsetAudio, 0);
        settings.fileStartOffset = std::max<std::int64_t>(offsetContainer, 0);
        settings.rootKey = rootNote;
        settings.tuneFactor = tuning;
        settings.bigEndian = !littleEndian;
        settings.dataSize = std::max<std::int64_t>(expectedSize, 0);
        settings.CalculateDFDInfo(BSampleSettings::GetBitDepthFromSampleDataType(dataType), channels, settings.numFrames);
    }
    const int result = SetSample(programIdx, zoneIdx, path, inBackground, true, trusted ? &settings : nullptr,
                                 nullptr, true, false);

    BSample* sample = zone->GetSample();
    if (sample != nullptr) {
        sample->isVolatile = isVolatile;
        sample->fileTime = fileTime;
    }
    if (zone->version <= kLastUntimedVersion) {
        zone->measureNum = 4;
        zone->measureDenom = 4;
        zone->tempoScaling = 1.0f;
        if (sample != nullptr && sample->sampleRate > 0 && sample->numFrames > 0) {
            const double ms = static_cast<double>(sample->numFrames) / sample->sampleRate * 1000.0;
            const float seconds = static_cast<float>(static_cast<float>(ms) * 0.001);
            const float tempo = 240.0f / seconds;
            if (tempo < 70.0f) {
                float scaling = 2.0f;
                // The factor stays finite: tempo is positive, so doubling reaches 70.
                while (tempo * scaling < 70.0f)
                    scaling *= 2.0f;
                zone->tempoScaling = scaling;
            }
        }
    }
    if (sample != nullptr && !preEdit.IsEmpty())
        sample->editSourceName = preEdit.GetFileNameWithoutPath();
    return result;
}

int BEngine::PrsSetSamplePreV2(int programIdx, int zoneIdx, BChainedList<BPrsVTag>& tags, unsigned short /*version*/,
                               const BFileName& patchFile, short pathStyle)
{
    BProgram* program = GetProgram(programIdx);
    BZone* zone = program != nullptr ? program->GetZone(zoneIdx) : nullptr;
    if (zone == nullptr)
        return kErrBadIndex;

    std::vector<BZone::PrsSlice> slices;
    BFileName path;
    for (const BPrsVTag& tag : tags) {
        const int sliceIdx = oldSliceIndex(tag.Name());
        if (sliceIdx >= 0) {
            if (static_cast<int>(slices.size()) < kMaxStoredSlices)
                slices.push_back({sliceIdx, parseOldSlice(tag.Value())});
        } else if (tag.Is("file")) {
            path.CleanUp();
            path.FromOldStylePath(BString(tag.Value()), pathStyle == 1 ? 1 : 0);
            path.ConvertLastSegmentToFileName();
        } else if (tag.Is("file_ex")) {
            path = storedPath(tag.Value(), true);
        } else if (tag.Is("file_ex2")) {
            path = storedPath(tag.Value(), false);
        }
    }

    if (path.IsEmpty())
        return 1;
    if (!path.PathIsAbsolute())
        path.MakeAbsolute(patchFile.GetPathOnly());
    path.Flatten();
    if (!BFile::PathExists(path)) {
        path = ResolveMissingSample(path);
        path.Flatten();
        if (path.IsEmpty())
            return 1;
    }
    const int result = SetSample(programIdx, zoneIdx, path, false, true, nullptr, nullptr, true);
    if (result != kOk)
        return result;

    const BSample* sample = zone->GetSample();
    if (sample == nullptr)
        return 0;
    const std::int32_t frames = sample->numFrames;
    if (!slices.empty()) {
        if (slices.back().entry.position < frames)
            slices.push_back({static_cast<int>(slices.size()), BSliceEntry{frames, static_cast<float>(frames), 0}});
        zone->sampleInfo.ClearRecord();
        zone->prsInstallSlices(slices);
        return 0;
    }
    zone->PrepareSlices(true);
    return 0;
}
