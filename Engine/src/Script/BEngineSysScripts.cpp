// System scripts: the scripts an instrument's settings imply (sustain pedal, release triggers,
// group start criteria, the beat machine's internal slice sequencer, the standard controllers and
// the transpose), written into its slots 5..7 as plain script text that compiles like any other.
// Each piece sits in a conditional block so that a user script can switch it off.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BParScript.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Parameters/BParStartCriteria.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

using SC = BParStartCriteria;

constexpr int kNumCriteria = BGroup::kNumStartCriteria;
// The size of the engine's group masks; groups past it are never folded with others.
constexpr int kHandledGroupBits = 4096;
// Script arrays hold at most this many entries, so longer group lists are split.
constexpr std::size_t kMaxArrayEntries = 1000000;
constexpr std::size_t kArrayEntriesPerLine = 10;

// Appends printf-style templates to one string: %d takes the next argument, %% writes a single
// percent sign. Every text goes through it, fixed ones too, so all are written alike; the texts
// repeated per group use lit() and num(), which skip the template scan. The string grows ahead of
// what is written and is cut to the written length when the appender goes.
class Appender {
public:
    explicit Appender(std::string& out) noexcept : m_out(out), m_length(out.size()) {}
    ~Appender() { m_out.resize(m_length); }
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    void put(std::string_view text, std::initializer_list<std::int64_t> args = {})
    {
        const std::int64_t* arg = args.begin();
        std::size_t from = 0;
        for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', from)) {
            lit(text.substr(from, at - from));
            const char spec = at + 1 < text.size() ? text[at + 1] : '\0';
            if (spec == 'd') {
                num(arg != args.end() ? *arg++ : 0);
                from = at + 2;
            } else {
                lit("%");
                from = spec == '%' ? at + 2 : at + 1;
            }
        }
        lit(text.substr(from));
    }

    // Text written as it stands: a percent sign is one.
    void lit(std::string_view text)
    {
        std::memcpy(room(text.size()), text.data(), text.size());
        m_length += text.size();
    }

    void num(std::int64_t value)
    {
        constexpr std::size_t kMaxDigits = 20; // with the sign
        char* at = room(kMaxDigits);
        m_length = static_cast<std::size_t>(std::to_chars(at, at + kMaxDigits, value).ptr - m_out.data());
    }

    void reserve(std::size_t size)
    {
        if (m_out.size() < m_length + size)
            m_out.resize(m_length + size);
    }

private:
    char* room(std::size_t size)
    {
        if (m_out.size() - m_length < size)
            m_out.resize(std::max(2 * m_out.size(), m_length + size + 256));
        return m_out.data() + m_length;
    }

    std::string& m_out;
    std::size_t m_length; // what is written; m_out may be longer
};

int cc7VolumeFactor(std::int32_t maxVolume) noexcept
{
    switch (maxVolume) {
    case 6: return 6243;
    case 12: return 7874;
    case -6: return 3937;
    case -12: return 3113;
    default: return 4956;
    }
}

std::size_t numArrayChunks(std::size_t count) noexcept
{
    return count / kMaxArrayEntries + 1;
}

// The declarations of one group list, split into chunks; declTemplate takes the chunk number and
// its entry count.
void putGroupArrays(Appender& out, std::string_view declTemplate, const std::vector<int>& groups)
{
    const std::size_t chunks = numArrayChunks(groups.size());
    for (std::size_t c = 0; c < chunks; ++c) {
        const std::size_t begin = std::min(c * kMaxArrayEntries, groups.size());
        const std::size_t count = std::min(kMaxArrayEntries, groups.size() - begin);
        out.put(declTemplate, {static_cast<std::int64_t>(c), static_cast<std::int64_t>(count)});
        for (std::size_t k = 0; k < count; ++k) {
            if (k > 0)
                out.lit(k % kArrayEntriesPerLine == 0 ? ", ...\n\t\t\t\t\t" : ", ");
            out.num(groups[begin + k]);
        }
        out.lit(")\n");
    }
}

// The chunk tests of one group list, joined by "or".
void putSearchTerms(Appender& out, std::string_view termTemplate, std::size_t count)
{
    const std::size_t chunks = numArrayChunks(count);
    for (std::size_t c = 0; c < chunks; ++c) {
        if (c > 0)
            out.put(" or ...\n\t\t\t\t");
        out.put(termTemplate, {static_cast<std::int64_t>(c)});
    }
}

// What the generator reads of one start criterion, as plain values. Plain aggregates without
// member initialisers or padding: a record is written whole before it is read, one filled in place
// is not cleared first, and a group's record compares as bytes.
struct CriterionInput {
    std::int32_t mode;
    std::int32_t keyLow;
    std::int32_t keyHigh;
    std::int32_t controller;
    std::int32_t controllerLow;
    std::int32_t controllerHigh;
    std::int32_t sliceZone;
    std::int32_t slice;
    std::int32_t sequencerOnly;
    std::int32_t cycleClass;
    std::int32_t combineWithNext;
};

CriterionInput inputOf(const SC& c) noexcept
{
    return {c.mode,      c.keyLow, c.keyHigh,  c.controller,         c.controllerLow, c.controllerHigh,
            c.sliceZone, c.slice,  c.sequencerOnly ? 1 : 0, c.cycleClass, c.combineWithNext};
}

