// Engine parameters from scripts: set_engine_par, get_engine_par, their multi forms and their
// display texts. Script constants are translated into parameter addresses and values in script
// units (millionths of the normalised value, switches, integers, effect-type ids) are converted;
// the engine's dispatchers (IO_SetEnginePar / IO_GetEnginePar) do the rest. What the audio thread
// must not do (convolution values, effect-chain edits outside init, start criteria) goes to the
// main thread as an asynchronous statement. Runs on the callback's thread: no allocation, no
// lock, texts into caller buffers.

#include "BScriptParserRunInterpreter.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BNoteValue.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParFXStructs.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Parameters/EP_ValueConverter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using P = BScriptParser;

// Statement kinds that onEngineParStatement tells apart. The multi get has no constant here: it
// takes that switch's default branch, so a further kind routed to the handler needs its own case
// or it will run as a multi get.
constexpr std::uint32_t kSetEnginePar = 55;
constexpr std::uint32_t kGetEnginePar = 56;
constexpr std::uint32_t kSetEngineParM = 57;

// Generic indexes of the script's addressing: $OV_MAIN_BUS, $OV_BUS_OFFSET + n, and what the
// engine calls them.
constexpr int kScriptMainBus = 2;
// Script buses 1024 to 1039 land on engine buses 3 to 18. The count of 16 and the span from first
// to last engine bus have to agree, because addressBus shifts by the difference of the two bases
// and checks the script's range alone.
constexpr int kScriptBusOffset = 1024;
constexpr int kNumScriptBuses = 16;
constexpr int kEngineFirstBus = 3;
constexpr int kEngineLastBus = 18;
constexpr int kEngineMainChain = BProgram::kMasterFXBusNumber;

constexpr int kNumMultiSlots = BBank::kNumSlots;
constexpr int kNumOutputChannels = BOutputConfiguration::kMaxPartitions;
// Slots below this count turn the phase and channel-swap switches into the parameters of an
// effect; see the boolean case of setEngineParOfKind.
constexpr int kNumEffectSlots = 8;

// A script integer times this gives the normalised value: 250000 becomes 0.25. Nothing is clamped
// at this point, so 1500000 goes on to the dispatcher as 1.5.
constexpr float kScriptUnit = 1.0e-6f;

// Both ends belong to the range; the tag tables below are written with that in mind.
constexpr bool in(int v, int lo, int hi) noexcept
{
    return v >= lo && v <= hi;
}

// ---- the constant table -------------------------------------------------------------------------

// Consecutive script values mapped to consecutive tags.
struct Run {
    // A script value v inside the run gets the tag firstTag + (v - first). With {47, 50, 158} the
    // value 49 becomes tag 160.
    int first;
    int last;
    int firstTag;
};

// Script values that no run covers, such as 45 and 46, have no tag and are ignored by the calls
// below. The runs ascend and don't overlap; if two did, the later one would silently win, since
// makeConstMap fills them in order.
constexpr Run kRuns[] = {
    {2, 3, 2},       {4, 8, 9},       {12, 12, 21},    {15, 16, 25},    {18, 28, 29},    {31, 39, 50},
    {43, 44, 70},    {47, 50, 158},   {53, 54, 164},   {57, 57, 168},   {60, 63, 171},   {66, 67, 216},
    {70, 76, 220},   {79, 86, 296},   {91, 91, 327},   {92, 92, 329},   {95, 97, 333},   {100, 104, 338},
    {107, 110, 345}, {113, 113, 351}, {116, 120, 355}, {123, 126, 396}, {129, 135, 402}, {138, 140, 411},
    {144, 147, 425}, {151, 156, 433}, {159, 161, 441}, {164, 164, 446}, {167, 167, 449}, {168, 172, 451},
    {175, 178, 458}, {181, 181, 472}, {182, 183, 464}, {184, 184, 670}, {187, 187, 473}, {197, 197, 485},
    {204, 204, 492}, {233, 243, 544}, {246, 248, 557}, {275, 276, 635}, {277, 277, 668}, {293, 294, 666},
    {295, 299, 74},  {300, 305, 81},  {306, 309, 89},  {310, 313, 152}, {314, 314, 593}, {315, 315, 697},
    {316, 316, 469}, {317, 324, 287}, {325, 326, 66},  {327, 327, 484}, {328, 330, 177}, {331, 331, 184},
    {332, 334, 182}, {335, 336, 196}, {337, 337, 569}, {338, 345, 198}, {346, 346, 570}, {347, 352, 208},
    {353, 353, 571}, {354, 354, 27},  {355, 355, 42},  {356, 358, 45},  {359, 360, 14},  {361, 361, 415},
    {362, 367, 187}, {368, 370, 95},  {371, 371, 100}, {372, 372, 99},  {373, 373, 98},  {374, 374, 580},
    {375, 375, 579}, {376, 377, 61},  {378, 378, 532}, {379, 379, 641}, {380, 380, 640}, {381, 381, 639},
    {382, 382, 638}, {383, 383, 674}, {384, 384, 676}, {385, 385, 675}, {386, 388, 677}, {389, 389, 669},
    {390, 390, 672}, {391, 391, 688}, {392, 399, 103}, {400, 404, 581}, {405, 411, 113}, {412, 412, 587},
    {413, 417, 122}, {418, 418, 129}, {419, 419, 128}, {420, 420, 127}, {421, 421, 589}, {422, 422, 588},
    {423, 424, 577}, {425, 425, 564}, {426, 426, 576}, {427, 428, 566}, {429, 429, 561}, {430, 430, 560},
    {431, 431, 565}, {432, 438, 132}, {439, 439, 590}, {440, 445, 141}, {446, 446, 591}, {447, 451, 389},
    {452, 452, 5},   {453, 453, 4},   {454, 455, 7},   {456, 456, 540}, {457, 457, 539}, {458, 458, 149},
    {459, 459, 592}, {460, 468, 362}, {469, 469, 642}, {470, 470, 373}, {471, 471, 648}, {472, 480, 374},
    {481, 484, 643}, {485, 488, 383}, {489, 489, 647}, {490, 490, 541}, {491, 491, 6},   {492, 500, 234},
    {501, 503, 616}, {504, 504, 615}, {530, 539, 245}, {540, 543, 620}, {544, 544, 619}, {545, 551, 257},
    {552, 554, 624}, {555, 557, 229}, {558, 559, 266}, {600, 604, 268}, {605, 608, 628}, {609, 609, 502},
    {610, 610, 501}, {611, 612, 562}, {613, 613, 575}, {614, 614, 649},
};

// Spreads the runs into one array indexed by the script value, so that a lookup at run time is a
// single read. makeConstantKinds evaluates it at compile time as well, so a run that reached past
// the array would stop the build.
constexpr std::array<std::int32_t, P::kNumEngineParConstants> makeConstMap() noexcept
{
    std::array<std::int32_t, P::kNumEngineParConstants> map{};
    // The array starts out as zeros, and zero would pass the "< 0" tests of the callers as a real
    // tag. Hence -1 for every value first, then the runs on top.
    for (auto& entry : map)
        entry = -1;
    for (const Run& run : kRuns)
        for (int v = run.first; v <= run.last; ++v)
            map[static_cast<std::size_t>(v)] = run.firstTag + (v - run.first);
    return map;
}

