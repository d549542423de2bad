// Patch headers of every generation from outside: the generation probes over memory and over a
// file, the byte-order tests and swaps of the 170- and 222-byte headers, the digest and library
// fields of the current header, and the sound-info record that may follow a body.

#include "FuzzSupport.h"

#include "Core/BCheckPatchHeader.h"
#include "Core/BFile.h"
#include "Core/BPatchHeaderV2.h"
#include "Core/BPatchHeaderV42.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

void put(fuzz::Bytes& b, std::size_t at, std::uint32_t v, int size, bool bigEndian)
{
    for (int i = 0; i < size; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (bigEndian ? size - 1 - i : i)));
}

fuzz::Bytes olderHeader(std::size_t size, std::uint32_t magic, std::uint16_t version, bool bigEndian)
{
    fuzz::Bytes b(size, 0);
    put(b, 0, magic, 4, bigEndian);
    put(b, 8, version, 2, bigEndian);
    if (size >= BPatchHeaderV2::kSize)
        put(b, BPatchHeaderV2::kMonolithOffset, 1, 4, bigEndian);
    return b;
}

fuzz::Bytes bytesOf(const BPatchHeaderV42& h)
{
    return fuzz::Bytes(h.bytes, h.bytes + BPatchHeaderV42::kSize);
}

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    out.emplace_back("prev2", olderHeader(36, 0x10874353, 0x00FF, false));
    out.emplace_back("prev2-swapped", olderHeader(36, 0xB36EE55E, 0x0010, true));
    out.emplace_back("v2", olderHeader(170, 0x7FA89012, 0x0100, false));
    out.emplace_back("v2-swapped", olderHeader(170, 0xAB85EF01, 0x010F, true));

    void (BPatchHeaderV42::*const makers[])() = {
        &BPatchHeaderV42::InitializeToNew_OTM,        &BPatchHeaderV42::InitializeToNew_OTI,
        &BPatchHeaderV42::InitializeToNew_OTB,        &BPatchHeaderV42::InitializeToNew_OTP,
        &BPatchHeaderV42::InitializeToNew_OTG,        &BPatchHeaderV42::InitializeToNew_OTZ,
        &BPatchHeaderV42::InitializeToNew_OutputConf, &BPatchHeaderV42::InitializeToNew_OQSN,
    };
    int n = 0;
    for (auto make : makers) {
        BPatchHeaderV42 h;
        (h.*make)();
        h.SetAuthor("fuzz");
        h.SetLibraryField(static_cast<std::uint16_t>(0x1234 + n));
        h.CalcHashSum();
        fuzz::Bytes b = bytesOf(h);
        // The sound-info record after the header, as a bare patch file with sound info ends.
        BPatchMetaInfoHeader meta;
        meta.Init(static_cast<std::uint32_t>(16 * n));
        b.insert(b.end(), meta.bytes, meta.bytes + BPatchMetaInfoHeader::kSize);
        out.emplace_back("current-" + std::to_string(n++), b);
    }
    BPatchHeaderV42 swapped;
    swapped.InitializeToNew_OTI();
    swapped.CalcHashSum();
    swapped.SwapByteOrder();
    out.emplace_back("current-swapped", bytesOf(swapped));
    return out;
}

// A zero-padded copy of the first bytes of the input.
template <std::size_t N>
void copyPadded(unsigned char (&to)[N], const std::uint8_t* data, std::size_t size)
{
    std::memset(to, 0, N);
    std::memcpy(to, data, std::min(size, N));
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    // The probe over an exact-size copy, so a read past the block is seen by the address sanitizer.
    fuzz::Bytes block(data, data + size);
    const int length = static_cast<int>(size);
    const int generation = BCheckPatchHeader::GetHeaderVersionPreOVS(size ? block.data() : nullptr, length);
    if (generation < BCheckPatchHeader::kGenNone || generation > BCheckPatchHeader::kGenCurrent)
        __builtin_trap();
    // Without the magic and the version field there is no generation.
    if (size < 10 && generation != BCheckPatchHeader::kGenNone)
        __builtin_trap();
    if (BCheckPatchHeader::CheckPreV2(size ? block.data() : nullptr, length) != (generation == BCheckPatchHeader::kGenPreV2))
        __builtin_trap();

    // The file probe reads the same bytes and keeps the position.
    {
        BFileMem file;
        if (file.OpenMem(block.data(), length, false) == BFile::kOk && file.IsOpen()) {
            file.Seek(length / 2, false);
            const std::int64_t at = file.Tell();
            if (BCheckPatchHeader::GetHeaderVersionPreOVS(file) != generation || file.Tell() != at)
                __builtin_trap();
            const int headerSize = BCheckPatchHeader::GetHeaderSizePreOVS(file);
            if (headerSize != 0 && headerSize != 36 && headerSize != 170 && headerSize != 222)
                __builtin_trap();
            // The sound-info record at every position the reader might meet it.
            for (int offset : {0, 36, 170, 222, length - 12}) {
                if (offset < 0)
                    continue;
                file.Seek(offset, false);
                BPatchMetaInfoHeader meta;
                if (meta.Read(file) &&
                    (meta.GetMagic() != BPatchMetaInfoHeader::metaMagic ||
                     meta.GetPayloadLength() >= BPatchMetaInfoHeader::kMaxPayloadLength))
                    __builtin_trap();
            }
        }
    }

    // Version-2 header: swapping is its own inverse and flips the byte-order test of a known magic.
    {
        BPatchHeaderV2 h;
        copyPadded(h.bytes, data, size);
        const BPatchHeaderV2 original = h;
        const bool swapped = h.IsByteSwapped();
        h.SwapByteOrder();
        if (swapped && h.IsByteSwapped())
            __builtin_trap();
        h.SwapByteOrder();
        if (std::memcmp(h.bytes, original.bytes, sizeof h.bytes) != 0)
            __builtin_trap();
        (void)h.GetMonolith();
        (void)h.GetLibraryId();
        (void)h.GetFlags();
    }

    // Current header: the checks a reader makes, in the order it makes them.
    {
        BPatchHeaderV42 h;
        copyPadded(h.bytes, data, size);
        const BPatchHeaderV42 original = h;
        h.SwapByteOrder();
        h.SwapByteOrder();
        if (std::memcmp(h.bytes, original.bytes, sizeof h.bytes) != 0)
            __builtin_trap();
        if (h.IsByteSwapped())
            h.SwapByteOrder();
        const bool valid = h.IsMagicAndVersionValid();
        const bool hashOk = h.CheckHashSum();
        (void)valid;
        (void)hashOk;
        std::uint32_t first = 0, second = 0;
        h.LibraryIds(first, second);
        if ((h.GetLibraryFlags() & BPatchHeaderV42::kFlagFingerprint) && first != 0)
            __builtin_trap();
        (void)h.GetSampleBytes();
        // A digest just computed is accepted whatever the header holds.
        h.CalcHashSum();
        if (!h.CheckHashSum())
            __builtin_trap();
    }
    return 0;
}
