/* The built-in statements and functions of the script language: joined to ScriptGrammar.y by
   the build, declarations first, then a line "%%", then the rules.

   A built-in that also gives a value is one rule (bi_call, bi_call_nl) used twice: as a
   statement and, wrapped by MPrsMakeFunctionCall, as an integer expression, so that both uses
   build the same statement. bi_call forms end without a newline and may share their line with
   the next statement; bi_call_nl forms need their newline when used as a statement. */

%type <stmt> bi_call bi_call_nl bi_value

%%

builtin_stmt
    : bi_call { $$ = $1; }
    | bi_call_nl NL { $$ = $1; }

    /* user-interface controls */
    | ADD_MENU_ITEM '(' int_var ',' str_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementAddMenuItem(parser, $3, $5, $7); }
    | ADD_TEXT_LINE '(' int_var ',' str_expr ')' NL { $$ = MPrsMakeStatementSetText(parser, $3, $5, true); }
    | SET_TEXT '(' int_var ',' str_expr ')' NL { $$ = MPrsMakeStatementSetText(parser, $3, $5, false); }
    | SET_KNOB_LABEL '(' int_var ',' str_expr ')' NL { $$ = MPrsMakeStatementSetKnobLabel(parser, $3, $5); }
    | SET_KNOB_UNIT '(' int_var ',' int_expr ')' NL { $$ = MPrsMakeStatementSetKnobUnit(parser, $3, $5); }
    | SET_KNOB_DEFVAL '(' int_var ',' int_expr ')' NL { $$ = MPrsMakeStatementSetKnobDefVal(parser, $3, $5); }
    | SET_MENU_ITEM_VALUE '(' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementSetMenuItemPar(parser, $3, $5, $7, nullptr, 0); }
    | SET_MENU_ITEM_VISIBILITY '(' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementSetMenuItemPar(parser, $3, $5, $7, nullptr, 1); }
    | SET_MENU_ITEM_STR '(' int_expr ',' int_expr ',' str_expr ')' NL { $$ = MPrsMakeStatementSetMenuItemPar(parser, $3, $5, nullptr, $7, 2); }
    | SET_CONTROL_PAR '(' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementSetControlParInt(parser, $3, $5, $7); }
    | SET_CONTROL_PAR_STR '(' int_expr ',' int_expr ',' str_expr ')' NL { $$ = MPrsMakeStatementSetControlParString(parser, $3, $5, $7, nullptr); }
    | SET_CONTROL_PAR_STR_ARR '(' int_expr ',' int_expr ',' str_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementSetControlParString(parser, $3, $5, $7, $9); }
    | SET_CONTROL_PAR_ARR '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementSetControlParArray(parser, $3, $5, $7, $9); }
    | HIDE_PART '(' int_var ',' int_expr ')' NL { $$ = MPrsMakeStatementHidePart(parser, $3, $5); }
    | HIDE_PART '(' INT_ARRAY ',' int_expr ')' NL { $$ = MPrsMakeStatementHidePart(parser, $3, $5); }
    | HIDE_PART '(' str_var ',' int_expr ')' NL { $$ = MPrsMakeStatementHidePart(parser, $3, $5); }
    | SET_TABLE_STEPS_SHOWN '(' INT_ARRAY ',' int_expr ')' NL { $$ = MPrsMakeStatementSetTableStepsShown(parser, $3, $5); }
    | MOVE_CONTROL '(' int_var ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementMoveControl(parser, $3, $5, $7); }
    | MOVE_CONTROL '(' INT_ARRAY ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementMoveControl(parser, $3, $5, $7); }
    | MOVE_CONTROL '(' REAL_ARRAY ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementMoveControl(parser, $3, $5, $7); }
    | MOVE_CONTROL '(' str_var ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementMoveControl(parser, $3, $5, $7); }
    | MOVE_CONTROL_PX '(' int_var ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementMoveControlPx(parser, $3, $5, $7); }
    | MOVE_CONTROL_PX '(' INT_ARRAY ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementMoveControlPx(parser, $3, $5, $7); }
    | MOVE_CONTROL_PX '(' REAL_ARRAY ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementMoveControlPx(parser, $3, $5, $7); }
    | MOVE_CONTROL_PX '(' str_var ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementMoveControlPx(parser, $3, $5, $7); }
    | SET_CONTROL_HELP '(' int_var ',' str_expr ')' NL { $$ = MPrsMakeStatementSetControlHelp(parser, $3, $5); }
    | SET_CONTROL_HELP '(' INT_ARRAY ',' str_expr ')' NL { $$ = MPrsMakeStatementSetControlHelp(parser, $3, $5); }
    | SET_CONTROL_HELP '(' str_var ',' str_expr ')' NL { $$ = MPrsMakeStatementSetControlHelp(parser, $3, $5); }
    | ATTACH_ZONE '(' int_var ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementAttachZone(parser, $3, $5, $7); }
    | SET_UI_WF_PROPERTY '(' int_var ',' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementSetUIWFProperty(parser, $3, $5, $7, $9); }
    | ATTACH_LEVEL_METER '(' int_expr ',' int_expr ',' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementAttachLevelMeter(parser, $3, $5, $7, $9, $11); }
    | SET_SKIN_OFFSET '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 111, nullptr, $3, nullptr); }
    | MAKE_PERFVIEW NL { MPrsMakePerfView(parser); $$ = nullptr; }
    | SET_SNAPSHOT_TYPE '(' int_expr ')' NL { $$ = MPrsMakeStatement_1par(parser, 100, $3); }
    | SHOW_LIBRARY_TAB NL { MPrsShowLibraryTab(parser); $$ = nullptr; }
    | HIDE_INST_ICON NL { MPrsHideInstIcon(parser); $$ = nullptr; }
    | SET_UI_HEIGHT '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 113, nullptr, $3, nullptr); }
    | SET_UI_HEIGHT_PX '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 81, nullptr, $3, nullptr); }
    | SET_UI_WIDTH_PX '(' int_expr ')' NL { $$ = MPrsMakeStatement_1par(parser, 119, $3); }
    | SET_UI_COLOR '(' int_expr ')' NL { $$ = MPrsMakeStatementSetUIColor(parser, $3); }
    | LOAD_PERFORMANCE_VIEW '(' STRING_LITERAL ')' { MPrsMakeStatementLoadPerformanceView(parser, $3); $$ = nullptr; }

    /* keyboard */
    | SET_KEY_TYPE '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementSetKeyPar(parser, 121, $3, $5); }
    | SET_KEY_COLOR '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementSetKeyPar(parser, 99, $3, $5); }
    | SET_KEY_PRESSED '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementSetKeyPressed(parser, $3, $5); }
    | SET_KEY_NAME '(' int_expr ',' str_expr ')' NL { $$ = MPrsMakeStatementSetKeyName(parser, $3, $5); }
    | REMOVE_KEYRANGE '(' int_expr ')' NL { $$ = MPrsMakeStatement_1par(parser, 98, $3); }
    | SET_KEYRANGE '(' int_expr ',' int_expr ',' str_expr ')' NL { $$ = MPrsMakeStatement_2par1str(parser, 97, $3, $5, $7); }
    | SET_KEY_PRESSED_SUPPORT '(' int_expr ')' NL { $$ = MPrsMakeStatement_1par(parser, 97, $3); }
    | SET_TOUCHSTRIP_PAR '(' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatement_3par(parser, 67, $3, $5, $7); }

    /* listeners, groups, zones and engine */
    | SET_LISTENER '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementListenerCommand(parser, 115, $3, $5); }
    | CHANGE_LISTENER_PAR '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementListenerCommand(parser, 99, $3, $5); }
    | SET_GROUP_DYN_PAR_NAME '(' int_expr ',' str_expr ')' NL { $$ = MPrsMakeStatementSetGroupDynParName(parser, $3, $5); }
    | ALLOW_GROUP '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 64, nullptr, $3, nullptr); }
    | DISALLOW_GROUP '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 126, nullptr, $3, nullptr); }
    | DONT_USE_MACHINE_MODE '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 92, nullptr, $3, nullptr); }
    | RESET_RLS_TRIG_COUNTER '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 95, nullptr, $3, nullptr); }
    | WILL_NEVER_TERMINATE '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 39, nullptr, $3, nullptr); }
    | SET_ENGINE_PAR_M '(' int_expr ',' int_expr ',' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementSetEngineParM(parser, $3, $5, $7, $9, $11, 0); }
    | LOAD_IR_SAMPLE_M '(' str_expr ',' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementLoadIRSampleM(parser, $3, $5, $7, $9); }
    | LOAD_PATCH '(' str_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementLoadPatch(parser, $3, $5); }
    | LOAD_NEXT_PATCH '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementLoadPrevOrNextPatch(parser, $3, $5); }
    | RESET_ENGINE '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 82, nullptr, $3, nullptr); }
    | UNLOAD_SLOT '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 85, nullptr, $3, nullptr); }
    | DELAY_EVENT_FOR_LOADING_SLOTS '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 108, nullptr, $3, nullptr); }
    | SET_NUM_USER_ZONES '(' int_expr ')' { $$ = MPrsMakeStatement_1par(parser, 101, $3); }

    /* events */
    | IGNORE_EVENT '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 45, nullptr, $3, nullptr); }
    | EXIT NL { $$ = MPrsMakeStatement(parser, 101, nullptr, nullptr, nullptr); }
    | SET_EVENT_MARK '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 83, nullptr, $3, $5); }
    | DELETE_EVENT_MARK '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 68, nullptr, $3, $5); }
    | SET_EVENT_PAR '(' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementSetEventPar(parser, $3, $5, $7); }
    | SET_EVENT_PAR_ARR '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementSetEventParArr(parser, $3, $5, $7, $9); }
    | SET_KILL_PRIORITY '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 107, nullptr, $3, $5); }
    | FADE_OUT '(' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementFadeOut(parser, $3, $5, $7); }
    | FADE_IN '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementFadeIn(parser, $3, $5); }
    | NOTE_OFF '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 88, nullptr, $3, nullptr); }
    | NOTE_OFF_NO_CB '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 88, nullptr, $3, MPrsMakeFromIntVal(parser, 1)); }
    | GET_EVENT_IDS '(' INT_ARRAY ')' NL { $$ = MPrsMakeStatement(parser, 69, $3, nullptr, nullptr); }

    /* MIDI */
    | IGNORE_CONTROLLER NL { $$ = MPrsMakeStatement(parser, 59, nullptr, nullptr, nullptr); }
    | RESET_TSP_TIMER NL { $$ = MPrsMakeStatement(parser, 115, nullptr, nullptr, nullptr); }
    | SET_CONTROLLER '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 46, nullptr, $3, $5); }
    | IGNORE_MIDI NL { $$ = MPrsMakeStatement(parser, 109, nullptr, nullptr, nullptr); }
    | SET_MIDI '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementSetMIDI(parser, $3, $5, $7, $9); }
    | REDIRECT_MIDI '(' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementRedirectMIDI(parser, $3, $5, $7); }
    | REDIRECT_OUTPUT '(' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementRedirectOutput(parser, $3, $5, $7); }
    | SET_RPN '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 114, nullptr, $3, $5); }
    | SET_NRPN '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 110, nullptr, $3, $5); }
    | CC_DELIVERY_REQUEST '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 121, nullptr, $3, nullptr); }

    /* variables and arrays */
    | INC '(' int_var ')' NL { $$ = MPrsMakeStatement(parser, 105, $3, nullptr, nullptr); }
    | INC '(' INT_ARRAY '[' int_expr ']' ')' NL { $$ = MPrsMakeStatement(parser, 105, $3, $5, nullptr); }
    | INC error { MIDI_FAIL("'(' expected"); }
    | INC '(' error { MIDI_FAIL("variable expected"); }
    | INC '(' int_var error { MIDI_FAIL("')' expected"); }
    | INC '(' INT_ARRAY error { MIDI_FAIL("'[' expected"); }
    | INC '(' INT_ARRAY '[' int_expr error { MIDI_FAIL("']' expected"); }
    | INC '(' INT_ARRAY '[' int_expr ']' error { MIDI_FAIL("')' expected"); }
    | INC '(' int_var ')' error { MIDI_FAIL("newline expected"); }
    | INC '(' INT_ARRAY '[' int_expr ']' ')' error { MIDI_FAIL("newline expected"); }
    | DEC '(' int_var ')' NL { $$ = MPrsMakeStatement(parser, 100, $3, nullptr, nullptr); }
    | DEC '(' INT_ARRAY '[' int_expr ']' ')' NL { $$ = MPrsMakeStatement(parser, 100, $3, $5, nullptr); }
    | DEC error { MIDI_FAIL("'(' expected"); }
    | DEC '(' error { MIDI_FAIL("variable expected"); }
    | DEC '(' int_var error { MIDI_FAIL("')' expected"); }
    | DEC '(' INT_ARRAY error { MIDI_FAIL("'[' expected"); }
    | DEC '(' INT_ARRAY '[' int_expr error { MIDI_FAIL("']' expected"); }
    | DEC '(' INT_ARRAY '[' int_expr ']' error { MIDI_FAIL("')' expected"); }
    | DEC '(' int_var ')' error { MIDI_FAIL("newline expected"); }
    | DEC '(' INT_ARRAY '[' int_expr ']' ')' error { MIDI_FAIL("newline expected"); }
    | MAKE_PERSISTENT '(' int_var ')' NL { $$ = MPrsMakeStatement(parser, 80, $3, nullptr, nullptr); }
    | MAKE_PERSISTENT '(' INT_ARRAY ')' NL { $$ = MPrsMakeStatement(parser, 80, $3, nullptr, nullptr); }
    | MAKE_PERSISTENT '(' real_var ')' NL { $$ = MPrsMakeStatement(parser, 80, $3, nullptr, nullptr); }
    | MAKE_PERSISTENT '(' REAL_ARRAY ')' NL { $$ = MPrsMakeStatement(parser, 80, $3, nullptr, nullptr); }
    | MAKE_PERSISTENT '(' STRING_ARRAY ')' NL { $$ = MPrsMakeStatement(parser, 80, $3, nullptr, nullptr); }
    | MAKE_PERSISTENT '(' str_var ')' NL { $$ = MPrsMakeStatement(parser, 80, $3, nullptr, nullptr); }
    | MAKE_PERSISTENT '(' IDENT ')' NL { $$ = MPrsMakeStatement(parser, 80, $3, nullptr, nullptr); }
    | MAKE_INSTR_PERSISTENT '(' int_var ')' NL { $$ = MPrsMakeStatement(parser, 122, $3, nullptr, nullptr); }
    | MAKE_INSTR_PERSISTENT '(' INT_ARRAY ')' NL { $$ = MPrsMakeStatement(parser, 122, $3, nullptr, nullptr); }
    | MAKE_INSTR_PERSISTENT '(' real_var ')' NL { $$ = MPrsMakeStatement(parser, 122, $3, nullptr, nullptr); }
    | MAKE_INSTR_PERSISTENT '(' REAL_ARRAY ')' NL { $$ = MPrsMakeStatement(parser, 122, $3, nullptr, nullptr); }
    | MAKE_INSTR_PERSISTENT '(' str_var ')' NL { $$ = MPrsMakeStatement(parser, 122, $3, nullptr, nullptr); }
    | MAKE_INSTR_PERSISTENT '(' IDENT ')' NL { $$ = MPrsMakeStatement(parser, 122, $3, nullptr, nullptr); }
    | READ_PERSISTENT_VAR '(' int_var ')' NL { $$ = MPrsMakeStatement(parser, 118, $3, nullptr, nullptr); }
    | READ_PERSISTENT_VAR '(' INT_ARRAY ')' NL { $$ = MPrsMakeStatement(parser, 118, $3, nullptr, nullptr); }
    | READ_PERSISTENT_VAR '(' real_var ')' NL { $$ = MPrsMakeStatement(parser, 118, $3, nullptr, nullptr); }
    | READ_PERSISTENT_VAR '(' REAL_ARRAY ')' NL { $$ = MPrsMakeStatement(parser, 118, $3, nullptr, nullptr); }
    | READ_PERSISTENT_VAR '(' STRING_ARRAY ')' NL { $$ = MPrsMakeStatement(parser, 118, $3, nullptr, nullptr); }
    | READ_PERSISTENT_VAR '(' str_var ')' NL { $$ = MPrsMakeStatement(parser, 118, $3, nullptr, nullptr); }
    | READ_PERSISTENT_VAR '(' IDENT ')' NL { $$ = MPrsMakeStatement(parser, 118, $3, nullptr, nullptr); }
    | SORT '(' INT_ARRAY ',' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 79, $3, nullptr, $5); }
    | SORT '(' REAL_ARRAY ',' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 79, $3, nullptr, $5); }
    | WATCH_VAR '(' int_var ')' NL { MPrsWatchVar(parser, $3); $$ = nullptr; }
    | WATCH_VAR '(' real_var ')' NL { MPrsWatchVar(parser, $3); $$ = nullptr; }
    | WATCH_VAR '(' str_var ')' NL { MPrsWatchVar(parser, $3); $$ = nullptr; }
    | WATCH_ARRAY_IDX '(' INT_ARRAY ',' int_expr ')' NL { $$ = MPrsMakeStatementWatchArrayIdx(parser, $3, $5); }
    | WATCH_ARRAY_IDX '(' REAL_ARRAY ',' int_expr ')' NL { $$ = MPrsMakeStatementWatchArrayIdx(parser, $3, $5); }
    | WATCH_ARRAY_IDX '(' STRING_ARRAY ',' int_expr ')' NL { $$ = MPrsMakeStatementWatchArrayIdx(parser, $3, $5); }

    /* program-global storage: the key is a plain identifier, a new key's size a literal */
    | PGS_SET_KEY_VAL '(' IDENT ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakePGSSetKeyVal(parser, $3, $5, $7); }
    | PGS_CREATE_KEY '(' IDENT ',' INT_LITERAL ')' NL { MPrsMakePGSCreateKey(parser, $3, $5); $$ = nullptr; }
    | PGS_SET_STR_KEY_VAL '(' IDENT ',' str_expr ')' NL { $$ = MPrsMakePGSSetStrKeyVal(parser, $3, $5); }
    | PGS_CREATE_STR_KEY '(' IDENT ')' NL { MPrsMakePGSCreateStrKey(parser, $3); $$ = nullptr; }

    /* waits */
    | WAIT '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 119, nullptr, nullptr, $3); }
    | WAIT error { MIDI_FAIL("'(' expected"); }
    | WAIT '(' error { MIDI_FAIL("expression expected"); }
    | WAIT '(' int_expr ')' error { MIDI_FAIL("newline expected"); }
    | WAIT_ASYNC '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 57, nullptr, nullptr, $3); }
    | WAIT_ASYNC error { MIDI_FAIL("'(' expected"); }
    | WAIT_ASYNC '(' error { MIDI_FAIL("expression expected"); }
    | WAIT_ASYNC '(' int_expr ')' error { MIDI_FAIL("newline expected"); }
    | WAIT_TICKS '(' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 87, nullptr, nullptr, $3); }
    | WAIT_TICKS error { MIDI_FAIL("'(' expected"); }
    | WAIT_TICKS '(' error { MIDI_FAIL("expression expected"); }
    | WAIT_TICKS '(' int_expr ')' error { MIDI_FAIL("newline expected"); }
    | STOP_WAIT '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 84, nullptr, $3, $5); }
    | STOP_WAIT error { MIDI_FAIL("'(' expected"); }
    | STOP_WAIT '(' error { MIDI_FAIL("expression expected"); }
    | STOP_WAIT '(' int_expr ')' error { MIDI_FAIL("newline expected"); }

    /* messages and logging */
    | MESSAGE '(' str_expr ')' NL { $$ = MPrsMakeStatementMessage(parser, $3); }
    | MESSAGE error { MIDI_FAIL("'(' expected"); }
    | MESSAGE '(' error { MIDI_FAIL("string expression expected"); }
    | MESSAGE '(' str_expr ')' error { MIDI_FAIL("newline expected"); }
    | SET_SCRIPT_TITLE '(' str_expr ')' NL { $$ = MPrsMakeStatementSetScriptTitle(parser, $3); }
    | SET_SCRIPT_TITLE error { MIDI_FAIL("'(' expected"); }
    | SET_SCRIPT_TITLE '(' error { MIDI_FAIL("string expression expected"); }
    | SET_SCRIPT_TITLE '(' str_expr ')' error { MIDI_FAIL("newline expected"); }
    | DISABLE_LOGGING '(' int_expr ')' NL { MPrsDisableLogging(parser, $3); $$ = nullptr; }
    | DISABLE_LOGGING error { MIDI_FAIL("'(' expected"); }
    | DISABLE_LOGGING '(' error { MIDI_FAIL("log type expected"); }
    | DISABLE_LOGGING '(' int_expr ')' error { MIDI_FAIL("newline expected"); }

    /* volume, pan, tune, note and velocity of events; a missing "(" after change_tune has no
       message of its own */
    | CHANGE_TUNE '(' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementChangeVPT(parser, 116, $3, $5, $7); }
    | CHANGE_TUNE '(' int_expr error { MIDI_FAIL("',' expected"); }
    | CHANGE_TUNE '(' int_expr ',' int_expr ',' int_expr error { MIDI_FAIL("')' expected"); }
    | CHANGE_TUNE '(' int_expr ',' int_expr ',' int_expr ')' error { MIDI_FAIL("newline expected"); }
    | CHANGE_VOL '(' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementChangeVPT(parser, 118, $3, $5, $7); }
    | CHANGE_VOL error { MIDI_FAIL("'(' expected"); }
    | CHANGE_VOL '(' int_expr error { MIDI_FAIL("',' expected"); }
    | CHANGE_VOL '(' int_expr ',' int_expr ',' int_expr error { MIDI_FAIL("')' expected"); }
    | CHANGE_VOL '(' int_expr ',' int_expr ',' int_expr ')' error { MIDI_FAIL("newline expected"); }
    | CHANGE_PAN '(' int_expr ',' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatementChangeVPT(parser, 112, $3, $5, $7); }
    | CHANGE_PAN error { MIDI_FAIL("'(' expected"); }
    | CHANGE_PAN '(' int_expr error { MIDI_FAIL("',' expected"); }
    | CHANGE_PAN '(' int_expr ',' int_expr ',' int_expr error { MIDI_FAIL("')' expected"); }
    | CHANGE_PAN '(' int_expr ',' int_expr ',' int_expr ')' error { MIDI_FAIL("newline expected"); }
    | CHANGE_NOTE '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 78, nullptr, $3, $5); }
    | CHANGE_NOTE error { MIDI_FAIL("'(' expected"); }
    | CHANGE_NOTE '(' int_expr error { MIDI_FAIL("',' expected"); }
    | CHANGE_NOTE '(' int_expr ',' int_expr error { MIDI_FAIL("')' expected"); }
    | CHANGE_NOTE '(' int_expr ',' int_expr ')' error { MIDI_FAIL("newline expected"); }
    | CHANGE_VELO '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 86, nullptr, $3, $5); }
    | CHANGE_VELO error { MIDI_FAIL("'(' expected"); }
    | CHANGE_VELO '(' int_expr error { MIDI_FAIL("',' expected"); }
    | CHANGE_VELO '(' int_expr ',' int_expr error { MIDI_FAIL("')' expected"); }
    | CHANGE_VELO '(' int_expr ',' int_expr ')' error { MIDI_FAIL("newline expected"); }

    /* the MIDI file player */
    | MF_GET_NEXT '(' int_expr ')' { $$ = MPrsMakeStatement(parser, 66, nullptr, $3, nullptr); }
    | MF_GET_PREV '(' int_expr ')' { $$ = MPrsMakeStatement(parser, 77, nullptr, $3, nullptr); }
    | MF_GET_NEXT_AT '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatement(parser, 102, nullptr, $3, $5); }
    | MF_GET_PREV_AT '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatement(parser, 120, nullptr, $3, $5); }
    | MF_GET_FIRST '(' int_expr ')' { $$ = MPrsMakeStatement(parser, 98, nullptr, $3, nullptr); }
    | MF_GET_LAST '(' int_expr ')' { $$ = MPrsMakeStatement(parser, 117, nullptr, $3, nullptr); }
    | MF_SET_CHANNEL '(' int_expr ')' { $$ = MPrsMakeStatement(parser, 103, nullptr, $3, nullptr); }
    | MF_SET_COMMAND '(' int_expr ')' { $$ = MPrsMakeStatement(parser, 73, nullptr, $3, nullptr); }
    | MF_SET_BYTE_ONE '(' int_expr ')' { $$ = MPrsMakeStatement(parser, 74, nullptr, $3, nullptr); }
    | MF_SET_BYTE_TWO '(' int_expr ')' { $$ = MPrsMakeStatement(parser, 106, nullptr, $3, nullptr); }
    | MF_SET_EVENT_PAR '(' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatement_3par(parser, 65, $3, $5, $7); }
    | MF_SET_NOTE_LENGTH '(' int_expr ')' { $$ = MPrsMakeStatement(parser, 53, nullptr, $3, nullptr); }
    | MF_SET_POS '(' int_expr ')' { $$ = MPrsMakeStatement(parser, 75, nullptr, $3, nullptr); }
    | MF_SET_NUM_EXPORT_AREAS '(' int_expr ')' { $$ = MPrsMakeStatement_1par(parser, 102, $3); }
    | MF_COPY_EXPORT_AREA '(' int_expr ')' { $$ = MPrsMakeStatement_1par(parser, 103, $3); }
    | MF_SET_LENGTH '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatement(parser, 89, nullptr, $3, $5); }
    | MF_REMOVE_EVENT '(' int_expr ')' { $$ = MPrsMakeStatement(parser, 48, nullptr, $3, nullptr); }
    | MF_SET_MARK '(' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatement_3par(parser, 66, $3, $5, $7); }
    | FS_NAVIGATE '(' int_expr ',' int_expr ')' NL { $$ = MPrsMakeStatement(parser, 90, nullptr, $3, $5); }
    ;

