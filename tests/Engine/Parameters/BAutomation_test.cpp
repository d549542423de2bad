// Host and MIDI automation bindings: the binding's own arithmetic (range, soft take-over,
// switches), and the engine operations that create, remove, report to, refresh and find them on
// the dispatcher fixture's instrument, with a recording host and a real audio thread.

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Support/BHeapArray.h"
#include "Engine/EngineCore/BControllerEvent.h"
#include "Engine/EngineCore/BMIDIInEvent.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Script/BScriptParser.h"

#include "Core/BOptions.h"
#include "platform/RealtimeScope.h"

#include "../AudioThreadRunner.h"
#include "../BEngineParametersFixture.h"
#include "../HostDoubles.h"

#include "../ScriptControlTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tessora::test::params;

// Exercises controller and host bindings, first as bare objects whose fields the tests set by
// hand, then through the engine. Engine bindings sit in the array of a slot, an instrument or a
// group, and the slot's midiAutomationLists and hostAutomationLists point into those arrays by
// address. Values run both ways: SetFromExternal maps a controller value onto the range and writes
// the parameter, while SetAutomationSoftValue carries a parameter's value back into the matching
// bindings and on to the host. Arrays and lists must agree after each change, so the tests check
// counts, list entries and the calls a recording host collects.
constexpr int kMidi = BAutomationObject::addrMidiCtrl;
constexpr int kHost = BAutomationObject::addrHostPar;
// First tags of three kinds of script control. Each script slot takes 512 tags from a base, so
// knob 0 of slot 1 is 711 + 512 = 1223. The bases lie 2562 apart, enough for five slots.
constexpr int kKnobBase = 711;
constexpr int kSliderBase = 3273;
constexpr int kSwitchBase = 5835;

// Sets the range alone and leaves the other fields at their defaults. The range may run downwards,
// with `from` above `to`.
BAutomationObject continuous(float from = 0.0f, float to = 1.0f)
{
    BAutomationObject b;
    b.rangeFrom = from;
    b.rangeTo = to;
    return b;
}

// ---- the binding on its own ----------------------------------------------------------------

TEST(BAutomationObjectValues, NewBindingsCountAsUntouchedForASecond)
{
    const BAutomationObject fresh;
    // The age is bounded on both sides: at least a second, so a new binding does not look recently
    // moved, and below a minute, so the stamp is still one taken relative to now.
    EXPECT_GE(fresh.getMsSinceTouchedExternal(), 1000);
    EXPECT_LT(fresh.getMsSinceTouchedExternal(), 60000);

    // The array below takes its memory from the global pool, which is null if no earlier suite in
    // the process has made it.
    tessora::test::EnsureGlobalPool();
    BHeapArray<BAutomationObject> array(BPoolMem::globalPoolMem);
    // The clock counts microseconds, so this stamp lies five seconds back. New hands it to the
    // elements it builds; checking the second one shows that it reaches past the first, with the
    // other defaults intact.
    const std::int64_t longAgo = BAutomationObject::NowUs() - 5 * BAutomationObject::kUsPerSecond;
    ASSERT_EQ(array.New(2, longAgo), BHeapArray<BAutomationObject>::kNewOk);
    EXPECT_GE(array[1].getMsSinceTouchedExternal(), 5000);
    EXPECT_EQ(array[1].programIdx, -1);
    EXPECT_EQ(array[1].rangeTo, 1.0f);

    BAutomationObject touched = continuous();
    touched.SetFromExternal(0.3f);
    EXPECT_LT(touched.getMsSinceTouchedExternal(), 1000);
}

// Each row copies one base binding and changes a single field. Program and group index say where a
// binding lives and must not count; a difference in the other listed fields makes it another
// binding.
TEST(BAutomationObjectValues, IsEqualComparesTheBindingNotItsOwner)
{
    struct Row {
        const char* what;
        void (*change)(BAutomationObject&);
        bool equal;
    };
    const Row rows[] = {
        {"program index", [](BAutomationObject& b) { b.programIdx = 128; }, true},
        {"group index", [](BAutomationObject& b) { b.groupIdx = 3; }, true},
        {"address mode", [](BAutomationObject& b) { b.adressMode = kMidi; }, false},
        {"soft take-over", [](BAutomationObject& b) { b.softTakeOver = true; }, false},
        {"effect bus", [](BAutomationObject& b) { b.chainIdx = 4; }, false},
        {"address", [](BAutomationObject& b) { b.adress = 8; }, false},
        {"tag", [](BAutomationObject& b) { b.parTag = parPan; }, false},
        {"object index", [](BAutomationObject& b) { b.objIdx = 2; }, false},
        {"range from", [](BAutomationObject& b) { b.rangeFrom = 0.1f; }, false},
        {"range to", [](BAutomationObject& b) { b.rangeTo = 0.9f; }, false},
    };
    // A row's new value must differ from what the base holds here, or its copy stays equal and a
    // row expecting false fails.
    BAutomationObject base;
    base.adressMode = kHost;
    base.adress = 7;
    base.parTag = parVolume;
    for (const Row& row : rows) {
        BAutomationObject other = base;
        row.change(other);
        EXPECT_EQ(base.IsEqual(other), row.equal) << row.what;
        // Compared from both sides, so that the answer cannot depend on which binding is asked.
        EXPECT_EQ(other.IsEqual(base), row.equal) << row.what;
    }
}

TEST(BAutomationObjectValues, UnRangeGivesThePlaceWithinTheRange)
{
    struct Row {
        float from, to, x, expected;
    };
    // At 0.2009 the plain quotient would be 0.0015, outside the tolerance used below, yet 0 is
    // expected: a value that close to the start counts as the start. For the narrow range
    // 0.5..0.495 at 0.495, the width becomes -0.01 and the place -0.005 / -0.01 = 0.5.
    const Row rows[] = {
        {0.2f, 0.8f, 0.8f, 1.0f},    {0.2f, 0.8f, 0.5f, 0.5f},   {0.2f, 0.8f, 0.2009f, 0.0f},
        {0.2f, 0.8f, 0.1f, 0.0f},    {0.2f, 0.8f, 0.95f, 1.0f},  {0.8f, 0.2f, 0.5f, 0.5f},
        // Narrow ranges count as 0.01 wide, keeping their direction.
        {0.5f, 0.5f, 0.505f, 0.5f},  {0.5f, 0.505f, 0.51f, 1.0f}, {0.5f, 0.495f, 0.495f, 0.5f},
        {0.5f, 0.5f, 0.45f, 0.0f},
    };
    for (const Row& r : rows) {
        const BAutomationObject b = continuous(r.from, r.to);
        EXPECT_NEAR(BAutomationObject::doUnRange(b, r.x), r.expected, 1e-4f)
            << r.from << ".." << r.to << " at " << r.x;
    }
}

