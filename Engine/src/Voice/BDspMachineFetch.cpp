// The source block of voices that play through a machine: beat machine, vintage samplers, tone
// and time machines, wavetable and time machine pro. Runs on the voice's render thread.

#include "Engine/Voice/BDsp.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Model/BZone.h"
#include "Engine/Machine/BGrainMachine.h"
#include "Engine/Machine/BMPC60.h"
#include "Engine/Machine/BSP1200.h"
#include "Engine/Machine/BSlice.h"
#include "Engine/Machine/BTimeMachine.h"
#include "Engine/Machine/BTimeMachine2.h"
#include "Engine/Machine/BTimeMachine3.h"
#include "Engine/Machine/BToneMachine.h"
#include "Engine/Machine/BWavetableMachine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <typeinfo>

namespace {


// The render thread's view of one fetch: its source buffers and pitch modulation.
struct Fetch {
    int thread = 0;
    float** outputs = nullptr;
    int channels = 0;
    int frames = 0;
    const float* perFramePitch = nullptr;
    float constantPitch = 1.0f;
};

// False when nothing can be fetched: no render memory on the thread, no voice or sample.
bool beginFetch(BDsp& dsp, const BProcessData& data, const BVoice* voice, int frames, Fetch& fetch) noexcept
{
    const int t = data.threadIndex;
    if (voice == nullptr || voice->sample == nullptr || !dsp.HasRenderMemory(t))
        return false;
    fetch.thread = t;
    fetch.outputs = dsp.voiceBuffers[t];
    fetch.channels = std::clamp(voice->sample->numChannels, 0, BDsp::kNumVoiceBuffers);
    fetch.frames = std::clamp(frames, 0, BDsp::kBufferFrames);
    const BDsp::PitchHandOver& pitch = dsp.pitchHandOver[t];
    fetch.perFramePitch = pitch.gainBufferHoldsPitch ? dsp.gainBuffers[t] : nullptr;
    fetch.constantPitch = pitch.constantFactorApplies ? pitch.constantFactor : 1.0f;
    return true;
}

void zeroFrom(BDsp& dsp, const Fetch& fetch, int from) noexcept
{
    dsp.PadZeros(fetch.thread, fetch.channels, std::max(from, 0), fetch.frames);
}

// The modulation buffer of `target` when the voice being rendered wrote it, else null.
float* modBuffer(BDsp& dsp, const BProcessData& data, const BDSPTimeStamp& stamp, int target) noexcept
{
    BModBufferManager* manager = dsp.ModBufferManager(data.threadIndex);
    if (manager == nullptr)
        return nullptr;
    const BModBufferManager::Entry* entry =
        manager->Current(BModBufferManager::Key(target, 0), static_cast<std::int32_t>(stamp.renderSerial));
    return entry != nullptr ? entry->buffer : nullptr;
}

float keyTracking(const BVoice& voice) noexcept
{
    if (voice.group == nullptr || voice.zone == nullptr || !voice.group->keyTracking)
        return 1.0f;
    return static_cast<float>(std::exp2((voice.note - voice.zone->rootKey) / 12.0));
}

BDsp::MachineRatioInputs ratioInputs(const BDsp& dsp, const BVoice& voice, const BMachineBase& machine,
                                     const Fetch& fetch) noexcept
{
    BDsp::MachineRatioInputs in;
    const float engineRate = dsp.GetRenderSampleRate();
    in.sampleRateRatio = engineRate > 0.0f ? static_cast<float>(voice.sample->sampleRate) / engineRate : 1.0f;
    in.sampleTune = voice.sample->settings.tuneFactor;
    in.key = keyTracking(voice);
    in.tune = voice.tuneFactor;
    in.master = dsp.GetMasterTune();
    in.tuning = (voice.group != nullptr ? voice.group->tune : 1.0f) *
                (voice.program != nullptr ? voice.program->tune : 1.0f) *
                (voice.zone != nullptr ? voice.zone->zoneTune : 1.0f);
    in.constantPitchMod = fetch.constantPitch;
    in.tempoRatio = static_cast<float>(machine.TempoRatio());
    in.machineSpeed = machine.speed;
    in.preview = voice.isPreview;
    return in;
}

// Machine modes play whole frames: the voice's position carries no fraction.
void setWholePosition(BVoice& voice, double position) noexcept
{
    voice.playbackPosition.Store(static_cast<std::int32_t>(std::round(position)), 0.0f);
}

// The grain machines' target, half up and truncated, as the voice's whole-frame position.
void setMachinePosition(BVoice& voice, double position) noexcept
{
    const double whole = std::trunc(position + 0.5);
    const double held = std::isnan(whole) ? 0.0 : std::clamp(whole, -2147483648.0, 2147483647.0);
    voice.playbackPosition.Store(static_cast<std::int32_t>(held), 0.0f);
}

// The end limit in playback coordinates: forwards the frame count plus the (non-positive) end
// offset, backwards the frame count less the start offset.
int endLimitOf(const BVoice& voice) noexcept
{
    const int frames = voice.sample->numFrames;
    return voice.playDirection >= 0 ? frames + voice.endPoint : frames - voice.startPoint;
}

// The current loop's points for the pass at frame o, moved by the loop modulation (fractions of
// the sample's frame count, one value per 32 frames) and kept inside the sample, at least 4
// frames long.
void modulatedLoopPoints(const BVoice& voice, const float* startMod, const float* lengthMod, int o, int& start,
                         int& end) noexcept
{
    voice.GetLoopPointsDirectionCorrected(start, end);
    if (start < 0 || (startMod == nullptr && lengthMod == nullptr))
        return;
    const int frames = voice.sample->numFrames;
    const int step = std::min(o / 32, BModBufferManager::kValuesPerBuffer - 1);
    // Modulation moves a loop by at most the sample's length (a NaN not at all), which keeps the
    // frame arithmetic inside int.
    auto framesOf = [frames](float fraction) {
        const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, -1.0f, 1.0f);
        return static_cast<int>(static_cast<float>(frames) * f);
    };
    if (startMod != nullptr) {
        const int move = framesOf(startMod[step]);
        start += voice.playDirection < 0 ? -move : move;
        end += voice.playDirection < 0 ? -move : move;
    }
    if (lengthMod != nullptr)
        end += framesOf(lengthMod[step]);
    if (start < 0) {
        end = std::min(frames, end - start);
        start = 0;
    }
    if (end > frames) {
        start = std::max(0, start - (end - frames));
        end = frames;
    }
    if (end - start <= 3) {
        if (start < frames - 4)
            end = start + 4;
        else if (start > 3)
            start = end - 4;
    }
}