// Modes outside 0..5 come only from damaged files: such a criterion is treated as unused.
int usedMode(const CriterionInput& c) noexcept
{
    return c.mode >= SC::modeKey && c.mode <= SC::modeSlice ? c.mode : SC::modeNone;
}

std::uint64_t keyRangeKey(const CriterionInput& c) noexcept
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.keyLow)) << 32) |
           static_cast<std::uint32_t>(c.keyHigh);
}

// What the generator reads of one group. A missing group object (a damaged instrument) reads as
// absent with the reset criteria: none in use.
struct GroupInput {
    bool present;
    bool releaseTrigger;
    bool releaseTriggerNoteMonophonic;
    bool internalTriggerBeat; // beat machine without slice auto-play
    CriterionInput criteria[kNumCriteria];
};
static_assert(std::has_unique_object_representations_v<GroupInput>, "compared as bytes");

void readInput(const BGroup* group, GroupInput& in) noexcept
{
    if (group == nullptr) {
        const SC reset;
        in.present = false;
        in.releaseTrigger = false;
        in.releaseTriggerNoteMonophonic = false;
        in.internalTriggerBeat = false;
        for (CriterionInput& c : in.criteria)
            c = inputOf(reset);
        return;
    }
    in.present = true;
    in.releaseTrigger = group->releaseTrigger;
    in.releaseTriggerNoteMonophonic = group->releaseTriggerNoteMonophonic;
    in.internalTriggerBeat = group->srcMode.mode == BParSrcMode::srcBeatMachine && !group->srcMode.sliceAutoPlay;
    for (int i = 0; i < kNumCriteria; ++i)
        in.criteria[i] = inputOf(group->startCriteria[i]);
}

// The instrument settings the generator reads.
struct ProgramInput {
    std::int32_t cc64Mode = 0;
    std::int32_t defaultKeyKeySwitch = 0;
    std::int32_t cc7MaxVolume = 0;
    std::int32_t transpose = 0;
    bool useStdCC_7_10 = false;
    bool useStdCC_120_123 = false;

    bool operator==(const ProgramInput&) const = default;
};

ProgramInput inputOf(const BProgram& program) noexcept
{
    return {program.cc64Mode, program.defaultKeyKeySwitch, program.cc7MaxVolume, program.transpose,
            program.useStdCC_7_10, program.useStdCC_120_123};
}

} // namespace

// Everything the texts depend on, and the texts. The texts are a function of the inputs alone,
// so equal inputs give them again without writing them.
struct BProgram::SysScriptMemo {
    bool valid = false; // false while the inputs and the texts may disagree
    ProgramInput program;
    std::vector<GroupInput> groups;
    // The zone whose slices each internal-trigger beat group plays, in group order.
    std::vector<int> beatReferenceZone;
    std::string texts[3];
};

void BProgram::SysScriptMemoDelete::operator()(SysScriptMemo* memo) const noexcept
{
    delete memo;
}