// ---- effect-type ids ----------------------------------------------------------------------------

constexpr int kNumScriptFXIds = 47;
// eType of each script effect-type id (0: no effect).
constexpr std::array<std::int32_t, kNumScriptFXIds> kTypeOfScriptFXId = {
    0,  0,  2,  3,  4,  6,  7,  8,  9,  10, 11, 12, 0,  0,  37, 38, 39, 40, 44, 45, 46, 13, 14, 15,
    23, 5,  24, 25, 27, 28, 26, 16, 17, 18, 19, 20, 21, 22, 42, 41, 43, 29, 30, 31, 32, 33, 34,
};

// Inverts the table above, so that reading an effect type gives back the id a script would write:
// id 5 stands for type 6, and type 6 reads as 5. No type appears twice in the table, which keeps
// the inverse unambiguous.
constexpr std::array<std::int32_t, BParFX::typeLast + 1> makeScriptFXIdOfType() noexcept
{
    // Types that no id names keep 0, the same answer as for an empty slot. The ids with type 0 are
    // skipped below, or the last of them would claim entry 0.
    std::array<std::int32_t, BParFX::typeLast + 1> ids{};
    for (int id = 0; id < kNumScriptFXIds; ++id)
        if (const int type = kTypeOfScriptFXId[static_cast<std::size_t>(id)]; type != 0)
            ids[static_cast<std::size_t>(type)] = id;
    return ids;
}

constexpr std::array<std::int32_t, BParFX::typeLast + 1> kScriptFXIdOfType = makeScriptFXIdOfType();

// ---- tags treated specially ---------------------------------------------------------------------

constexpr int kTagInsertOutputGain = 21;
// This tag and the next lie inside 325 to 409, which isOutputChannelTag accepts, so the multi
// forms take them for output channels too.
constexpr int kTagSendOutputGain = 327;
constexpr int kTagSendDryLevel = 329;
constexpr int kTagNotches = 239;
constexpr int kTagShimraPitch = 246;
// Tags 401 to 409 are handed to the main thread by both set forms, whatever the async flag says.
constexpr int kTagFirstIRC = 401;
constexpr int kTagLastIRC = 409;
constexpr int kTagVolume = parVolume;
constexpr int kTagPan = parPan;
constexpr int kTagTune = parTune;
constexpr int kTagFirstAux = parAuxSend1;
constexpr int kTagLastAux = parAuxSend4;
constexpr int kTagOutputChannel = 484;
constexpr int kTagMIDIChannel = 485;
// Tag 492 can be read but not written: forbiddenTag refuses it and DoGetEnginePar makes an
// exception, as it does for 666.
constexpr int kTagReleaseTrigger = 492;
constexpr int kTagPhaseInvert = 501;
constexpr int kTagLRSwap = 502;
// No script constant maps to this tag or the next. The boolean case of setEngineParOfKind puts
// them in place of 501 and 502 when the slot names an effect.
constexpr int kTagInverterPhase = 573;
constexpr int kTagInverterPanorama = 574;
constexpr int kTagFirstStartCriteria = 544;
constexpr int kTagLastStartCriteria = 554;
// Lies within the start criteria, yet scriptValueOf reads it as a switch while its neighbours 544
// to 552 and 554 are read as integers.
constexpr int kTagSequencerOnly = 553;
constexpr int kTagEffectType = 557;
constexpr int kTagEffectSubtype = 558;
constexpr int kTagEffectBypass = 559;
constexpr int kTagSendEffectType = 635;
constexpr int kTagSendEffectBypass = 636;
constexpr int kTagIRCReverse = 649;
constexpr int kTagIntModType = 666;
constexpr int kTagIntModSubtype = 667;

constexpr bool isAuxTag(int tag) noexcept
{
    return in(tag, kTagFirstAux, kTagLastAux);
}

// Envelope tags differ from the other continuous ones in a single point: a negative value is
// refused instead of being passed on.
constexpr bool isEnvelopeTag(int tag) noexcept
{
    return in(tag, parModAHDSRFirst, parModAHDSRLast) || in(tag, parModDBDFirst, parModDBDLast);
}

// Tags whose write may replace what a slot holds. They are written directly in the init callback
// alone; from other callbacks they become an asynchronous job with an id.
constexpr bool isEffectTypeTag(int tag) noexcept
{
    return tag == kTagEffectType || tag == kTagEffectSubtype || tag == kTagSendEffectType || tag == kTagIntModSubtype;
}

// The tempo-synchronised unit tags: 0 none, 1 the ordinary note units, 2 the modulation-pack
// effects' units.
constexpr int noteUnitKind(int tag) noexcept
{
    switch (tag) {
    case 532: case 638: case 639: case 640: case 641: case 648: case 669: case 672:
    case 674: case 675: case 676: case 677: case 678: case 679: case 688:
        return 1;
    case 615: case 619:
        return 2;
    default:
        return 0;
    }
}

// Enumerations: 0..hi, else the text.
struct Enumeration {
    // The value is checked against 0 to hi, both included, before the write. For tag 561, with hi
    // 1, a script may pass 0 or 1, while 2 prints the warning and leaves the parameter as it was.
    int tag;
    int hi;
    const char* warning;
};

constexpr Enumeration kEnumerations[] = {
    {539, 13, "set_engine_par(): form type is not valid!"},
    {540, 3, "set_engine_par(): quality type is not valid!"},
    {561, 1, "set_engine_par(): distortion type is not valid!"},
    {576, 2, "set_engine_par(): shaper type is not valid!"},
    {621, 2, "set_engine_par(): mode is out of range!"},
    {622, 2, "set_engine_par(): scan mode is out of range!"},
    {623, 23, "set_engine_par(): chord is out of range!"},
    {626, 3, "set_engine_par(): mode is out of range!"},
    {628, 2, "set_engine_par(): detector HPF mode is out of range!"},
    {629, 2, "set_engine_par(): saturation mode is out of range!"},
    {630, 2, "set_engine_par(): character mode is out of range!"},
    {631, 2, "set_engine_par(): channel link mode is out of range!"},
    {642, 1, "set_engine_par(): reverb type is not valid!"},
    {643, 4, "set_engine_par(): delay type is not valid!"},
};


// Up to 477 every tag is let through; above that only the listed ones are. Tags 485, 492 and 666
// do have script constants (197, 204 and 293) but fail here, so the callers that support them must
// ask for them by name. A new tag above 477 stays refused until it is added to this list.
constexpr bool forbiddenTag(int tag) noexcept
{
    if (tag < 0)
        return true;
    if (tag <= 477)
        return false;
    return !(tag == 484 || in(tag, 501, 502) || tag == 532 || in(tag, 539, 541) || in(tag, 544, 554) ||
             in(tag, 557, 567) || in(tag, 569, 571) || in(tag, 575, 585) || in(tag, 587, 593) || in(tag, 615, 626) ||
             in(tag, 628, 631) || in(tag, 635, 636) || in(tag, 638, 649) || in(tag, 667, 670) || tag == 672 ||
             in(tag, 674, 679) || tag == 688 || tag == 697);
}