float loopTuneOf(const BVoice& voice) noexcept
{
    const BLoop* loop = voice.inLoop ? voice.CurrentLoop() : nullptr;
    return loop != nullptr ? loop->loopTuning : 1.0f;
}

// A wrap at the loop end: the repetitions count down (an endless loop has none to count) and
// the last one finishes the loop, selecting the next.
void countLoopWrap(BVoice& voice) noexcept
{
    voice.inLoop = true;
    if (voice.loopRepetitions > 0 && --voice.loopRepetitions == 0)
        voice.LoopFinished();
}

// The grain machine in a voice's source slot, as one of its three classes (all null for anything
// else).
struct GrainMachineOf {
    BToneMachine* tone = nullptr;
    BTimeMachine* time = nullptr;
    BTimeMachine2* time2 = nullptr;
};

template <class Machine>
Machine* ofExactClass(BSoundObj* object) noexcept
{
    return typeid(*object) == typeid(Machine) ? static_cast<Machine*>(object) : nullptr;
}

GrainMachineOf grainMachineOf(BSoundObj* object) noexcept
{
    GrainMachineOf m;
    if (object == nullptr)
        return m;
    // The machine's source mode names its class; confirming the exact class costs a comparison
    // of type names, where the casts walked the class tree up to three times on every block.
    if (const BMachineBase* base = object->AsMachine()) {
        switch (base->sourceMode) {
        case BParSrcMode::srcToneMachine:
            if ((m.tone = ofExactClass<BToneMachine>(object)) != nullptr)
                return m;
            break;
        case BParSrcMode::srcTimeMachine:
            if ((m.time = ofExactClass<BTimeMachine>(object)) != nullptr)
                return m;
            break;
        case BParSrcMode::srcTimeMachine2:
            if ((m.time2 = ofExactClass<BTimeMachine2>(object)) != nullptr)
                return m;
            break;
        default:
            break;
        }
    }
    // Anything else (a derived class, a mode that does not name the class) as the casts find it.
    m.tone = dynamic_cast<BToneMachine*>(object);
    m.time = m.tone == nullptr ? dynamic_cast<BTimeMachine*>(object) : nullptr;
    m.time2 = m.tone == nullptr && m.time == nullptr ? dynamic_cast<BTimeMachine2*>(object) : nullptr;
    return m;
}

} // namespace

