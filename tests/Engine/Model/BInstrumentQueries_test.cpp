// What the engine answers the instrument interface: output buses from the partitions, parameter
// names, ranges and program names.

#include "../BEngineParametersFixture.h"

#include "Engine/Model/BOutputConfiguration.h"

#include "../ScriptControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessora::test::params;

namespace {

// Both helpers work on the fixture's one engine: partitions() rewrites its bank's output
// configuration and bus() then queries that same engine, so the configuration has to be set before
// each query.
class BInstrumentQueriesTest : public BEngineParametersTest {
protected:
    // The partitions become the given channel counts (named "p0", "p1", ...), the rest unused.
    void partitions(const std::vector<int>& channels)
    {
        BOutputConfiguration& config = engine->GetBank()->outputConfiguration;
        // The table rows share one engine, so without this reset a short list such as {2} would
        // keep the wider partitions of an earlier row.
        config.ResetParameters();
        for (std::size_t p = 0; p < channels.size(); ++p) {
            config.SetPartitionChannels(static_cast<int>(p), channels[p]);
            config.partitions[p].SetName("p" + std::to_string(p));
        }
    }
    BEngine::ABBusProperty bus(int b)
    {
        // The query fills this object by reference. For a bus that gets no channels, the test sees
        // the values it was constructed with.
        BEngine::ABBusProperty property;
        engine->GetABBusProperties(b, property);
        return property;
    }
};

} // namespace

TEST_F(BInstrumentQueriesTest, OutputBusesFollowThePartitions)
{
    struct Row {
        const char* what;
        std::vector<int> partitions;
        int bus;
        int channels;
        bool assigned;
        const char* name;
    };
    // Partition 0 is bus 0, the ten channels of partition 1 spread over buses 1 to 10, and
    // partition 2 is bus 11, so unassigned buses start at 12.
    const std::vector<int> tenWide = {2, 10, 6};
    // Buses 0 to 63 come from the first partition and 64 to 123 from the second. Those use 124 of
    // the 128 outputs, which leaves four channels for bus 124 and nothing for bus 125.
    const std::vector<int> full = {64, 60, 8, 2}; // 132 channels: the third is cut to 4, the fourth has none left
    const Row rows[] = {
        {"stereo partition", {2}, 0, 2, true, "p0"},
        {"first unassigned bus", {2}, 1, 1, false, " unassigned [1]"},
        {"last unassigned bus of 128 outputs", {2}, 126, 1, false, " unassigned [126]"},
        {"a wide partition: one mono bus per channel", tenWide, 1, 1, true, "p1 [1]"},
        {"its last channel", tenWide, 10, 1, true, "p1 [10]"},
        {"the partition after it", tenWide, 11, 6, true, "p2"},
        {"unassigned after twelve buses", tenWide, 12, 1, false, " unassigned [1]"},
        {"eight channels are still one bus", {8}, 0, 8, true, "p0"},
        {"cut to the channels left", full, 124, 4, true, "p2"},
        {"nothing left: the starting values", full, 125, 0, false, "<error>"},
        {"a 64-wide partition is 64 buses", full, 63, 1, true, "p0 [64]"},
    };
    for (const Row& row : rows) {
        partitions(row.partitions);
        const BEngine::ABBusProperty property = bus(row.bus);
        EXPECT_EQ(property.numChannels, row.channels) << row.what;
        EXPECT_EQ(property.assigned, row.assigned) << row.what;
        EXPECT_EQ(property.name, row.name) << row.what;
    }
}

