/*
 * Gives the T2 patch grammar plain functions to call: some build tag lists on the heap, the others
 * pass straight on to a BT2PatchParser. T2Patchlex fetches a token from DoScan and wraps a tag
 * token in a heap tag. The list functions copy such tags into a BT2PrsVTagList and free the
 * originals, and whole lists can be gathered in a BT2PrsVTagListList. T2PrsSet hands lists to the
 * reader. Ownership moves with the list calls, so the caller goes on with the returned pointer.
 */
#include "Engine/StoredForms/BT2PatchParser.h"
#include "Engine/StoredForms/T2PatchActions.h"
#include "T2PatchGrammar.hpp"

#include <memory>
#include <utility>

// ---- tag lists ----

BT2PrsVTag* T2PrsMakeVTag(BT2PatchParser*, const char* name, const char* value)
{
    return new BT2PrsVTag{name, value};
}

// Takes ownership of the tag; a null tag gives an empty list, not a null one.
BT2PrsVTagList* T2PrsMakeVTagList(BT2PatchParser*, BT2PrsVTag* tag)
{
    const std::unique_ptr<BT2PrsVTag> owned(tag);
    auto* list = new BT2PrsVTagList;
    // Room for a typical element's tags, so that appending rarely moves them.
    list->tags.reserve(16);
    if (owned)
        list->tags.push_back(*owned);
    return list;
}

BT2PrsVTagList* T2PrsAppendVTagList(BT2PatchParser*, BT2PrsVTagList* list, BT2PrsVTag* tag)
{
    // Owned before the test, so the tag is freed even when there is no list to append to.
    const std::unique_ptr<BT2PrsVTag> owned(tag);
    if (list != nullptr && owned)
        list->tags.push_back(*owned);
    return list;
}

// Consumes both lists. With no first list, the second is returned itself, which may be null;
// otherwise its tags are copied to the end of the first and it is deleted.
BT2PrsVTagList* T2PrsConcatVTagList(BT2PatchParser*, BT2PrsVTagList* first, BT2PrsVTagList* second)
{
    std::unique_ptr<BT2PrsVTagList> owned(second);
    if (first == nullptr)
        return owned.release();
    if (owned)
        first->tags.insert(first->tags.end(), owned->tags.begin(), owned->tags.end());
    return first;
}

// Stores the pointer, not a copy: from here on the outer list owns the inner one, until
// T2PrsFreeVTagListList deletes both. A null outer list starts a new one.
BT2PrsVTagListList* T2PrsAppendVTagListList(BT2PatchParser*, BT2PrsVTagListList* lists, BT2PrsVTagList* list)
{
    if (lists == nullptr)
        lists = new BT2PrsVTagListList;
    if (list != nullptr)
        lists->lists.push_back(list);
    return lists;
}

BT2PrsVTagList* T2PrsSetScopeVTagList(BT2PatchParser*, BT2PrsVTagList* list, int scope)
{
    if (list != nullptr)
        list->scope = scope;
    return list;
}

void T2PrsFreeVTagListList(BT2PrsVTagListList* lists) noexcept
{
    if (lists == nullptr)
        return;
    for (const BT2PrsVTagList* list : lists->lists)
        delete list;
    delete lists;
}

// ---- the reader ----

void T2PrsSetContext(BT2PatchParser* reader, int context) { reader->SetContext(context); }

void T2PrsLeaveContext(BT2PatchParser* reader)
{
    // Tested before LeaveContext, while the reader still reports the context that is being closed.
    if (reader->Context() == 20)
        reader->CheckOutputConfiguration();
    reader->LeaveContext();
}

void T2PrsCreateBank(BT2PatchParser* reader, const char* name, const char* version) { reader->CreateBank(name, version); }
void T2PrsCloseBank(BT2PatchParser* reader) { reader->CloseBank(); }

void T2PrsCreateProgramContainer(BT2PatchParser* reader, const char* index, const char* name, const char* type,
                                 const char* version)
{
    reader->CreateProgramContainer(index, name, type, version);
}
void T2PrsCloseProgramContainer(BT2PatchParser* reader) { reader->CloseProgramContainer(); }

void T2PrsCreateProgram(BT2PatchParser* reader, const char* index, const char* name, const char* version)
{
    reader->CreateProgram(index, name, version);
}
void T2PrsCloseProgram(BT2PatchParser* reader) { reader->CloseProgram(); }

void T2PrsCreateGroup(BT2PatchParser* reader, const char* index, const char* name, const char* version)
{
    reader->CreateGroup(index, name, version);
}
void T2PrsCloseGroup(BT2PatchParser* reader) { reader->CloseGroup(); }

void T2PrsCreateZone(BT2PatchParser* reader, const char* index, const char* groupIndex, const char* version)
{
    reader->CreateZone(index, groupIndex, version);
}
void T2PrsCloseZone(BT2PatchParser* reader) { reader->CloseZone(); }

void T2PrsCreatePreset(BT2PatchParser* reader, const char* version) { reader->CreatePreset(version); }
void T2PrsClosePreset(BT2PatchParser*) {}

void T2PrsSetOutputIdx(BT2PatchParser* reader, int index) { reader->SetOutputIdx(index); }

void T2PrsSet(BT2PatchParser* reader, int kind, BT2PrsVTagList* first, BT2PrsVTagList* second,
              BT2PrsVTagList* third, BT2PrsVTagList* fourth, BT2PrsVTagListList* lists)
{
    reader->Set(kind, first, second, third, fourth, lists);
}

void T2PrsParametersBeginNotify(BT2PatchParser*) {}
void T2PrsParametersEndNotify(BT2PatchParser*) {}
void T2PrsIRCBeginNotify(BT2PatchParser*) {}
void T2PrsIRCEndNotify(BT2PatchParser*) {}
void T2PrsSampleBeginNotify(BT2PatchParser*) {}
void T2PrsSampleEndNotify(BT2PatchParser*) {}

void T2PatchParseError(BT2PatchParser* reader, const char* message)
{
    reader->ParseError(message);
}

int T2Patchlex(T2PATCHSTYPE* value, BT2PatchParser* reader)
{
    T2PatchTokenValue token{};
    const int code = reader->DoScan(&token);
    // Just one member of the value is set, chosen by the token code. The grammar must therefore
    // read a T2TOK_VTAG as a tag and other tokens as text.
    if (code == T2TOK_VTAG)
        value->tag = T2PrsMakeVTag(reader, token.text, token.second);
    else
        value->text = token.text;
    return code;
}
