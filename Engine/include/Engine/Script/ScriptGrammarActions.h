/*
 * Passes the pieces a grammar has recognised to BScriptParser, which turns them into the nodes of
 * the parsed script. Data moves from the inside out: numbers, names and string literals become
 * expression nodes, these become operands of larger expressions and of statements, and finished
 * statements become the bodies of conditional or case statements. Integer, real and string values
 * travel as three separate node types, so a change of type needs an explicit conversion call. Some
 * calls yield no node and only act on the parser. Null is an ordinary result, not by itself a sign
 * of an error, so the actions must be able to carry it onward.
 */
#pragma once
// The entry points the script grammar's actions call (besides the list and callback ones in
// ScriptNodes.h). Each forwards to a builder of BScriptParser. Shared rules:
// - In syntax-only mode they build nothing and return null (the few that act anyway say so).
// - `char* name` parameters are identifier strings the scanner handed to the action: the entry
//   point releases them (MPrsReleaseName) in every case, after the builder returned.
// - `char* literal` parameters are string literals: the entry point owns and frees them.
// - `code` is the grammar's form code (a character code); a code a builder does not know
//   builds nothing.
// - Operand nodes a builder refuses stay in the node list, which frees them with the parse.

#include <cstdint>

// Only pointers to these classes are used here, so forward declarations are enough. With nothing
// more in view the compiler converts none of these pointers into another, so an integer node
// cannot slip in where a real or string node is expected. Code that looks inside a node needs the
// full class definition.
class BScriptParser;
class MPrsExpression;
class MPrsRealExpr;
class MPrsStringExpr;
class MPrsStatement;

// ---- scanner strings and conditional compilation (BScriptParserReadScript.cpp) ---------------
// Releases an identifier string to the scanner of the parser's engine (null: nothing).
void MPrsReleaseName(BScriptParser* parser, char* name) noexcept;
// Frees a string literal (null: nothing).
void MPrsFreeLiteral(char* literal) noexcept;
// 1 defined, 0 not defined (always in syntax-only mode), -1 no condition set attached.
int MPrsLookupIFDefSymbol(BScriptParser* parser, char* name);
// The identifier is released here too, so an action that has already passed a name to
// MPrsLookupIFDefSymbol must not use the same pointer again for this call. With no return value,
// this call cannot tell the action that no condition set is attached; only the lookup's -1 does.
void MPrsDefineIFDefSymbol(BScriptParser* parser, char* name);
// Takes over the name just as MPrsDefineIFDefSymbol does: the pointer is dead after the call,
// whether or not the symbol was defined.
void MPrsUnDefIFDefSymbol(BScriptParser* parser, char* name);
// A grammar error: BScriptParser::ParseError.
void MIDIParseError(BScriptParser* parser, const char* message);

// ---- statements (BScriptParserStatements.cpp) ------------------------------------------------
MPrsStatement* MPrsMakeStatement(BScriptParser* parser, int code, char* name, MPrsExpression* e1, MPrsExpression* e2);
// Separate from MPrsMakeStatement because that one accepts only integer nodes. The target comes as
// a name and not as a node, so the identifier ends here, while a refused index or value is left to
// the node list and must not be deleted by the action.
MPrsStatement* MPrsMakeStatementRealAssignment(BScriptParser* parser, char* name, MPrsExpression* index, MPrsRealExpr* value);
// The value is a node, not a char* literal, so there is no text to free here. For a quoted text
// the action first calls MPrsMakeStringExpr with code 115, which consumes the literal, and then
// passes the resulting node to this function.
MPrsStatement* MPrsMakeStatementStrAssignment(BScriptParser* parser, char* name, MPrsExpression* index, MPrsStringExpr* value);
// Both bodies arrive as finished statements, so the grammar must have built them before it makes
// this call. The condition is an integer node; a comparison of real values gets there through
// MPrsMakeRealToIntBinary.
MPrsStatement* MPrsMakeStatementBinary(BScriptParser* parser, int code, MPrsExpression* condition, MPrsStatement* list1,
                                       MPrsStatement* list2);
// The bounds are two separate expression nodes, and the branch has the same type as any other
// statement, so the grammar can carry it in the same way as ordinary statements.
MPrsStatement* MPrsMakeStatementCaseBranch(BScriptParser* parser, MPrsExpression* low, MPrsExpression* high,
                                           MPrsStatement* list);
