// The syntax of the built-in statements and functions: which uses of each form the grammar
// accepts (a statement line, a statement that shares its line, a value), the argument kinds it
// refuses, and the messages of the built-ins' own error positions.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptNodes.h"

#include "../MultiTestPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The uses a form allows.
enum Use : unsigned {
    // The values are separate bits, so a form can combine them. A form with only this bit must be
    // refused when another statement follows on its line.
    kLine = 1,     // a statement ending its line
    // Such a form is accepted at the end of a line too, so it does not need kLine as well.
    kInline = 2,   // a statement that another statement may follow on its line
    // Checked in both directions, like the two statement bits: a form without it must be refused
    // in an integer comparison.
    kInteger = 4,  // an integer expression
    // Checked only where it is set, as are kBool and kString. Leaving out one of these three by
    // mistake makes no test fail; it only leaves that use unchecked.
    kReal = 8,     // a real expression
    kBool = 16,    // a condition
    kString = 32,  // a string expression
};

// One form is tried in several places, so `text` must be a bare call without a newline or an
// enclosing condition. The test adds what each use needs around it.
struct Form {
    const char* text;
    // Bits of Use joined with |. Statement and integer uses missing here are claims too, since the
    // test expects the grammar to refuse them.
    unsigned uses;
};

// One row for every form; the operands stand for their kinds: 1, 2 ... integer expressions,
// 1.5 a real one, "s" a string, $v ~r @s %a ?a !a variables and arrays, KEY a plain name.
const Form kForms[] = {
        {"add_menu_item($v, \"s\", 1)", kLine},
        {"add_text_line($v, \"s\")", kLine},
        {"set_text($v, \"s\")", kLine},
        {"set_knob_label($v, \"s\")", kLine},
        {"set_knob_unit($v, 1)", kLine},
        {"set_key_type(1, 2)", kLine},
        {"set_key_color(1, 2)", kLine},
        {"set_key_pressed(1, 2)", kLine},
        {"set_key_name(1, \"s\")", kLine},
        {"set_menu_item_value(1, 2, 3)", kLine},
        {"set_menu_item_visibility(1, 2, 3)", kLine},
        {"set_menu_item_str(1, 2, \"s\")", kLine},
        {"set_control_par(1, 2, 3)", kLine},
        {"set_control_par_str(1, 2, \"s\")", kLine},
        {"set_control_par_str_arr(1, 2, \"s\", 3)", kLine},
        {"set_control_par_arr(1, 2, 3, 4)", kLine},
        {"set_zone_par(1, 2, 3)", kInline | kInteger},
        {"set_loop_par(1, 2, 3, 4)", kInline | kInteger},
        {"set_listener(1, 2)", kLine},
        {"change_listener_par(1, 2)", kLine},
        {"set_group_dyn_par_name(1, \"s\")", kLine},
        {"hide_part($v, 1)", kLine},
        {"hide_part(%a, 1)", kLine},
        {"hide_part(@s, 1)", kLine},
        {"set_table_steps_shown(%a, 1)", kLine},
        {"set_knob_defval($v, 1)", kLine},
        {"move_control($v, 1, 2)", kLine},
        {"move_control(%a, 1, 2)", kLine},
        {"move_control(?a, 1, 2)", kLine},
        {"move_control(@s, 1, 2)", kLine},
        {"move_control_px($v, 1, 2)", kLine},
        {"move_control_px(%a, 1, 2)", kLine},
        {"move_control_px(?a, 1, 2)", kLine},
        {"move_control_px(@s, 1, 2)", kLine},
        {"set_control_help($v, \"s\")", kLine},
        {"set_control_help(%a, \"s\")", kLine},
        {"set_control_help(@s, \"s\")", kLine},
        {"set_engine_par(1, 2, 3, 4, 5)", kLine | kInteger},
        {"save_array(%a, 1)", kLine | kInteger},
        {"save_array(!a, 1)", kLine | kInteger},
        {"load_array(%a, 1)", kLine | kInteger},
        {"load_array(!a, 1)", kLine | kInteger},
        {"save_array_str(%a, \"s\")", kLine | kInteger},
        {"save_array_str(!a, \"s\")", kLine | kInteger},
        {"load_array_str(%a, \"s\")", kLine | kInteger},
        {"load_array_str(!a, \"s\")", kLine | kInteger},
        {"load_ir_sample(\"s\", 1, 2)", kLine | kInteger},
        {"load_midi_file(\"s\")", kLine | kInteger},
        {"save_midi_file(\"s\")", kLine | kInteger},
        {"mf_insert_file(\"s\", 1, 2, 3)", kLine | kInteger},
        {"set_voice_limit(1, 2)", kLine | kInteger},
        {"attach_zone($v, 1, 2)", kLine},
        {"set_ui_wf_property($v, 1, 2, 3)", kLine},
        {"attach_level_meter(1, 2, 3, 4, 5)", kLine},
        {"allow_group(1)", kLine},
        {"disallow_group(1)", kLine},
        {"ignore_event(1)", kLine},
        {"dont_use_machine_mode(1)", kLine},
        {"reset_rls_trig_counter(1)", kLine},
        {"will_never_terminate(1)", kLine},
        {"exit", kLine},
        {"inc($v)", kLine},
        {"inc(%a[1])", kLine},
        {"make_persistent($v)", kLine},
        {"make_persistent(%a)", kLine},
        {"make_persistent(~r)", kLine},
        {"make_persistent(?a)", kLine},
        {"make_persistent(!a)", kLine},
        {"make_persistent(@s)", kLine},
        {"make_persistent(KEY)", kLine},
        {"make_instr_persistent($v)", kLine},
        {"make_instr_persistent(%a)", kLine},
        {"make_instr_persistent(~r)", kLine},
        {"make_instr_persistent(?a)", kLine},
        {"make_instr_persistent(@s)", kLine},
        {"make_instr_persistent(KEY)", kLine},
        {"read_persistent_var($v)", kLine},
        {"read_persistent_var(%a)", kLine},
        {"read_persistent_var(~r)", kLine},
        {"read_persistent_var(?a)", kLine},
        {"read_persistent_var(!a)", kLine},
        {"read_persistent_var(@s)", kLine},
        {"read_persistent_var(KEY)", kLine},
        {"dec($v)", kLine},
        {"dec(%a[1])", kLine},
        {"play_note(1, 2, 3, 4)", kLine | kInteger},
        {"wait(1)", kLine},
        {"wait_async(1)", kLine},
        {"wait_ticks(1)", kLine},
        {"stop_wait(1, 2)", kLine},
        {"message(\"s\")", kLine},
        {"disable_logging(1)", kLine},
        {"set_script_title(\"s\")", kLine},
        {"change_tune(1, 2, 3)", kLine},
        {"change_vol(1, 2, 3)", kLine},
        {"change_note(1, 2)", kLine},
        {"change_velo(1, 2)", kLine},
        {"change_pan(1, 2, 3)", kLine},
        {"set_event_mark(1, 2)", kLine},
        {"delete_event_mark(1, 2)", kLine},
        {"set_event_par(1, 2, 3)", kLine},
        {"set_event_par_arr(1, 2, 3, 4)", kLine},
        {"set_kill_priority(1, 2)", kLine},
        {"fade_out(1, 2, 3)", kLine},
        {"fade_in(1, 2)", kLine},
        {"note_off(1)", kLine},
        {"note_off_no_cb(1)", kLine},
        {"sort(%a, 1)", kLine},
        {"sort(?a, 1)", kLine},
        {"get_event_ids(%a)", kLine},
        {"ignore_controller", kLine},
        {"reset_tsp_timer", kLine},
        {"set_controller(1, 2)", kLine},
        {"ignore_midi", kLine},
        {"set_midi(1, 2, 3, 4)", kLine},
        {"redirect_midi(1, 2, 3)", kLine},
        {"redirect_output(1, 2, 3)", kLine},
        {"set_skin_offset(1)", kLine},
        {"pgs_set_key_val(KEY, 1, 2)", kLine},
        {"pgs_create_key(KEY, 4)", kLine},
        {"pgs_set_str_key_val(KEY, \"s\")", kLine},
        {"pgs_create_str_key(KEY)", kLine},
        {"delay_event_for_loading_slots(1)", kLine},
        {"set_rpn(1, 2)", kLine},
        {"set_nrpn(1, 2)", kLine},
        {"set_engine_par_m(1, 2, 3, 4, 5)", kLine},
        {"load_ir_sample_m(\"s\", 1, 2, 3)", kLine},
        {"load_patch(\"s\", 1)", kLine},
        {"load_next_patch(1, 2)", kLine},
        {"reset_engine(1)", kLine},
        {"purge_group(1, 2)", kLine | kInteger},
        {"unload_slot(1)", kLine},
        {"make_perfview", kLine},
        {"set_snapshot_type(1)", kLine},
        {"show_library_tab", kLine},
        {"hide_inst_icon", kLine},
        {"set_ui_height(1)", kLine},
        {"set_ui_height_px(1)", kLine},
        {"set_ui_width_px(1)", kLine},
        {"set_ui_color(1)", kLine},
        {"cc_delivery_request(1)", kLine},
        {"mf_get_next(1)", kInline},
        {"mf_get_prev(1)", kInline},
        {"mf_get_next_at(1, 2)", kInline},
        {"mf_get_prev_at(1, 2)", kInline},
        {"mf_get_first(1)", kInline},
        {"mf_get_last(1)", kInline},
        {"mf_set_channel(1)", kInline},
        {"mf_set_command(1)", kInline},
        {"mf_set_byte_one(1)", kInline},
        {"mf_set_byte_two(1)", kInline},
        {"mf_set_event_par(1, 2, 3)", kInline},
        {"mf_set_note_length(1)", kInline},
        {"mf_set_pos(1)", kInline},
        {"mf_set_export_area(\"s\", 1, 2, 3, 4)", kInline | kInteger},
        {"mf_set_num_export_areas(1)", kInline},
        {"mf_copy_export_area(1)", kInline},
        {"mf_set_length(1, 2)", kInline},
        {"mf_remove_event(1)", kInline},
        {"mf_insert_event(1, 2, 3, 4, 5)", kInline | kInteger},
        {"mf_set_mark(1, 2, 3)", kInline},
        {"mf_get_mark(1, 2)", kInline | kInteger},
        {"mf_reset()", kInline | kInteger},
        {"mf_set_buffer_size(1)", kInline | kInteger},
        {"mf_get_buffer_size()", kInline | kInteger},
        {"fs_navigate(1, 2)", kLine},
        {"remove_keyrange(1)", kLine},
        {"set_keyrange(1, 2, \"s\")", kLine},
        {"set_key_pressed_support(1)", kLine},
        {"set_touchstrip_par(1, 2, 3)", kLine},
        {"watch_var($v)", kLine},
        {"watch_var(~r)", kLine},
        {"watch_var(@s)", kLine},
        {"watch_array_idx(%a, 1)", kLine},
        {"watch_array_idx(?a, 1)", kLine},
        {"watch_array_idx(!a, 1)", kLine},
        {"load_performance_view(\"perfview\")", kInline},
        {"set_sample(1, \"s\")", kInline | kInteger},
        {"set_num_user_zones(1)", kInline},
        {"detect_pitch(1, ~r)", kLine | kInteger},
        {"detect_pitch(1, ?a[2])", kLine | kInteger},
        {"detect_rms(1, ~r)", kLine | kInteger},
        {"detect_rms(1, ?a[2])", kLine | kInteger},
        {"detect_peak(1, ~r)", kLine | kInteger},
        {"detect_peak(1, ?a[2])", kLine | kInteger},
        {"detect_loudness(1, ~r)", kLine | kInteger},
        {"detect_loudness(1, ?a[2])", kLine | kInteger},
        {"detect_instrument_type(1, $v)", kLine | kInteger},
        {"detect_instrument_type(1, %a[2])", kLine | kInteger},
        {"detect_drum_type(1, $v)", kLine | kInteger},
        {"detect_drum_type(1, %a[2])", kLine | kInteger},
        {"detect_sample_type(1, $v)", kLine | kInteger},
        {"detect_sample_type(1, %a[2])", kLine | kInteger},
        {"get_ui_wf_property($v, 1, 2)", kInteger},
        {"get_engine_par(1, 2, 3, 4)", kInteger},
        {"get_engine_par_m(1, 2, 3, 4)", kInteger},
        {"get_event_par(1, 2)", kInteger},
        {"get_event_par_arr(1, 2, 3)", kInteger},
        {"get_control_par(1, 2)", kInteger},
        {"get_control_par_arr(1, 2, 3)", kInteger},
        {"get_menu_item_value(1, 2)", kInteger},
        {"get_menu_item_visibility(1, 2)", kInteger},
        {"get_zone_par(1, 2)", kInteger},
        {"get_loop_par(1, 2, 3)", kInteger},
        {"get_purge_state(1)", kInteger},
        {"get_key_type(1)", kInteger},
        {"get_key_color(1)", kInteger},
        {"get_group_par(1, 2)", kInteger},
        {"get_key_triggerstate(1)", kInteger},
        {"mf_get_num_tracks()", kInteger},
        {"mf_get_channel()", kInteger},
        {"mf_get_command()", kInteger},
        {"mf_get_byte_one()", kInteger},
        {"mf_get_byte_two()", kInteger},
        {"mf_get_event_par(1, 2)", kInteger},
        {"mf_get_pos()", kInteger},
        {"mf_get_track_idx()", kInteger},
        {"mf_get_id()", kInteger},
        {"mf_get_note_length()", kInteger},
        {"mf_get_length(1)", kInteger},
        {"find_zone(\"s\")", kInteger},
        {"is_zone_empty(1)", kInteger},
        {"get_font_id(\"s\")", kInteger},
        {"num_elements(%a)", kInteger},
        {"num_elements(?a)", kInteger},
        {"num_elements(!a)", kInteger},
        {"random(1, 2)", kInteger},
        {"event_status(1)", kInteger},
        {"change_time_with_pitch(1, 2)", kInteger},
        {"search(%a, 1)", kInteger},
        {"by_marks(1)", kInteger},
        {"by_track(1)", kInteger},
        {"abs(1)", kInteger},
        {"sh_left(1, 2)", kInteger},
        {"sh_right(1, 2)", kInteger},
        {"lsb(1)", kInteger},
        {"msb(1)", kInteger},
        {"ticks_to_ms(1)", kInteger},
        {"get_ui_id($v)", kInteger},
        {"get_ui_id(%a)", kInteger},
        {"get_ui_id(?a)", kInteger},
        {"get_ui_id(@s)", kInteger},
        {"get_id($v)", kInteger},
        {"get_id(~r)", kInteger},
        {"real_to_int(1.5)", kInteger},
        {"ms_to_ticks(1)", kInteger},
        {"guiidx_to_slotidx(1)", kInteger},
        {"slotidx_to_guiidx(1)", kInteger},
        {"num_slices(1)", kInteger},
        {"num_slices_zone(1)", kInteger},
        {"slice_start(1, 2)", kInteger},
        {"slice_length(1, 2)", kInteger},
        {"slice_idx_loop_start(1, 2)", kInteger},
        {"slice_idx_loop_end(1, 2)", kInteger},
        {"slice_loop_count(1, 2)", kInteger},
        {"zone_slice_start(1, 2)", kInteger},
        {"zone_slice_length(1, 2)", kInteger},
        {"zone_slice_idx_loop_start(1, 2)", kInteger},
        {"zone_slice_idx_loop_end(1, 2)", kInteger},
        {"zone_slice_loop_count(1, 2)", kInteger},
        {"get_sample_length(1)", kInteger},
        {"find_group(\"s\")", kInteger},
        {"find_mod(1, \"s\")", kInteger},
        {"find_target(1, 2, \"s\")", kInteger},
        {"get_keyrange_min_note(1)", kInteger},
        {"get_keyrange_max_note(1)", kInteger},
        {"get_voice_limit(1)", kInteger},
        {"pgs_get_key_val(KEY, 1)", kInteger},
        {"abs(1.5)", kReal},
        {"acos(1.5)", kReal},
        {"asin(1.5)", kReal},
        {"atan(1.5)", kReal},
        {"ceil(1.5)", kReal},
        {"floor(1.5)", kReal},
        {"round(1.5)", kReal},
        {"tan(1.5)", kReal},
        {"sqrt(1.5)", kReal},
        {"log(1.5)", kReal},
        {"exp(1.5)", kReal},
        {"sin(1.5)", kReal},
        {"cos(1.5)", kReal},
        {"pow(1.5, 1.5)", kReal},
        {"array_equal(%a, %b)", kBool},
        {"pgs_key_exists(KEY)", kBool},
        {"pgs_str_key_exists(KEY)", kBool},
        {"in_range(1, 2, 3)", kBool},
        {"group_name(1)", kString},
        {"output_channel_name(1)", kString},
        {"get_engine_par_disp(1, 2, 3, 4)", kString},
        {"get_control_par_str(1, 2)", kString},
        {"get_control_par_str_arr(1, 2, 3)", kString},
        {"get_menu_item_str(1, 2)", kString},
        {"get_key_name(1)", kString},
        {"get_keyrange_name(1)", kString},
        {"get_engine_par_disp_m(1, 2, 3, 4)", kString},
        {"get_folder(1)", kString},
        {"pgs_get_str_key_val(KEY)", kString},
        {"fs_get_filename(1, 2)", kString},
        {"get_sample(1)", kString},
        {"get_sample(1, 2)", kString},
};