namespace {

using Memo = BProgram::SysScriptMemo;

// The zone each internal-trigger beat group plays the slices of: its reference zone, else its
// first zone (-1 for none).
void findBeatReferenceZones(const BProgram& program, const std::vector<GroupInput>& groups, std::vector<int>& out)
{
    out.clear();
    const auto numGroups = static_cast<int>(groups.size());
    std::vector<int> firstZone(groups.size(), -1);
    std::vector<int> referenceZone(groups.size(), -1);
    for (int z = 0; z < program.GetNumZones(); ++z) {
        const BZone* zone = program.GetZone(z);
        if (zone == nullptr || zone->groupIdx < 0 || zone->groupIdx >= numGroups ||
            !groups[static_cast<std::size_t>(zone->groupIdx)].internalTriggerBeat)
            continue;
        const auto g = static_cast<std::size_t>(zone->groupIdx);
        if (firstZone[g] < 0)
            firstZone[g] = z;
        if (zone->isReferenceZone && referenceZone[g] < 0)
            referenceZone[g] = z;
    }
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (groups[g].internalTriggerBeat)
            out.push_back(referenceZone[g] >= 0 ? referenceZone[g] : firstZone[g]);
}

// Every group object is large and lies on pages of its own: its fields are asked for this many
// groups ahead so that their misses overlap.
constexpr std::size_t kPrefetchDistance = 8;

// Reads the instrument's inputs into the memo, each group once and in order, and tells whether
// they are what the memo's texts were written from. A difference clears the memo's valid mark
// before anything of it changes.
bool refreshInputs(const BProgram& program, Memo& memo)
{
    bool same = memo.valid;
    auto differs = [&memo, &same] {
        memo.valid = false;
        same = false;
    };
    const ProgramInput settings = inputOf(program);
    if (!(settings == memo.program)) {
        differs();
        memo.program = settings;
    }
    const auto numGroups = static_cast<std::size_t>(program.GetNumGroups());
    if (memo.groups.size() != numGroups) {
        differs();
        memo.groups.resize(numGroups);
    }
    bool anyBeat = false;
    for (std::size_t g = 0; g < numGroups; ++g) {
        // Written out here: a helper of its own that only prefetches counts as free of side
        // effects and its calls are dropped.
        if (g + kPrefetchDistance < numGroups) {
            if (const BGroup* ahead = program.GetGroup(static_cast<int>(g + kPrefetchDistance))) {
                // Only the lines read: other fields lie between the flags and the criteria.
                __builtin_prefetch(&ahead->releaseTrigger);
                __builtin_prefetch(&ahead->releaseTriggerNoteMonophonic);
                const char* from = reinterpret_cast<const char*>(&ahead->startCriteria[0].mode);
                const char* to = reinterpret_cast<const char*>(&ahead->startCriteria[kNumCriteria - 1].combineWithNext);
                for (const char* line = from; line < to; line += 64)
                    __builtin_prefetch(line);
                __builtin_prefetch(to);
                __builtin_prefetch(&ahead->srcMode.mode);
                __builtin_prefetch(&ahead->srcMode.sliceAutoPlay);
            }
        }
        GroupInput group;
        readInput(program.GetGroup(static_cast<int>(g)), group);
        GroupInput& stored = memo.groups[g];
        // Flags are stored as 0 or 1, so equal records have equal bytes.
        if (std::memcmp(&group, &stored, sizeof group) != 0) {
            differs();
            stored = group;
        }
        anyBeat = anyBeat || group.internalTriggerBeat;
    }
    if (anyBeat || !memo.beatReferenceZone.empty()) {
        std::vector<int> zones;
        if (anyBeat)
            findBeatReferenceZones(program, memo.groups, zones);
        if (zones != memo.beatReferenceZone) {
            differs();
            memo.beatReferenceZone.swap(zones);
        }
    }
    return same;
}

// Key ranges numbered in the order they first appear. Linear probing over a table kept at most
// half full.
class KeyRangeIndex {
public:
    // The number of the range, a new one when it is not listed yet.
    int find(std::uint64_t key, std::vector<std::pair<std::int32_t, std::int32_t>>& ranges)
    {
        if (2 * (ranges.size() + 1) > m_slots.size())
            grow(ranges);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = slotOf(key, mask);; at = (at + 1) & mask) {
            Slot& slot = m_slots[at];
            if (slot.index < 0) {
                slot = {key, static_cast<int>(ranges.size())};
                ranges.emplace_back(static_cast<std::int32_t>(key >> 32), static_cast<std::int32_t>(key));
                return slot.index;
            }
            if (slot.key == key)
                return slot.index;
        }
    }

private:
    struct Slot {
        std::uint64_t key = 0;
        int index = -1;
    };

    static std::size_t slotOf(std::uint64_t key, std::size_t mask) noexcept
    {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }

    void grow(const std::vector<std::pair<std::int32_t, std::int32_t>>& ranges)
    {
        m_slots.assign(std::max<std::size_t>(64, 2 * m_slots.size()), Slot{});
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(ranges[i].first)) << 32) |
                                      static_cast<std::uint32_t>(ranges[i].second);
            std::size_t at = slotOf(key, mask);
            while (m_slots[at].index >= 0)
                at = (at + 1) & mask;
            m_slots[at] = {key, static_cast<int>(i)};
        }
    }

    std::vector<Slot> m_slots;
};

// What the first pass over the groups finds. The groups' inputs are read where the memo keeps
// them.
struct Survey {
    int numGroups = 0;
    const GroupInput* groups = nullptr;
    std::vector<int> rlsTrigGroups;
    std::vector<int> noteMonoGroups;
    std::vector<int> beatGroups;                     // internal-trigger beat-machine groups
    const std::vector<int>* beatReferenceZone = nullptr; // parallel to beatGroups
    std::vector<std::pair<std::int32_t, std::int32_t>> keyRanges;
    // The key range of each group's key criteria, kNumCriteria entries per group.
    std::vector<std::int32_t> keyRangeOf;
    std::int64_t numRoundRobin = 0;
    std::int64_t numRandom = 0;
};

Survey survey(const Memo& memo)
{
    Survey s;
    s.numGroups = static_cast<int>(memo.groups.size());
    s.groups = memo.groups.data();
    s.beatReferenceZone = &memo.beatReferenceZone;
    s.keyRangeOf.assign(memo.groups.size() * kNumCriteria, -1);
    KeyRangeIndex keyRanges;
    for (int g = 0; g < s.numGroups; ++g) {
        const GroupInput& in = memo.groups[static_cast<std::size_t>(g)];
        if (!in.present)
            continue;
        if (in.releaseTrigger) {
            s.rlsTrigGroups.push_back(g);
            if (in.releaseTriggerNoteMonophonic)
                s.noteMonoGroups.push_back(g);
        }
        if (in.internalTriggerBeat)
            s.beatGroups.push_back(g);
        for (int i = 0; i < kNumCriteria; ++i) {
            const CriterionInput& c = in.criteria[i];
            switch (usedMode(c)) {
            case SC::modeKey:
                s.keyRangeOf[static_cast<std::size_t>(g) * kNumCriteria + i] =
                    keyRanges.find(keyRangeKey(c), s.keyRanges);
                break;
            case SC::modeCycle: s.numRoundRobin = std::max(s.numRoundRobin, std::int64_t{c.cycleClass} + 1); break;
            case SC::modeRandom: ++s.numRandom; break;
            default: break;
            }
        }
    }
    return s;
}

