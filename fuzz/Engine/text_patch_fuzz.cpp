// The older text patch readers from outside: the version-2 tag lists of multis, instruments,
// slots, groups, zones (with slices and level envelopes), output configurations, a group's voice
// limit, loop, start criterion and source mode, and effect slots (the common list, then after a
// line "--" the effect's own list, whose kind code is the element kind), and the
// element lists of the format before version 2 (instrument and group parameters, effect,
// modulator and start-criterion elements, master-effect presets). Values are read leniently;
// whatever the tags hold, the reader must stay inside its tables.
//
// Input: a 6-byte prefix (reader, element kind, version low and high byte, slot, flags), then
// "name=value" lines.

#include "EngineFuzzSupport.h"

#include "Core/BPrsVTag.h"
#include "Core/BT2PrsVTagList.h"
#include "Engine/BGroup.h"
#include "Engine/BLoopSet.h"
#include "Engine/BOutputConfiguration.h"
#include "Engine/BParFX.h"
#include "Engine/BParSrcMode.h"
#include "Engine/BParStartCriteria.h"
#include "Engine/BProgramContainer.h"
#include "Engine/BVoiceLimit.h"

#include <deque>
#include <string>
#include <vector>

namespace {

enum Reader : std::uint8_t {
    kMulti,
    kInstrument,
    kGroup,
    kZone,
    kOutputs,
    kSlot,
    kInstrumentPreV2,
    kInstrumentFxPreV2,
    kGroupPreV2,
    kZonePreV2,
    kMasterPresetPreV2,
    kSample,
    kSamplePreV2,
    kGroupBlocks,
    kEffect,
    kNumReaders
};

constexpr std::size_t kPrefix = 6;

fuzz::Bytes input(Reader reader, std::uint8_t kind, std::uint16_t version, std::int8_t slot, std::uint8_t flags,
                  const std::string& lines)
{
    fuzz::Bytes b = {reader, kind, static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8),
                     static_cast<std::uint8_t>(slot), flags};
    b.insert(b.end(), lines.begin(), lines.end());
    return b;
}

fuzz::Seeds seeds()
{
    return {
        {"multi", input(kMulti, 0, 0x200, 0, 0, "name=Live\nmasterVolume=0.5\nmasterTempo=120\nmidiChannel_3=9\n"
                                               "mute_2=yes\nsolo_65=yes\nauxSendLevel_3_1=0.5")},
        {"instrument", input(kInstrument, 0, 0x200, 0, 0, "name=Keys\nvolume=0.7\ntranspose=-3\nlowKey=21\n"
                                                         "highKey=108\nwallpaper=../pic.png\nkeySwitch_200=1")},
        {"group", input(kGroup, 0, 0x200, 0, 0, "name=Soft\nvolume=0.5\nkeySwitch=36\nstartCriteria_1=2\n"
                                              "modulator_15=1\noutput=3")},
        {"zone", input(kZone, 0, 0x200, 0, 0, "lowKey=10\nhighKey=5\nrootKey=200\nsampleStart=100\nsampleEnd=20\n"
                                             "slice_0=10\nslice_99=20\nzle_0=0.5\nloopStart_3=7")},
        {"outputs", input(kOutputs, 0, 0x200, 2, 0, "physOutMapping_0=3\nphysOutMapping_127=2\nname=main\n"
                                                  "numChannels=2\noutput_1=5\nauxLevel=0.5")},
        {"slot", input(kSlot, 0, 0x200, 0, 0, "volume=0.3\npan=-0.5\nmidiChannel=17\nprogramChange=130")},
        {"instrument-prev2", input(kInstrumentPreV2, 0, 0x12, 0, 0, "name=Old\nvolume=0.5\noutput=99\n"
                                                                  "fingerprint=12345\npan=-64\nmidiChannel=40")},
        {"instrument-fx-prev2", input(kInstrumentFxPreV2, 9, 0x12, -1, 1, "bypass=yes\noutLevel=0.5\n"
                                                                        "executionOrder=9\nthreshold=-12")},
        {"group-prev2", input(kGroupPreV2, 3, 0x12, 1, 0, "level_0=0.5\nlevel_20=1\ngrainLength=400\n"
                                                        "mode=7\nkey=60\nbypass=no")},
        {"zone-prev2", input(kZonePreV2, 0, 0x12, 0, 0, "lowKey=-5\nhighKey=300\nrootKey=60\nvolume=2\n"
                                                      "sampleStart=-1")},
        {"master-preset-prev2", input(kMasterPresetPreV2, 16, 0x12, 1, 2, "returnLevel=0.5\nroomSize=0.7")},
        {"sample", input(kSample, 0, 0x200, 0, 0, "file_ex2=../samples/a.wav\nsampleRate=44100\nnumChannels=9\n"
                                                 "sampleDataType=3\nfile_pbn=b.wav\npurged=yes")},
        {"sample-prev2", input(kSamplePreV2, 0, 0x12, 1, 0, "file=HD:Samples:a.wav\nslice_0=10,20\nslice_7=x")},
        {"group-blocks", input(kGroupBlocks, 0, 0, 0, 0, "mode=kill_lowest\nmode=oneshot\nversion=0.80\nversion=x\n"
                                                       "type=time_machine\nformantShift=0\nretrigger=yes\n"
                                                       "key_min=70000\nnoteValue_speed=1e999\nname=Pads")},
        {"effect-filter", input(kEffect, 25, 0, 0, 0, "bypass=yes\noutLevel=0.5\nversion=0.50\n--\ntype=eq3band\n"
                                                    "version=0.70\ngain_1=0\ngain_2=-1\ngain_3=1e999")},
        {"effect-surround", input(kEffect, 31, 0, 0, 0, "classID=-1\n--\nversion=0.60\nspk_15_role=300\n"
                                                      "numSpk=17\nnumSrc=-4\nsrc_00_x=2\npresetSpeakerSetup=41\n"
                                                      "lfeVolume=0\noffsetX=3e38")},
        {"effect-convolution", input(kEffect, 46, 0, 2, 0, "--\nversion=0.60\nirFile=@bd001aF00000005000a.wav\n"
                                                         "convolutionBlockSize=-5\nenvTime_7=1\nenvLevel_8=2")},
        {"effect-compressor", input(kEffect, 26, 0, 0, 0, "--\nmodel=pro\nthreshold=-1\nversion=0.10\nversion=0.10")},
    };
}

