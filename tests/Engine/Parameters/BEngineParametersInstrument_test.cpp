// The instrument settings (insert-bus output 484, key and velocity range 486..489, controller
// handling 495..498) and the automation soft value (707) through the dispatchers on the small
// instrument of the dispatcher fixture: raw values, the bus selector, the all-buses spread, refused
// sustain-pedal modes, the bus's output delay, missing objects, the soft value's packed address
// reaching the bindings and the host, and audio-thread writes under the real-time guard.

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Voice/BMultiChannelDelayBuffer.h"
#include "Engine/Model/BProgram.h"
#include "Engine/EngineCore/HostBinding.h"
#include "../HostDoubles.h"
#include "Engine/Serialization/Chunked.h"

#include "../BEngineParametersFixture.h"
#include "../InsertBusTestSupport.h"
#include "../SerTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tessora::test::params;

constexpr int kBusOutput = 484;
constexpr int kSoftValue = 707;

struct TagRow {
    const char* name;
    int tag;
    int generic;
    bool flag;
    int initial; // after the instrument's reset
    int value;   // written, different from initial
    std::function<int(const BProgram&)> field;
};

const TagRow kRows[] = {
    {"bus 0 output", kBusOutput, kFirstInsertBus, false, -1, 5,
     [](const BProgram& p) { return p.GetInsertBus(0)->outputTarget; }},
    {"bus 15 output", kBusOutput, kFirstInsertBus + 15, false, -1, -2,
     [](const BProgram& p) { return p.GetInsertBus(15)->outputTarget; }},
    {"low key", 486, 0, false, 0, 36, [](const BProgram& p) { return int{p.lowKey}; }},
    {"high key", 487, 0, false, 127, 96, [](const BProgram& p) { return int{p.highKey}; }},
    {"low velocity", 488, 0, false, 1, 20, [](const BProgram& p) { return int{p.lowVelocity}; }},
    {"high velocity", 489, 0, false, 127, 100, [](const BProgram& p) { return int{p.highVelocity}; }},
    {"sustain pedal mode", 495, 0, false, 0, 3, [](const BProgram& p) { return p.cc64Mode; }},
    {"controller 7 maximum", 496, 0, false, 0, -6, [](const BProgram& p) { return p.cc7MaxVolume; }},
    {"standard controllers 7, 10", 497, 0, true, 1, 0, [](const BProgram& p) { return int{p.useStdCC_7_10}; }},
    {"standard controllers 120, 123", 498, 0, true, 1, 0,
     [](const BProgram& p) { return int{p.useStdCC_120_123}; }},
};

BParVal valueOf(const TagRow& row, int v) { return row.flag ? BParVal(v != 0) : BParVal(v); }
int answerOf(const TagRow& row, const BParVal& v) { return row.flag ? int{v.GetB()} : v.GetI(); }

// Records what the engine tells its host, one line per call. Allocates: main thread only.
class RecordingHost : public QuietInterface {
public:
    void touchAutomationParameter(unsigned index, OV::AB::eThread t) override { add("touch", int(index), -1.0f, t); }
    void changeAutomationParameter(unsigned index, float value, OV::AB::eThread t) override
    {
        add("change", int(index), value, t);
    }
    void releaseAutomationParameter(unsigned index, OV::AB::eThread t) override { add("release", int(index), -1.0f, t); }
    std::vector<std::string> calls;
    QuietInstrument instrument{this};

private:
    void add(const char* what, int index, float value, OV::AB::eThread thread)
    {
        char line[64];
        if (value < 0.0f)
            std::snprintf(line, sizeof line, "%s %d t%d", what, index, static_cast<int>(thread));
        else
            std::snprintf(line, sizeof line, "%s %d %.2f t%d", what, index, value, static_cast<int>(thread));
        calls.emplace_back(line);
    }
};

// Generic index of the soft value: automated tag, its generic index and the host action.
int packed(int tag, int generic, int action)
{
    return static_cast<int>((static_cast<unsigned>(action) << 24) | ((static_cast<unsigned>(generic) & 0xFFu) << 16) |
                            static_cast<unsigned>(tag));
}

class BEngineParameterInstrumentTest : public BEngineParametersTest {
protected:
    void TearDownInstrument() override { engine->hostInterface = nullptr; }