// ---- slot 5: pedal, beat-machine sequencer, transpose -----------------------------------------

void slot5Init(Appender& out, const ProgramInput& program, const Survey& s)
{
    if (program.cc64Mode > 2)
        out.put("SET_CONDITION(NO_SYS_SCRIPT_PEDAL)\n\n");
    if (!s.beatGroups.empty())
        out.put("\tdeclare polyphonic $groupIdx\n\tdeclare polyphonic $counter\n\tdeclare $eventID\n"
                "\tdeclare $stopSliceSeq\n\tdeclare polyphonic $sliceIdx\n\tdeclare polyphonic $loopIdx\n"
                "\tdeclare polyphonic $loopCount\n\tdeclare $loopValid\n");
}

void slot5Note(Appender& out, const ProgramInput& program, const Survey& s)
{
    if (!s.beatGroups.empty()) {
        out.put("\t$counter := 0\n\twhile($counter < num_elements(%%GROUPS_AFFECTED))\n"
                "\t\t$groupIdx := %%GROUPS_AFFECTED[$counter]\n");
        for (std::size_t b = 0; b < s.beatGroups.size(); ++b) {
            out.put("\t\tif($groupIdx = %d)\n", {s.beatGroups[b]});
            out.put("\t\t\tif($sliceIdx > 0)\n\t\t\t\texit\n\t\t\tend if\n\t\t\t$sliceIdx := 0\n\t\t\t$loopIdx := 0\n"
                    "\t\t\t$loopCount := -1\n"
                    "\t\t\twhile($sliceIdx >= 0 and $sliceIdx < _num_slices($groupIdx) and $stopSliceSeq = 0)\n"
                    "\t\t\t\t$loopValid := _slice_idx_loop_start($groupIdx, $loopIdx)\n"
                    "\t\t\t\tif($loopCount < 0)\n\t\t\t\t\t$loopCount := _slice_loop_count($groupIdx, $loopIdx)\n"
                    "\t\t\t\tend if\n");
            out.put("\t\t\t\twhile($loopValid < 0 and $loopIdx < 7)\n\t\t\t\t\tinc($loopIdx)\n"
                    "\t\t\t\t\t$loopValid := _slice_idx_loop_start($groupIdx, $loopIdx)\n"
                    "\t\t\t\t\tif($loopCount < 0)\n\t\t\t\t\t\t$loopCount := _slice_loop_count($groupIdx, $loopIdx)\n"
                    "\t\t\t\t\tend if\n\t\t\t\tend while\n");
            out.put("\t\t\t\t$eventID := play_note(-1, -1, 0, _slice_length($groupIdx, $sliceIdx))\n"
                    "\t\t\t\tset_event_par($eventID, $OV_SYS_EVENT_PAR_1, 1000 + %d)\n"
                    "\t\t\t\tset_event_par($eventID, $OV_SYS_EVENT_PAR_2, 1000 + $sliceIdx)\n"
                    "\t\t\t\twait(_slice_length($groupIdx, $sliceIdx))\n\t\t\t\tinc($sliceIdx)\n"
                    "\t\t\t\tif($loopValid >= 0 and ...\n"
                    "\t\t\t\t\t\t\t\t$sliceIdx >= _slice_idx_loop_end($groupIdx, $loopIdx) and ...\n"
                    "\t\t\t\t\t\t\t\t$sliceIdx <= _num_slices($groupIdx))\n"
                    "\t\t\t\t\t$sliceIdx := _slice_idx_loop_start($groupIdx, $loopIdx)\n",
                    {(*s.beatReferenceZone)[b]});
            out.put("\t\t\t\t\tif($loopCount > 0)\n\t\t\t\t\t\tdec($loopCount)\n\t\t\t\t\t\tif($loopCount = 0)\n"
                    "\t\t\t\t\t\t\tinc($loopIdx)\n\t\t\t\t\t\t\t$loopCount := -1\n\t\t\t\t\t\tend if\n"
                    "\t\t\t\t\tend if\n\t\t\t\tend if\n\t\t\tend while\n\t\t\t$stopSliceSeq := 0\n");
            out.put("\t\tend if\n");
        }
        out.put("\t\tinc($counter)\n\tend while\n");
    }
    if (program.transpose > 0)
        out.put("\n\tchange_note($EVENT_ID, $EVENT_NOTE + %d)\n\n", {program.transpose});
    else if (program.transpose < 0)
        out.put("\n\tchange_note($EVENT_ID, $EVENT_NOTE - %d)\n\n", {-std::int64_t{program.transpose}});
}

void slot5Controller(Appender& out, const Survey& s)
{
    out.put("\n\t{damping pedal:}\n");
    out.put("USE_CODE_IF_NOT(NO_SYS_SCRIPT_PEDAL)\n\tif(%%CC_TOUCHED[64] > 0)\n\t\tif(%%CC[64] < 64)\n"
            "\t\t\tnote_off(by_marks($MARK_28))\n");
    if (!s.beatGroups.empty())
        out.put("\t\t$stopSliceSeq := 1\n");
    out.put("\t\tend if\n\tend if\nEND_USE_CODE\n");
}

