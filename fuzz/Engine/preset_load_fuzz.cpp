// Preset files from outside, through BEngine::IO_LoadPreset: whatever the bytes, the load answers
// 0, -1 or a text reader's code, leaves no suspension of the engine or of a slot open, clears the
// loading mark, and a load that fails leaves the target's effects as they were.
//
// Input: a byte naming the location (mod 10), a byte of flags, then the data. Flag bits 0-1 pick
// the target: 0 group level (slot 2 of every selected group), 1 slot 2 of the main chain, 2 the
// multi's master effect 0:1, 3 slot 2 of insert bus 5 with all buses selected. Flag bit 2: the
// data is a chunk tree that the harness packs into a module-preset container first, so that the
// container's own checks pass and the preset's readers get the damage.
//
// The seeds are preset files saved by the project's own command from a small instrument: the
// effect kinds and the source-mode, script and multi-script kinds.

#include "EngineFuzzSupport.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "Engine/StoredForms/BPreset.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/SoundInfo2.h"

#include <vector>

namespace {

constexpr int kTargetGroup = 0;
constexpr int kTargetMainChain = 1;
constexpr int kTargetMulti = 2;
constexpr int kTargetAllBuses = 3;

fuzz::ScratchFile& scratch()
{
    static fuzz::ScratchFile file(".otp");
    return file;
}

// A module-preset container around `tree`, completed as the save command completes it.
fuzz::Bytes container(const std::uint8_t* tree, std::size_t size)
{
    return fuzz::presetContainer(tree, size, true, &BPatchHeaderV42::InitializeToNew_OTP);
}

// The chunk tree of a preset file.
fuzz::Bytes treeOf(const std::string& path)
{
    BOVSRepository repository;
    if (!repository.load(fuzz::posixName(path).ToGPFileName()) || repository.getPreset() == nullptr)
        std::abort();
    const OV::SOUND::PresetChunk& chunk = *repository.getPreset()->getPresetChunk();
    return fuzz::Bytes(chunk.getBinaryChunk(), chunk.getBinaryChunk() + chunk.getSize());
}

// The instrument as every input starts from: groups 0 and 1, effects in the slots the targets
// name and beside them.
void prepareInstrument()
{
    fuzz::resetProgram();
    BEngine& engine = fuzz::engine();
    BProgram& program = fuzz::program();
    if (program.GetNumGroups() < 2 && program.AddGroup(-1, nullptr, false) < 0)
        std::abort();
    program.allBusesSelected = false;
    engine.IO_InsertFXGroup(0, 2, BParFX::typeCompressor, 0, 0);
    engine.IO_InsertFXGroup(0, 5, BParFX::typeSurroundPanner, 0, 1);
    engine.IO_InsertIFXProgram(0, 2, BParFX::typeDelay, 0);
    engine.IO_InsertSFXProgram(0, 0, BParFX::typeReverb);
    engine.GetBank()->outputConfiguration.InitializeMinimumStereo();
}

struct Target {
    int programIdx, groupIdx, index, busNumber;
};

Target targetOf(int which)
{
    switch (which) {
    case kTargetGroup:
        return {0, 0, 2, 0};
    case kTargetMainChain:
        return {0, -1, 2, BProgram::kMainBusNumber};
    case kTargetMulti:
        return {Preset::kMultiLevelProgramBase, -1, 1, -1};
    default:
        fuzz::program().allBusesSelected = true;
        return {0, -1, 2, BInsertBus::kFirstInsertBusNumber + 2};
    }
}

// What a failed load must leave as it was: every effect slot's type and level. A block without
// an effect is an empty slot, as the stored forms have it.
std::vector<float> effectsOf(BEngine& engine)
{
    std::vector<float> out;
    auto add = [&](const BParFX* fx) {
        const bool empty = fx == nullptr || fx->effectType == BParFX::typeNone;
        out.push_back(empty ? -1.0f : static_cast<float>(fx->effectType));
        out.push_back(empty ? -1.0f : fx->outputLevel);
    };
    BProgram& program = fuzz::program();
    for (int g = 0; g < program.GetNumGroups(); ++g)
        for (int s = 0; s < BGroup::kNumFX; ++s)
            add(program.GetGroup(g)->effects.Get(s));
    for (int bus : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20})
        for (int s = 0; s < BInsertBus::kNumSlots; ++s)
            add(program.GetBusByNumber(bus)->fxParams.Get(s));
    for (int s = 0; s < BProgram::kNumSendSlots; ++s)
        add(program.sendFXPars.Get(s));
    for (int s = 0; s < BOutputConfiguration::kNumFXSlots; ++s)
        add(&engine.GetBank()->outputConfiguration.partitions[0].fx[s]);
    return out;
}

