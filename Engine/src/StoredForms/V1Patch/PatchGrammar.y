/* Grammar of the version-1 text patch format and of drum-sampler kits (LALR(1)): one
   declaration, then one root element. Attributes stand in one fixed order; an element's
   attribute values go to the reader's argument stack as they are read ("pstr"), before the next
   string is scanned into the scanner's shared buffer. Optional children are spelled out as
   alternatives so that a "<" can always be shifted before the keyword after it decides.

   A list handed to the reader in a mid-rule action is cleared on the stack at once: the reader
   owns it, and error recovery must not free it again.

   Errors: a tag that cannot be read inside a tag list is replaced by the erroneous tag (no tag),
   so the list keeps its readable tags; tokens are dropped until the list or its element can go
   on, and a new error is reported only after three tokens have been accepted. Without a tag
   list open the parse stops with 1. Tag lists still on the stack are freed by the destructors. */

%require "3.8"
%define api.pure full
%define api.prefix {Patch}
%define api.token.prefix {PTOK_}
%define parse.error simple

%parse-param {BPatchParser* reader}
%lex-param {BPatchParser* reader}

%code requires {
#include "Engine/StoredForms/PatchActions.h"
}

%union {
    const char* text;
    int flag;
    BPrsVTag* tag;
    BPrsVTagList* list;
}

%code provides {
// Pulls the next token from the reader's scanner.
int Patchlex(PATCHSTYPE* value, BPatchParser* reader);
}

%code {
// Room for 200 states, doubled when full up to 1000; deeper documents stop with "memory exhausted".
#define YYINITDEPTH 200
#define YYMAXDEPTH 1000

static void Patcherror(BPatchParser* reader, const char* message)
{
    PatchParseError(reader, message);
}

namespace {

void Set(BPatchParser* reader, int owner, int element, BPrsVTagList* list)
{
    PrsSetVTagList(reader, owner, element, list);
}

} // namespace
}

