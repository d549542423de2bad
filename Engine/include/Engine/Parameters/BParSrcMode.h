#pragma once
// BParSrcMode: a group's source mode (sampler, streaming or one of the playback machines) and the
// machine settings, as the version-2 tags name them. Owned by value by BGroup; edited on the
// control thread, read by the template update that builds the group's source machine.

#include "Engine/Model/BNoteValue.h"
#include "Engine/Serialization/BSerializable.h"

#include <cstdint>

struct BPrsVTag;
struct BT2PrsVTagList;
template <class T>
class BChainedList;

class BParSrcMode : public SER::BSerializable {
public:
    static constexpr std::uint16_t kVersion = 0x104;
    enum Mode : std::int32_t { modeSampler = 0, modeBeatMachine = 5 };

    BParSrcMode() noexcept { ResetParameters(); }
    // Every field to its default: the property defaults of source tags 2..15, version 0x104.
    void ResetParameters() noexcept;
    // [control] A version-1 source-mode element; sampleRate converts the grain lengths of old
    // files, which were stored in samples. Returns the tags recognised.
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion, float sampleRate);
    // [control] A version-2 source-mode element; files before 0x90 give legato as "retrigger" and
    // before 1.0 the formant shift as a ratio. Returns the tags recognised.
    int PrsSetValues(const BT2PrsVTagList* tags);

    // Chunk body: the common head (mode, speed, legato, S1200 filter, zone-locked flag, speed note
    // value) and the tail of the mode. Versions 0x100..0x104 are read; fields a version or a mode
    // does not store keep their values. The stored tail fields map to the members as follows:
    // wavetable position = position, warp factor = form, start phase = phase, random start phase
    // = phaseRandom, warp mode = wavetableSel1 (0..13, a BWavetableMachineEnums::WarpMode),
    // interpolation quality = wavetableSel2 (0..3), inharmonic mode = wavetableFlag, inharmonic
    // factor = inharmonic; time machine pro: mode flag = flag537, keep formants = flag538.
    enum eSrcMode : std::int32_t {
        srcSampler = 0,
        srcToneMachine = 1,
        srcWavetable = 2,
        srcTimeMachine = 3,
        srcDFD = 4,
        srcBeatMachine = 5,
        srcTimeMachine2 = 6,
        srcS1200Machine = 7,
        srcMP60Machine = 8,
        srcTimeMachinePro = 9,
    };
    static constexpr std::uint16_t kChunkId = 0x0e;
    static constexpr std::uint16_t kStructVersion = kVersion;
    static constexpr std::uint16_t kOldestStructVersion = 0x100;
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // Corrections of version 0x100's time-machine-pro fields; DFD falls back to the sampler when
    // the context's group holds samples that cannot be streamed.
    void postRead(std::uint16_t version, SER::ReadContext& context) override;

    std::uint16_t version = kVersion;
    std::int32_t mode = modeSampler;
    float setting1 = -1.0f;
    // Processing load of the group's machine, a fraction of the block time (-1: no reading).
    // [audio] written by the running machine (BMachineBase::SetLoadReading); read by tag 16.
    float machineLoad = -1.0f;
    float setting3 = -1.0f;
    float smooth = 1.0f;
    float speed = 1.0f;
    BNoteValueSpeed speedNote;
    bool hiQuality = true;
    bool dcFilter = false;
    float formantShift = 0.0f;
    float form = 0.0f;
    float position = 0.0f;
    float phase = 0.0f;
    float phaseRandom = 0.0f;
    std::int32_t wavetableSel1 = 0; // tag 539
    std::int32_t wavetableSel2 = 2; // tag 540
    bool wavetableFlag = false;     // tag 541
    float inharmonic = 0.5f;
    float grainLength = 6.0f;
    bool legato = false;
    bool zoneLockedSpeed = false;
    float sliceAttack = 3.0f;
    float sliceRelease = 12.5f;
    bool sliceAutoPlay = true;
    bool transientCopy = false;
    std::int32_t transientSize = 2048;
    std::int32_t analysisGrainSize = 0;
    std::int32_t sp1200Filter = 1;
    bool flag537 = false;
    bool flag538 = true;
    float envelopeOrder = 0.25f;
    float envelopeFactor = 0.0f;
};