// The mapped value is from + x * (to - from): with 0.2..0.8, an external 1.0 gives 0.2 + 0.6 =
// 0.8. Taking 0.8 back through doUnRange returns 1.0, so the two mappings undo each other.
TEST(BAutomationObjectValues, ExternalValuesMapOntoTheRange)
{
    BAutomationObject b = continuous(0.2f, 0.8f);
    b.SetFromExternal(0.5f);
    EXPECT_FLOAT_EQ(b.currentValue, 0.5f);
    EXPECT_FLOAT_EQ(b.lastExternalValue, 0.5f);
    EXPECT_TRUE(b.changed);
    b.SetFromExternal(1.0f);
    EXPECT_FLOAT_EQ(b.currentValue, 0.8f);
    EXPECT_FLOAT_EQ(BAutomationObject::doUnRange(b, 0.8f), 1.0f);
    b.SetFromExternal(0.0f);
    EXPECT_FLOAT_EQ(b.currentValue, 0.2f);
}

// Until it is caught, the binding holds its value and ignores the controller. It is caught when
// the controller comes within about 0.001 of the value, as 0.499 does for 0.5, or when two
// successive moves lie on opposite sides of it, as 0.1 and then 0.9. From then on it follows any
// move, however far.
TEST(BAutomationObjectValues, SoftTakeOverWaitsUntilTheControllerMeetsTheValue)
{
    struct Move {
        float external;
        float current; // afterwards
    };
    struct Row {
        const char* what;
        std::vector<Move> moves;
    };
    const Row rows[] = {
        {"from below", {{0.1f, 0.5f}, {0.2f, 0.5f}, {0.4f, 0.5f}, {0.499f, 0.499f}, {0.3f, 0.3f}}},
        {"from above", {{0.9f, 0.5f}, {0.6f, 0.5f}, {0.5009f, 0.5009f}, {0.7f, 0.7f}}},
        {"at the value", {{0.5f, 0.5f}, {0.1f, 0.1f}}},
        {"jumping across", {{0.1f, 0.5f}, {0.9f, 0.9f}}},
    };
    for (const Row& row : rows) {
        // A new binding for each row, because the take-over state is remembered from move to move
        // and a caught binding would follow at once.
        BAutomationObject b = continuous();
        b.softTakeOver = true;
        // Stands for the parameter's present value, which the controller has to meet.
        b.currentValue = 0.5f;
        for (const Move& move : row.moves) {
            b.SetFromExternal(move.external);
            EXPECT_FLOAT_EQ(b.currentValue, move.current) << row.what << " at " << move.external;
        }
        EXPECT_EQ(b.takeOverState, BAutomationObject::takeOverCaught) << row.what;
    }
}

TEST(BAutomationObjectValues, SwitchesTurnAtHalfWay)
{
    BAutomationObject b = continuous();
    b.switchMode = BAutomationObject::kSwitch;
    b.SetFromExternal(0.6f);
    EXPECT_FLOAT_EQ(b.currentValue, 0.6f);
    EXPECT_TRUE(b.changed);
    // Cleared by hand, so that the next call shows whether it raises the flag again.
    b.changed = false;
    b.SetFromExternal(0.9f);
    EXPECT_FALSE(b.changed) << "still on";
    b.SetFromExternal(0.4f);
    EXPECT_TRUE(b.changed);
    EXPECT_FLOAT_EQ(b.lastExternalValue, 0.0f) << "switches keep no raw value";

    // The kind depends on the exact tag: 431 is a switch while its neighbour 432 is continuous.
    // Tag 5835, equal to kSwitchBase, counts as continuous too.
    for (int tag : {20, 326, 431})
        EXPECT_EQ(BAutomationObject::ValueKindOf(tagOf(tag)), BAutomationObject::kSwitch) << tag;
    for (int tag : {19, 411, 432, 5835})
        EXPECT_EQ(BAutomationObject::ValueKindOf(tagOf(tag)), BAutomationObject::kContinuous) << tag;
}

// ---- the engine's bindings ------------------------------------------------------------------

// Records what the engine tells its host, one line per call.
class RecordingHost : public QuietInterface {
public:
    void touchAutomationParameter(unsigned index, OV::AB::eThread thread) override
    {
        // The negative value stands for no value, and add leaves it out of the line.
        add("touch", int(index), -1.0f, thread);
    }
    void changeAutomationParameter(unsigned index, float value, OV::AB::eThread thread) override
    {
        add("change", int(index), value, thread);
    }
    void releaseAutomationParameter(unsigned index, OV::AB::eThread thread) override
    {
        add("release", int(index), -1.0f, thread);
    }
    void onParameterInfoChange(long parameter, OV::AB::eParameterInfoChange kind) override
    {
        // This callback brings no thread, so the main thread is written in. The kind goes through
        // as the value, which gives lines such as "info -1 -1.00 t1".
        add("info", static_cast<int>(parameter), static_cast<float>(kind), OV::AB::eThreadMain);
    }

    std::vector<std::string> calls;
    QuietInstrument instrument{this};

private:
    // Turns a call into a line that tests can compare whole, such as "change 5 0.25 t1": name,
    // index, value with two decimals, and the thread's number after the t.
    void add(const char* what, int index, float value, OV::AB::eThread thread)
    {
        char line[64];
        // Info lines are exempt from the rule that a negative value is left out, since a kind can
        // itself be negative and has to show.
        if (value < 0.0f && std::string(what) != "info")
            std::snprintf(line, sizeof line, "%s %d t%d", what, index, static_cast<int>(thread));
        else
            std::snprintf(line, sizeof line, "%s %d %.2f t%d", what, index, value, static_cast<int>(thread));
        calls.emplace_back(line);
    }
};

// Adds a recording host and the container of slot 0 to the parameter fixture. Engine calls made by
// a test reach `host`, so tests that count calls clear the list after their own preparations.
class BAutomationTest : public BEngineParametersTest {
protected:
    void SetUpInstrument() override
    {
        // The base goes first, so that the container is looked up once the fixture's instrument
        // exists. The host is attached last, which keeps calls made during set-up out of the
        // record.
        BEngineParametersTest::SetUpInstrument();
        slot = engine->GetContainer(0);
        ASSERT_NE(slot, nullptr);
        engine->hostInterface = &host;
    }
    void TearDownInstrument() override
    {
        // The host is a member of this class and is destroyed before the base class's members, so
        // the engine must let go of it here.
        engine->hostInterface = nullptr;
    }