// Accepts a string node only. A number has to be put into one first, by way of the integer or real
// parameter of MPrsMakeStringExpr.
MPrsStatement* MPrsMakeStatementMessage(BScriptParser* parser, MPrsStringExpr* text);
MPrsStatement* MPrsMakeStatementSetScriptTitle(BScriptParser* parser, MPrsStringExpr* title);
// Gives no statement, so nothing from this call can be linked into a statement list. The operand
// is still a node and is freed with the parse, not by the action.
void MPrsDisableLogging(BScriptParser* parser, MPrsExpression* logType);

// ---- declarations (BScriptParserDeclarations.cpp) --------------------------------------------
// Integer and real declarations always give null; a control declaration its kind-4 statement.
MPrsStatement* MPrsMakeStatementDecl(BScriptParser* parser, int code, char* name, MPrsExpression* size,
                                     MPrsExpression* initializers);
// The size is an integer node even though the initializers are real ones. As the result is null on
// success as well, an action cannot use it to detect a failed declaration.
MPrsStatement* MPrsMakeStatementRealDecl(BScriptParser* parser, int code, char* name, MPrsExpression* size,
                                         MPrsRealExpr* initializers);
// Unlike the two declarations above, this result has to be linked into the surrounding statements,
// or the control's statement is lost from the script.
MPrsStatement* MPrsMakeStatementUIControlDecl(BScriptParser* parser, int code, char* name, MPrsExpression* size,
                                              MPrsExpression* a1, MPrsExpression* a2, MPrsExpression* a3);

// ---- built-in statements (BScriptParserBuiltinBuilders.cpp) ----------------------------------
MPrsStatement* MPrsMakeStatement_1par(BScriptParser* parser, int code, MPrsExpression* e1);
// The number in these names counts the operand nodes, and all of them are integer nodes; a real
// argument must go through MPrsMakeRealToInt first. A null result can mean syntax-only mode or an
// unknown code as well as a refused operand.
MPrsStatement* MPrsMakeStatement_2par(BScriptParser* parser, int code, MPrsExpression* e1, MPrsExpression* e2);
MPrsStatement* MPrsMakeStatement_3par(BScriptParser* parser, int code, MPrsExpression* e1, MPrsExpression* e2,
                                      MPrsExpression* e3);
// The widest of the integer-only forms that share this naming; statements with five operands use
// MPrsMakeStatementFiveInt or a function of their own.
MPrsStatement* MPrsMakeStatement_4par(BScriptParser* parser, int code, MPrsExpression* e1, MPrsExpression* e2,
                                      MPrsExpression* e3, MPrsExpression* e4);
// The string node comes last in this signature, whereas MPrsMakeStatementFiveInt and the file
// functions take theirs before the integer operands.
MPrsStatement* MPrsMakeStatement_2par1str(BScriptParser* parser, int code, MPrsExpression* e1, MPrsExpression* e2,
                                          MPrsStringExpr* s);
// Returns an expression, so the result can be used directly as an operand. Built-ins made as
// statements need MPrsMakeFunctionCall for that.
MPrsExpression* MPrsMakeExpr_1par(BScriptParser* parser, int code, MPrsExpression* e1);

// Builds a statement even where the script wants the result. For a play_note(60, 100, 0, 0) used
// as a value, the four numbers become nodes, this call gives the statement, and
// MPrsMakeFunctionCall wraps it into an expression that an assignment can take.
MPrsStatement* MPrsMakeStatementPlayNote(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                         MPrsExpression* e3, MPrsExpression* e4);
MPrsStatement* MPrsMakeStatementChangeVPT(BScriptParser* parser, int code, MPrsExpression* e1, MPrsExpression* e2,
                                          MPrsExpression* e3);
