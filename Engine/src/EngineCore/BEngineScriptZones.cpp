// The main-thread work of the zone, loop, sample and detection built-ins of scripts, run by the
// executor of asynchronous statements or at once in the init callback. Zones are addressed by
// their unique ids and found again here, so a statement that waited in the queue never acts on a
// zone that took another's index. Values voices read go in through synced jobs or the zone
// commands (which use them); loading a sample suspends the slot unless it can go live.

#include "Engine/EngineCore/BEngine.h"

#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BString.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptVariables.h"
#include "Engine/Script/ScriptZoneParameters.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "mir/Detection.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace {

// Detection tags, in the order of the detection statements.
constexpr int kTagDetectPitch = 513;
constexpr int kTagDetectLoudnessFirst = 514; // modes 0, 1, 2 (RMS, peak, weighted)
constexpr int kTagDetectLoudnessLast = 516;
constexpr int kTagDetectInstrumentType = 517;
constexpr int kTagDetectDrumType = 518;
constexpr int kTagDetectSampleType = 519;
// What a script reads when a detection has no answer (the ~OV_DETECT_..._INVALID and
// $OV_DETECT_..._INVALID constants).
constexpr double kInvalidRealDetection = 1000000.0;
constexpr int kInvalidIntegerDetection = -1;
// The detections look at no more than this much of a sample.
constexpr double kMaxDetectionSeconds = 60.0;

using namespace script_zone;

// The user zone with that unique id and its index; null when there is none.
BZone* findUserZone(BEngine& engine, int programIdx, int zoneId, int& zoneIdx)
{
    zoneIdx = engine.IO_FindZoneFromUniqueID(programIdx, zoneId);
    BProgram* program = zoneIdx >= 0 ? engine.GetProgram(programIdx) : nullptr;
    BZone* zone = program != nullptr ? program->GetZone(zoneIdx) : nullptr;
    return zone != nullptr && zone->userZone ? zone : nullptr;
}

bool hasParentStep(const BFileName& file)
{
    for (const BFileNameSegment& segment : file)
        if (segment.GetKind() == BFileNameSegment::kParent)
            return true;
    return false;
}

// The file on disk that holds `file`: the container of a path into one.
std::filesystem::path diskPath(const BFileName& file)
{
    const BFileName onDisk = file.GetPathType() == BFileName::kPathOrdinary ? file : file.GetContainerFileOrDevice();
    return std::filesystem::path(onDisk.getOSPath());
}

// Whether `inner`, links followed, lies within `base`, links followed.
bool staysInside(const std::filesystem::path& inner, const std::filesystem::path& base)
{
    std::error_code error;
    const std::filesystem::path realInner = std::filesystem::weakly_canonical(inner, error);
    if (error)
        return false;
    const std::filesystem::path realBase = std::filesystem::weakly_canonical(base, error);
    if (error)
        return false;
    auto b = realBase.begin();
    auto i = realInner.begin();
    for (; b != realBase.end(); ++b, ++i) {
        if (b->empty())
            continue; // the trailing separator of a folder
        if (i == realInner.end() || *i != *b)
            return false;
    }
    return true;
}

// The file a script's sample name stands for. An absolute name stands as it is (scripts pass
// what get_sample or a file selector gave them); a relative one is taken in the instrument's
// folder, as the instrument's own sample references are, and is refused (empty) when the
// instrument has no file yet or when the name leads out of that folder, by ".." or by a link. A
// missing file is looked up among the replacements the user chose for missing samples.
BFileName resolveScriptSampleName(BEngine& engine, const BProgram& program, const char* text)
{
    if (text == nullptr || *text == '\0')
        return BFileName();
    BFileName file;
    file.FromOldStylePath(BString(text), BFileName::kStylePosix);
    file.ResolveManualMonolithPath();
    if (file.IsEmpty() || file.GetConverter() != nullptr)
        return BFileName();
    if (!file.PathIsAbsolute()) {
        const BFileName base = program.instrumentFileName.GetPathOnly();
        if (base.IsEmpty() || !base.PathIsAbsolute())
            return BFileName();
        file.MakeAbsolute(base);
        file.Flatten();
        if (hasParentStep(file) || !file.IsSubPath(base) ||
            !staysInside(diskPath(file), std::filesystem::path(base.getOSPath())))
            return BFileName();
    } else {
        file.Flatten();
    }
    if (!BFile::PathExists(file))
        file = engine.ResolveMissingSample(file);
    return file;
}