    BHeapArray<BAutomationObject>& groupBindings(int g) { return program->GetGroup(g)->automation; }
    // Binds the volume of group g (unity) to a controller or host parameter.
    BAutomationObject* bindGroupVolume(int g, int mode, int address)
    {
        // The arguments after the program are group, object and generic index. The binding is
        // found again by searching the array, and null means the engine refused it. The pointer
        // leads into the group's array, which is replaced when bindings are created or removed
        // there, so use it before the next such change.
        engine->NewAutomationObject(0, g, -1, -1, parVolume, mode, address);
        BHeapArray<BAutomationObject>& array = groupBindings(g);
        for (BAutomationObject& b : array)
            if (b.adressMode == mode && b.adress == address && b.parTag == parVolume)
                return &b;
        return nullptr;
    }
    // The dispatcher's get and set take object, group and generic index in that order, whereas the
    // binding calls put the group before the object.
    float groupVolumeUnity(int g) { return get(0, parVolume, kUni, -1, g, -1).GetF(); }
    // A binding put straight into an owner's array, as a loader leaves it.
    static BAutomationObject& add(BHeapArray<BAutomationObject>& array, int tag, int mode, int address, int obj = -1,
                                  int chain = -1, int group = -1)
    {
        // Goes round NewAutomationObject: no checks, no report to the host and no entry in the
        // slot's look-up lists. A test that reads those lists has to call UpdateAutomationEngine
        // first.
        BAutomationObject* b = array.Append();
        b->parTag = tagOf(tag);
        b->adressMode = mode;
        b->adress = static_cast<std::uint16_t>(address);
        b->objIdx = obj;
        b->chainIdx = chain;
        b->groupIdx = group;
        b->programIdx = 0;
        return *b;
    }

    RecordingHost host;
    BProgramContainer* slot = nullptr;
};

// The tag decides the owner before the group index does. The slot aux level names group 2 and
// still lands in the slot's array, while tag 411 goes to the group if one is given and to the
// instrument if the group is -1.
TEST_F(BAutomationTest, BindingsLiveWithTheParametersOwner)
{
    enum Owner { kSlot, kGroup2, kInstrument };
    struct Row {
        const char* what;
        int tag, group, generic;
        Owner owner;
        bool marksInstrument;
    };
    const Row rows[] = {
        {"slot volume", 422, -1, -1, kSlot, false},
        {"slot aux level", 428, 2, -1, kSlot, false},
        {"group volume", 411, 2, -1, kGroup2, true},
        {"instrument volume", 411, -1, -1, kInstrument, true},
        {"bus volume", 418, -1, kFirstInsertBus, kInstrument, true},
    };
    // Each row gets an address of its own, so its look-up list must hold exactly one entry.
    int address = 0;
    for (const Row& row : rows) {
        // Reset for each row, so that the flag read further down comes from this creation alone.
        // Slot bindings must leave it false.
        program->changed = false;
        BHeapArray<BAutomationObject>& owner = row.owner == kSlot     ? slot->automation
                                               : row.owner == kGroup2 ? groupBindings(2)
                                                                      : program->automation;
        // Some owners already hold a binding from an earlier row. New ones go to the end, which
        // makes owner[before] the one just made.
        const int before = owner.Count();
        engine->NewAutomationObject(0, row.group, 1, row.generic, tagOf(row.tag), kHost, ++address);
        ASSERT_EQ(owner.Count(), before + 1) << row.what;
        const BAutomationObject& b = owner[before];
        EXPECT_EQ(b.adress, address) << row.what;
        EXPECT_EQ(b.adressMode, kHost) << row.what;
        EXPECT_EQ(b.parTag, row.tag) << row.what;
        EXPECT_EQ(b.programIdx, 0) << row.what;
        EXPECT_EQ(b.groupIdx, row.group) << row.what;
        EXPECT_EQ(b.objIdx, 1) << row.what;
        EXPECT_EQ(b.chainIdx, row.generic) << row.what;
        EXPECT_EQ(b.engine, engine.get()) << row.what;
        EXPECT_EQ(b.rangeFrom, 0.0f) << row.what;
        EXPECT_EQ(b.rangeTo, 1.0f) << row.what;
        EXPECT_EQ(program->changed.load(), row.marksInstrument) << row.what;
        ASSERT_EQ(slot->hostAutomationLists[address].size(), 1u) << row.what;
        // The list must point at the element inside the owner's array, not at a copy, since values
        // received by address are written through this pointer.
        EXPECT_EQ(slot->hostAutomationLists[address][0], &b) << row.what;
    }
}

// The look-up covers host parameters 0 to 1023 and controllers 0 to 127. The highest of each is
// accepted here, and one more is refused further down.
TEST_F(BAutomationTest, CreationIsRefusedOutsideTheLookupAndMadeOnlyOnce)
{
    ASSERT_NE(bindGroupVolume(1, kHost, 1023), nullptr);
    ASSERT_NE(bindGroupVolume(1, kMidi, 127), nullptr);
    engine->NewAutomationObject(0, 1, -1, -1, parVolume, kHost, 1023);
    EXPECT_EQ(groupBindings(1).Count(), 2) << "the same binding twice leaves one";
    // The same parameter on another controller, or in another group, is another binding.
    ASSERT_NE(bindGroupVolume(1, kMidi, 126), nullptr);
    ASSERT_NE(bindGroupVolume(2, kMidi, 127), nullptr);
    EXPECT_EQ(groupBindings(1).Count(), 3);

    struct Row {
        const char* what;
        int program, group, mode, address;
    };
    // Every row has one thing wrong and is otherwise a valid request. Program 128 belongs to slot
    // 1, which holds no instrument.
    const Row refused[] = {
        {"host parameter past the lookup", 0, 1, kHost, 1024},
        {"controller past 127", 0, 1, kMidi, 128},
        {"negative address", 0, 1, kHost, -1},
        {"slot without instrument", 128, 1, kHost, 3},
        {"missing group", 0, 9, kHost, 3},
        {"output channel program", BEngine::kFirstOutputChannelProgram, -1, kHost, 3},
    };
    for (const Row& row : refused) {
        engine->NewAutomationObject(row.program, row.group, -1, -1, parVolume, row.mode, row.address);
        EXPECT_EQ(groupBindings(1).Count(), 3) << row.what;
        // A request for a missing group must not fall back to the instrument's own array.
        EXPECT_EQ(program->automation.Count(), 0) << row.what;
    }
    // The repeated request left a single entry at 1023. Controller 127 has two because groups 1
    // and 2 are bound to it separately.
    EXPECT_EQ(slot->hostAutomationLists[1023].size(), 1u);
    EXPECT_EQ(slot->midiAutomationLists[127].size(), 2u);
}

