#pragma once
// BParStartCriteria: one of a group's four start criteria (key, controller, cycle or slice
// conditions under which the group starts a voice) and how it combines with the next. Owned by
// value by BGroup; edited on the control thread, read by the note-on path.

#include "Engine/Serialization/BSerializable.h"

#include <cstdint>

struct BPrsVTag;
struct BT2PrsVTagList;
template <class T>
class BChainedList;

class BParStartCriteria : public SER::BSerializable {
public:
    static constexpr std::uint16_t kVersion = 0x70;
    enum Combine : std::int32_t { combineAnd = 0, combineAndNot = 1, combineOr = 2 };

    BParStartCriteria() noexcept = default;
    void ResetParameters() noexcept { *this = BParStartCriteria(); }
    // [control] A version-1 start-criterion element; returns the tags recognised.
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion);
    // [control] A version-2 start-criterion element; returns the tags recognised.
    int PrsSetValues(const BT2PrsVTagList* tags);

    // Chunk body: mode (0..5) and combination (0..2), checked before anything after them is
    // read or written, then the key, controller, cycle and slice fields.
    static constexpr std::uint16_t kChunkId = 0x0f;
    static constexpr std::uint16_t kStructVersion = kVersion;
    static constexpr std::int32_t kNumModes = 6;
    static constexpr std::int32_t kNumCombines = 3;
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void doRead(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWrite(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    enum Mode : std::int32_t { modeNone = 0, modeKey = 1, modeController = 2, modeCycle = 3, modeRandom = 4, modeSlice = 5 };
    // Whether two criteria start a group under the same condition: the modes agree and so do the
    // fields that mode reads (key range; controller and its range; cycle position; slice zone,
    // slice and flag); random criteria never match, other modes always. With withOperator the
    // combination with the next criterion must agree too. The system-script generator finds
    // groups with identical start conditions with it.
    bool Matches(const BParStartCriteria& other, bool withOperator) const noexcept
    {
        return FieldsMatch(*this, other, withOperator);
    }
    // The same comparison over any record that holds these fields under these names, such as the
    // flat copy of a group's criteria that the system-script generator keeps.
    template <class Fields>
    static bool FieldsMatch(const Fields& a, const Fields& b, bool withOperator) noexcept
    {
        if (a.mode != b.mode)
            return false;
        bool same = true;
        switch (a.mode) {
        case modeKey: same = a.keyLow == b.keyLow && a.keyHigh == b.keyHigh; break;
        case modeController:
            same = a.controllerLow == b.controllerLow && a.controllerHigh == b.controllerHigh &&
                   a.controller == b.controller;
            break;
        case modeCycle: same = a.cycleClass == b.cycleClass; break;
        // Two random choices are independent even with equal settings.
        case modeRandom: return false;
        case modeSlice:
            same = a.sliceZone == b.sliceZone && a.slice == b.slice && a.sequencerOnly == b.sequencerOnly;
            break;
        default: break;
        }
        return same && (!withOperator || a.combineWithNext == b.combineWithNext);
    }

    std::uint16_t version = kVersion;
    std::int32_t mode = 0; // none
    std::int32_t keyLow = 24;
    std::int32_t keyHigh = 24;
    std::int32_t controller = 1;
    std::int32_t controllerLow = 0;
    std::int32_t controllerHigh = 64;
    std::int32_t sliceZone = -1;
    std::int32_t slice = -1;
    bool sequencerOnly = false;
    std::int32_t cycleClass = 0;
    std::int32_t combineWithNext = combineAnd;
};
