// Grammar entry points: not yet built; each returns nothing and releases its strings.

#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptGrammarActions.h"
#include "Engine/Script/ScriptNodes.h"

MPrsStatement* MPrsMakeStatement_1par(BScriptParser*, int, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatement_2par(BScriptParser*, int, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatement_3par(BScriptParser*, int, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatement_4par(BScriptParser*, int, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatement_2par1str(BScriptParser*, int, MPrsExpression*, MPrsExpression*, MPrsStringExpr*)
{
    return nullptr;
}

MPrsExpression* MPrsMakeExpr_1par(BScriptParser*, int, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementPlayNote(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementChangeVPT(BScriptParser*, int, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetMIDI(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementRedirectMIDI(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementRedirectOutput(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementGetEnginePar(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementGetEngineParM(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetEnginePar(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*, int)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetEngineParM(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*, int)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementGetPurgeState(BScriptParser*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementIsZoneEmpty(BScriptParser*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementFindZone(BScriptParser*, MPrsStringExpr*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetEventPar(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementGetEventPar(BScriptParser*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetEventParArr(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementGetEventParArr(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetControlParInt(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetControlParArray(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetControlParString(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsStringExpr*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementGetControlParInt(BScriptParser*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementGetControlParArray(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementGetMenuItemPar(BScriptParser*, MPrsExpression*, MPrsExpression*, int)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetMenuItemPar(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsStringExpr*, int)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementListenerCommand(BScriptParser*, int, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetGroupDynParName(BScriptParser*, MPrsExpression*, MPrsStringExpr*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetKeyPar(BScriptParser*, int, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetKeyPressed(BScriptParser*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetKeyName(BScriptParser*, MPrsExpression*, MPrsStringExpr*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementLoadIRSample(BScriptParser*, MPrsStringExpr*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementLoadIRSampleM(BScriptParser*, MPrsStringExpr*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementLoadPatch(BScriptParser*, MPrsStringExpr*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementLoadPrevOrNextPatch(BScriptParser*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementFileHandling(BScriptParser*, MPrsStringExpr*, int, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementFiveInt(BScriptParser*, int, MPrsStringExpr*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementAttachLevelMeter(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementGetFontID(BScriptParser*, MPrsStringExpr*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementFadeOut(BScriptParser*, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementFadeIn(BScriptParser*, MPrsExpression*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetUIColor(BScriptParser*, MPrsExpression*)
{
    return nullptr;
}

MPrsStatement* MPrsMakeStatementAddMenuItem(BScriptParser* parser, char* name, MPrsStringExpr*, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetText(BScriptParser* parser, char* name, MPrsStringExpr*, bool)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetKnobLabel(BScriptParser* parser, char* name, MPrsStringExpr*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetKnobUnit(BScriptParser* parser, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetKnobDefVal(BScriptParser* parser, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementHidePart(BScriptParser* parser, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetTableStepsShown(BScriptParser* parser, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetControlHelp(BScriptParser* parser, char* name, MPrsStringExpr*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementMoveControl(BScriptParser* parser, char* name, MPrsExpression*, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementMoveControlPx(BScriptParser* parser, char* name, MPrsExpression*, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementSetUIWFProperty(BScriptParser* parser, char* name, MPrsExpression*, MPrsExpression*, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementGetUIWFProperty(BScriptParser* parser, char* name, MPrsExpression*, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementAttachZone(BScriptParser* parser, char* name, MPrsExpression*, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementArrayToFile(BScriptParser* parser, int, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementArrayToFileStr(BScriptParser* parser, int, char* name, MPrsStringExpr*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementDetectPitch(BScriptParser* parser, MPrsExpression*, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementDetectRMS(BScriptParser* parser, MPrsExpression*, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementDetectPeak(BScriptParser* parser, MPrsExpression*, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementDetectLoudness(BScriptParser* parser, MPrsExpression*, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementDetectInstrumentType(BScriptParser* parser, MPrsExpression*, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementDetectDrumType(BScriptParser* parser, MPrsExpression*, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsStatement* MPrsMakeStatementDetectSampleType(BScriptParser* parser, MPrsExpression*, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

MPrsExpression* MPrsMakePGSKeyExists(BScriptParser* parser, char* key)
{
    MPrsReleaseName(parser, key);
    return nullptr;
}

MPrsExpression* MPrsMakePGSStrKeyExists(BScriptParser* parser, char* key)
{
    MPrsReleaseName(parser, key);
    return nullptr;
}

MPrsExpression* MPrsMakePGSGetKeyVal(BScriptParser* parser, char* key, MPrsExpression*)
{
    MPrsReleaseName(parser, key);
    return nullptr;
}

MPrsStringExpr* MPrsMakePGSGetStrKeyVal(BScriptParser* parser, char* key)
{
    MPrsReleaseName(parser, key);
    return nullptr;
}

MPrsStatement* MPrsMakePGSSetKeyVal(BScriptParser* parser, char* key, MPrsExpression*, MPrsExpression*)
{
    MPrsReleaseName(parser, key);
    return nullptr;
}

MPrsStatement* MPrsMakePGSSetStrKeyVal(BScriptParser* parser, char* key, MPrsStringExpr*)
{
    MPrsReleaseName(parser, key);
    return nullptr;
}

void MPrsMakePGSCreateKey(BScriptParser* parser, char* key, int)
{
    MPrsReleaseName(parser, key);
}

void MPrsMakePGSCreateStrKey(BScriptParser* parser, char* key)
{
    MPrsReleaseName(parser, key);
}

void MPrsWatchVar(BScriptParser* parser, char* name)
{
    MPrsReleaseName(parser, name);
}

MPrsStatement* MPrsMakeStatementWatchArrayIdx(BScriptParser* parser, char* name, MPrsExpression*)
{
    MPrsReleaseName(parser, name);
    return nullptr;
}

void MPrsMakeStatementLoadPerformanceView(BScriptParser*, char* literal)
{
    MPrsFreeLiteral(literal);
}

void MPrsMakePerfView(BScriptParser*)
{
}

void MPrsShowLibraryTab(BScriptParser*)
{
}

void MPrsHideInstIcon(BScriptParser*)
{
}