TEST_F(BInstrumentQueriesTest, ParameterNamesOfEngineTagsAndScriptControls)
{
    BScriptParser& script = scriptOfSlot(1);
    using namespace tessora::test;
    // Declared only to take index 0, so that the next knob gets index 1 and the tag arithmetic
    // below has a nonzero index to check.
    ASSERT_NE(DeclareKnob(script, "$knob0", 0, 127), nullptr);
    BScriptParser::UIKnobControl* knob1 = DeclareKnob(script, "$knob1", 0, 127);
    ASSERT_NE(knob1, nullptr);
    // Set after the declaration, so the query has to read the control's current name and not the
    // declared "knob1".
    knob1->name = "Cr\x8e" "me"; // Mac Roman e acute
    BScriptParser::UISwitchControl* hold = DeclareSwitch(script, "$Hold");
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(hold->name, "Hold") << "the declared name without its sigil";

    struct Row {
        int tag, object;
        const char* name;
    };
    // A control's tag is its type's base plus 512 per script slot plus its index: 711 + 512 + 1 =
    // 1224 is knob 1 of slot 1. The last four rows probe the edges: 710 lies just below the knob
    // base, while 3271 = 711 + 5 * 512 and 10957 = 8397 + 5 * 512 lie just past five slots.
    const Row rows[] = {
        {411, -1, "Volume"},
        {20000, -1, "unknown"},
        {0, -1, "unknown"},
        {711 + 512 + 1, 1, "Cr\xC3\xA9me"},  // knob 1 of script slot 1, converted to UTF-8
        {5835 + 512, 1, "Hold"},             // switch 0 of script slot 1
        {711 + 511, 1, "<error>"},           // slot 1 named by the object: index -1
        {711 + 512 + 1, 7, ""},              // another object reads control 0 of no script
        {710, 0, "<error>"},
        {3271, 0, "<error>"},
        {3272, 0, "<error>"},
        {10957, 0, "<error>"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(engine->IO_GetParameterName(tagOf(row.tag), 0, row.object, 0), row.name) << row.tag;
}

TEST_F(BInstrumentQueriesTest, ParameterPropsOfEngineTagsAndScriptControls)
{
    // Slot 0 adds no offset, so the tags below are the bare bases of each control type.
    BScriptParser& script = scriptOfSlot(0);
    using namespace tessora::test;
    BScriptParser::UIKnobControl* knob = DeclareKnob(script, "$knob", -10, 30);
    ASSERT_NE(knob, nullptr);
    // Differs from the minimum of -10, so a query that returned the minimum as the default would
    // fail.
    knob->defaultValue = 5;
    BScriptParser::UISliderControl* slider = DeclareSlider(script, "$slider", 0, 1000);
    ASSERT_NE(slider, nullptr);
    slider->defaultValue = 250;
    ASSERT_NE(DeclareSwitch(script, "$switch"), nullptr);

    struct Row {
        int tag;
        float minimum, maximum, defaultValue;
        const char* label;
    };
    // The expected pan range comes from the property table itself, cut to whole numbers by the int
    // casts below, so the row follows the table if its bounds change.
    const BParProperties& pan = BParProperties::Get(412);
    const Row rows[] = {
        {711, -10.0f, 30.0f, 5.0f, ""},    // knob: default property 16
        {3273, 0.0f, 1000.0f, 250.0f, ""}, // slider: default property 49
        {5835, 0.0f, 1.0f, 0.0f, ""},      // switch: its minimum is its default
        {8397, 0.0f, 1.0f, 0.0f, ""},      // table
        {412, static_cast<float>(static_cast<int>(pan.GetMinValueN())),
         static_cast<float>(static_cast<int>(pan.GetMaxValueN())), 0.0f, ""}, // bipolar: minimum at -1
        {413, -3.0f, 3.0f, 0.0f, "st."},
        {0, 0.0f, 1.0f, 0.0f, ""}, // a tag without conversion
    };
    for (const Row& row : rows) {
        // No row expects -99 or the label "x", so an output the call leaves unwritten fails, even
        // where the expected label is empty.
        float minimum = -99.0f, maximum = -99.0f, defaultValue = -99.0f;
        std::string label = "x";
        engine->IO_GetParameterProps(tagOf(row.tag), 0, minimum, maximum, defaultValue, label);
        EXPECT_EQ(minimum, row.minimum) << row.tag;
        EXPECT_EQ(maximum, row.maximum) << row.tag;
        EXPECT_EQ(defaultValue, row.defaultValue) << row.tag;
        EXPECT_EQ(label, row.label) << row.tag;
    }
    // Volume is checked apart from the table because its range is only tested for order, not for
    // exact bounds.
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    std::string label;
    engine->IO_GetParameterProps(tagOf(411), 0, minimum, maximum, defaultValue, label);
    EXPECT_EQ(label, "dB");
    EXPECT_EQ(defaultValue, 0.0f) << "the row's default 0.5 truncated";
    // Both start at 0, so the strict comparison also fails if neither is written.
    EXPECT_LT(minimum, maximum);
}

TEST_F(BInstrumentQueriesTest, ProgramNameOfAnInstrument)
{
    program->name = "Grand";
    // The flag makes no difference for a program that exists.
    EXPECT_EQ(engine->IO_GetProgramName(0, true), "Grand");
    EXPECT_EQ(engine->IO_GetProgramName(0, false), "Grand");
    // A number without a program gives an empty string here, whereas the instrument's
    // getProgramName answers "<unknown>" for the missing programs its own test asks for.
    EXPECT_EQ(engine->IO_GetProgramName(129, false), "");
}