void slot5Release(Appender& out, const Survey& s)
{
    out.put("USE_CODE_IF_NOT(NO_SYS_SCRIPT_PEDAL)\n\tset_event_mark($EVENT_ID, $MARK_28)\n\tif(%%CC[64] >= 64)\n"
            "\t\tignore_event($EVENT_ID)\n\t\tcc_delivery_request(64)\n\t\texit\n\tend if\nEND_USE_CODE\n");
    for (std::size_t b = 0; b < s.beatGroups.size(); ++b)
        out.put("\t$sliceIdx := -1000\n");
}

// ---- slot 6: release triggering ------------------------------------------------------------

void slot6(Appender& init, Appender& note, Appender& release, const Survey& s)
{
    if (s.rlsTrigGroups.empty())
        return;
    const std::size_t numRls = s.rlsTrigGroups.size();
    const std::size_t numMono = s.noteMonoGroups.size();

    init.put("USE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n\tdeclare $counter\n\tdeclare $eventID\n");
    putGroupArrays(init, "\tdeclare %%rlsTrigGroups_%d[%d] := (", s.rlsTrigGroups);
    if (numMono > 0 && numMono != numRls)
        putGroupArrays(init, "\tdeclare %%rlsTrigGroupsNoteMono_%d[%d] := (", s.noteMonoGroups);
    if (numMono > 0)
        init.put("\tdeclare %%noteMonoEventID[128] := (-1)\n");
    init.put("END_USE_CODE\n");

    if (numMono > 0)
        note.put("USE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n\tif(%%noteMonoEventID[$EVENT_NOTE] >= 0)\n"
                 "\t\tfade_out(%%noteMonoEventID[$EVENT_NOTE], 10000, 1)\n\t\t%%noteMonoEventID[$EVENT_NOTE] := -1\n"
                 "\tend if\nEND_USE_CODE\n");

    release.put("USE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_PEDAL)\n"
                "\tif(%%CC[64] >= 64) {damping pedal down?}\n\t\texit {then don't trigger the rls group!}\n"
                "\tend if\nEND_USE_CODE\n\n");
    release.put("\t$counter := 0\n\twhile($counter < num_elements(%%GROUPS_AFFECTED))\n\t\tif(");
    putSearchTerms(release, "(search(%%rlsTrigGroups_%d, %%GROUPS_AFFECTED[$counter]) >= 0)", numRls);
    release.put(")\n");
    release.put("\t\t\t$eventID := play_note($EVENT_NOTE, $EVENT_VELOCITY, 0, 0)\n\t\t\t_will_never_terminate($eventID)\n"
                "\t\t\tset_event_par($eventID, $OV_SYS_EVENT_PAR_3, 1)\n");
    if (numMono > 0) {
        if (numMono == numRls) {
            release.put("\t\t\t%%noteMonoEventID[$EVENT_NOTE] := $eventID\n");
        } else {
            release.put("\t\t\tif(");
            putSearchTerms(release, "(search(%%rlsTrigGroupsNoteMono_%d, %%GROUPS_AFFECTED[$counter]) >= 0)", numMono);
            release.put(")\n");
            release.put("\t\t\t\t%%noteMonoEventID[$EVENT_NOTE] := $eventID\n\t\t\tend if\n");
        }
    }
    release.put("\t\t\texit\n\t\tend if\n\t\tinc($counter)\n\tend while\n");
    release.put("END_USE_CODE\n\n");
}

// ---- slot 7: release-trigger routing, group start criteria, standard controllers -----------

void slot7Init(Appender& out, const ProgramInput& program, const Survey& s)
{
    if (!s.rlsTrigGroups.empty()) {
        out.put("USE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n\tdeclare $counter\n");
        putGroupArrays(out, "\tdeclare %%rlsTrigGroups_%d[%d] := (", s.rlsTrigGroups);
        out.put("END_USE_CODE\n");
    }
    out.put("\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_GROUP_START)\n");
    const std::int32_t keySwitch = program.defaultKeyKeySwitch;
    for (std::size_t i = 0; i < s.keyRanges.size(); ++i) {
        const auto [low, high] = s.keyRanges[i];
        out.lit("\tdeclare $keySelectRange_");
        out.num(static_cast<std::int64_t>(i));
        out.lit(low <= keySwitch && keySwitch <= high ? " := 1\n" : " := 0\n");
    }
    if (s.numRoundRobin > 0) {
        out.put("\tdeclare const $numRoundRobin := %d\n", {s.numRoundRobin});
        out.put("\tdeclare $curIdxRoundRobin := -1\n");
    }
    if (s.numRandom > 0) {
        out.put("\tdeclare const $numRandom := %d\n", {s.numRandom});
        out.put("\tdeclare $curIdxRandom\n");
    }
    out.put("\nEND_USE_CODE\n");
}

// Which of a group's criteria are in use (bit i for criterion i), and what folding compares.
struct GroupCriteria {
    unsigned inUse = 0;
    bool foldable = false; // random criteria make a group unique
    std::uint64_t digest = 0; // equal criteria give equal digests
};

