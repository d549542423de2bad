// Switching a zone to another sample file (the destructive editor, its undo and other engine
// commands use it) and the engine's waveform cache, which every such switch empties.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BMessage.h"
#include "Engine/EngineCore/BFormManager.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleSettings.h"
#include "Engine/Model/BZone.h"

#include <cmath>
#include <mutex>

namespace {

// A channel count the group's voices play as they are: mono counts as stereo.
bool matchesVoiceChannels(const BGroup& group, const BFileName& file)
{
    BSampleSettings header(0, 0);
    if (header.ReadInfo(file, nullptr) != BSampleEnums::kOk)
        return false;
    const int channels = header.numChannels == 1 ? 2 : header.numChannels;
    return channels == group.baseChannelCount;
}

// The reference measure of a freshly exchanged sample: 4/4 over one bar, doubled while the bar
// tempo stays below 70 bpm. The duration goes through a float of milliseconds as the stored
// measure always did.
void setReferenceMeasure(BZone& zone, const BSample& sample)
{
    zone.measureNum = 4;
    zone.measureDenom = 4;
    float bars = 1.0f;
    if (sample.sampleRate > 0) {
        const auto ms = static_cast<float>(static_cast<double>(sample.numFrames) / sample.sampleRate * 1000.0);
        const double duration = ms * 0.001;
        const double tempo = duration > 0.0 ? 240.0 / duration : 0.0;
        // A sample without length or rate has no tempo: doubling would never reach 70.
        if (tempo > 0.0 && std::isfinite(tempo))
            while (tempo * bars < 70.0)
                bars *= 2.0f;
    }
    zone.tempoScaling = bars;
}

// Pauses the window's timers and holds off the audio for one exchange that is not live.
class ExchangeGuard {
public:
    ExchangeGuard(BEngine& engine, int programIdx, bool live)
        : m_forms(live ? nullptr : engine.formManager),
          m_suspend(live ? nullptr : std::make_unique<BEngine::AutoSuspend>(&engine,
                                                                          BEngine::AutoSuspend::SlotForProgram(programIdx)))
    {
        if (m_forms != nullptr)
            m_forms->DisableTimerEvents(true);
    }
    ~ExchangeGuard()
    {
        m_suspend.reset();
        if (m_forms != nullptr)
            m_forms->DisableTimerEvents(false);
    }
    ExchangeGuard(const ExchangeGuard&) = delete;
    ExchangeGuard& operator=(const ExchangeGuard&) = delete;

private:
    BFormManager* m_forms;
    std::unique_ptr<BEngine::AutoSuspend> m_suspend;
};

} // namespace

int BEngine::IO_ExchangeSample(int programIdx, int zoneIdx, const BFileName& file, bool checkLoops, bool tryLive)
{
    BProgram* program = zoneIdx >= 0 ? GetProgram(programIdx) : nullptr;
    BZone* zone = program != nullptr ? program->GetZone(zoneIdx) : nullptr;
    if (zone == nullptr)
        return -1;
    const BGroup* group = program->GetGroup(zone->groupIdx);
    const bool sliced = group != nullptr && group->srcMode.mode == BParSrcMode::srcBeatMachine;
    const bool live = tryLive && group != nullptr && !sliced && matchesVoiceChannels(*group, file);

    int result = -1;
    {
        ExchangeGuard guard(*this, programIdx, live);
        const int loaded =
            SetSample(programIdx, zoneIdx, file, false, checkLoops, nullptr, live ? GetJobManager() : nullptr, true);
        // The kept waveform belongs to the sample the zone had.
        ClearWaveFormCache();
        if (loaded != kOk) {
            BString text;
            const int last = static_cast<int>(file.NumSegments()) - 1;
            const BString name = last >= 0 ? file.GetSegmentName(last, true) : BString("");
            text.Sprintf("ERROR: could not exchange sample!\n%s\n", name.c_str());
            BMessage message;
            message.Show(text, BMessage::eIconInformation, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
        } else {
            if (const BSample* sample = zone->GetSample(); sample != nullptr) {
                setReferenceMeasure(*zone, *sample);
                if (sliced)
                    IO_SetGridMode(programIdx, zoneIdx, BZone::gridModeFixed);
            }
            // The zone has a sample again: it no longer stands for a missing one.
            zone->ignored = false;
            result = 0;
        }
    }
    return result;
}

void BEngine::ClearWaveFormCache()
{
    std::lock_guard<platform::RecursiveMutex> lock(critSect);
    waveFormCache.data.clear();
    waveFormCache.size = 0;
    waveFormCache.id = -1;
}