%token <text> STRING
%token LQ QG LT GT ETAG SLASHGT
%token <text> KW_XML
%token <text> KW_OVSS_BANK
%token <text> KW_OVSS_PROGRAM
%token <text> KW_OVSS_GROUP
%token <text> KW_OVSS_ZONE
%token <text> KW_OVSS_INTMOD
%token <text> KW_OVSS_EXTMOD
%token <text> KW_OVSS_STATMOD
%token <text> KW_OVSS_PRESET
%token <text> KW_LOOP
%token <text> KW_NAME
%token <text> KW_INDEX
%token <text> KW_TYPE
%token <text> KW_GROUPIDX
%token <text> KW_VERSION
%token <text> KW_VALUE
%token <text> KW_V
%token <text> KW_PARAMETERS
%token <text> KW_SAMPLE
%token <text> KW_SENDLEVELS
%token <text> KW_GROUPS
%token <text> KW_ZONES
%token <text> KW_LOOPS
%token <text> KW_POLYPHONY
%token <text> KW_GROUPSTART
%token <text> KW_INTMODULATORS
%token <text> KW_EXTMODULATORS
%token <text> KW_STATMODULATORS
%token <text> KW_PLAYPOSOFFSET
%token <text> KW_LOOPOFFSET
%token <text> KW_FILTER
%token <text> KW_GRAIN
%token <text> KW_STARTCRITERIA
%token <text> KW_VOICEGROUP
%token <text> KW_FXCOMPRESSOR
%token <text> KW_FXINVERTER
%token <text> KW_FXLOFI
%token <text> KW_FXSHAPER
%token <text> KW_FXSTEREO
%token <text> KW_FXFILTER
%token <text> KW_FXDISTORTION
%token <text> KW_FXDELAY
%token <text> KW_FXCHORUS
%token <text> KW_FXFLANGER
%token <text> KW_FXPHASER
%token <text> KW_FXREVERB
%token <text> KW_LFO
%token <text> KW_ENVELOPE
%token <text> KW_ARPEGG
%token <text> KW_ENVFOLLOW
%token <text> KW_GLIDE
%token <text> KW_XSYNC
%token <text> KW_MODTABLE
%token <text> KW_AUTOMATION
%token <text> KW_AUTOBJ
%token <text> KW_KETTLORPATCH
%token <text> KW_SAMPLESLOT
%token <text> KW_FILE
%token <text> KW_LOWVELO
%token <text> KW_HIGHVELO
%token <text> KW_LAYERVOLUME
%token <text> KW_LABEL
%token <text> KW_VOLUME
%token <text> KW_PAN
%token <text> KW_OUTPUT
%token <text> KW_MUTEGROUP
%token <text> KW_MIDICHANNEL
%token <text> KW_ROOTKEY
%token <text> KW_STATUS
%token <text> KW_LOWKEY
%token <text> KW_HIGHKEY
%token <text> KW_VATTACK
%token <text> KW_VHOLD
%token <text> KW_VDECAY
%token <text> KW_VSUSTAIN
%token <text> KW_VRELEASE
%token <text> KW_PDECAY1
%token <text> KW_PDECAY2
%token <text> KW_PBREAK
%token <text> KW_PAMOUNT
%token <text> KW_PITCH
%token <text> KW_FXSTART
%token <text> KW_FXLENGTH
%token <text> KW_FXCOUNT
%token <text> KW_SSTART
%token <text> KW_FXSTARTUNIT
%token <text> KW_FXLENGTHUNIT
%token <text> KW_SSTARTUNIT
%token <text> KW_TUNINGUNIT
%token <text> KW_MASTERAMOUNT
%token <text> KW_MODPRESETNAME
%token <text> KW_MODSRC0
%token <text> KW_MODSRC1
%token <text> KW_MODSRC2
%token <text> KW_MODSRC3
%token <text> KW_MODSRC4
%token <text> KW_MODSRC5
%token <text> KW_MODSRC6
%token <text> KW_MODSRC7
%token <text> KW_MODDEST0
%token <text> KW_MODDEST1
%token <text> KW_MODDEST2
%token <text> KW_MODDEST3
%token <text> KW_MODDEST4
%token <text> KW_MODDEST5
%token <text> KW_MODDEST6
%token <text> KW_MODDEST7
%token <text> KW_MODAMT0
%token <text> KW_MODAMT1
%token <text> KW_MODAMT2
%token <text> KW_MODAMT3
%token <text> KW_MODAMT4
%token <text> KW_MODAMT5
%token <text> KW_MODAMT6
%token <text> KW_MODAMT7
%token <text> KW_WAVESHAPER
%token <text> KW_BITREDUCTION

/* A whole <V name="..." value="..."/> in its common spelling, which the scanner reads in one go and
   hands over as its tag; the same element spelt otherwise arrives token by token. */
%token <tag> VTAG

%type <text> slotkey
%type <flag> kit_volume
%type <tag> vtag slot_attr
%type <list> taglist parameters zone_sample fxfilter fxfilter_body startcriteria startcriteria_body voicegroup
%type <list> modsource intmod extmod statmod slot_attrs
%type <list> sendlevels playposoffset loopoffset grain filter fxdelay fxchorus fxflanger fxphaser fxreverb fxcompressor fxinverter fxlofi fxshaper fxstereo fxdistortion


%destructor { delete $$; } <tag> <list>

%start document

%%

document:
    LQ KW_XML KW_VERSION '=' STRING QG root
  ;

root: bank | program | preset | kit ;

pstr: STRING { PrsPushString(reader, $1); } ;

/* ---- tags ---- */

vtag:
    /* It stands for its nine tokens, after which error messages are back on. */
    VTAG { $$ = $1; yyerrok; }
  | LT KW_V { PrsBeginVTag(reader); } KW_NAME '=' pstr KW_VALUE '=' pstr vtag_end { $$ = PrsMakeVTag(reader); }
  | error { PrsDropVTag(reader); $$ = nullptr; }
  ;
