#pragma once
// The callbacks that the version-2 grammar's actions call, each with the reader first. Tag lists
// are heap objects: a callback that takes one owns it from then on, one that returns one hands
// it on. The texts a tag points to belong to the reader's string pool.

#include "Core/BT2PrsVTagList.h"
#include "Core/BT2PrsVTagListList.h"

class BT2PatchParser;

BT2PrsVTag* T2PrsMakeVTag(BT2PatchParser* reader, const char* name, const char* value);
BT2PrsVTagList* T2PrsMakeVTagList(BT2PatchParser* reader, BT2PrsVTag* tag);
BT2PrsVTagList* T2PrsAppendVTagList(BT2PatchParser* reader, BT2PrsVTagList* list, BT2PrsVTag* tag);
BT2PrsVTagList* T2PrsConcatVTagList(BT2PatchParser* reader, BT2PrsVTagList* first, BT2PrsVTagList* second);
BT2PrsVTagListList* T2PrsAppendVTagListList(BT2PatchParser* reader, BT2PrsVTagListList* lists, BT2PrsVTagList* list);
BT2PrsVTagList* T2PrsSetScopeVTagList(BT2PatchParser* reader, BT2PrsVTagList* list, int scope);
// Frees a list of lists with the lists it holds.
void T2PrsFreeVTagListList(BT2PrsVTagListList* lists) noexcept;

void T2PrsSetContext(BT2PatchParser* reader, int context);
void T2PrsLeaveContext(BT2PatchParser* reader);
void T2PrsCreateBank(BT2PatchParser* reader, const char* name, const char* version);
void T2PrsCloseBank(BT2PatchParser* reader);
void T2PrsCreateProgramContainer(BT2PatchParser* reader, const char* index, const char* name, const char* type,
                                 const char* version);
void T2PrsCloseProgramContainer(BT2PatchParser* reader);
void T2PrsCreateProgram(BT2PatchParser* reader, const char* index, const char* name, const char* version);
void T2PrsCloseProgram(BT2PatchParser* reader);
void T2PrsCreateGroup(BT2PatchParser* reader, const char* index, const char* name, const char* version);
void T2PrsCloseGroup(BT2PatchParser* reader);
void T2PrsCreateZone(BT2PatchParser* reader, const char* index, const char* groupIndex, const char* version);
void T2PrsCloseZone(BT2PatchParser* reader);
void T2PrsCreatePreset(BT2PatchParser* reader, const char* version);
void T2PrsClosePreset(BT2PatchParser* reader);
void T2PrsSetOutputIdx(BT2PatchParser* reader, int index);
// Hands an element's lists to the reader, which takes every one of them.
void T2PrsSet(BT2PatchParser* reader, int kind, BT2PrsVTagList* first, BT2PrsVTagList* second,
              BT2PrsVTagList* third, BT2PrsVTagList* fourth, BT2PrsVTagListList* lists);
void T2PrsParametersBeginNotify(BT2PatchParser* reader);
void T2PrsParametersEndNotify(BT2PatchParser* reader);
void T2PrsIRCBeginNotify(BT2PatchParser* reader);
void T2PrsIRCEndNotify(BT2PatchParser* reader);
void T2PrsSampleBeginNotify(BT2PatchParser* reader);
void T2PrsSampleEndNotify(BT2PatchParser* reader);

// Reports a parse message to the reader (its ParseError).
void T2PatchParseError(BT2PatchParser* reader, const char* message);
// Parses the whole text: 0 accepted, 1 stopped on a syntax error, 2 stack exhausted.
int T2Patchparse(BT2PatchParser* reader);
