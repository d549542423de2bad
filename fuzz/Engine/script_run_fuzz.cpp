// Instrument script texts from outside compiled into slot 0 and run: a note-on, a controller, a
// pitch bend, a poly aftertouch and a note-off go in as MIDI bytes and a few host blocks are
// rendered under the real-time guard, so that the statements that play notes, change and insert
// events, use program-global storage and drive the keyboard and voice limits get arguments that
// come from the text and from the events. The instrument has one group with one zone over a short
// sample, so voices really start. Then the slot is cleared and the voices stopped; whatever the
// text did, the event pools must be empty again, so the next input starts clean.
//
// Input: the script text (any bytes; cut at the first NUL).

#include "EngineFuzzSupport.h"

#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Script/BScriptParser.h"
#include "platform/RealtimeScope.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compiles the input into an engine that all inputs share, renders eight blocks and then drains
// it. setUp builds the instrument once, on the first input, and only the script is replaced
// afterwards, so an event or voice that survived would carry over into the next input. block()
// makes the engine calls of one host block in order, and poolsEmpty() reads the counts that tell
// when draining is done. The script is compiled and cleared outside the real-time guard, which is
// held only within block().
constexpr int kBlock = 256;
constexpr int kBlocks = 8;
constexpr int kKey = 60;

fuzz::Seeds seeds()
{
    fuzz::Seeds out;
    auto add = [&](const std::string& name, const std::string& text) { out.emplace_back(name, fuzz::bytesOf(text)); };
    add("play", "on init\n\tdeclare $id\nend on\non note\n\t$id := play_note($EVENT_NOTE + 7, 90, 0, 20000)\n"
                "\tplay_note(200, 300, -5, -2)\n\tplay_note($EVENT_NOTE, 0, 0, 0)\n"
                "\t$id := play_note(-1, $EVENT_VELOCITY, 100000000, -1)\n\tnote_off($id)\n\tnote_off(-12345)\n"
                "end on\non release\n\tplay_note(64, 100, 0, -1)\nend on\n");
    // The limits of a 32-bit integer stand next to ordinary amounts, since a relative change adds
    // to what is already there and could overflow.
    add("change", "on note\n\tchange_vol($EVENT_ID, -6000, 1)\n\tchange_vol($EVENT_ID, 2147483647, 0)\n"
                  "\tchange_tune($EVENT_ID, -2147483648, 1)\n\tchange_tune($EVENT_ID, 100000, 0)\n"
                  "\tchange_pan($EVENT_ID, 5000, 0)\n\tchange_pan($EVENT_ID, -1001, 1)\n"
                  "\tchange_vol(99999, 0, 0)\n\tfade_out($EVENT_ID, 1000, 1)\n\tfade_in($EVENT_ID, -5)\n"
                  "\tfade_out(-1, 0, 0)\n\tfade_in($EVENT_ID, 2147483647)\nend on\n");
    // $i runs from -3 to 39, so the parameter index starts below zero and the values go from
    // -3000009 to 39000117. The ids -7 and 123456 repeat the calls with ids that no callback
    // supplied.
    std::string pars = "on note\n\tdeclare $i\n\tdeclare $v\n\t$i := -3\n\twhile ($i < 40)\n"
                       "\t\tset_event_par($EVENT_ID, $i, $i * 1000003)\n\t\t$v := get_event_par($EVENT_ID, $i)\n"
                       "\t\tset_event_par(-7, $i, 1)\n\t\t$v := get_event_par(123456, $i)\n\t\tinc($i)\n"
                       "\tend while\nend on\n";
    add("event-pars", pars);
    add("marks", "on note\n\tset_event_mark($EVENT_ID, 1)\n\tset_event_mark($EVENT_ID, -1)\n"
                 "\tset_event_mark($EVENT_ID, 0)\n\tdelete_event_mark($EVENT_ID, 65535)\n"
                 "\tdelete_event_mark(-1, -1)\n\tignore_event($EVENT_ID)\n\tignore_event(77777)\nend on\n"
                 "on controller\n\tignore_controller\nend on\n");
    add("controllers", "on init\n\tdeclare $r\nend on\non note\n\tset_controller(1, 64)\n\tset_controller(-1, 1000)\n"
                       "\tset_controller(128, 0)\n\tset_controller(129, -5)\n\tset_rpn(0, 200)\n\tset_rpn(-1, 16384)\n"
                       "\tset_nrpn(16383, 8191)\n\tset_nrpn(100000, -1)\nend on\non controller\n"
                       "\t$r := cc_delivery_request($CC_NUM)\n\t$r := cc_delivery_request(-1)\n"
                       "\t$r := cc_delivery_request(1000)\nend on\n");
    // wait counts microseconds, so the last one asks for 100 seconds, far more than the rendered
    // blocks cover. Unless something stops it, it is still pending when the slot is cleared.
    add("waits", "on init\n\tdeclare $w\nend on\non note\n\t$w := $NI_CALLBACK_ID\n\twait(1000)\n"
                 "\tstop_wait($w, 1)\n\tstop_wait($w, 0)\n\tstop_wait(-1, 1)\n\twait(100000000)\nend on\n"
                 "on release\n\tstop_wait($w, 0)\nend on\n");
    add("groups", "on note\n\tdisallow_group($ALL_GROUPS)\n\tallow_group(0)\n\tallow_group(-2)\n"
                  "\tdisallow_group(4096)\n\tallow_group($ALL_GROUPS)\n\tdisallow_group(0)\nend on\n");
    add("keys", "on init\n\tset_key_color(60, $KEY_COLOR_RED)\n\tset_key_color(-1, 3)\n\tset_key_color(128, 999)\n"
                "\tset_key_name(60, \"middle\")\n\tset_key_name(500, \"far\")\n\tset_keyrange(36, 48, \"low\")\n"
                "\tset_keyrange(48, 36, \"back\")\n\tset_keyrange(-10, 1000, \"wide\")\n"
                "\tset_voice_limit(0, 4)\n\tset_voice_limit(-1, 0)\n\tset_voice_limit(1000, -5)\nend on\n"
                "on note\n\tset_voice_limit(0, 1)\n\tplay_note(61, 100, 0, -1)\n\tplay_note(62, 100, 0, -1)\nend on\n");
    // K2 is created with 4 entries: index 3 is its last, while 4, 10 and -1 lie outside.
    add("pgs", "on init\n\tpgs_create_key(K1, 1)\n\tpgs_create_key(K2, 4)\n\tpgs_create_key(K3, 0)\n"
               "\tpgs_create_key(K4, -1)\n\tpgs_create_key(K5, 100000)\nend on\non note\n"
               "\tpgs_set_key_val(K1, 0, 5)\n\tpgs_set_key_val(K2, 3, 7)\n\tpgs_set_key_val(K2, 4, 7)\n"
               "\tpgs_set_key_val(K2, -1, 7)\n\tmessage(pgs_get_key_val(K2, 3) & pgs_get_key_val(K2, 10))\n"
               "\tmessage(pgs_get_key_val(K1, -2147483648))\nend on\non pgs_changed\n\tmessage(\"changed\")\nend on\n");
    add("sort", "on init\n\tdeclare %a[8] := (5, -2, 2147483647, -2147483648, 0, 3, 3, 1)\n\tdeclare %e[1]\n"
                "\tsort(%a, 0)\n\tsort(%a, 1)\n\tsort(%e, 0)\n\tsort(%a, -1)\n"
                "\tmessage(%a[0] & \" \" & %a[7])\nend on\n");
    // This loop has no end of its own, so rendering goes on only if the engine cuts the callback
    // short.
    add("loop", "on note\n\tdeclare $n\n\twhile (1 = 1)\n\t\tinc($n)\n\t\tchange_vol($EVENT_ID, $n, 1)\n"
                "\tend while\nend on\n");
    add("all", "on init\n\tdeclare $id\nend on\non note\n\t$id := play_note($EVENT_NOTE, 100, 0, 0)\n"
               "\tset_event_par($id, $EVENT_PAR_VOLUME, -3000)\n\tchange_tune($id, 50000, 1)\n"
               "\tfade_out($id, 2000, 1)\nend on\non controller\n\tset_controller($CC_NUM, %CC[$CC_NUM])\n"
               "end on\non poly_at\n\tchange_vol($EVENT_ID, %POLY_AT[$POLY_AT_NUM] * -10, 0)\nend on\n"
               "on release\n\tnote_off($id)\nend on\n");
    return out;
}