vtag_end: SLASHGT | GT ETAG KW_V GT ;

taglist:
    vtag { $$ = PrsMakeVTagList(reader, $1); }
  | taglist vtag { $$ = PrsAppendVTagList(reader, $1, $2); }
  ;

parameters: LT KW_PARAMETERS GT taglist ETAG KW_PARAMETERS GT { $$ = $4; } ;
zone_sample: LT KW_SAMPLE GT taglist ETAG KW_SAMPLE GT { $$ = $4; } ;

/* ---- simple elements: a version, then a list, nothing, or the empty tag ---- */

sendlevels:
    LT KW_SENDLEVELS KW_VERSION '=' pstr GT taglist ETAG KW_SENDLEVELS GT { $$ = $7; }
  | LT KW_SENDLEVELS KW_VERSION '=' pstr GT ETAG KW_SENDLEVELS GT { $$ = nullptr; }
  | LT KW_SENDLEVELS KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;
playposoffset:
    LT KW_PLAYPOSOFFSET KW_VERSION '=' pstr GT taglist ETAG KW_PLAYPOSOFFSET GT { $$ = $7; }
  | LT KW_PLAYPOSOFFSET KW_VERSION '=' pstr GT ETAG KW_PLAYPOSOFFSET GT { $$ = nullptr; }
  | LT KW_PLAYPOSOFFSET KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;
loopoffset:
    LT KW_LOOPOFFSET KW_VERSION '=' pstr GT taglist ETAG KW_LOOPOFFSET GT { $$ = $7; }
  | LT KW_LOOPOFFSET KW_VERSION '=' pstr GT ETAG KW_LOOPOFFSET GT { $$ = nullptr; }
  | LT KW_LOOPOFFSET KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;
grain:
    LT KW_GRAIN KW_VERSION '=' pstr GT taglist ETAG KW_GRAIN GT { $$ = $7; }
  | LT KW_GRAIN KW_VERSION '=' pstr GT ETAG KW_GRAIN GT { $$ = nullptr; }
  | LT KW_GRAIN KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;
filter:
    LT KW_FILTER KW_VERSION '=' pstr GT taglist ETAG KW_FILTER GT { $$ = $7; }
  | LT KW_FILTER KW_VERSION '=' pstr GT ETAG KW_FILTER GT { $$ = nullptr; }
  | LT KW_FILTER KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;
fxdelay:
    LT KW_FXDELAY KW_VERSION '=' pstr GT taglist ETAG KW_FXDELAY GT { $$ = $7; }
  | LT KW_FXDELAY KW_VERSION '=' pstr GT ETAG KW_FXDELAY GT { $$ = nullptr; }
  | LT KW_FXDELAY KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;
fxchorus:
    LT KW_FXCHORUS KW_VERSION '=' pstr GT taglist ETAG KW_FXCHORUS GT { $$ = $7; }
  | LT KW_FXCHORUS KW_VERSION '=' pstr GT ETAG KW_FXCHORUS GT { $$ = nullptr; }
  | LT KW_FXCHORUS KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;
fxflanger:
    LT KW_FXFLANGER KW_VERSION '=' pstr GT taglist ETAG KW_FXFLANGER GT { $$ = $7; }
  | LT KW_FXFLANGER KW_VERSION '=' pstr GT ETAG KW_FXFLANGER GT { $$ = nullptr; }
  | LT KW_FXFLANGER KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;
fxphaser:
    LT KW_FXPHASER KW_VERSION '=' pstr GT taglist ETAG KW_FXPHASER GT { $$ = $7; }
  | LT KW_FXPHASER KW_VERSION '=' pstr GT ETAG KW_FXPHASER GT { $$ = nullptr; }
  | LT KW_FXPHASER KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;
