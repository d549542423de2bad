/* Grammar of the script language (LALR(1)). The actions build the syntax tree through the
   grammar entry points (ScriptNodes.h, ScriptGrammarActions.h). The built-in statements and
   functions live in ScriptGrammarBuiltins.y, which the build joins to this file: its
   declarations after these, its rules after these rules.

   Errors: bison reports "syntax error" at the first token that does not fit, then pops the open
   constructs innermost first until one has an error rule; that rule reports its own message and
   the parse stops. Where two error rules share a position the lookahead picks the one it fits
   (an operator after the error means a broken integer expression), else the earlier one. The
   parser never continues after an error: ParseError has already discarded every node built, so
   the values left on the stack are not touched again; only string literals, which no node list
   tracks, have a destructor. */

%require "3.8"
%define api.pure full
%define api.prefix {MIDI}
%define api.token.prefix {MIDITOK_}
%define parse.error simple

%parse-param {BScriptParser* parser}
%lex-param {BScriptParser* parser}

%code requires {
class BScriptParser;
class MPrsExpression;
class MPrsRealExpr;
class MPrsStringExpr;
class MPrsStatement;
class MPrsCallback;
}

%union {
    char* name;
    int integer;
    double real;
    MPrsExpression* expr;
    MPrsRealExpr* rexpr;
    MPrsStringExpr* sexpr;
    MPrsStatement* stmt;
    MPrsCallback* callback;
}

%code provides {
// Pulls the next token from the scanner of the parser's engine.
int MIDIlex(MIDISTYPE* value, BScriptParser* parser);
}

%code {
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptGrammarActions.h"
#include "Engine/Script/ScriptNodes.h"

// Room for 200 states, doubled when full up to 5000; deeper texts stop with "memory exhausted".
#define YYINITDEPTH 200
#define YYMAXDEPTH 5000

static void MIDIerror(BScriptParser* parser, const char* message)
{
    MIDIParseError(parser, message);
}

// An error rule: its message after bison's "syntax error", then the parse ends.
#define MIDI_FAIL(message)                  \
    do {                                    \
        MIDIParseError(parser, message);    \
        YYABORT;                            \
    } while (0)
}