/* Statements that also give a value and end without a newline. */
bi_call
    : SET_ZONE_PAR '(' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatement_3par(parser, 68, $3, $5, $7); }
    | SET_LOOP_PAR '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatement_4par(parser, 65, $3, $5, $7, $9); }
    | SET_SAMPLE '(' int_expr ',' str_expr ')' { $$ = MPrsMakeStatement_2par1str(parser, 98, $3, nullptr, $5); }
    | MF_SET_EXPORT_AREA '(' str_expr ',' int_expr ',' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementFiveInt(parser, 49, $3, $5, $7, $9, $11, nullptr); }
    | MF_INSERT_EVENT '(' int_expr ',' int_expr ',' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementFiveInt(parser, 48, nullptr, $3, $5, $7, $9, $11); }
    | MF_GET_MARK '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatement(parser, 56, nullptr, $3, $5); }
    | MF_RESET '(' ')' { $$ = MPrsMakeStatement(parser, 54, nullptr, nullptr, nullptr); }
    | MF_SET_BUFFER_SIZE '(' int_expr ')' { $$ = MPrsMakeStatement(parser, 49, nullptr, $3, nullptr); }
    | MF_GET_BUFFER_SIZE '(' ')' { $$ = MPrsMakeStatement(parser, 50, nullptr, nullptr, nullptr); }
    ;