float BDsp::FastExp2(float x) noexcept
{
    const float f = x - std::floor(x);
    const float bits = (x + 127.0f - 0.33971f * (f - f * f)) * 8388608.0f;
    // Below the smallest normal exponent the pattern would turn negative: 0 is the limit there.
    if (!(bits > 0.0f))
        return 0.0f;
    if (bits >= 2139095040.0f) // 255 << 23: the infinity pattern
        return HUGE_VALF;
    return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
}

int BDsp::ToneMachinePeriod(float engineRate, float storedRatio, float noteHz) noexcept
{
    const double hz = static_cast<double>(storedRatio) * noteHz;
    if (!(hz > 0.0) || !(engineRate > 0.0f))
        return 16;
    const double period = std::round(engineRate / hz);
    return period < 16.0 ? 16 : period > 1e9 ? 1000000000 : static_cast<int>(period);
}

BDsp::MachineRatio BDsp::ComposeMachineRatio(int sourceMode, const MachineRatioInputs& in) noexcept
{
    const float tuned = in.tune * in.master * in.tuning;
    MachineRatio r;
    switch (sourceMode) {
    case BParSrcMode::srcBeatMachine:
        r.stored = in.preview ? in.tempoRatio * in.constantPitchMod
                              : in.sampleRateRatio * in.sampleTune * in.key * in.master * in.tuning * in.constantPitchMod;
        r.source = r.stored;
        break;
    case BParSrcMode::srcS1200Machine:
    case BParSrcMode::srcMP60Machine:
        r.stored = in.preview ? in.tempoRatio : tuned * in.loopTune;
        r.source = in.sampleRateRatio * in.sampleTune * r.stored * in.key;
        break;
    case BParSrcMode::srcToneMachine:
        r.stored = in.preview ? in.tempoRatio : tuned;
        r.source = in.sampleRateRatio * in.sampleTune * in.machineSpeed;
        break;
    case BParSrcMode::srcTimeMachine:
    case BParSrcMode::srcTimeMachine2:
        r.stored = in.preview ? in.tempoRatio : tuned;
        r.source = in.sampleRateRatio * in.sampleTune * r.stored * in.key;
        break;
    case BParSrcMode::srcWavetable:
        r.stored = tuned;
        r.source = r.stored;
        break;
    case BParSrcMode::srcTimeMachinePro:
        r.stored = in.preview ? in.tempoRatio : tuned * in.loopTune;
        r.source = r.stored * in.key;
        break;
    default:
        break;
    }
    return r;
}

