// Drum-sampler kit texts from any bytes: a ".kit" file without header read by BPatchParser into
// slot 1 (first the missing-sample check, then the import). Every read ends with one of the
// reader's results; slot 0 stays as it was and nothing is left running.
//
// Input: one byte of flags (bit 0: the check collects the files that exist), then the text.

#include "EngineFuzzSupport.h"

#include "Engine/Samples/BMissingSamples.h"
#include "Engine/StoredForms/BPatchParser.h"

#include <string>

namespace {

fuzz::Seeds seeds()
{
    const std::string kit = "<?xml version=\"1.0\"?>\n<KettlorPatch name=\"Drums\" volume=\"0.7\" version=\"3.02\">\n"
                            "<SampleSlot index=\"0\" label=\"Kick\" pan=\"0\" midiChannel=\"16\" lowKey=\"36\" highKey=\"36\">\n"
                            "<Sample file=\"kick.wav\" lowVelo=\"1\" highVelo=\"127\" layerVolume=\"0.5\"/>\n"
                            "</SampleSlot>\n</KettlorPatch>\n";
    fuzz::Bytes check{0};
    check.insert(check.end(), kit.begin(), kit.end());
    fuzz::Bytes existing{1};
    existing.insert(existing.end(), kit.begin(), kit.end());
    return {{"kit", check}, {"kit-existing", existing}};
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::ScratchFile kit(".kit");
    if (size < 1)
        return 0;
    const BFileName& name = kit.write(data + 1, size - 1);
    BEngine& engine = fuzz::engine();
    fuzz::resetProgram();
    BMissingSamples missing;
    {
        BPatchParser checker(&engine);
        const int checked = checker.CheckForSamples(name, missing, (data[0] & 1) == 0, nullptr);
        if ((checked != 0 && checked != 1 && checked != 2) || BPatchParser::CheckRunning())
            __builtin_trap();
    }
    {
        BPatchParser reader(&engine);
        const int result = reader.ReadPatch(name, false, BEngine::kProgramsPerSlot, -1, nullptr, false, false, false);
        if ((result != 0 && result != 1 && result != 2 && result != 11) || BPatchParser::ReadRunning())
            __builtin_trap();
        if (engine.GetProgram(0) == nullptr)
            __builtin_trap();
    }
    engine.GetBank()->RemoveProgramContainer(1);
    fuzz::resetProgram();
    return 0;
}
