/*
 * Gives the parser, its expression and statement classes and the free builder functions bodies
 * that do no work: builders return null and the rest return at once.
 */
#include "Engine/BModParser.h"

// Program objects, builders and evaluators: not built yet; every builder builds nothing.

ModPExpression::~ModPExpression() = default;
void ModPExpression::ClearReferences() noexcept {}
ModPStatement::~ModPStatement() = default;
void ModPStatement::ClearReferences() noexcept {}

BModParser::~BModParser() = default;
void BModParser::Reset() noexcept {}
// The cast to void marks the argument as used and keeps unused-parameter warnings quiet. The
// object is neither stored nor freed here.
void BModParser::Finalize(ModPObject* object) { (void)object; }
void BModParser::ParseError(const char* message) { (void)message; }
void BModParser::Error(const char* text) { (void)text; }
// The comma expression discards both arguments and yields its last operand, the null pointer, so
// callers must accept null as a result.
ModPExpression* BModParser::MakeUnary(ModPExpression* operand, int code) { return (void)operand, (void)code, nullptr; }
ModPExpression* BModParser::MakeBinary(ModPExpression* left, ModPExpression* right, int code)
{
    return (void)left, (void)right, (void)code, nullptr;
}
void BModParser::Run(ModPStatement* statements) noexcept { (void)statements; }

// Unnamed parameters need no cast to void. The statement passed in is not retained.
void ModPSetCallback(BModParser*, ModPStatement*, int) {}
ModPExpression* ModPMakeFromValue(BModParser*, float) { return nullptr; }
ModPExpression* ModPMakeFromRegister(BModParser*, int) { return nullptr; }
ModPExpression* ModPMakeFromTable(BModParser*, int, ModPExpression*) { return nullptr; }
ModPExpression* ModPMakeFromVFunc(BModParser*, int) { return nullptr; }
ModPExpression* ModPMakeUnary(BModParser*, ModPExpression*, int) { return nullptr; }
ModPExpression* ModPMakeBinary(BModParser*, ModPExpression*, ModPExpression*, int) { return nullptr; }
ModPStatement* ModPMakeAssignment(BModParser*, int, ModPExpression*) { return nullptr; }
ModPStatement* ModPMakeTableAssignment(BModParser*, int, ModPExpression*, ModPExpression*) { return nullptr; }
ModPStatement* ModPMakeTable(BModParser*, int) { return nullptr; }
ModPStatement* ModPMakeHasTail(BModParser*, ModPExpression*) { return nullptr; }
ModPStatement* ModPMakeIfElse(BModParser*, ModPExpression*, ModPStatement*, ModPStatement*) { return nullptr; }
// Even two non-null statements give null, so the arguments stay unlinked and the caller still
// holds both.
ModPStatement* ModPAppendStatement(BModParser*, ModPStatement*, ModPStatement*) { return nullptr; }