bool usedAfter(unsigned inUse, int i) noexcept
{
    return (inUse >> (i + 1)) != 0;
}

GroupCriteria describe(const GroupInput& group)
{
    GroupCriteria d;
    if (!group.present)
        return d;
    for (int i = 0; i < kNumCriteria; ++i)
        if (usedMode(group.criteria[i]) != SC::modeNone)
            d.inUse |= 1u << i;
    d.foldable = true;
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::int64_t v) {
        h ^= static_cast<std::uint64_t>(v);
        h *= 1099511628211ull;
    };
    for (int i = 0; i < kNumCriteria; ++i) {
        const CriterionInput& c = group.criteria[i];
        mix(c.mode);
        switch (c.mode) {
        case SC::modeKey: mix(c.keyLow); mix(c.keyHigh); break;
        case SC::modeController: mix(c.controller); mix(c.controllerLow); mix(c.controllerHigh); break;
        case SC::modeCycle: mix(c.cycleClass); break;
        case SC::modeRandom: d.foldable = false; break;
        case SC::modeSlice: mix(c.sliceZone); mix(c.slice); mix(c.sequencerOnly); break;
        default: break;
        }
        if (i < kNumCriteria - 1 && usedAfter(d.inUse, i))
            mix(c.combineWithNext);
    }
    d.digest = h;
    return d;
}

// Whether group b starts under the same criteria as group a: the first three agree (with their
// operators where a criterion in use follows in a), the last one without its operator.
bool sameCriteria(const GroupInput& a, const GroupInput& b, unsigned inUseA) noexcept
{
    for (int i = 0; i < kNumCriteria - 1; ++i)
        if (!SC::FieldsMatch(a.criteria[i], b.criteria[i], usedAfter(inUseA, i)))
            return false;
    return SC::FieldsMatch(a.criteria[kNumCriteria - 1], b.criteria[kNumCriteria - 1], false);
}

void putOperator(Appender& out, std::int32_t combine)
{
    switch (combine) {
    case SC::combineAndNot: out.lit(" and not ...\n"); break;
    case SC::combineOr: out.lit(" or ...\n"); break;
    default: out.lit(" and ...\n"); break;
    }
}

// One if-block per set of groups with equal start criteria; each disallows its groups unless
// the criteria hold.
void startCriteriaBlocks(Appender& out, const Survey& s)
{
    const bool beat = !s.beatGroups.empty();
    const std::string_view guard = beat ? "and ($EVENT_NOTE >= 0 and $EVENT_VELOCITY >= 0))" : ")";
    const auto n = static_cast<std::size_t>(s.numGroups);
    std::vector<GroupCriteria> criteria(n);
    for (std::size_t g = 0; g < n; ++g)
        criteria[g] = describe(s.groups[g]);
    // Groups with equal criteria fold into one block, written where the first of them comes. One
    // pass in group order sorts the foldable groups into their sets: an open-addressed table holds
    // each set's first group under its digest (sets whose digests collide lie side by side), and
    // every group links to the next one of its set.
    constexpr std::uint32_t kNone = UINT32_MAX;
    const std::size_t numHandled = std::min<std::size_t>(n, kHandledGroupBits);
    std::vector<std::uint32_t> firstOfSet(numHandled, kNone);
    std::vector<std::uint32_t> nextOfSet(numHandled, kNone);
    {
        std::size_t slots = 16;
        while (slots < 2 * numHandled)
            slots *= 2;
        std::vector<std::uint32_t> sets(slots, kNone);
        std::vector<std::uint32_t> lastOfSet(numHandled, kNone);
        for (std::size_t g = 0; g < numHandled; ++g) {
            const GroupCriteria& cg = criteria[g];
            if (!cg.foldable)
                continue;
            std::size_t at = static_cast<std::size_t>(cg.digest ^ (cg.digest >> 29)) & (slots - 1);
            for (;; at = (at + 1) & (slots - 1)) {
                const std::uint32_t first = sets[at];
                if (first == kNone) {
                    sets[at] = static_cast<std::uint32_t>(g);
                    firstOfSet[g] = static_cast<std::uint32_t>(g);
                    lastOfSet[g] = static_cast<std::uint32_t>(g);
                    break;
                }
                const GroupCriteria& cf = criteria[first];
                if (cf.digest == cg.digest && cf.inUse == cg.inUse && sameCriteria(s.groups[first], s.groups[g], cf.inUse)) {
                    firstOfSet[g] = first;
                    nextOfSet[lastOfSet[first]] = static_cast<std::uint32_t>(g);
                    lastOfSet[first] = static_cast<std::uint32_t>(g);
                    break;
                }
            }
        }
    }

    // Most of the text is a block head per set and a line per group.
    out.reserve(n * 32);
    std::int64_t randomTerm = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const GroupInput& group = s.groups[j];
        const GroupCriteria& cj = criteria[j];
        // A later group of a set is written with the first, or left out as the first is.
        if ((j < numHandled && firstOfSet[j] != kNone && firstOfSet[j] != j) || (!beat && cj.inUse == 0))
            continue;
        out.lit("\tif(not (");
        bool termBefore = false;
        for (int i = 0; i < kNumCriteria; ++i) {
            // A missing group object (a damaged instrument) has the reset criteria: none in use.
            const CriterionInput& c = group.criteria[i];
            const int mode = usedMode(c);
            bool wrote = false;
            if (mode == SC::modeNone) {
                if (!termBefore) {
                    if (beat)
                        out.lit("($EVENT_NOTE >= 0 and $EVENT_VELOCITY >= 0)");
                    wrote = beat;
                    termBefore = true;
                }
            } else {
                if (termBefore)
                    out.lit("\t\t");
                switch (mode) {
                case SC::modeKey:
                    out.lit("($keySelectRange_");
                    out.num(s.keyRangeOf[j * kNumCriteria + static_cast<std::size_t>(i)]);
                    out.lit(" = 1");
                    out.lit(guard);
                    break;
                case SC::modeController:
                    out.lit("(in_range(%CC[");
                    out.num(c.controller);
                    out.lit("], ");
                    out.num(c.controllerLow);
                    out.lit(", ");
                    out.num(c.controllerHigh);
                    out.lit(")");
                    out.lit(guard);
                    break;
                case SC::modeCycle:
                    out.lit("($curIdxRoundRobin = ");
                    out.num(c.cycleClass);
                    out.lit(guard);
                    break;
                case SC::modeRandom:
                    out.lit("($curIdxRandom = ");
                    out.num(randomTerm++);
                    out.lit(guard);
                    break;
                default:
                    if (c.sequencerOnly != 0)
                        out.put("(get_event_par($EVENT_ID,$OV_SYS_EVENT_PAR_1) = (%d + 1000) and "
                                "get_event_par($EVENT_ID,$OV_SYS_EVENT_PAR_2) = (%d + 1000))",
                                {c.sliceZone, c.slice});
                    else
                        out.put("($EVENT_NOTE >= 0 or (get_event_par($EVENT_ID,$OV_SYS_EVENT_PAR_1) = (%d + 1000) and "
                                "get_event_par($EVENT_ID,$OV_SYS_EVENT_PAR_2) = (%d + 1000)))",
                                {c.sliceZone, c.slice});
                    break;
                }
                wrote = true;
                termBefore = true;
            }
            if (wrote && i < kNumCriteria - 1 && usedAfter(cj.inUse, i))
                putOperator(out, c.combineWithNext);
        }
        out.lit("))\n\t\t\tdisallow_group(");
        out.num(static_cast<std::int64_t>(j));
        out.lit(")\n");
        if (j < numHandled && cj.foldable) {
            for (std::uint32_t l = nextOfSet[j]; l != kNone; l = nextOfSet[l]) {
                out.lit("\t\t\tdisallow_group(");
                out.num(l);
                out.lit(")\n");
            }
        }
        out.lit("\tend if\n");
    }
}