// The group's voices play the file's channels as they are (mono counting as stereo): the
// sample can then change while the slot plays, as the sample exchange does it.
bool playsLive(const BGroup* group, const BFileName& file)
{
    if (group == nullptr)
        return false;
    BSampleSettings header(0, 0);
    if (header.ReadInfo(file, nullptr) != BSampleEnums::kOk)
        return false;
    const int channels = header.numChannels == 1 ? 2 : header.numChannels;
    return channels == group->baseChannelCount;
}

// Script mode numbers of loops (get_loop_par gives 2m + f - 5 for engine mode m and the
// alternating flag f, 0 for off): back to mode and flag; false for a number no mode has.
bool loopModeFromScript(int value, std::int32_t& mode, bool& alternating) noexcept
{
    if (value == 0) {
        mode = BLoop::eLoopOff;
        alternating = false;
        return true;
    }
    const int sum = value + 5;
    const int m = sum >= 0 ? sum / 2 : -1;
    if (m != BLoop::eLoopOneShot && m != BLoop::eLoopUntilEnd && m != BLoop::eLoopUntilRelease)
        return false;
    mode = m;
    alternating = (sum % 2) != 0;
    return true;
}

bool isRealDetection(int tag) noexcept
{
    return tag >= kTagDetectPitch && tag <= kTagDetectLoudnessLast;
}