TEST_F(BAutomationTest, NewBindingsStartAtTheParametersValueAndTellTheHost)
{
    // Set before binding, because a new binding reads its starting value from the parameter.
    ASSERT_EQ(set(0, parVolume, kUni, BParVal(0.25f), -1, 1, -1), 0);
    const BAutomationObject* b = bindGroupVolume(1, kHost, 5);
    ASSERT_NE(b, nullptr);
    EXPECT_NEAR(b->currentValue, 0.25f, 1e-5f);
    // No controller value has been seen yet, so it is not known on which side of the parameter the
    // controller stands.
    EXPECT_EQ(b->takeOverState, BAutomationObject::takeOverUnknown);
    EXPECT_EQ(b->switchMode, BAutomationObject::kContinuous);
    EXPECT_NEAR(b->lastExternalValue, 0.25f, 1e-5f);
    // The starting value goes out as a complete gesture of touch, change and release, all marked
    // with the main thread, t1.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"touch 5 t1", "change 5 0.25 t1", "release 5 t1"}));

    // A new binding reports through the parameter's first host binding below 512, whatever its own
    // address: none for group 3, the one made above for group 1.
    host.calls.clear();
    ASSERT_NE(bindGroupVolume(3, kMidi, 5), nullptr);
    engine->NewAutomationObject(0, 3, -1, -1, parVolume, kHost, 600);
    EXPECT_TRUE(host.calls.empty()) << "controllers and host parameters past 511 are not reported";
    ASSERT_NE(bindGroupVolume(1, kMidi, 5), nullptr);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"touch 5 t1", "change 5 0.25 t1", "release 5 t1"}));

    engine->NewAutomationObject(0, 0, 2, -1, tagOf(431), kMidi, 9);
    ASSERT_EQ(groupBindings(0).Count(), 1);
    EXPECT_EQ(groupBindings(0)[0].switchMode, BAutomationObject::kSwitch);
    EXPECT_EQ(groupBindings(0)[0].currentValue, 0.0f) << "no modulator there: off";
}

// Bindings made by the engine carry a pointer to it, so SetFromExternal does more than update the
// binding: the mapped value is written to the bound parameter and can be read back from the group.
TEST_F(BAutomationTest, ExternalValuesWriteTheParameterThroughTheDispatcher)
{
    BAutomationObject* b = bindGroupVolume(1, kHost, 5);
    ASSERT_NE(b, nullptr);
    b->rangeFrom = 0.2f;
    b->rangeTo = 0.8f;
    // Taken before the binding is driven, so that the loop below can show that the other groups
    // kept their exact volumes.
    const std::vector<float> before = groupVolumes();
    b->SetFromExternal(0.5f);
    EXPECT_NEAR(groupVolumeUnity(1), 0.5f, 1e-5f);
    b->SetFromExternal(1.0f);
    EXPECT_NEAR(groupVolumeUnity(1), 0.8f, 1e-5f);
    for (int g : {0, 2, 3})
        EXPECT_EQ(program->GetGroup(g)->volume, before[g]) << "only the bound group, edit flags or not";

    // A switch binding writes on or off (group reverse stands in for an effect's on switch).
    engine->NewAutomationObject(0, 2, -1, -1, tagOf(483), kMidi, 3);
    ASSERT_EQ(groupBindings(2).Count(), 1);
    BAutomationObject& reverse = groupBindings(2)[0];
    // Set by hand, so the test does not depend on the kind that this tag gives a new binding.
    reverse.switchMode = BAutomationObject::kSwitch;
    reverse.SetFromExternal(0.6f);
    EXPECT_TRUE(program->GetGroup(2)->reverse);
    reverse.SetFromExternal(0.4f);
    EXPECT_FALSE(program->GetGroup(2)->reverse);
}

// A binding of a modulator's on switch starts from the modulator's state and turns it on as well
// as off: the on switch used to read the bool a switch binding sends as a float (so nothing ever
// turned on) and to answer 1.0, which the binding reads as a bool (so it started off).
TEST_F(BAutomationTest, ModulatorSwitchBindingsTurnTheModulatorOnAndOff)
{
    // Place 2 is also the object index given to the binding and to get below; the three have to
    // agree.
    BParInternalMod* mod = program->GetGroup(0)->intMods.Create(2);
    ASSERT_NE(mod, nullptr);
    mod->kind = BParInternalMod::kindLFO;
    mod->targetList.count = 1;
    mod->targetList.targets[0].targetId = BModTargetBase::targetVolume;
    // The switch and the field have opposite senses: bypass false means on. An external 0.4
    // therefore sets bypass and 0.6 clears it.
    mod->bypass = false;
    engine->NewAutomationObject(0, 0, 2, -1, tagOf(431), kMidi, 9);
    ASSERT_EQ(groupBindings(0).Count(), 1);
    BAutomationObject& on = groupBindings(0)[0];
    ASSERT_EQ(on.switchMode, BAutomationObject::kSwitch);
    EXPECT_EQ(on.currentValue, 1.0f) << "starts on, as the modulator is";

    on.SetFromExternal(0.4f);
    EXPECT_TRUE(mod->bypass);
    on.SetFromExternal(0.6f);
    EXPECT_FALSE(mod->bypass);
    EXPECT_TRUE(get(0, 431, kUni, 2, 0, -1).GetB());

    // Written straight into the modulator, so the binding hears nothing of it and keeps its old
    // value until the refresh on the next line.
    mod->bypass = true;
    engine->InitializeAutomationSoftValues(0, false);
    EXPECT_EQ(on.currentValue, 0.0f) << "a refresh reads the bypassed modulator as off";
}

// The same take-over rule as for a bare binding, now seen in the parameter: the group's volume
// stays at 0.5 through the first three moves, is caught at 0.499 and then follows straight to 0.2.
TEST_F(BAutomationTest, SoftTakeOverFollowsOnlyOnceTheControllerMeetsTheParameter)
{
    ASSERT_EQ(set(0, parVolume, kUni, BParVal(0.5f), -1, 1, -1), 0);
    BAutomationObject* b = bindGroupVolume(1, kMidi, 7);
    ASSERT_NE(b, nullptr);
    b->softTakeOver = true;
    for (float x : {0.1f, 0.25f, 0.4f}) {
        b->SetFromExternal(x);
        EXPECT_NEAR(groupVolumeUnity(1), 0.5f, 1e-5f) << x;
    }
    b->SetFromExternal(0.499f);
    EXPECT_NEAR(groupVolumeUnity(1), 0.499f, 1e-5f);
    b->SetFromExternal(0.2f);
    EXPECT_NEAR(groupVolumeUnity(1), 0.2f, 1e-5f);
}