%token <name> STRING_LITERAL 258 INT_VAR 259 INT_VAR_ALT 260 INT_ARRAY 261 REAL_VAR 262 REAL_VAR_ALT 263
%token <name> REAL_ARRAY 264
%token <integer> INT_LITERAL 265
%token <real> REAL_LITERAL 266
%token <name> IDENT 267 STRING_VAR 268 STRING_VAR_ALT 269 STRING_ARRAY 270
%token NL 271
%token ASSIGN 272
%token LE 273
%token GE 274
%token DOT_AND 275
%token DOT_OR 276
%token DOT_NOT 277
%token ON 278
%token END 279
%token FUNCTION 280
%token CALL 281
%token IF 282
%token ELSE 283
%token SELECT 284
%token CASE 285
%token TO 286
%token WHILE 287
%token DECLARE 288
%token CONST 289
%token POLYPHONIC 290
%token EXIT 291
%token NOTE 292
%token RELEASE 293
%token CONTROLLER 294
%token POLY_AT 295
%token INIT 296
%token UI_CONTROL 297
%token UI_UPDATE 298
%token PGS_CHANGED 299
%token LISTENER 300
%token ASYNC_COMPLETE 301
%token PERSISTENCE_CHANGED 302
%token MIDI_IN 303
%token RPN 304
%token NRPN 305
%token AND 306
%token OR 307
%token NOT 308
%token MOD 309
%token UI_BUTTON 310
%token UI_WAVEFORM 311
%token UI_WAVETABLE 312
%token UI_KNOB 313
%token UI_MENU 314
%token UI_VALUE_EDIT 315
%token UI_LABEL 316
%token UI_TABLE 317
%token UI_SLIDER 318
%token UI_SWITCH 319
%token UI_TEXT_EDIT 320
%token UI_FILE_SELECTOR 321
%token UI_LEVEL_METER 322
%token UI_XY 323
%token UI_MOUSE_AREA 324
%token UI_PANEL 325
%token SET_CONDITION 326
%token RESET_CONDITION 327
%token USE_CODE_IF 328
%token USE_CODE_IF_NOT 329
%token END_USE_CODE 330
%token ACOS 331
%token ASIN 332
%token ATAN 333
%token CEIL 334
%token FLOOR 335
%token ROUND 336
%token TAN 337
%token COS 338
%token EXP 339
%token POW 340
%token LOG 341
%token SQRT 342
%token SIN 343
%token REAL_TO_INT 344
%token INT_TO_REAL 345
%token ALLOW_GROUP 346
%token DISALLOW_GROUP 347
%token IN_RANGE 348
%token INC 349
%token DEC 350
%token PLAY_NOTE 351
%token MAKE_PERSISTENT 352
%token MAKE_INSTR_PERSISTENT 353
%token READ_PERSISTENT_VAR 354
%token RANDOM 355
%token EVENT_STATUS 356
%token MESSAGE 357
%token DISABLE_LOGGING 358
%token SET_SCRIPT_TITLE 359
%token CHANGE_PAN 360
%token CHANGE_VOL 361
%token CHANGE_TUNE 362
%token CHANGE_NOTE 363
%token CHANGE_VELO 364
%token IGNORE_EVENT 365
%token IGNORE_CONTROLLER 366
%token RESET_TSP_TIMER 367
%token SET_CONTROLLER 368
%token SET_RPN 369
%token SET_NRPN 370
%token ADD_MENU_ITEM 371
%token ADD_TEXT_LINE 372
%token SET_TEXT 373
%token HIDE_PART 374
%token MOVE_CONTROL 375
%token MOVE_CONTROL_PX 376
%token SET_KNOB_LABEL 377
%token SET_KNOB_UNIT 378
%token SET_KNOB_DEFVAL 379
%token SET_TABLE_STEPS_SHOWN 380
%token SET_CONTROL_PAR 381
%token SET_CONTROL_PAR_STR 382
%token SET_CONTROL_PAR_STR_ARR 383
%token SET_CONTROL_PAR_ARR 384
%token GET_CONTROL_PAR 385
%token GET_CONTROL_PAR_STR 386
%token GET_CONTROL_PAR_STR_ARR 387
%token GET_CONTROL_PAR_ARR 388
%token SET_NUM_USER_ZONES 389
%token SET_ZONE_PAR 390
%token GET_ZONE_PAR 391
%token SET_LOOP_PAR 392
%token GET_LOOP_PAR 393
%token SET_SAMPLE 394
%token GET_SAMPLE 395
%token SET_LISTENER 396
%token CHANGE_LISTENER_PAR 397
%token WAIT 398
%token WAIT_ASYNC 399
%token WAIT_TICKS 400
%token STOP_WAIT 401
%token SET_GROUP_DYN_PAR_NAME 402
%token SET_EVENT_MARK 403
%token DELETE_EVENT_MARK 404
%token SET_EVENT_PAR 405
%token SET_EVENT_PAR_ARR 406
%token SET_KEY_TYPE 407
%token SET_KEY_COLOR 408
%token SET_KEY_PRESSED 409
%token SET_KEY_NAME 410
%token GET_KEY_TYPE 411
%token GET_KEY_COLOR 412
%token GET_KEY_TRIGGERSTATE 413
%token GET_KEY_NAME 414
%token GET_EVENT_PAR 415
%token GET_EVENT_PAR_ARR 416
%token SET_KILL_PRIORITY 417
%token BY_MARKS 418
%token BY_TRACK 419
%token FADE_IN 420
%token FADE_OUT 421
%token SORT 422
%token GET_EVENT_IDS 423
%token SEARCH 424
%token SH_LEFT 425
%token SH_RIGHT 426
%token NOTE_OFF 427
%token NOTE_OFF_NO_CB 428
%token NUM_ELEMENTS 429
%token ABS 430
%token FIND_GROUP 431
%token GROUP_NAME 432
%token OUTPUT_CHANNEL_NAME 433
%token FIND_MOD 434
%token FIND_TARGET 435
%token ARRAY_EQUAL 436
%token DONT_USE_MACHINE_MODE 437
%token CHANGE_TIME_WITH_PITCH 438
%token LSB 439
%token MSB 440
%token IGNORE_MIDI 441
%token SET_MIDI 442
%token REDIRECT_MIDI 443
%token MAKE_PERFVIEW 444
%token SET_SNAPSHOT_TYPE 445
%token SHOW_LIBRARY_TAB 446
%token HIDE_INST_ICON 447
%token SET_UI_HEIGHT 448
%token SET_UI_HEIGHT_PX 449
%token SET_UI_WIDTH_PX 450
%token SET_UI_COLOR 451
%token CC_DELIVERY_REQUEST 452
%token GET_UI_ID 453
%token GET_ID 454
%token FIND_ZONE 455
%token IS_ZONE_EMPTY 456
%token ATTACH_ZONE 457
%token SET_UI_WF_PROPERTY 458
%token GET_UI_WF_PROPERTY 459
%token TICKS_TO_MS 460
%token MS_TO_TICKS 461
%token GUIIDX_TO_SLOTIDX 462
%token SLOTIDX_TO_GUIIDX 463
%token SET_MENU_ITEM_VALUE 464
%token SET_MENU_ITEM_VISIBILITY 465
%token SET_MENU_ITEM_STR 466
%token GET_MENU_ITEM_VALUE 467
%token GET_MENU_ITEM_VISIBILITY 468
%token GET_MENU_ITEM_STR 469
%token ATTACH_LEVEL_METER 470
%token GET_FONT_ID 471
%token DELAY_EVENT_FOR_LOADING_SLOTS 472
%token GET_ENGINE_PAR_DISP 473
%token GET_ENGINE_PAR_DISP_M 474
%token GET_ENGINE_PAR 475
%token SET_ENGINE_PAR 476
%token GET_ENGINE_PAR_M 477
%token SET_ENGINE_PAR_M 478
%token LOAD_IR_SAMPLE 479
%token LOAD_IR_SAMPLE_M 480
%token LOAD_MIDI_FILE 481
%token MF_INSERT_FILE 482
%token SAVE_MIDI_FILE 483
%token GET_FOLDER 484
%token LOAD_PATCH 485
%token LOAD_NEXT_PATCH 486
%token RESET_ENGINE 487
%token UNLOAD_SLOT 488
%token REDIRECT_OUTPUT 489
%token SET_SKIN_OFFSET 490
%token PGS_CREATE_KEY 491
%token PGS_KEY_EXISTS 492
%token PGS_GET_KEY_VAL 493
%token PGS_SET_KEY_VAL 494
%token PGS_CREATE_STR_KEY 495
%token PGS_STR_KEY_EXISTS 496
%token PGS_GET_STR_KEY_VAL 497
%token PGS_SET_STR_KEY_VAL 498
%token PURGE_GROUP 499
%token GET_PURGE_STATE 500
%token MF_GET_NUM_TRACKS 501
%token MF_GET_NEXT 502
%token MF_GET_PREV 503
%token MF_GET_NEXT_AT 504
%token MF_GET_PREV_AT 505
%token MF_GET_FIRST 506
%token MF_GET_LAST 507
%token MF_GET_CHANNEL 508
%token MF_GET_COMMAND 509
%token MF_GET_BYTE_ONE 510
%token MF_GET_BYTE_TWO 511
%token MF_GET_EVENT_PAR 512
%token MF_GET_POS 513
%token MF_GET_TRACK_IDX 514
%token MF_GET_ID 515
%token MF_GET_NOTE_LENGTH 516
%token MF_SET_CHANNEL 517
%token MF_SET_COMMAND 518
%token MF_SET_BYTE_ONE 519
%token MF_SET_BYTE_TWO 520
%token MF_SET_EVENT_PAR 521
%token MF_SET_NOTE_LENGTH 522
%token MF_SET_POS 523
%token MF_SET_EXPORT_AREA 524
%token MF_GET_LENGTH 525
%token MF_SET_LENGTH 526
%token MF_REMOVE_EVENT 527
%token MF_INSERT_EVENT 528
%token MF_SET_BUFFER_SIZE 529
%token MF_GET_BUFFER_SIZE 530
%token MF_SET_MARK 531
%token MF_GET_MARK 532
%token MF_RESET 533
%token MF_SET_NUM_EXPORT_AREAS 534
%token MF_COPY_EXPORT_AREA 535
%token SET_CONTROL_HELP 536
%token SAVE_ARRAY 537
%token LOAD_ARRAY 538
%token SAVE_ARRAY_STR 539
%token LOAD_ARRAY_STR 540
%token NUM_SLICES 541
%token SLICE_START 542
%token SLICE_LENGTH 543
%token SLICE_IDX_LOOP_START 544
%token SLICE_IDX_LOOP_END 545
%token SLICE_LOOP_COUNT 546
%token RESET_RLS_TRIG_COUNTER 547
%token WILL_NEVER_TERMINATE 548
%token NUM_SLICES_ZONE 549
%token ZONE_SLICE_START 550
%token ZONE_SLICE_LENGTH 551
%token ZONE_SLICE_IDX_LOOP_START 552
%token ZONE_SLICE_IDX_LOOP_END 553
%token ZONE_SLICE_LOOP_COUNT 554
%token GET_SAMPLE_LENGTH 555
%token FS_GET_FILENAME 556
%token FS_NAVIGATE 557
%token SET_KEY_PRESSED_SUPPORT 558
%token SET_KEYRANGE 559
%token REMOVE_KEYRANGE 560
%token GET_KEYRANGE_NAME 561
%token GET_KEYRANGE_MIN_NOTE 562
%token GET_KEYRANGE_MAX_NOTE 563
%token GET_GROUP_PAR 564
%token SET_TOUCHSTRIP_PAR 565
%token SET_VOICE_LIMIT 566
%token GET_VOICE_LIMIT 567
%token WATCH_VAR 568
%token WATCH_ARRAY_IDX 569
%token LOAD_PERFORMANCE_VIEW 570
%token DETECT_PITCH 571
%token DETECT_LOUDNESS 572
%token DETECT_PEAK 573
%token DETECT_RMS 574
%token DETECT_INSTRUMENT_TYPE 575
%token DETECT_DRUM_TYPE 576
%token DETECT_SAMPLE_TYPE 577

