/*
 * Checks the parse tree of the script parser from three sides: who frees a node, how lists grow,
 * and where control goes after the last statement of a nested list. Nodes are made with plain new
 * and mostly registered through AppendNode, so a node can sit in the parser's node list and be
 * owned by another node at the same time. A parse then ends in one of two ways: DiscardParse frees
 * the registered nodes, while ReleaseParseNodes empties the node list and leaves the trees to
 * their callbacks. Frees are counted in g_destroyed by the Counted wrapper, so a total that is too
 * low means a leak. Linearisation runs on finished trees and fills in the continuation pointers
 * that the last test follows the way an interpreter would.
 */
#include "Engine/Script/ScriptNodes.h"

#include "Engine/Script/BScriptParser.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs `work` on a thread with a 256 KiB stack: a destruction that recursed along a list of a
// million nodes would overflow it.
template <class Work>
void RunOnSmallStack(Work work)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer pthread_create
    // wants, and the work travels through the context pointer. That pointer refers to this
    // function's own parameter, which stays alive because the join below waits for the thread.
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* context) -> void* {
                      (*static_cast<Work*>(context))();
                      return nullptr;
                  },
                  &work),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// A plain int is enough although nodes die on a second thread: pthread_join orders those
// increments before the test reads the total.
int g_destroyed = 0;

// Wraps a node type so that its destruction is counted. The override on the destructor compiles
// only while the base destructor is virtual, which is also what lets a delete through a Node
// pointer reach the counter.
template <class Node>
struct Counted : Node {
    ~Counted() override { ++g_destroyed; }
};

// Spread over a million nodes, 256 KiB is about a quarter of a byte of stack per node, so one call
// frame per node cannot fit.
constexpr int kMillion = 1000000;

// Builds the chain by prepending, so no walk to the end is needed and the node made last is the
// head. The nodes are not registered with a parser: whoever holds the head owns them. A count of 0
// gives null.
template <class Node>
Node* MakeChain(int count)
{
    Node* first = nullptr;
    for (int i = 0; i < count; ++i) {
        auto* node = new Counted<Node>();
        node->next = first;
        first = node;
    }
    return first;
}

class ScriptNodesTest : public ::testing::Test {
protected:
    void SetUp() override { g_destroyed = 0; }
    // Frees the callbacks a test left registered, together with the trees they own. Nodes that
    // were never handed to a callback are up to the test itself.
    void TearDown() override { parser.ResetCallbackLists(); }

    // Registers the new statement, so DiscardParse will free it. After ReleaseParseNodes nothing
    // tracks it any more, and it needs an owner or an explicit delete.
    MPrsStatement* Statement(std::uint32_t kind = 0)
    {
        auto* statement = new MPrsStatement();
        statement->kind = kind;
        parser.AppendNode(statement);
        return statement;
    }
    // Makes a callback that is in the node list but not yet in a callback list; the test calls
    // AppendCallback for that. The kind is left at its default, which files it under kFunction.
    // The name must come from new char[], because the callback takes it over and frees it.
    MPrsCallback* Function(const char* name)
    {
        auto* function = new MPrsCallback();
        function->name = new char[std::strlen(name) + 1];
        std::strcpy(function->name, name);
        parser.AppendNode(function);
        return function;
    }
    // Follows the callback list itself, so a function that was made but not appended does not show
    // up, and the order is the order of appending.
    std::vector<std::string> FunctionNames() const
    {
        std::vector<std::string> names;
        for (MPrsCallback* c = parser.GetFirstCallback(MPrsCallback::kFunction); c != nullptr; c = c->NextInList())
            names.emplace_back(c->name);
        return names;
    }

    BScriptParser parser{nullptr};
};

// ---- destruction and ownership -------------------------------------------------------------

