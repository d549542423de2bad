#pragma once
// BParInternalMod: parameter block of one internal modulator of a group (LFO, envelope, step
// modulator, envelope follower, glide or cross-reference). Allocated from the global real-time
// pool and owned by the group's modulator array; edited on the control thread, read by the
// template update that builds the running modulators, read and written on the loading or saving
// thread while the group is not playing.

#include "Engine/Model/BNoteValue.h"
#include "Engine/Parameters/BParModBase.h"
#include "Engine/Parameters/BParModSubBlocks.h"

#include <cstdint>
#include <string>

class BString;
struct BT2PrsVTagList;
struct BT2PrsVTagListList;

class BParInternalMod : public BParModBase {
public:
    enum Kind : std::int32_t {
        kindNone = 0,
        kindLFO = 1,
        kindEnvelope = 2,
        kindStep = 3,
        kindFollower = 4,
        kindGlide = 5,
        kindXRef = 6,
    };
    enum EnvType : std::int32_t { envAHDSR = 0, envMultiStage = 1, envDBD = 2 };

    static constexpr std::uint16_t kStepVersion = 0x101;
    // Chunk body
    static constexpr std::uint16_t kChunkId = 0x0d;
    static constexpr std::uint16_t kStructVersion = 0x81;
    static constexpr std::uint16_t kOldStructVersion = 0x80; // target list and names of layout 1

    BParInternalMod() noexcept { ResetParameters(); }
    BParInternalMod(const BParInternalMod& other) noexcept = default;
    BParInternalMod& operator=(const BParInternalMod& other) noexcept = default;
    ~BParInternalMod() override = default;

    // Class id -1, name "<none>", targets reset, every source struct at its defaults, retrigger
    // on, name generated, block version 0x81. The kind is the creator's and stays.
    void ResetParameters() noexcept;

    using TargetDescriptionFn = BParModTargetList::TargetDescriptionFn;
    struct DefaultNames {
        std::string name;
        std::string targets[BParModTargetList::kNumTargets];
    };
    // [control] The modulator's name and the names of its 16 target rows. A generated name is
    // built from the kind and subtype ("LFO_SINE", "ENV_FLEX"), else the stored name is used;
    // either way the name-is-generated flag is cleared. Rows below the target count whose
    // auto-name bit is set get that name followed by "_" and the target's description in upper
    // case (blanks as "_"); the others keep their stored names. The bits of rows below the count
    // are cleared, those of the rows above set. Without describe no row has a description.
    DefaultNames GetDefaultName(TargetDescriptionFn describe = nullptr);

    // Present, of a kind, and at least one of its first count entries names a target.
    bool IsInUse() const noexcept { return kind != kindNone && targetList.HasAnyTarget(); }
    // Whether modulation target id may point at this modulator (as the group's fix-ups test).
    bool ModTargetsFits(int id) const noexcept;
    // The sub-kind that object descriptors carry: LFO waveform, envelope type, step or glide
    // sub-kind, 0 otherwise.
    int GetSubKind() const noexcept;
    // [control] A version-1 internal modulator: className picks the kind and its sub-block
    // reader, which gets subName. Returns the tags recognised.
    int PrsSetIntModPreV2(BChainedList<BPrsVTag>& tags, BString& className, BString& subName,
                          unsigned short blockVersion, unsigned short fileVersion);
    // [control] A version-2 internal modulator: its target lists, its own list, then the list of
    // its kind, whose kind code (20 LFO, 21 envelope, 22 follower, 23 step, 24 glide) picks the
    // sub-block reader; old block versions are converted to today's meaning. Another kind code
    // reads the target and own lists only and returns the target lists' count. The index is not
    // used. Returns the tags recognised.
    int PrsSetValues(const BT2PrsVTagListList* targets, const BT2PrsVTagList* own, const BT2PrsVTagList* kindList,
                     int unused);

    // Chunk body (versions 0x80 and 0x81). Private section: target list, flags, class id, name,
    // kind 0..6; children: the chunk of the kind's source struct (none for kinds 0 and 6). The
    // flat LFO, envelope, step and glide selectors below mirror their source structs: the writer
    // takes them from the flat members, the reader sets both.
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doReadChildren(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    std::int32_t kind = kindNone;
    std::int32_t classId = -1;
    std::int32_t lfoWaveform = 0;
    std::int32_t envType = envAHDSR;
    std::int32_t stepKind = 0;
    std::int32_t glideKind = 0;
    std::int32_t xrefModIdx = -1; // kind 6: the modulator this one refers to
    std::uint16_t version = kStructVersion; // block version; the text readers set the stored one
    std::uint16_t stepVersion = kStepVersion;
    bool bypass = false;
    bool retrigger = true;
    bool nameIsGenerated = true;
    // Chunk body
    bool routersOpen = false;
    bool legacyVolumeEnvBehaviour = false;
    bool simulateT2DFDVolModulation = false;

    float lfoFrequency = 1.0f;
    float lfoPulseWidth = 0.5f;
    BNoteValueFreq lfoFreqNote = BParModNotes::Rate();
    float lfoStartPhase = 0.0f;
    bool lfoLegacyStart = false;

    float stepFrequency = 1.0f;
    BNoteValueFreq stepFreqNote = BParModNotes::Rate();

    // Sub-blocks of the oldest text format's modulator kinds
    BParLFO lfo;
    BParEnv env;
    BParArp arp;
    BParEnvF envF;
    BParGlide glide;
};
