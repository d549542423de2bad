#include "Script/MIDIScanner.h"

#include <algorithm>
#include <cstring>

MIDIScanner::MIDIScanner() : literalStart(new char[512]), literalPos(literalStart) {}

MIDIScanner::~MIDIScanner()
{
    FreePendingStrings();
    delete[] literalStart;
}

void MIDIScanner::SetText(const char* text) noexcept
{
    input = text;
}

int MIDIScanner::LexerInput(char* buffer, int maxSize)
{
    if (input == nullptr || maxSize <= 0)
        return 0;
    const int n = static_cast<int>(strnlen(input, static_cast<std::size_t>(maxSize)));
    std::memcpy(buffer, input, static_cast<std::size_t>(n));
    input += n;
    return n;
}

int MIDIScanner::yylex()
{
    MIDITokenValue ignored{};
    return DoScan(&ignored);
}

char* MIDIScanner::pendingCopy(const char* text, int length)
{
    char* copy = new char[static_cast<std::size_t>(length) + 1];
    std::memcpy(copy, text, static_cast<std::size_t>(length));
    copy[length] = '\0';
    pending.push_back(copy);
    return copy;
}

void MIDIScanner::appendLiteral(char) {}

void MIDIScanner::ReleaseString(char* name) noexcept
{
    const auto it = std::find(pending.begin(), pending.end(), name);
    if (it == pending.end())
        return;
    *it = pending.back();
    pending.pop_back();
    delete[] name;
}

void MIDIScanner::FreePendingStrings() noexcept
{
    for (char* s : pending)
        delete[] s;
    pending.clear();
}

void MIDIScanner::FreeLiteral(char* literal) noexcept
{
    delete[] literal;
}