// Feeds small script bodies to one parser and looks only at the errors it reports. Accepts wraps a
// body into an init callback and compiles it without building anything, so variables such as $v or
// %a need no declaration and only the grammar decides. The parser is used again for every body of
// a test; the error count and texts therefore always belong to the latest ReadScript and have to
// be read before the next one.
class ScriptGrammarBuiltins : public ::testing::Test {
protected:
    // Runs once before the first test object exists. The engine is a member and is constructed
    // with each test, so the pool has to be there by then.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    // Compiles `body` as the lines of an init callback, syntax only (the builders make nothing),
    // and tells whether the text was accepted.
    bool Accepts(const std::string& body)
    {
        EXPECT_EQ(parser.ReadScript(("on init\n" + body + "\nend on\n").c_str(), true, false), 0);
        return parser.GetNumErrors() == 0;
    }

    // Declared before the parser, which gets its address: members are constructed in this order
    // and destroyed in reverse, so the engine is there for the parser's whole life.
    BEngine engine;
    BScriptParser parser{&engine};
};

// Each form is put into up to six texts. Three are tried for every form, with acceptance expected
// exactly when the matching bits are set: alone on a line, followed by another statement, and
// compared with an integer. The real, condition and string uses are tried only when their bit is
// set. For play_note, which has kLine and kInteger, this means accepted alone, refused before
// "exit", and accepted in the comparison.
TEST_F(ScriptGrammarBuiltins, EachFormIsAcceptedExactlyInItsUses)
{
    for (const Form& form : kForms) {
        // Adds the form's text to any failure message, as all rows share the same few EXPECT
        // lines.
        SCOPED_TRACE(form.text);
        const std::string text = form.text;
        // Either statement bit is enough here, because a kInline form may also stand last on its
        // line.
        const bool statement = (form.uses & (kLine | kInline)) != 0;
        EXPECT_EQ(Accepts(text), statement) << parser.GetErrorText();
        // Another statement on the same line: only after a form without its own newline.
        EXPECT_EQ(Accepts(text + " exit"), (form.uses & kInline) != 0) << parser.GetErrorText();
        // The comparison with the integer 0 accepts only an integer expression on its left. A
        // statement such as exit, a real form such as sin(1.5) or a condition such as in_range(1,
        // 2, 3) must all be refused here.
        EXPECT_EQ(Accepts("if (" + text + " < 0)\nend if"), (form.uses & kInteger) != 0) << parser.GetErrorText();
        // A real value cannot be compared with the integer 0 directly, so it is turned into an
        // integer first. The form must then fit as the argument of real_to_int, which takes a
        // real.
        if (form.uses & kReal) {
            EXPECT_TRUE(Accepts("if (real_to_int(" + text + ") < 0)\nend if")) << parser.GetErrorText();
        }
        // A condition stands in the parentheses of the "if" as it is, without a comparison.
        if (form.uses & kBool) {
            EXPECT_TRUE(Accepts("if (" + text + ")\nend if")) << parser.GetErrorText();
        }
        // message() takes a string expression, which makes it a plain place to try a string form.
        if (form.uses & kString) {
            EXPECT_TRUE(Accepts("message(" + text + ")")) << parser.GetErrorText();
        }
    }
}

