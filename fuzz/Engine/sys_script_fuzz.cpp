// The system scripts written from an instrument's settings, which come from instrument files:
// whatever the settings (group counts, start-criterion modes, fields and operators, release
// triggers, beat-machine groups, zones and their reference flags, zones naming no group), the
// generator must not crash; texts written over the inputs it kept from the input before equal
// those written afresh; compare mode right after writing finds nothing changed; and when every
// setting lies within its range, the three texts compile without a message.
//
// Input: a program record, then group records until the input ends (at most kMaxGroups).
//   program: cc64Mode (u8, as the mode bytes below), default key switch (i16), flags (u8: bit 0 standard volume and pan,
//            bit 1 standard all-notes-off), cc7 maximum volume (i8), transpose (i8), group count (u8)
//   group:   flags (u8: bit 0 release trigger, bit 1 note-monophonic, bit 2 beat machine,
//            bit 3 slice auto-play, bits 4-5 zone count, bits 6-7 which zone is the reference
//            zone, 3 none), then 4 criteria of: mode (u8), operator (u8), key low and high (u8),
//            controller (u8), controller low and high (u8), cycle class (i32), slice zone (i32),
//            slice (i32), sequencer-only (u8). Bytes below 0xC0 are taken modulo the field's count
//            (6 modes, 3 operators, 128 keys or controller values); higher ones give values outside
//            the ranges. A flags byte of 0xFF gives its group a zone whose group index names no group.

#include "EngineFuzzSupport.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParScript.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Parameters/BParStartCriteria.h"
#include "Engine/Script/BScriptParser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using SC = BParStartCriteria;