// Zone samples of 4096 frames over every key and velocity, in one mono group.
const BFileName& sampleFile()
{
    // Static, so the file outlives setUp and the returned name stays valid; the initialiser of
    // written fills it once.
    static fuzz::ScratchFile file(".wav");
    static const bool written = [] {
        const fuzz::Bytes wave = fuzz::monoWave16(4096);
        file.write(wave.data(), wave.size());
        return true;
    }();
    (void)written;
    return file.name();
}

void setUp(BEngine& engine, BProgram& program)
{
    BBank& multi = *engine.GetBank();
    for (auto& setting : multi.midiChannels)
        setting = 0;
    multi.outputConfiguration.InitializeMinimumStereo();
    multi.masterVolume = multi.appliedMasterVolume = 1.0f;
    // The channel count is set before the engine is told of the change. The null check below stops
    // a run without channel buffers here rather than in its first block.
    program.SetNumChannels(2);
    engine.MaxNumChannelsChanged();
    if (engine.channelBufferBlock == nullptr)
        std::abort();
    if (program.GetNumGroups() == 0 && program.AddGroup(-1, nullptr, false) < 0)
        std::abort();
    const int z = program.AddZone(0, nullptr);
    if (z < 0 || engine.SetSample(0, z, sampleFile(), false, false, nullptr, nullptr, true) != BEngine::kOk)
        std::abort();
    BZone& zone = *program.GetZone(z);
    zone.lowKey = 0;
    zone.highKey = 127;
    // Velocity starts at 1 because a MIDI note-on with velocity 0 counts as a note-off.
    zone.lowVelocity = 1;
    zone.highVelocity = 127;
    zone.rootKey = kKey;
    program.GetGroup(0)->baseChannelCount = 1;
    program.GetGroup(0)->InitializeRouting();
    // Comes last, once the zone's ranges and the group's routing are set, so the table is computed
    // from their final values.
    program.CalculateNoteOnLookupTable();
}