// The counterpart of kForms. Many rows take a form accepted there and change the kind of a single
// operand: sort takes %a and ?a, so sort(!a, 1) is refused, and inc takes $v and %a[1], so both
// inc(~r) and inc(%a) are. Other rows leave out parentheses or an argument, use a value form as a
// statement, or put two line-ending statements on one line.
TEST_F(ScriptGrammarBuiltins, ArgumentKindsTheGrammarRefuses)
{
    // The bodies are compiled for syntax only, so names like $n or @k that are declared nowhere
    // cause no error of their own. The kind of the operand is what gets a row refused.
    const char* const refused[] = {
        "pgs_create_key(KEY, 2 + 2)",  // a literal size, not an expression
        "pgs_create_key(KEY, $n)",
        "pgs_create_key($k, 4)",       // keys are plain names
        "pgs_set_str_key_val(@k, \"s\")",
        "load_performance_view(@s)",   // a literal only
        "load_performance_view(\"a\" & \"b\")",
        "mf_reset",                    // empty parentheses required
        "if (mf_get_pos < 0)\nend if",
        "if (mf_get_buffer_size < 0)\nend if",
        "sort(!a, 1)",
        "get_event_ids(?a)",
        "set_table_steps_shown(?a, 1)",
        "if (search(?a, 1) < 0)\nend if",
        "if (array_equal(%a, ?b))\nend if",
        "if (num_elements($v) < 0)\nend if",
        "make_instr_persistent(!a)",
        "inc(~r)",
        "dec(@s)",
        "inc(%a)",
        "detect_pitch(1, $v)",
        "detect_rms(1, %a[2])",
        "detect_instrument_type(1, ~r)",
        "detect_sample_type(1, ?a[2])",
        "detect_peak(~r, ~r)",
        "if (get_ui_id(~r) < 0)\nend if",
        "if (get_ui_id(!a) < 0)\nend if",
        "if (get_id(@s) < 0)\nend if",
        "watch_var(%a)",
        "watch_array_idx($v, 1)",
        "hide_part(?a, 1)",
        "set_control_help(?a, \"s\")",
        "set_knob_label(%a, \"s\")",
        "play_note(1, 2, 3)",
        "get_engine_par(1, 2, 3, 4)",  // a value only
        "note_off(1) note_off(2)",
    };
    for (const char* body : refused) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(Accepts(body));
        // The refusal must come from the grammar, so the first error has to be the generic syntax
        // error. The message that follows it is not checked here, since only some built-ins have
        // one of their own.
        EXPECT_NE(parser.GetFirstErrorText().find("syntax error"), std::string::npos) << parser.GetFirstErrorText();
    }
}