bool BDsp::GetBlockSlice(BProcessData& data, BDSPTimeStamp& stamp, BVoice* voice, int frames)
{
    Fetch fetch;
    if (!beginFetch(*this, data, voice, frames, fetch))
        return true;
    auto* machine = dynamic_cast<BSlice*>(voice->objects[BVoice::kSourceSlot]);
    if (machine == nullptr) {
        zeroFrom(*this, fetch, 0);
        return true;
    }
    const MachineRatio ratio = ComposeMachineRatio(BParSrcMode::srcBeatMachine, ratioInputs(*this, *voice, *machine, fetch));
    voice->pitchRatio = ratio.stored;
    machine->speedModulationData = modBuffer(*this, data, stamp, BModTargetBase::targetGrainSpeed);

    if (machine->EndReached()) {
        voice->state = BVoice::kEnding;
        zeroFrom(*this, fetch, 0);
        return true;
    }
    int left = fetch.frames;
    if (fetch.perFramePitch != nullptr)
        machine->FillBufferResampledMod_fwd(data, voice, fetch.outputs, fetch.perFramePitch, ratio.source, left);
    else if (MachineResamples(ratio.source, false))
        machine->FillBufferResampled_fwd(data, voice, fetch.outputs, ratio.source, left);
    else
        machine->FillBufferFast_fwd(data, voice, fetch.outputs, left);
    if (machine->EndReached())
        voice->state = BVoice::kEnding;
    setMachinePosition(*voice, static_cast<double>(machine->GetReadPosition()));
    zeroFrom(*this, fetch, fetch.frames - left);
    return true;
}

bool BDsp::GetBlockWavetable(BProcessData& data, BDSPTimeStamp& stamp, BVoice* voice, int frames)
{
    Fetch fetch;
    if (!beginFetch(*this, data, voice, frames, fetch))
        return true;
    auto* machine = dynamic_cast<BWavetableMachine*>(voice->objects[BVoice::kSourceSlot]);
    if (machine == nullptr) {
        zeroFrom(*this, fetch, 0);
        return true;
    }
    const MachineRatio ratio = ComposeMachineRatio(BParSrcMode::srcWavetable, ratioInputs(*this, *voice, *machine, fetch));
    voice->pitchRatio = ratio.stored;
    // Voice, master, group, instrument and zone tune, then the base (the note's frequency under
    // key tracking, else 440 Hz), multiplied in this order: the rounding follows the order.
    float hz = voice->tuneFactor * GetMasterTune();
    if (voice->group != nullptr)
        hz = hz * voice->group->tune;
    if (voice->program != nullptr)
        hz = hz * voice->program->tune;
    if (voice->zone != nullptr)
        hz = hz * voice->zone->zoneTune;
    machine->SetFrequency(hz * voice->baseFrequency);
    machine->SetWaveTablePositionModData(modBuffer(*this, data, stamp, BModTargetBase::targetWavetablePosition));
    machine->SetWarpModData(modBuffer(*this, data, stamp, BModTargetBase::targetWarpFactor));
    machine->SetInharmonicModData(modBuffer(*this, data, stamp, BModTargetBase::targetWavetableInharmonic));

    // An oscillator fills the whole block: the count it hands back (always 0) is not read.
    int left = fetch.frames;
    machine->FillBufferFast_fwd(data, *voice, fetch.outputs, left, fetch.perFramePitch);
    return true;
}

bool BDsp::GetBlockTimeMachine3(BProcessData& data, BDSPTimeStamp& stamp, BVoice* voice, int frames)
{
    Fetch fetch;
    if (!beginFetch(*this, data, voice, frames, fetch))
        return true;
    auto* machine = dynamic_cast<BTimeMachine3*>(voice->objects[BVoice::kSourceSlot]);
    if (machine == nullptr) {
        zeroFrom(*this, fetch, 0);
        return true;
    }
    BDsp::MachineRatioInputs in = ratioInputs(*this, *voice, *machine, fetch);
    in.loopTune = loopTuneOf(*voice);
    const MachineRatio ratio = ComposeMachineRatio(BParSrcMode::srcTimeMachinePro, in);
    voice->pitchRatio = ratio.stored;
    machine->speedModulationData = modBuffer(*this, data, stamp, BModTargetBase::targetGrainSpeed);
    // A zone-locked speed holds the stretch: there the pitch gives way instead of the time.
    machine->timePriority = voice->group != nullptr && voice->group->srcMode.zoneLockedSpeed;
    machine->setInputBuffer(data.threadIndex);

    int left = fetch.frames;
    machine->FillBufferTimeStretched(data, *voice, fetch.outputs, fetch.perFramePitch, ratio.source, left, 0);
    const int produced = fetch.frames - left;
    // The stretch instance knows how far into the source it has read (at its own rate); the
    // displayed position follows it in sample frames. The machine wraps loops itself.
    const float apiRate = machine->GetApiSampleRate();
    const double toSample = apiRate > 0.0f ? voice->sample->sampleRate / static_cast<double>(apiRate) : 1.0;
    setMachinePosition(*voice, machine->GetCurTargetPos() * toSample);
    if (machine->Finished())
        voice->state = BVoice::kEnding;
    zeroFrom(*this, fetch, produced);
    return true;
}