/* String literals belong to the action that uses them (they are not in the scanner's pending
   list), so one still on the stack or waiting as lookahead when the parse stops is freed here. */
%destructor { MPrsFreeLiteral($$); } STRING_LITERAL

/* Weakest first. Conditions: "or", "and", "not"; the comparisons need no entry, since they join
   two integer (or two real) expressions into a condition and a condition is never an operand of
   a comparison, so '1 < 2 < 3' fails. Integer operators: ".or.", ".and.", "+" "-", "*" "/" "mod",
   then the unary ones; the real operators share "+" "-" "*" "/". "&" joins strings and binds
   looser than every arithmetic operator. */
%left '&'
%left OR
%left AND
%precedence NOT
%left DOT_OR
%left DOT_AND
%left '+' '-'
%left '*' '/' MOD
%precedence UMINUS DOT_NOT

/* The nonterminals shared with the built-in forms. */
%type <expr> int_expr bool_expr builtin_int builtin_bool
%type <rexpr> real_expr builtin_real
%type <sexpr> str_expr builtin_string
%type <stmt> builtin_stmt
%type <stmt> statement
/* The variable names (each also takes its reserved alternative token). */
%type <name> int_var real_var str_var ui_control_name
%type <callback> callback callback_header function function_header
%type <stmt> callback_statements function_statements then_statements else_statements
%type <stmt> while_statements case_statements block_statements
%type <stmt> assignment declaration control_declaration if_statement while_statement
%type <stmt> select_statement case_branches case_branch conditional_block
%type <expr> if_head while_head int_list
%type <rexpr> real_list

%start script

/* The five conflicts are the error token in a statement list: after a statement, an error can
   be taken by the list's own error rule (shift) or close the list for the construct's rule
   (reduce). Both report the same message; the shift keeps it on the innermost list. */