// Tags written as "value != 0" and read back as 0 or 1. Set and get share this list, so a tag
// added here changes both directions at once.
constexpr bool booleanTag(int tag) noexcept
{
    return in(tag, 501, 502) || tag == 541 || in(tag, 559, 560) || tag == 562 || tag == 564 || in(tag, 566, 567) ||
           in(tag, 569, 571) || tag == 575 || in(tag, 577, 585) || in(tag, 587, 592) || in(tag, 616, 618) ||
           tag == 620 || in(tag, 624, 625) || tag == 636 || in(tag, 644, 647) || tag == 649 || tag == 668 ||
           tag == 670 || tag == 697;
}

// How set_engine_par takes the value of a tag, decided once per tag at compile time: the write of
// a playing instrument's callback looks its tag up instead of testing the cases one by one.
enum class SetKind : std::uint8_t {
    // Stays first and is the default of TagKind, so that a tag without a decision is refused
    // rather than written.
    forbidden,
    aux,
    convolution,  // 401..409
    gain,         // 21, 327, 329
    boolean,
    notches,
    pitch,
    // Output assignment: the value is a bus identifier, an output index or a negative special
    // value, and anything else is turned into -1.
    output,
    noteUnit,
    modPackNoteUnit,
    enumeration,
    integer,
    // Handed to the main thread in every case, with the flag of the asynchronous call set.
    startCriteria,
    effectType,
    envelope,
    continuous,
};

struct TagKind {
    SetKind kind = SetKind::forbidden;
    std::uint8_t enumeration = 0; // index into kEnumerations
};

// Every tag a script constant can name lies below this.
constexpr int kNumTags = 700;

// The first test that matches decides, so the order counts: aux tags are singled out before the
// forbidden ones because they get a different warning, and whatever no test claims ends as
// continuous. Above 477 each tag that forbiddenTag admits is claimed by some other kind; one newly
// admitted there without a kind would be written as a fraction in millionths.
constexpr TagKind kindOf(int tag) noexcept
{
    TagKind k;
    if (isAuxTag(tag)) {
        k.kind = SetKind::aux;
    } else if (forbiddenTag(tag)) {
        k.kind = SetKind::forbidden;
    } else if (in(tag, kTagFirstIRC, kTagLastIRC)) {
        k.kind = SetKind::convolution;
    } else if (tag == kTagInsertOutputGain || tag == kTagSendOutputGain || tag == kTagSendDryLevel) {
        k.kind = SetKind::gain;
    } else if (booleanTag(tag)) {
        k.kind = SetKind::boolean;
    } else if (tag == kTagNotches) {
        k.kind = SetKind::notches;
    } else if (tag == kTagShimraPitch) {
        k.kind = SetKind::pitch;
    } else if (tag == kTagOutputChannel) {
        k.kind = SetKind::output;
    } else if (noteUnitKind(tag) != 0) {
        k.kind = noteUnitKind(tag) == 1 ? SetKind::noteUnit : SetKind::modPackNoteUnit;
    } else if (tag == 563 || tag == 565 || tag == 593) {
        k.kind = SetKind::integer;
    } else if (in(tag, kTagFirstStartCriteria, kTagLastStartCriteria)) {
        k.kind = SetKind::startCriteria;
    } else if (isEffectTypeTag(tag)) {
        k.kind = SetKind::effectType;
    } else if (isEnvelopeTag(tag)) {
        k.kind = SetKind::envelope;
    } else {
        k.kind = SetKind::continuous;
    }
    // Runs last and overrides the chain, because the enumerated tags match none of its tests. Tag
    // 561, for one, leaves the chain as continuous and becomes an enumeration here with index 2,
    // which later finds its limit and its warning.
    for (std::size_t e = 0; e < std::size(kEnumerations); ++e) {
        if (kEnumerations[e].tag == tag) {
            k.kind = SetKind::enumeration;
            k.enumeration = static_cast<std::uint8_t>(e);
        }
    }
    return k;
}

// Evaluates kindOf for every tag at compile time, so its chain of tests costs nothing when a
// script runs.
constexpr std::array<TagKind, kNumTags> makeTagKinds() noexcept
{
    std::array<TagKind, kNumTags> kinds{};
    for (int tag = 0; tag < kNumTags; ++tag)
        kinds[static_cast<std::size_t>(tag)] = kindOf(tag);
    return kinds;
}

constexpr std::array<TagKind, kNumTags> kTagKinds = makeTagKinds();

// The bus addressing turns volume and pan into the bus's own: the kind stays continuous.
static_assert(kTagKinds[parVolume].kind == SetKind::continuous && kTagKinds[parBusVolume].kind == SetKind::continuous);
// setEnginePar picks the fast path by the kind of the original tag and only then lets addressBus
// exchange it. If the bus tags had another kind, that path would skip the checks they need; these
// assertions stop the build instead.
static_assert(kTagKinds[parPan].kind == SetKind::continuous && kTagKinds[parBusPan].kind == SetKind::continuous);

// The kind of each script constant's tag: the common write reads it beside the tag, by the same
// index, instead of after it.
constexpr std::array<SetKind, P::kNumEngineParConstants> makeConstantKinds() noexcept
{
    // Indexed by script constant, not by tag. Constants without a tag count as forbidden, so they
    // can't pass for continuous even if the check on the tag were moved behind this table.
    const auto tags = makeConstMap();
    std::array<SetKind, P::kNumEngineParConstants> kinds{};
    for (std::size_t v = 0; v < kinds.size(); ++v)
        kinds[v] = tags[v] >= 0 ? kindOf(tags[v]).kind : SetKind::forbidden;
    return kinds;
}

constexpr std::array<SetKind, P::kNumEngineParConstants> kConstantKinds = makeConstantKinds();

// The guarded lookup: a tag outside 0 to 699 gives the default TagKind and is therefore refused,
// instead of reading past the table.
TagKind setKindOf(int tag) noexcept
{
    return in(tag, 0, kNumTags - 1) ? kTagKinds[static_cast<std::size_t>(tag)] : TagKind{};
}

// Integer tags of get_engine_par (after the switches).
constexpr bool readsAsInteger(int tag) noexcept
{
    return in(tag, 219, 222) || tag == 484 || tag == 532 || tag == 539 || tag == 540 || in(tag, 544, 552) ||
           tag == 554 || tag == 557 || tag == 558 || tag == 561 || tag == 565 || tag == 576 || tag == 593 ||
           tag == 615 || tag == 619 || in(tag, 621, 623) || tag == 626 || tag == 635 || in(tag, 638, 648) ||
           tag == 666 || tag == 667 || tag == 669 || tag == 672 || in(tag, 674, 679) || tag == 688;
}

// The tags of an output channel's effects in the _m forms.
bool isOutputChannelTag(int tag) noexcept
{
    return in(tag, parFXFirst, parFXLast) || in(tag, 325, 409);
}