// No code is passed, since the function itself identifies the built-in. All operands have the same
// type, so the compiler cannot notice two that are swapped; the order in the grammar action is
// what counts. This applies to the other functions with several integer operands too.
MPrsStatement* MPrsMakeStatementSetMIDI(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                        MPrsExpression* e3, MPrsExpression* e4);
MPrsStatement* MPrsMakeStatementRedirectMIDI(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                             MPrsExpression* e3);
MPrsStatement* MPrsMakeStatementRedirectOutput(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                               MPrsExpression* e3);
MPrsStatement* MPrsMakeStatementGetEnginePar(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                             MPrsExpression* e3, MPrsExpression* e4);
// Has the same parameter list as MPrsMakeStatementGetEnginePar, so calling the wrong one of the
// pair compiles without complaint.
MPrsStatement* MPrsMakeStatementGetEngineParM(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                              MPrsExpression* e3, MPrsExpression* e4);
// The flag is a plain int and not a node: its value is fixed when the grammar action runs and
// cannot be computed by the running script. The five nodes are one more than the matching get
// function takes.
MPrsStatement* MPrsMakeStatementSetEnginePar(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                             MPrsExpression* e3, MPrsExpression* e4, MPrsExpression* e5, int flag);
MPrsStatement* MPrsMakeStatementSetEngineParM(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                              MPrsExpression* e3, MPrsExpression* e4, MPrsExpression* e5, int flag);
MPrsStatement* MPrsMakeStatementGetPurgeState(BScriptParser* parser, MPrsExpression* e1);
MPrsStatement* MPrsMakeStatementIsZoneEmpty(BScriptParser* parser, MPrsExpression* e1);
// Returns a statement, while the similar MPrsMakeFindGroup returns an expression. Only the
// statement form needs MPrsMakeFunctionCall before it can be used as a value.
MPrsStatement* MPrsMakeStatementFindZone(BScriptParser* parser, MPrsStringExpr* s);
MPrsStatement* MPrsMakeStatementSetEventPar(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                            MPrsExpression* e3);
MPrsStatement* MPrsMakeStatementGetEventPar(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2);
// Takes one operand more than MPrsMakeStatementSetEventPar, just as the array form of the get
// function takes one more than its plain form.
MPrsStatement* MPrsMakeStatementSetEventParArr(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                               MPrsExpression* e3, MPrsExpression* e4);
MPrsStatement* MPrsMakeStatementGetEventParArr(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                               MPrsExpression* e3);
MPrsStatement* MPrsMakeStatementSetControlParInt(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                                 MPrsExpression* e3);
MPrsStatement* MPrsMakeStatementSetControlParArray(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                                   MPrsExpression* e3, MPrsExpression* e4);
// `index` is null for set_control_par_str.
MPrsStatement* MPrsMakeStatementSetControlParString(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                                    MPrsStringExpr* s, MPrsExpression* index);
MPrsStatement* MPrsMakeStatementGetControlParInt(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2);
MPrsStatement* MPrsMakeStatementGetControlParArray(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                                   MPrsExpression* e3);
// mode 0 value, 1 visibility.
MPrsStatement* MPrsMakeStatementGetMenuItemPar(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2, int mode);
// mode 0 value (e3), 1 visibility (e3), 2 text (s).
MPrsStatement* MPrsMakeStatementSetMenuItemPar(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                               MPrsExpression* e3, MPrsStringExpr* s, int mode);
MPrsStatement* MPrsMakeStatementListenerCommand(BScriptParser* parser, int code, MPrsExpression* e1, MPrsExpression* e2);
MPrsStatement* MPrsMakeStatementSetGroupDynParName(BScriptParser* parser, MPrsExpression* e1, MPrsStringExpr* s);
MPrsStatement* MPrsMakeStatementSetKeyPar(BScriptParser* parser, int code, MPrsExpression* e1, MPrsExpression* e2);
MPrsStatement* MPrsMakeStatementSetKeyPressed(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2);
MPrsStatement* MPrsMakeStatementSetKeyName(BScriptParser* parser, MPrsExpression* e1, MPrsStringExpr* s);
// The file is a string node, so it may be any string expression and not just a literal, and this
// call has no text to free.
MPrsStatement* MPrsMakeStatementLoadIRSample(BScriptParser* parser, MPrsStringExpr* file, MPrsExpression* e1,
                                             MPrsExpression* e2);
// Differs from MPrsMakeStatementLoadIRSample by one further integer operand, e3, at the end.
MPrsStatement* MPrsMakeStatementLoadIRSampleM(BScriptParser* parser, MPrsStringExpr* file, MPrsExpression* e1,
                                              MPrsExpression* e2, MPrsExpression* e3);
