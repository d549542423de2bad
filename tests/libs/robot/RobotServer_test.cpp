#include "robot/RobotServer.h"

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"

#include "../../Engine/EngineTestFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kPosX = 1;
constexpr int kFilePath = 52;
constexpr int kFilepath = 53;
constexpr int kIconHandle = 16385;

// An instrument at program index 0 whose script slot 0 runs a script with one UI variable.
class RobotServerTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        auto* parser = new BScriptParser(engine.get());
        ASSERT_TRUE(program->SetScriptParser(0, parser));
        script = program->GetScriptParser(0);
        script->SetScriptText("on init\nend on");
        script->DefineVariable("$Knob", 7);
        script->SetControlPar(7, kPosX, 120);
        script->SetControlPar(7, kFilePath, 52000);
        script->SetControlPar(7, kFilepath, 53000);
        script->SetControlPar(kIconHandle, kPosX, 11);
    }

    BScriptParser* script = nullptr;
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
        {"$Knob", "$control_par_file_path", 52000},
        {"$Knob", "$control_par_filepath", 53000},
        {"$Knob", "$control_par_width", 0}, // never set by the script
        {"$INST_ICON_ID", "$control_par_pos_x", 11},
        {"$knob", "$control_par_pos_x", -1}, // script variables keep their letter case
        {"$Knob", "$control_par_no_such", -1},
        {"$nothing", "$control_par_pos_x", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.handle) + " " + c.parameter);
        EXPECT_EQ(server.GetControlPar(0, 0, c.handle, c.parameter), c.expected);
    }
}

TEST_F(RobotServerTest, AScriptVariableWinsOverTheSpecialHandle)
{
    script->DefineVariable("$inst_icon_id", 7);
    const ov::robot::RobotServer server(engine.get());
    EXPECT_EQ(server.GetControlPar(0, 0, "$inst_icon_id", "$control_par_pos_x"), 120);
    EXPECT_EQ(server.GetControlPar(0, 0, "$Inst_Icon_Id", "$control_par_pos_x"), 11);
}

TEST_F(RobotServerTest, SlotsWithoutAnActiveScriptAnswerMinusOne)
{
    const ov::robot::RobotServer server(engine.get());
    EXPECT_EQ(server.GetControlPar(0, 1, "$inst_icon_id", "$control_par_pos_x"), -1); // no parser
    EXPECT_EQ(server.GetControlPar(5, 0, "$Knob", "$control_par_pos_x"), -1);         // no instrument
    script->Reset();
    EXPECT_EQ(server.GetControlPar(0, 0, "$inst_icon_id", "$control_par_pos_x"), -1);
    EXPECT_EQ(ov::robot::RobotServer(nullptr).GetControlPar(0, 0, "$Knob", "$control_par_pos_x"), -1);
}

} // namespace