TEST_F(ScriptNodesTest, MillionNodeSiblingListsAreFreedWithConstantStack)
{
    // The chains are built on the normal stack; the small one is needed for the deletes alone.
    // Three node types are tried because each has a sibling chain of its own type.
    MPrsStatement* statements = MakeChain<MPrsStatement>(kMillion);
    MPrsExpression* expressions = MakeChain<MPrsExpression>(kMillion);
    MPrsRealExpr* reals = MakeChain<MPrsRealExpr>(kMillion);
    RunOnSmallStack([&] {
        delete statements;
        delete expressions;
        delete reals;
    });
    EXPECT_EQ(g_destroyed, 3 * kMillion);
}

TEST_F(ScriptNodesTest, MillionCallbacksAreFreedWithConstantStack)
{
    for (int i = 0; i < kMillion; ++i) {
        auto* callback = new Counted<MPrsCallback>();
        callback->kind = MPrsCallback::kUIControl;
        // These callbacks go into the callback list without AppendNode, so the first round tests
        // that list alone. The second round puts its functions in both lists.
        parser.AppendCallback(callback);
    }
    // Destroying the first callback of a list destroys the whole list.
    MPrsCallback* first = parser.GetFirstCallback(MPrsCallback::kUIControl);
    // The delete bypasses the parser, yet the parser must end up with an empty list for this kind:
    // a dying callback also updates the list that holds it.
    RunOnSmallStack([&] { delete first; });
    EXPECT_EQ(g_destroyed, kMillion);
    EXPECT_EQ(parser.GetFirstCallback(MPrsCallback::kUIControl), nullptr);

    for (int i = 0; i < kMillion; ++i) {
        auto* function = new Counted<MPrsCallback>();
        parser.AppendNode(function);
        parser.AppendCallback(function);
    }
    RunOnSmallStack([&] { parser.ResetCallbackLists(); });
    // The counter runs on from the first round: one million UI controls plus one million
    // functions.
    EXPECT_EQ(g_destroyed, 2 * kMillion);
    EXPECT_EQ(parser.GetFirstCallback(MPrsCallback::kFunction), nullptr);
    EXPECT_TRUE(parser.IsNodeListEmpty());
}

TEST_F(ScriptNodesTest, DiscardingAMillionNodeParseUsesConstantStack)
{
    // Every node of a million-statement body is in the node list and owned by its predecessor.
    MPrsStatement* first = nullptr;
    for (int i = 0; i < kMillion; ++i) {
        auto* statement = new Counted<MPrsStatement>();
        parser.AppendNode(statement);
        // The chain runs against the node list: the statement registered first ends up as the
        // tail, and the one registered last is the head. Discarding therefore meets nodes whose
        // owner comes later in the list, and must still free each of them once.
        statement->next = first;
        first = statement;
    }
    RunOnSmallStack([&] { parser.DiscardParse(); });
    EXPECT_EQ(g_destroyed, kMillion);
    EXPECT_TRUE(parser.IsNodeListEmpty());
}

TEST_F(ScriptNodesTest, DestroyingAMiddleCallbackKeepsTheOnesBeforeIt)
{
    std::vector<MPrsCallback*> functions;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        functions.push_back(Function(name));
        parser.AppendCallback(functions.back());
    }
    // Callbacks own their successors, so deleting "c" takes "d" and "e" with it. The pointers at
    // indexes 2 to 4 dangle from here on and must not be used.
    delete functions[2];
    EXPECT_EQ(FunctionNames(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parser.GetLastCallback(MPrsCallback::kFunction), functions[1]);
    EXPECT_EQ(functions[1]->NextInList(), nullptr);
    // The cached last element is right: appending continues after "b".
    parser.AppendCallback(Function("f"));
    EXPECT_EQ(FunctionNames(), (std::vector<std::string>{"a", "b", "f"}));

    // This removes "f", the single element after "b", so the last element has to step back to "b".
    // Deleting "a" afterwards takes "b" along and empties the list.
    delete parser.GetLastCallback(MPrsCallback::kFunction);
    EXPECT_EQ(parser.GetLastCallback(MPrsCallback::kFunction), functions[1]);
    delete functions[0];
    EXPECT_EQ(parser.GetFirstCallback(MPrsCallback::kFunction), nullptr);
    EXPECT_EQ(parser.GetLastCallback(MPrsCallback::kFunction), nullptr);
    // No discard was needed to get here: a node that is destroyed takes itself out of the node
    // list.
    EXPECT_TRUE(parser.IsNodeListEmpty());
}

