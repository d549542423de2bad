// A script with a small performance view (a menu, a knob and a table), compiled from source and
// run in the engine: its init callback builds the view, a change of the knob through the engine's
// user-interface path runs its ui_control callback on the audio side, and the callbacks save an
// array to a file and load it back, the completions arriving in async_complete.

#include "../AudioSide.h"
#include "../ZonedInstrumentFixture.h"

#include "Core/BFileName.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"
#include "Engine/Script/ScriptSyncFromRT.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using P = BScriptParser;

constexpr int kScriptSlot = 0;

// The script: $drive saves %saved (its first cell the knob's value) to @file, $mode clears it and
// loads it back; async_complete records which job ended and its status.
std::string ScriptText(const std::string& file)
{
    return "on init\n"
           "  declare ui_menu $mode\n"
           "  add_menu_item($mode, \"Soft\", 0)\n"
           "  add_menu_item($mode, \"Hard\", 1)\n"
           "  declare ui_knob $drive(0, 1000, 10)\n"
           "  set_knob_defval($drive, 250)\n"
           "  set_knob_label($drive, \"Drive\")\n"
           "  set_knob_unit($drive, 1)\n"
           "  declare ui_table %curve[8](3, 2, 100)\n"
           "  set_table_steps_shown(%curve, 4)\n"
           "  move_control($mode, 1, 1)\n"
           "  move_control($drive, 2, 1)\n"
           "  move_control_px(%curve, 10, 60)\n"
           "  set_ui_height(3)\n"
           "  set_script_title(\"Drive panel\")\n"
           "  declare %saved[4] := (1, 2, 3, 4)\n"
           "  declare $i\n"
           "  declare $saveJob := -1\n"
           "  declare $loadJob := -1\n"
           "  declare $saveStatus := -1\n"
           "  declare $loadStatus := -1\n"
           "  declare @file\n"
           "  @file := \"" + file + "\"\n"
           "end on\n"
           "on ui_control($drive)\n"
           "  set_knob_label($drive, \"Drive \" & $drive)\n"
           "  set_menu_item_str(get_ui_id($mode), 1, \"Hard \" & $drive)\n"
           "  %saved[0] := $drive\n"
           "  $saveJob := save_array_str(%saved, @file)\n"
           "end on\n"
           "on ui_control($mode)\n"
           "  $i := 0\n"
           "  while ($i < 4)\n"
           "    %saved[$i] := 0\n"
           "    inc($i)\n"
           "  end while\n"
           "  $loadJob := load_array_str(%saved, @file)\n"
           "end on\n"
           "on async_complete\n"
           "  if ($OV_ASYNC_ID = $saveJob)\n"
           "    $saveStatus := $OV_ASYNC_EXIT_STATUS\n"
           "  end if\n"
           "  if ($OV_ASYNC_ID = $loadJob)\n"
           "    $loadStatus := $OV_ASYNC_EXIT_STATUS\n"
           "  end if\n"
           "end on\n";
}

class ScriptUIEndToEndTest : public tessora::test::ZonedInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        ZonedInstrumentEngineTest::SetUpInstrument();
        engine->GenerateSysScript(0, false);
        // The instrument lives in a folder of its own, where its array files may go.
        folder = fs::temp_directory_path() /
                 ("ui_end_to_end_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        program->instrumentFileName.FromOSPathUnicode((folder / "Drive.oti").string().c_str(), BFileName::kStylePosix);
        arrayFile = folder / "drive_curve.ota";
    }
    void TearDownInstrument() override
    {
        std::error_code error;
        fs::remove_all(folder, error);
        ZonedInstrumentEngineTest::TearDownInstrument();
    }

    void Compile()
    {
        const std::string text = ScriptText(arrayFile.string());
        parser = new BScriptParser(engine.get());
        parser->SetEnvironment(0, kScriptSlot);
        program->SetScriptParser(kScriptSlot, parser);
        parser->SetScriptText(text);
        ASSERT_EQ(parser->ReadScript(text.c_str(), false, false), 0);
        ASSERT_EQ(parser->GetNumErrors(), 0) << parser->GetFirstErrorText();
        parser->RunCallback(MPrsCallback::kInit, nullptr);
    }
    // The user moves a control: the engine stores the value, then the control's callback runs
    // at once on the calling side, here under the real-time guard.
    void ChangeFromUI(int internalType, int value)
    {
        const int type = P::UIControl::backTranslateControlTypesEnum(internalType);
        engine->IO_SetScriptUIControlValue(0, kScriptSlot, type, 0, value, -1);
        audioSide([&] { engine->IO_InsertScriptUICallbackEvent(0, kScriptSlot, type, 0, true, true); });
    }
    // The main thread runs the handed-over statements; the next event pass runs async_complete.
    void CompleteJobs()
    {
        engine->GetScriptSync()->drain();
        audioSide([&] { engine->RunEvents(64); });
    }
    template <class Control>
    Control& control(const char* name)
    {
        P::UIControl* c = parser->getControlById(parser->LookupVariable(name));
        EXPECT_NE(c, nullptr) << name;
        return *static_cast<Control*>(c);
    }
    int value(const char* name)
    {
        int v = 0;
        EXPECT_TRUE(parser->GetVariableValueI(name, 0, v)) << name;
        return v;
    }
    std::vector<int> saved()
    {
        std::vector<int> values;
        EXPECT_TRUE(parser->getArrayValues("%saved", values));
        return values;
    }

    fs::path folder;
    fs::path arrayFile;
    BScriptParser* parser = nullptr;
};

