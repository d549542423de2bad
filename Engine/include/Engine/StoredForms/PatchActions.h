#pragma once
// The callbacks that the version-1 grammar's actions call, each with the reader first. Tag lists
// are heap objects: a callback that takes one owns it from then on, one that returns one hands it
// on. Element attributes travel on the reader's argument stack (PrsPushString), not as arguments.

#include "Core/BPrsVTag.h"

class BPatchParser;

void PrsPushString(BPatchParser* reader, const char* text);
BPrsVTag* PrsMakeVTag(BPatchParser* reader);
// An unreadable tag that error recovery replaced: what its half-read attributes pushed goes.
void PrsDropVTag(BPatchParser* reader);
void PrsBeginVTag(BPatchParser* reader);
BPrsVTagList* PrsMakeVTagList(BPatchParser* reader, BPrsVTag* tag);
BPrsVTagList* PrsAppendVTagList(BPatchParser* reader, BPrsVTagList* list, BPrsVTag* tag);
BPrsVTagList* PrsConcatVTagList(BPatchParser* reader, BPrsVTagList* first, BPrsVTagList* second);

void PrsCreateBank(BPatchParser* reader);
void PrsCloseBank(BPatchParser* reader);
void PrsCreateProgram(BPatchParser* reader);
void PrsCloseProgram(BPatchParser* reader);
void PrsCreateGroup(BPatchParser* reader);
void PrsCloseGroup(BPatchParser* reader);
void PrsCreateZone(BPatchParser* reader);
void PrsCloseZone(BPatchParser* reader);
void PrsCreatePreset(BPatchParser* reader);
void PrsClosePreset(BPatchParser* reader);
// Hands an element's list (null for an empty element) to the reader, which takes it.
void PrsSetVTagList(BPatchParser* reader, int owner, int element, BPrsVTagList* list);

void PrsCreateKettlorProgram(BPatchParser* reader, int hasVolume);
void PrsCloseKettlorProgram(BPatchParser* reader);
void PrsCreateKettlorSlot(BPatchParser* reader, BPrsVTagList* list);
void PrsCloseKettlorSlot(BPatchParser* reader);
void PrsCreateKettlorLayer(BPatchParser* reader);
void PrsCloseKettlorLayer(BPatchParser* reader);

// Reports a parse message to the reader (its ParseError).
void PatchParseError(BPatchParser* reader, const char* message);
// Parses the whole text: 0 accepted, 1 stopped on a syntax error, 2 stack exhausted.
int Patchparse(BPatchParser* reader);