fxreverb:
    LT KW_FXREVERB KW_VERSION '=' pstr GT taglist ETAG KW_FXREVERB GT { $$ = $7; }
  | LT KW_FXREVERB KW_VERSION '=' pstr GT ETAG KW_FXREVERB GT { $$ = nullptr; }
  | LT KW_FXREVERB KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;
fxcompressor:
    LT KW_FXCOMPRESSOR KW_VERSION '=' pstr GT taglist ETAG KW_FXCOMPRESSOR GT { $$ = $7; }
  | LT KW_FXCOMPRESSOR KW_VERSION '=' pstr GT ETAG KW_FXCOMPRESSOR GT { $$ = nullptr; }
  | LT KW_FXCOMPRESSOR KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;
fxinverter:
    LT KW_FXINVERTER KW_VERSION '=' pstr GT taglist ETAG KW_FXINVERTER GT { $$ = $7; }
  | LT KW_FXINVERTER KW_VERSION '=' pstr GT ETAG KW_FXINVERTER GT { $$ = nullptr; }
  | LT KW_FXINVERTER KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;
fxlofi:
    LT KW_FXLOFI KW_VERSION '=' pstr GT taglist ETAG KW_FXLOFI GT { $$ = $7; }
  | LT KW_FXLOFI KW_VERSION '=' pstr GT ETAG KW_FXLOFI GT { $$ = nullptr; }
  | LT KW_FXLOFI KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;
fxshaper:
    LT KW_FXSHAPER KW_VERSION '=' pstr GT taglist ETAG KW_FXSHAPER GT { $$ = $7; }
  | LT KW_FXSHAPER KW_VERSION '=' pstr GT ETAG KW_FXSHAPER GT { $$ = nullptr; }
  | LT KW_FXSHAPER KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;
fxstereo:
    LT KW_FXSTEREO KW_VERSION '=' pstr GT taglist ETAG KW_FXSTEREO GT { $$ = $7; }
  | LT KW_FXSTEREO KW_VERSION '=' pstr GT ETAG KW_FXSTEREO GT { $$ = nullptr; }
  | LT KW_FXSTEREO KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;
fxdistortion:
    LT KW_FXDISTORTION KW_VERSION '=' pstr GT taglist ETAG KW_FXDISTORTION GT { $$ = $7; }
  | LT KW_FXDISTORTION KW_VERSION '=' pstr GT ETAG KW_FXDISTORTION GT { $$ = nullptr; }
  | LT KW_FXDISTORTION KW_VERSION '=' pstr SLASHGT { $$ = nullptr; }
  ;

fxfilter: LT KW_FXFILTER KW_VERSION '=' pstr fxfilter_body { $$ = $6; } ;
fxfilter_body:
    GT taglist filter { if ($3 == nullptr) PrsPushString(reader, "0.0"); } ETAG KW_FXFILTER GT
        { $$ = PrsConcatVTagList(reader, $2, $3); }
  | GT ETAG KW_FXFILTER GT { PrsPushString(reader, "0.0"); $$ = nullptr; }
  | SLASHGT { PrsPushString(reader, "0.0"); $$ = nullptr; }
  ;

startcriteria: LT KW_STARTCRITERIA startcriteria_attrs startcriteria_body { $$ = $4; } ;
startcriteria_attrs:
    KW_VERSION '=' STRING { PrsPushString(reader, "0"); PrsPushString(reader, $3); }
  | KW_INDEX '=' pstr KW_VERSION '=' pstr
  ;
startcriteria_body:
    GT taglist ETAG KW_STARTCRITERIA GT { $$ = $2; }
  | GT ETAG KW_STARTCRITERIA GT { $$ = nullptr; }
  | SLASHGT { $$ = nullptr; }
  ;

groupstart: LT KW_GROUPSTART GT startcriteria_list ETAG KW_GROUPSTART GT ;
startcriteria_list:
    startcriteria { Set(reader, 0, 8, $1); $1 = nullptr; }
  | startcriteria_list startcriteria { Set(reader, 0, 8, $2); $2 = nullptr; }
  ;