// A soft value is the parameter's new value handed back to its bindings. Those it reaches take it
// as their current value and fall back to the unknown take-over state, so a controller has to meet
// the parameter again.
TEST_F(BAutomationTest, SoftValuesReachTheMatchingBindings)
{
    // Instrument-level bindings of bus volume: object index -1 matches any slot, the generic index
    // (the bus) must match.
    BAutomationObject& anyObject = add(program->automation, 418, kMidi, 1, -1, kFirstInsertBus);
    BAutomationObject& object3 = add(program->automation, 418, kMidi, 2, 3, kFirstInsertBus);
    BAutomationObject& otherBus = add(program->automation, 418, kMidi, 3, -1, kFirstInsertBus + 1);
    BAutomationObject& otherTag = add(program->automation, 419, kMidi, 4, -1, kFirstInsertBus);
    // In the order of the `reached` columns below; the two must stay in step.
    BAutomationObject* all[] = {&anyObject, &object3, &otherBus, &otherTag};
    struct Row {
        const char* what;
        int obj, generic;
        std::vector<bool> reached;
    };
    const Row rows[] = {
        {"object 3 on the first bus", 3, kFirstInsertBus, {true, true, false, false}},
        {"object 1 on the first bus", 1, kFirstInsertBus, {true, false, false, false}},
        {"the second bus", 0, kFirstInsertBus + 1, {false, false, true, false}},
    };
    for (const Row& row : rows) {
        for (BAutomationObject* b : all) {
            // Starting values that a hit has to change: -1 lies outside the 0 to 1 scale, and the
            // caught state must give way to unknown.
            b->currentValue = -1.0f;
            b->takeOverState = BAutomationObject::takeOverCaught;
        }
        engine->SetAutomationSoftValue(0.75f, 0, -1, row.obj, row.generic, tagOf(418), hostAutomationValue,
                                       OV::AB::eThreadMain);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(all[i]->currentValue == 0.75f, row.reached[i]) << row.what << ", binding " << i;
            EXPECT_EQ(all[i]->takeOverState == BAutomationObject::takeOverUnknown, row.reached[i]) << row.what;
        }
    }

    // Group-level bindings match whatever the generic index.
    BAutomationObject& grouped = add(groupBindings(0), 411, kMidi, 5, -1, -1, 0);
    // Object 4 and generic index 17 are both different from the binding's -1, and the value still
    // arrives.
    engine->SetAutomationSoftValue(0.3f, 0, 0, 4, 17, parVolume, hostAutomationValue, OV::AB::eThreadMain);
    EXPECT_FLOAT_EQ(grouped.currentValue, 0.3f);
    EXPECT_TRUE(host.calls.empty()) << "controllers are not reported to the host";

    // Nothing there: nothing happens.
    engine->SetAutomationSoftValue(0.3f, 0, 9, -1, -1, parVolume, hostAutomationValue, OV::AB::eThreadMain);
    // Neither group 9 nor a program 77 exists; the calls have to return quietly without either.
    engine->SetAutomationSoftValue(0.3f, 77, -1, -1, -1, parVolume, hostAutomationValue, OV::AB::eThreadMain);
}

// Every action sends the value. Begin puts a touch before it, End puts a release after it, and
// Gesture does both, while plain Value and Change send the change alone.
TEST_F(BAutomationTest, TheFirstHostBindingReportsTheValueWithItsGesture)
{
    // Placed first in the array on purpose: address 600 is past the reported range, so the search
    // has to pass over it and report through address 5.
    BAutomationObject& past = add(groupBindings(1), 411, kHost, 600, -1, -1, 1);
    BAutomationObject& first = add(groupBindings(1), 411, kHost, 5, -1, -1, 1);
    BAutomationObject& second = add(groupBindings(1), 411, kHost, 6, -1, -1, 1);
    struct Row {
        HostAutomationAction action;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {hostAutomationValue, {"change 5 0.40 t7"}},
        {hostAutomationBegin, {"touch 5 t7", "change 5 0.40 t7"}},
        {hostAutomationChange, {"change 5 0.40 t7"}},
        {hostAutomationEnd, {"change 5 0.40 t7", "release 5 t7"}},
        {hostAutomationGesture, {"touch 5 t7", "change 5 0.40 t7", "release 5 t7"}},
    };
    for (const Row& row : rows) {
        host.calls.clear();
        past.currentValue = -1.0f;
        // The thread number 7 comes back in the host's lines as t7, which shows that the engine
        // hands the caller's thread on unchanged.
        engine->SetAutomationSoftValue(0.4f, 0, 1, -1, -1, parVolume, row.action, static_cast<OV::AB::eThread>(7));
        EXPECT_EQ(host.calls, row.calls) << row.action;
        EXPECT_EQ(past.currentValue, -1.0f) << "host parameters past 511 are skipped";
    }
    // The reporting binding also keeps the value as its last external one. The second host binding
    // takes it as its current value and nothing more.
    EXPECT_FLOAT_EQ(first.lastExternalValue, 0.4f);
    EXPECT_FLOAT_EQ(second.currentValue, 0.4f);
    EXPECT_FLOAT_EQ(second.lastExternalValue, 0.0f) << "only the first host binding reports";
}

