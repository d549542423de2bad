#pragma once
// BSample: one sample file in memory: its format (frames, rate, channels), the flag word the
// loaders and the memory accounting use, and its audio as planar 32-bit floats. Samples belong to
// the process-wide BSamplePool, which counts the zones that refer to them; a zone never owns its
// sample. Loaded and edited on loading and control threads; voices read the audio
// ([audio]) while the sample is referenced and its audio-loaded flag is set.

#include "Core/BFileName.h"
#include "Core/BHeapMem.h"
#include "Engine/BSampleSettings.h"
#include "Engine/Serialization/BSerializable.h"

#include <atomic>
#include <cstdint>

struct BComplex {
    float re;
    float im;
};

class BSample;
class BSampleRMSCache;

// Loop metadata embedded in a sample file (beat-creator data, Apple Loops, REX, acidized WAV).
struct BEnrichedSampleMetaInfo {
    bool valid = false;
    bool hasTempo = false;
    double tempo = 0.0;
};

// Pitch marks of one time-stretching variant.
struct BPitchMarks {
    std::int32_t count = 0;
    BHeapMem marks; // count x int32 frame positions

    // [control] Recomputes the marks of time-stretching variant `variant` (0..4) of sample.
    // The analysis belongs to the time-stretching layer; until it exists the list is emptied.
    void FindPitchMarks(const BSample* sample, int variant);
};

class BSample : public SER::BSerializable {
public:
    // Bits of the flag word.
    static constexpr std::uint32_t kFlagCountedInPass = 1u << 1;
    static constexpr std::uint32_t kFlagCountedForInstrument = 1u << 3;
    static constexpr std::uint32_t kFlagAudioLoaded = 1u << 12;
    static constexpr std::uint32_t kFlagPitchMarksFirst = 1u << 14; // variants 0..4: bits 14..18
    static constexpr std::uint32_t kFlagBaseCyclesValid = 1u << 19;  // tone and time machines
    static constexpr std::uint32_t kFlagWavetablesValid = 1u << 20;  // wavetable oscillator
    static constexpr int kNumPitchMarkVariants = 5;
    static constexpr int kMaxChannels = 64;

    explicit BSample(const BFileName& name);
    BSample(const BSample&) = delete;
    BSample& operator=(const BSample&) = delete;
    ~BSample() override;

    // Chunk body: the editable-copy flag and the name the copy was made from.
    static constexpr std::uint16_t kChunkId = 0x2A;
    static constexpr std::uint16_t kStructVersion = 0x10;
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // Frames of audio; with blockRounded, compressed-wave data counts whole 512-frame blocks.
    int GetNumFrames(bool blockRounded) const noexcept;

    // [control] Replaces the audio by `frames` frames of `channels` planar float channels
    // (channel c at planar[c * frames]). Sets the format, the sizes and the audio-loaded flag.
    // False and no change for a bad shape or when there is no memory.
    bool SetAudioF32(const float* planar, int frames, int channels, int rate);
    // [control] Drops the audio; the format stays.
    void FreeAudio();
    // [control, between audio blocks] Exchanges audio, format and load sizes with `other` (a
    // freshly read copy of the file); the analysis data of both is marked invalid, since it
    // describes the audio that left. The caller keeps voices from reading either meanwhile.
    void ExchangeAudio(BSample& other) noexcept;

    // Frames [start, end) of channels [firstChannel, endChannel), frame by frame into out
    // ((end - start) x (endChannel - firstChannel) floats). False, and nothing written, when the
    // region lies outside the sample or no audio is loaded.
    bool GetFrameRegionF32(int start, int end, int firstChannel, int endChannel, float* out) const;
    // One channel's samples, null without audio or for a channel out of range.
    const float* GetChannelData(int channel) const noexcept;

    bool IsAudioLoaded() const noexcept { return (flags & kFlagAudioLoaded) != 0; }
    bool PitchMarksValid(int variant) const noexcept;
    void SetPitchMarksValid(int variant, bool valid) noexcept;
    // [control] Pitch marks of one time-stretching variant (0..4) and its valid bit; nothing
    // without loaded audio or for another variant.
    void CalcMetaInfo_TM2(int variant);
    bool IsStreamedFromDisk() const noexcept { return dfdSetting != 0; }
    // Analysis data the machines need; kept valid until the audio changes.
    bool HasBaseCycles() const noexcept { return (flags & kFlagBaseCyclesValid) != 0; }
    bool HasWavetables() const noexcept { return (flags & kFlagWavetablesValid) != 0; }
    void SetAnalysisFlag(std::uint32_t flag, bool valid) noexcept { flags = valid ? (flags | flag) : (flags & ~flag); }

    // Slice detection support.
    // The RMS envelope of the last detection, process-wide; editing thread only.
    static BSampleRMSCache rmsCache;
    // Renewed whenever the audio is replaced or freed and never shared with another sample, so
    // a cache keyed on it cannot serve the audio of a freed or edited sample.
    std::uint64_t GetAudioSerial() const noexcept { return m_audioSerial; }
    // [control] Reads the loop metadata embedded in the sample file into info; returns
    // info.valid. The readers of these formats are not built yet, so it reports none.
    bool CheckForEnrichedSampleMetaInfo(BEnrichedSampleMetaInfo& info) const;

    // Zones referring to the sample, kept by BSamplePool.
    int GetRefCount() const noexcept { return refCount.load(std::memory_order_acquire); }

    BFileName fileName;
    BFileName preEditFileName; // the name before destructive edits
    std::uint32_t flags = 0;
    std::int32_t numFrames = 0;
    std::int32_t sampleRate = 44100;
    std::int32_t numChannels = 0;
    std::int32_t dfdSetting = 0;
    bool isVolatile = false;
    std::int64_t fileTime = 0; // modification time of the file, seconds since 1970; 0 = unknown
    // Set when the wave editor made this sample as an editable copy of preEditFileName.
    bool editableCopy = false;
    // Format information as the sample was loaded (valid only when known); the zone stores it
    // with its sample reference so the next load can skip the file's header.
    BSampleSettings settings;
    std::int32_t loadedSize = 0;
    std::int64_t fullSize = 0;
    BPitchMarks pitchMarks[kNumPitchMarkVariants];
    // Spectral impulse-response set of the morph filter.
    std::int32_t irLength = 0;
    BComplex* irData[4] = {};

private:
    friend class BSamplePool;
    std::atomic<int> refCount{0};
    BHeapMem m_audio; // numChannels x numFrames floats, planar
    static std::uint64_t NextAudioSerial() noexcept;
    std::uint64_t m_audioSerial = NextAudioSerial();
};