%expect 5

%%

/* ---- script structure -------------------------------------------------------------------- */

script
    : item
    | script item
    ;

/* A finished callback or function becomes visible to calls only here, once it is complete. */
item
    : NL
    | callback                                  { MPrsAppendCallback(parser, $1); }
    | function                                  { MPrsAppendCallback(parser, $1); }
    ;

callback
    : callback_header callback_statements END ON NL
                                                { $$ = MPrsFinalizeCallback(parser, $1, $2); }
    | callback_header error                     { MIDI_FAIL("statement(s) expected"); }
    | callback_header callback_statements error { MIDI_FAIL("'end on' expected"); }
    | callback_header callback_statements END error
                                                { MIDI_FAIL("'end on' expected"); }
    | callback_header callback_statements END ON error
                                                { MIDI_FAIL("newline expected"); }
    ;

/* Made as soon as the header is read, so that the body is built for its callback kind. */
callback_header
    : ON NOTE                                   { $$ = MPrsMakeCallback(parser, 110, nullptr); }
    | ON RELEASE                                { $$ = MPrsMakeCallback(parser, 114, nullptr); }
    | ON CONTROLLER                             { $$ = MPrsMakeCallback(parser, 99, nullptr); }
    | ON POLY_AT                                { $$ = MPrsMakeCallback(parser, 97, nullptr); }
    | ON INIT                                   { $$ = MPrsMakeCallback(parser, 105, nullptr); }
    | ON UI_CONTROL '(' ui_control_name ')'
        {
            $$ = MPrsMakeCallback(parser, 117, $4);
            MPrsReleaseName(parser, $4);
        }
    | ON UI_UPDATE                              { $$ = MPrsMakeCallback(parser, 112, nullptr); }
    | ON PGS_CHANGED                            { $$ = MPrsMakeCallback(parser, 103, nullptr); }
    | ON LISTENER                               { $$ = MPrsMakeCallback(parser, 116, nullptr); }
    | ON ASYNC_COMPLETE                         { $$ = MPrsMakeCallback(parser, 65, nullptr); }
    | ON PERSISTENCE_CHANGED                    { $$ = MPrsMakeCallback(parser, 83, nullptr); }
    | ON MIDI_IN                                { $$ = MPrsMakeCallback(parser, 109, nullptr); }
    | ON RPN                                    { $$ = MPrsMakeCallback(parser, 82, nullptr); }
    | ON NRPN                                   { $$ = MPrsMakeCallback(parser, 78, nullptr); }
    ;

ui_control_name
    : int_var
    | INT_ARRAY
    | REAL_ARRAY
    | str_var
    ;

function
    : function_header function_statements END FUNCTION NL
                                                { $$ = MPrsFinalizeFunctionDecl(parser, $1, $2); }
    | function_header '(' ')' function_statements END FUNCTION NL
                                                { $$ = MPrsFinalizeFunctionDecl(parser, $1, $4); }
    ;

function_header
    : FUNCTION IDENT                            { $$ = MPrsMakeFunctionDecl(parser, $2); }
    ;

/* ---- statement lists ----------------------------------------------------------------------
   Right-recursive: a statement, then the rest of the list. Each construct has its own list so
   that a statement that breaks off where it has no error rule of its own (a built-in lacking its
   "(" for one) is reported at the enclosing construct's position after the statements read so
   far; a token that cannot start a statement ends the list and reaches the same position. */

callback_statements
    : statement                                 { $$ = $1; }
    | statement callback_statements             { $$ = MPrsAppendStatement(parser, $1, $2); }
    | statement error                           { MIDI_FAIL("'end on' expected"); }
    ;

then_statements
    : statement                                 { $$ = $1; }
    | statement then_statements                 { $$ = MPrsAppendStatement(parser, $1, $2); }
    | statement error                           { MIDI_FAIL("'else' or 'end if' expected"); }
    ;

else_statements
    : statement                                 { $$ = $1; }
    | statement else_statements                 { $$ = MPrsAppendStatement(parser, $1, $2); }
    | statement error                           { MIDI_FAIL("'end if' expected"); }
    ;

while_statements
    : statement                                 { $$ = $1; }
    | statement while_statements                { $$ = MPrsAppendStatement(parser, $1, $2); }
    | statement error                           { MIDI_FAIL("'end while' expected"); }
    ;

case_statements
    : statement                                 { $$ = $1; }
    | statement case_statements                 { $$ = MPrsAppendStatement(parser, $1, $2); }
    | statement error                           { MIDI_FAIL("'end select' expected"); }
    ;

/* Function bodies and conditional blocks have no error positions of their own. */
function_statements
    : statement                                 { $$ = $1; }
    | statement function_statements             { $$ = MPrsAppendStatement(parser, $1, $2); }
    ;

block_statements
    : statement                                 { $$ = $1; }
    | statement block_statements                { $$ = MPrsAppendStatement(parser, $1, $2); }
    ;

/* ---- statements ---------------------------------------------------------------------------- */

statement
    : NL                                        { $$ = nullptr; }
    | assignment
    | declaration
    | if_statement
    | while_statement
    | select_statement
    | CALL IDENT NL                             { $$ = MPrsMakeStatement(parser, 70, $2, nullptr, nullptr); }
    | CALL IDENT '(' ')' NL                     { $$ = MPrsMakeStatement(parser, 70, $2, nullptr, nullptr); }
    | SET_CONDITION '(' IDENT ')'
        {
            MPrsDefineIFDefSymbol(parser, $3);
            $$ = nullptr;
        }
    | RESET_CONDITION '(' IDENT ')'
        {
            MPrsUnDefIFDefSymbol(parser, $3);
            $$ = nullptr;
        }
    | conditional_block
    | builtin_stmt
    ;