// A reported value is the parameter's own unity value; the binding keeps it as such, since that
// is what SetFromExternal compares its mapped controller value against, and hands the host the
// value's place within the range. Were the place kept instead, a ranged soft-take-over binding
// whose parameter stands at its range end could never catch the parameter again.
TEST_F(BAutomationTest, RangedSoftTakeOverCatchesAfterAReportedValue)
{
    BAutomationObject* b = bindGroupVolume(1, kHost, 5);
    ASSERT_NE(b, nullptr);
    b->rangeFrom = 0.2f;
    b->rangeTo = 0.8f;
    b->softTakeOver = true;
    host.calls.clear();
    ASSERT_EQ(set(0, parVolume, kUni, BParVal(0.8f), -1, 1, -1), 0);
    engine->SetAutomationSoftValue(0.8f, 0, 1, -1, -1, parVolume, hostAutomationChange, OV::AB::eThreadMain);
    EXPECT_FLOAT_EQ(b->currentValue, 0.8f);
    // The host hears the place within the range, (0.8 - 0.2) / 0.6 = 1.00, while the binding keeps
    // 0.8.
    EXPECT_EQ(host.calls, std::vector<std::string>{"change 5 1.00 t1"});

    // An external 1.0 maps to 0.2 + 0.6 = 0.8, which meets the kept value, so the binding is
    // caught and follows the next move.
    b->SetFromExternal(1.0f); // the host plays its curve back from the reported place
    EXPECT_EQ(b->takeOverState, BAutomationObject::takeOverCaught);
    b->SetFromExternal(0.5f);
    EXPECT_NEAR(groupVolumeUnity(1), 0.5f, 1e-5f);

    // No number: the binding reads the parameter again.
    ASSERT_EQ(set(0, parVolume, kUni, BParVal(0.35f), -1, 1, -1), 0);
    engine->SetAutomationSoftValue(std::numeric_limits<float>::quiet_NaN(), 0, 1, -1, -1, parVolume,
                                   hostAutomationChange, OV::AB::eThreadMain);
    EXPECT_NEAR(b->currentValue, 0.35f, 1e-5f);
    // NaN compares unequal to every number, itself included, so one kept here would spoil later
    // comparisons.
    EXPECT_FALSE(std::isnan(b->lastExternalValue));
}

TEST_F(BAutomationTest, RemovingTakesTheFirstMatchAndTellsTheHost)
{
    ASSERT_NE(bindGroupVolume(1, kHost, 5), nullptr);
    ASSERT_NE(bindGroupVolume(1, kHost, 6), nullptr);
    host.calls.clear();

    // Three near misses, each wrong in one respect: the address, the mode and the group.
    engine->RemoveAutomationObject(0, 1, -1, -1, parVolume, kHost, 7);
    engine->RemoveAutomationObject(0, 1, -1, -1, parVolume, kMidi, 5);
    engine->RemoveAutomationObject(0, 2, -1, -1, parVolume, kHost, 5);
    EXPECT_EQ(groupBindings(1).Count(), 2);
    EXPECT_TRUE(host.calls.empty()) << "removing nothing tells the host nothing";

    // Object 4 and generic index 9 are not those of the binding, which has -1 for both, and it is
    // removed all the same: group, tag, mode and address are enough.
    engine->RemoveAutomationObject(0, 1, 4, 9, parVolume, kHost, 5);
    ASSERT_EQ(groupBindings(1).Count(), 1);
    EXPECT_EQ(groupBindings(1)[0].adress, 6);
    EXPECT_TRUE(slot->hostAutomationLists[5].empty());
    ASSERT_EQ(slot->hostAutomationLists[6].size(), 1u);
    // The remaining binding moved from place 1 to place 0, so its list entry must have been
    // renewed to point there.
    EXPECT_EQ(slot->hostAutomationLists[6][0], &groupBindings(1)[0]);
    EXPECT_EQ(host.calls, std::vector<std::string>{"info -1 -1.00 t1"});
}

// Removal needs both conditions: the script-made mark and the given script slot. The third binding
// is marked but belongs to slot 1, and the fourth belongs to slot 2 but is not marked, so both
// stay.
TEST_F(BAutomationTest, RecompilingAScriptSlotRemovesExactlyItsScriptMadeBindings)
{
    add(program->automation, kKnobBase + 1024, kHost, 1, 2).scriptGenerated = true;
    add(program->automation, kKnobBase + 1025, kHost, 2, 2).scriptGenerated = true;
    add(program->automation, kKnobBase + 512, kHost, 3, 1).scriptGenerated = true;
    add(program->automation, kKnobBase + 1026, kHost, 4, 2);
    // The bindings were put straight into the array, and the look-up lists checked below are
    // filled only by this call.
    engine->UpdateAutomationEngine(0);

    engine->RemoveScriptGeneratedAutomations(0, 2);
    ASSERT_EQ(program->automation.Count(), 2);
    EXPECT_EQ(program->automation[0].adress, 3);
    EXPECT_EQ(program->automation[1].adress, 4);
    EXPECT_TRUE(slot->hostAutomationLists[1].empty());
    EXPECT_EQ(slot->hostAutomationLists[4].size(), 1u);
    EXPECT_TRUE(host.calls.empty());

    // A second run finds nothing left to remove, and a call for program 5 must leave the slot 1
    // binding of program 0 alone.
    engine->RemoveScriptGeneratedAutomations(0, 2);
    engine->RemoveScriptGeneratedAutomations(5, 1);
    EXPECT_EQ(program->automation.Count(), 2);
}

// Here the tag alone decides, whether a script made the binding or not. Slot 1 owns base + 512 to
// base + 1023 for each of the three bases, so for knobs 1223 and 1734 go while 1222 and 1735 stay.
TEST_F(BAutomationTest, ScriptControlBindingsOfASlotGoWithItsControls)
{
    struct Binding {
        int tag;
        bool ofSlot1;
    };
    // The rows sit on the edges of the slot's tag ranges. The last one, 8397 + 512, lies as far
    // above the switches as those lie above the sliders, and belongs to none of the three kinds.
    const Binding bindings[] = {
        {kKnobBase + 512, true},        {kKnobBase + 512 + 511, true}, {kSliderBase + 512 + 5, true},
        {kSwitchBase + 512 + 511, true}, {kKnobBase + 511, false},      {kKnobBase + 1024, false},
        {kSwitchBase + 1024 + 511, false}, {411, false},                {8397 + 512, false},
    };
    auto fill = [&] {
        program->automation.Clear();
        // The address equals the row number, so list 0 below belongs to the first row, which goes,
        // and list 4 to the fifth, which stays. All rows carry object index 1, so that field
        // cannot be what tells them apart.
        int address = 0;
        for (const Binding& b : bindings)
            add(program->automation, b.tag, kHost, address++, 1);
        engine->UpdateAutomationEngine(0);
    };
    auto tags = [&] {
        std::vector<int> left;
        for (const BAutomationObject& b : program->automation)
            left.push_back(b.parTag);
        return left;
    };
    // Collected in table order, because the bindings that remain must also keep their order.
    std::vector<int> others;
    for (const Binding& b : bindings)
        if (!b.ofSlot1)
            others.push_back(b.tag);
    std::vector<int> everything;
    for (const Binding& b : bindings)
        everything.push_back(b.tag);

    fill();
    engine->RemoveScriptAutObjects(0, 1, false);
    EXPECT_EQ(tags(), others);
    EXPECT_EQ(host.calls, std::vector<std::string>{"info -1 -1.00 t1"});
    EXPECT_EQ(slot->hostAutomationLists[0].size(), 0u);
    EXPECT_EQ(slot->hostAutomationLists[4].size(), 1u);

    // With keepExisting, controls the script still declares keep their bindings.
    fill();
    BScriptParser& script = scriptOfSlot(1);
    ASSERT_NE(tessora::test::DeclareKnob(script, "$knob", 0, 127), nullptr); // knob 0 of slot 1
    engine->RemoveScriptAutObjects(0, 1, true);
    // Only the declared knob's tag, 711 + 512 = 1223, is spared. It comes first because its row
    // does, and the slot's other tags still go.
    std::vector<int> kept{kKnobBase + 512};
    kept.insert(kept.end(), others.begin(), others.end());
    EXPECT_EQ(tags(), kept);

    // Slots without script-control tags remove nothing, but still tell the host.
    for (int scriptSlot : {5, -1, -16777217}) {
        // Worked out blindly, slot -1 would cover the tags 199 to 710 below the knobs and take the
        // volume binding 411 with it, and slot 5 would start at 711 + 2560 = 3271 and run into the
        // sliders. The last number times 512 does not fit into 32 bits.
        fill();
        host.calls.clear();
        engine->RemoveScriptAutObjects(0, scriptSlot, false);
        EXPECT_EQ(tags(), everything) << scriptSlot;
        EXPECT_EQ(host.calls.size(), 1u) << scriptSlot;
    }
}