// The added half rounds to the nearest integer. A product just under 500000, left over from float
// arithmetic, still gives 500000, where the bare cast would cut it to 499999 and a script would
// not read back what it wrote.
int millionths(float normalised) noexcept
{
    return static_cast<int>(normalised * 1000000.0f + 0.5f);
}

// Only the low byte of the integer decides: 1 is on, while 256 counts as off because its low byte
// is zero.
bool flagOf(const BParVal& v) noexcept
{
    return (static_cast<unsigned>(v.GetI()) & 0xFFu) != 0;
}

// The display text, or "<not available>", cut to len characters.
void copyDisplay(char* dst, int len, const char* text) noexcept
{
    if (text == nullptr || text[0] == '\0')
        text = "<not available>";
    const std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(len));
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

// The master tune factor 2^x for x = (2u - 1) / 6, by the fast power-of-two approximation whose
// bit pattern the multi has always stored (so that a script's value reads back identically).
float masterTuneFactor(float unity) noexcept
{
    const float x = (2.0f * unity - 1.0f) / 6.0f;
    const float f = x - std::floor(x);
    // Adding 127 and scaling by 2^23 places the whole part of x in the exponent field of an IEEE
    // float and the fraction in its mantissa. The term in f - f * f bends the straight line
    // between two powers of two towards the true curve; it vanishes at f = 0, so whole powers stay
    // exact.
    const auto bits = static_cast<std::int32_t>((x + 127.0f + (f - f * f) * -0.33971f) * 8388608.0f);
    return std::bit_cast<float>(bits);
}

// Solves factor = 2^((2u - 1) / 6) for u, with the library's logarithm: factor 1 gives 0.5. The
// factor must be above zero, since log2 of zero is minus infinity.
float masterTuneUnity(float factor) noexcept
{
    return (std::log2(factor) * 6.0f + 1.0f) * 0.5f;
}

} // namespace

// ---- tables -------------------------------------------------------------------------------------

const std::array<std::int32_t, BScriptParser::kNumEngineParConstants> BScriptParser::scrLookUpConstMap =
    makeConstMap();

// Lets code outside the anonymous namespace ask the same list that the kind table was built from,
// so both give one answer.
bool BScriptParser::isEngineParForbidden(std::int32_t tag) noexcept
{
    return forbiddenTag(tag);
}

bool BScriptParser::isEngineParBoolean(std::int32_t tag) noexcept
{
    return booleanTag(tag);
}

// Ids outside the table are answered with 0, the same as "no effect", so a caller can't tell an
// unknown id from an empty one.
std::int32_t BScriptParser::scriptFXIdToType(std::int32_t id) noexcept
{
    return in(id, 0, kNumScriptFXIds - 1) ? kTypeOfScriptFXId[static_cast<std::size_t>(id)] : 0;
}

// The counterpart for reading: a type out of range, or one without a script id, comes back as 0.
std::int32_t BScriptParser::typeToScriptFXId(std::int32_t type) noexcept
{
    return in(type, 0, BParFX::typeLast) ? kScriptFXIdOfType[static_cast<std::size_t>(type)] : 0;
}

// ---- set_engine_par and get_engine_par ----------------------------------------------------------