// One host block as the instrument's block entry runs it, with `midi` read at its start.
void block(BEngine& engine, float** channels, const std::vector<std::array<int, 3>>& midi)
{
    // Guards the block up to either return. The caller builds the midi list before this point, so
    // its allocations fall outside.
    platform::RealtimeScope realtime;
    // When entry is refused, LeaveProcess is still called and the block ends: nothing is rendered
    // and its midi is dropped.
    if (!engine.GetJobManager()->EnterProcess()) {
        engine.GetJobManager()->LeaveProcess();
        return;
    }
    // Events are received and committed first, so that RunMIDIInEvents and RunEvents can act on
    // them before Process renders the same 256 frames.
    for (const auto& [status, data1, data2] : midi)
        engine.ReceiveMIDI(status, data1, data2, 0, 0, -1, -1);
    engine.CommitReceivedMIDI(-1, -1);
    engine.outputFrameOffset = 0;
    engine.RunMIDIInEvents(kBlock);
    engine.RunEvents(kBlock);
    engine.Process(channels, kBlock, true);
    engine.outputFrameOffset = kBlock;
    engine.FinishThreadSyncing();
}

bool poolsEmpty(const BEngine& engine)
{
    for (const auto& requests : engine.ccDeliveryRequests)
        if (requests.Count() != 0)
            return false;
    return engine.waitEvents.Count() == 0 && engine.noteEvents.Count() == 0 && engine.releaseEvents.Count() == 0
        && engine.controllerEvents.Count() == 0 && engine.sortedEvents.Count() == 0
        && engine.pgsChangedEvents.Count() == 0 && engine.voices.Count() == 0;
}

} // namespace

TESSORA_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    BEngine& engine = fuzz::engine();
    BProgram& program = fuzz::program();
    // The static's initialiser runs once; calling setUp for each input would add another zone each
    // time.
    static const bool ready = [&] {
        setUp(engine, program);
        return true;
    }();
    (void)ready;

    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(::strnlen(text.c_str(), size));

    static std::vector<float> buffers[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    // Only the first two outputs get buffers, matching the stereo setup; the other pointers are
    // null.
    static std::array<float*, BEngine::kMaxOutputChannels> channels = [] {
        std::array<float*, BEngine::kMaxOutputChannels> out{};
        out[0] = buffers[0].data();
        out[1] = buffers[1].data();
        return out;
    }();

    engine.IO_SetScript(0, 0, text.c_str(), true);
    // One message per block. The bend's data bytes 0x00 and 0x50 give 80 * 128 = 10240, which is
    // 2048 above the centre of 8192.
    const std::vector<std::vector<std::array<int, 3>>> midi = {
        {{0x90, kKey, 100}}, {{0xB0, 1, 64}}, {{0xE0, 0x00, 0x50}}, {{0xA0, kKey, 90}}, {{0x80, kKey, 0}}};
    // Blocks 0 to 4 carry the messages; 5 to 7 have none and give the script time to run on after
    // the note-off.
    for (int b = 0; b < kBlocks; ++b)
        block(engine, channels.data(), b < static_cast<int>(midi.size()) ? midi[b] : std::vector<std::array<int, 3>>{});

    // The script goes before the voices, so that none of its callbacks can start a note once they
    // are being stopped.
    engine.IO_SetScript(0, 0, "", true);
    engine.StopAllVoicesForSlot(0, true);
    // Draining may take up to 64 blocks, which is 16384 frames or four times the sample's length,
    // and ends as soon as nothing is left.
    for (int b = 0; b < 64 && !poolsEmpty(engine); ++b)
        block(engine, channels.data(), {});
    if (!poolsEmpty(engine))
        std::abort();
    return 0;
}