MPrsStatement* MPrsMakeStatementLoadPatch(BScriptParser* parser, MPrsStringExpr* file, MPrsExpression* e1);
MPrsStatement* MPrsMakeStatementLoadPrevOrNextPatch(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2);
// type 3 load_midi_file, 4 save_midi_file, 5 mf_insert_file (e1..e3).
MPrsStatement* MPrsMakeStatementFileHandling(BScriptParser* parser, MPrsStringExpr* file, int type,
                                             MPrsExpression* e1, MPrsExpression* e2, MPrsExpression* e3);
// code 48 mf_insert_event (s null, e1..e5), 49 mf_set_export_area (s, e1..e4).
MPrsStatement* MPrsMakeStatementFiveInt(BScriptParser* parser, int code, MPrsStringExpr* s, MPrsExpression* e1,
                                        MPrsExpression* e2, MPrsExpression* e3, MPrsExpression* e4, MPrsExpression* e5);
MPrsStatement* MPrsMakeStatementAttachLevelMeter(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                                 MPrsExpression* e3, MPrsExpression* e4, MPrsExpression* e5);
MPrsStatement* MPrsMakeStatementGetFontID(BScriptParser* parser, MPrsStringExpr* s);
MPrsStatement* MPrsMakeStatementFadeOut(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                        MPrsExpression* e3);
MPrsStatement* MPrsMakeStatementFadeIn(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2);
MPrsStatement* MPrsMakeStatementSetUIColor(BScriptParser* parser, MPrsExpression* e1);

// Built-ins that name a variable or control.
MPrsStatement* MPrsMakeStatementAddMenuItem(BScriptParser* parser, char* name, MPrsStringExpr* s, MPrsExpression* e1);
// add: add_text_line (kind 6), else set_text (kind 7).
MPrsStatement* MPrsMakeStatementSetText(BScriptParser* parser, char* name, MPrsStringExpr* s, bool add);
// The control is given by its identifier and not by an expression, so the script cannot choose it
// by calculation. The set_control_par functions take integer nodes throughout for their first
// operands instead.
MPrsStatement* MPrsMakeStatementSetKnobLabel(BScriptParser* parser, char* name, MPrsStringExpr* s);
MPrsStatement* MPrsMakeStatementSetKnobUnit(BScriptParser* parser, char* name, MPrsExpression* e1);
MPrsStatement* MPrsMakeStatementSetKnobDefVal(BScriptParser* parser, char* name, MPrsExpression* e1);
MPrsStatement* MPrsMakeStatementHidePart(BScriptParser* parser, char* name, MPrsExpression* e1);
MPrsStatement* MPrsMakeStatementSetTableStepsShown(BScriptParser* parser, char* name, MPrsExpression* e1);
MPrsStatement* MPrsMakeStatementSetControlHelp(BScriptParser* parser, char* name, MPrsStringExpr* s);
MPrsStatement* MPrsMakeStatementMoveControl(BScriptParser* parser, char* name, MPrsExpression* e1, MPrsExpression* e2);
// Same signature as MPrsMakeStatementMoveControl, so only the choice of function tells the two
// built-ins apart.
MPrsStatement* MPrsMakeStatementMoveControlPx(BScriptParser* parser, char* name, MPrsExpression* e1, MPrsExpression* e2);
MPrsStatement* MPrsMakeStatementSetUIWFProperty(BScriptParser* parser, char* name, MPrsExpression* e1,
                                                MPrsExpression* e2, MPrsExpression* e3);
MPrsStatement* MPrsMakeStatementGetUIWFProperty(BScriptParser* parser, char* name, MPrsExpression* e1,
                                                MPrsExpression* e2);
MPrsStatement* MPrsMakeStatementAttachZone(BScriptParser* parser, char* name, MPrsExpression* e1, MPrsExpression* e2);
MPrsStatement* MPrsMakeStatementArrayToFile(BScriptParser* parser, int code, char* name, MPrsExpression* mode);
// The counterpart of MPrsMakeStatementArrayToFile for a path given as a string node; the other
// takes an integer mode in that place. The array's name is released in both.
MPrsStatement* MPrsMakeStatementArrayToFileStr(BScriptParser* parser, int code, char* name, MPrsStringExpr* path);
// The result goes to `name` (a variable) or to its element `index` (an array element).
MPrsStatement* MPrsMakeStatementDetectPitch(BScriptParser* parser, MPrsExpression* sample, char* name, MPrsExpression* index);
// The result is stored in the named target and not returned, so the action needs a target name as
// well as the sample node. The name is released even when the sample is refused.
MPrsStatement* MPrsMakeStatementDetectRMS(BScriptParser* parser, MPrsExpression* sample, char* name, MPrsExpression* index);
MPrsStatement* MPrsMakeStatementDetectPeak(BScriptParser* parser, MPrsExpression* sample, char* name, MPrsExpression* index);
MPrsStatement* MPrsMakeStatementDetectLoudness(BScriptParser* parser, MPrsExpression* sample, char* name,
                                               MPrsExpression* index);