// The pair test above puts only "exit" after each form. These lines chain the inline forms with
// each other.
TEST_F(ScriptGrammarBuiltins, StatementsWithoutNewlineShareALine)
{
    EXPECT_TRUE(Accepts("set_zone_par(1, 2, 3) set_zone_par(4, 5, 6)")) << parser.GetErrorText();
    // The chain may end with a line-ending form: exit brings the newline that the three statements
    // before it do not need.
    EXPECT_TRUE(Accepts("mf_get_next(1) mf_set_pos(2) mf_reset() exit")) << parser.GetErrorText();
    // wait(1) is a line-ending form and so has to come last; before one of the others it would be
    // refused.
    EXPECT_TRUE(Accepts("load_performance_view(\"perfview\") set_num_user_zones(2) wait(1)")) << parser.GetErrorText();
}

// The message after "syntax error" and its line; 0 where the token that did not fit is a
// newline (the line is then already counted).
struct ErrorCase {
    const char* body;  // the lines after "on init"
    // Compared in full with the last error text, after the position in front of it has been cut
    // off.
    const char* message;
    // The value 0 switches the line check off; the message is compared all the same.
    int line;
};

const ErrorCase kErrorCases[] = {
    {"play_note 60", "'(' expected", 2},
    {"play_note(1, 2)", "',' expected - play_note() needs 4 arguments", 2},
    {"play_note(1 2, 3, 4)", "',' expected - play_note() needs 4 arguments", 2},
    {"play_note(1, 2, 3 4)", "',' expected - play_note() needs 4 arguments", 2},
    {"play_note(1, 2, 3, 4 5)", "')' expected - play_note() needs 4 arguments", 2},
    {"\nplay_note(1, 2, 3, 4 5)", "')' expected - play_note() needs 4 arguments", 3},
    {"if (play_note(1, 2) < 0)\nend if", "',' expected - play_note() needs 4 arguments", 2},
    {"change_vol 1", "'(' expected", 2},
    {"change_vol(1 2, 3)", "',' expected", 2},
    {"change_vol(1, 2, 3 4)", "')' expected", 2},
    {"change_vol(1, 2, 3) 4", "newline expected", 2},
    {"change_pan 1", "'(' expected", 2},
    {"change_pan(1 2, 3)", "',' expected", 2},
    {"change_pan(1, 2, 3 4)", "')' expected", 2},
    {"change_pan(1, 2, 3) exit", "newline expected", 2},
    {"change_note 1", "'(' expected", 2},
    {"change_note(1 2)", "',' expected", 2},
    {"change_note(1, 2 3)", "')' expected", 2},
    {"change_note(1, 2) 3", "newline expected", 2},
    {"change_velo 1", "'(' expected", 2},
    {"change_velo(1 2)", "',' expected", 2},
    {"change_velo(1, 2 3)", "')' expected", 2},
    {"change_velo(1, 2) 3", "newline expected", 2},
    {"change_tune(1 2, 3)", "',' expected", 2},
    {"change_tune(1, 2, 3 4)", "')' expected", 2},
    {"change_tune(1, 2, 3) 4", "newline expected", 2},
    {"inc $x", "'(' expected", 2},
    {"inc(5)", "variable expected", 2},
    {"inc($x 1", "')' expected", 2},
    {"inc(%a 1", "'[' expected", 2},
    {"inc(%a[1)", "']' expected", 2},
    {"inc(%a[1] 2", "')' expected", 2},
    {"inc($x) 1", "newline expected", 2},
    {"inc(%a[1]) 1", "newline expected", 2},
    {"dec 1", "'(' expected", 2},
    {"dec(\"x\")", "variable expected", 2},
    {"dec($x]", "')' expected", 2},
    {"dec(%a)", "'[' expected", 2},
    {"dec(%a[1 2", "']' expected", 2},
    {"dec(%a[1])) 1", "newline expected", 2},
    {"message \"x\"", "'(' expected", 2},
    {"message(", "string expression expected", 0},
    {"message(\"x\") 1", "newline expected", 2},
    {"set_script_title 1", "'(' expected", 2},
    {"set_script_title(\n\"t\")", "string expression expected", 0},
    {"set_script_title(\"t\") exit", "newline expected", 2},
    {"disable_logging 1", "'(' expected", 2},
    {"disable_logging(", "log type expected", 0},
    {"disable_logging(1) 2", "newline expected", 2},
    {"wait 1", "'(' expected", 2},
    {"wait(", "expression expected", 0},
    {"wait(1) wait(2)", "newline expected", 2},
    {"wait_async 1", "'(' expected", 2},
    {"wait_async(", "expression expected", 0},
    {"wait_async(1) 2", "newline expected", 2},
    {"wait_ticks 1", "'(' expected", 2},
    {"wait_ticks(", "expression expected", 0},
    {"wait_ticks(1) 2", "newline expected", 2},
    {"stop_wait 1", "'(' expected", 2},
    {"stop_wait(", "expression expected", 0},
    {"stop_wait(1) 2", "newline expected", 2},
    {"stop_wait(1)", "newline expected", 0},  // one argument, closed: the newline does not fit
    {"if (random 1 < 2)\nend if", "'(' expected", 2},
    {"if (random(1 2) < 3)\nend if", "',' expected - random() needs 2 arguments", 2},
    {"if (random(1, 2 3) < 4)\nend if", "')' expected", 2},
    {"if (in_range 1)\nend if", "'(' expected", 2},
    {"if (in_range(1 2, 3))\nend if", "',' expected - in_range() needs three arguments", 2},
    {"if (in_range(1, 2 3))\nend if", "',' expected - in_range() needs three arguments", 2},
    {"if (in_range(1, 2, 3 4))\nend if", "')' expected", 2},
};