/* Statements that also give a value; as statements they end with a newline. */
bi_call_nl
    : SET_ENGINE_PAR '(' int_expr ',' int_expr ',' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementSetEnginePar(parser, $3, $5, $7, $9, $11, 0); }
    | SAVE_ARRAY '(' INT_ARRAY ',' int_expr ')' { $$ = MPrsMakeStatementArrayToFile(parser, 115, $3, $5); }
    | SAVE_ARRAY '(' STRING_ARRAY ',' int_expr ')' { $$ = MPrsMakeStatementArrayToFile(parser, 83, $3, $5); }
    | LOAD_ARRAY '(' INT_ARRAY ',' int_expr ')' { $$ = MPrsMakeStatementArrayToFile(parser, 108, $3, $5); }
    | LOAD_ARRAY '(' STRING_ARRAY ',' int_expr ')' { $$ = MPrsMakeStatementArrayToFile(parser, 76, $3, $5); }
    | SAVE_ARRAY_STR '(' INT_ARRAY ',' str_expr ')' { $$ = MPrsMakeStatementArrayToFileStr(parser, 115, $3, $5); }
    | SAVE_ARRAY_STR '(' STRING_ARRAY ',' str_expr ')' { $$ = MPrsMakeStatementArrayToFileStr(parser, 83, $3, $5); }
    | LOAD_ARRAY_STR '(' INT_ARRAY ',' str_expr ')' { $$ = MPrsMakeStatementArrayToFileStr(parser, 108, $3, $5); }
    | LOAD_ARRAY_STR '(' STRING_ARRAY ',' str_expr ')' { $$ = MPrsMakeStatementArrayToFileStr(parser, 76, $3, $5); }
    | LOAD_IR_SAMPLE '(' str_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementLoadIRSample(parser, $3, $5, $7); }
    | LOAD_MIDI_FILE '(' str_expr ')' { $$ = MPrsMakeStatementFileHandling(parser, $3, 3, nullptr, nullptr, nullptr); }
    | SAVE_MIDI_FILE '(' str_expr ')' { $$ = MPrsMakeStatementFileHandling(parser, $3, 4, nullptr, nullptr, nullptr); }
    | MF_INSERT_FILE '(' str_expr ',' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementFileHandling(parser, $3, 5, $5, $7, $9); }
    | SET_VOICE_LIMIT '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatement_2par(parser, 98, $3, $5); }
    | PURGE_GROUP '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatement(parser, 112, nullptr, $3, $5); }
    | PLAY_NOTE '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementPlayNote(parser, $3, $5, $7, $9); }
    | PLAY_NOTE error { MIDI_FAIL("'(' expected"); }
    | PLAY_NOTE '(' int_expr error { MIDI_FAIL("',' expected - play_note() needs 4 arguments"); }
    | PLAY_NOTE '(' int_expr ',' int_expr error { MIDI_FAIL("',' expected - play_note() needs 4 arguments"); }
    | PLAY_NOTE '(' int_expr ',' int_expr ',' int_expr error { MIDI_FAIL("',' expected - play_note() needs 4 arguments"); }
    | PLAY_NOTE '(' int_expr ',' int_expr ',' int_expr ',' int_expr error { MIDI_FAIL("')' expected - play_note() needs 4 arguments"); }
    /* the audio analysis built-ins: the result goes to a variable or an array element */
    | DETECT_PITCH '(' int_expr ',' real_var ')' { $$ = MPrsMakeStatementDetectPitch(parser, $3, $5, nullptr); }
    | DETECT_PITCH '(' int_expr ',' REAL_ARRAY '[' int_expr ']' ')' { $$ = MPrsMakeStatementDetectPitch(parser, $3, $5, $7); }
    | DETECT_RMS '(' int_expr ',' real_var ')' { $$ = MPrsMakeStatementDetectRMS(parser, $3, $5, nullptr); }
    | DETECT_RMS '(' int_expr ',' REAL_ARRAY '[' int_expr ']' ')' { $$ = MPrsMakeStatementDetectRMS(parser, $3, $5, $7); }
    | DETECT_PEAK '(' int_expr ',' real_var ')' { $$ = MPrsMakeStatementDetectPeak(parser, $3, $5, nullptr); }
    | DETECT_PEAK '(' int_expr ',' REAL_ARRAY '[' int_expr ']' ')' { $$ = MPrsMakeStatementDetectPeak(parser, $3, $5, $7); }
    | DETECT_LOUDNESS '(' int_expr ',' real_var ')' { $$ = MPrsMakeStatementDetectLoudness(parser, $3, $5, nullptr); }
    | DETECT_LOUDNESS '(' int_expr ',' REAL_ARRAY '[' int_expr ']' ')' { $$ = MPrsMakeStatementDetectLoudness(parser, $3, $5, $7); }
    | DETECT_INSTRUMENT_TYPE '(' int_expr ',' int_var ')' { $$ = MPrsMakeStatementDetectInstrumentType(parser, $3, $5, nullptr); }
    | DETECT_INSTRUMENT_TYPE '(' int_expr ',' INT_ARRAY '[' int_expr ']' ')' { $$ = MPrsMakeStatementDetectInstrumentType(parser, $3, $5, $7); }
    | DETECT_DRUM_TYPE '(' int_expr ',' int_var ')' { $$ = MPrsMakeStatementDetectDrumType(parser, $3, $5, nullptr); }
    | DETECT_DRUM_TYPE '(' int_expr ',' INT_ARRAY '[' int_expr ']' ')' { $$ = MPrsMakeStatementDetectDrumType(parser, $3, $5, $7); }
    | DETECT_SAMPLE_TYPE '(' int_expr ',' int_var ')' { $$ = MPrsMakeStatementDetectSampleType(parser, $3, $5, nullptr); }
    | DETECT_SAMPLE_TYPE '(' int_expr ',' INT_ARRAY '[' int_expr ']' ')' { $$ = MPrsMakeStatementDetectSampleType(parser, $3, $5, $7); }
    ;