constexpr int kMaxGroups = 64;

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_pos >= m_size; }
    // Past the end every field reads 0.
    std::uint8_t u8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::int16_t i16() { return static_cast<std::int16_t>(u8() | (u8() << 8)); }
    std::int32_t i32()
    {
        std::uint32_t v = 0;
        for (int b = 0; b < 4; ++b)
            v |= static_cast<std::uint32_t>(u8()) << (8 * b);
        return static_cast<std::int32_t>(v);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

std::int32_t enumValue(std::uint8_t b, std::int32_t count)
{
    if (b < 0xC0)
        return b % count;
    return b == 0xFF ? -1 : count + (b - 0xC0);
}

// A 7-bit field: bytes below 0xC0 modulo 128, higher ones outside 0..127 (above, then below).
std::int32_t midiValue(std::uint8_t b)
{
    if (b < 0xC0)
        return b % 128;
    return b < 0xE0 ? 128 + (b - 0xC0) * 1000 : -(b - 0xDF);
}

bool within(std::int32_t v, std::int32_t low, std::int32_t high)
{
    return v >= low && v <= high;
}

// Mode and operator in range, and the fields the mode reads (the others never reach the text).
bool criterionInRange(const SC& c)
{
    if (!within(c.mode, 0, SC::kNumModes - 1) || !within(c.combineWithNext, 0, SC::kNumCombines - 1))
        return false;
    switch (c.mode) {
    case SC::modeKey: return within(c.keyLow, 0, 127) && within(c.keyHigh, 0, 127);
    case SC::modeController:
        return within(c.controller, 0, 127) && within(c.controllerLow, 0, 127) && within(c.controllerHigh, 0, 127);
    case SC::modeCycle: return c.cycleClass >= 0;
    case SC::modeSlice: return c.sliceZone >= -1 && c.slice >= -1;
    default: return true;
    }
}

// Encoding helpers for the seeds.
struct Writer {
    fuzz::Bytes bytes;
    void u8(int v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void i16(int v)
    {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void i32(std::int32_t v)
    {
        for (int b = 0; b < 4; ++b)
            u8((static_cast<std::uint32_t>(v) >> (8 * b)) & 0xFF);
    }
    void program(int cc64, int keySwitch, int flags, int cc7, int transpose, int groups)
    {
        u8(cc64);
        i16(keySwitch);
        u8(flags);
        u8(cc7);
        u8(transpose);
        u8(groups);
    }
    void criterion(int mode, int op, int keyLow, int keyHigh, int controller, int ccLow, int ccHigh, int cycle,
                   int sliceZone, int slice, bool seqOnly)
    {
        u8(mode);
        u8(op);
        u8(keyLow);
        u8(keyHigh);
        u8(controller);
        u8(ccLow);
        u8(ccHigh);
        i32(cycle);
        i32(sliceZone);
        i32(slice);
        u8(seqOnly ? 1 : 0);
    }
    void emptyCriterion() { criterion(0, 0, 24, 24, 1, 0, 64, 0, -1, -1, false); }
};

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    {
        Writer w;
        w.program(0, -1, 0, 0, 0, 1);
        out.emplace_back("plain", w.bytes);
    }
    {
        Writer w;
        w.program(1, 36, 3, 6, -3, 3);
        for (int g = 0; g < 3; ++g) {
            w.u8(g == 1 ? 0x13 : 0x10); // one zone each; group 1 release-triggered
            w.criterion(1, 0, 36 + (g & 1), 36 + (g & 1), 1, 0, 64, 0, -1, -1, false);
            w.criterion(2, 2, 0, 0, 11, 10, 100, 0, -1, -1, false);
            w.emptyCriterion();
            w.emptyCriterion();
        }
        out.emplace_back("key switches", w.bytes);
    }
    {
        Writer w;
        w.program(3, -1, 1, 12, 5, 4);
        for (int g = 0; g < 4; ++g) {
            w.u8(g < 2 ? 0x24 + 0x40 : 0x01); // groups 0, 1: beat machine, two zones, the second the reference
            w.criterion(g % 2 ? 4 : 3, 1, 0, 0, 1, 0, 64, g, -1, -1, false);
            w.criterion(5, 0, 0, 0, 1, 0, 64, 0, g, 2, g % 2 == 0);
            w.criterion(4, 2, 0, 0, 1, 0, 64, 0, -1, -1, false);
            w.criterion(3, 0, 0, 0, 1, 0, 64, 1, -1, -1, false);
        }
        out.emplace_back("beat groups and cycles", w.bytes);
    }
    {
        Writer w;
        w.program(0, 60, 2, -12, 0, 30);
        for (int g = 0; g < 30; ++g) {
            w.u8(g % 3 == 0 ? 0x01 : 0x03);
            w.emptyCriterion();
            w.emptyCriterion();
            w.emptyCriterion();
            w.criterion(1, 0, 60, 64, 1, 0, 64, 0, -1, -1, false);
        }
        out.emplace_back("release triggers", w.bytes);
    }
    {
        Writer w;
        w.program(200, 0x7FFF, 0xFF, 0x80, 0x80, 2);
        w.u8(0xFF);
        w.criterion(0xFE, 0xFE, 0xFF, 0x80, 0x80, 0xFF, 0x7F, 0x7FFFFFFF, INT32_MIN, INT32_MIN, true);
        w.criterion(3, 0xC5, 0, 0, 1, 0, 64, -5, -1, -1, false);
        w.criterion(1, 0, 0x80, 0x7F, 1, 0, 64, 0, -1, -1, false);
        w.criterion(0xC0, 0, 0, 0, 1, 0, 64, 0, -1, -1, false);
        out.emplace_back("out of range", w.bytes);
    }
    return out;
}

void compileOrAbort(BEngine& engine, BProgram& program)
{
    BScriptParser::ConditionSet conditions;
    for (int slot = 5; slot < BProgram::kNumScriptSlots; ++slot) {
        const char* text = program.scriptPars[slot].source.c_str();
        if (text == nullptr)
            continue;
        BScriptParser parser(&engine);
        parser.SetEnvironment(0, slot);
        parser.AttachConditionSet(&conditions);
        parser.ReadScript(text, false, false);
        if (parser.GetNumErrors() != 0 || !parser.GetErrorText().empty()) {
            std::fprintf(stderr, "slot %d: %s\n%s\n", slot, parser.GetErrorText().c_str(), text);
            std::abort();
        }
    }
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    BEngine& engine = fuzz::engine();
    fuzz::resetProgram();
    BProgram& program = fuzz::program();
    Reader in(data, size);

    program.cc64Mode = enumValue(in.u8(), 4);
    program.defaultKeyKeySwitch = in.i16();
    const std::uint8_t flags = in.u8();
    program.useStdCC_7_10 = (flags & 1) != 0;
    program.useStdCC_120_123 = (flags & 2) != 0;
    program.cc7MaxVolume = in.i8();
    program.transpose = in.i8();
    const int numGroups = 1 + in.u8() % kMaxGroups;
    bool inRange = within(program.cc64Mode, 0, 3);

    // A zone whose group index names no group, put back before the instrument is reset.
    std::vector<std::pair<BZone*, std::int32_t>> strayZones;
    for (int g = 0; g < numGroups; ++g) {
        if (g >= program.GetNumGroups() && program.AddGroup(-1, nullptr, false) < 0)
            std::abort();
        BGroup& group = *program.GetGroup(g);
        const std::uint8_t gf = in.u8();
        group.releaseTrigger = (gf & 1) != 0;
        group.releaseTriggerNoteMonophonic = (gf & 2) != 0;
        group.srcMode.mode = (gf & 4) != 0 ? BParSrcMode::srcBeatMachine : BParSrcMode::srcSampler;
        group.srcMode.sliceAutoPlay = (gf & 8) != 0;
        const int numZones = (gf >> 4) & 3;
        const int reference = gf >> 6;
        for (int z = 0; z < numZones; ++z) {
            const int zoneIdx = program.AddZone(g, nullptr);
            if (zoneIdx < 0)
                std::abort();
            BZone* zone = program.GetZone(zoneIdx);
            zone->isReferenceZone = z == reference;
            if (gf == 0xFF && z == 0) {
                strayZones.emplace_back(zone, zone->groupIdx);
                zone->groupIdx = g % 2 == 0 ? kMaxGroups + 1000 : -7;
            }
        }
        for (SC& c : group.startCriteria) {
            c.mode = enumValue(in.u8(), SC::kNumModes);
            c.combineWithNext = enumValue(in.u8(), SC::kNumCombines);
            c.keyLow = midiValue(in.u8());
            c.keyHigh = midiValue(in.u8());
            c.controller = midiValue(in.u8());
            c.controllerLow = midiValue(in.u8());
            c.controllerHigh = midiValue(in.u8());
            c.cycleClass = in.i32();
            c.sliceZone = in.i32();
            c.slice = in.i32();
            c.sequencerOnly = in.u8() != 0;
            inRange = inRange && criterionInRange(c);
        }
    }

    if (engine.GenerateSysScript(0, false))
        std::abort();
    program.sysScriptMemo.reset();
    if (engine.GenerateSysScript(0, true))
        std::abort();
    for (int slot = 5; slot < BProgram::kNumScriptSlots; ++slot)
        program.scriptPars[slot].recompile = false;
    if (engine.GenerateSysScript(0, true))
        std::abort();
    for (int slot = 5; slot < BProgram::kNumScriptSlots; ++slot)
        if (!program.scriptPars[slot].recompile)
            std::abort();
    if (inRange)
        compileOrAbort(engine, program);

    for (auto& [zone, groupIdx] : strayZones)
        zone->groupIdx = groupIdx;
    return 0;
}
