/*
 * Links the patch grammar to the reader that builds the result. The Prs functions are free
 * functions taking the reader as first argument, and most just pass the call on to it, so the
 * state of the patch being read stays in the reader and none is kept here. Patchlex supplies the
 * tokens and turns a whole tag token into a tag object on the way, while PatchParseError carries
 * messages back. Only the building of tags and of simple tag lists is done in place.
 */
#include "Engine/StoredForms/PatchActions.h"

#include "Engine/StoredForms/BPatchParser.h"
#include "PatchGrammar.hpp"

#include <memory>

namespace {

// The tag of a whole tag token, as the grammar's own tag rule makes it from the two texts, without
// touching the argument stack or the mark of a tag being read.
BPrsVTag* MakeWholeVTag(const BPatchParser* reader, const char* name, const char* value)
{
    // After an abort the texts are ignored, but the caller still gets a real tag, never null, that
    // can be put into a list like any other.
    if (reader->Aborted())
        return new BPrsVTag("<aborted>", "<aborted>");
    auto* tag = new BPrsVTag;
    tag->name = name;
    tag->value = value;
    return tag;
}

} // namespace

void PrsPushString(BPatchParser* reader, const char* text)
{
    // Once the reader has aborted, nothing more goes onto its argument stack.
    if (!reader->Aborted())
        reader->PushArg(text);
}

BPrsVTag* PrsMakeVTag(BPatchParser* reader) { return reader->MakeVTag(); }
void PrsBeginVTag(BPatchParser* reader) { reader->BeginVTag(); }
void PrsDropVTag(BPatchParser* reader) { reader->DropVTag(); }

BPrsVTagList* PrsMakeVTagList(BPatchParser*, BPrsVTag* tag)
{
    auto* list = new BPrsVTagList;
    list->Append(tag);
    return list;
}

BPrsVTagList* PrsAppendVTagList(BPatchParser*, BPrsVTagList* list, BPrsVTag* tag)
{
    // Without a list nobody would take the tag over, so it is freed here and the null is passed on
    // as the result.
    if (list == nullptr) {
        delete tag;
        return nullptr;
    }
    list->Append(tag);
    return list;
}

BPrsVTagList* PrsConcatVTagList(BPatchParser* reader, BPrsVTagList* first, BPrsVTagList* second)
{
    return reader->ConcatVTagList(first, second);
}

void PrsCreateBank(BPatchParser* reader) { reader->CreateBank(); }
void PrsCloseBank(BPatchParser* reader) { reader->CloseBank(); }
void PrsCreateProgram(BPatchParser* reader) { reader->CreateProgram(); }
void PrsCloseProgram(BPatchParser* reader) { reader->CloseProgram(); }
void PrsCreateGroup(BPatchParser* reader) { reader->CreateGroup(); }
void PrsCloseGroup(BPatchParser* reader) { reader->CloseGroup(); }
void PrsCreateZone(BPatchParser* reader) { reader->CreateZone(); }
void PrsCloseZone(BPatchParser* reader) { reader->CloseZone(); }
void PrsCreatePreset(BPatchParser* reader) { reader->CreatePreset(); }
void PrsClosePreset(BPatchParser*) {}

void PrsSetVTagList(BPatchParser* reader, int owner, int element, BPrsVTagList* list)
{
    reader->SetVTagList(owner, element, list);
}

void PrsCreateKettlorProgram(BPatchParser* reader, int hasVolume) { reader->CreateKettlorProgram(hasVolume); }
void PrsCloseKettlorProgram(BPatchParser* reader) { reader->CloseKettlorProgram(); }
void PrsCreateKettlorSlot(BPatchParser* reader, BPrsVTagList* list) { reader->CreateKettlorSlot(list); }
void PrsCloseKettlorSlot(BPatchParser* reader) { reader->CloseKettlorSlot(); }
void PrsCreateKettlorLayer(BPatchParser* reader) { reader->CreateKettlorLayer(); }
void PrsCloseKettlorLayer(BPatchParser* reader) { reader->CloseKettlorLayer(); }

void PatchParseError(BPatchParser* reader, const char* message)
{
    reader->ParseError(message);
}

int Patchlex(PATCHSTYPE* value, BPatchParser* reader)
{
    // Value-initialised for each call, so no text from an earlier token can carry over.
    PatchTokenValue token{};
    const int code = reader->DoScan(&token);
    // The token code decides which member of the value is set: tag for PTOK_VTAG, text for every
    // other code. A grammar rule must read the member that matches its token.
    if (code == PTOK_VTAG)
        value->tag = MakeWholeVTag(reader, token.text, token.second);
    else
        value->text = token.text;
    return code;
}