/* Built as statements, usable only as values. */
bi_value
    : GET_UI_WF_PROPERTY '(' int_var ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementGetUIWFProperty(parser, $3, $5, $7); }
    | GET_ENGINE_PAR '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementGetEnginePar(parser, $3, $5, $7, $9); }
    | GET_ENGINE_PAR_M '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementGetEngineParM(parser, $3, $5, $7, $9); }
    | GET_EVENT_PAR '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementGetEventPar(parser, $3, $5); }
    | GET_EVENT_PAR_ARR '(' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementGetEventParArr(parser, $3, $5, $7); }
    | GET_CONTROL_PAR '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementGetControlParInt(parser, $3, $5); }
    | GET_CONTROL_PAR_ARR '(' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementGetControlParArray(parser, $3, $5, $7); }
    | GET_MENU_ITEM_VALUE '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementGetMenuItemPar(parser, $3, $5, 0); }
    | GET_MENU_ITEM_VISIBILITY '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementGetMenuItemPar(parser, $3, $5, 1); }
    | GET_ZONE_PAR '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatement_2par(parser, 99, $3, $5); }
    | GET_LOOP_PAR '(' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatement_3par(parser, 70, $3, $5, $7); }
    | GET_PURGE_STATE '(' int_expr ')' { $$ = MPrsMakeStatementGetPurgeState(parser, $3); }
    | GET_KEY_TYPE '(' int_expr ')' { $$ = MPrsMakeStatement_1par(parser, 121, $3); }
    | GET_KEY_COLOR '(' int_expr ')' { $$ = MPrsMakeStatement_1par(parser, 99, $3); }
    | GET_GROUP_PAR '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatement_2par(parser, 97, $3, $5); }
    | GET_KEY_TRIGGERSTATE '(' int_expr ')' { $$ = MPrsMakeStatement_1par(parser, 116, $3); }
    | MF_GET_NUM_TRACKS '(' ')' { $$ = MPrsMakeStatement(parser, 116, nullptr, nullptr, nullptr); }
    | MF_GET_CHANNEL '(' ')' { $$ = MPrsMakeStatement(parser, 67, nullptr, nullptr, nullptr); }
    | MF_GET_COMMAND '(' ')' { $$ = MPrsMakeStatement(parser, 99, nullptr, nullptr, nullptr); }
    | MF_GET_BYTE_ONE '(' ')' { $$ = MPrsMakeStatement(parser, 72, nullptr, nullptr, nullptr); }
    | MF_GET_BYTE_TWO '(' ')' { $$ = MPrsMakeStatement(parser, 104, nullptr, nullptr, nullptr); }
    | MF_GET_EVENT_PAR '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatement(parser, 55, nullptr, $3, $5); }
    | MF_GET_POS '(' ')' { $$ = MPrsMakeStatement(parser, 65, nullptr, nullptr, nullptr); }
    | MF_GET_TRACK_IDX '(' ')' { $$ = MPrsMakeStatement(parser, 71, nullptr, nullptr, nullptr); }
    | MF_GET_ID '(' ')' { $$ = MPrsMakeStatement(parser, 51, nullptr, nullptr, nullptr); }
    | MF_GET_NOTE_LENGTH '(' ')' { $$ = MPrsMakeStatement(parser, 52, nullptr, nullptr, nullptr); }
    | MF_GET_LENGTH '(' int_expr ')' { $$ = MPrsMakeStatement(parser, 76, nullptr, $3, nullptr); }
    | FIND_ZONE '(' str_expr ')' { $$ = MPrsMakeStatementFindZone(parser, $3); }
    | IS_ZONE_EMPTY '(' int_expr ')' { $$ = MPrsMakeStatementIsZoneEmpty(parser, $3); }
    | GET_FONT_ID '(' str_expr ')' { $$ = MPrsMakeStatementGetFontID(parser, $3); }
    ;