MPrsStatement* MPrsMakeStatementDetectInstrumentType(BScriptParser* parser, MPrsExpression* sample, char* name,
                                                     MPrsExpression* index);
MPrsStatement* MPrsMakeStatementDetectDrumType(BScriptParser* parser, MPrsExpression* sample, char* name,
                                               MPrsExpression* index);
MPrsStatement* MPrsMakeStatementDetectSampleType(BScriptParser* parser, MPrsExpression* sample, char* name,
                                                 MPrsExpression* index);

// Program-global storage (keys are plain identifiers, released like names).
MPrsExpression* MPrsMakePGSKeyExists(BScriptParser* parser, char* key);
// Answers with an integer expression although the key holds a string, so it can stand in a
// condition like MPrsMakePGSKeyExists.
MPrsExpression* MPrsMakePGSStrKeyExists(BScriptParser* parser, char* key);
MPrsExpression* MPrsMakePGSGetKeyVal(BScriptParser* parser, char* key, MPrsExpression* index);
// Takes no index, unlike MPrsMakePGSGetKeyVal, and gives a string node, which fits the value
// parameter of MPrsMakePGSSetStrKeyVal.
MPrsStringExpr* MPrsMakePGSGetStrKeyVal(BScriptParser* parser, char* key);
MPrsStatement* MPrsMakePGSSetKeyVal(BScriptParser* parser, char* key, MPrsExpression* index, MPrsExpression* value);
MPrsStatement* MPrsMakePGSSetStrKeyVal(BScriptParser* parser, char* key, MPrsStringExpr* value);
// The size is a plain int, so it must be known when the action runs; an expression node cannot be
// passed. No statement comes back to place among the script's other statements.
void MPrsMakePGSCreateKey(BScriptParser* parser, char* key, int size);
void MPrsMakePGSCreateStrKey(BScriptParser* parser, char* key);

// Compile-time built-ins (no node).
void MPrsWatchVar(BScriptParser* parser, char* name);
// Unlike MPrsWatchVar this has a statement as its return type, so the action has to accept a
// result, null included. The index is a node and follows the operand rules.
MPrsStatement* MPrsMakeStatementWatchArrayIdx(BScriptParser* parser, char* name, MPrsExpression* index);
void MPrsMakeStatementLoadPerformanceView(BScriptParser* parser, char* literal);
// These three act also in syntax-only mode.
void MPrsMakePerfView(BScriptParser* parser);
// Gets only the parser and returns nothing, so any effect must be left in the parser or in what it
// reaches. Because it acts in syntax-only mode as well, a parse meant only to check a script also
// has this effect.
void MPrsShowLibraryTab(BScriptParser* parser);
void MPrsHideInstIcon(BScriptParser* parser);

// ---- expressions (BScriptParserExpressionActions.cpp) ----------------------------------------
MPrsExpression* MPrsMakeFromIntVal(BScriptParser* parser, std::int32_t value);
// The value is passed by copy, so there is nothing to release. Integers use MPrsMakeFromIntVal,
// whose parameter has 32 bits; a larger number must be dealt with before that call.
MPrsRealExpr* MPrsMakeFromRealVal(BScriptParser* parser, double value);
// The name is released once the builder has returned, so a node must not keep this pointer; it has
// to refer to the symbol found or to a copy of the text. The same holds for the other functions
// that take a name.
MPrsExpression* MPrsMakeFromID(BScriptParser* parser, char* name, MPrsExpression* index, int reference);
MPrsRealExpr* MPrsMakeFromRealID(BScriptParser* parser, char* name, MPrsExpression* index);
MPrsStringExpr* MPrsMakeStringExprFromID(BScriptParser* parser, char* name, MPrsExpression* index);
// Precedence is decided by the order of the calls, not here. For 2 + 3 * 4 the action for 3 * 4
// runs first, and its node is then the right operand of the call for the sum.
MPrsExpression* MPrsMakeBinary(BScriptParser* parser, int code, MPrsExpression* left, MPrsExpression* right);
MPrsExpression* MPrsMakeUnary(BScriptParser* parser, int code, MPrsExpression* operand);
MPrsExpression* MPrsMakeTernary(BScriptParser* parser, int code, MPrsExpression* first, MPrsExpression* second,
                                MPrsExpression* third);
