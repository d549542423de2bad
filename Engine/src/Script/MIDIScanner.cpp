/*
 * Feeds NUL-terminated text to a lexer in chunks, gathers literal text in a growable buffer, and
 * converts number spellings to values. Copies made by pendingCopy stay registered in the pending
 * list until ReleaseString frees one or FreePendingStrings frees the rest, which the destructor
 * also does. The literal buffer is separate from that list and is deleted by the destructor.
 */
#include "Script/MIDIScanner.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace {
constexpr std::int32_t kInitialLiteralCapacity = 512;
}

// Members initialize in declaration order, so literalStart must be declared before literalPos,
// which copies it.
MIDIScanner::MIDIScanner()
    : literalStart(new char[kInitialLiteralCapacity]), literalPos(literalStart), literalCapacity(kInitialLiteralCapacity)
{
}

MIDIScanner::~MIDIScanner()
{
    FreePendingStrings();
    delete[] literalStart;
}

// Hands out at most maxSize bytes and adds no NUL. At the end of the text input stays on the NUL,
// so further calls keep returning 0.
int MIDIScanner::LexerInput(char* buffer, int maxSize)
{
    if (input == nullptr || maxSize <= 0)
        return 0;
    const int n = static_cast<int>(strnlen(input, static_cast<std::size_t>(maxSize)));
    std::memcpy(buffer, input, static_cast<std::size_t>(n));
    input += n;
    return n;
}

char* MIDIScanner::pendingCopy(const char* text, int length)
{
    char* copy = new char[static_cast<std::size_t>(length) + 1];
    std::memcpy(copy, text, static_cast<std::size_t>(length));
    copy[length] = '\0';
    pending.push_back(copy);
    return copy;
}

void MIDIScanner::appendLiteral(char c)
{
    appendLiteral(&c, 1);
}

void MIDIScanner::appendLiteral(const char* text, int length)
{
    // Taken before any reallocation, because literalPos points into the buffer that is about to be
    // deleted.
    const std::size_t used = static_cast<std::size_t>(literalPos - literalStart);
    std::size_t capacity = static_cast<std::size_t>(literalCapacity);
    // Room is kept for the terminating NUL written when the literal ends.
    if (used + static_cast<std::size_t>(length) >= capacity) {
        // With 510 bytes used and 2 more to add, 512 >= 512 doubles the capacity to 1024; 511
        // bytes in total would still fit.
        while (used + static_cast<std::size_t>(length) >= capacity)
            capacity *= 2;
        char* grown = new char[capacity];
        std::memcpy(grown, literalStart, used);
        delete[] literalStart;
        literalStart = grown;
        literalPos = grown + used;
        literalCapacity = static_cast<std::int32_t>(capacity);
    }
    std::memcpy(literalPos, text, static_cast<std::size_t>(length));
    literalPos += length;
}

// Unsigned arithmetic keeps the value modulo 2^32: "4294967297" gives 1 and "2147483648" gives
// INT_MIN. The characters must all be digits.
std::int32_t MIDIScanner::DecimalLow32(const char* digits, int length) noexcept
{
    std::uint32_t value = 0;
    for (int i = 0; i < length; ++i)
        value = value * 10u + static_cast<std::uint32_t>(digits[i] - '0');
    return static_cast<std::int32_t>(value);
}

std::int32_t MIDIScanner::HexLow32(const char* digits, int length) noexcept
{
    std::uint32_t value = 0;
    for (int i = 0; i < length; ++i) {
        const char c = digits[i];
        // Setting bit 0x20 folds upper case to lower, so 'F' and 'f' both give 15.
        const std::uint32_t digit = c <= '9' ? static_cast<std::uint32_t>(c - '0')
                                              : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
        value = (value << 4) | digit;
    }
    return static_cast<std::int32_t>(value);
}

double MIDIScanner::ReadReal(const char* text, int length) noexcept
{
    double value = 0.0;
    // from_chars ignores the locale and leaves value untouched on failure, so text that is no
    // number gives 0.0.
    const auto [end, error] = std::from_chars(text, text + length, value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // As strtod: too large is infinite, too small (a negative exponent) is zero.
        const char* exponent = std::find_if(text, text + length, [](char c) { return c == 'e' || c == 'E'; });
        const bool tooSmall = exponent + 1 < text + length && exponent[1] == '-';
        value = tooSmall ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return value;
}

// A pointer that is not pending, null included, is ignored. The last entry fills the gap, so the
// list's order is not kept.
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
    // Emptying the list keeps a later call from deleting the same strings again.
    pending.clear();
}

void MIDIScanner::FreeLiteral(char* literal) noexcept
{
    delete[] literal;
}