loop: LT KW_LOOP KW_INDEX '=' pstr KW_VERSION '=' pstr GT taglist ETAG KW_LOOP GT { Set(reader, 1, 3, $10); $10 = nullptr; } ;
loops:
    LT KW_LOOPS GT loop_list ETAG KW_LOOPS GT
  | LT KW_LOOPS GT ETAG KW_LOOPS GT
  | LT KW_LOOPS SLASHGT
  ;
loop_list: loop | loop_list loop ;

voicegroup: LT KW_VOICEGROUP KW_INDEX '=' pstr KW_VERSION '=' pstr GT taglist ETAG KW_VOICEGROUP GT { $$ = $10; } ;
polyphony: LT KW_POLYPHONY GT voicegroup_list ETAG KW_POLYPHONY GT ;
voicegroup_list:
    voicegroup { Set(reader, 2, 24, $1); $1 = nullptr; }
  | voicegroup_list voicegroup { Set(reader, 2, 24, $2); $2 = nullptr; }
  ;

autobj: LT KW_AUTOBJ KW_VERSION '=' pstr GT taglist { Set(reader, 5, 0, $7); $7 = nullptr; } ETAG KW_AUTOBJ GT ;
automation: LT KW_AUTOMATION GT autobj_list ETAG KW_AUTOMATION GT ;
autobj_list: autobj | autobj_list autobj ;

/* ---- modulators ---- */

modsource:
    LT KW_LFO { PrsPushString(reader, "LFO"); } KW_TYPE '=' pstr KW_VERSION '=' pstr GT taglist ETAG KW_LFO GT { $$ = $11; }
  | LT KW_ENVELOPE { PrsPushString(reader, "Envelope"); } KW_TYPE '=' pstr KW_VERSION '=' pstr GT taglist ETAG KW_ENVELOPE GT { $$ = $11; }
  | LT KW_ARPEGG { PrsPushString(reader, "Arpegg"); } KW_TYPE '=' pstr KW_VERSION '=' pstr GT taglist ETAG KW_ARPEGG GT { $$ = $11; }
  | LT KW_ENVFOLLOW { PrsPushString(reader, "EnvFollow"); } KW_TYPE '=' pstr KW_VERSION '=' pstr GT taglist ETAG KW_ENVFOLLOW GT { $$ = $11; }
  | LT KW_GLIDE { PrsPushString(reader, "Glide"); } KW_TYPE '=' pstr KW_VERSION '=' pstr GT taglist ETAG KW_GLIDE GT { $$ = $11; }
  | LT KW_XSYNC { PrsPushString(reader, "XSync"); } KW_TYPE '=' pstr KW_VERSION '=' pstr GT taglist ETAG KW_XSYNC GT { $$ = $11; }
  ;

intmod:
    LT KW_OVSS_INTMOD KW_INDEX '=' pstr KW_VERSION '=' pstr GT taglist modsource ETAG KW_OVSS_INTMOD GT
        { $$ = PrsConcatVTagList(reader, $10, $11); }
  ;
intmodulators:
    LT KW_INTMODULATORS GT intmod_list ETAG KW_INTMODULATORS GT
  | LT KW_INTMODULATORS GT ETAG KW_INTMODULATORS GT
  | LT KW_INTMODULATORS SLASHGT
  ;
intmod_list:
    intmod { Set(reader, 0, 21, $1); $1 = nullptr; }
  | intmod_list intmod { Set(reader, 0, 21, $2); $2 = nullptr; }
  ;

modtable: LT KW_MODTABLE KW_VERSION '=' pstr GT taglist { Set(reader, 0, 25, $7); $7 = nullptr; } ETAG KW_MODTABLE GT ;