// Both operands must be real. To add an integer to a real value, the integer node goes through
// MPrsMakeIntToReal first; no mixed form is declared here.
MPrsRealExpr* MPrsMakeRealBinary(BScriptParser* parser, int code, MPrsRealExpr* left, MPrsRealExpr* right);
MPrsRealExpr* MPrsMakeRealUnary(BScriptParser* parser, int code, MPrsRealExpr* operand);
// Takes real operands but gives an integer node, so the result fits wherever a condition is
// expected without a conversion.
MPrsExpression* MPrsMakeRealToIntBinary(BScriptParser* parser, int code, MPrsRealExpr* left, MPrsRealExpr* right);
MPrsRealExpr* MPrsMakeIntToReal(BScriptParser* parser, int code, MPrsExpression* operand);
MPrsExpression* MPrsMakeRealToInt(BScriptParser* parser, int code, MPrsRealExpr* operand);
// The array is named and not passed as a node, so its identifier is released here; only the value
// searched for is an expression.
MPrsExpression* MPrsMakeSearch(BScriptParser* parser, char* name, MPrsExpression* value);
MPrsExpression* MPrsMakeArraySize(BScriptParser* parser, char* name);
MPrsExpression* MPrsMakeSliceInfo(BScriptParser* parser, int code, MPrsExpression* first, MPrsExpression* second);
MPrsExpression* MPrsMakeTransform(BScriptParser* parser, int code, MPrsExpression* operand);
MPrsExpression* MPrsMakeZoneInfo(BScriptParser* parser, int code, MPrsExpression* operand);
MPrsExpression* MPrsMakeFindGroup(BScriptParser* parser, MPrsStringExpr* name);
MPrsExpression* MPrsMakeFindModOrTarget(BScriptParser* parser, MPrsExpression* group, MPrsExpression* mod,
                                        MPrsStringExpr* name);
// A built-in statement used as a value (expression kind 50); a null statement still gives it.
MPrsExpression* MPrsMakeFunctionCall(BScriptParser* parser, MPrsStatement* statement);
// Turns an identifier into an integer expression, which lets it be used with built-ins that take
// an expression and not a name.
MPrsExpression* MPrsMakeExpressionGetId(BScriptParser* parser, char* name);
// Both names are released in every case, including when the first one is refused, so the action
// must not release either of them afterwards.
MPrsExpression* MPrsMakeArrayEqual(BScriptParser* parser, char* first, char* second);
// `literal` (code 115) is a string literal, freed here.
MPrsStringExpr* MPrsMakeStringExpr(BScriptParser* parser, int code, char* literal, MPrsExpression* integer,
                                   MPrsRealExpr* real, MPrsStringExpr* left, MPrsStringExpr* right);
MPrsStringExpr* MPrsMakeStringExprGEPD(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                       MPrsExpression* e3, MPrsExpression* e4);
// Takes the same four integer operands as MPrsMakeStringExprGEPD, so a mix-up between the two is
// not caught by the compiler.
MPrsStringExpr* MPrsMakeStringExprGEPD_M(BScriptParser* parser, MPrsExpression* e1, MPrsExpression* e2,
                                         MPrsExpression* e3, MPrsExpression* e4);
// Despite the word Statement in its name, this gives a string expression. It is used directly as a
// string operand and cannot go through MPrsMakeFunctionCall, which accepts statements.
MPrsStringExpr* MPrsMakeStatementGetStringExpr2(BScriptParser* parser, int code, MPrsExpression* first,
                                                MPrsExpression* second);
// Does the same for forms with three integer operands. The number of operands decides between the
// two functions, and the code selects the form within each.
MPrsStringExpr* MPrsMakeStatementGetStringExpr3(BScriptParser* parser, int code, MPrsExpression* e1,
                                                MPrsExpression* e2, MPrsExpression* e3);