namespace {

// The script's bus addressing: bus n as 1024 + n becomes the engine's bus 3 + n with the bus
// volume and pan tags; the main chain 2 becomes 20.
inline void addressBus(int group, int& tag, int& generic) noexcept
{
    if (group != -1)
        return;
    if (in(generic, kScriptBusOffset, kScriptBusOffset + kNumScriptBuses - 1)) {
        generic -= kScriptBusOffset - kEngineFirstBus;
        if (tag == kTagVolume)
            tag = parBusVolume;
        else if (tag == kTagPan)
            tag = parBusPan;
    }
    if (generic == kScriptMainBus)
        generic = kEngineMainChain;
}

// A convolution in the instrument's send slot (generic 0) or insert slot (generic 1): its gain
// and bypass go through the main thread, which rebuilds it.
bool convolutionSlot(const BProgram* program, int group, int slot, int generic) noexcept
{
    if (program == nullptr || group >= 0)
        return false;
    const BParFX* fx = nullptr;
    if (generic == 0) {
        fx = program->sendFXPars.Get(slot);
    } else if (generic == 1) {
        if (const BInsertBus* bus = program->GetBusByNumber(BProgram::kMainBusNumber))
            fx = bus->fxParams.Get(slot);
    }
    return fx != nullptr && fx->effectType == BParFX::typeConvolution;
}

// A negative group is the instrument level, which always exists.
inline bool groupExists(const BEngine& engine, int programIdx, int group) noexcept
{
    if (group < 0)
        return true;
    const BProgram* program = engine.GetProgram(programIdx);
    return program != nullptr && group < program->GetNumGroups();
}

// Changed-by-script marks of a multi script go to the multi's own flags.
int markIndex(int programIdx) noexcept
{
    return programIdx < 0 ? BEngine::kFirstOutputChannelProgram : programIdx;
}

// set_engine_par for the tags whose values need more than a conversion. Kept out of line, so that
// the common write does not pay for its frame.
[[gnu::noinline]] int setEngineParOfKind(BScriptParser& p, int tag, int value, int group, int slot, int generic, bool async) noexcept
{
    const int line = p.GetRunLine();
    const int programIdx = p.GetProgramIdx();
    // These refusals come before the engine is asked for, so a script is warned about a wrong
    // parameter even while there is no engine.
    switch (setKindOf(tag).kind) {
    case SetKind::aux:
        p.PrintScriptMessageWarning("set_engine_par() not allowed with this parameter", line);
        return -1;
    case SetKind::forbidden:
        p.PrintScriptMessageWarning("set_engine_par(): parameter tag not supported!", line);
        return -1;
    default:
        break;
    }
    BEngine* engine = p.GetEngine();
    if (engine == nullptr)
        return -1;
    addressBus(group, tag, generic);
    const TagKind kind = setKindOf(tag);

    // Captures by reference: tag, slot and generic are read when the call is made. Changes that
    // the cases below make to the address, such as a bypass with its generic set to 0, thus reach
    // the main thread too.
    const auto handOver = [&](const BParVal& v, int jobId, bool flag) {
        engine->SetEngineParAsync(true, static_cast<BParTag>(tag), programIdx, group, slot, generic, nullptr,
                                  nullptr, v, jobId, flag, BParProperties::repUnity, line, -1);
    };
    // Leaves before the group check, so a group index isn't tested on this thread for these tags.
    if (kind.kind == SetKind::convolution) {
        handOver(BParVal(static_cast<float>(value) * kScriptUnit), -1, false);
        return -1;
    }
    // The instrument itself is looked at only for a group or for what its effect slots hold.
    if (!groupExists(*engine, programIdx, group)) {
        p.PrintScriptMessageWarning("set_engine_par(): non-existent group!", line);
        return -1;
    }
    const auto onConvolution = [&] { return convolutionSlot(engine->GetProgram(programIdx), group, slot, generic); };

    bool forced = async;
    BParVal v;
    switch (kind.kind) {
    // A plain float like the continuous values, except that the gain of a convolution slot has to
    // travel to the main thread. With async already set the slot isn't looked at.
    case SetKind::gain:
        v = BParVal(static_cast<float>(value) * kScriptUnit);
        forced = forced || onConvolution();
        break;
    case SetKind::boolean:
        v = BParVal(value != 0);
        // From here on the write and its changed mark use the effect's tag, while the kind stays
        // boolean as looked up before. Looking up 573 or 574 again would give forbidden.
        if ((tag == kTagPhaseInvert || tag == kTagLRSwap) && slot < kNumEffectSlots)
            tag = tag == kTagPhaseInvert ? kTagInverterPhase : kTagInverterPanorama;
        // Must come before the convolution test, which finds the send slot by generic 0; with -1
        // it would report no convolution and the bypass would be written on this thread.
        if (tag == kTagSendEffectBypass && generic < 0)
            generic = 0;
        if (tag == kTagEffectBypass || tag == kTagSendEffectBypass)
            forced = forced || onConvolution();
        // Reversing counts as a convolution change, so outside the init callback it goes to the
        // main thread even if the script didn't ask for it.
        if (tag == kTagIRCReverse && p.GetRunCallbackKind() != MPrsCallback::kInit)
            forced = true;
        break;
    case SetKind::notches:
        if (!in(value, 2, 12)) {
            p.PrintScriptMessageWarning("set_engine_par(): notch count is not valid!", line);
            return 0;
        }
        // Maps 2 to 12 notches onto 0 to 1: 7 notches are stored as 0.5. scriptValueOf scales by
        // 11 rather than 10 when reading, so its truncation finds the same count: 0.5 * 11 + 2 =
        // 7.5 gives 7.
        v = BParVal(static_cast<float>(value - 2) / 10.0f);
        break;
    case SetKind::pitch:
        if (!in(value, 0, 96)) {
            p.PrintScriptMessageWarning("set_engine_par(): pitch is out of range!", line);
            return 0;
        }
        // Pitch 48 is stored as 0.5 and read back as 0.5 * 97 = 48.5, cut to 48. The top value 96
        // would read as 97 and is held at 96 by the clamp in scriptValueOf.
        v = BParVal(static_cast<float>(value) / 96.0f);
        break;
    case SetKind::output: {
        // At instrument level only a bus has an output to assign, and generic was translated by
        // addressBus before this test. Other addresses are passed over without a warning.
        if (group < 0 && !in(generic, kEngineFirstBus, kEngineLastBus))
            return -1;
        int output = value;
        // Identifiers 1024 to 1039 pass unchanged. Other values must lie from -2 up to the number
        // of partitions less 4: with 20 partitions 15 is kept and 16 becomes -1. Without a bank
        // the limit is 0, so every index from 0 up becomes -1.
        if (!in(value, kScriptBusOffset, kScriptBusOffset + kNumScriptBuses - 1)) {
            const BBank* bank = engine->GetBank();
            const int outputs = bank != nullptr ? bank->outputConfiguration.GetNumOutputPartitions(true) - 4 : 0;
            if (value >= outputs || value < -2)
                output = -1;
        }
        v = BParVal(output);
        break;
    }
    case SetKind::noteUnit:
    case SetKind::modPackNoteUnit: {
        const bool accepted = kind.kind == SetKind::noteUnit ? BNoteValue::acceptedByScript(value)
                                                             : BNoteValue::acceptedByScriptForModPack(value);
        if (!accepted) {
            p.PrintScriptMessageWarning("set_engine_par(): note value is not accepted!", line);
            return -1;
        }
        v = BParVal(value);
        break;
    }
    case SetKind::enumeration: {
        const Enumeration& e = kEnumerations[kind.enumeration];
        if (!in(value, 0, e.hi)) {
            p.PrintScriptMessageWarning(e.warning, line);
            return 0;
        }
        v = BParVal(value);
        break;
    }
    case SetKind::integer:
        v = BParVal(value);
        break;
    case SetKind::startCriteria:
        // Returns at once, so no changed mark is set on this thread.
        handOver(BParVal(value), -1, true);
        return -1;
    case SetKind::effectType: {
        // In the init callback the effect is exchanged right here and no job is needed. The value
        // stays the script's own number in both branches; it isn't translated into an effect type
        // before it is passed on.
        if (p.GetRunCallbackKind() == MPrsCallback::kInit) {
            engine->ScriptSetEngineEffect(programIdx, static_cast<BParTag>(tag), value, group, slot, generic);
            return -1;
        }
        // The id becomes the statement's result, which ties the script's call to the job. If none
        // can be drawn, nothing is handed over and the effect stays as it is.
        const int jobId = p.DrawAsyncJobId();
        if (jobId == -1)
            return -1;
        handOver(BParVal(value), jobId, false);
        return jobId;
    }
    case SetKind::envelope:
        // Only the lower end is checked here; values above 1000000 go on to the dispatcher.
        if (value < 0) {
            p.PrintScriptMessageWarning("set_engine_par(): negative parameters are not allowed", line);
            return 0;
        }
        v = BParVal(static_cast<float>(value) * kScriptUnit);
        break;
    default:
        v = BParVal(static_cast<float>(value) * kScriptUnit);
        break;
    }

    // A write that is handed over sets no changed mark here; only the direct write below does.
    if (forced) {
        handOver(v, -1, false);
        return -1;
    }
    engine->IO_SetEnginePar(programIdx, static_cast<BParTag>(tag), BParProperties::repUnity, v, slot, group, generic,
                            true, true, true);
    // The two bypass tags are marked together whichever was written, so a look at either mark
    // finds the change.
    if (tag == kTagEffectBypass || tag == kTagSendEffectBypass) {
        engine->ScriptChangedPar(programIdx, kTagEffectBypass);
        engine->ScriptChangedPar(programIdx, kTagSendEffectBypass);
    } else {
        engine->ScriptChangedPar(programIdx, tag);
    }
    return -1;
}

// The write a playing instrument makes most, a continuous value of the instrument, a group or a
// bus, goes straight to the dispatcher; every other tag takes the checks of its kind. Inlined into
// the statement's handler, so that a script's write costs little more than the dispatcher's.
[[gnu::always_inline]] inline int setEnginePar(BScriptParser& p, int par, int value, int group, int slot, int generic,
                                               bool async) noexcept
{
    if (!in(par, 0, P::kNumEngineParConstants - 1) || P::scrLookUpConstMap[static_cast<std::size_t>(par)] < 0)
        return 0;
    int tag = P::scrLookUpConstMap[static_cast<std::size_t>(par)];
    BEngine* engine = p.GetEngine();
    if (async || engine == nullptr || kConstantKinds[static_cast<std::size_t>(par)] != SetKind::continuous)
        return setEngineParOfKind(p, tag, value, group, slot, generic, async);
    // The instrument level, the common case, needs no bus addressing and always exists.
    const int programIdx = p.GetProgramIdx();
    // With group and generic both -1 there is no bus to translate, which is what lets the most
    // frequent call skip this.
    if (group != -1 || generic != -1)
        addressBus(group, tag, generic);
    if (group >= 0 && !groupExists(*engine, programIdx, group)) {
        p.PrintScriptMessageWarning("set_engine_par(): non-existent group!", p.GetRunLine());
        return -1;
    }
    engine->IO_SetEnginePar(programIdx, static_cast<BParTag>(tag), BParProperties::repUnity,
                            BParVal(static_cast<float>(value) * kScriptUnit), slot, group, generic, true, true, true);
    engine->ScriptChangedPar(programIdx, tag);
    return -1;
}

} // namespace

