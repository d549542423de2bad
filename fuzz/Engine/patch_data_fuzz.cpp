// Bare patch bodies from outside (header, compressed chunk tree): the header checks, the stated
// lengths against the file, the checksum and the decompression must refuse every damage with a
// result code, never read or write outside the file or the body, nor allocate what the file
// cannot hold. A body that extracts holds exactly the stated uncompressed length.
//
// Input: one byte of flags (bit 0: make the header's checks pass again after the damage), then
// the file.

#include "EngineFuzzSupport.h"

#include "Engine/Serialization/BSerError.h"

namespace {

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    auto add = [&](const std::string& name, std::uint8_t flags, const fuzz::Bytes& image) {
        fuzz::Bytes b{flags};
        b.insert(b.end(), image.begin(), image.end());
        out.emplace_back(name, b);
    };
    fuzz::Bytes tree;
    for (int i = 0; i < 3000; ++i)
        tree.push_back(static_cast<std::uint8_t>((i / 50) % 3 == 0 ? i / 50 : i * 131));
    add("instrument", 0, fuzz::patchImage(tree, &BPatchHeaderV42::InitializeToNew_OTI));
    add("instrument-repair", 1, fuzz::patchImage(tree, &BPatchHeaderV42::InitializeToNew_OTI));
    fuzz::Bytes big(70000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i % 251 < 200 ? 7 : i);
    add("multi-level2", 1, fuzz::patchImage(big, &BPatchHeaderV42::InitializeToNew_OTM));
    add("tiny", 1, fuzz::patchImage(fuzz::Bytes{1}, &BPatchHeaderV42::InitializeToNew_OTZ));
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    fuzz::Bytes image(data + 1, data + size);
    if (data[0] & 1)
        fuzz::repairChecks(image);
    BFileMem file;
    if (file.OpenMem(image.data(), static_cast<int>(image.size()), false) != BFile::kOk)
        return 0;
    BPatchHeaderV42 header;
    OV::GP::MemoryStream body;
    const int result = fuzz::engine().ExtractPatchData(file, header, body, nullptr);
    if (result < SER::eSerSuccess || result > SER::eSerOtherException)
        __builtin_trap();
    if (result == SER::eSerSuccess) {
        const auto& storage = body.getMemoryStorage();
        if (storage.getSize() != header.GetUncompressedLength() || storage.getPos64() != 0)
            __builtin_trap();
        if (header.GetBodyLength() > image.size() - BPatchHeaderV42::kSize)
            __builtin_trap();
    }
    return 0;
}
