// The older text patch readers from outside: the version-2 tag lists of multis, instruments,
// slots, groups, zones (with slices and level envelopes), output configurations, script slots,
// automation bindings, a group's voice limit, loop, start criterion and source mode; version-2
// effect slots (the common list, then after a line "--" the effect's own list, whose kind code is
// the element kind) and modulator elements (lists parted by "--" lines: the modulator's own list,
// its kind list, then one list per target row); and the element lists of the format before
// version 2 (instrument and group parameters, effect, modulator and start-criterion elements,
// master-effect presets, automation bindings, voice limits, loops, effect blocks and modulator
// sub-blocks of every kind). Values are read leniently; whatever the tags hold, the reader must
// stay inside its tables.
//
// Input: a 6-byte prefix (reader, element kind, version low and high byte, slot, flags), then
// "name=value" lines.

#include "EngineFuzzSupport.h"

#include "Core/BPrsVTag.h"
#include "Core/BT2PrsVTagList.h"
#include "Core/BT2PrsVTagListList.h"
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Parameters/BParStartCriteria.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Voice/BVoiceLimit.h"

#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The first input byte, modulo kNumReaders, picks the reader: with 24 readers, byte 25 gives 1,
// kInstrument. A new reader belongs at the end, just before kNumReaders; one put in the middle
// shifts the numbers after it, and even one at the end changes what bytes from 24 up select in
// stored inputs.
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
    kScript,
    kAutomation,
    kExternalMod,
    kInternalMod,
    kAutomationPreV2,
    kVoiceLimitPreV2,
    kLoopPreV2,
    kEffectPreV2,
    kModulatorPreV2,
    kGroupBlocks,
    kEffect,
    kNumReaders
};

// The number of bytes that input() writes ahead of the lines and that the entry point decodes from
// data[0] to data[5]; all three must change together.
constexpr std::size_t kPrefix = 6;

// Builds one input in the layout that LLVMFuzzerTestOneInput decodes. The version goes low byte
// first, so 0x200 becomes 00 02, and a slot of -1 becomes the byte 0xFF, which is read back as a
// signed value.
fuzz::Bytes input(Reader reader, std::uint8_t kind, std::uint16_t version, std::int8_t slot, std::uint8_t flags,
                  const std::string& lines)
{
    // The casts are required: a braced list refuses the narrowing from int to a byte.
    fuzz::Bytes b = {reader, kind, static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8),
                     static_cast<std::uint8_t>(slot), flags};
    b.insert(b.end(), lines.begin(), lines.end());
    return b;
}

