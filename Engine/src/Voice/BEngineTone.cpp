// The engine's own master tones: the reference tone and the metronome click, written into output
// partition 0 after its effects and gain (so the master effects never colour them), and the
// commands that switch them.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BGlueInfo.h"
#include "Core/BOptions.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BOutputConfiguration.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Both oscillators are the same two-multiply rotation (s -= w c; c += w s) with w = 2 sin(pi f /
// rate): stable in float for hours and free of any table.
constexpr float kToneGain = 0.25f * 0.999f;
// Volume changes glide over about 1800 frames, so switching a volume never clicks.
constexpr float kVolumeGlide = 0.00055556f;
// The click pitches, 440 Hz and 586.52 Hz for the accent. The rotation's w is 2 sin(pi f / rate)
// (not 2 pi f: that sounds an octave higher).
constexpr float kClickHzNormal = 440.0f;
constexpr float kClickHzAccent = 586.52f;
constexpr float kClickAmplitudeNormal = 0.37f;
constexpr float kClickSeconds = 0.08f;
constexpr int kTicksPerClick = 3;
constexpr std::int32_t kStandAloneHost = 1;

struct Targets {
    float* data[BOutputConfiguration::kMaxChannels] = {};
    std::int64_t frames[BOutputConfiguration::kMaxChannels] = {};
    int count = 0;

    void put(std::int64_t i, float x, bool write) const noexcept
    {
        for (int t = 0; t < count; ++t) {
            if (data[t] == nullptr || i >= frames[t])
                continue;
            if (write)
                data[t][i] = x;
            else
                data[t][i] += x;
        }
    }
};

} // namespace

void BEngine::IO_SetRefToneState(bool on)
{
    jobManager->scheduleAndWait([this, on] {
        referenceToneOn = on;
        refToneVolume = BOptions::refToneVolume;
    });
}

void BEngine::IO_SetMetronomeState(bool on)
{
    jobManager->scheduleAndWait([this, on] {
        metronomeOn = on;
        metronomeVolume = BOptions::metronomeVolume;
    });
}

bool BEngine::IO_PingMetronome() noexcept
{
    std::int16_t ticks = ticksToShow.load(std::memory_order_acquire);
    while (ticks > 0) {
        if (ticksToShow.compare_exchange_weak(ticks, static_cast<std::int16_t>(ticks - 1), std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void BEngine::ResetMasterTonePitch() noexcept
{
    metronomeWNormal = kToneCoefficientUnset;
    metronomeWAccent = kToneCoefficientUnset;
    refToneTune = 0.0f;
}

void BEngine::PlayMasterTones(bool overwrite, std::int64_t frames)
{
    if (bank == nullptr || frames <= 0 || !(sampleRate > 0.0f))
        return;
    BBank& multi = *bank;
    const OutputPartition& partition = multi.outputConfiguration.partitions[0];
    Targets targets;
    const int channels = std::clamp<int>(partition.numChannels, 0, BOutputConfiguration::kMaxChannels);
    for (int c = 0; c < channels; ++c) {
        BMultiChannelProcessBuffer& buffer = multi.channelBuffers[0][c];
        targets.data[c] = buffer.GetChannel(0);
        targets.frames[c] = buffer.blockSize;
    }
    targets.count = channels;
    const float rate = sampleRate;

    // The reference tone.
    bool written = false;
    if (referenceToneOn) {
        const float tune = glueInfo.hostKind == kStandAloneHost ? BOptions::masterTune : multi.masterTune;
        if (BOptions::refTone != refToneNote || tune != refToneTune) {
            refToneNote = BOptions::refTone;
            refToneTune = tune;
            const double hz = 440.0 * std::exp2((refToneNote - 69) / 12.0);
            refToneW = static_cast<float>(2.0 * std::sin(std::numbers::pi * hz * tune / rate));
        }
        const float target = BOptions::refToneVolume;
        float s = refToneS, c = refToneC, volume = refToneVolume;
        for (std::int64_t i = 0; i < frames; ++i) {
            targets.put(i, volume * kToneGain * s, overwrite);
            volume += (target - volume) * kVolumeGlide;
            s -= refToneW * c;
            c += refToneW * s;
        }
        refToneS = s;
        refToneC = c;
        refToneVolume = volume;
        written = true;
    }

    // The metronome.
    const bool clicking = metronomeOn && transport.playing;
    if (!clicking && metronomeTail <= 0)
        return;
    std::int64_t clickAt = -1;
    bool accent = false;
    if (clicking) {
        // Positions arrive in quarter notes; the clock counts beats of 1/D.
        const double unit = masterBeatUnit > 0 ? masterBeatUnit / 4.0 : 1.0;
        const double from = transportRecord.startPosition * unit;
        // floor, not trunc: a block that ends just before beat 0 (the clock's start lands beat 0
        // on its next MIDI clock, so the transport may run in from a little before it) has not
        // reached that beat.
        const double beat = std::floor(transportRecord.endPosition * unit);
        if (from <= beat && transportRecord.framesPerBeat > 0.0) {
            const double offset = (beat - from) * transportRecord.framesPerBeat / unit;
            clickAt = std::clamp<std::int64_t>(static_cast<std::int64_t>(offset), 0, frames);
            const std::int64_t bar = masterBeatsPerBar > 0 ? masterBeatsPerBar : 4;
            accent = static_cast<std::int64_t>(beat) % bar == 0;
        }
    }
    if (metronomeAmplitude > 0.0f)
        metronomeTail = static_cast<std::int32_t>(numSubBlocks);
    else if (metronomeTail > 0)
        --metronomeTail;
    if (metronomeWNormal == kToneCoefficientUnset) {
        metronomeWNormal = 2.0f * std::sin(std::numbers::pi_v<float> * kClickHzNormal / rate);
        metronomeWAccent = 2.0f * std::sin(std::numbers::pi_v<float> * kClickHzAccent / rate);
        metronomeW = metronomeWNormal;
    }
    const bool write = overwrite && !written;
    const float target = BOptions::metronomeVolume;
    float s = metronomeS, c = metronomeC, volume = metronomeVolume, amplitude = metronomeAmplitude;
    const auto run = [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            targets.put(i, volume * kToneGain * s * amplitude, write);
            volume += (target - volume) / 1800.0f;
            amplitude = std::clamp(amplitude - metronomeDecrement, 0.0f, 1.0f);
            s -= metronomeW * c;
            c += metronomeW * s;
        }
    };
    if (clickAt < 0) {
        run(0, frames);
    } else {
        run(0, clickAt);
        s = 0.0f;
        c = 1.0f;
        metronomeTail = static_cast<std::int32_t>(numSubBlocks);
        ticksToShow.store(kTicksPerClick, std::memory_order_release);
        amplitude = accent ? 1.0f : kClickAmplitudeNormal;
        metronomeW = accent ? metronomeWAccent : metronomeWNormal;
        metronomeDecrement = amplitude / (rate * kClickSeconds);
        run(clickAt, frames);
    }
    metronomeS = s;
    metronomeC = c;
    metronomeVolume = volume;
    metronomeAmplitude = amplitude;
}