// A refused built-in reports two errors: first the general syntax error, then a message about the
// position. GetFirstErrorText gives the former and GetErrorText the latter, so each case looks at
// both.
TEST_F(ScriptGrammarBuiltins, ErrorPositionsOfTheBuiltIns)
{
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.body);
        EXPECT_FALSE(Accepts(c.body));
        // Exactly two, so neither a missing position message nor a chain of further errors after
        // the first goes unnoticed.
        EXPECT_EQ(parser.GetNumErrors(), 2) << parser.GetFirstErrorText() << " / " << parser.GetErrorText();
        EXPECT_NE(parser.GetFirstErrorText().find("): syntax error"), std::string::npos) << parser.GetFirstErrorText();
        const std::string& last = parser.GetErrorText();
        // Error texts start with a position that ends in "): ". Skipping these three characters
        // from where they are first found leaves the bare message, for example "'(' expected".
        EXPECT_EQ(last.substr(last.find("): ") + 3), c.message) << last;
        // Where the unfitting token is a newline, the line counter has already moved on, so such
        // cases do not fix a number.
        if (c.line != 0) {
            EXPECT_EQ(parser.GetLastErrorLine(), c.line) << last;
        }
    }
}

} // namespace

namespace {

// Uses beyond the single comparison tried for every form: as the right side of an assignment,
// inside arithmetic, as an array index, nested in another call and joined to a string.
TEST_F(ScriptGrammarBuiltins, ValuesOfStatementFormsInAssignments)
{
    // Accepted as a value here, while the same call alone on a line is among the refused bodies
    // above.
    EXPECT_TRUE(Accepts("$x := get_engine_par(1, 2, 3, 4)")) << parser.GetErrorText();
    EXPECT_TRUE(Accepts("play_note(60, 100, 0, -1)")) << parser.GetErrorText();
    // The returned value can take part in arithmetic. The line before shows the same call as a
    // plain statement.
    EXPECT_TRUE(Accepts("$id := play_note(60, 100, 0, -1) + 1")) << parser.GetErrorText();
    EXPECT_TRUE(Accepts("mf_reset()")) << parser.GetErrorText();
    EXPECT_TRUE(Accepts("$x := mf_reset()")) << parser.GetErrorText();
    // The empty parentheses are part of the form, as a value just as in a statement.
    EXPECT_FALSE(Accepts("$x := mf_reset"));
    // Two forms that also work as statements are used as an array index and as a factor in one
    // line.
    EXPECT_TRUE(Accepts("%a[set_zone_par(1, 2, 3)] := set_loop_par(1, 2, 3, 4) * 2")) << parser.GetErrorText();
    // The & operator takes an integer operand beside the string, so random(1, 2) needs no
    // conversion.
    EXPECT_TRUE(Accepts("@s := get_sample(1) & random(1, 2)")) << parser.GetErrorText();
    // abs exists for both number kinds and follows its argument: abs(-1.5) is real and fits pow
    // directly, while abs(-2) is an integer and needs int_to_real first.
    EXPECT_TRUE(Accepts("~r := pow(abs(-1.5), int_to_real(abs(-2)))")) << parser.GetErrorText();
    // The kind of the argument fixes the kind of abs, and an assignment converts neither way. This
    // line and the next try the two directions.
    EXPECT_FALSE(Accepts("~r := abs(1)")) << "an integer is no real";
    EXPECT_FALSE(Accepts("$x := abs(1.5)")) << "a real is no integer";
    // A condition form combines with "and" and "not" like any other condition.
    EXPECT_TRUE(Accepts("if (in_range($x, 1, 3) and not pgs_key_exists(KEY))\nend if")) << parser.GetErrorText();
}

// Other built-ins report "'(' expected" here, as change_vol 1 does in the error cases. For
// change_tune the second message comes from the surrounding callback, so it depends on whether a
// statement came before, and the case is kept out of that table.
TEST_F(ScriptGrammarBuiltins, MissingParenthesisAfterChangeTuneHasNoMessageOfItsOwn)
{
    struct Row {
        // A whole script and not only a body, since the first row has its statement on the same
        // line as "on init". For this reason the test calls ReadScript itself and does not use
        // Accepts.
        const char* text;
        const char* message;
    };
    // With no statement read yet, the callback still lacks its first one and says so. After "exit"
    // the callback could already be complete, so the parser asks for its end instead.
    const Row rows[] = {
        {"on init change_tune 1\nend on\n", "statement(s) expected"},  // the callback's first statement
        {"on init\nexit\nchange_tune 1\nend on\n", "'end on' expected"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parser.ReadScript(row.text, true, false), 0);
        // The same pair as for the other built-ins, the general syntax error and one message after
        // it; only the wording of the second differs.
        EXPECT_EQ(parser.GetNumErrors(), 2);
        EXPECT_NE(parser.GetFirstErrorText().find("): syntax error"), std::string::npos) << parser.GetFirstErrorText();
        const std::string& last = parser.GetErrorText();
        EXPECT_EQ(last.substr(last.find("): ") + 3), row.message) << last;
    }
}

} // namespace