// Lists over the lines; they own their texts.
struct Lists {
    std::deque<std::string> texts;
    BT2PrsVTagList v2;
    BChainedList<BPrsVTag> v1;

    explicit Lists(const std::string& body, int scope)
    {
        v2.scope = scope;
        std::size_t start = 0;
        while (start < body.size()) {
            std::size_t end = body.find('\n', start);
            if (end == std::string::npos)
                end = body.size();
            const std::string line = body.substr(start, end - start);
            const std::size_t eq = line.find('=');
            const std::string& name = texts.emplace_back(line.substr(0, eq));
            const std::string& value = texts.emplace_back(eq == std::string::npos ? "" : line.substr(eq + 1));
            v2.tags.push_back({name.c_str(), value.c_str()});
            v1.Append(new BPrsVTag(name.c_str(), value.c_str()));
            start = end + 1;
        }
    }
};

const BFileName& sampleFile()
{
    static fuzz::ScratchFile file(".wav");
    static const bool written = [] {
        const fuzz::Bytes wave = fuzz::monoWave16(200);
        file.write(wave.data(), wave.size());
        return true;
    }();
    (void)written;
    return file.name();
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kPrefix || size > (1u << 16))
        return 0;
    BEngine& engine = fuzz::engine();
    BBank& bank = *engine.GetBank();
    const auto reader = static_cast<Reader>(data[0] % kNumReaders);
    const int kind = data[1];
    const auto version = static_cast<std::uint16_t>(data[2] | data[3] << 8);
    const int slot = static_cast<std::int8_t>(data[4]);
    const std::uint8_t flags = data[5];
    Lists lists(std::string(reinterpret_cast<const char*>(data + kPrefix), size - kPrefix), slot);

    BProgram& program = fuzz::program();
    if (program.GetNumGroups() == 0 && program.AddGroup(-1, nullptr, false) < 0)
        __builtin_trap();
    BGroup& group = *program.GetGroup(0);

    switch (reader) {
    case kMulti:
        bank.PrsSetValues(&lists.v2);
        break;
    case kInstrument: {
        BFileName instrumentFile = fuzz::posixName("/nonexistent/folder/keys.oti");
        program.PrsSetValues(&lists.v2, instrumentFile);
        break;
    }
    case kGroup:
        group.PrsSetValues(&lists.v2);
        break;
    case kZone: {
        const int z = program.AddZone(0, nullptr);
        if (z < 0)
            __builtin_trap();
        BZone& zone = *program.GetZone(z);
        if (flags & 1)
            (void)engine.SetSample(0, z, sampleFile(), false, false, nullptr, nullptr, true);
        zone.PrsSetValues(&lists.v2);
        zone.PrsSetSlices(&lists.v2);
        zone.PrsSetZLEs(&lists.v2);
        break;
    }
    case kOutputs: {
        BOutputConfiguration& config = bank.outputConfiguration;
        config.PrsSetValues(&lists.v2);
        config.partitions[static_cast<unsigned>(slot) % BOutputConfiguration::kMaxPartitions].PrsSetValues(&lists.v2);
        break;
    }
    case kSlot:
        if (BProgramContainer* container = bank.GetSlot(0))
            container->PrsSetValues(&lists.v2);
        break;
    case kInstrumentPreV2:
        program.PrsSetParametersPreV2(lists.v1, version);
        break;
    case kInstrumentFxPreV2:
        program.PrsSetValuesPreV2(lists.v1, kind, 0, version, 0, slot, (flags & 1) != 0);
        break;
    case kGroupPreV2: {
        group.PrsSetParametersPreV2(lists.v1, version);
        group.PrsSetValuesPreV2(lists.v1, kind, 0, version, slot);
        BString className("Env");
        BString subName("Vol");
        group.PrsSetIntModPreV2(lists.v1, slot, className, subName, version, version);
        group.PrsSetExtModPreV2(lists.v1, slot, version);
        group.PrsSetModTablePreV2(lists.v1, slot, version);
        program.CheckGroupOutputPreV2(-1);
        program.AdaptPreV2SendLevels();
        program.AdaptLoFiDownsampleRatePreV2();
        break;
    }
    case kZonePreV2: {
        const int z = program.AddZone(0, nullptr);
        if (z < 0)
            __builtin_trap();
        program.GetZone(z)->PrsSetParametersPreV2(lists.v1, version);
        break;
    }
    case kMasterPresetPreV2:
        bank.PrsSetPresetPreV2(lists.v1, kind, version, slot, flags);
        break;
    case kSample:
    case kSamplePreV2: {
        // Relative sample names resolve beside the instrument, then through the missing-sample search.
        const BFileName instrumentFile = fuzz::posixName("/nonexistent/folder/keys.oti");
        const int z = program.AddZone(0, nullptr);
        if (z < 0)
            __builtin_trap();
        if (reader == kSample)
            (void)engine.PrsSetSample(0, z, &lists.v2, instrumentFile, false);
        else
            (void)engine.PrsSetSamplePreV2(0, z, lists.v1, version, instrumentFile, static_cast<short>(flags & 1));
        break;
    }
    case kGroupBlocks: {
        BVoiceLimit limit;
        limit.PrsSetValues(&lists.v2);
        BLoop loop;
        loop.PrsSetValues(&lists.v2);
        BParStartCriteria criterion;
        criterion.PrsSetValues(&lists.v2);
        BParSrcMode source;
        source.PrsSetValues(&lists.v2);
        break;
    }
    case kEffect: {
        // The lines before "--" are the slot's list, the rest the effect's, of kind `kind`.
        const std::string body(reinterpret_cast<const char*>(data + kPrefix), size - kPrefix);
        const std::size_t split = body.find("--\n");
        Lists common(body.substr(0, split == std::string::npos ? body.size() : split), 0);
        Lists effect(split == std::string::npos ? std::string() : body.substr(split + 3), kind);
        BParFX fx;
        fx.PrsSetValues(&common.v2, &effect.v2, fuzz::posixName("/nonexistent/folder/"),
                        static_cast<unsigned>(slot));
        break;
    }
    case kNumReaders:
        break;
    }

    // Put back what the input changed.
    fuzz::resetProgram();
    if (reader == kMulti || reader == kOutputs || reader == kMasterPresetPreV2) {
        bank.ResetParameters();
    }
    if (reader == kSlot)
        if (BProgramContainer* container = bank.GetSlot(0))
            container->ResetParameters();
    return 0;
}