// Three bindings with three owners: group, instrument and slot. The parameters are changed
// afterwards and the bindings spoiled by hand, so a correct value can only come from reading the
// parameter again.
TEST_F(BAutomationTest, RefreshingReadsTheParametersAgain)
{
    BAutomationObject* grouped = bindGroupVolume(1, kMidi, 1);
    engine->NewAutomationObject(0, -1, -1, -1, parVolume, kMidi, 2);
    engine->NewAutomationObject(0, -1, -1, -1, tagOf(422), kMidi, 3);
    ASSERT_NE(grouped, nullptr);
    // The tests' pointers lead into these arrays, so each owner must have received exactly its one
    // binding.
    ASSERT_EQ(program->automation.Count(), 1);
    ASSERT_EQ(slot->automation.Count(), 1);
    BAutomationObject* own = &program->automation[0];
    BAutomationObject* container = &slot->automation[0];

    ASSERT_EQ(set(0, parVolume, kUni, BParVal(0.3f), -1, 1, -1), 0);
    ASSERT_EQ(set(0, parVolume, kUni, BParVal(0.6f), -1, -1, -1), 0);
    ASSERT_EQ(set(0, 422, kUni, BParVal(0.9f), -1, -1, -1), 0);
    for (BAutomationObject* b : {grouped, own, container}) {
        b->takeOverState = BAutomationObject::takeOverCaught;
        // Not a value a parameter can have on the 0 to 1 scale, so it marks a binding that was not
        // refreshed.
        b->currentValue = -1.0f;
    }

    // The instrument's own bindings are refreshed with its groups' ones, so that soft take-over
    // of an instrument-level parameter compares against its value after a load.
    engine->InitializeAutomationSoftValues(0, false);
    EXPECT_NEAR(grouped->currentValue, 0.3f, 1e-5f);
    EXPECT_NEAR(own->currentValue, 0.6f, 1e-5f);
    EXPECT_EQ(grouped->takeOverState, BAutomationObject::takeOverUnknown);
    EXPECT_EQ(container->currentValue, -1.0f) << "the slot's bindings only with the whole slot";

    engine->InitializeAutomationSoftValues(0, true);
    EXPECT_NEAR(container->currentValue, 0.9f, 1e-5f);
    container->currentValue = -1.0f;
    // Program -1 includes the slot's own bindings even though the flag is false.
    engine->InitializeAutomationSoftValues(-1, false);
    EXPECT_NEAR(container->currentValue, 0.9f, 1e-5f);
    engine->InitializeAutomationSoftValues(77, false); // nothing there
}

// Each call continues after the binding it is given, and null starts from the beginning. The walk
// goes by slot, then the instrument's array, then its groups' arrays.
TEST_F(BAutomationTest, FindNextWalksOneControllerAcrossSlots)
{
    ASSERT_EQ(engine->GetBank()->NewProgram(256), BBank::Result::ok); // slot 2
    ASSERT_GE(engine->GetProgram(256)->AddGroup(-1, nullptr, false), 0);
    // Created first although its slot comes last, so the expected order cannot be the order of
    // creation.
    engine->NewAutomationObject(256, -1, -1, -1, parVolume, kMidi, 7);
    engine->NewAutomationObject(0, -1, -1, -1, parVolume, kMidi, 7);
    engine->NewAutomationObject(0, 2, -1, -1, parVolume, kMidi, 7);
    // This and the next binding share the owner but differ in address or mode, so the walk for
    // controller 7 has to step over them.
    engine->NewAutomationObject(0, 2, -1, -1, parVolume, kMidi, 8);
    engine->NewAutomationObject(0, 2, -1, -1, parVolume, kHost, 7);

    std::vector<const BAutomationObject*> walk;
    for (const BAutomationObject* b = engine->IO_FindNextAutomationObjectRef(nullptr, 7, kMidi); b != nullptr;
         b = engine->IO_FindNextAutomationObjectRef(b, 7, kMidi))
        walk.push_back(b);
    const std::vector<const BAutomationObject*> expected{&program->automation[0], &groupBindings(2)[0],
                                                         &engine->GetProgram(256)->automation[0]};
    EXPECT_EQ(walk, expected) << "slot 0 first, the instrument before its groups";

    // Place 2 in the group's array, after its bindings to controllers 7 and 8.
    EXPECT_EQ(engine->IO_FindNextAutomationObjectRef(nullptr, 7, kHost), &groupBindings(2)[2]);
    EXPECT_EQ(engine->IO_FindNextAutomationObjectRef(nullptr, 9, kMidi), nullptr);
    EXPECT_EQ(engine->IO_FindNextAutomationObjectRef(nullptr, 7, BAutomationObject::addrUnknown), nullptr);
    EXPECT_EQ(engine->IO_FindNextAutomationObjectRef(nullptr, 128, kMidi), nullptr);
    EXPECT_EQ(engine->IO_FindNextAutomationObjectRef(nullptr, -1, kHost), nullptr);
    BAutomationObject outside;
    // A starting point whose program lies in no slot ends the walk; it must not begin again from
    // the front.
    outside.programIdx = BEngine::kFirstOutputChannelProgram;
    EXPECT_EQ(engine->IO_FindNextAutomationObjectRef(&outside, 7, kMidi), nullptr);
}