/* Tested when the whole block has been read, so directives inside it already took effect. */
conditional_block
    : USE_CODE_IF '(' IDENT ')' block_statements END_USE_CODE
        {
            if (MPrsLookupIFDefSymbol(parser, $3) != 0) {
                $$ = $5;
            } else {
                MPrsRemoveStat(parser, $5);
                $$ = nullptr;
            }
        }
    | USE_CODE_IF_NOT '(' IDENT ')' block_statements END_USE_CODE
        {
            if (MPrsLookupIFDefSymbol(parser, $3) != 1) {
                $$ = $5;
            } else {
                MPrsRemoveStat(parser, $5);
                $$ = nullptr;
            }
        }
    ;

int_var
    : INT_VAR
    | INT_VAR_ALT
    ;

real_var
    : REAL_VAR
    | REAL_VAR_ALT
    ;

str_var
    : STRING_VAR
    | STRING_VAR_ALT
    ;

assignment
    : int_var ASSIGN int_expr NL                { $$ = MPrsMakeStatement(parser, 97, $1, nullptr, $3); }
    | INT_ARRAY '[' int_expr ']' ASSIGN int_expr NL
                                                { $$ = MPrsMakeStatement(parser, 97, $1, $3, $6); }
    | str_var ASSIGN str_expr NL                { $$ = MPrsMakeStatementStrAssignment(parser, $1, nullptr, $3); }
    | STRING_ARRAY '[' int_expr ']' ASSIGN str_expr NL
                                                { $$ = MPrsMakeStatementStrAssignment(parser, $1, $3, $6); }
    | real_var ASSIGN real_expr NL              { $$ = MPrsMakeStatementRealAssignment(parser, $1, nullptr, $3); }
    | REAL_ARRAY '[' int_expr ']' ASSIGN real_expr NL
                                                { $$ = MPrsMakeStatementRealAssignment(parser, $1, $3, $6); }

    | int_var error                             { MIDI_FAIL("':=' expected"); }
    | int_var ASSIGN int_expr error             { MIDI_FAIL("newline expected"); }
    | INT_ARRAY error                           { MIDI_FAIL("'[' expected"); }
    | INT_ARRAY '[' int_expr error              { MIDI_FAIL("']' expected"); }
    | INT_ARRAY '[' int_expr ']' error          { MIDI_FAIL("':=' expected"); }
    | INT_ARRAY '[' int_expr ']' ASSIGN int_expr error
                                                { MIDI_FAIL("newline expected"); }
    | str_var error                             { MIDI_FAIL("':=' expected"); }
    | str_var ASSIGN str_expr error             { MIDI_FAIL("newline expected"); }
    | STRING_ARRAY error                        { MIDI_FAIL("'[' expected"); }
    | STRING_ARRAY '[' int_expr error           { MIDI_FAIL("']' expected"); }
    | STRING_ARRAY '[' int_expr ']' error       { MIDI_FAIL("':=' expected"); }
    | STRING_ARRAY '[' int_expr ']' ASSIGN str_expr error
                                                { MIDI_FAIL("newline expected"); }
    | real_var error                            { MIDI_FAIL("':=' expected"); }
    | real_var ASSIGN real_expr error           { MIDI_FAIL("newline expected"); }
    | REAL_ARRAY error                          { MIDI_FAIL("'[' expected"); }
    | REAL_ARRAY '[' int_expr error             { MIDI_FAIL("']' expected"); }
    | REAL_ARRAY '[' int_expr ']' error         { MIDI_FAIL("':=' expected"); }
    | REAL_ARRAY '[' int_expr ']' ASSIGN real_expr error
                                                { MIDI_FAIL("newline expected"); }
    ;

/* ---- declarations ---------------------------------------------------------------------------- */