TEST_F(ScriptNodesTest, ANodeDestroyedInTheNodeListLeavesIt)
{
    MPrsStatement* a = Statement();
    MPrsStatement* b = Statement();
    MPrsStatement* c = Statement();
    delete b;
    // From here c is reachable twice, through the node list and as the successor of a.
    a->next = c;
    // The list is intact: discarding frees a and c exactly once.
    parser.DiscardParse();
    EXPECT_TRUE(parser.IsNodeListEmpty());
}

TEST_F(ScriptNodesTest, ClearReferencesLetsTheNodeBeDestroyedAlone)
{
    auto* statement = new MPrsStatement();
    auto* operand = new Counted<MPrsExpression>();
    auto* body = new Counted<MPrsStatement>();
    auto* following = new Counted<MPrsStatement>();
    auto* text = new Counted<MPrsStringExpr>();
    statement->op3 = operand;
    statement->body = body;
    statement->next = following;
    statement->str2 = text;
    // Drops the pointers without freeing their targets. Without this call the delete below would
    // free the four nodes, and the later deletes would free them a second time.
    statement->ClearReferences();
    delete statement;
    // The statement itself is not Counted, so zero means that none of the four attached nodes went
    // with it.
    EXPECT_EQ(g_destroyed, 0);
    delete operand;
    delete body;
    delete following;
    delete text;
    EXPECT_EQ(g_destroyed, 4);

    // A function's name is no node: it stays with the function and is freed by it.
    MPrsCallback* function = Function("f");
    function->body = new Counted<MPrsStatement>();
    // The pointer is saved first because ClearReferences sets body to null, and the test still has
    // to delete that statement.
    MPrsStatement* functionBody = function->body;
    function->ClearReferences();
    EXPECT_EQ(function->body, nullptr);
    EXPECT_STREQ(function->name, "f");
    delete function;
    delete functionBody;
    EXPECT_EQ(g_destroyed, 5);
}

TEST_F(ScriptNodesTest, AStatementFreesWhatItOwns)
{
    // Everything hanging off an if statement: condition, branches, operands of every kind.
    auto* statement = new MPrsStatement();
    statement->kind = MPrsStatement::kIf;
    statement->op1 = new Counted<MPrsExpression>();
    statement->op1->left = new Counted<MPrsExpression>();
    statement->op1->real1 = new Counted<MPrsRealExpr>();
    statement->op1->real1->index = new Counted<MPrsExpression>();
    statement->op1->str = new Counted<MPrsStringExpr>();
    statement->op1->str->op4 = new Counted<MPrsExpression>();
    statement->op1->statement = new Counted<MPrsStatement>();
    statement->body = MakeChain<MPrsStatement>(3);
    statement->elseBody = MakeChain<MPrsStatement>(2);
    statement->real = new Counted<MPrsRealExpr>();
    statement->watchIndex = new Counted<MPrsExpression>();
    delete statement;
    // The condition tree gives 7: op1, left, real1, its index, str, its op4 and the nested
    // statement. The branches add 3 and 2, real and watchIndex one each, which makes 14. The if
    // statement is not Counted.
    EXPECT_EQ(g_destroyed, 14);
}