bool BDsp::GetBlockVintage(BProcessData& data, const float* loopStartMod, const float* loopLengthMod, BVoice* voice,
                           int frames)
{
    Fetch fetch;
    if (!beginFetch(*this, data, voice, frames, fetch))
        return true;
    BSoundObj* object = voice->objects[BVoice::kSourceSlot];
    auto* machine = dynamic_cast<BVintageMachine*>(object);
    if (machine == nullptr) {
        zeroFrom(*this, fetch, 0);
        return true;
    }
    if (voice->LoopActive())
        voice->inLoop = true;
    MachineRatioInputs in = ratioInputs(*this, *voice, *machine, fetch);
    in.loopTune = loopTuneOf(*voice);
    const MachineRatio ratio =
        ComposeMachineRatio(dynamic_cast<BSP1200*>(machine) != nullptr ? BParSrcMode::srcS1200Machine
                                                                        : BParSrcMode::srcMP60Machine,
                            in);
    voice->pitchRatio = ratio.stored;
    const bool resample = MachineResamples(ratio.source, fetch.perFramePitch != nullptr);
    machine->SetEndPos(endLimitOf(*voice));

    int o = 0;
    bool ended = false;
    while (o < fetch.frames) {
        if (machine->Finished()) {
            ended = true;
            break;
        }
        int pass = std::min(32, fetch.frames - o);
        if (voice->LoopActive()) {
            int start = -1;
            int end = -1;
            modulatedLoopPoints(*voice, loopStartMod, loopLengthMod, o, start, end);
            auto position = static_cast<int>(std::lround(machine->GetCurTargetPos()));
            if (position >= end && voice->loopRepetitions != -1) {
                machine->SetTargetPos(start);
                position = start;
                setWholePosition(*voice, start);
                countLoopWrap(*voice);
                // Without a loop after it the finished loop repeats no more; a loop selected
                // after it keeps its own repetitions.
                if (!voice->LoopActive())
                    voice->loopRepetitions = -1;
                modulatedLoopPoints(*voice, loopStartMod, loopLengthMod, o, start, end);
            }
            if (voice->LoopActive())
                pass = std::min(pass, end - position);
        }
        if (pass <= 0) {
            ended = true; // at or past the end of a loop that no longer wraps
            break;
        }
        int left = pass;
        const float* pitch = fetch.perFramePitch != nullptr ? fetch.perFramePitch + o : nullptr;
        if (resample)
            machine->FillBufferResampledMod_fwd(data, voice, fetch.outputs, pitch, ratio.source, left, o);
        else
            machine->FillBufferFast_fwd(data, voice, fetch.outputs, left, o);
        o += pass - left;
        setWholePosition(*voice, machine->GetCurTargetPos());
        if (left > 0) {
            ended = true;
            break;
        }
    }
    if (ended) {
        voice->state = BVoice::kEnding;
        zeroFrom(*this, fetch, o);
    }
    return true;
}