TEST_F(BAutomationTest, ControllerEventsReachTheirBindings)
{
    ASSERT_NE(bindGroupVolume(1, kMidi, 7), nullptr);
    BMIDIInEvent event;
    event.status = 0xB0;
    event.channel = 0;
    event.data1 = 7;
    event.data2 = 127;
    // A controller reaches its bindings when the timed-event run hands its controller events on.
    auto deliver = [this](BMIDIInEvent& e) {
        engine->MIDIIn(&e);
        // MIDIIn only queues the controller event. It has to be removed after it is handed on, or
        // First would return the same one forever.
        while (BControllerEvent* c = engine->controllerEvents.First()) {
            engine->ExtModulation(c);
            engine->controllerEvents.Remove(c);
        }
    };
    deliver(event);
    // The data byte is scaled by 127, so 127 gives 1.0 and 0 gives 0.0.
    EXPECT_NEAR(groupVolumeUnity(1), 1.0f, 1e-5f);
    event.data2 = 0;
    deliver(event);
    EXPECT_NEAR(groupVolumeUnity(1), 0.0f, 1e-5f);

    // Other controllers, bad data bytes and events for another slot leave it.
    for (auto [controller, value, target] : {std::tuple{8, 64, -1}, std::tuple{7, 128, -1}, std::tuple{7, 64, 128}}) {
        // The volume stands at 0 here, so a value that got through would show: 64 / 127 is about
        // 0.5. Target 128 is the program of slot 1, and 128 as a value does not fit a seven-bit
        // data byte.
        event.data1 = controller;
        event.data2 = value;
        event.targetProgram = target;
        deliver(event);
        EXPECT_NEAR(groupVolumeUnity(1), 0.0f, 1e-5f) << controller << " " << value << " " << target;
    }
    event.data1 = 7;
    event.data2 = 127;
    // The counterpart of the refused target: an event aimed at this slot by number is delivered
    // like one without a target.
    event.targetProgram = 0;
    deliver(event);
    EXPECT_NEAR(groupVolumeUnity(1), 1.0f, 1e-5f);
}

// Binding arrays are replaced while the audio thread drives and reports to them: it only ever
// sees whole arrays, its lists never point into a freed one, and its writes neither allocate nor
// block.
TEST_F(BAutomationTest, BindingArraysChangeWhileTheAudioThreadDrivesThem)
{
    ASSERT_NE(bindGroupVolume(0, kMidi, 7), nullptr);
    ASSERT_NE(bindGroupVolume(0, kHost, 9), nullptr);
    // The recording host builds strings and grows a vector, which would allocate on the audio
    // thread.
    engine->hostInterface = nullptr;
    std::atomic<int> values{0};
    tessora::test::AudioThreadRunner audio(*engine, [&] {
        platform::RealtimeScope realtime;
        // Runs through 0.00 to 0.99 and starts over, so the two bindings are given a new value on
        // every pass.
        const float v = static_cast<float>(values.fetch_add(1) % 100) / 100.0f;
        slot->ReceiveMIDIAutomation(0, 0, 7, v);
        slot->ReceiveHostAutomation(0, 9, v);
        engine->SetAutomationSoftValue(v, 0, 0, -1, -1, parVolume, hostAutomationChange, OV::AB::eThreadMain);
    });
    // The arrays change under the driven bindings; the parameters the new bindings read stay
    // apart from those the audio thread writes, whose reads across threads are the dispatcher's
    // affair.
    for (int round = 0; round < 40; ++round) {
        // Of the three bindings made in a round, the two on controller 8 are removed again and the
        // host one stays. Forty rounds leave host addresses 10 to 49, next to the two made at the
        // start.
        engine->NewAutomationObject(0, 0, -1, -1, parPan, kMidi, 8);
        engine->NewAutomationObject(0, 0, -1, -1, parPan, kHost, 10 + round);
        engine->NewAutomationObject(0, 1, -1, -1, parPan, kMidi, 8);
        engine->RemoveAutomationObject(0, 0, -1, -1, parPan, kMidi, 8);
        engine->RemoveAutomationObject(0, 1, -1, -1, parPan, kMidi, 8);
    }
    // The counter goes up at the start of a pass. Once it is three higher, at least two whole
    // passes have run since the last change, so the final arrays have really been used.
    const int seen = values.load();
    while (values.load() < seen + 3)
        std::this_thread::yield();
    // The audio thread must be stopped before the arrays and lists are read here, and before the
    // locals that its callback refers to go out of scope.
    audio.Stop();

    EXPECT_EQ(groupBindings(0).Count(), 2 + 40);
    EXPECT_EQ(groupBindings(1).Count(), 0);
    ASSERT_EQ(slot->midiAutomationLists[7].size(), 1u);
    EXPECT_EQ(slot->midiAutomationLists[7][0]->parTag, parVolume);
    EXPECT_TRUE(slot->midiAutomationLists[8].empty());
    EXPECT_EQ(engine->GetJobManager()->TimedOutJobs(), 0u);
}

// Default volume, option and key table belong to the whole process. The test saves the first two,
// starts and stops the system itself, and puts them back at the end.
TEST(BEngineParameterSystem, StartUpBuildsTheKeyTableAndTakesTheDefaultVolume)
{
    const float savedDefault = BParProperties::GetDefaultValue(parVolume);
    const int savedOption = BOptions::defaultVolume;
    // Has to be set before the start-up call, which takes the option over into the parameter
    // table.
    BOptions::defaultVolume = 1200; // -12 dB
    BEngine::InitParameterSystem();
    EXPECT_NE(BAutomationObject::s_pPT2Str, nullptr);
    EXPECT_FLOAT_EQ(BParProperties::GetDefaultValue(parVolume), 0.25f);
    EXPECT_EQ(BAutomationObject::StrToParTag("volume"), parVolume);
    BEngine::DeinitParameterSystem();
    EXPECT_EQ(BAutomationObject::s_pPT2Str, nullptr);
    // The checks above are EXPECTs, so a failed one still reaches these two lines; an ASSERT would
    // return early and leave the changed default to later tests.
    BOptions::defaultVolume = savedOption;
    BParProperties::ReplaceDefaultValue(parVolume, savedDefault);
}

} // namespace