    BInsertBus& bus(int b) { return *program->GetInsertBus(b); }
    // The instrument's reset values of these settings.
    void resetSettings()
    {
        program->lowKey = 0;
        program->highKey = 127;
        program->lowVelocity = 1;
        program->highVelocity = 127;
        program->cc64Mode = 0;
        program->cc7MaxVolume = 0;
        program->useStdCC_7_10 = true;
        program->useStdCC_120_123 = true;
        for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
            bus(b).outputTarget = BInsertBus::kOutputMainBusIn;
    }
    int writeBus(int generic, int output, bool thisOnly = true)
    {
        return set(0, kBusOutput, kNat, BParVal(output), 0, -1, generic, thisOnly);
    }
    static BAutomationObject& bind(BHeapArray<BAutomationObject>& array, int tag, int group, int obj, int chain,
                                   int hostParameter)
    {
        BAutomationObject* b = array.Append();
        b->parTag = tagOf(tag);
        b->adressMode = BAutomationObject::addrHostPar;
        b->adress = static_cast<std::uint16_t>(hostParameter);
        b->objIdx = obj;
        b->chainIdx = chain;
        b->groupIdx = group;
        b->programIdx = 0;
        b->currentValue = -1.0f;
        return *b;
    }
    void softValue(float value, int group, int obj, int generic, bool thisOnly = true)
    {
        ASSERT_EQ(set(0, kSoftValue, kNat, BParVal(value), obj, group, generic, thisOnly), 0);
    }
};

// Every representation writes the raw value; reads answer it raw, a text request an empty text.
TEST_F(BEngineParameterInstrumentTest, EachTagTravelsRawAndAnswersNoText)
{
    for (const TagRow& row : kRows) {
        for (Rep in : {kNat, kUni, kText}) {
            SCOPED_TRACE(::testing::Message() << row.name << " written in rep " << in);
            resetSettings();
            ASSERT_EQ(row.field(*program), row.initial);
            EXPECT_EQ(answerOf(row, get(0, row.tag, kNat, 0, -1, row.generic)), row.initial);
            ASSERT_EQ(set(0, row.tag, in, valueOf(row, row.value), 0, -1, row.generic), 0);
            EXPECT_EQ(row.field(*program), row.value);
            for (Rep out : {kNat, kUni, kExists})
                EXPECT_EQ(answerOf(row, get(0, row.tag, out, 0, -1, row.generic)), row.value) << "rep " << out;
            EXPECT_EQ(text(get(0, row.tag, kText, 0, -1, row.generic)), "");
        }
    }
}

// Values outside the documented ranges are kept as written (a byte field keeps the low byte), an
// inverted range too; only sustain-pedal modes the instrument chunk has no code for are refused,
// so the instrument can still be saved.
TEST_F(BEngineParameterInstrumentTest, OnlyUnstorableSustainModesAreRefused)
{
    struct Row {
        int tag, written, stored;
        std::function<int()> field;
    };
    const Row rows[] = {
        {486, 100, 100, [&] { return int{program->lowKey}; }},
        {487, 20, 20, [&] { return int{program->highKey}; }}, // below the low key: kept
        {488, 0, 0, [&] { return int{program->lowVelocity}; }},
        {489, 200, 200, [&] { return int{program->highVelocity}; }},
        {486, 0x100 + 44, 44, [&] { return int{program->lowKey}; }},
        {496, 7, 7, [&] { return program->cc7MaxVolume; }},
        {496, INT_MIN, INT_MIN, [&] { return program->cc7MaxVolume; }},
        {kBusOutput, 4000, 4000, [&] { return bus(0).outputTarget; }},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(set(0, row.tag, kNat, BParVal(row.written), 0, -1, kFirstInsertBus), 0);
        EXPECT_EQ(row.field(), row.stored) << row.tag << " = " << row.written;
    }

    for (int mode : {0, 1, 3}) {
        ASSERT_EQ(set(0, 495, kNat, BParVal(mode), 0, -1, 0), 0);
        EXPECT_EQ(program->cc64Mode, mode);
    }
    for (int mode : {2, 4, -1, 0x100, INT_MAX}) {
        ASSERT_EQ(set(0, 495, kNat, BParVal(mode), 0, -1, 0), 0);
        EXPECT_EQ(program->cc64Mode, 3) << mode;
    }
    tessora::test::SerWriter writer;
    EXPECT_NO_THROW(SER::CHUNKED::Write(writer.stream, *program, writer.context));
}

