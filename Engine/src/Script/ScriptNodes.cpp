#include "Engine/Script/ScriptNodes.h"

#include "Engine/Script/BScriptParser.h"

#include <cstring>

namespace {

// Destroys a sibling list from its first node along `next` without recursing along the list:
// each node is cut off before it is destroyed, so its destructor frees only its own subtree.
template <class Node>
void DestroySiblings(Node* node) noexcept
{
    while (node != nullptr) {
        Node* const after = node->next;
        node->next = nullptr;
        delete node;
        node = after;
    }
}

} // namespace

// The node list hook unlinks itself when it is destroyed, after the derived destructors have
// freed the owned nodes.
MPrsObject::~MPrsObject() = default;

MPrsExpression::~MPrsExpression()
{
    delete left;
    delete right;
    delete third;
    delete real1;
    delete real2;
    delete str;
    delete statement;
    DestroySiblings(next);
    MPrsExpression::ClearReferences();
}

void MPrsExpression::ClearReferences() noexcept
{
    left = right = third = nullptr;
    real1 = real2 = nullptr;
    str = nullptr;
    statement = nullptr;
    next = nullptr;
}

MPrsRealExpr::~MPrsRealExpr()
{
    delete left;
    delete right;
    delete index;
    DestroySiblings(next);
    MPrsRealExpr::ClearReferences();
}

void MPrsRealExpr::ClearReferences() noexcept
{
    left = right = nullptr;
    index = nullptr;
    next = nullptr;
}

MPrsStringExpr::~MPrsStringExpr()
{
    delete op1;
    delete op2;
    delete op3;
    delete op4;
    delete real;
    delete left;
    delete right;
    MPrsStringExpr::ClearReferences();
}

void MPrsStringExpr::ClearReferences() noexcept
{
    op1 = op2 = op3 = op4 = nullptr;
    real = nullptr;
    left = right = nullptr;
}

void MPrsStringExpr::SetText(const char* literal) noexcept
{
    std::size_t length = 0;
    if (literal != nullptr) {
        while (length < kMaxTextLength && literal[length] != '\0')
            ++length;
        std::memcpy(text, literal, length);
    }
    text[length] = '\0';
}

MPrsStatement::~MPrsStatement()
{
    delete op1;
    delete op2;
    delete op3;
    delete op4;
    delete op5;
    delete body;
    delete elseBody;
    delete str;
    delete str2;
    delete real;
    DestroySiblings(next);
    if (kind != kWatchMessage)
        delete watchIndex;
    MPrsStatement::ClearReferences();
}

void MPrsStatement::ClearReferences() noexcept
{
    op1 = op2 = op3 = op4 = op5 = nullptr;
    body = elseBody = nullptr;
    str = str2 = nullptr;
    real = nullptr;
    next = nullptr;
    watchIndex = nullptr;
    continuation = nullptr;
    calledFunction = nullptr;
}

MPrsCallback::~MPrsCallback()
{
    delete body;
    body = nullptr;
    if (ownerList != nullptr) {
        MPrsCallbackList& list = *ownerList;
        ownerList = nullptr;
        // The callbacks after this one belong to it. Each is cut from the list (and from its
        // owner) before it is destroyed, so its own destructor leaves the list alone; the loop
        // inside erase_after_and_dispose keeps the stack flat for any list length.
        list.erase_after_and_dispose(list.iterator_to(*this), list.end(), [](MPrsCallback* after) {
            after->ownerList = nullptr;
            delete after;
        });
        // Walks from the head to the predecessor; the cached last element follows.
        list.erase(list.iterator_to(*this));
    }
    delete[] name;
    name = nullptr;
}

void MPrsCallback::ClearReferences() noexcept
{
    body = nullptr;
}

MPrsCallback* MPrsCallback::NextInList() const noexcept
{
    if (!MPrsCallbackListHook::is_linked())
        return nullptr;
    MPrsCallbackList::const_iterator following = MPrsCallbackList::s_iterator_to(*this);
    ++following;
    // A linear list ends in a null link.
    return following.pointed_node() != nullptr ? const_cast<MPrsCallback*>(&*following) : nullptr;
}

// ---- grammar entry points -------------------------------------------------------------------

MPrsExpression* MPrsAppendExpression(BScriptParser* parser, MPrsExpression* list, MPrsExpression* element)
{
    return parser->AppendExpression(list, element);
}

MPrsRealExpr* MPrsAppendRealExpression(BScriptParser* parser, MPrsRealExpr* list, MPrsRealExpr* element)
{
    return parser->AppendRealExpression(list, element);
}

MPrsStatement* MPrsAppendStatement(BScriptParser* parser, MPrsStatement* list, MPrsStatement* statement)
{
    return parser->AppendStatement(list, statement);
}

void MPrsRemoveStat(BScriptParser* parser, MPrsStatement* statement)
{
    parser->RemoveStatement(statement);
}