fuzz::Seeds seeds()
{
    // Every reader has at least one seed. Ordinary values stand beside high or negative indices,
    // reversed ranges such as lowKey=10 with highKey=5, and numbers that overflow their type: 1e39
    // exceeds a float, 1e400 and 1e999 a double.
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
        {"script", input(kScript, 0, 0x200, 3, 0, "version=0.60\nversion=0.0\nsourceText=on init\n"
                                                 "password=pw\npersistent_var_$a=1\npersistent_var_=\nbypass=yes")},
        {"automation", input(kAutomation, 0, 0x200, -1, 0, "version=0.60\nadressMode=host_par\nadress=70000\n"
                                                          "parTag=tune\nrangeFrom=1e39\nrangeTo=-0.5\n"
                                                          "programSendFXIsInInsertChain=yes\nobjIdx=-9")},
        {"external-mod", input(kExternalMod, 0, 0x200, 0, 0, "type=extMod\nsource=pitchBend\ninitialValue=-1\n"
                                                            "delay=1e9\nversion=0.f0\n--\n--\nindex=0\n"
                                                            "target=target110\nintensity=-1\nt0=-1\nt200=1\n--\n"
                                                            "index=40\nx99=1\ny-4=0\nc3=2")},
        {"internal-lfo", input(kInternalMod, 20, 0x200, 0, 0, "frequency=3\nnoteValue_frequency=2\nversion=0.70\n"
                                                             "--\ntype=rectangle\nversion=0.50\n--\nindex=15\n"
                                                             "t5=-1\nt2=1\ntableActive=yes")},
        {"internal-env", input(kInternalMod, 21, 0x200, 0, 0, "version=0.60\n--\ntype=dbd\nreleaseEnd=900\n"
                                                             "loopEnd=-9\ntime31=1\nlevel0=1\ntime32=2\n--\n"
                                                             "index=0\ntarget=pitch\nintensity=-0.9")},
        {"internal-follower", input(kInternalMod, 22, 0x200, 0, 0, "--\nversion=0.50\nadaptionSpeed=1e39")},
        {"internal-step", input(kInternalMod, 23, 0x200, 0, 0, "version=0.7f\n--\ntype=_32step\nnumSteps=99\n"
                                                              "step_31=1\nversion=0.7f")},
        {"internal-glide", input(kInternalMod, 24, 0x200, 0, 0, "--\ntype=time\nversion=1.0\nversion=x\n"
                                                               "notevalue_coef=1e-10")},
        {"automation-prev2", input(kAutomationPreV2, 0, 0x50, -1, 0, "type=hostAutomation\ntargetTag=rv_return\n"
                                                                  "midiCC=99999\nmodIdx=-7\nsoftTakeOver=yes")},
        {"voice-limit-prev2", input(kVoiceLimitPreV2, 0, 0x50, 0, 0, "mode=kill_any\nmaxNumVoices=-1\nname=Pads")},
        {"loop-prev2", input(kLoopPreV2, 0, 0x50, 0, 0, "loopStart=-5\nloopLength=99999999999\nmode=oneshot")},
        {"effect-prev2", input(kEffectPreV2, 15, 0x6F, 0, 0, "type=eq3band\ngain_1=0\ngain_2=-1\ngain_3=1e39")},
        {"lofi-prev2", input(kEffectPreV2, 11, 0x50, 0, 0, "bits=0\ndownSample=1e400\noutLevel=0.5")},
        {"chorus-prev2", input(kEffectPreV2, 17, 0x50, 0, 0, "noteValue_speed=0.5\ndepth=2\nreturnLevel=1")},
        {"lfo-prev2", input(kModulatorPreV2, 0, 0x60, 2, 1, "target_15=sendLevel0\ntarget_16=pan\n"
                                                          "levelSine=0.5\nintensity_-3=1\nt200=1")},
        {"envelope-prev2", input(kModulatorPreV2, 1, 0x60, 0, 3, "releaseEnd=99\ntime31=5\ntime32=5\n"
                                                               "loopEnd=-4\nslope_7=1")},
        {"ahdsr-prev2", input(kModulatorPreV2, 1, 0x60, 0, 2, "noteOffLessMode=yes\nsustain=1e38\n"
                                                            "decay=3e38\nhold=14999")},
        {"step-prev2", input(kModulatorPreV2, 2, 0x60, 0, 5, "numSteps=1000\nstep_31=1\nstep_99=2")},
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
    // A deque, because emplace_back leaves its existing elements where they are, and v2 keeps
    // c_str() pointers into them. A vector would move the strings when it grows, and short ones
    // that hold their characters inside the object would leave dangling pointers.
    std::deque<std::string> texts;
    // Its tags are bare pointers into `texts`, so neither this list nor a copy of its tags may be
    // used after the Lists object is gone.
    BT2PrsVTagList v2;
    BChainedList<BPrsVTag> v1;

    // Cuts the body into lines and enters each into both list forms, so the old and the new
    // readers see the same tags in the same order. `scope` goes into the v2 list only.
    explicit Lists(const std::string& body, int scope)
    {
        v2.scope = scope;
        std::size_t start = 0;
        // An empty body gives no tags, and a newline at the very end adds none. An empty line
        // between others does give a tag, with empty name and value.
        while (start < body.size()) {
            std::size_t end = body.find('\n', start);
            if (end == std::string::npos)
                end = body.size();
            const std::string line = body.substr(start, end - start);
            // Only the first '=' divides the line: "a=b=c" gives the name "a" and the value "b=c".
            const std::size_t eq = line.find('=');
            // Without '=' eq is npos, and substr(0, npos) takes the whole line as the name, with
            // an empty value. That is how a "--" line becomes a tag named "--", which ModLists
            // looks for.
            const std::string& name = texts.emplace_back(line.substr(0, eq));
            const std::string& value = texts.emplace_back(eq == std::string::npos ? "" : line.substr(eq + 1));
            // Readers get C strings, so a zero byte inside a line ends the text for them there,
            // although the std::string holds the rest.
            v2.tags.push_back({name.c_str(), value.c_str()});
            v1.Append(new BPrsVTag(name.c_str(), value.c_str()));
            // For a last line without a newline, end is body.size(), so start lands one past it
            // and the loop ends.
            start = end + 1;
        }
    }
};