builtin_int
    : bi_call { $$ = MPrsMakeFunctionCall(parser, $1); }
    | bi_call_nl { $$ = MPrsMakeFunctionCall(parser, $1); }
    | bi_value { $$ = MPrsMakeFunctionCall(parser, $1); }
    | NUM_ELEMENTS '(' INT_ARRAY ')' { $$ = MPrsMakeArraySize(parser, $3); }
    | NUM_ELEMENTS '(' REAL_ARRAY ')' { $$ = MPrsMakeArraySize(parser, $3); }
    | NUM_ELEMENTS '(' STRING_ARRAY ')' { $$ = MPrsMakeArraySize(parser, $3); }
    | RANDOM '(' int_expr ',' int_expr ')' { $$ = MPrsMakeBinary(parser, 114, $3, $5); }
    | RANDOM error { MIDI_FAIL("'(' expected"); }
    | RANDOM '(' int_expr error { MIDI_FAIL("',' expected - random() needs 2 arguments"); }
    | RANDOM '(' int_expr ',' int_expr error { MIDI_FAIL("')' expected"); }
    | EVENT_STATUS '(' int_expr ')' { $$ = MPrsMakeUnary(parser, 101, $3); }
    | CHANGE_TIME_WITH_PITCH '(' int_expr ',' int_expr ')' { $$ = MPrsMakeBinary(parser, 84, $3, $5); }
    | SEARCH '(' INT_ARRAY ',' int_expr ')' { $$ = MPrsMakeSearch(parser, $3, $5); }
    | BY_MARKS '(' int_expr ')' { $$ = MPrsMakeUnary(parser, 66, $3); }
    | BY_TRACK '(' int_expr ')' { $$ = MPrsMakeUnary(parser, 84, $3); }
    | ABS '(' int_expr ')' { $$ = MPrsMakeUnary(parser, 65, $3); }
    | SH_LEFT '(' int_expr ',' int_expr ')' { $$ = MPrsMakeBinary(parser, 76, $3, $5); }
    | SH_RIGHT '(' int_expr ',' int_expr ')' { $$ = MPrsMakeBinary(parser, 82, $3, $5); }
    | LSB '(' int_expr ')' { $$ = MPrsMakeUnary(parser, 108, $3); }
    | MSB '(' int_expr ')' { $$ = MPrsMakeUnary(parser, 109, $3); }
    | TICKS_TO_MS '(' int_expr ')' { $$ = MPrsMakeTransform(parser, 116, $3); }
    | MS_TO_TICKS '(' int_expr ')' { $$ = MPrsMakeTransform(parser, 109, $3); }
    | GUIIDX_TO_SLOTIDX '(' int_expr ')' { $$ = MPrsMakeTransform(parser, 103, $3); }
    | SLOTIDX_TO_GUIIDX '(' int_expr ')' { $$ = MPrsMakeTransform(parser, 115, $3); }
    | GET_UI_ID '(' int_var ')' { $$ = MPrsMakeExpressionGetId(parser, $3); }
    | GET_UI_ID '(' INT_ARRAY ')' { $$ = MPrsMakeExpressionGetId(parser, $3); }
    | GET_UI_ID '(' REAL_ARRAY ')' { $$ = MPrsMakeExpressionGetId(parser, $3); }
    | GET_UI_ID '(' str_var ')' { $$ = MPrsMakeExpressionGetId(parser, $3); }
    | GET_ID '(' int_var ')' { $$ = MPrsMakeExpressionGetId(parser, $3); }
    | GET_ID '(' real_var ')' { $$ = MPrsMakeExpressionGetId(parser, $3); }
    | REAL_TO_INT '(' real_expr ')' { $$ = MPrsMakeRealToInt(parser, 97, $3); }
    | NUM_SLICES '(' int_expr ')' { $$ = MPrsMakeSliceInfo(parser, 110, $3, nullptr); }
    | NUM_SLICES_ZONE '(' int_expr ')' { $$ = MPrsMakeSliceInfo(parser, 122, $3, nullptr); }
    | SLICE_START '(' int_expr ',' int_expr ')' { $$ = MPrsMakeSliceInfo(parser, 48, $3, $5); }
    | SLICE_LENGTH '(' int_expr ',' int_expr ')' { $$ = MPrsMakeSliceInfo(parser, 108, $3, $5); }
    | SLICE_IDX_LOOP_START '(' int_expr ',' int_expr ')' { $$ = MPrsMakeSliceInfo(parser, 115, $3, $5); }
    | SLICE_IDX_LOOP_END '(' int_expr ',' int_expr ')' { $$ = MPrsMakeSliceInfo(parser, 101, $3, $5); }
    | SLICE_LOOP_COUNT '(' int_expr ',' int_expr ')' { $$ = MPrsMakeSliceInfo(parser, 99, $3, $5); }
    | ZONE_SLICE_START '(' int_expr ',' int_expr ')' { $$ = MPrsMakeSliceInfo(parser, 49, $3, $5); }
    | ZONE_SLICE_LENGTH '(' int_expr ',' int_expr ')' { $$ = MPrsMakeSliceInfo(parser, 109, $3, $5); }
    | ZONE_SLICE_IDX_LOOP_START '(' int_expr ',' int_expr ')' { $$ = MPrsMakeSliceInfo(parser, 116, $3, $5); }
    | ZONE_SLICE_IDX_LOOP_END '(' int_expr ',' int_expr ')' { $$ = MPrsMakeSliceInfo(parser, 102, $3, $5); }
    | ZONE_SLICE_LOOP_COUNT '(' int_expr ',' int_expr ')' { $$ = MPrsMakeSliceInfo(parser, 100, $3, $5); }
    | GET_SAMPLE_LENGTH '(' int_expr ')' { $$ = MPrsMakeZoneInfo(parser, 48, $3); }
    | FIND_GROUP '(' str_expr ')' { $$ = MPrsMakeFindGroup(parser, $3); }
    | FIND_MOD '(' int_expr ',' str_expr ')' { $$ = MPrsMakeFindModOrTarget(parser, $3, nullptr, $5); }
    | FIND_TARGET '(' int_expr ',' int_expr ',' str_expr ')' { $$ = MPrsMakeFindModOrTarget(parser, $3, $5, $7); }
    | GET_KEYRANGE_MIN_NOTE '(' int_expr ')' { $$ = MPrsMakeExpr_1par(parser, 101, $3); }
    | GET_KEYRANGE_MAX_NOTE '(' int_expr ')' { $$ = MPrsMakeExpr_1par(parser, 102, $3); }
    | GET_VOICE_LIMIT '(' int_expr ')' { $$ = MPrsMakeExpr_1par(parser, 97, $3); }
    | PGS_GET_KEY_VAL '(' IDENT ',' int_expr ')' { $$ = MPrsMakePGSGetKeyVal(parser, $3, $5); }
    ;

