/* Grammar of the version-2 text patch format (LALR(1)): one declaration, then one root element.
   Every element's attributes and children stand in one fixed order; optional children are
   spelled out as alternatives so that a "<" can always be shifted before the keyword after it
   decides. The actions hand each element to the reader through the T2Prs callbacks, depth first
   in document order.

   Errors: the grammar has no error rules, so the first token that fits nowhere reports "syntax
   error" and the parse stops; the tag lists still on the stack are freed by the destructors. */

%require "3.8"
%define api.pure full
%define api.prefix {T2Patch}
%define api.token.prefix {T2TOK_}
%define parse.error simple

%parse-param {BT2PatchParser* reader}
%lex-param {BT2PatchParser* reader}

%code requires {
#include "Engine/StoredForms/T2PatchActions.h"
}

%union {
    const char* text;
    BT2PrsVTag* tag;
    BT2PrsVTagList* list;
    BT2PrsVTagListList* lists;
}

%code provides {
// Pulls the next token from the reader's scanner.
int T2Patchlex(T2PATCHSTYPE* value, BT2PatchParser* reader);
}

%code {
#include <cstdlib>

// Room for 200 states, doubled when full up to 1000; deeper documents stop with "memory exhausted".
#define YYINITDEPTH 200
#define YYMAXDEPTH 1000

static void T2Patcherror(BT2PatchParser* reader, const char* message)
{
    T2PatchParseError(reader, message);
}

namespace {

constexpr const char* kNameName = "name";
constexpr const char* kIndexName = "index";
constexpr const char* kTypeName = "type";
constexpr const char* kVersionName = "version";

// Decimal text to integer: an optional sign and the leading digits, 0 when there are none.
int ToInt(const char* text)
{
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

// The list with a "version" tag appended and the scope set.
BT2PrsVTagList* Versioned(BT2PatchParser* reader, BT2PrsVTagList* list, const char* version, int scope)
{
    list = T2PrsAppendVTagList(reader, list, T2PrsMakeVTag(reader, kVersionName, version));
    return scope != 0 ? T2PrsSetScopeVTagList(reader, list, scope) : list;
}

// A list that starts with an "index" tag, followed by the tags of each list given (taken).
BT2PrsVTagList* Indexed(BT2PatchParser* reader, const char* index, BT2PrsVTagList* tags, BT2PrsVTagList* more)
{
    BT2PrsVTagList* list = T2PrsMakeVTagList(reader, T2PrsMakeVTag(reader, kIndexName, index));
    list = T2PrsConcatVTagList(reader, list, tags);
    return more != nullptr ? T2PrsConcatVTagList(reader, list, more) : list;
}

void Set(BT2PatchParser* reader, int kind, BT2PrsVTagList* first, BT2PrsVTagList* second = nullptr,
         BT2PrsVTagListList* lists = nullptr)
{
    T2PrsSet(reader, kind, first, second, nullptr, nullptr, lists);
}

} // namespace
}

%token STRING 258
%token LQ 259 QG 260 LT 261 GT 262 ETAG 263 SLASHGT 264
%token KW_XML 265
%token KW_T2_BANK 266
%token KW_T2_PROGRAM 267
%token KW_T2_CONTAINER 268
%token KW_T2_GROUP 269
%token KW_T2_ZONE 270
%token KW_T2_INTMOD 271
%token KW_T2_EXTMOD 272
%token KW_T2_PRESET 274
%token KW_T2_EFFECT 275
%token KW_PROGRAMS 276
%token KW_SLOTS 277
%token KW_LOOP 278
%token KW_NAME 279
%token KW_INDEX 280
%token KW_TYPE 281
%token KW_GROUPIDX 282
%token KW_VERSION 283
%token KW_V 284
%token KW_VALUE 285
%token KW_PLAYPOSOFFSET 286
%token KW_LOOPOFFSET 287
%token KW_PLAYBACKMODE 288
%token KW_STARTCRITERIA 289
%token KW_TARGETS 290
%token KW_TARGET 291
%token KW_SLICES 292
%token KW_SLICE 293
%token KW_ZLES 294
%token KW_ZLE 295
%token KW_SEGMENT 296
%token KW_COMPRESSOR 297
%token KW_INVERTER 298
%token KW_DYX 299
%token KW_LIMITER 300
%token KW_GAINER 301
%token KW_SURROUNDPANNER 302
%token KW_LOFI 303
%token KW_SHAPER 304
%token KW_STEREO 305
%token KW_FILTER 306
%token KW_DISTORTION 307
%token KW_SHREVIK 308
%token KW_ROTATOR 309
%token KW_STRUMEL 310
%token KW_CABINET 311
%token KW_DELAY 312
%token KW_CHORUS 313
%token KW_SENDLEVELS 314
%token KW_IRC 315
%token KW_FLANGER 316
%token KW_PHASER 317
%token KW_REVERB 318
%token KW_POLYPHONY 319
%token KW_VOICEGROUP 320
%token KW_GROUPSTART 321
%token KW_LFO 322
%token KW_ENVELOPE 323
%token KW_ARPEGG 324
%token KW_ENVFOLLOW 325
%token KW_GLIDE 326
%token KW_MODTABLE 327
%token KW_MODCURVE 328
%token KW_GROUPS 329
%token KW_ZONES 330
%token KW_LOOPS 331
%token KW_INTMODULATORS 332
%token KW_EXTMODULATORS 333
%token KW_STATMODULATORS 334
%token KW_GROUPINSERTFX 335
%token KW_PARAMETERS 336
%token KW_SAMPLE 338
%token KW_PROGRAMINSERTFX 339
%token KW_PROGRAMSENDFX 340
%token KW_FXCHAIN 341
%token KW_OUTPUT 342
%token KW_OUTPUTS 343
%token KW_OUTPUTSNEXTPLUGIN 344
%token KW_SCRIPT 345
%token KW_SCRIPTS 346
%token KW_AUTOMATION 347
%token KW_AUTOBJ 348
%token KW_MORPHGROUPS 349
%token KW_MORPHGROUP 350
%token KW_MORPHMAPS 351
%token KW_MORPHMAP 352
%token UNUSED_273 273 UNUSED_337 337
/* A whole <V name="..." value="..."/> in its common spelling, which the scanner reads in one go and
   hands over as its tag; the same element spelt otherwise arrives token by token. */
%token <tag> VTAG 353

%type <text> STRING
%type <tag> vtag
%type <list> taglist fxtype source modtable modtable_opt target slice slice_list zle zle_list output_body
%type <lists> targets target_list

%destructor { delete $$; } <tag> <list>
%destructor { T2PrsFreeVTagListList($$); } <lists>

%start document

%%

document:
    LQ KW_XML KW_VERSION '=' STRING QG root
  ;

root: bank | container | program | preset | outputs ;

vtag:
    VTAG { $$ = $1; }
  | LT KW_V KW_NAME '=' STRING KW_VALUE '=' STRING SLASHGT { $$ = T2PrsMakeVTag(reader, $5, $8); }
  | LT KW_V KW_NAME '=' STRING KW_VALUE '=' STRING GT ETAG KW_V GT { $$ = T2PrsMakeVTag(reader, $5, $8); }
  ;

taglist:
    vtag { $$ = T2PrsMakeVTagList(reader, $1); }
  | taglist vtag { $$ = T2PrsAppendVTagList(reader, $1, $2); }
  ;

params_open: LT KW_PARAMETERS { T2PrsParametersBeginNotify(reader); } ;

parameters:
    params_open SLASHGT
  | params_open GT ETAG KW_PARAMETERS GT { T2PrsParametersEndNotify(reader); }
  | params_open GT taglist ETAG KW_PARAMETERS GT { T2PrsParametersEndNotify(reader); Set(reader, 9, $3); }
  ;

bank:
    LT KW_T2_BANK KW_NAME '=' STRING KW_VERSION '=' STRING GT
        { T2PrsCreateBank(reader, $5, $8); T2PrsSetContext(reader, 1); }
    parameters bank_rest ETAG KW_T2_BANK GT
        { T2PrsCloseBank(reader); T2PrsLeaveContext(reader); }
  ;
bank_rest: scripts outputs bank_slots | outputs bank_slots ;
bank_slots: outputsnext slots | slots ;

outputs:
    LT KW_OUTPUTS SLASHGT
  | LT KW_OUTPUTS GT ETAG KW_OUTPUTS GT
  | LT KW_OUTPUTS GT { T2PrsSetContext(reader, 20); } parameters outputs_opt ETAG KW_OUTPUTS GT { T2PrsLeaveContext(reader); }
  ;
outputs_opt: %empty | outputs_opt output ;

output:
    LT KW_OUTPUT KW_INDEX '=' STRING { T2PrsSetOutputIdx(reader, ToInt($5)); }
    KW_NAME '=' STRING KW_VERSION '=' STRING GT output_body ETAG KW_OUTPUT GT
        {
            BT2PrsVTagList* list = T2PrsAppendVTagList(reader, $14, T2PrsMakeVTag(reader, kNameName, $9));
            Set(reader, 15, T2PrsAppendVTagList(reader, list, T2PrsMakeVTag(reader, kVersionName, $12)));
        }
  ;
output_body:
    taglist { $$ = $1; }
  | params_open GT taglist ETAG KW_PARAMETERS GT { T2PrsParametersEndNotify(reader); } fxchain { $$ = $3; }
  ;

container:
    LT KW_T2_CONTAINER KW_INDEX '=' STRING KW_NAME '=' STRING KW_TYPE '=' STRING KW_VERSION '=' STRING GT
        { T2PrsCreateProgramContainer(reader, $5, $8, $11, $14); T2PrsSetContext(reader, 2); }
    parameters container_rest ETAG KW_T2_CONTAINER GT
        { T2PrsCloseProgramContainer(reader); T2PrsLeaveContext(reader); }
  ;
container_rest: automation polyphony programs | polyphony programs ;

program:
    LT KW_T2_PROGRAM KW_INDEX '=' STRING KW_NAME '=' STRING KW_VERSION '=' STRING GT
        { T2PrsCreateProgram(reader, $5, $8, $11); T2PrsSetContext(reader, 3); }
    parameters scripts program_rest ETAG KW_T2_PROGRAM GT
        { T2PrsCloseProgram(reader); T2PrsLeaveContext(reader); }
  ;
program_rest: automation program_morph | program_morph ;
program_morph: morphgroups morphmaps program_fx | program_fx ;
program_fx: polyphony programinsertfx programsendfx groups zones ;

group:
    LT KW_T2_GROUP KW_INDEX '=' STRING KW_NAME '=' STRING KW_VERSION '=' STRING GT
        { T2PrsCreateGroup(reader, $5, $8, $11); T2PrsSetContext(reader, 4); }
    parameters group_rest ETAG KW_T2_GROUP GT
        { T2PrsCloseGroup(reader); T2PrsLeaveContext(reader); }
  ;
group_rest: automation group_body | group_body ;
group_body: playposoffset loopoffset groupstart playbackmode groupinsertfx intmodulators extmodulators ;

zone:
    LT KW_T2_ZONE KW_INDEX '=' STRING KW_GROUPIDX '=' STRING KW_VERSION '=' STRING GT
        { T2PrsCreateZone(reader, $5, $8, $11); T2PrsSetContext(reader, 5); }
    parameters loops sample zone_rest ETAG KW_T2_ZONE GT
        { T2PrsCloseZone(reader); T2PrsLeaveContext(reader); }
  ;
zone_rest: slices | slices zles ;

effect:
    LT KW_T2_EFFECT KW_INDEX '=' STRING KW_VERSION '=' STRING GT taglist fxtype ETAG KW_T2_EFFECT GT
        { Set(reader, 1, T2PrsSetScopeVTagList(reader, Versioned(reader, $10, $8, 0), ToInt($5)), $11); }
  ;

intmod:
    LT KW_T2_INTMOD KW_INDEX '=' STRING KW_VERSION '=' STRING GT targets taglist source ETAG KW_T2_INTMOD GT
        { Set(reader, 2, T2PrsSetScopeVTagList(reader, Versioned(reader, $11, $8, 0), ToInt($5)), $12, $10); }
  ;

extmod:
    LT KW_T2_EXTMOD KW_INDEX '=' STRING KW_VERSION '=' STRING GT targets taglist modtable_opt ETAG KW_T2_EXTMOD GT
        { Set(reader, 3, T2PrsSetScopeVTagList(reader, Versioned(reader, $11, $8, 0), ToInt($5)), $12, $10); }
  ;

targets:
    LT KW_TARGETS GT { T2PrsSetContext(reader, 12); } target_list ETAG KW_TARGETS GT
        { T2PrsLeaveContext(reader); $$ = $5; }
  ;
target_list:
    target { $$ = T2PrsAppendVTagListList(reader, nullptr, $1); }
  | target_list target { $$ = T2PrsAppendVTagListList(reader, $1, $2); }
  ;
target:
    LT KW_TARGET KW_INDEX '=' STRING GT taglist modtable_opt ETAG KW_TARGET GT { $$ = Indexed(reader, $5, $7, $8); }
  ;

modtable:
    LT KW_MODTABLE KW_VERSION '=' STRING GT taglist ETAG KW_MODTABLE GT { $$ = Versioned(reader, $7, $5, 0); }
  | LT KW_MODCURVE KW_VERSION '=' STRING GT taglist ETAG KW_MODCURVE GT { $$ = Versioned(reader, $7, $5, 0); }
  ;
modtable_opt: %empty { $$ = nullptr; } | modtable { $$ = $1; } ;

sample:
    LT KW_SAMPLE GT { T2PrsSampleBeginNotify(reader); } taglist ETAG KW_SAMPLE GT
        { T2PrsSampleEndNotify(reader); Set(reader, 8, $5); }
  ;

slices:
    LT KW_SLICES SLASHGT
  | LT KW_SLICES GT ETAG KW_SLICES GT
  | LT KW_SLICES GT { T2PrsSetContext(reader, 14); } slice_list ETAG KW_SLICES GT
        { Set(reader, 10, $5); T2PrsLeaveContext(reader); }
  ;
slice_list: slice { $$ = $1; } | slice_list slice { $$ = T2PrsConcatVTagList(reader, $1, $2); } ;
slice: LT KW_SLICE KW_INDEX '=' STRING GT taglist ETAG KW_SLICE GT { $$ = Indexed(reader, $5, $7, nullptr); } ;

zles:
    LT KW_ZLES SLASHGT
  | LT KW_ZLES GT ETAG KW_ZLES GT
  | LT KW_ZLES GT { T2PrsSetContext(reader, 15); } zle_list ETAG KW_ZLES GT
        { Set(reader, 11, $5); T2PrsLeaveContext(reader); }
  ;
zle_list: zle { $$ = $1; } | zle_list zle { $$ = T2PrsConcatVTagList(reader, $1, $2); } ;
zle: LT KW_ZLE KW_INDEX '=' STRING GT taglist ETAG KW_ZLE GT { $$ = Indexed(reader, $5, $7, nullptr); } ;

preset:
    LT KW_T2_PRESET KW_VERSION '=' STRING GT { T2PrsCreatePreset(reader, $5); } preset_body ETAG KW_T2_PRESET GT
        { T2PrsClosePreset(reader); }
  ;
preset_body: playbackmode | intmod | effect | modtable { Set(reader, 4, $1); } | fxchain | script ;

fxtype:
    LT KW_DELAY KW_VERSION '=' STRING GT taglist ETAG KW_DELAY GT { $$ = Versioned(reader, $7, $5, 44); }
  |     LT KW_CHORUS KW_VERSION '=' STRING GT taglist ETAG KW_CHORUS GT { $$ = Versioned(reader, $7, $5, 40); }
  |     LT KW_FLANGER KW_VERSION '=' STRING GT taglist ETAG KW_FLANGER GT { $$ = Versioned(reader, $7, $5, 41); }
  |     LT KW_PHASER KW_VERSION '=' STRING GT taglist ETAG KW_PHASER GT { $$ = Versioned(reader, $7, $5, 42); }
  |     LT KW_REVERB KW_VERSION '=' STRING GT taglist ETAG KW_REVERB GT { $$ = Versioned(reader, $7, $5, 43); }
  |     LT KW_SENDLEVELS KW_VERSION '=' STRING GT taglist ETAG KW_SENDLEVELS GT { $$ = Versioned(reader, $7, $5, 45); }
  |     LT KW_IRC KW_VERSION '=' STRING GT { T2PrsIRCBeginNotify(reader); } taglist ETAG KW_IRC GT
        { T2PrsIRCEndNotify(reader); $$ = Versioned(reader, $8, $5, 46); }
  |     LT KW_COMPRESSOR KW_VERSION '=' STRING GT taglist ETAG KW_COMPRESSOR GT { $$ = Versioned(reader, $7, $5, 26); }
  |     LT KW_INVERTER KW_VERSION '=' STRING GT taglist ETAG KW_INVERTER GT { $$ = Versioned(reader, $7, $5, 29); }
  |     LT KW_DYX KW_VERSION '=' STRING GT taglist ETAG KW_DYX GT { $$ = Versioned(reader, $7, $5, 30); }
  |     LT KW_LIMITER KW_VERSION '=' STRING GT taglist ETAG KW_LIMITER GT { $$ = Versioned(reader, $7, $5, 27); }
  |     LT KW_GAINER KW_VERSION '=' STRING GT taglist ETAG KW_GAINER GT { $$ = Versioned(reader, $7, $5, 28); }
  |     LT KW_SURROUNDPANNER KW_VERSION '=' STRING GT taglist ETAG KW_SURROUNDPANNER GT { $$ = Versioned(reader, $7, $5, 31); }
  |     LT KW_LOFI KW_VERSION '=' STRING GT taglist ETAG KW_LOFI GT { $$ = Versioned(reader, $7, $5, 32); }
  |     LT KW_SHAPER KW_VERSION '=' STRING GT taglist ETAG KW_SHAPER GT { $$ = Versioned(reader, $7, $5, 38); }
  |     LT KW_STEREO KW_VERSION '=' STRING GT taglist ETAG KW_STEREO GT { $$ = Versioned(reader, $7, $5, 39); }
  |     LT KW_DISTORTION KW_VERSION '=' STRING GT taglist ETAG KW_DISTORTION GT { $$ = Versioned(reader, $7, $5, 33); }
  |     LT KW_SHREVIK KW_VERSION '=' STRING GT taglist ETAG KW_SHREVIK GT { $$ = Versioned(reader, $7, $5, 34); }
  |     LT KW_ROTATOR KW_VERSION '=' STRING GT taglist ETAG KW_ROTATOR GT { $$ = Versioned(reader, $7, $5, 35); }
  |     LT KW_STRUMEL KW_VERSION '=' STRING GT taglist ETAG KW_STRUMEL GT { $$ = Versioned(reader, $7, $5, 36); }
  |     LT KW_CABINET KW_VERSION '=' STRING GT taglist ETAG KW_CABINET GT { $$ = Versioned(reader, $7, $5, 37); }
  |     LT KW_FILTER KW_TYPE '=' STRING KW_VERSION '=' STRING GT taglist ETAG KW_FILTER GT
        { $$ = Versioned(reader, T2PrsAppendVTagList(reader, $10, T2PrsMakeVTag(reader, kTypeName, $5)), $8, 25); }
  ;
source:
    LT KW_LFO KW_TYPE '=' STRING KW_VERSION '=' STRING GT taglist ETAG KW_LFO GT
        { $$ = Versioned(reader, T2PrsAppendVTagList(reader, $10, T2PrsMakeVTag(reader, kTypeName, $5)), $8, 20); }
  |     LT KW_ENVELOPE KW_TYPE '=' STRING KW_VERSION '=' STRING GT taglist ETAG KW_ENVELOPE GT
        { $$ = Versioned(reader, T2PrsAppendVTagList(reader, $10, T2PrsMakeVTag(reader, kTypeName, $5)), $8, 21); }
  |     LT KW_ENVFOLLOW KW_TYPE '=' STRING KW_VERSION '=' STRING GT taglist ETAG KW_ENVFOLLOW GT
        { $$ = Versioned(reader, T2PrsAppendVTagList(reader, $10, T2PrsMakeVTag(reader, kTypeName, $5)), $8, 22); }
  |     LT KW_ARPEGG KW_TYPE '=' STRING KW_VERSION '=' STRING GT taglist ETAG KW_ARPEGG GT
        { $$ = Versioned(reader, T2PrsAppendVTagList(reader, $10, T2PrsMakeVTag(reader, kTypeName, $5)), $8, 23); }
  |     LT KW_GLIDE KW_TYPE '=' STRING KW_VERSION '=' STRING GT taglist ETAG KW_GLIDE GT
        { $$ = Versioned(reader, T2PrsAppendVTagList(reader, $10, T2PrsMakeVTag(reader, kTypeName, $5)), $8, 24); }
  ;
outputsnext:
    LT KW_OUTPUTSNEXTPLUGIN SLASHGT
  |     LT KW_OUTPUTSNEXTPLUGIN GT ETAG KW_OUTPUTSNEXTPLUGIN GT
  |     LT KW_OUTPUTSNEXTPLUGIN GT { T2PrsSetContext(reader, 21); } output_list ETAG KW_OUTPUTSNEXTPLUGIN GT { T2PrsLeaveContext(reader); }
  ;
output_list: output | output_list output ;
slots:
    LT KW_SLOTS SLASHGT
  |     LT KW_SLOTS GT { T2PrsSetContext(reader, 18); } container_list ETAG KW_SLOTS GT { T2PrsLeaveContext(reader); }
  ;
container_list: container | container_list container ;
programs:
    LT KW_PROGRAMS SLASHGT
  |     LT KW_PROGRAMS GT { T2PrsSetContext(reader, 17); } program_list ETAG KW_PROGRAMS GT { T2PrsLeaveContext(reader); }
  ;
program_list: program | program_list program ;
groups:
    LT KW_GROUPS SLASHGT
  |     LT KW_GROUPS GT ETAG KW_GROUPS GT
  |     LT KW_GROUPS GT group_list ETAG KW_GROUPS GT
  ;
group_list: group | group_list group ;
zones:
    LT KW_ZONES SLASHGT
  |     LT KW_ZONES GT ETAG KW_ZONES GT
  |     LT KW_ZONES GT zone_list ETAG KW_ZONES GT
  ;
zone_list: zone | zone_list zone ;
scripts:
    LT KW_SCRIPTS SLASHGT
  |     LT KW_SCRIPTS GT ETAG KW_SCRIPTS GT
  |     LT KW_SCRIPTS GT { T2PrsSetContext(reader, 19); } script_list ETAG KW_SCRIPTS GT { T2PrsLeaveContext(reader); }
  ;
script_list: script | script_list script ;
automation:
    LT KW_AUTOMATION SLASHGT
  |     LT KW_AUTOMATION GT ETAG KW_AUTOMATION GT
  |     LT KW_AUTOMATION GT { T2PrsSetContext(reader, 22); } autobj_list ETAG KW_AUTOMATION GT { T2PrsLeaveContext(reader); }
  ;
autobj_list: autobj | autobj_list autobj ;
morphgroups:
    LT KW_MORPHGROUPS SLASHGT
  |     LT KW_MORPHGROUPS GT ETAG KW_MORPHGROUPS GT
  |     LT KW_MORPHGROUPS GT { T2PrsSetContext(reader, 23); } morphgroup_list ETAG KW_MORPHGROUPS GT { T2PrsLeaveContext(reader); }
  ;
morphgroup_list: morphgroup | morphgroup_list morphgroup ;
morphmaps:
    LT KW_MORPHMAPS SLASHGT
  |     LT KW_MORPHMAPS GT ETAG KW_MORPHMAPS GT
  |     LT KW_MORPHMAPS GT { T2PrsSetContext(reader, 24); } morphmap_list ETAG KW_MORPHMAPS GT { T2PrsLeaveContext(reader); }
  ;
morphmap_list: morphmap | morphmap_list morphmap ;
polyphony:
    LT KW_POLYPHONY SLASHGT
  |     LT KW_POLYPHONY GT { T2PrsSetContext(reader, 16); } voicegroup_list ETAG KW_POLYPHONY GT { T2PrsLeaveContext(reader); }
  ;
voicegroup_list: voicegroup | voicegroup_list voicegroup ;
programinsertfx:
    LT KW_PROGRAMINSERTFX SLASHGT
  |     LT KW_PROGRAMINSERTFX GT ETAG KW_PROGRAMINSERTFX GT
  |     LT KW_PROGRAMINSERTFX GT { T2PrsSetContext(reader, 8); } effect_list_pi ETAG KW_PROGRAMINSERTFX GT { T2PrsLeaveContext(reader); }
  ;
effect_list_pi: effect | effect_list_pi effect ;
programsendfx:
    LT KW_PROGRAMSENDFX SLASHGT
  |     LT KW_PROGRAMSENDFX GT ETAG KW_PROGRAMSENDFX GT
  |     LT KW_PROGRAMSENDFX GT { T2PrsSetContext(reader, 9); } effect_list_ps ETAG KW_PROGRAMSENDFX GT { T2PrsLeaveContext(reader); }
  ;
effect_list_ps: effect | effect_list_ps effect ;
groupinsertfx:
    LT KW_GROUPINSERTFX SLASHGT
  |     LT KW_GROUPINSERTFX GT ETAG KW_GROUPINSERTFX GT
  |     LT KW_GROUPINSERTFX GT { T2PrsSetContext(reader, 7); } effect_list_gi ETAG KW_GROUPINSERTFX GT { T2PrsLeaveContext(reader); }
  ;
effect_list_gi: effect | effect_list_gi effect ;
fxchain:
    LT KW_FXCHAIN SLASHGT
  |     LT KW_FXCHAIN GT ETAG KW_FXCHAIN GT
  |     LT KW_FXCHAIN GT effect_list_fc ETAG KW_FXCHAIN GT
  ;
effect_list_fc: effect | effect_list_fc effect ;
groupstart:
    LT KW_GROUPSTART SLASHGT
  |     LT KW_GROUPSTART GT ETAG KW_GROUPSTART GT
  |     LT KW_GROUPSTART GT { T2PrsSetContext(reader, 13); } startcriteria_list ETAG KW_GROUPSTART GT { T2PrsLeaveContext(reader); }
  ;
startcriteria_list: startcriteria | startcriteria_list startcriteria ;
intmodulators:
    LT KW_INTMODULATORS SLASHGT
  |     LT KW_INTMODULATORS GT ETAG KW_INTMODULATORS GT
  |     LT KW_INTMODULATORS GT { T2PrsSetContext(reader, 10); } intmod_list ETAG KW_INTMODULATORS GT { T2PrsLeaveContext(reader); }
  ;
intmod_list: intmod | intmod_list intmod ;
extmodulators:
    LT KW_EXTMODULATORS SLASHGT
  |     LT KW_EXTMODULATORS GT ETAG KW_EXTMODULATORS GT
  |     LT KW_EXTMODULATORS GT { T2PrsSetContext(reader, 11); } extmod_list ETAG KW_EXTMODULATORS GT { T2PrsLeaveContext(reader); }
  ;
extmod_list: extmod | extmod_list extmod ;
loops:
    LT KW_LOOPS SLASHGT
  |     LT KW_LOOPS GT ETAG KW_LOOPS GT
  |     LT KW_LOOPS GT { T2PrsSetContext(reader, 6); } loop_list ETAG KW_LOOPS GT { T2PrsLeaveContext(reader); }
  ;
loop_list: loop | loop_list loop ;
script:
    LT KW_SCRIPT KW_INDEX '=' STRING KW_VERSION '=' STRING GT taglist ETAG KW_SCRIPT GT { Set(reader, 16, T2PrsSetScopeVTagList(reader, Versioned(reader, $10, $8, 0), ToInt($5))); }
  ;
autobj:
    LT KW_AUTOBJ KW_VERSION '=' STRING GT taglist ETAG KW_AUTOBJ GT { Set(reader, 17, Versioned(reader, $7, $5, 0)); }
  ;
morphgroup:
    LT KW_MORPHGROUP KW_VERSION '=' STRING GT taglist ETAG KW_MORPHGROUP GT { Set(reader, 18, Versioned(reader, $7, $5, 0)); }
  ;
morphmap:
    LT KW_MORPHMAP KW_VERSION '=' STRING GT taglist ETAG KW_MORPHMAP GT { Set(reader, 19, Versioned(reader, $7, $5, 0)); }
  ;
voicegroup:
    LT KW_VOICEGROUP KW_INDEX '=' STRING KW_VERSION '=' STRING GT taglist ETAG KW_VOICEGROUP GT { Set(reader, 12, T2PrsSetScopeVTagList(reader, Versioned(reader, $10, $8, 0), ToInt($5))); }
  ;
playposoffset:
    LT KW_PLAYPOSOFFSET KW_VERSION '=' STRING SLASHGT
  |     LT KW_PLAYPOSOFFSET KW_VERSION '=' STRING GT ETAG KW_PLAYPOSOFFSET GT
  |     LT KW_PLAYPOSOFFSET KW_VERSION '=' STRING GT taglist ETAG KW_PLAYPOSOFFSET GT { Set(reader, 13, Versioned(reader, $7, $5, 0)); }
  ;
loopoffset:
    LT KW_LOOPOFFSET KW_VERSION '=' STRING SLASHGT
  |     LT KW_LOOPOFFSET KW_VERSION '=' STRING GT ETAG KW_LOOPOFFSET GT
  |     LT KW_LOOPOFFSET KW_VERSION '=' STRING GT taglist ETAG KW_LOOPOFFSET GT { Set(reader, 14, Versioned(reader, $7, $5, 0)); }
  ;
startcriteria:
    LT KW_STARTCRITERIA KW_INDEX '=' STRING KW_VERSION '=' STRING GT taglist ETAG KW_STARTCRITERIA GT { Set(reader, 5, T2PrsSetScopeVTagList(reader, Versioned(reader, $10, $8, 0), ToInt($5))); }
  ;
playbackmode:
    LT KW_PLAYBACKMODE KW_VERSION '=' STRING SLASHGT
  |     LT KW_PLAYBACKMODE KW_VERSION '=' STRING GT ETAG KW_PLAYBACKMODE GT
  |     LT KW_PLAYBACKMODE KW_VERSION '=' STRING GT taglist ETAG KW_PLAYBACKMODE GT { Set(reader, 6, Versioned(reader, $7, $5, 0)); }
  ;
loop:
    LT KW_LOOP KW_INDEX '=' STRING KW_VERSION '=' STRING GT taglist ETAG KW_LOOP GT { Set(reader, 7, T2PrsSetScopeVTagList(reader, Versioned(reader, $10, $8, 0), ToInt($5))); }
  ;

%%