// A modulator element's lists over the lines of one list, parted at "--" lines.
struct ModLists {
    // Index 0 is the modulator's own list, index 1 its kind list, and each list from index 2 on is
    // one target row. `targets` points into this vector, so it must not grow after construction,
    // and a copied ModLists would still point at the lists of the first.
    std::vector<BT2PrsVTagList> lists;
    BT2PrsVTagListList targets;

    // Copies only the tags, not their texts, so the Lists object behind `all` must outlive this
    // one. In the external-mod seed two "--" lines in a row leave lists[1] empty, and the rows
    // with index=0 and index=40 become the two targets.
    ModLists(const BT2PrsVTagList& all, int kindCode)
    {
        // The first list exists before the loop, since lists.back() on an empty vector is
        // undefined; input that begins with "--" just leaves it empty.
        lists.emplace_back();
        for (const BT2PrsVTag& tag : all.tags) {
            // Only the name is compared, so a line "--=x" parts the lists as well, and its value
            // is dropped.
            if (std::strcmp(tag.name, "--") == 0)
                lists.emplace_back();
            else
                lists.back().tags.push_back(tag);
        }
        // Input with no "--" line yields a single list, but the next line and the kInternalMod
        // case use lists[1], so it is filled up to two. Missing target rows need no filling;
        // `targets` then stays empty.
        while (lists.size() < 2)
            lists.emplace_back();
        lists[1].scope = kindCode;
        // The addresses are taken only once the last list has been added: an emplace_back that
        // reallocates the vector would leave earlier pointers dangling.
        for (std::size_t i = 2; i < lists.size(); ++i)
            targets.lists.push_back(&lists[i]);
    }
};

