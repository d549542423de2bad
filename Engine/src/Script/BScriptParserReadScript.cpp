// The compile driver: runs the grammar over the engine's script scanner.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Script/BScriptParser.h"
#include "Engine/Script/ScriptGrammarActions.h"
#include "Script/MIDIScanner.h"
#include "ScriptGrammar.hpp"

// Runs a script text through the generated grammar and supplies the functions the grammar calls
// back: the token source, the release of names and literals, the condition symbols and error
// reporting. ReadScript and MIDIlex share the engine's one scanner, so its text and line are set
// before MIDIparse starts pulling tokens. The result is -1 for a null or empty text or a missing
// scanner, and 0 otherwise, even when the grammar gave up; errors reach the parser through
// ParseError.
int BScriptParser::ReadScript(const char* text, bool syntaxOnly, bool createEntries)
{
    ClearMessages();
    m_createEntries = createEntries;
    BeginParse(syntaxOnly);
    performanceView = false;
    if (text == nullptr || *text == '\0')
        return -1;
    MIDIScanner* scanner = m_engine != nullptr ? m_engine->GetScriptScanner() : nullptr;
    if (scanner == nullptr)
        return -1;
    scanner->SetText(text);
    scanner->SetLine(1);
    SetCurrentLine(1);
    MIDIparse(this);
    // The rest of a text the grammar gave up on is read to its end, so that the scanner starts the
    // next script in the normal condition; literals read here have no owner but this loop.
    for (;;) {
        MIDITokenValue rest{};
        const int code = scanner->DoScan(&rest);
        if (code == 0)
            break;
        if (code == MIDITOK_STRING_LITERAL)
            MIDIScanner::FreeLiteral(rest.str);
    }
    DiscardUnreachableParseNodes();
    ReleaseParseNodes();
    scanner->FreePendingStrings();
    return 0;
}

int MIDIlex(MIDISTYPE* value, BScriptParser* parser)
{
    MIDIScanner* scanner = parser->GetEngine()->GetScriptScanner();
    MIDITokenValue token{};
    const int code = scanner->DoScan(&token);
    // Copied after the scan, so an error raised on this token carries the line the scanner has
    // reached.
    parser->SetCurrentLine(scanner->GetLine());
    switch (code) {
    case MIDITOK_INT_LITERAL: value->integer = token.integer; break;
    case MIDITOK_REAL_LITERAL: value->real = token.real; break;
    default: value->name = token.str; break;
    }
    return code;
}

void MPrsReleaseName(BScriptParser* parser, char* name) noexcept
{
    if (name == nullptr)
        return;
    if (MIDIScanner* scanner = parser != nullptr && parser->GetEngine() != nullptr ? parser->GetEngine()->GetScriptScanner() : nullptr)
        scanner->ReleaseString(name);
}

void MPrsFreeLiteral(char* literal) noexcept
{
    MIDIScanner::FreeLiteral(literal);
}

// Yields 1 or 0 for a defined or undefined symbol and -1 when there is no condition set; a
// syntax-only parse gets 0 without a lookup. The name is released on each path, so the caller must
// not use it afterwards.
int MPrsLookupIFDefSymbol(BScriptParser* parser, char* name)
{
    int result = 0;
    if (!parser->IsSyntaxOnly())
        result = parser->GetConditionSet() == nullptr ? -1 : (parser->IsIFDefSymbolDefined(name) ? 1 : 0);
    MPrsReleaseName(parser, name);
    return result;
}

void MPrsDefineIFDefSymbol(BScriptParser* parser, char* name)
{
    parser->DefineIFDefSymbol(name);
    MPrsReleaseName(parser, name);
}

void MPrsUnDefIFDefSymbol(BScriptParser* parser, char* name)
{
    parser->UnDefIFDefSymbol(name);
    MPrsReleaseName(parser, name);
}

void MIDIParseError(BScriptParser* parser, const char* message)
{
    parser->ParseError(message);
}
