/* Grammar of the modulation expression language (LALR(1)). The actions build the program through
   the builders of BModParser; a builder may return null, and the builders release what a null
   operand leaves behind, so the actions pass every value on unchecked.

   Errors: bison reports "syntax error" at the first token that does not fit, then pops the open
   constructs innermost first until one has an error rule below; that rule reports its own message
   and the parse stops. The parser never continues after an error: ParseError has already
   discarded everything built, so the values left on the stack are not touched again (hence no
   %destructor). */

%require "3.8"
%define api.pure full
%define api.prefix {Mod}
%define api.token.prefix {MODTOK_}
%define parse.error simple

%parse-param {BModParser* parser}
%lex-param {BModParser* parser}

%code requires {
class BModParser;
struct ModPExpression;
struct ModPStatement;
}

%union {
    int reg;
    float number;
    ModPExpression* expression;
    ModPStatement* statement;
}

%code provides {
// Pulls the next token from the scanner of the parser's engine.
int Modlex(MODSTYPE* value, BModParser* parser);
// Hands a parse message to the program being compiled (BModParser::ParseError).
void ModParseError(BModParser* parser, const char* message);
}

%code {
#include "Engine/Modulation/BModParser.h"

// Room for 200 states, doubled when full up to 1000; deeper texts stop with "memory exhausted".
#define YYINITDEPTH 200
#define YYMAXDEPTH 1000

static void Moderror(BModParser* parser, const char* message)
{
    ModParseError(parser, message);
}

// An error rule: its message after bison's "syntax error", then the parse ends.
#define MOD_FAIL(message)                \
    do {                                 \
        ModParseError(parser, message);  \
        YYABORT;                         \
    } while (0)
}

%token NEWLINE
%token <number> NUMBER
%token <reg> REGISTER
%token ON INIT MODULATE NOTE RELEASE END IF ELSE MAKE_TABLE HAS_TAIL HAS_NO_TAIL
%token AND OR NOT VINVERT FTABLE
%token FCUBIC FCINV_FLIP FCINV_NEG FRANGE_BI FRANGE_UNI FABS
%token FCONV_U2N_ENV_A FCONV_N2U_ENV_A FCONV_U2N_ENV_D FCONV_N2U_ENV_D
%token ASSIGN GE LE
/* Known to the scanner, named by no rule. */
%token '&'

/* Weakest first. The comparisons sit between "not" and "+"; they need no entry, since a
   comparison joins two expressions into a condition and conditions are never operands. */
%left OR
%left AND
%precedence NOT
%left '+' '-'
%left '*' '/'
%precedence UMINUS

%type <statement> statements statement
%type <expression> expression condition

%start script

%%

script
    : items
    ;

items
    : item
    | items item
    ;

item
    : callback
    | NEWLINE
    ;

callback
    : ON INIT statements END ON NEWLINE         { ModPSetCallback(parser, $3, 'i'); }
    | ON MODULATE statements END ON NEWLINE     { ModPSetCallback(parser, $3, 'm'); }
    | ON NOTE statements END ON NEWLINE         { ModPSetCallback(parser, $3, 'n'); }
    | ON RELEASE statements END ON NEWLINE      { ModPSetCallback(parser, $3, 'r'); }
    ;

statements
    : statement                                 { $$ = $1; }
    | statements statement                      { $$ = ModPAppendStatement(parser, $1, $2); }
    ;