builtin_real
    : ABS '(' real_expr ')' { $$ = MPrsMakeRealUnary(parser, 65, $3); }
    | ACOS '(' real_expr ')' { $$ = MPrsMakeRealUnary(parser, 66, $3); }
    | ASIN '(' real_expr ')' { $$ = MPrsMakeRealUnary(parser, 67, $3); }
    | ATAN '(' real_expr ')' { $$ = MPrsMakeRealUnary(parser, 68, $3); }
    | CEIL '(' real_expr ')' { $$ = MPrsMakeRealUnary(parser, 69, $3); }
    | FLOOR '(' real_expr ')' { $$ = MPrsMakeRealUnary(parser, 70, $3); }
    | ROUND '(' real_expr ')' { $$ = MPrsMakeRealUnary(parser, 71, $3); }
    | TAN '(' real_expr ')' { $$ = MPrsMakeRealUnary(parser, 72, $3); }
    | SQRT '(' real_expr ')' { $$ = MPrsMakeRealUnary(parser, 115, $3); }
    | LOG '(' real_expr ')' { $$ = MPrsMakeRealUnary(parser, 108, $3); }
    | EXP '(' real_expr ')' { $$ = MPrsMakeRealUnary(parser, 101, $3); }
    | SIN '(' real_expr ')' { $$ = MPrsMakeRealUnary(parser, 105, $3); }
    | COS '(' real_expr ')' { $$ = MPrsMakeRealUnary(parser, 99, $3); }
    | POW '(' real_expr ',' real_expr ')' { $$ = MPrsMakeRealBinary(parser, 112, $3, $5); }
    ;

