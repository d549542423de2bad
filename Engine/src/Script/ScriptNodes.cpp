#include "Engine/Script/ScriptNodes.h"
#include "ScriptSyntaxTree.h"

#include "Engine/Script/BScriptParser.h"

#include <cstring>
#include <unordered_set>
#include <vector>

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

// ---- the parser's node list and callback lists ------------------------------------------------

BScriptParser::SyntaxTree& BScriptParser::Tree()
{
    if (m_syntaxTree == nullptr)
        m_syntaxTree = new SyntaxTree();
    return *m_syntaxTree;
}

void BScriptParser::BeginParse(bool syntaxOnly) noexcept
{
    m_syntaxOnly = syntaxOnly;
    m_currentCallbackKind = 0;
    m_hasInit = false;
    m_hasPersistenceChanged = false;
    ClearExpressionListTails();
}

void BScriptParser::AppendNode(MPrsObject* node)
{
    if (node == nullptr)
        return;
    if (node->is_linked())
        node->unlink();
    Tree().nodes.push_back(*node);
}

bool BScriptParser::IsNodeListEmpty() const noexcept
{
    return m_syntaxTree == nullptr || m_syntaxTree->nodes.empty();
}

void BScriptParser::ReleaseParseNodes() noexcept
{
    ClearExpressionListTails();
    if (m_syntaxTree != nullptr)
        m_syntaxTree->nodes.clear(); // clears each hook without destroying the node
}

void BScriptParser::DiscardUnreachableParseNodes()
{
    if (m_syntaxTree == nullptr)
        return;
    // Everything a callback or function owns, through the owning links of each node class.
    std::unordered_set<const MPrsObject*> reachable;
    std::vector<const MPrsObject*> pending;
    const auto visit = [&](const MPrsObject* node) {
        if (node != nullptr && reachable.insert(node).second)
            pending.push_back(node);
    };
    for (const MPrsCallbackList& list : m_syntaxTree->callbacks)
        for (const MPrsCallback& callback : list)
            visit(&callback);
    while (!pending.empty()) {
        const MPrsObject* node = pending.back();
        pending.pop_back();
        if (const auto* e = dynamic_cast<const MPrsExpression*>(node)) {
            for (const MPrsObject* child : {static_cast<const MPrsObject*>(e->left), static_cast<const MPrsObject*>(e->right),
                                            static_cast<const MPrsObject*>(e->third), static_cast<const MPrsObject*>(e->real1),
                                            static_cast<const MPrsObject*>(e->real2), static_cast<const MPrsObject*>(e->str),
                                            static_cast<const MPrsObject*>(e->statement), static_cast<const MPrsObject*>(e->next)})
                visit(child);
        } else if (const auto* r = dynamic_cast<const MPrsRealExpr*>(node)) {
            for (const MPrsObject* child : {static_cast<const MPrsObject*>(r->left), static_cast<const MPrsObject*>(r->right),
                                            static_cast<const MPrsObject*>(r->index), static_cast<const MPrsObject*>(r->next)})
                visit(child);
        } else if (const auto* t = dynamic_cast<const MPrsStringExpr*>(node)) {
            for (const MPrsObject* child : {static_cast<const MPrsObject*>(t->op1), static_cast<const MPrsObject*>(t->op2),
                                            static_cast<const MPrsObject*>(t->op3), static_cast<const MPrsObject*>(t->op4),
                                            static_cast<const MPrsObject*>(t->real), static_cast<const MPrsObject*>(t->left),
                                            static_cast<const MPrsObject*>(t->right)})
                visit(child);
        } else if (const auto* st = dynamic_cast<const MPrsStatement*>(node)) {
            for (const MPrsObject* child : {static_cast<const MPrsObject*>(st->op1), static_cast<const MPrsObject*>(st->op2),
                                            static_cast<const MPrsObject*>(st->op3), static_cast<const MPrsObject*>(st->op4),
                                            static_cast<const MPrsObject*>(st->op5), static_cast<const MPrsObject*>(st->body),
                                            static_cast<const MPrsObject*>(st->elseBody), static_cast<const MPrsObject*>(st->str),
                                            static_cast<const MPrsObject*>(st->str2), static_cast<const MPrsObject*>(st->real),
                                            static_cast<const MPrsObject*>(st->next)})
                visit(child);
            if (st->kind != MPrsStatement::kWatchMessage)
                visit(st->watchIndex);
        } else if (const auto* c = dynamic_cast<const MPrsCallback*>(node)) {
            visit(c->body);
        }
    }
    // A node no tree owns was left behind by a builder that refused it or did not use it; it
    // would outlive the parse, since a finished parse only unlinks the node list.
    m_syntaxTree->nodes.remove_and_dispose_if([&](const MPrsObject& node) { return reachable.count(&node) == 0; },
                                              [](MPrsObject* node) {
                                                  node->ClearReferences();
                                                  delete node;
                                              });
}

void BScriptParser::DiscardParse()
{
    ResetCallbackLists();
}

void BScriptParser::ResetCallbackLists()
{
    ClearExpressionListTails();
    if (m_syntaxTree == nullptr)
        return;
    DetachControlCallbacks();
    for (MPrsCallbackList& list : m_syntaxTree->callbacks) {
        list.clear_and_dispose([](MPrsCallback* callback) {
            callback->ownerList = nullptr;
            delete callback;
        });
    }
    // What is left in the node list belongs to a parse that did not finish: partial trees and
    // headers that were never registered. Cutting every node from its children first frees each
    // exactly once, whatever tree it is part of.
    m_syntaxTree->nodes.clear_and_dispose([](MPrsObject* node) {
        node->ClearReferences();
        delete node;
    });
    delete m_syntaxTree;
    m_syntaxTree = nullptr;
}

