#pragma once
// BParModBase: common base of the internal and external modulator blocks: a target list and a
// name. Blocks live in the global real-time pool and are owned by the group's parameter arrays;
// edited on the control thread, read and written on the loading or saving thread while the
// owner is not playing.

#include "Engine/Parameters/BParModTargetList.h"
#include "Engine/Serialization/BSerializableStructured.h"

#include <cstdint>

struct BPrsVTag;
struct BT2PrsVTagList;
struct BT2PrsVTagListList;
template <class T>
class BChainedList;

class BParModBase : public SER::BSerializableStructured {
public:
    static constexpr int kNameSize = 64;
    // Never stored on its own: the derived blocks name their own chunks.
    static constexpr std::uint16_t kChunkId = 0x00;
    static constexpr std::uint16_t kStructVersion = 0x00;
    // Stored forms of the target list: 1 with BString names (older bodies), 2 with narrow ones.
    static constexpr std::uint16_t kTargetLayoutOld = 1;
    static constexpr std::uint16_t kTargetLayout = 2;

    BParModBase() noexcept;
    // Builds the target list empty, then copies the name and clones the source's list.
    BParModBase(const BParModBase& other) noexcept;
    BParModBase& operator=(const BParModBase& other) noexcept;
    virtual ~BParModBase() = default;

    void SetName(const char* text) noexcept; // truncated to fit; null gives ""
    const char* GetName() const noexcept { return name; }

    // Version-1 readers, on the loading thread.
    // The target rows: "slotIdx", "targetModIdx", "intensity" and "target" of row 0 and their
    // numbered forms ("target_3") of the other rows; the target count becomes one more than the
    // highest row whose target name was found (at least 1). Returns the tags recognised.
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags);
    // A modulation table ("t%d" steps) into the first target entry, which switches to table
    // mode; a bipolar table is mapped to 0..1 afterwards. Nothing happens without a first entry
    // or without steps. Returns the steps read.
    int PrsSetModTablePreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion, bool bipolar);

    // Version-2 readers, on the loading thread. The target rows, one tag list per row: each
    // list names its row ("index") and gives its fields, table and curve; the last list's row
    // sets the target count (0..16). A list whose row lies outside 0..15 has its tags counted
    // but changes no row. Returns the tags recognised.
    int PrsSetValues(const BT2PrsVTagListList* lists);
    // The table ("t%d" steps, 0..127, linearly filled between two given ones) and the curve
    // ("x%d", "y%d", "c%d" points, 0..31) of one row from its list; return the tags recognised.
    int PrsSetTable(const BT2PrsVTagList* list, int row);
    int PrsSetCurve(const BT2PrsVTagList* list, int row);

    // Chunk body: the target list, written at the start of every derived block's private
    // section. The version argument of doReadPrivPars is the list's layout (1 or 2). The count
    // must lie in 0..16 and every target name must be known (BWrongValue otherwise), since the
    // record's length depends on the target.
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doReadPrivPars(OV::GP::Stream& stream, std::uint16_t layout, SER::ReadContext& context) override;
    void doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doReadPubPars(OV::GP::Stream&, std::uint16_t, SER::ReadContext&) override {}
    void doWritePubPars(OV::GP::Stream&, SER::WriteContext&) const override {}
    void doReadChildren(OV::GP::Stream&, std::uint16_t, SER::ReadContext&) override {}
    void doWriteChildren(OV::GP::Stream&, SER::WriteContext&) const override {}

    // The modulator's own name as the private sections store it: a narrow string, or in
    // layout-1 bodies a BString stored form whose count -1 leaves the name as it was.
    void ReadModName(OV::GP::Stream& stream, std::uint16_t layout);
    void WriteModName(OV::GP::Stream& stream) const;
    // The layout of the target list in a body of the given version: `oldVersion` bodies use
    // layout 1, except those of writer version 6.4.0.255.
    static std::uint16_t TargetLayoutFor(std::uint16_t version, std::uint16_t oldVersion,
                                         const SER::ReadContext& context) noexcept;

    BParModTargetList targetList;
    char name[kNameSize] = {};
};