TEST_F(ScriptNodesTest, AWatchMessageSharesItsAssignmentsIndex)
{
    auto* assignment = new MPrsStatement();
    assignment->watchIndex = new Counted<MPrsExpression>();
    auto* watch = new MPrsStatement();
    // The kind decides ownership here: a watch message only borrows watchIndex, while the if
    // statement in the test above frees its own. Deleting the assignment also deletes the watch
    // message that follows it, so a count of 1 shows that the shared index was freed once.
    watch->kind = MPrsStatement::kWatchMessage;
    watch->watchIndex = assignment->watchIndex;
    assignment->next = watch;
    delete assignment;
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ScriptNodesTest, StringLiteralsKeepTheirFirst320Characters)
{
    struct Row {
        std::size_t length;
        std::size_t kept;
    };
    // 320 and 321 sit on either side of the limit: the first is kept whole, the second loses one
    // character. As strlen does the measuring, the terminator must follow directly after the 320th
    // character.
    for (const Row row : {Row{0, 0}, Row{5, 5}, Row{320, 320}, Row{321, 320}, Row{400, 320}}) {
        const std::string literal(row.length, 'x');
        MPrsStringExpr node;
        node.SetText(literal.c_str());
        EXPECT_EQ(std::strlen(node.text), row.kept) << row.length;
    }
    MPrsStringExpr empty;
    empty.SetText(nullptr);
    EXPECT_STREQ(empty.text, "");
}

// ---- building lists ------------------------------------------------------------------------

TEST_F(ScriptNodesTest, AppendingToNullListsAndAppendingNothing)
{
    MPrsStatement* s = Statement();
    EXPECT_EQ(MPrsAppendStatement(&parser, nullptr, s), s);
    // Appending null hands back the list as it was, so a caller can assign the result without
    // testing for an empty element.
    EXPECT_EQ(MPrsAppendStatement(&parser, s, nullptr), s);
    EXPECT_EQ(MPrsAppendStatement(&parser, nullptr, nullptr), nullptr);
    auto* e = new MPrsExpression();
    parser.AppendNode(e);
    EXPECT_EQ(MPrsAppendExpression(&parser, nullptr, e), e);
    EXPECT_EQ(MPrsAppendExpression(&parser, e, nullptr), e);
    auto* r = new MPrsRealExpr();
    parser.AppendNode(r);
    EXPECT_EQ(MPrsAppendRealExpression(&parser, nullptr, r), r);
    EXPECT_EQ(MPrsAppendRealExpression(&parser, r, nullptr), r);
    // Appending nothing must not link a node to itself or to anything else.
    EXPECT_EQ(s->next, nullptr);
    EXPECT_EQ(e->next, nullptr);
}

std::vector<int> Values(const MPrsExpression* list)
{
    std::vector<int> values;
    for (; list != nullptr; list = list->next)
        values.push_back(list->value);
    return values;
}

TEST_F(ScriptNodesTest, ExpressionListsInterleavedKeepTheirOwnTails)
{
    auto make = [&](int value) {
        auto* e = new MPrsExpression();
        e->value = value;
        parser.AppendNode(e);
        return e;
    };
    // An outer initializer list whose elements are built while an inner argument list grows,
    // then a fresh list after the cache was cleared mid-way.
    MPrsExpression* outer = make(1);
    outer = MPrsAppendExpression(&parser, outer, make(2));
    MPrsExpression* inner = make(10);
    // The two lists grow in turns, so a remembered tail must belong to its own list. A single
    // shared tail would hang 3 behind 12, in the inner list.
    inner = MPrsAppendExpression(&parser, inner, make(11));
    inner = MPrsAppendExpression(&parser, inner, make(12));
    outer = MPrsAppendExpression(&parser, outer, make(3));
    inner = MPrsAppendExpression(&parser, inner, make(13));
    outer = MPrsAppendExpression(&parser, outer, make(4));
    // With the remembered tails gone, the next append has to find the end of outer from its head
    // and put 5 after 4.
    parser.ClearExpressionListTails();
    outer = MPrsAppendExpression(&parser, outer, make(5));
    // An element that is itself a list: the next element goes after its end.
    MPrsExpression* pair = MPrsAppendExpression(&parser, make(6), make(7));
    // The pair is 6 followed by 7, so the new tail of outer is 7, not 6. Were 6 remembered,
    // appending 8 would cut 7 out of the list.
    outer = MPrsAppendExpression(&parser, outer, pair);
    outer = MPrsAppendExpression(&parser, outer, make(8));
    EXPECT_EQ(Values(outer), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Values(inner), (std::vector<int>{10, 11, 12, 13}));
    // Nothing leaks and nothing is freed twice: outer and inner own their lists, the node list
    // tracks every node.
    parser.DiscardParse();
}