builtin_bool
    : ARRAY_EQUAL '(' INT_ARRAY ',' INT_ARRAY ')' { $$ = MPrsMakeArrayEqual(parser, $3, $5); }
    | PGS_KEY_EXISTS '(' IDENT ')' { $$ = MPrsMakePGSKeyExists(parser, $3); }
    | PGS_STR_KEY_EXISTS '(' IDENT ')' { $$ = MPrsMakePGSStrKeyExists(parser, $3); }
    | IN_RANGE '(' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeTernary(parser, 114, $3, $5, $7); }
    | IN_RANGE error { MIDI_FAIL("'(' expected"); }
    | IN_RANGE '(' int_expr error { MIDI_FAIL("',' expected - in_range() needs three arguments"); }
    | IN_RANGE '(' int_expr ',' int_expr error { MIDI_FAIL("',' expected - in_range() needs three arguments"); }
    | IN_RANGE '(' int_expr ',' int_expr ',' int_expr error { MIDI_FAIL("')' expected"); }
    ;

builtin_string
    : GROUP_NAME '(' int_expr ')' { $$ = MPrsMakeStringExpr(parser, 103, nullptr, $3, nullptr, nullptr, nullptr); }
    | OUTPUT_CHANNEL_NAME '(' int_expr ')' { $$ = MPrsMakeStringExpr(parser, 79, nullptr, $3, nullptr, nullptr, nullptr); }
    | GET_ENGINE_PAR_DISP '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStringExprGEPD(parser, $3, $5, $7, $9); }
    | GET_ENGINE_PAR_DISP_M '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStringExprGEPD_M(parser, $3, $5, $7, $9); }
    | GET_CONTROL_PAR_STR '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementGetStringExpr2(parser, 99, $3, $5); }
    | GET_CONTROL_PAR_STR_ARR '(' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementGetStringExpr3(parser, 99, $3, $5, $7); }
    | GET_MENU_ITEM_STR '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementGetStringExpr2(parser, 98, $3, $5); }
    | GET_KEY_NAME '(' int_expr ')' { $$ = MPrsMakeStringExpr(parser, 107, nullptr, $3, nullptr, nullptr, nullptr); }
    | GET_KEYRANGE_NAME '(' int_expr ')' { $$ = MPrsMakeStringExpr(parser, 114, nullptr, $3, nullptr, nullptr, nullptr); }
    | GET_FOLDER '(' int_expr ')' { $$ = MPrsMakeStringExpr(parser, 102, nullptr, $3, nullptr, nullptr, nullptr); }
    | PGS_GET_STR_KEY_VAL '(' IDENT ')' { $$ = MPrsMakePGSGetStrKeyVal(parser, $3); }
    | FS_GET_FILENAME '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementGetStringExpr2(parser, 97, $3, $5); }
    | GET_SAMPLE '(' int_expr ')' { $$ = MPrsMakeStatementGetStringExpr2(parser, 101, $3, nullptr); }
    | GET_SAMPLE '(' int_expr ',' int_expr ')' { $$ = MPrsMakeStatementGetStringExpr2(parser, 101, $3, $5); }
    ;