// Gives the name of a WAV file that is written on the first call and then reused by every later
// input. The static file object keeps the returned reference valid between calls.
const BFileName& sampleFile()
{
    static fuzz::ScratchFile file(".wav");
    // The initializer of a function-local static runs once, so the lambda serves as a write-once
    // step. It uses `file`, which must therefore be declared before it.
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
    // Six bytes exactly are accepted and give a reader with an empty list. The check must precede
    // any access to the prefix, and it also keeps size - kPrefix from wrapping.
    if (size < kPrefix || size > (1u << 16))
        return 0;
    BEngine& engine = fuzz::engine();
    BBank& bank = *engine.GetBank();
    const auto reader = static_cast<Reader>(data[0] % kNumReaders);
    const int kind = data[1];
    // The shift binds tighter than the or, so the bytes 12 00 give 0x12 and 00 02 give 0x200.
    const auto version = static_cast<std::uint16_t>(data[2] | data[3] << 8);
    // Read as signed, so that readers also get negative indices: 0xFF is -1 and 0x80 is -128.
    // Cases that index an array with it here must first bring it into range.
    const int slot = static_cast<std::int8_t>(data[4]);
    const std::uint8_t flags = data[5];
    // The slot doubles as the list's scope. ModLists and the kEffect case build lists of their
    // own, where the element kind takes that place.
    Lists lists(std::string(reinterpret_cast<const char*>(data + kPrefix), size - kPrefix), slot);

    BProgram& program = fuzz::program();
    // Several cases work on group 0, and zones are added to it, so one group must exist before the
    // reference below is taken.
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
        // Flag bit 0 gives the zone a real sample first, so the same tags can meet a zone with or
        // without one. The result is dropped, because the readers below must cope with either.
        if (flags & 1)
            (void)engine.SetSample(0, z, sampleFile(), false, false, nullptr, nullptr, true);
        // Three readers go over the same list, so one input can mix zone values, slice lines and
        // zle lines, and each reader also meets the tags of the other two.
        zone.PrsSetValues(&lists.v2);
        zone.PrsSetSlices(&lists.v2);
        zone.PrsSetZLEs(&lists.v2);
        break;
    }
    case kOutputs: {
        BOutputConfiguration& config = bank.outputConfiguration;
        config.PrsSetValues(&lists.v2);
        // The cast comes before the modulo because a signed -1 % n is -1, outside the array; as
        // unsigned, the remainder lies in 0 to kMaxPartitions - 1.
        config.partitions[static_cast<unsigned>(slot) % BOutputConfiguration::kMaxPartitions].PrsSetValues(&lists.v2);
        break;
    }
    case kSlot:
        // GetSlot may return null; the input then has no effect.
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
        // One list passes through every older reader of a group, with the raw slot as index, so a
        // negative or large slot reaches each of them that takes one.
        group.PrsSetParametersPreV2(lists.v1, version);
        group.PrsSetValuesPreV2(lists.v1, kind, 0, version, slot);
        // The class and sub-kind names are fixed here; the kModulatorPreV2 case varies them from
        // the input.
        BString className("Env");
        BString subName("Vol");
        group.PrsSetIntModPreV2(lists.v1, slot, className, subName, version, version);
        group.PrsSetExtModPreV2(lists.v1, slot, version);
        group.PrsSetModTablePreV2(lists.v1, slot, version);
        // These three passes take no tags: what they see of the input is the state that the
        // readers above left in the program, so they have to come after them.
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
        // The flags go in as a whole byte here, where other cases pass on only bit 0.
        bank.PrsSetPresetPreV2(lists.v1, kind, version, slot, flags);
        break;
    case kSample:
    case kSamplePreV2: {
        // Relative sample names resolve beside the instrument, then through the missing-sample search.
        const BFileName instrumentFile = fuzz::posixName("/nonexistent/folder/keys.oti");
        const int z = program.AddZone(0, nullptr);
        if (z < 0)
            __builtin_trap();
        // Both sample readers share the zone set up above. Flag bit 0 matters only to the older
        // one, and either result is accepted, since a sample that cannot be found is an ordinary
        // outcome.
        if (reader == kSample)
            (void)engine.PrsSetSample(0, z, &lists.v2, instrumentFile, false);
        else
            (void)engine.PrsSetSamplePreV2(0, z, lists.v1, version, instrumentFile, static_cast<short>(flags & 1));
        break;
    }
    case kScript:
        // Reduced as unsigned, as for the output partitions, so a negative slot still picks an
        // existing script slot.
        program.scriptPars[static_cast<unsigned>(slot) % BProgram::kNumScriptSlots].PrsSetValues(&lists.v2);
        break;
    case kAutomation: {
        BAutomationObject binding;
        binding.PrsSetValues(kind, slot, &lists.v2);
        break;
    }
    case kExternalMod: {
        // An external modulator has no kind list: the lines between the first and second "--" land
        // in lists[1], which is not handed on. Target rows therefore still begin after the second
        // "--".
        ModLists mod(lists.v2, kind);
        BParExternalMod external;
        external.PrsSetValues(&mod.targets, &mod.lists[0], slot);
        break;
    }
    case kInternalMod: {
        // The kind travels as the scope of lists[1]; the seeds use 20 to 24 for the different
        // modulators. `mod` points into `lists`, which lives until the function returns.
        ModLists mod(lists.v2, kind);
        BParInternalMod internal;
        internal.PrsSetValues(&mod.targets, &mod.lists[0], &mod.lists[1], slot);
        break;
    }
    case kAutomationPreV2: {
        BAutomationObject binding;
        binding.PrsSetValuesPreV2(lists.v1, version, slot, 0);
        break;
    }
    case kVoiceLimitPreV2: {
        BVoiceLimit limit;
        limit.PrsSetValuesPreV2(lists.v1, version);
        break;
    }
    case kLoopPreV2: {
        BLoop loop;
        loop.PrsSetValuesPreV2(lists.v1, version);
        break;
    }
    case kEffectPreV2: {
        BParFX fx;
        fx.PrsSetLegacyElement(lists.v1, kind, version);
        bank.PrsSetParametersPreV2(lists.v1, version);
        break;
    }
    case kModulatorPreV2: {
        // The element kinds and sub-kind names of the format; any other text picks nothing.
        static const char* const kClasses[] = {"LFO", "Envelope", "Arpegg", "EnvFollow", "Glide", "XSync", "Other"};
        static const char* const kTypes[] = {"sine", "multi", "ahdsr", "qz7", "dbd", "_32step", "speed", "time", ""};
        // Kind and flags choose separately, so mismatched pairs such as LFO with ahdsr occur too.
        // The ahdsr-prev2 seed has kind 1 and flags 2, which gives Envelope and ahdsr; kind 8
        // would wrap round to 1, Envelope again.
        BString className(kClasses[static_cast<unsigned>(kind) % std::size(kClasses)]);
        BString subName(kTypes[flags % std::size(kTypes)]);
        group.PrsSetIntModPreV2(lists.v1, slot, className, subName, version, version);
        group.PrsSetModTablePreV2(lists.v1, slot, version);
        // Get(0) may return null, and then there is no modulator to check.
        if (BParExternalMod* mod = group.extMods.Get(0))
            mod->CheckForFloorFlip();
        break;
    }
    case kGroupBlocks: {
        // All four blocks read the same list, each into a fresh object, so a tag meant for one
        // also reaches the others. The group-blocks seed gives `mode` twice, once as kill_lowest
        // and once as oneshot.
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
        // For "a=1\n--\nb=2" split is 4: the common list gets "a=1\n", and the effect's list
        // starts 3 characters further on, at "b=2". Only the first separator counts; a later "--"
        // line becomes an ordinary tag in the effect's list, unlike in ModLists.
        const std::size_t split = body.find("--\n");
        // Without a separator the whole body is the common list and the effect's list is empty, so
        // the reader still gets two valid pointers.
        Lists common(body.substr(0, split == std::string::npos ? body.size() : split), 0);
        Lists effect(split == std::string::npos ? std::string() : body.substr(split + 3), kind);
        BParFX fx;
        // The slot is converted but not reduced: -1 arrives as the largest unsigned value, and it
        // is up to the reader to refuse it.
        fx.PrsSetValues(&common.v2, &effect.v2, fuzz::posixName("/nonexistent/folder/"),
                        static_cast<unsigned>(slot));
        break;
    }
    // Cannot be reached after the modulo. With it the switch names every enumerator and needs no
    // default, so a compiler that warns about unhandled enumerators will point out a reader added
    // without a case.
    case kNumReaders:
        break;
    }

    // Put back what the input changed.
    fuzz::resetProgram();
    if (reader == kMulti || reader == kOutputs || reader == kMasterPresetPreV2) {
        bank.ResetParameters();
    }
    // Looked up anew with the same null test as in the kSlot case: with no container in slot 0
    // nothing was set, so nothing needs a reset.
    if (reader == kSlot)
        if (BProgramContainer* container = bank.GetSlot(0))
            container->ResetParameters();
    return 0;
}