declaration
    : DECLARE int_var NL                        { $$ = MPrsMakeStatementDecl(parser, 105, $2, nullptr, nullptr); }
    | DECLARE real_var NL                       { $$ = MPrsMakeStatementRealDecl(parser, 102, $2, nullptr, nullptr); }
    | DECLARE str_var NL                        { $$ = MPrsMakeStatementDecl(parser, 115, $2, nullptr, nullptr); }
    | DECLARE int_var ASSIGN int_expr NL        { $$ = MPrsMakeStatementDecl(parser, 105, $2, nullptr, $4); }
    | DECLARE real_var ASSIGN real_expr NL      { $$ = MPrsMakeStatementRealDecl(parser, 102, $2, nullptr, $4); }
    | DECLARE INT_ARRAY '[' int_expr ']' ASSIGN '(' int_list ')' NL
                                                { $$ = MPrsMakeStatementDecl(parser, 97, $2, $4, $8); }
    | DECLARE INT_ARRAY '[' int_expr ']' NL     { $$ = MPrsMakeStatementDecl(parser, 97, $2, $4, nullptr); }
    | DECLARE REAL_ARRAY '[' int_expr ']' ASSIGN '(' real_list ')' NL
                                                { $$ = MPrsMakeStatementRealDecl(parser, 65, $2, $4, $8); }
    | DECLARE REAL_ARRAY '[' int_expr ']' NL    { $$ = MPrsMakeStatementRealDecl(parser, 65, $2, $4, nullptr); }
    | DECLARE STRING_ARRAY '[' int_expr ']' NL  { $$ = MPrsMakeStatementDecl(parser, 83, $2, $4, nullptr); }
    | DECLARE CONST int_var ASSIGN int_expr NL  { $$ = MPrsMakeStatementDecl(parser, 99, $3, nullptr, $5); }
    | DECLARE CONST real_var ASSIGN real_expr NL
                                                { $$ = MPrsMakeStatementRealDecl(parser, 99, $3, nullptr, $5); }
    | DECLARE POLYPHONIC int_var ASSIGN int_expr NL
                                                { $$ = MPrsMakeStatementDecl(parser, 112, $3, nullptr, $5); }
    | DECLARE POLYPHONIC int_var NL             { $$ = MPrsMakeStatementDecl(parser, 112, $3, nullptr, nullptr); }
    | DECLARE control_declaration               { $$ = $2; }

    | DECLARE error                             { MIDI_FAIL("variable expected"); }
    | DECLARE int_var error                     { MIDI_FAIL("newline expected"); }
    | DECLARE real_var error                    { MIDI_FAIL("newline expected (real)"); }
    | DECLARE INT_ARRAY error                   { MIDI_FAIL("'[' expected"); }
    | DECLARE REAL_ARRAY error                  { MIDI_FAIL("'[' expected  (real)"); }
    | DECLARE INT_ARRAY '[' int_expr error      { MIDI_FAIL("']' or initializer list expected"); }
    | DECLARE INT_ARRAY '[' int_expr ']' error  { MIDI_FAIL("newline expected"); }
    | DECLARE INT_ARRAY '[' int_expr ']' ASSIGN '(' int_list error
                                                { MIDI_FAIL("')' expected"); }
    | DECLARE REAL_ARRAY '[' int_expr ']' ASSIGN '(' real_list error
                                                { MIDI_FAIL("')' expected"); }
    ;

int_list
    : int_expr                                  { $$ = $1; }
    | int_list ',' int_expr                     { $$ = MPrsAppendExpression(parser, $1, $3); }
    ;

real_list
    : real_expr                                 { $$ = $1; }
    | real_list ',' real_expr                   { $$ = MPrsAppendRealExpression(parser, $1, $3); }
    ;

/* UI controls: the name, the array size (tables and XY pads), the type code, up to three
   parameters. */
control_declaration
    : UI_BUTTON int_var NL                      { $$ = MPrsMakeStatementUIControlDecl(parser, 98, $2, nullptr, nullptr, nullptr, nullptr); }
    | UI_TEXT_EDIT str_var NL                   { $$ = MPrsMakeStatementUIControlDecl(parser, 120, $2, nullptr, nullptr, nullptr, nullptr); }
    | UI_FILE_SELECTOR int_var NL               { $$ = MPrsMakeStatementUIControlDecl(parser, 102, $2, nullptr, nullptr, nullptr, nullptr); }
    | UI_MOUSE_AREA int_var NL                  { $$ = MPrsMakeStatementUIControlDecl(parser, 68, $2, nullptr, nullptr, nullptr, nullptr); }
    | UI_WAVEFORM int_var '(' int_expr ',' int_expr ')' NL
                                                { $$ = MPrsMakeStatementUIControlDecl(parser, 119, $2, nullptr, $4, $6, nullptr); }
    | UI_WAVETABLE int_var NL                   { $$ = MPrsMakeStatementUIControlDecl(parser, 97, $2, nullptr, nullptr, nullptr, nullptr); }
    | UI_MENU int_var NL                        { $$ = MPrsMakeStatementUIControlDecl(parser, 109, $2, nullptr, nullptr, nullptr, nullptr); }
    | UI_KNOB int_var '(' int_expr ',' int_expr ',' int_expr ')' NL
                                                { $$ = MPrsMakeStatementUIControlDecl(parser, 107, $2, nullptr, $4, $6, $8); }
    | UI_VALUE_EDIT int_var '(' int_expr ',' int_expr ',' int_expr ')' NL
                                                { $$ = MPrsMakeStatementUIControlDecl(parser, 75, $2, nullptr, $4, $6, $8); }
    | UI_LABEL int_var '(' int_expr ',' int_expr ')' NL
                                                { $$ = MPrsMakeStatementUIControlDecl(parser, 80, $2, nullptr, $4, $6, nullptr); }
    | UI_TABLE INT_ARRAY '[' int_expr ']' '(' int_expr ',' int_expr ',' int_expr ')' NL
                                                { $$ = MPrsMakeStatementUIControlDecl(parser, 84, $2, $4, $7, $9, $11); }
    | UI_XY REAL_ARRAY '[' int_expr ']' NL      { $$ = MPrsMakeStatementUIControlDecl(parser, 88, $2, $4, nullptr, nullptr, nullptr); }
    | UI_PANEL int_var NL                       { $$ = MPrsMakeStatementUIControlDecl(parser, 112, $2, nullptr, nullptr, nullptr, nullptr); }
    | UI_SLIDER int_var '(' int_expr ',' int_expr ')' NL
                                                { $$ = MPrsMakeStatementUIControlDecl(parser, 83, $2, nullptr, $4, $6, nullptr); }
    | UI_SWITCH int_var NL                      { $$ = MPrsMakeStatementUIControlDecl(parser, 87, $2, nullptr, nullptr, nullptr, nullptr); }
    | UI_LEVEL_METER int_var NL                 { $$ = MPrsMakeStatementUIControlDecl(parser, 76, $2, nullptr, nullptr, nullptr, nullptr); }
    ;

