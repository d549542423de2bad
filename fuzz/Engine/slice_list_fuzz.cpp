// Slice lists from outside: a stored list as a zone chunk holds it, and the same values taken as
// a file's slice metadata. A stored list is either refused or read whole and written back to the
// same bytes; metadata always gives a list from 0 to its length in ascending order, or none; the
// loops converted over either list stay within it. Input: one byte of options (bit 0: exact
// positions), then the stored list.

#include "EngineFuzzSupport.h"

#include "Engine/Samples/BEnrichedSampleMetaInfo.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Serialization/BSerError.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void put32(fuzz::Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

fuzz::Bytes stored(bool exact, std::uint32_t end, const std::vector<std::int32_t>& at)
{
    fuzz::Bytes b{static_cast<std::uint8_t>(exact ? 1 : 0)};
    put32(b, static_cast<std::uint32_t>(at.size()));
    put32(b, end);
    for (std::int32_t p : at) {
        put32(b, static_cast<std::uint32_t>(p));
        if (exact) {
            const float f = static_cast<float>(p) + 0.5f;
            std::uint32_t bits = 0;
            std::memcpy(&bits, &f, 4);
            put32(b, bits);
        }
        put32(b, 0);
    }
    return b;
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    out.emplace_back("exact", stored(true, 1000, {0, 250, 500, 1000}));
    out.emplace_back("integer", stored(false, 88200, {0, 22050, 44100, 88200}));
    out.emplace_back("unordered", stored(true, 500, {400, -3, 100, 100}));
    fuzz::Bytes tooMany = stored(false, 10, {0});
    tooMany[4] = 0x7F; // a count of 0x7F000001 entries
    out.emplace_back("claims-too-much", tooMany);
    return out;
}

void openRead(OV::GP::MemoryStream& s, std::uint8_t* data, std::size_t size)
{
    if (!s.init(OV::GP::IStorage::eAccessRead, data, size))
        std::abort();
}

// Every converted loop lies within the list's entries.
void checkLoops(BSampleInfo& info, const std::uint8_t* data, std::size_t size)
{
    BLoopSet frames;
    for (int l = 0; l < BLoopSet::kNumLoops && size >= 12; ++l, data += 12, size -= 12) {
        std::int32_t v[3];
        std::memcpy(v, data, sizeof v);
        frames.loops[l].SetLoopMode(v[0] & 0x107);
        frames.loops[l].loopStart = v[1];
        frames.loops[l].loopLength = v[2];
    }
    info.SetLoops(frames);
    const int count = info.GetNumSlices();
    for (int l = 0; l < BLoopSet::kNumLoops; ++l) {
        const BLoop& loop = info.loops.loops[l];
        if (loop.loopStart < 0 || loop.loopLength < 0 || loop.loopStart + loop.loopLength > std::max(count - 1, 0))
            __builtin_trap();
    }
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool exact = (data[0] & 1) != 0;
    fuzz::Bytes copy(data + 1, data + size); // the stream reads from writable memory
    std::uint8_t* body = copy.data();
    const std::size_t bodySize = copy.size();

    BSampleInfo info;
    OV::GP::MemoryStream in;
    openRead(in, body, bodySize);
    bool read = true;
    try {
        info.RetrieveSlices(in, exact);
    } catch (const SER::BSerError&) {
        read = false;
    }
    if (!read && info.HasSliceList())
        __builtin_trap();
    if (read && info.HasSliceList()) {
        OV::GP::MemoryStream out;
        if (!out.init(OV::GP::IStorage::eAccessReadWrite, std::size_t{0}, std::size_t{256}))
            std::abort();
        info.StoreSlices(out, exact);
        auto& storage = out.getMemoryStorage();
        OV::GP::MemoryStream again;
        openRead(again, storage.getData(), static_cast<std::size_t>(storage.getPos64()));
        BSampleInfo back;
        back.RetrieveSlices(again, exact);
        if (back.GetNumSlices() != info.GetNumSlices() || back.GetCoveredLength() != info.GetCoveredLength())
            __builtin_trap();
        for (int i = 0; i < info.GetNumSlices(); ++i) {
            const BSampleInformationEntry& a = *info.GetSlice(i);
            const BSampleInformationEntry& b = *back.GetSlice(i);
            const bool sameExact = a.positionF == b.positionF || (a.positionF != a.positionF && b.positionF != b.positionF);
            if (a.position != b.position || a.flags != b.flags || !sameExact)
                __builtin_trap();
        }
        // Points merged into a list read from outside keep it findable.
        bool existed = false;
        const int index = info.MergeInfoItem(info.GetCoveredLength() / 2, &existed);
        if (index >= 0 && info.GetSlice(index)->position != info.GetCoveredLength() / 2)
            __builtin_trap();
        checkLoops(info, body, bodySize);
    }

    // The same values as a file's slice metadata with the first word as its length.
    BEnrichedSampleMetaInfo meta;
    meta.valid = true;
    for (std::size_t at = 0; at + 4 <= bodySize; at += 4) {
        std::int32_t v = 0;
        std::memcpy(&v, body + at, 4);
        if (at == 0)
            meta.numFrames = v;
        else
            meta.slices.push_back({v, static_cast<float>(v)});
    }
    int last = 0;
    BSampleInfo fromMeta;
    fromMeta.InitializeFromEnrichedSample(meta, 1.0, &last);
    const int count = fromMeta.GetNumSlices();
    if (count > 0) {
        if (fromMeta.GetSlice(0)->position != 0 || fromMeta.GetSlice(count - 1)->position != meta.numFrames ||
            fromMeta.GetCoveredLength() != meta.numFrames || count < 2)
            __builtin_trap();
        for (int i = 1; i < count; ++i)
            if (fromMeta.GetSlice(i)->position <= fromMeta.GetSlice(i - 1)->position)
                __builtin_trap();
        checkLoops(fromMeta, body, bodySize);
    } else if (fromMeta.HasSliceList() || (meta.numFrames > 0 && !meta.slices.empty())) {
        __builtin_trap();
    }
    return 0;
}