extmod: LT KW_OVSS_EXTMOD KW_INDEX '=' pstr KW_VERSION '=' pstr GT taglist extmod_end { $$ = $10; } ;
extmod_end: ETAG KW_OVSS_EXTMOD GT | modtable ETAG KW_OVSS_EXTMOD GT ;
extmodulators:
    LT KW_EXTMODULATORS GT extmod_list ETAG KW_EXTMODULATORS GT
  | LT KW_EXTMODULATORS GT ETAG KW_EXTMODULATORS GT
  | LT KW_EXTMODULATORS SLASHGT
  ;
extmod_list:
    extmod { Set(reader, 0, 22, $1); $1 = nullptr; }
  | extmod_list extmod { Set(reader, 0, 22, $2); $2 = nullptr; }
  ;

statmod: LT KW_OVSS_STATMOD KW_INDEX '=' pstr KW_VERSION '=' pstr GT taglist ETAG KW_OVSS_STATMOD GT { $$ = $10; } ;
statmodulators:
    LT KW_STATMODULATORS GT statmod_list ETAG KW_STATMODULATORS GT
  | LT KW_STATMODULATORS GT ETAG KW_STATMODULATORS GT
  | LT KW_STATMODULATORS SLASHGT
  ;
statmod_list:
    statmod { Set(reader, 0, 23, $1); $1 = nullptr; }
  | statmod_list statmod { Set(reader, 0, 23, $2); $2 = nullptr; }
  ;
statmodulators_opt: %empty | statmodulators ;

/* ---- zones ---- */

zone:
    LT KW_OVSS_ZONE KW_INDEX '=' pstr KW_GROUPIDX '=' pstr KW_VERSION '=' pstr GT { PrsCreateZone(reader); }
    parameters { Set(reader, 1, 0, $14); $14 = nullptr; }
    loops zone_sample { Set(reader, 1, 2, $17); $17 = nullptr; }
    ETAG KW_OVSS_ZONE GT { PrsCloseZone(reader); }
  ;
zones:
    LT KW_ZONES GT zone_list ETAG KW_ZONES GT
  | LT KW_ZONES GT ETAG KW_ZONES GT
  | LT KW_ZONES SLASHGT
  ;
zone_list: zone | zone_list zone ;

/* ---- groups ---- */

group:
    LT KW_OVSS_GROUP KW_INDEX '=' pstr KW_NAME '=' pstr KW_VERSION '=' pstr GT { PrsCreateGroup(reader); }
    parameters { Set(reader, 0, 0, $14); $14 = nullptr; }
    group_rest ETAG KW_OVSS_GROUP GT { PrsCloseGroup(reader); }
  ;
group_rest: automation group_body | group_body ;
group_body:
    playposoffset { Set(reader, 0, 4, $1); $1 = nullptr; }
    loopoffset { Set(reader, 0, 5, $3); $3 = nullptr; }
    sendlevels { Set(reader, 0, 1, $5); $5 = nullptr; }
    group_grain
    filter { Set(reader, 0, 6, $8); $8 = nullptr; }
    fxcompressor { Set(reader, 0, 9, $10); $10 = nullptr; }
    group_fx_a group_fx_b intmodulators extmodulators statmodulators_opt
  ;
group_grain:
    grain { Set(reader, 0, 7, $1); $1 = nullptr; }
  | startcriteria { Set(reader, 0, 8, $1); $1 = nullptr; } grain { Set(reader, 0, 7, $3); $3 = nullptr; }
  | groupstart grain { Set(reader, 0, 7, $2); $2 = nullptr; }
  ;
group_fx_a:
    fxlofi { Set(reader, 0, 11, $1); $1 = nullptr; } fxshaper { Set(reader, 0, 12, $3); $3 = nullptr; } fxstereo { Set(reader, 0, 13, $5); $5 = nullptr; }
  | fxinverter { Set(reader, 0, 10, $1); $1 = nullptr; }
    fxlofi { Set(reader, 0, 11, $3); $3 = nullptr; } fxshaper { Set(reader, 0, 12, $5); $5 = nullptr; } fxstereo { Set(reader, 0, 13, $7); $7 = nullptr; }
  ;