// The out-of-line entry for other callers; the statement handler further down inlines the same
// function to save the call.
int BScriptParser::DoSetEnginePar(int par, int value, int group, int slot, int generic, bool async) noexcept
{
    return setEnginePar(*this, par, value, group, slot, generic, async);
}

namespace {

// A value read through the dispatcher in script units.
int scriptValueOf(int tag, const BParVal& v) noexcept
{
    // Asked first because 553 belongs to the start criteria and 492 is in no list of switches, yet
    // both are read as 0 or 1.
    if (BScriptParser::isEngineParBoolean(tag) || tag == kTagReleaseTrigger || tag == kTagSequencerOnly)
        return flagOf(v) ? 1 : 0;
    if (readsAsInteger(tag)) {
        const int i = v.GetI();
        // Effect types are translated back into script ids, and the filter subtype of tag 558 into
        // its script numbering. The subtype of tag 667 is returned as the engine holds it.
        if (tag == kTagEffectType || tag == kTagSendEffectType)
            return BScriptParser::typeToScriptFXId(i);
        if (tag == kTagEffectSubtype)
            return BParFXFilter::typeToFixtype(static_cast<BParFXFilter::eType>(i));
        return i;
    }
    if (tag == kTagNotches) {
        // The truncating cast needs the factor 11: a factor of 10 would bring the stored 0.9 to
        // about 11, where the smallest rounding error downwards would yield 10.
        const int count = static_cast<int>(std::clamp(v.GetF(), 0.0f, 1.0f) * 11.0f + 2.0f);
        return std::clamp(count, 2, 12);
    }
    if (tag == kTagShimraPitch)
        return std::clamp(static_cast<int>(v.GetF() * 97.0f), 0, 96);
    return millionths(v.GetF());
}

} // namespace

// Every refusal returns 0, which a script can't tell from a parameter that is really 0; the
// warning is the only difference. A constant without a tag doesn't even print one.
int BScriptParser::DoGetEnginePar(int par, int group, int slot, int generic) noexcept
{
    if (!in(par, 0, kNumEngineParConstants - 1) || scrLookUpConstMap[par] < 0)
        return 0;
    int tag = scrLookUpConstMap[par];
    if (isAuxTag(tag) || tag == kTagMIDIChannel) {
        PrintScriptMessageWarning("get_engine_par() not allowed with this parameter", m_runLine);
        return 0;
    }
    // The two exceptions are parameters a script may read but not set.
    if (isEngineParForbidden(tag) && tag != kTagReleaseTrigger && tag != kTagIntModType) {
        PrintScriptMessageWarning("get_engine_par(): parameter tag not supported!", m_runLine);
        return 0;
    }
    BEngine* engine = m_engine;
    if (engine == nullptr)
        return 0;
    // Has to stay ahead of the read: volume and pan of a bus live under tags of their own, so the
    // original tag would address something else.
    addressBus(group, tag, generic);
    if (!groupExists(*engine, m_programIdx, group)) {
        PrintScriptMessageWarning("get_engine_par(): non-existent group!", m_runLine);
        return 0;
    }
    return scriptValueOf(tag, engine->IO_GetEnginePar(m_programIdx, static_cast<BParTag>(tag),
                                                      BParProperties::repUnity, slot, group, generic));
}

// dst must have room for len + 1 bytes. A constant without a tag returns before dst is touched, so
// the caller has to terminate the buffer beforehand; after that point a refusal leaves an empty
// string.
void BScriptParser::DoGetEngineParDisp(char* dst, int len, int par, int group, int slot, int generic) noexcept
{
    if (dst == nullptr || len < 0 || !in(par, 0, kNumEngineParConstants - 1) || scrLookUpConstMap[par] < 0)
        return;
    dst[0] = '\0';
    int tag = scrLookUpConstMap[par];
    // No tag above 477 has a display text here, which leaves out the switches, note values and
    // enumerations that get_engine_par can read as numbers.
    if (isAuxTag(tag) || tag == kTagMIDIChannel || tag > 477) {
        PrintScriptMessageWarning("get_engine_par_disp() not allowed with this parameter", m_runLine);
        return;
    }
    BEngine* engine = m_engine;
    if (engine == nullptr)
        return;
    addressBus(group, tag, generic);
    if (!groupExists(*engine, m_programIdx, group)) {
        PrintScriptMessageWarning("get_engine_par_disp(): non-existent group!", m_runLine);
        return;
    }
    const BParVal text = engine->IO_GetEnginePar(m_programIdx, static_cast<BParTag>(tag), BParProperties::repDisplay,
                                                 slot, group, generic);
    copyDisplay(dst, len, text.GetS());
}

// ---- the multi forms ----------------------------------------------------------------------------

namespace {

// What an index of the _m forms names.
struct MultiTarget {
    // Null means that the other two fields are valid. The text comes from the caller, so that each
    // form warns under its own name.
    const char* warning = nullptr; // a refusal
    int programIdx = -1;           // the slot's program index or 8192 + the output channel
    int tag = 0;
};

// Slot tags 411, 412 and 425..428 of slot `index`: an instrument bank's own volume and pan are
// those of its container; its aux levels have no tag.
MultiTarget slotTarget(const BEngine& engine, int tag, int index, const char* outOfBounds, const char* notActive) noexcept
{
    MultiTarget t;
    if (index >= kNumMultiSlots || index < 0) {
        t.warning = outOfBounds;
        return t;
    }
    const BProgramContainer* container = engine.GetContainer(index);
    if (container == nullptr || container->kind == BProgramContainer::kEmpty) {
        t.warning = notActive;
        return t;
    }
    t.programIdx = index * BEngine::kProgramsPerSlot;
    t.tag = tag;
    // For a bank the volume and pan tags are exchanged for the container's. The callers must
    // therefore use t.tag, not the tag they passed in, for the access and for the changed mark.
    if (container->kind == BProgramContainer::kBank)
        t.tag = tag == kTagVolume ? parContainerVolume : tag == kTagPan ? parContainerPan : 0;
    return t;
}

// An output channel by index, or with byIdentifier by its identifier: its output mask, which
// stays the same while channels are added behind it.
MultiTarget outputTarget(const BEngine& engine, int tag, int index, bool byIdentifier, const char* outOfBounds,
                         const char* notActive) noexcept
{
    MultiTarget t;
    const BBank* bank = engine.GetBank();
    // An identifier is searched for whatever its size; an index must name one of the channels.
    if (bank == nullptr || (!byIdentifier && index >= kNumOutputChannels)) {
        t.warning = outOfBounds;
        return t;
    }
    const BOutputConfiguration& outputs = bank->outputConfiguration;
    int channel = index;
    // The first channel whose mask equals the identifier wins. If none does, channel stays -1 and
    // the call is refused as out of bounds. The callers treat a negative index as the master
    // before they get here.
    if (byIdentifier) {
        channel = -1;
        for (int c = 0; c < kNumOutputChannels && channel < 0; ++c)
            if (outputs.GetOutputMaskFromPartitionIdx(c) == index)
                channel = c;
    }
    if (channel < 0) {
        t.warning = outOfBounds;
        return t;
    }
    // The channel entry exists but carries no audio channels, so it is reported as not active
    // rather than out of bounds.
    if (outputs.partitions[channel].numChannels <= 0) {
        t.warning = notActive;
        return t;
    }
    t.programIdx = BEngine::kFirstOutputChannelProgram + channel;
    t.tag = tag;
    return t;
}

bool isSlotTag(int tag) noexcept
{
    return tag == kTagVolume || tag == kTagPan || isAuxTag(tag);
}

} // namespace