void slot7Note(Appender& out, const Survey& s)
{
    int step = 1;
    if (!s.rlsTrigGroups.empty()) {
        out.put("\n\t{%d. release triggering:}\n", {step++});
        out.put("USE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n"
                "\tif(get_event_par($EVENT_ID,$OV_SYS_EVENT_PAR_3) > 0) {came from rls. trigg?}\n"
                "\t\tdisallow_group($ALL_GROUPS)\n");
        const auto chunks = static_cast<std::int64_t>(numArrayChunks(s.rlsTrigGroups.size()));
        for (std::int64_t c = 0; c < chunks; ++c)
            out.put("\t\t$counter := 0\n\t\twhile($counter < num_elements(%%rlsTrigGroups_%d))\n"
                    "\t\t\tallow_group(%%rlsTrigGroups_%d[$counter])\n\t\t\tinc($counter)\n\t\tend while\n",
                    {c, c});
        out.put("\telse\n");
        for (std::int64_t c = 0; c < chunks; ++c)
            out.put("\t\t_reset_rls_trig_counter($EVENT_NOTE)\n\t\t$counter := 0\n"
                    "\t\twhile($counter < num_elements(%%rlsTrigGroups_%d))\n"
                    "\t\t\tdisallow_group(%%rlsTrigGroups_%d[$counter])\n\t\t\tinc($counter)\n\t\tend while\n",
                    {c, c});
        out.put("\tend if\nEND_USE_CODE\n");
    }
    out.put("\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_GROUP_START)\n");
    if (!s.keyRanges.empty()) {
        out.put("\n\t{%d. setup key select:}\n", {step++});
        std::int32_t lowest = s.keyRanges.front().first;
        std::int32_t highest = s.keyRanges.front().second;
        for (const auto& [low, high] : s.keyRanges) {
            lowest = std::min(lowest, low);
            highest = std::max(highest, high);
        }
        out.put("\tif(in_range($EVENT_NOTE, %d, %d))\n", {lowest, highest});
        for (std::size_t i = 0; i < s.keyRanges.size(); ++i) {
            out.lit("\t\t$keySelectRange_");
            out.num(static_cast<std::int64_t>(i));
            out.lit(" := 0\n");
        }
        for (std::size_t i = 0; i < s.keyRanges.size(); ++i) {
            out.lit("\t\t\tif(in_range($EVENT_NOTE, ");
            out.num(s.keyRanges[i].first);
            out.lit(", ");
            out.num(s.keyRanges[i].second);
            out.lit("))\n\t\t\t\t$keySelectRange_");
            out.num(static_cast<std::int64_t>(i));
            out.lit(" := 1\n\t\t\tend if\n");
        }
        out.put("\tend if\n");
    }
    out.put("\n\t{%d. check group start criteria:}\n", {step++});
    if (s.numRoundRobin > 0)
        out.put("\tif(get_event_par($EVENT_ID,$OV_SYS_EVENT_PAR_3) = 0) {only inc if this did NOT come from rls. trigg!}\n"
                "\t\tinc($curIdxRoundRobin)\n\t\t$curIdxRoundRobin := $curIdxRoundRobin mod $numRoundRobin\n\tend if\n\n");
    if (s.numRandom > 0)
        out.put("\t$curIdxRandom := random(0, $numRandom - 1)\n");
    startCriteriaBlocks(out, s);
    out.put("\nEND_USE_CODE\n");
    for (int g : s.beatGroups) {
        out.lit("\n\n\tdisallow_group(");
        out.num(g);
        out.lit(") {internal-trigger beatmachine group!}\n");
    }
}