group_fx_b:
    fxdistortion { Set(reader, 0, 14, $1); $1 = nullptr; }
  | fxfilter { Set(reader, 0, 15, $1); $1 = nullptr; } fxdistortion { Set(reader, 0, 14, $3); $3 = nullptr; }
  ;
groups:
    LT KW_GROUPS GT group_list ETAG KW_GROUPS GT
  | LT KW_GROUPS GT ETAG KW_GROUPS GT
  | LT KW_GROUPS SLASHGT
  ;
group_list: group | group_list group ;

/* ---- programs and banks ---- */

program:
    LT KW_OVSS_PROGRAM KW_INDEX '=' pstr KW_NAME '=' pstr KW_VERSION '=' pstr GT { PrsCreateProgram(reader); }
    parameters { Set(reader, 2, 0, $14); $14 = nullptr; }
    program_rest ETAG KW_OVSS_PROGRAM GT { PrsCloseProgram(reader); }
  ;
program_rest: automation program_body | program_body ;
program_body:
    polyphony
    fxdelay { Set(reader, 2, 16, $2); $2 = nullptr; } fxchorus { Set(reader, 2, 17, $4); $4 = nullptr; } fxflanger { Set(reader, 2, 18, $6); $6 = nullptr; }
    fxphaser { Set(reader, 2, 19, $8); $8 = nullptr; } fxreverb { Set(reader, 2, 20, $10); $10 = nullptr; }
    program_tail
  ;
program_tail:
    fxcompressor { Set(reader, 2, 9, $1); $1 = nullptr; } program_inserts groups zones
  | groups zones
  ;
program_inserts:
    program_five
  | fxinverter { Set(reader, 2, 10, $1); $1 = nullptr; } program_five
  ;
program_five:
    fxlofi { Set(reader, 2, 11, $1); $1 = nullptr; } fxshaper { Set(reader, 2, 12, $3); $3 = nullptr; } fxstereo { Set(reader, 2, 13, $5); $5 = nullptr; }
    fxfilter { Set(reader, 2, 15, $7); $7 = nullptr; } fxdistortion { Set(reader, 2, 14, $9); $9 = nullptr; }
  ;

bank:
    LT KW_OVSS_BANK KW_NAME '=' pstr KW_VERSION '=' pstr GT { PrsCreateBank(reader); }
    parameters { Set(reader, 3, 0, $11); $11 = nullptr; }
    bank_programs ETAG KW_OVSS_BANK GT { PrsCloseBank(reader); }
  ;
bank_programs: %empty | bank_programs program ;

/* ---- presets ---- */

preset:
    LT KW_OVSS_PRESET KW_VERSION '=' pstr GT { PrsCreatePreset(reader); }
    preset_body ETAG KW_OVSS_PRESET GT { PrsClosePreset(reader); }
  ;
preset_body:
    fxcompressor { Set(reader, 4, 9, $1); $1 = nullptr; }
  | fxinverter { Set(reader, 4, 10, $1); $1 = nullptr; }
  | fxlofi { Set(reader, 4, 11, $1); $1 = nullptr; }
  | fxshaper { Set(reader, 4, 12, $1); $1 = nullptr; }
  | fxstereo { Set(reader, 4, 13, $1); $1 = nullptr; }
  | fxfilter { Set(reader, 4, 15, $1); $1 = nullptr; }
  | fxdistortion { Set(reader, 4, 14, $1); $1 = nullptr; }
  | fxdelay { Set(reader, 4, 16, $1); $1 = nullptr; }
  | fxchorus { Set(reader, 4, 17, $1); $1 = nullptr; }
  | fxflanger { Set(reader, 4, 18, $1); $1 = nullptr; }
  | fxphaser { Set(reader, 4, 19, $1); $1 = nullptr; }
  | fxreverb { Set(reader, 4, 20, $1); $1 = nullptr; }
  | grain { Set(reader, 4, 7, $1); $1 = nullptr; }
  | filter { Set(reader, 4, 6, $1); $1 = nullptr; }
  | intmod { Set(reader, 4, 21, $1); $1 = nullptr; }
  | modtable
  ;