/* ---- control flow ---------------------------------------------------------------------------- */

if_head
    : IF '(' bool_expr ')'                      { $$ = $3; }
    | IF error                                  { MIDI_FAIL("'(' expected"); }
    | IF '(' error                              { MIDI_FAIL("boolean expression expected"); }
    | IF '(' bool_expr error                    { MIDI_FAIL("')' expected"); }
    ;

if_statement
    : if_head then_statements if_end            { $$ = MPrsMakeStatementBinary(parser, 105, $1, $2, nullptr); }
    | if_head then_statements ELSE else_statements if_end
                                                { $$ = MPrsMakeStatementBinary(parser, 105, $1, $2, $4); }
    | if_head ELSE if_end                       { $$ = MPrsMakeStatementBinary(parser, 105, $1, nullptr, nullptr); }
    | if_head then_statements ELSE if_end       { $$ = MPrsMakeStatementBinary(parser, 105, $1, $2, nullptr); }
    | if_head ELSE else_statements if_end       { $$ = MPrsMakeStatementBinary(parser, 105, $1, nullptr, $3); }
    | if_head if_end                            { $$ = MPrsMakeStatementBinary(parser, 105, $1, nullptr, nullptr); }

    | if_head error                             { MIDI_FAIL("statement(s) expected"); }
    | if_head then_statements error             { MIDI_FAIL("'else' or 'end if' expected"); }
    | if_head ELSE error                        { MIDI_FAIL("statement(s) expected"); }
    | if_head then_statements ELSE error        { MIDI_FAIL("statement(s) expected"); }
    | if_head ELSE else_statements error        { MIDI_FAIL("'end if' expected"); }
    | if_head then_statements ELSE else_statements error
                                                { MIDI_FAIL("'end if' expected"); }
    ;

if_end
    : END IF NL
    | END error                                 { MIDI_FAIL("'end if' expected"); }
    | END IF error                              { MIDI_FAIL("newline expected"); }
    ;

while_head
    : WHILE '(' bool_expr ')'                   { $$ = $3; }
    | WHILE error                               { MIDI_FAIL("'(' expected"); }
    | WHILE '(' error                           { MIDI_FAIL("boolean expression expected"); }
    | WHILE '(' bool_expr error                 { MIDI_FAIL("')' expected"); }
    ;

while_statement
    : while_head while_statements while_end     { $$ = MPrsMakeStatementBinary(parser, 104, $1, $2, nullptr); }
    | while_head while_end                      { $$ = MPrsMakeStatementBinary(parser, 104, $1, nullptr, nullptr); }
    | while_head error                          { MIDI_FAIL("statement(s) expected"); }
    | while_head while_statements error         { MIDI_FAIL("'end while' expected"); }
    ;

while_end
    : END WHILE NL
    | END error                                 { MIDI_FAIL("'end while' expected"); }
    | END WHILE error                           { MIDI_FAIL("newline expected"); }
    ;

select_statement
    : SELECT '(' int_expr ')' newlines case_branches END SELECT NL
                                                { $$ = MPrsMakeStatementBinary(parser, 115, $3, $6, nullptr); }
    | SELECT error                              { MIDI_FAIL("'(' expected"); }
    | SELECT '(' int_expr error                 { MIDI_FAIL("')' expected"); }
    | SELECT '(' int_expr ')' error             { MIDI_FAIL("statement(s) expected"); }
    | SELECT '(' int_expr ')' newlines error    { MIDI_FAIL("statement(s) expected"); }
    | SELECT '(' int_expr ')' newlines case_branches error
                                                { MIDI_FAIL("'end select' expected"); }
    | SELECT '(' int_expr ')' newlines case_branches END error
                                                { MIDI_FAIL("'end select' expected"); }
    | SELECT '(' int_expr ')' newlines case_branches END SELECT error
                                                { MIDI_FAIL("newline expected"); }
    ;

newlines
    : NL
    | newlines NL
    ;

case_branches
    : case_branch                               { $$ = $1; }
    | case_branch case_branches                 { $$ = MPrsAppendStatement(parser, $1, $2); }
    ;

case_branch
    : CASE int_expr case_statements             { $$ = MPrsMakeStatementCaseBranch(parser, $2, nullptr, $3); }
    | CASE int_expr TO int_expr case_statements { $$ = MPrsMakeStatementCaseBranch(parser, $2, $4, $5); }
    | CASE int_expr error                       { MIDI_FAIL("statement(s) expected"); }
    | CASE int_expr TO int_expr error           { MIDI_FAIL("statement(s) expected"); }
    ;

/* ---- expressions ----------------------------------------------------------------------------- */