TEST_F(ScriptNodesTest, RealExpressionListsAppendInOrder)
{
    MPrsRealExpr* list = nullptr;
    for (int i = 0; i < 4; ++i) {
        auto* r = new MPrsRealExpr();
        r->constant = i;
        parser.AppendNode(r);
        // The first round starts from null and gets r back as the head; later rounds return that
        // same head, so the result can be assigned every time.
        list = MPrsAppendRealExpression(&parser, list, r);
    }
    std::vector<double> values;
    for (MPrsRealExpr* r = list; r != nullptr; r = r->next)
        values.push_back(r->constant);
    EXPECT_EQ(values, (std::vector<double>{0, 1, 2, 3}));
}

TEST_F(ScriptNodesTest, StatementsAppendAtTheEnd)
{
    MPrsStatement* a = Statement(1);
    MPrsStatement* b = Statement(2);
    MPrsStatement* c = Statement(3);
    MPrsStatement* list = MPrsAppendStatement(&parser, a, b);
    list = MPrsAppendStatement(&parser, list, c);
    // Append returns the head, not the element just added, which is why the result can be fed into
    // the next call.
    ASSERT_EQ(list, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
}

TEST_F(ScriptNodesTest, SyntaxOnlyModeBuildsNothing)
{
    MPrsStatement* a = Statement();
    MPrsStatement* b = Statement();
    auto* e = new MPrsExpression();
    parser.AppendNode(e);
    // The nodes exist before the mode is switched, so the null results below come from the mode
    // and not from missing arguments. In a normal parse, appending nothing to e would return e.
    parser.BeginParse(true);
    EXPECT_TRUE(parser.IsSyntaxOnly());
    EXPECT_EQ(MPrsAppendStatement(&parser, a, b), nullptr);
    EXPECT_EQ(MPrsAppendExpression(&parser, e, nullptr), nullptr);
    EXPECT_EQ(MPrsAppendRealExpression(&parser, nullptr, nullptr), nullptr);
    MPrsRemoveStat(&parser, a); // does nothing
    EXPECT_EQ(a->next, nullptr);
    auto* callback = new MPrsCallback();
    parser.AppendNode(callback);
    MPrsAppendCallback(&parser, callback); // registers nothing
    EXPECT_EQ(parser.GetFirstCallback(MPrsCallback::kFunction), nullptr);
    parser.BeginParse(false);
    parser.DiscardParse(); // frees a, b, e and the callback
}

TEST_F(ScriptNodesTest, RemovingAStatementFreesItsWholeList)
{
    MPrsStatement* keep = Statement();
    MPrsStatement* dropped = MakeChain<MPrsStatement>(3);
    // Only the head of the chain is registered; the other two statements are reached through next.
    parser.AppendNode(dropped);
    MPrsRemoveStat(&parser, nullptr);
    MPrsRemoveStat(&parser, dropped);
    EXPECT_EQ(g_destroyed, 3);
    // Releasing forgets the registered nodes without destroying them, so the statement kept has to
    // be deleted by hand below.
    parser.ReleaseParseNodes();
    EXPECT_TRUE(parser.IsNodeListEmpty());
    delete keep;
}

TEST_F(ScriptNodesTest, ASuccessfulParseLeavesTheTreesToTheirCallbacks)
{
    auto* note = new MPrsCallback();
    note->kind = MPrsCallback::kNote;
    parser.AppendNode(note);
    note->body = Statement();
    note->body->next = Statement();
    parser.AppendCallback(note);
    // Before this call the note and both statements are in the node list. Afterwards the
    // statements belong to the note alone, and the note to its callback list, which TearDown
    // empties.
    parser.ReleaseParseNodes();
    EXPECT_TRUE(parser.IsNodeListEmpty());
    EXPECT_FALSE(note->body->is_linked());
    EXPECT_EQ(parser.GetFirstCallback(MPrsCallback::kNote), note);
    EXPECT_EQ(note->ownerList != nullptr, true);
}

TEST_F(ScriptNodesTest, DiscardingAFailedParseFreesCompletedAndPartialTrees)
{
    // Two completed callbacks, then the partial tree of a third: its header, a statement with
    // an operand attached and an expression not yet attached to anything.
    for (int kind : {MPrsCallback::kInit, MPrsCallback::kNote}) {
        auto* callback = new Counted<MPrsCallback>();
        callback->kind = kind;
        parser.AppendNode(callback);
        callback->body = Statement();
        callback->body->op1 = new Counted<MPrsExpression>();
        // The operand is registered although the statement already owns it. The discard must free
        // it by one of the two routes, not both.
        parser.AppendNode(callback->body->op1);
        parser.AppendCallback(callback);
    }
    auto* third = new Counted<MPrsCallback>();
    third->kind = MPrsCallback::kRelease;
    // The third callback is never appended to a callback list, so the node list is the one way to
    // find it. The partial statement is not attached to it either.
    parser.AppendNode(third);
    MPrsStatement* partial = new Counted<MPrsStatement>();
    parser.AppendNode(partial);
    partial->op2 = new Counted<MPrsExpression>();
    parser.AppendNode(partial->op2);
    partial->op2->left = new Counted<MPrsExpression>();
    parser.AppendNode(partial->op2->left);
    auto* loose = new Counted<MPrsExpression>();
    parser.AppendNode(loose);

    parser.DiscardParse();
    // In order: two finished callbacks, their two operands, the third callback, the partial
    // statement, its op2 with the left operand below it, and the loose expression, 9 in all. The
    // callback bodies come from Statement() and are not Counted.
    EXPECT_EQ(g_destroyed, 2 + 2 + 1 + 1 + 2 + 1);
    EXPECT_TRUE(parser.IsNodeListEmpty());
    for (int kind = 0; kind < MPrsCallback::kNumKinds; ++kind)
        EXPECT_EQ(parser.GetFirstCallback(kind), nullptr) << kind;
}

// ---- linearisation -------------------------------------------------------------------------

TEST_F(ScriptNodesTest, LinearisationLinksTheEndsOfNestedLists)
{
    // if (...) t1 t2 else e1 end if; X; while (...) w1 w2 end while; select: case c1 (b1), case c2 (b2); Y
    MPrsStatement* ifStatement = Statement(MPrsStatement::kIf);
    MPrsStatement* t1 = Statement();
    MPrsStatement* t2 = Statement();
    MPrsStatement* e1 = Statement();
    MPrsStatement* x = Statement();
    MPrsStatement* loop = Statement(MPrsStatement::kWhile);
    MPrsStatement* w1 = Statement();
    MPrsStatement* w2 = Statement();
    MPrsStatement* select = Statement(MPrsStatement::kSelect);
    MPrsStatement* c1 = Statement(MPrsStatement::kCaseBranch);
    MPrsStatement* b1 = Statement();
    MPrsStatement* c2 = Statement(MPrsStatement::kCaseBranch);
    MPrsStatement* b2 = Statement();
    MPrsStatement* y = Statement();
    ifStatement->body = t1;
    t1->next = t2;
    ifStatement->elseBody = e1;
    ifStatement->next = x;
    x->next = loop;
    loop->body = w1;
    w1->next = w2;
    loop->next = select;
    select->body = c1;
    c1->body = b1;
    c1->next = c2;
    c2->body = b2;
    select->next = y;

    // The null is where control goes after the outermost list, so y, the last statement, gets no
    // continuation.
    parser.LinearizeStatementTree(ifStatement, nullptr);
    struct Row {
        const char* name;
        MPrsStatement* statement;
        MPrsStatement* continuation;
    };
    // A statement with a next sibling keeps a null continuation; only the end of a list gets one.
    // The end of a branch leads to what follows the if (t2 and e1 to x), the end of a loop body to
    // the loop itself (w2), and the end of a case body to the next case (b1 to c2) or, for the
    // last case, past the select (b2 to y).
    for (const Row& row : {Row{"if", ifStatement, nullptr}, Row{"t1", t1, nullptr}, Row{"t2", t2, x},
                           Row{"e1", e1, x}, Row{"x", x, nullptr}, Row{"while", loop, nullptr},
                           Row{"w1", w1, nullptr}, Row{"w2", w2, loop}, Row{"select", select, nullptr},
                           Row{"case 1", c1, nullptr}, Row{"body 1", b1, c2}, Row{"case 2", c2, y},
                           Row{"body 2", b2, y}, Row{"last", y, nullptr}}) {
        EXPECT_EQ(row.statement->continuation, row.continuation) << row.name;
    }
    parser.DiscardParse();
}

TEST_F(ScriptNodesTest, LinearisationOfANestedLastStatementReachesTheOuterContinuation)
{
    // while (...) if (...) a end if end while: the if is the body's last statement, so a leads
    // back to the loop test.
    MPrsStatement* loop = Statement(MPrsStatement::kWhile);
    MPrsStatement* ifStatement = Statement(MPrsStatement::kIf);
    MPrsStatement* a = Statement();
    loop->body = ifStatement;
    ifStatement->body = a;
    // The if has no next, so it takes the loop as its continuation and passes it down to a. The
    // loop is the outermost statement and gets the null given here.
    parser.LinearizeStatementTree(loop, nullptr);
    EXPECT_EQ(ifStatement->continuation, loop);
    EXPECT_EQ(a->continuation, loop);
    EXPECT_EQ(loop->continuation, nullptr);
    parser.DiscardParse();
}

TEST_F(ScriptNodesTest, TheAudioThreadWalksCompletedCallbacksWithoutAllocating)
{
    // Two functions; the second runs "if (..) t else e end if; x" and takes the else-branch.
    MPrsCallback* first = Function("first");
    // The numbers 1 to 4 serve as labels, to tell the statements apart in the visited array.
    first->body = Statement(1);
    parser.AppendCallback(first);
    MPrsCallback* second = Function("second");
    MPrsStatement* ifStatement = Statement(MPrsStatement::kIf);
    ifStatement->body = Statement(2);
    ifStatement->elseBody = Statement(3);
    ifStatement->next = Statement(4);
    second->body = ifStatement;
    parser.AppendCallback(second);
    parser.LinearizeStatementTree(first->body, nullptr);
    parser.LinearizeStatementTree(second->body, nullptr);
    parser.ReleaseParseNodes();

    // A fixed array, because a growing vector would allocate inside the real-time scope. The scope
    // closes before the checks for the same reason: they are not part of the walk.
    std::uint32_t visited[8] = {};
    int count = 0;
    {
        platform::RealtimeScope audio;
        for (MPrsCallback* c = parser.GetFirstCallback(MPrsCallback::kFunction); c != nullptr; c = c->NextInList()) {
            // The limit of 8 matches the array and also ends the walk if a wrong continuation
            // leads in a circle.
            for (MPrsStatement* s = c->body; s != nullptr && count < 8;) {
                visited[count++] = s->kind;
                // An if goes straight to its else-branch; other statements follow their
                // continuation first and next otherwise. The walk sees 1 and reaches the end of
                // the first function, then sees the if, 3, and through the continuation of 3 the
                // statement 4. Statement 2, in the branch not taken, is not visited.
                if (s->kind == MPrsStatement::kIf)
                    s = s->elseBody;
                else
                    s = s->continuation != nullptr ? s->continuation : s->next;
            }
        }
    }
    ASSERT_EQ(count, 4);
    EXPECT_EQ(visited[0], 1u);
    EXPECT_EQ(visited[1], MPrsStatement::kIf);
    EXPECT_EQ(visited[2], 3u);
    EXPECT_EQ(visited[3], 4u);
}

} // namespace