// The reader takes the whole generic index minus 3, the writer its 16-bit bus selector.
TEST_F(BEngineParameterInstrumentTest, BusOutputFollowsTheBusSelector)
{
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
        bus(b).outputTarget = b;
    EXPECT_EQ(get(0, kBusOutput, kNat, 0, -1, 3).GetI(), 0);
    EXPECT_EQ(get(0, kBusOutput, kUni, 5, -1, 18).GetI(), 15);
    for (int generic : {-1, 0, 1, 2, 19, 20, 0x10003, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(generic);
        EXPECT_EQ(get(0, kBusOutput, kNat, 0, -1, generic).GetI(), 0);
        EXPECT_EQ(text(get(0, kBusOutput, kText, 0, -1, generic)), "");
        EXPECT_TRUE(get(0, kBusOutput, kExists, 0, -1, generic).GetB()) << "the answer of a tag without a case";
        if ((generic & 0xFFFF) != 3) {
            ASSERT_EQ(writeBus(generic, 77), 0);
        }
    }
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
        EXPECT_EQ(bus(b).outputTarget, b) << "no selector named a bus";

    ASSERT_EQ(writeBus(0x10003, 9), 0);
    EXPECT_EQ(bus(0).outputTarget, 9) << "bits above the selector are not the bus";
    ASSERT_EQ(writeBus(0xFFFF0000 | 18, 8), 0);
    EXPECT_EQ(bus(15).outputTarget, 8);
}

// With all buses selected a panel write sets every insert bus's output; otherwise, or when the
// caller asks for this bus only, only the addressed bus.
TEST_F(BEngineParameterInstrumentTest, BusOutputSpreadsOverAllBusesWhenSelected)
{
    struct Row {
        const char* name;
        bool allSelected, thisOnly;
        bool spreads;
    };
    const Row rows[] = {
        {"all buses, panel write", true, false, true},
        {"all buses, this bus only", true, true, false},
        {"one bus selected", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
            bus(b).outputTarget = BInsertBus::kOutputMainBusIn;
        engine->IO_SelectAllBuses(0, row.allSelected);
        ASSERT_EQ(writeBus(kFirstInsertBus + 6, BInsertBus::kOutputMainBusOut, row.thisOnly), 0);
        for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
            EXPECT_EQ(bus(b).outputTarget,
                      row.spreads || b == 6 ? BInsertBus::kOutputMainBusOut : BInsertBus::kOutputMainBusIn)
                << "bus " << b;
        EXPECT_EQ(program->mainBus->outputTarget, BInsertBus::kOutputMainBusIn);
    }
}

// A bus routed past the main bus must wait for the main chain as well. Its delay line used to stay
// at the length of its old route until some effect was edited.
TEST_F(BEngineParameterInstrumentTest, BusOutputChangeRealignsTheBusDelay)
{
    tessora::test::BusInstrument::AddPassThrough(bus(0), 0, 64);
    tessora::test::BusInstrument::AddPassThrough(*program->mainBus, 0, 32);
    program->UpdateLatencyCompensation(true);
    ASSERT_EQ(bus(1).ComputeOutputDelay(), 64);
    ASSERT_EQ(bus(1).outputDelay.blockSize, BMultiChannelDelayBuffer::LengthForDelay(64));

    ASSERT_EQ(writeBus(kFirstInsertBus + 1, 0), 0);
    EXPECT_EQ(bus(1).ComputeOutputDelay(), 96);
    EXPECT_EQ(bus(1).outputDelay.blockSize, BMultiChannelDelayBuffer::LengthForDelay(96));
    ASSERT_EQ(writeBus(kFirstInsertBus + 1, BInsertBus::kOutputMainBusIn), 0);
    EXPECT_EQ(bus(1).outputDelay.blockSize, BMultiChannelDelayBuffer::LengthForDelay(64));
}

// Without an instrument the tags answer as a missing object; at the group level they have no case
// (484 there is the group's own output) and leave the instrument alone.
TEST_F(BEngineParameterInstrumentTest, OtherAddressesLeaveTheInstrumentAlone)
{
    for (const TagRow& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(get(1, row.tag, kNat, 0, -1, row.generic).GetI(), 0);
        EXPECT_FALSE(get(1, row.tag, kExists, 0, -1, row.generic).GetB());
        EXPECT_EQ(text(get(1, row.tag, kText, 0, -1, row.generic)), "");
        EXPECT_EQ(set(1, row.tag, kNat, valueOf(row, row.value), 0, -1, row.generic), 0);
        EXPECT_EQ(set(BEngine::kFirstOutputChannelProgram, row.tag, kNat, valueOf(row, row.value), 0, -1, row.generic),
                  0);
        if (row.tag != kBusOutput) {
            EXPECT_TRUE(get(0, row.tag, kExists, 0, 2, row.generic).GetB());
            EXPECT_EQ(get(0, row.tag, kNat, 0, 2, row.generic).GetI(), 0);
            EXPECT_EQ(set(0, row.tag, kNat, valueOf(row, row.value), 0, 2, row.generic, false), 0);
        }
        EXPECT_EQ(row.field(*program), row.initial);
    }
}

// The packed generic index reaches the bindings as tag, generic index (signed) and host action;
// the instrument level passes group -1, the group level the written group.
TEST_F(BEngineParameterInstrumentTest, SoftValueReportsItsPackedAddressToTheBindings)
{
    RecordingHost host;
    engine->hostInterface = &host;
    BAutomationObject& volume = bind(program->automation, 411, -1, -1, 2, 5);
    BAutomationObject& otherChain = bind(program->automation, 411, -1, -1, 3, 6);
    BAutomationObject& negative = bind(program->automation, 418, -1, 4, -2, 7);

    softValue(0.5f, -1, 0, packed(411, 2, hostAutomationGesture));
    EXPECT_FLOAT_EQ(volume.currentValue, 0.5f);
    EXPECT_EQ(otherChain.currentValue, -1.0f) << "another generic index";
    EXPECT_EQ(host.calls, (std::vector<std::string>{"touch 5 t1", "change 5 0.50 t1", "release 5 t1"}));

    host.calls.clear();
    softValue(0.25f, -1, 4, packed(418, -2, hostAutomationChange));
    EXPECT_FLOAT_EQ(negative.currentValue, 0.25f);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"change 7 0.25 t1"}));
    softValue(0.75f, -1, 3, packed(418, -2, hostAutomationChange));
    EXPECT_FLOAT_EQ(negative.currentValue, 0.25f) << "another object index";

    // Nothing is stored and nothing can be read back.
    EXPECT_EQ(get(0, kSoftValue, kNat, 0, -1, packed(411, 2, 4)).GetI(), 0);
    EXPECT_TRUE(get(0, kSoftValue, kExists, 0, -1, packed(411, 2, 4)).GetB());
    EXPECT_TRUE(get(0, kSoftValue, kExists, 0, 1, packed(411, 2, 4)).GetB());
}