TEST_F(ScriptUIEndToEndTest, InitBuildsTheViewAndAControlChangeRunsItsCallback)
{
    ASSERT_NO_FATAL_FAILURE(Compile());

    const auto& menu = control<P::UIMenuControl>("$mode");
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].text, "Soft");
    EXPECT_EQ(menu.items[1].value, 1);
    auto& knob = control<P::UIKnobControl>("$drive");
    EXPECT_EQ(knob.minimum, 0);
    EXPECT_EQ(knob.maximum, 1000);
    EXPECT_EQ(knob.defaultValue, 250);
    EXPECT_EQ(knob.unit, 1);
    EXPECT_EQ(knob.label, "Drive");
    EXPECT_EQ(knob.gridX, 1);
    EXPECT_EQ(knob.x, 92);
    const auto& table = control<P::UITableControl>("%curve");
    EXPECT_EQ(table.columns, 8);
    EXPECT_EQ(table.stepsShown, 4);
    EXPECT_EQ(table.gridWidth, 3);
    EXPECT_TRUE(table.positionedInPixels);
    EXPECT_EQ(table.y, 60);
    EXPECT_EQ(parser->GetUIRows(), 3);
    EXPECT_EQ(parser->GetUIHeightPx(), 133);
    EXPECT_STREQ(program->scriptPars[kScriptSlot].description.c_str(), "Drive panel");
    EXPECT_TRUE(parser->uiLayoutChanged);

    parser->uiValuesChanged = false;
    ChangeFromUI(script_ui::kKnob, 640);
    EXPECT_EQ(value("$drive"), 640);
    EXPECT_EQ(knob.label, "Drive 640");
    EXPECT_EQ(menu.items[1].text, "Hard 640");
    EXPECT_TRUE(parser->uiValuesChanged);
    // The range holds for values from the user interface too.
    ChangeFromUI(script_ui::kKnob, 5000);
    EXPECT_EQ(knob.label, "Drive 1000");
}

TEST_F(ScriptUIEndToEndTest, ControlCallbacksSaveAnArrayAndLoadItBack)
{
    ASSERT_NO_FATAL_FAILURE(Compile());

    ChangeFromUI(script_ui::kKnob, 640);
    const int saveJob = value("$saveJob");
    ASSERT_GE(saveJob, 0);
    EXPECT_EQ(value("$saveStatus"), -1) << "the save completes on the main thread, not in the callback";
    CompleteJobs();
    EXPECT_EQ(value("$saveStatus"), 1);
    std::ifstream in(arrayFile);
    ASSERT_TRUE(in.good()) << arrayFile;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().substr(0, text.str().find('\n')), "%saved");

    ChangeFromUI(script_ui::kMenu, 1);
    EXPECT_EQ(saved(), (std::vector<int>{0, 0, 0, 0})) << "cleared by the callback, not loaded yet";
    const int loadJob = value("$loadJob");
    ASSERT_GE(loadJob, 0);
    EXPECT_NE(loadJob, saveJob);
    CompleteJobs();
    EXPECT_EQ(value("$loadStatus"), 1);
    EXPECT_EQ(saved(), (std::vector<int>{640, 2, 3, 4}));
}

} // namespace