// The planar audio of the zone's sample, at most kMaxDetectionSeconds of it; false without
// loaded audio.
bool readSampleAudio(BSample& sample, std::vector<std::vector<float>>& planar)
{
    const int channels = sample.numChannels;
    const int rate = sample.sampleRate;
    int frames = sample.GetNumFrames(false);
    if (channels <= 0 || rate <= 0 || frames <= 0 || !sample.IsAudioLoaded())
        return false;
    frames = std::min(frames, static_cast<int>(kMaxDetectionSeconds * rate));
    planar.assign(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    std::vector<float*> rows;
    for (auto& row : planar)
        rows.push_back(row.data());
    if (sample.GetFrameRegionF32(0, frames, 0, channels, rows.data()))
        return true;
    // Resident audio without a file behind it: read it frame by frame.
    std::vector<float> interleaved(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    if (!static_cast<const BSample&>(sample).GetFrameRegionF32(0, frames, 0, channels, interleaved.data()))
        return false;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            planar[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)] =
                interleaved[static_cast<std::size_t>(f) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
    return true;
}

// The detection's answer for the sample; none when the analysis has none.
std::optional<double> runDetection(int tag, BSample& sample)
{
    std::vector<std::vector<float>> planar;
    if (!readSampleAudio(sample, planar))
        return std::nullopt;
    std::vector<const float*> channels;
    for (const auto& row : planar)
        channels.push_back(row.data());
    const ov::moldari::mir::AudioBuffer audio{channels.data(), static_cast<int>(channels.size()),
                                              static_cast<int>(planar[0].size()),
                                              static_cast<double>(sample.sampleRate)};
    const auto asReal = [](std::optional<int> v) -> std::optional<double> {
        return v.has_value() ? std::optional<double>(*v) : std::nullopt;
    };
    switch (tag) {
    case kTagDetectPitch: return ov::moldari::mir::detectPitch(audio);
    case kTagDetectInstrumentType: return asReal(ov::moldari::mir::detectInstrumentType(audio));
    case kTagDetectDrumType: return asReal(ov::moldari::mir::detectDrumType(audio));
    case kTagDetectSampleType: return asReal(ov::moldari::mir::detectSampleType(audio));
    default: return ov::moldari::mir::detectLoudness(audio, tag - kTagDetectLoudnessFirst);
    }
}

} // namespace

namespace details {

// Writes `value` into variable `id` (element `index` of an array) of the script, between two
// audio blocks; real detections go to reals and real arrays, the others to integers and integer
// arrays. False when the variable is missing, of another kind, or the element is outside the
// array.
bool writeMIRDetectionResult(BEngine& engine, BScriptParser& parser, int id, int index, int tag, double value)
{
    using P = BScriptParser;
    P::VariableBase* variable = parser.GetVariable(id);
    if (variable == nullptr)
        return false;
    const bool real = isRealDetection(tag);
    const auto inArray = [index](std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; };
    switch (variable->kind) {
    case script_var::kReal: {
        if (!real)
            return false;
        auto* v = static_cast<P::VariableReal*>(variable);
        RunSyncedJob(&engine, [v, value] { v->value = value; });
        return true;
    }
    case script_var::kRealArray: {
        auto* v = static_cast<P::VariableRealArray*>(variable);
        if (!real || !inArray(v->cells.size()))
            return false;
        RunSyncedJob(&engine, [v, index, value] { v->cells[static_cast<std::size_t>(index)] = value; });
        return true;
    }
    case script_var::kInteger: {
        if (real)
            return false;
        auto* v = static_cast<P::Variable*>(variable);
        const auto i = static_cast<std::int32_t>(value);
        RunSyncedJob(&engine, [v, i] { v->value = i; });
        return true;
    }
    case script_var::kIntegerArray: {
        auto* v = static_cast<P::VariableArray*>(variable);
        if (real || !inArray(v->cells.size()))
            return false;
        const auto i = static_cast<int>(value);
        RunSyncedJob(&engine, [v, index, i] { v->cells[static_cast<std::size_t>(index)] = i; });
        return true;
    }
    default:
        return false;
    }
}

// A detection without an answer leaves the invalid value of its kind in the variable.
void setMIRDetectionInvalidForParameterType(BEngine& engine, BScriptParser& parser, int id, int index, int tag)
{
    writeMIRDetectionResult(engine, parser, id, index, tag,
                            isRealDetection(tag) ? kInvalidRealDetection : kInvalidIntegerDetection);
}

} // namespace details

BParVal BEngine::IO_GetZonePar(int programIdx, int zoneIdx, int par) const noexcept
{
    const BProgram* program = GetProgram(programIdx);
    const BZone* zone = program != nullptr ? program->GetZone(zoneIdx) : nullptr;
    if (zone == nullptr)
        return BParVal(0);
    switch (par) {
    case zoneParHighKey: return BParVal(static_cast<int>(zone->highKey));
    case zoneParLowKey: return BParVal(static_cast<int>(zone->lowKey));
    case zoneParHighVelocity: return BParVal(static_cast<int>(zone->highVelocity));
    case zoneParLowVelocity: return BParVal(static_cast<int>(zone->lowVelocity));
    case zoneParRootKey: return BParVal(static_cast<int>(zone->rootKey));
    case zoneParFadeLowKey: return BParVal(static_cast<int>(zone->fadeLowKey));
    case zoneParFadeHighKey: return BParVal(static_cast<int>(zone->fadeHighKey));
    case zoneParFadeLowVelocity: return BParVal(static_cast<int>(zone->fadeLowVelo));
    case zoneParFadeHighVelocity: return BParVal(static_cast<int>(zone->fadeHighVelo));
    case zoneParVolume: return BParVal(zone->zoneVolume);
    case zoneParPan: return BParVal(zone->zonePan);
    case zoneParTune: return BParVal(zone->zoneTune);
    case zoneParGroup: return BParVal(static_cast<int>(zone->groupIdx));
    case zoneParSampleStart: return BParVal(static_cast<int>(zone->sampleStart));
    case zoneParSampleEnd: return BParVal(static_cast<int>(zone->sampleEnd));
    case zoneParSampleStartModRange: return BParVal(static_cast<int>(zone->sampleStartModRange));
    default: return BParVal(0);
    }
}

bool BEngine::AsyncHelpers::SetZonePar(BEngine& engine, int programIdx, int zoneId, int par, const BParVal& value)
{
    int zoneIdx = -1;
    if (findUserZone(engine, programIdx, zoneId, zoneIdx) == nullptr)
        return false;
    // The note mapping is rebuilt once after the script's edits (the run's zone refresh, or the
    // end of the init callback), not after each.
    const ZoneParConstraints keepRangeConsistent = [](short& low, short& high, short& lowFade, short& highFade,
                                                      eZonePar kind) {
        FixZoneRange(kind, low, high, lowFade, highFade);
    };
    return engine.IO_SetZonePar(programIdx, zoneIdx, static_cast<eZonePar>(par), value, false, keepRangeConsistent) ==
           kOk;
}

bool BEngine::AsyncHelpers::SetLoopPar(BEngine& engine, int programIdx, int zoneId, int loop, int par,
                                       const BParVal& value)
{
    int zoneIdx = -1;
    BZone* zone = findUserZone(engine, programIdx, zoneId, zoneIdx);
    // A zone has loops 0..7; the ninth record of the set is no loop of the script's.
    if (zone == nullptr || loop < 0 || loop >= BLoopSet::kNumLoops)
        return false;
    // Edited on a copy and put in whole: voices read the zone's loops while they play.
    BLoopSet edited;
    edited.CopyData(zone->loops);
    BLoop& l = edited.loops[loop];
    const std::int32_t v = value.GetI();
    switch (par) {
    case kLoopParMode: {
        std::int32_t mode = l.GetLoopMode();
        if (!loopModeFromScript(v, mode, l.alternating))
            return false;
        l.SetLoopMode(mode);
        break;
    }
    case kLoopParStart: l.loopStart = l.loopStart2 = v; break;
    case kLoopParLength: l.loopLength = l.loopLength2 = v; break;
    case kLoopParXFade: l.xfadeLength = l.xfadeLength2 = v; break;
    case kLoopParCount: l.loopCount = v; break;
    case kLoopParTuning: l.loopTuning = std::exp2(std::clamp(value.GetF(), -12.0f, 12.0f)); break;
    default: return false;
    }
    // Kept inside the sample, as every loop edit is.
    if (zone->GetSample() != nullptr)
        edited.CheckLoopBoundaries(zone->GetSampleFrames());
    RunSyncedJob(&engine, [zone, &edited] { zone->loops.CopyData(edited); });
    // The prepared slices end at the loops.
    zone->PrepareSlices(false);
    return true;
}

bool BEngine::AsyncHelpers::SetSample(BEngine& engine, int programIdx, int zoneId, const char* path)
{
    int zoneIdx = -1;
    BZone* zone = findUserZone(engine, programIdx, zoneId, zoneIdx);
    BProgram* program = engine.GetProgram(programIdx);
    if (zone == nullptr || program == nullptr)
        return false;
    const BFileName file = resolveScriptSampleName(engine, *program, path);
    if (file.IsEmpty())
        return false;
    const bool live = playsLive(program->GetGroup(zone->groupIdx), file);
    int loaded = kErrBadIndex;
    {
        std::unique_ptr<AutoSuspend> suspend;
        if (!live)
            suspend = std::make_unique<AutoSuspend>(&engine, AutoSuspend::SlotForProgram(programIdx));
        loaded = engine.SetSample(programIdx, zoneIdx, file, false, true, nullptr,
                                  live ? engine.GetJobManager() : nullptr, true);
    }
    // The kept waveform belongs to the sample the zone had.
    engine.ClearWaveFormCache();
    return loaded == kOk;
}

bool BEngine::AsyncHelpers::RunMIRDetection(BEngine& engine, int tag, int programIdx, int scriptSlot, int extra,
                                            int zoneId, int resultVariable, int /*line*/)
{
    if (tag < kTagDetectPitch || tag > kTagDetectSampleType)
        return false;
    BScriptParser* parser = engine.GetScriptParserFor(programIdx, scriptSlot);
    if (parser == nullptr)
        return false;
    const int zoneIdx = engine.IO_FindZoneFromUniqueID(programIdx, zoneId);
    BProgram* program = engine.GetProgram(programIdx);
    BZone* zone = program != nullptr ? program->GetZone(zoneIdx) : nullptr;
    BSample* sample = zone != nullptr ? zone->GetSample() : nullptr;
    const std::optional<double> result = sample != nullptr ? runDetection(tag, *sample) : std::nullopt;
    if (!result.has_value()) {
        details::setMIRDetectionInvalidForParameterType(engine, *parser, resultVariable, extra, tag);
        return false;
    }
    return details::writeMIRDetectionResult(engine, *parser, resultVariable, extra, tag, *result);
}