statement
    : NEWLINE                                   { $$ = nullptr; }
    | REGISTER ASSIGN expression NEWLINE        { $$ = ModPMakeAssignment(parser, $1, $3); }
    | REGISTER '[' expression ']' ASSIGN expression NEWLINE
                                                { $$ = ModPMakeTableAssignment(parser, $1, $3, $6); }
    | MAKE_TABLE '(' REGISTER ')' NEWLINE       { $$ = ModPMakeTable(parser, $3); }
    | HAS_TAIL '(' expression ')' NEWLINE       { $$ = ModPMakeHasTail(parser, $3); }
    | IF '(' condition ')' statements END IF NEWLINE
                                                { $$ = ModPMakeIfElse(parser, $3, $5, nullptr); }
    | IF '(' condition ')' statements ELSE statements END IF NEWLINE
                                                { $$ = ModPMakeIfElse(parser, $3, $5, $7); }

    | REGISTER error                            { MOD_FAIL("':=' expected"); }
    | REGISTER ASSIGN expression error          { MOD_FAIL("newline expected"); }
    | IF error                                  { MOD_FAIL("'(' expected"); }
    | IF '(' error                              { MOD_FAIL("boolean expression expected"); }
    | IF '(' condition error                    { MOD_FAIL("')' expected"); }
    | IF '(' condition ')' error                { MOD_FAIL("statement(s) expected"); }
    | IF '(' condition ')' statements error     { MOD_FAIL("'else' or 'end if' expected"); }
    | IF '(' condition ')' statements END error { MOD_FAIL("'end if' expected"); }
    | IF '(' condition ')' statements END IF error
                                                { MOD_FAIL("newline expected"); }
    | IF '(' condition ')' statements ELSE error
                                                { MOD_FAIL("statement(s) expected"); }
    | IF '(' condition ')' statements ELSE statements error
                                                { MOD_FAIL("'end if' expected"); }
    | IF '(' condition ')' statements ELSE statements END error
                                                { MOD_FAIL("'end if' expected"); }
    | IF '(' condition ')' statements ELSE statements END IF error
                                                { MOD_FAIL("newline expected"); }
    ;

expression
    : NUMBER                                    { $$ = ModPMakeFromValue(parser, $1); }
    | REGISTER                                  { $$ = ModPMakeFromRegister(parser, $1); }
    | expression '+' expression                 { $$ = ModPMakeBinary(parser, $1, $3, '+'); }
    | expression '-' expression                 { $$ = ModPMakeBinary(parser, $1, $3, '-'); }
    | expression '*' expression                 { $$ = ModPMakeBinary(parser, $1, $3, '*'); }
    | expression '/' expression                 { $$ = ModPMakeBinary(parser, $1, $3, '/'); }
    | '-' expression %prec UMINUS               { $$ = ModPMakeUnary(parser, $2, '-'); }
    | '(' expression ')'                        { $$ = $2; }
    | FCUBIC '(' expression ')'                 { $$ = ModPMakeUnary(parser, $3, 'c'); }
    | FCINV_FLIP '(' expression ')'             { $$ = ModPMakeUnary(parser, $3, 'f'); }
    | FCINV_NEG '(' expression ')'              { $$ = ModPMakeUnary(parser, $3, 'n'); }
    | FRANGE_BI '(' expression ')'              { $$ = ModPMakeUnary(parser, $3, 'b'); }
    | FRANGE_UNI '(' expression ')'             { $$ = ModPMakeUnary(parser, $3, 'u'); }
    | FABS '(' expression ')'                   { $$ = ModPMakeUnary(parser, $3, 'a'); }
    | FCONV_U2N_ENV_A '(' expression ')'        { $$ = ModPMakeUnary(parser, $3, '1'); }
    | FCONV_N2U_ENV_A '(' expression ')'        { $$ = ModPMakeUnary(parser, $3, '2'); }
    | FCONV_U2N_ENV_D '(' expression ')'        { $$ = ModPMakeUnary(parser, $3, '3'); }
    | FCONV_N2U_ENV_D '(' expression ')'        { $$ = ModPMakeUnary(parser, $3, '4'); }
    | FTABLE '(' REGISTER ',' expression ')'    { $$ = ModPMakeFromTable(parser, $3, $5); }
    | VINVERT '(' ')'                           { $$ = ModPMakeFromVFunc(parser, 'i'); }
    ;

condition
    : expression '<' expression                 { $$ = ModPMakeBinary(parser, $1, $3, '<'); }
    | expression '>' expression                 { $$ = ModPMakeBinary(parser, $1, $3, '>'); }
    | expression GE expression                  { $$ = ModPMakeBinary(parser, $1, $3, 'g'); }
    | expression LE expression                  { $$ = ModPMakeBinary(parser, $1, $3, 'l'); }
    | expression '=' expression                 { $$ = ModPMakeBinary(parser, $1, $3, '='); }
    | expression '#' expression                 { $$ = ModPMakeBinary(parser, $1, $3, '#'); }
    | NOT condition                             { $$ = ModPMakeUnary(parser, $2, '!'); }
    | '(' condition ')'                         { $$ = $2; }
    | condition AND condition                   { $$ = ModPMakeBinary(parser, $1, $3, '&'); }
    | condition OR condition                    { $$ = ModPMakeBinary(parser, $1, $3, '|'); }
    ;

%%
