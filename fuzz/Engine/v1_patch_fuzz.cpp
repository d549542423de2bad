// Version-1 patch files from any bytes: the 36-byte header, the zlib body and the text behind it
// through BPatchParser::ReadPatch (instrument or bank, plain or appended, into a group), the
// missing-sample check, and the same bytes as a patch image in memory. Every read ends with one
// of the reader's results, and slot 0 keeps its instrument unless the document itself names it.
//
// Input: one byte of flags, then the file. Bits 0-1: 0 instrument into slot 1, 1 bank, 2 bank
// appended, 3 instrument into group 0 of instrument 0. Bit 2: the header is made here (magic of
// the kind, bit 3 byte-swapped) and the rest is the text, compressed, so that damage reaches the
// grammar and the object readers.

#include "EngineFuzzSupport.h"

#include "Core/BFileCompressed.h"
#include "Engine/Samples/BMissingSamples.h"
#include "Engine/StoredForms/BPatchParser.h"

#include <string>

namespace {

bool knownResult(int r)
{
    return r == 0 || r == 1 || r == 2 || r == 4 || r == 5 || r == 11 || r == 13;
}

fuzz::Bytes withHeader(const std::uint8_t* text, std::size_t size, bool bank, bool swapped)
{
    const std::uint32_t magic = bank ? BPatchParser::kBankMagic : BPatchParser::kInstrumentMagic;
    unsigned char header[36] = {};
    for (int i = 0; i < 4; ++i)
        header[swapped ? 3 - i : i] = static_cast<unsigned char>(magic >> (8 * i));
    header[swapped ? 9 : 8] = 0x40;
    BFileCompressedMem out;
    if (out.OpenMem(nullptr, 0, true) != 0)
        std::abort();
    out.Write_raw(header, sizeof header);
    out.Write(text, static_cast<unsigned>(size));
    out.FlushCompressionStream();
    const auto* bytes = static_cast<const char*>(out.GetInternalBuffer());
    return fuzz::Bytes(bytes, bytes + out.GetLenBytes());
}

void clearOtherSlots(BEngine& engine)
{
    for (int s = 1; s < BBank::kNumSlots; ++s)
        if (engine.GetProgram(s * BEngine::kProgramsPerSlot) != nullptr)
            engine.GetBank()->RemoveProgramContainer(s);
}

fuzz::Seeds seeds()
{
    const auto seed = [](std::uint8_t flags, const std::string& text) {
        fuzz::Bytes bytes{flags};
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    const std::string bank = "<?xml version=\"1.0\"?>\n<OvSS_Bank name=\"b\" version=\"1.0\">"
                             "<Parameters><V name=\"volume\" value=\"0.5\"/></Parameters></OvSS_Bank>\n";
    return {{"bank", seed(4 | 1, bank)}, {"bank-swapped", seed(4 | 8 | 1, bank)}, {"bank-appended", seed(4 | 2, bank)}};
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::ScratchFile instrument(".oti");
    static fuzz::ScratchFile bank(".otm");
    if (size < 1)
        return 0;
    const int mode = data[0] & 3;
    const bool isBank = mode == 1 || mode == 2;
    fuzz::Bytes file = (data[0] & 4) != 0 ? withHeader(data + 1, size - 1, isBank, (data[0] & 8) != 0)
                                          : fuzz::Bytes(data + 1, data + size);
    fuzz::ScratchFile& scratch = isBank ? bank : instrument;
    const BFileName& name = scratch.write(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());

    BEngine& engine = fuzz::engine();
    fuzz::resetProgram();
    BMissingSamples missing;
    {
        BPatchParser checker(&engine);
        const int checked = checker.CheckForSamples(name, missing, (data[0] & 16) != 0, nullptr);
        if (!knownResult(checked) || engine.GetProgram(BEngine::kProgramsPerSlot) != nullptr)
            __builtin_trap();
    }
    {
        BPatchParser reader(&engine);
        const int target = mode == 3 ? 0 : isBank ? -1 : BEngine::kProgramsPerSlot;
        const int group = mode == 3 ? 0 : -1;
        const int result = reader.ReadPatch(name, isBank, target, group, nullptr, false, false, mode == 2);
        if (!knownResult(result) || BPatchParser::ReadRunning())
            __builtin_trap();
        // A group import never removes its target instrument.
        if (mode == 3 && engine.GetProgram(0) == nullptr)
            __builtin_trap();
    }
    clearOtherSlots(engine);
    fuzz::resetProgram();
    {
        BPatchParser reader(&engine);
        const int result = reader.ReadPatchMem(file.data(), static_cast<int>(file.size()), isBank, -1, false);
        if (!knownResult(result))
            __builtin_trap();
    }
    clearOtherSlots(engine);
    fuzz::resetProgram();
    return 0;
}