namespace {

// What the builders made of a form, in a callback that allows it.
class ScriptGrammarBuiltinsBuilt : public ScriptGrammarBuiltins {
protected:
    // The kind of an expression that takes its value from a statement; its `statement` member then
    // points at that statement.
    static constexpr std::uint32_t kValueOfStatement = 50;
    // The kind of a literal integer, with the number in `value`.
    static constexpr std::uint32_t kConstant = 1;

    void SetUp() override { parser.SetEnvironment(0, 0); }  // an instrument script
    // Clears what the last Built call left in the parser before the fixture's members are
    // destroyed.
    void TearDown() override { parser.ResetCallbackLists(); }

    // The first statement that a callback of `header` with the line `body` builds.
    const MPrsStatement* Built(const char* header, const std::string& body, int kind)
    {
        // Without this, the callback found below could be one from an earlier text. The statements
        // of an earlier call hang on the lists cleared here, so the tests finish reading one
        // result before they build the next.
        parser.ResetCallbackLists();
        const std::string text = std::string(header) + "\n" + body + "\nend on\n";
        // The second argument is false here, unlike in Accepts, so the builders run and leave
        // statements to look at. The form must then also be allowed in the callback it stands in,
        // not only fit the grammar.
        EXPECT_EQ(parser.ReadScript(text.c_str(), false, false), 0);
        EXPECT_EQ(parser.GetNumErrors(), 0) << parser.GetErrorText();
        // `kind` has to belong to the event named in `header`, as the two are passed separately;
        // otherwise no callback is found.
        const MPrsCallback* callback = parser.GetFirstCallback(kind);
        // Null if the callback is missing or has no body. The tests therefore ASSERT on the result
        // before they read it.
        return callback != nullptr ? callback->body : nullptr;
    }
    // Whether the integer operands are the literals 1 .. count in argument order.
    static bool OperandsInOrder(const MPrsStatement& statement, int count)
    {
        // String operands have no place among these five. For mf_insert_file("s", 1, 2, 3) the
        // integers are expected in op1 to op3, as if the string were not there.
        const MPrsExpression* const ops[] = {statement.op1, statement.op2, statement.op3, statement.op4, statement.op5};
        for (int i = 0; i < count; ++i) {
            // Operand i must hold i + 1, so swapped arguments are found: a builder that stored (1,
            // 2) as (2, 1) fails at the first operand. A null operand is tested first, before
            // anything is read through it. With a count of 0 the loop is skipped and the answer is
            // true; the count may not exceed 5, the size of the array.
            if (ops[i] == nullptr || ops[i]->kind != kConstant || ops[i]->value != i + 1)
                return false;
        }
        return true;
    }
};

// A form that works both as a statement and as a value must lead to the same statement kind with
// the same operands. As a statement it is the first one in the callback's body. As a value it is
// wrapped in an expression that points at it, and the test reaches it through the first operand of
// an outer set_controller. Getters such as get_zone_par are checked the same way, since their
// value expressions hold a statement too.
TEST_F(ScriptGrammarBuiltinsBuilt, StatementAndValueUsesBuildTheSameStatement)
{
    enum : unsigned { kStatement = 1, kValue = 2 };
    struct Row {
        const char* form;  // its integer arguments are 1, 2 ... in order
        // Counts the integer arguments only: load_ir_sample("s", 1, 2) has 2, and find_zone("s")
        // has 0.
        int operands;
        // The number the builder stores in the statement. It is expected to be the same for both
        // uses of the row.
        std::uint32_t kind;
        unsigned uses;
        // Some forms have to stand in a callback that allows them; Built would otherwise report
        // errors instead of giving a statement.
        bool inNote;  // compiled in a note callback, else in init
    };
    // set_engine_par appears with and without a leading underscore, and both spellings must give
    // kind 55. Arguments are the literals 1, 2 and so on because OperandsInOrder expects operand i
    // to equal its position; a row with other numbers would fail there although its statement were
    // right.
    const Row rows[] = {
        {"set_engine_par(1, 2, 3, 4, 5)", 5, 55, kStatement | kValue, false},
        {"_set_engine_par(1, 2, 3, 4, 5)", 5, 55, kStatement | kValue, false},
        {"get_engine_par(1, 2, 3, 4)", 4, 56, kValue, false},
        {"set_zone_par(1, 2, 3)", 3, 173, kStatement | kValue, false},
        {"set_loop_par(1, 2, 3, 4)", 4, 175, kStatement | kValue, false},
        {"get_zone_par(1, 2)", 2, 174, kValue, false},
        {"get_loop_par(1, 2, 3)", 3, 176, kValue, false},
        {"set_voice_limit(1, 2)", 2, 159, kStatement | kValue, false},
        {"set_sample(1, \"s\")", 1, 172, kStatement | kValue, false},
        {"mf_insert_event(1, 2, 3, 4, 5)", 5, 147, kStatement | kValue, false},
        {"mf_set_export_area(\"s\", 1, 2, 3, 4)", 4, 140, kStatement | kValue, false},
        {"load_ir_sample(\"s\", 1, 2)", 2, 27, kStatement | kValue, false},
        {"load_midi_file(\"s\")", 0, 29, kStatement | kValue, false},
        {"save_midi_file(\"s\")", 0, 30, kStatement | kValue, false},
        {"mf_insert_file(\"s\", 1, 2, 3)", 3, 31, kStatement | kValue, false},
        {"mf_get_mark(1, 2)", 2, 142, kStatement | kValue, false},
        {"mf_reset()", 0, 143, kStatement | kValue, false},
        {"mf_set_buffer_size(1)", 1, 148, kStatement | kValue, false},
        {"mf_get_buffer_size()", 0, 149, kStatement | kValue, false},
        {"mf_get_num_tracks()", 0, 117, kValue, false},
        {"mf_get_event_par(1, 2)", 2, 128, kValue, false},
        {"mf_get_length(1)", 1, 133, kValue, false},
        {"mf_get_next(1)", 1, 118, kStatement, false},
        {"mf_get_prev_at(1, 2)", 2, 121, kStatement, false},
        {"get_event_par(1, 2)", 2, 46, kValue, false},
        {"get_event_par_arr(1, 2, 3)", 3, 48, kValue, false},
        {"get_control_par_arr(1, 2, 3)", 3, 50, kValue, false},
        {"get_menu_item_visibility(1, 2)", 2, 52, kValue, false},
        {"get_purge_state(1)", 1, 59, kValue, false},
        {"find_zone(\"s\")", 0, 53, kValue, false},
        {"get_font_id(\"s\")", 0, 42, kValue, false},
        {"get_key_triggerstate(1)", 1, 152, kValue, false},
        {"get_group_par(1, 2)", 2, 157, kValue, false},
        {"set_ui_height(1)", 1, 112, kStatement, false},
        {"set_ui_height_px(1)", 1, 113, kStatement, false},
        {"will_never_terminate(1)", 1, 102, kStatement, false},
        {"play_note(1, 2, 3, 4)", 4, 78, kStatement | kValue, true},
        {"wait(1)", 1, 79, kStatement, true},  // the argument is passed second and stored first
        {"wait_async(1)", 1, 80, kStatement, true},
        {"wait_ticks(1)", 1, 81, kStatement, true},
        {"stop_wait(1, 2)", 2, 82, kStatement, true},
        {"change_tune(1, 2, 3)", 3, 71, kStatement, true},
        {"change_pan(1, 2, 3)", 3, 72, kStatement, true},
        {"change_vol(1, 2, 3)", 3, 73, kStatement, true},
        {"change_note(1, 2)", 2, 74, kStatement, true},
        {"change_velo(1, 2)", 2, 75, kStatement, true},
        {"ignore_event(1)", 1, 67, kStatement, true},
        {"allow_group(1)", 1, 65, kStatement, true},
        {"disallow_group(1)", 1, 66, kStatement, true},
        {"dont_use_machine_mode(1)", 1, 68, kStatement, true},
        {"exit", 0, 69, kStatement, true},
        {"set_event_mark(1, 2)", 2, 83, kStatement, true},
        {"delete_event_mark(1, 2)", 2, 84, kStatement, true},
        {"set_kill_priority(1, 2)", 2, 85, kStatement, true},
        {"set_controller(1, 2)", 2, 92, kStatement, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form);
        const char* header = row.inNote ? "on note" : "on init";
        // Must name the same callback as the header above, since Built looks the result up by this
        // kind.
        const int kind = row.inNote ? MPrsCallback::kNote : MPrsCallback::kInit;
        if (row.uses & kStatement) {
            const MPrsStatement* statement = Built(header, row.form, kind);
            ASSERT_NE(statement, nullptr);
            EXPECT_EQ(statement->kind, row.kind);
            EXPECT_TRUE(OperandsInOrder(*statement, row.operands));
        }
        // Not an else: a row with both bits runs through both blocks. The first block's result is
        // no longer used here, as Built clears the lists.
        if (row.uses & kValue) {
            // set_controller serves only as a carrier. It takes an integer expression as its first
            // argument, so the form under test ends up in op1 of the outer statement.
            const MPrsStatement* outer = Built(header, std::string("set_controller(") + row.form + ", 0)", kind);
            ASSERT_NE(outer, nullptr);
            ASSERT_NE(outer->op1, nullptr);
            // This comes before the nested pointer is used: the kind says that the operand is a
            // value taken from a statement and not, for instance, a constant.
            EXPECT_EQ(outer->op1->kind, kValueOfStatement);
            ASSERT_NE(outer->op1->statement, nullptr);
            EXPECT_EQ(outer->op1->statement->kind, row.kind);
            EXPECT_TRUE(OperandsInOrder(*outer->op1->statement, row.operands));
        }
    }
}

// The two spellings share one statement kind, 88, and differ only in `low`, which is 0 for
// note_off and 1 for note_off_no_cb. Code that looks at the kind alone cannot tell them apart.
TEST_F(ScriptGrammarBuiltinsBuilt, NoteOffWithoutCallbackCarriesItsFlag)
{
    const MPrsStatement* plain = Built("on note", "note_off(1)", MPrsCallback::kNote);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->kind, 88u);
    EXPECT_EQ(plain->low, 0);
    // Built clears the callback lists again, so `plain` has been checked completely before this
    // call and is not read after it.
    const MPrsStatement* quiet = Built("on note", "note_off_no_cb(1)", MPrsCallback::kNote);
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(quiet->kind, 88u);
    EXPECT_EQ(quiet->low, 1);
}

} // namespace