/* ---- drum-sampler kits ---- */

kit:
    LT KW_KETTLORPATCH KW_NAME '=' pstr kit_volume KW_VERSION '=' pstr GT { PrsCreateKettlorProgram(reader, $6); }
    kit_slots ETAG KW_KETTLORPATCH GT { PrsCloseKettlorProgram(reader); }
  ;
kit_volume:
    %empty { $$ = 0; }
  | KW_VOLUME '=' pstr { $$ = 1; }
  ;
kit_slots: kit_slot | kit_slots kit_slot ;
kit_slot:
    LT KW_SAMPLESLOT KW_INDEX '=' pstr slot_attrs GT { PrsCreateKettlorSlot(reader, $6); $6 = nullptr; }
    kit_layers ETAG KW_SAMPLESLOT GT { PrsCloseKettlorSlot(reader); }
  ;
slot_attrs:
    slot_attr { $$ = PrsMakeVTagList(reader, $1); }
  | slot_attrs slot_attr { $$ = PrsAppendVTagList(reader, $1, $2); }
  ;
slot_attr: slotkey { PrsPushString(reader, $1); } '=' pstr { $$ = PrsMakeVTag(reader); } ;
slotkey:
    KW_LABEL
  | KW_VOLUME
  | KW_PAN
  | KW_OUTPUT
  | KW_MUTEGROUP
  | KW_MIDICHANNEL
  | KW_ROOTKEY
  | KW_STATUS
  | KW_LOWKEY
  | KW_HIGHKEY
  | KW_VATTACK
  | KW_VHOLD
  | KW_VDECAY
  | KW_VSUSTAIN
  | KW_VRELEASE
  | KW_PDECAY1
  | KW_PDECAY2
  | KW_PBREAK
  | KW_PAMOUNT
  | KW_PITCH
  | KW_FXSTART
  | KW_FXLENGTH
  | KW_FXCOUNT
  | KW_SSTART
  | KW_FXSTARTUNIT
  | KW_FXLENGTHUNIT
  | KW_SSTARTUNIT
  | KW_TUNINGUNIT
  | KW_MASTERAMOUNT
  | KW_MODPRESETNAME
  | KW_MODSRC0
  | KW_MODSRC1
  | KW_MODSRC2
  | KW_MODSRC3
  | KW_MODSRC4
  | KW_MODSRC5
  | KW_MODSRC6
  | KW_MODSRC7
  | KW_MODDEST0
  | KW_MODDEST1
  | KW_MODDEST2
  | KW_MODDEST3
  | KW_MODDEST4
  | KW_MODDEST5
  | KW_MODDEST6
  | KW_MODDEST7
  | KW_MODAMT0
  | KW_MODAMT1
  | KW_MODAMT2
  | KW_MODAMT3
  | KW_MODAMT4
  | KW_MODAMT5
  | KW_MODAMT6
  | KW_MODAMT7
  | KW_WAVESHAPER
  | KW_BITREDUCTION
  ;
kit_layers: kit_layer | kit_layers kit_layer ;
kit_layer:
    LT KW_SAMPLE { PrsCreateKettlorLayer(reader); }
    KW_FILE '=' pstr KW_LOWVELO '=' pstr KW_HIGHVELO '=' pstr KW_LAYERVOLUME '=' pstr kit_layer_end
        { PrsCloseKettlorLayer(reader); }
  ;
kit_layer_end: SLASHGT | GT ETAG KW_SAMPLE GT ;

%%