// The index decides what is meant: the MIDI channel tag is served first, then a negative index
// stands for the multi's master, and after that the tag tells a slot from an output channel. The
// order matters, since volume is valid both for the master and for a slot.
void BScriptParser::DoSetEngineParM(int par, int value, int index, int object, int generic, bool async) noexcept
{
    if (!in(par, 0, kNumEngineParConstants - 1) || scrLookUpConstMap[par] < 0)
        return;
    const int tag = scrLookUpConstMap[par];
    BEngine* engine = m_engine;
    if (engine == nullptr)
        return;
    const float unity = static_cast<float>(value) * kScriptUnit;
    if (tag == kTagMIDIChannel) {
        if (!in(value, -1, kNumMultiSlots - 1))
            return PrintScriptMessageWarning("set_engine_par_m(): value parameter out of bounds", m_runLine);
        if (!in(index, 0, kNumMultiSlots - 1))
            return PrintScriptMessageWarning("set_engine_par_m(): slot index out of bounds", m_runLine);
        // The engine keeps the channel one higher than the script: -1 is stored as 0 and 0 as 1.
        // DoGetEngineParM subtracts the one again.
        engine->IO_SetMIDIChannel(index, value + 1);
        engine->ScriptChangedPar(markIndex(m_programIdx), kTagMIDIChannel);
        return;
    }
    if (index < 0) {
        BBank* bank = engine->GetBank();
        if ((tag != kTagVolume && tag != kTagTune) || bank == nullptr)
            return PrintScriptMessageWarning("set_engine_par_m() not allowed with this parameter", m_runLine);
        // The master values are fields of the bank, written directly and in natural units, not
        // normalised ones. Reading has to undo exactly these conversions.
        if (tag == kTagVolume)
            bank->masterVolume = BParProperties::Get(kTagVolume).UnityToNat(unity);
        else
            bank->masterTune = masterTuneFactor(unity);
        engine->ScriptChangedPar(markIndex(m_programIdx), tag);
        return;
    }
    if (isSlotTag(tag)) {
        const MultiTarget t = slotTarget(*engine, tag, index, "set_engine_par(): slot index out of bounds",
                                         "set_engine_par_m(): slot not active");
        if (t.warning != nullptr)
            return PrintScriptMessageWarning(t.warning, m_runLine);
        // For multi targets object takes the place of the effect slot and the group is fixed at
        // -1.
        engine->IO_SetEnginePar(t.programIdx, static_cast<BParTag>(t.tag), BParProperties::repUnity, BParVal(unity),
                                object, -1, generic, true, true, true);
        engine->ScriptChangedPar(t.programIdx, t.tag);
        return;
    }
    if (isOutputChannelTag(tag) || tag == kTagEffectBypass || tag == 593 || tag == kTagSendEffectBypass) {
        const MultiTarget t = outputTarget(*engine, tag, index, generic != 0,
                                           "set_engine_par_m(): output channel index out of bounds",
                                           "set_engine_par_m(): output channel not active");
        if (t.warning != nullptr)
            return PrintScriptMessageWarning(t.warning, m_runLine);
        // Starts as the normalised value; bypasses and tag 593 replace it, because a switch or an
        // integer scaled down to millionths would lose its meaning.
        BParVal v(unity);
        if (tag == kTagEffectBypass || tag == kTagSendEffectBypass)
            v = BParVal(value != 0);
        else if (tag == 593)
            v = BParVal(value);
        // Convolution values go to the main thread even without the async flag. As with the single
        // form, no changed mark is set on that way.
        if (async || in(tag, kTagFirstIRC, kTagLastIRC)) {
            engine->SetEngineParAsync(true, static_cast<BParTag>(tag), t.programIdx, -1, object, -1, nullptr, nullptr,
                                      v, -1, false, BParProperties::repUnity, m_runLine, -1);
            return;
        }
        engine->IO_SetEnginePar(t.programIdx, static_cast<BParTag>(tag), BParProperties::repUnity, v, object, -1, -1,
                                true, true, true);
        engine->ScriptChangedPar(t.programIdx, tag);
        return;
    }
    PrintScriptMessageWarning("set_engine_par() not allowed with this parameter", m_runLine);
}

// Mirrors the order of the set form: MIDI channel, master, slot, output channel. A refused MIDI
// channel query returns -1, the other refusals 0.
int BScriptParser::DoGetEngineParM(int par, int index, int object, int generic) noexcept
{
    if (!in(par, 0, kNumEngineParConstants - 1) || scrLookUpConstMap[par] < 0)
        return 0;
    const int tag = scrLookUpConstMap[par];
    BEngine* engine = m_engine;
    if (engine == nullptr)
        return 0;
    if (tag == kTagMIDIChannel) {
        const BBank* bank = engine->GetBank();
        if (!in(index, 0, kNumMultiSlots - 1) || bank == nullptr) {
            PrintScriptMessageWarning("get_engine_par_m(): slot index out of bounds", m_runLine);
            return -1;
        }
        return bank->midiChannels[index] - 1;
    }
    if (index < 0) {
        const BBank* bank = engine->GetBank();
        if ((tag != kTagVolume && tag != kTagTune) || bank == nullptr) {
            PrintScriptMessageWarning("get_engine_par_m() not allowed with this parameter", m_runLine);
            return 0;
        }
        if (tag == kTagVolume)
            return millionths(BParProperties::Get(kTagVolume).NatToUnity(bank->masterVolume));
        return millionths(masterTuneUnity(bank->masterTune));
    }
    if (isSlotTag(tag)) {
        const MultiTarget t = slotTarget(*engine, tag, index, "get_engine_par_m(): slot index out of bounds",
                                         "get_engine_par_m(): slot not active");
        if (t.warning != nullptr) {
            PrintScriptMessageWarning(t.warning, m_runLine);
            return 0;
        }
        return millionths(engine->IO_GetEnginePar(t.programIdx, static_cast<BParTag>(t.tag), BParProperties::repUnity,
                                                  object, -1, generic)
                              .GetF());
    }
    // Wider than the set form: the effect type and subtype of an output channel can be read here,
    // though set_engine_par_m refuses them.
    if (isOutputChannelTag(tag) || in(tag, kTagEffectType, kTagEffectBypass) || tag == 593 ||
        tag == kTagSendEffectBypass) {
        const MultiTarget t = outputTarget(*engine, tag, index, generic != 0,
                                           "get_engine_par_m(): output channel index out of bounds",
                                           "get_engine_par(): output channel not active");
        if (t.warning != nullptr) {
            PrintScriptMessageWarning(t.warning, m_runLine);
            return 0;
        }
        const BParVal v =
            engine->IO_GetEnginePar(t.programIdx, static_cast<BParTag>(tag), BParProperties::repUnity, object, -1, -1);
        // The type comes back as the id a script uses, tag 593 as the plain integer that was
        // written, a bypass as 0 or 1. The rest is converted to millionths.
        if (tag == kTagEffectType)
            return typeToScriptFXId(v.GetI());
        if (tag == 593)
            return v.GetI();
        if (tag == kTagEffectBypass || tag == kTagSendEffectBypass)
            return flagOf(v) ? 1 : 0;
        return millionths(v.GetF());
    }
    PrintScriptMessageWarning("get_engine_par() not allowed with this parameter", m_runLine);
    return 0;
}

