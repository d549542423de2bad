/*
 * Asks a robot server for control parameters of a small scripted instrument and compares the
 * integers it returns. Each query names a program index, a script slot, a control handle and a
 * parameter. The fixture builds the controls directly in the parser, and the tests then tell a
 * known parameter that holds 0 from a failed lookup, which gives -1.
 */
#include "robot/RobotServer.h"

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"

#include "../../Engine/EngineTestFixture.h"
#include "../../Engine/ScriptControlTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The key under which the fixture stores the knob's file path value; the parameter
// $control_par_file_path must read the same entry.
constexpr int kFilePath = 52;

// An instrument at program index 0 whose script slot 0 runs a script with a knob "$Knob" at
// x = 120 and a value edit "$Steps" of 5..9.
class RobotServerTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        auto* parser = new BScriptParser(engine.get());
        ASSERT_TRUE(program->SetScriptParser(0, parser));
        // The parser is fetched back from the slot, so the controls are declared on the object the
        // program itself returns for slot 0.
        script = program->GetScriptParser(0);
        script->SetScriptText("on init\nend on");
        knob = tessora::test::DeclareKnob(*script, "$Knob", 0, 100);
        ASSERT_NE(knob, nullptr);
        knob->x = 120;
        // 52000 differs from the other values in the table, so an answer taken from the wrong
        // parameter stands out.
        knob->properties[kFilePath] = 52000;
        auto* steps = tessora::test::DeclareScriptControl<BScriptParser::UIValueEditControl>(*script, "$Steps",
                                                                                             script_ui::kValueEdit);
        ASSERT_NE(steps, nullptr);
        // The range is 5 to 9 and the value starts at 5, which is why both the minimum and the
        // value are expected to be 5.
        steps->initControl(5, 9, 1);
    }

    BScriptParser* script = nullptr;
    BScriptParser::UIKnobControl* knob = nullptr;
};

TEST_F(RobotServerTest, ControlParametersResolveByNameInAnyLetterCase)
{
    const ov::robot::RobotServer server(engine.get());
    struct Case {
        const char* handle;
        const char* parameter;
        int expected;
    };
    const Case cases[] = {
        {"$Knob", "$control_par_pos_x", 120},
        {"$Knob", "$CONTROL_PAR_POS_X", 120},
        {"$knob", "$control_par_pos_x", 120}, // the script compares its names without case
        {"$Knob", "$control_par_file_path", 52000},
        {"$Knob", "$control_par_filepath", 0}, // a separate number: a file selector's text
        {"$Knob", "$control_par_width", 0},    // never set by the script
        {"$Knob", "$control_par_max_value", 100},
        {"$Steps", "$control_par_min_value", 5},
        {"$STEPS", "$control_par_value", 5},
        {"$INST_ICON_ID", "$control_par_pos_x", 0}, // a pseudo control without values
        {"$Knob", "$control_par_no_such", -1},
        {"$nothing", "$control_par_pos_x", -1},
    };
    for (const Case& c : cases) {
        // Names the handle and parameter in a failure message, since the rows share one
        // expectation.
        SCOPED_TRACE(std::string(c.handle) + " " + c.parameter);
        EXPECT_EQ(server.GetControlPar(0, 0, c.handle, c.parameter), c.expected);
    }
}

TEST_F(RobotServerTest, AScriptVariableWinsOverTheSpecialHandle)
{
    // Declared in mixed case on purpose: both spellings asked for below must find this knob and
    // give its 7, not the 0 of the pseudo control.
    BScriptParser::UIKnobControl* icon = tessora::test::DeclareKnob(*script, "$Inst_Icon_Id", 0, 1);
    ASSERT_NE(icon, nullptr);
    icon->x = 7;
    const ov::robot::RobotServer server(engine.get());
    EXPECT_EQ(server.GetControlPar(0, 0, "$inst_icon_id", "$control_par_pos_x"), 7);
    EXPECT_EQ(server.GetControlPar(0, 0, "$INST_ICON_ID", "$control_par_pos_x"), 7);
}

TEST_F(RobotServerTest, SlotsWithoutAnActiveScriptAnswerMinusOne)
{
    const ov::robot::RobotServer server(engine.get());
    EXPECT_EQ(server.GetControlPar(0, 1, "$inst_icon_id", "$control_par_pos_x"), -1); // no parser
    EXPECT_EQ(server.GetControlPar(5, 0, "$Knob", "$control_par_pos_x"), -1);         // no instrument
    // Before the reset this handle gives 0 in the same slot; afterwards even the pseudo control
    // needs an active script and gives -1.
    script->Reset();
    EXPECT_EQ(server.GetControlPar(0, 0, "$inst_icon_id", "$control_par_pos_x"), -1);
    EXPECT_EQ(ov::robot::RobotServer(nullptr).GetControlPar(0, 0, "$Knob", "$control_par_pos_x"), -1);
}

} // namespace