int_expr
    : int_var                                   { $$ = MPrsMakeFromID(parser, $1, nullptr, 0); }
    | INT_ARRAY '[' int_expr ']'                { $$ = MPrsMakeFromID(parser, $1, $3, 0); }
    | INT_LITERAL                               { $$ = MPrsMakeFromIntVal(parser, $1); }
    | int_expr '+' int_expr                     { $$ = MPrsMakeBinary(parser, 43, $1, $3); }
    | int_expr '*' int_expr                     { $$ = MPrsMakeBinary(parser, 42, $1, $3); }
    | int_expr '/' int_expr                     { $$ = MPrsMakeBinary(parser, 47, $1, $3); }
    | int_expr '-' int_expr                     { $$ = MPrsMakeBinary(parser, 45, $1, $3); }
    | int_expr MOD int_expr                     { $$ = MPrsMakeBinary(parser, 109, $1, $3); }
    | int_expr DOT_OR int_expr                  { $$ = MPrsMakeBinary(parser, 111, $1, $3); }
    | int_expr DOT_AND int_expr                 { $$ = MPrsMakeBinary(parser, 97, $1, $3); }
    | DOT_NOT int_expr                          { $$ = MPrsMakeUnary(parser, 110, $2); }
    | '-' int_expr %prec UMINUS                 { $$ = MPrsMakeUnary(parser, 45, $2); }
    | '(' int_expr ')'                          { $$ = $2; }
    | builtin_int

    | error                                     { MIDI_FAIL("expression expected"); }
    | INT_ARRAY error                           { MIDI_FAIL("'[' expected"); }
    | INT_ARRAY '[' int_expr error              { MIDI_FAIL("']' expected"); }
    | '(' int_expr error                        { MIDI_FAIL("')' expected"); }
    ;

real_expr
    : real_var                                  { $$ = MPrsMakeFromRealID(parser, $1, nullptr); }
    | REAL_ARRAY '[' int_expr ']'               { $$ = MPrsMakeFromRealID(parser, $1, $3); }
    | REAL_LITERAL                              { $$ = MPrsMakeFromRealVal(parser, $1); }
    | INT_TO_REAL '(' int_expr ')'              { $$ = MPrsMakeIntToReal(parser, 97, $3); }
    | real_expr '+' real_expr                   { $$ = MPrsMakeRealBinary(parser, 43, $1, $3); }
    | real_expr '*' real_expr                   { $$ = MPrsMakeRealBinary(parser, 42, $1, $3); }
    | real_expr '/' real_expr                   { $$ = MPrsMakeRealBinary(parser, 47, $1, $3); }
    | real_expr '-' real_expr                   { $$ = MPrsMakeRealBinary(parser, 45, $1, $3); }
    | '-' real_expr %prec UMINUS                { $$ = MPrsMakeRealUnary(parser, 45, $2); }
    | '(' real_expr ')'                         { $$ = $2; }
    | builtin_real

    | REAL_ARRAY error                          { MIDI_FAIL("'[' expected"); }
    | REAL_ARRAY '[' int_expr error             { MIDI_FAIL("']' expected"); }
    | '(' real_expr error                       { MIDI_FAIL("')' expected"); }
    ;

bool_expr
    : int_expr '<' int_expr                     { $$ = MPrsMakeBinary(parser, 60, $1, $3); }
    | int_expr '>' int_expr                     { $$ = MPrsMakeBinary(parser, 62, $1, $3); }
    | int_expr GE int_expr                      { $$ = MPrsMakeBinary(parser, 103, $1, $3); }
    | int_expr LE int_expr                      { $$ = MPrsMakeBinary(parser, 108, $1, $3); }
    | int_expr '=' int_expr                     { $$ = MPrsMakeBinary(parser, 61, $1, $3); }
    | int_expr '#' int_expr                     { $$ = MPrsMakeBinary(parser, 35, $1, $3); }
    | real_expr '<' real_expr                   { $$ = MPrsMakeRealToIntBinary(parser, 60, $1, $3); }
    | real_expr '>' real_expr                   { $$ = MPrsMakeRealToIntBinary(parser, 62, $1, $3); }
    | real_expr GE real_expr                    { $$ = MPrsMakeRealToIntBinary(parser, 103, $1, $3); }
    | real_expr LE real_expr                    { $$ = MPrsMakeRealToIntBinary(parser, 108, $1, $3); }
    | real_expr '=' real_expr                   { $$ = MPrsMakeRealToIntBinary(parser, 61, $1, $3); }
    | real_expr '#' real_expr                   { $$ = MPrsMakeRealToIntBinary(parser, 35, $1, $3); }
    | NOT bool_expr                             { $$ = MPrsMakeUnary(parser, 33, $2); }
    | '(' bool_expr ')'                         { $$ = $2; }
    | bool_expr AND bool_expr                   { $$ = MPrsMakeBinary(parser, 38, $1, $3); }
    | bool_expr OR bool_expr                    { $$ = MPrsMakeBinary(parser, 124, $1, $3); }
    | builtin_bool

    | NOT error                                 { MIDI_FAIL("boolean expression expected"); }
    | '(' bool_expr error                       { MIDI_FAIL("')' expected"); }
    ;

str_expr
    : STRING_LITERAL                            { $$ = MPrsMakeStringExpr(parser, 115, $1, nullptr, nullptr, nullptr, nullptr); }
    | str_var                                   { $$ = MPrsMakeStringExprFromID(parser, $1, nullptr); }
    | STRING_ARRAY '[' int_expr ']'             { $$ = MPrsMakeStringExprFromID(parser, $1, $3); }
    | int_expr                                  { $$ = MPrsMakeStringExpr(parser, 101, nullptr, $1, nullptr, nullptr, nullptr); }
    | real_expr                                 { $$ = MPrsMakeStringExpr(parser, 82, nullptr, nullptr, $1, nullptr, nullptr); }
    | str_expr '&' str_expr                     { $$ = MPrsMakeStringExpr(parser, 99, nullptr, nullptr, nullptr, $1, $3); }
    | builtin_string
    ;
