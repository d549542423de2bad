// The filter effect's chunk body and the fixed filter type ids that files and scripts use.
#include "Engine/Parameters/BParFXStructs.h"

#include "StoredForms/BParFXChunkHelpers.h"

#include <array>

using namespace fxchunk;
using OV::GP::Stream;

namespace {

// Filter type numbers 0..127 are scanned to build the reverse table, and ids 0..127 index it. A
// new id from FixIdOf must stay below 128, or the constexpr table no longer compiles.
constexpr int kNumFilterTypes = 128;
constexpr int kNumFixIds = 128;

// Maps an in-memory type to its stored id, one shifted range at a time. The ranges must not
// collide: 22..33 become 30..41 and 86..88 become 22..24. Id 0 stands for a type without one.
constexpr std::int32_t FixIdOf(std::int32_t t) noexcept
{
    auto in = [t](int lo, int hi) { return t >= lo && t <= hi; };
    if (in(2, 4) || in(6, 17) || t == 19)
        return t;
    if (in(22, 33))
        return t + 8;
    if (in(36, 37))
        return t + 14;
    if (in(40, 42))
        return t + 12;
    if (in(45, 48))
        return t + 10;
    if (in(51, 54))
        return t + 8;
    if (in(57, 59))
        return t + 6;
    if (in(62, 63))
        return t + 8;
    if (in(66, 67))
        return t + 24;
    if (in(70, 78))
        return t + 30;
    if (t == 82)
        return 120;
    if (in(86, 88))
        return t - 64;
    return 0;
}

constexpr std::array<std::int32_t, kNumFixIds> MakeTypeOfFixId()
{
    std::array<std::int32_t, kNumFixIds> table{};
    // Inverting FixIdOf here keeps both directions in step. Ids without a type keep the 0 from the
    // initialiser.
    for (int t = 0; t < kNumFilterTypes; ++t)
        if (const std::int32_t id = FixIdOf(t); id != 0)
            table[static_cast<std::size_t>(id)] = t;
    return table;
}

constexpr std::array<std::int32_t, kNumFixIds> kTypeOfFixId = MakeTypeOfFixId();

bool IsLadder(std::int32_t t) noexcept { return t >= 22 && t <= 33; }

} // namespace

BParFXFilter::eTypeFixId BParFXFilter::typeToFixtype(eType type) noexcept
{
    return static_cast<eTypeFixId>(FixIdOf(type));
}

BParFXFilter::eType BParFXFilter::fixtypeToType(eTypeFixId id) noexcept
{
    // The id comes straight from a stream, so the bounds test must precede the table access.
    // Out-of-range ids and gaps such as 18 both give type 0.
    if (id < 0 || id >= kNumFixIds)
        return static_cast<eType>(0);
    return static_cast<eType>(kTypeOfFixId[static_cast<std::size_t>(id)]);
}

namespace {

// The value groups of a filter type, in stored order. Version 0x80 stored only the groups that
// every version has; the others came with 0x90.
template <class Filter, class F32>
void ForEachGroupValue(Filter& f, std::int32_t t, bool allGroups, F32&& onValue)
{
    // Reader and writer share this walk, so the order of the calls is the file layout. Type 57
    // gives multi_svf_bw, cutoff, resonance; with allGroups false it gives just the last two.
    auto in = [t](int lo, int hi) { return t >= lo && t <= hi; };
    if (allGroups) {
        if (IsLadder(t) || t == 62 || t == 63)
            onValue(f.filter_ingain);
        if (t == 66 || t == 67) {
            onValue(f.talk);
            onValue(f.sharp);
            onValue(f.frm_size);
        }
        if (in(57, 59))
            onValue(f.multi_svf_bw);
        if (t == 82) {
            onValue(f.cutoffLP);
            onValue(f.cutoffHP);
        }
    }
    // Types 66, 67 and 82 have value groups of their own above and take no cutoff and resonance
    // pair.
    if (in(2, 83) && t != 66 && t != 67 && t != 82) {
        onValue(f.cutoff);
        onValue(f.resonance);
    }
    if (t == 19) {
        for (auto* value : {&f.filter_shiftB, &f.filter_shiftC, &f.filter_resB, &f.filter_resC, &f.filter_typeA,
                            &f.filter_typeB, &f.filter_typeC, &f.filter_bypA, &f.filter_bypB, &f.filter_bypC,
                            &f.filter_gain})
            onValue(*value);
    }
    if (in(86, 88)) {
        onValue(f.freq1);
        onValue(f.bw1);
        onValue(f.gain1);
    }
    // The equaliser bands accumulate: type 86 stores three values, 87 six and 88 nine.
    if (in(87, 88)) {
        onValue(f.freq2);
        onValue(f.bw2);
        onValue(f.gain2);
    }
    if (t == 88) {
        onValue(f.freq3);
        onValue(f.bw3);
        onValue(f.gain3);
    }
}

} // namespace

void BParFXFilter::doRead(Stream& stream, std::uint16_t v, SER::ReadContext&)
{
    RequireVersion(v, {0x80, 0x90, 0x91, 0x92});
    type = fixtypeToType(static_cast<eTypeFixId>(stream.readS32()));
    // In 0x92 the id stands twice, with the ladder flag between the two when the first is a ladder
    // type. The second id decides the type.
    if (v == 0x92) {
        if (IsLadder(type))
            ladder = stream.readBoolean();
        type = fixtypeToType(static_cast<eTypeFixId>(stream.readS32()));
    }
    ForEachGroupValue(*this, type, v >= 0x90, [&stream](float& value) { value = stream.readF32(); });
}

void BParFXFilter::doWrite(Stream& stream, SER::WriteContext&) const
{
    const eTypeFixId id = typeToFixtype(static_cast<eType>(type));
    // A type without a fixed id reads back as type 0; its values are laid out for that type so
    // that the reader stays in step with the stream.
    const std::int32_t stored = fixtypeToType(id);
    // The id goes out twice because the 0x92 branch of doRead expects it so.
    stream.writeS32(id);
    if (IsLadder(stored))
        stream.writeBoolean(ladder);
    stream.writeS32(id);
    ForEachGroupValue(*this, stored, true, [&stream](const float& value) { stream.writeF32(value); });
}