MPrsCallback* BScriptParser::GetFirstCallback(int kind) const noexcept
{
    if (m_syntaxTree == nullptr || kind < 0 || kind >= MPrsCallback::kNumKinds)
        return nullptr;
    MPrsCallbackList& list = m_syntaxTree->callbacks[kind];
    return list.empty() ? nullptr : &list.front();
}

MPrsCallback* BScriptParser::GetLastCallback(int kind) const noexcept
{
    if (m_syntaxTree == nullptr || kind < 0 || kind >= MPrsCallback::kNumKinds)
        return nullptr;
    MPrsCallbackList& list = m_syntaxTree->callbacks[kind];
    return list.empty() ? nullptr : &list.back();
}

void BScriptParser::AppendCallback(MPrsCallback* callback)
{
    if (m_syntaxOnly || callback == nullptr)
        return;
    if (callback->kind < 0 || callback->kind >= MPrsCallback::kNumKinds || callback->ownerList != nullptr)
        return;
    MPrsCallbackList& list = Tree().callbacks[callback->kind];
    list.push_back(*callback);
    callback->ownerList = &list;
}

void BScriptParser::ClearExpressionListTails() noexcept
{
    if (m_syntaxTree == nullptr)
        return;
    m_syntaxTree->expressionListHead = m_syntaxTree->expressionListTail = nullptr;
    m_syntaxTree->realListHead = m_syntaxTree->realListTail = nullptr;
}

namespace {

// The last element of `list`: the cached tail when it is the tail of this very list, else found
// by walking. A one-element list is always a new list, so a cache left from an abandoned list
// that happened to start at the same address is never followed.
template <class Node>
Node* ListTail(Node* list, Node*& cachedHead, Node*& cachedTail) noexcept
{
    if (list->next != nullptr && cachedHead == list && cachedTail != nullptr && cachedTail->next == nullptr)
        return cachedTail;
    Node* tail = list;
    while (tail->next != nullptr)
        tail = tail->next;
    return tail;
}

template <class Node>
Node* AppendToList(Node* list, Node* element, Node*& cachedHead, Node*& cachedTail) noexcept
{
    if (element == nullptr)
        return list;
    if (list == nullptr) {
        cachedHead = element;
        cachedTail = element;
        while (cachedTail->next != nullptr)
            cachedTail = cachedTail->next;
        return element;
    }
    Node* const tail = ListTail(list, cachedHead, cachedTail);
    tail->next = element;
    Node* last = element;
    while (last->next != nullptr)
        last = last->next;
    cachedHead = list;
    cachedTail = last;
    return list;
}

} // namespace

MPrsExpression* BScriptParser::AppendExpression(MPrsExpression* list, MPrsExpression* element)
{
    if (m_syntaxOnly)
        return nullptr;
    if (element == nullptr || list == nullptr)
        return list != nullptr ? list : element;
    SyntaxTree& tree = Tree();
    return AppendToList(list, element, tree.expressionListHead, tree.expressionListTail);
}

MPrsRealExpr* BScriptParser::AppendRealExpression(MPrsRealExpr* list, MPrsRealExpr* element)
{
    if (m_syntaxOnly)
        return nullptr;
    if (element == nullptr || list == nullptr)
        return list != nullptr ? list : element;
    SyntaxTree& tree = Tree();
    return AppendToList(list, element, tree.realListHead, tree.realListTail);
}

MPrsStatement* BScriptParser::AppendStatement(MPrsStatement* list, MPrsStatement* statement) noexcept
{
    if (m_syntaxOnly)
        return nullptr;
    if (statement == nullptr)
        return list;
    if (list == nullptr)
        return statement;
    MPrsStatement* tail = list;
    while (tail->next != nullptr)
        tail = tail->next;
    tail->next = statement;
    return list;
}

void BScriptParser::RemoveStatement(MPrsStatement* statement)
{
    if (statement == nullptr || m_syntaxOnly)
        return;
    // The dropped block may hold an expression list whose tail is cached.
    ClearExpressionListTails();
    if (statement->is_linked())
        statement->unlink();
    delete statement;
}

void BScriptParser::LinearizeStatementTree(MPrsStatement* first, MPrsStatement* continuation) noexcept
{
    for (MPrsStatement* statement = first; statement != nullptr; statement = statement->next) {
        MPrsStatement* const follower = statement->next != nullptr ? statement->next : continuation;
        switch (statement->kind) {
        case MPrsStatement::kIf:
            LinearizeStatementTree(statement->body, follower);
            LinearizeStatementTree(statement->elseBody, follower);
            break;
        case MPrsStatement::kWhile:
            // The end of the body leads back to the loop test.
            LinearizeStatementTree(statement->body, statement);
            break;
        case MPrsStatement::kSelect:
        case MPrsStatement::kCaseBranch:
            LinearizeStatementTree(statement->body, follower);
            break;
        default:
            break;
        }
        statement->continuation = statement->next == nullptr ? continuation : nullptr;
        statement->constantOperands = 0;
        const MPrsExpression* const operands[5] = {statement->op1, statement->op2, statement->op3, statement->op4,
                                                   statement->op5};
        for (unsigned n = 0; n < 5; ++n) {
            if (operands[n] != nullptr && operands[n]->kind == MPrsExpression::kConstant) {
                statement->constantOperands |= 1u << n;
                statement->operandValues[n] = operands[n]->value;
            }
        }
    }
}