int loadChecked(int location, int which, const fuzz::Bytes& file)
{
    BEngine& engine = fuzz::engine();
    prepareInstrument();
    const Target t = targetOf(which);
    engine.GetBank()->busFXSelection = -1;
    const std::vector<float> before = effectsOf(engine);
    const BFileName& name = scratch().write(file.data(), file.size());
    const int result = engine.IO_LoadPreset(name, t.programIdx, t.groupIdx, t.index, t.busNumber, location);
    // Chunked presets answer 0 or -1; the older text formats their reader's code.
    if (result < -1)
        __builtin_trap();
    if (engine.IsLoadingPatch() || engine.suspendCount.load() != 0)
        __builtin_trap();
    for (int s = 0; s < BBank::kNumSlots; ++s)
        if (const BProgramContainer* slot = engine.GetBank()->GetSlot(s); slot != nullptr && slot->suspendCount.load() != 0)
            __builtin_trap();
    if (result != 0 && effectsOf(engine) != before)
        __builtin_trap();
    return result;
}

fuzz::Bytes input(int location, int flags, const fuzz::Bytes& data)
{
    fuzz::Bytes out{static_cast<std::uint8_t>(location), static_cast<std::uint8_t>(flags)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

fuzz::Seeds seeds()
{
    fuzz::installItemFactory();
    BEngine& engine = fuzz::engine();
    struct Source {
        const char* name;
        int location;
        Target from;
        int target;
    };
    const Source sources[] = {
        {"insert-fx", BEngine::kPresetInsertFX, {0, 0, 2, 0}, kTargetGroup},
        {"insert-fx-multi", BEngine::kPresetInsertFX, {0, 0, 2, 0}, kTargetMulti},
        {"panner", BEngine::kPresetInsertFX, {0, 1, 5, 0}, kTargetGroup},
        {"bus-fx", BEngine::kPresetInsertFX, {0, -1, 2, 1}, kTargetAllBuses},
        {"send-fx", BEngine::kPresetSendFX, {0, -1, 0, -1}, kTargetMainChain},
        {"group-chain", BEngine::kPresetInsertFXChain, {0, 0, 0, 0}, kTargetGroup},
        {"main-chain", BEngine::kPresetInsertFXChain, {0, -1, 0, 1}, kTargetMainChain},
        {"send-chain", BEngine::kPresetSendFXChain, {0, -1, 0, -1}, kTargetMainChain},
        // Kinds whose targets always exist.
        {"src-mode", BEngine::kPresetSrcMode, {0, 0, 0, 0}, kTargetGroup},
        {"script", BEngine::kPresetScript, {0, -1, 2, 0}, kTargetMainChain},
        {"multi-script", BEngine::kPresetMultiScript, {Preset::kMultiLevelProgramBase, -1, 1, -1}, kTargetMulti},
    };
    fuzz::Seeds out;
    OV::SOUND::SoundInfo2 info;
    for (const Source& s : sources) {
        prepareInstrument();
        if (engine.IO_SavePreset(scratch().name(), s.from.programIdx, s.from.groupIdx, s.from.index, s.from.busNumber,
                                 s.location, BFileName(), 0, false, false, info) != 0)
            std::abort();
        const fuzz::Bytes file = fuzz::slurp(scratch().path());
        out.emplace_back(s.name, input(s.location, s.target, file));
        out.emplace_back(std::string(s.name) + "-tree", input(s.location, s.target | 4, treeOf(scratch().path())));
    }
    // Seeds that do not load would leave the readers behind the header unfuzzed.
    for (const auto& [name, bytes] : out) {
        if (name == "panner" || name == "panner-tree")
            continue; // refused by group 1's own panner, as it should be
        const fuzz::Bytes data(bytes.begin() + 2, bytes.end());
        const fuzz::Bytes file = (bytes[1] & 4) != 0 ? container(data.data(), data.size()) : data;
        if (loadChecked(bytes[0], bytes[1] & 3, file) != 0) {
            std::fprintf(stderr, "seed %s does not load\n", name.c_str());
            std::abort();
        }
    }
    fuzz::resetProgram();
    return out;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    fuzz::installItemFactory();
    const int location = data[0] % 10;
    const fuzz::Bytes file =
        (data[1] & 4) != 0 ? container(data + 2, size - 2) : fuzz::Bytes(data + 2, data + size);
    loadChecked(location, data[1] & 3, file);
    return 0;
}
