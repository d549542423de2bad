// Readers of the version-2 text format for the blocks a group or zone owns besides its own
// parameters: the voice limit, a loop, a start criterion and the source mode. Each takes one
// element's tag list; unknown tags are skipped, values that do not parse read as 0 or false.

#include "Engine/Model/BLoopSet.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Parameters/BParStartCriteria.h"
#include "Engine/Voice/BVoiceLimit.h"

#include "Core/BPrsParse.h"
#include "Core/BT2PrsVTagList.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using EnumName = BT2PrsVTagCursor::EnumName;

std::int32_t Int16(const char* v) noexcept
{
    return static_cast<std::int16_t>(BPrsParse::Int(v));
}

} // namespace

int BVoiceLimit::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kModes[] = {
        {"kill_any", kKillAny},         {"kill_oldest", kKillOldest}, {"kill_newest", kKillNewest},
        {"kill_highest", kKillHighest}, {"kill_lowest", kKillLowest},
    };
    // The name is assigned once, after the list, and only when the list names the limit.
    std::string heldName;
    bool nameGiven = false;
    auto blockVersion = static_cast<std::uint16_t>(version);

    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        std::int32_t code = 0;
        if ((v = c.Take("name"))) {
            heldName = v;
            nameGiven = true;
        }
        if (c.TakeEnum("mode", kModes, code))
            killMode = static_cast<std::int16_t>(code);
        if ((v = c.Take("preferReleased")))
            preferReleased = BPrsParse::Flag(v);
        if ((v = c.Take("maxNumVoices")))
            maxNumVoices = BPrsParse::Int(v);
        if ((v = c.Take("msFadeTime")))
            msFadeTime = BPrsParse::Int(v);
        if ((v = c.Take("exclusionGroup")))
            exclusionGroup = BPrsParse::Int(v);
        c.TakeVersion(blockVersion);
    }
    version = static_cast<std::int16_t>(blockVersion);
    if (nameGiven)
        name = heldName;
    return c.Consumed();
}

int BLoop::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kModes[] = {
        {"until_end", eLoopUntilEnd}, {"until_release", eLoopUntilRelease}, {"oneshot", eLoopOneShot}};
    // An element that names no mode is a loop that plays until the end.
    std::int32_t mode = eLoopUntilEnd;
    xfadeLength = 0;

    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        if ((v = c.Take("loopStart")))
            loopStart = BPrsParse::Int(v);
        if ((v = c.Take("loopLength")))
            loopLength = BPrsParse::Int(v);
        if ((v = c.Take("loopCount")))
            loopCount = BPrsParse::Int(v);
        c.TakeEnum("mode", kModes, mode);
        if ((v = c.Take("alternatingLoop")))
            alternating = BPrsParse::Flag(v);
        if ((v = c.Take("loopTuning")))
            loopTuning = BPrsParse::Float(v);
        if ((v = c.Take("xfadeLength")))
            xfadeLength = BPrsParse::Int(v);
        c.TakeVersion(version);
    }
    SetLoopMode(mode);
    loopStart2 = loopStart;
    loopLength2 = loopLength;
    xfadeLength2 = xfadeLength;
    return c.Consumed();
}

int BParStartCriteria::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kModes[] = {
        {"on_key", 1}, {"on_controller", 2}, {"cycle_round_robin", 3}, {"cycle_random", 4}, {"slice_trigger", 5}};
    static constexpr EnumName kCombines[] = {{"and", combineAnd}, {"and_not", combineAndNot}, {"or", combineOr}};

    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        c.TakeEnum("mode", kModes, mode);
        // Keys and controllers are 16-bit values in the file's model.
        if ((v = c.Take("key_min")))
            keyLow = Int16(v);
        if ((v = c.Take("key_max")))
            keyHigh = Int16(v);
        if ((v = c.Take("controller")))
            controller = Int16(v);
        if ((v = c.Take("cc_min")))
            controllerLow = Int16(v);
        if ((v = c.Take("cc_max")))
            controllerHigh = Int16(v);
        if ((v = c.Take("cycleClass")))
            cycleClass = BPrsParse::Int(v);
        if ((v = c.Take("sliceZoneIdx")))
            sliceZone = BPrsParse::Int(v);
        if ((v = c.Take("sliceZoneSliceIdx")))
            slice = BPrsParse::Int(v);
        if ((v = c.Take("sequencerOnly")))
            sequencerOnly = BPrsParse::Flag(v);
        c.TakeEnum("nextCriteria", kCombines, combineWithNext);
        c.TakeVersion(version);
    }
    return c.Consumed();
}

int BParSrcMode::PrsSetValues(const BT2PrsVTagList* tags)
{
    static constexpr EnumName kModes[] = {
        {"tone_machine", srcToneMachine},   {"time_machine", srcTimeMachine},    {"streaming", srcDFD},
        {"slice_machine", srcBeatMachine},  {"time_machine2", srcTimeMachine2}, {"sp1200_machine", srcS1200Machine},
        {"mpc60_machine", srcMP60Machine},
    };
    bool retrigger = false;
    bool formantGiven = false;

    BT2PrsVTagCursor c(tags);
    while (c.NextPass()) {
        const char* v = nullptr;
        c.TakeEnum("type", kModes, mode);
        if ((v = c.Take("speed")))
            speed = BPrsParse::Float(v);
        if ((v = c.Take("smooth")))
            smooth = BPrsParse::Float(v);
        if ((v = c.Take("retrigger")))
            retrigger = BPrsParse::Flag(v);
        if ((v = c.Take("legato")))
            legato = BPrsParse::Flag(v);
        if ((v = c.Take("sp1200Filter")))
            sp1200Filter = BPrsParse::Int(v);
        if ((v = c.Take("zoneLockedSpeed")))
            zoneLockedSpeed = BPrsParse::Flag(v);
        if ((v = c.Take("noteValue_speed")))
            BPrsParse::NoteValueCount(v, speedNote);
        if ((v = c.Take("formantShift"))) {
            formantShift = BPrsParse::Float(v);
            formantGiven = true;
        }
        if ((v = c.Take("grainLength")))
            grainLength = BPrsParse::Float(v);
        if ((v = c.Take("dcFilter")))
            dcFilter = BPrsParse::Flag(v);
        if ((v = c.Take("hiQuality")))
            hiQuality = BPrsParse::Flag(v);
        if ((v = c.Take("sliceAttack")))
            sliceAttack = BPrsParse::Float(v);
        if ((v = c.Take("sliceRelease")))
            sliceRelease = BPrsParse::Float(v);
        if ((v = c.Take("sliceAutoPlay")))
            sliceAutoPlay = BPrsParse::Flag(v);
        if ((v = c.Take("transientCopy")))
            transientCopy = BPrsParse::Flag(v);
        if ((v = c.Take("transientSize")))
            transientSize = BPrsParse::Int(v);
        if ((v = c.Take("analysisGrainSize")))
            analysisGrainSize = BPrsParse::Int(v);
        c.TakeVersion(version);
    }

    // Before 0x90 the files stored the opposite flag, "retrigger".
    if (version < 0x90)
        legato = retrigger;
    // Before 1.0 the shift was a frequency ratio; the block keeps octaves. A ratio of 0 or less
    // has no octave value and would hand the machine an infinite or undefined shift, and one that
    // overflowed (held at the float limit) no meaningful one: both become the neutral 0.
    constexpr float kOverflowed = std::numeric_limits<float>::max();
    if (formantGiven && version < 0x100)
        formantShift = formantShift > 0.0f && formantShift < kOverflowed ? std::log(formantShift) / 0.6931472f : 0.0f;
    return c.Consumed();
}