// Follows DoGetEngineParDisp in its rules for dst. Aux tags are refused up front, so of the slot
// tags only volume and pan remain below.
void BScriptParser::DoGetEngineParDispM(char* dst, int len, int par, int index, int object, int generic) noexcept
{
    if (dst == nullptr || len < 0 || !in(par, 0, kNumEngineParConstants - 1) || scrLookUpConstMap[par] < 0)
        return;
    dst[0] = '\0';
    const int tag = scrLookUpConstMap[par];
    const char* const notAllowed = "get_engine_par_disp_m() not allowed with this parameter";
    if (isAuxTag(tag) || tag == kTagMIDIChannel || tag > 477)
        return PrintScriptMessageWarning(notAllowed, m_runLine);
    BEngine* engine = m_engine;
    if (engine == nullptr)
        return;
    if (index < 0) {
        const BBank* bank = engine->GetBank();
        if ((tag != kTagVolume && tag != kTagTune) || bank == nullptr)
            return PrintScriptMessageWarning(notAllowed, m_runLine);
        // The master values don't go through the dispatcher, so their text is built in this local
        // buffer and then cut to the caller's length.
        char text[EP_ValueConverter::kBufSize] = {};
        if (tag == kTagVolume) {
            BParProperties::Get(kTagVolume).NatToDisplay(bank->masterVolume, text);
        } else {
            // The reference pitch in hertz.
            const auto r = std::to_chars(text, text + sizeof text - 1, static_cast<double>(bank->masterTune) * 440.0,
                                         std::chars_format::fixed, 2);
            *r.ptr = '\0';
        }
        return copyDisplay(dst, len, text);
    }
    MultiTarget t;
    // Both branches return as soon as they have a text, so the print at the end is reached only
    // with a warning set.
    if (tag == kTagVolume || tag == kTagPan) {
        t = slotTarget(*engine, tag, index, "get_engine_par_disp_m(): slot index out of bounds",
                       "get_engine_par_disp_m(): slot not active");
        if (t.warning == nullptr) {
            const BParVal text = engine->IO_GetEnginePar(t.programIdx, static_cast<BParTag>(t.tag),
                                                         BParProperties::repDisplay, object, -1, generic);
            return copyDisplay(dst, len, text.GetS());
        }
    } else if (isOutputChannelTag(tag)) {
        t = outputTarget(*engine, tag, index, generic != 0, "get_engine_par_disp_m(): output channel index out of bounds",
                         "get_engine_par_disp_m(): output channel not active");
        if (t.warning == nullptr) {
            const BParVal text = engine->IO_GetEnginePar(t.programIdx, static_cast<BParTag>(tag),
                                                         BParProperties::repDisplay, object, -1, -1);
            return copyDisplay(dst, len, text.GetS());
        }
    } else {
        t.warning = notAllowed;
    }
    PrintScriptMessageWarning(t.warning, m_runLine);
}

// ---- statements and the string built-ins --------------------------------------------------------

void BScriptParser::Interpreter::onSetEngineParStatement(Interpreter& run, MPrsStatement* s) noexcept
{
    // The successor is set before anything else, so the run goes on with the next statement
    // whatever the write answers. The operands are evaluated in script order.
    run.next = successorOf(s);
    const int a = run.operand(s, 0, s->op1);
    const int b = run.operand(s, 1, s->op2);
    const int c = run.operand(s, 2, s->op3);
    const int d = run.operand(s, 3, s->op4);
    const int value = setEnginePar(run.parser, a, b, c, d, run.operand(s, 4, s->op5), s->low != 0);
    if (run.result != nullptr)
        *run.result = value;
}

void BScriptParser::Interpreter::onEngineParStatement(Interpreter& run, MPrsStatement* s) noexcept
{
    run.next = successorOf(s);
    BScriptParser& p = run.parser;
    const int a = run.operand(s, 0, s->op1);
    const int b = run.operand(s, 1, s->op2);
    const int c = run.operand(s, 2, s->op3);
    const int d = run.operand(s, 3, s->op4);
    // The multi set returns nothing, so a script that asks for its result gets this 0.
    std::int32_t value = 0;
    switch (s->kind) {
    // The fifth operand exists for the set forms alone and is therefore evaluated inside their
    // cases, together with the async flag in low.
    case kSetEnginePar:
        value = p.DoSetEnginePar(a, b, c, d, run.operand(s, 4, s->op5), s->low != 0);
        break;
    case kGetEnginePar:
        value = p.DoGetEnginePar(a, b, c, d);
        break;
    case kSetEngineParM:
        p.DoSetEngineParM(a, b, c, d, run.operand(s, 4, s->op5), s->low != 0);
        break;
    default:
        value = p.DoGetEngineParM(a, b, c, d);
        break;
    }
    // The result pointer is null when no one takes the value; the call itself has been made either
    // way.
    if (run.result != nullptr)
        *run.result = value;
}

// Appends the display text at buffer + length and returns the new length. With no room for even
// one character it returns the old length, and the operands are then not evaluated.
int BScriptParser::AppendEngineParDisp(MPrsStringExpr* e, char* buffer, int size, int length)
{
    if (e == nullptr || buffer == nullptr || length >= size - 1)
        return length;
    const int a = EvalExpression(e->op1);
    const int b = EvalExpression(e->op2);
    const int c = EvalExpression(e->op3);
    const int d = EvalExpression(e->op4);
    char* const dst = buffer + length;
    // One byte is held back for the terminator. With size 10 and length 4 there is room for 5
    // characters, at 4 to 8, and the terminator goes to 9 at the latest.
    const int room = size - 1 - length;
    // Needed because the calls below return without touching dst when the constant has no tag;
    // strlen would then count whatever stood in the buffer before.
    dst[0] = '\0';
    if (e->kind == kStrEngineParDispM)
        DoGetEngineParDispM(dst, room, a, b, c, d);
    else
        DoGetEngineParDisp(dst, room, a, b, c, d);
    return length + static_cast<int>(std::strlen(dst));
}