// At the group level a panel write reaches the bindings of every edited group, once each.
TEST_F(BEngineParameterInstrumentTest, SoftValueSpreadsOverEditedGroups)
{
    std::vector<BAutomationObject*> bindings;
    for (int g = 0; g < kNumGroups; ++g)
        bindings.push_back(&bind(program->GetGroup(g)->automation, 411, g, -1, -1, 10 + g));
    program->GetGroup(0)->selectedForEdit = false;

    softValue(0.4f, 2, -1, packed(411, 0, hostAutomationValue));
    for (int g = 0; g < kNumGroups; ++g)
        EXPECT_EQ(bindings[g]->currentValue, g == 2 ? 0.4f : -1.0f) << "this group only: " << g;

    softValue(0.6f, 1, -1, packed(411, 0, hostAutomationValue), false);
    for (int g = 0; g < kNumGroups; ++g)
        EXPECT_EQ(bindings[g]->currentValue, g == 0 ? -1.0f : 0.6f) << "edited groups: " << g;
}

// Audio-thread writes of every tag (the soft value reaching a binding) neither allocate nor block.
TEST_F(BEngineParameterInstrumentTest, AudioThreadWritesUnderTheRealtimeGuard)
{
    BAutomationObject& binding = bind(program->automation, 411, -1, -1, 1, 3);
    BAutomationObject& groupBinding = bind(program->GetGroup(1)->automation, 411, 1, -1, -1, 4);
    engine->IO_SelectAllBuses(0, true);
    onAudioThread(*engine, [&] {
        for (const TagRow& row : kRows) {
            engine->IO_SetEnginePar(0, tagOf(row.tag), kUni, valueOf(row, row.value), 0, -1, row.generic, false,
                                    true, true);
            engine->IO_GetEnginePar(0, tagOf(row.tag), kText, 0, -1, row.generic);
        }
        engine->IO_SetEnginePar(0, tagOf(kSoftValue), kNat, BParVal(0.3f), 0, -1, packed(411, 1, 4), true, true,
                                true);
        engine->IO_SetEnginePar(0, tagOf(kSoftValue), kNat, BParVal(0.7f), 0, 1, packed(411, 0, 4), false, true,
                                true);
    });

    for (const TagRow& row : kRows) {
        if (row.tag != kBusOutput) {
            EXPECT_EQ(row.field(*program), row.value) << row.name;
        }
    }
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
        EXPECT_EQ(bus(b).outputTarget, BInsertBus::kOutputMainBusOut) << "the last spread write: " << b;
    EXPECT_FLOAT_EQ(binding.currentValue, 0.3f);
    EXPECT_FLOAT_EQ(groupBinding.currentValue, 0.7f);
}

} // namespace
