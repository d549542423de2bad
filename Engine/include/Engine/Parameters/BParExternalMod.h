#pragma once
// BParExternalMod: parameter block of one external modulator of a group (a MIDI or constant
// source, or a zone envelope). Allocated from the global real-time pool and owned by the group's
// external-modulator array; edited on the control thread, read and written on the loading or
// saving thread while the group is not playing.

#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Parameters/BParModBase.h"

#include <cstdint>
#include <string>

struct BT2PrsVTagList;
struct BT2PrsVTagListList;

// Stored codes of the external sources: 0..11, with the unused in-memory value 5 left out.
// False for a code outside the table.
bool ConvertFromInt(int code, BExternalModSource::eSource& source) noexcept;
// -1 for a source without a stored code (5, or outside 0..12).
int ConvertToInt(BExternalModSource::eSource source) noexcept;

class BParExternalMod : public BParModBase {
public:
    enum Kind : std::int32_t { kindNone = 0, kindExternal = 1, kindZoneEnvelope = 2 };

    static constexpr std::uint16_t kVersion = 0x101;
    // Chunk body
    static constexpr std::uint16_t kChunkId = 0x0c;
    static constexpr std::uint16_t kStructVersion = 0x101;
    static constexpr std::uint16_t kOldStructVersion = 0x100; // target list and name of layout 1

    BParExternalMod() noexcept { ResetParameters(); }
    BParExternalMod(const BParExternalMod& other) noexcept = default;
    BParExternalMod& operator=(const BParExternalMod& other) noexcept = default;
    ~BParExternalMod() override = default;

    // Class id -1, name "<none>", targets reset, kind external source, source none, name
    // generated, version 0x101.
    void ResetParameters() noexcept;
    // [control] The generated name of an external source: its prefix ("VEL", "CC" ...) and, when
    // the first target has a description, "_" and that description in upper case (blanks as
    // "_"). Empty for a zone envelope and once the name-is-generated flag is clear; the flag is
    // cleared. Without describe no target has a description.
    std::string GetDefaultName(BParModTargetList::TargetDescriptionFn describe = nullptr);
    // [control] A version-1 external modulator (kind external source); returns the tags
    // recognised.
    int PrsSetExtModPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion);
    // [control] A version-2 external modulator: its target lists, then its own list; files of
    // block version 0x00FF or lower are converted to today's meaning (initial value in percent,
    // sign of intensities, bipolar tables). The index is not used. Returns the tags recognised.
    int PrsSetValues(const BT2PrsVTagListList* targets, const BT2PrsVTagList* own, int unused);
    void CheckForFloorFlip() const noexcept; // the oldest text format's floor fix: nothing to change

    // Chunk body (versions 0x100 and 0x101): everything is in the private section; a kind outside
    // 0..2 or a source without a stored code is SER::BWrongValue on reading and writing.
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    // At least one of its first count entries names a target, and it is a zone envelope or an
    // external source with a source.
    bool IsInUse() const noexcept {
        return targetList.HasAnyTarget() &&
               (kind == kindZoneEnvelope || (kind == kindExternal && source != BExternalModSource::none));
    }

    std::int32_t kind = kindExternal;
    std::int32_t source = BExternalModSource::none;
    std::uint8_t ccNumber = 0;
    std::uint16_t version = kVersion;
    std::int32_t classId = -1;
    bool bypass = false;
    bool nameIsGenerated = true;
    std::int16_t initialValue = 0;
    // Chunk body
    bool simulateT2EnvTimeModulation = false;
};
