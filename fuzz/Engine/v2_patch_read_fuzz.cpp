// Version-2 patch files from outside through the reader's check mode (mode 0: nothing in the
// engine may change), and version-2 output-configuration files through their reader. Every input
// must end with one of the reader's results; the multi must come out as it went in for patches.
//
// Input: one byte of flags, then the data. Bits 0-1 choose the layer the data stands for:
// 0 the whole file (header and body as given), 1 the compressed body behind a valid header,
// 2 the text, deflated behind a valid header; 3 an output-configuration file whose text the data
// is (bit 2 then gives it the other byte order). Bit 3 sets the header's body length to 0, so the
// body runs to the end of the file; bit 4 writes the header in the other byte order.

#include "EngineFuzzSupport.h"

#include "Core/BFileCompressed.h"
#include "Core/BPatchHeaderV2.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Samples/BMissingSamples.h"
#include "Engine/StoredForms/BT2PatchParser.h"

namespace {

fuzz::ScratchFile& scratch()
{
    static fuzz::ScratchFile file(".oti");
    return file;
}

fuzz::Bytes deflate(const std::uint8_t* data, std::size_t size)
{
    BFileCompressedMem out;
    if (out.OpenMem(nullptr, 0, true) != 0)
        std::abort();
    if (size > 0)
        out.Write(data, static_cast<unsigned>(size));
    out.Close();
    const auto* bytes = static_cast<const std::uint8_t*>(out.GetInternalBuffer());
    return fuzz::Bytes(bytes, bytes + out.GetLenBytes());
}

void put32(BPatchHeaderV2& h, std::size_t at, std::uint32_t v) { std::memcpy(h.bytes + at, &v, sizeof v); }

fuzz::Bytes withHeader(const fuzz::Bytes& body, bool lengthKnown, bool swapped)
{
    BPatchHeaderV2 h;
    put32(h, 0, 0x7FA89012);
    put32(h, 4, lengthKnown ? static_cast<std::uint32_t>(body.size()) : 0);
    const std::uint16_t version = 0x0100;
    std::memcpy(h.bytes + 8, &version, 2);
    put32(h, 10, BT2PatchParser::kSecondMagic);
    put32(h, 16, 0x03000000);
    put32(h, 46, 0x02000000);
    put32(h, BPatchHeaderV2::kHashOffset, h.CalcCurHashSum());
    if (swapped)
        h.SwapByteOrder();
    fuzz::Bytes out(h.bytes, h.bytes + BPatchHeaderV2::kSize);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

fuzz::Bytes text(std::uint8_t flags, const std::string& t)
{
    fuzz::Bytes out{flags};
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

fuzz::Seeds seeds()
{
    const std::string v = "<V name=\"file_ex2\" value=\"@missing.wav\"/><V name=\"lastFileModified\" value=\"12\"/>";
    const std::string program =
        "<?xml version=\"1.0\"?><T2_Program index=\"0\" name=\"p\" version=\"1.0\"><Parameters><V name=\"volume\" "
        "value=\"1\"/></Parameters><Scripts/><Polyphony/><ProgramInsertFX><T2_Effect index=\"0\" version=\"1\"><V "
        "name=\"bypass\" value=\"0\"/><IRC version=\"1\"><V name=\"irFile\" value=\"@ir.wav\"/></IRC></T2_Effect>"
        "</ProgramInsertFX><ProgramSendFX/><Groups><T2_Group index=\"0\" name=\"g\" version=\"1\"><Parameters/>"
        "<PlayPosOffset version=\"1\"/><LoopOffset version=\"1\"/><GroupStart/><PlaybackMode version=\"1\"/>"
        "<GroupInsertFX/><IntModulators/><ExtModulators/></T2_Group></Groups><Zones><T2_Zone index=\"0\" "
        "groupIdx=\"0\" version=\"1\"><Parameters/><Loops/><Sample>" + v + "</Sample><Slices/></T2_Zone></Zones></T2_Program>";
    const std::string outputs = "<?xml version=\"1.0\"?><Outputs><Parameters><V name=\"physOutMapping_0\" value=\"1\"/>"
                                "</Parameters><Output index=\"0\" name=\"o\" version=\"1\"><V name=\"numChannels\" "
                                "value=\"2\"/></Output></Outputs>";
    const fuzz::Bytes body = deflate(reinterpret_cast<const std::uint8_t*>(program.data()), program.size());
    fuzz::Bytes whole{0};
    const fuzz::Bytes file = withHeader(body, true, true);
    whole.insert(whole.end(), file.begin(), file.end());
    fuzz::Bytes zlib{1};
    zlib.insert(zlib.end(), body.begin(), body.end());
    return {{"text", text(2, program)}, {"text-to-end", text(2 | 8 | 16, program)}, {"file", whole}, {"zlib", zlib},
            {"outputs", text(3, outputs)}, {"outputs-swapped", text(3 | 4, outputs)}};
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    BEngine& engine = fuzz::engine();
    fuzz::program();
    const std::uint8_t flags = data[0];
    const std::uint8_t* payload = data + 1;
    const std::size_t length = size - 1;
    const bool lengthKnown = (flags & 8) == 0;
    const bool swapped = (flags & 16) != 0;

    BT2PatchParser reader(&engine);
    if ((flags & 3) == 3) {
        std::uint32_t words[2] = {BT2PatchParser::kOutputConfMagic, BT2PatchParser::kOutputConfVersion};
        if (flags & 4)
            for (std::uint32_t& w : words)
                w = __builtin_bswap32(w);
        fuzz::Bytes file(reinterpret_cast<const std::uint8_t*>(words), reinterpret_cast<const std::uint8_t*>(words) + 8);
        const fuzz::Bytes body = deflate(payload, length);
        file.insert(file.end(), body.begin(), body.end());
        reader.ReadOutputConfiguration(scratch().write(file.data(), file.size()));
        return 0;
    }

    fuzz::Bytes file;
    switch (flags & 3) {
    case 0:
        file.assign(payload, payload + length);
        break;
    case 1:
        file = withHeader(fuzz::Bytes(payload, payload + length), lengthKnown, swapped);
        break;
    default:
        file = withHeader(deflate(payload, length), lengthKnown, swapped);
        break;
    }
    const BProgram* before = engine.GetProgram(0);
    const int zones = before->GetNumZones();
    const int result = reader.ReadPatch(scratch().write(file.data(), file.size()), BT2PatchParser::kModeCheck, -1, -1,
                                        nullptr, false, false);
    switch (result) {
    case BT2PatchParser::kOk:
    case BT2PatchParser::kCannotOpen:
    case BT2PatchParser::kHashMismatch:
    case BT2PatchParser::kNeedsNewerApplication:
    case BT2PatchParser::kAborted:
    case BT2PatchParser::kWriterTooOld:
        break;
    default:
        std::abort();
    }
    // Check mode changes nothing.
    if (engine.GetProgram(0) != before || before->GetNumZones() != zones)
        std::abort();
    for (int s = 1; s < BBank::kNumSlots; ++s)
        if (const BProgramContainer* c = engine.GetBank()->GetSlot(s); c != nullptr && c->kind != BProgramContainer::kEmpty)
            std::abort();
    // The missing-sample check of the same file ends the same way.
    BMissingSamples missing;
    reader.CheckForSamples(scratch().name(), missing, (flags & 4) != 0, nullptr);
    return 0;
}