bool BDsp::GetBlockMachine(BProcessData& data, BDSPTimeStamp& stamp, BVoice* voice, int frames)
{
    Fetch fetch;
    if (!beginFetch(*this, data, voice, frames, fetch))
        return true;
    const GrainMachineOf found = grainMachineOf(voice->objects[BVoice::kSourceSlot]);
    BToneMachine* const tone = found.tone;
    BTimeMachine* const time = found.time;
    BTimeMachine2* const time2 = found.time2;
    BGrainMachine* machine = tone != nullptr ? static_cast<BGrainMachine*>(tone)
                             : time != nullptr ? static_cast<BGrainMachine*>(time)
                                               : time2;
    if (machine == nullptr) {
        zeroFrom(*this, fetch, 0);
        return true;
    }
    // A machine that ran out of material plays nothing more: the voice ends.
    if (machine->endReached) {
        voice->state = BVoice::kEnding;
        zeroFrom(*this, fetch, 0);
        return true;
    }
    const int mode = tone != nullptr   ? BParSrcMode::srcToneMachine
                     : time != nullptr ? BParSrcMode::srcTimeMachine
                                       : BParSrcMode::srcTimeMachine2;
    MachineRatioInputs in = ratioInputs(*this, *voice, *machine, fetch);
    const MachineRatio ratio = ComposeMachineRatio(mode, in);
    voice->pitchRatio = ratio.stored;

    // The per-block inputs: modulation, loop, end.
    machine->speedModulationData = modBuffer(*this, data, stamp, BModTargetBase::targetGrainSpeed);
    if (time != nullptr)
        time->grainSizeModulationData = modBuffer(*this, data, stamp, BModTargetBase::targetGrainSize);
    float source = ratio.source;
    bool modulated = fetch.perFramePitch != nullptr;
    if (tone != nullptr) {
        // The pitch modulation arrives in octaves; the machine takes factors.
        float* pitch = modBuffer(*this, data, stamp, BModTargetBase::targetPitch);
        const int steps = std::min((fetch.frames + 31) / 32, BModBufferManager::kValuesPerBuffer);
        for (int i = 0; pitch != nullptr && i < steps; ++i)
            pitch[i] = FastExp2(pitch[i]);
        tone->pitchModulationData = pitch;
        tone->period = ToneMachinePeriod(GetRenderSampleRate(), ratio.stored, voice->baseFrequency);
        // The period sets the pitch; resampling by the formant factor moves the formants.
        source = in.sampleRateRatio * in.sampleTune * tone->formantFactor;
        modulated = modBuffer(*this, data, stamp, BModTargetBase::targetFormantShift) != nullptr;
    }
    int loopStart = -1;
    int loopEnd = -1;
    if (voice->LoopActive()) {
        const BLoop* loop = voice->CurrentLoop();
        int start = -1;
        int end = -1;
        voice->GetLoopPointsDirectionCorrected(start, end);
        const int sampleFrames = voice->sample->numFrames;
        if (loop != nullptr && start >= 0) {
            loopStart = std::clamp(start, 0, std::max(0, sampleFrames - 4));
            const std::int64_t length = std::min<std::int64_t>(std::int64_t{sampleFrames} - loopStart, end - start);
            loopEnd = loopStart + 4 + static_cast<int>(std::max<std::int64_t>(0, length - 4));
        }
    }
    machine->loopStart = loopStart;
    machine->loopEnd = loopEnd;
    machine->endPos = voice->sample->numFrames + voice->endPoint;
    machine->wrapped = false;

    int left = fetch.frames;
    const bool resample = MachineResamples(source, false);
    auto fill = [&](auto* m) {
        if (modulated)
            m->FillBufferResampledMod_fwd(data, *voice, fetch.outputs, const_cast<float*>(fetch.perFramePitch), source,
                                          left);
        else if (resample)
            m->FillBufferResampled_fwd(data, *voice, fetch.outputs, source, left);
        else
            m->FillBufferFast_fwd(data, *voice, fetch.outputs, left);
    };
    if (tone != nullptr)
        fill(tone);
    else if (time != nullptr)
        fill(time);
    else
        fill(time2);
    const int produced = fetch.frames - left;
    if (machine->wrapped && voice->loopRepetitions > 0)
        countLoopWrap(*voice);
    else if (machine->wrapped)
        voice->inLoop = true;
    zeroFrom(*this, fetch, produced);
    // The filter runs over the produced frames: the unproduced tail stays silent and leaves
    // its state clean.
    if (tone != nullptr)
        tone->DoDCFiltering(data, produced, fetch.channels, fetch.outputs);
    if (machine->endReached)
        voice->state = BVoice::kEnding;
    setMachinePosition(*voice, machine->GetCurTargetPos());
    return true;
}