void slot7Controller(Appender& out, const ProgramInput& program)
{
    if (program.useStdCC_7_10)
        out.put("\t{use std. CC7 / CC10 controllers for volume and pan:}\n\tselect($CC_NUM)\n\t\tcase 7\n"
                "\t\t\t_set_engine_par($ENGINE_PAR_VOLUME, %%CC[7] * %d, -1, -1, -1)\n\t\tcase 10\n"
                "\t\t\t_set_engine_par($ENGINE_PAR_PAN, %%CC[10] * 7874, -1, -1, -1)\n\tend select\n",
                {cc7VolumeFactor(program.cc7MaxVolume)});
    if (program.useStdCC_120_123)
        out.put("\t{use std. CC120 / CC123 controllers for all notes / sounds off:}\n\tselect($CC_NUM)\n"
                "\t\tcase 120\n\t\t\tfade_out($ALL_EVENTS,10000,1)\n\t\t\tnote_off($ALL_EVENTS)\n"
                "\t\tcase 123\n\t\t\tnote_off($ALL_EVENTS)\n\tend select\n");
}

// Callback kinds in the order a slot's sections are joined.
enum Section { kInit, kNote, kController, kRelease, kNumSections };
constexpr const char* kHeaders[kNumSections] = {"on init\n", "on note\n", "on controller\n", "on release\n"};

void join(std::string& text, const std::string (&sections)[kNumSections])
{
    text.clear();
    std::size_t size = 0;
    for (const std::string& section : sections)
        size += section.size() + 32;
    text.reserve(size);
    for (int k = 0; k < kNumSections; ++k) {
        if (sections[k].empty())
            continue;
        text += kHeaders[k];
        text += sections[k];
        text += "end on\n\n\n";
    }
}

bool sameText(const BString& stored, const std::string& generated)
{
    const char* text = stored.c_str();
    if (text == nullptr)
        return generated.empty();
    return std::string_view(text) == generated;
}

// The three texts of slots 5, 6 and 7 from the memo's inputs.
void writeTexts(Memo& memo)
{
    const Survey s = survey(memo);
    const ProgramInput& program = memo.program;
    std::string sections[3][kNumSections];
    {
        Appender init(sections[0][kInit]), note(sections[0][kNote]);
        Appender controller(sections[0][kController]), release(sections[0][kRelease]);
        slot5Init(init, program, s);
        slot5Note(note, program, s);
        slot5Controller(controller, s);
        slot5Release(release, s);
    }
    {
        Appender init(sections[1][kInit]), note(sections[1][kNote]), release(sections[1][kRelease]);
        slot6(init, note, release, s);
    }
    {
        Appender init(sections[2][kInit]), note(sections[2][kNote]), controller(sections[2][kController]);
        slot7Init(init, program, s);
        slot7Note(note, s);
        slot7Controller(controller, program);
    }
    for (int k = 0; k < 3; ++k)
        join(memo.texts[k], sections[k]);
}

} // namespace

bool BEngine::GenerateSysScript(int programIdx, bool compare)
{
    BProgram* program = GetProgram(programIdx);
    if (program == nullptr)
        return false;
    for (int slot = 5; slot < BProgram::kNumScriptSlots; ++slot)
        program->scriptPars[slot].recompile = true;

    if (program->sysScriptMemo == nullptr)
        program->sysScriptMemo.reset(new Memo);
    Memo& memo = *program->sysScriptMemo;
    if (!refreshInputs(*program, memo)) {
        writeTexts(memo);
        memo.valid = true;
    }
    const std::string (&texts)[3] = memo.texts;

    if (compare) {
        for (int k = 0; k < 3; ++k)
            if (!sameText(program->scriptPars[5 + k].source, texts[k]))
                return true;
        return false;
    }
    for (int k = 0; k < 3; ++k)
        program->scriptPars[5 + k].source = texts[k].empty() ? nullptr : texts[k].c_str();
    return false;
}
